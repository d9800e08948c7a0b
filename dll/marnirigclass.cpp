/*
 * Drives a card's IRIG time reader through byte registers reached with the card's P9080 handle,
 * and keeps the last error text in error_text_, copying it to the caller. Open records the handle,
 * and every later call depends on it. GetIrigNowtime latches the time by writing the capture
 * register. It then polls the status register through GetIrigStatus, reads the BCD time registers
 * and sums them into seconds. LoadIrigSetup either selects an external IRIG code in the control
 * register, or sets the internal clock. To set it, it waits for a fresh PC second and sends a seed
 * message byte by byte through the seed port, waiting for the busy bit to clear before each byte.
 */
#include "dll/marnirigclass.h"

#include <array>

#include "platform/clock.h"

namespace {

// Control code for the internal clock, used both when seeding and as CodeSelect's fallback.
constexpr uint8_t kCodeSelectInternal = 0;
// Settling time after switching the control register, before the first seed byte is sent.
constexpr uint32_t kPauseAfterControlMs = 50;

// Control-register code select for an IRIG code of the setup record (0 B, 1 A, 2 G); any
// other code selects the internal clock.
uint8_t CodeSelect(int32_t source_format) {
  switch (source_format) {
    case 0:
      return 1;
    case 1:
      return 2;
    case 2:
      return 3;
    default:
      return kCodeSelectInternal;
  }
}

// ORs the flywheel bit into the code select, so one register write sets both.
uint8_t ControlValue(uint8_t code_select, bool flywheel) {
  return static_cast<uint8_t>(code_select | (flywheel ? marnirigclass::kFlywheelBit : 0));
}

// Gregorian rule: 2000 is a leap year, 1900 is not, 2024 is.
bool IsLeapYear(int32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// 1 January is day 1.
int32_t ReaderDayOfYear(const platform::LocalTime& t) {
  // February is given 28 days here; the leap day is added separately below.
  static constexpr std::array<int32_t, 12> kMonthLengths = {31, 28, 31, 30, 31, 30,
                                                            31, 31, 30, 31, 30, 31};
  int32_t day = t.day;
  // Example: 15 March gives 15 + 31 + 28 = 74, and 75 in a leap year.
  for (int month = 1; month < t.month; ++month) day += kMonthLengths[month - 1];
  if (t.month > 2 && IsLeapYear(t.year)) ++day;
  return day;
}

// The seed names the second that has just begun, so wait for the PC clock's seconds to
// change rather than sending a time that is already up to a second old. Yielding keeps the
// wait polite to other threads without a sleep's coarse granularity.
platform::LocalTime WaitForNextSecond() {
  // The first reading only fixes the starting second; the loop spins until a later reading
  // differs.
  const int first_second = platform::clock().Now().second;
  platform::LocalTime now = platform::clock().Now();
  while (now.second == first_second) {
    platform::clock().Yield();
    now = platform::clock().Now();
  }
  return now;
}

// Writes count decimal digits right to left, zero padded, and drops higher digits: 7 with count 3
// gives "007", 1234 with count 3 gives "234".
void PutDigits(int32_t value, int count, uint8_t* out) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  }
}

// Layout: a 0x01 byte, 'A', three day-of-year digits, HH, MM, SS, and 0x17 at index 11. Example: 1
// February at 13:05:09 gives the digits "032130509".
std::array<uint8_t, marnirigclass::kSeedMessageSize> SeedMessage(const platform::LocalTime& t) {
  std::array<uint8_t, marnirigclass::kSeedMessageSize> message{};
  message[0] = 0x01;
  message[1] = 'A';
  PutDigits(ReaderDayOfYear(t), 3, &message[2]);
  PutDigits(t.hour, 2, &message[5]);
  PutDigits(t.minute, 2, &message[7]);
  PutDigits(t.second, 2, &message[9]);
  message[11] = 0x17;
  return message;
}

int16_t High(uint8_t value) {
  return static_cast<int16_t>(value >> 4);
}
int16_t Low(uint8_t value) {
  return static_cast<int16_t>(value & 0x0F);
}

// Two BCD digits; a nibble above 9 counts as its raw value.
int16_t TwoDigits(uint8_t value) {
  // Example: 0x59 gives 59, and 0x1F gives 1 * 10 + 15 = 25.
  return static_cast<int16_t>(High(value) * 10 + Low(value));
}

}  // namespace

// The object is valid only when the handle is non-null; a valid open leaves both error texts
// empty.
bool marnirigclass::Open(int32_t card_index, P9080_HANDLE card_handle, std::string& error_text) {
  card_index_ = card_index;
  card_handle_ = card_handle;
  error_text_.clear();
  valid_ = card_handle != nullptr;
  if (!valid_) error_text_ = "Invalid decom driver";
  error_text = error_text_;
  return valid_;
}

uint8_t marnirigclass::ReadIrigRegister(uint32_t offset) {
  // Without a handle every register reads as 255 and no bus access is made.
  if (card_handle_ == nullptr) return 255;
  return P9080_ReadByte(card_handle_, kAddressSpace, offset);
}

void marnirigclass::WriteIrigRegister(uint32_t offset, uint8_t value) {
  if (card_handle_ == nullptr) return;
  P9080_WriteByte(card_handle_, kAddressSpace, offset, value);
}

// The error bit outranks the busy bit. The result is false only for an object that is not valid,
// and status is then left unchanged.
bool marnirigclass::GetIrigStatus(int32_t& status) {
  if (!valid_) return false;
  const uint8_t value = ReadIrigRegister(kStatusRegister);
  if (value & kErrorBit) {
    status = kStatusError;
  } else if (value & kBusyBit) {
    status = kStatusBusy;
  } else {
    status = kStatusReady;
  }
  return true;
}

bool marnirigclass::GetIrigNowtime(double& seconds) {
  seconds = 0.0;
  // Writing the capture register latches the current time into the registers that are read below.
  WriteIrigRegister(kCaptureRegister, 0);
  // The capture is quick; a reader that stays busy is read anyway rather than holding up
  // the caller's refresh.
  for (int poll = 0; poll < kMaxBusyPolls; ++poll) {
    int32_t status = 0;
    // A status that cannot be read, or an error status, returns false with seconds left at 0.
    if (!GetIrigStatus(status) || status == kStatusError) return false;
    if (status != kStatusBusy) break;
  }
  // The status register is read again because its low nibble carries the day's hundreds digit.
  const uint8_t status_register = ReadIrigRegister(kStatusRegister);
  const uint8_t day_register = ReadIrigRegister(0x1E);
  const uint8_t hours_register = ReadIrigRegister(0x1D);
  const uint8_t minutes_register = ReadIrigRegister(0x1C);
  const uint8_t seconds_register = ReadIrigRegister(0x1B);
  const uint8_t milliseconds_register = ReadIrigRegister(0x1A);
  const uint8_t mixed_register = ReadIrigRegister(0x19);  // ms units, us hundreds
  const uint8_t microseconds_register = ReadIrigRegister(0x18);

  // Example: a status low nibble of 2 and a day register of 0x45 give day 245.
  const auto day = static_cast<int16_t>(Low(status_register) * 100 + TwoDigits(day_register));
  const int16_t hours = TwoDigits(hours_register);
  const int16_t minutes = TwoDigits(minutes_register);
  const int16_t whole_seconds = TwoDigits(seconds_register);
  // Example: milliseconds 0x12 and a mixed register of 0x34 give 123 ms; with microseconds 0x56,
  // that is 456 us.
  const auto milliseconds =
      static_cast<int16_t>(TwoDigits(milliseconds_register) * 10 + High(mixed_register));
  const auto microseconds =
      static_cast<int16_t>(Low(mixed_register) * 100 + TwoDigits(microseconds_register));
  // Example: day 1 at 00:00:01.500000 gives 86400 + 1 + 0.5 = 86401.5.
  seconds = day * 86400.0 + hours * 3600.0 + minutes * 60.0 + whole_seconds + milliseconds * 0.001 +
            microseconds * 0.000001;
  return true;
}

bool marnirigclass::LoadIrigSetup(const IrigSetup& setup, std::string& error_text) {
  if (!valid_) return Fail("IRIG CARD INVALID", error_text);
  // Only the internal source needs seeding; an external code just selects the code and the
  // flywheel bit.
  if (!setup.SourceExternal) return LoadInternalClock(setup.FlywheelEnabled, error_text);
  WriteIrigRegister(kControlRegister,
                    ControlValue(CodeSelect(setup.SourceFormat), setup.FlywheelEnabled));
  return true;
}

bool marnirigclass::LoadInternalClock(bool flywheel, std::string& error_text) {
  // The second boundary is found before the control write and the pause, so the seed names the
  // second that was just observed.
  const platform::LocalTime now = WaitForNextSecond();
  WriteIrigRegister(kControlRegister, ControlValue(kCodeSelectInternal, flywheel));
  platform::clock().Sleep(kPauseAfterControlMs);
  // Each byte waits for the port; a failure partway leaves only part of the message sent.
  for (uint8_t byte : SeedMessage(now)) {
    if (!WaitSeedPortReady()) return Fail("IRIG SET TIME FAIL", error_text);
    WriteIrigRegister(kSeedPort, byte);
  }
  return true;
}

bool marnirigclass::WaitSeedPortReady() {
  // Polls at most kMaxReadyReads times with 1 ms sleeps, and gives up early once the bus reports a
  // failed transfer.
  for (int read = 0; read < kMaxReadyReads; ++read) {
    if (!(ReadIrigRegister(kStatusRegister) & kBusyBit)) return true;
    if (P9080_TransferFailed(card_handle_)) return false;
    platform::clock().Sleep(1);
  }
  return false;
}

// Always false, so a caller can write return Fail(...).
bool marnirigclass::Fail(const char* text, std::string& error_text) {
  error_text_ = text;
  error_text = error_text_;
  return false;
}
