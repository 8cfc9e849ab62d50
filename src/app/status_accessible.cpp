/*
 * Gives Qt's accessibility a list interface for a status view, through a factory that has to be
 * installed first. The list makes an item when child() is asked for a row, and childAt() and
 * focusChild() end in that same call. An item holds just its list and its row number, and reads
 * text, place and state from the view and model at the time of asking. The list keeps the ids of
 * the items it registered and deletes them on a model reset, on a change of model and in its own
 * destructor, since each item points back to it.
 */
#include "app/status_accessible.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <unordered_map>

#include "app/status_view.h"

namespace zelkor {

namespace {

class TStatusLineItem;

class TStatusListAccessible : public QAccessibleWidget {
 public:
  explicit TStatusListAccessible(TStatusView* View) : QAccessibleWidget(View, QAccessible::List) {}
  ~TStatusListAccessible() override { Forget(); }

  TStatusView* View() const { return static_cast<TStatusView*>(widget()); }
  QAbstractItemModel* Model() const { return View()->model(); }

  // Zero without a model, so child() refuses every index and isValid() is false for every item
  // before either touches the model.
  int childCount() const override { return Model() ? Model()->rowCount() : 0; }
  QAccessibleInterface* child(int Index) const override;
  int indexOfChild(const QAccessibleInterface* Child) const override;
  QAccessibleInterface* childAt(int X, int Y) const override {
    // X and Y are screen coordinates, while indexAt() expects those of the viewport.
    const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(X, Y)));
    return index.isValid() ? child(index.row()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = View()->currentIndex();
    return current.isValid() ? child(current.row()) : nullptr;
  }

  // The items made so far, dropped when the lines they stand for go.
  void Forget() {
    for (const auto& [row, id] : Items_) QAccessible::deleteAccessibleInterface(id);
    Items_.clear();
  }

 private:
  // Row number to registered id; mutable because child() is const and fills it.
  mutable std::unordered_map<int, QAccessible::Id> Items_;
  // The model whose modelReset is connected. It turns null when that model is destroyed, so a
  // later model at the same address still counts as new.
  mutable QPointer<QAbstractItemModel> Watched_;
};

// One status line.
class TStatusLineItem : public QAccessibleInterface {
 public:
  TStatusLineItem(const TStatusListAccessible* List, int Row) : List_(List), Row_(Row) {}

  // A row can lie past the end once the model shrinks, so text(), rect() and state() check this
  // before they use the row.
  bool isValid() const override { return List_->isValid() && Row_ < List_->childCount(); }
  QObject* object() const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(List_->View());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text Kind) const override {
    if (Kind != QAccessible::Name || !isValid()) return {};
    return List_->Model()->index(Row_, 0).data(Qt::DisplayRole).toString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    TStatusView* view = List_->View();
    const QRect r = view->visualRect(List_->Model()->index(Row_, 0));
    return QRect(view->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.selectable = true;
    s.readOnly = true;
    if (!isValid()) return s;
    TStatusView* view = List_->View();
    const QModelIndex index = List_->Model()->index(Row_, 0);
    s.selected = view->selectionModel() && view->selectionModel()->isSelected(index);
    s.focused = view->hasFocus() && view->currentIndex() == index;
    // With a viewport 200 pixels high (0 to 199), a line whose rectangle starts at y = 200 does
    // not intersect it and is reported invisible and offscreen.
    s.invisible = !view->viewport()->rect().intersects(view->visualRect(index));
    s.offscreen = s.invisible;
    return s;
  }
  int Row() const { return Row_; }

 private:
  const TStatusListAccessible* List_;
  int Row_;
};

QAccessibleInterface* TStatusListAccessible::child(int Index) const {
  if (Index < 0 || Index >= childCount()) return nullptr;
  // Also true on the first call, when Watched_ is null, which is how the first connection gets
  // made.
  if (Watched_ != Model()) {
    // A new model: what was made for the old one's lines goes.
    const_cast<TStatusListAccessible*>(this)->Forget();
    Watched_ = Model();
    auto* self = const_cast<TStatusListAccessible*>(this);
    QObject::connect(Model(), &QAbstractItemModel::modelReset, View(), [self] { self->Forget(); });
  }
  if (const auto found = Items_.find(Index); found != Items_.end())
    return QAccessible::accessibleInterface(found->second);
  auto* item = new TStatusLineItem(this, Index);
  // Registration hands the item to QAccessible, so Forget() deletes it by id and not with delete.
  Items_.emplace(Index, QAccessible::registerAccessibleInterface(item));
  return item;
}

int TStatusListAccessible::indexOfChild(const QAccessibleInterface* Child) const {
  // The cast gives null for a null Child or another kind of interface, and the answer is then -1.
  const auto* item = dynamic_cast<const TStatusLineItem*>(Child);
  return item ? item->Row() : -1;
}

QAccessibleInterface* Factory(const QString& ClassName, QObject* Object) {
  // The name is matched with its namespace, as the meta-object reports it; null leaves other
  // classes to other factories.
  if (ClassName == "zelkor::TStatusView" && Object && Object->isWidgetType())
    return new TStatusListAccessible(static_cast<TStatusView*>(Object));
  return nullptr;
}

}  // namespace

void InstallStatusListAccessibility() {
  // The static's initialiser runs once, so further calls install nothing more.
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
}

}  // namespace zelkor
