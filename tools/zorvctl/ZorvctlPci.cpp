/*
 * Prints one line with a verdict for each PLX bridge the driver backend describes, and returns an
 * exit status from how many Zorv cards could be driven. The checks run in order. No PCI device
 * files, or no candidate, ends the command with kExitNoCard before any card line. A kernel
 * lockdown other than none is only noted. Each candidate is then judged by its subsystem value and
 * the backend's problem text.
 */
#include "tools/zorvctl/ZorvctlPci.h"

#include <cstdio>
#include <string>

#include "driver/DriverBackend.h"
#include "platform/pci_files.h"
#include "tools/zorvctl/ZorvctlArguments.h"

namespace zorvctl {
namespace {

// The subsystem values of the Zorv cards: normal, and test cards (taken with tiloma.txt).
constexpr uint32_t kZorvSubsystem = 0x0310D1A7;
constexpr uint32_t kTestSubsystem = 0x0610D1A7;

std::string Hex(uint32_t value, int digits) {
  char text[16];
  // Zero-pads to `digits` hex digits after 0x, so Hex(0x1a, 4) gives 0x001a. The 16 characters
  // hold the 8 digits a uint32_t can need.
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

}  // namespace

int PciCommand(std::ostream& out, std::ostream& err) {
  if (!platform::PciFilesAvailable()) {
    err << "zorvctl: this machine has no PCI device files: the cards are reached through the "
           "WinDriver driver\n";
    return kExitNoCard;
  }
  const std::vector<driver::PciCandidate> candidates = driver::DescribePciCandidates();
  if (candidates.empty()) {
    err << "zorvctl: no PLX 9080 or 9056 bridge on the PCI bus: no Zorv card in this machine\n";
    return kExitNoCard;
  }
  if (const std::string lockdown = platform::KernelLockdown();
      !lockdown.empty() && lockdown != "none") {
    out << "kernel lockdown: " << lockdown << " (port writes are refused)\n";
  }
  int usable = 0;
  for (const driver::PciCandidate& card : candidates) {
    // Only these two subsystem values count, so any other bridge is listed but never counted as
    // usable.
    const bool zorv = card.subsystem == kZorvSubsystem || card.subsystem == kTestSubsystem;
    std::string verdict;
    if (!zorv) {
      verdict = "not a Zorv card: the library leaves it alone";
    } else if (!card.problem.empty()) {
      verdict = card.problem;
    } else {
      verdict = card.subsystem == kTestSubsystem ? "usable (a test card: taken with tiloma.txt)"
                                                 : "usable";
      ++usable;
    }
    out << card.address << "  PCI " << Hex(card.device, 4).substr(2) << "  subsystem "
        << Hex(card.subsystem, 8) << "  " << verdict << "\n";
  }
  // A machine with only other bridges, or only cards with problems, gives kExitFailed rather than
  // kExitNoCard.
  return usable > 0 ? kExitDone : kExitFailed;
}

}  // namespace zorvctl
