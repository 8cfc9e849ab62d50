#include "cli/console_host.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>

#include "crawl/page_source_choice.h"
#include "text/control_pictures.h"

namespace zelkor::cli {

namespace {

// Status lines gathered before a write to a file or a pipe; a terminal gets each line at once.
constexpr size_t kStatusBuffer = 4096;

}  // namespace

ConsoleHost::ConsoleHost(ConsoleSettings Settings)
    : Settings_(std::move(Settings)), Errors_(STDERR_FILENO, Settings_.GiveUp, 0) {
  if (Settings_.StatusFd >= 0) {
    Status_ = std::make_unique<TSlicedStream>(Settings_.StatusFd, Settings_.GiveUp, kStatusBuffer);
    StatusOnTerminal_ = Status_->IsTerminal();
  }
}

int32_t ConsoleHost::TextWidth(const std::string& Line) {
  // A terminal shows one column per byte, near enough.
  return static_cast<int32_t>(std::min<size_t>(Line.size(), std::numeric_limits<int32_t>::max() - 10));
}

void ConsoleHost::AppendStatusLine(const std::string& Line) {
  if (!Status_ || PipeBroken_) return;
  // The progress line lives on standard error; if the status lines share the
  // terminal, move it out of their way.
  EraseProgress();
  if (StatusOnTerminal_) {
    // Only a terminal gets a converted copy, one line at a time.
    (void)Status_->Write(WithControlPictures(Line) + '\n');
    (void)Status_->Flush();
  } else {
    (void)Status_->Write(Line);
    (void)Status_->Write("\n");
  }
  if (Status_->Error() == EPIPE) {
    // Nobody reads the lines any more (`zelkor-cli | head`): stop the crawl
    // cleanly, as SIGPIPE would have without losing a row.
    PipeBroken_ = true;
    if (Settings_.OnBrokenPipe) Settings_.OnBrokenPipe();
  }
}

std::unique_ptr<PageSource> ConsoleHost::MakePageSource(std::function<bool()> StopRequested) {
  return MakeChosenPageSource(Settings_.Fetch, {Settings_.Jobs, Settings_.CacheDir, Settings_.Offline},
                              std::move(StopRequested),
                              [this](const std::string& Text) { ShowError("warning: " + Text); });
}

void ConsoleHost::PageFetched(const std::string& URL, PageKind Kind, const FetchResult& Page) {
  if (Settings_.Verbose) ShowRequest(URL, Page);
  // A class page's error status shows as a skipped class; the other pages are
  // still parsed, so only a warning tells of theirs.
  if (Kind == PageKind::Class || Page.Failed || Page.Status < 400) return;
  ShowError("warning: HTTP " + std::to_string(Page.Status) + " for " + URL);
}

void ConsoleHost::EmptyClassPage(const std::string& URL) {
  ShowError("warning: no class field on the class page " + URL + "; its row is empty");
}

void ConsoleHost::ShowRequest(const std::string& URL, const FetchResult& Page) {
  std::string outcome = Page.Failed ? "failed (" + Page.Caption + ")" : "HTTP " + std::to_string(Page.Status);
  if (Page.Unchanged) outcome += ", unchanged";
  if (Page.Attempts > 1) outcome += ", " + std::to_string(Page.Attempts) + " tries";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, " in %.3f s", std::chrono::duration<double>(Page.Elapsed).count());
  ShowError("GET " + URL + ": " + outcome + seconds);
}

void ConsoleHost::ShowDownloadWarning(const std::string& /*URL*/, const std::string& Caption,
                                      const std::string& Text) {
  ShowError("warning: " + Caption + ": " + Text);
}

void ConsoleHost::ShowError(const std::string& Message) {
  EraseProgress();
  FlushStatus();
  ToStandardError("zelkor-cli: " + Message + "\n");
}

void ConsoleHost::Progress(const CrawlProgress& Now) {
  Last_ = Now;
  if (!Settings_.ShowProgress) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - LastDraw_ < std::chrono::milliseconds(100)) return;
  LastDraw_ = now;
  DrawProgress();
}

void ConsoleHost::Finish() {
  EraseProgress();
  FlushStatus();
}

void ConsoleHost::FlushStatus() {
  if (!Status_ || PipeBroken_) return;
  if (!Status_->Flush() && Status_->Error() == EPIPE) {
    PipeBroken_ = true;
    if (Settings_.OnBrokenPipe) Settings_.OnBrokenPipe();
  }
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
  FlushStatus();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start_).count();
  const double rate = seconds > 0 ? static_cast<double>(Last_.PagesFetched) / seconds : 0.0;
  const long elapsed = static_cast<long>(seconds);
  char line[256];
  std::snprintf(
      line, sizeof line,
      "\r\x1b[Ksubjects %d/%d, classes %d/%d, %lld pages, %lld rows, %.1f pages/s, %ld:%02ld elapsed",
      Last_.SubjectsDone, Last_.SubjectCount, Last_.ClassesDone, Last_.ClassCount,
      static_cast<long long>(Last_.PagesFetched), static_cast<long long>(Last_.RowsWritten), rate,
      elapsed / 60, elapsed % 60);
  ToStandardError(line);
  ProgressShown_ = true;
}

}  // namespace zelkor::cli
