#pragma once
// The kernel's own files of the machine's PCI devices (Linux: the folders of
// /sys/bus/pci/devices, a fixed path, so that nothing outside the kernel can stand in for a
// card), through which a program reaches a card without a driver of its own: text attributes,
// the configuration space, and byte access to the card's I/O ranges. Windows has none: there
// the WinDriver device reaches the cards.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Why a file call failed: the system's error number and one line naming the file.
struct PciFileError {
  int number = 0;
  std::string text;
};

// The system's error numbers a caller tells apart.
enum class PciFailure { kNone, kNoPermission, kNotPermitted, kNoDevice, kInUse, kOther };
PciFailure ClassifyPciError(int number);

// True where the machine has the files (Linux).
bool PciFilesAvailable();
// The devices' folder names ("0000:01:0a.0"), sorted.
std::vector<std::string> PciDeviceNames();
// A text attribute of a device ("vendor", "resource", "irq"), whole.
std::optional<std::string> ReadPciText(const std::string& device, const std::string& attribute,
                                       PciFileError& error);
// Bytes of a device's configuration space (only the first 64 without CAP_SYS_ADMIN: a shorter
// read is not an error, `got` says how many).
bool ReadPciConfigBytes(const std::string& device, uint32_t offset, uint8_t* bytes, size_t count,
                        size_t& got, PciFileError& error);
// What /sys/kernel/security/lockdown selects ("none", "integrity", "confidentiality"), or empty
// where the kernel has no lockdown.
std::string KernelLockdown();
// "pid N (name)" of the process that holds a lock on the file, or empty.
std::string PciFileLockHolder(const std::string& device, const std::string& file);
// The file's mode and group, "0600 root", for a refusal's line.
std::string PciFileAccessText(const std::string& device, const std::string& file);

// One of a device's resourceN files open for reading and writing: each access of 1 byte is
// one port access of the card's I/O range at the file offset.
class PciResourceFile {
 public:
  PciResourceFile() = default;
  ~PciResourceFile();
  PciResourceFile(const PciResourceFile&) = delete;
  PciResourceFile& operator=(const PciResourceFile&) = delete;

  bool Open(const std::string& device, const std::string& file, PciFileError& error);
  // An exclusive lock that is not waited for: the card's registration, dropped by the system
  // when the process ends however it ends.
  bool LockExclusive(PciFileError& error);
  bool ReadByte(uint32_t offset, uint8_t& value, PciFileError& error);
  bool WriteByte(uint32_t offset, uint8_t value, PciFileError& error);
  bool IsOpen() const { return handle_ >= 0; }

 private:
  intptr_t handle_ = -1;
  std::string name_;  // for the error lines
};

}  // namespace platform
