// zorv-emulated-pci served on a real FUSE mount and driven with plain file calls, as the
// library's Linux backend drives /sys/bus/pci/devices. Needs root, /dev/fuse and fusermount3;
// without them the program exits 77, which ctest counts as skipped.
//
// The server runs for the whole program on a 2-card scenario (a 9080, then a 9056); each wait
// for it is bounded.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The bounded waits, so a hung server fails a test instead of stopping the run.
constexpr auto kMountWait = std::chrono::seconds(10);
constexpr auto kExitWait = std::chrono::seconds(10);
// The user and group id the config reader below switches to.
constexpr uid_t kNobody = 65534;

// Fields are split on blanks, and the fifth field of each mountinfo line is the mount point,
// compared exactly with the path.
bool Mounted(const std::string& path) {
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point;
    fields >> id >> parent >> device >> root >> mount_point;
    if (mount_point == path) return true;
  }
  return false;
}

// The exit status once the process ended within the wait, -1 when it did not.
int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  // Polls every 5 ms with WNOHANG. It returns the raw wait status, so 0 means an exit with code 0.
  // It gives -1 when waitpid fails, for example on a child already reaped, or at the deadline.
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended == -1 || Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// One server process on its own mount point, under its own temporary folder.
class Server {
 public:
  Server() {
    char folder[] = "/tmp/zorv-emulated-pci-XXXXXX";
    if (::mkdtemp(folder) != nullptr) folder_ = folder;
    // Other users (nobody's child below) must reach the mount point inside.
    ::chmod(folder_.c_str(), 0755);
    // The mount point is a subfolder, so the temporary folder can also hold the scenario file.
    mount_point_ = folder_ + "/mnt";
    fs::create_directory(mount_point_);
  }
  ~Server() {
    // A server still running is killed first. If the mount is still listed, it is detached lazily
    // with fusermount3 -u -z. The folder is then removed, with errors ignored.
    if (pid_ > 0) Stop(SIGKILL);
    // A server that died without unmounting leaves a dead mount behind.
    if (Mounted(mount_point_)) {
      const std::string command = "fusermount3 -u -z " + mount_point_;
      if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "cannot unmount %s\n", command.c_str());
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string& folder() const { return folder_; }
  std::string Path(const std::string& inside) const { return mount_point_ + "/" + inside; }
  const std::string& mount_point() const { return mount_point_; }

  // Starts the server and waits, bounded, for its control file to appear in the mount.
  bool Start(const std::string& emulate) {
    // The child replaces itself with the server, mounting with allow_other so that the child
    // running as nobody can reach the files. _exit(127) ends a failed exec without running the
    // parent's exit handlers.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(ZORV_EMULATED_PCI, ZORV_EMULATED_PCI, "--emulate", emulate.c_str(), "-o",
              "allow_other", mount_point_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0) return false;
    const auto deadline = Clock::now() + kMountWait;
    while (Clock::now() < deadline) {
      struct stat status {};
      // The server is ready only when the mount is listed and its control file can be stat'ed.
      if (Mounted(mount_point_) && ::stat(Path("zorv-control").c_str(), &status) == 0) return true;
      int exit_status = 0;
      // The server ended before mounting: it is reaped here, and pid_ = -1 stops Stop and the
      // destructor from signalling a pid that is gone.
      if (::waitpid(pid_, &exit_status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Sends the signal and waits, bounded, for the server's end: its exit status, or -1.
  int Stop(int signal_number) {
    // Nothing to stop: no start, or the server was already reaped.
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal_number);
    int status = WaitForExit(pid_, kExitWait);
    if (status == -1) {
      ::kill(pid_, SIGKILL);
      status = WaitForExit(pid_, kExitWait);
      // A kill is reported as -1, so a caller expecting 0 sees that the signal alone did not end
      // the server.
      if (status != -1) status = -1;  // it had to be killed: not a clean end
    }
    pid_ = -1;
    return status;
  }

 private:
  std::string folder_;
  std::string mount_point_;
  pid_t pid_ = -1;
};

// Set only after the shared server has mounted, and cleared before it stops. The helpers below
// open files through it.
Server* g_server = nullptr;

// Bus addresses of the scenario's two cards: card 0, the 9080, then card 1, the 9056.
const char kCard9080[] = "0000:01:08.0";
const char kCard9056[] = "0000:01:09.0";

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    server_ = std::make_unique<Server>();
    // Two cards, with card 1's bridge set to 9056. The control listing later shows card 0 as
    // bridge=9080.
    std::ofstream(server_->folder() + "/cards.ini") << "[Bus]\nCards=2\n[Card1]\nBridge=9056\n";
    // If the start fails, g_server stays null, and every PciMountTest then stops in its own SetUp.
    ASSERT_TRUE(server_->Start(server_->folder() + "/cards.ini"))
        << "the server did not mount within " << kMountWait.count() << " s";
    g_server = server_.get();
  }
  void TearDown() override {
    g_server = nullptr;
    // 0 means the server exited normally with code 0 after SIGTERM.
    EXPECT_EQ(server_->Stop(SIGTERM), 0) << "SIGTERM ends the server cleanly";
    EXPECT_FALSE(Mounted(server_->mount_point())) << "the server unmounts as it ends";
    server_.reset();
  }

 private:
  std::unique_ptr<Server> server_;
};

// A file of the mount, open for the test's lifetime.
class File {
 public:
  // On failure fd_ is negative and errno is left for the caller to read.
  File(const std::string& inside, int flags) : fd_(::open(g_server->Path(inside).c_str(), flags)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads the whole file. An unopenable file gives an empty string.
std::string ReadText(const std::string& inside) {
  std::ifstream file(g_server->Path(inside));
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A whole write of the control file, as `echo ... > zorv-control` does it.
bool Control(const std::string& command) {
  // O_TRUNC without O_CREAT: the control file must already exist. A command the server refuses
  // shows as a failed or short write, and Control returns false.
  const int fd = ::open(g_server->Path("zorv-control").c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  const ssize_t written = ::write(fd, command.data(), command.size());
  ::close(fd);
  return written == static_cast<ssize_t>(command.size());
}

// The result of one pread/pwrite: the byte count, or -errno.
ssize_t Access(const std::string& inside, bool write, off_t offset, std::vector<uint8_t>& bytes) {
  // Each access opens the file afresh. -errno is taken in the return expression, before File's
  // destructor closes the descriptor.
  File file(inside, write ? O_RDWR : O_RDONLY);
  if (file.fd() < 0) return -errno;
  const ssize_t result = write ? ::pwrite(file.fd(), bytes.data(), bytes.size(), offset)
                               : ::pread(file.fd(), bytes.data(), bytes.size(), offset);
  return result < 0 ? -errno : result;
}

// One byte of resource3 at the offset. A failed read is recorded by the EXPECT, and the byte then
// returned is 0.
uint8_t Register(const std::string& card, off_t offset) {
  std::vector<uint8_t> byte(1, 0);
  EXPECT_EQ(Access(card + "/resource3", false, offset, byte), 1);
  return byte[0];
}

class PciMountTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(g_server, nullptr) << "no server"; }
};

// Sorted by byte value, both card folders come before "zorv-control", since '0' sorts before 'z'.
TEST_F(PciMountTest, TopFolderHoldsTheControlFileAndOneFolderPerCard) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(g_server->mount_point())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{kCard9080, kCard9056, "zorv-control"}));
  EXPECT_TRUE(fs::is_directory(g_server->Path(kCard9056)));
}

TEST_F(PciMountTest, IdFilesOfBothBridges) {
  struct Case {
    std::string card, file, text;
  };
  const Case cases[] = {{kCard9080, "vendor", "0x10b5\n"},
                        {kCard9080, "device", "0x9080\n"},
                        {kCard9056, "vendor", "0x10b5\n"},
                        {kCard9056, "device", "0x9056\n"},
                        {kCard9056, "subsystem_vendor", "0xd1a7\n"},
                        {kCard9056, "subsystem_device", "0x0310\n"},
                        {kCard9056, "class", "0x068000\n"},
                        {kCard9080, "irq", "5\n"},
                        {kCard9056, "irq", "6\n"}};
  for (const Case& c : cases)
    EXPECT_EQ(ReadText(c.card + "/" + c.file), c.text) << c.card << "/" << c.file;
}

// resource has 13 lines of hex start, end and flags. The first four rows describe the BARs, and
// the other rows are all zero.
TEST_F(PciMountTest, ResourceParsesBackToTheBarsAndTheirFileSizes) {
  std::istringstream text(ReadText(std::string(kCard9056) + "/resource"));
  std::vector<std::array<unsigned long long, 3>> rows;
  for (std::string line; std::getline(text, line);) {
    std::array<unsigned long long, 3> row{};
    // A line that does not give all three fields fails at once.
    ASSERT_EQ(std::sscanf(line.c_str(), "%llx %llx %llx", &row[0], &row[1], &row[2]), 3) << line;
    rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 13u);
  const std::array<unsigned long long, 3> bars[] = {{0xFE010000, 0xFE0100FF, 0x40200},
                                                    {0xE200, 0xE2FF, 0x40100},
                                                    {0xFE018000, 0xFE018FFF, 0x40200},
                                                    {0xE300, 0xE3FF, 0x40100}};
  for (size_t bar = 0; bar < rows.size(); ++bar) {
    const std::array<unsigned long long, 3> expected =
        bar < std::size(bars) ? bars[bar] : std::array<unsigned long long, 3>{};
    EXPECT_EQ(rows[bar], expected) << "BAR " << bar;
    if (bar < std::size(bars)) {
      // Each resourceN file is as long as its BAR.
      const std::string file = std::string(kCard9056) + "/resource" + std::to_string(bar);
      // Worked: 0xFE0100FF - 0xFE010000 + 1 = 0x100, so resource0 is 256 bytes long, and resource2
      // is 0x1000 = 4096.
      EXPECT_EQ(fs::file_size(g_server->Path(file)), rows[bar][1] - rows[bar][0] + 1) << file;
    }
  }
}

// Read in a child that has become nobody: the kernel's 64 bytes for such callers.
ssize_t ConfigBytesAsNobody(std::vector<uint8_t>& bytes) {
  // The child drops its supplementary groups, then its gid, then its uid, and sends the bytes it
  // read up a pipe. It exits 1 when any step fails.
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    ssize_t got = -1;
    std::vector<uint8_t> buffer(4096);
    // The gid is changed before the uid, since after setuid to nobody the process may no longer
    // change its gid.
    if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
      const int fd = ::open(g_server->Path(std::string(kCard9080) + "/config").c_str(), O_RDONLY);
      if (fd >= 0) got = ::pread(fd, buffer.data(), buffer.size(), 0);
    }
    // A short write to the pipe counts as a failure.
    if (got > 0 && ::write(pipe_ends[1], buffer.data(), static_cast<size_t>(got)) != got) got = -1;
    ::_exit(got < 0 ? 1 : 0);
  }
  ::close(pipe_ends[1]);
  // The parent has already closed its copy of the write end, so the read sees end-of-file once the
  // child exits.
  bytes.assign(4096, 0);
  ssize_t total = 0;
  // Bounded: a server that stopped answering leaves the child blocked in its read.
  const auto deadline = Clock::now() + kExitWait;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready = {pipe_ends[0], POLLIN, 0};
    // Each poll waits only for the time left until the deadline. A timeout or a poll error ends
    // the read.
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t got = ::read(pipe_ends[0], bytes.data() + total, bytes.size() - total);
    // 0 is end-of-file: the child has written everything and exited.
    if (got <= 0) break;
    total += got;
  }
  ::close(pipe_ends[0]);
  bytes.resize(static_cast<size_t>(total));
  int status = WaitForExit(child, kExitWait);
  if (status == -1) {
    ::kill(child, SIGKILL);
    WaitForExit(child, kExitWait);
  }
  // The byte count is returned only if the child exited with code 0. Otherwise the bytes do not
  // count.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? total : -1;
}

TEST_F(PciMountTest, ConfigShowsRootAllOfItAndOtherUsersTheFirst64Bytes) {
  std::vector<uint8_t> root(4096);
  // Root gets all 256 bytes even with a 4096-byte buffer. Bytes 0 and 2 are the low bytes of the
  // vendor 0x10b5 and the device 0x9080 files, and 0x3C matches the irq file's 5.
  ASSERT_EQ(Access(std::string(kCard9080) + "/config", false, 0, root), 256);
  root.resize(256);
  EXPECT_EQ(root[0], 0xB5);
  EXPECT_EQ(root[2], 0x80);
  EXPECT_EQ(root[0x3C], 5) << "interrupt line";

  std::vector<uint8_t> nobody;
  // Another user gets exactly the first 64 bytes of what root sees.
  ASSERT_EQ(ConfigBytesAsNobody(nobody), 64);
  EXPECT_EQ(nobody, std::vector<uint8_t>(root.begin(), root.begin() + 64));

  // Byte-exact at any offset and size within.
  const std::pair<off_t, size_t> pieces[] = {{0x2C, 4}, {0x3D, 1}, {0x10, 16}, {0xFF, 1}};
  // The pieces include the very last byte, at 0xFF, and one starting at an odd offset.
  for (const auto& [offset, size] : pieces) {
    std::vector<uint8_t> piece(size);
    ASSERT_EQ(Access(std::string(kCard9080) + "/config", false, offset, piece),
              static_cast<ssize_t>(size));
    EXPECT_EQ(piece, std::vector<uint8_t>(root.begin() + offset, root.begin() + offset + size));
  }
}

TEST_F(PciMountTest, OneByteWritesReachTheRegistersAndReadBack) {
  struct Case {
    off_t offset;
    uint8_t value;
  };
  // The bitsync command register (the newer mother card reads it back) and the card number.
  for (const Case& c : {Case{0x0E, 0x5A}, Case{0x0E, 0xA5}, Case{0x20, 0x03}, Case{0x20, 0x0C}}) {
    std::vector<uint8_t> byte = {c.value};
    ASSERT_EQ(Access(std::string(kCard9056) + "/resource3", true, c.offset, byte), 1);
    EXPECT_EQ(Register(kCard9056, c.offset), c.value) << c.offset;
  }
  // Writes to the 9056 leave the 9080's byte at 0x20 untouched: each card keeps its own registers.
  EXPECT_EQ(Register(kCard9080, 0x20), 0x00) << "the other card's number is its own";
}

TEST_F(PciMountTest, AccessSizesAndTheEndOfTheBar) {
  struct Case {
    std::string file;
    bool write;
    off_t offset;
    size_t size;
    ssize_t result;
  };
  // Reads and writes of 2 or 4 bytes pass, and 3 bytes fail with EINVAL either way. Byte 0xFF is
  // the last byte of resource3's 256: a read at 0x100 returns 0, as does one at 0x100 of resource1
  // (0xE2FF - 0xE200 + 1 = 256 bytes). Access to resource0 and resource2 is refused with EINVAL.
  const Case cases[] = {
      {"resource3", false, 0x20, 2, 2},       {"resource3", false, 0x20, 4, 4},
      {"resource3", false, 0x20, 3, -EINVAL}, {"resource3", true, 0x20, 3, -EINVAL},
      {"resource3", false, 0xFF, 1, 1},       {"resource3", false, 0x100, 1, 0},
      {"resource1", false, 0x100, 4, 0},      {"resource0", false, 0, 1, -EINVAL},
      {"resource2", true, 0, 1, -EINVAL}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.size, 0);
    EXPECT_EQ(Access(std::string(kCard9056) + "/" + c.file, c.write, c.offset, bytes), c.result)
        << c.file << (c.write ? " write " : " read ") << c.size << " at " << c.offset;
  }
}

TEST_F(PciMountTest, LockdownRefusesResourceWrites) {
  // While lockdown is on, writes to both resource files fail with EPERM.
  ASSERT_TRUE(Control("lockdown on\n"));
  std::vector<uint8_t> byte = {0x42};
  for (const char* file : {"/resource1", "/resource3"}) {
    EXPECT_EQ(Access(kCard9080 + std::string(file), true, 0x21, byte), -EPERM) << file;
  }
  // The refused write never landed: the byte at 0x21 is still 0.
  EXPECT_EQ(Register(kCard9080, 0x21), 0x00) << "reads go on";
  ASSERT_TRUE(Control("lockdown off\n"));
  EXPECT_EQ(Access(std::string(kCard9080) + "/resource3", true, 0x21, byte), 1);
  EXPECT_EQ(Register(kCard9080, 0x21), 0x42);
}

TEST_F(PciMountTest, RemovedCardGivesEnodevUntilItReturns) {
  // Opened before the removal, so the test can show what an existing descriptor meets afterwards.
  File open_before(std::string(kCard9056) + "/resource3", O_RDWR);
  ASSERT_GE(open_before.fd(), 0);
  ASSERT_TRUE(Control("remove " + std::string(kCard9056) + "\n"));
  struct stat status {};
  // The card's folder answers ENODEV, not ENOENT, and the listing no longer shows it.
  EXPECT_EQ(::stat(g_server->Path(kCard9056).c_str(), &status), -1);
  EXPECT_EQ(errno, ENODEV);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(g_server->mount_point())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(std::count(names.begin(), names.end(), kCard9056), 0);

  uint8_t byte = 0;
  // Reads and writes through the old descriptor fail with ENODEV as well.
  EXPECT_EQ(::pread(open_before.fd(), &byte, 1, 0x20), -1);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(::pwrite(open_before.fd(), &byte, 1, 0x20), -1);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(::stat(g_server->Path(std::string(kCard9056) + "/vendor").c_str(), &status), -1);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(::open(g_server->Path(std::string(kCard9056) + "/vendor").c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno, ENODEV);
  // The control listing keeps the removed card, as present=no.
  EXPECT_NE(
      ReadText("zorv-control").find(std::string(kCard9056) + " card=1 bridge=9056 present=no"),
      std::string::npos);

  // "return" takes the card number (1 is the 9056), not the bus address. The old descriptor then
  // works again.
  ASSERT_TRUE(Control("return 1\n"));
  EXPECT_EQ(::pread(open_before.fd(), &byte, 1, 0x20), 1);
  EXPECT_EQ(ReadText(std::string(kCard9056) + "/vendor"), "0x10b5\n");
}

// Card 0, the 9080, goes silent: its vendor reads 0xffff, and reads of 1, 2 or 4 bytes come back
// all 0xFF. The 9056 keeps answering.
TEST_F(PciMountTest, SilentCardReadsAllOnes) {
  ASSERT_TRUE(Control("silent 0 on\n"));
  EXPECT_EQ(ReadText(std::string(kCard9080) + "/vendor"), "0xffff\n");
  for (const char* file : {"/resource1", "/resource3"}) {
    for (size_t size : {1, 2, 4}) {
      std::vector<uint8_t> bytes(size, 0);
      ASSERT_EQ(Access(kCard9080 + std::string(file), false, 0x20, bytes),
                static_cast<ssize_t>(size));
      EXPECT_EQ(bytes, std::vector<uint8_t>(size, 0xFF)) << file << " " << size;
    }
  }
  EXPECT_EQ(ReadText(std::string(kCard9056) + "/vendor"), "0x10b5\n");
  ASSERT_TRUE(Control("silent 0 off\n"));
  EXPECT_EQ(ReadText(std::string(kCard9080) + "/vendor"), "0x10b5\n");
}

TEST_F(PciMountTest, ControlFileRefusesABadCommandAndListsTheCards) {
  // An unknown command is refused. The listing holds one line per card, and rfind(..., 0) == 0
  // checks that the first line starts with the 9080's entry. The control file is 0600.
  EXPECT_FALSE(Control("signal 7 off\n"));
  const std::string text = ReadText("zorv-control");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_EQ(text.rfind(std::string(kCard9080) + " card=0 bridge=9080 ", 0), 0u) << text;
  struct stat status {};
  ASSERT_EQ(::stat(g_server->Path("zorv-control").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// Microseconds of one round trip of a byte between this process and a child over two pipes:
// the two wake-ups that any request to another process costs on this machine.
double PipeRoundTripMicroseconds(int round_trips) {
  // A child echoes each byte it reads back up a second pipe.
  int to_child[2], to_parent[2];
  if (::pipe(to_child) != 0 || ::pipe(to_parent) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(to_child[1]);  // so that the parent's close ends the loop
    ::close(to_parent[0]);
    char byte = 0;
    // The loop ends when the parent closes its write end and the read returns 0.
    while (::read(to_child[0], &byte, 1) == 1 && ::write(to_parent[1], &byte, 1) == 1) {
    }
    ::_exit(0);
  }
  ::close(to_child[0]);
  ::close(to_parent[1]);
  // The parent's unused ends are already closed, so on a failed fork only its own two ends remain
  // to close.
  if (child < 0) {
    ::close(to_child[1]);
    ::close(to_parent[0]);
    return -1;
  }
  char byte = 0;
  const auto start = Clock::now();
  for (int i = 0; i < round_trips; ++i) {
    if (::write(to_child[1], &byte, 1) != 1 || ::read(to_parent[0], &byte, 1) != 1) break;
  }
  const double microseconds =
      std::chrono::duration<double, std::micro>(Clock::now() - start).count() / round_trips;
  ::close(to_child[1]);
  ::close(to_parent[0]);
  // The child's read ends once both pipes are closed. It is killed only if it does not exit in
  // time.
  if (WaitForExit(child, kExitWait) == -1) {  // its read ends as the pipe closes
    ::kill(child, SIGKILL);
    WaitForExit(child, kExitWait);
  }
  return microseconds;
}

// Not a timed check: the cost of one register access through the mount, for the record, beside
// the bare cost of waking another process and back.
TEST_F(PciMountTest, CostOfOneBytePread) {
  // Twenty thousand 1-byte preads of the same register, averaged. The result is printed and stored
  // in the test's XML report, in whole nanoseconds.
  File file(std::string(kCard9056) + "/resource3", O_RDONLY);
  ASSERT_GE(file.fd(), 0);
  constexpr int kReads = 20000;
  uint8_t byte = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kReads; ++i) ASSERT_EQ(::pread(file.fd(), &byte, 1, 0x20), 1);
  const double nanoseconds =
      std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kReads;
  std::printf(
      "one 1-byte pread of resource3 through the mount: %.2f us (%d reads); "
      "a pipe round trip to another process: %.2f us\n",
      nanoseconds / 1000, kReads, PipeRoundTripMicroseconds(kReads));
  RecordProperty("pread_ns", static_cast<int>(nanoseconds));
}

// SIGINT and SIGTERM each end a server cleanly, unmounted.
TEST(PciMountEnd, EachStopSignalEndsTheServerCleanly) {
  // Each signal gets a fresh server of its own, started on "1", apart from the shared one.
  for (int signal_number : {SIGINT, SIGTERM}) {
    Server server;
    ASSERT_TRUE(server.Start("1")) << signal_number;
    EXPECT_TRUE(fs::exists(server.Path("0000:01:08.0/vendor")));
    EXPECT_EQ(server.Stop(signal_number), 0) << signal_number;
    EXPECT_FALSE(Mounted(server.mount_point())) << signal_number;
  }
}

// What the mount needs; the reason it cannot run, or empty.
std::string MissingPrerequisite() {
  // Checked in order: running as root, /dev/fuse openable for read and write, and an executable
  // fusermount3 on PATH. PATH falls back to /usr/bin:/bin when unset.
  if (::geteuid() != 0) return "not root";
  const int fuse = ::open("/dev/fuse", O_RDWR);
  if (fuse < 0) return std::string("/dev/fuse: ") + std::strerror(errno);
  ::close(fuse);
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (::access((folder + "/fusermount3").c_str(), X_OK) == 0) return "";
  }
  return "no fusermount3 on PATH";
}

}  // namespace

// gtest's flags are parsed first. Returning 77 before the environment is added means no server is
// started. gtest takes ownership of the ServerEnvironment.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const std::string missing = MissingPrerequisite(); !missing.empty()) {
    std::printf("SKIPPED: a FUSE mount cannot be made here: %s\n", missing.c_str());
    return 77;
  }
  ::testing::AddGlobalTestEnvironment(new ServerEnvironment);
  return RUN_ALL_TESTS();
}
