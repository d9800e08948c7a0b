// The module's registers and strobe handshake, its module states and the protocol checks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitsync_test_driver.h"

namespace bitsync_test {
namespace {

using emulator::BitsyncViolations;
using emulator::CardScenario;
using emulator::ModuleState;

// One status-register expectation: the module state the scenario is built with, the source the
// host selects, and the exact byte Status() must read. The signal is always on source 1, so source
// 0 can never show the signal bit.
struct StatusCase {
  std::string name;
  ModuleState module;
  int source;
  uint8_t status;
};

class BitsyncStatusTest : public ::testing::TestWithParam<StatusCase> {};

// Status() is compared as a whole byte, so a stray bit fails the case. The 100 ms pause lets any
// busy time from the source selection run out before the read.
TEST_P(BitsyncStatusTest, StatusBitsFollowTheModuleAndTheSelectedSource) {
  BitsyncDriver driver(CardScenario{.module = GetParam().module, .signal_source = 1});
  driver.SelectSource(GetParam().source);
  driver.Pause(100);
  EXPECT_EQ(driver.Status(), GetParam().status);
}

// Absent shows only 0x10 even with the signal on the selected source 1. Stuck busy on source 0
// shows busy 0x04 without the signal bit. A silent module reads 0x00, the same byte as a present
// module on a source without signal. Each case's name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    States, BitsyncStatusTest,
    ::testing::Values(StatusCase{"IdleWithoutSignal", ModuleState::kPresent, 0, 0x00},
                      StatusCase{"SignalOnSelectedSource", ModuleState::kPresent, 1, 0x01},
                      StatusCase{"AbsentShowsOnlyNoModule", ModuleState::kAbsent, 1, 0x10},
                      StatusCase{"StuckBusy", ModuleState::kStuckBusy, 0, 0x04},
                      StatusCase{"SilentLooksIdle", ModuleState::kSilent, 0, 0x00}),
    [](const auto& info) { return info.param.name; });

// The control file of the PCI tree server changes a running module's state; the module must
// then act as one built with that state.
TEST_P(BitsyncStatusTest, StateSetWhileRunningActsAsTheScenarios) {
  // The module is built with the default state and switched only afterwards. This lets the same
  // StatusCase table check that a run-time change gives the same status byte as building the
  // scenario with that state.
  BitsyncDriver driver(CardScenario{.signal_source = 1});
  driver.module.SetModuleState(GetParam().module);
  EXPECT_EQ(driver.module.State(), GetParam().module);
  driver.SelectSource(GetParam().source);
  driver.Pause(100);
  EXPECT_EQ(driver.Status(), GetParam().status);
}

// RawStrobe takes one byte without waiting for ready. Busy lasts exactly kCommandBusyNanoseconds:
// it is still set one nanosecond before and clear on the next. Closing 0x0E with kEnd turns on
// quick react mode. LastTransaction lists the strobed bytes including the end byte.
TEST(BitsyncStrobeTest, StrobeTakesTheCommandAndIsBusyForAboutAMillisecond) {
  BitsyncDriver driver;
  BitsyncModule& module = driver.module;
  driver.RawStrobe(0x0E);
  EXPECT_TRUE(module.Read(BitsyncModule::kStatusRegister) & BitsyncModule::kBusyBit);
  driver.clock.Advance(BitsyncModule::kCommandBusyNanoseconds - 1);
  EXPECT_TRUE(module.Read(BitsyncModule::kStatusRegister) & BitsyncModule::kBusyBit);
  driver.clock.Advance(1);
  EXPECT_FALSE(module.Read(BitsyncModule::kStatusRegister) & BitsyncModule::kBusyBit);

  driver.Strobe(kEnd);
  EXPECT_TRUE(module.Programming().quick_react_mode);
  EXPECT_EQ(module.LastTransaction(), (std::vector<uint8_t>{0x0E, kEnd}));
  EXPECT_EQ(module.Violations().Total(), 0);
}

// Bit 0x04 of the control register is the strobe line. Writes that leave it high (0x04, 0x0C)
// start nothing, and its fall to 0x08 alone starts nothing either. Only the rise after that fall
// takes the byte already in the command register.
TEST(BitsyncStrobeTest, OnlyAFallingThenRisingEdgeIsAStrobe) {
  BitsyncDriver driver;
  driver.WriteCommandRegister(0x0E);
  driver.WriteControl(0x04);  // the line was already high: no edge
  driver.WriteControl(0x0C);
  EXPECT_FALSE(driver.Status() & BitsyncModule::kBusyBit);
  driver.WriteControl(0x08);  // falling edge alone
  EXPECT_FALSE(driver.Status() & BitsyncModule::kBusyBit);
  EXPECT_TRUE(driver.module.LastTransaction().empty());

  driver.WriteControl(0x0C);  // rising edge completes the strobe
  driver.Strobe(kEnd);
  EXPECT_EQ(driver.module.LastTransaction(), (std::vector<uint8_t>{0x0E, kEnd}));
}

// Source numbers are split over two bit pairs: bits 1..0 give the low two bits and bits 5..4 the
// next two. For example, 0x23 gives 2 × 4 + 3 = 11.
struct SourceCase {
  int source;
  uint8_t select_bits;  // bits 5..4 and 1..0 of the control register
};

class BitsyncSourceTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(BitsyncSourceTest, ControlBitsDecodeToTheSourceNumber) {
  BitsyncDriver driver;
  // 0x0C keeps the strobe line high and bit 0x08 set, so the write selects a source without making
  // an edge.
  driver.WriteControl(static_cast<uint8_t>(0x0C | GetParam().select_bits));
  EXPECT_EQ(driver.module.SelectedSource(), GetParam().source);
  EXPECT_EQ(driver.module.ControlRegister(), 0x0C | GetParam().select_bits);
}

INSTANTIATE_TEST_SUITE_P(Sources, BitsyncSourceTest,
                         ::testing::Values(SourceCase{0, 0x00}, SourceCase{1, 0x01},
                                           SourceCase{3, 0x03}, SourceCase{4, 0x10},
                                           SourceCase{7, 0x13}, SourceCase{11, 0x23}));

// Source 7 sets select bits 0x13, and with 0x0C the register is 0x1F. The strobes of a whole
// transaction must toggle only the strobe bit and leave the register at 0x1F afterwards.
TEST(BitsyncStrobeTest, StrobesKeepTheSourceSelection) {
  BitsyncDriver driver;
  driver.SelectSource(7);
  driver.Send({0x04, kEnd});
  EXPECT_EQ(driver.module.SelectedSource(), 7);
  EXPECT_EQ(driver.module.ControlRegister(), 0x1F);
}

class BitsyncReadbackTest : public ::testing::TestWithParam<bool> {};

// On the older mother card a host-written byte reads back as 0xFF. On the newer one it reads back
// as the byte last written.
TEST_P(BitsyncReadbackTest, CommandRegisterReadsBackOnlyOnTheNewerMotherCard) {
  const bool readback = GetParam();
  BitsyncDriver driver(CardScenario{.readback = readback});
  driver.WriteCommandRegister(0x0A);
  EXPECT_EQ(driver.CommandRegister(), readback ? 0x0A : 0xFF);
  driver.WriteCommandRegister(0x5C);
  EXPECT_EQ(driver.CommandRegister(), readback ? 0x5C : 0xFF);

  // Reply bytes come through the register on both mother cards.
  EXPECT_EQ(driver.Request(0xEA), (std::vector<uint8_t>{0xEA, 3, 0xA0}));
  // After the whole reply has been acknowledged, the newer card again shows kEnd, the byte that
  // closed the request, instead of a reply byte.
  EXPECT_EQ(driver.CommandRegister(), readback ? kEnd : 0xFF);
  EXPECT_EQ(driver.module.Violations().Total(), 0);
}

INSTANTIATE_TEST_SUITE_P(MotherCards, BitsyncReadbackTest, ::testing::Bool());

// The request byte is strobed with Send, and the closing kEnd with RawStrobe. PE rises exactly
// kReplyDelayNanoseconds after that strobe, and at that moment the status is PE alone, without
// busy. Each Pulse acknowledges the shown byte and brings up the next. After the three bytes, PE
// drops.
TEST(BitsyncReplyTest, PeRisesAfterProcessingAndEachAcknowledgeShowsTheNextByte) {
  BitsyncDriver driver;
  BitsyncModule& module = driver.module;
  driver.Send({0xEC});
  ASSERT_TRUE(driver.WaitReady());
  driver.RawStrobe(kEnd);
  driver.clock.Advance(BitsyncModule::kReplyDelayNanoseconds - 1);
  EXPECT_FALSE(module.Read(BitsyncModule::kStatusRegister) & BitsyncModule::kPeBit);
  driver.clock.Advance(1);
  EXPECT_EQ(module.Read(BitsyncModule::kStatusRegister), BitsyncModule::kPeBit);

  for (uint8_t expected : {0xEC, 0x03, 0x82}) {
    ASSERT_TRUE(driver.Status() & BitsyncModule::kPeBit);
    EXPECT_EQ(driver.CommandRegister(), expected);
    driver.Pulse();
  }
  EXPECT_FALSE(driver.Status() & BitsyncModule::kPeBit);
  EXPECT_EQ(module.Violations().Total(), 0);
}

// The setup is still applied (bit_rate is set), but Request returns nothing because PE never
// rises. The host kept the protocol, so nothing is counted.
TEST(BitsyncModuleStateTest, SilentModuleTakesCommandsButNeverAnswers) {
  BitsyncDriver driver(CardScenario{.module = ModuleState::kSilent});
  driver.Send(SetupCommands(2'048'000, 0x8B));
  EXPECT_EQ(driver.module.Programming().bit_rate, 2'048'000u);
  EXPECT_TRUE(driver.Request(0xED).empty());
  driver.Pause(1000);
  EXPECT_FALSE(driver.Status() & BitsyncModule::kPeBit);
  EXPECT_EQ(driver.module.Violations().Total(), 0);
}

// Thirty seconds of module time do not clear busy, and WaitReady gives up.
TEST(BitsyncModuleStateTest, StuckBusyModuleStaysBusy) {
  BitsyncDriver driver(CardScenario{.module = ModuleState::kStuckBusy});
  driver.Pause(30'000);
  EXPECT_TRUE(driver.Status() & BitsyncModule::kBusyBit);
  EXPECT_FALSE(driver.WaitReady());
}

// For the hanging module, the fault is first brought on: its configuration reply is read, then one
// more command is strobed. For both faults, setting kPresent at run time must make the module
// ready again and give the 6-byte configuration reply. The fault is streamed as an int so a
// failure shows which loop pass it came from.
TEST(BitsyncModuleStateTest, FaultyModuleMadeHealthyAnswersAgain) {
  for (ModuleState fault : {ModuleState::kStuckBusy, ModuleState::kHangsAfterConfiguration}) {
    BitsyncDriver driver(CardScenario{.module = fault});
    // The hanging module hangs once its configuration reply was read and a command followed.
    if (fault == ModuleState::kHangsAfterConfiguration) {
      EXPECT_FALSE(driver.Request(0xED).empty());
      ASSERT_TRUE(driver.WaitReady());
      driver.WriteCommandRegister(0xE0);
      driver.Pulse();
    }
    driver.Pause(100);
    ASSERT_FALSE(driver.WaitReady()) << int(fault);
    driver.module.SetModuleState(ModuleState::kPresent);
    ASSERT_TRUE(driver.WaitReady()) << int(fault);
    EXPECT_EQ(driver.Request(0xED).size(), 6u) << int(fault);
  }
}

// The hang does not start at the first request, and the configuration exchange itself still ends
// normally. The hang is a module state, not a host error, so the violation total stays 0.
TEST(BitsyncModuleStateTest, HangingModuleAnswersUntilItsConfigurationWasRead) {
  BitsyncDriver driver(CardScenario{.module = ModuleState::kHangsAfterConfiguration});
  EXPECT_FALSE(driver.Request(0xE0).empty());
  ASSERT_TRUE(driver.WaitReady());
  EXPECT_FALSE(driver.Request(0xED).empty());
  ASSERT_TRUE(driver.WaitReady()) << "the exchange ends as usual";
  driver.WriteCommandRegister(0xE0);
  driver.Pulse();
  driver.Pause(30'000);
  EXPECT_TRUE(driver.Status() & BitsyncModule::kBusyBit);
  EXPECT_FALSE(driver.WaitReady());
  EXPECT_EQ(driver.module.Violations().Total(), 0);
}

// An absent module takes no part in the exchange. Setup, request and a stray Pulse all leave
// bit_rate at 0 and count no violation, and the status shows only the no-module bit.
TEST(BitsyncModuleStateTest, AbsentModuleIgnoresStrobes) {
  BitsyncDriver driver(CardScenario{.module = ModuleState::kAbsent});
  driver.Send(SetupCommands(2'048'000, 0x8B));
  driver.Send({0xE0, kEnd});
  driver.Pulse();
  EXPECT_EQ(driver.Status(), BitsyncModule::kNoModuleBit);
  EXPECT_EQ(driver.module.Programming().bit_rate, 0u);
  EXPECT_EQ(driver.module.Violations().Total(), 0);
}

// Each case breaks the protocol in one way; exactly that kind is counted, once.
struct ViolationCase {
  // The case name becomes the test name. drive receives a captureless lambda that breaks the
  // protocol. kind points at the one counter of BitsyncViolations that must reach 1.
  std::string name;
  void (*drive)(BitsyncDriver&);
  int BitsyncViolations::*kind;
};

class BitsyncViolationTest : public ::testing::TestWithParam<ViolationCase> {};

TEST_P(BitsyncViolationTest, CountsExactlyTheViolation) {
  BitsyncDriver driver;
  GetParam().drive(driver);
  const BitsyncViolations violations = driver.module.Violations();
  // Requiring Total() to be 1 as well makes sure the drive did not also set off some other kind.
  EXPECT_EQ(violations.*GetParam().kind, 1);
  EXPECT_EQ(violations.Total(), 1);
}

// Thirteen fixed bytes of an FSP enable, with the byte passed in appended after the parameters.
std::vector<uint8_t> FspEnable(uint8_t last) {
  std::vector<uint8_t> commands = {0x05, 0x80, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0x04, 0x00};
  commands.push_back(last);
  return commands;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BitsyncViolationTest,
    ::testing::Values(
        ViolationCase{"StrobeWhileBusy",
                      [](BitsyncDriver& d) {
                        // No time passes between the two strobes, so the second arrives inside the
                        // first one's busy time.
                        d.RawStrobe(0x04);
                        d.RawStrobe(kEnd);
                      },
                      &BitsyncViolations::strobe_while_busy},
        ViolationCase{"AcknowledgeWithNothingPending",
                      [](BitsyncDriver& d) {
                        // This transaction yields no reply, so the Pulse acknowledges nothing.
                        d.Send({0x04, kEnd});
                        d.Pulse();
                      },
                      &BitsyncViolations::acknowledge_without_reply},
        ViolationCase{"AcknowledgeBeforeTheReplyIsShown",
                      [](BitsyncDriver& d) {
                        d.Send({0xE0});
                        ASSERT_TRUE(d.WaitReady());
                        d.RawStrobe(kEnd);
                        // Only the busy time has passed, and PE is still down, so the acknowledge
                        // comes before the reply is shown. The case relies on
                        // kCommandBusyNanoseconds being shorter than kReplyDelayNanoseconds.
                        d.clock.Advance(BitsyncModule::kCommandBusyNanoseconds);
                        d.RawPulse();
                      },
                      &BitsyncViolations::acknowledge_without_reply},
        ViolationCase{"UnknownCommandOutsideATransaction", [](BitsyncDriver& d) { d.Send({0x3A}); },
                      &BitsyncViolations::command_not_in_language},
        ViolationCase{"SetupCommandOutsideASetup", [](BitsyncDriver& d) { d.Send({0x93}); },
                      &BitsyncViolations::command_not_in_language},
        ViolationCase{"LoneEndOfCommand", [](BitsyncDriver& d) { d.Send({kEnd}); },
                      &BitsyncViolations::command_not_in_language},
        ViolationCase{"UnknownSpecialSetupCommand",
                      [](BitsyncDriver& d) {
                        d.Send({0x00, 0xC9, kEnd});
                      },
                      &BitsyncViolations::command_not_in_language},
        ViolationCase{"UnusedSpecialStatusCommand", [](BitsyncDriver& d) { d.Send({0xE1}); },
                      &BitsyncViolations::command_not_in_language},
        ViolationCase{"Rnrz9PrefixBeforeAnOrdinaryCode",
                      [](BitsyncDriver& d) {
                        d.Send({0x00, 0x07, 0xA0, kEnd});
                      },
                      &BitsyncViolations::command_not_in_language},
        ViolationCase{"CommandWhileReplyUnread",
                      [](BitsyncDriver& d) {
                        // WaitPe leaves the 0xE8 reply shown but unacknowledged when the next
                        // command is sent.
                        d.Send({0xE8, kEnd});
                        ASSERT_TRUE(d.WaitPe());
                        d.Send({0x04, kEnd});
                      },
                      &BitsyncViolations::command_while_reply_unread},
        ViolationCase{"SpecialStatusInTheMiddleOfASetup",
                      [](BitsyncDriver& d) {
                        // 0x00 opens a setup, and 0xE5 arrives before its closing kEnd.
                        d.Send({0x00, 0x90, 0x11, 0xE5, kEnd});
                      },
                      &BitsyncViolations::special_status_in_setup},
        ViolationCase{"SetupStartBeforeARequestEnds",
                      [](BitsyncDriver& d) {
                        // The 0xE2 request is never closed before the setup start 0x00 arrives.
                        d.Send({0xE2, 0x00, kEnd});
                      },
                      &BitsyncViolations::interleaved_transactions},
        ViolationCase{"SetupCommandBeforeARequestEnds",
                      [](BitsyncDriver& d) {
                        d.Send({0xE2, 0x44});
                      },
                      &BitsyncViolations::interleaved_transactions},
        ViolationCase{"RequestInsideAQuickReactTransaction",
                      [](BitsyncDriver& d) {
                        // The quick react transaction opened by 0x0E is still open when the
                        // request 0xEA arrives.
                        d.Send({0x0E, 0xEA});
                      },
                      &BitsyncViolations::interleaved_transactions},
        ViolationCase{"FspEnableCutIntoASetup",
                      [](BitsyncDriver& d) {
                        d.Send({0x00, 0x92, 0x05});
                      },
                      &BitsyncViolations::interleaved_transactions},
        ViolationCase{"SetupCommandAfterTheFspParameters",
                      [](BitsyncDriver& d) { d.Send(FspEnable(0x93)); },
                      &BitsyncViolations::interleaved_transactions}),
    [](const auto& info) { return info.param.name; });

// The kEnd strobed while busy is counted but not dropped. It stays in the command register, so
// after the busy time the Pulse strobes it again and the transaction ends as 0x0E, kEnd, with one
// violation.
TEST(BitsyncViolationTest, AStrobeRefusedWhileBusyKeepsItsCommandForTheNextStrobe) {
  BitsyncDriver driver;
  driver.RawStrobe(0x0E);
  driver.RawStrobe(kEnd);
  driver.Pause(2);
  driver.Pulse();
  EXPECT_EQ(driver.module.LastTransaction(), (std::vector<uint8_t>{0x0E, kEnd}));
  EXPECT_EQ(driver.module.Violations().strobe_while_busy, 1);
  EXPECT_EQ(driver.module.Violations().Total(), 1);
}

// The request is answered even inside the setup. The 0x92 before it still took effect, giving a
// bit_rate of 20,000,000, while the default is 0. The setup never completes, so setups_completed
// stays 0.
TEST(BitsyncViolationTest, RequestCuttingIntoASetupIsAnsweredAndTheSetupLeftPartlyProgrammed) {
  BitsyncDriver driver;
  driver.Send({0x00, 0x92, 0xEC, kEnd});
  ASSERT_TRUE(driver.WaitPe());
  EXPECT_EQ(driver.CommandRegister(), 0xEC);
  EXPECT_EQ(driver.module.Programming().bit_rate, 20'000'000u);
  EXPECT_EQ(driver.module.Programming().setups_completed, 0);
  EXPECT_EQ(driver.module.Violations().special_status_in_setup, 1);
}

// configuration[5] holds the module's firmware number. not_in_language is the expected count of
// refused commands, and input_code is the code the setup leaves programmed.
struct FirmwareCase {
  std::string name;
  uint8_t firmware;
  std::vector<uint8_t> setup;
  int not_in_language;
  int input_code;
};

class BitsyncFirmwareTest : public ::testing::TestWithParam<FirmwareCase> {};

TEST_P(BitsyncFirmwareTest, NewerCommandsNeedFirmware146) {
  CardScenario card;
  card.configuration[5] = GetParam().firmware;
  BitsyncDriver driver(card);
  driver.Send(GetParam().setup);
  EXPECT_EQ(driver.module.Violations().command_not_in_language, GetParam().not_in_language);
  EXPECT_EQ(driver.module.Programming().input_code, GetParam().input_code);
  // A refused command is counted but does not end the setup: one completed setup is expected in
  // every case.
  EXPECT_EQ(driver.module.Programming().setups_completed, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, BitsyncFirmwareTest,
    ::testing::Values(FirmwareCase{"Rnrz9On146", 146, {0x00, 0x02, 0x07, 0xD1, kEnd}, 0, 30},
                      FirmwareCase{"Rnrz9On145", 145, {0x00, 0x07, 0xD1, kEnd}, 1, 17},
                      FirmwareCase{"ExtendedOn145", 145, {0x00, 0x02, 0xA5, kEnd}, 1, 5}),
    [](const auto& info) { return info.param.name; });

// With configuration[2] set to '2', the module has no FSP commands. The 0x06 and the kEnd that
// follows are each counted as outside the language, which gives 2.
TEST(BitsyncFspLanguageTest, OlderFormatModuleDoesNotKnowFsp) {
  CardScenario card;
  card.configuration[2] = '2';
  BitsyncDriver driver(card);
  driver.Send({0x06, kEnd});
  EXPECT_EQ(driver.module.Violations().command_not_in_language, 2);
  EXPECT_FALSE(driver.module.Programming().fsp_enabled);
}

}  // namespace
}  // namespace bitsync_test
