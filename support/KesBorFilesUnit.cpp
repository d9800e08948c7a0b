/*
 * Typed reads and whole-file writes of sectioned settings files, plus whole-file reading, copying,
 * backups and attribute tests. Reads ask platform::ReadProfileString with kAbsentMarker as the
 * default, so a missing file, section or key is told apart from a present value. Writes change a
 * SettingsText in memory, and CommitSettings and CopyFileBinary both end in ReplaceWritableFile,
 * which replaces the whole file and flushes it. The read functions change their output only on
 * success.
 */
#include "support/KesBorFilesUnit.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/files.h"
#include "platform/profile.h"
#include "support/KesBorGenUnit.h"

const char* const kAbsentMarker = "BOGUS SECTION or KEY";

namespace {

constexpr size_t kCopyChunk = 8192;
constexpr size_t kLongestPath = 259;
constexpr int kIntegerTextLength = 16;

// The stored text, or false when the file, section or key is missing. A stored value that is
// the marker itself cannot be told from a missing key, and reads as missing too.
bool ReadPresent(const std::string& file, const std::string& section, const std::string& key,
                 std::string& text) {
  text = platform::ReadProfileString(file, section, key, kAbsentMarker);
  return text != kAbsentMarker;
}

// A file the process may not write is left as it is, as writing it in place would: a rename
// over it needs only the folder's permission.
bool ReplaceWritableFile(const std::string& path, std::string_view bytes) {
  // durable is true, so the bytes are flushed to the disk before the rename.
  const std::string native = platform::NativePath(path);
  return !platform::IsWriteDenied(native) && platform::ReplaceFileWhole(native, bytes, true);
}

}  // namespace

bool ReadSettingText(const std::string& file, const std::string& section, const std::string& key,
                     std::string& value) {
  std::string text;
  if (!ReadPresent(file, section, key, text)) return false;
  value = text;
  return true;
}

bool ReadSettingInt(const std::string& file, const std::string& section, const std::string& key,
                    int base, int32_t& value) {
  std::string text;
  int32_t parsed = 0;
  // The whole text must be the number: with base 10, "12" reads as 12 and "12abc" fails, leaving
  // value as it was.
  if (!ReadPresent(file, section, key, text) || !ParseIntWhole(text, parsed, base)) return false;
  value = parsed;
  return true;
}

bool ReadSettingBool(const std::string& file, const std::string& section, const std::string& key,
                     bool& value) {
  std::string text;
  if (!ReadPresent(file, section, key, text)) return false;
  // Only the exact text YES is true; "yes", "1" or anything else reads as false and the call still
  // returns true.
  value = text == "YES";
  return true;
}

bool WriteSettingText(SettingsText& file, const std::string& section, const std::string& key,
                      const std::string& value) {
  return file.Set(section, key, value);
}

bool WriteSettingInt(SettingsText& file, const std::string& section, const std::string& key,
                     int32_t value) {
  // Zero decimals and at most 16 characters: 42 is stored as "42", -7 as "-7".
  return WriteSettingText(file, section, key, FormatFixed(kIntegerTextLength, 0, value));
}

bool WriteSettingBool(SettingsText& file, const std::string& section, const std::string& key,
                      bool value) {
  return WriteSettingText(file, section, key, YesNoText(value));
}

bool CommitSettings(const std::string& path, const SettingsText& file) {
  try {
    // Building the text may throw on memory exhaustion, which gives false before the file is
    // touched.
    return ReplaceWritableFile(path, file.Text());
  } catch (...) {
    return false;  // memory exhausted
  }
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::FILE* in = std::fopen(platform::NativePath(path).c_str(), "rb");
  if (in == nullptr) return std::nullopt;
  std::optional<std::string> bytes;
  try {
    bytes.emplace();
    char chunk[kCopyChunk];
    size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes->append(chunk, count);
    if (std::ferror(in)) bytes.reset();
  } catch (...) {
    bytes.reset();  // memory exhausted
  }
  std::fclose(in);
  return bytes;
}

bool BackupFile(const std::string& path) {
  // No file at path means nothing to back up, which gives true.
  return !FileExistsAtPath(path) || CopyFileBinary(path, path + ".BAK");
}

bool CopyFileBinary(const std::string& source, const std::string& destination) {
  const std::optional<std::string> bytes = ReadWholeFile(source);
  // The whole source is held in memory and then written through ReplaceWritableFile, so the
  // destination is replaced whole or left alone.
  return bytes && ReplaceWritableFile(destination, *bytes);
}

bool IsFileWriteProtected(const std::string& path) {
  // Where the system has no such attributes, a file this process may not write (permissions
  // or a read-only file system) reports the read-only bit.
  const std::optional<uint32_t> attributes = platform::FileAttributes(path);
  // A missing path or a folder is not write-protected.
  if (!attributes || (*attributes & platform::kAttributeDirectory)) return false;
  if (*attributes == platform::kAttributeNormal) return false;
  constexpr uint32_t kProtecting = platform::kAttributeReadOnly | platform::kAttributeSystem |
                                   platform::kAttributeCompressed | platform::kAttributeOffline;
  // Only these four bits count: a file that is hidden or archived but has none of them is not
  // protected.
  return (*attributes & kProtecting) != 0;
}

bool FileExistsAtPath(const std::string& path) {
  return platform::FileAttributes(path).has_value();
}

bool DirectoryExistsAtPath(const std::string& path) {
  return platform::IsDirectory(path);
}

std::string FileBaseName(const std::string& path) {
  try {
    // The path is cut to 259 characters, trimmed of control characters and blanks at both ends,
    // stripped of everything up to its last \, / or :, then cut at its first dot: "
    // C:\work\report.v2.txt " gives "report". With no separator find_last_of gives npos, and npos
    // + 1 is 0, so the whole text is kept.
    const std::string kept = path.substr(0, std::min(path.size(), kLongestPath));
    const auto is_control_or_blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    const auto first = std::find_if_not(kept.begin(), kept.end(), is_control_or_blank);
    const auto last = std::find_if_not(kept.rbegin(), kept.rend(), is_control_or_blank).base();
    const std::string trimmed = first < last ? std::string(first, last) : std::string();
    const std::string name = trimmed.substr(trimmed.find_last_of("\\/:") + 1);
    return name.substr(0, name.find('.'));
  } catch (...) {
    // A failed allocation gives an empty name.
    return std::string();
  }
}
