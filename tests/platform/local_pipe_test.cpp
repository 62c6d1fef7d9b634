// The local pipe calls as the transports use them, on every system: a listener hands out
// connected ends, bytes flow both ways, an end that waits can be woken, and a closed end
// still delivers what it sent before the other end sees the stream end.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/local_socket.h"
#include "platform/runtime_dir.h"
#include "platform/socket.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"
#include "support/windows_skips.h"

namespace zor {
namespace {

class LocalPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    int error = 0;
    std::filesystem::create_directories(Folder.Dir());
    Listener = CreateLocalListener(Path, 4, error);
    ASSERT_GE(Listener, 0) << SocketErrorText(error);
  }
  void TearDown() override {
    for (const int end : {Client, Server}) {
      if (end >= 0) CloseLocal(end);
    }
    if (Listener >= 0) CloseLocal(Listener);
    RemoveLocalName(Path);
  }

  // Connects a client and accepts its server end.
  void Connect() {
    int error = 0;
    Client = ConnectLocal(Path, error);
    ASSERT_GE(Client, 0) << error << " " << SocketErrorText(error);
    ASSERT_EQ(PollLocal(Listener, kPollReadable, 10000, error) & kPollReadable, kPollReadable);
    Server = AcceptLocal(Listener, error);
    ASSERT_GE(Server, 0) << SocketErrorText(error);
  }

  // Reads exactly `count` bytes, waiting as a handler does.
  std::vector<uint8_t> ReadAll(int end, size_t count) {
    std::vector<uint8_t> got;
    uint8_t buffer[8192];
    while (got.size() < count) {
      int error = 0;
      const int64_t n = LocalReceive(end, buffer, sizeof buffer, error);
      if (n > 0) {
        got.insert(got.end(), buffer, buffer + n);
      } else if (n == 0 || ClassifySocketError(error) != SocketErrorKind::WouldBlock ||
                 PollLocal(end, kPollReadable, 10000, error) <= 0) {
        break;
      }
    }
    return got;
  }

  testing::TempFolder Folder{"zlp"};  // short: socket names live below it
  ScopedRuntimeDir Runtime{Folder.Dir().string()};
  const std::string Path = LocalPipeFolder() + "/p";
  int Listener = -1;
  int Client = -1;
  int Server = -1;
};

TEST_F(LocalPipe, NoClientMeansWouldBlockAndNoListenerMeansNotFound) {
  int error = 0;
  EXPECT_EQ(AcceptLocal(Listener, error), -1);
  EXPECT_EQ(ClassifySocketError(error), SocketErrorKind::WouldBlock);
  EXPECT_EQ(PollLocal(Listener, kPollReadable, 50, error), 0);
  int missing = 0;
  EXPECT_EQ(ConnectLocal(LocalPipeFolder() + "/nobody", missing), -1);
  EXPECT_TRUE(IsLocalNotFound(missing)) << missing;
}

TEST_F(LocalPipe, ALiveListenerKeepsItsName) {
  if (testing::RunningUnderWine()) GTEST_SKIP() << "Wine lets a pipe name have two first instances";
  int error = 0;
  EXPECT_EQ(CreateLocalListener(Path, 4, error), -1);
  EXPECT_FALSE(IsLocalNotFound(error));
}

TEST_F(LocalPipe, TheServerEndKnowsItsClientsUser) {
  if (testing::RunningUnderWine()) GTEST_SKIP() << "Wine does not tell a pipe's client process";
  ASSERT_NO_FATAL_FAILURE(Connect());
  EXPECT_GE(LocalPeerUserId(Server), 0);
}

TEST_F(LocalPipe, BytesFlowBothWays) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::vector<uint8_t> data(200000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  // More than any buffer holds: the writer waits for the reader.
  std::thread writer([&] {
    size_t sent = 0;
    while (sent < data.size()) {
      int error = 0;
      const int64_t n = LocalSend(Server, data.data() + sent, data.size() - sent, error);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (ClassifySocketError(error) != SocketErrorKind::WouldBlock ||
                 PollLocal(Server, kPollWritable, 10000, error) <= 0) {
        break;
      }
    }
  });
  EXPECT_EQ(ReadAll(Client, data.size()), data);
  writer.join();
  int error = 0;
  const uint8_t answer[] = {1, 2, 3};
  ASSERT_EQ(LocalSend(Client, answer, 3, error), 3);
  EXPECT_EQ(ReadAll(Server, 3), std::vector<uint8_t>(answer, answer + 3));
  EXPECT_EQ(LocalBytesAvailable(Server, error), 0);
}

TEST_F(LocalPipe, AWaitEndsWithItsTimeOrWithAShutdown) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  int error = 0;
  uint8_t byte = 0;
  EXPECT_EQ(LocalReceive(Client, &byte, 1, error), -1);
  EXPECT_EQ(ClassifySocketError(error), SocketErrorKind::WouldBlock);
  EXPECT_EQ(PollLocal(Client, kPollReadable, 20, error), 0);
  int woken = -2;
  std::thread waiter([&] {
    int waitError = 0;
    woken = PollLocal(Client, kPollReadable, -1, waitError);
  });
  ShutdownLocal(Client);
  waiter.join();
  EXPECT_NE(woken, 0);
}

TEST_F(LocalPipe, WhatWasSentBeforeACloseArrivesThenTheEnd) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const std::vector<uint8_t> last(30000, 0x5A);
  int error = 0;
  size_t sent = 0;
  while (sent < last.size()) {
    const int64_t n = LocalSend(Server, last.data() + sent, last.size() - sent, error);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (ClassifySocketError(error) != SocketErrorKind::WouldBlock) break;
    // The client reads only after the close: what does not fit waits in the writer.
    if (PollLocal(Server, kPollWritable, 200, error) == 0) break;
  }
  ASSERT_GT(sent, 0u);
  std::thread closer([&] {
    CloseLocal(Server);
    Server = -1;
  });
  EXPECT_EQ(ReadAll(Client, sent), std::vector<uint8_t>(last.begin(), last.begin() + sent));
  closer.join();
  uint8_t byte = 0;
  ASSERT_TRUE(testing::WaitFor([&] {
    const int64_t n = LocalReceive(Client, &byte, 1, error);
    return n == 0 || (n < 0 && ClassifySocketError(error) == SocketErrorKind::ConnectionLoss);
  }));
}

}  // namespace
}  // namespace zor
