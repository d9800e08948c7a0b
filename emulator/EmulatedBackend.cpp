/*
 * Adds to the driver's backend registry an emulated backend, tied to the emulate variable, whose
 * factory turns that variable's value into a VirtualDevice through ConnectBus.
 */
#include "emulator/EmulatedBackend.h"

#include "driver/EmulatedCards.h"
#include "emulator/VirtualPciBus.h"

namespace emulator {

void RegisterEmulatedBackend(driver::BackendRegistry& registry) {
  registry.AddEmulated({"virtual PCI bus", driver::kEmulateVariable,
                        [](const std::string& value, std::vector<std::string>& problems)
                            -> std::unique_ptr<driver::DriverBackend> {
                          // A device is returned even when ConnectBus adds entries to `problems`.
                          return std::make_unique<VirtualDevice>(ConnectBus(value, problems));
                        }});
}

}  // namespace emulator
