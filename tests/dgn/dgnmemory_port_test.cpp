// 1 GbE tests on ports of the simulated gigabit controller of MAC ids the example machine does not
// have: the pattern register test below MAC id 60 (the general row set and the LAN-on-motherboard
// one pass on a sound port, a stuck bit fails them at its register) and the LAN-on-motherboard
// EEPROM test with its write test and the platform flash check that follows a failed write test
// (the VSCC register of the I/O controller hub, on a small hub bridge model of the test's own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "chipcode/gqb/gqb_uvarlan.h"
#include "dgn/src/dgn.h"
#include "dgn/src/dgnregisters.h"
#include "pax/adapters/module0/gbm_memory_diag.h"
#include "platform/sim/device.h"
#include "tests/pax/module0/gbmfixture.h"

namespace {

class GigabitPortTests : public gbmtest::GbmFixture {};

TEST_F(GigabitPortTests, EachRowSetPassesAndAStuckBitFailsAtItsRegister) {
    const struct {
        uint32_t macType;
        const char* part;
        uint32_t stuck;    // a register of the MAC id's row set
        const char* bits;  // bits of it that the row writes and compares
    } kCases[] = {{13, "25160", 0x2820, "0x100"}, {52, "25160", 0x2818, "0x100"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.macType);
        for (const bool stuck : {false, true}) {
            nlohmann::json params = {{"phy", {{"kind", "m88-gen2"}}}};
            if (stuck) params["stuck_bits"] = {{std::to_string(c.stuck), c.bits}};
            ASSERT_EQ(
                OpenPort(
                    {.macType = c.macType, .part = c.part, .interface = gbmtest::Interface::kNone},
                    {}, {}, PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_EEPROM, 0, params),
                PAX_SUCCESS);
            auto node = std::make_unique<DGN_ADAPTER_NODE>();
            node->AdapterHandle = handle();
            uint32_t failing = 0;
            uint32_t cancel = 0;
            const PaxStatus status = _DgnGbmTestRegisters(node.get(), &failing, &cancel);
            if (stuck) {
                EXPECT_EQ(status, 0xC86B8001u);
                EXPECT_EQ(failing, c.stuck);
            } else {
                EXPECT_EQ(status, PAX_SUCCESS);
                EXPECT_EQ(failing, 0xFFFFFFFFu);
            }
            Close();
        }
    }
}

// On the LAN-on-motherboard parts the EEPROM test ends with a write test, which updates the
// checksum; it must not hide a checksum that was wrong before it ran.
TEST_F(GigabitPortTests, AWrongChecksumFailsTheLanOnMotherboardEepromTestThoughItsWriteTestPasses) {
    ASSERT_EQ(
        OpenPort({.macType = 52, .flash = "mx-25l-family-2m"}, {}, {},
                 PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_EEPROM, 0, {{"phy", {{"kind", "m88-gen2"}}}}),
        PAX_SUCCESS);
    auto node = std::make_unique<DGN_ADAPTER_NODE>();
    node->AdapterHandle = handle();
    EXPECT_EQ(_DgnGbmTestEeprom(node.get()), PAX_SUCCESS);
    uint16_t word = 0;
    ASSERT_EQ(PaxReadEeprom16(handle(), 3, &word), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteEeprom16(handle(), 3, static_cast<uint16_t>(word ^ 1)), PAX_SUCCESS);
    EXPECT_EQ(_DgnGbmTestEeprom(node.get()), 0xC86B8006u);
    // The write test put word 0x30 back.
    EXPECT_EQ(_DgnGbmTestEepromWrite(node.get()), PAX_SUCCESS);
}

// The write test commits the trial word to the bank the part does not boot from, and the
// restored word back to the one it boots from; the other bank it gives back from a copy. So every
// byte of the platform flash is as before, whether the other bank was erased or held the image
// an update left there to fall back on, and the part takes the fewest erases that can do it: the
// bank it boots from one (the restore's commit), the other two (the trial's commit, the copy put
// back), where two commits more to clear the trial word would erase each bank once more.
TEST_F(GigabitPortTests, TheLanOnMotherboardWriteTestLeavesBothBanksAsFoundAtTheLeastErases) {
    for (const bool updatedBefore : {false, true}) {
        SCOPED_TRACE(updatedBefore ? "the other bank holds the image before an update"
                                   : "the other bank is erased");
        ASSERT_EQ(OpenPort({.macType = 52, .flash = "mx-25l-family-2m"}, {}, {},
                           PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_EEPROM, 0,
                           {{"phy", {{"kind", "m88-gen2"}}}}),
                  PAX_SUCCESS);
        if (updatedBefore) {  // a version word changed and committed, as an update does
            uint16_t word = 0;
            ASSERT_EQ(PaxReadEeprom16(handle(), 5, &word), PAX_SUCCESS);
            ASSERT_EQ(PaxWriteEeprom16(handle(), 5, static_cast<uint16_t>(word + 1)), PAX_SUCCESS);
            ASSERT_EQ(PaxUpdateEepromChecksum(handle()), PAX_SUCCESS);
        }
        const gqb_hw* hw = _PaxGbmHw(handle());
        const uint32_t bank = 2 * hw->nvm.flash_bank_size;
        const int boot = model()->lomValidBank();
        ASSERT_TRUE(boot == 0 || boot == 1);
        const std::vector<uint8_t> before = Flash();
        const uint32_t base = hw->nvm.flash_base_addr;
        const uint32_t other = base + (boot == 0 ? bank : 0);
        ASSERT_EQ(updatedBefore, std::any_of(before.begin() + other, before.begin() + other + bank,
                                             [](uint8_t b) { return b != 0xFF; }));
        const size_t operations = model()->lomFlash()->operations().size();

        auto node = std::make_unique<DGN_ADAPTER_NODE>();
        node->AdapterHandle = handle();
        EXPECT_EQ(_DgnGbmTestEepromWrite(node.get()), PAX_SUCCESS);

        EXPECT_EQ(model()->lomValidBank(), boot);
        EXPECT_TRUE(Flash() == before) << "a byte of the platform flash changed";
        int erases[2] = {0, 0};
        const auto& done = model()->lomFlash()->operations();
        for (size_t i = operations; i < done.size(); ++i)
            if (done[i].erase && done[i].start >= base && done[i].start < base + 2 * bank)
                ++erases[(done[i].start - base) / bank];
        EXPECT_EQ(erases[boot], 1);
        EXPECT_EQ(erases[1 - boot], 2);
        Close();
    }
}

// The write test reads its word back from the Shadow RAM, which holds it whatever became of the
// commit: a part that loses power part-way through either commit must fail the test (it passed,
// with the platform flash left changed and the part booting from the trial's bank).
TEST_F(GigabitPortTests, TheLanOnMotherboardWriteTestFailsWhenACommitDoesNotReachTheFlash) {
    struct Case {
        const char* name;
        const char* fault;  // counted from the write test's start
    };
    const Case cases[] = {
        {"power lost in the trial's commit", "flash.power-cut=1"},
        {"power lost in the restore's commit", "flash.power-cut=4099"},
        {"the part busy for good from the trial's commit on", "flash.stuck-busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(OpenPort({.macType = 52, .flash = "mx-25l-family-2m"}, {}, {},
                           PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_EEPROM, 0,
                           {{"phy", {{"kind", "m88-gen2"}}}}),
                  PAX_SUCCESS);
        ASSERT_TRUE(InjectFault(c.fault));
        auto node = std::make_unique<DGN_ADAPTER_NODE>();
        node->AdapterHandle = handle();
        EXPECT_EQ(_DgnGbmTestEepromWrite(node.get()), 0xC86B8006u);
        Close();
    }
}

// A test whose commits went wrong half-way (the trial's commit made, the restore's not) leaves
// the part booting from the bank that was kept before it: that bank now holds the Shadow RAM the
// part runs, and giving it back as it was found (erased, or the image an update left there)
// would take from the part the only bank it boots from. So the copy is dropped and every byte of
// the flash stays as the commit left it, with the part on the bank the commit moved it to; once
// the part is back on the bank it started on, the copy is given back.
TEST_F(GigabitPortTests, TheKeptBankStaysAsTheCommitsLeftItWhenThePartNowBootsFromIt) {
    for (const bool updatedBefore : {false, true}) {
        for (const int commits : {1, 2}) {
            SCOPED_TRACE(std::string(updatedBefore ? "the other bank holds the image before an "
                                                     "update"
                                                   : "the other bank is erased") +
                         ", commits: " + std::to_string(commits));
            ASSERT_EQ(OpenPort({.macType = 52, .flash = "mx-25l-family-2m"}, {}, {},
                               PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_EEPROM, 0,
                               {{"phy", {{"kind", "m88-gen2"}}}}),
                      PAX_SUCCESS);
            auto commit = [&](uint16_t add) {
                uint16_t word = 0;
                ASSERT_EQ(PaxReadEeprom16(handle(), 5, &word), PAX_SUCCESS);
                ASSERT_EQ(PaxWriteEeprom16(handle(), 5, static_cast<uint16_t>(word + add)),
                          PAX_SUCCESS);
                ASSERT_EQ(PaxUpdateEepromChecksum(handle()), PAX_SUCCESS);
            };
            if (updatedBefore) commit(1);
            const gqb_hw* hw = _PaxGbmHw(handle());
            const uint32_t bank = 2 * hw->nvm.flash_bank_size;
            // The bank the chip code finds valid, as the Shadow RAM tests ask it.
            const DGN_NVM_BANKS banks{0, bank,
                                      [](PaxAdapterHandle h) {
                                          uint32_t valid = 0;
                                          gqb_valid_nvm_bank_detect_uvarlan(_PaxGbmHw(h), &valid);
                                          return valid;
                                      },
                                      nullptr};
            const int boot = model()->lomValidBank();
            ASSERT_TRUE(boot == 0 || boot == 1);
            const std::vector<uint8_t> found = Flash();
            DGN_KEPT_BANK kept{};
            ASSERT_EQ(_DgnKeepOtherNvmBank(handle(), &banks, &kept), PAX_SUCCESS);
            ASSERT_EQ(kept.Size, bank);
            for (int i = 0; i < commits; ++i) commit(i == 0 ? 0x10 : 0x10000 - 0x10);
            const int now = model()->lomValidBank();
            ASSERT_EQ(now, commits == 1 ? 1 - boot : boot);
            const std::vector<uint8_t> committed = Flash();

            EXPECT_EQ(_DgnPutOtherNvmBankBack(handle(), &kept), PAX_SUCCESS);
            EXPECT_EQ(kept.Bytes, nullptr);
            EXPECT_EQ(model()->lomValidBank(), now);
            if (commits == 1) {
                EXPECT_TRUE(Flash() == committed) << "the bank the part boots from was written";
                uint16_t word = 0;
                ASSERT_EQ(PaxReadEeprom16(handle(), 5, &word), PAX_SUCCESS);
                const size_t at = hw->nvm.flash_base_addr + (1 - boot) * bank + 2 * 5;
                const std::vector<uint8_t> after = Flash();
                EXPECT_EQ(after[at] | after[at + 1] << 8, word)
                    << "the bank it boots from holds the Shadow RAM it runs";
            } else {
                EXPECT_TRUE(Flash() == found) << "a byte of the platform flash changed";
            }
            Close();
        }
    }
}

// The hub's LPC bridge: configuration dword 60 holds the SPI block's base (its BAR 0, bit 0 set;
// 0 with "no_spi_base"), the block answers the VSCC registers from the params.
class HubBridge : public sim::Device {
  public:
    explicit HubBridge(const sim::ModelContext& ctx)
        : config_(ctx.config), params_(ctx.params.is_object() ? ctx.params : nlohmann::json{}) {}
    uint32_t MemRead(int bar, uint64_t offset, unsigned) override {
        if (bar != 0) return 0xFFFFFFFFu;
        if (offset == 0x30E0) return params_.value("vscc", 0u);
        if (offset == 0x38C4) return params_.value("lvscc", 0u);
        if (offset == 0x38C8) return params_.value("uvscc", 0u);
        return 0;
    }
    void MemWrite(int, uint64_t, unsigned, uint32_t) override {}
    bool ConfigRead(uint32_t offset, unsigned width, uint32_t* value) override {
        if (offset != 0xF0 || width != 4) return false;
        *value = params_.value("no_spi_base", false) ? 0u : (config_->Read(0x10, 4) & ~0xFu) | 1u;
        return true;
    }

  private:
    sim::ConfigSpace* config_;
    nlohmann::json params_;
};

nlohmann::json HubBridgeFunction(uint16_t device, const nlohmann::json& params) {
    if (sim::FindModel("test-hub-bridge") == nullptr) {
        sim::ModelInfo info;
        info.name = "test-hub-bridge";
        info.create = [](const sim::ModelContext& ctx, std::string*) {
            return std::unique_ptr<sim::Device>(std::make_unique<HubBridge>(ctx));
        };
        sim::RegisterModel(std::move(info));
    }
    char id[8];
    std::snprintf(id, sizeof id, "0x%04X", device);
    return {{"location", "0000:00:1f.0"},
            {"vendor", "0x7A5C"},
            {"device", id},
            {"class", "0x060100"},
            {"bars", {{{"index", 0}, {"kind", "mem32"}, {"size", 0x4000}}}},
            {"model", "test-hub-bridge"},
            {"params", params},
            {"memories", nlohmann::json::object()}};
}

// On the Uvaz LAN-on-motherboard part (MAC id 52, its VSCC in the lower register): the platform
// check passes when the VSCC cannot be read, fails on an unprogrammed VSCC or a wrong erase
// opcode, and passes on the flash's own opcode.
TEST_F(GigabitPortTests, ThePlatformFlashCheckJudgesTheHubsVscc) {
    // The example flash's maker wants the write-status bit (3) set; its small erase opcode is 0x20.
    const uint32_t kSound = 0x20u << 8 | 0x8;
    const struct {
        const char* what;
        uint16_t bridge;  // 0: no hub bridge in the machine
        nlohmann::json params;
        PaxStatus result;
    } kCases[] = {
        {"no hub in the machine", 0, nlohmann::json::object(), PAX_SUCCESS},
        {"a device that is no hub bridge", 0xB0FF, nlohmann::json::object(), PAX_SUCCESS},
        {"no SPI base", 0xB100, {{"no_spi_base", true}}, PAX_SUCCESS},
        {"an unprogrammed VSCC", 0xB10D, {{"lvscc", 0}}, 0xC86B701Eu},
        {"the flash's erase opcode", 0xB140, {{"lvscc", kSound}}, PAX_SUCCESS},
        {"another erase opcode", 0xB15F, {{"lvscc", 0xD7u << 8 | 0x8}}, 0xC86B701Eu},
        {"no write-status bit", 0xB140, {{"lvscc", kSound & ~0x8u}}, 0xC86B701Eu},
        // The Uvaz hub's VSCC is the lower one.
        {"the other hubs' register", 0xB140, {{"vscc", kSound}, {"uvscc", kSound}}, 0xC86B701Eu},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        otherFunctions_ = nlohmann::json::array();
        if (c.bridge != 0) otherFunctions_.push_back(HubBridgeFunction(c.bridge, c.params));
        ASSERT_EQ(OpenPort({.macType = 52, .flash = "mx-25l-family-2m"}, {}, {},
                           PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_EEPROM, 0,
                           {{"phy", {{"kind", "m88-gen2"}}}}),
                  PAX_SUCCESS);
        auto node = std::make_unique<DGN_ADAPTER_NODE>();
        node->AdapterHandle = handle();
        EXPECT_EQ(_DgnGbmCheckUvaFlashConfiguration(node.get()), c.result);
        Close();
    }
    otherFunctions_ = nlohmann::json::array();
}

}  // namespace
