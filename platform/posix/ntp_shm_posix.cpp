/*
 * Feeds time samples to an NTP daemon through a System V shared-memory segment laid out as
 * ShmTime. OpenKey makes the segment or takes up an existing one, checks that it is large enough
 * and closed to writing by other users, attaches it and marks it mode 1; Write then stores one
 * sample between count increments with valid cleared. The writer only detaches the segment, which
 * stays for the daemon.
 */
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/ntp_shm.h"

namespace platform {
namespace {

// The segment as ntpd's refclock_shm and chrony's refclock_shm declare it.
struct ShmTime {
  int mode;
  // count and valid are volatile so that each store to them is really made, in program order with
  // the fences in Write.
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
  int dummy[8];
};

// Anyone but the owner may write.
constexpr unsigned kOthersWrite = 0022;
// Read and write for the owner, read for group and others: the mode a new segment gets and a
// segment others may write is cut back to.
constexpr unsigned kMode = 0644;

std::string KeyText(uint32_t key) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", key);
  return text;
}

std::string ModeText(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 0777);
  return text;
}

}  // namespace

struct NtpShmWriter::State {
  ShmTime* segment = nullptr;
};

NtpShmWriter::NtpShmWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

NtpShmWriter::~NtpShmWriter() {
  // The segment stays: the daemon keeps it attached and a writer started again takes it up.
  if (state_->segment) shmdt(state_->segment);
}

bool NtpShmAvailable() {
  return true;
}

std::unique_ptr<NtpShmWriter> NtpShmWriter::Open(int unit, std::string& error) {
  if (unit < 0 || unit > 255) {
    error = "SHM unit " + std::to_string(unit) + " is not one of 0 to 255";
    return nullptr;
  }
  // Unit n uses key kNtpShmKeyBase + n, so unit 2 takes the base plus 2.
  return OpenKey(kNtpShmKeyBase + static_cast<uint32_t>(unit), error);
}

std::unique_ptr<NtpShmWriter> NtpShmWriter::OpenKey(uint32_t key, std::string& error) {
  const std::string name = "the SHM segment " + KeyText(key);
  const key_t ipc_key = static_cast<key_t>(key);
  // IPC_EXCL tells a new segment from an existing one: on EEXIST the existing segment is opened
  // with size 0, which accepts any size, and its real size is checked below.
  int id = shmget(ipc_key, sizeof(ShmTime), IPC_CREAT | IPC_EXCL | kMode);
  if (id < 0 && errno == EEXIST) id = shmget(ipc_key, 0, 0);
  if (id < 0) {
    error = "cannot make " + name + ": " + std::strerror(errno);
    return nullptr;
  }
  shmid_ds status{};
  if (shmctl(id, IPC_STAT, &status) != 0) {
    error = "cannot read what " + name + " is: " + std::strerror(errno);
    return nullptr;
  }
  if (status.shm_segsz < sizeof(ShmTime)) {
    error = name + " has " + std::to_string(status.shm_segsz) + " bytes, fewer than the " +
            std::to_string(sizeof(ShmTime)) + " of an NTP sample; it is not an NTP SHM segment";
    return nullptr;
  }
  if ((status.shm_perm.mode & kOthersWrite) != 0) {
    // Another user could hand the daemon a time of its own: close it to them, or refuse.
    const unsigned found = status.shm_perm.mode;
    // Keeps the bits above 0777 and sets 0644; IPC_SET succeeds only for the segment's owner, its
    // creator or a privileged process.
    status.shm_perm.mode = (found & ~0777u) | kMode;
    if (shmctl(id, IPC_SET, &status) != 0) {
      error = name + " may be written by other users (mode " + ModeText(found) +
              ") and this user cannot change that: " + std::strerror(errno);
      return nullptr;
    }
  }
  void* at = shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    error = "cannot write " + name + " (owner uid " + std::to_string(status.shm_perm.uid) +
            ", mode " + ModeText(status.shm_perm.mode) + "; this is uid " +
            std::to_string(geteuid()) + "): " + std::strerror(errno);
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->segment = static_cast<ShmTime*>(at);
  // Clearing valid first keeps a sample left by an earlier writer from being taken as new.
  state->segment->valid = 0;
  state->segment->mode = 1;
  return std::unique_ptr<NtpShmWriter>(new NtpShmWriter(std::move(state)));
}

void NtpShmWriter::Write(const NtpShmSample& sample) {
  ShmTime* shm = state_->segment;
  // A reader that copies the segment while this runs sees valid cleared or the count moved, and
  // drops the copy.
  shm->valid = 0;
  // The fences keep the compiler and processor from moving the sample's stores out from between
  // the two count increments.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  shm->count = shm->count + 1;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  shm->mode = 1;
  shm->clockTimeStampSec = static_cast<time_t>(sample.clock_s);
  shm->clockTimeStampUSec = static_cast<int>(sample.clock_ns / 1000);
  shm->clockTimeStampNSec = sample.clock_ns;
  shm->receiveTimeStampSec = static_cast<time_t>(sample.receive_s);
  shm->receiveTimeStampUSec = static_cast<int>(sample.receive_ns / 1000);
  shm->receiveTimeStampNSec = sample.receive_ns;
  shm->leap = sample.leap;
  shm->precision = sample.precision;
  shm->nsamples = 0;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  shm->count = shm->count + 1;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  shm->valid = 1;
}

}  // namespace platform
