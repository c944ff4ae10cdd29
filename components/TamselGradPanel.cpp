#include "TamselGradPanel.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRgba64>

namespace {

// Each byte of the colour value becomes a 16-bit channel (c × 257 maps 0..255 onto 0..65535 exactly).
// The value is taken as it stands: a system colour is not looked up, its low bytes are the channels.
QColor VertexColor(TColor color) {
  const auto channel = [color](int shift) { return static_cast<quint16>(((color >> shift) & 0xFF) * 257); };
  return QColor::fromRgba64(QRgba64::fromRgba64(channel(0), channel(8), channel(16), 0xFFFF));
}

// doubled / 2 to the nearest integer, a half going to the even neighbour.
int HalfToEven(int doubled) {
  int half = doubled >> 1;  // rounds towards minus infinity, also for negatives
  if ((doubled & 1) != 0 && (half & 1) != 0) {
    ++half;
  }
  return half;
}

}  // namespace

TTamselGradPanel::TTamselGradPanel(QWidget* parent) : QFrame(parent) {
  // A desktop panel: a raised bevel one pixel wide and no border inside it.
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setMidLineWidth(0);
}

template <typename T>
void TTamselGradPanel::Assign(T& field, T value) {
  if (field == value) {
    return;
  }
  field = value;
  update();
}

void TTamselGradPanel::SetColorBegin(TColor value) {
  Assign(colorBegin_, value);
}
void TTamselGradPanel::SetColorEnd(TColor value) {
  Assign(colorEnd_, value);
}
void TTamselGradPanel::SetGradDirect(TGradDirect value) {
  Assign(gradDirect_, value);
}
void TTamselGradPanel::SetUseGradient(bool value) {
  Assign(useGradient_, value);
}
void TTamselGradPanel::SetColor(TColor value) {
  Assign(color_, value);
}
void TTamselGradPanel::SetCaption(const QString& value) {
  Assign(caption_, value);
}

QPoint TTamselGradPanel::CaptionOrigin(QSize controlSize, QSize textSize) {
  return {HalfToEven(controlSize.width() - textSize.width()),
          HalfToEven(controlSize.height() - textSize.height())};
}

void TTamselGradPanel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QColor textColor = palette().color(QPalette::WindowText);

  // The plain panel first: background, bevel, and the caption centred inside the bevel.
  painter.fillRect(rect(), ColorToQColor(color_, palette()));
  drawFrame(&painter);
  painter.setPen(textColor);
  painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
  if (!useGradient_) {
    return;
  }

  // The gradient covers the area inside the bevel. Its ends sit on the centres of the first and last
  // pixel rows (columns), so that those carry the two colours exactly.
  const QRect area = contentsRect();
  if (!area.isEmpty()) {
    const QPointF first(area.left() + 0.5, area.top() + 0.5);
    const QPointF last = gradDirect_ == gdVert ? QPointF(first.x(), area.bottom() + 0.5)
                                               : QPointF(area.right() + 0.5, first.y());
    QLinearGradient gradient(first, last);
    gradient.setColorAt(0, VertexColor(colorBegin_));
    gradient.setColorAt(1, VertexColor(colorEnd_));
    painter.fillRect(area, gradient);
  }

  // The caption again, over the gradient, centred on the whole control rather than the area.
  const QFontMetrics metrics(font());
  const QPoint origin = CaptionOrigin(size(), QSize(metrics.horizontalAdvance(caption_), metrics.height()));
  painter.setPen(textColor);
  painter.drawText(origin.x(), origin.y() + metrics.ascent(), caption_);
}
