// An HTTP server on 127.0.0.1 for tests, on a free port, stopped on destruction.
// Register handlers on server() before calling Start(), or use the helpers.
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "accept_queue.h"

namespace zelkor::test {

class TestHttpServer {
 public:
  TestHttpServer() {
    // Without it every response waits for the client's delayed ACK (~40 ms).
    server_.set_tcp_nodelay(true);
    // Logged before routing, so a request counts as soon as it arrives.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      requests_.push_back(req.path);
      received_.push_back({req.path, req.headers, std::chrono::steady_clock::now()});
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~TestHttpServer() { Stop(); }
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  httplib::Server& server() { return server_; }

  // Serves Body with status 200 at Path.
  void Serve(const std::string& Path, std::string Body, const std::string& ContentType = "text/html") {
    server_.Get(Path, [Body = std::move(Body), ContentType](const httplib::Request&, httplib::Response& res) {
      res.set_content(Body, ContentType);
    });
  }

  void Start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: no free port on 127.0.0.1");
    WidenAcceptQueue(port_);  // for clients that open many connections at once
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void Stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by Path.
  std::string Url(const std::string& Path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + Path;
  }

  // A request as it arrived: its path, its headers and when.
  struct Received {
    std::string Path;
    httplib::Headers Headers;
    std::chrono::steady_clock::time_point At;
    // The header's value, or "" when the request had none.
    std::string Header(const std::string& Name) const {
      const auto found = Headers.find(Name);
      return found == Headers.end() ? "" : found->second;
    }
    bool Has(const std::string& Name) const { return Headers.count(Name) > 0; }
  };
  std::vector<Received> ReceivedRequests() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // Paths requested so far, in the order the server logged them.
  std::vector<std::string> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<Received> received_;
};

}  // namespace zelkor::test
