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
//   chip select when asked. Behind it a generic SPI NOR part (spi_flash.h) on the memory
//   "flash" when the function has one.
// - The controller's busy bit (control bit 21): a command takes its setup time and its bytes
//   on the SPI clock (params "spi_clock_mhz", default 25); data shifted in shows in the data-in
//   register once it is done; a command written while the controller is busy is lost.
// - The flash semaphore 0x800 (bit 0), shared with the switch's own agent: params
//   "flash_agent" {"period_ms", "hold_ms", "first_ms"} make the agent take it for hold_ms in
//   every period_ms (from first_ms after the machine loads, default period_ms) when it is free
//   or as soon as the host gives it back; a host claim (writing 1) while the agent holds it does
//   not take it. The agent does not touch the flash.
// - Every other register, the mask pair 0x442/0x443 among them, holds what is written to it.
// - VPD: the capability's address/flag and data dwords; a read of a dword (flag clear) completes
//   at once with the dword of the VPD image and the flag set. Writes through VPD are ignored.
// - Faults (machine.json "faults", simctl fault) on the memory "flash": the part's stuck-busy,
//   refuse-write-enable, program-no-effect and power-cut=<n>; no-grant (the agent holds the
//   semaphore for good); interface-busy (the controller stays busy and runs nothing more);
//   refuse-command (commands complete at once without reaching the part).
// - Images (makeImage "flash", simctl image swh-host flash FILE): the switch NVM of
//   swh_nvm_image.h from the function's params. The example function (at 0000:21:00.0) is PEP 0's
//   PF with a 1 MiB MX25L part.
//
// What it does not model: the controller's clock field (the SPI clock is a parameter), the
// mailboxes, queues and statistics, and what the switch does with the parked mask pair.
//
// machine.json:
//   memories: "flash": {"part": <SPI flash part>} (optional)
//   params:   "mac", "etrack", "nvm_version", ... of swh_nvm_image.h (for makeImage)
//             "spi_clock_mhz", "flash_agent" (above)
//             "bar4": the function may use the global window (default true)
//             "sm_emulated": value of register 0x1886A (default 0)
//             "vpd": the VPD image as a hex string (default: an identifier, VP "0"+0, and an end
//             tag)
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

// A function entry of this model for a machine.json, without its location and memories.
nlohmann::json SwhExampleFunction(uint16_t deviceId);
// The flash part of a function of this model (null for another model or without flash).
class SpiFlash;
SpiFlash* SwhFlash(Device* device);
ModelInfo SwhModel();

}  // namespace sim::dev
