#pragma once
// The NTP shared-memory reference clock ("SHM"): the System V segment that ntpd's and chrony's
// SHM driver read, key 0x4e545030 + unit. This writer uses mode 1, the count/valid handshake, so
// that a daemon never takes a sample half written. POSIX only: on Windows there is no such
// segment and Open says so.

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// One sample: the reference clock's time and the PC's time when the reference was read, both
// UTC seconds and nanoseconds since 1970.
struct NtpShmSample {
  int64_t clock_s = 0;
  uint32_t clock_ns = 0;
  int64_t receive_s = 0;
  uint32_t receive_ns = 0;
  // 0 no warning, 1 a second added, 2 a second removed at the end of the day, 3 not in sync.
  int32_t leap = 0;
  // log2 of the sample's uncertainty in seconds (-10 is about a millisecond).
  int32_t precision = -20;
};

inline constexpr uint32_t kNtpShmKeyBase = 0x4e545030;  // "NTP0"

class NtpShmWriter {
 public:
  // The segment of `unit` (0 to 255), made when missing with mode 0644: the writer's user
  // writes it, the daemon (root, or any user) reads it. An existing segment is taken when it is
  // large enough and this user may write it; one that others may write too is closed to them
  // (mode 0644) or refused. Null with the reason otherwise, and always on Windows.
  static std::unique_ptr<NtpShmWriter> Open(int unit, std::string& error);
  // The same for any key: tests use a segment of their own.
  static std::unique_ptr<NtpShmWriter> OpenKey(uint32_t key, std::string& error);

  ~NtpShmWriter();
  NtpShmWriter(const NtpShmWriter&) = delete;
  NtpShmWriter& operator=(const NtpShmWriter&) = delete;

  // Publishes a sample: valid cleared, count up, the fields, count up again, valid set.
  void Write(const NtpShmSample& sample);

  struct State;

 private:
  explicit NtpShmWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Whether this build can write the segment at all (false on Windows).
bool NtpShmAvailable();

}  // namespace platform
