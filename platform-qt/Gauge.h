#pragma once
// The gauge of the status bar: a horizontal bar, black on white, with its percentage centred.
// Values are 64-bit so that files of any size fill it; Progress is kept between MinValue and MaxValue.

#include <cstdint>

#include <QWidget>

class TGauge : public QWidget {
  Q_OBJECT
  Q_PROPERTY(qint64 Progress READ Progress WRITE SetProgress)
  Q_PROPERTY(qint64 MaxValue READ MaxValue WRITE SetMaxValue)
  Q_PROPERTY(int PercentDone READ PercentDone)

 public:
  explicit TGauge(QWidget* parent = nullptr);

  int64_t MinValue() const { return 0; }
  int64_t MaxValue() const { return maxValue_; }
  // A maximum below MinValue fails with "Value must be between %d and %d"; a lower maximum pulls the
  // progress down with it.
  void SetMaxValue(int64_t value);
  int64_t Progress() const { return progress_; }
  void SetProgress(int64_t value);
  // Progress × 100 / MaxValue, truncated; 0 when the maximum is 0.
  int PercentDone() const;
  // The centred text: "%d%%".
  QString PercentText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The bar's filled width in pixels for the current values.
  int FilledWidth() const;
  // Only a change of what the gauge shows schedules a repaint: a transfer sets Progress after every
  // block, far more often than a pixel or a percent changes.
  void UpdateIfShownChanged(int oldPercent, int oldFilled);

  int64_t maxValue_ = 100;
  int64_t progress_ = 0;
};
