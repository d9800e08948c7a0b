#include "tools/zorvctl/ZorvctlCardSessions.h"

#include <algorithm>
#include <chrono>

#include "platform/clock.h"
#include "platform/interrupts.h"

namespace zorvctl {
namespace {

constexpr int64_t kMillisecond = 1'000'000;
constexpr int64_t kTickPeriod = 1000 * kMillisecond / CardSession::kTicksPerSecond;
// How soon a wait notices Ctrl+C.
constexpr int64_t kLongestSleep = 100 * kMillisecond;

}  // namespace

int64_t MonotonicNow() {
  return platform::clock().MonotonicNanoseconds();
}

CardSessions::CardSessions(progzorvclass& zorv, CardWait& wait, int32_t first, int32_t last) {
  for (int32_t card = first; card <= last; ++card) {
    const CardData& record = zorv.cards[card];
    CardSessionSettings settings;
    settings.bitsync_setup = record.bitsync_setup;
    settings.irig_setup = record.irig_setup;
    settings.fsp = record.fsp;
    settings.alarms = record.alarms;
    settings.call_watch = [&wait](int32_t card_number, bool inside) {
      inside ? wait.Begin(card_number) : wait.End(card_number);
    };
    sessions_.push_back(std::make_unique<CardSession>(zorv, card, std::move(settings)));
    sessions_.back()->Open();
  }
  // The first tick knows the options and the lock state, and so whether to poll; Ctrl+C stops
  // the wait for a card that does not answer.
  for (const auto& session : sessions_) {
    while (!session->WaitIdle(std::chrono::milliseconds(kLongestSleep / kMillisecond)) &&
           !platform::InterruptRequested()) {
    }
    session->Drain();
  }
}

CardSessions::~CardSessions() {
  Finish();
}

void CardSessions::Finish() {
  for (const auto& session : sessions_) {
    while (!session->WaitIdle(std::chrono::milliseconds(kLongestSleep / kMillisecond))) {
    }
  }
}

CardSessions::Stop CardSessions::Run(const std::function<bool(bool fifth_tick)>& after_tick,
                                     int64_t deadline) {
  // What came back after the last tick is taken in before the run ends.
  const auto stop = [this](Stop why) {
    for (const auto& session : sessions_) session->Drain();
    return why;
  };
  int64_t due = MonotonicNow();
  for (;;) {
    if (platform::InterruptRequested()) return stop(Stop::kInterrupted);
    const int64_t now = MonotonicNow();
    if (now >= deadline) return stop(Stop::kDeadline);
    if (now < due) {
      const int64_t wait = std::clamp(std::min(due, deadline) - now, kMillisecond, kLongestSleep);
      // The time to the next tick is first given to the cards' threads, which are mostly done
      // sooner; the rest is slept. A tick is never late for a slow card, and on a virtual clock
      // the reads are made before the time moves on.
      const auto threads_bound = std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait);
      for (const auto& session : sessions_) {
        session->WaitIdle(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(threads_bound - std::chrono::steady_clock::now(),
                     std::chrono::steady_clock::duration::zero())));
      }
      const int64_t left = std::min(due, deadline) - MonotonicNow();
      if (left > 0) {
        platform::clock().Sleep(
            static_cast<uint32_t>(std::clamp(left, kMillisecond, kLongestSleep) / kMillisecond));
      }
      continue;
    }
    const bool fifth_tick = ++tick_ == CardSession::kTicksPerSecond;
    if (fifth_tick) tick_ = 0;
    for (const auto& session : sessions_) session->Tick(fifth_tick);
    if (after_tick(fifth_tick)) return stop(Stop::kDone);
    // A late tick is not made up: the schedule goes on from now.
    due += kTickPeriod;
    if (due < now) due = now + kTickPeriod;
  }
}

}  // namespace zorvctl
