/*
 * Checks the NTP shared-memory writer against the segment layout the time daemons read, using
 * System V segments under keys of this test's own. On Windows only the refusal and its message are
 * checked. Elsewhere Segment either creates a segment before the writer opens it, or attaches
 * read-only to one the writer created. In both cases it deletes the segment on destruction, so no
 * test key outlives its test. Sample builds a sample whose fields all follow from one number.
 */
#include "platform/ntp_shm.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32

// Both the availability query and Open with unit 0 must fail, and Open must leave the reason in
// error.
TEST(NtpShm, IsRefusedOnWindowsWithTheReason) {
  std::string error;
  EXPECT_FALSE(platform::NtpShmAvailable());
  EXPECT_EQ(platform::NtpShmWriter::Open(0, error), nullptr);
  EXPECT_EQ(error, "the NTP shared-memory reference clock (SHM) is not available on Windows");
}

#else

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <ctime>

namespace {

// The segment as the daemons declare it, written out here so that a writer whose layout
// drifted from theirs fails.
struct DaemonShmTime {
  int mode;
  volatile int count;
  time_t clockTimeStampSec;
  int clockTimeStampUSec;
  time_t receiveTimeStampSec;
  int receiveTimeStampUSec;
  int leap;
  int precision;
  int nsamples;
  volatile int valid;
  unsigned clockTimeStampNSec;
  unsigned receiveTimeStampNSec;
  // The padding counts toward sizeof, which the too-small-segment test below uses as the size the
  // writer requires.
  int dummy[8];
};

// A key of this test process's own, far from the NTP keys, so that no daemon is disturbed.
uint32_t TestKey(uint32_t n) {
  // The low twelve bits of the process id, shifted up four, leave the low four bits for n: with
  // pid 0x1234 and n = 3 the key is 0x5a4f2343. So n must stay below 16, and keys 1, 3, 4 and 5
  // stay apart within one run.
  return 0x5a4f0000u | (static_cast<uint32_t>(getpid()) & 0xfffu) << 4 | n;
}

// A segment the test makes (or finds the writer made) and removes at the end.
class Segment {
 public:
  Segment(uint32_t key, size_t size, int mode) : key_(key) {
    // IPC_EXCL makes shmget fail when the key already exists, leaving id_ at -1 so that Made
    // reports false instead of the test reusing an existing segment.
    id_ = shmget(static_cast<key_t>(key), size, IPC_CREAT | IPC_EXCL | mode);
    if (id_ >= 0) at_ = static_cast<DaemonShmTime*>(shmat(id_, nullptr, 0));
  }
  explicit Segment(uint32_t key) : key_(key) {
    // Size 0 and no flags only attach to a segment that already exists; read-only is enough
    // because the tests only read what the writer left.
    id_ = shmget(static_cast<key_t>(key), 0, 0);
    if (id_ >= 0) at_ = static_cast<DaemonShmTime*>(shmat(id_, nullptr, SHM_RDONLY));
  }
  ~Segment() {
    // shmat signals failure with (void*)-1, not null, so both are excluded before detaching. The
    // segment is then marked for removal whichever constructor got it, including one the writer
    // created.
    if (at_ && at_ != reinterpret_cast<DaemonShmTime*>(-1)) shmdt(at_);
    if (id_ >= 0) shmctl(id_, IPC_RMID, nullptr);
  }
  bool Made() const { return id_ >= 0 && at_ != reinterpret_cast<DaemonShmTime*>(-1); }
  const DaemonShmTime& Time() const { return *at_; }
  unsigned Mode() const {
    shmid_ds status{};
    // Only the nine permission bits are kept, so the comparison with 0644 ignores any other mode
    // bits.
    shmctl(id_, IPC_STAT, &status);
    return status.shm_perm.mode & 0777;
  }

 private:
  uint32_t key_;
  int id_ = -1;
  DaemonShmTime* at_ = nullptr;
};

platform::NtpShmSample Sample(int64_t n) {
  platform::NtpShmSample sample;
  // With n = 2: clock 1'796'904'002 s and 2 ns, receive 1'796'904'002 s and 14 ns.
  sample.clock_s = 1'796'904'000 + n;
  sample.clock_ns = static_cast<uint32_t>(n % 1'000'000'000);
  sample.receive_s = 1'796'904'000 + n;
  sample.receive_ns = static_cast<uint32_t>((n * 7) % 1'000'000'000);
  sample.leap = 0;
  sample.precision = -10;
  return sample;
}

TEST(NtpShm, WritesEveryFieldWhereTheDaemonsReadIt) {
  Segment segment(TestKey(1), sizeof(DaemonShmTime), 0600);
  ASSERT_TRUE(segment.Made());
  std::string error;
  auto writer = platform::NtpShmWriter::OpenKey(TestKey(1), error);
  ASSERT_NE(writer, nullptr) << error;
  EXPECT_EQ(segment.Time().valid, 0) << "a segment just opened holds no sample";

  platform::NtpShmSample sample;
  sample.clock_s = 1'796'904'001;
  sample.clock_ns = 123'456'789;
  sample.receive_s = 1'796'904'000;
  sample.receive_ns = 999'999'999;
  sample.leap = 1;
  sample.precision = -9;
  const int count_before = segment.Time().count;
  writer->Write(sample);

  const DaemonShmTime& t = segment.Time();
  EXPECT_EQ(t.mode, 1);
  EXPECT_EQ(t.valid, 1);
  EXPECT_EQ(t.count, count_before + 2);
  EXPECT_EQ(t.clockTimeStampSec, 1'796'904'001);
  // The microsecond fields are the nanoseconds divided by 1000 and truncated: 999'999'999 ns gives
  // 999'999, with no carry into the seconds.
  EXPECT_EQ(t.clockTimeStampUSec, 123'456);
  EXPECT_EQ(t.clockTimeStampNSec, 123'456'789u);
  EXPECT_EQ(t.receiveTimeStampSec, 1'796'904'000);
  EXPECT_EQ(t.receiveTimeStampUSec, 999'999);
  EXPECT_EQ(t.receiveTimeStampNSec, 999'999'999u);
  EXPECT_EQ(t.leap, 1);
  EXPECT_EQ(t.precision, -9);

  // Each sample moves the count by two, so that a reader that copied the segment while it was
  // written sees the count changed.
  writer->Write(Sample(2));
  EXPECT_EQ(t.count, count_before + 4);
  EXPECT_EQ(t.valid, 1);
  EXPECT_EQ(t.clockTimeStampSec, 1'796'904'002);
}

TEST(NtpShm, MakesAMissingSegmentThatOnlyItsOwnerMayWrite) {
  std::string error;
  {
    // The key has no segment yet, so OpenKey must create it; the braces destroy the writer before
    // the segment is looked at.
    auto writer = platform::NtpShmWriter::OpenKey(TestKey(3), error);
    ASSERT_NE(writer, nullptr) << error;
    writer->Write(Sample(5));
  }
  // Attaches to the segment the writer made, and removes it when the test ends.
  Segment made(TestKey(3));
  ASSERT_TRUE(made.Made());
  EXPECT_EQ(made.Mode(), 0644u);
  // The writer gone, the daemon still finds the last sample.
  EXPECT_EQ(made.Time().valid, 1);
  EXPECT_EQ(made.Time().clockTimeStampSec, 1'796'904'005);
}

TEST(NtpShm, ClosesASegmentOthersMayWriteToThem) {
  // Created group- and world-writable; merely opening it through the writer must narrow this same
  // segment's mode to 0644.
  Segment segment(TestKey(4), sizeof(DaemonShmTime), 0666);
  ASSERT_TRUE(segment.Made());
  std::string error;
  auto writer = platform::NtpShmWriter::OpenKey(TestKey(4), error);
  ASSERT_NE(writer, nullptr) << error;
  EXPECT_EQ(segment.Mode(), 0644u);
}

TEST(NtpShm, RefusesWhatIsNotAnNtpSegmentOrUnit) {
  // A 16-byte segment is smaller than the layout, so the writer must refuse it and name both sizes
  // in the error.
  Segment small(TestKey(5), 16, 0600);
  ASSERT_TRUE(small.Made());
  std::string error;
  EXPECT_EQ(platform::NtpShmWriter::OpenKey(TestKey(5), error), nullptr);
  EXPECT_NE(error.find("has 16 bytes, fewer than the " + std::to_string(sizeof(DaemonShmTime))),
            std::string::npos)
      << error;

  // -1 and 256 lie just outside each end of the accepted unit range.
  for (const int unit : {-1, 256}) {
    error.clear();
    EXPECT_EQ(platform::NtpShmWriter::Open(unit, error), nullptr);
    EXPECT_EQ(error, "SHM unit " + std::to_string(unit) + " is not one of 0 to 255");
  }
}

}  // namespace

#endif
