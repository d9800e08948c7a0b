/*
 * Binds the card library at run time, resolves its exports into ZorvApiEntryPoints, counts the
 * cards and routes each card call either to the library or to simulated calls. Bind tries the
 * first existing library path and then the fallback; LoadDll releases whatever was bound before
 * each try, so after two failures nothing is bound and every wrapper answers false through
 * DllLoaded. CountCards needs a bound library; it opens the API, caps the count and switches to
 * simulate mode when no card is found. ParseValueText turns the library's measurement texts into
 * numbers.
 */
#include "operator/Progzorvunit.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/KesBorDialogsUnit.h"
#include "support/KesBorFilesUnit.h"
#include "support/KesBorGenUnit.h"
#include "support/KesWinSpeakerUnit.h"

namespace {

// The LogInfo code of every binding message: load failures and DllLoaded's refusal.
constexpr int32_t kBindingLogCode = 255;

// On failure `missing` names the export and `slot` is left unchanged.
template <typename Fn>
bool Resolve(platform::LibraryHandle library, const char* name, Fn& slot, std::string& missing) {
  void* symbol = platform::LibrarySymbol(library, name);
  if (!symbol) {
    missing = name;
    return false;
  }
  slot = reinterpret_cast<Fn>(symbol);
  return true;
}

// The one export the program can do without.
constexpr std::string_view kOptionalEntryPoint = "ZorvApiGetBitsyncFirmware";

// In the order of the list, so that a refusal names the first missing one.
bool ResolveAll(platform::LibraryHandle library, ZorvApiEntryPoints& api, std::string& missing) {
// ZORVAPI_EXPORTS expands this once per export; comparing the literal with the string_view
// compares text. The optional export is stored even when absent, leaving its pointer null.
#define ZORV_RESOLVE(name, short_name)                                                    \
  if (#name == kOptionalEntryPoint) {                                                     \
    api.short_name = reinterpret_cast<name##Fn>(platform::LibrarySymbol(library, #name)); \
  } else if (!Resolve(library, #name, api.short_name, missing)) {                         \
    return false;                                                                         \
  }
  ZORVAPI_EXPORTS(ZORV_RESOLVE)
#undef ZORV_RESOLVE
  return true;
}

// The loader searches its own path list for a bare name; the name was checked in the current
// directory, so that is the file to load.
std::string LoadablePath(const std::string& path) {
  // A slash, backslash or drive colon means a path, which is loaded as given; "libZORVDLL.so"
  // becomes the current directory, a separator and that name.
  if (path.find_first_of("/\\:") != std::string::npos) return path;
  return platform::CurrentDirectory() + platform::PathSeparator() + path;
}

// The library beside the program, else the bare name that LoadDll looks up in the current
// directory.
std::string FirstLibraryPath(const DllLocations& locations) {
  // The program folder is tried before the installed folder; an empty folder is skipped.
  for (const std::string* folder : {&locations.program_folder, &locations.installed_folder}) {
    if (folder->empty()) continue;
    const std::string path = *folder + platform::PathSeparator() + locations.file_name;
    if (FileExistsAtPath(path)) return path;
  }
  return locations.file_name;
}

bool Succeeded(int32_t result) {
  return result == kZorvApiSuccess;
}

// Only the space counts as a blank; a tab makes ParseValueText fail.
bool IsBlank(char c) {
  return c == ' ';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

size_t SkipDigits(std::string_view text, size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

// The end of the number that starts the text: sign, digits with one optional point, and an
// exponent only when digits follow its letter (else the letter starts the unit). Zero when no
// digit was found.
size_t NumberEnd(std::string_view text) {
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const size_t integer_end = SkipDigits(text, at);
  size_t end = integer_end;
  bool has_digits = integer_end > at;
  if (end < text.size() && text[end] == '.') {
    const size_t fraction_end = SkipDigits(text, end + 1);
    has_digits = has_digits || fraction_end > end + 1;
    end = fraction_end;
  }
  if (!has_digits) return 0;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    size_t exponent = end + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const size_t exponent_end = SkipDigits(text, exponent);
    if (exponent_end > exponent) end = exponent_end;
  }
  return end;
}

}  // namespace

DllLocations DefaultDllLocations() {
  const std::string file_name = platform::SharedLibraryFileName("ZORVDLL");
  const std::string program_folder = platform::ExecutableDirectory();
  const std::string separator(1, platform::PathSeparator());
  // Fields in order: the file name, the fallback (the file in the program folder), the program
  // folder and its sibling "lib" folder reached through "..".
  return {file_name, program_folder + separator + file_name, program_folder,
          program_folder + separator + ".." + separator + "lib"};
}

// "  12.3 dB " gives 12.3; "12.3 dB/s" and "5 5" fail because only letters may follow the number.
// `value` is left untouched on failure.
bool ParseValueText(std::string_view text, double& value) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  const size_t number_end = NumberEnd(text);
  if (number_end == 0) return false;
  size_t at = number_end;
  while (at < text.size() && IsBlank(text[at])) ++at;
  while (at < text.size() && IsLetter(text[at])) ++at;
  if (at != text.size()) return false;
  // from_chars takes no leading plus.
  const size_t start = text.front() == '+' ? 1 : 0;
  double parsed = 0.0;
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + number_end, parsed);
  // An out-of-range number such as "1e999" fails here.
  if (error != std::errc() || end != text.data() + number_end) return false;
  value = parsed;
  return true;
}

progzorvclass::progzorvclass() : progzorvclass(DefaultDllLocations()) {}

// Without a library CountCards only logs, so the card count stays 0.
progzorvclass::progzorvclass(const DllLocations& locations) {
  Bind(locations);
  CountCards();
}

progzorvclass::~progzorvclass() {
  ReleaseLibrary();
}

void progzorvclass::Bind(const DllLocations& locations) {
  std::string error_text;
  // Only the second failure's reason reaches the final message, since each LoadDll call rewrites
  // `error_text`.
  if (LoadDll(FirstLibraryPath(locations), error_text)) return;
  error_text = "Normal Customer DLL Not Loaded..Attempting Debug Dll " + error_text;
  LogInfo(error_text, kBindingLogCode, false);
  if (LoadDll(locations.fallback_path, error_text)) return;
  // After both failures the object stays unbound; it beeps, shows the error and logs it, but does
  // not throw.
  ErrorBeep();
  platform::clock().Sleep(10);
  NoticeBeep();
  const std::string text = "ZORV DLL FAILED TO LOAD " + error_text;
  ShowMessage(text, "FATAL ERROR");
  LogInfo(text, kBindingLogCode, false);
}

// The API is closed before its library is freed; the entry points are reset so that no pointer
// into a freed library remains.
void progzorvclass::ReleaseLibrary() {
  if (loaded_) CloseApi();
  platform::FreeLibraryHandle(library_);
  library_ = nullptr;
  api_ = {};
  loaded_ = false;
}

bool progzorvclass::LoadDll(const std::string& path, std::string& error_text) {
  // A failed load therefore leaves nothing bound, even if a library was bound before.
  ReleaseLibrary();
  if (!FileExistsAtPath(path)) {
    error_text = "The DLL " + path + " Does NOT exist.  Ensure It exists!!";
    return false;
  }
  platform::LibraryHandle library = platform::LoadLibraryByName(LoadablePath(path));
  if (!library) {
    error_text = "The DLL " + path + " didn't load. " + platform::LastLibraryError();
    return false;
  }
  ZorvApiEntryPoints api;
  std::string missing;
  // The library is committed only once every required export resolved; otherwise it is freed and
  // the first missing export is named.
  if (!ResolveAll(library, api, missing)) {
    error_text = "Function " + missing + " for the DLL " + path + " didn't load";
    platform::FreeLibraryHandle(library);
    return false;
  }
  library_ = library;
  api_ = api;
  loaded_ = true;
  error_text = "NO ERROR";
  return true;
}

void progzorvclass::CountCards() {
  if (!DllLoaded()) return;
  uint8_t dos_mode = 0;
  int32_t count = 0;
  // Zeroed, so a card the library does not fill reports zero bitsyncs.
  int32_t bitsync_counts[kZorvApiMaxCards] = {};
  int32_t reserved[kZorvApiMaxCards] = {};
  api_.Open(&dos_mode, &count, bitsync_counts, reserved);
  LogInfo("Found " + FormatFixed(2, 0, count) + " in the machine.", 0, false);
  // `cards_found` keeps the library's count before the cap below.
  cards_found = count;
  if (count > kMaxProgramCards) {
    count = kMaxProgramCards;
    LogInfo(" Can only handle the first " + FormatFixed(2, 0, kMaxProgramCards) + " cards.", 0,
            false);
  }
  card_count = count;
  // A count of 0 or below switches to simulate mode with kSimulatedCardCount cards, and `no_cards`
  // keeps the operator from leaving it.
  if (card_count <= 0) {
    simulate = true;
    no_cards = true;
    card_count = kSimulatedCardCount;
    LogInfo("No cards found.  Setting to SIMULATE mode with Bitsyncs", 1, false);
  }
  for (int32_t card = 0; card < card_count; ++card) {
    // 3 is kept when the library leaves the value alone; only more than 3 sets
    // `input_source_flag`. This loop calls the library directly, in simulate mode too.
    int32_t max_input_source = 3;
    api_.GetBitsyncMaxInputSource(card, &max_input_source);
    cards[card].input_source_flag = max_input_source > 3 ? 1 : 0;
    cards[card].max_input_source = max_input_source;
    cards[card].bitsync_count = bitsync_counts[card];
    library_calls_.SetBitsyncCount(card, bitsync_counts[card]);
  }
}

void progzorvclass::CloseApi() {
  if (loaded_) api_.Close();
}

// Logs on every refusal, so each wrapper called without a library adds a log line.
bool progzorvclass::DllLoaded() {
  if (loaded_) return true;
  LogInfo("ZORV DLL not loaded", kBindingLogCode, false);
  return false;
}

CardCalls& progzorvclass::Calls() {
  if (simulate) return simulated_calls_;
  return library_calls_;
}

// The log code is the card's one-based number: card 0 logs with 1.
bool progzorvclass::RunFspCall(int32_t result, const char* failure_line, int32_t card) {
  if (Succeeded(result)) return true;
  LogInfo(failure_line, card + 1, false);
  return false;
}

// Each wrapper like this requires a bound library even in simulate mode, then lets Calls() pick
// the library or the simulated values.
bool progzorvclass::GetIrigStatus(int32_t card, int32_t& status) {
  return DllLoaded() && Calls().GetIrigStatus(card, status);
}

bool progzorvclass::GetIrigNowtime(int32_t card, double& seconds) {
  return DllLoaded() && Calls().GetIrigNowtime(card, seconds);
}

bool progzorvclass::LoadIrigSetup(int32_t card, const IrigSetup& setup) {
  return DllLoaded() && Calls().LoadIrigSetup(card, setup);
}

bool progzorvclass::GetBitsyncStatus(int32_t card, int32_t& status) {
  return DllLoaded() && Calls().GetBitsyncStatus(card, status);
}

bool progzorvclass::LoadBitsyncSetup(int32_t card, const BitsyncSetup& setup) {
  return DllLoaded() && Calls().LoadBitsyncSetup(card, setup);
}

bool progzorvclass::SetBitsyncQuickReactMode(int32_t card, uint8_t on) {
  return DllLoaded() && Calls().SetBitsyncQuickReactMode(card, on);
}

bool progzorvclass::GetBitsyncOptions(int32_t card, BitsyncStatusData& status) {
  return DllLoaded() && Calls().GetBitsyncOptions(card, status);
}

bool progzorvclass::GetBitsyncProgrammedBitRate(int32_t card, BitsyncStatusData& status) {
  return DllLoaded() && Calls().GetBitsyncProgrammedBitRate(card, status);
}

bool progzorvclass::GetBitSyncOperationalStatus(int32_t card, BitsyncStatusData& status) {
  return DllLoaded() && Calls().GetBitSyncOperationalStatus(card, status);
}

bool progzorvclass::GetBIT(int32_t card, BitsyncStatusData& status) {
  return DllLoaded() && Calls().GetBIT(card, status);
}

bool progzorvclass::GetLinkAnalysisBitCount(int32_t card, BitsyncStatusData& status) {
  return DllLoaded() && Calls().GetLinkAnalysisBitCount(card, status);
}

bool progzorvclass::GetLinkAnalysisErrorCount(int32_t card, BitsyncStatusData& status) {
  return DllLoaded() && Calls().GetLinkAnalysisErrorCount(card, status);
}

bool progzorvclass::GetGetOffsetFrequency(int32_t card, BitsyncStatusData& status) {
  return DllLoaded() && Calls().GetGetOffsetFrequency(card, status);
}

bool progzorvclass::GetSignalVoltage(int32_t card, BitsyncStatusData& status) {
  return DllLoaded() && Calls().GetSignalVoltage(card, status);
}

bool progzorvclass::GetEstimatedEsNo(int32_t card, BitsyncStatusData& status) {
  return DllLoaded() && Calls().GetEstimatedEsNo(card, status);
}

bool progzorvclass::GetLinkAnalysisOperationalStatus(int32_t card, BitsyncStatusData& status) {
  return DllLoaded() && Calls().GetLinkAnalysisOperationalStatus(card, status);
}

bool progzorvclass::GetBsEnableFspOption(int32_t card, FspSettings& fsp) {
  return DllLoaded() && Calls().GetBsEnableFspOption(card, fsp);
}

bool progzorvclass::EnableBitsyncFspMode(int32_t card, int32_t p1, int32_t p2, int32_t p3,
                                         int32_t p4, int32_t p5) {
  if (!DllLoaded()) return false;
  // The FSP calls skip Calls() and go to the library directly; RunFspCall turns the result code
  // into true or false and logs a failure.
  return RunFspCall(api_.EnableBsFspSigQualMode(card, p1, p2, p3, p4, p5),
                    "Enable Bitsync FSP Mode Failed For Card ", card);
}

bool progzorvclass::DisableBitsyncFspMode(int32_t card) {
  if (!DllLoaded()) return false;
  return RunFspCall(api_.DisableBsFspSigQualMode(card), "Disable Bitsync FSP Mode Failed For Card ",
                    card);
}

bool progzorvclass::GetBitsyncFspCount(int32_t card, uint16_t& count) {
  if (!DllLoaded()) return false;
  return RunFspCall(api_.GetBsFspCount(card, &count),
                    "Get Bitsync FSP Mode Fsp Count Failed For Card ", card);
}

// Goes through Calls() like the other status wrappers, so simulate mode answers it without the
// library.
bool progzorvclass::GetBitsyncFirmware(int32_t card, int32_t& version_high, int32_t& version_low) {
  return DllLoaded() && Calls().GetBitsyncFirmware(card, version_high, version_low);
}
