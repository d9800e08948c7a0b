// Setup files written by a process that is killed at any moment, on a disk that fills up, and
// in a folder where killed writers left their temporary files: the file and its backup are each
// the old or the new whole file, never anything else. Child processes do the writing, so this
// suite needs fork (and, for the full disk, a private mount namespace).

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "operator/ZorvSetupFiles.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/operator/OperatorTestFixture.h"

namespace {

namespace fs = std::filesystem;

// Four cards whose files differ in every card's bit rate.
std::vector<CardData> FourCards(uint32_t bit_rate) {
  std::vector<CardData> cards(4);
  for (CardData& card : cards) card.bitsync_setup.BitRate = bit_rate;
  return cards;
}

size_t TemporaryFilesIn(const fs::path& folder) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(platform::kReplacementFilePrefix)) ++count;
  }
  return count;
}

// A process that has died, so that its id names no running process.
uint32_t DeadProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return static_cast<uint32_t>(child);
}

class SetupFileCrashTest : public OperatorTestFixture {
 public:
  static std::string ReadBytes(const std::string& path) { return ReadText(path); }

 protected:
  // The text the program writes for the cards.
  std::string TextOf(const std::vector<CardData>& cards) {
    const std::string reference = Path("REFERENCE.ZORV");
    EXPECT_TRUE(WriteSetupFile(reference, ConfigurationFilePath(), "", cards));
    return ReadText(reference);
  }

  // The file and its backup both hold `text`.
  void StartFrom(const std::string& path, const std::vector<CardData>& cards) {
    ASSERT_TRUE(WriteSetupFile(path, ConfigurationFilePath(), "", cards));
    ASSERT_TRUE(WriteSetupFile(path, ConfigurationFilePath(), "", cards));
  }
};

// Real time and real processes: each round forks a writer and kills it 0 to 4 ms later; the
// loop is bounded to 3 s.
TEST_F(SetupFileCrashTest, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
  const std::vector<CardData> old_cards = FourCards(1000000);
  const std::vector<CardData> new_cards = FourCards(2000000);
  const std::string old_text = TextOf(old_cards);
  const std::string new_text = TextOf(new_cards);
  const std::string path = Path("PASS.ZORV");
  StartFrom(path, old_cards);

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int kills = 0;
  int mid_write = 0;
  int other_file = 0;
  int other_backup = 0;
  while (std::chrono::steady_clock::now() < end && kills < 400) {
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      // Writes the two setups in turn until it is killed, or for 10 s at most.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (bool next = true; std::chrono::steady_clock::now() < give_up; next = !next) {
        WriteSetupFile(path, ConfigurationFilePath(), "", next ? new_cards : old_cards);
      }
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ++kills;
    if (TemporaryFilesIn(Path("")) > 0) ++mid_write;
    const std::string file = ReadText(path);
    const std::string backup = ReadText(path + ".BAK");
    if (file != old_text && file != new_text) ++other_file;
    if (backup != old_text && backup != new_text) ++other_backup;
  }
  std::cout << "[ figures  ] " << kills << " kills, " << mid_write
            << " left a temporary file (killed inside a write), " << other_file
            << " left a file and " << other_backup
            << " a backup other than the old or the new whole file (seed " << seed << ")\n";
  EXPECT_EQ(other_file, 0) << "seed " << seed;
  EXPECT_EQ(other_backup, 0) << "seed " << seed;
  EXPECT_GT(kills, 20);

  // The next write clears what the killed writers left.
  ASSERT_TRUE(WriteSetupFile(path, ConfigurationFilePath(), "", new_cards));
  EXPECT_EQ(TemporaryFilesIn(Path("")), 0u);
  EXPECT_EQ(ReadText(path), new_text);
}

TEST_F(SetupFileCrashTest, TemporaryFilesOfDeadWritersGoThoseOfLiveOnesStay) {
  const uint32_t dead = DeadProcessId();
  const std::string own = std::to_string(platform::ProcessId());
  const std::string parent = std::to_string(::getppid());
  const std::vector<std::string> removed = {".~zorv." + std::to_string(dead) + ".3",
                                            ".~profile." + std::to_string(dead) + ".0",
                                            ".~zorv.no-process-id"};
  const std::vector<std::string> kept = {".~zorv." + own + ".9", ".~profile." + parent + ".1",
                                         "notes.~zorv.1.txt"};
  for (const auto* names : {&removed, &kept}) {
    for (const std::string& name : *names) WriteText(Path(name), "[BITSYNC_0]\r\nModel=KE");
  }

  ASSERT_TRUE(WriteSetupFile(Path("PASS.ZORV"), ConfigurationFilePath(), "", FourCards(9600)));

  for (const std::string& name : removed) EXPECT_FALSE(fs::exists(Path(name))) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(Path(name))) << name;
}

// Outcomes of one write on a disk with `free_kib` left.
struct FullDiskRound {
  int free_kib = 0;
  bool written = false;
  std::string file;    // "old", "new" or "other"
  std::string backup;  // "old", "new" or "other"
};

constexpr int kSkipped = 77;
constexpr int kDiskKib = 64;
constexpr int kMostFreeKib = 24;

std::string Which(const std::string& text, const std::string& old_text,
                  const std::string& new_text) {
  return text == old_text ? "old" : text == new_text ? "new" : "other";
}

// In a child with a mount namespace of its own, a 64 KiB tmpfs over `disk`: for each amount of
// space left, the configuration file and its backup start as the old whole file, a filler takes
// the rest of the disk, and the new setup, two blocks larger, is written. One line per round
// goes to `report`.
int RunFullDiskRounds(const std::string& disk, const std::string& report,
                      const std::vector<CardData>& old_cards,
                      const std::vector<CardData>& new_cards, const std::string& new_last_file,
                      const std::string& old_text, const std::string& new_text) {
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("zorv-full-disk", disk.c_str(), "tmpfs", 0,
              ("size=" + std::to_string(kDiskKib) + "k").c_str()) != 0) {
    return kSkipped;
  }
  std::ofstream out(report);
  const std::string path = disk + "/ZORVCFG.CFG";
  const std::string filler = disk + "/filler";
  for (int free_kib = 0; free_kib <= kMostFreeKib; ++free_kib) {
    std::error_code ignored;
    fs::remove(filler, ignored);
    if (!WriteSetupFile(path, path, "", old_cards) || !WriteSetupFile(path, path, "", old_cards)) {
      return 2;
    }
    {
      // Fills the disk to its last block, then gives back what the round leaves free.
      std::ofstream fill(filler, std::ios::binary);
      const std::string block(1024, 'x');
      while (fill.write(block.data(), block.size()) && fill.flush()) {
      }
    }
    fs::resize_file(filler, fs::file_size(filler) - static_cast<uintmax_t>(free_kib) * 1024,
                    ignored);
    const bool written = WriteSetupFile(path, path, new_last_file, new_cards);
    out << free_kib << ' ' << written << ' '
        << Which(SetupFileCrashTest::ReadBytes(path), old_text, new_text) << ' '
        << Which(SetupFileCrashTest::ReadBytes(path + ".BAK"), old_text, new_text) << '\n';
  }
  return 0;
}

// A disk that fills part way through a write: the file too large for the space left is never
// half written over the old one, and the backup stays whole.
TEST_F(SetupFileCrashTest, AFullDiskLeavesTheOldFileAndBackupOrWritesTheNew) {
  const std::vector<CardData> old_cards = FourCards(1000000);
  const std::vector<CardData> new_cards = FourCards(2000000);
  // A last setup file named at length makes the new file need more blocks than the old one
  // frees.
  const std::string new_last_file = "/setups/" + std::string(6000, 'N') + ".ZORV";
  fs::create_directory(Path("reference"));
  const std::string reference = Path("reference/ZORVCFG.CFG");
  ASSERT_TRUE(WriteSetupFile(reference, reference, "", old_cards));
  const std::string old_text = ReadText(reference);
  ASSERT_TRUE(WriteSetupFile(reference, reference, new_last_file, new_cards));
  const std::string new_text = ReadText(reference);
  fs::create_directory(Path("disk"));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::_exit(RunFullDiskRounds(Path("disk"), Path("report"), old_cards, new_cards, new_last_file,
                              old_text, new_text));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkipped) GTEST_SKIP() << "no private tmpfs for this user";
  ASSERT_EQ(WEXITSTATUS(status), 0);

  std::ifstream report(Path("report"));
  std::vector<FullDiskRound> rounds;
  for (FullDiskRound round;
       report >> round.free_kib >> round.written >> round.file >> round.backup;) {
    rounds.push_back(round);
  }
  ASSERT_EQ(rounds.size(), static_cast<size_t>(kMostFreeKib + 1));
  int failed = 0;
  int other = 0;
  for (const FullDiskRound& round : rounds) {
    SCOPED_TRACE(std::to_string(round.free_kib) + " KiB free");
    // The backup only ever receives the old whole file.
    EXPECT_EQ(round.backup, "old");
    EXPECT_EQ(round.file, round.written ? "new" : "old");
    failed += round.written ? 0 : 1;
    other += (round.file == "other" ? 1 : 0) + (round.backup == "other" ? 1 : 0);
  }
  std::cout << "[ figures  ] " << rounds.size() << " writes with 0 to " << kMostFreeKib
            << " KiB free on a " << kDiskKib << " KiB tmpfs: " << failed << " failed, "
            << rounds.size() - failed << " wrote the new file; " << other
            << " files or backups were other than the old or the new whole file\n";
  // Too little space fails, enough succeeds: both ways were tried.
  EXPECT_FALSE(rounds.front().written);
  EXPECT_TRUE(rounds.back().written);
}

}  // namespace
