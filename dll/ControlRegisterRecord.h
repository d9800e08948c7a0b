#pragma once
// What a card's bitsync control register holds, known to every process of the library on the
// machine. The register is write-only (its read side is the status register), and every strobe
// writes the whole of it: a process that started from a wrong value would switch the card's
// input with its first command, even one that only reads. So each new value written is kept in
// a small record file in the backend's records folder (the machine's state folder for real
// cards, the user's own for emulated ones), named after the cards' backend and the card's PCI
// location, and the card's next open, in any process, starts from it.
//
// A record holds only for the power-up it was written in (the machine's boot; an emulated
// card's power-up), since a card that lost power holds 0 again. A missing record means 0 only
// where the folder proves it (CardsIdentity::missing_means_power_up); otherwise, and when the
// folder or the record cannot be trusted, the value is not known. A record is replaced in one
// rename, so a process that dies never leaves half of one. ZorvApp, zorvctl and the Python
// package hold the machine-wide instance guard, so only one of them programs the cards at a
// time. Callers of the bare library that do not take it and program one card from two
// processes at once interleave their register writes on the card itself; the record then holds
// the value of whichever process wrote last, which is also what the register holds.

#include <cstdint>
#include <string>

#include "driver/DriverBackend.h"

class ControlRegisterRecord {
 public:
  // Keeps nothing: every open starts from 0, as at power-up.
  ControlRegisterRecord() = default;
  ControlRegisterRecord(std::string folder, std::string name, std::string power_up,
                        bool missing_means_power_up)
      : folder_(std::move(folder)),
        name_(std::move(name)),
        power_up_(std::move(power_up)),
        missing_means_power_up_(missing_means_power_up) {}

  // The record of a card: in its backend's records folder, for its backend's cards, at its
  // PCI location.
  static ControlRegisterRecord ForCard(const driver::DriverBackend::CardsIdentity& cards,
                                       uint32_t bus, uint32_t slot, uint32_t function);

  struct Reading {
    enum class Source { kRecord, kPowerUp, kUnknown };
    Source source = Source::kPowerUp;
    uint8_t value = 0;  // kRecord: the kept value; kPowerUp: 0
    // kPowerUp and kUnknown: why there is no kept value, for the log.
    std::string reason;
  };
  Reading Read() const;
  // Replaces the record with the value; "" when written, else why not.
  std::string Write(uint8_t value) const;

  bool Keeps() const { return !name_.empty(); }
  std::string Path() const;

 private:
  std::string folder_;
  std::string name_;
  std::string power_up_;
  bool missing_means_power_up_ = true;
};
