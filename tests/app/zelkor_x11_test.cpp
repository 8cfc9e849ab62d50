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
#include <QWindow>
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

// Counts the key events that reach one widget, as the X server sent them.
class KeyCounter : public QObject {
 public:
  explicit KeyCounter(QWidget* Target) { Target->installEventFilter(this); }
  // Presses of Return, repeats or not; releases of Shift.
  int ReturnPresses = 0;
  int ShiftReleases = 0;

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease) {
      const auto* key = static_cast<QKeyEvent*>(Event);
      if (Event->type() == QEvent::KeyPress && key->key() == Qt::Key_Return) ++ReturnPresses;
      if (Event->type() == QEvent::KeyRelease && key->key() == Qt::Key_Shift) ++ShiftReleases;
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
    // The window system's frame: QWidget's own copy may lag until the next move.
    const auto frame = [&] { return window.windowHandle()->frameGeometry(); };
    QTRY_VERIFY2_WITH_TIMEOUT(
        frame().top() < window.geometry().top(),
        qPrintable(QString("frame %1,%2 client %3,%4, %5")
                       .arg(frame().x())
                       .arg(frame().y())
                       .arg(window.geometry().x())
                       .arg(window.geometry().y())
                       .arg(QString::fromStdString(gDisplay->Run(
                           "xprop -id " + std::to_string(window.winId()) + " _NET_FRAME_EXTENTS WM_STATE")))),
        kCrawlTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(std::abs(frame().center().x() - screen.center().x()) <= 1 &&
                                  std::abs(frame().center().y() - screen.center().y()) <= 1,
                              qPrintable(QString("frame at %1,%2 size %3x%4")
                                             .arg(frame().x())
                                             .arg(frame().y())
                                             .arg(frame().width())
                                             .arg(frame().height())),
                              kCrawlTimeoutMs);
    QVERIFY(screen.contains(frame()));
    QCOMPARE(frame().size(), TZelkor::DesignedSize + QSize(0, window.ExtraHeight()));
    // Moved as a user moves it, once the window is placed, then closed.
    QTRY_VERIFY_WITH_TIMEOUT(!window.Placing(), kCrawlTimeoutMs);
    QVERIFY(std::abs(frame().center().x() - screen.center().x()) <= 1);
    const QPoint moved = frame().topLeft() + QPoint(-150, -100);
    window.move(moved);
    QTRY_COMPARE(frame().topLeft(), moved);
    left = frame();
    QVERIFY(window.close());
  }
  TZelkor again;
  again.show();
  QVERIFY(QTest::qWaitForWindowExposed(&again));
  QTRY_COMPARE(again.windowHandle()->frameGeometry(), left);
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
  KeyCounter counter(window.SubjURL);

  for (int round = 1; round <= 3; ++round) {
    // The box runs an event loop of its own, under the one this test waits
    // in: the keyboard acts on it from a timer.
    const int presses = counter.ReturnPresses, shifts = counter.ShiftReleases;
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
      } else if (held && !letGo && counter.ReturnPresses >= presses + 10) {
        // Let go, then Shift: once its release is here, so is all of Return.
        gDisplay->Run("xdotool keyup Return key Shift_L");
        letGo = true;
      } else if (letGo && box && !box->property("closed").toBool()) {
        // A crawl the key started after all: closed, so the test can say so.
        box->setProperty("closed", true);
        box->button(QMessageBox::Ok)->click();
      }
    });
    keyboard.start();
    // A key stroke in the edit box starts the crawl, whose first request fails.
    gDisplay->Run("xdotool key Return");
    QTRY_VERIFY2_WITH_TIMEOUT(letGo && counter.ShiftReleases == shifts + 1,
                              qPrintable(QString("round %1: held %2, let go %3, %4 presses, %5 crawls")
                                             .arg(round)
                                             .arg(held)
                                             .arg(letGo)
                                             .arg(counter.ReturnPresses - presses)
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
