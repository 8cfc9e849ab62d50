#include "app/return_key.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace zelkor {

namespace {

bool IsReturn(const QEvent* Event) {
  const int key = static_cast<const QKeyEvent*>(Event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

void TReturnStroke::Watch(QLineEdit* Edit) {
  Edit->installEventFilter(this);
}

bool TReturnStroke::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::KeyPress: {
      if (!IsReturn(Event)) break;
      const auto* key = static_cast<QKeyEvent*>(Event);
      // An X server's repeat is a release and a press of one moment; Qt marks
      // the pair as a repeat only when it sees the press before it hands the
      // release on, which a busy machine does not always let it do.
      const bool repeat = key->isAutoRepeat() || (key->timestamp() != 0 && key->timestamp() == LastRelease_);
      if (!repeat) Down_ = Watched;
      return true;
    }
    case QEvent::KeyRelease:
      if (!IsReturn(Event)) break;
      LastRelease_ = static_cast<QKeyEvent*>(Event)->timestamp();
      if (!static_cast<QKeyEvent*>(Event)->isAutoRepeat() && Down_ == Watched) {
        Down_ = nullptr;
        emit Activated(static_cast<QLineEdit*>(Watched));
      }
      return true;
    case QEvent::FocusOut:
    case QEvent::Hide:
      // A box that opens between press and release takes the key with it.
      if (Down_ == Watched) Down_ = nullptr;
      break;
    default:
      break;
  }
  return QObject::eventFilter(Watched, Event);
}

}  // namespace zelkor
