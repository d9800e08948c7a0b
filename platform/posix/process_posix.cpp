/*
 * POSIX versions of the process helpers: the process id and a liveness probe through kill with
 * signal 0, environment lookups and changes, a message printed to stderr in place of a dialog box,
 * and shared-library loading through dlopen, dlsym and dlclose, with dlerror as the error text.
 */
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/dynamic_library.h"
#include "platform/process.h"

namespace platform {

uint32_t ProcessId() {
  return static_cast<uint32_t>(::getpid());
}

bool ProcessIsRunning(uint32_t id) {
  const auto pid = static_cast<pid_t>(id);
  // Zero and negative ids are refused because kill would treat them as process groups rather than
  // one process.
  if (pid <= 0) return false;
  // Another user's process refuses the signal but runs.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool SetEnvironmentVariable(const std::string& name, const std::string& value) {
  // An empty value removes the variable rather than storing an empty string.
  if (value.empty()) return ::unsetenv(name.c_str()) == 0;
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

// The flags are ignored, and the output reads "caption: text".
void ShowMessageBox(const std::string& text, const std::string& caption, uint32_t) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

LibraryHandle LoadLibraryByName(const std::string& path) {
  // RTLD_NOW resolves every symbol at load, so a missing one fails here and not at first call;
  // RTLD_LOCAL keeps the library's symbols from binding libraries loaded later.
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* LibrarySymbol(LibraryHandle library, const char* name) {
  return library ? ::dlsym(library, name) : nullptr;
}

void FreeLibraryHandle(LibraryHandle library) {
  if (library) ::dlclose(library);
}

std::string LastLibraryError() {
  const char* text = ::dlerror();
  // dlerror clears the error it reports, so a second call gives "".
  return text ? text : "";
}

std::string SharedLibraryFileName(const std::string& base_name) {
  // For example "foo" gives "libfoo.so".
  return "lib" + base_name + ".so";
}

}  // namespace platform
