// The window's side of a crawl: Go, close, the crawl's host operations, and Open and
// Show in folder on the file it wrote.
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include <cmath>

#include "app/status_model.h"
#include "app/status_view.h"
#include "app/zelkor_window.h"
#include "crawl/progress_text.h"
#include "crawl/worker_thread.h"

namespace zelkor {

void TZelkor::GoClick() {
  if (Closing_) return;
  if (!Worker || Worker->Terminated()) {
    if (Worker) {
      // The old crawl may still be closing its file and resetting the caption:
      // let it finish first, so that reset cannot land on the new crawl.
      WaitForWorker();
      Worker.reset();
    }
    // The last crawl's recording reads its file, which the new crawl replaces.
    JoinRecorder();
    PrepareCrawl();
    Worker = std::make_unique<WorkerThread>(*this);
    Worker->OnFinished = [this] { HandOver_.Notify(); };
    // A new crawl warns again, whatever the user chose in the last one.
    WarningsSilenced_ = false;
  }
  if (Worker->Suspended()) {
    Worker->Resume();
    CrawlClock.Resume(std::chrono::steady_clock::now());
    Go->setText("Pause");
  } else {
    Worker->Suspend();
    CrawlClock.Pause(std::chrono::steady_clock::now());
    Go->setText("Continue");
  }
  ShowProgress();
}

void TZelkor::OnClose() {
  // A finished crawl's recording is completed, not lost.
  JoinRecorder();
  if (!Worker) return;
  Closing_ = true;
  Worker->Terminate();
  if (Worker->Suspended()) Worker->Resume();
  WaitForWorker();
  Worker.reset();
  Closing_ = false;
}

void TZelkor::WaitForWorker() {
  // A blocking hand-over to the GUI thread deadlocks if the GUI thread waits
  // without serving it: the worker may be inside one, or about to make one, and
  // cannot reach its end until it is served. So wait by serving; the worker's
  // OnFinished wakes this wait.
  const WorkerThread* worker = Worker.get();
  HandOver_.ServeUntil([worker] { return !worker->Started() || worker->Finished(); });
}

void TZelkor::Synchronize(const std::function<void()>& Method) {
  HandOver_.Synchronize(Method);
}

std::string TZelkor::DeptURLText() {
  return DeptURL->text().toUtf8().toStdString();
}

std::string TZelkor::SubjURLText() {
  return SubjURL->text().toUtf8().toStdString();
}

std::string TZelkor::FilenameText() {
  TakenOutput_ = QFile::encodeName(filename->text()).toStdString();
  return TakenOutput_;
}

int32_t TZelkor::TextWidth(const std::string& Line) {
  // The shown text is capped, so even a huge line is measured quickly and its
  // width stays far from overflowing.
  return Status->TextWidth(Line);
}

int32_t TZelkor::HorizontalExtent() {
  return Status->HorizontalExtent();
}

void TZelkor::SetHorizontalExtent(int32_t Extent) {
  Status->SetHorizontalExtent(Extent);
}

void TZelkor::AppendStatusLine(const std::string& Line) {
  StatusLines->Append(Line);
}

bool TZelkor::AutoScroll() {
  return autoscroll->isChecked();
}

void TZelkor::SelectLastStatusLine() {
  Status->SelectLast();
}

void TZelkor::SetGoCaption(const std::string& Caption) {
  Go->setText(QString::fromUtf8(Caption));
  // The crawl's last hand-over: once it returns, the crawl's thread ends.
  if (Caption == "Go!" && !Closing_)
    QMetaObject::invokeMethod(this, &TZelkor::ShowOutcome, Qt::QueuedConnection);
  emit GoCaptionChanged(Go->text());
}

void TZelkor::PrepareCrawl() {
  SaveTexts();
  CrawlFetch_ = FetchTimeouts;
  CrawlFetch_.Retries = CrawlSettings.Retries;
  CrawlFetch_.Wait = std::chrono::milliseconds(std::llround(CrawlSettings.WaitSeconds * 1000));
  CrawlChoice_ = {};
  CrawlChoice_.Jobs = CrawlSettings.Connections;
  if (CrawlSettings.Cache) CrawlChoice_.CacheDir = QFile::encodeName(CacheFolder()).toStdString();
  {
    std::lock_guard lock(ProgressMutex_);
    Latest_ = {};
    AnyAnswer_ = false;
    FirstFailedURL_.clear();
    FirstFailureText_.clear();
    CacheWarning_.clear();
  }
  TakenOutput_.clear();
  RecordWanted_ = CrawlSettings.History;
  RecordInto_ = HistoryFileOf(CrawlSettings);
  CrawlStarted_ = std::chrono::system_clock::now();
  CrawlSubjectsURL_ = SubjURL->text().toStdString();
  CrawlDepartmentsURL_ = DeptURL->text().toStdString();
  CrawlClock.Start(std::chrono::steady_clock::now());
  OutcomeFile_.clear();
  OpenOutput->hide();
  ShowInFolder->hide();
  OpenHistory->hide();
  SubjectsBar->setRange(0, 1);
  SubjectsBar->setValue(0);
  SubjectsBar->show();
  ShowProgress();
  ProgressTimer_->start();
}

void TZelkor::Progress(const CrawlProgress& Now) {
  std::lock_guard lock(ProgressMutex_);
  Latest_ = Now;
}

void TZelkor::AwaitingPage() {
  // The GUI thread need not check on for the line after the one it just
  // showed: it comes once the page is there.
  HandOver_.Away();
}

void TZelkor::PageFetched(const std::string& URL, PageKind, const FetchResult& Page) {
  std::lock_guard lock(ProgressMutex_);
  if (!Page.Failed) {
    AnyAnswer_ = true;
  } else if (FirstFailedURL_.empty()) {
    FirstFailedURL_ = URL;
    FirstFailureText_ = Page.Text.empty() ? Page.Caption : Page.Text;
  }
}

std::unique_ptr<PageSource> TZelkor::MakePageSource(std::function<bool()> StopRequested) {
  return MakeChosenPageSource(CrawlFetch_, CrawlChoice_, std::move(StopRequested),
                              [this](const std::string& Text) {
                                std::lock_guard lock(ProgressMutex_);
                                if (CacheWarning_.empty()) CacheWarning_ = Text;
                              });
}

void TZelkor::ShowProgress() {
  CrawlProgress now;
  {
    std::lock_guard lock(ProgressMutex_);
    now = Latest_;
  }
  std::string text = ProgressText(now, CrawlClock.Seconds(std::chrono::steady_clock::now()));
  if (CrawlClock.Paused()) text = "Paused: " + text;
  StatusText->setText(QString::fromStdString(text));
  if (now.SubjectCount > 0) {
    SubjectsBar->setRange(0, now.SubjectCount);
    SubjectsBar->setValue(now.SubjectsDone);
  }
}

void TZelkor::ShowOutcome() {
  if (Closing_ || !Worker || !Worker->Terminated()) return;
  // The caption's reset was the crawl's last hand-over; its thread is ending.
  WaitForWorker();
  ProgressTimer_->stop();
  SubjectsBar->hide();
  TCrawlEnd end;
  end.Tally = Worker->Tally();
  const auto outcome = Worker->OutputOutcome();
  end.Written = outcome == TOutputFile::TOutcome::Replaced || outcome == TOutputFile::TOutcome::Created ||
                outcome == TOutputFile::TOutcome::Direct;
  end.Output = TakenOutput_.empty() ? QFile::encodeName(filename->text()).toStdString() : TakenOutput_;
  struct stat info {};
  end.OutputExists = !end.Output.empty() && stat(end.Output.c_str(), &info) == 0;
  end.Error = Worker->ErrorMessage();
  std::string cacheWarning;
  {
    std::lock_guard lock(ProgressMutex_);
    end.NoServerAnswered = !AnyAnswer_ && !FirstFailedURL_.empty();
    const QUrl failed(QString::fromStdString(FirstFailedURL_));
    end.FailedHost = failed.host().toStdString();
    if (failed.port() != -1) end.FailedHost += ":" + std::to_string(failed.port());
    end.FailureText = FirstFailureText_;
    cacheWarning = CacheWarning_;
  }
  std::string text = OutcomeText(end);
  if (!cacheWarning.empty()) text += "; page cache: " + cacheWarning;
  StatusText->setText(DisplayText(text));
  StatusText->setToolTip(end.NoServerAnswered ? DisplayText(end.FailureText) : QString());
  const bool regularFile = end.OutputExists && S_ISREG(info.st_mode);
  OutcomeFile_ = regularFile ? QFile::decodeName(QByteArray::fromStdString(end.Output)) : QString();
  OpenOutput->setVisible(regularFile);
  ShowInFolder->setVisible(regularFile);
  // Only a harvest that ran to its end, its file in place, is recorded.
  if (RecordWanted_ && Worker->RanToEnd() && end.Written && regularFile) StartRecording(end.Output, text);
}

QString TZelkor::StatusBarText() const {
  return StatusText->text();
}

namespace {

// The path with the home folder shown as "~".
std::string Tilde(const std::string& Path) {
  const std::string home = QFile::encodeName(QDir::homePath()).toStdString();
  if (!home.empty() && home != "/" && Path.size() > home.size() && Path.compare(0, home.size(), home) == 0 &&
      Path[home.size()] == '/') {
    return "~" + Path.substr(home.size());
  }
  return Path;
}

}  // namespace

std::string OutcomeText(const TCrawlEnd& End) {
  const std::string path = Tilde(End.Output);
  const std::string untouched = End.OutputExists ? path + " was left as it was" : "no file was written";
  const CrawlProgress& tally = End.Tally;
  std::string text;
  if (!End.Error.empty()) {
    text = "Stopped by an error: ";
    text += End.Written ? CountOf(tally.RowsWritten, "row", "rows") + " in " + path : untouched;
    return text + "; " + End.Error;
  }
  if (End.Written) {
    text = CountOf(tally.RowsWritten, "row", "rows") + " written to " + path;
  } else if (End.NoServerAnswered) {
    return "Nothing harvested: the server at " + End.FailedHost + " could not be reached; " + untouched;
  } else {
    text =
        "Nothing harvested: " +
        std::string(tally.ClassesSkipped > 0 ? "every class was skipped" : "the bulletin listed no class") +
        "; " + untouched;
  }
  if (tally.ClassesSkipped > 0) text += "; " + CountOf(tally.ClassesSkipped, "class", "classes") + " skipped";
  if (tally.FailedDownloads > 0) {
    text += "; " + CountOf(tally.FailedDownloads, "failed download", "failed downloads");
  }
  if (tally.EmptyClassPages > 0) {
    text += "; " + CountOf(tally.EmptyClassPages, "empty class page", "empty class pages");
  }
  return text;
}

void TZelkor::OpenOutcomeFile() {
  if (OutcomeFile_.isEmpty() || QDesktopServices::openUrl(QUrl::fromLocalFile(OutcomeFile_))) return;
  QMessageBox box(QMessageBox::Warning, "Open", "No program could open " + OutcomeFile_ + ".",
                  QMessageBox::Ok, this);
  box.setObjectName("OpenFailed");
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText(
      "The desktop has no program for CSV files, or no way to start one (xdg-open, from the xdg-utils "
      "package). Install a spreadsheet or a text editor and xdg-utils, or open the file from the program "
      "itself.");
  box.exec();
}

void TZelkor::ShowOutcomeFolder() {
  if (OutcomeFile_.isEmpty()) return;
  const QString folder = QFileInfo(OutcomeFile_).absolutePath();
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return;
  QMessageBox box(QMessageBox::Warning, "Show in folder",
                  "No file manager could show " + folder + ", the folder that holds " + OutcomeFile_ + ".",
                  QMessageBox::Ok, this);
  box.setObjectName("ShowInFolderFailed");
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText(
      "The desktop has no file manager, or no way to start one (xdg-open, from the xdg-utils package). "
      "Install them, or open the folder yourself.");
  box.exec();
}

void TZelkor::ShowDownloadWarning(const std::string& URL, const std::string& Caption,
                                  const std::string& Text) {
  // The user asked for no more boxes in this crawl: the status lines still tell
  // of the failure, and the crawl goes straight on.
  if (WarningsSilenced_) return;

  QString message = DisplayText(Text);
  if (!message.isEmpty()) message += "\n\n";
  message += DisplayText(URL);
  // Owned by the main window, so it stays above it, but not modal, with a loop
  // of its own: the worker waits here until the user closes the box, while the
  // main window stays usable (the user can still pause).
  QMessageBox box(QMessageBox::Warning, DisplayText(Caption), message, QMessageBox::Ok, this);
  box.setObjectName("DownloadWarning");
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::NonModal);
  box.setCheckBox(new QCheckBox("Don't warn again during this crawl"));
  QEventLoop loop;
  connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  ++WarningsOpen_;
  box.show();
  loop.exec();
  --WarningsOpen_;
  if (box.checkBox()->isChecked()) WarningsSilenced_ = true;
  if (CloseAfterWarning_ && WarningsOpen_ == 0) {
    CloseAfterWarning_ = false;
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
  }
}

}  // namespace zelkor
