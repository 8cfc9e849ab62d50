// File > Export for spreadsheet in the real window: a crawl of a served
// bulletin, then Ctrl+E, its save dialog of three formats and the status bar;
// the History window's Export of the same three.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <nlohmann/json.hpp>
#include <string>

#include "app/export_action.h"
#include "app/history_window.h"
#include "app/zelkor_window.h"
#include "fresh_settings.h"
#include "history/history.h"
#include "support/bulletin.h"
#include "support/temp_dir.h"

using zelkor::TExportAction;
using zelkor::TZelkor;
using zelkor::test::ReadFile;
using zelkor::test::TempDir;
using zelkor::test::TestBulletin;
namespace exporting = zelkor::exporting;

namespace {

constexpr int kTimeoutMs = 30'000;

void Crawl(TZelkor& W, const TestBulletin& B, const std::string& Output) {
  W.DeptURL->setText(QString::fromStdString(B.DeptURL()));
  W.SubjURL->setText(QString::fromStdString(B.SubjURL()));
  W.filename->setText(QString::fromStdString(Output));
  W.Go->click();
  QTRY_VERIFY_WITH_TIMEOUT(W.Go->text() == "Go!" && W.StatusBarText().contains(" written to "), kTimeoutMs);
}

// Chooses Filter, then the file Name (unless empty), and accepts the export dialog.
void AcceptAs(QFileDialog& Dialog, const QString& Filter, const QString& Name = {}) {
  QTRY_VERIFY(Dialog.isVisible());
  // Picked in the type box, as a user does: Qt renames the file, then says which.
  auto* types = Dialog.findChild<QComboBox*>("fileTypeCombo");
  QVERIFY(types);
  types->setCurrentIndex(types->findText(Filter));
  emit types->activated(types->currentIndex());
  emit types->textActivated(Filter);
  QCOMPARE(Dialog.selectedNameFilter(), Filter);
  // Typed into the name box, as a user does.
  if (!Name.isEmpty()) Dialog.findChild<QLineEdit*>("fileNameEdit")->setText(Name);
  QMetaObject::invokeMethod(&Dialog, "accept");
}

}  // namespace

class ExportActionTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { zelkor::test::ForgetWindowSettings(); }
  void exportsTheHarvestTheWindowWrote();
  void asksForTheHarvestWhenTheWindowWroteNone();
  void refusesToReplaceTheHarvest();
  void refusesToWriteOverTheHistory();
  void historyWindowExportsTheThreeForms();
};

void ExportActionTest::exportsTheHarvestTheWindowWrote() {
  TempDir dir;
  TestBulletin bulletin;
  bulletin.AddSubject("ABCD");
  bulletin.AddNumberedClasses(3);
  bulletin.Start();
  TZelkor window;
  window.show();
  const std::string harvest = dir / "fall.csv";
  Crawl(window, bulletin, harvest);
  const std::string harvestBytes = ReadFile(harvest);

  // File > Export for spreadsheet..., Ctrl+E.
  QAction* action = window.Exporter->Action;
  QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
  QVERIFY(window.MenuBar->actions().first()->menu()->actions().contains(action));
  QSignalSpy finished(window.Exporter, &TExportAction::Finished);
  action->trigger();
  QFileDialog* dialog = window.Exporter->SaveDialog;
  QVERIFY(dialog);
  QCOMPARE(dialog->nameFilters(), zelkor::ExportFilters());
  QCOMPARE(dialog->selectedFiles().value(0), QString::fromStdString(dir / "fall.xlsx"));
  // Choosing the CSV type renames the file to match, never to the harvest's own name.
  AcceptAs(*dialog, zelkor::ExportFilter(exporting::Format::Csv));
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeoutMs);
  QCOMPARE(finished[0][1].toBool(), true);
  QCOMPARE(ReadFile(harvest), harvestBytes);
  const std::string sheet = ReadFile(dir / "fall-utf8.csv");
  QVERIFY(
      sheet.starts_with("\xef\xbb\xbf"
                        "course,coursecode,"));

  // The status bar says where it went, with Open.
  QCOMPARE(window.StatusBarText(), QString::fromStdString("Exported 3 rows to " + dir / "fall-utf8.csv"));
  QVERIFY(window.OpenOutput->isVisible());

  // The next export is of the harvest again, not of the export the status bar shows.
  action->trigger();
  QCOMPARE(dialog->windowTitle(), QString("Export fall.csv for spreadsheet"));
  AcceptAs(*dialog, zelkor::ExportFilter(exporting::Format::JsonLines), "fall-rows.jsonl");
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kTimeoutMs);
  QCOMPARE(window.StatusBarText(), QString::fromStdString("Exported 3 rows to " + dir / "fall-rows.jsonl"));
  const std::string lines = ReadFile(dir / "fall-rows.jsonl");
  QCOMPARE(std::count(lines.begin(), lines.end(), '\n'), 3);
  QCOMPARE(nlohmann::json::parse(lines.substr(0, lines.find('\n'))).size(), size_t{19});
}

void ExportActionTest::asksForTheHarvestWhenTheWindowWroteNone() {
  TempDir dir;
  const std::string harvest = dir / "spring.csv";
  zelkor::test::WriteFile(harvest, zelkor::test::kClassRow);
  QWidget window;
  window.show();
  TExportAction exporter(
      &window, [] { return QString(); }, [](const QString&, const QString&) {});
  QSignalSpy finished(&exporter, &TExportAction::Finished);
  exporter.Action->trigger();
  QFileDialog* chooser = exporter.HarvestDialog;
  QVERIFY(chooser);
  QTRY_VERIFY(chooser->isVisible());
  QVERIFY(!exporter.SaveDialog);
  chooser->selectFile(QString::fromStdString(harvest));
  QMetaObject::invokeMethod(chooser, "accept");
  // Then where its export goes, beside it.
  QVERIFY(exporter.SaveDialog);
  QCOMPARE(exporter.SaveDialog->windowTitle(), QString("Export spring.csv for spreadsheet"));
  QCOMPARE(exporter.SaveDialog->selectedFiles().value(0), QString::fromStdString(dir / "spring.xlsx"));
  QMetaObject::invokeMethod(exporter.SaveDialog, "accept");
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeoutMs);
  QVERIFY(ReadFile(dir / "spring.xlsx").starts_with("PK"));
}

void ExportActionTest::refusesToReplaceTheHarvest() {
  TempDir dir;
  const std::string harvest = dir / "fall.csv";
  zelkor::test::WriteFile(harvest, zelkor::test::kClassRow);
  QWidget window;
  QString shown;
  TExportAction exporter(
      &window, [&] { return QString::fromStdString(harvest); },
      [&](const QString& Text, const QString&) { shown = Text; });
  QVERIFY(!exporter.Start(QString::fromStdString(harvest), QString::fromStdString(harvest),
                          exporting::Format::Csv));
  QMessageBox* box = nullptr;
  QTRY_VERIFY((box = window.findChild<QMessageBox*>("ExportFailed")) != nullptr);
  QVERIFY2(box->informativeText().contains("is the harvest itself"), qPrintable(box->informativeText()));
  box->close();
  QCOMPARE(ReadFile(harvest), zelkor::test::kClassRow);

  // A harvest that is not one: the box names the row, and nothing is written.
  zelkor::test::WriteFile(dir / "torn.csv", "a,b\r\n");
  QSignalSpy finished(&exporter, &TExportAction::Finished);
  QVERIFY(exporter.Start(QString::fromStdString(dir / "torn.csv"), QString::fromStdString(dir / "out.xlsx"),
                         exporting::Format::Xlsx));
  QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeoutMs);
  QCOMPARE(finished[0][1].toBool(), false);
  QVERIFY2(shown.startsWith("Export failed: ") && shown.contains("2 fields instead of 19"),
           qPrintable(shown));
  QVERIFY(!std::filesystem::exists(dir / "out.xlsx"));
}

void ExportActionTest::refusesToWriteOverTheHistory() {
  TempDir dir;
  const std::string harvest = dir / "fall.csv";
  zelkor::test::WriteFile(harvest, zelkor::test::kClassRow);
  const std::string history = dir / "history.sqlite";
  zelkor::test::WriteFile(history, "not a harvest");
  std::filesystem::create_symlink(history, dir / "link.sqlite");
  QWidget window;
  TExportAction exporter(
      &window, [&] { return QString::fromStdString(harvest); }, [](const QString&, const QString&) {},
      [&] { return QString::fromStdString(history); });
  // The history by either name, and a side file SQLite would take as its log.
  for (const auto& [target, refusal] : {std::pair{history, "the history file itself"},
                                        std::pair{dir / "link.sqlite", "the history file itself"},
                                        std::pair{history + "-journal", "the history's side file"}}) {
    QVERIFY(!exporter.Start(QString::fromStdString(harvest), QString::fromStdString(target),
                            exporting::Format::Csv));
    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = window.findChild<QMessageBox*>("ExportFailed")) != nullptr);
    QVERIFY2(box->informativeText().contains(refusal), qPrintable(box->informativeText()));
    delete box;
  }
  QCOMPARE(ReadFile(history), std::string("not a harvest"));
  QVERIFY(!std::filesystem::exists(history + "-journal"));
}

void ExportActionTest::historyWindowExportsTheThreeForms() {
  TempDir dir;
  const std::string database = dir / "history.sqlite";
  zelkor::test::WriteFile(dir / "fall.csv", zelkor::test::kClassRow);
  {
    zelkor::history::HistoryStore store(database, zelkor::history::HistoryStore::OpenMode::Create);
    store.ImportCsv(dir / "fall.csv", *zelkor::history::ParseUtc("2026-09-14"), "", "");
  }
  zelkor::THistoryWindow history(QString::fromStdString(database));
  QVERIFY(history.ExportHarvest(1, QString::fromStdString(dir / "h.xlsx"), exporting::Format::Xlsx));
  QVERIFY(ReadFile(dir / "h.xlsx").starts_with("PK"));
  QVERIFY(history.ExportHarvest(1, QString::fromStdString(dir / "h.jsonl"), exporting::Format::JsonLines));
  QCOMPARE(nlohmann::json::parse(ReadFile(dir / "h.jsonl"))["students"], 42);
  QVERIFY(history.ExportHarvest(1, QString::fromStdString(dir / "h.csv"), exporting::Format::Csv));
  QVERIFY(ReadFile(dir / "h.csv").ends_with(",Staff,42,,MW 9:00-10:15,Room 101,12345\r\n"));
  // Never into the history's side files, there or not: a reader leaves at most an empty log.
  QStringList refusals;
  QTimer answer;  // the box runs an event loop of its own: answered from a timer once it shows
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->objectName() != "ExportFailed") return;
    refusals << box->informativeText();
    box->accept();
  });
  answer.start();
  for (const char* side : {"-wal", "-journal"})
    QVERIFY(!history.ExportHarvest(1, QString::fromStdString(database + side), exporting::Format::Csv));
  answer.stop();
  QCOMPARE(refusals.size(), 2);
  QVERIFY2(refusals[0].endsWith("it is the history's side file " + QString::fromStdString(database + "-wal")),
           qPrintable(refusals[0]));
  QVERIFY(ReadFile(database + "-wal").empty());
  QVERIFY(!std::filesystem::exists(database + "-journal"));
}

QTEST_MAIN(ExportActionTest)
#include "export_action_test.moc"
