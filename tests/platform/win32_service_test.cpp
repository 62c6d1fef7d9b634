// zorserver as a Windows service, through the program's own switches and the system's
// service manager: install, start (it serves), stop (it drains and stops as at SIGTERM, the
// log in the file beside the program), remove. The program is copied to a folder of the
// test's own, so that its log file is the test's.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/command_line_split.h"
#include "platform/port_probe.h"
#include "platform/process.h"
#include "platform/system_service.h"
#include "platform/utf8_path.h"
#include "support/free_port.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"

namespace zor {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLoopback = 0x7F000001;

// The build folder as Windows sees it: Wine shows the Linux root as drive Z:.
fs::path BinDir() {
  const std::string dir = ZOR_BIN_DIR;
  return dir.starts_with("/") ? fs::path("Z:" + dir) : fs::path(dir);
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Win32Service : public ::testing::Test {
 protected:
  Win32Service() {
    fs::create_directories(Folder.Dir() / "release");
    fs::copy_file(BinDir() / "zorserver.exe", Program);
  }
  ~Win32Service() override {
    // Whatever a failed step left behind goes, so that the next run can install again.
    if (QuerySystemService("zorserver")) {
      try {
        (void)StopSystemService("zorserver", std::chrono::seconds(30));
      } catch (const std::exception&) {
      }
      (void)Tool({"--remove-service"});
    }
  }

  int Tool(std::vector<std::string> args) const {
    args.insert(args.begin(), PathUtf8(Program));
    return WaitForProcessExit(StartProcess(JoinCommandLine(args)));
  }

  testing::TempFolder Folder;
  const fs::path Program = Folder.Dir() / "zorserver.exe";
};

// One test for the whole life of the service: there is one service of that name on the
// machine, and tests run side by side.
TEST_F(Win32Service, InstallsStartsServesDrainsOnStopAndGoesAndAFailedStartSaysWhy) {
  ASSERT_FALSE(QuerySystemService("zorserver")) << "a zorserver service from elsewhere";
  const uint16_t port = testing::FreePort();
  ASSERT_EQ(Tool({"--install-service", "--release", PathUtf8(Folder.Dir() / "release"), "--port",
                  std::to_string(port), "--bind", "127.0.0.1", "--pipe", "off", "--cache",
                  PathUtf8(Folder.Dir() / "cache"), "--drain-timeout", "5"}),
            0);
  EXPECT_EQ(QuerySystemService("zorserver"), ServiceState::Stopped);
  // A second install is refused by the manager, and bad options before it is asked.
  EXPECT_EQ(Tool({"--install-service"}), 1);
  EXPECT_EQ(Tool({"--install-service", "--port", "0"}), 1);

  ASSERT_EQ(Tool({"--start-service"}), 0);
  // Without a log file of its own the service logs beside the program.
  const fs::path log = Folder.Dir() / "zorserver.log";
  ASSERT_TRUE(testing::WaitFor([&] { return ReadText(log).find("Serving") != std::string::npos; }))
      << ReadText(log);
  EXPECT_EQ(QuerySystemService("zorserver"), ServiceState::Running);
  EXPECT_TRUE(TcpListenerAt(kLoopback, port));

  ASSERT_EQ(Tool({"--stop-service"}), 0);
  EXPECT_EQ(QuerySystemService("zorserver"), ServiceState::Stopped);
  const std::string text = ReadText(log);
  // The stop request is the drain request of SIGTERM, and the server got to its end.
  EXPECT_NE(text.find("Stopping (signal 15)"), std::string::npos) << text;
  EXPECT_NE(text.find("Draining"), std::string::npos) << text;
  EXPECT_NE(text.find("Stopped"), std::string::npos) << text;
  EXPECT_EQ(Tool({"--stop-service"}), 0);  // stopped already

  ASSERT_EQ(Tool({"--remove-service"}), 0);
  EXPECT_TRUE(testing::WaitFor([] { return !QuerySystemService("zorserver"); }));
  EXPECT_EQ(Tool({"--start-service"}), 1);

  // A service that cannot start says why in its log and stops.
  ASSERT_EQ(Tool({"--install-service", "--release", PathUtf8(Folder.Dir() / "missing"), "--pipe",
                  "off", "--port", std::to_string(testing::FreePort())}),
            0);
  ASSERT_EQ(Tool({"--start-service"}), 0);
  EXPECT_TRUE(
      testing::WaitFor([] { return QuerySystemService("zorserver") == ServiceState::Stopped; }));
  const std::string failed = ReadText(log);
  EXPECT_NE(failed.find("zorserver: The release folder"), std::string::npos) << failed;
  EXPECT_EQ(Tool({"--remove-service"}), 0);
}

TEST(Win32ServiceRun, APlainRunIsRefusedAsAService) {
  // Not started by the manager: the dispatcher refuses and the body never runs.
  bool ran = false;
  const auto body = [&] {
    ran = true;
    return 0;
  };
  EXPECT_THROW(RunAsSystemService("zorserver", body), std::exception);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zor

#endif  // _WIN32
