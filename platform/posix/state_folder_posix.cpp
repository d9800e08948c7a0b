/*
 * Opens a state folder only after checks: it must not be a link, must belong to root or the
 * effective user, and must not be writable by every user; root creates it when missing. It then
 * reads, atomically replaces, or opens for locking one file inside it. Each public function opens
 * and checks the folder again and reaches the file through openat on that folder's descriptor, so
 * a name swapped after the checks cannot send it elsewhere. Every opened file then passes
 * FileProblem. Problems come back as readable text, where an empty string means none.
 */
#include "state_folder_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "accounts_posix.h"
#include "descriptor_posix.h"
#include "platform/files.h"
#include "platform/state_folder.h"

namespace platform {
namespace {

// Root and the group may write; nobody else may even look.
constexpr mode_t kMachineFolderMode = 02770;
// A folder made without the group (none on the machine yet) is root's alone.
constexpr mode_t kRootOnlyFolderMode = 0700;
// Read by the group's members; replaced, never rewritten, so nobody needs to write it.
constexpr mode_t kStateFileMode = 0640;
// Every user of the cards takes the lock, so every member opens it for writing.
constexpr mode_t kLockFileMode = 0660;
// Bounds the retries when a temporary or lock file name is taken (EEXIST) by a process racing for
// the same name.
constexpr int kCreateAttempts = 8;

std::string JoinTheGroup() {
  return std::string("only root and the group ") + kCardsGroup +
         " may use the cards: join it (adduser USER " + kCardsGroup + ") and log in again";
}

// Turns the errno of a failed folder open into the text handed to the user.
std::string FolderOpenProblem(const std::string& folder, int error) {
  // A link opened as a folder without following it fails as "not a folder".
  struct stat info {};
  // lstat settles which case it is: a real link always gets the link text, while anything else
  // that is not a folder keeps ENOTDIR.
  if ((error == ENOTDIR || error == ELOOP) && ::lstat(folder.c_str(), &info) == 0 &&
      S_ISLNK(info.st_mode)) {
    error = ELOOP;
  }
  switch (error) {
    case ENOENT:
      return folder +
             " does not exist: the package zorv-tools makes it at boot "
             "(systemd-tmpfiles --create zorv.conf), and a program run as root does";
    case EACCES:
      return folder + ": " + JoinTheGroup();
    case ELOOP:
      return folder + " is a link, not a folder: it is not used";
    case ENOTDIR:
      return folder + " is not a folder: it is not used";
    default:
      return folder + ": " + std::strerror(error);
  }
}

// Made by root only: another account could not have made it in /run, and an account that
// cannot make it cannot use it anyway.
void MakeFolderAsRoot(const std::string& folder) {
  // A non-root caller does nothing here, so the retried open in OpenTrustedFolder reports its own
  // failure.
  if (::geteuid() != 0) return;
  const std::optional<gid_t> group = FindGroup(kCardsGroup);
  const mode_t mode = group ? kMachineFolderMode : kRootOnlyFolderMode;
  // If mkdir fails, for instance because another process made the folder first, the retried open
  // simply finds whatever is there.
  if (::mkdir(folder.c_str(), mode) != 0) return;
  // Set again: the process's umask took bits away and mkdir ignores the set-group bit.
  if (group && ::chown(folder.c_str(), 0, *group) != 0) return;
  ::chmod(folder.c_str(), mode);
}

// The folder opened without following a link, or -1 and why not.
int OpenTrustedFolder(const std::string& folder, std::string& problem, struct stat& info) {
  // An empty path stands for a user without a runtime folder.
  if (folder.empty()) {
    problem = "no state folder: this user has no runtime folder";
    return -1;
  }
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Only a missing folder is created; every other open failure is reported as it is.
  if (fd < 0 && errno == ENOENT) {
    MakeFolderAsRoot(folder);
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    problem = FolderOpenProblem(folder, errno);
    return -1;
  }
  Descriptor opened(fd);
  if (::fstat(fd, &info) != 0) {
    problem = folder + ": " + std::strerror(errno);
    return -1;
  }
  // Only root or the effective user may own the folder.
  if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
    problem = folder + " belongs to " + UserText(info.st_uid) +
              ", not root: it is not used (remove it as root)";
    return -1;
  }
  // Group write is accepted, as kMachineFolderMode grants it; write by others is not.
  if ((info.st_mode & S_IWOTH) != 0) {
    problem = folder + " is writable by every user: it is not used (remove it as root)";
    return -1;
  }
  // Only after every check passes is the descriptor released from `opened` and returned; each
  // caller holds it in a Descriptor of its own.
  return opened.release();
}

// Why the opened file of the folder must not be trusted, or "".
std::string FileProblem(const std::string& path, const struct stat& file,
                        const struct stat& folder) {
  if (!S_ISREG(file.st_mode)) return path + " is not a regular file: it is left alone";
  // Exactly one name is allowed, so the file cannot also be reached under a path outside the
  // checked folder.
  if (file.st_nlink != 1) return path + " has other names (hard links): it is left alone";
  if (file.st_uid == 0 || file.st_uid == ::geteuid()) return "";
  // Another owner is accepted only when it belongs to the folder's group, and never when that
  // group is gid 0.
  if (folder.st_gid != 0 && IsGroupMember(file.st_uid, folder.st_gid)) return "";
  return path + " belongs to " + UserText(file.st_uid) + ", who is not in the group " +
         GroupName(folder.st_gid) + ": it is left alone";
}

std::string PathIn(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

}  // namespace

std::string MachineStateFolder() {
  return "/run/zorv";
}

// The folder is opened and checked, then dropped; only the problem text, "" when usable, is
// returned.
std::string CheckStateFolder(const std::string& folder) {
  std::string problem;
  struct stat info {};
  const Descriptor opened(OpenTrustedFolder(folder, problem, info));
  return problem;
}

StateFileReading ReadStateFile(const std::string& folder, const std::string& name, size_t longest) {
  StateFileReading reading;
  // The outcome stays kRefused unless the file is found missing or read in full.
  reading.outcome = StateFileReading::Outcome::kRefused;
  struct stat folder_info {};
  const Descriptor directory(OpenTrustedFolder(folder, reading.problem, folder_info));
  if (directory.get() < 0) return reading;
  const std::string path = PathIn(folder, name);
  // Not blocking: a pipe planted under the name would otherwise hold the open forever.
  const Descriptor file(::openat(directory.get(), name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) {
    if (errno == ENOENT) {
      // A missing file is not a problem: problem stays empty and only the outcome says so.
      reading.outcome = StateFileReading::Outcome::kMissing;
    } else {
      reading.problem = errno == ELOOP ? path + " is a link: it is not followed"
                                       : path + ": " + std::strerror(errno);
    }
    return reading;
  }
  struct stat file_info {};
  if (::fstat(file.get(), &file_info) != 0) {
    reading.problem = path + ": " + std::strerror(errno);
    return reading;
  }
  reading.problem = FileProblem(path, file_info, folder_info);
  if (!reading.problem.empty()) return reading;
  // One byte past `longest` is read so that a caller can see an overlong file: with longest 100
  // and a 500-byte file, text comes back 101 bytes long.
  std::string text(longest + 1, '\0');
  size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(file.get(), text.data() + filled, text.size() - filled);
    // A read cut short by a signal is retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reading.problem = path + ": " + std::strerror(errno);
      return reading;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  // The buffer shrinks to the bytes actually read, so a short file has no trailing NULs.
  text.resize(filled);
  reading.outcome = StateFileReading::Outcome::kRead;
  reading.text = std::move(text);
  return reading;
}

// The text goes into a new temporary file in the same folder, which renameat then moves over the
// name, so a reader sees the old file or the new one whole.
std::string ReplaceStateFile(const std::string& folder, const std::string& name,
                             std::string_view text) {
  // Shared by every call and thread in the process, so two replacements never build the same
  // temporary name.
  static std::atomic<unsigned> serial{0};
  std::string problem;
  struct stat folder_info {};
  const Descriptor directory(OpenTrustedFolder(folder, problem, folder_info));
  if (directory.get() < 0) return problem;
  const std::string path = PathIn(folder, name);
  struct stat existing {};
  // A missing target is fine; an existing one must not be a link and must pass the same checks a
  // reading would.
  if (::fstatat(directory.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(existing.st_mode)) return path + " is a link: it is not written through";
    problem = FileProblem(path, existing, folder_info);
    if (!problem.empty()) return problem;
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < kCreateAttempts && fd < 0; ++attempt) {
    // The prefix, the process id, a serial and the name; with pid 4120, serial 3 and name "state"
    // it ends in "4120.3.state".
    temporary = kReplacementFilePrefix + std::to_string(::getpid()) + "." +
                std::to_string(serial++) + "." + name;
    // A new file or none: a name someone prepared is never written into.
    fd = ::openat(directory.get(), temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kStateFileMode);
    // Any error other than a taken name ends the attempts.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return path + ": " + std::strerror(errno);
  Descriptor file(fd);
  ::fchmod(fd, kStateFileMode);
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t put = ::write(fd, text.data() + written, text.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    written += static_cast<size_t>(put);
  }
  // A write that returns 0 leaves no errno of its own, so ENOSPC is reported then.
  const int write_error = written == text.size() ? 0 : (errno != 0 ? errno : ENOSPC);
  // A failed close can report a delayed write error, so it is checked before the rename makes the
  // file visible.
  const bool closed = ::close(file.release()) == 0;
  if (write_error != 0 || !closed ||
      ::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0) {
    // The temporary file is removed on any failure, so only the old file remains under the name.
    const int error = write_error != 0 ? write_error : errno;
    ::unlinkat(directory.get(), temporary.c_str(), 0);
    return path + ": " + std::strerror(error);
  }
  return "";
}

// The lock file is opened if present; otherwise it is created with O_EXCL, and a creator that
// loses the race to another (EEXIST) loops back to open the winner's file.
intptr_t OpenStateLockFile(const std::string& folder, const std::string& name,
                           std::string& problem) {
  struct stat folder_info {};
  const Descriptor directory(OpenTrustedFolder(folder, problem, folder_info));
  if (directory.get() < 0) return -1;
  const std::string path = PathIn(folder, name);
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = -1;
  for (int attempt = 0; attempt < kCreateAttempts && fd < 0; ++attempt) {
    fd = ::openat(directory.get(), name.c_str(), kFlags);
    // It stops on success or on any failure other than a missing file.
    if (fd >= 0 || errno != ENOENT) break;
    fd = ::openat(directory.get(), name.c_str(), kFlags | O_CREAT | O_EXCL, kLockFileMode);
    if (fd >= 0) ::fchmod(fd, kLockFileMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // EACCES here means the user lacks group access, so the join-the-group hint is given.
    problem = errno == ELOOP ? path + " is a link: it is not followed"
                             : (errno == EACCES ? path + ": " + JoinTheGroup()
                                                : path + ": " + std::strerror(errno));
    return -1;
  }
  Descriptor file(fd);
  struct stat file_info {};
  if (::fstat(fd, &file_info) != 0) {
    problem = path + ": " + std::strerror(errno);
    return -1;
  }
  // The lock file must pass the same ownership and link checks as a state file before it is handed
  // out.
  problem = FileProblem(path, file_info, folder_info);
  if (!problem.empty()) return -1;
  return file.release();
}

}  // namespace platform
