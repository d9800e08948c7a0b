/*
 * Walks the words left to right, taking each as a flag, an option with its value, or an error. The
 * first error stops the walk and returns false with a one-line reason. Values may follow as
 * "--name VALUE" or "--name=VALUE". AsksForHelpOrVersion and ZorvAppUsage let --help and --version
 * be answered without parsing the rest.
 */
#include "app/ZorvAppCommandLine.h"

#include <algorithm>

#include "app/Zorvglobunit.h"

namespace {

constexpr const char* kEmulate = "--emulate";
constexpr const char* kGrab = "--grab";
constexpr const char* kOpen = "--open";
constexpr const char* kMetrics = "--metrics";
constexpr const char* kTimeSource = "--time-source";

// "--name VALUE" or "--name=VALUE".
bool IsOption(const std::string& word, const std::string& name) {
  // Prefix test: "--open" and "--open=3" match, while "--opener" does not.
  return word == name || word.rfind(name + "=", 0) == 0;
}

// The option's value, from the word itself or the next one; `what` says what it takes.
bool TakeValue(const std::vector<std::string>& words, size_t& i, const char* what,
               std::optional<std::string>& value, std::string& error) {
  const std::string& word = words[i];
  // For "--grab=a.png" the name is "--grab". For "--grab" it is the whole word.
  const std::string name = word.substr(0, word.find('='));
  // A value already set means the option came before. --open passes a fresh optional each time, so
  // it may repeat.
  if (value) {
    error = name + " is given twice";
    return false;
  }
  std::string text;
  if (word == name) {
    // The next word is taken as the value whatever it is, so "--grab --help" names the file
    // "--help". The index moves past it so the loop does not read it again.
    if (i + 1 < words.size()) text = words[++i];
  } else {
    text = word.substr(name.size() + 1);
  }
  // A missing value ("--grab" as the last word) and an empty one ("--grab=") both end here.
  if (text.empty()) {
    error = name + " takes " + what;
    return false;
  }
  value = text;
  return true;
}

}  // namespace

bool ParseZorvAppCommandLine(const std::vector<std::string>& words, ZorvAppCommandLine& line,
                             std::string& error) {
  // Cleared first, so an earlier parse leaves nothing behind. On an error the fields read up to
  // that word stay set.
  line = ZorvAppCommandLine{};
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--help" || word == "-h") {
      line.help = true;
    } else if (word == "--version") {
      line.version = true;
    } else if (IsOption(word, kEmulate)) {
      if (!TakeValue(words, i, "a card count or a scenario file", line.emulate, error)) {
        return false;
      }
    } else if (IsOption(word, kOpen)) {
      std::optional<std::string> card;
      if (!TakeValue(words, i, "a card number from 1 to 4", card, error)) return false;
      // Exactly one digit from 1 to 4 is accepted: "12", "0" and "a" are refused. The digit is
      // stored as a number, so '3' becomes 3.
      if (card->size() != 1 || (*card)[0] < '1' || (*card)[0] > '4') {
        error = "--open takes a card number from 1 to 4, not \"" + *card + "\"";
        return false;
      }
      line.open_cards.push_back((*card)[0] - '0');
    } else if (IsOption(word, kMetrics)) {
      if (!TakeValue(words, i, "ADDRESS:PORT or PORT", line.metrics, error)) return false;
    } else if (IsOption(word, kTimeSource)) {
      std::optional<std::string> text;
      // TakeValue cannot see a repeat here because it is given a fresh optional, so the repeat is
      // checked against the line itself.
      if (line.time_source) {
        error = std::string(kTimeSource) + " is given twice";
        return false;
      }
      if (!TakeValue(words, i, "CARD[:UNIT], such as 1 or 1:2", text, error)) return false;
      TimeSourceChoice choice;
      if (!ParseTimeSource(*text, choice, error)) return false;
      line.time_source = choice;
    } else if (IsOption(word, kGrab)) {
      if (!TakeValue(words, i, "a file name", line.grab, error)) return false;
    } else {
      // Anything else is refused, including a bare value word that no option took.
      error = "unknown argument \"" + word + "\"";
      return false;
    }
  }
  return true;
}

// Looks at every word without parsing, so ["--bogus", "--help"] gives true even though the parse
// stops at "--bogus".
bool AsksForHelpOrVersion(const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [](const std::string& word) {
    return word == "--help" || word == "-h" || word == "--version";
  });
}

// The version in the text comes from kZorvAppVersion, as in the main window's caption.
std::string ZorvAppUsage() {
  return std::string("Usage: ZorvApp [OPTION]...\n") +
         "The operator program of the Zorv telemetry receiver cards, version " + kZorvAppVersion +
         ".\n"
         "  --emulate N|SCENARIO   N emulated cards, or the cards a scenario file describes\n"
         "                         (sets ZORV_EMULATE before the library is loaded; the\n"
         "                         caption then says EMULATED)\n"
         "  --open CARD            open the window of card CARD (1 to 4) at the start, as the\n"
         "                         Setup menu does; may be given more than once\n"
         "  --metrics ADDRESS:PORT serve the cards' link metrics for Prometheus read-only at\n"
         "                         http://ADDRESS:PORT/metrics; PORT alone means 127.0.0.1\n"
         "  --time-source CARD[:UNIT]\n"
         "                         hand card CARD's IRIG time to the time daemon (chrony,\n"
         "                         ntpd) through the NTP shared-memory reference clock, SHM\n"
         "                         unit UNIT (0 by default), whether or not the card's window\n"
         "                         is open; not available on Windows\n"
         "  --grab FILE            three seconds after the start, save a picture of the main\n"
         "                         window to FILE (PNG), and of each open card window to FILE\n"
         "                         with -card1 (and so on) before its extension\n"
         "  --help                 this text\n"
         "  --version              the program's version\n"
         "Setups are kept in ZORVCFG.CFG and the log in ZorvApp.Log, both in the current\n"
         "directory. Without cards the program shows simulated data (caption SIMULATION).\n";
}
