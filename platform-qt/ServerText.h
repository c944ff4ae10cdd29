#pragma once
// Text from a server as the window shows it: the engine's reading of the bytes (ServerCodePage.h) as a
// QString. The window shows such text but never sends it back: commands always carry the bytes the
// server gave.

#include <string_view>

#include <QString>

#include "ServerCodePage.h"

// The bytes as text: UTF-8 where they are valid UTF-8, otherwise read in the code page.
QString ServerText(std::string_view bytes, TServerCodePage codePage);
