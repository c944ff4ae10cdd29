#pragma once
// The about box: the program's name, version, author, release date, web address and e-mail address.
// A new box is built for every opening and destroyed when it closes, so nothing of it outlives the
// modal run.

#include <QDialog>
#include <functional>

class QLabel;

class AboutBox : public QDialog {
  Q_OBJECT

 public:
  static constexpr char kAuthor[] = "Команда Quorvel";
  static constexpr char kWebAddress[] = "https://quorvel.example.org";
  static constexpr char kEmailAddress[] = "quorvel@example.org";

  // Builds a box over parent, shows it modally and returns its result once it has closed and been
  // destroyed. A click on the web address runs openWebSite, one on the e-mail address runs writeEmail;
  // both run inside the box's event loop, so they must not let an exception escape.
  static int ShowModal(QWidget* parent, std::function<void()> openWebSite, std::function<void()> writeEmail);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  AboutBox(QWidget* parent, std::function<void()> openWebSite, std::function<void()> writeEmail);

  QLabel* AddLabel(int left, int top, const QString& text);
  QLabel* AddLinkLabel(int left, int top, const QString& text);

  std::function<void()> openWebSite_;
  std::function<void()> writeEmail_;
  QLabel* webLabel_ = nullptr;
  QLabel* emailLabel_ = nullptr;
};
