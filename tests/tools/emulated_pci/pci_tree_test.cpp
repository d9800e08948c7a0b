// The PCI device tree's rules on a bus in this process, without a mount: names, the ID and
// resource files, the kernel's access rules for config and the I/O BAR files, and the control
// file's commands. The served tree through a real FUSE mount is pci_mount_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "emulator/VirtualPciBus.h"
#include "tools/emulated_pci/PciTree.h"

namespace {

using emulated_pci::PciTree;
using emulator::BitsyncModule;
using emulator::CardScenario;
using emulator::Scenario;

// User IDs handed to Read as the caller. By the config cases below, 0 sees all 256 bytes of config
// and 65534 sees only the first 64.
constexpr uint32_t kRoot = 0;
constexpr uint32_t kNobody = 65534;

// Card 0: a 9080 on an older mother card (its command register does not read back); card 1
// a 9056 on a newer one; cards 2 to 9 fill the first bus and spill onto the second.
Scenario TestScenario() {
  // Ten cards with default settings, then two overrides. Card 1's subsystem is split as the ID
  // files show it: the upper half 0x0610 is what subsystem_device reads, and the lower half 0xd1a7
  // is the subsystem vendor.
  Scenario scenario{std::vector<CardScenario>(10)};
  scenario.cards[0].readback = false;
  scenario.cards[1].bridge = emulator::BridgeType::k9056;
  scenario.cards[1].subsystem = 0x0610D1A7;
  return scenario;
}

class PciTreeTest : public ::testing::Test {
 protected:
  // bus_ is declared before tree_, so it is built first and already exists when tree_ is given it.
  // Reordering the members would hand tree_ a bus that is not yet constructed.
  PciTreeTest() : bus_(TestScenario()), tree_(bus_) {}

  // Only the folders of cards 0 and 1 have a helper. Tests that reach other slots write the folder
  // name out in full.
  static std::string Folder(size_t card) {
    static const char* kFolders[] = {"/0000:01:08.0", "/0000:01:09.0"};
    return kFolders[card];
  }

  // On failure the expectation records the error and handle 0 is returned, so the test goes on and
  // fails again at the next use of the handle.
  uint64_t OpenFile(const std::string& path, bool for_writing = false) {
    uint64_t handle = 0;
    EXPECT_EQ(tree_.Open(path, for_writing, handle), 0) << path;
    return handle;
  }

  // The whole text, read as cat does: pieces until the end.
  std::string ReadAll(const std::string& path, uint32_t uid = kRoot) {
    // Each read asks at offset text.size(), which continues exactly where the last piece ended. A
    // return of 0 (end of file) or a negative errno stops the loop. The cap of 1000 reads bounds
    // the text at 7000 bytes for a file that never reports its end. Example: "0x10b5\n" is 7
    // bytes, so the first read returns 7 and the second returns 0.
    const uint64_t handle = OpenFile(path);
    std::string text;
    uint8_t piece[7];  // an odd piece size, so that reads at an offset are exercised
    for (int reads = 0; reads < 1000; ++reads) {
      const int64_t got = tree_.Read(handle, text.size(), sizeof piece, piece, uid);
      if (got <= 0) break;
      text.append(reinterpret_cast<char*>(piece), static_cast<size_t>(got));
    }
    return text;
  }

  // Each call opens the file afresh. It returns the byte count or a negative errno, and
  // bytes.size() is the length asked for.
  int64_t ReadAt(const std::string& path, uint64_t offset, std::vector<uint8_t>& bytes,
                 uint32_t uid = kRoot) {
    return tree_.Read(OpenFile(path), offset, bytes.size(), bytes.data(), uid);
  }

  int64_t WriteAt(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
    return tree_.Write(OpenFile(path, true), offset, bytes.data(), bytes.size());
  }

  // One byte read from the card's resource3 window. Every test uses this to look at the card's
  // registers, 0x20 and the BitsyncModule registers among them.
  uint8_t Register(size_t card, uint32_t offset) {
    std::vector<uint8_t> byte(1);
    EXPECT_EQ(ReadAt(Folder(card) + "/resource3", offset, byte), 1);
    return byte[0];
  }

  std::vector<std::string> Listing(const std::string& path) {
    std::vector<std::string> names;
    EXPECT_EQ(tree_.List(path, names), 0) << path;
    return names;
  }

  emulator::VirtualPciBus bus_;
  PciTree tree_;
};

TEST_F(PciTreeTest, FoldersAreNamedByBusSlotAndFunctionInLowerCaseHex) {
  const std::vector<std::string> names = Listing("/");
  // The control file comes first, then the folders in bus order. Slots run 08 to 0f on bus 01 and
  // print in lower-case hex, so card 2 is 0a. Cards 8 and 9 go on to slots 08 and 09 of bus 02.
  const std::vector<std::string> expected = {"zorv-control", "0000:01:08.0", "0000:01:09.0",
                                             "0000:01:0a.0", "0000:01:0b.0", "0000:01:0c.0",
                                             "0000:01:0d.0", "0000:01:0e.0", "0000:01:0f.0",
                                             "0000:02:08.0", "0000:02:09.0"};
  EXPECT_EQ(names, expected);
  // Index card + 1 skips the control file at the head of the listing.
  for (size_t card = 0; card < bus_.CardCount(); ++card) {
    EXPECT_EQ(PciTree::FolderName(bus_.Card(card)), expected[card + 1]);
  }
}

TEST_F(PciTreeTest, FolderHoldsTheIdFilesAndOneResourceFilePerBar) {
  std::vector<std::string> names = Listing(Folder(0));
  // Sorted, because only the set of names is checked here, not the order the tree gives them in.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"class", "config", "device", "irq", "resource",
                                             "resource0", "resource1", "resource2", "resource3",
                                             "subsystem_device", "subsystem_vendor", "vendor"}));
}

struct TextCase {
  size_t card;
  std::string file;
  std::string text;
};

// Lets gtest name a failing parameter by card and file rather than dumping the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* out) {
  *out << "card " << c.card << " " << c.file;
}

class PciTreeTextTest : public PciTreeTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(PciTreeTextTest, IdFilesComeFromTheConfigurationSpace) {
  EXPECT_EQ(ReadAll(Folder(GetParam().card) + "/" + GetParam().file), GetParam().text);
}

// Each ID prints as 0x and lower-case hex with a newline: four digits for IDs and six for class.
// irq prints in decimal. Card 1's device and subsystem_device come from its overrides.
INSTANTIATE_TEST_SUITE_P(Cards, PciTreeTextTest,
                         ::testing::Values(TextCase{0, "vendor", "0x10b5\n"},
                                           TextCase{0, "device", "0x9080\n"},
                                           TextCase{1, "device", "0x9056\n"},
                                           TextCase{0, "subsystem_vendor", "0xd1a7\n"},
                                           TextCase{0, "subsystem_device", "0x0310\n"},
                                           TextCase{1, "subsystem_device", "0x0610\n"},
                                           TextCase{0, "class", "0x068000\n"},
                                           TextCase{0, "irq", "5\n"}, TextCase{1, "irq", "6\n"}));

TEST_F(PciTreeTest, ResourceListsTheBarsAsTheKernelPrintsThem) {
  const std::string text = ReadAll(Folder(1) + "/resource");
  std::vector<std::string> lines;
  // Splits on '\n' and keeps only complete lines, so a missing final newline would also change the
  // count of 13.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 13u);
  // Card 1: memory windows 0x10000 above card 0's, ports 0x200 above.
  EXPECT_EQ(lines[0], "0x00000000fe010000 0x00000000fe0100ff 0x0000000000040200");
  EXPECT_EQ(lines[1], "0x000000000000e200 0x000000000000e2ff 0x0000000000040100");
  EXPECT_EQ(lines[2], "0x00000000fe018000 0x00000000fe018fff 0x0000000000040200");
  EXPECT_EQ(lines[3], "0x000000000000e300 0x000000000000e3ff 0x0000000000040100");
  for (size_t line = 4; line < lines.size(); ++line) {
    EXPECT_EQ(lines[line], "0x0000000000000000 0x0000000000000000 0x0000000000000000") << line;
  }
}

TEST_F(PciTreeTest, FileSizesAndModes) {
  struct Expected {
    std::string file;
    uint32_t mode;
    uint64_t size;
  };
  // Text files report 4096 whatever their content. config reports its 256 bytes, and each
  // resourceN reports the length of its BAR.
  const Expected expected[] = {{"vendor", 0444, 4096},     {"resource", 0444, 4096},
                               {"config", 0444, 256},      {"resource0", 0600, 0x100},
                               {"resource1", 0600, 0x100}, {"resource2", 0600, 0x1000},
                               {"resource3", 0600, 0x100}};
  for (const Expected& file : expected) {
    emulated_pci::Attributes attributes;
    ASSERT_EQ(tree_.GetAttributes(Folder(0) + "/" + file.file, attributes), 0) << file.file;
    EXPECT_FALSE(attributes.folder);
    EXPECT_EQ(attributes.mode, file.mode) << file.file;
    EXPECT_EQ(attributes.size, file.size) << file.file;
  }
  emulated_pci::Attributes control;
  ASSERT_EQ(tree_.GetAttributes("/zorv-control", control), 0);
  EXPECT_EQ(control.mode, 0600u);
  emulated_pci::Attributes missing;
  // A name the tree does not have (rom), and a slot below the first card's (07), both give ENOENT.
  EXPECT_EQ(tree_.GetAttributes(Folder(0) + "/rom", missing), -ENOENT);
  EXPECT_EQ(tree_.GetAttributes("/0000:01:07.0", missing), -ENOENT);
}

TEST_F(PciTreeTest, ReadOnlyFilesRefuseWritingEvenToRoot) {
  uint64_t handle = 0;
  // Open takes no caller here, and opening for writing is refused by mode alone. These four are
  // the 0444 files.
  for (const char* file : {"/vendor", "/config", "/resource", "/irq"}) {
    EXPECT_EQ(tree_.Open(Folder(0) + file, true, handle), -EACCES) << file;
    EXPECT_EQ(tree_.Truncate(Folder(0) + file), -EACCES) << file;
  }
  // Truncate is allowed on a BAR file and on the control file, and has no visible effect in these
  // tests.
  EXPECT_EQ(tree_.Truncate(Folder(0) + "/resource3"), 0);
  EXPECT_EQ(tree_.Truncate("/zorv-control"), 0);
  EXPECT_EQ(tree_.Open(Folder(0), false, handle), -EISDIR);
}

// result is the byte count Read must return, or a negative errno.
struct ConfigCase {
  uint32_t uid;
  uint64_t offset;
  size_t size;
  int64_t result;
};

void PrintTo(const ConfigCase& c, std::ostream* out) {
  *out << "uid " << c.uid << ", " << c.size << " bytes at " << c.offset;
}

class PciTreeConfigTest : public PciTreeTest, public ::testing::WithParamInterface<ConfigCase> {};

// The kernel shows the first 64 bytes to callers without CAP_SYS_ADMIN, all 256 to root.
TEST_P(PciTreeConfigTest, ConfigReadsAreByteExactWithinWhatTheCallerMaySee) {
  const ConfigCase& c = GetParam();
  // The 0xA5 fill makes bytes the tree did not write stand out. Each byte read is compared with
  // the card's own ReadConfig of one byte at the same offset.
  std::vector<uint8_t> bytes(c.size, 0xA5);
  ASSERT_EQ(ReadAt(Folder(1) + "/config", c.offset, bytes, c.uid), c.result);
  for (int64_t i = 0; i < c.result; ++i) {
    EXPECT_EQ(bytes[i], bus_.Card(1).ReadConfig(static_cast<uint32_t>(c.offset + i), 1)) << i;
  }
}

// Reads are cut at what the caller may see. For root, 8 bytes at 0xFE give 2 (0x100 - 0xFE) and
// 0x100 gives 0. For 65534, 4096 bytes at 0 give 64, 8 at 0x3C give 4, and anything from 0x40 on
// reads as end of file, not as an error.
INSTANTIATE_TEST_SUITE_P(
    Callers, PciTreeConfigTest,
    ::testing::Values(ConfigCase{kRoot, 0, 4096, 256}, ConfigCase{kRoot, 0x2C, 4, 4},
                      ConfigCase{kRoot, 0x3D, 1, 1}, ConfigCase{kRoot, 0xFE, 8, 2},
                      ConfigCase{kRoot, 0x100, 1, 0}, ConfigCase{kNobody, 0, 4096, 64},
                      ConfigCase{kNobody, 0x3C, 8, 4}, ConfigCase{kNobody, 0x40, 1, 0},
                      ConfigCase{kNobody, 0x80, 4, 0}));

struct BarCase {
  std::string file;
  bool write;
  uint64_t offset;
  size_t size;
  int64_t result;
};

void PrintTo(const BarCase& c, std::ostream* out) {
  *out << c.file << (c.write ? " write " : " read ") << c.size << " bytes at " << c.offset;
}

class PciTreeBarTest : public PciTreeTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(PciTreeBarTest, PortAccessesFollowTheKernelsRules) {
  const BarCase& c = GetParam();
  std::vector<uint8_t> bytes(c.size, 0);
  const std::string path = Folder(1) + "/" + c.file;
  EXPECT_EQ(c.write ? WriteAt(path, c.offset, bytes) : ReadAt(path, c.offset, bytes), c.result);
}

// Only accesses of 1, 2 or 4 bytes pass. A request near the end is cut first and then judged: 4
// bytes at 0xFE becomes 2 and passes, 4 at 0xFD becomes 3 and gives EINVAL. Past the end a read
// gives 0 but a write gives EFBIG. The memory BARs resource0 and resource2 refuse reads and writes
// with EINVAL.
INSTANTIATE_TEST_SUITE_P(
    Accesses, PciTreeBarTest,
    ::testing::Values(
        BarCase{"resource3", false, 0x20, 1, 1}, BarCase{"resource3", false, 0x20, 2, 2},
        BarCase{"resource3", false, 0x20, 4, 4}, BarCase{"resource3", false, 0x20, 3, -EINVAL},
        BarCase{"resource3", false, 0x00, 8, -EINVAL}, BarCase{"resource3", false, 0xFF, 1, 1},
        BarCase{"resource3", false, 0xFE, 4, 2},        // cut at the end
        BarCase{"resource3", false, 0xFD, 4, -EINVAL},  // cut to 3
        BarCase{"resource3", false, 0x100, 1, 0}, BarCase{"resource3", false, 0x1000, 4, 0},
        BarCase{"resource1", false, 0x70, 4, 4}, BarCase{"resource3", true, 0x20, 1, 1},
        BarCase{"resource3", true, 0x20, 3, -EINVAL}, BarCase{"resource3", true, 0x100, 1, -EFBIG},
        BarCase{"resource0", false, 0x00, 1, -EINVAL},
        BarCase{"resource2", false, 0x00, 4, -EINVAL},
        BarCase{"resource2", true, 0x00, 1, -EINVAL}));

TEST_F(PciTreeTest, ByteAccessesReachTheCardsRegisters) {
  // The card number register keeps what is written, byte by byte or in a little-endian word.
  EXPECT_EQ(WriteAt(Folder(1) + "/resource3", 0x20, {0x07}), 1);
  EXPECT_EQ(bus_.Card(1).ReadRegister(0x20), 0x07);
  EXPECT_EQ(Register(1, 0x20), 0x07);
  // The two-byte write lands low byte first, 0x34 at 0x20 and 0x12 at 0x21. Card 0's 0x20 is
  // untouched.
  EXPECT_EQ(WriteAt(Folder(1) + "/resource3", 0x20, {0x34, 0x12}), 2);
  std::vector<uint8_t> word(2);
  ASSERT_EQ(ReadAt(Folder(1) + "/resource3", 0x20, word), 2);
  EXPECT_EQ(word, (std::vector<uint8_t>{0x34, 0x12}));
  EXPECT_EQ(bus_.Card(1).ReadRegister(0x21), 0x12);
  EXPECT_EQ(Register(0, 0x20), 0x00) << "another card's register";

  // The bridge's identity through its I/O BAR: 0x72 is the device ID's low byte.
  std::vector<uint8_t> identity(4);
  ASSERT_EQ(ReadAt(Folder(1) + "/resource1", 0x70, identity), 4);
  // Vendor 0x10b5, then device 0x9056, each in little-endian order. These are card 1's vendor and
  // device files.
  EXPECT_EQ(identity, (std::vector<uint8_t>{0xB5, 0x10, 0x56, 0x90}));
}

TEST_F(PciTreeTest, CommandRegisterReadsBackOnlyOnTheNewerMotherCard) {
  for (size_t card : {0, 1}) {
    ASSERT_EQ(WriteAt(Folder(card) + "/resource3", BitsyncModule::kCommandRegister, {0x5A}), 1);
    // Card 0 has readback off and reads 0xFF after the write, while card 1 returns the 0x5A it was
    // given.
    EXPECT_EQ(Register(card, BitsyncModule::kCommandRegister), card == 1 ? 0x5A : 0xFF) << card;
  }
}

TEST_F(PciTreeTest, LockdownRefusesWritesToResourceFilesButNotReads) {
  ASSERT_EQ(tree_.Control("lockdown on\n"), 0);
  for (const char* file : {"/resource1", "/resource3"}) {
    // Both BAR files refuse with EPERM, and neither the card nor a read through the tree shows the
    // byte.
    EXPECT_EQ(WriteAt(Folder(1) + file, 0x20, {0x09}), -EPERM) << file;
  }
  EXPECT_EQ(bus_.Card(1).ReadRegister(0x20), 0x00);
  EXPECT_EQ(Register(1, 0x20), 0x00);
  EXPECT_NE(tree_.ControlText().find("lockdown=on"), std::string::npos);
  // The command is accepted without a trailing newline.
  ASSERT_EQ(tree_.Control("lockdown off"), 0);
  EXPECT_EQ(WriteAt(Folder(1) + "/resource3", 0x20, {0x09}), 1);
  EXPECT_EQ(Register(1, 0x20), 0x09);
}

TEST_F(PciTreeTest, RemovedCardIsGoneUntilItReturns) {
  // The handle is opened before removal to show that a handle already held fails with ENODEV
  // rather than going stale.
  const uint64_t open_before = OpenFile(Folder(1) + "/resource3", true);
  // remove takes the folder name, and return below takes the card number. The status line shows
  // both for card 1.
  ASSERT_EQ(tree_.Control("remove 0000:01:09.0"), 0);
  const std::vector<std::string> names = Listing("/");
  EXPECT_EQ(std::count(names.begin(), names.end(), "0000:01:09.0"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "0000:01:08.0"), 1);

  uint8_t byte = 0x11;
  emulated_pci::Attributes attributes;
  uint64_t handle = 0;
  std::vector<std::string> listing;
  EXPECT_EQ(tree_.Read(open_before, 0x20, 1, &byte, kRoot), -ENODEV);
  EXPECT_EQ(tree_.Write(open_before, 0x20, &byte, 1), -ENODEV);
  // A removed card's paths give ENODEV, unlike a slot that never held a card, which gives ENOENT.
  EXPECT_EQ(tree_.GetAttributes(Folder(1), attributes), -ENODEV);
  EXPECT_EQ(tree_.GetAttributes(Folder(1) + "/vendor", attributes), -ENODEV);
  EXPECT_EQ(tree_.Open(Folder(1) + "/vendor", false, handle), -ENODEV);
  EXPECT_EQ(tree_.List(Folder(1), listing), -ENODEV);
  EXPECT_EQ(bus_.Card(1).ReadRegister(0x20), 0x00) << "the write reached the card";
  EXPECT_NE(tree_.ControlText().find("0000:01:09.0 card=1 bridge=9056 present=no"),
            std::string::npos);

  ASSERT_EQ(tree_.Control("return 1"), 0);
  // After return the handle held since before removal works again, and all 11 root entries are
  // back.
  EXPECT_EQ(tree_.Write(open_before, 0x20, &byte, 1), 1);
  EXPECT_EQ(Register(1, 0x20), 0x11);
  EXPECT_EQ(Listing("/").size(), 11u);
}

TEST_F(PciTreeTest, SilentCardReadsAllOnesAndTakesNoWrites) {
  ASSERT_EQ(WriteAt(Folder(1) + "/resource3", 0x20, {0x07}), 1);
  ASSERT_EQ(tree_.Control("silent 1 on"), 0);
  // Every config byte reads 0xFF, so the ID files show 0xffff.
  EXPECT_EQ(ReadAll(Folder(1) + "/vendor"), "0xffff\n");
  EXPECT_EQ(ReadAll(Folder(1) + "/device"), "0xffff\n");
  EXPECT_EQ(ReadAll(Folder(0) + "/vendor"), "0x10b5\n") << "the other card answers";
  for (const char* file : {"/resource1", "/resource3"}) {
    std::vector<uint8_t> bytes(4);
    ASSERT_EQ(ReadAt(Folder(1) + file, 0x20, bytes), 4) << file;
    EXPECT_EQ(bytes, std::vector<uint8_t>(4, 0xFF)) << file;
  }
  std::vector<uint8_t> config(256);
  ASSERT_EQ(ReadAt(Folder(1) + "/config", 0, config), 256);
  EXPECT_EQ(config, std::vector<uint8_t>(256, 0xFF));
  // The write reports one byte written, yet after silent is lifted the register still holds 0x07.
  EXPECT_EQ(WriteAt(Folder(1) + "/resource3", 0x20, {0x08}), 1);

  ASSERT_EQ(tree_.Control("silent 1 off"), 0);
  EXPECT_EQ(ReadAll(Folder(1) + "/vendor"), "0x10b5\n");
  EXPECT_EQ(Register(1, 0x20), 0x07) << "a write to a silent card went nowhere";
}

TEST_F(PciTreeTest, SignalAndModuleCommandsChangeTheRunningCard) {
  // The host selects the signal's input (source 1) with the strobe line idle high.
  ASSERT_EQ(WriteAt(Folder(1) + "/resource3", BitsyncModule::kStatusRegister, {0x05}), 1);
  const auto status = [&] { return Register(1, BitsyncModule::kStatusRegister); };
  EXPECT_TRUE(status() & BitsyncModule::kSignalBit);

  ASSERT_EQ(tree_.Control("signal 1 off"), 0);
  EXPECT_FALSE(status() & BitsyncModule::kSignalBit);
  EXPECT_FALSE(bus_.Card(1).bitsync().SignalConnected());
  ASSERT_EQ(tree_.Control("signal 1 on"), 0);
  EXPECT_TRUE(status() & BitsyncModule::kSignalBit);

  ASSERT_EQ(tree_.Control("module 1 stuck-busy"), 0);
  EXPECT_TRUE(status() & BitsyncModule::kBusyBit);
  ASSERT_EQ(tree_.Control("module 1 absent"), 0);
  // With the module absent, the status register holds the no-module bit and nothing else.
  EXPECT_EQ(status(), BitsyncModule::kNoModuleBit);
  // Two commands in one string, separated by a newline, both take effect.
  ASSERT_EQ(tree_.Control("module 1 silent\nmodule 0 stuck-busy"), 0);
  EXPECT_EQ(bus_.Card(1).bitsync().State(), emulator::ModuleState::kSilent);
  EXPECT_EQ(bus_.Card(0).bitsync().State(), emulator::ModuleState::kStuckBusy);
  ASSERT_EQ(tree_.Control("module 1 ok"), 0);
  EXPECT_EQ(status() & BitsyncModule::kBusyBit, 0);

  ASSERT_EQ(tree_.Control("irig 0000:01:08.0 off"), 0);
  EXPECT_FALSE(bus_.Card(0).irig().SignalPresent());
  EXPECT_TRUE(bus_.Card(1).irig().SignalPresent());

  const std::string text = tree_.ControlText();
  // One status line per card, with the fields in this order. Card 0 shows the irig and module
  // changes made above.
  EXPECT_NE(text.find("0000:01:08.0 card=0 bridge=9080 present=yes silent=off signal=on "
                      "irig=off module=stuck-busy lockdown=off\n"),
            std::string::npos)
      << text;
  // Ten newlines for ten cards, so the control text has no header line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
}

TEST_F(PciTreeTest, ControlFileTakesCommandsThroughWrites) {
  const uint64_t control = OpenFile("/zorv-control", true);
  const std::string command = "remove 0\n";
  // A write of a command list returns its full length when every command is accepted.
  EXPECT_EQ(
      tree_.Write(control, 0, reinterpret_cast<const uint8_t*>(command.data()), command.size()),
      static_cast<int64_t>(command.size()));
  // remove 0 takes away card 0, leaving ten root entries.
  EXPECT_EQ(Listing("/").size(), 10u);
  const std::string bad = "remove 0\nreturn\n";
  EXPECT_EQ(tree_.Write(control, 0, reinterpret_cast<const uint8_t*>(bad.data()), bad.size()),
            -EINVAL);
  // Reading the control file gives the same text as ControlText.
  std::vector<uint8_t> text(4096);
  const int64_t got = tree_.Read(control, 0, text.size(), text.data(), kRoot);
  EXPECT_EQ(std::string(text.begin(), text.begin() + got), tree_.ControlText());
}

// A command list with any bad line changes nothing.
TEST_F(PciTreeTest, BadCommandsAreRefusedAndNothingOfTheirListIsApplied) {
  const std::string before = tree_.ControlText();
  // Among the bad lists: a card number out of 0 to 9, a slot with no card, trailing words, unknown
  // states, and a first good line followed by a bad one. Comparing ControlText before and after
  // shows the good line was not applied either.
  for (const char* bad :
       {"lockdown", "lockdown maybe", "lockdown on now", "signal 1", "signal 1 yes",
        "signal 10 off", "signal 0000:01:07.0 off", "signal -1 off", "signal 1x off", "irig 1 of",
        "module 1 broken", "module 1 hangs-after-configuration", "remove", "remove 1 2",
        "return 99", "silent 1", "reboot 1", "lockdown on\nsilent 1 maybe"}) {
    EXPECT_EQ(tree_.Control(bad), -EINVAL) << bad;
  }
  EXPECT_EQ(tree_.ControlText(), before);
  EXPECT_EQ(tree_.Control("\n  \n"), 0) << "blank lines are no commands";
}

}  // namespace
