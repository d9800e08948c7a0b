/*
 * Reaches PCI devices through the Linux sysfs files under /sys/bus/pci/devices: lists devices,
 * reads attribute text and configuration bytes, and opens a resource file for one-byte port reads
 * and writes. Each failure fills PciFileError with errno and a text naming the path, and
 * ClassifyPciError sorts that number into the kinds callers act on. When access is refused,
 * KernelLockdown, PciFileLockHolder and PciFileAccessText gather what a message can name: the
 * lockdown mode, the process holding a lock on the file, and the file's mode and group. A
 * PciResourceFile's lock, read and write calls use the descriptor Open left in handle_.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "accounts_posix.h"
#include "descriptor_posix.h"
#include "platform/pci_files.h"

namespace platform {
namespace {

constexpr const char* kDevicesFolder = "/sys/bus/pci/devices";
constexpr const char* kLockdownFile = "/sys/kernel/security/lockdown";
// Attributes are a line or a few; a resource table is 17 lines of 57 characters.
constexpr size_t kLongestText = 4096;

std::string PathOf(const std::string& device, const std::string& file) {
  return std::string(kDevicesFolder) + "/" + device + "/" + file;
}

// Reads errno itself, so it must run before any other call that could change it.
void Fail(PciFileError& error, const std::string& path) {
  error.number = errno;
  error.text = path + ": " + std::strerror(errno);
}

// A pread or pwrite of the whole request: sysfs answers a port access in one call, or fails.
template <typename Call>
bool WholeAccess(Call call, size_t count, const std::string& path, PciFileError& error) {
  for (;;) {
    const ssize_t done = call();
    // Only a transfer of exactly count bytes succeeds; EINTR repeats the call, and a short
    // transfer is reported as EIO so that error.number is not 0.
    if (done == static_cast<ssize_t>(count)) return true;
    if (done < 0 && errno == EINTR) continue;
    if (done >= 0) errno = EIO;  // past the range's end: no port there
    Fail(error, path);
    return false;
  }
}

}  // namespace

PciFailure ClassifyPciError(int number) {
  switch (number) {
    case 0:
      return PciFailure::kNone;
    case EACCES:
      return PciFailure::kNoPermission;
    case EPERM:
      return PciFailure::kNotPermitted;
    case ENODEV:
    case ENOENT:
    case ENXIO:
      return PciFailure::kNoDevice;
    // flock with LOCK_NB fails with EWOULDBLOCK when another open file holds the lock.
    case EWOULDBLOCK:
      return PciFailure::kInUse;
    default:
      return PciFailure::kOther;
  }
}

bool PciFilesAvailable() {
  struct stat info {};
  return ::stat(kDevicesFolder, &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> PciDeviceNames() {
  std::vector<std::string> names;
  std::error_code error;
  // A missing or unreadable folder stops the loop with the names found so far, perhaps none;
  // sorting gives an order independent of the directory's.
  for (std::filesystem::directory_iterator entries(kDevicesFolder, error), end;
       !error && entries != end; entries.increment(error)) {
    names.push_back(entries->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> ReadPciText(const std::string& device, const std::string& attribute,
                                       PciFileError& error) {
  const std::string path = PathOf(device, attribute);
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // One pread of up to 4096 bytes from offset 0; a longer attribute is cut there.
  std::string text(kLongestText, '\0');
  const ssize_t got = file.get() < 0 ? -1 : ::pread(file.get(), text.data(), text.size(), 0);
  if (got < 0) {
    Fail(error, path);
    return std::nullopt;
  }
  text.resize(static_cast<size_t>(got));
  return text;
}

bool ReadPciConfigBytes(const std::string& device, uint32_t offset, uint8_t* bytes, size_t count,
                        size_t& got, PciFileError& error) {
  const std::string path = PathOf(device, "config");
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  got = 0;
  // Fewer bytes than count are no failure: got tells the caller how many the file gave from offset
  // on.
  const ssize_t done = file.get() < 0 ? -1 : ::pread(file.get(), bytes, count, offset);
  if (done < 0) {
    Fail(error, path);
    return false;
  }
  got = static_cast<size_t>(done);
  return true;
}

std::string KernelLockdown() {
  std::ifstream file(kLockdownFile);
  std::string line;
  if (!std::getline(file, line)) return "";
  // "none [integrity] confidentiality": the selected mode is the bracketed one.
  const size_t open = line.find('[');
  const size_t close = line.find(']', open);
  // A missing file, an empty line or a line without both brackets gives "".
  if (open == std::string::npos || close == std::string::npos) return "";
  return line.substr(open + 1, close - open - 1);
}

std::string PciFileLockHolder(const std::string& device, const std::string& file) {
  struct stat info {};
  if (::stat(PathOf(device, file).c_str(), &info) != 0) return "";
  // /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 00:14:5678 0 EOF", the file as
  // major:minor:inode of its device, in hexadecimal for the device numbers.
  char wanted[64];
  // Device numbers in two-digit hexadecimal, inode in decimal: device 0:20 with inode 5678 gives
  // "00:14:5678", compared whole with the sixth field.
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", ::major(info.st_dev), ::minor(info.st_dev),
                static_cast<unsigned long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, mode, access, pid, where;
    if (!(words >> number >> kind >> mode >> access >> pid >> where) || where != wanted) continue;
    // The first matching line names the holder; its command name is added when /proc/<pid>/comm
    // can be read.
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return "pid " + pid + (name.empty() ? "" : " (" + name + ")");
  }
  return "";
}

std::string PciFileAccessText(const std::string& device, const std::string& file) {
  struct stat info {};
  if (::stat(PathOf(device, file).c_str(), &info) != 0) return "";
  char mode[8];
  // Permission bits in four octal digits, then the group name or "gid N", as in "0660" followed by
  // the group.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return std::string(mode) + " " + GroupName(info.st_gid);
}

PciResourceFile::~PciResourceFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool PciResourceFile::Open(const std::string& device, const std::string& file,
                           PciFileError& error) {
  name_ = PathOf(device, file);
  // Opened for reading and writing because this one descriptor serves both ReadByte and WriteByte.
  const int fd = ::open(name_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    Fail(error, name_);
    return false;
  }
  handle_ = fd;
  return true;
}

bool PciResourceFile::LockExclusive(PciFileError& error) {
  // Not waited for: a lock held through another open file fails at once with EWOULDBLOCK, which
  // ClassifyPciError calls kInUse.
  if (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0) return true;
  Fail(error, name_);
  return false;
}

bool PciResourceFile::ReadByte(uint32_t offset, uint8_t& value, PciFileError& error) {
  const int fd = static_cast<int>(handle_);
  return WholeAccess([&] { return ::pread(fd, &value, 1, offset); }, 1, name_, error);
}

bool PciResourceFile::WriteByte(uint32_t offset, uint8_t value, PciFileError& error) {
  const int fd = static_cast<int>(handle_);
  return WholeAccess([&] { return ::pwrite(fd, &value, 1, offset); }, 1, name_, error);
}

}  // namespace platform
