/*
 * Checks the integer prompt and the file dialogs in the support units against ScriptedDialogs,
 * which queues the operator's answers and records each request made of it. FormatInRadix and
 * ParseScientificInt are checked on their own tables first, then PromptForInteger end to end: each
 * case queues one answer before the call and reads the result, the cancel flag and the beep time
 * afterwards. The beep is timed by a SpeakerProbe on a virtual clock, so no real time passes. The
 * last test builds no ScriptedDialogs, and every question then comes back as cancelled.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/clock.h"
#include "support/KesBorDialogsUnit.h"
#include "support/KesBorPromptsUnit.h"
#include "tests/common/ScriptedDialogs.h"
#include "tests/common/SpeakerProbe.h"

namespace {

using zorv_test::ScriptedDialogs;

// Decimal keeps a minus sign, but radix 16 shows the 32-bit two's complement (-1 gives
// "FFFFFFFF"). The radix-7 row expects the decimal text back, so a radix outside 2, 8, 10 and 16
// is written as decimal.
TEST(FormatInRadix, ShowsTheValueWithoutPrefixOrLeadingZeros) {
  const struct {
    int radix;
    int32_t value;
    const char* text;
  } cases[] = {
      {16, 255, "FF"},
      {8, 255, "377"},
      {2, 255, "11111111"},
      {10, 255, "255"},
      {16, 0, "0"},
      {8, 0, "0"},
      {2, 0, "0"},
      {10, 0, "0"},
      {10, -5, "-5"},
      {16, -1, "FFFFFFFF"},
      {7, 1024000, "1024000"},
  };
  for (const auto& c : cases) {
    // Streaming the radix and value names the failing row.
    EXPECT_EQ(FormatInRadix(c.radix, c.value), c.text) << c.radix << " " << c.value;
  }
}

TEST(ParseScientificInt, ReadsMantissaAndExponentFromTheirLeadingCharacters) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"2.5e3", 2500},
      {"1E2", 100},
      {"1e-1", 0},
      {"16e-1", 2},
      {"FE", 0},
      {"e5", 0},
      {"3e", 3},
      {"2e3x", 2000},
      {"1e400", 0},
      {"-4e2", -400},
      {"2500", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // -7 is no expected result, so a row that returns true without writing the value still fails
    // its value check.
    int32_t value = -7;
    EXPECT_EQ(ParseScientificInt(c.text, value), c.value.has_value()) << c.text;
    if (c.value) {
      EXPECT_EQ(value, *c.value) << c.text;
    }
  }
}

// One answer typed into the prompt, and what the prompt makes of it.
struct PromptCase {
  const char* name;
  int32_t value;
  // The two bounds may come in either order: the rows pass (0, 100) and also (100, 0), and both
  // clamp to the same range.
  int32_t first_bound;
  // The radix the answer's digits are read in, unless the answer carries an exponent or a 0x
  // prefix.
  int radix;
  int32_t second_bound;
  std::optional<std::string> answer;  // nothing: the operator cancels
  bool accepted;
  // The value after the call: the starting value when the answer is refused or cancelled.
  int32_t result;
  bool clamped;  // sounded the notice beep
};

class PromptForIntegerTest : public ::testing::TestWithParam<PromptCase> {
 protected:
  // clock_ is declared before scoped_clock_ because members are built in declaration order, and
  // scoped_clock_'s initializer needs clock_ to exist.
  platform::VirtualClock clock_;
  platform::ScopedClock scoped_clock_{clock_};
  // Lives for the whole test, so the prompt reads the answer queued into it rather than finding no
  // dialogs.
  ScriptedDialogs dialogs_;
};

TEST_P(PromptForIntegerTest, ParsesClampsAndBeeps) {
  const PromptCase& c = GetParam();
  // Queued before the call; std::nullopt is served as the operator cancelling.
  dialogs_.text_answers.push_back(c.answer);
  zorv_test::SpeakerProbe speaker(clock_);
  int32_t value = c.value;
  bool accepted = false;
  // Starts true so that an accepted or refused answer has to clear it.
  bool cancelled = true;
  // The virtual milliseconds the speaker sounds while the prompt runs: zero unless the answer was
  // clamped.
  const int64_t ms = speaker.MillisecondsOf([&] {
    accepted =
        PromptForInteger("Enter it", value, c.first_bound, c.radix, c.second_bound, &cancelled);
  });
  EXPECT_EQ(accepted, c.accepted);
  // A refused answer and a cancelled prompt are told apart.
  EXPECT_EQ(cancelled, !c.answer.has_value());
  EXPECT_EQ(value, c.result);
  EXPECT_EQ(ms, c.clamped ? zorv_test::kNoticeBeepMs : 0);
}

// Worked rows: in a hex prompt "1e2" is read as the exponent form, 1 x 10^2 = 100, while "0x1e2"
// is hex, 482. Bounds 20000000 and 10 take 2048000 unchanged. An unchanged 200 in 0..100 is still
// clamped to 100, with the beep.
INSTANTIATE_TEST_SUITE_P(
    Answers, PromptForIntegerTest,
    ::testing::Values(
        PromptCase{"AboveTheRangeIsClamped", 50, 0, 10, 100, "150", true, 100, true},
        PromptCase{"BelowReversedBoundsIsClamped", 50, 100, 10, 0, "-5", true, 0, true},
        PromptCase{"WithinTheRange", 50, 20000000, 10, 10, "2048000", true, 2048000, false},
        PromptCase{"HexPrefixInADecimalPrompt", 0, 0, 10, 100, "0x1F", true, 31, false},
        PromptCase{"ExponentBeforeTheRadix", 0, 0x1000, 16, 0, "1e2", true, 100, false},
        PromptCase{"HexPrefixInAHexPrompt", 0, 0x1000, 16, 0, "0x1e2", true, 482, false},
        PromptCase{"ExponentInADecimalPrompt", 0, 20000000, 10, 10, "2.5e3", true, 2500, false},
        PromptCase{"BinaryDigits", 0, 0, 2, 255, "101", true, 5, false},
        PromptCase{"OctalDigits", 0, 0, 8, 255, "17", true, 15, false},
        PromptCase{"NotANumberKeepsTheValue", 42, 0, 10, 100, "abc", false, 42, false},
        PromptCase{"DigitOutsideTheRadix", 42, 0, 2, 100, "102", false, 42, false},
        PromptCase{"CancelKeepsTheValue", 42, 0, 10, 100, std::nullopt, false, 42, false},
        PromptCase{"UnchangedAnswerIsAccepted", 42, 0, 10, 100, "42", true, 42, false},
        PromptCase{"UnchangedAnswerOutOfRangeIsClamped", 200, 0, 10, 100, "200", true, 100, true}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return info.param.name; });

// The caption puts the lower bound first, although 20000000 is passed first. Hex bounds show as 0x
// and eight upper-case digits, and the proposed text is the value in the prompt's radix (255
// becomes FF).
TEST(PromptForIntegerDialog, CaptionNamesTheRangeAndProposesTheValue) {
  const struct {
    int radix;
    int32_t value;
    const char* caption;
    const char* proposed;
  } cases[] = {
      {10, 1024000, "Input Range 10 - 20000000", "1024000"},
      {16, 255, "Input Range 0x0000000A - 0x01312D00", "FF"},
  };
  for (const auto& c : cases) {
    ScriptedDialogs dialogs;
    int32_t value = c.value;
    // No answer is queued, so only the request that reached the dialog is checked, not the value.
    PromptForInteger("Enter the Bit Rate", value, 20000000, c.radix, 10);
    ASSERT_EQ(dialogs.texts.size(), 1u);
    EXPECT_EQ(dialogs.texts[0].caption, c.caption);
    EXPECT_EQ(dialogs.texts[0].prompt, "Enter the Bit Rate");
    EXPECT_EQ(dialogs.texts[0].proposed, c.proposed);
  }
}

// The extension is reduced to its bare form: a leading "." or "*." is dropped, but a trailing dot
// stays ("ini." stays "ini."). The bare form builds the "File Type (*.x)|*.x" filter and the
// default suffix. The proposed name is the old path's file name, without its folder or extension.
TEST(FileDialogs, AskWithOneFilterEntryTheDefaultExtensionAndTheProposedBaseName) {
  const struct {
    const char* extension;
    const char* bare;
  } cases[] = {{"ZORV", "ZORV"}, {".ini", "ini"}, {"*.ini", "ini"}, {"ini.", "ini."}};
  for (const auto& c : cases) {
    ScriptedDialogs dialogs;
    // The answers are served in order: the first to the open dialog, the second to the save
    // dialog.
    dialogs.file_answers = {"/stations/A/PASS.ZORV", "/stations/A/NEW.ZORV"};
    std::string file_name;
    EXPECT_TRUE(AskOpenFile("/stations/A", c.extension, file_name, "/old/DAY1.ZORV"));
    EXPECT_EQ(file_name, "/stations/A/PASS.ZORV");
    // A backslash path shows that Windows folder separators are stripped as well.
    EXPECT_TRUE(AskSaveFile("/stations/A", c.extension, file_name, "C:\\old\\DAY2.ZORV"));
    EXPECT_EQ(file_name, "/stations/A/NEW.ZORV");
    ASSERT_EQ(dialogs.files.size(), 2u);
    const std::string bare = c.bare;
    EXPECT_EQ(dialogs.files[0].kind, FileDialogKind::kOpen);
    EXPECT_EQ(dialogs.files[0].title, "Open File");
    EXPECT_EQ(dialogs.files[1].kind, FileDialogKind::kSave);
    EXPECT_EQ(dialogs.files[1].title, "Save File");
    for (const FileRequest& request : dialogs.files) {
      EXPECT_EQ(request.directory, "/stations/A");
      EXPECT_EQ(request.filter, "File Type (*." + bare + ")|*." + bare) << c.extension;
      EXPECT_EQ(request.default_suffix, bare);
    }
    EXPECT_EQ(dialogs.files[0].proposed_name, "DAY1");
    EXPECT_EQ(dialogs.files[1].proposed_name, "DAY2");
  }
}

// Nothing is queued, so both dialogs come back as cancelled and return false.
TEST(FileDialogs, CancelLeavesTheFileNameAlone) {
  ScriptedDialogs dialogs;
  std::string file_name = "KEPT.ZORV";
  EXPECT_FALSE(AskOpenFile(".", "ZORV", file_name, ""));
  EXPECT_FALSE(AskSaveFile(".", "ZORV", file_name, ""));
  EXPECT_EQ(file_name, "KEPT.ZORV");
}

// Without installed dialogs nothing waits for an answer: boxes become lines and every question
// counts as cancelled.
TEST(FileDialogs, HeadlessDialogsCancelEveryQuestion) {
  EXPECT_EQ(ShowMessage("Save First?", "SAVE", MessageButtons::kYesNoCancel),
            MessageAnswer::kCancel);
  // A box with only an OK button answers kOk even headless, unlike the three-button box above.
  EXPECT_EQ(ShowMessage("Done", "INFO"), MessageAnswer::kOk);
  std::string file_name = "KEPT.ZORV";
  EXPECT_FALSE(AskOpenFile(".", "ZORV", file_name, ""));
  int32_t value = 7;
  // A headless prompt returns false and leaves the value as it was.
  EXPECT_FALSE(PromptForInteger("Enter", value, 0, 10, 100));
  EXPECT_EQ(value, 7);
}

}  // namespace
