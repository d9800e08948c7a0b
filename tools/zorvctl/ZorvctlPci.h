#pragma once
// zorvctl pci: the machine's candidate cards as the library's Linux backend sees them, and why
// this account could not drive one, for a station engineer setting up a PC with cards.

#include <ostream>

namespace zorvctl {

// One line per PLX 9080 or 9056 bridge on the PCI bus; exit status 0 when at least one Zorv card
// can be driven, 1 when none can, 3 when there is none.
int PciCommand(std::ostream& out, std::ostream& err);

}  // namespace zorvctl
