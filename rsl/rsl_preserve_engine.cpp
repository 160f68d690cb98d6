// The preservation engine: before an image is written the adapter's own data is carried into it
// record by record, each image record paired with the adapter's record of the same data (by Id
// and size), either by the record's preserve function or by the generic masked copy. The same
// walk over an image copy with the exclude records lets comparisons ignore what legitimately
// differs. Also the EEPROM user-settings test of whether a word lies inside preserved data.
//
// Data that an adapter or an image does not have is skipped with a trace. The device's MAC
// addresses and its VPD are the exception: an update that cannot carry them over must not
// replace them with the package's generic ones, so a copy that finds them on one side only
// fails.
//
// A device whose own pointers lead outside its NVM (written with such an image by an older
// build, or by hand) has data that no update can read. Such a record fails the update as any
// unreadable data does, and says that --force brings the adapter back: a forced update leaves
// each such record (and identity data the device has no place for) behind with a warning and
// writes the image's own, so that one bad pointer does not keep the adapter from every update.
// The same holds for device data inside its NVM that does not decode (a VPD, a boot block
// without its signature) and, in a forced update, for data at places the device's own pointers
// lay over each other.
#include <cstring>
#include <memory>
#include <vector>

#include "pax/src/pax.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_preserve.h"
#include "vpd/vpd.h"

namespace {

const char kUnit[] = "rsl_preserve";

// The MAC addresses of the port or ports and the VPD: data of the adapter itself, which an image
// carries only as a placeholder.
const char* IdentityOf(uint32_t id) {
    if (id >= RSL_ID_LAN_MAC && id <= 5) return "MAC address";
    if (id == RSL_ID_VPD) return "VPD";
    return nullptr;
}

// A record of the device's own identity that one side has and the other lacks.
RSL_STATUS IdentityMissing(const RSL_PRESERVE_RECORD* record, bool onDevice) {
    const RSL_NVM_LOCATION& l = record->Location;
    if (onDevice && RslIsGlobalFlagSet(RSL_FLAG_FORCE)) {
        RslDebugPrint(RSL_LEVEL_WARNING,
                      "The device's %s cannot be preserved: its NVM location (0x%X 0x%X 0x%X) is "
                      "not set on the device; the image's own is written in its place.\n",
                      IdentityOf(record->Id), l.Offset1, l.Offset2, l.Offset3);
        return RSL_STATUS_PRESERVE_SKIPPED_UNUSABLE;
    }
    if (onDevice) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Cannot preserve the device's %s: its NVM location (0x%X 0x%X 0x%X) is not "
                      "set on the device.\n",
                      IdentityOf(record->Id), l.Offset1, l.Offset2, l.Offset3);
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Update the adapter with --force from a package image to write the image's "
                      "own %s in its place.\n",
                      IdentityOf(record->Id));
    } else {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Cannot preserve the device's %s: the image has no place for it (NVM "
                      "location 0x%X 0x%X 0x%X is not set).\n",
                      IdentityOf(record->Id), l.Offset1, l.Offset2, l.Offset3);
    }
    return RSL_STATUS_UPDATE_ERROR;
}

// The image record's unit at index i replaced by the merge with the adapter's.
RSL_STATUS MergeUnit(RSL_NVM_IMAGE* image, const RSL_NVM_IMAGE& device, bool bytes, uint32_t at,
                     uint32_t i, uint16_t mask) {
    RSL_STATUS status;
    if (bytes) {
        uint8_t from = 0, to = 0;
        if ((status = _RslGetImageValue8(&device, i, &from)) != RSL_STATUS_SUCCESS ||
            (status = _RslGetImageValue8(image, at + i, &to)) != RSL_STATUS_SUCCESS) {
            RSL_TRACE(kUnit, "_RslGetImageValue8 error", status);
            return status;
        }
        uint8_t m = static_cast<uint8_t>(mask);
        if ((status =
                 _RslSetImageValue8(image, at + i, static_cast<uint8_t>((to & ~m) | (from & m)))) !=
            RSL_STATUS_SUCCESS)
            RSL_TRACE(kUnit, "_RslSetImageValue8 error", status);
        return status;
    }
    uint16_t from = 0, to = 0;
    if ((status = _RslGetImageValue16(&device, i, &from)) != RSL_STATUS_SUCCESS ||
        (status = _RslGetImageValue16(image, at + i, &to)) != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetImageValue16 error", status);
        return status;
    }
    if ((status = _RslSetImageValue16(image, at + i,
                                      static_cast<uint16_t>((to & ~mask) | (from & mask)))) !=
        RSL_STATUS_SUCCESS)
        RSL_TRACE(kUnit, "_RslSetImageValue16 error", status);
    return status;
}

}  // namespace

void _RslReportUnreadable(uint32_t id, uint32_t offset) {
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "Cannot read the device's data to preserve it (record %u, NVM offset 0x%X).\n",
                  id, offset);
}

RSL_STATUS _RslDeviceDataOutside(uint32_t id, uint32_t offset, RSL_STATUS failure) {
    if (RslIsGlobalFlagSet(RSL_FLAG_FORCE)) {
        RslDebugPrint(RSL_LEVEL_WARNING,
                      "The device's data of record %u (NVM offset 0x%X) lies outside its NVM and "
                      "cannot be preserved: the image's own is written in its place.\n",
                      id, offset);
        return RSL_STATUS_PRESERVE_SKIPPED_UNUSABLE;
    }
    _RslReportUnreadable(id, offset);
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "A pointer of the device's NVM leads outside it (record %u): update the "
                  "adapter with --force from a package image to write the image's own data in "
                  "its place.\n",
                  id);
    return failure;
}

RSL_STATUS _RslDeviceDataUndecodable(const char* what, RSL_STATUS failure) {
    // An adapter whose own structure no longer decodes (an image that overlapped it, or a hand
    // that damaged it) would otherwise refuse every update, the forced one included: the forced
    // update is the road that brings it back, so it writes the image's own data there.
    if (RslIsGlobalFlagSet(RSL_FLAG_FORCE)) {
        RslDebugPrint(RSL_LEVEL_WARNING,
                      "The device's %s cannot be decoded and cannot be preserved: the image's own "
                      "is written in its place.\n",
                      what);
        return RSL_STATUS_PRESERVE_SKIPPED_UNUSABLE;
    }
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "Update the adapter with --force from a package image to write the image's "
                  "own %s in its place.\n",
                  what);
    return failure;
}

RSL_STATUS _RslPreserveNvmRecord(void* adapter, RSL_NVM_IMAGE* image,
                                 const RSL_PRESERVE_RECORD* imageRecord,
                                 const RSL_PRESERVE_RECORD* adapterRecord) {
    if (image == nullptr || imageRecord == nullptr || adapterRecord == nullptr)
        return RSL_STATUS_BAD_ARGUMENT;
    const RSL_PRESERVE_RECORD& I = *imageRecord;
    const RSL_PRESERVE_RECORD& D = *adapterRecord;
    const bool identity = IdentityOf(I.Id) != nullptr;
    RSL_NVM_OFFSET inImage = {}, onDevice = {};
    RSL_STATUS status = _RslGetNvmLocationFromBuffer(adapter, image, &I.Location, &inImage);
    if (status == RSL_STATUS_POINTER_NOT_SET) {
        RslDebugTrace("Image NVM location (%d: 0x%04X 0x%04X 0x%04X) is not used. Skipping.\n",
                      I.Location.Type, I.Location.Offset1, I.Location.Offset2, I.Location.Offset3);
        if (identity && _RslGetNvmLocation(adapter, &D.Location, &onDevice) == RSL_STATUS_SUCCESS)
            return IdentityMissing(&I, false);
        return RSL_STATUS_SUCCESS;
    }
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetNvmLocationFromBuffer error", status);
        return status;
    }
    status = _RslGetNvmLocation(adapter, &D.Location, &onDevice);
    if (status == RSL_STATUS_POINTER_NOT_SET) {
        RslDebugTrace("Device NVM location (0x%X 0x%X 0x%X) is not used. Skipping.\n",
                      D.Location.Offset1, D.Location.Offset2, D.Location.Offset3);
        return identity ? IdentityMissing(&D, true) : RSL_STATUS_SUCCESS;
    }
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetNvmLocation error", status);
        if (status == RSL_STATUS_OFFSET_OUT_OF_RANGE)
            return _RslDeviceDataOutside(D.Id, onDevice.Offset, status);
        if (status == RSL_STATUS_POINTER_UNREADABLE) _RslReportUnreadable(D.Id, D.Location.Offset1);
        return status;
    }
    if (D.Size == 0) {
        RslDebugTrace(
            "Skipping preserve:: Id: %d, Device: Offset=0x%X, Size=%d [0x%X]; Buffer: "
            "Offset=0x%X, Size=%d [0x%X]\n",
            I.Id, onDevice.Offset, D.Size, D.Size, inImage.Offset, I.Size, I.Size);
        return RSL_STATUS_SUCCESS;
    }
    RSL_NVM_IMAGE device = {};
    if (!_RslIsInsideDeviceNvm(adapter, onDevice.Type, onDevice.Offset, D.Size))
        return _RslDeviceDataOutside(D.Id, onDevice.Offset, RSL_STATUS_DEVICE_ACCESS_ERROR);
    status = _RslReadNvmBuffer(adapter, onDevice.Type, onDevice.Offset, D.Size, &device);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslReadNvmBuffer error", status);
        _RslReportUnreadable(D.Id, onDevice.Offset);
        return status;
    }
    RslDebugTrace(
        "Preserve:: Id: %d, Device: Offset=0x%X, Size=%d [0x%X]; Buffer: Offset=0x%X, "
        "Size=%d [0x%X]\n",
        I.Id, onDevice.Offset, D.Size, D.Size, inImage.Offset, I.Size, I.Size);
    const bool bytes = _RslIsByteLocation(I.Location.Type) && _RslIsByteLocation(D.Location.Type);
    const bool words = _RslIsWordLocation(I.Location.Type) && _RslIsWordLocation(D.Location.Type);
    if (!bytes && !words) {
        RSL_TRACE(kUnit, "Passed incorrect image alignment - error", RSL_STATUS_BAD_ARGUMENT);
        status = RSL_STATUS_BAD_ARGUMENT;
    }
    for (uint32_t i = 0; status == RSL_STATUS_SUCCESS && i < D.Size && i < I.Size; ++i)
        status = MergeUnit(image, device, bytes, inImage.Offset, i, I.Mask);
    _RslFreeNvmBuffer(&device);
    return status;
}

RSL_STATUS _RslPreserveNvm(void* adapter, RSL_NVM_IMAGE* image,
                           const RSL_PRESERVE_RECORD* imageRecords, uint32_t imageCount,
                           const RSL_PRESERVE_RECORD* adapterRecords, uint32_t adapterCount) {
    if (image == nullptr || image->Data == nullptr || image->Size == 0) {
        RslDebugTrace("Invalid parameters.\n");
        return RSL_STATUS_BAD_ARGUMENT;
    }
    if (imageRecords == nullptr) {
        RslDebugTrace("No ImagePreserveArray specified.\n");
        return RSL_STATUS_SUCCESS;
    }
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    // An adapter whose own pointers place two of its structures over each other (an image that
    // did so, or a hand): the data there belongs to neither. A forced update brings it back: that
    // data is not carried over, and the image's own is written in both places. A plain update
    // would carry one structure's words into the other's place in the new image, so it refuses
    // the adapter, naming each such record, before anything is written.
    const bool force = RslIsGlobalFlagSet(RSL_FLAG_FORCE);
    bool refused = false;
    std::vector<bool> overlapping;
    if (adapterRecords != nullptr && adapterCount != 0) {
        std::unique_ptr<bool[]> found(new bool[adapterCount]());
        if (_RslFindDeviceOverlaps(adapter, adapterRecords, adapterCount, found.get()) != 0)
            overlapping.assign(found.get(), found.get() + adapterCount);
    }
    for (uint32_t i = 0; i < imageCount; ++i) {
        const RSL_PRESERVE_RECORD* I = &imageRecords[i];
        const RSL_PRESERVE_RECORD* D = I;
        if (adapterRecords != nullptr) {
            D = nullptr;
            for (uint32_t j = 0; j < adapterCount && D == nullptr; ++j) {
                if (adapterRecords[j].Id == I->Id && adapterRecords[j].Size == I->Size)
                    D = &adapterRecords[j];
            }
            if (D != nullptr && !overlapping.empty() && overlapping[D - adapterRecords]) {
                if (force) {
                    RslDebugPrint(RSL_LEVEL_WARNING,
                                  "The device's data of record %u (pointer word 0x%X) overlaps "
                                  "the data of another of its pointer words and cannot be "
                                  "preserved: the image's own is written in its place.\n",
                                  D->Id, D->Location.Offset1);
                } else {
                    RslDebugPrint(RSL_LEVEL_ERROR,
                                  "The device's data of record %u (pointer word 0x%X) overlaps "
                                  "the data of another of its pointer words and cannot be "
                                  "preserved.\n",
                                  D->Id, D->Location.Offset1);
                    refused = true;
                }
                continue;
            }
            if (D == nullptr) {
                RslDebugTrace(
                    "Not found Preserve Record: Id=%d, Offset1=0x%X, Offset2=0x%X, "
                    "Offset3=0x%X, Size=%d\n",
                    I->Id, I->Location.Offset1, I->Location.Offset2, I->Location.Offset3, I->Size);
                continue;
            }
        }
        RSL_STATUS status;
        if (I->PreserveFunction != nullptr) {
            status = I->PreserveFunction(adapter, image, I, D);
            if (status == RSL_STATUS_PRESERVE_SKIPPED_MISMATCH) {
                RslDebugTrace(
                    "Skipping module preservation (Module Id: %d). Module size for "
                    "buffer and device differ.\n",
                    I->Id);
                status = RSL_STATUS_SUCCESS;
            } else if (status == RSL_STATUS_PRESERVE_SKIPPED_UNUSABLE) {
                RslDebugTrace("Skipping module preservation (Module Id: %d).\n", I->Id);
                status = RSL_STATUS_SUCCESS;
            } else if (status != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "PreservedWords.Function error", status);
            }
        } else {
            status = _RslPreserveNvmRecord(adapter, image, I, D);
            if (status == RSL_STATUS_PRESERVE_SKIPPED_UNUSABLE) {
                RslDebugTrace("Skipping preservation (Id: %d).\n", I->Id);
                status = RSL_STATUS_SUCCESS;
            } else if (status != RSL_STATUS_SUCCESS) {
                RSL_TRACE(kUnit, "_RslPreserveNvmRecord error", status);
            }
        }
        if (status != RSL_STATUS_SUCCESS) result = status;
    }
    if (refused) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Update the adapter with --force from a package image to write the image's "
                      "own data in the overlapping places.\n");
        if (result == RSL_STATUS_SUCCESS) result = RSL_STATUS_UPDATE_ERROR;
    }
    return result;
}

// ---- Coverage of an EEPROM word ------------------------------------------------------------

namespace {

RSL_NVM_IMAGE WordsHandle(const uint16_t* words, uint32_t count) {
    return {RSL_IMAGE_WORDS, reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(words)), count, 0};
}

// The record's offset in the words; false (traced) when it has none there.
bool OffsetIn(void* adapter, const RSL_NVM_IMAGE& words, const RSL_PRESERVE_RECORD* record,
              uint32_t* offset) {
    RSL_NVM_OFFSET resolved = {};
    RSL_STATUS status = _RslGetNvmLocationFromBuffer(adapter, &words, &record->Location, &resolved);
    if (status == RSL_STATUS_POINTER_NOT_SET) {
        RslDebugTrace("Image NVM location (0x%X 0x%X 0x%X) is not set. Skipping.\n",
                      record->Location.Offset1, record->Location.Offset2, record->Location.Offset3);
        return false;
    }
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslGetNvmLocationFromBuffer error", status);
        return false;
    }
    *offset = resolved.Offset;
    return true;
}

bool Within(uint32_t address, uint32_t first, uint64_t length) {
    return address >= first && address < first + length;
}

}  // namespace

bool _RslIsPreservedOffsetIscsi(void* adapter, uint16_t address, const uint16_t* words,
                                uint32_t count, const RSL_PRESERVE_RECORD* record) {
    if (words == nullptr || record == nullptr) return false;
    const RSL_NVM_IMAGE w = WordsHandle(words, count);
    uint32_t offset = 0;
    if (!OffsetIn(adapter, w, record, &offset)) return false;
    if (static_cast<uint64_t>(offset) + 1 >= count) {
        RslDebugTrace("IscsiBlock offset exceeds image size\n");
        return false;
    }
    return Within(address, offset, words[offset + 1] / 2);
}

bool _RslIsPreservedOffsetPba(void* /*adapter*/, uint16_t address, const uint16_t* words,
                              uint32_t count, const RSL_PRESERVE_RECORD* record) {
    if (words == nullptr || record == nullptr) return false;
    const uint32_t at = record->Location.Offset1;
    if (static_cast<uint64_t>(at) + 1 >= count) {
        RslDebugTrace("PBA offset exceeds EEPROM size\n");
        return false;
    }
    if (words[at] == 0xFAFA) {
        const uint32_t block = words[at + 1];
        if (block >= count) {
            RslDebugTrace("PBA offset exceeds EEPROM size\n");
            return false;
        }
        return Within(address, block, words[block]);
    }
    return Within(address, at, record->Size);
}

bool _RslIsPreservedOffsetVpd(void* adapter, uint16_t address, const uint16_t* words,
                              uint32_t count, const RSL_PRESERVE_RECORD* record) {
    if (words == nullptr || record == nullptr) return false;
    const RSL_NVM_IMAGE w = WordsHandle(words, count);
    uint32_t offset = 0;
    if (!OffsetIn(adapter, w, record, &offset) || offset >= count) return false;
    uint32_t available = count - offset;
    if (available > VPD_IMAGE_WORDS) available = VPD_IMAGE_WORDS;
    auto* vpd = static_cast<VPDImage*>(PaxAllocateMemory(sizeof(VPDImage), kUnit, __LINE__));
    if (vpd == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return false;
    }
    bool covered = false;
    VPDResult loaded = LoadVPDFromBuffer(words + offset, available, vpd);
    if (loaded != VPD_OK)
        RSL_TRACE(kUnit, "LoadVPDFromBuffer error", loaded);
    else
        covered = Within(address, offset, (vpd->VpdLength + 1u) / 2);
    PaxFreeAllocatedMemory(vpd, kUnit, __LINE__);
    return covered;
}

bool _RslIsEepromAddressPreserved(void* adapter, uint16_t address, const uint16_t* words,
                                  uint32_t count, const RSL_PRESERVE_RECORD* records,
                                  uint32_t recordCount) {
    if (words == nullptr || records == nullptr) return false;
    const RSL_NVM_IMAGE w = WordsHandle(words, count);
    for (uint32_t i = 0; i < recordCount; ++i) {
        const RSL_PRESERVE_RECORD* r = &records[i];
        bool covered = false;
        if (r->Id == RSL_ID_ISCSI) {
            covered = _RslIsPreservedOffsetIscsi(adapter, address, words, count, r);
        } else if (r->Id == RSL_ID_PBA) {
            covered = _RslIsPreservedOffsetPba(adapter, address, words, count, r);
        } else if (r->Id == RSL_ID_VPD) {
            covered = _RslIsPreservedOffsetVpd(adapter, address, words, count, r);
        } else {
            uint32_t offset = 0;
            covered = OffsetIn(adapter, w, r, &offset) && Within(address, offset, r->Size);
        }
        if (covered) return true;
    }
    return false;
}
