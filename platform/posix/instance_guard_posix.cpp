#include <sys/file.h>
#include <unistd.h>

#include <cctype>

#include "platform/instance_guard.h"
#include "state_folder_posix.h"

namespace platform {
namespace {

std::string LockFileName(const std::string& name) {
  std::string file = "zorv-";
  for (const char c : name) file += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return file + ".lock";
}

}  // namespace

// Each holder keeps a shared lock on the file; a newcomer that cannot take it exclusively
// knows that someone holds it. A lock on a separate open file conflicts within one process too.
// Neither lock is waited for: a holder that never lets go must not keep anyone waiting.
InstanceGuard::InstanceGuard(const std::string& name, const std::string& lock_folder) {
  const intptr_t fd = OpenStateLockFile(lock_folder, LockFileName(name), failure_);
  if (fd < 0) {
    already_running_ = true;
    return;
  }
  handle_ = fd;
  already_running_ = ::flock(static_cast<int>(fd), LOCK_EX | LOCK_NB) != 0;
  ::flock(static_cast<int>(fd), LOCK_SH | LOCK_NB);
}

InstanceGuard::~InstanceGuard() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace platform
