#pragma once
// Process-level facts and services.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

uint32_t ProcessId();
// True while a process of that id runs (or cannot be told from one that does).
bool ProcessIsRunning(uint32_t id);
std::optional<std::string> EnvironmentVariable(const std::string& name);
// An empty value removes the variable, so that a saved absent variable can be put back.
bool SetEnvironmentVariable(const std::string& name, const std::string& value);

// Requests and returns the 1 ms system timer period (balanced pairs), so that short sleeps end
// when they are due. Windows sets the period for the whole process. Linux has no period; there
// the request is the calling thread's: its timer slack (how late the kernel may end its sleeps,
// 50 us by default) goes to its minimum and its sleeps wake just before they are due and yield
// the rest, never ending early; the thread's last release puts back the slack it had. A release
// on a thread that holds no request (an object made on one thread and destroyed on another)
// changes nothing. A thread started by one that holds the request starts with its slack.
void BeginTimerPeriod();
void EndTimerPeriod();

// Holds the timer period request for its lifetime on the thread that made it: every thread
// that paces the card protocol holds one while it runs.
class TimerPeriodRequest {
 public:
  TimerPeriodRequest() { BeginTimerPeriod(); }
  ~TimerPeriodRequest() { EndTimerPeriod(); }
  TimerPeriodRequest(const TimerPeriodRequest&) = delete;
  TimerPeriodRequest& operator=(const TimerPeriodRequest&) = delete;
};

// The calling thread's timer slack in nanoseconds; none where the system has no such thing.
std::optional<uint64_t> ThreadTimerSlackNanoseconds();

// A modal message box owned by no window; on systems without one, one line on standard error.
// ZORV_HEADLESS=1 in the environment (the command-line tools set it) gives the line everywhere,
// so that no box waits for a click nobody can give.
constexpr uint32_t kIconError = 0x10;
constexpr uint32_t kIconInformation = 0x40;
void ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags);

}  // namespace platform
