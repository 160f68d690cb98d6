// The 40 GbE module's port services (fty_port.h): PHY and Alt RAM access, the external PHY and
// the I2C engine, the sideband registers, the PHY-ID NVM and the external PHY's flash, and the
// port slots. The link and its loopbacks are in fty_port_link.cpp, the identification LEDs,
// firmware texts, RSS, tunnels, time sync and feature masks in fty_port_features.cpp; what they
// share is in fty_port_shared.h.
//
// Every firmware-command sequence here runs inside the tools-queue PF context, so the commands
// go out on the queue the module armed for them; the context nests, so a routine that calls
// another one of the port services simply enters again.
#include "pax/adapters/module5/fty_port.h"

#include <iterator>

#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_hmc.h"
#include "chipcode/fty/fty_phy.h"
#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/adapters/module5/fty_port_shared.h"
#include "pax/src/paxaquantia.h"
#include "pax/src/paxcortina.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslotrules.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

using namespace fty_port;

namespace {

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

// What the core's external PHY type number (0 none known, 1-34) tells the module: the MDIO
// clause the PHY answers and the SFP type code the core reports for the port. The type numbers
// have no names of their own; the row of type n is row n, and types past the table are
// unidentified with SFP code 3.
constexpr uint32_t kPhyAccessClause22 = 0;
constexpr uint32_t kPhyAccessClause45 = 1;
constexpr uint32_t kPhyAccessUnidentified = 2;
struct PhyTypeFacts {
    uint32_t access;
    uint32_t sfp;  // 0, 1 or 3; the core's 2 (an empty slot) never comes from here
};
constexpr PhyTypeFacts C22(uint32_t sfp) {
    return {kPhyAccessClause22, sfp};
}
constexpr PhyTypeFacts C45(uint32_t sfp) {
    return {kPhyAccessClause45, sfp};
}
constexpr PhyTypeFacts Unknown(uint32_t sfp) {
    return {kPhyAccessUnidentified, sfp};
}
constexpr PhyTypeFacts kPhyTypes[] = {
    C22(3),     C22(1),     C45(1),     C45(1), C45(1), C45(3),     C45(3),      // 0-6
    C45(3),     C45(3),     C45(3),     C45(0), C45(0), Unknown(1), Unknown(1),  // 7-13
    Unknown(3), Unknown(3), Unknown(3), C22(0), C22(0), C45(0),     C45(1),      // 14-20
    C45(1),     C45(0),     C45(0),     C45(0), C45(1), C45(1),     Unknown(1),  // 21-27
    Unknown(1), Unknown(1), C45(1),     C45(3), C45(3), C45(3),     C45(3),      // 28-34
};
static_assert(std::size(kPhyTypes) == 35);

constexpr PhyTypeFacts FactsOfPhyType(uint32_t type) {
    return type < std::size(kPhyTypes) ? kPhyTypes[type] : Unknown(3);
}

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
    *mode = FactsOfPhyType(p->Port.Phy.Type).access;
    if (*mode == kPhyAccessUnidentified) {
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
    return FactsOfPhyType(p == nullptr ? 0 : p->Port.Phy.Type).sfp;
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

namespace {

// What the port slot rows branch on.
struct FtyPortSlotFacts {
    uint16_t Device;
    PaxMacType Mac;
    bool Firmware;  // an open with flags outside the driverless mode: the admin queue is there
};
using FtyPortSlotRule = PaxSlotRule<FtyPortSlotFacts>;

bool PhyFlashBoard(const FtyPortSlotFacts& f) {
    return _PaxFtyIsPhyFlashGroup(f.Device);
}
bool PhyEepromBoard(const FtyPortSlotFacts& f) {
    return f.Device == FTY_DEVID_PHYEEPROM;
}
bool Kelvane(const FtyPortSlotFacts& f) {
    return f.Mac == FTY_CORE_MAC_TYPE_KELVANE;
}
bool Firmware(const FtyPortSlotFacts& f) {
    return f.Firmware;
}

PaxStatus ResetLinkSlot(PaxAdapterHandle h, PaxLinkSettings* settings, PaxLinkState* state) {
    return _PaxFtyResetLink(h, settings, reinterpret_cast<uint32_t*>(state));
}
PaxStatus LinkStateSlot(PaxAdapterHandle h, PaxLinkState* state) {
    return _PaxFtyGetLinkState(h, reinterpret_cast<uint32_t*>(state));
}

// clang-format off
// Only the Alt RAM and the UDP tunnels need the firmware's admin queue of an open with flags;
// every other port service is installed whatever the open flags, and answers a failure of its
// own when what it needs was not set up.
const FtyPortSlotRule kFtyPortSlotRules[] = {
    // PHY, I2C and the identification LEDs.
    PAX_SLOT_RULE(ReadPhyRegister16, _PaxFtyReadPhyRegister16, nullptr),
    PAX_SLOT_RULE(WritePhyRegister16, _PaxFtyWritePhyRegister16, nullptr),
    PAX_SLOT_RULE(ReadPhyRegister16Ex, _PaxFtyReadPhyRegister16Ex, nullptr),
    PAX_SLOT_RULE(WritePhyRegister16Ex, _PaxFtyWritePhyRegister16Ex, nullptr),
    PAX_SLOT_RULE(GetPhyAddress, _PaxFtyGetPhyAddress, nullptr),
    PAX_SLOT_RULE(SetPhyAddress, _PaxFtySetPhyAddress, nullptr),
    PAX_SLOT_RULE(GetPhyId, _PaxFtyGetPhyId, nullptr),
    PAX_SLOT_RULE(GetSfpType, _PaxFtyGetSfpType, nullptr),
    PAX_SLOT_RULE(GetExternalPhyFirmwareVersion, _PaxAquantiaGetExternalPhyFirmwareVersion, nullptr),
    PAX_SLOT_RULE(ReadI2CEeprom8, _PaxFtyReadI2CEeprom8, nullptr),
    PAX_SLOT_RULE(WriteI2CEeprom8, _PaxFtyWriteI2CEeprom8, nullptr),
    PAX_SLOT_RULE(ReadI2CByte, _PaxFtyReadI2CByte, nullptr),
    PAX_SLOT_RULE(WriteI2CByte, _PaxFtyWriteI2CByte, nullptr),
    PAX_SLOT_RULE(ReadI2CByteByMdioPort, _PaxFtyReadI2CByteByMdioPort, nullptr),
    PAX_SLOT_RULE(ReadI2CCombined, _PaxFtyReadI2CCombined, nullptr),
    PAX_SLOT_RULE(WriteI2CCombined, _PaxFtyWriteI2CCombined, nullptr),
    PAX_SLOT_RULE(AcquirePhyFlashOwnership, _PaxFtyAcquirePhyFlashOwnership, nullptr),
    PAX_SLOT_RULE(ReleasePhyFlashOwnership, _PaxFtyReleasePhyFlashOwnership, nullptr),
    PAX_SLOT_RULE(SetAdapterLed, _PaxFtySetAdapterLed, nullptr),
    PAX_SLOT_RULE(BlinkAdapterLeds, _PaxFtyBlinkAdapterLeds, nullptr),
    PAX_SLOT_RULE(BlinkAllAdapterLeds, _PaxFtyBlinkAdapterLeds, nullptr),

    // The boards whose external PHY keeps a flash: their identification LED is the PHY's too.
    PAX_SLOT_RULE(BlinkAdapterLeds, _PaxFtyBlinkPhyLeds, PhyFlashBoard),
    PAX_SLOT_RULE(BlinkAllAdapterLeds, _PaxFtyBlinkPhyLeds, PhyFlashBoard),
    PAX_SLOT_RULE(AcquirePhyFlashOwnership, PhyFlashAcquire, PhyFlashBoard),
    PAX_SLOT_RULE(ReleasePhyFlashOwnership, PhyFlashRelease, PhyFlashBoard),
    PAX_SLOT_RULE(WritePhyFlash8, WritePhyFlash8, PhyFlashBoard),
    PAX_SLOT_RULE(WritePhyFlashImage, WritePhyFlashImage, PhyFlashBoard),
    PAX_SLOT_RULE(ReadPhyFlash8, ReadPhyFlash8, PhyFlashBoard),
    PAX_SLOT_RULE(ReadPhyFlashImage, ReadPhyFlashImage, PhyFlashBoard),
    PAX_SLOT_RULE(ErasePhyFlash, ErasePhyFlash, PhyFlashBoard),
    PAX_SLOT_RULE(GetPhyFlashInfo, _PaxFtyGetPhyFlashInfo, PhyFlashBoard),
    PAX_SLOT_RULE(ReadPhyFlash16, _PaxReadPhyFlash16, PhyFlashBoard),
    PAX_SLOT_RULE(ReadPhyFlash32, _PaxReadPhyFlash32, PhyFlashBoard),
    PAX_SLOT_RULE(WritePhyFlash16, _PaxWritePhyFlash16, PhyFlashBoard),
    PAX_SLOT_RULE(WritePhyFlash32, _PaxWritePhyFlash32, PhyFlashBoard),
    PAX_SLOT_RULE(ResetPhy, _PaxCortinaResetPhy, PhyFlashBoard),

    // The board whose external PHY and its EEPROM are reached over I2C, at the PHY's own address.
    PAX_SLOT_RULE(WritePhyEeprom8, _PaxCortinaWritePhyEeprom8, PhyEepromBoard),
    PAX_SLOT_RULE(WritePhyEepromImage, _PaxCortinaWritePhyEepromImage, PhyEepromBoard),
    PAX_SLOT_RULE(ReadPhyEeprom8, _PaxCortinaReadPhyEeprom8, PhyEepromBoard),
    PAX_SLOT_RULE(ReadPhyEepromImage, _PaxCortinaReadPhyEepromImage, PhyEepromBoard),
    PAX_SLOT_RULE(ErasePhyEeprom, _PaxCortinaErasePhyEeprom, PhyEepromBoard),
    PAX_SLOT_RULE(GetPhyEepromInfo, _PaxCortinaDetectI2CPhyEeprom, PhyEepromBoard),
    PAX_SLOT_RULE(GetPhyAddress, _PaxCortinaGetPhyAddress, PhyEepromBoard),
    PAX_SLOT_RULE(GetExternalPhyFirmwareVersion, _PaxCortinaGetPhyFirmwareVersion, PhyEepromBoard),
    PAX_SLOT_RULE(ReadPhyRegister16, _PaxCortinaReadPhyRegister16I2C, PhyEepromBoard),
    PAX_SLOT_RULE(WritePhyRegister16, _PaxCortinaWritePhyRegister16I2C, PhyEepromBoard),

    // The sideband registers, and the PHY-ID NVM.
    PAX_SLOT_RULE(ReadSbXfabRegister32, _PaxFtyReadSbXfabRegister32, Kelvane),
    PAX_SLOT_RULE(WriteSbXfabRegister32, _PaxFtyWriteSbXfabRegister32, Kelvane),
    PAX_SLOT_RULE(GetPhyIdConfiguration, _PaxFtyGetPhyIdConfiguration, nullptr),
    PAX_SLOT_RULE(WritePhyIdNvm8, _PaxFtyWritePhyIdNvm8, nullptr),
    PAX_SLOT_RULE(ReadPhyIdNvm8, _PaxFtyReadPhyIdNvm8, nullptr),
    PAX_SLOT_RULE(WritePhyIdNvmImage, _PaxFtyWritePhyIdNvmImage, nullptr),
    PAX_SLOT_RULE(ReadPhyIdNvmImage, _PaxFtyReadPhyIdNvmImage, nullptr),

    // The Alt RAM and the UDP tunnels, through the admin queue.
    PAX_SLOT_RULE(ReadAltRam32, _PaxFtyReadAltRam32, Firmware),
    PAX_SLOT_RULE(WriteAltRam32, _PaxFtyWriteAltRam32, Firmware),
    PAX_SLOT_RULE(ReadAltRam, _PaxFtyReadAltRam, Firmware),
    PAX_SLOT_RULE(WriteAltRam, _PaxFtyWriteAltRam, Firmware),
    PAX_SLOT_RULE(GetAltRamSize, _PaxFtyGetAltRamSize, Firmware),
    PAX_SLOT_RULE(AddUdpTunnel, _PaxFtyAddUdpTunnel, Firmware),
    PAX_SLOT_RULE(DelUdpTunnel, _PaxFtyDelUdpTunnel, Firmware),

    // Link, media, RSS, features, time stamps, wake-up, FCoE and overheating.
    PAX_SLOT_RULE(ResetLink, ResetLinkSlot, nullptr),
    PAX_SLOT_RULE(GetLinkState, LinkStateSlot, nullptr),
    PAX_SLOT_RULE(GetLinkSettings, _PaxFtyGetLinkSettings, nullptr),
    PAX_SLOT_RULE(HasLinkChanged, _PaxFtyHasLinkChanged, nullptr),
    PAX_SLOT_RULE(GetLinkCapabilities, _PaxFtyGetLinkCapabilities, nullptr),
    PAX_SLOT_RULE(GetLinkMode, LinkModeSlot, nullptr),
    PAX_SLOT_RULE(SetLinkMode, _PaxFtySetLinkMode, nullptr),
    PAX_SLOT_RULE(GetSupportedLinkMode, _PaxFtyGetSupportedLinkModes, nullptr),
    PAX_SLOT_RULE(GetSupportedPhysicalLayer, _PaxFtyGetSupportedPhysicalLayer, nullptr),
    PAX_SLOT_RULE(GetMediaType, _PaxFtyGetMediaType, nullptr),
    PAX_SLOT_RULE(GetRssHwSpecs, _PaxFtyGetRssHwSpecs, nullptr),
    PAX_SLOT_RULE(SetupRss, _PaxFtySetupRss, nullptr),
    PAX_SLOT_RULE(GetRssRedirectionEntry, _PaxFtyGetRssRedirectionEntry, nullptr),
    PAX_SLOT_RULE(FillSupportedFeatures, _PaxFtyFillSupportedFeatures, nullptr),
    PAX_SLOT_RULE(SetEnabledFeatures, _PaxFtySetEnabledFeatures, nullptr),
    PAX_SLOT_RULE(ReadSystemTime, _PaxFtyReadSystemTime, nullptr),
    PAX_SLOT_RULE(AdjustClockFrequency, AdjustClockFrequencySlot, nullptr),
    PAX_SLOT_RULE(SetClockPeriod, _PaxFtySetClockPeriod, nullptr),
    PAX_SLOT_RULE(GetFirmwareVersion, _PaxFtyGetFirmwareVersionText, nullptr),
    PAX_SLOT_RULE(ReadTxTimestamp, _PaxFtyReadTxTimestamp, nullptr),
    PAX_SLOT_RULE(ClearTxTimestamp, _PaxFtyClearTxTimestamp, nullptr),
    PAX_SLOT_RULE(ReadRxTimestamp, _PaxFtyReadRxTimestamp, nullptr),
    PAX_SLOT_RULE(ClearRxTimestamp, _PaxFtyClearRxTimestamp, nullptr),
    PAX_SLOT_RULE(AdjustSystemTime, _PaxFtyAdjustSystemTimeBy, nullptr),
    PAX_SLOT_RULE(SetWakeUpFilterControl, _PaxFtySetWakeUpFilterControl, nullptr),
    PAX_SLOT_RULE(ClearWakeUpStatus, _PaxFtyClearWakeUpStatus, nullptr),
    PAX_SLOT_RULE(GetWakeUpStatus, _PaxFtyGetWakeUpStatus, nullptr),
    PAX_SLOT_RULE(EnableRxFcoeFiltering, _PaxFtyEnableRxFcoeFiltering, nullptr),
    PAX_SLOT_RULE(SetOffloadSettings, _PaxFtySetTransmitOffload, nullptr),
    PAX_SLOT_RULE(CheckOverheating, _PaxFtyCheckOverheating, nullptr),
    PAX_SLOT_RULE(VornSetLineLoopback, LoopbackLineSlot, nullptr),
};
// clang-format on

}  // namespace

void _PaxFtySetPortServiceSlots(PaxAdapterHandle handle, uint32_t flags) {
    PaxAdapterStructure* adapter = Adapter(handle);
    FtyPortSlotFacts facts{};
    facts.Device = adapter->DeviceId;
    facts.Mac = adapter->MacType;
    facts.Firmware = flags != 0 && !PaxIsDriverlessMode();
    _PaxApplySlotRules(kFtyPortSlotRules, facts, &adapter->Slots);
    _PaxFtySetTxRxSlots(handle, flags);
    // The Vorn PHY's own reset, firmware, EEPROM, FEC, thermal and line loopback.
    if (_PaxFtyIsVornGroup(adapter->DeviceId)) _PaxFtySetVornSlots(handle);
}
