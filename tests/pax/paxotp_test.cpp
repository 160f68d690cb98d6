// OTP through the core's public and generic OTP functions on the test adapter's OTP block (bits
// only go from 0 to 1, lock bits stay set), the free-space scan, the alternate-RAM bounds and the
// generic EEPROM image copy.
#include "pax/src/paxotp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "platform/win/debugout.h"
#include "tests/pax/paxbusfamily.h"
#include "tests/pax/paxtestfamily.h"
#include "tests/pax/paxtestroot.h"
#include "tests/support/temp_root.h"

namespace {

constexpr uint32_t kWords = 64;
constexpr uint32_t kSize = kWords * 4;    // bytes
constexpr uint32_t kBlocks = kWords / 2;  // two words per lock bit
constexpr uint32_t kBlockBytes = 8;

// The order of the family's word programs and lock sets.
std::vector<std::string> g_order;
PaxSlotWriteOtp32 g_writeWord = nullptr;
PaxSlotSetOtpLockBit g_setLock = nullptr;

PaxStatus LoggedWriteWord(PaxAdapterHandle h, uint32_t offset, uint32_t value) {
    g_order.push_back("w" + std::to_string(offset));
    return g_writeWord(h, offset, value);
}

PaxStatus LoggedSetLock(PaxAdapterHandle h, uint32_t offset, bool set) {
    g_order.push_back("l" + std::to_string(offset / kBlockBytes));
    return g_setLock(h, offset, set);
}

class Otp : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root_.ok()) << root_.error();
        std::string error;
        ASSERT_TRUE(paxtest::AddTestAdapterMemory(
            root_, "otp", {{"words", kWords}, {"words_per_lock", 2}, {"size", kSize + kBlocks}}, {},
            &error))
            << error;
        ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
        family_ = std::make_unique<paxtest::TestFamily>();
        paxtest::UseBusSlots({paxtest::PhyNvm::kNone, true, 0});
        PaxDeviceLocation location{};
        location.LocationWord = root_.adapterWord();
        ASSERT_EQ(PaxInitializeAdapter(location, nullptr, &h_, 0), PAX_SUCCESS);
        PaxDispatchSlots& s = PaxGetAdapterStructure(h_)->Slots;
        g_writeWord = s.WriteOtp32;
        g_setLock = s.SetOtpLockBit;
        s.WriteOtp32 = LoggedWriteWord;
        s.SetOtpLockBit = LoggedSetLock;
        g_order.clear();
    }
    void TearDown() override {
        if (h_ != nullptr) PaxReleaseAdapter(h_);
        family_.reset();
        PaxShutdownOs();
        PaxSetDebugMask(0);
    }
    std::string OtpFile() const {
        return testsupport::ReadFile(root_.path() + "/nvm/test-otp.bin");
    }
    uint32_t FileWord(uint32_t index) const {
        std::string f = OtpFile();
        uint32_t v = 0;
        for (int b = 3; b >= 0; --b) v = v << 8 | static_cast<uint8_t>(f[4 * index + b]);
        return v;
    }

    paxtest::Root root_;
    std::unique_ptr<paxtest::TestFamily> family_;
    PaxAdapterHandle h_ = nullptr;
};

TEST_F(Otp, BitsOnlyGoFromZeroToOne) {
    PaxOtpInfo info{};
    ASSERT_EQ(PaxGetOtpInfoStructure(h_, &info), PAX_SUCCESS);
    EXPECT_EQ(info.WordCount, kWords);
    uint32_t size = 0;
    ASSERT_EQ(PaxGetOtpSize(h_, &size), PAX_SUCCESS);
    EXPECT_EQ(size, kSize);

    EXPECT_EQ(PaxWriteOtp32(h_, 8, 0x1), PAX_SUCCESS);
    EXPECT_EQ(PaxWriteOtp32(h_, 8, 0x1), PAX_SUCCESS);
    EXPECT_EQ(g_order.size(), 1u) << "an equal value is not programmed again";
    EXPECT_EQ(PaxWriteOtp32(h_, 8, 0x0), PAX_OTP_CANNOT_BE_UPDATED);
    EXPECT_EQ(PaxWriteOtp32(h_, 8, 0x6), PAX_OTP_CANNOT_BE_UPDATED) << "bit 0 would be cleared";
    EXPECT_EQ(PaxWriteOtp32(h_, 8, 0x7), PAX_SUCCESS);
    EXPECT_EQ(FileWord(2), 0x7u);
    uint32_t value = 0;
    ASSERT_EQ(PaxReadOtp32(h_, 8, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x7u);

    EXPECT_EQ(PaxReadOtp32(h_, 2, &value), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxWriteOtp32(h_, 2, 1), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadOtp32(h_, kSize, &value), PAX_INVALID_PARAMETER);
    EXPECT_EQ(g_order.size(), 2u);
}

TEST_F(Otp, LockBitsStaySet) {
    bool locked = true;
    ASSERT_EQ(PaxGetOtpLockBit(h_, 0, &locked), PAX_SUCCESS);
    EXPECT_FALSE(locked);
    EXPECT_EQ(PaxSetOtpLockBit(h_, 0, false), PAX_SUCCESS);
    EXPECT_TRUE(g_order.empty());
    ASSERT_EQ(PaxSetOtpLockBit(h_, 4, true), PAX_SUCCESS) << "the block of byte 4 is block 0";
    ASSERT_EQ(PaxGetOtpLockBit(h_, 0, &locked), PAX_SUCCESS);
    EXPECT_TRUE(locked);
    EXPECT_EQ(PaxSetOtpLockBit(h_, 0, true), PAX_SUCCESS);
    EXPECT_EQ(PaxSetOtpLockBit(h_, 0, false), PAX_OTP_CANNOT_BE_UPDATED);
    EXPECT_EQ(g_order, (std::vector<std::string>{"l0"}));
    EXPECT_EQ(PaxGetOtpLockBit(h_, kSize, &locked), PAX_INVALID_PARAMETER);
    // The OTP itself refuses a program into a locked block.
    EXPECT_EQ(PaxWriteOtp32(h_, 0, 0x1), PAX_OTP_ACCESS_FAILED);
    EXPECT_EQ(FileWord(0), 0u);
}

TEST_F(Otp, WholeOtpWithLockFlags) {
    // A block is locked only after its last word was written.
    std::vector<uint8_t> data(kSize - 8);
    for (uint32_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> locks(kBlocks, 0);
    locks[1] = 1;
    uint32_t length = static_cast<uint32_t>(data.size());
    uint32_t lockLength = kBlocks;
    ASSERT_EQ(PaxWriteOtp(h_, data.data(), &length, locks.data(), &lockLength), PAX_SUCCESS);
    EXPECT_EQ(length, data.size());
    ASSERT_GE(g_order.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(g_order.begin(), g_order.begin() + 5),
              (std::vector<std::string>{"w0", "w4", "w8", "w12", "l1"}));

    std::vector<uint8_t> back(kSize);
    std::vector<uint8_t> backLocks(kBlocks);
    length = kSize;
    lockLength = kBlocks;
    ASSERT_EQ(PaxReadOtp(h_, back.data(), &length, backLocks.data(), &lockLength), PAX_SUCCESS);
    EXPECT_EQ(length, kSize);
    EXPECT_EQ(lockLength, kBlocks);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_EQ(backLocks, locks);

    // Refusals before the family.
    g_order.clear();
    length = kSize - 7;
    std::vector<uint8_t> more(kSize);
    EXPECT_EQ(PaxWriteOtp(h_, more.data(), &length, nullptr, nullptr), PAX_NOT_ENOUGH_SPACE);
    length = kSize - 1;
    EXPECT_EQ(PaxReadOtp(h_, back.data(), &length, nullptr, nullptr), PAX_NOT_ENOUGH_SPACE);
    length = kSize;
    lockLength = kBlocks - 1;
    EXPECT_EQ(PaxReadOtp(h_, back.data(), &length, backLocks.data(), &lockLength),
              PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(PaxReadOtp(h_, back.data(), &length, backLocks.data(), nullptr),
              PAX_INVALID_PARAMETER);
    EXPECT_TRUE(g_order.empty());
}

TEST_F(Otp, AWriteProgramsOnlyTheCallersBytes) {
    // Ten bytes: the last word is completed from what the OTP holds, the rest is not touched.
    ASSERT_EQ(PaxWriteOtp32(h_, 8, 0x00A00000), PAX_SUCCESS);
    g_order.clear();
    std::vector<uint8_t> data(10, 0xFF);  // exactly the caller's bytes
    uint32_t length = 10;
    ASSERT_EQ(PaxWriteOtp(h_, data.data(), &length, nullptr, nullptr), PAX_SUCCESS);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(g_order, (std::vector<std::string>{"w0", "w4", "w8"}));
    EXPECT_EQ(FileWord(0), 0xFFFFFFFFu);
    EXPECT_EQ(FileWord(1), 0xFFFFFFFFu);
    EXPECT_EQ(FileWord(2), 0x00A0FFFFu);
    for (uint32_t w = 3; w < kWords; ++w) EXPECT_EQ(FileWord(w), 0u) << w;
}

struct FreeCase {
    const char* name;
    std::vector<uint32_t> writtenWords;  // word offsets in bytes
    std::vector<uint32_t> lockedBlocks;
    uint32_t free;
};

class OtpFreeSpace : public Otp, public ::testing::WithParamInterface<FreeCase> {};

TEST_P(OtpFreeSpace, CountsTheEmptyRunAfterWhatIsUsed) {
    const FreeCase& c = GetParam();
    for (uint32_t offset : c.writtenWords) ASSERT_EQ(PaxWriteOtp32(h_, offset, 0x1), PAX_SUCCESS);
    for (uint32_t block : c.lockedBlocks)
        ASSERT_EQ(PaxSetOtpLockBit(h_, block * kBlockBytes, true), PAX_SUCCESS);
    uint32_t free = 0;
    ASSERT_EQ(PaxGetAvailableOtpSize(h_, &free), PAX_SUCCESS);
    EXPECT_EQ(free, c.free);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, OtpFreeSpace,
    ::testing::Values(FreeCase{"empty", {}, {}, kSize - 16},
                      FreeCase{"two words", {0, 4}, {}, kSize - 16 - 8},
                      FreeCase{"first block locked", {}, {0}, kSize - 16 - kBlockBytes},
                      FreeCase{"locked, then one used word", {12}, {0}, 4},
                      FreeCase{"a gap up to a used word", {0, 40}, {}, 36}),
    [](const ::testing::TestParamInfo<FreeCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ' || ch == ',') ch = '_';
        return name;
    });

TEST(OtpAbsent, FunctionsAnswerThatTheHardwareHasNone) {
    paxtest::Root root;
    ASSERT_TRUE(root.ok()) << root.error();
    ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
    {
        paxtest::TestFamily family;
        paxtest::UseBusSlots({paxtest::PhyNvm::kNone, true, 0});
        PaxDeviceLocation location{};
        location.LocationWord = root.adapterWord();
        PaxAdapterHandle h = nullptr;
        ASSERT_EQ(PaxInitializeAdapter(location, nullptr, &h, 0), PAX_SUCCESS);
        uint32_t value = 0;
        PaxOtpInfo info{};
        info.WordCount = 77;
        EXPECT_EQ(PaxGetOtpInfoStructure(h, &info), PAX_SUCCESS);
        EXPECT_EQ(info.WordCount, 77) << "not copied";
        EXPECT_EQ(PaxGetOtpSize(h, &value), PAX_FEATURE_NOT_ENABLED_IN_HW);
        EXPECT_EQ(PaxReadOtp32(h, 0, &value), PAX_FEATURE_NOT_ENABLED_IN_HW);
        EXPECT_EQ(PaxGetAvailableOtpSize(h, &value), PAX_FEATURE_NOT_ENABLED_IN_HW);
        win::DebugOutputCapture capture;
        PaxSetDebugMask(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_EEPROM);
        EXPECT_EQ(PaxWriteOtp32(h, 0, 1), PAX_FEATURE_NOT_ENABLED_IN_HW);
        EXPECT_NE(capture.Text().find("Enter PaxWriteOtp32 function\n"), std::string::npos);
        EXPECT_NE(capture.Text().find("c86a0005 - Feature not enabled in HW\n"), std::string::npos);
        PaxSetDebugMask(0);
        PaxReleaseAdapter(h);
    }
    PaxShutdownOs();
}

// ---- Alternate RAM and the image copy, on an adapter structure of their own -----------------

class FakeAdapter {
  public:
    FakeAdapter() {
        PaxDeviceLocation location{};
        location.LocationWord = 0x00000105;
        status_ = _PaxAllocateAdapterStructure(location, &adapter_);
    }
    ~FakeAdapter() { _PaxFreeAdapterStructure(adapter_); }
    bool ok() const { return status_ == PAX_SUCCESS; }
    PaxAdapterHandle handle() const { return adapter_; }
    PaxDispatchSlots& slots() const { return adapter_->Slots; }

  private:
    PaxAdapterStructure* adapter_ = nullptr;
    PaxStatus status_ = 1;
};

uint32_t g_altCalls = 0;

PaxStatus AltRamSize(PaxAdapterHandle, uint32_t* size) {
    *size = 2048;
    return PAX_SUCCESS;
}
PaxStatus AltRead(PaxAdapterHandle, uint32_t, uint32_t, void*) {
    ++g_altCalls;
    return PAX_SUCCESS;
}
PaxStatus AltWrite(PaxAdapterHandle, uint32_t, uint32_t, const void*) {
    ++g_altCalls;
    return PAX_SUCCESS;
}
PaxStatus AltRead32(PaxAdapterHandle, uint32_t, uint32_t* value) {
    ++g_altCalls;
    *value = 0;
    return PAX_SUCCESS;
}

TEST(AltRam, WholeAccessesMustFitTheRam) {
    FakeAdapter adapter;
    ASSERT_TRUE(adapter.ok());
    PaxDispatchSlots& s = adapter.slots();
    s.GetAltRamSize = AltRamSize;
    s.ReadAltRam = AltRead;
    s.WriteAltRam = AltWrite;
    s.ReadAltRam32 = AltRead32;
    g_altCalls = 0;
    uint32_t buffer[16] = {};
    struct Case {
        uint32_t address, count;
        PaxStatus want;
    };
    for (const Case& c :
         {Case{0, 16, PAX_SUCCESS}, Case{2032, 16, PAX_SUCCESS},
          Case{2040, 16, PAX_INVALID_PARAMETER}, Case{2047, 2, PAX_INVALID_PARAMETER},
          Case{2048, 0, PAX_INVALID_PARAMETER}, Case{0xFFFFFFF8u, 16, PAX_INVALID_PARAMETER}}) {
        EXPECT_EQ(PaxReadAltRam(adapter.handle(), c.address, c.count, buffer), c.want) << c.address;
        EXPECT_EQ(PaxWriteAltRam(adapter.handle(), c.address, c.count, buffer), c.want)
            << c.address;
    }
    EXPECT_EQ(g_altCalls, 4u);
    uint32_t value = 0;
    EXPECT_EQ(PaxReadAltRam32(adapter.handle(), 2047, &value), PAX_SUCCESS);
    EXPECT_EQ(PaxReadAltRam32(adapter.handle(), 2048, &value), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadAltRam(nullptr, 0, 1, buffer), PAX_INVALID_PARAMETER);
}

uint32_t g_sizeWordWords = 0;

PaxStatus SizeWord(PaxAdapterHandle, uint16_t* image, uint32_t words, uint8_t*) {
    g_sizeWordWords = words;
    image[0] = 0x5A5A;
    return PAX_NOT_IMPLEMENTED;
}

TEST(EepromImageCopy, MacWordsAndLengths) {
    FakeAdapter adapter;
    ASSERT_TRUE(adapter.ok());
    adapter.slots().UpdateEepromSizeWord = SizeWord;
    std::vector<uint16_t> image(8);
    for (uint16_t i = 0; i < 8; ++i) image[i] = static_cast<uint16_t>(0x100 + i);

    std::vector<uint16_t> buffer(6, 0xEEEE);
    ASSERT_EQ(
        PaxGenericWriteEepromImageToBuffer(adapter.handle(), image.data(), 8, 0, buffer.data(), 6),
        PAX_SUCCESS);
    EXPECT_EQ(g_sizeWordWords, 6u);
    EXPECT_EQ(buffer, (std::vector<uint16_t>{0xEEEE, 0xEEEE, 0xEEEE, 0x103, 0x104, 0x105}));

    ASSERT_EQ(
        PaxGenericWriteEepromImageToBuffer(adapter.handle(), image.data(), 4, 1, buffer.data(), 6),
        PAX_SUCCESS);
    EXPECT_EQ(buffer, (std::vector<uint16_t>{0x5A5A, 0x101, 0x102, 0x103, 0x104, 0x105}));
    EXPECT_EQ(PaxGenericWriteEepromImageToBuffer(adapter.handle(), nullptr, 4, 1, buffer.data(), 6),
              PAX_EEPROM_IMAGE_BAD);
    EXPECT_EQ(PaxGenericWriteEepromImageToBuffer(nullptr, image.data(), 4, 1, buffer.data(), 6),
              PAX_INVALID_PARAMETER);
}

}  // namespace
