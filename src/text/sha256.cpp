#include "text/sha256.h"

// SHA-256's own functions, not the digest interface (EVP): its first use
// loads OpenSSL's configuration and its default provider, about 0.9 ms,
// where these need nothing set up and run the same code for the blocks. They
// are marked deprecated in OpenSSL 3 but are kept in it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "sys/shared_library.h"

namespace zelkor {

namespace {

// libcrypto, opened with the first digest rather than linked: loading it
// costs a program start about a third of a trivial one's, and the commands
// that take no digest (--version, history trend) never need it. Throws
// LibraryUnavailable when it cannot be opened.
struct Sha256Functions {
  decltype(&::SHA256_Init) Init = nullptr;
  decltype(&::SHA256_Update) Update = nullptr;
  decltype(&::SHA256_Final) Final = nullptr;
};

const Sha256Functions& Sha() {
  static const Sha256Functions Functions = [] {
    SharedLibrary Library("libcrypto.so.3", "libcrypto", "libssl3");
    Sha256Functions F;
    Library.Find("SHA256_Init", F.Init);
    Library.Find("SHA256_Update", F.Update);
    Library.Find("SHA256_Final", F.Final);
    Library.Keep();
    return F;
  }();
  return Functions;
}

std::string Hex(const unsigned char* Digest, unsigned int Size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string Text;
  Text.reserve(2 * Size);
  for (unsigned int i = 0; i < Size; ++i) {
    Text += kDigits[Digest[i] >> 4];
    Text += kDigits[Digest[i] & 15];
  }
  return Text;
}

}  // namespace

std::string Sha256Hex(std::string_view Head, std::string_view Tail) {
  Sha256Stream Stream;
  Stream.Update(Head);
  Stream.Update(Tail);
  return Stream.FinishHex();
}

struct Sha256Stream::Context {
  SHA256_CTX Sha{};
};

Sha256Stream::Sha256Stream() : Context_(std::make_unique<Context>()) {
  Sha().Init(&Context_->Sha);
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Update(std::string_view Bytes) {
  Sha().Update(&Context_->Sha, Bytes.data(), Bytes.size());
}

std::string Sha256Stream::FinishHex() {
  unsigned char Digest[SHA256_DIGEST_LENGTH];
  Sha().Final(Digest, &Context_->Sha);
  return Hex(Digest, SHA256_DIGEST_LENGTH);
}

std::string Sha256Hex(std::string_view Bytes) {
  return Sha256Hex(Bytes, {});
}

std::string Sha256Bytes(std::string_view Bytes) {
  // Not SHA256(), which OpenSSL 3 runs through the digest interface.
  const Sha256Functions& F = Sha();
  SHA256_CTX Context;
  F.Init(&Context);
  F.Update(&Context, Bytes.data(), Bytes.size());
  unsigned char Digest[SHA256_DIGEST_LENGTH];
  F.Final(Digest, &Context);
  return std::string(reinterpret_cast<const char*>(Digest), SHA256_DIGEST_LENGTH);
}

}  // namespace zelkor
