// The gigabit chip code's glue to the adapter access core and the 1 GbE adapter module.
#include "chipcode/gqb/gqb_osdep.h"

#include "pax/adapters/module0/gbm_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kPciConfigLastOffset = 0x100;
constexpr uint32_t kPciCommandRegister = 0x04;
constexpr uint16_t kPciCommandMwi = 0x0010;

constexpr uint32_t kExtcnfSwFlag = 0x20;
constexpr uint32_t kSwFlagForeignPolls = 100;
constexpr uint32_t kSwFlagTakePolls = 200;

uint32_t Translated(const gqb_hw* hw, uint32_t reg) {
    return hw->mac.type < gqb_dorpa ? gqb_translate_register_dornu(reg) : reg;
}

PaxAdapterStructure* AdapterOf(const gqb_hw* hw) {
    return PaxGetAdapterStructure(hw->back);
}

}  // namespace

// ---- Registers ----------------------------------------------------------------------------------

uint32_t gqb_read_reg(gqb_hw* hw, uint32_t reg) {
    return PaxGetMacRegister32(hw->back, Translated(hw, reg));
}

void gqb_write_reg(gqb_hw* hw, uint32_t reg, uint32_t value) {
    PaxWriteMacRegister32(hw->back, Translated(hw, reg), value);
}

uint32_t gqb_read_reg_array(gqb_hw* hw, uint32_t reg, uint32_t index) {
    return PaxGetMacRegister32(hw->back, Translated(hw, reg) + 4 * index);
}

void gqb_write_reg_array(gqb_hw* hw, uint32_t reg, uint32_t index, uint32_t value) {
    PaxWriteMacRegister32(hw->back, Translated(hw, reg) + 4 * index, value);
}

void gqb_write_flush(gqb_hw* hw) {
    (void)gqb_read_reg(hw, GQB_STATUS);
}

void gqb_usec_delay(uint32_t microseconds) {
    PaxSleepMicroseconds(microseconds);
}

void gqb_msec_delay(uint32_t milliseconds) {
    PaxSleepMilliseconds(milliseconds);
}

// ---- PCI configuration space --------------------------------------------------------------------

void gqb_read_pci_cfg(gqb_hw* hw, uint32_t reg, uint16_t* value) {
    GQB_ENTER();
    if (reg > kPciConfigLastOffset || value == nullptr) return;
    const bool low = reg % 4 == 0;
    uint32_t dword = 0;
    if (PaxReadPciConfigBytes(AdapterOf(hw)->Location, reg / 4, low ? 0x3 : 0xC, &dword) !=
        PAX_SUCCESS)
        return;
    *value = static_cast<uint16_t>(low ? dword : dword >> 16);
}

int32_t gqb_write_pci_cfg(gqb_hw* hw, uint32_t reg, uint16_t* value) {
    GQB_ENTER();
    if (value == nullptr) return GQB_ERR_INVALID_ARGUMENT;
    return static_cast<int32_t>(PaxWritePciConfig16(AdapterOf(hw)->Location, reg, *value));
}

int32_t gqb_read_pcie_cap_reg(gqb_hw* hw, uint32_t reg, uint16_t* value) {
    (void)hw;
    (void)reg;
    (void)value;
    GQB_ENTER();
    return 1;
}

namespace {

int32_t WriteCommandWord(gqb_hw* hw, uint16_t command) {
    if ((AdapterOf(hw)->InitFlags & PAX_INIT_SETUP_PCI_COMMAND) == 0) return GQB_SUCCESS;
    return gqb_write_pci_cfg(hw, kPciCommandRegister, &command);
}

}  // namespace

int32_t gqb_pci_set_mwi(gqb_hw* hw) {
    GQB_ENTER();
    return WriteCommandWord(hw, static_cast<uint16_t>(hw->bus.pci_cmd_word | kPciCommandMwi));
}

int32_t gqb_pci_clear_mwi(gqb_hw* hw) {
    GQB_ENTER();
    return WriteCommandWord(hw, static_cast<uint16_t>(hw->bus.pci_cmd_word & ~kPciCommandMwi));
}

// ---- I/O ports and the flash register window ----------------------------------------------------

uint32_t gqb_read_reg_io(void* handle, uint32_t reg) {
    uint32_t value = 0;
    (void)_PaxGbmReadMacRegisterIo(handle, reg, &value);
    return value;
}

int32_t gqb_write_reg_io(void* handle, uint32_t reg, uint32_t value) {
    return static_cast<int32_t>(_PaxGbmWriteMacRegisterIo(handle, reg, value));
}

uint32_t gqb_read_io_port32(gqb_hw* hw, uint32_t port) {
    (void)hw;
    return PaxPortRead32(port);
}

int32_t gqb_write_io_port32(gqb_hw* hw, uint32_t port, uint32_t value) {
    (void)hw;
    PaxPortWrite32(port, value);
    return GQB_SUCCESS;
}

namespace {

uint8_t* At(void* base, uint32_t offset) {
    return static_cast<uint8_t*>(base) + offset;
}

}  // namespace

uint32_t gqb_read_flash_reg32(gqb_hw* hw, void* base, uint32_t offset) {
    (void)hw;
    return PaxMmioRead32(At(base, offset));
}

uint16_t gqb_read_flash_reg16(gqb_hw* hw, void* base, uint32_t offset) {
    (void)hw;
    return PaxMmioRead16(At(base, offset));
}

uint8_t gqb_read_flash_reg8(gqb_hw* hw, void* base, uint32_t offset) {
    (void)hw;
    return PaxMmioRead8(At(base, offset));
}

int32_t gqb_write_flash_reg32(gqb_hw* hw, void* base, uint32_t offset, uint32_t value) {
    (void)hw;
    PaxMmioWrite32(At(base, offset), value);
    return GQB_SUCCESS;
}

int32_t gqb_write_flash_reg16(gqb_hw* hw, void* base, uint32_t offset, uint16_t value) {
    (void)hw;
    PaxMmioWrite16(At(base, offset), value);
    return GQB_SUCCESS;
}

int32_t gqb_write_flash_reg8(gqb_hw* hw, void* base, uint32_t offset, uint8_t value) {
    (void)hw;
    PaxMmioWrite8(At(base, offset), value);
    return GQB_SUCCESS;
}

// ---- The software flag of the LAN-on-motherboard parts ------------------------------------------

int32_t gqb_acquire_swflag_uvarlan_kzd(gqb_hw* hw) {
    GQB_ENTER();
    uint32_t extcnf = gqb_read_reg(hw, GQB_EXTCNF_CTRL);
    bool free = false;
    for (uint32_t poll = 0; poll < kSwFlagForeignPolls; ++poll) {
        extcnf = gqb_read_reg(hw, GQB_EXTCNF_CTRL);
        if ((extcnf & kExtcnfSwFlag) == 0) {
            free = true;
            break;
        }
        gqb_msec_delay(1);
    }
    if (!free) {
        GQB_DEBUG(
            "SW/FW/HW has locked the resource for too long, ignoring. Flag is set, leaving "
            "it set.\n");
        return GQB_SUCCESS;
    }
    gqb_write_reg(hw, GQB_EXTCNF_CTRL, extcnf | kExtcnfSwFlag);
    for (uint32_t poll = 0; poll < kSwFlagTakePolls; ++poll) {
        if ((gqb_read_reg(hw, GQB_EXTCNF_CTRL) & kExtcnfSwFlag) != 0) return GQB_SUCCESS;
        gqb_msec_delay(1);
    }
    GQB_DEBUG("Failed to acquire the semaphore. Ignoring anyway\n");
    return GQB_SUCCESS;
}

void gqb_release_swflag_uvarlan_kzd(gqb_hw* hw) {
    GQB_ENTER();
    gqb_write_reg(hw, GQB_EXTCNF_CTRL, gqb_read_reg(hw, GQB_EXTCNF_CTRL) & ~kExtcnfSwFlag);
}
