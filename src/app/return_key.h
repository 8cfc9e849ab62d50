// Return in an edit box as one whole key stroke of its own.
//
// A message box acts on the press of Return and closes at once; the key is
// still down, and focus is back in the edit box the user typed in. What the
// box's key then brings (the release, and while it is held the keyboard's
// auto-repeated presses) lands in the edit box, and QLineEdit::returnPressed
// fires on every press, repeats included. Where Return there starts a crawl,
// a crawl of a bulletin that cannot be reached ends at once with a new box,
// which the next repeat closes, and so on for as long as the key is down.
// So the edit boxes' Return counts only when the key went down in the box,
// not as a repeat, and came up in it again.
#pragma once

#include <QObject>

class QLineEdit;

namespace zelkor {

class TReturnStroke : public QObject {
  Q_OBJECT

 public:
  explicit TReturnStroke(QObject* Parent) : QObject(Parent) {}
  // Takes Return in Edit: it no longer emits returnPressed, and Activated
  // comes instead.
  void Watch(QLineEdit* Edit);

 signals:
  // Return went down in Edit and came up in it, one key stroke.
  void Activated(QLineEdit* Edit);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // The edit box whose Return is down, a press it saw itself; or none.
  QObject* Down_ = nullptr;
  // When Return last came up, in the window system's time.
  quint64 LastRelease_ = 0;
};

}  // namespace zelkor
