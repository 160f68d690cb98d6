// The switch host's NVM image update, validation and verification through the core's public
// functions on the switch host model: the shared image write from either bank with its flags and
// progress, the order of its erases and programs as the part saw them, a power cut or a part that
// stops programming at each bank it writes, the single-module update, the device's pointers and
// MAC records kept, images whose layout differs from the device's, the whole-image write, and
// what the checks refuse or find, the verification holding the flash only while it reads a
// module.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pax/adapters/module6/swq_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxslots.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/devices/swq/swq_nvm_image.h"
#include "tests/pax/module6/swq_machine.h"

namespace {

namespace nvm = sim::dev::swq::nvm;
using swqtest::Machine;
using swqtest::Options;

std::vector<uint32_t>* g_progress = nullptr;
void Record(uint32_t percent) {
    if (g_progress != nullptr) g_progress->push_back(percent);
}

std::vector<uint8_t> Image(const nlohmann::json& params) {
    nvm::Contents contents;
    std::string error;
    EXPECT_TRUE(nvm::ContentsFromParams(params, &contents, &error)) << error;
    return nvm::MakeImage(contents);
}

// The device's NVM and a newer image with other MAC records, platform configuration and banks.
const nlohmann::json kDevice = {{"mac", "02:7a:5c:60:00:00"}};
const nlohmann::json kNewer = {{"etrack", "0x80001B00"},
                               {"content_seed", 9},
                               {"mac", "02:7a:5c:ff:60:00"},
                               {"platform_version", 7}};

bool Same(const std::vector<uint8_t>& a, uint32_t at, const std::vector<uint8_t>& b, uint32_t from,
          uint32_t length) {
    return std::equal(a.begin() + at, a.begin() + at + length, b.begin() + from);
}

Options Device(const nlohmann::json& params = kDevice) {
    Options options;
    options.image = Image(params);
    return options;
}

TEST(SwqUpdate, SharedWriteFromEitherBankWritesBothBanksAndEndsOnBankA) {
    struct Case {
        const char* what;
        const char* activeBank;
        uint32_t flags;
        std::vector<uint32_t> progress;
    };
    const Case cases[] = {
        {"bank A active", "A", 0x22, {0, 20, 40, 60, 80, 100, 100, 100}},
        {"bank B active", "B", 0x22, {0, 20, 40, 60, 100, 100, 100}},
        {"module 19 left alone", "A", 0x32, {0, 20, 40, 80, 100, 100, 100}},
        {"the device's MAC records kept", "A", 0x20, {0, 20, 40, 60, 80, 100, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        nlohmann::json params = kDevice;
        params["active_bank"] = c.activeBank;
        ASSERT_EQ(m.Open(Device(params)), PAX_SUCCESS) << m.error();
        const std::vector<uint8_t> before = m.Flash();
        const std::vector<uint8_t> image = Image(kNewer);
        std::vector<uint32_t> progress;
        g_progress = &progress;
        ASSERT_EQ(PaxWriteSharedFlashImageEx(m.handle(), image.data(), uint32_t(image.size()),
                                             c.flags, Record),
                  PAX_SUCCESS);
        g_progress = nullptr;
        EXPECT_EQ(progress, c.progress);
        const std::vector<uint8_t> flash = m.Flash();
        EXPECT_EQ(flash[11] & 1, 0);
        EXPECT_EQ(nvm::ActiveBankOffset(flash), nvm::kBankAOffset);
        EXPECT_TRUE(Same(flash, nvm::kBankAOffset, image, nvm::kBankAOffset, nvm::kBankBytes));
        EXPECT_TRUE(Same(flash, nvm::kBankBOffset, image, nvm::kBankBOffset, nvm::kBankBytes));
        EXPECT_TRUE(Same(flash, nvm::kPlatformOffset, (c.flags & 0x10) ? before : image,
                         nvm::kPlatformOffset, nvm::kModuleBytes));
        const bool kept = (c.flags & 0x02) == 0;
        EXPECT_EQ(nvm::MacOf(flash, 3), nvm::MacOf(kept ? before : image, 3));
        EXPECT_TRUE(Same(flash, nvm::kSerialsOffset + nvm::kFurtherRecords, kept ? before : image,
                         nvm::kSerialsOffset + nvm::kFurtherRecords, nvm::kFurtherRecordsBytes));
        EXPECT_EQ(PaxValidateEepromChecksum(m.handle()), PAX_SUCCESS);
        // The caller's image is not changed.
        EXPECT_TRUE(image == Image(kNewer));
        uint32_t module = 0, offset = 0;
        std::vector<uint8_t> expected = image;
        if (kept)
            std::copy(before.begin() + nvm::kSerialsOffset,
                      before.begin() + nvm::kSerialsOffset + 128,
                      expected.begin() + nvm::kSerialsOffset);
        if (c.flags & 0x10)
            std::copy(before.begin() + nvm::kPlatformOffset,
                      before.begin() + nvm::kPlatformOffset + nvm::kModuleBytes,
                      expected.begin() + nvm::kPlatformOffset);
        EXPECT_EQ(PaxVerifyNvm(m.handle(), expected.data(), uint32_t(expected.size()), &module,
                               &offset, nullptr),
                  PAX_SUCCESS)
            << "module " << module << " offset " << offset;
    }
}

// The part's programs and erases as "erase 17", "program B" ...: each entry of its record by the
// module it covers (the device keeps the example layout), with its share of the part's operations.
struct Write {
    std::string what;
    uint32_t operations;
};
std::vector<Write> Writes(const sim::dev::SpiFlash& part) {
    const struct {
        uint32_t start, length;
        const char* name;
    } kModules[] = {{nvm::kBaseOffset, nvm::kModuleBytes, "17"},
                    {nvm::kSerialsOffset, nvm::kModuleBytes, "18"},
                    {nvm::kPlatformOffset, nvm::kModuleBytes, "19"},
                    {nvm::kBankAOffset, nvm::kBankBytes, "A"},
                    {nvm::kBankBOffset, nvm::kBankBytes, "B"}};
    std::vector<Write> writes;
    for (const auto& op : part.operations()) {
        std::string where = "?";
        for (const auto& m : kModules)
            if (op.start >= m.start && op.start + op.length <= m.start + m.length) where = m.name;
        writes.push_back({std::string(op.erase ? "erase " : "program ") + where, op.count});
    }
    return writes;
}
std::vector<std::string> Names(const std::vector<Write>& writes) {
    std::vector<std::string> names;
    for (const Write& w : writes) names.push_back(w.what);
    return names;
}

// The new bank A goes first into the bank that is not active and is read back; then the base
// module, 18 and 19; then that bank is made active, the other written and made active; the
// image's bank B goes in last, once bank A is active. Written in another order, a power cut could
// leave a half-written bank active or the base module naming a bank that does not hold the image.
TEST(SwqUpdate, TheWriteOrderKeepsAWholeImageActiveAtEveryStep) {
    using Names_ = std::vector<std::string>;
    const Names_ modules = {"erase 17",   "program 17", "erase 18",
                            "program 18", "erase 19",   "program 19"};
    auto join = [](std::initializer_list<Names_> parts) {
        Names_ all;
        for (const Names_& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const Names_ activate = {"erase 17", "program 17"};
    struct Case {
        const char* what;
        const char* activeBank;
        uint32_t flags;
        Names_ writes;
    };
    const Case cases[] = {
        {"bank A active", "A", 0x22,
         join({{"erase B", "program B"},
               modules,
               activate,
               {"erase A", "program A"},
               activate,
               {"erase B", "program B"}})},
        {"bank B active", "B", 0x22,
         join({{"erase A", "program A"}, modules, activate, {"erase B", "program B"}})},
        {"module 19 left alone", "A", 0x32,
         join({{"erase B", "program B", "erase 17", "program 17", "erase 18", "program 18"},
               activate,
               {"erase A", "program A"},
               activate,
               {"erase B", "program B"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        nlohmann::json params = kDevice;
        params["active_bank"] = c.activeBank;
        ASSERT_EQ(m.Open(Device(params)), PAX_SUCCESS) << m.error();
        const size_t opened = m.part()->operations().size();
        const std::vector<uint8_t> image = Image(kNewer);
        ASSERT_EQ(PaxWriteSharedFlashImageEx(m.handle(), image.data(), uint32_t(image.size()),
                                             c.flags, nullptr),
                  PAX_SUCCESS);
        ASSERT_EQ(opened, 0u);
        EXPECT_EQ(Names(Writes(*m.part())), c.writes);
    }
}

sim::dev::SpiFlash* g_part = nullptr;
// At progress 80 bank B, holding the new bank A, has just been made active.
void StopProgrammingOnceBankBIsActive(uint32_t percent) {
    std::string error;
    if (percent == 80 && g_part != nullptr) {
        EXPECT_TRUE(g_part->faults().Apply(sim::dev::FaultKind::kProgramNoEffect, 0, &error))
            << error;
    }
}

// A bank that does not take the image (a power cut in it, or a part whose programs stop having an
// effect) fails the update before that bank is made active, whichever bank it is: the bank the
// base module names stays a whole image with the device's MAC records, and the next update
// completes.
TEST(SwqUpdate, APowerCutOrALostProgramInABankLeavesAWholeImageActiveAndTheNextUpdateCompletes) {
    // The family keeps the device's MAC records (flags 0x20).
    const std::vector<uint8_t> image = Image(kNewer);
    // Where each write of a sound update lies among the part's operations.
    std::vector<Write> sound;
    {
        Machine m;
        ASSERT_EQ(m.Open(Device()), PAX_SUCCESS) << m.error();
        ASSERT_EQ(PaxWriteSharedFlashImageEx(m.handle(), image.data(), uint32_t(image.size()), 0x20,
                                             nullptr),
                  PAX_SUCCESS);
        sound = Writes(*m.part());
    }
    ASSERT_EQ(sound.size(), 16u);
    // power-cut=<n> lets n operations complete: n halfway through write `i`.
    auto inside = [&](size_t i) {
        uint64_t n = 0;
        for (size_t k = 0; k < i; ++k) n += sound[k].operations;
        return "flash.power-cut=" + std::to_string(n + sound[i].operations / 2);
    };
    enum Active { kOldImage, kNewImageOnB, kNewImageOnA };
    struct Case {
        const char* what;
        std::vector<std::string> faults;
        void (*progress)(uint32_t);
        std::vector<std::string> lastWrites;  // how the part's record ends
        Active active;
    };
    const Case cases[] = {
        {"power cut in the first bank", {inside(1)}, nullptr, {"erase B", "program B"}, kOldImage},
        {"programs without effect from the start",
         {"flash.program-no-effect"},
         nullptr,
         {"erase B", "program B"},
         kOldImage},
        {"power cut in bank A, bank B active",
         {inside(11)},
         nullptr,
         {"erase 17", "program 17", "erase A", "program A"},
         kNewImageOnB},
        {"programs without effect once bank B is active",
         {},
         StopProgrammingOnceBankBIsActive,
         {"erase 17", "program 17", "erase A", "program A"},
         kNewImageOnB},
        {"power cut in the image's bank B, bank A active",
         {inside(15)},
         nullptr,
         {"erase 17", "program 17", "erase B", "program B"},
         kNewImageOnA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> before, left;
        {
            Machine m;
            Options setup = Device();
            setup.faults = c.faults;
            ASSERT_EQ(m.Open(setup), PAX_SUCCESS) << m.error();
            before = m.Flash();
            g_part = m.part();
            EXPECT_NE(PaxWriteSharedFlashImageEx(m.handle(), image.data(), uint32_t(image.size()),
                                                 0x20, c.progress),
                      PAX_SUCCESS);
            g_part = nullptr;
            const std::vector<std::string> writes = Names(Writes(*m.part()));
            ASSERT_GE(writes.size(), c.lastWrites.size());
            EXPECT_EQ(std::vector<std::string>(writes.end() - c.lastWrites.size(), writes.end()),
                      c.lastWrites);
            left = m.Flash();
        }
        if (c.active == kOldImage) {
            // Nothing but the bank that was not active changed.
            EXPECT_TRUE(Same(left, 0, before, 0, nvm::kBankBOffset));
        } else {
            EXPECT_EQ(nvm::ActiveBankOffset(left),
                      c.active == kNewImageOnB ? nvm::kBankBOffset : nvm::kBankAOffset);
            std::vector<uint8_t> fixed = left;
            nvm::FixChecksums(&fixed);
            EXPECT_TRUE(fixed == left) << "the base module does not hold for its active bank";
            EXPECT_TRUE(
                Same(left, nvm::ActiveBankOffset(left), image, nvm::kBankAOffset, nvm::kBankBytes));
            EXPECT_EQ(nvm::MacOf(left, 3), nvm::MacOf(before, 3));
            EXPECT_TRUE(
                Same(left, nvm::kPlatformOffset, image, nvm::kPlatformOffset, nvm::kModuleBytes));
        }
        // The next update, on the flash as the failure left it, completes.
        Machine next;
        Options again;
        again.image = left;
        ASSERT_EQ(next.Open(again), PAX_SUCCESS) << next.error();
        ASSERT_EQ(PaxWriteSharedFlashImageEx(next.handle(), image.data(), uint32_t(image.size()),
                                             0x20, nullptr),
                  PAX_SUCCESS);
        const std::vector<uint8_t> flash = next.Flash();
        EXPECT_EQ(nvm::ActiveBankOffset(flash), nvm::kBankAOffset);
        EXPECT_TRUE(Same(flash, nvm::kBankAOffset, image, nvm::kBankAOffset, nvm::kBankBytes));
        EXPECT_TRUE(Same(flash, nvm::kBankBOffset, image, nvm::kBankBOffset, nvm::kBankBytes));
        EXPECT_EQ(nvm::MacOf(flash, 3), nvm::MacOf(before, 3));
    }
}

TEST(SwqUpdate, SingleModulesAndTheDevicesLayout) {
    Machine m;
    ASSERT_EQ(m.Open(Device()), PAX_SUCCESS) << m.error();
    const std::vector<uint8_t> before = m.Flash();
    std::vector<uint8_t> bank(nvm::kBankBytes, 0x11);
    // The active bank is never written.
    EXPECT_EQ(PaxUpdateFlashModule(m.handle(), 21, bank.data(), nvm::kBankBytes),
              PAX_FLASH_WRITE_FAILED);
    EXPECT_TRUE(m.Flash() == before);
    // A base module whose pointers and bank fields differ from the device's keeps the device's,
    // and takes the image's size bytes and other bytes.
    std::vector<uint8_t> base(before.begin(), before.begin() + 4096);
    base[1] = 0x05;  // active bank at 0x050000
    base[11] = 0x01;
    base[14] = 0x08;  // module 18 at 0x000800
    base[16] = 0x02;  // module 19 of 8 KiB
    base[0x40] = 0x77;
    ASSERT_EQ(PaxUpdateFlashModule(m.handle(), 17, base.data(), 4096), PAX_SUCCESS);
    const std::vector<uint8_t> flash = m.Flash();
    EXPECT_TRUE(Same(flash, 1, before, 1, 3));
    EXPECT_EQ(flash[11], before[11]);
    EXPECT_TRUE(Same(flash, 13, before, 13, 3));
    EXPECT_EQ(flash[16], 0x02);
    EXPECT_EQ(flash[0x40], 0x77);
    EXPECT_EQ(PaxValidateEepromChecksum(m.handle()), PAX_FLASH_IMAGE_BAD);  // 19's area grew
    // The MAC records go into an image only when it holds them.
    std::vector<uint8_t> image = Image(kNewer);
    std::vector<uint8_t> shortImage(image.begin(), image.begin() + nvm::kSerialsOffset + 0x40);
    const std::vector<uint8_t> shortCopy = shortImage;
    EXPECT_EQ(
        _PaxSwqPreserveMacAddresses(m.handle(), shortImage.data(), uint32_t(shortImage.size())),
        PAX_FLASH_IMAGE_BAD);
    EXPECT_TRUE(shortImage == shortCopy);
}

TEST(SwqUpdate, ImagesWhoseLayoutDiffersFromTheDevices) {
    struct Case {
        const char* what;
        void (*change)(std::vector<uint8_t>*);
        PaxStatus status;
    };
    const Case cases[] = {
        // Bank B further up in the image: it still fits where the device keeps bank B, and goes
        // there from where the image holds it.
        {"bank B elsewhere in the image",
         [](std::vector<uint8_t>* m) {
             std::copy(m->begin() + nvm::kBankBOffset,
                       m->begin() + nvm::kBankBOffset + nvm::kBankBytes, m->begin() + 0x60000);
             std::fill(m->begin() + nvm::kBankBOffset, m->begin() + 0x60000, 0xFF);
             (*m)[25] = 0x06;
         },
         PAX_SUCCESS},
        // A bank A larger than the room before the device's bank B would overwrite it.
        {"bank A too large", [](std::vector<uint8_t>* m) { (*m)[20] = 0x41; }, PAX_FLASH_IMAGE_BAD},
        {"module 18 cut by the image's end",
         [](std::vector<uint8_t>* m) { m->resize(nvm::kBankAOffset + 0x100); },
         PAX_FLASH_IMAGE_BAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        ASSERT_EQ(m.Open(Device()), PAX_SUCCESS) << m.error();
        const std::vector<uint8_t> before = m.Flash();
        std::vector<uint8_t> image = Image(kNewer);
        c.change(&image);
        const std::vector<uint8_t> given = image;
        EXPECT_EQ(PaxWriteSharedFlashImageEx(m.handle(), image.data(), uint32_t(image.size()), 0x22,
                                             nullptr),
                  c.status);
        if (c.status != PAX_SUCCESS) {
            EXPECT_TRUE(m.Flash() == before);
            continue;
        }
        const std::vector<uint8_t> flash = m.Flash();
        EXPECT_EQ(flash[25], before[25]);
        EXPECT_TRUE(Same(flash, nvm::kBankBOffset, given, 0x60000, nvm::kBankBytes));
    }
}

TEST(SwqUpdate, WholeImageWriteRewritesTheChecksums) {
    Machine m;
    ASSERT_EQ(m.Open(Device()), PAX_SUCCESS) << m.error();
    const std::vector<uint8_t> before = m.Flash();
    std::vector<uint8_t> image = Image(kNewer);
    image[nvm::kPlatformOffset + 0x30] ^= 0xFF;  // its stored checksums no longer hold
    image[0x50] ^= 0xFF;
    ASSERT_EQ(PaxWriteFlashImage(m.handle(), image.data(), uint32_t(image.size()), nullptr),
              PAX_SUCCESS);
    std::vector<uint8_t> expected = image;
    std::copy(before.begin() + nvm::kSerialsOffset + nvm::kMacRecords,
              before.begin() + nvm::kSerialsOffset + nvm::kMacRecords + 8 * nvm::kPeps,
              expected.begin() + nvm::kSerialsOffset + nvm::kMacRecords);
    std::copy(
        before.begin() + nvm::kSerialsOffset + nvm::kFurtherRecords,
        before.begin() + nvm::kSerialsOffset + nvm::kFurtherRecords + nvm::kFurtherRecordsBytes,
        expected.begin() + nvm::kSerialsOffset + nvm::kFurtherRecords);
    nvm::FixChecksums(&expected);
    EXPECT_TRUE(m.Flash() == expected);
}

TEST(SwqCheck, ValidationOfImagesBeforeAnUpdate) {
    struct Case {
        const char* what;
        void (*change)(std::vector<uint8_t>*);
        PaxStatus status;
    };
    const Case cases[] = {
        {"as made", [](std::vector<uint8_t>*) {}, PAX_SUCCESS},
        {"bank B active",
         [](std::vector<uint8_t>* m) {
             (*m)[11] = 1;
             nvm::FixChecksums(m);
         },
         PAX_FLASH_IMAGE_BAD},
        {"base checksum against bank B",
         [](std::vector<uint8_t>* m) {
             (*m)[11] = 1;
             nvm::FixChecksums(m);
             (*m)[11] = 0;
         },
         PAX_FLASH_IMAGE_BAD},
        {"module 19 changed", [](std::vector<uint8_t>* m) { (*m)[nvm::kPlatformOffset + 9] ^= 1; },
         PAX_FLASH_IMAGE_BAD},
        // Module 18 is rewritten in the update: its checksum is not the image's business.
        {"module 18 changed", [](std::vector<uint8_t>* m) { (*m)[nvm::kSerialsOffset + 9] ^= 1; },
         PAX_SUCCESS},
        // Checksums that hold over modules the update cannot place: one inside another in the
        // image, one without a size, one that would run into the device's next module.
        {"module 19 inside bank A",
         [](std::vector<uint8_t>* m) {
             (*m)[17] = 0x01;
             (*m)[18] = 0x00;
             (*m)[19] = 0x00;
             nvm::FixChecksums(m);
         },
         PAX_FLASH_IMAGE_BAD},
        {"module 18 without a size", [](std::vector<uint8_t>* m) { (*m)[12] = 0xFF; },
         PAX_FLASH_IMAGE_BAD},
        // A bank B that runs past the end of the image and of the flash: the image's locator
        // gives what the file holds of it, which the update would write as the whole bank.
        {"bank B past the image's end",
         [](std::vector<uint8_t>* m) {
             (*m)[25] = 0x0F;
             (*m)[26] = 0x00;
             nvm::FixChecksums(m);
         },
         PAX_FLASH_IMAGE_BAD},
        {"bank A larger than the device's room for it",
         [](std::vector<uint8_t>* m) {
             std::copy(m->begin() + nvm::kBankBOffset,
                       m->begin() + nvm::kBankBOffset + nvm::kBankBytes, m->begin() + 0x60000);
             (*m)[25] = 0x06;
             (*m)[20] = 0x41;
             nvm::FixChecksums(m);
         },
         PAX_FLASH_IMAGE_BAD},
    };
    Machine m;
    ASSERT_EQ(m.Open(Device()), PAX_SUCCESS) << m.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = Image(kNewer);
        c.change(&image);
        EXPECT_EQ(PaxValidateImageForUpdate(m.handle(), 0, image.data(), uint32_t(image.size())),
                  c.status);
        // The shared write refuses what the validation refuses, and writes nothing then.
        if (c.status == PAX_SUCCESS) continue;
        const std::vector<uint8_t> before = m.Flash();
        EXPECT_EQ(PaxWriteSharedFlashImageEx(m.handle(), image.data(), uint32_t(image.size()), 0x02,
                                             nullptr),
                  c.status);
        EXPECT_TRUE(m.Flash() == before);
    }
}

// Whether the flash was held for reading each time a module's comparison began.
std::vector<bool> g_heldAtModule;
PaxSlotVerifyNvmModule g_verifyModule = nullptr;
PaxStatus RecordVerifyModule(PaxAdapterHandle h, const void* image, uint32_t size, uint32_t module,
                             uint32_t* offset, PaxProgressCallback8 progress) {
    g_heldAtModule.push_back(PaxGetAdapterStructure(h)->Flash.ReadOwnershipHeld != 0);
    return g_verifyModule(h, image, size, module, offset, progress);
}

// The verification holds the flash only while it reads a module: between two modules the switch's
// own agent may take it.
TEST(SwqCheck, VerificationTakesTheFlashForEachModulesReadsOnly) {
    Machine m;
    Options options = Device();
    ASSERT_EQ(m.Open(options), PAX_SUCCESS) << m.error();
    PaxDispatchSlots& slots = PaxGetAdapterStructure(m.handle())->Slots;
    g_verifyModule = slots.VerifyNvmModule;
    slots.VerifyNvmModule = RecordVerifyModule;
    g_heldAtModule.clear();
    uint32_t module = 0, offset = 0;
    EXPECT_EQ(PaxVerifyNvm(m.handle(), options.image.data(), uint32_t(options.image.size()),
                           &module, &offset, nullptr),
              PAX_SUCCESS);
    slots.VerifyNvmModule = g_verifyModule;
    EXPECT_EQ(g_heldAtModule, std::vector<bool>(5, false));
    EXPECT_EQ(PaxGetAdapterStructure(m.handle())->Flash.ReadOwnershipHeld, 0);
}

TEST(SwqCheck, VerificationLeavesOutWhatAnUpdateChangesAndComparesBothBanks) {
    struct Case {
        const char* what;
        uint32_t at;      // flash byte changed on the device
        uint32_t module;  // the verification that looks at it
        PaxStatus status;
        uint32_t offset;
    };
    const Case cases[] = {
        {"a MAC record", nvm::kSerialsOffset + 20, 18, PAX_SUCCESS, 0},
        {"a further record", nvm::kSerialsOffset + 100, 18, PAX_SUCCESS, 0},
        {"the board serial", nvm::kSerialsOffset + 80, 18, PAX_FLASH_IMAGE_BAD, 0x50},
        {"the base module's checksum", 126, 17, PAX_SUCCESS, 0},
        {"the eTrack", nvm::kETrack, 17, PAX_FLASH_IMAGE_BAD, nvm::kETrack},
        {"bank B's bytes 126-127", nvm::kBankBOffset + 126, 20, PAX_SUCCESS, 0},
        {"bank A's bytes 126-127", nvm::kBankAOffset + 126, 21, PAX_FLASH_IMAGE_BAD, 126},
        {"bank B's firmware", nvm::kBankBOffset + 0x9000, 20, PAX_FLASH_IMAGE_BAD, 0x9000},
        {"bank A's firmware", nvm::kBankAOffset + 0x9000, 23, PAX_FLASH_IMAGE_BAD, 0x9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        Options options = Device();
        const std::vector<uint8_t> image = options.image;
        options.image[c.at] ^= 0x01;
        ASSERT_EQ(m.Open(options), PAX_SUCCESS) << m.error();
        uint32_t offset = 0xEEEE;
        EXPECT_EQ(PaxVerifyNvmModule(m.handle(), image.data(), uint32_t(image.size()), c.module,
                                     &offset, nullptr),
                  c.status);
        if (c.status != PAX_SUCCESS) {
            EXPECT_EQ(offset, c.offset);
        }
        uint32_t module = 0;
        const PaxStatus whole = PaxVerifyNvm(m.handle(), image.data(), uint32_t(image.size()),
                                             &module, &offset, nullptr);
        EXPECT_EQ(whole, c.status);
        if (c.status != PAX_SUCCESS) {
            EXPECT_EQ(module, c.module == 23 ? 21u : c.module);
        }
    }

    // With bank B active the device fails as a whole, after the other modules compared.
    Machine m;
    nlohmann::json params = kDevice;
    params["active_bank"] = "B";
    Options options = Device(params);
    ASSERT_EQ(m.Open(options), PAX_SUCCESS) << m.error();
    std::vector<uint32_t> progress;
    g_progress = &progress;
    uint32_t module = 0, offset = 0;
    EXPECT_EQ(PaxVerifyNvm(m.handle(), options.image.data(), uint32_t(options.image.size()),
                           &module, &offset, Record),
              PAX_FLASH_IMAGE_BAD);
    g_progress = nullptr;
    EXPECT_EQ(progress, (std::vector<uint32_t>{20, 40, 60, 80}));

    // An image module longer than the device's differs where the device's ends.
    std::vector<uint8_t> longer = Image(kDevice);
    longer[16] = 2;
    EXPECT_EQ(PaxVerifyNvmModule(m.handle(), longer.data(), uint32_t(longer.size()), 19, &offset,
                                 nullptr),
              PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(offset, 0x1000u);
}

}  // namespace
