/*
 * Checks the INI settings helpers in a scratch profile folder. Reads report whether the key was
 * present and, when it was not, leave the caller's value untouched. Writes collect in a
 * SettingsText in memory and reach the file only through CommitSettings, which leaves the old file
 * intact when it cannot write. The later tests cover the byte-exact .BAK backup, binary copying,
 * the existence and write-protection queries, and FileBaseName's trimming of paths.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "profile_files.h"
#include "support/KesBorFilesUnit.h"

namespace {

// file_ is the full path of setup.ini in the fixture's folder. It is set after the base SetUp has
// run, and no test finds the file there until it stores or commits one.
class Settings : public ProfileFolder {
 protected:
  void SetUp() override {
    ProfileFolder::SetUp();
    file_ = PathOf("setup.ini");
  }
  std::string file_;
};

// "K=" counts as present: text becomes "", the number 0 and the flag false, and every read returns
// true.
TEST_F(Settings, EmptyValueIsPresent) {
  Store("setup.ini", "[S]\r\nK=\r\n");
  std::string text = "unchanged";
  int32_t number = 7;
  bool flag = true;
  EXPECT_TRUE(ReadSettingText(file_, "S", "K", text));
  EXPECT_TRUE(ReadSettingInt(file_, "S", "K", 10, number));
  EXPECT_TRUE(ReadSettingBool(file_, "S", "K", flag));
  EXPECT_EQ(text, "");
  EXPECT_EQ(number, 0);
  EXPECT_FALSE(flag);
}

TEST_F(Settings, MissingOrMarkerValueLeavesTheCallersDefault) {
  // The marker text, bare or in quotes, is treated like a missing key, a missing section or a
  // missing file: false, and the default stays.
  Store("setup.ini", "[S]\r\nMarker=BOGUS SECTION or KEY\r\nQuoted=\"BOGUS SECTION or KEY\"\r\n");
  const struct {
    std::string file, section, key;
  } absent[] = {
      {file_, "S", "Marker"},
      {file_, "S", "Quoted"},
      {file_, "S", "Missing"},
      {file_, "Missing", "K"},
      {PathOf("missing.ini"), "S", "K"},
  };
  for (const auto& where : absent) {
    std::string text = "default";
    int32_t number = 42;
    bool flag = true;
    EXPECT_FALSE(ReadSettingText(where.file, where.section, where.key, text)) << where.key;
    EXPECT_FALSE(ReadSettingInt(where.file, where.section, where.key, 10, number)) << where.key;
    EXPECT_FALSE(ReadSettingBool(where.file, where.section, where.key, flag)) << where.key;
    EXPECT_EQ(text, "default");
    EXPECT_EQ(number, 42);
    EXPECT_TRUE(flag);
  }
}

// A number must be the whole value. A leading blank and a sign are allowed, and INT32_MIN is read.
// Trailing letters, a 0x prefix, a decimal point, 2147483648 (one past INT32_MAX) and longer
// overflows are all refused, and 99 stays.
TEST_F(Settings, IntegersParseWholeOrNotAtAll) {
  const struct {
    const char* stored;
    bool present;
    int32_t expected;
  } cases[] = {
      {"19200", true, 19200},
      {" 12", true, 12},
      {"-42", true, -42},
      {"+7", true, 7},
      {"-2147483648", true, INT32_MIN},
      {"12abc", false, 99},
      {"0x10", false, 99},
      {"1.5", false, 99},
      {"2147483648", false, 99},
      {"99999999999", false, 99},
      {"abc", false, 99},
  };
  for (const auto& c : cases) {
    // Each row rewrites the whole file.
    Store("setup.ini", std::string("[S]\r\nK=") + c.stored + "\r\n");
    int32_t number = 99;
    EXPECT_EQ(ReadSettingInt(file_, "S", "K", 10, number), c.present) << c.stored;
    EXPECT_EQ(number, c.expected) << c.stored;
  }
}

// Only upper-case YES, with blanks around it trimmed, is true. Every other value is still present,
// and so returns true, but reads as false.
TEST_F(Settings, OnlyUpperCaseYesIsTrue) {
  const struct {
    const char* stored;
    bool expected;
  } cases[] = {{"YES", true}, {" YES ", true}, {"yes", false}, {"Yes", false},
               {"1", false},  {"TRUE", false}, {"NO", false}};
  for (const auto& c : cases) {
    Store("setup.ini", std::string("[S]\r\nK=") + c.stored + "\r\n");
    // Starts opposite to the expected flag, so each row proves the read wrote it.
    bool flag = !c.expected;
    EXPECT_TRUE(ReadSettingBool(file_, "S", "K", flag)) << c.stored;
    EXPECT_EQ(flag, c.expected) << c.stored;
  }
}

TEST_F(Settings, WritesRoundTripAndProduceWindowsLines) {
  // Writes only change this in-memory text: the file is still absent just before CommitSettings.
  SettingsText text;
  ASSERT_TRUE(WriteSettingText(text, "CommonArea", "LastFile", "C:\\Setups\\bench.ini"));
  ASSERT_TRUE(WriteSettingText(text, "CommonArea", "Note", "two  blanks"));
  ASSERT_TRUE(WriteSettingInt(text, "BITSYNC_1", "BitRate", 1024000));
  ASSERT_TRUE(WriteSettingInt(text, "BITSYNC_1", "Offset", -42));
  ASSERT_TRUE(WriteSettingInt(text, "BITSYNC_1", "Lowest", INT32_MIN));
  ASSERT_TRUE(WriteSettingBool(text, "BITSYNC_1", "BerTestingEnabled", true));
  ASSERT_TRUE(WriteSettingBool(text, "BITSYNC_1", "ExtBerMode", false));
  EXPECT_FALSE(std::filesystem::exists(file_));
  ASSERT_TRUE(CommitSettings(file_, text));
  // Lines end in CRLF. Sections and keys keep the order they were first written in, booleans are
  // written as YES and NO, and a double blank inside a value survives.
  const std::string written =
      "[CommonArea]\r\nLastFile=C:\\Setups\\bench.ini\r\nNote=two  blanks\r\n"
      "[BITSYNC_1]\r\nBitRate=1024000\r\nOffset=-42\r\nLowest=-2147483648\r\n"
      "BerTestingEnabled=YES\r\nExtBerMode=NO\r\n";
  EXPECT_EQ(Load("setup.ini"), written);

  std::string value;
  int32_t number = 0;
  bool flag = false;
  // Sections and keys are matched without regard to case.
  EXPECT_TRUE(ReadSettingText(file_, "commonarea", "lastfile", value));
  EXPECT_EQ(value, "C:\\Setups\\bench.ini");
  EXPECT_TRUE(ReadSettingInt(file_, "BITSYNC_1", "Lowest", 10, number));
  EXPECT_EQ(number, INT32_MIN);
  EXPECT_TRUE(ReadSettingBool(file_, "BITSYNC_1", "BerTestingEnabled", flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(ReadSettingBool(file_, "BITSYNC_1", "ExtBerMode", flag));
  EXPECT_FALSE(flag);

  // A key written again keeps its place and first spelling; a section named again in another
  // case is the same section.
  ASSERT_TRUE(WriteSettingInt(text, "bitsync_1", "bitrate", 19200));
  ASSERT_TRUE(CommitSettings(file_, text));
  std::string expected = written;
  // Worked: only "1024000" becomes "19200". The line keeps its place and its first spelling,
  // "[BITSYNC_1]" and "BitRate", though it was written as "bitsync_1"/"bitrate".
  expected.replace(expected.find("1024000"), 7, "19200");
  EXPECT_EQ(Load("setup.ini"), expected);
}

TEST_F(Settings, AWriteThatCannotBeMadeLeavesTheFileAsItWas) {
  SettingsText text;
  // A value holding a line break is refused, and the same text still accepts the next write.
  EXPECT_FALSE(WriteSettingText(text, "S", "K", "line\r\nbreak"));
  ASSERT_TRUE(WriteSettingText(text, "S", "K", "new"));
  // A commit into a missing folder fails.
  EXPECT_FALSE(CommitSettings(PathOf("absent/setup.ini"), text));

  Store("setup.ini", "[S]\r\nK=old\r\n");
  MakeReadOnly("setup.ini");
  // The ASSERT first shows that the read-only bits really bind in this run, and only then is the
  // refused commit judged.
  zorv_test::RunUnprivileged(folder_, [&] {
    ASSERT_TRUE(platform::IsWriteDenied(file_));
    EXPECT_FALSE(CommitSettings(file_, text));
  });
  // The old content is untouched after the failed commit.
  EXPECT_EQ(Load("setup.ini"), "[S]\r\nK=old\r\n");
}

// Every byte value appears, zero included. The i / 256 term shifts the pattern in each 256-byte
// block: i = 1 gives 7, and i = 256 gives 1792 + 1 = 1793, which is stored as 1.
std::string BinaryBytes(size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  return bytes;
}

TEST_F(Settings, BackupCopiesEveryByteAndOverwritesTheOldBackup) {
  // The sizes include an empty file, exact multiples of 8192 and a size that is no such multiple.
  for (const size_t size : {size_t{0}, size_t{100}, size_t{8192}, size_t{16384}, size_t{20000}}) {
    const std::string bytes = BinaryBytes(size);
    Store("setup.ini", bytes);
    // A longer old backup must be replaced whole: the size-0 row expects an empty .BAK afterwards.
    Store("setup.ini.BAK", "older backup that is longer than nothing");
    EXPECT_TRUE(BackupFile(file_));
    EXPECT_EQ(Load("setup.ini.BAK"), bytes) << size;
  }
}

TEST_F(Settings, BackupOfAMissingFileCreatesNothing) {
  // A missing source counts as success and creates no .BAK.
  EXPECT_TRUE(BackupFile(file_));
  EXPECT_FALSE(std::filesystem::exists(file_ + ".BAK"));
}

// A file that cannot be read to its end (here a folder in its place) never becomes the backup.
TEST_F(Settings, ABackupThatCannotBeMadeLeavesTheOldBackup) {
  // A folder in the file's place can be opened by name but not read as a file.
  std::filesystem::create_directory(file_);
  Store("setup.ini.BAK", "[S]\r\nK=kept\r\n");
  EXPECT_FALSE(BackupFile(file_));
  EXPECT_EQ(Load("setup.ini.BAK"), "[S]\r\nK=kept\r\n");
}

TEST_F(Settings, CopyFailsWhenEitherSideCannotBeOpened) {
  // A missing source creates no destination.
  EXPECT_FALSE(CopyFileBinary(PathOf("missing.ini"), PathOf("copy.ini")));
  EXPECT_FALSE(std::filesystem::exists(PathOf("copy.ini")));
  Store("setup.ini", "[S]\r\n");
  // A destination in a missing folder fails, and the source stays as it was.
  EXPECT_FALSE(CopyFileBinary(file_, PathOf("absent/copy.ini")));
  EXPECT_EQ(Load("setup.ini"), "[S]\r\n");
}

// FileExistsAtPath is also true for a folder, while DirectoryExistsAtPath is true only for a
// folder. Write protection is false for a writable file, a dot-named file, a folder and a missing
// path.
TEST_F(Settings, FileTests) {
  Store("setup.ini", "[S]\r\n");
  Store(".hidden.ini", "[S]\r\n");
  std::filesystem::create_directory(PathOf("dir"));

  EXPECT_TRUE(FileExistsAtPath(file_));
  EXPECT_TRUE(FileExistsAtPath(PathOf("dir")));
  EXPECT_FALSE(FileExistsAtPath(PathOf("missing.ini")));
  EXPECT_TRUE(DirectoryExistsAtPath(PathOf("dir")));
  EXPECT_FALSE(DirectoryExistsAtPath(file_));
  EXPECT_FALSE(DirectoryExistsAtPath(PathOf("missing")));

  EXPECT_FALSE(IsFileWriteProtected(file_));
  EXPECT_FALSE(IsFileWriteProtected(PathOf(".hidden.ini")));
  EXPECT_FALSE(IsFileWriteProtected(PathOf("dir")));
  EXPECT_FALSE(IsFileWriteProtected(PathOf("missing.ini")));
}

TEST_F(Settings, ReadOnlyFileIsWriteProtected) {
  Store("setup.ini", "[S]\r\n");
  MakeReadOnly("setup.ini");
  // Run unprivileged so that the read-only bits bind, which the ASSERT confirms.
  zorv_test::RunUnprivileged(folder_, [&] {
    ASSERT_TRUE(platform::IsWriteDenied(file_));
    EXPECT_TRUE(IsFileWriteProtected(file_));
  });
}

// Both separators and a drive colon end the folder part. Blanks and control characters around the
// path are trimmed, and the extension is cut at the first dot ("setup.v2.ini" gives "setup"). The
// result is kept to 256 characters: 300 x's give 256.
TEST(FileBaseName, KeepsTheNameWithoutFolderAndExtension) {
  const struct {
    std::string path, expected;
  } cases[] = {
      {"C:\\dir\\setup.v2.ini", "setup"},
      {"/home/op/setups/bench.ini", "bench"},
      {"C:bench.ini", "bench"},
      {" \t\x01setup.ini\r\n", "setup"},
      {"noextension", "noextension"},
      {"C:\\dir\\.ini", ""},
      {"C:\\dir\\", ""},
      {"", ""},
      {"C:\\" + std::string(300, 'x') + ".ini", std::string(256, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(FileBaseName(c.path), c.expected) << c.path;
}

}  // namespace
