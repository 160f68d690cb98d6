// The repair programs' frame: start-up, banner, adapter table and candidate test.
#include "tools/flipvpd/repairframe.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "pax/src/pax.h"
#include "pax/src/paxslots.h"
#include "pax/src/winnt_wdm/library/paxadapteros.h"
#include "platform/base/root.h"

namespace {

constexpr uint32_t kBrandingSize = 100;
constexpr const char* kNotice = "It changes nothing but the VPD of the board named below.\n";
constexpr const char* kRule = "-- ---- ---- ------------ ---------------\n";

void SayWaiting(void* context, uint32_t processId, const char* program, uint32_t seconds) {
    const uint32_t word = *static_cast<const uint32_t*>(context);
    char holder[160];
    if (processId == 0)
        std::snprintf(holder, sizeof holder, "another process");
    else if (program == nullptr || *program == '\0')
        std::snprintf(holder, sizeof holder, "process %u", processId);
    else
        std::snprintf(holder, sizeof holder, "process %u (%s)", processId, program);
    std::fprintf(stderr,
                 "Waiting for the adapter at %d/%d/%d: it is in use by %s; waiting up to %u "
                 "seconds for it.\n",
                 static_cast<int>(PaxLocationBus(word)), static_cast<int>(PaxLocationDevice(word)),
                 static_cast<int>(PaxLocationFunction(word)), holder, seconds);
    std::fflush(stderr);
}

// The adapter's in-use mark, as an update pass takes it: what the programs read and write of a
// board must not interleave with another program's work on it. False, with the reason on standard
// error, when another process still holds it after the wait.
bool TakeAdapter(DGN_ADAPTER_NODE* node) {
    const PaxDeviceLocation* location = DgnGetAdapterPciLocation(node);
    uint32_t word = location->LocationWord;
    if (_PaxMarkAdapterInUseWaitingOs(*location, SayWaiting, &word) != 0) return true;
    std::fprintf(stderr,
                 "The adapter at %d/%d/%d is in use by another process; run the program again "
                 "when it has finished.\n",
                 static_cast<int>(PaxLocationBus(word)), static_cast<int>(PaxLocationDevice(word)),
                 static_cast<int>(PaxLocationFunction(word)));
    return false;
}

void GiveAdapterBack(DGN_ADAPTER_NODE* node) {
    _PaxMarkAdapterInUseOs(nullptr, *DgnGetAdapterPciLocation(node), 0);
}

// Opens the adapter under its mark; false (the mark given back) when either fails.
bool OpenAdapter(DGN_ADAPTER_NODE* node) {
    if (!TakeAdapter(node)) return false;
    if (DgnInitializeAdapter(REPAIR_OPEN_FLAGS, node) == PAX_SUCCESS) return true;
    GiveAdapterBack(node);
    return false;
}

}  // namespace

int RunRepairProcess(const char* program, int argc, char** argv, int (*toolMain)()) {
    std::string why;
    if (!plat::TakeRootOption(argc, argv, &why)) {
        std::fprintf(stderr, "%s: %s\n", program, why.c_str());
        return REPAIR_EXIT_BAD_MACHINE;
    }
    return toolMain();
}

int RunRepairTool(int (*repairMain)()) {
    PaxStatus status = PaxInitializeOs();
    if (status == PAX_DRIVER_CONNECTION_FAILED) {
        std::printf("\nUnable to locate the driver component. Please reinstall program\n");
        return REPAIR_EXIT_NO_START;
    }
    if (status == PAX_INCORRECT_OS) {
        std::printf("\nThis program was built for a different version of Windows\n");
        return REPAIR_EXIT_NO_START;
    }
    if (status == PAX_ACCESS_DENIED) {
        std::printf(
            "\nInsufficient privileges. Please run this program from the Administrator account\n");
        return REPAIR_EXIT_NO_START;
    }
    int result = repairMain();
    PaxShutdownOs();
    return result;
}

void PrintRepairBanner(const char* versionLine, const char* purposeLine) {
    std::printf("\n%s%s%s\n", versionLine, kNotice, purposeLine);
}

bool ListRepairAdapters(RepairMacReader readMac, DGN_ADAPTER_LIST_ELEMENT** list) {
    if (!OsVersionInfo(nullptr)) {
        std::fprintf(stderr, "This OS is not supported by this tool.\n");
        return false;
    }
    if (DgnGenerateAdapterList(DGN_FILTER_SUPPORTED, 0, list) != PAX_SUCCESS) return false;
    const uint32_t count = DgnGetAdapterCount(*list);
    std::printf("## Vend Dev  MAC          Branding-String\n");
    std::printf("%s", kRule);
    for (uint32_t i = 0; i < count; ++i)
        PrintRepairAdapterRow(*list, static_cast<int32_t>(i), readMac);
    std::printf("%s\n", kRule);
    return true;
}

void PrintRepairAdapterRow(DGN_ADAPTER_LIST_ELEMENT* list, int32_t index, RepairMacReader readMac) {
    DGN_ADAPTER_NODE* node = DgnGetNthAdapter(list, index);
    char branding[kBrandingSize] = {};
    PaxPciIdRecord ids = {};
    uint8_t mac[6] = {};
    if (node == nullptr) return;
    if (!OpenAdapter(node)) {
        std::fprintf(stderr, "Cannot intialize adapter.\n");
        return;
    }
    PaxAdapterHandle handle = _DgnGetAdapterHandle(node);
    uint32_t size = kBrandingSize;
    PaxGetDeviceBrandingString(DgnGetAdapterPciLocation(node), branding, &size);
    branding[kBrandingSize - 1] = '\0';
    readMac(handle, mac);
    char macText[13];
    FormatRepairMacText(mac, macText);
    PaxGetVendorInformation(handle, &ids);
    ReleaseRepairAdapter(node);
    std::printf("%2d %04X %04X %s %s\n", index + 1, ids.VendorId, ids.DeviceId, macText, branding);
}

DGN_ADAPTER_NODE* OpenRepairCandidate(DGN_ADAPTER_LIST_ELEMENT* list, int32_t index,
                                      const RepairBoard& board, uint32_t* locationWord) {
    DGN_ADAPTER_NODE* node = DgnGetNthAdapter(list, index);
    if (node == nullptr) return nullptr;
    *locationWord = DgnGetAdapterPciLocation(node)->LocationWord;
    if (!OpenAdapter(node)) {
        std::fprintf(stderr, "Cannot initialize adapter.\n");
        return nullptr;
    }
    PaxPciIdRecord ids = {};
    PaxGetVendorInformation(_DgnGetAdapterHandle(node), &ids);
    const bool candidate = ids.VendorId == board.VendorId && ids.DeviceId == board.DeviceId &&
                           ids.SubsystemVendorId == board.SubsystemVendorId &&
                           ids.SubsystemId == board.SubsystemId &&
                           PaxLocationFunction(*locationWord) == 0;
    if (!candidate) {
        ReleaseRepairAdapter(node);
        return nullptr;
    }
    return node;
}

void ReleaseRepairAdapter(DGN_ADAPTER_NODE* node) {
    DgnReleaseAdapter(node);
    GiveAdapterBack(node);  // once the release has done its last access
}

void FormatRepairMacText(const uint8_t* mac, char* text) {
    std::snprintf(text, 13, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
}

void PrintRepairCandidate(DGN_ADAPTER_NODE* node, uint32_t locationWord, RepairMacReader readMac,
                          char* macText) {
    uint8_t mac[6] = {};
    readMac(_DgnGetAdapterHandle(node), mac);
    FormatRepairMacText(mac, macText);
    std::printf("Candidate device found at %d/%d/0, MAC %s\n",
                static_cast<int>(PaxLocationBus(locationWord)),
                static_cast<int>(PaxLocationDevice(locationWord)), macText);
}

void CloseRepairRun(DGN_ADAPTER_LIST_ELEMENT** list, bool found, const char* boardName) {
    if (*list != nullptr) DgnFreeAdapterList(list);
    if (!found) std::printf("\nNo %s devices found!\n", boardName);
}
