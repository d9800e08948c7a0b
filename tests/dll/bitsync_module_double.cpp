/*
 * Emulates the bitsync module's command and status registers for the protocol tests. The P9080
 * byte functions at the end forward each access to the one live double, and its Read and Write
 * record the access and play the module's part. Strobing 0x0A after a special status command (0xE0
 * to 0xED) loads that command's reply. The command register then yields the reply byte by byte
 * while PE is up, and each further strobe acknowledges one byte.
 */
#include "tests/dll/bitsync_module_double.h"

#include <algorithm>

namespace bitsync_test {
namespace {

// Set by the constructor and cleared by the destructor; with no double alive, the byte functions
// read 0xFF and drop writes.
ModuleDouble* active_double = nullptr;

bool IsSpecialStatus(uint8_t command) {
  return command >= 0xE0 && command <= 0xED;
}

}  // namespace

ModuleDouble::ModuleDouble() {
  active_double = this;
}

ModuleDouble::~ModuleDouble() {
  active_double = nullptr;
}

bool ModuleDouble::PeRaised() {
  if (stuck_pe) return true;
  if (pending_position_ >= pending_.size()) return false;
  // kNever models a module that never answers: the reply is loaded, but PE stays down.
  if (delay_left_ == kNever) return false;
  // Each status read takes one off the delay, so with reply_delay_reads 2 the third status read
  // after the request shows PE.
  if (delay_left_ > 0) {
    --delay_left_;
    return false;
  }
  return true;
}

uint8_t ModuleDouble::Read(uint32_t, uint32_t offset) {
  uint8_t value = 0xFF;
  if (offset == kStatus) {
    value = status & static_cast<uint8_t>(~kPe);
    const int taken = static_cast<int>(commands.size());
    const bool busy =
        stuck_busy || busy_reads > 0 ||
        (busy_after_commands != kNever && taken >= busy_after_commands) ||
        (busy_after_acknowledges != kNever && acknowledges >= busy_after_acknowledges);
    if (busy_reads > 0) --busy_reads;
    if (busy) value |= kBusy;
    if (PeRaised()) value |= kPe;
  } else if (offset == kCommand) {
    if (pending_position_ < pending_.size()) {
      value = pending_[pending_position_];
    } else {
      // Without read-back the inverted byte comes back, so a written 0x5A reads as 0xA5.
      value = readback ? command_register : static_cast<uint8_t>(~command_register);
    }
  }
  accesses.push_back({false, static_cast<uint8_t>(offset), value});
  return value;
}

void ModuleDouble::Write(uint32_t, uint32_t offset, uint8_t value) {
  accesses.push_back({true, static_cast<uint8_t>(offset), value});
  if (offset == kCommand) {
    command_register = value;
  } else if (offset == kStatus) {
    const bool high = (value & 0x04) != 0;
    // Only a low-to-high edge of bit 0x04 strobes, and the line starts high, so the host must
    // write it low once before its first strobe.
    if (!strobe_line_high_ && high) Strobe();
    strobe_line_high_ = high;
  }
}

void ModuleDouble::Strobe() {
  // While reply bytes remain, or PE is stuck, a strobe acknowledges a byte instead of taking a
  // command, and it is not added to commands.
  if (pending_position_ < pending_.size() || stuck_pe) {
    ++acknowledges;
    if (pending_position_ < pending_.size()) ++pending_position_;
    return;
  }
  const bool ends_request =
      command_register == 0x0A && !commands.empty() && IsSpecialStatus(commands.back());
  if (ends_request) {
    const auto reply = replies.find(commands.back());
    if (reply != replies.end()) {
      pending_ = reply->second;
      pending_position_ = 0;
      delay_left_ = reply_delay_reads;
    }
  }
  commands.push_back(command_register);
}

std::vector<uint8_t> ModuleDouble::Writes(uint8_t offset) const {
  std::vector<uint8_t> values;
  for (const auto& access : accesses) {
    if (access.write && access.offset == offset) values.push_back(access.value);
  }
  return values;
}

int ModuleDouble::StatusReads() const {
  return static_cast<int>(std::count_if(accesses.begin(), accesses.end(), [](const auto& a) {
    return !a.write && a.offset == kStatus;
  }));
}

}  // namespace bitsync_test

// The PCI access layer's byte functions, answered by the test's double.
uint8_t P9080_ReadByte(P9080_HANDLE card, uint32_t address_space, uint32_t offset) {
  using bitsync_test::active_double;
  if (active_double == nullptr) return 0xFF;
  // Stray accesses are counted but still served.
  if (card != active_double->Handle() || address_space != 3) ++active_double->stray_accesses;
  return active_double->Read(address_space, offset);
}

bool P9080_TransferFailed(P9080_HANDLE) {
  using bitsync_test::active_double;
  return active_double != nullptr && active_double->transfer_failed;
}

void P9080_WriteByte(P9080_HANDLE card, uint32_t address_space, uint32_t offset, uint8_t value) {
  using bitsync_test::active_double;
  if (active_double == nullptr) return;
  if (card != active_double->Handle() || address_space != 3) ++active_double->stray_accesses;
  active_double->Write(address_space, offset, value);
}
