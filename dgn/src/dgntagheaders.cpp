// The custom tag kinds of the stack: SIA and CTSL2, which take the place of the Ethernet header,
// and CTSL3 between the IP and the transport header. Their sizes come from the adapter's offload
// registers when they are pushed, so a frame matches what the hardware was set up for; a
// register value beyond what a tag can carry is logged and taken as 0.
#include <cstring>

#include "dgn/src/dgnpacketkinds.h"
#include "dgn/src/dgnstatus.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kCtsl2MaximumLength = 32;
constexpr uint32_t kCtsl3MaximumWords = 15;
constexpr uint32_t kSiaMaximumSkip = 30;

struct TagRegisters {
    uint32_t First = 0, Second = 0;
    uint32_t Shift1 = 0, Shift2 = 0, Shift3 = 0;
    bool Read = false;
};

TagRegisters ReadRegisters(DGN_ADAPTER_NODE* node, uint32_t feature) {
    TagRegisters t;
    if (node->AdapterHandle == nullptr) return t;
    uint32_t unused = 0;
    t.First = feature;
    t.Read = PaxGetTagOffloadRegisters(node->AdapterHandle, &t.First, &t.Second, &t.Shift1,
                                       &t.Shift2, &t.Shift3, &unused) == PAX_SUCCESS;
    if (!t.Read) t.First = t.Second = 0;
    return t;
}

uint32_t Field(uint32_t value, uint32_t mask, uint32_t shift) {
    return shift < 32 ? (value & mask) >> shift : 0;
}

// A register value a tag cannot carry (limit or more) is logged and taken as 0.
uint32_t WithinLimit(uint32_t n, uint32_t limit, const char* error, const char* value) {
    if (n < limit) return n;
    constexpr uint32_t kLog = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
    PaxPrintDebugMessage(kLog, "%s", error);
    PaxPrintDebugMessage(kLog, value, static_cast<int>(n));
    return 0;
}

uint32_t VlanTags() {
    _DgnSeedRandom();
    return _DgnRandom() % 3;
}

// v VLAN tags: VLAN 100, the first of two VLAN 30.
uint32_t PutVlanTags(uint8_t* at, uint32_t v) {
    for (uint32_t i = 0; i < v; ++i) {
        DgnPutBe16(at + 4 * i, 0x8100);
        DgnPutBe16(at + 4 * i + 2, (v == 2 && i == 0) ? 0x001E : 0x0064);
    }
    return 4 * v;
}

uint32_t PutCountingWords(uint8_t* at, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) DgnPut16(at + 2 * i, static_cast<uint16_t>(i));
    return 2 * n;
}

uint32_t SiaLength(const DGN_TAG_FIELDS& t) {
    uint32_t length = 14 + 4 * t.VlanCount + 2 * t.FieldCount;
    if (t.ReserveIp) length += 4 + (t.TagType == 0x0800 ? 20 : 40);
    if (!t.NoNextProtocol) length += 2;
    return length;
}

// ---- Fillers --------------------------------------------------------------------------------

void FillCtsl2(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK* stack, DGN_PACKET_HEADER* r,
               uint32_t index) {
    const TagRegisters regs = ReadRegisters(node, DGN_FEATURE_CTSL2);
    const uint32_t n = WithinLimit(Field(regs.First, 0x7C0000, regs.Shift1), kCtsl2MaximumLength,
                                   "Error: CTSL2 CMD Tag Length exceed the maximum allowed. Set it "
                                   "to zero to prevent a crash\n",
                                   "CmdTagLength = %d\n");
    DGN_TAG_FIELDS& t = r->Tag;
    t.VlanCount = VlanTags();
    t.FieldCount = n;
    t.TagType = static_cast<uint16_t>(regs.Second);
    t.NextProtocol = _DgnGetTagNextProtocol(stack, index);
    if (node->AdapterHandle != nullptr) PaxSetDoubleVlan(node->AdapterHandle, t.VlanCount == 2);
    std::memcpy(r->Header, node->MacAddress, 6);
    std::memset(r->Header + 6, 0xFF, 6);
    r->Length = 16 + 4 * t.VlanCount + 2 * n;
}

void FillCtsl3(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK* stack, DGN_PACKET_HEADER* r,
               uint32_t index) {
    const TagRegisters regs = ReadRegisters(node, DGN_FEATURE_CTSL3);
    const uint32_t n =
        WithinLimit(Field(regs.Second, 0x780000, regs.Shift1), kCtsl3MaximumWords + 1,
                    "Error: CTSL3 CMD Tag Length exceed the maximum allowed. Set it "
                    "to zero to prevent a crash\n",
                    "CmdTagLength = %d,\n");
    DGN_TAG_FIELDS& t = r->Tag;
    t.FieldCount = n;
    t.PortByte = static_cast<uint8_t>(regs.Second);
    t.FirstWord = regs.First;
    t.NextProtocol = _DgnGetTagNextProtocol(stack, index);
    uint8_t* h = r->Header;
    DgnPut32(h, regs.First);
    DgnPut32(h + 4, 0x02DA5487);
    DgnPut64(h + 8, static_cast<uint64_t>(t.PortByte) << 56 | 0x02DA5487);
    for (uint32_t i = 0; i < n; ++i)
        DgnPut32(h + 16 + 4 * i, i == 0 ? (static_cast<uint32_t>(t.NextProtocol) << 24) + 1 : i);
    r->Length = 16 + 4 * n;
}

void FillSia(DGN_ADAPTER_NODE* node, DGN_HEADER_STACK* stack, DGN_PACKET_HEADER* r,
             uint32_t index) {
    const TagRegisters regs = ReadRegisters(node, DGN_FEATURE_SIA);
    const uint32_t n = WithinLimit(Field(regs.First, 0x7C0000, regs.Shift1), kSiaMaximumSkip,
                                   "Error: SIA Skip Length exceed the maximum allowed. Set it to "
                                   "zero to prevent a crash\n",
                                   "SiaSkipLength = %d\n");
    DGN_TAG_FIELDS& t = r->Tag;
    t.ReserveIp = static_cast<uint8_t>(Field(regs.First, 0x10000, regs.Shift2) != 0);
    t.NoNextProtocol = static_cast<uint8_t>(Field(regs.First, 0x20000, regs.Shift3) != 0);
    t.FieldCount = n;
    t.VlanCount = VlanTags();
    t.NextProtocol = _DgnGetTagNextProtocol(stack, index);
    t.TagType = t.ReserveIp ? t.NextProtocol : 0x8847;
    if (node->AdapterHandle != nullptr) {
        PaxSetDoubleVlan(node->AdapterHandle, t.VlanCount == 2);
        _DgnSetSiaRegisters(node->AdapterHandle, t.VlanCount > 0 ? 100 : 0, t.TagType,
                            t.ReserveIp ? 0x8848 : 0);
    }
    std::memcpy(r->Header, node->MacAddress, 6);
    std::memset(r->Header + 6, 0xFF, 6);
    r->Length = SiaLength(t);
}

// ---- Lengths ------------------------------------------------------------------------------------

uint32_t LengthCtsl2(DGN_ADAPTER_NODE*, DGN_HEADER_STACK* stack, uint32_t index) {
    const DGN_TAG_FIELDS& t = stack->Headers[index].Tag;
    return 16 + 4 * t.VlanCount + 2 * t.FieldCount;
}

uint32_t LengthCtsl3(DGN_ADAPTER_NODE*, DGN_HEADER_STACK* stack, uint32_t index) {
    return 16 + 4 * stack->Headers[index].Tag.FieldCount;
}

uint32_t LengthSia(DGN_ADAPTER_NODE*, DGN_HEADER_STACK* stack, uint32_t index) {
    return SiaLength(stack->Headers[index].Tag);
}

// ---- Placement ------------------------------------------------------------------------------

PaxStatus PlaceCtsl2(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    const DGN_TAG_FIELDS& t = r->Tag;
    if (t.NextProtocol != 0x0800 && t.NextProtocol != 0x86DD)
        return _DgnMakeStatus(DGN_HEADER_TYPE_INVALID);
    uint8_t bytes[DGN_HEADER_BYTES] = {};
    std::memcpy(bytes, r->Header, 12);
    uint32_t at = 12 + PutVlanTags(bytes + 12, t.VlanCount);
    DgnPutBe16(bytes + at, t.TagType);
    at += 2;
    at += PutCountingWords(bytes + at, t.FieldCount);
    DgnPutBe16(bytes + at, t.NextProtocol);
    return _DgnPlaceBytes(p, bytes, at + 2);
}

PaxStatus PlaceCtsl3(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    if (p.IpVersion != 4 && p.IpVersion != 6) return _DgnMakeStatus(DGN_HEADER_TYPE_INVALID);
    return _DgnPlaceRecord(p, r);
}

PaxStatus PlaceSia(DgnPlacement& p, DGN_PACKET_HEADER* r) {
    const DGN_TAG_FIELDS& t = r->Tag;
    if (t.TagType != 0x8847 && t.TagType != 0x0800 && t.TagType != 0x86DD)
        return _DgnMakeStatus(DGN_HEADER_TYPE_INVALID);
    uint8_t bytes[DGN_HEADER_BYTES] = {};
    std::memcpy(bytes, r->Header, 12);
    uint32_t at = 12 + PutVlanTags(bytes + 12, t.VlanCount);
    DgnPutBe16(bytes + at, t.TagType);
    at += 2;
    if (t.ReserveIp) {
        const bool v4 = t.TagType == 0x0800;
        const DGN_PACKET_HEADER* ip =
            _DgnFirstRecordOfType(p.Stack, v4 ? DGN_HEADER_IPV4 : DGN_HEADER_IPV6);
        uint8_t* copy = bytes + at;
        if (ip != nullptr) std::memcpy(copy, ip->Header, v4 ? 20 : 40);
        if (v4) {
            // The copy carries no options: its header length is 5 words, whatever the stacked
            // header's; its type of service stays that header's.
            DgnPut16(copy, static_cast<uint16_t>(0x4500 | (DgnGet16(copy) & 0x00FF)));
            DgnPut16(copy + 8, 255 << 8 | 47);
            _DgnSwapIpv4Header(copy);
            at += 20;
        } else {
            copy[6] = 47;
            _DgnSwapIpv6Header(copy);
            at += 40;
        }
        const uint8_t reserve[4] = {0x00, 0x00, 0x88, 0x48};
        std::memcpy(bytes + at, reserve, 4);
        at += 4;
    }
    at += PutCountingWords(bytes + at, t.FieldCount);
    if (!t.NoNextProtocol) {
        DgnPutBe16(bytes + at, t.NextProtocol);
        at += 2;
    }
    return _DgnPlaceBytes(p, bytes, at);
}

void SwapCtsl3(DGN_ADAPTER_NODE*, DGN_PACKET_HEADER* r, uint8_t* h) {
    DgnSwap32At(h);
    DgnSwap32At(h + 4);
    DgnSwap64At(h + 8);
    for (uint32_t i = 0; i < r->Tag.FieldCount; ++i) DgnSwap32At(h + 16 + 4 * i);
}

}  // namespace

const DgnHeaderKind kDgnTagHeaderKinds[] = {
    {DGN_HEADER_CTSL2, FillCtsl2, LengthCtsl2, PlaceCtsl2, nullptr},
    {DGN_HEADER_CTSL3, FillCtsl3, LengthCtsl3, PlaceCtsl3, SwapCtsl3},
    {DGN_HEADER_SIA, FillSia, LengthSia, PlaceSia, nullptr},
    {0, nullptr, nullptr, nullptr, nullptr},
};

PaxStatus _DgnSetSiaRegisters(PaxAdapterHandle handle, uint16_t vlanId, uint16_t type,
                              uint16_t reserve) {
    uint32_t first = DGN_FEATURE_SIA, second = 0, s1 = 0, s2 = 0, s3 = 0, unused = 0;
    PaxGetTagOffloadRegisters(handle, &first, &second, &s1, &s2, &s3, &unused);
    first = (first & 0xFFFF0000u) | reserve;
    second = (second & 0xF0000000u) | static_cast<uint32_t>(vlanId & 0x0FFF) << 16 | type;
    return PaxSetSiaOffloadRegisters(handle, first, second);
}

void _DgnSwapCtsl3Header(DGN_ADAPTER_NODE* node, uint8_t* header) {
    if (node == nullptr || header == nullptr) return;
    DGN_PACKET_HEADER* r = _DgnFirstRecordOfType(node->HeaderStack, DGN_HEADER_CTSL3);
    DGN_PACKET_HEADER none{};
    SwapCtsl3(node, r != nullptr ? r : &none, header);
}

uint16_t _DgnGetCustomHeaderLength(DGN_ADAPTER_NODE* node, uint32_t flags) {
    if (node == nullptr || node->HeaderStack == nullptr) return 0;
    const struct {
        uint32_t Flag, Type;
    } kTags[] = {{DGN_FEATURE_CTSL2, DGN_HEADER_CTSL2},
                 {DGN_FEATURE_CTSL3, DGN_HEADER_CTSL3},
                 {DGN_FEATURE_SIA, DGN_HEADER_SIA}};
    for (const auto& tag : kTags) {
        if ((flags & tag.Flag) == 0) continue;
        const DGN_PACKET_HEADER* r = _DgnFirstRecordOfType(node->HeaderStack, tag.Type);
        if (r != nullptr) return static_cast<uint16_t>(r->Length);
    }
    return 0;
}
