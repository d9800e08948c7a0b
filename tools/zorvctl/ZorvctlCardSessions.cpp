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
    settings.call_watch = [&wait](int32_t card_number, bool inside) {
      inside ? wait.Begin(card_number) : wait.End(card_number);
    };
    sessions_.push_back(std::make_unique<CardSession>(zorv, card, std::move(settings)));
    sessions_.back()->Open();
  }
}

CardSessions::~CardSessions() {
  for (const auto& session : sessions_) {
    while (!session->WaitIdle(std::chrono::milliseconds(kLongestSleep / kMillisecond))) {
    }
  }
}

CardSessions::Stop CardSessions::Run(const std::function<bool(bool fifth_tick)>& after_tick,
                                     int64_t deadline) {
  int64_t due = MonotonicNow();
  for (;;) {
    if (platform::InterruptRequested()) return Stop::kInterrupted;
    const int64_t now = MonotonicNow();
    if (now >= deadline) return Stop::kDeadline;
    if (now < due) {
      const int64_t wait = std::clamp(std::min(due, deadline) - now, kMillisecond, kLongestSleep);
      platform::clock().Sleep(static_cast<uint32_t>(wait / kMillisecond));
      continue;
    }
    const bool fifth_tick = ++tick_ == CardSession::kTicksPerSecond;
    if (fifth_tick) tick_ = 0;
    for (const auto& session : sessions_) session->Tick(fifth_tick);
    if (after_tick(fifth_tick)) return Stop::kDone;
    // A late tick is not made up: the schedule goes on from now.
    due += kTickPeriod;
    if (due < now) due = now + kTickPeriod;
  }
}

}  // namespace zorvctl
