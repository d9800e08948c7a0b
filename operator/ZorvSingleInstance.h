#pragma once
// The name the operator program takes so that only one program drives the cards at a time;
// the command-line tool tests it too.

#include <string>

#include "driver/EmulatedCards.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/state_folder.h"

inline constexpr const char* kSingleInstanceName = "Protect ZorvApp";

// Where the name is taken: beside the emulated cards' own state, the user's, when the program
// runs on them (ZORV_EMULATE set), so that emulated cards need neither root nor the cards'
// group; else in the machine's state folder, where every account that may use the real cards
// meets.
inline std::string SingleInstanceFolder() {
  const auto emulate = platform::EnvironmentVariable(driver::kEmulateVariable);
  return emulate && !emulate->empty() ? platform::UserRuntimeDirectory()
                                      : platform::MachineStateFolder();
}
