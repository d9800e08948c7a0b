// The signal model seen through the registers: presence, lock and search, the operational
// status, link analysis counters over virtual time, the measurement texts and the FSP count.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bitsync_test_driver.h"

namespace bitsync_test {
namespace {

using emulator::BitsyncSignalModel;
using emulator::CardScenario;

// The default scenario's signal runs at this rate on source 1; the lock cases show sources 0 and 2
// carry none.
constexpr uint32_t kSignalRate = 1'024'000;  // the scenario's default signal
constexpr int kSignalSource = 1;
// Loop bandwidth codes are named by their percentage of the signal rate. For example, 2 % of
// 1,024,000 is 20,480, so 1,044,480 still locks and 1,044,481 does not.
constexpr uint8_t kBandwidth2Percent = 0x8B;
constexpr uint8_t kBandwidthHalfPercent = 0x85;
constexpr uint8_t kBandwidthHundredthPercent = 0x8D;
// These are setup bytes for the BER test and forced-error modes, passed to SetupCommands as extra
// commands.
constexpr uint8_t kBerInternal = 0xCE;
constexpr uint8_t kBerOff = 0xCD;
constexpr uint8_t kForcedErrors = 0xCC;
constexpr uint8_t kNoForcedErrors = 0xCB;

// The byte at first is the least significant. For example, bytes 0x10, 0x27, 0x00, 0x00 give
// 10,000. at() throws on a reply too short for the field, so the test fails instead of reading
// past it.
uint32_t LittleEndian(const std::vector<uint8_t>& reply, size_t first, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value |= uint32_t{reply.at(first + i)} << (8 * i);
  return value;
}

// This takes the seven text characters that follow the echoed command byte and the length byte.
std::string Text(const std::vector<uint8_t>& reply) {
  return std::string(reply.begin() + 2, reply.begin() + 9);
}

// Selects the source, programs the rate and lets the loop settle.
void Program(BitsyncDriver& driver, int source, uint32_t rate, uint8_t bandwidth,
             const std::vector<uint8_t>& extra = {}) {
  // The 50 ms pause lets a matching signal lock before the caller reads anything.
  driver.SelectSource(source);
  driver.Send(SetupCommands(rate, bandwidth, extra));
  driver.Pause(50);
}

struct LockCase {
  std::string name;
  int source;
  uint32_t rate;
  uint8_t bandwidth;
  uint8_t status;
};

class BitsyncLockTest : public ::testing::TestWithParam<LockCase> {};

// Expected bytes: 0x03 means signal and lock, 1 means signal while the loop searches, and 0 means
// no signal.
TEST_P(BitsyncLockTest, LockNeedsTheSignalsSourceAndARateWithinTheLoopBandwidth) {
  BitsyncDriver driver;
  Program(driver, GetParam().source, GetParam().rate, GetParam().bandwidth);
  EXPECT_EQ(driver.Status(), GetParam().status);
  EXPECT_EQ(driver.module.Violations().Total(), 0);
}

// The loop bandwidth names are percentages of the signal's rate: 0.5 % of 1,024,000 is 5,120.
INSTANTIATE_TEST_SUITE_P(
    Signals, BitsyncLockTest,
    ::testing::Values(LockCase{"Locked", kSignalSource, kSignalRate, kBandwidthHalfPercent, 0x03},
                      LockCase{"NoSignalOnOtherSource", 2, kSignalRate, kBandwidthHalfPercent, 0},
                      LockCase{"HalfPercentAbove", 1, 1'029'120, kBandwidthHalfPercent, 0x03},
                      LockCase{"JustOutsideHalfPercent", 1, 1'029'121, kBandwidthHalfPercent, 1},
                      LockCase{"HalfPercentBelow", 1, 1'018'880, kBandwidthHalfPercent, 0x03},
                      LockCase{"TwoPercent", 1, 1'044'480, kBandwidth2Percent, 0x03},
                      LockCase{"JustOutsideTwoPercent", 1, 1'044'481, kBandwidth2Percent, 1},
                      LockCase{"NarrowLoopSearches", 1, 1'024'200, kBandwidthHundredthPercent, 1}),
    [](const auto& info) { return info.param.name; });

// On source 0 there is no signal. Acquisition is timed from the selection of source 1, and
// SelectSource already spends 2 ms. So the lock bit comes exactly kAcquisitionNanoseconds after
// the selection, one nanosecond after the first read shows the signal alone.
TEST(BitsyncLockTest, LockFollowsAShortAcquisition) {
  BitsyncDriver driver;
  Program(driver, 0, kSignalRate, kBandwidthHalfPercent);
  EXPECT_EQ(driver.Status(), 0);

  BitsyncModule& module = driver.module;
  driver.SelectSource(kSignalSource);  // then the host's 2 ms pause
  driver.clock.Advance(BitsyncSignalModel::kAcquisitionNanoseconds - 2'000'000 - 1);
  EXPECT_EQ(module.Read(BitsyncModule::kStatusRegister), BitsyncModule::kSignalBit);
  driver.clock.Advance(1);
  EXPECT_EQ(module.Read(BitsyncModule::kStatusRegister),
            BitsyncModule::kSignalBit | BitsyncModule::kLockBit);

  // The same setup again does not disturb the loop.
  driver.Send(SetupCommands(kSignalRate, kBandwidthHalfPercent));
  // A setup identical to the running one must not restart acquisition, so the lock holds straight
  // away.
  EXPECT_EQ(module.Read(BitsyncModule::kStatusRegister),
            BitsyncModule::kSignalBit | BitsyncModule::kLockBit);
}

// The scenario's schedule: on 1 s, off 0.5 s, again and again, on module time.
TEST(BitsyncLockTest, ScheduledSignalComesAndGoesAndTheLoopAcquiresAgainEachTime) {
  CardScenario card;
  // The schedule repeats every 1.5 s: the signal is on from 0 to 1000 ms, off to 1500, on to 2500,
  // off to 3000, and so on. After each return it locks about 20 ms later, at 1520 and 3020 ms.
  ASSERT_TRUE(emulator::ParseSignalSchedule("on 1, off 0.5", card.signal_schedule));
  BitsyncDriver driver(card);
  Program(driver, kSignalSource, kSignalRate, kBandwidthHalfPercent, {kBerInternal});
  constexpr uint8_t kLocked = BitsyncModule::kSignalBit | BitsyncModule::kLockBit;
  // status_at advances to an absolute module time, so the readings must be in rising order.
  // Requests in between move the clock too, which the subtraction takes into account.
  const auto status_at = [&](int64_t milliseconds) {
    driver.clock.Advance(milliseconds * 1'000'000 - driver.Nanoseconds());
    return driver.module.Read(BitsyncModule::kStatusRegister);
  };
  // Milliseconds of module time and the status read then.
  const std::pair<int64_t, uint8_t> readings[] = {
      {999, kLocked},  {1000, 0},
      {1499, 0},       {1519, BitsyncModule::kSignalBit},  // acquiring again
      {1520, kLocked}, {2499, kLocked},
      {2500, 0},       {3020, kLocked},
  };
  for (const auto& [at, status] : readings) EXPECT_EQ(status_at(at), status) << at << " ms";

  // The correlator noticed the losses, and no bit counts while the signal is away.
  EXPECT_EQ(driver.Request(0xE4).at(3), 1);
  // 4100 ms and 4400 ms both fall in the off phase from 4000 to 4500 ms, so the bit count must not
  // change between them. At 4600 ms the signal is back and locked, and counting resumes.
  EXPECT_EQ(status_at(4100), 0);
  const uint32_t bits_gone = LittleEndian(driver.Request(0xE2), 2, 4);
  EXPECT_EQ(status_at(4400), 0);
  EXPECT_EQ(LittleEndian(driver.Request(0xE2), 2, 4), bits_gone);
  EXPECT_EQ(status_at(4600), kLocked);
  EXPECT_GT(LittleEndian(driver.Request(0xE2), 2, 4), bits_gone);
  EXPECT_EQ(driver.module.Violations().Total(), 0);
}

// The cable pulled and put back at run time, on top of a signal that is on all along.
TEST(BitsyncLockTest, PulledCableDropsTheSignalAndTheLoopAcquiresAgainWhenItIsBack) {
  // With the schedule always on, only the connection flag removes the signal. Unplugging clears
  // the status at once, without waiting for any time. Replugging shows the signal at once, and the
  // lock comes kAcquisitionNanoseconds after that.
  BitsyncDriver driver;
  Program(driver, kSignalSource, kSignalRate, kBandwidthHalfPercent);
  constexpr uint8_t kLocked = BitsyncModule::kSignalBit | BitsyncModule::kLockBit;
  BitsyncModule& module = driver.module;
  ASSERT_EQ(module.Read(BitsyncModule::kStatusRegister), kLocked);
  EXPECT_TRUE(module.SignalConnected());

  module.SetSignalConnected(false);
  EXPECT_FALSE(module.SignalConnected());
  EXPECT_EQ(module.Read(BitsyncModule::kStatusRegister), 0);
  driver.Pause(100);
  EXPECT_EQ(module.Read(BitsyncModule::kStatusRegister), 0);

  module.SetSignalConnected(true);
  EXPECT_EQ(module.Read(BitsyncModule::kStatusRegister), BitsyncModule::kSignalBit);
  driver.clock.Advance(BitsyncSignalModel::kAcquisitionNanoseconds - 1);
  EXPECT_EQ(module.Read(BitsyncModule::kStatusRegister), BitsyncModule::kSignalBit);
  driver.clock.Advance(1);
  EXPECT_EQ(module.Read(BitsyncModule::kStatusRegister), kLocked);
  EXPECT_EQ(module.Violations().Total(), 0);
}

// The status byte is the third byte of the 0xE0 reply, after the echo and the length 3. The
// expected values combine bits: 0x07 for lock with a good Es/No, 0x03 for lock with a poor one,
// and 0x01 for searching. The BER test adds 0x30 when locked and 0x10 when searching, for example
// 0x07 | 0x30 = 0x37.
struct OperationalCase {
  std::string name;
  double es_no;
  int source;
  uint32_t rate;
  std::vector<uint8_t> extra;
  uint8_t status;
};

class BitsyncOperationalTest : public ::testing::TestWithParam<OperationalCase> {};

TEST_P(BitsyncOperationalTest, OperationalStatusBits) {
  BitsyncDriver driver(CardScenario{.signal_es_no = GetParam().es_no});
  Program(driver, GetParam().source, GetParam().rate, kBandwidthHalfPercent, GetParam().extra);
  EXPECT_EQ(driver.Request(0xE0), (std::vector<uint8_t>{0xE0, 3, GetParam().status}));
}

INSTANTIATE_TEST_SUITE_P(
    States, BitsyncOperationalTest,
    ::testing::Values(OperationalCase{"NoSignal", 15, 0, kSignalRate, {}, 0x00},
                      OperationalCase{"LockedGoodSignal", 15, 1, kSignalRate, {}, 0x07},
                      OperationalCase{"LockedPoorSignal", 3, 1, kSignalRate, {}, 0x03},
                      OperationalCase{"Searching", 15, 1, 1'100'000, {}, 0x01},
                      OperationalCase{"BerTestLocked", 15, 1, kSignalRate, {kBerInternal}, 0x37},
                      OperationalCase{"BerTestExternal", 15, 1, kSignalRate, {0xCA}, 0x37},
                      OperationalCase{"BerTestSearching", 15, 1, 1'100'000, {kBerInternal}, 0x11}),
    [](const auto& info) { return info.param.name; });

// error_rate is the expected ratio of errors to bits. With both sources of error on it adds up:
// 1e-3 forced plus 1e-4 from the signal gives 1.1e-3.
struct ErrorCase {
  std::string name;
  double ber;
  uint8_t forced;
  double error_rate;
};

class BitsyncCountTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(BitsyncCountTest, CountsGrowWithTheProgrammedRateOverTenSeconds) {
  BitsyncDriver driver(CardScenario{.signal_ber = GetParam().ber});
  Program(driver, kSignalSource, kSignalRate, kBandwidthHalfPercent,
          {kBerInternal, GetParam().forced});
  const int64_t start = driver.Nanoseconds();
  const uint32_t bits_before = LittleEndian(driver.Request(0xE2), 2, 4);
  const uint32_t errors_before = LittleEndian(driver.Request(0xE3), 2, 3);
  driver.Pause(10'000);
  const int64_t elapsed = driver.Nanoseconds() - start;
  const uint32_t bits = LittleEndian(driver.Request(0xE2), 2, 4) - bits_before;
  const uint32_t errors = LittleEndian(driver.Request(0xE3), 2, 3) - errors_before;

  // Both requests take the same time, so the counts are taken exactly `elapsed` apart.
  EXPECT_EQ(bits, kSignalRate * elapsed / 1'000'000'000);
  // The error count is allowed to differ from the expected ratio by up to two errors.
  EXPECT_NEAR(errors, bits * GetParam().error_rate, 2.0);
  EXPECT_EQ(driver.module.Violations().Total(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BitsyncCountTest,
    ::testing::Values(ErrorCase{"Clean", 0.0, kNoForcedErrors, 0.0},
                      ErrorCase{"ForcedOneInAThousand", 0.0, kForcedErrors, 1e-3},
                      ErrorCase{"SignalBer", 1e-4, kNoForcedErrors, 1e-4},
                      ErrorCase{"SignalBerAndForced", 1e-4, kForcedErrors, 1.1e-3}),
    [](const auto& info) { return info.param.name; });

// kRate for 11 s gives about 1.1e9 bits, which is more than 2^30 = 1,073,741,824. So the reply
// must show the total masked to 30 bits, within one bit for rounding.
TEST(BitsyncCountTest, BitCountIsThirtyBitsWide) {
  constexpr uint32_t kRate = 99'999'999;
  BitsyncDriver driver(CardScenario{.signal_bit_rate = kRate});
  Program(driver, kSignalSource, kRate, kBandwidthHalfPercent, {kBerInternal});
  const int64_t start = driver.Nanoseconds();
  const uint32_t before = LittleEndian(driver.Request(0xE2), 2, 4);
  driver.Pause(11'000);  // past 2^30 bits
  const int64_t elapsed = driver.Nanoseconds() - start;
  const uint64_t total = before + uint64_t{kRate} * elapsed / 1'000'000'000;
  ASSERT_GT(total, BitsyncSignalModel::kBitCountMask);
  EXPECT_NEAR(LittleEndian(driver.Request(0xE2), 2, 4),
              static_cast<double>(total & BitsyncSignalModel::kBitCountMask), 1.0);
}

// With BER 0.5 at about 1e8 bit/s, one second gives about 5e7 errors, well past 2^24 = 16,777,216.
// The 24-bit count has wrapped below half the bits, and byte 4 of 0xE4 flags the overflow. Turning
// the test off and on again clears the flag.
TEST(BitsyncCountTest, ErrorCountWrapsAtTwentyFourBitsAndFlagsTheOverflowUntilRestart) {
  constexpr uint32_t kRate = 99'999'999;
  BitsyncDriver driver(CardScenario{.signal_bit_rate = kRate, .signal_ber = 0.5});
  Program(driver, kSignalSource, kRate, kBandwidthHalfPercent, {kBerInternal});
  EXPECT_EQ(driver.Request(0xE4), (std::vector<uint8_t>{0xE4, 5, 0, 0, 0}));
  driver.Pause(1000);  // about 5e7 errors
  const uint32_t bits = LittleEndian(driver.Request(0xE2), 2, 4);
  const uint32_t errors = LittleEndian(driver.Request(0xE3), 2, 3);
  EXPECT_LT(errors, bits / 2 - 1);  // wrapped
  EXPECT_EQ(driver.Request(0xE4), (std::vector<uint8_t>{0xE4, 5, 0, 0, 1}));

  driver.Send(SetupCommands(kRate, kBandwidthHalfPercent, {kBerOff}));
  driver.Send(SetupCommands(kRate, kBandwidthHalfPercent, {kBerInternal}));
  EXPECT_EQ(driver.Request(0xE4), (std::vector<uint8_t>{0xE4, 5, 0, 0, 0}));
}

// Turning the test off freezes the counts at their value, which is higher than the earlier read
// because time passed. Resending the internal mode while it is running keeps counting, but
// resending it after off restarts from zero, so the next read is lower.
TEST(BitsyncCountTest, TestOffFreezesTheCountsAndOnAgainRestartsThem) {
  BitsyncDriver driver;
  Program(driver, kSignalSource, kSignalRate, kBandwidthHalfPercent, {kBerInternal});
  driver.Pause(2000);
  const uint32_t running = LittleEndian(driver.Request(0xE2), 2, 4);
  EXPECT_GT(running, 2 * kSignalRate);

  driver.Send(SetupCommands(kSignalRate, kBandwidthHalfPercent, {kBerOff}));
  const uint32_t stopped = LittleEndian(driver.Request(0xE2), 2, 4);
  EXPECT_GT(stopped, running);
  driver.Pause(1000);
  EXPECT_EQ(LittleEndian(driver.Request(0xE2), 2, 4), stopped);

  // Sending the same test mode again keeps counting; off and on restarts.
  driver.Send(SetupCommands(kSignalRate, kBandwidthHalfPercent, {kBerInternal}));
  driver.Pause(1000);
  const uint32_t restarted = LittleEndian(driver.Request(0xE2), 2, 4);
  EXPECT_LT(restarted, stopped);
  driver.Send(SetupCommands(kSignalRate, kBandwidthHalfPercent, {kBerInternal}));
  EXPECT_GT(LittleEndian(driver.Request(0xE2), 2, 4), restarted);
}

// In the 0xE4 reply, byte 2 follows the current state: it is 1 while the test is off or the signal
// is missing. Byte 3 latches a loss and stays 1 after the signal returns.
TEST(BitsyncCountTest, CorrelatorFlagsReadZeroWhenGood) {
  BitsyncDriver driver;
  Program(driver, kSignalSource, kSignalRate, kBandwidthHalfPercent);
  EXPECT_EQ(driver.Request(0xE4), (std::vector<uint8_t>{0xE4, 5, 1, 0, 0}));  // test off

  driver.Send(SetupCommands(kSignalRate, kBandwidthHalfPercent, {kBerInternal}));
  driver.Pause(50);
  EXPECT_EQ(driver.Request(0xE4), (std::vector<uint8_t>{0xE4, 5, 0, 0, 0}));

  driver.SelectSource(2);
  EXPECT_EQ(driver.Request(0xE4), (std::vector<uint8_t>{0xE4, 5, 1, 1, 0}));
  driver.SelectSource(kSignalSource);
  driver.Pause(50);
  EXPECT_EQ(driver.Request(0xE4), (std::vector<uint8_t>{0xE4, 5, 0, 1, 0}));  // history kept
}

// The offset text is the signal rate minus the programmed rate. For example, 1,024,000 minus
// 1,023,000 gives "1000", and a programmed rate of 99,999,999 would give -98,975,999, which is
// clamped to fit seven characters. Without a signal, both texts read zero.
struct TextCase {
  std::string name;
  int source;
  uint32_t rate;
  std::string voltage;
  std::string offset;
};

class BitsyncTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(BitsyncTextTest, VoltageAndOffsetFrequencyTexts) {
  BitsyncDriver driver;
  Program(driver, GetParam().source, GetParam().rate, kBandwidthHalfPercent);
  EXPECT_EQ(Text(driver.Request(0xE6)), GetParam().voltage);
  EXPECT_EQ(Text(driver.Request(0xE7)), GetParam().offset);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, BitsyncTextTest,
    ::testing::Values(TextCase{"Locked", 1, kSignalRate, "  1.500", "      0"},
                      TextCase{"SlowerProgrammed", 1, 1'023'000, "  1.500", "   1000"},
                      TextCase{"FasterSearching", 1, 1'030'000, "  1.500", "  -6000"},
                      TextCase{"FarOffClamped", 1, 99'999'999, "  1.500", "-999999"},
                      TextCase{"NoSignal", 0, kSignalRate, "  0.000", "      0"}),
    [](const auto& info) { return info.param.name; });

// Each call issues one 0xE5 request, so consecutive entries come from consecutive reads.
std::vector<std::string> EsNoTexts(BitsyncDriver& driver, int reads) {
  std::vector<std::string> texts;
  for (int i = 0; i < reads; ++i) texts.push_back(Text(driver.Request(0xE5)));
  return texts;
}

// Every Es/No text is seven characters, right-aligned, and within kEsNoNoiseDb of the scenario's
// 15 dB, but the texts must not all be equal. A second driver built the same way must produce the
// identical sequence, so the noise repeats from one module to the next. Without a signal, the text
// is fixed at zero.
TEST(BitsyncTextTest, EsNoCarriesRepeatableNoiseAroundTheScenarioValue) {
  BitsyncDriver first;
  Program(first, kSignalSource, kSignalRate, kBandwidthHalfPercent);
  const std::vector<std::string> texts = EsNoTexts(first, 8);
  bool varies = false;
  for (const std::string& text : texts) {
    ASSERT_EQ(text.size(), 7u);
    EXPECT_EQ(text[0], ' ');  // right-aligned
    EXPECT_NEAR(std::strtod(text.c_str(), nullptr), 15.0, BitsyncSignalModel::kEsNoNoiseDb);
    varies = varies || text != texts[0];
  }
  EXPECT_TRUE(varies);

  BitsyncDriver second;
  Program(second, kSignalSource, kSignalRate, kBandwidthHalfPercent);
  EXPECT_EQ(EsNoTexts(second, 8), texts);

  second.SelectSource(0);
  EXPECT_EQ(Text(second.Request(0xE5)), "    0.0");
}

// FSP on: a 24-bit pattern, no errors allowed, frames of the given length.
std::vector<uint8_t> FspEnable(uint16_t frame_length) {
  std::vector<uint8_t> commands = {0x05, 0xFA, 0xF3, 0x20, 0x00, 0, 0, 0, 0, 24, 0};
  commands.push_back(static_cast<uint8_t>(frame_length >> 8));
  commands.push_back(static_cast<uint8_t>(frame_length & 0xFF));
  commands.push_back(kEnd);
  return commands;
}

// The FSP count sits in bytes 9 and 10 of the 0xE5 reply, high byte first.
uint16_t FspCount(BitsyncDriver& driver) {
  const std::vector<uint8_t> reply = driver.Request(0xE5);
  return static_cast<uint16_t>(reply.at(9) << 8 | reply.at(10));
}

// Frames of 1024 bits at 1,024,000 bit/s make one frame per millisecond, so the count equals the
// elapsed milliseconds. The first read after enabling discards what was found earlier. Reading
// again at once gives only the frames found since that read. After 0x06, nothing is counted.
TEST(BitsyncFspTest, EsNoReplyCountsFramesFoundSinceTheLastRead) {
  BitsyncDriver driver;
  Program(driver, kSignalSource, kSignalRate, kBandwidthHalfPercent);
  driver.Pause(1000);
  EXPECT_EQ(FspCount(driver), 0);  // FSP off

  driver.Send(FspEnable(1024));  // 1000 frames a second at 1,024,000 bit/s
  const int64_t start = driver.Nanoseconds();
  FspCount(driver);
  driver.Pause(1000);
  const int64_t elapsed_ms = (driver.Nanoseconds() - start) / 1'000'000;
  EXPECT_EQ(FspCount(driver), elapsed_ms);
  EXPECT_LT(FspCount(driver), elapsed_ms / 4);  // only the frames since the previous read

  driver.Send({0x06, kEnd});
  driver.Pause(1000);
  EXPECT_EQ(FspCount(driver), 0);
  EXPECT_EQ(driver.module.Violations().Total(), 0);
}

}  // namespace
}  // namespace bitsync_test
