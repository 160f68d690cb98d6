// A family module for tests only that drives the test adapter's NVM with the core's generic
// engines, as a real family's flash and EEPROM set-up and slot filler would: it finds the flash
// front-ends the adapter carries (bit-banged lines, software flash registers, the flash window
// with a serial or a parallel part), fills FlashInfo, identifies the part and installs the
// matching engines into the flash slots; it reaches the EEPROM through the word registers.
//
// What it installs (an open with PAX_INIT_FLASH sets the flash up):
//   bit-banged lines: the Spi* fields, serial-access hooks that request the lines (TA_FLASH
//     REQ/GNT), identification by PaxSerialFlashIdentify, the status-register write, the serial
//     byte reads and writes, the whole-flash read in one command, the serial erases and the
//     generic image writers;
//   window with a serial part: FlashAddress, the window's size as FlashSize, memory-mapped byte
//     access (the ownership-taking variants with Options::semaphoreWindow), write enable through
//     TA_FLASH_WIN and the whole-flash read; erases stay bit-banged;
//   software flash registers (instead of the lines with Options::preferSwFlash, or alone): the
//     Flsw* fields, the part from Options::swFlashId and swFlashSize (the registers cannot read
//     an id), the register byte access, region erase, region write and image read;
//   window with a parallel part: JEDEC identification through the window, the parallel erase
//     and the generic image writer.
// Always: flash ownership through TA_FLASH_OWN (unless Options::ownership is false), the
// generic flash verification, EEPROM words and word buffers through TA_EE_CTL/TA_EE_DATA with
// the size found by the generic detection (before the first word access), and three flash
// modules for the module paths: module 1 at 0x10000 (0x800 bytes), module 2 at 0x20000 (0x400)
// and module 16 at 0x30000 (0x400), whose place in a combined image is the same offset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pax/src/paxmodule.h"
#include "pax/src/paxtypes.h"

namespace paxtest {

constexpr uint32_t kNvmFamilyIndex = 9;

struct NvmModule {
    uint32_t number;
    uint32_t offset;
    uint32_t size;
};
constexpr NvmModule kNvmModules[] = {
    {1, 0x10000, 0x800}, {2, 0x20000, 0x400}, {16, 0x30000, 0x400}};

class NvmFamily {
  public:
    struct Options {
        bool ownership = true;         // fill the flash ownership slots
        bool preferSwFlash = false;    // the software flash registers over the lines
        bool semaphoreWindow = false;  // window access that takes ownership itself
        uint16_t swFlashId = 0xC220;   // the part behind the software flash registers
        uint32_t swFlashSize = 0x100000;
        // For the layers above the core, which judge adapters by these: the MAC type the family
        // answers (0: index << 16 | 2), the kind of the EEPROM information (1 an EEPROM with a
        // word interface, 2 a Shadow RAM kept in flash), further device ids of the chip maker it
        // claims (functions without the test adapter's registers fail to open), and the EEPROM
        // word of the eTrack id (its low half; 0: no eTrack-id operation), or, with
        // eTrackInFlash, the little-endian 32-bit eTrack id at flash byte 0x54, where an NVM
        // image without a Shadow RAM carries it; and an EEPROM size to report instead of the
        // part's (0: the part's).
        uint32_t macType = 0;
        uint32_t eepromKind = 1;
        std::vector<uint16_t> otherDeviceIds;
        uint32_t eTrackWord = 0;
        bool eTrackInFlash = false;
        uint32_t eepromWords = 0;
        // The product name the family's branding look-up gives its devices (empty: none).
        std::string branding;
    };

    explicit NvmFamily(uint32_t index = kNvmFamilyIndex);
    ~NvmFamily();
    NvmFamily(const NvmFamily&) = delete;
    NvmFamily& operator=(const NvmFamily&) = delete;

    // For the opens that follow.
    static void SetOptions(const Options& options);
    // How often the family's ownership operations ran since the object was made.
    static uint32_t Acquires();
    static uint32_t Releases();
    // A further slot filler that every later successful open runs after its own (null: none).
    // Reset by the constructor.
    using SlotFiller = void (*)(PaxAdapterHandle handle);
    static void SetSlotFiller(SlotFiller filler);

  private:
    uint32_t index_;
};

}  // namespace paxtest
