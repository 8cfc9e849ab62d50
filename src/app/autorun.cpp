/*
 * Runs a crawl without a user, by filling the window's edit boxes from the environment and
 * clicking Go from the event loop. ArmAutoRun only sets this up and returns; the clock and the
 * idle memory figure are shared pointers because the lambdas that use them run later.
 */
#include "app/autorun.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/status_model.h"
#include "app/zelkor_window.h"

namespace zelkor {

namespace {

// A high-water mark that never falls, which is why the idle figure has to be read before the
// crawl. Linux gives ru_maxrss in KiB.
long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void SetFromEnvironment(QLineEdit* Edit, const char* Name) {
  if (const char* value = std::getenv(Name)) Edit->setText(QString::fromLocal8Bit(value));
}

}  // namespace

bool ArmAutoRun(TZelkor& Window) {
  const char* mode = std::getenv("ZELKOR_AUTORUN");
  if (!mode || !*mode) return false;
  SetFromEnvironment(Window.SubjURL, "ZELKOR_AUTORUN_SUBJ_URL");
  SetFromEnvironment(Window.DeptURL, "ZELKOR_AUTORUN_DEPT_URL");
  SetFromEnvironment(Window.filename, "ZELKOR_AUTORUN_OUTPUT");
  const bool quitAtEnd = QByteArray(mode) == "quit";

  auto clock = std::make_shared<QElapsedTimer>();
  auto idleRss = std::make_shared<long>(0);
  if (quitAtEnd) {
    QObject::connect(
        &Window, &TZelkor::GoCaptionChanged, &Window, [&Window, clock, idleRss](const QString& Caption) {
          // Other captions belong to a crawl still under way; "Go!" coming back marks its end.
          if (Caption != "Go!") return;
          std::fprintf(
              stderr,
              "zelkor autorun: %d status lines in %.3f s; peak RSS %ld KiB, before the crawl %ld KiB\n",
              Window.StatusLines->Count(), clock->nsecsElapsed() / 1e9, PeakRssKiB(), *idleRss);
          // Closes from the event loop, after the code that emitted the signal has returned.
          QTimer::singleShot(0, &Window, &QWidget::close);
        });
  }
  QTimer::singleShot(0, &Window, [&Window, clock, idleRss] {
    *idleRss = PeakRssKiB();
    clock->start();
    Window.GoClick();
  });
  return true;
}

}  // namespace zelkor
