/*
 * Keeps a profile's sections and keys in memory in the order they were first set and writes them
 * out as "[section]" and "key=value" lines. Names are matched ignoring ASCII letter case, and
 * blanks around them are trimmed. Set accepts only entries that would read back as the same single
 * line. It then updates the matching entry or appends a new one. The AddFirstOf helpers keep only
 * the first of duplicate keys or names.
 */
#include "profile_text.h"

#include <algorithm>

namespace platform {

bool SameProfileName(std::string_view a, std::string_view b) {
  // Only A to Z fold, so "BitRate" matches "BITRATE", but other letters must be identical; texts
  // of different lengths never match.
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return fold(x) == fold(y); });
}

void AddFirstOfKey(std::vector<ProfileEntry>& entries, std::string_view key,
                   std::string_view value) {
  // The first spelling wins: a later "bitrate" after "BitRate" is dropped, so the first occurrence
  // is the one kept.
  const bool known = std::any_of(entries.begin(), entries.end(), [&](const ProfileEntry& entry) {
    return SameProfileName(entry.key, key);
  });
  if (!known) entries.push_back({std::string(key), std::string(value)});
}

void AddFirstOfName(std::vector<std::string>& names, std::string_view name) {
  const bool known = std::any_of(names.begin(), names.end(), [&](const std::string& known) {
    return SameProfileName(known, name);
  });
  if (!known) names.emplace_back(name);
}

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  const size_t first = text.find_first_not_of(kBlanks);
  // An all-blank text gives empty, which the storability check then rejects as a section or key.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool IsStorableProfileEntry(std::string_view section, std::string_view key,
                            std::string_view value) {
  // The explicit length 3 keeps the NUL in the set; a line break in any part would split the entry
  // when read back.
  constexpr std::string_view kLineBreaks("\r\n\0", 3);
  for (const std::string_view text : {section, key, value}) {
    if (text.find_first_of(kLineBreaks) != std::string_view::npos) return false;
  }
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  if (section.empty() || section.find(']') != std::string_view::npos) return false;
  // A key starting with ';' would read back as a comment and one starting with '[' as a section
  // header; an '=' would move the split between key and value.
  return !key.empty() && key.find('=') == std::string_view::npos && key.front() != ';' &&
         key.front() != '[';
}

bool ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (!IsStorableProfileEntry(section, key, value)) return false;
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  try {
    auto place = std::find_if(sections_.begin(), sections_.end(), [&](const Section& known) {
      return SameProfileName(known.name, section);
    });
    if (place == sections_.end()) {
      place = sections_.insert(sections_.end(), Section{std::string(section), {}});
    }
    auto entry =
        std::find_if(place->entries.begin(), place->entries.end(),
                     [&](const ProfileEntry& known) { return SameProfileName(known.key, key); });
    if (entry == place->entries.end()) {
      place->entries.push_back({std::string(key), std::string(value)});
    } else {
      // An existing key keeps its first spelling and its place; only the value changes, untrimmed.
      entry->value = value;
    }
    return true;
  } catch (...) {
    return false;  // memory exhausted
  }
}

std::string ProfileText::Text() const {
  std::string text;
  for (const Section& section : sections_) {
    // Lines end in CRLF on every system, with no blank line between sections.
    text.append("[").append(section.name).append("]\r\n");
    for (const ProfileEntry& entry : section.entries) {
      text.append(entry.key).append("=").append(entry.value).append("\r\n");
    }
  }
  return text;
}

}  // namespace platform
