// A card session on the fake library: its schedule, what it holds before and after a read, and
// its changes. The card's threads are real threads: the test waits for them (Settle) on a
// real-time bound and then drains their results, as the owner's thread does.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "operator/CardSession.h"
#include "tests/operator/BindingTestFixture.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kSettleBound = 10s;

// What the session told its view.
struct ToldView final : CardSessionView {
  void OnLockStatus() override { ++lock_reads; }
  void OnPolledValues() override { ++passes; }
  void OnChange(const ChangeOutcome& outcome) override { outcomes.push_back(outcome); }
  int lock_reads = 0;
  int passes = 0;
  std::vector<ChangeOutcome> outcomes;
};

class CardSessionTest : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    fake_ = &InstallFullFake();
    Bind();
    ASSERT_EQ(zorv_->card_count, 2);
  }
  void TearDown() override {
    fake_->stalled_card = -1;
    session_.reset();
    BindingTest::TearDown();
  }

  CardSession& Start(CardSessionSettings settings = {}) {
    session_ = std::make_unique<CardSession>(*zorv_, 0, std::move(settings));
    session_->AddView(&view_);
    session_->Open();
    Settle();
    return *session_;
  }
  void Settle() {
    ASSERT_TRUE(session_->WaitIdle(kSettleBound));
    session_->Drain();
  }
  void TickAndSettle(bool fifth = false) {
    session_->Tick(fifth);
    Settle();
  }
  // A second of the schedule: five ticks, the last one the fifth.
  void Seconds(int seconds) {
    for (int tick = 1; tick <= seconds * CardSession::kTicksPerSecond; ++tick) {
      TickAndSettle(tick % CardSession::kTicksPerSecond == 0);
    }
  }
  const CardReadings& Readings() const { return session_->Readings(); }

  FakeZorvDllState* fake_ = nullptr;
  ToldView view_;
  std::unique_ptr<CardSession> session_;
};

TEST_F(CardSessionTest, NothingIsAValueBeforeItIsRead) {
  // Opening reads the options and the lock state, so that the first tick knows what to poll.
  Start();
  EXPECT_TRUE(Readings().options_read);
  EXPECT_EQ(Readings().lock_status, 2);
  EXPECT_FALSE(Readings().irig_time);
  EXPECT_FALSE(Readings().irig_status);
  EXPECT_FALSE(Readings().values);
  EXPECT_FALSE(session_->HasFullReading());

  // A second: group A's pass on its first tick, the lock state on the four others, the IRIG
  // time on every tick.
  Seconds(1);
  EXPECT_EQ(Readings().irig_time, 86400.5);
  EXPECT_EQ(Readings().lock_reads, 5u);
  EXPECT_EQ(Readings().irig_reads, 5u);
  ASSERT_TRUE(Readings().values);
  EXPECT_EQ(Readings().passes, (std::array<uint64_t, 2>{1, 0}));
  EXPECT_FALSE(session_->HasFullReading());
  // The next second's pass reads group B.
  Seconds(1);
  EXPECT_EQ(Readings().passes, (std::array<uint64_t, 2>{1, 1}));
  EXPECT_TRUE(session_->HasFullReading());
  EXPECT_EQ(Readings().values->programmed_bit_rate, 1024000u);
  EXPECT_EQ(Readings().unanswered_reads, 0u);
  EXPECT_EQ(view_.passes, 2);
  // The link monitor is fed as the readings come.
  EXPECT_EQ(session_->Monitor().Latest().lock_status, 2);
}

TEST_F(CardSessionTest, ACardWithoutItsBitsyncIsNeverPolled) {
  zorv_->CloseApi();
  fake_->bitsyncs_per_card = 0;
  zorv_->CountCards();
  Start();
  Seconds(3);
  EXPECT_EQ(Readings().lock_status, kZorvApiLockDoesNotExist);
  EXPECT_FALSE(session_->Polled());
  EXPECT_FALSE(Readings().values);
  EXPECT_EQ(fake_->poll_group_reads.load(), 0);
  EXPECT_TRUE(session_->HasFullReading());
}

TEST_F(CardSessionTest, GroupAReadsTheErrorCountAndRateOnlyWhileTheTestRuns) {
  fake_->bit_count = 1000;
  Start();
  Seconds(1);
  ASSERT_TRUE(Readings().values);
  EXPECT_EQ(Readings().values->bit_count, 1000u);
  EXPECT_EQ(Readings().values->error_count, 0u);
  EXPECT_EQ(Readings().values->bit_error_rate, 0.0);
  EXPECT_DOUBLE_EQ(Readings().values->es_no, 12.3);

  BitsyncChange test_on;
  test_on.setup = kDefaultBitsyncSetup;
  test_on.setup.BerTestingEnabled = 1;
  session_->PostBitsyncChange(test_on);
  Seconds(2);  // group B, then group A
  EXPECT_EQ(Readings().values->error_count, 7u);
  EXPECT_DOUBLE_EQ(Readings().values->bit_error_rate, 0.007);
  EXPECT_EQ(Readings().values->link_analysis_status[0], 1);
}

TEST_F(CardSessionTest, AFailedReadKeepsTheLastValueAndIsCounted) {
  Start();
  Seconds(2);
  ASSERT_TRUE(Readings().values);
  fake_->result = kZorvApiSignalVoltageFailed;
  Seconds(2);
  EXPECT_DOUBLE_EQ(Readings().values->signal_voltage, 12.3);
  EXPECT_EQ(Readings().passes, (std::array<uint64_t, 2>{2, 2}));
  EXPECT_GT(Readings().unanswered_reads, 0u);
  // A failed IRIG read is no time at all, not the time before.
  EXPECT_FALSE(Readings().irig_time);
}

// A reader that decodes no time code answers with its ERROR status: the card answered, and a
// watch of it ends as a success (zorv-monitor's normal stop).
TEST_F(CardSessionTest, AnIrigReaderInErrorAnsweredAndHasNoTime) {
  fake_->irig_status = kZorvApiIrigError;
  Start();
  Seconds(2);
  EXPECT_EQ(Readings().irig_status, kZorvApiIrigError);
  EXPECT_FALSE(Readings().irig_time);
  EXPECT_EQ(Readings().unanswered_reads, 0u);
}

TEST_F(CardSessionTest, ThePauseForgetsWhatWasReadAndDropsTheReadsUnderWay) {
  Start();
  Seconds(2);
  session_->Tick(false);
  session_->Pause();
  Settle();
  EXPECT_TRUE(session_->Paused());
  EXPECT_FALSE(Readings().lock_status);
  EXPECT_FALSE(Readings().irig_time);
  EXPECT_FALSE(Readings().values);
  // What the card was found to be when it opened stands.
  EXPECT_TRUE(Readings().options_read);
  EXPECT_TRUE(Readings().firmware);
}

TEST_F(CardSessionTest, TheFspCountIsReadOnceASecondBesideTheLockReads) {
  fake_->fsp_option = 1;
  CardSessionSettings settings;
  settings.fsp.mode_on = 1;
  Start(settings);
  EXPECT_EQ(Readings().fsp_option, 1);
  Seconds(1);
  EXPECT_EQ(Readings().fsp_count, 12);

  BitsyncChange off;
  off.setup = kDefaultBitsyncSetup;
  off.fsp = FspSettings{};
  session_->PostBitsyncChange(off);
  Seconds(1);
  EXPECT_FALSE(Readings().fsp_count);
}

TEST_F(CardSessionTest, ARefusedFspModeIsNamedAndLeftOff) {
  fake_->fsp_option = 1;
  Start();
  fake_->fsp_mode_result = kZorvApiBitsyncSetupFailed;
  BitsyncChange on;
  on.setup = kDefaultBitsyncSetup;
  on.fsp = FspSettings{};
  on.fsp->mode_on = 1;
  session_->PostBitsyncChange(on);
  Settle();
  ASSERT_EQ(view_.outcomes.size(), 1u);
  EXPECT_FALSE(view_.outcomes[0].taken);
  EXPECT_TRUE(view_.outcomes[0].fsp_refused);
  EXPECT_EQ(view_.outcomes[0].refusal, "The card did not take the FSP mode.");
  // The mode the card is in: no count is read for a mode that is off.
  Seconds(1);
  EXPECT_FALSE(Readings().fsp_count);
}

TEST_F(CardSessionTest, TheEndRunsTheQueuedChangesAndDropsTheQueuedReads) {
  Start();
  Seconds(2);
  fake_->stalled_card = 0;
  // A second's first tick: an IRIG read and a polling pass, whose first read stalls with it.
  session_->Tick(false);
  while (fake_->stalled_calls.load() < 2) std::this_thread::sleep_for(1ms);
  const int32_t reads_begun = fake_->poll_group_reads.load();
  for (const uint32_t rate : {2000000u, 3000000u}) {
    BitsyncChange change;
    change.setup = kDefaultBitsyncSetup;
    change.setup.BitRate = rate;
    session_->PostBitsyncChange(change);
  }
  session_->PostIrigChange({kDefaultIrigSetup, ChangeSound::kSilent});
  session_->Tick(false);
  EXPECT_FALSE(session_->End(10ms));
  fake_->stalled_card = -1;
  // The threads end on their own once the changes are done; real time, as they are real threads.
  const auto deadline = std::chrono::steady_clock::now() + kSettleBound;
  const auto changes_done = [this] {
    const std::lock_guard<std::mutex> lock(fake_->history_mutex);
    return fake_->bitsync_setup_loads >= 2 && fake_->irig_setup_loads >= 1;
  };
  while (!changes_done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(session_->WaitIdle(kSettleBound));
  EXPECT_EQ(fake_->bitsync_setup_loads, 2);
  EXPECT_EQ(fake_->bitsync_setups[1].BitRate, 3000000u);
  EXPECT_EQ(fake_->irig_setup_loads, 1);
  // The rest of the pass was dropped.
  EXPECT_EQ(fake_->poll_group_reads.load(), reads_begun);
}

}  // namespace
