#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/process.h"

namespace platform {
namespace {

// The timer period requests the thread holds, and its slack before the first of them.
thread_local int timer_period_requests = 0;
thread_local int slack_before_requests = 0;

// 1 ns is the least the kernel takes: 0 would mean the thread's default slack.
constexpr unsigned long kLeastSlack = 1;

// Even with the least slack a sleep ends some tens of microseconds late (the wake-up itself),
// which a 2 ms pause of the card protocol feels as 3 %. A thread that holds the timer period
// request wakes this much before its sleep is due and yields the rest of it away.
constexpr int64_t kEarlyWakeNanoseconds = 100'000;

// The request shows in the thread's slack, which the kernel keeps: the library and the program
// that loads it each have their own copy of this code, and the program's card threads make the
// request that the library's sleeps must see.
bool ThreadHoldsTimerPeriod() {
  return ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0) == static_cast<int>(kLeastSlack);
}

}  // namespace

void BeginTimerPeriod() {
  if (timer_period_requests++ > 0) return;
  slack_before_requests = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  ::prctl(PR_SET_TIMERSLACK, kLeastSlack, 0, 0, 0);
}

void EndTimerPeriod() {
  if (timer_period_requests == 0 || --timer_period_requests > 0) return;
  if (slack_before_requests > 0) {
    ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack_before_requests), 0, 0, 0);
  }
}

std::optional<uint64_t> ThreadTimerSlackNanoseconds() {
  const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  if (slack < 0) return std::nullopt;
  return static_cast<uint64_t>(slack);
}

void RealClock::Sleep(uint32_t milliseconds) {
  // Absolute times, so that a signal's interruption neither shortens nor stretches the sleep.
  const int64_t due = MonotonicNanoseconds() + static_cast<int64_t>(milliseconds) * 1'000'000;
  const int64_t wake = ThreadHoldsTimerPeriod() ? due - kEarlyWakeNanoseconds : due;
  const timespec until{static_cast<time_t>(wake / 1'000'000'000),
                       static_cast<long>(wake % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
  while (MonotonicNanoseconds() < due) sched_yield();
}

void RealClock::Yield() {
  sched_yield();
}

int64_t RealClock::MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t RealClock::PerformanceCounter() {
  return MonotonicNanoseconds();
}

int64_t RealClock::PerformanceFrequency() {
  return 1'000'000'000;
}

LocalTime RealClock::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  localtime_r(&now.tv_sec, &parts);
  LocalTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  t.millisecond = static_cast<int>(now.tv_nsec / 1'000'000);
  t.weekday = parts.tm_wday;
  t.yearday = parts.tm_yday;
  return t;
}

}  // namespace platform
