// The status list's horizontal extent, driven through a real crawl: the host
// gives each logged line a width from a script, and the test reads the extent
// after every appended line. The rule: a line wider than the extent sets it to
// the line's width plus 10; a line no wider leaves it alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crawl/recording_host.h"
#include "crawl/worker_thread.h"
#include "support/bulletin.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace zelkor {
namespace {

// Measures the crawl's lines with scripted widths, one per line in logging
// order (0 once the script runs out), and notes the extent after each append.
class ScriptedWidthHost : public test::RecordingHost {
 public:
  explicit ScriptedWidthHost(std::vector<int32_t> Widths) : widths_(std::move(Widths)) {}

  int32_t TextWidth(const std::string& Line) override {
    (void)Line;
    return measured_ < widths_.size() ? widths_[measured_++] : 0;
  }
  void AppendStatusLine(const std::string& Line) override {
    test::RecordingHost::AppendStatusLine(Line);
    extentAfter_.push_back(HorizontalExtent());
  }
  // The extent after each of the first Count lines.
  std::vector<int32_t> ExtentAfterLines(size_t Count) const {
    return {extentAfter_.begin(), extentAfter_.begin() + static_cast<std::ptrdiff_t>(Count)};
  }

 private:
  std::vector<int32_t> widths_;
  size_t measured_ = 0;
  std::vector<int32_t> extentAfter_;
};

struct ExtentCase {
  const char* Name;
  int32_t StartExtent;  // the list's extent when the worker is made
  std::vector<int32_t> Widths;
  std::vector<int32_t> ExtentAfter;  // after each line
  std::vector<int32_t> ExtentsSet;   // every extent the crawl gave the list, in order
};

TEST(StatusExtent, GrowsToTenMoreThanAWiderLineOnly) {
  const ExtentCase cases[] = {
      {"first line sets, equal or narrower lines leave it",
       0,
       {250, 255, 261, 271},
       {260, 260, 271, 271},
       {260, 271}},
      {"one pixel wider than the extent is enough",
       0,
       {100, 110, 111, 90, 121, 122},
       {110, 110, 121, 121, 121, 132},
       {110, 121, 132}},
      {"zero-width lines change nothing", 0, {0, 0, 5}, {0, 0, 15}, {15}},
      {"a new crawl starts from the list's extent", 300, {250, 300, 301}, {300, 300, 311}, {311}},
  };
  for (const ExtentCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TempDir dir;
    test::TestBulletin bulletin;
    test::TestHttpServer& server = bulletin.Server;
    bulletin.Start();
    ScriptedWidthHost host(c.Widths);
    host.SetTexts(server.Url("/sel/"), server.Url("/subj/"), dir / "registrar.csv");
    host.SetExtent(c.StartExtent);
    WorkerThread worker(host, host.Fetching());
    host.Run(worker);
    ASSERT_GE(host.Lines().size(), c.Widths.size());
    EXPECT_EQ(host.ExtentAfterLines(c.Widths.size()), c.ExtentAfter);
    // The lines after the script measure 0 and leave the extent alone.
    EXPECT_EQ(host.Extents(), c.ExtentsSet);
  }
}

}  // namespace
}  // namespace zelkor
