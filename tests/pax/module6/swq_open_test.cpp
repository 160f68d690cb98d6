// A switch-host function opened through the core's public functions on the simulated machine:
// the windows it maps, register access over the register BAR and the global window, the PEP
// number read from its VPD, start and stop, and the slots the family leaves empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pax/adapters/module6/swq_i.h"
#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "platform/sim/clock.h"
#include "platform/sim/devices/swq/swq_model.h"
#include "platform/win/debugout.h"
#include "tests/pax/module6/swq_machine.h"

namespace {

using swqtest::kUpdateOpenFlags;

// A VPD image with the read-only resource's VP keyword of the given length and digits.
std::string Vpd(uint8_t length, char first, char second) {
    char text[80];
    std::snprintf(text, sizeof text, "820400484f5354900a00534e020000%s%02x%02x%02x78", "5650",
                  length, static_cast<uint8_t>(first), static_cast<uint8_t>(second));
    return text;
}

class SwqOpen : public ::testing::Test {
  protected:
    void TearDown() override { Close(); }

    // The function of this device id with these params and open flags, with a flash part
    // holding the image (erased past its end) when a part is named.
    PaxStatus Open(uint16_t device, const nlohmann::json& params, uint32_t flags,
                   const std::string& flashPart = "", const std::string& image = "") {
        swqtest::Options options;
        options.device = device;
        options.params = params;
        options.flags = flags;
        options.part = flashPart;
        options.image.assign(image.begin(), image.end());
        if (!flashPart.empty() && image.empty()) options.image.assign(1, 0xFF);
        const PaxStatus status = machine_.Open(options);
        handle_ = machine_.handle();
        EXPECT_TRUE(machine_.error().empty()) << machine_.error();
        return status;
    }

    void Close() {
        if (handle_ != nullptr) {
            EXPECT_EQ(PaxReleaseAdapter(handle_), PAX_SUCCESS);
            machine_.Forget();
        }
        handle_ = nullptr;
        machine_.Close();
    }

    PaxSwqPrivateBlock* block() const { return _PaxSwqPrivateOf(handle_); }

    swqtest::Machine machine_;
    PaxAdapterHandle handle_ = nullptr;
};

// A queue's registers keep the bits the hardware has: its ring bases bits 31-7, its ring lengths
// bits 19-7, its source glorts bits 15-0; its counters are the chip's and take no write.
TEST_F(SwqOpen, QueueRegistersKeepOnlyTheBitsTheHardwareHas) {
    ASSERT_EQ(Open(0x3D40, nlohmann::json::object(), kUpdateOpenFlags), PAX_SUCCESS);
    const struct {
        uint32_t reg;    // of queue 5
        uint32_t reads;  // after writing all ones
    } cases[] = {
        {0x8000, 0xFFFFFF80}, {0x8001, 0xFFFFFFFF}, {0x8002, 0x000FFF80}, {0x800D, 0x0000FFFF},
        {0x4000, 0xFFFFFF80}, {0x4001, 0xFFFFFFFF}, {0x4002, 0x000FFF80}, {0x400E, 0x0000FFFF},
        {0x8009, 0x00000000}, {0x400A, 0x00000000},  // packets sent and received
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reg);
        const uint32_t reg = 5 * 64 + c.reg;
        ASSERT_EQ(PaxWriteMacRegister32(handle_, reg, 0xFFFFFFFF), PAX_SUCCESS);
        uint32_t value = 0x12345678;
        ASSERT_EQ(PaxReadMacRegister32(handle_, reg, &value), PAX_SUCCESS);
        EXPECT_EQ(value, c.reads);
    }
}

TEST_F(SwqOpen, PfWithGlobalWindowOpensAndReachesBothWindows) {
    ASSERT_EQ(Open(sim::dev::swq::kDevicePfQsfp, nlohmann::json::object(), kUpdateOpenFlags),
              PAX_SUCCESS);
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle_);
    EXPECT_EQ(adapter->MacType, PAX_SWQ_MAC_TYPE_PF);
    EXPECT_EQ(PaxGetAdapterModuleNumber(handle_), 6u);
    // The open is the InitializeAdapter slot too; on an open adapter it keeps what it has.
    PaxSwqPrivateBlock* const opened = block();
    ASSERT_NE(adapter->Slots.InitializeAdapter, nullptr);
    EXPECT_EQ(adapter->Slots.InitializeAdapter(handle_, kUpdateOpenFlags), PAX_SUCCESS);
    EXPECT_EQ(block(), opened);
    EXPECT_EQ(block()->Bar4Enabled, 1);
    EXPECT_NE(adapter->SecondAddress, nullptr);
    EXPECT_EQ(block()->Hw.bus.speed, 8000u);  // link_cap 0x83: x8 at 8 GT/s
    EXPECT_EQ(block()->Hw.bus.width, 8u);
    EXPECT_EQ(adapter->EepromInfo.Kind, 3u);

    // The two windows are apart: one register number, two values (bit 21 of the global
    // window's SPI control is the controller's busy bit, which reads as the controller is).
    ASSERT_EQ(PaxWriteMacRegister32(handle_, 0xC29, 0x11112222), PAX_SUCCESS);
    // A command field without the flash semaphore: the controller does not run it.
    machine_.ExpectViolation("SPI controller: a command without the flash semaphore");
    ASSERT_EQ(PaxWriteMacRegister32(handle_, 0x80000C29, 0x33134444), PAX_SUCCESS);
    uint32_t value = 0;
    ASSERT_EQ(PaxReadMacRegister32(handle_, 0xC29, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x11112222u);
    ASSERT_EQ(PaxReadMacRegister32(handle_, 0x80000C29, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x33134444u);

    // The window limits.
    struct Case {
        uint32_t reg;
        PaxStatus status;
    };
    const Case cases[] = {
        {0xFFFFF, PAX_SUCCESS},                  // byte 0x3FFFFC, the register BAR's last
        {0x100000, PAX_INVALID_MAC_REGISTER},    // byte 0x400000
        {0x80FFFFFF, PAX_SUCCESS},               // the global window's last register
        {0x81000000, PAX_INVALID_MAC_REGISTER},  // beyond its 64 MB
        {0xC0000000, PAX_INVALID_MAC_REGISTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reg);
        EXPECT_EQ(PaxReadMacRegister32(handle_, c.reg, &value), c.status);
        EXPECT_EQ(PaxWriteMacRegister32(handle_, c.reg, 1), c.status);
    }
    uint8_t pep = 0xAA;
    EXPECT_EQ(PaxGetHostInterfaceByte(handle_, &pep), PAX_SUCCESS);
    EXPECT_EQ(pep, 0);

    // Opened without transmit/receive: start and stop touch no hardware.
    EXPECT_EQ(PaxStartAdapter(handle_), PAX_SUCCESS);
    EXPECT_EQ(PaxStopAdapter(handle_), PAX_SUCCESS);
    // A slot the family leaves empty.
    uint16_t word = 0;
    EXPECT_EQ(PaxReadEeprom16(handle_, 0, &word), PAX_NOT_IMPLEMENTED);
}

// A register access prints its window's line and its refusals under its own class (reads 0x2,
// writes 0x4) and nothing while that class is off; the core's register line of a read or a
// write comes under 0x2.
TEST_F(SwqOpen, ARegisterAccessPrintsItsLinesOnlyUnderItsClass) {
    ASSERT_EQ(Open(sim::dev::swq::kDevicePfQsfp, nlohmann::json::object(), kUpdateOpenFlags),
              PAX_SUCCESS);
    char base[40];
    std::snprintf(base, sizeof base, "BASE: 0x%016llx, ",
                  static_cast<unsigned long long>(
                      reinterpret_cast<uintptr_t>(PaxGetAdapterStructure(handle_)->SecondAddress)));
    const std::string window = base;
    struct Case {
        uint32_t reg;
        bool write;
        uint32_t mask;
        bool bar4;  // the function may use the global window
        PaxStatus status;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0x80000C27,
         false,
         0x2,
         true,
         PAX_SUCCESS,
         {"Reading BAR4 register: " + window + "OFFSET: 0x0000000000000c27",
          "Read  MAC Register offset 0x80000c27 = 0x00000000"}},
        {0x80000C27, false, 0x4, true, PAX_SUCCESS, {}},
        {0x80000C27, false, 0, true, PAX_SUCCESS, {}},
        {0x80000C26,
         true,
         0x4,
         true,
         PAX_SUCCESS,
         {"Writing BAR4 register: " + window + "OFFSET: 0x0000000000000c26"}},
        {0x80000C26,
         true,
         0x2,
         true,
         PAX_SUCCESS,
         {"Write MAC Register offset 0x80000c26 = 0x12345678"}},
        {0x81000000,
         false,
         0x2,
         true,
         PAX_INVALID_MAC_REGISTER,
         {"Reading BAR4 register: " + window + "OFFSET: 0x0000000001000000",
          "_PaxSwqReadMacRegister32: ERROR: register offset out of band: 0x04000000."}},
        {0x81000000, false, 0, true, PAX_INVALID_MAC_REGISTER, {}},
        {0x100000,
         true,
         0x4,
         true,
         PAX_INVALID_MAC_REGISTER,
         {"_PaxSwqWriteMacRegister32: ERROR: register offset out of band: 0x00400000."}},
        {0x80000C26,
         true,
         0x4,
         false,
         PAX_FEATURE_NOT_ENABLED_IN_HW,
         {"_PaxSwqWriteMacRegister32: ERROR: BAR4 is not enabled for this PEP."}},
        {0x80000C26, false, 0, false, PAX_FEATURE_NOT_ENABLED_IN_HW, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.reg) + (c.write ? " write" : " read") + " mask " +
                     std::to_string(c.mask));
        block()->Bar4Enabled = c.bar4 ? 1 : 0;
        std::string text;
        {
            win::DebugOutputCapture capture;
            PaxSetDebugMask(c.mask);
            uint32_t value = 0;
            EXPECT_EQ(c.write ? PaxWriteMacRegister32(handle_, c.reg, 0x12345678)
                              : PaxReadMacRegister32(handle_, c.reg, &value),
                      c.status);
            PaxSetDebugMask(0);
            text = capture.Text();
        }
        // Each line without its prefix (the class and the milliseconds).
        std::vector<std::string> lines;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            const size_t message = line.find(": ");
            lines.push_back(message == std::string::npos ? line : line.substr(message + 2));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        EXPECT_EQ(lines, c.lines) << text;
    }
    block()->Bar4Enabled = 1;
}

TEST_F(SwqOpen, FunctionWithoutGlobalWindow) {
    ASSERT_EQ(Open(sim::dev::swq::kDeviceVf, {{"bar4", false}}, kUpdateOpenFlags), PAX_SUCCESS);
    EXPECT_EQ(PaxGetAdapterStructure(handle_)->MacType, PAX_SWQ_MAC_TYPE_VF);
    EXPECT_EQ(block()->Bar4Enabled, 0);
    EXPECT_EQ(PaxGetAdapterStructure(handle_)->SecondAddress, nullptr);
    uint32_t value = 0x5A5A5A5A;
    EXPECT_EQ(PaxReadMacRegister32(handle_, 0x80000000, &value), PAX_FEATURE_NOT_ENABLED_IN_HW);
    EXPECT_EQ(value, 0x5A5A5A5Au);
    EXPECT_EQ(PaxWriteMacRegister32(handle_, 0x80000000, 1), PAX_FEATURE_NOT_ENABLED_IN_HW);
}

TEST_F(SwqOpen, EmulatedSwitchManagerTakesGlobalOffsetsUnscaled) {
    ASSERT_EQ(Open(sim::dev::swq::kDevicePfSfp, {{"sm_emulated", 1}}, kUpdateOpenFlags),
              PAX_SUCCESS);
    EXPECT_EQ(block()->Hw.sm_emulated, 1);
    // Byte 0xC29 rounds to the dword at 0xC28 in the model; register 0x30A is byte 0xC28.
    ASSERT_EQ(PaxWriteMacRegister32(handle_, 0x80000C28, 0x0BADF00D), PAX_SUCCESS);
    block()->Hw.sm_emulated = 0;
    uint32_t value = 0;
    ASSERT_EQ(PaxReadMacRegister32(handle_, 0x8000030A, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x0BADF00Du);
}

TEST_F(SwqOpen, PepNumberFromTheVpd) {
    struct Case {
        std::string vpd;
        PaxStatus status;
        uint8_t pep;
    };
    const Case cases[] = {
        {Vpd(2, '1', 0), PAX_SUCCESS, 1},
        {Vpd(2, '1', '2'), PAX_SUCCESS, 12},
        {Vpd(3, '1', '2'), PAX_FEATURE_NOT_SUPPORTED_IN_MODE, 0xFF},  // corrupted element
        {"820400484f5354900500534e02303078", PAX_FEATURE_NOT_SUPPORTED_IN_MODE, 0xFF},  // no VP
        {"8204", PAX_FEATURE_NOT_SUPPORTED_IN_MODE, 0xFF},  // runs into erased bytes: bad tag
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vpd);
        ASSERT_EQ(Open(sim::dev::swq::kDevicePfQsfp, {{"vpd", c.vpd}}, kUpdateOpenFlags),
                  PAX_SUCCESS);
        uint32_t pep = 0xEE;
        EXPECT_EQ(PaxGetPepNumber(handle_, &pep), c.status);
        EXPECT_EQ(block()->PepNumber, c.pep);
        uint8_t cached = 0xEE;
        EXPECT_EQ(PaxGetHostInterfaceByte(handle_, &cached),
                  c.pep == 0xFF ? PAX_FEATURE_NOT_SUPPORTED_IN_MODE : PAX_SUCCESS);
        if (c.status == PAX_SUCCESS) {
            EXPECT_EQ(pep, c.pep);
        } else {
            EXPECT_EQ(pep, 0xEEu);  // a failed read leaves the caller's value
        }
        Close();
    }
}

TEST_F(SwqOpen, FlashIdentifiedAtOpenThroughTheSpiController) {
    ASSERT_EQ(Open(sim::dev::swq::kDevicePfQsfp, nlohmann::json::object(), kUpdateOpenFlags,
                   "winbond-w25q-family-4m"),
              PAX_SUCCESS);
    const FlashInfo& flash = PaxGetAdapterStructure(handle_)->Flash;
    EXPECT_EQ(flash.FlashId, 0xEF40);
    EXPECT_EQ(flash.FlashChipSize, 4u << 20);
    EXPECT_EQ(flash.FlashPart.SmallSectorSize, 256u);
    EXPECT_EQ(flash.FlashPartValid, 1);
    uint16_t id = 0;
    EXPECT_EQ(PaxGetFlashId(handle_, &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0xEF40);
    uint32_t size = 0;
    EXPECT_EQ(PaxGetFlashSize(handle_, &size), PAX_SUCCESS);
    EXPECT_EQ(size, 0x100000u);  // the family's NVM, whatever the chip
    // Ownership was given back: semaphore clear.
    uint32_t semaphore = 1;
    ASSERT_EQ(PaxReadMacRegister32(handle_, 0x80000800, &semaphore), PAX_SUCCESS);
    EXPECT_EQ(semaphore & 1, 0u);
}

TEST_F(SwqOpen, FlashReadsOfEveryWidthAndTheWholeImage) {
    std::string image(0x100000, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + (i >> 8));
    ASSERT_EQ(Open(sim::dev::swq::kDevicePfQsfp, nlohmann::json::object(), kUpdateOpenFlags,
                   "winbond-w25q-family-4m", image),
              PAX_SUCCESS);
    auto byte = [&](size_t at) { return static_cast<uint8_t>(image[at]); };
    uint8_t b = 0;
    uint16_t w = 0;
    uint32_t d = 0;
    ASSERT_EQ(PaxReadFlash8(handle_, 0x1235, &b), PAX_SUCCESS);
    EXPECT_EQ(b, byte(0x1235));
    ASSERT_EQ(PaxReadFlash16(handle_, 0x1235, &w), PAX_SUCCESS);
    EXPECT_EQ(w, byte(0x1235) | byte(0x1236) << 8);  // little-endian in the flash
    ASSERT_EQ(PaxReadFlash32(handle_, 0x54, &d), PAX_SUCCESS);
    EXPECT_EQ(
        d, uint32_t(byte(0x54)) | byte(0x55) << 8 | byte(0x56) << 16 | uint32_t(byte(0x57)) << 24);

    // The whole image, only with a buffer of exactly the family's size.
    std::vector<uint8_t> read(0x100000);
    uint32_t length = 0x1000;
    EXPECT_EQ(PaxReadFlashImage(handle_, read.data(), &length, nullptr), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(length, 0x100000u);
    ASSERT_EQ(PaxReadFlashImage(handle_, read.data(), &length, nullptr), PAX_SUCCESS);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), image.begin(),
                           [](uint8_t a, char c) { return a == static_cast<uint8_t>(c); }));

    // A streaming read that ends in a short transfer keeps exactly the bytes asked for.
    for (uint32_t count : {1u, 2u, 3u, 7u}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> part(count + 1, 0xEE);
        uint32_t n = count;
        ASSERT_EQ(_PaxSwqReadFlashData(handle_, 0x2001, part.data(), &n, nullptr), PAX_SUCCESS);
        for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(part[i], byte(0x2001 + i));
        EXPECT_EQ(part[count], 0xEE);
    }
    uint32_t beyond = 8;
    EXPECT_EQ(_PaxSwqReadFlashData(handle_, 0xFFFFC, read.data(), &beyond, nullptr),
              PAX_NOT_ENOUGH_SPACE);
}

// The streaming read and the page writers open their flash-class output with their name; the
// streaming read closes it with the time it took.
TEST_F(SwqOpen, FlashTransfersPrintTheirEntryAndTheReadItsTime) {
    ASSERT_EQ(Open(sim::dev::swq::kDevicePfQsfp, nlohmann::json::object(), kUpdateOpenFlags,
                   "winbond-w25q-family-4m"),
              PAX_SUCCESS);
    std::vector<uint8_t> buffer(8);
    struct Case {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> wanted;  // in this order among the lines
    };
    const Case cases[] = {
        {"streaming read",
         [&] {
             uint32_t n = 8;
             EXPECT_EQ(_PaxSwqReadFlashData(handle_, 0x100, buffer.data(), &n, nullptr),
                       PAX_SUCCESS);
         },
         {"Entering _PaxSwqReadFlashData", "Using SWQ way, Spi Speed: 0x000",
          "_PaxSwqReadFlashData: ReadFlash TimeElapsed: 0 ms."}},
        {"page writer",
         [&] {
             EXPECT_EQ(_PaxSwqWriteWholeFlash(handle_, buffer.data(), 0, 0, nullptr),
                       PAX_FLASH_IMAGE_BAD);
         },
         {"Entering _PaxSwqWriteWholeFlash", "Flash image doesn't fit flash device"}},
        {"page-by-page writer",
         [&] {
             EXPECT_EQ(_PaxSwqWriteFlashAtmel(handle_, buffer.data(), 0, 0, nullptr),
                       PAX_FLASH_IMAGE_BAD);
         },
         {"Entering _PaxSwqWriteFlashAtmel", "Flash image doesn't fit flash device"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        {
            win::DebugOutputCapture capture;
            PaxSetDebugMask(0x80000);
            c.run();
            PaxSetDebugMask(0);
            text = capture.Text();
        }
        size_t at = 0;
        for (const std::string& line : c.wanted) {
            const size_t found = text.find(": " + line + "\n", at);
            ASSERT_NE(found, std::string::npos) << line << "\n" << text;
            at = found + line.size();
        }
    }
}

TEST_F(SwqOpen, NoFlashAnswerLeavesTheIdZero) {
    ASSERT_EQ(Open(sim::dev::swq::kDevicePfQsfp, nlohmann::json::object(), kUpdateOpenFlags),
              PAX_SUCCESS);
    EXPECT_EQ(PaxGetAdapterStructure(handle_)->Flash.FlashId, 0);
    uint16_t id = 0x1234;
    EXPECT_EQ(PaxGetFlashId(handle_, &id), PAX_FLASH_DOES_NOT_EXIST);
}

TEST_F(SwqOpen, OwnershipParksAndRestoresTheMaskPair) {
    ASSERT_EQ(Open(sim::dev::swq::kDevicePfQsfp, nlohmann::json::object(), 0), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteMacRegister32(handle_, 0x80000442, 0x12345678), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteMacRegister32(handle_, 0x80000443, 0x9ABCDEF0), PAX_SUCCESS);
    ASSERT_EQ(_PaxSwqAcquireFlashOwnership(handle_, true), PAX_SUCCESS);
    uint32_t low = 0, high = 0, semaphore = 0;
    PaxReadMacRegister32(handle_, 0x80000442, &low);
    PaxReadMacRegister32(handle_, 0x80000443, &high);
    PaxReadMacRegister32(handle_, 0x80000800, &semaphore);
    EXPECT_EQ(low, 0xFFFFFFFFu);
    EXPECT_EQ(high, 0xFFFFFFFFu);
    EXPECT_EQ(semaphore & 1, 1u);
    // Held: a second claim waits its ten attempts and changes nothing.
    const uint64_t before = sim::Clock::NowNs();
    EXPECT_EQ(_PaxSwqAcquireFlashOwnership(handle_, false), PAX_TIMEOUT_ERROR);
    EXPECT_GE(sim::Clock::NowNs() - before, 8'000'000'000ull);
    EXPECT_EQ(block()->SavedFlashMask, 0x9ABCDEF012345678ull);
    ASSERT_EQ(_PaxSwqReleaseFlashOwnership(handle_), PAX_SUCCESS);
    PaxReadMacRegister32(handle_, 0x80000442, &low);
    PaxReadMacRegister32(handle_, 0x80000443, &high);
    PaxReadMacRegister32(handle_, 0x80000800, &semaphore);
    EXPECT_EQ(low, 0x12345678u);
    EXPECT_EQ(high, 0x9ABCDEF0u);
    EXPECT_EQ(semaphore & 1, 0u);
}

}  // namespace
