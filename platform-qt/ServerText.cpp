#include "ServerText.h"

#include <string>

QString ServerText(std::string_view bytes, TServerCodePage codePage) {
  // Most names are valid UTF-8 already: those go to the QString without a copy in between, which counts
  // when a listing of many thousand lines is sorted by its shown text.
  if (IsValidUtf8(bytes)) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }
  const std::string text = ServerTextUtf8(bytes, codePage);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
