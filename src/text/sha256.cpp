#include "text/sha256.h"

// SHA-256's own functions, not the digest interface (EVP): its first use
// loads OpenSSL's configuration and its default provider, about 0.9 ms,
// where these need nothing set up and run the same code for the blocks. They
// are marked deprecated in OpenSSL 3 but are kept in it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace zelkor {

namespace {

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
  SHA256_Init(&Context_->Sha);
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Update(std::string_view Bytes) {
  SHA256_Update(&Context_->Sha, Bytes.data(), Bytes.size());
}

std::string Sha256Stream::FinishHex() {
  unsigned char Digest[SHA256_DIGEST_LENGTH];
  SHA256_Final(Digest, &Context_->Sha);
  return Hex(Digest, SHA256_DIGEST_LENGTH);
}

std::string Sha256Hex(std::string_view Bytes) {
  return Sha256Hex(Bytes, {});
}

std::string Sha256Bytes(std::string_view Bytes) {
  // Not SHA256(), which OpenSSL 3 runs through the digest interface.
  SHA256_CTX Sha;
  SHA256_Init(&Sha);
  SHA256_Update(&Sha, Bytes.data(), Bytes.size());
  unsigned char Digest[SHA256_DIGEST_LENGTH];
  SHA256_Final(Digest, &Sha);
  return std::string(reinterpret_cast<const char*>(Digest), SHA256_DIGEST_LENGTH);
}

}  // namespace zelkor
