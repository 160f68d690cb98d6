// The 10 GbE device-id table and its look-ups; tenx_devids.h declares them.
#include "chipcode/tenx/tenx_devids.h"

#include <iterator>

namespace {

// The made-up device ids of the chip maker's 10 GbE controllers (vendor PAX_VENDOR_ID).
constexpr tenx_device_id_row kRows[] = {
    // tarka: 2 backplane, 6 fibre, 2 copper, 2 CX4.
    {0x3A00, TENX_MAC_TARKA, tenx_media_type_backplane, TENX_VARIANT_NONE, 0, 0},
    {0x3A01, TENX_MAC_TARKA, tenx_media_type_backplane, TENX_VARIANT_NONE, 0, 0},
    {0x3A02, TENX_MAC_TARKA, tenx_media_type_fiber, TENX_VARIANT_NONE, 0, 0x40},
    {0x3A03, TENX_MAC_TARKA, tenx_media_type_fiber, TENX_VARIANT_NONE, 0, 0x40},
    {0x3A04, TENX_MAC_TARKA, tenx_media_type_fiber, TENX_VARIANT_NONE, 0, 0x40},
    {0x3A05, TENX_MAC_TARKA, tenx_media_type_fiber, TENX_VARIANT_NONE, 0, 0x10},
    {0x3A06, TENX_MAC_TARKA, tenx_media_type_fiber, TENX_VARIANT_NONE, TENX_DEVF_SFP_NO_DA, 0},
    {0x3A07, TENX_MAC_TARKA, tenx_media_type_fiber, TENX_VARIANT_NONE, 0, 0x8},
    {0x3A08, TENX_MAC_TARKA, tenx_media_type_copper, TENX_VARIANT_NONE,
     TENX_DEVF_LINK_READY_CHECK | TENX_DEVF_FAN, 0},
    {0x3A09, TENX_MAC_TARKA, tenx_media_type_copper, TENX_VARIANT_NONE, 0, 0},
    {0x3A0A, TENX_MAC_TARKA, tenx_media_type_cx4, TENX_VARIANT_NONE, 0, 0},
    {0x3A0B, TENX_MAC_TARKA, tenx_media_type_cx4, TENX_VARIANT_NONE, 0, 0},
    // tarke: 7 backplane, 1 CX4, 2 copper, 7 fibre (one the FPGA platform), 1 of media 4,
    // 1 QSFP, 1 with software rate select.
    {0x3A10, TENX_MAC_TARKE, tenx_media_type_backplane, TENX_VARIANT_NONE, 0, 0},
    {0x3A11, TENX_MAC_TARKE, tenx_media_type_backplane, TENX_VARIANT_NONE, 0, 0},
    {0x3A12, TENX_MAC_TARKE, tenx_media_type_backplane, TENX_VARIANT_NONE, 0, 0},
    {0x3A13, TENX_MAC_TARKE, tenx_media_type_backplane, TENX_VARIANT_NONE, 0, 0},
    {0x3A14, TENX_MAC_TARKE, tenx_media_type_backplane, TENX_VARIANT_NONE, 0, 0},
    {0x3A15, TENX_MAC_TARKE, tenx_media_type_backplane, TENX_VARIANT_NONE, 0, 0},
    {0x3A16, TENX_MAC_TARKE, tenx_media_type_backplane, TENX_VARIANT_NONE, 0, 0},
    {0x3A17, TENX_MAC_TARKE, tenx_media_type_cx4, TENX_VARIANT_NONE, 0, 0},
    {0x3A18, TENX_MAC_TARKE, tenx_media_type_copper, TENX_VARIANT_NONE,
     TENX_DEVF_COPPER_FC_AUTONEG | TENX_DEVF_OVERTEMP_CHECK, 0},
    {0x3A19, TENX_MAC_TARKE, tenx_media_type_copper, TENX_VARIANT_NONE, TENX_DEVF_COPPER_FC_AUTONEG,
     0},
    {0x3A1A, TENX_MAC_TARKE, tenx_media_type_fiber, TENX_VARIANT_NONE, 0, 0},
    {0x3A1B, TENX_MAC_TARKE, tenx_media_type_fiber, TENX_VARIANT_NONE, 0, 0},
    {0x3A1C, TENX_MAC_TARKE, tenx_media_type_fiber, TENX_VARIANT_NONE, 0, 0},
    {0x3A1D, TENX_MAC_TARKE, tenx_media_type_fiber, TENX_VARIANT_NONE, 0, 0},
    {0x3A1E, TENX_MAC_TARKE, tenx_media_type_fiber, TENX_VARIANT_NONE, 0, 0},
    {0x3A1F, TENX_MAC_TARKE, tenx_media_type_fiber, TENX_VARIANT_NONE, 0, 0},
    {0x3A20, TENX_MAC_TARKE, tenx_media_type_fiber, TENX_VARIANT_FPGA, 0, 0},
    {0x3A21, TENX_MAC_TARKE, tenx_media_type_fiber_lco, TENX_VARIANT_NONE, 0, 0},
    {0x3A22, TENX_MAC_TARKE, tenx_media_type_fiber_qsfp, TENX_VARIANT_NONE,
     TENX_DEVF_QSFP_SHARED_BUS, 0},
    {0x3A23, TENX_MAC_TARKE, tenx_media_type_fiber_fixed, TENX_VARIANT_NONE,
     TENX_DEVF_MULTISPEED_SOFT, 0},
    {0x3A28, TENX_MAC_TARKE_VF, tenx_media_type_unknown, TENX_VARIANT_NONE, 0, 0},
    {0x3A29, TENX_MAC_TARKE_VF, tenx_media_type_unknown, TENX_VARIANT_NONE, 0, 0},
    // Yimda: copper, one id the FPGA platform.
    {0x3A30, TENX_MAC_YIMDA, tenx_media_type_copper, TENX_VARIANT_NONE, TENX_DEVF_COPPER_FC_AUTONEG,
     0},
    {0x3A31, TENX_MAC_YIMDA, tenx_media_type_copper, TENX_VARIANT_NONE, TENX_DEVF_COPPER_FC_AUTONEG,
     0},
    {0x3A32, TENX_MAC_YIMDA, tenx_media_type_copper, TENX_VARIANT_NONE, TENX_DEVF_COPPER_FC_AUTONEG,
     0},
    {0x3A33, TENX_MAC_YIMDA, tenx_media_type_copper, TENX_VARIANT_NONE, TENX_DEVF_COPPER_FC_AUTONEG,
     0},
    {0x3A34, TENX_MAC_YIMDA, tenx_media_type_copper, TENX_VARIANT_FPGA, 0, 0},
    {0x3A38, TENX_MAC_YIMDA_VF, tenx_media_type_unknown, TENX_VARIANT_NONE, 0, 0},
    {0x3A39, TENX_MAC_YIMDA_VF, tenx_media_type_unknown, TENX_VARIANT_NONE, 0, 0},
    // Yorva: copper, one id the FPGA platform.
    {0x3A40, TENX_MAC_YORVA, tenx_media_type_copper, TENX_VARIANT_NONE, TENX_DEVF_COPPER_FC_AUTONEG,
     0},
    {0x3A41, TENX_MAC_YORVA, tenx_media_type_copper, TENX_VARIANT_NONE, TENX_DEVF_COPPER_FC_AUTONEG,
     0},
    {0x3A42, TENX_MAC_YORVA, tenx_media_type_copper, TENX_VARIANT_NONE, TENX_DEVF_COPPER_FC_AUTONEG,
     0},
    {0x3A43, TENX_MAC_YORVA, tenx_media_type_copper, TENX_VARIANT_FPGA, 0, 0},
    // YorvaEM_x.
    {0x3A48, TENX_MAC_YORVAEM_X, tenx_media_type_unknown, TENX_VARIANT_FPGA, 0, 0},
    {0x3A49, TENX_MAC_YORVAEM_X, tenx_media_type_backplane, TENX_VARIANT_EMX_BACKPLANE_1, 0, 0},
    {0x3A4A, TENX_MAC_YORVAEM_X, tenx_media_type_backplane, TENX_VARIANT_EMX_BACKPLANE_2, 0, 0},
    {0x3A4B, TENX_MAC_YORVAEM_X, tenx_media_type_backplane, TENX_VARIANT_EMX_BACKPLANE_3, 0, 0},
    {0x3A4C, TENX_MAC_YORVAEM_X, tenx_media_type_fiber, TENX_VARIANT_EMX_FIBER_1, 0, 0},
    {0x3A4D, TENX_MAC_YORVAEM_X, tenx_media_type_copper, TENX_VARIANT_EMX_COPPER_1,
     TENX_DEVF_COPPER_FC_AUTONEG, 0},
    {0x3A4E, TENX_MAC_YORVAEM_X, tenx_media_type_copper, TENX_VARIANT_EMX_COPPER_2,
     TENX_DEVF_COPPER_FC_AUTONEG, 0},
    // YorvaEM_a.
    {0x3A50, TENX_MAC_YORVAEM_A, tenx_media_type_unknown, TENX_VARIANT_FPGA, 0, 0},
    {0x3A51, TENX_MAC_YORVAEM_A, tenx_media_type_backplane, TENX_VARIANT_EMA_BACKPLANE_1, 0, 0},
    {0x3A52, TENX_MAC_YORVAEM_A, tenx_media_type_backplane, TENX_VARIANT_EMA_BACKPLANE_2, 0, 0},
    {0x3A53, TENX_MAC_YORVAEM_A, tenx_media_type_backplane, TENX_VARIANT_EMA_BACKPLANE_3, 0, 0},
    {0x3A54, TENX_MAC_YORVAEM_A, tenx_media_type_backplane, TENX_VARIANT_EMA_BACKPLANE_4, 0, 0},
    {0x3A55, TENX_MAC_YORVAEM_A, tenx_media_type_fiber, TENX_VARIANT_EMA_FIBER_1, 0, 0},
    {0x3A56, TENX_MAC_YORVAEM_A, tenx_media_type_fiber, TENX_VARIANT_EMA_FIBER_2, 0, 0},
    {0x3A57, TENX_MAC_YORVAEM_A, tenx_media_type_fiber, TENX_VARIANT_EMA_FIBER_3, 0, 0},
    {0x3A58, TENX_MAC_YORVAEM_A, tenx_media_type_fiber, TENX_VARIANT_EMA_FIBER_4, 0, 0},
    {0x3A59, TENX_MAC_YORVAEM_A, tenx_media_type_copper, TENX_VARIANT_EMA_COPPER_1,
     TENX_DEVF_COPPER_FC_AUTONEG | TENX_DEVF_INSTANCE_ID, 0},
    {0x3A5A, TENX_MAC_YORVAEM_A, tenx_media_type_copper, TENX_VARIANT_EMA_COPPER_2,
     TENX_DEVF_COPPER_10M, 0},
    {0x3A5B, TENX_MAC_YORVAEM_A, tenx_media_type_copper, TENX_VARIANT_EMA_COPPER_3,
     TENX_DEVF_COPPER_10M, 0},
    {0x3A5C, TENX_MAC_YORVAEM_A, tenx_media_type_unknown, TENX_VARIANT_NONE, 0, 0},
    {0x3A5D, TENX_MAC_YORVAEM_A, tenx_media_type_unknown, TENX_VARIANT_NONE, 0, 0},
    // Virtual functions of the Yorva family.
    {0x3A60, TENX_MAC_YORVA_VF, tenx_media_type_unknown, TENX_VARIANT_NONE, 0, 0},
    {0x3A61, TENX_MAC_YORVA_VF, tenx_media_type_unknown, TENX_VARIANT_NONE, 0, 0},
    {0x3A62, TENX_MAC_YORVAEM_X_VF, tenx_media_type_unknown, TENX_VARIANT_NONE, 0, 0},
    {0x3A63, TENX_MAC_YORVAEM_X_VF, tenx_media_type_unknown, TENX_VARIANT_NONE, 0, 0},
    {0x3A64, TENX_MAC_YORVAEM_A_VF, tenx_media_type_unknown, TENX_VARIANT_NONE, 0, 0},
    {0x3A65, TENX_MAC_YORVAEM_A_VF, tenx_media_type_unknown, TENX_VARIANT_NONE, 0, 0},
};

static_assert(std::size(kRows) == 72);

constexpr uint16_t kUnswappedTarkaIds[] = {0x3A02, 0x3A03};

}  // namespace

std::span<const tenx_device_id_row> tenx_device_id_rows() {
    return kRows;
}

bool tenx_is_unswapped_tarka(uint16_t device_id) {
    for (uint16_t id : kUnswappedTarkaIds)
        if (id == device_id) return true;
    return false;
}

const tenx_device_id_row* tenx_find_device_id(uint16_t device_id) {
    for (const tenx_device_id_row& row : kRows)
        if (row.device_id == device_id) return &row;
    return nullptr;
}

uint16_t tenx_device_id_of(uint32_t mac_type, tenx_device_variant variant) {
    for (const tenx_device_id_row& row : kRows)
        if (row.mac_type == mac_type && row.variant == variant) return row.device_id;
    return 0;
}

uint32_t tenx_core_mac_type(uint32_t mac_type) {
    switch (mac_type) {
        case TENX_MAC_TARKA:
            return TENX_CORE_MAC_TYPE_TARKA;
        case TENX_MAC_TARKE:
            return TENX_CORE_MAC_TYPE_TARKE;
        case TENX_MAC_YIMDA:
            return TENX_CORE_MAC_TYPE_YIMDA;
        case TENX_MAC_YORVA:
            return TENX_CORE_MAC_TYPE_YORVA;
        case TENX_MAC_YORVAEM_X:
            return TENX_CORE_MAC_TYPE_YORVAEM_X;
        case TENX_MAC_YORVAEM_A:
            return TENX_CORE_MAC_TYPE_YORVAEM_A;
        case TENX_MAC_TARKE_VF:
        case TENX_MAC_YIMDA_VF:
        case TENX_MAC_YORVA_VF:
        case TENX_MAC_YORVAEM_X_VF:
        case TENX_MAC_YORVAEM_A_VF:
            return TENX_CORE_MAC_TYPE_VF;
        default:
            return 0;
    }
}
