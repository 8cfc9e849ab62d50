// The window's side of the history of harvests: recording a finished crawl and
// View > History.
#include <QFile>
#include <QLabel>
#include <QMessageBox>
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
  const QString file = OutcomeFile_;
  // A large harvest takes a moment to record, and another program may hold the
  // history for a while: the GUI thread never waits for this thread. It reads
  // the file the crawl published through its own descriptor, so a new crawl
  // may replace the file meanwhile.
  std::thread& recorder = Recorders_.emplace_back();
  recorder = std::thread([this, generation, into, crawl = std::move(crawl), Text, file] {
    history::HistoryStore::Watch watching;
    watching.Stop = [this] { return StopRecordings_.load(); };
    watching.Waiting = [this, generation, Text] {
      QMetaObject::invokeMethod(
          this,
          [this, generation, Text] {
            if (generation == RecordGeneration_ && !CrawlRunning())
              StatusText->setText(DisplayText(
                  Text +
                  "; recording it in the history (waiting for another program that is writing to it)"));
          },
          Qt::QueuedConnection);
    };
    history::RecordOutcome outcome = history::RecordCrawl(into, crawl, watching);
    // Queued to the GUI thread; the window joins every recorder before it
    // goes, and an event still queued then goes with it.
    QMetaObject::invokeMethod(
        this,
        [this, id = std::this_thread::get_id(), generation, outcome = std::move(outcome), Text, file] {
          RecordingEnded(id, generation, outcome, Text, file);
        },
        Qt::QueuedConnection);
  });
}

void TZelkor::RecordingEnded(std::thread::id Recorder, int Generation, const history::RecordOutcome& Outcome,
                             const std::string& Text, const QString& File) {
  // The thread has nothing left to do but return.
  for (auto it = Recorders_.begin(); it != Recorders_.end(); ++it) {
    if (it->get_id() != Recorder) continue;
    it->join();
    Recorders_.erase(it);
    break;
  }
  std::string said;
  if (Outcome.Id) {
    said = "recorded as harvest " + std::to_string(*Outcome.Id);
    OpenHistory->show();
    if (HistoryWindow && HistoryWindow->isVisible()) HistoryWindow->Reload();
  } else {
    // The file is as the crawl wrote it; only the history is without it.
    said = "not recorded in the history: " + (Outcome.Stopped ? std::string("stopped") : Outcome.Error);
  }
  if (CloseAfterRecording_) {
    // The newest recording's outcome is the window's last; an older one's is told with it.
    if (Generation == RecordGeneration_) {
      ClosingOutcome_ = {DisplayText(Text + "; " + said), File};
      ClosingRecorded_ = Outcome.Id.has_value();
    } else {
      LateRecording_ = said;
    }
    if (!Recorders_.empty()) return;
    CloseAfterRecording_ = false;
    if (FinishingBox_) FinishingBox_->hide();
    // Said at the next start, since the window is going away.
    if (!LateRecording_.empty()) {
      ClosingOutcome_.Text += DisplayText("; the crawl before it: " + std::exchange(LateRecording_, {}));
      ClosingRecorded_ = false;
    }
    if (!ClosingRecorded_) SaveLastOutcome(ClosingOutcome_);
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
    return;
  }
  if (Generation != RecordGeneration_ || CrawlRunning()) {
    // A newer crawl has the status bar: its outcome will tell of this one too.
    LateRecording_ = said;
    return;
  }
  StatusText->setText(DisplayText(Text + "; " + said));
  if (!Outcome.Id) StatusText->setToolTip(DisplayText(said));
}

bool TZelkor::CrawlRunning() const {
  return Worker && Worker->Started() && !Worker->Terminated();
}

void TZelkor::AskToFinishRecording() {
  CloseAfterRecording_ = true;
  if (!FinishingBox_) {
    FinishingBox_ = new QMessageBox(QMessageBox::Information, "Recording the harvest",
                                    "Finishing the recording of the last harvest in the history...",
                                    QMessageBox::NoButton, this);
    FinishingBox_->setObjectName("FinishingRecording");
    FinishingBox_->setTextFormat(Qt::PlainText);
    FinishingBox_->setInformativeText(
        "The window closes once it is done. Stop it, and nothing of this harvest is recorded; its file stays "
        "as it is.");
    FinishingBox_->setWindowModality(Qt::NonModal);
    QPushButton* stop = FinishingBox_->addButton("Stop recording", QMessageBox::DestructiveRole);
    stop->setObjectName("StopRecording");
    QPushButton* wait = FinishingBox_->addButton("Keep the window open", QMessageBox::RejectRole);
    wait->setObjectName("KeepOpen");
    FinishingBox_->setDefaultButton(wait);
    // The box only asks: the recording goes on, or is stopped, on its own thread.
    connect(FinishingBox_, &QMessageBox::buttonClicked, this, [this, stop](QAbstractButton* Button) {
      if (Button == stop) {
        StopRecordings_ = true;
      } else {
        CloseAfterRecording_ = false;
      }
    });
  }
  FinishingBox_->show();
  FinishingBox_->raise();
}

void TZelkor::StopRecorders() {
  StopRecordings_ = true;
  // A stopped recording rolls back within moments, whatever it waited for.
  for (std::thread& recorder : Recorders_) recorder.join();
  Recorders_.clear();
  ++RecordGeneration_;
  StopRecordings_ = false;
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
