#include "platform/instance_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

// A name of this test's own, so that tests running beside it (in other processes too) never
// hold it.
std::string TestName() {
  return "Protect InstanceGuardTest " + std::to_string(platform::ProcessId()) + " " +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The lock files go to a folder of the test's own (the machine's is tested in
// state_folder_test.cpp); the probe processes are told the folder. On Windows the guard is a
// kernel object and makes no file.
class InstanceGuard : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string Folder() const { return folder_.string(); }

  int ProbeInAnotherProcess(const std::vector<std::string>& arguments) {
    const platform::ProgramRun run = platform::RunProgram(INSTANCE_GUARD_PROBE, arguments);
    EXPECT_TRUE(run.started);
    return run.exit_code;
  }
  int ProbeInAnotherProcess() { return ProbeInAnotherProcess({TestName(), Folder()}); }

 private:
  const fs::path folder_ =
      fs::temp_directory_path() / ("zorv_instance_guard_" + std::to_string(platform::ProcessId()));
};

TEST_F(InstanceGuard, SeenByALaterGuardInThisProcessUntilItEnds) {
  auto first = std::make_unique<platform::InstanceGuard>(TestName(), Folder());
  EXPECT_FALSE(first->AlreadyRunning());
  EXPECT_EQ(first->Failure(), "");
  EXPECT_TRUE(platform::InstanceGuard(TestName(), Folder()).AlreadyRunning());
  first.reset();
  EXPECT_FALSE(platform::InstanceGuard(TestName(), Folder()).AlreadyRunning());
}

TEST_F(InstanceGuard, SeenByAnotherProcess) {
  EXPECT_EQ(ProbeInAnotherProcess(), 0);
  {
    const platform::InstanceGuard held(TestName(), Folder());
    EXPECT_EQ(ProbeInAnotherProcess(), 1);
  }
  EXPECT_EQ(ProbeInAnotherProcess(), 0);
}

TEST_F(InstanceGuard, ALaterGuardThatFoundAHolderDoesNotHideIt) {
  const platform::InstanceGuard first(TestName(), Folder());
  { const platform::InstanceGuard second(TestName(), Folder()); }
  EXPECT_EQ(ProbeInAnotherProcess(), 1);
}

}  // namespace
