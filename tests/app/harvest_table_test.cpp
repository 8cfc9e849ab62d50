// The History window's table on a history of known figures: how clean each
// harvest was, imported ones marked, the bulletin filter, Compare's four
// columns in view, the name Export proposes, Delete with its confirmation,
// and the keyboard's way through the window.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "app/harvest_table.h"
#include "app/history_window.h"
#include "fresh_settings.h"
#include "history_fixture.h"

using zelkor::THistoryWindow;
using zelkor::history::HistoryStore;
using zelkor::test::KnownHistory;

namespace {

// Answers the next box named Name, from a timer (it runs a loop of its own).
class BoxAnswer {
 public:
  BoxAnswer(const char* Name, std::function<void(QMessageBox*)> Act) : Act_(std::move(Act)), Name_(Name) {
    Timer_.setInterval(10);
    QObject::connect(&Timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box->objectName() != Name_) return;
      Timer_.stop();
      Text = box->text();
      Act_(box);
    });
    Timer_.start();
  }
  QString Text;

 private:
  std::function<void(QMessageBox*)> Act_;
  QString Name_;
  QTimer Timer_;
};

int RowOf(const THistoryWindow& W, int64_t Id) {
  for (int row = 0; row < W.Harvests->rowCount(); ++row)
    if (W.HarvestIdAt(row) == Id) return row;
  return -1;
}

}  // namespace

class HarvestTableTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { zelkor::test::ForgetWindowSettings(); }
  void cleanColumnAndMarks();
  void exportNames();
  void compareColumnsInView();
  void deleteAsksAndRemoves();
  void keyboardReachesEveryAction();
};

void HarvestTableTest::cleanColumnAndMarks() {
  KnownHistory known;
  THistoryWindow window(known.File());
  window.show();
  const int clean = static_cast<int>(zelkor::THarvestColumn::Clean);
  QCOMPARE(window.Harvests->horizontalHeaderItem(clean)->text(), QString("Clean"));
  const struct {
    size_t Harvest;
    const char* Said;
    bool Marked;
  } expected[] = {{0, "imported (not known)", true},
                  {1, "complete", false},
                  {2, "skipped 2, failed 1", true},
                  {5, "complete", false}};
  for (const auto& [harvest, said, marked] : expected) {
    const int row = RowOf(window, known.Ids[harvest]);
    QVERIFY(row >= 0);
    const QTableWidgetItem* item = window.Harvests->item(row, clean);
    QCOMPARE(item->text(), QString(said));
    QCOMPARE(item->font().italic(), marked);
  }
  // Newest first; the bulletin filter names each bulletin with its count.
  QCOMPARE(window.HarvestIdAt(0), known.Ids[5]);
  QCOMPARE(window.BulletinBox->count(), 3);
  QCOMPARE(window.BulletinBox->itemText(1), QString(zelkor::test::kBulletin) + " (5)");
  QCOMPARE(window.BulletinBox->itemText(2), QString(zelkor::test::kOtherBulletin) + " (1)");
}

void HarvestTableTest::exportNames() {
  const struct {
    const char* Path;
    const char* Name;
  } cases[] = {
      {"/home/analyst/registrar.csv", "registrar-2026-09-10.csv"},
      {"/srv/harvests/fall.2026.csv", "fall.2026-2026-09-10.csv"},
      {"registrar", "registrar-2026-09-10.csv"},
      {"", "harvest-2026-09-10.csv"},
  };
  for (const auto& [path, name] : cases) {
    zelkor::history::HarvestInfo info;
    info.Id = 3;
    info.CsvPath = path;
    info.FinishedAt = zelkor::test::kFirstHarvest;
    QCOMPARE(zelkor::ExportName(info), QString(name));
  }
}

// Two bulletins' harvests compared: every row an addition or a removal whose
// value is a whole row, far wider than the view. All four columns stay in
// view; a long value is cut, and its tool tip holds it whole.
void HarvestTableTest::compareColumnsInView() {
  KnownHistory known;
  THistoryWindow window(known.File());
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.Compare(known.Ids[4], known.Ids[5]);
  QTableWidget* d = window.Differences;
  QVERIFY(d->rowCount() >= 4);
  int total = 0;
  for (int column = 0; column < 4; ++column) {
    QVERIFY2(d->columnWidth(column) >= 40, qPrintable(QString::number(column)));
    total += d->columnWidth(column);
  }
  QVERIFY2(total <= d->viewport()->width(),
           qPrintable(QString("%1 in %2").arg(total).arg(d->viewport()->width())));
  QCOMPARE(d->horizontalScrollBar()->maximum(), 0);
  bool cut = false;
  for (int row = 0; row < d->rowCount(); ++row) {
    for (int column = 0; column < 4; ++column) {
      const QTableWidgetItem* item = d->item(row, column);
      QCOMPARE(item->toolTip(), item->text());
      cut |= d->fontMetrics().horizontalAdvance(item->text()) > d->columnWidth(column);
    }
  }
  QVERIFY(cut);
  QCOMPARE(d->textElideMode(), Qt::ElideRight);
}

// Delete: a box names the harvest, Return keeps it, Delete removes it through
// the store's delete (the companion's history delete), and the others stay whole.
void HarvestTableTest::deleteAsksAndRemoves() {
  KnownHistory known;
  THistoryWindow window(known.File());
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  const int64_t doomed = known.Ids[2];
  window.Harvests->selectRow(RowOf(window, doomed));
  window.Harvests->setFocus();
  QVERIFY(window.DeleteButton->isEnabled());
  {
    BoxAnswer keep("ConfirmDelete", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    QTest::keyClick(window.Harvests, Qt::Key_Delete);
    QVERIFY2(keep.Text.startsWith("Delete harvest " + QString::number(doomed) +
                                  " of 2026-09-12 20:00 (3 rows, " + zelkor::test::kBulletin + ")"),
             qPrintable(keep.Text));
  }
  QCOMPARE(HistoryStore(known.Path, HistoryStore::OpenMode::ReadOnly).ListHarvests().size(), size_t{6});
  const std::string kept = HistoryStore(known.Path, HistoryStore::OpenMode::ReadOnly).ExportCsv(known.Ids[3]);
  {
    BoxAnswer remove("ConfirmDelete",
                     [](QMessageBox* box) { box->findChild<QPushButton*>("DeleteConfirmed")->click(); });
    window.DeleteButton->click();
    QVERIFY(!remove.Text.isEmpty());
  }
  const HistoryStore after(known.Path, HistoryStore::OpenMode::ReadOnly);
  QCOMPARE(after.ListHarvests().size(), size_t{5});
  for (const auto& h : after.ListHarvests()) QVERIFY(h.Id != doomed);
  QCOMPARE(after.ExportCsv(known.Ids[3]), kept);
  QCOMPARE(window.Harvests->rowCount(), 5);
  QCOMPARE(RowOf(window, doomed), -1);

  // While another connection writes, the window waits a moment, then says
  // so, and nothing is deleted; once it is done, the delete goes through.
  sqlite3* writer = nullptr;
  QCOMPARE(sqlite3_open(known.Path.c_str(), &writer), SQLITE_OK);
  QCOMPARE(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    QString why;
    BoxAnswer busy("DeleteFailed", [&why](QMessageBox* box) {
      why = box->informativeText();
      box->accept();
    });
    QVERIFY(!window.DeleteHarvests({known.Ids[3]}));
    QCOMPARE(busy.Text, QString("Nothing was deleted."));
    QVERIFY2(why.contains("locked") && why.contains("try again"), qPrintable(why));
  }
  QCOMPARE(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
  QCOMPARE(HistoryStore(known.Path, HistoryStore::OpenMode::ReadOnly).ListHarvests().size(), size_t{5});
  QVERIFY(window.DeleteHarvests({known.Ids[3]}));
  QCOMPARE(window.Harvests->rowCount(), 4);
}

// Tab goes through the window as it reads, every action on the way.
void HarvestTableTest::keyboardReachesEveryAction() {
  KnownHistory known;
  THistoryWindow window(known.File());
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  window.Harvests->selectRow(0);
  window.BulletinBox->setFocus();
  QStringList order{QApplication::focusWidget()->objectName()};
  for (int i = 0; i < 8; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order << QApplication::focusWidget()->objectName();
  }
  // One harvest selected: Compare needs two and is passed over.
  QCOMPARE(order.mid(0, 8), QStringList({"Bulletin", "Harvests", "Export", "Delete", "Reload", "Differences",
                                         "Scope", "Sections"}));
}

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  tzset();
  QApplication app(argc, argv);
  HarvestTableTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "harvest_table_test.moc"
