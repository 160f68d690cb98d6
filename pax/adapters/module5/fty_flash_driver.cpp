// The 40 GbE flash through the network base driver, for a platform that has such a driver: the
// driver's status, flash reads, and module reads, writes, updates and FPA erase, each retried
// while the driver answers "Flash is busy". Here every one of the driver's hooks answers
// "Not Implemented".
#include <cstring>

#include "pax/adapters/module5/fty_flash_shared.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

using namespace fty_flash;

// ---- Flash through the network base driver -----------------------------------------------

namespace {

constexpr uint32_t kDriverBusyUs = 100000;
constexpr uint32_t kDriverBusyLimitUs = 180000000;
constexpr uint32_t kDriverPageBytes = 4096;

// A base-driver hook called again after 100 ms while it answers "Flash is busy", for 180 s.
template <typename Hook>
PaxStatus DriverRetry(Hook hook) {
    PaxStatus status = hook();
    for (uint32_t waited = 0; status == PAX_FLASH_BUSY && waited < kDriverBusyLimitUs;
         waited += kDriverBusyUs) {
        PaxSleepMicroseconds(kDriverBusyUs);
        status = hook();
    }
    return status;
}

}  // namespace

PaxStatus _PaxFtyBaseDriverReadStatus(PaxAdapterHandle handle) {
    uint8_t byte = 0;
    const PaxStatus status =
        DriverRetry([&] { return _PaxBaseDriverGetStatusOs(handle, 6, 15, 0, &byte, 1); });
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Reading driver status failed with error 0x%X.\n", status);
        return PAX_IO_FAILURE;
    }
    switch (byte) {
        case 0:
            return PAX_SUCCESS;
        case 1:
            return PAX_FLASH_READ_ACTIVE;
        case 2:
            return PAX_FLASH_WRITE_ACTIVE;
        case 3:
        case 4:
            return PAX_FLASH_BUSY;
        default:
            PaxPrintDebugMessage(kFlash, "Unexpected status returned from driver.\n");
            return PAX_FLASH_READ_FAILED;
    }
}

PaxStatus _PaxFtyWaitForDriverStatus(PaxAdapterHandle handle, uint32_t limitMs, uint32_t stepUs) {
    if (stepUs == 0 || limitMs == 0 || uint64_t{limitMs} * 1000 < stepUs) return PAX_SUCCESS;
    PaxStatus status = PAX_TIMEOUT_ERROR;
    for (uint64_t waited = 0; waited < uint64_t{limitMs} * 1000; waited += stepUs) {
        status = _PaxFtyBaseDriverReadStatus(handle);
        PaxPrintDebugMessage(kFlash, "Returned status from driver 0x%X.\n", status);
        if (status != PAX_FLASH_READ_FAILED && status != PAX_FLASH_BUSY) break;
        PaxSleepMicroseconds(stepUs);
        status = PAX_TIMEOUT_ERROR;
    }
    if (status == PAX_FLASH_READ_ACTIVE || status == PAX_FLASH_WRITE_ACTIVE) return PAX_SUCCESS;
    return status;
}

PaxStatus _PaxFtyBaseDriverAcquireNvm(PaxAdapterHandle, bool) {
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyBaseDriverReleaseNvm(PaxAdapterHandle) {
    return PAX_SUCCESS;
}

namespace {

PaxStatus DriverRead(PaxAdapterHandle handle, uint32_t offset, void* data, uint32_t length) {
    return DriverRetry([&] { return _PaxBaseDriverReadFlashOs(handle, 0, offset, data, length); });
}

PaxStatus DriverSmallRead(PaxAdapterHandle handle, uint32_t offset, uint32_t width, void* out) {
    uint32_t size = 0;
    const PaxStatus status = PaxGetFlashSize(handle, &size);
    if (status != PAX_SUCCESS) return status;
    if (uint64_t{offset} + width > size) return PAX_FLASH_INDEX_OUT_OF_RANGE;
    return DriverRead(handle, offset, out, width);
}

}  // namespace

PaxStatus _PaxFtyBaseDriverReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    return DriverSmallRead(handle, offset, 1, value);
}

PaxStatus _PaxFtyBaseDriverReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    if (offset / kDriverPageBytes == (offset + 1) / kDriverPageBytes)
        return DriverSmallRead(handle, offset, 2, value);
    uint8_t low = 0, high = 0;
    PaxStatus status = _PaxFtyBaseDriverReadFlash8(handle, offset, &low);
    if (status == PAX_SUCCESS) status = _PaxFtyBaseDriverReadFlash8(handle, offset + 1, &high);
    *value = static_cast<uint16_t>(low | high << 8);
    return status;
}

PaxStatus _PaxFtyBaseDriverReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    return DriverSmallRead(handle, offset, 4, value);
}

PaxStatus _PaxFtyBaseDriverGetFlashSize(PaxAdapterHandle handle, uint32_t* size) {
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    FlashInfo& f = Flash(handle);
    if (f.FlashChipSize != 0) {
        *size = f.FlashChipSize;
        PaxPrintDebugMessage(kFlash, "Flash size read from structure.\n");
        return PAX_SUCCESS;
    }
    for (uint32_t probe : {0x800000u, 0x400000u, 0x200000u}) {
        uint8_t b = 0;
        if (DriverRead(handle, probe - 1, &b, 1) == PAX_SUCCESS) {
            f.FlashChipSize = probe;
            *size = probe;
            PaxPrintDebugMessage(kFlash, "Read flash size is %d.\n", probe);
            return PAX_SUCCESS;
        }
    }
    PaxPrintDebugMessage(kFlash, "Error. Flash doesn't exist.\n");
    *size = 0;
    return PAX_FLASH_DOES_NOT_EXIST;
}

PaxStatus _PaxFtyBaseDriverReadFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t* size,
                                          PaxProgressCallback progress) {
    if (buffer == nullptr || size == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t flashSize = 0;
    PaxStatus status = PaxGetFlashSize(handle, &flashSize);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Error: Can not retrieve flash size.\n");
        return status;
    }
    if (*size < flashSize) {
        PaxPrintDebugMessage(kFlash, "Error: Buffer is too small.\n");
        *size = flashSize;
        return PAX_NOT_ENOUGH_SPACE;
    }
    const uint32_t pages = flashSize / kDriverPageBytes;
    for (uint32_t page = 0; page < pages; ++page) {
        if (progress != nullptr) progress(page * 100 / pages);
        status =
            DriverRead(handle, page * kDriverPageBytes,
                       static_cast<uint8_t*>(buffer) + page * kDriverPageBytes, kDriverPageBytes);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash, "Error: Can not read Flash page %d (offset: %d).\n", page,
                                 page * kDriverPageBytes);
            return status;
        }
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyBaseDriverReadFlashModule(PaxAdapterHandle handle, uint32_t module,
                                           uint32_t offset, void* buffer, uint32_t length) {
    uint32_t pointer = 0;
    if (module != PAX_FTY_MODULE_SHADOW_RAM) {
        PaxStatus status = _PaxFtyGetFlashModulePointer(handle, module, &pointer);
        if (status != PAX_SUCCESS) return status;
    }
    uint32_t size = 0;
    if (PaxGetFlashModuleSize(handle, module, &size) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Error: Can not retrieve module size.\n");
        return PAX_INVALID_PARAMETER;
    }
    if (buffer == nullptr || offset >= size) return PAX_INVALID_PARAMETER;
    if (size - offset < length) {
        PaxPrintDebugMessage(kFlash, "Error: Requested Offset+BufferSize overlaps module size.\n");
        return PAX_INVALID_PARAMETER;
    }
    std::memset(buffer, 0xFF, length);
    uint32_t at = offset;
    if (module == PAX_FTY_MODULE_SHADOW_RAM) {
        uint16_t first = 0, second = 0;
        if (PaxReadEeprom16(handle, 0, &first) == PAX_SUCCESS && (first & 0xC0) == 0x40) {
        } else if (PaxReadEeprom16(handle, 0x8000, &second) == PAX_SUCCESS &&
                   (second & 0xC0) == 0x40) {
            at += PAX_FTY_BANK_BYTES;
        } else {
            PaxPrintDebugMessage(kFlash, "Error: Can't read number of active Shadow RAM bank.\n");
            return PAX_ADAPTER_NO_EEPROM;
        }
    }
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t done = 0, page = 0; done < length; ++page) {
        uint32_t piece = kDriverPageBytes - (at + done) % kDriverPageBytes;
        if (piece > length - done) piece = length - done;
        const uint32_t where = at + done;
        const PaxStatus status = DriverRetry(
            [&] { return _PaxBaseDriverReadFlashOs(handle, pointer, where, out + done, piece); });
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFlash,
                                 "Error: Can not read Flash Module %d, page %d (offset: %d).\n",
                                 module, page, where);
            return status;
        }
        done += piece;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyBaseDriverCancelWrite(PaxAdapterHandle handle, uint32_t module) {
    uint32_t pointer = 0;
    if (module != PAX_FTY_MODULE_SHADOW_RAM) {
        PaxStatus status = _PaxFtyGetFlashModulePointer(handle, module, &pointer);
        if (status != PAX_SUCCESS) return status;
    }
    const uint8_t zero = 0;
    return DriverRetry([&] { return _PaxBaseDriverWriteFlashOs(handle, 2, pointer, 0, &zero, 1); });
}

PaxStatus _PaxFtyBaseDriverEraseFpa(PaxAdapterHandle handle, uint32_t module) {
    if (!PaxIsFlashModuleSupported(handle, module)) {
        PaxPrintDebugMessage(kFlash, "Error: Flash Module %d is not supported by this device.\n",
                             module);
        return PAX_WRONG_MODULE_FOR_DEVICE;
    }
    uint32_t size = 0;
    if (PaxGetFlashModuleSize(handle, module, &size) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Error: Can not retrieve module size.\n");
        return PAX_INVALID_PARAMETER;
    }
    uint32_t fpa = kNoFpa;
    if (_PaxFtyGetFpaModule(handle, module, &fpa) != PAX_SUCCESS || fpa == kNoFpa) {
        PaxPrintDebugMessage(kFlash, "Error: Can not retrieve FPA type for specified module.\n");
        return PAX_INVALID_PARAMETER;
    }
    uint32_t pointer = 0;
    if (_PaxFtyGetFlashModulePointer(handle, fpa, &pointer) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Error: Can not retrieve module pointer for specified FPA.\n");
        return PAX_INVALID_PARAMETER;
    }
    PaxStatus status = DriverRetry(
        [&] { return _PaxBaseDriverEraseFlashOs(handle, pointer, size / kDriverPageBytes); });
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Error: Can not erase FPA.\n");
        return status;
    }
    status = _PaxFtyWaitForDriverStatus(handle, 180000, 100000);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kFlash, "Error: Timeout waiting for erase completion.\n");
    return status;
}

PaxStatus _PaxFtyBaseDriverWriteFlashModule(PaxAdapterHandle handle, uint32_t module,
                                            const void* data, uint32_t length) {
    if (!PaxIsFlashModuleSupported(handle, module)) {
        PaxPrintDebugMessage(kFlash, "Error: Flash Module %d is not supported by this device.\n",
                             module);
        return PAX_WRONG_MODULE_FOR_DEVICE;
    }
    if (module == PAX_FTY_MODULE_SHADOW_RAM) return PAX_INVALID_PARAMETER;
    uint32_t size = 0;
    if (PaxGetFlashModuleSize(handle, module, &size) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Error: Can not retrieve module size.\n");
        return PAX_INVALID_PARAMETER;
    }
    if (data == nullptr || length != size) {
        PaxPrintDebugMessage(
            kFlash,
            "Error: Data buffer wrong size or buffer doesn't exist, buffer address "
            "%X buffer size: %X, module size %X.\n",
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)), length, size);
        return PAX_INVALID_PARAMETER;
    }
    uint32_t pointer = 0;
    if (_PaxFtyGetFlashModulePointer(handle, module, &pointer) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash, "Error: Can not get module pointer.\n");
        return PAX_INVALID_PARAMETER;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t pages = (size + kDriverPageBytes - 1) / kDriverPageBytes;
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t page = 0; page < pages; ++page) {
        const uint32_t at = page * kDriverPageBytes;
        const uint32_t piece = size - at < kDriverPageBytes ? size - at : kDriverPageBytes;
        const uint32_t mode = page == 0 ? 0 : page + 1 == pages ? 2 : 1;
        PaxPrintDebugMessage(kFlash, "Write offset: 0x%X, data size %d.\n", at, kDriverPageBytes);
        status = DriverRetry([&] {
            return _PaxBaseDriverWriteFlashOs(handle, mode, pointer, at, bytes + at, piece);
        });
        if (status != PAX_SUCCESS) {
            _PaxFtyBaseDriverCancelWrite(handle, module);
            PaxPrintDebugMessage(kFlash, "Error: Can not write Flash %d, offset: %d.\n", module,
                                 at);
            return status;
        }
        if (page + 1 < pages) {
            status = _PaxFtyWaitForDriverStatus(handle, 4000, 20000);
            if (status != PAX_SUCCESS) return status;
        }
    }
    if (module == PAX_FTY_MODULE_EMP) {
        if (_PaxFtyWaitForEmpReset(handle) != PAX_SUCCESS)
            PaxSleepMilliseconds(5000);
        else
            PaxPrintDebugMessage(kFlash, "EMP reset is finished.\n");
    }
    PaxPrintDebugMessage(kFlash, "Waiting for update module 0x%X completion.\n", module);
    status = _PaxFtyWaitForDriverStatus(handle, 180000, 100000);
    if (status == PAX_TIMEOUT_ERROR)
        PaxPrintDebugMessage(kFlash, "Error: Waiting for completion timeout.\n");
    else if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(
            kFlash, "Error: Can't finish waiting for completion - error 0x%X occus.\n", status);
    return status;
}

PaxStatus _PaxFtyBaseDriverUpdateFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t,
                                             const void* data, uint32_t length) {
    PaxStatus status = _PaxFtyWaitForDriverStatus(handle, 4000, 20000);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFlash,
                             "Waiting for driver readiness failed, probably driver is not "
                             "supporting extended communication.\n");
        return status;
    }
    if (module != PAX_FTY_MODULE_SHADOW_RAM) {
        PaxPrintDebugMessage(kFlash, "Erasing FPA for module 0x%X.\n", module);
        status = _PaxFtyBaseDriverEraseFpa(handle, module);
        if (status != PAX_SUCCESS) return status;
    }
    PaxPrintDebugMessage(kFlash, "Writing module 0x%X.\n", module);
    return _PaxFtyBaseDriverWriteFlashModule(handle, module, data, length);
}
