// The binding against fake libraries copied under the library's own file name, loaded by file
// name exactly as the program loads ZorvDll.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "operator/Progzorvunit.h"
#include "platform/dynamic_library.h"
#include "tests/operator/BindingTestFixture.h"

namespace {

// The copy under the library's own name lacks ZorvApiGetBsFspCount. It is refused without its open
// entry ever being called, and the log names the missing function. The fallback is then opened
// exactly once, and its two cards and FSP count of 12 show it is the one bound.
TEST_F(BindingTest, LibraryMissingItsLastNameIsRefusedAndTheFallbackIsBound) {
  FakeZorvDllState& refused = InstallFake(FAKE_ZORVDLL_WITHOUT_FSP_COUNT, Path(kLibraryFile));
  FakeZorvDllState& fallback = InstallFake(FAKE_ZORVDLL, FallbackPath());

  progzorvclass& zorv = Bind();

  EXPECT_TRUE(LogHas(255,
                     "Normal Customer DLL Not Loaded..Attempting Debug Dll Function "
                     "ZorvApiGetBsFspCount for the DLL " +
                         kLibraryFile + " didn't load"));
  EXPECT_EQ(refused.open_calls, 0);
  EXPECT_EQ(fallback.open_calls, 1);
  EXPECT_EQ(zorv.card_count, 2);
  EXPECT_FALSE(zorv.simulate);
  uint16_t count = 0;
  EXPECT_TRUE(zorv.GetBitsyncFspCount(1, count));
  EXPECT_EQ(count, 12);
}

// What lies in the current directory under the library's name, and the refusal it gives.
struct UnusableLibrary {
  const char* name;
  const char* content;  // none: no file at all
  std::string refusal;
};

class NoLibraryTest : public BindingTest, public ::testing::WithParamInterface<UnusableLibrary> {};

TEST_P(NoLibraryTest, EveryWrapperFailsAndSaysSo) {
  // With no content, no file is written, which gives the missing-file case.
  if (GetParam().content) WriteText(Path(kLibraryFile), GetParam().content);

  // Neither the named library nor the fallback can be used. The binding ends with no cards and no
  // simulate mode.
  progzorvclass& zorv = Bind();

  EXPECT_THAT(ReadText(Path("ZorvApp.Log")),
              ::testing::HasSubstr("Normal Customer DLL Not Loaded..Attempting Debug Dll " +
                                   GetParam().refusal));
  EXPECT_TRUE(LogHas(255, "ZORV DLL FAILED TO LOAD The DLL " + FallbackPath() +
                              " Does NOT exist.  Ensure It exists!!"));
  EXPECT_EQ(zorv.card_count, 0);
  EXPECT_FALSE(zorv.simulate);
  // The wrappers fail without touching their outputs: status keeps its -1.
  int32_t status = -1;
  EXPECT_FALSE(zorv.GetIrigStatus(0, status));
  EXPECT_FALSE(zorv.DisableBitsyncFspMode(0));
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(LogHas(255, "ZORV DLL not loaded"));
}

// One case has no file at all. The other has a file under the library's name that cannot be loaded
// as a library. The lambda turns each name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Binding, NoLibraryTest,
    ::testing::Values(
        UnusableLibrary{"NoFile", nullptr,
                        "The DLL " + kLibraryFile + " Does NOT exist.  Ensure It exists!!"},
        UnusableLibrary{"NotALibrary", "MZ garbage", "The DLL " + kLibraryFile + " didn't load. "}),
    [](const ::testing::TestParamInfo<UnusableLibrary>& info) { return info.param.name; });

// The same locations are used three times. Each scoped object binds and is destroyed at once,
// which is why the library beside the program shows one close. The copy in tree/bin wins over
// tree/lib, and both win over the earlier fake. None of these choices writes a level-255 log
// message.
TEST_F(BindingTest, TheLibraryIsBoundBesideTheProgramThenInTheInstalledTreeWithoutAWord) {
  // Each library that appears is the one bound from then on; the earlier ones are not opened.
  FakeZorvDllState& current = InstallFullFake();
  const DllLocations locations{kLibraryFile, FallbackPath(), Path("tree/bin"), Path("tree/lib")};
  { const progzorvclass zorv(locations); }
  EXPECT_EQ(current.open_calls, 1);

  FakeZorvDllState& installed = InstallFake(FAKE_ZORVDLL, Path("tree/lib/" + kLibraryFile));
  { const progzorvclass zorv(locations); }
  EXPECT_EQ(installed.open_calls, 1);

  FakeZorvDllState& beside = InstallFake(FAKE_ZORVDLL, Path("tree/bin/" + kLibraryFile));
  { const progzorvclass zorv(locations); }

  EXPECT_EQ(beside.open_calls, 1);
  EXPECT_EQ(beside.close_calls, 1);
  EXPECT_EQ(installed.open_calls, 1);
  EXPECT_EQ(current.open_calls, 1);
  EXPECT_THAT(LogMessages(255), ::testing::IsEmpty());
}

// All three paths come from ExecutableDirectory. The fallback is the file in that directory, and
// the installed folder is "../lib" relative to it, joined with the platform separator.
TEST(DefaultDllLocations, AreBesideTheRunningProgramAndInItsInstalledTree) {
  const DllLocations locations = DefaultDllLocations();
  EXPECT_EQ(locations.file_name, kLibraryFile);
  EXPECT_EQ(locations.program_folder, platform::ExecutableDirectory());
  EXPECT_EQ(locations.fallback_path,
            platform::ExecutableDirectory() + platform::PathSeparator() + kLibraryFile);
  EXPECT_EQ(locations.installed_folder, platform::ExecutableDirectory() +
                                            platform::PathSeparator() + ".." +
                                            platform::PathSeparator() + "lib");
}

// Six cards are reported but only four are kept. cards_found keeps the true count, and the maximum
// input source is queried once per kept card, so four times. With the fake's maximum of 11, every
// kept card has the input source flag on.
TEST_F(BindingTest, SixCardsAreCutToTheFirstFour) {
  FakeZorvDllState& fake = InstallFullFake();
  fake.card_count = 6;

  progzorvclass& zorv = Bind();

  EXPECT_TRUE(LogHas(0, "Found 6 in the machine."));
  EXPECT_TRUE(LogHas(0, " Can only handle the first 4 cards."));
  EXPECT_EQ(zorv.card_count, 4);
  EXPECT_EQ(zorv.cards_found, 6);
  EXPECT_FALSE(zorv.simulate);
  EXPECT_EQ(fake.max_input_source_queries, 4);
  for (const CardData& card : zorv.cards) {
    EXPECT_EQ(card.input_source_flag, 1);
    EXPECT_EQ(card.max_input_source, 11);
    EXPECT_EQ(card.bitsync_count, 1);
  }
}

// A maximum input source of 3 leaves the flag off on both cards. Two cards are under four, so the
// cut message is not logged.
TEST_F(BindingTest, ThreeInputSourcesLeaveTheInputSourceFlagOff) {
  FakeZorvDllState& fake = InstallFullFake();
  fake.max_input_source = 3;

  progzorvclass& zorv = Bind();

  EXPECT_TRUE(LogHas(0, "Found 2 in the machine."));
  EXPECT_FALSE(LogHas(0, " Can only handle the first 4 cards."));
  EXPECT_EQ(zorv.cards[0].input_source_flag, 0);
  EXPECT_EQ(zorv.cards[1].input_source_flag, 0);
  EXPECT_EQ(zorv.cards[1].max_input_source, 3);
}

// Finding no card sets simulate mode with three cards and no_cards.
TEST_F(BindingTest, NoCardGivesSimulateModeWithThreeCards) {
  FakeZorvDllState& fake = InstallFullFake();
  fake.card_count = 0;

  progzorvclass& zorv = Bind();

  EXPECT_TRUE(LogHas(1, "No cards found.  Setting to SIMULATE mode with Bitsyncs"));
  EXPECT_EQ(zorv.card_count, 3);
  EXPECT_TRUE(zorv.simulate);
  EXPECT_TRUE(zorv.no_cards);
  // A later count with cards does not leave simulate mode on its own.
  fake.card_count = 2;
  zorv.CloseApi();
  zorv.CountCards();
  EXPECT_EQ(zorv.card_count, 2);
  EXPECT_TRUE(zorv.simulate);
}

// Fixture whose binding found no card, so every test starts in simulate mode. fake_ points at the
// fake state that InstallFullFake returns by reference.
class SimulateModeTest : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    fake_ = &InstallFullFake();
    fake_->card_count = 0;
    Bind();
    ASSERT_TRUE(zorv_->simulate);
  }

  FakeZorvDllState* fake_ = nullptr;
};

// Without a loaded bit error test, each reader returns true and leaves every field as the caller
// set it. per_card_calls of 0 shows none of them reached the library.
TEST_F(SimulateModeTest, MeasurementsKeepTheirValuesWhileNoBitErrorTestRuns) {
  BitsyncStatusData status;
  status.signal_voltage = 9.5;
  status.offset_frequency = -3.0;
  status.es_no = 42.0;
  status.built_in_test[2] = 0x11;
  status.operational_status[0] = 7;
  status.link_analysis_status[1] = 7;
  const BitsyncStatusData before = status;

  EXPECT_TRUE(zorv_->GetSignalVoltage(0, status));
  EXPECT_TRUE(zorv_->GetGetOffsetFrequency(0, status));
  EXPECT_TRUE(zorv_->GetEstimatedEsNo(0, status));
  EXPECT_TRUE(zorv_->GetBIT(0, status));
  EXPECT_TRUE(zorv_->GetBitSyncOperationalStatus(0, status));
  EXPECT_TRUE(zorv_->GetLinkAnalysisOperationalStatus(0, status));
  // No firmware is invented: the read fails rather than give numbers nobody read.
  int32_t firmware_high = -1;
  int32_t firmware_low = -1;
  EXPECT_FALSE(zorv_->GetBitsyncFirmware(0, firmware_high, firmware_low));

  EXPECT_EQ(firmware_high, -1);
  EXPECT_EQ(firmware_low, -1);
  EXPECT_EQ(status.signal_voltage, before.signal_voltage);
  EXPECT_EQ(status.offset_frequency, before.offset_frequency);
  EXPECT_EQ(status.es_no, before.es_no);
  EXPECT_EQ(status.built_in_test[2], 0x11);
  EXPECT_EQ(status.operational_status[0], 7);
  EXPECT_EQ(status.link_analysis_status[1], 7);
  EXPECT_EQ(fake_->per_card_calls.load(), 0);
}

// The card's thread asks for the values while the window's thread edits the card's record: what
// counts is the setup last loaded, not the record being edited.
TEST_F(SimulateModeTest, ATestOnlyEditedInTheRecordInventsNothing) {
  zorv_->cards[1].bitsync_setup.BerTestingEnabled = 1;
  BitsyncStatusData status;
  status.es_no = 42.0;
  ASSERT_TRUE(zorv_->GetEstimatedEsNo(1, status));
  EXPECT_EQ(status.es_no, 42.0);
  BitsyncSetup without_test = zorv_->cards[1].bitsync_setup;
  without_test.BerTestingEnabled = 0;
  ASSERT_TRUE(zorv_->LoadBitsyncSetup(1, zorv_->cards[1].bitsync_setup));
  ASSERT_TRUE(zorv_->LoadBitsyncSetup(1, without_test));
  ASSERT_TRUE(zorv_->GetEstimatedEsNo(1, status));
  EXPECT_EQ(status.es_no, 42.0);
}

// Only the loaded setup with BerTestingEnabled makes the readers invent values. Because the sets
// must match exactly, the 400 rounds are what let every allowed value turn up. Some built-in-test
// bits are always set, and byte 2 is always 0xFF.
TEST_F(SimulateModeTest, MeasurementsAreInventedWithinTheirMasksWhileABitErrorTestRuns) {
  BitsyncSetup with_test{};
  with_test.BerTestingEnabled = 1;
  ASSERT_TRUE(zorv_->LoadBitsyncSetup(1, with_test));
  std::set<double> voltages;
  std::set<double> offsets;
  std::set<double> es_nos;
  std::set<int> flags;
  for (int i = 0; i < 400; ++i) {
    BitsyncStatusData status;
    ASSERT_TRUE(zorv_->GetSignalVoltage(1, status));
    ASSERT_TRUE(zorv_->GetGetOffsetFrequency(1, status));
    ASSERT_TRUE(zorv_->GetEstimatedEsNo(1, status));
    ASSERT_TRUE(zorv_->GetBIT(1, status));
    ASSERT_TRUE(zorv_->GetBitSyncOperationalStatus(1, status));
    ASSERT_TRUE(zorv_->GetLinkAnalysisOperationalStatus(1, status));
    voltages.insert(status.signal_voltage);
    offsets.insert(status.offset_frequency);
    es_nos.insert(status.es_no);
    flags.insert(status.operational_status[3]);
    flags.insert(status.link_analysis_status[2]);
    EXPECT_EQ(status.built_in_test[0] & 0x22, 0x22);
    EXPECT_EQ(status.built_in_test[1] & 0xE1, 0xE1);
    EXPECT_EQ(status.built_in_test[2], 0xFF);
    EXPECT_EQ(status.built_in_test[3] & 0xA1, 0xA1);
    EXPECT_EQ(status.built_in_test[4] & 0xC0, 0xC0);
  }
  // A bitwise AND with the mask, not a remainder: only the mask's bits ever show.
  EXPECT_EQ(voltages, (std::set<double>{0, 1, 4, 5}));
  EXPECT_EQ(offsets, (std::set<double>{200000, 200001, 200004, 200005}));
  EXPECT_EQ(es_nos, (std::set<double>{0, 1, 8, 9, 16, 17, 24, 25}));
  EXPECT_EQ(flags, (std::set<int>{0, 1}));
  EXPECT_EQ(fake_->per_card_calls.load(), 0);
}

// Across cards 0..3, only the values 1 and 2 ever come back.
TEST_F(SimulateModeTest, LockStatusIsOnlySearchOrLock) {
  std::set<int32_t> seen;
  for (int i = 0; i < 400; ++i) {
    int32_t status = -1;
    ASSERT_TRUE(zorv_->GetBitsyncStatus(i % 4, status));
    seen.insert(status);
  }
  EXPECT_EQ(seen, (std::set<int32_t>{1, 2}));
}

// The fixture clock supplies the PC time. The IRIG seconds are 2 days, 3 h, 4 min and 5 s plus 600
// ms: 172800 + 10800 + 240 + 5.6 = 183845.6. The status is 1, and the library is never called.
TEST_F(SimulateModeTest, IrigShowsTheInternalClockAtThePcTime) {
  clock_.SetLocalTime(platform::LocalTime{2024, 1, 2, 3, 4, 5, 600, 2, 1});
  int32_t status = 0;
  double seconds = 0;
  EXPECT_TRUE(zorv_->GetIrigStatus(0, status));
  EXPECT_TRUE(zorv_->GetIrigNowtime(0, seconds));
  EXPECT_EQ(status, 1);
  EXPECT_DOUBLE_EQ(seconds, 2 * 86400 + 3 * 3600 + 4 * 60 + 5.6);
  EXPECT_EQ(fake_->per_card_calls.load(), 0);
}

// Even in simulate mode, each of the three FSP wrappers calls the library once. On
// kZorvApiNoBitsync each one returns false and logs at its own level (3, 1 and 2), and the count
// keeps 99.
TEST_F(SimulateModeTest, FspCallsStillReachTheLibrary) {
  fake_->result = kZorvApiNoBitsync;
  EXPECT_FALSE(zorv_->EnableBitsyncFspMode(2, 2048, 32, 1, 65131, 10304));
  EXPECT_TRUE(LogHas(3, "Enable Bitsync FSP Mode Failed For Card "));
  EXPECT_FALSE(zorv_->DisableBitsyncFspMode(0));
  EXPECT_TRUE(LogHas(1, "Disable Bitsync FSP Mode Failed For Card "));
  uint16_t count = 99;
  EXPECT_FALSE(zorv_->GetBitsyncFspCount(1, count));
  EXPECT_TRUE(LogHas(2, "Get Bitsync FSP Mode Fsp Count Failed For Card "));
  EXPECT_EQ(count, 99);
  EXPECT_EQ(fake_->per_card_calls.load(), 3);
}

// Fixture bound to the full fake, which reports cards, so simulate mode is off.
class LiveWrapperTest : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    fake_ = &InstallFullFake();
    Bind();
    ASSERT_FALSE(zorv_->simulate);
  }

  FakeZorvDllState* fake_ = nullptr;
};

// Each wrapper is tried with success and two failure codes. It must return true only for
// kZorvApiSuccess. Resetting last_card to -1 first proves that every call passes card 1 to the
// library.
TEST_F(LiveWrapperTest, WrappersSucceedExactlyWhenTheLibraryReturnsZero) {
  BitsyncStatusData status;
  const std::vector<std::pair<const char*, std::function<bool(progzorvclass&)>>> wrappers = {
      {"GetIrigStatus",
       [](progzorvclass& z) {
         int32_t s;
         return z.GetIrigStatus(1, s);
       }},
      {"GetIrigNowtime",
       [](progzorvclass& z) {
         double t;
         return z.GetIrigNowtime(1, t);
       }},
      {"LoadIrigSetup", [](progzorvclass& z) { return z.LoadIrigSetup(1, kDefaultIrigSetup); }},
      {"LoadBitsyncSetup",
       [](progzorvclass& z) { return z.LoadBitsyncSetup(1, kDefaultBitsyncSetup); }},
      {"SetBitsyncQuickReactMode",
       [](progzorvclass& z) { return z.SetBitsyncQuickReactMode(1, 1); }},
      {"GetBitsyncOptions", [&](progzorvclass& z) { return z.GetBitsyncOptions(1, status); }},
      {"GetBitsyncProgrammedBitRate",
       [&](progzorvclass& z) { return z.GetBitsyncProgrammedBitRate(1, status); }},
      {"GetBitSyncOperationalStatus",
       [&](progzorvclass& z) { return z.GetBitSyncOperationalStatus(1, status); }},
      {"GetBIT", [&](progzorvclass& z) { return z.GetBIT(1, status); }},
      {"GetLinkAnalysisBitCount",
       [&](progzorvclass& z) { return z.GetLinkAnalysisBitCount(1, status); }},
      {"GetLinkAnalysisErrorCount",
       [&](progzorvclass& z) { return z.GetLinkAnalysisErrorCount(1, status); }},
      {"GetGetOffsetFrequency",
       [&](progzorvclass& z) { return z.GetGetOffsetFrequency(1, status); }},
      {"GetSignalVoltage", [&](progzorvclass& z) { return z.GetSignalVoltage(1, status); }},
      {"GetEstimatedEsNo", [&](progzorvclass& z) { return z.GetEstimatedEsNo(1, status); }},
      {"GetLinkAnalysisOperationalStatus",
       [&](progzorvclass& z) { return z.GetLinkAnalysisOperationalStatus(1, status); }},
      {"EnableBitsyncFspMode",
       [](progzorvclass& z) { return z.EnableBitsyncFspMode(1, 1, 2, 3, 4, 5); }},
      {"DisableBitsyncFspMode", [](progzorvclass& z) { return z.DisableBitsyncFspMode(1); }},
      {"GetBitsyncFspCount",
       [](progzorvclass& z) {
         uint16_t c;
         return z.GetBitsyncFspCount(1, c);
       }},
      {"GetBitsyncFirmware",
       [](progzorvclass& z) {
         int32_t high;
         int32_t low;
         return z.GetBitsyncFirmware(1, high, low);
       }},
  };
  for (const auto& [name, wrapper] : wrappers) {
    SCOPED_TRACE(name);
    for (const int32_t result : {kZorvApiSuccess, kZorvApiNotOpen, kZorvApiEsNoFailed}) {
      fake_->result = result;
      fake_->last_card = -1;
      EXPECT_EQ(wrapper(*zorv_), result == kZorvApiSuccess);
      EXPECT_EQ(fake_->last_card.load(), 1);
    }
  }
}

// Each read sets only its own field. error_count, signal_voltage and bit_error_rate stay at zero
// because nothing reads them. Both firmware halves come back as 146 from the fake.
TEST_F(LiveWrapperTest, ReadsFillOnlyTheirOwnFields) {
  BitsyncStatusData status;
  fake_->bit_count = 123456;
  ASSERT_TRUE(zorv_->GetLinkAnalysisBitCount(0, status));
  ASSERT_TRUE(zorv_->GetBitsyncProgrammedBitRate(0, status));
  ASSERT_TRUE(zorv_->GetEstimatedEsNo(0, status));
  int32_t firmware_high = 0;
  int32_t firmware_low = 0;
  ASSERT_TRUE(zorv_->GetBitsyncFirmware(0, firmware_high, firmware_low));
  EXPECT_EQ(firmware_high, 146);
  EXPECT_EQ(firmware_low, 146);
  EXPECT_EQ(status.bit_count, 123456u);
  EXPECT_EQ(status.programmed_bit_rate, 1024000u);
  EXPECT_DOUBLE_EQ(status.es_no, 12.3);
  EXPECT_EQ(status.error_count, 0u);
  EXPECT_EQ(status.signal_voltage, 0.0);
  EXPECT_EQ(status.bit_error_rate, 0.0);
}

// After a successful read of 2 for card 1, a failed read returns false but gives the cached 2.
TEST_F(LiveWrapperTest, AFailedLockStatusReadShowsTheLastKnownStatus) {
  int32_t status = 0;
  fake_->bitsync_status = 2;
  ASSERT_TRUE(zorv_->GetBitsyncStatus(1, status));
  ASSERT_EQ(status, 2);

  fake_->result = kZorvApiBitsyncStatusFailed;
  status = 99;
  EXPECT_FALSE(zorv_->GetBitsyncStatus(1, status));
  EXPECT_EQ(status, 2);

  // Another card has a cache of its own, and a card outside the program's four has none.
  status = 99;
  EXPECT_FALSE(zorv_->GetBitsyncStatus(0, status));
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(zorv_->GetBitsyncStatus(4, status));
  EXPECT_FALSE(zorv_->GetBitsyncStatus(-1, status));
}

TEST_F(LiveWrapperTest, AValueTextThatIsNoNumberFailsWithItsLine) {
  const std::vector<std::pair<const char*, bool (progzorvclass::*)(int32_t, BitsyncStatusData&)>>
      readers = {
          {"progzorvunit.GetGetOffsetFrequency  failed", &progzorvclass::GetGetOffsetFrequency},
          {"progzorvunit.GetSignalVoltage  failed", &progzorvclass::GetSignalVoltage},
          {"progzorvunit.GetEstimatedEsNo  failed", &progzorvclass::GetEstimatedEsNo},
      };
  // Each reader writes only its own field of the three. After the first step that field holds
  // -1.5, and the two failed reads leave it there. The other two fields stay at 4.25, which is
  // where the expected sum comes from.
  for (const auto& [line, reader] : readers) {
    SCOPED_TRACE(line);
    BitsyncStatusData status;
    status.signal_voltage = status.offset_frequency = status.es_no = 4.25;

    std::strcpy(fake_->value_text, "-1.5 V");
    ASSERT_TRUE((zorv_.get()->*reader)(0, status));
    EXPECT_FALSE(LogHas(0, line));

    std::strcpy(fake_->value_text, "NO LOCK");
    EXPECT_FALSE((zorv_.get()->*reader)(0, status));
    EXPECT_TRUE(LogHas(0, line));

    // Nothing written by the library: the blanks the buffer starts with are no number either.
    std::strcpy(fake_->value_text, "                 ");
    EXPECT_FALSE((zorv_.get()->*reader)(0, status));
    const double read = status.signal_voltage + status.offset_frequency + status.es_no;
    EXPECT_DOUBLE_EQ(read, -1.5 + 4.25 + 4.25);
  }
}

// Leading and trailing blanks are allowed, and one run of letters after the number counts as a
// unit, as in "3 e". Commas, a second number, separated signs, a lone dot, inf, nan, hex and
// overflow such as 1e999 are refused. After a refusal the value keeps its -7.
TEST(ValueText, ConvertsOneNumberWithAnOptionalUnitOfLetters) {
  struct Case {
    const char* text;
    bool converts;
    double value;
  };
  const Case cases[] = {
      {"12.3 dB", true, 12.3},  {"  12.3 dB      ", true, 12.3},
      {"-0.25 V", true, -0.25}, {"+200005Hz", true, 200005},
      {"1.5", true, 1.5},       {".5 V", true, 0.5},
      {"7.", true, 7},          {"1e3 Hz", true, 1000},
      {"2E-2", true, 0.02},     {"3 e", true, 3},
      {"", false, 0},           {"       ", false, 0},
      {"dB", false, 0},         {"12.3 dB x", false, 0},
      {"12,3 dB", false, 0},    {"1 2", false, 0},
      {"12.3 d-B", false, 0},   {"- 1", false, 0},
      {".", false, 0},          {"inf", false, 0},
      {"nan", false, 0},        {"0x1A", false, 0},
      {"1e999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = -7.0;
    EXPECT_EQ(ParseValueText(c.text, value), c.converts);
    EXPECT_DOUBLE_EQ(value, c.converts ? c.value : -7.0);
  }
}

}  // namespace
