// What the user does with a long status list, timed: with 100,000 lines (or N)
// of a crawl in the window, shown on Qt's offscreen platform, each of Select
// All, Copy, a find whose line is the last one, a find that matches nothing
// (every line searched), a scroll to the found line, and the next lines logged
// with every line selected. Each against one target: within 100 ms, the time a
// click still feels answered at once. Exits 1 only when a step did the wrong
// thing: timings scatter on a shared machine, so a missed target is reported,
// not fatal.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/find_bar.h"
#include "app/status_model.h"
#include "app/status_view.h"
#include "app/zelkor_window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kTargetMs = 100;

// Lines shaped like a crawl's: a download, then fields.
std::string LineOf(int I) {
  if (I % 20 == 0)
    return "Downloading http://127.0.0.1:8642/cu/bulletin/uwb/subj/ABCD/20043ABCD" + std::to_string(I) + "/";
  return "  classname = 'Introduction to Applied Things, part " + std::to_string(I) + "'";
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int total = argc > 1 && std::atoi(argv[1]) >= 1'000 ? std::atoi(argv[1]) : 100'000;
  QApplication app(argc, argv);
  zelkor::TZelkor window;
  window.show();
  (void)QTest::qWaitForWindowExposed(&window);
  for (int i = 0; i < total; ++i) {
    window.AppendStatusLine(LineOf(i));
    window.SelectLastStatusLine();
  }
  window.AppendStatusLine("  callnumber = 'the very last line'");
  window.SelectLastStatusLine();
  QApplication::processEvents();
  zelkor::TStatusView* view = window.Status;

  bool allRight = true;
  bool met = true;
  // Times Step and the paint of what it changed.
  const auto step = [&](const char* Name, const std::function<void()>& Step,
                        const std::function<bool()>& Check) {
    const auto start = Clock::now();
    Step();
    view->viewport()->repaint();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const bool right = Check();
    allRight = allRight && right;
    met = met && ms <= kTargetMs;
    std::printf("  %-40s %8.1f ms%s\n", Name, ms, right ? "" : "  WRONG");
  };

  std::printf("window_find: %d lines in the status list, offscreen (target <= %.0f ms each)\n", total + 1,
              kTargetMs);
  step(
      "Select All", [&] { view->selectAll(); },
      [&] { return view->selectionModel()->selection().first().height() == total + 1; });
  step(
      "Copy every line", [&] { view->CopySelection(); },
      [&] { return QGuiApplication::clipboard()->text().count('\n') == total; });
  step(
      "10 lines logged, every line selected",
      [&] {
        for (int i = 0; i < 10; ++i) {
          window.AppendStatusLine(LineOf(total + i));
          window.SelectLastStatusLine();
        }
      },
      [&] { return view->selectionModel()->selection().first().height() == total + 1; });
  window.ShowFindBar();
  step(
      "Find the last line from the first",
      [&] {
        view->SelectByHand(0);
        window.FindBar->Text->setText("the very last");
        window.FindInStatus(true, false);
      },
      [&] { return view->currentIndex().row() == total; });
  step(
      "Find nothing (every line searched)",
      [&] {
        window.FindBar->Text->setText("nowhere at all");
        window.FindInStatus(true, false);
      },
      [&] { return view->currentIndex().row() == total; });
  step(
      "Find a line near the top, round the end",
      [&] {
        window.FindBar->Text->setText("part 1'");
        window.FindInStatus(true, false);
      },
      [&] { return view->currentIndex().row() == 1; });
  std::printf("  %s\n", met ? "all targets met" : "TARGET MISSED");
  if (!allRight) std::printf("  A STEP DID THE WRONG THING\n");
  return allRight ? 0 : 1;
}
