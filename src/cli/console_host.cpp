#include "cli/console_host.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>

#include "crawl/progress_text.h"
#include "text/control_pictures.h"

namespace zelkor::cli {

namespace {

// Status lines gathered before a write to a file or a pipe; a terminal gets each line at once.
constexpr size_t kStatusBuffer = 4096;

// Whether two descriptors are the same terminal.
bool SameTerminal(int A, int B) {
  struct stat a, b;
  return isatty(A) == 1 && isatty(B) == 1 && fstat(A, &a) == 0 && fstat(B, &b) == 0 && a.st_rdev == b.st_rdev;
}

}  // namespace

ConsoleHost::ConsoleHost(ConsoleSettings Settings)
    : Settings_(std::move(Settings)), Errors_(STDERR_FILENO, Settings_.GiveUp, 0) {
  if (Settings_.StatusFd >= 0) {
    Status_ = std::make_unique<SlicedStream>(Settings_.StatusFd, Settings_.GiveUp, kStatusBuffer);
    StatusOnTerminal_ = Status_->IsTerminal();
    ProgressUnderStatus_ =
        Settings_.ShowProgress && StatusOnTerminal_ && SameTerminal(Settings_.StatusFd, STDERR_FILENO);
  }
  // Before the first page: where the crawl starts, not "0 of 0".
  if (Settings_.ShowProgress) DrawProgress();
}

int32_t ConsoleHost::TextWidth(const std::string& Line) {
  // A terminal shows one column per byte, near enough.
  return static_cast<int32_t>(std::min<size_t>(Line.size(), std::numeric_limits<int32_t>::max() - 10));
}

void ConsoleHost::AppendStatusLine(const std::string& Line) {
  if (!Status_ || PipeBroken_) return;
  if (StatusOnTerminal_) {
    // The progress line lives on standard error; if the status lines share
    // its terminal, each goes in its place and the line comes back below it.
    if (ProgressUnderStatus_) EraseProgress();
    // Only a terminal gets a converted copy, one line at a time.
    (void)Status_->Write(WithControlPictures(Line) + '\n');
    (void)Status_->Flush();
    if (ProgressUnderStatus_ && !Finished_) DrawProgress();
  } else {
    (void)Status_->Write(Line);
    (void)Status_->Write("\n");
  }
  NoteStatusError();
}

void ConsoleHost::NoteStatusError() {
  const int Error = Status_->Error();
  if (Error == EPIPE && !PipeBroken_) {
    // Nobody reads the lines any more (`zelkor-cli | head`): stop the crawl
    // cleanly, as SIGPIPE would have without losing a row.
    PipeBroken_ = true;
    if (Settings_.OnBrokenPipe) Settings_.OnBrokenPipe();
  } else if (Error != 0 && Error != EPIPE && StatusError_ == 0) {
    // The lines are lost (`> /dev/full`); the crawl goes on for its file, and the run fails.
    StatusError_ = Error;
  }
}

void ConsoleHost::PageFetched(const std::string& URL, PageKind, const FetchResult& Page) {
  if (Settings_.Verbose) ShowRequest(URL, Page);
}

void ConsoleHost::Problem(const CrawlProblem& What) {
  ShowError("warning: " + WithControlPictures(What.URL) + ": " + WithControlPictures(What.Detail));
  if (Problems_.size() < kMaxProblems) {
    Problems_.push_back(What);
  } else {
    ProblemsTruncated_ = true;
  }
}

void ConsoleHost::ShowRequest(const std::string& URL, const FetchResult& Page) {
  std::string Outcome = Page.Failed ? "failed (" + Page.Caption + ")" : "HTTP " + std::to_string(Page.Status);
  if (Page.Unchanged) Outcome += ", unchanged";
  if (Page.Attempts > 1) Outcome += ", " + std::to_string(Page.Attempts) + " tries";
  char Seconds[32];
  std::snprintf(Seconds, sizeof Seconds, " in %.3f s", std::chrono::duration<double>(Page.Elapsed).count());
  // Whether the transfers share a connection (HTTP/2) shows here.
  std::string Over;
  if (!Page.Protocol.empty()) Over = " over " + Page.Protocol;
  if (Page.Connection > 0)
    Over += (Over.empty() ? " on connection " : ", connection ") + std::to_string(Page.Connection);
  ShowError("GET " + URL + ": " + Outcome + Seconds + Over);
}

void ConsoleHost::ShowDownloadWarning(const std::string&, const std::string&, const std::string&) {
  // Its warning line came with the problem (Problem); an unreachable bulletin
  // gets the one line of the summary instead.
}

void ConsoleHost::ShowError(const std::string& Message) {
  EraseProgress();
  FlushStatus();
  ToStandardError("zelkor-cli: " + Message + "\n");
  if (Settings_.ShowProgress && !Finished_) DrawProgress();
}

void ConsoleHost::Progress(const CrawlProgress& Now) {
  Last_ = Now;
  if (!Settings_.ShowProgress) return;
  if (Finished_ || std::chrono::steady_clock::now() - LastDraw_ < std::chrono::milliseconds(100)) return;
  DrawProgress();
}

void ConsoleHost::Finish() {
  Finished_ = true;
  EraseProgress();
  FlushStatus();
}

void ConsoleHost::FlushStatus() {
  if (!Status_ || PipeBroken_) return;
  if (!Status_->Flush()) NoteStatusError();
}

void ConsoleHost::ToStandardError(const std::string& Text) {
  (void)Errors_.Write(Text);
  (void)Errors_.Flush();
}

void ConsoleHost::EraseProgress() {
  if (!ProgressShown_) return;
  ToStandardError("\r\x1b[K");
  ProgressShown_ = false;
}

void ConsoleHost::DrawProgress() {
  const auto Now = std::chrono::steady_clock::now();
  LastDraw_ = Now;
  std::string Line = ProgressText(Last_, std::chrono::duration<double>(Now - Start_).count());
  // A line that wrapped could no longer be taken back with one carriage return.
  winsize Size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 1 && Line.size() >= Size.ws_col)
    Line.resize(Size.ws_col - 1u);
  ToStandardError("\r\x1b[K" + Line);
  ProgressShown_ = true;
}

}  // namespace zelkor::cli
