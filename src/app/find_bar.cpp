/*
 * Builds the find bar and turns clicks, typing and keys into signals; the search itself is left to
 * whoever receives FindRequested, which reports back through ShowFound. The bar hides itself
 * before it emits Closed. Its controls are placed by Layout on each resize, not by a Qt layout.
 */
#include "app/find_bar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace zelkor {

TFindBar::TFindBar(QWidget* Parent) : QWidget(Parent) {
  setObjectName("FindBar");
  Text = new QLineEdit(this);
  Text->setObjectName("FindText");
  Text->setPlaceholderText("Find in the status list");
  Text->setClearButtonEnabled(true);
  // Lets eventFilter see the keys before the text box handles them.
  Text->installEventFilter(this);
  Previous = new QPushButton("Previous", this);
  Previous->setObjectName("FindPrevious");
  Previous->setToolTip("Find the line before (Shift+Return)");
  Previous->setAutoDefault(false);
  Next = new QPushButton("Next", this);
  Next->setObjectName("FindNext");
  Next->setToolTip("Find the line after (Return)");
  Next->setAutoDefault(false);
  Result = new QLabel(this);
  Result->setObjectName("FindResult");
  CloseButton = new QToolButton(this);
  CloseButton->setObjectName("FindClose");
  CloseButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  CloseButton->setToolTip("Close the find bar (Escape)");
  CloseButton->setAutoRaise(true);

  connect(Next, &QPushButton::clicked, this, [this] { emit FindRequested(true, false); });
  connect(Previous, &QPushButton::clicked, this, [this] { emit FindRequested(false, false); });
  // textEdited fires for the user's typing but not for setText. The selected line may match again,
  // so a longer text does not jump away from a line that still fits.
  connect(Text, &QLineEdit::textEdited, this, [this] { emit FindRequested(true, true); });
  connect(CloseButton, &QToolButton::clicked, this, [this] {
    hide();
    emit Closed();
  });
  setFixedHeight(23);
}

void TFindBar::ShowFound(bool Found) {
  Result->setText(Found ? QString() : QString("Not found"));
}

bool TFindBar::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Text && Event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Shift turns the search backward. Returning true keeps the key from the text box and its
      // parents.
      emit FindRequested(!(key->modifiers() & Qt::ShiftModifier), false);
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      // Goes through the button so that Escape and a click share one way to hide the bar and emit
      // Closed.
      CloseButton->click();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void TFindBar::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  Layout();
}

// Placed by hand like the window's other controls: the text box takes what the
// buttons and the word leave.
void TFindBar::Layout() {
  const int h = height();
  const int buttonWidth = 75;
  // Room for "Not found" is kept even while the label is empty, so the buttons do not move when
  // the word appears.
  const int resultWidth =
      std::max(Result->sizeHint().width(), fontMetrics().horizontalAdvance("Not found") + 8);
  int right = width();
  CloseButton->setGeometry(right - h, 0, h, h);
  right -= h + 4;
  Result->setGeometry(right - resultWidth, 0, resultWidth, h);
  right -= resultWidth + 4;
  Next->setGeometry(right - buttonWidth, 0, buttonWidth, h);
  right -= buttonWidth + 4;
  Previous->setGeometry(right - buttonWidth, 0, buttonWidth, h);
  right -= buttonWidth + 4;
  // With a width of 600, a height of 23 and a result 70 wide, right goes 600, 573, 499, 420, 341:
  // the text box gets 341 and ends 4 pixels before Previous. It is never narrower than 40.
  Text->setGeometry(0, 1, std::max(right, 40), h - 2);
}

}  // namespace zelkor
