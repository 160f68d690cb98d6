#include "pax/adapters/module7/hqd_common.h"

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
    return static_cast<uint16_t>(HQD_AQ_FLAG_BUF | (length > HQD_AQ_LARGE_BUFFER ? HQD_AQ_FLAG_LB : 0));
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
        case HQD_RESET_PF: return ResetPf(hw);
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
