#pragma once
// Setup files: every card's bit synchronizer and IRIG setup in a profile file, one "BITSYNC_n"
// and one "IRIG_n" section per card index n, values written as the name tables' texts. The
// configuration file ("ZORVCFG.CFG" in the start directory) has the same layout and also
// remembers the last setup file in "CommonArea". Setups in memory are the only truth: files
// are written whole and read section by section. A card's alarms, when the operator set any,
// are in an "ALARMS_n" section of their own, which earlier programs pass over.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "operator/Progzorvunit.h"

inline constexpr size_t kIrigCodeCount = 3;
// IRIG code names, indexed by SourceFormat and GeneratorFormat.
inline constexpr const char* kIrigCodeNames[kIrigCodeCount] = {"IRIG B", "IRIG A", "IRIG G"};

// A setup's loop bandwidth as the setup files name it: the model's table (models 0, 1, 4 and 5
// also keep the codes 8 and -1 outside it), none for a model without a loop bandwidth.
std::optional<std::string> LoopBandwidthText(const BitsyncSetup& setup);

// "ZORVCFG.CFG" in the start directory.
std::string ConfigurationFilePath();

// A chosen setup file path as the program keeps it: upper case where the file system ignores
// letter case (as operators' files have always been named there), unchanged where case tells
// files apart.
std::string SetupFilePathAsKept(const std::string& chosen);

// True when a setup file may be written at the path: nothing is there yet, or a file is.
bool IsSetupFilePlace(const std::string& path);

// Writes the file whole or not at all: its complete text goes to the disk in one replacement,
// after the old file has become path + ".BAK" the same way. Only a path equal to the
// configuration path (letter case included) gets the "CommonArea" section. The sections of the
// card indices beyond `cards` that the old file holds are written back unchanged, so that the
// setups of a card that is absent today survive. An old file that lacks what the program writes
// (cut short by a crash or a full disk) is logged and not copied over the backup. The writers'
// temporary files that a crash left in the folder are removed first. False, with the file and
// its backup as they were, when the file is write-protected, cannot be read, is not a file, or
// any part of the writing fails.
bool WriteSetupFile(const std::string& path, const std::string& configuration_path,
                    const std::string& last_setup_file, std::span<const CardData> cards);

// Loads each card's sections. What a file holds that is missing leaves the field as it was; a
// name matching no table row exactly gives row 0, a flag other than "YES" gives NO, and a bit
// rate the card cannot run leaves the field as it was; each value taken otherwise than written
// is a log line naming the file, section, key and value, and so is every section or key that the
// program writes and the file lacks. The bit error test is always off
// afterwards. From the configuration file, the last setup file is taken when the file it names
// exists. False when no file exists at the path.
// `not_taken`, when given, gets one line for each value replaced ("[BITSYNC_0] BitRate=...:
// ...; kept 2000000"), for the operator.
bool ReadSetupFile(const std::string& path, const std::string& configuration_path,
                   std::string& last_setup_file, std::span<CardData> cards,
                   std::vector<std::string>* not_taken = nullptr);

// Why the file at the path cannot be recalled as a setup file: it does not exist, cannot be
// read, is not a text file, or holds no "BITSYNC_n" or "IRIG_n" section (names as the program
// writes them). Nothing when it can.
std::optional<std::string> WhyNotASetupFile(const std::string& path);

// What keeps a setup file from being taken exactly as written, one text per problem: one that
// names the section, key and value ("[BITSYNC_0] InputCode=FOO: not an input code"), or one
// about the whole file ("holds control bytes: not a text file"); nothing when every value is
// valid. Unlike ReadSetupFile it takes names in any letter case, and input sources also in their
// plain form ("SE_INPUT 2"); keys that no section has are problems too. A section's values are
// judged against the setups of its card in `cards` (the model decides which loop bandwidths and
// bit rates are valid), those of other card indices against the default setups.
std::vector<std::string> CheckSetupFile(const std::string& path, std::span<const CardData> cards);

// ReadSetupFile for a file that CheckSetupFile passed: names are matched as the check matches
// them.
bool ReadCheckedSetupFile(const std::string& path, const std::string& configuration_path,
                          std::string& last_setup_file, std::span<CardData> cards);
