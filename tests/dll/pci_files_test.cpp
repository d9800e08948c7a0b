// The library's PCI access layer over the kernel's PCI files, on a tree of plain files bound
// over /sys/bus/pci/devices. Run by tests/platform/private_run.sh: as root, in a mount
// namespace of its own. Plain files answer as a device that holds what was last written; what
// only a live device shows (lockdown, a vanished card) is left to the served emulator.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dll/Plxcommonunit.h"
#include "driver/KesPlxGenDriverUnit.h"
#include "tests/common/posix/RunAsUser.h"
#include "tools/zorvctl/ZorvctlArguments.h"
#include "tools/zorvctl/ZorvctlPci.h"

namespace {

namespace fs = std::filesystem;

// MakeCard's tree is bind-mounted over this directory for each test.
constexpr const char* kDevices = "/sys/bus/pci/devices";
constexpr uint32_t kPlxVendor = 0x10B5;
constexpr uint32_t kSubsystem = 0x0310D1A7;  // the Zorv cards'
// A subsystem other than kSubsystem, used for cards the library must leave alone.
constexpr uint32_t kOtherSubsystem = 0x905610B5;

// name is domain:bus:slot.function. bridge_port and card_port are the I/O bases of ranges 1 and 3.
struct FakeCard {
  std::string name;  // "0000:01:0a.0"
  uint32_t device = 0x9080;
  uint32_t bridge_port = 0xD000;
  uint32_t card_port = 0xD100;
  uint32_t subsystem = kSubsystem;
};

void WriteFile(const fs::path& path, const std::string& text) {
  // Truncates the file, so the new text replaces the old entirely.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Stores little-endian: 0x10B5 at offset 0 writes 0xB5, then 0x10, then two zero bytes.
void Set32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The files the kernel gives a PLX bridge card: two memory and two I/O ranges, one interrupt.
void MakeCard(const fs::path& tree, const FakeCard& card) {
  const fs::path folder = tree / card.name;
  fs::create_directories(folder);
  char text[64];
  std::snprintf(text, sizeof text, "0x%04x\n", card.device);
  WriteFile(folder / "vendor", "0x10b5\n");
  WriteFile(folder / "device", text);
  WriteFile(folder / "irq", "10\n");
  std::snprintf(text, sizeof text, "0x%04x\n", card.subsystem & 0xFFFF);
  WriteFile(folder / "subsystem_vendor", text);
  std::snprintf(text, sizeof text, "0x%04x\n", card.subsystem >> 16);
  WriteFile(folder / "subsystem_device", text);
  // Each row is start, inclusive end and flags. A 0x100-byte range at 0xFE000000 ends at
  // 0xFE0000FF, and a zero length gives an all-zero row for an unused range.
  const auto line = [](uint64_t start, uint64_t length, uint64_t flags) {
    char row[64];
    std::snprintf(row, sizeof row, "0x%016llx 0x%016llx 0x%016llx\n",
                  static_cast<unsigned long long>(start),
                  static_cast<unsigned long long>(length ? start + length - 1 : 0),
                  static_cast<unsigned long long>(flags));
    return std::string(row);
  };
  // Seven rows: memory, I/O, memory, I/O, then three unused. This is the same order of items 0 to
  // 3 that the emulated cards report.
  WriteFile(folder / "resource",
            line(0xFE000000, 0x100, 0x40200) + line(card.bridge_port, 0x100, 0x40101) +
                line(0xFE100000, 0x1000, 0x40200) + line(card.card_port, 0x100, 0x40101) +
                line(0, 0, 0) + line(0, 0, 0) + line(0, 0, 0));
  std::string config(256, '\0');
  // Device in the high half, vendor in the low: 0x9080 gives 0x908010B5.
  Set32(config, 0x00, card.device << 16 | kPlxVendor);
  Set32(config, 0x04, 0x02800003);  // I/O and memory decoding on
  Set32(config, 0x10, 0xFE000000);
  // Bit 0 of a base address register marks an I/O range.
  Set32(config, 0x14, card.bridge_port | 1);
  Set32(config, 0x18, 0xFE100000);
  Set32(config, 0x1C, card.card_port | 1);
  Set32(config, 0x2C, card.subsystem);
  WriteFile(folder / "config", config);
  // The two I/O ranges are plain 256-byte files. Mode 0600 keeps them root's, which the permission
  // and udev tests rely on.
  WriteFile(folder / "resource1", std::string(0x100, '\0'));
  WriteFile(folder / "resource3", std::string(0x100, '\0'));
  fs::permissions(folder / "resource1", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(folder / "resource3", fs::perms::owner_read | fs::perms::owner_write);
}

class PciFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bind-mounting over sysfs needs root. The mount stays private only inside private_run.sh's
    // namespace.
    if (::geteuid() != 0) GTEST_SKIP() << "runs as root under private_run.sh";
    ::unsetenv("ZORV_EMULATE");  // the real cards' backend
    fs::remove_all(tree_);
    fs::create_directories(tree_);
    ASSERT_EQ(::mount(tree_.c_str(), kDevices, nullptr, MS_BIND, nullptr), 0)
        << "runs under private_run.sh";
  }
  // A lazy detach, so files the library still holds open cannot block the unmount.
  void TearDown() override { ::umount2(kDevices, MNT_DETACH); }

  uint32_t Count(uint32_t device, std::vector<PCI_CARD_INFO>& found) {
    // Eight zeroed records, with room for eight cards.
    found.assign(8, PCI_CARD_INFO{});
    return P9080_CountCards(kPlxVendor, device, kSubsystem, 8, found.data());
  }

  const fs::path tree_ = "/run/zorv-pci-tree";
};

TEST_F(PciFilesTest, CardsAreFoundOpenedAndTheirRegistersReachedThroughTheFiles) {
  MakeCard(tree_, {"0000:01:0a.0", 0x9080, 0xD000, 0xD100});
  MakeCard(tree_, {"0000:02:0b.0", 0x9056, 0xE000, 0xE100});
  // Domain 0001 cannot be named in a record, and 03:0a.0's vendor file no longer reads as a
  // number. That leaves one 9080 to be found.
  MakeCard(tree_, {"0001:01:0a.0", 0x9080, 0xC000, 0xC100});  // a domain records cannot name
  MakeCard(tree_, {"0000:03:0a.0", 0x9080, 0xB000, 0xB100});
  WriteFile(tree_ / "0000:03:0a.0" / "vendor", "0x10b5 but damaged\n");

  std::vector<PCI_CARD_INFO> found;
  ASSERT_EQ(Count(0x9080, found), 1u) << P9080_LastErrorText();
  EXPECT_EQ(found[0].bus, 1u);
  // The slot 0x0A comes from the device name, and the interrupt 10 from the irq file.
  EXPECT_EQ(found[0].slot, 0x0Au);
  EXPECT_EQ(found[0].interrupt, 10u);
  EXPECT_EQ(found[0].memory_count, 2u);
  ASSERT_EQ(Count(0x9056, found), 1u);
  EXPECT_EQ(found[0].bus, 2u);

  P9080_HANDLE card = nullptr;
  // found now holds the 9056 scan, so this opens the card on bus 2.
  ASSERT_TRUE(P9080_Open(card, 0, found[0])) << P9080_LastErrorText();
  EXPECT_EQ(P9080_ReadPCIReg(card, 0x2C), kSubsystem);
  P9080_WriteByte(card, 3, 0x0E, 0x5A);
  EXPECT_EQ(P9080_ReadByte(card, 3, 0x0E), 0x5A);
  // A write to I/O space 1 must land as one byte at offset 0x6F of resource1, nothing more.
  P9080_WriteByte(card, 1, 0x6F, 0x21);
  std::ifstream bridge(tree_ / "0000:02:0b.0" / "resource1", std::ios::binary);
  bridge.seekg(0x6F);
  EXPECT_EQ(bridge.get(), 0x21) << "one byte at the port's offset in the bridge's range";
  EXPECT_FALSE(P9080_TransferFailed(card));
  P9080_Close(card);
}

// A refusal the kernel's files give at a card's open, as the station engineer reads it.
TEST_F(PciFilesTest, ACardThatCannotBeUsedSaysWhyInOneLine) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& folder)> spoil;
    const char* said;
  };
  const Case cases[] = {
      {"does not answer", [](const fs::path& folder) { WriteFile(folder / "vendor", "0xffff\n"); },
       "card 0000:01:0a.0: the card does not answer (its vendor reads 0xffff)"},
      {"I/O decoding off",
       [](const fs::path& folder) {
         std::fstream config(folder / "config", std::ios::in | std::ios::out | std::ios::binary);
         config.seekp(0x04);
         // The command word's low byte goes from 0x03 to 0x02. This clears I/O decoding (bit 0)
         // and keeps memory decoding.
         config.put(0x02);
       },
       "card 0000:01:0a.0: I/O decoding is off in its command register"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh, unspoiled card folder.
    fs::remove_all(tree_ / "0000:01:0a.0");
    MakeCard(tree_, {"0000:01:0a.0"});
    std::vector<PCI_CARD_INFO> found;
    ASSERT_EQ(Count(0x9080, found), 1u);
    // The spoiling happens after the scan, so the card is counted and only the open refuses.
    c.spoil(tree_ / "0000:01:0a.0");
    P9080_HANDLE card = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(P9080_Open(card, 0, found[0]));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

// The cards' files are root's until the package's udev rule gives them to the group.
TEST_F(PciFilesTest, AnAccountWithoutPermissionIsToldWhichGroupToJoin) {
  MakeCard(tree_, {"0000:01:0a.0"});
  std::vector<PCI_CARD_INFO> found;
  ASSERT_EQ(Count(0x9080, found), 1u);
  // nobody can open neither range file, since both are root's with mode 0600.
  zorv_test::RunAsUser("nobody", [&] {
    P9080_HANDLE card = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(P9080_Open(card, 0, found[0]));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("card 0000:01:0a.0: no permission for resource1 (0600 root): join the "
                        "group zorv"),
              std::string::npos)
        << said;
  });
}

TEST_F(PciFilesTest, ACardHeldByAnotherProgramNamesIt) {
  MakeCard(tree_, {"0000:01:0a.0"});
  std::vector<PCI_CARD_INFO> found;
  ASSERT_EQ(Count(0x9080, found), 1u);
  int ready[2];
  // The pipe lets the parent wait until the child really holds the lock. Without it, the open
  // could race ahead of the flock.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open((tree_ / "0000:01:0a.0" / "resource1").c_str(), O_RDWR);
    ::flock(fd, LOCK_EX);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  // Returns only after the child has written its byte, which it does once it holds the lock.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  P9080_HANDLE card = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(P9080_Open(card, 0, found[0]));
  const std::string said = testing::internal::GetCapturedStderr();
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_NE(
      said.find("card 0000:01:0a.0: in use by another program: pid " + std::to_string(holder)),
      std::string::npos)
      << said;
}

// A card whose register access fails reads as an empty slot at once: the operation under way
// ends instead of waiting out its bounds, and the reason is said once.
TEST_F(PciFilesTest, AFailedTransferEndsTheCardsAccessesAndIsSaidOnce) {
  MakeCard(tree_, {"0000:01:0a.0"});
  std::vector<PCI_CARD_INFO> found;
  ASSERT_EQ(Count(0x9080, found), 1u);
  P9080_HANDLE card = nullptr;
  ASSERT_TRUE(P9080_Open(card, 0, found[0]));
  // The range shrinks under the open file: a read past its end gets no byte.
  fs::resize_file(tree_ / "0000:01:0a.0" / "resource3", 0);
  testing::internal::CaptureStderr();
  // The failed read returns 0xFF and marks the handle failed. The next read and write are ended at
  // once, without a new message.
  EXPECT_EQ(P9080_ReadByte(card, 3, 0x0F), 0xFF);
  EXPECT_TRUE(P9080_TransferFailed(card));
  EXPECT_EQ(P9080_ReadByte(card, 3, 0x0F), 0xFF);
  P9080_WriteByte(card, 3, 0x0F, 0x04);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("card 0000:01:0a.0: "), std::string::npos) << said;
  // The first and last occurrences coincide, so the card's message was printed exactly once.
  EXPECT_EQ(said.find("card 0000:01:0a.0: "), said.rfind("card 0000:01:0a.0: ")) << said;
  P9080_Close(card);
}

// The package's udev rule, applied as udev runs it when a device appears: its matches read the
// device's files, its commands run with %p as the device's path below /sys.
void ApplyUdevRule(const std::string& rule, const std::string& device) {
  const fs::path folder = fs::path(kDevices) / device;
  std::vector<std::string> commands;
  size_t at = 0;
  // Each clause is a key, an operator starting with '=' or '+', and a quoted value. The key
  // excludes the operator, so "==" and "+=" both parse, and commas, spaces and newlines separate
  // clauses.
  while ((at = rule.find_first_not_of(", \n", at)) != std::string::npos) {
    const size_t operator_at = rule.find_first_of("=+", at);
    const std::string key = rule.substr(at, operator_at - at);
    const size_t open = rule.find('"', operator_at);
    const size_t close = rule.find('"', open + 1);
    const std::string value = rule.substr(open + 1, close - open - 1);
    at = close + 1;
    // ATTR{vendor}=="0x10b5" reads the first line of the device's vendor file, which MakeCard
    // writes as "0x10b5", and compares it exactly against each '|'-separated alternative.
    if (key.rfind("ATTR{", 0) == 0) {
      std::ifstream attribute(folder / key.substr(5, key.size() - 6));
      std::string read;
      std::getline(attribute, read);
      bool any = false;
      std::istringstream alternatives(value);
      for (std::string pattern; std::getline(alternatives, pattern, '|');) any |= pattern == read;
      // Returning before the loop below means a rule that fails any match runs none of its
      // commands, even ones collected earlier.
      if (!any) return;  // not this rule's device
    } else if (key == "RUN") {
      std::string command = value;
      while (command.find("%p") != std::string::npos) {
        // Every %p becomes the device's path below /sys, for example
        // /bus/pci/devices/0000:01:0a.0.
        command.replace(command.find("%p"), 2, "/bus/pci/devices/" + device);
      }
      commands.push_back(command);
    }
  }
  // Commands run only after every match has passed, and each must exit with status 0.
  for (const std::string& command : commands) ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Whether the card opens, as the account running it sees it.
bool Opens(const PCI_CARD_INFO& info) {
  P9080_HANDLE card = nullptr;
  testing::internal::CaptureStderr();
  // The refusal message is captured and dropped. Only the result matters here.
  const bool opened = P9080_Open(card, 0, info);
  testing::internal::GetCapturedStderr();
  // Closes even after a failed open, which leaves the handle null, and P9080_Close leaves a null
  // handle alone.
  P9080_Close(card);
  return opened;
}

TEST_F(PciFilesTest, TheUdevRuleGivesAZorvCardsFilesToTheGroupAndNoOtherCards) {
  MakeCard(tree_, {"0000:01:0a.0"});
  MakeCard(tree_, {"0000:01:0b.0", 0x9080, 0xE000, 0xE100, kOtherSubsystem});
  std::ifstream file(UDEV_RULE);
  std::string rule;
  for (std::string line; std::getline(file, line);) {
    // Comment lines are dropped and the rest joined with no separator, ready for ApplyUdevRule.
    if (!line.empty() && line[0] != '#') rule += line;
  }
  ASSERT_NE(rule, "");
  for (const char* device : {"0000:01:0a.0", "0000:01:0b.0"}) ApplyUdevRule(rule, device);

  // private_run.sh gives the namespace this group, with daemon as its member.
  const group* cards = ::getgrnam("zorv");
  ASSERT_NE(cards, nullptr) << "private_run.sh gives the namespace a group zorv";
  for (const char* file : {"resource1", "resource3"}) {
    struct stat zorv {};
    struct stat other {};
    ASSERT_EQ(::stat((tree_ / "0000:01:0a.0" / file).c_str(), &zorv), 0);
    ASSERT_EQ(::stat((tree_ / "0000:01:0b.0" / file).c_str(), &other), 0);
    EXPECT_EQ(zorv.st_gid, cards->gr_gid) << file;
    EXPECT_EQ(zorv.st_mode & 0777, 0660u) << file;
    // The card with the other subsystem keeps root's group and mode 0600, although it sits behind
    // the same bridge type.
    EXPECT_EQ(other.st_gid, 0u) << "another card behind the same bridge: " << file;
    EXPECT_EQ(other.st_mode & 0777, 0600u) << file;
  }
  std::vector<PCI_CARD_INFO> found;
  // Only the card with the right subsystem is counted, so found[0] is 01:0a.0.
  ASSERT_EQ(Count(0x9080, found), 1u);
  // daemon is the group's member in private_run.sh's namespace, nobody a stranger.
  zorv_test::RunAsUser("daemon", [&] { EXPECT_TRUE(Opens(found[0])); });
  zorv_test::RunAsUser("nobody", [&] { EXPECT_FALSE(Opens(found[0])); });
}

// What a station engineer sees first: each candidate and why it cannot be driven.
TEST_F(PciFilesTest, ZorvctlPciNamesEachCandidateAndWhyItCannotBeDriven) {
  MakeCard(tree_, {"0000:01:0a.0"});
  MakeCard(tree_, {"0000:01:0b.0", 0x9056, 0xE000, 0xE100, kOtherSubsystem});
  MakeCard(tree_, {"0000:02:0c.0", 0x9080, 0xC000, 0xC100});
  // Opening with ios::in as well keeps the file from being truncated, so only byte 0x04 changes.
  std::ofstream(tree_ / "0000:02:0c.0" / "config", std::ios::in | std::ios::binary)
      .seekp(0x04)
      .put(0x02);  // I/O decoding off
  std::ostringstream out;
  std::ostringstream err;
  // kExitDone when at least one candidate is usable.
  EXPECT_EQ(zorvctl::PciCommand(out, err), zorvctl::kExitDone);
  EXPECT_EQ(out.str(),
            "0000:01:0a.0  PCI 9080  subsystem 0x0310d1a7  usable\n"
            "0000:01:0b.0  PCI 9056  subsystem 0x905610b5  not a Zorv card: the library leaves "
            "it alone\n"
            "0000:02:0c.0  PCI 9080  subsystem 0x0310d1a7  card 0000:02:0c.0: I/O decoding is off "
            "in its command register (the kernel did not enable it: write 1 to its enable file "
            "as root)\n");
  EXPECT_EQ(err.str(), "");

  fs::remove_all(tree_ / "0000:01:0a.0");
  out.str("");
  // With only the foreign card and the card with I/O decoding off left, no card can be driven.
  EXPECT_EQ(zorvctl::PciCommand(out, err), zorvctl::kExitFailed) << "no Zorv card can be driven";
  fs::remove_all(tree_ / "0000:01:0b.0");
  fs::remove_all(tree_ / "0000:02:0c.0");
  // With no candidate left at all, the command reports no card.
  EXPECT_EQ(zorvctl::PciCommand(out, err), zorvctl::kExitNoCard);
}

}  // namespace
