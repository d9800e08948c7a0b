// zorv-emulated-pci: the emulated cards of a ZORV_EMULATE value served as a FUSE file system
// shaped like /sys/bus/pci/devices, so that any process drives them with plain file calls as
// it drives real cards through sysfs. PciTree holds the tree's rules; this file is the libfuse
// glue. It runs single-threaded: every file call reaches the bus one after the other, in the
// order the kernel hands them over.
//
// Usage: zorv-emulated-pci --emulate N|SCENARIO [-o OPTION[,OPTION...]] MOUNTPOINT

#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "emulator/Scenario.h"
#include "emulator/VirtualPciBus.h"
#include "tools/emulated_pci/PciTree.h"

namespace {

constexpr char kProgram[] = "zorv-emulated-pci";

struct Server {
  std::unique_ptr<emulator::VirtualPciBus> bus;
  std::unique_ptr<emulated_pci::PciTree> tree;
  time_t started = 0;
};

Server& TheServer() {
  return *static_cast<Server*>(fuse_get_context()->private_data);
}

emulated_pci::PciTree& Tree() {
  return *TheServer().tree;
}

void* Init(fuse_conn_info*, fuse_config* config) {
  // Nothing is cached: a card's state and the tree change under the kernel's feet (a removal,
  // a lockdown), and each byte read or written must reach the card as one access.
  config->entry_timeout = 0;
  config->negative_timeout = 0;
  config->attr_timeout = 0;
  config->direct_io = 1;
  config->kernel_cache = 0;
  config->auto_cache = 0;
  return fuse_get_context()->private_data;
}

int GetAttributes(const char* path, struct stat* status, fuse_file_info*) {
  emulated_pci::Attributes attributes;
  if (const int error = Tree().GetAttributes(path, attributes); error != 0) return error;
  std::memset(status, 0, sizeof *status);
  status->st_mode = (attributes.folder ? S_IFDIR : S_IFREG) | attributes.mode;
  status->st_nlink = attributes.folder ? 2 : 1;
  status->st_size = static_cast<off_t>(attributes.size);
  status->st_mtime = status->st_ctime = status->st_atime = TheServer().started;
  return 0;
}

int ReadFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
  std::vector<std::string> names;
  if (const int error = Tree().List(path, names); error != 0) return error;
  fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
  for (const std::string& name : names)
    fill(buffer, name.c_str(), nullptr, 0, fuse_fill_dir_flags{});
  return 0;
}

int Open(const char* path, fuse_file_info* file) {
  const int access = file->flags & O_ACCMODE;
  uint64_t handle = 0;
  if (const int error = Tree().Open(path, access != O_RDONLY, handle); error != 0) return error;
  file->fh = handle;
  file->direct_io = 1;
  file->keep_cache = 0;
  file->nonseekable = 0;
  return 0;
}

int Truncate(const char* path, off_t, fuse_file_info*) {
  return Tree().Truncate(path);
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  if (offset < 0) return -EINVAL;
  return static_cast<int>(Tree().Read(file->fh, static_cast<uint64_t>(offset), size,
                                      reinterpret_cast<uint8_t*>(buffer), fuse_get_context()->uid));
}

int Write(const char*, const char* data, size_t size, off_t offset, fuse_file_info* file) {
  if (offset < 0) return -EINVAL;
  return static_cast<int>(Tree().Write(file->fh, static_cast<uint64_t>(offset),
                                       reinterpret_cast<const uint8_t*>(data), size));
}

int Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "%s: %s\n", kProgram, problem);
  std::fprintf(stderr,
               "Usage: %s --emulate N|SCENARIO [-o OPTION[,OPTION...]] MOUNTPOINT\n"
               "Serves the emulated cards as a PCI device tree (like /sys/bus/pci/devices) at\n"
               "MOUNTPOINT until SIGINT or SIGTERM. -o passes mount options to FUSE (allow_other\n"
               "lets other users in). The control file zorv-control changes the cards at run\n"
               "time (see docs/emulator.md).\n",
               kProgram);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string emulate;
  std::string mount_point;
  std::vector<std::string> options = {"default_permissions", "fsname=zorv-emulated-pci",
                                      "subtype=zorv-emulated-pci"};
  bool have_emulate = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      Usage(nullptr);
      return 0;
    }
    if (argument == "--emulate" || argument == "-o") {
      if (i + 1 >= argc) return Usage((argument + " needs a value").c_str());
      if (argument == "-o") {
        options.push_back(argv[++i]);
      } else {
        emulate = argv[++i];
        have_emulate = true;
      }
      continue;
    }
    if (argument.rfind("--emulate=", 0) == 0) {
      emulate = argument.substr(std::strlen("--emulate="));
      have_emulate = true;
      continue;
    }
    if (!argument.empty() && argument[0] == '-') {
      return Usage(("unknown option " + argument).c_str());
    }
    if (!mount_point.empty()) return Usage("one mount point only");
    mount_point = argument;
  }
  if (!have_emulate || emulate.empty()) return Usage("--emulate N|SCENARIO is required");
  if (mount_point.empty()) return Usage("MOUNTPOINT is required");

  std::vector<std::string> problems;
  const std::optional<emulator::Scenario> scenario = emulator::ParseScenario(emulate, problems);
  if (!scenario) {
    for (const std::string& problem : problems) {
      std::fprintf(stderr, "%s: ZORV_EMULATE: %s\n", kProgram, problem.c_str());
    }
    return 1;
  }
  // One power-up per server run: no state file is read or kept.
  Server server;
  server.bus = std::make_unique<emulator::VirtualPciBus>(*scenario);
  server.tree = std::make_unique<emulated_pci::PciTree>(*server.bus);
  server.started = std::time(nullptr);

  std::string joined;
  for (const std::string& option : options) joined += (joined.empty() ? "" : ",") + option;
  std::vector<char*> fuse_argv = {argv[0], const_cast<char*>("-o"), joined.data()};
  fuse_args arguments = FUSE_ARGS_INIT(static_cast<int>(fuse_argv.size()), fuse_argv.data());

  fuse_operations operations{};
  operations.init = Init;
  operations.getattr = GetAttributes;
  operations.readdir = ReadFolder;
  operations.open = Open;
  operations.truncate = Truncate;
  operations.read = Read;
  operations.write = Write;

  fuse* fs = fuse_new(&arguments, &operations, sizeof operations, &server);
  if (fs == nullptr) {
    std::fprintf(stderr, "%s: cannot set up FUSE with options %s\n", kProgram, joined.c_str());
    return 1;
  }
  if (fuse_mount(fs, mount_point.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot mount on %s\n", kProgram, mount_point.c_str());
    fuse_destroy(fs);
    return 1;
  }
  fuse_session* session = fuse_get_session(fs);
  // A shell starts a background job with SIGINT ignored, and libfuse leaves an ignored signal
  // alone; the server must still end cleanly on it, wherever it was started from.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  if (fuse_set_signal_handlers(session) != 0) {
    std::fprintf(stderr, "%s: cannot take SIGINT and SIGTERM\n", kProgram);
    fuse_unmount(fs);
    fuse_destroy(fs);
    return 1;
  }
  std::fprintf(stderr, "%s: %zu emulated card(s) served at %s\n", kProgram, server.bus->CardCount(),
               mount_point.c_str());
  const int loop = fuse_loop(fs);
  fuse_remove_signal_handlers(session);
  fuse_unmount(fs);
  fuse_destroy(fs);
  // fuse_loop gives the number of the signal that ended it, which is the clean end.
  if (loop < 0) {
    std::fprintf(stderr, "%s: %s\n", kProgram, std::strerror(-loop));
    return 1;
  }
  return 0;
}
