#pragma once
// The records the operator program keeps of its cards: the setups it programs and the status
// values its card sessions read.

#include <cstddef>
#include <cstdint>

#include "operator/LinkAlarms.h"
#include "zorv/BitsyncSetup.h"
#include "zorv/IrigSetup.h"

// The most cards the program uses, whatever the library finds.
inline constexpr int32_t kMaxProgramCards = 4;
// Cards offered with simulated data when the library found none.
inline constexpr int32_t kSimulatedCardCount = 3;

// What a card session reads from a card's bit synchronizer.
struct BitsyncStatusData {
  uint8_t option_20_mbit = 0;
  // The card window offers the built-in test tab, and polls at all, only while it is set.
  uint8_t option_ber_test = 1;
  uint8_t operational_status[4] = {0, 0, 0, 0};
  uint8_t built_in_test[5] = {0, 0, 0, 0, 0};
  uint32_t programmed_bit_rate = 0;
  uint32_t bit_count = 0;
  uint32_t error_count = 0;
  // Error count / bit count, 0 while the bit count is 0.
  double bit_error_rate = 0.0;
  double offset_frequency = 0.0;  // Hz
  double signal_voltage = 0.0;    // V
  double es_no = 0.0;             // dB
  // PRN correlator locked, PRN correlator history, error count overflow.
  uint8_t link_analysis_status[3] = {0, 1, 0};
};

// The frame-sync-pattern signal-quality mode of a card.
struct FspSettings {
  uint8_t option_present = 0;
  uint8_t mode_on = 0;
  // F1 to F5 as ZorvApiEnableBsFspSigQualMode takes them; F4 and F5 are the two halves of the
  // standard frame sync pattern FE6B2840.
  int32_t parameters[5] = {0x800, 0x20, 0x1, 0xFE6B, 0x2840};
};

// The setup a card starts with: 1024000 bit/s on input 2 with the loop bandwidth that bit rate
// allows, quick react on (the model is below 2).
inline constexpr BitsyncSetup kDefaultBitsyncSetup{.Model = 0,
                                                   .InputSource = 1,
                                                   .InputCode = 0,
                                                   .OutputCode = 0,
                                                   .LoopBandwidth = 2,
                                                   .BitRate = 1024000,
                                                   .BitDecisionDetector = 1,
                                                   .QuickReactMode = 1,
                                                   .StartupAutoTestEnabled = 1,
                                                   .Pattern15Bit = 1,
                                                   .NrzlDcOutputDisabledAtSymbolUnlock = 0,
                                                   .NrzlDcOutputDisabledAtEsNo5Db = 0,
                                                   .PcmEncoderOutputDisabledAtSymbolUnlock = 0,
                                                   .PcmEncoderOutputDisabledAtEsNo5Db = 0,
                                                   .BerTestingEnabled = 0,
                                                   .ExtBerMode = 0,
                                                   .KnownErrorMode = 0,
                                                   .Do90DegClkOut = 0};

// IRIG B from the internal clock with the flywheel on.
inline constexpr IrigSetup kDefaultIrigSetup{
    .SourceFormat = 0, .SourceExternal = 0, .FlywheelEnabled = 1, .GeneratorFormat = 0};

struct CardData {
  BitsyncSetup bitsync_setup = kDefaultBitsyncSetup;
  // Sent with ZorvApiSetBitsyncQuickReactMode after every setup load; the setup record's own
  // QuickReactMode is only reported.
  uint8_t quick_react_mode = 0;
  // The bit synchronizer has more than four input sources: the card window polls it and the
  // panel offers the extra sources only then.
  uint8_t input_source_flag = 0;
  // As the library reported them when the cards were counted: bit synchronizers on the card
  // (0 or 1) and the highest input source (3 when the card did not answer).
  int32_t bitsync_count = 0;
  int32_t max_input_source = 3;
  IrigSetup irig_setup = kDefaultIrigSetup;
  // [0] is the IRIG track rate the IRIG panel shows.
  int32_t irig_words[2] = {0, 0};
  FspSettings fsp;
  // The operator's alarms for the card, kept in the setup files' "ALARMS_n" sections.
  AlarmSettings alarms;
};
