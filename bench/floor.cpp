// floor: fetches a list of http:// URLs one after another over one kept-alive
// HTTP/1.1 connection, and throws the bodies away. Plain POSIX sockets, no
// library: the least a sequential crawl must spend on the network, against
// which the crawl's own fetching is measured.
//
// Usage: floor URLS   (a file of URLs, one a line; - reads standard input)
// Prints "<pages> pages, <bytes> body bytes" to standard error. Exits 1 on a
// URL it cannot parse, a connection it cannot make, or a malformed response.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

struct Target {
  std::string Host;  // as written, for the Host header
  std::string Port;
  std::string Path;
};

Target ParseURL(const std::string& URL) {
  const std::string scheme = "http://";
  if (URL.compare(0, scheme.size(), scheme) != 0) throw std::runtime_error("not an http:// URL: " + URL);
  const size_t hostStart = scheme.size();
  size_t slash = URL.find('/', hostStart);
  if (slash == std::string::npos) slash = URL.size();
  Target t;
  const std::string authority = URL.substr(hostStart, slash - hostStart);
  const size_t colon = authority.rfind(':');
  t.Host = authority;
  t.Port = "80";
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    t.Port = authority.substr(colon + 1);
    t.Host = authority.substr(0, colon);
  }
  t.Path = slash < URL.size() ? URL.substr(slash) : "/";
  const size_t hash = t.Path.find('#');
  if (hash != std::string::npos) t.Path.resize(hash);
  return t;
}

class Connection {
 public:
  ~Connection() { Close(); }

  // Sends one GET for T (connecting first when needed) and reads the whole
  // response; returns the body's length.
  size_t Get(const Target& T) {
    if (fd_ >= 0 && (T.Host != host_ || T.Port != port_)) Close();
    for (int attempt = 0;; ++attempt) {
      const bool reused = fd_ >= 0;
      if (!reused) Connect(T);
      const std::string request = "GET " + T.Path + " HTTP/1.1\r\nHost: " + T.Host +
                                  (T.Port == "80" ? "" : ":" + T.Port) +
                                  "\r\nUser-Agent: floor\r\nAccept: */*\r\n\r\n";
      // A kept connection the server has closed meanwhile fails at once: open a
      // new one and ask again, as any keep-alive client does.
      if (!SendAll(request) || !FillHeaders()) {
        Close();
        if (reused && attempt == 0) continue;
        throw std::runtime_error("no response from " + T.Host + ":" + T.Port);
      }
      return ReadResponse();
    }
  }

 private:
  void Connect(const Target& T) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(T.Host.c_str(), T.Port.c_str(), &hints, &found) != 0 || !found)
      throw std::runtime_error("cannot resolve " + T.Host);
    for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
      fd_ = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd_ < 0) continue;
      if (connect(fd_, a->ai_addr, a->ai_addrlen) != 0) Close();
    }
    freeaddrinfo(found);
    if (fd_ < 0) throw std::runtime_error("cannot connect to " + T.Host + ":" + T.Port);
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    host_ = T.Host;
    port_ = T.Port;
    buffer_.clear();
  }

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    buffer_.clear();
  }

  bool SendAll(const std::string& Bytes) {
    for (size_t sent = 0; sent < Bytes.size();) {
      const ssize_t n = send(fd_, Bytes.data() + sent, Bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads more bytes into the buffer; false at the end of the stream.
  bool Fill() {
    char chunk[65536];
    for (;;) {
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
      return true;
    }
  }

  bool FillHeaders() {
    while (buffer_.find("\r\n\r\n") == std::string::npos)
      if (!Fill()) return false;
    return true;
  }

  // Takes Length bytes off the buffer's front, reading as needed.
  void Consume(size_t Length) {
    while (buffer_.size() < Length) {
      Length -= buffer_.size();
      buffer_.clear();
      if (!Fill()) throw std::runtime_error("connection closed inside a body");
    }
    buffer_.erase(0, Length);
  }

  std::string TakeLine() {
    size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos)
      if (!Fill()) throw std::runtime_error("connection closed inside a chunked body");
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return line;
  }

  size_t ReadResponse() {
    const size_t end = buffer_.find("\r\n\r\n");
    std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    for (char& c : head)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (head.compare(0, 5, "http/") != 0) throw std::runtime_error("not an HTTP response");

    const bool closeAfter = head.find("\r\nconnection: close") != std::string::npos;
    const int status = std::atoi(head.c_str() + head.find(' ') + 1);
    size_t body = 0;
    if (status == 204 || status == 304 || status / 100 == 1) {
      // No body.
    } else if (head.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
      for (;;) {
        const size_t size = std::strtoul(TakeLine().c_str(), nullptr, 16);
        if (size == 0) break;
        Consume(size);
        body += size;
        if (!TakeLine().empty()) throw std::runtime_error("malformed chunk");
      }
      while (!TakeLine().empty()) {
      }  // trailer fields
    } else if (const size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
      body = std::strtoull(head.c_str() + at + 17, nullptr, 10);
      Consume(body);
    } else {
      // A body that ends with the connection.
      body = buffer_.size();
      while (Fill()) body = buffer_.size();
      Close();
      return body;
    }
    if (closeAfter) Close();
    return body;
  }

  int fd_ = -1;
  std::string host_, port_;
  std::string buffer_;  // received, not yet taken
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor URLS   (a file of http:// URLs, one a line; - for standard input)\n");
    return 2;
  }
  std::ifstream file;
  std::istream* in = &std::cin;
  if (std::strcmp(argv[1], "-") != 0) {
    file.open(argv[1]);
    if (!file) {
      std::fprintf(stderr, "floor: cannot read %s\n", argv[1]);
      return 1;
    }
    in = &file;
  }
  try {
    Connection connection;
    size_t pages = 0, bytes = 0;
    for (std::string url; std::getline(*in, url);) {
      if (url.empty()) continue;
      bytes += connection.Get(ParseURL(url));
      ++pages;
    }
    std::fprintf(stderr, "floor: %zu pages, %zu body bytes\n", pages, bytes);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "floor: %s\n", e.what());
    return 1;
  }
}
