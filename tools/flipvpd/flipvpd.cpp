// flipvpd: finds the Fennick Plain boards of the computer whose VPD was written with the two
// bytes of every EEPROM word exchanged, turns such a VPD back into the normal little-endian
// order and saves it. It takes no arguments and asks nothing; what it finds and does is printed.
//
// The exit code is 0 when the run got past start-up and every board that needed the repair got
// it, 1 when the adapter library did not start, and 2 when a byte-swapped VPD was found but
// could not be converted or saved (the board still needs the repair), or a board's VPD could not
// be read or decoded at all (it is said, never taken for a VPD in order).
//
// The save keeps the VPD recognisably damaged until it is whole, as the rebuild program's save
// does: its first word is made a word that is no tag before the others are written and gets its
// value last, and every word is read back as it is written, so a save cut short (a power cut)
// never leaves a mix of converted and swapped words that decodes: the next run finds the VPD
// undecodable and says so. Such a remains is recognised by the marker in its first word (whole,
// or one byte of it where the cut struck that word) and taken up again where what is left tells
// the VPD for certain: a cut on the first write leaves the byte-swapped VPD but for the byte of
// word 0 that the marker took, a cut after the last of the other words leaves the converted VPD
// but for word 0; the one value of that byte with which the whole VPD decodes and its read-only
// checksum holds gives it back, and the repair is redone or finished. A cut in between leaves
// too little of either, which is said in words a user can act on.
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "dgn/src/dgn.h"
#include "pax/src/pax.h"
#include "pax/src/paxslots.h"
#include "tools/flipvpd/repairframe.h"
#include "vpd/vpd.h"

namespace {

constexpr uint32_t kVersion[3] = {1, 0, 3};

// The board, by the ids its makers gave it.
constexpr RepairBoard kFennickPlain = {PAX_VENDOR_ID, 0xE1B0, PAX_VENDOR_ID, 0xF3A1,
                                       "Fennick Plain"};

constexpr uint8_t kStringTag = VPD_TAG_STRING;
// A first word whose bytes are no tag and that is no blank pattern: the VPD does not decode, in
// either byte order, while it is there.
constexpr uint16_t kNoTag = 0xFEFE;

// Writes the converted VPD back: laid out as SaveVPD lays it out, the pointer word when it
// differs, word 0 as kNoTag, words 1 to the end, word 0 with its value, each read back as it is
// written (up to ten attempts), then the EEPROM checksum. The library's result codes: 0, or the
// first failing step's.
VPDResult SaveFirstWordLast(VPDImage* vpd) {
    if (vpd->NotInEeprom != 0 || vpd->Adapter == nullptr || vpd->PointerWord == 0 ||
        vpd->VpdWord == 0)
        return VPD_INTERNAL_ERROR;
    uint16_t words[VPD_IMAGE_WORDS];
    uint32_t count = static_cast<uint32_t>(std::size(words));
    VPDResult result = SaveVPDToArray(vpd, words, &count);
    if (result != VPD_OK) return result;
    if (count == 0) return VPD_INTERNAL_ERROR;
    uint16_t pointer = 0;
    if (PaxReadEeprom16(vpd->Adapter, vpd->PointerWord, &pointer) != PAX_SUCCESS)
        return VPD_EEPROM_WRITE;
    if (pointer != vpd->VpdWord &&
        WriteVPDWordRetry(vpd->Adapter, vpd->PointerWord, vpd->VpdWord) != PAX_SUCCESS)
        return VPD_EEPROM_WRITE;
    if (WriteVPDWordRetry(vpd->Adapter, vpd->VpdWord, kNoTag) != PAX_SUCCESS)
        return VPD_EEPROM_WRITE;
    for (uint32_t i = 1; i < count; ++i)
        if (WriteVPDWordRetry(vpd->Adapter, vpd->VpdWord + i, words[i]) != PAX_SUCCESS)
            return VPD_EEPROM_WRITE;
    if (WriteVPDWordRetry(vpd->Adapter, vpd->VpdWord, words[0]) != PAX_SUCCESS ||
        PaxUpdateEepromChecksum(vpd->Adapter) != PAX_SUCCESS)
        return VPD_EEPROM_WRITE;
    vpd->Modified = 0;
    return VPD_OK;
}

// The save's marker, whole or in part, in the first word the EEPROM holds.
bool MarkedBySave(uint16_t first) {
    return first == kNoTag || (first & 0xFF) == (kNoTag & 0xFF) || (first >> 8) == (kNoTag >> 8);
}

// Whether the read-only checksum of a decoded VPD holds: the bytes from the first through the
// checksum byte add up to zero. A VPD without one cannot be told for certain.
bool ChecksumHolds(const VPDImage& vpd) {
    for (uint32_t i = 0; i < vpd.FieldCount; ++i) {
        if (vpd.Fields[i].Kind != VPD_FIELD_CHECKSUM) continue;
        uint8_t sum = 0;
        for (uint32_t at = 0; at <= vpd.Fields[i].DataOffset; ++at)
            sum = static_cast<uint8_t>(sum + GetVPDByte(&vpd, at));
        return sum == 0;
    }
    return false;
}

// The VPD of a save cut short with its first word given back: its tag byte is the identifier's,
// its other byte the one value with which the VPD decodes whole, in either byte order, and its
// checksum holds. False when no value, or more than one, does.
bool RecoverFirstWord(const VPDImage& left, VPDImage* recovered) {
    static VPDImage candidate;  // a record is large; one at a time is tried
    int found = 0;
    for (int swapped = 1; swapped >= 0; --swapped) {
        for (uint32_t b = 0; b < 0x100; ++b) {
            if (!swapped && b == kStringTag) continue;  // the same word as the swapped one
            candidate = left;
            candidate.Image[0] =
                static_cast<uint16_t>(swapped ? kStringTag << 8 | b : b << 8 | kStringTag);
            if (ParseVPD(&candidate) != VPD_OK || !ChecksumHolds(candidate)) continue;
            if (++found > 1) return false;
            *recovered = candidate;
        }
    }
    return found == 1;
}

// Ends a save whose every word but the first is in place: the first word, then the EEPROM
// checksum.
bool FinishSave(const VPDImage& vpd) {
    return WriteVPDWordRetry(vpd.Adapter, vpd.VpdWord, vpd.Image[0]) == PAX_SUCCESS &&
           PaxUpdateEepromChecksum(vpd.Adapter) == PAX_SUCCESS;
}

}  // namespace

void PrintAdapterRow(DGN_ADAPTER_LIST_ELEMENT* list, int32_t index) {
    PrintRepairAdapterRow(list, index, PaxReadAdapterMacAddress);
}

int ByteOrderRepairMain() {
    char version[32];
    std::snprintf(version, sizeof version, "flipvpd %d.%d.%d\n", static_cast<int>(kVersion[0]),
                  static_cast<int>(kVersion[1]), static_cast<int>(kVersion[2]));
    PrintRepairBanner(version, "A tool to correct Fennick Plain Big Endian VPD.\n");

    DGN_ADAPTER_LIST_ELEMENT* list = nullptr;
    bool found = false;
    int exitCode = REPAIR_EXIT_DONE;
    if (ListRepairAdapters(PaxReadAdapterMacAddress, &list)) {
        const uint32_t count = DgnGetAdapterCount(list);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t location = 0;
            DGN_ADAPTER_NODE* node =
                OpenRepairCandidate(list, static_cast<int32_t>(i), kFennickPlain, &location);
            if (node == nullptr) continue;
            found = true;
            char macText[13];
            PrintRepairCandidate(node, location, PaxReadAdapterMacAddress, macText);

            static VPDImage vpd;
            VPDResult loaded = LoadVPDDefault(_DgnGetAdapterHandle(node), &vpd);
            if (loaded == VPD_DECODE_ERROR)
                std::printf("Could not read the VPD from EEPROM!\n");
            else
                std::printf("not found.\n");
            // The remains of a save of this tool that was cut short: taken up again when what
            // is left tells the VPD for certain.
            bool finish = false;
            if (loaded == VPD_DECODE_ERROR && vpd.NotInEeprom == 0 && MarkedBySave(vpd.Image[0])) {
                static VPDImage recovered;
                if (!RecoverFirstWord(vpd, &recovered)) {
                    std::printf(
                        "The VPD is what an interrupted save of this tool left behind (a power "
                        "failure?), and too little of it is left to finish the save: nothing was "
                        "written. The board's VPD must be written again before this tool can "
                        "check it.\n");
                    exitCode = REPAIR_EXIT_NOT_REPAIRED;
                    ReleaseRepairAdapter(node);
                    continue;
                }
                std::printf(
                    "The VPD is what an interrupted save of this tool left behind; its "
                    "first word is restored and the repair taken up again.\n");
                vpd = recovered;
                loaded = VPD_OK;
                finish = vpd.ByteSwapped == 0;
            }

            std::printf("Checking for Big Endian format...\n");
            bool bigEndian = false;
            if ((vpd.Image[0] >> 8) == kStringTag) {
                std::printf("Found Big Endian format VPD, fixing image.\n");
                bigEndian = true;
            } else if (loaded == VPD_DECODE_ERROR || loaded == VPD_EEPROM_READ) {
                // A VPD that cannot be read is no VPD in order, whatever its first byte: the
                // board may need a repair this program cannot make.
                std::printf(loaded == VPD_DECODE_ERROR
                                ? "The VPD does not decode and is not in Big Endian format: this "
                                  "tool cannot repair it.\n"
                                : "The VPD could not be read from EEPROM: the device was not "
                                  "checked.\n");
                exitCode = REPAIR_EXIT_NOT_REPAIRED;
                ReleaseRepairAdapter(node);
                continue;
            } else if ((vpd.Image[0] & 0xFF) == kStringTag) {
                std::printf("Little Endian format VPD, no problem.\n");
            }
            if (bigEndian) {
                // The record then holds the converted image: its fields as loaded, its bytes in
                // the normal order.
                for (uint16_t& word : vpd.Image)
                    word = static_cast<uint16_t>(word << 8 | word >> 8);
                vpd.ByteSwapped = 0;
                if (loaded == VPD_OK) {
                    std::printf("Converted from Big Endian to Little Endian format.\n");
                    std::printf("Saving new VPD... ");
                    if (SaveFirstWordLast(&vpd) == VPD_OK) {
                        std::printf("Saved!\n");
                    } else {
                        std::printf("Failed.\n");
                        exitCode = REPAIR_EXIT_NOT_REPAIRED;
                    }
                } else {
                    std::printf("Failure code: %d\n", static_cast<int>(loaded));
                    std::printf(loaded == VPD_DECODE_ERROR
                                    ? "The byte-swapped VPD does not decode, so it was not "
                                      "converted: nothing was written, and this tool cannot "
                                      "repair it.\n"
                                    : "The VPD could not be read whole, so it was not converted: "
                                      "nothing was written.\n");
                    exitCode = REPAIR_EXIT_NOT_REPAIRED;
                }
            } else if (finish) {
                // The converted VPD is in place but for its first word.
                std::printf("Finishing the save... ");
                if (FinishSave(vpd)) {
                    std::printf("Saved!\n");
                } else {
                    std::printf("Failed.\n");
                    exitCode = REPAIR_EXIT_NOT_REPAIRED;
                }
            } else {
                std::printf("Device does not need fixing.\n");
            }
            ReleaseRepairAdapter(node);
        }
    }
    CloseRepairRun(&list, found, kFennickPlain.Name);
    return exitCode;
}

int ToolMain() {
    return RunRepairTool(ByteOrderRepairMain);
}

int main(int argc, char** argv) {
    return RunRepairProcess(argc, argv, ToolMain);
}
