#pragma once
// Files and folders dragged from the desktop's file manager, a text/uri-list of file:// addresses:
// dropped on the upload queue's field (its text field included) they join the queue; dropped anywhere
// else on the window they are uploaded. Other drags (text, web addresses) are left to the widgets.

#include <functional>

#include <QObject>
#include <QStringList>

class QComboBox;
class QDropEvent;
class QWidget;

class TDropTarget : public QObject {
 public:
  struct THandlers {
    // Whether a drop outside the queue would be uploaded now (connected, nothing else moving).
    std::function<bool()> MayUpload;
    std::function<void(const QStringList& localPaths)> Upload;
    std::function<void(const QStringList& localPaths)> Queue;
  };

  // Watches the window and every part of it that takes drops of its own.
  TDropTarget(QWidget& window, QComboBox& queue, THandlers handlers);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool IsOnQueue(const QObject* watched) const;
  // Whether a drag of these data may end here.
  bool Welcomes(const QObject* watched, const QDropEvent& drag) const;
  void Take(const QObject* watched, const QStringList& localPaths);

  QComboBox& queue_;
  THandlers handlers_;
};
