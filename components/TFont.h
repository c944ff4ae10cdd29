#pragma once
// A font as the components hand it on: Qt's font plus the colour its text is drawn in, which a QFont
// does not carry.

#include <QFont>

#include "TColor.h"

class TFont : public QFont {
 public:
  using QFont::QFont;

  TColor Color = clWindowText;
};
