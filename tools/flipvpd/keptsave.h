// The kept save: what flipvpd is about to write into a board's EEPROM, put durably into the
// state root before its first write and removed once the save has been read back whole, so that
// the next run can finish a save that a power cut, a kill or a crash stopped at any word.
//
// It lives beside the board's other records in the root, as <root>/.vpd-save.<location> (the PCI
// location as "ssss-bb-dd.f", as the in-use mark of the location is named), and is text: the
// board (location, PCI ids, MAC address), the EEPROM's size, the VPD pointer word and the word
// it names, the EEPROM checksum word with its value before the save, a digest of every other
// word of the EEPROM as it was, the VPD's words before and after the save, and a digest of all
// of that, which a damaged file fails.
//
// A save writes the marker to the VPD's first word, then its other words in order, then the
// first word's value, then the EEPROM checksum. So while it runs, or wherever it stopped, each
// byte of a VPD word holds that byte before or after the save (or the marker's, in the first
// word), every other word holds what it held (the checksum, too, until every VPD word is in
// place), and nothing else: a kept save whose EEPROM reads otherwise was overtaken by some
// other change and is never applied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pax/src/paxadaptertypes.h"

// The save's first word while the others are written: its bytes are no tag, and it is no blank
// pattern, so the VPD does not decode in either byte order while it is there.
constexpr uint16_t KEPT_SAVE_MARKER = 0xFEFE;

// The word the EEPROM checksum of the board's controller takes: words 0 to 0x3F add up to a
// fixed sum, and the save rewrites it last.
constexpr uint16_t KEPT_SAVE_CHECKSUM_WORD = 0x3F;

struct KeptSave {
    uint32_t LocationWord = 0;
    PaxPciIdRecord Ids = {};  // the revision is not kept
    uint8_t Mac[6] = {};
    uint32_t EepromWords = 0;
    uint16_t PointerWord = 0;  // holds VpdWord before, during and after the save
    uint16_t VpdWord = 0;
    uint16_t ChecksumBefore = 0;
    uint64_t Rest = 0;  // digest of every word but the VPD's and the checksum word, before
    std::vector<uint16_t> Before, After;  // the VPD's words from VpdWord
};

// The kept save's file of the board at this location; empty without a state root.
std::string KeptSavePath(uint32_t locationWord);

// Records the save of `after` (count words of VPD at vpdWord, whose pointer word is
// pointerWord) on this adapter, with the EEPROM as it reads now. False when the EEPROM cannot
// be read whole, the pointer word does not name vpdWord, or the words do not fit.
bool RecordKeptSave(PaxAdapterHandle adapter, uint32_t locationWord, uint16_t pointerWord,
                    uint16_t vpdWord, const uint16_t* after, uint32_t count, KeptSave* save);

std::string FormatKeptSave(const KeptSave& save);
// False for a text that is not one FormatKeptSave wrote whole (a damaged or cut file), or whose
// words after the save are no VPD in the normal byte order.
bool ParseKeptSave(const std::string& text, KeptSave* save);

enum class KeptSaveMatch {
    kThisBoard,   // the board's, and its EEPROM is where the save left it
    kOtherBoard,  // another board's (ids, MAC address or EEPROM size differ)
    kChanged,     // the board's, but its EEPROM was changed otherwise since
    kUnreadable,  // the EEPROM, its size or the board's ids cannot be read
};
KeptSaveMatch MatchKeptSave(PaxAdapterHandle adapter, uint32_t locationWord, const KeptSave& save);

// Writes the save: the marker to the first word, the other words in order, the first word, the
// EEPROM checksum; each word read back as it is written. A save taken up again (resume) skips
// the words that already hold their value, and writes nothing when every one does and the
// checksum holds. True once every VPD word reads its value and the checksum holds.
bool WriteKeptSave(PaxAdapterHandle adapter, const KeptSave& save, bool resume);

// Whether every VPD word of the save still reads as it did before it (a save that wrote
// nothing).
bool KeptSaveUntouched(PaxAdapterHandle adapter, const KeptSave& save);
