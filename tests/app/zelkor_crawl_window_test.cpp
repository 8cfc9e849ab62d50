// The window driving real crawls of a local bulletin: Go, Pause, Continue, the
// end of a crawl, closing while paused or idle, the warning box of a failed
// download, and a crawl that an error ends.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/outcome_label.h"
#include "app/settings.h"
#include "app/status_model.h"
#include "app/status_view.h"
#include "app/zelkor_window.h"
#include "crawl/worker_thread.h"
#include "fresh_settings.h"
#include "history/history.h"
#include "support/bulletin.h"
#include "support/temp_dir.h"
#include "support/unwritable_histories.h"
#include "zelkor_version.h"

using zelkor::TZelkor;
using zelkor::test::Misbehaviour;
using zelkor::test::TempDir;
using zelkor::test::TestBulletin;

namespace {

constexpr int kCrawlTimeoutMs = 30'000;

std::vector<std::string> Lines(TZelkor& W) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < W.StatusLines->Count(); ++i) lines.emplace_back(W.StatusLines->Line(i));
  return lines;
}

std::string LastLine(TZelkor& W) {
  const int32_t n = W.StatusLines->Count();
  return n ? std::string(W.StatusLines->Line(n - 1)) : std::string();
}

int CountOf(const std::vector<std::string>& Lines, const std::string& Line) {
  return static_cast<int>(std::count(Lines.begin(), Lines.end(), Line));
}

// The bulletin's folders on the real server, so the window's lines have their
// real widths, and the department pages once more under a much longer folder.
constexpr const char* kRoot = "/cu/bulletin/uwb";
constexpr const char* kDeptPath = "/cu/bulletin/uwb/sel/";
constexpr const char* kSubjPath = "/cu/bulletin/uwb/subj/";
constexpr const char* kLongDeptPath =
    "/cu/bulletin/uwb/a-much-longer-folder-name-for-the-department-pages-of-this-bulletin/sel/";

// The bulletin the window crawls: one subject of Classes numbered classes.
void Shape(TestBulletin& B, int Classes = 3) {
  B.AlsoServeDepartmentsAt(kLongDeptPath);
  B.AddSubject("ABCD");
  B.AddNumberedClasses(Classes);
}

void PointAt(TZelkor& W, const TestBulletin& B, const std::string& Output) {
  W.DeptURL->setText(QString::fromStdString(B.DeptURL()));
  W.SubjURL->setText(QString::fromStdString(B.SubjURL()));
  W.filename->setText(QString::fromStdString(Output));
}

std::string Path(const char* Base, const std::string& Rest) {
  return std::string(Base) + Rest;
}

// What a crawl test sets up beyond a plain bulletin and "out.csv".
struct CrawlSetup {
  std::string HoldAt{};            // a page whose request waits for Release
  std::string FailAt{};            // a page that breaks off mid-body
  std::string Output = "out.csv";  // in the temp folder
};

// A started bulletin and a shown window pointed at it, writing into a temp
// folder. Tests take it apart: auto& [bulletin, dir, window] = crawl;
struct WindowCrawl {
  explicit WindowCrawl(const CrawlSetup& Setup = {}) {
    Shape(Bulletin);
    if (!Setup.HoldAt.empty()) Bulletin.Misbehave(Setup.HoldAt, Misbehaviour::Hold);
    if (!Setup.FailAt.empty()) Bulletin.Misbehave(Setup.FailAt, Misbehaviour::BreakOff);
    Bulletin.Start();
    PointAt(Window, Bulletin, Dir / Setup.Output);
    Window.show();
  }

  // Destroyed in reverse order: the window, and with it the crawl, goes first.
  TestBulletin Bulletin{kRoot};
  TempDir Dir;
  TZelkor Window;
};

// Watches for the message boxes named Name (by default the warning boxes of
// failed downloads) and hands each new one to Act, from a timer, since a box
// runs an event loop of its own.
class WarningWatch {
 public:
  explicit WarningWatch(std::function<void(QMessageBox*)> Act, QString Name = "DownloadWarning")
      : Act_(std::move(Act)), Name_(std::move(Name)) {
    Timer_.setInterval(10);
    QObject::connect(&Timer_, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // Marked rather than remembered by address: the next box may be made
        // where the last one was.
        if (!box || !box->isVisible() || box->objectName() != Name_ || box->property("seen").toBool())
          continue;
        box->setProperty("seen", true);
        ++Count;
        Act_(box);
      }
    });
    Timer_.start();
  }
  int Count = 0;

 private:
  std::function<void(QMessageBox*)> Act_;
  QString Name_;
  QTimer Timer_;
};

// A paused crawl: Go reads "Continue", the status bar says so, and its clock stands still.
void CheckPaused(TZelkor& Window) {
  QCOMPARE(Window.Go->text(), QString("Continue"));
  QVERIFY2(Window.StatusBarText().startsWith("Paused: subjects") ||
               Window.StatusBarText().startsWith("Paused: reading the department pages"),
           qPrintable(Window.StatusBarText()));
  QVERIFY(Window.CrawlClock.Paused());
  const auto now = std::chrono::steady_clock::now();
  QCOMPARE(Window.CrawlClock.Seconds(now + std::chrono::hours(1)), Window.CrawlClock.Seconds(now));
}

// Clicks the button of a box by its object name, or its only button.
void ClickButton(QMessageBox* Box, const QString& Name) {
  QAbstractButton* button =
      Box->buttons().size() == 1 ? Box->buttons().first() : Box->findChild<QPushButton*>(Name);
  QVERIFY2(button, qPrintable(Name));
  button->click();
}

}  // namespace

class ZelkorCrawlWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { zelkor::test::ForgetWindowSettings(); }
  void goPauseContinueEndAndGoAgain();
  void closeWhilePausedReleasesTheCrawl();
  void closeDuringAStalledDownloadEndsAtOnce();
  void closeWhileIdleOrEndedIsImmediate();
  void failedDownloadShowsOneWarningAndGoesOn();
  void closeWhileWarningIsOpenWaitsForIt();
  void dontWarnAgainSilencesTheRestOfTheCrawl();
  void errorEndedCrawlLeavesWindowUsable();
  void extentGrowsAndNeverNarrows();
  void autoScrollDuringCrawl();
  void closeAtAnyMomentNeverHangs();
  void outcomeNamesSkippedFailedAndTheFile();
  void unreachableServerKeepsTheFileAndSaysSo();
  void connectionsGiveTheSameFileAndLines();
  void politenessPreferencesReachTheRequests();
  void returnInAnEditBoxStartsACrawl();
  void returnThatClosesAWarningStartsNoCrawl();
  void crawlClockLeavesPausesOut();
  void subjectCountIsTheSubjectFoldersListed();
  void closeKeepsAFinishedHarvestAndSaysSoAtTheNextStart();
  void checksBeforeTheFirstRequest();
  void outcomeSaysWhereTheRowsAre();
};

void ZelkorCrawlWindowTest::goPauseContinueEndAndGoAgain() {
  const std::string heldPage = Path(kDeptPath, "dept-M.html");
  WindowCrawl crawl({.HoldAt = heldPage});
  auto& [bulletin, dir, window] = crawl;

  window.Go->click();
  QCOMPARE(window.Go->text(), QString("Pause"));
  QTRY_VERIFY_WITH_TIMEOUT(bulletin.Requested(heldPage), kCrawlTimeoutMs);

  // Pause while the page is being fetched: the fetch completes, and the crawl
  // holds before its next line; no further request reaches the server.
  window.Go->click();
  CheckPaused(window);
  if (QTest::currentTestFailed()) return;
  bulletin.Release();
  QTRY_VERIFY_WITH_TIMEOUT(window.Worker->Holding(), kCrawlTimeoutMs);
  const size_t requests = bulletin.Requests().size();
  const std::string held = LastLine(window);
  QTest::qWait(300);  // however long it is held, it neither fetches nor logs
  QCOMPARE(bulletin.Requests().size(), requests);
  QCOMPARE(held, "Downloading " + bulletin.DeptURL() + "dept-M.html");
  QCOMPARE(LastLine(window), held);
  QVERIFY(!bulletin.Requested(Path(kDeptPath, "dept-N.html")));

  window.Go->click();
  QCOMPARE(window.Go->text(), QString("Pause"));
  QVERIFY2(!window.StatusBarText().startsWith("Paused"), qPrintable(window.StatusBarText()));
  QVERIFY(!window.CrawlClock.Paused());
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  std::vector<std::string> lines = Lines(window);
  QCOMPARE(lines.back(), " ");
  QCOMPARE(lines[lines.size() - 2], "Done.");
  QCOMPARE(lines[lines.size() - 3], "  callnumber = '12343'");
  QVERIFY(window.Worker->Terminated());
  const std::string rows = zelkor::test::ReadFile(dir / "out.csv");
  QCOMPARE(std::count(rows.begin(), rows.end(), '\n'), 3);

  // Go after the end: a new crawl, whose lines follow the old ones.
  const size_t firstCrawl = lines.size();
  window.Go->click();
  QCOMPARE(window.Go->text(), QString("Pause"));
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  lines = Lines(window);
  QCOMPARE(lines.size(), 2 * firstCrawl);
  QCOMPARE(lines[firstCrawl - 1], " ");
  QCOMPARE(lines[firstCrawl], "----- Constructing Department Map -----");
  QCOMPARE(CountOf(lines, "Done."), 2);
  QCOMPARE(CountOf(bulletin.Requests(), heldPage), 2);
}

void ZelkorCrawlWindowTest::closeWhilePausedReleasesTheCrawl() {
  const std::string heldPage = Path(kDeptPath, "dept-C.html");
  WindowCrawl crawl({.HoldAt = heldPage});
  auto& [bulletin, dir, window] = crawl;

  window.Go->click();
  QTRY_VERIFY_WITH_TIMEOUT(bulletin.Requested(heldPage), kCrawlTimeoutMs);
  window.Go->click();
  CheckPaused(window);
  if (QTest::currentTestFailed()) return;
  bulletin.Release();
  QTRY_VERIFY_WITH_TIMEOUT(window.Worker->Holding(), kCrawlTimeoutMs);

  QVERIFY(window.close());
  QVERIFY(!window.isVisible());
  QVERIFY(!window.Worker);
  QCOMPARE(LastLine(window), "It is over for me.");
  QCOMPARE(window.Go->text(), QString("Go!"));
  // Stopped in the department phase: no subject index, no output file.
  QVERIFY(!bulletin.Requested(kSubjPath));
  QVERIFY(!std::filesystem::exists(dir / "out.csv"));
}

void ZelkorCrawlWindowTest::closeDuringAStalledDownloadEndsAtOnce() {
  const std::string classes = Path(kSubjPath, "ABCD/");
  const std::string stalled = classes + TestBulletin::ClassFolder(2) + "/";
  WindowCrawl crawl({.HoldAt = stalled});
  auto& [bulletin, dir, window] = crawl;
  zelkor::test::WriteFile(dir / "out.csv", "old\r\n");

  window.Go->click();
  QTRY_VERIFY_WITH_TIMEOUT(bulletin.Requested(stalled), kCrawlTimeoutMs);
  QElapsedTimer clock;
  clock.start();
  QVERIFY(window.close());
  // The transfer is aborted, not waited for: the server still holds the page
  // (for ever, were it waited for). A stop takes about 50 ms; the ceiling
  // leaves room for a slow, busy machine under sanitizers.
  QVERIFY2(clock.elapsed() < 10000, std::to_string(clock.elapsed()).c_str());
  QCOMPARE(LastLine(window), "It is over for me.");
  const std::vector<std::string> lines = Lines(window);
  QCOMPARE(lines[lines.size() - 2],
           "Downloading " + bulletin.SubjURL() + "ABCD/" + TestBulletin::ClassFolder(2) + "/");
  // The earlier file stays as it was; the first class's row went beside it
  // whole, and the aborted one left none.
  QCOMPARE(zelkor::test::ReadFile(dir / "out.csv"), "old\r\n");
  const std::string rows = zelkor::test::ReadFile(dir / "out.partial.csv");
  QCOMPARE(std::count(rows.begin(), rows.end(), '\n'), 1);
}

void ZelkorCrawlWindowTest::closeWhileIdleOrEndedIsImmediate() {
  {
    TZelkor window;
    window.show();
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QCOMPARE(window.StatusLines->rowCount(), 0);
  }
  WindowCrawl crawl;
  auto& [bulletin, dir, window] = crawl;
  window.Go->click();
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  const int lines = window.StatusLines->rowCount();
  QVERIFY(window.close());
  QVERIFY(!window.Worker);
  QCOMPARE(window.StatusLines->rowCount(), lines);
}

void ZelkorCrawlWindowTest::failedDownloadShowsOneWarningAndGoesOn() {
  WindowCrawl crawl({.FailAt = Path(kDeptPath, "dept-D.html")});
  auto& [bulletin, dir, window] = crawl;

  QString caption;
  QString text;
  QWidget* owner = nullptr;
  QWindow* transientParent = nullptr;
  int buttons = 0;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString goWhileOpen;
  WarningWatch watch([&](QMessageBox* box) {
    caption = box->windowTitle();
    text = box->text();
    owner = box->parentWidget();
    transientParent = box->windowHandle()->transientParent();
    buttons = static_cast<int>(box->buttons().size());
    icon = box->icon();
    // The main window is not frozen: Pause works while the box is open.
    window.Go->click();
    goWhileOpen = window.Go->text();
    box->button(QMessageBox::Ok)->click();
  });

  window.Go->click();
  QTRY_COMPARE_WITH_TIMEOUT(watch.Count, 1, kCrawlTimeoutMs);
  QVERIFY2(caption.startsWith("InternetReadFile Failed, Error "), qPrintable(caption));
  // Owned by the main window, so it stays above it.
  QCOMPARE(owner, static_cast<QWidget*>(&window));
  QVERIFY(transientParent);
  QCOMPARE(transientParent, window.windowHandle());
  QVERIFY2(text.endsWith(QString::fromStdString(bulletin.DeptURL() + "dept-D.html")), qPrintable(text));
  QCOMPARE(buttons, 1);
  QCOMPARE(icon, QMessageBox::Warning);
  QCOMPARE(goWhileOpen, QString("Continue"));

  // Held after the failed page, at its next line.
  QTRY_VERIFY_WITH_TIMEOUT(window.Worker->Holding(), kCrawlTimeoutMs);
  QVERIFY(!bulletin.Requested(Path(kDeptPath, "dept-E.html")));
  window.Go->click();
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  QCOMPARE(watch.Count, 1);
  QVERIFY(bulletin.Requested(Path(kDeptPath, "dept-Z.html")));
  QCOMPARE(Lines(window).back(), " ");
}

void ZelkorCrawlWindowTest::closeWhileWarningIsOpenWaitsForIt() {
  WindowCrawl crawl({.FailAt = Path(kDeptPath, "dept-D.html")});
  auto& [bulletin, dir, window] = crawl;

  bool closedAtOnce = true;
  bool boxStayed = false;
  WarningWatch watch([&](QMessageBox* box) {
    closedAtOnce = window.close();
    boxStayed = box->isVisible() && window.isVisible();
    QTimer::singleShot(100, box, [box] { box->button(QMessageBox::Ok)->click(); });
  });
  window.Go->click();
  QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), kCrawlTimeoutMs);
  QVERIFY(!closedAtOnce);
  QVERIFY(boxStayed);
  QCOMPARE(watch.Count, 1);
  QVERIFY(!window.Worker);
  QCOMPARE(LastLine(window), "It is over for me.");
}

void ZelkorCrawlWindowTest::dontWarnAgainSilencesTheRestOfTheCrawl() {
  // Of three classes, the first two fail to download.
  TestBulletin bulletin(kRoot);
  Shape(bulletin);
  std::vector<std::string> failing;
  for (int i : {1, 2}) {
    failing.push_back(bulletin.ClassPath("ABCD", TestBulletin::ClassFolder(i)));
    bulletin.Misbehave(failing.back(), Misbehaviour::BreakOff);
  }
  bulletin.Start();
  TempDir dir;
  TZelkor window;
  PointAt(window, bulletin, dir / "out.csv");
  window.show();
  const auto urlOf = [&](const std::string& path) { return bulletin.Server.Url(path); };

  bool tick = true;
  std::vector<QString> texts;
  std::vector<QString> checkBoxes;
  std::vector<std::string> captions;
  WarningWatch watch([&](QMessageBox* box) {
    texts.push_back(box->text());
    checkBoxes.push_back(box->checkBox() ? box->checkBox()->text() : QString());
    captions.push_back(box->windowTitle().toStdString());
    if (tick && box->checkBox()) box->checkBox()->setChecked(true);
    box->button(QMessageBox::Ok)->click();
  });

  // Ticked in the first box: the second failure shows none, and the crawl does
  // not wait for one, but its lines still tell of it.
  window.Go->click();
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  QCOMPARE(watch.Count, 1);
  QCOMPARE(checkBoxes[0], QString("Don't warn again during this crawl"));
  QVERIFY2(texts[0].endsWith(QString::fromStdString(urlOf(failing[0]))), qPrintable(texts[0]));
  QVERIFY2(captions[0].starts_with("InternetReadFile Failed, Error "), captions[0].c_str());
  const std::vector<std::string> lines = Lines(window);
  for (const std::string& path : failing) {
    const auto at = std::find(lines.begin(), lines.end(), "Downloading " + urlOf(path));
    QVERIFY2(at != lines.end() && at + 1 != lines.end(), path.c_str());
    QCOMPARE(*(at + 1), "Skipped: the download failed (" + captions[0] + ")");
  }
  QCOMPARE(CountOf(lines, "  callnumber = '12343'"), 1);
  QCOMPARE(lines.back(), " ");

  // A new crawl warns again, for each failure while the box is left unticked.
  tick = false;
  window.Go->click();
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  QCOMPARE(watch.Count, 3);
  QVERIFY2(texts[1].endsWith(QString::fromStdString(urlOf(failing[0]))), qPrintable(texts[1]));
  QVERIFY2(texts[2].endsWith(QString::fromStdString(urlOf(failing[1]))), qPrintable(texts[2]));
}

// The output's folder passes the check before the crawl and is gone by the time
// the file is opened, after the subject index: the open's error ends the crawl,
// the status bar says so, and the window stays usable.
void ZelkorCrawlWindowTest::errorEndedCrawlLeavesWindowUsable() {
  WindowCrawl crawl({.HoldAt = kSubjPath, .Output = "vanishing/out.csv"});
  auto& [bulletin, dir, window] = crawl;
  std::filesystem::create_directory(dir / "vanishing");

  window.Go->click();
  QTRY_VERIFY_WITH_TIMEOUT(bulletin.Requested(kSubjPath), kCrawlTimeoutMs);
  std::filesystem::remove(dir / "vanishing");
  bulletin.Release();
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  const std::string error = LastLine(window);
  QVERIFY2(error.starts_with("Error: "), error.c_str());
  QTRY_COMPARE(window.StatusBarText().toStdString(),
               "Stopped by an error: no file was written; " + error.substr(7));
  QVERIFY(!window.OpenOutput->isVisible());
  QVERIFY(window.isEnabled());

  window.filename->setText(QString::fromStdString(dir / "out.csv"));
  window.Go->click();
  QCOMPARE(window.Go->text(), QString("Pause"));
  bulletin.Release();
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  QCOMPARE(LastLine(window), " ");
  QVERIFY(!zelkor::test::ReadFile(dir / "out.csv").empty());
}

void ZelkorCrawlWindowTest::extentGrowsAndNeverNarrows() {
  WindowCrawl crawl;
  auto& [bulletin, dir, window] = crawl;
  window.DeptURL->setText(QString::fromStdString(bulletin.Url(kLongDeptPath)));

  window.Go->click();
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  // The extent is 10 more than the first line that outgrew the extent before it.
  int32_t expected = 0;
  for (const std::string& line : Lines(window)) {
    const int32_t width = window.TextWidth(line);
    if (width > expected) expected = width + 10;
  }
  const int32_t first = window.HorizontalExtent();
  QCOMPARE(first, expected);
  QVERIFY(first > window.TextWidth("Downloading " + bulletin.DeptURL() + "dept-Z.html") + 10);
  QCOMPARE(window.Status->horizontalScrollBar()->maximum(), first - window.Status->viewport()->width());

  // A second crawl with narrower lines keeps the wider range.
  window.DeptURL->setText(QString::fromStdString(bulletin.DeptURL()));
  window.Go->click();
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  QCOMPARE(window.HorizontalExtent(), first);
}

void ZelkorCrawlWindowTest::autoScrollDuringCrawl() {
  WindowCrawl crawl;
  auto& [bulletin, dir, window] = crawl;

  window.Go->click();
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  const int last = window.StatusLines->rowCount() - 1;
  // Scrolling is applied at the list's frames: wait for the one that brings the
  // last line to the bottom, so no scroll of this crawl is still to come.
  const auto lastInView = [&] {
    const QRect rect = window.Status->visualRect(window.StatusLines->index(last));
    return window.Status->viewport()->rect().contains(QRect(0, rect.top(), 1, rect.height()));
  };
  QTRY_VERIFY(lastInView());
  QCOMPARE(window.Status->TopRow(), window.Status->verticalScrollBar()->maximum());
  QCOMPARE(window.Status->selectionModel()->selectedRows(), QModelIndexList{window.StatusLines->index(last)});

  // Off: a line picked by hand stays selected and the view stays put.
  window.autoscroll->setChecked(false);
  window.Status->verticalScrollBar()->setValue(5);
  const QRect rect = window.Status->visualRect(window.StatusLines->index(7));
  QTest::mouseClick(window.Status->viewport(), Qt::LeftButton, {}, rect.center());
  window.Go->click();
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  QCOMPARE(window.StatusLines->rowCount(), 2 * (last + 1));
  QCOMPARE(window.Status->selectionModel()->selectedRows(), QModelIndexList{window.StatusLines->index(7)});
  QCOMPARE(window.Status->TopRow(), 5);
}

void ZelkorCrawlWindowTest::closeAtAnyMomentNeverHangs() {
  TestBulletin bulletin(kRoot);
  Shape(bulletin, 30);
  bulletin.Start();
  TempDir dir;
  for (int round = 0; round < 24; ++round) {
    TZelkor window;
    PointAt(window, bulletin, dir / "out.csv");
    window.show();
    window.Go->click();
    QTest::qWait(round * 4);
    if (round % 3 == 1) window.Go->click();  // paused
    if (round % 3 == 2) {                    // paused and continued
      window.Go->click();
      window.Go->click();
    }
    QVERIFY(window.close());
    QVERIFY(!window.Worker);
    const std::string last = LastLine(window);
    QVERIFY2(last == "It is over for me." || last == " ", last.c_str());
  }
}

void ZelkorCrawlWindowTest::outcomeNamesSkippedFailedAndTheFile() {
  const std::string broken = Path(kSubjPath, "ABCD/") + TestBulletin::ClassFolder(2) + "/";
  WindowCrawl crawl({.FailAt = broken});
  auto& [bulletin, dir, window] = crawl;
  WarningWatch watch([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
  window.Go->click();
  QCOMPARE(window.SubjectsBar->isVisible(), true);
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  const QString output = QString::fromStdString(dir / "out.csv");
  QTRY_COMPARE(window.StatusBarText(),
               "2 rows written to " + output + "; 1 class skipped; 1 failed download");
  QVERIFY(window.OpenOutput->isVisible());
  QVERIFY(window.ShowInFolder->isVisible());
  QVERIFY(!window.SubjectsBar->isVisible());

  // With nothing to open files or folders with (no xdg-open on the path), each
  // button says so in a box that names the file.
  const QByteArray path = qgetenv("PATH");
  TempDir empty;
  qputenv("PATH", QByteArray::fromStdString(empty.path().string()));
  const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
  for (QPushButton* button : {window.OpenOutput, window.ShowInFolder}) {
    QString said;
    QTimer::singleShot(0, &window, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        said = box->text();
        box->accept();
      }
    });
    button->click();
    QVERIFY2(said.contains(output), qPrintable(button->text() + ": " + said));
  }
}

// The first request gets no answer: one warning box, the crawl ends there, no
// file is made and an earlier one stays; the outcome names the server and the
// reason, and a text too long for the status bar is whole in its tooltip.
void ZelkorCrawlWindowTest::unreachableServerKeepsTheFileAndSaysSo() {
  for (const bool earlierFile : {true, false}) {
    TempDir dir;
    const std::string output = dir / "out.csv";
    if (earlierFile) zelkor::test::WriteFile(output, "a good harvest\r\n");
    zelkor::test::TestHttpServer closed;
    closed.Start();
    const std::string base = closed.Url("");
    const std::string port = std::to_string(closed.port());
    closed.Stop();  // nothing listens there any more
    TZelkor window;
    window.DeptURL->setText(QString::fromStdString(base + "/sel/"));
    window.SubjURL->setText(QString::fromStdString(base + "/subj/"));
    window.filename->setText(QString::fromStdString(output));
    window.show();
    WarningWatch watch([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
    window.Go->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
    QTRY_VERIFY(window.StatusBarText().startsWith("Nothing harvested"));
    QCOMPARE(watch.Count, 1);
    const std::string said = window.StatusBarText().toStdString();
    const std::string head = "Nothing harvested: the server at 127.0.0.1:" + port + " could not be reached (";
    const std::string tail = "); " + (earlierFile ? output + " was left as it was" : "no file was written");
    QVERIFY2(said.starts_with(head) && said.ends_with(tail) && said.size() > head.size() + tail.size(),
             said.c_str());
    if (earlierFile) {
      QCOMPARE(zelkor::test::ReadFile(output), "a good harvest\r\n");
    } else {
      QVERIFY(!std::filesystem::exists(output));
    }
    QVERIFY(!std::filesystem::exists(dir / "out.partial.csv"));

    // At the narrowest, the label cannot hold it all: its tooltip does.
    window.resize(window.minimumSize());
    QTRY_VERIFY(window.StatusText->Cut());
    QVERIFY(window.OutcomeDetails->isVisible());
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), window.StatusText->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(window.StatusText, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains(window.StatusBarText().toHtmlEscaped()), qPrintable(QToolTip::text()));
    QToolTip::hideText();
  }
}

void ZelkorCrawlWindowTest::connectionsGiveTheSameFileAndLines() {
  TestBulletin bulletin(kRoot);
  Shape(bulletin, 9);  // folder names of 15 bytes: class-section-1 to -9
  bulletin.Start();
  TempDir dir;
  std::vector<std::string> lines[2];
  std::string rows[2];
  for (int run = 0; run < 2; ++run) {
    const int connections = run == 0 ? 1 : 4;
    zelkor::SaveCrawlSettings({.Connections = connections});
    TZelkor window;
    QCOMPARE(window.CrawlSettings.Connections, connections);
    const std::string output = dir / ("out" + std::to_string(connections) + ".csv");
    PointAt(window, bulletin, output);
    window.show();
    window.Go->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
    lines[run] = Lines(window);
    rows[run] = zelkor::test::ReadFile(output);
  }
  QCOMPARE(lines[1], lines[0]);
  QCOMPARE(rows[1], rows[0]);
  QCOMPARE(std::count(rows[0].begin(), rows[0].end(), '\n'), 9);
}

// The Preferences' politeness options reach every request; a robots.txt the
// site cannot serve ends the crawl before its first page, in one outcome line,
// with no warning box.
void ZelkorCrawlWindowTest::politenessPreferencesReachTheRequests() {
  TestBulletin bulletin(kRoot);
  Shape(bulletin, 2);
  std::atomic<int> robotsStatus{200};
  bulletin.Server.server().Get("/robots.txt", [&](const httplib::Request&, httplib::Response& res) {
    res.status = robotsStatus;
    res.set_content("User-agent: zelkor\nCrawl-delay: 0.1\n", "text/plain");
  });
  bulletin.Start();
  TempDir dir;
  const std::string output = dir / "out.csv";
  zelkor::SaveCrawlSettings({.Connections = 2,
                             .Compressed = true,
                             .Robots = true,
                             .From = "registrar@example.edu",
                             .Contact = "https://example.edu/crawler",
                             .Adapt = true});
  {
    TZelkor window;
    PointAt(window, bulletin, output);
    window.show();
    window.Go->click();
    // About 30 pages 0.1 s apart: the status bar says why for seconds.
    QTRY_VERIFY_WITH_TIMEOUT(
        window.StatusBarText().contains(" asks for 0.1 s between requests (Crawl-delay)"), kCrawlTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
    const std::string rows = zelkor::test::ReadFile(output);
    QCOMPARE(std::count(rows.begin(), rows.end(), '\n'), 2);
  }
  const auto requests = bulletin.Server.ReceivedRequests();
  QCOMPARE(requests.front().Path, std::string("/robots.txt"));
  for (const auto& request : requests) {
    QCOMPARE(request.Header("From"), std::string("registrar@example.edu"));
    QCOMPARE(request.Header("User-Agent"),
             std::string("zelkor " ZELKOR_VERSION " (+https://example.edu/crawler)"));
    QVERIFY(request.Header("Accept-Encoding").find("gzip") != std::string::npos);
  }

  robotsStatus = 503;
  zelkor::test::WriteFile(output, "a good harvest\r\n");
  TZelkor window;
  PointAt(window, bulletin, output);
  window.show();
  WarningWatch watch([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
  window.Go->click();
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  QTRY_VERIFY(window.StatusBarText().startsWith("Nothing harvested"));
  QCOMPARE(window.StatusBarText().toStdString(),
           "Nothing harvested: robots.txt at " + bulletin.Url("/robots.txt") +
               " could not be fetched (the server answered 503), which disallows every page of the site; " +
               output + " was left as it was");
  QCOMPARE(watch.Count, 0);
  QCOMPARE(zelkor::test::ReadFile(output), "a good harvest\r\n");
  QCOMPARE(bulletin.Server.ReceivedRequests().size(), requests.size() + 1);
}

void ZelkorCrawlWindowTest::returnInAnEditBoxStartsACrawl() {
  WindowCrawl crawl;
  auto& [bulletin, dir, window] = crawl;
  QTest::keyClick(window.filename, Qt::Key_Return);
  QCOMPARE(window.Go->text(), QString("Pause"));
  // While a crawl runs, Return neither pauses nor starts another.
  QTest::keyClick(window.SubjURL, Qt::Key_Return);
  QVERIFY(window.Go->text() != QString("Continue"));
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  QCOMPARE(CountOf(Lines(window), "Done."), 1);
  QVERIFY(std::filesystem::exists(dir / "out.csv"));
}

// The Return that closes a warning box goes on to the edit box the crawl was
// started from: its release, and while it is held the keyboard's repeats.
// None of them starts a crawl; only a stroke of its own in the edit box does.
// (The same under a real X server and window manager: zelkor_x11_test.)
void ZelkorCrawlWindowTest::returnThatClosesAWarningStartsNoCrawl() {
  zelkor::test::TestHttpServer closed;
  closed.Start();
  const std::string base = closed.Url("");
  closed.Stop();  // nothing listens there any more
  TempDir dir;
  TZelkor window;
  window.DeptURL->setText(QString::fromStdString(base + "/sel/"));
  window.SubjURL->setText(QString::fromStdString(base + "/subj/"));
  window.filename->setText(QString::fromStdString(dir / "out.csv"));
  window.show();
  const auto crawls = [&] { return CountOf(Lines(window), "----- Constructing Department Map -----"); };
  WarningWatch watch([&](QMessageBox* box) {
    QTest::keyPress(box, Qt::Key_Return);
    // The box has closed on the press; the rest of the key reaches the edit box.
    QTimer::singleShot(0, window.SubjURL, [&] {
      for (int repeat = 0; repeat < 20; ++repeat) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", true);
        QApplication::sendEvent(window.SubjURL, &press);
      }
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
      QApplication::sendEvent(window.SubjURL, &release);
    });
  });
  for (int round = 1; round <= 5; ++round) {
    QTest::keyClick(window.SubjURL, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(watch.Count, round, kCrawlTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
    QTRY_VERIFY(window.StatusBarText().startsWith("Nothing harvested"));
    QCoreApplication::processEvents();
    QCOMPARE(window.Go->text(), QString("Go!"));
    QCOMPARE(crawls(), round);
  }
}

void ZelkorCrawlWindowTest::crawlClockLeavesPausesOut() {
  using std::chrono::seconds;
  const std::chrono::steady_clock::time_point t0{};
  // Each step at a second from the start: 'p' pause, 'r' resume, '.' nothing;
  // then the seconds counted at 100 s.
  const struct {
    const char* steps;
    double at100;
  } cases[] = {
      {"", 100},       // never paused
      {"..p", 3},      // paused at 3 s, still at 100 s
      {"..p..r", 97},  // 3 s out, from 3 to 6
      {"pp.r", 97},    // a second pause changes nothing
      {"r.p.r.p", 5},  // a resume without a pause changes nothing
  };
  for (const auto& [steps, at100] : cases) {
    zelkor::TCrawlClock clock;
    clock.Start(t0);
    for (int i = 0; steps[i]; ++i) {
      const auto at = t0 + seconds(i + 1);
      if (steps[i] == 'p') clock.Pause(at);
      if (steps[i] == 'r') clock.Resume(at);
    }
    QVERIFY2(clock.Seconds(t0 + seconds(100)) == at100, steps);
  }
}

// "subjects x/N": N counts the subject folders of the index as the crawl takes
// them, a subject whose listing holds no class folder included, and folders
// whose names are not four bytes not at all. The companion counts with the
// same crawl and the same words.
void ZelkorCrawlWindowTest::subjectCountIsTheSubjectFoldersListed() {
  TestBulletin bulletin(kRoot);
  Shape(bulletin);
  bulletin.AddSubject("EMPT");
  bulletin.Answer(bulletin.SubjPath(), 200, zelkor::test::FolderListing({"ABCD", "EMPT", "ESL", "HONORS"}));
  // Held there, so the status bar can be read while the crawl is under way.
  const std::string held = bulletin.ClassPath("ABCD", TestBulletin::ClassFolder(2));
  bulletin.Misbehave(held, Misbehaviour::Hold);
  bulletin.Start();
  TempDir dir;
  TZelkor window;
  PointAt(window, bulletin, dir / "out.csv");
  window.show();
  window.Go->click();
  QTRY_VERIFY_WITH_TIMEOUT(bulletin.Requested(held), kCrawlTimeoutMs);
  QTRY_VERIFY(window.StatusBarText().startsWith("subjects 0/2, "));
  QCOMPARE(window.SubjectsBar->maximum(), 2);
  bulletin.Release();
  QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
  QVERIFY(bulletin.Requested(bulletin.SubjPath() + "EMPT/"));
  QVERIFY(!bulletin.Requested(bulletin.SubjPath() + "HONORS/"));
}

// A close during a crawl never replaces a finished harvest: the earlier file
// stays byte for byte, the rows so far go beside it, and the next start of the
// window says so once, with Open for the rows.
void ZelkorCrawlWindowTest::closeKeepsAFinishedHarvestAndSaysSoAtTheNextStart() {
  TestBulletin bulletin(kRoot);
  Shape(bulletin, 4);
  // Held in the second crawl only: the first one's round is open from the start.
  const std::string held = bulletin.ClassPath("ABCD", TestBulletin::ClassFolder(3));
  bulletin.Misbehave(held, Misbehaviour::Hold);
  bulletin.Start();
  bulletin.Release();
  TempDir dir;
  const std::string output = dir / "out.csv";
  const std::string partial = dir / "out.partial.csv";
  std::string finished;
  {
    TZelkor window;
    PointAt(window, bulletin, output);
    window.show();
    window.Go->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
    finished = zelkor::test::ReadFile(output);
    QCOMPARE(std::count(finished.begin(), finished.end(), '\n'), 4);

    bulletin.Held.NextRound();
    window.Go->click();
    QTRY_VERIFY_WITH_TIMEOUT(bulletin.Held.Arrived() == 2, kCrawlTimeoutMs);
    QVERIFY(window.close());
  }
  const std::string stopped = "Stopped: 2 rows in " + partial + "; " + output + " was left as it was";
  QCOMPARE(zelkor::test::ReadFile(output), finished);
  const std::string rows = zelkor::test::ReadFile(partial);
  QCOMPARE(std::count(rows.begin(), rows.end(), '\n'), 2);
  QVERIFY(finished.starts_with(rows));

  {
    TZelkor next;
    next.show();
    QCOMPARE(next.StatusBarText().toStdString(), stopped);
    QVERIFY(next.OpenOutput->isVisible());
    // Open acts on the rows; this platform has nothing to open them with, and
    // the box that says so names the file.
    QString said;
    QTimer::singleShot(0, &next, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        said = box->text();
        box->accept();
      }
    });
    next.OpenOutput->click();
    QVERIFY2(said.contains(QString::fromStdString(partial)), qPrintable(said));
  }
  TZelkor third;
  QCOMPARE(third.StatusBarText(), QString());
  QVERIFY(!third.OpenOutput->isVisibleTo(&third));
  QCOMPARE(zelkor::test::ReadFile(output), finished);
}

// What is wrong before the first request is said before it: no request, no
// file, no warning box. A Departments URL without its final "/" is asked
// about, and each answer does what it says.
void ZelkorCrawlWindowTest::checksBeforeTheFirstRequest() {
  TestBulletin bulletin(kRoot);
  Shape(bulletin);
  bulletin.Start();
  const std::string dept = bulletin.DeptURL();
  const std::string noSlash = dept.substr(0, dept.size() - 1);
  const std::string port = std::to_string(bulletin.Server.port());
  struct Case {
    const char* name;
    std::string subjects;
    std::string departments;
    std::string output;  // under the test's folder
    const char* box;     // the box that comes, and the button clicked in it
    const char* button;
    std::string said;              // what the box says (the start of it)
    std::string departmentsAfter;  // the Departments URL once the box is gone
    bool crawls;
    std::string outcome;    // the status bar's text once the crawl is over (the start of it)
    std::string history{};  // the history file under the test's folder; empty: no history kept
    // Makes what the case needs in the test's folder and returns the history
    // file to keep (instead of history).
    std::function<std::string(const TempDir&)> make{};
  };
  std::vector<Case> cases = {
      {"bad scheme", "htp://127.0.0.1:" + port + "/subj/", dept, "out.csv", "StartProblem", "",
       "The Subjects URL \"htp://127.0.0.1:" + port + "/subj/\" is not an absolute http:// or https:// URL.",
       dept, false, ""},
      {"bad port", bulletin.SubjURL(), "http://127.0.0.1:99999/sel/", "out.csv", "StartProblem", "",
       "The Departments URL \"http://127.0.0.1:99999/sel/\" names a port that is not a number from 1 to "
       "65535.",
       "http://127.0.0.1:99999/sel/", false, ""},
      {"missing folder", bulletin.SubjURL(), dept, "missing/out.csv", "StartProblem", "",
       "The text file \"<dir>/missing/out.csv\" cannot be written: the folder <dir>/missing does not exist.",
       dept, false, ""},
      {"folder is a file", bulletin.SubjURL(), dept, "file/out.csv", "StartProblem", "",
       "The text file \"<dir>/file/out.csv\" cannot be written: <dir>/file is not a folder.", dept, false,
       ""},
      {"history is the output file", bulletin.SubjURL(), dept, "out.csv", "StartProblem", "",
       "The history file \"<dir>/out.csv\" is the output file <dir>/out.csv.", dept, false, "", "out.csv"},
      {"output is the history's log", bulletin.SubjURL(), dept, "h.sqlite-wal", "StartProblem", "",
       "The history file \"<dir>/h.sqlite\" has the side file <dir>/h.sqlite-wal beside it, which is the "
       "output "
       "file <dir>/h.sqlite-wal.",
       dept, false, "", "h.sqlite"},
      {"no slash, cancel", bulletin.SubjURL(), noSlash, "out.csv", "MissingSlash", "",
       "The Departments URL does not end with \"/\", so the first department page would be fetched from " +
           noSlash + "dept-A.html.",
       noSlash, false, ""},
      {"no slash, add it", bulletin.SubjURL(), noSlash, "out.csv", "MissingSlash", "AddSlash", "", dept, true,
       "3 rows written to <dir>/out.csv"},
      {"no slash, as typed", bulletin.SubjURL(), noSlash, "out.csv", "MissingSlash", "AsTyped", "", noSlash,
       true, "Nothing harvested: every class was skipped; <dir>/out.csv holds no row; 3 classes skipped"},
      {"a FIFO as the output, with the history", bulletin.SubjURL(), dept, "out.csv", "StartProblem", "",
       "The text file \"<dir>/out.csv\" is not a regular file, so the harvest cannot be read back to record "
       "it "
       "in the history.",
       dept, false, "", "",
       [](const TempDir& Dir) {
         mkfifo((Dir / "out.csv").c_str(), 0644);
         return Dir / "h.sqlite";
       }},
  };
  // A history that cannot take the harvest is refused as the companion refuses it.
  for (const zelkor::test::UnwritableHistory& h :
       zelkor::test::UnwritableHistories(zelkor::history::HistoryStore::SchemaVersion())) {
    Case c{h.Name, bulletin.SubjURL(), dept, "out.csv", "StartProblem", "", "", dept, false, ""};
    c.make = h.Make;
    c.said = "The history file \"<history>\" " + h.Problem + ".";
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    const auto requestsBefore = bulletin.Requests().size();
    TempDir dir;
    zelkor::test::WriteFile(dir / "file", "a file, not a folder\n");
    const auto inDir = [&](std::string text) {
      for (size_t at; (at = text.find("<dir>")) != std::string::npos;)
        text.replace(at, 5, dir.path().string());
      return text;
    };
    const std::string history = c.make ? c.make(dir) : dir / c.history;
    const bool outputThere = std::filesystem::exists(dir / c.output);
    TZelkor window;
    window.SubjURL->setText(QString::fromStdString(c.subjects));
    window.DeptURL->setText(QString::fromStdString(c.departments));
    window.filename->setText(QString::fromStdString(dir / c.output));
    window.CrawlSettings.History = !c.history.empty() || c.make;
    window.CrawlSettings.HistoryFile = QString::fromStdString(history);
    window.show();
    QString said;
    QString defaultButton;
    WarningWatch box(
        [&](QMessageBox* b) {
          said = b->text();
          defaultButton = b->defaultButton() ? b->defaultButton()->objectName() : QString();
          if (*c.button) {
            ClickButton(b, c.button);
          } else {
            QTest::keyClick(b, Qt::Key_Escape);  // Cancel, or the only button
          }
        },
        c.box);
    WarningWatch warnings([](QMessageBox* b) { b->button(QMessageBox::Ok)->click(); });
    window.Go->click();
    QVERIFY2(box.Count == 1, c.name);
    zelkor::test::MakeWritableAgain(dir);
    std::string expected = c.said;
    if (const size_t at = expected.find("<history>"); at != std::string::npos)
      expected.replace(at, 9, history);
    if (!c.said.empty()) QVERIFY2(said.toStdString() == inDir(expected), qPrintable(c.name + (": " + said)));
    if (std::string(c.box) == "MissingSlash") QVERIFY2(defaultButton == "AddSlash", c.name);
    QVERIFY2(window.DeptURL->text().toStdString() == c.departmentsAfter, c.name);
    if (c.crawls) {
      QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
      QTRY_VERIFY2(window.StatusBarText().toStdString().starts_with(inDir(c.outcome)),
                   qPrintable(c.name + (": " + window.StatusBarText())));
    } else {
      QVERIFY2(window.Go->text() == "Go!", c.name);
      QVERIFY2(!window.Worker, c.name);
      QVERIFY2(bulletin.Requests().size() == requestsBefore, c.name);
      QVERIFY2(std::filesystem::exists(dir / c.output) == outputThere, c.name);
      QVERIFY2(window.StatusLines->Count() == 0, c.name);
      QVERIFY2(window.StatusBarText().isEmpty(), c.name);
    }
    QVERIFY2(warnings.Count == 0, c.name);
  }
}

// The outcome of each way a crawl can end: where its rows are, which file was
// kept, and why nothing was harvested.
void ZelkorCrawlWindowTest::outcomeSaysWhereTheRowsAre() {
  using zelkor::TCrawlEnd;
  using TOutcome = zelkor::TOutputFile::TOutcome;
  const auto ended = [](TOutcome Outcome, int64_t Rows, bool RanToEnd, bool Exists) {
    TCrawlEnd end;
    end.Crawl.Output = Outcome;
    end.Crawl.Tally.RowsWritten = Rows;
    end.Crawl.RanToEnd = RanToEnd;
    end.Output = "/data/registrar.csv";
    end.OutputExists = Exists;
    if (Outcome == TOutcome::Partial) end.Crawl.PartialPath = "/data/registrar.partial.csv";
    return end;
  };
  const std::string error = "Error: No space left on device";
  TCrawlEnd stoppedByError = ended(TOutcome::Partial, 13, false, true);
  stoppedByError.Crawl.ErrorMessage = error;
  TCrawlEnd errorNoTarget = ended(TOutcome::Created, 13, false, true);
  errorNoTarget.Crawl.ErrorMessage = error;
  TCrawlEnd errorBeforeRows = ended(TOutcome::None, 0, false, false);
  errorBeforeRows.Crawl.ErrorMessage = error;
  TCrawlEnd unreachable = ended(TOutcome::None, 0, false, true);
  unreachable.Crawl.Bulletin =
      zelkor::Unreachable{"bulletin.example.edu:80", std::nullopt, "Connection refused"};
  TCrawlEnd noSubjects = ended(TOutcome::KeptOld, 0, true, true);
  noSubjects.Crawl.Tally.EmptyListings = 1;
  noSubjects.EmptyListing = "the subject index http://b/subj/ lists no subject folder";
  TCrawlEnd emptyListingAmongRows = ended(TOutcome::Replaced, 95, true, true);
  emptyListingAmongRows.Crawl.Tally.EmptyListings = 1;
  emptyListingAmongRows.EmptyListing = "the subject listing http://b/subj/EMPT/ lists no class folder";
  TCrawlEnd allSkipped = ended(TOutcome::KeptOld, 0, true, false);
  allSkipped.Crawl.Tally.ClassesSkipped = 3;
  const struct {
    TCrawlEnd end;
    std::string said;
  } cases[] = {
      {stoppedByError,
       "Stopped by an error: 13 rows in /data/registrar.partial.csv; /data/registrar.csv was left as it "
       "was; " +
           error},
      {errorNoTarget, "Stopped by an error: 13 rows in /data/registrar.csv; " + error},
      {errorBeforeRows, "Stopped by an error: no file was written; " + error},
      {ended(TOutcome::Partial, 2, false, true),
       "Stopped: 2 rows in /data/registrar.partial.csv; /data/registrar.csv was left as it was"},
      {ended(TOutcome::Created, 2, false, true), "Stopped: 2 rows in /data/registrar.csv"},
      {ended(TOutcome::KeptOld, 0, false, false), "Stopped: no file was written"},
      {unreachable,
       "Nothing harvested: the server at bulletin.example.edu:80 could not be reached (Connection refused); "
       "/data/registrar.csv was left as it was"},
      {noSubjects,
       "Nothing harvested: the subject index http://b/subj/ lists no subject folder; /data/registrar.csv was "
       "left "
       "as it was"},
      {emptyListingAmongRows,
       "95 rows written to /data/registrar.csv; 1 listing listed nothing (the subject listing "
       "http://b/subj/EMPT/ "
       "lists no class folder)"},
      {allSkipped, "Nothing harvested: every class was skipped; no file was written; 3 classes skipped"},
      {ended(TOutcome::Replaced, 96, true, true), "96 rows written to /data/registrar.csv"},
  };
  for (const auto& [end, said] : cases) QCOMPARE(zelkor::OutcomeText(end), said);
}

QTEST_MAIN(ZelkorCrawlWindowTest)
#include "zelkor_crawl_window_test.moc"
