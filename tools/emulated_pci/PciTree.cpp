/*
 * Serves a virtual bus's emulated cards as a file tree shaped like the kernel's PCI device
 * folders. A path resolves to a Node: the root, the control file, a card folder or one of that
 * card's files. Open packs the Node into a 64-bit handle, so Read and Write need no path lookup.
 * ID, irq and resource text is rendered fresh from the card on each read and cut at the caller's
 * offset, while config and resourceN reach the card's configuration and port spaces byte by byte.
 * Per-card removed and silent flags and one lockdown flag, set only by control-file commands,
 * change what every later call sees.
 */
#include "tools/emulated_pci/PciTree.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace emulated_pci {

namespace {

// The kernel's resource flags: IORESOURCE_IO or IORESOURCE_MEM, with IORESOURCE_SIZEALIGN.
constexpr uint64_t kIoFlags = 0x00040100;
constexpr uint64_t kMemoryFlags = 0x00040200;
constexpr uint32_t kBarCount = emulator::EmulatedCard::kSpaceCount;

// Renders one number through a printf format into a 32-byte buffer, which holds any 64-bit value
// in the formats this file passes.
std::string Format(const char* format, unsigned long long value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A text file read at an offset, as a sysfs attribute is read piece by piece.
int64_t CopyText(const std::string& text, uint64_t offset, size_t size, uint8_t* out) {
  // An offset at or past the end gives 0, the end of the file. For example, a 7-byte text read at
  // offset 4 with size 100 copies 3 bytes.
  if (offset >= text.size()) return 0;
  const size_t count = std::min<uint64_t>(size, text.size() - offset);
  std::memcpy(out, text.data() + offset, count);
  return static_cast<int64_t>(count);
}

// The only sizes a single port access can have; ReadBar and WriteBar refuse every other length.
bool IsPortWidth(size_t size) {
  return size == 1 || size == 2 || size == 4;
}

// Splits on any whitespace, so a blank or all-space line yields no words, which Control uses to
// skip it.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::optional<bool> OnOff(const std::string& word) {
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

const char* ModuleName(emulator::ModuleState state) {
  switch (state) {
    case emulator::ModuleState::kPresent:
      return "ok";
    case emulator::ModuleState::kAbsent:
      return "absent";
    case emulator::ModuleState::kStuckBusy:
      return "stuck-busy";
    case emulator::ModuleState::kSilent:
      return "silent";
    case emulator::ModuleState::kHangsAfterConfiguration:
      return "hangs-after-configuration";
  }
  return "?";
}

std::optional<emulator::ModuleState> ModuleNamed(const std::string& word) {
  // The states an operator can cause at run time; a hang follows from a protocol exchange.
  for (emulator::ModuleState state :
       {emulator::ModuleState::kPresent, emulator::ModuleState::kAbsent,
        emulator::ModuleState::kStuckBusy, emulator::ModuleState::kSilent}) {
    // Matches against the same names ModuleName prints, so the control file's output and its
    // commands spell the states alike.
    if (word == ModuleName(state)) return state;
  }
  return std::nullopt;
}

}  // namespace

// One parsed control line. `card` is left at zero for lockdown, `on` serves the on/off verbs and
// lockdown, and `module` only serves kModule.
struct PciTree::Command {
  enum class Verb { kSignal, kIrig, kModule, kRemove, kReturn, kLockdown, kSilent } verb;
  size_t card = 0;
  bool on = false;
  emulator::ModuleState module = emulator::ModuleState::kPresent;
};

// One CardFlags per card, indexed as bus_.Card is; every card starts present and answering.
PciTree::PciTree(emulator::VirtualPciBus& bus) : bus_(bus), flags_(bus.CardCount()) {}

std::string PciTree::FolderName(const emulator::EmulatedCard& card) {
  char name[32];
  // The masks keep each field within its printed width: bus 8 bits, slot 5, function 3. Bus 1,
  // slot 8, function 0 gives "0000:01:08.0".
  std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", card.Bus() & 0xFF, card.Slot() & 0x1F,
                card.Function() & 0x7);
  return name;
}

const char* PciTree::FileName(FileKind file) {
  static constexpr const char* kNames[] = {
      "vendor",   "device", "subsystem_vendor", "subsystem_device", "class",     "irq",
      "resource", "config", "resource0",        "resource1",        "resource2", "resource3"};
  // Only the count is checked, so the names must stay in FileKind's order by hand.
  static_assert(std::size(kNames) == static_cast<size_t>(FileKind::kCount));
  return kNames[static_cast<size_t>(file)];
}

bool PciTree::IsBar(FileKind file, uint32_t& bar) {
  // Relies on kResource0..kResource3 being consecutive in FileKind, so kResource2 gives bar 2.
  if (file < FileKind::kResource0 || file > FileKind::kResource3) return false;
  bar = static_cast<uint32_t>(file) - static_cast<uint32_t>(FileKind::kResource0);
  return true;
}

// Among a card's files, only the BAR files take writes; the control file is handled by its own
// node kind.
bool PciTree::Writable(FileKind file) {
  uint32_t bar = 0;
  return IsBar(file, bar);
}

// Linear search over formatted names; if two cards format to the same name, the lower index wins.
std::optional<size_t> PciTree::FindCard(const std::string& name) const {
  for (size_t card = 0; card < bus_.CardCount(); ++card) {
    if (FolderName(bus_.Card(card)) == name) return card;
  }
  return std::nullopt;
}

int PciTree::Resolve(const std::string& path, Node& node) const {
  if (path == "/") {
    node = {Node::Kind::kRoot};
    return 0;
  }
  if (path.empty() || path[0] != '/') return -ENOENT;
  if (path.substr(1) == kControlFileName) {
    node = {Node::Kind::kControl};
    return 0;
  }
  const size_t slash = path.find('/', 1);
  // With no second slash, `slash` is npos and `slash - 1` wraps, so substr takes the rest.
  // "/0000:01:08.0" yields the whole folder name and resolves to the folder.
  const std::optional<size_t> card = FindCard(path.substr(1, slash - 1));
  if (!card) return -ENOENT;
  // A removed device is unplugged for whoever still looks for it, until it returns.
  if (flags_[*card].removed) return -ENODEV;
  if (slash == std::string::npos) {
    node = {Node::Kind::kFolder, *card};
    return 0;
  }
  // Anything after the first file slash is matched whole, so a deeper path such as
  // "/0000:01:08.0/a/b" finds no file name and gives -ENOENT.
  const std::string name = path.substr(slash + 1);
  for (size_t file = 0; file < static_cast<size_t>(FileKind::kCount); ++file) {
    if (name == FileName(static_cast<FileKind>(file))) {
      node = {Node::Kind::kFile, *card, static_cast<FileKind>(file)};
      return 0;
    }
  }
  return -ENOENT;
}

Attributes PciTree::AttributesOf(const Node& node) {
  switch (node.kind) {
    case Node::Kind::kRoot:
    case Node::Kind::kFolder:
      return {true, 0755, 0};
    case Node::Kind::kControl:
      return {false, 0600, kAttributeFileSize};
    case Node::Kind::kFile:
      break;
  }
  uint32_t bar = 0;
  if (IsBar(node.file, bar)) {
    // A BAR file's size is its resource item's length, so a listing shows the port range's extent.
    return {false, 0600, bus_.Card(node.card).Resources().items[bar].length};
  }
  // The size is the full configuration space even though a caller without root is limited to
  // kUnprivilegedConfigBytes when reading.
  if (node.file == FileKind::kConfig) return {false, 0444, emulator::EmulatedCard::kConfigBytes};
  return {false, 0444, kAttributeFileSize};
}

int PciTree::GetAttributes(const std::string& path, Attributes& attributes) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node node;
  if (const int error = Resolve(path, node); error != 0) return error;
  attributes = AttributesOf(node);
  return 0;
}

int PciTree::List(const std::string& path, std::vector<std::string>& names) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node node;
  if (const int error = Resolve(path, node); error != 0) return error;
  names.clear();
  if (node.kind == Node::Kind::kRoot) {
    names.push_back(kControlFileName);
    for (size_t card = 0; card < bus_.CardCount(); ++card) {
      if (!flags_[card].removed) names.push_back(FolderName(bus_.Card(card)));
    }
    return 0;
  }
  if (node.kind != Node::Kind::kFolder) return -ENOTDIR;
  // Only BAR files for items the card has are listed, capped at four. A card with two resource
  // items shows resource0 and resource1.
  const uint32_t present_bars = static_cast<uint32_t>(
      std::min<size_t>(bus_.Card(node.card).Resources().ItemCount(), kBarCount));
  for (size_t file = 0; file < static_cast<size_t>(FileKind::kCount); ++file) {
    uint32_t bar = 0;
    if (IsBar(static_cast<FileKind>(file), bar) && bar >= present_bars) continue;
    names.push_back(FileName(static_cast<FileKind>(file)));
  }
  return 0;
}

uint64_t PciTree::Encode(const Node& node) {
  // Packs kind above bit 48, card in bits 16 to 47 and file in the low 16 bits. A handle
  // round-trips through Decode only while the card index fits in 32 bits.
  return uint64_t{static_cast<uint32_t>(node.kind)} << 48 | uint64_t{node.card} << 16 |
         static_cast<uint32_t>(node.file);
}

PciTree::Node PciTree::Decode(uint64_t handle) {
  // Each mask takes exactly the field Encode placed there.
  return {static_cast<Node::Kind>(handle >> 48), static_cast<size_t>(handle >> 16 & 0xFFFFFFFF),
          static_cast<FileKind>(handle & 0xFFFF)};
}

int PciTree::Open(const std::string& path, bool for_writing, uint64_t& handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node node;
  if (const int error = Resolve(path, node); error != 0) return error;
  // Directories cannot be opened as files, whatever the access mode.
  if (node.kind == Node::Kind::kRoot || node.kind == Node::Kind::kFolder) return -EISDIR;
  // Root passes the mode bits; the kernel still refuses to write what has no write method.
  if (for_writing && node.kind == Node::Kind::kFile && !Writable(node.file)) return -EACCES;
  handle = Encode(node);
  return 0;
}

// Accepts truncation on the control file and BAR files without doing anything, so a shell's `>`
// redirection succeeds and the data then arrives through Write.
int PciTree::Truncate(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node node;
  if (const int error = Resolve(path, node); error != 0) return error;
  if (node.kind == Node::Kind::kControl) return 0;
  if (node.kind == Node::Kind::kFile && Writable(node.file)) return 0;
  // A read-only card file gives -EACCES; the root and folders give -EISDIR.
  return node.kind == Node::Kind::kFile ? -EACCES : -EISDIR;
}

std::string PciTree::Text(size_t index, FileKind file) {
  emulator::EmulatedCard& card = bus_.Card(index);
  // The ID files come from the configuration space, which reads all ones when the card does
  // not answer; irq and resource are what the kernel found at enumeration.
  const bool answers = !flags_[index].silent;
  const auto config = [&](uint32_t offset, uint32_t bytes) -> unsigned long long {
    // A silent card gives all ones at the asked width: 2 bytes give 0xFFFF and 3 bytes give
    // 0xFFFFFF.
    return answers ? card.ReadConfig(offset, bytes) : (1ull << (8 * bytes)) - 1;
  };
  switch (file) {
    case FileKind::kVendor:
      return Format("0x%04llx\n", config(0x00, 2));
    case FileKind::kDevice:
      return Format("0x%04llx\n", config(0x02, 2));
    case FileKind::kSubsystemVendor:
      return Format("0x%04llx\n", config(0x2C, 2));
    case FileKind::kSubsystemDevice:
      return Format("0x%04llx\n", config(0x2E, 2));
    case FileKind::kClass:
      // Three bytes from offset 0x09 give class, subclass and programming interface as one
      // six-digit value.
      return Format("0x%06llx\n", config(0x09, 3));
    case FileKind::kIrq: {
      const windriver::ResourceBlock& block = card.Resources();
      for (size_t i = 0; i < block.ItemCount(); ++i) {
        // The first interrupt item's address is printed as the irq number; a card with no
        // interrupt item shows 0.
        if (block.items[i].type == windriver::kResourceInterrupt) {
          return Format("%llu\n", block.items[i].address);
        }
      }
      return "0\n";
    }
    case FileKind::kResource: {
      const windriver::ResourceBlock& block = card.Resources();
      std::string text;
      // Always kResourceLines rows. A row beyond the four BARs or the card's items, or one whose
      // item is neither I/O nor memory or has zero length, is all zeros. An I/O item at 0xE000
      // with length 0x100 gives start 0xE000, end 0xE0FF and kIoFlags.
      for (int line = 0; line < kResourceLines; ++line) {
        unsigned long long start = 0, end = 0, flags = 0;
        if (static_cast<uint32_t>(line) < kBarCount &&
            static_cast<size_t>(line) < block.ItemCount()) {
          const windriver::ResourceItem& item = block.items[line];
          if ((item.type == windriver::kResourceIo || item.type == windriver::kResourceMemory) &&
              item.length != 0) {
            start = item.address;
            end = start + item.length - 1;
            flags = item.type == windriver::kResourceIo ? kIoFlags : kMemoryFlags;
          }
        }
        char row[64];
        std::snprintf(row, sizeof row, "0x%016llx 0x%016llx 0x%016llx\n", start, end, flags);
        text += row;
      }
      return text;
    }
    default:
      return "";
  }
}

int64_t PciTree::Read(uint64_t handle, uint64_t offset, size_t size, uint8_t* out, uint32_t uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Node node = Decode(handle);
  // The control text is rebuilt on every read, so a file read in pieces can join text from
  // different states.
  if (node.kind == Node::Kind::kControl) return CopyText(ControlTextLocked(), offset, size, out);
  // A handle that decodes to something other than a file, or to a card index past the bus, gives
  // -EBADF.
  if (node.kind != Node::Kind::kFile || node.card >= bus_.CardCount()) return -EBADF;
  // A card removed after the open fails later reads with -ENODEV even though the handle stays
  // valid.
  if (flags_[node.card].removed) return -ENODEV;
  uint32_t bar = 0;
  if (IsBar(node.file, bar)) return ReadBar(node.card, bar, offset, size, out);
  if (node.file != FileKind::kConfig)
    return CopyText(Text(node.card, node.file), offset, size, out);

  const uint32_t readable =
      uid == 0 ? emulator::EmulatedCard::kConfigBytes : kUnprivilegedConfigBytes;
  if (offset >= readable) return 0;
  const size_t count = std::min<uint64_t>(size, readable - offset);
  for (size_t i = 0; i < count; ++i) {
    out[i] = flags_[node.card].silent ? 0xFF
                                      : static_cast<uint8_t>(bus_.Card(node.card).ReadConfig(
                                            static_cast<uint32_t>(offset + i), 1));
  }
  return static_cast<int64_t>(count);
}

int64_t PciTree::Write(uint64_t handle, uint64_t offset, const uint8_t* data, size_t size) {
  const Node node = Decode(handle);
  // Control takes the mutex itself and std::mutex is not recursive, so this branch must run before
  // the lock below. The offset is ignored: each write is parsed as whole command lines, and
  // success reports every byte written.
  if (node.kind == Node::Kind::kControl) {
    const int result = Control(std::string(reinterpret_cast<const char*>(data), size));
    return result == 0 ? static_cast<int64_t>(size) : result;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (node.kind != Node::Kind::kFile || node.card >= bus_.CardCount()) return -EBADF;
  if (flags_[node.card].removed) return -ENODEV;
  uint32_t bar = 0;
  // Non-BAR card files refuse writes even if a handle for one reaches here.
  if (!IsBar(node.file, bar)) return -EACCES;
  return WriteBar(node.card, bar, offset, data, size);
}

// The kernel's rules for an I/O BAR file: sysfs cuts an access at the file's end (reads past it
// are the end of the file), then each access is one port access of 1, 2 or 4 bytes; memory
// BARs are for mmap only.
int64_t PciTree::ReadBar(size_t index, uint32_t bar, uint64_t offset, size_t size, uint8_t* out) {
  emulator::EmulatedCard& card = bus_.Card(index);
  const windriver::ResourceItem& item = card.Resources().items[bar];
  if (offset >= item.length) return 0;
  // The size is cut at the range's end before the width check. With an 8-byte range, offset 6 and
  // size 4 becomes 2 and is accepted, while offset 5 and size 4 becomes 3 and gives -EINVAL.
  size = std::min<uint64_t>(size, item.length - offset);
  // Memory BARs refuse every read and write here.
  if (item.type != windriver::kResourceIo || !IsPortWidth(size)) return -EINVAL;
  for (size_t i = 0; i < size; ++i) {
    out[i] = flags_[index].silent ? 0xFF : card.ReadSpace(bar, static_cast<uint32_t>(offset + i));
  }
  return static_cast<int64_t>(size);
}

int64_t PciTree::WriteBar(size_t index, uint32_t bar, uint64_t offset, const uint8_t* data,
                          size_t size) {
  emulator::EmulatedCard& card = bus_.Card(index);
  const windriver::ResourceItem& item = card.Resources().items[bar];
  // Unlike a read, a write starting at or past the end is an error rather than 0.
  if (offset >= item.length) return -EFBIG;
  size = std::min<uint64_t>(size, item.length - offset);
  // Checked after the range check, so a write past the end gives -EFBIG even under lockdown; reads
  // are not affected.
  if (lockdown_) return -EPERM;
  if (item.type != windriver::kResourceIo || !IsPortWidth(size)) return -EINVAL;
  // A card that does not answer takes nothing; the write still completes on the bus.
  if (!flags_[index].silent) {
    for (size_t i = 0; i < size; ++i) {
      card.WriteSpace(bar, static_cast<uint32_t>(offset + i), data[i]);
    }
  }
  return static_cast<int64_t>(size);
}

// Public locking wrapper; Read calls ControlTextLocked directly because it already holds the
// mutex.
std::string PciTree::ControlText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ControlTextLocked();
}

std::string PciTree::ControlTextLocked() {
  std::string text;
  for (size_t index = 0; index < bus_.CardCount(); ++index) {
    emulator::EmulatedCard& card = bus_.Card(index);
    char line[256];
    std::snprintf(line, sizeof line,
                  "%s card=%zu bridge=%x present=%s silent=%s signal=%s irig=%s module=%s "
                  "lockdown=%s\n",
                  FolderName(card).c_str(), index, card.DeviceId(),
                  flags_[index].removed ? "no" : "yes", flags_[index].silent ? "on" : "off",
                  card.bitsync().SignalConnected() ? "on" : "off",
                  card.irig().SignalPresent() ? "on" : "off", ModuleName(card.bitsync().State()),
                  lockdown_ ? "on" : "off");
    text += line;
  }
  return text;
}

// Accepts "lockdown on|off" or "VERB CARD [ARG]", where CARD is a folder name or a decimal index,
// for example "signal 0 on" or "module 0000:01:08.0 silent".
std::optional<PciTree::Command> PciTree::Parse(const std::string& line) const {
  const std::vector<std::string> words = Words(line);
  if (words.empty()) return std::nullopt;
  Command command{};
  if (words[0] == "lockdown") {
    const std::optional<bool> on = words.size() == 2 ? OnOff(words[1]) : std::nullopt;
    if (!on) return std::nullopt;
    command.verb = Command::Verb::kLockdown;
    command.on = *on;
    return command;
  }
  // Every other command names a card: its index or its folder's name.
  if (words.size() < 2) return std::nullopt;
  std::optional<size_t> card = FindCard(words[1]);
  if (!card) {
    size_t used = 0;
    try {
      // `used` must cover the whole word, so "1x" is refused; a non-number or a value out of range
      // throws and is caught, leaving no card.
      const unsigned long index = std::stoul(words[1], &used, 10);
      if (used == words[1].size() && index < bus_.CardCount()) card = index;
    } catch (const std::exception&) {
    }
  }
  if (!card) return std::nullopt;
  command.card = *card;
  static const std::pair<const char*, Command::Verb> kOnOffVerbs[] = {
      {"signal", Command::Verb::kSignal},
      {"irig", Command::Verb::kIrig},
      {"silent", Command::Verb::kSilent}};
  for (const auto& [name, verb] : kOnOffVerbs) {
    if (words[0] != name) continue;
    // The on/off verbs take exactly three words; "signal 0" or "signal 0 on now" is refused.
    const std::optional<bool> on = words.size() == 3 ? OnOff(words[2]) : std::nullopt;
    if (!on) return std::nullopt;
    command.verb = verb;
    command.on = *on;
    return command;
  }
  if (words[0] == "module") {
    const std::optional<emulator::ModuleState> state =
        words.size() == 3 ? ModuleNamed(words[2]) : std::nullopt;
    if (!state) return std::nullopt;
    command.verb = Command::Verb::kModule;
    command.module = *state;
    return command;
  }
  // remove and return take exactly two words; any other verb is refused.
  if (words.size() != 2) return std::nullopt;
  if (words[0] == "remove")
    command.verb = Command::Verb::kRemove;
  else if (words[0] == "return")
    command.verb = Command::Verb::kReturn;
  else
    return std::nullopt;
  return command;
}

// signal, irig and module change the card's own emulation, while remove, return, silent and
// lockdown change only this tree's flags, which the card itself never sees.
void PciTree::Apply(const Command& command) {
  emulator::EmulatedCard& card = bus_.Card(command.card);
  switch (command.verb) {
    case Command::Verb::kSignal:
      card.bitsync().SetSignalConnected(command.on);
      return;
    case Command::Verb::kIrig:
      card.irig().SetSignalPresent(command.on);
      return;
    case Command::Verb::kModule:
      card.bitsync().SetModuleState(command.module);
      return;
    case Command::Verb::kRemove:
      // Only hides the card from the tree; its state is kept, so return brings back the same card
      // as it was.
      flags_[command.card].removed = true;
      return;
    case Command::Verb::kReturn:
      flags_[command.card].removed = false;
      return;
    case Command::Verb::kLockdown:
      lockdown_ = command.on;
      return;
    case Command::Verb::kSilent:
      flags_[command.card].silent = command.on;
      return;
  }
}

int PciTree::Control(const std::string& commands) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Command> parsed;
  std::istringstream in(commands);
  for (std::string line; std::getline(in, line);) {
    // Blank lines are skipped, so a trailing newline or an empty write returns 0.
    if (Words(line).empty()) continue;
    const std::optional<Command> command = Parse(line);
    if (!command) return -EINVAL;
    parsed.push_back(*command);
  }
  // Applied in order, so a later line wins: "silent 0 on" followed by "silent 0 off" leaves card 0
  // answering.
  for (const Command& command : parsed) Apply(command);
  return 0;
}

}  // namespace emulated_pci
