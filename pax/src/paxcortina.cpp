// External-PHY EEPROM through the PHY's EEPROM command registers, and the clause-45 PHY reset.
#include "pax/src/paxcortina.h"

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxphynvm.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

using namespace cseeprom;

namespace {

void Enter(const char* name) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n", name);
}

uint8_t BusAddress(PaxAdapterHandle handle) {
    return static_cast<uint8_t>(PaxGetAdapterStructure(handle)->PhyEepromWord & 0xFF);
}

// Fills the adapter's record for a PHY found at `address` (or reports that none was found).
PaxStatus Detected(PaxAdapterHandle handle, bool found, uint32_t address, PaxPhyEepromInfo* info) {
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    PaxStatus result = PAX_INVALID_PARAMETER;
    if (found) {
        adapter->PhyEepromWord = address;
        adapter->PhyEepromInfo.Size = kEepromSize;
        adapter->PhyEepromInfo.Valid = 1;
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Detected Cortina PHY at address 0x%04X\n",
                             address);
        result = PAX_SUCCESS;
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Unable to detect Cortina PHY!\n");
    }
    if (info != nullptr && info != &adapter->PhyEepromInfo) *info = adapter->PhyEepromInfo;
    return result;
}

// Polls the EEPROM status until the command is done; `failure` when it never is.
PaxStatus WaitDone(PaxAdapterHandle handle, PaxStatus failure) {
    for (uint32_t poll = 0; poll < kCommandPolls; ++poll) {
        uint16_t status = 0;
        PaxStatus result = PaxReadPhyRegister16(handle, kStatus, &status);
        if (result != PAX_SUCCESS) return result;
        if ((status & kDone) != 0) return PAX_SUCCESS;
        PaxSleepMilliseconds(kCommandPollMs);
    }
    return failure;
}

// The pause of an image transfer: ownership is given back for a moment and taken again.
PaxStatus Pause(PaxAdapterHandle handle) {
    PaxReleasePhyFlashOwnership(handle);
    PaxSleepMilliseconds(kBreakMs);
    return PaxAcquirePhyFlashOwnership(handle);
}

}  // namespace

// ---- Register access ----------------------------------------------------------------------

PaxStatus _PaxCortinaReadPhyRegister16Mdio(PaxAdapterHandle handle, uint32_t reg, uint16_t* value) {
    PaxStatus result = PaxSetPhyAddress(handle, BusAddress(handle));
    if (result != PAX_SUCCESS) return result;
    return PaxReadPhyRegister16Ex(handle, 0, reg, value);
}

PaxStatus _PaxCortinaWritePhyRegister16Mdio(PaxAdapterHandle handle, uint32_t reg, uint16_t value) {
    PaxStatus result = PaxSetPhyAddress(handle, BusAddress(handle));
    if (result != PAX_SUCCESS) return result;
    return PaxWritePhyRegister16Ex(handle, 0, reg, value);
}

PaxStatus _PaxCortinaReadPhyRegister16I2C(PaxAdapterHandle handle, uint32_t reg, uint16_t* value) {
    return PaxReadI2CCombined(handle, static_cast<uint16_t>(reg), value, BusAddress(handle));
}

PaxStatus _PaxCortinaWritePhyRegister16I2C(PaxAdapterHandle handle, uint32_t reg, uint16_t value) {
    return PaxWriteI2CCombined(handle, static_cast<uint16_t>(reg), value, BusAddress(handle));
}

// ---- Detection ----------------------------------------------------------------------------

PaxStatus _PaxCortinaDetectMdioPhyEeprom(PaxAdapterHandle handle, PaxPhyEepromInfo* info) {
    Enter("_PaxCortinaDetectMdioPhyEeprom");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t phyId = 0;
    PaxGetPhyId(handle, &phyId);
    uint16_t chip = 0;
    if (PaxReadPhyRegister16Ex(handle, 0, kChipId, &chip) == PAX_SUCCESS && chip == kChipIdValue)
        return Detected(handle, true, PaxGetPhyAddress(handle), info);
    for (uint32_t address = 0; address < 32; ++address) {
        if (PaxSetPhyAddress(handle, address) != PAX_SUCCESS) continue;
        if (PaxReadPhyRegister16Ex(handle, 0, kChipId, &chip) == PAX_SUCCESS &&
            chip == kChipIdValue)
            return Detected(handle, true, address, info);
    }
    return Detected(handle, false, 0, info);
}

PaxStatus _PaxCortinaDetectI2CPhyEeprom(PaxAdapterHandle handle, PaxPhyEepromInfo* info) {
    Enter("_PaxCortinaDetectI2CPhyEeprom");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t phyId = 0;
    PaxGetPhyId(handle, &phyId);
    uint16_t chip = 0;
    if (PaxReadI2CCombined(handle, kChipId, &chip, kDefaultI2cAddress) == PAX_SUCCESS &&
        chip == kChipIdValue)
        return Detected(handle, true, kDefaultI2cAddress, info);
    for (uint32_t address = 0; address < 256; address += 2) {
        if (PaxReadI2CCombined(handle, kChipId, &chip, static_cast<uint8_t>(address)) ==
                PAX_SUCCESS &&
            chip == kChipIdValue)
            return Detected(handle, true, address, info);
    }
    return Detected(handle, false, 0, info);
}

uint32_t _PaxCortinaGetPhyAddress(PaxAdapterHandle handle) {
    PaxPhyEepromInfo info{};
    PaxGetPhyEepromInfo(handle, &info);
    return BusAddress(handle);
}

// ---- Bytes --------------------------------------------------------------------------------

PaxStatus _PaxCortinaReadPhyEeprom8Unlocked(PaxAdapterHandle handle, uint32_t address,
                                            uint8_t* value) {
    Enter("_PaxCortinaReadPhyEeprom8Unlocked");
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus result = PaxWritePhyRegister16(handle, kAddress, static_cast<uint16_t>(address));
    if (result == PAX_SUCCESS) result = PaxWritePhyRegister16(handle, kCommand, kCommandRead);
    if (result == PAX_SUCCESS) result = WaitDone(handle, PAX_EEPROM_READ_FAILED);
    uint16_t data = 0;
    if (result == PAX_SUCCESS) result = PaxReadPhyRegister16(handle, kReadData, &data);
    if (result == PAX_SUCCESS) *value = static_cast<uint8_t>(data);
    return result;
}

PaxStatus _PaxCortinaWritePhyEeprom8Unlocked(PaxAdapterHandle handle, uint32_t address,
                                             uint8_t value) {
    Enter("_PaxCortinaWritePhyEeprom8Unlocked");
    PaxStatus result = PaxWritePhyRegister16(handle, kAddress, static_cast<uint16_t>(address));
    if (result == PAX_SUCCESS) result = PaxWritePhyRegister16(handle, kWriteData, value);
    if (result == PAX_SUCCESS) result = PaxWritePhyRegister16(handle, kCommand, kCommandWrite);
    if (result == PAX_SUCCESS) result = WaitDone(handle, PAX_EEPROM_WRITE_FAILURE);
    return result;
}

PaxStatus _PaxCortinaReadPhyEeprom8(PaxAdapterHandle handle, uint32_t address, uint8_t* value) {
    PaxStatus result = PaxAcquirePhyFlashOwnership(handle);
    if (result != PAX_SUCCESS) return result;
    result = _PaxCortinaReadPhyEeprom8Unlocked(handle, address, value);
    PaxReleasePhyFlashOwnership(handle);
    return result;
}

PaxStatus _PaxCortinaWritePhyEeprom8(PaxAdapterHandle handle, uint32_t address, uint8_t value) {
    PaxStatus result = PaxAcquirePhyFlashOwnership(handle);
    if (result != PAX_SUCCESS) return result;
    result = _PaxCortinaWritePhyEeprom8Unlocked(handle, address, value);
    PaxReleasePhyFlashOwnership(handle);
    return result;
}

PaxStatus _PaxCortinaErasePhyEeprom(PaxAdapterHandle handle) {
    Enter("_PaxCortinaErasePhyEeprom");
    return _PaxCortinaWritePhyEeprom8(handle, 0, 0);
}

PaxStatus _PaxCortinaReloadPhyEeprom(PaxAdapterHandle handle) {
    Enter("_PaxCortinaReloadPhyEeprom");
    PaxSleepMilliseconds(100);
    PaxStatus result = PaxWritePhyRegister16(handle, kReload, kReloadMagic);
    if (result == PAX_SUCCESS) PaxSleepMilliseconds(500);
    return result;
}

// ---- Images -------------------------------------------------------------------------------

PaxStatus _PaxCortinaReadPhyEepromImage(PaxAdapterHandle handle, void* buffer, uint32_t count,
                                        PaxProgressCallback progress) {
    Enter("_PaxCortinaReadPhyEepromImage");
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Past the 16-bit address space the addresses would wrap to the start again.
    uint32_t limit = count < kAddressSpace ? count : kAddressSpace;
    PaxStatus result = PaxAcquirePhyFlashOwnership(handle);
    if (result != PAX_SUCCESS) return result;
    for (uint32_t i = 0; i < limit; ++i) {
        result = _PaxCortinaReadPhyEeprom8Unlocked(handle, i, &bytes[i]);
        if (result != PAX_SUCCESS) break;
        if (i % 256 == 0 && progress != nullptr)
            progress(static_cast<uint32_t>(uint64_t{i} * 100 / count));
        if (i % kBreakEvery == 0) {
            result = Pause(handle);
            if (result != PAX_SUCCESS) break;
        }
    }
    PaxReleasePhyFlashOwnership(handle);
    return result;
}

PaxStatus _PaxCortinaWritePhyEepromImage(PaxAdapterHandle handle, const void* image,
                                         uint32_t length, uint32_t /*flags*/,
                                         PaxProgressCallback progress) {
    Enter("_PaxCortinaWritePhyEepromImage");
    if (image == nullptr || length == 0 || length > kAddressSpace) return PAX_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(image);
    PaxStatus result = PaxAcquirePhyFlashOwnership(handle);
    if (result == PAX_SUCCESS) result = PaxWritePhyRegister16(handle, kImageWrite, 1);
    if (result == PAX_SUCCESS) {
        // Byte 0 marks the image valid: it stays 0 until every other byte is written.
        _PaxCortinaWritePhyEeprom8Unlocked(handle, 0, 0);
        for (uint32_t i = 1; i < length; ++i) {
            result = _PaxCortinaWritePhyEeprom8Unlocked(handle, i, bytes[i]);
            if (result != PAX_SUCCESS) break;
            if (i % 256 == 0 && progress != nullptr)
                progress(static_cast<uint32_t>(uint64_t{i} * 100 / length));
            if (i % kBreakEvery == 0) {
                result = Pause(handle);
                if (result != PAX_SUCCESS) break;
            }
        }
        bool written = result == PAX_SUCCESS;
        if (written) result = _PaxCortinaWritePhyEeprom8Unlocked(handle, 0, bytes[0]);
        if (!written || result == PAX_SUCCESS) {
            // 100 only for an image that was written whole: after a failure it would tell the
            // caller's progress display the opposite of the result.
            if (written && progress != nullptr) progress(100);
            PaxStatus step = PaxWritePhyRegister16(handle, kImageWrite, 0);
            if (step == PAX_SUCCESS)
                step = PaxWritePhyRegister16(handle, kImageDone, kImageDoneValue);
            if (written) result = step;
        }
    }
    PaxReleasePhyFlashOwnership(handle);
    if (result != PAX_SUCCESS) return result;
    return _PaxCortinaReloadPhyEeprom(handle);
}

PaxStatus _PaxCortinaGetPhyFirmwareVersion(PaxAdapterHandle handle, uint32_t* version) {
    Enter("_PaxCortinaGetPhyFirmwareVersion");
    if (version == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t value = 0;
    PaxStatus result = PaxReadPhyRegister16(handle, kFirmwareVersion, &value);
    if (result == PAX_SUCCESS) *version = value;
    return result;
}

// ---- PHY reset ----------------------------------------------------------------------------

PaxStatus _PaxCortinaResetPhy(PaxAdapterHandle handle) {
    constexpr uint32_t kLog = PAX_DEBUG_PHY_NVM;
    uint16_t control = 0;
    PaxStatus result = PaxReadPhyRegister16Ex(handle, 1, 0, &control);
    if (result != PAX_SUCCESS) {
        PaxPrintDebugMessage(kLog, "Can't read control register.\n");
        return result;
    }
    result = PaxWritePhyRegister16Ex(handle, 1, 0, static_cast<uint16_t>(control | 0x8000));
    if (result != PAX_SUCCESS) {
        PaxPrintDebugMessage(kLog, "Can't write control register.\n");
        return result;
    }
    for (uint32_t waits = 0; waits < kResetPolls; ++waits) {
        result = PaxReadPhyRegister16Ex(handle, 1, 0, &control);
        if (result != PAX_SUCCESS) {
            PaxPrintDebugMessage(kLog, "Can't read control register.\n");
            return result;
        }
        if ((control & 0x8000) == 0) {
            PaxPrintDebugMessage(kLog, "PHY reset is done after %d ms.\n",
                                 static_cast<int>(kResetPollMs * waits));
            return PAX_SUCCESS;
        }
        PaxSleepMilliseconds(kResetPollMs);
    }
    return PAX_TIMEOUT_ERROR;
}
