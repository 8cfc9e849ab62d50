// Sequential fetches of 2,000 pages of about 3 KB from a local server: our
// page source against the curl tool fetching the same URL list in one process
// (`curl -s -K <config>`, every page written to /dev/null). Prints the ratio of
// the two median times at the end; the target is ours/curl <= 1.0.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "net/transfer_pool.h"
#include "support/http_server.h"

// Times full passes over one list of local URLs, each pass made either through a new TransferPool
// or by a new curl process. Both benchmarks share one lazily built site, which runs the server and
// holds the list twice: in memory and as a curl config file. The reporter picks up the medians as
// runs are reported, and main divides them once all runs are done.
extern char** environ;

namespace zelkor {
namespace {

constexpr int kPages = 2000;
constexpr size_t kPageSize = 3000;

// A page of kPageSize bytes that differs from page to page.
std::string PageText(const std::string& Number) {
  std::string Text = "<html><head><title>Class " + Number + "</title></head><body>\n";
  while (Text.size() < kPageSize - 16) Text += "<p>Section " + Number + " meets on Tuesday.</p>\n";
  // Cuts or pads to 2985 bytes; the closing tags with their newline add 15, so every page is
  // exactly 3000 bytes, which the byte check in BM_TransferPool relies on.
  Text.resize(kPageSize - 15, ' ');
  return Text + "\n</body></html>";
}

struct Site {
  test::TestHttpServer Server;
  std::vector<std::string> Urls;
  std::filesystem::path CurlConfig;

  Site() {
    httplib::Server& Http = Server.server();
    // 4000 requests per connection leave room for a whole pass of 2000 on one, so the server's
    // limit forces no reconnect midway.
    Http.set_keep_alive_max_count(kPages * 2);
    Http.set_tcp_nodelay(true);
    Http.Get(R"(/page/(\d+))", [](const httplib::Request& Req, httplib::Response& Res) {
      Res.set_content(PageText(Req.matches[1]), "text/html");
    });
    Server.Start();
    for (int i = 0; i < kPages; ++i) Urls.push_back(Server.Url("/page/" + std::to_string(i)));

    CurlConfig = std::filesystem::temp_directory_path() / ("zelkor-fetch-bench-" + std::to_string(getpid()));
    std::ofstream Config(CurlConfig);
    // Each url needs its own output line, or curl would write that body to standard output. The
    // stream closes when the constructor ends, so the file is complete before curl reads it.
    for (const std::string& Url : Urls) Config << "url = \"" << Url << "\"\noutput = \"/dev/null\"\n";
  }
  ~Site() {
    std::error_code Ignored;
    std::filesystem::remove(CurlConfig, Ignored);
  }
};

Site& TheSite() {
  static Site S;
  return S;
}

void BM_TransferPool(benchmark::State& State) {
  Site& S = TheSite();
  int Warnings = 0;
  size_t Bytes = 0;
  for (auto _ : State) {
    // Built inside the timed loop, so no pass inherits this object's state from the one before,
    // just as each curl pass starts a new process.
    TransferPool Pool;
    for (const std::string& Url : S.Urls) {
      const FetchResult Page = Pool.DownloadPage(Url);
      Warnings += Page.Failed ? 1 : 0;
      Bytes += Page.Body.size();
    }
  }
  if (Warnings != 0 || Bytes != static_cast<size_t>(State.iterations()) * kPages * kPageSize) {
    State.SkipWithError("a page did not arrive whole");
  }
  State.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(State.iterations() * kPages), benchmark::Counter::kIsRate);
}

void BM_CurlTool(benchmark::State& State) {
  const std::string Config = TheSite().CurlConfig.string();
  std::vector<std::string> Args = {"curl", "-s", "-K", Config};
  std::vector<char*> Argv;
  // These pointers lead into the strings of Args, which must stay unchanged while Argv is in use.
  for (std::string& Arg : Args) Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  for (auto _ : State) {
    pid_t Child = 0;
    int Status = 0;
    // Waiting for the child puts its whole run, start-up included, inside the timed iteration.
    if (posix_spawnp(&Child, "curl", nullptr, nullptr, Argv.data(), environ) != 0 ||
        waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
      State.SkipWithError("curl failed");
      break;
    }
  }
  State.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(State.iterations() * kPages), benchmark::Counter::kIsRate);
}

// Wall time is what counts here: the work of a curl child would not show in this process's CPU
// time.
BENCHMARK(BM_TransferPool)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_CurlTool)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

// Shows the runs as usual and keeps each benchmark's median time for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& R : Runs) {
      if (R.run_type == Run::RT_Aggregate && R.aggregate_name == "median" && !R.error_occurred) {
        // The bare function name leaves out suffixes such as the iteration count, so main can look
        // it up by plain name. The value is in the benchmark's own unit, milliseconds.
        Medians[R.run_name.function_name] = R.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> Medians;
};

}  // namespace
}  // namespace zelkor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Builds the site before any timing starts; otherwise the first benchmark to run would pay for
  // it.
  zelkor::TheSite();
  zelkor::RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  const auto& M = Reporter.Medians;
  // A command-line filter or a failed run can leave a median out, and then no ratio is printed.
  // Medians of 240 and 300 ms would give 0.80.
  if (M.count("BM_TransferPool") && M.count("BM_CurlTool")) {
    std::printf("fetch %d pages of %zu bytes: ours %.1f ms, curl -K %.1f ms, ratio ours/curl %.2f\n",
                zelkor::kPages, zelkor::kPageSize, M.at("BM_TransferPool"), M.at("BM_CurlTool"),
                M.at("BM_TransferPool") / M.at("BM_CurlTool"));
  }
  benchmark::Shutdown();
  return 0;
}
