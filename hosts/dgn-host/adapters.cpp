// How dgn-host takes an adapter and gives it back, beside the other programs of the machine.
//
// An adapter another process holds (an update, a repair program, another dgn-host) is waited for
// as the update library and the repair programs wait for it: dgn-host says once which port and
// which process it waits for and waits, for at most the adapter wait (ROMSMITH_ADAPTER_WAIT), then
// opens the adapter, which takes its in-use mark. While it runs a test it keeps a journal of the
// adapter's memories in the root, so that a dgn-host killed in the middle of a test that writes
// the NVM (the EEPROM and Shadow RAM tests write words and commit them, then put them back) leaves
// the next program of the machine the memories as they were before the test.
#include <cstdio>
#include <string>

#include "dgn/src/dgnnode.h"
#include "hosts/dgn-host/host.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxstatus.h"
#include "pax/src/winnt_wdm/library/paxadapteros.h"
#include "platform/driver/driver.h"

namespace dgnhost {

namespace {

// An open that finds the adapter taken again in the moment between the wait and the open waits
// once more; so many times at most.
constexpr int kOpenAttempts = 4;

struct WaitNotice {
    const PaxDeviceLocation* location;
    char branding[256];
};

void SayWaiting(void* context, uint32_t processId, const char* program, uint32_t seconds) {
    const auto* n = static_cast<const WaitNotice*>(context);
    char line[512];
    _PaxFormatAdapterWaitLine(*n->location, n->branding, processId, program, seconds, line,
                              sizeof line);
    std::fputs(line, stderr);
    std::fflush(stderr);
}

std::string Text(const PaxDeviceLocation& l) {
    char text[32];
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", PaxLocationSegment(l.LocationWord),
                  PaxLocationBus(l.LocationWord), PaxLocationDevice(l.LocationWord),
                  PaxLocationFunction(l.LocationWord));
    return text;
}

}  // namespace

bool WaitForAdapter(DGN_ADAPTER_NODE* node) {
    const PaxDeviceLocation* location = DgnGetAdapterPciLocation(node);
    if (location == nullptr) return false;
    WaitNotice notice{location, {}};
    uint32_t size = sizeof notice.branding;
    if (PaxGetDeviceBrandingString(location, notice.branding, &size) != PAX_SUCCESS)
        notice.branding[0] = '\0';
    notice.branding[sizeof notice.branding - 1] = '\0';
    if (_PaxMarkAdapterInUseWaitingOs(*location, SayWaiting, &notice) == 0) {
        std::fprintf(stderr,
                     "dgn-host: the adapter at %s is in use by another process; run the test "
                     "again when it has finished.\n",
                     Text(*location).c_str());
        return false;
    }
    // The open takes the mark itself, and refuses one that is taken already, by this process too.
    _PaxMarkAdapterInUseOs(nullptr, *location, 0);
    return true;
}

PaxStatus OpenAdapter(DGN_ADAPTER_NODE* node, uint32_t flags) {
    PaxStatus status = PAX_ADAPTER_ALREADY_IN_USE;
    for (int attempt = 0; attempt < kOpenAttempts && status == PAX_ADAPTER_ALREADY_IN_USE;
         ++attempt) {
        if (!WaitForAdapter(node)) return PAX_ADAPTER_ALREADY_IN_USE;
        status = DgnInitializeAdapter(flags, node);
    }
    return status;
}

bool BeginJournal(DGN_ADAPTER_NODE* node) {
    const PaxDeviceLocation* location = DgnGetAdapterPciLocation(node);
    if (location != nullptr && pdrv::BeginMemoryJournal(location->LocationWord)) return true;
    std::fprintf(stderr,
                 "dgn-host: cannot keep a copy of the memories of the adapter at %s in the "
                 "machine's directory, so a test cut short could not give them back; not run.\n",
                 location != nullptr ? Text(*location).c_str() : "?");
    return false;
}

void EndJournal(DGN_ADAPTER_NODE* node) {
    if (const PaxDeviceLocation* location = DgnGetAdapterPciLocation(node))
        pdrv::EndMemoryJournal(location->LocationWord);
}

}  // namespace dgnhost
