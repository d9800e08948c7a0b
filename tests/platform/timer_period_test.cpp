// The timer period request on the thread that makes it. Each case runs on a thread of its own,
// so that the runner's thread keeps its timer slack whatever a case does.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/process.h"

namespace {

constexpr uint64_t kLeastSlack = 1;

template <typename Case>
void OnNewThread(Case run) {
  std::thread thread(run);
  thread.join();
}

// The slack a thread starts with, when the system has one that a request would change.
std::optional<uint64_t> StartingSlack() {
  const auto slack = platform::ThreadTimerSlackNanoseconds();
  if (!slack || *slack == kLeastSlack) return std::nullopt;
  return slack;
}

TEST(TimerPeriod, TheLastReleaseOfNestedRequestsRestoresTheSlack) {
  OnNewThread([] {
    const auto before = StartingSlack();
    if (!before) GTEST_SKIP() << "no timer slack to lower on this system";
    platform::BeginTimerPeriod();
    EXPECT_EQ(platform::ThreadTimerSlackNanoseconds(), kLeastSlack);
    {
      const platform::TimerPeriodRequest nested;
      EXPECT_EQ(platform::ThreadTimerSlackNanoseconds(), kLeastSlack);
    }
    EXPECT_EQ(platform::ThreadTimerSlackNanoseconds(), kLeastSlack)
        << "an inner release gave up the outer request";
    platform::EndTimerPeriod();
    EXPECT_EQ(platform::ThreadTimerSlackNanoseconds(), before);
  });
}

// A timer object destroyed on another thread than the one that made it releases there.
TEST(TimerPeriod, AReleaseWithoutARequestChangesNothing) {
  OnNewThread([] {
    const auto before = StartingSlack();
    if (!before) GTEST_SKIP() << "no timer slack to lower on this system";
    platform::EndTimerPeriod();
    EXPECT_EQ(platform::ThreadTimerSlackNanoseconds(), before);
    {
      const platform::TimerPeriodRequest request;
      EXPECT_EQ(platform::ThreadTimerSlackNanoseconds(), kLeastSlack);
    }
    EXPECT_EQ(platform::ThreadTimerSlackNanoseconds(), before);
  });
}

TEST(TimerPeriod, ARequestLeavesOtherThreadsAlone) {
  const auto before = StartingSlack();
  if (!before) GTEST_SKIP() << "no timer slack to lower on this system";
  std::promise<void> requested;
  std::promise<void> looked;
  std::thread holder([&] {
    const platform::TimerPeriodRequest request;
    requested.set_value();
    looked.get_future().wait();
  });
  requested.get_future().wait();
  OnNewThread([&] { EXPECT_EQ(platform::ThreadTimerSlackNanoseconds(), before); });
  EXPECT_EQ(platform::ThreadTimerSlackNanoseconds(), before);
  looked.set_value();
  holder.join();
}

// On the real clock, because the early wake-up and the yielding that a request brings exist
// only there. Each sleep may end late on a busy machine, never early.
TEST(TimerPeriod, RealSleepsNeverEndEarlyWithOrWithoutARequest) {
  platform::RealClock clock;
  for (const bool requested : {false, true}) {
    OnNewThread([&] {
      std::optional<platform::TimerPeriodRequest> request;
      if (requested) request.emplace();
      for (const uint32_t milliseconds : {0u, 1u, 2u, 5u, 2u, 1u}) {
        const int64_t start = clock.MonotonicNanoseconds();
        clock.Sleep(milliseconds);
        const int64_t slept = clock.MonotonicNanoseconds() - start;
        EXPECT_GE(slept, int64_t{milliseconds} * 1'000'000)
            << milliseconds << " ms, request " << requested;
        EXPECT_LT(slept, int64_t{milliseconds} * 1'000'000 + 500'000'000)
            << milliseconds << " ms, request " << requested;
      }
    });
  }
}

}  // namespace
