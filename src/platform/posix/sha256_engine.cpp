// SHA-256 through OpenSSL's libcrypto (EVP), which uses the CPU's SHA instructions.
#include "platform/sha256_engine.h"

#include <openssl/evp.h>

#include <algorithm>

#include "base/exceptions.h"

namespace zor {

struct TSha256Engine::State {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> Context{EVP_MD_CTX_new()};
};

TSha256Engine::TSha256Engine() : S(std::make_unique<State>()) {
  if (!S->Context || EVP_DigestInit_ex(S->Context.get(), EVP_sha256(), nullptr) != 1)
    throw Exception("Cannot start a SHA-256 digest");
}

TSha256Engine::~TSha256Engine() = default;

void TSha256Engine::Update(const void* data, size_t size) {
  if (size && EVP_DigestUpdate(S->Context.get(), data, size) != 1)
    throw Exception("Cannot compute a SHA-256 digest");
}

TSha256Engine::TDigest TSha256Engine::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(S->Context.get(), digest, &length) != 1 || length != kDigestSize)
    throw Exception("Cannot compute a SHA-256 digest");
  TDigest out;
  std::copy(digest, digest + kDigestSize, out.begin());
  return out;
}

}  // namespace zor
