#include "operator/ZorvSetupFiles.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "dll/keltnametables.h"
#include "operator/BitsyncLimits.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "support/KesBorFilesUnit.h"
#include "support/KesBorGenUnit.h"
#include "support/keserrorlog.h"

namespace {

using NameTable = std::span<const char* const>;

constexpr const char* kCommonSection = "CommonArea";
constexpr const char* kLastSetupFileKey = "LastSetupFile";
constexpr const char* kBitsyncPrefix = "BITSYNC_";
constexpr const char* kIrigPrefix = "IRIG_";
// The operator's alarms; a file without them (every file before them) leaves them as they were.
constexpr const char* kAlarmsPrefix = "ALARMS_";
// Section names carry the card index as one digit.
constexpr size_t kSectionCardIndices = 10;
// The profile reader reads nothing of a larger file.
constexpr uint64_t kLargestSetupFile = 64u << 20;
constexpr int32_t kReplacedValueLogCode = 1;

// How a file's names find their table rows: exactly as the table spells them (the operator
// program's Recall), or in any letter case and, where the table has one, also in the plain form
// the panels and zorvctl show.
enum class NameMatching { kExact, kTolerant };

std::string Section(const char* prefix, size_t card) {
  return prefix + std::to_string(card);
}

// The row's name; no text for a number without a row, which reads back as row 0.
std::string NameOf(NameTable table, int32_t row) {
  if (row < 0 || static_cast<size_t>(row) >= table.size()) return "";
  return table[static_cast<size_t>(row)];
}

bool SameName(std::string_view a, std::string_view b, NameMatching matching) {
  if (matching == NameMatching::kExact) return a == b;
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

std::optional<int32_t> RowOf(NameTable table, const std::string& text, NameMatching matching) {
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const char* name) { return SameName(name, text, matching); });
  if (found == table.end()) return std::nullopt;
  return static_cast<int32_t>(found - table.begin());
}

// A name key's table, what its names are called in a problem's text, and the plain form of its
// names where the panels show another one.
struct NameList {
  NameTable names;
  std::string noun;
  NameTable plain_names = {};
};

bool IsNormalModel(int32_t model) {
  return model == 0 || model == 1 || model == 4 || model == 5;
}
bool IsAlternateModel(int32_t model) {
  return model == 2 || model == 3;
}

// Codes without a name are written as IRIG B.
std::string IrigCodeText(int32_t code) {
  const std::string name = NameOf(kIrigCodeNames, code);
  return name.empty() ? kIrigCodeNames[0] : name;
}

// Composes a file's text; false once any write was refused.
class FileWriter {
 public:
  void Text(const std::string& section, const std::string& key, const std::string& value) {
    ok_ = WriteSettingText(text_, section, key, value) && ok_;
  }
  void Flag(const std::string& section, const char* key, uint8_t value) {
    ok_ = WriteSettingBool(text_, section, key, value != 0) && ok_;
  }
  bool ok() const { return ok_; }
  const SettingsText& Composed() const { return text_; }

 private:
  SettingsText text_;
  bool ok_ = true;
};

void WriteBitsyncSection(FileWriter& file, const std::string& section, const CardData& card) {
  const BitsyncSetup& setup = card.bitsync_setup;
  file.Text(section, "Model", NameOf(kModelNames, setup.Model));
  file.Text(section, "InputSource", NameOf(kInputSourceNames, setup.InputSource));
  file.Text(section, "InputCode", NameOf(kInputCodeNames, setup.InputCode));
  file.Text(section, "OutputCode", NameOf(kOutputCodeNames, setup.OutputCode));
  if (const auto loop_bandwidth = LoopBandwidthText(setup)) {
    file.Text(section, "LoopBandwidth", *loop_bandwidth);
  }
  file.Text(section, "BitRate", std::to_string(setup.BitRate));
  file.Flag(section, "BitDecisionDetector", setup.BitDecisionDetector);
  file.Flag(section, "StartupAutoTestEnabled", setup.StartupAutoTestEnabled);
  file.Flag(section, "Pattern15Bit", setup.Pattern15Bit);
  file.Flag(section, "NrzlDcOutputDisabledAtSymbolUnlock",
            setup.NrzlDcOutputDisabledAtSymbolUnlock);
  file.Flag(section, "NrzlDcOutputDisabledAtEsNo5Db", setup.NrzlDcOutputDisabledAtEsNo5Db);
  file.Flag(section, "PcmEncoderOutputDisabledAtSymbolUnlock",
            setup.PcmEncoderOutputDisabledAtSymbolUnlock);
  file.Flag(section, "PcmEncoderOutputDisabledAtEsNo5Db", setup.PcmEncoderOutputDisabledAtEsNo5Db);
  file.Flag(section, "BerTestingEnabled", setup.BerTestingEnabled);
  file.Flag(section, "ExtBerMode", setup.ExtBerMode);
  file.Flag(section, "KnownErrorMode", setup.KnownErrorMode);
  file.Flag(section, "QuickReactMode", setup.QuickReactMode);
  file.Flag(section, "Do90DegClkOut", setup.Do90DegClkOut);
  // The card's own quick react byte is what the card is programmed with; it replaces the
  // record's in place.
  file.Flag(section, "QuickReactMode", card.quick_react_mode);
}

void WriteIrigSection(FileWriter& file, const std::string& section, const IrigSetup& setup) {
  file.Text(section, "SourceFormat", IrigCodeText(setup.SourceFormat));
  file.Flag(section, "SourceExternal", setup.SourceExternal);
  file.Flag(section, "FlywheelEnabled", setup.FlywheelEnabled);
  file.Text(section, "GeneratorFormat", IrigCodeText(setup.GeneratorFormat));
}

// A threshold as text: as short as it is exact, with a decimal point whatever the locale.
std::string ThresholdText(double value) {
  char text[64];
  const auto done = std::to_chars(text, text + sizeof text, value);
  return std::string(text, done.ptr);
}

// Written only for a card whose alarms differ from the defaults, so that the files of a station
// that sets none stay as they were.
void WriteAlarmsSection(FileWriter& file, const std::string& section, const AlarmSettings& alarms) {
  file.Flag(section, "LockLost", alarms.lock_lost);
  file.Text(section, "LockLostSeconds", ThresholdText(alarms.lock_lost_s));
  file.Flag(section, "EsNoLow", alarms.es_no_low);
  file.Text(section, "EsNoBelowDb", ThresholdText(alarms.es_no_below_db));
  file.Text(section, "EsNoLowSeconds", ThresholdText(alarms.es_no_low_s));
  file.Flag(section, "BerHigh", alarms.ber_high);
  file.Text(section, "BerAbove", ThresholdText(alarms.ber_above));
  file.Flag(section, "IrigNotDecoding", alarms.irig_not_decoding);
  file.Flag(section, "IrigOffset", alarms.irig_offset);
  file.Text(section, "IrigOffsetMs", ThresholdText(alarms.irig_offset_ms));
}

// A section of a card index the program does not hold, as an old file has it.
struct KeptSection {
  std::string name;
  std::vector<platform::ProfileEntry> entries;
};

std::vector<KeptSection> SectionsBeyond(const std::string& path, const char* prefix,
                                        size_t card_count) {
  std::vector<KeptSection> kept;
  for (size_t n = card_count; n < kSectionCardIndices; ++n) {
    KeptSection section{Section(prefix, n), platform::ReadProfileSection(path, Section(prefix, n))};
    if (!section.entries.empty()) kept.push_back(std::move(section));
  }
  return kept;
}

void WriteKeptSections(FileWriter& file, const std::vector<KeptSection>& sections) {
  for (const KeptSection& section : sections) {
    for (const platform::ProfileEntry& entry : section.entries) {
      file.Text(section.name, entry.key, entry.value);
    }
  }
}

// The keys the program writes in a card's sections, "LoopBandwidth" aside (written for the
// models of the tables only).
constexpr const char* kBitsyncKeys[] = {"Model",
                                        "InputSource",
                                        "InputCode",
                                        "OutputCode",
                                        "BitRate",
                                        "BitDecisionDetector",
                                        "StartupAutoTestEnabled",
                                        "Pattern15Bit",
                                        "NrzlDcOutputDisabledAtSymbolUnlock",
                                        "NrzlDcOutputDisabledAtEsNo5Db",
                                        "PcmEncoderOutputDisabledAtSymbolUnlock",
                                        "PcmEncoderOutputDisabledAtEsNo5Db",
                                        "BerTestingEnabled",
                                        "ExtBerMode",
                                        "KnownErrorMode",
                                        "QuickReactMode",
                                        "Do90DegClkOut"};
constexpr const char* kIrigKeys[] = {"SourceFormat", "SourceExternal", "FlywheelEnabled",
                                     "GeneratorFormat"};

bool HasKey(const std::vector<platform::ProfileEntry>& entries, std::string_view key) {
  return std::any_of(entries.begin(), entries.end(), [&](const platform::ProfileEntry& entry) {
    return SameName(entry.key, key, NameMatching::kTolerant);
  });
}

// Adds "[SECTION]" when the section is missing or empty, else "[SECTION] Key" for each key
// missing from it.
void AddMissing(const std::string& path, const std::string& section,
                std::span<const char* const> keys, std::vector<std::string>& missing) {
  const std::vector<platform::ProfileEntry> entries = platform::ReadProfileSection(path, section);
  if (entries.empty()) {
    missing.push_back("[" + section + "]");
    return;
  }
  std::vector<std::string_view> wanted(keys.begin(), keys.end());
  const auto model = std::find_if(entries.begin(), entries.end(), [](const auto& entry) {
    return SameName(entry.key, "Model", NameMatching::kTolerant);
  });
  if (section.starts_with(kBitsyncPrefix) && model != entries.end() &&
      RowOf(kModelNames, model->value, NameMatching::kTolerant)) {
    wanted.insert(wanted.begin() + 4, "LoopBandwidth");
  }
  for (const std::string_view key : wanted) {
    if (!HasKey(entries, key)) missing.push_back("[" + section + "] " + std::string(key));
  }
}

// What the file lacks of what the program writes into it for `card_count` cards: the common
// section when it is the configuration file, both sections of each card held and of each card
// beyond them that the file keeps a section of, and every key of those. A file cut short by a crash
// or a full disk lacks some; one the program wrote whole lacks none.
std::vector<std::string> MissingFromFile(const std::string& path, bool is_configuration,
                                         size_t card_count) {
  std::vector<std::string> missing;
  if (is_configuration) {
    AddMissing(path, kCommonSection, std::span<const char* const>(&kLastSetupFileKey, 1), missing);
  }
  const std::vector<std::string> sections = platform::ReadProfileSectionNames(path);
  const auto has_section = [&](const std::string& name) {
    return std::any_of(sections.begin(), sections.end(), [&](const std::string& known) {
      return SameName(known, name, NameMatching::kTolerant);
    });
  };
  for (size_t n = 0; n < kSectionCardIndices; ++n) {
    const std::string bitsync = Section(kBitsyncPrefix, n);
    const std::string irig = Section(kIrigPrefix, n);
    if (n >= card_count && !has_section(bitsync) && !has_section(irig)) continue;
    AddMissing(path, bitsync, kBitsyncKeys, missing);
    AddMissing(path, irig, kIrigKeys, missing);
  }
  return missing;
}

std::string MissingText(const std::vector<std::string>& missing) {
  std::string text;
  for (const std::string& item : missing) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// The folder part of a path, separator included; empty for a bare file name.
std::string FolderOf(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Reads one section's keys into a card's fields as the program takes them. Notes each key it
// asks for, and each value it does not take as written with what it took instead.
class SectionReader {
 public:
  // A value taken otherwise than written: "[BITSYNC_0] InputCode=FOO: not an input code" and
  // "read as NRZL".
  struct Replaced {
    std::string problem;
    std::string taken;
    // Taken as written all the same (a check names it; a read only logs it).
    bool as_written = false;
  };

  SectionReader(const std::string& path, std::string section, NameMatching matching)
      : path_(path), section_(std::move(section)), matching_(matching) {}

  const std::string& Name() const { return section_; }
  NameMatching Matching() const { return matching_; }
  const std::vector<std::string>& AskedKeys() const { return asked_; }
  const std::vector<Replaced>& Replacements() const { return replaced_; }

  std::optional<std::string> Text(const char* key) {
    asked_.emplace_back(key);
    std::string value;
    if (!ReadSettingText(path_, section_, key, value)) return std::nullopt;
    return value;
  }

  // A name without a row gives row 0.
  void NameKey(const char* key, const NameList& list, int32_t& field) {
    const auto text = Text(key);
    if (!text) return;
    std::optional<int32_t> row = RowOf(list.names, *text, matching_);
    if (!row && matching_ == NameMatching::kTolerant)
      row = RowOf(list.plain_names, *text, matching_);
    field = row.value_or(0);
    if (!row) Replace(key, *text, "not " + list.noun, "read as " + NameOf(list.names, 0));
  }

  // "YES" is on, anything else off. False when the key is missing.
  bool Flag(const char* key, uint8_t& field) {
    const auto text = Text(key);
    if (!text) return false;
    const bool yes = SameName(*text, "YES", matching_);
    field = yes ? 1 : 0;
    if (!yes && !SameName(*text, "NO", matching_)) {
      Replace(key, *text, "neither YES nor NO", "read as NO");
    }
    return true;
  }

  void Replace(const char* key, const std::string& value, const std::string& reason,
               const std::string& taken) {
    replaced_.push_back({"[" + section_ + "] " + key + "=" + value + ": " + reason, taken});
  }
  // A value taken as written that the program would not have set itself.
  void Remark(const char* key, const std::string& value, const std::string& reason) {
    replaced_.push_back(
        {"[" + section_ + "] " + key + "=" + value + ": " + reason, "taken as written", true});
  }

 private:
  const std::string& path_;
  std::string section_;
  NameMatching matching_;
  std::vector<std::string> asked_;
  std::vector<Replaced> replaced_;
};

std::string ModelAndCodeText(const BitsyncSetup& setup) {
  return NameOf(kModelNames, setup.Model) + " with " + NameOf(kInputCodeNames, setup.InputCode);
}

void ReadLoopBandwidth(SectionReader& section, BitsyncSetup& setup) {
  const auto text = section.Text("LoopBandwidth");
  if (!text) return;
  if (IsNormalModel(setup.Model) && (*text == "8" || *text == "-1")) {
    setup.LoopBandwidth = *text == "8" ? 8 : -1;
    return;
  }
  if (!IsNormalModel(setup.Model) && !IsAlternateModel(setup.Model)) return;
  const NameTable table = IsAlternateModel(setup.Model) ? NameTable(kLoopBandwidth17Names)
                                                        : NameTable(kLoopBandwidthNames);
  const std::optional<int32_t> row = RowOf(table, *text, section.Matching());
  setup.LoopBandwidth = row.value_or(0);
  if (!row) {
    section.Replace("LoopBandwidth", *text,
                    "not a loop bandwidth of " + NameOf(kModelNames, setup.Model),
                    "read as " + NameOf(table, 0));
  }
}

// The bit rate is taken as written wherever the library programs it; only a rate the card cannot
// be given at all keeps the old one. A rate the operator could not have set for the model and
// input code just read is named (a check counts it as a problem), and taken.
void ReadBitRate(SectionReader& section, BitsyncSetup& setup) {
  const auto text = section.Text("BitRate");
  if (!text) return;
  const std::string kept = "kept " + std::to_string(setup.BitRate);
  int32_t value = 0;
  if (text->empty() || !ParseIntWhole(*text, value, 10)) {
    section.Replace("BitRate", *text, "not a whole number of bits per second", kept);
    return;
  }
  if (value < 0 || static_cast<uint32_t>(value) > kHighestProgrammableBitRate) {
    section.Replace("BitRate", *text,
                    "outside 0 to " + std::to_string(kHighestProgrammableBitRate) +
                        " bit/s, which the card cannot be programmed with",
                    kept);
    return;
  }
  setup.BitRate = static_cast<uint32_t>(value);
  const uint32_t maximum = MaximumBitRate(setup.Model, setup.InputCode);
  if (setup.BitRate < kMinimumBitRate || setup.BitRate > maximum) {
    section.Remark("BitRate", *text,
                   "outside " + std::to_string(kMinimumBitRate) + " to " + std::to_string(maximum) +
                       " bit/s for " + ModelAndCodeText(setup));
  }
}

void ReadBitsyncSection(SectionReader& section, CardData& card) {
  BitsyncSetup& setup = card.bitsync_setup;
  section.NameKey("Model", {kModelNames, "a model"}, setup.Model);
  section.NameKey("InputSource",
                  {kInputSourceNames, "an input source", NameTable(kInputSourcePlainNames)},
                  setup.InputSource);
  section.NameKey("InputCode", {kInputCodeNames, "an input code"}, setup.InputCode);
  section.NameKey("OutputCode", {kOutputCodeNames, "an output code"}, setup.OutputCode);
  ReadLoopBandwidth(section, setup);
  ReadBitRate(section, setup);
  section.Flag("BitDecisionDetector", setup.BitDecisionDetector);
  section.Flag("StartupAutoTestEnabled", setup.StartupAutoTestEnabled);
  section.Flag("Pattern15Bit", setup.Pattern15Bit);
  section.Flag("NrzlDcOutputDisabledAtSymbolUnlock", setup.NrzlDcOutputDisabledAtSymbolUnlock);
  section.Flag("NrzlDcOutputDisabledAtEsNo5Db", setup.NrzlDcOutputDisabledAtEsNo5Db);
  section.Flag("PcmEncoderOutputDisabledAtSymbolUnlock",
               setup.PcmEncoderOutputDisabledAtSymbolUnlock);
  section.Flag("PcmEncoderOutputDisabledAtEsNo5Db", setup.PcmEncoderOutputDisabledAtEsNo5Db);
  // Checked like every flag, then ignored: no bit error test runs because a file said so.
  section.Flag("BerTestingEnabled", setup.BerTestingEnabled);
  setup.BerTestingEnabled = 0;
  section.Flag("ExtBerMode", setup.ExtBerMode);
  section.Flag("KnownErrorMode", setup.KnownErrorMode);
  if (section.Flag("QuickReactMode", setup.QuickReactMode)) {
    card.quick_react_mode = setup.QuickReactMode;
  }
  section.Flag("Do90DegClkOut", setup.Do90DegClkOut);
}

void ReadIrigSection(SectionReader& section, IrigSetup& setup) {
  const NameList codes{kIrigCodeNames, "an IRIG code"};
  section.NameKey("SourceFormat", codes, setup.SourceFormat);
  section.Flag("SourceExternal", setup.SourceExternal);
  section.Flag("FlywheelEnabled", setup.FlywheelEnabled);
  section.NameKey("GeneratorFormat", codes, setup.GeneratorFormat);
}

// A threshold outside what the operator could set is not taken.
void ReadThreshold(SectionReader& section, const char* key, AlarmLimit limit, double& field) {
  const auto text = section.Text(key);
  if (!text) return;
  const std::string kept = "kept " + ThresholdText(field);
  double value = 0;
  const char* end = text->data() + text->size();
  const auto done = std::from_chars(text->data(), end, value);
  if (text->empty() || done.ec != std::errc() || done.ptr != end || !std::isfinite(value)) {
    section.Replace(key, *text, "not a number", kept);
    return;
  }
  if (value < limit.lowest || value > limit.highest) {
    section.Replace(
        key, *text,
        "outside " + ThresholdText(limit.lowest) + " to " + ThresholdText(limit.highest), kept);
    return;
  }
  field = value;
}

void ReadAlarmFlag(SectionReader& section, const char* key, bool& field) {
  uint8_t flag = field ? 1 : 0;
  section.Flag(key, flag);
  field = flag != 0;
}

void ReadAlarmsSection(SectionReader& section, AlarmSettings& alarms) {
  ReadAlarmFlag(section, "LockLost", alarms.lock_lost);
  ReadThreshold(section, "LockLostSeconds", kAlarmSecondsLimit, alarms.lock_lost_s);
  ReadAlarmFlag(section, "EsNoLow", alarms.es_no_low);
  ReadThreshold(section, "EsNoBelowDb", kAlarmEsNoLimit, alarms.es_no_below_db);
  ReadThreshold(section, "EsNoLowSeconds", kAlarmSecondsLimit, alarms.es_no_low_s);
  ReadAlarmFlag(section, "BerHigh", alarms.ber_high);
  ReadThreshold(section, "BerAbove", kAlarmBerLimit, alarms.ber_above);
  ReadAlarmFlag(section, "IrigNotDecoding", alarms.irig_not_decoding);
  ReadAlarmFlag(section, "IrigOffset", alarms.irig_offset);
  ReadThreshold(section, "IrigOffsetMs", kAlarmOffsetMsLimit, alarms.irig_offset_ms);
}

void LogReplacements(const std::string& path, const SectionReader& section,
                     std::vector<std::string>* not_taken) {
  for (const SectionReader::Replaced& replaced : section.Replacements()) {
    const std::string line = replaced.problem + "; " + replaced.taken;
    LogInfo(path + " " + line, kReplacedValueLogCode, false);
    if (not_taken && !replaced.as_written) not_taken->push_back(line);
  }
}

bool ReadSetupFileMatching(const std::string& path, const std::string& configuration_path,
                           std::string& last_setup_file, std::span<CardData> cards,
                           NameMatching matching, std::vector<std::string>* not_taken) {
  if (!FileExistsAtPath(path)) return false;
  if (path == configuration_path) {
    std::string last;
    if (ReadSettingText(path, kCommonSection, kLastSetupFileKey, last) && FileExistsAtPath(last)) {
      last_setup_file = last;
    }
  }
  for (size_t n = 0; n < cards.size(); ++n) {
    SectionReader section(path, Section(kBitsyncPrefix, n), matching);
    ReadBitsyncSection(section, cards[n]);
    LogReplacements(path, section, not_taken);
  }
  for (size_t n = 0; n < cards.size(); ++n) {
    SectionReader section(path, Section(kIrigPrefix, n), matching);
    ReadIrigSection(section, cards[n].irig_setup);
    LogReplacements(path, section, not_taken);
  }
  for (size_t n = 0; n < cards.size(); ++n) {
    SectionReader section(path, Section(kAlarmsPrefix, n), matching);
    ReadAlarmsSection(section, cards[n].alarms);
    LogReplacements(path, section, not_taken);
  }
  const std::vector<std::string> missing =
      MissingFromFile(path, path == configuration_path, cards.size());
  if (!missing.empty()) {
    LogInfo(path + " lacks " + MissingText(missing) + "; what it lacks was left as it was",
            kReplacedValueLogCode, false);
  }
  return true;
}

// What makes the whole file unfit to be read as a setup file; nothing when it is a text file
// the profile reader takes line by line.
std::vector<std::string> WholeFileProblems(const std::string& path) {
  const std::optional<uint64_t> size = platform::RegularFileSize(path);
  if (!size) {
    return {platform::IsDirectory(path) ? "is a folder, not a setup file" : "is not a file"};
  }
  if (*size > kLargestSetupFile) return {"is larger than 64 MiB: not a setup file"};
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return {"cannot be read"};
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    return {"is UTF-16 text; setup files are 8-bit text"};
  }
  std::vector<std::string> problems;
  const auto is_control = [](unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F;
  };
  if (std::any_of(bytes.begin(), bytes.end(), is_control)) {
    problems.push_back("holds control bytes: not a text file");
  }
  for (size_t at = bytes.find('\r'); at != std::string::npos; at = bytes.find('\r', at + 1)) {
    if (at + 1 < bytes.size() && bytes[at + 1] != '\n') {
      problems.push_back("has line ends of CR alone, which read as one line");
      break;
    }
  }
  return problems;
}

// The card index of a "BITSYNC_n" or "IRIG_n" section name in any letter case.
std::optional<size_t> CardIndexOf(const std::string& section, const char* prefix) {
  const std::string_view name(section);
  const std::string_view wanted(prefix);
  if (name.size() != wanted.size() + 1 ||
      !SameName(name.substr(0, wanted.size()), wanted, NameMatching::kTolerant) ||
      !std::isdigit(static_cast<unsigned char>(name.back()))) {
    return std::nullopt;
  }
  return static_cast<size_t>(name.back() - '0');
}

// The section's keys that no value of it is read from.
void AddUnknownKeys(const std::string& path, const SectionReader& section,
                    std::vector<std::string>& problems) {
  for (const platform::ProfileEntry& entry : platform::ReadProfileSection(path, section.Name())) {
    const auto& asked = section.AskedKeys();
    if (std::none_of(asked.begin(), asked.end(), [&](const std::string& key) {
          return SameName(key, entry.key, NameMatching::kTolerant);
        })) {
      problems.push_back("[" + section.Name() + "] " + entry.key + "=" + entry.value +
                         ": no such key");
    }
  }
}

void AddReplacements(const SectionReader& section, std::vector<std::string>& problems) {
  for (const SectionReader::Replaced& replaced : section.Replacements()) {
    problems.push_back(replaced.problem);
  }
}

}  // namespace

std::optional<std::string> LoopBandwidthText(const BitsyncSetup& setup) {
  if (IsAlternateModel(setup.Model)) return NameOf(kLoopBandwidth17Names, setup.LoopBandwidth);
  if (!IsNormalModel(setup.Model)) return std::nullopt;
  if (setup.LoopBandwidth == 8) return "8";
  if (setup.LoopBandwidth < 0 || setup.LoopBandwidth >= static_cast<int32_t>(kLoopBandwidthCount))
    return "-1";
  return NameOf(kLoopBandwidthNames, setup.LoopBandwidth);
}

std::string ConfigurationFilePath() {
  return std::string(StartDirectory) + platform::PathSeparator() + "ZORVCFG.CFG";
}

std::string SetupFilePathAsKept(const std::string& chosen) {
  if (platform::FileNamesAreCaseSensitive()) return chosen;
  std::string kept = chosen;
  std::transform(kept.begin(), kept.end(), kept.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return kept;
}

bool IsSetupFilePlace(const std::string& path) {
  return !FileExistsAtPath(path) || platform::RegularFileSize(path).has_value();
}

bool WriteSetupFile(const std::string& path, const std::string& configuration_path,
                    const std::string& last_setup_file, std::span<const CardData> cards) {
  // Replacing a folder's path would remove an empty folder, and a backup of it is an empty file.
  if (!IsSetupFilePlace(path)) return false;
  platform::RemoveStrayReplacementFiles(FolderOf(path));
  const bool exists = FileExistsAtPath(path);
  // A file that cannot be read is not replaced: the setups it keeps for other cards would go.
  if (exists && !ReadWholeFile(path)) return false;
  const std::vector<KeptSection> kept_bitsync = SectionsBeyond(path, kBitsyncPrefix, cards.size());
  const std::vector<KeptSection> kept_irig = SectionsBeyond(path, kIrigPrefix, cards.size());
  const std::vector<KeptSection> kept_alarms = SectionsBeyond(path, kAlarmsPrefix, cards.size());
  FileWriter file;
  if (path == configuration_path) file.Text(kCommonSection, kLastSetupFileKey, last_setup_file);
  for (size_t n = 0; n < cards.size(); ++n) {
    WriteBitsyncSection(file, Section(kBitsyncPrefix, n), cards[n]);
  }
  WriteKeptSections(file, kept_bitsync);
  for (size_t n = 0; n < cards.size(); ++n) {
    WriteIrigSection(file, Section(kIrigPrefix, n), cards[n].irig_setup);
  }
  WriteKeptSections(file, kept_irig);
  for (size_t n = 0; n < cards.size(); ++n) {
    if (cards[n].alarms != AlarmSettings{}) {
      WriteAlarmsSection(file, Section(kAlarmsPrefix, n), cards[n].alarms);
    }
  }
  WriteKeptSections(file, kept_alarms);
  if (!file.ok()) return false;

  const std::string backup = path + ".BAK";
  const bool is_configuration = path == configuration_path;
  const bool had_backup = FileExistsAtPath(backup);
  const std::optional<std::string> old_backup = ReadWholeFile(backup);
  bool backed_up = false;
  if (exists) {
    // A file cut short by a crash or a full disk never replaces a whole backup; with none, it is
    // kept all the same, as the only copy there is.
    const std::vector<std::string> missing = MissingFromFile(path, is_configuration, cards.size());
    if (!missing.empty() && old_backup &&
        MissingFromFile(backup, is_configuration, cards.size()).empty()) {
      LogInfo(path + " lacks " + MissingText(missing) + "; it was not copied over " + backup,
              kReplacedValueLogCode, false);
    } else if (!BackupFile(path)) {
      return false;
    } else {
      backed_up = true;
    }
  }
  if (CommitSettings(path, file.Composed())) return true;
  // The file stays as it was, and so does its backup, as far as the disk lets it; a backup that
  // cannot be put back still holds the whole file it was just given.
  if (backed_up && old_backup) {
    platform::ReplaceFileWhole(platform::NativePath(backup), *old_backup, true);
  } else if (backed_up && !had_backup) {
    std::remove(platform::NativePath(backup).c_str());
  }
  return false;
}

bool ReadSetupFile(const std::string& path, const std::string& configuration_path,
                   std::string& last_setup_file, std::span<CardData> cards,
                   std::vector<std::string>* not_taken) {
  return ReadSetupFileMatching(path, configuration_path, last_setup_file, cards,
                               NameMatching::kExact, not_taken);
}

std::optional<std::string> WhyNotASetupFile(const std::string& path) {
  if (!FileExistsAtPath(path)) return "does not exist";
  const std::vector<std::string> problems = WholeFileProblems(path);
  // Line ends of CR alone still read, as one line: the sections decide.
  for (const std::string& problem : problems) {
    if (problem.find("line ends") == std::string::npos) return problem;
  }
  for (const std::string& name : platform::ReadProfileSectionNames(path)) {
    if (name.size() == std::string_view(kBitsyncPrefix).size() + 1 &&
        name.starts_with(kBitsyncPrefix) && std::isdigit(static_cast<unsigned char>(name.back()))) {
      return std::nullopt;
    }
    if (name.size() == std::string_view(kIrigPrefix).size() + 1 && name.starts_with(kIrigPrefix) &&
        std::isdigit(static_cast<unsigned char>(name.back()))) {
      return std::nullopt;
    }
  }
  return "holds no BITSYNC_n or IRIG_n section";
}

bool ReadCheckedSetupFile(const std::string& path, const std::string& configuration_path,
                          std::string& last_setup_file, std::span<CardData> cards) {
  return ReadSetupFileMatching(path, configuration_path, last_setup_file, cards,
                               NameMatching::kTolerant, nullptr);
}

std::vector<std::string> CheckSetupFile(const std::string& path, std::span<const CardData> cards) {
  std::vector<std::string> problems = WholeFileProblems(path);
  if (!problems.empty()) return problems;
  bool has_card_section = false;
  for (const std::string& name : platform::ReadProfileSectionNames(path)) {
    const std::optional<size_t> bitsync = CardIndexOf(name, kBitsyncPrefix);
    const std::optional<size_t> irig = CardIndexOf(name, kIrigPrefix);
    const std::optional<size_t> alarms = CardIndexOf(name, kAlarmsPrefix);
    if (!bitsync && !irig && !alarms) continue;
    has_card_section = true;
    const size_t n = bitsync ? *bitsync : irig ? *irig : *alarms;
    CardData card = n < cards.size() ? cards[n] : CardData{};
    const char* prefix = bitsync ? kBitsyncPrefix : irig ? kIrigPrefix : kAlarmsPrefix;
    SectionReader section(path, Section(prefix, n), NameMatching::kTolerant);
    if (bitsync) {
      ReadBitsyncSection(section, card);
    } else if (irig) {
      ReadIrigSection(section, card.irig_setup);
    } else {
      ReadAlarmsSection(section, card.alarms);
    }
    AddReplacements(section, problems);
    AddUnknownKeys(path, section, problems);
  }
  if (!has_card_section) problems.push_back("holds no BITSYNC_n or IRIG_n section");
  return problems;
}
