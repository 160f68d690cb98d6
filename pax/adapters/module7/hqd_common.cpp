#include "pax/adapters/module7/hqd_common.h"

#include <cstddef>
#include <cstring>

#include "pax/adapters/module7/hqd_controlq.h"
#include "pax/adapters/module7/hqd_nvm.h"
#include "pax/adapters/module7/hqd_osdep.h"
#include "pax/src/paxdebug.h"

namespace {

constexpr uint32_t kEnterMask = 0x10000;
constexpr uint32_t kSelfTestBytes = 4096;
constexpr uint32_t kNvmOffsetLimitMask = 0xFF000000;
constexpr uint32_t kReadyBits = 0x18;
constexpr uint32_t kReadyPolls = 200;
constexpr uint32_t kPfResetPolls = 200;

void Put16(uint8_t* at, uint16_t value) {
    std::memcpy(at, &value, sizeof value);
}

void Put32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, sizeof value);
}

uint32_t Get32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

uint16_t BufferFlags(uint16_t length) {
    return static_cast<uint16_t>(HQD_AQ_FLAG_BUF |
                                 (length > HQD_AQ_LARGE_BUFFER ? HQD_AQ_FLAG_LB : 0));
}

int32_t NvmCommand(hqd_hw* hw, uint16_t opcode, uint8_t module_pointer, uint32_t offset,
                   uint16_t length, void* data, bool last_command, bool to_firmware,
                   const hqd_sq_cmd_details* details) {
    if ((offset & kNvmOffsetLimitMask) != 0) return HQD_ERR_PARAM;
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, opcode);
    uint8_t* p = hqd_desc_params(&desc);
    p[0] = last_command ? 1 : 0;
    p[1] = module_pointer;
    Put16(p + 2, length);
    Put32(p + 4, offset);
    if (data != nullptr && length != 0) {
        desc.flags |= BufferFlags(length);
        if (to_firmware) desc.flags |= HQD_AQ_FLAG_RD;
    }
    return hqd_sq_send_cmd(hw, &hw->adminq, &desc, data, data != nullptr ? length : 0, details);
}

int32_t ResetPf(hqd_hw* hw) {
    const uint32_t delay = hqd_rd32(hw, HQD_REG_RESET_DELAY) & 0x3F;
    uint32_t i = 0;
    while (i < delay && (hqd_rd32(hw, HQD_REG_RESET_STATUS) & 3) != 0) {
        hqd_msec_delay(100);
        ++i;
    }
    if (i == delay) {
        hqd_osdep_debug_print(hw, 0, "Global reset polling failed to complete.\n");
        return HQD_ERR_RESET_FAILED;
    }
    uint32_t attempt = 0;
    for (; attempt < kReadyPolls; ++attempt) {
        if ((hqd_rd32(hw, HQD_REG_MODULES_READY) & kReadyBits) == kReadyBits) {
            hqd_osdep_debug_print(hw, 0, "Core and Global modules ready. %d\n", attempt);
            break;
        }
        hqd_msec_delay(10);
    }
    if (attempt == kReadyPolls) {
        hqd_osdep_debug_print(hw, 0, "Wait for FW Reset complete timed out.  GLNVM_ULD = 0x%x\n",
                              hqd_rd32(hw, HQD_REG_MODULES_READY) & kReadyBits);
        return HQD_ERR_RESET_FAILED;
    }
    if (i == 0) {
        hqd_wr32(hw, HQD_REG_PF_RESET, hqd_rd32(hw, HQD_REG_PF_RESET) | 1);
        uint32_t polls = 0;
        for (; polls < kPfResetPolls; ++polls) {
            if ((hqd_rd32(hw, HQD_REG_PF_RESET) & 1) == 0) break;
            hqd_msec_delay(1);
        }
        if (polls == kPfResetPolls) {
            hqd_osdep_debug_print(hw, 0, "PF reset polling failed to complete.\n");
            return HQD_ERR_RESET_FAILED;
        }
    }
    return HQD_SUCCESS;
}

}  // namespace

int32_t hqd_set_mac_type(hqd_hw* hw) {
    hqd_osdep_debug_print(hw, 0, "hqd_set_mac_type\n");
    int32_t status = HQD_SUCCESS;
    if (hw->vendor_id == PAX_VENDOR_ID) {
        if (hw->device_id == HQD_DEV_ID_EARLY || hw->device_id == HQD_DEV_ID_EARLY_B) {
            hw->mac_type = HQD_MAC_EARLY;
            hw->slow_device = 1;
        } else {
            hw->mac_type = HQD_MAC_GENERIC;
        }
    } else {
        status = HQD_ERR_DEVICE_NOT_SUPPORTED;
    }
    hqd_osdep_debug_print(hw, 0, "hqd_set_mac_type found mac: %d, returns: %d\n", hw->mac_type,
                          status);
    return status;
}

int32_t hqd_init_hw(hqd_hw* hw) {
    hqd_osdep_debug_print(hw, 0, "hqd_init_hw");
    // The DMA path must work before anything depends on it.
    hqd_dma_mem probe{};
    if (hqd_osdep_alloc_dma(hw, &probe, kSelfTestBytes, 0) == nullptr) return HQD_ERR_RESET_FAILED;
    hqd_osdep_free_dma(hw, &probe);
    hqd_osdep_init_lock(&hw->lock);
    hqd_osdep_acquire_lock(&hw->lock);
    hqd_osdep_release_lock(&hw->lock);
    hqd_osdep_destroy_lock(&hw->lock);
    void* a = hqd_heap_alloc(kSelfTestBytes);
    if (a == nullptr) return HQD_ERR_NO_MEMORY;
    void* b = hqd_heap_alloc(2 * kSelfTestBytes);
    if (b == nullptr) {
        hqd_heap_free(a);
        return HQD_ERR_NO_MEMORY;
    }
    hqd_osdep_set(a, 0xFF, kSelfTestBytes, HQD_DMA_MEM);
    hqd_osdep_copy(b, a, kSelfTestBytes, HQD_DMA_TO_DMA);
    hqd_heap_free(a);
    hqd_heap_free(b);
    int32_t status = hqd_set_mac_type(hw);
    if (status != HQD_SUCCESS) return status;
    hw->identifier_a = static_cast<uint8_t>(hqd_rd32(hw, HQD_REG_IDENTIFIER_A) & 7);
    hw->identifier_b = static_cast<uint8_t>(hqd_rd32(hw, HQD_REG_IDENTIFIER_B) & 7);
    return hqd_init_nvm(hw);
}

int32_t hqd_reset(hqd_hw* hw, uint32_t type) {
    uint32_t bit = 0;
    switch (type) {
        case HQD_RESET_PF:
            return ResetPf(hw);
        case HQD_RESET_CORE:
            hqd_osdep_debug_print(hw, 0, "%s: CoreR requested\n", "hqd_reset");
            bit = 0x1;
            break;
        case HQD_RESET_GLOBAL:
            hqd_osdep_debug_print(hw, 0, "%s: GlobalR requested\n", "hqd_reset");
            bit = 0x2;
            break;
        case HQD_RESET_EMP:
            hqd_osdep_debug_print(hw, 0, "%s: EMP Reset requested\n", "hqd_reset");
            bit = 0x4;
            break;
        default:
            hqd_osdep_debug_print(hw, 0, "%s: Unknown RESET type requested\n", "hqd_reset");
            return HQD_ERR_UNKNOWN_RESET;
    }
    hqd_wr32(hw, HQD_REG_RESET_TRIGGER, hqd_rd32(hw, HQD_REG_RESET_TRIGGER) | bit);
    hqd_rd32(hw, HQD_REG_FLUSH);
    return HQD_SUCCESS;
}

int32_t hqd_aq_get_version(hqd_hw* hw, const hqd_sq_cmd_details* details) {
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, HQD_AQC_GET_VERSION);
    int32_t status = hqd_sq_send_cmd(hw, &hw->adminq, &desc, nullptr, 0, details);
    if (status == HQD_SUCCESS) {
        const uint8_t* p = hqd_desc_params(&desc);
        hw->fw_build = Get32(p + 4);
        hw->fw_major = p[9];
        hw->fw_minor = p[10];
        hw->api_major = p[13];
        hw->api_minor = p[14];
    }
    return status;
}

int32_t hqd_aq_request_resource(hqd_hw* hw, uint16_t resource, uint16_t access, uint32_t number,
                                uint64_t* timeout, const hqd_sq_cmd_details* details) {
    hqd_osdep_debug_print(hw, 0, "hqd_aq_request_resource");
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, HQD_AQC_REQUEST_RESOURCE);
    uint8_t* p = hqd_desc_params(&desc);
    Put16(p, resource);
    Put16(p + 2, access);
    Put32(p + 8, number & 0xFF);
    int32_t status = hqd_sq_send_cmd(hw, &hw->adminq, &desc, nullptr, 0, details);
    if (timeout != nullptr &&
        (status == HQD_SUCCESS || hw->adminq.send_last_retval == HQD_AQ_RC_EBUSY))
        *timeout = Get32(hqd_desc_params(&desc) + 4);
    return status;
}

int32_t hqd_aq_release_resource(hqd_hw* hw, uint16_t resource, uint32_t number,
                                const hqd_sq_cmd_details* details) {
    hqd_osdep_debug_print(hw, 0, "hqd_aq_release_resource");
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, HQD_AQC_RELEASE_RESOURCE);
    uint8_t* p = hqd_desc_params(&desc);
    Put16(p, resource);
    Put32(p + 8, number & 0xFF);
    return hqd_sq_send_cmd(hw, &hw->adminq, &desc, nullptr, 0, details);
}

int32_t hqd_aq_read_nvm(hqd_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                        void* data, bool last_command, const hqd_sq_cmd_details* details) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s\n", "hqd_aq_read_nvm");
    return NvmCommand(hw, HQD_AQC_NVM_READ, module_pointer, offset, length, data, last_command,
                      false, details);
}

int32_t hqd_aq_erase_nvm(hqd_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                         bool last_command, const hqd_sq_cmd_details* details) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s\n", "hqd_aq_erase_nvm");
    return NvmCommand(hw, HQD_AQC_NVM_ERASE, module_pointer, offset, length, nullptr, last_command,
                      false, details);
}

int32_t hqd_aq_update_nvm(hqd_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                          void* data, bool last_command, const hqd_sq_cmd_details* details) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s\n", "hqd_aq_update_nvm");
    return NvmCommand(hw, HQD_AQC_NVM_UPDATE, module_pointer, offset, length, data, last_command,
                      true, details);
}

// ---- Commands the chip code offers -------------------------------------------------------

namespace {

// Sends a command that carries no buffer.
int32_t Direct(hqd_hw* hw, hqd_aq_desc* desc, const hqd_sq_cmd_details* details) {
    return hqd_sq_send_cmd(hw, &hw->adminq, desc, nullptr, 0, details);
}

// Sends a command with a buffer; `to_firmware` when the buffer carries data to the firmware.
int32_t WithBuffer(hqd_hw* hw, hqd_aq_desc* desc, void* buffer, uint16_t size, bool to_firmware,
                   const hqd_sq_cmd_details* details) {
    if (buffer != nullptr && size != 0) {
        desc->flags |= BufferFlags(size);
        if (to_firmware) desc->flags |= HQD_AQ_FLAG_RD;
    }
    return hqd_sq_send_cmd(hw, &hw->adminq, desc, buffer, buffer != nullptr ? size : 0, details);
}

uint16_t Get16(const uint8_t* at) {
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

uint16_t NetworkOrder16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

uint32_t NetworkOrder32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

constexpr uint32_t kResourceEntryBytes = 6;
constexpr uint32_t kValueMask = 0x7FFFF;
constexpr uint32_t kElementNumberMask = 0x7FF;
constexpr uint16_t kElementAllocated = 0x8000;
constexpr uint32_t kLedPins = 12;
constexpr uint32_t kSdpPins = 8;

// One resource element through 0x0208 or 0x0209: {type, count 1, element}.
int32_t OneElement(hqd_hw* hw, uint16_t opcode, uint16_t type, uint16_t* element) {
    auto* entry = static_cast<uint8_t*>(hqd_heap_alloc(kResourceEntryBytes));
    if (entry == nullptr) return HQD_ERR_NO_MEMORY;
    Put16(entry, type);
    Put16(entry + 2, 1);
    Put16(entry + 4, *element);
    int32_t status = hqd_aq_alloc_free_resource(hw, 1, entry, kResourceEntryBytes, opcode, nullptr);
    if (status == HQD_SUCCESS) *element = Get16(entry + 4);
    hqd_heap_free(entry);
    return status;
}

// The packer's field table: where a field sits in the source record, its width there, and its
// bit width and lowest bit in the 32-byte context.
struct CtxField {
    uint32_t source;
    uint32_t width;
    uint32_t bits;
    uint32_t lowest;
};
#define HQD_CTX_FIELD(f, bits, lowest) \
    { offsetof(hqd_hw_ctx, f), sizeof(hqd_hw_ctx::f), bits, lowest }
const CtxField kCtxFields[] = {
    HQD_CTX_FIELD(head, 13, 0),           HQD_CTX_FIELD(next, 8, 13),
    HQD_CTX_FIELD(base, 57, 32),          HQD_CTX_FIELD(qlen, 13, 89),
    HQD_CTX_FIELD(rdylist, 7, 102),       HQD_CTX_FIELD(tphrdesc, 5, 109),
    HQD_CTX_FIELD(tphwdesc, 2, 114),      HQD_CTX_FIELD(tphdata, 1, 116),
    HQD_CTX_FIELD(tphhead, 1, 117),       HQD_CTX_FIELD(head_wb, 1, 119),
    HQD_CTX_FIELD(fc_ena, 4, 120),        HQD_CTX_FIELD(timesync, 2, 124),
    HQD_CTX_FIELD(alt_vlan, 1, 126),      HQD_CTX_FIELD(crc, 1, 127),
    HQD_CTX_FIELD(head_wb_addr, 14, 174), HQD_CTX_FIELD(flag_a, 1, 193),
    HQD_CTX_FIELD(flag_b, 1, 194),        HQD_CTX_FIELD(flag_c, 1, 195),
    HQD_CTX_FIELD(flag_d, 1, 196),        HQD_CTX_FIELD(flag_e, 1, 197),
    HQD_CTX_FIELD(prio, 3, 198),          {0, 0, 0, 0},
};
#undef HQD_CTX_FIELD

bool CtxWidthKnown(uint32_t width) {
    return width == 1 || width == 2 || width == 4 || width == 8;
}

uint64_t CtxMask(uint32_t bits) {
    return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
}

int32_t CheckCtxPlace(hqd_hw* hw, uint32_t index) {
    if (index >= HQD_HW_CTX_INDEXES || hw->pci_function >= HQD_HW_CTX_FUNCTIONS)
        return HQD_ERR_PARAM;
    return HQD_SUCCESS;
}

uint32_t CtxRegister(hqd_hw* hw, uint32_t index, uint32_t dword) {
    return HQD_REG_HW_CTX_BASE + hw->pci_function * HQD_HW_CTX_FUNCTION_STRIDE + index * 4 +
           dword * 4;
}

}  // namespace

int32_t hqd_aq_report_version(hqd_hw* hw, const hqd_driver_version* version,
                              const hqd_sq_cmd_details* details) {
    if (version == nullptr) return HQD_ERR_PARAM;
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, HQD_AQC_VERSION_REPORT);
    uint8_t* p = hqd_desc_params(&desc);
    p[0] = version->major;
    p[1] = version->minor;
    p[2] = version->build;
    p[3] = version->subbuild;
    uint16_t length = 0;
    while (length < sizeof version->text && version->text[length] != 0 &&
           version->text[length] < 0x80)
        ++length;
    uint8_t text[sizeof version->text];
    std::memcpy(text, version->text, length);
    return WithBuffer(hw, &desc, length != 0 ? text : nullptr, length, true, details);
}

int32_t hqd_aq_queue_shutdown(hqd_hw* hw, bool unloading) {
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, HQD_AQC_QUEUE_SHUTDOWN);
    Put32(hqd_desc_params(&desc), unloading ? 2 : 0);
    return Direct(hw, &desc, nullptr);
}

int32_t hqd_aq_discover_caps(hqd_hw* hw, void* buffer, uint16_t size, uint16_t* data_size,
                             uint16_t list_type, const hqd_sq_cmd_details* details) {
    if (list_type != HQD_AQC_LIST_FUNC_CAPS && list_type != HQD_AQC_LIST_DEV_CAPS)
        return HQD_ERR_PARAM;
    if (buffer == nullptr || size == 0) return HQD_ERR_PARAM;
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, list_type);
    int32_t status = WithBuffer(hw, &desc, buffer, size, false, details);
    if (status != HQD_SUCCESS) return status;
    if (data_size != nullptr) *data_size = desc.datalen;
    // Never more elements than the buffer holds, whatever count the reply names.
    uint32_t count = Get32(hqd_desc_params(&desc) + 4);
    if (count > size / HQD_CAPABILITY_ELEMENT) count = size / HQD_CAPABILITY_ELEMENT;
    hqd_parse_capabilities(hw, buffer, count, list_type);
    return HQD_SUCCESS;
}

void hqd_parse_capabilities(hqd_hw* hw, const void* elements, uint32_t count, uint16_t list_type) {
    const bool device = list_type == HQD_AQC_LIST_DEV_CAPS;
    if (!device && list_type != HQD_AQC_LIST_FUNC_CAPS) return;
    hqd_hw_capabilities* caps = device ? &hw->dev_caps : &hw->func_caps;
    const auto* bytes = static_cast<const uint8_t*>(elements);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes + i * HQD_CAPABILITY_ELEMENT;
        const uint16_t id = Get16(e);
        const uint32_t n = Get32(e + 4), l = Get32(e + 8), ph = Get32(e + 12);
        const bool on = n == 1;
        switch (id) {
            case 0x01:
                caps->switch_mode = n;
                hqd_osdep_debug_print(hw, 0, "HW Capability: Switch mode = %d\n", n);
                break;
            case 0x02:
                caps->management_mode = n;
                caps->mng_protocols = l;
                hqd_osdep_debug_print(hw, 0, "HW Capability: Manageability Mode = %d\n", n);
                hqd_osdep_debug_print(hw, 0, "HW Capability: Mgmt supported proto = %d\n", l);
                break;
            case 0x04:
                caps->os2bmc = n;
                hqd_osdep_debug_print(hw, 0, "HW Capability: OS2BMC = %d\n", n);
                break;
            case 0x05:
                caps->valid_functions = n;
                hqd_osdep_debug_print(hw, 0, "HW Capability: Valid Functions = %d\n", n);
                break;
            case 0x08:
                caps->wol_proxy_filters = n;
                caps->wol_proxy_element = l;
                for (uint32_t b = 0; b < 3; ++b) caps->wol_proxy_flags[b] = ((ph >> b) & 1) != 0;
                hqd_osdep_debug_print(hw, 0, "HW Capability: WOL proxy filters = %d\n", n);
                hqd_osdep_debug_print(hw, 0, "HW Capability: WOL proxy VSI seid = %d\n", l);
                break;
            case 0x12:
                caps->sr_iov = on;
                hqd_osdep_debug_print(hw, 0, "HW Capability: SR-IOV = %d\n", caps->sr_iov);
                break;
            case 0x13:
                caps->num_vfs = n;
                if (device) {
                    hqd_osdep_debug_print(hw, 0, "HW Capability: VFs exposed = %d\n", n);
                } else {
                    caps->vf_base_id = l;
                    hqd_osdep_debug_print(hw, 0, "HW Capability: VFs allocated = %d\n", n);
                    hqd_osdep_debug_print(hw, 0, "HW Capability: VF base_id = %d\n", l);
                }
                break;
            case 0x14:
                caps->qsplit = on;
                hqd_osdep_debug_print(hw, 0, "HW Capability: QSPLIT = %d\n", caps->qsplit);
                break;
            case 0x15:
                caps->evb_802_1_qbg = on;
                hqd_osdep_debug_print(hw, 0, "HW Capability: 802.1Qbg = %d\n", caps->evb_802_1_qbg);
                break;
            case 0x16:
                caps->evb_802_1_qbh = on;
                hqd_osdep_debug_print(hw, 0, "HW Capability: 802.1Qbh = %d\n", caps->evb_802_1_qbh);
                break;
            case 0x17:
                caps->num_vsis = n;
                hqd_osdep_debug_print(hw, 0,
                                      device ? "HW Capability: Dev.VSI cnt = %d\n"
                                             : "HW Capability: Func.VSI cnt = %d\n",
                                      n);
                break;
            case 0x18:
                caps->dcb = on;
                caps->enabled_tc_map = l;
                caps->max_tc = ph;
                hqd_osdep_debug_print(hw, 0, "HW Capability: DCB = %d\n", caps->dcb);
                hqd_osdep_debug_print(hw, 0, "HW Capability: Active TC bitmap = %d\n", l);
                hqd_osdep_debug_print(hw, 0, "HW Capability: TC Max = %d\n", ph);
                break;
            case 0x22:
                caps->iscsi = on;
                hqd_osdep_debug_print(hw, 0, "HW Capability: iSCSI = %d\n", caps->iscsi);
                break;
            case 0x40:
                caps->rss_table_size = n;
                caps->rss_table_width = l;
                hqd_osdep_debug_print(hw, 0, "HW Capability: RSS table size = %d\n", n);
                hqd_osdep_debug_print(hw, 0, "HW Capability: RSS table width = %d\n", l);
                break;
            case 0x41:
                caps->num_rx_qp = n;
                caps->base_rx_queue = ph;
                hqd_osdep_debug_print(hw, 0, "HW Capability: Num Rx Qs = %d\n", n);
                hqd_osdep_debug_print(hw, 0, "HW Capability: Rx first queue ID = %d\n", ph);
                break;
            case 0x42:
                caps->num_tx_qp = n;
                caps->base_tx_queue = ph;
                hqd_osdep_debug_print(hw, 0, "HW Capability: Num Tx Qs = %d\n", n);
                hqd_osdep_debug_print(hw, 0, "HW Capability: Tx first queue ID = %d\n", ph);
                break;
            case 0x43:
                caps->num_msix_vectors = n;
                hqd_osdep_debug_print(hw, 0, "HW Capability: MSIX vector count = %d\n", n);
                break;
            case 0x44:
                caps->num_msix_vectors_vf = n;
                hqd_osdep_debug_print(hw, 0, "HW Capability: MSIX VF vector count = %d\n", n);
                break;
            case 0x45:
                caps->fd_filters = n;
                if (device) {
                    hqd_osdep_debug_print(hw, 0, "HW Capability: Dev.fd_filters =%d\n", n);
                } else {
                    caps->fd_filters_best_effort = l;
                    hqd_osdep_debug_print(hw, 0, "HW:func.fd_filters guaranteed= %d\n", n);
                    hqd_osdep_debug_print(hw, 0, "HW:func.fd_filters best effort=%d\n", l);
                }
                break;
            case 0x46:
                caps->ieee_1588 = on;
                hqd_osdep_debug_print(hw, 0, "HW Capability: IEEE 1588 = %d\n", caps->ieee_1588);
                break;
            case 0x47:
                caps->maxmtu = n;
                hqd_osdep_debug_print(hw, 0,
                                      device ? "HW Capability: Dev.MaxMTU = %d\n"
                                             : "HW Capability: func.MaxMTU = %d\n",
                                      n);
                break;
            case 0x51:
                caps->iwarp = on;
                hqd_osdep_debug_print(hw, 0, "HW Capability: iWARP = %d\n", caps->iwarp);
                break;
            case 0x61:
                if (ph < kLedPins) caps->led_pins[ph] = true;
                hqd_osdep_debug_print(hw, 0, "HW Capability: LED - PIN %d\n", ph);
                break;
            case 0x62:
                if (ph < kSdpPins) caps->sdp_pins[ph] = true;
                hqd_osdep_debug_print(hw, 0, "HW Capability: SDP - PIN %d\n", ph);
                break;
            case 0x63:
                if (on) {
                    caps->mdio_port_mode = l;
                    caps->mdio_port_num = ph;
                }
                hqd_osdep_debug_print(hw, 0, "HW Capability: MDIO port mode = %d\n",
                                      caps->mdio_port_mode);
                hqd_osdep_debug_print(hw, 0, "HW Capability: MDIO port number = %d\n",
                                      caps->mdio_port_num);
                break;
            case 0x64:
                caps->wr_csr_prot = uint64_t{l} << 32 | n;
                hqd_osdep_debug_print(hw, 0, "HW Capability: wr_csr_prot = 0x%llX\n",
                                      static_cast<unsigned long long>(caps->wr_csr_prot));
                break;
            case 0x70:
                caps->egress_inline_ipsec = on;
                caps->egress_target = l;
                hqd_osdep_debug_print(hw, 0, "HW Capability: EGRESS inline_ipsec= %d\n",
                                      caps->egress_inline_ipsec);
                hqd_osdep_debug_print(hw, 0, "HW Capability: EGRESS target select = %d\n", l);
                break;
            case 0x71:
                caps->ingress_inline_ipsec = on;
                caps->ingress_target = l;
                hqd_osdep_debug_print(hw, 0, "HW Capability: INGRESS inline_ipsec= %d\n",
                                      caps->ingress_inline_ipsec);
                hqd_osdep_debug_print(hw, 0, "HW Capability: INGRESS target select = %d\n", l);
                break;
            case 0xF2:
                caps->cem = on;
                hqd_osdep_debug_print(hw, 0, "HW Capability: CEM = %d\n", caps->cem);
                break;
            default:
                break;  // an id this chip code does not know
        }
    }
}

int32_t hqd_aq_manage_mac_read(hqd_hw* hw, void* buffer, uint16_t size,
                               const hqd_sq_cmd_details* details) {
    if (buffer == nullptr) return HQD_ERR_PARAM;
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, HQD_AQC_MANAGE_MAC_READ);
    int32_t status = WithBuffer(hw, &desc, buffer, size, false, details);
    if (status != HQD_SUCCESS) return status;
    const uint16_t valid = Get16(hqd_desc_params(&desc));
    const auto* reply = static_cast<const uint8_t*>(buffer);
    // Only what the buffer holds is taken.
    if ((valid & 0x10) != 0 && size >= 6) std::memcpy(hw->mac_addr_a, reply, 6);
    if ((valid & 0x20) != 0)
        hqd_osdep_debug_print(hw, 0, "%s: Manage MAC read: SAN Address valid\n",
                              "hqd_aq_manage_mac_read");
    if ((valid & 0x40) != 0 && size >= 18) std::memcpy(hw->mac_addr_b, reply + 12, 6);
    if ((valid & 0x80) != 0 && size >= 24) std::memcpy(hw->mac_addr_c, reply + 18, 6);
    return HQD_SUCCESS;
}

int32_t hqd_aq_manage_mac_write(hqd_hw* hw, void* buffer, uint16_t size, const uint8_t* mac,
                                uint16_t flags, const hqd_sq_cmd_details* details) {
    if (mac == nullptr) return HQD_ERR_PARAM;
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, HQD_AQC_MANAGE_MAC_WRITE);
    uint8_t* p = hqd_desc_params(&desc);
    Put16(p, static_cast<uint16_t>(flags & 0xC000));
    Put16(p + 2, NetworkOrder16(mac));
    Put32(p + 4, NetworkOrder32(mac + 2));
    return WithBuffer(hw, &desc, buffer, size, false, details);
}

int32_t hqd_aq_set_port_flags(hqd_hw* hw, uint16_t value, bool a, bool b, bool c,
                              const hqd_sq_cmd_details* details) {
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, HQD_AQC_SET_PORT_FLAGS);
    uint8_t* p = hqd_desc_params(&desc);
    Put16(p, static_cast<uint16_t>((a ? 1 : 0) | (b ? 2 : 0) | (c ? 4 : 0)));
    Put16(p + 2, value);
    return Direct(hw, &desc, details);
}

int32_t hqd_aq_alloc_free_resource(hqd_hw* hw, uint16_t entries, void* buffer, uint16_t size,
                                   uint16_t opcode, const hqd_sq_cmd_details* details) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s\n", "hqd_aq_alloc_free_resource");
    if (opcode != HQD_AQC_ALLOC_RESOURCE && opcode != HQD_AQC_FREE_RESOURCE) return HQD_ERR_PARAM;
    // Each entry is a type, a count and an element id of 16 bits each.
    if (buffer == nullptr || size < uint32_t{entries} * kResourceEntryBytes) return HQD_ERR_PARAM;
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, opcode);
    Put16(hqd_desc_params(&desc), entries);
    return WithBuffer(hw, &desc, buffer, size, true, details);
}

int32_t hqd_aq_element_ctx(hqd_hw* hw, uint16_t opcode, hqd_element_ctx* record, bool keep,
                           const hqd_sq_cmd_details* details) {
    if (opcode < HQD_AQC_ADD_ELEMENT || opcode > HQD_AQC_FREE_ELEMENT || record == nullptr)
        return HQD_ERR_PARAM;
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, opcode);
    uint8_t* p = hqd_desc_params(&desc);
    const bool allocated = opcode != HQD_AQC_ADD_ELEMENT || record->unallocated == 0;
    Put16(p, static_cast<uint16_t>(record->element | (allocated ? kElementAllocated : 0)));
    if (opcode == HQD_AQC_ADD_ELEMENT) {
        p[4] = record->type;
        Put16(p + 6, record->parent);
    }
    if (opcode == HQD_AQC_FREE_ELEMENT && keep) Put16(p + 2, 1);
    int32_t status;
    if (opcode == HQD_AQC_FREE_ELEMENT)
        status = Direct(hw, &desc, details);
    else
        status = WithBuffer(hw, &desc, record->context, sizeof record->context,
                            opcode != HQD_AQC_GET_ELEMENT, details);
    if (status != HQD_SUCCESS) return status;
    if (opcode == HQD_AQC_ADD_ELEMENT) record->element = Get16(p) & kElementNumberMask;
    record->used = Get16(p + 4);
    record->free = Get16(p + 6);
    return HQD_SUCCESS;
}

int32_t hqd_aq_set_values(hqd_hw* hw, uint32_t a, uint32_t b, uint32_t c,
                          const hqd_sq_cmd_details* details) {
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, HQD_AQC_SET_VALUES);
    uint8_t* p = hqd_desc_params(&desc);
    Put32(p, a & kValueMask);
    Put32(p + 4, b & kValueMask);
    Put32(p + 8, c);
    return Direct(hw, &desc, details);
}

int32_t hqd_aq_get_values(hqd_hw* hw, uint32_t* a, uint32_t* b, uint32_t* c,
                          const hqd_sq_cmd_details* details) {
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, HQD_AQC_GET_VALUES);
    int32_t status = Direct(hw, &desc, details);
    if (status != HQD_SUCCESS) return status;
    const uint8_t* p = hqd_desc_params(&desc);
    if (a != nullptr) *a = Get32(p) & kValueMask;
    if (b != nullptr) *b = Get32(p + 4) & kValueMask;
    if (c != nullptr) *c = Get32(p + 8);
    return HQD_SUCCESS;
}

int32_t hqd_aq_buffer_command(hqd_hw* hw, uint16_t opcode, void* buffer, uint16_t size,
                              const hqd_sq_cmd_details* details) {
    if (opcode < HQD_AQC_BUFFER_FIRST || opcode > HQD_AQC_BUFFER_LAST) return HQD_ERR_PARAM;
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, opcode);
    return WithBuffer(hw, &desc, buffer, size, false, details);
}

int32_t hqd_aq_indexed_query(hqd_hw* hw, uint32_t index, bool first, bool keep, void* buffer,
                             const hqd_sq_cmd_details* details) {
    if (buffer == nullptr || (keep && index >= HQD_PORT_ENTRIES)) return HQD_ERR_PARAM;
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, HQD_AQC_INDEXED_QUERY);
    Put16(hqd_desc_params(&desc) + 2, static_cast<uint16_t>((first ? 1 : 0) | (keep ? 2 : 0)));
    int32_t status = WithBuffer(hw, &desc, buffer, HQD_INDEXED_QUERY_BYTES, false, details);
    if (status != HQD_SUCCESS || !keep) return status;
    const auto* reply = static_cast<const uint8_t*>(buffer);
    hw->ports[index].value = Get32(reply);
    hw->ports[index].byte = reply[4];
    return HQD_SUCCESS;
}

int32_t hqd_aq_add_lan_txq(hqd_hw* hw, void* buffer, uint8_t groups,
                           const hqd_sq_cmd_details* details) {
    PaxPrintDebugMessage(kEnterMask, "Entering %s\n", "hqd_aq_add_lan_txq");
    if (buffer == nullptr || groups == 0) return HQD_ERR_PARAM;
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, HQD_AQC_ADD_LAN_TXQ);
    hqd_desc_params(&desc)[0] = groups;
    return WithBuffer(hw, &desc, buffer, static_cast<uint16_t>(groups * HQD_TXQ_GROUP_BYTES), false,
                      details);
}

int32_t hqd_aq_debug_read_reg64(hqd_hw* hw, uint32_t address, uint64_t* value,
                                const hqd_sq_cmd_details* details) {
    if (value == nullptr) return HQD_ERR_BAD_PTR;
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, HQD_AQC_DEBUG_READ_REG64);
    Put32(hqd_desc_params(&desc) + 4, address);
    int32_t status = Direct(hw, &desc, details);
    if (status == HQD_SUCCESS) {
        const uint8_t* p = hqd_desc_params(&desc);
        *value = uint64_t{Get32(p + 8)} << 32 | Get32(p + 12);
    }
    return status;
}

int32_t hqd_aq_debug_write_reg64(hqd_hw* hw, uint32_t address, uint64_t value,
                                 const hqd_sq_cmd_details* details) {
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, HQD_AQC_DEBUG_WRITE_REG64);
    uint8_t* p = hqd_desc_params(&desc);
    Put32(p + 4, address);
    Put32(p + 8, static_cast<uint32_t>(value >> 32));
    Put32(p + 12, static_cast<uint32_t>(value));
    return Direct(hw, &desc, details);
}

int32_t hqd_aq_debug_read_reg32(hqd_hw* hw, uint32_t a, uint32_t b, uint32_t c, uint32_t* value,
                                const hqd_sq_cmd_details* details) {
    if (value == nullptr) return HQD_ERR_BAD_PTR;
    hqd_aq_desc desc;
    hqd_desc_init_direct(&desc, HQD_AQC_DEBUG_READ_REG32);
    uint8_t* p = hqd_desc_params(&desc);
    Put32(p, a);
    Put32(p + 8, b);
    Put32(p + 12, c);
    int32_t status = Direct(hw, &desc, details);
    if (status == HQD_SUCCESS) *value = Get32(p + 4);
    return status;
}

int32_t hqd_alloc_switch(hqd_hw* hw, bool also_counter, uint16_t* switch_id, uint16_t* counter_id) {
    if (switch_id == nullptr || (also_counter && counter_id == nullptr)) return HQD_ERR_BAD_PTR;
    uint16_t element = 0;
    int32_t status = OneElement(hw, HQD_AQC_ALLOC_RESOURCE, HQD_RESOURCE_TYPE_SWITCH, &element);
    if (status != HQD_SUCCESS) return status;
    *switch_id = element;
    if (!also_counter) return HQD_SUCCESS;
    element = 0;
    status = OneElement(hw, HQD_AQC_ALLOC_RESOURCE, HQD_RESOURCE_TYPE_COUNTER, &element);
    if (status == HQD_SUCCESS) *counter_id = element;
    return status;
}

int32_t hqd_free_switch(hqd_hw* hw, uint16_t switch_id, uint16_t counter_id) {
    constexpr const char* kName = "hqd_free_switch";
    int32_t status = OneElement(hw, HQD_AQC_FREE_RESOURCE, HQD_RESOURCE_TYPE_SWITCH, &switch_id);
    if (status != HQD_SUCCESS)
        hqd_osdep_debug_print(hw, 0, "%s: Switch id resource could not be freed\n", kName);
    status = OneElement(hw, HQD_AQC_FREE_RESOURCE, HQD_RESOURCE_TYPE_COUNTER, &counter_id);
    if (status != HQD_SUCCESS)
        hqd_osdep_debug_print(hw, 0, "%s: VEB counter resource could not be freed\n", kName);
    return status;
}

int32_t hqd_write_hw_ctx(hqd_hw* hw, const hqd_hw_ctx* source, uint32_t index) {
    if (source == nullptr) return HQD_ERR_BAD_PTR;
    int32_t status = CheckCtxPlace(hw, index);
    if (status != HQD_SUCCESS) return status;
    uint8_t context[HQD_HW_CTX_BYTES] = {};
    const auto* from = reinterpret_cast<const uint8_t*>(source);
    for (const CtxField* f = kCtxFields; f->bits != 0; ++f) {
        if (!CtxWidthKnown(f->width)) return HQD_ERR_INVALID_SIZE;
        uint64_t value = 0;
        std::memcpy(&value, from + f->source, f->width);
        const uint32_t shift = f->lowest % 8;
        const uint64_t mask = CtxMask(f->bits) << shift;
        value = (value << shift) & mask;
        uint64_t stored = 0;
        uint8_t* at = context + f->lowest / 8;
        std::memcpy(&stored, at, f->width);
        stored = (stored & ~mask) | value;
        std::memcpy(at, &stored, f->width);
    }
    for (uint32_t i = 0; i < HQD_HW_CTX_BYTES / 4; ++i)
        hqd_wr32(hw, CtxRegister(hw, index, i), Get32(context + 4 * i));
    return HQD_SUCCESS;
}

int32_t hqd_read_hw_ctx(hqd_hw* hw, hqd_hw_ctx* target, uint32_t index) {
    if (target == nullptr) return HQD_ERR_BAD_PTR;
    int32_t status = CheckCtxPlace(hw, index);
    if (status != HQD_SUCCESS) return status;
    uint8_t context[HQD_HW_CTX_BYTES];
    for (uint32_t i = 0; i < HQD_HW_CTX_BYTES / 4; ++i)
        Put32(context + 4 * i, hqd_rd32(hw, CtxRegister(hw, index, i)));
    auto* to = reinterpret_cast<uint8_t*>(target);
    for (const CtxField* f = kCtxFields; f->bits != 0; ++f) {
        if (!CtxWidthKnown(f->width)) return HQD_ERR_INVALID_SIZE;
        uint64_t stored = 0;
        std::memcpy(&stored, context + f->lowest / 8, f->width);
        const uint64_t value = (stored >> (f->lowest % 8)) & CtxMask(f->bits);
        std::memcpy(to + f->source, &value, f->width);
    }
    return HQD_SUCCESS;
}

int32_t hqd_clear_hw_ctx(hqd_hw* hw, uint32_t index) {
    int32_t status = CheckCtxPlace(hw, index);
    if (status != HQD_SUCCESS) return status;
    for (uint32_t i = 0; i < HQD_HW_CTX_BYTES / 4; ++i) hqd_wr32(hw, CtxRegister(hw, index, i), 0);
    return HQD_SUCCESS;
}

bool hqd_adminq_enabled(hqd_hw* hw) {
    return (hqd_rd32(hw, HQD_PF_ATQLEN) & HQD_AQ_LEN_ENABLE) != 0;
}

bool hqd_sq_alive(hqd_hw* hw, const hqd_ctl_q_info* q) {
    if (q->send_ring.len == 0 || q->send_ring.len_mask == 0) return false;
    return (hqd_rd32(hw, q->send_ring.len) & q->send_ring.len_mask) != 0;
}
