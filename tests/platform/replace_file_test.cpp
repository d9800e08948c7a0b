/*
 * Tests platform::ReplaceFileWhole, which writes a file's whole new content, both with and without
 * its durable flag. Each test gets a folder named from the process id and the test name, so
 * parallel runs and tests never share one. SetUp clears whatever a previous run left there, and
 * TearDown deletes the folder without throwing. EntryCount counts every entry in the folder, so a
 * matching count shows that no temporary file was left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

class ReplaceFileWhole : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("zorv_replace_" + std::to_string(platform::ProcessId()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Names in the folder other than the ones the test made: left-over temporary files.
  size_t EntryCount() const {
    // Counts every entry, not only the test's own, and does not descend into subfolders.
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  fs::path folder_;
};

TEST_F(ReplaceFileWhole, CreatesAndReplacesLeavingNoTemporaryFile) {
  // Each pass creates its own file with one write and replaces it with a second, so exactly two
  // files and nothing else should remain.
  for (const bool durable : {false, true}) {
    const std::string path = Path(durable ? "durable.cfg" : "quick.cfg");
    ASSERT_TRUE(platform::ReplaceFileWhole(path, "first\r\n", durable));
    ASSERT_TRUE(platform::ReplaceFileWhole(path, "second\r\n", durable));
    EXPECT_EQ(Read(path), "second\r\n");
  }
  EXPECT_EQ(EntryCount(), 2u);
}

TEST_F(ReplaceFileWhole, AFailureLeavesTheTargetAndTheFolderAsTheyWere) {
  // A folder in the target's place cannot be replaced by a file.
  fs::create_directory(Path("taken"));
  EXPECT_FALSE(platform::ReplaceFileWhole(Path("taken"), "text", true));
  EXPECT_TRUE(fs::is_directory(Path("taken")));
  // No folder to write the new file in.
  EXPECT_FALSE(platform::ReplaceFileWhole(Path("missing/file.cfg"), "text", true));
  // Only the folder made above remains: neither call left a temporary file, and the missing
  // subfolder was not created.
  EXPECT_EQ(EntryCount(), 1u);
}

#ifndef _WIN32
TEST_F(ReplaceFileWhole, KeepsPermissionsAndReplacesTheFileALinkNames) {
  const std::string real = Path("real.cfg");
  ASSERT_TRUE(platform::ReplaceFileWhole(real, "old", false));
  // Owner read-write and group read, a mode the replacement must keep instead of taking a new
  // file's default.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(real, Path("link.cfg"));
  // Writing through the link must replace the file it names and leave the link itself in place.
  ASSERT_TRUE(platform::ReplaceFileWhole(Path("link.cfg"), "new", true));
  EXPECT_TRUE(fs::is_symlink(Path("link.cfg")));
  EXPECT_EQ(Read(real), "new");
  EXPECT_EQ(fs::status(real).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
#endif

}  // namespace
