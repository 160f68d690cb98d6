// The security offload tests and the per-frame SA choice of the engines.
#include "dgn/src/dgnsecurity.h"

#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

// Sends frames through the adapter's own loopback path with a security engine switched on, then
// judges what comes back by the engine's bit in the receive status word and by comparing bytes
// with the sent frame. The two IPsec tests share one course: buffers are allocated, the feature
// mask is saved, StartForIpSec loads the SA table, frames run one at a time, and StopAfterIpSec
// puts the mask back. The MAC security test does its own start and stop. _DgNsetIpSec picks the SA
// for each frame and must run before the frame is built. The first failure ends a test, but the
// adapter is still stopped.
constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kMacSecurity = 0x4000;
constexpr uint32_t kIpSecurity = DGN_FEATURE_IPSEC;
constexpr uint32_t kSegmentation = DGN_FEATURE_TSO;
// Tested against the word ReceiveInto hands back: a word of 0x1020 passes this test, 0x0020 does
// not.
constexpr uint32_t kMacSecured = 0x1000;  // receive status: the MAC security engine took it
constexpr uint32_t kIpSecSeen = 0x10000;  // receive status: the IPsec engine recognised it
constexpr uint32_t kIcvBytes = 16;        // the integrity check value the port computes
constexpr uint32_t kLansealFrames = 100;
constexpr uint32_t kIpSecFrames = 1500;
constexpr uint32_t kSegmentBufferSize = 18252;
// Room in bytes for the list of segment lengths: at two bytes a length, 128 bytes hold 64
// segments.
constexpr uint32_t kSegmentLengthBytes = 128;
constexpr uint32_t kIpTableEntries = 128;  // the receive IP table the 10 GbE engine keeps
constexpr uint32_t kSmallSaTable = 256;

PaxStatus ValidationFailed() {
    return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
}

// Every entry gets its own key and salt; the values mean nothing outside the test.
void FillSaTable(PaxIpSecSaEntry* table, uint32_t count, bool segmentation) {
    for (uint32_t n = 0; n < count; ++n) {
        PaxIpSecSaEntry& e = table[n];
        std::memset(&e, 0, sizeof e);
        // The first four key bytes carry n + 1, so no two entries share a key even where the
        // pattern in the later bytes repeats.
        DgnPutBe32(e.Key, n + 1);
        for (uint32_t i = 4; i < sizeof e.Key; ++i)
            e.Key[i] = static_cast<uint8_t>(0x5C ^ (i * 0x1D) ^ (n * 7));
        // With segmentation, entry 1 gets 0xA5000000 ^ 0x01010101 = 0xA4010101; without it,
        // 0x3C000001.
        e.Salt = segmentation ? 0xA5000000u ^ (n * 0x01010101u) : 0x3C000000u | n;
        // A table of 256 gives each entry its own address, 1 to 256. Other sizes wrap at the 128
        // addresses of the IP table: in a table of 1024, entries 2 and 130 both get address 3 and
        // are told apart by their SPIs, 3 and 131.
        const uint32_t address = count == kSmallSaTable ? n + 1 : n % kIpTableEntries + 1;
        DgnPutBe32(e.IpAddress + 12, address);
        e.Spi = n + 1;
        // Mode 0 is the authenticated (AH) kind, the only one used with segmentation. Otherwise
        // the modes cycle 0, 1, 2, so consecutive SAs exercise each of them.
        e.Mode = segmentation ? 0 : n % 3;
        e.TcpSequenceNumber = n + 1;
        e.PacketSequenceNumber = n + 1;
    }
}

// The SA table of the test and the two frame buffers; all or none.
struct IpSecBuffers {
    explicit IpSecBuffers(uint32_t saCount)
        : table(static_cast<PaxIpSecSaEntry*>(
              PaxAllocateMemory(saCount * sizeof(PaxIpSecSaEntry), __FILE__, __LINE__))) {
        if (table != nullptr) std::memset(table, 0, saCount * sizeof(PaxIpSecSaEntry));
    }
    // Runs also when Ready() is false, so a table is freed when only a frame buffer could not be
    // had.
    ~IpSecBuffers() {
        if (table != nullptr) PaxFreeAllocatedMemory(table, __FILE__, __LINE__);
    }
    // The table is a raw owned pointer; a copy would free it a second time.
    IpSecBuffers(const IpSecBuffers&) = delete;
    IpSecBuffers& operator=(const IpSecBuffers&) = delete;
    bool Ready() const { return table != nullptr && tx && rx; }
    PaxIpSecSaEntry* table;
    DgnBuffer tx, rx;
};

// Started with no offloads, in the loopback of the link settings, the MAC address read; the SA
// table loaded and the test's features switched on.
void StartForIpSec(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                   uint32_t* cancel, PaxIpSecSaEntry* table, uint32_t count, uint32_t features,
                   const char* line) {
    const PaxAdapterHandle h = node->AdapterHandle;
    // Features are cleared before the start, so the link comes up without offloads. The caller
    // must have saved the old mask before this point, since it can't be read back afterwards.
    PaxSetEnabledFeatures(h, 0);
    PaxSetTxDescriptorType(h, 1);
    PaxSetRxDescriptorType(h, 1);
    _DgnStartAdapterForTest(node, params, link, 1);
    _DgnResetLinkForTest(node, link);
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    // The frame builders get node->MacAddress as an argument, so it has to be read before the
    // first frame is built.
    PaxReadAdapterMacAddress(h, node->MacAddress);
    PaxPrintDebugMessage(kLine, "%s", line);
    FillSaTable(table, count, features & kSegmentation);
    PaxIpSecConfiguration config{};
    config.SaTable = table;
    config.Value = static_cast<uint16_t>(count);
    config.Enable[0] = config.Enable[1] = 1;
    config.Options[0] = 1;
    // The SA table is handed over before the features are switched on, so the IPsec engine is not
    // enabled ahead of its associations.
    PaxSetIpSecConfiguration(h, &config);
    PaxSetEnabledFeatures(h, features);
    // _DgNsetIpSec looks at this mask as well as the adapter's; without the IPsec bit here it
    // would leave the packet format alone.
    params->EnableOffloads = features;
    node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
}

// `saved` is the adapter's mask from before StartForIpSec. It goes to both places that function
// changed, the adapter and the parameters.
void StopAfterIpSec(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t saved) {
    PaxSetEnabledFeatures(node->AdapterHandle, saved);
    params->EnableOffloads = saved;
    PaxStopAdapter(node->AdapterHandle);
    node->TestState = DGN_TEST_STATE_IDLE;
}

// The next IPsec frame: its SA chosen, built into tx and sent once; its length (0: none built).
uint16_t SendIpSecFrame(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t k,
                        uint8_t* tx, PaxIpSecSaEntry* sa) {
    const PaxAdapterHandle h = node->AdapterHandle;
    // Selecting the SA also rewrites params->PacketFormat, so it comes before the build. The SA is
    // read back for the caller, whose compare depends on its mode.
    _DgNsetIpSec(node, params, k);
    PaxGetCurrentIpSecSa(h, sa);
    const uint16_t length = _DgnBuildTestPacket(node, params, node->MacAddress, 0, nullptr, tx);
    _DgnPrintPacket(tx, length);
    uint32_t flags = 1;
    _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), tx, length, &flags);
    return length;
}

// The next frame for this adapter on the current receive queue into rx (zeroed first).
PaxStatus ReceiveInto(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                      DgnBuffer& rx, uint32_t* length, uint32_t* word) {
    // Clearing first keeps bytes of the previous frame from standing in for a short or missing
    // one. The length goes in as the room in the buffer and comes out as the size received.
    rx.Clear();
    *length = DGN_PACKET_BUFFER_SIZE;
    *word = 0;
    return _DgnPollForAndReceivePacket(node, params, PaxGetCurrentReceiveQueue(node->AdapterHandle),
                                       rx.get(), length, cancel, word);
}

// Returns the validation status so that a caller can report and set its own status in one
// statement.
PaxStatus IpSecFailure(const char* line, uint32_t word) {
    PaxPrintDebugMessage(kFailure, "%s", line);
    PaxPrintDebugMessage(kFailure, "Receive Flags %d\n", word);
    return ValidationFailed();
}

}  // namespace

PaxStatus _DgNsetIpSec(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t index) {
    if (node == nullptr || params == nullptr || node->AdapterHandle == nullptr) return PAX_SUCCESS;
    const PaxAdapterHandle h = node->AdapterHandle;
    if ((PaxGetEnabledFeatures(h) & kIpSecurity) == 0) return PAX_SUCCESS;
    // With no SA in use the selection is skipped, which also avoids a division by zero; the packet
    // format below is still set.
    const uint32_t used = PaxGetIpSecUsedSaCount(h);
    if (used != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "UsedSaCount in _DgNsetIpSec = %d\n", used);
        // Wraps round the SAs in use: with 256 of them, index 300 selects SA 44.
        const uint32_t chosen = index % used;
        PaxIpSecSaEntry entry{};
        PaxSetCurrentIpSecSa(h, static_cast<uint8_t>(chosen), &entry);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Current SA in _DgNsetIpSec = %d\n", chosen);
    }
    // Only the upper half of the format is replaced: 0x00011234 becomes 0xFF211234. Repeating the
    // call changes nothing more.
    if (params->EnableOffloads & kIpSecurity)
        params->PacketFormat = 0xFF210000u | (params->PacketFormat & 0xFFFF);
    return PAX_SUCCESS;
}

PaxStatus _DgnGenericTestLanseal(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                 PaxLinkSettings* link, uint32_t* cancel) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n", "_DgnGenericTestLanseal");
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    // DontResetAdapter chooses a plain start in place of the reset.
    if (!params->DontResetAdapter)
        PaxResetAdapter(h);
    else
        PaxStartAdapter(h);
    PaxSetTxDescriptorType(h, 1);
    PaxSetRxDescriptorType(h, 1);
    _DgnResetLinkForTest(node, link);
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    PaxReadAdapterMacAddress(h, node->MacAddress);
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    DgnBuffer tx, rx;
    PaxPrintDebugMessage(kLine, "Starting MacSec Support in HW test\n");
    const uint32_t saved = PaxGetEnabledFeatures(h);
    PaxSetEnabledFeatures(h, 0);
    PaxSetEnabledFeatures(h, kMacSecurity);
    PaxStatus status = PAX_SUCCESS;
    // A failed allocation is not returned at once, because the adapter is already running: the
    // loop is skipped and the restore and stop below still happen.
    if (!tx || !rx) status = PAX_NOT_ENOUGH_SPACE;
    node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
    for (uint32_t n = 0; status == PAX_SUCCESS && n < kLansealFrames; ++n) {
        const uint16_t length =
            _DgnBuildOffloadTestPacket(node, params, node->MacAddress, 0, nullptr, tx.get());
        PaxPrintDebugMessage(kLine, "Packet to be Tx'd: \n");
        _DgnPrintPacket(tx.get(), length);
        uint32_t flags = 1;
        _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), tx.get(), length, &flags);
        uint32_t got = 0, word = 0;
        if (ReceiveInto(node, params, cancel, rx, &got, &word) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "No packet received in Lanseal offload test.\n");
            status = ValidationFailed();
            break;
        }
        // Both checks are needed. A looped-back frame could match byte for byte without the engine
        // having touched it, so the status bit is asked for as well. The 100 compares the frame in
        // full, whatever PacketVerifyPercentage says.
        const bool secured = (word & kMacSecured) != 0;
        if (secured && _DgnComparePacketWhole(node, rx.get(), got, tx.get(), length, 100)) continue;
        if (got != 0) {
            PaxPrintDebugMessage(kFailure, "Received Packet:\n");
            _DgnPrintPacket(rx.get(), got);
        }
        PaxPrintDebugMessage(kFailure, secured ? "Lanseal offload failure: Packet Match failed.\n"
                                               : "Lanseal offload failure.\n");
        PaxPrintDebugMessage(kFailure, "Receive Flags %d\n", word);
        status = ValidationFailed();
    }
    PaxSetEnabledFeatures(h, saved);
    PaxStopAdapter(h);
    node->TestState = DGN_TEST_STATE_IDLE;
    return status;
}

PaxStatus _DgnGenericTestIpSec(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               PaxLinkSettings* link, uint32_t* cancel) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n", "_DgnGenericTestIpSec");
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t count = PaxGetIpSecSaTableSize(h);
    IpSecBuffers b(count);
    // Nothing on the adapter has changed yet, so this return needs no clean-up.
    if (!b.Ready()) return PAX_NOT_ENOUGH_SPACE;
    const uint32_t saved = PaxGetEnabledFeatures(h);
    StartForIpSec(node, params, link, cancel, b.table, count, kIpSecurity,
                  "Starting IpSec Support in HW test\n");
    PaxStatus status = PAX_SUCCESS;
    uint32_t lastHeaders = 0;  // of the last AH frame: the ESP compares' sampling rate
    for (uint32_t k = 0; status == PAX_SUCCESS && k < kIpSecFrames; ++k) {
        PaxIpSecSaEntry sa{};
        const uint16_t length = SendIpSecFrame(node, params, k, b.tx.get(), &sa);
        uint32_t got = 0, word = 0;
        const PaxStatus received = ReceiveInto(node, params, cancel, b.rx, &got, &word);
        _DgnPrintPacket(b.rx.get(), got);
        if (received != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "No packet received in Ipsec offload test.\n");
            status = ValidationFailed();
        } else if ((word & kIpSecSeen) == 0) {
            PaxPrintDebugMessage(kFailure, "IpSec offload failure.\n");
            PaxPrintDebugMessage(kFailure, "Receive Flags %08X\n", word);
            status = ValidationFailed();
        } else {
            PaxPrintDebugMessage(kLine, "IpSec Packet recognized.\n");
            // An AH frame carries its check value inside the headers, where the port fills it in,
            // so the compare starts behind the headers.
            if (sa.Mode == 0) {
                uint32_t type = 0;
                lastHeaders = _DgnParsePacketHeaders(b.rx.get(), got, &type, nullptr);
                if (!_DgnComparePacketFromOffset(node, b.rx.get(), got, b.tx.get(), length,
                                                 lastHeaders))
                    status = IpSecFailure("IpSec offload failure.\n", word);
            } else if (!_DgnComparePacketPayload(node, b.rx.get(), got, b.tx.get(), length,
                                                 lastHeaders)) {
                // An ESP frame ends with its check value, so a mismatch recorded in the last 16
                // bytes is accepted: for 200 bytes received, offset 184 passes and 183 fails. The
                // size test comes first because got - 16 would wrap for a shorter frame.
                if (got >= kIcvBytes && node->Miscompare.BadOffset >= got - kIcvBytes)
                    PaxPrintDebugMessage(
                        kLine,
                        "Even though the packet match failed, it was expected and is at the "
                        "expected location of ICV field which is updated by HW and we don't "
                        "compute the value in SW \n");
                else
                    status = IpSecFailure("IpSec offload failure.\n", word);
            }
        }
    }
    StopAfterIpSec(node, params, saved);
    return status;
}

PaxStatus _DgnGenericTestIpSecWithTso(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                      PaxLinkSettings* link, uint32_t* cancel) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n", "_DgnGenericTestIpSecWithTso");
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t count = PaxGetIpSecSaTableSize(h);
    IpSecBuffers b(count);
    DgnBuffer segments(kSegmentBufferSize), lengthList(kSegmentLengthBytes);
    if (!b.Ready() || !segments || !lengthList) return PAX_NOT_ENOUGH_SPACE;
    auto* lengths = reinterpret_cast<uint16_t*>(lengthList.get());
    const uint32_t saved = PaxGetEnabledFeatures(h);
    StartForIpSec(node, params, link, cancel, b.table, count, kIpSecurity | kSegmentation,
                  "Starting IpSec  and TSO Support in HW test\n");
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t k = 0; status == PAX_SUCCESS && k < kIpSecFrames; ++k) {
        PaxIpSecSaEntry sa{};
        _DgNsetIpSec(node, params, k);
        PaxGetCurrentIpSecSa(h, &sa);
        uint8_t* tx = b.tx.get();
        const uint16_t length = _DgnBuildTestPacket(node, params, node->MacAddress, 0, nullptr, tx);
        _DgnPrintPacket(tx, length);
        uint32_t cut = 0;
        segments.Clear();
        // The expected segments are cut in software before the send. If cutting fails, cut is 0
        // and one received frame is compared with the whole sent frame instead.
        if (_DgnSegmentPacketForTso(node, tx, length, segments.get(), kSegmentBufferSize, lengths,
                                    kSegmentLengthBytes / sizeof *lengths, &cut) != PAX_SUCCESS)
            cut = 0;
        uint32_t flags = 1;
        _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), tx, length, &flags);
        // Every segment must come back and match; one left unchecked would let a lost or
        // corrupted last segment pass.
        uint32_t remaining = cut;
        bool complete = false;
        while (status == PAX_SUCCESS && !complete) {
            uint32_t got = 0, word = 0;
            if (ReceiveInto(node, params, cancel, b.rx, &got, &word) != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure,
                                     "IpSec and TSO: %u of %u segments were not received intact.\n",
                                     remaining != 0 ? remaining : 1, cut != 0 ? cut : 1);
                status = ValidationFailed();
                break;
            }
            if ((word & kIpSecSeen) == 0) {
                status = IpSecFailure("IpSec offload  along with TSo failure.\n", word);
                break;
            }
            PaxGetCurrentIpSecSa(h, &sa);
            uint32_t type = 0;
            const uint32_t headers = _DgnParsePacketHeaders(b.rx.get(), got, &type, nullptr);
            // The last 16 bytes of the headers hold the check value the port computed, so they are
            // zeroed before the compare with the software copy. For 100 bytes of headers that is
            // bytes 84 to 99; the guard keeps the write inside the buffer.
            if (headers >= kIcvBytes) std::memset(b.rx.get() + headers - kIcvBytes, 0, kIcvBytes);
            if (cut == 0) {
                if (!_DgnComparePacketWhole(node, b.rx.get(), got, tx, length,
                                            params->PacketVerifyPercentage))
                    status = IpSecFailure("IpSec offload along with Tso failure.\n", word);
                complete = true;
                continue;
            }
            // Segments are expected in order. With 3 cut and 1 remaining the index is 2, and
            // lengths of 1514 and 1514 before it put the segment at byte 3028, as they lie back to
            // back.
            const uint32_t index = cut - remaining;
            uint32_t at = 0;
            for (uint32_t i = 0; i < index; ++i) at += lengths[i];
            // A frame that does not match leaves `remaining` as it is, and the next frame is held
            // against the same segment. The loop then ends by matching them all or by a receive
            // that fails, which reports how many were outstanding.
            if (_DgnComparePacketWhole(node, b.rx.get(), got, segments.get() + at, lengths[index],
                                       params->PacketVerifyPercentage))
                complete = --remaining == 0;
        }
    }
    StopAfterIpSec(node, params, saved);
    return status;
}
