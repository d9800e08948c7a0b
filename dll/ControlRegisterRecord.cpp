/*
 * Keeps the last value written to a card's control register in a state file of two lines,
 * "PowerUp=<token>" and "Control=<decimal>", so that a later run can tell what the register holds.
 * ForCard names the file after the cards and the card's bus, slot and function; Write replaces the
 * file, and Read parses it back. Read says where the value comes from: the record, the card's
 * power-up 0, or unknown with the problem in words. A record written under another power-up token
 * reads as the power-up 0.
 */
#include "dll/ControlRegisterRecord.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <sstream>

#include "platform/files.h"
#include "platform/state_folder.h"

namespace {

using Source = ControlRegisterRecord::Reading::Source;

constexpr const char* kPowerUpKey = "PowerUp=";
constexpr const char* kControlKey = "Control=";
// A record is two short lines; anything longer is not one.
constexpr size_t kLongestRecord = 256;
constexpr const char* kNothingSincePowerUp = "nothing was written to it since the card powered up";

// A file name part from any text: letters, digits, '.' and '-' kept, the rest '_'.
std::string NamePart(const std::string& text) {
  std::string part;
  for (const char c : text) {
    // Example: "pci 0000:01" gives "pci_0000_01", so the text cannot add a path separator to the
    // name.
    part += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
  }
  return part;
}

// The value of "key<value>" at the start of the line, or nothing.
std::optional<std::string> ValueOf(const std::string& line, const std::string& key) {
  // rfind from position 0 matches only at the start of the line: "Control=12" with "Control="
  // gives "12".
  if (line.rfind(key, 0) != 0) return std::nullopt;
  return line.substr(key.size());
}

struct RecordText {
  std::string power_up;
  uint8_t control = 0;
};

std::optional<RecordText> ParseRecord(const std::string& text) {
  std::istringstream lines(text);
  std::string power_line;
  std::string control_line;
  std::string rest;
  // Exactly two lines: a third line refuses the record, but Write's final newline does not add
  // one. Text over 256 bytes is refused before it is parsed.
  if (text.size() > kLongestRecord || !std::getline(lines, power_line) ||
      !std::getline(lines, control_line) || std::getline(lines, rest)) {
    return std::nullopt;
  }
  const std::optional<std::string> power_up = ValueOf(power_line, kPowerUpKey);
  const std::optional<std::string> control = ValueOf(control_line, kControlKey);
  unsigned value = 0;
  // The power-up value may be empty; the control value may not.
  if (!power_up || !control || control->empty()) return std::nullopt;
  const auto [end, error] =
      std::from_chars(control->data(), control->data() + control->size(), value);
  // The whole value must be digits and fit in a byte: "255" passes, while "256", "12x" and "-1"
  // are refused.
  if (error != std::errc() || end != control->data() + control->size() || value > 0xFF) {
    return std::nullopt;
  }
  return RecordText{*power_up, static_cast<uint8_t>(value)};
}

}  // namespace

ControlRegisterRecord ControlRegisterRecord::ForCard(
    const driver::DriverBackend::CardsIdentity& cards, uint32_t bus, uint32_t slot,
    uint32_t function) {
  const std::string name = "zorv-control-" + NamePart(cards.cards) + "-" + std::to_string(bus) +
                           "-" + std::to_string(slot) + "-" + std::to_string(function) + ".rec";
  return {cards.records_folder, name, cards.power_up, cards.missing_means_power_up};
}

std::string ControlRegisterRecord::Path() const {
  return Keeps() ? folder_ + platform::PathSeparator() + name_ : "";
}

ControlRegisterRecord::Reading ControlRegisterRecord::Read() const {
  // A register that is not kept reads as the power-up 0 and gives no problem.
  if (!Keeps()) return {Source::kPowerUp, 0, ""};
  if (folder_.empty()) {
    return {Source::kUnknown, 0, "this machine has no folder for the cards' records"};
  }
  const platform::StateFileReading file = platform::ReadStateFile(folder_, name_, kLongestRecord);
  switch (file.outcome) {
    case platform::StateFileReading::Outcome::kRefused:
      return {Source::kUnknown, 0, file.problem};
    case platform::StateFileReading::Outcome::kMissing:
      if (missing_means_power_up_) return {Source::kPowerUp, 0, kNothingSincePowerUp};
      return {Source::kUnknown, 0,
              "its record " + Path() +
                  " is missing, and its folder does not prove that nothing "
                  "was written to it since the card powered up"};
    case platform::StateFileReading::Outcome::kRead:
      break;
  }
  const std::optional<RecordText> record = ParseRecord(file.text);
  if (!record) return {Source::kUnknown, 0, "its record " + Path() + " is damaged"};
  // Another power-up token means the card has powered up since the write, so the recorded value no
  // longer applies.
  if (record->power_up != power_up_) return {Source::kPowerUp, 0, kNothingSincePowerUp};
  return {Source::kRecord, record->control, ""};
}

std::string ControlRegisterRecord::Write(uint8_t value) const {
  if (!Keeps()) return "";
  // The result is the problem in words; a register that is not kept is never written.
  if (folder_.empty()) return "this machine has no folder for the cards' records";
  // Not flushed to the disk: after a power cut the card holds 0 and the record no longer
  // applies anyway.
  return platform::ReplaceStateFile(
      folder_, name_, kPowerUpKey + power_up_ + "\n" + kControlKey + std::to_string(value) + "\n");
}
