// zorvctl's readings as text and as JSON.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/tools/JsonReader.h"
#include "tools/zorvctl/ZorvctlJson.h"
#include "tools/zorvctl/ZorvctlReport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The text mixes a quote, a backslash, a newline, a tab and the control byte 0x01, each of which
// the writer must escape for the read-back to match exactly; each setter returns something the
// next call chains on, so every call adds one key to the same object.
TEST(ZorvctlJson, TextsAndNumbersReadBackUnchanged) {
  const std::string awkward = "quote \" back \\ line\nfeed\ttab \x01 end";
  zorvctl::JsonObject object;
  object.Text("text", awkward)
      .Number("small", 1.234e-7)
      .Number("negative", -0.5)
      .Integer("big", 4294967295)
      .Boolean("yes", true)
      .Null("nothing")
      .Bytes("bytes", std::vector<uint8_t>{0, 0x5A, 255});

  // json is tested for truth before it is dereferenced, so text that does not parse ends the test
  // with the text itself as the message.
  const auto json = ReadJson(object.str());

  ASSERT_TRUE(json) << object.str();
  EXPECT_EQ((*json)["text"].text, awkward);
  // Exact equality: the digits written for 1.234e-7 must parse back to the very same double, not
  // to a rounded neighbour.
  EXPECT_EQ((*json)["small"].number, 1.234e-7);
  EXPECT_EQ((*json)["negative"].number, -0.5);
  EXPECT_EQ((*json)["big"].number, 4294967295.0);
  EXPECT_TRUE((*json)["yes"].boolean);
  EXPECT_TRUE((*json)["nothing"].IsNull());
  // Bytes become an array of numbers, one per byte, so three bytes give three items and 255 reads
  // back as 255.
  ASSERT_EQ((*json)["bytes"].items.size(), 3u);
  EXPECT_EQ((*json)["bytes"].items[2].number, 255);
  // The newline inside the text must be written as an escape, so one object always takes a single
  // line of output, as the line-by-line readers of the session tests need.
  EXPECT_EQ(object.str().find('\n'), std::string::npos) << "one object, one line";
}

// NaN and the infinities have no JSON literal; Number is expected to write null for them, so the
// object as a whole still parses.
TEST(ZorvctlJson, ANumberWithoutJsonFormIsNull) {
  zorvctl::JsonObject object;
  object.Number("nan", std::numeric_limits<double>::quiet_NaN())
      .Number("infinite", -std::numeric_limits<double>::infinity());
  const auto json = ReadJson(object.str());
  ASSERT_TRUE(json) << object.str();
  EXPECT_TRUE((*json)["nan"].IsNull());
  EXPECT_TRUE((*json)["infinite"].IsNull());
}

// Builds a locked, polled card with a bit error test running, an external IRIG source and slow
// values present; the tests below start from it and change only the fields they are about.
zorvctl::StatusReading PolledReading() {
  zorvctl::StatusReading reading;
  reading.card = 2;
  reading.lock_status = 2;
  // 123 days, 4 h, 5 min and 6.789 s counted in seconds, which the report is expected to show back
  // as day:hours:minutes:seconds, 123:04:05:06.789.
  reading.irig_time = 123 * 86400.0 + 4 * 3600 + 5 * 60 + 6.789;
  // With SourceExternal 1 this status is expected to read FLYWHEEL; the test that turns the source
  // to internal expects INTERNAL RTC instead.
  reading.irig_status = 3;
  reading.irig_setup.SourceExternal = 1;
  reading.polled = true;
  reading.ber_test = true;
  // emplace fills the optional slow values; a reading whose optional is left empty shows them as
  // not read.
  BitsyncStatusData& values = reading.values.emplace();
  values.bit_count = 10000000;
  values.error_count = 1234;
  // 1234 errors in 10000000 bits gives 1.234e-4, which the text shows as 1.2340E-0004: four
  // decimals and a signed four-digit exponent.
  values.bit_error_rate = 1234.0 / 10000000.0;
  values.programmed_bit_rate = 1024000;
  values.es_no = 15.04;
  // Only the third of the five built-in test bytes is set, so the text expects 00 00 A1 00 00,
  // each byte as two upper-case hex digits.
  values.built_in_test[2] = 0xA1;
  return reading;
}

// Every label is padded out to the same column, so each substring also checks the alignment; Es/No
// 15.04 is shown with one decimal, as 15.0.
TEST(ZorvctlStatus, TextShowsTheLinkAnalysisPanelsFormats) {
  const std::string text = zorvctl::StatusText(PolledReading());

  EXPECT_THAT(text, ::testing::StartsWith("card 2  LOCK\n"));
  EXPECT_THAT(text, HasSubstr("  Bit Rate            1024000 bps\n"));
  EXPECT_THAT(text, HasSubstr("  IRIG Time           123:04:05:06.789\n"));
  EXPECT_THAT(text, HasSubstr("  IRIG Status         FLYWHEEL\n"));
  EXPECT_THAT(text, HasSubstr("  Error Count         1234\n"));
  EXPECT_THAT(text, HasSubstr("  Clock Count         10000000\n"));
  EXPECT_THAT(text, HasSubstr("  BER                 1.2340E-0004\n"));
  EXPECT_THAT(text, HasSubstr("  Es/No (dB)          15.0\n"));
  EXPECT_THAT(text, HasSubstr("  BIT                 00 00 A1 00 00\n"));
}

// values still holds counts, yet with no test running the error count, the rate and the link
// analysis status are n/a in text and null in JSON; the bit count alone is still reported.
TEST(ZorvctlStatus, WithoutATestTextAndJsonAgreeThatErrorsAndRateAreNotMeasured) {
  zorvctl::StatusReading reading = PolledReading();
  reading.ber_test = false;
  reading.irig_setup.SourceExternal = 0;

  const std::string text = zorvctl::StatusText(reading);
  const auto json = ReadJson(zorvctl::StatusJson(reading));

  EXPECT_THAT(text, HasSubstr("  Error Count         n/a\n"));
  EXPECT_THAT(text, HasSubstr("  BER                 n/a\n"));
  EXPECT_THAT(text, HasSubstr("  IRIG Status         INTERNAL RTC\n"));
  ASSERT_TRUE(json);
  EXPECT_TRUE((*json)["error_count"].IsNull());
  EXPECT_TRUE((*json)["ber"].IsNull());
  EXPECT_TRUE((*json)["link_analysis_status"].IsNull());
  EXPECT_EQ((*json)["bit_count"].number, 10000000);
}

// The JSON holds both the raw code and its text form (lock_status 2 and LOCK), and the status
// words as arrays of 4 and 3 items.
TEST(ZorvctlStatus, JsonCarriesEveryValueOfAPolledCard) {
  const auto json = ReadJson(zorvctl::StatusJson(PolledReading()));

  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["card"].number, 2);
  EXPECT_EQ((*json)["lock_status"].number, 2);
  EXPECT_EQ((*json)["lock"].text, "LOCK");
  EXPECT_EQ((*json)["irig_time_text"].text, "123:04:05:06.789");
  EXPECT_EQ((*json)["irig_status_text"].text, "FLYWHEEL");
  EXPECT_EQ((*json)["error_count"].number, 1234);
  EXPECT_DOUBLE_EQ((*json)["ber"].number, 1.234e-4);
  EXPECT_EQ((*json)["es_no_db"].number, 15.04);
  EXPECT_EQ((*json)["programmed_bit_rate"].number, 1024000);
  EXPECT_EQ((*json)["built_in_test"].items[2].number, 0xA1);
  EXPECT_EQ((*json)["operational_status"].items.size(), 4u);
  EXPECT_EQ((*json)["link_analysis_status"].items.size(), 3u);
}

// A default reading has no lock, no IRIG time and no slow values; it is expected to print as card
// 1 with every one of these keys null.
TEST(ZorvctlStatus, WhatWasNotReadIsNullInJsonAndNaInText) {
  zorvctl::StatusReading reading;
  reading.polled = true;  // polled, but no pass has ended yet

  const std::string text = zorvctl::StatusText(reading);
  const auto json = ReadJson(zorvctl::StatusJson(reading));

  EXPECT_THAT(text, ::testing::StartsWith("card 1  n/a\n"));
  EXPECT_THAT(text, HasSubstr("  IRIG Time           n/a\n"));
  EXPECT_THAT(text, HasSubstr("  IRIG Status         n/a\n"));
  EXPECT_THAT(text, HasSubstr("  Slow Values         not read"));
  ASSERT_TRUE(json);
  for (const char* key : {"lock_status", "lock", "irig_time", "irig_status", "bit_count",
                          "es_no_db", "built_in_test"}) {
    EXPECT_TRUE((*json)[key].IsNull()) << key;
  }
}

// irig_time is written with six decimals (86400.123456789 becomes 86400.123457) and ber with five
// significant digits (1/3 becomes 0.33333); the comma after each shows another key follows.
TEST(ZorvctlStatus, JsonNumbersCarryTheDigitsTheyMean) {
  zorvctl::StatusReading reading = PolledReading();
  reading.irig_time = 86400.123456789;
  reading.values->bit_error_rate = 1.0 / 3.0;

  const std::string text = zorvctl::StatusJson(reading);

  EXPECT_THAT(text, HasSubstr("\"irig_time\":86400.123457,"));
  EXPECT_THAT(text, HasSubstr("\"ber\":0.33333,"));
}

// Not polled hides the slow values even though values is filled; complete false adds the note that
// some reads failed, and false in JSON.
TEST(ZorvctlStatus, ACardThatIsNotPolledHasNoSlowValues) {
  zorvctl::StatusReading reading = PolledReading();
  reading.polled = false;
  reading.complete = false;

  const std::string text = zorvctl::StatusText(reading);
  const auto json = ReadJson(zorvctl::StatusJson(reading));

  EXPECT_THAT(text, HasSubstr("Slow Values         not read"));
  EXPECT_THAT(text, Not(HasSubstr("Clock Count")));
  EXPECT_THAT(text, HasSubstr("(some reads failed"));
  ASSERT_TRUE(json);
  EXPECT_FALSE((*json)["complete"].boolean);
  for (const char* key : {"bit_count", "es_no_db", "built_in_test", "programmed_bit_rate"}) {
    EXPECT_TRUE((*json)[key].IsNull()) << key;
  }
}

TEST(ZorvctlBer, ProgressAndSummaryLines) {
  zorvctl::BerReading reading;
  reading.card = 1;
  reading.elapsed_seconds = 2.0004;
  reading.lock_status = 2;
  reading.bit_count = 2048000;
  reading.error_count = 2048;
  reading.bit_error_rate = 0.001;

  // elapsed 2.0004 is shown to one decimal as 2.0 s, and BER 0.001 as 1.0000E-0003.
  EXPECT_EQ(zorvctl::BerText(reading),
            "card 1  elapsed 2.0 s  bits 2048000  errors 2048  BER 1.0000E-0003  LOCK");

  // The summary form puts the pattern and forced-error mode after the card and the correlator
  // state at the end; pattern_15_bit false reads as the 11-bit pattern.
  reading.summary = true;
  reading.pattern_15_bit = false;
  reading.forced_errors = true;
  reading.correlator_locked = true;
  EXPECT_EQ(zorvctl::BerText(reading),
            "card 1  summary: 11-bit internal pattern, forced errors on  elapsed 2.0 s  bits "
            "2048000  errors 2048  BER 1.0000E-0003  LOCK  PRN correlator locked");
  const auto json = ReadJson(zorvctl::BerJson(reading));
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["reading"].text, "summary");
  EXPECT_EQ((*json)["pattern"].number, 11);
  EXPECT_TRUE((*json)["prn_correlator_locked"].boolean);
  EXPECT_FALSE((*json)["lock_lost"].boolean);
  // The JSON elapsed time is rounded as the text is: 2.0004 is expected as exactly 2.0.
  EXPECT_EQ((*json)["elapsed_s"].number, 2.0);
  EXPECT_EQ((*json)["ber"].number, 0.001);
}

// No bit counted means no rate, so BER is n/a and null even with zero errors; lock_status 1 reads
// SEARCH, and lock_lost appends its note.
TEST(ZorvctlBer, ARateThatWasNotMeasuredIsNotAvailable) {
  zorvctl::BerReading reading;
  reading.summary = true;
  reading.lock_status = 1;
  reading.bit_count = 0;
  reading.error_count = 0;
  reading.correlator_locked = false;
  reading.lock_lost = true;

  EXPECT_EQ(zorvctl::BerText(reading),
            "card 1  summary: 15-bit internal pattern, forced errors off  elapsed 0.0 s  bits 0  "
            "errors 0  BER n/a  SEARCH  PRN correlator not locked  (lock lost during the test)");
  const auto json = ReadJson(zorvctl::BerJson(reading));
  ASSERT_TRUE(json);
  EXPECT_TRUE((*json)["ber"].IsNull());
  EXPECT_TRUE((*json)["lock_lost"].boolean);
}

// The first two arguments are the cards in use and the cards the library found: one card is
// singular, and when the two differ both are named; the flags switch to the simulate-mode wording.
TEST(ZorvctlList, TheHeaderCountsCardsAndSaysHowManyTheLibraryFound) {
  EXPECT_EQ(zorvctl::ListHeader(1, 1, false, false), "1 card");
  EXPECT_EQ(zorvctl::ListHeader(2, 2, false, false), "2 cards");
  EXPECT_EQ(zorvctl::ListHeader(4, 6, false, false),
            "4 cards (the library found 6; zorvctl uses the first 4)");
  EXPECT_EQ(zorvctl::ListHeader(2, 2, true, false), "simulate mode: 2 cards with simulated data");
  EXPECT_EQ(zorvctl::ListHeader(3, 0, true, true),
            "simulate mode: the library found no card; 3 cards with simulated data");
}

// Only the card, the bitsync count and the highest input source are set; the options and firmware,
// left unanswered, are shown as n/a and null.
TEST(ZorvctlList, UnansweredValuesAreShownAsSuch) {
  zorvctl::CardFacts facts;
  facts.card = 3;
  facts.bitsync_count = 1;
  facts.max_input_source = 3;

  EXPECT_EQ(zorvctl::ListText(facts),
            "card 3: 1 bitsync, 20 Mbit option n/a, BER test option n/a, firmware n/a, highest "
            "input source 3 (SE_INPUT 4)");
  const auto json = ReadJson(zorvctl::ListJson(facts));
  ASSERT_TRUE(json);
  EXPECT_TRUE((*json)["option_20_mbit"].IsNull());
  EXPECT_TRUE((*json)["firmware"].IsNull());

  // firmware_high is printed as four hex digits, 0x0A4E as 0A4E, and firmware_low in decimal, 146;
  // an option that is false reads NO.
  facts.firmware_high = 0x0A4E;
  facts.firmware_low = 146;
  facts.option_ber_test = false;
  EXPECT_THAT(zorvctl::ListText(facts), HasSubstr("BER test option NO, firmware 0A4E : 146,"));
}

}  // namespace
