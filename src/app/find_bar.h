// The bar under the status list that finds a line: the text to find, Next and
// Previous, a word when nothing matches, and a button that closes it.
// Return finds the next line, Shift+Return the previous one, Escape closes.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zelkor {

class TFindBar : public QWidget {
  Q_OBJECT

 public:
  explicit TFindBar(QWidget* Parent = nullptr);

  QLineEdit* Text;
  QPushButton* Next;
  QPushButton* Previous;
  QLabel* Result;
  QToolButton* CloseButton;

  // Shows whether the last search found a line ("Not found" when it did not).
  void ShowFound(bool Found);

 signals:
  // Forward: the next line after the selected one, else the one before.
  // FromSelected: the selected line itself may match (the text was edited).
  void FindRequested(bool Forward, bool FromSelected);
  void Closed();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void Layout();
};

}  // namespace zelkor
