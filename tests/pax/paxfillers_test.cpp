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

#include "chipcode/fty/fty_devids.h"
#include "pax/src/pax.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "platform/sim/description.h"
#include "platform/sim/roots.h"
#include "tests/pax/paxtestroot.h"

namespace {

// All eight top bits, so both kEepromFlag (0x20000000) and kFlashFlag (0x40000000) are in it,
// while the low bits 0x2 and 0x4 are clear. Conditions that test flags & 0x6 therefore see 0 with
// this value, just as they do with an open without flags.
constexpr uint32_t kDiagnosticsFlags = 0xFF000000;

// Expands the core's slot table into a map from slot name to slot number: each entry's second
// argument becomes a string, its first is the number, and the remaining arguments are dropped. The
// map is built on the first call and shared after that, so the returned reference stays valid.
// Because the names come from the table, a slot renamed there shows up as an unknown name in the
// lists below.
const std::map<std::string, uint32_t>& SlotNumbers() {
    static const std::map<std::string, uint32_t> numbers = {
#define PAX_TEST_SLOT_NUMBER(n, op, ...) {#op, n},
        PAX_SLOT_TABLE(PAX_TEST_SLOT_NUMBER)
#undef PAX_TEST_SLOT_NUMBER
    };
    return numbers;
}

// Views the dispatch slots as a plain array of PAX_SLOT_COUNT pointers and looks at entry n. This
// rests on the slot structure being that many pointers in slot-number order, with nothing before
// or between them; a field of another kind would shift the later answers. The memcpy reads the
// function pointers as void* without an aliasing cast. A name the table does not know makes at()
// throw std::out_of_range.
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

// Input of the first test. Both opens must fill every name under always. The names under firmware
// must be filled with kDiagnosticsFlags and empty with flags 0, so an entry there is checked in
// both directions; an empty list, as for 1 and 10 GbE, adds no check. Names go to Filled as they
// are, so a misspelt one ends the test with an exception.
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

// Gives each test a simulated machine with the library's OS layer running on it, plus the list of
// the machine's functions. gtest makes a new object per test, so root_ is built before SetUp and
// destroyed after TearDown, and the library is shut down while the root still exists.
class Fillers : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root_.ok()) << root_.error();
        ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
        std::string error;
        ASSERT_TRUE(sim::ListRoot(root_.path(), &functions_, &error)) << error;
    }
    void TearDown() override { PaxShutdownOs(); }

    // Collects the locations of the functions whose model equals one of the family's, in the order
    // of functions_. A family with two models, such as 10 GbE, gets the locations of both in one
    // list. With no match the list is empty, and the caller has to treat that as an error, or its
    // loop would check nothing and pass.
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

// Opens every function of every family twice, once without flags and once with the diagnostics'
// flags, and releases it before the next open. The slot checks are EXPECTs, so one run lists all
// slots that are wrong; a failed open is an ASSERT, because the checks after it need a handle.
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
    // A prefix of the model name, so "tenx-" covers both tenx-yimda and tenx-yorva and the check
    // runs on every function that matches.
    const char* model;
    const char* slot;
    std::function<bool(PaxAdapterHandle)> fromFamily;
};

const Answer kAnswers[] = {
    {"gqb-controller", "GetFlashMemoryAddress",
     [](PaxAdapterHandle h) {
         // Two answers count: success with both the mapped pointer and the physical address set,
         // or PAX_FLASH_DOES_NOT_EXIST. The variables start at zero so that a routine that reports
         // success without writing them fails the check.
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
         // The variable goes in as the dword to read and comes back as its content. In PCI
         // configuration space the vendor id is the low half of dword 0, hence the mask 0xFFFF. On
         // MAC types other than 62 the slot is empty, so the call has to answer
         // PAX_NOT_IMPLEMENTED, in line with the Filled check in the test below.
         uint32_t value = 0;  // dword 0: the vendor and device ids
         const PaxStatus status = PaxReadPcieConfigValue(h, &value);
         if (PaxGetAdapterMacType(h) != 62) return status == PAX_NOT_IMPLEMENTED;
         return status == PAX_SUCCESS && (value & 0xFFFF) == PAX_VENDOR_ID;
     }},
    {"tenx-", "GetInterruptCauseMask",
     [](PaxAdapterHandle h) { return PaxGetInterruptCauseMask(h) == 0xFFFF; }},
    {"tenx-", "SetOffloadSettings",
     [](PaxAdapterHandle h) {
         // 14 is the length of an Ethernet header without a VLAN tag. Reading it back from the
         // adapter structure shows that the routine stored the settings and did not just report
         // success.
         PaxOffloadSettings settings{};
         settings.L2Length = 14;
         return PaxSetOffloadSettings(h, &settings) == PAX_SUCCESS &&
                PaxGetAdapterStructure(h)->OffloadSettings.L2Length == 14;
     }},
    {"tenx-", "SetMacAddressFilter",
     [](PaxAdapterHandle h) {
         // The first byte, 0x02, marks a locally administered unicast address. The address is put
         // into filter 1 and must then be accepted on queue 0. The last call uses the filter count
         // itself as the index; with filters counted from 0 this is the first index out of range,
         // and it must be refused with status 1.
         const uint8_t mac[6] = {0x02, 0x7A, 0x5C, 0x11, 0x22, 0x33};
         return PaxSetMacAddressFilter(h, 1, mac) == PAX_SUCCESS &&
                PaxIsMacAddressAcceptedOnQueue(h, mac, 0) &&
                PaxSetMacAddressFilter(h, PaxGetReceiveAddressCount(h), mac) == 1;
     }},
    {"tenx-", "ReadRegisterRecord",
     [](PaxAdapterHandle h) {
         // Sets the chip value that the record is made from: 0x9 << 2 is 0x24, which puts the
         // binary pattern 1001 into bits 2 to 5. That pattern is the same when reversed, so byte
         // 17 of the record has to be 9 again. Both registers are written first, so the result
         // does not depend on what they held after the open.
         PaxWriteMacRegister32(h, 0x1603C, 0x9u << 2);
         PaxWriteMacRegister32(h, 0x16040, 0);
         uint8_t record[40];
         return PaxReadRegisterRecord(h, record) == PAX_SUCCESS && record[0] == 1 &&
                record[17] == 9;
     }},
    {"tenx-", "LoadPacketIntoBuffer",
     [](PaxAdapterHandle h) {
         // A 60-byte frame, the shortest Ethernet allows without the checksum, to the broadcast
         // address; the bytes not listed are zero. The three loads depend on their order: the
         // first must fail because nothing is allocated, the second must work once buffers exist
         // for this size, and the third is refused for its length. The array has only 60 bytes, so
         // 4096 must be turned down before any data is copied.
         const uint8_t packet[60] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
         if (PaxLoadPacketIntoBuffer(h, packet, sizeof packet) != PAX_RESOURCE_UNAVAILABLE)
             return false;  // no blast resources yet
         return PaxAllocateTxBlastResources(h, 64, sizeof packet) == PAX_SUCCESS &&
                PaxLoadPacketIntoBuffer(h, packet, sizeof packet) == PAX_SUCCESS &&
                PaxLoadPacketIntoBuffer(h, packet, 4096) == PAX_INVALID_PARAMETER;
     }},
    {"tenx-", "SetResourceCalculationMethod",  // the slot names the direction first
     [](PaxAdapterHandle h) {
         // The supported methods form a bit mask: 7 is 1 | 2 | 4 for transmit and 3 is 1 | 2 for
         // receive. Method 4 is therefore accepted for transmit and refused for receive, and this
         // pair of calls tells whether the direction argument reached the routine in the right
         // place. TransmitCalculationMethod shows that true stands for transmit.
         return PaxSetResourceCalculationMethod(h, true, 4) == PAX_SUCCESS &&
                PaxGetAdapterStructure(h)->TransmitCalculationMethod == 4 &&
                PaxSetResourceCalculationMethod(h, false, 4) == PAX_INVALID_PARAMETER &&
                PaxGetSupportedResourceCalculationMethods(h, true) == 7 &&
                PaxGetSupportedResourceCalculationMethods(h, false) == 3;
     }},
    {"fty-40g", "GetFirmwareVersion",
     [](PaxAdapterHandle h) {
         // The text starts out zeroed, so it is a terminated string even where the routine writes
         // nothing. rfind with position 0 looks only at the start, which makes it a prefix test;
         // what follows "FW:" is not compared.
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

// Runs every entry of kAnswers on every function whose model fits, with an open and a release of
// its own for each pair, so a lambda may change the state of the adapter it gets. The slot is
// first checked to be filled and then called, which separates a slot that is missing from one that
// gives another answer.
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
            // ReadPcieConfigValue is the one entry whose slot depends on the MAC type. For it,
            // filled is expected on type 62 and empty on others; for the rest !only62 is true and
            // the slot must be filled.
            const bool only62 = std::string(a.slot) == "ReadPcieConfigValue";
            EXPECT_EQ(Filled(handle, a.slot), !only62 || PaxGetAdapterMacType(handle) == 62);
            EXPECT_TRUE(a.fromFamily(handle));
            EXPECT_EQ(PaxReleaseAdapter(handle), PAX_SUCCESS);
            opened = true;
        }
        // Fails an entry whose prefix matched no function, which would otherwise pass without a
        // single call.
        EXPECT_TRUE(opened) << a.model;
    }
}

// ---- Every slot a filler names, on its conditions -----------------------------------------------
//
// Each family's filler, written down as its slots with the conditions under which the filler
// leaves them filled once the open is done. A 1 GbE slot the filler does not name stays empty;
// the 10 and 40 GbE lists are checked for the slots they name (their flash identification
// installs more over the table's state).

struct Opened {
    // Many rules compare types by order, so a type with a higher number falls under every >= rule
    // of its family without an edit. The numbers of the families lie apart: 1 GbE uses values such
    // as 68, 10 GbE 0x30003 and 40 GbE 0x50003.
    PaxMacType mac = 0;
    uint32_t flags = 0;
    uint16_t device = 0;
    uint32_t flashMode = 0;  // the GetFlashMode slot's answer, 0 without it
};
using When = bool (*)(const Opened&);
// A group of slots with one condition. When is a plain function pointer, so the lambdas in the
// tables must not capture anything; all they know comes through Opened.
struct Rule {
    When when;
    std::vector<const char*> slots;
};
// One family's filler as data for the last test. Every slot name may stand in one rule only, so a
// slot with several conditions gets a single rule that joins them with && or ||.
struct NamedSlots {
    const char* name;
    const char* modelPrefix;
    // If true, a slot must be empty when its rule does not hold, and so must each slot of the
    // core's table that no rule names. If false, only the filled side is checked and a rule that
    // does not hold says nothing.
    bool othersEmpty;
    std::vector<uint32_t> flags;  // the opens
    std::vector<Rule> rules;
};

// The bits that the rules test in Opened::flags. Both are part of kDiagnosticsFlags.
// kConfigWindowFlags, 0x20000002, has the EEPROM bit but not the flash bit, and it is the one open
// in the tables for which flags & 0x6 gives 2.
constexpr uint32_t kEepromFlag = 0x20000000;
constexpr uint32_t kFlashFlag = 0x40000000;
// Registers through the PCI configuration window, with the update library's EEPROM flag.
constexpr uint32_t kConfigWindowFlags = kEepromFlag | 0x2;

bool Always(const Opened&) {
    return true;
}

// 1 GbE: the parts without flash, the time-sync group and the internal-NVM parts' flash set.
bool GbmNoFlash(const Opened& o) {
    // Type 68 counts as without flash only when the GetFlashMode slot answers 2; types 67 and 69
    // always do. The rules that use this group then expect the flash read, write and erase slots
    // to be empty and WriteOtpImageToShadowRam to be filled. Type 67 is still special: it keeps
    // GetNvmVersionString and the GetFlashInfo group, which 69 does not have.
    return o.mac == 69 || o.mac == 67 || (o.mac == 68 && o.flashMode == 2);
}
bool GbmTimeSync(const Opened& o) {
    // Three single types and then everything from 64 up: 54 to 57 and 60 are not in the group,
    // although other rules with a lower bound include them.
    return o.mac == 31 || o.mac == 52 || o.mac == 62 || o.mac >= 64;
}
// The state in which type 68 gets ReadFlashImage, the flash-ownership slots and their group. It
// needs the flash flag in the open, so an open with flags 0 never gets there. Because it excludes
// flash mode 2, it never holds together with GbmNoFlash, which claims type 68 for just that mode.
bool SabriFlash(const Opened& o) {
    return o.mac == 68 && (o.flags & kFlashFlag) != 0 && o.flashMode != 2;
}
// Device 0x1531 gets the slots under SabriFlash but none of the module and NVM-verify slots here;
// the VerifyFlash rule leaves it out as well in this state.
bool SabriModules(const Opened& o) {
    return SabriFlash(o) && o.device != 0x1531;
}

// Type 68 shows how the rules interlock. Opened with kDiagnosticsFlags, with flash mode 0 and a
// device other than 0x1531, SabriFlash and SabriModules hold: UpdateFlashModule and VerifyFlash
// are filled, while EraseFlashImage and WriteFlashImage are empty. The same device opened with
// flags 0, still in mode 0, has SabriFlash false, so the image slots are filled and the module
// slots empty. As othersEmpty is true, both halves are checked, and a slot added to the filler
// must be added to a rule here too.
const NamedSlots kGbmSlots = {
    "1 GbE",
    "gqb-controller",
    true,
    {0, kDiagnosticsFlags},
    {
        {Always,
         {"SetFunctionPointers", "InitializeAdapter", "ReleaseAdapter", "StartAdapter",
          "StopAdapter", "ResetAdapter", "ResetPhy", "GetMsixBarSize", "ReadMsixBar32",
          "WriteMsixBar32", "SetAdapterLed", "BlinkAdapterLeds", "GetAdapterMemoryAddress",
          "GetIoPortAddress", "SetRegisterAccessMethod", "GetMaximumFrameSize",
          "GetAdapterModuleNumber", "ReadMacRegister32", "WriteMacRegister32", "GetPhyAddress",
          "GetPhyId", "ReadPhyRegister16", "WritePhyRegister16", "SetPhyAddress",
          "GetPhyPageFromRegister", "ReadI2CEeprom8", "WriteI2CEeprom8", "ReadPhyRegister16Ex",
          "WritePhyRegister16Ex",
          // transmit and receive, link, MAC address, EEPROM size
          "AllocateTransmitResources", "AllocateAllReceiveResources", "FreeTransmitResources",
          "FreeReceiveResources", "FreeReceiveResourcesPerQueue", "SetTransmitUnit",
          "SetReceiveUnit", "TransmitDataOnQueue", "TransmitDataOnQueueAndConfirm",
          "TransmitDataAndDescriptorOnQueueAndConfirm", "LoadPackets", "TransmitPackets",
          "ReceiveDataOnQueue", "SetRxDescriptorType", "GetRxDescriptorType", "SetTxDescriptorType",
          "GetTxDescriptorType", "GetTransmitBufferEntry", "GetReceiveBufferEntry",
          "AdvanceReceiveQueue", "GetReceiveResourceCountOnQueue", "SetResourceCalculationMethod",
          "GetSupportedResourceCalculationMethods", "GetTransmitResourceCountOnQueue",
          "SetInterrupts", "ResetLink", "GetLinkState", "GetLinkSettings",
          "GetFlowControlTimerValue", "SetFlowControlTimerValue", "GetLinkCapabilities",
          "HasLinkChanged", "ReadAdapterMacAddress", "GetEepromSize", "ManuallyDetectEeprom",
          "SetStoreBadPacket", "ReadPartNumberString",
          // EEPROM words, checksums and images
          "CalculateEepromSizeWord", "UpdateEepromSizeWord", "VerifyEepromSizeWord",
          "IsEepromInFlash", "ReadEeprom16", "ReadEepromBuffer16", "WriteEeprom16",
          "UpdateEepromChecksum", "ValidateEepromChecksum", "WriteEepromImage",
          "WriteShadowRamImageKeepConfig", "CalculateShadowRamSwChecksum",
          "WriteShadowRamImageToBuffer",
          // statistics, queues, media, mailbox, IpSec table
          "GetAdapterStatistics", "ClearAdapterStatistics", "UpdatePacketCounts",
          "GetHwStatFailures", "GetCurrentReceiveQueueInfo", "GetReceiveQueueInfo",
          "GetCurrentTransmitQueueInfo", "GetTransmitQueueInfo", "TransmitDataAndDescriptorOnQueue",
          "TransmitDescriptorOnQueue", "ReceiveDataAndDescriptorOnQueue", "SetCurrentTxQueue",
          "SetCurrentRxQueue", "GetCurrentTransmitQueue", "GetCurrentReceiveQueue",
          "GetTransmitQueueCount", "GetReceiveQueueCount", "DisableRxQueue", "GetReceiveRingSize",
          "GetTransmitRingSize", "IsQueueEnabled", "GetTransmitDescriptorCountOnQueue",
          "GetPortNumber", "GetMediaType", "GetSfpType", "HasMacTypeCapability",
          "SendMailboxMessage", "ReceiveMailboxMessage", "GetIpSecSaTableSize",
          "GetIpSecUsedSaCount", "GetFifoSize", "ReadFifo32", "WriteFifo32", "GetFifoRange",
          // chip information, features, receive addresses, family constant
          "ReadRegisterRecord", "FillSupportedFeatures", "SetEnabledFeatures", "SetReceiveAddress",
          "GetReceiveAddress", "GetInterruptCauseMask",
          // flash address and verify skip, filters, offloads, line loopback
          "GetFlashMemoryAddress", "GetFlashVerifySkip", "SerialFlashWriteStatusRegister",
          "GetReceiveAddressCount", "IsVlanEnabled", "SetVlanFiltering", "UpdateEepromCrc",
          "GetEepromCrcType", "VornSetLineLoopback", "SetupBcnFilter", "SetOffloadSettings",
          "SetPromiscuousMode", "SetMacAddressFilter", "ReadMacAddressFromEeprom",
          "WriteMacAddressToEeprom", "IsMacAddressAcceptedOnQueue", "GetLinkMode", "SetLinkMode",
          "GetSupportedLinkMode"}},
        {[](const Opened& o) {
             // Bit 0x2 must be set and bit 0x4 clear: flags of 0x2 pass, 0x6 do not. The two opens
             // of this table, 0 and 0xFF000000, have neither bit, so here the slot has to stay
             // empty on every type.
             return (o.flags & 0x6) == 2 &&
                    (o.mac == 54 || o.mac == 55 || o.mac == 57 || o.mac >= 64);
         },
         {"IsIoCsrAccessAllowed"}},
        {[](const Opened& o) { return o.mac == 67; },
         {"ReadMphyRegister16", "WriteMphyRegister16", "SetMphyGbeMode", "SetMphySapisMode",
          "SetMphySapisLoopbackMode", "GetEeeStatus"}},
        {[](const Opened& o) { return o.mac >= 13 && o.mac <= 20; }, {"EraseEeprom"}},
        {[](const Opened& o) { return o.mac != 69; },
         {"GetFlashInfo", "GetFlashSize", "GetFlashId", "GetEepromFlashSize"}},
        {[](const Opened& o) { return !GbmNoFlash(o) && !(SabriFlash(o) && o.device == 0x1531); },
         {"VerifyFlash"}},
        {[](const Opened& o) { return !GbmNoFlash(o); },
         {"ReadFlash32", "ReadFlash16", "ReadFlash8", "WriteFlash32", "WriteFlash16", "WriteFlash8",
          "FlashWriteEnable", "FlashWriteDisable", "EraseFlashRegion"}},
        {[](const Opened& o) { return !GbmNoFlash(o) && !(SabriFlash(o) && o.flashMode == 0); },
         {"EraseFlashImage", "WriteFlashImage"}},
        {[](const Opened& o) { return !GbmNoFlash(o) || o.mac == 67; }, {"GetNvmVersionString"}},
        {GbmNoFlash, {"WriteOtpImageToShadowRam"}},
        {[](const Opened& o) { return o.mac == 62 || o.mac >= 64; }, {"GetFilterCount"}},
        {[](const Opened& o) { return o.mac == 62; },
         {"SetDceMode", "GetNumOfSupportedVfs", "EnableVirtualDevices", "GetVirtualDevices",
          "ReadPcieConfigValue"}},
        {[](const Opened& o) { return o.mac >= 20; }, {"IsMsiCapable"}},
        {[](const Opened& o) { return o.mac == 31 || o.mac >= 60; },
         {"GetMsixTableAddress", "IsPhyResetBlocked"}},
        {[](const Opened& o) { return o.mac == 52 || o.mac >= 60; }, {"SetQsplitMode"}},
        {[](const Opened& o) { return o.mac >= 52; }, {"GetQsplitPoolLayout"}},
        {GbmTimeSync,
         {"CheckRxTimestamp", "ReadSystemTime", "ReadTxTimestamp", "ReadRxTimestamp",
          "ClearTxTimestamp", "ClearRxTimestamp", "UpdateSdpTargetTime", "AdjustSystemTime",
          "AdjustClockFrequency", "SetClockPeriod"}},
        {[](const Opened& o) { return GbmTimeSync(o) && o.mac < 68; },
         {"GetRxTimestampSequenceId"}},
        {[](const Opened& o) { return o.mac >= 60; },
         {"GetPacketBufferSize", "GetPacketBufferRange", "ReadPacketBuffer32", "ReadETrackId",
          "WriteETrackId"}},
        {[](const Opened& o) { return o.mac >= 64; },
         {"ReadFifo32Indirect", "GetRssHwSpecs", "GetRssRedirectionEntry", "SetWakeUpFilterControl",
          "ClearWakeUpStatus", "GetWakeUpStatus"}},
        {[](const Opened& o) { return o.mac >= 54 && o.mac <= 57; }, {"SetJumboFramesWorkaround"}},
        {[](const Opened& o) { return o.mac >= 54; }, {"ConfigureK1"}},
        {[](const Opened& o) { return o.mac >= 55; }, {"SetPacketBufferEcc"}},
        {[](const Opened& o) { return o.mac >= 65; },
         {"BlinkAllAdapterLeds", "GetFirmwareVersion", "EnableEee"}},
        {[](const Opened& o) { return o.mac >= 65 && o.mac != 67; },
         {"SetEeeSetting", "GetEeeSetting", "SetDefaultEeeSetup"}},
        {[](const Opened& o) { return o.mac >= 65 && o.mac <= 67; },
         {"CheckOverheating", "GetThermalState", "ReadThermalData"}},
        {[](const Opened& o) { return o.mac >= 68; },
         {"GetFirmwareVersionString", "GetFlashMode", "LoadFirmware", "GetFirmwareStatus",
          "GetModuleFromComboImage"}},
        {[](const Opened& o) { return o.mac >= 68 && (o.flags & kEepromFlag) != 0; },
         {"DetectOtp", "IsOtpAvailable", "GetOtpSize", "ReadOtp32", "WriteOtp32", "ReadOtp",
          "WriteOtp", "GetOtpLockBit", "SetOtpLockBit", "GetOtpProtectionStatus",
          "GetAvailableOtpSize"}},
        {SabriFlash,
         {"ReadFlashImage", "WriteFlashRegion", "WriteSharedFlashImageEx",
          "GetFlashModuleSizeFromBuffer", "GetFlashModulePointer", "GetFlashModuleOffset",
          "AcquireFlashOwnership", "ReleaseFlashOwnership"}},
        {SabriModules,
         {"IsFlashModuleSupported", "GetFlashModuleSize", "ReadFlashModule", "UpdateFlashModule",
          "VerifyNvm", "VerifyNvmModule"}},
    }};

// 10 GbE (module 3).
const NamedSlots kTenxSlots = {
    "10 GbE",
    "tenx-",
    false,
    {0, kDiagnosticsFlags, kConfigWindowFlags},
    {
        {Always,
         {"SetFunctionPointers", "InitializeAdapter", "ReleaseAdapter", "SetRegisterAccessMethod",
          "GetAdapterMemoryAddress", "ReadMacRegister32", "WriteMacRegister32", "GetIoPortAddress",
          "GetMsixBarSize", "GetAdapterModuleNumber", "StartAdapter", "StopAdapter", "ResetAdapter",
          "ResetPhy", "SetInterrupts", "ResetLink", "GetLinkState", "GetLinkSettings",
          "GetLinkCapabilities", "HasLinkChanged", "GetFlowControlTimerValue",
          "SetFlowControlTimerValue", "SetAdapterLed", "BlinkAdapterLeds", "GetPhyAddress",
          "SetPhyAddress", "GetPhyId", "ReadPhyRegister16", "WritePhyRegister16",
          "ReadPhyRegister16Ex", "WritePhyRegister16Ex", "GetExternalPhyFirmwareVersion",
          "ReadI2CEeprom8", "WriteI2CEeprom8", "ReadI2CByte", "WriteI2CByte", "ReadI2CCombined",
          "WriteI2CCombined", "ReadAnalogRegister8", "WriteAnalogRegister8",
          "ReadAdapterMacAddress", "ReadPartNumber", "ReadPartNumberString",
          "ClearAdapterStatistics", "GetMediaType", "GetSfpType", "GetSupportedPhysicalLayer",
          "GetMaximumFrameSize", "GetFifoSize", "GetFifoRange", "GetPacketBufferSize",
          "GetPacketBufferRange", "SetOffloadSettings", "FillSupportedFeatures",
          "GetInterruptCauseMask", "GetReceiveAddressCount", "SetMacAddressFilter",
          "IsMacAddressAcceptedOnQueue", "HasFeature20000", "SetupBcnFilter", "GetFilterCount",
          "SetInterruptThrottling", "GetRssHwSpecs", "SetupRss", "GetRssRedirectionEntry",
          "GetSupportedLinkMode", "ReadMsixBar32", "WriteMsixBar32", "GetMsixTableAddress",
          "IsMsiCapable", "GetTransmitResourceCountOnQueue", "SerialFlashWriteStatusRegister",
          "EraseFlashImage", "EraseFlashRegion", "WriteFlashImage", "WriteFlashImageEx",
          "WriteFlashRegion", "VerifyFlash", "VerifyNvm", "VerifyNvmModule",
          // EEPROM
          "GetEepromSize", "CalculateEepromSizeWord", "ReadEeprom16", "ReadEepromBuffer16",
          "WriteEeprom16", "WriteEepromBuffer16", "UpdateEepromChecksum", "ValidateEepromChecksum",
          "CalculateShadowRamSwChecksum", "UpdateEepromCrc", "GetEepromCrcType", "WriteEepromImage",
          "WriteShadowRamImageKeepConfig", "WriteSharedShadowRamImage",
          "WriteShadowRamImageToBuffer", "ManuallyDetectEeprom", "ReadETrackId", "WriteETrackId",
          "ReadMacAddressFromEeprom", "WriteMacAddressToEeprom", "ReadMacAddressFromEepromByIndex",
          "GetNvmVersionString", "GetPortNumber", "HasMacTypeCapability",
          // flash
          "GetFlashMemoryAddress", "GetFlashSize", "GetFlashId", "GetFlashInfo", "FlashWriteEnable",
          "FlashWriteDisable", "GetEepromFlashSize", "ReadFlash32", "ReadFlash16", "ReadFlash8",
          "WriteFlash32", "WriteFlash16", "WriteFlash8",
          // transmit and receive
          "AllocateTransmitResources", "AllocateTxBlastResources", "AllocateAllReceiveResources",
          "AllocateReceiveResources", "FreeTransmitResources", "FreeReceiveResources",
          "FreeReceiveResourcesPerQueue", "DisableRxQueue", "SetTransmitUnit", "SetReceiveUnit",
          "TransmitDataOnQueue", "TransmitDataOnQueueAndConfirm",
          "TransmitDataAndDescriptorOnQueueAndConfirm", "TransmitDataAndDescriptorOnQueue",
          "TransmitDescriptorOnQueue", "ReceiveDataOnQueue", "ReceiveDataAndDescriptorOnQueue",
          "GetReceiveResourceCountOnQueue", "GetTransmitDescriptorCountOnQueue",
          "GetCurrentTransmitQueue", "GetCurrentReceiveQueue", "SetCurrentTxQueue",
          "SetCurrentRxQueue", "GetTransmitQueueCount", "GetReceiveQueueCount",
          "GetTransmitRingSize", "GetReceiveRingSize", "IsQueueEnabled", "LoadPackets",
          "LoadPacketIntoBuffer", "TransmitPackets", "RefillTransmitQueue", "SetRxDescriptorType",
          "GetRxDescriptorType", "SetTxDescriptorType", "GetTxDescriptorType",
          "SetResourceCalculationMethod", "GetSupportedResourceCalculationMethods",
          "SetReceiveAddress", "GetReceiveAddress", "UpdatePacketCounts", "GetHwStatFailures",
          "GetCurrentReceiveQueueInfo", "GetReceiveQueueInfo", "GetCurrentTransmitQueueInfo",
          "GetTransmitQueueInfo", "SetPromiscuousMode", "SetEnabledFeatures", "IsVlanEnabled",
          "SetVlanFiltering", "SetQsplitMode", "GetQsplitPoolLayout", "SetStoreBadPacket",
          // by MAC type in every form
          "ResetDceArbiter", "GetAdapterStatistics", "ReadFifo32", "WriteFifo32",
          "ReadRegisterRecord", "SetDceMode", "ReadPacketBuffer32"}},
        {[](const Opened& o) { return o.mac < 0x30003; },
         {"UpdateEepromSizeWord", "VerifyEepromSizeWord", "GetLinkMode", "SetLinkMode"}},
        {[](const Opened& o) { return o.mac >= 0x30003; },
         {"ReadFlashImage", "GetFirmwareStatus", "GetFirmwareVersion", "WriteSharedFlashImageEx",
          "GetModuleFromComboImage", "AcquireFlashOwnership", "ReleaseFlashOwnership"}},
        {[](const Opened& o) { return o.mac == 0x30003; },
         {"IsFlashModuleSupported", "GetFlashModuleSize", "GetFlashModuleSizeFromBuffer",
          "GetFlashModulePointer", "ReadFlashModule", "UpdateFlashModule", "GetFlashVerifySkip"}},
        {[](const Opened& o) { return o.mac >= 0x30004; }, {"GetFlashMode", "SetVxlanUdpPort"}},
        {[](const Opened& o) { return o.mac >= 0x30002; },
         {"ReadThermalData",        "EnableVirtualDevices",   "GetVirtualDevices",
          "SendMailboxMessage",     "ReceiveMailboxMessage",  "GetNumOfSupportedVfs",
          "GetIpSecUsedSaCount",    "GetIpSecSaTableSize",    "CheckRxTimestamp",
          "AdjustClockFrequency",   "EnableRxFcoeFiltering",  "SetFcoeMode",
          "GetTagOffloadRegisters", "SetDoubleVlan",          "SetSiaOffloadRegisters",
          "ReadSystemTime",         "ReadTxTimestamp",        "ReadRxTimestamp",
          "ClearTxTimestamp",       "ClearRxTimestamp",       "GetRxTimestampSequenceId",
          "AdjustSystemTime",       "SetWakeUpFilterControl", "ClearWakeUpStatus",
          "GetWakeUpStatus",        "IsPhyResetBlocked"}},
        {[](const Opened& o) { return o.mac == 0x30003 || o.mac == 0x30004; },
         {"CheckOverheating", "ReloadPhyFirmware"}},
        {[](const Opened& o) { return o.mac == 0x30005 || o.mac == 0x30006; },
         {"ReadSbXfabRegister32", "WriteSbXfabRegister32"}},
        {[](const Opened& o) { return (o.flags & 0x6) == 2 && o.mac >= 0x30003; },
         {"IsIoCsrAccessAllowed"}},
    }};

// 40 GbE (module 5): groups of devices, the open flags and the NVM's state.
bool FtyPhyFlashGroup(const Opened& o) {
    // Chosen by device id alone, so these slots are expected with either open. ResetPhy belongs to
    // this group and to FtyVorn; it stands in a rule of its own with both conditions, since a name
    // may not be repeated.
    return o.device == FTY_DEVID_COPPER_1 || o.device == FTY_DEVID_COPPER_2 ||
           o.device == FTY_DEVID_PHYFLASH_1 || o.device == FTY_DEVID_PHYFLASH_2;
}
// These devices take part in three rules: they share ResetPhy with the PHY-flash group and the PHY
// EEPROM slots with FTY_DEVID_PHYEEPROM, and have the Vorn slots and ReadThermalData to
// themselves. ErasePhyEeprom is the exception, being for FTY_DEVID_PHYEEPROM alone.
bool FtyVorn(const Opened& o) {
    return o.device == FTY_DEVID_VORN_1 || o.device == FTY_DEVID_VORN_2;
}
// Any flag at all is enough; no single bit is tested. kFamilies says the same with its firmware
// list, so the two have to be changed together.
bool FtyAdminQ(const Opened& o) {
    return o.flags != 0;
}
// Splits part of the flash slots in two: with the flash flag set, mode 1 expects the direct write
// and erase slots, and every other mode expects the module slots. The two rules cannot both hold,
// so either WriteFlashImage or UpdateFlashModule is expected, not both.
bool FtyBlank(const Opened& o) {
    return o.flashMode == 1;
}
bool FtyFlash(const Opened& o) {
    return (o.flags & kFlashFlag) != 0;
}

// With othersEmpty false, a rule that does not hold is passed over. The open with flags 0
// therefore checks the first rule and those that depend on device or MAC type, and the one with
// kDiagnosticsFlags adds the admin queue, EEPROM and flash rules.
const NamedSlots kFtySlots = {
    "40 GbE",
    "fty-",
    false,
    {0, kDiagnosticsFlags},
    {
        {Always,
         {"SetFunctionPointers", "InitializeAdapter", "ReleaseAdapter", "StartAdapter",
          "StopAdapter", "ResetAdapter", "SetAdapterLed", "BlinkAdapterLeds", "BlinkAllAdapterLeds",
          "GetAdapterModuleNumber", "GetAdapterMemoryAddress", "ReadMacRegister32",
          "WriteMacRegister32", "GetFirmwareStatus", "GetFirmwareVersion", "ReadMsixBar32",
          "WriteMsixBar32", "GetMsixBarSize", "GetRssRedirectionEntry", "GetPortNumber",
          "ValidateImageForUpdate", "SerialFlashWriteStatusRegister",
          // PHY and I2C
          "GetPhyAddress", "GetPhyId", "ReadPhyRegister16", "ReadPhyRegister16Ex",
          "WritePhyRegister16", "WritePhyRegister16Ex", "GetExternalPhyFirmwareVersion",
          "ReadI2CEeprom8", "WriteI2CEeprom8", "ReadI2CByte", "ReadI2CCombined",
          "ReadI2CByteByMdioPort", "WriteI2CByte", "WriteI2CCombined", "GetSfpType",
          "AcquirePhyFlashOwnership", "ReleasePhyFlashOwnership", "SetPhyAddress",
          "GetPhyIdConfiguration", "WritePhyIdNvm8", "ReadPhyIdNvm8", "WritePhyIdNvmImage",
          "ReadPhyIdNvmImage", "GetFlashMode",
          // transmit and receive
          "AllocateTransmitResources", "AllocateAllReceiveResources", "FreeTransmitResources",
          "FreeReceiveResources", "FreeReceiveResourcesPerQueue", "AllocateReceiveResources",
          "DisableRxQueue", "SetTransmitUnit", "SetReceiveUnit", "TransmitDataOnQueue",
          "TransmitDataOnQueueAndConfirm", "TransmitDataAndDescriptorOnQueueAndConfirm",
          "TransmitDescriptorOnQueue", "ReceiveDataOnQueue", "ReceiveDataAndDescriptorOnQueue",
          "GetTransmitResourceCountOnQueue", "GetReceiveResourceCountOnQueue",
          "TransmitDataAndDescriptorOnQueue", "SetRxDescriptorType", "GetRxDescriptorType",
          "SetResourceCalculationMethod", "GetSupportedResourceCalculationMethods",
          "GetCurrentReceiveQueueInfo", "GetReceiveQueueInfo", "GetCurrentTransmitQueueInfo",
          "GetTransmitQueueInfo", "SetCurrentTxQueue", "SetCurrentRxQueue",
          "GetCurrentTransmitQueue", "GetCurrentReceiveQueue", "GetTransmitQueueCount",
          "GetReceiveQueueCount", "IsQueueEnabled", "GetTransmitRingSize", "GetReceiveRingSize",
          "LoadPackets", "TransmitPackets", "GetTransmitDescriptorCountOnQueue",
          "SetStoreBadPacket",
          // link, media, statistics, features, offloads, time stamps, wake-up
          "ResetLink", "GetLinkState", "GetLinkSettings", "GetLinkCapabilities", "HasLinkChanged",
          "ReadAdapterMacAddress", "GetAdapterStatistics", "ClearAdapterStatistics",
          "UpdatePacketCounts", "GetHwStatFailures", "GetMediaType", "GetSupportedPhysicalLayer",
          "GetFilterCount", "GetMaximumFrameSize", "GetMsixTableAddress", "IsMsiCapable",
          "FillSupportedFeatures", "SetEnabledFeatures", "IsVlanEnabled", "SetVlanFiltering",
          "SetDceMode", "GetInterruptCauseMask", "HasFeature20000", "VornSetLineLoopback",
          "SetupBcnFilter", "SetOffloadSettings", "SetPromiscuousMode", "SetMacAddressFilter",
          "GetRssHwSpecs", "SetupRss", "GetLinkMode", "SetLinkMode", "GetSupportedLinkMode",
          "EnableRxFcoeFiltering", "ReadSystemTime", "ReadTxTimestamp", "ReadRxTimestamp",
          "ClearTxTimestamp", "ClearRxTimestamp", "AdjustClockFrequency", "SetClockPeriod",
          "AdjustSystemTime", "SetWakeUpFilterControl", "ClearWakeUpStatus", "GetWakeUpStatus",
          "CheckOverheating"}},
        {FtyAdminQ,
         {"InitializeAdminQ", "ShutdownAdminQ", "SendAdminQCommand", "CleanAdminQ",
          "ReceiveAdminQEvent", "AddUdpTunnel", "DelUdpTunnel", "RunOemPostUpdate",
          "ReadNvmConfigDefaults", "WriteNvmConfigDefaults", "WriteNvmConfig", "ReadNvmConfig",
          "ReadAltRam32", "WriteAltRam32", "ReadAltRam", "WriteAltRam", "GetAltRamSize"}},
        {[](const Opened& o) { return FtyPhyFlashGroup(o) || FtyVorn(o); }, {"ResetPhy"}},
        {FtyPhyFlashGroup,
         {"WritePhyFlash8", "WritePhyFlash16", "WritePhyFlash32", "WritePhyFlashImage",
          "ReadPhyFlash8", "ReadPhyFlash16", "ReadPhyFlash32", "ReadPhyFlashImage", "ErasePhyFlash",
          "GetPhyFlashInfo"}},
        {[](const Opened& o) { return o.device == FTY_DEVID_PHYEEPROM || FtyVorn(o); },
         {"WritePhyEeprom8", "WritePhyEepromImage", "ReadPhyEeprom8", "ReadPhyEepromImage",
          "GetPhyEepromInfo"}},
        {[](const Opened& o) { return o.device == FTY_DEVID_PHYEEPROM; }, {"ErasePhyEeprom"}},
        {FtyVorn,
         {"VornGetFecMode", "VornSetFecMode", "VornUploadFirmwareModule", "ReadThermalData"}},
        {[](const Opened& o) { return o.mac == 0x50003; },
         {"ReadSbXfabRegister32", "WriteSbXfabRegister32"}},
        {[](const Opened& o) { return (o.flags & 0x2) != 0; }, {"IsIoCsrAccessAllowed"}},
        {[](const Opened& o) { return (o.flags & kEepromFlag) != 0; },
         {"GetEepromSize",
          "ReadEeprom16",
          "ReadEepromBuffer16",
          "WriteEeprom16",
          "UpdateEepromChecksum",
          "ValidateEepromChecksum",
          "CalculateShadowRamSwChecksum",
          "WriteEepromImage",
          "WriteShadowRamImageKeepConfig",
          "WriteSharedShadowRamImage",
          "WriteShadowRamImageToBuffer",
          "ReadPartNumberString",
          "ReadETrackId",
          "WriteETrackId",
          "ReadMacAddressFromEeprom",
          "WriteMacAddressToEeprom",
          "ReadMacAddressFromEepromByIndex",
          "BlankFlashWriteMacAddressByIndex",
          "GetNvmVersionString",
          "IsFlashModulePresent"}},
        {FtyFlash,
         {"GetFlashSize", "GetFlashId", "GetFlashInfo", "ReadFlash32", "ReadFlash16", "ReadFlash8",
          "ReadFlashImage", "FlashWriteEnable", "FlashWriteDisable", "AcquireFlashOwnership",
          "ReleaseFlashOwnership", "VerifyFlash", "IsNvmConfigAvailable"}},
        {[](const Opened& o) { return FtyFlash(o) && !FtyBlank(o); },
         {"IsFlashModuleSupported", "GetFlashModuleSize", "GetFlashModuleSizeFromBuffer",
          "GetModuleFromComboImage", "GetFlashModulePointer", "GetFlashModuleOffset",
          "ReadFlashModule", "UpdateFlashModule", "WriteSharedFlashImageEx", "VerifyNvm",
          "VerifyNvmModule"}},
        {[](const Opened& o) { return FtyFlash(o) && FtyBlank(o); },
         {"WriteFlash32", "WriteFlash16", "WriteFlash8", "EraseFlashImage", "WriteFlashImage",
          "WriteFlashImageEx"}},
    }};

const NamedSlots* const kNamedSlots[] = {&kGbmSlots, &kTenxSlots, &kFtySlots};

// Works in two stages for each family. First it checks the table itself, so that a typing error is
// reported as such and not as a missing slot. Then it opens every matching function with each of
// the table's flags, gathers the facts the conditions need, and compares the slots with their
// rules. The second stage also uses named, to find slots that no rule mentions.
TEST_F(Fillers, EverySlotTheFillerNamesIsFilledOnItsConditions) {
    for (const NamedSlots* family : kNamedSlots) {
        // Each slot is named once, by a name of the core's slot table.
        std::set<std::string> named;
        for (const Rule& rule : family->rules)
            for (const char* slot : rule.slots) {
                EXPECT_TRUE(SlotNumbers().count(slot) == 1) << family->name << ": " << slot;
                // insert().second is false if the name was already there. Two rules for one slot
                // could ask for filled and empty at once in a family with othersEmpty, so one name
                // may have one rule.
                EXPECT_TRUE(named.insert(slot).second) << family->name << " names twice: " << slot;
            }
        bool opened = false;
        for (const auto& f : functions_) {
            // The prefix takes in all models of a family, so a model added to the machine under
            // the same prefix is tested here without an edit, whereas kFamilies needs its full
            // name.
            if (f.model.rfind(family->modelPrefix, 0) != 0) continue;
            sim::PciAddress address;
            ASSERT_TRUE(sim::ParseLocation(f.location, &address)) << f.location;
            PaxDeviceLocation location{};
            location.LocationWord = sim::LocationWord(address);
            for (uint32_t flags : family->flags) {
                SCOPED_TRACE(std::string(family->name) + " " + f.model + " " + f.location +
                             " flags " + std::to_string(flags));
                PaxAdapterHandle handle = nullptr;
                ASSERT_EQ(PaxInitializeAdapter(location, nullptr, &handle, flags), PAX_SUCCESS);
                // Filled in after the open, since the rules describe the slots as the finished
                // open leaves them.
                Opened o;
                o.mac = PaxGetAdapterMacType(handle);
                o.flags = flags;
                o.device = PaxGetAdapterStructure(handle)->DeviceId;
                // The slot is looked at before it is called, so flashMode keeps its 0 on adapters
                // without it. A rule that compares the mode with 1 or 2 is then false for them,
                // and one that asks for a mode other than 2, like SabriFlash, tests the type as
                // well.
                if (_PaxGetDispatchSlots(handle)->GetFlashMode != nullptr)
                    o.flashMode = PaxGetFlashMode(handle);
                for (const Rule& rule : family->rules) {
                    const bool expected = rule.when(o);
                    for (const char* slot : rule.slots) {
                        // An unknown name was reported above already; going on to Filled would
                        // throw from at() and end the test.
                        if (SlotNumbers().count(slot) == 0) continue;
                        if (expected) {
                            EXPECT_TRUE(Filled(handle, slot)) << slot << " is empty";
                        } else if (family->othersEmpty) {
                            EXPECT_FALSE(Filled(handle, slot)) << slot << " is filled";
                        }
                    }
                }
                // Covers the rest of the core's slot table. Slots with a rule were dealt with
                // above, so this looks at the others, and only in a family with othersEmpty, where
                // a slot that no rule names has to be empty in every open. A slot new to the
                // core's table is thereby checked without being listed anywhere.
                for (const auto& [slot, n] : SlotNumbers()) {
                    if (family->othersEmpty && named.count(slot) == 0) {
                        EXPECT_FALSE(Filled(handle, slot)) << slot << " is filled, unnamed";
                    }
                }
                EXPECT_EQ(PaxReleaseAdapter(handle), PAX_SUCCESS);
                opened = true;
            }
        }
        EXPECT_TRUE(opened) << family->name;
    }
}

}  // namespace
