// The operator program's reads through the exports, in-process against one emulated card on
// the real clock: one polling pass (group A with the bit error test running, then group B)
// and one lock status read. Each is reported as a ratio to its protocol floor, the sum of the
// 2 ms and 5 ms pauses it must make ("floor_ratio").

#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/FloorClock.h"
#include "dll/Keltdllglobunit.h"
#include "emulator/VirtualPciBus.h"
#include "platform/process.h"
#include "zorv/ZorvApi.h"

namespace {

// The library loaded over one card whose module reports lock in its status register (dated
// before the modules that report it through their operational status), the API open, the
// options read and a setup with the bit error test loaded, as a card window leaves it.
class LoadedCard {
 public:
  explicit LoadedCard(benchmark::State& state) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("zorvdll_bench_" + std::to_string(platform::ProcessId()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    // Served over the PCI files, the card is bench/pci_bench.sh's, of the same configuration.
    platform::SetEnvironmentVariable("ZORV_EMULATE", emulated_ ? "benchmark" : "");
    emulator::CardScenario card;
    card.configuration = {0x00, 0x00, 0x4E, 0x07, 0x07, 0x0D};
    if (emulated_) emulator::StartBus(emulator::Scenario{{card}});
    ZorvDllProcessAttach();
    uint8_t dos_mode = 0;
    int32_t count = 0;
    int32_t bitsync_counts[kZorvApiMaxCards] = {};
    int32_t reserved[kZorvApiMaxCards] = {};
    uint8_t option_20_mbit = 0;
    uint8_t option_ber = 0;
    BitsyncSetup setup{};
    setup.InputSource = 1;
    setup.InputCode = 5;
    setup.OutputCode = 7;
    setup.BitRate = 1'024'000;
    setup.BerTestingEnabled = 1;
    if (ZorvApiOpen(&dos_mode, &count, bitsync_counts, reserved) != 0 || count != 1 ||
        ZorvApiGetBitsyncOptions(0, &option_20_mbit, &option_ber) != 0 ||
        ZorvApiLoadBitsyncSetup(0, &setup) != 0) {
      state.SkipWithError("the emulated card did not open");
    }
  }
  ~LoadedCard() {
    ZorvDllProcessDetach();
    if (emulated_) emulator::StopBus();
  }
  LoadedCard(const LoadedCard&) = delete;
  LoadedCard& operator=(const LoadedCard&) = delete;

 private:
  const bool emulated_ = !BenchOnPciFiles();
};

void BM_PollingPass(benchmark::State& state) {
  FloorClock clock;
  platform::ScopedClock scoped(clock);
  LoadedCard card(state);
  RunAgainstFloor(state, clock, "polling pass (group A and group B)", [] {
    uint8_t b[5] = {};
    char text[kZorvApiMinTextBuffer];
    uint32_t count = 0;
    // Group A while the bit error test runs.
    bool ok = ZorvApiGetBitSyncOperationalStatus(0, &b[0], &b[1], &b[2], &b[3]) == 0 &&
              ZorvApiGetSignalVoltage(0, text) == 0 && ZorvApiGetGetOffsetFrequency(0, text) == 0 &&
              ZorvApiGetEstimatedEsNo(0, text) == 0 &&
              ZorvApiGetLinkAnalysisBitCount(0, &count) == 0 &&
              ZorvApiGetLinkAnalysisErrorCount(0, &count) == 0 &&
              ZorvApiGetLinkAnalysisOperationalStatus(0, &b[0], &b[1], &b[2]) == 0;
    // Group B.
    ok = ok && ZorvApiGetBIT(0, &b[0], &b[1], &b[2], &b[3], &b[4]) == 0 &&
         ZorvApiGetBitsyncProgrammedBitRate(0, &count) == 0;
    return ok;
  });
}

void BM_LockStatusRead(benchmark::State& state) {
  FloorClock clock;
  platform::ScopedClock scoped(clock);
  LoadedCard card(state);
  RunAgainstFloor(state, clock, "lock status read", [] {
    int32_t status = 0;
    return ZorvApiGetBitsyncStatus(0, &status) == 0;
  });
}

BENCHMARK(BM_PollingPass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LockStatusRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
