#include "crawl/worker_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crawl/recording_host.h"
#include "support/bulletin.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace zelkor {
namespace {

using test::ClassPageFields;
using test::kClassRow;
using test::Misbehaviour;
using test::ReadFile;
using test::RecordingHost;
using test::TempDir;
using test::TestBulletin;
using test::TestHttpServer;
using Lines = std::vector<std::string>;

constexpr const char* kFolder1 = "20043ABCD1234X1";
constexpr const char* kFolder2 = "20043ABCD1234X2";
constexpr const char* kFolder3 = "20043ABCD1234X3";

// The 19 lines and the row of the default test class page.
const Lines kClassLines = {
    "  course = 'ABCD 1234'",
    "  coursecode = '1234'",
    "  department = 'Applied Things'",
    "  departmentcode = 'ABCD'",
    "  subject = ''",
    "  subjectcode = 'ABCD'",
    "  division = ''",
    "  divisioncode = 'X1234'",
    "  divisionscode = 'X'",
    "  classname = 'Intro to Things'",
    "  classsection = '001'",
    "  year = '2004'",
    "  semester = 'fall'",
    "  instructor = 'Staff'",
    "  students = '42'",
    "  school = ''",
    "  time = 'MW 9:00-10:15'",
    "  location = 'Room 101'",
    "  callnumber = '12345'",
};
Lines DepartmentLines(const std::string& Base, char Last = 'Z') {
  Lines lines = {"----- Constructing Department Map -----"};
  for (char letter = 'A'; letter <= Last; ++letter) {
    lines.push_back("Downloading " + Base + "dept-" + letter + ".html");
  }
  return lines;
}

void Append(Lines& To, const Lines& More) {
  To.insert(To.end(), More.begin(), More.end());
}

Lines ClassLines(const std::string& URL) {
  Lines lines = {"Downloading " + URL};
  Append(lines, kClassLines);
  return lines;
}

class CrawlTest : public ::testing::Test {
 protected:
  // Serves the bulletin, points the host's texts at it, and makes the worker.
  void Start() {
    bulletin.Start();
    host.SetTexts(server.Url("/sel/"), server.Url("/subj/"), output);
    worker = std::make_unique<WorkerThread>(host, host.Fetching());
  }
  void Crawl() { host.Run(*worker); }
  std::string Subj(const std::string& Rest = "") const { return server.Url("/subj/" + Rest); }

  TempDir dir;
  std::string output = dir / "registrar.csv";
  TestBulletin bulletin;
  TestHttpServer& server = bulletin.Server;
  RecordingHost host;
  std::unique_ptr<WorkerThread> worker;
};

TEST_F(CrawlTest, ANormalCrawlLogsEveryPageAndWritesEveryRow) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  bulletin.AddClass(kFolder2);
  bulletin.AddSubject("EFGH");
  bulletin.AddClass(kFolder3);
  Start();
  Crawl();

  Lines expected = DepartmentLines(server.Url("/sel/"));
  Append(expected, {"----- Getting Class Information -----", "Downloading " + Subj()});
  Append(expected, {"Downloading " + Subj("ABCD/")});
  Append(expected, ClassLines(Subj("ABCD/") + kFolder1 + "/"));
  Append(expected, ClassLines(Subj("ABCD/") + kFolder2 + "/"));
  Append(expected, {"Downloading " + Subj("EFGH/")});
  Append(expected, ClassLines(Subj("EFGH/") + kFolder3 + "/"));
  Append(expected, {"Done.", " "});
  EXPECT_EQ(host.Lines(), expected);
  EXPECT_EQ(ReadFile(output), kClassRow + kClassRow + kClassRow);
  EXPECT_EQ(host.Caption(), "Go!");
  EXPECT_TRUE(worker->Terminated());
  EXPECT_TRUE(worker->Outcome().ErrorMessage.empty());
  EXPECT_TRUE(host.Warnings().empty());
}

TEST_F(CrawlTest, DepartmentURLsAreTheBaseFollowedDirectlyByThePageName) {
  server.Serve("/seldept-A.html", test::DepartmentPage({{"Applied Things", "ABCD_x"}}));
  Start();
  for (const std::string& base : {server.Url("/sel/"), server.Url("/sel")}) {
    RecordingHost other;
    other.SetTexts(base, Subj(), output);
    WorkerThread crawl(other, other.Fetching());
    other.Run(crawl);
    const Lines lines = other.Lines();
    ASSERT_GE(lines.size(), 27u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 27), DepartmentLines(base)) << base;
  }
}

TEST_F(CrawlTest, AnEmptySubjectIndexLeavesAnOldFileAndCreatesAMissingOne) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed);
    TestBulletin empty;
    TestHttpServer& local = empty.Server;
    empty.Start();
    const std::string path = dir / (existed ? "old.csv" : "new.csv");
    if (existed) test::WriteFile(path, "rows of an earlier crawl\r\n");
    RecordingHost quiet;
    quiet.SetTexts(local.Url("/sel/"), local.Url("/subj/"), path);
    WorkerThread crawl(quiet, quiet.Fetching());
    quiet.Run(crawl);
    Lines expected = DepartmentLines(local.Url("/sel/"));
    Append(expected,
           {"----- Getting Class Information -----", "Downloading " + local.Url("/subj/"), "Done.", " "});
    EXPECT_EQ(quiet.Lines(), expected);
    EXPECT_EQ(ReadFile(path), existed ? "rows of an earlier crawl\r\n" : "");
    EXPECT_EQ(crawl.Outcome().Output,
              existed ? TOutputFile::TOutcome::KeptOld : TOutputFile::TOutcome::Created);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), existed ? 1 : 2)
        << "a temporary file was left behind";
  }
}

TEST_F(CrawlTest, ASubjectWithoutClassesLogsOnlyItsListing) {
  bulletin.AddSubject("EMPT");
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  Start();
  Crawl();
  Lines expected = DepartmentLines(server.Url("/sel/"));
  Append(expected, {"----- Getting Class Information -----", "Downloading " + Subj(),
                    "Downloading " + Subj("EMPT/"), "Downloading " + Subj("ABCD/")});
  Append(expected, ClassLines(Subj("ABCD/") + kFolder1 + "/"));
  Append(expected, {"Done.", " "});
  EXPECT_EQ(host.Lines(), expected);
}

// What a crawl of a one-class bulletin showed when its server stopped the
// worker on being asked for Path. The server answers Body at once, or, with
// HoldUntilTheEnd, only once the crawl has ended, so the stop always finds the
// transfer in progress.
struct StoppedCrawl {
  Lines lines;
  std::vector<std::string> requests;
  std::string caption;
  std::string base;  // the server's "http://127.0.0.1:PORT"
};

StoppedCrawl CrawlStoppedAt(const std::string& Path, const std::string& Body, bool HoldUntilTheEnd,
                            const std::string& Output) {
  TestBulletin site;
  TestHttpServer& local = site.Server;
  site.AddSubject("ABCD");
  site.AddClass(kFolder1);
  RecordingHost stopHost;
  WorkerThread crawl(stopHost, stopHost.Fetching());
  local.server().Get(Path, [&crawl, Body, HoldUntilTheEnd](const httplib::Request&, httplib::Response& res) {
    crawl.Terminate();
    if (HoldUntilTheEnd) test::WaitUntil([&crawl] { return crawl.Finished(); });
    res.set_content(Body, "text/html");
  });
  site.Start();
  stopHost.SetTexts(local.Url("/sel/"), local.Url("/subj/"), Output);
  stopHost.Run(crawl);
  local.Stop();  // the handler that stopped the worker is done with it
  return {stopHost.Lines(), local.Requests(), stopHost.Caption(), local.Url("")};
}

TEST_F(CrawlTest, AStopDuringADepartmentPageEndsAfterThatPage) {
  for (const char letter : {'C', 'Z'}) {
    SCOPED_TRACE(letter);
    test::WriteFile(output, "kept\r\n");
    const StoppedCrawl run =
        CrawlStoppedAt(std::string("/sel/dept-") + letter + ".html", "", /*HoldUntilTheEnd=*/false, output);
    Lines expected = DepartmentLines(run.base + "/sel/", letter);
    expected.push_back("It is over for me.");
    EXPECT_EQ(run.lines, expected);
    EXPECT_EQ(run.caption, "Go!");
    EXPECT_EQ(ReadFile(output), "kept\r\n");
    for (const std::string& path : run.requests) EXPECT_EQ(path.rfind("/subj/", 0), std::string::npos);
  }
}

TEST_F(CrawlTest, AStopDuringAClassPageAbortsItAndKeepsTheRowsBefore) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  bulletin.AddClass(kFolder2);
  bulletin.AddClass(kFolder3);
  test::WriteFile(output, "old\r\n");
  server.server().Get(std::string("/subj/ABCD/") + kFolder2 + "/",
                      [this](const httplib::Request&, httplib::Response& res) {
                        worker->Terminate();
                        // Answers only once the crawl has ended: the stop must abort the transfer.
                        test::WaitUntil([this] { return worker->Finished(); });
                        res.set_content(test::ClassPage({}), "text/html");
                      });
  Start();
  Crawl();
  Lines expected = DepartmentLines(server.Url("/sel/"));
  Append(expected,
         {"----- Getting Class Information -----", "Downloading " + Subj(), "Downloading " + Subj("ABCD/")});
  Append(expected, ClassLines(Subj("ABCD/") + kFolder1 + "/"));
  Append(expected, {"Downloading " + Subj("ABCD/") + kFolder2 + "/", "It is over for me."});
  // The handler that stopped the worker must be done with it before it goes.
  server.Stop();
  EXPECT_EQ(host.Lines(), expected);
  // The earlier harvest stays; the row before the stop is beside it.
  EXPECT_EQ(ReadFile(output), "old\r\n");
  EXPECT_EQ(ReadFile(dir / "registrar.partial.csv"), kClassRow);
  EXPECT_EQ(worker->Outcome().Output, TOutputFile::TOutcome::Partial);
  EXPECT_EQ(worker->Outcome().PartialPath, dir / "registrar.partial.csv");
  EXPECT_EQ(host.Caption(), "Go!");
}

// Run A starts where there is no file; run B harvests the whole bulletin into
// the same file while A waits for a page; then A is stopped. B's complete file
// stays, and A's rows go beside it.
TEST_F(CrawlTest, AStoppedCrawlNeverReplacesAHarvestFinishedMeanwhile) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  bulletin.AddClass(kFolder2);
  bulletin.Misbehave(bulletin.ClassPath("ABCD", kFolder2), Misbehaviour::Hold);
  Start();
  worker->Resume();
  ASSERT_TRUE(test::WaitUntil([this] { return bulletin.Held.Arrived() > 0; }))
      << "A never asked for the held page";
  ASSERT_FALSE(std::filesystem::exists(output));

  TestBulletin other;
  other.AddSubject("ABCD");
  other.AddNumberedClasses(3);
  other.Start();
  RecordingHost hostB;
  hostB.SetTexts(other.DeptURL(), other.SubjURL(), output);
  WorkerThread runB(hostB, hostB.Fetching());
  hostB.Run(runB);
  ASSERT_EQ(runB.Outcome().Output, TOutputFile::TOutcome::Created);
  const std::string harvestB = ReadFile(output);
  ASSERT_EQ(std::count(harvestB.begin(), harvestB.end(), '\n'), 3);

  worker->Terminate();
  host.Wait(*worker);
  bulletin.Release();
  EXPECT_EQ(ReadFile(output), harvestB);
  EXPECT_EQ(ReadFile(dir / "registrar.partial.csv"), kClassRow);
  EXPECT_EQ(worker->Outcome().Output, TOutputFile::TOutcome::Partial);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2)
      << "a temporary file was left behind";
}

TEST_F(CrawlTest, AStopBeforeAnyRowNeverTouchesTheOutputFile) {
  // A stop during the subject index or a subject listing aborts that page; the
  // old file stays as it was and no temporary file is left.
  for (const std::string stalled : {"/subj/", "/subj/ABCD/"}) {
    SCOPED_TRACE(stalled);
    test::WriteFile(output, "kept\r\n");
    const StoppedCrawl run =
        CrawlStoppedAt(stalled, test::FolderListing({"ABCD"}), /*HoldUntilTheEnd=*/true, output);
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[run.lines.size() - 2], "Downloading " + run.base + stalled);
    EXPECT_EQ(run.lines.back(), "It is over for me.");
    EXPECT_EQ(ReadFile(output), "kept\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

TEST_F(CrawlTest, TheStopFlagIsNotTestedBetweenThePhases) {
  // A stop that lands while the phase line is shown does not end the crawl
  // there: the subject index is still asked for (and its transfer aborted).
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  Start();
  host.OnLine([this](const std::string& Line) {
    if (Line == "----- Getting Class Information -----") worker->Terminate();
  });
  Crawl();
  const Lines lines = host.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
            (Lines{"----- Getting Class Information -----", "Downloading " + Subj(), "It is over for me."}));
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(CrawlTest, AHeldWorkerFetchesAndLogsNothingUntilReleased) {
  host.UseQueue();
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  bulletin.AddClass(kFolder2);
  server.server().Get(std::string("/subj/ABCD/") + kFolder1 + "/",
                      [this](const httplib::Request&, httplib::Response& res) {
                        worker->Suspend();  // Pause while the page is on its way
                        res.set_content(test::ClassPage({}), "text/html");
                      });
  Start();
  worker->OnFinished = [this] { host.Queue()->Notify(); };
  worker->Resume();

  // Serve hand-overs until the worker holds, then a while longer: a held
  // worker must neither fetch nor log, however long it is held.
  const std::string classURL = Subj("ABCD/") + kFolder1 + "/";
  ASSERT_TRUE(test::WaitUntil([this] {
    host.Queue()->ServePending();
    return worker->Holding();
  })) << "the crawl never held";
  EXPECT_EQ(host.Lines().back(), "Downloading " + classURL);
  const size_t requests = server.Requests().size();
  for (int i = 0; i < 300; ++i) {
    host.Queue()->ServePending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(server.Requests().size(), requests);
  EXPECT_EQ(host.Lines().back(), "Downloading " + classURL);
  EXPECT_FALSE(worker->Finished());

  worker->Resume();
  host.Wait(*worker);
  Lines expected = DepartmentLines(server.Url("/sel/"));
  Append(expected,
         {"----- Getting Class Information -----", "Downloading " + Subj(), "Downloading " + Subj("ABCD/")});
  Append(expected, ClassLines(classURL));
  Append(expected, ClassLines(Subj("ABCD/") + kFolder2 + "/"));
  Append(expected, {"Done.", " "});
  EXPECT_EQ(host.Lines(), expected);
}

TEST_F(CrawlTest, AStopReleasesAHeldWorker) {
  host.UseQueue();
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  bulletin.AddClass(kFolder2);
  const std::string first = std::string("/subj/ABCD/") + kFolder1 + "/";
  server.server().Get(first, [this](const httplib::Request&, httplib::Response& res) {
    worker->Suspend();  // Pause: the page still comes, the worker holds at its next line
    res.set_content(test::ClassPage({}), "text/html");
  });
  Start();
  std::thread closing([this] {
    // The window closing while paused, once the worker holds after the page.
    test::WaitUntil([this] { return worker->Holding() || worker->Finished(); });
    worker->Terminate();
  });
  Crawl();
  closing.join();
  server.Stop();
  const Lines lines = host.Lines();
  ASSERT_GE(lines.size(), 20u);
  EXPECT_EQ(Lines(lines.end() - 20, lines.end() - 1), kClassLines);
  EXPECT_EQ(lines.back(), "It is over for me.");
  EXPECT_EQ(ReadFile(output), kClassRow);
}

TEST_F(CrawlTest, AClassThatCannotBeHarvestedIsSkippedAndTheCrawlGoesOn) {
  // One class of each kind, each followed by a good one.
  const std::string broken = "20043ABCD1234B1";
  const std::string missing = "20043ABCD1234M1";
  const std::string lost = "20043ABCD1234L1";
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(broken);
  bulletin.AddClass(kFolder1);
  bulletin.AddClass(missing);
  bulletin.AddClass(kFolder2);
  ClassPageFields nowhere;
  nowhere.Rows.back() = {"Department", "Nowhere"};
  bulletin.AddClass(lost, nowhere);
  bulletin.AddClass(kFolder3);
  bulletin.Misbehave(bulletin.ClassPath("ABCD", broken), Misbehaviour::BreakOff);
  bulletin.Answer(bulletin.ClassPath("ABCD", missing), 404, test::ClassPage({}));
  Start();
  Crawl();

  const std::string classes = Subj("ABCD/");
  Lines expected = DepartmentLines(server.Url("/sel/"));
  Append(expected,
         {"----- Getting Class Information -----", "Downloading " + Subj(), "Downloading " + classes});
  Append(expected, {"Downloading " + classes + broken + "/",
                    "Skipped: the download failed (InternetReadFile Failed, Error 18)"});
  Append(expected, ClassLines(classes + kFolder1 + "/"));
  Append(expected, {"Downloading " + classes + missing + "/", "Skipped: the server answered 404"});
  Append(expected, ClassLines(classes + kFolder2 + "/"));
  Append(expected, {"Downloading " + classes + lost + "/",
                    "Skipped: department 'Nowhere' is not in the department map"});
  Append(expected, ClassLines(classes + kFolder3 + "/"));
  Append(expected, {"Done.", " "});
  EXPECT_EQ(host.Lines(), expected);
  EXPECT_EQ(ReadFile(output), kClassRow + kClassRow + kClassRow);
  EXPECT_EQ(host.WarnedURLs(), Lines{classes + broken + "/"});
  EXPECT_TRUE(worker->Outcome().ErrorMessage.empty());
  const CrawlProgress& tally = worker->Outcome().Tally;
  EXPECT_EQ(tally.RowsWritten, 3);
  EXPECT_EQ(tally.ClassesSkipped, 3);
  EXPECT_EQ(tally.FailedDownloads, 1);
}

TEST_F(CrawlTest, AnOutputFileThatCannotBeOpenedEndsTheCrawlBeforeAnyRow) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  Start();
  const std::string path = dir / "missing-folder/out.csv";
  host.SetFilename(path);
  Crawl();
  Lines expected = DepartmentLines(server.Url("/sel/"));
  Append(expected, {"----- Getting Class Information -----", "Downloading " + Subj(),
                    "Error: Invalid filename (" + path + ")"});
  EXPECT_EQ(host.Lines(), expected);
  EXPECT_EQ(server.Requests().size(), 27u);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(host.Caption(), "Go!");
}

TEST_F(CrawlTest, EditsCountOnlyBeforeTheTextIsTaken) {
  bulletin.AddSubject("ABCD");
  bulletin.AddClass(kFolder1);
  // A second subject index, chosen while the department pages are fetched.
  server.Serve("/other/", test::FolderListing({"EFGH"}));
  server.Serve("/other/EFGH/", test::FolderListing({kFolder2}));
  server.Serve(std::string("/other/EFGH/") + kFolder2 + "/", test::ClassPage({}));
  const std::string early = dir / "early.csv";
  const std::string late = dir / "late.csv";
  server.server().Get("/sel/dept-M.html", [this, early](const httplib::Request&, httplib::Response& res) {
    host.SetSubjURL(server.Url("/other/"));
    host.SetFilename(early);  // the file name is taken after the subject index
    res.set_content("", "text/html");
  });
  server.server().Get("/other/EFGH/", [this, late](const httplib::Request&, httplib::Response& res) {
    host.SetSubjURL(server.Url("/subj/"));  // taken already: no effect
    host.SetFilename(late);                 // taken already: no effect
    res.set_content(test::FolderListing({kFolder2}), "text/html");
  });
  Start();
  Crawl();
  const Lines lines = host.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Downloading " + server.Url("/other/")), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "Downloading " + Subj()), lines.end());
  EXPECT_EQ(ReadFile(early), kClassRow);
  EXPECT_FALSE(std::filesystem::exists(output));
  EXPECT_FALSE(std::filesystem::exists(late));
}

TEST_F(CrawlTest, ABulletinThatDoesNotAnswerEndsTheCrawlAtItsFirstPage) {
  test::WriteFile(output, "a good harvest\r\n");
  TestHttpServer closed;
  closed.Start();
  const std::string deadBase = closed.Url("/sel/");
  const std::string deadSubj = closed.Url("/subj/");
  closed.Stop();  // nothing listens on that port any more
  host.SetTexts(deadBase, deadSubj, output);
  WorkerThread crawl(host, host.Fetching());
  host.Run(crawl);

  // One warning, not one per page: every later page would fail the same way.
  EXPECT_EQ(host.Lines(), (Lines{"----- Constructing Department Map -----",
                                 "Downloading " + deadBase + "dept-A.html", "It is over for me."}));
  const auto warnings = host.Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].first, "InternetReadFile Failed, Error 7");
  ASSERT_TRUE(crawl.Outcome().Bulletin);
  EXPECT_EQ(crawl.Outcome().Bulletin->Sentence(), "the server at " +
                                                      deadBase.substr(7, deadBase.find('/', 7) - 7) +
                                                      " could not be reached (" + warnings[0].second + ")");
  EXPECT_FALSE(crawl.Outcome().RanToEnd);
  // Nothing was harvested: the good file of an earlier crawl stays, and no other file was made.
  EXPECT_EQ(ReadFile(output), "a good harvest\r\n");
  EXPECT_EQ(crawl.Outcome().Output, TOutputFile::TOutcome::None);
}

TEST_F(CrawlTest, ANewWorkerNeverNarrowsTheStatusListsExtent) {
  Start();
  host.SetExtent(5000);
  WorkerThread crawl(host, host.Fetching());
  EXPECT_EQ(crawl.MaxLineWidth, 5000);
  host.Run(crawl);
  EXPECT_TRUE(host.Extents().empty());
}

TEST(CrawlStress, HoldReleaseAndStopAtRandomMomentsNeverHang) {
  TestBulletin bulletin;
  TestHttpServer& server = bulletin.Server;
  bulletin.AddSubject("ABCD");
  for (const char* folder : {kFolder1, kFolder2, kFolder3}) bulletin.AddClass(folder);
  bulletin.Start();
  TempDir dir;
  std::mt19937 random(20261216);

  for (int round = 0; round < 25; ++round) {
    RecordingHost host;
    host.UseQueue();
    host.SetTexts(server.Url("/sel/"), server.Url("/subj/"), dir / "out.csv");
    WorkerThread worker(host, host.Fetching());
    worker.OnFinished = [&host] { host.Queue()->Notify(); };
    worker.Resume();

    std::atomic<bool> done{false};
    std::thread user([&] {
      for (int step = 0; step < 6 && !done; ++step) {
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        if (step % 2 == 0) {
          worker.Suspend();
        } else {
          worker.Resume();
        }
      }
      worker.Terminate();
    });
    const auto start = std::chrono::steady_clock::now();
    host.Wait(worker);
    done = true;
    user.join();
    // A hang, not a speed figure: each round takes milliseconds; the ceiling
    // only has to stay far above a slow, busy machine under sanitizers.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    const Lines lines = host.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back() == "It is over for me." || lines.back() == " ") << lines.back();
    EXPECT_EQ(host.Caption(), "Go!");
  }
}

// The one rule both programs record by: a whole harvest, published, with rows,
// its file held open to be read back.
TEST(CrawlOutcomeRecordable, OnlyAWholeHarvestPublishedWithRows) {
  using Outcome = TOutputFile::TOutcome;
  const auto published = std::make_shared<const PublishedFile>();
  const struct {
    const char* what;
    bool ranToEnd, failed, unreachable;
    int64_t rows;
    Outcome outcome;
    bool held, recorded;
  } cases[] = {
      {"a new file", true, false, false, 3, Outcome::Created, true, true},
      {"a file replaced", true, false, false, 3, Outcome::Replaced, true, true},
      {"stopped", false, false, false, 3, Outcome::Partial, false, false},
      {"an error at the end", true, true, false, 3, Outcome::Created, true, false},
      {"the bulletin unreachable", true, false, true, 3, Outcome::Created, true, false},
      {"nothing harvested", true, false, false, 0, Outcome::Created, true, false},
      {"rows to a pipe", true, false, false, 3, Outcome::Direct, false, false},
      {"no file held to read back", true, false, false, 3, Outcome::Created, false, false},
  };
  for (const auto& c : cases) {
    CrawlOutcome crawl;
    crawl.RanToEnd = c.ranToEnd;
    if (c.failed) crawl.ErrorMessage = "Disk full";
    if (c.unreachable) crawl.Bulletin = Unreachable{"h:80", std::nullopt, "refused"};
    crawl.Tally.RowsWritten = c.rows;
    crawl.Output = c.outcome;
    if (c.held) crawl.Published = published;
    EXPECT_EQ(Recordable(crawl), c.recorded) << c.what;
  }
}

}  // namespace
}  // namespace zelkor
