#pragma once
// The real clock, remembering the protocol pauses it was asked for: 2 ms after every module
// register access and 5 ms after every busy or PE test. Their sum is the floor that no
// implementation of the protocol can beat; benchmarks report their time as a ratio to it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/process.h"

// Where a benchmark's card is: the emulator in this process, or with ZORV_BENCH_CARDS=pci the
// first card of the kernel's PCI files, through the library's Linux backend (bench/pci_bench.sh
// serves the emulated cards there, in a mount namespace of its own).
inline bool BenchOnPciFiles() {
  return platform::EnvironmentVariable("ZORV_BENCH_CARDS").value_or("") == "pci";
}

class FloorClock final : public platform::Clock {
 public:
  void Sleep(uint32_t milliseconds) override {
    if (milliseconds == 2 || milliseconds == 5) floor_ms += milliseconds;
    real_.Sleep(milliseconds);
  }
  void Yield() override { real_.Yield(); }
  int64_t PerformanceCounter() override { return real_.PerformanceCounter(); }
  int64_t PerformanceFrequency() override { return real_.PerformanceFrequency(); }
  platform::LocalTime Now() override { return real_.Now(); }
  int64_t MonotonicNanoseconds() override { return real_.MonotonicNanoseconds(); }

  int64_t floor_ms = 0;

 private:
  platform::RealClock real_;
};

// Times `step` per iteration and reports the ratio of the time to the pauses it made. The
// calling thread holds the timer period request, as the programs' card threads do, and the
// line says the timer slack it ran with: a figure taken with the default slack reads a few
// percent higher.
inline void RunAgainstFloor(benchmark::State& state, FloorClock& clock, const std::string& what,
                            const std::function<bool()>& step) {
  const platform::TimerPeriodRequest timer_period;
  double elapsed_s = 0;
  clock.floor_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool done = step();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!done) state.SkipWithError("a step failed");
    state.SetIterationTime(took.count());
    elapsed_s += took.count();
  }
  const double iterations = static_cast<double>(state.iterations());
  const double floor_s = static_cast<double>(clock.floor_ms) / 1000.0;
  const double ratio = floor_s > 0 ? elapsed_s / floor_s : 0.0;
  state.counters["floor_ms"] = floor_s * 1000.0 / iterations;
  state.counters["floor_ratio"] = ratio;
  const auto slack = platform::ThreadTimerSlackNanoseconds();
  const std::string slack_text =
      slack ? "timer slack " + std::to_string(*slack) + " ns" : "no timer slack";
  std::printf("%s: %.1f ms a time, floor %.1f ms, ratio to the protocol floor %.3f (%s)\n",
              what.c_str(), elapsed_s * 1000.0 / iterations, floor_s * 1000.0 / iterations, ratio,
              slack_text.c_str());
}
