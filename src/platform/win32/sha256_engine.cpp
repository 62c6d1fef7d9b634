// SHA-256 through the system's CNG (BCrypt). The algorithm provider is opened once per
// process and shared: a provider handle may make hashes on any thread.
#include "platform/sha256_engine.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "base/exceptions.h"

namespace zor {
namespace {

bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

// The SHA-256 provider, or null when the system would not open it.
BCRYPT_ALG_HANDLE Sha256Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!Succeeded(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{nullptr};
    return handle;
  }();
  return provider;
}

}  // namespace

struct TSha256Engine::State {
  BCRYPT_HASH_HANDLE Hash = nullptr;
  ~State() {
    if (Hash != nullptr) ::BCryptDestroyHash(Hash);
  }
};

TSha256Engine::TSha256Engine() : S(std::make_unique<State>()) {
  const BCRYPT_ALG_HANDLE provider = Sha256Provider();
  // The system keeps the hash object itself (no buffer of ours).
  if (provider == nullptr ||
      !Succeeded(::BCryptCreateHash(provider, &S->Hash, nullptr, 0, nullptr, 0, 0)))
    throw Exception("Cannot start a SHA-256 digest");
}

TSha256Engine::~TSha256Engine() = default;

void TSha256Engine::Update(const void* data, size_t size) {
  // BCryptHashData takes at most a ULONG's worth at a time.
  auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
  while (size > 0) {
    const ULONG piece =
        static_cast<ULONG>(std::min<size_t>(size, std::numeric_limits<ULONG>::max()));
    if (!Succeeded(::BCryptHashData(S->Hash, bytes, piece, 0)))
      throw Exception("Cannot compute a SHA-256 digest");
    bytes += piece;
    size -= piece;
  }
}

TSha256Engine::TDigest TSha256Engine::Finish() {
  TDigest out;
  if (!Succeeded(::BCryptFinishHash(S->Hash, out.data(), static_cast<ULONG>(out.size()), 0)))
    throw Exception("Cannot compute a SHA-256 digest");
  return out;
}

}  // namespace zor
