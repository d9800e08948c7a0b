// zorvctl's commands run inside the test against the fake library, on virtual time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "tests/common/ScopedEnvironmentVariable.h"
#include "tests/tools/JsonDocs.h"
#include "tests/tools/JsonReader.h"
#include "tests/tools/ZorvctlTestFixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Installs the fake before each test, so every Run goes through fake_, whose counters (open_calls,
// the setup loads, last_card) record what the command did to the cards.
class SessionTest : public ZorvctlTest {
 protected:
  void SetUp() override {
    ZorvctlTest::SetUp();
    fake_ = &InstallFake();
  }

  // Parses out_ as one JSON value per line; when any line does not parse, the failure is reported
  // with the output and an empty vector comes back, so the caller's size checks fail rather than
  // index past the end.
  std::vector<JsonValue> JsonLines() const {
    auto lines = ReadJsonLines(out_);
    EXPECT_TRUE(lines) << out_;
    return lines.value_or(std::vector<JsonValue>{});
  }

  FakeZorvDllState* fake_ = nullptr;
};

// While the single-instance name is held, the command refuses before it opens the library
// (open_calls 0) or writes its log; once the guard leaves scope the same command runs and logs.
TEST_F(SessionTest, RefusesWhileTheOperatorProgramsNameIsTaken) {
  {
    const platform::InstanceGuard zorv_app(kSingleInstanceName, LockFolder());
    EXPECT_EQ(Run({"list"}), 1);
    EXPECT_EQ(err_,
              "zorvctl: ZorvApp or another zorvctl is running; zorvctl does not drive the cards "
              "beside it\n");
    EXPECT_EQ(out_, "");
    EXPECT_EQ(fake_->open_calls, 0);
    EXPECT_FALSE(std::filesystem::exists(Path("zorvctl.Log")));
  }
  EXPECT_EQ(Run({"list"}), 0) << err_;
  EXPECT_EQ(fake_->open_calls, 1);
  // The log lines end in CR LF and record the command as it was given.
  EXPECT_THAT(ReadText(Path("zorvctl.Log")), HasSubstr("  zorvctl list\r\n"));
}

// A headless station's monitor runs as a service: the command refused beside it says how to
// stop it.
TEST_F(SessionTest, RefusedBesideTheMonitorServiceItSaysHowToStopIt) {
  // The service marker folder beside the held name adds a second line saying how to stop and
  // disable the service.
  std::filesystem::create_directory(ServiceMarker());
  const platform::InstanceGuard monitor(kSingleInstanceName, LockFolder());
  EXPECT_EQ(Run({"status"}), 1);
  EXPECT_EQ(err_,
            "zorvctl: ZorvApp or another zorvctl is running; zorvctl does not drive the cards "
            "beside it\n"
            "zorvctl: zorvctl monitor runs as the service zorv-monitor: stop it with 'systemctl "
            "stop zorv-monitor' (and 'systemctl disable zorv-monitor' to keep it from starting "
            "at boot)\n");
  EXPECT_EQ(fake_->open_calls, 0);
}

TEST_F(SessionTest, StatusWatchReadsAtEachPeriodUntilCtrlCAndHoldsTheNameMeanwhile) {
  // An interrupt after 5 s of virtual time with a 2 s period lets three readings through, numbered
  // 1 to 3 in their reading key.
  clock_.InterruptAfterMilliseconds(5000);

  EXPECT_EQ(Run({"status", "--card", "2", "--watch", "2", "--json"}), 0) << err_;

  const std::vector<JsonValue> readings = JsonLines();
  ASSERT_EQ(readings.size(), 3u) << out_;
  for (size_t i = 0; i < readings.size(); ++i) {
    const JsonValue& reading = readings[i];
    EXPECT_EQ(reading["card"].number, 2);
    EXPECT_EQ(reading["reading"].number, static_cast<double>(i + 1));
    EXPECT_EQ(reading["lock"].text, "LOCK");
    EXPECT_EQ(reading["irig_time"].number, 86400.5);
    EXPECT_EQ(reading["irig_status_text"].text, "INTERNAL RTC");
    EXPECT_TRUE(reading["polled"].boolean);
    EXPECT_TRUE(reading["complete"].boolean);
    EXPECT_EQ(reading["es_no_db"].number, 12.3);
    EXPECT_EQ(reading["built_in_test"].items.size(), 5u);
    // No bit error test runs: no error count and no rate to show.
    EXPECT_TRUE(reading["error_count"].IsNull());
    EXPECT_TRUE(reading["ber"].IsNull());
  }
  // last_card holds the index of the card last called: 1 for --card 2, as cards count from 1 on
  // the command line and from 0 in the setup sections.
  EXPECT_EQ(fake_->last_card.load(), 1);
  // The name must stay held across the waits between readings, so no other instance can start in
  // the gaps.
  EXPECT_TRUE(clock_.NameTakenWhileSleeping());
  EXPECT_EQ(err_, "");
}

// Real time: the program's watcher thread waits on its own while the card's call does not
// return; the bounds are a few seconds. The call lasts on the virtual clock.
TEST_F(SessionTest, ACardThatKeepsZorvctlWaitingIsNamedAtCtrlCAndASecondCtrlCEndsAtOnce) {
  // The library call for card index 1, card 2, blocks until stalled_card is reset to -1; the
  // operator thread moves virtual time and interrupts while Run blocks the main thread.
  fake_->stalled_card = 1;
  std::thread operator_thread([&] {
    EXPECT_TRUE(Eventually([&] { return fake_->stalled_calls > 0; }));
    // 10 s of virtual time is past the two-second limit, so the watcher writes the line about the
    // card, which ends in " s\n".
    clock_.AdvanceMilliseconds(10'000);
    EXPECT_TRUE(Eventually([&] { return ErrorsSoFar().ends_with(" s\n"); }));
    // The first Ctrl+C does not end the run, since the command still waits on the card; it only
    // says a second one will.
    platform::RequestInterrupt();
    EXPECT_TRUE(
        Eventually([&] { return ErrorsSoFar().find("Ctrl+C again") != std::string::npos; }));
    platform::RequestInterrupt();
    // The second Ctrl+C calls the end-process hook, which here only counts; the stalled call is
    // then released so Run can return.
    EXPECT_TRUE(Eventually([&] { return end_process_calls > 0; }));
    // What ending the process does to the call, here where it cannot end.
    fake_->stalled_card = -1;
  });

  EXPECT_EQ(Run({"status"}), 1);

  operator_thread.join();
  // Three lines in order: the card named once when it stops answering, the waiting note at the
  // first Ctrl+C, and the end at the second.
  EXPECT_THAT(err_, ::testing::StartsWith(
                        "zorvctl: card 2 does not answer; the library gives up within 154 s\n"
                        "zorvctl: waiting for card 2, which does not answer; the library gives up "
                        "on it within 154 s. Ctrl+C again ends zorvctl now\n"
                        "zorvctl: ended at the second Ctrl+C\n"));
  EXPECT_EQ(end_process_calls, 1);
  EXPECT_THAT(ReadText(Path("zorvctl.Log")), HasSubstr("PROGRAM END"));
  // end_process_calls is reset so later tests start counting from zero.
  end_process_calls = 0;
}

TEST_F(SessionTest, StatusOfACardThatIsNotPolledReadsNoSlowValues) {
  // With this highest input source the card is not polled: the second card's reading has polled
  // false and no slow values.
  fake_->max_input_source = 3;

  EXPECT_EQ(Run({"status", "--json"}), 0) << err_;

  const std::vector<JsonValue> readings = JsonLines();
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_FALSE(readings[1]["polled"].boolean);
  EXPECT_TRUE(readings[1]["es_no_db"].IsNull());
  EXPECT_TRUE(readings[1]["built_in_test"].IsNull());
}

TEST_F(SessionTest, StatusWhoseReadsFailShowsWhatItHasAndFails) {
  // Every status read fails: one line names all failing cards and the exit is 1, yet the readings
  // still print, the unread lock as n/a.
  fake_->result = kZorvApiBitsyncStatusFailed;

  EXPECT_EQ(Run({"status"}), 1);

  EXPECT_EQ(err_, "zorvctl: status: cards 1, 2 did not answer every read\n");
  // The lock state was never read: it is not shown as a state.
  EXPECT_THAT(out_, HasSubstr("card 2  n/a"));
  EXPECT_THAT(out_, HasSubstr("(some reads failed: their values are the previous ones)"));
}

// Setups kept beside a command that only reads are not sent: reading never programs a card.
TEST_F(SessionTest, ReadingCommandsProgramNothingBesideKeptSetups) {
  // The configuration keeps setups for card 1; status, list and a two-second monitor must each
  // leave both load counters at zero.
  WriteText(
      Path("ZORVCFG.CFG"),
      "[BITSYNC_0]\r\nModel=KELT_20\r\nBitRate=2000000\r\n[IRIG_0]\r\nSourceFormat=IRIG A\r\n");
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"status"}, {"list"}, {"monitor", "--seconds", "2"}}) {
    SCOPED_TRACE(command[0]);
    EXPECT_EQ(Run(command), 0) << err_;
    EXPECT_EQ(fake_->bitsync_setup_loads, 0);
    EXPECT_EQ(fake_->irig_setup_loads, 0);
  }
}

TEST_F(SessionTest, ACardOutsideThoseInUseIsAFailedOperation) {
  // Only 2 cards are in use, so --card 3 is refused before any setup is loaded.
  EXPECT_EQ(Run({"ber", "--card", "3", "--seconds", "1"}), 1);
  EXPECT_EQ(err_, "zorvctl: ber: there is no card 3; 2 cards are in use\n");
  EXPECT_EQ(fake_->bitsync_setup_loads, 0);
}

TEST_F(SessionTest, BerRunsOneReadingASecondThenTurnsTheTestOff) {
  // The fake reports 7 errors for 7000 bits, a rate of 0.001; three seconds give three progress
  // readings at 1, 2 and 3 s, then one summary.
  fake_->bit_count = 7000;

  EXPECT_EQ(
      Run({"ber", "--card", "2", "--seconds", "3", "--pattern", "11", "--forced-errors", "--json"}),
      0)
      << err_;

  const std::vector<JsonValue> readings = JsonLines();
  ASSERT_EQ(readings.size(), 4u) << out_;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(readings[i]["reading"].text, "progress");
    EXPECT_EQ(readings[i]["elapsed_s"].number, static_cast<double>(i + 1));
    EXPECT_EQ(readings[i]["bit_count"].number, 7000);
    EXPECT_EQ(readings[i]["error_count"].number, 7);
    EXPECT_DOUBLE_EQ(readings[i]["ber"].number, 0.001);
  }
  const JsonValue& summary = readings[3];
  EXPECT_EQ(summary["reading"].text, "summary");
  EXPECT_EQ(summary["elapsed_s"].number, 3);
  EXPECT_EQ(summary["pattern"].number, 11);
  EXPECT_TRUE(summary["forced_errors"].boolean);
  EXPECT_FALSE(summary["external"].boolean);
  EXPECT_FALSE(summary["interrupted"].boolean);

  // Two loads: the first turns the test on with the asked options, the second, after the test,
  // turns it and forced errors off.
  ASSERT_EQ(fake_->bitsync_setup_loads, 2);
  const BitsyncSetup& during = fake_->bitsync_setups[0];
  EXPECT_EQ(during.BerTestingEnabled, 1);
  EXPECT_EQ(during.KnownErrorMode, 1);
  EXPECT_EQ(during.Pattern15Bit, 0);
  EXPECT_EQ(during.ExtBerMode, 0);
  const BitsyncSetup& after = fake_->bitsync_setups[1];
  EXPECT_EQ(after.BerTestingEnabled, 0);
  EXPECT_EQ(after.KnownErrorMode, 0);
  EXPECT_EQ(after.Pattern15Bit, 1) << "the pattern was for this test only";
  EXPECT_EQ(fake_->last_card.load(), 1);
}

TEST_F(SessionTest, BerPutsTheKeptSetupBackWithForcedErrorsOff) {
  // The kept setup has KnownErrorMode YES, yet without --forced-errors the test runs with it off,
  // and the setup put back has it off too; the kept bit rate carries through both loads.
  WriteText(Path("ZORVCFG.CFG"),
            "[BITSYNC_0]\r\nModel=KELT_20\r\nBitRate=2000000\r\nKnownErrorMode=YES\r\n");

  fake_->bit_count = 7000;

  EXPECT_EQ(Run({"ber", "--card", "1", "--seconds", "1"}), 0) << err_;

  // The kept setup with the test on, then off again.
  ASSERT_EQ(fake_->bitsync_setup_loads, 2);
  EXPECT_EQ(fake_->bitsync_setups[0].BitRate, 2000000u);
  EXPECT_EQ(fake_->bitsync_setups[0].KnownErrorMode, 0) << "no --forced-errors";
  const BitsyncSetup& after = fake_->bitsync_setups[1];
  EXPECT_EQ(after.BitRate, 2000000u);
  EXPECT_EQ(after.BerTestingEnabled, 0);
  EXPECT_EQ(after.KnownErrorMode, 0) << "as the card window leaves a test";
}

TEST_F(SessionTest, BerCutShortByCtrlCStillTurnsTheTestOff) {
  // Ctrl+C after 1.5 s of a 60 s external test: one progress reading at 1.0 s, a summary marked
  // interrupted, exit 1, and the second load still turns the test off.
  clock_.InterruptAfterMilliseconds(1500);

  EXPECT_EQ(Run({"ber", "--card", "1", "--seconds", "60", "--external"}), 1);

  EXPECT_EQ(err_, "zorvctl: ber: interrupted; the test is off again\n");
  EXPECT_THAT(out_, HasSubstr("card 1  elapsed 1.0 s"));
  EXPECT_THAT(out_, HasSubstr("summary: 15-bit external pattern, forced errors off"));
  EXPECT_THAT(out_, HasSubstr("(interrupted)"));
  EXPECT_THAT(out_, ::testing::Not(HasSubstr("elapsed 2.0 s")));
  ASSERT_EQ(fake_->bitsync_setup_loads, 2);
  EXPECT_EQ(fake_->bitsync_setups[0].ExtBerMode, 1);
  EXPECT_EQ(fake_->bitsync_setups[1].BerTestingEnabled, 0);
}

TEST_F(SessionTest, BerWithoutBitsMeasuresNoRateAndFails) {
  // No bit counted: all three readings (two progress, one summary) have a null ber and the command
  // fails, with the test still turned off.
  fake_->bit_count = 0;

  EXPECT_EQ(Run({"ber", "--card", "1", "--seconds", "2", "--json"}), 1);

  EXPECT_EQ(err_, "zorvctl: ber: card 1 counted no bit; no bit error rate\n");
  const std::vector<JsonValue> readings = JsonLines();
  ASSERT_EQ(readings.size(), 3u) << out_;
  for (const JsonValue& reading : readings) EXPECT_TRUE(reading["ber"].IsNull());
  EXPECT_EQ(fake_->bitsync_setups[1].BerTestingEnabled, 0) << "the test is off again";
}

TEST_F(SessionTest, BerWithoutLockMeasuresNoRateAndFails) {
  fake_->bit_count = 7000;
  // Status 1 keeps the card in SEARCH: the counts are shown, but the rate is n/a and the lost lock
  // fails the command.
  fake_->bitsync_status = 1;

  EXPECT_EQ(Run({"ber", "--card", "2", "--seconds", "1"}), 1);

  EXPECT_EQ(err_, "zorvctl: ber: card 2 lost its lock during the test; no bit error rate\n");
  EXPECT_THAT(out_, HasSubstr("bits 7000  errors 7  BER n/a  SEARCH  PRN correlator"));
  EXPECT_THAT(out_, HasSubstr("(lock lost during the test)"));
}

// The measured 1.0E-3 passes a limit of 1e-2 and an equal limit of 0.001; only a rate strictly
// above the limit, as with 1e-4, fails, and both numbers are shown in the same E form.
TEST_F(SessionTest, MaxBerMakesTheTestAPassOrFail) {
  fake_->bit_count = 7000;  // and 7 errors: 1.0E-3
  struct Case {
    const char* max_ber;
    int exit_code;
    std::string error;
  };
  const Case cases[] = {
      {"1e-2", 0, ""},
      {"0.001", 0, ""},
      {"1e-4", 1,
       "zorvctl: ber: card 1 bit error rate 1.0000E-0003 is above --max-ber 1.0000E-0004\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_ber);
    EXPECT_EQ(Run({"ber", "--card", "1", "--seconds", "1", "--max-ber", c.max_ber}), c.exit_code);
    EXPECT_EQ(err_, c.error);
  }
}

TEST_F(SessionTest, BerIsRefusedOnACardTheCardWindowWouldNotPoll) {
  // A card that is not polled is refused before any setup load, since its test could not be read.
  fake_->max_input_source = 3;

  EXPECT_EQ(Run({"ber", "--card", "1", "--seconds", "5"}), 1);

  EXPECT_EQ(err_,
            "zorvctl: ber: card 1 cannot run a bit error test: its bit synchronizer does not "
            "read commands back\n");
  EXPECT_EQ(fake_->bitsync_setup_loads, 0);
}

TEST_F(SessionTest, IrigProgramsTheReaderAndKeepsTheSetup) {
  // --code G is stored as SourceFormat 2, --external as 1 and flywheel off as 0; the line read
  // back names them, and the configuration keeps them in IRIG_0 in named form.
  EXPECT_EQ(Run({"irig", "--card", "1", "--code", "G", "--external", "--flywheel", "off"}), 0)
      << err_;

  ASSERT_EQ(fake_->irig_setup_loads, 1);
  EXPECT_EQ(fake_->irig_setups[0].SourceFormat, 2);
  EXPECT_EQ(fake_->irig_setups[0].SourceExternal, 1);
  EXPECT_EQ(fake_->irig_setups[0].FlywheelEnabled, 0);
  EXPECT_EQ(out_,
            "card 1 IRIG: IRIG G, External, flywheel Off, time 001:00:00:00.500, status RTC\n");
  const std::string configuration = ReadText(Path("ZORVCFG.CFG"));
  EXPECT_THAT(configuration, HasSubstr("[IRIG_0]\r\nSourceFormat=IRIG G\r\nSourceExternal=YES\r\n"
                                       "FlywheelEnabled=NO\r\n"));

  // The next run starts from the kept setup.
  EXPECT_EQ(Run({"irig", "--card", "1", "--internal"}), 0) << err_;
  // The second run changes only the source: the format G comes from the setup the first run kept.
  ASSERT_EQ(fake_->irig_setup_loads, 2);
  EXPECT_EQ(fake_->irig_setups[1].SourceFormat, 2);
  EXPECT_EQ(fake_->irig_setups[1].SourceExternal, 0);
}

TEST_F(SessionTest, LoadProgramsEveryCardAndSaveWritesTheSetupsBack) {
  // BerTestingEnabled=YES is loaded as 0, so load never starts a test; card 2, which has no
  // bitsync section here, keeps a bit rate of 1024000, and quick react from card 1's section does
  // not reach it.
  WriteText(Path("pass.zorv"),
            "[BITSYNC_0]\r\nModel=KELT_10\r\nBitRate=2000000\r\nQuickReactMode=YES\r\n"
            "BerTestingEnabled=YES\r\n[IRIG_1]\r\nSourceFormat=IRIG A\r\n");

  EXPECT_EQ(Run({"load", "pass.zorv"}), 0) << err_;

  ASSERT_EQ(fake_->bitsync_setup_loads, 2);
  EXPECT_EQ(fake_->bitsync_setups[0].Model, 1);
  EXPECT_EQ(fake_->bitsync_setups[0].BitRate, 2000000u);
  EXPECT_EQ(fake_->bitsync_setups[0].BerTestingEnabled, 0);
  EXPECT_EQ(fake_->bitsync_setups[1].BitRate, 1024000u);
  EXPECT_EQ(fake_->quick_react_mode.load(), 0) << "card 2 keeps its own quick react byte";
  ASSERT_EQ(fake_->irig_setup_loads, 2);
  EXPECT_EQ(fake_->irig_setups[1].SourceFormat, 1);
  EXPECT_THAT(out_, HasSubstr("card 1: KELT_10, SE_INPUT 2, NRZL to NRZL, 2000000 bit/s, quick "
                              "react on; IRIG B, Internal RTC, flywheel Enabled\n"));
  const std::string kept = SetupFilePathAsKept(Path("pass.zorv"));
  EXPECT_THAT(ReadText(Path("ZORVCFG.CFG")), HasSubstr("LastSetupFile=" + kept + "\r\n"));

  // save writes every card's setups, without the CommonArea section, and makes the copy the kept
  // last setup file.
  EXPECT_EQ(Run({"save", Path("copy.zorv")}), 0) << err_;
  EXPECT_EQ(out_,
            "saved the setups of 2 cards to " + SetupFilePathAsKept(Path("copy.zorv")) + "\n");

  const std::string copy = ReadText(SetupFilePathAsKept(Path("copy.zorv")));
  EXPECT_THAT(copy, HasSubstr("[BITSYNC_0]\r\nModel=KELT_10\r\n"));
  EXPECT_THAT(copy, HasSubstr("BitRate=2000000\r\n"));
  EXPECT_THAT(copy, HasSubstr("[IRIG_1]\r\nSourceFormat=IRIG A\r\n"));
  EXPECT_THAT(copy, ::testing::Not(HasSubstr("CommonArea")));
  EXPECT_THAT(ReadText(Path("ZORVCFG.CFG")),
              HasSubstr("LastSetupFile=" + SetupFilePathAsKept(Path("copy.zorv")) + "\r\n"));
}

// Three bad files each name every problem, then one closing line; nothing is loaded, out_ stays
// empty and the configuration is unchanged.
TEST_F(SessionTest, LoadChecksTheWholeFileFirstAndProgramsNothingOnAnyBadValue) {
  WriteText(Path("ZORVCFG.CFG"), "[CommonArea]\r\nLastSetupFile=\r\n");
  const std::string configuration = ReadText(Path("ZORVCFG.CFG"));
  const std::string path = SetupFilePathAsKept(Path("bad.zorv"));
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> problems;
  };
  // The rate is judged against KELT_20 with NRZL, which the section does not name; lower-case yes
  // for Pattern15Bit is taken without a problem.
  const Case cases[] = {
      {"junk",
       std::string("\x7f"
                   "ELF\x02\x01\x00junk",
                   10),
       {"holds control bytes: not a text file"}},
      {"empty", "", {"holds no BITSYNC_n or IRIG_n section"}},
      {"values",
       "[BITSYNC_0]\r\nInputCode=FOO\r\nBitRate=50000000\r\n[BITSYNC_1]\r\nModel=KELT_99\r\n"
       "Pattern15Bit=yes\r\nBitDecisionDetector=maybe\r\n",
       {"[BITSYNC_0] InputCode=FOO: not an input code",
        "[BITSYNC_0] BitRate=50000000: outside 10 to 25000000 bit/s for KELT_20 with NRZL",
        "[BITSYNC_1] Model=KELT_99: not a model",
        "[BITSYNC_1] BitDecisionDetector=maybe: neither YES nor NO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(Path("bad.zorv"), c.content);

    EXPECT_EQ(Run({"load", "bad.zorv"}), 1);

    std::string expected;
    for (const std::string& problem : c.problems) {
      expected += "zorvctl: load: " + path + ": " + problem + "\n";
    }
    expected += "zorvctl: load: " + path + " was not loaded; no card was programmed\n";
    EXPECT_EQ(err_, expected);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(fake_->bitsync_setup_loads, 0);
    EXPECT_EQ(fake_->irig_setup_loads, 0);
    EXPECT_EQ(ReadText(Path("ZORVCFG.CFG")), configuration) << "not the last setup file";
  }
}

TEST_F(SessionTest, LoadTakesNamesInTheFormZorvctlShowsThemAndInAnyCase) {
  // Names are matched without case: keltv2_20 loads as model 4, SE_INPUT 7 as source 6, biol as
  // code 3, irig g as format 2; the kept source is written in the full form zorvctl shows.
  WriteText(Path("plain.zorv"),
            "[BITSYNC_0]\r\nModel=keltv2_20\r\nInputSource=SE_INPUT 7\r\nInputCode=biol\r\n"
            "[IRIG_0]\r\nSourceFormat=irig g\r\n");

  EXPECT_EQ(Run({"load", "plain.zorv"}), 0) << err_;

  EXPECT_EQ(fake_->bitsync_setups[0].Model, 4);
  EXPECT_EQ(fake_->bitsync_setups[0].InputSource, 6);
  EXPECT_EQ(fake_->bitsync_setups[0].InputCode, 3);
  EXPECT_EQ(fake_->irig_setups[0].SourceFormat, 2);
  // Kept in the file's own form.
  EXPECT_THAT(ReadText(Path("ZORVCFG.CFG")), HasSubstr("InputSource=SE_INPUT 7 ( J1-35)\r\n"));
}

TEST_F(SessionTest, CheckTouchesNoCardAndFailsOnEveryBadValue) {
  // check reads only the file: no library is opened and no log is written; a good file gets one
  // line on out_, a bad key fails naming it.
  WriteText(Path("good.zorv"), "[BITSYNC_2]\r\nModel=TAVIN\r\nLoopBandwidth=3.0\r\n");
  WriteText(Path("bad.zorv"), "[IRIG_0]\r\nFlywheel=YES\r\n");

  EXPECT_EQ(Run({"check", "good.zorv"}), 0) << err_;
  EXPECT_EQ(out_,
            SetupFilePathAsKept(Path("good.zorv")) + ": every value can be taken as written\n");

  EXPECT_EQ(Run({"check", "bad.zorv"}), 1);
  EXPECT_EQ(err_, "zorvctl: check: " + SetupFilePathAsKept(Path("bad.zorv")) +
                      ": [IRIG_0] Flywheel=YES: no such key\n");
  EXPECT_EQ(fake_->open_calls, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("zorvctl.Log")));
}

// The operator's alarms are a section of the setup files like the others: checked, not flagged.
TEST_F(SessionTest, CheckTakesTheAlarmSectionsAndJudgesTheirValues) {
  // ALARMS_n sections are taken in any case; the out-of-range section is named before the bad
  // value of ALARMS_0, though it comes later in the file.
  WriteText(Path("alarms.zorv"),
            "[BITSYNC_0]\r\nBitRate=2000\r\n[ALARMS_0]\r\nLockLost=YES\r\n"
            "LockLostSeconds=10\r\nBerAbove=1e-6\r\n[alarms_1]\r\nIrigOffset=YES\r\n");
  EXPECT_EQ(Run({"check", "alarms.zorv"}), 0) << err_;
  EXPECT_EQ(out_,
            SetupFilePathAsKept(Path("alarms.zorv")) + ": every value can be taken as written\n");

  WriteText(Path("alarms.zorv"), "[ALARMS_0]\r\nEsNoBelowDb=low\r\n[ALARMS_9]\r\nLockLost=YES\r\n");
  EXPECT_EQ(Run({"check", "alarms.zorv"}), 1);
  const std::string path = SetupFilePathAsKept(Path("alarms.zorv"));
  EXPECT_EQ(err_, "zorvctl: check: " + path +
                      ": [ALARMS_9] is of card index 9, beyond the 8 cards of the library "
                      "(indices 0 to 7); nothing in it is checked or read\n"
                      "zorvctl: check: " +
                      path + ": [ALARMS_0] EsNoBelowDb=low: not a number\n");
}

// What the profile reader would pass over without a word: check and load name each, and load
// programs nothing.
TEST_F(SessionTest, CheckAndLoadNameTheLinesTheReaderWouldPassOver) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> problems;
  };
  // Sections and keys compare without case and with spaces trimmed, so " bitrate = 3000" repeats
  // BitRate and [irig_0] repeats [IRIG_0]; each problem names the later spelling, and a line
  // starting with ';' is no problem.
  const Case cases[] = {
      {"card beyond eight",
       "[BITSYNC_0]\r\nBitRate=2000\r\n[BITSYNC_12]\r\nBitRate=xyz\r\n",
       {"[BITSYNC_12] is of card index 12, beyond the 8 cards of the library (indices 0 to 7); "
        "nothing in it is checked or read"}},
      {"first index beyond",
       "[IRIG_8]\r\nSourceFormat=IRIG B\r\n",
       {"[IRIG_8] is of card index 8, beyond the 8 cards of the library (indices 0 to 7); "
        "nothing in it is checked or read"}},
      {"unknown section",
       "[BITSYNC_1]\r\nBitRate=2000\r\n[Bitsync]\r\nBitRate=1\r\n",
       {"[Bitsync] is not a section of a setup file (CommonArea, BITSYNC_n, IRIG_n, ALARMS_n); "
        "nothing in it is read"}},
      {"key twice",
       "[BITSYNC_0]\r\nBitRate=2000\r\n bitrate = 3000\r\n",
       {"[BITSYNC_0] bitrate is given twice (lines 2 and 3); only the first is read"}},
      {"section twice",
       "[IRIG_0]\r\nSourceFormat=IRIG B\r\n[irig_0]\r\nSourceFormat=IRIG A\r\n",
       {"[irig_0] is given twice (lines 1 and 3); only the first is read"}},
      {"lines without =",
       "; a comment\r\n[BITSYNC_0]\r\nBitRate 2000\r\n[IRIG_0\r\n=IRIG B\r\n",
       {"line 3 \"BitRate 2000\" has no '=': neither a section nor a key",
        "line 4 \"[IRIG_0\" has no ']': not a section",
        "line 5 \"=IRIG B\" has no key before '='"}},
      {"key before a section",
       "BitRate=2000\r\n[BITSYNC_0]\r\nBitRate=2000\r\n",
       {"line 1 \"BitRate=2000\" is outside any section"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(Path("pass.zorv"), c.content);
    const std::string path = SetupFilePathAsKept(Path("pass.zorv"));

    EXPECT_EQ(Run({"check", "pass.zorv"}), 1);
    std::string expected;
    for (const std::string& problem : c.problems) {
      expected += "zorvctl: check: " + path + ": " + problem + "\n";
    }
    EXPECT_EQ(err_, expected);

    // load names at least the first problem of each case and programs nothing.
    EXPECT_EQ(Run({"load", "pass.zorv"}), 1);
    EXPECT_THAT(err_, HasSubstr("zorvctl: load: " + path + ": " + c.problems.front() + "\n"));
    EXPECT_EQ(fake_->bitsync_setup_loads, 0);
    EXPECT_EQ(fake_->irig_setup_loads, 0);
  }
}

// The setups then hold values nobody wrote: said where the operator sees it, not only logged.
TEST_F(SessionTest, SubstitutesForTheConfigurationsValuesAreSaidOnTheErrorStream) {
  // Bad values in the configuration do not fail the command; each is said on err_ as taking a
  // substitute, while the unknown key Stray raises no line.
  WriteText(Path("ZORVCFG.CFG"),
            "[CommonArea]\r\nLastSetupFile=\r\n[BITSYNC_0]\r\nInputCode=FOO\r\nStray=1\r\n"
            "[IRIG_1]\r\nFlywheelEnabled=maybe\r\n");
  const std::string configuration = Path("ZORVCFG.CFG");

  EXPECT_EQ(Run({"list"}), 0) << err_;

  EXPECT_EQ(err_, "zorvctl: " + configuration +
                      ": [BITSYNC_0] InputCode=FOO: not an input code; the setups take a "
                      "substitute (see zorvctl.Log)\n"
                      "zorvctl: " +
                      configuration +
                      ": [IRIG_1] FlywheelEnabled=maybe: neither YES nor NO; the setups take a "
                      "substitute (see zorvctl.Log)\n");
}

TEST_F(SessionTest, TheLogKeepsTheFileLoadedAndARefusedLoadWithItsProblems) {
  WriteText(Path("bad.zorv"), "[BITSYNC_0]\r\nInputCode=FOO\r\n");
  WriteText(Path("good.zorv"), "[BITSYNC_0]\r\nBitRate=2000000\r\n");

  // Each run writes its own log.
  EXPECT_EQ(Run({"load", "bad.zorv"}), 1);
  const std::string bad = SetupFilePathAsKept(Path("bad.zorv"));
  std::string log = ReadText(Path("zorvctl.Log"));
  EXPECT_THAT(log, HasSubstr("load: " + bad + ": [BITSYNC_0] InputCode=FOO: not an input code"));
  EXPECT_THAT(log, HasSubstr("load: " + bad + " was not loaded; no card was programmed"));

  // The log is read again because the second run rewrote it.
  EXPECT_EQ(Run({"load", "good.zorv"}), 0) << err_;
  log = ReadText(Path("zorvctl.Log"));
  EXPECT_THAT(log, HasSubstr("loaded " + SetupFilePathAsKept(Path("good.zorv")) +
                             ": cards 1, 2 programmed"));
}

TEST_F(SessionTest, VersionIsSaidWithoutTouchingACard) {
  // The version comes from build macros; no library is opened and no log is written.
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(out_, std::string("zorvctl ") + ZORV_APP_VERSION + " (Zorv software " +
                      ZORV_SOFTWARE_VERSION + ")\n");
  EXPECT_EQ(fake_->open_calls, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("zorvctl.Log")));
}

TEST_F(SessionTest, SaveOntoAFolderWritesNothing) {
  // Saving onto a folder fails before any write: no backup beside it and no configuration file
  // created.
  std::filesystem::create_directory(Path("folder.zorv"));
  const std::string path = SetupFilePathAsKept(Path("folder.zorv"));

  EXPECT_EQ(Run({"save", "folder.zorv"}), 1);

  EXPECT_EQ(err_, "zorvctl: save: " + path + " is not a file; nothing was written\n");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".BAK"));
  EXPECT_FALSE(std::filesystem::exists(Path("ZORVCFG.CFG")));
}

TEST_F(SessionTest, ASaveThatCannotBeWrittenFailsNamingTheFileAndKeepsTheLastSetupFile) {
  ASSERT_EQ(Run({"save", "first.zorv"}), 0) << err_;
  const std::string configuration = ReadText(Path("ZORVCFG.CFG"));
  const std::string path = SetupFilePathAsKept(Path("gone/pass.zorv"));

  // The missing folder is not created, and LastSetupFile still names the first save.
  EXPECT_EQ(Run({"save", "gone/pass.zorv"}), 1);

  EXPECT_EQ(err_, "zorvctl: save: " + path + " could not be written\n");
  EXPECT_FALSE(std::filesystem::exists(Path("gone")));
  EXPECT_EQ(ReadText(Path("ZORVCFG.CFG")), configuration);
}

TEST_F(SessionTest, ARunOnFewerCardsKeepsTheSetupsOfTheOthers) {
  WriteText(Path("ZORVCFG.CFG"),
            "[BITSYNC_0]\r\nBitRate=2000000\r\n[BITSYNC_3]\r\nModel=TAVIN\r\nBitRate=3000000\r\n"
            "[IRIG_3]\r\nSourceFormat=IRIG G\r\n");

  // A run on 2 cards keeps the card index 3 sections when it rewrites the configuration, and adds
  // IRIG_0 for card 1.
  EXPECT_EQ(Run({"irig", "--card", "1", "--code", "A"}), 0) << err_;

  const std::string configuration = ReadText(Path("ZORVCFG.CFG"));
  EXPECT_THAT(configuration, HasSubstr("[BITSYNC_3]\r\nModel=TAVIN\r\nBitRate=3000000\r\n"));
  EXPECT_THAT(configuration, HasSubstr("[IRIG_3]\r\nSourceFormat=IRIG G\r\n"));
  EXPECT_THAT(configuration, HasSubstr("[IRIG_0]\r\nSourceFormat=IRIG A\r\n"));
}

// A configuration file that cannot be written, as a folder even for a user who may write
// read-only files: the cards are programmed all the same, and zorvctl says both.
TEST_F(SessionTest, AConfigurationThatCannotBeKeptIsReportedAfterWhatWasDone) {
  // A folder at the configuration's path cannot be written, so the cards are still programmed (two
  // loads) but the command exits 1.
  std::filesystem::create_directory(Path("ZORVCFG.CFG"));
  WriteText(Path("pass.zorv"), "[BITSYNC_0]\r\nBitRate=2000000\r\n");
  const std::string configuration = Path("ZORVCFG.CFG");

  EXPECT_EQ(Run({"load", "pass.zorv"}), 1);
  EXPECT_EQ(fake_->bitsync_setup_loads, 2);
  EXPECT_EQ(err_, "zorvctl: load: cards 1, 2 took the setups of " +
                      SetupFilePathAsKept(Path("pass.zorv")) +
                      ", but they could not be kept: " + configuration + " could not be written\n");

  EXPECT_EQ(Run({"irig", "--card", "2", "--code", "G"}), 1);
  // 3 loads: two from the load above, one per card, and one for this command.
  EXPECT_EQ(fake_->irig_setup_loads, 3);
  EXPECT_EQ(err_, "zorvctl: irig: card 2 took the IRIG setup, but it could not be kept: " +
                      configuration + " could not be written\n");
}

TEST_F(SessionTest, AWatchPeriodShorterThanAReadingIsSaidOnce) {
  // The first reading waits for both polling groups, whose passes are a second apart, and for
  // what the second pass read: longer than a second.
  clock_.InterruptAfterMilliseconds(20000);

  // A reading of both cards takes over a second, so --watch 1 is said to be too short once, while
  // the readings continue back to back.
  EXPECT_EQ(Run({"status", "--watch", "1", "--json"}), 0) << err_;

  // Said once, with the time the reading took.
  EXPECT_THAT(err_, ::testing::StartsWith("zorvctl: status: a reading of 2 cards takes "));
  EXPECT_THAT(err_, ::testing::EndsWith(" s, longer than --watch 1; the readings follow each "
                                        "other without a pause\n"));
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
  EXPECT_GT(JsonLines().size(), 2u);
}

TEST_F(SessionTest, LoadOfAMissingFileChangesNothing) {
  // A missing file changes nothing: no load and no configuration created.
  EXPECT_EQ(Run({"load", "missing.zorv"}), 1);

  EXPECT_EQ(err_, "zorvctl: load: there is no setup file " +
                      SetupFilePathAsKept(Path("missing.zorv")) + "\n");
  EXPECT_EQ(fake_->bitsync_setup_loads, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("ZORVCFG.CFG")));
}

TEST_F(SessionTest, ACardRefusingItsSetupFailsTheLoad) {
  WriteText(Path("pass.zorv"), "[BITSYNC_0]\r\nBitRate=2000000\r\n");
  const struct {
    const char* name;
    int32_t result;
    int32_t irig_setup_result;
  } cases[] = {
      {"every call refused", kZorvApiBitsyncSetupFailed, kZorvApiSuccess},
      {"only the IRIG reader refused", kZorvApiSuccess, kZorvApiIrigSetupFailed},
  };
  // Whether every call is refused or only the IRIG setup, the same line names both cards.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->result = c.result;
    fake_->irig_setup_result = c.irig_setup_result;

    EXPECT_EQ(Run({"load", "pass.zorv"}), 1);

    EXPECT_EQ(err_, "zorvctl: load: cards 1, 2 did not take the setups\n");
  }
}

TEST_F(SessionTest, WithoutCardsZorvctlFailsUnlessAskedToSimulate) {
  // No card: list and status exit with 3 and write nothing on out_; --simulate, given before or
  // after the command, gives three simulated cards with a null firmware.
  fake_->card_count = 0;
  for (const char* command : {"list", "status"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Run({command, "--json"}), 3) << "the status a service does not restart on";
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_,
              "zorvctl: the library found no card (its log ZORVDLL.Log says why); --simulate "
              "works on the operator program's simulated cards\n");
  }

  EXPECT_EQ(Run({"--simulate", "list", "--json"}), 0) << err_;

  const std::vector<JsonValue> cards = JsonLines();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[2]["card"].number, 3);
  EXPECT_TRUE(cards[2]["simulated"].boolean);
  EXPECT_TRUE(cards[2]["firmware"].IsNull());

  EXPECT_EQ(Run({"list", "--simulate"}), 0);
  EXPECT_THAT(out_, HasSubstr("simulate mode: the library found no card; 3 cards with simulated "
                              "data\ncard 1: simulated\n"));
}

TEST_F(SessionTest, EmulatedCardsAreSaidToBeSoBeforeTheCards) {
  // ZORV_EMULATE=2: every text output starts with the EMULATED line and every JSON object has
  // emulated as a true boolean; save and load are checked in text form only.
  const zorv_test::ScopedEnvironmentVariable emulate("ZORV_EMULATE", "2");
  for (const char* command : {"list", "status"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Run({command}), 0) << err_;
    EXPECT_TRUE(out_.starts_with(
        "EMULATED: these cards are the emulator's (ZORV_EMULATE=2), not real cards\n"))
        << out_;
    EXPECT_EQ(Run({command, "--json"}), 0) << err_;
    ASSERT_FALSE(JsonLines().empty()) << "nothing but the cards' objects: " << out_;
    for (const JsonValue& card : JsonLines()) EXPECT_TRUE(card["emulated"].boolean);
  }
  // Every other command too, and every JSON object it writes.
  ASSERT_EQ(Run({"save", "setup.zorv"}), 0) << err_;
  const std::vector<std::vector<std::string>> commands = {
      {"save", "again.zorv"},
      {"load", "setup.zorv"},
      {"irig", "--card", "1"},
      {"ber", "--card", "1", "--seconds", "1"},
      {"monitor", "--seconds", "2", "--csv", "pass.csv"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    Run(command);
    EXPECT_TRUE(out_.starts_with(
        "EMULATED: these cards are the emulator's (ZORV_EMULATE=2), not real cards\n"))
        << out_ << err_;
    if (command[0] == "save" || command[0] == "load") continue;
    std::vector<std::string> json = command;
    json.push_back("--json");
    Run(json);
    ASSERT_FALSE(JsonLines().empty()) << out_ << err_;
    for (const JsonValue& object : JsonLines()) {
      EXPECT_EQ(object["emulated"].kind, JsonValue::Kind::kBoolean) << out_;
      EXPECT_TRUE(object["emulated"].boolean) << out_;
    }
  }
  // Simulated data come from no card, emulated or not.
  EXPECT_EQ(Run({"--simulate", "list", "--json"}), 0) << err_;
  EXPECT_FALSE(JsonLines()[0]["emulated"].boolean);
}

// Every key of every object the commands write is the one docs/json.md documents, no more and
// no fewer, whether the values were read or not.
TEST_F(SessionTest, EveryCommandsObjectsHaveTheKeysTheirDocumentNames) {
  // table gives the set of keys at a heading's given index, or an empty set when the heading or
  // index is missing, so an absent table fails the comparison; the ber summary must have the keys
  // of the first two ber tables together.
  const auto documented = DocumentedTables();
  const auto table = [&](const std::string& heading, size_t at) {
    const auto found = documented.find(heading);
    return found != documented.end() && found->second.size() > at ? found->second[at]
                                                                  : std::set<std::string>{};
  };
  std::set<std::string> summary = table("ber", 0);
  summary.merge(table("ber", 1));
  // Runs once with every read answered and once with every status read failing, so keys whose
  // values were not read must still appear, as null.
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "answered" : "not answered");
    fake_->result = answered ? kZorvApiSuccess : kZorvApiBitsyncStatusFailed;
    const std::pair<std::vector<std::string>, std::string> commands[] = {
        {{"list", "--json"}, "list"},
        {{"status", "--json"}, "status"},
        {{"irig", "--card", "1", "--json"}, "irig"},
        {{"ber", "--card", "2", "--seconds", "1", "--json"}, "ber"},
    };
    for (const auto& [command, heading] : commands) {
      SCOPED_TRACE(command[0]);
      Run(command);
      for (const JsonValue& object : JsonLines()) {
        const bool is_summary = heading == "ber" && object["reading"].text == "summary";
        EXPECT_EQ(KeysOf(object), is_summary ? summary : table(heading, 0)) << out_;
      }
    }
  }
}

// A card that does not answer its lock read fails the test at once, rather than keeping
// zorvctl waiting for a lock state that never comes.
TEST_F(SessionTest, BerOnACardThatDoesNotAnswerFailsAtOnce) {
  // The lock read fails, so the test is refused before any setup is loaded.
  fake_->result = kZorvApiBitsyncStatusFailed;

  EXPECT_EQ(Run({"ber", "--card", "1", "--seconds", "5"}), 1);

  EXPECT_EQ(err_, "zorvctl: ber: card 1 does not answer; no bit error test was run\n");
  EXPECT_EQ(fake_->bitsync_setup_loads, 0);
}

TEST_F(SessionTest, ASimulatedLoadSaysThatNothingWasProgrammed) {
  // A saved file first, so the simulated load has something to read; it programs nothing and says
  // so on out_ and in the log.
  ASSERT_EQ(Run({"save", "setup.zorv"}), 0) << err_;

  EXPECT_EQ(Run({"--simulate", "load", "setup.zorv"}), 0) << err_;

  EXPECT_THAT(out_, HasSubstr("simulate mode: nothing was programmed"));
  EXPECT_EQ(fake_->bitsync_setup_loads, 0);
  EXPECT_EQ(fake_->irig_setup_loads, 0);
  EXPECT_THAT(ReadText(Path("zorvctl.Log")), HasSubstr("no card programmed (simulate mode)"));
}

// A module that gives no options (stuck busy, silent, or given up by the library) is not a card
// that is fine: it is said so, and the list fails.
TEST_F(SessionTest, ListSaysWhichCardsDoNotAnswerAndFails) {
  // No options given: each card line says its bitsync does not answer, with options n/a, and the
  // list fails naming both; JSON has answered false.
  fake_->options_result = kZorvApiBitsyncStatusFailed;

  EXPECT_EQ(Run({"list"}), 1);

  EXPECT_THAT(out_, HasSubstr("card 2: 1 bitsync that does not answer, 20 Mbit option n/a"));
  EXPECT_EQ(err_, "zorvctl: list: cards 1, 2 do not answer (see ZORVDLL.Log)\n");

  EXPECT_EQ(Run({"list", "--json"}), 1);
  for (const JsonValue& card : JsonLines()) EXPECT_FALSE(card["answered"].boolean);

  // Options given, then nothing more: the library gave the module up.
  fake_->options_result = kZorvApiSuccess;
  // Options given, but the lock read fails: the options show YES and the cards still count as not
  // answering.
  fake_->lock_status_result = kZorvApiBitsyncStatusFailed;
  EXPECT_EQ(Run({"list"}), 1);
  EXPECT_THAT(out_, HasSubstr("card 1: 1 bitsync that does not answer, 20 Mbit option YES"));
  EXPECT_EQ(err_, "zorvctl: list: cards 1, 2 do not answer (see ZORVDLL.Log)\n");
}

// A card whose call has not returned after two seconds (on the virtual clock) is said not to
// answer, once, while the command waits; real time only for the watcher thread to see it.
TEST_F(SessionTest, ACardThatDoesNotAnswerWithinTwoSecondsIsSaidSoAtOnce) {
  // After 1.5 s of virtual time nothing is said; the 200 ms of real time gives the watcher a
  // chance to write; at 3 s the line comes.
  fake_->stalled_card = 1;
  std::thread card_thread([&] {
    EXPECT_TRUE(Eventually([&] { return fake_->stalled_calls > 0; }));
    clock_.AdvanceMilliseconds(1'500);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ErrorsSoFar(), "") << "an ordinary wait is not a card that does not answer";
    clock_.AdvanceMilliseconds(1'500);
    EXPECT_TRUE(Eventually([&] { return ErrorsSoFar().ends_with(" s\n"); }));
    // Failing the options and releasing the call lets list end naming only card 2, as card 1
    // answered before.
    fake_->options_result = kZorvApiBitsyncStatusFailed;
    fake_->stalled_card = -1;
  });

  EXPECT_EQ(Run({"list"}), 1);

  card_thread.join();
  EXPECT_EQ(err_,
            "zorvctl: card 2 does not answer; the library gives up within 161 s\n"
            "zorvctl: list: card 2 does not answer (see ZORVDLL.Log)\n");
}

TEST_F(SessionTest, RealCardsAreNotSaidToBeEmulated) {
  const zorv_test::ScopedEnvironmentVariable emulate("ZORV_EMULATE", "");
  EXPECT_EQ(Run({"list"}), 0) << err_;
  EXPECT_THAT(out_, Not(HasSubstr("EMULATED")));
  EXPECT_EQ(Run({"status", "--json"}), 0) << err_;
  EXPECT_FALSE(JsonLines()[0]["emulated"].boolean);
}

TEST_F(SessionTest, SimulateAlsoReplacesCardsThatArePresent) {
  // Simulated data replace present cards: per_card_calls stays 0.
  EXPECT_EQ(Run({"--simulate", "status", "--card", "1", "--json"}), 0) << err_;

  ASSERT_EQ(JsonLines().size(), 1u);
  EXPECT_TRUE(JsonLines()[0]["simulated"].boolean);
  EXPECT_EQ(fake_->per_card_calls.load(), 0) << "simulated data come from no card";
}

TEST_F(SessionTest, ListSaysHowManyCardsTheLibraryFoundBeyondThoseInUse) {
  // Six cards found, four used, and the header names both.
  fake_->card_count = 6;

  EXPECT_EQ(Run({"list"}), 0) << err_;

  EXPECT_THAT(out_, ::testing::StartsWith("4 cards (the library found 6; zorvctl uses the first "
                                          "4)\ncard 1: "));
}

TEST_F(SessionTest, ListShowsWhatTheLibraryReportsPerCard) {
  // Both cards have the fake's default facts, so their lines are alike.
  EXPECT_EQ(Run({"list"}), 0) << err_;

  EXPECT_EQ(out_,
            "2 cards\n"
            "card 1: 1 bitsync, 20 Mbit option YES, BER test option YES, firmware 0092 : 146, "
            "highest input source 11 (DIFF_INPUT 4)\n"
            "card 2: 1 bitsync, 20 Mbit option YES, BER test option YES, firmware 0092 : 146, "
            "highest input source 11 (DIFF_INPUT 4)\n");
}

}  // namespace
