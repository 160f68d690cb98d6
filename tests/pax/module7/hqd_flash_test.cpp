// The 100 GbE flash through the core's public functions: the slots of each flash mode, the NVM
// modules read, erased and written through the firmware's commands with their completion
// events (and module 13 with the firmware's event after it, early, late or never), the shared
// image write and its verification, and, in blank and debug mode, the raw
// flash through the SPI controller and the flash window mapped at open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pax/adapters/module7/hqd_common.h"
#include "pax/adapters/module7/hqd_controlq.h"
#include "pax/adapters/module7/hqd_i.h"
#include "pax/adapters/module7/hqd_nvm.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxslots.h"
#include "platform/sim/clock.h"
#include "platform/sim/devices/hqd/hqd_model.h"
#include "platform/sim/devices/spi_flash.h"
#include "tests/pax/module7/hqd_fixture.h"

namespace {

using hqdtest::Board;
using hqdtest::HqdModuleTest;
using sim::dev::HqdAdapter;

// The layout these tests count on: two basic banks of 64 KiB from 0, module 7 from 0x20000 to
// 0x3FFFF, and module 13 right behind it up to 0x4FFFF. An image that is to give both modules
// therefore needs at least 0x50000 bytes.
constexpr uint32_t kModule7Start = 0x20000, kModule7Size = 0x20000;
constexpr uint32_t kModule13Start = 0x40000, kModule13Size = 0x10000;
constexpr const char* kSmallPart = "atmel-25fs-family-128k";
// 128 KiB, so this part ends where module 7 would start. It is used for raw images in blank mode,
// where no NVM modules are expected.
constexpr uint32_t kSmallPartSize = 0x20000;

// The progress callback gets a percentage and no context pointer, so the calls are collected in a
// global. It outlives a test case, which is why it is cleared before each write whose progress is
// checked.
std::vector<uint32_t> g_progress;
void Progress(uint32_t percent) {
    g_progress.push_back(percent);
}

// Reads two bytes at byte offset `at` of the command's parameters, in host byte order. The copy
// avoids a misaligned access through a cast pointer.
uint16_t Param16(const HqdAdapter::Command& c, int at) {
    uint16_t v;
    std::memcpy(&v, c.params + at, 2);
    return v;
}

// The NVM erases and updates of a command list, as (opcode, module pointer, offset, length,
// last command).
struct NvmWrite {
    uint16_t opcode;
    // Names the module by the Shadow RAM word that points to it, not by its number: 0x44 for
    // module 7 and 0x42 for module 13.
    uint8_t pointer;
    uint32_t offset;
    // In bytes for an update. A module erase carries 0xFFFF here instead of the module's size.
    uint16_t length;
    bool last;
    // Lets whole lists be compared with EXPECT_EQ, so the order of the commands is checked along
    // with their fields.
    bool operator==(const NvmWrite&) const = default;
};
// Keeps the order in which the firmware took the commands and drops the rest, such as resource
// requests and reads, so a test can compare writes without knowing what else was sent.
std::vector<NvmWrite> NvmWrites(const std::vector<HqdAdapter::Command>& commands) {
    std::vector<NvmWrite> out;
    for (const auto& c : commands)
        if (c.opcode == HQD_AQC_NVM_ERASE || c.opcode == HQD_AQC_NVM_UPDATE)
            out.push_back({c.opcode, c.params[1], HqdModuleTest::Offset(c),
                           HqdModuleTest::Length(c), (c.params[0] & 1) != 0});
    return out;
}
// A module erase and its chunks of 4 KiB.
void ExpectModuleWrite(std::vector<NvmWrite>* out, uint8_t pointer, uint32_t size) {
    // The erase is one complete command of its own and so has the last-command flag set. The flag
    // then stays clear on the updates until the final chunk.
    out->push_back({HQD_AQC_NVM_ERASE, pointer, 0, 0xFFFF, true});
    for (uint32_t at = 0; at < size; at += 4096) {
        // For module 13's 0x10000 bytes this gives 16 updates, and the one at 0xF000 is the last,
        // with length 0x10000 - 0xF000 = 4096. A size that is no multiple of 4096 would end in a
        // shorter chunk.
        const bool last = at + 4096 >= size;
        out->push_back({HQD_AQC_NVM_UPDATE, pointer, at,
                        static_cast<uint16_t>(last ? size - at : 4096), last});
    }
}

// Compares the same offsets on both sides. Neither length is checked, so start + size must lie
// within the flash and within the vector.
bool RangeEquals(const uint8_t* a, const std::vector<uint8_t>& b, uint32_t start, uint32_t size) {
    return std::memcmp(a + start, b.data() + start, size) == 0;
}

// Builds an image of the same size as the current one that differs in its module version. The
// tests need that difference: a module left unwritten must show up as a mismatch when the flash is
// compared or verified.
std::vector<uint8_t> NewerImage(const std::vector<uint8_t>& current) {
    sim::dev::HqdImageSettings settings;
    settings.moduleVersion = 0x0200;
    std::vector<uint8_t> image = sim::dev::MakeHqdImage(current.size(), settings);
    return image;
}

// Opens the adapter once per flash mode and checks which dispatch slots are filled, then makes one
// flash read and tells from the firmware's command list which path it took.
TEST_F(HqdModuleTest, SlotsFollowTheFlashMode) {
    struct Case {
        const char* name;
        nlohmann::json params;
        uint32_t flags;
        uint32_t mode;
        // `modules` expects NVM modules and the shared image write through the firmware; `spi`
        // expects the raw flash slots that go through the SPI controller. Debug mode has both,
        // blank mode only the second.
        bool modules, spi;
    };
    const Case cases[] = {
        {"normal", nlohmann::json::object(), hqdtest::kUpdateFlags, PAX_HQD_FLASH_MODE_NORMAL, true,
         false},
        {"debug",
         {{"debug_mode", true}},
         hqdtest::kUpdateFlags,
         PAX_HQD_FLASH_MODE_DEBUG,
         true,
         true},
        {"blank", {{"blank", true}}, hqdtest::kUpdateFlags, PAX_HQD_FLASH_MODE_BLANK, false, true},
        {"no flash access", nlohmann::json::object(),
         PAX_INIT_EEPROM | PAX_INIT_NEWER_FIRMWARE_INTERFACE, PAX_HQD_FLASH_MODE_NORMAL, false,
         false},
    };
    for (const Case& c : cases) {
        Board board;
        board.params = c.params;
        board.flags = c.flags;
        ASSERT_EQ(Open(board), PAX_SUCCESS) << c.name;
        EXPECT_EQ(PaxGetFlashMode(handle_), c.mode) << c.name;
        EXPECT_EQ(PaxIsFlashModuleSupported(handle_, 7), c.modules) << c.name;
        EXPECT_EQ(PaxIsFlashModuleSupported(handle_, 13), c.modules) << c.name;
        // Module 8 is refused in each mode, so support depends on the module number and not on the
        // mode alone.
        EXPECT_FALSE(PaxIsFlashModuleSupported(handle_, 8)) << c.name;
        const PaxDispatchSlots* s = _PaxGetDispatchSlots(handle_);
        EXPECT_EQ(s->WriteFlashImage != nullptr, c.spi) << c.name;
        EXPECT_EQ(s->GetFlashSize != nullptr, c.spi) << c.name;
        EXPECT_EQ(s->WriteSharedFlashImageEx != nullptr, c.modules) << c.name;
        // A flash read goes to the SPI controller in blank and debug mode, else to the firmware.
        uint16_t word = 0;
        // Throws away what the open sent, so that the list checked after the read holds the read's
        // commands alone.
        NewCommands();
        const bool flash = (c.flags & PAX_INIT_FLASH) != 0;
        EXPECT_EQ(PaxReadFlash16(handle_, 2, &word), flash ? PAX_SUCCESS : PAX_NOT_IMPLEMENTED)
            << c.name;
        if (flash) {
            // The flash read takes a byte offset and ImageWord a word offset: byte 2 is word 1.
            EXPECT_EQ(word, ImageWord(1)) << c.name;
            // No firmware command means that the read went through the SPI controller; at least
            // one means that the firmware did it.
            EXPECT_EQ(NewCommands().empty(), c.spi) << c.name;
        }
        Close();
    }
}

TEST_F(HqdModuleTest, SharedImageWriteUpdatesExactlyTheNamedModules) {
    struct Case {
        uint32_t flags;
        bool module7;
        // With two modules, finishing the first gives 50 and the second 100. With module 7
        // skipped, module 13 is the whole job and gives 100 at once.
        std::vector<uint32_t> progress;  // the family's, then the core's final 100
    };
    const Case cases[] = {{0, true, {50, 100, 100}}, {PAX_HQD_SKIP_MODULE_7, false, {100, 100}}};
    for (const Case& c : cases) {
        ASSERT_EQ(Open(), PAX_SUCCESS);
        // Must follow the open, because image_ is filled there and sets the size of the new image.
        const std::vector<uint8_t> newer = NewerImage(image_);
        g_progress.clear();
        // Simulated time, so the limit below does not depend on how fast the test machine is. At
        // 60 s it lies under the 80 s that a module 13 write waits when the firmware's event never
        // comes, so a missed event would fail here.
        const uint64_t before = sim::Clock::NowNs();
        EXPECT_EQ(
            PaxWriteSharedFlashImageEx(handle_, newer.data(), static_cast<uint32_t>(newer.size()),
                                       c.flags, Progress),
            PAX_SUCCESS)
            << c.flags;
        // Each chunk waits for its completion, and module 13 for the firmware's event soon
        // after its last chunk: nothing waits out a time limit.
        EXPECT_LT(sim::Clock::NowNs() - before, 60'000'000'000ull) << c.flags;
        EXPECT_EQ(g_progress, c.progress) << c.flags;
        const uint8_t* flash = model()->Flash();
        // A skipped module must still hold the old bytes, so the expected source changes with the
        // case.
        EXPECT_TRUE(RangeEquals(flash, c.module7 ? newer : image_, kModule7Start, kModule7Size));
        EXPECT_TRUE(RangeEquals(flash, newer, kModule13Start, kModule13Size));
        EXPECT_TRUE(RangeEquals(flash, image_, 0, 2 * 0x10000)) << "the basic banks stay";

        const auto commands = NewCommands();
        std::vector<NvmWrite> expected;
        // Module 7 goes first and module 13 second; the list comparison fails if that order
        // changes.
        if (c.module7) ExpectModuleWrite(&expected, 0x44, kModule7Size);
        ExpectModuleWrite(&expected, 0x42, kModule13Size);
        EXPECT_EQ(NvmWrites(commands), expected) << c.flags;
        // The writes are sent under the firmware's NVM resource, taken for writing and given back.
        size_t writeGrant = commands.size();
        // The list's size stands for "not found" in both indexes. If no write grant was requested,
        // writeGrant stays at the size and cannot be below firstErase, so the check fails.
        size_t firstErase = commands.size();
        for (size_t i = 0; i < commands.size(); ++i) {
            // Bytes 2 and 3 hold the requested access, and 2 there is a request for writing. Read
            // grants taken earlier are passed over, and the last condition keeps the first match.
            if (commands[i].opcode == HQD_AQC_REQUEST_RESOURCE && Param16(commands[i], 2) == 2 &&
                writeGrant == commands.size())
                writeGrant = i;
            if (commands[i].opcode == HQD_AQC_NVM_ERASE && firstErase == commands.size())
                firstErase = i;
        }
        EXPECT_LT(writeGrant, firstErase);
        EXPECT_FALSE(model()->NvmOwned());
        EXPECT_EQ(model()->LostEvents(), 0u);
        EXPECT_EQ(model()->UnownedWrites(), 0u);

        // Starts at a number that is no module of this device, so that finding 7 below shows the
        // verification filled it in.
        uint32_t failed = 99, offset = 0;
        // Verification compares both modules whatever the write skipped. With module 7 left old it
        // reports a bad image and names module 7.
        EXPECT_EQ(PaxVerifyNvm(handle_, newer.data(), static_cast<uint32_t>(newer.size()), &failed,
                               &offset, nullptr),
                  c.module7 ? PAX_SUCCESS : PAX_FLASH_IMAGE_BAD);
        if (!c.module7) {
            EXPECT_EQ(failed, 7u);
        }
        Close();
    }
}

// Each case makes the write fail in another way, checks how far the damage goes, then reopens
// without the fault on the flash left behind and expects a full write and verification to succeed.
TEST_F(HqdModuleTest, FailedModuleWritesAreReportedAndTheNextWriteCompletes) {
    struct Case {
        const char* name;
        Board board;
        // A failed module update carries the module's number in the status, as in
        // PAX_HQD_MODULE_UPDATE_FAILED | 7. A module that could not be sized gives the plain
        // Shadow RAM read failure instead.
        PaxStatus status;
        bool untouched;  // no byte of the flash changed, not only module 13's
    };
    Board powerCut;
    powerCut.faults = {"flash.power-cut=10"};  // the module's two erases and eight pages
    Board refusing;
    refusing.params["refuse_updates"] = true;
    Board held;
    held.faults = {"flash.no-grant"};
    // The firmware reaches nothing of a part stuck busy since its power-up status write, nor of
    // one behind an SPI controller that stays busy: the Shadow RAM word that sizes the module
    // cannot be read, and nothing is erased.
    Board stuck;
    stuck.faults = {"flash.stuck-busy"};
    Board controllerBusy;
    controllerBusy.faults = {"spi.interface-busy"};
    const Case cases[] = {
        {"power cut", powerCut, PAX_HQD_MODULE_UPDATE_FAILED | 7, false},
        {"firmware refuses", refusing, PAX_HQD_MODULE_UPDATE_FAILED | 7, true},
        {"NVM held by another agent", held, PAX_HQD_MODULE_UPDATE_FAILED | 7, true},
        {"part stuck busy", stuck, PAX_EEPROM_READ_FAILED, true},
        {"controller busy", controllerBusy, PAX_EEPROM_READ_FAILED, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Open(c.board), PAX_SUCCESS) << c.name;
        const std::vector<uint8_t> newer = NewerImage(image_);
        const auto size = static_cast<uint32_t>(newer.size());
        EXPECT_EQ(PaxWriteSharedFlashImageEx(handle_, newer.data(), size, 0, nullptr), c.status)
            << c.name;
        // Module 7 is written first and its failure ends the whole write, so module 13 is intact
        // even after the power cut.
        EXPECT_TRUE(RangeEquals(model()->Flash(), image_, kModule13Start, kModule13Size)) << c.name;
        if (c.untouched) {
            EXPECT_TRUE(
                RangeEquals(model()->Flash(), image_, 0, static_cast<uint32_t>(image_.size())))
                << c.name;
        }
        // Opens with a default board, so the fault is gone, while the flash keeps what the failed
        // write left. The new image was built beforehand and does not depend on that state.
        ASSERT_EQ(Reopen(), PAX_SUCCESS) << c.name;
        EXPECT_EQ(PaxWriteSharedFlashImageEx(handle_, newer.data(), size, 0, nullptr), PAX_SUCCESS)
            << c.name;
        uint32_t failed = 0, offset = 0;
        EXPECT_EQ(PaxVerifyNvm(handle_, newer.data(), size, &failed, &offset, nullptr), PAX_SUCCESS)
            << c.name;
        Close();
    }
}

// The firmware takes NVM erases and updates only from the holder of a write grant of the NVM
// resource: without one, or with a read grant, they are refused and the flash stays as it was.
TEST_F(HqdModuleTest, NvmWritesWithoutAWriteGrantAreRefused) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    // The writes below break that rule on purpose.
    root_.ExpectViolation("without the NVM's write grant");
    // Calls the chip code directly, since the core's public write takes the write grant by itself
    // and would never send these commands without one.
    hqd_hw* hw = &block()->Hw;
    uint8_t zeros[16] = {};
    const struct {
        const char* name;
        uint16_t grant;  // 0: none
    } cases[] = {{"no grant", 0}, {"a read grant", HQD_RESOURCE_READ}};
    // Runs on through both cases, because the model's counter does too: 2 refusals after the first
    // case, 4 after the second.
    uint32_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.grant != 0) {
            ASSERT_EQ(hqd_acquire_nvm(hw, c.grant), HQD_SUCCESS);
        }
        EXPECT_NE(hqd_aq_erase_nvm(hw, HQD_SR_MODULE_13_POINTER, 0, 0xFFFF, true, nullptr),
                  HQD_SUCCESS);
        EXPECT_NE(
            hqd_aq_update_nvm(hw, HQD_SR_MODULE_13_POINTER, 0, sizeof zeros, zeros, true, nullptr),
            HQD_SUCCESS);
        if (c.grant != 0) hqd_release_nvm(hw);
        // Gives one simulated second to a job that might have been started after all, so that its
        // change would be in the flash when it is compared.
        sim::Clock::AdvanceNs(1'000'000'000);
        EXPECT_TRUE(RangeEquals(model()->Flash(), image_, 0, static_cast<uint32_t>(image_.size())));
        refused += 2;
        EXPECT_EQ(model()->UnownedWrites(), refused);
    }
}

// The write must find every module in the image before it erases the first. Otherwise an image cut
// off in module 13 would leave module 7 already replaced.
TEST_F(HqdModuleTest, AnImageThatCannotGiveEveryModuleChangesNothing) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    const std::vector<uint8_t> newer = NewerImage(image_);
    struct Case {
        const char* name;
        uint32_t size;
        PaxStatus status;
    };
    // Only the size passed is cut; the buffer stays whole. At 0x41000 module 7 fits completely and
    // module 13 has 4 KiB of its 64 KiB; at 0x40000 module 13 would start exactly at the end.
    const Case cases[] = {
        {"module 13 runs past the end", kModule13Start + 0x1000, PAX_INVALID_PARAMETER},
        {"module 13 starts past the end", kModule13Start, PAX_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        NewCommands();
        EXPECT_EQ(PaxWriteSharedFlashImageEx(handle_, newer.data(), c.size, 0, nullptr), c.status)
            << c.name;
        EXPECT_TRUE(NvmWrites(NewCommands()).empty()) << c.name;
        EXPECT_TRUE(RangeEquals(model()->Flash(), image_, 0, static_cast<uint32_t>(image_.size())))
            << c.name;
    }
    // Neither basic bank valid: no module at all.
    std::vector<uint8_t> noBank = newer;
    // Byte 0 of each bank, at 0 and 0x10000, belongs to the word that marks the bank valid. A
    // value of 0x40 there counts as valid in these tests and 0x80 does not.
    noBank[0] = noBank[0x10000] = 0x80;
    EXPECT_EQ(PaxWriteSharedFlashImageEx(handle_, noBank.data(),
                                         static_cast<uint32_t>(noBank.size()), 0, nullptr),
              PAX_FLASH_IMAGE_BAD);
}

TEST_F(HqdModuleTest, ModuleWritesAndUpdatesAtAnOffset) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    // 10000 bytes go out as 4096, 4096 and 1808, only the last with the last-command flag.
    std::vector<uint8_t> data(10000);
    // Neighbouring bytes differ (1, 8, 15, ...), so data shifted by a byte would not compare
    // equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    NewCommands();
    ASSERT_EQ(PaxUpdateFlashModule(handle_, 7, data.data(), static_cast<uint32_t>(data.size())),
              PAX_SUCCESS);
    std::vector<NvmWrite> expected = {{HQD_AQC_NVM_ERASE, 0x44, 0, 0xFFFF, true},
                                      {HQD_AQC_NVM_UPDATE, 0x44, 0, 4096, false},
                                      {HQD_AQC_NVM_UPDATE, 0x44, 4096, 4096, false},
                                      {HQD_AQC_NVM_UPDATE, 0x44, 8192, 1808, true}};
    EXPECT_EQ(NvmWrites(NewCommands()), expected);
    EXPECT_EQ(std::memcmp(model()->Flash() + kModule7Start, data.data(), data.size()), 0);

    // At an offset the module is read, merged, erased and written whole.
    const uint8_t patch[6] = {1, 2, 3, 4, 5, 6};
    // A copy, because Flash() points at the model's live contents, which the update is about to
    // change.
    std::vector<uint8_t> before(model()->Flash() + kModule13Start,
                                model()->Flash() + kModule13Start + kModule13Size);
    // The slot is called directly because it takes an offset within the module, which
    // PaxUpdateFlashModule does not.
    PaxSlotUpdateFlashModule update = _PaxGetDispatchSlots(handle_)->UpdateFlashModule;
    ASSERT_EQ(update(handle_, 13, 0x100, patch, sizeof patch), PAX_SUCCESS);
    // Applies the same change to the copy. The comparison over the full 64 KiB then also shows
    // that the bytes around 0x100 to 0x105 survived the erase.
    std::memcpy(before.data() + 0x100, patch, sizeof patch);
    EXPECT_EQ(std::memcmp(model()->Flash() + kModule13Start, before.data(), before.size()), 0);

    struct Bad {
        uint32_t module, offset, size;
        PaxStatus status;
    };
    // Module 0 cannot be updated this way. For module 13 the range must end within 0x10000: 0xFFFC
    // + 8 gives 0x10004, and offset 0x10000 leaves no room for even one byte.
    const Bad bad[] = {
        {0, 0, 16, PAX_INVALID_PARAMETER},
        {13, kModule13Size - 4, 8, PAX_FLASH_IMAGE_BAD},
        {13, kModule13Size, 1, PAX_FLASH_IMAGE_BAD},
    };
    // Empties the list of the update above, so that the check after the loop sees only what the
    // refused calls sent.
    NewCommands();
    for (const Bad& b : bad)
        EXPECT_EQ(update(handle_, b.module, b.offset, patch, b.size), b.status) << b.module;
    EXPECT_TRUE(NvmWrites(NewCommands()).empty());
}

// Once module 13 is written the firmware sends one more update event of its own; the write
// takes it (up to 80 s) before it returns, so that no event of it is left for a later command,
// and passes whenever or whether it comes.
TEST_F(HqdModuleTest, AModule13WriteWaitsForTheFirmwaresEventAfterIt) {
    constexpr uint64_t kSecondNs = 1'000'000'000;
    struct Case {
        const char* name;
        nlohmann::json done;  // the model's module13_done_ms
        uint64_t waitNs;      // the write's time beyond that of its chunks
    };
    // The early case has to stay first: its duration becomes the baseline for the other two. The
    // model takes milliseconds, so 30000 is the 30 s expected beside it, and "never" leads to the
    // full 80 s.
    const Case cases[] = {
        {"the event early", 0, 0},
        {"the event late", 30000, 30 * kSecondNs},
        {"no event", "never", 80 * kSecondNs},
    };
    const std::vector<uint8_t> data(8192, 0x5A);
    uint64_t chunksNs = 0;  // the early case's time: the erase and the chunks alone
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        board.params["module13_done_ms"] = c.done;
        ASSERT_EQ(Open(board), PAX_SUCCESS);
        const uint64_t before = sim::Clock::NowNs();
        EXPECT_EQ(
            PaxUpdateFlashModule(handle_, 13, data.data(), static_cast<uint32_t>(data.size())),
            PAX_SUCCESS);
        const uint64_t took = sim::Clock::NowNs() - before;
        // Set once, by the first case; zero means not measured yet.
        if (chunksNs == 0) chunksNs = took;
        // The tolerance is 0.1 s below and 0.5 s above. For the late event the write must take
        // between 29.9 s and 30.5 s more than the baseline.
        EXPECT_GE(took + kSecondNs / 10, chunksNs + c.waitNs);
        EXPECT_LE(took, chunksNs + c.waitNs + kSecondNs / 2);
        // Nothing of the write waits in the receive queue, however long one looks.
        sim::Clock::AdvanceNs(100 * kSecondNs);
        hqd_rq_event_info event{};
        // "No work" is the answer of an empty receive queue. Any other result means that an event
        // was left behind, and its opcode is printed.
        EXPECT_EQ(hqd_clean_rq_elem(&block()->Hw, &block()->Hw.adminq, &event, nullptr),
                  HQD_ERR_ADMIN_QUEUE_NO_WORK)
            << std::hex << event.desc.opcode;
        Close();
    }
    // Module 7 gets no such event and waits for none.
    Board board;
    board.params["module13_done_ms"] = "never";
    ASSERT_EQ(Open(board), PAX_SUCCESS);
    const uint64_t before = sim::Clock::NowNs();
    EXPECT_EQ(PaxUpdateFlashModule(handle_, 7, data.data(), static_cast<uint32_t>(data.size())),
              PAX_SUCCESS);
    // A wait for the missing event would cost 80 s, so 10 s tells the two behaviours apart with
    // room for the erase and the chunks.
    EXPECT_LT(sim::Clock::NowNs() - before, 10 * kSecondNs);
}

TEST_F(HqdModuleTest, ModuleReadsThroughTheFirmware) {
    Board board;
    ASSERT_EQ(Open(board), PAX_SUCCESS);
    std::vector<uint8_t> buffer(300, 0);
    // Starts 128 bytes before a 4 KiB boundary (0xF80 + 128 = 0x1000) and runs 172 bytes past it,
    // so the result must be joined correctly across the boundary.
    EXPECT_EQ(PaxReadFlashModule(handle_, 13, 0xF80, buffer.data(), 300), PAX_SUCCESS);
    EXPECT_TRUE(std::memcmp(buffer.data(), image_.data() + kModule13Start + 0xF80, 300) == 0);
    // 100 bytes remain at this offset and 101 are asked for: the read is refused, not shortened.
    EXPECT_EQ(PaxReadFlashModule(handle_, 13, kModule13Size - 100, buffer.data(), 101),
              PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadFlashModule(handle_, 5, 0, buffer.data(), 4), PAX_WRONG_MODULE_FOR_DEVICE);
    // A read under ownership the caller already holds goes ahead, and leaves it held.
    ASSERT_EQ(PaxAcquireFlashOwnership(handle_, false), PAX_SUCCESS);
    uint32_t dword = 0;
    EXPECT_EQ(PaxReadFlash32(handle_, kModule7Start, &dword), PAX_SUCCESS);
    EXPECT_EQ(std::memcmp(&dword, image_.data() + kModule7Start, 4), 0);
    EXPECT_EQ(PaxReadFlashModule(handle_, 0, 0x40, buffer.data(), 4), PAX_SUCCESS);
    EXPECT_EQ(std::memcmp(buffer.data(), image_.data() + 0x40, 4), 0);
    EXPECT_EQ(PaxGetAdapterStructure(handle_)->Flash.ReadOwnershipHeld, 1);
    EXPECT_EQ(PaxReleaseFlashOwnership(handle_), PAX_SUCCESS);

    Close();
    // The same board is opened again with a fault that the open gets through, so the failure
    // appears in the flash read itself.
    board.faults = {"flash.refuse-command"};
    ASSERT_EQ(Open(board), PAX_SUCCESS);
    EXPECT_EQ(PaxReadFlash32(handle_, 0, &dword), PAX_FLASH_READ_FAILED);
}

// Covers three sources of a module's place and size: the device's own image, its Shadow RAM words,
// and an image in a buffer.
TEST_F(HqdModuleTest, ModuleOffsetsAndSizes) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint16_t>> words;  // changes to the device's image
        uint32_t module;
        PaxStatus status;
        uint32_t offset;
    };
    // The words are changes to the default image, whose bank 0 is valid and bank 1 is not. Making
    // word 0 0x0080 invalidates bank 0, and 0x0040 at word 0x8000 (byte 0x10000) validates bank 1,
    // so module 0 moves there.
    const Case cases[] = {
        {"bank 0 valid", {}, 0, PAX_SUCCESS, 0},
        {"bank 1 valid", {{0, 0x0080}, {0x8000, 0x0040}}, 0, PAX_SUCCESS, 0x10000},
        {"no bank valid", {{0, 0x0080}}, 0, PAX_FLASH_IMAGE_BAD, 0x5555},
        {"module 7", {}, 7, PAX_SUCCESS, kModule7Start},
        {"module 13", {}, 13, PAX_SUCCESS, kModule13Start},
        {"module 13 absent", {{0x42, 0xFFFF}}, 13, PAX_FLASH_INDEX_OUT_OF_RANGE, 0x5555},
    };
    for (const Case& c : cases) {
        Board board;
        board.words = c.words;
        ASSERT_EQ(Open(board), PAX_SUCCESS) << c.name;
        // A marker value: a failed lookup must leave the caller's variable alone, so the failing
        // cases expect 0x5555 back.
        uint32_t offset = 0x5555;
        EXPECT_EQ(PaxGetFlashModuleOffset(handle_, c.module, &offset), c.status) << c.name;
        EXPECT_EQ(offset, c.offset) << c.name;
        Close();
    }
    ASSERT_EQ(Open(), PAX_SUCCESS);
    uint32_t size = 0;
    for (auto [module, expected] :
         {std::pair{0u, 0x10000u}, {7u, kModule7Size}, {13u, kModule13Size}}) {
        EXPECT_EQ(PaxGetFlashModuleSize(handle_, module, &size), PAX_SUCCESS);
        EXPECT_EQ(size, expected) << module;
    }
    // An image made by hand with just the words the lookup needs. Byte 0 marks bank 0 valid, and
    // bytes 0x8A and 0x8B hold module 7's size, 0x0020 in units of 4 KiB: 32 * 4096 = 0x20000.
    std::vector<uint8_t> image(0x50000, 0xFF);
    image[0] = 0x40;
    image[0x8A] = 0x20;
    image[0x8B] = 0x00;
    EXPECT_EQ(PaxGetFlashModuleSizeFromBuffer(handle_, 7, image.data(), 0x50000, &size),
              PAX_SUCCESS);
    EXPECT_EQ(size, 0x20000u);
    // Pointer words inside an image: in 4 KiB units with bit 15, else in words.
    struct Pointer {
        uint16_t word;
        PaxStatus status;
        uint32_t start;
    };
    // 0x8003 gives 3 * 0x1000 = 0x3000 and 0x0100 gives 0x100 * 2 = 0x200. 0xFFFF means no module.
    // 0x804F gives 0x4F000, and 64 KiB from there ends at 0x5F000, past the image's 0x50000.
    for (const Pointer& p :
         {Pointer{0x8003, PAX_SUCCESS, 0x3000}, Pointer{0x0100, PAX_SUCCESS, 0x200},
          Pointer{0xFFFF, PAX_FLASH_INDEX_OUT_OF_RANGE, 0},
          Pointer{0x804F, PAX_INVALID_PARAMETER, 0}}) {
        std::memcpy(&image[0x84], &p.word, 2);  // module 13's pointer word
        const void* data = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(PaxGetModuleFromComboImage(handle_, 13, image.data(), 0x50000, &data, &length),
                  p.status)
            << std::hex << p.word;
        if (p.status == PAX_SUCCESS) {
            // The module comes back as a pointer into the caller's image, not as a copy, so it is
            // valid only as long as that buffer.
            EXPECT_EQ(static_cast<const uint8_t*>(data) - image.data(), p.start)
                << std::hex << p.word;
            EXPECT_EQ(length, kModule13Size) << "the device's size";
        }
    }
}

TEST_F(HqdModuleTest, FlashWindowIsMappedAtOpen) {
    for (bool exposed : {true, false}) {
        Board board;
        board.params["flash_exposed"] = exposed;
        ASSERT_EQ(Open(board), PAX_SUCCESS);
        const PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle_);
        // A reference into the open adapter's structure, to be used before Close.
        const FlashInfo& f = adapter->Flash;
        EXPECT_EQ(f.FlashId, 0xFAFA);
        // The window starts 16 MiB into the register BAR. Without it both the physical address and
        // the mapping are zero.
        EXPECT_EQ(f.FlashBarAddress, exposed ? adapter->RegisterPhysicalAddress + 0x1000000 : 0);
        EXPECT_EQ(f.FlashAddress != nullptr, exposed);
        uint32_t size = 0;
        // Succeeds in normal mode even though no size slot is set there; a flash that is not
        // exposed reports size 0, not an error.
        EXPECT_EQ(PaxGetFlashSize(handle_, &size), PAX_SUCCESS);
        EXPECT_EQ(size, exposed ? image_.size() : 0u);
        if (exposed) {
            uint32_t dword = 0;
            EXPECT_EQ(PaxMemReadFlash32(handle_, kModule13Start + 8, &dword), PAX_SUCCESS);
            EXPECT_EQ(std::memcmp(&dword, image_.data() + kModule13Start + 8, 4), 0);
        }
        Close();
    }
}

TEST_F(HqdModuleTest, BlankNvmTakesARawImageThroughTheSpiController) {
    struct Case {
        const char* name;
        bool callerOwns;
    };
    for (const Case& c :
         {Case{"ownership taken by the write", false}, Case{"ownership the caller holds", true}}) {
        Board board;
        board.params["blank"] = true;
        board.part = kSmallPart;
        ASSERT_EQ(Open(board), PAX_SUCCESS) << c.name;
        uint32_t size = 0;
        ASSERT_EQ(PaxGetFlashSize(handle_, &size), PAX_SUCCESS);
        EXPECT_EQ(size, kSmallPartSize) << "the part's size, found by probing";
        std::vector<uint8_t> raw(size);
        // Counts up within each group of eight bytes and moves by 13 from group to group: byte 9
        // is 13 + 1 = 14. Bytes written at a wrong place nearby then fail the comparison.
        for (uint32_t i = 0; i < size; ++i) raw[i] = static_cast<uint8_t>((i >> 3) * 13 + (i & 7));
        // Two 4 KiB stretches of 0xFF, the erased state of flash, so the image reads back right
        // whether the write programs them or passes over them.
        for (uint32_t i = 0x1000; i < 0x3000; ++i) raw[i] = 0xFF;  // left erased
        if (c.callerOwns) {
            // Passing true takes ownership for writing.
            ASSERT_EQ(PaxAcquireFlashOwnership(handle_, true), PAX_SUCCESS);
        }
        g_progress.clear();
        EXPECT_EQ(PaxWriteFlashImage(handle_, raw.data(), size, Progress), PAX_SUCCESS) << c.name;
        ASSERT_FALSE(g_progress.empty());
        EXPECT_EQ(g_progress.back(), 100u);
        std::vector<uint8_t> back(size, 0);
        // In: the room in the buffer.
        uint32_t length = size;
        EXPECT_EQ(PaxReadFlashImage(handle_, back.data(), &length, nullptr), PAX_SUCCESS);
        EXPECT_EQ(back, raw) << c.name;
        // The write leaves ownership as it found it: released if it took it itself, still held if
        // the caller had it.
        EXPECT_EQ(PaxGetAdapterStructure(handle_)->Flash.WriteOwnershipHeld, c.callerOwns ? 1 : 0)
            << c.name;
        // An image the flash cannot hold changes nothing.
        const uint64_t erases = model()->PartStats().erases;
        std::vector<uint8_t> large(size + 4, 0);
        EXPECT_EQ(PaxWriteFlashImage(handle_, large.data(), size + 4, nullptr),
                  PAX_FLASH_TOO_SMALL);
        EXPECT_EQ(model()->PartStats().erases, erases);
        Close();
    }
}

TEST_F(HqdModuleTest, FlashSizeIsFoundByProbing) {
    struct Case {
        const char* part;
        bool debug;
        uint32_t size;
    };
    const Case cases[] = {
        {kSmallPart, false, kSmallPartSize},
        {"mx-25l-family-512k", false, 0x80000},
        {"winbond-w25q-family-1m", false, 0x100000},
        {"winbond-w25q-family-4m", true, 0x400000},
    };
    for (const Case& c : cases) {
        Board board;
        board.part = c.part;
        // Both modes reach the part through the SPI controller, which probing needs; the key
        // chosen here decides which one the board starts in.
        board.params[c.debug ? "debug_mode" : "blank"] = true;
        ASSERT_EQ(Open(board), PAX_SUCCESS) << c.part;
        uint32_t size = 0;
        EXPECT_EQ(PaxGetFlashSize(handle_, &size), PAX_SUCCESS) << c.part;
        EXPECT_EQ(size, c.size) << c.part;
        if (c.debug) {
            // In debug mode the private block also records that the size was found anew.
            EXPECT_EQ(block()->FlashSizeRediscovered, 1) << c.part;
        }
        Close();
    }
}

TEST_F(HqdModuleTest, SpiControllerFailures) {
    struct Case {
        const char* name;
        std::string fault;
        PaxStatus read, erase;
    };
    const Case cases[] = {
        {"controller busy", "spi.interface-busy", PAX_RESOURCE_UNAVAILABLE, PAX_FLASH_ERASE_FAILED},
        {"controller refuses", "spi.refuse-command", PAX_FLASH_READ_FAILED, PAX_FLASH_ERASE_FAILED},
    };
    for (const Case& c : cases) {
        Board board;
        board.params["debug_mode"] = true;
        ASSERT_EQ(Open(board), PAX_SUCCESS) << c.name;
        std::string error;
        // Injected after the open, so the adapter comes up normally and the fault meets only the
        // read and the erase below.
        ASSERT_TRUE(model()->InjectFault(c.fault, &error)) << error;
        uint32_t dword = 0;
        // A read tells a busy controller from one that refuses the command; the erase reports the
        // same failure for both.
        EXPECT_EQ(PaxReadFlash32(handle_, 0, &dword), c.read) << c.name;
        EXPECT_EQ(PaxEraseFlashImage(handle_), c.erase) << c.name;
        Close();
    }
    // A failed image write keeps the write ownership it took; releasing the adapter gives the
    // firmware's NVM resource back.
    {
        Board board;
        board.params["debug_mode"] = true;
        // Set from the start here: the open still succeeds, and the image write stops at its
        // erase.
        board.faults = {"spi.refuse-command"};
        ASSERT_EQ(Open(board), PAX_SUCCESS);
        const uint8_t data[4] = {0, 1, 2, 3};
        EXPECT_EQ(PaxWriteFlashImage(handle_, data, sizeof data, nullptr), PAX_FLASH_ERASE_FAILED);
        EXPECT_TRUE(model()->NvmOwned());
        ASSERT_EQ(PaxReleaseAdapter(handle_), PAX_SUCCESS);
        // The adapter is already released, so the handle is cleared before Close and TearDown run.
        // The model belongs to the machine and can still be asked afterwards.
        handle_ = nullptr;
        EXPECT_FALSE(model()->NvmOwned());
        Close();
    }
    // A part that takes no write enable: the controller's write ends with its SPI error.
    Board board;
    board.params["blank"] = true;
    board.part = kSmallPart;
    board.faults = {"flash.refuse-write-enable"};
    ASSERT_EQ(Open(board), PAX_SUCCESS);
    const uint8_t data[4] = {0, 1, 2, 3};
    // With PAX_HQD_KEEP_FLASH_CONTENTS the failure is not reported as an erase failure, as for the
    // plain write above, but with the status that a read refused by the controller gives.
    EXPECT_EQ(
        PaxWriteFlashImageEx(handle_, data, sizeof data, PAX_HQD_KEEP_FLASH_CONTENTS, nullptr),
        PAX_FLASH_READ_FAILED);
}

}  // namespace
