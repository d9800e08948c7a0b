#pragma once
// The folders where programs keep small files about the cards from one process to the next:
// the machine's, shared by every account that may use the real cards, and a user's own (the
// runtime folder), where emulated cards keep theirs. Nothing in them is taken on trust: a
// folder that another account may have prepared is refused, a link is never followed, a file
// whose owner is neither root, this account nor a member of the folder's group is refused, and
// a file is replaced whole or not at all.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The group whose members may use the real cards and their state folder.
inline constexpr const char* kCardsGroup = "zorv";

// The machine-wide state folder of the real cards: "/run/zorv", boot-scoped, owned by root and
// the group, writable by nobody else (Windows: "Zorv" in the common application data folder).
std::string MachineStateFolder();

// Why the folder cannot hold the cards' state, in one line naming it, or "" when it can. A
// missing machine folder is made by a process running as root (mode 2770, root and the group).
std::string CheckStateFolder(const std::string& folder);

struct StateFileReading {
  enum class Outcome { kRead, kMissing, kRefused };
  Outcome outcome = Outcome::kMissing;
  std::string text;
  // kRefused: why, in one line naming the file (or the folder) and its owner.
  std::string problem;
};
// The text of a small file of the folder, up to `longest` + 1 bytes (so that a longer file
// shows as such).
StateFileReading ReadStateFile(const std::string& folder, const std::string& name, size_t longest);

// Replaces the folder's file with `text`, whole or not at all; "" when done, else why not. A
// name that holds a link or a file this account must not trust is left alone.
std::string ReplaceStateFile(const std::string& folder, const std::string& name,
                             std::string_view text);

}  // namespace platform
