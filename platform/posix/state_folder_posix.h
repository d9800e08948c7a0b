#pragma once
// The instance guard's side of the state folders (state_folder.h).

#include <cstdint>
#include <string>

namespace platform {

// A file of the folder opened for locking, created when missing, never through a link, or -1
// with the reason.
intptr_t OpenStateLockFile(const std::string& folder, const std::string& name,
                           std::string& problem);

}  // namespace platform
