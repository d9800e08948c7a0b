#pragma once
// The emulated cards as Linux shows PCI devices in /sys/bus/pci/devices: one folder per card
// ("0000:01:08.0") with the ID files, `resource`, `config` and one `resourceN` per base
// address register, plus the control file `zorv-control` at the top. The file system server
// (main.cpp) only hands calls over to this class, so the tree's rules are tested without a
// mount.
//
// Results follow the kernel's: a byte count, or a negative errno. Every call is serialised by
// one mutex, whatever thread the server calls from.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator/VirtualPciBus.h"

namespace emulated_pci {

inline constexpr char kControlFileName[] = "zorv-control";
// Lines of `resource`: BAR0..BAR5, the expansion ROM and the six SR-IOV BARs.
inline constexpr int kResourceLines = 13;
// What sysfs reports as the size of an attribute file.
inline constexpr uint64_t kAttributeFileSize = 4096;
// The configuration bytes a caller without CAP_SYS_ADMIN may read.
inline constexpr uint32_t kUnprivilegedConfigBytes = 64;

struct Attributes {
  bool folder = false;
  uint32_t mode = 0;  // permission bits only
  uint64_t size = 0;
};

class PciTree {
 public:
  explicit PciTree(emulator::VirtualPciBus& bus);

  // "0000:BB:SS.F" of a card.
  static std::string FolderName(const emulator::EmulatedCard& card);

  // Paths are absolute inside the mount: "/", "/zorv-control", "/0000:01:08.0/vendor".
  int GetAttributes(const std::string& path, Attributes& attributes);
  int List(const std::string& path, std::vector<std::string>& names);
  // `handle` names the file for the calls below; `for_writing` as the open flags ask.
  int Open(const std::string& path, bool for_writing, uint64_t& handle);
  // A truncation as `>` asks for it: accepted on the files that take writes.
  int Truncate(const std::string& path);
  int64_t Read(uint64_t handle, uint64_t offset, size_t size, uint8_t* out, uint32_t uid);
  int64_t Write(uint64_t handle, uint64_t offset, const uint8_t* data, size_t size);

  // The control file's text, one line per card.
  std::string ControlText();
  // One or more command lines; all of them are checked before any is applied. 0 or -EINVAL.
  int Control(const std::string& commands);

 private:
  enum class FileKind {
    kVendor,
    kDevice,
    kSubsystemVendor,
    kSubsystemDevice,
    kClass,
    kIrq,
    kResource,
    kConfig,
    kResource0,
    kResource1,
    kResource2,
    kResource3,
    kCount,
  };
  struct Node {
    enum class Kind { kRoot, kControl, kFolder, kFile } kind = Kind::kRoot;
    size_t card = 0;
    FileKind file = FileKind::kVendor;
  };
  struct CardFlags {
    bool removed = false;
    bool silent = false;
  };
  struct Command;

  static const char* FileName(FileKind file);
  static bool Writable(FileKind file);
  static bool IsBar(FileKind file, uint32_t& bar);

  int Resolve(const std::string& path, Node& node) const;
  std::optional<size_t> FindCard(const std::string& name) const;
  Attributes AttributesOf(const Node& node);
  std::string Text(size_t card, FileKind file);
  std::string ControlTextLocked();
  std::optional<Command> Parse(const std::string& line) const;
  void Apply(const Command& command);
  int64_t ReadBar(size_t card, uint32_t bar, uint64_t offset, size_t size, uint8_t* out);
  int64_t WriteBar(size_t card, uint32_t bar, uint64_t offset, const uint8_t* data, size_t size);

  static uint64_t Encode(const Node& node);
  static Node Decode(uint64_t handle);

  std::mutex mutex_;
  emulator::VirtualPciBus& bus_;
  std::vector<CardFlags> flags_;
  bool lockdown_ = false;
};

}  // namespace emulated_pci
