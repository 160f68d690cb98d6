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
// value last, and every word is read back as it is written, so a save cut short never leaves a
// mix of converted and swapped words that decodes. And before its first write, what it is about
// to write goes durably into the state root (keptsave.h), where it stays until the save has been
// read back whole: a run that finds such a kept save of its board, with the EEPROM where a save
// may have left it, finishes that save before it checks the board, whatever word a power cut or
// a kill stopped it at. It finishes it rather than writing back what the VPD held and redoing
// the conversion: the kept words are the converted VPD that the stopped run had checked, so the
// words already written count, the finish writes only what is left, and it passes through the
// same states as the save, so that a finish stopped in turn is finished by the run after it. A
// rollback would write every word twice, through states the kept save must then describe as
// well, only to end where the finish ends. A kept save that is damaged, of another board, or
// whose EEPROM was changed otherwise since is refused, and nothing is written.
//
// The remains of a save without a kept save (a run of an earlier version) are still recognised
// by the marker in the first word (whole, or one byte of it where the cut struck that word) and
// taken up again where what is left tells the VPD for certain: a cut on the first write leaves
// the byte-swapped VPD but for the byte of word 0 that the marker took, a cut after the last of
// the other words leaves the converted VPD but for word 0; the one value of that byte with which
// the whole VPD decodes and its read-only checksum holds gives it back, and the repair is redone
// or finished. A cut in between leaves too little of either, which is said in words a user can
// act on.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "dgn/src/dgn.h"
#include "pax/src/pax.h"
#include "pax/src/paxslots.h"
#include "platform/base/regular_file.h"
#include "platform/win/durable_file.h"
#include "tools/flipvpd/keptsave.h"
#include "tools/flipvpd/repairframe.h"
#include "vpd/vpd.h"

namespace {

constexpr uint32_t kVersion[3] = {1, 0, 3};

// The board, by the ids its makers gave it.
constexpr RepairBoard kFennickPlain = {PAX_VENDOR_ID, 0xE1B0, PAX_VENDOR_ID, 0xF3A1,
                                       "Fennick Plain"};

constexpr uint8_t kStringTag = VPD_TAG_STRING;
constexpr uint16_t kNoTag = KEPT_SAVE_MARKER;
// The longest kept save read: a VPD of 512 words, twice, and a few lines.
constexpr size_t kKeptSaveLimit = 16384;

enum class SaveEnd { kSaved, kFailed, kNotKept };

// Writes the converted VPD back: laid out as SaveVPD lays it out, kept in the root (`kept`),
// word 0 as kNoTag, words 1 to the end, word 0 with its value, each read back as it is written
// (up to ten attempts), then the EEPROM checksum, all read back again; then the kept save goes.
// The pointer word must still name the VPD that was loaded through it: the save never moves it.
// A save that failed without changing a word takes its kept save back, as there is nothing to
// finish; one that may have changed some keeps it for the next run.
SaveEnd SaveKept(VPDImage* vpd, uint32_t location, const std::string& kept) {
    if (vpd->NotInEeprom != 0 || vpd->Adapter == nullptr || vpd->PointerWord == 0 ||
        vpd->VpdWord == 0)
        return SaveEnd::kFailed;
    uint16_t words[VPD_IMAGE_WORDS];
    uint32_t count = static_cast<uint32_t>(std::size(words));
    if (SaveVPDToArray(vpd, words, &count) != VPD_OK || count == 0) return SaveEnd::kFailed;
    KeptSave save;
    if (!RecordKeptSave(vpd->Adapter, location, vpd->PointerWord, vpd->VpdWord, words, count,
                        &save))
        return SaveEnd::kFailed;
    if (kept.empty() || !plat::WriteFileDurably(kept, FormatKeptSave(save))) {
        if (!kept.empty()) plat::RemoveFileDurably(kept);
        return SaveEnd::kNotKept;
    }
    if (!WriteKeptSave(vpd->Adapter, save, false)) {
        if (KeptSaveUntouched(vpd->Adapter, save)) plat::RemoveFileDurably(kept);
        return SaveEnd::kFailed;
    }
    plat::RemoveFileDurably(kept);
    vpd->Modified = 0;
    return SaveEnd::kSaved;
}

enum class Resumed { kNone, kFinished, kNotFinished };

// The kept save of a run that stopped during its save of this board, finished; kNone when there
// is none. A kept save that cannot be taken is said to be so, and nothing is written.
Resumed FinishKeptSave(PaxAdapterHandle adapter, uint32_t location, const std::string& kept) {
    if (kept.empty()) return Resumed::kNone;
    // One that was being written when its run ended was never in force: no word followed it.
    plat::RemoveFileDurably(kept + ".tmp");
    std::string text;
    // A link in its place is never followed, dangling or not: finishing a save from a file
    // elsewhere, or taking a dangling one for no save, would write or skip on another's word.
    const bool link = plat::IsSymbolicLink(kept);
    const plat::FileRead read =
        link ? plat::FileRead::kNotRegular : plat::ReadRegularFile(kept, &text, kKeptSaveLimit);
    if (read == plat::FileRead::kMissing) return Resumed::kNone;
    KeptSave save;
    std::string why;
    if (link) {
        why = "is a symbolic link, which this tool never follows";
    } else if (read != plat::FileRead::kRead) {
        why = "cannot be read";
    } else if (!ParseKeptSave(text, &save)) {
        why = "is damaged";
    } else {
        char mac[13];
        switch (MatchKeptSave(adapter, location, save)) {
            case KeptSaveMatch::kThisBoard:
                break;
            case KeptSaveMatch::kOtherBoard:
                FormatRepairMacText(save.Mac, mac);
                why = std::string("is another board's (MAC ") + mac + ")";
                break;
            case KeptSaveMatch::kChanged:
                why = "does not match the board's EEPROM, which was changed since";
                break;
            case KeptSaveMatch::kUnreadable:
                why = "cannot be held against the board's EEPROM, which cannot be read";
                break;
        }
    }
    if (!why.empty()) {
        std::printf(
            "The save that an interrupted run of this tool kept in %s %s: nothing was written. "
            "Once that file is removed, this tool checks the board again.\n",
            kept.c_str(), why.c_str());
        return Resumed::kNotFinished;
    }
    std::printf("Finishing an interrupted save of this tool... ");
    if (!WriteKeptSave(adapter, save, true)) {
        std::printf("Failed.\n");
        return Resumed::kNotFinished;
    }
    plat::RemoveFileDurably(kept);
    std::printf("Saved!\n");
    return Resumed::kFinished;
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

            const std::string kept = KeptSavePath(location);
            if (FinishKeptSave(_DgnGetAdapterHandle(node), location, kept) ==
                Resumed::kNotFinished) {
                exitCode = REPAIR_EXIT_NOT_REPAIRED;
                ReleaseRepairAdapter(node);
                continue;
            }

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
            // A VPD that decoded in the normal order is in order, even when its first word's high
            // byte is 0x82 too (an identifier of 130 bytes, or 386, ...): exchanging its bytes
            // would write its fields back from bytes they never were, and call that saved.
            const bool inOrder = loaded == VPD_OK && vpd.ByteSwapped == 0;
            if ((vpd.Image[0] >> 8) == kStringTag && !inOrder) {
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
                    const SaveEnd saved = SaveKept(&vpd, location, kept);
                    std::printf(saved == SaveEnd::kSaved ? "Saved!\n" : "Failed.\n");
                    if (saved == SaveEnd::kNotKept)
                        std::printf("The save could not be kept in %s, so nothing was written.\n",
                                    kept.c_str());
                    if (saved != SaveEnd::kSaved) exitCode = REPAIR_EXIT_NOT_REPAIRED;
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
    return RunRepairProcess("flipvpd", argc, argv, ToolMain);
}
