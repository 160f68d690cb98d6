// The chip code's serial EEPROM: wire-level framing through TQB_EECD, word reads and writes, the
// shadow copy and the checksum. Every clock half-period waits 50 us.
#include "chipcode/tqb/tqb_eeprom.h"

#include <cstring>

#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kHalfPeriodUs = 50;
constexpr uint32_t kReadyPolls = 200;

// Opcodes with their start bit, and the address width of the 64-word part.
constexpr uint16_t kReadOpcode = 0x6;      // 110
constexpr uint16_t kWriteOpcode = 0x5;     // 101
constexpr uint16_t kEnableOpcode = 0x13;   // 10011, then 0000
constexpr uint16_t kDisableOpcode = 0x10;  // 10000, then 0000
constexpr uint16_t kAddressBits = 6;

uint32_t Read(tqb_hw* hw) {
    return PaxGetMacRegister32(hw->back, TQB_EECD);
}

void Write(tqb_hw* hw, uint32_t value) {
    PaxWriteMacRegister32(hw->back, TQB_EECD, value);
}

void Wait() {
    PaxSleepMicroseconds(kHalfPeriodUs);
}

}  // namespace

void tqb_ee_clock_high(tqb_hw* hw, uint32_t* eecd) {
    *eecd |= TQB_EECD_SK;
    Write(hw, *eecd);
    Wait();
}

void tqb_ee_clock_low(tqb_hw* hw, uint32_t* eecd) {
    *eecd &= ~TQB_EECD_SK;
    Write(hw, *eecd);
    Wait();
}

void tqb_ee_select(tqb_hw* hw) {
    uint32_t eecd = Read(hw) & ~(TQB_EECD_SK | TQB_EECD_DI);
    Write(hw, eecd);
    eecd |= TQB_EECD_CS;
    Write(hw, eecd);
}

void tqb_ee_send_bits(tqb_hw* hw, uint16_t value, uint16_t count) {
    uint32_t eecd = Read(hw) & ~(TQB_EECD_DI | TQB_EECD_DO);
    for (int bit = count - 1; bit >= 0; --bit) {
        if ((value >> bit) & 1)
            eecd |= TQB_EECD_DI;
        else
            eecd &= ~TQB_EECD_DI;
        Write(hw, eecd);
        Wait();
        tqb_ee_clock_high(hw, &eecd);
        tqb_ee_clock_low(hw, &eecd);
    }
    eecd &= ~TQB_EECD_DI;
    Write(hw, eecd);
}

uint16_t tqb_ee_receive_bits(tqb_hw* hw) {
    uint32_t eecd = Read(hw) & ~(TQB_EECD_DI | TQB_EECD_DO);
    uint16_t data = 0;
    for (int i = 0; i < 16; ++i) {
        data = static_cast<uint16_t>(data << 1);
        tqb_ee_clock_high(hw, &eecd);
        eecd = Read(hw) & ~TQB_EECD_DI;
        if (eecd & TQB_EECD_DO) data |= 1;
        tqb_ee_clock_low(hw, &eecd);
    }
    return data;
}

void tqb_ee_standby(tqb_hw* hw) {
    uint32_t eecd = Read(hw) & ~(TQB_EECD_CS | TQB_EECD_SK);
    Write(hw, eecd);
    Wait();
    eecd |= TQB_EECD_SK;
    Write(hw, eecd);
    Wait();
    eecd |= TQB_EECD_CS;
    Write(hw, eecd);
    Wait();
    eecd &= ~TQB_EECD_SK;
    Write(hw, eecd);
    Wait();
}

void tqb_ee_pulse_clock(tqb_hw* hw) {
    uint32_t eecd = Read(hw) | TQB_EECD_SK;
    Write(hw, eecd);
    Wait();
    eecd &= ~TQB_EECD_SK;
    Write(hw, eecd);
    Wait();
}

void tqb_ee_release(tqb_hw* hw) {
    Write(hw, Read(hw) & ~(TQB_EECD_CS | TQB_EECD_DI));
    tqb_ee_pulse_clock(hw);
}

bool tqb_ee_wait_ready(tqb_hw* hw) {
    tqb_ee_standby(hw);
    for (uint32_t i = 0; i < kReadyPolls; ++i) {
        if (Read(hw) & TQB_EECD_DO) return true;
        Wait();
    }
    return false;
}

uint16_t tqb_read_eeprom(tqb_hw* hw, uint16_t word) {
    tqb_ee_select(hw);
    tqb_ee_send_bits(hw, kReadOpcode, 3);
    tqb_ee_send_bits(hw, word, kAddressBits);
    const uint16_t data = tqb_ee_receive_bits(hw);
    tqb_ee_standby(hw);
    return data;
}

bool tqb_write_eeprom(tqb_hw* hw, uint16_t word, uint16_t data) {
    tqb_ee_select(hw);
    tqb_ee_send_bits(hw, kEnableOpcode, 5);
    tqb_ee_send_bits(hw, 0, 4);
    tqb_ee_standby(hw);
    tqb_ee_send_bits(hw, kWriteOpcode, 3);
    tqb_ee_send_bits(hw, word, kAddressBits);
    tqb_ee_send_bits(hw, data, 16);
    // The programming cycle starts when chip select falls in the ready wait's standby.
    const bool ready = tqb_ee_wait_ready(hw);
    if (!ready)
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: EEPROM not ready after writing word %d\n",
                             __func__, word);
    tqb_ee_standby(hw);
    tqb_ee_send_bits(hw, kDisableOpcode, 5);
    tqb_ee_send_bits(hw, 0, 4);
    tqb_ee_release(hw);
    hw->eeprom[TQB_EEPROM_SIGNATURE_WORD] = 0;
    return ready;
}

bool tqb_validate_eeprom_checksum(tqb_hw* hw) {
    uint16_t sum = 0;
    for (uint16_t i = 0; i < TQB_EEPROM_WORDS; ++i)
        sum = static_cast<uint16_t>(sum + tqb_read_eeprom(hw, i));
    return sum == TQB_EEPROM_SUM;
}

bool tqb_update_eeprom_checksum(tqb_hw* hw) {
    uint16_t sum = 0;
    for (uint16_t i = 0; i < TQB_EEPROM_CHECKSUM_WORD; ++i)
        sum = static_cast<uint16_t>(sum + tqb_read_eeprom(hw, i));
    return tqb_write_eeprom(hw, TQB_EEPROM_CHECKSUM_WORD,
                            static_cast<uint16_t>(TQB_EEPROM_SUM - sum));
}

bool tqb_get_eeprom_data(tqb_hw* hw) {
    PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: tqb_ee: Reading eeprom data\n", __func__);
    uint16_t sum = 0;
    for (uint16_t i = 0; i < TQB_EEPROM_WORDS; ++i) {
        hw->eeprom[i] = tqb_read_eeprom(hw, i);
        sum = static_cast<uint16_t>(sum + hw->eeprom[i]);
    }
    if (sum != TQB_EEPROM_SUM) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: tqb_ee: Checksum invalid.\n", __func__);
        hw->eeprom[TQB_EEPROM_SIGNATURE_WORD] = 0;
        return false;
    }
    if ((hw->eeprom[TQB_EEPROM_SIGNATURE_WORD] & TQB_EEPROM_SIGNATURE_MASK) !=
        TQB_EEPROM_SIGNATURE) {
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: tqb_ee: Signature invalid.\n", __func__);
        return false;
    }
    return true;
}

bool tqb_ee_ensure_shadow(tqb_hw* hw) {
    if ((hw->eeprom[TQB_EEPROM_SIGNATURE_WORD] & TQB_EEPROM_SIGNATURE_MASK) == TQB_EEPROM_SIGNATURE)
        return true;
    return tqb_get_eeprom_data(hw);
}

uint16_t tqb_get_eeprom_word(tqb_hw* hw, uint16_t word) {
    if (word >= TQB_EEPROM_WORDS || !tqb_ee_ensure_shadow(hw)) return 0;
    return hw->eeprom[word];
}

void tqb_get_ee_mac_addr(tqb_hw* hw, uint8_t* mac) {
    if (!tqb_ee_ensure_shadow(hw)) return;
    for (int i = 0; i < 6; ++i) {
        const uint16_t w = hw->eeprom[TQB_EEPROM_MAC_WORD + i / 2];
        mac[i] = static_cast<uint8_t>((i & 1) ? w >> 8 : w);
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE, "%s: mac(%d) = %.2X\n", __func__, i, mac[i]);
    }
}

uint16_t tqb_get_ee_device_id(tqb_hw* hw) {
    return tqb_get_eeprom_word(hw, TQB_EEPROM_DEVICE_ID_WORD);
}

uint16_t tqb_get_ee_word3(tqb_hw* hw) {
    return tqb_get_eeprom_word(hw, 3);
}

uint16_t tqb_get_ee_word10(tqb_hw* hw) {
    return tqb_get_eeprom_word(hw, TQB_EEPROM_SIGNATURE_WORD);
}

uint16_t tqb_get_ee_word11(tqb_hw* hw) {
    return tqb_get_eeprom_word(hw, 11);
}

uint16_t tqb_get_ee_word12(tqb_hw* hw) {
    return tqb_get_eeprom_word(hw, 12);
}

uint16_t tqb_get_ee_word14(tqb_hw* hw) {
    return tqb_get_eeprom_word(hw, 14);
}

uint16_t tqb_get_ee_word15(tqb_hw* hw) {
    return tqb_get_eeprom_word(hw, TQB_EEPROM_FLASH_SIZE_WORD);
}

uint16_t tqb_get_ee_word32(tqb_hw* hw) {
    return tqb_get_eeprom_word(hw, 32);
}

uint32_t tqb_get_ee_words8_9(tqb_hw* hw) {
    if (!tqb_ee_ensure_shadow(hw)) return 0;
    return uint32_t{hw->eeprom[8]} | uint32_t{hw->eeprom[9]} << 16;
}

uint8_t tqb_get_ee_word34_low(tqb_hw* hw) {
    return static_cast<uint8_t>(tqb_get_eeprom_word(hw, 34));
}

uint8_t tqb_get_ee_word34_high(tqb_hw* hw) {
    return static_cast<uint8_t>(tqb_get_eeprom_word(hw, 34) >> 8);
}
