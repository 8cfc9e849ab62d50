#include "site_server.h"

#include "accept_queue.h"

#include <httplib.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "bulletin_model.h"
#include "random_source.h"

namespace zelkor::sample {

namespace fs = std::filesystem;

namespace {

constexpr size_t kHugePadding = size_t{50} << 20;  // 50 MiB of whole 64-byte comment lines
constexpr size_t kRandomBytes = size_t{64} << 10;
constexpr const char* kFirstRow = "<tr valign=top><td bgcolor=#99CCFF>";

const char* kNotFound =
    "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n";
const char* kServerError =
    "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server Error</h1>"
    "</body></html>\n";

bool ReadWhole(const fs::path& Path, std::string& Bytes) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return false;
  Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A request path is served only when no segment climbs out of the root.
bool SafePath(const std::string& Path) {
  if (Path.empty() || Path[0] != '/' || Path.find('\0') != std::string::npos) return false;
  std::istringstream segments(Path);
  for (std::string segment; std::getline(segments, segment, '/');)
    if (segment == "..") return false;
  return true;
}

std::string ContentType(const fs::path& File) {
  const std::string ext = File.extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".txt") return "text/plain";
  if (ext == ".csv") return "text/csv";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

std::map<std::string, std::string> ReadFaults(const fs::path& List) {
  std::map<std::string, std::string> faults;  // URL path -> kind
  std::ifstream in(List);
  if (!in) throw std::runtime_error("cannot read " + List.string());
  for (std::string kind, path; in >> kind >> path;) faults[path] = kind;
  return faults;
}

// The page sent half-way, then the connection dropped.
void Reset(std::string Page, httplib::Response& Res) {
  auto body = std::make_shared<std::string>(std::move(Page));
  Res.set_content_provider(body->size(), "text/html", [body](size_t Offset, size_t, httplib::DataSink& Sink) {
    if (Offset > 0) return false;  // ends the response with its length unmet
    Sink.write(body->data(), body->size() / 2);
    return true;
  });
}

// The page with 50 MiB of comments before its first row, made while it is sent.
void Huge(const std::string& Page, httplib::Response& Res) {
  size_t split = Page.find(kFirstRow);
  if (split == std::string::npos) split = Page.size();
  auto head = std::make_shared<std::string>(Page.substr(0, split));
  auto tail = std::make_shared<std::string>(Page.substr(split));
  static const std::string line = "<!-- " + std::string(54, '.') + " -->\n";
  const size_t total = head->size() + kHugePadding + tail->size();
  Res.set_content_provider(
      total, "text/html", [head, tail](size_t Offset, size_t Length, httplib::DataSink& Sink) {
        std::string chunk;
        const size_t want = std::min<size_t>(Length, 64 << 10);
        while (chunk.size() < want) {
          const size_t at = Offset + chunk.size();
          if (at < head->size()) {
            chunk.append(*head, at, want - chunk.size());
          } else if (at < head->size() + kHugePadding) {
            const size_t inPadding = at - head->size();
            const size_t inLine = inPadding % line.size();
            chunk.append(line, inLine,
                         std::min({want - chunk.size(), kHugePadding - inPadding, line.size() - inLine}));
          } else {
            chunk.append(*tail, at - head->size() - kHugePadding, want - chunk.size());
          }
        }
        Sink.write(chunk.data(), chunk.size());
        return true;
      });
}

// 64 KiB of bytes fixed by the path, without '<', so no marker can form.
std::string RandomPage(const std::string& Path) {
  uint64_t seed = 1469598103934665603ull;
  for (unsigned char c : Path) seed = (seed ^ c) * 1099511628211ull;
  RandomSource rng(seed);
  std::string bytes(kRandomBytes, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(rng.Byte());
    if (c == '<') c = '>';
  }
  return bytes;
}

// Sets the validators of a static file (an ETag of its bytes, its
// Last-Modified date) and tells whether the request's own validators match
// them: the client's copy is current and the answer is 304 with no body. The
// ETag follows the bytes, not the file's time and size, so that two days of
// the sample written within one second still differ, and a page another day
// left as it was is still the same.
bool NotModified(const fs::path& File, const std::string& Bytes, const httplib::Request& Req,
                 httplib::Response& Res) {
  struct stat info;
  if (stat(File.c_str(), &info) != 0) return false;
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : Bytes) hash = (hash ^ c) * 1099511628211ull;
  char etag[64];
  std::snprintf(etag, sizeof etag, "\"%llx-%016llx\"", static_cast<unsigned long long>(Bytes.size()),
                static_cast<unsigned long long>(hash));
  struct tm utc;
  char date[64];
  gmtime_r(&info.st_mtime, &utc);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  Res.set_header("ETag", etag);
  Res.set_header("Last-Modified", date);
  // As nginx does: If-None-Match decides when present; the date must match exactly.
  if (Req.has_header("If-None-Match")) return Req.get_header_value("If-None-Match") == etag;
  return Req.has_header("If-Modified-Since") && Req.get_header_value("If-Modified-Since") == date;
}

// A thread for each connection, instead of the server's fixed pool: with a
// delay, a pool of a few threads would queue the requests of more connections
// behind each other, which a real server does not do.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> Task) override {
    std::lock_guard lock(mutex_);
    ++running_;
    std::thread([this, task = std::move(Task)] {
      task();
      std::lock_guard lock(mutex_);
      if (--running_ == 0) idle_.notify_all();
    }).detach();
  }
  // Waits for every connection's thread to end (the server has stopped them).
  void shutdown() override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

class SiteHandler {
 public:
  SiteHandler(fs::path Root, std::map<std::string, std::string> Faults, std::chrono::milliseconds Delay)
      : root_(std::move(Root)), faults_(std::move(Faults)), delay_(Delay) {}

  void operator()(const httplib::Request& Req, httplib::Response& Res) const {
    // The request has just been read: the response goes out no sooner than
    // delay_ from now, whatever it is.
    const auto due = std::chrono::steady_clock::now() + delay_;
    Respond(Req, Res);
    if (delay_.count() > 0) std::this_thread::sleep_until(due);
  }

 private:
  void Respond(const httplib::Request& Req, httplib::Response& Res) const {
    const std::string& path = Req.path;
    if (!SafePath(path)) {
      Res.status = 400;
      Res.set_content("<html><body><h1>Bad Request</h1></body></html>\n", "text/html");
      return;
    }
    fs::path file = root_ / path.substr(1);
    if (path.back() == '/') {
      file /= "index.html";
    } else if (fs::is_directory(file)) {
      Res.set_redirect(path + "/", 301);
      return;
    }
    const auto fault = faults_.find(path);
    const std::string kind = fault == faults_.end() ? "" : fault->second;
    if (kind == "error500") {
      Res.status = 500;
      Res.set_content(kServerError, "text/html");
      return;
    }
    if (kind == "redirect_loop") {
      Res.set_redirect(path, 302);
      return;
    }
    if (kind == "random_bytes") {
      Res.set_content(RandomPage(path), "text/html");
      return;
    }
    std::string bytes;
    if (!ReadWhole(file, bytes)) {
      Res.status = 404;
      Res.set_content(kNotFound, "text/html");
      return;
    }
    if (kind == "reset") return Reset(std::move(bytes), Res);
    if (kind == "huge") return Huge(bytes, Res);
    if (NotModified(file, bytes, Req, Res)) {
      Res.status = 304;
      return;
    }
    Res.set_content(std::move(bytes), ContentType(file));
  }

  fs::path root_;
  std::map<std::string, std::string> faults_;
  std::chrono::milliseconds delay_;
};

}  // namespace

int Serve(const ServeOptions& Options) {
  // SIGINT and SIGTERM are taken by one thread that stops the server; every
  // other thread, the server's pool included, inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that hangs up mid-page must not end the server.
  signal(SIGPIPE, SIG_IGN);

  std::map<std::string, std::string> faults;
  if (Options.Faults) faults = ReadFaults(Options.Dir / "faults.txt");
  httplib::Server server;
  server.set_keep_alive_max_count(1000);
  // Headers and body go out in separate writes; without this each response
  // waits for the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  server.new_task_queue = [] { return new ThreadPerConnection; };
  server.Get(".*", SiteHandler(fs::absolute(Options.Dir), std::move(faults), Options.Delay));

  int port = Options.Port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "sample-bulletin: cannot listen on 127.0.0.1:%d\n", Options.Port);
    return 1;
  }
  WidenAcceptQueue(port);
  // The port alone first, for scripts; then the two URLs to type into the window
  // or give to zelkor-cli.
  std::printf("%d\nSubjects URL:    http://127.0.0.1:%d%s\nDepartments URL: http://127.0.0.1:%d%s\n", port,
              port, kSubjectsPath, port, kDepartmentsPath);
  std::fflush(stdout);

  std::thread stopper([&server, stopSignals] {
    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    server.stop();
  });
  const bool served = server.listen_after_bind();
  // Wakes the stopper if the server ended by itself; harmless if it has already run.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return served ? 0 : 1;
}

}  // namespace zelkor::sample
