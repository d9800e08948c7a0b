#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/process.h"

namespace platform {
namespace {

// The profile writer's temporary files before ReplaceFileWhole took its place.
constexpr std::string_view kOldReplacementFilePrefix = ".~profile.";

// A temporary file's name is the prefix, the writer's process id, "." and a serial number.
bool IsLeftByADeadWriter(std::string_view name) {
  for (const std::string_view prefix :
       {std::string_view(kReplacementFilePrefix), kOldReplacementFilePrefix}) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = name.substr(prefix.size());
    uint32_t id = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    // A name that carries no process id was never a live writer's.
    if (error != std::errc() || end == rest.data()) return true;
    return id != ProcessId() && !ProcessIsRunning(id);
  }
  return false;
}

}  // namespace

size_t RemoveStrayReplacementFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  size_t removed = 0;
  std::error_code error;
  fs::directory_iterator entries(NativePath(folder.empty() ? "." : folder), error);
  for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
    std::error_code ignored;
    if (!entries->is_regular_file(ignored)) continue;
    const std::string name = entries->path().filename().string();
    if (IsLeftByADeadWriter(name) && fs::remove(entries->path(), ignored)) ++removed;
  }
  return removed;
}

}  // namespace platform
