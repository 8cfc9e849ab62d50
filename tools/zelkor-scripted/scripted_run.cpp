#include "scripted_run.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include "app/preferences_dialog.h"
#include "app/status_model.h"
#include "app/zelkor_window.h"

namespace zelkor {

namespace {

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

void StartScriptedRun(TZelkor& Window, const ScriptedRun& Run) {
  if (Run.SubjectsURL) Window.SubjURL->setText(*Run.SubjectsURL);
  if (Run.DepartmentsURL) Window.DeptURL->setText(*Run.DepartmentsURL);
  if (Run.Output) Window.filename->setText(*Run.Output);

  auto clock = std::make_shared<QElapsedTimer>();
  auto idleRss = std::make_shared<long>(0);
  if (Run.QuitAtEnd) {
    QObject::connect(
        &Window, &TZelkor::GoCaptionChanged, &Window, [&Window, clock, idleRss](const QString& Caption) {
          if (Caption != "Go!") return;
          std::fprintf(
              stderr,
              "zelkor-scripted: %d status lines in %.3f s; peak RSS %ld KiB, before the crawl %ld KiB\n",
              Window.StatusLines->Count(), clock->nsecsElapsed() / 1e9, PeakRssKiB(), *idleRss);
          QTimer::singleShot(0, &Window, &QWidget::close);
        });
  }
  if (Run.ShotsFolder) {
    const QString folder = *Run.ShotsFolder;
    QTimer::singleShot(Run.ShotDelayMs, &Window, [&Window, folder] {
      if (Window.Go->text() == "Pause") Window.grab().save(folder + "/window-crawl.png");
    });
    QObject::connect(&Window, &TZelkor::GoCaptionChanged, &Window, [&Window, folder](const QString& Caption) {
      if (Caption != "Go!") return;
      // After the outcome has reached the status bar (it is shown from the event loop).
      QTimer::singleShot(100, &Window, [&Window, folder] {
        Window.grab().save(folder + "/window-done.png");
        TPreferencesDialog preferences(Window.CrawlSettings, &Window);
        preferences.show();
        preferences.grab().save(folder + "/preferences.png");
        Window.close();
      });
    });
  }
  QTimer::singleShot(0, &Window, [&Window, clock, idleRss] {
    *idleRss = PeakRssKiB();
    clock->start();
    Window.GoClick();
  });
}

}  // namespace zelkor
