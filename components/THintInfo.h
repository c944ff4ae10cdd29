#pragma once
// What decides how one hint is shown; the hint styler may change it before the hint appears.

#include <QPoint>
#include <QRect>

#include "TColor.h"

class QWidget;

struct THintInfo {
  // The control whose hint is shown.
  QWidget* HintControl = nullptr;
  // Where the hint goes on the screen: the pointer's position, below which the tip is placed.
  QPoint HintPos;
  // In HintControl's coordinates: while the pointer moves inside it, the hint stays where it is; a move
  // outside it shows the hint again at the pointer.
  QRect CursorRect;
  // Background of the hint; the tool tips' own colour unless the styler sets one.
  TColor HintColor = clInfoBk;
};
