/*
 * Turns the words after the program name into an Arguments record and writes the help text for
 * each command. ParseWords stops early for --help or -h and then for --version, wherever they
 * stand. Otherwise it takes --emulate, --emulate-fresh and --simulate at any position. The first
 * other word must name the command, and each later word is either the command's one FILE or an
 * option found in the table OptionsOf builds for that command. Each option's take function checks
 * the value and stores it. MissingOf then checks what the options need of each other, and
 * ParseArguments resets the record and escapes the error text around all of this.
 */
#include "tools/zorvctl/ZorvctlArguments.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>

#include "driver/EmulatedCards.h"
#include "operator/IrigTimeSource.h"
#include "operator/MetricsHttpServer.h"
#include "operator/Progzorvunit.h"
#include "operator/ZorvSetupFiles.h"
#include "platform/files.h"
#include "platform/message_text.h"
#include "support/KesBorGenUnit.h"

namespace zorvctl {
namespace {

// One row of kCommandNames; the same table serves CommandNamed (word to command) and CommandName
// (command to word), so one row makes a command known in both directions.
struct CommandWord {
  Command command;
  const char* name;
};

// Command::kNone has no row, so CommandName(Command::kNone) gives an empty string.
constexpr CommandWord kCommandNames[] = {
    {Command::kList, "list"}, {Command::kStatus, "status"},   {Command::kLoad, "load"},
    {Command::kSave, "save"}, {Command::kCheck, "check"},     {Command::kBer, "ber"},
    {Command::kIrig, "irig"}, {Command::kMonitor, "monitor"}, {Command::kPci, "pci"},
};

// An exact, case-sensitive match against the table, so "List" names no command and the caller
// reports it as unknown.
std::optional<Command> CommandNamed(const std::string& word) {
  for (const CommandWord& entry : kCommandNames) {
    if (word == entry.name) return entry.command;
  }
  return std::nullopt;
}

// One option of a command: its name, whether a value follows, and what it does with the value
// (the result is the error text, empty when taken).
struct Option {
  const char* name;
  bool takes_value;
  // For an option that takes no value, ParseWords passes an empty string here; the returned text
  // is empty when the value is taken.
  std::function<std::string(Arguments&, const std::string&)> take;
};

// The number is kept as given, counting from 1 as the help text's card note explains; both bounds
// are inclusive.
std::string TakeCard(Arguments& arguments, const std::string& value) {
  int32_t card = 0;
  if (!ParseDecimalInRange(value, 1, kMaxProgramCards, card)) {
    return "--card takes a card number from 1 to " + std::to_string(kMaxProgramCards);
  }
  arguments.card = card;
  return "";
}

// Serves both --watch and --seconds: name only shapes the error text, and target is the optional
// in Arguments that gets the value, so MissingOf can tell a given option from an absent one.
std::string TakeSeconds(const char* name, std::optional<int32_t>& target,
                        const std::string& value) {
  int32_t seconds = 0;
  if (!ParseDecimalInRange(value, 1, kMaxSeconds, seconds)) {
    return std::string(name) + " takes whole seconds from 1 to " + std::to_string(kMaxSeconds);
  }
  target = seconds;
  return "";
}

// The whole string must be consumed, so "1e-6x" is refused, and an empty value fails in from_chars
// itself. isfinite refuses the infinities and NaN that from_chars can read. For example, "1e-6"
// becomes 0.000001 and is taken, while "2" fails the upper bound of 1.
std::string TakeMaxBer(Arguments& arguments, const std::string& value) {
  double rate = 0.0;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, rate);
  if (error != std::errc() || stop != end || !std::isfinite(rate) || rate < 0 || rate > 1) {
    return "--max-ber takes a bit error rate from 0 to 1, such as 1e-6";
  }
  arguments.max_ber = rate;
  return "";
}

// "PORT", ":PORT" or "ADDRESS:PORT"; an IPv6 address in brackets.
std::string TakeMetrics(Arguments& arguments, const std::string& value) {
  // ParseMetricsAddress fills host and port. Only its success is used, and on failure the one
  // usage line is reported.
  const char* const usage = "--metrics takes ADDRESS:PORT (such as 127.0.0.1:9464) or a PORT";
  MetricsAddress address;
  if (!ParseMetricsAddress(value, address.host, address.port)) return usage;
  arguments.metrics = address;
  return "";
}

// --json is a plain flag; the value text is ignored because the option is declared without a
// value.
std::string TakeJson(Arguments& arguments, const std::string&) {
  arguments.json = true;
  return "";
}

// The table is built again on each call; --card and --json are shared by the commands that offer
// them. Load, save, check, pci and kNone get an empty table, so any dash word after those commands
// is refused as "has no option".
std::vector<Option> OptionsOf(Command command) {
  const Option card{"--card", true, TakeCard};
  const Option json{"--json", false, TakeJson};
  switch (command) {
    case Command::kList:
      return {json};
    case Command::kStatus:
      // --watch fills watch_seconds, separate from the seconds that ber and monitor use.
      return {card, json, {"--watch", true, [](Arguments& a, const std::string& v) {
                             return TakeSeconds("--watch", a.watch_seconds, v);
                           }}};
    case Command::kBer:
      return {card,
              json,
              {"--seconds", true,
               [](Arguments& a, const std::string& v) {
                 return TakeSeconds("--seconds", a.seconds, v);
               }},
              {"--pattern", true,
               [](Arguments& a, const std::string& v) -> std::string {
                 // Only the exact texts "11" and "15" are taken. When --pattern is absent,
                 // pattern_15_bit keeps the value Arguments starts with.
                 if (v != "11" && v != "15") return "--pattern takes 11 or 15";
                 a.pattern_15_bit = v == "15";
                 return "";
               }},
              {"--external", false,
               [](Arguments& a, const std::string&) {
                 a.external_pattern = true;
                 return std::string();
               }},
              {"--forced-errors", false,
               [](Arguments& a, const std::string&) {
                 a.forced_errors = true;
                 return std::string();
               }},
              {"--max-ber", true, TakeMaxBer}};
    case Command::kIrig:
      return {card,
              json,
              {"--code", true,
               [](Arguments& a, const std::string& v) -> std::string {
                 // The letter of the code's name ("IRIG B" is B), in either case.
                 const auto named = std::find_if(
                     std::begin(kIrigCodeNames), std::end(kIrigCodeNames), [&](const char* name) {
                       // The value must be a single letter. It is compared, upper-cased, with the
                       // last character of each code name, and the position of the matching name
                       // in kIrigCodeNames becomes irig_code; "b" and "B" give the same result.
                       return v.size() == 1 && std::toupper(static_cast<unsigned char>(v[0])) ==
                                                   std::string_view(name).back();
                     });
                 if (named == std::end(kIrigCodeNames)) return "--code takes A, B or G";
                 a.irig_code = static_cast<int32_t>(named - std::begin(kIrigCodeNames));
                 return "";
               }},
              {"--internal", false,
               [](Arguments& a, const std::string&) -> std::string {
                 // This trips only when --external has already stored true. Giving --internal
                 // twice never gets here, because ParseWords refuses a repeated option name first.
                 if (a.irig_external == true) return "--internal and --external exclude each other";
                 a.irig_external = false;
                 return "";
               }},
              {"--external", false,
               [](Arguments& a, const std::string&) -> std::string {
                 // The mirror of --internal: refused only when --internal has already stored
                 // false.
                 if (a.irig_external == false)
                   return "--internal and --external exclude each other";
                 a.irig_external = true;
                 return "";
               }},
              {"--flywheel", true, [](Arguments& a, const std::string& v) -> std::string {
                 // Only lower-case "on" and "off" are taken.
                 if (v != "on" && v != "off") return "--flywheel takes on or off";
                 a.flywheel = v == "on";
                 return "";
               }}};
    case Command::kMonitor:
      return {card,
              json,
              {"--seconds", true,
               [](Arguments& a, const std::string& v) {
                 return TakeSeconds("--seconds", a.seconds, v);
               }},
              {"--csv", true,
               [](Arguments& a, const std::string& v) -> std::string {
                 // "--csv=" gives an empty attached value, refused here because MissingOf treats
                 // an empty csv_file as --csv not given.
                 if (v.empty()) return "--csv takes a file name";
                 a.csv_file = v;
                 return "";
               }},
              {"--journal", true,
               [](Arguments& a, const std::string& v) -> std::string {
                 if (v.empty()) return "--journal takes a file name";
                 a.journal_file = v;
                 return "";
               }},
              {"--metrics", true, TakeMetrics},
              {"--time-source", true, [](Arguments& a, const std::string& v) -> std::string {
                 // ParseTimeSource's own error text is passed on as it is. Card and unit are
                 // stored apart so that MissingOf can compare the card with --card.
                 TimeSourceChoice choice;
                 std::string error;
                 if (!ParseTimeSource(v, choice, error)) return error;
                 a.time_source_card = choice.card;
                 a.time_source_unit = choice.unit;
                 return "";
               }}};
    // These commands have no options; the empty table below makes every dash word after them an
    // error.
    case Command::kLoad:
    case Command::kSave:
    case Command::kCheck:
    case Command::kPci:
    case Command::kNone:
      break;
  }
  return {};
}

// The commands that take exactly one positional FILE; ParseWords refuses a second one, and
// MissingOf requires one.
bool TakesFile(Command command) {
  return command == Command::kLoad || command == Command::kSave || command == Command::kCheck;
}

// Decided before the library loads, so that a mistyped value is not taken for a file of
// cards that are not there.
std::string EmulateProblem(const std::string& value) {
  // A count is tried first, so a file whose name is a number in range, say "3", is taken as three
  // cards. Anything else must be a regular file that opens for reading, so a count out of range is
  // refused unless a file of that name exists.
  int32_t count = 0;
  if (ParseDecimalInRange(value, 0, driver::kMaxEmulatedCards, count)) return "";
  const bool readable =
      platform::RegularFileSize(value) && std::ifstream(platform::NativePath(value)).good();
  if (readable) return "";
  return "--emulate takes a card count 0 to " + std::to_string(driver::kMaxEmulatedCards) +
         " or a readable scenario file; " + value + " is neither";
}

// Checks what a command cannot do without.
std::string MissingOf(const Arguments& arguments) {
  // The checks run in order and the first failing one is the only error reported. The emulate
  // check returns its result directly, so any check added after it would never run when --emulate
  // is given.
  const std::string command = CommandName(arguments.command);
  if (TakesFile(arguments.command) && arguments.file.empty()) return command + " needs a FILE";
  if (arguments.command == Command::kBer || arguments.command == Command::kIrig) {
    if (!arguments.card) return command + " needs --card N";
  }
  if (arguments.command == Command::kBer && !arguments.seconds) {
    return "ber needs --seconds S";
  }
  // Only monitor offers --csv and --journal, so this fires only there, when a journal name is
  // given without a record to sit beside.
  if (!arguments.journal_file.empty() && arguments.csv_file.empty()) {
    return "--journal needs --csv FILE";
  }
  // With --card N the monitor watches card N alone, so a time source on another card would name a
  // card that is never read.
  if (arguments.time_source_card && arguments.card &&
      *arguments.time_source_card != *arguments.card) {
    return "--time-source " + std::to_string(*arguments.time_source_card) +
           " names a card that --card " + std::to_string(*arguments.card) + " leaves unwatched";
  }
  if (arguments.emulate_fresh && !arguments.emulate) return "--emulate-fresh needs --emulate";
  if (arguments.emulate) return EmulateProblem(*arguments.emulate);
  return "";
}

// "--name=value" and "--name value" both give a value.
struct Word {
  std::string name;
  // Set only when the word itself carries "=value"; otherwise the value, if any, is the next word.
  std::optional<std::string> attached_value;
};

// Only words starting with "--" are split, at the first '='. "--csv=a=b.csv" gives name "--csv"
// and value "a=b.csv", while a FILE like "x=1.cfg" or a word like "-c=2" stays whole.
Word Split(const std::string& word) {
  const size_t equals = word.find('=');
  if (word.rfind("--", 0) != 0 || equals == std::string::npos) return {word, std::nullopt};
  return {word.substr(0, equals), word.substr(equals + 1)};
}

// The options every command takes, anywhere on the line; false when the word is none of them.
bool TakeProgramOption(const Word& word, const std::function<std::optional<std::string>()>& value,
                       Arguments& arguments, std::string& error) {
  // Marks a duplicate or an attached value in error but still returns true, so ParseWords stops on
  // the error instead of treating the word as unknown. When both apply, the later text, "takes no
  // value", is the one kept.
  const auto flag = [&](bool& target) {
    if (target) error = word.name + " is given twice";
    if (word.attached_value) error = word.name + " takes no value";
    target = true;
    return true;
  };
  if (word.name == "--emulate-fresh") return flag(arguments.emulate_fresh);
  if (word.name == "--simulate") return flag(arguments.simulate);
  // Any word other than these three is left to the command's own handling.
  if (word.name != "--emulate") return false;
  if (arguments.emulate) {
    error = "--emulate is given twice";
    return true;
  }
  // value() may take the next word whatever it is, so "--emulate --simulate" takes "--simulate" as
  // the value; EmulateProblem then judges it later, in MissingOf.
  const auto emulate = value();
  if (!emulate || emulate->empty()) {
    error = "--emulate takes a card count or a scenario file";
  } else {
    arguments.emulate = *emulate;
  }
  return true;
}

// Sets the error and gives false, so a failing branch can end with a single return Fail(...).
bool Fail(std::string& error, const std::string& text) {
  error = text;
  return false;
}

// --help or -h anywhere wins over every other word, even an unknown one, and --version comes next.
// Both are whole-word matches, so "--help=x" is neither.
bool ParseWords(const std::vector<std::string>& words, Arguments& arguments, std::string& error) {
  if (std::find(words.begin(), words.end(), "--help") != words.end() ||
      std::find(words.begin(), words.end(), "-h") != words.end()) {
    arguments.help = true;
    // The first word naming a command chooses the help shown.
    for (const std::string& word : words) {
      if (const auto command = CommandNamed(word)) {
        arguments.command = *command;
        break;
      }
    }
    return true;
  }
  if (std::find(words.begin(), words.end(), "--version") != words.end()) {
    arguments.version = true;
    return true;
  }
  // The option names already used after the command, to refuse repeats; the program-wide options
  // keep their own checks in TakeProgramOption.
  std::vector<std::string> seen;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word word = Split(words[i]);
    // An attached value wins. Otherwise the next word is taken and i is advanced, so the loop does
    // not see that word again; at the end of the line there is no value.
    auto value = [&]() -> std::optional<std::string> {
      if (word.attached_value) return word.attached_value;
      if (i + 1 < words.size()) return words[++i];
      return std::nullopt;
    };
    if (TakeProgramOption(word, value, arguments, error)) {
      if (!error.empty()) return false;
      continue;
    }
    // Until the command is known, every word that is not a program-wide option must name it.
    // Command options placed before the command, as in "zorvctl --json list", are therefore
    // refused as unknown options.
    if (arguments.command == Command::kNone) {
      const auto command = CommandNamed(word.name);
      if (!command) {
        return Fail(error, word.name.rfind("-", 0) == 0 ? "unknown option " + word.name
                                                        : "unknown command " + word.name);
      }
      arguments.command = *command;
      continue;
    }
    const std::string command = CommandName(arguments.command);
    // A word without a leading '-', or a lone "-", is the positional FILE. It is refused when the
    // command takes none or already has one.
    if (word.name.rfind("-", 0) != 0 || word.name == "-") {
      if (!TakesFile(arguments.command) || !arguments.file.empty()) {
        return Fail(error, command + " takes no argument " + word.name);
      }
      arguments.file = word.name;
      continue;
    }
    const std::vector<Option> options = OptionsOf(arguments.command);
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const Option& o) { return word.name == o.name; });
    if (option == options.end()) return Fail(error, command + " has no option " + word.name);
    if (std::find(seen.begin(), seen.end(), word.name) != seen.end()) {
      return Fail(error, word.name + " is given twice");
    }
    seen.push_back(word.name);
    std::string text;
    // A value-taking option takes the next word even if it starts with '-': "--card --json" hands
    // "--json" to TakeCard, which refuses it.
    if (option->takes_value) {
      const auto given = value();
      if (!given) return Fail(error, word.name + " needs a value");
      text = *given;
    } else if (word.attached_value) {
      return Fail(error, word.name + " takes no value");
    }
    // The option's own check and store; any non-empty text it returns becomes the error as
    // written.
    if (std::string problem = option->take(arguments, text); !problem.empty()) {
      return Fail(error, problem);
    }
  }
  // Reached only when every word was taken; "zorvctl --simulate" alone ends here with no command.
  if (arguments.command == Command::kNone) return Fail(error, "no command given");
  if (std::string missing = MissingOf(arguments); !missing.empty()) return Fail(error, missing);
  return true;
}

}  // namespace

// The reverse lookup of CommandNamed; Command::kNone and any command without a row give an empty
// string.
std::string CommandName(Command command) {
  for (const CommandWord& entry : kCommandNames) {
    if (entry.command == command) return entry.name;
  }
  return "";
}

bool ParseArguments(const std::vector<std::string>& words, Arguments& arguments,
                    std::string& error) {
  // A reused Arguments record carries nothing from an earlier parse, and the error starts empty
  // even when parsing succeeds.
  arguments = Arguments{};
  error.clear();
  // The escaping runs on success too, where the error is empty.
  const bool parsed = ParseWords(words, arguments, error);
  // The error quotes the words, which may hold line breaks.
  error = platform::ControlCharactersEscaped(error);
  return parsed;
}

// Returns the general text for Command::kNone. Check and pci have a usage line without the
// program-wide options because RunZorvctl handles them before any library, lock or log.
std::string HelpText(Command command) {
  // The program-wide options' part of the usage line, put before each command that goes through
  // the card library.
  const std::string usage = "Usage: zorvctl [--emulate N|SCENARIO [--emulate-fresh]] [--simulate] ";
  // Appended to the texts of the commands that take --card and to the general text, so the
  // numbering is explained wherever a card number is asked for.
  const std::string cards =
      "Cards are counted from 1, as the log's \"card N\" counts them (card 1 is the first\n"
      "card the library found).\n";
  switch (command) {
    case Command::kList:
      return usage +
             "list [--json]\n\n"
             "Lists the cards in use (at most " +
             std::to_string(kMaxProgramCards) +
             " of those the library found). For each card: its\n"
             "bit synchronizers, the 20 Mbit and bit error test options, the firmware version\n"
             "and the highest input source. A bit synchronizer that gives no options (a module\n"
             "stuck busy or silent, or one the library gave up) is said not to answer, and the\n"
             "command fails.\n\n"
             "  --json  one JSON object per card\n\n" +
             cards;
    case Command::kStatus:
      return usage +
             "status [--card N] [--watch SECONDS] [--json]\n\n"
             "Reads every card in use, or card N: lock state, IRIG time and status, Es/No, signal\n"
             "voltage, offset frequency, bit and error counts, bit error rate and built-in test\n"
             "bytes. It programs nothing. The slow values are read only from a card that\n"
             "reads back commands and offers the built-in test, as the card window does; the\n"
             "error count and the bit error rate only while a bit error test runs (else n/a).\n"
             "A reading takes about 2.2 s per card (the lock state is polled four times and\n"
             "each slow value is an exchange with the module), so a shorter --watch period\n"
             "cannot be kept: the readings then follow each other, and zorvctl says so once.\n\n"
             "  --card N           only card N\n"
             "  --watch SECONDS    read again every SECONDS (1 to 86400) until Ctrl+C\n"
             "  --json             one JSON object per card and reading\n\n" +
             cards;
    case Command::kLoad:
      return usage +
             "load FILE\n\n"
             "Checks the whole setup file as 'zorvctl check' does; when any value cannot be taken\n"
             "as written it names each one and programs nothing. Otherwise it reads the file as\n"
             "ZorvApp's Recall does and programs every card in use with its IRIG setup, its bit\n"
             "synchronizer setup and its quick react mode. The file becomes the last setup file,\n"
             "and the setups are kept in ZORVCFG.CFG in the current directory, where ZorvApp and\n"
             "the next zorvctl find them. No bit error test runs after a load, whatever the file\n"
             "says.\n";
    case Command::kSave:
      return usage +
             "save FILE\n\n"
             "Writes the current setups of the cards in use (those kept in ZORVCFG.CFG in the\n"
             "current directory) to a setup file, keeping an old file as FILE.BAK, and makes it\n"
             "the last setup file. The sections of cards not in use today that the old file\n"
             "holds are kept. It reads nothing from the cards.\n";
    case Command::kCheck:
      return "Usage: zorvctl check FILE\n\n"
             "Checks a setup file without touching the cards: one line on standard error for\n"
             "each value that cannot be taken as written (naming section, key and value), for\n"
             "each line that would be passed over (no '=', outside any section), for sections\n"
             "that are read by no program or are of card indices beyond 7, for sections and\n"
             "keys given twice (only the first is read) and for a file that is no text file of\n"
             "lines at all, then exit status 1. Names are taken\n"
             "in any letter case, and input sources also in the plain form zorvctl shows\n"
             "(SE_INPUT 2). Bit rates and loop bandwidths are checked against the section's\n"
             "model, or the default setup's where the section names none.\n";
    case Command::kBer:
      return usage +
             "ber --card N --seconds S [--pattern 11|15] [--external]\n"
             "           [--forced-errors] [--max-ber RATE] [--json]\n\n"
             "Runs a bit error test on card N for S seconds: programs the card's setup with the\n"
             "test on, prints one line a second (elapsed time, bits, errors, bit error rate, lock\n"
             "state), then a summary, and programs the setup again with the test off. Ctrl+C ends\n"
             "the test early; the test is still turned off.\n"
             "The module's error count is read a moment after its bit count; the bits shown are\n"
             "those counted when the errors were read, estimated from the bit counts read before\n"
             "and after, so that a short test is not biased high. The rate is not measured (n/a,\n"
             "JSON null) when no bit was counted or the lock was lost during the test; the test\n"
             "then fails.\n\n"
             "  --card N          the card\n"
             "  --seconds S       how long, 1 to 86400\n"
             "  --pattern 11|15   the pseudo-random pattern (default: the card's setup)\n"
             "  --external        the pattern comes in on the input instead of from the module\n"
             "  --forced-errors   the module adds known errors, to check that errors count\n"
             "  --max-ber RATE    a higher bit error rate fails the test (exit status 1)\n"
             "  --json            one JSON object per second, then one for the summary\n\n" +
             cards;
    case Command::kIrig:
      return usage +
             "irig --card N [--code A|B|G] [--internal|--external]\n"
             "           [--flywheel on|off] [--json]\n\n"
             "Programs card N's IRIG reader with its setup changed as given, keeps the setup in\n"
             "ZORVCFG.CFG, and shows the reader: code, source, flywheel, time and status (n/a,\n"
             "JSON null, when not read).\n\n"
             "  --card N            the card\n"
             "  --code A|B|G        the IRIG code\n"
             "  --internal          run from the internal clock (seeded from the PC clock)\n"
             "  --external          decode the external time code signal\n"
             "  --flywheel on|off   keep time through a lost external signal\n"
             "  --json              one JSON object\n\n" +
             cards;
    case Command::kMonitor:
      return usage +
             "monitor [--card N] [--csv FILE [--journal FILE]]\n"
             "           [--metrics ADDRESS:PORT] [--time-source CARD[:UNIT]] [--seconds S]\n"
             "           [--json]\n\n"
             "Watches every card in use, or card N, as the card window does, and programs\n"
             "nothing: the lock state four times a second, one polling group of slow values a\n"
             "second (A and B in turn: Es/No, signal voltage, offset frequency, bit counts;\n"
             "built-in test, programmed bit rate), the IRIG time and status once a second.\n"
             "Each slow value is an exchange of about 0.3 s with the module; the lock state is\n"
             "read between two of them, on emulated cards every 0.35 s on average and 0.6 s at\n"
             "most with one or two cards, every 0.45 s and 0.9 s at most with four. A module of\n"
             "the newer firmware answers the lock state on every fourth read only, so there a\n"
             "change shows up to four reads later. The slow values share what time is left: a\n"
             "group about every second with one card, every 2 s with two, every 6 s with four.\n"
             "It prints a line for each event of the link as it happens (lock acquired or lost,\n"
             "IRIG status changes and time jumps, the operator's alarms raised and ended, as\n"
             "set in ZORVCFG.CFG's ALARMS_n sections) and, at the end (Ctrl+C, or after S\n"
             "seconds), a summary per card: the time locked, the losses of lock and the\n"
             "longest (from loss to lock), Es/No lowest, mean and highest, and the bit error\n"
             "rate while a bit error test runs.\n\n"
             "  --card N                only card N\n"
             "  --csv FILE              record one row per card a second to FILE, and the events\n"
             "                          beside it (pass.csv: pass-journal.csv); a name that is\n"
             "                          taken gets -2, -3 ... so that no record is overwritten\n"
             "  --journal FILE          the events' record under this name instead\n"
             "  --metrics ADDRESS:PORT  serve the latest values for Prometheus at\n"
             "                          http://ADDRESS:PORT/metrics, read-only; a PORT alone\n"
             "                          serves on 127.0.0.1, this machine only (the metrics:\n"
             "                          /usr/share/doc/zorv-tools/metrics.md)\n"
             "  --time-source CARD[:UNIT]\n"
             "                          hand card CARD's IRIG time to the time daemon (chrony,\n"
             "                          ntpd) through the NTP shared-memory reference clock,\n"
             "                          SHM unit UNIT (0 by default); needs the external code\n"
             "                          with flywheel off; not available on Windows\n"
             "  --seconds S             end after S seconds (1 to 86400)\n"
             "  --json                  a JSON object per event, and per card at the end\n\n" +
             cards;
    case Command::kPci:
      return "Usage: zorvctl pci\n\n"
             "Lists each PLX 9080 or 9056 bridge on the PCI bus (Linux), with its subsystem, and\n"
             "says whether this account can drive it as a Zorv card or why not: another\n"
             "card's subsystem, no permission for its files (the group to join), in use by\n"
             "another program (which), kernel lockdown, no answer, I/O decoding off. It loads\n"
             "no library and programs nothing. Exit status 0 when a Zorv card can be driven, 1\n"
             "when none can, 3 when there is none.\n";
    case Command::kNone:
      break;
  }
  // The general text, for a --help with no command word: the commands, the program-wide options,
  // the single-instance rule, the Ctrl+C handling and the exit statuses.
  return usage +
         "COMMAND [OPTIONS]\n\n"
         "The operator program's powers without a desktop: reads and programs the Zorv cards\n"
         "through ZORVDLL with the same code as ZorvApp, and keeps the setups in ZORVCFG.CFG in\n"
         "the current directory as ZorvApp does. It writes its log to zorvctl.Log there.\n\n"
         "Commands:\n"
         "  list     the cards, their options, firmware and input sources\n"
         "  status   lock state, IRIG time and status, signal values, counts, built-in test\n"
         "  load     check a setup file, then program every card with it\n"
         "  save     write the current setups to a setup file\n"
         "  check    check a setup file without touching the cards\n"
         "  ber      run a bit error test on one card\n"
         "  irig     program and show a card's IRIG reader\n"
         "  monitor  watch the link: lock journal, pass record, metrics, summary\n"
         "  pci      the cards on the PCI bus and why one cannot be driven (Linux)\n\n"
         "  --emulate N|SCENARIO   N emulated cards (0 to 16), or the cards a scenario file\n"
         "                         describes (sets ZORV_EMULATE before the library is loaded).\n"
         "                         Emulated cards keep their state from one run to the next,\n"
         "                         as powered cards do.\n"
         "  --emulate-fresh        emulated cards as they power up, and nothing of this run\n"
         "                         kept for the next (sets ZORV_EMULATE_FRESH=1)\n"
         "  --simulate             the operator program's simulated data instead of the cards;\n"
         "                         without it zorvctl fails when the library finds no card\n"
         "  --help                 this text; 'zorvctl COMMAND --help' for a command\n"
         "  --version              zorvctl's version and the Zorv software's\n\n" +
         cards +
         "zorvctl does not run while ZorvApp or another zorvctl runs on this machine, nor\n"
         "ZorvApp while zorvctl runs: they take the same single-instance name, for every user\n"
         "and every program.\n"
         "A card whose call has not returned within 2 s is named on standard error, with how\n"
         "long the library may still wait for it.\n"
         "A first Ctrl+C stops at the next read; while a card keeps zorvctl waiting it says\n"
         "for how long at most, and a second Ctrl+C ends zorvctl at once.\n"
         "Exit status: 0 done, 1 an operation failed, 2 wrong usage, 3 the library found no\n"
         "card.\n";
}

}  // namespace zorvctl
