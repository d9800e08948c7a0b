/*
 * Emulates the bitsync daughter module's register protocol. Write stores command bytes, and on a
 * rising strobe edge in the control register, Strobe either acknowledges a reply byte or passes
 * the new byte to TakeCommand. TakeCommand runs a transaction state machine (setup, special
 * status, quick react, FSP enable and disable) that collects bytes until 0x0A and applies setup
 * bytes as they arrive. A completed special status request queues a reply that Read hands out byte
 * by byte once PE rises. Each public entry takes the mutex, and the ones that change state advance
 * module time first, so the signal model's counts are current before anything changes.
 */
#include "emulator/BitsyncModule.h"

#include <algorithm>
#include <string>

#include "platform/clock.h"

namespace emulator {
namespace {

constexpr uint8_t kSetupStart = 0x00;
constexpr uint8_t kClock90Degrees = 0x01;
constexpr uint8_t kExtendedCommandsOn = 0x02;
constexpr uint8_t kQuickReactOff = 0x04;
constexpr uint8_t kFspEnableCommand = 0x05;
constexpr uint8_t kFspDisableCommand = 0x06;
constexpr uint8_t kRnrz9PrefixCommand = 0x07;
constexpr uint8_t kDetectorOff = 0x08;
constexpr uint8_t kDetectorOn = 0x09;
constexpr uint8_t kQuickReactOn = 0x0E;
constexpr uint8_t kConfigurationRequest = 0xED;
// RNRZ-9 travels as 0x07 followed by the byte of the code it replaces.
constexpr uint8_t kRnrz9Input = 0xD1;
constexpr uint8_t kInvertedRnrz9Input = 0xDD;
constexpr uint8_t kRnrz9Output = 0xDF;
// Single input bytes reach rows 0..29 (0xA0..0xAF, 0xD0..0xDD) and output bytes rows 0..17, so the
// RNRZ-9 pairs take the rows right after them.
constexpr int kRnrz9InputIndex = 30;
constexpr int kInvertedRnrz9InputIndex = 31;
constexpr int kRnrz9OutputIndex = 18;
// The FSP enable transaction carries this many parameter bytes after 0x05 and before its 0x0A.
constexpr size_t kFspParameterCount = 12;
constexpr size_t kLongestReply = 11;  // the Es/No reply with the FSP count
// Firmware (configuration byte 5) from which 0x02 and the RNRZ-9 pairs are understood.
constexpr uint8_t kNewerCommandsFirmware = 146;
// Indexed by the eight-entry loop bandwidth table.
constexpr std::array<uint8_t, 8> kLoopBandwidthCommands = {0x8B, 0x88, 0x85, 0x82,
                                                           0x81, 0x8F, 0x8E, 0x8D};
// Built-in test of a healthy module; bit 6 of the fourth byte shows link analysis running.
constexpr std::array<uint8_t, 5> kBuiltInTest = {0xBB, 0x1E, 0xA1, 0x1E, 0x3F};
constexpr uint8_t kLinkAnalysisRunningBit = 0x40;

// 0xE1 has no reply length: no host asks for it.
bool IsSpecialStatusRequest(uint8_t command) {
  return command >= 0xE0 && command <= 0xED && command != 0xE1;
}

// Bits 5..4 pick a group of four and bits 1..0 the source within it, skipping the strobe bit 2:
// control 0x23 gives 2*4+3 = 11.
int DecodeSource(uint8_t control) {
  return ((control >> 4) & 0x03) * 4 + (control & 0x03);
}

// Least significant byte first, and bytes above count are dropped: 0x012345 with count 3 appends
// 0x45, 0x23, 0x01.
void AppendLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

// Module time starts at zero; the first clock reading is the base from which AdvanceTime measures
// steps.
BitsyncModule::BitsyncModule(const CardScenario& card)
    : card_(card),
      module_state_(card.module),
      signal_(card),
      clock_(&platform::clock()),
      clock_reading_(clock_->MonotonicNanoseconds()) {}

void BitsyncModule::AdvanceTime() {
  platform::Clock& clock = platform::clock();
  const int64_t reading = clock.MonotonicNanoseconds();
  // The step is added only when the same clock is still installed and has moved forward. After a
  // swap or a backward reading, the new reading only becomes the base, so module time never jumps
  // or runs backwards.
  if (&clock == clock_ && reading > clock_reading_) now_ += reading - clock_reading_;
  clock_ = &clock;
  clock_reading_ = reading;
  // The signal model is brought to the same time, so its counts and lock state match what Status
  // and the replies report.
  signal_.AdvanceTo(now_);
}

uint8_t BitsyncModule::Read(uint32_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceTime();
  if (offset == kStatusRegister) return Status();
  // Offsets other than the two registers read 0xFF.
  if (offset != kCommandRegister) return 0xFF;
  // While PE is raised, the command register shows the reply byte not yet acknowledged.
  if (PeRaised()) return reply_[reply_position_];
  // The older mother card does not drive the register back.
  return card_.readback ? command_register_ : 0xFF;
}

void BitsyncModule::Write(uint32_t offset, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceTime();
  if (offset == kCommandRegister) {
    // Storing a command byte does nothing else; it is taken only by the next strobe.
    command_register_ = value;
    command_written_ = true;
    return;
  }
  if (offset != kStatusRegister) return;
  // The edge is judged against the line before this write, so only a low-to-high transition
  // strobes; writing the bit high twice strobes once.
  const bool line_was_low = !strobe_line_high_;
  control_ = value;
  strobe_line_high_ = (value & kStrobeBit) != 0;
  // Every control write selects the input source, whether or not it strobes.
  signal_.SelectSource(DecodeSource(value));
  if (line_was_low && strobe_line_high_ && module_state_ != ModuleState::kAbsent) Strobe();
}

bool BitsyncModule::Busy() const {
  // A stuck module is always busy, a hung one is busy for good, and otherwise the module is busy
  // for kCommandBusyNanoseconds after each command it takes.
  return module_state_ == ModuleState::kStuckBusy || hung_ || now_ < busy_until_;
}

bool BitsyncModule::PeRaised() const {
  // PE rises only while an unacknowledged reply byte remains and the reply delay has passed.
  return ReplyQueued() && now_ >= reply_ready_at_;
}

bool BitsyncModule::NewerFormat() const {
  // A configuration byte 2 of '1' or '2' marks the older format. Any other value counts as newer,
  // which enables the FSP commands and the FSP count in the Es/No reply.
  return card_.configuration[2] != '1' && card_.configuration[2] != '2';
}

bool BitsyncModule::TakesNewerCommands() const {
  return card_.configuration[5] >= kNewerCommandsFirmware;
}

uint8_t BitsyncModule::Status() const {
  // An absent module shows only the no-module bit, whatever the signal does.
  if (module_state_ == ModuleState::kAbsent) return kNoModuleBit;
  uint8_t status = 0;
  if (signal_.SignalPresent()) status |= kSignalBit;
  if (signal_.Locked()) status |= kLockBit;
  if (Busy()) status |= kBusyBit;
  if (PeRaised()) status |= kPeBit;
  return status;
}

void BitsyncModule::Strobe() {
  if (Busy()) {
    // The strobe is ignored but command_written_ stays set, so the next strobe after the busy time
    // takes the same byte.
    ++violations_.strobe_while_busy;
    return;
  }
  // A host acknowledges a reply byte by strobing without writing a new command byte.
  const bool new_command = command_written_;
  command_written_ = false;
  if (!new_command) {
    if (PeRaised()) {
      // Moving past the last byte empties the queue and lowers PE.
      ++reply_position_;
      // Once the whole configuration reply (0xED) is acknowledged, a module set to hang after
      // configuration arms the hang for its next command.
      hang_after_reply_ = module_state_ == ModuleState::kHangsAfterConfiguration &&
                          !ReplyQueued() && reply_.front() == kConfigurationRequest;
    } else {
      ++violations_.acknowledge_without_reply;
    }
    return;
  }
  if (hang_after_reply_) {
    hung_ = true;  // takes nothing from now on
    return;
  }
  // A new command while reply bytes remain discards the rest of the reply.
  if (ReplyQueued()) {
    ++violations_.command_while_reply_unread;
    reply_.clear();
    reply_position_ = 0;
  }
  // The busy window starts before the command is taken, so a reply queued by it still waits for
  // its own delay.
  busy_until_ = now_ + kCommandBusyNanoseconds;
  TakeCommand(command_register_);
}

void BitsyncModule::TakeCommand(uint8_t command) {
  // Outside a transaction, only an opening byte is accepted. FSP enable stores its 12 parameter
  // bytes verbatim, so a 0x0A among them is a parameter, not the end. After that, as in the other
  // transactions, only 0x0A completes and any other byte interrupts.
  switch (transaction_) {
    case Transaction::kNone:
      if (OpensTransaction(command)) {
        Open(command);
      } else {
        ++violations_.command_not_in_language;
      }
      return;
    case Transaction::kSetup:
      TakeSetupCommand(command);
      return;
    case Transaction::kFspEnable:
      // 1 + 12: the opening 0x05 plus the parameters.
      if (transaction_bytes_.size() < 1 + kFspParameterCount) {
        transaction_bytes_.push_back(command);
        return;
      }
      break;
    case Transaction::kSpecialStatus:
    case Transaction::kQuickReact:
    case Transaction::kFspDisable:
      break;
  }
  if (command == kEndOfCommand) {
    transaction_bytes_.push_back(command);
    Complete();
  } else {
    Interrupt(command);
  }
}

bool BitsyncModule::OpensTransaction(uint8_t command) const {
  // FSP commands open transactions only on modules with the newer configuration format; elsewhere
  // they are bytes outside the language.
  if (command == kFspEnableCommand || command == kFspDisableCommand) return NewerFormat();
  return command == kSetupStart || command == kQuickReactOn || command == kQuickReactOff ||
         IsSpecialStatusRequest(command);
}

void BitsyncModule::Open(uint8_t command) {
  // Opening any transaction drops a pending RNRZ-9 prefix and whatever bytes an interrupted
  // transaction had collected.
  transaction_bytes_.assign(1, command);
  rnrz9_prefix_ = false;
  if (command == kSetupStart) {
    transaction_ = Transaction::kSetup;
  } else if (command == kFspEnableCommand) {
    transaction_ = Transaction::kFspEnable;
  } else if (command == kFspDisableCommand) {
    transaction_ = Transaction::kFspDisable;
  } else if (IsSpecialStatusRequest(command)) {
    transaction_ = Transaction::kSpecialStatus;
  } else {
    transaction_ = Transaction::kQuickReact;
    // Quick react takes effect when opened, not at 0x0A.
    programming_.quick_react_mode = command == kQuickReactOn;
  }
}

void BitsyncModule::Complete() {
  last_transaction_ = transaction_bytes_;
  switch (transaction_) {
    case Transaction::kSetup:
      ++programming_.setups_completed;
      // Only a completed setup is kept for Restore; its bytes were already applied one by one as
      // they arrived.
      last_setup_ = transaction_bytes_;
      break;
    case Transaction::kSpecialStatus:
      // A silent module completes the request but queues no reply, so PE never rises.
      if (module_state_ != ModuleState::kSilent) {
        reply_ = SpecialStatusReply(transaction_bytes_.front());
        reply_position_ = 0;
        reply_ready_at_ = now_ + kReplyDelayNanoseconds;
      }
      break;
    case Transaction::kFspEnable:
      // Bytes 1..12 are the parameters; the size check in TakeCommand guarantees all 12 are
      // present before 0x0A can complete.
      std::copy_n(transaction_bytes_.begin() + 1, kFspParameterCount,
                  programming_.fsp_parameters.begin());
      ApplyFsp(true);
      break;
    case Transaction::kFspDisable:
      ApplyFsp(false);
      break;
    case Transaction::kQuickReact:
    case Transaction::kNone:
      break;
  }
  transaction_ = Transaction::kNone;
  transaction_bytes_.clear();
}

// A byte that does not belong to the open transaction: another transaction has cut in, or the
// byte means nothing at all. The open transaction is abandoned only in the first case.
void BitsyncModule::Interrupt(uint8_t command) {
  if (OpensTransaction(command)) {
    ++violations_.interleaved_transactions;
    Open(command);
  } else if (ClassifySetupCommand(command) != SetupCommand::kNone) {
    ++violations_.interleaved_transactions;
    transaction_ = Transaction::kNone;
    transaction_bytes_.clear();
  } else {
    ++violations_.command_not_in_language;
  }
}

BitsyncModule::SetupCommand BitsyncModule::ClassifySetupCommand(uint8_t command) const {
  // Tests run in order, so earlier ones win. 0x02 and 0x07 are setup bytes only from firmware 146
  // on, and the special status bytes 0xE0..0xED are never classified here.
  const int high = command >> 4;
  const int low = command & 0x0F;
  if (command == kSetupStart || command == kClock90Degrees) return SetupCommand::kClockPhase;
  if (command == kExtendedCommandsOn && TakesNewerCommands()) {
    return SetupCommand::kExtendedCommands;
  }
  if (command == kRnrz9PrefixCommand && TakesNewerCommands()) return SetupCommand::kRnrz9Prefix;
  if (command == kQuickReactOn || command == kQuickReactOff) return SetupCommand::kQuickReact;
  if (command == kDetectorOn || command == kDetectorOff) return SetupCommand::kDetector;
  // 0x90..0x99 and 0x10..0x79 with a low nibble of 0..9 are bit-rate digits; for example, 0x35
  // sets digit 3 to 5.
  if ((high == 0x9 || (high >= 0x1 && high <= 0x7)) && low <= 9) {
    return SetupCommand::kBitRateDigit;
  }
  if (std::find(kLoopBandwidthCommands.begin(), kLoopBandwidthCommands.end(), command) !=
      kLoopBandwidthCommands.end()) {
    return SetupCommand::kLoopBandwidth;
  }
  if (high == 0xA || (command >= 0xD0 && command <= 0xDD)) return SetupCommand::kInputCode;
  if (high == 0xB || command == 0xDE || command == 0xDF) return SetupCommand::kOutputCode;
  if (command >= 0xC0 && command <= 0xCE && command != 0xC9) return SetupCommand::kSpecialSetup;
  return SetupCommand::kNone;
}

void BitsyncModule::TakeSetupCommand(uint8_t command) {
  // The byte after a 0x07 prefix is tried as an RNRZ-9 code first; any other byte loses the prefix
  // and is then handled below on its own.
  if (rnrz9_prefix_) {
    rnrz9_prefix_ = false;
    if (command == kRnrz9Input || command == kInvertedRnrz9Input || command == kRnrz9Output) {
      transaction_bytes_.push_back(command);
      ApplyCodePair(command);
      return;
    }
    // The prefix is lost; the byte still counts on its own.
    ++violations_.command_not_in_language;
  }
  if (command == kEndOfCommand) {
    transaction_bytes_.push_back(command);
    Complete();
    return;
  }
  const SetupCommand kind = ClassifySetupCommand(command);
  if (kind != SetupCommand::kNone) {
    transaction_bytes_.push_back(command);
    ApplySetupCommand(kind, command);
  } else if (IsSpecialStatusRequest(command)) {
    // A special status request inside a setup is counted on its own and abandons the setup.
    ++violations_.special_status_in_setup;
    Open(command);
  } else if (OpensTransaction(command)) {
    ++violations_.interleaved_transactions;
    Open(command);
  } else {
    ++violations_.command_not_in_language;
  }
}

void BitsyncModule::ApplySetupCommand(SetupCommand kind, uint8_t command) {
  BitsyncProgramming& p = programming_;
  switch (kind) {
    case SetupCommand::kClockPhase:
      p.do_90_deg_clk_out = command == kClock90Degrees;
      break;
    case SetupCommand::kExtendedCommands:
      p.extended_commands = true;
      break;
    case SetupCommand::kBitRateDigit: {
      // 0x90 carries the ten-millions digit, 0x10 to 0x70 the millions down to the units.
      const int position = (command >> 4) == 0x9 ? 0 : command >> 4;
      p.bit_rate_commands[position] = command;
      p.bit_rate = 0;
      // The rate is rebuilt from all eight digits each time: 0x91 and 0x12 over the defaults give
      // digits 1,2,0,0,0,0,0,0, that is 12,000,000 bit/s.
      for (uint8_t digit : p.bit_rate_commands) p.bit_rate = p.bit_rate * 10 + (digit & 0x0F);
      signal_.ProgramBitRate(p.bit_rate);
      break;
    }
    case SetupCommand::kLoopBandwidth:
      p.loop_bandwidth_command = command;
      // Classification guarantees the byte is in the table; the index is its position, so 0x82
      // gives 3.
      p.loop_bandwidth = static_cast<int>(
          std::find(kLoopBandwidthCommands.begin(), kLoopBandwidthCommands.end(), command) -
          kLoopBandwidthCommands.begin());
      signal_.ProgramLoopBandwidth(p.loop_bandwidth);
      break;
    case SetupCommand::kInputCode:
      p.input_code_command = command;
      // 0xA5 gives row 5; 0xD3 gives row 19.
      p.input_code = command < 0xD0 ? command - 0xA0 : command - 0xD0 + 16;
      break;
    case SetupCommand::kOutputCode:
      p.output_code_command = command;
      // 0xB2 gives row 2; 0xDF gives row 17.
      p.output_code = command < 0xDE ? command - 0xB0 : command - 0xDE + 16;
      break;
    case SetupCommand::kRnrz9Prefix:
      rnrz9_prefix_ = true;
      break;
    case SetupCommand::kQuickReact:
      p.quick_react_mode = command == kQuickReactOn;
      break;
    case SetupCommand::kDetector:
      p.bit_decision_detector = command == kDetectorOn;
      break;
    case SetupCommand::kSpecialSetup:
      ApplySpecialSetup(command);
      break;
    case SetupCommand::kNone:
      break;
  }
}

void BitsyncModule::ApplyCodePair(uint8_t command) {
  if (command == kRnrz9Output) {
    programming_.output_code_command = command;
    programming_.output_code = kRnrz9OutputIndex;
  } else {
    programming_.input_code_command = command;
    programming_.input_code = command == kRnrz9Input ? kRnrz9InputIndex : kInvertedRnrz9InputIndex;
  }
}

void BitsyncModule::ApplySpecialSetup(uint8_t command) {
  BitsyncProgramming& p = programming_;
  switch (command) {
    case 0xC0:
    case 0xC1:
      p.startup_auto_test_enabled = command == 0xC1;
      break;
    case 0xC2:
    case 0xC3:
      p.pattern_15_bit = command == 0xC3;
      break;
    case 0xC4:
      p.nrzl_dc_output_disabled_at_symbol_unlock = true;
      break;
    case 0xC5:
      p.nrzl_dc_output_disabled_at_es_no_5db = true;
      break;
    case 0xC6:
      p.pcm_encoder_output_disabled_at_symbol_unlock = true;
      break;
    case 0xC7:
      p.pcm_encoder_output_disabled_at_es_no_5db = true;
      break;
    case 0xC8:
      // Enables every output; the disables that are wanted follow it.
      p.nrzl_dc_output_disabled_at_symbol_unlock = false;
      p.nrzl_dc_output_disabled_at_es_no_5db = false;
      p.pcm_encoder_output_disabled_at_symbol_unlock = false;
      p.pcm_encoder_output_disabled_at_es_no_5db = false;
      break;
    case 0xCA:
    case 0xCD:
    case 0xCE:
      // 0xCD turns BER off, 0xCA selects external and 0xCE internal; the signal model restarts its
      // counts on any change to a mode other than off.
      p.ber_mode = command == 0xCD   ? BerMode::kOff
                   : command == 0xCA ? BerMode::kExternal
                                     : BerMode::kInternal;
      signal_.SetBerMode(p.ber_mode);
      break;
    case 0xCB:
    case 0xCC:
      p.known_error_mode = command == 0xCC;
      signal_.SetKnownErrors(p.known_error_mode);
      break;
    default:
      break;
  }
}

void BitsyncModule::ApplyFsp(bool on) {
  programming_.fsp_enabled = on;
  // Parameter bytes: pattern (8), pattern length, allowed errors, frame length (2, MSB first).
  const uint32_t frame_length =
      on ? uint32_t{programming_.fsp_parameters[10]} << 8 | programming_.fsp_parameters[11] : 0;
  signal_.SetFsp(on, frame_length);
}

// Byte 0 repeats the command, byte 1 is the reply's length, the data follow.
std::vector<uint8_t> BitsyncModule::SpecialStatusReply(uint8_t command) {
  std::vector<uint8_t> reply;
  reply.reserve(kLongestReply);
  reply.push_back(command);
  // Placeholder for the length, filled in once the data are known.
  reply.push_back(0);
  const auto append_text = [&reply](const std::string& text) {
    reply.insert(reply.end(), text.begin(), text.end());
  };
  switch (command) {
    case 0xE0:
      reply.push_back(signal_.OperationalStatus());
      break;
    case 0xE2:
      AppendLittleEndian(reply, signal_.BitCount(), 4);
      break;
    case 0xE3:
      AppendLittleEndian(reply, signal_.ErrorCount(), 3);
      break;
    case 0xE4:
      // Flags read 0 when good.
      reply.push_back(signal_.CorrelatorLocked() ? 0 : 1);
      reply.push_back(signal_.CorrelatorLostLock() ? 1 : 0);
      reply.push_back(signal_.ErrorCountOverflow() ? 1 : 0);
      break;
    case 0xE5:
      append_text(signal_.EsNoText());
      if (NewerFormat()) {
        // Reading the count consumes the frames counted so far, so each Es/No reply reports the
        // frames since the previous one.
        const uint16_t count = signal_.TakeFspCount();
        reply.push_back(static_cast<uint8_t>(count >> 8));
        reply.push_back(static_cast<uint8_t>(count & 0xFF));
      }
      break;
    case 0xE6:
      append_text(signal_.VoltageText());
      break;
    case 0xE7:
      append_text(signal_.OffsetFrequencyText());
      break;
    case 0xE8:
      reply.insert(reply.end(), kBuiltInTest.begin(), kBuiltInTest.end());
      // reply[5] is the fourth built-in test byte, after the command and length bytes.
      if (programming_.ber_mode != BerMode::kOff) reply[5] |= kLinkAnalysisRunningBit;
      break;
    case 0xE9:
      reply.insert(reply.end(), programming_.bit_rate_commands.begin(),
                   programming_.bit_rate_commands.end());
      break;
    case 0xEA:
      reply.push_back(programming_.input_code_command);
      break;
    case 0xEB:
      reply.push_back(programming_.output_code_command);
      break;
    case 0xEC:
      reply.push_back(programming_.loop_bandwidth_command);
      break;
    default:  // 0xED: the configuration
      // The configuration is sent from its byte 2 on.
      reply.insert(reply.end(), card_.configuration.begin() + 2, card_.configuration.end());
      break;
  }
  // The length counts the two header bytes, so the 0xE3 reply is 2 + 3 = 5 bytes.
  reply[1] = static_cast<uint8_t>(reply.size());
  return reply;
}

BitsyncViolations BitsyncModule::Violations() const {
  // The read-only accessors take the mutex but do not advance time, so they show the state as of
  // the last access that did.
  std::lock_guard<std::mutex> lock(mutex_);
  return violations_;
}

BitsyncProgramming BitsyncModule::Programming() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return programming_;
}

int BitsyncModule::SelectedSource() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return DecodeSource(control_);
}

uint8_t BitsyncModule::ControlRegister() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return control_;
}

std::vector<uint8_t> BitsyncModule::LastTransaction() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_transaction_;
}

void BitsyncModule::SetModuleState(ModuleState state) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Signal counts up to now accrue under the old state before it changes.
  AdvanceTime();
  module_state_ = state;
  // A module made healthy again no longer hangs from an earlier configuration reply.
  if (state != ModuleState::kHangsAfterConfiguration) {
    hang_after_reply_ = false;
    hung_ = false;
  }
}

ModuleState BitsyncModule::State() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return module_state_;
}

void BitsyncModule::SetSignalConnected(bool connected) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceTime();  // the counts up to now belong to the signal as it was
  signal_.SetInputConnected(connected);
}

bool BitsyncModule::SignalConnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return signal_.InputConnected();
}

BitsyncKeptState BitsyncModule::Kept() const {
  std::lock_guard<std::mutex> lock(mutex_);
  BitsyncKeptState kept{control_, last_setup_, programming_.quick_react_mode, std::nullopt};
  // FSP parameters are kept only while FSP mode is on, so a restore otherwise leaves FSP off.
  if (programming_.fsp_enabled) kept.fsp_parameters = programming_.fsp_parameters;
  return kept;
}

void BitsyncModule::Restore(const BitsyncKeptState& kept) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceTime();
  control_ = kept.control;
  // The strobe line follows the kept control without strobing, so restoring the control register
  // takes no command.
  strobe_line_high_ = (kept.control & kStrobeBit) != 0;
  signal_.SelectSource(DecodeSource(kept.control));
  // The setup is taken as the host sent it, so that it means what it meant then.
  for (const uint8_t command : kept.setup) TakeCommand(command);
  // Set after the replay, so the kept value wins over any quick react byte inside the setup.
  programming_.quick_react_mode = kept.quick_react_mode;
  if (kept.fsp_parameters) {
    programming_.fsp_parameters = *kept.fsp_parameters;
    ApplyFsp(true);
  }
  // Acquisition is backdated so that a signal already present and in band is locked at once, with
  // no lost-lock flag.
  signal_.SettleLock();
}

}  // namespace emulator
