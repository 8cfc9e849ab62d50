// The window under a real X server with a window manager (Xvfb and openbox,
// started by this test on a display of its own): where the first start puts
// the window's frame, and the Return key of a warning box pressed and held
// with the keyboard, as the X server delivers it, auto-repeat included.
// Skipped, saying why, where either program cannot be started.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <string>

#include "app/settings.h"
#include "app/status_model.h"
#include "app/zelkor_window.h"
#include "fresh_settings.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

using zelkor::TZelkor;

namespace {

zelkor::test::XDisplay* gDisplay = nullptr;
std::string gNoDisplay;

constexpr int kCrawlTimeoutMs = 30'000;

int Crawls(const TZelkor& W) {
  int crawls = 0;
  for (int32_t i = 0; i < W.StatusLines->Count(); ++i)
    crawls += W.StatusLines->Line(i) == "----- Constructing Department Map -----";
  return crawls;
}

QMessageBox* OpenWarning() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->isVisible() && box->objectName() == "DownloadWarning") return box;
  }
  return nullptr;
}

// Counts the Return key events that reach one widget, as the X server sent them.
class ReturnCounter : public QObject {
 public:
  explicit ReturnCounter(QWidget* Target) { Target->installEventFilter(this); }
  int Repeats = 0;
  int Releases = 0;

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease) {
      const auto* key = static_cast<QKeyEvent*>(Event);
      if (key->key() == Qt::Key_Return) {
        if (key->isAutoRepeat() && Event->type() == QEvent::KeyPress) ++Repeats;
        if (!key->isAutoRepeat() && Event->type() == QEvent::KeyRelease) ++Releases;
      }
    }
    return false;
  }
};

}  // namespace

class ZelkorX11Test : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    if (!gDisplay) QSKIP(gNoDisplay.c_str());
    zelkor::test::ForgetWindowSettings();
  }
  void firstStartCentresTheFrame();
  void returnHeldOnTheWarningStartsNoCrawl();
};

// The first start centres the window frame and all, its title bar on the
// screen; the place the user leaves it is where the next start puts it.
void ZelkorX11Test::firstStartCentresTheFrame() {
  QRect left;
  {
    TZelkor window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect screen = window.screen()->availableGeometry();
    // The window manager's frame is around the client area, and the frame is centred.
    QTRY_VERIFY(window.frameGeometry().top() < window.geometry().top());
    QTRY_VERIFY2(std::abs(window.frameGeometry().center().x() - screen.center().x()) <= 1 &&
                     std::abs(window.frameGeometry().center().y() - screen.center().y()) <= 1,
                 qPrintable(QString("frame at %1,%2 size %3x%4")
                                .arg(window.frameGeometry().x())
                                .arg(window.frameGeometry().y())
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())));
    QVERIFY(screen.contains(window.frameGeometry()));
    QCOMPARE(window.frameGeometry().size(), TZelkor::DesignedSize + QSize(0, window.ExtraHeight()));
    // Moved as a user moves it, then closed.
    const QPoint moved = window.frameGeometry().topLeft() + QPoint(-150, -100);
    window.move(moved);
    QTRY_COMPARE(window.frameGeometry().topLeft(), moved);
    left = window.frameGeometry();
    QVERIFY(window.close());
  }
  TZelkor again;
  again.show();
  QVERIFY(QTest::qWaitForWindowExposed(&again));
  QTRY_COMPARE(again.frameGeometry(), left);
}

// Return that closes a warning box of a bulletin that cannot be reached,
// pressed and then held down, as the keyboard sends it: the box closes, the
// edit box the crawl was started from gets the key's auto-repeats and its
// release, and no further crawl starts. A new stroke of Return in the edit
// box does start the next one. Three rounds.
void ZelkorX11Test::returnHeldOnTheWarningStartsNoCrawl() {
  zelkor::test::TestHttpServer closed;
  closed.Start();
  const std::string base = closed.Url("");
  closed.Stop();  // nothing listens there any more
  zelkor::test::TempDir dir;
  TZelkor window;
  window.DeptURL->setText(QString::fromStdString(base + "/sel/"));
  window.SubjURL->setText(QString::fromStdString(base + "/subj/"));
  window.filename->setText(QString::fromStdString(dir / "out.csv"));
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  window.SubjURL->setFocus();
  QTRY_VERIFY(window.SubjURL->hasFocus());
  ReturnCounter counter(window.SubjURL);

  for (int round = 1; round <= 3; ++round) {
    // The box runs an event loop of its own, under the one this test waits
    // in: the keyboard acts on it from a timer.
    const int repeats = counter.Repeats, releases = counter.Releases;
    int crawlsWithTheBox = 0;
    bool held = false, letGo = false;
    QTimer keyboard;
    keyboard.setInterval(10);
    connect(&keyboard, &QTimer::timeout, [&] {
      QMessageBox* box = OpenWarning();
      if (!held && box && QApplication::activeWindow() == box) {
        crawlsWithTheBox = Crawls(window);
        // Held on the box: it closes at once, and the repeats go to the edit box.
        gDisplay->Run("xdotool keydown Return");
        held = true;
      } else if (held && !letGo && counter.Repeats >= repeats + 10) {
        gDisplay->Run("xdotool keyup Return");
        letGo = true;
      } else if (letGo && box && !box->property("closed").toBool()) {
        // A crawl the key started after all: closed, so the test can say so.
        box->setProperty("closed", true);
        box->button(QMessageBox::Ok)->click();
      }
    });
    keyboard.start();
    // A key stroke in the edit box starts the crawl, whose first request
    // fails; the stroke's release and the held key's come to the edit box.
    gDisplay->Run("xdotool key Return");
    QTRY_VERIFY2_WITH_TIMEOUT(
        letGo && counter.Releases == releases + 2,
        qPrintable(QString("round %1: held %2, let go %3, %4 repeats, %5 releases, %6 crawls")
                       .arg(round)
                       .arg(held)
                       .arg(letGo)
                       .arg(counter.Repeats - repeats)
                       .arg(counter.Releases - releases)
                       .arg(Crawls(window))),
        kCrawlTimeoutMs);
    QCOMPARE(crawlsWithTheBox, round);
    QTRY_COMPARE_WITH_TIMEOUT(window.Go->text(), QString("Go!"), kCrawlTimeoutMs);
    QTRY_VERIFY(window.StatusBarText().startsWith("Nothing harvested"));
    QVERIFY(!OpenWarning());
    QCOMPARE(Crawls(window), round);
    QTRY_VERIFY(window.SubjURL->hasFocus());
  }
}

int main(int argc, char** argv) {
  zelkor::test::XDisplay display;
  if (display.Start()) {
    gDisplay = &display;
    setenv("DISPLAY", display.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else {
    gNoDisplay = "No X server with a window manager for this test: " + display.Problem();
  }
  QApplication app(argc, argv);
  ZelkorX11Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "zelkor_x11_test.moc"
