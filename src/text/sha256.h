// SHA-256, for whatever checks that bytes came back as they went in: the page
// cache's entries and the history's harvests.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zelkor {

// The SHA-256 of Head followed by Tail, in lower-case hex.
std::string Sha256Hex(std::string_view Head, std::string_view Tail);

// The SHA-256 of Bytes in lower-case hex.
std::string Sha256Hex(std::string_view Bytes);

// The SHA-256 of Bytes, its 32 bytes.
std::string Sha256Bytes(std::string_view Bytes);

// The SHA-256 of bytes that come in pieces: a file read block by block.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void Update(std::string_view Bytes);
  // The digest of everything given so far, in lower-case hex; the stream is
  // done then.
  std::string FinishHex();

 private:
  struct Context;
  std::unique_ptr<Context> Context_;
};

}  // namespace zelkor
