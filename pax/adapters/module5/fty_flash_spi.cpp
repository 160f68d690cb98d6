// The Kelvane parts' SPI flash controller of blank and debug mode: reads and writes of up to a
// block through its command registers, sector and whole-flash erase, the discovery of the
// flash size in debug mode, and the whole-image write through it.
#include <cstring>

#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_flash_shared.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

using namespace fty_flash;

// ---- Kelvane SPI controller --------------------------------------------------------------

namespace {

constexpr uint32_t kZrnEraseCount = 16;
constexpr uint32_t kZrnWriteAttempts = 4;
constexpr uint32_t kZrnFirstStep = 0x400000;
constexpr uint32_t kZrnLastStep = 0x1000;

bool ZrnBusy(PaxAdapterHandle handle, uint32_t intervalMs) {
    return _PaxFtyWaitWhileFlashBusy(handle, kBusyLimitMs, intervalMs);
}

}  // namespace

PaxStatus _PaxZrnReadFlash(PaxAdapterHandle handle, uint32_t offset, uint8_t* buffer,
                           uint32_t count) {
    if (buffer == nullptr || (count > FTY_SPI_MAX_BYTES && count % 4 != 0))
        return PAX_INVALID_PARAMETER;
    if (ZrnBusy(handle, 1)) {
        PaxPrintDebugMessage(kFlash, "ERROR: Flash is busy. Read did not succeed.\n");
        return PAX_RESOURCE_UNAVAILABLE;
    }
    SetReg(handle, FTY_REG_SPI_OPERATION, FTY_SPI_OPERATION_READ);
    SetReg(handle, FTY_REG_SPI_ADDRESS, offset);
    SetReg(handle, FTY_REG_SPI_COUNT, count);
    SetReg(handle, FTY_REG_SPI_COMMAND,
           FTY_SPI_COMMAND_START_READ | ((count / 4) << FTY_SPI_COMMAND_DWORDS_SHIFT));
    if (ZrnBusy(handle, 1)) {
        PaxPrintDebugMessage(
            kFlash, "ERROR: Flash is busy. Read flash dword failed (Offset: 0x%X).\n", offset);
        return PAX_FLASH_READ_FAILED;
    }
    const uint32_t result = Reg(handle, FTY_REG_SPI_RESULT);
    if ((result & FTY_SPI_RESULT_SIZE_MISMATCH) != 0) {
        PaxPrintDebugMessage(kFlash,
                             "ERROR: Read flash dword failed, expected data size mismatch (Offset: "
                             "0x%X).\n",
                             offset);
        return PAX_FLASH_READ_FAILED;
    }
    if ((result & FTY_SPI_RESULT_FAILED) != 0) {
        PaxPrintDebugMessage(kFlash, "ERROR: Read flash dword failed (Offset: 0x%X).\n", offset);
        return PAX_FLASH_READ_FAILED;
    }
    for (uint32_t i = 0; i < count; i += 4) {
        const uint32_t v = Reg(handle, FTY_REG_SPI_READ_DATA);
        for (uint32_t k = 0; k < 4 && i + k < count; ++k)
            buffer[i + k] = static_cast<uint8_t>(v >> 8 * k);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxZrnReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t b[4] = {};
    PaxStatus s = _PaxZrnReadFlash(handle, offset, b, 4);
    *value = b[0];
    return s;
}

PaxStatus _PaxZrnReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t b[4] = {};
    PaxStatus s = _PaxZrnReadFlash(handle, offset, b, 4);
    *value = static_cast<uint16_t>(b[0] | b[1] << 8);
    return s;
}

PaxStatus _PaxZrnReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t b[4] = {};
    PaxStatus s = _PaxZrnReadFlash(handle, offset, b, 4);
    *value = _PaxFtyImageDword(b, 0);
    return s;
}

PaxStatus _PaxZrnDiscoverFlashSize(PaxAdapterHandle handle, uint32_t* size) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxZrnDiscoverFlashSize");
    uint32_t found = 0;
    bool failed = false;
    for (uint32_t step = kZrnFirstStep; step >= kZrnLastStep; step /= 2) {
        found = failed ? found - step : found + step;
        uint32_t value = 0;
        failed = _PaxZrnReadFlash32(handle, found, &value) != PAX_SUCCESS;
    }
    if (!failed)
        found += kZrnLastStep;
    else if (found == kZrnLastStep)
        found = 0;
    if (size != nullptr) *size = found;
    return PAX_SUCCESS;
}

PaxStatus _PaxZrnGetFlashSize(PaxAdapterHandle handle, uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    FlashInfo& f = Flash(handle);
    if (p != nullptr && p->FirmwareDebugMode == 1 && p->ZrnFlashState == 0) {
        uint32_t discovered = 0;
        _PaxZrnDiscoverFlashSize(handle, &discovered);
        f.FlashChipSize = discovered;
        PaxPrintDebugMessage(kFlash, "Flash size updated to: 0x%X (debug mode ON).\n", discovered);
        p->ZrnFlashState = 1;
        // A flash that answered none of the probes keeps its window and size: a window of no
        // bytes would leave nothing mapped to read, and an unmapped window has nothing to redo.
        if (f.FlashAddress != nullptr && discovered != 0) {
            PaxUnmapPhysicalAddress(f.FlashAddress, static_cast<uint32_t>(f.FlashBarAddress),
                                    static_cast<uint32_t>(f.FlashBarAddress >> 32), f.FlashSize);
            f.FlashAddress = nullptr;
            f.FlashSize = discovered;
            uint32_t length = f.FlashSize;
            void* mapped = nullptr;
            if (PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(f.FlashBarAddress),
                                      static_cast<uint32_t>(f.FlashBarAddress >> 32),
                                      &length) == PAX_SUCCESS)
                f.FlashAddress = mapped;
            PaxPrintDebugMessage(kFlash, "%s: Flash was re-mapped.\n", "_PaxZrnGetFlashSize");
        }
    }
    *size = f.FlashSize;
    return PAX_SUCCESS;
}

PaxStatus _PaxZrnEraseFlashSector(PaxAdapterHandle handle, uint32_t sector) {
    const uint32_t offset = (sector & 0xFFFFFF) << 12;
    uint32_t flashSize = 0;
    if (PaxGetFlashSize(handle, &flashSize) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: Get flash size failed.\n");
        return PAX_FLASH_ERASE_FAILED;
    }
    if (offset >= flashSize) {
        PaxPrintDebugMessage(kFlash, "ERROR: Offset out of flash size.\n");
        return PAX_INVALID_PARAMETER;
    }
    if (ZrnBusy(handle, kBusyPollMs)) {
        PaxPrintDebugMessage(kFlash, "ERROR: Flash is busy. Erase did not succeed.\n");
        return PAX_FLASH_ERASE_FAILED;
    }
    SetReg(handle, FTY_REG_SPI_OPERATION, FTY_SPI_OPERATION_ERASE);
    SetReg(handle, FTY_REG_SPI_ADDRESS, offset);
    SetReg(handle, FTY_REG_SPI_COUNT, kZrnEraseCount);
    SetReg(handle, FTY_REG_SPI_COMMAND, FTY_SPI_COMMAND_START_WRITE);
    if (ZrnBusy(handle, kBusyPollMs)) {
        PaxPrintDebugMessage(kFlash,
                             "ERROR: Flash is busy. Erase failed in the middle of operation "
                             "(Offset: 0x%X).\n",
                             offset);
        return PAX_FLASH_ERASE_FAILED;
    }
    if ((Reg(handle, FTY_REG_SPI_RESULT) & FTY_SPI_RESULT_FAILED) != 0) {
        PaxPrintDebugMessage(
            kFlash, "ERROR: Erase flash sector failed, try one more time (Offset: 0x%X).\n",
            offset);
        return PAX_FLASH_ERASE_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxZrnEraseFlashImage(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxZrnEraseFlashImage");
    uint32_t flashSize = 0;
    PaxStatus status = PaxGetFlashSize(handle, &flashSize);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: Get flash size failed.\n");
        return status;
    }
    PaxPrintDebugMessage(kFlash, "Flash erase started.\n");
    for (uint32_t s = 0; s < flashSize / kSectorBytes && status == PAX_SUCCESS; ++s)
        status = _PaxZrnEraseFlashSector(handle, s);
    PaxPrintDebugMessage(kFlash, "Flash erase done.\n");
    return status;
}

PaxStatus _PaxZrnWriteFlash(PaxAdapterHandle handle, uint32_t offset, const uint8_t* data,
                            uint32_t count) {
    if (data == nullptr || (count > FTY_SPI_MAX_BYTES && count % 4 != 0))
        return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(kFlash, "Write flash: offset 0x%X, size %dB.\n", offset, count);
    if (ZrnBusy(handle, 1)) {
        PaxPrintDebugMessage(kFlash, "ERROR: Write flash not started - flash is busy.\n");
        return PAX_RESOURCE_UNAVAILABLE;
    }
    SetReg(handle, FTY_REG_SPI_OPERATION, FTY_SPI_OPERATION_WRITE);
    SetReg(handle, FTY_REG_SPI_ADDRESS, offset);
    SetReg(handle, FTY_REG_SPI_COUNT, count);
    for (uint32_t i = 0; i < count; i += 4) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < 4; ++k)
            v |= uint32_t{i + k < count ? data[i + k] : 0xFFu} << 8 * k;
        SetReg(handle, FTY_REG_SPI_WRITE_DATA, v);
    }
    SetReg(handle, FTY_REG_SPI_COMMAND, FTY_SPI_COMMAND_START_WRITE);
    if (ZrnBusy(handle, 1)) {
        PaxPrintDebugMessage(kFlash, "ERROR: Write flash failed - flash is busy.\n");
        return PAX_FLASH_READ_FAILED;
    }
    const uint32_t result = Reg(handle, FTY_REG_SPI_RESULT);
    if ((result & FTY_SPI_RESULT_SIZE_MISMATCH) != 0) {
        PaxPrintDebugMessage(kFlash, "ERROR: Write flash failed - expected data size mismatch.\n");
        return PAX_FLASH_READ_FAILED;
    }
    if ((result & FTY_SPI_RESULT_FAILED) != 0) {
        PaxPrintDebugMessage(kFlash, "ERROR: Write flash failed - error on SPI.\n");
        return PAX_FLASH_READ_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxZrnWriteFlash32(PaxAdapterHandle handle, uint32_t offset, const uint8_t* data) {
    return _PaxZrnWriteFlash(handle, offset, data, 4);
}

PaxStatus _PaxZrnWriteFlashSector(PaxAdapterHandle handle, uint32_t sector, const uint8_t* data,
                                  uint32_t length) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxZrnWriteFlashSector");
    if (data == nullptr || length < kSectorBytes) {
        PaxPrintDebugMessage(kFlash, "ERROR: InvalidParameter\n");
        return PAX_INVALID_PARAMETER;
    }
    PaxStatus status = _PaxZrnEraseFlashSector(handle, sector);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "ERROR: failed to erase sector: 0x%X\n",
                             sector * kSectorBytes);
        return status;
    }
    for (uint32_t at = 0; at < kSectorBytes; at += FTY_SPI_MAX_BYTES) {
        status =
            _PaxZrnWriteFlash(handle, sector * kSectorBytes + at, data + at, FTY_SPI_MAX_BYTES);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: failed to write sector: 0x%X, byte: 0x%X\n",
                                 sector * kSectorBytes, at);
            return status;
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxZrnWriteFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                   uint32_t flags, PaxProgressCallback progress) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_PaxZrnWriteFlashImageEx");
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    const bool holds = FlashHoldsImage(handle);
    const bool keepMacs = holds && (flags & PAX_FTY_UPDATE_SKIP_MAC) == 0;
    PaxStatus status = PAX_SUCCESS;
    if (keepMacs) {
        PaxPrintDebugMessage(kFlash, "Valid image found in flash - preserve MAC addresses\n");
        status =
            CarryMacAddresses(handle, image, size, "ERROR: Problem getting SR module pointer\n");
        if (status != PAX_SUCCESS) return status;
    }
    const bool owned = Flash(handle).WriteOwnershipHeld != 0;
    if (!owned) {
        status = PaxAcquireFlashOwnership(handle, true);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: Failed to acquire flash ownership\n");
            return status;
        }
    }
    auto finish = [&](PaxStatus s) {
        if (!owned) PaxReleaseFlashOwnership(handle);
        return s;
    };
    const bool erased = (flags & PAX_FTY_UPDATE_NO_ERASE) == 0;
    if (erased) {
        status = PaxEraseFlashImage(handle);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: Flash erase failed\n");
            return finish(status);
        }
    }
    PaxPrintDebugMessage(kFlash, "Flash write started.\n");
    const auto* bytes = static_cast<const uint8_t*>(image);
    for (uint32_t offset = 0; offset + 4 <= size; offset += 4) {
        if (progress != nullptr && offset % 10000 == 0)
            progress(static_cast<uint32_t>(uint64_t{offset} * 100 / size));
        uint32_t group = 0;
        std::memcpy(&group, bytes + offset, 4);
        // Erased flash already holds the ones; flash this write did not erase is read first.
        if (erased && group == 0xFFFFFFFF) continue;
        if (!erased) {
            const Target target = TargetOf(handle, offset, bytes + offset, 4);
            if (target == Target::kHeld) continue;
            if (target == Target::kNotErased) return finish(NotErased(offset));
        }
        for (uint32_t attempt = 0; attempt < kZrnWriteAttempts; ++attempt) {
            status = _PaxZrnWriteFlash(handle, offset, bytes + offset, 4);
            if (status == PAX_SUCCESS) break;
        }
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash,
                                 "ERROR: Flash write failed on offset 0x%X (Status: 0x%X).\n",
                                 offset, status);
            return finish(status);
        }
    }
    PaxPrintDebugMessage(kFlash, "Flash write done.\n");
    if (keepMacs) {
        status = _PaxFtyBlankFlashUpdateChecksum(handle);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "ERROR: Failed to update checksum\n");
            return finish(status);
        }
    }
    if (progress != nullptr) progress(100);
    return finish(PAX_SUCCESS);
}

PaxStatus _PaxZrnWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                 PaxProgressCallback progress) {
    return _PaxZrnWriteFlashImageEx(handle, image, size, 0, progress);
}
