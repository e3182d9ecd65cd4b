#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/stop_request.h"
#include "link_fixture.h"

namespace tilpaxo::testing {
namespace {

class FrameTest : public LinkTest {
 protected:
  // Logs in to server; the source spy then holds only what comes after the login block.
  void LogIn(FakeServer& server) {
    PointAt(1, server.Port());
    ASSERT_TRUE(link->ConnectSource());
    loginBlock = sourceSpy.calls.at(0).bytes;
    sourceSpy.calls.clear();
  }
  // What the server received after the login block, once we have closed.
  std::string ReceivedAfterLogin(FakeServer& server, size_t index = 0) {
    link->DisconnectSource();
    const std::string all = server.ReceivedBy(index).value_or("<none>");
    return all.rfind(loginBlock, 0) == 0 ? all.substr(loginBlock.size()) : "<no login block>";
  }
  // Writes a frame as the stream ticks do: what the connection takes now, the rest on the ticks
  // after, every tickMs. Throws SourceWriteError.
  void WriteAsTicksDo(const std::vector<uint8_t>& frame, int tickMs = 20) {
    if (link->WriteFrame(frame)) return;
    ++unfinishedFrames;
    while (!link->FinishFrame()) std::this_thread::sleep_for(std::chrono::milliseconds(tickMs));
  }
  static std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 % 251);
    return bytes;
  }

  std::string loginBlock;
  int unfinishedFrames = 0;
};

TEST_F(FrameTest, LargeFrameGoesInPiecesOfAtMost32768AndArrivesWhole) {
  FakeServer server(AnswerLogin(kAccepted));
  LogIn(server);
  const std::vector<uint8_t> frame = Pattern(100000);
  WriteAsTicksDo(frame, 1);

  std::string taken;
  for (const SendSpy::Call& call : sourceSpy.calls) {
    EXPECT_LE(call.bytes.size(), 32768u);
    EXPECT_NE(call.flags & MSG_NOSIGNAL, 0);
    EXPECT_NE(call.flags & MSG_DONTWAIT, 0);
    if (call.taken > 0) taken += call.bytes.substr(0, static_cast<size_t>(call.taken));
  }
  ASSERT_GE(sourceSpy.calls.size(), 4u);
  EXPECT_EQ(sourceSpy.calls.front().bytes.size(), 32768u);
  const std::string sent(frame.begin(), frame.end());
  EXPECT_EQ(taken, sent);
  EXPECT_EQ(ReceivedAfterLogin(server), sent);
}

TEST_F(FrameTest, FramesFollowEachOtherWithNothingAdded) {
  FakeServer server(AnswerLogin(kAccepted));
  LogIn(server);
  link->WriteFrame({'N', 'S', 'V', 's'});
  link->WriteFrame({});
  link->WriteFrame({'\r', '\n'});
  EXPECT_EQ(ReceivedAfterLogin(server), "NSVs\r\n");
}

TEST_F(FrameTest, WriteWithoutConnectionThrows) {
  MakeLink();
  EXPECT_THROW(link->WriteFrame({1, 2, 3}), SourceWriteError);
  EXPECT_TRUE(sourceSpy.calls.empty());
  EXPECT_TRUE(ui.log.empty());
}

TEST_F(FrameTest, ResetByTheServerClosesAndThrows) {
  FakeServer server([](Peer& peer) {
    if (peer.ReadUntil("\r\r\n\r\n")) peer.Send(kAccepted);
    peer.Reset();
  });
  LogIn(server);
  ASSERT_TRUE(server.ReceivedBy(0).has_value());
  ASSERT_TRUE(WaitForReset(sourceSpy.lastFd));
  EXPECT_TRUE(link->SourceConnected());  // nothing probes the socket
  EXPECT_THROW(link->WriteFrame(Pattern(100)), SourceWriteError);
  EXPECT_FALSE(link->SourceConnected());
  EXPECT_THROW(link->WriteFrame(Pattern(100)), SourceWriteError);
}

struct ErrorCase {
  const char* name;
  int error;
  bool closes;
};

class FrameErrorTest : public FrameTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FrameErrorTest, ConnectionGoneClosesOtherErrorsLeaveItOpen) {
  FakeServer server(AnswerLogin(kAccepted));
  LogIn(server);
  sourceSpy.failNextWith = GetParam().error;
  EXPECT_THROW(link->WriteFrame(Pattern(10)), SourceWriteError);
  EXPECT_EQ(link->SourceConnected(), !GetParam().closes);
  if (GetParam().closes) return;
  link->WriteFrame({'o', 'k'});
  EXPECT_EQ(ReceivedAfterLogin(server), "ok");
}

INSTANTIATE_TEST_SUITE_P(Errors, FrameErrorTest,
                         ::testing::Values(ErrorCase{"Reset", ECONNRESET, true},
                                           ErrorCase{"Aborted", ECONNABORTED, true},
                                           ErrorCase{"BrokenPipe", EPIPE, true},
                                           ErrorCase{"ShutDown", ESHUTDOWN, true},
                                           ErrorCase{"NotConnected", ENOTCONN, true},
                                           ErrorCase{"NoBuffers", ENOBUFS, false},
                                           ErrorCase{"InputOutput", EIO, false},
                                           ErrorCase{"TooLarge", EMSGSIZE, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(FrameTest, InterruptedHandOverIsRepeated) {
  FakeServer server(AnswerLogin(kAccepted));
  LogIn(server);
  sourceSpy.failNextWith = EINTR;
  link->WriteFrame({'a', 'b'});
  EXPECT_EQ(sourceSpy.Offered(), (Lines{"ab", "ab"}));
  EXPECT_EQ(ReceivedAfterLogin(server), "ab");
}

// A server that takes the login and then stops reading without closing: once the buffers are
// full, the write that makes no progress for the limit fails like a reset and closes. What the
// server had not taken is dropped, not delivered when it reads again.
TEST_F(FrameTest, WriteThatCannotProgressFailsAtTheLimitAndResets) {
  FakeServer server([](Peer& peer) {
    if (peer.ReadUntil("\r\r\n\r\n")) peer.Send(kAccepted);
    if (peer.WaitForGo()) peer.ReadToEnd();
  });
  MakeLink(LinkTimings{.writeStallLimitMs = 300});
  LogIn(server);
  const std::vector<uint8_t> frame = Pattern(1 << 20);
  const auto start = std::chrono::steady_clock::now();
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) {
    try {
      WriteAsTicksDo(frame);
    } catch (const SourceWriteError&) {
      failed = true;
    }
  }
  const auto took = std::chrono::steady_clock::now() - start;
  server.Go();
  EXPECT_TRUE(failed);
  EXPECT_FALSE(link->SourceConnected());
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(30));

  size_t handedOver = 0;
  for (const SendSpy::Call& call : sourceSpy.calls) {
    if (call.taken > 0) handedOver += static_cast<size_t>(call.taken);
  }
  const std::optional<std::string> received = server.ReceivedBy(0);
  ASSERT_TRUE(received.has_value());
  ASSERT_GE(received->size(), loginBlock.size());
  EXPECT_LT(received->size() - loginBlock.size(), handedOver);
}

// A server that stops reading while a stream trickles in: the buffers between would take many
// seconds of it before a write had to wait, but the write once the server's buffer has
// acknowledged nothing for the limit fails like a reset, though every byte was handed over at once.
TEST_F(FrameTest, WriteFailsWhenThePeerAcknowledgedNothingForTheLimit) {
  FakeServer server([](Peer& peer) {
    if (peer.ReadUntil("\r\r\n\r\n")) peer.Send(kAccepted);
    peer.WaitForGo();
  });
  MakeLink(LinkTimings{.writeStallLimitMs = 300});
  LogIn(server);
  // 100 KB/s for at most 20 s: 2 MB, far more than the buffers between hold.
  const std::vector<uint8_t> frame = Pattern(1000);
  std::string failure;
  size_t written = 0;
  for (int i = 0; i < 2000 && failure.empty(); ++i) {
    try {
      WriteAsTicksDo(frame);
      ++written;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } catch (const SourceWriteError& error) {
      failure = error.what();
    }
  }
  server.Go();
  EXPECT_NE(failure.find("took nothing for 300 ms"), std::string::npos) << failure;
  EXPECT_FALSE(link->SourceConnected());
  for (const SendSpy::Call& call : sourceSpy.calls) {
    ASSERT_EQ(call.taken, static_cast<ssize_t>(call.bytes.size()))
        << "a write waited: the stall was found by the hand-over, " << written << " frames in";
  }
}

// A stop signal during a write that waits on a server taking nothing ends the write at once, with
// the connection reset, instead of holding the stop until the write limit.
TEST_F(FrameTest, StopSignalEndsAStalledWriteBeforeTheLimit) {
  FakeServer server([](Peer& peer) {
    if (peer.ReadUntil("\r\r\n\r\n")) peer.Send(kAccepted);
    peer.WaitForGo();
  });
  MakeLink(LinkTimings{.writeStallLimitMs = 20000});
  LogIn(server);
  struct Forget {
    ~Forget() { ClearStopRequested(); }
  } forget;
  const auto start = std::chrono::steady_clock::now();
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    MarkStopRequested();
  });
  const std::vector<uint8_t> frame = Pattern(1 << 20);
  std::string failure;
  for (int i = 0; i < 200 && failure.empty(); ++i) {
    try {
      WriteAsTicksDo(frame);
    } catch (const SourceWriteError& error) {
      failure = error.what();
    }
  }
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  server.Go();
  EXPECT_NE(failure.find("the program is stopping"), std::string::npos) << failure;
  EXPECT_FALSE(link->SourceConnected());
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::seconds(10));
}

// A server with a tiny receive buffer that reads a little at a time: the connection seldom takes a
// frame whole, and what arrives is still every frame whole and in order, byte for byte.
TEST_F(FrameTest, SlowReaderWithLittleRoomGetsEveryFrameWholeAndInOrder) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  const int little = 2048;  // the accepted connection inherits it
  ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &little, sizeof little);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  std::string received;
  std::thread reader([&] {
    pollfd incoming{listener, POLLIN, 0};
    if (::poll(&incoming, 1, 10000) != 1) return;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    char piece[1500];
    bool answered = false;
    for (int i = 0; i < 1'000'000; ++i) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 10000) != 1) break;
      const ssize_t got = ::recv(fd, piece, sizeof piece, 0);
      if (got <= 0) break;
      received.append(piece, static_cast<size_t>(got));
      if (!answered && received.find("\r\r\n\r\n") != std::string::npos) {
        answered = true;
        ::send(fd, kAccepted.data(), kAccepted.size(), MSG_NOSIGNAL);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(fd);
  });

  PointAt(1, ntohs(address.sin_port));
  ASSERT_TRUE(link->ConnectSource());
  std::string sent = sourceSpy.calls.at(0).bytes;
  // More than the system's send buffer holds at most (4 MiB by default), in frames of every size.
  std::vector<size_t> sizes{7, 24, 5000, 70000, 100, 300000, 7};
  sizes.insert(sizes.begin() + 4, 6, size_t{1} << 20);
  for (const size_t size : sizes) {
    const std::vector<uint8_t> frame = Pattern(size);
    WriteAsTicksDo(frame, 2);
    EXPECT_FALSE(link->FrameUnfinished());
    sent.append(frame.begin(), frame.end());
  }
  link->DisconnectSource();
  reader.join();
  ::close(listener);
  EXPECT_GT(unfinishedFrames, 0);  // the slow path was taken
  ASSERT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

// While a frame is unfinished no other may start; a closed connection drops what waited.
TEST_F(FrameTest, NoNewFrameWhileOneIsUnfinishedAndADisconnectDropsTheRest) {
  FakeServer server([](Peer& peer) {
    if (peer.ReadUntil("\r\r\n\r\n")) peer.Send(kAccepted);
    peer.WaitForGo();
  });
  LogIn(server);
  const std::vector<uint8_t> frame = Pattern(1 << 20);
  bool unfinished = false;
  for (int i = 0; i < 64 && !unfinished; ++i) unfinished = !link->WriteFrame(frame);
  ASSERT_TRUE(unfinished);
  EXPECT_TRUE(link->FrameUnfinished());
  EXPECT_THROW(link->WriteFrame({1, 2, 3}), std::logic_error);
  EXPECT_FALSE(link->FinishFrame());  // the server still reads nothing
  link->DisconnectSource();
  server.Go();
  EXPECT_FALSE(link->FrameUnfinished());
  EXPECT_TRUE(link->FinishFrame());
}

}  // namespace
}  // namespace tilpaxo::testing
