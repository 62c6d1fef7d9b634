// SHA-256 as the system computes it: OpenSSL's libcrypto on Linux (with the CPU's SHA
// instructions where there are any), the system's CNG (BCrypt) on Windows. The program's
// digest (update/sha256.h) is built on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zor {

class TSha256Engine {
 public:
  static constexpr size_t kDigestSize = 32;
  using TDigest = std::array<uint8_t, kDigestSize>;

  // Raises `Exception` when the system cannot start a digest.
  TSha256Engine();
  ~TSha256Engine();
  TSha256Engine(const TSha256Engine&) = delete;
  TSha256Engine& operator=(const TSha256Engine&) = delete;

  void Update(const void* data, size_t size);
  // The digest of everything given; the engine is spent afterwards.
  TDigest Finish();

 private:
  struct State;
  std::unique_ptr<State> S;
};

}  // namespace zor
