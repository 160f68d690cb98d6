// The checksum offload tests.
#include "dgn/src/dgnchecksum.h"

#include <atomic>
#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgngeneric.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnstream.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

// A frame for this adapter taken back by a checksum test: counted as the engines count what they
// receive, so that a failure's counts show what came back.
void CountReceived(DGN_ADAPTER_NODE* node) {
    // The counter is a plain 64-bit field, so the increment goes through atomic_ref to lose no
    // count if another thread updates it at the same time. Relaxed order is enough because no
    // other data is published through it.
    std::atomic_ref<uint64_t>(node->Statistics.PacketsReceived)
        .fetch_add(1, std::memory_order_relaxed);
}

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kCorruptedChecksum = 0x10;  // transmit option: the frame's checksum is wrong
constexpr uint32_t kRxChecksumErrors = 0x60;   // receive status: a checksum the port found bad
constexpr uint32_t kCtsl2 = DGN_FEATURE_CTSL2, kCtsl3 = DGN_FEATURE_CTSL3, kSia = DGN_FEATURE_SIA;

// A run that sends nothing would pass without checking a single frame.
bool NothingToSend(const DGN_TXRX_PARAMETERS* params, const char* test) {
    // Both callers ask this before they touch the adapter, so a refused run needs no Restore.
    if (params->PacketsToSend != 0) return false;
    PaxPrintDebugMessage(kFailure, "No packets to send in %s checksum offload test.\n", test);
    return true;
}

// Units off, no loopback, no offloads, stopped.
void Restore(DGN_ADAPTER_NODE* node) {
    const PaxAdapterHandle h = node->AdapterHandle;
    // Traffic is stopped in both directions before the link is reset with all-zero settings, and
    // the adapter itself is stopped last. Both checksum tests come through here after success and
    // failure alike once the adapter has been started.
    PaxSetTransmitUnit(h, false);
    PaxSetReceiveUnit(h, false);
    PaxLinkSettings none = {};
    _DgnResetLinkForTest(node, &none);
    PaxSetEnabledFeatures(h, 0);
    PaxStopAdapter(h);
}

// One frame of the pass judged by the family's descriptor check; 0 when it passes.
PaxStatus OneFrame(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                   uint8_t* frame, uint32_t pass) {
    // Pass 0 sends the frame with the checksum the builder gave it, pass 1 sends it with a damaged
    // one. The family's check then receives the frame and reports through `good` whether the port
    // accepted the checksum.
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint16_t length = _DgnBuildTestPacket(node, params, node->MacAddress, 0, nullptr, frame);
    uint32_t flags = 1;
    if (pass == 1) {
        // The checksum's place is found in the headers' host order.
        const uint32_t headers = _DgnGetPacketHeaderCount(node->HeaderStack);
        uint32_t at = 0;
        _DgnSwapPacketHeaders(node, headers, frame);
        _DgnComputeIpv4HeaderChecksum(node, frame, length, &at);
        _DgnSwapPacketHeaders(node, headers, frame);
        // One changed byte is enough to make the checksum wrong. The byte wraps without a carry,
        // so 0xFF becomes 0x00 and the field still differs from the right value. An offset of 0
        // means that no checksum field was found.
        if (at != 0) ++frame[at + 1];
        flags += kCorruptedChecksum;
    }
    _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), frame, length, &flags);
    const auto check = node->TestFunctions.DgnFuncCheckRxChecksumDescriptor;
    uint8_t good = 0;
    const PaxStatus status =
        check != nullptr ? check(node, params, cancel, &good) : PAX_NOT_IMPLEMENTED;
    // A missing packet is compared as the bare code and a validation failure in its _DgnMakeStatus
    // form, so a family's check has to return exactly these values to reach the two branches.
    if (status == DGN_EXPECTED_PACKET_NOT_RECEIVED) {
        PaxPrintDebugMessage(kFailure, "No packet received in IPV4 checksum test.\n");
        return status;
    }
    if (status == _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION)) {
        PaxPrintDebugMessage(kFailure, "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
        return status;
    }
    // `good` starts at 0 and is judged before the remaining status is returned. On pass 0 a check
    // that leaves it at 0 therefore ends as a validation failure, whatever status it brought this
    // far.
    if (pass == 0 && good == 0) {
        PaxPrintDebugMessage(kFailure,
                             "IPv4 valid checksum set IPE bit in RX descriptor incorrectly.\n");
        return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
    if (pass == 1 && good == 1) {
        PaxPrintDebugMessage(
            kFailure,
            "IPv4 invalid checksum test failed to set IPE bit in RX descriptor correctly.\n");
        return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
    return status;
}

// The insertion passes: what the adapter must fill in, the frame formats by tag variant
// (untagged, CTSL2, CTSL3, SIA) and the feature each adds.
struct TxPass {
    const char* Line;
    // Added to the features of the earlier passes, not used in their place.
    uint32_t Feature;
    // Indexed by the result of TagVariant, so the order of the four entries must match its return
    // values 0 to 3.
    uint8_t Formats[4];
};
constexpr TxPass kTxPasses[] = {
    {"Testing IPv4 TX checksum offload.\n", DGN_FEATURE_IPV4_CHECKSUM, {0x1F, 0x2D, 0x2E, 0x2F}},
    {"Testing IPv4/TCP TX checksum offload.\n", DGN_FEATURE_TCP_CHECKSUM, {0x06, 0x13, 0x14, 0x15}},
    {"Testing IPv4/UDP TX checksum offload.\n", DGN_FEATURE_UDP_CHECKSUM, {0x08, 0x30, 0x32, 0x33}},
};

// The tag variant of a pass (0 untagged, else its index in Formats) and its feature bit. The
// header checksum pass takes CTSL3 and SIA only when they are asked for alone.
uint32_t TagVariant(uint32_t pass, uint32_t offloads, uint32_t* tagBit) {
    *tagBit = 0;
    // CTSL2 wins over the other tags whenever its bit is set, whatever else is asked for.
    if ((offloads & kCtsl2) != 0) {
        *tagBit = kCtsl2;
        return 1;
    }
    // Pass 0 compares the whole offload word, the later passes test only the bit. With CTSL3 and
    // SIA both set, pass 0 falls through to untagged (0), while passes 1 and 2 choose CTSL3 (2).
    if (pass == 0 ? offloads == kCtsl3 : (offloads & kCtsl3) != 0) {
        *tagBit = kCtsl3;
        return 2;
    }
    // SIA needs the whole word to match on each pass, so SIA together with another offload bit is
    // not taken as SIA here.
    if (offloads == kSia) {
        *tagBit = kSia;
        return 3;
    }
    return 0;
}

// One frame sent without the pass's checksum and received; 0 when the adapter inserted it.
PaxStatus OneInsertion(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* cancel,
                       uint32_t mask, uint32_t pass, uint8_t* frame, uint8_t* received) {
    // The expected checksum is worked out in software before the frame is sent. The received frame
    // then has to pass three tests: no checksum error in the receive status, the expected value in
    // the checksum field, and a payload equal to the frame that was sent.
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint16_t length =
        _DgnBuildOffloadTestPacket(node, params, node->MacAddress, 0, nullptr, frame);
    uint32_t covered = length;
    // The mask is tested rather than the caller's offloads because it holds what is actually
    // enabled, including a tag bit added by an earlier pass.
    if ((mask & kCtsl3) != 0) {
        // The software trailer behind the datagram is not checksummed.
        PaxOffloadSettings settings{};
        PaxGetOffloadSettings(h, &settings);
        // The subtraction is guarded because the lengths are unsigned: a trailer as long as the
        // frame or longer gives 0 instead of a huge count.
        covered = length > settings.TrailerLength ? length - settings.TrailerLength : 0;
    }
    const uint32_t headers = _DgnGetPacketHeaderCount(node->HeaderStack);
    uint32_t at = 0;
    uint16_t expected = 0;
    // The checksum helpers work on headers in host order, so the headers are swapped before the
    // calculation and put back before the frame is sent. Leaving out either step would give a
    // wrong offset or checksum, or a malformed frame on the wire.
    _DgnSwapPacketHeaders(node, headers, frame);
    if (pass == 0)
        expected = _DgnComputeIpv4HeaderChecksum(node, frame, covered, &at);
    else if (pass == 1)
        expected = _DgnComputeTcpChecksum(node, frame, &at, DGN_TCP_CHECKSUM_FULL, covered);
    else
        expected = _DgnComputeUdpChecksum(node, frame, &at, covered, 0);
    _DgnSwapPacketHeaderByteOrder(node, headers, frame);
    // With the field zeroed, a non-zero checksum found in the received frame cannot simply have
    // been carried over from the one sent.
    if (pass == 0 && at != 0) frame[at] = frame[at + 1] = 0;
    uint32_t flags = 1;
    _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), frame, length, &flags);
    // The buffer is reused for each frame. Without the clearing, a checksum left from the frame
    // before could be mistaken for a fresh one.
    std::memset(received, 0, DGN_PACKET_BUFFER_SIZE);
    // `got` goes in as the room in the buffer and comes back as the received length, which bounds
    // the reads below.
    uint32_t got = DGN_PACKET_BUFFER_SIZE, status = 0;
    const PaxStatus result = _DgnPollForAndReceivePacket(node, params, PaxGetCurrentReceiveQueue(h),
                                                         received, &got, cancel, &status);
    // A lost frame counts as a failed validation in this test, while OneFrame hands the bare code
    // on to its caller.
    if (result == DGN_EXPECTED_PACKET_NOT_RECEIVED) {
        PaxPrintDebugMessage(kFailure, "No packet received in TX checksum offload test.\n");
        return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
    if (result != PAX_SUCCESS) return result;
    // A checksum the builder found no place for cannot have been inserted either.
    const bool inPlace = at != 0 && at + 1 < got && received[at] == (expected >> 8) &&
                         received[at + 1] == (expected & 0xFF);
    // The field is compared in network order, high byte first: for an expected 0x1234,
    // received[at] must be 0x12 and received[at + 1] must be 0x34. An error bit in the receive
    // status fails the frame even when both bytes match.
    if ((status & kRxChecksumErrors) != 0 || !inPlace) {
        PaxPrintDebugMessage(kFailure, "TX Checksum offload failure.\n");
        // A frame too short to hold the field prints zeros instead of reading past the received
        // length.
        PaxPrintDebugMessage(kFailure, "Checksum = 0x%02X%02X.  Expected checksum = 0x%04X.\n",
                             at + 1 < got ? received[at] : 0, at + 1 < got ? received[at + 1] : 0,
                             expected);
        return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
    // The checksum in its place says nothing of the rest of the frame: with the checksum the
    // adapter was to insert, the frame must have come back as it was sent (a byte damaged on the
    // way fails it, named as every frame compare names it).
    frame[at] = static_cast<uint8_t>(expected >> 8);
    frame[at + 1] = static_cast<uint8_t>(expected & 0xFF);
    // The sent frame now holds the expected checksum, so the field the adapter filled in does not
    // itself count as a difference. `at` cannot be 0 here because the check above has already
    // rejected that case.
    if (!_DgnComparePacketPayload(node, received, got, frame, length, 100)) {
        PaxPrintDebugMessage(kFailure, "TX Checksum offload failure: packet match failed.\n");
        return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    }
    return PAX_SUCCESS;
}

}  // namespace

// Three passes cover the IPv4 header, TCP and UDP checksums in that order, and the first failing
// frame ends the test. The caller's params->PacketFormat is overwritten on each pass and is not
// put back.
PaxStatus _DgnGenericTestTxChecksumOffload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           PaxLinkSettings* link, uint32_t* cancel) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n",
                         "_DgnGenericTestTxChecksumOffload");
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    if (NothingToSend(params, "TX")) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    // The descriptor types are chosen before _DgnStartInLoopback starts the adapter.
    PaxSetTxDescriptorType(h, 1);
    PaxSetRxDescriptorType(h, 0);
    if (!params->DontResetAdapter) PaxResetAdapter(h);
    _DgnStartInLoopback(node, params, link, cancel);
    PaxStatus status = PAX_SUCCESS;
    {
        // The inner block ends the life of both buffers before Restore shuts the adapter down.
        // Code that uses them has to stay inside it.
        DgnBuffer transmit, receive;
        if (!transmit || !receive) {
            PaxPrintDebugMessage(kFailure, "Can't allocate Tx or Rx packet buffer.\n");
            status = _DgnMakeStatus(DGN_NO_TRANSMIT_RESOURCE);
        } else {
            PaxPrintDebugMessage(kLine,
                                 "Starting TX checksum offload (checksum insertion) test.\n");
            // The mask grows from pass to pass: pass 0 runs with IPv4 insertion, pass 1 with IPv4
            // and TCP, pass 2 with IPv4, TCP and UDP. The tag bits stay in it as well.
            uint32_t mask = DGN_FEATURE_IPV4_CHECKSUM;
            for (uint32_t pass = 0; pass < 3 && status == PAX_SUCCESS; ++pass) {
                const TxPass& p = kTxPasses[pass];
                PaxPrintDebugMessage(kLine, "%s", p.Line);
                // The features are cleared first, so each pass goes from none to its full mask.
                PaxSetEnabledFeatures(h, 0);
                uint32_t tagBit = 0;
                const uint32_t variant = TagVariant(pass, params->EnableOffloads, &tagBit);
                // The format code goes into bits 23:16. TCP with CTSL3 picks Formats[2], 0x14,
                // which gives 0xFF140001.
                params->PacketFormat = 0xFF000000u | uint32_t{p.Formats[variant]} << 16 | 0x0001;
                mask |= p.Feature | tagBit;
                PaxSetEnabledFeatures(h, mask);
                node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
                // Cancelling ends the frame loop without changing the status. The remaining passes
                // are still set up, but they send nothing while the cancel flag stays set.
                for (uint64_t n = 0;
                     n < params->PacketsToSend && status == PAX_SUCCESS && !_DgnIsCancelled(cancel);
                     ++n)
                    status = OneInsertion(node, params, cancel, mask, pass, transmit.get(),
                                          receive.get());
            }
        }
    }
    Restore(node);
    node->TestState = DGN_TEST_STATE_IDLE;
    return status;
}

// Pass 0 checks that good IPv4 checksums are accepted and pass 1 that damaged ones are reported.
// The frame format is the caller's: unlike the TX test, this one does not set
// params->PacketFormat.
PaxStatus _DgnGenericTestRxChecksumOffload(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                           PaxLinkSettings* link, uint32_t* cancel) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n",
                         "_DgnGenericTestRxChecksumOffload");
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    if (NothingToSend(params, "RX")) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    if (!params->DontResetAdapter) PaxResetAdapter(h);
    PaxSetRxDescriptorType(h, 0);
    _DgnStartInLoopback(node, params, link, cancel);
    PaxStatus status = PAX_SUCCESS;
    {
        DgnBuffer transmit;
        if (!transmit) {
            status = PAX_NOT_ENOUGH_SPACE;
        } else {
            PaxPrintDebugMessage(kLine,
                                 "Starting RX checksum offload test to see if valid/invalid "
                                 "checksums are identified correctly.\n");
            // Only the features the caller asked for are enabled; nothing is added for the test.
            PaxSetEnabledFeatures(h, params->EnableOffloads);
            node->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
            // Pass 1 runs only when pass 0 ended in success, since rejecting bad checksums proves
            // little on a port that does not accept good ones.
            for (uint32_t pass = 0; pass < 2 && status == PAX_SUCCESS; ++pass) {
                for (uint32_t n = 0; n < params->PacketsToSend && !_DgnIsCancelled(cancel); ++n) {
                    status = OneFrame(node, params, cancel, transmit.get(), pass);
                    // These end the test at once; any other verdict only counts when it is the
                    // pass's last.
                    if (status == DGN_EXPECTED_PACKET_NOT_RECEIVED ||
                        status == _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION))
                        break;
                }
            }
        }
    }
    Restore(node);
    node->TestState = DGN_TEST_STATE_IDLE;
    return status;
}

// `ipError` is the family's mask for the IP error bit in descriptor byte 13. `*passed` is written
// only when a frame for this adapter arrived and its checksum was examined, so the caller must
// initialise it.
PaxStatus _DgnCheckLegacyRxChecksumDescriptor(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                              uint8_t ipError, uint8_t* passed) {
    if (node == nullptr || params == nullptr || passed == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t queue = PaxGetCurrentReceiveQueue(h);
    DgnBuffer buffer;
    if (!buffer) return PAX_NOT_ENOUGH_SPACE;
    std::memset(buffer.get(), 0, DGN_PACKET_BUFFER_SIZE);
    PaxStatus result = _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
    // This has room for 16 bytes, so it suits only families whose write-back is no longer than
    // that with the descriptor type in use.
    uint8_t descriptor[16] = {};
    bool ours = false;
    if (_DgnWaitForReceivedPacket(node, queue, DGN_RECEIVE_WAIT_MS) != 0) {
        // Frames meant for others are taken off the queue and dropped until one for this adapter
        // appears or a receive fails. The length is set again on each turn because the receive
        // call takes it by address.
        while (!ours) {
            uint32_t length = DGN_PACKET_BUFFER_SIZE, status = 0;
            if (PaxReceiveDataAndDescriptorOnQueue(h, queue, buffer.get(), &length, descriptor,
                                                   &status) != PAX_SUCCESS)
                break;
            ours = _DgnIsPacketDestinedForAdapter(node, buffer.get(), params, queue);
        }
    }
    if (ours) {
        CountReceived(node);
        constexpr uint8_t kIpChecksumCalculated = 1u << 6;
        // The error bit means something only if the port calculated the checksum, so the
        // calculated bit in byte 12 is tested first. With an `ipError` of 0x40, a byte 13 of 0x00
        // then gives *passed = 1 and 0x40 gives 0.
        if ((descriptor[12] & kIpChecksumCalculated) == 0) {
            PaxPrintDebugMessage(kFailure,
                                 "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
            result = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
        } else {
            *passed = (descriptor[12 + 1] & ipError) == 0 ? 1 : 0;
            result = PAX_SUCCESS;
        }
    }
    return result;
}

// The caller's `link` carries the loopback choice. The order matters: the adapter is started, the
// link is reset and waited for, and only then are the units switched on.
void _DgnStartInLoopback(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, PaxLinkSettings* link,
                         uint32_t* cancel) {
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxStartAdapter(h);
    _DgnResetLinkForTest(node, link);
    // The result of the wait is not used here, so a link that stays down shows up later as frames
    // that do not arrive.
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    // Both checksum tests build their frames with node->MacAddress, so it has to be filled before
    // the first frame is built.
    PaxReadAdapterMacAddress(h, node->MacAddress);
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
}

// The start for the SCTP tests: it selects descriptor type 1 in both directions before the adapter
// starts, and it leaves the MAC address in the node for the frame builder.
void _DgnStartWithAdvancedDescriptors(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                      PaxLinkSettings* link, uint32_t* cancel) {
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxSetTxDescriptorType(h, 1);
    PaxSetRxDescriptorType(h, 1);
    _DgnStartAdapterForTest(node, params, link, 1);
    _DgnResetLinkForTest(node, link);
    _DgnPollForLink(node, cancel, 0, params->IgnoreLinkStatus);
    PaxReadAdapterMacAddress(h, node->MacAddress);
    node->TestState = DGN_TEST_STATE_RUNNING;
}

namespace {

// The SCTP tests send this fixed number of frames per pass and do not look at
// params->PacketsToSend.
constexpr uint32_t kSctpFrames = 100;

// The SCTP frame format of the tag variant the offloads name.
uint32_t SctpFormat(uint32_t offloads) {
    // CTSL2 is preferred to SIA, and everything else, CTSL3 included, uses the untagged format. No
    // tag gives 0xFF0C0001, CTSL2 gives 0xFF310001.
    const uint32_t format = (offloads & kCtsl2) != 0 ? 0x31 : (offloads & kSia) != 0 ? 0x34 : 0x0C;
    return 0xFF000000u | format << 16 | 0x0001;
}

// Where the CRC field of the SCTP frames lies: behind the L2 header and the IPv4 header.
uint32_t SctpCrcOffset(DGN_ADAPTER_NODE* node, uint32_t offloads) {
    // 14 bytes is the plain Ethernet header; a custom tag's length replaces it rather than being
    // added to it.
    uint32_t l2 = 14;
    if ((offloads & kCtsl2) != 0)
        l2 = _DgnGetCustomHeaderLength(node, kCtsl2);
    else if ((offloads & kSia) != 0)
        l2 = _DgnGetCustomHeaderLength(node, kSia);
    // 28 is the 20-byte IPv4 header without options plus the 8 bytes of ports and verification tag
    // that precede the SCTP checksum. An untagged frame has its CRC at byte 42.
    return l2 + 28;
}

// One SCTP frame sent and the first frame for this adapter that comes back on queue 0, with the
// first 16 bytes of its descriptor; 0, DGN_EXPECTED_PACKET_NOT_RECEIVED or the send's failure.
// The families copy their whole write-back, which is 32 bytes on the 40 GbE ports with the
// descriptor type these tests choose, so it is taken into room for the largest.
PaxStatus SendAndTakeSctp(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint8_t* frame,
                          uint16_t length, uint8_t* received, uint32_t descriptor[4]) {
    const PaxAdapterHandle h = node->AdapterHandle;
    node->TestState = DGN_TEST_STATE_TRANSMITTING;
    uint32_t flags = 1;
    const PaxStatus sent =
        _DgnSendOnePacket(node, params, PaxGetCurrentTransmitQueue(h), frame, length, &flags);
    // The frame is printed before the send status is examined, so the log shows it even when the
    // send failed.
    _DgnPrintPacket(frame, length);
    node->TestState = DGN_TEST_STATE_RECEIVING;
    if (sent != PAX_SUCCESS) return sent;
    const uint32_t ready = _DgnWaitForReceivedPacket(node, 0, DGN_RECEIVE_WAIT_MS);
    if (ready == 0) {
        PaxPrintDebugMessage(kFailure, "No Packet in SCTP CRC offload test\n");
        return DGN_EXPECTED_PACKET_NOT_RECEIVED;
    }
    // At most the frames reported ready are taken. Those for others are skipped, and a failed
    // receive ends the search with the same result as finding none.
    for (uint32_t n = 0; n < ready; ++n) {
        uint32_t got = DGN_PACKET_BUFFER_SIZE, status = 0, whole[8] = {};
        if (PaxReceiveDataAndDescriptorOnQueue(h, 0, received, &got, whole, &status) != PAX_SUCCESS)
            break;
        // The caller's array holds four words, so only the first 16 of the 32 bytes are passed on.
        std::memcpy(descriptor, whole, 4 * sizeof whole[0]);
        PaxPrintDebugMessage(kLine, "\nRxDescriptor: LowPart = %08X, %08X, HighPart = %08X, %08X\n",
                             descriptor[1], descriptor[0], descriptor[3], descriptor[2]);
        if (_DgnIsPacketDestinedForAdapter(node, received, params, 0)) {
            CountReceived(node);
            PaxPrintDebugMessage(kLine, "Received Packet: \n");
            _DgnPrintPacket(received, got);
            return PAX_SUCCESS;
        }
    }
    return DGN_EXPECTED_PACKET_NOT_RECEIVED;
}

// The CRC the port must insert, with the frame's CRC field cleared for it. The CRC field is
// found on the headers in host order; the CRC is over the bytes as they are sent.
uint32_t ExpectedSctpCrc(DGN_ADAPTER_NODE* node, uint8_t* frame, uint16_t length) {
    const uint32_t headers = _DgnGetPacketHeaderCount(node->HeaderStack);
    uint32_t at = 0;
    _DgnSwapPacketHeaders(node, headers, frame);
    // The call is made for the offset it stores in `at` and for its effect on the frame; its
    // return value is not used.
    _DgnComputeSctpChecksum(node, frame, &at, length, 1);
    _DgnSwapPacketHeaderByteOrder(node, headers, frame);
    // The SCTP header starts 8 bytes before the CRC field, so a smaller offset would wrap below
    // zero, and the four CRC bytes must lie inside the frame. Otherwise the expected value is 0.
    if (at < 8 || at + 4 > length) return 0;
    // The CRC runs from the start of the SCTP header to the end of the frame. With the field at 42
    // in a 100-byte frame it starts at byte 34 and covers 66 bytes.
    return _DgnComputeCrc32c(frame + at - 8, length - (at - 8));
}

// The family's judgement of one received SCTP frame; an empty slot cannot judge.
PaxStatus JudgeSctp(DGN_ADAPTER_NODE* node, const uint32_t descriptor[4], uint32_t expected,
                    uint8_t* received, uint32_t pass) {
    const auto judge = node->TestFunctions.DgnFuncSctpCrcCheck;
    if (judge == nullptr) return PAX_NOT_IMPLEMENTED;
    // The same slot serves both SCTP tests. The TX test passes the CRC it expects with pass 0; the
    // RX test passes 0 for it and its own pass number.
    return judge(node, descriptor[0], descriptor[1], descriptor[2], descriptor[3], expected,
                 received, pass);
}

void StopAfterSctp(DGN_ADAPTER_NODE* node) {
    PaxSetEnabledFeatures(node->AdapterHandle, 0);
    PaxStopAdapter(node->AdapterHandle);
    node->TestState = DGN_TEST_STATE_IDLE;
}

}  // namespace

// Each frame goes out with its CRC field cleared, and the family's check compares what the port
// inserted with the software CRC. The first frame that fails ends the test.
PaxStatus _DgnGenericTestSctpTxCrc(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                   PaxLinkSettings* link, uint32_t* cancel) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n", "_DgnGenericTestSctpTxCrc");
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(kLine, "Starting SCTP TX CRC offload (Checksum insertion) test.\n");
    _DgnStartWithAdvancedDescriptors(node, params, link, cancel);
    PaxStatus status = PAX_SUCCESS;
    {
        DgnBuffer transmit, receive;
        if (!transmit || !receive) {
            PaxPrintDebugMessage(kFailure, "Not enough space for TxPacket or RxBuffer.\n");
            status = PAX_NOT_ENOUGH_SPACE;
        }
        params->PacketFormat = SctpFormat(params->EnableOffloads);
        // A failed allocation has already set the status, so the loop is skipped and the adapter
        // is still stopped below.
        for (uint32_t n = 0; n < kSctpFrames && status == PAX_SUCCESS && transmit; ++n) {
            std::memset(transmit.get(), 0, DGN_PACKET_BUFFER_SIZE);
            std::memset(receive.get(), 0, DGN_PACKET_BUFFER_SIZE);
            const uint16_t length =
                _DgnBuildTestPacket(node, params, node->MacAddress, 0, nullptr, transmit.get());
            if (length == 0) {
                PaxPrintDebugMessage(kFailure, "SCTP Tx Packet was not created. Aborting.\n");
                status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
                break;
            }
            // This has to come before the send, because it also clears the CRC field the port is
            // to fill.
            const uint32_t expected = ExpectedSctpCrc(node, transmit.get(), length);
            PaxPrintDebugMessage(kLine, "\nExpectedChecksum = 0x%08X\n", expected);
            uint32_t descriptor[4] = {};
            status =
                SendAndTakeSctp(node, params, transmit.get(), length, receive.get(), descriptor);
            if (status == DGN_EXPECTED_PACKET_NOT_RECEIVED) {
                PaxPrintDebugMessage(kFailure,
                                     "No packet received in SCTP Tx checksum offload test.\n");
                status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
            } else if (status == PAX_SUCCESS) {
                status = JudgeSctp(node, descriptor, expected, receive.get(), 0);
            }
        }
    }
    StopAfterSctp(node);
    return status;
}

// Pass 0 sends frames as built and expects no CRC error; pass 1 damages the CRC and expects the
// port to report it.
PaxStatus _DgnGenericTestSctpRxCrc(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                   PaxLinkSettings* link, uint32_t* cancel) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n", "_DgnGenericTestSctpRxCrc");
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    _DgnStartWithAdvancedDescriptors(node, params, link, cancel);
    PaxPrintDebugMessage(kLine, "Starting SCTP RX CRC offload test.\n");
    PaxStatus status = PAX_SUCCESS;
    {
        DgnBuffer transmit, receive;
        if (!transmit || !receive) {
            PaxPrintDebugMessage(kFailure, "Not enough space for TxPacket or RxBuffer.\n");
            status = PAX_NOT_ENOUGH_SPACE;
        }
        params->PacketFormat = SctpFormat(params->EnableOffloads);
        for (uint32_t pass = 0; pass < 2 && status == PAX_SUCCESS && transmit; ++pass) {
            PaxPrintDebugMessage(kLine, "Testing SCTP RX CRC offload: Test Pass - %d.\n", pass);
            for (uint32_t n = 0; n < kSctpFrames && status == PAX_SUCCESS; ++n) {
                std::memset(transmit.get(), 0, DGN_PACKET_BUFFER_SIZE);
                std::memset(receive.get(), 0, DGN_PACKET_BUFFER_SIZE);
                const uint16_t length =
                    _DgnBuildTestPacket(node, params, node->MacAddress, 0, nullptr, transmit.get());
                // Each frame's tag header is filled afresh (its VLAN tags are drawn per frame),
                // so the CRC field is found in the frame just built.
                const uint32_t crcAt = SctpCrcOffset(node, params->EnableOffloads);
                // The offset is checked against this frame's length before pass 1 writes there.
                if (length == 0 || crcAt >= length) {
                    PaxPrintDebugMessage(kFailure, "SCTP Tx Packet was not created. Aborting.\n");
                    status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
                    break;
                }
                // Changing the first CRC byte is enough for a mismatch, also when it wraps from
                // 0xFF to 0x00.
                if (pass == 1) ++transmit.get()[crcAt];
                uint32_t descriptor[4] = {};
                status = SendAndTakeSctp(node, params, transmit.get(), length, receive.get(),
                                         descriptor);
                if (status == DGN_EXPECTED_PACKET_NOT_RECEIVED) {
                    PaxPrintDebugMessage(kFailure, "No packet received \n");
                    status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
                } else if (status == PAX_SUCCESS) {
                    status = JudgeSctp(node, descriptor, 0, receive.get(), pass);
                }
            }
        }
    }
    StopAfterSctp(node);
    return status;
}

// `at` must point at the four CRC bytes of the received frame, and `expected` must be in the same
// order, first byte highest: 12 34 56 78 reads as 0x12345678. Each byte is widened before its
// shift so that a high first byte does not move into the sign bit of an int.
PaxStatus _DgnJudgeSctpTxCrc(const uint8_t* at, uint32_t expected, bool crcError) {
    const uint32_t crc =
        uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
    PaxPrintDebugMessage(kLine, "\nPacketChecksum in Rx'd buffer = %08X\n", crc);
    // The right value alone does not pass: the port must also have raised no CRC error on the
    // frame.
    if (!crcError && crc == expected) {
        PaxPrintDebugMessage(kLine, "SCTP Tx CRC offload passed.\n");
        return PAX_SUCCESS;
    }
    PaxPrintDebugMessage(kLine, "SCTP CRC offload failed.\n");
    PaxPrintDebugMessage(kLine, "Checksum = %08X.  Expected checksum = %08X.\n", crc, expected);
    return _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
}

// Only pass 1 expects the error bit; each other pass number is judged as a good frame, where a set
// bit is the failure.
PaxStatus _DgnJudgeSctpCrcErrorBit(uint32_t pass, bool crcError) {
    const PaxStatus failed = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    if (pass == 1) {
        PaxPrintDebugMessage(kLine, crcError ? "TestPass1: SCTP CRC error bit set passed.\n"
                                             : "TestPass1: SCTP CRC error bit set failed.\n");
        return crcError ? PAX_SUCCESS : failed;
    }
    PaxPrintDebugMessage(kLine, crcError ? "TestPass 0: SCTP CRC error bit not set failed.\n"
                                         : "TestPass 0: SCTP CRC error bit not set passed.\n");
    return crcError ? failed : PAX_SUCCESS;
}

// Takes a single frame and hands only its descriptor back, as the payload buffer is released on
// return. The caller must give the full 32 bytes, since a family may write back more than 16.
PaxStatus _DgnReceiveChecksumTestFrame(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                       uint8_t descriptor[32]) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t queue = PaxGetCurrentReceiveQueue(h);
    DgnBuffer buffer;
    if (!buffer) return PAX_NOT_ENOUGH_SPACE;
    if (_DgnWaitForReceivedPacket(node, queue, DGN_RECEIVE_WAIT_MS) == 0)
        return DGN_EXPECTED_PACKET_NOT_RECEIVED;
    uint32_t length = DGN_PACKET_BUFFER_SIZE, status = 0;
    const PaxStatus got =
        PaxReceiveDataAndDescriptorOnQueue(h, queue, buffer.get(), &length, descriptor, &status);
    if (got != PAX_SUCCESS) return got;
    // There is no search through the queue here: if the first frame is for someone else, the
    // result is the same as when nothing arrived, and the frame is not counted.
    if (!_DgnIsPacketDestinedForAdapter(node, buffer.get(), params, queue))
        return DGN_EXPECTED_PACKET_NOT_RECEIVED;
    CountReceived(node);
    return PAX_SUCCESS;
}
