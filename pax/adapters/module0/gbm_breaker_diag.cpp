// The 1 GbE family's circuit-breaker test: the controller's manageability traffic filters drop
// or pass IPv4 frames by address, and three runs of loopback traffic show each rule at work.
#include "pax/adapters/module0/gbm_breaker_diag.h"

#include <cstring>

#include "chipcode/gqb/gqb_ids.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module0/gbm_i.h"
#include "pax/adapters/module0/gbm_link.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"

namespace {

// Both register sets use the same indexes, R[0] to R[19], so the routines below serve either MAC.
// Slots 11 and 19 hold 0xFFFFF because this set has no such registers: ClearAll touches R[11] and
// R[19] only when Later is set, and no other routine here uses those indexes.
constexpr uint32_t kLanOnMotherboardSet[20] = {
    0x1000, 0x1100,  0x1200, 0x1300, 0x2000, 0x2100, 0x2200, 0x2300, 0x2400, 0x2500,
    0x2600, 0xFFFFF, 0x3000, 0x3100, 0x3200, 0x3300, 0x3400, 0x3500, 0x3600, 0xFFFFF};
constexpr uint32_t kLaterSet[20] = {0xA000, 0xA010, 0xA040, 0xA0C0, 0xA800, 0xA880, 0xA8C0,
                                    0xA940, 0xA9C0, 0xAA40, 0xAAC0, 0xAB40, 0xAC00, 0xAC80,
                                    0xACC0, 0xAD40, 0xADC0, 0xAE40, 0xAEC0, 0xAF40};
// Each of these lies right behind the 31 entries that ClearAll walks for R[4] and R[12]: 0xA800 +
// 31 * 4 = 0xA87C and 0xAC00 + 31 * 4 = 0xAC7C. The loop therefore never reaches them and they are
// cleared by name.
constexpr uint32_t kLaterExtra[2] = {0xA87C, 0xAC7C};
constexpr uint32_t kLaterFirst = 60;
constexpr uint16_t kAlwaysAvailableDevice = 0xF0E0;
constexpr uint32_t kCapabilities = 0x5B84, kCapable = 1u << 3;

constexpr uint32_t kReceiveHead = 0x2810, kTransmitted = 0x4080, kReceived = 0x4074;
constexpr uint16_t kFrameBytes = 100;
// Broadcast IPv4 UDP from 192.168.0.127 to 192.168.0.101; bytes 29 and 33 are the last bytes of
// the two addresses.
constexpr uint8_t kFrame[52] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xAA, 0x00, 0x02, 0x34,
                                0x12, 0x08, 0x00, 0x45, 0x00, 0x00, 0x62, 0x00, 0x01, 0x00, 0x00,
                                0xFF, 0x11, 0x00, 0x00, 0xC0, 0xA8, 0x00, 0x7F, 0xC0, 0xA8, 0x00,
                                0x65, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                                0xBB, 0xCC, 0xEE, 0xFF, 0x00, 0x11, 0x22, 0x33};
// The IPv4 header starts at byte 14, which puts the source address in bytes 26 to 29 and the
// destination in bytes 30 to 33.
constexpr size_t kSourceLast = 29, kDestinationLast = 33;

void Put(PaxAdapterHandle h, uint32_t offset, uint32_t value) {
    _PaxGbmWriteIndirectMacRegister32(h, offset, value);
}

// The read's status is dropped. Since v starts at 0, a read that stores nothing comes back as 0,
// which the availability probe takes as enable bits that did not hold.
uint32_t Get(PaxAdapterHandle h, uint32_t offset) {
    uint32_t v = 0;
    _PaxGbmReadIndirectMacRegister32(h, offset, &v);
    return v;
}

uint32_t Plain(PaxAdapterHandle h, uint32_t offset) {
    uint32_t v = 0;
    PaxReadMacRegister32(h, offset, &v);
    return v;
}

}  // namespace

bool _DgnGbmIsCircuitBreakerAvailable(PaxAdapterHandle h, const DgnGbmBreakerFilters& f) {
    const uint32_t mac = PaxGetAdapterMacType(h);
    if (mac >= GQB_LIB_LOM_FIRST && mac <= GQB_LIB_LOM_LAST) {
        // The probe puts the register back to 0 whatever it read, so the breaker is left disabled
        // and has to be set up afterwards.
        Put(h, f.R[0], 3);
        const uint32_t read = Get(h, f.R[0]);
        Put(h, f.R[0], 0);
        return (read & 3) == 3;
    }
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    // This device id counts as having the breaker without a look at the capability bit.
    if (adapter != nullptr && adapter->DeviceId == kAlwaysAvailableDevice) return true;
    return (Plain(h, kCapabilities) & kCapable) != 0;
}

void _DgnGbmSetupCircuitBreaker(PaxAdapterHandle h, const DgnGbmBreakerFilters& f, bool drop) {
    const uint32_t* R = f.R;
    // Every register gets a complete value rather than a changed bit, so calling this again with
    // the other `drop` value is enough to switch both rules; no clearing is needed in between.
    Put(h, R[0], 3);
    Put(h, R[2], 1);
    Put(h, R[2] + f.Stride, 3);
    Put(h, R[3], 0x80000000);
    Put(h, R[3] + f.Stride, 0x80000000);
    // Dropping differs from matching in bit 2 alone: 0x00020205 against 0x00020201 here, and
    // 0x00010205 against 0x00010201 in the receive rule.
    Put(h, R[4], drop ? 0x00020205 : 0x00020201);
    Put(h, R[12], drop ? 0x00010205 : 0x00010201);
    Put(h, R[7], 32);
    Put(h, R[6], 0xC0A80065);
    Put(h, R[15], 32);
    Put(h, R[14], 0xC0A80064);
}

void _DgnGbmClearCircuitBreaker(PaxAdapterHandle h, const DgnGbmBreakerFilters& f) {
    const uint32_t* R = f.R;
    // These are exactly the eleven registers _DgnGbmSetupCircuitBreaker writes, so a register
    // added there belongs here too. R[0], which holds the enable bits, goes first.
    for (uint32_t offset : {R[0], R[2], R[2] + f.Stride, R[3], R[3] + f.Stride, R[4], R[7], R[6],
                            R[12], R[15], R[14]})
        Put(h, offset, 0);
}

namespace {

// Wider than _DgnGbmClearCircuitBreaker: it zeroes all entries of the set, so that no earlier
// filter content can decide the fate of a test frame.
void ClearAll(PaxAdapterHandle h, const DgnGbmBreakerFilters& f) {
    const uint32_t* R = f.R;
    for (int i : {0, 1, 5, 13}) Put(h, R[i], 0);
    if (f.Later) {
        for (uint32_t offset : kLaterExtra) Put(h, offset, 0);
        Put(h, R[5] + 4, 0);
        Put(h, R[13] + 4, 0);
    }
    // R[2] has 32 entries where the others have 31. With stride 4 they run from 0xA040 to 0xA0BC,
    // just below R[3] at 0xA0C0; with stride 8 they run from 0x1200 to 0x12F8.
    for (uint32_t p = 0; p < 32; ++p) Put(h, R[2] + p * f.Stride, 0);
    for (uint32_t p = 0; p < 31; ++p) {
        for (int i : {3, 4, 6, 7, 8, 9, 10, 12, 14, 15, 16, 17, 18}) Put(h, R[i] + p * f.Stride, 0);
        if (f.Later) {
            Put(h, R[11] + p * f.Stride, 0);
            Put(h, R[19] + p * f.Stride, 0);
        }
    }
}

}  // namespace

PaxStatus _DgnGbmTestCircuitBreaker(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    // This status serves each early return after the null check: a MAC without a register set, a
    // failed allocation and an absent breaker.
    PaxStatus result = _DgnMakeStatus(DGN_NOT_SUPPORTED);
    const uint32_t mac = PaxGetAdapterMacType(h);
    DgnGbmBreakerFilters f{};
    if (mac >= GQB_LIB_LOM_FIRST && mac <= GQB_LIB_LOM_LAST) {
        f = {kLanOnMotherboardSet, 8, false};
    } else if (mac == kLaterFirst) {
        f = {kLaterSet, 4, true};
    } else {
        return result;
    }
    auto* frame = static_cast<uint8_t*>(PaxAllocateMemory(kFrameBytes, __FILE__, __LINE__));
    if (frame == nullptr) return result;
    // Asked before the adapter reset and the link change, so an adapter without the breaker keeps
    // its link as it is. The frame is already allocated here and has to be freed on this way out.
    if (!_DgnGbmIsCircuitBreakerAvailable(h, f)) {
        PaxFreeAllocatedMemory(frame, __FILE__, __LINE__);
        return result;
    }
    std::memset(frame, 0, kFrameBytes);
    std::memcpy(frame, kFrame, sizeof kFrame);
    PaxResetAdapter(h);
    ClearAll(h, f);

    DGN_TXRX_PARAMETERS params{};
    params.PacketCountLimit = params.PacketsToSend = params.PacketsToReceive = 100;
    params.PacketSize = kFrameBytes;
    params.PacketPacingMicrosecondValue = 1000;
    params.PacketFormat = 0xFF000003;
    // The filters and the loopback link are set up once and must last through all three runs,
    // hence DontResetAdapter.
    params.ConfirmEveryTransmit = params.DontResetAdapter = 1;
    params.AcceptBroadcastPackets = params.CalculatePacketDataCrc = 1;

    // Read before loopback is set, because these settings are what the teardown hands back to the
    // link.
    PaxLinkSettings saved{};
    saved.Size = sizeof saved;
    PaxGetLinkSettings(h, &saved);
    PaxLinkSettings link{};
    link.Size = sizeof link;
    link.AutoNegEnabled = 1;
    uint32_t capabilities = 0;
    _PaxGbmGetLinkCapabilities(h, &capabilities);
    link.AutoNegAdvertisedSpeedDuplex = capabilities;
    link.LoopbackMode = PAX_LOOPBACK_MODE_PHY;
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxResetLink(h, &link, &state);
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    _DgnGbmSetupCircuitBreaker(h, f, true);
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    const bool slow = adapter != nullptr && adapter->DeviceId == kAlwaysAvailableDevice;
    if (slow) PaxSleepMilliseconds(1000);

    uint32_t cancel = 0;
    // Each pass judges its own run and then prepares the frame, rules and counts of the next one.
    // The order of the branches is therefore part of the test.
    for (int k = 0; k < 3; ++k) {
        DgnClearStatistics(node);
        // Frames are meant to be lost in the first two runs, so the counters decide there and this
        // status is overwritten. When all three runs pass, the third run's status is what the
        // caller gets.
        result =
            _DgnTransmitAndReceiveSamePacket(node, &params, frame, kFrameBytes, frame, &cancel);
        if (slow) PaxSleepMilliseconds(1000);
        const uint32_t head = Plain(h, kReceiveHead);
        const uint32_t sent = Plain(h, kTransmitted);
        const uint32_t received = Plain(h, kReceived);
        bool passed = false;
        if (k == 0) {
            // To .101 with the drop rules: stopped on the way out.
            frame[kSourceLast] = 100;
            // The next frame goes from .100 to .127: the transmit rule for .101 no longer matches,
            // which leaves the receive rule to be tested alone.
            frame[kDestinationLast] = 127;
            passed = sent == 0 && received == 0;
        } else if (k == 1) {
            // From .100 with the drop rules: on the wire and seen, but not delivered.
            _DgnGbmSetupCircuitBreaker(h, f, false);
            frame[kSourceLast] = 100;
            frame[kDestinationLast] = 101;
            // Takes effect in the third run, which must show at least 400 frames both sent and
            // received.
            params.PacketsToSend = params.PacketsToReceive = 400;
            passed = sent != 0 && received != 0 && head == 0;
        } else {
            // Matching both rules without drop: everything through.
            passed = sent >= 400 && received >= 400 && head != 0;
        }
        if (!passed) {
            result = _DgnMakeStatus(DGN_CIRCUIT_BREAKER_FAILED);
            break;
        }
    }
    // A failed run breaks out to here too, so the link, the filters and the frame are dealt with
    // on both paths.
    PaxResetLink(h, &saved, &state);
    PaxStopAdapter(h);
    _DgnGbmClearCircuitBreaker(h, f);
    PaxFreeAllocatedMemory(frame, __FILE__, __LINE__);
    return result;
}

namespace {

// The write/read rows: a register, how many follow it 4 bytes apart, and what each reads back
// after 0x55555555 and after 0xAAAAAAAA are written.
struct BreakerRow {
    uint32_t Register, Count, After5, AfterA;
};
// The expected values cover bits that ignore writes. At 0xA87C, 0x55555555 reads back as 0x5 and
// 0xAAAAAAAA as 0xB: bit 0 is 1 both times, bits 1 to 3 follow the pattern, and the rest read 0.
constexpr BreakerRow kBreakerRows[] = {
    {0xA87C, 1, 0x00000005, 0x0000000B},  {0xAC7C, 1, 0x00000005, 0x0000000B},
    {0xA040, 32, 0x00001001, 0x00000002}, {0xA0C0, 31, 0x55555555, 0xAAAAAAAA},
    {0xA800, 31, 0x01010155, 0x0202022A}, {0xA8C0, 31, 0x55555555, 0xAAAAAAAA},
    {0xA940, 31, 0x00000015, 0x8000002A}, {0xA9C0, 31, 0x55555555, 0xAAAAAAAA},
    {0xAA40, 31, 0x00000055, 0x000000AA}, {0xAAC0, 31, 0x00000015, 0x0000002A},
    {0xAB40, 31, 0x00000555, 0x00000AAA}, {0xAC00, 31, 0x01010155, 0x0202022A},
    {0xACC0, 31, 0x55555555, 0xAAAAAAAA}, {0xAD40, 31, 0x00000015, 0x8000002A},
    {0xADC0, 31, 0x55555555, 0xAAAAAAAA}, {0xAE40, 31, 0x00000055, 0x000000AA},
    {0xAEC0, 31, 0x00000015, 0x0000002A}, {0xAF40, 31, 0x00000555, 0x00000AAA},
};
constexpr uint32_t kBreakerEnable = 0xA000;

}  // namespace

PaxStatus _DgnGbmTestCircuitBreakerRegisters(DGN_ADAPTER_NODE* node) {
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    // Failure is the starting value; an adapter whose breaker is not enabled or not reported as
    // capable returns it without a pattern being written.
    PaxStatus result = _DgnMakeStatus(DGN_REGISTER_TEST_FAILED);
    constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
    PaxPrintDebugMessage(kLine, "Entering Gigabit felko Circuit Breaker Register Test\n");
    uint32_t capabilities = Plain(h, kCapabilities);
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    const bool always = adapter != nullptr && adapter->DeviceId == kAlwaysAvailableDevice;
    if (always) {
        // This device is enabled here and treated as capable, so it passes the check below as long
        // as the two enable bits hold.
        PaxWriteMacRegister32(h, kBreakerEnable, Plain(h, kBreakerEnable) | 3);
        capabilities |= kCapable;
    }
    if ((Plain(h, kBreakerEnable) & 3) == 3 && (capabilities & kCapable) != 0) {
        uint32_t rows = 0;
        bool differs = false;
        // The patterns are complements, so each bit is written once as 0 and once as 1.
        for (const uint32_t pattern : {0x55555555u, 0xAAAAAAAAu}) {
            for (const BreakerRow& row : kBreakerRows) {
                const uint32_t expected = pattern == 0x55555555u ? row.After5 : row.AfterA;
                for (uint32_t i = 0; i < row.Count && !differs; ++i) {
                    const uint32_t offset = row.Register + 4 * i;
                    PaxWriteMacRegister32(h, offset, pattern);
                    const uint32_t read = Plain(h, offset);
                    if (read != expected) {
                        PaxPrintDebugMessage(
                            PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                            "Offset 0x%08x not expected value. Expected = 0x%08x, Register = "
                            "0x%08x\n",
                            row.Register, expected, read);
                        differs = true;
                    }
                }
                if (differs) break;
                ++rows;
            }
            if (differs) break;
        }
        // Only rows that matched in full are counted: 18 rows under two patterns make 36, and one
        // mismatch anywhere leaves the count short.
        if (rows == 2 * (sizeof kBreakerRows / sizeof kBreakerRows[0])) result = PAX_SUCCESS;
    }
    // The enable bits are cleared only for the device on which this routine set them itself; on
    // others they stay as found.
    if (always) PaxWriteMacRegister32(h, kBreakerEnable, Plain(h, kBreakerEnable) & ~3u);
    return result;
}
