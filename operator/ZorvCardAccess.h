#pragma once
// What a card window does with its card, apart from drawing it: programming the card's setups,
// the IRIG refresh, and the two groups of slow values its polling pass reads. The operator
// program's windows and the command-line tool share it, so both treat a card alike.

#include <cstdint>
#include <string>
#include <vector>

#include "operator/Progzorvunit.h"

// The marker file that makes the loop bandwidth code count from 1 (engineering stations).
inline constexpr const char* kMarkerFileName = "xyalsdke.atf";

// Programs the card's bit synchronizer setup, then its quick react byte. With the marker file
// the code sent is one lower than the record's (a negative code is sent as 0 and kept), and the
// record holds at least 1 afterwards. True when both calls succeeded.
bool ReloadBitsyncSetup(progzorvclass& zorv, int32_t card, bool marker_file);
// The two halves of that: the record as the card is to get it (the stored record takes its
// lowest code of 1 with the marker file), and the two calls that program it.
BitsyncSetup BitsyncSetupToSend(BitsyncSetup& stored, bool marker_file);
bool LoadBitsyncSetupAndQuickReact(progzorvclass& zorv, int32_t card, const BitsyncSetup& setup,
                                   uint8_t quick_react_mode);

// The decoded IRIG time of year; 0 when the card gives no valid number or no answer. False when
// the card did not answer.
bool ReadIrigTime(progzorvclass& zorv, int32_t card, double& seconds);
// The IRIG panel's status text: the status name for an external source (empty for a code
// without one), "INTERNAL RTC" otherwise.
std::string IrigStatusText(int32_t status, bool source_external);
// The module's firmware version as the library logs it: "0A4E : 146".
std::string FirmwareText(int32_t high, int32_t low);

// The polling pass reads a card's slow values only while its bit synchronizer exists (lock
// status other than 5), has more than four input sources and offers the built-in test.
bool IsPolled(const CardData& card, uint8_t option_ber_test, int32_t lock_status);

// One read of a polling group into the status record given.
using StatusRead = bool (progzorvclass::*)(int32_t, BitsyncStatusData&);
// The reads of group A (0: operational status, voltage, offset frequency, Es/No, then the link
// analysis reads) or group B (1: built-in test, programmed bit rate), in their order. A card
// session's thread runs them one by one on its own copy of the status record.
std::vector<StatusRead> PollGroupReads(int32_t group, bool ber_testing);
// Error count / bit count, 0 while the bit count is 0.
void UpdateBitErrorRate(BitsyncStatusData& status);
