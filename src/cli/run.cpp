#include "cli/run.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/console_host.h"
#include "crawl/bulletin_defaults.h"
#include "crawl/worker_thread.h"

namespace zelkor::cli {

namespace {

constexpr const char* kVersion = "zelkor-cli 1.1";

// Turns SIGINT and SIGTERM into a stop request: they are blocked in every
// thread and taken by one thread of their own, which may then lock and signal
// like any other. A second SIGINT ends the program at once.
class StopOnSignals {
 public:
  explicit StopOnSignals(TThread& Worker) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    std::thread([this, &Worker] {
      for (;;) {
        int signal = 0;
        if (sigwait(&set_, &signal) != 0) continue;
        if (received_.exchange(signal) == SIGINT && signal == SIGINT) _exit(130);
        Worker.Terminate();
      }
    }).detach();
  }
  // 0, or the first signal that asked the crawl to stop.
  int Received() const { return received_.load(); }

 private:
  sigset_t set_;
  std::atomic<int> received_{0};
};

}  // namespace

int Run(int argc, char** argv) {
  CLI::App app("Harvests a class bulletin into one CSV file, without a window.", "zelkor-cli");
  ConsoleSettings settings;
  settings.SubjectsURL = DefaultSubjectsURL();
  settings.DepartmentsURL = DefaultDepartmentsURL();
  settings.OutputPath = kDefaultOutputName;
  bool quiet = false;
  app.add_option("--subjects", settings.SubjectsURL, "URL of the subject index (a folder listing)")
      ->capture_default_str();
  app.add_option("--departments", settings.DepartmentsURL,
                 "base URL of the department pages dept-A.html to dept-Z.html")
      ->capture_default_str();
  app.add_option("--output", settings.OutputPath, "CSV file to write; - writes the rows to standard output")
      ->capture_default_str();
  app.add_flag("--quiet", quiet, "print no status lines");
  app.set_version_flag("--version", kVersion);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "zelkor-cli: %s (see zelkor-cli --help)\n", e.what());
    return 2;
  }

  if (settings.OutputPath == "-") {
    settings.OutputPath = "/dev/stdout";
    settings.StatusStream = stderr;
  }
  if (quiet) settings.StatusStream = nullptr;
  settings.ShowProgress = isatty(STDERR_FILENO) == 1;

  ConsoleHost host(settings);
  WorkerThread worker(host);
  StopOnSignals signals(worker);
  worker.Resume();
  worker.WaitFor();
  host.Finish();

  if (!worker.ErrorMessage().empty()) {
    host.ShowError("Error: " + worker.ErrorMessage());
    return 1;
  }
  switch (signals.Received()) {
    case SIGINT:
      return 130;
    case SIGTERM:
      return 143;
    default:
      return 0;
  }
}

}  // namespace zelkor::cli
