// The history of harvests in the window: two crawls of a real served bulletin
// recorded in a real SQLite file, then the History window's table, Compare,
// Export and chart held against the store the companion reads.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/history_window.h"
#include "app/settings.h"
#include "app/trend_chart.h"
#include "app/zelkor_window.h"
#include "diff/diff_report.h"
#include "fresh_settings.h"
#include "harvest/csv_row.h"
#include "harvest/harvest_reader.h"
#include "history/history.h"
#include "support/bulletin.h"
#include "support/history_lock.h"
#include "support/temp_dir.h"

using zelkor::TZelkor;
using zelkor::history::HistoryStore;
using zelkor::test::ReadFile;
using zelkor::test::TempDir;
using zelkor::test::TestBulletin;

namespace {

constexpr int kCrawlTimeoutMs = 30'000;

// Class I of the first day; the next day changes class 2's enrollment and
// instructor, drops class 3 and adds class 4.
zelkor::test::ClassPageFields NextDay(zelkor::test::ClassPageFields Fields) {
  for (auto& [caption, value] : Fields.Rows) {
    if (caption == "Enrollment") value = "50 students (60 max)";
    if (caption == "Instructor") value = "Smith";
  }
  return Fields;
}

void FirstDay(TestBulletin& B) {
  B.AddSubject("ABCD");
  B.AddNumberedClasses(3);
  B.Start();
}

void SecondDay(TestBulletin& B) {
  B.AddSubject("ABCD");
  B.AddClass(TestBulletin::ClassFolder(1), TestBulletin::NumberedClass(1));
  B.AddClass(TestBulletin::ClassFolder(2), NextDay(TestBulletin::NumberedClass(2)));
  B.AddClass(TestBulletin::ClassFolder(4), TestBulletin::NumberedClass(4));
  B.Start();
}

// Crawls B into Output and waits until the outcome, and any recording, is shown.
void Crawl(TZelkor& W, const TestBulletin& B, const std::string& Output) {
  W.DeptURL->setText(QString::fromStdString(B.DeptURL()));
  W.SubjURL->setText(QString::fromStdString(B.SubjURL()));
  W.filename->setText(QString::fromStdString(Output));
  W.Go->click();
  // The outcome is shown from the event loop once the crawl is over; the
  // recording's result after it.
  QTRY_VERIFY_WITH_TIMEOUT(W.Go->text() == "Go!" && W.StatusBarText().contains(" written to ") &&
                               !W.StatusBarText().contains("recording it in the history") && !W.Recording(),
                           kCrawlTimeoutMs);
}

// The differences table as the companion's CSV report writes it.
std::string TableAsCsv(const QTableWidget& T) {
  std::string csv = "key,field,old,new\r\n";
  for (int row = 0; row < T.rowCount(); ++row) {
    std::vector<std::string> cells;
    for (int column = 0; column < 4; ++column) cells.push_back(T.item(row, column)->text().toStdString());
    zelkor::harvest::AppendCsvRow(csv, cells);
  }
  return csv;
}

}  // namespace

class HistoryWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { zelkor::test::ForgetWindowSettings(); }
  void twoHarvestsInTheHistoryWindow();
  void recordsOnlyWhenAskedAndSaysWhyNot_data();
  void recordsOnlyWhenAskedAndSaysWhyNot();
  void preferencesRememberTheHistory();
  void aRecordingThatWaitsNeverHoldsTheWindow_data();
  void aRecordingThatWaitsNeverHoldsTheWindow();
  void readsAHistoryWithoutChangingIt();
};

void HistoryWindowTest::twoHarvestsInTheHistoryWindow() {
  TempDir dir;
  const std::string database = dir / "history.sqlite";
  const std::string output = dir / "out.csv";
  TZelkor window;
  window.CrawlSettings.History = true;
  window.CrawlSettings.HistoryFile = QString::fromStdString(database);
  window.show();

  TestBulletin day1, day2;
  FirstDay(day1);
  SecondDay(day2);
  Crawl(window, day1, output);
  QVERIFY2(window.StatusBarText().endsWith("; recorded as harvest 1"), qPrintable(window.StatusBarText()));
  QVERIFY(window.OpenHistory->isVisible());
  const std::string firstCsv = ReadFile(output);
  Crawl(window, day2, output);
  QVERIFY2(window.StatusBarText().endsWith("; recorded as harvest 2"), qPrintable(window.StatusBarText()));

  // The status bar's button opens the History window.
  window.OpenHistory->click();
  zelkor::THistoryWindow* history = window.HistoryWindow;
  QVERIFY(history && history->isVisible());
  QVERIFY(history->Message->isHidden());

  // The table: newest first, with rows, skipped and the subjects URL.
  const HistoryStore store(database, HistoryStore::OpenMode::MustExist);
  const auto harvests = store.ListHarvests();
  QCOMPARE(harvests.size(), size_t{2});
  QCOMPARE(history->Harvests->rowCount(), 2);
  for (int row = 0; row < 2; ++row) {
    const auto& h = harvests[static_cast<size_t>(1 - row)];
    QCOMPARE(history->HarvestIdAt(row), h.Id);
    QCOMPARE(history->Harvests->item(row, 1)->text(), QString::number(h.Rows));
    QCOMPARE(history->Harvests->item(row, 2)->text(), QString("complete"));
    QCOMPARE(history->Harvests->item(row, 3)->text().toStdString(), (row == 0 ? day2 : day1).SubjURL());
  }
  QCOMPARE(harvests[0].Rows, int64_t{3});
  QCOMPARE(harvests[1].Rows, int64_t{3});

  // Compare the two, selected as a user selects them: the same as history diff.
  history->Harvests->selectRow(0);
  history->Harvests->selectionModel()->select(history->Harvests->model()->index(1, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QVERIFY(history->CompareButton->isEnabled());
  QVERIFY(!history->ExportButton->isEnabled());
  history->CompareButton->click();
  const auto stored = store.Compare(1, 2);
  QCOMPARE(TableAsCsv(*history->Differences), zelkor::diff::CsvReport(stored.Diff));
  // Class 2's students and instructor, class 4 added, class 3 removed.
  QCOMPARE(history->Differences->rowCount(), 4);
  QVERIFY2(history->CompareSummary->text().contains("1 changed, 1 added, 1 removed, 1 unchanged"),
           qPrintable(history->CompareSummary->text()));

  // Export gives the first day's file back, byte for byte.
  QVERIFY(history->ExportHarvest(1, QString::fromStdString(dir / "day1.csv")));
  QCOMPARE(ReadFile(dir / "day1.csv"), firstCsv);
  // Never over the history itself, by whatever name: a box says why, the database stays.
  std::filesystem::create_symlink(database, dir / "link.sqlite");
  const std::string databaseBytes = ReadFile(database);
  QString refusal;
  QTimer answer;  // the box runs an event loop of its own: answered from a timer once it shows
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->objectName() != "ExportFailed") return;
    refusal = box->informativeText();
    answer.stop();
    box->accept();
  });
  answer.start();
  QVERIFY(!history->ExportHarvest(1, QString::fromStdString(dir / "link.sqlite")));
  QVERIFY2(refusal.endsWith("it is the history file itself"), qPrintable(refusal));
  QCOMPARE(ReadFile(database), databaseBytes);
  // Nor over its side files (the test's own store keeps its log open).
  answer.start();
  QVERIFY(!history->ExportHarvest(1, QString::fromStdString(database + "-wal")));
  QVERIFY2(refusal.endsWith("it is the history's side file " + QString::fromStdString(database + "-wal")),
           qPrintable(refusal));

  // The chart: nothing until something is chosen, then one point per
  // harvest, as history trend gives them.
  QVERIFY(!history->Chart->Charted());
  QVERIFY(history->Chart->Prompt->text().startsWith("Choose what to chart"));
  history->ShowSubject("ABCD");
  QCOMPARE(history->ChartedSubject(), QString("ABCD"));
  QVERIFY(history->Chart->Charted());
  const auto trend = store.SubjectTrend("ABCD");
  QCOMPARE(trend.size(), size_t{2});
  const QList<QPointF> students = history->Chart->Enrollment->points();
  const QList<QPointF> sections = history->Chart->SectionCount->points();
  QCOMPARE(students.size(), qsizetype{2});
  QCOMPARE(sections.size(), qsizetype{2});
  for (size_t i = 0; i < trend.size(); ++i) {
    const qsizetype at = static_cast<qsizetype>(i);
    QCOMPARE(students[at].x(), static_cast<qreal>(trend[i].FinishedAt) * 1000.0);
    QCOMPARE(students[at].y(), static_cast<qreal>(trend[i].Students));
    QCOMPARE(sections[at].y(), static_cast<qreal>(trend[i].Sections));
  }
  QCOMPARE(trend[0].Students, int64_t{3 * 42});
  QCOMPARE(trend[1].Students, int64_t{42 + 50 + 42});

  // Clicking the first day's point lists its sections with their enrollment
  // (the click as the series reports it: where a point lies on the screen
  // is Qt Charts' own affair, and settles late on a busy machine).
  QCOMPARE(history->SectionsLabel->property("harvest").toLongLong(), qlonglong{2});
  emit history->Chart->Enrollment->clicked(students[0]);
  QTRY_COMPARE(history->SectionsLabel->property("harvest").toLongLong(), qlonglong{1});
  const auto rows = store.SubjectSections(1, "ABCD");
  QCOMPARE(history->Sections->rowCount(), static_cast<int>(rows.size()));
  const size_t studentsField = *zelkor::diff::FieldIndex("students");
  const size_t courseField = *zelkor::diff::FieldIndex("course");
  for (int row = 0; row < history->Sections->rowCount(); ++row) {
    QCOMPARE(history->Sections->item(row, 0)->text().toStdString(),
             rows[static_cast<size_t>(row)][courseField]);
    QCOMPARE(history->Sections->item(row, 2)->text().toStdString(),
             rows[static_cast<size_t>(row)][studentsField]);
  }
}

void HistoryWindowTest::recordsOnlyWhenAskedAndSaysWhyNot_data() {
  QTest::addColumn<bool>("enabled");
  // What the history file comes to hold while the crawl runs (the check
  // before it found none), if anything.
  QTest::addColumn<QByteArray>("existing");
  QTest::addColumn<QString>("said");  // what the status bar ends with
  QTest::newRow("off by default") << false << QByteArray() << "";
  QTest::newRow("not a database") << true << QByteArray("name,rows\r\nthis is no database\r\n")
                                  << "; not recorded in the history: ";
}

void HistoryWindowTest::recordsOnlyWhenAskedAndSaysWhyNot() {
  QFETCH(bool, enabled);
  QFETCH(QByteArray, existing);
  QFETCH(QString, said);
  TempDir dir;
  const std::string database = dir / "history.sqlite";
  TZelkor window;
  // The defaults, with only the file moved into the test's folder.
  QCOMPARE(window.CrawlSettings.History, false);
  window.CrawlSettings.History = enabled;
  window.CrawlSettings.HistoryFile = QString::fromStdString(database);
  window.show();
  TestBulletin day1;
  const std::string held = day1.ClassPath("ABCD", TestBulletin::ClassFolder(3));
  day1.Misbehave(held, zelkor::test::Misbehaviour::Hold);
  FirstDay(day1);
  window.DeptURL->setText(QString::fromStdString(day1.DeptURL()));
  window.SubjURL->setText(QString::fromStdString(day1.SubjURL()));
  window.filename->setText(QString::fromStdString(dir / "out.csv"));
  window.Go->click();
  QTRY_VERIFY_WITH_TIMEOUT(day1.Requested(held), kCrawlTimeoutMs);
  if (!existing.isEmpty()) zelkor::test::WriteFile(database, existing.toStdString());
  day1.Release();
  QTRY_VERIFY_WITH_TIMEOUT(window.Go->text() == "Go!" && window.StatusBarText().contains(" written to ") &&
                               !window.StatusBarText().contains("recording it in the history") &&
                               !window.Recording(),
                           kCrawlTimeoutMs);

  const QString text = window.StatusBarText();
  QVERIFY2(text.startsWith("3 rows written to "), qPrintable(text));
  QVERIFY2(!text.contains("recorded as harvest"), qPrintable(text));
  QVERIFY(window.OpenHistory->isHidden());
  if (said.isEmpty()) {
    QVERIFY(!std::filesystem::exists(database));
  } else {
    // Says what happened and names the file; the file and the harvest are untouched.
    QVERIFY2(text.contains(said) && text.contains(QString::fromStdString(database)), qPrintable(text));
    QCOMPARE(ReadFile(database), existing.toStdString());
  }
  QCOMPARE(zelkor::harvest::ParseHarvest(ReadFile(dir / "out.csv")).size(), size_t{3});
}

void HistoryWindowTest::aRecordingThatWaitsNeverHoldsTheWindow_data() {
  QTest::addColumn<bool>("stop");  // the user stops the recording rather than waiting for it
  QTest::newRow("the close waits for the recording") << false;
  QTest::newRow("the close stops the recording") << true;
}

// Another program holds the history's write lock: the recording waits and
// says so, Go starts the next crawl meanwhile, and the close says that it is
// finishing the recording and offers to stop it. A stopped recording records
// nothing, keeps the file and is told at the next start.
void HistoryWindowTest::aRecordingThatWaitsNeverHoldsTheWindow() {
  QFETCH(bool, stop);
  TempDir dir;
  const std::string database = dir / "history.sqlite";
  zelkor::test::HistoryWriteLock lock(database);
  QVERIFY(lock.Held());
  TestBulletin day1, day2;
  FirstDay(day1);
  SecondDay(day2);
  std::string first;
  {
    TZelkor window;
    window.CrawlSettings.History = true;
    window.CrawlSettings.HistoryFile = QString::fromStdString(database);
    window.show();
    window.DeptURL->setText(QString::fromStdString(day1.DeptURL()));
    window.SubjURL->setText(QString::fromStdString(day1.SubjURL()));
    window.filename->setText(QString::fromStdString(dir / "out.csv"));
    window.Go->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        window.StatusBarText().contains("waiting for another program that is writing to it"),
        kCrawlTimeoutMs);
    first = ReadFile(dir / "out.csv");

    // Go while the recording waits: the next crawl runs to its end beside it.
    window.DeptURL->setText(QString::fromStdString(day2.DeptURL()));
    window.SubjURL->setText(QString::fromStdString(day2.SubjURL()));
    window.Go->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        window.Go->text() == "Go!" && window.StatusBarText().contains(" written to ") && window.Recording(),
        kCrawlTimeoutMs);
    QVERIFY(ReadFile(dir / "out.csv") != first);

    // The close asks; the window stays, and keeps answering, until the recordings end.
    window.close();
    QMessageBox* finishing = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (finishing = window.findChild<QMessageBox*>("FinishingRecording")) && finishing->isVisible(),
        kCrawlTimeoutMs);
    QVERIFY(window.isVisible());
    QVERIFY(window.Recording());
    if (stop) {
      qobject_cast<QPushButton*>(finishing->findChild<QPushButton*>("StopRecording"))->click();
    } else {
      lock.Release();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible() && !window.Recording(), kCrawlTimeoutMs);
  }
  lock.Release();
  const HistoryStore store(database, HistoryStore::OpenMode::MustExist);
  const auto harvests = store.ListHarvests();
  if (stop) {
    QCOMPARE(harvests.size(), size_t{0});
    // The harvest's file is as the last crawl wrote it, and the next start says why it is not in the history.
    QCOMPARE(zelkor::harvest::ParseHarvest(ReadFile(dir / "out.csv")).size(), size_t{3});
    const auto last = zelkor::TakeLastOutcome();
    QVERIFY(last.has_value());
    QVERIFY2(last->Text.endsWith("; not recorded in the history: stopped; the crawl before it: not recorded "
                                 "in the history: stopped"),
             qPrintable(last->Text));
  } else {
    // Each crawl's own rows, whichever took the lock first.
    QCOMPARE(harvests.size(), size_t{2});
    std::vector<std::string> recorded = {store.ExportCsv(harvests[0].Id), store.ExportCsv(harvests[1].Id)};
    std::sort(recorded.begin(), recorded.end());
    std::vector<std::string> crawled = {first, ReadFile(dir / "out.csv")};
    std::sort(crawled.begin(), crawled.end());
    QVERIFY(recorded == crawled);
  }
}

void HistoryWindowTest::preferencesRememberTheHistory() {
  zelkor::TCrawlSettings settings;
  QCOMPARE(zelkor::LoadCrawlSettings().History, false);
  settings.History = true;
  settings.HistoryFile = "/somewhere/else/history.sqlite";
  zelkor::SaveCrawlSettings(settings);
  QCOMPARE(zelkor::LoadCrawlSettings(), settings);
  QSettings file(zelkor::SettingsFile(), QSettings::NativeFormat);
  QCOMPARE(file.value("history/enabled").toString(), QString("true"));
  QCOMPARE(file.value("history/file").toString(), settings.HistoryFile);
}

void HistoryWindowTest::readsAHistoryWithoutChangingIt() {
  // A history whose owner switched it back to a rollback journal: the window reads it as it is.
  TempDir dir;
  const std::string database = dir / "history.sqlite";
  zelkor::test::WriteFile(dir / "day.csv",
                          "ABCD 1,1,D,DEPT,Things,ABCD,L,A1,A,I,001,2004,fall,J,12,K,L,M,1\r\n");
  {
    HistoryStore store(database);
    store.ImportCsv(dir / "day.csv", 1700000000);
  }
  QCOMPARE(std::system(("sqlite3 '" + database + "' 'PRAGMA journal_mode=DELETE' >/dev/null").c_str()), 0);
  const std::string before = ReadFile(database);
  QCOMPARE(before.substr(18, 2), std::string("\x01\x01"));

  zelkor::THistoryWindow history(QString::fromStdString(database));
  history.show();
  QVERIFY(history.Message->isHidden());
  QCOMPARE(history.Harvests->rowCount(), 1);
  // Not a byte of it changed: still a rollback journal, no log made beside it.
  QVERIFY(ReadFile(database) == before);
  QVERIFY(!std::filesystem::exists(database + "-wal"));
}

QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
