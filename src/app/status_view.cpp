#include "app/status_view.h"

#include "app/status_model.h"

#include <QAction>
#include <QClipboard>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

namespace zelkor {

TStatusView::TStatusView(QWidget* Parent) : QAbstractItemView(Parent) {
  setSelectionMode(ExtendedSelection);
  setSelectionBehavior(SelectRows);
  setEditTriggers(NoEditTriggers);
  setTextElideMode(Qt::ElideNone);
  setHorizontalScrollMode(ScrollPerPixel);
  setVerticalScrollMode(ScrollPerItem);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The scroll bars change at nearly every frame of a crawl. Filling their own
  // background makes them opaque, so their repaints stop there instead of
  // repainting the list's frame and the group box beneath them too.
  horizontalScrollBar()->setAutoFillBackground(true);
  verticalScrollBar()->setAutoFillBackground(true);
  Advances_.fill(-1);
  FrameTimer_.setSingleShot(true);
  FrameTimer_.setInterval(1000 / FramesPerSecond);
  connect(&FrameTimer_, &QTimer::timeout, this, &TStatusView::ShowFrame);

  CopyAction = new QAction("&Copy", this);
  CopyAction->setObjectName("CopyLines");
  CopyAction->setShortcut(QKeySequence::Copy);
  CopyAction->setShortcutContext(Qt::WidgetShortcut);
  connect(CopyAction, &QAction::triggered, this, &TStatusView::CopySelection);
  SelectAllAction = new QAction("Select &All", this);
  SelectAllAction->setObjectName("SelectAllLines");
  SelectAllAction->setShortcut(QKeySequence::SelectAll);
  SelectAllAction->setShortcutContext(Qt::WidgetShortcut);
  connect(SelectAllAction, &QAction::triggered, this, &TStatusView::selectAll);
  addActions({CopyAction, SelectAllAction});
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

void TStatusView::SelectByHand(int Row) {
  if (!model() || !selectionModel() || Row < 0 || Row >= RowCount()) return;
  const QModelIndex index = model()->index(Row, 0, rootIndex());
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index, PositionAtCenter);
}

QString TStatusView::SelectedText() const {
  if (!selectionModel()) return {};
  auto* lines = qobject_cast<TStatusModel*>(model());
  if (!lines) return {};
  // Ranges may overlap and come in any order: take each row once, top to bottom.
  std::vector<std::pair<int, int>> ranges;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    if (range.parent() == rootIndex()) ranges.emplace_back(range.top(), range.bottom());
  }
  std::sort(ranges.begin(), ranges.end());
  QString text;
  int next = 0;
  bool first = true;
  for (const auto& [top, bottom] : ranges) {
    for (int row = std::max(top, next); row <= bottom && row < lines->Count(); ++row) {
      if (!first) text += '\n';
      first = false;
      text += LineText(lines->Line(row));
    }
    next = std::max(next, bottom + 1);
  }
  return text;
}

void TStatusView::CopySelection() {
  const QString text = SelectedText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void TStatusView::selectionChanged(const QItemSelection& Selected, const QItemSelection& Deselected) {
  QAbstractItemView::selectionChanged(Selected, Deselected);
  // SelectLast's own moves are not the user's.
  if (Deferring_ || !selectionModel()) return;
  const QItemSelection selection = selectionModel()->selection();
  const int last = RowCount() - 1;
  const bool onlyLast =
      selection.size() == 1 && selection.first().top() == last && selection.first().bottom() == last;
  HandSelected_ = !selection.isEmpty() && !onlyLast;
}

void TStatusView::keyPressEvent(QKeyEvent* Event) {
  if (Event == QKeySequence::Copy) {
    CopySelection();
    return;
  }
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier && selectionModel() &&
      selectionModel()->hasSelection()) {
    clearSelection();
    return;
  }
  QAbstractItemView::keyPressEvent(Event);
}

int32_t TStatusView::TextWidth(std::string_view Line) {
  const QString text = DisplayText(Line);
  qreal width = 0;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u >= Advances_.size()) return fontMetrics().horizontalAdvance(text);
    qreal& advance = Advances_[u];
    if (advance < 0) advance = QFontMetricsF(font()).horizontalAdvance(c);
    width += advance;
  }
  // At most 10,001 characters are shown, so the sum stays far below INT32_MAX.
  return qRound(width);
}

void TStatusView::showEvent(QShowEvent* Event) {
  QAbstractItemView::showEvent(Event);
  if (window() != WatchedWindow_) {
    if (WatchedWindow_) WatchedWindow_->removeEventFilter(this);
    WatchedWindow_ = window();
    WatchedWindow_->installEventFilter(this);
  }
}

bool TStatusView::eventFilter(QObject* Watched, QEvent* Event) {
  // Widgets are painted when their window handles this (low-priority) event.
  if (Watched == WatchedWindow_ && Event->type() == QEvent::UpdateRequest && FrameTimer_.isActive()) {
    FrameTimer_.stop();
    ShowFrame();
  }
  return QAbstractItemView::eventFilter(Watched, Event);
}

void TStatusView::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::FontChange) Advances_.fill(-1);
  QAbstractItemView::changeEvent(Event);
}

void TStatusView::SetHorizontalExtent(int32_t Extent) {
  Extent_ = std::max<int32_t>(Extent, 0);
  updateGeometries();
  viewport()->update();
}

void TStatusView::SelectLast() {
  const int rows = RowCount();
  if (rows == 0 || !selectionModel() || HandSelected_) return;
  const QModelIndex last = model()->index(rows - 1, 0, rootIndex());
  if (selectionModel()->currentIndex() != last || !selectionModel()->isSelected(last)) {
    const QModelIndex previous = selectionModel()->currentIndex();
    if (previous.isValid()) ChangedRows_.push_back(previous.row());
    // Only rows in view now need repainting (scrolling moves them, and paints
    // the rows it brings in afresh): a selection of every line costs no more.
    const int top = TopRow();
    const int bottom = top + VisibleRows();
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
      for (int row = std::max(range.top(), top); row <= std::min(range.bottom(), bottom); ++row)
        ChangedRows_.push_back(row);
    }
    ChangedRows_.push_back(rows - 1);
    Deferring_ = true;
    selectionModel()->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect);
    Deferring_ = false;
  }
  scrollTo(last);
}

void TStatusView::ScheduleFrame() {
  if (!FrameTimer_.isActive()) FrameTimer_.start();
}

void TStatusView::ShowFrame() {
  if (GeometryPending_) {
    GeometryPending_ = false;
    updateGeometries();
  }
  ApplyScroll();
  RepaintChangedRows();
}

void TStatusView::RepaintChangedRows() {
  const int rows = RowCount();
  const int top = TopRow();
  // The row below the last whole one may show in part.
  const int bottom = std::min(rows - 1, top + VisibleRows());
  QRegion region;
  for (const int row : ChangedRows_) {
    if (row >= top && row <= bottom && row < FirstNewRow_)
      region += visualRect(model()->index(row, 0, rootIndex()));
  }
  const int first = std::max(FirstNewRow_, top);
  if (first <= bottom) {
    region += visualRect(model()->index(first, 0, rootIndex()))
                  .united(visualRect(model()->index(bottom, 0, rootIndex())));
  }
  ChangedRows_.clear();
  FirstNewRow_ = INT_MAX;
  if (!region.isEmpty()) viewport()->update(region);
}

void TStatusView::scrollContentsBy(int Dx, int Dy) {
  // The vertical scroll bar counts rows; move what is painted by pixels, and
  // only the rows that come into view are painted.
  const int64_t dy = static_cast<int64_t>(Dy) * ItemHeight;
  if (std::abs(Dx) >= viewport()->width() || std::abs(dy) >= viewport()->height()) {
    viewport()->update();
  } else {
    viewport()->scroll(Dx, static_cast<int>(dy));
  }
}

int TStatusView::TopRow() const {
  return verticalScrollBar()->value();
}

int TStatusView::RowCount() const {
  return model() ? model()->rowCount(rootIndex()) : 0;
}

int TStatusView::VisibleRows() const {
  return std::max(1, viewport()->height() / ItemHeight);
}

QRect TStatusView::visualRect(const QModelIndex& Index) const {
  if (Deferring_ || !Index.isValid() || Index.parent() != rootIndex()) return {};
  // Rows are as wide as the extent, and never narrower than the viewport, so the
  // selection bar spans the list.
  const int width = std::max<int>(Extent_, viewport()->width());
  const int64_t top = (static_cast<int64_t>(Index.row()) - TopRow()) * ItemHeight;
  if (top < INT_MIN / 2 || top > INT_MAX / 2) return {};
  return QRect(-horizontalOffset(), static_cast<int>(top), width, ItemHeight);
}

void TStatusView::scrollTo(const QModelIndex& Index, ScrollHint Hint) {
  if (!Index.isValid()) return;
  ScrollRow_ = Index.row();
  ScrollHint_ = Hint;
  ScheduleFrame();
}

void TStatusView::ApplyScroll() {
  // A request is done once applied: a later frame must not undo the user's own
  // scrolling since.
  const int scrollRow = std::exchange(ScrollRow_, -1);
  if (scrollRow < 0 || scrollRow >= RowCount()) return;
  const int visible = VisibleRows();
  const int top = TopRow();
  int newTop = top;
  switch (ScrollHint_) {
    case PositionAtTop:
      newTop = scrollRow;
      break;
    case PositionAtBottom:
      newTop = scrollRow - visible + 1;
      break;
    case PositionAtCenter:
      newTop = scrollRow - visible / 2;
      break;
    case EnsureVisible:
      if (scrollRow < top) {
        newTop = scrollRow;
      } else if (scrollRow >= top + visible) {
        newTop = scrollRow - visible + 1;
      }
      break;
  }
  verticalScrollBar()->setValue(std::max(newTop, 0));
}

QModelIndex TStatusView::indexAt(const QPoint& Point) const {
  if (Point.y() < 0 || !model()) return {};
  const int64_t row = TopRow() + static_cast<int64_t>(Point.y()) / ItemHeight;
  if (row >= RowCount()) return {};
  return model()->index(static_cast<int>(row), 0, rootIndex());
}

QModelIndex TStatusView::moveCursor(CursorAction Action, Qt::KeyboardModifiers) {
  const int rows = RowCount();
  if (rows == 0) return {};
  const QModelIndex current = currentIndex();
  int row = current.isValid() ? current.row() : 0;
  switch (Action) {
    case MoveUp:
    case MovePrevious:
      --row;
      break;
    case MoveDown:
    case MoveNext:
      ++row;
      break;
    case MovePageUp:
      row -= VisibleRows();
      break;
    case MovePageDown:
      row += VisibleRows();
      break;
    case MoveHome:
      row = 0;
      break;
    case MoveEnd:
      row = rows - 1;
      break;
    case MoveLeft:
    case MoveRight:
      return current;
  }
  return model()->index(std::clamp(row, 0, rows - 1), 0, rootIndex());
}

int TStatusView::horizontalOffset() const {
  return horizontalScrollBar()->value();
}

int TStatusView::verticalOffset() const {
  return TopRow() * ItemHeight;
}

bool TStatusView::isIndexHidden(const QModelIndex&) const {
  return false;
}

void TStatusView::setSelection(const QRect& Rect, QItemSelectionModel::SelectionFlags Command) {
  const int rows = RowCount();
  if (rows == 0 || !selectionModel()) return;
  const QRect r = Rect.normalized();
  const int first = std::clamp(TopRow() + std::max(r.top(), 0) / ItemHeight, 0, rows - 1);
  const int last = std::clamp(TopRow() + std::max(r.bottom(), 0) / ItemHeight, 0, rows - 1);
  const QItemSelection selection(model()->index(first, 0, rootIndex()), model()->index(last, 0, rootIndex()));
  selectionModel()->select(selection, Command);
}

QRegion TStatusView::visualRegionForSelection(const QItemSelection& Selection) const {
  QRegion region;
  if (Deferring_) return region;
  const int top = TopRow();
  const int bottom = top + VisibleRows();
  for (const QItemSelectionRange& range : Selection) {
    if (range.parent() != rootIndex()) continue;
    const int first = std::max(range.top(), top);
    const int last = std::min(range.bottom(), bottom);
    if (first > last) continue;
    const QRect a = visualRect(model()->index(first, 0, rootIndex()));
    const QRect b = visualRect(model()->index(last, 0, rootIndex()));
    region += a.united(b);
  }
  return region;
}

void TStatusView::updateGeometries() {
  const int rows = RowCount();
  const int visible = VisibleRows();
  verticalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setRange(0, std::max(0, rows - visible));
  const int width = viewport()->width();
  horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
  horizontalScrollBar()->setPageStep(std::max(1, width));
  horizontalScrollBar()->setRange(0, std::max(0, Extent_ - width));
  QAbstractItemView::updateGeometries();
}

void TStatusView::rowsInserted(const QModelIndex& Parent, int Start, int End) {
  QAbstractItemView::rowsInserted(Parent, Start, End);
  if (Parent != rootIndex()) return;
  // The scroll ranges and the new rows in view are shown at the next frame.
  GeometryPending_ = true;
  FirstNewRow_ = std::min(FirstNewRow_, Start);
  ScheduleFrame();
}

void TStatusView::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
  // SelectLast moves the current row at every line of a crawl. What the base
  // class does for a move (close the editor of the row left, which this list
  // never opens; try to start an edit, which it never allows; scroll and
  // repaint both rows) would cost more than the line itself: SelectLast
  // scrolls, and the next frame repaints the rows.
  if (Deferring_) return;
  QAbstractItemView::currentChanged(Current, Previous);
}

void TStatusView::paintEvent(QPaintEvent* Event) {
  QPainter painter(viewport());
  const int rows = RowCount();
  if (rows == 0) return;
  const QRect area = Event->rect();
  const int top = TopRow();
  const int first = std::clamp(top + std::max(area.top(), 0) / ItemHeight, 0, rows - 1);
  const int last = std::clamp(top + std::max(area.bottom(), 0) / ItemHeight, 0, rows - 1);

  // The rows are drawn here, as an item delegate draws a plain text item, but
  // with the text laid out once instead of three times (to size it, to elide
  // it and to draw it): during a crawl every frame repaints the visible rows,
  // and a row is one line of text that never needs eliding (the rows are as
  // wide as the widest line, and DisplayText has cut the longest lines).
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QStyle::State base = option.state;
  // The text takes the inactive colours in a window without focus; the focus
  // frame's background, like the delegate's, only tells enabled from disabled.
  const QPalette::ColorGroup enabled = (base & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  const QPalette::ColorGroup group =
      enabled == QPalette::Normal && !(base & QStyle::State_Active) ? QPalette::Inactive : enabled;
  const QFontMetrics metrics(option.font);
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  const int baseline = (ItemHeight - metrics.height()) / 2 + metrics.ascent();
  painter.setFont(option.font);
  const QModelIndex current = currentIndex();
  const bool focused = hasFocus();
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = model()->index(row, 0, rootIndex());
    option.rect = visualRect(index);
    option.state = base;
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    if (selected) option.state |= QStyle::State_Selected;
    style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, &painter, this);
    painter.setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter.drawText(QPoint(option.rect.left() + margin, option.rect.top() + baseline),
                     model()->data(index, Qt::DisplayRole).toString());
    if (focused && index == current) {
      option.state |= QStyle::State_HasFocus;
      QStyleOptionFocusRect focus;
      focus.QStyleOption::operator=(option);
      focus.rect = style()->subElementRect(QStyle::SE_ItemViewItemFocusRect, &option, this);
      focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
      focus.backgroundColor =
          option.palette.color(enabled, selected ? QPalette::Highlight : QPalette::Window);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
  }
}

}  // namespace zelkor
