/*
 * A label for plain text of at most two lines that reports whether its text fits. LinesFor does
 * the wrapping and cutting for the current font; painting, the tooltip, the click and Cut all go
 * through it, so what is drawn and what is reported cannot differ. A new text or a new size leads
 * to CheckCut, which compares the fit with the last one in Cut_ and signals only a change.
 */
#include "app/outcome_label.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>

namespace zelkor {

TOutcomeLabel::TOutcomeLabel(QWidget* Parent) : QLabel(Parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Never widens the window: the text wraps, or is cut, within what it gets.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// QLabel::setText is not virtual: call this through a TOutcomeLabel, as a call through a QLabel
// pointer would skip CheckCut.
void TOutcomeLabel::setText(const QString& Text) {
  QLabel::setText(Text);
  CheckCut();
}

void TOutcomeLabel::resizeEvent(QResizeEvent* Event) {
  QLabel::resizeEvent(Event);
  CheckCut();
}

void TOutcomeLabel::CheckCut() {
  const bool cut = Cut();
  if (cut == Cut_) return;
  // Stored before the signal, so a slot that resizes the label or sets its text re-enters CheckCut
  // with the new state.
  Cut_ = cut;
  emit CutChanged(cut);
}

QSize TOutcomeLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  return {fontMetrics().averageCharWidth() * 40 + m.left() + m.right(),
          fontMetrics().lineSpacing() * Lines + m.top() + m.bottom()};
}

QSize TOutcomeLabel::minimumSizeHint() const {
  return {0, sizeHint().height()};
}

QStringList TOutcomeLabel::LinesFor(int Width) const {
  QStringList lines;
  // No lines at all: Cut is then false and nothing is painted.
  if (Width <= 0 || text().isEmpty()) return lines;
  QTextLayout layout(text(), font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(Width);
    // With Lines at 2, this is reached once one line is stored: the second takes all text from its
    // start, not just what the layout put there.
    if (lines.size() == Lines - 1) {
      // The last line takes the rest, cut to fit.
      lines << fontMetrics().elidedText(text().mid(line.textStart()), Qt::ElideRight, Width);
      break;
    }
    lines << text().mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return lines;
}

QStringList TOutcomeLabel::ShownLines() const {
  return LinesFor(contentsRect().width());
}

bool TOutcomeLabel::Cut() const {
  const QStringList lines = ShownLines();
  return !lines.isEmpty() && lines.back().endsWith(QChar(0x2026)) && !text().endsWith(QChar(0x2026));
}

void TOutcomeLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect();
  const QStringList lines = LinesFor(area.width());
  // In an area 40 high with lines of 16, one line starts 12 below the top and two start 4 below.
  const int lineHeight = fontMetrics().lineSpacing();
  // One line sits in the middle, as a one-line label's text does.
  int top = area.top() + (area.height() - lineHeight * static_cast<int>(lines.size())) / 2;
  for (const QString& line : lines) {
    style()->drawItemText(&painter, QRect(area.left(), top, area.width(), lineHeight),
                          QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter),
                          palette(), isEnabled(), line, foregroundRole());
    top += lineHeight;
  }
}

bool TOutcomeLabel::event(QEvent* Event) {
  if (Event->type() != QEvent::ToolTip) return QLabel::event(Event);
  if (Cut()) {
    // As rich text, so a long text wraps in the tooltip.
    QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), "<p>" + text().toHtmlEscaped() + "</p>",
                       this);
  } else {
    // Text shown whole needs no tooltip, and one still up from a longer text goes away.
    QToolTip::hideText();
    Event->ignore();
  }
  return true;
}

void TOutcomeLabel::mouseReleaseEvent(QMouseEvent* Event) {
  QLabel::mouseReleaseEvent(Event);
  if (Event->button() == Qt::LeftButton && Cut()) emit DetailsRequested();
}

}  // namespace zelkor
