#include "crawl/worker_thread.h"

#include <cstdio>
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

WorkerThread::WorkerThread(CrawlHost& Host, CrawlFetching Fetching)
    : Form(Host), MaxLineWidth(Host.HorizontalExtent()), Fetching_(std::move(Fetching)) {}

WorkerThread::~WorkerThread() = default;

void WorkerThread::Execute() {
  TOutputFile Output;
  std::string Failure;
  try {
    // Both live in this block, so an error frees them before it is logged.
    TSpider Spider;
    const std::unique_ptr<PageSource> Pages = MakeChosenPageSource(
        Fetching_.Options, Fetching_.Source, [this] { return Terminated(); },
        [this](const std::string& Text) { Form.CacheWarning(Text); });
    Crawl(Spider, *Pages, Output);
    return;
  } catch (const std::exception& Error) {
    Failure = Error.what();
  } catch (...) {
    Failure = "unexpected error";
  }

  // An error ended the crawl: keep every whole row written, tell the user, and
  // leave the window ready for a new crawl. Nothing may escape the thread.
  try {
    CloseOutput(Output, false);
  } catch (const std::exception& Error) {
    Failure += std::string("; closing the output file: ") + Error.what();
  }
  Outcome_.ErrorMessage = Failure;
  try {
    Log("Error: " + Failure);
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
  bool GoesOn = ReadRobots(Pages) && MapDepartments(Spider, Pages) && ReadSubjectIndex(Spider, Pages, Output);
  for (int32_t Subject = 0; GoesOn && Subject < Spider.SubjectList->Count(); ++Subject)
    GoesOn = HarvestSubject(Spider, Pages, Output, Subject);
  Outcome_.Transfers = Pages.Tally();
  EndCrawl(Output, GoesOn);
}

bool WorkerThread::MapDepartments(TSpider& Spider, PageSource& Pages) {
  const std::string DepartmentsURL = TakeText(&CrawlHost::DeptURLText);
  Log("----- Constructing Department Map -----");
  std::vector<std::string> DepartmentPages;
  for (char Letter = 'A'; Letter <= 'Z'; ++Letter)
    DepartmentPages.push_back(DepartmentsURL + "dept-" + Letter + ".html");
  ExpectAllowed(Pages, DepartmentPages);
  FetchResult Page;
  for (const std::string& PageURL : DepartmentPages) {
    Log("Downloading " + PageURL);
    if (!Fetch(Pages, PageURL, PageKind::Department, Page)) return false;
    Spider.ParseDepartmentPage(Page.Body);
    if (Terminated()) return false;
  }
  return true;
}

bool WorkerThread::ReadSubjectIndex(TSpider& Spider, PageSource& Pages, TOutputFile& Output) {
  // No stop test before it: a stop that lands while the phase line is shown
  // is seen by the index's own download.
  Log("----- Getting Class Information -----");
  const std::string IndexURL = TakeText(&CrawlHost::SubjURLText);
  Log("Downloading " + IndexURL);
  ExpectAllowed(Pages, {IndexURL});
  FetchResult Page;
  bool GoesOn = Fetch(Pages, IndexURL, PageKind::SubjectIndex, Page);
  if (GoesOn) {
    Spider.ParseSubjectIndex(Page.Body, IndexURL);
    if (Spider.SubjectList->Count() == 0 && Answered(Page))
      ReportEmptyListing({ProblemKind::NoSubjects, IndexURL, "the subject index lists no subject folder"});
    Outcome_.OutputPath = TakeText(&CrawlHost::FilenameText);
    try {
      // A FIFO without a reader is waited for until one comes or a stop.
      GoesOn = Output.Open(Outcome_.OutputPath, [this] { return Terminated(); });
    } catch (const EInOutError& Failure) {
      RaiseOutputError(Failure);
    }
  }
  Outcome_.Tally.SubjectCount = GoesOn ? Spider.SubjectList->Count() : 0;
  if (Outcome_.Tally.SubjectCount > 0) ExpectAllowed(Pages, {Spider.SubjectList->Items(0).URL});
  return GoesOn;
}

WorkerThread::SubjectPlan WorkerThread::PlanSubject(TSpider& Spider, PageSource& Pages, int32_t Subject) {
  SubjectPlan Plan;
  for (int32_t Class = 0; Class < Spider.ClassList->Count(); ++Class)
    Plan.Classes.push_back(Spider.ClassList->Items(Class).URL);
  Plan.EarlyAt = Plan.Classes.size();
  std::vector<std::string> Ahead = Plan.Classes;
  if (Subject + 1 < Spider.SubjectList->Count()) {
    const std::string Next = Spider.SubjectList->Items(Subject + 1).URL;
    // Fetching ahead, the next listing is taken while this subject's last
    // 2 x Jobs classes are still to come, so that its classes are asked for
    // before the crawl reaches it: no subject starts with an empty pipeline.
    const size_t Window = 2 * static_cast<size_t>(std::max(Fetching_.Source.Jobs, 1));
    if (Pages.FetchesAhead() && Allowed(Pages, Next)) {
      Plan.EarlyAt = Plan.Classes.size() > Window ? Plan.Classes.size() - Window : 0;
      Plan.NextListing = Next;
    }
    Ahead.insert(Ahead.begin() + static_cast<std::ptrdiff_t>(Plan.EarlyAt), Next);
  }
  // The pages are announced in the order they are taken.
  ExpectAllowed(Pages, Ahead);
  return Plan;
}

bool WorkerThread::TakeListingEarly(TSpider& Spider, PageSource& Pages, int32_t Subject) {
  EarlyListing Early;
  Early.URL = Spider.SubjectList->Items(Subject).URL;
  Early.Page = Pages.DownloadPage(Early.URL);
  if (Early.Page.Stopped) return false;
  // Its status line, counts and warnings come when the crawl reaches it.
  Spider.ParseSubjectPage(Early.Page.Body, Early.URL);
  Early.Plan = PlanSubject(Spider, Pages, Subject);
  Early_ = std::move(Early);
  return true;
}

bool WorkerThread::HarvestSubject(TSpider& Spider, PageSource& Pages, TOutputFile& Output, int32_t Subject) {
  const std::string ListingURL = Spider.SubjectList->Items(Subject).URL;
  Log("Downloading " + ListingURL);
  FetchResult Page;
  std::optional<SubjectPlan> Plan;
  if (Early_ && Early_->URL == ListingURL) {
    Page = std::move(Early_->Page);
    Plan = std::move(Early_->Plan);
    Early_.reset();
    Refused_ = false;
    if (!Report(ListingURL, PageKind::SubjectListing, Page)) return false;
  } else if (!Fetch(Pages, ListingURL, PageKind::SubjectListing, Page)) {
    return false;
  }
  Spider.ParseSubjectPage(Page.Body, ListingURL);

  const int32_t ClassCount = Spider.ClassList->Count();
  if (ClassCount == 0 && Answered(Page))
    ReportEmptyListing({ProblemKind::NoClasses, ListingURL, "the subject listing lists no class folder"});
  if (!Plan) Plan = PlanSubject(Spider, Pages, Subject);
  const std::vector<std::string>& Ahead = Plan->Classes;

  Outcome_.Tally.ClassesDone = 0;
  Outcome_.Tally.ClassCount = ClassCount;
  bool GoesOn = true;
  for (int32_t Class = 0; GoesOn && Class < ClassCount; ++Class) {
    if (static_cast<size_t>(Class) == Plan->EarlyAt && !Plan->NextListing.empty() &&
        !TakeListingEarly(Spider, Pages, Subject + 1)) {
      GoesOn = false;
      break;
    }
    GoesOn = TakeClass(Spider, Pages, Output, Ahead[Class]);
  }
  // Counted whether or not a stop came during its classes.
  Outcome_.Tally.SubjectsDone = Subject + 1;
  Form.Progress(Outcome_.Tally);
  return GoesOn;
}

bool WorkerThread::TakeClass(TSpider& Spider, PageSource& Pages, TOutputFile& Output,
                             const std::string& URL) {
  Log("Downloading " + URL);
  if (!Allowed(Pages, URL)) {
    // A skipped class like any other, but no request goes out for it.
    ++Outcome_.Tally.ClassesSkipped;
    ++Outcome_.Tally.RobotsRefused;
    Form.Problem({ProblemKind::Robots, URL, kRobotsDisallows});
    Log(std::string("Skipped: ") + kRobotsDisallows);
    ++Outcome_.Tally.ClassesDone;
    Form.Progress(Outcome_.Tally);
    return !Terminated();
  }
  FetchResult Page;
  if (!Fetch(Pages, URL, PageKind::Class, Page)) return false;
  if (const std::string Skipped = HarvestClass(Spider, Page); !Skipped.empty()) {
    ++Outcome_.Tally.ClassesSkipped;
    // A failed or refused page was reported when it came.
    if (Answered(Page)) Form.Problem({ProblemKind::Skipped, URL, Skipped});
    Log("Skipped: " + Skipped);
  } else {
    for (const TClassField& Field : ClassFields) Log(FieldStatusLine(Field, Spider.Info));
    try {
      Output.WriteRow(Spider.Info);
    } catch (const EInOutError& Failure) {
      RaiseOutputError(Failure);
    }
    ++Outcome_.Tally.RowsWritten;
    if (Spider.ClassPageEmpty) {
      // Its row stays, as it always has; the host is told, and the count shows in the tally.
      ++Outcome_.Tally.EmptyClassPages;
      Form.Problem({ProblemKind::EmptyPage, URL, "no class field on the class page; its row is empty"});
    }
  }
  ++Outcome_.Tally.ClassesDone;
  Form.Progress(Outcome_.Tally);
  return !Terminated();
}

void WorkerThread::EndCrawl(TOutputFile& Output, bool AllTaken) {
  bool Finished = false;
  if (AllTaken) {
    Log("Done.");
    Finished = !Terminated();
  }
  Outcome_.RanToEnd = Finished;
  // A crawl that ends by itself marks itself stopped only once its output is
  // closed: until then a stop flag means a stop request, which the output's
  // writes to a stalled reader give way to.
  const bool EndsByItself = !Terminated();
  Log(EndsByItself ? " " : "It is over for me.");
  try {
    CloseOutput(Output, Finished);
  } catch (const EInOutError& Failure) {
    RaiseOutputError(Failure);
  }
  if (EndsByItself) Terminate();
  Form.Synchronize([this] { ResetGoCaption(); });
}

bool WorkerThread::Fetch(PageSource& Pages, const std::string& URL, PageKind Kind, FetchResult& Page) {
  // A class page was asked about before its "Downloading" line's stop test.
  Refused_ = Kind != PageKind::Class && !Allowed(Pages, URL);
  if (Refused_) {
    // Read as an empty page: the crawl goes on without it.
    Page = FetchResult{};
    ++Outcome_.Tally.RobotsRefused;
    Form.Problem(
        {ProblemKind::Robots, URL, std::string(kRobotsDisallows) + "; not fetched, read as an empty page"});
    Form.Progress(Outcome_.Tally);
    return !Terminated();
  }
  Page = Pages.DownloadPage(URL);
  return Report(URL, Kind, Page);
}

bool WorkerThread::Report(const std::string& URL, PageKind Kind, const FetchResult& Page) {
  if (Page.Stopped) return false;
  const bool First = Outcome_.Tally.PagesFetched == 0;
  ++Outcome_.Tally.PagesFetched;
  if (Page.Failed) ++Outcome_.Tally.FailedDownloads;
  if (!Page.Failed && Page.Status >= 400) ++Outcome_.Tally.ErrorPages;
  if (Page.Unchanged) ++Outcome_.Tally.PagesUnchanged;
  Form.PageFetched(URL, Kind, Page);
  Form.Progress(Outcome_.Tally);
  // No answer at all to the very first request (its retries done): every
  // later page would fail the same way, one warning each. One is enough.
  if (First && GotNoAnswer(Page)) {
    Outcome_.Bulletin = UnreachableFrom(URL, Page);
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

bool WorkerThread::Answered(const FetchResult& Page) const {
  return !Refused_ && !Page.Failed && Page.Status < 400;
}

bool WorkerThread::ReadRobots(PageSource& Pages) {
  if (!Fetching_.Robots) return true;
  for (const std::string& URL : {TakeText(&CrawlHost::DeptURLText), TakeText(&CrawlHost::SubjURLText)}) {
    const auto Split = SplitOrigin(URL);
    if (!Split || Robots_.count(Split->Origin) > 0) continue;
    const auto Blocked = FetchRobots(Pages, Split->Origin);
    if (!Blocked) return false;
    if (!Blocked->empty()) {
      // No page of the bulletin may be fetched: the crawl ends at once, as
      // for a bulletin that cannot be reached, with a reason of its own.
      Outcome_.Robots = RobotsBlock{Split->Origin + "/robots.txt", *Blocked};
      Terminate();
      return false;
    }
  }
  return true;
}

std::optional<std::string> WorkerThread::FetchRobots(PageSource& Pages, const std::string& Origin) {
  const std::string URL = Origin + "/robots.txt";
  const FetchResult Page = Pages.DownloadPage(URL);
  if (Page.Stopped) return std::nullopt;
  Form.PageFetched(URL, PageKind::Robots, Page);
  // RFC 9309: a site that cannot serve its robots.txt allows nothing; one
  // that has none (4xx) allows everything.
  std::string Blocked;
  if (Page.Failed) {
    Blocked = Page.Caption + ": " + Page.Text;
  } else if (Page.Status >= 500 || Page.Status < 100) {
    Blocked = "the server answered " + std::to_string(Page.Status);
  }
  RobotsRules Rules = !Blocked.empty()                          ? RobotsRules::DisallowAll()
                      : Page.Status >= 200 && Page.Status < 300 ? RobotsRules::Parse(Page.Body)
                                                                : RobotsRules::AllowAll();
  if (const auto Delay = Rules.CrawlDelay(); Delay && *Delay > CrawlDelay_) {
    CrawlDelay_ = *Delay;
    Pages.RaiseWait(*Delay);
    char Seconds[32];
    std::snprintf(Seconds, sizeof Seconds, "%g s", std::chrono::duration<double>(*Delay).count());
    Form.Notice(URL + " asks for " + Seconds + " between requests (Crawl-delay): the wait is at least " +
                Seconds + " from now on");
  }
  Robots_.insert_or_assign(Origin, std::move(Rules));
  return Blocked;
}

bool WorkerThread::Allowed(PageSource& Pages, const std::string& URL) {
  if (!Fetching_.Robots) return true;
  const auto Split = SplitOrigin(URL);
  if (!Split) return true;  // no site of the web: its download fails on its own
  auto Found = Robots_.find(Split->Origin);
  if (Found == Robots_.end()) {
    // A site the bulletin links to besides its own.
    const auto Blocked = FetchRobots(Pages, Split->Origin);
    if (!Blocked) return true;  // a stop: the page's own download is stopped at once
    if (!Blocked->empty())
      Form.Problem({ProblemKind::Robots, Split->Origin + "/robots.txt",
                    "robots.txt could not be fetched (" + *Blocked + "), so no page of the site is fetched"});
    Found = Robots_.find(Split->Origin);
  }
  return Found->second.Allows(Split->PathAndQuery);
}

void WorkerThread::ExpectAllowed(PageSource& Pages, const std::vector<std::string>& URLs) {
  if (!Pages.FetchesAhead()) return;
  std::vector<std::string> Allowed;
  Allowed.reserve(URLs.size());
  for (const std::string& URL : URLs)
    if (this->Allowed(Pages, URL)) Allowed.push_back(URL);
  Pages.Expect(Allowed);
}

void WorkerThread::ReportEmptyListing(const CrawlProblem& What) {
  ++Outcome_.Tally.EmptyListings;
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
  // What the close did is kept whether or not it failed.
  const auto Keep = [&] {
    Outcome_.Output = Output.Outcome();
    Outcome_.PartialPath = Output.PartialPath();
    Outcome_.Published = Output.Published();
    Outcome_.Tally.RowsWritten = Output.RowsKept();
  };
  try {
    Output.Close(Complete);
  } catch (...) {
    Keep();
    throw;
  }
  Keep();
}

void WorkerThread::RaiseOutputError(const EInOutError& Error) {
  Outcome_.OutputErrno = Error.Errno;
  throw WithContext(Error, Outcome_.OutputPath);
}

void WorkerThread::Log(const std::string& Line) {
  CheckHold();
  PendingLine = Line;
  Form.Synchronize([this] { AddStatusLine(); });
}

void WorkerThread::AddStatusLine() {
  const int32_t Width = Form.TextWidth(PendingLine);
  if (Width > MaxLineWidth) {
    MaxLineWidth =
        Width > std::numeric_limits<int32_t>::max() - 10 ? std::numeric_limits<int32_t>::max() : Width + 10;
    Form.SetHorizontalExtent(MaxLineWidth);
  }
  Form.AppendStatusLine(PendingLine);
  if (Form.AutoScroll()) Form.SelectLastStatusLine();
}

void WorkerThread::ResetGoCaption() {
  Form.SetGoCaption("Go!");
}

std::string WorkerThread::TakeText(std::string (CrawlHost::*Text)()) {
  std::string Taken;
  Form.Synchronize([&] { Taken = (Form.*Text)(); });
  return Taken;
}

}  // namespace zelkor
