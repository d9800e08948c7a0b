/*
 * Wraps an open WinDriver device handle as a DriverBackend: each request goes straight to the
 * device, and the handle is closed when the backend is destroyed. OpenWinDriverBackend returns
 * null when the device will not open, or when building the backend throws, and closes the handle
 * in that case.
 */
#include "driver/DriverBackend.h"
#include "platform/state_folder.h"
#include "platform/system_info.h"
#include "platform/windriver_device.h"

namespace driver {
namespace {

class WinDriverBackend final : public DriverBackend {
 public:
  explicit WinDriverBackend(platform::WinDriverHandle device) : device_(device) {}
  ~WinDriverBackend() override { platform::CloseWinDriverDevice(device_); }
  // Copying is deleted because two copies would each close the same handle in their destructors.
  WinDriverBackend(const WinDriverBackend&) = delete;
  WinDriverBackend& operator=(const WinDriverBackend&) = delete;

  int32_t Request(uint32_t code, uint8_t* record, uint32_t size) override {
    return platform::WinDriverDeviceRequest(device_, code, record, size);
  }

  // Direct addresses count as usable only in a 32-bit build, where a pointer is four bytes.
  bool DirectAddressesUsable() const override { return sizeof(void*) == 4; }

  // The cards lose power only when the machine is switched off or restarts, which also
  // empties the machine's boot-scoped state folder.
  CardsIdentity Identity() const override {
    return {"pci", platform::BootIdentity(), platform::MachineStateFolder(), true};
  }

 private:
  platform::WinDriverHandle device_;
};

}  // namespace

std::unique_ptr<DriverBackend> OpenWinDriverBackend() {
  const platform::WinDriverHandle device = platform::OpenWinDriverDevice();
  if (device == platform::kNoWinDriverDevice) return nullptr;
  try {
    return std::make_unique<WinDriverBackend>(device);
  } catch (...) {
    platform::CloseWinDriverDevice(device);
    return nullptr;
  }
}

}  // namespace driver
