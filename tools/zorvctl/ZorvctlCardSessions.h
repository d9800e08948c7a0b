#pragma once
// The card sessions of a zorvctl command: one for each card it reads, all driven from the
// command's thread on the sessions' own schedule, so that the cards are read at once and just
// as the operator program reads them. Time is platform::clock()'s.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "operator/CardSession.h"
#include "tools/zorvctl/ZorvctlWaits.h"

namespace zorvctl {

class CardSessions {
 public:
  // Sessions for the card indexes first to last, each opened (its options read) and started
  // from the card's setup record. Ctrl+C names the card whose call it waits for.
  CardSessions(progzorvclass& zorv, CardWait& wait, int32_t first, int32_t last);
  // Finishes.
  ~CardSessions();
  CardSessions(const CardSessions&) = delete;
  CardSessions& operator=(const CardSessions&) = delete;

  const std::vector<std::unique_ptr<CardSession>>& All() const { return sessions_; }
  // Waits, without a bound, until no session is inside the library: the binding must not go
  // under a call, and a command says how it ended only once its cards are done. A second Ctrl+C
  // ends the process meanwhile (the interrupt watcher's).
  void Finish();

  enum class Stop { kDone, kInterrupted, kDeadline };
  // Ticks every session five times a second; after each tick (its results drained) calls
  // `after_tick` with whether it was the fifth of a second, which returns true to stop. Ends
  // then, at Ctrl+C, or at the deadline (monotonic nanoseconds) if it comes first.
  Stop Run(const std::function<bool(bool fifth_tick)>& after_tick, int64_t deadline);

 private:
  std::vector<std::unique_ptr<CardSession>> sessions_;
  int32_t tick_ = 0;
};

// Now on the monotonic clock, in nanoseconds.
int64_t MonotonicNow();
// No deadline.
inline constexpr int64_t kNoDeadline = INT64_MAX;

}  // namespace zorvctl
