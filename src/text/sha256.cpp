#include "text/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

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
  EVP_MD_CTX* Md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(Md); }
};

Sha256Stream::Sha256Stream() : Context_(std::make_unique<Context>()) {
  if (!Context_->Md || EVP_DigestInit_ex(Context_->Md, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Update(std::string_view Bytes) {
  if (EVP_DigestUpdate(Context_->Md, Bytes.data(), Bytes.size()) != 1)
    throw std::runtime_error("SHA-256 is not available");
}

std::string Sha256Stream::FinishHex() {
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned int Size = 0;
  if (EVP_DigestFinal_ex(Context_->Md, Digest, &Size) != 1)
    throw std::runtime_error("SHA-256 is not available");
  return Hex(Digest, Size);
}

std::string Sha256Hex(std::string_view Bytes) {
  return Sha256Hex(Bytes, {});
}

std::string Sha256Bytes(std::string_view Bytes) {
  unsigned char Digest[32];
  unsigned int Size = 0;
  if (EVP_Digest(Bytes.data(), Bytes.size(), Digest, &Size, EVP_sha256(), nullptr) != 1 || Size != 32)
    throw std::runtime_error("SHA-256 is not available");
  return std::string(reinterpret_cast<const char*>(Digest), Size);
}

}  // namespace zelkor
