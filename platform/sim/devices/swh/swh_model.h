// Model "swh-host": one PCIe function of the chip maker's switch host interface, as the
// switch-host adapter module sees it.
//
// What it models:
// - PCI: vendor 0x7A5C, a device id of chipcode/swh/swq_devids.h, class 0x020000; memory BARs
//   in this order: the register BAR (4 MiB), the MSI-X BAR (8 KiB) and the switch's global
//   window BAR4 (64 MiB); the PCIe capability at 0x70 (its link words where the chip code
//   reads them) and a VPD capability.
// - Register 0 of the register BAR: bit 2 set when the function may use the global window.
// - Register 0x1886A: nonzero when the switch manager is emulated.
// - The SPI controller of the global window (data out 0xC26, data in 0xC27, header 0xC28,
//   control 0xC29, register numbers): a control write with a command shifts the header (1, 2
//   or 4 bytes, most significant first), then data bytes full duplex (1, 2 or 4; the first byte
//   out is the most significant of those used, the first byte in lands likewise), and releases
//   chip select when asked; it completes at once. Behind it a generic SPI NOR part
//   (spi_flash.h) on the memory "flash" when the function has one.
// - Every other register, the flash semaphore 0x800 and the mask pair 0x442/0x443 among them,
//   holds what is written to it.
// - VPD: the capability's address/flag and data dwords; a read of a dword (flag clear) completes
//   at once with the dword of the VPD image and the flag set. Writes through VPD are ignored.
//
// What it does not model yet: the controller's busy bit, other agents on the flash semaphore,
// the mailboxes, queues and statistics.
//
// machine.json:
//   memories: "flash": {"part": <SPI flash part>} (optional)
//   params:   "bar4": the function may use the global window (default true)
//             "sm_emulated": value of register 0x1886A (default 0)
//             "vpd": the VPD image as a hex string (default: an identifier, VP "0"+0, and an end tag)
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "platform/sim/device.h"

namespace sim::dev {

namespace swh {
constexpr const char* kModelName = "swh-host";
constexpr uint32_t kRegisterBarSize = 4u << 20;
constexpr uint32_t kMsixBarSize = 8u << 10;
constexpr uint32_t kGlobalBarSize = 64u << 20;
}  // namespace swh

// A function entry of this model for a machine.json, without its location.
nlohmann::json SwhExampleFunction(uint16_t deviceId);
ModelInfo SwhModel();

}  // namespace sim::dev
