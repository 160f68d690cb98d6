// The NVM of the gigabit controller model's Sabri parts (MAC types 31 and 32): the shadow RAM
// with its two flash banks and the commit between them, the flash behind the software flash
// registers, the bit-banged lines and the read window, the embedded firmware in the flash with
// its authentication of a new image, and the one-time-programmable iNVM. gqb_controller_sabri.cpp
// puts it behind the controller's registers; this file knows no register offsets but its own
// record layouts.
//
// Flash layout (a JEDEC page-program part with a 4 KiB sector erase and a chip erase, 1 to
// 8 MiB): bytes 0-4095 shadow-RAM bank 0, 4096-8191 bank 1. A bank is valid when bits 7-6 of its
// byte 37 (the high byte of word 0x12) are 01. At power-up the shadow RAM is loaded from bank 0
// when it is valid, else from bank 1 when that is, else it is all ones (no valid bank: the next
// commit goes to bank 0); a device reset keeps the shadow RAM as it is. Behind the banks: on
// flashes above 1 MiB the option ROM from 8192 up to the firmware, then the firmware module at the
// offset of pointer word 0x10 and the free area at pointer word 0x40, both (word 0x41) << 12 bytes
// long. A pointer word with bit 15 set counts 4 KiB units in bits 0-14, otherwise it is the byte
// offset itself.
//
// Commit (Commit(), the EEPROM control register's update request): the firmware erases the other
// bank's sector, programs the shadow RAM into it except byte 37, reads it back, programs byte 37
// with bits 7-6 = 01, clears bits 7-6 of the old bank's byte 37 and switches banks. Every step
// is a real command of the part on the virtual clock (sector erase, 16 page programs). A bank
// that does not read back is not switched to and the commit never reports done again (the
// chip code's wait times out); a power cut of the part leaves the old bank valid, or both (bank
// 0 is then taken at the next power-up, and either bank is complete).
//
// A word write past the shadow RAM's end never reports done (software's wait for it fails).
// Shadow-RAM word 0x10 (the firmware pointer) belongs to the firmware on parts with flash: a
// software write of it completes without changing it. The firmware moves it when it activates a
// new image. Bits 15-14 of word 0x12 (the bank signature) are the hardware's and always read 01.
//
// Firmware module (at its pointer; the image maker writes one, MakeFirmwareModule):
//   bytes 0-3   "SBFW" (0x57464253, little-endian)
//   bytes 4-7   length in bytes, header included
//   bytes 8-9   version (major << 8 | minor), 10-11 build
//   bytes 12-15 CRC-32 (reflected, polynomial 0xEDB88320, initial and final value 0xFFFFFFFF)
//               of bytes 16 .. length - 1
//   bytes 16-17 the PCI device id of the part the firmware is built for
//   bytes 0x52-0x53 (word 41) the size in bytes of the mDNS area the firmware keeps after it
// The firmware is valid (firmware status bit 15) when the module at word 0x10 has the magic, a
// length inside the flash, a matching CRC and the part's own device id. A part without flash runs
// its firmware from ROM: always valid.
//
// Firmware update (StartFirmwareUpdate, register 0x12108 bit 31): the firmware reads the module
// at the offset of shadow-RAM word 0x40 (the free area) and, after 600 ms, answers by the
// setting "fw_authentication": "verify" (default) accepts a module that is valid as above
// (a module for another device is refused),
// "accept" every module, "refuse" none, "silent" never answers (the status bits stay clear). An
// accepted module becomes the firmware: words 0x10 and 0x40 swap (the old firmware's place is
// the new free area), the checksum word is made right again and the firmware commits the shadow
// RAM itself. The status then shows bit 29 (done); a refused module shows bits 29 and 30 and
// changes nothing.
//
// iNVM / OTP: 64 dwords, unprogrammed bits 0, programming only sets bits, a lock bit per two
// dwords (otp.h's block on the "otp" memory file; a dword programs in 300 us, a lock bit in
// 8 us). At power-up a part without flash loads its shadow RAM from the iNVM's word records
// (type 1: word address in bits 9-15, value in bits 16-31; the first record of an address wins);
// the other words read all ones.
//
// Does not model: the hardware write protection of the restricted flash mode (software keeps out
// of the protected areas; the mode only withholds the bit-banged lines), the flash window's
// writes, erase suspend, the firmware's own use of the free area, or what the firmware does but
// authenticate and activate.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/flash_window.h"
#include "platform/sim/devices/otp.h"
#include "platform/sim/devices/spi.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/devices/swflash.h"

namespace sim::dev {

namespace sabri {
constexpr uint32_t kShadowWords = 2048;
constexpr uint32_t kBankBytes = 4096;
constexpr uint32_t kSignatureByte = 37;
constexpr uint8_t kSignatureMask = 0xC0;
constexpr uint8_t kSignatureValid = 0x40;
constexpr uint32_t kOptionRomOffset = 8192;
constexpr uint32_t kModuleUnit = 4096;
constexpr uint32_t kInvmDwords = 64;
constexpr uint32_t kInvmDwordsPerLock = 2;

// The registers of the Shadow RAM write and of the iNVM, and the OTP control's unlock value.
constexpr uint32_t kRegShadowWrite = 0x12018;  // bit 0 start, bit 1 done, word << 2, data << 16
constexpr uint32_t kRegInvmData = 0x12120;     // kInvmDwords dwords
constexpr uint32_t kRegOtpLock = 0x12220;      // one lock register per kInvmDwordsPerLock dwords
constexpr uint32_t kRegOtpControl = 0x12324;
constexpr uint32_t kRegOtpProtection = 0x12114;  // bit 0: protection enabled
constexpr uint32_t kOtpUnlock = 0x5AB10C4E;

// Shadow-RAM words the model and its image maker give a meaning.
constexpr uint16_t kWordLed = 0x04;
constexpr uint16_t kWordImageVersion = 0x05;
constexpr uint16_t kWordPba0 = 0x08;
constexpr uint16_t kWordPba1 = 0x09;
constexpr uint16_t kWordFirmwarePointer = 0x10;
constexpr uint16_t kWordFlashParameters = 0x11;
constexpr uint16_t kWordBankSignature = 0x12;
constexpr uint16_t kWordConfigAreaPointer = 0x2F;  // 512 words the device keeps for itself
constexpr uint16_t kWordAltMacPointer = 0x37;
constexpr uint16_t kWordComboPointer = 0x3D;
constexpr uint16_t kWordChecksum = 0x3F;
constexpr uint16_t kWordFreeAreaPointer = 0x40;
constexpr uint16_t kWordFreeAreaSize = 0x41;
constexpr uint16_t kWordEtrackLow = 0x42;
constexpr uint16_t kWordEtrackHigh = 0x43;

constexpr uint32_t kFirmwareMagic = 0x57464253;
constexpr uint32_t kFirmwareHeaderBytes = 0x80;
constexpr uint32_t kFirmwareMdnsWord = 41;
constexpr uint32_t kFirmwareDeviceIdByte = 16;

constexpr uint64_t kSrwrNs = 2000;
constexpr uint64_t kEerdNs = 1000;
constexpr uint64_t kAuthenticationNs = 600'000'000;
constexpr uint64_t kOtpProgramNs = 300'000;
constexpr uint64_t kOtpLockNs = 8'000;

// Pointer words: bit 15 set counts 4 KiB units. False for an empty (0) or unset (0xFFFF) one.
bool DecodePointer(uint16_t word, uint32_t* offset);
uint16_t EncodePointer(uint32_t offset);
uint32_t Crc32(const uint8_t* data, size_t length);
// The checksum word that makes words 0x00-0x3F sum to 0xBABA.
uint16_t Checksum(const uint16_t* words);

// A firmware module of `length` bytes (header included) in an area of `area` bytes (the rest
// 0xFF), version major.minor.build, mDNS size `mdns`, for the part with device id `deviceId`.
std::vector<uint8_t> MakeFirmwareModule(uint32_t length, uint32_t area, uint16_t version,
                                        uint16_t build, uint16_t mdns, uint16_t deviceId);
// True when `module` (at most `available` bytes) is a firmware module with its CRC right, built
// for the part with device id `deviceId`.
bool FirmwareModuleValid(const uint8_t* module, uint64_t available, uint16_t deviceId);

// The NVM images of a Sabri part as it leaves the factory (machine.json memories "flash" and
// "otp"); false with a message for a memory the part has not or a bad parameter.
bool MakeImage(const std::string& memory, const nlohmann::json& function, bool flash,
               std::vector<uint8_t>* image, std::string* error);
// The shadow RAM words the image maker puts in bank 0.
bool MakeShadowWords(const nlohmann::json& function, uint32_t flashBytes,
                     std::vector<uint16_t>* words, std::string* error);
}  // namespace sabri

// How the firmware answers an image it is asked to take.
enum class SabriAuthentication { kVerify, kAccept, kRefuse, kSilent };

class SabriNvm {
  public:
    struct Settings {
        SabriAuthentication authentication = SabriAuthentication::kVerify;
        bool previousUpdateFailed = false;  // register 0x12108 bit 29 clear at power-up
        uint16_t deviceId = 0;              // the part's: the only one its firmware runs for
        bool checking = false;  // made only to check the description: the NVM is not read
    };
    // The flash ("flash" memory, optional on MAC type 31, absent on 32) and the iNVM ("otp",
    // optional; without it the iNVM reads 0 and cannot be programmed).
    static std::unique_ptr<SabriNvm> Create(const SpiFlashPart* flashPart,
                                            const std::string& flashPath,
                                            const std::string& otpPath, const Settings& settings,
                                            std::string* error);

    bool flash() const { return flash_ != nullptr; }
    SpiFlash* part() { return flash_.get(); }
    SoftwareFlashRegisters* flsw() { return flsw_.get(); }
    // Told of what software did that the hardware forbids, here and in the flash's front ends.
    void SetViolationSink(ViolationSink sink);
    FlashWindow* window() { return window_.get(); }
    OtpBlock* otp() { return otp_.get(); }
    uint32_t activeBank() const { return bank_; }
    const std::vector<uint16_t>& shadow() const { return shadow_; }

    // ---- Shadow RAM ----
    // Word writes (SRWR) and reads (EERD); each finishes after its time unless the shadow RAM's
    // interface is held busy.
    void StartWrite(uint32_t word, uint16_t value);
    bool WriteDone();
    void StartRead(uint32_t word);
    bool ReadDone(uint16_t* value);
    InterfaceFaults& shadowFaults() { return shadowFaults_; }

    // ---- Commit ----
    void Commit();
    bool CommitDone();  // no commit running or waiting, and the last one did not fail
    InterfaceFaults& commitFaults() { return commitFaults_; }

    // ---- Bit-banged lines (software owns them while granted) ----
    void DriveLines(bool request, bool chipSelectHigh, bool clock, bool dataToPart, bool grantable);
    bool Granted() const { return granted_; }
    bool DataFromPart() const;

    // ---- Firmware ----
    bool FirmwareValid() const { return firmwareValid_; }
    void StartFirmwareUpdate();
    uint32_t FirmwareUpdateStatus();  // bit 29 done, bit 30 refused
    InterfaceFaults& firmwareFaults() { return firmwareFaults_; }

    // The part's JEDEC id as the flash-id register shows it (0xFFFFFFFF without flash).
    uint32_t FlashIdRegister() const;
    // log2(flash size / 64 KiB), the size code of the flash-window and flash-access registers.
    uint32_t SizeCode() const;

    // Moves the commit and the firmware on to the present virtual time.
    void Settle();

    struct Stats {
        uint64_t commits = 0;
        uint64_t failedCommits = 0;
        uint64_t protectedWrites = 0;  // software writes of the firmware pointer, dropped
        uint64_t authentications = 0;
        uint64_t activations = 0;
    };
    const Stats& stats() const { return stats_; }

  private:
    SabriNvm() = default;
    void LoadShadow();
    bool ModuleAt(uint32_t offset) const;
    void StepCommit();
    void FinishAuthentication();

    std::unique_ptr<SpiFlash> flash_;
    std::unique_ptr<SoftwareFlashRegisters> flsw_;
    std::unique_ptr<SpiBitSerial> lines_;
    std::unique_ptr<FlashWindow> window_;
    std::unique_ptr<OtpBlock> otp_;
    Settings settings_;
    Stats stats_;
    ViolationSink violation_;

    std::vector<uint16_t> shadow_ = std::vector<uint16_t>(sabri::kShadowWords, 0xFFFF);
    uint32_t bank_ = 1;
    InterfaceFaults shadowFaults_;
    uint64_t writeDoneNs_ = 0;
    bool writePending_ = false;
    bool writeRefused_ = false;  // the last write named a word past the end: never done
    uint32_t writeWord_ = 0;
    uint16_t writeValue_ = 0;
    uint64_t readDoneNs_ = 0;
    bool readPending_ = false;
    uint16_t readValue_ = 0xFFFF;

    enum class Phase { kIdle, kErase, kProgram, kSignature, kInvalidate, kFailed };
    struct CommitState {
        Phase phase = Phase::kIdle;
        bool queued = false;
        uint32_t target = 0;
        uint32_t next = 0;
        std::array<uint8_t, sabri::kBankBytes> bytes{};
    };
    CommitState commit_;
    InterfaceFaults commitFaults_;

    bool granted_ = false;

    bool firmwareValid_ = false;
    InterfaceFaults firmwareFaults_;
    uint32_t updateStatus_ = 0;
    bool authenticating_ = false;
    uint64_t authenticationDoneNs_ = 0;
};

}  // namespace sim::dev
