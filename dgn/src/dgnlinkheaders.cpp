// The link-layer header kinds of the stack (Ethernet II, raw L2, SNAP, 802.1Q with and without
// SNAP, PTP, FCoE) and the frames that do not go through it: FCoE frames, the MAC control frames
// and the congestion-notification frame.
#include <cstring>

#include "dgn/src/dgnpacketkinds.h"
#include "dgn/src/dgnstatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"

namespace {

const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool IsIp(uint32_t type) {
    return type == DGN_HEADER_IPV4 || type == DGN_HEADER_IPV6;
}

bool ValidVlanId(uint16_t control) {
    const uint16_t id = control & 0x0FFF;
    return id >= 1 && id <= 4094;
}

// ---- Fillers --------------------------------------------------------------------------------

void FillEthernet(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK* stack, DGN_PACKET_HEADER* r,
                  uint32_t index) {
    _DgnPutLinkAddresses(node, r->Header);
    DgnPut16(r->Header + 12, _DgnGetEthertypeForInner(stack, index));
    r->Length = 14;
    r->Link.PadToMinimum = 1;
}

void FillRawL2(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK*, DGN_PACKET_HEADER* r, uint32_t) {
    _DgnPutLinkAddresses(node, r->Header);
    r->Length = 14;
}

void FillSnap(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK*, DGN_PACKET_HEADER* r, uint32_t) {
    _DgnPutLinkAddresses(node, r->Header);
    _DgnPutLlcBytes(r->Header + 14);
    DgnPut16(r->Header + 20, 0x0800);
    r->Length = 22;
}

void FillVlan(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK* stack, DGN_PACKET_HEADER* r,
              uint32_t index) {
    _DgnPutLinkAddresses(node, r->Header);
    DgnPut16(r->Header + 12, 0x8100);
    DgnPut16(r->Header + 14, 0x0001);
    DgnPut16(r->Header + 16, _DgnGetEthertypeForInner(stack, index));
    r->Length = 18;
}

void FillVlanSnap(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK*, DGN_PACKET_HEADER* r, uint32_t) {
    _DgnPutLinkAddresses(node, r->Header);
    DgnPut16(r->Header + 12, 0x8100);
    DgnPut16(r->Header + 14, 0x0001);
    DgnPut16(r->Header + 16, 8);
    _DgnPutLlcBytes(r->Header + 18);
    DgnPut16(r->Header + 24, 0x0800);
    r->Length = 26;
}

void FillPtp(DGN_ADAPTER_NODE*, DGN_HEADER_STACK*, DGN_PACKET_HEADER* r, uint32_t) {
    uint8_t* h = r->Header;
    h[0] = 1;
    h[1] = 2;
    const uint8_t clock[8] = {0, 0, 1, 2, 3, 4, 5, 6};
    std::memcpy(h + 20, clock, 8);
    DgnPut16(h + 28, 0x0140);
    DgnPut16(h + 30, 0xABCD);  // stays least-significant byte first on the wire
    r->Length = 34;
}

void FillFcoe(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK* stack, DGN_PACKET_HEADER* r, uint32_t) {
    // The filler runs before the Type is stored; the kind decides by the record's own fields.
    uint8_t* h = r->Header;
    _DgnPutLinkAddresses(node, h);
    DgnPut16(h + 12, 0x8100);
    DgnPut16(h + 14, 0x0001);
    DgnPut16(h + 16, 0x8906);
    r->Fcoe.ComputeFcCrc = 1;
    DgnPut32(h + 32, 0x06000022);  // R_CTL, D_ID
    DgnPut32(h + 36, 0x00000011);  // CS_CTL, S_ID
    DgnPut32(h + 40, 0x00290000);  // TYPE, F_CTL
    h[44] = 0xFF;
    DgnPut16(h + 46, static_cast<uint16_t>(stack->PacketSequence - 1));
    DgnPut16(h + 48, 0x0250);
    DgnPut16(h + 50, 0x0350);
}

template <uint32_t kType>
void FillFcoeOf(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK* stack, DGN_PACKET_HEADER* r,
                uint32_t index) {
    FillFcoe(node, stack, r, index);
    const bool longForm = kType == DGN_HEADER_FCOE_128 || kType == DGN_HEADER_FCOE_128_B;
    r->Header[31] = (kType == DGN_HEADER_FCOE_128 || kType == DGN_HEADER_FCOE_64) ? 0x0E : 0x0D;
    r->Header[45] = longForm ? 0x03 : 0x00;
    r->Fcoe.DeviceHeader = longForm ? 1 : 0;
    if (longForm) {
        std::memset(r->Header + 56, 0x01, 5);
        std::memset(r->Header + 115, 0x01, 5);
    }
    r->Length = longForm ? 128 : 64;
}

// ---- Lengths --------------------------------------------------------------------------------

template <uint32_t kLength>
uint32_t FixedLength(DGN_ADAPTER_NODE*, DGN_HEADER_STACK*, uint32_t) {
    return kLength;
}

// ---- Placement checks -------------------------------------------------------------------------

PaxStatus PlaceEthernet(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    const uint16_t type = DgnGet16(r->Header + 12);
    const bool ok =
        type == 0x0800 || type == 0x86DD || type == 0x88F7 || (type == 0x8888 && p.Count == 1);
    if (!ok) return _DgnPlacementFailed("Ethernet");
    return _DgnPlaceRecord(p, r);
}

PaxStatus PlaceRawL2(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    if (DgnGet16(r->Header + 12) > 1500) return PAX_INVALID_PARAMETER;
    return _DgnPlaceRecord(p, r);
}

PaxStatus PlaceSnap(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    if (p.Count >= 2 && !IsIp(_DgnTypeBelow(p.Stack, p.Index))) return _DgnPlacementFailed("SNAP");
    return _DgnPlaceRecord(p, r);
}

PaxStatus PlaceVlan(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    const uint16_t type = DgnGet16(r->Header + 16);
    const bool typeOk = type == 0x0800 || type == 0x86DD || (type == 0x8888 && p.Count == 1);
    if (!typeOk || !ValidVlanId(DgnGet16(r->Header + 14))) return _DgnPlacementFailed("VLAN");
    return _DgnPlaceRecord(p, r);
}

PaxStatus PlaceVlanSnap(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    if (p.Count >= 2 && !IsIp(_DgnTypeBelow(p.Stack, p.Index)))
        return _DgnPlacementFailed("VLAN SNAP");
    if (!ValidVlanId(DgnGet16(r->Header + 14))) return _DgnPlacementFailed("VLAN SNAP");
    if (DgnGet16(r->Header + 16) > 1500) return PAX_INVALID_PARAMETER;
    return _DgnPlaceRecord(p, r);
}

PaxStatus PlacePtp(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    if (p.Count == 1) return _DgnPlacementFailed("PTP");
    return _DgnPlaceRecord(p, r);
}

// ---- Byte order ---------------------------------------------------------------------------

void SwapEthernet(DGN_ADAPTER_NODE*, DGN_PACKET_HEADER*, uint8_t* h) {
    _DgnSwapEthernetHeader(h);
}
void SwapSnap(DGN_ADAPTER_NODE*, DGN_PACKET_HEADER*, uint8_t* h) {
    _DgnSwapSnapHeader(h);
}
void SwapVlan(DGN_ADAPTER_NODE*, DGN_PACKET_HEADER*, uint8_t* h) {
    _DgnSwapVlanEthernetHeader(h);
}
void SwapVlanSnap(DGN_ADAPTER_NODE*, DGN_PACKET_HEADER*, uint8_t* h) {
    _DgnSwapVlanSnapHeader(h);
}
void SwapPtp(DGN_ADAPTER_NODE*, DGN_PACKET_HEADER*, uint8_t* h) {
    _DgnSwapPtpHeader(h);
}

// The FCoE head's fields in network order.
void SwapFcoeHead(uint8_t* frame) {
    DgnSwap16At(frame + 12);
    DgnSwap16At(frame + 14);
    DgnSwap16At(frame + 16);
    DgnSwap32At(frame + 32);
    DgnSwap32At(frame + 36);
    DgnSwap32At(frame + 40);
    DgnSwap16At(frame + 46);
    DgnSwap16At(frame + 48);
    DgnSwap16At(frame + 50);
    DgnSwap32At(frame + 52);
}

}  // namespace

const DgnHeaderKind kDgnLinkHeaderKinds[] = {
    {DGN_HEADER_ETHERNET, FillEthernet, FixedLength<14>, PlaceEthernet, SwapEthernet},
    {DGN_HEADER_RAW_L2, FillRawL2, FixedLength<14>, PlaceRawL2, SwapEthernet},
    {DGN_HEADER_SNAP, FillSnap, FixedLength<22>, PlaceSnap, SwapSnap},
    {DGN_HEADER_VLAN, FillVlan, FixedLength<18>, PlaceVlan, SwapVlan},
    {DGN_HEADER_VLAN_SNAP, FillVlanSnap, FixedLength<26>, PlaceVlanSnap, SwapVlanSnap},
    {DGN_HEADER_PTP, FillPtp, FixedLength<34>, PlacePtp, SwapPtp},
    {DGN_HEADER_FCOE_128, FillFcoeOf<DGN_HEADER_FCOE_128>, FixedLength<128>, nullptr, nullptr},
    {DGN_HEADER_FCOE_64, FillFcoeOf<DGN_HEADER_FCOE_64>, FixedLength<64>, nullptr, nullptr},
    {DGN_HEADER_FCOE_128_B, FillFcoeOf<DGN_HEADER_FCOE_128_B>, FixedLength<128>, nullptr, nullptr},
    {DGN_HEADER_FCOE_64_B, FillFcoeOf<DGN_HEADER_FCOE_64_B>, FixedLength<64>, nullptr, nullptr},
    {DGN_HEADER_LLC, nullptr, FixedLength<17>, nullptr, SwapEthernet},
    {0, nullptr, nullptr, nullptr, nullptr},
};

void _DgnSwapEthernetHeader(uint8_t* h) {
    DgnSwap16At(h + 12);
}

void _DgnSwapSnapHeader(uint8_t* h) {
    DgnSwap16At(h + 12);
    DgnSwap16At(h + 20);
}

void _DgnSwapVlanEthernetHeader(uint8_t* h) {
    DgnSwap16At(h + 12);
    DgnSwap16At(h + 14);
    DgnSwap16At(h + 16);
}

void _DgnSwapVlanSnapHeader(uint8_t* h) {
    _DgnSwapVlanEthernetHeader(h);
    DgnSwap16At(h + 24);
}

void _DgnSwapPtpHeader(uint8_t* h) {
    DgnSwap16At(h + 2);
    DgnSwap16At(h + 6);
    DgnSwap16At(h + 28);
}

uint16_t _DgnBuildFcoePacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* crc,
                             uint8_t* frame) {
    return _DgnBuildFcoePacketInto(node, params, crc, frame, DGN_MAX_FRAME_SIZE);
}

uint16_t _DgnBuildFcoePacketInto(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t* crc,
                                 uint8_t* frame, uint32_t frameSize) {
    if (node == nullptr || params == nullptr || frame == nullptr || node->HeaderStack == nullptr)
        return 0;
    DGN_PACKET_HEADER* record = &node->HeaderStack->Headers[0];
    const uint32_t type = record->Type;
    if (type != DGN_HEADER_FCOE_128 && type != DGN_HEADER_FCOE_64 &&
        type != DGN_HEADER_FCOE_128_B && type != DGN_HEADER_FCOE_64_B)
        return 0;
    const uint32_t pattern = DgnPatternOf(params->PacketFormat);
    const bool longForm = record->Fcoe.DeviceHeader != 0;
    const uint32_t h = longForm ? 128 : 64;
    uint32_t s;
    if (params->GenerateRandomPacketSize) {
        s = _DgnGetRandomPacketSize(params);
        if (s <= h) {
            params->MinRandomPacketSize = static_cast<int32_t>(h);
            s = h;
        }
    } else {
        s = params->PacketSize;
        if (h > s) {
            params->PacketSize = h;
            s = h;
        }
    }
    const uint32_t payload = s - h;
    const uint32_t head = h - 8;
    const uint32_t pad = (4 - (head + payload) % 4) % 4;
    if (s + pad > frameSize) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "Packet of %u bytes does not fit the %u-byte frame buffer\n", s + pad,
                             frameSize);
        return 0;
    }
    record->Length = h;
    record->Header[45] = longForm ? 0x03 : 0x00;
    std::memcpy(frame, record->Header, head);
    _DgnFillPacketPayload(node, pattern, frame + head, payload, nullptr, 0);
    std::memset(frame + head + payload, 0, pad);
    s += pad;
    uint8_t* trailer = frame + head + payload + pad;
    std::memset(trailer, 0, 8);
    trailer[4] = 0x42;
    SwapFcoeHead(frame);
    const uint32_t fc = _DgnComputeCrc32Bitwise(frame + 32, s - 8 - 32);
    if (record->Fcoe.ComputeFcCrc) DgnPut32(trailer, fc);
    if (crc != nullptr)
        *crc = (fc >> 24) | ((fc >> 8) & 0xFF00) | ((fc << 8) & 0xFF0000) | (fc << 24);
    if (node->AdapterHandle != nullptr && PAX_VALID_HANDLE(node->AdapterHandle))
        PaxGetAdapterStructure(node->AdapterHandle)->FcoeFrameLength = s;
    return static_cast<uint16_t>(s);
}

uint16_t _DgnBuildMacControlFrame(DGN_ADAPTER_NODE* node, const uint8_t* destination, uint32_t kind,
                                  const uint16_t* values, uint8_t* frame) {
    if (node == nullptr || frame == nullptr) return 0;
    std::memset(frame, 0, DGN_MAC_CONTROL_FRAME_SIZE);
    std::memcpy(frame, destination != nullptr ? destination : kBroadcast, 6);
    std::memcpy(frame + 6, node->MacAddress, 6);
    if (kind == DGN_MAC_CONTROL_PRIORITY_PAUSE) {
        DgnPutBe16(frame + 12, 0x8808);
        DgnPutBe16(frame + 14, 0x0101);
        if (values != nullptr)
            for (int i = 0; i < 9; ++i) DgnPutBe16(frame + 16 + 2 * i, values[i]);
    } else if (kind == DGN_MAC_CONTROL_CONGESTION) {
        DgnPutBe16(frame + 12, 0x8100);
        DgnPutBe16(frame + 16, 0x8886);
        DgnPutBe32(frame + 32, 0x88860000);
    } else {
        DgnPutBe16(frame + 12, 0x8808);
        DgnPutBe16(frame + 14, 0x0001);
        if (kind == DGN_MAC_CONTROL_PAUSE && values != nullptr) DgnPutBe16(frame + 16, values[0]);
    }
    return DGN_MAC_CONTROL_FRAME_SIZE;
}
