// A crawl host for tests: records every status line, caption, warning and extent,
// and serves the edit-box texts a test sets. Hand-overs run inline on the crawl's
// thread, or, with UseQueue(), through a THandOverQueue that the test's own thread
// serves like a window's UI thread would.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "crawl/crawl_host.h"
#include "crawl/hand_over.h"
#include "crawl/worker_thread.h"

namespace zelkor::test {

class RecordingHost : public CrawlHost {
 public:
  std::string DeptURLText() override { return Get(dept_); }
  std::string SubjURLText() override { return Get(subj_); }
  std::string FilenameText() override { return Get(file_); }

  int32_t TextWidth(const std::string& Line) override { return static_cast<int32_t>(Line.size()); }
  int32_t HorizontalExtent() override {
    std::lock_guard lock(mutex_);
    return extent_;
  }
  void SetHorizontalExtent(int32_t Extent) override {
    std::lock_guard lock(mutex_);
    extent_ = Extent;
    extents_.push_back(Extent);
  }
  void AppendStatusLine(const std::string& Line) override {
    std::function<void(const std::string&)> onLine;
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(Line);
      onLine = onLine_;
    }
    if (onLine) onLine(Line);
  }
  // Called with each status line as it is shown, on the thread that shows it.
  void OnLine(std::function<void(const std::string&)> Hook) {
    std::lock_guard lock(mutex_);
    onLine_ = std::move(Hook);
  }
  bool AutoScroll() override { return true; }
  void SelectLastStatusLine() override {}
  void SetGoCaption(const std::string& Caption) override {
    std::lock_guard lock(mutex_);
    caption_ = Caption;
  }
  void ShowDownloadWarning(const std::string& URL, const std::string& Caption,
                           const std::string& Text) override {
    std::lock_guard lock(mutex_);
    warnings_.emplace_back(Caption, Text);
    warnedURLs_.push_back(URL);
  }
  void Synchronize(const std::function<void()>& Method) override {
    if (queue_) {
      queue_->Synchronize(Method);
    } else {
      Method();
    }
  }
  // How the tests' crawls fetch: short time-outs.
  CrawlFetching Fetching() const {
    CrawlFetching Values;
    Values.Options.ConnectTimeout = std::chrono::milliseconds(2000);
    Values.Options.SlowWindow = std::chrono::milliseconds(2000);
    return Values;
  }

  // Hand-overs go through a queue the test thread serves (see Run).
  void UseQueue() { queue_ = std::make_unique<THandOverQueue>(); }

  // Starts Worker and waits for it to end, serving hand-overs while it runs.
  void Run(WorkerThread& Worker) {
    if (queue_) Worker.OnFinished = [this] { queue_->Notify(); };
    Worker.Resume();
    Wait(Worker);
  }
  void Wait(WorkerThread& Worker) {
    if (queue_) {
      queue_->ServeUntil([&] { return Worker.Finished(); });
    } else {
      Worker.WaitFor();
    }
  }
  THandOverQueue* Queue() { return queue_.get(); }

  void SetTexts(std::string Dept, std::string Subj, std::string File) {
    std::lock_guard lock(mutex_);
    dept_ = std::move(Dept);
    subj_ = std::move(Subj);
    file_ = std::move(File);
  }
  void SetSubjURL(std::string Subj) {
    std::lock_guard lock(mutex_);
    subj_ = std::move(Subj);
  }
  void SetFilename(std::string File) {
    std::lock_guard lock(mutex_);
    file_ = std::move(File);
  }
  void SetExtent(int32_t Extent) {
    std::lock_guard lock(mutex_);
    extent_ = Extent;
  }

  std::vector<std::string> Lines() const { return Get(lines_); }
  std::string Caption() const { return Get(caption_); }
  std::vector<std::pair<std::string, std::string>> Warnings() const { return Get(warnings_); }
  std::vector<int32_t> Extents() const { return Get(extents_); }
  std::vector<std::string> WarnedURLs() const { return Get(warnedURLs_); }

 private:
  template <class T>
  T Get(const T& Field) const {
    std::lock_guard lock(mutex_);
    return Field;
  }

  mutable std::mutex mutex_;
  std::string dept_, subj_, file_;
  std::vector<std::string> lines_;
  std::string caption_ = "Pause";
  std::vector<std::pair<std::string, std::string>> warnings_;
  std::vector<std::string> warnedURLs_;
  std::function<void(const std::string&)> onLine_;
  int32_t extent_ = 0;
  std::vector<int32_t> extents_;
  std::unique_ptr<THandOverQueue> queue_;
};

}  // namespace zelkor::test
