/*
 * Hashes two pieces as one message through OpenSSL's EVP interface and spells the digest in hex.
 * The one-argument form passes an empty Tail, so both forms agree on the same bytes.
 */
#include "text/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace zelkor {

std::string Sha256Hex(std::string_view Head, std::string_view Tail) {
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned int Size = 0;
  EVP_MD_CTX* Context = EVP_MD_CTX_new();
  // The chain stops at the first failure, a null context included.
  const bool Done = Context && EVP_DigestInit_ex(Context, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(Context, Head.data(), Head.size()) == 1 &&
                    EVP_DigestUpdate(Context, Tail.data(), Tail.size()) == 1 &&
                    EVP_DigestFinal_ex(Context, Digest, &Size) == 1;
  // Freed before the throw, so that neither outcome leaks the context; null is accepted.
  EVP_MD_CTX_free(Context);
  if (!Done) throw std::runtime_error("SHA-256 is not available");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string Hex;
  Hex.reserve(2 * Size);
  for (unsigned int i = 0; i < Size; ++i) {
    Hex += kDigits[Digest[i] >> 4];
    Hex += kDigits[Digest[i] & 15];
  }
  return Hex;
}

std::string Sha256Hex(std::string_view Bytes) {
  return Sha256Hex(Bytes, {});
}

}  // namespace zelkor
