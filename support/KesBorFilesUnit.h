#pragma once
// Typed access to sectioned key/value (profile) files, backups and file tests.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/profile.h"

extern const char* const kAbsentMarker;  // "BOGUS SECTION or KEY"

bool ReadSettingText(const std::string& file, const std::string& section, const std::string& key,
                     std::string& value);
bool ReadSettingInt(const std::string& file, const std::string& section, const std::string& key,
                    int base, int32_t& value);
bool ReadSettingBool(const std::string& file, const std::string& section, const std::string& key,
                     bool& value);

// A settings file is composed in memory and written whole: the writes set its keys (false for
// a name or value that would not read back as written), and CommitSettings replaces the file
// with it in one step, flushed to the disk, so that the file on disk is always either the old
// one or the new one.
using SettingsText = platform::ProfileText;
bool WriteSettingText(SettingsText& file, const std::string& section, const std::string& key,
                      const std::string& value);
bool WriteSettingInt(SettingsText& file, const std::string& section, const std::string& key,
                     int32_t value);
bool WriteSettingBool(SettingsText& file, const std::string& section, const std::string& key,
                      bool value);
// False, with the file as it was, when it cannot be replaced.
bool CommitSettings(const std::string& path, const SettingsText& file);

// The file's bytes; nothing when it cannot be read to its end.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Makes path + ".BAK" a copy of the file, whole or not at all. True when there is no file to
// copy; false when the file cannot be read or the copy cannot be written, and the backup is
// then as it was.
bool BackupFile(const std::string& path);
// The destination becomes a copy of the source, whole or not at all; false when it could not.
bool CopyFileBinary(const std::string& source, const std::string& destination);
bool IsFileWriteProtected(const std::string& path);
bool FileExistsAtPath(const std::string& path);
bool DirectoryExistsAtPath(const std::string& path);
std::string FileBaseName(const std::string& path);
