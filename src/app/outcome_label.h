// The status bar's words: how the crawl is going, then how it ended. Two
// lines, wrapped at word boundaries, so an outcome with its file's path and
// its counts is shown whole at the window's usual width; a text longer than
// two lines ends in "..." on the second, with the whole text in its tooltip
// and a click away (Details).
//
// As tall with one line as with two: the status bar, and so the status list
// above it, keeps its height whatever the text.
#pragma once

#include <QLabel>

namespace zelkor {

class TOutcomeLabel : public QLabel {
  Q_OBJECT

 public:
  static constexpr int Lines = 2;

  explicit TOutcomeLabel(QWidget* Parent = nullptr);

  // QLabel::setText, and CutChanged when the text's fit changes.
  void setText(const QString& Text);

  // The text does not fit in two lines of the label's width.
  bool Cut() const;
  // The lines as drawn now, the last cut with "..." when Cut(); whole, they
  // join to the text.
  QStringList ShownLines() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // The user clicked the label while its text is cut.
  void DetailsRequested();
  // The text came to fit, or no longer fits, in two lines.
  void CutChanged(bool Cut);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  bool event(QEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  QStringList LinesFor(int Width) const;
  void CheckCut();

  bool Cut_ = false;
};

}  // namespace zelkor
