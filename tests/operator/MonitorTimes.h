#pragma once
// Scripted moments for the link monitor's tests: seconds from a fixed start.

#include <cstdint>

#include "operator/LinkMonitor.h"

// 2026-12-10 12:00:00 UTC, day 344 of the PC's local year.
inline constexpr int64_t kStartUtcMs = 1'796'904'000'000;
inline constexpr double kStartTimeOfYear = 344 * 86400.0 + 12 * 3600.0;

inline MonitorTime At(double seconds) {
  return {kStartUtcMs + static_cast<int64_t>(seconds * 1000), kStartTimeOfYear + seconds, seconds};
}
