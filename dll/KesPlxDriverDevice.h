#pragma once
// The driver seam: one opened "device" that answers the WinDriver requests of
// driver/KesPlxGenDriverUnit.h. Opening picks the backend: an emulation of the cards that the
// build compiled in, when its environment variable (ZORV_EMULATE) is set to a non-empty value,
// else the real cards' backend: the WinDriver kernel driver on Windows, the kernel's own PCI
// files on Linux. An emulation is never a fallback for a missing driver, and it always says so
// in the log. A failed request whose backend says why is one line in the log and on the
// program's output (the library's message box); a failed transfer marks the device, so that the
// operation in progress ends at once instead of waiting out its bounds on a card that is gone.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "driver/DriverBackend.h"

class DriverDevice {
 public:
  DriverDevice() = default;
  DriverDevice(const DriverDevice&) = delete;
  DriverDevice& operator=(const DriverDevice&) = delete;

  bool Open();
  void Close() { backend_.reset(); }
  bool IsOpen() const { return backend_ != nullptr; }

  // Sends one record; the answer comes back in the same record. 0 is success; a device that
  // is not open yields -1.
  int32_t Request(uint32_t code, uint8_t* record, uint32_t size);
  // True once a transfer failed: the card does not take register accesses any more.
  bool TransferFailed() const { return transfer_failed_.load(); }

  // True when the user-mode direct address of a memory range is a pointer this process may
  // use: only a 32-bit process talking to the real driver gets such addresses.
  bool DirectAddressesUsable() const;

  // Who the cards behind the device are (driver::DriverBackend::Identity); empty names when the
  // device is not open.
  driver::DriverBackend::CardsIdentity Identity() const;

  // The first open on an emulation after this writes the log line that says so; the library
  // calls it as it opens a new log, so that every log of an emulated run has that line once.
  static void AnnounceEmulationAgain();

 private:
  void SayWhy(const std::string& why);

  std::unique_ptr<driver::DriverBackend> backend_;
  std::atomic<bool> transfer_failed_{false};
  std::mutex said_mutex_;
  std::string said_;  // the last reason said, so that a repeated one is said once
};
