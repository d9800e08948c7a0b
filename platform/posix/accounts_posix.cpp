/*
 * Looks up accounts and groups with the reentrant getpwuid_r, getgrgid_r, getgrnam_r and
 * getgrouplist, each into a buffer of its own, and turns them into the texts that refusals print.
 * AccountOf gives the name and primary group that both UserText and IsGroupMember start from; a
 * failed lookup becomes a number in text, an empty optional or false.
 */
#include "accounts_posix.h"

#include <grp.h>
#include <pwd.h>

#include <vector>

namespace platform {
namespace {

struct Account {
  std::string name;
  gid_t group = 0;
};

// Empty when the lookup fails or no account has the number; the 4096-byte buffer is the only one
// tried.
std::optional<Account> AccountOf(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return Account{found->pw_name, found->pw_gid};
}

}  // namespace

std::string UserText(uid_t uid) {
  const std::string number = "uid " + std::to_string(uid);
  const std::optional<Account> account = AccountOf(uid);
  return account ? account->name + " (" + number + ")" : number;
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return "gid " + std::to_string(gid);
  }
  return found->gr_name;
}

std::optional<gid_t> FindGroup(const char* name) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return found->gr_gid;
}

bool IsGroupMember(uid_t uid, gid_t gid) {
  const std::optional<Account> account = AccountOf(uid);
  if (!account) return false;
  // When the account is in more groups than count, getgrouplist returns -1 and sets count to the
  // number needed, so the second call with the resized vector gets them all; the resize after it
  // trims the vector to the groups found.
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (::getgrouplist(account->name.c_str(), account->group, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (::getgrouplist(account->name.c_str(), account->group, groups.data(), &count) < 0) {
      return false;
    }
  }
  groups.resize(static_cast<size_t>(count));
  for (const gid_t member_of : groups) {
    if (member_of == gid) return true;
  }
  return false;
}

}  // namespace platform
