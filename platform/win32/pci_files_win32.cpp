/*
 * Windows builds of the PCI file calls, none of which reaches a device. Failing calls fill the
 * error through NoFiles and return false or no value, and the name and text queries return empty
 * results.
 */
#include "platform/pci_files.h"

namespace platform {
namespace {

// The error number is 0 and only the text carries the reason; ClassifyPciError maps 0 to kNone.
bool NoFiles(PciFileError& error) {
  error.number = 0;
  error.text = "Windows has no PCI device files: the WinDriver device reaches the cards";
  return false;
}

}  // namespace

// Windows reaches the cards through the WinDriver device only.

PciFailure ClassifyPciError(int number) {
  return number == 0 ? PciFailure::kNone : PciFailure::kOther;
}

bool PciFilesAvailable() {
  return false;
}

std::vector<std::string> PciDeviceNames() {
  return {};
}

std::optional<std::string> ReadPciText(const std::string&, const std::string&,
                                       PciFileError& error) {
  NoFiles(error);
  return std::nullopt;
}

bool ReadPciConfigBytes(const std::string&, uint32_t, uint8_t*, size_t, size_t& got,
                        PciFileError& error) {
  // got is set to 0 so a caller sees no bytes read.
  got = 0;
  return NoFiles(error);
}

std::string KernelLockdown() {
  return "";
}

std::string PciFileLockHolder(const std::string&, const std::string&) {
  return "";
}

std::string PciFileAccessText(const std::string&, const std::string&) {
  return "";
}

PciResourceFile::~PciResourceFile() = default;

bool PciResourceFile::Open(const std::string&, const std::string&, PciFileError& error) {
  return NoFiles(error);
}

bool PciResourceFile::LockExclusive(PciFileError& error) {
  return NoFiles(error);
}

bool PciResourceFile::ReadByte(uint32_t, uint8_t&, PciFileError& error) {
  return NoFiles(error);
}

bool PciResourceFile::WriteByte(uint32_t, uint8_t, PciFileError& error) {
  return NoFiles(error);
}

}  // namespace platform
