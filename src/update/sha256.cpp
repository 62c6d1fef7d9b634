#include "update/sha256.h"

#include "platform/sha256_engine.h"

namespace zor {

struct TSha256::State {
  TSha256Engine Engine;
};

TSha256::TSha256() : S(std::make_unique<State>()) {}

TSha256::~TSha256() = default;

void TSha256::Update(const void* data, size_t size) {
  S->Engine.Update(data, size);
}

std::string TSha256::FinishHex() {
  const TSha256Engine::TDigest digest = S->Engine.Finish();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (const uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

}  // namespace zor
