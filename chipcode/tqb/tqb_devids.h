// The device ids of the first-generation 10 GbE adapters: four fibre adapters of one MAC type.
// One table, used by the adapter module's support test, its branding table and the device model.
#pragma once

#include <cstdint>

constexpr uint16_t TQB_DEV_ID_SR = 0x2C48;       // single-port short-reach fibre
constexpr uint16_t TQB_DEV_ID_LR = 0x2C9E;       // single-port long-reach fibre
constexpr uint16_t TQB_DEV_ID_SR_DUAL = 0x2CA8;  // dual-port short-reach fibre
constexpr uint16_t TQB_DEV_ID_LR_DUAL = 0x2CB8;  // dual-port long-reach fibre

struct tqb_device_id_row {
    uint16_t device_id;
    const char* name;  // the made-up product name the branding string gives
};

constexpr tqb_device_id_row tqb_device_ids[] = {
    {TQB_DEV_ID_SR, "Korvash 10GbE Tesk SR Server Adapter"},
    {TQB_DEV_ID_LR, "Korvash 10GbE Tesk LR Server Adapter"},
    {TQB_DEV_ID_SR_DUAL, "Korvash 10GbE Tesk SR Dual Port Server Adapter"},
    {TQB_DEV_ID_LR_DUAL, "Korvash 10GbE Tesk LR Dual Port Server Adapter"},
};
constexpr uint32_t tqb_device_id_count = sizeof tqb_device_ids / sizeof tqb_device_ids[0];

constexpr bool tqb_is_device_id(uint16_t device_id) {
    for (const tqb_device_id_row& row : tqb_device_ids)
        if (row.device_id == device_id) return true;
    return false;
}
