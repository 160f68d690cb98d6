// The 40 GbE model's NVM: the image its maker writes, and the firmware's NVM commands on it as
// the flash code will use them (module pointers, FPAs, 4 KB chunks with completion events) with
// the faults of the firmware and the flash part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_nvm.h"
#include "chipcode/fty/fty_register.h"
#include "platform/sim/devices/fty/fty_nvm_image.h"
#include "platform/sim/roots.h"
#include "tests/chipcode/fty/ftyfixture.h"
#include "tests/support/temp_root.h"

namespace {

using ftytest::Adapter;
using ftytest::FtyFixture;
using ftytest::Wait;
namespace fm = sim::dev::fty;

uint16_t Word(const std::vector<uint8_t>& image, uint64_t at) {
    return static_cast<uint16_t>(image[at] | image[at + 1] << 8);
}

uint32_t Dword(const std::vector<uint8_t>& image, uint64_t at) {
    return Word(image, at) | uint32_t{Word(image, at + 2)} << 16;
}

TEST(FtyNvmImage, AReadyNvmForEachPart) {
    struct Case {
        const char* name;
        bool kelvane;
        uint32_t largeModule;
        std::vector<uint16_t> pointers;  // module pointer words that name a module
        std::vector<uint16_t> absent;    // and those that do not
    };
    const Case cases[] = {
        {"Zorva",
         false,
         0x122000,
         {0x03, 0x04, 0x05, 0x09, 0x0B, 0x0E, 0x0F, 0x3D, 0x4D},
         {0x0C, 0x53, 0x4F}},
        {"Kelvane",
         true,
         0x138000,
         {0x05, 0x09, 0x0B, 0x0C, 0x0E, 0x0F, 0x3D, 0x4D, 0x53},
         {0x03, 0x04, 0x4F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fm::NvmImageSettings nvm;
        nvm.kelvane = c.kelvane;
        nvm.deviceId = c.kelvane ? FTY_DEVID_KELVANE_SFP : FTY_DEVID_ZORVA_SFP;
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(fm::MakeNvmImage(nvm, &image, &error)) << error;
        ASSERT_EQ(image.size(), nvm.flashBytes);
        std::vector<uint16_t> sr(32768);
        for (uint32_t i = 0; i < sr.size(); ++i) sr[i] = Word(image, 2 * i);
        EXPECT_TRUE(fm::BankValid(sr[fm::kSrControl]));
        EXPECT_FALSE(fm::BankValid(Word(image, 0x10000)));
        EXPECT_EQ(sr[fm::kSrChecksum], fm::ShadowRamChecksum(sr));
        EXPECT_EQ(sr[FTY_SR_PBA_FLAGS], FTY_PBA_FLAG_VALUE);
        EXPECT_EQ(sr[fm::kSrNvmVersion], nvm.nvmVersion);
        EXPECT_EQ(uint32_t{sr[fm::kSrEtrackHigh]} << 16 | sr[fm::kSrEtrackLow], nvm.etrackId);
        // Every module lies inside one FPA; the FPAs inside the flash.
        for (uint16_t p : c.pointers) {
            SCOPED_TRACE(p);
            uint64_t at = 0;
            ASSERT_TRUE(fm::PointerOffset(sr[p], &at));
            bool inside = false;
            for (uint16_t f : fm::kFpaWords) {
                uint64_t start = 0;
                ASSERT_TRUE(fm::PointerOffset(sr[f], &start));
                const uint64_t size = uint64_t{sr[f + 1]} * 4096;
                EXPECT_LE(start + size, image.size());
                inside = inside || (at >= start && at < start + size);
            }
            EXPECT_TRUE(inside);
        }
        for (uint16_t p : c.absent) EXPECT_EQ(sr[p], fm::kNoModule) << p;
        // The EMP firmware carries its header at its start, the other images at their end.
        uint64_t emp = 0, main = 0;
        ASSERT_TRUE(fm::PointerOffset(sr[0x0B], &emp));
        ASSERT_TRUE(fm::PointerOffset(sr[0x05], &main));
        EXPECT_EQ(Dword(image, emp + 24), c.largeModule);
        EXPECT_EQ(Word(image, emp + 644), nvm.deviceId);
        EXPECT_EQ(Dword(image, emp + 968), uint32_t{nvm.fwMinor} << 16 | nvm.fwMajor);
        const uint64_t header = main + c.largeModule - fm::kHeaderBytes;
        EXPECT_EQ(Dword(image, header + 24), c.largeModule);
        EXPECT_EQ(Dword(image, header + 40), nvm.securityRevision);
        EXPECT_EQ(Word(image, header + 644), nvm.deviceId);
    }
    // A Kelvane NVM does not fit a 4 MB part.
    fm::NvmImageSettings small;
    small.kelvane = true;
    small.flashBytes = 4u << 20;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(fm::MakeNvmImage(small, &image, &error));
    EXPECT_NE(error.find("bytes of flash"), std::string::npos);
}

class ModelNvm : public FtyFixture {
  protected:
    void SetUp() override {
        ASSERT_EQ(Open(), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
        sr_ = model()->ShadowRam();
        ASSERT_TRUE(fm::PointerOffset(sr_[0x09], &module3_));
        ASSERT_TRUE(fm::PointerOffset(sr_[fm::kSrFpa25], &fpa25_));
    }
    // The event of the last command, or the failure of the wait.
    int32_t AwaitEvent(fty_arq_event_info* event) {
        for (int waited = 0; waited < 200000; waited += 10) {
            int32_t status = fty_aq_receive_event(hw(), event, nullptr);
            if (status != FTY_ERR_AQ_NO_WORK) return status;
            Wait(10);
        }
        return FTY_ERR_AQ_NO_WORK;
    }
    std::vector<uint16_t> sr_;
    uint64_t module3_ = 0;
    uint64_t fpa25_ = 0;
};

TEST_F(ModelNvm, EraseAndWriteAModuleInChunksWithTheirEvents) {
    ASSERT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_SUCCESS);
    fty_arq_event_info event{};
    // The FPA that holds module 3, whole. Its modules stay until a write reaches their
    // sectors: the FPA's other modules are written after their own erases of it.
    const std::vector<uint8_t> before = Flash();
    ASSERT_EQ(fty_aq_erase_nvm(hw(), fm::kSrFpa25, 0, FTY_NVM_ERASE_WHOLE, true, nullptr),
              FTY_SUCCESS);
    ASSERT_EQ(AwaitEvent(&event), FTY_SUCCESS);
    EXPECT_EQ(event.desc.opcode, FTY_AQC_NVM_ERASE);
    EXPECT_EQ(event.desc.retval, 0);
    std::vector<uint8_t> flash = Flash();
    EXPECT_TRUE(std::equal(flash.begin() + fpa25_, flash.begin() + fpa25_ + 0x10000,
                           before.begin() + fpa25_));

    // Module 3 in two 4 KB chunks; each event names the FPA, the chunk's length and offset.
    std::vector<uint8_t> data(0x2000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    for (uint32_t chunk = 0; chunk < 2; ++chunk) {
        SCOPED_TRACE(chunk);
        ASSERT_EQ(fty_aq_update_nvm(hw(), 0x09, chunk * 4096, 4096, data.data() + chunk * 4096,
                                    chunk == 1, nullptr),
                  FTY_SUCCESS);
        ASSERT_EQ(AwaitEvent(&event), FTY_SUCCESS);
        EXPECT_EQ(event.desc.opcode, FTY_AQC_NVM_UPDATE);
        EXPECT_EQ(fty_aq_get8(&event.desc, 17), fm::kSrFpa25);
        EXPECT_EQ(fty_aq_get16(&event.desc, 18), 4096);
        EXPECT_EQ(fty_aq_get32(&event.desc, 20), chunk * 4096);
        EXPECT_EQ(fty_aq_get8(&event.desc, 16), chunk == 1 ? FTY_NVM_LAST_CMD : 0);
    }
    std::vector<uint8_t> back(4096);
    ASSERT_EQ(fty_aq_read_nvm(hw(), 0x09, 4096, 4096, back.data(), true, nullptr), FTY_SUCCESS);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 4096));
    flash = Flash();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + module3_));
    // Every other byte of the FPA is as it was: no bit of the new data was ANDed into old bytes
    // (the sectors were erased before their pages), and the other modules are untouched.
    for (uint64_t i = fpa25_; i < fpa25_ + 0x10000; ++i) {
        if (i < module3_ || i >= module3_ + data.size()) {
            ASSERT_EQ(flash[i], before[i]) << i;
        }
    }
    // A second write of the module without an erase programs over its bytes: only the bits the
    // part can clear change.
    std::vector<uint8_t> ones(16, 0x0F);
    ASSERT_EQ(fty_aq_update_nvm(hw(), 0x09, 0, 16, ones.data(), true, nullptr), FTY_SUCCESS);
    ASSERT_EQ(AwaitEvent(&event), FTY_SUCCESS);
    flash = Flash();
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(flash[module3_ + i], data[i] & 0x0F) << i;
    // Beyond the FPA: refused.
    EXPECT_EQ(fty_aq_read_nvm(hw(), fm::kSrFpa25, 0xFF00, 512, back.data(), true, nullptr),
              FTY_ERR_AQ_ERROR);
    EXPECT_EQ(hw()->aq.asq_last_status, FTY_AQ_RC_ERANGE);
    fty_release_nvm(hw());
    // Without ownership the firmware refuses to write.
    EXPECT_EQ(fty_aq_update_nvm(hw(), 0x09, 0, 16, data.data(), true, nullptr), FTY_ERR_AQ_ERROR);
    EXPECT_EQ(hw()->aq.asq_last_status, FTY_AQ_RC_EPERM);
}

TEST_F(ModelNvm, FaultsOfTheFirmwareAndThePart) {
    struct Case {
        const char* fault;
        int32_t command;  // the update command's result
        int32_t event;    // the event's, when the command was taken
        bool written;     // the data reached the flash
    };
    const Case cases[] = {
        {"flash.refuse-command", FTY_ERR_AQ_ERROR, 0, false},
        {"flash.interface-busy", FTY_ERR_AQ_TIMEOUT, 0, false},
        {"flash.power-cut=3", FTY_SUCCESS, FTY_ERR_AQ_ERROR, false},
        {"flash.refuse-write-enable", FTY_SUCCESS, FTY_ERR_AQ_ERROR, false},
        {"flash.program-no-effect", FTY_SUCCESS, FTY_SUCCESS, false},
        {"flash.stuck-busy", FTY_SUCCESS, FTY_ERR_AQ_ERROR, false},
    };
    std::vector<uint8_t> data(4096, 0x3C);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Close();
        ASSERT_EQ(Reopen(), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
        ASSERT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_SUCCESS);
        // Module 3's first chunk is erased, so a program would show.
        fty_arq_event_info event{};
        ASSERT_EQ(fty_aq_erase_nvm(hw(), 0x09, 0, 4096, true, nullptr), FTY_SUCCESS);
        ASSERT_EQ(AwaitEvent(&event), FTY_SUCCESS);
        ASSERT_TRUE(InjectFault(c.fault));
        EXPECT_EQ(fty_aq_update_nvm(hw(), 0x09, 0, 4096, data.data(), true, nullptr), c.command);
        if (c.command == FTY_SUCCESS) {
            EXPECT_EQ(AwaitEvent(&event), c.event);
            EXPECT_EQ(event.desc.opcode, FTY_AQC_NVM_UPDATE);
        }
        const std::vector<uint8_t> flash = Flash();
        EXPECT_EQ(std::equal(data.begin(), data.end(), flash.begin() + module3_), c.written);
    }
}

// The running EMP image (module 15) with its version word (minor << 16 | major) changed and
// `spoil` applied to it, signed again unless `resign` is false.
std::vector<uint8_t> EmpImage(const std::vector<uint8_t>& flash, const std::vector<uint16_t>& sr,
                              void (*spoil)(std::vector<uint8_t>*), bool resign) {
    uint64_t at = 0;
    EXPECT_TRUE(fm::PointerOffset(sr[0x0B], &at));
    const uint32_t size = Dword(flash, at + fm::kModuleSizeOffset);
    if (size < fm::kHeaderBytes || at + size > flash.size()) return {};
    std::vector<uint8_t> module(flash.begin() + at, flash.begin() + at + size);
    const uint32_t version = 2u << 16 | 5u;
    std::memcpy(module.data() + 968, &version, sizeof version);
    if (spoil != nullptr) spoil(&module);
    if (resign) {
        const uint32_t signature = fm::ModuleSignature(module.data(), size, true);
        std::memcpy(module.data() + fm::kSignatureOffset, &signature, sizeof signature);
    }
    return module;
}

TEST_F(ModelNvm, TheFirmwareRestartsOnANewEmpImage) {
    // The first chunk of the EMP image with a new version word, signed as the maker signs.
    const std::vector<uint8_t> image = EmpImage(Flash(), sr_, nullptr, true);
    ASSERT_GE(image.size(), 4096u);
    ASSERT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_SUCCESS);
    fty_arq_event_info event{};
    ASSERT_EQ(fty_aq_erase_nvm(hw(), 0x0B, 0, 4096, true, nullptr), FTY_SUCCESS);
    ASSERT_EQ(AwaitEvent(&event), FTY_SUCCESS);
    ASSERT_EQ(
        fty_aq_update_nvm(hw(), 0x0B, 0, 4096, const_cast<uint8_t*>(image.data()), true, nullptr),
        FTY_SUCCESS);
    ASSERT_EQ(AwaitEvent(&event), FTY_SUCCESS);
    // The EMP reset follows: the queues are gone until the firmware is ready again.
    Wait(200);
    EXPECT_EQ(fty_rd32(hw(), FTY_PF_ASQ.len), 0u);
    EXPECT_NE(fty_rd32(hw(), FTY_REG_RESET_STATUS) & FTY_RESET_STATUS_BUSY, 0u);
    Wait((fty_rd32(hw(), FTY_REG_RESET_DELAY) & FTY_RESET_DELAY_MASK) * 100 + 300);
    EXPECT_EQ(fty_rd32(hw(), FTY_GLNVM_ULD) & (FTY_ULD_CORE_DONE | FTY_ULD_GLOBAL_DONE),
              FTY_ULD_CORE_DONE | FTY_ULD_GLOBAL_DONE);
    fty_aq_reprogram_queues(hw());
    uint16_t major = 0, minor = 0;
    ASSERT_EQ(fty_aq_query_versions(hw(), &major, &minor, nullptr, nullptr, nullptr, nullptr),
              FTY_SUCCESS);
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 2);
    // The reset took the ownership with it.
    EXPECT_EQ(model()->NvmOwnership().agent, fm::kNoAgent);
}

// The firmware starts a new EMP image only when it is signed for this part with the running
// image's key, its signature matches its contents and its security revision is not below the
// running one (unless the firmware's check is off); otherwise the last chunk's completion event
// fails and the running firmware stays.
TEST_F(ModelNvm, TheFirmwareRefusesAnEmpImageNotSignedForIt) {
    struct Case {
        const char* name;
        void (*spoil)(std::vector<uint8_t>*);
        bool resign;
        bool checkOff;  // the firmware does not check the security revision
        bool started;
    };
    const Case cases[] = {
        // The version word lies outside the header: the old signature no longer matches.
        {"contents changed after signing", nullptr, false, false, false},
        {"for another device", [](std::vector<uint8_t>* m) { (*m)[fm::kDeviceIdOffset] ^= 1; },
         true, false, false},
        {"signed with another key", [](std::vector<uint8_t>* m) { (*m)[fm::kKeyOffset] ^= 1; },
         true, false, false},
        {"an older security revision",
         [](std::vector<uint8_t>* m) {
             std::memset(m->data() + fm::kSecurityRevisionOffset, 0, 4);
         },
         true, false, false},
        {"an older security revision, the check off",
         [](std::vector<uint8_t>* m) {
             std::memset(m->data() + fm::kSecurityRevisionOffset, 0, 4);
         },
         true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Close();
        Adapter adapter;
        if (c.checkOff) adapter.params["sec_rev_check"] = false;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
        const std::vector<uint8_t> image = EmpImage(Flash(), sr_, c.spoil, c.resign);
        ASSERT_GE(image.size(), 4096u);
        ASSERT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_SUCCESS);
        fty_arq_event_info event{};
        ASSERT_EQ(fty_aq_erase_nvm(hw(), 0x0B, 0, 4096, true, nullptr), FTY_SUCCESS);
        ASSERT_EQ(AwaitEvent(&event), FTY_SUCCESS);
        ASSERT_EQ(fty_aq_update_nvm(hw(), 0x0B, 0, 4096, const_cast<uint8_t*>(image.data()), true,
                                    nullptr),
                  FTY_SUCCESS);
        EXPECT_EQ(AwaitEvent(&event), c.started ? FTY_SUCCESS : FTY_ERR_AQ_ERROR);
        EXPECT_EQ(event.desc.retval, c.started ? 0 : FTY_AQ_RC_EFAIL);
        const uint64_t at = static_cast<uint64_t>(sr_[0x0B] & 0x7FFF) << 12;
        const std::vector<uint8_t> flash = Flash();
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + 4096, flash.begin() + at));
        Wait(200);
        EXPECT_EQ((fty_rd32(hw(), FTY_REG_RESET_STATUS) & FTY_RESET_STATUS_BUSY) != 0, c.started);
    }
}

// The firmware dumps its Shadow RAM into the other bank only when its checksum holds, and at
// power-up takes a bank only when its control word says valid and its checksum holds.
TEST_F(ModelNvm, ABankCountsOnlyWithItsChecksum) {
    const std::vector<uint8_t> before = Flash();
    ASSERT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_SUCCESS);
    uint16_t word = static_cast<uint16_t>(sr_[0x7F0] ^ 0x0101);
    EXPECT_EQ(fty_aq_update_nvm(hw(), 0, 2 * 0x7F0, 2, &word, true, nullptr), FTY_ERR_AQ_ERROR);
    EXPECT_EQ(hw()->aq.asq_last_status, FTY_AQ_RC_EINVAL);
    Wait(1000);
    EXPECT_EQ(Flash(), before);
    fty_release_nvm(hw());

    // Bank 1 a whole copy of bank 0; a word of the one or the other changed without its
    // checksum.
    const uint32_t bank = static_cast<uint32_t>(sr_.size() * 2);
    std::vector<uint8_t> image = before;
    std::copy(image.begin(), image.begin() + bank, image.begin() + bank);
    const struct {
        const char* name;
        uint32_t spoilt;  // the bank whose word 0x7F0 changes
        uint32_t loaded;
    } cases[] = {{"bank 0 spoilt", 0, 1}, {"bank 1 spoilt", 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Close();
        Adapter adapter;
        adapter.image = image;
        adapter.image[c.spoilt * bank + 2 * 0x7F0] ^= 0x01;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        const std::vector<uint16_t> sr = model()->ShadowRam();
        EXPECT_EQ(sr[0x7F0], Word(adapter.image, c.loaded * bank + 2 * 0x7F0));
        EXPECT_EQ(sr[0x7F0], sr_[0x7F0]);
    }
}

TEST(FtyModelFaults, OnlyTheFaultsTheModelHas) {
    sim::RegisterBuiltinModels();
    paxtest::Root root;
    ASSERT_TRUE(root.ok()) << root.error();
    // Checked on a fresh instance of the model through the root's fault command.
    nlohmann::json machine =
        nlohmann::json::parse(testsupport::ReadFile(root.path() + "/machine.json"));
    nlohmann::json function = sim::dev::FtyExampleFunction(FTY_DEVID_ZORVA_SFP);
    function["location"] = "0000:20:00.0";
    function["memories"]["flash"]["file"] = "nvm/fty.bin";
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(sim::FindModel(fm::kModelName)->makeImage("flash", function, &image, &error));
    ASSERT_TRUE(testsupport::WriteFile(root.path() + "/nvm/fty.bin",
                                       std::string(image.begin(), image.end())));
    machine["functions"].push_back(function);
    ASSERT_TRUE(testsupport::WriteFile(root.path() + "/machine.json", machine.dump()));
    for (const char* fault : {"firmware.interface-busy", "firmware.refuse-command",
                              "flash.no-grant", "flash.power-cut=1", "mdio.interface-busy"})
        EXPECT_TRUE(sim::AddFault(root.path(), "0000:20:00.0", fault, &error)) << error;
    for (const char* fault : {"firmware.no-grant", "eeprom.stuck-busy", "mdio.refuse-command"}) {
        EXPECT_FALSE(sim::AddFault(root.path(), "0000:20:00.0", fault, &error)) << fault;
        EXPECT_NE(error.find(fault), std::string::npos) << error;
    }
}

}  // namespace
