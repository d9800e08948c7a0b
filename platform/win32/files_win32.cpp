/*
 * Windows versions of the platform file calls: attribute tests, current and executable
 * directories, whole-file replacement, and a handle-owning WriteFile. Attribute tests go through
 * GetFileAttributesA, where a missing or unreadable path gives no value and so reads as false.
 * ReplaceFileWhole writes the new bytes into a fresh file beside the target and renames it over
 * the target, so the target's name keeps pointing at the old file until that rename. WriteFile
 * keeps one handle in handle_, with kInvalid meaning none; Create closes any earlier handle first.
 */
#include <atomic>

#include "platform/files.h"
#include "windows_api.h"

namespace platform {

std::string NativePath(const std::string& path) {
  return path;
}

std::optional<uint32_t> FileAttributes(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return static_cast<uint32_t>(attributes);
}

bool IsDirectory(const std::string& path) {
  const auto attributes = FileAttributes(path);
  return attributes && (*attributes & kAttributeDirectory);
}

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
    return std::nullopt;
  }
  // The size arrives in two 32-bit halves: high 1 and low 5 give 4294967301.
  return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

bool IsWriteDenied(const std::string& path) {
  const auto attributes = FileAttributes(path);
  return attributes && (*attributes & kAttributeReadOnly);
}

std::string CurrentDirectory() {
  char buffer[MAX_PATH + 1] = {};
  // When the buffer is too small the call returns the size it needs, which is at least sizeof
  // buffer, so that case and failure (0) both give an empty string.
  const DWORD length = ::GetCurrentDirectoryA(sizeof buffer, buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

bool SetCurrentDirectory(const std::string& path) {
  return ::SetCurrentDirectoryA(path.c_str()) != 0;
}

bool SetCurrentDrive(int drive) {
  // Drive 1 is A and 26 is Z, so drive 3 builds the root "C:".
  if (drive < 1 || drive > 26) return false;
  const char root[] = {static_cast<char>('A' + drive - 1), ':', '\0'};
  return ::SetCurrentDirectoryA(root) != 0;
}

char PathSeparator() {
  return '\\';
}

std::string UserRuntimeDirectory() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathA(sizeof buffer, buffer);
  if (length == 0 || length >= sizeof buffer) return "";
  std::string folder(buffer, length);
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

std::string ExecutableDirectory() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  std::string path(buffer, length);
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? CurrentDirectory() : path.substr(0, slash);
}

bool ReplaceFileWhole(const std::string& path, std::string_view data, bool durable) {
  // One counter for the whole process; together with the process id it gives names that differ
  // between threads and between processes.
  static std::atomic<unsigned> serial{0};
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  // Folders, devices and read-only files are refused before anything is written; a missing target
  // is allowed and is created by the rename.
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY))) {
    return false;
  }
  const size_t slash = path.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  // Up to 16 names are tried. CREATE_NEW does not open an existing file, so only a name already
  // taken (ERROR_FILE_EXISTS) moves on to the next serial, and any other error gives up at once.
  for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = folder + kReplacementFilePrefix + std::to_string(::GetCurrentProcessId()) + "." +
           std::to_string(serial++);
    file = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = data.empty() || (::WriteFile(file, data.data(), static_cast<DWORD>(data.size()),
                                         &written, nullptr) != 0 &&
                             written == data.size());
  // With durable set, the bytes are flushed before the rename so they reach the disk before the
  // name moves to them.
  ok = ok && (!durable || ::FlushFileBuffers(file) != 0);
  // The handle is closed whatever happened, and before the move, because the file was opened with
  // no sharing.
  ok = ::CloseHandle(file) != 0 && ok;
  ok = ok && ::MoveFileExA(temp.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0)) != 0;
  // On any failure the temporary file is removed and the target is left as it was.
  if (!ok) ::DeleteFileA(temp.c_str());
  return ok;
}

WriteFile::~WriteFile() {
  Close();
}

bool WriteFile::Create(const std::string& path) {
  Close();
  // CREATE_ALWAYS empties an existing file; other handles may still read and write it.
  HANDLE h =
      ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  handle_ = h == INVALID_HANDLE_VALUE ? kInvalid : reinterpret_cast<intptr_t>(h);
  return handle_ != kInvalid;
}

bool WriteFile::Write(const char* data, size_t size) {
  // Without an open file nothing is written; a short write also counts as failure.
  if (handle_ == kInvalid) return false;
  DWORD written = 0;
  return ::WriteFile(reinterpret_cast<HANDLE>(handle_), data, static_cast<DWORD>(size), &written,
                     nullptr) != 0 &&
         written == size;
}

void WriteFile::Close() {
  if (handle_ != kInvalid) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kInvalid;
}

}  // namespace platform
