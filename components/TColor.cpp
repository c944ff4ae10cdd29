#include "TColor.h"

QColor ColorToQColor(TColor color, const QPalette& palette) {
  if ((color & 0xFF000000) != clSystemColor) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
  }
  switch (color) {
    case clWindow:
      return palette.color(QPalette::Base);
    case clWindowText:
      return palette.color(QPalette::Text);
    case clInfoBk:
      return palette.color(QPalette::ToolTipBase);
    case clBtnFace:
    default:
      // The face of panels and dialogs, also the nearest guess for a system colour without a role here.
      return palette.color(QPalette::Window);
  }
}
