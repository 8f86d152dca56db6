// The session manager's messages reach libICE only whole: the framing read from what is
// buffered, and the watch over a real socket pair, so a peer that sends half a message,
// garbage or a huge length is dropped instead of leaving a read waiting.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/desktop/session/ice_frame.h"
#include "platform/desktop/session/whole_message_watch.h"

namespace {

using desktop::ExamineIceFrame;
using desktop::IceFrame;
using Bytes = std::vector<unsigned char>;

constexpr unsigned kXsmp = 1;  // the one protocol set up besides ICE itself
bool Known(unsigned Major) {
  return Major == 0 || Major == kXsmp;
}

// A header with the length in this machine's byte order (or the other), then Body bytes.
Bytes Message(unsigned Major, std::uint32_t Units, std::size_t Body, bool Swapped = false) {
  Bytes bytes(desktop::kIceHeaderSize + Body, 0xAB);
  bytes[0] = static_cast<unsigned char>(Major);
  bytes[1] = 3;
  const std::uint32_t length = Swapped ? __builtin_bswap32(Units) : Units;
  std::memcpy(bytes.data() + 4, &length, sizeof length);
  return bytes;
}

Bytes Prefix(Bytes Whole, std::size_t Size) {
  Whole.resize(Size);
  return Whole;
}

TEST(IceFrame, WholeOnlyOnceTheAnnouncedLengthIsBuffered) {
  constexpr std::uint32_t kCapUnits = desktop::kIceMessageCap / 8;
  struct Case {
    const char* name;
    Bytes buffered;
    bool swapped;
    IceFrame expected;
  };
  const std::vector<Case> cases = {
      {"nothing yet", {}, false, IceFrame::kPartial},
      {"half a header", Prefix(Message(kXsmp, 1, 8), 4), false, IceFrame::kPartial},
      {"a header alone, nothing announced", Message(kXsmp, 0, 0), false, IceFrame::kWhole},
      {"the body one byte short", Message(kXsmp, 2, 15), false, IceFrame::kPartial},
      {"the body complete", Message(kXsmp, 2, 16), false, IceFrame::kWhole},
      {"the next message begun behind it", Message(kXsmp, 2, 20), false, IceFrame::kWhole},
      {"ICE's own messages", Message(0, 1, 8), false, IceFrame::kWhole},
      {"a protocol never set up", Message(7, 1, 8), false, IceFrame::kMalformed},
      {"an unknown protocol seen from its first byte", {0xC5}, false, IceFrame::kMalformed},
      {"the longest allowed, still arriving", Message(kXsmp, kCapUnits, 100), false,
       IceFrame::kPartial},
      {"one unit past the cap", Message(kXsmp, kCapUnits + 1, 0), false, IceFrame::kMalformed},
      {"2 GiB announced", Message(0, 0x80000000u / 8, 8), false, IceFrame::kMalformed},
      {"the largest length there is", Message(0, 0xFFFFFFFFu, 0), false, IceFrame::kMalformed},
      {"the peer's byte order: a small length", Message(kXsmp, 2, 16, true), true,
       IceFrame::kWhole},
      {"the peer's byte order read as ours would be huge", Message(kXsmp, 2, 16, true), false,
       IceFrame::kMalformed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExamineIceFrame(c.buffered, c.swapped, Known), c.expected) << c.name;
}

// A socket pair: the watch on one end, the test as the peer on the other.
class Watch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_.data()), 0); }
  void TearDown() override {
    watch_.reset();
    for (int end : ends_)
      if (end >= 0) close(end);
  }

  void Start(std::chrono::milliseconds Deadline = std::chrono::milliseconds(200)) {
    watch_ = std::make_unique<desktop::WholeMessageWatch>(
        ends_[0],
        [](std::span<const unsigned char> Buffered) {
          return ExamineIceFrame(Buffered, false, Known);
        },
        [this] { return ReadOne(); },
        [this] {
          ++dropped_;
          watch_.reset();  // as the connection's owner does
        },
        Deadline);
  }

  // What libICE does with a whole message: reads it, here without ever waiting.
  bool ReadOne() {
    std::array<unsigned char, 8> header;
    if (recv(ends_[0], header.data(), 8, MSG_DONTWAIT) != 8) return failedReads_++, false;
    std::uint32_t units = 0;
    std::memcpy(&units, header.data() + 4, 4);
    std::vector<unsigned char> body(units * 8);
    if (!body.empty() &&
        recv(ends_[0], body.data(), body.size(), MSG_DONTWAIT) != static_cast<ssize_t>(body.size()))
      return failedReads_++, false;
    ++processed_;
    return true;
  }

  void Send(const Bytes& Data) {
    ASSERT_EQ(write(ends_[1], Data.data(), Data.size()), static_cast<ssize_t>(Data.size()));
  }

  // Runs the event loop until Done holds (or a generous limit passes).
  bool RunUntil(const std::function<bool()>& Done) {
    QElapsedTimer timer;
    timer.start();
    while (!Done() && timer.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return Done();
  }

  // Lets the event loop run a while, to show that something does not happen.
  void RunFor(int Milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < Milliseconds)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }

  std::array<int, 2> ends_{-1, -1};
  std::unique_ptr<desktop::WholeMessageWatch> watch_;
  int processed_ = 0;
  int dropped_ = 0;
  int failedReads_ = 0;
};

TEST_F(Watch, AMessageInPiecesIsHandledOnceWholeAndTheWatchGoesOn) {
  Start(std::chrono::seconds(30));
  const Bytes message = Message(kXsmp, 2, 16);
  Send(Bytes(message.begin(), message.begin() + 4));
  RunFor(100);
  Send(Bytes(message.begin() + 4, message.begin() + 12));
  RunFor(100);
  EXPECT_EQ(processed_, 0) << "handled before it was whole";
  Send(Bytes(message.begin() + 12, message.end()));
  ASSERT_TRUE(RunUntil([&] { return processed_ == 1; }));
  // Two more at once: each handled, none dropped.
  Bytes two = Message(0, 0, 0);
  const Bytes second = Message(kXsmp, 1, 8);
  two.insert(two.end(), second.begin(), second.end());
  Send(two);
  ASSERT_TRUE(RunUntil([&] { return processed_ == 3; }));
  EXPECT_EQ(dropped_, 0);
  EXPECT_EQ(failedReads_, 0);
}

// Each message has the whole deadline from its own first byte: a second one begun after
// the first one's deadline has passed is still waited for.
TEST_F(Watch, EachMessageInPiecesHasADeadlineOfItsOwn) {
  constexpr int kDeadlineMs = 1000;
  constexpr int kPieceGapMs = 150;
  Start(std::chrono::milliseconds(kDeadlineMs));
  const Bytes message = Message(kXsmp, 2, 16);
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    Send(Bytes(message.begin(), message.begin() + 6));
    RunFor(kPieceGapMs);
    Send(Bytes(message.begin() + 6, message.begin() + 14));
    RunFor(kPieceGapMs);
    EXPECT_EQ(processed_, n - 1) << "handled before it was whole";
    Send(Bytes(message.begin() + 14, message.end()));
    ASSERT_TRUE(RunUntil([&] { return processed_ == n || dropped_ > 0; }));
    ASSERT_EQ(dropped_, 0);
    // The pause: the first message's first byte is now past the deadline.
    if (n == 1) RunFor(kDeadlineMs);
  }
  EXPECT_EQ(failedReads_, 0);
}

TEST_F(Watch, APeerThatMisbehavesIsDroppedAndNothingIsRead) {
  struct Case {
    const char* name;
    Bytes sent;
    bool closeAfter;
  };
  const std::vector<Case> cases = {
      {"half a header, then silence", Prefix(Message(kXsmp, 1, 8), 4), false},
      {"a body that never comes", Message(kXsmp, 4, 8), false},
      {"garbage", {0xC5, 0x11, 0x9A, 0x03, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}, false},
      {"2 GiB announced", Message(0, 0x80000000u / 8, 8), false},
      {"the connection closed", {}, true},
      {"the connection closed in mid-message", Prefix(Message(kXsmp, 1, 8), 10), true},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    processed_ = dropped_ = failedReads_ = 0;
    Start();
    Send(c.sent);
    if (c.closeAfter) {
      close(ends_[1]);
      ends_[1] = -1;
    }
    EXPECT_TRUE(RunUntil([&] { return dropped_ == 1; })) << c.name;
    EXPECT_EQ(processed_ + failedReads_, 0) << c.name;
  }
}

}  // namespace
