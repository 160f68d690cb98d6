// The 10 GbE family's hardware-health and memory tests (tenx_health_diag.h).
#include "pax/adapters/module3/tenx_health_diag.h"

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_phy.h"
#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnfeaturetests.h"
#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module3/tenx_diag_tests.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;

constexpr uint32_t kEsdp = 0x20;
constexpr uint32_t kSdp1Output = 0x200, kFanFailure = 0x2;
constexpr uint32_t kRxEccSwitch = 0x3F70, kTxEccSwitch = 0xCF70;
constexpr uint32_t kDmacControl = 0x2400, kDmacEnable = 0x80000000, kDmacWatchdog = 0xFFFF;

uint32_t Register(PaxAdapterHandle h, uint32_t offset) {
    uint32_t v = 0;
    PaxReadMacRegister32(h, offset, &v);
    return v;
}

// Whether the port's device id is one the family's table gives the property (TENX_DEVF_*).
bool DeviceHas(PaxAdapterHandle h, uint32_t property) {
    const PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    const tenx_device_id_row* row =
        adapter != nullptr ? tenx_find_device_id(adapter->DeviceId) : nullptr;
    return row != nullptr && (row->flags & property) != 0;
}

void SetEcc(PaxAdapterHandle h, uint32_t on) {
    PaxWriteMacRegister32(h, kRxEccSwitch, on);
    PaxWriteMacRegister32(h, kTxEccSwitch, on);
}

}  // namespace

PaxStatus _DgnTenxTestFan(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    if (_DgnTenxPhyType(h) != TENX_PHY_TNX || !DeviceHas(h, TENX_DEVF_FAN))
        return PAX_NOT_IMPLEMENTED;
    uint32_t pins = Register(h, kEsdp);
    // SDP1 driven as an output reads what was written, not the fan.
    if ((pins & kSdp1Output) != 0) {
        PaxWriteMacRegister32(h, kEsdp, pins & ~kSdp1Output);
        pins = Register(h, kEsdp);
    }
    return (pins & kFanFailure) != 0 ? _DgnMakeStatus(DGN_FAN_FAILED) : PAX_SUCCESS;
}

PaxStatus _DgnTenxTestOverheat(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t phy = _DgnTenxPhyType(h);
    if (phy == TENX_PHY_TNX && DeviceHas(h, TENX_DEVF_FAN)) return DgnTestFan(node);
    if (phy == TENX_PHY_TNX && DeviceHas(h, TENX_DEVF_OVERTEMP_CHECK))
        return tenx_tn_check_overtemp(_PaxTenxHw(h)) != 0 ? _DgnMakeStatus(DGN_ADAPTER_OVERHEATED)
                                                          : PAX_SUCCESS;
    if (phy == TENX_PHY_BASE_T_1) {
        bool overheated = false;
        return PaxCheckOverheating(h, &overheated) == PAX_SUCCESS && overheated
                   ? _DgnMakeStatus(DGN_ADAPTER_OVERHEATED)
                   : PAX_SUCCESS;
    }
    return PAX_NOT_IMPLEMENTED;
}

PaxStatus _DgnTenxTestFifo(DGN_ADAPTER_NODE* node, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t result = 0;
    PaxStatus status = _DgnGenericTestFifo(node, cancel);
    if (status == PAX_SUCCESS) status = _DgnTenxTestFifoShorts(node, &result);
    if (status == PAX_SUCCESS) status = _DgnTenxTestFifoEcc(node, &result);
    return status;
}

PaxStatus _DgnTenxTestFifoShorts(DGN_ADAPTER_NODE* node, uint32_t*) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t dwords = PaxGetFifoSize(h) / 4;
    PaxPrintDebugMessage(kLine,
                         "Starting memory shorts test. Writing 0x1, 0x10, 0x100 etc to each "
                         "memory DWORD and reading it back.\n");
    for (uint32_t i = 0; i < dwords; ++i) {
        for (uint32_t j = 0; j < 8; ++j) {
            const uint32_t written = 1u << (4 * j);
            uint32_t read = 0;
            PaxWriteFifo32(h, i, written);
            PaxReadFifo32(h, i, &read);
            if (read != written) {
                PaxPrintDebugMessage(
                    kFailure,
                    " Error: Expected 0x%08x but read 0x%08X from DWORD offset %d in FIFO\n",
                    written, read, i);
                return _DgnMakeStatus(DGN_FIFO_TEST_FAILED);
            }
        }
    }
    PaxPrintDebugMessage(kLine, "Completed memory shorts test\n");
    return PAX_SUCCESS;
}

PaxStatus _DgnTenxTestFifoEcc(DGN_ADAPTER_NODE* node, uint32_t*) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t dwords = PaxGetFifoSize(h) / 4;
    PaxResetAdapter(h);
    if (PaxGetAdapterMacType(h) == PAX_MAC_TENX_TARKA) return PAX_SUCCESS;
    PaxPrintDebugMessage(kLine, "Starting ECC test.\n");
    const uint32_t rxEcc = Register(h, kRxEccSwitch), txEcc = Register(h, kTxEccSwitch);
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t i = 0; i < dwords && status == PAX_SUCCESS; i += 8) {
        // A word written with the check off carries no code: the check on must hide it.
        SetEcc(h, 0);
        PaxWriteFifo32(h, i, 1);
        SetEcc(h, 1);
        PaxSleepMicroseconds(2);
        uint32_t read = 0;
        PaxReadFifo32(h, i, &read);
        if (read != 0) {
            PaxPrintDebugMessage(
                kFailure,
                " Error (ECC on): Expected 0 but read 0x%08X from DWORD offset %d in FIFO\n", read,
                i);
            status = _DgnMakeStatus(DGN_FIFO_TEST_FAILED);
            break;
        }
        SetEcc(h, 0);
        PaxSleepMicroseconds(2);
        PaxReadFifo32(h, i, &read);
        if (read != 1) {
            PaxPrintDebugMessage(
                kFailure,
                " Error (ECC on): Expected 1 but read 0x%08X from DWORD offset %d in FIFO\n", read,
                i);
            status = _DgnMakeStatus(DGN_FIFO_TEST_FAILED);
        }
    }
    // A failure part-way leaves the check switched; the port gets back the switches it had.
    PaxWriteMacRegister32(h, kRxEccSwitch, rxEcc);
    PaxWriteMacRegister32(h, kTxEccSwitch, txEcc);
    return status;
}

PaxStatus _DgnTenxTestDmac(DGN_ADAPTER_NODE* node) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxLinkSettings link{};
    link.Size = sizeof link;
    link.AutoNegAdvertisedSpeedDuplex = 128;
    link.ForcedSpeedDuplex = 128;
    link.LoopbackMode = 1;
    const uint32_t control = Register(h, kDmacControl);
    DGN_TXRX_PARAMETERS params{};
    params.PacketFormat = 0xFF010000;
    params.PacketsToSend = 100;
    params.PacketPacingMicrosecondValue = (control & kDmacWatchdog) * 64;
    params.IgnoreLinkStatus = 1;
    PaxWriteMacRegister32(h, kDmacControl, control | kDmacEnable);
    uint32_t cancel = 0;
    const PaxStatus status = DgnTestTransmit(node, params, &link, nullptr, 0, nullptr, &cancel);
    // Coalescing left on would hold the port's traffic back after the test.
    PaxWriteMacRegister32(h, kDmacControl, control);
    return status;
}

PaxStatus _DgnTenxTestTimeSync(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                               PaxLinkSettings* link, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxLinkSettings local{};
    if (link == nullptr) {
        if (_DgnGetDefaultLinkSettings(node, &local) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "Unable to get link settings!\n");
            return _DgnMakeStatus(DGN_TIMESYNC_TEST_FAILED);
        }
        const uint32_t phy = _DgnTenxPhyType(node->AdapterHandle);
        local.LoopbackMode = phy == TENX_PHY_INTERNAL_A || phy == TENX_PHY_INTERNAL_B ? 3 : 2;
        link = &local;
    }
    return _DgnGenericTestTimeSync(node, params, link, cancel);
}
