// The cable-quality test of the 1 GbE PHYs of types 4 and 6, which have no cable-test result
// registers: the PHY is set up to send a test pulse on one pair and stream the sampled
// reflection to the MAC as received frames; eight good captures per pair are analysed and
// averaged (dgn/src/dgntovin.h) and the four pairs combined into the cable-quality record.
#include <cstdio>
#include <cstring>
#include <utility>

#include "chipcode/gqb/gqb_api.h"
#include "dgn/src/dgncable.h"
#include "dgn/src/dgnphyaccess.h"
#include "dgn/src/dgnteststatus.h"
#include "dgn/src/dgntovin.h"
#include "pax/adapters/module0/gbm_cable_diag.h"
#include "pax/adapters/module0/gbm_diag_tests.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "platform/base/regular_file.h"

// _DgnGbmTovinGetCableQuality runs _DgnGbmTovinTdr for each of the four pairs. That resets the
// adapter, sets the PHY up with _DgnGbmTovinConfigurePhy and then repeats
// _DgnGbmTovinTdrPulseAndExtract, which fires one pulse and leaves the collecting of its frames to
// _DgnGbmReceiveTdrCapture.
PaxStatus _DgnGbmTovinConfigurePhy(DGN_ADAPTER_NODE* node);
PaxStatus _DgnGbmTovinWaitForLinkState(DGN_ADAPTER_NODE* node, uint32_t up);
PaxStatus _DgnGbmTovinTdrPulseAndExtract(DGN_ADAPTER_NODE* node, uint32_t pair, uint32_t* length,
                                         uint8_t* capture);
PaxStatus _DgnGbmReceiveTdrCapture(DGN_ADAPTER_NODE* node, uint32_t* length, uint8_t* capture);
PaxStatus _DgnGbmTovinTdr(DGN_ADAPTER_NODE* node, DgnTovinPairResult results[4], uint32_t pair);
void _DgnGbmTovinDumpPhyRegisters(DGN_ADAPTER_NODE* node);

namespace {

// Both the allocation of the frame buffer and the size offered to each receive, so the two cannot
// drift apart.
constexpr uint32_t kFrameBuffer = 2048;
// With eight good captures wanted, 42 of the 50 attempts may be rejected before the pair counts as
// failed.
constexpr uint32_t kTries = 50;
constexpr const char* kDumpFile = "GcdRxPac.hex";
constexpr const char kDumpMarker[] = "***************";

using dgnphy::Read;
using dgnphy::Write;
// The bits of `clear` cleared and those of `set` set.
void Update(PaxAdapterHandle h, uint32_t reg, uint16_t clear, uint16_t set) {
    // The inner helper takes the bits to keep, so the mask is inverted here: a clear of 0x0800
    // goes down as 0xF7FF, and a clear of 0 keeps the whole register.
    dgnphy::Update(h, reg, static_cast<uint16_t>(~clear), set);
}

template <typename T>
T* Allocate(uint32_t count) {
    // The block comes back zero-filled, or null when memory runs out; callers test for null and
    // rely on the zeros for entries they do not fill.
    void* block = PaxAllocateMemory(static_cast<uint32_t>(sizeof(T) * count), __FILE__, __LINE__);
    if (block != nullptr) std::memset(block, 0, sizeof(T) * count);
    return static_cast<T*>(block);
}
void Free(void* block) {
    if (block != nullptr) PaxFreeAllocatedMemory(block, __FILE__, __LINE__);
}

// Appends a good capture and the marker to the dump file; false when it cannot be opened.
bool DumpCapture(const uint8_t* capture, uint32_t length) {
    // Append mode lets the captures of a whole run collect in one file, with the marker as the
    // boundary between them. Its size is taken less one to leave out the terminating zero.
    std::FILE* f = plat::OpenRegularFile(kDumpFile, "ab");
    if (f == nullptr) return false;
    std::fwrite(capture, 1, length, f);
    std::fwrite(kDumpMarker, 1, sizeof kDumpMarker - 1, f);
    std::fclose(f);
    return true;
}

}  // namespace

// Polls bit 10 of PHY register 17 until it agrees with `up`, reading before each 1 microsecond
// sleep, so a link already in the wanted state returns at once. After the last read it reports a
// cable-diagnostic failure.
PaxStatus _DgnGbmTovinWaitForLinkState(DGN_ADAPTER_NODE* node, uint32_t up) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const int reads = up != 0 ? 1000 : 960;
    for (int i = 0; i < reads; ++i) {
        const bool link = (Read(h, 17) & 0x0400) != 0;
        if (link == (up != 0)) return PAX_SUCCESS;
        PaxSleepMicroseconds(1);
    }
    return _DgnMakeStatus(DGN_CABLE_DIAGNOSTIC_FAILURE);
}

PaxStatus _DgnGbmTovinConfigurePhy(DGN_ADAPTER_NODE* node) {
    const PaxAdapterHandle h = node->AdapterHandle;
    uint32_t control = 0;
    PaxReadMacRegister32(h, 0x100, &control);
    // These are the bad-packet, promiscuous and broadcast bits that gbm_txrx.cpp has in
    // kRctlReceiveBits, without the enable bit: the capture frames will pass the filters, but this
    // write does not start reception.
    PaxWriteMacRegister32(h, 0x100, control | 0x801C);
    if (PaxGbmPrivateBlock* block = _DgnGbmBlock(h)) gqb_phy_hw_reset(&block->Hw);
    PaxSleepMilliseconds(100);
    // The order matters and the list is not a set: 0x1F33 is written twice, and bit 14 of register
    // 0 is set before the other writes and cleared after them.
    for (auto [reg, value] : {std::pair<uint32_t, uint16_t>{0, 0x4140},
                              {0x1F91, 1},
                              {0x1F92, 1},
                              {0x1F93, 1},
                              {0x1F33, 1},
                              {0x1F33, 2},
                              {0, 0x0140}})
        Write(h, reg, value);
    Update(h, 0x4011, 0, 0x2);
    Update(h, 0x1F76, 0xC000, 0);
    // Ready means that bits 12 to 14 are all set. A PHY ready at the first read skips the loop;
    // otherwise ten more reads with 20 ms pauses give it about 200 ms.
    bool ready = (Read(h, 0x1FB6) & 0x7000) == 0x7000;
    for (int i = 0; i < 10 && !ready; ++i) {
        ready = (Read(h, 0x1FB6) & 0x7000) == 0x7000;
        if (!ready) PaxSleepMilliseconds(20);
    }
    if (!ready) return _DgnMakeStatus(DGN_PHY_CONFIGURATION_FAILED);
    Update(h, 9, 0, 0x1800);
    Update(h, 0xB5, 0, 0x7);
    Write(h, 0xB9, 10);
    Write(h, 0x1F75, 0x795F);
    Write(h, 0x1F72, 0xFFF0);
    Update(h, 0x2F90, 0, 0x6);
    Update(h, 0x1F70, 0, 0x1);
    Write(h, 0x2F5B, Read(h, 0x2F5B));
    // The link must have dropped before the remaining capture registers are written. A link that
    // stays up is reported as a configuration failure, which _DgnGbmTovinGetCableQuality does not
    // retry, unlike a cable-diagnostic failure.
    if (_DgnGbmTovinWaitForLinkState(node, 0) != PAX_SUCCESS)
        return _DgnMakeStatus(DGN_PHY_CONFIGURATION_FAILED);
    Write(h, 0x1F34, 4);
    Update(h, 0x4010, 0x0800, 0x0780);
    Write(h, 0x1F32, 0x3FFF);
    Write(h, 0xF6, 1);
    Write(h, 0xF5, 1);
    return PAX_SUCCESS;
}

// On entry `length` is the room in `capture`, on return the bytes stored. The status is success
// even when nothing arrived or the frame buffer could not be allocated; the length is then 0 and
// the analysis has to judge it.
PaxStatus _DgnGbmReceiveTdrCapture(DGN_ADAPTER_NODE* node, uint32_t* length, uint8_t* capture) {
    const PaxAdapterHandle h = node->AdapterHandle;
    uint8_t* frame = Allocate<uint8_t>(kFrameBuffer);
    const uint32_t room = *length;
    uint32_t used = 0;
    if (frame != nullptr) {
        PaxSetReceiveUnit(h, true);
        for (;;) {
            // Every capture frame is needed in full: each receive gets the whole buffer.
            uint32_t size = kFrameBuffer, status = 0;
            if (PaxReceiveData(h, frame, &size, &status) != PAX_SUCCESS) break;
            // `used` never exceeds `room`, so the subtraction cannot wrap. A frame that does not
            // fit whole ends the capture: with room 4096 and 3000 used, a frame of 1500 is left
            // out and the length stays 3000.
            if (size > kFrameBuffer || size > room - used) break;
            std::memcpy(capture + used, frame, size);
            used += size;
        }
        Free(frame);
    }
    *length = used;
    return PAX_SUCCESS;
}

PaxStatus _DgnGbmTovinTdrPulseAndExtract(DGN_ADAPTER_NODE* node, uint32_t pair, uint32_t* length,
                                         uint8_t* capture) {
    const PaxAdapterHandle h = node->AdapterHandle;
    Write(h, 0xF6, 1);
    Write(h, 0xF5, 1);
    // The receiver is on before the pulse is triggered, so that the first frames of the reflection
    // are not lost.
    PaxSetReceiveUnit(h, true);
    Write(h, 0x4012, 0);
    // The pair goes into bits 10 and 11, so pair 3 gives 0xAC00. As the bits are ORed in, the
    // register is zeroed first; otherwise the previous pair would remain selected with the new
    // one.
    Update(h, 0x4012, 0, static_cast<uint16_t>(0xA000 | pair << 10));
    Update(h, 0x4010, 0, 0x80);
    // The pair is selected here as well, in steps of 32: pair 3 writes 106, and the next update
    // sets bit 0 to make it 107.
    Write(h, 0xB9, static_cast<uint16_t>(10 + 32 * pair));
    Update(h, 0xB9, 0, 0x1);
    Update(h, 0x4010, 0x80, 0);
    _DgnGbmReceiveTdrCapture(node, length, capture);
    PaxSetReceiveUnit(h, false);
    return PAX_SUCCESS;
}

// Fills results[pair] on success only; after a failure the entry stays as the caller left it.
PaxStatus _DgnGbmTovinTdr(DGN_ADAPTER_NODE* node, DgnTovinPairResult results[4], uint32_t pair) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const PaxStatus failure = _DgnMakeStatus(DGN_CABLE_DIAGNOSTIC_FAILURE);
    DgnTovinCapture* analyses = Allocate<DgnTovinCapture>(DGN_TOVIN_CAPTURES_PER_PAIR);
    PaxResetAdapter(h);
    PaxSleepMilliseconds(2);
    uint8_t* capture = Allocate<uint8_t>(DGN_TOVIN_CAPTURE_SIZE);
    PaxStatus result = PAX_SUCCESS;
    if (analyses == nullptr || capture == nullptr) {
        PaxPrintDebugMessage(DGN_CABLE_DEBUG, "_DgnGbmTovinTdr : Mem Alloc failed\n");
        result = failure;
    }
    // Captures taken while the PHY is not in its capture set-up measure nothing.
    if (result == PAX_SUCCESS) result = _DgnGbmTovinConfigurePhy(node);
    uint32_t length = DGN_TOVIN_CAPTURE_SIZE;
    // This first capture is not analysed: the loop below resets the length and clears the buffer
    // before it takes the captures that count.
    if (result == PAX_SUCCESS)
        result = _DgnGbmTovinTdrPulseAndExtract(node, pair, &length, capture);
    uint32_t good = 0;
    for (uint32_t attempt = 0;
         result == PAX_SUCCESS && attempt < kTries && good < DGN_TOVIN_CAPTURES_PER_PAIR;
         ++attempt) {
        // The length is both input and output. Without the reset, the next capture would have no
        // more room than the previous one used.
        length = DGN_TOVIN_CAPTURE_SIZE;
        std::memset(capture, 0, DGN_TOVIN_CAPTURE_SIZE);
        if (_DgnGbmTovinTdrPulseAndExtract(node, pair, &length, capture) != PAX_SUCCESS) continue;
        // A rejected capture costs an attempt but no slot: `good` does not move, so the next
        // analysis overwrites the same entry and the accepted ones stay contiguous from 0.
        if (_DgnGbmTovinAnalyzeCapture(&analyses[good], length, capture) != PAX_SUCCESS) continue;
        ++good;
        // With dumping on, a file that cannot be opened fails the pair, and the changed result
        // also ends the loop.
        if (DgnIsTdrCaptureDumpEnabled() && !DumpCapture(capture, length)) result = failure;
        Write(h, 0x1F97, 0x28);
    }
    if (result == PAX_SUCCESS && good < DGN_TOVIN_CAPTURES_PER_PAIR) result = failure;
    if (result == PAX_SUCCESS) {
        // Preset before averaging, so the entry has a defined length and state whatever the
        // averaging leaves untouched.
        results[pair] = {0, static_cast<uint32_t>(DGN_TOVIN_UNDETERMINED)};
        _DgnGbmTovinTdrGetAverageResults(analyses, &results[pair]);
        _DgnTovinLogCaptures(pair, analyses);
    }
    Free(capture);
    Free(analyses);
    return result;
}

// `quality` is required and `record` may be null, in which case the combined record goes to a
// local one and is dropped.
PaxStatus _DgnGbmTovinGetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record) {
    if (node == nullptr || quality == nullptr) return PAX_INVALID_PARAMETER;
    DgnTovinPairResult* results = Allocate<DgnTovinPairResult>(4);
    if (results == nullptr) return _DgnMakeStatus(DGN_CABLE_DIAGNOSTIC_FAILURE);
    PaxStatus last = PAX_SUCCESS;
    // A cable-diagnostic failure gets one second run of the pair; other failures do not. `last` is
    // overwritten on each turn, so the combining step receives the status of pair 3, while a
    // failed earlier pair shows by its zeroed entry.
    for (uint32_t pair = 0; pair < 4; ++pair) {
        last = _DgnGbmTovinTdr(node, results, pair);
        if (last == _DgnMakeStatus(DGN_CABLE_DIAGNOSTIC_FAILURE))
            last = _DgnGbmTovinTdr(node, results, pair);
    }
    DgnCableQuality scratch{};
    DgnCableQuality* r = record != nullptr ? static_cast<DgnCableQuality*>(record) : &scratch;
    const PaxStatus status =
        _DgnTovinCombinePairs(results, last, static_cast<uint32_t*>(quality), r);
    Free(results);
    return status;
}

void _DgnGbmTovinDumpPhyRegisters(DGN_ADAPTER_NODE* node) {
    static constexpr uint16_t kRegisters[] = {
        0x0000, 0x2F58, 0x2F52, 0x2FB1, 0x2FB2, 0x2010, 0x2011, 0x20DD, 0x20DE, 0x28B4,
        0x2F70, 0x1F30, 0x1F31, 0x1F35, 0x1F3E, 0x1F54, 0x1F55, 0x1F56, 0x1F72, 0x1F76,
        0x1F77, 0x1F78, 0x1F79, 0x1895, 0x1796, 0x1F98, 0x187A, 0x4012};
    // Appends one line per register to the file and returns silently when it cannot be opened.
    std::FILE* f = plat::OpenRegularFile("RegDump.txt", "ab");
    if (f == nullptr) return;
    for (uint16_t reg : kRegisters)
        std::fprintf(f, "reg 0x%04X value: 0x%x\n", reg, Read(node->AdapterHandle, reg));
    std::fclose(f);
}
