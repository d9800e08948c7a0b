#pragma once
// What a card's bitsync control register holds, known to every process of the library on the
// machine. The register is write-only (its read side is the status register), and every strobe
// writes the whole of it: a process that started from 0 would switch the card to its first
// input with its first command, even one that only reads. So each new value written is kept in
// a small record file in the machine's state folder, named after the cards' backend and the
// card's PCI location, and the card's next open, in any process, starts from it.
//
// A record holds only for the power-up it was written in (the machine's boot; an emulated
// card's power-up), since a card that lost power holds 0 again. A record is replaced in one
// rename, so a process that dies never leaves half of one. ZorvApp, zorvctl and the Python
// package hold the machine-wide instance guard, so only one of them programs the cards at a
// time. Callers of the bare library that do not take it and program one card from two
// processes at once interleave their register writes on the card itself; the record then holds
// the value of whichever process wrote last, which is also what the register holds.

#include <cstdint>
#include <optional>
#include <string>

#include "driver/DriverBackend.h"

class ControlRegisterRecord {
 public:
  // Keeps nothing: every open starts from 0, as at power-up.
  ControlRegisterRecord() = default;
  ControlRegisterRecord(std::string path, std::string power_up)
      : path_(std::move(path)), power_up_(std::move(power_up)) {}

  // The record of a card: in the machine's state folder, for its backend's cards, at its PCI
  // location. Keeps nothing when the machine has no such folder.
  static ControlRegisterRecord ForCard(const driver::DriverBackend::CardsIdentity& cards,
                                       uint32_t bus, uint32_t slot, uint32_t function);

  struct Reading {
    std::optional<uint8_t> value;
    // Why there is no value: nothing kept yet in this power-up, or a damaged record.
    std::string problem;
    bool damaged = false;
  };
  Reading Read() const;
  // Replaces the record with the value; false when it could not be written.
  bool Write(uint8_t value) const;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string power_up_;
};
