// Module 5 of the core's module table: which devices the 40 GbE module takes and by which MAC
// type, its branding texts, and what an open gives by open flags, firmware interface version
// and a tools queue that someone else holds; start, stop and reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chipcode/fty/fty_nvm.h"
#include "chipcode/fty/fty_register.h"
#include "pax/src/pax.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxmodule.h"
#include "platform/win/debugout.h"
#include "tests/pax/module5/ftymodulefixture.h"

namespace {

using ftymodule::ModuleFixture;
using ftytest::Adapter;

TEST(FtyModuleEntry, DevicesAndMacTypesByPciIds) {
    struct Case {
        uint16_t vendor;
        uint16_t device;
        PaxMacType macType;
        const char* branding;
    };
    const Case cases[] = {
        {PAX_VENDOR_ID, FTY_DEVID_ZORVA_QSFP, 0x50001,
         "Korvash Ethernet Controller Z40 for 40GbE QSFP+"},
        {PAX_VENDOR_ID, FTY_DEVID_ZORVA_SFP, 0x50001,
         "Korvash Ethernet Controller Z40 for 10GbE SFP+"},
        {PAX_VENDOR_ID, FTY_DEVID_KELVANE_SFP, 0x50003,
         "Korvash Ethernet Controller K25 for 25GbE SFP28"},
        {PAX_VENDOR_ID, FTY_DEVID_OTHER_EMU_1, 0,
         "Unknown Device"},  // the maker's, not a known part
        {0x1234, FTY_DEVID_ZORVA_SFP, 0, "Unknown Device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        PCI_DEVICE header{};
        header.VendorId = c.vendor;
        header.DeviceId = c.device;
        EXPECT_EQ(_PaxFtyGetMacTypeFromPci(&header), c.macType);
        const PaxPciIdRecord ids = {c.vendor, c.device, PAX_VENDOR_ID, 1, 0};
        EXPECT_EQ(PaxModuleIsDeviceSupportedByIds(&ids, 5), c.macType != 0);
        uint32_t index = 99;
        EXPECT_EQ(PaxModuleFindForIds(&ids, &index), c.macType != 0);
        if (c.macType != 0) {
            EXPECT_EQ(index, 5u);
        }
        char text[128] = {};
        uint32_t length = sizeof text;
        EXPECT_EQ(PaxModuleGetBrandingStringByIds(&ids, text, &length, 5), PAX_SUCCESS);
        EXPECT_STREQ(text, c.branding);
    }
    EXPECT_EQ(PaxModuleGetModuleKey(5), PaxModuleKeyTable[5]);
}

class FtyOpen : public ModuleFixture {};

TEST_F(FtyOpen, WhatEachSetOfOpenFlagsGives) {
    struct Case {
        uint32_t flags;
        bool shadowRam;
        bool flash;
        bool adminQueue;
    };
    const Case cases[] = {
        {0, false, false, false},
        {PAX_INIT_EEPROM, true, true, true},  // either NVM flag brings both
        {ftytest::kToolOpenFlags, true, true, true},
        {ftytest::kUpdateOpenFlags, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Adapter adapter;
        adapter.openFlags = c.flags;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        uint16_t word = 0;
        EXPECT_EQ(PaxReadEeprom16(handle(), 0, &word) == PAX_SUCCESS, c.shadowRam);
        uint32_t size = 0;
        EXPECT_EQ(PaxGetFlashSize(handle(), &size) == PAX_SUCCESS, c.flash);
        EXPECT_EQ(PaxGetFlashMode(handle()), 0u);  // always answered
        EXPECT_EQ(block()->AdminQEverStarted == 1, c.adminQueue);
        EXPECT_EQ(PaxGetAdapterMacType(handle()), 0x50001u);
        Close();
    }
}

TEST_F(FtyOpen, TheFirmwareInterfaceVersion) {
    struct Case {
        const char* api;
        uint32_t flags;
        PaxStatus result;
    };
    const Case cases[] = {
        {"2.0", ftytest::kToolOpenFlags, PAX_AQ_API_VERSION_NOT_SUPPORTED},
        {"2.0", ftytest::kUpdateOpenFlags, PAX_SUCCESS},  // a newer interface accepted
        {"1.4", ftytest::kToolOpenFlags, PAX_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.api);
        Adapter adapter;
        adapter.params = {{"api_version", c.api}};
        adapter.openFlags = c.flags;
        EXPECT_EQ(Open(adapter), c.result);
        Close();
    }
}

TEST_F(FtyOpen, AToolsQueueSomeoneElseHoldsIsLeftAlone) {
    Adapter adapter;
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    // Another agent arms the tools queue at an address that is not this module's.
    ASSERT_EQ(PaxWriteMacRegister32(handle(), FTY_TOOLS_ASQ.bal, 0x12340000), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteMacRegister32(handle(), FTY_TOOLS_ASQ.len, FTY_AQ_LEN_ENABLE | 32),
              PAX_SUCCESS);
    // The open succeeds without the queue and without the capabilities.
    ASSERT_EQ(OpenAgain(ftytest::kToolOpenFlags), PAX_SUCCESS);
    EXPECT_EQ(block()->AdminQRunning, 0);
    // What would need the queue says so; the foreign queue is untouched.
    uint16_t word = 0;
    EXPECT_EQ(PaxReadEeprom16(handle(), 0, &word), PAX_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(PaxGetMacRegister32(handle(), FTY_TOOLS_ASQ.bal), 0x12340000u);
}

TEST_F(FtyOpen, StartStopAndReset) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    EXPECT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    EXPECT_EQ(hw()->adapter_stopped, 0);
    EXPECT_EQ(PaxStopAdapter(handle()), PAX_SUCCESS);
    EXPECT_EQ(hw()->adapter_stopped, 1);
    NewCommands();
    ASSERT_EQ(PaxResetAdapter(handle()), PAX_SUCCESS);
    // A PF reset, the queue started again, the adapter started.
    EXPECT_EQ(hw()->adapter_stopped, 0);
    EXPECT_EQ(block()->AdminQRunning, 1);
    uint16_t word = 0;
    EXPECT_EQ(PaxReadEeprom16(handle(), 0, &word), PAX_SUCCESS);
    EXPECT_EQ(_PaxFtyResetAdapterByType(handle(), 8), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(_PaxFtyResetAdapterByType(handle(), 3), PAX_INVALID_PARAMETER);
}

}  // namespace

namespace {

TEST_F(FtyOpen, TheHardwareResetsWaitForTheDeviceAndStartTheQueueAgain) {
    // The EMP, global and core resets poll the reset status every 100 ms and wait 2.5 s once it
    // clears (the model's EMP reset takes its delay register's 2 s, a global one 200 ms, a core
    // one 100 ms); the PF reset is the chip code's. Each ends with the admin queue started
    // again and the adapter started, the NVM readable.
    const struct {
        uint32_t type;
        uint64_t leastMs, mostMs;
    } cases[] = {
        {PAX_FTY_RESET_EMP, 4500, 4700},
        {PAX_FTY_RESET_GLOBAL, 2700, 2900},
        {PAX_FTY_RESET_CORE, 2600, 2800},
        {PAX_FTY_RESET_PF, 0, 500},
    };
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const uint64_t start = ftytest::NowMs();
        EXPECT_EQ(_PaxFtyResetAdapterByType(handle(), c.type), PAX_SUCCESS);
        const uint64_t took = ftytest::NowMs() - start;
        EXPECT_GE(took, c.leastMs);
        EXPECT_LE(took, c.mostMs);
        EXPECT_EQ(block()->AdminQRunning, 1);
        EXPECT_EQ(hw()->adapter_stopped, 0);
        uint16_t word = 0;
        EXPECT_EQ(PaxReadEeprom16(handle(), FTY_SR_SW_CHECKSUM_WORD, &word), PAX_SUCCESS);
        EXPECT_EQ(word, model()->ShadowRam()[FTY_SR_SW_CHECKSUM_WORD]);
    }
}

TEST_F(FtyOpen, AResetThatNeverEndsFailsAfterAMinute) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    ASSERT_TRUE(InjectFault("firmware.stuck-busy"));
    const uint64_t start = ftytest::NowMs();
    EXPECT_EQ(_PaxFtyResetAdapterByType(handle(), PAX_FTY_RESET_CORE), PAX_ADAPTER_RESET_FAILED);
    const uint64_t took = ftytest::NowMs() - start;
    EXPECT_GE(took, 60000u);  // 600 polls 100 ms apart
    EXPECT_LT(took, 61000u);
}

TEST_F(FtyOpen, TheSwitchConfigurationIsReadAfreshAndLogged) {
    // A VEB the last reading found is gone unless this one finds it again; the reply's header
    // is logged.
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    block()->HasVeb = 1;
    win::DebugOutputCapture capture;
    PaxSetDebugMask(0x200);
    EXPECT_EQ(_PaxFtyGetSwitchConfiguration(handle()), PAX_SUCCESS);
    PaxSetDebugMask(0);
    EXPECT_EQ(block()->HasVeb, 0);
    EXPECT_NE(capture.Text().find("_PaxFtyGetSwitchConfiguration: header: 3 reported 3 total\n"),
              std::string::npos)
        << capture.Text();
}

TEST_F(FtyOpen, ReceivingWithNothingPendingAnswersAnEmptyDescriptor) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    uint8_t descriptor[32];
    std::memset(descriptor, 0xAB, sizeof descriptor);
    uint8_t message[16] = {};
    uint32_t pending = 7;
    EXPECT_EQ(PaxReceiveAdminQEvent(handle(), descriptor, sizeof descriptor, message,
                                    sizeof message, &pending),
              PAX_NO_RECEIVE_PENDING);
    EXPECT_EQ(pending, 0u);
    for (uint8_t b : descriptor) EXPECT_EQ(b, 0);
}

}  // namespace
