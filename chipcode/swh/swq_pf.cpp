// The switch host's physical-function operations.
#include "chipcode/swh/swq_pf.h"

#include "chipcode/swh/swq_mbx.h"
#include "chipcode/swh/swq_tlv.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kEntryMask = 0x10000;

// Function word of a fault block: bit 15 valid, bit 14 the PF, bits 8-13 the VF, bits 0-7 the
// fault's type. Writing the valid bit frees the block for the next fault.
constexpr uint32_t kFaultValid = 0x8000;
constexpr uint32_t kFaultPf = 0x4000;

constexpr uint32_t kEmulatedLportMap = 0xFF007000;

const swq_tlv_attr kErrorAttributes[] = {
    {SWQ_PF_ATTR_ID_ERR, SWQ_TLV_LE_STRUCT, 28},
    {SWQ_TLV_TABLE_END, 0, 0},
};
const swq_tlv_attr kLportMapAttributes[] = {
    {SWQ_PF_ATTR_ID_ERR, SWQ_TLV_LE_STRUCT, 28},
    {SWQ_PF_ATTR_ID_LPORT_MAP, SWQ_TLV_UNSIGNED, 4},
    {SWQ_TLV_TABLE_END, 0, 0},
};
const swq_tlv_attr kPvidAttributes[] = {
    {SWQ_PF_ATTR_ID_UPDATE_PVID, SWQ_TLV_UNSIGNED, 4},
    {SWQ_TLV_TABLE_END, 0, 0},
};

uint32_t Read(swq_hw* hw, uint32_t reg) {
    return PaxGetMacRegister32(hw->back, reg);
}

void Write(swq_hw* hw, uint32_t reg, uint32_t value) {
    PaxWriteMacRegister32(hw->back, reg, value);
}

}  // namespace

int32_t swq_get_fault_pf(swq_hw* hw, int32_t type, swq_fault* fault) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_get_fault_pf");
    if (type != SWQ_FAULT_BLOCK_PCA && type != SWQ_FAULT_BLOCK_THI && type != SWQ_FAULT_BLOCK_FUM)
        return SWQ_ERR_INVALID_ARGUMENT;
    const uint32_t block = static_cast<uint32_t>(type);
    const uint32_t function = Read(hw, block + 3);
    if ((function & kFaultValid) == 0) return SWQ_ERR_INVALID_ARGUMENT;
    fault->address = static_cast<uint64_t>(Read(hw, block + 1)) << 32 | Read(hw, block);
    fault->detail = Read(hw, block + 2);
    Write(hw, block + 3, kFaultValid);
    fault->func =
        (function & kFaultPf) != 0 ? 0 : static_cast<uint8_t>(1 + ((function >> 8) & 0x3F));
    fault->type = static_cast<uint8_t>(function);
    return SWQ_SUCCESS;
}

// ---- Logical ports
// --------------------------------------------------------------------------------

// A glort is the PF's when its fixed bits (the map's mask) are those of the map's first glort;
// without a map (0xFFFF) none is.
bool swq_glort_valid_pf(swq_hw* hw, uint16_t glort) {
    const uint32_t map = hw->mac.dglort_map;
    const uint16_t mask = static_cast<uint16_t>(map >> 16);
    return (glort & mask) == (map & 0xFFFF);
}

int32_t swq_request_lport_map_pf(swq_hw* hw) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_request_lport_map_pf");
    if (hw->sm_emulated != 0) {
        // Where no switch manager answers, the PF plants the answer in its window.
        const uint32_t peer = Read(hw, SWQ_SM_MBX_PEER);
        if ((peer & 0xFFF) == 1) {
            uint32_t reply[3] = {};
            swq_tlv_msg_init(reply, SWQ_PF_MSG_ID_LPORT_MAP);
            swq_tlv_attr_put_value(reply, SWQ_PF_ATTR_ID_LPORT_MAP, kEmulatedLportMap, 4);
            for (uint32_t i = 0; i < 3; ++i) Write(hw, SWQ_SM_MBX_PEER + 1 + i, reply[i]);
            Write(hw, SWQ_SM_MBX_PEER, peer + 3);
        }
    }
    uint32_t msg[1] = {};
    swq_tlv_msg_init(msg, SWQ_PF_MSG_ID_LPORT_MAP);
    return hw->mbx.ops.enqueue_tx(hw, &hw->mbx, msg);
}

// ---- Messages of the switch manager -------------------------------------------------------------

int32_t swq_msg_lport_map_pf(swq_hw* hw, uint32_t** results, swq_mbx_info* /*mbx*/) {
    uint32_t map = 0;
    const int32_t err = swq_tlv_attr_get_value(results[SWQ_PF_ATTR_ID_LPORT_MAP], &map, 4);
    if (err != 0) return err;
    const uint16_t glort = static_cast<uint16_t>(map);
    const uint16_t mask = static_cast<uint16_t>(map >> 16);
    // The mask must be a run of ones ending at bit 15 that leaves the first glort's free bits 0.
    if (mask == 0 || (glort & ~mask) != 0 || static_cast<uint16_t>((mask & -mask) + mask) != 0)
        return SWQ_ERR_INVALID_ARGUMENT;
    hw->mac.dglort_map = map;
    return SWQ_SUCCESS;
}

int32_t swq_msg_update_pvid_pf(swq_hw* hw, uint32_t** results, swq_mbx_info* /*mbx*/) {
    if (results[SWQ_PF_ATTR_ID_UPDATE_PVID] == nullptr) return SWQ_ERR_INVALID_ARGUMENT;
    uint32_t value = 0;
    const int32_t err = swq_tlv_attr_get_value(results[SWQ_PF_ATTR_ID_UPDATE_PVID], &value, 4);
    if (err != 0) return err;
    const uint16_t glort = static_cast<uint16_t>(value);
    const uint16_t pvid = static_cast<uint16_t>(value >> 16);
    if (!swq_glort_valid_pf(hw, glort) || pvid >= 4096) return SWQ_ERR_INVALID_ARGUMENT;
    hw->mac.default_vid = pvid;
    return SWQ_SUCCESS;
}

int32_t swq_msg_err_pf(swq_hw* hw, uint32_t** results, swq_mbx_info* /*mbx*/) {
    uint32_t words[7] = {};
    const int32_t err =
        swq_tlv_attr_get_le_struct(results[SWQ_PF_ATTR_ID_ERR], words, sizeof words);
    if (err != 0) return err;
    hw->sm_error.status = static_cast<int32_t>(words[0]);
    for (uint32_t i = 0; i < 3; ++i) {
        hw->sm_error.tables[i].used = words[1 + 2 * i];
        hw->sm_error.tables[i].avail = words[2 + 2 * i];
    }
    return SWQ_SUCCESS;
}

const swq_msg_handler swq_pf_msg_table[] = {
    {SWQ_PF_MSG_ID_XCAST_MODES, kErrorAttributes, swq_msg_err_pf},
    {SWQ_PF_MSG_ID_MAC_UPDATE, kErrorAttributes, swq_msg_err_pf},
    {SWQ_PF_MSG_ID_LPORT_MAP, kLportMapAttributes, swq_msg_lport_map_pf},
    {SWQ_PF_MSG_ID_LPORT_CREATE, kErrorAttributes, swq_msg_err_pf},
    {SWQ_PF_MSG_ID_LPORT_DELETE, kErrorAttributes, swq_msg_err_pf},
    {SWQ_PF_MSG_ID_UPDATE_PVID, kPvidAttributes, swq_msg_update_pvid_pf},
    {SWQ_TLV_TABLE_END, nullptr, swq_tlv_msg_error},
};

const swq_msg_handler swq_pf_vf_msg_table[] = {
    {SWQ_TLV_MSG_ID_TEST, swq_tlv_msg_test_attr, swq_tlv_msg_test},
    {SWQ_TLV_TABLE_END, nullptr, swq_tlv_msg_error},
};
