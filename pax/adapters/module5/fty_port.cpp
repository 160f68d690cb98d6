// The 40 GbE module's port services (fty_port.h): PHY and Alt RAM access, the external PHY and
// the I2C engine, the link, and the identification LEDs and feature masks.
//
// Every firmware-command sequence here runs inside the tools-queue PF context, so the commands
// go out on the queue the module armed for them; the context nests, so a routine that calls
// another one of this file simply enters again.
#include "pax/adapters/module5/fty_port.h"

#include <cstdio>
#include <cstring>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_hmc.h"
#include "chipcode/fty/fty_phy.h"
#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxaquantia.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxcortina.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxphynvm.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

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

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

uint16_t Get16(const uint8_t* b, unsigned at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
void Put16(uint8_t* b, unsigned at, uint16_t v) {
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

bool Direct(PaxAdapterHandle handle) {
    const PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    return _PaxFtyIsBlankNvmMode(handle) != 0 || p->FirmwareDebugMode == 1;
}

// The offset of this port's copy of the per-port MAC registers.
uint32_t PortOffset(PaxAdapterHandle handle) {
    return Direct(handle) ? 0 : 4u * _PaxFtyHwOf(handle)->port;
}

bool ReadChecked(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    return _PaxFtyReadMacRegister32Checked(handle, offset, value) == PAX_SUCCESS;
}

// ---- Tables -------------------------------------------------------------------------------

// The core's speed codes and the firmware's speed bits, in both directions.
struct SpeedRow {
    uint32_t core;
    uint8_t firmware;
};
constexpr SpeedRow kSpeeds[] = {
    {0x8, 0x02}, {0x20, 0x04}, {0x80, 0x08}, {0x100, 0x20}, {0x200, 0x10}, {0x1000, 0x40},
};

uint32_t CoreSpeedOf(uint32_t firmware) {
    for (const SpeedRow& r : kSpeeds)
        if (r.firmware == firmware) return r.core;
    return 0;
}

uint8_t FirmwareSpeedsOf(uint32_t core) {
    uint8_t bits = 0;
    if (core & 0x4) bits |= 0x02;
    for (const SpeedRow& r : kSpeeds)
        if (core & r.core) bits |= r.firmware;
    return bits;
}

// Link modes: the core's number, its text, the firmware PHY types that report it, and the
// PHY-type mask (and extended bits) that selects it.
struct LinkModeRow {
    uint32_t mode;
    const char* text;
    uint8_t phyTypes[2];
    uint32_t typeMask;
    uint8_t extended;
};
constexpr uint8_t kNoType = 0xFF;
constexpr LinkModeRow kLinkModes[] = {
    {0, "Unknown", {kNoType, kNoType}, 0, 0},
    {3, "SGMII", {0, kNoType}, 0x1, 0},
    {5, "1000BASE-KX", {kNoType, kNoType}, 0, 0},
    {6, "XAUI 10gb No AN", {5, kNoType}, 0x20, 0},
    {12, "KX4 10gb No AN", {2, kNoType}, 0x4, 0},
    {13, "KX 1gb", {1, kNoType}, 0x2, 0},
    {16, "SFI 10gb Serial No Backplane AN", {7, kNoType}, 0x80, 0},
    {17, "KR 10gb Serial No Backplane AN", {3, kNoType}, 0x8, 0},
    {18, "XFI 10gb Serial No Backplane AN", {6, kNoType}, 0x40, 0},
    {27, "KR2 20gb Serial No Backplane AN", {30, kNoType}, 0x40000000, 0},
    {28, "KR4 40gb Serial No Backplane AN", {4, kNoType}, 0x10, 0},
    {29, "XLAUI", {8, kNoType}, 0x100, 0},
    {30, "XLPPI", {9, kNoType}, 0x200, 0},
    {31, "CR1 10gb", {11, 23}, 0x800800, 0},
    {32, "CR4 40gb", {10, 24}, 0x1000400, 0},
    {33, "LR 10gb", {21, kNoType}, 0x200000, 0},
    {34, "LR4 40gb", {26, kNoType}, 0x4000000, 0},
    {35, "SR 10gb", {20, kNoType}, 0x100000, 0},
    {36, "SR4 40gb", {25, kNoType}, 0x2000000, 0},
    {37, "KR 25gb", {31, kNoType}, 0, 0x1},
    {38, "CR 25gb", {32, kNoType}, 0, 0x2},
    {39, "SR 25gb", {33, kNoType}, 0, 0x4},
    {40, "LR 25gb", {34, kNoType}, 0, 0x8},
};
constexpr uint32_t kCopperMode = 2;
constexpr uint32_t kCopperTypeMask = 0x4E0000;

const char* LinkModeText(uint32_t mode) {
    if (mode == kCopperMode) return "Copper";
    for (const LinkModeRow& r : kLinkModes)
        if (r.mode == mode) return r.text;
    return nullptr;
}

uint32_t LinkModeOfPhyType(uint32_t phyType) {
    if (phyType == 17 || phyType == 18 || phyType == 19 || phyType == 22) return kCopperMode;
    for (const LinkModeRow& r : kLinkModes)
        if (r.phyTypes[0] == phyType || r.phyTypes[1] == phyType) return r.mode;
    return 0;
}

void RegisterLinkMode(uint32_t mode) {
    const char* text = LinkModeText(mode);
    if (text != nullptr) PaxRegisterEnumText(static_cast<int32_t>(mode), text);
}

// Supported link modes and physical layers by PHY-type bit, in the order they are reported.
struct TypeBitRow {
    uint32_t bit;
    uint32_t mode;
    uint32_t layer;
};
constexpr TypeBitRow kTypeBits[] = {
    {0x1, 3, 0x100000},       {0x2, 5, 0x200},           {0x4, 12, 0x80},
    {0x8, 17, 0x800},         {0x10, 28, 0x4000},        {0x20, 6, 0x1000},
    {0x40, 18, 0x200000},     {0x80, 16, 0x400000},      {0x100, 29, 0x800000},
    {0x200, 30, 0x1000000},   {0x400, 32, 0x8000},       {0x800, 31, 0x10000},
    {0x20000, 2, 0x4},        {0x40000, 2, 0x2},         {0x80000, 2, 0x1},
    {0x400000, 2, 0x8},       {0x100000, 35, 0x40},      {0x200000, 33, 0x10},
    {0x800000, 31, 0x10000},  {0x1000000, 32, 0x8000},   {0x2000000, 36, 0x20000},
    {0x4000000, 34, 0x40000}, {0x40000000, 27, 0x80000},
};
constexpr TypeBitRow kExtendedBits[] = {
    {0x1, 37, 0x2000000},
    {0x2, 38, 0x4000000},
    {0x4, 39, 0x8000000},
    {0x8, 40, 0x2000000},
};

// ---- External PHY types -------------------------------------------------------------------

struct PhyTypeRow {
    uint16_t deviceId;
    uint32_t type;
};
// The alarm boards' PHY keeps its temperature alarm in the Vorn register layout (device 31),
// which only clause-45 access reaches.
constexpr PhyTypeRow kExternalPhyTypes[] = {
    {FTY_DEVID_COPPER_1, 18},   {FTY_DEVID_COPPER_2, 19},        {FTY_DEVID_PHYFLASH_1, 19},
    {FTY_DEVID_PHYFLASH_2, 19}, {FTY_DEVID_VORN_1, 31},          {FTY_DEVID_VORN_2, 31},
    {FTY_DEVID_PHYEEPROM, 31},  {FTY_DEVID_ZORVA_BACKPLANE, 31},
};

PaxFtyExternalPhyInfo& PhyInfo(PaxAdapterHandle handle) {
    return _PaxFtyPrivateOf(handle)->Port.Phy;
}

// The MDIO port the I2C byte slots use: one past the capabilities' on the Vorn group.
uint8_t I2cPort(PaxAdapterHandle handle) {
    const uint32_t port = _PaxFtyHwOf(handle)->dev_caps.mdio_port_num;
    return static_cast<uint8_t>(_PaxFtyIsVornGroup(Adapter(handle)->DeviceId) ? port + 1 : port);
}

// Takes the PHY's memory from the firmware unless the caller already holds it; the result
// tells whether it was taken here (and must be given back here).
PaxStatus TakePhyNvm(PaxAdapterHandle handle, uint8_t port, bool* took) {
    *took = false;
    if (Adapter(handle)->PhyFlashInfo.Ownership != 1) {
        PaxStatus status = PaxAcquirePhyFlashOwnership(handle);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kPhyReadMask, "ERROR: Failed to acquire PHY NVM ownership\n");
            return status;
        }
        *took = true;
    }
    const uint32_t reg = kRegI2cParameters + 4u * port;
    PaxWriteMacRegister32(handle, reg, PaxGetMacRegister32(handle, reg) & ~kI2cBitBang);
    return PAX_SUCCESS;
}

void GivePhyNvm(PaxAdapterHandle handle, bool took) {
    if (took) PaxReleasePhyFlashOwnership(handle);
}

PaxStatus WaitForI2c(PaxAdapterHandle handle, uint8_t port, uint32_t* last) {
    const uint32_t reg = kRegI2cCommand + 4u * port;
    for (uint32_t i = 0; i < kI2cPolls; ++i) {
        PaxStatus status = PaxReadMacRegister32(handle, reg, last);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kPhyReadMask, "Can't read data from I2C register.\n");
            return status;
        }
        if ((*last & kI2cReady) != 0) return PAX_SUCCESS;
        PaxSleepMicroseconds(kI2cPollUs);
    }
    return PAX_TIMEOUT_ERROR;
}

}  // namespace

// ---- Registers, PHY registers and Alt RAM ------------------------------------------------

PaxStatus _PaxFtyReadMacRegister32Checked(PaxAdapterHandle handle, uint32_t offset,
                                          uint32_t* value) {
    if (offset > kLastRegister) return PAX_INVALID_MAC_REGISTER;
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || value == nullptr) return PAX_INVALID_PARAMETER;
    if (Direct(handle)) {
        PaxReadMacRegister32(handle, offset, value);
        return PAX_SUCCESS;
    }
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    uint64_t wide = 0;
    if (fty_aq_debug_register_read(&p->Hw, offset, &wide, nullptr) != FTY_SUCCESS)
        return PAX_AQ_COMMAND_FAILED;
    *value = static_cast<uint32_t>(wide);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyWriteMacRegister32Checked(PaxAdapterHandle handle, uint32_t offset,
                                           uint32_t value) {
    if (offset > kLastRegister) return PAX_INVALID_MAC_REGISTER;
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    if (Direct(handle)) {
        PaxWriteMacRegister32(handle, offset, value);
        return PAX_SUCCESS;
    }
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    if (fty_aq_debug_register_write(&p->Hw, offset, value, nullptr) != FTY_SUCCESS)
        return PAX_AQ_COMMAND_FAILED;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyReadPhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t* value) {
    return _PaxFtyReadPhyRegister16Ex(handle, 1, reg, value);
}

PaxStatus _PaxFtyWritePhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t value) {
    return _PaxFtyWritePhyRegister16Ex(handle, 1, reg, value);
}

namespace {

PaxStatus PhyAccess(PaxAdapterHandle handle, uint32_t device, uint32_t reg, uint16_t* value,
                    bool write) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || (!write && value == nullptr)) return PAX_INVALID_PARAMETER;
    const PaxFtyExternalPhyInfo& phy = p->Port.Phy;
    const uint8_t address = static_cast<uint8_t>(phy.Addresses[phy.Selected & 3] & 0xFF);
    uint32_t mode = 0;
    PaxStatus status = _PaxFtyGetPhyAccessMode(handle, &mode);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(write ? kPhyWriteMask : kPhyReadMask,
                             "ERROR: unidentified phy access mode.\n");
        return status;
    }
    int32_t chip = FTY_SUCCESS;
    const auto r = static_cast<uint16_t>(reg);
    const auto d = static_cast<uint8_t>(device);
    if (mode == 0)
        chip = write ? fty_mdio_c22_write(&p->Hw, r, address, *value)
                     : fty_mdio_c22_read(&p->Hw, r, address, value);
    else
        chip = write ? fty_mdio_c45_write(&p->Hw, d, r, address, *value)
                     : fty_mdio_c45_read(&p->Hw, d, r, address, value);
    return chip == FTY_SUCCESS ? PAX_SUCCESS : PAX_INVALID_PHY_REGISTER;
}

}  // namespace

PaxStatus _PaxFtyReadPhyRegister16Ex(PaxAdapterHandle handle, uint32_t device, uint32_t reg,
                                     uint16_t* value) {
    return PhyAccess(handle, device, reg, value, false);
}

PaxStatus _PaxFtyWritePhyRegister16Ex(PaxAdapterHandle handle, uint32_t device, uint32_t reg,
                                      uint16_t value) {
    return PhyAccess(handle, device, reg, &value, true);
}

uint32_t _PaxFtyGetPhyAddress(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return 0;
    const PaxFtyExternalPhyInfo& phy = p->Port.Phy;
    bool none = true;
    for (uint32_t a : phy.Addresses) none = none && a == 0;
    if (none) return fty_get_phy_address(&p->Hw, phy.Selected);
    return phy.Addresses[phy.Selected & 3];
}

PaxStatus _PaxFtySetPhyAddress(PaxAdapterHandle handle, uint32_t address) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    for (uint8_t i = 0; i < 4; ++i) {
        if (p->Port.Phy.Addresses[i] == address) {
            p->Port.Phy.Selected = i;
            return PAX_SUCCESS;
        }
    }
    return PAX_INVALID_PARAMETER;
}

PaxStatus _PaxFtyGetPhyId(PaxAdapterHandle handle, uint32_t* phyId) {
    if (phyId == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t high = 0;
    uint16_t low = 0;
    if (_PaxFtyReadPhyRegister16Ex(handle, 1, 2, &high) == PAX_SUCCESS &&
        _PaxFtyReadPhyRegister16Ex(handle, 1, 3, &low) == PAX_SUCCESS)
        *phyId = uint32_t{high} << 16 | low;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyReadAltRam32(PaxAdapterHandle handle, uint32_t address, uint32_t* value) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr || value == nullptr) return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    uint32_t unused = 0;
    if (fty_aq_alt_read(hw, address, value, 0xFFFFFFFF, &unused) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kAltRamMask, "_PaxFtyReadAltRam32: read failed at address: %x",
                             address);
        return PAX_ALTRAM_READ_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyWriteAltRam32(PaxAdapterHandle handle, uint32_t address, uint32_t value) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    if (fty_aq_alt_write(hw, address, value, 0xFFFFFFFF, 0) != FTY_SUCCESS)
        return PAX_ALTRAM_WRITE_FAILED;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyReadAltRam(PaxAdapterHandle handle, uint32_t address, uint32_t dwords,
                            void* buffer) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr || buffer == nullptr) return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    if (fty_aq_alt_read_indirect(hw, address, dwords, buffer) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kAltRamMask, "_PaxFtyReadAltRam: read failed at address: %x", address);
        return PAX_ALTRAM_READ_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyWriteAltRam(PaxAdapterHandle handle, uint32_t address, uint32_t dwords,
                             const void* buffer) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr || buffer == nullptr) return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    if (fty_aq_alt_write_indirect(hw, address, dwords, const_cast<void*>(buffer)) != FTY_SUCCESS)
        return PAX_ALTRAM_WRITE_FAILED;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetAltRamSize(PaxAdapterHandle, uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    *size = PAX_FTY_ALT_RAM_SIZE;
    return PAX_SUCCESS;
}

uint32_t _PaxFtyGetAbsoluteQueue(PaxAdapterHandle handle, uint32_t queue) {
    const PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    return p == nullptr ? queue : queue + p->FirstQueue;
}

// ---- External PHY, I2C and PHY NVM arbitration -------------------------------------------

PaxStatus _PaxFtySetPhyDebugMode(PaxAdapterHandle handle, uint8_t enable,
                                 uint8_t stopLinkManagement) {
    PaxPrintDebugMessage(kPhyMask, "%s PHY Debug mode.\n", enable == 1 ? "Enabling" : "Disabling");
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    const uint8_t flags = stopLinkManagement == 1 ? 0x30 : enable == 1 ? 0x10 : 0;
    return fty_aq_set_phy_debug(hw, flags, nullptr) == FTY_SUCCESS ? PAX_SUCCESS
                                                                   : PAX_AQ_COMMAND_FAILED;
}

PaxStatus _PaxFtyGetPhyAccessMode(PaxAdapterHandle handle, uint32_t* mode) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || mode == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t t = p->Port.Phy.Type;
    if (t == 0 || t == 1 || t == 17 || t == 18) {
        *mode = 0;
    } else if ((t >= 2 && t <= 11) || (t >= 19 && t <= 26) || (t >= 30 && t <= 34)) {
        *mode = 1;
    } else {
        *mode = 2;
        PaxPrintDebugMessage(kPhyMask, "ERROR: unidentified phy type.\n");
        return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetExternalPhyType(PaxAdapterHandle handle) {
    const uint16_t device = Adapter(handle)->DeviceId;
    for (const PhyTypeRow& r : kExternalPhyTypes) {
        if (r.deviceId == device) {
            PhyInfo(handle).Type = r.type;
            return PAX_SUCCESS;
        }
    }
    return PAX_INVALID_PARAMETER;
}

PaxStatus _PaxFtyGetExternalPhyAddress(PaxAdapterHandle handle, uint32_t mdioPort, uint32_t port) {
    if (port > 3 || mdioPort > 3) return PAX_INVALID_PARAMETER;
    const uint32_t value = PaxGetMacRegister32(handle, FTY_REG_MDIO_PHY_ADDRESSES + 4 * mdioPort);
    PhyInfo(handle).Addresses[port] = (value >> (5 * port + 5)) & 0x1F;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyFillExternalPhyInfo(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    PaxFtyExternalPhyInfo& phy = p->Port.Phy;
    phy.Valid = 0;
    if (p->Hw.dev_caps.mdio_port_mode == 2) {
        for (uint32_t port = 0; port < 4; ++port) {
            const uint32_t reg = kRegI2cParameters + 4 * port;
            PaxWriteMacRegister32(handle, reg, PaxGetMacRegister32(handle, reg) | kI2cMdioModeBits);
        }
        return PAX_SUCCESS;
    }
    PaxStatus status = _PaxFtyGetExternalPhyType(handle);
    if (status != PAX_SUCCESS) return status;
    for (uint32_t port = 0; port < 4; ++port) {
        status = _PaxFtyGetExternalPhyAddress(handle, p->Hw.dev_caps.mdio_port_num, port);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                                 "ERROR: Get external PHY address failed for port %d\n", port);
            return status;
        }
    }
    phy.PortNumber = static_cast<uint8_t>(_PaxFtyGetPortNumber(handle));
    uint16_t high = 0;
    uint16_t low = 0;
    if (_PaxFtyReadPhyRegister16Ex(handle, 1, 2, &high) == PAX_SUCCESS &&
        _PaxFtyReadPhyRegister16Ex(handle, 1, 3, &low) == PAX_SUCCESS) {
        phy.PhyId = uint32_t{high} << 16 | low;
        phy.Valid = 1;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyAcquirePhyFlashOwnership(PaxAdapterHandle handle) {
    PaxStatus status = PaxAcquireFlashOwnership(handle, true);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(
            kPhyMask, "ERROR: Failed to get NVM ownership (to arbitrate PHY flash access).\n");
        return status;
    }
    status = _PaxFtySetPhyDebugMode(handle, 1, 1);
    if (status != PAX_SUCCESS) {
        PaxReleaseFlashOwnership(handle);
        PaxPrintDebugMessage(kPhyMask, "ERROR: Failed to turn off FW link management.\n");
    }
    return status;
}

PaxStatus _PaxFtyReleasePhyFlashOwnership(PaxAdapterHandle handle) {
    PaxStatus status = PaxReleaseFlashOwnership(handle);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(
            kPhyMask, "ERROR: Failed to release NVM ownership (to arbitrate PHY flash access).\n");
        return status;
    }
    status = _PaxFtySetPhyDebugMode(handle, 0, 0);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kPhyMask, "ERROR: Failed to turn on FW link management.\n");
    return status;
}

namespace {

PaxStatus I2cWord(PaxAdapterHandle handle, uint32_t byteAddress, uint32_t deviceAddress,
                  uint8_t port, uint16_t* value, bool write) {
    if (port >= 4) {
        PaxPrintDebugMessage(kPhyReadMask, "Invalid port number\n");
        return PAX_INVALID_PARAMETER;
    }
    bool took = false;
    PaxStatus status = TakePhyNvm(handle, port, &took);
    if (status != PAX_SUCCESS) return status;
    const uint32_t reg = kRegI2cCommand + 4u * port;
    uint32_t command = (byteAddress & 0xFF) << 16 | ((deviceAddress >> 1) & 7) << 24;
    command |= write ? *value : kI2cRead;
    status = PaxWriteMacRegister32(handle, reg, command);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kPhyReadMask, "Can't write command to I2C.\n");
    } else {
        uint32_t last = 0;
        status = WaitForI2c(handle, port, &last);
        if (status == PAX_SUCCESS) status = PaxReadMacRegister32(handle, reg, &last);
        if (status == PAX_SUCCESS && (last & kI2cError) != 0) {
            PaxPrintDebugMessage(kPhyReadMask, "Can't write command to I2C.\n");
            status = PAX_IO_FAILURE;
        }
        if (status == PAX_SUCCESS && !write) *value = static_cast<uint16_t>(last);
    }
    GivePhyNvm(handle, took);
    return status;
}

}  // namespace

PaxStatus _PaxFtyReadI2CWordByMdioPort(PaxAdapterHandle handle, uint32_t byteAddress,
                                       uint32_t deviceAddress, uint8_t port, uint16_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    return I2cWord(handle, byteAddress, deviceAddress, port, value, false);
}

PaxStatus _PaxFtyWriteI2CWordByMdioPort(PaxAdapterHandle handle, uint32_t byteAddress,
                                        uint32_t deviceAddress, uint8_t port, uint16_t value) {
    return I2cWord(handle, byteAddress, deviceAddress, port, &value, true);
}

PaxStatus _PaxFtyReadI2CByteByMdioPort(PaxAdapterHandle handle, uint32_t port,
                                       uint32_t deviceAddress, uint32_t byteAddress,
                                       uint8_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t word = 0;
    PaxStatus status = _PaxFtyReadI2CWordByMdioPort(handle, byteAddress, deviceAddress,
                                                    static_cast<uint8_t>(port), &word);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "ERROR: Unable to read data.\n");
        return status;
    }
    *value = static_cast<uint8_t>(word);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyWriteI2CByteByMdioPort(PaxAdapterHandle handle, uint32_t byteAddress,
                                        uint32_t deviceAddress, uint8_t port, uint8_t value) {
    const uint32_t even = byteAddress & 0xFE;
    uint16_t word = 0;
    PaxStatus status = _PaxFtyReadI2CWordByMdioPort(handle, even, deviceAddress, port, &word);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "ERROR: Unable to read data.\n");
        return status;
    }
    word = (byteAddress & 1) != 0 ? static_cast<uint16_t>((word & 0x00FF) | value << 8)
                                  : static_cast<uint16_t>((word & 0xFF00) | value);
    status = _PaxFtyWriteI2CWordByMdioPort(handle, even, deviceAddress, port, word);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "ERROR: Unable to write data.\n");
    return status;
}

PaxStatus _PaxFtyReadI2CByte(PaxAdapterHandle handle, uint32_t deviceAddress, uint32_t byteAddress,
                             uint8_t* value) {
    if (_PaxFtyPrivateOf(handle) == nullptr) return PAX_INVALID_PARAMETER;
    return _PaxFtyReadI2CByteByMdioPort(handle, I2cPort(handle), deviceAddress, byteAddress, value);
}

PaxStatus _PaxFtyWriteI2CByte(PaxAdapterHandle handle, uint32_t deviceAddress, uint32_t byteAddress,
                              uint8_t value) {
    if (_PaxFtyPrivateOf(handle) == nullptr) return PAX_INVALID_PARAMETER;
    const uint8_t port = I2cPort(handle);
    if (port >= 4) return PAX_INVALID_PARAMETER;
    bool took = false;
    PaxStatus status = TakePhyNvm(handle, port, &took);
    if (status != PAX_SUCCESS) return status;
    // The engine writes a word: the byte after this one goes with it, as it is.
    uint8_t next = 0;
    status = PaxReadI2CByte(handle, deviceAddress, byteAddress + 1, &next);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kPhyWriteMask, "Can't read next byte from eeprom.\n");
    } else {
        const uint32_t reg = kRegI2cCommand + 4u * port;
        uint32_t command = 0;
        status = PaxReadMacRegister32(handle, reg, &command);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kPhyWriteMask, "Can't read from I2C register.\n");
        } else {
            command = (command & 0xF0000000) | ((deviceAddress >> 1) & 7) << 24 |
                      (byteAddress & 0xFF) << 16 | uint32_t{next} << 8 | value;
            command &= ~kI2cRead;
            status = PaxWriteMacRegister32(handle, reg, command);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(
                    kPhyWriteMask, "Can't write data to I2C eeprom at address %d.\n", byteAddress);
            } else {
                uint32_t last = 0;
                status = WaitForI2c(handle, port, &last);
                if (status == PAX_SUCCESS && (last & kI2cError) != 0) status = PAX_IO_FAILURE;
            }
        }
    }
    GivePhyNvm(handle, took);
    return status;
}

PaxStatus _PaxFtyReadI2CEeprom8(PaxAdapterHandle handle, uint32_t byteAddress, uint8_t* value) {
    return _PaxFtyReadI2CByte(handle, kSfpEepromAddress, byteAddress, value);
}

PaxStatus _PaxFtyWriteI2CEeprom8(PaxAdapterHandle handle, uint32_t byteAddress, uint8_t value) {
    return _PaxFtyWriteI2CByte(handle, kSfpEepromAddress, byteAddress, value);
}

uint32_t _PaxFtyGetSfpType(PaxAdapterHandle handle) {
    const PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    const uint32_t t = p == nullptr ? 0 : p->Port.Phy.Type;
    if ((t >= 1 && t <= 4) || t == 12 || t == 13 || t == 20 || t == 21 || (t >= 25 && t <= 30))
        return 1;
    if (t == 10 || t == 11 || (t >= 17 && t <= 19) || (t >= 22 && t <= 24)) return 0;
    return 3;
}

// ---- Link ---------------------------------------------------------------------------------

PaxStatus _PaxFtyReadLinkStateRegisters(PaxAdapterHandle handle, PaxFtyLinkState* state) {
    const uint32_t value = PaxGetMacRegister32(handle, kRegLinkStatus);
    const bool kelvane = Adapter(handle)->MacType == FTY_CORE_MAC_TYPE_KELVANE;
    if ((value & 0x40000000) != 0) state->LinkUp = state->LinkFlag = 1;
    switch ((value >> 27) & 7) {
        case 0:
            state->Speed = 0x8;
            break;
        case 1:
            state->Speed = 0x20;
            break;
        case 2:
            state->Speed = kelvane ? 0x400 : 0x80;
            break;
        case 3:
            state->Speed = kelvane ? 0x800 : 0x200;
            break;
        case 4:
            state->Speed = kelvane ? 0x80 : 0x100;
            break;
        default:
            state->Speed = 0;
            break;
    }
    uint32_t mode = 0;
    _PaxFtyGetLoopbackMode(handle, &mode);
    state->LoopbackMode = mode;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetLinkState(PaxAdapterHandle handle, uint32_t* record) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || record == nullptr) return PAX_INVALID_PARAMETER;
    auto* state = reinterpret_cast<PaxFtyLinkState*>(record);
    std::memset(state, 0, sizeof *state);
    state->Size = sizeof *state;
    if (p->Hw.slow_platform || (Adapter(handle)->InitFlags & PAX_INIT_STOP_OS_DRIVER) == 0)
        return _PaxFtyReadLinkStateRegisters(handle, state);
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    fty_hw& hw = p->Hw;
    hw.link_stale = 1;
    bool up = false;
    fty_get_link_status(&hw, &up);
    state->LinkUp = up ? 1 : 0;
    state->LinkFlag = (hw.link.link_info & 0x40) != 0 ? 1 : 0;
    uint32_t loopback = 0;
    _PaxFtyGetLoopbackMode(handle, &loopback);
    state->LoopbackMode = loopback;
    uint32_t autonegotiation = 0;
    if (_PaxFtyGetVornAutonegotiationMode(handle, &autonegotiation) != PAX_SUCCESS)
        PaxPrintDebugMessage(kLinkStateMask, "Can't read AutoNegotiation mode.\n");
    state->AutoNegotiationMode = autonegotiation;
    state->Speed = CoreSpeedOf(hw.link.link_speed);
    state->MediaType = _PaxFtyGetMediaType(handle);
    const bool pause5 = (hw.link.an_info & 0x20) != 0;
    const bool pause6 = (hw.link.an_info & 0x40) != 0;
    state->FlowControl = pause5 && pause6 ? 3 : pause5 ? 2 : pause6 ? 1 : 0;
    PaxPrintDebugMessage(kLinkStateMask, "Link status: %s, speed: 0x%X, loopback: 0x%X\n",
                         state->LinkUp ? "UP" : "DOWN", state->Speed, state->LoopbackMode);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    if (settings == nullptr) return PAX_INVALID_PARAMETER;
    *settings = Adapter(handle)->LinkSettings;
    return PAX_SUCCESS;
}

uint32_t _PaxFtyHasLinkChanged(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || p->Hw.slow_platform) return 0;
    bool changed = false;
    const uint32_t limit = p->Hw.aq.arq_entries + 1u;
    for (uint32_t i = 0; i < limit; ++i) {
        fty_aq_desc desc{};
        uint32_t pending = 0;
        if (PaxReceiveAdminQEvent(handle, &desc, sizeof desc, nullptr, 0, &pending) != PAX_SUCCESS)
            break;
        if (desc.opcode == FTY_AQC_GET_LINK_INFO) changed = true;
        if (pending == 0) break;
    }
    return changed ? 1 : 0;
}

PaxStatus _PaxFtyGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* speeds) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || speeds == nullptr) return PAX_INVALID_PARAMETER;
    if (p->Hw.slow_platform) {
        *speeds = 0x28;
        return PAX_SUCCESS;
    }
    PaxSleepMilliseconds(10);
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    fty_phy_abilities abilities{};
    int32_t chip = fty_aq_query_phy_abilities(&p->Hw, false, true, &abilities, nullptr);
    uint32_t wait = 100;
    for (int retry = 0; retry < 4 && chip == FTY_ERR_PHY_ABILITIES; ++retry, wait *= 2) {
        PaxSleepMilliseconds(wait);
        chip = fty_aq_query_phy_abilities(&p->Hw, false, true, &abilities, nullptr);
    }
    if (chip != FTY_SUCCESS) return PAX_AQ_COMMAND_FAILED;
    const bool directAttach1g = Adapter(handle)->MacType == FTY_CORE_MAC_TYPE_ZORVA &&
                                _PaxFtyGetMediaType(handle) == PAX_FTY_MEDIA_DIRECT_ATTACH;
    uint32_t mask = 0;
    for (const SpeedRow& r : kSpeeds) {
        if ((abilities.link_speed & r.firmware) == 0) continue;
        if (r.core == 0x20 && directAttach1g) continue;
        mask |= r.core;
    }
    *speeds = mask;
    return PAX_SUCCESS;
}

uint32_t _PaxFtyGetLinkMode(PaxAdapterHandle handle) {
    RegisterLinkMode(0);
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return 0;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return 0;
    if (fty_aq_get_link_info(&p->Hw, true, nullptr, nullptr) != FTY_SUCCESS) return 0;
    const uint32_t mode = LinkModeOfPhyType(p->Hw.link.phy_type);
    RegisterLinkMode(mode);
    return mode;
}

PaxStatus _PaxFtySetLinkMode(PaxAdapterHandle handle, uint32_t mode) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t typeMask = 0;
    uint8_t extended = 0;
    if (mode == kCopperMode) typeMask = kCopperTypeMask;
    for (const LinkModeRow& r : kLinkModes) {
        if (r.mode == mode && mode != 0) {
            typeMask = r.typeMask;
            extended = r.extended;
        }
    }
    if (p->Hw.dev_caps.mfp_mode_a == 1) {
        PaxPrintDebugMessage(0xFFFFFFFF,
                             "Speed & duplex settings are not available in current mode\n");
        return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
    }
    fty_phy_abilities abilities{};
    if (fty_aq_query_phy_abilities(&p->Hw, false, false, &abilities, nullptr) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kLinkMask, "ERROR: Failed to get PHY capabilities\n");
        return PAX_AQ_COMMAND_FAILED;
    }
    fty_phy_config config{};
    config.phy_type = typeMask;
    config.phy_type_ext = extended;
    config.link_speed = static_cast<uint8_t>(abilities.link_speed & ~0x04);
    config.abilities = static_cast<uint8_t>(abilities.abilities | FTY_PHY_ABILITY_AUTO_LINK_UPDATE);
    config.eee_capability = abilities.eee_capability;
    config.eeer = abilities.eeer;
    config.d3_lpan = abilities.d3_lpan;
    if (fty_aq_apply_phy_config(&p->Hw, &config, nullptr) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kLinkMask, "ERROR: AQ set link settings failed\n");
        return PAX_AQ_COMMAND_FAILED;
    }
    return PAX_SUCCESS;
}

namespace {

PaxStatus QueryAbilitiesInContext(PaxAdapterHandle handle, fty_phy_abilities* abilities) {
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    if (fty_aq_query_phy_abilities(_PaxFtyHwOf(handle), false, true, abilities, nullptr) !=
        FTY_SUCCESS)
        return PAX_AQ_COMMAND_FAILED;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxFtyGetSupportedLinkModes(PaxAdapterHandle handle, uint32_t* modes, uint32_t* count) {
    if (_PaxFtyPrivateOf(handle) == nullptr || modes == nullptr || count == nullptr)
        return PAX_INVALID_PARAMETER;
    fty_phy_abilities abilities{};
    PaxStatus status = QueryAbilitiesInContext(handle, &abilities);
    if (status != PAX_SUCCESS) return status;
    uint32_t n = 0;
    bool copper = false;
    for (const TypeBitRow& r : kTypeBits) {
        if ((abilities.phy_type & r.bit) == 0) continue;
        if (r.mode == kCopperMode) {
            if (copper) continue;  // the four copper bits make one entry
            copper = true;
        }
        modes[n++] = r.mode;
    }
    for (const TypeBitRow& r : kExtendedBits)
        if ((abilities.phy_type_ext & r.bit) != 0) modes[n++] = r.mode;
    for (uint32_t i = 0; i < n; ++i) RegisterLinkMode(modes[i]);
    *count = n;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetSupportedPhysicalLayer(PaxAdapterHandle handle, uint32_t* mask) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || mask == nullptr) return PAX_INVALID_PARAMETER;
    *mask = 0;
    if (p->Hw.slow_platform && Adapter(handle)->MacType == FTY_CORE_MAC_TYPE_ZORVA)
        return PAX_NOT_IMPLEMENTED;
    fty_phy_abilities abilities{};
    PaxStatus status = QueryAbilitiesInContext(handle, &abilities);
    if (status != PAX_SUCCESS) return status;
    for (const TypeBitRow& r : kTypeBits)
        if ((abilities.phy_type & r.bit) != 0) *mask |= r.layer;
    for (const TypeBitRow& r : kExtendedBits)
        if ((abilities.phy_type_ext & r.bit) != 0) *mask |= r.layer;
    return PAX_SUCCESS;
}

uint32_t _PaxFtyGetMediaType(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_FTY_MEDIA_UNKNOWN;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return PAX_FTY_MEDIA_UNKNOWN;
    if (fty_aq_get_link_info(&p->Hw, true, nullptr, nullptr) != FTY_SUCCESS)
        return PAX_FTY_MEDIA_UNKNOWN;
    const uint16_t device = Adapter(handle)->DeviceId;
    switch (p->Hw.media_type) {
        case FTY_MEDIA_COPPER:
            PaxPrintDebugMessage(kLinkStateMask, "Media type is copper.\n");
            return PAX_FTY_MEDIA_COPPER;
        case FTY_MEDIA_FIBER:
        case FTY_MEDIA_FIBER_ALT:
            PaxPrintDebugMessage(kLinkStateMask, "Media type is fiber.\n");
            return PAX_FTY_MEDIA_FIBER;
        case FTY_MEDIA_BACKPLANE:
            PaxPrintDebugMessage(kLinkStateMask, "Media type is backplane.\n");
            return PAX_FTY_MEDIA_BACKPLANE;
        case FTY_MEDIA_DA:
            PaxPrintDebugMessage(kLinkStateMask, "Media type is Direct Attach.\n");
            return PAX_FTY_MEDIA_DIRECT_ATTACH;
        default:
            if (device == FTY_DEVID_COPPER_1 || device == FTY_DEVID_COPPER_2) {
                PaxPrintDebugMessage(kLinkStateMask, "Media type is copper.\n");
                return PAX_FTY_MEDIA_COPPER;
            }
            PaxPrintDebugMessage(kLinkStateMask, "Media type unknown.\n");
            return PAX_FTY_MEDIA_UNKNOWN;
    }
}

PaxStatus _PaxFtyGetVornAutonegotiationMode(PaxAdapterHandle handle, uint32_t* mode) {
    if (mode == nullptr) return PAX_INVALID_PARAMETER;
    *mode = 0;
    if (!_PaxFtyIsVornGroup(Adapter(handle)->DeviceId)) return PAX_SUCCESS;
    uint16_t a = 0;
    uint16_t c = 0;
    PaxStatus status = _PaxFtyReadPhyRegister16Ex(handle, 7, 0x11, &a);
    if (status != PAX_SUCCESS) return status;
    status = _PaxFtyReadPhyRegister16Ex(handle, 7, 0x8014, &c);
    if (status != PAX_SUCCESS) return status;
    a &= 0xFFE0;
    c &= 0x330;
    if (a == 0xFFE0 && c == 0x330)
        *mode = 5;
    else if (a == 0x00A0 && c == 0)
        *mode = 0;
    else if (a == 0 && c == 0)
        *mode = 4;
    else if (a == 0)
        *mode = 2;
    else if (c == 0)
        *mode = 1;
    else
        *mode = 3;
    return PAX_SUCCESS;
}

namespace {

bool MacRegisterBit(PaxAdapterHandle handle, uint32_t offset, uint32_t bit) {
    uint32_t value = 0;
    return ReadChecked(handle, offset, &value) && (value & bit) != 0;
}

PaxStatus ReadMainVsi(PaxFtyAdapter* p) {
    p->MainVsi.seid = static_cast<uint16_t>(p->MainVsiSeid);
    return fty_aq_query_vsi(&p->Hw, &p->MainVsi) == FTY_SUCCESS ? PAX_SUCCESS
                                                                : PAX_AQ_COMMAND_FAILED;
}

}  // namespace

// ---- The Marl PHY's loopbacks (FTY_DEVID_COPPER_2) ---------------------------------------

namespace {

bool MarlRead(PaxAdapterHandle handle, const char* me, uint32_t device, uint32_t reg,
              uint16_t* value) {
    const PaxStatus status = PaxReadPhyRegister16Ex(handle, device, reg, value);
    if (status == PAX_SUCCESS) return true;
    PaxPrintDebugMessage(kLinkMask, "%s: PaxReadPhyRegister16Ex failed with error: 0x%x - %s\n", me,
                         status, _PaxStatusText(status));
    return false;
}

bool MarlWrite(PaxAdapterHandle handle, const char* me, uint32_t device, uint32_t reg,
               uint16_t value) {
    const PaxStatus status = PaxWritePhyRegister16Ex(handle, device, reg, value);
    if (status == PAX_SUCCESS) return true;
    PaxPrintDebugMessage(kLinkMask, "%s: PaxWritePhyRegister16Ex failed with error: 0x%x - %s\n",
                         me, status, _PaxStatusText(status));
    return false;
}

bool MarlDebugMode(PaxAdapterHandle handle, const char* me, uint8_t on) {
    const PaxStatus status = _PaxFtySetPhyDebugMode(handle, on, on);
    if (status == PAX_SUCCESS) return true;
    PaxPrintDebugMessage(kLinkMask, "%s: _PaxFtySetPhyDebugMode failed with error: 0x%x - %s\n", me,
                         status, _PaxStatusText(status));
    return false;
}

bool MarlConditions(PaxAdapterHandle handle, const char* me, bool first, bool third) {
    uint16_t loop = 0;
    if (!MarlRead(handle, me, 4, 0xE812, &loop)) return false;
    if (!first) {
        PaxPrintDebugMessage(kLinkMask, "%s: 1st condition does not met\n", me);
        return false;
    }
    if (loop != 0x3310) {
        PaxPrintDebugMessage(kLinkMask, "%s: 2nd condition does not met\n", me);
        return false;
    }
    if (!third) {
        PaxPrintDebugMessage(kLinkMask, "%s: 3rd condition does not met\n", me);
        return false;
    }
    return true;
}

bool WaitForMarl(PaxAdapterHandle handle, bool (*enabled)(PaxAdapterHandle), uint32_t tries) {
    for (uint32_t i = 0; i < tries; ++i) {
        if (enabled(handle)) return true;
        PaxSleepMilliseconds(1000);
    }
    return false;
}

}  // namespace

bool _PaxFtyIsExternalLoopbackMarlEnabled(PaxAdapterHandle handle) {
    const char* me = "_PaxFtyIsExternalLoopbackMarlEnabled";
    uint16_t control = 0;
    uint16_t status = 0;
    if (!MarlRead(handle, me, 1, 0xE400, &control) || !MarlRead(handle, me, 7, 1, &status))
        return false;
    if (!MarlConditions(handle, me, (control & 0x8000) != 0, (status & 0x24) == 0x24)) return false;
    PaxPrintDebugMessage(kLinkMask, "%s: INFO external loopback set\n", me);
    return true;
}

bool _PaxFtyEnableExternalLoopbackMarl(PaxAdapterHandle handle) {
    const char* me = "_PaxFtyEnableExternalLoopbackMarl";
    uint16_t control = 0;
    if (!MarlDebugMode(handle, me, 1) || !MarlRead(handle, me, 1, 0xE400, &control) ||
        !MarlWrite(handle, me, 1, 0xE400, static_cast<uint16_t>(control | 0x8000)))
        return false;
    _PaxFtyWriteMacRegister32Checked(handle, kRegMacConfig + PortOffset(handle), 0x80000404);
    return WaitForMarl(handle, _PaxFtyIsExternalLoopbackMarlEnabled, 10);
}

bool _PaxFtyDisableExternalLoopbackMarl(PaxAdapterHandle handle) {
    const char* me = "_PaxFtyDisableExternalLoopbackMarl";
    uint16_t control = 0;
    if (!MarlRead(handle, me, 1, 0xE400, &control) ||
        !MarlWrite(handle, me, 1, 0xE400, static_cast<uint16_t>(control & ~0x8000)))
        return false;
    return MarlDebugMode(handle, me, 0);
}

bool _PaxFtyIsPhyLoopbackMarlEnabled(PaxAdapterHandle handle) {
    const char* me = "_PaxFtyIsPhyLoopbackMarlEnabled";
    uint16_t control = 0;
    if (!MarlRead(handle, me, 4, 0xC444, &control)) return false;
    uint32_t link = 0;
    ReadChecked(handle, kRegLinkStatus + PortOffset(handle), &link);
    if (!MarlConditions(handle, me, (control & 0x0800) != 0, (link & 0x50000000) != 0))
        return false;
    PaxPrintDebugMessage(kLinkMask, "%s: INFO PHY loopback set\n", me);
    return true;
}

bool _PaxFtyEnablePhyLoopbackMarl(PaxAdapterHandle handle) {
    const char* me = "_PaxFtyEnablePhyLoopbackMarl";
    if (!MarlDebugMode(handle, me, 1) || !MarlWrite(handle, me, 4, 0xC444, 0x0803)) return false;
    _PaxFtyWriteMacRegister32Checked(handle, kRegMacConfig + PortOffset(handle), 0x80000404);
    return WaitForMarl(handle, _PaxFtyIsPhyLoopbackMarlEnabled, 5);
}

bool _PaxFtyDisablePhyLoopbackMarl(PaxAdapterHandle handle) {
    const char* me = "_PaxFtyDisablePhyLoopbackMarl";
    if (!MarlWrite(handle, me, 4, 0xC444, 0)) return false;
    return MarlDebugMode(handle, me, 0);
}

PaxStatus _PaxFtyGetLoopbackMode(PaxAdapterHandle handle, uint32_t* mode) {
    PaxPrintDebugMessage(0x10000, "Entering %s\n", "_PaxFtyGetLoopbackMode");
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || mode == nullptr) return PAX_INVALID_PARAMETER;
    if (p->Hw.slow_platform) {
        *mode = (PaxGetMacRegister32(handle, kRegMacControl) & kMacControlLoopback) != 0
                    ? PAX_FTY_LPBK_MAC
                    : PAX_FTY_LPBK_NONE;
        return PAX_SUCCESS;
    }
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    PaxStatus status = PAX_SUCCESS;
    if (fty_aq_get_link_info(&p->Hw, true, nullptr, nullptr) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kLinkMask, "ERROR: failed to get link info - HW status = %x\n",
                             p->Hw.aq.asq_last_status);
        status = PAX_AQ_COMMAND_FAILED;
    }
    switch (p->Hw.link.loopback) {
        case 1:
            *mode = PAX_FTY_LPBK_PHY;
            return status;
        case 2:
            *mode = PAX_FTY_LPBK_EXTERNAL;
            return status;
        case 4:
            *mode = PAX_FTY_LPBK_MAC;
            return status;
        default:
            break;
    }
    *mode = PAX_FTY_LPBK_NONE;
    if (Adapter(handle)->DeviceId == FTY_DEVID_COPPER_2) {
        if (_PaxFtyIsExternalLoopbackMarlEnabled(handle)) {
            *mode = PAX_FTY_LPBK_EXTERNAL;
            return status;
        }
        if (_PaxFtyIsPhyLoopbackMarlEnabled(handle)) {
            *mode = PAX_FTY_LPBK_PHY;
            return status;
        }
    }
    if (_PaxFtyIsVornGroup(Adapter(handle)->DeviceId)) {
        uint16_t value = 0;
        PaxStatus read = _PaxFtyReadPhyRegister16Ex(handle, 3, 0x2000, &value);
        if (read != PAX_SUCCESS) return read;
        if ((value & 0x4000) != 0) {
            *mode = PAX_FTY_LPBK_PCS;
            return status;
        }
        read = _PaxFtyReadPhyRegister16Ex(handle, 1, 0, &value);
        if (read != PAX_SUCCESS) return read;
        if ((value & 0x1) != 0) {
            PaxPrintDebugMessage(kLinkMask, "PMA loopback is set.\n");
            *mode = PAX_FTY_LPBK_PHY;
            return status;
        }
    }
    if (ReadMainVsi(p) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kLinkMask, "ERROR: failed to get VSI parameters\n");
        return status;
    }
    if ((Get16(p->MainVsi.info, kVsiSwitchFlags) & kSwitchFlagVeb) != 0)
        *mode = PAX_FTY_LPBK_SWITCH;
    const bool second = p->UsesSecondMacRegisterSet != 0;
    if (MacRegisterBit(handle, (second ? kRegMacControl2 : kRegMacControl) + PortOffset(handle),
                       second ? 0x1 : kMacControlLoopback))
        *mode = PAX_FTY_LPBK_MAC;
    return status;
}

bool _PaxFtySetLoopbackModeFpga(PaxAdapterHandle handle, uint32_t mode) {
    uint32_t value = 0;
    PaxReadMacRegister32(handle, kRegMacControl, &value);
    if (mode == PAX_FTY_LPBK_MAC) {
        PaxWriteMacRegister32(handle, kRegMacControl, value | kMacControlLoopback);
        return true;
    }
    if (mode == PAX_FTY_LPBK_NONE) {
        PaxWriteMacRegister32(handle, kRegMacControl, value & ~kMacControlLoopback);
        return true;
    }
    PaxPrintDebugMessage(
        kLinkMask, "ERROR: Failed to set Loopback mode, only MAC loopback is supported on FPGA\n");
    return false;
}

PaxStatus _PaxFtySetLoopbackOnSwitch(PaxAdapterHandle handle, uint32_t mode, bool on) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    if (ReadMainVsi(p) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kLinkMask, "ERROR: failed to get VSI parameters\n");
        return PAX_CONFIGURATION_FAILED;
    }
    uint8_t* info = p->MainVsi.info;
    const bool veb =
        Adapter(handle)->MacType == FTY_CORE_MAC_TYPE_KELVANE || mode != PAX_FTY_LPBK_MAC;
    uint16_t flags = Get16(info, kVsiSwitchFlags);
    if (on) {
        Put16(info, kVsiValidSections, 0);
        if (veb) {
            p->VebSeid = 0;
            PaxPrintDebugMessage(kLinkMask, "Create VEB\n");
            uint16_t seid = 0;
            if (fty_aq_create_veb(&p->Hw, p->MainVsi.uplink_seid,
                                  static_cast<uint16_t>(p->MainVsiSeid), 1, p->Hw.pf_id != 0, &seid,
                                  false, nullptr) != FTY_SUCCESS) {
                PaxPrintDebugMessage(kLinkMask, "ERROR: Cannot create VEB - HwStatus=%x\n",
                                     p->Hw.aq.asq_last_status);
            } else {
                p->VebSeid = seid;
                flags |= kSwitchFlagVeb;
            }
        }
        Put16(info, kVsiValidSections, kVsiSectionSwitch);
        Put16(info, kVsiSwitchFlags, static_cast<uint16_t>(flags | kSwitchFlagLoopback));
        if (fty_aq_change_vsi(&p->Hw, &p->MainVsi, nullptr) != FTY_SUCCESS) {
            PaxPrintDebugMessage(kLinkMask, "ERROR: failed to update VSI parameters\n");
            return PAX_CONFIGURATION_FAILED;
        }
        return PAX_SUCCESS;
    }
    if (veb) {
        PaxPrintDebugMessage(kLinkMask, "Disable VEB.\n");
        if (p->VebSeid != 0) {
            uint16_t first = 0, second = 0, third = 0, fourth = 0;
            bool flag = false;
            if (fty_aq_query_veb(&p->Hw, p->VebSeid, &first, &flag, &second, &third, &fourth,
                                 nullptr) != FTY_SUCCESS) {
                PaxPrintDebugMessage(
                    kLinkMask, "WARNING: Cannot find specified VEB with SEID: 0x%X.\n", p->VebSeid);
            } else if (fty_aq_switch_element_delete(&p->Hw, p->VebSeid, nullptr) != FTY_SUCCESS) {
                PaxPrintDebugMessage(kLinkMask, "ERROR: Can't disable VEB with SEID: 0x%X.\n",
                                     p->VebSeid);
                return PAX_CONFIGURATION_FAILED;
            }
            p->VebSeid = 0;
        }
    }
    Put16(info, kVsiValidSections, kVsiSectionSwitch);
    flags = static_cast<uint16_t>(flags & ~kSwitchFlagVeb);
    if (mode == PAX_FTY_LPBK_MAC || !veb)
        flags = static_cast<uint16_t>(flags & ~kSwitchFlagLoopback);
    Put16(info, kVsiSwitchFlags, flags);
    if (fty_aq_change_vsi(&p->Hw, &p->MainVsi, nullptr) != FTY_SUCCESS)
        PaxPrintDebugMessage(kLinkMask, "ERROR: failed to update VSI parameters\n");
    return PAX_SUCCESS;
}

bool _PaxFtySetLoopbackModeMac(PaxAdapterHandle handle, bool on) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return false;
    const uint32_t offset = PortOffset(handle);
    const bool second = p->UsesSecondMacRegisterSet != 0;
    const uint32_t control = (second ? kRegMacControl2 : kRegMacControl) + offset;
    const uint32_t loopBit = second ? 0x1 : kMacControlLoopback;
    uint32_t value = 0;
    uint32_t config = 0;
    ReadChecked(handle, kRegMacConfig + offset, &config);
    ReadChecked(handle, control, &value);
    const uint32_t port = p->Hw.port;
    if (on) {
        p->Port.MacConfigKept = config;
        config = (config & ~(0x20000000u | 0x700u)) | 0x40000000u;
        config |= second ? 0x500u : 0x400u;
        config &= ~0x800000u;
        _PaxFtyWriteMacRegister32Checked(handle, control, value | loopBit);
        _PaxFtyWriteMacRegister32Checked(handle, kRegMacConfig + offset, config);
        if (port == 0 || port == 1) {
            _PaxFtyWriteMacRegister32Checked(handle, 0x8E040 + 4 * port, 7);
        } else if (port == 2 || port == 3) {
            uint32_t lanes = 0;
            _PaxFtyWriteMacRegister32Checked(handle, 0xA4038, 0xF0009038);
            ReadChecked(handle, 0xA403C, &lanes);
            _PaxFtyWriteMacRegister32Checked(handle, 0xA403C, lanes | (port == 2 ? 0x6u : 0x30u));
        }
        return true;
    }
    _PaxFtyWriteMacRegister32Checked(handle, control, value & ~loopBit);
    const uint32_t kept = p->Port.MacConfigKept & (0x20000000u | 0x700u);
    config = (config & ~(0x20000000u | 0x40000000u | 0x700u)) | kept;
    _PaxFtyWriteMacRegister32Checked(handle, kRegMacConfig + offset, config);
    if (port == 0 || port == 1) {
        _PaxFtyWriteMacRegister32Checked(handle, 0x8E040 + 4 * port, 1);
    } else if (port == 2 || port == 3) {
        uint32_t lanes = 0;
        _PaxFtyWriteMacRegister32Checked(handle, 0xA4038, 0xF0009038);
        ReadChecked(handle, 0xA403C, &lanes);
        _PaxFtyWriteMacRegister32Checked(handle, 0xA403C, lanes & ~(port == 2 ? 0x6u : 0x30u));
    }
    return true;
}

bool _PaxFtySetLoopbackMode(PaxAdapterHandle handle, uint32_t mode) {
    PaxPrintDebugMessage(0x11000, "Entering %s\n", "_PaxFtySetLoopbackMode");
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return false;
    if (p->Hw.slow_platform) return _PaxFtySetLoopbackModeFpga(handle, mode);
    uint32_t current = 0;
    if (_PaxFtyGetLoopbackMode(handle, &current) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kLinkMask, "ERROR: Failed to get Loopback mode\n");
        return false;
    }
    if (current == mode) return true;
    if (mode > PAX_FTY_LPBK_PCS) return false;
    const bool vorn = _PaxFtyIsVornGroup(Adapter(handle)->DeviceId);
    const bool marl = Adapter(handle)->DeviceId == FTY_DEVID_COPPER_2;
    if (mode != PAX_FTY_LPBK_NONE && current != PAX_FTY_LPBK_NONE &&
        !_PaxFtySetLoopbackMode(handle, PAX_FTY_LPBK_NONE)) {
        PaxPrintDebugMessage(kLinkMask, "ERROR: Failed to reset Loopback mode to LPBK_NONE\n");
        return false;
    }
    if (mode == PAX_FTY_LPBK_NONE) {
        switch (current) {
            case PAX_FTY_LPBK_MAC:
                _PaxFtySetLoopbackOnSwitch(handle, current, false);
                return _PaxFtySetLoopbackModeMac(handle, false);
            case PAX_FTY_LPBK_SWITCH:
                _PaxFtySetLoopbackOnSwitch(handle, current, false);
                p->SwitchLoopback = 0;
                return true;
            case PAX_FTY_LPBK_PHY:
                if (marl) return _PaxFtyDisablePhyLoopbackMarl(handle);
                return vorn && _PaxFtyVornSetPmaLoopback(handle, 0) == 0;
            case PAX_FTY_LPBK_EXTERNAL:
                return marl && _PaxFtyDisableExternalLoopbackMarl(handle);
            case PAX_FTY_LPBK_PCS:
                return vorn && _PaxFtyVornSetPcsLoopback(handle, 0) == 0;
            default:
                return false;
        }
    }
    switch (mode) {
        case PAX_FTY_LPBK_MAC:
            _PaxFtySetLoopbackOnSwitch(handle, mode, true);
            return _PaxFtySetLoopbackModeMac(handle, true);
        case PAX_FTY_LPBK_SWITCH:
            if (_PaxFtySetLoopbackOnSwitch(handle, mode, true) != PAX_SUCCESS) return false;
            p->SwitchLoopback = 1;
            return true;
        case PAX_FTY_LPBK_PHY:
            if (marl) {
                if (_PaxFtyEnablePhyLoopbackMarl(handle)) return true;
                _PaxFtyDisablePhyLoopbackMarl(handle);
                return false;
            }
            return vorn && _PaxFtyVornSetPmaLoopback(handle, 1) == 1;
        case PAX_FTY_LPBK_EXTERNAL:
            if (!marl) return false;
            if (_PaxFtyEnableExternalLoopbackMarl(handle)) return true;
            _PaxFtyDisableExternalLoopbackMarl(handle);
            return false;
        case PAX_FTY_LPBK_PCS:
            return vorn && _PaxFtyVornSetPcsLoopback(handle, 1) == 1;
        default:
            return false;
    }
}

PaxStatus _PaxFtySetLineLoopback(PaxAdapterHandle handle, bool on) {
    uint32_t a = 0;
    uint32_t b = 0;
    PaxReadMacRegister32(handle, kRegLineLoopbackA, &a);
    PaxReadMacRegister32(handle, kRegLineLoopbackB, &b);
    PaxWriteMacRegister32(handle, kRegLineLoopbackA, on ? a | 0x2 : a & ~0x2u);
    PaxWriteMacRegister32(handle, kRegLineLoopbackB, on ? b | 0x1 : b & ~0x1u);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings, uint32_t* state) {
    PaxPrintDebugMessage(0x11000, "Entering %s\n", "_PaxFtyResetLink");
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxStatus status = PAX_SUCCESS;
    const bool multiFunction = p->Hw.dev_caps.mfp_mode_a == 1;
    if (adapter->MacType == FTY_CORE_MAC_TYPE_ZORVA && p->Hw.slow_platform && !multiFunction &&
        settings != nullptr) {
        if (!_PaxFtySetLoopbackMode(handle, settings->LoopbackMode)) {
            PaxPrintDebugMessage(kLinkMask, "ERROR: Cannot set Loopback = 0x%X\n",
                                 settings->LoopbackMode);
            status = PAX_ADAPTER_RESET_FAILED;
        }
    } else {
        _PaxFtyHasLinkChanged(handle);
        PaxFtyLinkState current{};
        _PaxFtyGetLinkState(handle, reinterpret_cast<uint32_t*>(&current));
        PaxLinkSettings wanted{};
        if (settings != nullptr) {
            adapter->LinkSettings = *settings;
            wanted = *settings;
            PaxPrintDebugMessage(kLinkMask, "PaxFtyResetLink - New specified settings:\n");
            PaxPrintDebugMessage(kLinkMask, " AutoNegEnabled               = %d\n",
                                 wanted.AutoNegEnabled);
            PaxPrintDebugMessage(kLinkMask, " AutoNegAdvertisedFlowControl = 0x%X\n",
                                 wanted.AutoNegAdvertisedFlowControl);
            PaxPrintDebugMessage(kLinkMask, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                                 wanted.AutoNegAdvertisedSpeedDuplex);
            PaxPrintDebugMessage(kLinkMask, " ForcedSpeedDuplex            = 0x%X\n",
                                 wanted.ForcedSpeedDuplex);
            PaxPrintDebugMessage(kLinkMask, " LoopbackMode                 = 0x%X\n",
                                 wanted.LoopbackMode);
        } else {
            wanted = adapter->LinkSettings;
        }
        status = [&]() -> PaxStatus {
            if (current.LoopbackMode != PAX_FTY_LPBK_NONE &&
                wanted.LoopbackMode == PAX_FTY_LPBK_NONE &&
                !_PaxFtySetLoopbackMode(handle, PAX_FTY_LPBK_NONE)) {
                PaxPrintDebugMessage(kLinkMask,
                                     "ERROR: Failed to reset Loopback mode to non = 0x%X\n",
                                     current.LoopbackMode);
                return PAX_ADAPTER_RESET_FAILED;
            }
            uint32_t supported = 0;
            PaxStatus s = PaxGetLinkCapabilities(handle, &supported);
            if (s != PAX_SUCCESS) {
                PaxPrintDebugMessage(kLinkMask, "ERROR: Failed to get link capabilities\n");
                return s;
            }
            PfContext context(handle);
            if (context.status != PAX_SUCCESS) return context.status;
            fty_phy_abilities abilities{};
            if (fty_aq_query_phy_abilities(&p->Hw, false, false, &abilities, nullptr) !=
                FTY_SUCCESS) {
                PaxPrintDebugMessage(kLinkMask, "ERROR: Failed to get PHY capabilities\n");
                return PAX_ADAPTER_RESET_FAILED;
            }
            uint8_t bits = abilities.abilities;
            const bool newFirmware =
                (uint32_t{p->Hw.aq.fw_major} << 16 | p->Hw.aq.fw_minor) >= 0x40000;
            uint32_t speeds = 0;
            if (wanted.AutoNegEnabled == 1) {
                bits = static_cast<uint8_t>(newFirmware ? bits | 0x18 : (bits & ~0x18) | 0x10);
                speeds = wanted.AutoNegAdvertisedSpeedDuplex;
                PaxPrintDebugMessage(kLinkMask, "Autoneg link reset\n");
                if ((speeds & ~supported) != 0)
                    PaxPrintDebugMessage(kLinkMask, "AutoNeg an unsupported speed\n");
            } else {
                bits = static_cast<uint8_t>(newFirmware ? (bits & ~0x10) | 0x08 : bits & ~0x18);
                speeds = wanted.ForcedSpeedDuplex;
                PaxPrintDebugMessage(kLinkMask, "Forced link reset\n");
                if ((speeds & ~supported) != 0)
                    PaxPrintDebugMessage(kLinkMask, "Forcing an unsupported speed\n");
            }
            uint32_t a = PaxGetMacRegister32(handle, kRegPauseA);
            uint32_t b = PaxGetMacRegister32(handle, kRegPauseB);
            const uint32_t fc = wanted.AutoNegAdvertisedFlowControl;
            // The pause bits are the ones asked for, not those the PHY had: asking for no flow
            // control must not leave pause advertised.
            bits = static_cast<uint8_t>(bits & ~0x03);
            if (fc == 0) {
                a &= ~0x18u;
            } else {
                a = (a | 0x8) & ~0x10u;
                b = (b | 0x8) & ~0x4u;
                if (fc == 2 || fc == 3) bits |= 0x01;
                if (fc == 1 || fc == 3) bits |= 0x02;
            }
            PaxWriteMacRegister32(handle, kRegPauseA, a);
            PaxWriteMacRegister32(handle, kRegPauseB, b);
            fty_phy_config config{};
            config.phy_type = abilities.phy_type;
            config.link_speed = FirmwareSpeedsOf(speeds);
            config.abilities = bits;
            config.eee_capability = abilities.eee_capability;
            config.eeer = abilities.eeer;
            config.d3_lpan = abilities.d3_lpan;
            config.phy_type_ext = abilities.phy_type_ext;
            if (multiFunction) {
                PaxPrintDebugMessage(0xFFFFFFFF,
                                     "Speed & duplex settings are not available in current mode\n");
                s = PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
            } else {
                config.abilities |= FTY_PHY_ABILITY_AUTO_LINK_UPDATE;
                if (fty_aq_apply_phy_config(&p->Hw, &config, nullptr) != FTY_SUCCESS) {
                    PaxPrintDebugMessage(kLinkMask, "ERROR: AQ set link settings failed\n");
                    return PAX_ADAPTER_RESET_FAILED;
                }
            }
            if (wanted.LoopbackMode != PAX_FTY_LPBK_NONE &&
                !_PaxFtySetLoopbackMode(handle, wanted.LoopbackMode)) {
                PaxPrintDebugMessage(kLinkMask, "ERROR: Failed to set Loopback mode = 0x%X\n",
                                     wanted.LoopbackMode);
                return PAX_AQ_COMMAND_FAILED;
            }
            return s;
        }();
    }
    if (state != nullptr) PaxGetLinkState(handle, reinterpret_cast<PaxLinkState*>(state));
    return status;
}

// ---- Other port services -----------------------------------------------------------------

PaxStatus _PaxFtyGetFirmwareVersionText(PaxAdapterHandle handle, char* buffer) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr || buffer == nullptr) return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    const bool debug = (PaxGetMacRegister32(handle, kRegFirmwareDebug) & 1) != 0;
    uint16_t fwMajor = 0, fwMinor = 0, apiMajor = 0, apiMinor = 0;
    uint32_t build = 0;
    if (fty_aq_query_versions(hw, &fwMajor, &fwMinor, &build, &apiMajor, &apiMinor, nullptr) !=
        FTY_SUCCESS) {
        buffer[0] = '\0';
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Failed to fetch firmware version\n");
        return PAX_AQ_COMMAND_FAILED;
    }
    std::snprintf(buffer, PAX_FTY_FIRMWARE_TEXT_SIZE, "FW:%d.%d API:%d.%d %s", fwMajor, fwMinor,
                  apiMajor, apiMinor, debug ? "DBG" : "");
    return PAX_SUCCESS;
}

namespace {

// The GPIO pins that drive this port's LED: function 1, port field this port.
template <typename F>
void ForEachLedPin(PaxAdapterHandle handle, F f) {
    const uint32_t port = _PaxFtyGetPortNumber(handle);
    for (uint32_t i = 0; i < FTY_CAPABILITY_PIN_COUNT; ++i) {
        const uint32_t reg = FTY_REG_PIN_CONTROL + 4 * i;
        const uint32_t value = PaxGetMacRegister32(handle, reg);
        if (((value >> 7) & 7) == 1 && (value & 3) == port) f(i, reg, value);
    }
}

constexpr uint32_t kLedModeMask = 0x1F000;

}  // namespace

PaxStatus _PaxFtySetAdapterLed(PaxAdapterHandle handle, bool on) {
    ForEachLedPin(handle, [&](uint32_t, uint32_t reg, uint32_t value) {
        PaxWriteMacRegister32(handle, reg, on ? value | kLedModeMask : value & ~kLedModeMask);
    });
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyBlinkAdapterLeds(PaxAdapterHandle handle, uint32_t seconds, uint32_t intervalMs) {
    uint32_t kept[FTY_CAPABILITY_PIN_COUNT] = {};
    bool matched[FTY_CAPABILITY_PIN_COUNT] = {};
    ForEachLedPin(handle, [&](uint32_t i, uint32_t, uint32_t value) {
        kept[i] = value;
        matched[i] = true;
    });
    if (seconds != 0 && intervalMs != 0) {
        bool on = true;
        for (uint64_t elapsed = 0; elapsed < uint64_t{seconds} * 1000; elapsed += intervalMs) {
            PaxSetAdapterLed(handle, on);
            on = !on;
            PaxSleepMilliseconds(intervalMs);
        }
    }
    PaxSetAdapterLed(handle, true);
    for (uint32_t i = 0; i < FTY_CAPABILITY_PIN_COUNT; ++i)
        if (matched[i]) PaxWriteMacRegister32(handle, FTY_REG_PIN_CONTROL + 4 * i, kept[i]);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyBlinkAdapterLedByMode(PaxAdapterHandle handle, uint32_t seconds,
                                       uint32_t intervalMs) {
    // The first pin of this port whose LED mode is 13 (the identification LED).
    uint32_t reg = 0, kept = 0;
    bool found = false;
    ForEachLedPin(handle, [&](uint32_t, uint32_t r, uint32_t value) {
        if (found || ((value & kLedModeMask) >> 12) != 13) return;
        reg = r, kept = value, found = true;
    });
    if (!found || seconds == 0 || intervalMs == 0) return PAX_SUCCESS;
    bool on = true;
    for (uint64_t elapsed = 0; elapsed < uint64_t{seconds} * 1000; elapsed += intervalMs) {
        PaxWriteMacRegister32(handle, reg, on ? kept | kLedModeMask : kept & ~kLedModeMask);
        on = !on;
        PaxSleepMilliseconds(intervalMs);
    }
    PaxWriteMacRegister32(handle, reg, kept);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetFirmwareImageWord(PaxAdapterHandle handle, const void* image, uint32_t size,
                                      uint32_t* word) {
    if (word == nullptr) return PAX_INVALID_PARAMETER;
    const void* module = nullptr;
    uint32_t moduleSize = 0;
    PaxStatus status =
        _PaxFtyGetModuleFromComboImage(handle, kFirmwareModule, image, size, &module, &moduleSize);
    if (status != PAX_SUCCESS) return status;
    // The word lies at byte 968 of the module; a module that ends before it has none.
    if (module == nullptr || moduleSize < kFirmwareWordAt + 4) return PAX_INVALID_PARAMETER;
    uint32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(module) + kFirmwareWordAt, sizeof value);
    *word = value << 16 | value >> 16;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetHmcPage(PaxAdapterHandle handle, uint32_t segment, uint32_t page,
                            PaxFtyHmcPage* record) {
    if (record == nullptr) return PAX_INVALID_PARAMETER;
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr || hw->hmc.sd_entry == nullptr) {
        PaxPrintDebugMessage(kPhyMask, "HMC is not allocated\n");
        return PAX_HMC_NOT_INITIALIZED;
    }
    if (segment >= hw->hmc.sd_cnt) {
        PaxPrintDebugMessage(kPhyMask, "Asked SdIndex %d is greater than limit %d\n", segment,
                             hw->hmc.sd_cnt);
        return PAX_HMC_PAGE_NOT_VALID;
    }
    if (page >= kHmcPagesPerSegment) {
        PaxPrintDebugMessage(kPhyMask, "Asked PdIndex %d is greater than limit %d\n", page,
                             kHmcPagesPerSegment);
        return PAX_HMC_PAGE_NOT_VALID;
    }
    const fty_hmc_sd_entry& e = hw->hmc.sd_entry[segment];
    record->Kind = e.entry_type;
    const bool paged = e.pd_entry != nullptr;
    record->VirtualAddress = paged ? e.pd_page.va : e.bp.va;
    record->PhysicalAddress = paged ? e.pd_page.pa : e.bp.pa;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyBlinkPhyLeds(PaxAdapterHandle handle, uint32_t seconds, uint32_t intervalMs) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_PARAMETER;
    return fty_phy_led_blink(hw, seconds, intervalMs) == FTY_SUCCESS ? PAX_SUCCESS
                                                                     : PAX_TIMEOUT_ERROR;
}

PaxStatus _PaxFtyFillSupportedFeatures(PaxAdapterHandle handle) {
    Adapter(handle)->SupportedFeatures = PAX_FTY_SUPPORTED_FEATURES;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyReadSystemTime(PaxAdapterHandle handle, uint64_t* time) {
    if (time == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t low = PaxGetMacRegister32(handle, kRegSystemTimeLow);
    const uint32_t high = PaxGetMacRegister32(handle, kRegSystemTimeHigh);
    *time = uint64_t{high} << 32 | low;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyCheckOverheating(PaxAdapterHandle, bool*) {
    PaxPrintDebugMessage(0x10000, "Entering %s\n", "_PaxFtyCheckOverheating");
    return PAX_RESOURCE_UNAVAILABLE;
}

// ---- RSS, UDP tunnels and features -------------------------------------------------------

namespace {

constexpr uint32_t kRegRssKey = 0x244800;
constexpr uint32_t kRegRssTable = 0x240000;
constexpr uint32_t kRegFilterControl = 0x1C0AC0;
constexpr uint32_t kFilterLut512 = 0x10000;
constexpr uint32_t kFilterFcoe = 0x40000;
constexpr uint32_t kRegRxControlA = 0x245900;
constexpr uint32_t kRegRxControlB = 0x245980;
constexpr uint32_t kRegTxStampStatus = 0x1E4220;
constexpr uint32_t kRegTxStampLow = 0x1E41C0;
constexpr uint32_t kRegTxStampHigh = 0x1E41E0;
constexpr uint32_t kRegRxStampStatus = 0x85140;
constexpr uint32_t kRegRxStampLow = 0x850C0;
constexpr uint32_t kRegRxStampHigh = 0x85040;
constexpr uint32_t kRegTimeAdjust = 0x1E4280;
constexpr uint32_t kRegTimeSyncA = 0x1E4200;
constexpr uint32_t kRegTimeSyncB = 0x85020;

// The sample key of the Toeplitz hash that receive-side scaling publishes for verification.
constexpr uint8_t kRssKey[40] = {
    0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67, 0x25, 0x3D, 0x43, 0xA3,
    0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB, 0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3,
    0x80, 0x30, 0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA,
};

PaxStatus ProgramRssTables(PaxAdapterHandle handle, PaxFtyAdapter* p) {
    const uint32_t size = p->Hw.dev_caps.rss_table_size;
    if (Adapter(handle)->MacType == FTY_CORE_MAC_TYPE_KELVANE) {
        PfContext context(handle);
        if (context.status != PAX_SUCCESS) return context.status;
        uint8_t key[40];
        std::memcpy(key, kRssKey, sizeof key);
        if (fty_aq_set_rss_key(&p->Hw, p->MainVsi.vsi_number, key) != FTY_SUCCESS) {
            PaxPrintDebugMessage(kAltRamMask, "ERROR: failed to setup RSS Key (SC %d)\n", -1);
            return PAX_AQ_COMMAND_FAILED;
        }
        auto* table =
            static_cast<uint8_t*>(PaxAllocateMemory(size == 0 ? 1 : size, "fty_port", __LINE__));
        if (table == nullptr) return PAX_NOT_ENOUGH_SPACE;
        for (uint32_t i = 0; i < size; ++i) table[i] = static_cast<uint8_t>(i & 7);
        const int32_t chip = fty_aq_set_rss_lut(&p->Hw, p->MainVsi.vsi_number, true, table,
                                                static_cast<uint16_t>(size));
        PaxFreeAllocatedMemory(table, "fty_port", __LINE__);
        if (chip != FTY_SUCCESS) {
            PaxPrintDebugMessage(kAltRamMask, "ERROR: failed to setup RSS LUT (SC %d)\n", chip);
            return PAX_AQ_COMMAND_FAILED;
        }
        return PAX_SUCCESS;
    }
    for (uint32_t i = 0; i < 10; ++i) {
        const uint8_t* k = kRssKey + 4 * i;
        PaxWriteMacRegister32(
            handle, kRegRssKey + 128 * i,
            uint32_t{k[0]} | uint32_t{k[1]} << 8 | uint32_t{k[2]} << 16 | uint32_t{k[3]} << 24);
    }
    for (uint32_t i = 0; i < size / 4; ++i)
        PaxWriteMacRegister32(handle, kRegRssTable + 128 * i,
                              (i & 1) == 0 ? 0x03020100u : 0x07060504u);
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxFtyGetRssHwSpecs(PaxAdapterHandle handle, uint32_t* queues, uint32_t* tableSize) {
    PaxPrintDebugMessage(0x10200, "Entering %s.\n", "_PaxFtyGetRssHwSpecs");
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || queues == nullptr || tableSize == nullptr) return PAX_INVALID_PARAMETER;
    if (p->Hw.dev_caps.rss == 0) {
        PaxPrintDebugMessage(0x100000, "RSS is not supported by this device.\n");
        return PAX_NOT_IMPLEMENTED;
    }
    *queues = 8;
    *tableSize = p->Hw.dev_caps.rss_table_size;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtySetupRss(PaxAdapterHandle handle, uint8_t on) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    if (p->Hw.dev_caps.rss == 0) {
        PaxPrintDebugMessage(0x100000, "RSS is not supported by this device.\n");
        return PAX_NOT_IMPLEMENTED;
    }
    if (on == 0) {
        fty_rx_control_register_write(&p->Hw, kRegRxControlA, 0);
        fty_rx_control_register_write(&p->Hw, kRegRxControlB, 0);
        return PAX_SUCCESS;
    }
    uint32_t filter = PaxGetMacRegister32(handle, kRegFilterControl);
    filter =
        p->Hw.dev_caps.rss_table_size == 512 ? filter | kFilterLut512 : filter & ~kFilterLut512;
    PaxWriteMacRegister32(handle, kRegFilterControl, filter);
    PaxStatus status = ProgramRssTables(handle, p);
    if (status != PAX_SUCCESS) return status;
    fty_rx_control_register_write(&p->Hw, kRegRxControlA, 0x80000000);
    fty_rx_control_register_write(&p->Hw, kRegRxControlB, 0x7A1E);
    PaxDisableRxQueue(handle, 0);
    PaxFreeReceiveResourcesPerQueue(handle, 0);
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    if (ReadMainVsi(p) != PAX_SUCCESS) {
        PaxPrintDebugMessage(0x800800, "Error - failed to setup VSI loopback (SC %d)\n", -1);
        return PAX_AQ_COMMAND_FAILED;
    }
    uint8_t* info = p->MainVsi.info;
    Put16(info, kVsiValidSections, 0x40);
    Put16(info, 0x3E, static_cast<uint16_t>((Get16(info, 0x3E) & 0xF000) | (3 << 9)));
    fty_aq_change_vsi(&p->Hw, &p->MainVsi, nullptr);
    return PAX_SUCCESS;
}

uint32_t _PaxFtyGetRssRedirectionEntry(PaxAdapterHandle handle, uint32_t index) {
    const uint32_t word = PaxGetMacRegister32(handle, kRegRssTable + 128 * ((index >> 2) & 0x7F));
    return (word >> (8 * (index & 3))) & 0xFF;
}

PaxStatus _PaxFtyAddUdpTunnel(PaxAdapterHandle handle, uint16_t port, uint32_t protocol,
                              uint32_t* index) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr || index == nullptr) return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    uint8_t filter = 0;
    if (fty_aq_udp_tunnel_add(hw, port, static_cast<uint8_t>(protocol), &filter, nullptr) !=
        FTY_SUCCESS)
        return PAX_CONFIGURATION_FAILED;
    *index = filter;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyDelUdpTunnel(PaxAdapterHandle handle, uint32_t index) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    return fty_aq_udp_tunnel_remove(hw, static_cast<uint8_t>(index), nullptr) == FTY_SUCCESS
               ? PAX_SUCCESS
               : PAX_CONFIGURATION_FAILED;
}

PaxStatus _PaxFtyEnableTimeSync(PaxAdapterHandle handle, uint8_t defaults, bool on) {
    if (defaults == 1) _PaxFtySetDefaultTimeSyncConfiguration(handle);
    const uint32_t a = PaxGetMacRegister32(handle, kRegTimeSyncA);
    const uint32_t b = PaxGetMacRegister32(handle, kRegTimeSyncB);
    PaxWriteMacRegister32(handle, kRegTimeSyncA, on ? a | 0x80000000u : a & 0x7FFFFFFFu);
    PaxWriteMacRegister32(handle, kRegTimeSyncB, on ? b | 0x80000000u : b & 0x7FFFFFFFu);
    if (!on) {
        PaxClearTxTimestamp(handle);
        PaxClearRxTimestamp(handle);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtySetEnabledFeatures(PaxAdapterHandle handle, uint32_t wanted) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t enabled = PaxGetEnabledFeatures(handle);
    const uint32_t enable = wanted & ~enabled;
    const uint32_t disable = enabled & ~wanted;
    PaxStatus status = PAX_FEATURE_NOT_SUPPORTED;
    auto macConfig = [&](bool crc) {
        PfContext context(handle);
        if (context.status != PAX_SUCCESS) return context.status;
        if (fty_aq_apply_mac_config(&p->Hw, 0x3000, crc, 0, nullptr) != FTY_SUCCESS) {
            PaxPrintDebugMessage(0x800800, "Error - failed to set mac config (SC %d)\n", -1);
            return PAX_AQ_COMMAND_FAILED;
        }
        return PAX_SUCCESS;
    };
    if (enable != 0) {
        if (enable & (0x1 | 0x4 | 0x8 | 0x200000 | 0x2000 | 0x1000000)) {
            status = macConfig(true);
            if (status != PAX_SUCCESS) return status;
            if (p->UsesSecondMacRegisterSet != 0)
                PaxWriteMacRegister32(handle, kRegMacControl,
                                      PaxGetMacRegister32(handle, kRegMacControl) | 0x400);
            else
                PaxWriteMacRegister32(handle, 0x1E3560,
                                      PaxGetMacRegister32(handle, 0x1E3560) | 0x8);
            PaxSleepMilliseconds(100);
        }
        if (enable & (0x10 | 0x40 | 0x80 | 0x400000)) {
            status = macConfig(false);
            if (status != PAX_SUCCESS) return status;
            PaxSleepMilliseconds(100);
        }
        if (enable & 0x10000) status = _PaxFtyEnableTimeSync(handle, 0, true);
        if (enable & 0x1000000) status = _PaxFtySetupRss(handle, 1);
    }
    if (disable != 0) {
        if (disable & 0x10000) status = _PaxFtyEnableTimeSync(handle, 0, false);
        if (disable & (0x10 | 0x40 | 0x80 | 0x400000)) status = PAX_SUCCESS;
        if (disable & 0x1000000) status = _PaxFtySetupRss(handle, 0);
        if (status == PAX_FEATURE_NOT_SUPPORTED) status = PAX_SUCCESS;  // nothing to undo
    }
    return status;
}

// ---- The time-sync clock ------------------------------------------------------------------

namespace {

constexpr uint32_t kRegIncrementLow = 0x1E4040;
constexpr uint32_t kRegIncrementHigh = 0x1E4060;
constexpr uint64_t kNominalIncrement = 1600;

uint64_t Increment(PaxAdapterHandle handle) {
    return PaxGetMacRegister32(handle, kRegIncrementLow) |
           uint64_t{PaxGetMacRegister32(handle, kRegIncrementHigh) & 0x3F} << 32;
}

void SetIncrement(PaxAdapterHandle handle, uint64_t increment) {
    PaxWriteMacRegister32(handle, kRegIncrementLow, static_cast<uint32_t>(increment));
    PaxWriteMacRegister32(handle, kRegIncrementHigh, static_cast<uint32_t>(increment >> 32) & 0x3F);
}

}  // namespace

void _PaxFtySetDefaultTimeSyncConfiguration(PaxAdapterHandle handle) {
    PaxTimeSyncConfiguration& sync = Adapter(handle)->TimeSyncConfiguration;
    sync = PaxTimeSyncConfiguration{};
    sync.ClockPeriod.Value = kNominalIncrement;
    sync.ClockPeriod.Exponent = 1;
}

PaxStatus _PaxFtyAdjustClockFrequency(PaxAdapterHandle handle, uint64_t divisor,
                                      uint64_t dividend) {
    if (divisor == 0) return PAX_SUCCESS;
    const uint64_t nominal = Adapter(handle)->TimeSyncConfiguration.ClockPeriod.Value;
    uint64_t increment = Increment(handle) + dividend / divisor;
    const uint64_t limit = nominal + nominal / 2;
    if (increment > limit) increment = limit;
    SetIncrement(handle, increment);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtySetClockPeriod(PaxAdapterHandle handle, PaxScaledTime period) {
    PaxScaledTime nominal = Adapter(handle)->TimeSyncConfiguration.ClockPeriod;
    PaxAlignScaledTimes(&period, &nominal);
    if (period.Exponent != nominal.Exponent) return PAX_INVALID_PARAMETER;
    const uint64_t n = nominal.Value;
    if (period.Value < n - n / 2 || period.Value > n + n / 2) return PAX_INVALID_PARAMETER;
    SetIncrement(handle, period.Value * 2 / 1000);
    return PAX_SUCCESS;
}

// ---- Time stamps, wake-up, FCoE and offloads ----------------------------------------------

PaxStatus _PaxFtyReadTxTimestamp(PaxAdapterHandle handle, uint64_t* stamp) {
    if (stamp == nullptr) return PAX_INVALID_PARAMETER;
    *stamp = 0;
    if ((PaxGetMacRegister32(handle, kRegTxStampStatus) & 0x10) == 0) return PAX_NO_TIMESTAMP;
    const uint32_t low = PaxGetMacRegister32(handle, kRegTxStampLow);
    *stamp = uint64_t{PaxGetMacRegister32(handle, kRegTxStampHigh)} << 32 | low;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyClearTxTimestamp(PaxAdapterHandle handle) {
    uint64_t ignored = 0;
    const PaxStatus status = _PaxFtyReadTxTimestamp(handle, &ignored);
    return status == PAX_NO_TIMESTAMP ? PAX_SUCCESS : status;
}

PaxStatus _PaxFtyReadRxTimestamp(PaxAdapterHandle handle, uint64_t* stamp) {
    if (stamp == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t valid = PaxGetMacRegister32(handle, kRegRxStampStatus) & 0xF;
    if (valid == 0) return PAX_NO_TIMESTAMP;
    for (uint32_t n = 0; n < 4; ++n) {
        if ((valid & (1u << n)) == 0) continue;
        const uint32_t low = PaxGetMacRegister32(handle, kRegRxStampLow + 32 * n);
        *stamp = uint64_t{PaxGetMacRegister32(handle, kRegRxStampHigh + 32 * n)} << 32 | low;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyClearRxTimestamp(PaxAdapterHandle handle) {
    uint64_t ignored = 0;
    const PaxStatus status = _PaxFtyReadRxTimestamp(handle, &ignored);
    return status == PAX_NO_TIMESTAMP ? PAX_SUCCESS : status;
}

PaxStatus _PaxFtyAdjustSystemTimeBy(PaxAdapterHandle handle, int64_t offset) {
    const bool negative = offset < 0;
    const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(offset)
                                        : static_cast<uint64_t>(offset);
    return _PaxFtyAdjustSystemTime(handle, magnitude, negative);
}

PaxStatus _PaxFtyAdjustSystemTime(PaxAdapterHandle handle, uint64_t delta, bool negative) {
    if (delta >= (uint64_t{1} << 31)) {
        uint64_t now = 0;
        _PaxFtyReadSystemTime(handle, &now);
        now = negative ? now - delta : now + delta;
        PaxWriteMacRegister32(handle, kRegSystemTimeLow, static_cast<uint32_t>(now));
        PaxWriteMacRegister32(handle, kRegSystemTimeHigh, static_cast<uint32_t>(now >> 32));
    } else if (delta != 0) {
        PaxWriteMacRegister32(handle, kRegTimeAdjust,
                              static_cast<uint32_t>(delta) | (negative ? 0x80000000u : 0u));
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtySetWakeUpFilterControl(PaxAdapterHandle handle, uint32_t mode) {
    const uint32_t mapped = mode == 1 ? 1 : mode == 2 ? 2 : mode == 0xF00FF ? 11 : 1;
    struct Bit {
        uint32_t reg;
        uint32_t bit;
    };
    for (const Bit b : {Bit{0xB8080, 0x1}, Bit{0x6B200, 0x20}, Bit{0x6C800, 0x1}}) {
        uint32_t value = 0;
        PaxStatus status = _PaxFtyReadMacRegister32Checked(handle, b.reg, &value);
        if (status != PAX_SUCCESS) return status;
        status = _PaxFtyWriteMacRegister32Checked(handle, b.reg, value | b.bit);
        if (status != PAX_SUCCESS) return status;
    }
    return _PaxFtyWriteMacRegister32Checked(handle, 0x6B400, mapped);
}

PaxStatus _PaxFtyClearWakeUpStatus(PaxAdapterHandle handle) {
    return _PaxFtyWriteMacRegister32Checked(handle, 0x6B600, 0xFFFFFFFF);
}

PaxStatus _PaxFtyGetWakeUpStatus(PaxAdapterHandle handle, uint32_t* status) {
    if (status == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t value = 0;
    const PaxStatus read = _PaxFtyReadMacRegister32Checked(handle, 0x6B600, &value);
    if ((value & 0x4) != 0) {
        if (value & 0x1) *status |= 1;
        if (value & 0x2) *status |= 2;
    }
    return read;
}

PaxStatus _PaxFtyEnableRxFcoeFiltering(PaxAdapterHandle handle, bool on) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t control = fty_rx_control_register_read(&p->Hw, kRegRxControlB);
    if (!on) {
        fty_rx_control_register_write(&p->Hw, kRegRxControlB, control & ~0x30u);
        return PAX_NOT_IMPLEMENTED;
    }
    const uint32_t v = p->MainVsiSeid - 512;
    PaxWriteMacRegister32(handle, kRegFilterControl,
                          PaxGetMacRegister32(handle, kRegFilterControl) | kFilterFcoe);
    fty_rx_control_register_write(&p->Hw, kRegRxControlB, control | 0x30);
    PaxWriteMacRegister32(handle, 0x269BA4, PaxGetMacRegister32(handle, 0x269BA4) & ~0x4u);
    PaxWriteMacRegister32(handle, 0x245700, PaxGetMacRegister32(handle, 0x245700) & ~0xEEu);
    uint32_t value = 0;
    const PaxStatus status = PaxReadMacRegister32(handle, 0x206000 + 4 * v, &value);
    PaxWriteMacRegister32(handle, 0x206000 + 4 * v, value | 0x800);
    return status;
}

PaxStatus _PaxFtySetTransmitOffload(PaxAdapterHandle handle, const PaxOffloadSettings* record) {
    if (record == nullptr) return PAX_INVALID_PARAMETER;
    PaxOffloadSettings& kept = Adapter(handle)->OffloadSettings;
    static_assert(sizeof(PaxOffloadSettings) >= 30);
    uint8_t before[sizeof(PaxOffloadSettings)];
    uint8_t after[sizeof(PaxOffloadSettings)];
    std::memcpy(before, &kept, sizeof before);
    std::memcpy(after, record, sizeof after);
    kept = *record;
    // What counts as a change: anything but the header flags, the word at byte 24 and the
    // changed flag itself (byte 29).
    bool changed = false;
    for (size_t i = 2; i < sizeof before; ++i) {
        if (i == 24 || i == 25 || i == 29) continue;
        changed = changed || before[i] != after[i];
    }
    if (changed) reinterpret_cast<uint8_t*>(&kept)[29] = 1;
    return PAX_SUCCESS;
}

// ---- Sideband registers, the PHY-ID NVM and the external PHY's flash ----------------------

namespace {

constexpr uint32_t kRegSideband = 0xBE708;
constexpr uint32_t kRegSidebandData = 0xBE70C;
constexpr uint32_t kSidebandBusy = 0x80000000;
constexpr uint32_t kSidebandError = 0xC0000;

PaxStatus WaitForSideband(PaxAdapterHandle handle, uint32_t* control) {
    for (uint32_t i = 0; i < 1000; ++i) {
        *control = PaxGetMacRegister32(handle, kRegSideband);
        if ((*control & kSidebandBusy) == 0) return PAX_SUCCESS;
        PaxSleepMicroseconds(10);
    }
    PaxPrintDebugMessage(kPhyReadMask, "ERROR: timeout on SB XFAB\n");
    return PAX_XFAB_ACCESS_FAILED;
}

PaxStatus Sideband(PaxAdapterHandle handle, uint32_t reg, uint32_t destination, uint32_t* value,
                   bool write) {
    if (reg >= 0x10000 || destination >= 8 || value == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t command = reg | (_PaxFtyGetPortNumber(handle) & 1) << 16 | destination << 28;
    uint32_t control = 0;
    PaxStatus status = WaitForSideband(handle, &control);
    if (status != PAX_SUCCESS) return status;
    PaxWriteMacRegister32(handle, kRegSideband, command);
    if (write) PaxWriteMacRegister32(handle, kRegSidebandData, *value);
    status = WaitForSideband(handle, &control);
    if (status != PAX_SUCCESS) return status;
    if ((control & kSidebandError) != 0) {
        PaxPrintDebugMessage(kPhyReadMask, write ? "ERROR: register write through SB XFAB failed"
                                                 : "ERROR: register read through SB XFAB failed");
        return PAX_XFAB_ACCESS_FAILED;
    }
    if (!write) *value = PaxGetMacRegister32(handle, kRegSidebandData);
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxFtyReadSbXfabRegister32(PaxAdapterHandle handle, uint32_t reg, uint32_t destination,
                                      uint32_t* value) {
    return Sideband(handle, reg, destination, value, false);
}

PaxStatus _PaxFtyWriteSbXfabRegister32(PaxAdapterHandle handle, uint32_t reg, uint32_t destination,
                                       uint32_t value) {
    return Sideband(handle, reg, destination, &value, true);
}

PaxStatus _PaxFtyReadPhyIdNvm8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || value == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = _PaxFtyReadI2CByteByMdioPort(handle, p->Port.PhyIdMdioPort,
                                                    p->Port.PhyIdDeviceAddress, offset, value);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "ERROR: Phy Id NVM byte read failed.\n");
    return status;
}

PaxStatus _PaxFtyWritePhyIdNvm8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = _PaxFtyWriteI2CByteByMdioPort(handle, offset, p->Port.PhyIdDeviceAddress,
                                                     p->Port.PhyIdMdioPort, value);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "ERROR: Phy Id NVM byte write failed.\n");
    return status;
}

PaxStatus _PaxFtyGetPhyIdNvmConfiguration(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    PaxFtyPortState& port = p->Port;
    port.PhyIdPresent = 0;
    if (Adapter(handle)->MacType != FTY_CORE_MAC_TYPE_KELVANE) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM,
                             "INFO: Skip getting PHY ID NVMR configuration for this device.\n");
        return PAX_INVALID_PARAMETER;
    }
    port.PhyIdDeviceAddress = 0xA8;
    port.PhyIdSize = 256;
    port.PhyIdPresent = 1;
    for (uint8_t mdio : {uint8_t{1}, uint8_t{3}}) {
        port.PhyIdMdioPort = mdio;
        uint8_t byte = 0;
        if (_PaxFtyReadPhyIdNvm8(handle, 0, &byte) == PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_EEPROM, mdio == 1
                                                       ? "INFO: PHY ID NVM detected on port 1.\n"
                                                       : "INFO: PHY ID NVM detected on port 3.\n");
            return PAX_SUCCESS;
        }
    }
    port.PhyIdPresent = 0;
    PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "INFO: PHY ID NVM not detected.\n");
    return PAX_SUCCESS;
}

bool _PaxFtyGetPhyIdConfiguration(PaxAdapterHandle handle) {
    if (_PaxFtyGetPhyIdNvmConfiguration(handle) != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "ERROR: Unable to get OCP Phy Id Configuration\n");
    const PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    return p != nullptr && p->Port.PhyIdPresent == 1;
}

namespace {

// Moves a PHY-ID NVM image as words at even offsets under the PHY's memory ownership.
PaxStatus PhyIdImage(PaxAdapterHandle handle, uint8_t* bytes, uint32_t length,
                     PaxProgressCallback progress, bool write) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || bytes == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = PaxAcquirePhyFlashOwnership(handle);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kPhyReadMask, "ERROR: Failed to acquire PHY NVM ownership\n");
        return status;
    }
    const uint8_t port = p->Port.PhyIdMdioPort;
    const uint32_t reg = kRegI2cParameters + 4u * port;
    PaxWriteMacRegister32(handle, reg, PaxGetMacRegister32(handle, reg) & ~kI2cBitBang);
    const uint32_t step = length / 10;
    for (uint32_t offset = 0; offset < length; offset += 2) {
        uint16_t word = 0;
        if (write) {
            word = bytes[offset];
            // An odd length leaves the byte after the image as the NVM has it.
            if (offset + 1 < length) {
                word = static_cast<uint16_t>(word | bytes[offset + 1] << 8);
            } else {
                uint16_t old = 0;
                status = _PaxFtyReadI2CWordByMdioPort(handle, offset, p->Port.PhyIdDeviceAddress,
                                                      port, &old);
                if (status != PAX_SUCCESS) break;
                word = static_cast<uint16_t>(word | (old & 0xFF00));
            }
            status = _PaxFtyWriteI2CWordByMdioPort(handle, offset, p->Port.PhyIdDeviceAddress, port,
                                                   word);
        } else {
            status = _PaxFtyReadI2CWordByMdioPort(handle, offset, p->Port.PhyIdDeviceAddress, port,
                                                  &word);
            if (status == PAX_SUCCESS) {
                bytes[offset] = static_cast<uint8_t>(word);
                if (offset + 1 < length) bytes[offset + 1] = static_cast<uint8_t>(word >> 8);
            }
        }
        if (status != PAX_SUCCESS) {
            if (!write)
                PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "ERROR: Phy Id NVM byte read failed.\n");
            break;
        }
        if (progress != nullptr && (step == 0 || offset % step == 0))
            progress(offset * 100 / length);
    }
    PaxReleasePhyFlashOwnership(handle);
    return status;
}

}  // namespace

PaxStatus _PaxFtyReadPhyIdNvmImage(PaxAdapterHandle handle, void* buffer, uint32_t length,
                                   PaxProgressCallback progress) {
    return PhyIdImage(handle, static_cast<uint8_t*>(buffer), length, progress, false);
}

PaxStatus _PaxFtyWritePhyIdNvmImage(PaxAdapterHandle handle, const void* data, uint32_t length,
                                    PaxProgressCallback progress) {
    return PhyIdImage(handle, static_cast<uint8_t*>(const_cast<void*>(data)), length, progress,
                      true);
}

namespace {

// The core's PHY-flash routine of the same job, run with the PHY that carries the flash
// selected, and the caller's PHY selected again afterwards.
template <typename F>
PaxStatus OnFlashPhy(PaxAdapterHandle handle, F f) {
    const uint32_t current = PaxGetPhyAddress(handle);
    PaxSetPhyAddress(handle, _PaxFtyPrivateOf(handle)->Port.Phy.NvmAddress);
    const PaxStatus status = f();
    PaxSetPhyAddress(handle, current);
    return status;
}

PaxStatus PhyFlashAcquire(PaxAdapterHandle handle) {
    PaxStatus status = _PaxFtyAcquirePhyFlashOwnership(handle);
    if (status != PAX_SUCCESS) return status;
    status = _PaxAquantiaPreparePhyFlash(handle);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kPhyMask, "Can't prepare PHY flash.\n");
        _PaxFtyReleasePhyFlashOwnership(handle);  // the firmware gets the PHY back
    }
    return status;
}

PaxStatus PhyFlashRelease(PaxAdapterHandle handle) {
    if (_PaxAquantiaReleasePhyFlash(handle) != PAX_SUCCESS)
        PaxPrintDebugMessage(kPhyMask, "Releasing PHY flash failed.\n");
    return _PaxFtyReleasePhyFlashOwnership(handle);
}

PaxStatus WritePhyFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                             uint32_t flags, PaxProgressCallback progress) {
    const PaxStatus status = OnFlashPhy(handle, [&] {
        return _PaxAquantiaWritePhyFlashImage(handle, image, size, flags, progress);
    });
    if (status != PAX_SUCCESS) PaxPrintDebugMessage(kPhyMask, "Can't write PHY flash image.\n");
    return status;
}

PaxStatus ReadPhyFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t size,
                            PaxProgressCallback progress) {
    return OnFlashPhy(
        handle, [&] { return _PaxAquantiaReadPhyFlashImage(handle, buffer, size, progress); });
}

PaxStatus ErasePhyFlash(PaxAdapterHandle handle) {
    return OnFlashPhy(handle, [&] { return _PaxAquantiaErasePhyFlash(handle); });
}

PaxStatus ReadPhyFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    return OnFlashPhy(handle, [&] { return _PaxAquantiaReadPhyFlash8(handle, offset, value); });
}

PaxStatus WritePhyFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    return OnFlashPhy(handle, [&] { return _PaxAquantiaWritePhyFlash8(handle, offset, value); });
}

}  // namespace

PaxStatus _PaxFtyGetPhyFlashInfo(PaxAdapterHandle handle, PaxPhyNvmInfo* info) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = Adapter(handle);
    const uint32_t entry = PaxGetPhyAddress(handle);
    PaxStatus status = _PaxAquantiaDetectPhyFlash(handle, info);
    if (status == PAX_FLASH_DOES_NOT_EXIST) {
        PaxPrintDebugMessage(kPhyMask, "Can't detect PHY flash on current PHY port.\n");
    } else if (status != PAX_SUCCESS) {
        return status;
    } else {
        p->Port.Phy.NvmAddress = entry;
    }
    if (status == PAX_SUCCESS && adapter->PhyFlashInfo.Valid == 1) return status;
    PaxPrintDebugMessage(kPhyMask, "Searching for flash on other PHY port.\n");
    for (uint32_t port = 0; port < 4; ++port) {
        PaxSetPhyAddress(handle, p->Port.Phy.Addresses[port]);
        status = _PaxAquantiaDetectPhyFlash(handle, info);
        if (status == PAX_FLASH_DOES_NOT_EXIST) {
            PaxPrintDebugMessage(kPhyMask, "Can't detect PHY flash on PHY port %d.\n", port);
            continue;
        }
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(
                kPhyMask, "Error occurer during searching for PHY flash on port %d.\n", port);
            break;
        }
        if (adapter->PhyFlashInfo.Valid == 1) {
            PaxPrintDebugMessage(kPhyMask, "PHY flash fount on port %d.\n", port);
            p->Port.Phy.NvmAddress = p->Port.Phy.Addresses[port];
            break;
        }
    }
    PaxSetPhyAddress(handle, entry);
    return status;
}

// ---- Slots --------------------------------------------------------------------------------

namespace {

uint32_t LinkModeSlot(PaxAdapterHandle handle) {
    return _PaxFtyGetLinkMode(handle);
}

PaxStatus LoopbackLineSlot(PaxAdapterHandle handle, bool on) {
    return _PaxFtySetLineLoopback(handle, on);
}

}  // namespace

PaxStatus _PaxFtySetVornAutonegotiationMode(PaxAdapterHandle handle, uint32_t mode) {
    if (!_PaxFtyIsVornGroup(Adapter(handle)->DeviceId)) return PAX_SUCCESS;
    uint16_t control = 0, advertised = 0, extended = 0;
    PaxStatus status = _PaxFtyReadPhyRegister16Ex(handle, 7, 0, &control);
    if (status == PAX_SUCCESS) status = _PaxFtyReadPhyRegister16Ex(handle, 7, 0x11, &advertised);
    if (status == PAX_SUCCESS) status = _PaxFtyReadPhyRegister16Ex(handle, 7, 0x8014, &extended);
    if (status != PAX_SUCCESS) return status;
    control = static_cast<uint16_t>(control & ~0x1000);
    advertised = static_cast<uint16_t>(advertised & 0x1F);
    extended = static_cast<uint16_t>(extended & ~0x330);
    switch (mode) {
        case 0:
            advertised |= 0xA0;
            break;
        case 1:
            advertised |= 0xFFE0;
            break;
        case 2:
            extended |= 0x330;
            break;
        case 5:
            advertised |= 0xFFE0;
            extended |= 0x330;
            break;
        case 4:
            break;
        default:
            return PAX_INVALID_PARAMETER;
    }
    status = _PaxFtyWritePhyRegister16Ex(handle, 7, 0x11, advertised);
    if (status == PAX_SUCCESS) status = _PaxFtyWritePhyRegister16Ex(handle, 7, 0x8014, extended);
    if (status == PAX_SUCCESS) status = _PaxFtyWritePhyRegister16Ex(handle, 7, 0, control);
    if (status != PAX_SUCCESS) return status;
    control = static_cast<uint16_t>(control | 0x1200);  // restart auto-negotiation
    PaxSleepMilliseconds(100);
    return _PaxFtyWritePhyRegister16Ex(handle, 7, 0, control);
}

PaxStatus _PaxFtyWaitForI2CReady(PaxAdapterHandle handle, uint32_t port) {
    const uint32_t reg = kRegI2cCommand + 4u * port;
    for (uint32_t i = 0; i < 1000; ++i) {
        const uint32_t value = PaxGetMacRegister32(handle, reg);
        if ((value & kI2cError) != 0) break;
        if ((value & kI2cReady) != 0) return PAX_SUCCESS;
        PaxSleepMicroseconds(10);
    }
    PaxPrintDebugMessage(kPhyMask, "ERROR: timeout on SB XFAB\n");
    return PAX_IO_FAILURE;
}

namespace {

// The core's clock-frequency slot passes a signed change over a scale; the family's routine adds
// dividend / divisor to the increment and takes no decrease, which it answers as a bad argument.
PaxStatus AdjustClockFrequencySlot(PaxAdapterHandle handle, uint64_t scale, int64_t adjustment) {
    if (adjustment < 0) return PAX_INVALID_PARAMETER;
    return _PaxFtyAdjustClockFrequency(handle, scale, static_cast<uint64_t>(adjustment));
}

}  // namespace

void _PaxFtySetPortServiceSlots(PaxAdapterHandle handle, uint32_t flags) {
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxDispatchSlots& s = adapter->Slots;
    // Only the Alt RAM and the UDP tunnels need the firmware's admin queue of an open with
    // flags; every other port service is installed whatever the open flags, and answers a
    // failure of its own when what it needs was not set up.
    const bool firmware = flags != 0 && !PaxIsDriverlessMode();
    s.ReadPhyRegister16 = _PaxFtyReadPhyRegister16;
    s.WritePhyRegister16 = _PaxFtyWritePhyRegister16;
    s.ReadPhyRegister16Ex = _PaxFtyReadPhyRegister16Ex;
    s.WritePhyRegister16Ex = _PaxFtyWritePhyRegister16Ex;
    s.GetPhyAddress = _PaxFtyGetPhyAddress;
    s.SetPhyAddress = _PaxFtySetPhyAddress;
    s.GetPhyId = _PaxFtyGetPhyId;
    s.GetSfpType = _PaxFtyGetSfpType;
    s.GetExternalPhyFirmwareVersion = _PaxAquantiaGetExternalPhyFirmwareVersion;
    s.ReadI2CEeprom8 = _PaxFtyReadI2CEeprom8;
    s.WriteI2CEeprom8 = _PaxFtyWriteI2CEeprom8;
    s.ReadI2CByte = _PaxFtyReadI2CByte;
    s.WriteI2CByte = _PaxFtyWriteI2CByte;
    s.ReadI2CByteByMdioPort = _PaxFtyReadI2CByteByMdioPort;
    s.ReadI2CCombined = _PaxFtyReadI2CCombined;
    s.WriteI2CCombined = _PaxFtyWriteI2CCombined;
    s.AcquirePhyFlashOwnership = _PaxFtyAcquirePhyFlashOwnership;
    s.ReleasePhyFlashOwnership = _PaxFtyReleasePhyFlashOwnership;
    s.SetAdapterLed = _PaxFtySetAdapterLed;
    s.BlinkAdapterLeds = _PaxFtyBlinkAdapterLeds;
    s.BlinkAllAdapterLeds = _PaxFtyBlinkAdapterLeds;
    if (_PaxFtyIsPhyFlashGroup(adapter->DeviceId)) {
        // The identification LED of these boards is the external PHY's.
        s.BlinkAdapterLeds = _PaxFtyBlinkPhyLeds;
        s.BlinkAllAdapterLeds = _PaxFtyBlinkPhyLeds;
        s.AcquirePhyFlashOwnership = PhyFlashAcquire;
        s.ReleasePhyFlashOwnership = PhyFlashRelease;
        s.WritePhyFlash8 = WritePhyFlash8;
        s.WritePhyFlashImage = WritePhyFlashImage;
        s.ReadPhyFlash8 = ReadPhyFlash8;
        s.ReadPhyFlashImage = ReadPhyFlashImage;
        s.ErasePhyFlash = ErasePhyFlash;
        s.GetPhyFlashInfo = _PaxFtyGetPhyFlashInfo;
        s.ReadPhyFlash16 = _PaxReadPhyFlash16;
        s.ReadPhyFlash32 = _PaxReadPhyFlash32;
        s.WritePhyFlash16 = _PaxWritePhyFlash16;
        s.WritePhyFlash32 = _PaxWritePhyFlash32;
        s.ResetPhy = _PaxCortinaResetPhy;
    }
    if (adapter->DeviceId == FTY_DEVID_PHYEEPROM) {
        // The external PHY and its EEPROM are reached over I2C, at the PHY's own address.
        s.WritePhyEeprom8 = _PaxCortinaWritePhyEeprom8;
        s.WritePhyEepromImage = _PaxCortinaWritePhyEepromImage;
        s.ReadPhyEeprom8 = _PaxCortinaReadPhyEeprom8;
        s.ReadPhyEepromImage = _PaxCortinaReadPhyEepromImage;
        s.ErasePhyEeprom = _PaxCortinaErasePhyEeprom;
        s.GetPhyEepromInfo = _PaxCortinaDetectI2CPhyEeprom;
        s.GetPhyAddress = _PaxCortinaGetPhyAddress;
        s.GetExternalPhyFirmwareVersion = _PaxCortinaGetPhyFirmwareVersion;
        s.ReadPhyRegister16 = _PaxCortinaReadPhyRegister16I2C;
        s.WritePhyRegister16 = _PaxCortinaWritePhyRegister16I2C;
    }
    if (adapter->MacType == FTY_CORE_MAC_TYPE_KELVANE) {
        s.ReadSbXfabRegister32 = _PaxFtyReadSbXfabRegister32;
        s.WriteSbXfabRegister32 = _PaxFtyWriteSbXfabRegister32;
    }
    s.GetPhyIdConfiguration = _PaxFtyGetPhyIdConfiguration;
    s.WritePhyIdNvm8 = _PaxFtyWritePhyIdNvm8;
    s.ReadPhyIdNvm8 = _PaxFtyReadPhyIdNvm8;
    s.WritePhyIdNvmImage = _PaxFtyWritePhyIdNvmImage;
    s.ReadPhyIdNvmImage = _PaxFtyReadPhyIdNvmImage;

    if (firmware) {
        s.ReadAltRam32 = _PaxFtyReadAltRam32;
        s.WriteAltRam32 = _PaxFtyWriteAltRam32;
        s.ReadAltRam = _PaxFtyReadAltRam;
        s.WriteAltRam = _PaxFtyWriteAltRam;
        s.GetAltRamSize = _PaxFtyGetAltRamSize;
        s.AddUdpTunnel = _PaxFtyAddUdpTunnel;
        s.DelUdpTunnel = _PaxFtyDelUdpTunnel;
    }

    // Link, media, RSS, features, time stamps, wake-up, FCoE and overheating.
    s.ResetLink = [](PaxAdapterHandle h, PaxLinkSettings* settings, PaxLinkState* state) {
        return _PaxFtyResetLink(h, settings, reinterpret_cast<uint32_t*>(state));
    };
    s.GetLinkState = [](PaxAdapterHandle h, PaxLinkState* state) {
        return _PaxFtyGetLinkState(h, reinterpret_cast<uint32_t*>(state));
    };
    s.GetLinkSettings = _PaxFtyGetLinkSettings;
    s.HasLinkChanged = _PaxFtyHasLinkChanged;
    s.GetLinkCapabilities = _PaxFtyGetLinkCapabilities;
    s.GetLinkMode = LinkModeSlot;
    s.SetLinkMode = _PaxFtySetLinkMode;
    s.GetSupportedLinkMode = _PaxFtyGetSupportedLinkModes;
    s.GetSupportedPhysicalLayer = _PaxFtyGetSupportedPhysicalLayer;
    s.GetMediaType = _PaxFtyGetMediaType;
    s.GetRssHwSpecs = _PaxFtyGetRssHwSpecs;
    s.SetupRss = _PaxFtySetupRss;
    s.GetRssRedirectionEntry = _PaxFtyGetRssRedirectionEntry;
    s.FillSupportedFeatures = _PaxFtyFillSupportedFeatures;
    s.SetEnabledFeatures = _PaxFtySetEnabledFeatures;
    s.ReadSystemTime = _PaxFtyReadSystemTime;
    s.AdjustClockFrequency = AdjustClockFrequencySlot;
    s.SetClockPeriod = _PaxFtySetClockPeriod;
    s.GetFirmwareVersion = _PaxFtyGetFirmwareVersionText;
    s.ReadTxTimestamp = _PaxFtyReadTxTimestamp;
    s.ClearTxTimestamp = _PaxFtyClearTxTimestamp;
    s.ReadRxTimestamp = _PaxFtyReadRxTimestamp;
    s.ClearRxTimestamp = _PaxFtyClearRxTimestamp;
    s.AdjustSystemTime = _PaxFtyAdjustSystemTimeBy;
    s.SetWakeUpFilterControl = _PaxFtySetWakeUpFilterControl;
    s.ClearWakeUpStatus = _PaxFtyClearWakeUpStatus;
    s.GetWakeUpStatus = _PaxFtyGetWakeUpStatus;
    s.EnableRxFcoeFiltering = _PaxFtyEnableRxFcoeFiltering;
    s.SetOffloadSettings = _PaxFtySetTransmitOffload;
    s.CheckOverheating = _PaxFtyCheckOverheating;
    s.VornSetLineLoopback = LoopbackLineSlot;
    _PaxFtySetTxRxSlots(handle, flags);
    // The Vorn PHY's own reset, firmware, EEPROM, FEC, thermal and line loopback.
    if (_PaxFtyIsVornGroup(adapter->DeviceId)) _PaxFtySetVornSlots(handle);
}
