// The header stack of an adapter record and the two frame builders: by packet format code and
// from whatever is stacked.
#include <cmath>
#include <cstring>

#include "dgn/src/dgnpacketkinds.h"
#include "dgn/src/dgnstatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The headers each format stacks, innermost first, and its sizing length for an empty stack
// (kInnerLength: that value plus the Length of the record at index 0).
constexpr uint32_t kInnerLength = 0x10000;
struct FormatRow {
    uint32_t Format;
    uint32_t Headers[7];  // ended by 0
    uint32_t Sizing;
};
constexpr uint32_t E = DGN_HEADER_ETHERNET, S = DGN_HEADER_SNAP, V = DGN_HEADER_VLAN;
constexpr uint32_t I4 = DGN_HEADER_IPV4, I6 = DGN_HEADER_IPV6, T = DGN_HEADER_TCP;
constexpr uint32_t U = DGN_HEADER_UDP, C = DGN_HEADER_SCTP, G = DGN_HEADER_NVGRE;
constexpr uint32_t X = DGN_HEADER_VXLAN, L2 = DGN_HEADER_CTSL2, L3 = DGN_HEADER_CTSL3;
constexpr uint32_t SA = DGN_HEADER_SIA;
constexpr FormatRow kFormats[] = {
    {3, {E}, 14},
    {4, {S}, 22},
    {29, {DGN_HEADER_RAW_L2}, 14},
    {5, {T, I6, E}, 74},
    {6, {T, I4, E}, 54},
    {7, {T, I4, S}, 62},
    {8, {U, I4, E}, 42},
    {9, {U, I4, S}, 50},
    {12, {C, I4, E}, 62},
    {38, {C, I4, E}, 62},
    {13, {T, I4, V, G, I4, V}, 104},
    {14, {U, I4, V, G, I4, V}, 92},
    {15, {C, I4, V, G, I4, V}, 96},
    {16, {T, I4, V, X, U, I4, V}, 112},
    {17, {U, I4, V, X, U, I4, V}, 100},
    {18, {C, I4, V, X, U, I4, V}, 104},
    {19, {T, I4, L2}, kInnerLength + 40},
    {20, {T, L3, I4, E}, kInnerLength + 54},
    {21, {T, I4, SA}, kInnerLength + 40},
    {24, {U, I6, E}, 62},
    {25, {V}, 18},
    {26, {DGN_HEADER_VLAN_SNAP}, 26},
    {27, {DGN_HEADER_PTP, E}, 0},
    {31, {I4, E}, 0},
    {32, {I6, E}, 54},
    {36, {T, I4, E}, 54},
    {37, {U, I4, E}, 42},
    {39, {DGN_HEADER_RPC_CALL, U, I4, E}, 0},
    {40, {DGN_HEADER_RPC_REPLY, U, I4, E}, 0},
    {45, {I4, L2}, 0},
    {46, {L3, I4, E}, 0},
    {47, {I4, SA}, 0},
    {48, {U, I4, L2}, kInnerLength + 28},
    {49, {C, I4, L2}, 0},
    {50, {U, L3, I4, E}, kInnerLength + 42},
    {51, {U, I4, SA}, kInnerLength + 28},
    {52, {C, I4, SA}, 0},
};

const FormatRow* FindFormat(uint32_t format) {
    for (const FormatRow& row : kFormats)
        if (row.Format == format) return &row;
    return nullptr;
}

// Sizing lengths of the formats built without the stack.
uint32_t DirectSizing(uint32_t format) {
    switch (format) {
        case DGN_FORMAT_8023_LENGTH:
            return 14;
        case DGN_FORMAT_DIAGNOSTIC:
            return DGN_DIAGNOSTIC_HEADER_LENGTH;
        case DGN_HEADER_FCOE_128:
        case DGN_HEADER_FCOE_128_B:
            return 128;
        case DGN_HEADER_FCOE_64:
        case DGN_HEADER_FCOE_64_B:
            return 64;
        default:
            return 0;
    }
}

bool IsFcoe(uint32_t type) {
    return type == DGN_HEADER_FCOE_128 || type == DGN_HEADER_FCOE_64 ||
           type == DGN_HEADER_FCOE_128_B || type == DGN_HEADER_FCOE_64_B;
}

bool IsDirect(uint32_t format) {
    return format == DGN_FORMAT_PAYLOAD_ONLY || format == DGN_FORMAT_8023_LENGTH ||
           format == DGN_FORMAT_DIAGNOSTIC || format == DGN_FORMAT_PAYLOAD_ONLY_B;
}

// Zeroes a record. The chunk and extension areas are only ever written up to their counts, so
// only that much of them needs clearing; every other per-type field lies in the union's first
// bytes.
constexpr size_t kSmallFields = 64;
static_assert(offsetof(DGN_SCTP_FIELDS, ChunkArea) <= kSmallFields);
static_assert(offsetof(DGN_IPV6_FIELDS, ExtensionArea) <= kSmallFields);
static_assert(sizeof(DGN_TAG_FIELDS) <= kSmallFields && sizeof(DGN_TCP_FIELDS) <= kSmallFields);
void ClearRecord(DGN_PACKET_HEADER* record) {
    if (record->Type == DGN_HEADER_SCTP)
        std::memset(record->Sctp.ChunkArea, 0, record->Sctp.TotalChunkLength);
    if (record->Type == DGN_HEADER_IPV6)
        std::memset(record->Ipv6.ExtensionArea, 0,
                    record->Ipv6.ExtensionBytes < DGN_IPV6_EXTENSION_AREA
                        ? record->Ipv6.ExtensionBytes
                        : DGN_IPV6_EXTENSION_AREA);
    record->Length = 0;
    record->Type = 0;
    std::memset(record->Header, 0, sizeof record->Header);
    std::memset(&record->Sctp, 0, kSmallFields);
}

PaxStatus Fail(PaxStatus status) {
    return _DgnMakeStatus(status);
}

void SetAdapterFabricTag(DGN_ADAPTER_NODE* node, uint8_t on) {
    if (node->AdapterHandle != nullptr && PAX_VALID_HANDLE(node->AdapterHandle))
        PaxGetAdapterStructure(node->AdapterHandle)->FabricTagTransmit = on;
}

}  // namespace

// ---- Shared helpers of the header kinds -------------------------------------------------------

const DgnHeaderKind* _DgnFindHeaderKind(uint32_t type) {
    if (type == 0) return nullptr;
    for (const DgnHeaderKind* table : {kDgnLinkHeaderKinds, kDgnIpHeaderKinds, kDgnTagHeaderKinds})
        for (const DgnHeaderKind* row = table; row->Type != 0; ++row)
            if (row->Type == type) return row;
    return nullptr;
}

PaxStatus _DgnPlaceBytes(DgnPlacement& placement, const uint8_t* bytes, uint32_t length) {
    if (placement.Offset + length > placement.FrameSize) return PAX_NOT_ENOUGH_SPACE;
    std::memcpy(placement.Frame + placement.Offset, bytes, length);
    return PAX_SUCCESS;
}

PaxStatus _DgnPlaceRecord(DgnPlacement& placement, DGN_PACKET_HEADER* record) {
    if (record->Length > DGN_HEADER_BYTES) return PAX_NOT_ENOUGH_SPACE;
    return _DgnPlaceBytes(placement, record->Header, record->Length);
}

PaxStatus _DgnPlacementFailed(const char* what) {
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE, "%s header failed validation\n", what);
    return Fail(DGN_PACKET_FAILED_VALIDATION);
}

const DGN_PACKET_HEADER* _DgnRecordBelow(const DGN_HEADER_STACK* stack, uint32_t index) {
    if (stack == nullptr || index == 0 || index > DGN_HEADER_STACK_DEPTH) return nullptr;
    const DGN_PACKET_HEADER* record = &stack->Headers[index - 1];
    return record->Type != 0 ? record : nullptr;
}

const DGN_PACKET_HEADER* _DgnRecordAbove(const DGN_HEADER_STACK* stack, uint32_t index) {
    if (stack == nullptr || index + 1 >= DGN_HEADER_STACK_DEPTH) return nullptr;
    const DGN_PACKET_HEADER* record = &stack->Headers[index + 1];
    return record->Type != 0 ? record : nullptr;
}

uint32_t _DgnTypeBelow(const DGN_HEADER_STACK* stack, uint32_t index) {
    const DGN_PACKET_HEADER* record = _DgnRecordBelow(stack, index);
    return record != nullptr ? record->Type : 0;
}

uint32_t _DgnTypeAbove(const DGN_HEADER_STACK* stack, uint32_t index) {
    const DGN_PACKET_HEADER* record = _DgnRecordAbove(stack, index);
    return record != nullptr ? record->Type : 0;
}

DGN_PACKET_HEADER* _DgnFirstRecordOfType(DGN_HEADER_STACK* stack, uint32_t type) {
    if (stack == nullptr) return nullptr;
    for (uint32_t i = 0; i < DGN_HEADER_STACK_DEPTH && stack->Headers[i].Type != 0; ++i)
        if (stack->Headers[i].Type == type) return &stack->Headers[i];
    return nullptr;
}

void _DgnPutLinkAddresses(DGN_ADAPTER_NODE* node, uint8_t* header) {
    std::memcpy(header, kBroadcast, 6);
    std::memcpy(header + 6, node->MacAddress, 6);
}

void _DgnPutLlcBytes(uint8_t* at) {
    at[0] = 0xAA;
    at[1] = 0xAA;
    at[2] = 0x03;
}

void DgnSwap16At(uint8_t* p) {
    const uint8_t t = p[0];
    p[0] = p[1];
    p[1] = t;
}

void DgnSwap32At(uint8_t* p) {
    for (int i = 0; i < 2; ++i) {
        const uint8_t t = p[i];
        p[i] = p[3 - i];
        p[3 - i] = t;
    }
}

void DgnSwap64At(uint8_t* p) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t t = p[i];
        p[i] = p[7 - i];
        p[7 - i] = t;
    }
}

// ---- The stack ----------------------------------------------------------------------------------

PaxStatus _DgnAllocatePacketHeaders(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_SUCCESS;
    // A record opened again gets a fresh stack; the one it had is freed, not lost.
    if (node->HeaderStack != nullptr) {
        PaxFreeAllocatedMemory(node->HeaderStack, __FILE__, __LINE__);
        node->HeaderStack = nullptr;
    }
    auto* stack = static_cast<DGN_HEADER_STACK*>(
        PaxAllocateMemory(static_cast<uint32_t>(sizeof(DGN_HEADER_STACK)), __FILE__, __LINE__));
    if (stack == nullptr) return PAX_NOT_ENOUGH_SPACE;
    stack->NextTcpSequence = 0;
    stack->PacketSequence = 1;
    node->HeaderStack = stack;
    return PAX_SUCCESS;
}

PaxStatus _DgnClearPacketHeaders(DGN_ADAPTER_NODE* node) {
    if (node == nullptr || node->HeaderStack == nullptr) return PAX_INVALID_PARAMETER;
    for (DGN_PACKET_HEADER& record : node->HeaderStack->Headers) ClearRecord(&record);
    return PAX_SUCCESS;
}

uint16_t _DgnGetPacketHeaderCount(const DGN_HEADER_STACK* stack) {
    if (stack == nullptr) return 0;
    uint16_t count = 0;
    while (count < DGN_HEADER_STACK_DEPTH && stack->Headers[count].Type != 0) ++count;
    return count;
}

DGN_PACKET_HEADER* _DgnAddPacketHeader(DGN_ADAPTER_NODE* node, uint32_t type) {
    if (node == nullptr || node->HeaderStack == nullptr) return nullptr;
    DGN_HEADER_STACK* stack = node->HeaderStack;
    const uint32_t index = _DgnGetPacketHeaderCount(stack);
    if (index >= DGN_HEADER_STACK_DEPTH) return nullptr;
    DGN_PACKET_HEADER* record = &stack->Headers[index];
    ClearRecord(record);
    const DgnHeaderKind* kind = _DgnFindHeaderKind(type);
    if (kind == nullptr || kind->Fill == nullptr) return record;
    kind->Fill(node, stack, record, index);
    record->Type = type;
    return record;
}

DGN_PACKET_HEADER* _DgnAddPtpHeader(DGN_ADAPTER_NODE* node, uint8_t messageType,
                                    uint16_t sequenceId) {
    DGN_PACKET_HEADER* record = _DgnAddPacketHeader(node, DGN_HEADER_PTP);
    if (record == nullptr) return nullptr;
    record->Header[0] = messageType & 0x0F;
    DgnPut16(record->Header + 30, sequenceId);
    return record;
}

uint16_t _DgnGetEthertypeForInner(const DGN_HEADER_STACK* stack, uint32_t index) {
    if (index == 0 || index >= DGN_HEADER_STACK_DEPTH) return 0x8888;
    switch (_DgnTypeBelow(stack, index)) {
        case DGN_HEADER_PTP:
            return 0x88F7;
        case DGN_HEADER_IPV4:
            return 0x0800;
        case DGN_HEADER_IPV6:
            return 0x86DD;
        default:
            return 0x8888;
    }
}

uint8_t _DgnGetIpProtocolForInner(const DGN_HEADER_STACK* stack, uint32_t index) {
    if (index == 0 || index > DGN_HEADER_STACK_DEPTH) return DGN_IP_EXPERIMENT_1;
    switch (_DgnTypeBelow(stack, index)) {
        case DGN_HEADER_IPV4:
            return DGN_IP_IN_IP;
        case DGN_HEADER_IPV6:
            return DGN_IP_IPV6;
        case DGN_HEADER_AH:
            return DGN_IP_AH;
        case DGN_HEADER_ESP:
        case DGN_HEADER_CTSL3:
            return DGN_IP_ESP;
        case DGN_HEADER_ICMP:
            return DGN_IP_ICMP;
        case DGN_HEADER_TCP:
            return DGN_IP_TCP;
        case DGN_HEADER_UDP:
            return DGN_IP_UDP;
        case DGN_HEADER_SCTP:
            return DGN_IP_SCTP;
        case DGN_HEADER_NVGRE:
            return DGN_IP_GRE;
        default:
            return DGN_IP_EXPERIMENT_1;
    }
}

uint8_t _DgnGetIpv6NextHeaderForInner(const DGN_HEADER_STACK* stack, uint32_t index) {
    if (index == 0 || index > 7) return DGN_IP_NO_NEXT_HEADER;
    const uint32_t below = _DgnTypeBelow(stack, index);
    if (below != DGN_HEADER_NVGRE) {
        const uint8_t protocol = _DgnGetIpProtocolForInner(stack, index);
        if (protocol != DGN_IP_EXPERIMENT_1) return protocol;
    }
    const uint8_t held = stack->Headers[index].Header[6];
    return _DgnIsIpv6ExtensionHeader(held) ? held : DGN_IP_EXPERIMENT_2;
}

uint16_t _DgnGetTagNextProtocol(const DGN_HEADER_STACK* stack, uint32_t index) {
    if (index == 0 || index >= DGN_HEADER_STACK_DEPTH) return 0;
    switch (_DgnTypeBelow(stack, index)) {
        case DGN_HEADER_IPV4:
            return 0x0800;
        case DGN_HEADER_IPV6:
            return 0x86DD;
        case DGN_HEADER_TCP:
            return 6;
        case DGN_HEADER_UDP:
            return 17;
        default:
            return 0;
    }
}

bool _DgnHasSctpHeader(const DGN_HEADER_STACK* stack) {
    if (stack == nullptr) return false;
    for (uint32_t i = 0; i < DGN_HEADER_STACK_DEPTH && stack->Headers[i].Type != 0; ++i)
        if (stack->Headers[i].Type == DGN_HEADER_SCTP) return true;
    return false;
}

bool _DgnFindTunnelHeader(const DGN_HEADER_STACK* stack, uint32_t count, uint32_t* type) {
    if (stack == nullptr) return false;
    for (uint32_t i = 0; i < count && i < DGN_HEADER_STACK_DEPTH; ++i) {
        const uint32_t t = stack->Headers[i].Type;
        if (t == DGN_HEADER_NVGRE || t == DGN_HEADER_VXLAN) {
            if (type != nullptr) *type = t;
            return true;
        }
    }
    return false;
}

PaxStatus _DgnSetupHeadersForFormat(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    const uint8_t* destination) {
    if (node == nullptr || params == nullptr || node->HeaderStack == nullptr)
        return PAX_INVALID_PARAMETER;
    if (!params->EnableCustomProtocolInfo) _DgnClearPacketHeaders(node);
    const FormatRow* row = FindFormat(DgnFormatOf(params->PacketFormat));
    if (row == nullptr) return PAX_SUCCESS;
    DGN_PACKET_HEADER* outer = nullptr;
    for (uint32_t type : row->Headers) {
        if (type == 0) break;
        DGN_PACKET_HEADER* record = _DgnAddPacketHeader(node, type);
        if (record == nullptr) break;
        outer = record;
        if (type == DGN_HEADER_SCTP) {
            const PaxStatus status = _DgnAddSctpChunk(node, params, 0, 7, nullptr, 0);
            if (status != PAX_SUCCESS) {
                // A chunk that cannot be made leaves nothing to build.
                _DgnClearPacketHeaders(node);
                return status;
            }
        }
    }
    // The custom link-layer tags keep the destination after their own address.
    if (outer != nullptr && destination != nullptr) {
        const bool tag = outer->Type == DGN_HEADER_SIA || outer->Type == DGN_HEADER_CTSL2;
        std::memcpy(outer->Header + (tag ? 6 : 0), destination, 6);
    }
    return PAX_SUCCESS;
}

PaxStatus _DgnSumHeaderLengths(DGN_ADAPTER_NODE* node, uint32_t* total) {
    if (node == nullptr || node->HeaderStack == nullptr || total == nullptr)
        return PAX_INVALID_PARAMETER;
    DGN_HEADER_STACK* stack = node->HeaderStack;
    PaxStatus result = PAX_SUCCESS;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < DGN_HEADER_STACK_DEPTH && stack->Headers[i].Type != 0; ++i) {
        const DGN_PACKET_HEADER& record = stack->Headers[i];
        switch (record.Type) {
            case DGN_HEADER_FCOE_128:
            case DGN_HEADER_FCOE_128_B:
                sum += 128;
                break;
            case DGN_HEADER_FCOE_64:
            case DGN_HEADER_FCOE_64_B:
                sum += 64;
                break;
            case DGN_HEADER_ESP:
                sum += record.Length + 6;
                break;
            case DGN_HEADER_SCTP:
                sum += 12 + record.Sctp.TotalChunkLength;
                break;
            case DGN_HEADER_RPC_CALL:
                sum += _DgnGetRpcHeaderLength(node, i) + 24;
                break;
            case DGN_HEADER_RPC_REPLY:
                sum += _DgnGetRpcHeaderLength(node, i) + 12;
                break;
            default:
                if (_DgnFindHeaderKind(record.Type) != nullptr)
                    sum += record.Length;
                else
                    result |= Fail(DGN_HEADER_TYPE_INVALID);
                break;
        }
    }
    *total = sum;
    return result;
}

PaxStatus _DgnSetHeaderLengths(DGN_ADAPTER_NODE* node, uint32_t* total) {
    if (node == nullptr || node->HeaderStack == nullptr || total == nullptr)
        return PAX_INVALID_PARAMETER;
    DGN_HEADER_STACK* stack = node->HeaderStack;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < DGN_HEADER_STACK_DEPTH && stack->Headers[i].Type != 0; ++i) {
        DGN_PACKET_HEADER& record = stack->Headers[i];
        if (record.Type == DGN_HEADER_LLC) return PAX_NOT_IMPLEMENTED;
        const DgnHeaderKind* kind = _DgnFindHeaderKind(record.Type);
        if (kind == nullptr || kind->Length == nullptr) return Fail(DGN_HEADER_TYPE_INVALID);
        record.Length = kind->Length(node, stack, i);
        sum += record.Length;
    }
    *total = sum;
    return PAX_SUCCESS;
}

uint16_t _DgnGetFormatHeaderLength(DGN_ADAPTER_NODE* node, uint32_t format) {
    if (node != nullptr && node->HeaderStack != nullptr &&
        _DgnGetPacketHeaderCount(node->HeaderStack) != 0) {
        uint32_t total = 0;
        _DgnSumHeaderLengths(node, &total);
        return static_cast<uint16_t>(total);
    }
    if (IsDirect(format) || IsFcoe(format)) return static_cast<uint16_t>(DirectSizing(format));
    const FormatRow* row = FindFormat(format);
    if (row == nullptr) return 0;
    uint32_t sizing = row->Sizing;
    if (sizing >= kInnerLength) {
        const uint32_t inner = node != nullptr && node->HeaderStack != nullptr
                                   ? node->HeaderStack->Headers[0].Length
                                   : 0;
        sizing = sizing - kInnerLength + inner;
    }
    return static_cast<uint16_t>(sizing);
}

bool _DgnIsKnownPacketFormat(uint32_t format) {
    return IsDirect(format) || IsFcoe(format) || FindFormat(format) != nullptr;
}

uint16_t _DgnGetRandomPacketSize(DGN_TXRX_PARAMETERS* params) {
    if (params == nullptr) return 0;
    _DgnSeedRandom();
    const double minimum = params->MinRandomPacketSize;
    const double span = static_cast<double>(params->MaxRandomPacketSize) - minimum + 1.0;
    double size = minimum + (span > 0 ? std::floor(_DgnRandom() * span / 32768.0) : 0.0);
    if (size > params->MaxRandomPacketSize) size = params->MaxRandomPacketSize;
    if (size < 0) size = 0;
    if (size > 0xFFFF) size = 0xFFFF;
    return static_cast<uint16_t>(size);
}

PaxStatus _DgnSetLengthFields(DGN_ADAPTER_NODE* node, uint32_t count, uint32_t* running) {
    if (node == nullptr || node->HeaderStack == nullptr || running == nullptr)
        return PAX_INVALID_PARAMETER;
    DGN_HEADER_STACK* stack = node->HeaderStack;
    uint32_t r = *running;
    // Raises an 802.3 length field so the frame it describes would be 64 bytes.
    auto lengthField = [&](uint8_t* field, uint32_t headerLength, uint32_t value) {
        if (r + headerLength < 64) value += 64 - (r + headerLength);
        DgnPut16(field, static_cast<uint16_t>(value));
        r = r + headerLength < 64 ? 64 : r + headerLength;
    };
    // Inside a tunnel the inner link-layer header and the tunnel header are part of what the
    // outer IP and UDP headers carry: their lengths count, or the outer datagram would end
    // before the inner frame does.
    auto tunnelled = [&](uint32_t i) {
        for (uint32_t above = i + 1; above < count && above < DGN_HEADER_STACK_DEPTH; ++above)
            if (stack->Headers[above].Type == DGN_HEADER_NVGRE ||
                stack->Headers[above].Type == DGN_HEADER_VXLAN)
                return true;
        return false;
    };
    for (uint32_t i = 0; i < count && i < DGN_HEADER_STACK_DEPTH; ++i) {
        DGN_PACKET_HEADER& record = stack->Headers[i];
        uint8_t* h = record.Header;
        switch (record.Type) {
            case DGN_HEADER_IPV4:
                DgnPut16(h, static_cast<uint16_t>((DgnGet16(h) & 0xF0FF) |
                                                  ((record.Length / 4) & 0xF) << 8));
                DgnPut16(h + 2, static_cast<uint16_t>(record.Length + r));
                r += record.Length;
                break;
            case DGN_HEADER_IPV6:
                // The payload length counts the extension headers behind the fixed 40 bytes.
                DgnPut16(h + 4, static_cast<uint16_t>(r + record.Length - 40));
                r += record.Length;
                break;
            case DGN_HEADER_TCP:
                DgnPut16(h + 12, static_cast<uint16_t>((DgnGet16(h + 12) & 0x0FFF) |
                                                       ((record.Length / 4) & 0xF) << 12));
                r += record.Length;
                break;
            case DGN_HEADER_UDP:
                DgnPut16(h + 4, static_cast<uint16_t>(record.Length + r));
                r += record.Length;
                break;
            case DGN_HEADER_AH: {
                const uint32_t above = _DgnTypeAbove(stack, i);
                if (above == DGN_HEADER_IPV4) h[1] = 7;
                if (above == DGN_HEADER_IPV6) h[1] = 8;
                r += record.Length;
                break;
            }
            case DGN_HEADER_ESP:
            case DGN_HEADER_CTSL3:
                r += record.Length;
                break;
            case DGN_HEADER_SCTP:
                r = record.Length;
                break;
            case DGN_HEADER_PTP:
                // The message's length counts its own 34-byte header.
                DgnPut16(h + 2, static_cast<uint16_t>(r + record.Length));
                r += record.Length;
                break;
            case DGN_HEADER_RPC_CALL:
            case DGN_HEADER_RPC_REPLY:
                record.Rpc.DataLength = r;
                r += record.Length;
                break;
            case DGN_HEADER_ETHERNET:
                DgnPut16(h + 12, _DgnGetEthertypeForInner(stack, i));
                if (tunnelled(i)) r += record.Length;
                break;
            case DGN_HEADER_VLAN:
                DgnPut16(h + 16, _DgnGetEthertypeForInner(stack, i));
                if (tunnelled(i)) r += record.Length;
                break;
            case DGN_HEADER_RAW_L2:
                lengthField(h + 12, 14, r);
                break;
            // The SNAP type names what follows, as an Ethernet II type does.
            case DGN_HEADER_SNAP:
                DgnPut16(h + 20, _DgnGetEthertypeForInner(stack, i));
                lengthField(h + 12, 22, r + 8);
                break;
            case DGN_HEADER_VLAN_SNAP:
                DgnPut16(h + 24, _DgnGetEthertypeForInner(stack, i));
                lengthField(h + 16, 26, r + 8);
                break;
            case DGN_HEADER_FCOE_128:
            case DGN_HEADER_FCOE_64:
            case DGN_HEADER_FCOE_128_B:
            case DGN_HEADER_FCOE_64_B:
            case DGN_HEADER_SIA:
            case DGN_HEADER_CTSL2:
                break;
            case DGN_HEADER_NVGRE:
            case DGN_HEADER_VXLAN:
                r += record.Length;
                break;
            default:
                return PAX_NOT_IMPLEMENTED;
        }
    }
    *running = r;
    return PAX_SUCCESS;
}

uint16_t _DgnCopyHeadersToFrame(DGN_ADAPTER_NODE* node, uint8_t* frame, uint32_t frameSize,
                                uint32_t payloadLength, PaxStatus* status) {
    if (status != nullptr) *status = PAX_INVALID_PARAMETER;
    if (node == nullptr || node->HeaderStack == nullptr || frame == nullptr) return 0;
    DGN_HEADER_STACK* stack = node->HeaderStack;
    DgnPlacement p{};
    p.Node = node;
    p.Stack = stack;
    p.Count = _DgnGetPacketHeaderCount(stack);
    p.PayloadLength = payloadLength;
    p.Frame = frame;
    p.FrameSize = frameSize;
    PaxStatus result = PAX_SUCCESS;
    for (uint32_t i = p.Count; i-- > 0;) {
        DGN_PACKET_HEADER* record = &stack->Headers[i];
        const uint32_t type = record->Type;
        p.Index = i;
        const DgnHeaderKind* kind = _DgnFindHeaderKind(type);
        if (IsFcoe(type) || type == DGN_HEADER_LLC) {
            result = PAX_NOT_IMPLEMENTED;
        } else if ((type >= 5 && type <= 9) || type == 12 || type == 24) {
            result = Fail(DGN_HEADER_TYPE_INVALID);
        } else if (kind == nullptr || kind->Place == nullptr) {
            result = PAX_NOT_IMPLEMENTED;
        } else {
            result = kind->Place(p, record);
        }
        if (result != PAX_SUCCESS) break;
        if (type == DGN_HEADER_IPV4) p.IpVersion = 4;
        if (type == DGN_HEADER_IPV6) p.IpVersion = 6;
        p.Offset += record->Length;
    }
    if (status != nullptr) *status = result;
    return static_cast<uint16_t>(p.Offset);
}

// ---- The builders -------------------------------------------------------------------------------

uint16_t _DgnBuildPacketFromHeaders(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                    const void* payloadBuffer, uint16_t payloadLength,
                                    uint8_t* frame) {
    return _DgnBuildPacketFromHeadersInto(node, params, payloadBuffer, payloadLength, frame,
                                          DGN_MAX_FRAME_SIZE);
}

uint16_t _DgnBuildPacketFromHeadersInto(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                        const void* payloadBuffer, uint16_t payloadLength,
                                        uint8_t* frame, uint32_t frameSize) {
    if (node == nullptr || params == nullptr || frame == nullptr || node->HeaderStack == nullptr)
        return 0;
    DGN_HEADER_STACK* stack = node->HeaderStack;
    if (IsFcoe(stack->Headers[0].Type)) {
        uint32_t crc = 0;
        return _DgnBuildFcoePacketInto(node, params, &crc, frame, frameSize);
    }
    const uint32_t format = DgnFormatOf(params->PacketFormat);
    const uint32_t sizing = _DgnGetFormatHeaderLength(node, format);
    const uint32_t inner0 = stack->Headers[0].Type;
    const bool fixedSize = _DgnHasSctpHeader(stack) || inner0 == DGN_FORMAT_SCTP_IPV4 ||
                           inner0 == DGN_FORMAT_SCTP_CTSL2 || inner0 == DGN_FORMAT_SCTP_SIA;
    uint32_t s;
    if (params->GenerateRandomPacketSize) {
        if (fixedSize) {
            s = sizing;
        } else {
            s = _DgnGetRandomPacketSize(params);
            if (s < sizing) {
                params->MinRandomPacketSize = static_cast<int32_t>(sizing);
                s += sizing;
            }
        }
    } else {
        s = params->PacketSize > sizing ? params->PacketSize : sizing;
    }
    const uint32_t count = _DgnGetPacketHeaderCount(stack);
    if (count == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "No headers added, packet cannot be built\n");
        return 0;
    }
    uint16_t result = 0;
    uint32_t headers = 0;
    PaxStatus status = _DgnSetHeaderLengths(node, &headers);
    if (status == PAX_SUCCESS) {
        if (s + 21 > params->MaxRandomPacketSize &&
            (format == DGN_FORMAT_TCP_CTSL3 || format == DGN_FORMAT_UDP_CTSL3 ||
             format == DGN_HEADER_AH || format == DGN_HEADER_ESP) &&
            s >= 21)
            s -= 21;
        // Headers longer than the size asked for leave no payload rather than a negative one.
        if (s < headers) s = headers;
        if (s > frameSize) {
            // A frame larger than the caller's buffer is refused, not written past its end.
            PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE,
                                 "Packet of %u bytes does not fit the %u-byte frame buffer\n", s,
                                 frameSize);
            status = PAX_NOT_ENOUGH_SPACE;
        }
    }
    if (status == PAX_SUCCESS) {
        std::memset(frame, 0, s);
        const uint32_t payload = fixedSize ? 0 : s - headers;
        uint32_t running = payload;
        status = _DgnSetLengthFields(node, count, &running);
        if (status == PAX_SUCCESS) {
            PaxStatus placed = PAX_SUCCESS;
            const uint32_t laid = _DgnCopyHeadersToFrame(node, frame, frameSize, payload, &placed);
            // A header that fails its placement check fails the frame, also a fixed-size one,
            // whose laid-out length is not compared: it would go out with that header unchecked.
            if (placed != PAX_SUCCESS) {
                status = placed;
            } else if (laid != headers && !fixedSize) {
                PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE,
                                     "Validation Error: CurrentLengthOfPacket = %d, "
                                     "CurrentTotalHeaderLength = %d\n",
                                     static_cast<int>(laid), static_cast<int>(headers));
                status = Fail(DGN_PACKET_FAILED_VALIDATION);
            } else {
                headers = laid;
            }
        }
        uint32_t length = headers + payload;
        if (status == PAX_SUCCESS) {
            _DgnFillPacketPayload(node, DgnPatternOf(params->PacketFormat), frame + headers,
                                  payload, payloadBuffer, payloadLength);
            uint32_t lowest = 0;  // the lowest record the outer pass covers
            uint32_t tunnel = 0;
            if (_DgnFindTunnelHeader(stack, count, &tunnel)) {
                const uint32_t innerCount = tunnel == DGN_HEADER_NVGRE ? count - 3 : count - 4;
                const uint32_t innerOffset = _DgnGetInnerFrameOffset(frame, length);
                if (innerOffset == 0 || count < 4 || innerOffset >= length) {
                    status = Fail(DGN_PACKET_FAILED_VALIDATION);
                } else {
                    uint32_t innerLength = length - innerOffset;
                    status = _DgnComputePacketChecksums(node, innerCount, 0, frame + innerOffset,
                                                        &innerLength);
                    // The outer checksums cover the inner frame as it goes on the wire.
                    if (status == PAX_SUCCESS)
                        _DgnSwapRecordRange(node, innerCount - 1, 0, frame + innerOffset);
                    lowest = innerCount;
                }
            }
            if (status == PAX_SUCCESS) {
                status = _DgnComputePacketChecksums(node, count, lowest, frame, &length);
                if (status == PAX_SUCCESS) _DgnSwapRecordRange(node, count - 1, lowest, frame);
            }
            // The 802.3 length kinds describe a frame of at least 64 bytes; it is made so.
            if (status == PAX_SUCCESS && running > length && running <= frameSize &&
                running <= 64) {
                std::memset(frame + length, 0, running - length);
                length = running;
            }
            if (status == PAX_SUCCESS) result = static_cast<uint16_t>(length);
        }
        if (status == PAX_SUCCESS) {
            PaxOffloadSettings settings{};
            _DgnSetOffloadSettingsFromHeaders(node, &settings, length, count);
        }
    }
    ++stack->PacketSequence;
    return result;
}

namespace {

// The stamped diagnostic frame, the 802.3 frame and the bare payload.
uint16_t BuildDirect(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params, uint32_t format,
                     const uint8_t* destination, uint16_t payloadLength, const void* payloadBuffer,
                     uint8_t* frame, uint32_t frameSize) {
    DGN_HEADER_STACK* stack = node->HeaderStack;
    uint32_t s = params->PacketSize;
    if (!params->EnableCustomProtocolInfo && stack != nullptr) _DgnClearPacketHeaders(node);
    const uint32_t sizing = DirectSizing(format);
    if (params->GenerateRandomPacketSize) {
        s = _DgnGetRandomPacketSize(params);
        if (s < sizing) {
            params->MinRandomPacketSize = static_cast<int32_t>(sizing);
            s = sizing;
        }
    } else if (sizing > params->PacketSize) {
        params->PacketSize = sizing;
        s = sizing;
    }
    if (s > frameSize) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "Packet of %u bytes does not fit the %u-byte frame buffer\n", s,
                             frameSize);
        return 0;
    }
    std::memset(frame, 0, s);
    const uint8_t* to = destination != nullptr ? destination : kBroadcast;
    uint32_t payloadAt = 0;
    if (format == DGN_FORMAT_8023_LENGTH) {
        std::memcpy(frame, to, 6);
        std::memcpy(frame + 6, node->MacAddress, 6);
        DgnPutBe16(frame + 12, static_cast<uint16_t>(s - 14));
        payloadAt = 14;
    } else if (format == DGN_FORMAT_DIAGNOSTIC) {
        std::memcpy(frame, to, 6);
        std::memcpy(frame + 6, node->MacAddress, 6);
        DgnPutBe16(frame + 12, DGN_DIAGNOSTIC_ETHERTYPE);
        std::memcpy(frame + 18, DGN_DIAGNOSTIC_SIGNATURE, sizeof DGN_DIAGNOSTIC_SIGNATURE - 1);
        DgnPutBe32(frame + DGN_DIAGNOSTIC_LENGTH_OFFSET, s - 14);
        uint32_t sequence = 0;
        if (stack != nullptr) sequence = stack->PacketSequence++;
        DgnPutBe32(frame + DGN_DIAGNOSTIC_SEQUENCE_OFFSET, sequence);
        payloadAt = DGN_DIAGNOSTIC_HEADER_LENGTH;
    }
    _DgnFillPacketPayload(node, DgnPatternOf(params->PacketFormat), frame + payloadAt,
                          s - payloadAt, payloadBuffer, payloadLength);
    if (format == DGN_FORMAT_DIAGNOSTIC && params->CalculatePacketDataCrc)
        DgnPutBe32(frame + DGN_DIAGNOSTIC_CRC_OFFSET, _DgnComputeCrc32(frame, s));
    return static_cast<uint16_t>(s);
}

}  // namespace

uint16_t _DgnBuildTestPacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                             const uint8_t* destination, uint16_t payloadLength,
                             const void* payloadBuffer, uint8_t* frame) {
    if (node == nullptr || params == nullptr || frame == nullptr) return 0;
    uint8_t* at = frame;
    uint32_t room = DGN_MAX_FRAME_SIZE;
    if (params->AddFabricTag) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Enabling FTAG generation\n");
        const uint32_t* tag = node->HeaderStack != nullptr ? node->HeaderStack->FabricTag : nullptr;
        DgnPutBe32(frame, tag != nullptr ? tag[0] : 0);
        DgnPutBe32(frame + 4, tag != nullptr ? tag[1] : 0);
        SetAdapterFabricTag(node, 1);
        at += 8;
        room -= 8;
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "DISABLING FTAG generation\n");
        SetAdapterFabricTag(node, 0);
    }
    const uint32_t format = DgnFormatOf(params->PacketFormat);
    uint16_t length = 0;
    if (IsDirect(format)) {
        length =
            BuildDirect(node, params, format, destination, payloadLength, payloadBuffer, at, room);
    } else if (IsFcoe(format)) {
        if (node->HeaderStack != nullptr) {
            if (!params->EnableCustomProtocolInfo) _DgnClearPacketHeaders(node);
            DGN_PACKET_HEADER* record = _DgnAddPacketHeader(node, format);
            if (record != nullptr && destination != nullptr)
                std::memcpy(record->Header, destination, 6);
            uint32_t crc = 0;
            length = _DgnBuildFcoePacketInto(node, params, &crc, at, room);
            ++node->HeaderStack->PacketSequence;
        }
    } else if (format == DGN_HEADER_AH || format == DGN_HEADER_ESP) {
        length = _DgnBuildIpsecTestPacketInto(node, params, destination, payloadLength,
                                              payloadBuffer, DGN_HEADER_TCP, at, room);
    } else {
        if (_DgnSetupHeadersForFormat(node, params, destination) == PAX_SUCCESS)
            length = _DgnBuildPacketFromHeadersInto(node, params, payloadBuffer, payloadLength, at,
                                                    room);
    }
    if (length != 0 && params->AddFabricTag) length = static_cast<uint16_t>(length + 8);
    return length;
}

uint16_t _DgnBuildPacketOfFormat(DGN_ADAPTER_NODE* node, const uint8_t* destination,
                                 uint32_t format, uint32_t pattern, uint32_t size,
                                 const void* payloadBuffer, uint16_t payloadLength,
                                 uint8_t* frame) {
    if (node == nullptr || frame == nullptr) return 0;
    DGN_TXRX_PARAMETERS* params = DgnAllocateTxrxParameters(1);
    if (params == nullptr) return 0;
    params->PacketFormat = 0xFF000000u | (format & 0xFF) << 16 | (pattern & 0xFFFF);
    params->PacketSize = size;
    const uint16_t length =
        DgnBuildTestPacket(node, params, destination, payloadLength, payloadBuffer, frame);
    PaxFreeAllocatedMemory(params, __FILE__, __LINE__);
    return length;
}

PaxStatus _DgnLoadTransmitRing(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               const uint8_t* destination) {
    if (node == nullptr || params == nullptr || destination == nullptr)
        return PAX_INVALID_PARAMETER;
    auto* buffer = static_cast<uint8_t*>(PaxAllocateMemory(DGN_MAX_FRAME_SIZE, __FILE__, __LINE__));
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t ring = 0;
    PaxGetTransmitRingSize(node->AdapterHandle, &ring);
    for (uint32_t i = 0; i <= ring; ++i) {
        const uint16_t length = _DgnBuildTestPacket(node, params, destination, 0, nullptr, buffer);
        uint32_t countArgument = i == 0 ? 0xFFFFFFFFu : ring - i + 1;
        const PaxStatus status =
            PaxLoadPackets(node->AdapterHandle, PaxGetCurrentTransmitQueue(node->AdapterHandle),
                           buffer, length, length, &countArgument);
        if (status != PAX_SUCCESS)
            PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
                                 "Loading ring of packets failed with PAX status: %s\n",
                                 PaxGetStatusCodeText(status));
    }
    PaxFreeAllocatedMemory(buffer, __FILE__, __LINE__);
    return PAX_SUCCESS;
}

// ---- The parameter record and the public builders -----------------------------------------

DGN_TXRX_PARAMETERS* DgnAllocateTxrxParameters(uint8_t defaults) {
    auto* params = static_cast<DGN_TXRX_PARAMETERS*>(
        PaxAllocateMemory(static_cast<uint32_t>(sizeof(DGN_TXRX_PARAMETERS)), __FILE__, __LINE__));
    if (params != nullptr && defaults == 1) {
        params->ClearStatsCounts = 1;
        params->PacketFormat = DGN_DEFAULT_PACKET_FORMAT;
    }
    return params;
}

uint16_t DgnBuildTestPacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                            const uint8_t* destination, uint16_t payloadLength,
                            const void* payloadBuffer, uint8_t* frame) {
    if (node == nullptr || params == nullptr || frame == nullptr) return 0;
    if (payloadLength > DGN_MAX_FRAME_SIZE) payloadLength = DGN_MAX_FRAME_SIZE;
    return _DgnBuildTestPacket(node, params, destination != nullptr ? destination : kBroadcast,
                               payloadLength, payloadBuffer, frame);
}

uint16_t DgnBuildTestPacketWithFormat(DGN_ADAPTER_NODE* node, const uint8_t* destination,
                                      uint32_t format, uint32_t pattern, uint32_t size,
                                      const void* payloadBuffer, uint16_t payloadLength,
                                      uint8_t* frame) {
    if (node == nullptr || frame == nullptr) return 0;
    return _DgnBuildPacketOfFormat(node, destination != nullptr ? destination : kBroadcast, format,
                                   pattern, size, payloadBuffer, payloadLength, frame);
}
