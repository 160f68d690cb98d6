#include "dgn/src/dgnieee.h"

#include <cstring>

#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxmactypes.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr int32_t kGigabitModule = 0;
constexpr int32_t kFastEthernetModule = 1;
constexpr int32_t kTenGigabitModule = 3;
constexpr int32_t kFortyGigabitModule = 5;
constexpr uint32_t kTenGigabitFlags = 0x42B8;
// The device whose fabric test patterns every stop clears, and the run of devices whose stop
// only reloads their external PHY.
constexpr uint16_t kFabricPatternDevice = 0x15AA;
constexpr uint16_t kExternalPhyDevices[2] = {0x37D0, 0x37D3};

bool Cancelled(const uint32_t* cancel) {
    return __atomic_load_n(cancel, __ATOMIC_ACQUIRE) == 1;
}

void WaitForCancel(const uint32_t* cancel, uint32_t sleepUs) {
    while (!Cancelled(cancel)) PaxSleepMicroseconds(sleepUs);
}

int32_t ModuleOf(DGN_ADAPTER_NODE* node, PaxStatus* status) {
    PaxDeviceLocation location{};
    *status = PaxGetAdapterLocation(node->AdapterHandle, &location);
    return PaxGetDeviceModuleNumber(&location);
}

// Transmit mode 3: the frame of the record sent again and again until the cancel flag is 1.
PaxStatus SendFrames(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, uint32_t* cancel) {
    static const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxSetTransmitUnit(h, true);
    // The builder writes headers and payload: the buffer holds the largest frame it builds.
    const uint32_t room =
        setup->PacketSize > DGN_MAX_FRAME_SIZE ? setup->PacketSize : DGN_MAX_FRAME_SIZE;
    auto* frame = static_cast<uint8_t*>(PaxAllocateMemory(room, __FILE__, __LINE__));
    if (frame == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    auto build = [&] {
        setup->PacketSize = _DgnBuildPacketOfFormat(
            node, kBroadcast, setup->PacketFormatCode, setup->PayloadPattern, setup->PacketSize,
            nullptr, static_cast<uint16_t>(setup->BuilderArgument2), frame);
    };
    build();
    PaxStatus status = PAX_SUCCESS;
    do {
        PaxSleepMicroseconds(100);
        for (int attempt = 0; attempt < 20; ++attempt) {
            uint32_t sent = 0;
            status = PaxTransmitData(h, frame, setup->PacketSize, &sent);
            if (status == PAX_SUCCESS) {
                if (setup->PayloadPattern == 1) build();  // fresh random bytes
                break;
            }
            PaxSleepMicroseconds(100);
        }
    } while (!Cancelled(cancel));
    PaxFreeAllocatedMemory(frame, __FILE__, __LINE__);
    return status;
}

// What a test mode changes of the port's link beyond what the families' stops put back: the
// generic set-up forces the test's speed through a link reset, the 10 and 100 Mb/s programs
// write the PHY's control register (0) themselves, and the 1000BASE-T modes take the PHY's
// gigabit advertisement and master/slave bits (register 9) along with the test-mode field the
// stop clears. These are read before the set-up and put back after the stop, so the port leaves
// the test as it came to it; a port whose link is as it was is not touched.
constexpr uint32_t kControl = 0, kGigabitControl = 9;

struct LinkAsFound {
    PaxLinkSettings Settings{};
    bool HaveSettings = false;
    uint16_t Phy[2] = {};  // registers 0 and 9
    bool HavePhy[2] = {};
};
constexpr uint32_t kSavedPhy[2] = {kControl, kGigabitControl};

LinkAsFound ReadLink(PaxAdapterHandle h) {
    LinkAsFound l;
    l.Settings.Size = sizeof l.Settings;
    l.HaveSettings = PaxGetLinkSettings(h, &l.Settings) == PAX_SUCCESS;
    for (int i = 0; i < 2; ++i)
        l.HavePhy[i] = PaxReadPhyRegister16(h, kSavedPhy[i], &l.Phy[i]) == PAX_SUCCESS;
    return l;
}

bool SameSettings(const PaxLinkSettings& a, const PaxLinkSettings& b) {
    return a.AutoNegEnabled == b.AutoNegEnabled &&
           a.AutoNegAdvertisedSpeedDuplex == b.AutoNegAdvertisedSpeedDuplex &&
           a.AutoNegAdvertisedFlowControl == b.AutoNegAdvertisedFlowControl &&
           a.ForcedSpeedDuplex == b.ForcedSpeedDuplex && a.LoopbackMode == b.LoopbackMode;
}

// The restart bit of the control register clears itself: it is no difference.
constexpr uint16_t kRestartAutoNegotiation = 0x0200;

bool SamePhy(int i, uint16_t a, uint16_t b) {
    const uint16_t ignored = kSavedPhy[i] == kControl ? kRestartAutoNegotiation : 0;
    return (a & ~ignored) == (b & ~ignored);
}

bool PhyChanged(PaxAdapterHandle h, const LinkAsFound& before, int i) {
    uint16_t now = 0;
    return before.HavePhy[i] && PaxReadPhyRegister16(h, kSavedPhy[i], &now) == PAX_SUCCESS &&
           !SamePhy(i, before.Phy[i], now);
}

void RestoreLink(PaxAdapterHandle h, LinkAsFound& before) {
    PaxLinkSettings now{};
    now.Size = sizeof now;
    bool changed = before.HaveSettings && PaxGetLinkSettings(h, &now) == PAX_SUCCESS &&
                   !SameSettings(before.Settings, now);
    for (int i = 0; i < 2; ++i) changed = changed || PhyChanged(h, before, i);
    if (!changed) return;
    // The link comes back as it was asked for before the test, negotiated anew; what the
    // reset does not set again is written back as it was.
    if (before.HaveSettings) {
        PaxLinkState state{};
        state.Size = sizeof state;
        PaxResetLink(h, &before.Settings, &state);
    }
    for (int i = 0; i < 2; ++i)
        if (PhyChanged(h, before, i)) PaxWritePhyRegister16(h, kSavedPhy[i], before.Phy[i]);
}

}  // namespace

PaxStatus IeeeRunTest(DGN_ADAPTER_NODE* node, uint32_t test, uint32_t* cancel) {
    if (node == nullptr || cancel == nullptr) return 1;
    PaxPrintDebugMessage(DGN_IEEE_DEBUG, "Entering IeeeRunTest\n");
    IeeeTestSetup setup{};
    DgnClearStatistics(node);
    LinkAsFound before = ReadLink(node->AdapterHandle);
    const PaxStatus set = IeeeSetupTest(node, test, &setup);
    if (set == PAX_SUCCESS) IeeeTransmitReceive(node, &setup, cancel);
    WaitForCancel(cancel, 1);
    const PaxStatus stop = IeeeStopTest(node);
    RestoreLink(node->AdapterHandle, before);
    // A set-up that failed or refused the test is what the caller must hear of.
    return set != PAX_SUCCESS ? set : stop;
}

PaxStatus IeeeRunTestWithParameters(DGN_ADAPTER_NODE* node, uint32_t test, uint32_t word1,
                                    uint32_t word2, uint32_t* cancel) {
    if (node == nullptr || cancel == nullptr) return 1;
    IeeeTestSetup setup{};
    setup.PatternWords[0] = word1;
    setup.PatternWords[1] = word2;
    LinkAsFound before = ReadLink(node->AdapterHandle);
    const PaxStatus set = IeeeSetupTest(node, test, &setup);
    if (set == PAX_SUCCESS) WaitForCancel(cancel, 1);
    const PaxStatus stop = IeeeStopTest(node);
    RestoreLink(node->AdapterHandle, before);
    return set != PAX_SUCCESS ? set : stop;
}

bool IeeeIsTestNumber(uint32_t test) {
    return (test >= 1 && test <= 46) || test == 50 || test == 51;
}

PaxStatus IeeeSetupTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup) {
    PaxPrintDebugMessage(DGN_IEEE_DEBUG, "Entering IeeeSetupTest\n");
    PaxStatus located = PAX_SUCCESS;
    const int32_t module = ModuleOf(node, &located);
    if (test == 0) {
        IeeeStopTest(node);
        return located;
    }
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t mac = PaxGetAdapterMacType(h);
    if (mac == FTY_CORE_MAC_TYPE_KELVANE || mac == TENX_CORE_MAC_TYPE_YORVAEM_X ||
        mac == TENX_CORE_MAC_TYPE_YORVAEM_A) {
        if (IeeeFindExternalPhy(node, &setup->ExternalPhyAddress) == PAX_SUCCESS)
            return IeeeSetupExternalPhyTest(node, test, setup);
        uint32_t id = 0;
        PaxGetPhyId(h, &id);
        if (id == 0x01540242 || id == 0x01540252) return IeeeSetupTenxTest(node, test, setup);
        return IeeeSetupSidebandKrTest(node, test, setup);
    }
    switch (module) {
        case kGigabitModule:
            return IeeeSetupGbmTest(node, test, setup);
        case kFastEthernetModule:
            return IeeeSetupFqmTest(node, test, setup);
        case kTenGigabitModule:
            return IeeeSetupTenxTest(node, test, setup);
        case kFortyGigabitModule:
            return IeeeSetupFtyTest(node, test, setup);
        default:
            return PAX_NOT_IMPLEMENTED;
    }
}

PaxStatus IeeeTransmitReceive(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, uint32_t* cancel) {
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxStatus status = PAX_SUCCESS;
    switch (setup->TransmitMode) {
        case 2:
            PaxSetTransmitUnit(h, true);
            break;
        case 3:
            status = SendFrames(node, setup, cancel);
            break;
        case 4:
            PaxSetReceiveUnit(h, true);
            break;
        default:
            break;
    }
    WaitForCancel(cancel, 1000);
    return status;
}

PaxStatus IeeeStopTest(DGN_ADAPTER_NODE* node) {
    PaxStatus located = PAX_SUCCESS;
    const int32_t module = ModuleOf(node, &located);
    PaxPrintDebugMessage(DGN_IEEE_DEBUG, "Entering IeeeStopTest\n");
    const uint16_t device = node->PciConfigImage.DeviceId;
    if (device == kFabricPatternDevice) IeeeStopXfabTest(node);
    if (device >= kExternalPhyDevices[0] && device <= kExternalPhyDevices[1])
        return IeeeStopExternalPhyTest(node);
    switch (module) {
        case kGigabitModule:
            return IeeeStopGbmTest(node);
        case kFastEthernetModule: {
            // The stop leaves both units running. The receive unit answers 0xC86A2001 to a start
            // while it runs already (the set-ups of tests 6 and 14 start it), which is no failure
            // of the stop: the handle reached this family's module.
            PaxSetTransmitUnit(node->AdapterHandle, true);
            const PaxStatus status = PaxSetReceiveUnit(node->AdapterHandle, true);
            return status == PAX_INVALID_ADAPTER_HANDLE ? PAX_SUCCESS : status;
        }
        case kTenGigabitModule:
            return IeeeStopTenxTest(node);
        case kFortyGigabitModule:
            return IeeeStopFtyTest(node);
        default:
            return PAX_NOT_IMPLEMENTED;
    }
}

namespace {

struct GenericRow {
    uint32_t Speed, PacketSize, Format, Pattern, A, B, C, D, AutoNeg, Transmit;
};
constexpr uint32_t kLeave = 0xFFFFFFFF;
// Tests 1 to 14 (kLeave keeps the record's field).
constexpr GenericRow kGenericRows[] = {
    {1, 1500, 0, 6, 1, 2, 2, 2, 1, 3},
    {1, 512, 1, 1, 1, 2, 2, 2, 1, 3},
    {1, 1500, 0, 5, 1, 2, 2, 2, 1, 3},
    {1, kLeave, kLeave, kLeave, 1, 2, 2, 2, 1, 2},
    {1, 1500, 0, 1, 1, 2, 2, 2, 1, 3},
    {1, kLeave, kLeave, kLeave, 2, 2, 2, 2, 1, 4},
    {1, 1500, 1, 1, 2, 2, 2, 2, 1, 3},
    {1, kLeave, kLeave, kLeave, 2, 2, 2, 2, 2, 1},
    {1, 1500, 0, 11, 1, 2, 2, 2, 1, 3},
    {8, 512, 0, 10, 1, 1, 1, 2, kLeave, 3},
    {8, kLeave, kLeave, kLeave, 1, 1, 1, 2, kLeave, 2},
    {8, 64, kLeave, kLeave, 1, 1, 2, 1, kLeave, 3},
    {8, kLeave, kLeave, kLeave, 1, 2, 2, 2, kLeave, 2},
    {8, kLeave, kLeave, kLeave, 2, 2, 2, 2, kLeave, 4},
};

void Take(uint32_t* field, uint32_t value) {
    if (value != kLeave) *field = value;
}

}  // namespace

PaxStatus GenericSetupIeeeTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup) {
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxLinkSettings link{};
    link.Size = sizeof link;
    PaxGetLinkSettings(h, &link);
    if (test >= 1 && test <= 14) {
        const GenericRow& r = kGenericRows[test - 1];
        Take(&setup->Speed, r.Speed);
        Take(&setup->PacketSize, r.PacketSize);
        Take(&setup->PacketFormatCode, r.Format);
        Take(&setup->PayloadPattern, r.Pattern);
        Take(&setup->PhyOptionA, r.A);
        Take(&setup->PhyOptionB, r.B);
        Take(&setup->PhyOptionC, r.C);
        Take(&setup->PhyOptionD, r.D);
        Take(&setup->AutoNegotiation, r.AutoNeg);
        Take(&setup->TransmitMode, r.Transmit);
        setup->TestNumber = test;
    } else if (test >= 15 && test <= 19) {
        setup->Speed = 32;
        setup->TestNumber = test;
    } else {
        setup->PhyOptionA = setup->PhyOptionB = setup->PhyOptionC = setup->PhyOptionD = 2;
        setup->TransmitMode = 1;
    }
    const uint32_t speed = setup->Speed;
    if (speed == 1 || speed == 2 || speed == 4 || speed == 8 || speed == 32 || speed == 128) {
        link.AutoNegEnabled = speed == 32 || speed == 128 ? 1 : 0;
        link.AutoNegAdvertisedSpeedDuplex = speed;
        link.ForcedSpeedDuplex = speed;
    }
    uint16_t ignored = 0;
    PaxReadPhyRegister16(h, 0, &ignored);
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxResetLink(h, &link, &state);
    PaxSleepMilliseconds(250);
    PaxReadPhyRegister16(h, 0, &ignored);
    PaxPrintDebugMessage(DGN_IEEE_SETUP_DEBUG, "GenericSetupIeeeTest exit status is %x!\n", 0);
    return PAX_SUCCESS;
}

PaxStatus IeeeGetRegisterFlags(DGN_ADAPTER_NODE* node, uint8_t flags[4]) {
    if (node == nullptr) return 1;
    if (PaxGetAdapterModuleNumber(node->AdapterHandle) != kTenGigabitModule)
        return PAX_NOT_IMPLEMENTED;
    uint32_t value = 0;
    PaxReadMacRegister32(node->AdapterHandle, kTenGigabitFlags, &value);
    for (int i = 0; i < 4; ++i) flags[i] = (value >> (25 + i)) & 1u;
    return PAX_SUCCESS;
}

PaxStatus IeeeSetRegisterFlags(DGN_ADAPTER_NODE* node, uint32_t flags) {
    if (node == nullptr) return 1;
    if (PaxGetAdapterModuleNumber(node->AdapterHandle) != kTenGigabitModule)
        return PAX_NOT_IMPLEMENTED;
    uint32_t value = 0;
    PaxReadMacRegister32(node->AdapterHandle, kTenGigabitFlags, &value);
    for (int i = 0; i < 4; ++i) {
        const uint32_t bit = 1u << (25 + i);
        value = ((flags >> (8 * i)) & 0xFF) != 0 ? value | bit : value & ~bit;
    }
    PaxWriteMacRegister32(node->AdapterHandle, kTenGigabitFlags, value);
    return PAX_SUCCESS;
}
