// The 10 GbE family's hooks of the generic checksum and SCTP tests: the receive checksum
// descriptor check (slot 13) and the SCTP CRC judgement (slot 16).
#include "dgn/src/dgnchecksum.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "pax/adapters/module3/tenx_diag_tests.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint8_t kLegacyIpError = 1u << 7;  // IPE of the legacy errors byte
constexpr uint32_t kSctpPacket = 1u << 10;   // descriptor word 0: the packet type says SCTP
constexpr uint32_t kL4Checked = 1u << 5;     // word 2: the L4 checksum (or CRC) was checked
constexpr uint32_t kL4Error = 1u << 30;      // word 2: ... and found wrong
constexpr uint32_t kSctpTxFeature = 0x200000;
constexpr uint32_t kCtsl2 = 0x10000000, kSia = 0x40000000;

}  // namespace

PaxStatus _DgnTenxCheckRxChecksumDescriptor(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                                            void* /*ignored*/, uint8_t* passed) {
    return _DgnCheckLegacyRxChecksumDescriptor(node, params, kLegacyIpError, passed);
}

PaxStatus _DgnTenxSctpCrcCheck(DGN_ADAPTER_NODE* node, uint32_t status, uint32_t /*ignored*/,
                               uint32_t errors, uint32_t /*ignored*/, uint32_t expected,
                               void* frame, uint32_t pass) {
    const PaxStatus failed = _DgnMakeStatus(DGN_PACKET_FAILED_VALIDATION);
    if (node == nullptr || frame == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const PaxMacType mac = PaxGetAdapterMacType(h);
    if (mac < PAX_MAC_TENX_TARKE || mac >= PAX_MAC_TENX_VF) return failed;
    if ((status & kSctpPacket) == 0 || (errors & kL4Checked) == 0) {
        PaxPrintDebugMessage(kLine, "SCTP packet is not recognized.\n");
        return failed;
    }
    const bool crcError = (errors & kL4Error) != 0;
    const uint32_t features = PaxGetEnabledFeatures(h);
    if (features & kSctpTxFeature) {
        uint32_t l2 = 14;
        if (features & kCtsl2)
            l2 = _DgnGetCustomHeaderLength(node, kCtsl2);
        else if (features & kSia)
            l2 = _DgnGetCustomHeaderLength(node, kSia);
        return _DgnJudgeSctpTxCrc(static_cast<const uint8_t*>(frame) + l2 + 20 + 8, expected,
                                  crcError);
    }
    return _DgnJudgeSctpCrcErrorBit(pass, crcError);
}
