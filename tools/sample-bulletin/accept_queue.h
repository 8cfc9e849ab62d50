// Room for many clients connecting at once to a cpp-httplib server (a crawl
// with --jobs 8 opens eight connections in the same instant). The packaged
// library listens with a queue of 5, fixed when it was compiled (defining
// CPPHTTPLIB_LISTEN_BACKLOG here does not reach it): the kernel drops the
// connections beyond it, and their clients send again only after a second.
// Listening again on the bound socket widens the queue. Shared by the sample
// server and the tests' server.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

namespace zelkor {

// Call once the server is bound to Port on 127.0.0.1 (or any IPv4 address).
inline void WidenAcceptQueue(int Port) {
  constexpr int kBacklog = 128;
  for (int fd = 3; fd < 1024; ++fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) continue;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sin_family == AF_INET && ntohs(address.sin_port) == Port) {
      (void)listen(fd, kBacklog);
    }
  }
}

}  // namespace zelkor
