// What the files of the 40 GbE port services share (fty_port.cpp, fty_port_link.cpp and
// fty_port_features.cpp): the register map and masks they use, the short ways to the adapter and
// its byte records, the PF context of a firmware-command sequence, and the main VSI's read.
// Internal to the port services; their interface is fty_port.h.
#pragma once

#include <cstdint>

#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxstatus.h"

namespace fty_port {

constexpr uint32_t kLastRegister = PAX_FTY_LAST_REGISTER;
constexpr uint32_t kPhyReadMask = 0x80;
constexpr uint32_t kPhyWriteMask = 0x100;
constexpr uint32_t kPhyMask = 0x180;
constexpr uint32_t kLinkMask = 0x1000;
constexpr uint32_t kLinkStateMask = 0x2000;
constexpr uint32_t kAltRamMask = 0x800000;

// I2C engine and parameter registers of MDIO port p.
constexpr uint32_t kRegI2cParameters = 0x881AC;
constexpr uint32_t kRegI2cCommand = 0x881E0;
constexpr uint32_t kI2cBitBang = 0x100;
constexpr uint32_t kI2cMdioModeBits = 0xE0;
constexpr uint32_t kI2cRead = 0x08000000;
constexpr uint32_t kI2cReady = 0x20000000;
constexpr uint32_t kI2cError = 0x80000000;
constexpr uint32_t kFirmwareModule = 15;   // the firmware image of a combined image
constexpr uint32_t kFirmwareWordAt = 968;  // its word the firmware-image reader gives
constexpr uint32_t kHmcPagesPerSegment = 512;
constexpr uint32_t kI2cPolls = 100;
constexpr uint32_t kI2cPollUs = 100;
constexpr uint32_t kSfpEepromAddress = 0xA0;

// Link registers.
constexpr uint32_t kRegMacControl = 0x1E2000;
constexpr uint32_t kMacControlLoopback = 0x8000;
constexpr uint32_t kRegMacControl2 = 0x1E3050;
constexpr uint32_t kRegMacConfig = 0x8C260;
constexpr uint32_t kRegLinkStatus = 0x1E2420;
constexpr uint32_t kRegPauseA = 0x1E4640;
constexpr uint32_t kRegPauseB = 0x1E2400;
constexpr uint32_t kRegLineLoopbackA = 0x1E24E0;
constexpr uint32_t kRegLineLoopbackB = 0x1E3550;
constexpr uint32_t kRegFirmwareDebug = 0x78E8C;
constexpr uint32_t kRegSystemTimeLow = 0x1E4100;
constexpr uint32_t kRegSystemTimeHigh = 0x1E4120;

// Switch flags and valid sections of the VSI parameter block.
constexpr unsigned kVsiValidSections = 0;
constexpr unsigned kVsiSwitchFlags = 2;
constexpr uint16_t kVsiSectionSwitch = 0x1;
constexpr uint16_t kSwitchFlagVeb = 0x2000;
constexpr uint16_t kSwitchFlagLoopback = 0x4000;

inline PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

inline uint16_t Get16(const uint8_t* b, unsigned at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline void Put16(uint8_t* b, unsigned at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The PF context around one firmware-command sequence.
struct PfContext {
    explicit PfContext(PaxAdapterHandle h) : handle(h), status(_PaxFtySetToolsAqPfContext(h)) {}
    ~PfContext() {
        if (status == PAX_SUCCESS) _PaxFtyRestorePfContext(handle);
    }
    PfContext(const PfContext&) = delete;
    PfContext& operator=(const PfContext&) = delete;
    PaxAdapterHandle handle;
    PaxStatus status;
};

inline bool Direct(PaxAdapterHandle handle) {
    const PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    return _PaxFtyIsBlankNvmMode(handle) != 0 || p->FirmwareDebugMode == 1;
}

// The offset of this port's copy of the per-port MAC registers.
inline uint32_t PortOffset(PaxAdapterHandle handle) {
    return Direct(handle) ? 0 : 4u * _PaxFtyHwOf(handle)->port;
}

inline bool ReadChecked(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    return _PaxFtyReadMacRegister32Checked(handle, offset, value) == PAX_SUCCESS;
}

// The port's main VSI parameters queried afresh into the private block (fty_port_link.cpp).
PaxStatus ReadMainVsi(PaxFtyAdapter* p);

}  // namespace fty_port
