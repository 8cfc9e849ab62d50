// Writing to what may stall: a pipe, a FIFO, a terminal or a socket whose
// reader holds it open and reads nothing. A blocked write(2) cannot be told to
// stop, so these writes never block: they wait for room in slices and between
// slices ask whether to give up (a stop request), so a stop always ends them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "sys/unique_fd.h"

namespace zelkor {

// How long one wait for room lasts before the give-up test is asked again.
inline constexpr int kWriteSliceMs = 50;

// A descriptor of this process's own for writing to what Fd refers to, or -1
// (errno set). For a pipe, a FIFO or a terminal it is a new open file
// description, made non-blocking: O_NONBLOCK is a property of the description,
// and setting it on one shared with the shell would reach other programs. For
// anything else it is a duplicate of Fd.
int OpenOwnWriteFd(int Fd);

enum class WriteEnd {
  Done,    // every byte was written
  GaveUp,  // GiveUp() turned true while the reader took nothing
  Failed,  // a write failed; errno tells why
};

// Writes Size bytes of Data to Fd. While Fd takes nothing, waits in slices of
// kWriteSliceMs and gives up once GiveUp() is true (an empty GiveUp never
// gives up). Written tells how many bytes went out whatever the end.
WriteEnd WriteSliced(int Fd, const char* Data, size_t Size, const std::function<bool()>& GiveUp,
                     size_t& Written);

// A buffered stream over WriteSliced, for status lines and messages.
class SlicedStream {
 public:
  // Takes Fd's own descriptor (OpenOwnWriteFd); Fd itself stays open. Capacity
  // bytes are gathered before they are written.
  SlicedStream(int Fd, std::function<bool()> GiveUp, size_t Capacity = 4096);

  // Adds Bytes; false once a write has failed or given up (the bytes are then dropped).
  bool Write(std::string_view Bytes);
  // Writes what is gathered; false as Write.
  bool Flush();
  // The errno of the failed write, or 0.
  int Error() const { return Error_; }
  // Whether a write gave up: what was not written has been dropped.
  bool GaveUp() const { return GaveUp_; }
  bool IsTerminal() const { return Terminal_; }

 private:
  UniqueFd Fd_;
  std::function<bool()> GiveUp_;
  size_t Capacity_;
  std::string Buffer_;
  int Error_ = 0;
  bool GaveUp_ = false;
  bool Terminal_ = false;
};

}  // namespace zelkor
