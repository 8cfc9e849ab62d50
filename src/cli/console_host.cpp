#include "cli/console_host.h"

#include <unistd.h>

#include <cerrno>
#include <limits>

#include "crawl/page_source_choice.h"

namespace zelkor::cli {

namespace {

// The line with each control byte (0x00 to 0x1F, 0x7F) replaced by its Unicode
// control picture (U+2400 to U+241F, U+2421), as the window draws them.
std::string WithControlPictures(const std::string& Line) {
  std::string Shown;
  Shown.reserve(Line.size());
  for (const char C : Line) {
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte < 0x20 || Byte == 0x7F) {
      const unsigned Picture = Byte == 0x7F ? 0x2421 : 0x2400 + Byte;
      Shown += static_cast<char>(0xE0 | (Picture >> 12));
      Shown += static_cast<char>(0x80 | ((Picture >> 6) & 0x3F));
      Shown += static_cast<char>(0x80 | (Picture & 0x3F));
    } else {
      Shown += C;
    }
  }
  return Shown;
}

}  // namespace

ConsoleHost::ConsoleHost(ConsoleSettings Settings) : Settings_(std::move(Settings)) {
  StatusOnTerminal_ = Settings_.StatusStream && isatty(fileno(Settings_.StatusStream)) == 1;
}

int32_t ConsoleHost::TextWidth(const std::string& Line) {
  // A terminal shows one column per byte, near enough.
  return static_cast<int32_t>(std::min<size_t>(Line.size(), std::numeric_limits<int32_t>::max() - 10));
}

void ConsoleHost::AppendStatusLine(const std::string& Line) {
  if (!Settings_.StatusStream || PipeBroken_) return;
  // The progress line lives on standard error; if the status lines share the
  // terminal, move it out of their way.
  EraseProgress();
  // Only a terminal gets a converted copy; a file or a pipe gets the line itself.
  std::string Pictured;
  if (StatusOnTerminal_) Pictured = WithControlPictures(Line);
  const std::string& Shown = StatusOnTerminal_ ? Pictured : Line;
  errno = 0;
  if (std::fwrite(Shown.data(), 1, Shown.size(), Settings_.StatusStream) != Shown.size() ||
      std::fputc('\n', Settings_.StatusStream) == EOF) {
    if (errno == EPIPE) {
      // Nobody reads the lines any more (`zelkor-cli | head`): stop the crawl
      // cleanly, as SIGPIPE would have without losing a row.
      PipeBroken_ = true;
      if (Settings_.OnBrokenPipe) Settings_.OnBrokenPipe();
    }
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
  EraseProgress();
  if (Settings_.StatusStream && !PipeBroken_) std::fflush(Settings_.StatusStream);
  std::fprintf(stderr, "zelkor-cli: warning: HTTP %ld for %s\n", Page.Status, URL.c_str());
}

void ConsoleHost::ShowRequest(const std::string& URL, const FetchResult& Page) {
  EraseProgress();
  if (Settings_.StatusStream && !PipeBroken_) std::fflush(Settings_.StatusStream);
  std::string outcome = Page.Failed ? "failed (" + Page.Caption + ")" : "HTTP " + std::to_string(Page.Status);
  if (Page.Unchanged) outcome += ", unchanged";
  if (Page.Attempts > 1) outcome += ", " + std::to_string(Page.Attempts) + " tries";
  std::fprintf(stderr, "zelkor-cli: GET %s: %s in %.3f s\n", URL.c_str(), outcome.c_str(),
               std::chrono::duration<double>(Page.Elapsed).count());
}

void ConsoleHost::ShowDownloadWarning(const std::string& /*URL*/, const std::string& Caption,
                                      const std::string& Text) {
  EraseProgress();
  if (Settings_.StatusStream && !PipeBroken_) std::fflush(Settings_.StatusStream);
  std::fprintf(stderr, "zelkor-cli: warning: %s: %s\n", Caption.c_str(), Text.c_str());
}

void ConsoleHost::ShowError(const std::string& Message) {
  EraseProgress();
  if (Settings_.StatusStream && !PipeBroken_) std::fflush(Settings_.StatusStream);
  std::fprintf(stderr, "zelkor-cli: %s\n", Message.c_str());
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
  if (Settings_.StatusStream && !PipeBroken_ && std::fflush(Settings_.StatusStream) == EOF &&
      errno == EPIPE) {
    PipeBroken_ = true;
    if (Settings_.OnBrokenPipe) Settings_.OnBrokenPipe();
  }
}

void ConsoleHost::EraseProgress() {
  if (!ProgressShown_) return;
  std::fputs("\r\x1b[K", stderr);
  ProgressShown_ = false;
}

void ConsoleHost::DrawProgress() {
  if (Settings_.StatusStream && !PipeBroken_) std::fflush(Settings_.StatusStream);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start_).count();
  const double rate = seconds > 0 ? static_cast<double>(Last_.PagesFetched) / seconds : 0.0;
  const long elapsed = static_cast<long>(seconds);
  std::fprintf(
      stderr, "\r\x1b[Ksubjects %d/%d, classes %d/%d, %lld pages, %lld rows, %.1f pages/s, %ld:%02ld elapsed",
      Last_.SubjectsDone, Last_.SubjectCount, Last_.ClassesDone, Last_.ClassCount,
      static_cast<long long>(Last_.PagesFetched), static_cast<long long>(Last_.RowsWritten), rate,
      elapsed / 60, elapsed % 60);
  std::fflush(stderr);
  ProgressShown_ = true;
}

}  // namespace zelkor::cli
