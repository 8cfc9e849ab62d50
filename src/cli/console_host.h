// The command-line companion's host for a crawl. There is no UI thread: the
// hand-over runs the method at once on the crawl's thread. Status lines go to a
// stream, each followed by a line feed: byte for byte into a file or a pipe, with
// control bytes shown as visible symbols on a terminal (a page must not retitle
// or clear it). Warnings go to standard error; while standard error is a
// terminal, one progress line stays at its bottom: when the status lines go to
// the same terminal, each is printed above it and the line is drawn again.
// Neither stream ever blocks past a stop: a reader that takes nothing is
// waited for in slices.
#pragma once

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "crawl/crawl_host.h"
#include "sys/sliced_write.h"

namespace zelkor::cli {

struct ConsoleSettings {
  std::string SubjectsURL;
  std::string DepartmentsURL;
  std::string OutputPath;
  int StatusFd = STDOUT_FILENO;  // -1: quiet
  bool ShowProgress = false;     // standard error is a terminal
  FetchOptions Fetch;
  PageSourceChoice Source;
  // Each request's URL, status and time go to standard error.
  bool Verbose = false;
  // --robots: obey each site's robots.txt.
  bool Robots = false;
  // Called once when the status stream's reader has gone (EPIPE).
  std::function<void()> OnBrokenPipe;
  // Status lines and messages wait for a reader that takes nothing until this
  // turns true (a stop request); what it has not taken is dropped then.
  std::function<bool()> GiveUp;
};

class ConsoleHost final : public CrawlHost {
 public:
  explicit ConsoleHost(ConsoleSettings Settings);

  std::string DeptURLText() override { return Settings_.DepartmentsURL; }
  std::string SubjURLText() override { return Settings_.SubjectsURL; }
  std::string FilenameText() override { return Settings_.OutputPath; }
  // How the crawl fetches its pages, as the options say.
  CrawlFetching Fetching() const { return {Settings_.Fetch, Settings_.Source, Settings_.Robots}; }

  int32_t TextWidth(const std::string& Line) override;
  int32_t HorizontalExtent() override { return Extent_; }
  void SetHorizontalExtent(int32_t Extent) override { Extent_ = Extent; }
  void AppendStatusLine(const std::string& Line) override;
  bool AutoScroll() override { return false; }
  void SelectLastStatusLine() override {}
  void SetGoCaption(const std::string&) override {}
  void ShowDownloadWarning(const std::string& URL, const std::string& Caption,
                           const std::string& Text) override;

  void Synchronize(const std::function<void()>& Method) override { Method(); }
  void Progress(const CrawlProgress& Now) override;
  void PageFetched(const std::string& URL, PageKind Kind, const FetchResult& Page) override;
  // Not with -q: a notice is no warning.
  void Notice(const std::string& Text) override {
    if (Settings_.StatusFd >= 0) ShowError(Text);
  }
  void CacheWarning(const std::string& Text) override { ShowError("warning: " + Text); }

  // One warning line on standard error, quiet or not, and kept for the summary.
  void Problem(const CrawlProblem& What) override;

  // The problems so far in crawl order, the first kMaxProblems of them.
  static constexpr size_t kMaxProblems = 1000;
  const std::vector<CrawlProblem>& Problems() const { return Problems_; }
  bool ProblemsTruncated() const { return ProblemsTruncated_; }
  // The errno of the first status line that could not be written (a full
  // disk, a device that takes nothing), or 0; a reader gone (EPIPE) is not one.
  int StatusError() const { return StatusError_; }
  // Prints an error, a warning or the summary of the program itself ("zelkor-cli: " + Message).
  void ShowError(const std::string& Message);
  // True once the status stream's reader has gone.
  bool PipeBroken() const { return PipeBroken_; }
  // Clears the progress line (for good) and flushes the status stream.
  void Finish();

 private:
  // Writes the status lines gathered so far, before anything goes to standard error.
  void FlushStatus();
  // Takes note of the status stream's failed write: a reader gone, or lines lost.
  void NoteStatusError();
  // Writes Text to standard error at once.
  void ToStandardError(const std::string& Text);
  void EraseProgress();
  void DrawProgress();
  // One --verbose line: URL, its status or failure, and the time it took.
  void ShowRequest(const std::string& URL, const FetchResult& Page);

  ConsoleSettings Settings_;
  std::unique_ptr<SlicedStream> Status_;  // nullptr: quiet
  SlicedStream Errors_;
  bool StatusOnTerminal_ = false;
  bool PipeBroken_ = false;
  int32_t Extent_ = 0;
  CrawlProgress Last_;
  bool ProgressShown_ = false;
  // The status lines go to the terminal that shows the progress line.
  bool ProgressUnderStatus_ = false;
  // Finish() has run: no progress line any more.
  bool Finished_ = false;
  std::vector<CrawlProblem> Problems_;
  bool ProblemsTruncated_ = false;
  int StatusError_ = 0;
  std::chrono::steady_clock::time_point Start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point LastDraw_{};
};

}  // namespace zelkor::cli
