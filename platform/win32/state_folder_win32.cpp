/*
 * Keeps the program's per-machine state folder under ProgramData and small files inside it. Both
 * ReadStateFile and ReplaceStateFile run CheckStateFolder first: it creates a missing folder with
 * the ACL built by FolderSecurity, then refuses a reparse point (link) or anything that is not a
 * folder. Reading opens the file itself rather than a link's target and caps its length; replacing
 * refuses a link and hands the write to ReplaceFileWhole. Problems come back as text, with an
 * empty string meaning none.
 */
#include <string>

#include "platform/files.h"
#include "platform/state_folder.h"
#include "windows_api.h"
// After <windows.h>, which it needs.
#include <sddl.h>

namespace platform {
namespace {

constexpr DWORD kLinkAttributes = FILE_ATTRIBUTE_REPARSE_POINT;

// Full control for the system and the Administrators, modify for the cards' group when the
// machine has it, read for every user; nothing inherited from the common folder, which every
// user may write into.
std::string FolderSecurity() {
  std::string sddl = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof sid;
  char domain[256];
  DWORD domain_size = sizeof domain;
  SID_NAME_USE use{};
  char* text = nullptr;
  // The group entry is added only when the account is found and its SID converts; otherwise the
  // folder gets the other three entries alone.
  if (::LookupAccountNameA(nullptr, "Zorv", sid, &sid_size, domain, &domain_size, &use) != 0 &&
      ::ConvertSidToStringSidA(sid, &text) != 0) {
    sddl += "(A;OICI;0x1301bf;;;" + std::string(text) + ")";
    ::LocalFree(text);
  }
  return sddl;
}

void MakeFolder(const std::string& folder) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (::ConvertStringSecurityDescriptorToSecurityDescriptorA(
          FolderSecurity().c_str(), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr) ==
      0) {
    // Without a descriptor no folder is made, and the caller's second attribute read reports the
    // failure.
    return;
  }
  ::CreateDirectoryA(folder.c_str(), &attributes);
  ::LocalFree(attributes.lpSecurityDescriptor);
}

std::string PathIn(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

}  // namespace

std::string MachineStateFolder() {
  char common[MAX_PATH + 1] = {};
  const DWORD length = ::GetEnvironmentVariableA("ProgramData", common, sizeof common);
  // Empty when ProgramData is unset or longer than the buffer; CheckStateFolder turns empty into
  // its first problem.
  if (length == 0 || length >= sizeof common) return "";
  return std::string(common, length) + "\\Zorv";
}

std::string CheckStateFolder(const std::string& folder) {
  if (folder.empty()) return "the machine has no common application data folder";
  DWORD attributes = ::GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    MakeFolder(folder);
    attributes = ::GetFileAttributesA(folder.c_str());
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return folder + ": Windows error " + std::to_string(::GetLastError());
  }
  // The link test comes before the folder test, so a link to a folder is still refused.
  if ((attributes & kLinkAttributes) != 0) return folder + " is a link: it is not used";
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return folder + " is not a folder";
  return "";
}

StateFileReading ReadStateFile(const std::string& folder, const std::string& name, size_t longest) {
  StateFileReading reading;
  // Refused is the starting outcome; only a missing file or a complete read changes it.
  reading.outcome = StateFileReading::Outcome::kRefused;
  reading.problem = CheckStateFolder(folder);
  if (!reading.problem.empty()) return reading;
  const std::string path = PathIn(folder, name);
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so the attributes checked next are the
  // link's and not its target's; FILE_SHARE_DELETE lets another handle rename or delete the file
  // meanwhile.
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      reading.outcome = StateFileReading::Outcome::kMissing;
    } else {
      reading.problem = path + ": Windows error " + std::to_string(error);
    }
    return reading;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // One byte more than longest is asked for, so a file longer than longest comes back with longest
  // + 1 bytes and can be told from one that fits.
  std::string text(longest + 1, '\0');
  DWORD got = 0;
  const bool usable = ::GetFileInformationByHandle(file, &info) != 0 &&
                      (info.dwFileAttributes & (kLinkAttributes | FILE_ATTRIBUTE_DIRECTORY)) == 0;
  const bool read =
      usable && ::ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr) != 0;
  ::CloseHandle(file);
  if (!usable) {
    reading.problem = path + " is a link or not a file: it is left alone";
  } else if (!read) {
    reading.problem = path + ": Windows error " + std::to_string(::GetLastError());
  } else {
    text.resize(got);
    reading.outcome = StateFileReading::Outcome::kRead;
    reading.text = std::move(text);
  }
  return reading;
}

std::string ReplaceStateFile(const std::string& folder, const std::string& name,
                             std::string_view text) {
  if (std::string problem = CheckStateFolder(folder); !problem.empty()) return problem;
  const std::string path = PathIn(folder, name);
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  // ReplaceFileWhole already refuses folders, devices and read-only files; this adds links. The
  // write here is not flushed (durable false).
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kLinkAttributes) != 0) {
    return path + " is a link: it is not written through";
  }
  if (!ReplaceFileWhole(path, text, false)) return path + ": it could not be replaced";
  return "";
}

}  // namespace platform
