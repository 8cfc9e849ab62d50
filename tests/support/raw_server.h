// A TCP server on 127.0.0.1 that answers every request with the same bytes,
// whatever was asked: a server that speaks another protocol, or HTTP badly.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace zelkor::test {

class RawServer {
 public:
  explicit RawServer(std::string Reply) : Reply_(std::move(Reply)) {
    Listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Size = sizeof Address;
    if (Listener_ < 0 || bind(Listener_, reinterpret_cast<sockaddr*>(&Address), Size) != 0 ||
        listen(Listener_, 16) != 0 ||
        getsockname(Listener_, reinterpret_cast<sockaddr*>(&Address), &Size) != 0) {
      throw std::runtime_error("raw server: cannot listen on 127.0.0.1");
    }
    Port_ = ntohs(Address.sin_port);
    Thread_ = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    shutdown(Listener_, SHUT_RDWR);  // ends the accept
    Thread_.join();
    close(Listener_);
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(Port_) + "/"; }

 private:
  void Serve() {
    for (;;) {
      const int Client = accept(Listener_, nullptr, nullptr);
      if (Client < 0) return;
      char Buffer[4096];
      // The request first: closing on unread bytes would reset the connection.
      (void)recv(Client, Buffer, sizeof Buffer, 0);
      for (size_t Sent = 0; Sent < Reply_.size();) {
        const ssize_t Wrote = send(Client, Reply_.data() + Sent, Reply_.size() - Sent, MSG_NOSIGNAL);
        if (Wrote <= 0) break;  // the client gave up
        Sent += static_cast<size_t>(Wrote);
      }
      shutdown(Client, SHUT_WR);
      while (recv(Client, Buffer, sizeof Buffer, 0) > 0) {
      }
      close(Client);
    }
  }

  std::string Reply_;
  int Listener_ = -1;
  int Port_ = 0;
  std::thread Thread_;
};

}  // namespace zelkor::test
