// The card object against emulated cards on the virtual clock: the open sequence with its log
// lines and card number, the failures that leave a card in the table with some flags false
// (also for exhausted memory) and the quick-react mode it keeps. Every test ends with the card
// released and the bus clean: nothing registered, no request refused, no module violation.

#include "dll/zorvclass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dll/ControlRegisterRecord.h"
#include "platform/process.h"
#include "support/keserrorlog.h"
#include "tests/common/ScratchFolder.h"
#include "tests/dll/EmulatedCardFixture.h"
#include "tests/dll/library_log.h"

namespace {

using emulator::CardScenario;
using zorv_test::LogEntry;

class ZorvClassTest : public ::testing::Test {
 protected:
  void SetUp() override { OpenErrorLog(true, "test", "ZORVDLL", "", "ZORVDLL"); }

  void TearDown() override {
    card_.reset();
    CloseErrorLog(true);
    SetCreationFault(nullptr);
    if (bus_) {
      EXPECT_EQ(bus_->bus().ProtocolErrors(), 0) << bus_->bus().LastProtocolError();
      EXPECT_EQ(bus_->bus().RegistrationCount(), 0u);
      EXPECT_EQ(bus_->bus().Card(0).bitsync().Violations().Total(), 0);
    }
  }

  // Emulates one card, scans it and constructs the card object with the given index.
  void OpenCard(int32_t index, const CardScenario& scenario = {}) {
    bus_.emplace(emulator::Scenario{{scenario}});
    PCI_CARD_INFO info{};
    ASSERT_EQ(P9080_CountCards(0x10B5, 0x9080, scenario.subsystem, 1, &info), 1u);
    card_ = std::make_unique<zorvclass>(index, info);
  }

  emulator::EmulatedCard& emulated() { return bus_->bus().Card(0); }

  std::vector<LogEntry> LinesStartingWith(const std::string& prefix) const {
    return zorv_test::EntriesStartingWith(
        zorv_test::ReadLogEntries(scratch_.path() / "ZORVDLL.Log"), prefix);
  }

  platform::VirtualClock clock_;
  platform::ScopedClock scoped_clock_{clock_};
  zorv_test::ScratchFolder scratch_{"zorvclass_test"};
  std::optional<zorv_test::ScopedEmulatedBus> bus_;
  std::unique_ptr<zorvclass> card_;
};

struct CardNumberCase {
  int32_t index;
  uint8_t card_number;
};

class CardNumberTest : public ZorvClassTest,
                       public ::testing::WithParamInterface<CardNumberCase> {};

TEST_P(CardNumberTest, OpenCardLogsItsSignatureAndGetsItsNumber) {
  const CardNumberCase c = GetParam();
  OpenCard(c.index);
  EXPECT_EQ(emulated().ReadRegister(zorvclass::kCardNumberRegister), c.card_number);
  const std::string n = std::to_string(c.index + 1);
  const auto signature = LinesStartingWith("Signature for ZORV card ");
  ASSERT_EQ(signature.size(), 1u);
  EXPECT_EQ(signature[0].text, "Signature for ZORV card " + n + " is TQ517");
  EXPECT_EQ(signature[0].code, 0);
  EXPECT_TRUE(card_->IsIrigPresent());
  EXPECT_TRUE(card_->IsBitsyncPresent());
  EXPECT_TRUE(card_->IsReadbackCapable());
  EXPECT_EQ(card_->BitsyncCount(), 1);
  EXPECT_EQ(card_->SecondCount(), 0);
  EXPECT_EQ(card_->QuickReactMode(), 0);
}

// The card number register holds (index + 1) & 7: the eighth card reads 0.
INSTANTIATE_TEST_SUITE_P(Indexes, CardNumberTest,
                         ::testing::Values(CardNumberCase{0, 1}, CardNumberCase{2, 3},
                                           CardNumberCase{7, 0}),
                         [](const auto& info) {
                           return "Index" + std::to_string(info.param.index);
                         });

TEST_F(ZorvClassTest, CardThatCannotBeOpenedStaysWithEveryFlagFalse) {
  CardScenario scenario;
  scenario.usable = emulator::Usable::kScanOnly;
  OpenCard(1, scenario);
  EXPECT_FALSE(card_->HasCardHandle());
  EXPECT_FALSE(card_->IsIrigPresent());
  EXPECT_FALSE(card_->IsBitsyncPresent());
  EXPECT_FALSE(card_->IsReadbackCapable());
  EXPECT_EQ(card_->BitsyncCount(), 0);
  const auto lines = LinesStartingWith("Cannot Open the pci card");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Cannot Open the pci card for card 2");
  EXPECT_EQ(lines[0].code, 1);
  EXPECT_TRUE(LinesStartingWith("Signature for ZORV card").empty());
  // Without a bitsync object the forwarding operations answer for it.
  int32_t status = 0;
  EXPECT_FALSE(card_->BitsyncStatus(status));
  EXPECT_EQ(status, 5);
  std::string error_text;
  EXPECT_FALSE(card_->LoadBitsyncSetup(BitsyncSetup{}, error_text));
  EXPECT_EQ(error_text, "No Bitsyncs To Setup");
}

TEST_F(ZorvClassTest, MissingModuleLeavesTheIrigReaderWorking) {
  CardScenario scenario;
  scenario.module = emulator::ModuleState::kAbsent;
  OpenCard(0, scenario);
  EXPECT_TRUE(card_->IsIrigPresent());
  EXPECT_FALSE(card_->IsBitsyncPresent());
  EXPECT_EQ(card_->BitsyncCount(), 0);
  const auto lines = LinesStartingWith("Bitsync Could Not Be Opened");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(
      lines[0].text,
      "Bitsync Could Not Be Opened For Card 1  er:Status Indicates NO KELTTF BITSYNC PRESENT");
  EXPECT_EQ(lines[0].code, 1);
  int32_t status = 0;
  EXPECT_TRUE(card_->WithIrig([&](marnirigclass& irig) { return irig.GetIrigStatus(status); }));
}

TEST_F(ZorvClassTest, OlderMotherCardIsNotReadbackCapable) {
  CardScenario scenario;
  scenario.readback = false;
  OpenCard(0, scenario);
  EXPECT_TRUE(card_->IsBitsyncPresent());
  EXPECT_FALSE(card_->IsReadbackCapable());
  bool called = false;
  EXPECT_FALSE(card_->WithReadbackBitsync([&](keltbitsyncclass2&) { return called = true; }));
  EXPECT_FALSE(called);
  std::string error_text;
  EXPECT_FALSE(card_->SetQuickReactMode(1, error_text));
  EXPECT_EQ(card_->QuickReactMode(), 0) << "an older card keeps no mode it cannot program";
}

struct ExhaustedMemoryCase {
  const char* name;
  CardObjectKind kind;
  const char* line;
};

class ExhaustedMemoryTest : public ZorvClassTest,
                            public ::testing::WithParamInterface<ExhaustedMemoryCase> {};

TEST_P(ExhaustedMemoryTest, SubObjectThatCannotBeCreatedLeavesItsFlagFalse) {
  static CardObjectKind failing;
  failing = GetParam().kind;
  SetCreationFault([](CardObjectKind kind, int32_t) { return kind == failing; });
  OpenCard(0);
  const bool irig_failed = failing == CardObjectKind::kIrigReader;
  EXPECT_EQ(card_->IsIrigPresent(), !irig_failed);
  EXPECT_EQ(card_->IsBitsyncPresent(), irig_failed);
  EXPECT_EQ(card_->BitsyncCount(), irig_failed ? 1 : 0);
  const auto lines = LinesStartingWith(irig_failed ? "Irig" : "Bitsync");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, GetParam().line);
  EXPECT_EQ(lines[0].code, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Objects, ExhaustedMemoryTest,
    ::testing::Values(
        ExhaustedMemoryCase{
            "IrigReader", CardObjectKind::kIrigReader,
            "Irig Could Not Be Opened For Card 1  er:not enough memory to create the IRIG reader"},
        ExhaustedMemoryCase{"Bitsync", CardObjectKind::kBitsync,
                            "Bitsync Could Not Be Opened For Card 1  er:not enough memory to "
                            "create the bitsync object"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZorvClassTest, QuickReactModeIsStoredAndUsedByTheNextSetup) {
  OpenCard(0);
  std::string error_text;
  ASSERT_TRUE(card_->SetQuickReactMode(0x101, error_text)) << error_text;
  EXPECT_EQ(card_->QuickReactMode(), 1) << "only the low 8 bits count";
  EXPECT_TRUE(emulated().bitsync().Programming().quick_react_mode);
  ASSERT_TRUE(card_->SetQuickReactMode(0, error_text)) << error_text;
  EXPECT_FALSE(emulated().bitsync().Programming().quick_react_mode);
  card_->SetQuickReactMode(1, error_text);
  BitsyncSetup setup{};
  setup.BitRate = 1'024'000;
  ASSERT_TRUE(card_->LoadBitsyncSetup(setup, error_text)) << error_text;
  EXPECT_TRUE(emulated().bitsync().Programming().quick_react_mode);
}

TEST_F(ZorvClassTest, QuickReactModeIsKeptWhenTheModuleDoesNotTakeIt) {
  CardScenario scenario;
  scenario.module = emulator::ModuleState::kStuckBusy;
  OpenCard(0, scenario);
  ASSERT_TRUE(card_->IsReadbackCapable());
  std::string error_text;
  EXPECT_FALSE(card_->SetQuickReactMode(1, error_text));
  EXPECT_EQ(card_->QuickReactMode(), 1);
}

// What a card's control register holds is kept for the next open, in this or another process,
// while the card stays powered: reading a card never switches its input.
class ControlRegisterKeptTest : public ZorvClassTest {
 protected:
  void TearDown() override {
    card_.reset();
    std::error_code ignored;
    if (!record_path_.empty()) std::filesystem::remove(record_path_, ignored);
    ZorvClassTest::TearDown();
  }

  // A powered card on a bus of this test's own name, so that no other test's record is taken
  // for its card's. The card carries the signal on SE_INPUT 4.
  void PowerUp() {
    CardScenario scenario;
    scenario.signal_source = 3;
    bus_.emplace(emulator::Scenario{{scenario}});
    bus_->bus().KeepStateIn(
        scratch_.Path("control-kept-" + std::to_string(platform::ProcessId()) + ".state"));
    PCI_CARD_INFO info{};
    ASSERT_EQ(P9080_CountCards(0x10B5, 0x9080, scenario.subsystem, 1, &info), 1u);
    record_path_ =
        ControlRegisterRecord::ForCard(bus_->bus().Identity(), info.bus, info.slot, info.function)
            .Path();
    ASSERT_FALSE(record_path_.empty());
    Reopen();
  }

  // The card object again, as the next process's library opens it.
  void Reopen() {
    card_.reset();
    PCI_CARD_INFO info{};
    ASSERT_EQ(P9080_CountCards(0x10B5, 0x9080, CardScenario{}.subsystem, 1, &info), 1u);
    card_ = std::make_unique<zorvclass>(0, info);
  }

  // A read that strobes commands into the module, as every process's first read does.
  bool OptionsRead() {
    return card_->WithBitsync([](keltbitsyncclass2& bitsync) {
      uint8_t option_20_mbit = 0;
      uint8_t option_bert = 0;
      uint32_t high = 0;
      uint32_t low = 0;
      return bitsync.ReadBitsyncConfiguration(option_20_mbit, option_bert, high, low);
    });
  }
  void ReadOptions() { ASSERT_TRUE(OptionsRead()); }

  uint8_t Control() { return emulated().bitsync().ControlRegister(); }

  // The setup of the card's signal: SE_INPUT 4 at its rate, where it locks.
  void LoadOnItsSignal() {
    BitsyncSetup setup{};
    setup.InputSource = 3;
    setup.BitRate = 1'024'000;
    std::string error_text;
    ASSERT_TRUE(card_->LoadBitsyncSetup(setup, error_text)) << error_text;
    ASSERT_EQ(Control(), 0x0F);
  }

  std::vector<LogEntry> TakenAsZeroLines() const {
    return LinesStartingWith("Bitsync for card 1 control register taken as 0x00");
  }

  std::string record_path_;
};

TEST_F(ControlRegisterKeptTest, AReopenedCardStaysOnItsInputAndLocked) {
  PowerUp();
  LoadOnItsSignal();

  Reopen();
  ReadOptions();
  EXPECT_EQ(Control(), 0x0F);
  EXPECT_EQ(emulated().bitsync().SelectedSource(), 3);
  // The newer firmware reads the lock on every fourth poll only.
  int32_t lock = 0;
  for (int poll = 0; poll < 4; ++poll) ASSERT_TRUE(card_->BitsyncStatus(lock));
  EXPECT_EQ(lock, 2);
  EXPECT_EQ(TakenAsZeroLines().size(), 1u) << "only at the power-up";
}

TEST_F(ControlRegisterKeptTest, AfterAPowerUpTheFirstOpenStartsFromZeroAndSaysSo) {
  PowerUp();
  ReadOptions();
  EXPECT_EQ(Control(), 0x04) << "only the strobe line";
  const auto lines = TakenAsZeroLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text,
            "Bitsync for card 1 control register taken as 0x00, as at power-up: nothing was "
            "written to it since the card powered up");
  EXPECT_EQ(lines[0].code, 0);
}

TEST_F(ControlRegisterKeptTest, ARecordOfAnEarlierPowerUpIsTakenAsThePowerUp) {
  PowerUp();
  std::ofstream(record_path_, std::ios::binary | std::ios::trunc)
      << "PowerUp=0123456789abcdef\nControl=15\n";
  Reopen();
  ReadOptions();
  EXPECT_EQ(Control(), 0x04);
  const auto lines = TakenAsZeroLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.back().code, 0);
}

// A value that is not known is not guessed: the card stays on its input and locked until a
// setup programs it.
TEST_F(ControlRegisterKeptTest, ARecordThatIsNotTrustedLeavesTheCardOnItsInput) {
  struct Case {
    const char* name;
    // False where the system cannot make what the case needs.
    std::function<bool(const std::string& record)> spoil;
    const char* said;
  };
  const auto write = [](std::string text) {
    return [text](const std::string& record) {
      std::ofstream(record, std::ios::binary | std::ios::trunc) << text;
      return true;
    };
  };
  const Case cases[] = {
      {"cut short", write("PowerUp="), "is damaged"},
      {"a value beyond a byte", write("PowerUp=x\nControl=300\n"), "is damaged"},
      {"not a number", write("PowerUp=x\nControl=0x0F\n"), "is damaged"},
      {"a line too many", write("PowerUp=x\nControl=15\nControl=15\n"), "is damaged"},
      {"binary", write(std::string("\0\xff\x01", 3)), "is damaged"},
      {"a link",
       [](const std::string& record) {
         std::filesystem::remove(record);
         // Windows lets only privileged accounts make links (Wine none).
         std::error_code cannot;
         std::filesystem::create_symlink("/dev/null", record, cannot);
         return !cannot;
       },
       "is a link"},
      // The user's own folder proves nothing once the cards' power-up outlived a process.
      {"removed", [](const std::string& record) { return std::filesystem::remove(record); },
       "is missing, and its folder does not prove"},
  };
  PowerUp();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadOnItsSignal();
    if (!c.spoil(record_path_)) continue;
    bus_->bus().TakePowerUp(bus_->bus().Identity().power_up);  // as the next process does
    Reopen();

    const auto not_known = LinesStartingWith("Bitsync for card 1 control register not known: ");
    ASSERT_FALSE(not_known.empty());
    EXPECT_NE(not_known.back().text.find(c.said), std::string::npos) << not_known.back().text;
    EXPECT_EQ(not_known.back().code, 1);
    EXPECT_FALSE(OptionsRead());
    EXPECT_EQ(Control(), 0x0F);
    EXPECT_EQ(emulated().bitsync().SelectedSource(), 3);
    EXPECT_TRUE(card_->IsBitsyncPresent()) << "the card is not given up";

    // A setup names the input itself, so it programs the card, and reads follow it.
    std::filesystem::remove(record_path_);
    LoadOnItsSignal();
    ReadOptions();
  }
}

}  // namespace
