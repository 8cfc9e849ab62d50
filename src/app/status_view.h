// The status list: one line of text per row, 13 pixels high, and a horizontal
// scroll range set from outside (the widest line so far) rather than measured
// from the rows. Lines can be selected (click, Shift and Ctrl to extend, Select
// All) and copied as text (Copy, from the keys or the context menu). A
// selection made by hand holds: auto-scroll neither moves nor scrolls away from
// it, until it is cleared (Escape), the last line is chosen, or auto-scroll is
// turned on again (Follow).
//
// Every operation costs the same at any length of the list: rows are placed by
// arithmetic, only visible rows are painted, and what appending changes on
// screen (the scroll ranges, the scroll to the last row, the new rows, the move
// of the selection) is shown at most once per frame, however many rows are
// appended meanwhile. Scrolling moves the rows already painted and paints only
// the rows it brings into view.
#pragma once

#include <QAbstractItemView>
#include <QTimer>

#include <array>
#include <climits>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zelkor {

class TStatusView : public QAbstractItemView {
  Q_OBJECT

 public:
  static constexpr int ItemHeight = 13;

  explicit TStatusView(QWidget* Parent = nullptr);

  // Ctrl+C and Ctrl+A while the list has the focus, and its context menu.
  QAction* CopyAction;
  QAction* SelectAllAction;

  // The width in pixels of a line as shown in the list's font: the sum of its
  // characters' advances, as a list box measures it (the list draws without
  // kerning, so this is also the drawn width).
  int32_t TextWidth(std::string_view Line);
  // The content width, in pixels, over which the horizontal scroll bar scrolls.
  int32_t HorizontalExtent() const { return Extent_; }
  void SetHorizontalExtent(int32_t Extent);
  // Makes the last row the selected and current one; it is brought into view at
  // the next frame. Does nothing while a selection made by hand holds.
  void SelectLast();
  // Selects Row as the user's own choice and brings it to the middle of the view.
  void SelectByHand(int Row);
  // Lets SelectLast move the selection again.
  void Follow() { HandSelected_ = false; }
  // The selected lines, top to bottom, one a line.
  QString SelectedText() const;
  // Puts SelectedText on the clipboard.
  void CopySelection();
  // The first row shown at the top.
  int TopRow() const;

  QRect visualRect(const QModelIndex& Index) const override;
  // Brings Index into view at the next frame; later calls before it replace
  // earlier ones.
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
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
  void selectionChanged(const QItemSelection& Selected, const QItemSelection& Deselected) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void paintEvent(QPaintEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // Shows what appending changed: sets the scroll ranges, scrolls (moving what
  // is already painted), and repaints the new and newly (un)selected rows that
  // are in view.
  void ShowFrame();
  void RepaintChangedRows();
  void ApplyScroll();
  void ScheduleFrame();
  int RowCount() const;
  int VisibleRows() const;  // whole rows that fit in the viewport, at least 1

  // Advances of the characters U+0000 to U+00FF in the list's font; -1 until
  // measured. Most lines are made of these alone, and adding up a table is far
  // cheaper than shaping the line each time.
  std::array<qreal, 256> Advances_;
  int32_t Extent_ = 0;
  // Fires ShowFrame at most FramesPerSecond times a second. A crawl appends a
  // burst of rows between its downloads; painting after every burst would cost
  // more than the crawl. A repaint the window makes for another reason shows
  // the pending frame first, so a new row is never painted where it is about
  // to scroll away from.
  static constexpr int FramesPerSecond = 30;
  QTimer FrameTimer_;
  // What appending changed since the last frame: the scroll ranges, the rows
  // from FirstNewRow_ on, and the rows SelectLast selected or unselected.
  bool GeometryPending_ = false;
  int FirstNewRow_ = INT_MAX;
  std::vector<int> ChangedRows_;
  // SelectLast is changing the selection: the rows it changes are repainted at
  // the next frame, not at once (a repaint for them would bring the frame
  // forward, once for every burst of lines).
  bool Deferring_ = false;
  QObject* WatchedWindow_ = nullptr;
  bool HandSelected_ = false;
  int ScrollRow_ = -1;
  ScrollHint ScrollHint_ = EnsureVisible;
};

}  // namespace zelkor
