/*
 * Finds the problems in a setup file's layout that a profile reader would pass over without a
 * word, before any value is judged. SetupFileLayoutProblems first returns an empty list for files
 * that are too large, unreadable, hold stray control bytes or start with a UTF-16 mark, then walks
 * the text line by line. Each section header goes through SectionProblem, which accepts CommonArea
 * and card sections whose index CardIndexText finds within the library's cards. Two maps catch
 * repeats by case-folded name and keep the first line for the message: one for sections over the
 * whole file, one for keys that is reset at each header.
 */
#include "tools/zorvctl/ZorvctlSetupLayout.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>

#include "platform/files.h"
#include "platform/message_text.h"
#include "zorv/ZorvApi.h"

namespace zorvctl {
namespace {

// As the value check: anything larger is no setup file, and it says so.
constexpr uint64_t kLargestSetupFile = 64u << 20;
// How much of a line a problem quotes.
constexpr size_t kQuotedLength = 60;

// Only spaces and tabs count as blank; a line's trailing '\r' is taken off by the caller first.
std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Profile names are compared without regard to letter case.
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return folded;
}

// Quotes at most kQuotedLength characters, adding "..." when the line was longer, with control
// characters such as a tab escaped.
std::string Quoted(std::string_view line) {
  std::string text(line.substr(0, kQuotedLength));
  if (line.size() > kQuotedLength) text += "...";
  return "\"" + platform::ControlCharactersEscaped(text) + "\"";
}

std::string LineName(size_t number, std::string_view line) {
  return "line " + std::to_string(number) + " " + Quoted(line);
}

// The card index of a "BITSYNC_n", "IRIG_n" or "ALARMS_n" name (any letter case, n in decimal
// digits).
std::optional<std::string> CardIndexText(const std::string& folded) {
  for (const std::string_view prefix :
       {std::string_view("BITSYNC_"), std::string_view("IRIG_"), std::string_view("ALARMS_")}) {
    if (!folded.starts_with(prefix) || folded.size() == prefix.size()) continue;
    const std::string digits = folded.substr(prefix.size());
    if (std::all_of(digits.begin(), digits.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
      return digits;
    }
  }
  return std::nullopt;
}

// Why a section of this name is not read; empty when it is.
std::string SectionProblem(std::string_view name) {
  const std::string folded = Folded(name);
  if (folded == "COMMONAREA") return "";
  const std::optional<std::string> index = CardIndexText(folded);
  if (!index) {
    return "is not a section of a setup file (CommonArea, BITSYNC_n, IRIG_n, ALARMS_n); nothing "
           "in it is read";
  }
  // Leading zeros go but the last digit always stays: "007" gives "7", and for "000"
  // find_first_not_of gives npos, which is clamped to the last index and gives "0".
  const std::string digits =
      index->substr(std::min(index->find_first_not_of('0'), index->size() - 1));
  // Only a single digit can be in range, so an index such as "12" is beyond the cards without
  // being turned into a number.
  const bool within = digits.size() == 1 && digits[0] - '0' < kZorvApiMaxCards;
  if (within) return "";
  return "is of card index " + digits + ", beyond the " + std::to_string(kZorvApiMaxCards) +
         " cards of the library (indices 0 to " + std::to_string(kZorvApiMaxCards - 1) +
         "); nothing in it is checked or read";
}

}  // namespace

std::vector<std::string> SetupFileLayoutProblems(const std::string& path) {
  const std::optional<uint64_t> size = platform::RegularFileSize(path);
  if (!size || *size > kLargestSetupFile) return {};
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read that stopped short of the end of the file counts like any other unreadable file.
  if (!in.good() && !in.eof()) return {};
  const auto is_control = [](unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F;
  };
  // Tab, CR and LF are the only control bytes a text of lines may hold; any other, or DEL, ends
  // the check with no problems.
  if (std::any_of(bytes.begin(), bytes.end(), is_control)) return {};
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return {};
  std::string_view rest(bytes);
  // A UTF-8 mark is only skipped, so a first line "[CommonArea]" still begins with '['.
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);

  std::vector<std::string> problems;
  // Where each section was first given, and each key of the current section.
  std::map<std::string, size_t> sections;
  std::map<std::string, size_t> keys;
  std::string section;  // as the file spells it; empty before the first
  bool section_read = false;
  // Lines are numbered from 1 as split on '\n'; a last line without a newline is still read.
  for (size_t number = 1; !rest.empty(); ++number) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view body = Trimmed(line);
    // Blank lines and ';' comments are never problems.
    if (body.empty() || body.front() == ';') continue;
    if (body.front() == '[') {
      const size_t close = body.find(']');
      // An unclosed header ends the current section, so the keys after it are reported as outside
      // any section rather than checked against the section before.
      if (close == std::string_view::npos) {
        problems.push_back(LineName(number, line) + " has no ']': not a section");
        section.clear();
        section_read = false;
        keys.clear();
        continue;
      }
      // Text after ']' is ignored and the name trimmed, so "[ IRIG_1 ] x" names IRIG_1. An empty
      // "[]" leaves section empty, so the keys after it are reported as outside any section.
      section = std::string(Trimmed(body.substr(1, close - 1)));
      keys.clear();
      // A repeat keeps the first line's number for the message and marks the section unread, so
      // its keys are skipped below; SectionProblem is asked only of a first occurrence.
      const auto [first, added] = sections.emplace(Folded(section), number);
      section_read = added;
      if (!added) {
        problems.push_back("[" + section + "] is given twice (lines " +
                           std::to_string(first->second) + " and " + std::to_string(number) +
                           "); only the first is read");
      } else if (std::string problem = SectionProblem(section); !problem.empty()) {
        problems.push_back("[" + section + "] " + problem);
      }
      continue;
    }
    const size_t equals = body.find('=');
    if (equals == std::string_view::npos) {
      problems.push_back(LineName(number, line) + " has no '=': neither a section nor a key");
      continue;
    }
    // Only the text before the first '=' is the key; the value may hold '=' itself.
    const std::string key(Trimmed(body.substr(0, equals)));
    if (key.empty()) {
      problems.push_back(LineName(number, line) + " has no key before '='");
      continue;
    }
    // Tested after the key, so "=x" before any section is reported only for its empty key.
    if (section.empty()) {
      problems.push_back(LineName(number, line) + " is outside any section");
      continue;
    }
    // The keys of a section given twice are problems of that section already.
    if (!section_read) continue;
    // The key map is reset at each header, so the same key in two sections is no repeat.
    const auto [first, added] = keys.emplace(Folded(key), number);
    if (!added) {
      problems.push_back("[" + section + "] " + key + " is given twice (lines " +
                         std::to_string(first->second) + " and " + std::to_string(number) +
                         "); only the first is read");
    }
  }
  return problems;
}

}  // namespace zorvctl
