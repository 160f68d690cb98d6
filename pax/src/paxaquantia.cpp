// External-PHY flash through the PHY's NVR interface.
#include "pax/src/paxaquantia.h"

#include <cstring>

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxphynvm.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

using namespace aqnvr;

namespace {

// Messages of the register-level steps, and of everything else.
constexpr uint32_t kRegisterLog = PAX_DEBUG_PHY_REGISTER_READ | PAX_DEBUG_PHY_REGISTER_WRITE;
constexpr uint32_t kLog = PAX_DEBUG_PHY_NVM;

void Enter(const char* name) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n", name);
}

PaxStatus Read(PaxAdapterHandle handle, uint16_t reg, uint16_t* value) {
    return PaxReadPhyRegister16Ex(handle, kDevice, reg, value);
}

PaxStatus Write(PaxAdapterHandle handle, uint16_t reg, uint16_t value) {
    return PaxWritePhyRegister16Ex(handle, kDevice, reg, value);
}

// Logs the message when the step failed; passes the status on.
PaxStatus Check(PaxStatus status, uint32_t mask, const char* message) {
    if (status != PAX_SUCCESS) PaxPrintDebugMessage(mask, "%s", message);
    return status;
}

bool Buffered(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle)->PhyFlashInfo.DeviceId == kBufferedDeviceId;
}

// Waits until the command register shows none of `busy` (bit 15, and bit 8 for reads). A read
// that fails ends the wait with its status and `readError`; a command that never finishes
// gives PAX_TIMEOUT_ERROR.
PaxStatus WaitCommand(PaxAdapterHandle handle, uint16_t busy, const char* readError) {
    for (uint32_t poll = 0; poll < kCommandPolls; ++poll) {
        uint16_t control = 0;
        PaxStatus status = Read(handle, kControl, &control);
        if (status != PAX_SUCCESS) return Check(status, kLog, readError);
        if ((control & busy) == 0) return PAX_SUCCESS;
        PaxSleepMicroseconds(kCommandPollUs);
    }
    PaxPrintDebugMessage(kLog, "NVR command timed out.\n");
    return PAX_TIMEOUT_ERROR;
}

// Polls the flash until it is ready, at most `polls` times `pollUs` apart.
PaxStatus WaitFlashReady(PaxAdapterHandle handle, uint32_t polls, uint32_t pollUs) {
    for (uint32_t poll = 0; poll < polls; ++poll) {
        if (!_PaxAquantiaIsPhyFlashBusy(handle)) return PAX_SUCCESS;
        PaxSleepMicroseconds(pollUs);
    }
    return PAX_TIMEOUT_ERROR;
}

// Takes the flash unless the caller holds it already; *took tells whether it was taken here.
PaxStatus TakeUnlessHeld(PaxAdapterHandle handle, bool* took) {
    *took = false;
    if (PaxGetAdapterStructure(handle)->PhyFlashInfo.Ownership == 1) return PAX_SUCCESS;
    PaxStatus status = PaxAcquirePhyFlashOwnership(handle);
    if (status == PAX_SUCCESS) *took = true;
    return status;
}

// Reads `length` bytes from `offset` on, four per command.
PaxStatus ReadBytes(PaxAdapterHandle handle, uint32_t offset, uint8_t* out, uint32_t length,
                    PaxProgressCallback progress) {
    PaxStatus status = _PaxAquantiaChangePhyNvrConfig(handle, 4, 1, 3);
    if (status == PAX_SUCCESS) status = _PaxAquantiaSetPhyFlashOffset(handle, offset);
    for (uint32_t j = 0; status == PAX_SUCCESS && j < length; j += 4) {
        status = Check(Write(handle, kControl, kReadData), kLog, "Can't write command to NVR.");
        if (status != PAX_SUCCESS) break;
        status = WaitCommand(handle, kStart | kReadBusy, "PHY flash read error.");
        if (status != PAX_SUCCESS) break;
        uint16_t low = 0;
        uint16_t high = 0;
        status = Read(handle, kDataLow, &low);
        if (status == PAX_SUCCESS) status = Read(handle, kDataHigh, &high);
        if (Check(status, kLog, "Can't read data from PHY flash.") != PAX_SUCCESS) break;
        uint8_t bytes[4] = {static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8),
                            static_cast<uint8_t>(high), static_cast<uint8_t>(high >> 8)};
        for (uint32_t b = 0; b < 4 && j + b < length; ++b) out[j + b] = bytes[b];
        if (progress != nullptr && j % kPageBytes == 0)
            progress(static_cast<uint32_t>(uint64_t{j} * 100 / length));
    }
    return status;
}

// Programs one 256-byte page, four bytes per command with the flash kept selected until the
// last, and waits until the flash is ready again.
PaxStatus ProgramPage(PaxAdapterHandle handle, uint32_t pageAddress, const uint8_t* page) {
    bool buffered = Buffered(handle);
    PaxStatus status = PAX_SUCCESS;
    if (!buffered)
        status = Check(_PaxAquantiaEnablePhyFlashWrite(handle, 1), kLog,
                       "Can't enable write in PHY flash.\n");
    if (status == PAX_SUCCESS) status = _PaxAquantiaChangePhyNvrConfig(handle, 4, 0, 3);
    if (status == PAX_SUCCESS)
        status = Check(_PaxAquantiaSetPhyFlashOffset(handle, pageAddress), kLog,
                       "Can't set required offset for write.\n");
    uint16_t command = buffered ? kProgramBuffered : kProgram;
    for (uint32_t j = 0; status == PAX_SUCCESS && j < kPageBytes; j += 4) {
        uint16_t low = static_cast<uint16_t>(page[j + 1] << 8 | page[j]);
        uint16_t high = static_cast<uint16_t>(page[j + 3] << 8 | page[j + 2]);
        uint16_t word =
            j + 4 == kPageBytes ? command : static_cast<uint16_t>(command | kKeepSelected);
        status = Write(handle, kDataLow, low);
        if (status == PAX_SUCCESS) status = Write(handle, kDataHigh, high);
        if (status == PAX_SUCCESS) status = Write(handle, kControl, word);
        if (Check(status, kLog, "Can't write command to NVR.") != PAX_SUCCESS) break;
        status = WaitCommand(handle, kStart, "Can't read PHY NVR control register.\n");
    }
    if (status == PAX_SUCCESS) status = WaitFlashReady(handle, kProgramPolls, kProgramPollUs);
    return status;
}

}  // namespace

// ---- Register-level steps -----------------------------------------------------------------

PaxStatus _PaxAquantiaChangePhyNvrConfig(PaxAdapterHandle handle, uint32_t dataBytes,
                                         uint32_t dummyBytes, uint32_t addressBytes) {
    Enter("_PaxAquantiaChangePhyNvrConfig");
    uint16_t config = 0;
    PaxStatus status = Check(Read(handle, kConfig1, &config), kRegisterLog,
                             "Can't read PHY NVR configuration register 1.\n");
    if (status != PAX_SUCCESS) return status;
    config = static_cast<uint16_t>(config & ~(0x0700 | 0x0070 | 0x0003));
    config = static_cast<uint16_t>(config | (dataBytes & 7) << 8 | (dummyBytes & 7) << 4 |
                                   (addressBytes & 3));
    return Check(Write(handle, kConfig1, config), kRegisterLog,
                 "Can't write PHY NVR configuration register 1.\n");
}

PaxStatus _PaxAquantiaSetPhyFlashOffset(PaxAdapterHandle handle, uint32_t offset) {
    Enter("_PaxAquantiaSetPhyFlashOffset");
    PaxStatus status = Check(Write(handle, kOffsetHigh, static_cast<uint16_t>(offset >> 16)), kLog,
                             "Can't set required offset - high word.\n");
    if (status != PAX_SUCCESS) return status;
    return Check(Write(handle, kOffsetLow, static_cast<uint16_t>(offset)), kLog,
                 "Can't set required offset - low word.\n");
}

bool _PaxAquantiaIsPhyNvrBusy(PaxAdapterHandle handle) {
    Enter("_PaxAquantiaIsPhyNvrBusy");
    uint16_t control = 0;
    if (Read(handle, kControl, &control) != PAX_SUCCESS) return true;
    return (control & kReadBusy) != 0;
}

PaxStatus _PaxAquantiaWaitForNvr(PaxAdapterHandle handle) {
    Enter("_PaxAquantiaWaitForNvr");
    for (uint32_t poll = 0; poll < kNvrIdlePolls; ++poll) {
        if (!_PaxAquantiaIsPhyNvrBusy(handle)) return PAX_SUCCESS;
        PaxSleepMilliseconds(kNvrIdlePollMs);
    }
    PaxPrintDebugMessage(kLog, "Timeout, PHY NVR is busy.\n");
    return PAX_TIMEOUT_ERROR;
}

PaxStatus _PaxAquantiaGetPhyFlashControl(PaxAdapterHandle handle, uint16_t* status) {
    Enter("_PaxAquantiaGetPhyFlashControl");
    if (status == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus result = Check(_PaxAquantiaChangePhyNvrConfig(handle, 1, 0, 0), kRegisterLog,
                             "Can't change NVR configuration.\n");
    if (result != PAX_SUCCESS) return result;
    result = Check(Write(handle, kControl, Buffered(handle) ? kReadStatusBuffered : kReadStatus),
                   kRegisterLog, "Can't write command to external PHY.\n");
    if (result != PAX_SUCCESS) return result;
    result = WaitCommand(handle, kStart | kReadBusy, "Can't read data from PHY.\n");
    if (result != PAX_SUCCESS) return result;
    return Check(Read(handle, kDataLow, status), kRegisterLog,
                 "Can't read flash status register from external PHY.\n");
}

bool _PaxAquantiaIsPhyFlashBusy(PaxAdapterHandle handle) {
    Enter("_PaxAquantiaIsPhyFlashBusy");
    uint16_t status = 0;
    if (_PaxAquantiaGetPhyFlashControl(handle, &status) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kRegisterLog, "Can't read PHY flash control register.\n");
        return true;
    }
    if (Buffered(handle)) return (status & 0x80) == 0;
    return (status & 0x01) != 0;
}

PaxStatus _PaxAquantiaEnablePhyFlashWrite(PaxAdapterHandle handle, uint8_t enable) {
    Enter("_PaxAquantiaEnablePhyFlashWrite");
    PaxStatus status = _PaxAquantiaChangePhyNvrConfig(handle, 0, 0, 0);
    if (status != PAX_SUCCESS) return status;
    status = Check(Write(handle, kControl, enable != 0 ? kWriteEnable : kWriteDisable), kLog,
                   "Can't write command.\n");
    if (status == PAX_SUCCESS)
        status = WaitCommand(handle, kStart, "Can't read PHY NVR control register.\n");
    if (status != PAX_SUCCESS) return status;
    uint16_t flash = 0;
    status = Check(_PaxAquantiaGetPhyFlashControl(handle, &flash), kLog,
                   "Can't read PHY flash control word.\n");
    if (status != PAX_SUCCESS) return status;
    if (((flash & 0x02) != 0) != (enable != 0)) {
        PaxPrintDebugMessage(kLog, "Can't change flash write state.\n");
        return PAX_CONFIGURATION_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxAquantiaAcquirePhyFlash(PaxAdapterHandle handle) {
    Enter("_PaxAquantiaAcquirePhyFlash");
    PaxStatus status = Check(Write(handle, kProvisioning3, 3), kRegisterLog,
                             "Can't write PHY provisioning 3 register.\n");
    if (status != PAX_SUCCESS) return status;
    uint16_t value = 0;
    status = Check(Read(handle, kControl, &value), kRegisterLog,
                   "Can't read PHY NVR control register.\n");
    if (status != PAX_SUCCESS) return status;
    // Bit 15 would start a command again; only the stored bits are written back.
    value = static_cast<uint16_t>((value | kHostBit) & ~(kStart | kReadBusy));
    status = Check(Write(handle, kControl, value), kRegisterLog,
                   "Can't write PHY NVR control register.\n");
    if (status != PAX_SUCCESS) return status;
    status = Check(Write(handle, kGlobalControl2, 0x41), kRegisterLog,
                   "Can't write PHY global control 2 register.\n");
    if (status != PAX_SUCCESS) return status;
    status = Check(Read(handle, kGlobalResetControl, &value), kRegisterLog,
                   "Can't read PHY NVR global reset control register.\n");
    if (status != PAX_SUCCESS) return status;
    if (value == 0) {
        status = Check(Write(handle, kGlobalResetControl, 0x4000), kRegisterLog,
                       "Can't write PHY NVR global reset control register.\n");
        if (status != PAX_SUCCESS) return status;
    }
    status = Check(Read(handle, kStandardControl, &value), kRegisterLog,
                   "Can't read PHY standard control register.\n");
    if (status != PAX_SUCCESS) return status;
    status = Check(Write(handle, kStandardControl, static_cast<uint16_t>(value | 0x8000)),
                   kRegisterLog, "Can't write PHY NVR standard control register.\n");
    if (status != PAX_SUCCESS) return status;
    status = Check(Read(handle, kStandardControl, &value), kRegisterLog,
                   "Can't read PHY NVR standard control register.\n");
    if (status != PAX_SUCCESS) return status;
    if ((value & 0x8000) != 0) {
        status = Check(Write(handle, kStandardControl, static_cast<uint16_t>(value & ~0x8000)),
                       kRegisterLog, "Can't write PHY NVR standard control register.\n");
        if (status != PAX_SUCCESS) return status;
    }
    PaxSleepMilliseconds(100);
    status = Check(Read(handle, kGlobalResetControl, &value), kRegisterLog,
                   "Can't read PHY NVR global reset control register.\n");
    if (status != PAX_SUCCESS) return status;
    if ((value & 0x4000) != 0) {
        status = Check(Write(handle, kGlobalResetControl, static_cast<uint16_t>(value & ~0x4000)),
                       kRegisterLog, "Can't write PHY NVR global reset control register.\n");
        if (status != PAX_SUCCESS) return status;
    }
    return Check(Write(handle, kProvisioning2, 0x1FF), kRegisterLog,
                 "Can't write PHY NVR provisioning 2 register.\n");
}

PaxStatus _PaxAquantiaSetPhyFlashPageSize(PaxAdapterHandle handle) {
    PaxStatus status = Check(_PaxAquantiaChangePhyNvrConfig(handle, 3, 0, 0), kLog,
                             "Can't change NVR configuration.\n");
    if (status != PAX_SUCCESS) return status;
    status = Check(Write(handle, kDataLow, 0x802A), kLog, "Can't write data low word.\n");
    if (status == PAX_SUCCESS) status = Write(handle, kDataHigh, 0x00A6);
    if (status != PAX_SUCCESS) return status;
    return Check(Write(handle, kControl, kSetPageSize), kLog, "Can't write command.\n");
}

// ---- Slot routines ------------------------------------------------------------------------

PaxStatus _PaxAquantiaPreparePhyFlash(PaxAdapterHandle handle) {
    Enter("_PaxAquantiaPreparePhyFlash");
    PaxStatus status =
        Check(_PaxAquantiaWaitForNvr(handle), kRegisterLog, "Waiting for NVR interface timeout.\n");
    if (status != PAX_SUCCESS) return status;
    status = Check(_PaxAquantiaAcquirePhyFlash(handle), kRegisterLog, "Can't acquire PHY flash.\n");
    if (status != PAX_SUCCESS) return status;
    if (!Buffered(handle)) return PAX_SUCCESS;
    uint16_t flash = 0;
    status = _PaxAquantiaGetPhyFlashControl(handle, &flash);
    if (status != PAX_SUCCESS) return status;
    if ((flash & 0x01) != 0) return PAX_SUCCESS;
    // The part must be configured for 256-byte pages, which takes effect at its next power-up.
    PaxPrintDebugMessage(kLog, "PHY flash page size is not supported.\n");
    _PaxAquantiaSetPhyFlashPageSize(handle);
    PaxPrintDebugMessage(kLog, "PHY flash page size is changed.\n");
    PaxPrintDebugMessage(kLog, "PowerOn reset is required.\n");
    return PAX_FLASH_WRITE_FAILED;
}

PaxStatus _PaxAquantiaReleasePhyFlash(PaxAdapterHandle handle) {
    Enter("_PaxAquantiaReleasePhyFlash");
    const char* globalError = "Can't write PHY global control 2 register.\n";
    PaxStatus status = Check(Write(handle, kGlobalControl2, 0x41), kRegisterLog, globalError);
    if (status != PAX_SUCCESS) return status;
    status = Check(Write(handle, kGlobalControl2, 0x8041), kRegisterLog, globalError);
    if (status != PAX_SUCCESS) return status;
    PaxSleepMilliseconds(200);
    status = Check(Write(handle, kGlobalControl2, 0x40), kRegisterLog, globalError);
    if (status != PAX_SUCCESS) return status;
    uint16_t control = 0;
    status = Check(Read(handle, kControl, &control), kRegisterLog,
                   "Can't read PHY NVR control register.\n");
    if (status != PAX_SUCCESS) return status;
    control = static_cast<uint16_t>(control & ~(kStart | kReadBusy));
    status = Check(Write(handle, kControl, control), kRegisterLog,
                   "Can't write PHY NVR control register.\n");
    if (status != PAX_SUCCESS) return status;
    return Check(Write(handle, kProvisioning3, 0), kRegisterLog,
                 "Can't write PHY NVR provisioning 3 register.\n");
}

PaxStatus _PaxAquantiaDetectPhyFlash(PaxAdapterHandle handle, PaxPhyNvmInfo* info) {
    Enter("_PaxAquantiaDetectPhyFlash");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPhyNvmInfo& record = PaxGetAdapterStructure(handle)->PhyFlashInfo;
    uint32_t phyId = 0;
    PaxGetPhyId(handle, &phyId);
    PaxStatus status = PaxAcquirePhyFlashOwnership(handle);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kRegisterLog, "Waiting for NVR interface timeout.");
    } else {
        status = _PaxAquantiaChangePhyNvrConfig(handle, 4, 0, 0);
        if (status == PAX_SUCCESS)
            status = Check(Write(handle, kControl, kReadId), kRegisterLog,
                           "Can't write PHY NVR control register.\n");
        if (status == PAX_SUCCESS) {
            status = PAX_FLASH_DOES_NOT_EXIST;
            for (uint32_t poll = 0; poll < kIdPolls; ++poll) {
                uint16_t control = 0;
                PaxStatus read = Read(handle, kControl, &control);
                if (read != PAX_SUCCESS) {
                    status = read;
                    break;
                }
                if ((control & (kStart | kReadBusy)) == 0) {
                    status = PAX_SUCCESS;
                    break;
                }
                PaxSleepMilliseconds(kIdPollMs);
            }
            if (status == PAX_FLASH_DOES_NOT_EXIST)
                PaxPrintDebugMessage(kRegisterLog, "NVR command timed out.\n");
            Check(status, kRegisterLog, "Can't execute NVR command.\n");
        }
        uint16_t low = 0;
        uint16_t high = 0;
        if (status == PAX_SUCCESS)
            status = Check(Read(handle, kDataLow, &low), kRegisterLog,
                           "Can't read PHY NVR data low register.\n");
        if (status == PAX_SUCCESS) status = Read(handle, kDataHigh, &high);
        if (status == PAX_SUCCESS) {
            record.ManufacturerId = low & 0xFF;
            record.DeviceId = (low & 0xFF00u) | (high & 0xFFu);
            record.Size = 0;
            if (record.ManufacturerId == 0x1F) {
                switch ((record.DeviceId >> 8) & 0x1F) {
                    case 3:
                        record.Size = 0x40000;
                        break;
                    case 4:
                        record.Size = 0x80000;
                        break;
                    case 5:
                        record.Size = 0x100000;
                        break;
                    case 6:
                        record.Size = 0x200000;
                        break;
                    default:
                        break;
                }
            } else if (record.ManufacturerId == 0x20 || record.ManufacturerId == 0xC2 ||
                       record.ManufacturerId == 0xEF) {
                uint32_t capacity = record.DeviceId & 0xFF;
                if (capacity == 0xFF) record.Size = 0x200000;
                if (capacity == 0x13) record.Size = 0x80000;
            }
            if (record.Size == 0) {
                PaxPrintDebugMessage(kRegisterLog, "PHY flash is not available.\n");
                status = PAX_FLASH_DOES_NOT_EXIST;
            } else {
                record.Valid = 1;
            }
        }
    }
    PaxReleasePhyFlashOwnership(handle);
    if (info != nullptr && info != &record) *info = record;
    return status;
}

PaxStatus _PaxAquantiaReadPhyFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    Enter("_PaxAquantiaReadPhyFlash8");
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    bool took = false;
    PaxStatus status = TakeUnlessHeld(handle, &took);
    if (status != PAX_SUCCESS) return Check(status, kLog, "Waiting for NVR interface timeout.\n");
    status = Check(_PaxAquantiaChangePhyNvrConfig(handle, 1, 1, 3), kLog,
                   "Can't change NVR configuration.\n");
    if (status == PAX_SUCCESS)
        status = Check(_PaxAquantiaSetPhyFlashOffset(handle, offset), kLog,
                       "Can't set required offset for read.\n");
    if (status == PAX_SUCCESS)
        status = Check(Write(handle, kControl, kReadData), kLog, "Command write to NVR failed.\n");
    if (status == PAX_SUCCESS)
        status = WaitCommand(handle, kStart | kReadBusy, "Can't read data from NVR interface.\n");
    uint16_t low = 0;
    if (status == PAX_SUCCESS)
        status = Check(Read(handle, kDataLow, &low), kLog, "Can't read data from NVR interface.\n");
    if (status == PAX_SUCCESS) *value = static_cast<uint8_t>(low);
    if (took) PaxReleasePhyFlashOwnership(handle);
    return status;
}

PaxStatus _PaxAquantiaWritePhyFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    Enter("_PaxAquantiaWritePhyFlash8");
    bool buffered = Buffered(handle);
    bool took = false;
    PaxStatus status = TakeUnlessHeld(handle, &took);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kLog, "ERROR: Failed to acquire PHY NVM ownership\n");
        if (!buffered) _PaxAquantiaEnablePhyFlashWrite(handle, 0);
        return status;
    }
    uint32_t size = 0;
    status = Check(PaxGetPhyFlashSize(handle, &size), kLog, "Can't get flash size.\n");
    if (status == PAX_SUCCESS && offset >= size) {
        PaxPrintDebugMessage(kLog, "Specified offset is not in range of flash.\n");
        status = PAX_INVALID_PARAMETER;
    }
    if (status == PAX_SUCCESS && buffered) {
        // The buffered part programs whole pages from its buffer: one byte is written by
        // programming its page again with that byte changed, so its neighbours keep their data.
        uint8_t page[kPageBytes];
        uint32_t pageAddress = offset - offset % kPageBytes;
        status = ReadBytes(handle, pageAddress, page, kPageBytes, nullptr);
        if (status == PAX_SUCCESS) {
            page[offset % kPageBytes] = value;
            status = ProgramPage(handle, pageAddress, page);
        }
    } else if (status == PAX_SUCCESS) {
        status = Check(_PaxAquantiaEnablePhyFlashWrite(handle, 1), kLog,
                       "Can't enable write in PHY flash.\n");
        // The latch's own commands change the command shape: one data byte and three address
        // bytes are set after it, right before the program.
        if (status == PAX_SUCCESS)
            status = Check(_PaxAquantiaChangePhyNvrConfig(handle, 1, 0, 3), kLog,
                           "Can't change NVR configuration.\n");
        if (status == PAX_SUCCESS)
            status = Check(_PaxAquantiaSetPhyFlashOffset(handle, offset), kLog,
                           "Can't set required offset for write.\n");
        if (status == PAX_SUCCESS)
            status = Check(Write(handle, kDataLow, value), kLog,
                           "Can't set data to write - low word.\n");
        // The program opcode, not the read opcode: this command must change the flash.
        if (status == PAX_SUCCESS)
            status =
                Check(Write(handle, kControl, kProgram), kLog, "Command write to NVR failed.\n");
        if (status == PAX_SUCCESS)
            status = WaitCommand(handle, kStart, "Can't read PHY NVR control register.\n");
        if (status == PAX_SUCCESS) status = WaitFlashReady(handle, kProgramPolls, kProgramPollUs);
    }
    if (!buffered) _PaxAquantiaEnablePhyFlashWrite(handle, 0);
    if (took) PaxReleasePhyFlashOwnership(handle);
    return status;
}

PaxStatus _PaxReadPhyFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    Enter("_PaxReadPhyFlash16");
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t high = 0;
    uint8_t low = 0;
    PaxStatus status = Check(PaxReadPhyFlash8(handle, offset, &high), kLog,
                             "Can't read data from PHY flash - high byte.\n");
    if (status != PAX_SUCCESS) return status;
    status = Check(PaxReadPhyFlash8(handle, offset + 1, &low), kLog,
                   "Can't read data from PHY flash - low byte.\n");
    if (status != PAX_SUCCESS) return status;
    *value = static_cast<uint16_t>(high << 8 | low);
    return PAX_SUCCESS;
}

PaxStatus _PaxReadPhyFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    Enter("_PaxReadPhyFlash32");
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t high = 0;
    uint16_t low = 0;
    PaxStatus status = Check(PaxReadPhyFlash16(handle, offset, &high), kLog,
                             "Can't read data from PHY flash - high word.\n");
    if (status != PAX_SUCCESS) return status;
    status = Check(PaxReadPhyFlash16(handle, offset + 2, &low), kLog,
                   "Can't read data from PHY flash - low word.\n");
    if (status != PAX_SUCCESS) return status;
    *value = static_cast<uint32_t>(high) << 16 | low;
    return PAX_SUCCESS;
}

PaxStatus _PaxWritePhyFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value) {
    Enter("_PaxWritePhyFlash16");
    PaxStatus status = Check(PaxWritePhyFlash8(handle, offset, static_cast<uint8_t>(value >> 8)),
                             kLog, "Can't write data to PHY flash - high byte.\n");
    if (status != PAX_SUCCESS) return status;
    return Check(PaxWritePhyFlash8(handle, offset + 1, static_cast<uint8_t>(value)), kLog,
                 "Can't write data to PHY flash - low byte.\n");
}

PaxStatus _PaxWritePhyFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    Enter("_PaxWritePhyFlash32");
    PaxStatus status = Check(PaxWritePhyFlash16(handle, offset, static_cast<uint16_t>(value >> 16)),
                             kLog, "Can't write data to PHY flash - high word.\n");
    if (status != PAX_SUCCESS) return status;
    return Check(PaxWritePhyFlash16(handle, offset + 2, static_cast<uint16_t>(value)), kLog,
                 "Can't write data to PHY flash - low word.\n");
}

PaxStatus _PaxAquantiaReadPhyFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t length,
                                        PaxProgressCallback progress) {
    Enter("_PaxAquantiaReadPhyFlashImage");
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = PaxAcquirePhyFlashOwnership(handle);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kLog, "Waiting for NVR interface timeout.\n");
    } else {
        status = ReadBytes(handle, 0, static_cast<uint8_t*>(buffer), length, progress);
        if (status == PAX_SUCCESS && progress != nullptr) progress(100);
    }
    PaxReleasePhyFlashOwnership(handle);
    return status;
}

PaxStatus _PaxAquantiaWritePhyFlashImage(PaxAdapterHandle handle, const void* image,
                                         uint32_t length, uint32_t eraseFirst,
                                         PaxProgressCallback progress) {
    Enter("_PaxAquantiaWritePhyFlashImage");
    if (image == nullptr) return PAX_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(image);
    PaxStatus status = PaxAcquirePhyFlashOwnership(handle);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kLog, "Waiting for NVR interface timeout.\n");
    } else {
        if (eraseFirst == 1)
            status = Check(_PaxAquantiaErasePhyFlashWithoutPreparing(handle), kLog,
                           "Can't erase PHY flash.\n");
        uint32_t pages = (length + kPageBytes - 1) / kPageBytes;
        for (uint32_t k = 0; status == PAX_SUCCESS && k < pages; ++k) {
            uint8_t page[kPageBytes];
            std::memset(page, 0xFF, sizeof page);
            uint32_t start = k * kPageBytes;
            uint32_t count = length - start < kPageBytes ? length - start : kPageBytes;
            std::memcpy(page, bytes + start, count);
            status = ProgramPage(handle, start, page);
            if (status == PAX_SUCCESS && progress != nullptr)
                progress(static_cast<uint32_t>(uint64_t{start} * 100 / length));
        }
        if (status == PAX_SUCCESS && progress != nullptr) progress(100);
    }
    if (!Buffered(handle)) _PaxAquantiaEnablePhyFlashWrite(handle, 0);
    PaxReleasePhyFlashOwnership(handle);
    return status;
}

PaxStatus _PaxAquantiaErasePhyFlashWithoutPreparing(PaxAdapterHandle handle) {
    Enter("_PaxAquantiaErasePhyFlashWithoutPreparing");
    PaxStatus status = PAX_SUCCESS;
    if (Buffered(handle)) {
        status = _PaxAquantiaChangePhyNvrConfig(handle, 3, 0, 0);
        if (status == PAX_SUCCESS)
            status = Check(Write(handle, kDataLow, 0x8094), kLog, "Can't write data low word.\n");
        if (status == PAX_SUCCESS) status = Write(handle, kDataHigh, 0x009A);
    } else {
        status = Check(_PaxAquantiaEnablePhyFlashWrite(handle, 1), kLog,
                       "Can't enable write in PHY flash.\n");
        if (status == PAX_SUCCESS) status = _PaxAquantiaChangePhyNvrConfig(handle, 0, 0, 0);
    }
    if (status != PAX_SUCCESS) return status;
    status = Check(Write(handle, kControl, kChipErase), kLog, "Can't write command.\n");
    if (status == PAX_SUCCESS)
        status = WaitCommand(handle, kStart, "Can't read PHY NVR control register.\n");
    if (status != PAX_SUCCESS) return status;
    status = WaitFlashReady(handle, kErasePolls, kErasePollMs * 1000);
    if (status != PAX_SUCCESS) return status;
    uint16_t flash = 0;
    status = Check(_PaxAquantiaGetPhyFlashControl(handle, &flash), kLog,
                   "Can't read PHY flash control register.\n");
    if (status != PAX_SUCCESS) return status;
    if ((flash & 0x20) != 0) {
        PaxPrintDebugMessage(kLog, "Erase error.\n");
        return PAX_FLASH_ERASE_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxAquantiaErasePhyFlash(PaxAdapterHandle handle) {
    Enter("_PaxAquantiaErasePhyFlash");
    PaxStatus status = PaxAcquirePhyFlashOwnership(handle);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kLog, "Waiting for NVR interface timeout.");
    else
        status = _PaxAquantiaErasePhyFlashWithoutPreparing(handle);
    if (!Buffered(handle)) _PaxAquantiaEnablePhyFlashWrite(handle, 0);
    PaxReleasePhyFlashOwnership(handle);
    return status;
}

PaxStatus _PaxAquantiaGetExternalPhyFirmwareVersion(PaxAdapterHandle handle, uint32_t* version) {
    Enter("_PaxAquantiaGetExternalPhyFirmwareVersion");
    if (version == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t value = 0;
    PaxStatus status = Read(handle, kFirmwareVersion, &value);
    if (status == PAX_SUCCESS) *version = value;
    return status;
}
