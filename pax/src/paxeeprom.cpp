// EEPROM size detection and the checks of the manageability sections, on the adapter's EEPROM
// or on an EEPROM image in memory.
#include "pax/src/paxeeprom.h"

#include <array>

#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// Finds how many words an EEPROM holds and computes, checks or rewrites the CRC-8 and 16-bit
// checksum fields of its sections. Each calculation reads word by word through one accessor that
// picks the adapter's EEPROM or a caller's image, so the same arithmetic serves both. The
// verify-or-update methods run the matching calculation first, then either compare its result with
// the stored field or, when the update argument is 1, write it there. The last part locates the
// two CHAP secrets of each iSCSI port block, so that register lines which would reveal them are
// dropped from the debug trace.
constexpr std::array<uint8_t, 256> MakeCrc8Table() {
    std::array<uint8_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint8_t crc = static_cast<uint8_t>(i);
        // Eight shifts, top bit first, fold in 0x07 whenever a 1 leaves the byte. Index 1 reaches
        // 0x80 after seven shifts and becomes 0x07 on the eighth, so table[1] is 0x07.
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
        table[i] = crc;
    }
    return table;
}
constexpr std::array<uint8_t, 256> kCrc8Table = MakeCrc8Table();

// Advances the CRC by one byte. Both operands are 8 bits wide, so the XOR stays within 0 to 255
// and indexes the table without a mask.
uint8_t Feed(uint8_t crc, uint8_t byte) {
    return kCrc8Table[crc ^ byte];
}

// Exchanges the two bytes, 0x1234 to 0x3412. The shift is done in int, and the cast drops the bits
// that moved above bit 15.
uint16_t Swap(uint16_t word) {
    return static_cast<uint16_t>(word << 8 | word >> 8);
}

// Detection starts with 32768 words and halves the candidate after each pass that settles nothing.
constexpr uint32_t kDetectStart = 0x8000;
// A candidate halved to this value ends the search before it is tested, so the smallest size given
// a pattern is 128 words.
constexpr uint32_t kDetectLastPass = 64;
// Probing goes on below the smallest candidate, down to word 31, so that aliases of a small part
// still show up.
constexpr uint32_t kSmallestProbe = 32;
constexpr uint16_t kPattern = 0xA5A5;
// Used when the tested word already holds 0xA5A5, since writing the same value again would prove
// nothing.
constexpr uint16_t kOtherPattern = 0x5A5A;

// An odd byte count, so the last word contributes its low byte alone.
constexpr uint32_t kRangeCrcBytes = 367;
constexpr uint32_t kRangeCrcMinimum = 256;
constexpr uint32_t kSectionCrcMinimum = 511;
constexpr uint32_t kChecksumMinimum = 496;
// The fixed part of the checksum runs from this word to kChecksumFixedLast, both included, which
// makes 145 words.
constexpr uint32_t kChecksumFixedFirst = 256;
constexpr uint32_t kChecksumFixedLast = 400;
constexpr uint32_t kChecksumSectionWords = 92;
constexpr uint32_t kChecksumPointerWord = 0xF8;

// The word count that indexes must stay below.
uint32_t SizeLimit(PaxAdapterHandle handle, const uint16_t* image, uint32_t count) {
    // With an image the adapter is not asked. Without one the limit starts at 0, so if no size is
    // delivered the minimum-size checks of the callers reject the request.
    if (image != nullptr) return count;
    uint32_t words = 0;
    PaxGetEepromSize(handle, &words);
    return words;
}

PaxStatus Read(PaxAdapterHandle handle, uint32_t index, const uint16_t* image, uint32_t count,
               uint16_t* value) {
    return _PaxGenericReadImageOrEeprom16(handle, index, image, count, value);
}

// The CRC-8 over `words` words from `first`, low byte then high byte of each; a read failure
// is the answer.
PaxStatus CrcOverWords(PaxAdapterHandle handle, const uint16_t* image, uint32_t count,
                       uint32_t first, uint32_t words, uint8_t* crc) {
    // The CRC is updated in place and holds a partial value after a failed read, so callers pass a
    // local and publish it on success. Zero words leave it unchanged.
    for (uint32_t w = first; w < first + words; ++w) {
        uint16_t value = 0;
        PaxStatus status = Read(handle, w, image, count, &value);
        if (status != PAX_SUCCESS) return status;
        *crc = Feed(Feed(*crc, static_cast<uint8_t>(value)), static_cast<uint8_t>(value >> 8));
    }
    return PAX_SUCCESS;
}

}  // namespace

uint8_t _PaxGenericCrc8(uint8_t crc, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) crc = Feed(crc, bytes[i]);
    return crc;
}

// Relies on a part ignoring address bits beyond its size. With 256 words, the pattern for word
// 32767 lands in word 255, and probes 32767, 16383 and so on down to 255 all show it. Probe 127
// does not, so the size is twice that probe's 128, which is 256. The size field of the adapter
// serves as working state during the search and holds the result afterwards.
PaxStatus _PaxGenericDetectEepromSize(PaxAdapterStructure* adapter, uint32_t* sizeInWords) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_EEPROM | PAX_DEBUG_INITIALIZATION,
                         "Entering _PaxGenericDetectEepromSize\n");
    if (adapter == nullptr || sizeInWords == nullptr) return PAX_INVALID_PARAMETER;
    // A reference, so each assignment changes the adapter structure itself and the EEPROM accesses
    // below run with the size being tried.
    uint32_t& field = adapter->EepromInfo.SizeInWords;
    uint32_t candidate = kDetectStart;
    for (;;) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Testing for a %d word EEPROM\n", candidate);
        // Set before the accesses, because the tested word is the last one inside this size.
        field = candidate;
        const uint32_t tested = candidate - 1;
        uint16_t saved = 0;
        // A word that cannot be read cannot be put back, so no pattern goes into it: the pass
        // counts as one whose pattern did not stick. Written anyway, an EEPROM whose reads
        // fail while its writes still reach the part (its read register dead, the addressing
        // left at a width that does not fit) was left with the pattern and with a value that
        // was never read, and the detection still reported its size as found.
        if (PaxReadEeprom16(adapter, tested, &saved) != PAX_SUCCESS) {
            field = 2 * candidate;
            PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Size is %d word\n", field);
            candidate /= 2;
            if (candidate <= kDetectLastPass) break;
            continue;
        }
        // What the probed words hold before the pattern goes in: a word is an alias of the
        // tested one only when it held the tested word's value before and the pattern after.
        // The pattern differs from the saved word, so a word that happens to hold it already
        // is not taken for an alias.
        uint16_t before[16] = {};
        // Counts the values saved in descending probe order, which the second loop follows with k.
        // The longest run goes from 32768 down to 32, which is 11 probes, so 16 entries are
        // enough.
        uint32_t probes = 0;
        for (uint32_t probe = candidate; probe >= kSmallestProbe; probe /= 2)
            PaxReadEeprom16(adapter, probe - 1, &before[probes++]);
        // The pattern has to differ from the saved value, or a probe could not tell a write that
        // arrived from one that did not.
        const uint16_t pattern = saved == kPattern ? kOtherPattern : kPattern;
        PaxWriteEeprom16(adapter, tested, pattern);

        // Stays at the candidate if every probe down to word 31 turns out to be an alias.
        uint32_t detected = candidate;
        uint32_t k = 0;
        for (uint32_t probe = candidate; probe >= kSmallestProbe; probe /= 2, ++k) {
            uint16_t after = 0;
            PaxReadEeprom16(adapter, probe - 1, &after);
            // The first probe that is no alias ends the run, and the size is the previous probe,
            // twice this one. If the very first probe fails, the pattern did not stick, and the
            // result is twice the candidate.
            if (after != pattern || before[k] != saved) {
                detected = 2 * probe;
                PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "Size is %d word\n", detected);
                break;
            }
        }
        // Back into the word that was written, while its index is still inside the size: the
        // word at the detected size is that word only when the detection was right, and writing
        // the saved value there otherwise would leave the pattern in one word and overwrite
        // another.
        PaxWriteEeprom16(adapter, tested, saved);
        field = detected;
        // A result above the candidate means that the pattern was not seen even at the tested
        // word, so a smaller candidate gets its turn. Any other result is final.
        if (detected <= candidate) break;
        candidate /= 2;
        if (candidate <= kDetectLastPass) break;
    }
    *sizeInWords = field;
    return PAX_SUCCESS;
}

// Without an image the count is ignored and the adapter access decides about the index and the
// null pointer. With one, the index is checked before the value pointer, so an index out of range
// is the error reported when both are wrong.
PaxStatus _PaxGenericReadImageOrEeprom16(PaxAdapterHandle handle, uint32_t index,
                                         const uint16_t* image, uint32_t count, uint16_t* value) {
    if (image == nullptr) return PaxReadEeprom16(handle, index, value);
    if (index >= count) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    *value = image[index];
    return PAX_SUCCESS;
}

PaxStatus _PaxGenericWriteImageOrEeprom16(PaxAdapterHandle handle, uint32_t index, uint16_t* image,
                                          uint32_t count, uint16_t value) {
    // Image writes change one array element and nothing else. Any CRC or checksum covering that
    // word has to be renewed by a separate update call.
    if (image == nullptr) return PaxWriteEeprom16(handle, index, value);
    if (index >= count) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    image[index] = value;
    return PAX_SUCCESS;
}

PaxStatus _PaxGenericCalculateRangeCrc8(PaxAdapterHandle handle, const uint16_t* image,
                                        uint32_t count, uint32_t startByte, uint8_t* crc) {
    if (crc == nullptr || SizeLimit(handle, image, count) < kRangeCrcMinimum)
        return PAX_INVALID_PARAMETER;
    uint8_t value = 0;
    const uint32_t end = startByte + kRangeCrcBytes;
    // Walks two bytes at a time, so b / 2 is the word index. From byte 100 the range ends before
    // byte 467, and the last round has b = 466.
    for (uint32_t b = startByte; b < end; b += 2) {
        uint16_t word = 0;
        PaxStatus status = Read(handle, b / 2, image, count, &word);
        if (status != PAX_SUCCESS) return status;
        value = Feed(value, static_cast<uint8_t>(word));
        // Leaves out the high byte of the last word: in the round with b = 466, b + 1 equals the
        // end 467. That makes 183 full words and one low byte, 367 bytes.
        if (b + 1 != end) value = Feed(value, static_cast<uint8_t>(word >> 8));
    }
    *crc = value;
    return PAX_SUCCESS;
}

PaxStatus _PaxGenericVerifyOrUpdateWordCrc8(PaxAdapterHandle handle, uint16_t* image,
                                            uint32_t count, uint16_t word, uint32_t startByte,
                                            uint8_t update) {
    // The target word is read before anything else because its low byte belongs to other data and
    // must survive an update.
    uint16_t stored = 0;
    PaxStatus status = Read(handle, word, image, count, &stored);
    if (status != PAX_SUCCESS) return status;
    uint8_t crc = 0;
    status = _PaxGenericCalculateRangeCrc8(handle, image, count, startByte, &crc);
    if (status != PAX_SUCCESS) return status;
    // Exactly 1 writes; any other value of update verifies. The verify-or-update methods below
    // follow the same rule.
    if (update == 1)
        return _PaxGenericWriteImageOrEeprom16(handle, word, image, count,
                                               static_cast<uint16_t>(crc << 8 | (stored & 0xFF)));
    return crc == (stored >> 8) ? PAX_SUCCESS : PAX_ASF1_CRC_VALIDATION_FAILED;
}

// Publishes the section start before the CRC. For a start of 0 or 0xFFFF it returns success
// without touching the CRC, so callers must look at the start before they use the CRC.
PaxStatus _PaxGenericCalculateSectionCrc8(PaxAdapterHandle handle, const uint16_t* image,
                                          uint32_t count, uint32_t pointer, uint8_t* crc,
                                          uint16_t* sectionStart) {
    const uint32_t limit = SizeLimit(handle, image, count);
    if (limit < kSectionCrcMinimum || crc == nullptr || sectionStart == nullptr)
        return PAX_INVALID_PARAMETER;
    uint16_t start = 0;
    // An image never leads to the flash: a pointer index beyond its count fails in the read
    // instead.
    if (image != nullptr || pointer < limit) {
        if (Read(handle, pointer, image, count, &start) != PAX_SUCCESS)
            return PAX_MNG_CRC_CALCULATION_FAILED;
    } else {
        // A pointer word beyond the EEPROM lives in the flash.
        uint32_t flashSize = 0;
        PaxGetFlashSize(handle, &flashSize);
        // Computed in 64 bits so that a large pointer cannot wrap past the check. Pointer word
        // 0x8000 occupies bytes 0x10000 and 0x10001 and needs a flash of at least 0x10002 bytes.
        if (2ull * pointer + 2 > flashSize) return PAX_INVALID_PARAMETER;
        if (PaxReadFlash16(handle, 2 * pointer, &start) != PAX_SUCCESS)
            return PAX_MNG_CRC_CALCULATION_FAILED;
        // The section body is read from the EEPROM, so a start outside it is treated like an
        // absent section.
        if (start >= limit) start = 0;
    }
    *sectionStart = start;
    // 0 and 0xFFFF are not followed as addresses. The caller decides what each of them means.
    if (start == 0 || start == 0xFFFF) return PAX_SUCCESS;
    uint16_t first = 0;
    if (Read(handle, start, image, count, &first) != PAX_SUCCESS)
        return PAX_MNG_CRC_CALCULATION_FAILED;
    // The length counts the first word too. A first word of 0x5A04 means 4 words: bytes 0x04 and
    // 0x00 are fed for the first, then the three words after it.
    const uint32_t length = first & 0xFF;
    uint8_t value = 0;
    // A zero length gives CRC 0. Without this test, length - 1 below would wrap to a huge word
    // count.
    if (length != 0) {
        // The first word's high byte holds the CRC itself and counts as 0.
        value = Feed(Feed(value, static_cast<uint8_t>(first)), 0);
        if (CrcOverWords(handle, image, count, start + 1u, length - 1, &value) != PAX_SUCCESS)
            return PAX_MNG_CRC_CALCULATION_FAILED;
    }
    *crc = value;
    return PAX_SUCCESS;
}

PaxStatus _PaxGenericVerifyOrUpdateSectionCrc8(PaxAdapterHandle handle, uint16_t* image,
                                               uint32_t count, uint32_t pointer, uint8_t update) {
    uint8_t crc = 0;
    uint16_t start = 0;
    // Any failure of the calculation, a rejected argument included, comes back as this one status.
    if (_PaxGenericCalculateSectionCrc8(handle, image, count, pointer, &crc, &start) != PAX_SUCCESS)
        return PAX_MNG_CRC_CALCULATION_FAILED;
    // A zero pointer means there is no section to check and counts as success, while 0xFFFF is
    // reported as a failed read.
    if (start == 0) return PAX_SUCCESS;
    if (start == 0xFFFF) return PAX_EEPROM_READ_FAILED;
    uint16_t word = 0;
    if (Read(handle, start, image, count, &word) != PAX_SUCCESS) return PAX_EEPROM_READ_FAILED;
    if (update == 1) {
        // The low byte holds the section length and is kept. The calculation took the high byte as
        // 0, so storing the CRC there does not change the value that a later verification
        // computes.
        uint16_t value = static_cast<uint16_t>(crc << 8 | (word & 0xFF));
        if (_PaxGenericWriteImageOrEeprom16(handle, start, image, count, value) != PAX_SUCCESS)
            return PAX_EEPROM_WRITE_FAILURE;
        return PAX_SUCCESS;
    }
    return crc == (word >> 8) ? PAX_SUCCESS : PAX_MNG_CHECKSUM_CALCULATION_FAILED;
}

PaxStatus _PaxGenericCalculateLengthSectionCrc8(PaxAdapterHandle handle, const uint16_t* image,
                                                uint32_t count, uint32_t pointer, uint8_t* crc,
                                                uint16_t* sectionStart) {
    if (SizeLimit(handle, image, count) < kSectionCrcMinimum || crc == nullptr ||
        sectionStart == nullptr)
        return PAX_INVALID_PARAMETER;
    uint16_t start = 0;
    if (Read(handle, pointer, image, count, &start) != PAX_SUCCESS)
        return PAX_MNG_CRC_CALCULATION_FAILED;
    *sectionStart = start;
    if (start == 0 || start == 0xFFFF) return PAX_SUCCESS;
    // This length counts the data words alone. With the section at 0x100 and a length of 3, the
    // CRC covers words 0x102 to 0x104, and neither the length word nor the CRC word at 0x101
    // enters it.
    uint16_t length = 0;
    if (Read(handle, start, image, count, &length) != PAX_SUCCESS)
        return PAX_MNG_CRC_CALCULATION_FAILED;
    uint8_t value = 0;
    if (CrcOverWords(handle, image, count, start + 2u, length, &value) != PAX_SUCCESS)
        return PAX_MNG_CRC_CALCULATION_FAILED;
    *crc = value;
    return PAX_SUCCESS;
}

PaxStatus _PaxGenericVerifyOrUpdateLengthSectionCrc8(PaxAdapterHandle handle, uint16_t* image,
                                                     uint32_t count, uint16_t pointer,
                                                     uint8_t update) {
    uint8_t crc = 0;
    uint16_t start = 0;
    if (_PaxGenericCalculateLengthSectionCrc8(handle, image, count, pointer, &crc, &start) !=
        PAX_SUCCESS)
        return PAX_MNG_CRC_CALCULATION_FAILED;
    if (start == 0) return PAX_SUCCESS;
    if (start == 0xFFFF) return PAX_EEPROM_READ_FAILED;
    uint16_t word = 0;
    // The word is read before an update as well, so an unreadable CRC word stops the update before
    // the write.
    if (Read(handle, start + 1u, image, count, &word) != PAX_SUCCESS) return PAX_EEPROM_READ_FAILED;
    if (update == 1) {
        if (_PaxGenericWriteImageOrEeprom16(handle, start + 1u, image, count, crc) != PAX_SUCCESS)
            return PAX_EEPROM_WRITE_FAILURE;
        return PAX_SUCCESS;
    }
    // The CRC occupies a whole word here, so a stored word with anything in its high byte fails
    // even if its low byte matches.
    return word == crc ? PAX_SUCCESS : PAX_MNG_CHECKSUM_CALCULATION_FAILED;
}

PaxStatus _PaxGenericCalculateTrailingCrc8(PaxAdapterHandle handle, const uint16_t* image,
                                           uint32_t count, uint16_t start, uint8_t* crc,
                                           uint16_t* end) {
    if (start > SizeLimit(handle, image, count) || crc == nullptr || end == nullptr)
        return PAX_INVALID_PARAMETER;
    uint16_t length = 0;
    Read(handle, start, image, count, &length);
    // Start 0x200 with length 0x10 gives 0x210: words 0x200 to 0x20F are covered, the length word
    // among them, and the CRC sits in word 0x210.
    const uint16_t last = static_cast<uint16_t>(start + length);
    uint8_t value = 0;
    // A length of 0 leaves last equal to start. No words are fed then, and the CRC stays 0.
    if (last > start) {
        PaxStatus status = CrcOverWords(handle, image, count, start, last - start, &value);
        if (status != PAX_SUCCESS) return status;
    }
    *crc = value;
    *end = last;
    return PAX_SUCCESS;
}

PaxStatus _PaxGenericVerifyOrUpdateTrailingCrc8(PaxAdapterHandle handle, uint16_t* image,
                                                uint32_t count, uint16_t start, uint8_t update) {
    uint8_t crc = 0;
    uint16_t end = 0;
    if (_PaxGenericCalculateTrailingCrc8(handle, image, count, start, &crc, &end) != PAX_SUCCESS)
        return PAX_MNG_CRC_CALCULATION_FAILED;
    if (end == 0) return PAX_SUCCESS;
    if (end == 0xFFFF) return PAX_EEPROM_READ_FAILED;
    uint16_t word = 0;
    if (Read(handle, end, image, count, &word) != PAX_SUCCESS) return PAX_EEPROM_READ_FAILED;
    // The low byte of the CRC word is expected to be 0, and an update clears it, unlike the
    // section CRC, which keeps its low byte.
    const uint16_t expected = static_cast<uint16_t>(crc << 8);
    if (update == 1) {
        if (_PaxGenericWriteImageOrEeprom16(handle, end, image, count, expected) != PAX_SUCCESS)
            return PAX_EEPROM_WRITE_FAILURE;
        return PAX_SUCCESS;
    }
    return word == expected ? PAX_SUCCESS : PAX_FIRMWARE_CRC_CALCULATION_FAILED;
}

PaxStatus _PaxGenericCalculateSectionChecksum16(PaxAdapterHandle handle, const uint16_t* image,
                                                uint32_t count, uint32_t sectionStart,
                                                uint16_t* checksum) {
    if (SizeLimit(handle, image, count) < kChecksumMinimum || checksum == nullptr)
        return PAX_INVALID_PARAMETER;
    // The sum wraps at 16 bits and the result is its negation, so sum and checksum add up to 0. A
    // sum of 0x1234 gives 0xEDCC.
    uint16_t sum = 0;
    // Adds the words from first to last, both included, to the shared sum. The captured sum
    // carries over from the fixed range to the section.
    auto add = [&](uint32_t first, uint32_t last) -> PaxStatus {
        for (uint32_t w = first; w <= last; ++w) {
            uint16_t value = 0;
            PaxStatus status = Read(handle, w, image, count, &value);
            if (status != PAX_SUCCESS) return status;
            sum = static_cast<uint16_t>(sum + Swap(value));
        }
        return PAX_SUCCESS;
    };
    PaxStatus status = add(kChecksumFixedFirst, kChecksumFixedLast);
    if (status == PAX_SUCCESS) status = add(sectionStart, sectionStart + kChecksumSectionWords - 1);
    if (status != PAX_SUCCESS) return status;
    *checksum = static_cast<uint16_t>(0u - sum);
    return PAX_SUCCESS;
}

PaxStatus _PaxGenericVerifyOrUpdateSectionChecksum16(PaxAdapterHandle handle, uint16_t* image,
                                                     uint32_t count, uint32_t, uint32_t,
                                                     uint8_t update) {
    uint16_t pointerWord = 0;
    if (Read(handle, kChecksumPointerWord, image, count, &pointerWord) != PAX_SUCCESS)
        return PAX_EEPROM_READ_FAILED;
    // 0 and 0xFFFF read the same in either byte order, so they are tested before the swap.
    if (pointerWord == 0) return PAX_SUCCESS;
    if (pointerWord == 0xFFFF) return PAX_EEPROM_READ_FAILED;
    // A stored 0x0002 means section start 0x0200. The section then covers words 0x200 to 0x25B,
    // and the checksum follows in word 0x25C.
    const uint32_t start = Swap(pointerWord);
    const uint32_t checksumWord = start + kChecksumSectionWords;
    if (checksumWord > SizeLimit(handle, image, count)) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    uint16_t checksum = 0;
    if (_PaxGenericCalculateSectionChecksum16(handle, image, count, start, &checksum) !=
        PAX_SUCCESS)
        return PAX_MNG_CRC_CALCULATION_FAILED;
    // The stored checksum is byte-swapped like the pointer, so the computed value is swapped once
    // and serves both the write and the comparison.
    const uint16_t value = Swap(checksum);
    if (update == 1)
        return _PaxGenericWriteImageOrEeprom16(handle, checksumWord, image, count, value);
    uint16_t stored = 0;
    PaxStatus status = Read(handle, checksumWord, image, count, &stored);
    if (status != PAX_SUCCESS) return status;
    return stored == value ? PAX_SUCCESS : PAX_ASF2_CHECKSUM_VALIDATION_FAILED;
}

// ---- Secrets kept out of the EEPROM word trace --------------------------------------------------

namespace {

// The iSCSI boot block as the boot code lays it out: a signature, its length in bytes (which
// tells how many port blocks follow the header), and per port the two CHAP secrets.
constexpr uint16_t kIscsiSignature = 0x5369;
constexpr uint16_t kIscsiPointer1G = 0x3D;
constexpr uint16_t kIscsiPointer10G = 0x17;
// Header and port blocks are counted in words, while the length stored in the block is in bytes.
constexpr uint32_t kIscsiHeaderWords = 148;
constexpr uint32_t kIscsiPortWords = 302;
constexpr uint32_t kMinimumPointer = 64;
constexpr uint32_t kSecretBytes = 17;
// 17 bytes from an even offset end in the low byte of a ninth word. The secrets therefore take
// words 139 to 147 and 213 to 221 of a port block.
constexpr uint32_t kSecretOffsets[] = {278, 426};  // bytes inside a port block

// The word traces of the slot wrappers call back here for every traced word; the reads made here
// go straight to the slot and must not look again.
thread_local bool t_lookingForSecrets = false;

}  // namespace

bool _PaxFindSecretEepromArea(PaxAdapterHandle handle, uint32_t mask, uint32_t word,
                              PaxSecretArea* area) {
    return _PaxFindSecretEepromWords(handle, mask, word, 1, area);
}

bool _PaxFindSecretEepromWords(PaxAdapterHandle handle, uint32_t mask, uint32_t word,
                               uint32_t count, PaxSecretArea* area) {
    // The lookup costs EEPROM reads, so it is skipped unless one of the two log masks has a bit of
    // the given mask set. The thread-local flag stops a lookup from starting another one on the
    // same thread.
    if (area == nullptr || count == 0 || t_lookingForSecrets ||
        (mask & (PaxGetDebugMask() | PaxGetSecondaryLogMask())) == 0)
        return false;
    PaxDispatchSlots* slots = _PaxGetDispatchSlots(handle);
    if (slots->ReadEeprom16 == nullptr) return false;
    uint16_t pointerWord = 0;
    switch (PaxGetDeviceModuleNumber(&PaxGetAdapterStructure(handle)->Location)) {
        case 0:
            pointerWord = kIscsiPointer1G;
            break;
        case 3:
        case 5:
            pointerWord = kIscsiPointer10G;
            break;
        default:
            return false;
    }
    t_lookingForSecrets = true;
    // The reads made here are the trace's own, not the traced program's: their register lines
    // are left out of it.
    PaxHeldDebugLines lookup(PAX_DEBUG_MAC_REGISTER_READ | PAX_DEBUG_MAC_REGISTER_WRITE);
    uint16_t base = 0, signature = 0, length = 0;
    // Each read depends on the one before it. The chain stops at the first failure, at a pointer
    // that is 0xFFFF or below 64, or at a wrong signature, so no address is built from an
    // implausible base.
    const bool block = slots->ReadEeprom16(handle, pointerWord, &base) == PAX_SUCCESS &&
                       base != 0xFFFF && base >= kMinimumPointer &&
                       slots->ReadEeprom16(handle, base, &signature) == PAX_SUCCESS &&
                       signature == kIscsiSignature &&
                       slots->ReadEeprom16(handle, base + 1u, &length) == PAX_SUCCESS;
    // Runs whether or not a block was found, since the reads happened in both cases.
    lookup.LeaveOutRegisterLines();
    t_lookingForSecrets = false;
    if (!block) return false;
    // The length is twice the header's 148 words plus 302 words per port: 900 for one port, 1504
    // for two, 2712 for four. Any other length gives no ports and so no match.
    const uint32_t ports = length == 900 ? 1 : length == 1504 ? 2 : length == 2712 ? 4 : 0;
    for (uint32_t port = 0; port < ports; ++port) {
        const uint32_t portBlock = base + kIscsiHeaderWords + kIscsiPortWords * port;
        for (uint32_t offset : kSecretOffsets) {
            const uint32_t first = portBlock + offset / 2;
            const uint32_t last = portBlock + (offset + kSecretBytes - 1) / 2;
            // Two ranges overlap unless one ends before the other starts. The sum is 64 bits wide
            // because a count of 0xFFFFFFFF from word 0x10 would wrap to 0x0E in 32 bits and miss
            // the secret.
            if (word > last || word + uint64_t{count} - 1 < first) continue;
            *area = {first, last};
            // Reports the first overlapping secret alone, even when the range reaches several.
            return true;
        }
    }
    return false;
}

void _PaxLeaveOutSecretRegisterLines(PaxAdapterHandle handle, PaxHeldDebugLines* held,
                                     uint32_t word, uint32_t count) {
    // With no lines held there is nothing to drop, and the EEPROM lookup is spared.
    if (held == nullptr || !held->Holding()) return;
    PaxSecretArea secret = {};
    // Lines are dropped only after a secret was found in the range, and the replacement note is
    // printed only if dropping them succeeded.
    if (!_PaxFindSecretEepromWords(handle,
                                   PAX_DEBUG_MAC_REGISTER_READ | PAX_DEBUG_MAC_REGISTER_WRITE, word,
                                   count, &secret) ||
        !held->LeaveOutRegisterLines())
        return;
    // This count stands for the whole EEPROM, so the note names no word range of the operation.
    // The three notes print word indexes, never contents.
    if (count == 0xFFFFFFFFu)
        PaxPrintDebugMessage(PAX_DEBUG_MAC_REGISTER_READ | PAX_DEBUG_MAC_REGISTER_WRITE,
                             "MAC registers of an operation on the whole EEPROM left out of the "
                             "trace (secret, words 0x%04x-0x%04x)\n",
                             secret.FirstWord, secret.LastWord);
    else if (count == 1)
        PaxPrintDebugMessage(PAX_DEBUG_MAC_REGISTER_READ | PAX_DEBUG_MAC_REGISTER_WRITE,
                             "MAC registers of word 0x%04x left out of the trace (secret, words "
                             "0x%04x-0x%04x)\n",
                             word, secret.FirstWord, secret.LastWord);
    else
        PaxPrintDebugMessage(PAX_DEBUG_MAC_REGISTER_READ | PAX_DEBUG_MAC_REGISTER_WRITE,
                             "MAC registers of words 0x%04x-0x%04x left out of the trace (secret, "
                             "words 0x%04x-0x%04x)\n",
                             word, static_cast<uint32_t>(word + uint64_t{count} - 1),
                             secret.FirstWord, secret.LastWord);
}
