#include "update/update_notice.h"

#include <mutex>
#include <string>
#include <utility>

#include "base/diagnostics.h"

namespace zor {
namespace {

std::mutex gLock;
TUpdateNoticeSink gSink;

}  // namespace

void UpdateNotice(std::string_view text) {
  std::lock_guard guard(gLock);
  if (gSink) {
    gSink(std::string(text));
  } else {
    WriteDiagnostic("Client: " + std::string(text));
  }
}

TUpdateNoticeSink SetUpdateNoticeSink(TUpdateNoticeSink sink) {
  std::lock_guard guard(gLock);
  return std::exchange(gSink, std::move(sink));
}

}  // namespace zor
