// The window's side of the history of harvests: recording a finished crawl and
// View > History.
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <utility>

#include "app/history_window.h"
#include "app/outcome_label.h"
#include "app/status_model.h"
#include "app/zelkor_window.h"
#include "crawl/worker_thread.h"
#include "history/record_crawl.h"

namespace zelkor {

void TZelkor::StartRecording(const CrawlOutcome& Crawl, const std::string& Text) {
  JoinRecorder();
  history::FinishedCrawl crawl;
  crawl.File = Crawl.Published;
  crawl.SubjectsURL = CrawlSubjectsURL_;
  crawl.DepartmentsURL = CrawlDepartmentsURL_;
  crawl.Started = CrawlStarted_;
  crawl.Finished = std::chrono::system_clock::now();
  crawl.Skipped = Crawl.Tally.ClassesSkipped;
  crawl.FailedDownloads = Crawl.Tally.FailedDownloads;
  StatusText->setText(DisplayText(Text + "; recording it in the history"));
  const int generation = ++RecordGeneration_;
  const std::string into = QFile::encodeName(RecordInto_).toStdString();
  RecordingNow_ = true;
  // A large harvest takes a moment to record: the window stays responsive.
  Recorder_ = std::thread([this, generation, into, crawl = std::move(crawl), Text] {
    history::RecordOutcome outcome = history::RecordCrawl(into, crawl);
    // Queued to the GUI thread; the window joins this thread before it goes,
    // and an event still queued then goes with it.
    QMetaObject::invokeMethod(
        this,
        [this, generation, outcome = std::move(outcome), Text] {
          RecordingNow_ = false;
          if (generation != RecordGeneration_) return;
          if (outcome.Id) {
            StatusText->setText(DisplayText(Text + "; recorded as harvest " + std::to_string(*outcome.Id)));
            OpenHistory->show();
            if (HistoryWindow && HistoryWindow->isVisible()) HistoryWindow->Reload();
          } else {
            // The file is as the crawl wrote it; only the history is without it.
            const std::string problem = "not recorded in the history: " + outcome.Error;
            StatusText->setText(DisplayText(Text + "; " + problem));
            StatusText->setToolTip(DisplayText(problem));
          }
        },
        Qt::QueuedConnection);
  });
}

void TZelkor::JoinRecorder() {
  if (!Recorder_.joinable()) return;
  Recorder_.join();
  ++RecordGeneration_;
  RecordingNow_ = false;
}

void TZelkor::ShowHistory() {
  const QString file = HistoryFileOf(CrawlSettings);
  if (!HistoryWindow) {
    HistoryWindow = new THistoryWindow(file, this);
  } else if (file != HistoryWindow->File()) {
    HistoryWindow->SetFile(file);
  } else {
    HistoryWindow->Reload();
  }
  HistoryWindow->show();
  HistoryWindow->raise();
  HistoryWindow->activateWindow();
}

}  // namespace zelkor
