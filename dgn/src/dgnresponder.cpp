// The sender/responder protocol (see dgnprotocol.h).
#include <cstring>

#include "dgn/src/dgnbuffer.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnprotocol.h"
#include "dgn/src/dgnsecurity.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnstream.h"
#include "dgn/src/dgntestservices.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxmactypes.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kBufferSize = DGN_PACKET_BUFFER_SIZE;
constexpr uint32_t kFabricTag = 8;
constexpr uint32_t kConfirmMs = 500;
constexpr uint32_t kProbePauseMs = 5;
constexpr uint32_t kAttemptPauseMs = 100;
constexpr uint32_t kAttempts = 10;
constexpr uint32_t kRestartAttempt = 5;
constexpr uint32_t kProbesPerAttempt = 8;
constexpr uint32_t kEchoDrainMs = 200;  // how long the sender waits for the last echoes
constexpr uint32_t kPeerTries = 5;
constexpr uint32_t kLinkRounds = 3;
constexpr uint32_t kPeerRelinkPauseMs = 2000;
constexpr uint32_t kPeerDoneMs = 1000;
constexpr uint32_t kTransmitterDoneMs = 3000;
constexpr uint32_t kFcs = 4;
constexpr PaxMacType kTenGigabitPort = TENX_CORE_MAC_TYPE_TARKE;
const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

const char* Text(PaxStatus status) {
    return PaxGetStatusCodeText(status);
}

int Low(uint64_t value) {
    return static_cast<int>(static_cast<uint32_t>(value));
}

void PutLe(uint8_t* at, uint64_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLe(const uint8_t* at, uint32_t bytes) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i) value |= uint64_t{at[i]} << (8 * i);
    return value;
}

void SwapAddresses(DGN_ADAPTER_NODE* node, uint8_t* frame) {
    std::memcpy(frame, frame + 6, 6);
    std::memcpy(frame + 6, node->MacAddress, 6);
}

uint16_t ByteSwap16(uint32_t value) {
    return static_cast<uint16_t>((value & 0xFF) << 8 | ((value >> 8) & 0xFF));
}

bool LinkUp(DGN_ADAPTER_NODE* node) {
    return _DgnCheckForValidLinkState(node);
}

// Takes one pending frame into the buffer: its length (FCS included, as delivered), 0 when none
// was taken.
uint32_t TakeFrame(DGN_ADAPTER_NODE* node, uint8_t* buffer) {
    uint32_t length = kBufferSize, status = 0;
    std::memset(buffer, 0, kBufferSize);
    if (PaxReceiveData(node->AdapterHandle, buffer, &length, &status) != PAX_SUCCESS) return 0;
    return length;
}

uint32_t Pending(DGN_ADAPTER_NODE* node) {
    uint32_t count = 0;
    PaxGetReceiveResourceCount(node->AdapterHandle, &count);
    return count;
}

// Counts the echoes that are pending: every diagnostic frame, whatever its addresses (the echo
// of a responder that does not swap them is still addressed to the responder, from this port).
void TakeEchoes(DGN_ADAPTER_NODE* node, uint8_t* buffer) {
    for (uint32_t pending = Pending(node); pending != 0; --pending) {
        const uint32_t got = TakeFrame(node, buffer);
        if (got != 0 && _DgnIsDiagnosticPacket(buffer, got)) ++node->Statistics.PacketsReceived;
    }
}

}  // namespace

const DgnPeerSpeed DgnPeerSpeeds[10] = {
    {PAX_LINK_10_FULL, 500, 8, "Link 10mbit entered for testing\n"},
    {PAX_LINK_100_FULL, 5000, 9, "Link 100mbit entered for testing\n"},
    {PAX_LINK_1000_FULL, 15000, 10, "Link 1 gbit entered for testing\n"},
    {PAX_LINK_2500_FULL, 15000, 11, "Link 2.5 gbit entered for testing\n"},
    {0x800, 15000, 12, "Link 5 gbit entered for testing\n"},
    {PAX_LINK_10000_FULL, 15000, 13, "Link 10 gbit entered for testing\n"},
    {0x100, 15000, 14, "Link 20 gbit entered for testing\n"},
    {0x1000, 15000, 15, "Link 25 gbit entered for testing\n"},
    {0x200, 15000, 16, "Link 40 gbit entered for testing\n"},
    {0x2000, 15000, 17, "Link 50 gbit entered for testing\n"},
};

uint32_t _DgnLengthWithoutFcs(const uint8_t* frame, uint32_t length, uint32_t sent) {
    if (frame == nullptr || length <= kFcs) return length;
    if (sent == 0 && length >= DGN_DIAGNOSTIC_LENGTH_OFFSET + 4 &&
        _DgnIsDiagnosticPacket(frame, length))
        sent = DgnGetBe32(frame + DGN_DIAGNOSTIC_LENGTH_OFFSET) + 14;
    // Whether the port keeps the FCS is its receive set-up's, which no adapter call tells; a
    // frame that came no longer than it was sent carries none, whatever its last bytes are.
    if (sent != 0 && length <= sent) return length;
    const uint32_t body = length - kFcs;
    return _DgnComputeCrc32(frame, body) == GetLe(frame + body, kFcs) ? body : length;
}

// ---- Control frames -----------------------------------------------------------------------------

PaxStatus _DgnSendCommand(DGN_ADAPTER_NODE* node, const uint8_t* destination, uint32_t command,
                          const void* data, uint32_t size) {
    if (node == nullptr || destination == nullptr) return PAX_INVALID_PARAMETER;
    // The data field holds 70 bytes: more would be written past the end of the frame.
    if (data != nullptr && size > DGN_COMMAND_FRAME_DATA_SIZE) return PAX_INVALID_PARAMETER;
    DgnBuffer frame(DGN_COMMAND_FRAME_SIZE);
    if (!frame) return PAX_INVALID_PARAMETER;
    auto* f = reinterpret_cast<DGN_COMMAND_FRAME*>(frame.get());
    std::memcpy(f->Destination, destination, 6);
    std::memcpy(f->Source, node->MacAddress, 6);
    PutLe(f->Length, DGN_COMMAND_FRAME_SIZE, 2);
    std::memcpy(f->Signature, DGN_COMMAND_FRAME_TAG, DGN_COMMAND_TAG_LENGTH);
    PutLe(f->Command, command, 4);
    if (data != nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Data not null. Copying %d bytes\n",
                             static_cast<int>(size));
        std::memcpy(f->Data, data, size);
    }
    uint32_t flags = 1;
    return PaxTransmitDataOnQueueAndConfirm(node->AdapterHandle, 0, frame.get(),
                                            DGN_COMMAND_FRAME_SIZE, kConfirmMs, &flags);
}

// ---- Finding a responder ------------------------------------------------------------------------

PaxStatus _DgnFindResponder(DGN_ADAPTER_NODE* node, uint8_t* responder, PaxLinkSettings* link,
                            uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    DGN_TXRX_PARAMETERS p{};
    p.PacketFormat = DGN_SENDER_PACKET_FORMAT;
    p.PacketSize = DGN_SENDER_PACKET_SIZE;
    DgnClearStatistics(node);
    node->TestState = DGN_TEST_STATE_LOOKING_FOR_LINK;
    if (!_DgnPollForLink(node, cancel, 0, 0)) {
        PaxPrintDebugMessage(kLine,
                             "_DgnFindResponder - Adapter didnt link. Resetting and retrying..\n");
        PaxResetAdapter(h);
        PaxLinkState state{};
        state.Size = sizeof state;
        PaxResetLink(h, link, &state);
        PaxSetTransmitUnit(h, true);
        PaxSetReceiveUnit(h, true);
        if (!_DgnPollForLink(node, cancel, 0, 0)) {
            PaxPrintDebugMessage(kFailure, "_DgnFindResponder - *Invalid* link state!\n");
            return PAX_ADAPTER_NO_LINK;
        }
    }
    PaxPrintDebugMessage(kLine, "_DgnFindResponder - Adapter has valid link state!\n");
    node->TestState = DGN_TEST_STATE_LOOKING_FOR_RESPONDER;
    node->Statistics.PacketsReceived = 0;
    PaxStatus status = PAX_INVALID_PARAMETER;
    uint32_t attempt = 1;
    uint8_t found[6] = {};
    while (attempt < kAttempts && node->Statistics.PacketsReceived == 0 &&
           !_DgnIsCancelled(cancel)) {
        p.PacketsToSend = uint64_t{kProbesPerAttempt} * attempt;
        status = _DgnProbeForResponder(node, &p, kBroadcast, found, cancel);
        if (status == DGN_RESPONDER_FOUND) {
            node->TestState = DGN_TEST_STATE_RESPONDER_FOUND;
            PaxPrintDebugMessage(kLine, "Responder Found!\n");
            if (responder != nullptr) std::memcpy(responder, found, 6);
            return PAX_SUCCESS;
        }
        if (++attempt == kRestartAttempt) {
            PaxPrintDebugMessage(kLine,
                                 "Responder not found first try, resetting and trying again\n");
            _DgnStartAdapterForTest(node, nullptr, link, 1);
            _DgnPollForLink(node, cancel, 0, 0);
        }
        PaxSleepMilliseconds(kAttemptPauseMs);
    }
    PaxPrintDebugMessage(kLine, "%d attempts to find responder\n", static_cast<int>(attempt));
    return status;
}

PaxStatus _DgnProbeForResponder(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p,
                                const uint8_t* destination, uint8_t* responder, uint32_t* cancel) {
    if (node == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    DgnBuffer received, packet;
    if (!received || !packet) return _DgnMakeStatus(DGN_RESPONDER_NOT_FOUND);
    node->TestState = DGN_TEST_STATE_LOOKING_FOR_RESPONDER;
    PaxStatus status = _DgnMakeStatus(DGN_RESPONDER_NOT_FOUND);
    p->TxPacketPacingDisabled = 1;
    DgnClearStatistics(node);
    p->PacketFormat = DGN_SENDER_PACKET_FORMAT;
    const uint16_t built = DgnBuildTestPacket(node, p, destination, 0, nullptr, packet.get());
    while (!_DgnIsCancelled(cancel)) {
        // Every probe counts, sent or not: the probe ends at its count also on a port that
        // cannot transmit.
        uint32_t flags = 1;
        PaxTransmitDataAndConfirm(h, packet.get(), built, kConfirmMs, &flags);
        _DgnCountTransmittedPacket(node, p);
        PaxSleepMilliseconds(kProbePauseMs);
        for (uint32_t pending = Pending(node); pending != 0; --pending) {
            const uint32_t got = TakeFrame(node, received.get());
            if (got == 0 || !_DgnIsPacketForAdapter(node, received.get(), p) ||
                !_DgnIsDiagnosticPacket(received.get(), got))
                continue;
            if (responder != nullptr) {
                std::memcpy(responder, received.get() + 6, 6);
                return _DgnMakeStatus(DGN_RESPONDER_FOUND);
            }
            ++node->Statistics.PacketsReceived;
        }
        _DgnDetermineAndRunTxRxCallback(node);
        if (_DgnStreamLimitReached(node->Statistics.PacketsSent, p->PacketsToSend)) break;
    }
    return status;
}

// ---- The sender ---------------------------------------------------------------------------------

// A quarter of the frames back is the verdict of a test across a network, where frames may be
// lost on the way; a responder that echoes fewer than that is not answering.
PaxStatus _DgnDetermineSenderResults(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const DGN_ADAPTER_STATISTICS& s = node->Statistics;
    PaxPrintDebugMessage(kLine, "_DgnDetermineSenderResults:\n");
    PaxPrintDebugMessage(kLine, " PacketsReceived = %d\n", Low(s.PacketsReceived));
    PaxPrintDebugMessage(kLine, " PacketsSent = %d\n", Low(s.PacketsSent));
    return s.PacketsReceived > s.PacketsSent / 4 ? PAX_SUCCESS
                                                 : _DgnMakeStatus(DGN_TOO_MANY_MISSING_PACKETS);
}

PaxStatus _DgnTransmitToResponder(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p,
                                  const uint8_t* responder, uint16_t length, void* buffer,
                                  uint32_t* cancel) {
    if (node == nullptr || p == nullptr || responder == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    DgnBuffer received, packet;
    if (!received || !packet) {
        PaxPrintDebugMessage(kFailure,
                             "_DgnTransmitToResponder could not allocate Rx/Tx resources\n");
        return PAX_INVALID_PARAMETER;
    }
    PaxStatus status = _DgnMakeStatus(DGN_TRANSMIT_FAILURE);
    if (!LinkUp(node)) {
        PaxPrintDebugMessage(kFailure, "_DgnTransmitToResponder: No Link!\n");
        return PAX_ADAPTER_NO_LINK;
    }
    p->TxPacketPacingDisabled = 1;
    for (int pass = 0; pass < 2; ++pass) {
        DgnClearStatistics(node);
        p->PacketFormat = DGN_SENDER_PACKET_FORMAT;
        uint16_t built = 0;
        uint32_t index = 0, flags = 1;
        while (!_DgnIsCancelled(cancel)) {
            if (built == 0 || p->GenerateRandomPacketData || p->GenerateRandomPayloadData) {
                _DgNsetIpSec(node, p, index++);
                built = DgnBuildTestPacket(node, p, responder, length, buffer, packet.get());
            }
            TakeEchoes(node, received.get());
            const uint32_t queue = PaxGetCurrentTransmitQueue(h);
            const PaxStatus sent = _DgnSendOnePacket(node, p, queue, packet.get(), built, &flags);
            if (sent != PAX_SUCCESS)
                PaxPrintDebugMessage(kFailure,
                                     "PaxTransmitDataAndConfirm on queue %d failed code %08x, %s\n",
                                     static_cast<int>(queue), sent, Text(sent));
            if (_DgnStreamLimitReached(node->Statistics.PacketsSent, p->PacketsToSend)) break;
            _DgnDetermineAndRunTxRxCallback(node);
        }
        if (_DgnIsCancelled(cancel)) break;
        // The echoes of the last frames are still on their way: they count when they come.
        // Judged at once, the echo of the last frame would never count, and a run of one frame
        // would fail however well the responder answered.
        for (uint32_t waited = 0; waited < kEchoDrainMs &&
                                  node->Statistics.PacketsReceived < node->Statistics.PacketsSent;
             ++waited) {
            PaxSleepMilliseconds(1);
            TakeEchoes(node, received.get());
        }
        status = _DgnDetermineSenderResults(node);
        if (status == PAX_SUCCESS) break;
        p->TxPacketPacingDisabled = 0;
    }
    return status;
}

PaxStatus _DgnGenericTestSender(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                PaxLinkSettings* link, uint16_t length, void* buffer,
                                uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    // A sender asked for no packets has nothing to send or to judge: refused, where the run would
    // still send one frame and judge the responder by its echo.
    if (params->PacketsToSend == 0) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxStartAdapter(h);
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    node->TestState = DGN_TEST_STATE_LOOKING_FOR_RESPONDER;
    uint8_t responder[6] = {};
    const PaxStatus found = _DgnFindResponder(node, responder, link, cancel);
    if (found != PAX_SUCCESS) {
        PaxPrintDebugMessage(kLine, "_DgnGenericTestSender: Responder Not Found\n");
        return found;
    }
    node->TestState = DGN_TEST_STATE_RESPONDER_FOUND;
    node->TestState = DGN_TEST_STATE_TRANSMITTING;
    DGN_TXRX_PARAMETERS p{};
    p.PacketFormat = DGN_SENDER_PACKET_FORMAT;
    p.PacketSize = DGN_SENDER_PACKET_SIZE;
    p.PacketsToSend = params->PacketsToSend;
    return _DgnTransmitToResponder(node, &p, responder, length, buffer, cancel);
}

// ---- The responder ------------------------------------------------------------------------------

PaxStatus _DgnGenericTestResponder(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                   PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr || params == nullptr) return PAX_INVALID_PARAMETER;
    _DgnStartAdapterForTest(node, params, link, 1);
    const PaxStatus status = _DgnResponderLoop(node, params, nullptr, cancel);
    PaxStopAdapter(node->AdapterHandle);
    return status;
}

PaxStatus _DgnResponderLoop(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* p, void*,
                            uint32_t* cancel) {
    if (node == nullptr || p == nullptr || cancel == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxStatus status = _DgnMakeStatus(DGN_TRANSMIT_FAILURE);
    DgnBuffer room(kBufferSize + kFabricTag);
    if (!room) return status;
    // The whole buffer is offered. With the fabric tag the frame goes 8 bytes in, and 8 bytes
    // less are offered: a frame of the whole length would run past the end of the buffer.
    uint8_t* frame = p->AddFabricTag ? room.get() + kFabricTag : room.get();
    const uint32_t offered = p->AddFabricTag ? kBufferSize : kBufferSize + kFabricTag;
    DgnClearStatistics(node);
    _DgnDetermineAndRunTxRxCallback(node);
    if (p->DropBadPackets) PaxSetStoreBadPacket(h, false);
    if ((p->EnableOffloads & 0x4000) && PaxIsFeatureSupported(h, 0x4000)) {
        PaxSetTxDescriptorType(h, 1);
        PaxSetRxDescriptorType(h, 1);
        PaxSetEnabledFeatures(h, 0x4000);
    }
    uint32_t writeBack[8] = {};
    DGN_ADAPTER_STATISTICS& s = node->Statistics;
    while (!_DgnIsCancelled(cancel)) {
        if (PaxHasLinkChanged(h)) {
            PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "Link changed interrupt - querying\n");
            _DgnCheckForValidLinkState(node);
        }
        const uint32_t pending = Pending(node);
        if (pending == 0) PaxSleepMicroseconds(DGN_IDLE_PAUSE_US);
        for (uint32_t n = 0; n < pending; ++n) {
            uint32_t length = offered;
            if (PaxReceiveDataAndDescriptor(h, frame, &length, writeBack, nullptr) != PAX_SUCCESS) {
                ++s.ReceiveErrors;
                continue;
            }
            if (!node->LinkState.LinkEstablished) {
                PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "Link changed rx packet - querying\n");
                _DgnCheckForValidLinkState(node);
            }
            const uint32_t command = _DgnGetPacketCommand(frame, length);
            if (command == DGN_COMMAND_RESET_ADAPTER) {
                PaxPrintDebugMessage(kLine, "Responder received reset adapter command\n");
                PaxResetAdapter(h);
                continue;
            }
            if (command == DGN_COMMAND_STOP) {
                PaxPrintDebugMessage(kLine, "Responder received stop command\n");
                __atomic_store_n(cancel, 1u, __ATOMIC_RELEASE);
                continue;
            }
            if (command == DGN_COMMAND_CLEAR_STATISTICS) {
                PaxPrintDebugMessage(kLine, "Responder received clear stats command\n");
                DgnClearStatistics(node);
                continue;
            }
            if (command == DGN_COMMAND_IEEE_STATISTICS) {
                PaxPrintDebugMessage(kLine, "Responder received get IEEE stats command\n");
                DGN_IEEE_STATISTICS ieee{};
                DgnGetIeeeStatistics(node, &ieee);
                ieee.GoodPacketsReceived -= 1;  // not the request itself
                _DgnSendCommand(node, frame + 6, DGN_COMMAND_IEEE_STATISTICS, &ieee, sizeof ieee);
                continue;
            }
            if (command != 0)
                PaxPrintDebugMessage(kLine, "Responder received unhandled command 0x%x\n", command);
            // The echo: the frame without the FCS it arrived with. Echoed with it, the frame would
            // come back four bytes longer than it was sent (the port adds its own), and fail the
            // sender's compare.
            length = _DgnLengthWithoutFcs(frame, length, 0);
            if (!p->SmartEchoDisabled) SwapAddresses(node, frame);
            ++s.PacketsReceived;
            PaxAdapterStructure* a = PaxGetAdapterStructure(h);
            const uint8_t* out = frame;
            uint32_t outLength = length;
            if (p->AddFabricTag) {
                const uint32_t first = uint32_t{ByteSwap16(writeBack[3] >> 16)} << 16;
                const uint32_t second = ByteSwap16(writeBack[4] & 0xFFFF);
                PutLe(room.get(), first, 4);
                PutLe(room.get() + 4, second, 4);
                if (a != nullptr) a->FabricTagTransmit = 1;
                out = room.get();
                outLength = length + kFabricTag;
            } else if (a != nullptr) {
                a->FabricTagTransmit = 0;
            }
            const uint32_t queue = PaxGetCurrentTransmitQueue(h);
            const PaxStatus sent =
                _DgnSendOnePacket(node, p, queue, out, static_cast<uint16_t>(outLength), nullptr);
            if (sent != PAX_SUCCESS) {
                ++s.EchoTransmitFailures;
                PaxPrintDebugMessage(kFailure,
                                     "PaxTransmitDataAndConfirm on queue %d failed code %08x, %s\n",
                                     static_cast<int>(queue), sent, Text(sent));
                break;
            }
        }
        _DgnDetermineAndRunTxRxCallback(node);
    }
    status = _DgnDetermineSenderResults(node);
    PaxSetEnabledFeatures(h, 0);
    return status;
}

// ---- Both parts in one caller -------------------------------------------------------------------

PaxStatus _DgnGenericTestDualAdapterSenderResponder(DGN_ADAPTER_NODE* sender,
                                                    DGN_ADAPTER_NODE* responder,
                                                    DGN_TXRX_PARAMETERS* p, PaxLinkSettings* link,
                                                    uint16_t length, void* buffer,
                                                    uint32_t* cancel) {
    static const char* kName = "_DgnGenericTestDualAdapterSenderResponder";
    if (sender == nullptr || responder == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering %s\n", kName);
    PaxAdapterHandle hs = sender->AdapterHandle, hr = responder->AdapterHandle;
    _DgnStartAdapterForTest(sender, p, link, 1);
    _DgnStartAdapterForTest(responder, p, link, 1);
    if (p->ClearStatsCounts) {
        DgnClearStatistics(sender);
        DgnClearStatistics(responder);
    }
    _DgnSelectTestQueue(sender, p, true);
    _DgnSelectTestQueue(sender, p, false);
    const uint32_t senderQueue = PaxGetCurrentTransmitQueue(hs);
    const uint32_t responderQueue = PaxGetCurrentTransmitQueue(hr);
    sender->TestState = DGN_TEST_STATE_LOOKING_FOR_LINK;
    PaxStatus status = PAX_ADAPTER_NO_LINK;
    const bool linked = _DgnPollForLink(sender, cancel, 0, p->IgnoreLinkStatus) &&
                        _DgnPollForLink(responder, cancel, 0, p->IgnoreLinkStatus);
    if (!linked) {
        PaxPrintDebugMessage(kFailure,
                             "Test did not start because one of the adapters did not have link - "
                             "returning 0x%x\n",
                             status);
    } else {
        DgnBuffer packet, atResponder, atSender;
        if (packet && atResponder && atSender) {
            _DgnDetermineAndRunTxRxCallback(sender);
            sender->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
            DGN_ADAPTER_STATISTICS& s = sender->Statistics;
            const uint64_t startSent = s.PacketsSent, startReceived = s.PacketsReceived;
            const bool rebuild = p->GenerateRandomPacketData || p->GenerateRandomPacketSize ||
                                 p->GenerateRandomPayloadData;
            uint16_t built = 0;
            uint32_t index = 0;
            status = PAX_SUCCESS;
            while (!_DgnIsCancelled(cancel)) {
                if (built == 0 || rebuild) {
                    _DgNsetIpSec(sender, p, index++);
                    built = DgnBuildTestPacket(sender, p, responder->MacAddress, length, buffer,
                                               packet.get());
                }
                if (p->TxQueueNumber == DGN_ROUND_ROBIN_QUEUE) _DgnSelectTestQueue(sender, p, true);
                status = _DgnSendOnePacket(sender, p, PaxGetCurrentTransmitQueue(hs), packet.get(),
                                           built, nullptr);
                if (status != PAX_SUCCESS) {
                    PaxPrintDebugMessage(kFailure,
                                         "PaxTransmitDataAndConfirm failed code %08x, %s\n", status,
                                         Text(status));
                    break;
                }
                if (p->RestrictToExpectedSource)
                    std::memcpy(p->ExpectedSourceAddress, sender->MacAddress, 6);
                uint32_t got = kBufferSize;
                status = _DgnPollForAndReceivePacket(responder, p, PaxGetCurrentReceiveQueue(hr),
                                                     atResponder.get(), &got, cancel, nullptr);
                if (status != PAX_SUCCESS) {
                    PaxPrintDebugMessage(kFailure,
                                         "Packet was sent but was not received by responder\n");
                    break;
                }
                // The length sent tells what the port added, unless a fabric tag went in front,
                // which the responder's port may have taken off.
                got = _DgnLengthWithoutFcs(atResponder.get(), got, p->AddFabricTag ? 0 : built);
                if (!p->SmartEchoDisabled) SwapAddresses(responder, atResponder.get());
                status = _DgnSendOnePacket(responder, p, PaxGetCurrentTransmitQueue(hr),
                                           atResponder.get(), static_cast<uint16_t>(got), nullptr);
                if (status != PAX_SUCCESS) {
                    PaxPrintDebugMessage(
                        kFailure,
                        "Responder was unable to transmit on queue %d failed code %08x, %s\n",
                        static_cast<int>(PaxGetCurrentTransmitQueue(hr)), status, Text(status));
                    break;
                }
                if (p->RestrictToExpectedSource && !p->SmartEchoDisabled)
                    std::memcpy(p->ExpectedSourceAddress, responder->MacAddress, 6);
                uint32_t echo = kBufferSize;
                status = _DgnPollForAndReceivePacket(sender, p, PaxGetCurrentReceiveQueue(hs),
                                                     atSender.get(), &echo, cancel, nullptr);
                if (status != PAX_SUCCESS) {
                    PaxPrintDebugMessage(kFailure, "Packet was not received from the responder\n");
                    break;
                }
                if (p->VerifyReceiveData &&
                    !_DgnComparePacketPayload(sender, atSender.get(), echo, packet.get(), built,
                                              p->PacketVerifyPercentage)) {
                    PaxPrintDebugMessage(
                        kFailure, "Packet was received but failed verification (corrupted)\n");
                    if (!p->ContinueAfterVerifyError) {
                        status = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
                        break;
                    }
                }
                if (_DgnReceiveLimitReached(s.PacketsReceived - startReceived,
                                            p->PacketsToReceive) &&
                    _DgnTransmitLimitReached(s.PacketsSent - startSent, p->PacketsToSend))
                    break;
                _DgnDetermineAndRunTxRxCallback(sender);
            }
        }
    }
    PaxSetCurrentTxQueue(hs, senderQueue);
    PaxSetCurrentTxQueue(hr, responderQueue);
    PaxStopAdapter(hs);
    PaxStopAdapter(hr);
    PaxPrintDebugMessage(kLine, "_DgnGenericTestDualAdapterSenderResponder returning 0x%08x!\n",
                         status);
    return status;
}

bool _DgnLinkBothAdaptersAtSpeed(DGN_ADAPTER_NODE* a, DGN_ADAPTER_NODE* b, PaxLinkSettings* link,
                                 uint32_t* cancel) {
    if (a == nullptr || b == nullptr || link == nullptr) return false;
    for (uint32_t round = 0; round < kLinkRounds && !_DgnIsCancelled(cancel); ++round) {
        PaxPrintDebugMessage(kLine, "Resetting both adapters\n");
        PaxResetAdapter(a->AdapterHandle);
        PaxResetAdapter(b->AdapterHandle);
        PaxLinkState state{};
        state.Size = sizeof state;
        PaxResetLink(a->AdapterHandle, link, &state);
        PaxResetLink(b->AdapterHandle, link, &state);
        if (DgnWaitForLink(a, cancel, 0) && DgnWaitForLink(b, cancel, 0)) return true;
        PaxPrintDebugMessage(kLine,
                             "Could not link at speed %d... resetting and retrying - previous link "
                             "attempts %d\n",
                             static_cast<int>(link->AutoNegAdvertisedSpeedDuplex),
                             static_cast<int>(round));
    }
    return false;
}

PaxStatus _DgnGenericTestPeerSenderResponder(DGN_ADAPTER_NODE* a, DGN_ADAPTER_NODE* b,
                                             DGN_TXRX_PARAMETERS* p, uint32_t* cancel) {
    if (a == nullptr || b == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering %s\n",
                         "_DgnGenericTestPeerSenderResponder");
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering peer sender responder test.\n");
    PaxLinkSettings link{};
    link.Size = sizeof link;
    link.AutoNegEnabled = 1;
    const uint32_t wa = a->Location.LocationWord, wb = b->Location.LocationWord;
    const bool oneDevice =
        PaxLocationBus(wa) == PaxLocationBus(wb) && PaxLocationDevice(wa) == PaxLocationDevice(wb);
    if (oneDevice && PaxGetAdapterMacType(a->AdapterHandle) == kTenGigabitPort)
        link.LoopbackMode = PAX_LOOPBACK_MODE_EXTERNAL;
    uint32_t capA = 0, capB = 0;
    PaxStatus got = PaxGetLinkCapabilities(a->AdapterHandle, &capA);
    if (got == PAX_SUCCESS) got = PaxGetLinkCapabilities(b->AdapterHandle, &capB);
    if (got != PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure, "Get Link Capabilities failed - %s.\n", Text(got));
        return _DgnMakeStatus(DGN_HW_CONFIGURATION_FAILURE);
    }
    PaxPrintDebugMessage(kLine, "Link Capabilities: 0x%08x, 0x%08x\n", capA, capB);
    bool entered[10] = {};
    bool any = false;
    for (uint32_t i = 0; i < 10; ++i) {
        const uint32_t bit = DgnPeerSpeeds[i].Capability;
        if ((capA & bit) && (capB & bit)) {
            entered[i] = any = true;
            PaxPrintDebugMessage(kLine, "%s", DgnPeerSpeeds[i].Entered);
        }
    }
    p->DontResetAdapter = p->DontStartAdapter = p->ClearStatsCounts = 1;
    PaxStatus result = PAX_SUCCESS;
    for (uint32_t i = 0; i < 10 && result == PAX_SUCCESS; ++i) {
        if (!entered[i]) continue;
        if (_DgnIsCancelled(cancel)) {
            PaxPrintDebugMessage(kLine, "Breaking due to user hitting escape - pass %d\n",
                                 static_cast<int>(i));
            break;
        }
        p->PacketsToSend = DgnPeerSpeeds[i].Packets;
        link.AutoNegAdvertisedSpeedDuplex = DgnPeerSpeeds[i].Capability;
        PaxPrintDebugMessage(kLine, "Linking at speed %d (0=10, 1=100, 2=1gb, 3=10gb)\n",
                             static_cast<int>(i));
        result = _DgnMakeStatus(DGN_EXPECTED_PACKET_NOT_RECEIVED);
        for (uint32_t attempt = 0; attempt < kPeerTries; ++attempt) {
            a->TestState = DgnPeerSpeeds[i].TestState;
            if (!_DgnLinkBothAdaptersAtSpeed(a, b, &link, cancel)) {
                result = PAX_ADAPTER_NO_LINK;
                PaxPrintDebugMessage(kFailure, "Breaking out due to no link\n");
                continue;
            }
            if (attempt != 0) PaxSleepMilliseconds(kPeerRelinkPauseMs);
            PaxPrintDebugMessage(kLine, "Calling DgnTestDualAdapterSenderResponder\n");
            a->TestState = DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING;
            result =
                _DgnGenericTestDualAdapterSenderResponder(a, b, p, nullptr, 0, nullptr, cancel);
            if (result == DGN_EXPECTED_PACKET_NOT_RECEIVED || result == PAX_ADAPTER_NO_LINK ||
                result == PAX_TRANSMIT_TIMEOUT) {
                PaxPrintDebugMessage(kFailure, "Error: %s on pass %d. Retrying....\n", Text(result),
                                     static_cast<int>(i));
                continue;
            }
            if (result != PAX_SUCCESS)
                PaxPrintDebugMessage(kFailure,
                                     "Error: %s on pass %d. breaking and ending test...\n",
                                     Text(result), static_cast<int>(i));
            break;
        }
        PaxPrintDebugMessage(
            kLine, "Pass %d of DgnTestDualAdapterSenderResponder returned code 0x%08x %s\n",
            static_cast<int>(i), result, Text(result));
    }
    if (!any && result == PAX_SUCCESS) {
        PaxPrintDebugMessage(kFailure,
                             "The test was unable to run. No link speeds were in common on the two "
                             "adapters.\n");
        return _DgnMakeStatus(DGN_NO_LINK_PARTNER);
    }
    return result;
}

// ---- The request-and-transmit pair --------------------------------------------------------------

PaxStatus _DgnRequestPeerTransmit(DGN_ADAPTER_NODE* node, PaxLinkSettings* link,
                                  DGN_TXRX_PARAMETERS* p, void* statistics, uint32_t* cancel) {
    if (node == nullptr || p == nullptr || cancel == nullptr) return PAX_INVALID_PARAMETER;
    DgnBuffer received;
    if (!received) return PAX_NOT_ENOUGH_SPACE;
    _DgnStartAdapterForTest(node, p, link, 1);
    DgnClearStatistics(node);
    __atomic_store_n(cancel, 3u, __ATOMIC_RELEASE);
    PaxStatus status = PAX_SUCCESS;
    if (DgnWaitForLink(node, cancel, 0)) {
        __atomic_store_n(cancel, 4u, __ATOMIC_RELEASE);
        uint8_t count[8];
        PutLe(count, p->PacketsToReceive, 8);
        status =
            _DgnSendCommand(node, kBroadcast, DGN_COMMAND_PACKETS_TO_SEND, count, sizeof count);
    } else {
        __atomic_store_n(cancel, 1u, __ATOMIC_RELEASE);
        status = PAX_ADAPTER_NO_LINK;
    }
    uint64_t taken = 0;
    while (!_DgnIsCancelled(cancel)) {
        const uint32_t pending = Pending(node);
        if (pending == 0) PaxSleepMicroseconds(DGN_IDLE_PAUSE_US);
        // Every frame pending in the round is taken and counted, also those after the last one
        // asked for.
        for (uint32_t n = 0; n < pending; ++n) {
            const uint32_t got = TakeFrame(node, received.get());
            if (got == 0) continue;
            ++node->Statistics.PacketsReceived;
            if (_DgnGetPacketCommand(received.get(), got) == DGN_COMMAND_STOP) {
                __atomic_store_n(cancel, 1u, __ATOMIC_RELEASE);
            } else if (++taken == p->PacketsToReceive) {
                __atomic_store_n(cancel, 1u, __ATOMIC_RELEASE);
            }
        }
    }
    if (statistics != nullptr) {
        auto* ieee = static_cast<DGN_IEEE_STATISTICS*>(statistics);
        DgnGetIeeeStatistics(node, ieee);
        PaxSleepMilliseconds(kPeerDoneMs);
        DgnGetIeeeStatistics(node, ieee);
        ieee->PacketsRequested = p->PacketsToReceive;
    }
    PaxStopAdapter(node->AdapterHandle);
    return status;
}

PaxStatus _DgnTransmitOnPeerRequest(DGN_ADAPTER_NODE* node, PaxLinkSettings* link,
                                    DGN_TXRX_PARAMETERS* p, uint32_t* cancel) {
    if (node == nullptr || p == nullptr || cancel == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    DgnBuffer received, packet;
    if (!received || !packet) return PAX_NOT_ENOUGH_SPACE;
    _DgnStartAdapterForTest(node, p, link, 1);
    DgnClearStatistics(node);
    __atomic_store_n(cancel, 3u, __ATOMIC_RELEASE);
    if (!DgnWaitForLink(node, cancel, 0)) {
        __atomic_store_n(cancel, 1u, __ATOMIC_RELEASE);
        PaxStopAdapter(h);
        return PAX_ADAPTER_NO_LINK;
    }
    __atomic_store_n(cancel, 4u, __ATOMIC_RELEASE);
    bool asked = false;
    while (!asked && !_DgnIsCancelled(cancel)) {
        uint32_t got = kBufferSize;
        if (_DgnPollForAndReceivePacket(node, p, 0, received.get(), &got, cancel, nullptr) !=
            PAX_SUCCESS)
            continue;
        if (_DgnGetPacketCommand(received.get(), got) != DGN_COMMAND_PACKETS_TO_SEND ||
            got < DGN_COMMAND_DATA_OFFSET + 8)
            continue;
        p->PacketsToSend = GetLe(received.get() + DGN_COMMAND_DATA_OFFSET, 8);
        PaxPrintDebugMessage(kLine, "Packets To Send = (UINT32)%d\n", Low(p->PacketsToSend));
        asked = true;
    }
    PaxStatus status = PAX_SUCCESS;
    if (asked) {
        DgnClearStatistics(node);
        // The stop command is the last of the packets asked for; a request for none (or for
        // one) gets only that.
        const uint64_t tests = p->PacketsToSend == 0 ? 0 : p->PacketsToSend - 1;
        for (uint64_t i = 0; i < tests && !_DgnIsCancelled(cancel); ++i) {
            const uint16_t built =
                DgnBuildTestPacket(node, p, kBroadcast, 0, nullptr, packet.get());
            status = _DgnSendOnePacket(node, p, 0, packet.get(), built, nullptr);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kFailure, "PaxTransmitDataAndConfirm Failed code %x - %s\n",
                                     status, Text(status));
                break;
            }
        }
        const PaxStatus stop = _DgnSendCommand(node, kBroadcast, DGN_COMMAND_STOP, nullptr, 0);
        if (status == PAX_SUCCESS) status = stop;
    }
    PaxSleepMilliseconds(kTransmitterDoneMs);
    PaxStopAdapter(h);
    return status;
}

// ---- A responder, then lock-step towards it -----------------------------------------------------

PaxStatus _DgnRunSenderLockStep(DGN_ADAPTER_NODE* node, uint32_t count, PaxLinkSettings*,
                                uint16_t length, void* buffer, uint32_t format,
                                const uint8_t* destination, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    DgnClearStatistics(node);
    DGN_TXRX_PARAMETERS* p = DgnAllocateTxrxParameters(0);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    p->PacketSize = DGN_SENDER_PACKET_SIZE;
    p->PacketsToSend = count;
    p->VerifyReceiveData = p->ClearStatsCounts = p->ConfirmEveryTransmit = 1;
    p->PacketVerifyPercentage = 100;
    p->PacketFormat = format;
    p->GenerateRandomPacketSize = 1;
    p->MinRandomPacketSize = 100;
    p->MaxRandomPacketSize = 1024;
    if (count == 0 || count == 0xFFFFFFFFu) p->ContinueAfterVerifyError = 1;
    if (DgnPatternOf(format) == DGN_PATTERN_RANDOM)
        p->GenerateRandomPacketData = p->GenerateRandomPayloadData = 1;
    node->TestState = DGN_TEST_STATE_TRANSMITTING;
    const PaxStatus status =
        _DgnGenericTestTransmitAndReceiveLockStep(node, p, destination, length, buffer, cancel);
    PaxFreeAllocatedMemory(p, __FILE__, __LINE__);
    return status;
}

PaxStatus _DgnFindResponderAndTest(DGN_ADAPTER_NODE* node, uint32_t count, PaxLinkSettings* link,
                                   uint16_t length, void* buffer, uint32_t format,
                                   uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle h = node->AdapterHandle;
    PaxStartAdapter(h);
    PaxSetTransmitUnit(h, true);
    PaxSetReceiveUnit(h, true);
    node->TestState = DGN_TEST_STATE_LOOKING_FOR_RESPONDER;
    uint8_t responder[6] = {};
    // The lock-step run follows whatever the search found: without a responder it goes to the
    // zero address, whose frames nothing echoes, and fails as a run without its echoes does.
    if (_DgnFindResponder(node, responder, link, cancel) == PAX_SUCCESS)
        node->TestState = DGN_TEST_STATE_RESPONDER_FOUND;
    return _DgnRunSenderLockStep(node, count, link, length, buffer, format, responder, cancel);
}
