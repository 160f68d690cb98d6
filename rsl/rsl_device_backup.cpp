// The backup of a device's content before anything is written to it: its EEPROM words as text,
// its whole flash, its option ROM rebuilt as an FLB file and its PHY NVM, as files in a
// directory named by its MAC address under the package directory. The backup only reads the
// device; a backup that cannot save all of what it saves is a failure, and the update of that
// device is not taken.
#include <cstdio>
#include <cstring>

#include "olm/src/olm.h"
#include "pax/src/pax.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_orom.h"
#include "xvr/xvrstatus.h"

namespace {

// Passed to each trace call, and with __LINE__ to the allocator when memory is taken and given
// back.
const char kUnit[] = "rsl_device_backup";

// Support for this flash module decides how the MAC address is read, and so which status a failed
// MAC read returns.
constexpr uint32_t kSerialNumberModule = 18;
// Six address bytes at two hex digits each, without the terminating null.
constexpr uint32_t kMacTextLength = 12;
// Capacity of the FLB build buffer, 512 KiB. The builder gets it through flbSize, and the value
// flbSize holds afterwards is the length that is validated and written.
constexpr uint32_t kFlbBuildSize = 0x80000;
constexpr uint32_t kWordsPerLine = 8;

// Traces a failed open but leaves it to the caller to turn the null pointer into a failed backup.
std::FILE* Create(const char* path, const char* mode) {
    std::FILE* file = plat::OpenRegularFile(plat::MapPath(path), mode);
    if (file == nullptr) RSL_TRACE(kUnit, "fopen error", RSL_STATUS_BACKUP_FAILED);
    return file;
}

// Writes all bytes and closes the file: 0 or 22.
RSL_STATUS WriteAll(std::FILE* file, const void* data, uint32_t size) {
    // An empty buffer needs no fwrite and counts as written, which leaves a file of zero bytes.
    bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (!written) RSL_TRACE(kUnit, "fwrite error", RSL_STATUS_BACKUP_FAILED);
    // Buffered bytes may reach the disk only at fclose, so a failed close is a failed write even
    // when fwrite took everything. The file is closed on both outcomes, and callers must not close
    // it again.
    if (std::fclose(file) != 0) written = false;
    return written ? RSL_STATUS_SUCCESS : RSL_STATUS_BACKUP_FAILED;
}

}  // namespace

// Works out which stores the device has, names the directory and the files after the MAC address,
// then runs one helper for each wanted file. The helpers take the adapter and a finished path, and
// do not depend on each other.
RSL_STATUS _RslBackupDeviceContent(RSL_DEVICE* device) {
    if (device == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    void* adapter = _RslGetDeviceAdapter(device);
    const PaxEepromInfo* info = PaxGetEepromInfo(adapter);
    uint32_t words = 0;
    PaxGetEepromSize(adapter, &words);
    // Without EEPROM information the kind counts as 0. The EEPROM file is then not wanted, and the
    // flash file is wanted only for a switch host.
    uint32_t kind = info != nullptr ? info->Kind : 0;
    bool switchHost = _RslIsSwitchHost(device) != 0;
    // Kind 2 turns the word dump off and the flash dump on. A switch host of another kind that has
    // EEPROM words gets both files.
    bool eeprom = info != nullptr && info->SizeInWords != 0 && kind != 2;
    bool flash = kind == 2 || switchHost;

    uint8_t mac[6] = {};
    // There is one MAC source per adapter, with no fallback from one to the other. A failure ends
    // the backup before a directory exists, since the address is part of each path.
    if (PaxIsFlashModuleSupported(adapter, kSerialNumberModule)) {
        if (PaxReadAdapterMacAddress(adapter, mac) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "PaxReadAdapterMacAddress error", RSL_STATUS_INVENTORY_FAILED);
            return RSL_STATUS_INVENTORY_FAILED;
        }
    } else if (PaxReadMacAddressFromEeprom(adapter, 0, mac) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxReadMacAddressFromEeprom error", RSL_STATUS_BACKUP_FAILED);
        return RSL_STATUS_BACKUP_FAILED;
    }
    char macText[kMacTextLength + 1];
    // Upper-case hex without separators: the bytes 02 0A 1B 2C 3D 4E become "020A1B2C3D4E".
    std::snprintf(macText, sizeof macText, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    const char* package = RslGetStaticArchivePath();
    // Checked before formatting, because snprintf would cut a long name silently and the backup
    // would land in a different directory. Equality is refused too, as the terminator needs a byte
    // of its own.
    if (std::strlen(package) + kMacTextLength >= RSL_MAX_PATH) {
        RSL_TRACE(kUnit, "String length exceeds buffer size", RSL_STATUS_BACKUP_FAILED);
        return RSL_STATUS_BACKUP_FAILED;
    }
    char directory[RSL_MAX_PATH];
    // Nothing is put between the two parts, so the package path has to end with a separator for
    // the directory to lie inside it.
    std::snprintf(directory, sizeof directory, "%s%s", package, macText);
    OlmMakeDirectory(directory);  // an existing directory is used as it is
    RslDebugPrint(RSL_LEVEL_INFO, "\tCreating backup images in directory: %s\n", directory);

    if (std::strlen(directory) + kMacTextLength + 5 > RSL_MAX_PATH - 1) {
        RSL_TRACE(kUnit, "String length exceeds buffer size", RSL_STATUS_BACKUP_FAILED);
        return RSL_STATUS_BACKUP_FAILED;
    }
    // One row per file: whether this device needs it, its path pattern, the helper that makes it
    // and the text traced when that helper fails. Rows run from top to bottom.
    const struct {
        bool wanted;
        const char* format;
        RSL_STATUS (*backup)(void*, const char*);
        const char* name;
    } kFiles[] = {
        {eeprom, "%s/%s.eep", _RslBackupEeprom, "_RslBackupEeprom error"},
        {flash, "%s/%s.bin", _RslBackupFlash, "_RslBackupFlash error"},
        {!switchHost, "%s/%s.flb", _RslBackupFlb, "_RslBackupFlb error"},
        {PaxGetPhyNvmType(adapter) != 0, "%s/%s_phy.bin", _RslBackupPhyNvm,
         "_RslBackupPhyNvm error"},
    };
    // The first failure ends the loop. Files from earlier rows stay in the directory, and later
    // rows are not tried.
    for (const auto& f : kFiles) {
        if (!f.wanted) continue;
        char path[RSL_MAX_PATH];
        std::snprintf(path, sizeof path, f.format, directory, macText);
        // A helper's own status goes to the trace only. A PHY type the helper refuses, for
        // instance, is traced as RSL_STATUS_BAD_ARGUMENT while the caller gets
        // RSL_STATUS_BACKUP_FAILED.
        RSL_STATUS status = f.backup(adapter, path);
        if (status != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, f.name, status);
            return RSL_STATUS_BACKUP_FAILED;
        }
    }
    RslDebugPrint(RSL_LEVEL_INFO, "\tBackup images created.\n");
    return RSL_STATUS_SUCCESS;
}

// Collects all words in memory first and creates the file only when they are complete, so a failed
// read does not truncate an earlier backup at the same path.
RSL_STATUS _RslBackupEeprom(void* adapter, const char* path) {
    uint32_t words = 0;
    if (PaxGetEepromSize(adapter, &words) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetEepromSize error", RSL_STATUS_BACKUP_FAILED);
        return RSL_STATUS_BACKUP_FAILED;
    }
    // The size is in 16-bit words, hence two bytes each. An EEPROM of no words still asks for two
    // bytes, so that the allocator is not called with zero.
    auto* buffer =
        static_cast<uint16_t*>(PaxAllocateMemory(words == 0 ? 2 : 2 * words, kUnit, __LINE__));
    if (buffer == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_BACKUP_FAILED);
        return RSL_STATUS_BACKUP_FAILED;
    }
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    // The block read is tried first. If it fails, the loop below starts again at word 0 and
    // overwrites whatever the block read left in the buffer.
    if (words != 0 && PaxReadEepromBuffer16(adapter, 0, words, buffer) != PAX_SUCCESS) {
        RslDebugTrace("Reading EEPOM buffer did ont succeed, trying read by word\n");
        // Every word is saved or the backup fails: a word that cannot be read is not guessed.
        for (uint32_t i = 0; i < words && result == RSL_STATUS_SUCCESS; ++i) {
            if (PaxReadEeprom16(adapter, i, &buffer[i]) != PAX_SUCCESS) {
                RSL_TRACE(kUnit, "PaxReadEeprom16 error", RSL_STATUS_BACKUP_FAILED);
                result = RSL_STATUS_BACKUP_FAILED;
            }
        }
    }
    std::FILE* file = result == RSL_STATUS_SUCCESS ? Create(path, "w") : nullptr;
    // A null file means either that the read failed, where the result is already set, or that the
    // open failed, which is recorded here.
    if (result == RSL_STATUS_SUCCESS && file == nullptr) result = RSL_STATUS_BACKUP_FAILED;
    if (file != nullptr) {
        // Eight words a line; a shorter last line holds the rest, since a backup without the
        // EEPROM's last words could not give them back.
        bool written = true;
        for (uint32_t i = 0; i < words && written; ++i) {
            // With 10 words, i = 7 ends the first line because 8 divides evenly by 8, and i = 9
            // ends the second because it is the last word.
            bool lineEnd = (i + 1) % kWordsPerLine == 0 || i + 1 == words;
            // The precision pads with zeros to four digits, so 0x1F is written as "001F" and a
            // space. fprintf returns a negative number on an error, which stops the loop.
            written = std::fprintf(file, "%-4.4X %s", buffer[i], lineEnd ? "\n" : "") > 0;
        }
        // fclose stands first in the condition so that the file is closed even when a word could
        // not be written.
        if (std::fclose(file) != 0 || !written) {
            RSL_TRACE(kUnit, "fprintf error", RSL_STATUS_BACKUP_FAILED);
            result = RSL_STATUS_BACKUP_FAILED;
        }
    }
    PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
    return result;
}

// Reads the flash in one call, retries once with a larger buffer if asked to, and reads byte by
// byte where the adapter library has no image read.
RSL_STATUS _RslBackupFlash(void* adapter, const char* path) {
    uint32_t size = 0;
    PaxGetFlashSize(adapter, &size);
    // Opened before the flash is read, so each exit from here on has to close it, either directly
    // or through WriteAll.
    std::FILE* file = Create(path, "wb");
    if (file == nullptr) return RSL_STATUS_BACKUP_FAILED;
    auto* buffer = static_cast<uint8_t*>(PaxAllocateMemory(size == 0 ? 1 : size, kUnit, __LINE__));
    if (buffer == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_BACKUP_FAILED);
        std::fclose(file);
        return RSL_STATUS_BACKUP_FAILED;
    }
    // Goes in as the capacity of the buffer and may come back as the size that is needed.
    uint32_t read = size;
    PaxStatus status = PaxReadFlashImage(adapter, buffer, &read, nullptr);
    if (status == PAX_NOT_ENOUGH_SPACE) {
        // The adapter library has set the size it needs.
        PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
        size = read;
        buffer = static_cast<uint8_t*>(PaxAllocateMemory(size == 0 ? 1 : size, kUnit, __LINE__));
        if (buffer == nullptr) {
            RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_BACKUP_FAILED);
            std::fclose(file);
            return RSL_STATUS_BACKUP_FAILED;
        }
        // read still holds the size just allocated. There is no third attempt: a second
        // PAX_NOT_ENOUGH_SPACE ends as a read error below.
        status = PaxReadFlashImage(adapter, buffer, &read, nullptr);
    } else if (status == PAX_NOT_IMPLEMENTED) {
        // The status is reset because it also controls the loop, which stops at the first byte
        // that cannot be read.
        status = PAX_SUCCESS;
        for (uint32_t i = 0; i < size && status == PAX_SUCCESS; ++i)
            status = PaxReadFlash8(adapter, i, &buffer[i]);
        read = size;
    }
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    // A flash of size 0 is a failure here, whereas _RslBackupEeprom accepts an EEPROM of zero
    // words and writes an empty file.
    if (status != PAX_SUCCESS || size == 0) {
        RSL_TRACE(kUnit, "NVM read error", RSL_STATUS_BACKUP_FAILED);
        std::fclose(file);
        result = RSL_STATUS_BACKUP_FAILED;
    } else {
        // WriteAll closes the file, so this branch must not.
        result = WriteAll(file, buffer, size);
    }
    PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
    return result;
}

// Success does not always mean that a file exists: a device without an option ROM area, or with an
// area that holds no image, is passed over.
RSL_STATUS _RslBackupFlb(void* adapter, const char* path) {
    uint32_t area = 0;
    // Only this one status skips the backup. After any other result the image read below decides.
    if (XvrGetMaximumOpRomSize(adapter, &area) == XVR_NO_OPTION_ROM_AREA) return RSL_STATUS_SUCCESS;
    uint8_t* orom = nullptr;
    uint32_t size = 0;
    RSL_STATUS status = _RslReadOromImage(adapter, &orom, &size);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslReadOromImage error", status);
        return RSL_STATUS_BACKUP_FAILED;
    }
    // 0x55 0xAA is the signature that starts a PCI expansion ROM. The size is tested first so that
    // the two bytes are not read from a shorter buffer.
    if (size < 2 || orom[0] != 0x55 || orom[1] != 0xAA) {
        RslDebugPrint(RSL_LEVEL_INFO, "OROM not present on device - skipping FLB backup\n");
        PaxFreeAllocatedMemory(orom, kUnit, __LINE__);
        return RSL_STATUS_SUCCESS;
    }
    // Starts as a failure, so the error branches below only have to report. The last branch alone
    // can turn it into success.
    RSL_STATUS result = RSL_STATUS_BACKUP_FAILED;
    std::FILE* file = Create(path, "wb");
    auto* flb = static_cast<uint8_t*>(PaxAllocateMemory(kFlbBuildSize, kUnit, __LINE__));
    XVR_DEVICE_ID id = {};
    uint32_t flbSize = kFlbBuildSize;
    // The file and the buffer are tested together, after both were tried, so that whichever one
    // was obtained is released by the common code at the end.
    if (file == nullptr || flb == nullptr) {
        RSL_TRACE(kUnit, "FLB backup buffer error", RSL_STATUS_BACKUP_FAILED);
    } else if (XvrGet4PartDeviceId(adapter, &id) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrGet4PartDeviceId error", RSL_STATUS_BACKUP_FAILED);
    } else if (XvrBuildFlbFromOpRom(&id, orom, size, flb, &flbSize) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrBuildFlbFromOpRom error", RSL_STATUS_BACKUP_FAILED);
    } else if (XvrValidateFlbImage(flb, flbSize) != PAX_SUCCESS) {
        RslDebugPrint(RSL_LEVEL_INFO, "Cannot create OROM backup. Not supported image.\n");
    } else {
        result = WriteAll(file, flb, flbSize);
        // WriteAll has closed the file; clearing the pointer keeps the cleanup below from closing
        // it a second time.
        file = nullptr;
    }
    if (file != nullptr) std::fclose(file);
    PaxFreeAllocatedMemory(flb, kUnit, __LINE__);
    PaxFreeAllocatedMemory(orom, kUnit, __LINE__);
    return result;
}

// Returns more specific statuses than the other helpers; _RslBackupDeviceContent traces them and
// reports a failed backup for each.
RSL_STATUS _RslBackupPhyNvm(void* adapter, const char* path) {
    uint32_t type = PaxGetPhyNvmType(adapter);
    // The caller has already filtered out type 0, so this catches types other than EEPROM (1) and
    // flash (2).
    if (type != 1 && type != 2) {
        RSL_TRACE(kUnit, "PhyNvmTYpe invalid", RSL_STATUS_BAD_ARGUMENT);
        return RSL_STATUS_BAD_ARGUMENT;
    }
    bool flash = type == 2;
    uint32_t size = 0;
    if ((flash ? PaxGetPhyFlashSize(adapter, &size) : PaxGetPhyEepromSize(adapter, &size)) !=
        PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PHY NVM size error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        return RSL_STATUS_DEVICE_ACCESS_ERROR;
    }
    auto* buffer = static_cast<uint8_t*>(PaxAllocateMemory(size == 0 ? 1 : size, kUnit, __LINE__));
    if (buffer == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    PaxStatus read = flash ? PaxReadPhyFlashImage(adapter, buffer, size, nullptr)
                           : PaxReadPhyEepromImage(adapter, buffer, size, nullptr);
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    std::FILE* file = nullptr;
    if (read != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PHY NVM read error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        // Opened only after the read succeeded, so a failed PHY read leaves an earlier file at
        // this path as it was.
        result = RSL_STATUS_DEVICE_ACCESS_ERROR;
    } else if ((file = plat::OpenRegularFile(plat::MapPath(path), "wb")) == nullptr) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Cannot open PHY NVM backup file '%s'\n", path);
        result = RSL_STATUS_BACKUP_FAILED;
    } else {
        result = WriteAll(file, buffer, size);
    }
    PaxFreeAllocatedMemory(buffer, kUnit, __LINE__);
    return result;
}
