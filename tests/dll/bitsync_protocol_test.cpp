// The command strobe protocol against the module double: initialisation, waits, the strobe,
// the resend loop and the special status read, with the bounded waits.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/dll/bitsync_double_fixture.h"

namespace bitsync_test {
namespace {

using ::testing::Test;

class InitBitsyncTest : public BitsyncDoubleTest {};

// A null card handle makes InitBitsync fail before any register access or fake-clock time passes.
// The "stale" starting text shows that the error text is replaced, not appended to, and the object
// stays invalid.
TEST_F(InitBitsyncTest, WithoutCardHandleFailsWithoutTouchingRegisters) {
  keltbitsyncclass2 bitsync;
  std::string error_text = "stale";
  EXPECT_FALSE(bitsync.InitBitsync(2, true, nullptr, error_text));
  EXPECT_EQ(error_text, "Invalid card driver");
  EXPECT_FALSE(bitsync.IsValid());
  EXPECT_TRUE(module_.accesses.empty());
  EXPECT_EQ(clock_.ElapsedMs(), 0);
  // Register reads without a card answer 0xFF and writes are skipped.
  EXPECT_EQ(bitsync.ReadBitsyncRegister(0x0F), 0xFF);
  bitsync.WriteBitsyncRegister(0x0E, 0x12);
  EXPECT_TRUE(module_.accesses.empty());
}

// Status 0x10 makes init report an absent bitsync, yet the pending-read clearing still runs first:
// 32 lines, because PE never drops. The older/newer card check also runs, and register 0x0E gets
// 0x0A for the check and then its earlier value 0x33.
TEST_F(InitBitsyncTest, AbsentModuleStillClearsPendingReadsAndChecksReadback) {
  module_.status = 0x10;
  module_.command_register = 0x33;
  module_.stuck_pe = true;
  keltbitsyncclass2 bitsync;
  std::string error_text;
  EXPECT_FALSE(bitsync.InitBitsync(0, true, module_.Handle(), error_text));
  EXPECT_EQ(error_text, "Status Indicates NO KELTTF BITSYNC PRESENT");
  EXPECT_EQ(scratch_.Count("pebit is set at init bitsync"), 32);
  EXPECT_EQ(scratch_.Count("...Checking for old/new decom type card for bitsync..."), 1);
  EXPECT_EQ(scratch_.Count("...Done Checking for old/new decom type card for bitsync..."), 1);
  EXPECT_EQ(module_.Writes(0x0E), (std::vector<uint8_t>{0x0A, 0x33}));
}

// With PE stuck, each pass acknowledges one pending read and logs its pass number, 0 to 31, as the
// line's code. After the 32nd pass init stops clearing, still succeeds and logs PeBitSet as YES
// once.
TEST_F(InitBitsyncTest, PeBitThatNeverClearsEndsAfter32Acknowledges) {
  module_.stuck_pe = true;
  keltbitsyncclass2 bitsync;
  std::string error_text;
  EXPECT_TRUE(bitsync.InitBitsync(0, true, module_.Handle(), error_text));
  const auto lines = scratch_.LinesWith("pebit is set at init bitsync, clearing any pending read");
  ASSERT_EQ(lines.size(), 32u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(lines[i].code, i);
  std::vector<uint8_t> pulses;
  // Each acknowledge writes register 0x0F low then high. With no kept record the base value is
  // 0x00, so each pulse is 0x00 then 0x04.
  for (int i = 0; i < 32; ++i) pulses.insert(pulses.end(), {0x00, 0x04});
  EXPECT_EQ(module_.Writes(0x0F), pulses);
  EXPECT_EQ(module_.acknowledges, 32);
  EXPECT_EQ(scratch_.Count("   PeBitSet is YES"), 1);
}

// A record holding 0x0F makes init build its acknowledge pulses on that input instead of on 0x00.
TEST_F(InitBitsyncTest, PendingRepliesAreAcknowledgedOnTheKeptInputAndKeepIt) {
  // Another process left the card on SE_INPUT 4 (0x0F) with a reply pending.
  // In the test's scratch folder, its current directory.
  const ControlRegisterRecord record(std::filesystem::current_path().string(), "control.rec",
                                     "this power-up", true);
  // An empty string from Write means the record was stored, and the rest of the test depends on
  // it.
  ASSERT_EQ(record.Write(0x0F), "");
  module_.stuck_pe = true;
  keltbitsyncclass2 bitsync;
  bitsync.KeepControlRegisterIn(record);
  std::string error_text;
  EXPECT_TRUE(bitsync.InitBitsync(0, true, module_.Handle(), error_text));
  std::vector<uint8_t> pulses;
  // 0x0F with bit 2 cleared is 0x0B, so each pulse drops only bit 2 and then restores 0x0F,
  // keeping the kept input bits in place.
  for (int i = 0; i < 32; ++i) pulses.insert(pulses.end(), {0x0B, 0x0F});
  EXPECT_EQ(module_.Writes(0x0F), pulses);
  // Init does not overwrite the record, which still holds 0x0F afterwards.
  EXPECT_EQ(record.Read().value, 0x0F);
}

// Describes one readback variant: whether the double echoes what is written to the command
// register, and the two log lines expected as a result.
struct ReadbackCase {
  bool readback;
  const char* read_line;
  const char* newer_line;
};

class ReadbackTest : public BitsyncDoubleTest,
                     public ::testing::WithParamInterface<ReadbackCase> {};

// Init must succeed with an empty error text for both kinds of card. Only the readback flag and
// the log lines differ.
TEST_P(ReadbackTest, CommandRegisterIsRestoredAfterTheCheck) {
  module_.readback = GetParam().readback;
  module_.command_register = 0x5A;
  keltbitsyncclass2 bitsync;
  std::string error_text;
  ASSERT_TRUE(bitsync.InitBitsync(0, true, module_.Handle(), error_text));
  EXPECT_EQ(bitsync.IsReadbackCapable(), GetParam().readback);
  EXPECT_EQ(error_text, "");
  // The value read before the check goes back afterwards.
  const uint8_t before = module_.accesses.at(1).value;
  // Access 1 is a read of register 0x0E, and its value is the one written back after the 0x0A test
  // write.
  EXPECT_EQ(module_.accesses.at(1), (RegisterAccess{false, 0x0E, before}));
  EXPECT_EQ(module_.Writes(0x0E), (std::vector<uint8_t>{0x0A, before}));
  // Only the echoing double keeps written values, so only there is the register expected to hold
  // 0x5A again.
  if (GetParam().readback) {
    EXPECT_EQ(module_.command_register, 0x5A);
  }
  EXPECT_EQ(scratch_.Count("   Writing 0A To Command Reg "), 1);
  EXPECT_EQ(scratch_.Count(GetParam().read_line), 1);
  EXPECT_EQ(scratch_.Count(GetParam().newer_line), 1);
}

// A newer card echoes 0x0A. The older case logs F5, the bitwise complement of 0x0A, and is judged
// not newer.
INSTANTIATE_TEST_SUITE_P(NewerAndOlderMotherCard, ReadbackTest,
                         ::testing::Values(ReadbackCase{true, "   Read 0A From Command Reg ",
                                                        "Is Newer Decom Card is YES"},
                                           ReadbackCase{false, "   Read F5 From Command Reg ",
                                                        "Is Newer Decom Card is NO"}));

class WaitTest : public BitsyncDoubleTest {};

// Each status poll costs 2 ms on the fake clock, so five polls give 10 ms. The four busy answers
// lead to yields, not 28 ms sleeps.
TEST_F(WaitTest, BusyBitClearingOnTheFifthPollNeedsNoLongSleep) {
  Open();
  module_.busy_reads = 4;
  EXPECT_TRUE(bitsync_->WaitBitsyncReady());
  EXPECT_EQ(module_.StatusReads(), 5);
  EXPECT_EQ(clock_.yields, 4);
  EXPECT_EQ(clock_.SleepsOf(28), 0);
  EXPECT_EQ(clock_.ElapsedMs(), 10);
}

// 1000 polls at 2 ms plus 899 sleeps of 28 ms come to 2000 + 25172 = 27172 ms, the "about 27
// seconds" of the name. The other 101 polls are not followed by a long sleep.
TEST_F(WaitTest, StuckBusyGivesUpAfter1000PollsAndAbout27Seconds) {
  Open();
  module_.stuck_busy = true;
  EXPECT_FALSE(bitsync_->WaitBitsyncReady());
  EXPECT_EQ(module_.StatusReads(), 1000);
  EXPECT_EQ(clock_.SleepsOf(28), 899);
  EXPECT_EQ(clock_.ElapsedMs(), 1000 * 2 + 899 * 28);
}

// A card whose register accesses fail (it vanished) reads all ones, busy included: its waits
// end at the first failed read instead of after 27 s, and a command is given up at once.
TEST_F(WaitTest, ACardThatVanishedEndsEveryWaitAtOnce) {
  Open();
  module_.stuck_busy = true;
  module_.transfer_failed = true;
  EXPECT_FALSE(bitsync_->WaitBitsyncReady());
  EXPECT_EQ(module_.StatusReads(), 1);
  // The strobe's own ready wait fails on its first read as well, so the command is abandoned while
  // the fake clock is still far under 100 ms.
  EXPECT_FALSE(bitsync_->StrobeBitsyncCommand(0x0A));
  EXPECT_LT(clock_.ElapsedMs(), 100);
}

TEST_F(WaitTest, TransactionFlagIsWaitedForAbout300Milliseconds) {
  Open();
  // A successful WaitNotInUse takes the transaction flag itself, so the next call on the same
  // object finds the flag held.
  ASSERT_TRUE(bitsync_->WaitNotInUse());
  EXPECT_TRUE(bitsync_->IsTransactionInProgress());
  // The held flag is polled with 60 sleeps of 5 ms, 300 ms in all, before WaitNotInUse returns
  // false.
  EXPECT_FALSE(bitsync_->WaitNotInUse());
  EXPECT_EQ(clock_.SleepsOf(5), 60);
  EXPECT_EQ(clock_.ElapsedMs(), 300);
  bitsync_->EndTransaction();
  // After EndTransaction the flag is taken again without any sleep, so the clock still reads 300
  // ms.
  EXPECT_TRUE(bitsync_->WaitNotInUse());
  EXPECT_EQ(clock_.ElapsedMs(), 300);
  // Releases the flag taken just above, so the test ends with it free.
  bitsync_->EndTransaction();
}

class StrobeTest : public BitsyncDoubleTest {};

// Register 0x0F is preset to 0xCF so that the strobe's pulse can be checked against a known base
// value.
TEST_F(StrobeTest, SendsExactlyTheCommandAndOneLowHighPulse) {
  Open();
  bitsync_->WriteBitsyncRegister(0x0F, 0xCF);
  Forget();
  EXPECT_TRUE(bitsync_->StrobeBitsyncCommand(0x55));
  // Reads are dropped here because the strobe also polls the status register while it waits for
  // ready.
  std::vector<RegisterAccess> writes;
  for (const auto& access : module_.accesses) {
    if (access.write) writes.push_back(access);
  }
  // The command goes to 0x0E first. Then 0xCB (0xCF with bit 2 cleared) followed by 0xCF again
  // form the single pulse, keeping the other bits of the last 0x0F value.
  EXPECT_EQ(writes, (std::vector<RegisterAccess>{
                        {true, 0x0E, 0x55}, {true, 0x0F, 0xCB}, {true, 0x0F, 0xCF}}));
  EXPECT_EQ(module_.commands, (std::vector<uint8_t>{0x55}));
}

// The ready wait fails before the command is written, so register 0x0E is never written and one
// failure line is logged with code 1.
TEST_F(StrobeTest, StuckModuleFailsTheStrobeWithItsLine) {
  Open();
  module_.stuck_busy = true;
  EXPECT_FALSE(bitsync_->StrobeBitsyncCommand(0x55));
  EXPECT_TRUE(module_.Writes(0x0E).empty());
  const auto lines = scratch_.LinesWith("StrobeBitsyncCommand Failed");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Bitsync for card 1 StrobeBitsyncCommand Failed");
  EXPECT_EQ(lines[0].code, 1);
}

// The double takes two commands, 0x00 and 0x90, and then stays busy. The setup's next command,
// 0x11 as named in the error text, is therefore logged twice as resending and then given up.
TEST_F(StrobeTest, ResendLoopGivesUpAtTheRefusedCommandAndMarksTheBitsyncInvalid) {
  Open();
  module_.busy_after_commands = 2;
  BitsyncSetup setup{};
  setup.BitRate = 1'024'000;
  std::string error_text;
  EXPECT_FALSE(bitsync_->SendCompleteBitsyncSetup(setup, 0, error_text));
  EXPECT_EQ(module_.commands, (std::vector<uint8_t>{0x00, 0x90}));
  const auto resending = scratch_.LinesWith("Invalid bitsync strobe command..resending");
  ASSERT_EQ(resending.size(), 2u);
  for (const auto& line : resending) {
    EXPECT_EQ(line.text, "Bitsync for card 1 Invalid bitsync strobe command..resending");
    EXPECT_EQ(line.code, 2);
  }
  const auto last = scratch_.LinesWith("NO MORE RESENDS");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].code, 2);
  // Giving up also marks the bitsync invalid with a code 1 line and leaves the transaction flag
  // free.
  const auto invalid = scratch_.LinesWith("No communication with the bitsync");
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(invalid[0].text,
            "Bitsync for card 1 No communication with the bitsync, setting the bitsync invalid");
  EXPECT_EQ(invalid[0].code, 1);
  EXPECT_FALSE(bitsync_->IsValid());
  EXPECT_FALSE(bitsync_->IsTransactionInProgress());
  EXPECT_NE(error_text.find("0x11"), std::string::npos) << error_text;
  // An invalid bitsync stays silent afterwards.
  Forget();
  EXPECT_FALSE(bitsync_->StrobeBitsyncCommand(0x00));
  EXPECT_TRUE(module_.accesses.empty());
}

class SpecialStatusTest : public BitsyncDoubleTest {};

// The request strobes its own command and then 0x0A. All eight reply bytes are acknowledged, but
// only six fit the given capacity, so buffer bytes 6 to 9 keep their 0xEE fill.
TEST_F(SpecialStatusTest, StoresUpToCapacityAndAcknowledgesEveryByte) {
  Open();
  Configure();
  module_.Reply(0xE9, {1, 2, 3, 4, 5, 6, 7, 8});
  std::array<uint8_t, 10> buffer;
  buffer.fill(0xEE);
  EXPECT_TRUE(bitsync_->RequestSpecialStatus(0xE9, 6, buffer.data()));
  EXPECT_EQ(buffer, (std::array<uint8_t, 10>{1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(module_.acknowledges, 8);
  EXPECT_EQ(module_.commands, (std::vector<uint8_t>{0xE9, 0x0A}));
  EXPECT_FALSE(bitsync_->IsTransactionInProgress());
}

// reply_delay_reads is how many status reads pass before the double shows its reply; answered says
// whether the request should then succeed.
struct PeWaitCase {
  int reply_delay_reads;
  bool answered;
};

class PeWaitTest : public BitsyncDoubleTest, public ::testing::WithParamInterface<PeWaitCase> {};

TEST_P(PeWaitTest, FiveFailedPeTestsAreToleratedTheSixthEndsTheRequest) {
  Open();
  Configure();
  module_.Reply(0xEA, {0xEA, 0x03, 0xA4});
  module_.reply_delay_reads = GetParam().reply_delay_reads;
  std::array<uint8_t, 3> buffer{};
  EXPECT_EQ(bitsync_->RequestSpecialStatus(0xEA, 3, buffer.data()), GetParam().answered);
  // Every failed PE test except the sixth is followed by a 28 ms sleep. That gives five sleeps
  // whether the sixth test finds data or fails and ends the request.
  EXPECT_EQ(clock_.SleepsOf(28), 5);
  // Byte 2 receives the reply's data byte 0xA4 when the request is answered; otherwise the zeroed
  // buffer keeps 0.
  EXPECT_EQ(buffer[2], GetParam().answered ? 0xA4 : 0x00);
  const auto lines = scratch_.LinesWith("Bitsync Not Ready To Receive Data");
  EXPECT_EQ(lines.size(), GetParam().answered ? 0u : 1u);
  if (!lines.empty()) {
    EXPECT_EQ(lines[0].text,
              "Bitsync Not Ready To Receive Data. ERROR, disabled the special commands set. "
              "(Bitsync for card 1)");
    EXPECT_EQ(lines[0].code, 1);
  }
  // A reply that never comes ends the request with a code 1 line. Unlike the stuck cases below, it
  // leaves the bitsync valid and the flag free.
  EXPECT_TRUE(bitsync_->IsValid());
  EXPECT_FALSE(bitsync_->IsTransactionInProgress());
}

// After the 0x0A strobe the module is read twice (the strobe's own ready wait and the busy
// test) before the first PE test; a delay of 7 reads therefore fails exactly five PE tests.
INSTANTIATE_TEST_SUITE_P(FiveAndSixFailures, PeWaitTest,
                         ::testing::Values(PeWaitCase{7, true},
                                           PeWaitCase{ModuleDouble::kNever, false}));

// Covers two refusals, each logged with code 255 and neither strobing a command: a bitsync opened
// without Configure, which takes no special commands, and one whose init failed.
TEST_F(SpecialStatusTest, RefusedWhenInvalidOrWithoutSpecialCommands) {
  Open();
  std::array<uint8_t, 6> buffer{};
  EXPECT_FALSE(bitsync_->RequestSpecialStatus(0xED, 6, buffer.data()));
  const auto refusal = scratch_.LinesWith("cannot handle special commands");
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_EQ(refusal[0].text,
            "RequestSpecialStatus Special Status card cannot handle special commands (Bitsync for "
            "card 1)");
  EXPECT_EQ(refusal[0].code, 255);

  keltbitsyncclass2 invalid;
  std::string error_text;
  ASSERT_FALSE(invalid.InitBitsync(0, true, nullptr, error_text));
  EXPECT_FALSE(invalid.RequestSpecialStatus(0xED, 6, buffer.data()));
  const auto lines = scratch_.LinesWith("RequestSpecialStatus Special Status card invalid");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].code, 255);
  EXPECT_TRUE(module_.commands.empty());
}

// The request's own WaitNotInUse times out after the same 300 ms seen in WaitTest. This failure
// leaves the buffer, the registers and the valid state untouched.
TEST_F(SpecialStatusTest, AnotherTransactionHoldingTheFlagIsAFailureWithTheBufferUntouched) {
  Open();
  Configure();
  module_.Reply(0xE9, {0xE9, 10, 0x91, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78});
  ASSERT_TRUE(bitsync_->WaitNotInUse());
  std::array<uint8_t, 10> buffer;
  buffer.fill(0x5C);
  EXPECT_FALSE(bitsync_->RequestSpecialStatus(0xE9, 10, buffer.data()));
  // The flag is released before the checks so the test ends with it free.
  bitsync_->EndTransaction();
  EXPECT_EQ(buffer[2], 0x5C);
  EXPECT_TRUE(module_.accesses.empty());
  EXPECT_EQ(clock_.ElapsedMs(), 300);
  EXPECT_TRUE(bitsync_->IsValid());
}

// busy_after_commands and busy_after_acknowledges give how many commands or acknowledges pass
// before the double stays busy for good, with kNever meaning not at all. reply_length sets the
// size of the reply.
struct StuckReplyCase {
  const char* name;
  int busy_after_commands;
  int busy_after_acknowledges;
  size_t reply_length;
};

class StuckReplyTest : public BitsyncDoubleTest,
                       public ::testing::WithParamInterface<StuckReplyCase> {};

// In every case the request ends the way the resend loop does, instead of waiting forever: one
// code 1 line, an invalid bitsync and a free transaction flag.
TEST_P(StuckReplyTest, GivesUpLikeTheResendLoopInsteadOfWaitingForever) {
  Open();
  Configure();
  module_.busy_after_commands = GetParam().busy_after_commands;
  module_.busy_after_acknowledges = GetParam().busy_after_acknowledges;
  std::vector<uint8_t> reply(GetParam().reply_length, 0x42);
  module_.Reply(0xE8, reply);
  std::array<uint8_t, 7> buffer{};
  EXPECT_FALSE(bitsync_->RequestSpecialStatus(0xE8, 7, buffer.data()));
  const auto lines = scratch_.LinesWith("No communication with the bitsync");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text,
            "Bitsync for card 1 No communication with the bitsync, setting the bitsync invalid");
  EXPECT_EQ(lines[0].code, 1);
  EXPECT_FALSE(bitsync_->IsValid());
  EXPECT_FALSE(bitsync_->IsTransactionInProgress());
}

// The lambda gives each instance its case name, so these names must stay valid gtest names made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    BoundedWaits, StuckReplyTest,
    ::testing::Values(
        // Busy for good once the request's two commands are in: before the first reply byte.
        StuckReplyCase{"BusyBeforeTheReply", 2, ModuleDouble::kNever, 7},
        // Busy for good after the first acknowledge: inside the read loop.
        StuckReplyCase{"BusyInsideTheReadLoop", ModuleDouble::kNever, 1, 7},
        // PE that never drops: more bytes than any reply has.
        StuckReplyCase{"EndlessReply", ModuleDouble::kNever, ModuleDouble::kNever, 300}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bitsync_test
