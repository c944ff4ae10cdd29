#pragma once
// Paths on a server, written with "/" as servers that walk trees write them. A name is the server's
// bytes; nothing here decodes it.

#include <string>
#include <string_view>

// name inside directory; an absolute name stays as it is, an empty directory leaves the name alone, an
// empty name gives the directory.
std::string JoinRemotePath(std::string_view directory, std::string_view name);

// An absolute path with "." and empty elements gone and each ".." taking away the element before it
// ("/a/./b/../c/" gives "/a/c"); ".." at the root stays at the root. A relative path is returned as it
// is: without its root nothing tells where it leads.
std::string NormalizeRemotePath(std::string_view path);
