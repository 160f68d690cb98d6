// Model "test-adapter": a plain adapter of our own for testing the core's generic NVM engines.
// It carries the NVM parts those engines drive, each behind the front-ends of real controllers:
// a serial flash (bit-banged lines, software flash registers, a memory-mapped window), a
// parallel flash in the window, an EEPROM (bit-banged lines and word access), an OTP block, and
// external PHYs with their own NVM behind MDIO and I2C masters. Nothing else.
//
// PCI: vendor 0x7A5C, device 0x7E57, class 0x020000, BAR0 memory (32-bit) of 128 KiB with the
// registers below, a power-management and a PCI Express capability; a BAR1 (memory) when a
// flash window is placed there.
//
// machine.json memories (all optional; "file" as the machine wants it; "size" must be the
// part's):
//   "flash":          {"part": <SPI flash part, spi_flash.h / spi_flash_parts.cpp>,
//                      "frontend": "bitbang" | "swflash" | "window", or a list of them
//                      (default "bitbang"),
//                      "window_bar": 0 | 1 (default 0)}
//                     bitbang: TA_FLASH; swflash: TA_FLSW_* (page-program parts only); window:
//                     the flash window with TA_FLASH_WIN. Every front-end reaches the same part.
//   "parallel_flash": {"part": <parallel_flash.h part, "parallel-1fdc" ...>,
//                      "window_bar": 0 | 1} a parallel flash in the flash window (not together
//                     with a "flash" that has the window)
//   "eeprom":         {"part": <Microwire part "93c46".."93c86" or SPI EEPROM part
//                      "25010".."25m01">} TA_EEPROM and TA_EE_*
//   "otp":            {"words": 64, "words_per_lock": 2} (defaults as given; size: otp.h)
//   "phy_flash":      {"part": <SPI flash part, or "atmel-45db041" (dataflash.h; either size)>}
//                     the flash of the NVR PHY (nvr_phy.h)
//   "phy_eeprom":     {} the 64 KiB EEPROM of the EEPROM PHY (eeprom_phy.h); size 65536
// params:
//   "mac": "xx:xx:xx:xx:xx:xx" (default 02:7a:5c:00:00:01)
//   "phy_flash":  {"mdio_address": 0, "phy_id": "0x7A5C3E01", "reset_ms": 250,
//                  "firmware_version": "0x0100"}  the NVR PHY (present with memory phy_flash)
//   "phy_eeprom": {"mdio_address": 1, "i2c_address": "0xBE", "firmware_version": "0x0100"}
//                  the EEPROM PHY (present with memory phy_eeprom); an address "none" leaves
//                  the PHY off that bus. Two PHYs may not share an MDIO address.
//   "firmware_version" is what makeImage puts in the PHY's image.
// Faults (faults.h), by memory: flash and eeprom: the part's, no-grant, interface-busy and
// refuse-command (the software flash registers, the EEPROM word access); parallel_flash: the
// part's; otp, phy_flash and phy_eeprom: the part's and interface-busy and refuse-command (their
// command interfaces). A fault a memory does not take is refused with a message.
// The example function carries a 1 MiB "mx-25l-family-1m" flash (JEDEC id C2 20 14) behind the
// bit-banged lines and a 256-word "93c66" EEPROM.
//
// Register map (BAR0). 32-bit registers, reached by 1-, 2- and 4-byte accesses aligned to their
// width; offsets without a register read 0 and ignore writes; misaligned accesses read all ones.
// Registers of a front-end whose part is not fitted read 0 and ignore writes, unless said
// otherwise.
//
//   0x0000  TA_ID       RO  0x7E570002: device id << 16 | register-map revision
//   0x0004  TA_SCRATCH  RW  reset 0
//   0x0010  TA_MAC_LO   RO  MAC bytes 0..3 (byte 0 in bits 7..0)
//   0x0014  TA_MAC_HI   RO  MAC bytes 4..5 in bits 15..0
//   0x0018  TA_FLASH_WIN  the flash window (flash_window.h)
//             bit 0  WE     RW  writes through the window reach the part (reset 0)
//             bit 1  PRES   RO  a window is fitted
//             bit 2  PAR    RO  the window shows a parallel flash
//             bit 3  BAR1   RO  the window is BAR1 (else BAR0 0x10000..0x1FFFF)
//             bits 31..12 SIZE RO  bytes of flash the window shows without repeating (the
//                              smaller of the window and the part)
//   0x001C  TA_FLASH_OWN  flash ownership semaphore between software and the adapter, for the
//                         software flash registers and the window
//             bit 0  REQ    RW  software asks for the flash
//             bit 1  GNT    RO  software owns it (set at once on REQ unless flash.no-grant;
//                              cleared with REQ). Programs and erases through the registers and
//                              the window run either way; those without ownership are counted
//                              (stats), so tests can check that an engine held it.
//   0x0020  TA_FLASH    serial flash lines (SPI mode 0, most significant bit first)
//             bit 0  SCK   RW  clock
//             bit 1  CS    RW  chip select, 1 = deselected (reset value 1)
//             bit 2  DI    RW  data to the flash
//             bit 3  DO    RO  data from the flash; 1 while not granted, without a part, or
//                              when the part does not drive it
//             bit 6  REQ   RW  software asks for the flash
//             bit 7  GNT   RO  software owns the flash: SCK, CS and DI reach the part only while
//                              GNT is set; clearing REQ drops GNT and leaves the part deselected.
//                              While GNT is set the window cannot reach the part.
//             bit 8  PRES  RO  a flash part is fitted behind these lines (frontend bitbang)
//           The core's FlashInfo: SpiControlRegister = SpiDataRegister = 0x20, SpiClockMask 0x1,
//           SpiChipSelectMask 0x2, SpiDataOutMask 0x4, SpiDataInMask 0x8, SpiDataInShift 3.
//   0x0024  TA_EEPROM   EEPROM lines
//             bits 0, 2, 3, 6, 7, 8 as in TA_FLASH (SK, DI, DO, REQ, GNT, PRES)
//             bit 1  CS    RW  the part's chip-select pin: a Microwire part is selected by 1,
//                              an SPI part by 0 (reset value: deselected)
//             bit 9  TYPE  RO  0 Microwire, 1 SPI
//             bits 15..10 ABITS RO  address bits the part takes (Microwire 6, 8 or 10; SPI 8,
//                              16 or 24, and 8 for the 512-byte part, whose address bit 8 goes
//                              in bit 3 of the opcode)
//   0x0028  TA_EE_CTL   EEPROM word access (eeprom_word.h): bits 15..0 word address, bit 16
//                       WRITE, bit 30 ERROR, bit 31 START/BUSY. Word w of an EEPROM of n words
//                       is also word w + n (the part's address lines), so size detection by
//                       aliasing works. ERROR while TA_EEPROM.GNT is held.
//   0x002C  TA_EE_DATA  bits 15..0
//   0x0030  TA_FLSW_CTL  software flash registers (swflash.h): bits 23..0 address, 27..24
//                       opcode (0 read, 1 write, 2 erase 4 KiB), 28 ACCEPTED, 29 BUSY, 30 DONE,
//                       31 COMPLETE
//   0x0034  TA_FLSW_DATA data word
//   0x0038  TA_FLSW_CNT  byte count, bits 11..0
//           The core's FlashInfo: FlswControlRegister 0x30, FlswDataRegister 0x34,
//           FlswCountRegister 0x38.
//   0x0040  TA_MDIO_CMD  MDIO clause-45 master (mgmt_bus.h): bits 15..0 register, 20..16
//                        device, 25..21 PHY address, 26 WRITE, 31 START/BUSY (52 us)
//   0x0044  TA_MDIO_DATA bits 15..0 (0xFFFF from an absent PHY or device)
//   0x0048  TA_I2C_CMD   I2C master: bits 15..0 register, 23..16 device address (8-bit form),
//                        24 WRITE, 30 NACK, 31 START/BUSY (140 us)
//   0x004C  TA_I2C_DATA  bits 15..0
//   0x0050  TA_OTP_CTL   OTP (otp.h): bits 15..0 address, 17..16 operation (0 read word,
//                        1 program word, 2 read lock bit, 3 set lock bit), 30 ERROR,
//                        31 START/BUSY
//   0x0054  TA_OTP_DATA  data
//   0x0058  TA_OTP_INFO  RO: bits 15..0 words, 23..16 words per lock bit, 31..24 bytes per
//                        word (4); 0 without an OTP
//   0x10000..0x1FFFF     the flash window, when it is in BAR0 (reads all ones, writes ignored
//                        without one)
//
// PHYs (params above): the NVR PHY (nvr_phy.h) answers clause-45 devices 1 and 30 at its MDIO
// address; the EEPROM PHY (eeprom_phy.h) answers device 0 at its MDIO address and its
// registers at its I2C address.
//
// Images (makeImage):
//   flash, parallel_flash: erased (0xFF) with TestAdapterFlashHeader at offset 0
//   eeprom: words 0..2 the MAC address (byte 2i in the low byte of word i), word 0x0D the device
//           id, word 0x0E the vendor id, word 0x3F the checksum that makes words 0..0x3F sum to
//           0xBABA, every other word 0xFFFF. Files hold EEPROM words little-endian.
//   otp: all zeros (nothing programmed, nothing locked)
//   phy_flash, phy_eeprom: a valid PHY firmware image (phy.h) with the firmware_version of the
//           PHY's params (default 0x0100), the rest 0xFF
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sim/device.h"
#include "platform/sim/devices/eeprom_phy.h"
#include "platform/sim/devices/eeprom_word.h"
#include "platform/sim/devices/flash_window.h"
#include "platform/sim/devices/mgmt_bus.h"
#include "platform/sim/devices/microwire_eeprom.h"
#include "platform/sim/devices/model_lock.h"
#include "platform/sim/devices/nvr_phy.h"
#include "platform/sim/devices/otp.h"
#include "platform/sim/devices/parallel_flash.h"
#include "platform/sim/devices/register_file.h"
#include "platform/sim/devices/spi_eeprom.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/devices/swflash.h"

namespace sim::dev {

namespace ta {
constexpr uint16_t kVendorId = 0x7A5C;
constexpr uint16_t kDeviceId = 0x7E57;
constexpr uint32_t kClassCode = 0x020000;
constexpr uint32_t kBar0Size = 128 * 1024;

constexpr uint32_t kId = 0x0000;
constexpr uint32_t kScratch = 0x0004;
constexpr uint32_t kMacLo = 0x0010;
constexpr uint32_t kMacHi = 0x0014;
constexpr uint32_t kFlash = 0x0020;
constexpr uint32_t kEeprom = 0x0024;
constexpr uint32_t kFlashWin = 0x0018;
constexpr uint32_t kFlashOwn = 0x001C;
constexpr uint32_t kEeCtl = 0x0028;
constexpr uint32_t kEeData = 0x002C;
constexpr uint32_t kFlswCtl = 0x0030;
constexpr uint32_t kFlswData = 0x0034;
constexpr uint32_t kFlswCnt = 0x0038;
constexpr uint32_t kMdioCmd = 0x0040;
constexpr uint32_t kMdioData = 0x0044;
constexpr uint32_t kI2cCmd = 0x0048;
constexpr uint32_t kI2cData = 0x004C;
constexpr uint32_t kOtpCtl = 0x0050;
constexpr uint32_t kOtpData = 0x0054;
constexpr uint32_t kOtpInfo = 0x0058;
constexpr uint32_t kWindowBase = 0x10000;
constexpr uint32_t kWindowBar0Size = 0x10000;

constexpr uint32_t kIdValue = (uint32_t{kDeviceId} << 16) | 0x0002;

// Bits of TA_FLASH and TA_EEPROM.
constexpr uint32_t kSck = 1u << 0;
constexpr uint32_t kCs = 1u << 1;
constexpr uint32_t kDi = 1u << 2;
constexpr uint32_t kDo = 1u << 3;
constexpr uint32_t kReq = 1u << 6;
constexpr uint32_t kGnt = 1u << 7;
constexpr uint32_t kPres = 1u << 8;
constexpr uint32_t kTypeSpi = 1u << 9;
constexpr unsigned kAbitsShift = 10;
constexpr uint32_t kAbitsMask = 0x3Fu << kAbitsShift;

// Bits of TA_FLASH_WIN and TA_FLASH_OWN.
constexpr uint32_t kWinWe = 1u << 0;
constexpr uint32_t kWinPres = 1u << 1;
constexpr uint32_t kWinParallel = 1u << 2;
constexpr uint32_t kWinBar1 = 1u << 3;
constexpr uint32_t kWinSizeMask = 0xFFFFF000u;
constexpr uint32_t kOwnReq = 1u << 0;
constexpr uint32_t kOwnGnt = 1u << 1;

// Defaults of the PHY params.
constexpr uint8_t kNvrPhyMdioAddress = 0;
constexpr uint8_t kEepromPhyMdioAddress = 1;
constexpr uint16_t kPhyFirmwareVersion = 0x0100;

// EEPROM image layout.
constexpr uint32_t kEepromMacWord = 0x00;
constexpr uint32_t kEepromDeviceIdWord = 0x0D;
constexpr uint32_t kEepromVendorIdWord = 0x0E;
constexpr uint32_t kEepromChecksumWord = 0x3F;
constexpr uint16_t kEepromChecksumSum = 0xBABA;
}  // namespace ta

#pragma pack(push, 1)
// Header of a test-adapter flash image. The four dwords sum to 0 (mod 2^32).
struct TestAdapterFlashHeader {
    uint8_t magic[4];     // "TAFL"
    uint16_t version;     // 1
    uint16_t headerSize;  // 16
    uint32_t imageSize;   // bytes of the flash
    uint32_t checksum;
};
#pragma pack(pop)
static_assert(sizeof(TestAdapterFlashHeader) == 16);

// Parses "xx:xx:xx:xx:xx:xx" (or with '-').
bool ParseMacAddress(const std::string& text, std::array<uint8_t, 6>* mac);
// The function's params.mac, `defaultMac` when it has none; false with a message led by the
// model's name when it is not a string or not a MAC address.
bool MacParam(const nlohmann::json& params, const char* defaultMac, const std::string& model,
              std::array<uint8_t, 6>* mac, std::string* error);

class TestAdapter : public Device {
  public:
    static std::unique_ptr<TestAdapter> Create(const ModelContext& ctx, std::string* error);

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;
    bool HotDwordWrite(int bar, uint64_t* offset, DwordWrite* write) override;
    bool InjectFault(const std::string& spec, std::string* error) override;

    // The parts and front-ends, for tests and for front-ends added to this model (null when not
    // fitted).
    SpiFlash* flash() { return flash_.get(); }
    MicrowireEeprom* microwire() { return microwire_.get(); }
    SpiEeprom* spiEeprom() { return spiEeprom_.get(); }
    ParallelFlash* parallelFlash() { return parallel_.get(); }
    SoftwareFlashRegisters* swflash() { return swflash_.get(); }
    FlashWindow* window() { return window_.get(); }
    EepromWordAccess* eepromWords() { return eepromWords_.get(); }
    OtpBlock* otp() { return otp_.get(); }
    NvrPhy* nvrPhy() { return nvrPhy_.get(); }
    EepromPhy* eepromPhy() { return eepromPhy_.get(); }

  private:
    TestAdapter() = default;
    bool OpenMemories(const ModelContext& ctx, std::string* error);
    bool OpenPhys(const ModelContext& ctx, std::string* error);
    bool ApplyFault(const std::string& spec, std::string* error);
    void AddRegisters();
    // The lines a register drives onto its part: the register's (its stored value `v`) while
    // granted, idle otherwise.
    void DriveFlash(uint32_t v);
    void DriveEeprom(uint32_t v);
    // The flash lines' register after a write stored `*stored`: grant, then the lines.
    void FlashLinesWritten(uint32_t* stored);
    // What a read of the flash lines' register shows: the part's data line while granted.
    uint32_t FlashLinesRead(uint32_t stored) const;
    // The hot poll of the software flash registers' control register, the reads of the window
    // control and flash lines registers, and the hot flash lines write: true when done; false,
    // with nothing changed, when the access must go the whole way.
    bool QuickFlswControlRead(uint32_t* value);
    bool QuickWindowOrLinesRead(uint64_t offset, uint32_t* value);
    // A quick flash lines write that moves the clock to the eighth bit of a byte stores the
    // register and answers kByte with the lock still held: CompleteFlashLinesByte, reached by a
    // jump, gives the part its byte and releases the lock.
    enum class QuickWrite { kNo, kDone, kByte };
    QuickWrite QuickFlashLinesWrite(uint32_t value);
    [[gnu::noinline]] uint8_t CompleteFlashLinesByte(uint32_t value);  // 1
    // A whole-word write of the flash lines register, as MemWrite makes it; 1.
    static uint8_t FlashLinesWordWrite(Device* device, uint32_t value);
    // Every access the quick ways do not finish: the hot registers' own paths, then ReadOther
    // and WriteOther. Out of line, so that MemRead and MemWrite need no stack frame.
    [[gnu::noinline]] uint32_t ReadKnown(int bar, uint64_t offset, unsigned width);
    [[gnu::noinline]] void WriteKnown(int bar, uint64_t offset, unsigned width, uint32_t value);
    // Every access but the hot ones of MemRead and MemWrite.
    uint32_t ReadOther(int bar, uint64_t offset, unsigned width);
    void WriteOther(int bar, uint64_t offset, unsigned width, uint32_t value);
    bool EepromDataOut() const;
    bool FlashOwned() const { return flashOwned_; }

    std::string location_;
    ModelLock lock_;
    RegisterFile regs_;
    uint32_t* flashLinesStored_ = nullptr;             // the flash lines' register's stored value
    RegisterFile::Kept flashWindowControl_ = nullptr;  // TA_FLASH_WIN
    const uint32_t* flashWindowControlStored_ = nullptr;
    std::array<uint8_t, 6> mac_{};

    std::unique_ptr<SpiFlash> flash_;
    std::unique_ptr<SpiBitSerial> flashLines_;
    std::unique_ptr<MicrowireEeprom> microwire_;
    std::unique_ptr<SpiEeprom> spiEeprom_;
    std::unique_ptr<SpiBitSerial> eepromLines_;
    std::unique_ptr<ParallelFlash> parallel_;
    std::unique_ptr<SoftwareFlashRegisters> swflash_;
    std::unique_ptr<FlashWindow> window_;
    int windowBar_ = 0;
    uint64_t windowRegion_ = 0;  // bytes of the BAR range the window occupies
    std::unique_ptr<EepromWordAccess> eepromWords_;
    std::unique_ptr<OtpBlock> otp_;
    std::unique_ptr<SpiFlash> phySpiFlash_;  // the NVR PHY's part until the PHY takes it
    std::unique_ptr<DataFlash> phyDataFlash_;
    std::unique_ptr<NvrPhy> nvrPhy_;
    std::unique_ptr<EepromPhy> eepromPhy_;
    MdioMaster mdio_;
    I2cMaster i2c_;

    bool flashLinesFitted_ = false;  // the bit-banged front-end of the flash
    bool flashGranted_ = false;
    // The flash lines while granted with the part selected (after the last write that went the
    // whole way; the quick write changes neither), else null: the quick write's one test.
    SpiBitSerial* selectedFlashLines_ = nullptr;
    // The flash lines' register's bits but the lines after that write (GNT set while
    // selectedFlashLines_ is): a quick write keeps them.
    uint32_t flashLinesHeld_ = 0;
    bool eepromGranted_ = false;
    bool flashOwned_ = false;
    bool flashNoGrant_ = false;
    bool eepromNoGrant_ = false;
};

// The registry entry of "test-adapter" (create, example, makeImage).
ModelInfo TestAdapterModel();

}  // namespace sim::dev
