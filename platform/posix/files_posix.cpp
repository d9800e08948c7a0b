/*
 * POSIX forms of the program's file helpers. NativePath turns backslashes into slashes before any
 * system call, attributes are derived from stat and access, and the user's runtime folder is found
 * or made. ReplaceFileWhole writes a new file beside the target and renames it over it, so a
 * reader sees the old text or the new, never a mix; WriteFile keeps one descriptor in handle_
 * until Close or the destructor.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/files.h"
#include "platform/process.h"

namespace platform {
namespace {

// write may take only part of the data, hence the loop; a zero or negative return ends with false
// and leaves whatever was already written.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written <= 0) return false;
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The file a path names: symbolic links resolved, so that a replacement goes to the file they
// point to and not over the link.
std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  // When realpath fails, as for a file that does not exist yet, the path is used as given.
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Makes a rename in the folder survive a power cut.
bool SyncFolder(const std::string& folder) {
  // An empty folder means the current directory, where a target without a slash lives.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

std::string NativePath(const std::string& path) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

std::optional<uint32_t> FileAttributes(const std::string& path) {
  const std::string native = NativePath(path);
  struct stat info {};
  if (native.empty() || ::stat(native.c_str(), &info) != 0) return std::nullopt;
  uint32_t attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= kAttributeDirectory;
  // Read-only means this process may not write, not a flag of the file; hidden follows the
  // dot-name rule, so "/x/.cfg" is hidden but "." and ".." are not.
  if (::access(native.c_str(), W_OK) != 0) attributes |= kAttributeReadOnly;
  const size_t slash = native.find_last_of('/');
  const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  if (!name.empty() && name[0] == '.' && name != "." && name != "..")
    attributes |= kAttributeHidden;
  return attributes == 0 ? kAttributeNormal : attributes;
}

bool IsDirectory(const std::string& path) {
  const auto attributes = FileAttributes(path);
  return attributes && (*attributes & kAttributeDirectory);
}

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  struct stat info {};
  if (::stat(NativePath(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

bool IsWriteDenied(const std::string& path) {
  const std::string native = NativePath(path);
  // A missing path is not denied, since creating it may still work; an existing one is denied when
  // access refuses writing or its file system is mounted read-only.
  if (::access(native.c_str(), F_OK) != 0) return false;
  if (::access(native.c_str(), W_OK) != 0) return true;
  struct statvfs fs {};
  return ::statvfs(native.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY);
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool SetCurrentDirectory(const std::string& path) {
  return ::chdir(NativePath(path).c_str()) == 0;
}

bool SetCurrentDrive(int) {
  return true;
}

char PathSeparator() {
  return '/';
}

std::string UserRuntimeDirectory() {
  const auto runtime = EnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtime && !runtime->empty()) return *runtime;
  const auto temporary = EnvironmentVariable("TMPDIR");
  const std::string folder = (temporary && !temporary->empty() ? *temporary : std::string("/tmp")) +
                             "/zorv-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  // Only a folder that no other user can have prepared is the user's own.
  struct stat info {};
  // lstat, so a link planted at the name is refused; mkdir's result is not checked because this
  // test decides: the folder must belong to this uid and grant nothing to group or others.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0) {
    return "";
  }
  return folder;
}

std::string ExecutableDirectory() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return CurrentDirectory();
  std::string path(buffer, static_cast<size_t>(length));
  return path.substr(0, path.find_last_of('/'));
}

bool ReplaceFileWhole(const std::string& path, std::string_view data, bool durable) {
  static std::atomic<unsigned> serial{0};
  const std::string target = ResolvedPath(NativePath(path));
  const size_t slash = target.find_last_of('/');
  // The folder keeps its trailing slash so that the temporary name is appended directly; it is
  // empty for a bare file name.
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return false;
  std::string temp;
  int fd = -1;
  // O_EXCL makes an existing file at the temporary name fail with EEXIST, after which the next
  // serial is tried, up to 16 names; any other open error gives up at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder + kReplacementFilePrefix + std::to_string(::getpid()) + "." +
           std::to_string(serial++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // The new file takes the old one's permission bits, so a replacement neither widens nor narrows
  // access; close runs even after a failed write.
  bool ok = (!exists || ::fchmod(fd, existing.st_mode & 07777) == 0) && WriteAll(fd, data);
  ok = ok && (!durable || ::fsync(fd) == 0);
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // With durable, the data are synced before the rename and the folder after it, so both the
  // contents and the new name survive a power cut.
  return !durable || SyncFolder(folder);
}

WriteFile::~WriteFile() {
  Close();
}

bool WriteFile::Create(const std::string& path) {
  Close();
  // O_TRUNC empties an existing file, so each Create starts writing from an empty file.
  handle_ = ::open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return handle_ != kInvalid;
}

bool WriteFile::Write(const char* data, size_t size) {
  if (handle_ == kInvalid) return false;
  while (size > 0) {
    const ssize_t written = ::write(static_cast<int>(handle_), data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void WriteFile::Close() {
  if (handle_ != kInvalid) ::close(static_cast<int>(handle_));
  handle_ = kInvalid;
}

}  // namespace platform
