#include "tools/zorvctl/ZorvctlSession.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include "dll/keltnametables.h"
#include "driver/EmulatedCards.h"
#include "operator/ZorvCardAccess.h"
#include "operator/ZorvSetupFiles.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/process.h"
#include "support/KesBorFilesUnit.h"
#include "support/KesBorGenUnit.h"
#include "tools/zorvctl/ZorvctlCardSessions.h"
#include "tools/zorvctl/ZorvctlMonitor.h"
#include "tools/zorvctl/ZorvctlReport.h"
#include "tools/zorvctl/ZorvctlSetupLayout.h"

namespace zorvctl {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

double SecondsSince(int64_t start) {
  return static_cast<double>(MonotonicNow() - start) / kNanosecondsPerSecond;
}

// A setup file path as the operator program keeps it: full, and in upper case where letter case
// does not tell files apart.
std::string KeptPath(const std::string& given) {
  const bool absolute = std::filesystem::path(given).is_absolute();
  return SetupFilePathAsKept(
      absolute ? given : platform::CurrentDirectory() + platform::PathSeparator() + given);
}

// Why a file was not written.
std::string WriteFailure(const std::string& path) {
  return path + (IsFileWriteProtected(path) ? " is read-only" : " could not be written");
}

std::string NotPolledReason(const CardData& card, int32_t lock_status) {
  if (lock_status == kZorvApiLockDoesNotExist) return "its bit synchronizer does not exist";
  if (!card.input_source_flag) return "its bit synchronizer does not read commands back";
  return "its bit synchronizer has no bit error test option";
}

// How many reads of each kind a session had made: a reading is new once every kind has come
// again since.
struct ReadCounts {
  explicit ReadCounts(const CardReadings& readings)
      : lock(readings.lock_reads),
        irig(readings.irig_reads),
        passes(readings.passes),
        unanswered(readings.unanswered_reads) {}

  uint64_t lock;
  uint64_t irig;
  std::array<uint64_t, 2> passes;
  uint64_t unanswered;
};

// The first reading has every kind of value; each later one a new lock state, IRIG time and
// polling group (each group comes round every two seconds).
bool NewReadingSince(const CardSession& session, const ReadCounts& counts) {
  const CardReadings& readings = session.Readings();
  if (!session.HasFullReading()) return false;
  if (readings.lock_reads <= counts.lock || readings.irig_reads <= counts.irig) return false;
  return !session.Polled() || readings.passes[0] > counts.passes[0] ||
         readings.passes[1] > counts.passes[1];
}

// Hears whether the session's card took a change.
class ChangeWatch final : public CardSessionView {
 public:
  explicit ChangeWatch(CardSession& session) : session_(session) { session_.AddView(this); }
  ~ChangeWatch() override { session_.RemoveView(this); }
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  void OnChange(const ChangeOutcome& outcome) override { outcome_ = outcome; }
  // The outcome of the last change, taken: the next change starts with none.
  std::optional<ChangeOutcome> TakeOutcome() { return std::exchange(outcome_, std::nullopt); }

 private:
  CardSession& session_;
  std::optional<ChangeOutcome> outcome_;
};

std::string CardList(const std::vector<int32_t>& numbers) {
  std::string text = numbers.size() == 1 ? "card " : "cards ";
  for (size_t i = 0; i < numbers.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
  }
  return text;
}

// The bit error test's counts. The module is asked for its error count a moment after its bit
// count, and bits go on counting meanwhile: dividing by the earlier bit count biases a short
// test high. The bits are therefore taken as counted at the moment of the error read, between
// the bit counts read before and after it. The link analysis flags follow. A count not read
// stays absent. True when every read succeeded and Ctrl+C did not cut the reads short.
bool ReadBerCounts(progzorvclass& zorv, int32_t card, BerReading& reading) {
  BitsyncStatusData status;
  const int64_t before_at = MonotonicNow();
  const bool before_read = zorv.GetLinkAnalysisBitCount(card, status);
  const uint32_t before = status.bit_count;
  const int64_t errors_at = MonotonicNow();
  const bool errors_read =
      !platform::InterruptRequested() && zorv.GetLinkAnalysisErrorCount(card, status);
  const int64_t after_at = MonotonicNow();
  const bool after_read =
      !platform::InterruptRequested() && zorv.GetLinkAnalysisBitCount(card, status);
  const uint32_t after = status.bit_count;
  const bool flags_read =
      !platform::InterruptRequested() && zorv.GetLinkAnalysisOperationalStatus(card, status);
  if (errors_read) reading.error_count = status.error_count;
  if (flags_read) reading.correlator_locked = status.link_analysis_status[0] == 0;
  if (before_read) {
    reading.bit_count = before;
    if (after_read && after_at > before_at && after >= before) {
      const double share =
          static_cast<double>(errors_at - before_at) / static_cast<double>(after_at - before_at);
      reading.bit_count = before + static_cast<uint32_t>(std::llround((after - before) * share));
    }
  }
  return before_read && errors_read && after_read && flags_read;
}

// What keeps a setup file from being taken as written: its lines first, then its values.
std::vector<std::string> SetupFileProblems(const std::string& path,
                                           std::span<const CardData> cards) {
  std::vector<std::string> problems = SetupFileLayoutProblems(path);
  const std::vector<std::string> values = CheckSetupFile(path, cards);
  problems.insert(problems.end(), values.begin(), values.end());
  return problems;
}

}  // namespace

Session::Session(progzorvclass& zorv, CardWait& wait, std::ostream& out, std::ostream& err)
    : zorv_(zorv), wait_(wait), out_(out), err_(err) {
  // Simulated data come from no card, emulated or not.
  const std::optional<std::string> emulate =
      platform::EnvironmentVariable(driver::kEmulateVariable);
  if (!zorv_.simulate && emulate && !emulate->empty()) emulate_value_ = emulate;
  marker_file_ = FileExistsAtPath(kMarkerFileName);
  configuration_path_ = ConfigurationFilePath();
  SayConfigurationSubstitutes();
  ReadSetupFile(configuration_path_, configuration_path_, last_setup_file_,
                std::span(zorv_.cards, static_cast<size_t>(zorv_.card_count)));
}

int Session::Run(const Arguments& arguments) {
  SayEmulated(arguments);
  switch (arguments.command) {
    case Command::kList:
      return List(arguments);
    case Command::kStatus:
      return Status(arguments);
    case Command::kLoad:
      return Load(arguments);
    case Command::kSave:
      return Save(arguments);
    case Command::kBer:
      return Ber(arguments);
    case Command::kIrig:
      return Irig(arguments);
    case Command::kMonitor:
      return RunMonitor(zorv_, wait_, arguments, emulate_value_.has_value(), out_, err_);
    case Command::kCheck:
    case Command::kPci:
    case Command::kNone:
      break;
  }
  return Fail("no command for the cards given");
}

int Session::Fail(const std::string& message) {
  err_ << "zorvctl: " << message << "\n";
  // The log keeps what went wrong beside the command line that the run began with.
  LogInfo(message, 0, false);
  return kExitFailed;
}

void Session::SayConfigurationSubstitutes() {
  if (!FileExistsAtPath(configuration_path_)) return;
  const std::vector<std::string> problems = CheckSetupFile(
      configuration_path_, std::span(zorv_.cards, static_cast<size_t>(zorv_.card_count)));
  for (const std::string& problem : problems) {
    // A value named with its section and key; a key the reading has no use for, or a whole
    // file the programs would rewrite anyway, puts no substitute into a setup.
    if (!problem.starts_with("[") || problem.ends_with(": no such key")) continue;
    err_ << "zorvctl: " << configuration_path_ << ": " << problem
         << "; the setups take a substitute (see zorvctl.Log)\n";
  }
}

bool Session::CardIndex(const std::string& command, int32_t number, int32_t& index) {
  if (number < 1 || number > zorv_.card_count) {
    Fail(command + ": there is no card " + std::to_string(number) + "; " +
         CardCountText(zorv_.card_count) + (zorv_.card_count == 1 ? " is" : " are") + " in use");
    return false;
  }
  index = number - 1;
  return true;
}

std::string Session::WriteConfiguration() {
  if (WriteSetupFile(configuration_path_, configuration_path_, last_setup_file_,
                     std::span(zorv_.cards, static_cast<size_t>(zorv_.card_count)))) {
    return "";
  }
  return WriteFailure(configuration_path_);
}

void Session::SayEmulated(const Arguments& arguments) {
  if (emulate_value_ && !arguments.json) out_ << EmulationLine(*emulate_value_) << "\n";
}

int Session::List(const Arguments& arguments) {
  if (!arguments.json) {
    out_ << ListHeader(zorv_.card_count, zorv_.cards_found, zorv_.simulate, zorv_.no_cards) << "\n";
  }
  std::vector<int32_t> silent;
  for (int32_t card = 0; card < zorv_.card_count; ++card) {
    const WaitingFor waiting(wait_, card + 1);
    const CardData& data = zorv_.cards[card];
    CardFacts facts;
    facts.card = card + 1;
    facts.simulated = zorv_.simulate;
    facts.emulated = emulate_value_.has_value();
    facts.bitsync_count = data.bitsync_count;
    facts.max_input_source = data.max_input_source;
    BitsyncStatusData options;
    if (zorv_.GetBitsyncOptions(card, options)) {
      facts.option_20_mbit = options.option_20_mbit != 0;
      facts.option_ber_test = options.option_ber_test != 0;
    } else if (!zorv_.simulate && data.bitsync_count > 0) {
      // A module that is there but gives no options: stuck busy, silent, or given up by the
      // library.
      facts.answered = false;
      silent.push_back(card + 1);
    }
    int32_t high = 0;
    int32_t low = 0;
    if (!zorv_.simulate && zorv_.GetBitsyncFirmware(card, high, low)) {
      facts.firmware_high = high;
      facts.firmware_low = low;
    }
    // A module can stop answering after its options, and the library then gives it up: its lock
    // state is no longer read.
    int32_t lock_status = 0;
    if (facts.answered && !zorv_.simulate && data.bitsync_count > 0 &&
        !zorv_.GetBitsyncStatus(card, lock_status)) {
      facts.answered = false;
      silent.push_back(card + 1);
    }
    out_ << (arguments.json ? ListJson(facts) : ListText(facts)) << "\n" << std::flush;
  }
  if (!silent.empty()) {
    return Fail("list: " + CardList(silent) + (silent.size() == 1 ? " does" : " do") +
                " not answer (see ZORVDLL.Log)");
  }
  return kExitDone;
}

int Session::Status(const Arguments& arguments) {
  int32_t first = 0;
  int32_t last = zorv_.card_count - 1;
  if (arguments.card) {
    if (!CardIndex("status", *arguments.card, first)) return kExitFailed;
    last = first;
  }
  // Every card at once, each on its own session.
  CardSessions sessions(zorv_, wait_, first, last);
  std::vector<int32_t> incomplete;
  bool said_period_too_short = false;
  const int64_t start = MonotonicNow();
  for (int32_t reading = 1;; ++reading) {
    const int64_t reading_start = MonotonicNow();
    std::vector<ReadCounts> before;
    for (const auto& session : sessions.All()) before.emplace_back(session->Readings());
    const auto all_new = [&](bool) {
      for (size_t at = 0; at < before.size(); ++at) {
        if (!NewReadingSince(*sessions.All()[at], before[at])) return false;
      }
      return true;
    };
    // Ctrl+C is how a watch ends; it only cuts a single reading short.
    if (sessions.Run(all_new, kNoDeadline) != CardSessions::Stop::kDone) {
      sessions.Finish();
      if (!arguments.watch_seconds) return Fail("status: interrupted");
      break;
    }
    for (size_t at = 0; at < before.size(); ++at) {
      const CardSession& session = *sessions.All()[at];
      const CardReadings& readings = session.Readings();
      StatusReading status;
      status.card = session.Card() + 1;
      status.reading = reading;
      status.simulated = zorv_.simulate;
      status.emulated = emulate_value_.has_value();
      status.complete = readings.unanswered_reads == before[at].unanswered;
      status.lock_status = readings.lock_status;
      status.irig_time = readings.irig_time;
      status.irig_status = readings.irig_status;
      status.irig_setup = session.IrigSetupPosted();
      status.polled = session.Polled();
      status.ber_test = session.BitsyncSetupPosted().BerTestingEnabled != 0;
      if (status.polled) status.values = readings.values;
      if (!status.complete &&
          std::find(incomplete.begin(), incomplete.end(), status.card) == incomplete.end()) {
        incomplete.push_back(status.card);
      }
      out_ << (arguments.json ? StatusJson(status) + "\n" : StatusText(status)) << std::flush;
    }
    if (!arguments.watch_seconds) break;
    const int64_t period = *arguments.watch_seconds * kNanosecondsPerSecond;
    if (!said_period_too_short && MonotonicNow() - reading_start > period) {
      err_ << "zorvctl: status: a reading of " << CardCountText(last - first + 1) << " takes "
           << FormatFixed(12, 1, SecondsSince(reading_start)) << " s, longer than --watch "
           << *arguments.watch_seconds << "; the readings follow each other without a pause\n"
           << std::flush;
      said_period_too_short = true;
    }
    // The sessions go on reading meanwhile, on their schedule.
    if (sessions.Run([](bool) { return false; }, start + reading * period) ==
        CardSessions::Stop::kInterrupted) {
      break;
    }
  }
  if (!incomplete.empty()) {
    std::sort(incomplete.begin(), incomplete.end());
    return Fail("status: " + CardList(incomplete) + " did not answer every read");
  }
  return kExitDone;
}

int Session::Load(const Arguments& arguments) {
  const std::string path = KeptPath(arguments.file);
  if (!FileExistsAtPath(path)) return Fail("load: there is no setup file " + path);
  const std::span cards(zorv_.cards, static_cast<size_t>(zorv_.card_count));
  // A value the reading would replace gives a setup that nobody wrote: nothing is programmed.
  const std::vector<std::string> problems = SetupFileProblems(path, cards);
  if (!problems.empty()) {
    for (const std::string& problem : problems) Fail("load: " + path + ": " + problem);
    return Fail("load: " + path + " was not loaded; no card was programmed");
  }
  std::string last_named_inside;
  ReadCheckedSetupFile(path, configuration_path_, last_named_inside, cards);
  std::vector<int32_t> programmed;
  std::vector<int32_t> refused;
  for (int32_t card = 0; card < zorv_.card_count; ++card) {
    // Each part on its own, as each is a call of its own: a card is late only when one is.
    bool took = false;
    {
      const WaitingFor waiting(wait_, card + 1);
      took = zorv_.LoadIrigSetup(card, zorv_.cards[card].irig_setup);
    }
    {
      const WaitingFor waiting(wait_, card + 1);
      took = ReloadBitsyncSetup(zorv_, card, marker_file_) && took;
    }
    (took ? programmed : refused).push_back(card + 1);
    out_ << SetupText(card + 1, zorv_.cards[card]) << "\n";
  }
  if (zorv_.simulate) {
    // Simulated cards take every setup without a card being touched.
    programmed.clear();
    out_ << "simulate mode: nothing was programmed; the setups are kept in " << configuration_path_
         << " as ZorvApp keeps them\n";
  }
  LogInfo("loaded " + path + ": " + (programmed.empty() ? "no card" : CardList(programmed)) +
              " programmed" + (refused.empty() ? "" : ", " + CardList(refused) + " refused") +
              (zorv_.simulate ? " (simulate mode)" : ""),
          0, false);
  // As after a recall: the file is the last setup file and its setups are the current ones.
  last_setup_file_ = path;
  const std::string not_kept = WriteConfiguration();
  if (!refused.empty()) Fail("load: " + CardList(refused) + " did not take the setups");
  if (!not_kept.empty()) {
    Fail("load: " + (programmed.empty() ? "no card" : CardList(programmed)) +
         " took the setups of " + path + ", but they could not be kept: " + not_kept);
  }
  return refused.empty() && not_kept.empty() ? kExitDone : kExitFailed;
}

int Session::Save(const Arguments& arguments) {
  const std::string path = KeptPath(arguments.file);
  if (!IsSetupFilePlace(path)) return Fail("save: " + path + " is not a file; nothing was written");
  // Refused before anything is touched: the writer would make and then take back a backup, and
  // an old backup put back belongs to this user afterwards.
  if (platform::IsWriteDenied(path)) {
    return Fail("save: " + path + " is read-only for this user; nothing was written");
  }
  if (!WriteSetupFile(path, configuration_path_, last_setup_file_,
                      std::span(zorv_.cards, static_cast<size_t>(zorv_.card_count)))) {
    return Fail("save: " + WriteFailure(path));
  }
  out_ << "saved the setups of " << CardCountText(zorv_.card_count) << " to " << path << "\n";
  LogInfo("saved the setups of " + CardCountText(zorv_.card_count) + " to " + path, 0, false);
  last_setup_file_ = path;
  const std::string not_kept = WriteConfiguration();
  if (!not_kept.empty()) {
    return Fail("save: " + path +
                " was written, but it could not be kept as the last setup file: " + not_kept);
  }
  return kExitDone;
}

int Session::Ber(const Arguments& arguments) {
  int32_t card = 0;
  if (!CardIndex("ber", *arguments.card, card)) return kExitFailed;
  const std::string name = "card " + std::to_string(card + 1);
  CardData& data = zorv_.cards[card];
  CardSessions sessions(zorv_, wait_, card, card);
  CardSession& session = *sessions.All().front();
  ChangeWatch watch(session);
  // A read made, answered or not: a card that does not answer must not keep the test waiting.
  const auto lock_read = [&session](bool) { return session.Readings().lock_reads > 0; };
  if (sessions.Run(lock_read, kNoDeadline) != CardSessions::Stop::kDone) {
    return Fail("ber: interrupted");
  }
  if (!session.Readings().lock_status) {
    return Fail("ber: " + name + " does not answer; no bit error test was run");
  }
  if (!session.Polled()) {
    return Fail("ber: " + name + " cannot run a bit error test: " +
                NotPolledReason(data, *session.Readings().lock_status));
  }
  // Programs the setup through the session and waits for the card's answer; false when it
  // refused it.
  const auto program = [&](const BitsyncSetup& setup) {
    BitsyncSetup stored = setup;
    BitsyncChange change;
    change.setup = BitsyncSetupToSend(stored, marker_file_);
    change.quick_react_mode = data.quick_react_mode;
    session.PostBitsyncChange(change);
    std::optional<ChangeOutcome> outcome;
    // A change is never left half done: Ctrl+C waits for the card's answer.
    while (!outcome) {
      if (!session.WaitIdle(std::chrono::milliseconds(100))) continue;
      session.Drain();
      outcome = watch.TakeOutcome();
    }
    return outcome->taken;
  };

  const BitsyncSetup kept = data.bitsync_setup;
  BitsyncSetup setup = kept;
  setup.BerTestingEnabled = 1;
  setup.ExtBerMode = arguments.external_pattern ? 1 : 0;
  if (arguments.pattern_15_bit) setup.Pattern15Bit = *arguments.pattern_15_bit ? 1 : 0;
  setup.KnownErrorMode = arguments.forced_errors ? 1 : 0;
  BerReading summary;
  summary.card = card + 1;
  summary.summary = true;
  summary.simulated = zorv_.simulate;
  summary.emulated = emulate_value_.has_value();
  summary.pattern_15_bit = setup.Pattern15Bit != 0;
  summary.external_pattern = setup.ExtBerMode != 0;
  summary.forced_errors = setup.KnownErrorMode != 0;

  const bool started = program(setup);
  const int64_t start = MonotonicNow();
  for (int32_t second = 1; started && second <= *arguments.seconds; ++second) {
    if (sessions.Run([](bool) { return false; }, start + second * kNanosecondsPerSecond) ==
        CardSessions::Stop::kInterrupted) {
      break;
    }
    BerReading reading;
    reading.card = card + 1;
    reading.simulated = zorv_.simulate;
    reading.emulated = emulate_value_.has_value();
    // The counts first, as near the second as they can be, on the card's own thread.
    reading.elapsed_seconds = SecondsSince(start);
    bool counted = false;
    session.PostBitsyncRead(
        [&reading](progzorvclass& zorv, int32_t index) {
          reading.complete = ReadBerCounts(zorv, index, reading);
        },
        [&counted] { counted = true; });
    if (sessions.Run([&counted](bool) { return counted; }, kNoDeadline) !=
        CardSessions::Stop::kDone) {
      break;
    }
    // The session's last lock read, at most a tick old.
    reading.lock_status = session.Readings().lock_status;
    // A reading the module was too busy to give says nothing either way.
    summary.lock_lost =
        summary.lock_lost || (reading.lock_status && IsLockStatusRead(*reading.lock_status) &&
                              !IsLockedStatus(*reading.lock_status));
    if (reading.bit_count && *reading.bit_count > 0 && reading.error_count && !summary.lock_lost) {
      reading.bit_error_rate =
          static_cast<double>(*reading.error_count) / static_cast<double>(*reading.bit_count);
    }
    out_ << (arguments.json ? BerJson(reading) : BerText(reading)) << "\n" << std::flush;
    summary.complete = summary.complete && reading.complete;
    summary.elapsed_seconds = reading.elapsed_seconds;
    summary.lock_status = reading.lock_status;
    summary.bit_count = reading.bit_count;
    summary.error_count = reading.error_count;
    summary.bit_error_rate = reading.bit_error_rate;
    summary.correlator_locked = reading.correlator_locked;
  }
  summary.interrupted = platform::InterruptRequested();
  if (started) out_ << (arguments.json ? BerJson(summary) : BerText(summary)) << "\n";

  // Off again as the card window leaves the test: no test and no forced errors.
  BitsyncSetup off = kept;
  off.BerTestingEnabled = 0;
  off.KnownErrorMode = 0;
  data.bitsync_setup = off;
  if (!program(off)) return Fail("ber: " + name + " did not take its setup with the test off");
  if (!started) return Fail("ber: " + name + " did not take its setup with the test on");
  if (summary.interrupted) return Fail("ber: interrupted; the test is off again");
  if (!summary.complete) return Fail("ber: " + name + " did not answer every read");
  if (summary.lock_lost) {
    return Fail("ber: " + name + " lost its lock during the test; no bit error rate");
  }
  if (!summary.bit_error_rate) return Fail("ber: " + name + " counted no bit; no bit error rate");
  if (arguments.max_ber && *summary.bit_error_rate > *arguments.max_ber) {
    return Fail("ber: " + name + " bit error rate " +
                FormatExponent(5, 4, *summary.bit_error_rate) + " is above --max-ber " +
                FormatExponent(5, 4, *arguments.max_ber));
  }
  return kExitDone;
}

int Session::Irig(const Arguments& arguments) {
  int32_t card = 0;
  if (!CardIndex("irig", *arguments.card, card)) return kExitFailed;
  const WaitingFor waiting(wait_, card + 1);
  const std::string name = "card " + std::to_string(card + 1);
  IrigSetup& setup = zorv_.cards[card].irig_setup;
  if (arguments.irig_code) setup.SourceFormat = *arguments.irig_code;
  if (arguments.irig_external) setup.SourceExternal = *arguments.irig_external ? 1 : 0;
  if (arguments.flywheel) setup.FlywheelEnabled = *arguments.flywheel ? 1 : 0;
  if (!zorv_.LoadIrigSetup(card, setup))
    return Fail("irig: " + name + " did not take the IRIG setup");
  IrigReading reading;
  reading.card = card + 1;
  reading.simulated = zorv_.simulate;
  reading.emulated = emulate_value_.has_value();
  reading.setup = setup;
  double time = 0;
  const bool time_read = ReadIrigTime(zorv_, card, time);
  if (time_read) reading.time = time;
  int32_t status = 0;
  const bool status_read = zorv_.GetIrigStatus(card, status);
  if (status_read) reading.status = status;
  out_ << (arguments.json ? IrigJson(reading) : IrigText(reading)) << "\n";
  const std::string not_kept = WriteConfiguration();
  if (!not_kept.empty()) {
    Fail("irig: " + name + " took the IRIG setup, but it could not be kept: " + not_kept);
  }
  if (!time_read) Fail("irig: " + name + " gave no IRIG time");
  if (!status_read) Fail("irig: " + name + " gave no IRIG status");
  return not_kept.empty() && time_read && status_read ? kExitDone : kExitFailed;
}

int CheckSetupFileCommand(const Arguments& arguments, std::ostream& out, std::ostream& err) {
  const std::string path = KeptPath(arguments.file);
  if (!FileExistsAtPath(path)) {
    err << "zorvctl: check: there is no setup file " << path << "\n";
    return kExitFailed;
  }
  // Sections that name no model or input code are judged against the setups a card starts
  // with.
  const std::vector<CardData> defaults(kMaxProgramCards);
  const std::vector<std::string> problems = SetupFileProblems(path, defaults);
  for (const std::string& problem : problems) {
    err << "zorvctl: check: " << path << ": " << problem << "\n";
  }
  if (!problems.empty()) return kExitFailed;
  out << path << ": every value can be taken as written\n";
  return kExitDone;
}

}  // namespace zorvctl
