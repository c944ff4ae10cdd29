/*
 * Draws a progress bar and schedules a repaint only when the picture would differ. Both setters
 * keep the progress between 0 and the maximum, note the percentage and filled width before
 * changing a value, and hand them to UpdateIfShownChanged to compare with the new ones. ScaledPart
 * computes both figures.
 */
#include "Gauge.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <QPainter>

namespace {

// value × scale / maximum, truncated, for 0 <= value <= maximum, without overflowing 64 bits: maxima
// too large for the product lose their lowest bits first, which no percentage or pixel can show.
int64_t ScaledPart(int64_t value, int64_t scale, int64_t maximum) {
  if (maximum <= 0 || value <= 0 || scale <= 0) {
    return 0;
  }
  // Halving both numbers keeps their ratio. With scale 100 and the largest 64-bit maximum, seven
  // halvings make the product fit, and a full gauge still gives exactly 100.
  while (maximum > std::numeric_limits<int64_t>::max() / scale) {
    value >>= 1;
    maximum >>= 1;
  }
  return value * scale / maximum;
}

}  // namespace

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  // Qt then skips clearing the background, so paintEvent must cover the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::SetMaxValue(int64_t value) {
  if (value < MinValue()) {
    throw std::invalid_argument(QStringLiteral("Value must be between %1 and %2")
                                    .arg(MinValue())
                                    .arg(std::numeric_limits<int64_t>::max())
                                    .toStdString());
  }
  const int oldPercent = PercentDone();
  const int oldFilled = FilledWidth();
  maxValue_ = value;
  progress_ = std::min(progress_, maxValue_);
  UpdateIfShownChanged(oldPercent, oldFilled);
}

void TGauge::SetProgress(int64_t value) {
  const int64_t kept = std::clamp(value, MinValue(), maxValue_);
  if (kept == progress_) {
    return;
  }
  const int oldPercent = PercentDone();
  const int oldFilled = FilledWidth();
  progress_ = kept;
  UpdateIfShownChanged(oldPercent, oldFilled);
}

int TGauge::PercentDone() const {
  return static_cast<int>(ScaledPart(progress_, 100, maxValue_));
}

QString TGauge::PercentText() const {
  return QStringLiteral("%1%").arg(PercentDone());
}

int TGauge::FilledWidth() const {
  // The two pixels left out are the frame's sides; a widget narrower than that gets 0, not a
  // negative width.
  return static_cast<int>(ScaledPart(progress_, std::max(width() - 2, 0), maxValue_));
}

void TGauge::UpdateIfShownChanged(int oldPercent, int oldFilled) {
  if (oldPercent != PercentDone() || oldFilled != FilledWidth()) {
    update();
  }
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An outline drawn by drawRect reaches one pixel past the rectangle's width and height, so the
  // full rectangle would lose its right and bottom edges.
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  painter.fillRect(rect(), Qt::white);
  painter.fillRect(QRect(1, 1, FilledWidth(), height() - 2), Qt::black);
  painter.setPen(Qt::black);
  painter.drawRect(frame);
  // The text shows black over the empty part and white over the filled part, as one text.
  const QString text = PercentText();
  painter.drawText(rect(), Qt::AlignCenter, text);
  painter.setClipRect(QRect(1, 1, FilledWidth(), height() - 2));
  painter.setPen(Qt::white);
  painter.drawText(rect(), Qt::AlignCenter, text);
}
