#pragma once
// A card that keeps zorvctl waiting. A card whose module stays busy keeps the library waiting
// inside one call for up to kLongestCardWaitSeconds, and a command stops at its next check of
// the interrupt flag only after the call. A watcher thread says which card does not answer and
// for how long at most the library may wait for it, and a second Ctrl+C ends the process at
// once, with the log closed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

namespace zorvctl {

// The longest the library keeps one call for a module that stops answering. A ready wait gives
// up after 1000 status polls, the last 899 of them 28 ms apart besides the 2 ms register pause
// (27.2 s). A module that takes a command and then stays busy costs the ready wait that paces
// that command, then five refused sends of the next byte of a special status request; the
// library then gives the module up, and its later calls return at once: 6 x 27.2 s = 163.1 s.
inline constexpr int64_t kLongestCardWaitSeconds = 164;
// A call that has not returned after this long is a card that does not answer: the library's
// exchanges with an answering module take a fraction of a second.
inline constexpr int64_t kCardLateSeconds = 2;

// Ends the process at once with the exit code.
using EndProcess = void (*)(int exit_code);

// The cards' calls under way in the library, published for the watcher: each card's threads and
// the command's own thread may each be inside one.
class CardWait {
 public:
  struct Call {
    int32_t card_number = 0;
    int64_t since_nanoseconds = 0;
  };

  // Card counted from 1; called on the thread that makes the call, around it.
  void Begin(int32_t card_number);
  void End(int32_t card_number);
  // The calls under way, the longest first.
  std::vector<Call> Calls() const;
  // The call under way the longest, if any.
  std::optional<Call> Longest() const;

 private:
  struct Entry {
    Call call;
    std::thread::id thread;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// Seconds a call has lasted, on platform::clock().
int64_t SecondsSince(const CardWait::Call& call);

// Publishes a card for the scope's lifetime.
class WaitingFor {
 public:
  WaitingFor(CardWait& wait, int32_t card_number) : wait_(wait), card_number_(card_number) {
    wait_.Begin(card_number);
  }
  ~WaitingFor() { wait_.End(card_number_); }
  WaitingFor(const WaitingFor&) = delete;
  WaitingFor& operator=(const WaitingFor&) = delete;

 private:
  CardWait& wait_;
  int32_t card_number_;
};

// Watches the cards' calls and the interrupt flag on a thread of its own while it lives. A card
// whose call lasts kCardLateSeconds is said not to answer, once, with the time the library may
// still take. When the command has not ended `grace_milliseconds` after the first Ctrl+C it
// writes one line saying what it waits for; at the second Ctrl+C it closes the log and calls
// `end_process`. Real time for its own pace: the command's own thread may be stuck inside the
// library; the calls' lengths are on platform::clock().
class InterruptWatcher {
 public:
  InterruptWatcher(const CardWait& wait, std::ostream& out, std::ostream& err,
                   EndProcess end_process, int64_t grace_milliseconds = 1000);
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  void Watch();
  void SayLateCards();
  void SayWhatIsAwaited();

  const CardWait& wait_;
  std::ostream& out_;
  std::ostream& err_;
  EndProcess end_process_;
  int64_t grace_milliseconds_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  // Cards already said not to answer.
  std::set<int32_t> said_late_;
  std::thread thread_;
};

}  // namespace zorvctl
