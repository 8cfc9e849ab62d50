// Runs the real zelkor-cli export, and history export --format: what it
// writes, what it refuses and its exit statuses.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cli/cli_process.h"
#include "support/bulletin.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace zelkor {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using test::Result;

// Runs "zelkor-cli Args" in Dir through the shell.
Result RunCli(const TempDir& Dir, std::string Args) {
  return test::RunCliShell(Dir, std::move(Args));
}

// The second row carries two special values: "&amp;", which an export decodes to "&", and
// "-Staff", which begins as a formula does. Tests compare whole files with this string, so its
// bytes matter.
const std::string kHarvest =
    test::kClassRow +
    "ABCD 1235,1235,Arts &amp; Sciences,ABCD,,ABCD,,X1235,X,Things,002,2004,fall,-Staff,,,TBA,,12346\r\n";

TEST(ExportCli, RefusesWhatItCannotDoBeforeWritingAnything) {
  TempDir dir;
  WriteFile(dir / "fall.csv", kHarvest);
  // Dropping the last two bytes removes just the final CR LF; the fields stay whole.
  WriteFile(dir / "torn.csv", kHarvest.substr(0, kHarvest.size() - 2));
  WriteFile(dir / "keep.csv", "an earlier export");
  ASSERT_EQ(chmod((dir / "keep.csv").c_str(), 0444), 0);
  // The alias shows that the check for writing over the harvest must see through a symbolic link,
  // not merely compare the two names.
  ASSERT_EQ(symlink("fall.csv", (dir / "alias.csv").c_str()), 0);
  struct Case {
    // Args goes through the shell, so a case can use redirections such as >&-, which closes
    // standard output. Says needs to be only a part of what standard error holds.
    const char* Args;
    int Status;
    const char* Says;
  };
  static constexpr std::array kCases = {
      Case{"export fall.csv -o out.txt", 2, "does not end in .xlsx, .csv or .jsonl"},
      Case{"export fall.csv -o -", 2, "say which format standard output gets"},
      Case{"export fall.csv -o - --format xlsx", 2, "a workbook is a binary file"},
      Case{"export fall.csv -o out.csv --encoding NO-SUCH", 2, "no encoding is called 'NO-SUCH'"},
      Case{"export fall.csv -o fall.csv", 2, "is the harvest itself"},
      Case{"export fall.csv -o alias.csv", 2, "is the harvest itself"},
      Case{"export torn.csv -o out.csv", 1, "the last row does not end with CR LF"},
      Case{"export missing.csv -o out.csv", 1, "No such file or directory"},
      Case{"export fall.csv -o keep.csv", 1, "File access denied (it is read-only)"},
      Case{"export fall.csv -o no/such/out.xlsx", 1, "does not exist"},
      Case{"export fall.csv -o - --format csv >&-", 1, "standard output is closed"},
      Case{"history export 1 --format csv -o out.csv --history-file none.sqlite", 2, "none.sqlite"},
  };
  for (const auto& [Args, Status, Says] : kCases) {
    const Result result = RunCli(dir, Args);
    EXPECT_EQ(result.status, Status) << Args << "\n" << result.err;
    EXPECT_NE(result.err.find(Says), std::string::npos) << Args << "\n" << result.err;
  }
  EXPECT_EQ(ReadFile(dir / "fall.csv"), kHarvest);
  EXPECT_EQ(ReadFile(dir / "keep.csv"), "an earlier export");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
  // Four of the six entries are made above: fall.csv, torn.csv, keep.csv and alias.csv. A
  // temporary file left by a refused export, or a none.sqlite created by the last case, would
  // raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 6);
}

TEST(ExportCli, WritesEachFormAndTheHistoryExportsTheSame) {
  TempDir dir;
  WriteFile(dir / "fall.csv", kHarvest);
  const Result jsonl = RunCli(dir, "export fall.csv -o - --format jsonl");
  EXPECT_EQ(jsonl.status, 0) << jsonl.err;
  // JSON Lines ends each row with a newline, so two rows give two. The summary goes to standard
  // error and does not mix with them.
  EXPECT_EQ(std::count(jsonl.out.begin(), jsonl.out.end(), '\n'), 2);
  EXPECT_NE(jsonl.out.find("\"department\":\"Arts & Sciences\""), std::string::npos);
  EXPECT_EQ(jsonl.err, "zelkor-cli export: 2 rows written to standard output as jsonl\n");

  const Result csv = RunCli(dir, "export fall.csv -o fall-sheet.csv");
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.err.find("1 cell began as a formula does"), std::string::npos) << csv.err;
  // The guard puts an apostrophe before "-Staff". The comma in the search string ties the match to
  // the start of the field.
  EXPECT_NE(ReadFile(dir / "fall-sheet.csv").find(",'-Staff,"), std::string::npos);
  EXPECT_EQ(RunCli(dir, "export fall.csv -o raw.csv --no-formula-guard").status, 0);
  EXPECT_NE(ReadFile(dir / "raw.csv").find(",-Staff,"), std::string::npos);

  // From standard input, and in an encoding it is told: 0xB9 is s caron in ISO-8859-2.
  WriteFile(dir / "latin2.csv", "\xb9koda" + test::kClassRow.substr(test::kClassRow.find(',')));
  // The file's first field was replaced by the byte B9 and "koda". The output must hold C5 A1, the
  // same letter in UTF-8, which shows that the named encoding was used.
  const Result told = RunCli(dir, "export - -o - --format jsonl --encoding ISO-8859-2 <latin2.csv");
  EXPECT_EQ(told.status, 0) << told.err;
  EXPECT_TRUE(told.out.starts_with("{\"course\":\"\xc5\xa1koda\",")) << told.out;

  // This first import into a new history file is the harvest that the exports below call 1.
  ASSERT_EQ(RunCli(dir, "history import fall.csv --at 2026-09-14 --history-file h.sqlite").status, 0);
  const Result stored = RunCli(dir, "history export 1 --format csv -o stored.csv --history-file h.sqlite");
  EXPECT_EQ(stored.status, 0) << stored.err;
  // The match is with the guarded sheet, not raw.csv, so an export from the history applies the
  // formula guard by default too.
  EXPECT_EQ(ReadFile(dir / "stored.csv"), ReadFile(dir / "fall-sheet.csv"));
  // The byte-exact form stays the default.
  EXPECT_EQ(RunCli(dir, "history export 1 --history-file h.sqlite").out, kHarvest);
  EXPECT_EQ(RunCli(dir, "history export 1 --format harvest --history-file h.sqlite").out, kHarvest);
  // Here the output path is the history file being read, and the request is refused as a usage
  // error.
  EXPECT_EQ(RunCli(dir, "history export 1 --format xlsx -o h.sqlite --history-file h.sqlite").status, 2);
}

TEST(ExportCli, AStopPublishesNothing) {
  TempDir dir;
  WriteFile(dir / "out.csv", "the earlier export");
  const std::string harvest = dir / "harvest";
  ASSERT_EQ(mkfifo(harvest.c_str(), 0600), 0);
  // The export has to be started before the FIFO is opened below, because opening a FIFO for
  // writing blocks until a reader opens it.
  const pid_t child = test::Spawn(test::Cli({"export", harvest, "-o", dir / "out.csv"}), dir);
  // The rows come through a FIFO that the test holds: the export waits on it.
  const int rows = open(harvest.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(rows, 0);
  // The dot at the end of the prefix matters: without it out.csv itself would match and the answer
  // would always be true.
  const auto temporary = [&dir] {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().filename().string().starts_with("out.csv.")) return true;
    return false;
  };
  // Waiting for the temporary file puts the signal in the middle of an export. A signal sent
  // earlier could find nothing to clean up, and the last check would then prove little.
  ASSERT_TRUE(test::WaitUntil(temporary));
  ASSERT_EQ(write(rows, test::kClassRow.data(), test::kClassRow.size()), ssize_t(test::kClassRow.size()));
  ASSERT_EQ(kill(child, SIGINT), 0);
  // Rows keep coming until the export, having seen the stop, goes away and
  // the FIFO has no reader: the input never ends on its own.
  const auto previous = signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored, a write without a reader returns -1 with EPIPE instead of killing the
  // test. Each poll sends another whole row, so an export blocked in a read gets data and can go
  // on to notice the stop.
  const bool readerLeft = test::WaitUntil(
      [&] { return write(rows, test::kClassRow.data(), test::kClassRow.size()) < 0 && errno == EPIPE; });
  signal(SIGPIPE, previous);
  close(rows);
  EXPECT_TRUE(readerLeft);
  const test::Result stopped = test::Finish(child, dir);
  // 130 is 128 plus 2, the number of SIGINT, as shells report it.
  EXPECT_EQ(stopped.status, 130) << stopped.err;
  EXPECT_NE(stopped.err.find("stopped; nothing was exported"), std::string::npos) << stopped.err;
  EXPECT_EQ(ReadFile(dir / "out.csv"), "the earlier export");
  // The earlier export has to survive, and the temporary file seen before the signal must be gone
  // as well.
  EXPECT_FALSE(temporary());
}

}  // namespace
}  // namespace zelkor
