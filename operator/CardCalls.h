#pragma once
// What the binding's wrappers call for a card: the library's functions, or the simulated data
// that the operator program shows without cards (or after Ctrl+Z). The binding picks one by its
// simulate flag, so that its callers make the same calls either way. Each call answers true or
// false; out-values are written only with true, except where a call says otherwise.

#include <array>
#include <atomic>
#include <cstdint>

#include "operator/CardRecords.h"
#include "zorv/ZorvApi.h"

// The resolved entry points, one per export, named without the ZorvApi prefix. Of those the
// program binds, GetBitsyncProgrammedInputCode, GetBitsyncProgrammedOutputCode,
// GetBitsyncProgrammedLoopBw and GetBsEnableFspOption are resolved so that a library without
// them is refused, never called. GetBitsyncFirmware is bound when present, never required.
struct ZorvApiEntryPoints {
#define ZORV_ENTRY_POINT(name, short_name) name##Fn short_name = nullptr;
  ZORVAPI_EXPORTS(ZORV_ENTRY_POINT)
#undef ZORV_ENTRY_POINT
};

class CardCalls {
 public:
  virtual ~CardCalls() = default;

  virtual bool GetIrigStatus(int32_t card, int32_t& status) = 0;
  virtual bool GetIrigNowtime(int32_t card, double& seconds) = 0;
  virtual bool LoadIrigSetup(int32_t card, const IrigSetup& setup) = 0;
  virtual bool GetBitsyncStatus(int32_t card, int32_t& status) = 0;
  virtual bool LoadBitsyncSetup(int32_t card, const BitsyncSetup& setup) = 0;
  virtual bool SetBitsyncQuickReactMode(int32_t card, uint8_t on) = 0;
  virtual bool GetBitsyncOptions(int32_t card, BitsyncStatusData& status) = 0;
  virtual bool GetBitsyncProgrammedBitRate(int32_t card, BitsyncStatusData& status) = 0;
  virtual bool GetBitSyncOperationalStatus(int32_t card, BitsyncStatusData& status) = 0;
  virtual bool GetBIT(int32_t card, BitsyncStatusData& status) = 0;
  virtual bool GetLinkAnalysisBitCount(int32_t card, BitsyncStatusData& status) = 0;
  virtual bool GetLinkAnalysisErrorCount(int32_t card, BitsyncStatusData& status) = 0;
  virtual bool GetGetOffsetFrequency(int32_t card, BitsyncStatusData& status) = 0;
  virtual bool GetSignalVoltage(int32_t card, BitsyncStatusData& status) = 0;
  virtual bool GetEstimatedEsNo(int32_t card, BitsyncStatusData& status) = 0;
  virtual bool GetLinkAnalysisOperationalStatus(int32_t card, BitsyncStatusData& status) = 0;
  virtual bool GetBsEnableFspOption(int32_t card, FspSettings& fsp) = 0;
  virtual bool GetBitsyncFirmware(int32_t card, int32_t& version_high, int32_t& version_low) = 0;
};

// The library's functions.
class LibraryCardCalls final : public CardCalls {
 public:
  explicit LibraryCardCalls(const ZorvApiEntryPoints& api) : api_(api) {}

  // As the library counted them: a card without a bit synchronizer reads DOES NOT EXIST, which
  // the library itself refuses to name.
  void SetBitsyncCount(int32_t card, int32_t count);

  bool GetIrigStatus(int32_t card, int32_t& status) override;
  bool GetIrigNowtime(int32_t card, double& seconds) override;
  bool LoadIrigSetup(int32_t card, const IrigSetup& setup) override;
  // The library hands back the status it is given when a module of the newer firmware skips a
  // poll: each card's last status is kept and handed in.
  bool GetBitsyncStatus(int32_t card, int32_t& status) override;
  bool LoadBitsyncSetup(int32_t card, const BitsyncSetup& setup) override;
  bool SetBitsyncQuickReactMode(int32_t card, uint8_t on) override;
  bool GetBitsyncOptions(int32_t card, BitsyncStatusData& status) override;
  bool GetBitsyncProgrammedBitRate(int32_t card, BitsyncStatusData& status) override;
  bool GetBitSyncOperationalStatus(int32_t card, BitsyncStatusData& status) override;
  bool GetBIT(int32_t card, BitsyncStatusData& status) override;
  bool GetLinkAnalysisBitCount(int32_t card, BitsyncStatusData& status) override;
  bool GetLinkAnalysisErrorCount(int32_t card, BitsyncStatusData& status) override;
  bool GetGetOffsetFrequency(int32_t card, BitsyncStatusData& status) override;
  bool GetSignalVoltage(int32_t card, BitsyncStatusData& status) override;
  bool GetEstimatedEsNo(int32_t card, BitsyncStatusData& status) override;
  bool GetLinkAnalysisOperationalStatus(int32_t card, BitsyncStatusData& status) override;
  bool GetBsEnableFspOption(int32_t card, FspSettings& fsp) override;
  // False also when the library does not export the firmware function.
  bool GetBitsyncFirmware(int32_t card, int32_t& version_high, int32_t& version_low) override;

 private:
  bool ReadValueText(ZorvApiGetSignalVoltageFn entry, int32_t card, const char* failure_line,
                     double& value);

  const ZorvApiEntryPoints& api_;
  std::array<int32_t, kMaxProgramCards> status_cache_{};
  std::array<int32_t, kMaxProgramCards> bitsync_counts_{};
};

// Invented values. The lock state comes and goes, the IRIG time is the PC's and its status
// follows the IRIG setup last loaded; the slow values are invented only while the bit error
// test of the bitsync setup last loaded runs (else they stay as they were). Setups are taken
// and not kept anywhere else; there are no options and no firmware to read.
class SimulatedCardCalls final : public CardCalls {
 public:
  // A reader never given a setup runs from its internal clock, as the default setup says.
  SimulatedCardCalls();

  bool GetIrigStatus(int32_t card, int32_t& status) override;
  bool GetIrigNowtime(int32_t card, double& seconds) override;
  bool LoadIrigSetup(int32_t card, const IrigSetup& setup) override;
  bool GetBitsyncStatus(int32_t card, int32_t& status) override;
  bool LoadBitsyncSetup(int32_t card, const BitsyncSetup& setup) override;
  bool SetBitsyncQuickReactMode(int32_t card, uint8_t on) override;
  bool GetBitsyncOptions(int32_t card, BitsyncStatusData& status) override;
  bool GetBitsyncProgrammedBitRate(int32_t card, BitsyncStatusData& status) override;
  bool GetBitSyncOperationalStatus(int32_t card, BitsyncStatusData& status) override;
  bool GetBIT(int32_t card, BitsyncStatusData& status) override;
  bool GetLinkAnalysisBitCount(int32_t card, BitsyncStatusData& status) override;
  bool GetLinkAnalysisErrorCount(int32_t card, BitsyncStatusData& status) override;
  bool GetGetOffsetFrequency(int32_t card, BitsyncStatusData& status) override;
  bool GetSignalVoltage(int32_t card, BitsyncStatusData& status) override;
  bool GetEstimatedEsNo(int32_t card, BitsyncStatusData& status) override;
  bool GetLinkAnalysisOperationalStatus(int32_t card, BitsyncStatusData& status) override;
  bool GetBsEnableFspOption(int32_t card, FspSettings& fsp) override;
  bool GetBitsyncFirmware(int32_t card, int32_t& version_high, int32_t& version_low) override;

 private:
  // The card's bitsync thread reads what its change lane loaded; the IRIG thread likewise.
  bool Inventing(int32_t card) const;
  std::array<std::atomic<bool>, kMaxProgramCards> ber_testing_{};
  std::array<std::atomic<int32_t>, kMaxProgramCards> irig_status_{};
};
