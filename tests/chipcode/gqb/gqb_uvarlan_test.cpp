// The LAN-on-motherboard family (MAC types 19-25) on the simulated controller, whose NVM is the
// GbE region of the platform's SPI flash behind the flash sequencer: flash cycles and their
// repeats, bank erase and valid-bank detection, the shadow RAM, the bank-switch commit with a power
// cut at each of its steps, the checksum validation that never writes, and the set-up, PHY
// bring-up, receive addresses, K1, latency tolerance, LEDs and link of the family.
#include "chipcode/gqb/gqb_uvarlan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"
#include "pax/src/paxos.h"
#include "platform/sim/devices/spi_flash.h"
#include "tests/chipcode/gqb/gqbtest.h"
#include "tests/support/temp_root.h"

namespace {

using gqbtest::Device;
using gqbtest::DeviceOf;
using gqbtest::GqbFixture;

constexpr const char* kPart = "winbond-w25q-family-1m";  // 4 KiB sectors, 45 ms erase
constexpr uint32_t kWords = 2048;

class GqbLom : public GqbFixture {
  protected:
    // A port of the MAC type on its platform flash, with the MAC type and the NVM set up (the
    // whole set-up with `full`).
    void OpenLom(uint32_t macType, nlohmann::json params = nlohmann::json::object(),
                 std::vector<std::string> faults = {}, bool keep = false, bool full = false) {
        if (params.is_null()) params = nlohmann::json::object();
        macType_ = macType;
        params_ = params;
        ASSERT_EQ(Open({.deviceId = DeviceOf(macType),
                        .params = params,
                        .flash = kPart,
                        .keepMemories = keep,
                        .faults = faults}),
                  PAX_SUCCESS);
        if (full) {
            ASSERT_EQ(gqb_setup_init_funcs(hw(), true), GQB_SUCCESS);
            return;
        }
        ASSERT_EQ(gqb_setup_init_funcs(hw(), false), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_mac_params(hw()), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_nvm_params(hw()), GQB_SUCCESS);
    }
    // The same port again on the files it left (a new process after a power cut).
    void Reopen(std::vector<std::string> faults = {}) {
        Close();
        OpenLom(macType_, params_, faults, true);
    }
    uint32_t RegionStart() const {
        const uint32_t fallback = macType_ == gqb_kosrlan ? 0 : 0x1000;
        return params_.contains("gbe_region") ? params_["gbe_region"].value("offset", fallback)
                                              : fallback;
    }
    uint32_t BankBytes() const {
        return params_.contains("gbe_region") ? params_["gbe_region"].value("size", 8192u) / 2
                                              : 4096;
    }
    // Word i of a bank as the flash file holds it.
    static uint16_t WordAt(const std::vector<uint8_t>& flash, uint32_t byte) {
        return static_cast<uint16_t>(flash[byte] | flash[byte + 1] << 8);
    }
    std::vector<uint16_t> Bank(uint32_t bank) const {
        const std::vector<uint8_t> flash = Flash();
        std::vector<uint16_t> words(kWords);
        for (uint32_t i = 0; i < kWords; ++i)
            words[i] = WordAt(flash, RegionStart() + bank * BankBytes() + 2 * i);
        return words;
    }
    std::vector<uint16_t> Read(uint16_t offset, uint16_t count, int32_t expect = GQB_SUCCESS) {
        std::vector<uint16_t> words(count);
        EXPECT_EQ(gqb_read_nvm(hw(), offset, count, words.data()), expect);
        return words;
    }
    void Write(uint16_t offset, std::vector<uint16_t> words) {
        ASSERT_EQ(gqb_write_nvm(hw(), offset, static_cast<uint16_t>(words.size()), words.data()),
                  GQB_SUCCESS);
    }
    static bool Valid(const std::vector<uint16_t>& bank) {
        return (bank[GQB_NVM_BANK_SIGNATURE_WORD] & 0xC000) == 0x8000;
    }
    static uint16_t Sum(const std::vector<uint16_t>& bank) {
        uint16_t sum = 0;
        for (uint32_t i = 0; i <= GQB_NVM_CHECKSUM_REG; ++i)
            sum = static_cast<uint16_t>(sum + bank[i]);
        return sum;
    }
    bool ShadowIdle() const {
        for (const gqb_shadow_ram_entry& e : hw()->dev_spec.uvarlan.shadow_ram)
            if (e.modified || e.value != 0xFFFF) return false;
        return true;
    }
    // Overwrites bytes of the flash file while the machine is closed.
    void PatchFlash(uint32_t at, const std::vector<uint8_t>& bytes) {
        Close();
        std::vector<uint8_t> flash = Flash();
        std::memcpy(flash.data() + at, bytes.data(), bytes.size());
        ASSERT_TRUE(testsupport::WriteFile(root_.path() + "/nvm/gqb-flash.bin",
                                           std::string(flash.begin(), flash.end())));
        Reopen();
    }
    uint32_t macType_ = 0;
    nlohmann::json params_ = nlohmann::json::object();
};

// ---- Set-up -------------------------------------------------------------------------------------

TEST_F(GqbLom, EachMacTypeSetsUpItsNvmAndPhyOnThePlatformFlash) {
    const struct {
        uint32_t macType;
        uint16_t rar;
        uint32_t phyType;
        int32_t (*read)(gqb_hw*, uint16_t, uint16_t, uint16_t*);
        int32_t (*update)(gqb_hw*);
    } cases[] = {
        {gqb_uvarlan, 6, gqb_phy_qm, gqb_read_nvm_uvarlan, gqb_update_nvm_checksum_uvarlan},
        {gqb_uvatlan, 7, gqb_phy_qm, gqb_read_nvm_uvarlan, gqb_update_nvm_checksum_uvarlan},
        {gqb_uvazlan, 7, gqb_phy_qm, gqb_read_nvm_uvarlan, gqb_update_nvm_checksum_uvarlan},
        {gqb_wendallan, 7, gqb_phy_felma, gqb_read_nvm_uvarlan, gqb_update_nvm_checksum_uvarlan},
        {gqb_wendixlan, 5, gqb_phy_vzk11, gqb_read_nvm_uvarlan, gqb_update_nvm_checksum_uvarlan},
        {gqb_kosplan, 12, gqb_phy_vzk12, gqb_read_nvm_uvarlan, gqb_update_nvm_checksum_uvarlan},
        {gqb_kosrlan, 12, gqb_phy_vzk12, gqb_read_nvm_kosr, gqb_update_nvm_checksum_kosr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macType);
        ASSERT_NO_FATAL_FAILURE(OpenLom(c.macType, {}, {}, false, true));
        const gqb_hw& h = *hw();
        EXPECT_EQ(h.nvm.type, GQB_NVM_FLASH_CYCLES);
        EXPECT_EQ(h.nvm.word_size, kWords);
        EXPECT_EQ(h.nvm.flash_base_addr, RegionStart());
        EXPECT_EQ(h.nvm.flash_bank_size, kWords);
        EXPECT_EQ(h.nvm.ops.read, c.read);
        EXPECT_EQ(h.nvm.ops.update, c.update);
        EXPECT_EQ(h.nvm.ops.validate, gqb_validate_nvm_checksum_uvarlan);
        EXPECT_EQ(h.mac.rar_entry_count, c.rar);
        EXPECT_EQ(h.phy.type, c.phyType);
        EXPECT_EQ(h.mac.max_frame_size, GQB_MAX_FRAME_SIZE_DEFAULT);
        EXPECT_EQ(h.phy.ops.acquire, gqb_acquire_swflag_uvarlan);
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
        // The flag is not left held by the bring-up.
        EXPECT_EQ(model()->Register(GQB_EXTCNF_CTRL) & 0x20, 0u);
    }
}

TEST_F(GqbLom, UnmappedFlashRegistersStopTheNvmSetUp) {
    ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_wendallan));
    hw()->flash_address = nullptr;
    EXPECT_EQ(gqb_init_nvm_params_uvarlan(hw()), GQB_ERR_CONFIG);
}

// ---- Flash cycles -------------------------------------------------------------------------------

TEST_F(GqbLom, FlashTransfersCheckTheirRequestAndRepeatFailedCycles) {
    ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_wendallan));
    uint16_t word = 0;
    uint32_t dword = 0;
    const uint64_t before = model()->lomCycles();
    // Bad requests touch no register.
    EXPECT_EQ(gqb_read_flash_data_uvarlan(hw(), 0, 3, &word), GQB_ERR_NVM);
    EXPECT_EQ(gqb_read_flash_data_uvarlan(hw(), 0x1000000, 2, &word), GQB_ERR_NVM);
    EXPECT_EQ(gqb_read_flash_data32_uvarlan(hw(), 0, &dword), GQB_ERR_NVM);  // KOSR only
    EXPECT_EQ(gqb_read_flash_word_uvarlan(hw(), 0, nullptr), GQB_ERR_NVM);
    EXPECT_EQ(model()->lomCycles(), before);
    // One cycle reads a word of the valid bank; the MAC address is in words 0-2.
    ASSERT_EQ(gqb_read_flash_word_uvarlan(hw(), 0, &word), GQB_SUCCESS);
    EXPECT_EQ(word, 0x7A02);
    EXPECT_EQ(model()->lomCycles(), before + 1);
    // A sequencer that ends every cycle with its error bit is tried eleven times.
    ASSERT_TRUE(InjectFault("flash.refuse-command"));
    const uint64_t refused = model()->lomCycles();
    EXPECT_EQ(gqb_read_flash_word_uvarlan(hw(), 0, &word), GQB_ERR_NVM);
    EXPECT_EQ(model()->lomCycles(), refused + 11);
}

TEST_F(GqbLom, AnInvalidFlashDescriptorRefusesEveryCycle) {
    ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_wendallan, {{"flash_descriptor_valid", false}}));
    uint16_t word = 0;
    EXPECT_EQ(gqb_read_flash_word_uvarlan(hw(), 0, &word), GQB_ERR_NVM);
    EXPECT_EQ(gqb_write_flash_byte_uvarlan(hw(), 0, 0), GQB_ERR_NVM);
    EXPECT_EQ(gqb_erase_flash_bank_uvarlan(hw(), 1), GQB_ERR_NVM);
    EXPECT_EQ(model()->lomCycles(), 0u);
}

TEST_F(GqbLom, KosrWritesDwordsOnly) {
    ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_kosrlan));
    const uint32_t bank1 = kWords;  // word offset of bank 1
    EXPECT_EQ(gqb_write_flash_byte_uvarlan(hw(), 2 * bank1, 0x12), GQB_ERR_NVM);
    EXPECT_EQ(gqb_write_flash_word_uvarlan(hw(), bank1, 0x1234), GQB_ERR_NVM);
    uint8_t byte = 0;
    EXPECT_EQ(gqb_read_flash_byte_uvarlan(hw(), 0, &byte), GQB_ERR_NVM);
    ASSERT_EQ(gqb_retry_write_flash_dword_uvarlan(hw(), bank1, 0x55AA1234), GQB_SUCCESS);
    uint32_t dword = 0;
    ASSERT_EQ(gqb_read_flash_dword_uvarlan(hw(), bank1, &dword), GQB_SUCCESS);
    EXPECT_EQ(dword, 0x55AA1234u);
}

// A bank is erased in the sequencer's erase blocks, and only within itself: a block larger than
// the bank would also clear the valid bank, so the erase and the commit refuse it.
TEST_F(GqbLom, TheBankEraseStaysInsideTheBank) {
    const struct {
        const char* part;
        uint32_t block;
        uint32_t region;  // bytes, at 64 KiB
        int32_t ret;
        uint64_t cycles;
    } cases[] = {
        {"numonyx-m25pe-family-1m", 256, 8192, GQB_SUCCESS, 16},
        {kPart, 4096, 8192, GQB_SUCCESS, 1},
        {kPart, 65536, 65536, GQB_ERR_NVM, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        params_ = {{"erase_block", c.block},
                   {"gbe_region", {{"offset", 0x10000}, {"size", c.region}}}};
        macType_ = gqb_wendallan;
        ASSERT_EQ(Open({.deviceId = DeviceOf(gqb_wendallan), .params = params_, .flash = c.part}),
                  PAX_SUCCESS);
        ASSERT_EQ(gqb_setup_init_funcs(hw(), false), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_nvm_params(hw()), GQB_SUCCESS);
        // Dirty bank 1 so that its erase shows (offsets count from the GbE region).
        ASSERT_EQ(gqb_write_flash_byte_uvarlan(hw(), BankBytes() + 0x100, 0x00), GQB_SUCCESS);
        const std::vector<uint8_t> before = Flash();
        const uint64_t cycles = model()->lomCycles();
        EXPECT_EQ(gqb_erase_flash_bank_uvarlan(hw(), 1), c.ret);
        EXPECT_EQ(model()->lomCycles() - cycles, c.cycles);
        const std::vector<uint8_t> after = Flash();
        EXPECT_TRUE(std::equal(after.begin() + RegionStart(),
                               after.begin() + RegionStart() + BankBytes(),
                               before.begin() + RegionStart()))
            << "bank 0 changed";
        EXPECT_EQ(after[RegionStart() + BankBytes() + 0x100], c.ret == GQB_SUCCESS ? 0xFF : 0x00);
        if (c.ret != GQB_SUCCESS) {
            Write(0x10, {0x1111});
            EXPECT_EQ(gqb_update_nvm_checksum(hw()), GQB_ERR_NVM);
            EXPECT_EQ(Flash(), after);
            EXPECT_TRUE(hw()->dev_spec.uvarlan.shadow_ram[0x10].modified);
        }
    }
}

TEST_F(GqbLom, TheValidBankComesFromTheSignatureOrTheEarlyPartsIndication) {
    // Uvar reports the bank the hardware loaded without reading the flash.
    ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_uvarlan, {{"bank", 1}}));
    uint32_t bank = 9;
    uint64_t cycles = model()->lomCycles();
    ASSERT_EQ(gqb_valid_nvm_bank_detect_uvarlan(hw(), &bank), GQB_SUCCESS);
    EXPECT_EQ(bank, 1u);
    EXPECT_EQ(model()->lomCycles(), cycles);
    // Wendal reads the signature bytes: bank 1 valid, then neither.
    ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_wendallan, {{"bank", 1}}));
    cycles = model()->lomCycles();
    ASSERT_EQ(gqb_valid_nvm_bank_detect_uvarlan(hw(), &bank), GQB_SUCCESS);
    EXPECT_EQ(bank, 1u);
    EXPECT_EQ(model()->lomCycles(), cycles + 2);
    ASSERT_NO_FATAL_FAILURE(PatchFlash(RegionStart() + BankBytes() + 0x27, {0xFF}));
    EXPECT_EQ(gqb_valid_nvm_bank_detect_uvarlan(hw(), &bank), GQB_ERR_NVM);
    EXPECT_EQ(bank, 0u);
    EXPECT_EQ(model()->lomValidBank(), -1);
}

// ---- Shadow RAM and the bank-switch commit ------------------------------------------------------

TEST_F(GqbLom, WritesCollectInTheShadowRamAndNeverReachTheFlash) {
    for (uint32_t type : {gqb_wendallan, gqb_kosrlan}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(OpenLom(type));
        const std::vector<uint16_t> flash = Bank(0);
        const std::vector<uint8_t> before = Flash();
        Write(0x10, {0xA010, 0xA011, 0xA012});
        EXPECT_EQ(Read(0x0F, 5),
                  (std::vector<uint16_t>{flash[0x0F], 0xA010, 0xA011, 0xA012, flash[0x13]}));
        EXPECT_EQ(Read(0x11, 3), (std::vector<uint16_t>{0xA011, 0xA012, flash[0x13]}));
        EXPECT_EQ(Flash(), before);
        // Out-of-range requests change nothing.
        uint16_t word = 0x5555;
        EXPECT_EQ(gqb_write_nvm(hw(), kWords, 1, &word), GQB_ERR_NVM);
        EXPECT_EQ(gqb_write_nvm(hw(), kWords - 1, 2, &word), GQB_ERR_NVM);
        EXPECT_EQ(gqb_read_nvm(hw(), 0, 0, &word), GQB_ERR_NVM);
        EXPECT_EQ(word, 0x5555);
        EXPECT_FALSE(hw()->dev_spec.uvarlan.shadow_ram[kWords - 1].modified);
    }
}

TEST_F(GqbLom, TheCommitCopiesIntoTheOtherBankAndMovesTheSignature) {
    const struct {
        uint32_t macType;
        uint32_t validBank;
    } cases[] = {{gqb_wendallan, 0}, {gqb_wendallan, 1}, {gqb_uvarlan, 1}, {gqb_kosrlan, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macType * 10 + c.validBank);
        ASSERT_NO_FATAL_FAILURE(OpenLom(c.macType, {{"bank", c.validBank}}));
        const uint32_t next = 1 - c.validBank;
        std::vector<uint16_t> expect = Bank(c.validBank);
        Write(0x05, {0x2468});
        Write(0x40, {0xB040, 0xB041});
        ASSERT_EQ(gqb_update_nvm_checksum(hw()), GQB_SUCCESS);
        expect[0x05] = 0x2468;
        expect[0x40] = 0xB040;
        expect[0x41] = 0xB041;
        const std::vector<uint16_t> now = Bank(next);
        EXPECT_TRUE(Valid(now));
        EXPECT_EQ(Sum(now), GQB_NVM_SUM);
        expect[0x3F] = now[0x3F];
        EXPECT_EQ(now, expect);
        EXPECT_EQ(Bank(c.validBank)[GQB_NVM_BANK_SIGNATURE_WORD] >> 8, 0u);
        EXPECT_TRUE(ShadowIdle());
        // The device reloaded its NVM from the new bank; reads now come from the flash.
        EXPECT_EQ(model()->lomValidBank(), static_cast<int>(next));
        EXPECT_EQ(Read(0x05, 1)[0], 0x2468);
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
    }
}

// A power cut at any step of the commit leaves the old bank valid, and the device uses it; the
// next update then completes.
TEST_F(GqbLom, APowerCutDuringTheCommitLeavesTheOldBankValidAndUsed) {
    // Operations of a commit from bank 0: the erase of bank 1, 4096 byte programs, the new
    // signature, the old signature.
    const struct {
        uint32_t macType;
        uint32_t after;
    } cases[] = {{gqb_wendallan, 0},    {gqb_wendallan, 2000}, {gqb_wendallan, 4097},
                 {gqb_wendallan, 4098}, {gqb_kosrlan, 600},    {gqb_kosrlan, 1026}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.macType) + " cut after " + std::to_string(c.after));
        ASSERT_NO_FATAL_FAILURE(OpenLom(c.macType));
        const std::vector<uint16_t> old = Bank(0);
        Write(0x05, {0x2468});
        ASSERT_TRUE(InjectFault("flash.power-cut=" + std::to_string(c.after)));
        EXPECT_NE(gqb_update_nvm_checksum(hw()), GQB_SUCCESS);

        ASSERT_NO_FATAL_FAILURE(Reopen());
        EXPECT_EQ(model()->lomValidBank(), 0);
        EXPECT_EQ(Bank(0), old);
        EXPECT_EQ(Read(0x00, 0x40), std::vector<uint16_t>(old.begin(), old.begin() + 0x40));
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);

        Write(0x05, {0x2468});
        ASSERT_EQ(gqb_update_nvm_checksum(hw()), GQB_SUCCESS);
        EXPECT_EQ(model()->lomValidBank(), 1);
        EXPECT_EQ(Read(0x05, 1)[0], 0x2468);
    }
}

// A part whose programs take no effect: the commit finds the new bank differs from what it wrote
// and keeps the old bank valid instead of reporting an update it did not make.
TEST_F(GqbLom, ACommitThatDoesNotReadBackKeepsTheOldBank) {
    ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_wendallan, {}, {"flash.program-no-effect"}));
    const std::vector<uint16_t> old = Bank(0);
    Write(0x05, {0x2468});
    EXPECT_EQ(gqb_update_nvm_checksum(hw()), GQB_ERR_NVM);
    EXPECT_EQ(Bank(0), old);
    EXPECT_EQ(model()->lomValidBank(), 0);
    EXPECT_TRUE(hw()->dev_spec.uvarlan.shadow_ram[0x05].modified);
}

TEST_F(GqbLom, BothBanksValidReadBankZero) {
    ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_wendallan));
    const std::vector<uint8_t> flash = Flash();
    std::vector<uint8_t> copy(flash.begin() + RegionStart(),
                              flash.begin() + RegionStart() + BankBytes());
    copy[2 * 5] = 0x99;  // bank 1 carries another version word
    ASSERT_NO_FATAL_FAILURE(PatchFlash(RegionStart() + BankBytes(), copy));
    EXPECT_EQ(model()->lomValidBank(), 0);
    EXPECT_EQ(Read(0x05, 1)[0], Bank(0)[5]);
    // The commit then writes bank 1 and clears bank 0's signature.
    ASSERT_EQ(gqb_update_nvm_checksum(hw()), GQB_SUCCESS);
    EXPECT_EQ(model()->lomValidBank(), 1);
    EXPECT_FALSE(Valid(Bank(0)));
}

// Validation is an inventory step: it reads, and a missing checksum-valid flag is reported, not
// repaired by a commit.
TEST_F(GqbLom, ChecksumValidationLeavesTheFlashByteForByte) {
    const struct {
        uint32_t macType;
        bool flag;
        bool badSum;
        int32_t ret;
    } cases[] = {{gqb_wendallan, false, false, GQB_SUCCESS},
                 {gqb_kosplan, false, false, GQB_SUCCESS},
                 {gqb_wendallan, true, true, GQB_ERR_NVM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.macType);
        ASSERT_NO_FATAL_FAILURE(OpenLom(c.macType, {{"checksum_valid_flag", c.flag}}));
        if (c.badSum) {
            ASSERT_NO_FATAL_FAILURE(PatchFlash(RegionStart() + 2 * 0x3F, {0x00, 0x00}));
        }
        const std::vector<uint8_t> before = Flash();
        const uint64_t erases = model()->lomFlash()->stats().erases;
        const uint64_t programs = model()->lomFlash()->stats().programs;
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), c.ret);
        EXPECT_EQ(Flash(), before);
        EXPECT_EQ(model()->lomFlash()->stats().erases, erases);
        EXPECT_EQ(model()->lomFlash()->stats().programs, programs);
        EXPECT_EQ(model()->lomValidBank(), 0);
        EXPECT_TRUE(ShadowIdle());
    }
}

TEST_F(GqbLom, AnEmptyLedWordReadsAsTheFamilyDefault) {
    ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_wendallan));
    Write(0x04, {0xFFFF});
    uint16_t led = 0;
    EXPECT_EQ(gqb_valid_led_default_uvarlan(hw(), &led), GQB_SUCCESS);
    EXPECT_EQ(led, GQB_ID_LED_DEFAULT_UVARLAN);
}

// ---- Software flag and receive addresses --------------------------------------------------------

TEST_F(GqbLom, TheSoftwareFlagIsRefusedWhileTheFirmwareHoldsIt) {
    ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_wendallan));
    ASSERT_EQ(gqb_acquire_swflag_uvarlan(hw()), GQB_SUCCESS);
    EXPECT_EQ(model()->Register(GQB_EXTCNF_CTRL) & 0x20, 0x20u);
    gqb_release_swflag_uvarlan(hw());
    EXPECT_EQ(model()->Register(GQB_EXTCNF_CTRL) & 0x20, 0u);
    gqb_release_swflag_uvarlan(hw());  // not held: only logged
    ASSERT_TRUE(model()->SetFirmwareHolds("swflag", true));
    const uint64_t start = NowUs();
    EXPECT_EQ(gqb_acquire_swflag_uvarlan(hw()), GQB_ERR_CONFIG);
    EXPECT_GE(NowUs() - start, 100'000u);
}

TEST_F(GqbLom, SharedReceiveAddressesFollowTheFirmwareLock) {
    uint8_t address[6] = {0x02, 0x7A, 0x5C, 0x00, 0x10, 0x07};
    const struct {
        uint32_t lock;  // FWSM bits 7-9
        uint32_t index;
        int32_t ret;
    } cases[] = {{0, 11, GQB_SUCCESS},
                 {3, 3, GQB_SUCCESS},
                 {3, 4, GQB_ERR_CONFIG},
                 {1, 1, GQB_ERR_CONFIG},
                 {0, 12, GQB_ERR_CONFIG}};
    ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_kosplan));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock * 100 + c.index);
        model()->SetFwsm(0x40 | c.lock << 7);
        EXPECT_EQ(gqb_rar_set_wendal_kosp(hw(), address, c.index), c.ret);
        const uint32_t high = model()->Register(GQB_RA + 8 * c.index + 4);
        EXPECT_EQ(high == (0x80000000u | 0x0710), c.ret == GQB_SUCCESS);
        model()->SetFwsm(0x40);
        uint8_t zero[6] = {};
        gqb_rar_set_wendal_kosp(hw(), zero, c.index);
    }
    // Entry 0 is the port's own; an all-zero address is not marked valid.
    uint8_t zero[6] = {};
    EXPECT_EQ(gqb_rar_set_wendal_kosp(hw(), zero, 0), GQB_SUCCESS);
    EXPECT_EQ(model()->Register(GQB_RA + 4), 0u);
    // Wendix writes its shared entries from 0x5438 on.
    ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_wendixlan));
    EXPECT_EQ(gqb_rar_set_wendixlan(hw(), address, 2), GQB_SUCCESS);
    EXPECT_EQ(model()->Register(0x5438 + 8), 0x005C7A02u);
    EXPECT_EQ(gqb_rar_set_wendixlan(hw(), address, 5), GQB_ERR_CONFIG);
}

// ---- K1, receive-address CRC, latency tolerance -------------------------------------------------

TEST_F(GqbLom, TheK1SwitchRestoresTheControlRegisters) {
    ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_wendallan));
    const uint32_t ctrl = model()->Register(GQB_CTRL);
    const uint32_t ext = model()->Register(GQB_CTRL_EXT);
    ASSERT_EQ(gqb_acquire_swflag_uvarlan(hw()), GQB_SUCCESS);
    EXPECT_EQ(gqb_configure_k1_uvarlan(hw(), true), GQB_SUCCESS);
    uint16_t k1 = 0;
    ASSERT_EQ(gqb_read_tmsn_reg_held(hw(), 7, &k1), GQB_SUCCESS);
    EXPECT_EQ(k1 & 0x2, 0x2);
    EXPECT_EQ(gqb_configure_k1_uvarlan(hw(), false), GQB_SUCCESS);
    ASSERT_EQ(gqb_read_tmsn_reg_held(hw(), 7, &k1), GQB_SUCCESS);
    EXPECT_EQ(k1 & 0x2, 0);
    gqb_release_swflag_uvarlan(hw());
    EXPECT_EQ(model()->Register(GQB_CTRL), ctrl);
    EXPECT_EQ(model()->Register(GQB_CTRL_EXT), ext);
}

TEST(GqbLomCrc, TheReceiveAddressCrcIsTheEthernetCrc) {
    const uint8_t zero[6] = {};
    EXPECT_EQ(gqb_calc_rx_da_crc(zero), 0xB1C2A1A3u);  // CRC-32 of six zero bytes
    const uint8_t address[6] = {'1', '2', '3', '4', '5', '6'};
    EXPECT_EQ(gqb_calc_rx_da_crc(address), 0x0972D361u);
}

TEST(GqbLomLtr, EncodedLatenciesDecodeToNanoseconds) {
    EXPECT_EQ(gqb_ltr2ns(0x08B9), 185u * 1024);
    EXPECT_EQ(gqb_ltr2ns(0x1003), 3u * 1048576);
    EXPECT_EQ(gqb_ltr2ns(0x03FF), 1023u);
}

// The latency tolerance and OBFF high-water mark of KOSP at link-up and link-down.
TEST_F(GqbLom, PlatformPowerManagementEncodesTheLatencyOfTheReceiveBuffer) {
    const struct {
        bool link;
        uint32_t ltrMax;
        uint32_t frame;
        int32_t ret;
        uint32_t ltrv;
        uint32_t hwm;
    } cases[] = {
        {true, 0x1003, 1522, GQB_SUCCESS, 0xC0008000u | 0x08B9u << 16 | 0x08B9u, 3},
        {true, 0x0880, 1522, GQB_SUCCESS, 0xC0008000u | 0x0880u << 16 | 0x0880u, 10},
        {true, 0x1003, 0, GQB_ERR_CONFIG, 0, 0},
        {false, 0x1003, 0, GQB_SUCCESS, 0x40000000u, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ltrMax * 10 + c.link);
        ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_kosplan, {{"ltr_max", {c.ltrMax, 0}}}));
        hw()->mac.max_frame_size = c.frame;
        hw()->mac.ops.get_link_up_info = [](gqb_hw*, uint16_t* speed, uint16_t* duplex) {
            *speed = GQB_SPEED_1000;
            *duplex = GQB_FULL_DUPLEX;
            return GQB_SUCCESS;
        };
        gqb_write_reg(hw(), 0x1000, 26);  // receive buffer of 26 KB
        gqb_write_reg(hw(), 0x00F4, 0x1F);
        EXPECT_EQ(gqb_platform_pm_wendal_kosp(hw(), c.link), c.ret);
        if (c.ret != GQB_SUCCESS) continue;
        EXPECT_EQ(model()->Register(0x00F8), c.ltrv);
        EXPECT_EQ(model()->Register(0x00F4) & 0x1F, c.hwm);
        EXPECT_EQ(model()->Register(0x00F0) & 0x1001, 0x1001u);
    }
}

// The adapter module never sets the frame size; the family's own set-up does, so the link check
// of KOSP and KOSR finds it when the link comes up.
TEST_F(GqbLom, TheLinkCheckOfKospUsesTheFrameSizeOfItsSetUp) {
    for (uint32_t frame : {GQB_MAX_FRAME_SIZE_DEFAULT, 0u}) {
        SCOPED_TRACE(frame);
        ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_kosplan, {}, {}, false, true));
        gqb_hw* h = hw();
        h->mac.autoneg = true;
        h->phy.autoneg_advertised = GQB_ALL_SPEEDS_COPPER;
        h->fc.requested_mode = GQB_FC_FULL;
        ASSERT_EQ(gqb_setup_link(h), GQB_SUCCESS);
        PaxSleepMilliseconds(2500);
        if (frame == 0) h->mac.max_frame_size = 0;  // otherwise the set-up's own value
        h->mac.get_link_status = true;
        EXPECT_EQ(gqb_check_for_link(h), frame ? GQB_SUCCESS : GQB_ERR_CONFIG);
        EXPECT_EQ(h->mac.get_link_status, frame == 0);
        // The inter-packet gap and the EMI receive configuration follow the gigabit link.
        EXPECT_EQ(model()->Register(0x0410) & 0x3FF, 0x8u);
    }
}

// ---- Reset, LEDs, LPLU --------------------------------------------------------------------------

TEST_F(GqbLom, AResetWithThePhyResetBlockedLeavesThePhyAlone) {
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_wendallan, {{"phy_reset_blocked", blocked}}));
        hw()->phy.ops.check_reset_block = gqb_check_reset_block_uvarlan;
        hw()->phy.ops.get_cfg_done = gqb_get_cfg_done_uvarlan;
        hw()->phy.ops.acquire = gqb_acquire_swflag_uvarlan;
        hw()->phy.ops.release = gqb_release_swflag_uvarlan;
        hw()->phy.ops.read_reg = gqb_read_phy_reg_vzk;
        hw()->phy.ops.write_reg = gqb_write_phy_reg_vzk;
        hw()->phy.ops.read_reg_locked = gqb_read_phy_reg_vzk_held;
        hw()->phy.ops.write_reg_locked = gqb_write_phy_reg_vzk_held;
        hw()->phy.reset_disable = false;
        const uint64_t resets = phy()->hardwareResets();
        const uint64_t deviceResets = model()->stats().deviceResets;
        EXPECT_EQ(gqb_reset_hw(hw()), GQB_SUCCESS);
        EXPECT_EQ(model()->stats().deviceResets, deviceResets + 1);
        EXPECT_EQ(phy()->hardwareResets() - resets, blocked ? 0u : 1u);
        // The NVM's K1 word came along (Wendal).
        EXPECT_TRUE(hw()->dev_spec.uvarlan.nvm_k1_enabled);
    }
}

TEST_F(GqbLom, TheLedWordSetsTheModesOfThePhyLeds) {
    ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_wendallan, {{"link_partner", nullptr}}, {}, false, true));
    Write(0x04, {0x0C59});
    gqb_write_reg(hw(), GQB_LEDCTL, 0);
    ASSERT_EQ(gqb_id_led_init(hw()), GQB_SUCCESS);
    // LED 0 code 9: both modes off (0xA); LED 1 code 5: both on (0x2); codes 0xC and 0 keep.
    EXPECT_EQ(hw()->mac.ledctl_mode1, 0x0Au | 0x2u << 5);
    EXPECT_EQ(hw()->mac.ledctl_mode2, 0x0Au | 0x2u << 5);
    // LED on without link inverts the link-up LEDs (mode 2): field 0 becomes 0xA.
    hw()->mac.ledctl_mode2 = 0x02;
    ASSERT_EQ(gqb_led_on(hw()), GQB_SUCCESS);
    // Page 768 of the VZK PHY is page 0 at its first address.
    EXPECT_EQ(phy()->Stored(1, 0, 30), 0x0A);
}

TEST_F(GqbLom, TheD3LowPowerLinkNeedsAnAdvertisementThatAllowsIt) {
    ASSERT_NO_FATAL_FAILURE(OpenLom(gqb_uvazlan, {}, {}, false, true));
    gqb_write_reg(hw(), 0x0F10, 0);
    for (uint16_t advertised : {uint16_t{0x20}, uint16_t{0x0F}}) {
        hw()->phy.autoneg_advertised = advertised;
        EXPECT_EQ(gqb_set_d3_lplu_state_uvarlan(hw(), true), GQB_SUCCESS);
        EXPECT_EQ(model()->Register(0x0F10) & 0x4, advertised == 0x20 ? 0u : 0x4u);
    }
}

}  // namespace
