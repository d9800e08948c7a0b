#pragma once
// What the operator program's windows share: the program's version, its colours and the flags
// that the main window sets and the card windows read.

#include <atomic>
#include <cstdint>
#include <functional>

class progzorvclass;

inline constexpr const char* kZorvAppVersion = ZORV_APP_VERSION;

// Colours in the Windows format 0x00BBGGRR, as the program has always kept them.
struct ZorvColours {
  uint32_t background = 0xFF8000;  // red 0, green 128, blue 255
  uint32_t second = 0x000000;
  uint32_t text = 0xFFFFFF;
};

struct ZorvProgramState {
  // The one binding, while the program runs.
  progzorvclass* zorv = nullptr;
  // Set once when the program starts to close: timer handlers and panel refreshes return at
  // once.
  std::atomic<bool> shutting_down{false};
  // The operator may switch between simulated and live data (not without cards).
  bool may_switch = false;
  // "xyalsdke.atf" was in the current directory at start-up.
  bool marker_file = false;
  // The library runs on the emulator's cards (ZORV_EMULATE): every caption says so.
  bool emulated = false;
  ZorvColours colours;
  // Opens a card's monitor window (the main window owns them).
  std::function<void(int32_t card)> open_monitor;
  // Opens a card's alarm dialog (the main window owns them).
  std::function<void(int32_t card)> open_alarms;
};
