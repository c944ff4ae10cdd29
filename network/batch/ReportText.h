#pragma once
// Texts for a report of one line each: a server's multi-line reply, a name that holds control bytes, a
// system error.

#include <string>
#include <string_view>

// Line breaks become single blanks; blanks at the end go.
std::string OneLineText(std::string_view text);

// Control characters (a NUL among them) become "?", so that a name cannot cut or garble the line.
std::string VisibleText(std::string_view text);

// The system's text for an errno value.
std::string SystemText(int error);
