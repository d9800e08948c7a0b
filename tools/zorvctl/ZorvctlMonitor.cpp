/*
 * Watches the chosen cards through card sessions and reports what their link monitors see. The run
 * first checks the card choice, then starts the --time-source feed and then the outputs, with the
 * metrics server before the pass record, so a failed start leaves no card opened. While the
 * sessions tick, each pass shows a card's first state line once its lock state and IRIG reader
 * have both been read, prints and records new journal entries, and once a second writes a sample
 * to the pass record and publishes the metrics. At the end the remaining journal and one summary
 * per card are shown, then the feed, recorder and server are stopped; a card with unanswered reads
 * makes the exit code a failure.
 */
#include "tools/zorvctl/ZorvctlMonitor.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "dll/keltnametables.h"
#include "operator/IrigTimeSource.h"
#include "operator/LinkMonitor.h"
#include "operator/MetricsHttpServer.h"
#include "operator/ZorvCardAccess.h"
#include "support/Ctimerclass.h"
#include "support/KesBorGenUnit.h"
#include "tools/zorvctl/ZorvctlCardSessions.h"
#include "tools/zorvctl/ZorvctlJson.h"
#include "tools/zorvctl/ZorvctlReport.h"

namespace zorvctl {
namespace {

// Turns --seconds into the monotonic nanosecond deadline handed to the sessions' run.
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

// One watched card: its session, and how far the monitor has shown its journal.
struct WatchedCard {
  explicit WatchedCard(CardSession& card_session) : session(card_session) {}

  CardSession& session;
  // How many journal entries were already printed; ShowJournal passes it to JournalSince and then
  // sets it to JournalWritten, so no entry is shown twice.
  uint64_t journal_shown = 0;
  // Its state was said as the watch began.
  bool state_shown = false;
  // When the first slow values came: the summary's Es/No starts there, not at the zeros before.
  std::optional<int64_t> values_since_utc_ms;
};

// One digit after the point, as the summary shows its seconds, percentages and dB values.
std::string OneDecimal(double value) {
  return FormatFixed(12, 1, value);
}

// Card indexes count from 0 here but are shown counted from 1: index 0 prints "card 1".
std::string JournalText(const JournalEntry& entry, int32_t card) {
  return UtcIsoText(entry.utc_ms) + " card " + std::to_string(card + 1) + " " +
         JournalEventName(entry.event) + ": " + entry.text;
}

// The IRIG time as every command gives it: seconds of the year to the microsecond, and as text.
void IrigTimeMembers(JsonObject& json, const std::optional<double>& irig_time) {
  // Rounded to six decimals, the microsecond; with no reading both members are null, so every
  // state and journal object has the same keys.
  if (irig_time) {
    json.Number("irig_time", RoundedToDecimals(*irig_time, 6))
        .Text("irig_time_text", FormatTimeOfYear(*irig_time));
  } else {
    json.Null("irig_time").Null("irig_time_text");
  }
}

std::string JournalJson(const JournalEntry& entry, int32_t card, bool simulated, bool emulated) {
  JsonObject json;
  json.Text("kind", "journal")
      .Integer("card", card + 1)
      .Boolean("simulated", simulated)
      .Boolean("emulated", emulated)
      .Text("utc", UtcIsoText(entry.utc_ms))
      .Integer("utc_ms", entry.utc_ms);
  IrigTimeMembers(json, entry.irig_time);
  json.Text("event", JournalEventName(entry.event)).Text("text", entry.text);
  // An alarm's entries name it as the metrics do.
  if (!entry.alarm.empty()) json.Text("alarm", entry.alarm);
  return json.str();
}

// A card's state as the watch begins: the journal tells only its changes.
std::string StateText(const CardReadings& readings, const IrigSetup& irig, int64_t utc_ms,
                      int32_t card) {
  // A nonzero SourceExternal selects the external-source wording of the IRIG status text.
  const bool external = irig.SourceExternal != 0;
  return UtcIsoText(utc_ms) + " card " + std::to_string(card + 1) + " STATE: " +
         (readings.lock_status ? LockStatusName(*readings.lock_status) : "lock state n/a") +
         ", IRIG time " + (readings.irig_time ? FormatTimeOfYear(*readings.irig_time) : "n/a") +
         ", IRIG status " +
         (readings.irig_status ? IrigStatusText(*readings.irig_status, external) : "n/a");
}

std::string StateJson(const CardReadings& readings, const IrigSetup& irig, int64_t utc_ms,
                      int32_t card, bool simulated, bool emulated) {
  JsonObject json;
  json.Text("kind", "state")
      .Integer("card", card + 1)
      .Boolean("simulated", simulated)
      .Boolean("emulated", emulated)
      .Text("utc", UtcIsoText(utc_ms))
      .Integer("utc_ms", utc_ms);
  if (readings.lock_status) {
    json.Integer("lock_status", *readings.lock_status)
        .Text("lock", LockStatusName(*readings.lock_status));
  } else {
    json.Null("lock_status").Null("lock");
  }
  IrigTimeMembers(json, readings.irig_time);
  if (readings.irig_status) {
    json.Integer("irig_status", *readings.irig_status)
        .Text("irig_status_text", IrigStatusText(*readings.irig_status, irig.SourceExternal != 0));
  } else {
    json.Null("irig_status").Null("irig_status_text");
  }
  return json.str();
}

// What the summary says of a card.
struct CardSummary {
  // Counted from 1, as shown. The optionals stay empty when there is nothing to report:
  // locked_percent with no monitored time, es_no with no samples, ber without a running bit error
  // test.
  int32_t card = 1;
  bool simulated = false;
  bool emulated = false;
  double seconds = 0;
  std::optional<double> locked_percent;
  uint64_t lock_losses = 0;
  double longest_loss_s = 0;
  std::optional<ValueSummary> es_no;
  std::optional<double> ber;
};

CardSummary Summarize(const WatchedCard& card, bool simulated, bool emulated) {
  const LinkMonitor& monitor = card.session.Monitor();
  CardSummary summary;
  summary.card = card.session.Card() + 1;
  summary.simulated = simulated;
  summary.emulated = emulated;
  summary.seconds = monitor.MonitoredSeconds();
  if (monitor.MonitoredSeconds() > 0) {
    // The guard above keeps this from dividing by zero; 90 locked seconds out of 120 monitored
    // give 75.
    summary.locked_percent = 100 * monitor.LockedSeconds() / monitor.MonitoredSeconds();
  }
  summary.lock_losses = monitor.LockLosses();
  summary.longest_loss_s = monitor.LongestLoss_s();
  if (card.values_since_utc_ms) {
    // Starting at the first slow values leaves out the zeros read before them; zero samples leave
    // es_no empty, which shows as "n/a".
    const ValueSummary es_no = monitor.Summarize(&LinkSample::es_no_db, *card.values_since_utc_ms);
    if (es_no.samples > 0) summary.es_no = es_no;
  }
  // An unset ber_testing counts as no test, so the BER is then reported as missing.
  if (monitor.Latest().ber_testing.value_or(false)) summary.ber = monitor.Latest().ber;
  return summary;
}

std::string SummaryText(const CardSummary& summary) {
  std::string text = "card " + std::to_string(summary.card) +
                     " summary: " + OneDecimal(summary.seconds) + " s watched, locked ";
  text += summary.locked_percent ? OneDecimal(*summary.locked_percent) + " %" : "n/a";
  // Exactly one loss takes the singular: "1 loss of lock", otherwise "0 losses", "2 losses".
  text += ", " + std::to_string(summary.lock_losses) +
          (summary.lock_losses == 1 ? " loss" : " losses") + " of lock, the longest " +
          OneDecimal(summary.longest_loss_s) + " s; Es/No ";
  text += summary.es_no ? "lowest " + OneDecimal(summary.es_no->minimum) + ", mean " +
                              OneDecimal(summary.es_no->mean) + ", highest " +
                              OneDecimal(summary.es_no->maximum) + " dB"
                        : "n/a";
  text += "; BER " + (summary.ber ? FormatExponent(5, 4, *summary.ber) : "n/a (no bit error test)");
  // Only simulation is marked in the text line; emulation appears only in the JSON.
  return summary.simulated ? text + " (simulated)" : text;
}

std::string SummaryJson(const CardSummary& summary) {
  JsonObject json;
  json.Text("kind", "summary")
      .Integer("card", summary.card)
      .Boolean("simulated", summary.simulated)
      .Boolean("emulated", summary.emulated)
      .Number("seconds", RoundedToDecimals(summary.seconds, 3));
  // The conditional is used only to pick which member is written.
  summary.locked_percent
      ? json.Number("locked_percent", RoundedToDecimals(*summary.locked_percent, 3))
      : json.Null("locked_percent");
  json.Integer("lock_losses", static_cast<int64_t>(summary.lock_losses))
      .Number("longest_loss_seconds", RoundedToDecimals(summary.longest_loss_s, 3));
  if (summary.es_no) {
    // The minimum and maximum go out unrounded; only the mean is rounded, to two decimals.
    json.Number("es_no_min_db", summary.es_no->minimum)
        .Number("es_no_mean_db", RoundedToDecimals(summary.es_no->mean, 2))
        .Number("es_no_max_db", summary.es_no->maximum);
  } else {
    json.Null("es_no_min_db").Null("es_no_mean_db").Null("es_no_max_db");
  }
  // The BER is kept to five significant digits, the JSON counterpart of the text's exponent form.
  summary.ber ? json.Number("ber", RoundedToSignificantDigits(*summary.ber, 5)) : json.Null("ber");
  return json.str();
}

class MonitorRun {
 public:
  MonitorRun(progzorvclass& zorv, CardWait& wait, const Arguments& arguments, bool emulated,
             std::ostream& out, std::ostream& err)
      : zorv_(zorv),
        wait_(wait),
        arguments_(arguments),
        emulated_(emulated),
        out_(out),
        err_(err) {}

  int Run();

 private:
  // Returns kExitFailed so a caller can write return Fail(...); Run also calls it just to print
  // one line per silent card.
  int Fail(const std::string& message) {
    err_ << "zorvctl: monitor: " << message << "\n";
    return kExitFailed;
  }
  // One line for people, or one JSON object, which says whether the cards are simulated or
  // emulated.
  void Say(const std::string& text, JsonObject json) {
    // The flags are added only to the JSON form; the text line goes out unchanged.
    json.Boolean("simulated", zorv_.simulate).Boolean("emulated", emulated_);
    out_ << (arguments_.json ? json.str() : text) << "\n" << std::flush;
  }
  bool StartOutputs();
  // --time-source: the chosen card's IRIG reads go to the NTP SHM segment.
  bool StartTimeSource();
  // After each of the sessions' ticks: the slow values' start, and once a second the samples.
  void AfterTick(bool fifth_tick);
  void TakeSamples();
  void ShowStates();
  void ShowJournal();

  progzorvclass& zorv_;
  CardWait& wait_;
  const Arguments& arguments_;
  bool emulated_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<WatchedCard> cards_;
  std::unique_ptr<IrigShmFeed> time_source_;
  PassRecorder recorder_;
  MetricsHttpServer metrics_;
};

int MonitorRun::Run() {
  int32_t first = 0;
  int32_t last = zorv_.card_count - 1;
  if (arguments_.card) {
    // The card is counted from 1, so with 2 cards in use --card 3 fails here, before anything is
    // started.
    if (*arguments_.card > zorv_.card_count) {
      return Fail("there is no card " + std::to_string(*arguments_.card) + "; " +
                  CardCountText(zorv_.card_count) + (zorv_.card_count == 1 ? " is" : " are") +
                  " in use");
    }
    // --card N narrows the watch to the single index N-1.
    first = last = *arguments_.card - 1;
  }
  // The || skips StartOutputs when the time source fails, and both come before the sessions are
  // made, so such a failure opens no card.
  if (!StartTimeSource() || !StartOutputs()) return kExitFailed;
  // Construction opens every session and waits for its first tick; leaving Run destroys it, which
  // waits until no session is inside the library.
  CardSessions sessions(zorv_, wait_, first, last);
  for (const auto& session : sessions.All()) {
    cards_.emplace_back(*session);
    // Only the session whose index matches the feed's card is followed; the callback reports each
    // change of the time source's state as a line.
    if (time_source_ && time_source_->Card() == session->Card()) {
      time_source_->Follow(*session, zorv_.simulate, [this](const std::string& news) {
        Say(news, JsonObject()
                      .Text("kind", "time_source")
                      .Integer("card", time_source_->Card() + 1)
                      .Integer("shm_unit", time_source_->Unit())
                      .Text("state", TimeSourceStateText(time_source_->Source().State())));
      });
    }
  }

  // --seconds 60 gives a deadline 60 000 000 000 ns from now; even kMaxSeconds stays far within
  // int64_t.
  const int64_t deadline = arguments_.seconds
                               ? MonotonicNow() + *arguments_.seconds * kNanosecondsPerSecond
                               : kNoDeadline;
  // The callback always returns false, so the run ends only at the deadline or at Ctrl+C, and its
  // Stop result is not used.
  sessions.Run(
      [this](bool fifth_tick) {
        AfterTick(fifth_tick);
        return false;
      },
      deadline);
  // Picks up the entries from the results drained after the last tick.
  ShowJournal();
  std::vector<int32_t> silent;
  for (const WatchedCard& card : cards_) {
    const CardSummary summary = Summarize(card, zorv_.simulate, emulated_);
    out_ << (arguments_.json ? SummaryJson(summary) : SummaryText(summary)) << "\n";
    // Any unanswered read marks the card; the failure is said only after every summary has been
    // printed.
    if (card.session.Readings().unanswered_reads > 0) silent.push_back(card.session.Card() + 1);
  }
  out_ << std::flush;
  // The feed follows a session that ends with this run.
  time_source_.reset();
  // Stopped only after the last journal entries and samples have been written to them.
  recorder_.Stop();
  metrics_.Stop();
  for (const int32_t card : silent) {
    Fail("card " + std::to_string(card) + " did not answer every read");
  }
  return silent.empty() ? kExitDone : kExitFailed;
}

bool MonitorRun::StartOutputs() {
  std::string error;
  // The server first: a port that cannot be served must not leave a pass record behind.
  if (arguments_.metrics) {
    // Start's own message is kept and extended, so the operator sees why the port could not be
    // served.
    if (!metrics_.Start(arguments_.metrics->host, arguments_.metrics->port, error)) {
      Fail(error + "; nothing was watched");
      return false;
    }
    const std::string& host = arguments_.metrics->host;
    const std::string url = "http://" +
                            (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" +
                            std::to_string(arguments_.metrics->port) + "/metrics";
    Say("serving the metrics at " + url, JsonObject().Text("kind", "metrics").Text("url", url));
  }
  if (!arguments_.csv_file.empty()) {
    // Without --journal the journal's name is derived from the CSV name by JournalFileFor.
    const std::string journal = arguments_.journal_file.empty()
                                    ? JournalFileFor(arguments_.csv_file)
                                    : arguments_.journal_file;
    if (!recorder_.Start(arguments_.csv_file, journal, error)) {
      Fail(error + "; nothing was watched");
      return false;
    }
    Say("recording to " + recorder_.SamplesPath() + " and " + recorder_.JournalPath(),
        JsonObject()
            .Text("kind", "recording")
            .Text("csv", recorder_.SamplesPath())
            .Text("journal", recorder_.JournalPath()));
  }
  return true;
}

bool MonitorRun::StartTimeSource() {
  // No --time-source asked for: nothing to start, and the run goes on.
  if (!arguments_.time_source_card) return true;
  const int32_t card = *arguments_.time_source_card;
  if (card > zorv_.card_count) {
    Fail("--time-source: there is no card " + std::to_string(card) + "; " +
         CardCountText(zorv_.card_count) + (zorv_.card_count == 1 ? " is" : " are") + " in use");
    return false;
  }
  if (zorv_.simulate) {
    // Refused for simulated cards, whose time would be fed to the time daemon as if real.
    Fail("--time-source: simulated cards invent their time; nothing was watched");
    return false;
  }
  // The option counts cards from 1; the feed takes the 0-based index.
  time_source_ = std::make_unique<IrigShmFeed>(card - 1, arguments_.time_source_unit);
  std::string error;
  if (!time_source_->Start(error)) {
    Fail("--time-source: " + error + "; nothing was watched");
    return false;
  }
  const std::string unit = std::to_string(arguments_.time_source_unit);
  Say("card " + std::to_string(card) + " time source: SHM unit " + unit + " (refclock SHM " + unit +
          ")",
      JsonObject()
          .Text("kind", "time_source")
          .Integer("card", card)
          .Integer("shm_unit", arguments_.time_source_unit)
          .Text("state", "opened"));
  return true;
}

void MonitorRun::AfterTick(bool fifth_tick) {
  for (WatchedCard& card : cards_) {
    // Set on the first tick at which values are present and never changed afterwards; the
    // summary's Es/No starts from this time.
    if (!card.values_since_utc_ms && card.session.Readings().values) {
      card.values_since_utc_ms = MonitorNow().utc_ms;
    }
  }
  ShowStates();
  ShowJournal();
  if (fifth_tick) TakeSamples();
}

void MonitorRun::TakeSamples() {
  std::vector<MetricsCard> metrics;
  for (WatchedCard& card : cards_) {
    recorder_.WriteSample(card.session.Card(), card.session.Monitor().Latest());
    metrics.push_back({&card.session.Monitor(), card.session.Identity(emulated_)});
  }
  metrics_.Publish(metrics);
}

void MonitorRun::ShowStates() {
  for (WatchedCard& card : cards_) {
    const CardReadings& readings = card.session.Readings();
    // Once the lock state and the IRIG reader have each been read, answered or not.
    if (card.state_shown || readings.lock_reads == 0 || readings.irig_reads == 0) continue;
    card.state_shown = true;
    // The state line is stamped with the monitor's current UTC time, not with a time read from the
    // card.
    const int64_t utc_ms = MonitorNow().utc_ms;
    const IrigSetup& irig = card.session.IrigSetupPosted();
    out_ << (arguments_.json
                 ? StateJson(readings, irig, utc_ms, card.session.Card(), zorv_.simulate, emulated_)
                 : StateText(readings, irig, utc_ms, card.session.Card()))
         << "\n";
  }
}

void MonitorRun::ShowJournal() {
  for (WatchedCard& card : cards_) {
    const int32_t index = card.session.Card();
    const LinkMonitor& monitor = card.session.Monitor();
    // Each entry is both printed and handed to the recorder, so the screen and the pass record's
    // journal carry the same entries.
    for (const JournalEntry& entry : monitor.JournalSince(card.journal_shown)) {
      out_ << (arguments_.json ? JournalJson(entry, index, zorv_.simulate, emulated_)
                               : JournalText(entry, index))
           << "\n";
      recorder_.WriteJournal(index, entry);
    }
    // Taken from the monitor's own count rather than from the entries shown in this pass.
    card.journal_shown = monitor.JournalWritten();
  }
  // Flushed on every pass so that piped or logged output gets each line as it happens.
  out_ << std::flush;
}

}  // namespace

std::string JournalFileFor(const std::string& csv_file) {
  std::filesystem::path path(csv_file);
  // A name without an extension gets ".csv": "pass" gives "pass-journal.csv".
  const std::string extension = path.has_extension() ? path.extension().string() : ".csv";
  // Only the file name is replaced, so the directory stays: "data/pass.txt" gives
  // "data/pass-journal.txt".
  path.replace_filename(path.stem().string() + "-journal" + extension);
  return path.string();
}

// A MonitorRun lives for this one call; its outputs and feed are stopped before it returns.
int RunMonitor(progzorvclass& zorv, CardWait& wait, const Arguments& arguments, bool emulated,
               std::ostream& out, std::ostream& err) {
  MonitorRun run(zorv, wait, arguments, emulated, out, err);
  return run.Run();
}

}  // namespace zorvctl
