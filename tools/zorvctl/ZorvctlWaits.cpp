/*
 * Keeps the record of card calls under way and runs the watcher thread that reports on them and on
 * Ctrl+C. CardWait holds, under its mutex, one entry per Begin with the card, the start on
 * platform::clock() and the calling thread, and End removes that thread's latest entry for the
 * card. The watcher wakes every kWatchPeriod, says once per card which calls are late, and reads
 * the interrupt count to choose between one explanatory line and ending the process.
 */
#include "tools/zorvctl/ZorvctlWaits.h"

#include <algorithm>
#include <chrono>

#include "platform/clock.h"
#include "platform/interrupts.h"
#include "support/keserrorlog.h"
#include "tools/zorvctl/ZorvctlArguments.h"

namespace zorvctl {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr auto kWatchPeriod = std::chrono::milliseconds(50);

}  // namespace

void CardWait::Begin(int32_t card_number) {
  const std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(
      {{card_number, platform::clock().MonotonicNanoseconds()}, std::this_thread::get_id()});
}

void CardWait::End(int32_t card_number) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // This thread's latest call of the card: calls on one thread nest.
  const auto ours = std::find_if(entries_.rbegin(), entries_.rend(), [&](const Entry& entry) {
    return entry.call.card_number == card_number && entry.thread == std::this_thread::get_id();
  });
  // Searching from the back finds the innermost of nested calls of the card on this thread; an End
  // without its Begin changes nothing. std::next(ours).base() is the forward iterator at the same
  // entry.
  if (ours != entries_.rend()) entries_.erase(std::next(ours).base());
}

// Entries are copied under the lock and sorted outside it, keeping the lock short; the oldest
// start lasts longest, and stable_sort keeps equal starts in Begin order.
std::vector<CardWait::Call> CardWait::Calls() const {
  std::vector<Call> calls;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_) calls.push_back(entry.call);
  }
  std::stable_sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) {
    return a.since_nanoseconds < b.since_nanoseconds;
  });
  return calls;
}

std::optional<CardWait::Call> CardWait::Longest() const {
  const std::vector<Call> calls = Calls();
  if (calls.empty()) return std::nullopt;
  return calls.front();
}

// Whole seconds, truncated: a call of 1.9 s counts as 1, under kCardLateSeconds, so a card is late
// only after a full 2 s.
int64_t SecondsSince(const CardWait::Call& call) {
  return (platform::clock().MonotonicNanoseconds() - call.since_nanoseconds) /
         kNanosecondsPerSecond;
}

// thread_ is the last member, so all others are set before Watch starts on the new thread.
InterruptWatcher::InterruptWatcher(const CardWait& wait, std::ostream& out, std::ostream& err,
                                   EndProcess end_process, int64_t grace_milliseconds)
    : wait_(wait),
      out_(out),
      err_(err),
      end_process_(end_process),
      grace_milliseconds_(grace_milliseconds),
      thread_([this] { Watch(); }) {}

// stopping_ is set under the mutex so Watch cannot miss it between its check and its wait; join
// then waits out any line being written.
InterruptWatcher::~InterruptWatcher() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_one();
  thread_.join();
}

void InterruptWatcher::Watch() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock<std::mutex> lock(mutex_);
  Clock::time_point first_interrupt{};
  bool said = false;
  while (!stop_.wait_for(lock, kWatchPeriod, [this] { return stopping_; })) {
    SayLateCards();
    const int count = platform::InterruptCount();
    if (count == 0) continue;
    // The default time_point marks that no interrupt was seen yet; the grace counts from the first
    // period that saw one.
    if (first_interrupt == Clock::time_point{}) first_interrupt = Clock::now();
    if (count >= 2) {
      // end_process_ ends the process at once, so both streams are flushed and the log closed
      // first.
      err_ << "zorvctl: ended at the second Ctrl+C\n" << std::flush;
      out_ << std::flush;
      CloseErrorLog(false);
      end_process_(kExitFailed);
      return;
    }
    // said keeps the explanation to one line, however long the wait after the first Ctrl+C.
    if (!said && Clock::now() - first_interrupt >= std::chrono::milliseconds(grace_milliseconds_)) {
      SayWhatIsAwaited();
      said = true;
    }
  }
}

namespace {

// What the library may still take, at least a second while it has not given up.
int64_t SecondsLeft(const CardWait::Call& call) {
  // A call at 30 s has 134 s left of the 164; from 163 s on it stays at 1.
  return std::max<int64_t>(kLongestCardWaitSeconds - SecondsSince(call), 1);
}

}  // namespace

void InterruptWatcher::SayLateCards() {
  for (const CardWait::Call& call : wait_.Calls()) {
    // insert runs only for a late call, and its result keeps each card number to one report per
    // watcher, even when a later call of that card is late too.
    if (SecondsSince(call) < kCardLateSeconds || !said_late_.insert(call.card_number).second) {
      continue;
    }
    err_ << "zorvctl: card " << call.card_number << " does not answer; the library gives up within "
         << SecondsLeft(call) << " s\n"
         << std::flush;
  }
}

void InterruptWatcher::SayWhatIsAwaited() {
  const std::optional<CardWait::Call> call = wait_.Longest();
  if (!call) {
    err_ << "zorvctl: waiting for the card library; Ctrl+C again ends zorvctl now\n" << std::flush;
    return;
  }
  // A card inside an ordinary exchange is not one that does not answer.
  if (SecondsSince(*call) < kCardLateSeconds) {
    err_ << "zorvctl: waiting for card " << call->card_number
         << ", which is answering; Ctrl+C again ends zorvctl now\n"
         << std::flush;
    return;
  }
  err_ << "zorvctl: waiting for card " << call->card_number << ", which does not answer; the "
       << "library gives up on it within " << SecondsLeft(*call)
       << " s. Ctrl+C again ends zorvctl now\n"
       << std::flush;
}

}  // namespace zorvctl
