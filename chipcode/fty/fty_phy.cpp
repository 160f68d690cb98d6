#include "chipcode/fty/fty_phy.h"

#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_osdep.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"

namespace {

uint32_t MdioPort(const fty_hw* hw) {
    return hw->func_caps.mdio_port_num & 0xFF;
}

uint32_t CommandRegister(const fty_hw* hw) {
    return FTY_REG_MDIO_COMMAND + 4 * MdioPort(hw);
}

uint32_t DataRegister(const fty_hw* hw) {
    return FTY_REG_MDIO_DATA + 4 * MdioPort(hw);
}

// Writes one command and waits for the master to clear its busy bit.
int32_t Command(fty_hw* hw, uint32_t command) {
    fty_wr32(hw, CommandRegister(hw), command | FTY_MDIO_BUSY);
    for (uint32_t poll = 0; poll < FTY_MDIO_BUSY_POLLS; ++poll) {
        if ((fty_rd32(hw, CommandRegister(hw)) & FTY_MDIO_BUSY) == 0) return FTY_SUCCESS;
        PaxSleepMicroseconds(FTY_MDIO_BUSY_POLL_US);
    }
    return FTY_ERR_TIMEOUT;
}

uint32_t Fields(uint32_t reg_or_device, uint8_t phy_address) {
    return (reg_or_device << FTY_MDIO_DEVICE_SHIFT) | (uint32_t{phy_address} << FTY_MDIO_PHY_SHIFT);
}

int32_t AddressCycle(fty_hw* hw, uint8_t device, uint16_t reg, uint8_t phy_address) {
    int32_t status =
        Command(hw, reg | Fields(device, phy_address) | FTY_MDIO_CLAUSE45 | FTY_MDIO_OP_ADDRESS);
    if (status != FTY_SUCCESS)
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "PHY: Can't write command to external PHY.\n");
    return status;
}

uint16_t ReadData(fty_hw* hw) {
    return static_cast<uint16_t>(fty_rd32(hw, DataRegister(hw)) >> FTY_MDIO_READ_SHIFT);
}

}  // namespace

int32_t fty_mdio_c22_read(fty_hw* hw, uint16_t reg, uint8_t phy_address, uint16_t* value) {
    int32_t status =
        Command(hw, Fields(reg, phy_address) | FTY_MDIO_CLAUSE22 | FTY_MDIO_OP_READ_C22);
    if (status != FTY_SUCCESS) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "PHY: Can't write command to external PHY.\n");
        return status;
    }
    *value = ReadData(hw);
    return FTY_SUCCESS;
}

int32_t fty_mdio_c22_write(fty_hw* hw, uint16_t reg, uint8_t phy_address, uint16_t value) {
    fty_wr32(hw, DataRegister(hw), value);
    return Command(hw, Fields(reg, phy_address) | FTY_MDIO_CLAUSE22 | FTY_MDIO_OP_WRITE);
}

int32_t fty_mdio_c45_read(fty_hw* hw, uint8_t device, uint16_t reg, uint8_t phy_address,
                          uint16_t* value) {
    int32_t status = AddressCycle(hw, device, reg, phy_address);
    if (status != FTY_SUCCESS) return status;
    status = Command(hw, Fields(device, phy_address) | FTY_MDIO_CLAUSE45 | FTY_MDIO_OP_READ);
    if (status != FTY_SUCCESS) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS,
                              "PHY: Can't read register value from external PHY.\n");
        return status;
    }
    *value = ReadData(hw);
    return FTY_SUCCESS;
}

int32_t fty_mdio_c45_write(fty_hw* hw, uint8_t device, uint16_t reg, uint8_t phy_address,
                           uint16_t value) {
    int32_t status = AddressCycle(hw, device, reg, phy_address);
    if (status != FTY_SUCCESS) return status;
    fty_wr32(hw, DataRegister(hw), value);
    return Command(hw, Fields(device, phy_address) | FTY_MDIO_CLAUSE45 | FTY_MDIO_OP_WRITE);
}

uint8_t fty_get_phy_address(fty_hw* hw, uint8_t port) {
    const uint32_t addresses = fty_rd32(hw, FTY_REG_MDIO_PHY_ADDRESSES + 4 * MdioPort(hw));
    return static_cast<uint8_t>((addresses >> (5 * port + 5)) & 0x1F);
}

int32_t fty_phy_led_blink(fty_hw* hw, uint32_t seconds, uint32_t interval_ms) {
    FTY_ENTER();
    const uint8_t port =
        static_cast<uint8_t>(fty_rd32(hw, FTY_REG_PORT_NUMBER) & FTY_PORT_NUMBER_MASK);
    const uint8_t address = fty_get_phy_address(hw, port);
    uint16_t reg = FTY_PHY_LED_REGISTER;
    uint16_t saved = 0;
    for (; reg < FTY_PHY_LED_REGISTER + 3; ++reg) {
        int32_t status = fty_mdio_c45_read(hw, FTY_PHY_LED_DEVICE, reg, address, &saved);
        if (status != FTY_SUCCESS) return status;
        if ((saved & FTY_PHY_LED_MODE_MASK) != 0) {
            status = fty_mdio_c45_write(hw, FTY_PHY_LED_DEVICE, reg, address, 0);
            if (status != FTY_SUCCESS) return status;
            break;
        }
    }
    if (seconds != 0 && interval_ms != 0) {
        for (uint64_t elapsed = 0; elapsed < uint64_t{seconds} * 1000; elapsed += interval_ms) {
            uint16_t value = 0;
            int32_t status = fty_mdio_c45_read(hw, FTY_PHY_LED_DEVICE, reg, address, &value);
            if (status != FTY_SUCCESS) return status;
            status = fty_mdio_c45_write(hw, FTY_PHY_LED_DEVICE, reg, address,
                                        (value & FTY_PHY_LED_ON) != 0 ? 0 : FTY_PHY_LED_ON);
            if (status != FTY_SUCCESS) return status;
            PaxSleepMilliseconds(interval_ms);
        }
    }
    return fty_mdio_c45_write(hw, FTY_PHY_LED_DEVICE, reg, address, saved);
}

int32_t fty_phy_led_get(fty_hw* hw, uint16_t* reg, uint16_t* value) {
    FTY_ENTER();
    const uint8_t port =
        static_cast<uint8_t>(fty_rd32(hw, FTY_REG_PORT_NUMBER) & FTY_PORT_NUMBER_MASK);
    const uint8_t address = fty_get_phy_address(hw, port);
    for (uint16_t r = FTY_PHY_LED_REGISTER; r < FTY_PHY_LED_REGISTER + 3; ++r) {
        int32_t status = fty_mdio_c45_read(hw, FTY_PHY_LED_DEVICE, r, address, value);
        if (status != FTY_SUCCESS) return status;
        if ((*value & FTY_PHY_LED_MODE_MASK) != 0) {
            *reg = r;
            break;
        }
    }
    return FTY_SUCCESS;
}

int32_t fty_phy_led_set(fty_hw* hw, bool on, uint16_t reg, uint32_t restore) {
    FTY_ENTER();
    const uint8_t port =
        static_cast<uint8_t>(fty_rd32(hw, FTY_REG_PORT_NUMBER) & FTY_PORT_NUMBER_MASK);
    const uint8_t address = fty_get_phy_address(hw, port);
    uint16_t saved = 0;
    int32_t status = fty_mdio_c45_read(hw, FTY_PHY_LED_DEVICE, reg, address, &saved);
    if (status != FTY_SUCCESS) return status;
    if ((saved & FTY_PHY_LED_MODE_MASK) != 0) {
        status = fty_mdio_c45_write(hw, FTY_PHY_LED_DEVICE, reg, address, 0);
        if (status != FTY_SUCCESS) return status;
    }
    uint16_t value = 0;
    status = fty_mdio_c45_read(hw, FTY_PHY_LED_DEVICE, reg, address, &value);
    if (status == FTY_SUCCESS)
        status = fty_mdio_c45_write(hw, FTY_PHY_LED_DEVICE, reg, address, on ? FTY_PHY_LED_ON : 0);
    if (status != FTY_SUCCESS)
        return fty_mdio_c45_write(hw, FTY_PHY_LED_DEVICE, reg, address, saved);
    if ((restore & FTY_PHY_LED_RESTORE) != 0)
        return fty_mdio_c45_write(hw, FTY_PHY_LED_DEVICE, reg, address,
                                  static_cast<uint16_t>(restore & 0xFFFF));
    return FTY_SUCCESS;
}
