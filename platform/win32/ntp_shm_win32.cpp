#include "platform/ntp_shm.h"

namespace platform {

// Windows has no System V shared memory for ntpd or chrony to read.
struct NtpShmWriter::State {};

NtpShmWriter::NtpShmWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
NtpShmWriter::~NtpShmWriter() = default;

bool NtpShmAvailable() {
  return false;
}

std::unique_ptr<NtpShmWriter> NtpShmWriter::Open(int, std::string& error) {
  error = "the NTP shared-memory reference clock (SHM) is not available on Windows";
  return nullptr;
}

std::unique_ptr<NtpShmWriter> NtpShmWriter::OpenKey(uint32_t key, std::string& error) {
  return Open(static_cast<int>(key & 0xff), error);
}

void NtpShmWriter::Write(const NtpShmSample&) {}

}  // namespace platform
