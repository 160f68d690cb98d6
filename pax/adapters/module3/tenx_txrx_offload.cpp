// The transmit offload fields of the 10 GbE advanced data descriptor and the context descriptor
// that goes before it: segmentation, checksums, SCTP and FCoE CRCs, MAC and IP security, time
// stamps and BCN, built from the enabled features and the adapter's offload settings. Only
// descriptor bits are made here; the transmit path sends the context when it is asked for.
#include "pax/adapters/module3/tenx_txrx_offload.h"

#include "pax/adapters/module3/tenx_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"

namespace {

constexpr uint32_t kContextKind = 0x200000 | 0x20000000;  // context type, descriptor extension
constexpr uint32_t kAdvancedDescriptor = 1;               // a 16-byte descriptor

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}
PaxMacType MacType(PaxAdapterHandle handle) {
    return Adapter(handle)->MacType;
}

// The context's header lengths: IP header in bits 0-8, MAC header from bit 9.
uint32_t Lengths(const PaxTenxOffloadFields& o) {
    return uint32_t{o.MacHeaderLength} << 9 | (o.IpHeaderLength & 0xFFu);
}

void LogDescriptor(const char* name, const uint32_t* d) {
    PaxPrintDebugMessage(0x38, "\n%s: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", name, d[1],
                         d[0], d[3], d[2]);
}

}  // namespace

PaxTenxOffloadFields _PaxTenxOffloadFields(PaxAdapterHandle handle) {
    const PaxOffloadSettings& s = Adapter(handle)->OffloadSettings;
    PaxTenxOffloadFields o{};
    o.OffloadFlags = s.HeaderFlags;
    o.MacHeaderLength = s.L2Length;
    o.IpHeaderLength = s.L3Length;
    o.IsIpv4 = s.IsIpv4;
    o.L4HeaderLength = s.L4Length;
    o.L4Type = s.L4Type;
    o.Mss = s.SegmentSize;
    o.PayloadLength = s.PayloadLength;
    o.IpSecLength = s.TrailerLength;
    o.FcoeLength = s.Reserved10;
    o.ContextWord1Byte2 = s.OuterIpLength;
    o.ContextWord1Byte3 = s.TunnelLength;
    return o;
}

PaxStatus SetupSctpCrcOffload(PaxAdapterHandle handle, uint32_t, uint32_t* d, uint32_t* c) {
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "In SetupSctpCrcOffload function\n");
    if (MacType(handle) < PAX_MAC_TENX_TARKE) return PAX_NOT_IMPLEMENTED;
    const PaxTenxOffloadFields o = _PaxTenxOffloadFields(handle);
    if (c != nullptr) {
        if (o.IsIpv4 == 1) c[2] |= 0x400;
        c[2] |= 0x1000 | kContextKind;
        c[0] |= Lengths(o);
        PaxPrintDebugMessage(0x38, "\nContextDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n",
                             c[1], c[0], c[3], c[2]);
    }
    if (d != nullptr) {
        d[3] |= 0x200;
        if (PaxGetEnabledFeatures(handle) & 0x1) d[3] |= 0x100;
        d[2] |= 0x2000000;
        LogDescriptor("DataDesc", d);
    }
    return PAX_SUCCESS;
}

PaxStatus SetupFcoeCrcOffload(PaxAdapterHandle handle, uint32_t, uint32_t* d, uint32_t* c) {
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "In SetupFcoeCrcOffload function\n");
    if (MacType(handle) < PAX_MAC_TENX_TARKE) return PAX_NOT_IMPLEMENTED;
    const PaxTenxOffloadFields o = _PaxTenxOffloadFields(handle);
    const uint16_t l = static_cast<uint16_t>(o.FcoeLength - 8);
    if (c != nullptr) {
        c[2] |= 0x8000;
        c[0] |= (l & 0x1FFu) | 0x3800;
        c[1] |= 0x1400 | 0x4000;
        c[2] |= kContextKind;
        LogDescriptor("ContextDesc", c);
    }
    if (d != nullptr) {
        d[2] |= 0x22000000 | 0x1000000 | 0x300000 | o.PayloadLength;
        d[3] |= 0x80 | uint32_t{l} << 14;
        LogDescriptor("DataDesc", d);
    }
    return PAX_SUCCESS;
}

PaxStatus SetupMacSecInDesc(PaxAdapterHandle handle, uint32_t, uint32_t* d) {
    if (d == nullptr) return PAX_INVALID_PARAMETER;
    if (MacType(handle) < PAX_MAC_TENX_TARKE) return PAX_NOT_IMPLEMENTED;
    d[2] |= 0x40000;
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Tx Desc in SetupMacSecInDesc function: ");
    PaxPrintDescriptor(d, kAdvancedDescriptor);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetupTimesyncInDescriptor(PaxAdapterHandle handle, uint32_t, uint32_t* d) {
    if (d == nullptr) return PAX_INVALID_PARAMETER;
    if (MacType(handle) < PAX_MAC_TENX_TARKE) return PAX_NOT_IMPLEMENTED;
    d[2] |= 0x80000;
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                         "Timesync Tx Desc - Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", d[1], d[0],
                         d[3], d[2]);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetupIpSecInDescriptor(PaxAdapterHandle handle, uint32_t, uint32_t* d,
                                         uint32_t* c) {
    if (d == nullptr || c == nullptr) return PAX_INVALID_PARAMETER;
    const PaxMacType mac = MacType(handle);
    if (mac < PAX_MAC_TENX_TARKE || mac >= PAX_MAC_TENX_VF) return PAX_NOT_IMPLEMENTED;
    const PaxTenxOffloadFields o = _PaxTenxOffloadFields(handle);
    d[3] |= 0x400;
    c[2] = o.IsIpv4 == 1 ? c[2] | 0x400 : c[2] & ~0x400u;
    c[2] = o.L4Type == 1 ? c[2] | 0x800 : c[2] & ~0x800u;
    c[2] |= kContextKind;
    c[0] |= Lengths(o);
    PaxIpSecSaEntry sa{};
    c[1] |= PaxGetCurrentIpSecSa(handle, &sa) & 0xFFu;
    c[2] |= o.IpSecLength & 0x1FFu;
    c[2] &= ~0x6000u;
    if (sa.Mode == 2) c[2] |= 0x6000;
    if (sa.Mode == 1) c[2] |= 0x2000;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetupBcnInDescriptor(PaxAdapterHandle handle, uint32_t, uint32_t* d,
                                       uint32_t* c) {
    if (d == nullptr || c == nullptr) return PAX_INVALID_PARAMETER;
    c[2] |= kContextKind;
    if (MacType(handle) < PAX_MAC_TENX_TARKE) return PAX_NOT_IMPLEMENTED;
    d[3] |= 0x80;
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Tx Desc: ");
    PaxPrintDescriptor(d, kAdvancedDescriptor);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetupOffloadInDescriptor(PaxAdapterHandle handle, uint32_t queue, uint32_t* d,
                                           uint32_t* c, uint8_t* contextWanted) {
    if (contextWanted != nullptr) *contextWanted = 1;
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(handle);
    if (iface == nullptr || iface->TxQueues == nullptr || queue >= iface->TxQueueCount ||
        iface->TxQueues[queue].DescriptorType != 1)
        return PAX_NOT_IMPLEMENTED;
    if (d == nullptr || c == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t f = PaxGetEnabledFeatures(handle);
    const PaxTenxOffloadFields o = _PaxTenxOffloadFields(handle);
    const uint32_t flags = o.OffloadFlags;
    PaxStatus result = PAX_NOT_IMPLEMENTED;

    if ((f & (0x2000 | 0x20000)) && (flags & 0x10)) {
        d[2] |= 0x82000000;
        d[3] |= 0x300 | uint32_t{o.PayloadLength} << 14;
        c[3] |= o.Mss << 16 | uint32_t{o.L4HeaderLength} << 8;
        if (o.IsIpv4 == 1) c[2] |= 0x400;
        if (o.L4Type == 1) c[2] |= 0x800;
        c[2] |= kContextKind;
        c[0] |= Lengths(o);
        result = PAX_SUCCESS;
    } else if ((f & 0x200000) && (flags & (0x10 | 0x20))) {
        result = SetupSctpCrcOffload(handle, queue, d, c);
    } else if (((f & 0x20000000) && (flags & 0x200)) || ((f & 0x4) && (flags & 0x10)) ||
               ((f & 0x8) && (flags & 0x20)) || ((f & 0x1) && (flags & (0x1 | 0x2)))) {
        if (f & (0x4 | 0x8)) d[3] |= 0x200;
        if (f & 0x1) d[3] |= 0x100;
        if (f & 0x20000000) d[3] |= 0x400;
        d[2] |= 0x2000000;
        if (o.IsIpv4 == 1) c[2] |= 0x400;
        if (o.L4Type == 1) c[2] |= 0x800;
        if (o.L4Type != 0 && o.L4Type != 1) c[2] |= 0x1000;
        c[2] |= kContextKind;
        c[0] |= Lengths(o);
        if (f & 0x20000000) {
            PaxPrintDebugMessage(0x38, "Setting up IPSec in descriptor for CTSL3 header\n");
            c[2] |= (o.IpSecLength & 0x1FFu) | 0x2000;
        }
        result = PAX_SUCCESS;
    }
    if ((f & 0x4000) && Adapter(handle)->TenxLansealConfiguration.TxMode != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Enabling MacSec in Hw\n");
        if (contextWanted != nullptr) *contextWanted = 0;
        result = SetupMacSecInDesc(handle, queue, d);
    } else if (f & 0x8000) {
        PaxPrintDebugMessage(0x38, "Setting up Ipsec offload in descriptor\n");
        result = _PaxTenxSetupIpSecInDescriptor(handle, queue, d, c);
    }
    if (f & 0x10000) {
        if (contextWanted != nullptr) *contextWanted = 0;
        PaxPrintDebugMessage(0x38, "Setting up Timesync offload in descriptor\n");
        result = _PaxTenxSetupTimesyncInDescriptor(handle, queue, d);
    }
    if (f & 0x80000) result = _PaxTenxSetupBcnInDescriptor(handle, queue, d, c);
    if (f & 0x800000) {
        PaxPrintDebugMessage(0x38, "Setting up Fcoe CRC offload in descriptor\n");
        result = SetupFcoeCrcOffload(handle, queue, d, c);
    }
    if ((flags & (0x800 | 0x1000)) && (f & (0x1 | 0x4 | 0x8 | 0x200000))) {
        const bool yorvaA = MacType(handle) == PAX_MAC_TENX_YORVAEM_A;
        if (flags & 0x800)
            d[2] |= yorvaA ? 0x4010000u : 0x30000u;
        else
            d[2] |= yorvaA ? 0x4000000u : 0x20000u;
        c[1] |= uint32_t{o.ContextWord1Byte2} << 16 | uint32_t{o.ContextWord1Byte3} << 24;
    }
    return result;
}
