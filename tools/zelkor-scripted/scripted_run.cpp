#include "scripted_run.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include "app/find_bar.h"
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

// Waits for the question about the Departments URL's missing "/", takes its
// picture and adds the "/"; closes the window Delay ms into the crawl and
// takes the picture of the next start.
void ShootMissingSlash(TZelkor& Window, const QString& Folder, int Delay) {
  auto* poll = new QTimer(&Window);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, &Window, [&Window, Folder, Delay, poll] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible() || box->objectName() != "MissingSlash") continue;
      poll->stop();
      box->grab().save(Folder + "/missing-slash.png");
      box->findChild<QPushButton*>("AddSlash")->click();
      QTimer::singleShot(Delay, &Window, [&Window, Folder] {
        Window.close();
        auto* next = new TZelkor;
        next->setAttribute(Qt::WA_DeleteOnClose);
        next->show();
        QTimer::singleShot(100, next, [next, Folder] {
          next->grab().save(Folder + "/window-stopped.png");
          next->close();
          QCoreApplication::quit();
        });
      });
      return;
    }
  });
  poll->start();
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
    const int delay = Run.ShotDelayMs;
    // The pictures end with the window that the next start opens, after this one has closed.
    QApplication::setQuitOnLastWindowClosed(false);
    QTimer::singleShot(Run.ShotDelayMs, &Window, [&Window, folder] {
      if (Window.Go->text() == "Pause") Window.grab().save(folder + "/window-crawl.png");
    });
    auto crawls = std::make_shared<int>(0);
    QObject::connect(&Window, &TZelkor::GoCaptionChanged, &Window,
                     [&Window, folder, delay, crawls](const QString& Caption) {
                       if (Caption != "Go!" || ++*crawls > 1) return;
                       // After the outcome has reached the status bar (it is shown from the event loop).
                       QTimer::singleShot(100, &Window, [&Window, folder, delay] {
                         Window.grab().save(folder + "/window-done.png");
                         TPreferencesDialog preferences(Window.CrawlSettings, &Window);
                         preferences.show();
                         preferences.grab().save(folder + "/preferences.png");
                         preferences.hide();
                         // The find bar on the last class's call number, once the list
                         // has scrolled to it (it scrolls at its next frame).
                         Window.ShowFindBar();
                         Window.FindBar->Text->setText("callnumber");
                         Window.FindInStatus(false, false);
                         QTimer::singleShot(200, &Window, [&Window, folder, delay] {
                           Window.grab().save(folder + "/find-bar.png");
                           Window.FindBar->CloseButton->click();
                           // A second crawl, its Departments URL without the final "/": the
                           // question, then the crawl with the "/" added, closed half-way; the
                           // next start tells how it ended.
                           Window.DeptURL->setText(Window.DeptURL->text().chopped(1));
                           QTimer::singleShot(0, &Window, [&Window] { Window.GoClick(); });
                           ShootMissingSlash(Window, folder, delay);
                         });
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
