// Ctrl+C while a card keeps zorvctl waiting: the watcher's thread against a command whose
// thread is stuck (here: the test's own, which simply does not end the command). Real time for
// the watcher, which waits on its own; the bounds are a few seconds at most.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/interrupts.h"
#include "support/keserrorlog.h"
#include "tests/common/ScratchFolder.h"
#include "tests/tools/WatcherTestSupport.h"
#include "tools/zorvctl/ZorvctlWaits.h"

namespace {

using zorvctl::CardWait;
using zorvctl::InterruptWatcher;
using zorvctl::WaitingFor;

class InterruptWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearInterrupt();
    ended_with = -1;
    log_open_at_end = true;
    OpenErrorLog(false, "3.32", "zorvctl", "", "zorvctl");
  }
  void TearDown() override {
    CloseErrorLog(false);
    platform::ClearInterrupt();
  }

  static void NoteEnd(int exit_code) {
    log_open_at_end = ProcessErrorLog() != nullptr;
    ended_with = exit_code;
  }
  static inline std::atomic<int> ended_with{-1};
  static inline std::atomic<bool> log_open_at_end{true};

  // Whole lines written so far: a line is written in pieces.
  size_t LinesSoFar() {
    const std::string text = err_text_.Text();
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  zorv_test::ScratchFolder folder_{"zorvctl_waits"};
  platform::VirtualClock clock_;
  platform::ScopedClock installed_{clock_};
  SharedText out_text_;
  SharedText err_text_;
  std::ostream out_{&out_text_};
  std::ostream err_{&err_text_};
  CardWait wait_;
};

TEST_F(InterruptWatcherTest, ACardThatKeepsTheCommandWaitingIsNamedAndASecondCtrlCEndsAtOnce) {
  const WaitingFor waiting(wait_, 2);
  clock_.Advance(10'000'000'000);
  const InterruptWatcher watcher(wait_, out_, err_, NoteEnd, 0);
  ASSERT_TRUE(Eventually([&] { return LinesSoFar() == 1; }));

  platform::RequestInterrupt();
  ASSERT_TRUE(Eventually([&] { return LinesSoFar() == 2; }));
  EXPECT_EQ(err_text_.Text(),
            "zorvctl: card 2 does not answer; the library gives up within 154 s\n"
            "zorvctl: waiting for card 2, which does not answer; the library gives up on it "
            "within 154 s. Ctrl+C again ends zorvctl now\n");
  EXPECT_EQ(ended_with, -1);

  platform::RequestInterrupt();
  ASSERT_TRUE(Eventually([&] { return ended_with != -1; }));
  EXPECT_EQ(ended_with, 1);
  EXPECT_FALSE(log_open_at_end);
  const std::string log = zorv_test::ScratchFolder::ReadText(folder_.Path("zorvctl.Log"));
  EXPECT_NE(log.find("PROGRAM END"), std::string::npos) << log;
}

TEST_F(InterruptWatcherTest, WithoutACardItWaitsForTheLibrary) {
  const InterruptWatcher watcher(wait_, out_, err_, NoteEnd, 0);

  platform::RequestInterrupt();

  ASSERT_TRUE(Eventually([&] { return LinesSoFar() == 1; }));
  EXPECT_EQ(err_text_.Text(),
            "zorvctl: waiting for the card library; Ctrl+C again ends zorvctl now\n");
}

// Ctrl+C during an ordinary exchange, such as a setup being programmed: the card answers.
TEST_F(InterruptWatcherTest, ACardInsideAnOrdinaryExchangeIsNotSaidToBeSilent) {
  const WaitingFor waiting(wait_, 2);
  clock_.Advance(1'500'000'000);
  const InterruptWatcher watcher(wait_, out_, err_, NoteEnd, 0);

  platform::RequestInterrupt();

  ASSERT_TRUE(Eventually([&] { return LinesSoFar() == 1; }));
  EXPECT_EQ(err_text_.Text(),
            "zorvctl: waiting for card 2, which is answering; Ctrl+C again ends zorvctl now\n");
}

// Without Ctrl+C: a call that lasts two seconds names its card once, however long it goes on,
// and a card whose calls each return in time is never named. Real time only for the watcher's
// pace: the test waits a few of its periods to see that it says nothing more.
TEST_F(InterruptWatcherTest, ACardIsSaidNotToAnswerOnceWhenOneCallIsLate) {
  const InterruptWatcher watcher(wait_, out_, err_, NoteEnd, 0);
  for (int call = 0; call < 3; ++call) {
    const WaitingFor answering(wait_, 1);
    clock_.Advance(1'900'000'000);
  }
  {
    const WaitingFor late(wait_, 2);
    clock_.Advance(2'000'000'000);
    ASSERT_TRUE(Eventually([&] { return LinesSoFar() == 1; }));
    clock_.Advance(60'000'000'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const WaitingFor again(wait_, 2);
  clock_.Advance(3'000'000'000);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  EXPECT_EQ(err_text_.Text(),
            "zorvctl: card 2 does not answer; the library gives up within 162 s\n");
  EXPECT_EQ(ended_with, -1);
}

TEST_F(InterruptWatcherTest, ACommandThatEndsSoonAfterCtrlCHearsNothingFromIt) {
  {
    const WaitingFor waiting(wait_, 1);
    const InterruptWatcher watcher(wait_, out_, err_, NoteEnd, 1000);
    platform::RequestInterrupt();
  }
  EXPECT_EQ(err_text_.Text(), "");
  EXPECT_EQ(ended_with, -1);
}

// Two cards' threads in the library at once: the watcher names the one waiting the longest,
// then the one still waiting.
TEST(CardWaitTest, ACardThatEndsLeavesTheOtherCardNamed) {
  platform::VirtualClock clock;
  const platform::ScopedClock installed(clock);
  CardWait wait;
  std::optional<WaitingFor> first(std::in_place, wait, 1);
  clock.Advance(1'000'000'000);
  {
    const WaitingFor second(wait, 2);
    EXPECT_EQ(wait.Longest()->card_number, 1);
    first.reset();
    EXPECT_EQ(wait.Longest()->card_number, 2);
  }
  EXPECT_FALSE(wait.Longest());
}

// A card's two threads (bit synchronizer and IRIG reader) inside at once: the end of one call
// leaves the other's, with its own start.
TEST(CardWaitTest, OneThreadsEndLeavesTheOtherThreadsCallOfTheSameCard) {
  platform::VirtualClock clock;
  const platform::ScopedClock installed(clock);
  CardWait wait;
  wait.Begin(1);
  clock.Advance(3'000'000'000);
  std::thread([&] {
    wait.Begin(1);
    wait.End(1);
  }).join();
  ASSERT_TRUE(wait.Longest());
  EXPECT_EQ(zorvctl::SecondsSince(*wait.Longest()), 3);
  wait.End(1);
  EXPECT_FALSE(wait.Longest());
}

// The later card's call ends while the earlier one's still waits (card sessions read their cards
// at once): the earlier card is named, not the library.
TEST(CardWaitTest, ACardThatBeganLaterAndEndedLeavesTheEarlierNamed) {
  CardWait wait;
  const WaitingFor stuck(wait, 2);
  { const WaitingFor answering(wait, 1); }
  ASSERT_TRUE(wait.Longest());
  EXPECT_EQ(wait.Longest()->card_number, 2);
}

}  // namespace
