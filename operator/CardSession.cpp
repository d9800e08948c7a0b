#include "operator/CardSession.h"

#include <algorithm>

#include "dll/keltnametables.h"
#include "operator/ZorvCardAccess.h"
#include "platform/clock.h"
#include "support/KesWinSpeakerUnit.h"

namespace {

// A session that ends with its owner waits this long for the call in progress.
constexpr std::chrono::milliseconds kEndWait(1000);
// A module of the newer firmware answers only every fourth status poll and hands back the
// status it was given on the others: the first lock read polls it round once, so that the
// session starts from the card's state and not from the 0 it handed the module.
constexpr int kLockPollsPerReading = 4;

// The clicks that end a successful reload of a setup.
void ReloadClicks() {
  ClickBeep();
  platform::clock().Sleep(10);
  ClickBeep();
}

void Sound(ChangeSound sound, bool taken) {
  if (sound == ChangeSound::kSilent) return;
  if (!taken) {
    ErrorBeep();
    return;
  }
  ReloadClicks();
  if (sound == ChangeSound::kReloadAndClick) ClickBeep();
}

}  // namespace

CardSession::CardSession(progzorvclass& zorv, int32_t card, CardSessionSettings settings)
    : zorv_(zorv),
      card_(card),
      call_watch_(std::move(settings.call_watch)),
      bitsync_setup_(settings.bitsync_setup),
      irig_setup_(settings.irig_setup),
      fsp_(settings.fsp),
      monitor_(card) {
  monitor_.SetIrigExternal(irig_setup_.SourceExternal != 0);
  monitor_.SetAlarmSettings(MonitorNow(), settings.alarms);
}

CardSession::~CardSession() {
  // An owner that ended the session has waited for it already.
  if (!ending_->load()) End(kEndWait);
}

void CardSession::SetWake(std::function<void()> wake) {
  results_->SetNotify(std::move(wake));
}

void CardSession::AddView(CardSessionView* view) {
  if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void CardSession::RemoveView(CardSessionView* view) {
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

template <typename Notify>
void CardSession::Tell(Notify notify) {
  // A view may remove itself while it is told.
  const std::vector<CardSessionView*> views = views_;
  for (CardSessionView* view : views) {
    if (std::find(views_.begin(), views_.end(), view) != views_.end()) notify(*view);
  }
}

void CardSession::Post(CardWorker& thread, CardLane lane, std::function<void()> job) {
  thread.Post(lane,
              [job = std::move(job), watch = call_watch_, card = card_, ending = ending_, lane] {
                // Ending, the queued reads are dropped; a change still goes to the card.
                if (lane != CardLane::kChange && ending->load()) return;
                if (watch) watch(card + 1, true);
                job();
                if (watch) watch(card + 1, false);
              });
}

void CardSession::Open() {
  ++generation_;
  readings_ = CardReadings{};
  fsp_count_pending_ = false;
  paused_ = false;
  monitor_.SetSimulated(zorv_.simulate);
  PostOpen();
}

void CardSession::Pause() {
  if (paused_) return;
  paused_ = true;
  ++generation_;
  // What the card was found to be when it opened stands; what it read since does not.
  readings_.lock_status.reset();
  readings_.irig_time.reset();
  readings_.irig_status.reset();
  readings_.values.reset();
  readings_.fsp_count.reset();
  fsp_count_pending_ = false;
}

void CardSession::Drain() {
  results_->Drain();
}

bool CardSession::End(std::chrono::milliseconds bound) {
  ending_->store(true);
  results_->Close();
  return threads_.End(bound);
}

CardIdentity CardSession::Identity(bool emulated) const {
  CardIdentity identity;
  identity.emulated = emulated;
  identity.simulated = zorv_.simulate;
  const int32_t model = bitsync_setup_.Model;
  if (model >= 0 && static_cast<size_t>(model) < kModelCount) identity.model = kModelNames[model];
  identity.firmware = readings_.firmware.value_or("");
  return identity;
}

bool CardSession::Polled() const {
  return readings_.options_read && readings_.lock_status &&
         IsPolled(zorv_.cards[card_], readings_.option_ber_test, *readings_.lock_status);
}

bool CardSession::HasFullReading() const {
  if (readings_.lock_reads == 0 || readings_.irig_reads == 0) return false;
  return !Polled() || (readings_.passes[0] > 0 && readings_.passes[1] > 0);
}

void CardSession::Tick(bool fifth_tick) {
  Drain();
  if (ending_->load()) return;
  paused_ = false;
  PostIrigRead();
  const bool pass_due = tick_in_second_ == 0 || pass_overdue_;
  if (pass_due && !threads_.Bitsync().Busy(CardLane::kPoll)) {
    pass_overdue_ = false;
    PostPollingPass();
  } else {
    if (pass_due) pass_overdue_ = true;
    PostLockRead();
  }
  if (++tick_in_second_ >= kTicksPerSecond) tick_in_second_ = 0;
  if (fifth_tick) {
    PostFspCountRead();
    monitor_.TakeSample(MonitorNow());
  }
}

void CardSession::PostOpen() {
  const bool answers_requests =
      zorv_.cards[card_].bitsync_count > 0 && zorv_.cards[card_].input_source_flag != 0;
  Post(threads_.Bitsync(), CardLane::kChange,
       [&zorv = zorv_, card = card_, answers_requests, results = results_, generation = generation_,
        session = this] {
         BitsyncStatusData options;
         FspSettings fsp;
         const bool silent = !zorv.GetBitsyncOptions(card, options) && answers_requests;
         zorv.GetBsEnableFspOption(card, fsp);
         int32_t high = 0;
         int32_t low = 0;
         std::optional<std::string> firmware;
         if (!zorv.simulate && zorv.GetBitsyncFirmware(card, high, low)) {
           firmware = FirmwareText(high, low);
         }
         results->Post([session, generation, options, fsp, silent, firmware] {
           if (generation != session->generation_) return;
           CardReadings& readings = session->readings_;
           readings.options_read = true;
           readings.option_20_mbit = options.option_20_mbit;
           readings.option_ber_test = options.option_ber_test;
           readings.fsp_option = fsp.option_present;
           readings.module_silent = silent;
           readings.firmware = firmware;
           session->Tell([](CardSessionView& view) { view.OnOptionsRead(); });
         });
       });
  // The lock state at once, so that the first tick knows whether to poll the card.
  PostLockRead();
}

void CardSession::PostBitsyncChange(const BitsyncChange& change) {
  bitsync_setup_ = change.setup;
  if (change.fsp) fsp_ = *change.fsp;
  const bool apply_fsp = change.fsp && readings_.fsp_option;
  Post(threads_.Bitsync(), CardLane::kChange,
       [&zorv = zorv_, card = card_, change, apply_fsp, results = results_, session = this] {
         const bool taken =
             LoadBitsyncSetupAndQuickReact(zorv, card, change.setup, change.quick_react_mode);
         bool fsp_taken = true;
         if (apply_fsp) {
           const int32_t* p = change.fsp->parameters;
           fsp_taken = change.fsp->mode_on
                           ? zorv.EnableBitsyncFspMode(card, p[0], p[1], p[2], p[3], p[4])
                           : zorv.DisableBitsyncFspMode(card);
         }
         Sound(change.sound, taken && fsp_taken);
         const MonitorTime at = MonitorNow();
         results->Post([session, change, taken, fsp_taken, at] {
           ChangeOutcome outcome;
           outcome.part = CardPart::kBitsync;
           outcome.taken = taken && fsp_taken;
           outcome.fsp_refused = !fsp_taken;
           if (!taken) {
             outcome.refusal = "The card did not take the bitsync setup.";
           } else if (!fsp_taken) {
             outcome.refusal = "The card did not take the FSP mode.";
           }
           if (!fsp_taken) session->fsp_.mode_on = 0;
           if (taken) session->monitor_.OnSetupLoaded(at, change.setup);
           if (!outcome.taken) session->monitor_.OnChangeRefused(at, outcome.refusal);
           session->Tell([&outcome](CardSessionView& view) { view.OnChange(outcome); });
         });
       });
}

void CardSession::PostIrigChange(const IrigChange& change) {
  irig_setup_ = change.setup;
  Post(threads_.Irig(), CardLane::kChange,
       [&zorv = zorv_, card = card_, change, results = results_, session = this] {
         const bool taken = zorv.LoadIrigSetup(card, change.setup);
         Sound(change.sound, taken);
         const MonitorTime at = MonitorNow();
         results->Post([session, change, taken, at] {
           ChangeOutcome outcome;
           outcome.part = CardPart::kIrig;
           outcome.taken = taken;
           if (taken) {
             session->monitor_.OnIrigSetupLoaded(at, change.setup);
           } else {
             outcome.refusal = "The card did not take the IRIG setup.";
             session->monitor_.OnChangeRefused(at, outcome.refusal);
           }
           session->Tell([&outcome](CardSessionView& view) { view.OnChange(outcome); });
         });
       });
}

void CardSession::PostBitsyncRead(CardRead read, std::function<void()> done) {
  Post(threads_.Bitsync(), CardLane::kStrip,
       [&zorv = zorv_, card = card_, read = std::move(read), done = std::move(done),
        results = results_] {
         read(zorv, card);
         results->Post(done);
       });
}

void CardSession::PostIrigRead() {
  // One read at a time: a slow reader is not asked again before it answered.
  if (threads_.Irig().Busy(CardLane::kStrip)) return;
  Post(threads_.Irig(), CardLane::kStrip,
       [&zorv = zorv_, card = card_, results = results_, generation = generation_, session = this] {
         double seconds = 0;
         int32_t status = 0;
         // The link monitor compares the IRIG time with the PC clock to the millisecond: the
         // time of the read is taken around the call.
         const MonitorTime before = MonitorNow();
         const bool time_read = ReadIrigTime(zorv, card, seconds);
         const MonitorTime after = MonitorNow();
         const bool status_read = zorv.GetIrigStatus(card, status);
         results->Post(
             [session, generation, time_read, seconds, status_read, status, before, after] {
               if (generation != session->generation_) return;
               CardReadings& readings = session->readings_;
               ++readings.irig_reads;
               readings.irig_read_before = before;
               readings.irig_read_after = after;
               const MonitorTime read_at = Midpoint(before, after);
               // A reader in ERROR answered: it decodes no time code, which is the link's
               // condition, and the library then refuses the time read.
               const bool answered = status_read && (time_read || status == kZorvApiIrigError);
               if (!answered) ++readings.unanswered_reads;
               readings.irig_time = time_read ? std::optional<double>(seconds) : std::nullopt;
               readings.irig_status = status_read ? std::optional<int32_t>(status) : std::nullopt;
               session->monitor_.OnIrig(read_at, seconds, status);
               session->Tell([](CardSessionView& view) { view.OnIrig(); });
             });
       });
}

void CardSession::PostLockRead() {
  if (threads_.Bitsync().Busy(CardLane::kStrip)) return;
  const int polls = readings_.lock_reads == 0 ? kLockPollsPerReading : 1;
  Post(threads_.Bitsync(), CardLane::kStrip,
       [&zorv = zorv_, card = card_, polls, results = results_, generation = generation_,
        session = this] {
         int32_t status = 0;
         bool answered = true;
         for (int poll = 0; poll < polls; ++poll) {
           answered = zorv.GetBitsyncStatus(card, status) && answered;
         }
         const auto read_at = std::chrono::steady_clock::now();
         const MonitorTime at = MonitorNow();
         results->Post([session, generation, status, answered, read_at, at] {
           if (generation != session->generation_) return;
           CardReadings& readings = session->readings_;
           ++readings.lock_reads;
           // A card that did not answer keeps its last state, which the link monitor lets
           // expire.
           if (!answered) {
             ++readings.unanswered_reads;
             return;
           }
           readings.lock_status = status;
           readings.lock_read_at = read_at;
           session->monitor_.OnLockStatus(at, status);
           session->Tell([](CardSessionView& view) { view.OnLockStatus(); });
         });
       });
}

void CardSession::PostPollingPass() {
  // One pass at a time; none before the options and the lock state are known, or for a card
  // that is not polled.
  if (threads_.Bitsync().Busy(CardLane::kPoll) || !Polled()) return;
  const int32_t group = next_group_;
  next_group_ = group == 0 ? 1 : 0;
  const bool ber_testing = bitsync_setup_.BerTestingEnabled != 0;
  auto values = std::make_shared<BitsyncStatusData>(readings_.values ? *readings_.values
                                                                     : BitsyncStatusData{});
  auto answered = std::make_shared<bool>(true);
  // Call by call, so that the operator's changes and the lock reads run between two calls.
  for (StatusRead read : PollGroupReads(group, ber_testing)) {
    Post(threads_.Bitsync(), CardLane::kPoll,
         [&zorv = zorv_, card = card_, read, values, answered] {
           *answered = (zorv.*read)(card, *values) && *answered;
         });
  }
  Post(threads_.Bitsync(), CardLane::kPoll,
       [results = results_, values, answered, ber_testing, group, generation = generation_,
        session = this] {
         if (ber_testing) UpdateBitErrorRate(*values);
         const MonitorTime at = MonitorNow();
         results->Post([session, generation, values, answered, ber_testing, group, at] {
           if (generation != session->generation_) return;
           CardReadings& readings = session->readings_;
           ++readings.passes[static_cast<size_t>(group)];
           if (!*answered) ++readings.unanswered_reads;
           readings.values = *values;
           session->monitor_.OnPolledValues(at, *values, ber_testing);
           session->Tell([](CardSessionView& view) { view.OnPolledValues(); });
         });
       });
}

void CardSession::PostFspCountRead() {
  if (!readings_.fsp_option || !fsp_.mode_on) {
    readings_.fsp_count.reset();
    return;
  }
  // One read at a time: on most ticks it queues behind the lock read the same tick posted.
  if (fsp_count_pending_) return;
  fsp_count_pending_ = true;
  Post(threads_.Bitsync(), CardLane::kStrip,
       [&zorv = zorv_, card = card_, results = results_, generation = generation_, session = this] {
         uint16_t count = 0;
         const bool read = zorv.GetBitsyncFspCount(card, count);
         results->Post([session, generation, read, count] {
           if (generation != session->generation_) return;
           session->fsp_count_pending_ = false;
           if (read) {
             session->readings_.fsp_count = count;
           } else {
             session->readings_.fsp_count.reset();
             ++session->readings_.unanswered_reads;
           }
           session->Tell([](CardSessionView& view) { view.OnFspCount(); });
         });
       });
}
