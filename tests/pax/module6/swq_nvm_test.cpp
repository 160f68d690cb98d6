// The switch host's flash writes and erases and its NVM modules, through the core's public
// functions on the switch host model: region writes on parts of different page and erase sizes,
// single writes, the module layout in the flash and in an image, the checksums, the MAC address
// of the PEP's record, the ETrack id and NVM version, and what the SPI controller, the flash
// semaphore and the part's faults do to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pax/adapters/module6/swq_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxprivate.h"
#include "platform/sim/clock.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/devices/swq/swq_nvm_image.h"
#include "tests/pax/module6/swq_machine.h"

namespace {

namespace nvm = sim::dev::swq::nvm;
using swqtest::Machine;
using swqtest::Options;

// Repeatable filler: the same size and seed give the same bytes, so a test can rebuild its data
// instead of keeping it. Each byte comes from bits 16 to 23 of the state because the low bits of
// such a generator repeat after a short cycle. Seed 7, for example, steps to 0xCC6C5534 and gives
// 0x6C first.
std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

// A VPD whose read-only resource names the PEP (keyword VP, one digit).
std::string PepVpd(char digit) {
    // The digit goes in as its character code, so '2' adds 32. It takes one byte whichever digit
    // it is, which keeps the lengths written before it right.
    char text[80];
    std::snprintf(text, sizeof text, "820400484f5354900a00534e020000565002%02x0078", digit);
    return text;
}

// Builds the model's NVM in memory, so that a test can damage single bytes before Open puts the
// image into the flash file.
std::vector<uint8_t> ExampleImage(const nlohmann::json& params = nlohmann::json::object()) {
    nvm::Contents contents;
    std::string error;
    EXPECT_TRUE(nvm::ContentsFromParams(params, &contents, &error)) << error;
    return nvm::MakeImage(contents);
}

// A part whose row programs by words, as the identification would leave it had it found the
// row: the SST 25VF080B's row applied to the part it names.
void ApplyWordProgramRow(PaxAdapterHandle handle) {
    // The ASSERTs here end only this helper, not the test that called it.
    uint16_t id = 0xBF8E;
    const PaxFlashIdEntry* row = nullptr;
    ASSERT_TRUE(PaxGetFlashInfoById(&id, &row));
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    adapter->Flash.FlashId = id;
    // The row's status-register write reaches the part under the flash, as in the open.
    ASSERT_EQ(PaxAcquireFlashOwnership(handle, true), PAX_SUCCESS);
    // EXPECT and not ASSERT: a failure must still reach the release below, or the flash would stay
    // owned.
    EXPECT_EQ(PaxSetFlashInfo(adapter, row, 0x100000), PAX_SUCCESS);
    PaxReleaseFlashOwnership(handle);
}

// Writes a region into a flash full of noise and compares the whole flash afterwards. With noise
// everywhere, a neighbouring byte that was erased and not put back shows up, which it would not in
// a blank flash.
TEST(SwqFlashWrite, RegionWritesOnPartsOfDifferentPageAndEraseSizes) {
    struct Case {
        const char* part;
        bool wordRow;
        uint32_t offset, length;
        const char* what;
    };
    // The last row starts at 0x3A02 and ends at 0x3A02 + 0x1C00 = 0x5602, so neither end falls on
    // a page or a 4 KiB sector. The bytes from 0x3000 to 0x3A01 and from 0x5602 to 0x5FFF share
    // sectors with the region and have to survive its erases.
    const Case cases[] = {
        {"winbond-w25q-family-1m", false, 0x3000, 0x2000, "256-byte pages, 4 KiB sectors"},
        {"mx-25l-family-1m", false, 0x3000, 0x2000, "its row names 4 KiB pages: 256 per program"},
        {"numonyx-m45pe-family-1m", false, 0x3000, 0x2000, "256-byte pages erased one by one"},
        {"spansion-s25fl032p", false, 0x3000, 0x2000, "a 4 MiB part behind the 1 MiB NVM"},
        {"sst-25vf080b", true, 0x3000, 0x2000, "a word-program part"},
        {"mx-25l-family-1m", false, 0x3A02, 0x1C00, "a region ending inside a sector"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.part) + ": " + c.what);
        Machine m;
        Options setup;
        setup.part = c.part;
        setup.image = Noise(sim::dev::FindSpiFlashPart(c.part)->size, 7);
        ASSERT_EQ(m.Open(setup), PAX_SUCCESS) << m.error();
        if (c.wordRow) ApplyWordProgramRow(m.handle());
        // Read back after the open and the row change, so the comparison below covers the region
        // write alone.
        std::vector<uint8_t> expected = m.Flash();
        const std::vector<uint8_t> data = Noise(c.length, 99);
        std::copy(data.begin(), data.end(), expected.begin() + c.offset);

        ASSERT_EQ(PaxWriteFlashRegion(m.handle(), data.data(), c.length, c.offset, nullptr),
                  PAX_SUCCESS);
        uint32_t mismatch = 0;
        // The buffer starts at flash address 0, not at the region, and the count given is the
        // region's end: 0x3000 + 0x2000 = 0x5000 in the first row.
        EXPECT_EQ(PaxVerifyFlash(m.handle(), c.offset, expected.data(), c.offset + c.length,
                                 &mismatch, nullptr),
                  PAX_SUCCESS)
            << "at " << mismatch;
        // Nothing outside the region changed, the rest of the erased sectors included.
        const std::vector<uint8_t> after = m.Flash();
        // Both vectors come from the same file and have the same length, which this form of
        // mismatch needs. It yields the first differing address for the message, where comparing
        // the vectors with EXPECT_EQ would print their contents.
        const auto first = std::mismatch(after.begin(), after.end(), expected.begin());
        EXPECT_TRUE(first.first == after.end())
            << "flash differs at " << first.first - after.begin();

        // An erase that would pass the end of the family's NVM is refused and erases nothing.
        EXPECT_EQ(PaxEraseFlashRegion(m.handle(), 0xFF000, 0x2000), PAX_INVALID_PARAMETER);
        // 0xFF000 + 0x2000 is 0x101000, past the 1 MiB NVM, though on the 4 MiB part the range
        // would still fit. The sector at 0xFF000 lies inside the NVM and has to stay as it was
        // too.
        EXPECT_TRUE(m.Flash() == after);
    }
}

// The rows share one machine and write to separate addresses. The flash starts out all 0xFF
// because programming can only clear bits, and these writes are tried without an erase before
// them.
TEST(SwqFlashWrite, SingleWritesAreLittleEndianAndKeepToTheirPage) {
    struct Case {
        uint32_t address;
        uint32_t value;
        uint32_t bytes;
    };
    // In the second row the low bytes D4 and C3 belong at 0x30FE and 0x30FF, and B2 and A1 at
    // 0x3100 and 0x3101. A single program would wrap to the start of the page at 0x3000 instead.
    const Case cases[] = {
        {0x3000, 0x11223344, 4},
        {0x30FE, 0xA1B2C3D4, 4},  // crosses a page boundary: two programs
        {0x3201, 0x5566, 2},
        {0x3302, 0x77, 1},
    };
    Machine m;
    Options setup;
    setup.image = std::vector<uint8_t>(0x100000, 0xFF);
    ASSERT_EQ(m.Open(setup), PAX_SUCCESS) << m.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        PaxStatus status = c.bytes == 4 ? PaxWriteFlash32(m.handle(), c.address, c.value)
                           : c.bytes == 2
                               ? PaxWriteFlash16(m.handle(), c.address, uint16_t(c.value))
                               : PaxWriteFlash8(m.handle(), c.address, uint8_t(c.value));
        ASSERT_EQ(status, PAX_SUCCESS);
        const std::vector<uint8_t> flash = m.Flash();
        for (uint32_t i = 0; i < c.bytes; ++i)
            EXPECT_EQ(flash[c.address + i], uint8_t(c.value >> (8 * i))) << "byte " << i;
        // The byte after the value is still erased, so a short write did not spill over.
        EXPECT_EQ(flash[c.address + c.bytes], 0xFF);
        uint32_t back = 0;
        ASSERT_EQ(PaxReadFlash32(m.handle(), c.address, &back), PAX_SUCCESS);
        // The read takes four bytes whatever the width written: at 0x3201 it gives 0xFFFF5566, and
        // the mask (1 << 16) - 1 leaves 0x5566. Four bytes have a mask of their own because
        // shifting a 32-bit value by 32 is undefined.
        EXPECT_EQ(back & (c.bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * c.bytes)) - 1), c.value);
    }
}

// ---- Module layout and checksums -----------------------------------------------------------

TEST(SwqModules, TheLayoutOfTheFlash) {
    Machine m;
    ASSERT_EQ(m.Open({}), PAX_SUCCESS) << m.error();
    struct Case {
        uint32_t id;
        PaxStatus status;
        uint32_t size, offset, pointer;
    };
    // The last column is where the layout keeps the module's pointer, not the pointer's value.
    // These places are four bytes apart, but the ids do not follow their order: 20 is bank B with
    // its pointer at 25, and 21 is bank A with its pointer at 21. Ids 16 and 22 lie just outside
    // the range.
    const Case cases[] = {
        {17, PAX_SUCCESS, 0x1000, 0, 0},
        {18, PAX_SUCCESS, 0x1000, nvm::kSerialsOffset, 13},
        {19, PAX_SUCCESS, 0x1000, nvm::kPlatformOffset, 17},
        {20, PAX_SUCCESS, nvm::kBankBytes, nvm::kBankBOffset, 25},
        {21, PAX_SUCCESS, nvm::kBankBytes, nvm::kBankAOffset, 21},
        {16, PAX_INVALID_PARAMETER, 0, 0, 0},
        {22, PAX_INVALID_PARAMETER, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        uint32_t size = 0, offset = 0, pointer = 0;
        EXPECT_EQ(PaxGetFlashModuleSize(m.handle(), c.id, &size), c.status);
        EXPECT_EQ(PaxGetFlashModuleOffset(m.handle(), c.id, &offset), c.status);
        EXPECT_EQ(PaxGetFlashModulePointer(m.handle(), c.id, &pointer), c.status);
        EXPECT_EQ(PaxIsFlashModuleSupported(m.handle(), c.id), c.status == PAX_SUCCESS);
        // For a refused id only the status counts; what the calls leave in the outputs is not
        // checked.
        if (c.status != PAX_SUCCESS) continue;
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(pointer, c.pointer);
    }
    EXPECT_TRUE(PaxIsFlashModuleSupported(m.handle(), 23));
    std::vector<uint8_t> module(0x1000);
    ASSERT_EQ(PaxReadFlashModule(m.handle(), 18, 0, module.data(), 0x1000), PAX_SUCCESS);
    EXPECT_TRUE(std::equal(module.begin(), module.end(), m.Flash().begin() + nvm::kSerialsOffset));
    // A read past the module's end is cut to the module and the rest of the buffer is 0xFF.
    std::vector<uint8_t> tail(0x20, 0);
    ASSERT_EQ(PaxReadFlashModule(m.handle(), 18, 0xFF0, tail.data(), 0x20), PAX_SUCCESS);
    // Offset 0xFF0 plus index 0xF is 0xFFF, the module's last byte, so index 0x10 is the first one
    // beyond it.
    EXPECT_EQ(tail[0xF], m.Flash()[nvm::kSerialsOffset + 0xFFF]);
    EXPECT_EQ(tail[0x10], 0xFF);
    // A read that starts exactly at the module's end is refused, not cut down to nothing.
    EXPECT_EQ(PaxReadFlashModule(m.handle(), 18, 0x1000, tail.data(), 4), PAX_INVALID_PARAMETER);
}

TEST(SwqModules, ActiveBankAndDamagedLayoutFields) {
    struct Case {
        uint32_t at;
        uint8_t value;
        bool bankA;
        uint32_t module;
        PaxStatus size;
    };
    // Byte 11 selects the bank by its lowest bit: 0x00 and 0xFE both mean bank A, and 0x01 means
    // bank B. The last two rows damage a size byte, which stands just before the module's pointer:
    // 16 before 17, and 12 before 13.
    const Case cases[] = {
        {11, 0x00, true, 19, PAX_SUCCESS},
        {11, 0xFE, true, 19, PAX_SUCCESS},
        {11, 0x01, false, 19, PAX_SUCCESS},
        {16, 0xFF, true, 19, PAX_SHADOW_RAM_POINTERS_CORRUPTED},  // module 19's size byte
        {12, 0x00, true, 18, PAX_SHADOW_RAM_POINTERS_CORRUPTED},  // module 18's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + "=" + std::to_string(c.value));
        Machine m;
        Options setup;
        setup.image = ExampleImage();
        setup.image[c.at] = c.value;
        // A damaged layout field must not keep the function from opening; the error belongs to the
        // calls that ask for the module.
        ASSERT_EQ(m.Open(setup), PAX_SUCCESS) << m.error();
        EXPECT_EQ(_PaxSwqIsBankAActive(m.handle()), c.bankA);
        uint32_t size = 0;
        EXPECT_EQ(PaxGetFlashModuleSize(m.handle(), c.module, &size), c.size);
        if (c.size == PAX_SUCCESS) continue;
        std::vector<uint8_t> module(0x1000, 0);
        // Reading reports a bad parameter here, while the write and the checksum update pass on
        // the layout's own status.
        EXPECT_EQ(PaxReadFlashModule(m.handle(), c.module, 0, module.data(), 0x1000),
                  PAX_INVALID_PARAMETER);
        EXPECT_EQ(_PaxSwqWriteFlashModule(m.handle(), c.module, module.data(), 0x1000), c.size);
        EXPECT_EQ(PaxUpdateFlashModuleChecksum(m.handle(), c.module), c.size);
        // The refused write carried zeros and the refused update a new checksum, so either one
        // reaching the flash would break this equality.
        EXPECT_TRUE(m.Flash() == setup.image);
    }
}

// The same modules are looked up in a buffer the caller holds. The layout is that of the image,
// and the size given decides how much of a module may be handed out.
TEST(SwqModules, ModulesInsideAnImage) {
    Machine m;
    ASSERT_EQ(m.Open({}), PAX_SUCCESS) << m.error();
    const std::vector<uint8_t> image = ExampleImage();
    struct Case {
        const char* what;
        uint32_t size;  // of the image given
        uint32_t id;
        PaxStatus status;
        uint32_t offset, length;
    };
    const uint32_t bEnd = nvm::kBankBOffset + 0x1000;
    // An image may stop inside bank B, and the length is then what remains, 0x1000 bytes, while
    // stopping inside bank A makes it bad. With 4095 bytes the image is one short of the
    // 0x1000-byte base module, and every module asked for is refused.
    const Case cases[] = {
        {"whole image, base", uint32_t(image.size()), 17, PAX_SUCCESS, 0, 0x1000},
        {"whole image, bank A", uint32_t(image.size()), 21, PAX_SUCCESS, nvm::kBankAOffset,
         nvm::kBankBytes},
        {"ends inside bank B: cut", bEnd, 20, PAX_SUCCESS, nvm::kBankBOffset, 0x1000},
        {"ends inside bank B: module 19 whole", bEnd, 19, PAX_SUCCESS, nvm::kPlatformOffset,
         0x1000},
        {"ends inside bank A", nvm::kBankAOffset + 0x1000, 21, PAX_FLASH_IMAGE_BAD, 0, 0},
        {"4095 bytes", 4095, 17, PAX_FLASH_IMAGE_BAD, 0, 0},
        {"4095 bytes", 4095, 18, PAX_FLASH_IMAGE_BAD, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.id));
        const void* module = nullptr;
        // Starts at a value no row expects, so a successful call has to set it.
        uint32_t length = 0xAAAA;
        EXPECT_EQ(
            PaxGetModuleFromComboImage(m.handle(), c.id, image.data(), c.size, &module, &length),
            c.status);
        if (c.status != PAX_SUCCESS) continue;
        // The result points into the caller's image and is no copy, so it is valid only as long as
        // that buffer.
        EXPECT_EQ(static_cast<const uint8_t*>(module) - image.data(), c.offset);
        EXPECT_EQ(length, c.length);
    }
    // An empty pointer names no module.
    std::vector<uint8_t> empty = image;
    // All three pointer bytes are erased and the size byte at 16 is left alone, so it is the
    // pointer that makes the module count as empty.
    empty[17] = empty[18] = empty[19] = 0xFF;
    const void* module = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(PaxGetModuleFromComboImage(m.handle(), 19, empty.data(), uint32_t(empty.size()),
                                         &module, &length),
              PAX_FLASH_REGION_EMPTY);
    EXPECT_EQ(length, 0u);
}

// Damages one area at a time, expects validation to fail, lets the update repair the checksums and
// compares the flash with the model's own arithmetic.
TEST(SwqModules, ChecksumsOfTheExampleNvmAndAChangedByte) {
    Machine m;
    ASSERT_EQ(m.Open({}), PAX_SUCCESS) << m.error();
    EXPECT_EQ(PaxValidateEepromChecksum(m.handle()), PAX_SUCCESS);
    // The checksum of an area of zeros.
    const std::vector<uint8_t> zeros(126, 0);
    uint16_t checksum = 0;
    ASSERT_EQ(_PaxSwqCalculateModuleChecksum(m.handle(), 17, zeros.data(), 126, &checksum),
              PAX_SUCCESS);
    // Zeros add nothing to the sum, so the constant 0xBABA is left. One byte less, an odd count,
    // is refused below.
    EXPECT_EQ(checksum, 0xBABA);
    EXPECT_EQ(_PaxSwqCalculateModuleChecksum(m.handle(), 17, zeros.data(), 125, &checksum),
              PAX_FLASH_IMAGE_BAD);

    struct Case {
        const char* what;
        uint32_t at;
    };
    // The last row changes a byte of bank A, not of the base module, and validation still has to
    // notice it, because the active bank counts towards the base module's checksum.
    const Case cases[] = {
        {"module 19", nvm::kPlatformOffset + 0x10},
        {"module 18", nvm::kSerialsOffset + 0x200},
        {"base module", 0x40},
        {"active bank", nvm::kBankAOffset + 0x20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options setup;
        setup.image = ExampleImage();
        // Flipping a bit changes the byte whatever its value was, which storing a fixed value
        // would not guarantee.
        setup.image[c.at] ^= 0x01;
        // Opening the same Machine again closes it and writes a new flash file, so the damage of
        // earlier rows does not add up.
        ASSERT_EQ(m.Open(setup), PAX_SUCCESS) << m.error();
        EXPECT_EQ(PaxValidateEepromChecksum(m.handle()), PAX_FLASH_IMAGE_BAD);
        ASSERT_EQ(PaxUpdateEepromChecksum(m.handle()), PAX_SUCCESS);
        EXPECT_EQ(PaxValidateEepromChecksum(m.handle()), PAX_SUCCESS);
        // The checksums the update wrote are those of the layout's arithmetic.
        std::vector<uint8_t> fixed = setup.image;
        // The flipped bit stays in this copy: the update adapts the checksums to the data and must
        // not touch the data itself.
        nvm::FixChecksums(&fixed);
        EXPECT_TRUE(m.Flash() == fixed);
    }
    // Bank B does not enter the base module's checksum while bank A is active.
    Options setup;
    setup.image = ExampleImage();
    setup.image[nvm::kBankBOffset + 0x100] ^= 0x01;
    ASSERT_EQ(m.Open(setup), PAX_SUCCESS) << m.error();
    EXPECT_EQ(PaxValidateEepromChecksum(m.handle()), PAX_SUCCESS);
}

// ---- MAC address, ETrack id and NVM version -------------------------------------------------

TEST(SwqModules, MacAddressOfThePepsRecord) {
    struct Case {
        const char* what;
        std::string vpd;    // the function's VPD, naming its PEP
        bool emptyPointer;  // module 18's pointer erased
        PaxStatus status;
        const char* mac;
    };
    // The address ends in the PEP's number, so reading another PEP's record would show in the last
    // byte.
    const Case cases[] = {
        {"PEP 0", PepVpd('0'), false, PAX_SUCCESS, "027A5C600000"},
        {"PEP 2", PepVpd('2'), false, PAX_SUCCESS, "027A5C600002"},
        {"PEP 8", PepVpd('8'), false, PAX_SUCCESS, "027A5C600008"},
        // No record to read and no address from the chip code: a failure, no made-up address.
        {"module 18 gone", PepVpd('2'), true, PAX_FLASH_REGION_EMPTY, nullptr},
        {"PEP unknown", "820400484f53547800", false, PAX_FEATURE_NOT_SUPPORTED_IN_MODE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        Options setup;
        // An image is given as well, so these params reach only the function and its VPD; the
        // flash keeps the default records.
        setup.params = {{"vpd", c.vpd}};
        setup.image = ExampleImage();
        if (c.emptyPointer) setup.image[13] = setup.image[14] = setup.image[15] = 0xFF;
        ASSERT_EQ(m.Open(setup), PAX_SUCCESS) << m.error();
        // The 0xEE bytes are a marker: a failed read has to leave the caller's buffer untouched,
        // which the loop below checks.
        uint8_t mac[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(PaxReadAdapterMacAddress(m.handle(), mac), c.status);
        if (c.mac == nullptr) {
            for (uint8_t b : mac) EXPECT_EQ(b, 0xEE);
            continue;
        }
        char text[13];
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                      mac[4], mac[5]);
        EXPECT_STREQ(text, c.mac);
    }
}

TEST(SwqModules, ETrackIdAndNvmVersion) {
    Machine m;
    Options setup;
    // No image is given here, so the model builds one from these params, and the id and version
    // read back come from the flash.
    setup.params = {{"etrack", "0x80001A2B"}, {"nvm_version", "02.31.7"}};
    ASSERT_EQ(m.Open(setup), PAX_SUCCESS) << m.error();
    uint32_t eTrack = 0;
    ASSERT_EQ(PaxReadETrackId(m.handle(), &eTrack), PAX_SUCCESS);
    EXPECT_EQ(eTrack, 0x80001A2Bu);
    char version[16] = {};
    ASSERT_EQ(PaxGetNvmVersionString(m.handle(), version), PAX_SUCCESS);
    EXPECT_STREQ(version, "02.31.7");
    uint32_t offset = 0;
    EXPECT_EQ(PaxPrivGetFamilyValue(m.handle(), &offset), PAX_SUCCESS);
    EXPECT_EQ(offset, 0x54u);

    // A new id goes in whole, and the base module's checksum stays valid.
    ASSERT_EQ(PaxWriteETrackId(m.handle(), 0x80005C3D), PAX_SUCCESS);
    ASSERT_EQ(PaxReadETrackId(m.handle(), &eTrack), PAX_SUCCESS);
    EXPECT_EQ(eTrack, 0x80005C3Du);
    EXPECT_EQ(PaxValidateEepromChecksum(m.handle()), PAX_SUCCESS);

    // Without the flash: the read fails and leaves its mark.
    setup.faults = {"flash.no-grant"};
    ASSERT_EQ(m.Open(setup), PAX_SUCCESS) << m.error();
    // Without a grant the identification leaves the id at 0, and flash calls then report that
    // there is no flash. Planting the id lets the read get as far as waiting for the semaphore,
    // where it times out.
    PaxGetAdapterStructure(m.handle())->Flash.FlashId = 0xC220;  // identified before the agent came
    EXPECT_EQ(PaxReadETrackId(m.handle(), &eTrack), PAX_TIMEOUT_ERROR);
    // The variable held 0x80005C3D from the read before, so the marker shows that a failed read
    // overwrites the output. A caller has to go by the status and not by the value.
    EXPECT_EQ(eTrack, 0xDEADBEAFu);
}

// ---- The controller, the semaphore and the part's faults -----------------------------------

TEST(SwqFlashFaults, ControllerSemaphoreAndPartFaults) {
    struct Case {
        const char* what;
        nlohmann::json params;
        std::vector<std::string> faults;
        PaxStatus open;  // the identification's outcome shows in the flash id
        uint16_t id;
        PaxStatus write;   // a region write of 0x1000 bytes at 0x3000
        bool written;      // the flash holds the region afterwards
        uint64_t leastMs;  // virtual time the open and write take at least
    };
    // The open succeeds in every row, and a failed identification shows only as id 0, after which
    // a write reports a missing flash. An agent holding the flash for 3 s is waited out, while 9 s
    // outlasts the wait, which lasts at least 8 s. A part that stays busy is still identified and
    // fails in the write. When programs have no effect the write nevertheless returns success, so
    // only comparing the contents tells whether the data arrived.
    const Case cases[] = {
        {"clean", nlohmann::json::object(), {}, PAX_SUCCESS, 0xC220, PAX_SUCCESS, true, 0},
        {"a slow SPI clock", {{"spi_clock_mhz", 1}}, {}, PAX_SUCCESS, 0xC220, PAX_SUCCESS, true, 0},
        {"the agent holds the flash for 3 s",
         {{"flash_agent", {{"period_ms", 60000}, {"hold_ms", 3000}, {"first_ms", 0}}}},
         {},
         PAX_SUCCESS,
         0xC220,
         PAX_SUCCESS,
         true,
         3000},
        {"the agent holds it for 9 s",
         {{"flash_agent", {{"period_ms", 60000}, {"hold_ms", 9000}, {"first_ms", 0}}}},
         {},
         PAX_SUCCESS,
         0,
         PAX_FLASH_DOES_NOT_EXIST,
         false,
         8000},
        {"no grant",
         nlohmann::json::object(),
         {"flash.no-grant"},
         PAX_SUCCESS,
         0,
         PAX_FLASH_DOES_NOT_EXIST,
         false,
         8000},
        {"controller stays busy",
         nlohmann::json::object(),
         {"flash.interface-busy"},
         PAX_SUCCESS,
         0,
         PAX_FLASH_DOES_NOT_EXIST,
         false,
         0},
        {"part stays busy",
         nlohmann::json::object(),
         {"flash.stuck-busy"},
         PAX_SUCCESS,
         0xC220,
         PAX_TIMEOUT_ERROR,
         false,
         1000000},
        {"programs have no effect",
         nlohmann::json::object(),
         {"flash.program-no-effect"},
         PAX_SUCCESS,
         0xC220,
         PAX_SUCCESS,
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        Options setup;
        setup.params = c.params;
        setup.faults = c.faults;
        // Seed 3 here and seed 5 for the data below, so the region cannot match before it is
        // written.
        setup.image = Noise(0x100000, 3);
        // Taken before the open, because the wait for the flash can already happen during
        // identification.
        const uint64_t start = sim::Clock::NowNs();
        ASSERT_EQ(m.Open(setup), c.open) << m.error();
        EXPECT_EQ(PaxGetAdapterStructure(m.handle())->Flash.FlashId, c.id);
        const std::vector<uint8_t> data = Noise(0x1000, 5);
        EXPECT_EQ(PaxWriteFlashRegion(m.handle(), data.data(), 0x1000, 0x3000, nullptr), c.write);
        // The clock counts nanoseconds, so 8000 ms become 8,000,000,000. The time is virtual, and
        // even the row of 1,000,000 ms does not keep the test waiting that long.
        EXPECT_GE(sim::Clock::NowNs() - start, c.leastMs * 1'000'000);
        const std::vector<uint8_t> flash = m.Flash();
        EXPECT_EQ(std::equal(data.begin(), data.end(), flash.begin() + 0x3000), c.written);
        if (c.written) {
            uint32_t mismatch = 0;
            // Starts from the whole image, so the verify also covers every byte outside the
            // region.
            std::vector<uint8_t> expected = setup.image;
            std::copy(data.begin(), data.end(), expected.begin() + 0x3000);
            EXPECT_EQ(PaxVerifyFlash(m.handle(), 0, expected.data(), 0x100000, &mismatch, nullptr),
                      PAX_SUCCESS);
        }
        // Ownership was given back in every case.
        EXPECT_EQ(PaxGetAdapterStructure(m.handle())->Flash.WriteOwnershipHeld, 0);
        EXPECT_EQ(PaxGetAdapterStructure(m.handle())->Flash.ReadOwnershipHeld, 0);
    }
}

}  // namespace
