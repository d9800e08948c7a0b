// The WinDriver requests answered from the kernel's own PCI files (platform/pci_files.h), so
// that a Linux station reaches its cards with no kernel module of ours or anyone's.

#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/DriverBackend.h"
#include "driver/KesPlxGenDriverUnit.h"
#include "platform/pci_files.h"
#include "platform/state_folder.h"
#include "platform/system_info.h"

namespace driver {
namespace {

namespace wd = windriver;

// Returned by every failed request; the reason is left in last_error_ for LastError.
constexpr int32_t kFailed = 0x20000002;
constexpr int kBarCount = 6;
// Flag bits in the third column of a device's resource table.
constexpr uint64_t kIoResource = 0x100;
constexpr uint64_t kMemoryResource = 0x200;
// Offset of the configuration command register, whose bit 0 enables I/O decoding.
constexpr uint32_t kCommandRegister = 0x04;
constexpr uint32_t kIoDecodingBit = 0x1;
// The vendor ID read back from a card that does not answer.
constexpr uint32_t kAbsentVendor = 0xFFFF;
// The only vendor whose bridges DescribePciCandidates lists.
constexpr uint32_t kPlxVendor = 0x10B5;

bool IsCardBridge(uint32_t device) {
  return device == 0x9080 || device == 0x9056;
}

struct Location {
  uint32_t bus = 0;
  uint32_t slot = 0;
  uint32_t function = 0;
  // The defaulted comparison gives the == that DeviceAt uses between an optional Location and a
  // Location.
  auto operator<=>(const Location&) const = default;
};

struct Bar {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t flags = 0;
};

// "0000:01:0a.0": only the first domain, the one WinDriver's records can name.
std::optional<Location> ParseDeviceName(const std::string& name) {
  unsigned domain = 0, bus = 0, slot = 0, function = 0;
  char tail = 0;
  // "0000:01:0a.0" converts four fields, and %c then finds nothing, so the count is 4. A trailing
  // character makes it 5, and a nonzero domain also fails.
  if (std::sscanf(name.c_str(), "%4x:%2x:%2x.%1x%c", &domain, &bus, &slot, &function, &tail) != 4 ||
      domain != 0) {
    return std::nullopt;
  }
  return Location{bus, slot, function};
}

std::optional<uint32_t> ParseHex(const std::string& text) {
  // Text up to the first line break, with an optional 0x: "0x10b5\n" gives 0x10B5. An empty string
  // or trailing junk gives nullopt.
  std::string digits = text.substr(0, text.find_first_of("\r\n"));
  if (digits.rfind("0x", 0) == 0) digits = digits.substr(2);
  uint32_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return value;
}

std::vector<Bar> ParseResourceTable(const std::string& text) {
  std::vector<Bar> bars;
  std::istringstream lines(text);
  // At most six lines are read. A line that does not parse still adds a zero Bar, so index i stays
  // BAR i.
  for (std::string line; bars.size() < kBarCount && std::getline(lines, line);) {
    Bar bar;
    unsigned long long start = 0, end = 0, flags = 0;
    if (std::sscanf(line.c_str(), "%llx %llx %llx", &start, &end, &flags) == 3) {
      bar = {start, end, flags};
    }
    bars.push_back(bar);
  }
  return bars;
}

// One line for the log and the program's output, naming the card and what to do.
std::string Explain(const std::string& device, const std::string& file,
                    const platform::PciFileError& error, bool writing) {
  const std::string card = "card " + device + ": ";
  // Maps the errno-style number to a hint; unclassified errors fall through to the system text.
  switch (platform::ClassifyPciError(error.number)) {
    case platform::PciFailure::kNoPermission:
      return card + "no permission for " + file + " (" + platform::PciFileAccessText(device, file) +
             "): join the group " + platform::kCardsGroup + " (adduser USER " +
             platform::kCardsGroup + "), which the package's udev rule gives the cards' files to";
    case platform::PciFailure::kNotPermitted: {
      const std::string lockdown = platform::KernelLockdown();
      // A refused write under a kernel lockdown mode is explained as Secure Boot; reads and other
      // modes just report the error text.
      if (writing && (lockdown == "integrity" || lockdown == "confidentiality")) {
        return card + "the kernel refuses port writes: Secure Boot locks it down (" + lockdown +
               "); switch Secure Boot off in the firmware, or reach the card through vfio-pci";
      }
      return card + error.text;
    }
    case platform::PciFailure::kNoDevice:
      return card + "the card vanished from the bus (" + error.text + ")";
    case platform::PciFailure::kInUse: {
      const std::string holder = platform::PciFileLockHolder(device, file);
      return card + "in use by another program" + (holder.empty() ? "" : ": " + holder);
    }
    case platform::PciFailure::kNone:
    case platform::PciFailure::kOther:
      break;
  }
  return card + error.text;
}

// Why the card cannot be driven although its files open: it does not answer, or the kernel
// left its I/O decoding off.
std::string Unanswering(const std::string& device) {
  platform::PciFileError error;
  const auto vendor = platform::ReadPciText(device, "vendor", error);
  // A vendor file that cannot be read or parsed does not count as an absent card here.
  if (vendor && ParseHex(*vendor) == kAbsentVendor) {
    return "card " + device + ": the card does not answer (its vendor reads 0xffff)";
  }
  uint8_t command[2] = {};
  size_t got = 0;
  // The check applies only when both command bytes were read; otherwise the card is not reported
  // as unanswering.
  if (platform::ReadPciConfigBytes(device, kCommandRegister, command, 2, got, error) && got == 2 &&
      (command[0] & kIoDecodingBit) == 0) {
    return "card " + device +
           ": I/O decoding is off in its command register (the kernel did not enable it: "
           "write 1 to its enable file as root)";
  }
  return "";
}

// Why this account cannot take the card's I/O range files, or "": each opens for reading and
// writing, and the first one's lock is free (taken and dropped again at once).
std::string FilesProblem(const std::string& device) {
  platform::PciFileError error;
  const auto table = platform::ReadPciText(device, "resource", error);
  if (!table) return Explain(device, "resource", error, false);
  const std::vector<Bar> bars = ParseResourceTable(*table);
  bool first = true;
  for (size_t i = 0; i < bars.size(); ++i) {
    // Memory BARs and empty ranges are skipped; only I/O ranges must open.
    if ((bars[i].flags & kIoResource) == 0 || bars[i].end <= bars[i].start) continue;
    const std::string name = "resource" + std::to_string(i);
    platform::PciResourceFile file;
    // Only the first I/O range is locked, because that file carries the card's lock.
    if (!file.Open(device, name, error) || (first && !file.LockExclusive(error))) {
      return Explain(device, name, error, false);
    }
    first = false;
  }
  // The flag is still true when no I/O range was seen.
  return first ? "card " + device + ": no I/O range, so not a card the library drives" : "";
}

class PciFilesBackend final : public DriverBackend {
 public:
  // Each request checks the record size against its record type; a mismatch is refused like an
  // unknown code.
  int32_t Request(uint32_t code, uint8_t* record, uint32_t size) override {
    switch (code) {
      case wd::kScanCards:
        return size == wd::ScanCards::kSize ? ScanCards(record) : Wrong(code);
      case wd::kGetCardInfo:
        return size == wd::GetCardInfo::kSize ? GetCardInfo(record) : Wrong(code);
      case wd::kRegisterCard:
        return size == wd::RegisterCard::kSize ? RegisterCard(record) : Wrong(code);
      case wd::kUnregisterCard:
        return size == wd::RegisterCard::kSize ? UnregisterCard(record) : Wrong(code);
      case wd::kReadPciConfig:
        return size == wd::ReadPciConfig::kSize ? ReadPciConfig(record) : Wrong(code);
      case wd::kTransfer:
        return size == wd::Transfer::kSize ? Transfer(record) : Wrong(code);
      default:
        return Wrong(code);
    }
  }

  // Ports are reachable only through Transfer requests, never by address.
  bool DirectAddressesUsable() const override { return false; }

  // The same cards as the WinDriver driver's: one machine, one boot.
  CardsIdentity Identity() const override {
    return {"pci", platform::BootIdentity(), platform::MachineStateFolder(), true};
  }

  std::string LastError() const override {
    // Returns a copy, because other threads may call Fail at the same time.
    std::lock_guard<std::mutex> lock(mutex_);
    return last_error_;
  }

 private:
  // An inclusive port interval mapped onto one resource file. The file is shared, so a copy
  // returned by RangeOf keeps it open even if the card is unregistered meanwhile.
  struct IoRange {
    uint64_t start = 0;
    uint64_t end = 0;
    std::shared_ptr<platform::PciResourceFile> file;
    std::string device;
    std::string name;
  };
  struct Registration {
    std::vector<IoRange> ranges;
  };

  // Every failure path goes through here, or sets last_error_ under the same lock.
  int32_t Fail(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    last_error_ = text;
    return kFailed;
  }
  int32_t Wrong(uint32_t code) {
    return Fail("request " + std::to_string(code) + " that the PCI files do not answer");
  }

  std::optional<std::string> DeviceAt(const Location& location) const {
    // The device list is rescanned on each call; devices outside the first domain never match.
    for (const std::string& name : platform::PciDeviceNames()) {
      if (ParseDeviceName(name) == location) return name;
    }
    return std::nullopt;
  }
  static Location LocationIn(const uint8_t* record, size_t bus, size_t slot, size_t function) {
    return {wd::Field(record, bus), wd::Field(record, slot), wd::Field(record, function)};
  }

  // Lists up to kMaxCards devices whose IDs match, in directory order. Each card uses 8 bytes of
  // IDs and kLocationSize bytes of location. The count is written even when it is zero.
  int32_t ScanCards(uint8_t* record) {
    const uint32_t vendor = wd::Field(record, wd::ScanCards::kVendor);
    const uint32_t device = wd::Field(record, wd::ScanCards::kDevice);
    uint32_t found = 0;
    for (const std::string& name : platform::PciDeviceNames()) {
      const std::optional<Location> location = ParseDeviceName(name);
      platform::PciFileError error;
      const auto vendor_text = platform::ReadPciText(name, "vendor", error);
      const auto device_text = platform::ReadPciText(name, "device", error);
      if (!location || !vendor_text || !device_text) continue;
      if (ParseHex(*vendor_text) != vendor || ParseHex(*device_text) != device) continue;
      // Further matches beyond the limit are silently ignored.
      if (found == wd::ScanCards::kMaxCards) break;
      wd::SetField(record, wd::ScanCards::kIds + 8 * found, vendor);
      wd::SetField(record, wd::ScanCards::kIds + 8 * found + 4, device);
      const size_t at = wd::ScanCards::kLocations + wd::ScanCards::kLocationSize * found;
      wd::SetField(record, at, location->bus);
      wd::SetField(record, at + 4, location->slot);
      wd::SetField(record, at + 8, location->function);
      ++found;
    }
    wd::SetField(record, wd::ScanCards::kCardCount, found);
    return 0;
  }

  struct Resources {
    wd::ResourceBlock block;
    std::vector<int> bar_of_item;  // the BAR of each memory and I/O item, whose file it is
  };

  // The card's BARs in order, then its interrupt, as the driver reports them.
  std::optional<Resources> ResourcesOf(const std::string& device, std::string& problem) {
    platform::PciFileError error;
    const auto table = platform::ReadPciText(device, "resource", error);
    // If either file is missing, the error comes from the last read, but the message names
    // "resource".
    const auto irq = platform::ReadPciText(device, "irq", error);
    if (!table || !irq) {
      problem = Explain(device, "resource", error, false);
      return std::nullopt;
    }
    Resources resources;
    wd::ResourceBlock& block = resources.block;
    const std::vector<Bar> bars = ParseResourceTable(*table);
    for (size_t i = 0; i < bars.size(); ++i) {
      const Bar& bar = bars[i];
      const bool io = (bar.flags & kIoResource) != 0;
      // Empty BARs and BARs flagged as neither I/O nor memory produce no item, which is why
      // bar_of_item keeps the BAR number.
      if (bar.end <= bar.start || (!io && (bar.flags & kMemoryResource) == 0)) continue;
      const auto start = static_cast<uint32_t>(bar.start);
      // An inclusive end: 0xD000 to 0xD0FF gives a length of 0x100.
      const auto length = static_cast<uint32_t>(bar.end - bar.start + 1);
      block.items[block.count++] =
          io ? wd::ResourceItem{wd::kResourceIo, 0, start, length, 0, 0}
             : wd::ResourceItem{wd::kResourceMemory, 0, start, length, start, 0};
      resources.bar_of_item.push_back(static_cast<int>(i));
    }
    unsigned interrupt = 0;
    if (std::sscanf(irq->c_str(), "%u", &interrupt) == 1) {
      // The interrupt item comes after all BAR items and has no bar_of_item entry.
      block.items[block.count++] = {wd::kResourceInterrupt, 0, interrupt, 0, 0, 0};
    }
    return resources;
  }

  int32_t GetCardInfo(uint8_t* record) {
    const Location location = LocationIn(record, wd::GetCardInfo::kBus, wd::GetCardInfo::kSlot,
                                         wd::GetCardInfo::kFunction);
    const std::optional<std::string> device = DeviceAt(location);
    if (!device) return Fail("no PCI device at the card's location");
    std::string problem;
    const std::optional<Resources> resources = ResourcesOf(*device, problem);
    if (!resources) return Fail(problem);
    resources->block.Store(record + wd::GetCardInfo::kResources);
    return 0;
  }

  int32_t RegisterCard(uint8_t* record) {
    // Only a real registration is served; a check-only request fails.
    if (wd::Field(record, wd::RegisterCard::kCheckOnly) != 0) {
      return Fail("registration asked to check the lock only");
    }
    const wd::ResourceBlock wanted = wd::ResourceBlock::Load(record + wd::RegisterCard::kResources);
    // The card is found by matching its whole resource block against the one the caller was given
    // by GetCardInfo.
    for (const std::string& device : platform::PciDeviceNames()) {
      if (!ParseDeviceName(device)) continue;
      std::string problem;
      const std::optional<Resources> resources = ResourcesOf(device, problem);
      if (!resources || !(resources->block == wanted)) continue;
      // Once a device matches, a fault ends the search with a failure instead of trying further
      // devices.
      if (std::string refusal = Unanswering(device); !refusal.empty()) return Fail(refusal);
      Registration registration;
      // The loop runs over BAR items only, so the trailing interrupt item is never visited.
      for (size_t i = 0; i < resources->bar_of_item.size(); ++i) {
        const wd::ResourceItem& item = resources->block.items[i];
        if (item.type != wd::kResourceIo) continue;
        auto file = std::make_shared<platform::PciResourceFile>();
        const std::string name = "resource" + std::to_string(resources->bar_of_item[i]);
        platform::PciFileError error;
        // The first I/O range's file carries the card's lock.
        if (!file->Open(device, name, error) ||
            (registration.ranges.empty() && !file->LockExclusive(error))) {
          return Fail(Explain(device, name, error, false));
        }
        registration.ranges.push_back(
            {item.address, uint64_t{item.address} + item.length - 1, file, device, name});
      }
      if (registration.ranges.empty()) {
        return Fail("card " + device + ": no I/O range, so not a card the library drives");
      }
      // Handles start at 1 and only grow, so an erased handle is never reused by a later
      // registration.
      std::lock_guard<std::mutex> lock(mutex_);
      const uint32_t handle = next_handle_++;
      registrations_[handle] = std::move(registration);
      wd::SetField(record, wd::RegisterCard::kHandle, handle);
      return 0;
    }
    return Fail("registration of resources no PCI device has");
  }

  int32_t UnregisterCard(uint8_t* record) {
    std::lock_guard<std::mutex> lock(mutex_);
    // last_error_ is set directly because Fail would lock the non-recursive mutex that is already
    // held.
    if (registrations_.erase(wd::Field(record, wd::RegisterCard::kHandle)) == 0) {
      last_error_ = "unregistration of a handle that is not registered";
      return kFailed;
    }
    return 0;
  }

  int32_t ReadPciConfig(uint8_t* record) {
    const Location location = LocationIn(record, wd::ReadPciConfig::kBus, wd::ReadPciConfig::kSlot,
                                         wd::ReadPciConfig::kFunction);
    const uint32_t offset = wd::Field(record, wd::ReadPciConfig::kOffset);
    const uint32_t count = wd::Field(record, wd::ReadPciConfig::kByteCount);
    // Only reads of 1 to 4 bytes are served; writes and larger counts are refused.
    if (wd::Field(record, wd::ReadPciConfig::kReadFlag) != 1 || count < 1 || count > 4) {
      return Fail("configuration access that is not a read of 1 to 4 bytes");
    }
    const std::optional<std::string> device = DeviceAt(location);
    if (!device) return Fail("no PCI device at the card's location");
    uint8_t bytes[4] = {};
    size_t got = 0;
    platform::PciFileError error;
    if (!platform::ReadPciConfigBytes(*device, offset, bytes, count, got, error)) {
      return Fail(Explain(*device, "config", error, false));
    }
    // A short read means the offset lies past the part of configuration space the kernel lets this
    // account read.
    if (got < count) {
      return Fail("card " + *device + ": configuration offset " + std::to_string(offset) +
                  " is beyond what this account may read (64 bytes without CAP_SYS_ADMIN)");
    }
    // Little-endian assembly; bytes past count stay zero, so a one-byte read of 0x34 gives
    // 0x00000034.
    wd::SetField(record, wd::ReadPciConfig::kResult,
                 bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    return 0;
  }

  std::optional<IoRange> RangeOf(uint32_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Searches every registration; the first range that contains the address wins.
    for (const auto& [handle, registration] : registrations_) {
      for (const IoRange& range : registration.ranges) {
        if (address >= range.start && address <= range.end) return range;
      }
    }
    return std::nullopt;
  }

  int32_t Transfer(uint8_t* record) {
    const uint32_t command = wd::Field(record, wd::Transfer::kCommand);
    // Only single-byte I/O reads and writes pass; everything else fails below.
    const bool is_read = command == wd::kReadIoByte;
    if ((!is_read && command != wd::kWriteIoByte) ||
        wd::Field(record, wd::Transfer::kByteCount) != 1) {
      return Fail("transfer command " + std::to_string(command) +
                  ": only byte accesses to I/O ranges pass through the PCI files");
    }
    const uint32_t address = wd::Field(record, wd::Transfer::kAddress);
    const std::optional<IoRange> range = RangeOf(address);
    if (!range) return Fail("transfer to a port no registered card decodes");
    // Example: a range of 0xD000 to 0xD0FF with address 0xD010 gives offset 0x10 into the resource
    // file.
    const auto offset = static_cast<uint32_t>(address - range->start);
    platform::PciFileError error;
    if (is_read) {
      // The read value defaults to all ones until the file supplies a byte.
      uint8_t value = 0xFF;
      if (!range->file->ReadByte(offset, value, error)) {
        return Fail(Explain(range->device, range->name, error, false));
      }
      wd::SetField(record, wd::Transfer::kData, value);
      return 0;
    }
    // A write takes its byte straight from the record's data field.
    if (!range->file->WriteByte(offset, record[wd::Transfer::kData], error)) {
      return Fail(Explain(range->device, range->name, error, true));
    }
    return 0;
  }

  // Guards the registrations, the next handle and the last error; RangeOf and LastError lock it
  // even though they are const.
  mutable std::mutex mutex_;
  std::map<uint32_t, Registration> registrations_;
  uint32_t next_handle_ = 1;
  std::string last_error_;
};

}  // namespace

std::vector<PciCandidate> DescribePciCandidates() {
  std::vector<PciCandidate> candidates;
  // Lists every bridge with the required vendor and one of the card bridge IDs, whether or not it
  // can be driven, with the first problem found.
  for (const std::string& name : platform::PciDeviceNames()) {
    platform::PciFileError error;
    const auto vendor = platform::ReadPciText(name, "vendor", error);
    const auto device = platform::ReadPciText(name, "device", error);
    // A device ID that is missing or unparsable becomes 0, which is not a bridge ID.
    const uint32_t id = device ? ParseHex(*device).value_or(0) : 0;
    if (!vendor || ParseHex(*vendor) != kPlxVendor || !IsCardBridge(id)) continue;
    PciCandidate candidate{name, id, 0, ""};
    const auto sub_vendor = platform::ReadPciText(name, "subsystem_vendor", error);
    const auto sub_device = platform::ReadPciText(name, "subsystem_device", error);
    if (sub_vendor && sub_device) {
      // The subsystem device is in the high half: a subsystem vendor of 0x10B5 with a subsystem
      // device of 0x1234 gives 0x123410B5.
      candidate.subsystem =
          ParseHex(*sub_device).value_or(0) << 16 | ParseHex(*sub_vendor).value_or(0);
    }
    // Cards outside the first domain skip the answer checks; the files are checked only when the
    // card answers.
    candidate.problem =
        ParseDeviceName(name) ? Unanswering(name) : "in a PCI domain other than the first";
    if (candidate.problem.empty()) candidate.problem = FilesProblem(name);
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

std::unique_ptr<DriverBackend> OpenPciFilesBackend() {
  // Null when the kernel's PCI files are not available.
  if (!platform::PciFilesAvailable()) return nullptr;
  return std::make_unique<PciFilesBackend>();
}

std::unique_ptr<DriverBackend> OpenRealCardsBackend() {
  // The WinDriver backend is preferred; the PCI files are tried only when it cannot be opened, and
  // the result is null if neither is available.
  if (std::unique_ptr<DriverBackend> windriver = OpenWinDriverBackend()) return windriver;
  return OpenPciFilesBackend();
}

}  // namespace driver
