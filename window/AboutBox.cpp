#include "AboutBox.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>

#include <utility>

int AboutBox::ShowModal(QWidget* parent, std::function<void()> openWebSite,
                        std::function<void()> writeEmail) {
  // exec() deletes a box marked delete-on-close itself once its loop ends, and only then; a box on the
  // caller's stack would instead be deleted twice if the parent went first.
  auto* box = new AboutBox(parent, std::move(openWebSite), std::move(writeEmail));
  return box->exec();
}

AboutBox::AboutBox(QWidget* parent, std::function<void()> openWebSite, std::function<void()> writeEmail)
    : QDialog(parent), openWebSite_(std::move(openWebSite)), writeEmail_(std::move(writeEmail)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Quorvel 4.0"));
  move(400, 300);
  resize(428, 238);

  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);

  // A height of 13 pixels whatever the screen's resolution, as the layout below is measured in pixels.
  // Where Courier New is missing the hint keeps the substitute fixed-pitch; Qt's fonts cover Cyrillic
  // without a character-set choice.
  QFont boxFont(QStringLiteral("Courier New"));
  boxFont.setPixelSize(13);
  boxFont.setStyleHint(QFont::TypeWriter);
  setFont(boxFont);

  // Created first, the button is first in the tab order; the labels never take the focus.
  auto* okButton =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
  okButton->setObjectName(QStringLiteral("OkButton"));
  okButton->setGeometry(136, 176, 145, 25);
  okButton->setDefault(true);
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

  AddLabel(8, 8, QStringLiteral("Программа"));
  AddLabel(8, 32, QStringLiteral("Версия"));
  AddLabel(8, 56, QStringLiteral("Автор"));
  AddLabel(8, 80, QStringLiteral("Дата выхода"));
  AddLabel(8, 104, QStringLiteral("Веб-сайт"));
  AddLabel(8, 128, QStringLiteral("E-mail"));
  AddLabel(184, 8, QStringLiteral("Quorvel"));
  AddLabel(184, 32, QStringLiteral("4.0"));
  AddLabel(184, 56, QString::fromUtf8(kAuthor));
  AddLabel(184, 80, QStringLiteral("03.08.2003"));
  webLabel_ = AddLinkLabel(184, 104, QString::fromUtf8(kWebAddress));
  emailLabel_ = AddLinkLabel(184, 128, QString::fromUtf8(kEmailAddress));
}

QLabel* AboutBox::AddLabel(int left, int top, const QString& text) {
  auto* label = new QLabel(this);
  label->setObjectName(QStringLiteral("Label%1").arg(findChildren<QLabel*>().size()));
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->move(left, top);
  label->adjustSize();
  return label;
}

QLabel* AboutBox::AddLinkLabel(int left, int top, const QString& text) {
  QLabel* label = AddLabel(left, top, text);
  QFont underlined = font();
  underlined.setUnderline(true);
  label->setFont(underlined);
  label->adjustSize();
  label->setCursor(Qt::PointingHandCursor);
  label->installEventFilter(this);
  return label;
}

bool AboutBox::eventFilter(QObject* watched, QEvent* event) {
  // A click is a left-button release over the label; Qt sends the release to the label that took the
  // press, so a press elsewhere dragged onto the label never counts.
  if (event->type() == QEvent::MouseButtonRelease && (watched == webLabel_ || watched == emailLabel_)) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    auto* label = static_cast<QLabel*>(watched);
    if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
      const std::function<void()>& action = watched == webLabel_ ? openWebSite_ : writeEmail_;
      if (action) {
        action();
      }
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
