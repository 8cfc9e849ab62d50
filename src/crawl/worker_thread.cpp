#include "crawl/worker_thread.h"

#include <exception>
#include <limits>
#include <vector>

#include "container/hash_table.h"
#include "crawl/page_source_choice.h"
#include "net/page_source.h"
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
    const CrawlFetching fetching = Form.Fetching();
    const std::unique_ptr<PageSource> pages = MakeChosenPageSource(
        fetching.Options, fetching.Source, [this] { return Terminated(); },
        [this](const std::string& Text) { Form.CacheWarning(Text); });
    Crawl(spider, *pages, output);
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unexpected error";
  }

  // An error ended the crawl: keep every whole row written, tell the user, and
  // leave the window ready for a new crawl. Nothing may escape the thread.
  try {
    CloseOutput(output, false);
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

// The crawl is four phases, each of which says whether the crawl goes on: a
// stop (seen at a stop test, or one that aborted a download) sends it to its
// ending at once.
void WorkerThread::Crawl(TSpider& Spider, PageSource& Pages, TOutputFile& Output) {
  bool goesOn = MapDepartments(Spider, Pages) && ReadSubjectIndex(Spider, Pages, Output);
  for (int32_t s = 0; goesOn && s < Spider.SubjectList->Count(); ++s)
    goesOn = HarvestSubject(Spider, Pages, Output, s);
  EndCrawl(Output, goesOn);
}

bool WorkerThread::MapDepartments(TSpider& Spider, PageSource& Pages) {
  const std::string deptURL = TakeText(&CrawlHost::DeptURLText);
  Log("----- Constructing Department Map -----");
  std::vector<std::string> deptURLs;
  for (char letter = 'A'; letter <= 'Z'; ++letter) deptURLs.push_back(deptURL + "dept-" + letter + ".html");
  Pages.Expect(deptURLs);
  FetchResult page;
  for (const std::string& url : deptURLs) {
    Log("Downloading " + url);
    if (!Fetch(Pages, url, PageKind::Department, page)) return false;
    Spider.ParseDepartmentPage(page.Body);
    if (Terminated()) return false;
  }
  return true;
}

bool WorkerThread::ReadSubjectIndex(TSpider& Spider, PageSource& Pages, TOutputFile& Output) {
  // No stop test before it: a stop that lands while the phase line is shown
  // is seen by the index's own download.
  Log("----- Getting Class Information -----");
  const std::string subjURL = TakeText(&CrawlHost::SubjURLText);
  Log("Downloading " + subjURL);
  Pages.Expect({subjURL});
  FetchResult page;
  bool goesOn = Fetch(Pages, subjURL, PageKind::SubjectIndex, page);
  if (goesOn) {
    Spider.ParseSubjectIndex(page.Body, subjURL);
    if (Spider.SubjectList->Count() == 0 && Answered(page))
      ReportEmptyListing({ProblemKind::NoSubjects, subjURL, "the subject index lists no subject folder"});
    OutputPath_ = TakeText(&CrawlHost::FilenameText);
    try {
      // A FIFO without a reader is waited for until one comes or a stop.
      goesOn = Output.Open(OutputPath_, [this] { return Terminated(); });
    } catch (const EInOutError& e) {
      RaiseOutputError(e);
    }
  }
  Progress_.SubjectCount = goesOn ? Spider.SubjectList->Count() : 0;
  if (Progress_.SubjectCount > 0) Pages.Expect({Spider.SubjectList->Items(0).URL});
  return goesOn;
}

bool WorkerThread::HarvestSubject(TSpider& Spider, PageSource& Pages, TOutputFile& Output, int32_t Subject) {
  const std::string subjectURL = Spider.SubjectList->Items(Subject).URL;
  Log("Downloading " + subjectURL);
  FetchResult page;
  if (!Fetch(Pages, subjectURL, PageKind::SubjectListing, page)) return false;
  Spider.ParseSubjectPage(page.Body, subjectURL);

  const int32_t classCount = Spider.ClassList->Count();
  if (classCount == 0 && Answered(page))
    ReportEmptyListing({ProblemKind::NoClasses, subjectURL, "the subject listing lists no class folder"});
  std::vector<std::string> ahead;
  for (int32_t c = 0; c < classCount; ++c) ahead.push_back(Spider.ClassList->Items(c).URL);
  if (Subject + 1 < Spider.SubjectList->Count()) ahead.push_back(Spider.SubjectList->Items(Subject + 1).URL);
  Pages.Expect(ahead);

  Progress_.ClassesDone = 0;
  Progress_.ClassCount = classCount;
  // The first classCount pages ahead are the class pages, in order.
  bool goesOn = true;
  for (int32_t c = 0; goesOn && c < classCount; ++c) goesOn = TakeClass(Spider, Pages, Output, ahead[c]);
  // Counted whether or not a stop came during its classes.
  Progress_.SubjectsDone = Subject + 1;
  Form.Progress(Progress_);
  return goesOn;
}

bool WorkerThread::TakeClass(TSpider& Spider, PageSource& Pages, TOutputFile& Output,
                             const std::string& URL) {
  Log("Downloading " + URL);
  FetchResult page;
  if (!Fetch(Pages, URL, PageKind::Class, page)) return false;
  if (const std::string skipped = HarvestClass(Spider, page); !skipped.empty()) {
    ++Progress_.ClassesSkipped;
    // A failed or refused page was reported when it came.
    if (Answered(page)) Form.Problem({ProblemKind::Skipped, URL, skipped});
    Log("Skipped: " + skipped);
  } else {
    for (const TClassField& field : ClassFields) Log(FieldStatusLine(field, Spider.Info));
    try {
      Output.WriteRow(Spider.Info);
    } catch (const EInOutError& e) {
      RaiseOutputError(e);
    }
    ++Progress_.RowsWritten;
    if (Spider.ClassPageEmpty) {
      // Its row stays, as it always has; the host is told, and the count shows in the tally.
      ++Progress_.EmptyClassPages;
      Form.Problem({ProblemKind::EmptyPage, URL, "no class field on the class page; its row is empty"});
    }
  }
  ++Progress_.ClassesDone;
  Form.Progress(Progress_);
  return !Terminated();
}

void WorkerThread::EndCrawl(TOutputFile& Output, bool AllTaken) {
  bool ranToEnd = false;
  if (AllTaken) {
    Log("Done.");
    ranToEnd = !Terminated();
  }
  RanToEnd_ = ranToEnd;
  // A crawl that ends by itself marks itself stopped only once its output is
  // closed: until then a stop flag means a stop request, which the output's
  // writes to a stalled reader give way to.
  const bool endsByItself = !Terminated();
  Log(endsByItself ? " " : "It is over for me.");
  try {
    CloseOutput(Output, ranToEnd);
  } catch (const EInOutError& e) {
    RaiseOutputError(e);
  }
  if (endsByItself) Terminate();
  Form.Synchronize([this] { ResetGoCaption(); });
}

bool WorkerThread::Fetch(PageSource& Pages, const std::string& URL, PageKind Kind, FetchResult& Page) {
  Form.AwaitingPage();
  Page = Pages.DownloadPage(URL);
  if (Page.Stopped) return false;
  const bool first = Progress_.PagesFetched == 0;
  ++Progress_.PagesFetched;
  if (Page.Failed) ++Progress_.FailedDownloads;
  if (!Page.Failed && Page.Status >= 400) ++Progress_.ErrorPages;
  if (Page.Unchanged) ++Progress_.PagesUnchanged;
  Form.PageFetched(URL, Kind, Page);
  Form.Progress(Progress_);
  // No answer at all to the very first request (its retries done): every
  // later page would fail the same way, one warning each. One is enough.
  if (first && GotNoAnswer(Page)) {
    Unreachable_ = UnreachableFrom(URL, Page);
    Form.Synchronize([&] { Form.ShowDownloadWarning(URL, Page.Caption, Page.Text); });
    Terminate();
    return false;
  }
  if (Page.Failed) {
    Form.Problem({ProblemKind::FailedDownload, URL, Page.Caption + ": " + Page.Text});
    Form.Synchronize([&] { Form.ShowDownloadWarning(URL, Page.Caption, Page.Text); });
  } else if (Page.Status >= 400) {
    Form.Problem({ProblemKind::ErrorPage, URL, "the server answered " + std::to_string(Page.Status)});
  }
  return true;
}

bool WorkerThread::Answered(const FetchResult& Page) {
  return !Page.Failed && Page.Status < 400;
}

void WorkerThread::ReportEmptyListing(const CrawlProblem& What) {
  ++Progress_.EmptyListings;
  Form.Problem(What);
}

std::string WorkerThread::HarvestClass(TSpider& Spider, const FetchResult& Page) {
  if (Page.Failed) return "the download failed (" + Page.Caption + ")";
  if (Page.Status >= 400) return "the server answered " + std::to_string(Page.Status);
  try {
    Spider.ParseClassPage(Page.Body);
  } catch (const EHashError&) {
    return "department '" + Spider.Info.department + "' is not in the department map";
  }
  return "";
}

void WorkerThread::CloseOutput(TOutputFile& Output, bool Complete) {
  if (!Output.IsOpen()) return;
  try {
    Output.Close(Complete);
  } catch (...) {
    OutputOutcome_ = Output.Outcome();
    PartialPath_ = Output.PartialPath();
    Progress_.RowsWritten = Output.RowsKept();
    throw;
  }
  OutputOutcome_ = Output.Outcome();
  PartialPath_ = Output.PartialPath();
  Progress_.RowsWritten = Output.RowsKept();
}

void WorkerThread::RaiseOutputError(const EInOutError& Error) {
  OutputErrno_ = Error.Errno;
  throw WithContext(Error, OutputPath_);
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
