#pragma once
// How a program asks for the emulator's cards instead of real ones, for the programs above the
// library that set it up (ZorvApp's --emulate, zorvctl's --emulate and --emulate-fresh) without
// including the emulator: the environment variables the emulated backend reads, and how many cards
// it emulates at most.

namespace driver {

// A card count, or a scenario file (docs/emulator.md).
inline constexpr const char* kEmulateVariable = "ZORV_EMULATE";
// "1": cards as they power up, keeping nothing of the run.
inline constexpr const char* kEmulateFreshVariable = "ZORV_EMULATE_FRESH";
inline constexpr int kMaxEmulatedCards = 16;

}  // namespace driver
