#pragma once
// A panel whose interior shades from one colour to another, with its caption centred over the shading.
// The main window's top band is one.

#include <QFrame>
#include <QPoint>
#include <QSize>
#include <QString>
#include <cstdint>

#include "TColor.h"

enum TGradDirect : std::uint8_t {
  gdVert,  // from top to bottom
  gdHorz,  // from left to right
};

class TTamselGradPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TTamselGradPanel(QWidget* parent = nullptr);

  // Setting a property to the value it already has schedules no repaint.
  TColor ColorBegin() const { return colorBegin_; }
  void SetColorBegin(TColor value);
  TColor ColorEnd() const { return colorEnd_; }
  void SetColorEnd(TColor value);
  TGradDirect GradDirect() const { return gradDirect_; }
  void SetGradDirect(TGradDirect value);
  bool UseGradient() const { return useGradient_; }
  void SetUseGradient(bool value);

  // The panel's own background and caption, painted under the gradient.
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& value);

  // The top-left corner of a caption of textSize centred on a control of controlSize; a half pixel goes
  // to the even neighbour.
  static QPoint CaptionOrigin(QSize controlSize, QSize textSize);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  template <typename T>
  void Assign(T& field, T value);

  TColor colorBegin_ = clBlack;
  TColor colorEnd_ = clWhite;
  TGradDirect gradDirect_ = gdVert;
  bool useGradient_ = true;
  TColor color_ = clBtnFace;
  QString caption_;
};
