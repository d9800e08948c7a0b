// The record file of a card's control register, read and written as the library does, in a
// folder of the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dll/ControlRegisterRecord.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using Source = ControlRegisterRecord::Reading::Source;

// Each test gets its own folder under the temp directory, emptied in SetUp and removed again in
// TearDown.
class ControlRegisterRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // The error_code overload keeps a failed removal from throwing out of TearDown.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Builds a record named card.rec in the test folder for the given power-up identity.
  ControlRegisterRecord Record(const std::string& power_up) const {
    return {folder_.string(), "card.rec", power_up, true};
  }
  // Binary mode writes the text byte for byte with no newline translation, so the length limits
  // below are exact.
  void WriteText(const std::string& text) const {
    std::ofstream(folder_ / "card.rec", std::ios::binary | std::ios::trunc) << text;
  }

  // The process id in the name keeps test processes running at the same time from sharing a
  // folder.
  const fs::path folder_ =
      fs::temp_directory_path() / ("zorv_control_record_" + std::to_string(platform::ProcessId()));
};

// The path puts the backend identity, with its space and slash turned into underscores, followed
// by the numbers 1, 8 and 0, under the folder given in the identity.
TEST_F(ControlRegisterRecordTest, IsNamedAfterTheBackendsCardsAndThePciLocation) {
  const driver::DriverBackend::CardsIdentity cards{"zorv-emulated-s.ini-ab 1/2", "p", "/state",
                                                   true};
  EXPECT_EQ(ControlRegisterRecord::ForCard(cards, 1, 8, 0).Path(),
            std::string("/state") + platform::PathSeparator() +
                "zorv-control-zorv-emulated-s.ini-ab_1_2-1-8-0.rec");
}

// A value is returned only under the power-up identity it was written with; any other identity
// gets kPowerUp.
TEST_F(ControlRegisterRecordTest, AWrittenValueIsReadBackInItsPowerUpOnly) {
  ASSERT_EQ(Record("boot-1").Write(0xFF), "");
  const ControlRegisterRecord::Reading kept = Record("boot-1").Read();
  EXPECT_EQ(kept.source, Source::kRecord);
  EXPECT_EQ(kept.value, 0xFF);
  EXPECT_EQ(Record("boot-2").Read().source, Source::kPowerUp);
}

// Whatever the file holds, a record is at most two short lines of a byte's value.
TEST_F(ControlRegisterRecordTest, OnlyAWholeRecordOfAByteIsTaken) {
  // "PowerUp=" + id + "\nControl=15\n" is 256 characters with an id of 236.
  const std::string longest_id(236, 'p');
  struct Case {
    const char* name;
    std::string power_up;
    std::string text;
    Source source;
  };
  // 255 is the largest value accepted and 256 is refused. "PowerUp=" is 8 characters and
  // "\nControl=15\n" is 12, so one more id character makes 257 and the record is refused as
  // kUnknown.
  const Case cases[] = {
      {"the highest value", "p", "PowerUp=p\nControl=255\n", Source::kRecord},
      {"beyond a byte", "p", "PowerUp=p\nControl=256\n", Source::kUnknown},
      {"the longest record", longest_id, "PowerUp=" + longest_id + "\nControl=15\n",
       Source::kRecord},
      {"one character too long", longest_id + "p", "PowerUp=" + longest_id + "p\nControl=15\n",
       Source::kUnknown},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failing expectation in this pass with the case name.
    SCOPED_TRACE(c.name);
    WriteText(c.text);
    EXPECT_EQ(Record(c.power_up).Read().source, c.source);
  }
}

}  // namespace
