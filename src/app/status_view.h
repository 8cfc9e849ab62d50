// The status list: one line of text per row, 13 pixels high, single selection,
// and a horizontal scroll range set from outside (the widest line so far) rather
// than measured from the rows.
//
// Every operation costs the same at any length of the list: rows are placed by
// arithmetic, only visible rows are painted, and scrolling to a row is applied
// at most once per event-loop turn however many rows are appended meanwhile.
#pragma once

#include <QAbstractItemView>
#include <QTimer>

#include <array>
#include <cstdint>
#include <string_view>

namespace zelkor {

class TStatusView : public QAbstractItemView {
  Q_OBJECT

 public:
  static constexpr int ItemHeight = 13;

  explicit TStatusView(QWidget* Parent = nullptr);

  // The width in pixels of a line as shown in the list's font: the sum of its
  // characters' advances, as a list box measures it (the list draws without
  // kerning, so this is also the drawn width).
  int32_t TextWidth(std::string_view Line);
  // The content width, in pixels, over which the horizontal scroll bar scrolls.
  int32_t HorizontalExtent() const { return Extent_; }
  void SetHorizontalExtent(int32_t Extent);
  // Makes the last row the selected and current one; it is brought into view
  // before the next repaint.
  void SelectLast();
  // The first row shown at the top.
  int TopRow() const;

  QRect visualRect(const QModelIndex& Index) const override;
  // Brings Index into view on the next event-loop turn; later calls in the same
  // turn replace earlier ones.
  void scrollTo(const QModelIndex& Index, ScrollHint Hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& Point) const override;

 protected:
  QModelIndex moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex& Index) const override;
  void setSelection(const QRect& Rect, QItemSelectionModel::SelectionFlags Command) override;
  QRegion visualRegionForSelection(const QItemSelection& Selection) const override;
  void updateGeometries() override;
  void rowsInserted(const QModelIndex& Parent, int Start, int End) override;
  void paintEvent(QPaintEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ApplyScroll();
  int RowCount() const;
  int VisibleRows() const;  // whole rows that fit in the viewport, at least 1

  // Advances of the characters U+0000 to U+00FF in the list's font; -1 until
  // measured. Most lines are made of these alone, and adding up a table is far
  // cheaper than shaping the line each time.
  std::array<qreal, 256> Advances_;
  int32_t Extent_ = 0;
  // Applies the last scrollTo just before the window next repaints (so a new
  // row is never painted where it is about to scroll away from), or when the
  // event loop comes round again, whichever is first.
  QTimer ScrollTimer_;
  QObject* WatchedWindow_ = nullptr;
  int ScrollRow_ = -1;
  ScrollHint ScrollHint_ = EnsureVisible;
};

}  // namespace zelkor
