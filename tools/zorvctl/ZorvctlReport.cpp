/*
 * Turns the readings of the list, status, ber, irig and load commands into lines for people and
 * JSON objects for scripts. Each command has a Text and a Json function over the same reading
 * struct. A value not read becomes n/a in text and null in JSON. Numbered names are looked up
 * through NameIn, so a number outside its table prints as a question mark. The JSON functions
 * chain calls on one JsonObject and write the same keys for a given kind of reading, so a script
 * finds null rather than a missing key.
 */
#include "tools/zorvctl/ZorvctlReport.h"

#include <span>

#include "dll/keltnametables.h"
#include "operator/ZorvCardAccess.h"
#include "operator/ZorvSetupFiles.h"
#include "support/Ctimerclass.h"
#include "support/KesBorGenUnit.h"
#include "tools/zorvctl/ZorvctlJson.h"

namespace zorvctl {
namespace {

constexpr const char* kNotMeasured = "n/a";
// The digits the values mean: the IRIG time's microseconds, the elapsed time's milliseconds,
// and the five of the bit error rate's text.
constexpr int kMicrosecondDecimals = 6;
constexpr int kMillisecondDecimals = 3;
constexpr int kBerDigits = 5;

// The row's name; "?" for a number without a row.
std::string NameIn(std::span<const char* const> table, int32_t row) {
  // Rejects negative rows and rows past the table's end before indexing: with a four-name table,
  // row 4 or -1 gives "?" instead of reading outside the table.
  if (row < 0 || static_cast<size_t>(row) >= table.size()) return "?";
  return table[static_cast<size_t>(row)];
}

std::string OptionalYesNo(const std::optional<bool>& value) {
  // An unread option prints as n/a; a read one goes through YesNoText.
  return value ? YesNoText(*value) : "n/a";
}

// Each byte becomes two hex digits, separated by single spaces with none before the first. An
// empty span gives an empty string, so the BIT line then has no value.
std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    if (!text.empty()) text += " ";
    text += FormatHex(byte, 2, false);
  }
  return text;
}

// Uses the same exponent format as the offset frequency line, so rates and frequencies read alike.
std::string BerRateText(double rate) {
  return FormatExponent(5, 4, rate);
}

std::string SecondsText(double seconds) {
  return FormatFixed(12, 1, seconds) + " s";
}

std::string IrigSourceText(const IrigSetup& setup) {
  return setup.SourceExternal ? "External" : "Internal RTC";
}

std::string FlywheelText(const IrigSetup& setup) {
  return setup.FlywheelEnabled ? "Enabled" : "Off";
}

// The panel's value lines: label, then the value in the panel's format.
void AddLine(std::string& text, const char* label, const std::string& value) {
  // Two spaces of indent plus the label, padded to 22 columns so every value starts in the same
  // column; resize would also cut a label longer than 20 characters.
  std::string line = std::string("  ") + label;
  line.resize(22, ' ');
  text += line + value + "\n";
}

}  // namespace

std::string CardCountText(int32_t count) {
  // Singular only for exactly 1: 0 gives "0 cards", and 2 gives "2 cards".
  return std::to_string(count) + (count == 1 ? " card" : " cards");
}

std::string ListHeader(int32_t in_use, int32_t found, bool simulate, bool no_cards) {
  // no_cards wins over the other flags: found and simulate are not looked at.
  if (no_cards) {
    return "simulate mode: the library found no card; " + CardCountText(in_use) +
           " with simulated data";
  }
  std::string header = CardCountText(in_use);
  // Names the found count only when more cards were found than are in use: in_use 2 with found 3
  // gives "2 cards (the library found 3; zorvctl uses the first 2)".
  if (found > in_use) {
    header += " (the library found " + std::to_string(found) + "; zorvctl uses the first " +
              std::to_string(in_use) + ")";
  }
  return simulate ? "simulate mode: " + header + " with simulated data" : header;
}

std::string EmulationLine(const std::string& emulate_value) {
  return "EMULATED: these cards are the emulator's (ZORV_EMULATE=" + emulate_value +
         "), not real cards";
}

std::string ListText(const CardFacts& facts) {
  const std::string card = "card " + std::to_string(facts.card) + ": ";
  // In text, a simulated card shows none of its facts, only the word simulated.
  if (facts.simulated) return card + "simulated";
  // Any positive bitsync_count prints as "1 bitsync"; answered only adds words when it is false.
  std::string text = card + (facts.bitsync_count > 0 ? "1 bitsync" : "no bitsync") +
                     (facts.answered ? "" : " that does not answer") + ", 20 Mbit option " +
                     OptionalYesNo(facts.option_20_mbit) + ", BER test option " +
                     OptionalYesNo(facts.option_ber_test) + ", firmware ";
  // Firmware needs both halves; one half read without the other prints n/a.
  text += facts.firmware_high && facts.firmware_low
              ? FirmwareText(*facts.firmware_high, *facts.firmware_low)
              : "n/a";
  return text + ", highest input source " + std::to_string(facts.max_input_source) + " (" +
         NameIn(kInputSourcePlainNames, facts.max_input_source) + ")";
}

std::string ListJson(const CardFacts& facts) {
  JsonObject json;
  json.Integer("card", facts.card)
      .Boolean("simulated", facts.simulated)
      .Boolean("emulated", facts.emulated);
  // A simulated card writes null for every measured key, max_input_source included, so its object
  // has the same keys as a real card's.
  if (facts.simulated) {
    json.Null("bitsync_count")
        .Null("answered")
        .Null("option_20_mbit")
        .Null("option_ber_test")
        .Null("firmware");
    json.Null("max_input_source");
    return json.str();
  }
  json.Integer("bitsync_count", facts.bitsync_count).Boolean("answered", facts.answered);
  // Writes true or false for a read option and null for an unread one.
  auto optional_flag = [&](const char* key, const std::optional<bool>& value) {
    value ? json.Boolean(key, *value) : json.Null(key);
  };
  optional_flag("option_20_mbit", facts.option_20_mbit);
  optional_flag("option_ber_test", facts.option_ber_test);
  if (facts.firmware_high && facts.firmware_low) {
    json.Text("firmware", FirmwareText(*facts.firmware_high, *facts.firmware_low));
  } else {
    json.Null("firmware");
  }
  json.Integer("max_input_source", facts.max_input_source);
  return json.str();
}

std::string StatusText(const StatusReading& reading) {
  std::string text = "card " + std::to_string(reading.card);
  // The reading number appears only from the second reading on, so a single status shows none.
  if (reading.reading > 1) text += "  reading " + std::to_string(reading.reading);
  text += "  " + (reading.lock_status ? LockStatusName(*reading.lock_status) : kNotMeasured);
  if (reading.simulated) text += "  SIMULATED";
  text += "\n";
  AddLine(text, "IRIG Time",
          reading.irig_time ? FormatTimeOfYear(*reading.irig_time) : kNotMeasured);
  // The status text depends on whether the IRIG source is external, taken from the setup carried
  // with the reading.
  AddLine(text, "IRIG Status",
          reading.irig_status
              ? IrigStatusText(*reading.irig_status, reading.irig_setup.SourceExternal != 0)
              : kNotMeasured);
  // Slow values need both conditions: a polled card with no values, or values without polling,
  // gives the single Slow Values line instead.
  if (reading.polled && reading.values) {
    const BitsyncStatusData& values = *reading.values;
    // Without a bit error test the module counts no errors: nothing to show, as in JSON.
    AddLine(text, "Bit Rate", FormatFixed(9, 0, values.programmed_bit_rate) + " bps");
    AddLine(text, "Error Count",
            reading.ber_test ? FormatFixed(12, 0, values.error_count) : kNotMeasured);
    AddLine(text, "Clock Count", FormatFixed(12, 0, values.bit_count));
    AddLine(text, "Offset Freq (Hz)", FormatExponent(5, 4, values.offset_frequency));
    AddLine(text, "AGC Threshold (V)", FormatFixed(12, 1, values.signal_voltage));
    AddLine(text, "Es/No (dB)", FormatFixed(12, 1, values.es_no));
    AddLine(text, "BER", reading.ber_test ? BerRateText(values.bit_error_rate) : kNotMeasured);
    AddLine(text, "BIT", HexBytes(values.built_in_test));
  } else {
    AddLine(text, "Slow Values", "not read (no bitsync, no command read-back or no built-in test)");
  }
  // An incomplete reading still prints every value it has, with this note after them.
  if (!reading.complete) text += "  (some reads failed: their values are the previous ones)\n";
  return text;
}

std::string StatusJson(const StatusReading& reading) {
  JsonObject json;
  json.Integer("card", reading.card)
      .Integer("reading", reading.reading)
      .Boolean("simulated", reading.simulated)
      .Boolean("emulated", reading.emulated)
      .Boolean("complete", reading.complete);
  if (reading.lock_status) {
    json.Integer("lock_status", *reading.lock_status)
        .Text("lock", LockStatusName(*reading.lock_status));
  } else {
    json.Null("lock_status").Null("lock");
  }
  if (reading.irig_time) {
    // The rounded number is for scripts that compute with the time, and the formatted text beside
    // it is for display.
    json.Number("irig_time", RoundedToDecimals(*reading.irig_time, kMicrosecondDecimals))
        .Text("irig_time_text", FormatTimeOfYear(*reading.irig_time));
  } else {
    json.Null("irig_time").Null("irig_time_text");
  }
  if (reading.irig_status) {
    json.Integer("irig_status", *reading.irig_status)
        .Text("irig_status_text",
              IrigStatusText(*reading.irig_status, reading.irig_setup.SourceExternal != 0));
  } else {
    json.Null("irig_status").Null("irig_status_text");
  }
  json.Boolean("polled", reading.polled).Boolean("ber_test", reading.ber_test);
  // Without slow values, the ten value keys are all null and the object ends here; polled and
  // ber_test, written above, still tell why.
  if (!reading.polled || !reading.values) {
    for (const char* key : {"programmed_bit_rate", "bit_count", "error_count", "ber",
                            "offset_frequency_hz", "signal_voltage", "es_no_db",
                            "operational_status", "link_analysis_status", "built_in_test"}) {
      json.Null(key);
    }
    return json.str();
  }
  const BitsyncStatusData& values = *reading.values;
  json.Integer("programmed_bit_rate", values.programmed_bit_rate)
      .Integer("bit_count", values.bit_count);
  // The error count and rate are written only with the test on. The rate keeps five significant
  // digits, so 1.234567e-6 goes out as 1.2346e-6.
  if (reading.ber_test) {
    json.Integer("error_count", values.error_count)
        .Number("ber", RoundedToSignificantDigits(values.bit_error_rate, kBerDigits));
  } else {
    json.Null("error_count").Null("ber");
  }
  json.Number("offset_frequency_hz", values.offset_frequency)
      .Number("signal_voltage", values.signal_voltage)
      .Number("es_no_db", values.es_no)
      .Bytes("operational_status", values.operational_status);
  // The link analysis flags follow the bit error test like the counts do: without the test they
  // are null, while operational status is still written.
  if (reading.ber_test) {
    json.Bytes("link_analysis_status", values.link_analysis_status);
  } else {
    json.Null("link_analysis_status");
  }
  json.Bytes("built_in_test", values.built_in_test);
  return json.str();
}

std::string BerText(const BerReading& reading) {
  const auto count = [](const std::optional<uint32_t>& value) {
    return value ? std::to_string(*value) : std::string(kNotMeasured);
  };
  std::string text = "card " + std::to_string(reading.card) + "  ";
  // Only the summary names how the test ran: 15-bit when pattern_15_bit is set, 11-bit otherwise.
  if (reading.summary) {
    text += std::string("summary: ") + (reading.pattern_15_bit ? "15" : "11") + "-bit " +
            (reading.external_pattern ? "external" : "internal") + " pattern, forced errors " +
            (reading.forced_errors ? "on" : "off") + "  ";
  }
  text += "elapsed " + SecondsText(reading.elapsed_seconds) + "  bits " + count(reading.bit_count) +
          "  errors " + count(reading.error_count) + "  BER " +
          (reading.bit_error_rate ? BerRateText(*reading.bit_error_rate) : kNotMeasured) + "  " +
          (reading.lock_status ? LockStatusName(*reading.lock_status) : kNotMeasured);
  if (reading.summary) {
    // Three outcomes: unread gives n/a, otherwise locked or not locked.
    if (!reading.correlator_locked) {
      text += "  PRN correlator n/a";
    } else {
      text +=
          *reading.correlator_locked ? "  PRN correlator locked" : "  PRN correlator not locked";
    }
    // These notes are summary-only; SIMULATED and the failed-reads note below apply to progress
    // lines too.
    if (reading.lock_lost) text += "  (lock lost during the test)";
    if (reading.interrupted) text += "  (interrupted)";
  }
  if (reading.simulated) text += "  SIMULATED";
  if (!reading.complete) text += "  (some reads failed)";
  return text;
}

std::string BerJson(const BerReading& reading) {
  JsonObject json;
  // Here reading is a word, summary or progress, where StatusJson writes a number. The elapsed
  // time keeps three decimals, so 1.23456 s goes out as 1.235.
  json.Integer("card", reading.card)
      .Text("reading", reading.summary ? "summary" : "progress")
      .Boolean("simulated", reading.simulated)
      .Boolean("emulated", reading.emulated)
      .Boolean("complete", reading.complete)
      .Number("elapsed_s", RoundedToDecimals(reading.elapsed_seconds, kMillisecondDecimals));
  // Counts and rate are null each on its own, so a line can carry a bit count without an error
  // count.
  reading.bit_count ? json.Integer("bit_count", *reading.bit_count) : json.Null("bit_count");
  reading.error_count ? json.Integer("error_count", *reading.error_count)
                      : json.Null("error_count");
  if (reading.bit_error_rate) {
    json.Number("ber", RoundedToSignificantDigits(*reading.bit_error_rate, kBerDigits));
  } else {
    json.Null("ber");
  }
  if (reading.lock_status) {
    json.Integer("lock_status", *reading.lock_status)
        .Text("lock", LockStatusName(*reading.lock_status));
  } else {
    json.Null("lock_status").Null("lock");
  }
  // Summary keys only: progress objects leave out pattern, external, forced_errors,
  // prn_correlator_locked, lock_lost and interrupted rather than writing them as null.
  if (reading.summary) {
    json.Integer("pattern", reading.pattern_15_bit ? 15 : 11)
        .Boolean("external", reading.external_pattern)
        .Boolean("forced_errors", reading.forced_errors);
    reading.correlator_locked ? json.Boolean("prn_correlator_locked", *reading.correlator_locked)
                              : json.Null("prn_correlator_locked");
    json.Boolean("lock_lost", reading.lock_lost).Boolean("interrupted", reading.interrupted);
  }
  return json.str();
}

std::string IrigText(const IrigReading& reading) {
  // One line: IRIG code name, source and flywheel, then time and status, each n/a when not read.
  std::string text =
      "card " + std::to_string(reading.card) +
      " IRIG: " + NameIn(kIrigCodeNames, reading.setup.SourceFormat) + ", " +
      IrigSourceText(reading.setup) + ", flywheel " + FlywheelText(reading.setup) + ", time " +
      (reading.time ? FormatTimeOfYear(*reading.time) : kNotMeasured) + ", status " +
      (reading.status ? IrigStatusText(*reading.status, reading.setup.SourceExternal != 0)
                      : kNotMeasured);
  if (reading.simulated) text += "  SIMULATED";
  return text;
}

std::string IrigJson(const IrigReading& reading) {
  JsonObject json;
  // SourceExternal and FlywheelEnabled are integers, and any nonzero value writes true.
  json.Integer("card", reading.card)
      .Boolean("simulated", reading.simulated)
      .Boolean("emulated", reading.emulated)
      .Text("code", NameIn(kIrigCodeNames, reading.setup.SourceFormat))
      .Boolean("external", reading.setup.SourceExternal != 0)
      .Boolean("flywheel", reading.setup.FlywheelEnabled != 0);
  if (reading.time) {
    json.Number("irig_time", RoundedToDecimals(*reading.time, kMicrosecondDecimals))
        .Text("irig_time_text", FormatTimeOfYear(*reading.time));
  } else {
    json.Null("irig_time").Null("irig_time_text");
  }
  if (reading.status) {
    json.Integer("irig_status", *reading.status)
        .Text("irig_status_text",
              IrigStatusText(*reading.status, reading.setup.SourceExternal != 0));
  } else {
    json.Null("irig_status").Null("irig_status_text");
  }
  return json.str();
}

std::string SetupText(int32_t card, const CardData& data) {
  const BitsyncSetup& setup = data.bitsync_setup;
  // The bitsync part comes first (model, input source, input code to output code, bit rate, quick
  // react), then after the semicolon the IRIG setup in IrigText's wording.
  return "card " + std::to_string(card) + ": " + NameIn(kModelNames, setup.Model) + ", " +
         NameIn(kInputSourcePlainNames, setup.InputSource) + ", " +
         NameIn(kInputCodeNames, setup.InputCode) + " to " +
         NameIn(kOutputCodeNames, setup.OutputCode) + ", " + std::to_string(setup.BitRate) +
         " bit/s, quick react " + (data.quick_react_mode ? "on" : "off") + "; " +
         NameIn(kIrigCodeNames, data.irig_setup.SourceFormat) + ", " +
         IrigSourceText(data.irig_setup) + ", flywheel " + FlywheelText(data.irig_setup);
}

}  // namespace zorvctl
