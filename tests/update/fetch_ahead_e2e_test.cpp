// Requests sent ahead against the real file service: while one file is read, the next one's
// request already waits on the same connection. The files arrive byte for byte in any mix
// (a missing one, an empty one, one that does not pack), and a link cut while a request
// waits behind another is not resumed into the wrong reply: every file still arrives whole.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "intercom/client_settings.h"
#include "intercom/default_connection.h"
#include "platform/directories.h"
#include "platform/locale.h"
#include "support/cutting_tcp_handler.h"
#include "support/live_server.h"
#include "update/download_client.h"
#include "update/download_jobs.h"
#include "update/download_settings.h"
#include "update/update_test_support.h"

namespace zor {
namespace {

using testing::Bytes;
using testing::ReadFileBytes;
using testing::TCuttingHandler;
using testing::TempFolder;
using testing::WriteFileBytes;

// Bytes that do not pack, so that a file's reply is as long as the file.
Bytes RandomBytes(size_t size, uint32_t seed) {
  Bytes bytes(size);
  std::mt19937 random(seed);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// The launcher's own connections (stored settings, session resume on a cut) to a live
// server holding `files`; the first transport breaks after `cutAfter` bytes read.
class FetchAheadEndToEnd : public ::testing::Test {
 protected:
  void Start(const std::vector<std::pair<std::string, size_t>>& files, int64_t cutAfter = -1) {
    uint32_t seed = 1;
    for (const auto& [name, size] : files)
      WriteFileBytes((Server.Release / name).string(), RandomBytes(size, seed++));
    Server.Log.AddSink([this](LogLevel, std::string_view tag, std::string_view text) {
      std::lock_guard guard(LogLock);
      Log += std::string(tag) + ": " + std::string(text) + "\n";
    });
    Server.Start();
    TDownloadSettings settings = Saved;
    settings.InstallDir = Client.Path();
    settings.DownloadCapacity = 1;  // one job: every file on one connection, in order
    SetDownloadSettings(settings);
    SetConnectSettingsReader([port = Server.Port] {
      TConnectSettings s;
      s.ConnectType = kConnectTcp;
      s.NetServer = s.RemoteServer = "127.0.0.1";
      s.TCPPort = port;
      return s;
    });
    SetHandlerClass(
        TTransportKind::Tcp, [this, cutAfter](const std::string& text, int32_t, int32_t) {
          return std::unique_ptr<TIcIOHandler>(
              std::make_unique<TCuttingHandler>(text, Transports++ == 0 ? cutAfter : -1));
        });
    SetDownloadConnector(nullptr);
    ResetDownloadClient();
  }
  ~FetchAheadEndToEnd() override {
    ResetDownloadClient();
    SetHandlerClass(TTransportKind::Tcp, nullptr);
    SetConnectSettingsReader(nullptr);
    SetDownloadSettings(Saved);
  }

  void ExpectArrived(const std::string& relative) {
    SCOPED_TRACE(relative);
    EXPECT_EQ(ReadFileBytes(Client.Path() + relative),
              ReadFileBytes((Server.Release / relative).string()));
    EXPECT_FALSE(FileExists(Client.Path() + relative + "_tmp"));
  }

  ScopedLcidOverride Lcid{kLcidEnglishUs};
  TDownloadSettings Saved = GetDownloadSettings();
  std::mutex LogLock;  // before the server, whose log writes here until it stops
  std::string Log;
  testing::LiveServer Server;
  TempFolder Client;
  std::atomic<int> Transports{0};
};

TEST_F(FetchAheadEndToEnd, FilesOfEveryKindArriveOverOneConnectionWithRequestsSentAhead) {
  const std::vector<std::pair<std::string, size_t>> files = {
      {"a.bin", 300000}, {"b.dll", 70}, {"empty.txt", 0}, {"c.bin", 1 << 20}, {"d.dat", 5000}};
  Start(files);
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.first);
  TDownLoadExecutor executor;
  EXPECT_EQ(executor.Run(names), 1);
  for (const auto& file : files) ExpectArrived(file.first);
  EXPECT_EQ(Transports.load(), 1);
  // The first reply shows the server answers one-trip requests; from the second file on,
  // the next file's request goes out while the current one is read.
  EXPECT_EQ(GetDownloadClient().SentAhead, static_cast<int>(files.size()) - 2);
}

TEST_F(FetchAheadEndToEnd, EachNameHasItsOwnOutcomeWhenOneBehindAnotherIsMissing) {
  Start({{"ZORSys.ini", 200}, {"Patch.xml", 3000}, {"Demo.ini", 10}});
  const std::vector<std::string> names = {"ZORSys.ini", "Missing.ini", "Patch.xml", "Demo.ini"};
  const std::vector<TEachOutcome> outcomes =
      DownloadEach(GetDownloadClient(), names, ".", Client.Path());
  ASSERT_EQ(outcomes.size(), names.size());
  const bool expected[] = {true, false, true, true};
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(outcomes[i].Found, expected[i]);
    EXPECT_FALSE(outcomes[i].Error);
  }
  for (const char* name : {"ZORSys.ini", "Patch.xml", "Demo.ini"}) ExpectArrived(name);
  EXPECT_FALSE(FileExists(Client.Path() + "Missing.ini"));
  EXPECT_EQ(GetDownloadClient().SentAhead, 2);
  EXPECT_FALSE(GetDownloadClient().HasAhead());
}

// The cut comes in the middle of the third file, whose successor's request waits behind it.
// A resumed session would answer only one of the two; the connection is opened anew instead
// and every file, the waiting one included, arrives whole, each on its own reply.
TEST_F(FetchAheadEndToEnd, ACutUnderARequestSentAheadStartsAFreshConnectionAndLosesNoFile) {
  const std::vector<std::pair<std::string, size_t>> files = {{"1.bin", 100000},
                                                             {"2.bin", 100000},
                                                             {"3.bin", 400000},
                                                             {"4.bin", 100000},
                                                             {"5.bin", 100000}};
  Start(files, 400000);
  std::vector<std::string> names;
  // The executor takes its names from the back.
  for (auto it = files.rbegin(); it != files.rend(); ++it) names.push_back(it->first);
  TDownLoadExecutor executor;
  executor.Run(names);
  for (const auto& file : files) ExpectArrived(file.first);
  EXPECT_EQ(Transports.load(), 2);
  // The files went on in a session of their own: the cut one was not resumed.
  std::lock_guard guard(LogLock);
  EXPECT_EQ(Log.find(" resumed from "), std::string::npos) << Log;
}

}  // namespace
}  // namespace zor
