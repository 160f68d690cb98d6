// The three slot fillers of the update library's families on the example machine: after an
// open with no open flags and after one with the diagnostics' flags, every slot that the
// family's filler installs whatever the open flags is filled, and the slots that need the
// firmware's admin queue of a flagged open are filled only then. A filler that leaves one of
// them to the open flags answers "Not Implemented" where the family has the routine.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "platform/sim/description.h"
#include "platform/sim/roots.h"
#include "tests/pax/paxtestroot.h"

namespace {

constexpr uint32_t kDiagnosticsFlags = 0xFF000000;

const std::map<std::string, uint32_t>& SlotNumbers() {
    static const std::map<std::string, uint32_t> numbers = {
#define PAX_TEST_SLOT_NUMBER(n, op, ...) {#op, n},
        PAX_SLOT_TABLE(PAX_TEST_SLOT_NUMBER)
#undef PAX_TEST_SLOT_NUMBER
    };
    return numbers;
}

bool Filled(PaxAdapterHandle handle, const std::string& slot) {
    const uint32_t n = SlotNumbers().at(slot);
    void* pointers[PAX_SLOT_COUNT];
    std::memcpy(pointers, _PaxGetDispatchSlots(handle), sizeof pointers);
    return pointers[n] != nullptr;
}

// The slots each filler installs with every open, by the family's models on the example machine.
struct Family {
    const char* name;
    std::vector<const char*> models;
    std::vector<const char*> always;    // whatever the open flags
    std::vector<const char*> firmware;  // with open flags (not 0) only
};

const Family kFamilies[] = {
    {"1 GbE",
     {"gqb-controller"},
     {"SetFunctionPointers",
      "InitializeAdapter",
      "ReleaseAdapter",
      "StartAdapter",
      "StopAdapter",
      "ResetAdapter",
      "ResetPhy",
      "GetMsixBarSize",
      "SetAdapterLed",
      "BlinkAdapterLeds",
      "GetAdapterMemoryAddress",
      "SetRegisterAccessMethod",
      "GetMaximumFrameSize",
      "ReadMacRegister32",
      "GetPhyId",
      "ReadPhyRegister16",
      "ReadI2CEeprom8",
      "AllocateTransmitResources",
      "TransmitDataOnQueue",
      "ResetLink",
      "GetLinkState",
      "ReadAdapterMacAddress",
      "GetEepromSize",
      "ReadEeprom16",
      "WriteEepromImage",
      "GetAdapterStatistics",
      "GetPortNumber",
      "GetMediaType",
      "FillSupportedFeatures",
      "SetReceiveAddress",
      "WriteFlashImage",
      "SetOffloadSettings",
      "SetMacAddressFilter",
      "IsMacAddressAcceptedOnQueue",
      "GetLinkMode",
      "GetNvmVersionString"},
     {}},
    {"10 GbE",
     {"tenx-yimda", "tenx-yorva"},
     {"SetFunctionPointers",
      "InitializeAdapter",
      "ReleaseAdapter",
      "SetRegisterAccessMethod",
      "GetAdapterMemoryAddress",
      "ReadMacRegister32",
      "StartAdapter",
      "ResetAdapter",
      "ResetPhy",
      "ResetLink",
      "GetLinkState",
      "SetAdapterLed",
      "GetPhyId",
      "ReadI2CByte",
      "ReadI2CCombined",
      "ReadAnalogRegister8",
      "ReadAdapterMacAddress",
      "GetMediaType",
      "GetMaximumFrameSize",
      "FillSupportedFeatures",
      "GetRssHwSpecs",
      "GetEepromSize",
      "ReadEeprom16",
      "WriteEepromImage",
      "ReadETrackId",
      "GetFlashSize",
      "GetFlashInfo",
      "AllocateTransmitResources",
      "TransmitDataOnQueue",
      "ReceiveDataOnQueue",
      "GetTransmitQueueCount",
      "SetPromiscuousMode",
      "SetEnabledFeatures",
      "AcquireFlashOwnership",
      "AdjustClockFrequency",
      "ReadSystemTime"},
     {}},
    {"40 GbE",
     {"fty-40g"},
     {"SetFunctionPointers",
      "InitializeAdapter",
      "ReleaseAdapter",
      "StartAdapter",
      "StopAdapter",
      "ResetAdapter",
      "GetAdapterMemoryAddress",
      "ReadMacRegister32",
      "GetFirmwareStatus",
      "ReadMsixBar32",
      "GetPortNumber",
      "ValidateImageForUpdate",
      "GetFlashMode",
      "ReadPhyRegister16",
      "GetPhyId",
      "GetPhyAddress",
      "ReadI2CEeprom8",
      "ReadI2CByte",
      "ReadI2CCombined",
      "WriteI2CCombined",
      "ReadI2CByteByMdioPort",
      "GetSfpType",
      "AcquirePhyFlashOwnership",
      "ReleasePhyFlashOwnership",
      "GetPhyIdConfiguration",
      "ReadPhyIdNvm8",
      "ResetLink",
      "GetLinkState",
      "GetLinkSettings",
      "GetLinkCapabilities",
      "HasLinkChanged",
      "GetMediaType",
      "GetSupportedPhysicalLayer",
      "GetLinkMode",
      "SetLinkMode",
      "GetSupportedLinkMode",
      "GetRssHwSpecs",
      "SetupRss",
      "GetRssRedirectionEntry",
      "SetEnabledFeatures",
      "ReadTxTimestamp",
      "SetWakeUpFilterControl",
      "EnableRxFcoeFiltering",
      "SetOffloadSettings",
      "CheckOverheating",
      "SetPromiscuousMode",
      "SetMacAddressFilter",
      "IsVlanEnabled",
      "SetVlanFiltering",
      "AllocateTransmitResources",
      "AllocateAllReceiveResources",
      "TransmitDataOnQueue",
      "ReceiveDataOnQueue",
      "GetTransmitQueueCount",
      "GetReceiveQueueCount",
      "SetCurrentTxQueue",
      "IsQueueEnabled",
      "GetTransmitRingSize",
      "LoadPackets",
      "TransmitPackets",
      "GetAdapterStatistics"},
     {"InitializeAdminQ", "SendAdminQCommand", "AddUdpTunnel", "RunOemPostUpdate", "ReadNvmConfig",
      "ReadAltRam32", "GetAltRamSize"}},
};

class Fillers : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root_.ok()) << root_.error();
        ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
        std::string error;
        ASSERT_TRUE(sim::ListRoot(root_.path(), &functions_, &error)) << error;
    }
    void TearDown() override { PaxShutdownOs(); }

    std::vector<std::string> LocationsOf(const Family& family) const {
        std::vector<std::string> locations;
        for (const auto& f : functions_)
            for (const char* model : family.models)
                if (f.model == model) locations.push_back(f.location);
        return locations;
    }

    paxtest::Root root_;
    std::vector<sim::FunctionSummary> functions_;
};

TEST_F(Fillers, EverySlotTheFillerInstallsWhateverTheOpenFlagsIsFilled) {
    for (const Family& family : kFamilies) {
        const std::vector<std::string> locations = LocationsOf(family);
        ASSERT_FALSE(locations.empty()) << family.name;
        for (const std::string& text : locations) {
            sim::PciAddress address;
            ASSERT_TRUE(sim::ParseLocation(text, &address)) << text;
            PaxDeviceLocation location{};
            location.LocationWord = sim::LocationWord(address);
            for (uint32_t flags : {0u, kDiagnosticsFlags}) {
                SCOPED_TRACE(std::string(family.name) + " " + text + " flags " +
                             std::to_string(flags));
                PaxAdapterHandle handle = nullptr;
                ASSERT_EQ(PaxInitializeAdapter(location, nullptr, &handle, flags), PAX_SUCCESS);
                for (const char* slot : family.always) EXPECT_TRUE(Filled(handle, slot)) << slot;
                for (const char* slot : family.firmware)
                    EXPECT_EQ(Filled(handle, slot), flags != 0) << slot;
                // An open adapter's InitializeAdapter slot leaves it as it is.
                EXPECT_EQ(_PaxGetDispatchSlots(handle)->InitializeAdapter(handle, flags),
                          PAX_SUCCESS);
                EXPECT_EQ(PaxReleaseAdapter(handle), PAX_SUCCESS);
            }
        }
    }
}

// The slots of the family routines whose core form differs from the family's: each is filled and
// the answer is the family's (a value, a refusal of the family's own, never the empty slot's
// "Not Implemented").
struct Answer {
    const char* model;
    const char* slot;
    std::function<bool(PaxAdapterHandle)> fromFamily;
};

const Answer kAnswers[] = {
    {"gqb-controller", "GetFlashMemoryAddress",
     [](PaxAdapterHandle h) {
         void* window = nullptr;
         uint64_t physical = 0;
         const PaxStatus status = PaxGetFlashMemoryAddress(h, &window, &physical);
         return status == PAX_SUCCESS ? window != nullptr && physical != 0
                                      : status == PAX_FLASH_DOES_NOT_EXIST;
     }},
    {"gqb-controller", "ReadRegisterRecord",
     [](PaxAdapterHandle h) {
         // The model's chip value: its second group, bits 2-5 reversed, is 9 (0b1001).
         uint8_t record[40];
         const PaxStatus status = PaxReadRegisterRecord(h, record);
         return status == PAX_SUCCESS && record[0] == 1 && record[17] == 9;
     }},
    {"gqb-controller", "ReadPcieConfigValue",  // MAC type 62 only
     [](PaxAdapterHandle h) {
         uint32_t value = 0;  // dword 0: the vendor and device ids
         const PaxStatus status = PaxReadPcieConfigValue(h, &value);
         if (PaxGetAdapterMacType(h) != 62) return status == PAX_NOT_IMPLEMENTED;
         return status == PAX_SUCCESS && (value & 0xFFFF) == PAX_VENDOR_ID;
     }},
    {"tenx-", "GetInterruptCauseMask",
     [](PaxAdapterHandle h) { return PaxGetInterruptCauseMask(h) == 0xFFFF; }},
    {"tenx-", "SetOffloadSettings",
     [](PaxAdapterHandle h) {
         PaxOffloadSettings settings{};
         settings.L2Length = 14;
         return PaxSetOffloadSettings(h, &settings) == PAX_SUCCESS &&
                PaxGetAdapterStructure(h)->OffloadSettings.L2Length == 14;
     }},
    {"tenx-", "SetMacAddressFilter",
     [](PaxAdapterHandle h) {
         const uint8_t mac[6] = {0x02, 0x7A, 0x5C, 0x11, 0x22, 0x33};
         return PaxSetMacAddressFilter(h, 1, mac) == PAX_SUCCESS &&
                PaxIsMacAddressAcceptedOnQueue(h, mac, 0) &&
                PaxSetMacAddressFilter(h, PaxGetReceiveAddressCount(h), mac) == 1;
     }},
    {"tenx-", "ReadRegisterRecord",
     [](PaxAdapterHandle h) {
         PaxWriteMacRegister32(h, 0x1603C, 0x9u << 2);
         PaxWriteMacRegister32(h, 0x16040, 0);
         uint8_t record[40];
         return PaxReadRegisterRecord(h, record) == PAX_SUCCESS && record[0] == 1 &&
                record[17] == 9;
     }},
    {"tenx-", "LoadPacketIntoBuffer",
     [](PaxAdapterHandle h) {
         const uint8_t packet[60] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
         if (PaxLoadPacketIntoBuffer(h, packet, sizeof packet) != PAX_RESOURCE_UNAVAILABLE)
             return false;  // no blast resources yet
         return PaxAllocateTxBlastResources(h, 64, sizeof packet) == PAX_SUCCESS &&
                PaxLoadPacketIntoBuffer(h, packet, sizeof packet) == PAX_SUCCESS &&
                PaxLoadPacketIntoBuffer(h, packet, 4096) == PAX_INVALID_PARAMETER;
     }},
    {"fty-40g", "GetFirmwareVersion",
     [](PaxAdapterHandle h) {
         char text[64] = {};
         return PaxGetFirmwareVersion(h, text) == PAX_SUCCESS &&
                std::string(text).rfind("FW:", 0) == 0;
     }},
    {"fty-40g", "GetExternalPhyFirmwareVersion",
     [](PaxAdapterHandle h) {
         uint32_t version = 0;
         return PaxGetExternalPhyFirmwareVersion(h, &version) != PAX_NOT_IMPLEMENTED;
     }},
    {"fty-40g", "AdjustClockFrequency",
     [](PaxAdapterHandle h) {
         return PaxAdjustClockFrequency(h, 1, 0) == PAX_SUCCESS &&
                PaxAdjustClockFrequency(h, 1, -1) == PAX_INVALID_PARAMETER;
     }},
    {"fty-40g", "SetClockPeriod",
     [](PaxAdapterHandle h) {
         PaxScaledTime period{};
         return PaxSetClockPeriod(h, period) != PAX_NOT_IMPLEMENTED;
     }},
};

TEST_F(Fillers, TheSlotsOfAnotherFormAnswerFromTheFamily) {
    for (const Answer& a : kAnswers) {
        bool opened = false;
        for (const auto& f : functions_) {
            if (f.model.rfind(a.model, 0) != 0) continue;
            SCOPED_TRACE(std::string(a.slot) + " on " + f.model + " " + f.location);
            sim::PciAddress address;
            ASSERT_TRUE(sim::ParseLocation(f.location, &address));
            PaxDeviceLocation location{};
            location.LocationWord = sim::LocationWord(address);
            PaxAdapterHandle handle = nullptr;
            ASSERT_EQ(PaxInitializeAdapter(location, nullptr, &handle, kDiagnosticsFlags),
                      PAX_SUCCESS);
            const bool only62 = std::string(a.slot) == "ReadPcieConfigValue";
            EXPECT_EQ(Filled(handle, a.slot), !only62 || PaxGetAdapterMacType(handle) == 62);
            EXPECT_TRUE(a.fromFamily(handle));
            EXPECT_EQ(PaxReleaseAdapter(handle), PAX_SUCCESS);
            opened = true;
        }
        EXPECT_TRUE(opened) << a.model;
    }
}

}  // namespace
