#include "crawl/worker_thread.h"

#include <exception>
#include <limits>

#include "container/hash_table.h"
#include "output/output_file.h"
#include "record/class_record.h"
#include "scrape/spider.h"

namespace zelkor {

namespace {

// An error that ends the crawl, with a word on where it arose.
std::runtime_error WithContext(const std::exception& Error, const std::string& Context) {
  return std::runtime_error(std::string(Error.what()) + " (" + Context + ")");
}

}  // namespace

WorkerThread::WorkerThread(CrawlHost& Host) : Form(Host), MaxLineWidth(Host.HorizontalExtent()) {}

WorkerThread::~WorkerThread() = default;

void WorkerThread::Execute() {
  TOutputFile output;
  std::string failure;
  try {
    // Both live in this block, so an error frees them before it is logged.
    TSpider spider;
    PageFetcher fetcher(
        [this](const std::string& Caption, const std::string& Text) {
          Form.Synchronize([&] { Form.ShowDownloadWarning(FetchingURL_, Caption, Text); });
        },
        Form.FetchSettings());
    Crawl(spider, fetcher, output);
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unexpected error";
  }

  // An error ended the crawl: keep every row written, tell the user, and leave
  // the window ready for a new crawl. Nothing may escape the thread.
  try {
    output.Close();
  } catch (const std::exception& e) {
    failure += std::string("; closing the output file: ") + e.what();
  }
  ErrorMessage_ = failure;
  try {
    Log("Error: " + failure);
  } catch (...) {
  }
  Terminate();
  try {
    Form.Synchronize([this] { ResetGoCaption(); });
  } catch (...) {
  }
}

void WorkerThread::Crawl(TSpider& Spider, PageFetcher& Fetcher, TOutputFile& Output) {
  auto fetch = [&](const std::string& URL) {
    FetchingURL_ = URL;
    std::string page = Fetcher.DownloadPage(URL);
    ++Progress_.PagesFetched;
    Form.Progress(Progress_);
    return page;
  };

  const std::string deptURL = TakeText(&CrawlHost::DeptURLText);
  std::string path;
  Log("----- Constructing Department Map -----");
  bool stopped = false;
  for (char letter = 'A'; letter <= 'Z' && !stopped; ++letter) {
    const std::string url = deptURL + "dept-" + letter + ".html";
    Log("Downloading " + url);
    Spider.ParseDepartmentPage(fetch(url));
    stopped = Terminated();
  }

  if (!stopped) {
    Log("----- Getting Class Information -----");
    const std::string subjURL = TakeText(&CrawlHost::SubjURLText);
    Log("Downloading " + subjURL);
    Spider.ParseSubjectIndex(fetch(subjURL), subjURL);

    path = TakeText(&CrawlHost::FilenameText);
    try {
      Output.Open(path);
    } catch (const EInOutError& e) {
      throw WithContext(e, path);
    }

    const int32_t subjectCount = Spider.SubjectList->Count();
    Progress_.SubjectCount = subjectCount;
    for (int32_t s = 0; s < subjectCount && !stopped; ++s) {
      const std::string subjectURL = Spider.SubjectList->Items(s).URL;
      Log("Downloading " + subjectURL);
      Spider.ParseSubjectPage(fetch(subjectURL), subjectURL);

      const int32_t classCount = Spider.ClassList->Count();
      Progress_.ClassesDone = 0;
      Progress_.ClassCount = classCount;
      for (int32_t c = 0; c < classCount && !stopped; ++c) {
        const std::string classURL = Spider.ClassList->Items(c).URL;
        Log("Downloading " + classURL);
        const std::string page = fetch(classURL);
        try {
          Spider.ParseClassPage(page);
        } catch (const EHashError& e) {
          throw WithContext(e, "department '" + Spider.Info.department + "' of " + classURL);
        }
        for (const TClassField& field : ClassFields) Log(FieldStatusLine(field, Spider.Info));
        try {
          Output.WriteRow(Spider.Info);
        } catch (const EInOutError& e) {
          throw WithContext(e, path);
        }
        ++Progress_.RowsWritten;
        ++Progress_.ClassesDone;
        Form.Progress(Progress_);
        stopped = Terminated();
      }
      Progress_.SubjectsDone = s + 1;
    }
    if (!stopped) Log("Done.");
  }

  // Ending.
  if (Terminated()) {
    Log("It is over for me.");
  } else {
    Log(" ");
    Terminate();
  }
  if (Output.IsOpen()) {
    try {
      Output.Close();
    } catch (const EInOutError& e) {
      throw WithContext(e, path);
    }
  }
  Form.Synchronize([this] { ResetGoCaption(); });
}

void WorkerThread::Log(const std::string& Line) {
  CheckHold();
  PendingLine = Line;
  Form.Synchronize([this] { AddStatusLine(); });
}

void WorkerThread::AddStatusLine() {
  const int32_t width = Form.TextWidth(PendingLine);
  if (width > MaxLineWidth) {
    MaxLineWidth =
        width > std::numeric_limits<int32_t>::max() - 10 ? std::numeric_limits<int32_t>::max() : width + 10;
    Form.SetHorizontalExtent(MaxLineWidth);
  }
  Form.AppendStatusLine(PendingLine);
  if (Form.AutoScroll()) Form.SelectLastStatusLine();
}

void WorkerThread::ResetGoCaption() {
  Form.SetGoCaption("Go!");
}

std::string WorkerThread::TakeText(std::string (CrawlHost::*Text)()) {
  std::string text;
  Form.Synchronize([&] { text = (Form.*Text)(); });
  return text;
}

}  // namespace zelkor
