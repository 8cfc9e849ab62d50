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
#include <utility>

#include "app/crawl_notifier.h"
#include "app/outcome_label.h"
#include "app/status_model.h"
#include "app/status_view.h"
#include "app/zelkor_window.h"
#include "crawl/preflight.h"
#include "crawl/progress_text.h"
#include "crawl/worker_thread.h"
#include "history/record_crawl.h"

namespace zelkor {

void TZelkor::GoClick() {
  if (Closing_) return;
  if (!Worker || Worker->Terminated()) {
    if (!MayStartCrawl()) return;
    if (Worker) {
      // The old crawl may still be closing its file and resetting the caption:
      // let it finish first, so that reset cannot land on the new crawl.
      WaitForWorker();
      Worker.reset();
    }
    // A recording of the last crawl goes on beside the new one: it reads the
    // file that crawl published through its own descriptor.
    Worker = std::make_unique<WorkerThread>(*this, PrepareCrawl());
    const int crawl = ++CrawlNumber_;
    Worker->OnFinished = [this, crawl] {
      HandOver_.Notify();
      // The crawl's thread is at its end: what it came to is shown from the
      // event loop, unless a close or a newer crawl has taken over.
      QMetaObject::invokeMethod(
          this,
          [this, crawl] {
            if (crawl == CrawlNumber_) ShowOutcome();
          },
          Qt::QueuedConnection);
    };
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
  // The close waited for the recordings (or the user stopped them); at the
  // window's end any still under way is stopped, rolled back.
  StopRecorders();
  if (!Worker) return;
  const bool running = Worker->Started() && !Worker->Terminated();
  Closing_ = true;
  Worker->Terminate();
  if (Worker->Suspended()) Worker->Resume();
  WaitForWorker();
  if (running) {
    // Said now and at the next start, since the window is going away: where
    // the rows went, and that an earlier harvest was kept.
    ProgressTimer_->stop();
    SubjectsBar->hide();
    const TLastOutcome outcome = EndedCrawl();
    ShowOutcomeText(outcome);
    SaveLastOutcome(outcome);
  }
  Worker.reset();
  Closing_ = false;
}

bool TZelkor::MayStartCrawl() {
  CrawlPlan plan;
  plan.SubjectsURL = SubjURLText();
  plan.DepartmentsURL = DeptURLText();
  plan.OutputPath = QFile::encodeName(filename->text()).toStdString();
  if (CrawlSettings.Cache) plan.CacheDir = QFile::encodeName(CacheFolder()).toStdString();
  if (CrawlSettings.History) plan.HistoryPath = QFile::encodeName(HistoryFileOf(CrawlSettings)).toStdString();
  if (const auto problem = CheckPlan(plan)) {
    const auto [what, remedy] = [&]() -> std::pair<QString, QString> {
      switch (problem->Item) {
        case PlanItem::Fetcher:
          return {"libcurl", "Start Zelkor again once it is installed."};
        case PlanItem::SubjectsURL:
          return {"The Subjects URL", "Correct it and press Go! again."};
        case PlanItem::DepartmentsURL:
          return {"The Departments URL", "Correct it and press Go! again."};
        case PlanItem::CacheFolder:
          return {"The page cache folder",
                  "Move what is in its place, or turn the page cache off in Edit > Preferences."};
        case PlanItem::History:
          return {"The history file", "Choose another in Edit > Preferences, or another text file."};
        case PlanItem::Recording:
          return {"The text file",
                  "Choose a regular file with Browse..., or turn the history off in Edit > Preferences."};
        case PlanItem::Output:
        case PlanItem::Summary:
          break;
      }
      return {"The text file", "Choose another file with Browse..., or a folder you can write to."};
    }();
    const QString said = problem->Whole
                             ? LineText(problem->Problem)
                             : what + " \"" + LineText(problem->Value) + "\" " + LineText(problem->Problem);
    QMessageBox box(QMessageBox::Warning, "Cannot start the crawl", said + ".", QMessageBox::Ok, this);
    box.setObjectName("StartProblem");
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(remedy + " Nothing was fetched and no file was made.");
    box.exec();
    return false;
  }
  // The crawl appends the department pages' names to the URL as typed: without
  // its final "/" every page is looked for in the wrong place.
  if (!plan.DepartmentsURL.empty() && plan.DepartmentsURL.back() != '/') {
    QMessageBox box(QMessageBox::Question, "Departments URL",
                    "The Departments URL does not end with \"/\", so the first department page "
                    "would be fetched from " +
                        LineText(FirstDepartmentPage(plan.DepartmentsURL)) + ".",
                    QMessageBox::NoButton, this);
    box.setObjectName("MissingSlash");
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText("With the \"/\" added it is fetched from " +
                           LineText(FirstDepartmentPage(plan.DepartmentsURL + "/")) + ".");
    QPushButton* add = box.addButton("Add the \"/\"", QMessageBox::AcceptRole);
    add->setObjectName("AddSlash");
    QPushButton* asTyped = box.addButton("Go on as typed", QMessageBox::AcceptRole);
    asTyped->setObjectName("AsTyped");
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(add);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == add) {
      DeptURL->setText(DeptURL->text() + "/");
    } else if (box.clickedButton() != asTyped) {
      return false;
    }
  }
  return true;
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
  emit GoCaptionChanged(Go->text());
}

CrawlFetching TZelkor::PrepareCrawl() {
  SaveTexts();
  CrawlFetching fetching;
  fetching.Options = FetchTimeouts;
  fetching.Options.Retries = CrawlSettings.Retries;
  fetching.Options.Wait = std::chrono::milliseconds(std::llround(CrawlSettings.WaitSeconds * 1000));
  fetching.Source.Jobs = CrawlSettings.Connections;
  if (CrawlSettings.Cache) fetching.Source.CacheDir = QFile::encodeName(CacheFolder()).toStdString();
  fetching.Options.Compressed = CrawlSettings.Compressed;
  fetching.Robots = CrawlSettings.Robots;
  // Settings and the dialog keep control characters out of both.
  fetching.Options.From = CrawlSettings.From.toStdString();
  fetching.Options.Contact = CrawlSettings.Contact.toStdString();
  fetching.Options.AutoWait = CrawlSettings.Adapt;
  fetching.Options.AutoWaitMax =
      std::chrono::milliseconds(std::llround(CrawlSettings.AdaptMaxSeconds * 1000));
  {
    std::lock_guard lock(ProgressMutex_);
    Latest_ = {};
    CacheWarning_.clear();
    EmptyListing_.clear();
    Notice_.clear();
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
  return fetching;
}

void TZelkor::Progress(const CrawlProgress& Now) {
  std::lock_guard lock(ProgressMutex_);
  Latest_ = Now;
}

void TZelkor::Problem(const CrawlProblem& What) {
  std::string listing;
  if (What.Kind == ProblemKind::NoSubjects)
    listing = "the subject index " + What.URL + " lists no subject folder";
  if (What.Kind == ProblemKind::NoClasses)
    listing = "the subject listing " + What.URL + " lists no class folder";
  if (listing.empty()) return;
  std::lock_guard lock(ProgressMutex_);
  if (EmptyListing_.empty()) EmptyListing_ = listing;
}

void TZelkor::Notice(const std::string& Text) {
  std::lock_guard lock(ProgressMutex_);
  Notice_ = Text;
}

void TZelkor::CacheWarning(const std::string& Text) {
  std::lock_guard lock(ProgressMutex_);
  if (CacheWarning_.empty()) CacheWarning_ = Text;
}

void TZelkor::ShowProgress() {
  CrawlProgress now;
  std::string notice;
  {
    std::lock_guard lock(ProgressMutex_);
    now = Latest_;
    notice = Notice_;
  }
  std::string text = ProgressText(now, CrawlClock.Seconds(std::chrono::steady_clock::now()));
  // Shown while the crawl runs: a robots.txt's Crawl-delay is why it goes slower.
  if (!notice.empty()) text += "; " + notice;
  if (CrawlClock.Paused()) text = "Paused: " + text;
  StatusText->setText(QString::fromStdString(text));
  if (now.SubjectCount > 0) {
    SubjectsBar->setRange(0, now.SubjectCount);
    SubjectsBar->setValue(now.SubjectsDone);
  }
}

void TZelkor::ShowOutcome() {
  if (Closing_ || !Worker || !Worker->Finished()) return;
  ProgressTimer_->stop();
  SubjectsBar->hide();
  const TLastOutcome outcome = EndedCrawl();
  ShowOutcomeText(outcome);
  Notifier->CrawlEnded(outcome.Text);
  if (RecordWanted_ && Recordable(Worker->Outcome()))
    StartRecording(Worker->Outcome(), outcome.Text.toStdString());
  Worker->ReleasePublished();
}

TLastOutcome TZelkor::EndedCrawl() {
  TCrawlEnd end;
  end.Crawl = Worker->Outcome();
  end.Output = TakenOutput_.empty() ? QFile::encodeName(filename->text()).toStdString() : TakenOutput_;
  struct stat info {};
  end.OutputExists = !end.Output.empty() && stat(end.Output.c_str(), &info) == 0;
  std::string cacheWarning;
  {
    std::lock_guard lock(ProgressMutex_);
    end.EmptyListing = EmptyListing_;
    cacheWarning = CacheWarning_;
  }
  std::string text = OutcomeText(end);
  if (!cacheWarning.empty()) text += "; page cache: " + cacheWarning;
  // A recording of the crawl before, which ended while this one ran.
  if (!LateRecording_.empty()) text += "; the crawl before it: " + std::exchange(LateRecording_, {});
  // Open and Show in folder act on the file that holds the rows, or on the
  // earlier file that was kept.
  const std::string& file =
      end.Crawl.Output == TOutputFile::TOutcome::Partial ? end.Crawl.PartialPath : end.Output;
  struct stat fileInfo {};
  const bool regularFile = !file.empty() && stat(file.c_str(), &fileInfo) == 0 && S_ISREG(fileInfo.st_mode);
  return {LineText(text), regularFile ? QFile::decodeName(QByteArray::fromStdString(file)) : QString()};
}

void TZelkor::ShowOutcomeText(const TLastOutcome& Outcome) {
  StatusText->setText(Outcome.Text);
  struct stat info {};
  const bool regularFile = !Outcome.File.isEmpty() &&
                           stat(QFile::encodeName(Outcome.File).constData(), &info) == 0 &&
                           S_ISREG(info.st_mode);
  OutcomeFile_ = regularFile ? Outcome.File : QString();
  OpenOutput->setVisible(regularFile);
  ShowInFolder->setVisible(regularFile);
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
  using TOutcome = TOutputFile::TOutcome;
  const std::string path = Tilde(End.Output);
  const std::string untouched = End.OutputExists ? path + " was left as it was" : "no file was written";
  const CrawlProgress& tally = End.Crawl.Tally;
  const std::string rows = CountOf(tally.RowsWritten, "row", "rows");
  const bool written = End.Crawl.Output == TOutcome::Replaced || End.Crawl.Output == TOutcome::Created ||
                       End.Crawl.Output == TOutcome::Direct;
  if (End.Crawl.Bulletin) return "Nothing harvested: " + End.Crawl.Bulletin->Sentence() + "; " + untouched;
  if (End.Crawl.Robots) return "Nothing harvested: " + End.Crawl.Robots->Sentence() + "; " + untouched;

  // Where the rows of a crawl that did not run to its end are.
  std::string kept = untouched;
  if (End.Crawl.Output == TOutcome::Partial) {
    kept = rows + " in " + Tilde(End.Crawl.PartialPath) + "; " + path + " was left as it was";
  } else if (written) {
    kept = rows + " in " + path;
  }
  if (!End.Crawl.ErrorMessage.empty()) return "Stopped by an error: " + kept + "; " + End.Crawl.ErrorMessage;

  std::string text;
  if (!End.Crawl.RanToEnd) {
    text = "Stopped: " + kept;
  } else if (tally.RowsWritten == 0) {
    text = "Nothing harvested: ";
    if (!End.EmptyListing.empty()) {
      text += End.EmptyListing;
    } else {
      text += tally.ClassesSkipped > 0 ? "every class was skipped" : "the bulletin listed no class";
    }
    text += "; " + (written ? path + " holds no row" : untouched);
  } else {
    text = rows + " written to " + path;
    // Rows came, but not from every subject: the listing that lists nothing is named.
    if (!End.EmptyListing.empty()) {
      text += "; " + CountOf(tally.EmptyListings, "listing", "listings") + " listed nothing (" +
              End.EmptyListing + ")";
    }
  }
  if (tally.ClassesSkipped > 0) text += "; " + CountOf(tally.ClassesSkipped, "class", "classes") + " skipped";
  if (tally.FailedDownloads > 0) {
    text += "; " + CountOf(tally.FailedDownloads, "failed download", "failed downloads");
  }
  if (tally.EmptyClassPages > 0) {
    text += "; " + CountOf(tally.EmptyClassPages, "empty class page", "empty class pages");
  }
  if (tally.RobotsRefused > 0) {
    text += "; " + CountOf(tally.RobotsRefused, "page", "pages") + " disallowed by robots.txt";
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

void TZelkor::ShowOutcomeDetails() {
  QMessageBox box(QMessageBox::Information, "Details", StatusText->text(), QMessageBox::Ok, this);
  box.setObjectName("OutcomeDetailsBox");
  box.setTextFormat(Qt::PlainText);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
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
