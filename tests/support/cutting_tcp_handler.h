// A TCP transport that breaks once it has read `budget` bytes, as a network that goes away in
// the middle of a reply; a budget below 0 never breaks. For tests of cuts under transfers.
#pragma once

#include <cstdint>
#include <string>

#include "transport/tcp_handler.h"

namespace zor::testing {

class TCuttingHandler : public TTCPHandler {
 public:
  TCuttingHandler(const std::string& connectString, int64_t budget)
      : TTCPHandler(connectString), Budget(budget) {}
  int32_t ReadData(uint8_t* buffer, int32_t count) override {
    if (Budget == 0) Close();  // the next read finds the link gone
    if (Budget > 0 && count > Budget) count = static_cast<int32_t>(Budget);
    return Count(TTCPHandler::ReadData(buffer, count));
  }
  int32_t WaitIO(int direction, int32_t milliseconds) override {
    const int32_t n = TTCPHandler::WaitIO(direction, milliseconds);
    return direction == kDirectionRead ? Count(n) : n;
  }

 private:
  int32_t Count(int32_t n) {
    if (Budget > 0 && n > 0) Budget -= n;
    return n;
  }
  int64_t Budget;
};

}  // namespace zor::testing
