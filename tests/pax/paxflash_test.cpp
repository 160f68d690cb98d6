// The flash public functions, the flash-part table, verification and the image writers'
// orchestration, on an adapter structure whose family slots a test fills with recorders.
#include "pax/src/paxflash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pax/src/paxdebug.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxverify.h"
#include "platform/win/debugout.h"
#include "tests/pax/paxfakeflash.h"

namespace {

using paxtest::FakeFlashAdapter;

// ---- Recording family slots ---------------------------------------------------------------

struct Family {
    uint32_t acquires = 0;
    uint32_t releases = 0;
    bool lastWrite = false;
    PaxStatus acquireStatus = PAX_SUCCESS;
    PaxStatus releaseStatus = PAX_SUCCESS;
    uint32_t eraseCalls = 0;
    uint32_t sharedCalls = 0;
    uint32_t crcCalls = 0;
    PaxStatus crcStatus = PAX_SUCCESS;
    PaxStatus checksumStatus = PAX_SUCCESS;
    std::vector<uint32_t> modules;  // supported
    std::vector<uint32_t> updated;
    std::vector<uint16_t> shadowRam;
    uint8_t keep = 0;
    std::vector<uint8_t> flash = std::vector<uint8_t>(0x20000, 0xFF);
    std::vector<uint32_t> progress;
    uint32_t skip = 0;
    PaxStatus skipStatus = PAX_NOT_IMPLEMENTED;
    uint32_t flashReads = 0;
} g;

PaxStatus Acquire(PaxAdapterHandle, bool write) {
    ++g.acquires;
    g.lastWrite = write;
    return g.acquireStatus;
}
PaxStatus Release(PaxAdapterHandle) {
    ++g.releases;
    return g.releaseStatus;
}
PaxStatus EraseRegion(PaxAdapterHandle, uint32_t, uint32_t) {
    ++g.eraseCalls;
    return PAX_SUCCESS;
}
PaxStatus SharedSlot(PaxAdapterHandle, const void*, uint32_t, uint32_t, PaxProgressCallback p) {
    ++g.sharedCalls;
    if (p != nullptr) p(50);
    return PAX_SUCCESS;
}
PaxStatus FailingShared(PaxAdapterHandle, const void*, uint32_t, uint32_t, PaxProgressCallback) {
    return PAX_FLASH_WRITE_FAILED;
}
PaxStatus Crc(PaxAdapterHandle, void* image, uint32_t words, bool) {
    ++g.crcCalls;
    if (image != nullptr && words > 1) static_cast<uint16_t*>(image)[1] = 0xC0DE;
    return g.crcStatus;
}
PaxStatus Checksum(PaxAdapterHandle) {
    return g.checksumStatus;
}
bool Supported(PaxAdapterHandle, uint32_t module) {
    for (uint32_t m : g.modules)
        if (m == module) return true;
    return false;
}
// Module m sits at m x 0x1000 with 0x100 bytes, in the flash and in a combined image.
PaxStatus ModuleSize(PaxAdapterHandle, uint32_t, uint32_t* size) {
    *size = 0x100;
    return PAX_SUCCESS;
}
PaxStatus FromImage(PaxAdapterHandle, uint32_t module, const void* image, uint32_t,
                    const void** data, uint32_t* size) {
    *data = static_cast<const uint8_t*>(image) + module * 0x1000;
    *size = 0x100;
    return PAX_SUCCESS;
}
PaxStatus ReadModule(PaxAdapterHandle, uint32_t module, uint32_t offset, void* buffer,
                     uint32_t size) {
    std::memcpy(buffer, g.flash.data() + module * 0x1000 + offset, size);
    return PAX_SUCCESS;
}
PaxStatus UpdateModule(PaxAdapterHandle, uint32_t module, uint32_t, const void*, uint32_t) {
    g.updated.push_back(module);
    return PAX_SUCCESS;
}
PaxStatus ShadowRam(PaxAdapterHandle, const uint16_t* words, uint32_t count, uint8_t keep, uint8_t,
                    const uint16_t*) {
    g.shadowRam.assign(words, words + count);
    g.keep = keep;
    return PAX_SUCCESS;
}
PaxStatus ReadFlash8(PaxAdapterHandle, uint32_t offset, uint8_t* value) {
    ++g.flashReads;
    *value = g.flash[offset % g.flash.size()];
    return PAX_SUCCESS;
}
PaxStatus VerifySkip(PaxAdapterHandle, uint32_t* skip) {
    *skip = g.skip;
    return g.skipStatus;
}
void Record(uint32_t percent) {
    g.progress.push_back(percent);
}
void Record8(uint8_t percent) {
    g.progress.push_back(percent);
}

class FlashFunctions : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fake_.ok());
        g = Family{};
        fake_.flash().FlashId = 0xC220;
        fake_.flash().FlashSize = 0x20000;
        fake_.flash().FlashChipSize = 0x20000;
    }
    PaxAdapterHandle h() const { return fake_.handle(); }
    FakeFlashAdapter fake_;
};

// ---- The flash-part table ---------------------------------------------------------------

// The row of a part, found by its id as the look-up finds it (the first row with the id).
const PaxFlashIdEntry* RowOf(uint16_t id) {
    for (const PaxFlashIdEntry& row : PaxFlashParts())
        if (row.FlashId == id) return &row;
    return nullptr;
}

TEST(FlashPartTable, RowsAndLookUps) {
    ASSERT_FALSE(PaxFlashParts().empty());
    EXPECT_EQ(&PaxFlashParts()[0], &PaxFlashIdTable[0]);
    EXPECT_EQ(PaxFlashIdTable[0].FlashId, PAX_FLASH_ID_GENERIC);
    EXPECT_STREQ(PaxFlashIdTable[0].Name, "Generic JEDEC Flash");
    struct Part {
        uint16_t id;
        const char* name;
    };
    for (const Part& part :
         {Part{0x1C30, "EON EN25Q  Family"}, Part{0xFEFE, "40G Protected Flash"}}) {
        ASSERT_NE(RowOf(part.id), nullptr) << std::hex << part.id;
        EXPECT_STREQ(RowOf(part.id)->Name, part.name);
    }
    for (uint16_t id : {0xBF41, 0xBF4A, 0xBF8D, 0xBF8E}) {
        ASSERT_NE(RowOf(id), nullptr) << std::hex << id;
        EXPECT_EQ(RowOf(id)->LargeSectorSize, 0x1000Au) << std::hex << id;
    }
    ASSERT_NE(RowOf(0xBF80), nullptr);
    EXPECT_EQ(RowOf(0xBF80)->ProgramOpcode, 0xAF);
    EXPECT_EQ(RowOf(0xBF41)->WriteEnableOpcodes, 0x5006);

    uint16_t id = 0x2020;
    const PaxFlashIdEntry* row = nullptr;
    EXPECT_TRUE(PaxGetFlashInfoById(&id, &row));
    EXPECT_EQ(row, RowOf(0x2020));
    EXPECT_STREQ(row->Name, "Numonyx M25P Family");
    EXPECT_EQ(row->Size, 0u);
    id = 0x1234;
    EXPECT_FALSE(PaxGetFlashInfoById(&id, &row));
    EXPECT_EQ(id, PAX_FLASH_ID_GENERIC);
    EXPECT_EQ(row, &PaxFlashIdTable[0]);
    id = 0xBF00;
    EXPECT_TRUE(PaxGetFlashInfoById(&id, &row));
    EXPECT_EQ(row, RowOf(0xBF00));
    EXPECT_STREQ(row->Name, "Protected SST Flash");
    EXPECT_FALSE(PaxGetFlashInfoById(nullptr, &row));
}

TEST(FlashPartTable, ParallelPartsBySizeAndScheme) {
    struct Case {
        uint16_t id;
        uint32_t size;
        PaxParallelScheme scheme;
        uint32_t page;
    };
    const Case cases[] = {
        {0x1FDC, 0x8000, PAX_PARALLEL_JEDEC_PAGE, 64},
        {0x1FBA, 0x40000, PAX_PARALLEL_JEDEC_PAGE, 256},
        {0xBF3D, 0x10000, PAX_PARALLEL_JEDEC_PAGE, 128},
        {0x89BD, 0x40000, PAX_PARALLEL_PROGRAM_VERIFY, 0},
        {0x31B9, 0x8000, PAX_PARALLEL_PROGRAM_VERIFY, 0},
        {0xBFD7, 0x80000, PAX_PARALLEL_JEDEC_BYTE, 0},
        {0xEF40, 0xFA0000, PAX_PARALLEL_NONE, 0},
        {0x1234, 0, PAX_PARALLEL_NONE, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_PaxGetParallelFlashSize(c.id), c.size) << std::hex << c.id;
        EXPECT_EQ(_PaxGetParallelFlashScheme(c.id), c.scheme) << std::hex << c.id;
        EXPECT_EQ(_PaxGetParallelFlashPageSize(c.id), c.page) << std::hex << c.id;
    }
}

uint32_t g_statusWrites = 0;
uint8_t g_statusValue = 0;
PaxStatus StatusWrite(PaxAdapterHandle, uint8_t value) {
    ++g_statusWrites;
    g_statusValue = value;
    return PAX_SUCCESS;
}

TEST_F(FlashFunctions, ApplyingARowFillsThePartAndUnprotectsWhenItAsks) {
    fake_.slots().SerialFlashWriteStatusRegister = StatusWrite;
    g_statusWrites = 0;
    EXPECT_EQ(PaxSetFlashInfo(fake_.adapter(), &PaxFlashIdTable[0], 0x100000), PAX_SUCCESS);
    const FlashInfo& f = fake_.flash();
    EXPECT_EQ(f.FlashId, PAX_FLASH_ID_GENERIC);
    EXPECT_EQ(f.FlashChipSize, 0x100000u);
    EXPECT_EQ(f.FlashPart.Size, 0x100000u) << "the identified size, not the row's 0";
    EXPECT_EQ(f.FlashPartValid, 1);
    EXPECT_EQ(f.FlashSize, 0x20000u) << "the usable size is the family's";
    EXPECT_EQ(g_statusWrites, 1u);
    EXPECT_EQ(g_statusValue, 1);
    EXPECT_EQ(PaxSetFlashInfo(fake_.adapter(), RowOf(0x1F65), 0x10000), PAX_SUCCESS);
    EXPECT_EQ(g_statusWrites, 1u) << "Atmel 25F512 needs no unprotect";
    EXPECT_EQ(PaxSetFlashInfo(nullptr, &PaxFlashIdTable[0], 0), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxSetFlashInfo(fake_.adapter(), nullptr, 0), PAX_INVALID_PARAMETER);
}

// ---- Ownership -------------------------------------------------------------------------------

TEST_F(FlashFunctions, OwnershipIsKeptPerProcessAndNestedAcquiresAreHarmless) {
    fake_.slots().AcquireFlashOwnership = Acquire;
    fake_.slots().ReleaseFlashOwnership = Release;
    const FlashInfo& f = fake_.flash();
    EXPECT_EQ(PaxReleaseFlashOwnership(h()), PAX_SUCCESS);
    EXPECT_EQ(g.releases, 0u) << "nothing to release: the family is not asked";

    EXPECT_EQ(PaxAcquireFlashOwnership(h(), true), PAX_SUCCESS);
    EXPECT_EQ(PaxAcquireFlashOwnership(h(), true), PAX_SUCCESS);
    EXPECT_EQ(g.acquires, 1u);
    EXPECT_EQ(f.WriteOwnershipHeld, 1);

    // Reading while writing is held: the family gives it back and takes it for reading.
    EXPECT_EQ(PaxAcquireFlashOwnership(h(), false), PAX_SUCCESS);
    EXPECT_EQ(g.releases, 1u);
    EXPECT_EQ(g.acquires, 2u);
    EXPECT_FALSE(g.lastWrite);
    EXPECT_EQ(f.ReadOwnershipHeld, 1);
    EXPECT_EQ(f.WriteOwnershipHeld, 0);

    // A release the family refuses keeps the record.
    g.releaseStatus = PAX_FLASH_BUSY;
    EXPECT_EQ(PaxReleaseFlashOwnership(h()), PAX_FLASH_BUSY);
    EXPECT_EQ(f.ReadOwnershipHeld, 1);
    g.releaseStatus = PAX_SUCCESS;
    EXPECT_EQ(PaxReleaseFlashOwnership(h()), PAX_SUCCESS);
    EXPECT_EQ(f.ReadOwnershipHeld, 0);

    g.acquireStatus = PAX_TIMEOUT_ERROR;
    EXPECT_EQ(PaxAcquireFlashOwnership(h(), true), PAX_TIMEOUT_ERROR);
    EXPECT_EQ(f.WriteOwnershipHeld, 0);
    EXPECT_EQ(PaxAcquireFlashOwnership(nullptr, true), PAX_INVALID_ADAPTER_HANDLE);
    fake_.slots().AcquireFlashOwnership = nullptr;
    EXPECT_EQ(PaxAcquireFlashOwnership(h(), true), PAX_NOT_IMPLEMENTED);
}

// ---- The part that the generic writers cannot take whole ---------------------------------

TEST_F(FlashFunctions, TheS25fl128sIsRestrictedAndSharedWritesEndAt100) {
    fake_.slots().EraseFlashRegion = EraseRegion;
    fake_.slots().WriteSharedFlashImageEx = SharedSlot;
    fake_.slots().UpdateFlashModule = UpdateModule;
    uint8_t image[16] = {};
    EXPECT_EQ(PaxWriteSharedFlashImageEx(h(), image, 16, 0, Record), PAX_SUCCESS);
    EXPECT_EQ(g.progress, (std::vector<uint32_t>{50, 100}));
    EXPECT_EQ(PaxWriteSharedFlashImageEx(h(), nullptr, 16, 0, Record), PAX_INVALID_PARAMETER);

    fake_.flash().FlashId = PAX_FLASH_ID_S25FL128S;
    EXPECT_EQ(PaxEraseFlashRegion(h(), 0x1F000, 0x1000), PAX_SUCCESS);
    EXPECT_EQ(PaxEraseFlashRegion(h(), 0x1F000, 0x1001), PAX_FLASH_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(PaxEraseFlashRegion(h(), 0xFFFFF000u, 0x2000), PAX_FLASH_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(g.eraseCalls, 1u);
    EXPECT_EQ(PaxWriteSharedFlashImageEx(h(), image, 16, 0, Record), PAX_FLASH_CHIP_NOT_SUPPORTED);
    EXPECT_EQ(PaxWriteSharedFlashImage(h(), image, 16, Record), PAX_FLASH_CHIP_NOT_SUPPORTED);
    EXPECT_EQ(PaxUpdateFlashModule(h(), 1, image, 16), PAX_FLASH_CHIP_NOT_SUPPORTED);
    // The flash is asked first: its answer comes before that of the arguments.
    EXPECT_EQ(PaxUpdateFlashModule(h(), 1, nullptr, 16), PAX_FLASH_CHIP_NOT_SUPPORTED);
    EXPECT_EQ(PaxUpdateFlashModule(h(), 29, image, 0), PAX_FLASH_CHIP_NOT_SUPPORTED);
    EXPECT_EQ(g.sharedCalls, 1u);
    EXPECT_TRUE(g.updated.empty());

    // No flash at all: the flash information's answer.
    fake_.flash().FlashId = 0xFFFF;
    EXPECT_EQ(PaxEraseFlashRegion(h(), 0, 0x1000), PAX_FLASH_DOES_NOT_EXIST);
    EXPECT_EQ(PaxUpdateFlashModule(h(), 1, image, 16), PAX_FLASH_DOES_NOT_EXIST);
    EXPECT_EQ(PaxUpdateFlashModule(h(), 1, nullptr, 0), PAX_FLASH_DOES_NOT_EXIST);

    // A failed shared write does not claim 100.
    fake_.flash().FlashId = 0xC220;
    fake_.slots().WriteSharedFlashImageEx = FailingShared;
    g.progress.clear();
    EXPECT_EQ(PaxWriteSharedFlashImageEx(h(), image, 16, 0, Record), PAX_FLASH_WRITE_FAILED);
    EXPECT_TRUE(g.progress.empty());
}

TEST_F(FlashFunctions, ChipSizeModuleReadsAndTheChecksumUpdate) {
    uint32_t size = 7;
    EXPECT_EQ(PaxGetFlashChipSize(h(), &size), PAX_SUCCESS);
    EXPECT_EQ(size, 0x20000u);
    size = 7;
    EXPECT_EQ(PaxGetFlashChipSize(nullptr, &size), PAX_SUCCESS);
    EXPECT_EQ(size, 7u) << "a handle that is not open leaves the output alone";

    fake_.slots().IsFlashModuleSupported = Supported;
    fake_.slots().ReadFlashModule = ReadModule;
    g.modules = {2};
    uint8_t buffer[0x100];
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_FLASH);
    EXPECT_EQ(PaxReadFlashModule(h(), 3, 0, buffer, sizeof buffer), PAX_WRONG_MODULE_FOR_DEVICE);
    PaxSetDebugMask(0);
    EXPECT_NE(capture.Text().find("Error: Flash Module 3 is not supported by this device.\n"),
              std::string::npos);
    EXPECT_EQ(PaxReadFlashModule(h(), 2, 0, nullptr, 16), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadFlashModule(h(), 2, 0, buffer, 0), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadFlashModule(h(), 2, 0, buffer, sizeof buffer), PAX_SUCCESS);

    fake_.slots().UpdateEepromCrc = Crc;
    fake_.slots().UpdateEepromChecksum = Checksum;
    g.crcStatus = PAX_EEPROM_WRITE_FAILURE;  // a family without CRC sections
    EXPECT_EQ(PaxUpdateEepromChecksumAndCrc(h()), PAX_SUCCESS);
    EXPECT_EQ(g.crcCalls, 1u);
    g.checksumStatus = PAX_EEPROM_WRITE_FAILURE;
    EXPECT_EQ(PaxUpdateEepromChecksumAndCrc(h()), PAX_EEPROM_WRITE_FAILURE);
}

// ---- Verification ------------------------------------------------------------------------

TEST_F(FlashFunctions, ModuleVerificationComparesSizesThenBytes) {
    auto& s = fake_.slots();
    s.IsFlashModuleSupported = Supported;
    s.GetFlashModuleSize = ModuleSize;
    s.GetModuleFromComboImage = FromImage;
    s.ReadFlashModule = ReadModule;
    g.modules = {1};
    std::vector<uint8_t> image(0x2000, 0xFF);
    uint32_t mismatch = 0xFFFFFFFF;
    EXPECT_EQ(_PaxGenericVerifyNvmModule(h(), image.data(), 0x2000, 1, &mismatch, Record8),
              PAX_SUCCESS);
    // A 0x100-byte module reports at every 0x19th byte: (i + 1) x 100 / 256.
    ASSERT_FALSE(g.progress.empty());
    EXPECT_EQ(g.progress.front(), 0u);
    EXPECT_EQ(g.progress[1], 10u);

    image[0x1000 + 0x42] = 0x00;
    EXPECT_EQ(_PaxGenericVerifyNvmModule(h(), image.data(), 0x2000, 1, &mismatch, nullptr),
              PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(mismatch, 0x42u);
    EXPECT_EQ(_PaxGenericVerifyNvmModule(h(), image.data(), 0x2000, 2, &mismatch, nullptr),
              PAX_WRONG_MODULE_FOR_DEVICE);
    EXPECT_EQ(_PaxGenericVerifyNvmModule(h(), image.data(), 0x2000, 1, nullptr, nullptr),
              PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxVerifyNvmModule(h(), image.data(), 0x2000, 1, &mismatch, nullptr),
              PAX_FLASH_IMAGE_BAD)
        << "the public function falls back to the generic verification";
}

// Module sizes that differ from the image, and modules shorter than ten bytes.
uint32_t g_flashModuleSize = 0;
uint32_t g_imageModuleSize = 0;
PaxStatus FlashModuleSize(PaxAdapterHandle, uint32_t, uint32_t* size) {
    *size = g_flashModuleSize;
    return PAX_SUCCESS;
}
PaxStatus ImageModule(PaxAdapterHandle, uint32_t, const void* image, uint32_t, const void** data,
                      uint32_t* size) {
    *data = image;
    *size = g_imageModuleSize;
    return PAX_SUCCESS;
}
PaxStatus CountingRead(PaxAdapterHandle, uint32_t, uint32_t, void* buffer, uint32_t size) {
    ++g.flashReads;
    std::memset(buffer, 0xFF, size);
    return PAX_SUCCESS;
}

TEST_F(FlashFunctions, ModuleVerificationOfOddSizes) {
    auto& s = fake_.slots();
    s.IsFlashModuleSupported = Supported;
    s.GetFlashModuleSize = FlashModuleSize;
    s.GetModuleFromComboImage = ImageModule;
    s.ReadFlashModule = CountingRead;
    g.modules = {4};
    std::vector<uint8_t> image(100, 0xFF);
    uint32_t mismatch = 0;
    g_flashModuleSize = 100;
    g_imageModuleSize = 101;
    EXPECT_EQ(_PaxGenericVerifyNvmModule(h(), image.data(), 100, 4, &mismatch, Record8),
              PAX_EEPROM_SIZE_INCORRECT);
    EXPECT_EQ(g.flashReads, 0u) << "sizes are compared before anything is read";

    g_imageModuleSize = 100;
    EXPECT_EQ(_PaxGenericVerifyNvmModule(h(), image.data(), 100, 4, &mismatch, Record8),
              PAX_SUCCESS);
    EXPECT_EQ(g.progress, (std::vector<uint32_t>{1, 11, 21, 31, 41, 51, 61, 71, 81, 91}));

    // Shorter than ten bytes: every byte is a step (a tenth would be 0).
    g.progress.clear();
    g_flashModuleSize = g_imageModuleSize = 4;
    EXPECT_EQ(_PaxGenericVerifyNvmModule(h(), image.data(), 4, 4, &mismatch, Record8), PAX_SUCCESS);
    EXPECT_EQ(g.progress, (std::vector<uint32_t>{25, 50, 75, 100}));
}

TEST_F(FlashFunctions, FlashVerificationSkipsProgressesAndChecksTheSize) {
    fake_.slots().ReadFlash8 = ReadFlash8;
    std::vector<uint8_t> image(g.flash.begin(), g.flash.begin() + 5000);
    uint32_t mismatch = 0xFFFFFFFF;
    EXPECT_EQ(PaxGenericVerifyFlash(h(), 0, image.data(), 5000, &mismatch, Record), PAX_SUCCESS);
    EXPECT_EQ(g.progress, (std::vector<uint32_t>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(mismatch, 0xFFFFFFFFu);

    // The family's skip: the first 8 KiB are not compared.
    std::vector<uint8_t> whole = g.flash;
    whole[0x1FFF] ^= 0xFF;
    g.skip = 0x2000;
    g.skipStatus = PAX_SUCCESS;
    fake_.slots().GetFlashVerifySkip = VerifySkip;
    EXPECT_EQ(PaxGenericVerifyFlash(h(), 0, whole.data(), 0x4000, &mismatch, nullptr), PAX_SUCCESS);
    whole[0x2000] ^= 0xFF;
    EXPECT_EQ(PaxGenericVerifyFlash(h(), 0, whole.data(), 0x4000, &mismatch, nullptr),
              PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(mismatch, 0x2000u);
    g.skipStatus = PAX_IO_FAILURE;
    EXPECT_EQ(PaxGenericVerifyFlash(h(), 0, whole.data(), 0x4000, &mismatch, nullptr),
              PAX_IO_FAILURE);

    // Exactly the chip passes the size check; one byte more does not.
    std::vector<uint8_t> big(0x20001, 0xFF);
    g.skip = 0;
    g.skipStatus = PAX_SUCCESS;
    g.flashReads = 0;
    EXPECT_EQ(PaxGenericVerifyFlash(h(), 0, big.data(), 0x20001, &mismatch, nullptr),
              PAX_FLASH_TOO_SMALL);
    EXPECT_EQ(g.flashReads, 0u);
    EXPECT_EQ(PaxGenericVerifyFlash(h(), 0, big.data(), 0x20000, &mismatch, nullptr), PAX_SUCCESS);
}

// The byte phase gives back the ownership it asked for, also when the family has none to give
// (the release then only warns), and leaves a caller's own ownership with the caller.
TEST_F(FlashFunctions, FlashVerificationReleasesOnlyWhatTheCallerDidNotHold) {
    fake_.slots().ReadFlash8 = ReadFlash8;
    std::vector<uint8_t> image(g.flash.begin(), g.flash.begin() + 0x100);
    uint32_t mismatch = 0;
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_FLASH);
    EXPECT_EQ(PaxGenericVerifyFlash(h(), 0, image.data(), 0x100, &mismatch, nullptr), PAX_SUCCESS);
    EXPECT_NE(
        capture.Text().find("Warning! Trying to release flash ownership that was not acquired!\n"),
        std::string::npos)
        << capture.Text();

    fake_.slots().AcquireFlashOwnership = Acquire;
    fake_.slots().ReleaseFlashOwnership = Release;
    EXPECT_EQ(PaxGenericVerifyFlash(h(), 0, image.data(), 0x100, &mismatch, nullptr), PAX_SUCCESS);
    EXPECT_EQ(g.acquires, 1u);
    EXPECT_EQ(g.releases, 1u);
    ASSERT_EQ(PaxAcquireFlashOwnership(h(), false), PAX_SUCCESS);
    EXPECT_EQ(PaxGenericVerifyFlash(h(), 0, image.data(), 0x100, &mismatch, nullptr), PAX_SUCCESS);
    PaxSetDebugMask(0);
    EXPECT_EQ(g.releases, 1u);
    EXPECT_EQ(fake_.flash().ReadOwnershipHeld, 1) << "still the caller's";
}

TEST_F(FlashFunctions, NvmVerificationGoesModuleByModuleButNeverModule16) {
    auto& s = fake_.slots();
    s.IsFlashModuleSupported = Supported;
    s.GetFlashModuleSize = ModuleSize;
    s.GetModuleFromComboImage = FromImage;
    s.ReadFlashModule = ReadModule;
    g.modules = {1, 2, 16};
    std::vector<uint8_t> image(0x20000, 0xFF);
    uint32_t module = 0, mismatch = 0;
    EXPECT_EQ(PaxGenericVerifyNvm(h(), image.data(), 0x20000, &module, &mismatch, Record),
              PAX_SUCCESS);
    EXPECT_EQ(g.progress, (std::vector<uint32_t>{50, 100}));

    image[16 * 0x1000 + 5] = 0;  // never looked at
    EXPECT_EQ(PaxGenericVerifyNvm(h(), image.data(), 0x20000, &module, &mismatch, nullptr),
              PAX_SUCCESS);
    image[2 * 0x1000 + 7] = 0;
    EXPECT_EQ(PaxGenericVerifyNvm(h(), image.data(), 0x20000, &module, &mismatch, nullptr),
              PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(module, 2u);
    EXPECT_EQ(mismatch, 7u);
}

// ---- The image writers' checks and the shared-image orchestration --------------------------

TEST_F(FlashFunctions, SharedImagesAreWrittenModuleByModule) {
    auto& s = fake_.slots();
    s.IsFlashModuleSupported = Supported;
    s.GetModuleFromComboImage = FromImage;
    s.UpdateFlashModule = UpdateModule;
    s.WriteSharedShadowRamImage = ShadowRam;
    s.UpdateEepromCrc = Crc;
    fake_.flash().FlashSize = 0x200000;
    fake_.adapter()->EepromInfo.SizeInWords = 0x800;
    fake_.adapter()->EepromInfo.Kind = 2;
    g.modules = {0, 3, 7, 16};
    std::vector<uint8_t> image(0x100000, 0x11);

    EXPECT_EQ(PaxGenericWriteSharedFlashImageEx(h(), image.data(), 0x100000, 0x4 | 0x2, Record),
              PAX_SUCCESS);
    EXPECT_EQ(g.updated, (std::vector<uint32_t>{3, 16})) << "module 7 left out";
    EXPECT_EQ(g.progress, (std::vector<uint32_t>{0, 25, 50, 75, 100}));
    // The CRC update lands in the caller's image, and module 0 goes as words to the Shadow
    // RAM writer with the keep flag.
    EXPECT_EQ(image[2], 0xDE);
    EXPECT_EQ(image[3], 0xC0);
    ASSERT_EQ(g.shadowRam.size(), 0x80u);
    EXPECT_EQ(g.shadowRam[1], 0xC0DE);
    EXPECT_EQ(g.keep, 1);

    EXPECT_EQ(PaxGenericWriteSharedFlashImageEx(h(), image.data(), 0xFFFFF, 0, nullptr),
              PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(PaxGenericWriteSharedFlashImageEx(h(), nullptr, 0x100000, 0, nullptr),
              PAX_INVALID_PARAMETER);
    g.crcStatus = PAX_EEPROM_WRITE_FAILURE;
    EXPECT_EQ(PaxGenericWriteSharedFlashImageEx(h(), image.data(), 0x100000, 0, nullptr),
              PAX_EEPROM_WRITE_FAILURE);
    fake_.adapter()->EepromInfo.Kind = 1;
    EXPECT_EQ(PaxGenericWriteSharedFlashImageEx(h(), image.data(), 0x100000, 0, nullptr),
              PAX_NOT_IMPLEMENTED);
}

TEST_F(FlashFunctions, RegionWritesNeedARowAndASectorAlignedOffset) {
    fake_.slots().EraseFlashRegion = EraseRegion;
    std::vector<uint8_t> image(0x100, 0xFF);
    EXPECT_EQ(PaxGenericWriteFlashRegion(h(), image.data(), 0x100, 0, nullptr),
              PAX_NOT_IMPLEMENTED);

    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_FLASH);
    struct Case {
        uint16_t row;
        uint32_t offset;
        uint32_t length;
        PaxStatus expected;
        const char* message;
    };
    const Case cases[] = {
        {0xFDFD, 0x11000, 0x100, PAX_NOT_IMPLEMENTED, nullptr},  // 4 KiB sectors: accepted
        {0x1F63, 0x11000, 0x100, PAX_FLASH_INDEX_OUT_OF_RANGE,
         "Flash region offset does not align to Flash sector size.  Sector size = 0x10000 and "
         "requested Region Offset = 0x11000\n"},
        {0x2020, 0, 0x100, PAX_NOT_IMPLEMENTED, nullptr},  // no sectors: only at offset 0
        {0x2020, 0x1000, 0x100, PAX_FLASH_INDEX_OUT_OF_RANGE,
         "Flash sector erase not supported on this hardware.  Unable to program flash at "
         "region offset 0x1000\n"},
        {0xFDFD, 0x20001, 0x100, PAX_FLASH_INDEX_OUT_OF_RANGE, "Incorrect Region Offset 0x20001\n"},
        {0xFDFD, 0x1F000, 0x1001, PAX_FLASH_IMAGE_BAD, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        fake_.ApplyRow(c.row, 0x20000);
        capture.Clear();
        g.eraseCalls = 0;
        PaxStatus status =
            PaxGenericWriteFlashRegionEx(h(), image.data(), c.length, c.offset, 0, nullptr);
        // Accepted regions go on to the family's erase, then to the serial writer.
        if (c.expected == PAX_NOT_IMPLEMENTED) {
            EXPECT_EQ(g.eraseCalls, 1u);
        } else {
            EXPECT_EQ(status, c.expected);
            EXPECT_EQ(g.eraseCalls, 0u);
        }
        if (c.message != nullptr) {
            EXPECT_NE(capture.Text().find(c.message), std::string::npos) << capture.Text();
        }
    }
    PaxSetDebugMask(0);
}

TEST_F(FlashFunctions, WholeImageWritesRefuseToKeepTheMacAddressOrAnOversizedImage) {
    fake_.slots().EraseFlashImage = _PaxSerialFlashEraseImage;
    fake_.ApplyRow(0xFDFD, 0x10000);
    std::vector<uint8_t> image(0x10001, 0xFF);
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_FLASH);
    EXPECT_EQ(PaxGenericWriteFlashImageEx(h(), image.data(), 0x100, 0, nullptr),
              PAX_NOT_IMPLEMENTED);
    EXPECT_NE(capture.Text().find("MAC address preservation not supported in generic function.\n"),
              std::string::npos);
    EXPECT_EQ(PaxGenericWriteFlashImage(h(), image.data(), 0x10001, nullptr), PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(PaxGenericWriteFlashImage(h(), nullptr, 0x100, nullptr), PAX_FLASH_IMAGE_BAD);
    PaxSetDebugMask(0);
    EXPECT_TRUE(fake_.part.commands.empty()) << "nothing erased";
}

}  // namespace
