// zorserver's service switches: which action, the server options that go with it, and the
// command line an installed service runs with.
#include "server/service_switch.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"

namespace zor {
namespace {

using Args = std::vector<std::string>;

TEST(ServiceSwitch, TheFirstArgumentPicksTheActionAndOnlySomeTakeOptions) {
  struct Case {
    Args Given;
    std::optional<ServiceAction> Action;  // nothing: a plain run
    Args ServerArgs;
  } const kCases[] = {
      {{}, std::nullopt, {}},
      {{"--release", "r"}, std::nullopt, {}},
      {{"--release", "r", "--service"}, std::nullopt, {}},  // only first counts
      {{"--install-service", "--port", "9"}, ServiceAction::Install, {"--port", "9"}},
      {{"--service", "--release", "r"}, ServiceAction::Run, {"--release", "r"}},
      {{"--remove-service"}, ServiceAction::Remove, {}},
      {{"--start-service"}, ServiceAction::Start, {}},
      {{"--stop-service"}, ServiceAction::Stop, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.Given));
    const std::optional<TServiceSwitch> parsed = ParseServiceSwitch(c.Given);
    ASSERT_EQ(parsed.has_value(), c.Action.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->Action, *c.Action);
    EXPECT_EQ(parsed->ServerArgs, c.ServerArgs);
  }
  for (const char* alone : {"--remove-service", "--start-service", "--stop-service"})
    EXPECT_THROW(ParseServiceSwitch(Args{alone, "--port", "9"}), Exception) << alone;
}

TEST(ServiceSwitch, TheInstalledServiceRunsWithTheGivenOptions) {
  const std::optional<TServiceSwitch> install =
      ParseServiceSwitch(Args{"--install-service", "--release", "C:\\ZOR Release"});
  ASSERT_TRUE(install);
  EXPECT_EQ(ServiceCommandArguments(*install), (Args{"--service", "--release", "C:\\ZOR Release"}));
}

}  // namespace
}  // namespace zor
