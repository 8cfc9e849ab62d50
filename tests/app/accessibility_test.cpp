// The windows as assistive technology sees them, walked through QAccessible:
// every control a user can act on has a name, the main ones have the roles a
// screen reader announces them by, Go's name follows its caption, and the
// status list's lines can be read.
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <string>

#include "app/history_window.h"
#include "app/preferences_dialog.h"
#include "app/status_model.h"
#include "app/status_view.h"
#include "app/trend_chart.h"
#include "app/zelkor_window.h"
#include "fresh_settings.h"
#include "support/temp_dir.h"

using zelkor::TZelkor;

namespace {

// Roles of controls a user acts on or reads as a whole.
bool Interactive(QAccessible::Role Role) {
  switch (Role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::ProgressBar:
    case QAccessible::ButtonMenu:
    case QAccessible::Slider:
    case QAccessible::MenuBar:
    case QAccessible::Chart:
      return true;
    default:
      return false;
  }
}

// The interactive controls under Root without a name, by object name and role.
void Unnamed(QAccessibleInterface* Root, QStringList& Found, int& Checked) {
  for (int i = 0; i < Root->childCount(); ++i) {
    QAccessibleInterface* child = Root->child(i);
    if (!child) continue;
    // Cells, rows and headers of lists and tables are named by their text.
    const QAccessible::Role role = child->role();
    if (role == QAccessible::Cell || role == QAccessible::ListItem || role == QAccessible::Row ||
        role == QAccessible::ColumnHeader || role == QAccessible::RowHeader || role == QAccessible::ScrollBar)
      continue;
    if (Interactive(role)) {
      ++Checked;
      if (child->text(QAccessible::Name).trimmed().isEmpty()) {
        const QObject* object = child->object();
        Found << QString("%1 (%2, role %3)")
                     .arg(object ? object->objectName() : QString("?"),
                          object ? object->metaObject()->className() : "", QString::number(role));
      }
    }
    Unnamed(child, Found, Checked);
  }
}

void CheckNamed(QWidget* Window, int AtLeast) {
  QStringList unnamed;
  int checked = 0;
  Unnamed(QAccessible::queryAccessibleInterface(Window), unnamed, checked);
  QVERIFY2(unnamed.isEmpty(),
           qPrintable(Window->objectName() + " has controls without a name: " + unnamed.join("; ")));
  // The walk reached the controls.
  QVERIFY2(checked >= AtLeast, qPrintable(QString("%1 controls checked").arg(checked)));
}

QAccessibleInterface* Of(QObject* Object) {
  return QAccessible::queryAccessibleInterface(Object);
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { zelkor::test::ForgetWindowSettings(); }
  void everyControlHasAName();
  void rolesNamesAndLines();
};

void AccessibilityTest::everyControlHasAName() {
  TZelkor window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // The status bar's buttons as after a recorded crawl, and the find bar open.
  for (QWidget* w : {static_cast<QWidget*>(window.OpenOutput), static_cast<QWidget*>(window.ShowInFolder),
                     static_cast<QWidget*>(window.OpenHistory), static_cast<QWidget*>(window.OutcomeDetails),
                     static_cast<QWidget*>(window.SubjectsBar)})
    w->show();
  window.ShowFindBar();
  CheckNamed(&window, 14);

  zelkor::TPreferencesDialog preferences(window.CrawlSettings, &window);
  preferences.show();
  CheckNamed(&preferences, 8);

  zelkor::test::TempDir dir;
  zelkor::THistoryWindow history(QString::fromStdString(dir / "history.sqlite"));
  history.show();
  CheckNamed(&history, 7);
}

void AccessibilityTest::rolesNamesAndLines() {
  TZelkor window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const struct {
    QObject* Object;
    QAccessible::Role Role;
    const char* Name;
  } expected[] = {
      {window.SubjURL, QAccessible::EditableText, "Subjects URL"},
      {window.DeptURL, QAccessible::EditableText, "Departments URL"},
      {window.filename, QAccessible::EditableText, "Text file"},
      {window.Go, QAccessible::PushButton, "Go!"},
      {window.browse, QAccessible::PushButton, "Browse..."},
      {window.autoscroll, QAccessible::CheckBox, "Enable Auto-Scroll"},
      {window.SubjectsBar, QAccessible::ProgressBar, "Subjects done"},
  };
  for (const auto& [object, role, name] : expected) {
    QCOMPARE(Of(object)->role(), role);
    QCOMPARE(Of(object)->text(QAccessible::Name), QString(name));
    if (role == QAccessible::EditableText) QVERIFY(!Of(object)->text(QAccessible::Description).isEmpty());
  }
  // Go is called what it says.
  for (const char* caption : {"Pause", "Continue", "Go!"}) {
    window.Go->setText(caption);
    QCOMPARE(Of(window.Go)->text(QAccessible::Name), QString(caption));
  }

  // The status list's lines, each an item a screen reader reads out.
  QAccessibleInterface* list = Of(window.Status);
  QCOMPARE(list->role(), QAccessible::List);
  QCOMPARE(list->text(QAccessible::Name), QString("Status"));
  QCOMPARE(list->childCount(), 0);
  const char* lines[] = {"----- Constructing Department Map -----", "Downloading http://127.0.0.1/sel/",
                         "It is over for me."};
  for (const char* line : lines) window.StatusLines->Append(line);
  QCOMPARE(list->childCount(), 3);
  for (int row = 0; row < 3; ++row) {
    QAccessibleInterface* item = list->child(row);
    QCOMPARE(item->role(), QAccessible::ListItem);
    QCOMPARE(item->text(QAccessible::Name), QString(lines[row]));
    QCOMPARE(list->indexOfChild(item), row);
    QCOMPARE(item->parent(), list);
    QVERIFY(list->rect().contains(item->rect().center()));
  }
  window.Status->SelectLast();
  QVERIFY(list->child(2)->state().selected);
  QVERIFY(!list->child(0)->state().selected);
  QCOMPARE(list->childAt(list->child(1)->rect().center().x(), list->child(1)->rect().center().y()),
           list->child(1));

  zelkor::test::TempDir dir;
  zelkor::THistoryWindow history(QString::fromStdString(dir / "history.sqlite"));
  history.show();
  QCOMPARE(Of(history.Harvests)->role(), QAccessible::Table);
  QCOMPARE(Of(history.Differences)->role(), QAccessible::Table);
  QCOMPARE(Of(history.ScopeBox)->role(), QAccessible::ComboBox);
  // A list box is named by its current item on this platform: what it is for
  // is in its accessible name, which its drop-down list takes.
  QCOMPARE(history.ScopeBox->accessibleName(), QString("Chart"));
  QCOMPARE(history.ScopeBox->view()->accessibleName(), QString("Chart"));
  QCOMPARE(history.BulletinBox->accessibleName(), QString("Bulletin"));
  QCOMPARE(Of(history.Chart)->text(QAccessible::Name), QString("Chart"));
}

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
