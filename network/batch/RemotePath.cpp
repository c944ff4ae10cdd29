/*
 * Joins and tidies server paths purely as text, without asking the server, so where a link leads
 * plays no part.
 */
#include "RemotePath.h"

#include <vector>

std::string JoinRemotePath(std::string_view directory, std::string_view name) {
  if (name.empty()) {
    return std::string(directory);
  }
  if (directory.empty() || name.starts_with('/')) {
    return std::string(name);
  }
  std::string path(directory);
  // The root already ends in a slash: "/" and "a" give "/a".
  if (!path.ends_with('/')) {
    path += '/';
  }
  return path.append(name);
}

std::string NormalizeRemotePath(std::string_view path) {
  if (!path.starts_with('/')) {
    return std::string(path);
  }
  std::vector<std::string_view> elements;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    const std::string_view element = path.substr(start, end - start);
    if (element == "..") {
      if (!elements.empty()) {
        elements.pop_back();
      }
    } else if (!element.empty() && element != ".") {
      elements.push_back(element);
    }
    // Steps over the slash; after a last element without one, start lands beyond the size and the
    // loop ends.
    start = end + 1;
  }
  std::string normalized;
  for (const std::string_view element : elements) {
    normalized.append("/").append(element);
  }
  // "/a/.." leaves no elements, which means the root.
  return normalized.empty() ? "/" : normalized;
}
