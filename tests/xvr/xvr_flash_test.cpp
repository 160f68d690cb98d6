// The option-ROM area in flash on the test adapter with a serial flash and an EEPROM: whether
// the area exists, where it starts and how large it may be, the enable and access bits, writing
// an image into it, and the versions and "$CIV" record read back from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pax/src/paxstatus.h"
#include "tests/xvr/xvromfile.h"
#include "tests/xvr/xvrtestsupport.h"
#include "xvr/xvrflash.h"
#include "xvr/xvrstatus.h"
#include "xvr/xvrsupport.h"
#include "xvr/xvrversion.h"

namespace {

using xvrtest::Rom;
using xvrtest::RomImage;

class OptionRomArea : public xvrtest::XvrFixture {
  protected:
    // The adapter at the gigabit module as MAC type `mac`, with a 1 MiB serial flash (none for
    // withFlash false) and its option ROM enabled.
    void Prepare(PaxMacType mac, bool withFlash = true) {
        nlohmann::json memories = nlohmann::json::object();
        if (withFlash) memories["flash"] = {{"part", "mx-25l-family-1m"}, {"frontend", "bitbang"}};
        ASSERT_EQ(Open("93c86", xvrtest::kModule1G, 1, memories), PAX_SUCCESS);
        Become(handle(), mac);
        SetWords(0, std::vector<uint16_t>(0x60, 0));
        FixChecksum();
    }
    uint32_t Start() {
        uint32_t start = 0xDEAD;
        EXPECT_EQ(XvrGetOpRomStart(handle(), &start), PAX_SUCCESS);
        return start;
    }
    uint32_t Room() {
        uint32_t room = 0xDEAD;
        EXPECT_EQ(XvrGetMaximumOpRomSize(handle(), &room), PAX_SUCCESS);
        return room;
    }
    void PutFlash(uint32_t offset, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> flash = machine_.Memory("flash");
        std::copy(bytes.begin(), bytes.end(), flash.begin() + offset);
        ASSERT_TRUE(machine_.SetMemory("flash", flash));
    }
};

TEST_F(OptionRomArea, WhoHasAnAreaAndWhereItStarts) {
    Prepare(68);
    bool supported = false;
    EXPECT_EQ(XvrGetFlashSupportInformation(handle(), &supported), PAX_SUCCESS);
    EXPECT_TRUE(supported);
    EXPECT_EQ(Start(), 0x2000u);

    // A device without an area, whatever its enable bit says.
    adapter()->DeviceId = 0x157B;
    EXPECT_EQ(XvrGetFlashSupportInformation(handle(), &supported), XVR_NO_OPTION_ROM_AREA);
    EXPECT_FALSE(supported);
    adapter()->DeviceId = xvrtest::kRomDevice;
    SetWord(3, 0x0800);  // the option ROM disabled
    EXPECT_EQ(XvrGetFlashSupportInformation(handle(), &supported), XVR_NO_OPTION_ROM_AREA);
    uint32_t start = 1;
    EXPECT_EQ(XvrGetOpRomStart(handle(), &start), XVR_NO_OPTION_ROM_AREA);
    EXPECT_EQ(start, 0u);

    // The 10 GbE family keeps the start in word 5, and its enable bit in word 0x10.
    adapter()->MacType = 0x30004;
    SetWords(0x10, {0xFFFF});
    SetWords(5, {0x8040});
    EXPECT_EQ(Start(), 0x40000u);
    SetWords(5, {0x0400});
    EXPECT_EQ(Start(), 0x400u);
    SetWords(5, {0xFFFF});
    EXPECT_EQ(XvrGetFlashSupportInformation(handle(), &supported), XVR_NO_OPTION_ROM_AREA)
        << "word 5 of 0xFFFF: no area";
}

TEST_F(OptionRomArea, WithoutFlashThereIsNoArea) {
    Prepare(68, false);
    bool supported = true;
    EXPECT_EQ(XvrGetFlashSupportInformation(handle(), &supported), XVR_FLASH_UNSUPPORTED);
    EXPECT_FALSE(supported);
}

TEST_F(OptionRomArea, TheRoomByMacTypeAndDeclaredFlashSize) {
    Prepare(68);
    EXPECT_EQ(Room(), 0x80000u) << "0xFE000 is limited to 0x80000";
    SetWords(0x10, {0x8002});
    EXPECT_EQ(Room(), 0u);

    // A declared flash size of 128 KiB, its flag clear, on a flash not smaller than the chip:
    // the 64 and 65 types keep the 128 KiB, the 10 GbE types keep nothing above the NVM.
    adapter()->MacType = 64;
    SetWords(0x0F, {0x0100});
    EXPECT_EQ(Room(), 0x20000u);
    adapter()->MacType = 0x30003;
    SetWords(0x10, {0x0000});
    SetWords(0, {0x0100});
    SetWords(5, {0x0000});
    SetWords(6, {0x0040});
    SetWords(0x47, {0x0000});
    EXPECT_EQ(Room(), 0u);
    SetWords(0x47, {0x2000});  // the flag: the whole flash, as far as the type's limit
    EXPECT_EQ(Room(), 0x80000u);
    adapter()->MacType = 0x30004;
    SetWords(0x41, {0x0010});
    EXPECT_EQ(Room(), 0x10000u) << "the 4 KiB sectors of word 0x41";
}

TEST_F(OptionRomArea, TheAccessBitAndTheEnableSwitch) {
    Prepare(20);  // family code 8: word 0x24, bit 0x800 on LAN function 0
    bool enabled = false;
    ASSERT_EQ(XvrIsFlashFirmwareAccessEnabled(handle(), &enabled), PAX_SUCCESS);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(XvrGetFlashStatusForFirmware(handle()), PAX_SUCCESS);
    ASSERT_EQ(XvrSetOptionRomEnable(handle(), 0), PAX_SUCCESS);
    EXPECT_EQ(Word(0x24), 0x0800);
    EXPECT_TRUE(ChecksumValid());
    EXPECT_EQ(XvrGetFlashStatusForFirmware(handle()), XVR_FIRMWARE_ACCESS_DISABLED);
    ASSERT_EQ(XvrSetOptionRomEnable(handle(), 1), PAX_SUCCESS);
    EXPECT_EQ(Word(0x24), 0x0000);

    FailReadOf(0x24);
    EXPECT_EQ(XvrIsFlashFirmwareAccessEnabled(handle(), &enabled), XVR_EEPROM_READ_FAILED);
    FailReadOf(3);
    EXPECT_FALSE(XvrIsOptionRomEnabled(handle())) << "an unreadable enable word: disabled";
    adapter()->MacType = 0x40000;  // no family
    EXPECT_EQ(XvrIsFlashFirmwareAccessEnabled(handle(), &enabled), XVR_UNSUPPORTED_FEATURE);
}

TEST_F(OptionRomArea, AnImageIsWrittenIntoTheAreaAndNothingElse) {
    Prepare(68);
    const std::vector<uint8_t> around(0x2000, 0x3C);
    PutFlash(0, around);
    PutFlash(0x82000, std::vector<uint8_t>(0x1000, 0x4D));
    RomImage pxe;
    pxe.blocks = 8;
    pxe.undi = true;
    const std::vector<uint8_t> image = Rom(pxe);
    std::vector<uint32_t> progress;
    static std::vector<uint32_t>* s_progress;
    s_progress = &progress;
    ASSERT_EQ(XvrWriteFlashImage(handle(), image.data(), uint32_t(image.size()),
                                 [](uint32_t p) { s_progress->push_back(p); }),
              PAX_SUCCESS);
    std::vector<uint8_t> flash = machine_.Memory("flash");
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + 0x2000));
    EXPECT_TRUE(std::equal(around.begin(), around.end(), flash.begin())) << "the NVM before it";
    EXPECT_EQ(flash[0x82000], 0x4D) << "what follows the area";
    EXPECT_EQ(flash[0x2000 + image.size()], 0xFF) << "the rest of the area is erased";
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100u);
    uint8_t byte = 0;
    XVR_SUPPORT_CONTEXT context = Context();
    ASSERT_EQ(XvrReadSupportOptionRomByte(&context, 1, &byte), PAX_SUCCESS);
    EXPECT_EQ(byte, 0xAA);

    // An image larger than the area would be written over the NVM that follows it: refused.
    const std::vector<uint8_t> large(0x80000 + 512, 0x11);
    EXPECT_EQ(XvrWriteFlashImage(handle(), large.data(), uint32_t(large.size()), nullptr),
              XVR_FIRMWARE_IMAGE_TOO_BIG);
    EXPECT_EQ(machine_.Memory("flash"), flash);
}

PaxStatus g_moduleResult = PAX_SUCCESS;
std::vector<std::string>* g_calls = nullptr;

TEST_F(OptionRomArea, The40GbeFamilyWritesItsModuleAndRunsItsPostUpdate) {
    Prepare(0x50001);
    std::vector<std::string> calls;
    g_calls = &calls;
    adapter()->Slots.UpdateFlashModule = [](PaxAdapterHandle, uint32_t module, uint32_t offset,
                                            const void*, uint32_t length) {
        g_calls->push_back("module " + std::to_string(module) + " at " + std::to_string(offset) +
                           " " + std::to_string(length));
        return g_moduleResult;
    };
    adapter()->Slots.RunOemPostUpdate = [](PaxAdapterHandle) {
        g_calls->push_back("post update");
        return PAX_SUCCESS;
    };
    const std::vector<uint8_t> image(1024, 0x55);
    ASSERT_EQ(XvrWriteFlashImage(handle(), image.data(), 1024,
                                 [](uint32_t p) { g_calls->push_back(std::to_string(p)); }),
              PAX_SUCCESS);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"0", "module 7 at 0 1024", "50", "100", "post update"}));
    calls.clear();
    g_moduleResult = PAX_FLASH_INDEX_OUT_OF_RANGE;
    EXPECT_EQ(XvrWriteFlashImage(handle(), image.data(), 1024, nullptr),
              XVR_FLASH_OPERATION_FAILED);
    g_moduleResult = PAX_SUCCESS;
    EXPECT_EQ(calls, (std::vector<std::string>{"module 7 at 0 1024"}));
}

TEST_F(OptionRomArea, VersionsAreReadBackFromTheFlash) {
    Prepare(68);
    // A CLP image carrying its iSCSI and PXE images, then two x64 EFI drivers.
    RomImage clp, iscsi, pxe, efi;
    clp.blocks = 1, clp.signature = "$CLP", clp.revision = 0x1203;
    clp.directory = {{XVR_DIRECTORY_ISCSI, 0x200}, {XVR_DIRECTORY_PXE, 0x400}};
    iscsi.blocks = 1, iscsi.signature = "$iSCSI", iscsi.revision = 0x2005;
    pxe.blocks = 1, pxe.undi = true;
    pxe.pxeVersion[0] = 1, pxe.pxeVersion[1] = 5, pxe.pxeVersion[2] = 7;
    efi.blocks = 1, efi.efi = true, efi.revision = 0x0223;
    RomImage efcoe = efi;
    efcoe.revision = 0x0131;
    PutFlash(0x2000, xvrtest::Chain({Rom(clp), Rom(iscsi), Rom(pxe), Rom(efi), Rom(efcoe)}));
    XVR_OROM_VERSIONS v;
    uint16_t mask = 0;
    ASSERT_EQ(XvrGetAdapterFlashFirmwareVersions(handle(), &v, &mask), PAX_SUCCESS);
    EXPECT_EQ(mask, 0x40 | 0x10 | 0x3 | 0x8);
    auto slot = [&](uint32_t s) {
        return std::vector<int>{v.Slot[s][0], v.Slot[s][1], v.Slot[s][2]};
    };
    EXPECT_EQ(slot(0), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(slot(1), (std::vector<int>{1, 2, 3})) << "the CLP's version stands for iSCSI";
    EXPECT_EQ(slot(2), (std::vector<int>{1, 5, 7}));
    EXPECT_EQ(slot(3), (std::vector<int>{0, 2, 23})) << "BCD 23 read as 23";
    EXPECT_EQ(slot(15), (std::vector<int>{0, 1, 31})) << "the second x64 driver";

    // An image whose length is 0 would be read for ever.
    std::vector<uint8_t> zero = Rom(pxe);
    xvrtest::Put16(zero, xvrtest::kPcirAt + 0x10, 0);
    PutFlash(0x2000, zero);
    EXPECT_EQ(XvrGetAdapterFlashFirmwareVersions(handle(), &v, &mask), XVR_INVALID_FIRMWARE_IMAGE);
}

TEST_F(OptionRomArea, TheVersionRecordInTheArea) {
    Prepare(68);
    std::vector<uint8_t> rom = Rom(RomImage{});
    rom.resize(1024, 0);
    const std::vector<uint8_t> record = xvrtest::Civd(0x02030405);
    PutFlash(0x2000, rom);
    uint8_t out[XVR_CIVD_RECORD_SIZE];
    EXPECT_EQ(XvrGetCivdFromFlash(handle(), out), XVR_INVALID_FIRMWARE_IMAGE);
    PutFlash(0x2000 + 512, record);
    ASSERT_EQ(XvrGetCivdFromFlash(handle(), out), PAX_SUCCESS);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), out));
    std::vector<uint8_t> bad = record;
    bad[30] ^= 0x40;
    PutFlash(0x2000 + 512, bad);
    EXPECT_EQ(XvrGetCivdFromFlash(handle(), out), XVR_INVALID_FIRMWARE_IMAGE);
    EXPECT_EQ(XvrWaitEepromControl(handle()), XVR_INVALID_ADAPTER) << "an EEPROM, no Shadow RAM";
}

}  // namespace
