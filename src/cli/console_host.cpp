#include "cli/console_host.h"

#include <limits>

namespace zelkor::cli {

ConsoleHost::ConsoleHost(ConsoleSettings Settings) : Settings_(std::move(Settings)) {}

int32_t ConsoleHost::TextWidth(const std::string& Line) {
  // A terminal shows one column per byte, near enough.
  return static_cast<int32_t>(std::min<size_t>(Line.size(), std::numeric_limits<int32_t>::max() - 10));
}

void ConsoleHost::AppendStatusLine(const std::string& Line) {
  if (!Settings_.StatusStream) return;
  // The progress line lives on standard error; if the status lines share the
  // terminal, move it out of their way.
  EraseProgress();
  std::fwrite(Line.data(), 1, Line.size(), Settings_.StatusStream);
  std::fputc('\n', Settings_.StatusStream);
}

void ConsoleHost::ShowDownloadWarning(const std::string& /*URL*/, const std::string& Caption,
                                      const std::string& Text) {
  EraseProgress();
  if (Settings_.StatusStream) std::fflush(Settings_.StatusStream);
  std::fprintf(stderr, "zelkor-cli: warning: %s: %s\n", Caption.c_str(), Text.c_str());
}

void ConsoleHost::ShowError(const std::string& Message) {
  EraseProgress();
  if (Settings_.StatusStream) std::fflush(Settings_.StatusStream);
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
  if (Settings_.StatusStream) std::fflush(Settings_.StatusStream);
}

void ConsoleHost::EraseProgress() {
  if (!ProgressShown_) return;
  std::fputs("\r\x1b[K", stderr);
  ProgressShown_ = false;
}

void ConsoleHost::DrawProgress() {
  if (Settings_.StatusStream) std::fflush(Settings_.StatusStream);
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
