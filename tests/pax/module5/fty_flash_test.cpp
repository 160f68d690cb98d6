// The 40 GbE module's flash: the module map of each layout and part, modules inside an image,
// module reads, erases and writes in firmware chunks with their completion events and NVM
// ownership, verification, and the direct paths of blank and debug mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "chipcode/fty/fty_register.h"
#include "pax/src/pax.h"
#include "platform/sim/devices/fty/fty_model.h"
#include "platform/sim/devices/fty/fty_nvm_image.h"
#include "tests/pax/module5/ftymodulefixture.h"

namespace {

using ftymodule::MakeImage;
using ftymodule::ModuleFixture;
using ftymodule::ModuleOffset;
using ftymodule::ShadowRamOf;
using ftymodule::Word;
using ftytest::Adapter;
using ftytest::Wait;

class FlashModules : public ModuleFixture {
  protected:
    // The NVM commands the firmware took since the last call, without the ownership ones.
    std::vector<fty_aq_desc> NvmCommands(uint16_t opcode) {
        std::vector<fty_aq_desc> out;
        for (const fty_aq_desc& d : NewCommands())
            if (d.opcode == opcode) out.push_back(d);
        return out;
    }
    std::vector<uint8_t> ModuleBytes(const std::vector<uint8_t>& flash, uint16_t word,
                                     uint32_t size) {
        const uint64_t at = ModuleOffset(ShadowRamOf(flash), word);
        return std::vector<uint8_t>(flash.begin() + at, flash.begin() + at + size);
    }
};

TEST_F(FlashModules, TheModuleMapOfEachPartAndLayout) {
    struct Case {
        const char* what;
        uint16_t device;
        nlohmann::json params;
        std::set<uint32_t> supported;
    };
    const Case cases[] = {
        {"Zorva", FTY_DEVID_ZORVA_SFP, {}, {0, 1, 2, 3, 5, 6, 7, 11, 12, 15, 24, 25, 26, 27}},
        {"Zorva with module 9",
         FTY_DEVID_MODULE9_1,
         {},
         {0, 1, 2, 3, 5, 6, 7, 9, 11, 12, 15, 24, 25, 26, 27}},
        {"Zorva firmware without the metadata module",
         FTY_DEVID_ZORVA_SFP,
         {{"fw_version", "4.21"}},
         {0, 1, 2, 3, 5, 6, 7, 11, 15, 24, 25, 26, 27}},
        {"Kelvane", FTY_DEVID_KELVANE_SFP, {}, {0, 3, 5, 6, 7, 8, 10, 11, 12, 15, 24, 25, 26, 27}},
        {"Kelvane of an older map",
         FTY_DEVID_KELVANE_SFP,
         {{"map_version", 0x1030}},
         {0, 3, 5, 6, 7, 8, 10, 12, 15, 24, 25, 26, 27}},
        {"flat", FTY_DEVID_ZORVA_SFP, {{"structure_version", 0x4000}}, {0, 7, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Adapter adapter;
        adapter.deviceId = c.device;
        adapter.params = c.params;
        ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
        std::set<uint32_t> supported;
        for (uint32_t m = 0; m < 32; ++m)
            if (PaxIsFlashModuleSupported(handle(), m)) supported.insert(m);
        EXPECT_EQ(supported, c.supported);
        Close();
    }
}

TEST_F(FlashModules, PointersSizesAndAreas) {
    struct Case {
        uint32_t module;
        uint32_t pointer;  // 0: none
        uint32_t size;
        uint32_t fpa;  // 0: none
    };
    const Case zorva[] = {
        {0, 0, 0x10000, 0},       {1, 0x03, 0x2000, 25},   {3, 0x09, 0x2000, 25},
        {7, 0x05, 0x122000, 24},  {11, 0x3D, 0x2000, 25},  {12, 0x4D, 0x20000, 26},
        {15, 0x0B, 0x122000, 24}, {24, 0x40, 0x244000, 0}, {25, 0x46, 0x10000, 0},
        {26, 0x44, 0x40000, 0},
    };
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    for (const Case& c : zorva) {
        SCOPED_TRACE(c.module);
        uint32_t pointer = 0, size = 0, fpa = 0xFFFF;
        EXPECT_EQ(PaxGetFlashModulePointer(handle(), c.module, &pointer) == PAX_SUCCESS,
                  c.pointer != 0);
        if (c.pointer != 0) {
            EXPECT_EQ(pointer, c.pointer);
        }
        EXPECT_EQ(PaxGetFlashModuleSize(handle(), c.module, &size), PAX_SUCCESS);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(_PaxFtyGetFpaModule(handle(), c.module, &fpa), PAX_SUCCESS);
        EXPECT_EQ(fpa, c.fpa == 0 ? 0xFFFFu : c.fpa);
    }
    // Unsupported modules have nothing; module numbers from 29 are the core's to refuse.
    uint32_t value = 0;
    EXPECT_EQ(PaxGetFlashModulePointer(handle(), 8, &value), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxGetFlashModuleSize(handle(), 29, &value), PAX_INVALID_PARAMETER);
    Close();
    // In the flat layout module 7 is its own area behind word 0x44.
    Adapter flat;
    flat.params = {{"structure_version", 0x4000}};
    ASSERT_EQ(OpenAdapter(flat), PAX_SUCCESS);
    uint32_t fpa = 0, size = 0, pointer = 0;
    EXPECT_EQ(_PaxFtyGetFpaModule(handle(), 7, &fpa), PAX_SUCCESS);
    EXPECT_EQ(fpa, 7u);
    EXPECT_EQ(PaxGetFlashModuleSize(handle(), 7, &size), PAX_SUCCESS);
    EXPECT_EQ(size, 0xAF000u);
    EXPECT_EQ(PaxGetFlashModulePointer(handle(), 13, &pointer), PAX_SUCCESS);
    EXPECT_EQ(pointer, 0x42u);
}

TEST_F(FlashModules, ModulesInsideAnImage) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    struct Case {
        const char* what;
        uint8_t first;     // byte 0 (the first bank's control word's low byte)
        uint8_t second;    // byte 0x10000
        uint16_t pointer;  // module 3's pointer word in the valid bank
        uint32_t imageSize;
        PaxStatus result;
        uint64_t offset;
    };
    const Case cases[] = {
        {"sector pointer", 0x45, 0xFF, 0x8012, 0x20000, PAX_SUCCESS, 0x12000},
        {"word pointer", 0x45, 0xFF, 0x0400, 0x20000, PAX_SUCCESS, 0x800},
        {"second bank (0x85 has bits 7:6 = 10)", 0x85, 0x45, 0x8012, 0x20000, PAX_SUCCESS, 0x12000},
        {"no valid bank", 0x85, 0x05, 0x8012, 0x20000, PAX_FLASH_IMAGE_BAD, 0},
        {"no module", 0x45, 0xFF, 0x7FFF, 0x20000, PAX_FLASH_INDEX_OUT_OF_RANGE, 0},
        {"module beyond the image", 0x45, 0xFF, 0x8012, 0x13000, PAX_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image(c.imageSize, 0xFF);
        image[0] = c.first;
        image[0x10000] = c.second;
        const uint32_t base = (c.first & 0xC0) == 0x40 ? 0 : 0x10000;
        image[base + 2 * 0x09] = static_cast<uint8_t>(c.pointer);
        image[base + 2 * 0x09 + 1] = static_cast<uint8_t>(c.pointer >> 8);
        const void* module = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(
            PaxGetModuleFromComboImage(handle(), 3, image.data(), c.imageSize, &module, &size),
            c.result);
        if (c.result == PAX_SUCCESS) {
            EXPECT_EQ(static_cast<const uint8_t*>(module) - image.data(),
                      static_cast<ptrdiff_t>(c.offset));
            EXPECT_EQ(size, 0x2000u);
        }
    }
}

TEST_F(FlashModules, ReadsGoInChunksThatEndAtSectorBoundaries) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    const std::vector<uint8_t> flash = Flash();
    const std::vector<uint8_t> module7 = ModuleBytes(flash, 0x05, 0x122000);
    std::vector<uint8_t> buffer(10000);
    NewCommands();
    ASSERT_EQ(PaxReadFlashModule(handle(), 7, 0x100, buffer.data(), 10000), PAX_SUCCESS);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), module7.begin() + 0x100));
    const std::vector<fty_aq_desc> reads = NvmCommands(FTY_AQC_NVM_READ);
    ASSERT_EQ(reads.size(), 3u);
    const uint16_t lengths[] = {0xF00, 4096, 10000 - 0xF00 - 4096};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fty_aq_get16(&reads[i], 18), lengths[i]) << i;
        EXPECT_EQ(fty_aq_get8(&reads[i], 16), i == 2 ? FTY_NVM_LAST_CMD : 0) << i;
    }
    // Out of the module.
    EXPECT_EQ(PaxReadFlashModule(handle(), 3, 0x2000, buffer.data(), 1), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadFlashModule(handle(), 3, 0x1F00, buffer.data(), 0x200), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadFlashModule(handle(), 8, 0, buffer.data(), 4), PAX_WRONG_MODULE_FOR_DEVICE);
    // Module 0 from the valid bank, also when that is the second.
    Close();
    Adapter second;
    second.params = {{"bank", 1}};
    ASSERT_EQ(OpenAdapter(second), PAX_SUCCESS);
    const std::vector<uint8_t> banked = Flash();
    std::vector<uint8_t> sr(0x10000);
    ASSERT_EQ(PaxReadFlashModule(handle(), 0, 0, sr.data(), 0x10000), PAX_SUCCESS);
    EXPECT_TRUE(std::equal(sr.begin(), sr.end(), banked.begin() + 0x10000));
}

TEST_F(FlashModules, AWriteErasesTheFpaAndSendsChunksWithTheirEvents) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    const std::vector<uint8_t> before = Flash();
    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
    NewCommands();
    ASSERT_EQ(PaxUpdateFlashModule(handle(), 7, data.data(), 10000), PAX_SUCCESS);
    const std::vector<fty_aq_desc> all = NewCommands();
    std::vector<fty_aq_desc> erases, updates;
    for (const fty_aq_desc& d : all) {
        if (d.opcode == FTY_AQC_NVM_ERASE) erases.push_back(d);
        if (d.opcode == FTY_AQC_NVM_UPDATE) updates.push_back(d);
    }
    ASSERT_EQ(erases.size(), 1u);
    EXPECT_EQ(fty_aq_get8(&erases[0], 17), 0x40);  // FPA 24
    ASSERT_EQ(updates.size(), 3u);
    const uint16_t lengths[] = {4096, 4096, 1808};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fty_aq_get8(&updates[i], 17), 0x05) << i;
        EXPECT_EQ(fty_aq_get16(&updates[i], 18), lengths[i]) << i;
        EXPECT_EQ(fty_aq_get32(&updates[i], 20), 4096 * i) << i;
        EXPECT_EQ(fty_aq_get8(&updates[i], 16), i == 2 ? FTY_NVM_LAST_CMD : 0) << i;
    }
    const std::vector<uint8_t> after = Flash();
    const std::vector<uint8_t> module7 = ModuleBytes(after, 0x05, 10000);
    EXPECT_EQ(module7, data);
    // Module 15 shares the FPA and is untouched.
    EXPECT_EQ(ModuleBytes(after, 0x0B, 0x122000), ModuleBytes(before, 0x0B, 0x122000));
    // More than the module holds, and module 0, are refused.
    std::vector<uint8_t> big(0x2001, 0);
    EXPECT_EQ(PaxUpdateFlashModule(handle(), 3, big.data(), 0x2001),
              PAX_FTY_MODULE_UPDATE_FAILED | 3);
    EXPECT_EQ(_PaxFtyUpdateFlashModule(handle(), 0, 0, big.data(), 16),
              PAX_FTY_MODULE_UPDATE_FAILED);
}

TEST_F(FlashModules, AnUpdateAtAnOffsetMergesWithTheModule) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    const std::vector<uint8_t> before = Flash();
    const std::vector<uint8_t> patch(16, 0xA5);
    NewCommands();
    ASSERT_EQ(_PaxFtyUpdateFlashModule(handle(), 3, 0x100, patch.data(), 16), PAX_SUCCESS);
    std::vector<uint8_t> expected = ModuleBytes(before, 0x09, 0x2000);
    std::fill(expected.begin() + 0x100, expected.begin() + 0x110, 0xA5);
    const std::vector<uint8_t> after = Flash();
    EXPECT_EQ(ModuleBytes(after, 0x09, 0x2000), expected);
    // The whole 8 KB module was read, FPA 25 erased and all of it written; module 5 in the same
    // FPA stays.
    uint32_t reads = 0, updates = 0, erases = 0;
    for (const fty_aq_desc& d : NewCommands()) {
        reads += d.opcode == FTY_AQC_NVM_READ;
        updates += d.opcode == FTY_AQC_NVM_UPDATE;
        if (d.opcode == FTY_AQC_NVM_ERASE) {
            ++erases;
            EXPECT_EQ(fty_aq_get8(&d, 17), 0x46);
        }
    }
    EXPECT_EQ(reads, 2u);
    EXPECT_EQ(erases, 1u);
    EXPECT_EQ(updates, 2u);
    EXPECT_EQ(ModuleBytes(after, 0x0E, 0x2000), ModuleBytes(before, 0x0E, 0x2000));
    // An update that reaches beyond the module.
    EXPECT_EQ(_PaxFtyUpdateFlashModule(handle(), 3, 0x1FF8, patch.data(), 16),
              PAX_FTY_MODULE_UPDATE_FAILED | 3);
}

TEST_F(FlashModules, AChunkTheFirmwareFailedFailsTheUpdate) {
    // The part refuses to program: the firmware's completion event reports the failure.
    for (const char* fault :
         {"flash.refuse-write-enable", "flash.stuck-busy", "flash.refuse-command"}) {
        SCOPED_TRACE(fault);
        ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
        std::vector<uint8_t> data(0x2000, 0x11);
        ASSERT_TRUE(InjectFault(fault));
        EXPECT_EQ(PaxUpdateFlashModule(handle(), 7, data.data(), 0x2000),
                  PAX_FTY_MODULE_UPDATE_FAILED | 7);
        // Ownership was given back.
        EXPECT_EQ(model()->NvmOwnership().agent, sim::dev::fty::kNoAgent);
        Close();
    }
}

TEST_F(FlashModules, OwnershipIsRenewedWhenLittleOfItIsLeft) {
    struct Case {
        const char* what;
        uint32_t grantMs;  // how long the firmware grants writing
        uint32_t bytes;
        uint32_t requests;  // write requests before the first chunk
        uint32_t atLeast;   // write requests in all
    };
    const Case cases[] = {
        {"70 s granted: renewed before the first chunk", 70000, 4096, 2, 2},
        {"90 s granted: not renewed", 90000, 4096, 1, 1},
        // Each chunk's wait outlasts the grant: an ownership that has run out is acquired
        // again, never taken for a long-lived one.
        {"50 ms granted", 50, 3 * 4096, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Adapter adapter;
        adapter.params = {{"write_grant_ms", c.grantMs}};
        ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
        std::vector<uint8_t> data(c.bytes, 0x5A);
        NewCommands();
        EXPECT_EQ(_PaxFtyWriteFlashModule(handle(), 7, data.data(), &c.bytes), PAX_SUCCESS);
        uint32_t before = 0, all = 0;
        bool updated = false;
        for (const fty_aq_desc& d : NewCommands()) {
            if (d.opcode == FTY_AQC_NVM_UPDATE) updated = true;
            if (d.opcode != FTY_AQC_REQUEST_RESOURCE || fty_aq_get16(&d, 18) != FTY_RESOURCE_WRITE)
                continue;
            ++all;
            if (!updated) ++before;
        }
        EXPECT_EQ(before, c.requests);
        EXPECT_GE(all, c.atLeast);
        Close();
    }
}

TEST_F(FlashModules, TheCompletionWaitEndsAtItsLimitAmongOtherEvents) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    ASSERT_EQ(_PaxFtySetToolsAqPfContext(handle()), PAX_SUCCESS);
    model()->PostLinkEvents(1);
    const uint64_t start = ftytest::NowMs();
    EXPECT_EQ(_PaxFtyWaitForRomSmithCompletion(handle(), 0x40, 0, 4096), PAX_AQ_COMMAND_FAILED);
    const uint64_t waited = ftytest::NowMs() - start;
    EXPECT_GE(waited, 80000u);
    EXPECT_LT(waited, 81000u);
    model()->PostLinkEvents(0);
    _PaxFtyRestorePfContext(handle());
}

TEST_F(FlashModules, VerificationByMapVersionAndAdaptiveNvm) {
    struct Case {
        const char* what;
        uint16_t map;
        uint16_t changedWord;  // the pointer of the module whose byte differs
        bool adaptiveImage;
        PaxStatus result;
        uint32_t module;
    };
    const Case cases[] = {
        {"map 0x2010 skips module 5", 0x2010, 0x0E, false, PAX_SUCCESS, 0},
        {"map 0x1016 compares it", 0x1016, 0x0E, false, PAX_FLASH_IMAGE_BAD, 5},
        {"map 0x2011 compares it", 0x2011, 0x0E, false, PAX_FLASH_IMAGE_BAD, 5},
        {"module 15 always", 0x2010, 0x0B, false, PAX_FLASH_IMAGE_BAD, 15},
        {"adaptive NVM on one side only", 0x2011, 0, true, PAX_FLASH_IMAGE_BAD, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Adapter adapter;
        adapter.params = {{"map_version", c.map}};
        ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
        std::vector<uint8_t> image = Flash();
        const std::vector<uint16_t> sr = ShadowRamOf(image);
        if (c.changedWord != 0) image[ModuleOffset(sr, c.changedWord) + 0x40] ^= 0xFF;
        if (c.adaptiveImage) {
            auto put = [&](uint32_t word, uint16_t v) {
                image[2 * word] = static_cast<uint8_t>(v);
                image[2 * word + 1] = static_cast<uint8_t>(v >> 8);
            };
            put(0x29, 0x2030);
            put(0x4E, 0x07F4);
        }
        uint32_t module = 0, offset = 0;
        EXPECT_EQ(PaxVerifyNvm(handle(), image.data(), static_cast<uint32_t>(image.size()), &module,
                               &offset, nullptr),
                  c.result);
        if (c.result != PAX_SUCCESS) {
            EXPECT_EQ(module, c.module);
        }
        Close();
    }
}

TEST_F(FlashModules, TheFpaSizesOfAnImageMustMatch) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    std::vector<uint8_t> image = Flash();
    EXPECT_EQ(
        PaxValidateImageForUpdate(handle(), 0x2, image.data(), static_cast<uint32_t>(image.size())),
        PAX_SUCCESS);
    image[2 * 0x47] += 1;  // FPA 25 one sector larger
    EXPECT_EQ(
        PaxValidateImageForUpdate(handle(), 0x2, image.data(), static_cast<uint32_t>(image.size())),
        PAX_FLASH_IMAGE_BAD);
}

TEST_F(FlashModules, TheFlashInterfaceOfANormalPart) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    FlashInfo info{};
    ASSERT_EQ(PaxGetFlashInfo(handle(), &info), PAX_SUCCESS);
    EXPECT_EQ(info.FlashId, 0xFEFE);
    // The part's own id, as the FLASHID register gave it, is kept beside the firmware's.
    EXPECT_EQ(info.RawFlashId, info.FlashPart.FlashId);
    EXPECT_NE(info.RawFlashId, 0);
    EXPECT_EQ(info.FlashSize, 8u << 20);
    EXPECT_NE(info.FlashAddress, nullptr);
    EXPECT_EQ(PaxGetFlashMode(handle()), 0u);
    // Reads through the window; a whole-flash read into a short buffer names the size it needs.
    const std::vector<uint8_t> flash = Flash();
    uint32_t dword = 0;
    ASSERT_EQ(PaxReadFlash32(handle(), 0x20004, &dword), PAX_SUCCESS);
    EXPECT_EQ(dword, uint32_t(Word(flash, 0x20004) | Word(flash, 0x20006) << 16));
    std::vector<uint8_t> small(1024);
    uint32_t size = 1024;
    EXPECT_EQ(PaxReadFlashImage(handle(), small.data(), &size, nullptr), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(size, 8u << 20);
    // No direct writes while the firmware owns the flash.
    EXPECT_EQ(PaxWriteFlash8(handle(), 0, 0), PAX_NOT_IMPLEMENTED);
    Close();

    // A Kelvane part behind its SPI controller has no id of its own to read: both ids are
    // the firmware's.
    Adapter kelvane;
    kelvane.deviceId = FTY_DEVID_KELVANE_SFP;
    ASSERT_EQ(OpenAdapter(kelvane), PAX_SUCCESS);
    ASSERT_EQ(PaxGetFlashInfo(handle(), &info), PAX_SUCCESS);
    EXPECT_EQ(info.FlashId, 0xFEFE);
    EXPECT_EQ(info.RawFlashId, 0xFEFE);
}

TEST_F(FlashModules, OwnershipInBlankAndDebugMode) {
    // Blank: nothing to ask of the firmware.
    Adapter blank;
    blank.image.assign(8u << 20, 0xFF);
    blank.openFlags = ftytest::kToolOpenFlags;
    ASSERT_EQ(Open(blank), PAX_SUCCESS);
    EXPECT_EQ(PaxGetFlashMode(handle()), 1u);
    NewCommands();
    EXPECT_EQ(PaxAcquireFlashOwnership(handle(), true), PAX_SUCCESS);
    EXPECT_EQ(PaxReleaseFlashOwnership(handle()), PAX_SUCCESS);
    EXPECT_TRUE(NewCommands().empty());
    Close();
    // Debug mode: a refused resource is ignored, for reading and for writing, and the release
    // after it gives the tools context back.
    Adapter debug;
    debug.params = {{"debug_mode", true}};
    debug.faults = {"flash.no-grant"};
    ASSERT_EQ(OpenAdapter(debug), PAX_SUCCESS);
    EXPECT_EQ(block()->FirmwareDebugMode, 1);
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write);
        EXPECT_EQ(PaxAcquireFlashOwnership(handle(), write), PAX_SUCCESS);
        EXPECT_EQ(PaxReleaseFlashOwnership(handle()), PAX_SUCCESS);
        EXPECT_EQ(block()->PfContextDepth, 0);
    }
    Close();
    // Outside debug mode the refusal is reported.
    Adapter normal;
    normal.faults = {"flash.no-grant"};
    ASSERT_EQ(OpenAdapter(normal), PAX_SUCCESS);
    EXPECT_EQ(PaxAcquireFlashOwnership(handle(), false), PAX_AQ_COMMAND_FAILED);
    EXPECT_EQ(block()->PfContextDepth, 0);
}

class BlankFlash : public ModuleFixture {
  protected:
    PaxStatus OpenBlank(uint16_t device) {
        Adapter adapter;
        adapter.deviceId = device;
        adapter.image.assign(8u << 20, 0xFF);
        adapter.openFlags = ftytest::kToolOpenFlags;
        return Open(adapter);
    }
    // The two Shadow RAM banks of a maker's image, and nothing else: what a recovery writes.
    std::vector<uint8_t> Banks(uint16_t device, const nlohmann::json& params) {
        std::vector<uint8_t> image = MakeImage(device, params);
        image.resize(0x20000);
        return image;
    }
};

TEST_F(BlankFlash, TheWholeImageIsWrittenDirectly) {
    for (uint16_t device : {FTY_DEVID_ZORVA_SFP, FTY_DEVID_KELVANE_SFP}) {
        SCOPED_TRACE(device);
        ASSERT_EQ(OpenBlank(device), PAX_SUCCESS);
        EXPECT_EQ(PaxGetFlashMode(handle()), 1u);
        uint32_t size = 0;
        ASSERT_EQ(PaxGetFlashSize(handle(), &size), PAX_SUCCESS);
        EXPECT_EQ(size, 8u << 20);
        std::vector<uint8_t> first = Banks(device, {{"mac", "02:7a:5c:11:00:00"}});
        ASSERT_EQ(PaxWriteFlashImage(handle(), first.data(), static_cast<uint32_t>(first.size()),
                                     nullptr),
                  PAX_SUCCESS);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), Flash().begin()));
        // A second image while still blank: the first one's addresses are carried over and the
        // checksum is made again in the flash.
        std::vector<uint8_t> second = Banks(device, {{"mac", "02:7a:5c:22:00:00"}, {"etrack", 7}});
        ASSERT_EQ(PaxWriteFlashImage(handle(), second.data(), static_cast<uint32_t>(second.size()),
                                     nullptr),
                  PAX_SUCCESS);
        // Power back: the firmware finds a valid NVM.
        Close();
        Adapter normal;
        normal.deviceId = device;
        normal.image = Flash();
        normal.openFlags = ftytest::kToolOpenFlags;
        ASSERT_EQ(Open(normal), PAX_SUCCESS);
        EXPECT_EQ(PaxGetFlashMode(handle()), 0u);
        EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
        uint32_t etrack = 0;
        EXPECT_EQ(PaxReadETrackId(handle(), &etrack), PAX_SUCCESS);
        EXPECT_EQ(etrack, 7u);
        uint8_t mac[6] = {};
        EXPECT_EQ(PaxReadMacAddressFromEepromByIndex(handle(), 4, mac, 0), PAX_SUCCESS);
        EXPECT_EQ(mac[3], 0x11);
        Close();
    }
}

TEST_F(BlankFlash, APortAddressFillsEveryImmediateFieldTheTableKeeps) {
    // The table lacks the field of the address's first word: the other two still take theirs.
    ASSERT_EQ(OpenBlank(FTY_DEVID_ZORVA_SFP), PAX_SUCCESS);
    std::vector<uint8_t> banks = Banks(FTY_DEVID_ZORVA_SFP, {});
    constexpr uint16_t kTable = 0x07F2;
    const uint16_t table[] = {4, 0x4C, 0, 0x5C, 0};
    auto put = [&](uint32_t word, uint16_t value) {
        banks[2 * word] = static_cast<uint8_t>(value);
        banks[2 * word + 1] = static_cast<uint8_t>(value >> 8);
    };
    put(0x4E, kTable);
    for (uint32_t i = 0; i < std::size(table); ++i) put(kTable + i, table[i]);
    ASSERT_EQ(
        PaxWriteFlashImage(handle(), banks.data(), static_cast<uint32_t>(banks.size()), nullptr),
        PAX_SUCCESS);
    const uint8_t mac[6] = {0x02, 0x7A, 0x5C, 0x33, 0x44, 0x55};
    ASSERT_EQ(PaxBlankFlashWriteMacAddressByIndex(handle(), 3, mac, 0), PAX_SUCCESS);
    const std::vector<uint8_t> flash = Flash();
    auto word = [&](uint32_t w) {
        return static_cast<uint16_t>(flash[2 * w] | flash[2 * w + 1] << 8);
    };
    EXPECT_EQ(word(kTable + 2), 0x335C);
    EXPECT_EQ(word(kTable + 4), 0x5544);
}

TEST_F(BlankFlash, WithoutAnEraseOnlyErasedBytesAreSkipped) {
    // The caller says the flash is erased (flag 0x1); where it is not, ones cannot be written
    // and the write says so instead of leaving the old bytes.
    for (uint16_t device : {FTY_DEVID_ZORVA_SFP, FTY_DEVID_KELVANE_SFP}) {
        SCOPED_TRACE(device);
        Adapter adapter;
        adapter.deviceId = device;
        adapter.image.assign(8u << 20, 0xFF);
        for (uint32_t i = 0x3000; i < 0x3010; ++i) adapter.image[i] = 0x00;
        adapter.openFlags = ftytest::kToolOpenFlags;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        std::vector<uint8_t> image(0x4000, 0xFF);
        for (uint32_t i = 0; i < 0x100; ++i) image[i] = static_cast<uint8_t>(i);
        EXPECT_EQ(PaxWriteFlashImageEx(handle(), image.data(), 0x4000, 0x1 | 0x2, nullptr),
                  PAX_FLASH_WRITE_FAILED);
        // Bytes the flash holds already (the first write's start, the zeros), or can take, are
        // fine without an erase.
        std::vector<uint8_t> fits = image;
        for (uint32_t i = 0x3000; i < 0x3010; ++i) fits[i] = 0x00;
        fits[0x100] = 0x5A;
        EXPECT_EQ(PaxWriteFlashImageEx(handle(), fits.data(), 0x4000, 0x1 | 0x2, nullptr),
                  PAX_SUCCESS);
        EXPECT_EQ(Flash()[0x100], 0x5A);
        Close();
    }
}

TEST_F(BlankFlash, BytesAndSectorsThroughTheDirectPaths) {
    ASSERT_EQ(OpenBlank(FTY_DEVID_ZORVA_SFP), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteFlash16(handle(), 0x100, 0x1234), PAX_SUCCESS);
    uint16_t word = 0;
    ASSERT_EQ(PaxReadFlash16(handle(), 0x100, &word), PAX_SUCCESS);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(Flash()[0x100], 0x34);
    EXPECT_EQ(Flash()[0x101], 0x12);
    // A sector rewrite through the EMP engine.
    std::vector<uint8_t> sector(4096);
    for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(_PaxFtyWriteFlashSector(handle(), 3, sector.data(), 4096), PAX_SUCCESS);
    std::vector<uint8_t> back(4096);
    uint32_t size = 4096;
    ASSERT_EQ(_PaxFtyReadFlashSector(handle(), 3, back.data(), &size), PAX_SUCCESS);
    EXPECT_EQ(back, sector);
    // Without a valid bank there is no Shadow RAM: its checksum cannot be made.
    EXPECT_EQ(_PaxFtyBlankFlashUpdateChecksum(handle()), PAX_FLASH_IMAGE_BAD);
    Close();
    // The Kelvane controller refuses transfers it cannot take.
    ASSERT_EQ(OpenBlank(FTY_DEVID_KELVANE_SFP), PAX_SUCCESS);
    uint8_t bytes[68] = {};
    EXPECT_EQ(_PaxZrnWriteFlash(handle(), 0, bytes, 66), PAX_INVALID_PARAMETER);
    EXPECT_EQ(_PaxZrnWriteFlash(handle(), 0, bytes, 6), PAX_SUCCESS);
    EXPECT_EQ(_PaxZrnEraseFlashSector(handle(), 2048), PAX_INVALID_PARAMETER);
    uint32_t found = 0;
    EXPECT_EQ(_PaxZrnDiscoverFlashSize(handle(), &found), PAX_SUCCESS);
    EXPECT_EQ(found, 8u << 20);
}

}  // namespace

namespace {

TEST_F(FlashModules, TheBaseDriverPathsFailAtOnceWithoutABaseDriver) {
    // This platform's base-driver hooks answer "Not Implemented": each base-driver routine fails
    // at its first hook, and one that first waits for the driver with the I/O failure of the
    // status read, without the busy retries of a driver that answers; nothing reaches the flash.
    // The flash size the open detected is answered without a hook.
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    const std::vector<uint8_t> before = Flash();
    PaxAdapterHandle h = handle();
    static uint8_t buffer[8192];
    static uint16_t words[16];
    static uint32_t size;
    const struct {
        const char* what;
        PaxStatus (*call)(PaxAdapterHandle);
        PaxStatus result;
    } cases[] = {
        {"word read", [](PaxAdapterHandle a) { return _PaxFtyBaseDriverReadEeprom16(a, 3, words); },
         PAX_NOT_IMPLEMENTED},
        {"buffer read",
         [](PaxAdapterHandle a) { return _PaxFtyBaseDriverReadEepromBuffer16(a, 0, 16, words); },
         PAX_NOT_IMPLEMENTED},
        {"word write", [](PaxAdapterHandle a) { return _PaxFtyBaseDriverWriteEeprom16(a, 3, 1); },
         PAX_NOT_IMPLEMENTED},
        {"checksum", [](PaxAdapterHandle a) { return _PaxFtyBaseDriverUpdateEepromChecksum(a); },
         PAX_NOT_IMPLEMENTED},
        {"flash byte", [](PaxAdapterHandle a) { return _PaxFtyBaseDriverReadFlash8(a, 0, buffer); },
         PAX_NOT_IMPLEMENTED},
        {"flash size", [](PaxAdapterHandle a) { return _PaxFtyBaseDriverGetFlashSize(a, &size); },
         PAX_SUCCESS},
        {"module read",
         [](PaxAdapterHandle a) { return _PaxFtyBaseDriverReadFlashModule(a, 3, 0, buffer, 16); },
         PAX_NOT_IMPLEMENTED},
        {"module update",
         [](PaxAdapterHandle a) {
             return _PaxFtyBaseDriverUpdateFlashModule(a, 3, 0, buffer, sizeof buffer);
         },
         PAX_IO_FAILURE},
        {"FPA erase", [](PaxAdapterHandle a) { return _PaxFtyBaseDriverEraseFpa(a, 3); },
         PAX_NOT_IMPLEMENTED},
        {"cancel", [](PaxAdapterHandle a) { return _PaxFtyBaseDriverCancelWrite(a, 3); },
         PAX_NOT_IMPLEMENTED},
        {"status", [](PaxAdapterHandle a) { return _PaxFtyBaseDriverReadStatus(a); },
         PAX_IO_FAILURE},
        {"admin command",
         [](PaxAdapterHandle a) {
             fty_aq_desc descriptor = {};
             descriptor.opcode = FTY_AQC_NVM_CONFIG_READ;
             uint16_t length = 64;
             return _PaxFtyBaseDriverSendAdminQCommand(a, &descriptor, buffer, &length, 1);
         },
         PAX_IO_FAILURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t start = ftytest::NowMs();
        EXPECT_EQ(c.call(h), c.result);
        EXPECT_LT(ftytest::NowMs() - start, 1000u);
    }
    EXPECT_EQ(size, 8u << 20);
    EXPECT_EQ(Flash(), before);
}

}  // namespace
