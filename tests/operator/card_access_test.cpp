// What a card session does with its card, call by call, against the fake library.

#include <gtest/gtest.h>

#include <limits>

#include "operator/ZorvCardAccess.h"
#include "tests/operator/BindingTestFixture.h"

namespace {

// Installs the full fake under the library file name before binding, so the binding loads that
// same file and shares its state. The fake counts two cards by default.
class CardAccessTest : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    fake_ = &InstallFullFake();
    Bind();
    ASSERT_EQ(zorv_->card_count, 2);
  }

  FakeZorvDllState* fake_ = nullptr;
};

// One reload case: whether there is a marker file, the stored loop bandwidth code, the code the
// fake received and the code left in the card.
struct MarkerCase {
  bool marker_file;
  int32_t stored;
  int32_t sent;
  int32_t kept;
};

class ReloadBitsyncSetupTest : public CardAccessTest,
                               public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(ReloadBitsyncSetupTest, SendsTheSetupThenTheQuickReactByte) {
  CardData& card = zorv_->cards[1];
  // Card 1 runs at 2000000 bit/s, whose widest allowed code is 2.
  card.bitsync_setup.LoopBandwidth = GetParam().stored;
  card.bitsync_setup.BitRate = 2000000;
  card.quick_react_mode = 1;

  EXPECT_TRUE(ReloadBitsyncSetup(*zorv_, 1, GetParam().marker_file));

  // Exactly one setup went out, to card 1, and the quick react byte followed it.
  ASSERT_EQ(fake_->bitsync_setup_loads, 1);
  EXPECT_EQ(fake_->bitsync_setups[0].LoopBandwidth, GetParam().sent);
  EXPECT_EQ(fake_->bitsync_setups[0].BitRate, 2000000u);
  EXPECT_EQ(fake_->quick_react_mode.load(), 1);
  EXPECT_EQ(fake_->last_card.load(), 1);
  EXPECT_EQ(card.bitsync_setup.LoopBandwidth, GetParam().kept);
}

// Without a marker, a stored 3 goes out unchanged. With one, 3 goes out as 2; 0 goes out as 0 but
// the card keeps 1; and -1 goes out as 0 while the card keeps -1.
INSTANTIATE_TEST_SUITE_P(CardAccess, ReloadBitsyncSetupTest,
                         ::testing::Values(MarkerCase{false, 3, 3, 3}, MarkerCase{true, 3, 2, 3},
                                           MarkerCase{true, 0, 0, 1}, MarkerCase{true, -1, 0, -1}));

TEST_F(CardAccessTest, AReloadTheCardRefusesIsAFailure) {
  // A failing answer from the fake makes the reload return false.
  fake_->result = kZorvApiBitsyncSetupFailed;
  EXPECT_FALSE(ReloadBitsyncSetup(*zorv_, 0, false));
}

TEST_F(CardAccessTest, OnlyAnExistingReadbackCardWithTheTestOptionIsPolled) {
  CardData card;
  card.input_source_flag = 1;
  // Polled when the card's flag is set, the second argument is non-zero and the status is 2 or 0;
  // status 5 is not polled.
  EXPECT_TRUE(IsPolled(card, 1, 2));
  EXPECT_TRUE(IsPolled(card, 1, 0));
  EXPECT_FALSE(IsPolled(card, 1, 5));
  EXPECT_FALSE(IsPolled(card, 0, 2));
  card.input_source_flag = 0;
  EXPECT_FALSE(IsPolled(card, 1, 2));
}

TEST_F(CardAccessTest, IrigTimeThatIsNoNumberOrNoAnswerReadsAsZero) {
  double seconds = -1.0;
  EXPECT_TRUE(ReadIrigTime(*zorv_, 0, seconds));
  EXPECT_EQ(seconds, 86400.5);
  // NaN and infinity from the library read as 0 with success. A failed call also zeroes the
  // output, but returns false.
  for (const double invalid :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    fake_->irig_time = invalid;
    EXPECT_TRUE(ReadIrigTime(*zorv_, 0, seconds));
    EXPECT_EQ(seconds, 0.0);
  }
  fake_->irig_time = 5.0;
  fake_->result = kZorvApiIrigNowtimeFailed;
  seconds = -1.0;
  EXPECT_FALSE(ReadIrigTime(*zorv_, 0, seconds));
  EXPECT_EQ(seconds, 0.0);
}

TEST_F(CardAccessTest, IrigStatusComesFromTheLibraryLiveAndFromTheSetupLoadedSimulated) {
  int32_t status = 0;
  // Live, the fake's default IRIG status arrives as 5.
  EXPECT_TRUE(zorv_->GetIrigStatus(0, status));
  EXPECT_EQ(status, 5);

  zorv_->simulate = true;
  // Simulated reads must not reach the library; the unchanged call count checks that.
  const int calls = fake_->per_card_calls.load();
  // Before any setup, the simulated reader runs from its internal clock.
  EXPECT_TRUE(zorv_->GetIrigStatus(0, status));
  EXPECT_EQ(status, 1);
  IrigSetup setup = kDefaultIrigSetup;
  // The internal source reads 1 with or without the flywheel; the external source reads 2 without
  // the flywheel and 3 with it.
  for (const auto& [external, flywheel, expected] :
       {std::tuple{0, 1, 1}, std::tuple{1, 0, 2}, std::tuple{1, 1, 3}}) {
    setup.SourceExternal = static_cast<uint8_t>(external);
    setup.FlywheelEnabled = static_cast<uint8_t>(flywheel);
    EXPECT_TRUE(zorv_->LoadIrigSetup(0, setup));
    EXPECT_TRUE(zorv_->GetIrigStatus(0, status));
    EXPECT_EQ(status, expected) << external << flywheel;
  }
  EXPECT_EQ(fake_->per_card_calls.load(), calls);
}

// The library refuses the lock read of a card without its bit synchronizer instead of naming
// its state.
TEST_F(CardAccessTest, ACardCountedWithoutItsBitsyncReadsDoesNotExistLiveOnly) {
  // The cards are counted again after closing, so the fake's zero bit synchronizers per card take
  // effect. Live, the status then reads DOES NOT EXIST without a library call; simulated, it does
  // not.
  zorv_->CloseApi();
  fake_->bitsyncs_per_card = 0;
  zorv_->CountCards();
  const int calls = fake_->per_card_calls.load();
  int32_t status = 0;
  EXPECT_TRUE(zorv_->GetBitsyncStatus(1, status));
  EXPECT_EQ(status, kZorvApiLockDoesNotExist);
  EXPECT_EQ(fake_->per_card_calls.load(), calls);
  zorv_->simulate = true;
  EXPECT_TRUE(zorv_->GetBitsyncStatus(1, status));
  EXPECT_NE(status, kZorvApiLockDoesNotExist);
}

TEST(IrigStatusText, NamesTheStatusOfAnExternalSourceOnly) {
  // For an external source only, 3 reads FLYWHEEL, 5 reads RTC and 0 reads OFF. Status 3 of the
  // internal source reads INTERNAL RTC, and codes outside the table give an empty text.
  EXPECT_EQ(IrigStatusText(3, true), "FLYWHEEL");
  EXPECT_EQ(IrigStatusText(5, true), "RTC");
  EXPECT_EQ(IrigStatusText(0, true), "OFF");
  EXPECT_EQ(IrigStatusText(3, false), "INTERNAL RTC");
  EXPECT_EQ(IrigStatusText(6, true), "");
  EXPECT_EQ(IrigStatusText(-1, true), "");
}

}  // namespace
