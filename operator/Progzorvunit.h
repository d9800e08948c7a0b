#pragma once
// progzorvclass: the operator program's only way to the cards. It binds ZorvDll by file name at
// run time, opens it, counts the cards, falls back to simulated data when there is none, and
// owns the cards' setup records. Each wrapper answers true or false, so that its callers never
// see the library's result codes. There is no lock: the card sessions' threads call it for
// their own cards, and only the owner's thread touches the setup records.

#include <cstdint>
#include <string>
#include <string_view>

#include "operator/CardCalls.h"
#include "operator/CardRecords.h"
#include "platform/dynamic_library.h"

// Where the library is looked for: the file name in the program's folder, then in an installed
// tree's library folder, else the bare file name in the current directory (as the Windows
// loader searches); when that does not bind, the fallback path.
struct DllLocations {
  std::string file_name;
  std::string fallback_path;
  // None when empty.
  std::string program_folder{};
  // None when empty.
  std::string installed_folder{};
};

// The platform's library file name ("ZORVDLL.DLL", "libZORVDLL.so") beside the running program,
// where the build puts it, or in the lib folder beside the program's bin folder, where an
// installed package puts it; the fallback is the file beside the program.
DllLocations DefaultDllLocations();

// A measurement text of the library as a number: after trimming blanks, one number,
// optionally followed by blanks and a unit made of letters ("12.3 dB").
bool ParseValueText(std::string_view text, double& value);

class progzorvclass {
 public:
  // Binds the library (where DllLocations says) and counts the cards. Never fails
  // outward: without a library every wrapper fails and the card count stays 0.
  progzorvclass();
  explicit progzorvclass(const DllLocations& locations);
  // Closes the API and frees the library.
  ~progzorvclass();
  progzorvclass(const progzorvclass&) = delete;
  progzorvclass& operator=(const progzorvclass&) = delete;

  // Binds one library file and all 26 entry points; `error_text` says why not.
  bool LoadDll(const std::string& path, std::string& error_text);
  // Opens the API, keeps at most four cards, and enters simulate mode when there is none.
  void CountCards();
  void CloseApi();
  // False, with a log line, when no library is bound.
  bool DllLoaded();
  // The same without the log line.
  bool LibraryLoaded() const { return loaded_; }

  bool GetIrigStatus(int32_t card, int32_t& status);
  bool GetIrigNowtime(int32_t card, double& seconds);
  bool LoadIrigSetup(int32_t card, const IrigSetup& setup);
  bool GetBitsyncStatus(int32_t card, int32_t& status);
  bool LoadBitsyncSetup(int32_t card, const BitsyncSetup& setup);
  bool SetBitsyncQuickReactMode(int32_t card, uint8_t on);
  bool GetBitsyncOptions(int32_t card, BitsyncStatusData& status);
  bool GetBitsyncProgrammedBitRate(int32_t card, BitsyncStatusData& status);
  bool GetBitSyncOperationalStatus(int32_t card, BitsyncStatusData& status);
  bool GetBIT(int32_t card, BitsyncStatusData& status);
  bool GetLinkAnalysisBitCount(int32_t card, BitsyncStatusData& status);
  bool GetLinkAnalysisErrorCount(int32_t card, BitsyncStatusData& status);
  bool GetGetOffsetFrequency(int32_t card, BitsyncStatusData& status);
  bool GetSignalVoltage(int32_t card, BitsyncStatusData& status);
  bool GetEstimatedEsNo(int32_t card, BitsyncStatusData& status);
  bool GetLinkAnalysisOperationalStatus(int32_t card, BitsyncStatusData& status);
  // Whether the card has the FSP option (FspSettings::option_present).
  bool GetBsEnableFspOption(int32_t card, FspSettings& fsp);
  // The FSP calls reach the library in simulate mode too.
  bool EnableBitsyncFspMode(int32_t card, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                            int32_t p5);
  bool DisableBitsyncFspMode(int32_t card);
  bool GetBitsyncFspCount(int32_t card, uint16_t& count);
  // False also when the library does not export the firmware function.
  bool GetBitsyncFirmware(int32_t card, int32_t& version_high, int32_t& version_low);

  CardData cards[kMaxProgramCards];
  // Cards in use: 0 to 4, or 3 in simulate mode without cards.
  int32_t card_count = 0;
  // As the library reported them when the cards were last counted, before the limit of four.
  int32_t cards_found = 0;
  // The wrappers answer with invented values instead of calling the library.
  bool simulate = false;
  // The library found no card, so the operator may not leave simulate mode.
  bool no_cards = false;

 private:
  void Bind(const DllLocations& locations);
  void ReleaseLibrary();
  // The library's calls, or the simulated ones in simulate mode.
  CardCalls& Calls();
  bool RunFspCall(int32_t result, const char* failure_line, int32_t card);

  bool loaded_ = false;
  platform::LibraryHandle library_ = nullptr;
  ZorvApiEntryPoints api_;
  LibraryCardCalls library_calls_{api_};
  SimulatedCardCalls simulated_calls_;
};
