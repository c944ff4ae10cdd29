#pragma once
// Colours as the window's settings and components hold them: a 32-bit value with red in the lowest byte,
// green in the next and blue in the third. A value whose high byte is FF names a system colour by its
// index in the low byte; painting resolves it through the widget's palette.

#include <QColor>
#include <QPalette>
#include <cstdint>

using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

inline constexpr TColor clSystemColor = 0xFF000000;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clInfoBk = clSystemColor | 24;

// The colour to paint with: a system colour becomes its palette role, anything else its red, green and
// blue bytes.
QColor ColorToQColor(TColor color, const QPalette& palette);
