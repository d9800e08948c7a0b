#include "dll/ControlRegisterRecord.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/instance_guard.h"

namespace {

constexpr const char* kPowerUpKey = "PowerUp=";
constexpr const char* kControlKey = "Control=";
// A record is two short lines; anything longer is not one.
constexpr std::streamsize kLongestRecord = 256;
constexpr const char* kNothingSincePowerUp = "nothing was written to it since the card powered up";

// A file name part from any text: letters, digits, '.' and '-' kept, the rest '_'.
std::string NamePart(const std::string& text) {
  std::string part;
  for (const char c : text) {
    part += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
  }
  return part;
}

// The value of "key<value>" at the start of the line, or nothing.
std::optional<std::string> ValueOf(const std::string& line, const std::string& key) {
  if (line.rfind(key, 0) != 0) return std::nullopt;
  return line.substr(key.size());
}

}  // namespace

ControlRegisterRecord ControlRegisterRecord::ForCard(
    const driver::DriverBackend::CardsIdentity& cards, uint32_t bus, uint32_t slot,
    uint32_t function) {
  const std::string folder = platform::MachineStateFolder();
  if (folder.empty()) return {};
  const std::string name = "zorv-control-" + NamePart(cards.cards) + "-" + std::to_string(bus) +
                           "-" + std::to_string(slot) + "-" + std::to_string(function) + ".rec";
  return {folder + platform::PathSeparator() + name, cards.power_up};
}

ControlRegisterRecord::Reading ControlRegisterRecord::Read() const {
  if (path_.empty()) return {std::nullopt, "no record is kept on this machine", false};
  std::ifstream file(platform::NativePath(path_), std::ios::binary);
  if (!file) return {std::nullopt, kNothingSincePowerUp, false};
  std::string text(kLongestRecord + 1, '\0');
  file.read(text.data(), kLongestRecord + 1);
  text.resize(static_cast<size_t>(file.gcount()));
  const Reading damaged{std::nullopt, "its record " + path_ + " is damaged", true};
  std::istringstream lines(text);
  std::string power_line;
  std::string control_line;
  std::string rest;
  if (text.size() > static_cast<size_t>(kLongestRecord) || !std::getline(lines, power_line) ||
      !std::getline(lines, control_line) || std::getline(lines, rest)) {
    return damaged;
  }
  const std::optional<std::string> power_up = ValueOf(power_line, kPowerUpKey);
  const std::optional<std::string> control = ValueOf(control_line, kControlKey);
  unsigned value = 0;
  if (!power_up || !control || control->empty()) return damaged;
  const auto [end, error] =
      std::from_chars(control->data(), control->data() + control->size(), value);
  if (error != std::errc() || end != control->data() + control->size() || value > 0xFF) {
    return damaged;
  }
  if (*power_up != power_up_) {
    return {std::nullopt, kNothingSincePowerUp, false};
  }
  return {static_cast<uint8_t>(value), "", false};
}

bool ControlRegisterRecord::Write(uint8_t value) const {
  if (path_.empty()) return false;
  // Not flushed to the disk: after a power cut the card holds 0 and the record no longer
  // applies anyway.
  return platform::ReplaceFileWhole(
      path_, kPowerUpKey + power_up_ + "\n" + kControlKey + std::to_string(value) + "\n", false);
}
