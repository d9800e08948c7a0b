// The machine's state folder as another local account would attack it. Run by private_run.sh:
// as root, in a mount namespace of its own with /run on a fresh tmpfs and a group "zorv"
// whose only member is the system user daemon; nobody (65534) is the stranger.

#include "platform/state_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "platform/instance_guard.h"
#include "tests/common/posix/RunAsUser.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr const char* kLockName = "Protect ZorvApp";
constexpr const char* kLockFile = "zorv-Protect_ZorvApp.lock";
constexpr const char* kRecord = "zorv-control-pci-3-4-0.rec";

gid_t CardsGroup() {
  const group* cards = ::getgrnam(platform::kCardsGroup);
  return cards ? cards->gr_gid : 0;
}

std::string Slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class MachineStateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0 || !fs::exists("/run") || CardsGroup() == 0) {
      GTEST_SKIP() << "runs as root under private_run.sh";
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::remove_all(victim_, ignored);
    fs::create_directories(victim_);
    std::ofstream(victim_ / "file") << "root's own\n";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::remove_all(victim_, ignored);
  }

  // The folder as the package's boot-time entry makes it.
  void MakeFolder() { ASSERT_EQ(platform::CheckStateFolder(folder_), ""); }
  fs::path InFolder(const char* name) const { return fs::path(folder_) / name; }
  void GiveTo(const fs::path& path, uid_t uid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, static_cast<gid_t>(-1)), 0) << path;
  }

  const std::string folder_ = platform::MachineStateFolder();
  const fs::path victim_ = "/run/zorv-test-victim";
};

TEST_F(MachineStateFolder, IsMadeByRootForTheCardsGroupAlone) {
  MakeFolder();
  struct stat info {};
  ASSERT_EQ(::lstat(folder_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 02770u);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_gid, CardsGroup());
}

// What another account could have put at the folder's name before the package made it.
TEST_F(MachineStateFolder, APreparedFolderIsNotUsedNorWrittenThrough) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder, const fs::path& victim)> prepare;
    const char* said;
  };
  const Case cases[] = {
      {"a link to another folder",
       [](const std::string& folder, const fs::path& victim) {
         fs::create_directory_symlink(victim, folder);
       },
       "is a link"},
      {"a stranger's folder",
       [](const std::string& folder, const fs::path&) {
         fs::create_directory(folder);
         ASSERT_EQ(::chown(folder.c_str(), kNobody, 0), 0);
       },
       "belongs to nobody (uid 65534), not root"},
      {"a folder every user may write",
       [](const std::string& folder, const fs::path&) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::all);
       },
       "writable by every user"},
      {"a file", [](const std::string& folder, const fs::path&) { std::ofstream(folder) << ""; },
       "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    c.prepare(folder_, victim_);

    EXPECT_NE(platform::CheckStateFolder(folder_).find(c.said), std::string::npos)
        << platform::CheckStateFolder(folder_);
    EXPECT_NE(platform::ReplaceStateFile(folder_, kRecord, "PowerUp=x\nControl=13\n"), "");
    EXPECT_EQ(platform::ReadStateFile(folder_, kRecord, 256).outcome,
              platform::StateFileReading::Outcome::kRefused);
    const platform::InstanceGuard guard(kLockName, folder_);
    EXPECT_TRUE(guard.AlreadyRunning());
    EXPECT_NE(guard.Failure(), "");
    EXPECT_FALSE(fs::exists(victim_ / kRecord));
    EXPECT_FALSE(fs::exists(victim_ / kLockFile));
  }
}

// What a member or a stranger could have put at a file's name: never followed, never trusted
// unless root, this account or a member of the group owns it.
TEST_F(MachineStateFolder, APlantedFileIsLeftAloneAndNothingIsWrittenThroughIt) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& at, const fs::path& victim)> plant;
    const char* said;
  };
  const Case cases[] = {
      {"a link to root's file",
       [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim / "file", at); },
       "is a link"},
      {"a stranger's file",
       [](const fs::path& at, const fs::path&) {
         std::ofstream(at) << "PowerUp=x\nControl=13\n";
         ASSERT_EQ(::chown(at.c_str(), kNobody, static_cast<gid_t>(-1)), 0);
       },
       "belongs to nobody (uid 65534), who is not in the group zorv"},
      {"a file of a number that no account has",
       [](const fs::path& at, const fs::path&) {
         std::ofstream(at) << "PowerUp=x\nControl=13\n";
         ASSERT_EQ(::chown(at.c_str(), 54321, static_cast<gid_t>(-1)), 0);
       },
       "belongs to uid 54321, who is not in the group zorv"},
      {"a second name of root's file",
       [](const fs::path& at, const fs::path& victim) {
         fs::create_hard_link(victim / "file", at);
       },
       "hard links"},
      {"a pipe that no one writes",
       [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0660), 0); },
       "not a regular file"},
  };
  MakeFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {kRecord, kLockFile}) {
      std::error_code ignored;
      fs::remove(InFolder(name), ignored);
      c.plant(InFolder(name), victim_);
    }

    const platform::StateFileReading reading = platform::ReadStateFile(folder_, kRecord, 256);
    EXPECT_EQ(reading.outcome, platform::StateFileReading::Outcome::kRefused);
    EXPECT_NE(reading.problem.find(c.said), std::string::npos) << reading.problem;
    EXPECT_EQ(reading.text, "");
    EXPECT_NE(platform::ReplaceStateFile(folder_, kRecord, "PowerUp=x\nControl=13\n"), "");
    const platform::InstanceGuard guard(kLockName, folder_);
    EXPECT_TRUE(guard.AlreadyRunning());
    EXPECT_NE(guard.Failure().find(c.said), std::string::npos) << guard.Failure();
    EXPECT_EQ(Slurp(victim_ / "file"), "root's own\n");
  }
}

TEST_F(MachineStateFolder, AMembersFilesAreTrustedAndRecordsAreReplacedWhole) {
  MakeFolder();
  zorv_test::RunAsUser("daemon", [&] {
    EXPECT_EQ(platform::ReplaceStateFile(folder_, kRecord, "PowerUp=a\nControl=12\n"), "");
    const platform::InstanceGuard guard(kLockName, folder_);
    EXPECT_FALSE(guard.AlreadyRunning()) << guard.Failure();
  });
  struct stat lock {};
  ASSERT_EQ(::stat(InFolder(kLockFile).c_str(), &lock), 0);
  EXPECT_EQ(lock.st_mode & 0777, 0660u) << "every member takes the lock";
  EXPECT_EQ(lock.st_gid, CardsGroup());

  const platform::StateFileReading reading = platform::ReadStateFile(folder_, kRecord, 256);
  EXPECT_EQ(reading.outcome, platform::StateFileReading::Outcome::kRead) << reading.problem;
  EXPECT_EQ(reading.text, "PowerUp=a\nControl=12\n");
  EXPECT_EQ(platform::ReplaceStateFile(folder_, kRecord, "PowerUp=a\nControl=13\n"), "");
  EXPECT_EQ(Slurp(InFolder(kRecord)), "PowerUp=a\nControl=13\n");
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
    EXPECT_TRUE(entry.path().filename() == kRecord || entry.path().filename() == kLockFile)
        << "left behind: " << entry.path();
  }
}

TEST_F(MachineStateFolder, AStrangerIsToldWhichGroupToJoin) {
  MakeFolder();
  zorv_test::RunAsUser("nobody", [&] {
    const platform::InstanceGuard guard(kLockName, folder_);
    EXPECT_TRUE(guard.AlreadyRunning());
    EXPECT_NE(guard.Failure().find("join it (adduser USER zorv) and log in again"),
              std::string::npos)
        << guard.Failure();
    EXPECT_EQ(platform::ReadStateFile(folder_, kRecord, 256).outcome,
              platform::StateFileReading::Outcome::kRefused);
  });
}

TEST_F(MachineStateFolder, AHolderIsSeenByEveryMemberAndKeepsNobodyWaiting) {
  MakeFolder();
  {
    const platform::InstanceGuard held(kLockName, folder_);
    ASSERT_FALSE(held.AlreadyRunning()) << held.Failure();
    zorv_test::RunAsUser("daemon", [&] {
      const platform::InstanceGuard second(kLockName, folder_);
      EXPECT_TRUE(second.AlreadyRunning());
      EXPECT_EQ(second.Failure(), "");
    });
  }
  // A holder that keeps the lock exclusively, as a stuck or hostile process of the group would:
  // the next program must say so at once, not wait for it. Real time, with a bound far above an
  // answer that does not wait.
  const int stuck = ::open(InFolder(kLockFile).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(stuck, 0);
  ASSERT_EQ(::flock(stuck, LOCK_EX), 0);
  std::future<bool> answer = std::async(std::launch::async, [&] {
    return platform::InstanceGuard(kLockName, folder_).AlreadyRunning();
  });
  const bool answered = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  ::close(stuck);  // also lets a guard that did wait go on, so the test ends either way
  EXPECT_TRUE(answered) << "the guard waited for the holder";
  EXPECT_TRUE(answer.get());
}

}  // namespace
