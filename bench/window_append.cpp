// The status list under a long crawl's stream of lines: N lines (200,000 by
// default) handed over one at a time from a worker thread to the window's GUI
// thread, exactly as a crawl logs them (measure, widen the extent when wider,
// append, select the last line with auto-scroll on), with the window shown on
// Qt's offscreen platform so every line is also painted.
//
// Prints the time per line of the first and the last 10,000 lines, the overall
// rate, how often the list was repainted meanwhile, and the peak resident memory
// per line above the idle window's, each against its target (last/first <= 1.5,
// >= 50,000 lines/s, <= 200 bytes per line). Exits 1 only when lines were lost:
// timings scatter on a shared machine, so a missed target is reported, not fatal.
#include <QApplication>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/status_model.h"
#include "app/status_view.h"
#include "app/zelkor_window.h"

namespace {

using Clock = std::chrono::steady_clock;

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The lines of one class page, as a crawl logs them.
std::vector<std::string> ClassLines(int I) {
  const std::string n = std::to_string(I);
  const std::string url = "http://127.0.0.1:8642/cu/bulletin/uwb/subj/ABCD/20043ABCD" + n + "/";
  return {"Downloading " + url,
          "  course = 'ABCD " + n + "'",
          "  coursecode = '" + n + "'",
          "  department = 'Applied Things'",
          "  departmentcode = 'ABCD'",
          "  subject = 'Applied Things'",
          "  subjectcode = 'ABCD'",
          "  division = 'Undergraduate'",
          "  divisioncode = 'X" + n + "'",
          "  divisionscode = 'X'",
          "  classname = 'Introduction to Applied Things, part " + n + "'",
          "  classsection = '001'",
          "  year = '2004'",
          "  semester = 'fall'",
          "  instructor = 'Staff'",
          "  students = '42'",
          "  school = 'School of General Studies'",
          "  time = 'MW 9:00-10:15'",
          "  location = 'Room 101'",
          "  callnumber = '1" + n + "'"};
}

// Counts the list's repaints: painting must keep up while lines stream in.
class PaintCounter : public QObject {
 public:
  int Count = 0;
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) ++Count;
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int total = argc > 1 && std::atoi(argv[1]) >= 20'000 ? std::atoi(argv[1]) : 200'000;
  constexpr int kBlock = 10'000;

  QApplication app(argc, argv);
  zelkor::TZelkor window;
  window.show();
  (void)QTest::qWaitForWindowExposed(&window);
  QTest::qWait(100);
  const long idleKiB = PeakRssKiB();
  PaintCounter paints;
  window.Status->viewport()->installEventFilter(&paints);

  std::vector<Clock::time_point> marks;
  std::thread feeder([&] {
    int32_t maxLineWidth = window.HorizontalExtent();
    marks.push_back(Clock::now());
    int sent = 0;
    for (int page = 0; sent < total; ++page) {
      for (const std::string& line : ClassLines(page)) {
        if (sent == total) break;
        window.Synchronize([&] {
          const int32_t width = window.TextWidth(line);
          if (width > maxLineWidth) {
            maxLineWidth = width + 10;
            window.SetHorizontalExtent(maxLineWidth);
          }
          window.AppendStatusLine(line);
          if (window.AutoScroll()) window.SelectLastStatusLine();
        });
        if (++sent % kBlock == 0) marks.push_back(Clock::now());
      }
    }
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  app.exec();
  feeder.join();

  auto perLineUs = [&](size_t block) {
    return std::chrono::duration<double, std::micro>(marks[block + 1] - marks[block]).count() / kBlock;
  };
  const double first = perLineUs(0);
  const double last = perLineUs(marks.size() - 2);
  const double seconds = std::chrono::duration<double>(marks.back() - marks.front()).count();
  const double rate = total / seconds;
  const long peakKiB = PeakRssKiB();
  const double bytesPerLine = (peakKiB - idleKiB) * 1024.0 / total;
  const bool shown = window.StatusLines->Count() == total;

  std::printf("window_append: %d lines through the hand-over, auto-scroll on, offscreen\n", total);
  std::printf("  first %d lines: %.2f us/line\n", kBlock, first);
  std::printf("  last  %d lines: %.2f us/line  (last/first %.2f, target <= 1.5)\n", kBlock, last,
              last / first);
  std::printf("  overall: %.0f lines/s  (target >= 50000)\n", rate);
  std::printf("  list repainted %d times (%.0f per second)\n", paints.Count, paints.Count / seconds);
  std::printf("  peak RSS: %ld KiB idle, %ld KiB after; %.0f bytes per line (target <= 200)\n", idleKiB,
              peakKiB, bytesPerLine);
  const bool met = last / first <= 1.5 && rate >= 50'000 && bytesPerLine <= 200;
  std::printf("  %s\n", met ? "all targets met" : "TARGET MISSED");
  if (!shown) std::printf("  LINES LOST: the list holds %d\n", window.StatusLines->Count());
  return shown ? 0 : 1;
}
