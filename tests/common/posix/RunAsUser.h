#pragma once
// Checks run as another account of the machine (as root: daemon, a member of a group the test
// set up, or nobody, a stranger). POSIX only.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace zorv_test {

// Runs `check` in a child process that has become the user, with the user's groups; the
// child's failures are printed there and fail the test here.
inline void RunAsUser(const char* name, const std::function<void()>& check) {
  const passwd* user = ::getpwnam(name);
  ASSERT_NE(user, nullptr) << name;
  const uid_t uid = user->pw_uid;
  const gid_t gid = user->pw_gid;
  const std::string login = user->pw_name;
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (::initgroups(login.c_str(), gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
      std::perror("cannot become the user");
      ::_exit(2);
    }
    check();
    const bool failed = ::testing::Test::HasFailure();
    std::fflush(nullptr);
    ::_exit(failed ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "as " << name << ": " << status;
}

}  // namespace zorv_test
