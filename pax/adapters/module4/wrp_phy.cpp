// The iWARP family's PHY and link. The PHY type and address come from section 2 of the EEPROM;
// every PHY register is reached through the MDIO control register of the internal space. Some
// PHYs run firmware whose heartbeat shows it is alive; the 10 Gb/s set-up starts it when it is
// not, and a firmware PHY reports link and PHY loopback from its own registers.
#include "pax/adapters/module4/wrp_phy.h"

#include <cstring>

#include "pax/adapters/module4/wrp_eeprom.h"
#include "pax/adapters/module4/wrp_i.h"
#include "pax/adapters/module4/wrp_queues.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kClause22Read = 0x60020000;
constexpr uint32_t kClause22Write = 0x50020000;
constexpr uint32_t kClause45Address = 0x00020000;
constexpr uint32_t kClause45Write = 0x10020000;
constexpr uint32_t kClause45Read = 0x30020000;
constexpr uint32_t kLanesAligned = 0xF;
constexpr uint32_t kLinkUpBits = 0x0F0F0000;
constexpr uint32_t kPhyTypeLine = 0x2004;  // PHY mode of the port's bank
constexpr uint32_t kLinkControl = 0x2010;
constexpr uint32_t kLaneStatus = 0x280C;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

uint32_t Port(PaxAdapterHandle handle) {
    return _PaxWrpBlock(handle)->Port;
}

uint32_t PortPage(PaxAdapterHandle handle, uint32_t device) {
    return Port(handle) * 32 + device;
}

bool IsFirmwareType(uint32_t type) {
    return type == 4 || type == 8 || type > 8;
}

uint16_t ReadPhy45(PaxAdapterHandle handle, uint32_t page, uint32_t reg) {
    uint16_t value = 0;
    PaxReadPhyRegister16Ex(handle, page, reg, &value);
    return value;
}

void WritePhy45(PaxAdapterHandle handle, uint32_t page, uint32_t reg, uint16_t value) {
    PaxWritePhyRegister16Ex(handle, page, reg, value);
}

uint16_t ReadPhy(PaxAdapterHandle handle, uint32_t reg) {
    uint16_t value = 0;
    PaxReadPhyRegister16(handle, reg, &value);
    return value;
}

// Writes a list of (device, register, value) in order, device 1 and 3 at the port's pages.
struct PhyWrite {
    uint8_t device;
    uint16_t reg;
    uint16_t value;
};

void WriteSequence(PaxAdapterHandle handle, const PhyWrite* writes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        WritePhy45(handle, PortPage(handle, writes[i].device), writes[i].reg, writes[i].value);
}

void SetModeBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    PaxWriteIndirectRegister32(handle, offset,
                               (_PaxWrpReadIndirect(handle, offset) & ~0x1Cu) | bits);
}

// Whether the link is up, as GetLinkState decides it, without its side effects; the link
// control value of the firmware path comes back for the caller that acts on it.
bool LinkUp(PaxAdapterHandle handle, uint16_t* speed) {
    const PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    const uint32_t bank = Port(handle) == 0 ? 0 : PAX_WRP_PORT_STRIDE;
    if (block->FirmwarePhy == 0) {
        if ((_PaxWrpReadIndirect(handle, kLaneStatus + bank) & kLanesAligned) != kLanesAligned)
            return false;
        return (_PaxWrpReadIndirect(handle, PAX_WRP_LINK_STATUS + bank) & kLinkUpBits) ==
               kLinkUpBits;
    }
    if (ReadPhy45(handle, PortPage(handle, 3), PAX_WRP_PHY_FIRMWARE_STATUS) !=
        PAX_WRP_PHY_FIRMWARE_RUNNING)
        return false;
    if ((ReadPhy45(handle, PortPage(handle, 3), PAX_WRP_PHY_LINK) & 0x8000) == 0) return false;
    if (speed != nullptr) *speed = ReadPhy45(handle, PortPage(handle, 7), PAX_WRP_PHY_SPEED);
    return true;
}

// Adds debug mask 0x4 (register writes) for its lifetime while link-reset messages are on.
class LoopbackDebugMask {
  public:
    LoopbackDebugMask() {
        pushed_ = PaxPushDebugMask(PAX_DEBUG_LINK_RESET, PAX_DEBUG_MAC_REGISTER_WRITE, &index_,
                                   1) == PAX_SUCCESS;
    }
    ~LoopbackDebugMask() {
        if (pushed_) PaxPopDebugMask(PAX_DEBUG_LINK_RESET, index_);
    }
    LoopbackDebugMask(const LoopbackDebugMask&) = delete;
    LoopbackDebugMask& operator=(const LoopbackDebugMask&) = delete;

  private:
    uint32_t index_ = 0;
    bool pushed_ = false;
};

}  // namespace

// ---- Identification ---------------------------------------------------------------------------

PaxStatus _PaxWrpIdentifyPhy(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Entering Function _PaxWrpIdentifyPhy.\n");
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    PaxStatus status = PAX_SUCCESS;
    if (block->PhyType == 0) {
        _PaxWrpReadEepromLayout(handle);
        const uint16_t s = _PaxWrpGetEepromSectionStartOffset(handle, PAX_WRP_MAC_SECTION);
        uint16_t typeWord = s;
        uint16_t addressWord = s;
        bool high = false;
        switch (block->Port) {
            case 0:
            case 1:
                typeWord = static_cast<uint16_t>(s + 12);
                addressWord = static_cast<uint16_t>(s + 56);
                high = block->Port == 0;
                break;
            case 2:
            case 3:
                typeWord = static_cast<uint16_t>(s + 13);
                addressWord = static_cast<uint16_t>(s + 57);
                high = block->Port == 2;
                break;
            default:
                break;
        }
        auto byteOf = [high](uint16_t word) -> uint32_t { return high ? word >> 8 : word & 0xFF; };
        uint16_t word = 0;
        status = PaxReadEeprom16(handle, typeWord, &word);
        if (status == PAX_SUCCESS) {
            uint32_t type = byteOf(word);
            if (IsFirmwareType(type)) block->FirmwarePhy = 1;
            block->Clause22Phy = type == 2 || type == 5 ? 1 : 0;
            if (type > PAX_WRP_PHY_TYPE_MAX) type = PAX_WRP_PHY_TYPE_MAX;
            block->PhyType = type;
        }
        status = PaxReadEeprom16(handle, addressWord, &word);
        if (status == PAX_SUCCESS) block->PhyAddress = byteOf(word);
    }
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "_PaxWrpIdentifyPhy: Phy identified as PHY TYPE %d.\n", block->PhyType);
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "_PaxWrpIdentifyPhy: Phy address set to %d.\n",
                         block->PhyAddress);
    return status;
}

// ---- MDIO frames ------------------------------------------------------------------------------

PaxStatus _PaxWrpCheckPhyInterruptStatus(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "Entering Function _PaxWrpCheckPhyInterruptStatus.\n");
    uint32_t value = 0;
    for (uint32_t i = 0; i < PAX_WRP_MDIO_POLLS; ++i) {
        _PaxWrpReadIndirectRegister(handle, PAX_WRP_MDIO_STATUS, &value);
        if ((value & 1) != 0) {
            _PaxWrpWriteIndirectRegister(handle, PAX_WRP_MDIO_STATUS, 1);
            break;
        }
        PaxSleepMicroseconds(1);
    }
    if (value != 0) return PAX_SUCCESS;
    PaxPrintDebugMessage(PAX_DEBUG_PHY_REGISTER_READ | PAX_DEBUG_PHY_REGISTER_WRITE,
                         "PHY Not Responding, interrupt Status = 0x%X.\n", value);
    return PAX_TIMEOUT_ERROR;
}

PaxStatus _PaxWrpReadPhyRegisterClause22(PaxAdapterHandle handle, uint32_t reg, uint16_t* value) {
    const uint32_t address = _PaxWrpBlock(handle)->PhyAddress;
    _PaxWrpWriteIndirectRegister(handle, PAX_WRP_MDIO_CONTROL,
                                 kClause22Read | address << 23 | reg << 18);
    PaxSleepMilliseconds(PAX_WRP_CLAUSE22_WAIT_MS);
    uint32_t frame = 0;
    _PaxWrpReadIndirectRegister(handle, PAX_WRP_MDIO_CONTROL, &frame);
    *value = static_cast<uint16_t>(frame);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpWritePhyRegisterClause22(PaxAdapterHandle handle, uint32_t reg, uint16_t value) {
    const uint32_t address = _PaxWrpBlock(handle)->PhyAddress;
    _PaxWrpWriteIndirectRegister(handle, PAX_WRP_MDIO_CONTROL,
                                 kClause22Write | address << 23 | reg << 18 | value);
    PaxSleepMilliseconds(PAX_WRP_CLAUSE22_WAIT_MS);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpReadPhyRegisterClause45(PaxAdapterHandle handle, uint32_t page, uint32_t reg,
                                         uint16_t* value) {
    PaxPrintDebugMessage(PAX_DEBUG_PHY_REGISTER_READ,
                         "Entering Function _PaxWrpReadPhyRegisterClause45.\n");
    const uint32_t target = _PaxWrpBlock(handle)->PhyAddress << 23 | page << 18;
    _PaxWrpWriteIndirectRegister(handle, PAX_WRP_MDIO_CONTROL, kClause45Address | target | reg);
    PaxStatus status = _PaxWrpCheckPhyInterruptStatus(handle);
    if (status != PAX_SUCCESS) return status;
    _PaxWrpWriteIndirectRegister(handle, PAX_WRP_MDIO_CONTROL, kClause45Read | target);
    status = _PaxWrpCheckPhyInterruptStatus(handle);
    if (status != PAX_SUCCESS) return status;
    uint32_t frame = 0;
    _PaxWrpReadIndirectRegister(handle, PAX_WRP_MDIO_CONTROL, &frame);
    *value = static_cast<uint16_t>(frame);
    PaxPrintDebugMessage(PAX_DEBUG_PHY_REGISTER_READ,
                         "_PaxWrpReadPhyRegisterClause45 returned value %d.\n", *value);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpWritePhyRegisterClause45(PaxAdapterHandle handle, uint32_t page, uint32_t reg,
                                          uint16_t value) {
    PaxPrintDebugMessage(PAX_DEBUG_PHY_REGISTER_WRITE,
                         "Entering Function _PaxWrpWritePhyRegisterClause45.\n");
    const uint32_t target = _PaxWrpBlock(handle)->PhyAddress << 23 | page << 18;
    _PaxWrpWriteIndirectRegister(handle, PAX_WRP_MDIO_CONTROL, kClause45Address | target | reg);
    const PaxStatus status = _PaxWrpCheckPhyInterruptStatus(handle);
    if (status != PAX_SUCCESS) return status;
    _PaxWrpWriteIndirectRegister(handle, PAX_WRP_MDIO_CONTROL, kClause45Write | target | value);
    return _PaxWrpCheckPhyInterruptStatus(handle);
}

// ---- Register slots ---------------------------------------------------------------------------

PaxStatus _PaxWrpReadPhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    if (_PaxWrpBlock(handle)->PhyType == 0) _PaxWrpIdentifyPhy(handle);
    if (_PaxWrpBlock(handle)->Clause22Phy != 0)
        return _PaxWrpReadPhyRegisterClause22(handle, reg, value);
    return _PaxWrpReadPhyRegisterClause45(handle, 1, reg, value);
}

PaxStatus _PaxWrpWritePhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (_PaxWrpBlock(handle)->PhyType == 0) _PaxWrpIdentifyPhy(handle);
    if (_PaxWrpBlock(handle)->Clause22Phy != 0)
        return _PaxWrpWritePhyRegisterClause22(handle, reg, value);
    return _PaxWrpWritePhyRegisterClause45(handle, 1, reg, value);
}

PaxStatus _PaxWrpReadPhyRegister16Ex(PaxAdapterHandle handle, uint32_t page, uint32_t reg,
                                     uint16_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    if (_PaxWrpBlock(handle)->PhyType == 0) {
        const PaxStatus status = _PaxWrpIdentifyPhy(handle);
        if (status != PAX_SUCCESS) return status;
    }
    if (_PaxWrpBlock(handle)->Clause22Phy != 0)
        return _PaxWrpReadPhyRegisterClause22(handle, reg, value);
    return _PaxWrpReadPhyRegisterClause45(handle, page, reg, value);
}

PaxStatus _PaxWrpWritePhyRegister16Ex(PaxAdapterHandle handle, uint32_t page, uint32_t reg,
                                      uint16_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (_PaxWrpBlock(handle)->PhyType == 0) {
        const PaxStatus status = _PaxWrpIdentifyPhy(handle);
        if (status != PAX_SUCCESS) return status;
    }
    if (_PaxWrpBlock(handle)->Clause22Phy != 0)
        return _PaxWrpWritePhyRegisterClause22(handle, reg, value);
    return _PaxWrpWritePhyRegisterClause45(handle, page, reg, value);
}

uint32_t _PaxWrpGetPhyAddress(PaxAdapterHandle handle) {
    return _PaxWrpBlock(handle)->PhyAddress;
}

PaxStatus _PaxWrpGetPhyId(PaxAdapterHandle handle, uint32_t* phyId) {
    if (!PAX_VALID_HANDLE(handle) || phyId == nullptr) return PAX_INVALID_PARAMETER;
    _PaxWrpIdentifyPhy(handle);
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    if (block->PhyType >= 4 && block->PhyType <= 9) {
        if (block->PhyId == 0) {
            const uint16_t high = ReadPhy45(handle, 1, 0x0002);
            const uint16_t low = ReadPhy45(handle, 1, 0x0003);
            block->PhyId = uint32_t{high} << 16 | (low & 0xFFF0);
            block->PhyRevision = low & 0xF;
        }
    } else {
        block->PhyId = 0;
    }
    *phyId = block->PhyId;
    return PAX_SUCCESS;
}

// ---- PHY firmware and set-up ------------------------------------------------------------------

bool _PaxWrpCheckPhyFwHeartbeat(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "Entering Function _PaxWrpCheckPhyFwHeartbeat.\n");
    const uint32_t page = PortPage(handle, 3);
    const uint16_t first = ReadPhy45(handle, page, PAX_WRP_PHY_HEARTBEAT);
    PaxSleepMilliseconds(10);
    const uint16_t second = ReadPhy45(handle, page, PAX_WRP_PHY_HEARTBEAT);
    if (first == second) return false;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "HeartBeat found\n");
    return true;
}

PaxStatus _PaxWrp10gbPhyFw(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Entering Function _PaxWrp10gbPhyFw.\n");
    const uint32_t type = _PaxWrpBlock(handle)->PhyType;
    const bool fourOrEight = type == 4 || type == 8;
    const PhyWrite writes[] = {
        {1, 0x0000, 0x8000},
        {1, 0xC300, 0},
        {1, 0xC316, 10},
        {1, 0xC318, 0x52},
        {1, 0xC302, static_cast<uint16_t>(fourOrEight ? 12 : 4)},
        {1, 0xC319, static_cast<uint16_t>(fourOrEight ? 8 : 0x38)},
        {3, 0x0027, static_cast<uint16_t>(fourOrEight ? 1 : 0x13)},
        {1, 0xC31A, 0x98},
        {3, 0x0026, 0xE00},
        {1, 0xD006, 7},
        {1, 0xD007, 10},
        {1, 0xD008, 9},
        {3, 0x0028, 0xA528},
        {1, 0xC300, 2},
    };
    WriteSequence(handle, writes, sizeof writes / sizeof writes[0]);
    PaxSleepMilliseconds(690);
    for (uint32_t i = 0; i < 10; ++i) {
        PaxSleepMilliseconds(1);
        if (_PaxWrpCheckPhyFwHeartbeat(handle)) return PAX_SUCCESS;
    }
    return PAX_ADAPTER_INIT_FAILED;
}

PaxStatus _PaxWrpResetPhyClause22(PaxAdapterHandle handle) {
    PaxWritePhyRegister16(handle, 0, 0x8000);
    for (uint32_t i = 0; i < 100; ++i)
        if ((ReadPhy(handle, 0) & 0x8000) == 0) return PAX_SUCCESS;
    return PAX_TIMEOUT_ERROR;
}

PaxStatus _PaxWrpSetPhyAutoneg(PaxAdapterHandle handle, uint32_t flag) {
    if (flag != 0) return PAX_NOT_IMPLEMENTED;
    PaxWritePhyRegister16(handle, 0,
                          static_cast<uint16_t>((ReadPhy(handle, 0) & ~0x4000) | 0x1140));
    ReadPhy(handle, 0);
    ReadPhy(handle, 0x17);
    ReadPhy(handle, 0x1E);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrp1gbPhyFw(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Entering Function _PaxWrp1gbPhyFw.\n");
    SetModeBits(handle, kPhyTypeLine + PAX_WRP_PORT_STRIDE * Port(handle), 0x04);
    ReadPhy(handle, 1);
    PaxWritePhyRegister16(handle, 0x17, 0xB000);
    const PaxStatus status = _PaxWrpResetPhyClause22(handle);
    if (status != PAX_SUCCESS) return status;
    _PaxWrpSetPhyAutoneg(handle, 0);
    ReadPhy(handle, 0x19);
    PaxWritePhyRegister16(handle, 0x19, 0xFFEE);
    ReadPhy(handle, 0x19);
    PaxWritePhyRegister16(handle, 4, static_cast<uint16_t>((ReadPhy(handle, 4) & 0xFC1F) | 0xC000));
    ReadPhy(handle, 4);
    PaxWritePhyRegister16(handle, 9, static_cast<uint16_t>(ReadPhy(handle, 9) & ~0x100));
    ReadPhy(handle, 9);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpInitializePhy(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Entering Function _PaxWrpInitializePhy.\n");
    _PaxWrpIdentifyPhy(handle);
    const uint32_t type = _PaxWrpBlock(handle)->PhyType;
    if (type >= 4 && type <= 9) {
        // The PHY mode line of port 0's bank, whatever the port.
        SetModeBits(handle, kPhyTypeLine, 0x15);
        return PAX_SUCCESS;
    }
    if (type == 2) return _PaxWrp1gbPhyFw(handle);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpResetPhy(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Entering Function _PaxWrpResetPhy.\n");
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    const uint32_t type = block->PhyType;
    if (type == 3 || type == 4 || type == 8) {
        PaxStatus status = PAX_SUCCESS;
        if (!_PaxWrpCheckPhyFwHeartbeat(handle)) status = _PaxWrp10gbPhyFw(handle);
        if (status != PAX_SUCCESS) return status;
        for (uint32_t i = 0; i < 600; ++i) {
            const uint16_t value = ReadPhy45(handle, 3, PAX_WRP_PHY_FIRMWARE_STATUS);
            if (i == 0 && value == 0) {
                WritePhy45(handle, 3, 0xE854, 0xC0);
                WritePhy45(handle, 3, 0xE854, 0x40);
            }
            if (value >= PAX_WRP_PHY_FIRMWARE_READY) {
                status = PAX_SUCCESS;
                break;
            }
            status = PAX_ADAPTER_INIT_FAILED;
            PaxSleepMilliseconds(10);
        }
        if (status != PAX_SUCCESS) return status;
        const PhyWrite writes[] = {
            {1, 0xD003, 0}, {1, 0xF00D, 0xFE}, {1, 0xF00E, 0x32}, {1, 0xF00F, 2}, {1, 0xC314, 99},
        };
        for (const PhyWrite& w : writes) WritePhy45(handle, w.device, w.reg, w.value);
        return PAX_SUCCESS;
    }
    if (type == 2) return _PaxWrp1gbPhyFw(handle);
    if (type == 9) {
        const PhyWrite writes[] = {
            {1, 0x0000, 0x8000},
            {1, 0xC300, 0},
            {1, 0xC302, 12},
            {1, 0xC316, 10},
            {1, 0xC318, 0x52},
            {1, 0xC31A, 0x80},
            {3, 0x0026, static_cast<uint16_t>(block->PhyLoopbackRequested != 0 ? 0xE03 : 0xE00)},
            {1, 0xC319, 0x10},
            {3, 0x0027, 0x13},
            {1, 0xD006, 7},
            {1, 0xD007, 10},
            {1, 0xD008, 9},
            {3, 0x0028, 0xA528},
            {3, 0x0022, 0x406D},
            {3, 0x0023, 0x20},
            {1, 0xC300, 2},
            {1, 0xD006, 11},
            {1, 0xD007, 3},
            {1, 0xD008, 4},
        };
        WriteSequence(handle, writes, sizeof writes / sizeof writes[0]);
        PaxSleepMilliseconds(10);
        for (uint32_t i = 0; i < 11; ++i) {
            if (_PaxWrpCheckPhyFwHeartbeat(handle)) return PAX_SUCCESS;
            PaxSleepMilliseconds(100);
        }
        return PAX_ADAPTER_INIT_FAILED;
    }
    return PAX_SUCCESS;
}

// ---- Link -------------------------------------------------------------------------------------

uint32_t _PaxWrpGetMediaType(PaxAdapterHandle handle) {
    const uint32_t type = _PaxWrpBlock(handle)->PhyType;
    if (type == 1) return 3;
    if (type == 4 || type == 8) return 1;
    return 0xFFFF;
}

PaxStatus _PaxWrpGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* capabilities) {
    if (!PAX_VALID_HANDLE(handle) || capabilities == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t type = _PaxWrpBlock(handle)->PhyType;
    *capabilities = type == 1 || (type >= 4 && type <= 9) ? PAX_LINK_10000_FULL : 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpGetLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (settings == nullptr) return PAX_INVALID_PARAMETER;
    std::memcpy(settings, &Adapter(handle)->LinkSettings, sizeof *settings);
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpGetLoopbackMode(PaxAdapterHandle handle, uint32_t* mode) {
    const PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    *mode = 0;
    if (block->FirmwarePhy != 0) {
        if ((ReadPhy45(handle, 4, PAX_WRP_PHY_LOOPBACK) & 0x4000) != 0) *mode = 2;
    } else if (block->PhyType == 1 && block->LoopbackMode == 4) {
        *mode = 4;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxWrpGetLinkState(PaxAdapterHandle handle, PaxLinkState* state) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (state == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus result = PAX_ADAPTER_NO_LINK;
    _PaxWrpGetLoopbackMode(handle, &state->LoopbackMode);
    uint16_t speed = 0;
    if (!LinkUp(handle, &speed)) return result;
    const PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    if (block->FirmwarePhy == 0) {
        state->LinkSpeedDuplex = PAX_LINK_10000_FULL;
    } else {
        state->LinkSpeedDuplex = speed == 0x19 || speed == 0x09 ? PAX_LINK_10000_FULL
                                 : speed == 0x03                ? PAX_LINK_1000_FULL
                                                                : 0;
        const uint32_t p = Port(handle);
        if ((_PaxWrpReadIndirect(handle, kLinkControl + PAX_WRP_PORT_STRIDE * p) & 0x8000) != 0) {
            uint32_t control = 0;
            PaxReadMacRegister32(handle, PAX_WRP_RESET_CONTROL, &control);
            PaxWriteMacRegister32(handle, PAX_WRP_RESET_CONTROL,
                                  control | (p == 0 ? 0x1Du : 0x2Du));
            PaxSleepMilliseconds(500);
        }
    }
    state->LinkEstablished = 1;
    state->MediaPresent = 1;
    state->MediaType = _PaxWrpGetMediaType(handle);
    result = PAX_SUCCESS;
    return result;
}

uint32_t _PaxWrpHasLinkChanged(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    const uint8_t up = LinkUp(handle, nullptr) ? 1 : 0;
    if (up == block->LastLinkState) return 0;
    block->LastLinkState = up;
    return 1;
}

PaxStatus _PaxWrpSetLoopbackMode(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
                         "Entering function _PaxWrpSetLoopbackMode.\n");
    LoopbackDebugMask mask;
    PaxWrpPrivateBlock* block = _PaxWrpBlock(handle);
    const uint32_t mode = settings->LoopbackMode;
    if (mode == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Ensuring loopback mode is not set.\n");
        if (block->FirmwarePhy != 0) {
            if (block->PhyType == 9 && block->PhyLoopbackActive != 0) {
                block->PhyLoopbackRequested = 0;
                block->HardwareReinitRequest = 1;
                _PaxWrpResetAdapter(handle);
                block->PhyLoopbackActive = 0;
                PaxSleepMilliseconds(10);
            }
            const uint16_t value = ReadPhy45(handle, 4, PAX_WRP_PHY_LOOPBACK);
            if ((value & 0x4000) != 0)
                WritePhy45(handle, 4, PAX_WRP_PHY_LOOPBACK, static_cast<uint16_t>(value & ~0x4000));
            PaxSleepMilliseconds(10);
        }
        block->LoopbackMode = 0;
    } else if (mode == 2 || mode == 3) {
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Setting PHY loopback mode.\n");
        if (block->FirmwarePhy != 0) {
            if (block->PhyType == 9) {
                block->PhyLoopbackRequested = 1;
                if (block->PhyLoopbackActive == 0) {
                    block->PhyLoopbackActive = 1;
                    block->HardwareReinitRequest = 1;
                    _PaxWrpResetAdapter(handle);
                    PaxSleepMilliseconds(10);
                }
            }
            const uint16_t value = ReadPhy45(handle, 4, PAX_WRP_PHY_LOOPBACK);
            WritePhy45(handle, 4, PAX_WRP_PHY_LOOPBACK, static_cast<uint16_t>(value | 0x4000));
            PaxSleepMilliseconds(10);
            block->LoopbackMode = 2;
        }
    } else if (mode == 4 && block->PhyType == 1) {
        block->LoopbackMode = 4;
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET,
                             "Invalid Loopback Mode %x specified - not setting loopback.\n", mode);
        block->LoopbackMode = 0;
        settings->LoopbackMode = 0;
    }
    return PAX_SUCCESS;
}

PaxStatus PaxWrpResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings,
                          PaxLinkState* linkState) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_LINK_RESET,
                         "Entering PaxWrpResetLink ....\n");
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxStatus result = 1;
    PaxLinkSettings scratch{};
    PaxLinkSettings* record = nullptr;
    if (settings != nullptr) {
        std::memcpy(&adapter->LinkSettings, settings, sizeof *settings);
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "PaxWrpResetLink - New specified settings:\n");
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " AutoNegEnabled               = %d\n",
                             settings->AutoNegEnabled);
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " AutoNegAdvertisedFlowControl = 0x%X\n",
                             settings->AutoNegAdvertisedFlowControl);
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                             settings->AutoNegAdvertisedSpeedDuplex);
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " ForcedSpeedDuplex            = 0x%X\n",
                             settings->ForcedSpeedDuplex);
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " LoopbackMode                 = 0x%X\n",
                             settings->LoopbackMode);
        record = settings;
    } else if (PaxGetLinkSettings(handle, &scratch) == PAX_SUCCESS) {
        record = &scratch;
    }
    if (record == nullptr) {
        result = PAX_NOT_ENOUGH_SPACE;
    } else {
        if (record->LoopbackMode != 0) {
            result = PAX_SUCCESS;
        } else {
            PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "PAX_LOOPBACK_MODE_NONE is set\n");
            uint32_t capabilities = 0;
            PaxGetLinkCapabilities(handle, &capabilities);
            if (record->AutoNegEnabled == 1) {
                PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Autoneg link reset\n");
                if ((record->AutoNegAdvertisedSpeedDuplex & ~capabilities) == 0)
                    result = PAX_SUCCESS;
            } else if ((record->ForcedSpeedDuplex & ~capabilities) == 0) {
                result = PAX_SUCCESS;
                PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Forced link reset\n");
            } else {
                PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Forcing an unsupported speed\n");
            }
        }
        std::memcpy(&adapter->LinkSettings, record, sizeof *record);
        _PaxWrpSetLoopbackMode(handle, record);
    }
    if (linkState != nullptr) PaxGetLinkState(handle, linkState);
    PaxSleepMilliseconds(10);
    return result;
}
