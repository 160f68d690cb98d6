// The Sabri family: flash presence and the iNVM version record, which the generic version and
// part-number readers consult.
#include "chipcode/gqb/gqb_sabri.h"

#include "chipcode/gqb/gqb_osdep.h"

namespace {

constexpr uint32_t kEecdFlashDetected = 0x80000;
constexpr uint32_t kInvmData = 0x12120;
constexpr uint32_t kInvmDwords = 64;

constexpr uint32_t LowBits(uint32_t dword) {
    return dword & 0x3;
}
constexpr uint32_t FirstVersion(uint32_t dword) {
    return (dword >> 3) & 0x3FF;
}
constexpr uint32_t SecondVersion(uint32_t dword) {
    return (dword >> 13) & 0x3FF;
}
constexpr uint32_t ImageType(uint32_t dword) {
    return (dword >> 23) & 0x3F;
}

}  // namespace

bool gqb_get_flash_presence_sabri(gqb_hw* hw) {
    GQB_ENTER();
    return (gqb_read_reg(hw, GQB_EECD) & kEecdFlashDetected) != 0;
}

int32_t gqb_read_invm_version(gqb_hw* hw, gqb_version_info* info) {
    GQB_ENTER();
    uint32_t b[kInvmDwords];
    for (uint32_t i = 0; i < kInvmDwords; ++i) b[i] = gqb_read_reg_array(hw, kInvmData, i);

    // The records are scanned from the end; r is a record and f the dword that follows it.
    bool versionFound = false;
    for (uint32_t k = 1; k < 62 && !versionFound; ++k) {
        const uint32_t r = b[62 - k];
        const uint32_t f = b[63 - k];
        uint32_t version = 0;
        if (k == 1) {
            if (FirstVersion(r) == 0) {
                version = 0;
                versionFound = true;
            } else if (SecondVersion(r) == 0) {
                version = FirstVersion(r);
                versionFound = true;
            }
        } else if (LowBits(r) != 0 || FirstVersion(r) == 0) {
            version = SecondVersion(f);
            versionFound = true;
        } else if (SecondVersion(r) == 0) {
            version = FirstVersion(r);
            versionFound = true;
        }
        if (versionFound) {
            info->otp_major = static_cast<uint8_t>((version >> 4) & 0x3F);
            info->otp_minor = static_cast<uint8_t>(version & 0xF);
        }
    }

    bool typeFound = false;
    for (uint32_t k = 1; k < 62 && !typeFound; ++k) {
        const uint32_t r = b[62 - k];
        const uint32_t f = b[63 - k];
        if (k == 1 && ImageType(r) == 0) {
            info->otp_image_type = 0;
            typeFound = true;
        } else if ((LowBits(r) == 0 && ImageType(r) == 0) || (LowBits(r) != 0 && k > 1)) {
            info->otp_image_type = static_cast<uint8_t>(ImageType(f));
            typeFound = true;
        }
    }
    return versionFound || typeFound ? GQB_SUCCESS : GQB_ERR_INVM_VALUE_NOT_FOUND;
}

namespace {

constexpr uint32_t kMmdAccessControl = 13;
constexpr uint32_t kMmdAccessData = 14;
constexpr uint16_t kMmdFunctionData = 0x4000;

}  // namespace

int32_t __gqb_access_xmdio_reg(gqb_hw* hw, uint16_t address, uint8_t device, uint16_t* data,
                               bool read) {
    GQB_ENTER();
    int32_t ret = hw->phy.ops.write_reg(hw, kMmdAccessControl, device);
    if (ret == GQB_SUCCESS) ret = hw->phy.ops.write_reg(hw, kMmdAccessData, address);
    if (ret == GQB_SUCCESS)
        ret = hw->phy.ops.write_reg(hw, kMmdAccessControl,
                                    static_cast<uint16_t>(kMmdFunctionData | device));
    if (ret == GQB_SUCCESS)
        ret = read ? hw->phy.ops.read_reg(hw, kMmdAccessData, data)
                   : hw->phy.ops.write_reg(hw, kMmdAccessData, *data);
    if (ret == GQB_SUCCESS) ret = hw->phy.ops.write_reg(hw, kMmdAccessControl, 0);
    return ret;
}

int32_t gqb_read_xmdio_reg(gqb_hw* hw, uint16_t address, uint8_t device, uint16_t* data) {
    GQB_ENTER();
    return __gqb_access_xmdio_reg(hw, address, device, data, true);
}

int32_t gqb_write_xmdio_reg(gqb_hw* hw, uint16_t address, uint8_t device, uint16_t data) {
    GQB_ENTER();
    return __gqb_access_xmdio_reg(hw, address, device, &data, false);
}
