#pragma once
// CardSession: one card in use, and the only owner of what happens to it. It holds the card's
// two threads, runs the card's schedule (five ticks a second: the IRIG time on every tick, the
// lock state on four ticks and a polling pass on the fifth, the FSP count and a link-monitor
// sample once a second), programs the operator's changes in the order they were posted, keeps
// what was last read and feeds the card's link monitor. Windows, zorvctl and the metrics are
// views: they read the session's readings and post changes, and never call the library for the
// card themselves.
//
// Everything but the card's threads runs on one thread, the owner's (ZorvApp's user-interface
// thread, zorvctl's main thread): the threads hand their results back through a queue that the
// owner drains, so readings change, and views hear of it, only on the owner's thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "operator/CardWorker.h"
#include "operator/LinkMonitor.h"
#include "operator/Progzorvunit.h"

// The sounds a change makes: none (zorvctl), or the operator program's reload clicks when the
// card took it (an error beep when it did not), with one more click for a panel's change.
enum class ChangeSound { kSilent, kReload, kReloadAndClick };

struct BitsyncChange {
  // As the card is to get it (the marker file's lower loop bandwidth code applied).
  BitsyncSetup setup;
  uint8_t quick_react_mode = 0;
  // The FSP mode to program after the setup; none leaves it as it is.
  std::optional<FspSettings> fsp;
  ChangeSound sound = ChangeSound::kSilent;
};

struct IrigChange {
  IrigSetup setup;
  ChangeSound sound = ChangeSound::kSilent;
};

// The card's two parts, each programmed on its own.
enum class CardPart { kBitsync, kIrig };

struct ChangeOutcome {
  CardPart part = CardPart::kBitsync;
  bool taken = false;
  // The card refused the FSP mode asked for (the setup itself may have been taken).
  bool fsp_refused = false;
  // Why not, for the operator; empty when taken.
  std::string refusal;
};

// What the session last read from the card. Nothing is there before it was read: a value not
// read is absent, never 0.
struct CardReadings {
  // The options, read once when the session opens (and again after a switch between simulated
  // and live data).
  bool options_read = false;
  uint8_t option_20_mbit = 0;
  uint8_t option_ber_test = 1;
  uint8_t fsp_option = 0;
  // A module that reads commands back but did not answer the options request.
  bool module_silent = false;
  // The module's firmware version, read with the options; absent when not read (simulated data,
  // a library without the call, a card that did not answer).
  std::optional<std::string> firmware;
  std::optional<int32_t> lock_status;
  std::chrono::steady_clock::time_point lock_read_at{};
  // Absent also when the reader gave no valid time.
  std::optional<double> irig_time;
  std::optional<int32_t> irig_status;
  // Around the library call that latched the last IRIG time: the time source takes its
  // midpoint as the moment, to half its length.
  MonitorTime irig_read_before;
  MonitorTime irig_read_after;
  // The polling groups' values; each group's fields hold what it read last. Absent until a
  // polling pass has ended.
  std::optional<BitsyncStatusData> values;
  // Polling passes ended, by group (0: A, 1: B).
  std::array<uint64_t, 2> passes{};
  // While FSP mode is on; absent otherwise.
  std::optional<uint16_t> fsp_count;
  // Reads made and reads the card did not answer.
  uint64_t lock_reads = 0;
  uint64_t irig_reads = 0;
  uint64_t unanswered_reads = 0;
};

// Told on the owner's thread when something new came from the card.
class CardSessionView {
 public:
  virtual ~CardSessionView() = default;
  virtual void OnOptionsRead() {}
  virtual void OnLockStatus() {}
  virtual void OnIrig() {}
  virtual void OnPolledValues() {}
  virtual void OnFspCount() {}
  virtual void OnChange(const ChangeOutcome& /*outcome*/) {}
};

struct CardSessionSettings {
  // The setups the card holds when the session starts, as far as the program knows: the last
  // ones loaded by the operator program (its configuration file). The bit error test's reads
  // follow the bitsync setup last loaded.
  BitsyncSetup bitsync_setup = kDefaultBitsyncSetup;
  IrigSetup irig_setup = kDefaultIrigSetup;
  FspSettings fsp;
  // The operator's alarms for the card, judged by its link monitor.
  AlarmSettings alarms;
  // Called on the card's threads around each job, with the card's number (from 1): zorvctl names
  // the card it waits for when Ctrl+C finds it inside a call.
  std::function<void(int32_t card_number, bool inside)> call_watch;
};

class CardSession {
 public:
  static constexpr int kTicksPerSecond = 5;

  CardSession(progzorvclass& zorv, int32_t card, CardSessionSettings settings);
  // Ends the threads as End does, with a short bound, unless End was called.
  ~CardSession();
  CardSession(const CardSession&) = delete;
  CardSession& operator=(const CardSession&) = delete;

  int32_t Card() const { return card_; }

  // Called from the card's threads whenever a result waits to be drained; the owner then calls
  // Drain on its own thread (a window asks its event loop to). Set before the first post.
  void SetWake(std::function<void()> wake);
  void AddView(CardSessionView* view);
  void RemoveView(CardSessionView* view);

  // Reads the card's options; the schedule polls the slow values only once they are read.
  // Forgets what was read before (a switch between simulated and live data reopens).
  void Open();
  // One tick of the schedule, five a second; the fifth tick of each second also reads the FSP
  // count and samples the link monitor. Drains first.
  void Tick(bool fifth_tick);
  // Hands the results waiting to their readings and views.
  void Drain();
  // The schedule is paused (no window shows the card, no metrics are served): the values read
  // are forgotten, so that none is served from before the pause; the options and firmware
  // stand. Changes still run.
  void Pause();
  bool Paused() const { return paused_; }

  void PostBitsyncChange(const BitsyncChange& change);
  void PostIrigChange(const IrigChange& change);
  // A read of the caller's own (zorvctl's bit error test counts), made on the card's bitsync
  // thread between the schedule's reads; `done` then runs on the owner's thread.
  using CardRead = std::function<void(progzorvclass& zorv, int32_t card)>;
  void PostBitsyncRead(CardRead read, std::function<void()> done);

  const CardReadings& Readings() const { return readings_; }
  // The setups last posted: what the card holds once the queued changes have run.
  const BitsyncSetup& BitsyncSetupPosted() const { return bitsync_setup_; }
  const IrigSetup& IrigSetupPosted() const { return irig_setup_; }
  // The schedule reads the slow values (the bit synchronizer exists, reads commands back and
  // offers the bit error test).
  bool Polled() const;
  // Every kind of reading has come at least once since the session opened: the lock state, the
  // IRIG time and status, and both polling groups when the card is polled.
  bool HasFullReading() const;
  LinkMonitor& Monitor() { return monitor_; }
  const LinkMonitor& Monitor() const { return monitor_; }
  // What the metrics say of the card besides its link; `emulated` when the library runs on the
  // emulator's cards.
  CardIdentity Identity(bool emulated) const;

  // The threads: whether anything is queued or running, and waits bounded by the caller.
  bool Idle() const { return threads_.Idle(); }
  bool BitsyncBusy(CardLane lane) const { return threads_.Bitsync().Busy(lane); }
  bool WaitIdle(std::chrono::milliseconds bound) const { return threads_.WaitIdle(bound); }
  // Keeps the threads from starting another job (the library is about to be reopened).
  bool Hold(std::chrono::milliseconds bound) { return threads_.Hold(bound); }
  void Release() { threads_.Release(); }
  // Drops the queued reads, runs the queued changes and ends the threads, waiting at most the
  // bound; false when a call is still inside the library (the thread ends when it returns).
  bool End(std::chrono::milliseconds bound);

 private:
  void PostOpen();
  void PostIrigRead();
  void PostLockRead();
  void PostPollingPass();
  void PostFspCountRead();
  // Posts a job that tells call_watch around it and skips reads once the session ends.
  void Post(CardWorker& thread, CardLane lane, std::function<void()> job);
  template <typename Notify>
  void Tell(Notify notify);

  progzorvclass& zorv_;
  int32_t card_;
  std::function<void(int32_t, bool)> call_watch_;
  BitsyncSetup bitsync_setup_;
  IrigSetup irig_setup_;
  FspSettings fsp_;
  CardReadings readings_;
  LinkMonitor monitor_;
  std::vector<CardSessionView*> views_;
  bool paused_ = false;
  // Within the second: the tick that starts a polling pass is 0; the group of the next pass.
  int32_t tick_in_second_ = 0;
  int32_t next_group_ = 0;
  // A second's pass found the one before still running: the next starts on the first tick after
  // it ended, not a second later, so that each group comes round as often as the card allows.
  bool pass_overdue_ = false;
  bool fsp_count_pending_ = false;
  // Bumped by Open and Pause: a result of a read posted before is dropped.
  uint64_t generation_ = 0;
  std::shared_ptr<std::atomic<bool>> ending_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<CardResults> results_ = std::make_shared<CardResults>();
  pollbitsynczorvstatusclass threads_;
};
