// Setup and configuration files: what is written, what is read back, and what a damaged or
// hand-edited file does to the setups in memory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>

#include "operator/BitsyncLimits.h"
#include "operator/ZorvSetupFiles.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "tests/common/UnprivilegedRun.h"
#include "tests/operator/OperatorTestFixture.h"

namespace {

using namespace std::string_literals;

// Flattens every bitsync field, the twelve flags, the card's quick react byte and the four IRIG
// fields into one string, so that EXPECT_EQ on two descriptions prints each differing field in its
// failure message. Alarms are left out; DescribeAlarms compares them. Each flag is cast to int so
// that it prints as a number whatever its integer type.
std::string Describe(const CardData& card) {
  const BitsyncSetup& b = card.bitsync_setup;
  const IrigSetup& i = card.irig_setup;
  std::ostringstream text;
  // The flags run together with no separator, BitDecisionDetector first and Do90DegClkOut last, so
  // one flag that differs shows as one differing digit in a run of twelve; this reads right only
  // while each flag holds 0 or 1.
  text << "Model " << b.Model << " InputSource " << b.InputSource << " InputCode " << b.InputCode
       << " OutputCode " << b.OutputCode << " LoopBandwidth " << b.LoopBandwidth << " BitRate "
       << b.BitRate << " flags " << int(b.BitDecisionDetector) << int(b.QuickReactMode)
       << int(b.StartupAutoTestEnabled) << int(b.Pattern15Bit)
       << int(b.NrzlDcOutputDisabledAtSymbolUnlock) << int(b.NrzlDcOutputDisabledAtEsNo5Db)
       << int(b.PcmEncoderOutputDisabledAtSymbolUnlock) << int(b.PcmEncoderOutputDisabledAtEsNo5Db)
       << int(b.BerTestingEnabled) << int(b.ExtBerMode) << int(b.KnownErrorMode)
       << int(b.Do90DegClkOut) << " quick react " << int(card.quick_react_mode) << " IRIG "
       << i.SourceFormat << int(i.SourceExternal) << int(i.FlywheelEnabled) << i.GeneratorFormat;
  return text.str();
}

// Two cards far from the defaults, with the bit error test on and the record's quick react
// different from the card's byte.
std::vector<CardData> TwoEditedCards() {
  // Two cards rather than one, so that a read or write that mixed up card numbers would put one
  // card's values in the other's sections.
  std::vector<CardData> cards(2);
  BitsyncSetup& first = cards[0].bitsync_setup;
  first.Model = 1;
  first.InputSource = 6;  // "SE_INPUT 7 ( J1-35)", with its blank
  first.InputCode = 31;
  first.OutputCode = 18;
  first.LoopBandwidth = 7;
  first.BitRate = 5000000;
  first.BitDecisionDetector = 0;
  first.QuickReactMode = 0;
  first.Pattern15Bit = 0;
  first.NrzlDcOutputDisabledAtEsNo5Db = 1;
  first.PcmEncoderOutputDisabledAtSymbolUnlock = 1;
  first.BerTestingEnabled = 1;
  first.KnownErrorMode = 1;
  first.Do90DegClkOut = 1;
  // The card's byte is 1 while the record's QuickReactMode is 0, so QuickReactMode=YES in the
  // written file shows that the byte is what reaches the file; AsReadBack copies the byte into the
  // record to match.
  cards[0].quick_react_mode = 1;
  // The four values follow the IRIG fields in the order the hand-written file test reads them:
  // SourceFormat 2, SourceExternal 1, FlywheelEnabled 0, GeneratorFormat 1.
  cards[0].irig_setup = {2, 1, 0, 1};
  BitsyncSetup& second = cards[1].bitsync_setup;
  second.Model = 3;
  second.InputSource = 11;
  second.InputCode = 3;
  second.OutputCode = 17;
  second.LoopBandwidth = 16;
  second.BitRate = 12500000;
  // ExtBerMode on, with the other flags left as constructed, so the second card's flag digits
  // differ from the first card's.
  second.ExtBerMode = 1;
  // GeneratorFormat 3 is past the codes that have a name, so it reads back as 0, which AsReadBack
  // reproduces.
  cards[1].irig_setup = {1, 0, 1, 3};
  return cards;
}

// What reading gives back from what was written: the bit error test off, the card's quick
// react byte in the record, and IRIG codes without a name as IRIG B.
CardData AsReadBack(CardData card) {
  // The tests expect every read to leave the bit error test off, even after a file holding
  // BerTestingEnabled=YES, so the expected card clears it too.
  card.bitsync_setup.BerTestingEnabled = 0;
  // The file's QuickReactMode key is written from the card's byte, so after a read the record
  // holds that byte, whatever the record held before the write.
  card.bitsync_setup.QuickReactMode = card.quick_react_mode;
  // Example: the second edited card writes GeneratorFormat 3 and reads back 0; codes 0 to 2 pass
  // unchanged.
  if (card.irig_setup.GeneratorFormat >= 3) card.irig_setup.GeneratorFormat = 0;
  return card;
}

// The key names of one section, in file order.
std::vector<std::string> KeysOf(const std::string& file_text, const std::string& section) {
  // Reads the text line by line; a trailing CR is dropped, so CRLF and LF files both give bare key
  // names.
  std::istringstream lines(file_text);
  std::string line;
  std::vector<std::string> keys;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Any bracketed line ends the current section; only an exact, case-sensitive match of
    // "[section]" starts collecting, and a later section of the same name would collect again.
    if (!line.empty() && line.front() == '[') {
      inside = line == "[" + section + "]";
    } else if (inside && line.find('=') != std::string::npos) {
      keys.push_back(line.substr(0, line.find('=')));
    }
  }
  return keys;
}

// A card read from a damaged file must still hold values inside each field's table: a read that
// replaces a bad name is expected to land on a listed code.
void ExpectWithinTheRecordsRanges(const CardData& card) {
  const BitsyncSetup& b = card.bitsync_setup;
  EXPECT_THAT(b.Model, ::testing::AllOf(::testing::Ge(0), ::testing::Le(5)));
  EXPECT_THAT(b.InputSource, ::testing::AllOf(::testing::Ge(0), ::testing::Le(11)));
  EXPECT_THAT(b.InputCode, ::testing::AllOf(::testing::Ge(0), ::testing::Le(31)));
  EXPECT_THAT(b.OutputCode, ::testing::AllOf(::testing::Ge(0), ::testing::Le(18)));
  // -1 is a code of its own, read from LoopBandwidth=-1 on a KELT_20 (see
  // LoopBandwidthFollowsTheModelBothWays).
  EXPECT_THAT(b.LoopBandwidth, ::testing::AllOf(::testing::Ge(-1), ::testing::Le(16)));
  // What the library programs; a rate outside the model's range is taken as the file has it.
  EXPECT_THAT(b.BitRate, ::testing::Le(kHighestProgrammableBitRate));
  // Whatever the file says, a read is expected to leave the bit error test off.
  EXPECT_EQ(b.BerTestingEnabled, 0);
  // SourceFormat and GeneratorFormat are read only as the three named IRIG codes, 0 to 2.
  EXPECT_THAT(card.irig_setup.SourceFormat, ::testing::AllOf(::testing::Ge(0), ::testing::Le(2)));
  EXPECT_THAT(card.irig_setup.GeneratorFormat,
              ::testing::AllOf(::testing::Ge(0), ::testing::Le(2)));
}

// Reads and writes setup files in the fixture's folder; LogMessages(1) is consulted for the lines
// that reads and writes log.
class SetupFileTest : public OperatorTestFixture {
 protected:
  // The first test pins this to Path("ZORVCFG.CFG"); only reads and writes of exactly this path
  // add or use the common area.
  std::string Configuration() const { return ConfigurationFilePath(); }
  // The log's lines about values not taken as written; what a file lacks is named in a line of
  // its own (LackingFilesAreNamedWhenRead).
  std::vector<std::string> ReplacedValueLines() const {
    // Lines naming what a file lacks are dropped, so a test counts only lines about values that
    // were replaced or kept.
    std::vector<std::string> lines = LogMessages(1);
    std::erase_if(lines, [](const std::string& line) { return line.find(" lacks ") != line.npos; });
    return lines;
  }
};

// The last setup file is taken back only if it exists (see
// LastSetupFileComesOnlyFromTheConfigurationAndMustExist), so PASS1.ZORV is created first, empty.
TEST_F(SetupFileTest, ConfigurationRoundTripsEveryCardWithItsLastSetupFile) {
  ASSERT_EQ(Configuration(), Path("ZORVCFG.CFG"));
  WriteText(Path("PASS1.ZORV"), "");
  const std::vector<CardData> written = TwoEditedCards();

  // Passing the configuration path both as the file and as the configuration is what makes the
  // write put in the common area with the last setup file.
  ASSERT_TRUE(WriteSetupFile(Configuration(), Configuration(), Path("PASS1.ZORV"), written));
  std::vector<CardData> read(2);
  std::string last_setup_file;
  ASSERT_TRUE(ReadSetupFile(Configuration(), Configuration(), last_setup_file, read));

  EXPECT_EQ(last_setup_file, Path("PASS1.ZORV"));
  // Each card is compared with what reading makes of it: the bit error test off, the record's
  // quick react taken from the card's byte, and GeneratorFormat 3 as 0.
  EXPECT_EQ(Describe(read[0]), Describe(AsReadBack(written[0])));
  EXPECT_EQ(Describe(read[1]), Describe(AsReadBack(written[1])));
}

// A.ZORV is not the configuration, so the file holds no common area.
TEST_F(SetupFileTest, SectionsHoldTheirKeysInOrderWithTheCardsQuickReactByte) {
  ASSERT_TRUE(WriteSetupFile(Path("A.ZORV"), Configuration(), "", TwoEditedCards()));
  const std::string text = ReadText(Path("A.ZORV"));

  EXPECT_THAT(
      KeysOf(text, "BITSYNC_0"),
      ::testing::ElementsAre(
          "Model", "InputSource", "InputCode", "OutputCode", "LoopBandwidth", "BitRate",
          "BitDecisionDetector", "StartupAutoTestEnabled", "Pattern15Bit",
          "NrzlDcOutputDisabledAtSymbolUnlock", "NrzlDcOutputDisabledAtEsNo5Db",
          "PcmEncoderOutputDisabledAtSymbolUnlock", "PcmEncoderOutputDisabledAtEsNo5Db",
          "BerTestingEnabled", "ExtBerMode", "KnownErrorMode", "QuickReactMode", "Do90DegClkOut"));
  EXPECT_THAT(KeysOf(text, "IRIG_1"), ::testing::ElementsAre("SourceFormat", "SourceExternal",
                                                             "FlywheelEnabled", "GeneratorFormat"));
  // The input source is written by its name with its inner blank, the rate as a plain integer and
  // flags as YES; BerTestingEnabled=YES is written even though reading drops it.
  EXPECT_THAT(text, ::testing::HasSubstr("InputSource=SE_INPUT 7 ( J1-35)\r\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("BitRate=5000000\r\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("BerTestingEnabled=YES\r\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("QuickReactMode=YES\r\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("GeneratorFormat=IRIG B\r\n"));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("CommonArea")));
  // Every BITSYNC_n section comes before the first IRIG_n section, rather than each card's two
  // sections in turn.
  EXPECT_LT(text.find("[BITSYNC_1]"), text.find("[IRIG_0]"));
}

// A file of two cards read into a span of one restores card 0 only; read[1] lies outside the span
// and stays as constructed.
TEST_F(SetupFileTest, TwoCardConfigurationReadWithOneCardRestoresCardZeroOnly) {
  const std::vector<CardData> written = TwoEditedCards();
  ASSERT_TRUE(WriteSetupFile(Configuration(), Configuration(), "", written));

  std::vector<CardData> read(2);
  std::string last_setup_file;
  ASSERT_TRUE(ReadSetupFile(Configuration(), Configuration(), last_setup_file,
                            std::span<CardData>(read).first(1)));

  EXPECT_EQ(Describe(read[0]), Describe(AsReadBack(written[0])));
  EXPECT_EQ(Describe(read[1]), Describe(CardData{}));
}

// Each case writes a file whose common area names a file; last_setup_file changes only when the
// file read is the configuration and the named file exists, and otherwise keeps "before". Each of
// these reads still succeeds; only a file that does not exist makes the read fail.
TEST_F(SetupFileTest, LastSetupFileComesOnlyFromTheConfigurationAndMustExist) {
  WriteText(Path("KEPT.ZORV"), "");
  struct Case {
    const char* name;
    std::string file;
    std::string named;
    std::string expected;
  };
  const Case cases[] = {
      {"existing file", Configuration(), Path("KEPT.ZORV"), Path("KEPT.ZORV")},
      {"file gone", Configuration(), Path("GONE.ZORV"), "before"},
      {"empty", Configuration(), "", "before"},
      {"not the configuration", Path("OTHER.ZORV"), Path("KEPT.ZORV"), "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first three cases overwrite the configuration itself; the last writes a separate file
    // with the same common area.
    WriteText(c.file, "[CommonArea]\r\nLastSetupFile=" + c.named + "\r\n");
    std::string last_setup_file = "before";
    std::vector<CardData> cards(1);
    EXPECT_TRUE(ReadSetupFile(c.file, Configuration(), last_setup_file, cards));
    EXPECT_EQ(last_setup_file, c.expected);
  }
  std::string last_setup_file;
  std::vector<CardData> cards(1);
  EXPECT_FALSE(ReadSetupFile(Path("NONE.ZORV"), Configuration(), last_setup_file, cards));
}

// The common area is written only when the path equals the configuration path string exactly; a
// name differing only in case does not count, even where the file system takes both names as one
// file.
TEST_F(SetupFileTest, OnlyTheExactConfigurationPathGetsTheCommonArea) {
  const std::vector<CardData> cards(1);
  std::string other_case = Configuration();
  // Replaces the last 11 characters, the name ZORVCFG.CFG, with its lower-case form; the folder
  // part is left as it is.
  other_case.replace(other_case.size() - 11, 11, "zorvcfg.cfg");

  // Checked before the configuration is written: where file names ignore case, the two names
  // are one file.
  ASSERT_TRUE(WriteSetupFile(other_case, Configuration(), Path("X.ZORV"), cards));
  EXPECT_THAT(ReadText(other_case), ::testing::Not(::testing::HasSubstr("[CommonArea]")));

  // X.ZORV does not exist, yet the write names it; only a read drops a last setup file that is
  // gone.
  ASSERT_TRUE(WriteSetupFile(Configuration(), Configuration(), Path("X.ZORV"), cards));
  EXPECT_THAT(ReadText(Configuration()),
              ::testing::StartsWith("[CommonArea]\r\nLastSetupFile=" + Path("X.ZORV") + "\r\n"));
}

// Each case reads LoopBandwidth text for one model into a code, then writes the code back as that
// model's text. KELT_20 takes the number as its code; a text the model does not list reads as 0
// and goes back out as the model's text for 0: KELTV2_20 "3.0" gives 0 and "2.0", TAVINX "8" and
// TAVIN "0.01" give 0 and "0.1".
TEST_F(SetupFileTest, LoopBandwidthFollowsTheModelBothWays) {
  struct Case {
    const char* model;
    const char* text;
    int32_t code;
    const char* written;
  };
  const Case cases[] = {
      {"KELT_20", "8", 8, "8"},       {"KELT_20", "-1", -1, "-1"},
      {"KELT_10", "0.01", 7, "0.01"}, {"KELTV2_20", "3.0", 0, "2.0"},
      {"KELTV2_10", "0.5", 2, "0.5"}, {"TAVIN", "3.0", 16, "3.0"},
      {"TAVINX", "8", 0, "0.1"},      {"TAVIN", "0.01", 0, "0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.text);
    // The file holds only Model and LoopBandwidth, so the model named here decides how the
    // bandwidth text is read, and every other field keeps its constructed value.
    WriteText(Path("IN.ZORV"), std::string("[BITSYNC_0]\r\nModel=") + c.model +
                                   "\r\nLoopBandwidth=" + c.text + "\r\n");
    std::vector<CardData> cards(1);
    std::string last_setup_file;
    ASSERT_TRUE(ReadSetupFile(Path("IN.ZORV"), Configuration(), last_setup_file, cards));
    EXPECT_EQ(cards[0].bitsync_setup.LoopBandwidth, c.code);

    // Writes the card just read, to check the other direction: the code gives back the model's
    // text.
    ASSERT_TRUE(WriteSetupFile(Path("OUT.ZORV"), Configuration(), "", cards));
    EXPECT_THAT(ReadText(Path("OUT.ZORV")),
                ::testing::HasSubstr(std::string("LoopBandwidth=") + c.written + "\r\n"));
  }
}

// Model 9 has no loop bandwidth table: the write leaves the key out, and a read keeps the card's
// code rather than taking the file's text.
TEST_F(SetupFileTest, ModelWithoutARowKeepsItsLoopBandwidthOutOfTheFile) {
  std::vector<CardData> cards(1);
  cards[0].bitsync_setup.Model = 9;
  cards[0].bitsync_setup.LoopBandwidth = 5;
  ASSERT_TRUE(WriteSetupFile(Path("A.ZORV"), Configuration(), "", cards));
  EXPECT_THAT(ReadText(Path("A.ZORV")), ::testing::Not(::testing::HasSubstr("LoopBandwidth")));

  // B.ZORV names no model, so the card keeps Model 9 from above and the file's bandwidth is
  // ignored.
  WriteText(Path("B.ZORV"), "[BITSYNC_0]\r\nLoopBandwidth=0.01\r\n");
  std::string last_setup_file;
  ASSERT_TRUE(ReadSetupFile(Path("B.ZORV"), Configuration(), last_setup_file, cards));
  EXPECT_EQ(cards[0].bitsync_setup.LoopBandwidth, 5);
}

// A setup in memory unlike the defaults, so that a kept field shows.
CardData CurrentCard() {
  CardData card;
  card.bitsync_setup.Model = 1;
  card.bitsync_setup.InputSource = 2;
  card.bitsync_setup.InputCode = 1;
  card.bitsync_setup.OutputCode = 2;
  card.bitsync_setup.LoopBandwidth = 3;
  card.bitsync_setup.BitRate = 2000000;
  card.bitsync_setup.BerTestingEnabled = 1;
  card.bitsync_setup.ExtBerMode = 1;
  card.bitsync_setup.Do90DegClkOut = 1;
  card.quick_react_mode = 1;
  card.irig_setup = {1, 1, 1, 2};
  return card;
}

// One damaged file: its text, what the read should change in CurrentCard beyond clearing the bit
// error test, and the log lines about values not taken as written, without the path that each
// logged line starts with.
struct BadInput {
  const char* name;
  std::string file;
  // A callable, so each case changes only the fields its file sets.
  std::function<void(CardData&)> expected_change;
  // Each value not taken as written, and what was taken instead.
  std::vector<std::string> replaced = {};
};

class BadInputTest : public SetupFileTest, public ::testing::WithParamInterface<BadInput> {};

// The card starts as CurrentCard so the result shows which fields the file changed; the expected
// card is the same start with the bit error test off and the case's change applied.
TEST_P(BadInputTest, LoadsWhatIsValidKeepsTheRestAndLogsEachValueItReplaced) {
  WriteText(Path("BAD.ZORV"), GetParam().file);
  std::vector<CardData> cards = {CurrentCard()};
  CardData expected = CurrentCard();
  expected.bitsync_setup.BerTestingEnabled = 0;
  GetParam().expected_change(expected);

  std::string last_setup_file;
  ASSERT_TRUE(ReadSetupFile(Path("BAD.ZORV"), Configuration(), last_setup_file, cards));

  EXPECT_EQ(Describe(cards[0]), Describe(expected));
  ExpectWithinTheRecordsRanges(cards[0]);
  std::vector<std::string> logged;
  for (const std::string& problem : GetParam().replaced) {
    // Each logged line begins with the file's path and a blank, then the section and key=value as
    // the case lists them.
    logged.push_back(Path("BAD.ZORV") + " " + problem);
  }
  // What these files lack is named in a line of its own (LackingFilesAreNamed).
  std::vector<std::string> replaced = LogMessages(1);
  std::erase_if(replaced,
                [](const std::string& line) { return line.find(" lacks ") != line.npos; });
  // Compared in order and in full, so an extra or missing line, or one out of file order, fails
  // the case.
  EXPECT_EQ(replaced, logged);
}

// For cases whose file changes nothing the description shows.
void NoChange(CardData&) {}

INSTANTIATE_TEST_SUITE_P(
    SetupFile, BadInputTest,
    ::testing::Values(
        BadInput{
            "UnknownNamesGiveRowZero",
            "[BITSYNC_0]\r\nModel=KELT_99\r\nInputSource=SE_INPUT 13\r\nInputCode=nrzl\r\n"
            "OutputCode=NRZ-L\r\n[IRIG_0]\r\nSourceFormat=IRIG Z\r\nGeneratorFormat=irig a\r\n",
            [](CardData& c) {
              // Each unknown name reads as code 0 of its table and is logged with that code's
              // name; case counts here, so "nrzl" and "irig a" are unknown too.
              c.bitsync_setup.Model = c.bitsync_setup.InputSource = 0;
              c.bitsync_setup.InputCode = c.bitsync_setup.OutputCode = 0;
              c.irig_setup.SourceFormat = c.irig_setup.GeneratorFormat = 0;
            },
            {"[BITSYNC_0] Model=KELT_99: not a model; read as KELT_20",
             "[BITSYNC_0] InputSource=SE_INPUT 13: not an input source; read as SE_INPUT 1 (J1-36)",
             "[BITSYNC_0] InputCode=nrzl: not an input code; read as NRZL",
             "[BITSYNC_0] OutputCode=NRZ-L: not an output code; read as NRZL",
             "[IRIG_0] SourceFormat=IRIG Z: not an IRIG code; read as IRIG B",
             "[IRIG_0] GeneratorFormat=irig a: not an IRIG code; read as IRIG B"}},
        BadInput{"MissingSections", "; nothing for this card\r\n[BITSYNC_1]\r\nModel=TAVIN\r\n",
                 NoChange},
        BadInput{"MissingNameKeysKeepTheirFields", "[BITSYNC_0]\r\nInputCode=BIOM\r\n[IRIG_0]\r\n",
                 [](CardData& c) { c.bitsync_setup.InputCode = 4; }},
        BadInput{"WordForABitRate",
                 "[BITSYNC_0]\r\nBitRate=fast\r\n",
                 NoChange,
                 {"[BITSYNC_0] BitRate=fast: not a whole number of bits per second; kept 2000000"}},
        BadInput{
            "BitRateWithTrailingLetters",
            "[BITSYNC_0]\r\nBitRate=12abc\r\n",
            NoChange,
            {"[BITSYNC_0] BitRate=12abc: not a whole number of bits per second; kept 2000000"}},
        BadInput{"EmptyBitRate",
                 "[BITSYNC_0]\r\nBitRate=\r\n",
                 NoChange,
                 {"[BITSYNC_0] BitRate=: not a whole number of bits per second; kept 2000000"}},
        BadInput{"NegativeBitRate",
                 "[BITSYNC_0]\r\nBitRate=-5\r\n",
                 NoChange,
                 {"[BITSYNC_0] BitRate=-5: outside 0 to 99999999 bit/s, which the card cannot be "
                  "programmed with; kept 2000000"}},
        BadInput{"BitRateAboveWhatTheCardIsProgrammedWith",
                 "[BITSYNC_0]\r\nBitRate=100000000\r\n",
                 NoChange,
                 {"[BITSYNC_0] BitRate=100000000: outside 0 to 99999999 bit/s, which the card "
                  "cannot be programmed with; kept 2000000"}},
        BadInput{"BitRateBeyond32Bits",
                 "[BITSYNC_0]\r\nBitRate=4294967296000\r\n",
                 NoChange,
                 {"[BITSYNC_0] BitRate=4294967296000: not a whole number of bits per second; "
                  "kept 2000000"}},
        // Taken as written where the library programs it; the log names it.
        BadInput{"BitRateAboveTheModelsLimit",
                 "[BITSYNC_0]\r\nModel=KELT_10\r\nBitRate=10000001\r\n",
                 [](CardData& c) { c.bitsync_setup.BitRate = 10000001; },
                 {"[BITSYNC_0] BitRate=10000001: outside 10 to 10000000 bit/s for KELT_10 with "
                  "NRZM; taken as written"}},
        BadInput{"BitRateAboveTheBiphaseLimit",
                 "[BITSYNC_0]\r\nModel=KELT_20\r\nInputCode=BIOL\r\nBitRate=12500001\r\n",
                 [](CardData& c) {
                   // KELT_20 is code 0 and BIOL code 3; a rate one above the limit for that model
                   // and input code is taken as written and logged.
                   c.bitsync_setup.Model = 0;
                   c.bitsync_setup.InputCode = 3;
                   c.bitsync_setup.BitRate = 12500001;
                 },
                 {"[BITSYNC_0] BitRate=12500001: outside 10 to 12500000 bit/s for KELT_20 with "
                  "BIOL; taken as written"}},
        BadInput{"BitRateAtTheLimit",
                 "[BITSYNC_0]\r\nModel=KELT_20\r\nInputCode=BIOL\r\nBitRate=12500000\r\n",
                 [](CardData& c) {
                   // Exactly at the limit: taken, and with no replaced list, nothing logged.
                   c.bitsync_setup.Model = 0;
                   c.bitsync_setup.InputCode = 3;
                   c.bitsync_setup.BitRate = 12500000;
                 }},
        BadInput{"BitErrorTestSwitchedOnInTheFile", "[BITSYNC_0]\r\nBerTestingEnabled=YES\r\n",
                 NoChange},
        BadInput{"FlagsOtherThanYesAreOff",
                 "[BITSYNC_0]\r\nExtBerMode=yes\r\nKnownErrorMode=1\r\nDo90DegClkOut=TRUE\r\n"
                 "[IRIG_0]\r\nFlywheelEnabled=Yes\r\n",
                 [](CardData& c) {
                   // Only the exact text YES reads as on: "yes", "1", "TRUE" and "Yes" each read
                   // as NO and are logged.
                   c.bitsync_setup.ExtBerMode = c.bitsync_setup.Do90DegClkOut = 0;
                   c.irig_setup.FlywheelEnabled = 0;
                 },
                 {"[BITSYNC_0] ExtBerMode=yes: neither YES nor NO; read as NO",
                  "[BITSYNC_0] KnownErrorMode=1: neither YES nor NO; read as NO",
                  "[BITSYNC_0] Do90DegClkOut=TRUE: neither YES nor NO; read as NO",
                  "[IRIG_0] FlywheelEnabled=Yes: neither YES nor NO; read as NO"}},
        BadInput{"QuickReactFromTheFileAlsoSetsTheCardsByte",
                 "[BITSYNC_0]\r\nQuickReactMode=NO\r\n",
                 [](CardData& c) {
                   // A QuickReactMode key sets both the record's field and the card's byte, so the
                   // two agree after the read.
                   c.bitsync_setup.QuickReactMode = 0;
                   c.quick_react_mode = 0;
                 }},
        // Garbage, not a byte order mark: Windows reads a file that starts with one as UTF-16.
        BadInput{"GarbageBytes",
                 "\xfd\xfe\x00junk\x01\r\n[BITSYNC_0]\r\n\x02\x03=\x04\r\nModel=TAVIN\r\n"
                 "\x80\x00\x82\r\nInputCode=BIOL\r\nOutputCode=\x7f\x80\r\n"s,
                 [](CardData& c) {
                   // TAVIN is code 2 and BIOL code 3; the garbage lines around them are read past
                   // with nothing logged, and only the OutputCode value, which names no code, is
                   // logged and read as code 0.
                   c.bitsync_setup.Model = 2;
                   c.bitsync_setup.InputCode = 3;
                   c.bitsync_setup.OutputCode = 0;
                 },
                 {"[BITSYNC_0] OutputCode=\x7f\x80: not an output code; read as NRZL"}},
        BadInput{"TruncatedLastValue",
                 "[BITSYNC_0]\r\nModel=KELTV2_10\r\nDo90DegClkOut=YE",
                 [](CardData& c) {
                   // The cut value "YE" is not YES, so it reads as NO and is logged; KELTV2_10
                   // before it is code 5.
                   c.bitsync_setup.Model = 5;
                   c.bitsync_setup.Do90DegClkOut = 0;
                 },
                 {"[BITSYNC_0] Do90DegClkOut=YE: neither YES nor NO; read as NO"}},
        BadInput{"TruncatedLastKey", "[BITSYNC_0]\r\nModel=KELTV2_10\r\nDo90Deg",
                 [](CardData& c) { c.bitsync_setup.Model = 5; }},
        BadInput{"TruncatedSectionName", "[BITSYNC_0]\r\nModel=TAVIN\r\n[IRIG_",
                 [](CardData& c) { c.bitsync_setup.Model = 2; }}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return info.param.name; });

// Section and key names in any case, blanks around '=' and at line ends, a quoted value, a comment
// line and a blank line are all expected to read as the program's own file would.
TEST_F(SetupFileTest, WindowsStyleFileWrittenByHandIsReadAsWritten) {
  WriteText(Path("HAND.ZORV"),
            "; written in Notepad\r\n"
            "[bitsync_0]\r\n"
            "Model = KELTV2_20\r\n"
            "InputSource=\"SE_INPUT 7 ( J1-35)\"\r\n"
            "INPUTCODE=RNRZ15   \r\n"
            "OutputCode=INV_BIOL\r\n"
            "LoopBandwidth=0.05\r\n"
            "BitRate= 19200\r\n"
            "BitDecisionDetector=NO\r\n"
            "Pattern15Bit=YES\r\n"
            "QuickReactMode=YES\r\n"
            "\r\n"
            "[Irig_0]\r\n"
            "SourceFormat=IRIG G\r\n"
            "SourceExternal=YES\r\n"
            "FlywheelEnabled=NO\r\n"
            "GeneratorFormat=IRIG A\r\n");
  std::vector<CardData> cards(1);
  // Cleared before the read, so the value afterwards has to come from the file's Pattern15Bit=YES
  // rather than from the starting card.
  cards[0].bitsync_setup.Pattern15Bit = 0;
  std::string last_setup_file;

  ASSERT_TRUE(ReadSetupFile(Path("HAND.ZORV"), Configuration(), last_setup_file, cards));

  CardData expected;
  expected.bitsync_setup.Model = 4;
  expected.bitsync_setup.InputSource = 6;
  // RNRZ15 reads as input code 15 and INV_BIOL as output code 11.
  expected.bitsync_setup.InputCode = 15;
  expected.bitsync_setup.OutputCode = 11;
  // 0.05 on a KELTV2_20 reads as bandwidth code 5.
  expected.bitsync_setup.LoopBandwidth = 5;
  expected.bitsync_setup.BitRate = 19200;
  expected.bitsync_setup.BitDecisionDetector = 0;
  expected.quick_react_mode = 1;
  // IRIG G as source 2, external on, flywheel off, IRIG A as generator 1.
  expected.irig_setup = {2, 1, 0, 1};
  EXPECT_EQ(Describe(cards[0]), Describe(expected));
}

// A rewrite writes only the sections the program makes, so a section it does not know, here
// [Station], survives only in the .BAK copy of the old file.
TEST_F(SetupFileTest, RewriteStartsFromScratchAndKeepsTheOldFileAsBak) {
  const std::string old_text = "[Station]\r\nName=North\r\n";
  WriteText(Path("PASS.ZORV"), old_text);

  ASSERT_TRUE(WriteSetupFile(Path("PASS.ZORV"), Configuration(), "", TwoEditedCards()));

  EXPECT_EQ(ReadText(Path("PASS.ZORV.BAK")), old_text);
  EXPECT_THAT(ReadText(Path("PASS.ZORV")), ::testing::StartsWith("[BITSYNC_0]\r\n"));
  EXPECT_THAT(ReadText(Path("PASS.ZORV")), ::testing::Not(::testing::HasSubstr("Station")));
}

// A file the program wrote whole, cut short as a crash or a full disk leaves it: what it held
// before `from`, the first one after `after`.
std::string CutBefore(const std::string& text, const std::string& from,
                      const std::string& after = "") {
  // With the default empty after, the inner find gives 0 and the cut falls before the first from;
  // if after or from is not found, find gives npos and substr keeps the whole text. Example: from
  // "KnownErrorMode" after "[BITSYNC_1]" drops BITSYNC_1's last three keys and both IRIG sections.
  return text.substr(0, text.find(from, text.find(after)));
}

// A read logs one line naming what the file lacks, in card order, and leaves those fields as they
// were; a whole file, or one with more cards than are held, logs nothing.
TEST_F(SetupFileTest, LackingFilesAreNamedWhenRead) {
  const std::vector<CardData> cards(2);
  // Two constructed cards written to the configuration, so the whole text has a common area and
  // both cards' sections.
  ASSERT_TRUE(WriteSetupFile(Configuration(), Configuration(), "", cards));
  const std::string whole = ReadText(Configuration());
  const struct {
    const char* name;
    std::string text;
    size_t cards;
    std::string lacks;  // empty: no line
  } cases[] = {
      {"whole", whole, 2, ""},
      {"whole, read on fewer cards", whole, 1, ""},
      {"cut inside a section", CutBefore(whole, "KnownErrorMode", "[BITSYNC_1]"), 2,
       "[IRIG_0], [BITSYNC_1] KnownErrorMode, [BITSYNC_1] QuickReactMode, "
       "[BITSYNC_1] Do90DegClkOut, [IRIG_1]"},
      {"cut to its first key", CutBefore(whole, "[BITSYNC_0]"), 2,
       "[BITSYNC_0], [IRIG_0], [BITSYNC_1], [IRIG_1]"},
      {"without its common section", whole.substr(whole.find("[BITSYNC_0]")), 2, "[CommonArea]"},
      {"a card beyond those held without its IRIG section", CutBefore(whole, "[IRIG_1]"), 1,
       "[IRIG_1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(Configuration(), c.text);
    // Counted before the read, so that only the lines this read adds are checked.
    const size_t lines_before = LogMessages(1).size();
    std::vector<CardData> read(c.cards);
    std::string last_setup_file;
    ASSERT_TRUE(ReadSetupFile(Configuration(), Configuration(), last_setup_file, read));
    const std::vector<std::string> lines = LogMessages(1);
    if (c.lacks.empty()) {
      EXPECT_EQ(lines.size(), lines_before);
    } else {
      // Exactly one new line per read, however much is lacking; the last case shows that a file
      // holding BITSYNC_1 is expected to hold IRIG_1 too, though only one card is read.
      ASSERT_EQ(lines.size(), lines_before + 1);
      EXPECT_EQ(lines.back(),
                Configuration() + " lacks " + c.lacks + "; what it lacks was left as it was");
    }
  }
}

// The first two writes make the file and its backup both the whole old text; cutting the file then
// stands for a write that stopped partway.
TEST_F(SetupFileTest, AFileCutShortNeverReplacesAWholeBackup) {
  const std::vector<CardData> old_cards = TwoEditedCards();
  ASSERT_TRUE(WriteSetupFile(Path("PASS.ZORV"), Configuration(), "", old_cards));
  ASSERT_TRUE(WriteSetupFile(Path("PASS.ZORV"), Configuration(), "", old_cards));
  const std::string whole = ReadText(Path("PASS.ZORV"));
  WriteText(Path("PASS.ZORV"), CutBefore(whole, "[IRIG_1]"));

  std::vector<CardData> new_cards = old_cards;
  new_cards[0].bitsync_setup.BitRate = 9600;
  // The write still succeeds with the new file, but the cut file is kept out of the backup, which
  // stays the whole old text, and one line is logged.
  ASSERT_TRUE(WriteSetupFile(Path("PASS.ZORV"), Configuration(), "", new_cards));

  EXPECT_EQ(ReadText(Path("PASS.ZORV.BAK")), whole);
  EXPECT_THAT(ReadText(Path("PASS.ZORV")), ::testing::HasSubstr("BitRate=9600\r\n"));
  EXPECT_THAT(LogMessages(1), ::testing::ElementsAre(Path("PASS.ZORV") +
                                                     " lacks [IRIG_1]; it was "
                                                     "not copied over " +
                                                     Path("PASS.ZORV.BAK")));
}

// The file is made read only and the write runs without privileges, since a privileged process on
// POSIX can write despite permission bits; IsWriteDenied confirms the file refuses writes before
// the write is tried.
TEST_F(SetupFileTest, WriteProtectedFileIsLeftAsItWas) {
  const std::string old_text = "[BITSYNC_0]\r\nModel=TAVIN\r\n";
  WriteText(Path("RO.ZORV"), old_text);
  std::filesystem::permissions(Path("RO.ZORV"), std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::others_read);

  zorv_test::RunUnprivileged(Path(""), [&] {
    ASSERT_TRUE(platform::IsWriteDenied(Path("RO.ZORV")));
    // Expected to fail and leave the old text in place.
    EXPECT_FALSE(WriteSetupFile(Path("RO.ZORV"), Configuration(), "", TwoEditedCards()));
    EXPECT_EQ(ReadText(Path("RO.ZORV")), old_text);
  });
}

// A section's lines as the file holds them.
std::vector<std::string> SectionLines(const std::string& file, const std::string& section) {
  std::vector<std::string> lines;
  for (const platform::ProfileEntry& entry : platform::ReadProfileSection(file, section)) {
    lines.push_back(entry.key + "=" + entry.value);
  }
  return lines;
}

// Four cards are written, then the file is rewritten holding one card and then none: the sections
// of every card not held must come through each rewrite unchanged.
TEST_F(SetupFileTest, SectionsOfCardsNotHeldNowSurviveARewrite) {
  std::vector<CardData> four = TwoEditedCards();
  four.resize(4);
  four[3].bitsync_setup.BitRate = 777000;
  four[3].irig_setup.SourceFormat = 2;
  ASSERT_TRUE(WriteSetupFile(Configuration(), Configuration(), "", four));

  for (const size_t held : {size_t{1}, size_t{0}}) {
    SCOPED_TRACE(std::to_string(held) + " cards held");
    std::vector<CardData> fewer(four.begin(), four.begin() + static_cast<ptrdiff_t>(held));
    for (CardData& card : fewer) card.bitsync_setup.BitRate = 2000000;
    // Each rewrite turns the file before it into ZORVCFG.CFG.BAK, so comparing with the backup
    // shows each section came through this write as it was.
    ASSERT_TRUE(WriteSetupFile(Configuration(), Configuration(), "", fewer));

    const std::string after = ReadText(Configuration());
    for (size_t n = held; n < four.size(); ++n) {
      for (const char* prefix : {"BITSYNC_", "IRIG_"}) {
        const std::string section = prefix + std::to_string(n);
        EXPECT_EQ(SectionLines(Configuration(), section),
                  SectionLines(Path("ZORVCFG.CFG.BAK"), section))
            << section;
        // Guards against both files lacking the section, which would make the comparison above
        // pass.
        EXPECT_FALSE(SectionLines(Configuration(), section).empty()) << section;
      }
    }
    // The kept BITSYNC_3 still sits among the BITSYNC sections, before the first IRIG section.
    EXPECT_LT(after.find("[BITSYNC_3]"), after.find("[IRIG_0]"));
    std::vector<CardData> read(4);
    std::string last_setup_file;
    ASSERT_TRUE(ReadSetupFile(Configuration(), Configuration(), last_setup_file, read));
    EXPECT_EQ(Describe(read[3]), Describe(AsReadBack(four[3])));
    if (held == 1) {
      // With one card held, that card's new rate is written while the other three keep theirs.
      EXPECT_EQ(read[0].bitsync_setup.BitRate, 2000000u);
    }
  }
  EXPECT_THAT(ReadText(Configuration()), ::testing::HasSubstr("BitRate=777000\r\n"));
}

// For an empty folder and for one with a file in it, the write fails, the folder stays and no
// backup is made; IsSetupFilePlace refuses a folder but accepts a name with nothing there yet.
TEST_F(SetupFileTest, AFolderInPlaceOfTheFileIsLeftAlone) {
  for (const bool empty : {true, false}) {
    const std::string folder = Path(empty ? "EMPTY.ZORV" : "FULL.ZORV");
    std::filesystem::create_directory(folder);
    if (!empty) WriteText(folder + "/INSIDE.ZORV", "[BITSYNC_0]\r\n");

    EXPECT_FALSE(WriteSetupFile(folder, Configuration(), "", TwoEditedCards()));

    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    EXPECT_FALSE(std::filesystem::exists(folder + ".BAK")) << folder;
    EXPECT_FALSE(IsSetupFilePlace(folder));
  }
  EXPECT_TRUE(IsSetupFilePlace(Path("NEW.ZORV")));
}

// One file for CheckSetupFile: its bytes and the exact list of problems expected, in order.
struct CheckedFile {
  const char* name;
  std::string content;
  std::vector<std::string> problems;
};

// CheckSetupFile returns one line for a file that cannot be a setup file at all, and otherwise one
// line per value or key it cannot take, in file order, each with its section and key=value but
// without the "read as" or "kept" tail a read logs.
TEST_F(SetupFileTest, CheckNamesEveryValueItCannotTakeAndEveryUnfitFile) {
  const CheckedFile cases[] = {
      {"binary junk",
       "\x01\x02junk\x00\xff\r\n[BITSYNC_0]\r\n"s,
       {"holds control bytes: not a text file"}},
      {"empty", "", {"holds no BITSYNC_n or IRIG_n section"}},
      {"only other sections",
       "[Station]\r\nName=North\r\n",
       {"holds no BITSYNC_n or IRIG_n section"}},
      {"UTF-16", "\xFF\xFE[\0B\0]\0"s, {"is UTF-16 text; setup files are 8-bit text"}},
      {"CR line ends",
       "[BITSYNC_0]\rModel=KELT_20\rBitRate=5\r",
       {"has line ends of CR alone, which read as one line"}},
      {"values and keys",
       "[BITSYNC_0]\r\nModel=KELT_99\r\nInputCode=FOO\r\nBitRate=3e6\r\nPattern15Bit=maybe\r\n"
       "Modle=KELT_20\r\n[IRIG_1]\r\nSourceFormat=IRIG C\r\n",
       {"[BITSYNC_0] Model=KELT_99: not a model", "[BITSYNC_0] InputCode=FOO: not an input code",
        "[BITSYNC_0] BitRate=3e6: not a whole number of bits per second",
        "[BITSYNC_0] Pattern15Bit=maybe: neither YES nor NO",
        "[BITSYNC_0] Modle=KELT_20: no such key",
        "[IRIG_1] SourceFormat=IRIG C: not an IRIG code"}},
      {"bit rate beyond the model on a card not held",
       "[BITSYNC_2]\r\nModel=KELT_10\r\nBitRate=50000000\r\n",
       {"[BITSYNC_2] BitRate=50000000: outside 10 to 10000000 bit/s for KELT_10 with NRZL"}},
      {"loop bandwidth of another model",
       "[BITSYNC_0]\r\nModel=TAVIN\r\nLoopBandwidth=0.01\r\n",
       {"[BITSYNC_0] LoopBandwidth=0.01: not a loop bandwidth of TAVIN"}},
      {"alarm thresholds",
       "[ALARMS_3]\r\nLockLost=sure\r\nLockLostSeconds=-1\r\nEsNoBelowDb=8,5\r\n"
       "BerAbove=lots\r\nIrigOffsetMs=1e12\r\nLockLostAfter=3\r\n",
       {"[ALARMS_3] LockLost=sure: neither YES nor NO",
        "[ALARMS_3] LockLostSeconds=-1: outside 0 to 86400",
        "[ALARMS_3] EsNoBelowDb=8,5: not a number", "[ALARMS_3] BerAbove=lots: not a number",
        "[ALARMS_3] IrigOffsetMs=1e12: outside 0.001 to 86400000",
        "[ALARMS_3] LockLostAfter=3: no such key"}},
  };
  // Checked against one card held, yet the BITSYNC_2 case is still checked against its model's
  // limits.
  const std::vector<CardData> cards(1);
  for (const CheckedFile& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(Path("CHECK.ZORV"), c.content);
    EXPECT_EQ(CheckSetupFile(Path("CHECK.ZORV"), cards), c.problems);
  }

  // A folder gets a single line of its own.
  std::filesystem::create_directory(Path("FOLDER.ZORV"));
  EXPECT_EQ(CheckSetupFile(Path("FOLDER.ZORV"), cards),
            std::vector<std::string>{"is a folder, not a setup file"});
  WriteText(Path("HUGE.ZORV"), "[BITSYNC_0]\r\n");
  // 64 << 20 is 67108864 bytes, so the file is one byte over 64 MiB; only the size line is
  // expected, though the zero bytes resize_file adds would otherwise count as control bytes.
  std::filesystem::resize_file(Path("HUGE.ZORV"), (64u << 20) + 1);
  EXPECT_EQ(CheckSetupFile(Path("HUGE.ZORV"), cards),
            std::vector<std::string>{"is larger than 64 MiB: not a setup file"});
}

// Whatever the program writes must check clean, whether the check holds one card or four: a
// four-card file, a one-card file and the configuration with its common area.
TEST_F(SetupFileTest, CheckPassesEverythingTheProgramWritesOnAnyNumberOfCards) {
  std::vector<CardData> written = TwoEditedCards();
  written.resize(4);
  written[2].bitsync_setup.LoopBandwidth = 8;
  written[3].bitsync_setup.Model = 1;
  written[3].bitsync_setup.LoopBandwidth = -1;
  // A written BerTestingEnabled=YES must not be flagged, though reading never takes it.
  written[3].bitsync_setup.BerTestingEnabled = 1;
  ASSERT_TRUE(WriteSetupFile(Path("FOUR.ZORV"), Configuration(), "", written));
  ASSERT_TRUE(WriteSetupFile(Path("ONE.ZORV"), Configuration(), "",
                             std::span<const CardData>(written).first(1)));
  // ONE.ZORV exists by now, so the common area names a real file.
  ASSERT_TRUE(WriteSetupFile(Configuration(), Configuration(), Path("ONE.ZORV"), written));

  for (const std::string& file : {Path("FOUR.ZORV"), Path("ONE.ZORV"), Configuration()}) {
    for (const size_t held : {size_t{1}, size_t{4}}) {
      SCOPED_TRACE(file + " on " + std::to_string(held) + " cards");
      EXPECT_THAT(CheckSetupFile(file, std::span<const CardData>(written).first(held)),
                  ::testing::IsEmpty());
    }
  }
}

// The checked read takes names in any case and the input source without its bracketed part, in a
// file with a byte order mark and LF line ends; none of these counts as a problem or a replaced
// value.
TEST_F(SetupFileTest, CheckedNamesAreTakenInAnyCaseAndInThePlainForm) {
  WriteText(Path("PLAIN.ZORV"),
            "\xEF\xBB\xBF[bitsync_0]\nmodel=keltv2_20\nInputSource=se_input 7\nInputCode=Biol\n"
            "LoopBandwidth=0.05\n[irig_0]\nSourceFormat=irig g\n");
  std::vector<CardData> cards(1);

  EXPECT_THAT(CheckSetupFile(Path("PLAIN.ZORV"), cards), ::testing::IsEmpty());
  std::string last_setup_file;
  ASSERT_TRUE(ReadCheckedSetupFile(Path("PLAIN.ZORV"), Configuration(), last_setup_file, cards));

  // keltv2_20 as model 4, "se_input 7" as source 6, Biol as code 3, 0.05 as bandwidth code 5, irig
  // g as source 2.
  EXPECT_EQ(cards[0].bitsync_setup.Model, 4);
  EXPECT_EQ(cards[0].bitsync_setup.InputSource, 6);
  EXPECT_EQ(cards[0].bitsync_setup.InputCode, 3);
  EXPECT_EQ(cards[0].bitsync_setup.LoopBandwidth, 5);
  EXPECT_EQ(cards[0].irig_setup.SourceFormat, 2);
  // Nothing logged as replaced: the names were taken, not turned into code 0.
  EXPECT_THAT(ReplacedValueLines(), ::testing::IsEmpty());
}

// The alarms a card has, as the setup file tests compare them.
std::string DescribeAlarms(const AlarmSettings& a) {
  std::ostringstream text;
  text << a.lock_lost << " " << a.lock_lost_s << " " << a.es_no_low << " " << a.es_no_below_db
       << " " << a.es_no_low_s << " " << a.ber_high << " " << a.ber_above << " "
       << a.irig_not_decoding << " " << a.irig_offset << " " << a.irig_offset_ms;
  return text.str();
}

// Card 0's alarms stay as constructed and get no section; card 1 has several alarms on; card 2
// changes only a threshold, its alarm off, and still gets a section.
TEST_F(SetupFileTest, AlarmsRoundTripInASectionOfTheirOwnOnlyWhereSet) {
  std::vector<CardData> written = TwoEditedCards();
  written.resize(3);
  AlarmSettings& alarms = written[1].alarms;
  alarms.lock_lost = true;
  alarms.lock_lost_s = 2.5;
  alarms.es_no_below_db = -3.25;
  alarms.ber_high = true;
  alarms.ber_above = 2e-7;
  alarms.irig_not_decoding = true;
  alarms.irig_offset_ms = 0.5;
  // Off, its threshold kept.
  written[2].alarms.es_no_low_s = 600;
  ASSERT_TRUE(WriteSetupFile(Path("ALARMS.ZORV"), Configuration(), "", written));
  const std::string text = ReadText(Path("ALARMS.ZORV"));

  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("[ALARMS_0]")));
  EXPECT_THAT(KeysOf(text, "ALARMS_1"),
              ::testing::ElementsAre("LockLost", "LockLostSeconds", "EsNoLow", "EsNoBelowDb",
                                     "EsNoLowSeconds", "BerHigh", "BerAbove", "IrigNotDecoding",
                                     "IrigOffset", "IrigOffsetMs"));
  // The section opens with LockLost and its seconds as written: YES and 2.5.
  EXPECT_THAT(text, ::testing::HasSubstr("[ALARMS_1]\r\nLockLost=YES\r\nLockLostSeconds=2.5\r\n"));
  // A small threshold is written in exponent form, as the standard stream prints 2e-7 by default.
  EXPECT_THAT(text, ::testing::HasSubstr("BerAbove=2e-07\r\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("[ALARMS_2]"));
  // The check takes everything just written, alarms included.
  EXPECT_THAT(CheckSetupFile(Path("ALARMS.ZORV"), written), ::testing::IsEmpty());

  std::vector<CardData> read(3);
  std::string last_setup_file;
  ASSERT_TRUE(ReadSetupFile(Path("ALARMS.ZORV"), Configuration(), last_setup_file, read));
  for (size_t n = 0; n < read.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(DescribeAlarms(read[n].alarms), DescribeAlarms(written[n].alarms));
  }
  // Alarms read back exactly, and nothing is logged.
  EXPECT_THAT(LogMessages(1), ::testing::IsEmpty());

  // Kept for a card not held today, as the other sections are.
  ASSERT_TRUE(WriteSetupFile(Path("ALARMS.ZORV"), Configuration(), "",
                             std::span<const CardData>(written).first(1)));
  // Written with one card held, ALARMS_1 of the card not held survives.
  EXPECT_THAT(ReadText(Path("ALARMS.ZORV")),
              ::testing::HasSubstr("[ALARMS_1]\r\nLockLost=YES\r\nLockLostSeconds=2.5\r\n"));
}

// A file from before the alarms reads as it always did: the setups as written, the alarms in
// memory left alone, nothing logged; and a program that sets no alarm writes none.
TEST_F(SetupFileTest, AFileWithoutAlarmsReadsAsBefore) {
  // A file laid out as the program writes it, but with no ALARMS section.
  const std::string old_file =
      "[CommonArea]\r\nLastSetupFile=\r\n[BITSYNC_0]\r\nModel=KELT_20\r\n"
      "InputSource=SE_INPUT 7 ( J1-35)\r\nInputCode=BIOL\r\nOutputCode=NRZL\r\n"
      "LoopBandwidth=0.1\r\nBitRate=2000000\r\nBitDecisionDetector=YES\r\n"
      "StartupAutoTestEnabled=NO\r\nPattern15Bit=NO\r\nNrzlDcOutputDisabledAtSymbolUnlock=NO\r\n"
      "NrzlDcOutputDisabledAtEsNo5Db=NO\r\nPcmEncoderOutputDisabledAtSymbolUnlock=NO\r\n"
      "PcmEncoderOutputDisabledAtEsNo5Db=NO\r\nBerTestingEnabled=NO\r\nExtBerMode=NO\r\n"
      "KnownErrorMode=NO\r\nQuickReactMode=YES\r\nDo90DegClkOut=NO\r\n[IRIG_0]\r\n"
      "SourceFormat=IRIG A\r\nSourceExternal=YES\r\nFlywheelEnabled=YES\r\n"
      "GeneratorFormat=IRIG B\r\n";
  WriteText(Configuration(), old_file);
  std::vector<CardData> fresh(1);
  std::vector<CardData> with_alarms(1);
  with_alarms[0].alarms.lock_lost = true;
  with_alarms[0].alarms.irig_offset_ms = 20;
  const AlarmSettings alarms_before = with_alarms[0].alarms;
  std::string last_setup_file;

  // Read twice, once into a constructed card and once into one with alarms set, to show the setups
  // come wholly from the file while the alarms stay as memory had them.
  ASSERT_TRUE(ReadSetupFile(Configuration(), Configuration(), last_setup_file, fresh));
  ASSERT_TRUE(ReadSetupFile(Configuration(), Configuration(), last_setup_file, with_alarms));

  EXPECT_EQ(Describe(fresh[0]), Describe(with_alarms[0]));
  EXPECT_EQ(fresh[0].bitsync_setup.BitRate, 2000000u);
  // IRIG A reads as source 1.
  EXPECT_EQ(fresh[0].irig_setup.SourceFormat, 1);
  EXPECT_EQ(DescribeAlarms(fresh[0].alarms), DescribeAlarms(AlarmSettings{}));
  // A file without ALARMS_n neither resets nor fills in the alarms a card already has.
  EXPECT_EQ(DescribeAlarms(with_alarms[0].alarms), DescribeAlarms(alarms_before));
  EXPECT_THAT(LogMessages(1), ::testing::IsEmpty());
  EXPECT_THAT(CheckSetupFile(Configuration(), fresh), ::testing::IsEmpty());

  // Rewriting the constructed card gives the same bytes: no ALARMS section for alarms as
  // constructed, and every key in the same order and form.
  ASSERT_TRUE(WriteSetupFile(Configuration(), Configuration(), "", fresh));
  EXPECT_EQ(ReadText(Configuration()), old_file);
}

// Where file names ignore case the path is kept in upper case, folders included; where case counts
// it is kept as chosen.
TEST(SetupFilePath, KeepsItsCaseWhereFileNamesDo) {
  const std::string chosen = "C:\\Setups\\Pass1.zorv";
  EXPECT_EQ(SetupFilePathAsKept(chosen),
            platform::FileNamesAreCaseSensitive() ? chosen : "C:\\SETUPS\\PASS1.ZORV");
}

}  // namespace
