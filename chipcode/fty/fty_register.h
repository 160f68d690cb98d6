// Registers of the 40 GbE controller that the chip code reads and writes: offsets into the
// register BAR and the bits it uses. One table for the chip code and the device model.
//
// Header only, without dependencies.
#pragma once

#include <cstdint>

// ---- Identity and resets -------------------------------------------------------------------
constexpr uint32_t FTY_REG_PORT_NUMBER = 0x1C0480;  // bits 0-1 physical port
constexpr uint32_t FTY_PORT_NUMBER_MASK = 0x3;
constexpr uint32_t FTY_REG_PCI_CAPS = 0xBE4A8;  // bit 4: ARI (8-bit function numbers)
constexpr uint32_t FTY_PCI_CAPS_ARI = 0x10;
constexpr uint32_t FTY_REG_PF_FUNCTION = 0x9C000;  // PCI function number of this PF
constexpr uint32_t FTY_REG_FW_STATUS = 0x78E8C;    // bit 0 firmware debug mode, bit 1 slow set-up
constexpr uint32_t FTY_FW_STATUS_DEBUG_MODE = 0x1;
constexpr uint32_t FTY_FW_STATUS_SLOW_SETUP = 0x2;
constexpr uint32_t FTY_REG_RESET_DELAY = 0xB8180;  // bits 0-5 reset delay in 100 ms units
constexpr uint32_t FTY_RESET_DELAY_MASK = 0x3F;
constexpr uint32_t FTY_REG_RESET_STATUS = 0xB8188;  // bits 0-1 a reset is in progress
constexpr uint32_t FTY_RESET_STATUS_BUSY = 0x3;
constexpr uint32_t FTY_REG_RESET_TRIGGER = 0xB8190;  // 1 core reset, 2 global reset, 4 EMP reset
constexpr uint32_t FTY_RESET_TRIGGER_CORE = 0x1;
constexpr uint32_t FTY_RESET_TRIGGER_GLOBAL = 0x2;
constexpr uint32_t FTY_RESET_TRIGGER_EMP = 0x4;
constexpr uint32_t FTY_GLNVM_ULD = 0xB6008;  // firmware state after a reset
constexpr uint32_t FTY_ULD_CORE_DONE = 0x8;
constexpr uint32_t FTY_ULD_GLOBAL_DONE = 0x10;
constexpr uint32_t FTY_REG_PF_CONTROL = 0x92400;  // bit 0 PF software reset (self-clearing)
constexpr uint32_t FTY_PF_CONTROL_RESET = 0x1;
constexpr uint32_t FTY_REG_START_NOTIFY = 0x12A500;  // written when the adapter starts
constexpr uint32_t FTY_REG_PORT_DISABLE = 0xB8120;   // + 4 * port; bit 0 set: port not in use
constexpr uint32_t FTY_PORT_COUNT_MAX = 4;

// ---- Interrupts and queues (cleared before a stop) -----------------------------------------
constexpr uint32_t FTY_REG_VECTOR_COUNTS = 0xBE494;  // bits 2-12 PF vectors, 13-23 VF vectors
constexpr uint32_t FTY_REG_QUEUE_RANGE = 0x1C0400;   // bits 0-10 first, 16-26 last, 31 valid
constexpr uint32_t FTY_REG_VF_RANGE = 0x1C0500;      // bits 0-7 first VF, 8-15 last, 31 valid
constexpr uint32_t FTY_RANGE_VALID = 0x80000000;
constexpr uint32_t FTY_REG_INT_CAUSE_ENABLE = 0x38800;
constexpr uint32_t FTY_REG_INT_VECTOR_CONTROL = 0x34800;  // + 4 * vector
constexpr uint32_t FTY_REG_INT_LIST_0 = 0x38500;
constexpr uint32_t FTY_REG_INT_LIST = 0x35000;           // + 4 * vector
constexpr uint32_t FTY_REG_VF_INT_LIST_0 = 0x2A800;      // + 4 * VF
constexpr uint32_t FTY_REG_VF_INT_LIST = 0x25000;        // + 4 * vector
constexpr uint32_t FTY_REG_QUEUE_PRE_DISABLE = 0xE6500;  // + 4 * (absolute queue / 128)
constexpr uint32_t FTY_QUEUE_PRE_INDEX_MASK = 0x7FF;
constexpr uint32_t FTY_QUEUE_PRE_SET_DISABLE = 0x40000000;
constexpr uint32_t FTY_QUEUE_PRE_CLEAR_DISABLE = 0x80000000;
constexpr uint32_t FTY_REG_TX_QUEUE_INT = 0x3C000;  // + 4 * queue
constexpr uint32_t FTY_REG_TX_QUEUE_ENABLE = 0x100000;
constexpr uint32_t FTY_REG_TX_QUEUE_CONTROL = 0x3A000;
constexpr uint32_t FTY_REG_RX_QUEUE_ENABLE = 0x120000;

// ---- Admin queue register sets (offsets of head, tail, length, base high, base low) --------
struct fty_aq_register_set {
    uint32_t head, tail, len, bah, bal;
};
constexpr fty_aq_register_set FTY_VF_ASQ = {0x6400, 0x8400, 0x6800, 0x7800, 0x7C00};
constexpr fty_aq_register_set FTY_VF_ARQ = {0x7400, 0x7000, 0x8000, 0x6000, 0x6C00};
constexpr fty_aq_register_set FTY_TOOLS_ASQ = {0x80340, 0x80440, 0x80240, 0x80140, 0x80040};
constexpr fty_aq_register_set FTY_TOOLS_ARQ = {0x803C0, 0x804C0, 0x802C0, 0x801C0, 0x800C0};
constexpr fty_aq_register_set FTY_PF_ASQ = {0x80300, 0x80400, 0x80200, 0x80100, 0x80000};
constexpr fty_aq_register_set FTY_PF_ARQ = {0x80380, 0x80480, 0x80280, 0x80180, 0x80080};
constexpr uint32_t FTY_AQ_LEN_ENABLE = 0x80000000;
constexpr uint32_t FTY_AQ_LEN_MASK = 0x3FF;
constexpr uint32_t FTY_AQ_HEAD_MASK = 0x3FF;

// ---- NVM -----------------------------------------------------------------------------------
constexpr uint32_t FTY_REG_NVM_STATUS = 0xB6100;  // bits 5-7 Shadow RAM size code
constexpr unsigned FTY_NVM_STATUS_SR_SIZE_SHIFT = 5;
constexpr uint32_t FTY_NVM_STATUS_SR_SIZE_MASK = 0x7;
constexpr uint32_t FTY_NVM_STATUS_PRESENT = 0x1;  // an NVM was found at power-up
constexpr uint32_t FTY_NVM_STATUS_AUTOLOAD_DONE = 0x2000000;
constexpr uint32_t FTY_REG_FLASH_ID = 0xB6104;  // bits 15:0 the part's id, high byte first
constexpr uint32_t FTY_FLASH_ID_MASK = 0xFFFF;
constexpr uint32_t FTY_REG_FLASH_ACCESS = 0xB6108;      // flash access register
constexpr uint32_t FTY_FLASH_ACCESS_CLOCK = 0x1;        // bit-banged serial lines
constexpr uint32_t FTY_FLASH_ACCESS_CHIP_SELECT = 0x2;  // set: the part is deselected
constexpr uint32_t FTY_FLASH_ACCESS_DATA_OUT = 0x4;
constexpr uint32_t FTY_FLASH_ACCESS_DATA_IN = 0x8;
constexpr unsigned FTY_FLASH_ACCESS_DATA_IN_SHIFT = 3;
constexpr uint32_t FTY_FLASH_ACCESS_REQUEST = 0x10;  // software asks for the serial lines
constexpr uint32_t FTY_FLASH_ACCESS_GRANT = 0x20;
constexpr uint32_t FTY_FLASH_ACCESS_NVM_VALID = 0x40;   // set: normal mode; clear: blank mode
constexpr unsigned FTY_FLASH_ACCESS_SECTOR_SHIFT = 18;  // sector of a sector erase
constexpr uint32_t FTY_FLASH_ACCESS_SECTOR_MASK = 0x7FF;
constexpr uint32_t FTY_FLASH_ACCESS_SECTOR_ERASE = 0x20000000;
constexpr uint32_t FTY_FLASH_ACCESS_BUSY = 0x40000000;
constexpr uint32_t FTY_FLASH_ACCESS_DEVICE_ERASE = 0x80000000;
constexpr uint32_t FTY_REG_EMP_FLASH_CONTROL = 0xB6120;  // one-byte writes of the EMP engine
constexpr uint32_t FTY_EMP_FLASH_ADDRESS_MASK = 0xFFFFFF;
constexpr uint32_t FTY_EMP_FLASH_START = 0x1000000 | 0x4000000;
constexpr uint32_t FTY_EMP_FLASH_NOT_READY = 0x8000000 | 0x40000000;
constexpr uint32_t FTY_EMP_FLASH_DONE = 0x80000000;
constexpr uint32_t FTY_REG_EMP_FLASH_DATA = 0xB6124;  // bits 7:0 the byte to write
constexpr uint32_t FTY_REG_FLASH_BAR = 0xBE484;       // the flash window in the register BAR
constexpr uint32_t FTY_FLASH_BAR_EXPOSED = 0x8;
constexpr uint32_t FTY_FLASH_BAR_PLACE_MASK = 0x30;  // value 0x20: window 8 MB into the BAR
constexpr uint32_t FTY_FLASH_BAR_PLACE_8MB = 0x20;
constexpr unsigned FTY_FLASH_BAR_SIZE_SHIFT = 6;  // window 64 KB << code
constexpr uint32_t FTY_FLASH_BAR_SIZE_MASK = 0x1C0;
// The SPI controller of the Kelvane parts: up to 64 bytes an operation through data FIFOs.
constexpr uint32_t FTY_REG_SPI_OPERATION = 0xB70F4;
constexpr uint32_t FTY_SPI_OPERATION_ERASE = 0x41000;
constexpr uint32_t FTY_SPI_OPERATION_WRITE = 0x21000;
constexpr uint32_t FTY_SPI_OPERATION_READ = 0x11000;
constexpr uint32_t FTY_REG_SPI_ADDRESS = 0xB70F8;
constexpr uint32_t FTY_REG_SPI_COUNT = 0xB70FC;
constexpr uint32_t FTY_REG_SPI_WRITE_DATA = 0xB7100;  // each write pushes 4 bytes
constexpr uint32_t FTY_REG_SPI_READ_DATA = 0xB7300;   // each read pops 4 bytes
constexpr uint32_t FTY_REG_SPI_COMMAND = 0xB7020;
constexpr uint32_t FTY_SPI_COMMAND_START_WRITE = 0xC0000003;  // erase or write
constexpr uint32_t FTY_SPI_COMMAND_START_READ = 0x80000003;   // | (dwords << 8)
constexpr unsigned FTY_SPI_COMMAND_DWORDS_SHIFT = 8;
constexpr uint32_t FTY_SPI_COMMAND_BUSY = 0x80000000;
constexpr uint32_t FTY_REG_SPI_RESULT = 0xB7024;
constexpr uint32_t FTY_SPI_RESULT_SIZE_MISMATCH = 0x40000000;
constexpr uint32_t FTY_SPI_RESULT_FAILED = 0x80000000;
constexpr uint32_t FTY_SPI_MAX_BYTES = 64;
constexpr uint32_t FTY_GLNVM_SRCTL = 0xB6110;  // Shadow RAM control
constexpr unsigned FTY_SRCTL_ADDR_SHIFT = 14;
constexpr uint32_t FTY_SRCTL_ADDR_MASK = 0x7FFF;  // bits 14-28
constexpr uint32_t FTY_SRCTL_START = 0x40000000;
constexpr uint32_t FTY_SRCTL_DONE = 0x80000000;
constexpr uint32_t FTY_REG_SR_DATA = 0xB6114;  // bits 16-31 the word read
constexpr unsigned FTY_SR_DATA_SHIFT = 16;
constexpr uint32_t FTY_REG_TIMER_US = 0x881BC;  // free-running microsecond timer

// ---- LEDs, receive control, filters and the alternate structure -----------------------------
constexpr uint32_t FTY_REG_PIN_CONTROL = 0x88100;  // + 4 * pin, pins 0-29
constexpr uint32_t FTY_PIN_PORT_MASK = 0x3;
constexpr uint32_t FTY_PIN_EXCLUDED = 0x8;
constexpr uint32_t FTY_PIN_LED_BLINK = 0x800;
constexpr unsigned FTY_PIN_LED_MODE_SHIFT = 12;
constexpr uint32_t FTY_PIN_LED_MODE_MASK = 0x1F000;
constexpr uint32_t FTY_PIN_COUNT = 30;
constexpr uint32_t FTY_REG_FILTER_SPACE =
    0xC20D0;  // low 16 bits: filter space in the packet buffer
constexpr uint32_t FTY_REG_FILTER_CONTROL = 0x1C0AC0;
constexpr uint32_t FTY_REG_PF_COUNT = 0x1C0AB4;   // bits 0-4 number of PFs
constexpr uint32_t FTY_REG_MFP_STATUS = 0xBE4C0;  // bit 1 Weave10 (multi-function) mode
constexpr uint32_t FTY_MFP_STATUS_ENABLED = 0x2;
constexpr uint32_t FTY_REG_DCB_CONFIG = 0x246280;       // written after an NVM auto-load
constexpr uint32_t FTY_REG_PF_VSI_MAP = 0xC0800;        // + 4 * PF
constexpr uint32_t FTY_REG_PF_QUEUE_MAP = 0xC0C00;      // + 4 * PF
constexpr uint32_t FTY_REG_PF_QUEUE_CONTROL = 0xC0B00;  // + 4 * PF
constexpr uint32_t FTY_REG_LAN_CONTROL = 0x442F0;
constexpr uint32_t FTY_REG_FILTER_GLOBAL = 0xAE080;

// ---- MDIO (P = MDIO port of the function's capabilities) -----------------------------------
constexpr uint32_t FTY_REG_MDIO_COMMAND = 0x8818C;        // + 4 * P
constexpr uint32_t FTY_REG_MDIO_DATA = 0x8819C;           // + 4 * P
constexpr uint32_t FTY_REG_MDIO_PHY_ADDRESSES = 0x881C0;  // + 4 * P, PHY address of each port
constexpr uint32_t FTY_MDIO_ADDRESS_MASK = 0xFFFF;
constexpr unsigned FTY_MDIO_DEVICE_SHIFT = 16;
constexpr unsigned FTY_MDIO_PHY_SHIFT = 21;
constexpr uint32_t FTY_MDIO_OP_ADDRESS = 0x00000000;
constexpr uint32_t FTY_MDIO_OP_WRITE = 0x04000000;
constexpr uint32_t FTY_MDIO_OP_READ_C22 = 0x08000000;
constexpr uint32_t FTY_MDIO_OP_READ = 0x0C000000;
constexpr uint32_t FTY_MDIO_OP_MASK = 0x0C000000;
constexpr uint32_t FTY_MDIO_CLAUSE22 = 0x10000000;
constexpr uint32_t FTY_MDIO_BUSY = 0x40000000;  // set to start, cleared when done
constexpr uint32_t FTY_MDIO_CLAUSE45 = 0x80000000;
constexpr unsigned FTY_MDIO_READ_SHIFT = 16;
constexpr uint32_t FTY_MDIO_PORT_COUNT = 4;
constexpr uint8_t FTY_PHY_LED_DEVICE = 0x1E;
constexpr uint16_t FTY_PHY_LED_REGISTER = 0xC430;
constexpr uint16_t FTY_PHY_LED_MODE_MASK = 0xF0;
constexpr uint16_t FTY_PHY_LED_ON = 0x100;
