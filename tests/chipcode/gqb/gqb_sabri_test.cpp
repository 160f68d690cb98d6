// The Sabri family on the simulated controller: the set-up by flash presence, NVM ownership
// through the software semaphore and the software/firmware synchronisation register, the shadow
// RAM in pieces, the checksum and its commit to the flash banks (with power cuts), the iNVM words
// and version record of parts without flash, the PHY reset workaround and the hardware
// initialisation; and what the model gives the adapter module's flash code: the flash id and
// window registers, the software flash registers, the firmware's authentication of a new image,
// the OTP and the factory image.
#include "chipcode/gqb/gqb_sabri.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_felko.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "platform/sim/devices/gqb/gqb_sabri_nvm.h"
#include "tests/chipcode/gqb/gqbtest.h"

namespace {

using gqbtest::Device;
using gqbtest::DeviceOf;
using gqbtest::GqbFixture;
namespace sabri = sim::dev::sabri;

constexpr const char* kFlashPart = "mx-25l-family-2m";
// A Sabri board of our own (0x1531, the MAC type's first id, is one the adapter module treats
// apart).
constexpr uint16_t kSabriDevice = 0xE1F0;
constexpr uint32_t kSwFwSync = 0x5B5C;
constexpr uint32_t kEecdBank1 = 0x2000000;
constexpr uint32_t kFirmwareUpdate = 0x12108;
constexpr uint32_t kFwsm = 0x5B54;
constexpr uint32_t kWuc = 0x5800;
constexpr uint32_t kMdicnfg = 0x0E04;
constexpr uint32_t kAutoloadOverride = 0x12024;

std::vector<uint16_t> BankWords(const std::vector<uint8_t>& flash, uint32_t bank) {
    std::vector<uint16_t> w(sabri::kShadowWords);
    const uint8_t* p = flash.data() + bank * sabri::kBankBytes;
    for (uint32_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
    return w;
}

bool BankValid(const std::vector<uint8_t>& flash, uint32_t bank) {
    return (flash[bank * sabri::kBankBytes + sabri::kSignatureByte] & 0xC0) == 0x40;
}

gqb_hw* gOwner = nullptr;  // the port whose NVM resource the test's flash ownership takes

uint32_t Dword(uint32_t address, uint16_t value) {
    return uint32_t{value} << 16 | address << 9 | 1u;  // a word record of the iNVM
}

// An iNVM file of these dwords, nothing locked.
std::vector<uint8_t> Invm(const std::vector<uint32_t>& dwords) {
    std::vector<uint8_t> bytes(sabri::kInvmDwords * 4 + sabri::kInvmDwords / 2, 0);
    for (size_t i = 0; i < dwords.size(); ++i)
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(dwords[i] >> (8 * b));
    return bytes;
}

class GqbSabri : public GqbFixture {
  protected:
    // A Sabri port: MAC type 31 with the model's flash (or `flash`), or without flash; MAC type
    // 32; each with the model's iNVM (or `invm`).
    Device SabriDevice(uint32_t macType, bool withFlash, nlohmann::json params = {},
                       std::vector<std::string> faults = {}, std::vector<uint8_t> flash = {},
                       std::vector<uint8_t> invm = {}) {
        Device d{.deviceId = macType == gqb_sabri ? kSabriDevice : DeviceOf(macType),
                 .params = params,
                 .flash = withFlash ? kFlashPart : "",
                 .flashBytes = flash,
                 .invm = true,
                 .invmBytes = invm,
                 .faults = faults};
        if (d.params.is_null()) d.params = nlohmann::json::object();
        return d;
    }
    void OpenSabri(const Device& d) {
        ASSERT_EQ(Open(d), PAX_SUCCESS);
        ASSERT_EQ(gqb_set_mac_type(hw()), GQB_SUCCESS);
    }
    // Sets the port up as the adapter module does: the tables and the parameter steps.
    void SetUpPort(const Device& d) {
        ASSERT_NO_FATAL_FAILURE(OpenSabri(d));
        ASSERT_EQ(gqb_setup_init_funcs(hw(), true), GQB_SUCCESS);
    }
    // Closes the machine and opens it again on the files the last pass left.
    void Reopen(Device d) {
        d.faults.clear();
        d.keepMemories = true;
        ASSERT_NO_FATAL_FAILURE(SetUpPort(d));
    }
    uint32_t Read(uint32_t offset) { return gqb_read_reg(hw(), offset); }
    void Write(uint32_t offset, uint32_t value) { gqb_write_reg(hw(), offset, value); }
    std::vector<uint16_t> Shadow(uint16_t first, uint16_t count) {
        std::vector<uint16_t> w(count);
        EXPECT_EQ(gqb_read_nvm(hw(), first, count, w.data()), GQB_SUCCESS);
        return w;
    }
    std::vector<uint8_t> FactoryFlash(nlohmann::json params = nlohmann::json::object()) {
        sim::RegisterBuiltinModels();
        char id[8];
        std::snprintf(id, sizeof id, "0x%04X", kSabriDevice);
        const nlohmann::json function = {
            {"device", id}, {"params", params}, {"memories", {{"flash", {{"part", kFlashPart}}}}}};
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(sabri::MakeImage("flash", function, true, &bytes, &error)) << error;
        return bytes;
    }
    uint64_t swfwWrites() const { return model()->stats().swfwWrites; }
};

// ---- Set-up -------------------------------------------------------------------------------------

TEST_F(GqbSabri, TheNvmTableFollowsFlashPresence) {
    const struct {
        const char* name;
        uint32_t macType;
        bool flash;
        uint32_t nvmType;
        int32_t (*read)(gqb_hw*, uint16_t, uint16_t, uint16_t*);
        int32_t (*write)(gqb_hw*, uint16_t, uint16_t, uint16_t*);
        int32_t (*validate)(gqb_hw*);
        int32_t (*update)(gqb_hw*);
    } cases[] = {
        {"flash", gqb_sabri, true, GQB_NVM_FLASH_SHADOWED, gqb_read_nvm_srrd_sabri,
         gqb_write_nvm_srwr_sabri, gqb_validate_nvm_checksum_sabri, gqb_update_nvm_checksum_sabri},
        {"no flash fitted", gqb_sabri, false, GQB_NVM_INVM, gqb_read_invm_sabri, gqb_null_write_nvm,
         gqb_null_ops_generic, gqb_null_ops_generic},
        {"iNVM-only part", gqb_sabri_otp, false, GQB_NVM_INVM, gqb_read_invm_sabri,
         gqb_null_write_nvm, gqb_null_ops_generic, gqb_null_ops_generic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(SetUpPort(SabriDevice(c.macType, c.flash)));
        const gqb_hw& h = *hw();
        EXPECT_EQ(gqb_get_flash_presence_sabri(hw()), c.flash);
        EXPECT_EQ(h.nvm.type, c.nvmType);
        EXPECT_EQ(h.nvm.word_size, sabri::kShadowWords);
        EXPECT_EQ(h.nvm.ops.read, c.read);
        EXPECT_EQ(h.nvm.ops.write, c.write);
        EXPECT_EQ(h.nvm.ops.validate, c.validate);
        EXPECT_EQ(h.nvm.ops.update, c.update);
        EXPECT_EQ(h.nvm.ops.acquire, gqb_acquire_nvm_sabri);
        EXPECT_EQ(h.nvm.ops.release, gqb_release_nvm_sabri);
        EXPECT_EQ(h.nvm.ops.valid_led_default, gqb_valid_led_default_sabri);
        EXPECT_EQ(h.mac.ops.init_hw, gqb_init_hw_sabri);
        EXPECT_EQ(h.mac.ops.acquire_swfw_sync, gqb_acquire_swfw_sync_sabri);
        EXPECT_EQ(h.mac.ops.release_swfw_sync, gqb_release_swfw_sync_sabri);
        EXPECT_EQ(h.phy.type, uint32_t{gqb_phy_sabri});
        EXPECT_TRUE(h.dev_spec.felko.clear_semaphore_once);
        // The MAC address reaches the record on every kind, through the table's read entry.
        ASSERT_EQ(gqb_read_mac_addr(hw()), GQB_SUCCESS);
        EXPECT_EQ(hw()->mac.perm_addr[0], 0x02);
        EXPECT_EQ(hw()->mac.perm_addr[5], 0x00);
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
        EXPECT_EQ(model()->Register(kSwFwSync), 0u);
    }
}

// ---- Ownership ----------------------------------------------------------------------------------

TEST_F(GqbSabri, NvmOwnershipWaitsForTheFirmwareAndGivesUp) {
    ASSERT_NO_FATAL_FAILURE(
        SetUpPort(SabriDevice(gqb_sabri, true, {{"firmware_holds", {"swfw-nvm"}}})));
    const uint64_t start = NowUs();
    const uint64_t writes = swfwWrites();
    uint16_t word = 0;
    EXPECT_EQ(gqb_acquire_nvm_sabri(hw()), GQB_ERR_SWFW_SYNC);
    EXPECT_GE(NowUs() - start, 200u * 5000u);  // 200 attempts 5 ms apart
    EXPECT_EQ(gqb_read_nvm(hw(), 0, 1, &word), GQB_SABRI_NVM_NOT_ACQUIRED);
    uint16_t value = 0x1234;
    EXPECT_EQ(gqb_write_nvm(hw(), 0x20, 1, &value), GQB_SABRI_NVM_NOT_ACQUIRED);
    EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SABRI_NVM_NOT_ACQUIRED);
    EXPECT_EQ(gqb_update_nvm_checksum(hw()), GQB_SABRI_NVM_NOT_ACQUIRED);
    EXPECT_EQ(swfwWrites(), writes);  // the firmware's resource was never touched
}

TEST_F(GqbSabri, AStaleSemaphoreIsClearedOnceOnly) {
    ASSERT_NO_FATAL_FAILURE(SetUpPort(SabriDevice(gqb_sabri, true)));
    (void)Read(GQB_SWSM);  // a read that finds SMBI clear takes it: left behind, as by a crash
    EXPECT_EQ(gqb_get_hw_semaphore_sabri(hw()), GQB_SUCCESS);
    EXPECT_FALSE(hw()->dev_spec.felko.clear_semaphore_once);
    gqb_put_hw_semaphore_generic(hw());
    (void)Read(GQB_SWSM);
    EXPECT_EQ(gqb_get_hw_semaphore_sabri(hw()), GQB_ERR_NVM);  // the second time it stays
    gqb_put_hw_semaphore_generic(hw());

    // SWESMBI never granted: the semaphore is given back whole.
    ASSERT_TRUE(model()->SetFirmwareHolds("swesmbi", true));
    EXPECT_EQ(gqb_get_hw_semaphore_sabri(hw()), GQB_ERR_NVM);
    EXPECT_EQ(model()->Register(GQB_SWSM) & 0x3, 0u);
    ASSERT_TRUE(model()->SetFirmwareHolds("swesmbi", false));
    EXPECT_EQ(gqb_get_hw_semaphore_sabri(hw()), GQB_SUCCESS);
}

TEST_F(GqbSabri, AReleaseWhoseSemaphoreNeverComesGivesUpInBoundedTime) {
    ASSERT_NO_FATAL_FAILURE(SetUpPort(SabriDevice(gqb_sabri, true)));
    ASSERT_EQ(gqb_acquire_nvm_sabri(hw()), GQB_SUCCESS);
    EXPECT_EQ(model()->Register(kSwFwSync) & 1, 1u);
    ASSERT_TRUE(model()->SetFirmwareHolds("smbi", true));
    hw()->dev_spec.felko.clear_semaphore_once = false;
    const uint64_t start = NowUs();
    gqb_release_nvm_sabri(hw());  // returns: no endless retry
    EXPECT_LT(NowUs() - start, 5'000'000u);
    EXPECT_EQ(model()->Register(kSwFwSync) & 1, 1u);  // not cleared without the semaphore
    ASSERT_TRUE(model()->SetFirmwareHolds("smbi", false));
    gqb_release_nvm_sabri(hw());
    EXPECT_EQ(model()->Register(kSwFwSync), 0u);
}

// ---- Shadow RAM ---------------------------------------------------------------------------------

TEST_F(GqbSabri, LongRequestsGoInPiecesEachUnderItsOwnHold) {
    ASSERT_NO_FATAL_FAILURE(SetUpPort(SabriDevice(gqb_sabri, true)));
    std::vector<uint16_t> words(1100);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(0xA000 + i);
    uint64_t writes = swfwWrites();
    ASSERT_EQ(gqb_write_nvm(hw(), 0x100, 1100, words.data()), GQB_SUCCESS);
    EXPECT_EQ(swfwWrites() - writes, 6u);  // three pieces, a take and a give each

    writes = swfwWrites();
    std::vector<uint16_t> back(1200, 0);
    ASSERT_EQ(gqb_read_nvm(hw(), 0x100, 1200, back.data()), GQB_SUCCESS);
    EXPECT_EQ(swfwWrites() - writes, 6u);  // 512, 512 and 176 words
    EXPECT_TRUE(std::equal(words.begin(), words.end(), back.begin()));
    EXPECT_EQ(model()->Register(kSwFwSync), 0u);
}

TEST_F(GqbSabri, WriteRangesOutsideTheShadowRamWriteNothing) {
    ASSERT_NO_FATAL_FAILURE(SetUpPort(SabriDevice(gqb_sabri, true)));
    const std::vector<uint16_t> before = Shadow(0x7F0, 16);
    std::vector<uint16_t> data(32, 0x5555);
    const struct {
        const char* name;
        uint16_t offset, count;
        int32_t direct, pieces;
    } cases[] = {
        {"no words", 0x7F0, 0, GQB_ERR_NVM, GQB_SUCCESS},
        {"past the end", 0x7F0, 17, GQB_ERR_NVM, GQB_ERR_NVM},
        {"beyond the end", 0x800, 1, GQB_ERR_NVM, GQB_ERR_NVM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t writes = swfwWrites();
        EXPECT_EQ(gqb_write_nvm_srwr(hw(), c.offset, c.count, data.data()), c.direct);
        EXPECT_EQ(gqb_write_nvm(hw(), c.offset, c.count, data.data()), c.pieces);
        EXPECT_EQ(swfwWrites() == writes, c.count == 0);  // a count of 0 takes nothing
        EXPECT_EQ(Shadow(0x7F0, 16), before);
    }
}

// The register itself: a word write past the shadow RAM's end never shows done (the chip
// code's wait for it fails) and changes nothing; the next write of a word that is there completes.
TEST_F(GqbSabri, AShadowRamWritePastItsEndNeverCompletes) {
    ASSERT_NO_FATAL_FAILURE(SetUpPort(SabriDevice(gqb_sabri, true)));
    const std::vector<uint16_t> before = model()->sabri()->shadow();
    root_.ExpectViolation("a Shadow RAM write past its end");
    for (const uint32_t word : {0x800u, 0x3FFFu}) {
        Write(sabri::kRegShadowWrite, 0x5A5Au << 16 | word << 2 | 1);
        PaxSleepMicroseconds(100);
        EXPECT_EQ(Read(sabri::kRegShadowWrite) & 2, 0u) << word;
    }
    EXPECT_EQ(model()->sabri()->shadow(), before);
    Write(sabri::kRegShadowWrite, 0x5A5Au << 16 | 0x7F0u << 2 | 1);
    PaxSleepMicroseconds(100);
    EXPECT_NE(Read(sabri::kRegShadowWrite) & 2, 0u);
    EXPECT_EQ(model()->sabri()->shadow()[0x7F0], 0x5A5A);
}

TEST_F(GqbSabri, AShadowRamWriteThatNeverFinishesStopsAtItsWord) {
    ASSERT_NO_FATAL_FAILURE(SetUpPort(SabriDevice(gqb_sabri, true)));
    ASSERT_TRUE(InjectFault("shadow-ram.interface-busy"));
    std::vector<uint16_t> data(4, 0x1111);
    EXPECT_EQ(gqb_write_nvm(hw(), 0x20, 4, data.data()), GQB_ERR_NVM);
    EXPECT_EQ(model()->Register(kSwFwSync), 0u);            // the hold is given back
    EXPECT_EQ(gqb_update_nvm_checksum(hw()), GQB_ERR_NVM);  // the readiness probe fails
}

// ---- Checksum and commit ------------------------------------------------------------------------

TEST_F(GqbSabri, TheChecksumUpdateCommitsToTheOtherBank) {
    const Device d = SabriDevice(gqb_sabri, true);
    ASSERT_NO_FATAL_FAILURE(SetUpPort(d));
    ASSERT_EQ(Read(GQB_EECD) & kEecdBank1, 0u);
    // Words that sum past 0xBABA: the checksum wraps.
    std::vector<uint16_t> words(0x3F, 0x0F00);
    ASSERT_EQ(gqb_write_nvm(hw(), 0, 0x3F, words.data()), GQB_SUCCESS);
    EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_ERR_NVM);
    uint32_t sum = 0;
    for (uint16_t w : Shadow(0, 0x3F)) sum += w;
    EXPECT_GT(sum, 0xBABAu);
    const uint16_t expected = static_cast<uint16_t>(0xBABA - sum);
    const uint64_t start = NowUs();
    ASSERT_EQ(gqb_update_nvm_checksum(hw()), GQB_SUCCESS);
    EXPECT_EQ(Shadow(0x3F, 1)[0], expected);
    EXPECT_GT(NowUs() - start, 1000u);  // a sector erase and the page programs
    EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
    EXPECT_NE(Read(GQB_EECD) & kEecdBank1, 0u);

    const std::vector<uint8_t> flash = Flash();
    EXPECT_FALSE(BankValid(flash, 0));
    EXPECT_TRUE(BankValid(flash, 1));
    const std::vector<uint16_t> bank = BankWords(flash, 1);
    EXPECT_EQ(bank[0x3F], expected);
    EXPECT_EQ(bank[0x05], 0x0F00);
    EXPECT_EQ(bank[0x10], BankWords(flash, 0)[0x10]);  // the firmware pointer is the firmware's

    ASSERT_NO_FATAL_FAILURE(Reopen(d));
    EXPECT_EQ(Shadow(0x3F, 1)[0], expected);
    EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
}

TEST_F(GqbSabri, ACommitThatNeverEndsTimesOutAndTheOldBankStays) {
    const Device d = SabriDevice(gqb_sabri, true, {}, {"flash.interface-busy"});
    ASSERT_NO_FATAL_FAILURE(SetUpPort(d));
    uint16_t word = 0x4321;
    ASSERT_EQ(gqb_write_nvm(hw(), 0x05, 1, &word), GQB_SUCCESS);
    EXPECT_EQ(gqb_update_nvm_checksum(hw()), GQB_ERR_NVM);
    EXPECT_EQ(gqb_update_flash_sabri(hw()), GQB_ERR_NVM);  // still busy with the first
    const std::vector<uint8_t> flash = Flash();
    EXPECT_TRUE(BankValid(flash, 0));
    EXPECT_NE(BankWords(flash, 0)[0x05], 0x4321);
}

TEST_F(GqbSabri, APowerCutDuringTheCommitLeavesAWholeBank) {
    // A commit of the factory shadow RAM is a sector erase, 7 page programs (the pages of all
    // ones are skipped), the signature and the old bank's invalidation; the cut strikes during
    // operation n + 1.
    const struct {
        const char* name;
        const char* fault;
    } cases[] = {
        {"during the erase", "flash.power-cut=0"},
        {"during the programs", "flash.power-cut=4"},
        {"during the signature", "flash.power-cut=8"},
        {"during the invalidation", "flash.power-cut=9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Device d = SabriDevice(gqb_sabri, true, {}, {c.fault});
        ASSERT_NO_FATAL_FAILURE(SetUpPort(d));
        const std::vector<uint16_t> before = Shadow(0, 0x40);
        uint16_t word = 0x4321;
        ASSERT_EQ(gqb_write_nvm(hw(), 0x05, 1, &word), GQB_SUCCESS);
        EXPECT_EQ(gqb_update_nvm_checksum(hw()), GQB_ERR_NVM);  // reported, never done

        ASSERT_NO_FATAL_FAILURE(Reopen(d));
        EXPECT_EQ(Shadow(0, 0x40), before);
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
        // The next update completes.
        ASSERT_EQ(gqb_write_nvm(hw(), 0x05, 1, &word), GQB_SUCCESS);
        ASSERT_EQ(gqb_update_nvm_checksum(hw()), GQB_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Reopen(d));
        EXPECT_EQ(Shadow(0x05, 1)[0], 0x4321);
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
    }
}

TEST_F(GqbSabri, PartsWithoutFlashNeitherValidateNorCommit) {
    ASSERT_NO_FATAL_FAILURE(SetUpPort(SabriDevice(gqb_sabri_otp, false)));
    const uint64_t reads = model()->stats().eerdReads;
    EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
    EXPECT_EQ(gqb_update_nvm_checksum(hw()), GQB_SUCCESS);
    uint16_t word = 1;
    EXPECT_EQ(gqb_write_nvm(hw(), 0x05, 1, &word), GQB_SUCCESS);
    EXPECT_EQ(model()->stats().eerdReads, reads);
}

TEST_F(GqbSabri, TheLedWordHasADefaultByMedia) {
    const struct {
        uint16_t word;
        const char* linkMode;
        uint16_t expected;
    } cases[] = {
        {0x0000, "copper", 0x0819}, {0xFFFF, "copper", 0x0819}, {0x0000, "serdes", 0x0118},
        {0xFFFF, "serdes", 0x0118}, {0x1234, "serdes", 0x1234},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.linkMode);
        nlohmann::json params = {{"link_mode", c.linkMode}};
        if (std::string(c.linkMode) == "serdes") params["media"] = "serdes";
        ASSERT_NO_FATAL_FAILURE(OpenSabri(SabriDevice(gqb_sabri, true, params)));
        ASSERT_EQ(gqb_setup_init_funcs(hw(), false), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_mac_params(hw()), GQB_SUCCESS);
        ASSERT_EQ(gqb_init_nvm_params(hw()), GQB_SUCCESS);
        uint16_t word = c.word;
        ASSERT_EQ(gqb_write_nvm(hw(), sabri::kWordLed, 1, &word), GQB_SUCCESS);
        uint16_t led = 0;
        EXPECT_EQ(gqb_valid_led_default_sabri(hw(), &led), GQB_SUCCESS);
        EXPECT_EQ(led, c.expected);
    }
}

// ---- iNVM ---------------------------------------------------------------------------------------

TEST_F(GqbSabri, InvmWordsByOffsetWithTheirDefaults) {
    // The factory iNVM: MAC address, words 0x04, 0x0A and 0x0F, autoload records.
    ASSERT_NO_FATAL_FAILURE(SetUpPort(SabriDevice(gqb_sabri_otp, false)));
    const struct {
        uint16_t offset;
        uint16_t factory, blank;  // the word with the factory iNVM and with a blank one
    } cases[] = {
        {0x04, 0x8911, 0xFFFF}, {0x0F, 0x7283, 0x7243}, {0x13, 0x00C1, 0x00C1},
        {0x1C, 0x0184, 0x0184}, {0x1F, 0x200C, 0x200C}, {0x0A, 0xFFFF, 0xFFFF},  // not mapped
        {0x20, 0xFFFF, 0xFFFF},
    };
    for (int blank = 0; blank < 2; ++blank) {
        if (blank) {
            ASSERT_NO_FATAL_FAILURE(
                SetUpPort(SabriDevice(gqb_sabri_otp, false, {}, {}, {}, Invm({}))));
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.offset);
            uint16_t word = 0;
            EXPECT_EQ(gqb_read_nvm(hw(), c.offset, 1, &word), GQB_SUCCESS);
            EXPECT_EQ(word, blank ? c.blank : c.factory);
        }
        const uint16_t ids[] = {hw()->subsystem_device_id, hw()->subsystem_vendor_id,
                                hw()->device_id, hw()->vendor_id};
        for (uint16_t i = 0; i < 4; ++i) {
            uint16_t word = 0;
            EXPECT_EQ(gqb_read_nvm(hw(), static_cast<uint16_t>(0x0B + i), 1, &word), GQB_SUCCESS);
            EXPECT_EQ(word, ids[i]);
        }
        uint16_t mac[3] = {};
        EXPECT_EQ(gqb_read_nvm(hw(), 0, 3, mac),
                  blank ? GQB_ERR_INVM_VALUE_NOT_FOUND : GQB_SUCCESS);
        if (!blank) {
            EXPECT_EQ(mac[0], 0x7A02);
        }
    }
}

TEST_F(GqbSabri, AnInvmReadNeverWritesPastTheCallersCount) {
    ASSERT_NO_FATAL_FAILURE(SetUpPort(SabriDevice(gqb_sabri_otp, false)));
    uint16_t words[3] = {0xEEEE, 0xEEEE, 0xEEEE};
    ASSERT_EQ(gqb_read_nvm(hw(), 0, 1, words), GQB_SUCCESS);
    EXPECT_EQ(words[0], 0x7A02);
    EXPECT_EQ(words[1], 0xEEEE);
    EXPECT_EQ(words[2], 0xEEEE);
    ASSERT_EQ(gqb_read_nvm(hw(), 0, 0, words), GQB_SUCCESS);
    ASSERT_EQ(gqb_read_nvm(hw(), 0, 2, words), GQB_SUCCESS);
    EXPECT_EQ(words[1], 0x005C);
    EXPECT_EQ(words[2], 0xEEEE);
}

TEST_F(GqbSabri, TheRecordWalkSkipsLongRecordsAndTakesTheFirstMatch) {
    const std::vector<uint32_t> records = {
        0x00000002,          Dword(0x21, 0xBAD0),  // a register record: its second dword is no word
        Dword(0x22, 0x1111), Dword(0x22, 0x2222),  // the first record of an address wins
        0x00000004,          Dword(0x23, 0xBAD1),
        Dword(0x23, 0xBAD1), Dword(0x23, 0xBAD1),
        Dword(0x23, 0xBAD1), Dword(0x23, 0xBAD1),
        Dword(0x23, 0xBAD1), Dword(0x23, 0xBAD1),
        Dword(0x23, 0xBAD1),  // a nine-dword record hides the eight after it
        0x00000003,          Dword(0x24, 0x4444),
        0x00000000,          Dword(0x25, 0xBAD2),  // an empty dword ends the list
    };
    ASSERT_NO_FATAL_FAILURE(
        SetUpPort(SabriDevice(gqb_sabri_otp, false, {}, {}, {}, Invm(records))));
    const struct {
        uint8_t address;
        int32_t result;
        uint16_t word;
    } cases[] = {
        {0x21, GQB_ERR_INVM_VALUE_NOT_FOUND, 0}, {0x22, GQB_SUCCESS, 0x1111},
        {0x23, GQB_ERR_INVM_VALUE_NOT_FOUND, 0}, {0x24, GQB_SUCCESS, 0x4444},
        {0x25, GQB_ERR_INVM_VALUE_NOT_FOUND, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        uint16_t word = 0;
        EXPECT_EQ(gqb_read_invm_word_sabri(hw(), c.address, &word), c.result);
        if (c.result == GQB_SUCCESS) {
            EXPECT_EQ(word, c.word);
        }
    }
}

TEST_F(GqbSabri, TheVersionRecordIsFoundFromTheEnd) {
    auto v = [](uint32_t first, uint32_t second, uint32_t type = 0, uint32_t low = 0) {
        return first << 3 | second << 13 | type << 23 | low;
    };
    const struct {
        const char* name;
        uint32_t b60, b61, b62;
        int32_t result;
        uint8_t major, minor, type;
    } cases[] = {
        {"blank", 0, 0, 0, GQB_SUCCESS, 0, 0, 0},
        {"one version", 0, v(0x12, 0, 1), 0, GQB_SUCCESS, 1, 2, 1},
        {"updated in the same dword", 0, v(0x12, 0x23, 1), 0, GQB_SUCCESS, 2, 3, 1},
        {"updated in the dword before", v(0x31, 0, 2), v(0x12, 0x23, 1), 0, GQB_SUCCESS, 3, 1, 2},
        {"a record in the way", v(0x31, 0, 2, 1), v(0x12, 0x23, 1), 0, GQB_SUCCESS, 2, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> dwords(sabri::kInvmDwords, 0);
        dwords[0] = Dword(0, 0x7A02);
        dwords[60] = c.b60;
        dwords[61] = c.b61;
        dwords[62] = c.b62;
        ASSERT_NO_FATAL_FAILURE(
            OpenSabri(SabriDevice(gqb_sabri_otp, false, {}, {}, {}, Invm(dwords))));
        gqb_version_info info{};
        info.etrack = 0xFEED;
        EXPECT_EQ(gqb_read_invm_version(hw(), &info), c.result);
        EXPECT_EQ(info.otp_major, c.major);
        EXPECT_EQ(info.otp_minor, c.minor);
        EXPECT_EQ(info.otp_image_type, c.type);
        EXPECT_EQ(info.etrack, 0xFEEDu);  // other fields untouched
    }
    // The factory iNVM through the generic version reader.
    ASSERT_NO_FATAL_FAILURE(SetUpPort(SabriDevice(gqb_sabri_otp, false)));
    gqb_version_info info{};
    gqb_get_fw_version(hw(), &info);
    EXPECT_EQ(info.otp_major, 1);
    EXPECT_EQ(info.otp_minor, 2);
    EXPECT_EQ(info.otp_image_type, 1);
}

// ---- PHY reset workaround and hardware initialisation -------------------------------------------

TEST_F(GqbSabri, ThePhyIsResetUntilItsPllAnswers) {
    const struct {
        uint32_t stuck;
        int32_t result;
        uint64_t resets;
    } cases[] = {{0, GQB_SUCCESS, 0}, {2, GQB_SUCCESS, 2}, {9, GQB_ERR_PHY, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stuck);
        ASSERT_NO_FATAL_FAILURE(
            SetUpPort(SabriDevice(gqb_sabri_otp, false, {{"phy_pll_stuck", c.stuck}})));
        Write(kWuc, 0x0000000A);
        const uint32_t mdicnfg = Read(kMdicnfg) | 0x80000000;
        Write(kMdicnfg, mdicnfg);
        const uint64_t resets = model()->stats().deviceResets;
        EXPECT_EQ(gqb_phy_reset_workaround_sabri(hw()), c.result);
        EXPECT_EQ(model()->stats().deviceResets - resets, c.resets);
        EXPECT_EQ(Read(kMdicnfg), mdicnfg);  // written back in every case
        if (c.resets == 0) {
            EXPECT_EQ(Read(kWuc), 0x0000000Au);
            EXPECT_EQ(Read(kAutoloadOverride), 0u);  // untouched
        } else {
            // The unchanged word (the factory's 0x202F) goes back after each reset.
            EXPECT_EQ(Read(kAutoloadOverride), 0x202F00A0u);
            EXPECT_EQ(Read(GQB_CTRL) & 0x80000000, 0u);  // the reset cleared the PHY reset bit
        }
    }
}

TEST_F(GqbSabri, HardwareInitRunsTheWorkaroundOnlyWithoutFlash) {
    const struct {
        const char* name;
        uint32_t macType;
        bool flash;
        int32_t result;
        uint64_t resets;
    } cases[] = {
        {"flash", gqb_sabri, true, GQB_SUCCESS, 0},
        {"no flash", gqb_sabri, false, GQB_ERR_PHY, 5},
        {"iNVM-only part", gqb_sabri_otp, false, GQB_ERR_PHY, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(SetUpPort(SabriDevice(c.macType, c.flash, {{"phy_pll_stuck", 9}})));
        hw()->mac.autoneg = true;
        hw()->phy.autoneg_advertised = GQB_ALL_SPEEDS_COPPER;
        hw()->fc.requested_mode = GQB_FC_FULL;
        const uint64_t resets = model()->stats().deviceResets;
        EXPECT_EQ(gqb_init_hw(hw()), c.result);
        EXPECT_EQ(model()->stats().deviceResets - resets, c.resets);
        // The felko initialisation ran only after a good workaround (it stores the MTU).
        EXPECT_EQ(hw()->dev_spec.felko.mtu, c.result == GQB_SUCCESS ? 1500u : 0u);
        EXPECT_EQ(hw()->phy.ops.get_cfg_done == gqb_get_cfg_done_sabri, c.result == GQB_SUCCESS);
    }
}

TEST_F(GqbSabri, TheConfigurationWaitOnlyLogs) {
    for (const bool done : {true, false}) {
        SCOPED_TRACE(done);
        ASSERT_NO_FATAL_FAILURE(
            SetUpPort(SabriDevice(gqb_sabri, true, {{"mng_config_done", done}})));
        const uint64_t start = NowUs();
        EXPECT_EQ(gqb_get_cfg_done_sabri(hw()), GQB_SUCCESS);
        if (done)
            EXPECT_LT(NowUs() - start, 1000u);
        else
            EXPECT_GE(NowUs() - start, 100'000u);
    }
}

// ---- What the model gives the adapter module's flash code ---------------------------------------

TEST_F(GqbSabri, FlashIdentityWindowAndSoftwareFlashRegisters) {
    ASSERT_NO_FATAL_FAILURE(SetUpPort(SabriDevice(gqb_sabri, true)));
    const std::vector<uint8_t> flash = Flash();
    EXPECT_EQ(Read(0x12068), 0x1520C201u);  // mx 2 MiB: maker 0xC2, type 0x20, capacity 0x15
    EXPECT_EQ(Read(0x5BFC), 0x2500u);       // window present, 64 KiB << 5
    EXPECT_EQ((Read(0x1C) >> 17) & 7, 5u);
    EXPECT_EQ(Read(0x1C) & 0x40, 0u);  // not restricted

    // The window at BAR0 + 128 KiB reads the flash.
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle());
    PAX_DEVICE device{};
    ASSERT_EQ(PaxGetDeviceInformation(adapter->Location, &device), PAX_SUCCESS);
    void* window = nullptr;
    uint32_t length = 0x1000;
    const uint64_t physical = PaxGetBarAddress(&device, 0, PAX_RESOURCE_MEMORY) + 0x20000;
    ASSERT_EQ(PaxMapPhysicalAddress(&window, static_cast<uint32_t>(physical),
                                    static_cast<uint32_t>(physical >> 32), &length),
              PAX_SUCCESS);
    EXPECT_EQ(
        PaxMmioRead32(static_cast<uint8_t*>(window) + 0x10),
        uint32_t{flash[0x10]} | flash[0x11] << 8 | flash[0x12] << 16 | uint32_t{flash[0x13]} << 24);
    PaxUnmapPhysicalAddress(window, static_cast<uint32_t>(physical),
                            static_cast<uint32_t>(physical >> 32), length);

    // The core's software flash engines on the family's registers, with flash ownership for
    // writing taken as the family takes it: the NVM resource of the chip code.
    adapter->Flash.FlswControlRegister = 0x12048;
    adapter->Flash.FlswDataRegister = 0x1204C;
    adapter->Flash.FlswCountRegister = 0x12050;
    adapter->Flash.FlashId = 0xC220;
    adapter->Slots.EraseFlashRegion = PaxFlswEraseFlashRegion;
    gOwner = hw();
    adapter->Slots.GetFlashSize = [](PaxAdapterHandle, uint32_t* size) {
        *size = 2 * 1024 * 1024;
        return PAX_SUCCESS;
    };
    adapter->Slots.AcquireFlashOwnership = [](PaxAdapterHandle, bool write) {
        return !write || gqb_acquire_nvm_sabri(gOwner) == GQB_SUCCESS ? PAX_SUCCESS
                                                                      : PAX_TIMEOUT_ERROR;
    };
    adapter->Slots.ReleaseFlashOwnership = [](PaxAdapterHandle) {
        gqb_release_nvm_sabri(gOwner);
        return PAX_SUCCESS;
    };
    uint32_t dword = 0;
    ASSERT_EQ(_PaxFlswReadFlash32(handle(), 0x2000, &dword), PAX_SUCCESS);
    EXPECT_EQ(dword, 0x0000AA55u | uint32_t{flash[0x2002]} << 16 | uint32_t{flash[0x2003]} << 24);
    // A region across a sector boundary of the free area.
    std::vector<uint8_t> region(5000);
    for (size_t i = 0; i < region.size(); ++i) region[i] = static_cast<uint8_t>(i * 3 + 1);
    ASSERT_EQ(_PaxFlswWriteFlashRegion(handle(), region.data(), 5000, 0x20F00, nullptr),
              PAX_SUCCESS);
    const std::vector<uint8_t> written = Flash();
    EXPECT_TRUE(std::equal(region.begin(), region.end(), written.begin() + 0x20F00));
    EXPECT_EQ(written[0x20000], 0xFF);  // the rest of the sectors is erased
    EXPECT_EQ(model()->sabri()->flsw()->stats().unowned, 0u);
    EXPECT_EQ(model()->Register(kSwFwSync), 0u);
    // The whole-part erase of the family's erase routine.
    uint8_t completed = 0;
    ASSERT_EQ(_PaxFlswWaitForDone(handle(), &completed), PAX_SUCCESS);
    // Issued by hand, outside the family's ownership.
    root_.ExpectViolation("flash: a write without the NVM's ownership");
    ASSERT_EQ(_PaxFlswIssueCommand(handle(), 0x03000000, 0), PAX_SUCCESS);
    // The part's chip erase takes 17.5 s, longer than one wait of the core (10 s); the interface
    // starts it at its first poll.
    uint32_t control = 0;
    PaxSleepMicroseconds(2);
    ASSERT_EQ(PaxReadMacRegister32(handle(), 0x12048, &control), PAX_SUCCESS);
    PaxSleepMilliseconds(17000);
    ASSERT_EQ(PaxReadMacRegister32(handle(), 0x12048, &control), PAX_SUCCESS);
    EXPECT_NE(control & PAX_FLSW_BUSY, 0u);
    PaxSleepMilliseconds(600);
    ASSERT_EQ(_PaxFlswWaitForDone(handle(), &completed), PAX_SUCCESS);
    EXPECT_EQ(completed, 1);
    const std::vector<uint8_t> erased = Flash();
    EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](uint8_t b) { return b == 0xFF; }));
}

// A completion poll of the software flash control register does what every register access
// does on the part: the PHY learns of a pulled cable at it.
TEST_F(GqbSabri, AControlRegisterPollFollowsTheCable) {
    ASSERT_NO_FATAL_FAILURE(SetUpPort(SabriDevice(gqb_sabri, true)));
    uint32_t control = 0;
    ASSERT_EQ(PaxReadMacRegister32(handle(), 0x12048, &control), PAX_SUCCESS);
    ASSERT_TRUE(phy()->partner().present);
    std::string error;
    ASSERT_TRUE(model()->InjectFault("cable.unplugged", &error)) << error;
    EXPECT_TRUE(phy()->partner().present) << "the PHY learns of it at the next access";
    ASSERT_EQ(PaxReadMacRegister32(handle(), 0x12048, &control), PAX_SUCCESS);
    EXPECT_NE(control & PAX_FLSW_DONE, 0u);
    EXPECT_FALSE(phy()->partner().present);
}

TEST_F(GqbSabri, TheBitBangedLinesAreGrantedOnlyInTheNormalMode) {
    const struct {
        const char* name;
        nlohmann::json params;
        std::vector<std::string> faults;
        bool granted;
    } cases[] = {
        {"normal", {}, {}, true},
        {"restricted", {{"flash_mode", "restricted"}}, {}, false},
        {"firmware holds the NVM", {}, {"flash.no-grant"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenSabri(SabriDevice(gqb_sabri, true, c.params, c.faults)));
        EXPECT_EQ((Read(0x1C) & 0x40) != 0, c.name == std::string("restricted"));
        Write(0x1201C, 0x12);  // request, chip select high
        EXPECT_EQ((Read(0x1201C) & 0x20) != 0, c.granted);
        if (!c.granted) continue;
        // Read the JEDEC id (0x9F) by hand.
        auto clock = [&](bool bit) {
            const uint32_t base = 0x10 | (bit ? 0x4 : 0);
            Write(0x1201C, base);
            Write(0x1201C, base | 0x1);
            const bool in = (Read(0x1201C) & 0x8) != 0;
            Write(0x1201C, base);
            return in;
        };
        Write(0x1201C, 0x10);  // select
        for (int i = 7; i >= 0; --i) clock((0x9F >> i) & 1);
        uint32_t id = 0;
        for (int i = 0; i < 24; ++i) id = id << 1 | (clock(false) ? 1 : 0);
        Write(0x1201C, 0x12);
        Write(0x1201C, 0x02);
        EXPECT_EQ(id, 0xC22015u);
        EXPECT_EQ(Read(0x1201C) & 0x20, 0u);
    }
}

TEST_F(GqbSabri, TheFirmwareTakesANewImageByItsSetting) {
    // A new firmware module already in the free area (the adapter module writes it there).
    const std::vector<uint8_t> good =
        sabri::MakeFirmwareModule(40 * 1024, 64 * 1024, 0x0400, 7, 0x1000, kSabriDevice);
    std::vector<uint8_t> bad = good;
    bad[0x1000] ^= 0x01;
    // Whole, but built for another part of the family.
    const std::vector<uint8_t> foreign = sabri::MakeFirmwareModule(
        40 * 1024, 64 * 1024, 0x0400, 7, 0x1000, static_cast<uint16_t>(kSabriDevice + 1));
    const uint32_t freeArea = 0x20000;
    const struct {
        const char* name;
        const char* setting;
        const std::vector<uint8_t>* module;
        const char* fault;
        uint32_t status;  // bits 29 and 30 after the wait
        bool activated;
    } cases[] = {
        {"verified", "verify", &good, nullptr, 1u << 29, true},
        {"corrupted", "verify", &bad, nullptr, 3u << 29, false},
        {"for another device", "verify", &foreign, nullptr, 3u << 29, false},
        {"accepted unchecked", "accept", &bad, nullptr, 1u << 29, true},
        {"refused", "refuse", &good, nullptr, 3u << 29, false},
        {"refused by a fault", "verify", &good, "firmware.refuse-command", 3u << 29, false},
        {"silent", "silent", &good, nullptr, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> flash = FactoryFlash();
        std::memcpy(flash.data() + freeArea, c.module->data(), c.module->size());
        std::vector<std::string> faults;
        if (c.fault) faults.push_back(c.fault);
        const Device d =
            SabriDevice(gqb_sabri, true, {{"fw_authentication", c.setting}}, faults, flash);
        ASSERT_NO_FATAL_FAILURE(SetUpPort(d));
        EXPECT_EQ(Read(kFirmwareUpdate), 1u << 29);  // the last update succeeded
        EXPECT_NE(Read(kFwsm) & 0x8000, 0u);
        const std::vector<uint16_t> before = Shadow(0x10, 1);

        Write(kFirmwareUpdate, (Read(kFirmwareUpdate) | 0x80000000) & ~(1u << 29));
        EXPECT_EQ(Read(kFirmwareUpdate), 0u);  // authenticating
        PaxSleepMilliseconds(1000);
        EXPECT_EQ(Read(kFirmwareUpdate), c.status);
        EXPECT_EQ(Shadow(0x10, 1)[0], c.activated ? sabri::EncodePointer(freeArea) : before[0]);
        EXPECT_EQ(Shadow(0x40, 1)[0], c.activated ? before[0] : sabri::EncodePointer(freeArea));
        EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
        EXPECT_EQ((Read(kFwsm) & 0x8000) != 0, !c.activated || c.module == &good);
        if (!c.activated) continue;
        // The firmware committed the change itself: it survives a power cycle.
        ASSERT_EQ(gqb_pool_flash_update_done_sabri(hw()), GQB_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Reopen(d));
        EXPECT_EQ(Shadow(0x10, 1)[0], sabri::EncodePointer(freeArea));
        EXPECT_EQ((Read(kFwsm) & 0x8000) != 0, c.module == &good);
    }
}

TEST_F(GqbSabri, TheOtpProgramsOnlyWhileUnlockedAndLocksByPairs) {
    ASSERT_NO_FATAL_FAILURE(
        SetUpPort(SabriDevice(gqb_sabri, true, {{"otp_protected", true}}, {}, {}, Invm({}))));
    EXPECT_EQ(Read(GQB_SABRI_OTP_PROTECTION), 1u);
    auto ready = [&](uint64_t budgetUs) {
        const uint64_t start = NowUs();
        while ((Read(GQB_SABRI_OTP_CONTROL) & 5) != 1) {
            if (NowUs() - start > budgetUs) return false;
            PaxSleepMicroseconds(5);
        }
        return true;
    };
    const uint32_t unit = GQB_SABRI_INVM_DATA + 4 * 10;
    Write(unit, 0x000000F1);  // locked control register: nothing happens
    EXPECT_EQ(Read(unit), 0u);

    Write(GQB_SABRI_OTP_CONTROL, GQB_SABRI_OTP_UNLOCK);
    Write(unit, 0x000000F1);
    EXPECT_TRUE(ready(384));  // a dword within the module's budget
    EXPECT_EQ(Read(unit), 0xF1u);
    Write(unit, 0x00000F00);  // programming only sets bits
    EXPECT_TRUE(ready(384));
    EXPECT_EQ(Read(unit), 0xFF1u);

    const uint32_t lock = GQB_SABRI_OTP_LOCK + 4 * 5;  // dwords 10 and 11
    EXPECT_EQ(Read(lock), 0u);
    Write(lock, 1);
    EXPECT_TRUE(ready(12));  // a lock bit within the module's later budget
    EXPECT_EQ(Read(lock), 1u);
    Write(GQB_SABRI_INVM_DATA + 4 * 11, 0x1);
    EXPECT_NE(Read(GQB_SABRI_OTP_CONTROL) & 4, 0u);  // refused: locked
    EXPECT_EQ(Read(GQB_SABRI_INVM_DATA + 4 * 11), 0u);
    Write(GQB_SABRI_OTP_CONTROL, 0);

    const std::vector<uint8_t> file = Otp();
    EXPECT_EQ(file[4 * 10], 0xF1);
    EXPECT_EQ(file[4 * 10 + 1], 0x0F);
    EXPECT_EQ(file[sabri::kInvmDwords * 4 + 5], 1);
}

TEST_F(GqbSabri, TheFactoryImageIsARealLookingNvm) {
    ASSERT_NO_FATAL_FAILURE(SetUpPort(SabriDevice(gqb_sabri, true, {{"etrack", "0x80001234"}})));
    const std::vector<uint8_t> flash = Flash();
    EXPECT_EQ(flash.size(), 2u * 1024 * 1024);
    EXPECT_TRUE(BankValid(flash, 0));
    EXPECT_FALSE(BankValid(flash, 1));
    EXPECT_EQ(gqb_validate_nvm_checksum(hw()), GQB_SUCCESS);
    gqb_version_info info{};
    gqb_get_fw_version(hw(), &info);
    EXPECT_EQ(info.etrack, 0x80001234u);
    EXPECT_EQ(info.image_major, 3);
    EXPECT_EQ(info.image_minor, 16);
    EXPECT_TRUE(info.oprom_valid);
    EXPECT_EQ(info.oprom_major, 1);
    EXPECT_NE(Read(kFwsm) & 0x8000, 0u);  // the firmware module verifies

    // The modules at their pointers: the option ROM behind the banks, then the firmware and
    // the free area, each 64 KiB.
    const std::vector<uint16_t> w = Shadow(0x10, 1);
    uint32_t firmware = 0, freeArea = 0;
    ASSERT_TRUE(sabri::DecodePointer(w[0], &firmware));
    ASSERT_TRUE(sabri::DecodePointer(Shadow(0x40, 1)[0], &freeArea));
    EXPECT_EQ(firmware, 0x10000u);
    EXPECT_EQ(freeArea, 0x20000u);
    EXPECT_EQ(Shadow(0x41, 1)[0], 16);
    EXPECT_TRUE(
        sabri::FirmwareModuleValid(flash.data() + firmware, flash.size() - firmware, kSabriDevice));
    EXPECT_EQ(flash[0x2000], 0x55);
    EXPECT_EQ(flash[0x2001], 0xAA);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < flash[0x2002] * 512u; ++i)
        sum = static_cast<uint8_t>(sum + flash[0x2000 + i]);
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(std::memcmp(&flash[0x2000 + 0x1C], "PCIR", 4), 0);
    EXPECT_TRUE(std::all_of(flash.begin() + freeArea, flash.begin() + freeArea + 0x10000,
                            [](uint8_t b) { return b == 0xFF; }));
    // The MAC address went to receive address 0 at power-up.
    EXPECT_EQ(Read(GQB_RA), 0x005C7A02u);
}

}  // namespace
