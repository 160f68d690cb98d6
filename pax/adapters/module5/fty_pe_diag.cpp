// The 40 GbE family's protocol-engine tests (fty_pe_diag.h). They reach the engine only through
// the adapter module's protocol-engine routines (fty_iwarp.h). Whatever step fails, the test
// gives back what it set up (memory regions, host buffers, connections, the engine) before it
// answers, so a later test or tool finds the engine as it was.
#include "pax/adapters/module5/fty_pe_diag.h"

#include <cstdio>
#include <cstring>

#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module5/fty_iwarp.h"
#include "pax/src/pax.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kEntry = PAX_DEBUG_SDK_FUNCTION;
constexpr uint32_t kFailure = 0x2000200 | PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr const char* kFile = "..\\adapters\\module5\\fty_pe_diag";
constexpr uint16_t kVsi = 0;
constexpr uint32_t kPf = 1;
constexpr uint32_t kRegions = 5;
constexpr uint32_t kRegionBytes = 1024;
constexpr uint32_t kPayloadPattern = 1;
// Each region has an STag of its own: the send regions 1 to 5, the receive regions 6 to 10.
constexpr uint32_t kFirstSendStag = 1;
constexpr uint32_t kFirstReceiveStag = kFirstSendStag + kRegions;

constexpr const char* kPeDisabled = "Failed to initialize PE: Protocol Engine is disabled\n";
constexpr const char* kMacFailed = "Failed to read MAC address\n";
constexpr const char* kFreePeFailed = "Failed to free PE\n";

PaxStatus Failed() {
    return _DgnMakeStatus(DGN_PAX_COULD_NOT_INITIALIZE);
}

// The test's failure: its line, then the test's status word.
PaxStatus Fail(const char* line) {
    PaxPrintDebugMessage(kFailure, "%s", line);
    return Failed();
}

// One connection of the loopback pair: 192.168.1.n on port 1234, talking to the other one.
PaxFtyIwarpConfig Connection(const uint8_t* mac, uint32_t n) {
    PaxFtyIwarpConfig c{};
    c.MacAddress = mac;
    c.ArpIndex = static_cast<uint16_t>(n);
    c.LocalIpv4 = 0xC0A80100 + n;
    c.RemoteIpv4 = 0xC0A80100 + (3 - n);
    c.LocalPort = 1234;
    c.RemotePort = 1234;
    c.PdId = 0;
    c.QpId = n;
    c.CqId = n;
    return c;
}

// What the loopback test has set up, for its release.
struct Loopback {
    PaxAdapterHandle Handle = nullptr;
    bool Engine = false;
    bool Queue[2] = {};  // a set-up of the connection was started
    PaxFtyIwarpResources Resources[2] = {};
    PaxFtyPeStag Send[kRegions] = {};
    PaxFtyPeStag Receive[kRegions] = {};
    uint8_t* Buffers[kRegions] = {};

    // Gives everything back, regions first, then the connections (2, then 1), then the engine;
    // the line of the first release that failed, else null.
    const char* Release() {
        for (uint32_t i = 0; i < kRegions; ++i) {
            if (Send[i].Buffer != nullptr) _PaxFtyFreePeSteeringTag(Handle, &Send[i]);
            if (Receive[i].Buffer != nullptr) _PaxFtyFreePeSteeringTag(Handle, &Receive[i]);
            if (Buffers[i] != nullptr) PaxFreeAllocatedMemory(Buffers[i], kFile, __LINE__);
            Buffers[i] = nullptr;
        }
        const char* failure = nullptr;
        if (Queue[1] && _PaxFtyFreeIwarpResources(Handle, &Resources[1]) != PAX_SUCCESS)
            failure = "Failed to free iWARP resources for queue #2\n";
        if (Queue[0] && _PaxFtyFreeIwarpResources(Handle, &Resources[0]) != PAX_SUCCESS &&
            failure == nullptr)
            failure = "Failed to free iWARP resources for queue #1\n";
        Queue[0] = Queue[1] = false;
        if (Engine && _PaxFtyReleaseProtocolEngine(Handle) != PAX_SUCCESS && failure == nullptr)
            failure = kFreePeFailed;
        Engine = false;
        return failure;
    }
};

// One completion of a connection's CQ: the work request `id` of kind `op` done without error,
// a receive with the whole region.
bool Completed(PaxFtyIwarpResources* resources, uint32_t id, uint8_t op) {
    fqw_cq_poll_info info{};
    if (_PaxFtyGetWorkQueueCompletion(resources, &info) != PAX_SUCCESS) return false;
    return info.comp_status == FQW_COMPL_STATUS_SUCCESS && info.wr_id == id && info.op_type == op &&
           (op != FQW_OP_RECEIVE || info.bytes_xfered == kRegionBytes);
}

// The steps of the loopback test once the engine is up; the failure's line, else null.
const char* MoveData(DGN_ADAPTER_NODE* node, Loopback* t, const PaxFtyIwarpConfig* configs) {
    static char line[96];
    for (uint32_t q = 0; q < 2; ++q) {
        t->Queue[q] = true;
        if (_PaxFtyInitializeIwarpResources(t->Handle, &configs[q], &t->Resources[q]) !=
            PAX_SUCCESS)
            return q == 0 ? "Failed to allocate iWARP resources for queue #1\n"
                          : "Failed to allocate iWARP resources for queue #2\n";
    }
    PaxFtyIwarpResources* q1 = &t->Resources[0];
    PaxFtyIwarpResources* q2 = &t->Resources[1];
    for (uint32_t i = 0; i < kRegions; ++i) {
        t->Buffers[i] = static_cast<uint8_t*>(PaxAllocateMemory(kRegionBytes, kFile, __LINE__));
        if (t->Buffers[i] == nullptr) return "Failed to allocate a host buffer\n";
        if (_PaxFtyRegisterPeSteeringTag(t->Handle, &q1->Pd, kFirstSendStag + i, kRegionBytes, 0,
                                         &t->Send[i]) != PAX_SUCCESS)
            return "Failed to allocate STag resources for queue #1\n";
        _DgnFillPacketPayload(node, kPayloadPattern, t->Buffers[i], kRegionBytes, nullptr, 0);
        PaxCopyToKernelMemory(t->Send[i].Buffer, t->Buffers[i], kRegionBytes);
    }
    for (uint32_t i = 0; i < kRegions; ++i)
        if (_PaxFtyRegisterPeSteeringTag(t->Handle, &q1->Pd, kFirstReceiveStag + i, kRegionBytes, 0,
                                         &t->Receive[i]) != PAX_SUCCESS)
            return "Failed to allocate STag resources for queue #1\n";
    // Every receive is posted before the sends, whose data they take; their completions can
    // only be there once the sends went.
    for (uint32_t i = 0; i < kRegions; ++i)
        if (_PaxFtyPostWorkRequestToIwarpReceiveQueue(&t->Receive[i], q2, i, 0) != PAX_SUCCESS)
            return "Failed to post a receive to queue #2\n";
    for (uint32_t i = 0; i < kRegions; ++i) {
        if (_PaxFtyPostWorkRequestToIwarpSendQueue(&t->Send[i], q1, i, 0) != PAX_SUCCESS)
            return "Failed to post a send to queue #1\n";
        if (!Completed(q1, i, FQW_OP_SEND)) return "A send of queue #1 did not complete\n";
    }
    for (uint32_t i = 0; i < kRegions; ++i) {
        if (!Completed(q2, i, FQW_OP_RECEIVE)) return "A receive of queue #2 did not complete\n";
        uint8_t arrived[kRegionBytes];
        PaxCopyFromKernelMemory(arrived, t->Receive[i].Buffer, kRegionBytes);
        if (std::memcmp(arrived, t->Buffers[i], kRegionBytes) != 0) {
            std::snprintf(line, sizeof line,
                          "Receive region #%u of queue #2 does not hold what was sent\n", i + 1);
            return line;
        }
    }
    return nullptr;
}

}  // namespace

PaxStatus _DgnFtyPreconfiguredPeBasicTest(DGN_ADAPTER_NODE* node) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_DgnFtyPreconfiguredPeBasicTest");
    const PaxAdapterHandle handle = _DgnGetAdapterHandle(node);
    if (handle == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    const char* failure = nullptr;
    if (_PaxFtyInitializeProtocolEngine(handle, kVsi, kPf) != PAX_SUCCESS) failure = kPeDisabled;
    // Without the adapter's address the test cannot go on; ending it with 0 would report a pass
    // for a test that never ran, so it ends as a failure.
    else if (PaxReadAdapterMacAddress(handle, node->MacAddress) != PAX_SUCCESS)
        failure = kMacFailed;
    else if (_PaxFtyManagePeArpTable(handle, node->MacAddress, 0) != PAX_SUCCESS)
        failure = kPeDisabled;
    else if (_PaxFtyManagePeArpTable(handle, nullptr, 0) != PAX_SUCCESS)
        failure = "Manage ARP Table failed to remove entry\n";
    // A bring-up that failed half-way has parts to give back as well.
    if (_PaxFtyReleaseProtocolEngine(handle) != PAX_SUCCESS && failure == nullptr)
        failure = kFreePeFailed;
    return failure == nullptr ? PAX_SUCCESS : Fail(failure);
}

PaxStatus _DgnFtyPreconfiguredIwarpLoopbackTest(DGN_ADAPTER_NODE* node) {
    PaxPrintDebugMessage(kEntry, "Entering %s\n", "_DgnFtyPreconfiguredIwarpLoopbackTest");
    const PaxAdapterHandle handle = _DgnGetAdapterHandle(node);
    if (handle == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    Loopback t;
    t.Handle = handle;
    const PaxFtyIwarpConfig configs[2] = {Connection(node->MacAddress, 1),
                                          Connection(node->MacAddress, 2)};
    // An unreadable address ends the test before anything is set up, as a failure: 0 would
    // report a pass for a loopback that never ran.
    if (PaxReadAdapterMacAddress(handle, node->MacAddress) != PAX_SUCCESS) return Fail(kMacFailed);
    t.Engine = true;
    const char* failure = _PaxFtyInitializeProtocolEngine(handle, kVsi, kPf) != PAX_SUCCESS
                              ? kPeDisabled
                              : MoveData(node, &t, configs);
    // An engine that cannot be given back leaves the adapter other than the test found it: the
    // test fails then, though its data came back, rather than pass with the engine still up.
    const char* released = t.Release();
    if (failure == nullptr) failure = released;
    return failure == nullptr ? PAX_SUCCESS : Fail(failure);
}
