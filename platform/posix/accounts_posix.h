#pragma once
// The machine's accounts and groups as the refusals name them, looked up without the
// functions that share one static buffer between threads.

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

// "nobody (uid 65534)", or "uid N" for a number no account has.
std::string UserText(uid_t uid);
// The group's name, or "gid N".
std::string GroupName(gid_t gid);
std::optional<gid_t> FindGroup(const char* name);
// True when the account of the number is in the group, as its primary group or a further one.
bool IsGroupMember(uid_t uid, gid_t gid);

}  // namespace platform
