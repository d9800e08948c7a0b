/*
 * Drives the emulated IRIG time reader through its registers the way a driver would, and checks
 * the time it latches. The fixture installs a virtual clock before the reader is built, so every
 * capture, seed and busy wait runs on scripted time. Capture writes the capture register, counts
 * the busy reads and decodes the BCD digits held in registers 0x18 to 0x1F. The tests cover the
 * internal counter, keeping it across two runs and seeding it through the seed port. They also
 * cover following the PC clock for an external code, and the flywheel and error bit when the
 * signal goes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/IrigReader.h"
#include "platform/clock.h"

namespace {

using emulator::IrigReader;

constexpr int64_t kSecond = 1'000'000;  // microseconds
constexpr int64_t kDay = 86'400 * kSecond;
// Control register bits as the tests write them: kIrigB selects the IRIG B code and kFlywheel
// keeps time through a signal loss; 0x02 selects another code.
constexpr uint8_t kIrigB = 0x01;
constexpr uint8_t kFlywheel = 0x04;

// Day is multiplied by the int64 kDay, so large days do not overflow int. Example: At(1, 2, 3, 4,
// 567891) = 86400000000 + 7384 s (7384000000) + 567891 = 93784567891.
int64_t At(int day, int hours, int minutes, int seconds, int64_t microseconds = 0) {
  return day * kDay + ((hours * 60 + minutes) * 60 + seconds) * kSecond + microseconds;
}

// The start byte 0x01 and the letter 'A' go in front and the end byte 0x17 goes after. The digits
// are the day of year (three), then hours, minutes and seconds (two each), so "032090507" names
// day 32, 09:05:07.
std::vector<uint8_t> SeedMessage(const std::string& digits) {
  std::vector<uint8_t> message(digits.begin(), digits.end());
  message.insert(message.begin(), {0x01, 'A'});
  message.push_back(0x17);
  return message;
}

class IrigReaderTest : public ::testing::Test {
 protected:
  // The default builds a reader with its time code signal present; IrigReaderWithoutSignalTest
  // passes false.
  explicit IrigReaderTest(bool irig_signal = true)
      : reader_(emulator::CardScenario{.irig_signal = irig_signal}) {}

  // One BCD digit: the register's nibble at bit 0 or bit 4.
  int Digit(uint32_t offset, int shift) { return reader_.Read(offset) >> shift & 0x0F; }

  // Requests a capture, waits out the busy period and reads the latched time back.
  int64_t Capture() {
    reader_.Write(IrigReader::kCaptureRegister, 0);
    int busy_reads = 0;
    while (reader_.Read(IrigReader::kStatusRegister) & IrigReader::kBusyBit) ++busy_reads;
    // Busy ends after a fixed count of status reads rather than after elapsed time, and this pins
    // that count.
    EXPECT_EQ(busy_reads, IrigReader::kCaptureBusyReads);
    return LatchedTime();
  }

  int64_t LatchedTime() {
    // Each register holds two digits, the high nibble more significant. The highest register holds
    // the most significant digits, and register 0x19 is split between the milliseconds units and
    // the microseconds hundreds.
    const int day = Digit(0x1F, 0) * 100 + Digit(0x1E, 4) * 10 + Digit(0x1E, 0);
    const int hours = Digit(0x1D, 4) * 10 + Digit(0x1D, 0);
    const int minutes = Digit(0x1C, 4) * 10 + Digit(0x1C, 0);
    const int seconds = Digit(0x1B, 4) * 10 + Digit(0x1B, 0);
    const int milliseconds = Digit(0x1A, 4) * 100 + Digit(0x1A, 0) * 10 + Digit(0x19, 4);
    const int microseconds = Digit(0x19, 0) * 100 + Digit(0x18, 4) * 10 + Digit(0x18, 0);
    // Recombines the digits into the same microsecond count that At produces, so captures compare
    // directly with At values.
    return At(day, hours, minutes, seconds, milliseconds * 1000 + microseconds);
  }

  // Sends the bytes as the library does: each one once the port has stopped being busy.
  void SendSeed(const std::vector<uint8_t>& message) {
    for (uint8_t byte : message) {
      // Only the wait before each byte is slept out, so the last byte's busy period is left
      // running. Each poll sleeps one millisecond of virtual time, which the seed test adds as 11
      // × kSeedBusyReads ms for a 12-byte message.
      while (reader_.Read(IrigReader::kStatusRegister) & IrigReader::kBusyBit) {
        clock_.Sleep(1);
      }
      reader_.Write(IrigReader::kSeedPort, byte);
    }
  }

  bool ErrorBit() { return reader_.Read(IrigReader::kStatusRegister) & IrigReader::kErrorBit; }

  // The virtual clock advances in nanoseconds, hence the factor 1000.
  void AdvanceMicroseconds(int64_t microseconds) { clock_.Advance(microseconds * 1000); }

  // 1 March 2024 12:00:00.000 is day 61.
  platform::VirtualClock clock_{platform::LocalTime{2024, 3, 1, 12, 0, 0, 0, 5, 60}};
  // Declared between clock_ and reader_. Members are built in declaration order, so the clock is
  // installed before the reader is constructed and is removed only after the reader is destroyed.
  platform::ScopedClock installed_{clock_};
  IrigReader reader_;
};

// The same fixture, with the reader built without its time code signal.
class IrigReaderWithoutSignalTest : public IrigReaderTest {
 protected:
  IrigReaderWithoutSignalTest() : IrigReaderTest(false) {}
};

// With no seed and no code selected, the status reads 0 and the counter starts at day 0 whatever
// the PC date is. It then advances one for one with the clock.
TEST_F(IrigReaderTest, InternalClockRunsFromDayZeroBeforeAnySeed) {
  EXPECT_EQ(reader_.Read(IrigReader::kStatusRegister), 0x00);
  AdvanceMicroseconds(At(1, 2, 3, 4, 567'891));
  EXPECT_EQ(Capture(), At(1, 2, 3, 4, 567'891));
  EXPECT_FALSE(ErrorBit());
}

// Kept holds the control byte, the counter and the PC time. Restore on a fresh reader adds the PC
// time passed since then, here 5 seconds, to the counter.
TEST_F(IrigReaderTest, APoweredReaderRunsOnByThePcTimePassedBetweenTwoRuns) {
  reader_.Write(IrigReader::kControlRegister, kFlywheel);
  AdvanceMicroseconds(At(100, 10, 0, 0));
  const emulator::IrigKeptState kept = reader_.Kept();
  EXPECT_EQ(kept.control, kFlywheel);
  EXPECT_EQ(kept.counter_microseconds, At(100, 10, 0, 0));

  AdvanceMicroseconds(5 * kSecond);
  IrigReader next(emulator::CardScenario{});
  next.Restore(kept);

  EXPECT_EQ(next.Control(), kFlywheel);
  EXPECT_EQ(next.Kept().counter_microseconds, At(100, 10, 0, 5));

  // A PC clock set back in between does not make the counter run back.
  emulator::IrigKeptState from_the_future = kept;
  // A kept PC time one day ahead of now makes the elapsed time negative. Restore then adds
  // nothing, leaving the counter at day 100, 10:00:00 instead of a day earlier.
  from_the_future.pc_microseconds += kDay;
  next.Restore(from_the_future);
  EXPECT_EQ(next.Kept().counter_microseconds, At(100, 10, 0, 0));
}

TEST_F(IrigReaderTest, RegistersHoldTheLatchedTimeUntilTheNextCapture) {
  AdvanceMicroseconds(At(123, 0, 0, 0));
  EXPECT_EQ(Capture(), At(123, 0, 0, 0));
  // The status register's low nibble also carries the day hundreds digit, which is 1 for day 123.
  EXPECT_EQ(reader_.Read(IrigReader::kStatusRegister) & 0x0F, 1);  // day hundreds
  AdvanceMicroseconds(5 * kSecond);
  EXPECT_EQ(LatchedTime(), At(123, 0, 0, 0));
  // The time is taken when the busy period ends, not when it is requested.
  reader_.Write(IrigReader::kCaptureRegister, 0);
  // Time passed during the busy period shows in the latched value: the earlier 5 s plus 250 ms
  // gives 00:00:05.250. The spin below needs no sleep because busy ends after a count of reads.
  AdvanceMicroseconds(250'000);
  while (reader_.Read(IrigReader::kStatusRegister) & IrigReader::kBusyBit) {
  }
  EXPECT_EQ(LatchedTime(), At(123, 0, 0, 5, 250'000));
}

TEST_F(IrigReaderTest, SeedSetsTheInternalClockFromTheSecondItWasSentIn) {
  // 1 February is day 32, since the last field (31) counts from zero. The seed below names that
  // same day at 09:05:07.
  clock_.SetLocalTime(platform::LocalTime{2024, 2, 1, 9, 5, 7, 0, 4, 31});
  AdvanceMicroseconds(50'000);  // the library's pause after the control write
  SendSeed(SeedMessage("032090507"));
  EXPECT_EQ(reader_.ProtocolErrors(), 0);
  AdvanceMicroseconds(1'500'000);
  // The seed named the second that began 50 ms before its first byte.
  const int64_t expected = At(32, 9, 5, 8, 550'000) + 11 * IrigReader::kSeedBusyReads * 1000;
  EXPECT_EQ(Capture(), expected);
}

TEST_F(IrigReaderTest, SeedPortIsBusyAfterEachByteAndCountsBytesWrittenWhileBusy) {
  reader_.Write(IrigReader::kSeedPort, 0x01);
  // Exactly kSeedBusyReads status reads report busy after a byte; after that the port is free.
  for (int i = 0; i < IrigReader::kSeedBusyReads; ++i) {
    EXPECT_TRUE(reader_.Read(IrigReader::kStatusRegister) & IrigReader::kBusyBit);
  }
  EXPECT_FALSE(reader_.Read(IrigReader::kStatusRegister) & IrigReader::kBusyBit);
  EXPECT_EQ(reader_.ProtocolErrors(), 0);
  // 'A' goes in while the port is free; '1' follows at once while the port is busy and counts one
  // protocol error.
  reader_.Write(IrigReader::kSeedPort, 'A');
  reader_.Write(IrigReader::kSeedPort, '1');
  EXPECT_EQ(reader_.ProtocolErrors(), 1);
}

TEST_F(IrigReaderTest, MalformedSeedMessagesAreCountedAndIgnored) {
  const std::vector<std::vector<uint8_t>> malformed = {
      {0x02, 'A', '0', '3', '2', '0', '9', '0', '5', '0', '7', 0x17},  // no start byte
      {0x01, 'B', '0', '3', '2', '0', '9', '0', '5', '0', '7', 0x17},  // wrong letter
      {0x01, 'A', '0', '3', '2', '0', '9', '0', '5', '0', '7', 0x18},  // wrong end byte
      SeedMessage("03209050:"),                                        // not a digit
      SeedMessage("000120000"),                                        // day 0
      SeedMessage("367120000"),                                        // day 367
      SeedMessage("032240000"),                                        // hour 24
      SeedMessage("032126000"),                                        // minute 60
      SeedMessage("032120060"),                                        // second 60
  };
  int expected_errors = 0;
  // SendSeed waits out busy before every byte, so each count comes from the content of one
  // message, one error apiece.
  for (const auto& message : malformed) {
    SendSeed(message);
    EXPECT_EQ(reader_.ProtocolErrors(), ++expected_errors);
  }
  // No malformed message set the clock, so a capture still lies within day 0.
  EXPECT_LT(Capture(), kDay);  // still running from day 0
}

TEST_F(IrigReaderTest, StartByteAbandonsAnUnfinishedMessage) {
  // The second message's start byte drops this four-byte fragment as one error, and the second
  // message is itself accepted.
  SendSeed({0x01, 'A', '1', '0'});
  SendSeed(SeedMessage("100120000"));
  EXPECT_EQ(reader_.ProtocolErrors(), 1);
  // Compared in whole seconds, since the busy waits while sending add milliseconds.
  EXPECT_EQ(Capture() / kSecond, At(100, 12, 0, 0) / kSecond);
}

TEST_F(IrigReaderTest, ExternalCodeFollowsThePcTimeOfYear) {
  reader_.Write(IrigReader::kControlRegister, kIrigB);
  // With IRIG B selected, the capture is the PC time of year: 1 March is day 61, at noon.
  EXPECT_EQ(Capture(), At(61, 12, 0, 0));
  AdvanceMicroseconds(At(0, 1, 2, 5, 250));
  EXPECT_EQ(Capture(), At(61, 13, 2, 5));  // the PC clock reads whole milliseconds
  EXPECT_FALSE(ErrorBit());
}

TEST_F(IrigReaderTest, FlywheelKeepsTheLastDecodedTimeRunningWhenTheSignalGoes) {
  reader_.Write(IrigReader::kControlRegister, kIrigB | kFlywheel);
  AdvanceMicroseconds(kSecond);
  // The flywheel keeps counting from the last decoded time, 12:00:01, so two more seconds give
  // 12:00:03 even though the PC jumped to 1 July.
  reader_.SetSignalPresent(false);
  // The PC clock jumps; the flywheel does not follow it.
  clock_.SetLocalTime(platform::LocalTime{2024, 7, 1, 0, 0, 0, 0, 1, 182});
  AdvanceMicroseconds(2 * kSecond);
  EXPECT_FALSE(ErrorBit());
  EXPECT_EQ(Capture(), At(61, 12, 0, 3));
  reader_.SetSignalPresent(true);
  // With the signal back, the reader follows the PC again: 1 July is day 183, two seconds after
  // midnight.
  EXPECT_EQ(Capture(), At(183, 0, 0, 2));
}

TEST_F(IrigReaderTest, LosingTheSignalWithoutFlywheelSetsTheErrorBit) {
  reader_.Write(IrigReader::kControlRegister, kIrigB);
  // Without the flywheel, the error bit tracks the signal directly: set while the signal is absent
  // and cleared once it returns.
  reader_.SetSignalPresent(false);
  EXPECT_FALSE(reader_.SignalPresent());
  EXPECT_TRUE(ErrorBit());
  reader_.SetSignalPresent(true);
  EXPECT_TRUE(reader_.SignalPresent());
  EXPECT_FALSE(ErrorBit());
}

TEST_F(IrigReaderTest, ANewCodeMustBeDecodedBeforeFlywheelHelps) {
  reader_.Write(IrigReader::kControlRegister, kIrigB | kFlywheel);
  reader_.SetSignalPresent(false);
  EXPECT_FALSE(ErrorBit());
  // The flywheel held only IRIG B's last time, so after switching code nothing has been decoded
  // for the new one and the loss shows as an error.
  reader_.Write(IrigReader::kControlRegister, 0x02 | kFlywheel);  // IRIG A
  EXPECT_TRUE(ErrorBit());
}

TEST_F(IrigReaderWithoutSignalTest, ErrorBitOnlyWhenAnExternalCodeIsSelected) {
  EXPECT_FALSE(ErrorBit());
  // With the signal absent, each control that selects a code sets the error bit; only 0x04, the
  // flywheel without a code, leaves it clear.
  for (uint8_t control : {0x01, 0x02, 0x03, 0x05}) {  // flywheel has decoded nothing yet
    reader_.Write(IrigReader::kControlRegister, control);
    EXPECT_TRUE(ErrorBit()) << int{control};
  }
  reader_.Write(IrigReader::kControlRegister, kFlywheel);
  EXPECT_FALSE(ErrorBit());
}

}  // namespace
