// The 10 GbE family's PCI device ids: one row per id with its chip-code MAC type, the media the
// port has and the device variant that model-specific routines test. The table and its look-ups
// are in tenx_devids.cpp alone, so a new id compiles that source and not every includer of this
// header.
#pragma once

#include <cstdint>
#include <span>

#include "chipcode/tenx/tenx_type.h"
#include "pax/src/paxmactypes.h"

// Device variants that routines of one model tell apart (0: no special case).
enum tenx_device_variant : uint8_t {
    TENX_VARIANT_NONE = 0,
    TENX_VARIANT_FPGA,  // FPGA platform: link limited to 1 Gb/s, longer waits
    TENX_VARIANT_EMX_BACKPLANE_1,
    TENX_VARIANT_EMX_BACKPLANE_2,
    TENX_VARIANT_EMX_BACKPLANE_3,
    TENX_VARIANT_EMX_FIBER_1,
    TENX_VARIANT_EMX_COPPER_1,
    TENX_VARIANT_EMX_COPPER_2,
    TENX_VARIANT_EMA_BACKPLANE_1,
    TENX_VARIANT_EMA_BACKPLANE_2,
    TENX_VARIANT_EMA_BACKPLANE_3,
    TENX_VARIANT_EMA_BACKPLANE_4,
    TENX_VARIANT_EMA_FIBER_1,
    TENX_VARIANT_EMA_FIBER_2,
    TENX_VARIANT_EMA_FIBER_3,
    TENX_VARIANT_EMA_FIBER_4,
    TENX_VARIANT_EMA_COPPER_1,
    TENX_VARIANT_EMA_COPPER_2,
    TENX_VARIANT_EMA_COPPER_3,
};

// Per-id properties that a few routines test.
constexpr uint32_t TENX_DEVF_COPPER_FC_AUTONEG = 0x1;  // copper port that negotiates pause
constexpr uint32_t TENX_DEVF_COPPER_10M = 0x2;         // reports 10 Mb/s for speed code 0
constexpr uint32_t TENX_DEVF_OVERTEMP_CHECK = 0x4;     // its PHY reports over-temperature
constexpr uint32_t TENX_DEVF_SFP_NO_DA = 0x8;          // takes no direct-attach module
constexpr uint32_t TENX_DEVF_INSTANCE_ID = 0x10;       // instance number in EEPROM word 0x45
constexpr uint32_t TENX_DEVF_QSFP_SHARED_BUS = 0x20;   // both ports share the module bus
constexpr uint32_t TENX_DEVF_LINK_READY_CHECK = 0x40;  // link up confirmed through the PHY
constexpr uint32_t TENX_DEVF_MULTISPEED_SOFT = 0x80;   // module rate chosen by software
constexpr uint32_t TENX_DEVF_FAN = 0x100;              // a fan whose failure shows on SDP1

struct tenx_device_id_row {
    uint16_t device_id;
    uint32_t mac_type;
    uint32_t media_type;  // the port's media (tenx_media_type_*)
    tenx_device_variant variant;
    uint32_t flags;           // TENX_DEVF_*
    uint32_t physical_layer;  // fixed physical-layer answer of a few ids; 0 = none
};

// Every id of the family (vendor PAX_VENDOR_ID), by MAC type.
std::span<const tenx_device_id_row> tenx_device_id_rows();

// tarka ports whose LAN function is the PCI function whatever the swap bit says.
bool tenx_is_unswapped_tarka(uint16_t device_id);

// The row of a device id; null when the family does not know it.
const tenx_device_id_row* tenx_find_device_id(uint16_t device_id);

// The first id of a MAC type with the given variant (TENX_VARIANT_NONE: the first plain one);
// 0 when there is none.
uint16_t tenx_device_id_of(uint32_t mac_type, tenx_device_variant variant = TENX_VARIANT_NONE);

// The core's MAC types of the family are those of pax/src/paxmactypes.h.

// The core's MAC type of a chip-code MAC type; 0 for an unknown type.
uint32_t tenx_core_mac_type(uint32_t mac_type);
