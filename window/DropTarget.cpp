#include "DropTarget.h"

#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace {

// The local files of a drag; other addresses are not ours to fetch.
QStringList LocalPathsOf(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr || !data->hasUrls()) {
    return paths;
  }
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
      paths << url.toLocalFile();
    }
  }
  return paths;
}

}  // namespace

TDropTarget::TDropTarget(QWidget& window, QComboBox& queue, THandlers handlers)
    : QObject(&window), queue_(queue), handlers_(std::move(handlers)) {
  window.setAcceptDrops(true);
  // Its button too, not only its text field: the whole field is the queue.
  queue.setAcceptDrops(true);
  // A drag goes to the innermost part under it that takes drops (the text fields do, for text); the
  // rest pass it on to the window.
  window.installEventFilter(this);
  for (QWidget* part : window.findChildren<QWidget*>()) {
    if (part->acceptDrops()) {
      part->installEventFilter(this);
    }
  }
}

bool TDropTarget::IsOnQueue(const QObject* watched) const {
  return watched == &queue_ || watched == queue_.lineEdit();
}

bool TDropTarget::Welcomes(const QObject* watched, const QDropEvent& drag) const {
  if (LocalPathsOf(drag.mimeData()).isEmpty()) {
    return false;
  }
  return IsOnQueue(watched) || (handlers_.MayUpload && handlers_.MayUpload());
}

bool TDropTarget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto& drag = static_cast<QDropEvent&>(*event);
      if (LocalPathsOf(drag.mimeData()).isEmpty()) {
        return false;
      }
      // Refused where it cannot be taken now, so that the pointer tells the user before he lets go.
      if (Welcomes(watched, drag)) {
        drag.acceptProposedAction();
      } else {
        drag.ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto& drop = static_cast<QDropEvent&>(*event);
      const QStringList paths = LocalPathsOf(drop.mimeData());
      if (paths.isEmpty()) {
        return false;
      }
      if (Welcomes(watched, drop)) {
        drop.acceptProposedAction();
        Take(watched, paths);
      } else {
        drop.ignore();
      }
      return true;
    }
    default:
      return false;
  }
}

void TDropTarget::Take(const QObject* watched, const QStringList& localPaths) {
  if (IsOnQueue(watched)) {
    if (handlers_.Queue) {
      handlers_.Queue(localPaths);
    }
    return;
  }
  // The file manager waits for the drop to end: the upload starts once it has, not inside the drop.
  QMetaObject::invokeMethod(
      this,
      [this, localPaths] {
        if (handlers_.Upload) {
          handlers_.Upload(localPaths);
        }
      },
      Qt::QueuedConnection);
}
