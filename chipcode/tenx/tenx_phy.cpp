/*
 * Drives the PHY of a 10 GbE port, reaching its registers over MDIO and the EEPROM of a plugged
 * module over a bit-banged I2C bus. tenx_init_phy_ops_generic fills the slots of hw->phy.ops, and
 * much of the later work goes through those slots, so a replaced slot takes effect here too.
 * Identification records the address, id, type and module type in hw->phy; reset, link set-up and
 * the physical layer query build on them. The locked bus routines take the semaphore named by
 * phy.semaphore_mask, which tenx_identify_phy_generic chooses by port if it is still zero, so
 * identification comes before other access.
 */
#include "chipcode/tenx/tenx_phy.h"

#include <initializer_list>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_osdep.h"

namespace {

// MDIO command register.
constexpr uint32_t kMsca = TENX_MSCA;
constexpr uint32_t kMsrwd = TENX_MSRWD;
// The operation code starts at bit 26 and the start flag is bit 30: a read is 3 << 26 = 0x0C000000
// plus 0x40000000, which gives 0x4C000000.
constexpr uint32_t kMscaAddressCycle = 0x40000000;  // operation 0 with start
constexpr uint32_t kMscaReadCycle = 0x4C000000;     // operation 3 with start
constexpr uint32_t kMscaWriteCycle = 0x44000000;    // operation 1 with start
// This is the start flag again: it reads back as set while the cycle is still running.
constexpr uint32_t kMscaBusy = 0x40000000;
constexpr unsigned kMscaDevTypeShift = 16;
constexpr unsigned kMscaPhyAddrShift = 21;
// With 10 microseconds between polls, one MDIO cycle may take about 1 millisecond before it counts
// as failed.
constexpr uint32_t kMdioPolls = 100;
constexpr uint32_t kMdioPollUs = 10;
constexpr uint32_t kMmngcMngVeto = 0x1;

// PHY registers.
constexpr uint32_t kMdioPhyIdHigh = 0x2;
constexpr uint32_t kMdioPhyIdLow = 0x3;
constexpr uint32_t kMdioPhySpeedAbility = 0x4;
constexpr uint32_t kMdioPhyExtAbility = 0xB;
constexpr uint16_t kAbility10GbaseT = 0x4;
constexpr uint16_t kAbility1000baseT = 0x20;
constexpr uint16_t kSpeedAbility10G = 0x1;
constexpr uint16_t kSpeedAbility1G = 0x10;
constexpr uint16_t kSpeedAbility100M = 0x20;
constexpr uint32_t kMdioPhyXsControl = 0x0;
constexpr uint16_t kMdioPhyXsReset = 0x8000;
constexpr uint32_t kAutonegControl = 0x0;
constexpr uint16_t kAutonegRestart = 0x200;
constexpr uint32_t kAutoneg10GControl = 0x20;
constexpr uint16_t kAutoneg10GAdvertise = 0x1000;
constexpr uint32_t kAutonegVendorProvision = 0xC400;
constexpr uint16_t kAutoneg1GAdvertise = 0x8000;
constexpr uint16_t kAutoneg5GAdvertise = 0x800;
constexpr uint16_t kAutoneg2_5GAdvertise = 0x400;
constexpr uint32_t kAutonegAdvertisement = 0x10;
constexpr uint16_t kAutoneg100MAdvertise = 0x100;
constexpr uint16_t kAutoneg100MMask = 0x180;
constexpr uint32_t kTnx1GControl = 0x17;
constexpr uint16_t kTnx1GAdvertise = 0x4000;
constexpr uint32_t kTnxLinkStatus = 0x1;
constexpr uint32_t kTnxFirmwareVersion = 0xB;
constexpr uint32_t kGenericFirmwareVersion = 0x20;
constexpr uint32_t kPowerControl = 0x0;
constexpr uint16_t kPowerDown = 0x800;
constexpr uint32_t kOvertempRegister = 0x9005;
constexpr uint16_t kOvertempAlarm = 0x8;

// Module EEPROM.
constexpr uint8_t kSffIdentifier = 0x00;
constexpr uint8_t kSffIdentifierSfp = 0x03;
constexpr uint8_t kSffIdentifierQsfp = 0x0D;
constexpr uint8_t kSff10gbeComp = 0x03;
constexpr uint8_t kSff1gbeComp = 0x06;
constexpr uint8_t kSffCableTechnology = 0x08;
constexpr uint8_t kSffCableSpecComp = 0x3C;
constexpr uint8_t kSffVendorOuiByte0 = 0x25;
constexpr uint8_t kSffQsfpConnector = 0x82;
constexpr uint8_t kSffQsfp10gbeComp = 0x83;
constexpr uint8_t kSffQsfp1gbeComp = 0x86;
constexpr uint8_t kSffQsfpCableLength = 0x92;
constexpr uint8_t kSffQsfpDeviceTech = 0x93;
constexpr uint8_t kSffQsfpVendorOuiByte0 = 0xA5;
constexpr uint8_t kSffDaPassiveCable = 0x4;
constexpr uint8_t kSffDaActiveCable = 0x8;
constexpr uint8_t kSffDaSpecActiveLimiting = 0x4;
constexpr uint8_t kSff1gbeSx = 0x1;
constexpr uint8_t kSff1gbeLx = 0x2;
constexpr uint8_t kSff1gbeT = 0x8;
constexpr uint8_t kSff10gbeSr = 0x10;
constexpr uint8_t kSff10gbeLr = 0x20;
constexpr uint8_t kSff10gbeEr = 0x80;
constexpr uint8_t kSffQsfpDaActive = 0x1;
constexpr uint8_t kSffQsfpDaPassive = 0x8;
constexpr uint8_t kSffQsfpConnectorNotSeparable = 0x23;
// Vendor ids are held with their three bytes at the top and a zero low byte, so the bytes 00 40 76
// from the module compare equal to 0x00407600.
constexpr uint32_t kSffVendorOuiA = 0x00407600;
constexpr uint32_t kSffVendorOuiB = 0x00906500;
constexpr uint32_t kSffVendorOuiC = 0x00176A00;
constexpr uint16_t kDeviceCapsAllowAnySfp = 0x1;

// The module list of the adapter EEPROM.
constexpr uint16_t kPhyInitOffsetNl = 0x002B;
constexpr uint16_t kPhyInitEnd = 0xFFFF;
// A word of an init sequence has its kind in the top four bits and a value in the lower twelve:
// 0x0064 is a delay of 100, 0x1003 announces three data words, 0xF000 marks the start and 0xFFFF
// the end.
constexpr uint16_t kControlMask = 0xF000;
constexpr unsigned kControlShift = 12;
constexpr uint16_t kDataMask = 0x0FFF;
constexpr uint16_t kDelayNl = 0;
constexpr uint16_t kDataNl = 1;
constexpr uint16_t kControlNl = 0xF;
constexpr uint16_t kControlEolNl = 0x0FFF;
constexpr uint16_t kControlSolNl = 0x0000;

constexpr const char* kUntestedModuleWarning =
    "%s: WARNING: Korvash (R) Network Connections are quality tested using Korvash (R) "
    "Ethernet Optics. Using untested modules is not supported and may cause unstable operation "
    "or damage to the module or the adapter. Korvash Corporation is not responsible for any "
    "harm caused by using untested modules.\n";

bool IsSfpMedia(uint32_t media) {
    return media == tenx_media_type_fiber || media == tenx_media_type_fiber_fixed;
}

// Of a CORE0/CORE1 pair, the one that serves this port.
uint32_t ForPort(tenx_hw* hw, uint32_t core0) {
    // This relies on each CORE1 constant being its CORE0 constant plus one; any port number other
    // than 0 gets the CORE1 value.
    return hw->bus.lan_id == 0 ? core0 : core0 + 1;
}

uint16_t DeviceCaps(tenx_hw* hw) {
    uint16_t caps = 0;
    // A failed read counts as no capabilities, so the bit that admits any module is taken as clear
    // and the vendor checks stay in force.
    if (tenx_get_device_caps(hw, &caps) != TENX_SUCCESS) caps = 0;
    return caps;
}

// ---- MDIO ----------------------------------------------------------------------------------

bool MdioCycle(tenx_hw* hw, uint32_t command) {
    // Writing the command with its start flag launches the cycle. The delay comes before the first
    // look at the busy bit, and false means the bit was still set after the last poll.
    tenx_write_reg(hw, kMsca, command);
    for (uint32_t i = 0; i < kMdioPolls; ++i) {
        tenx_usec_delay(kMdioPollUs);
        if (!(tenx_read_reg(hw, kMsca) & kMscaBusy)) return true;
    }
    return false;
}

// Packs the register, device and PHY address fields of a command. Register 0xC400, device 7 and
// PHY address 2 give 0xC400 + 0x70000 + 0x400000 = 0x47C400. The address comes from hw->phy.addr,
// so that field must be set before any access.
uint32_t MdioFields(tenx_hw* hw, uint32_t reg, uint32_t device) {
    return (reg & 0xFFFF) | ((device & 0x1F) << kMscaDevTypeShift) |
           ((hw->phy.addr & 0x1F) << kMscaPhyAddrShift);
}

// Sets or clears bits of a PHY register (read, modify, write through the PHY slots).
void ModifyPhyBits(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t bits, bool set) {
    // Reading first keeps the other bits of the register: clearing 0x8000 in 0xA400 writes back
    // 0x2400. Several settings can therefore share a register and be changed one after the other.
    uint16_t value = 0;
    hw->phy.ops.read_reg(hw, reg, device, &value);
    value = set ? static_cast<uint16_t>(value | bits) : static_cast<uint16_t>(value & ~bits);
    hw->phy.ops.write_reg(hw, reg, device, value);
}

// ---- Bit-banged I2C ------------------------------------------------------------------------

struct I2cLines {
    // The first member is a register offset and the rest are bit masks within that register. The
    // masks data_oe_n, bb_en and clk_oe_n may be zero, and the code below then skips the steps
    // that need them.
    uint32_t reg, clk_in, clk_out, data_in, data_out, data_oe_n, bb_en, clk_oe_n;
};

// The values are matched to the members of I2cLines by position, so the order here must follow the
// declaration there.
I2cLines Lines(tenx_hw* hw) {
    return {TENX_MVALS(hw, TENX_MVALS_I2CCTL),       TENX_MVALS(hw, TENX_MVALS_I2C_CLK_IN),
            TENX_MVALS(hw, TENX_MVALS_I2C_CLK_OUT),  TENX_MVALS(hw, TENX_MVALS_I2C_DATA_IN),
            TENX_MVALS(hw, TENX_MVALS_I2C_DATA_OUT), TENX_MVALS(hw, TENX_MVALS_I2C_DATA_OE_N),
            TENX_MVALS(hw, TENX_MVALS_I2C_BB_EN),    TENX_MVALS(hw, TENX_MVALS_I2C_CLK_OE_N)};
}

// Plays the I2C master by switching the clock and data bits of a single register. A transfer
// begins with Start and ends with Stop, or with BusClear after a failure. Data changes while the
// clock is low and is sampled while it is high; a change under a high clock is a start or stop
// condition. The class takes no semaphore, so its users arrange that around it.
class I2cMaster {
  public:
    // Members are initialized in the order of their declaration, so l_ has to stay declared before
    // ctl_, whose first value is read through l_.reg.
    explicit I2cMaster(tenx_hw* hw) : hw_(hw), l_(Lines(hw)), ctl_(tenx_read_reg(hw, l_.reg)) {}

    // Data falling while the clock is high is the start condition. Both lines are therefore raised
    // first, which also makes this usable as a repeated start in the middle of a transfer.
    void Start() {
        ctl_ |= l_.bb_en;
        SetData(true);
        RaiseClock();
        tenx_usec_delay(5);
        SetData(false);
        tenx_usec_delay(4);
        LowerClock();
        tenx_usec_delay(5);
    }

    // Data rising while the clock is high is the stop condition, so data is pulled low before the
    // clock goes up.
    void Stop() {
        SetData(false);
        RaiseClock();
        tenx_usec_delay(4);
        SetData(true);
        tenx_usec_delay(5);
        // Where the MAC has these bits, bit-banging is switched off and both lines are released,
        // which leaves the bus to others once the transfer is over.
        if (l_.bb_en || l_.data_oe_n || l_.clk_oe_n) {
            ctl_ &= ~l_.bb_en;
            ctl_ |= l_.data_oe_n | l_.clk_oe_n;
            Write();
        }
    }

    // Sends the highest bit first: 0xA0 goes out as 1, 0, 1, 0, 0, 0, 0, 0. A failed bit ends the
    // loop early, but the data line is released in either case so that the slave can drive it for
    // the acknowledgement.
    int32_t ClockOutByte(uint8_t byte) {
        int32_t status = TENX_SUCCESS;
        for (int i = 7; i >= 0; --i) {
            status = ClockOutBit((byte >> i) & 1);
            if (status != TENX_SUCCESS) break;
        }
        // Release the data line.
        ctl_ = tenx_read_reg(hw_, l_.reg);
        ctl_ |= l_.data_out | l_.data_oe_n;
        Write();
        return status;
    }

    uint8_t ClockInByte() {
        uint8_t byte = 0;
        // Each new bit enters at the bottom and moves the earlier ones up, so the first bit
        // received ends as bit 7. The caller still has to send the acknowledge bit that follows.
        for (int i = 7; i >= 0; --i) byte = static_cast<uint8_t>((byte << 1) | ClockInBit());
        return byte;
    }

    // The data line is set while the clock is low and then held through one clock pulse. A failure
    // is reported before the clock is raised, so the slave sees no pulse for a bit that did not
    // reach the line.
    int32_t ClockOutBit(bool bit) {
        if (SetData(bit) != TENX_SUCCESS) {
            tenx_debug("%s: I2C data was not set to %X\n\n", "tenx_clock_out_i2c_bit", bit);
            return TENX_ERR_I2C;
        }
        RaiseClock();
        tenx_usec_delay(4);
        LowerClock();
        tenx_usec_delay(5);
        return TENX_SUCCESS;
    }

    int32_t GetAck() {
        // The line must be let go before the ninth clock, because the slave acknowledges by
        // pulling it low and a driven line would hide that.
        ReleaseData();
        RaiseClock();
        tenx_usec_delay(4);
        bool ack = false;
        // The slave gets up to ten samples, 1 microsecond apart, to pull the line low. The
        // register is read again for each one, since GetData tests the copy in ctl_.
        for (int i = 0; i < 10; ++i) {
            ctl_ = tenx_read_reg(hw_, l_.reg);
            if (!GetData()) {
                ack = true;
                break;
            }
            tenx_usec_delay(1);
        }
        // The clock goes low even without an acknowledgement, so the caller can go on to BusClear
        // from a known clock state.
        LowerClock();
        tenx_usec_delay(5);
        if (!ack) {
            tenx_debug("%s: I2C ack was not received.\n", "tenx_get_i2c_ack");
            return TENX_ERR_I2C;
        }
        return TENX_SUCCESS;
    }

    // Frees a slave that stopped in the middle of a byte and still holds data low. Nine clocks
    // with data high cover eight data bits and the acknowledge bit, after which the slave lets go;
    // the closing start and stop return the bus to idle.
    void BusClear() {
        Start();
        SetData(true);
        for (int i = 0; i < 9; ++i) {
            RaiseClock();
            tenx_usec_delay(4);
            LowerClock();
            tenx_usec_delay(5);
        }
        Start();
        Stop();
    }

  private:
    void Write() {
        // The flush makes the new line state reach the hardware before the caller's delay begins;
        // otherwise the delay could run while the write is still on its way and the pulse would
        // come out too short.
        tenx_write_reg(hw_, l_.reg, ctl_);
        tenx_write_flush(hw_);
    }

    void RaiseClock() {
        // With the output enable bit set, the clock is no longer driven by this side, so a slave
        // is able to hold it low. The loop below ends as soon as the clock reads high, or after
        // 500 tries of at least 1 microsecond each.
        if (l_.clk_oe_n) ctl_ |= l_.clk_oe_n;
        // The slave may hold the clock low (clock stretching).
        for (int i = 0; i < 500; ++i) {
            ctl_ |= l_.clk_out;
            Write();
            tenx_usec_delay(1);
            if (tenx_read_reg(hw_, l_.reg) & l_.clk_in) break;
        }
    }

    void LowerClock() {
        // Clearing the enable bit together with the level bit makes this side drive the clock low,
        // undoing the release made in RaiseClock.
        ctl_ &= ~(l_.clk_out | l_.clk_oe_n);
        Write();
        tenx_usec_delay(1);
    }

    // Puts a level on the data line. A 0 is driven and not checked. A 1 is driven briefly, then
    // released where the MAC has an enable bit, and read back; if the line still reads low,
    // something else is holding it and the I2C error is returned.
    int32_t SetData(bool data) {
        if (data)
            ctl_ |= l_.data_out;
        else
            ctl_ &= ~l_.data_out;
        ctl_ &= ~l_.data_oe_n;
        Write();
        tenx_usec_delay(3);
        if (!data) return TENX_SUCCESS;
        if (l_.data_oe_n) {
            ctl_ |= l_.data_oe_n;
            Write();
        }
        // The input bit in ctl_ dates from before the change, so the register is read again before
        // GetData looks at it.
        ctl_ = tenx_read_reg(hw_, l_.reg);
        if (!GetData()) {
            tenx_debug("%s: Error - I2C data was not set to %X.\n\n", "tenx_set_i2c_data", data);
            return TENX_ERR_I2C;
        }
        return TENX_SUCCESS;
    }

    // Tests the copy in ctl_ rather than the register, so callers read the register into ctl_
    // first.
    bool GetData() {
        if (l_.data_oe_n) {
            ctl_ |= l_.data_oe_n;
            Write();
            tenx_usec_delay(1);
        }
        return (ctl_ & l_.data_in) != 0;
    }

    void ReleaseData() {
        ctl_ |= l_.data_out | l_.data_oe_n;
        Write();
    }

    // The slave changes its data under a low clock, so the sample is taken after the clock has
    // been high for 4 microseconds and before it falls again.
    bool ClockInBit() {
        ReleaseData();
        RaiseClock();
        tenx_usec_delay(4);
        ctl_ = tenx_read_reg(hw_, l_.reg);
        const bool bit = GetData();
        LowerClock();
        tenx_usec_delay(5);
        return bit;
    }

    tenx_hw* hw_;
    I2cLines l_;
    // Holds the register value last read or about to be written. Changing single bits in this copy
    // leaves the unrelated bits of the register as they were.
    uint32_t ctl_;
};

// Adds the bytes with each carry folded back into the low end and returns the complement. For 0xF0
// and 0x20 the sum 0x110 folds to 0x11, and the result is 0xEE.
uint8_t OnesComplementChecksum(std::initializer_list<uint8_t> bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes) {
        sum += b;
        sum = (sum & 0xFF) + (sum >> 8);
    }
    return static_cast<uint8_t>(~sum);
}

uint32_t I2cRetries(tenx_hw* hw) {
    // The comparison relies on the order of the MAC type constants: TENX_MAC_YORVA and the types
    // after it get 3 attempts, earlier ones 10.
    return hw->mac.type >= TENX_MAC_YORVA ? 3 : 10;
}

// Reads one byte by first writing the offset to the device and then, after a repeated start,
// reading from it. Each step runs if the one before succeeded, so a failure falls through to the
// recovery at the end of the attempt. The status of the last attempt is returned, and *value is
// written as soon as the byte is in.
int32_t ReadI2cByte(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t* value, bool lock) {
    uint32_t retries = I2cRetries(hw);
    // Probing for a module: give a slow module its full time.
    if (offset == kSffIdentifier && address == TENX_I2C_EEPROM_DEV_ADDR &&
        hw->phy.sfp_type == TENX_SFP_TYPE_NOT_PRESENT)
        retries = 10;
    const uint32_t mask = hw->phy.semaphore_mask;
    int32_t status = TENX_SUCCESS;
    for (uint32_t attempt = 0; attempt < retries; ++attempt) {
        // The semaphore is taken anew for each attempt, so another owner can use the bus between
        // two of them. Failure to get it ends the whole read without further tries.
        if (lock && hw->mac.ops.acquire_swfw_sync(hw, mask) != TENX_SUCCESS)
            return TENX_ERR_SWFW_SYNC;
        // A fresh object reads the control register again, so nothing from a failed attempt is
        // carried over.
        I2cMaster bus(hw);
        bus.Start();
        status = bus.ClockOutByte(address);
        if (status == TENX_SUCCESS) status = bus.GetAck();
        if (status == TENX_SUCCESS) status = bus.ClockOutByte(offset);
        if (status == TENX_SUCCESS) status = bus.GetAck();
        if (status == TENX_SUCCESS) {
            bus.Start();
            // The lowest address bit selects reading, so 0xA0 becomes 0xA1. No stop comes before
            // this start, because the device must keep the offset it has just been given.
            status = bus.ClockOutByte(static_cast<uint8_t>(address | 0x1));
        }
        if (status == TENX_SUCCESS) status = bus.GetAck();
        if (status == TENX_SUCCESS) {
            *value = bus.ClockInByte();
            // A high bit in place of an acknowledgement tells the slave that no further byte is
            // wanted, so it leaves the data line free for the stop.
            status = bus.ClockOutBit(true);
        }
        if (status == TENX_SUCCESS) {
            bus.Stop();
            if (lock) hw->mac.ops.release_swfw_sync(hw, mask);
            return TENX_SUCCESS;
        }
        // The bus is cleared while the semaphore is still held, so the next owner does not meet a
        // slave stuck in mid-transfer.
        bus.BusClear();
        if (lock) {
            hw->mac.ops.release_swfw_sync(hw, mask);
            tenx_msec_delay(100);
        }
        if (attempt + 1 < retries)
            tenx_debug("%s: I2C byte read error - Retrying.\n", "tenx_read_i2c_byte_generic_int");
        else
            tenx_debug("%s: I2C byte read error.\n", "tenx_read_i2c_byte_generic_int");
    }
    return status;
}

// Sends address, offset and value in one transfer, each acknowledged by the slave. Unlike the read
// there is a single attempt, and the caller decides whether to repeat it.
int32_t WriteI2cByte(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t value, bool lock) {
    const uint32_t mask = hw->phy.semaphore_mask;
    if (lock && hw->mac.ops.acquire_swfw_sync(hw, mask) != TENX_SUCCESS) return TENX_ERR_SWFW_SYNC;
    I2cMaster bus(hw);
    bus.Start();
    int32_t status = bus.ClockOutByte(address);
    if (status == TENX_SUCCESS) status = bus.GetAck();
    if (status == TENX_SUCCESS) status = bus.ClockOutByte(offset);
    if (status == TENX_SUCCESS) status = bus.GetAck();
    if (status == TENX_SUCCESS) status = bus.ClockOutByte(value);
    if (status == TENX_SUCCESS) status = bus.GetAck();
    if (status == TENX_SUCCESS) {
        bus.Stop();
    } else {
        // A failed transfer may leave the slave waiting for more clocks, so the bus is cleared
        // here instead of ending with a plain stop.
        bus.BusClear();
        tenx_debug("%s: I2C byte write error.\n", "tenx_write_i2c_byte_generic_int");
    }
    if (lock) hw->mac.ops.release_swfw_sync(hw, mask);
    return status;
}

}  // namespace

// ---- Start-up ------------------------------------------------------------------------------

int32_t tenx_init_phy_ops_generic(tenx_hw* hw) {
    // Must run before the other routines, since they reach registers and modules through these
    // slots. Replacements for single slots have to be installed afterwards, or they are
    // overwritten here.
    TENX_TRACE();
    tenx_phy_operations& phy = hw->phy.ops;
    phy.identify = tenx_identify_phy_generic;
    phy.identify_sfp = tenx_identify_module_generic;
    phy.reset = tenx_reset_phy_generic;
    phy.read_reg = tenx_read_phy_reg_generic;
    phy.write_reg = tenx_write_phy_reg_generic;
    phy.read_reg_mdi = tenx_read_phy_reg_mdi;
    phy.write_reg_mdi = tenx_write_phy_reg_mdi;
    phy.setup_link = tenx_setup_phy_link_generic;
    phy.setup_link_speed = tenx_setup_phy_link_speed_generic;
    // There is no generic link check, so the slot is left null.
    phy.check_link = nullptr;
    phy.get_firmware_version = tenx_get_phy_firmware_version_generic;
    phy.read_i2c_byte = tenx_read_i2c_byte_generic;
    phy.write_i2c_byte = tenx_write_i2c_byte_generic;
    phy.read_i2c_sff8472 = tenx_read_i2c_sff8472_generic;
    phy.read_i2c_eeprom = tenx_read_i2c_eeprom_generic;
    phy.write_i2c_eeprom = tenx_write_i2c_eeprom_generic;
    phy.i2c_bus_clear = tenx_i2c_bus_clear;
    phy.check_overtemp = tenx_tn_check_overtemp;
    phy.read_i2c_byte_unlocked = tenx_read_i2c_byte_generic_unlocked;
    phy.write_i2c_byte_unlocked = tenx_write_i2c_byte_generic_unlocked;
    // Starting from the unknown type makes the first recognized module count as a change, which
    // sets phy.sfp_setup_needed during identification.
    hw->phy.sfp_type = TENX_SFP_TYPE_UNKNOWN;
    return TENX_SUCCESS;
}

// ---- Identification ------------------------------------------------------------------------

uint32_t tenx_get_phy_type_from_id(uint32_t phy_id) {
    // The loop runs through the whole table, so the last row with a matching id decides. An id
    // without a row gives TENX_PHY_UNKNOWN.
    uint32_t type = TENX_PHY_UNKNOWN;
    for (const tenx_phy_id_row& row : tenx_phy_ids)
        if (row.id == phy_id) type = row.type;
    tenx_debug("%s: phy type found is %d\n", "tenx_get_phy_type_from_id", type);
    return type;
}

bool tenx_validate_phy_addr(tenx_hw* hw, uint32_t address) {
    // The address is stored before the read because the MDIO command takes it from hw->phy.addr.
    // It stays there whatever the outcome, so a caller that finds no PHY has to reset it.
    hw->phy.addr = address;
    uint16_t phy_id = 0;
    if (hw->phy.ops.read_reg(hw, kMdioPhyIdHigh, TENX_MDIO_PMA_PMD_DEV_TYPE, &phy_id) !=
        TENX_SUCCESS)
        return false;
    // All ones or all zeros are taken to mean that nobody answers at this address.
    return phy_id != 0xFFFF && phy_id != 0;
}

int32_t tenx_get_phy_id(tenx_hw* hw) {
    uint16_t high = 0;
    uint16_t low = 0;
    int32_t status = hw->phy.ops.read_reg(hw, kMdioPhyIdHigh, TENX_MDIO_PMA_PMD_DEV_TYPE, &high);
    if (status == TENX_SUCCESS)
        status = hw->phy.ops.read_reg(hw, kMdioPhyIdLow, TENX_MDIO_PMA_PMD_DEV_TYPE, &low);
    if (status != TENX_SUCCESS) return status;
    // The low four bits of the second register are the revision and are kept out of the id. The
    // words 0x0154 and 0x0223 give id 0x01540220 and revision 3, so table lookups work for any
    // revision.
    hw->phy.id = (uint32_t{high} << 16) | (low & 0xFFF0);
    hw->phy.revision = low & 0xF;
    return TENX_SUCCESS;
}

bool tenx_probe_phy(tenx_hw* hw, uint16_t address) {
    if (!tenx_validate_phy_addr(hw, address)) return false;
    if (tenx_get_phy_id(hw) != TENX_SUCCESS) return false;
    hw->phy.type = tenx_get_phy_type_from_id(hw->phy.id);
    // A PHY that answers but is missing from the table is classed by its abilities: one with
    // 10GBASE-T or 1000BASE-T is generic, anything else other. After a successful probe the type
    // is therefore no longer unknown, unless a table row says so.
    if (hw->phy.type == TENX_PHY_UNKNOWN) {
        uint16_t ability = 0;
        hw->phy.ops.read_reg(hw, kMdioPhyExtAbility, TENX_MDIO_PMA_PMD_DEV_TYPE, &ability);
        hw->phy.type =
            (ability & (kAbility10GbaseT | kAbility1000baseT)) ? TENX_PHY_GENERIC : TENX_PHY_OTHER;
    }
    return true;
}

int32_t tenx_identify_phy_generic(tenx_hw* hw) {
    TENX_TRACE();
    // This has to be settled before the first probe, since register reads through the generic
    // routines take the semaphore with this mask.
    if (hw->phy.semaphore_mask == 0)
        hw->phy.semaphore_mask = hw->bus.lan_id ? TENX_GSSR_PHY1_SM : TENX_GSSR_PHY0_SM;
    // A known type ends the search, so repeated calls cost nothing. Setting phy.type back to
    // unknown is what makes the next call probe again.
    if (hw->phy.type != TENX_PHY_UNKNOWN) return TENX_SUCCESS;
    int32_t status = TENX_ERR_PHY_ADDR_INVALID;
    // A nonzero value names the PHY address in its bits 3 to 7, so one address is probed instead
    // of all: 0x28 stands for address 5.
    if (hw->phy.nw_mng_if_sel) {
        if (tenx_probe_phy(hw, static_cast<uint16_t>((hw->phy.nw_mng_if_sel >> 3) & 0x1F)))
            status = TENX_SUCCESS;
    } else {
        // The 32 possible MDIO addresses are tried in turn, and the first one that answers is kept
        // in hw->phy.addr.
        for (uint16_t address = 0; address < 32; ++address) {
            if (tenx_probe_phy(hw, address)) {
                status = TENX_SUCCESS;
                break;
            }
        }
    }
    // On TENX_MAC_YORVA a fruitless search still ends in success, with a fixed id at address 0.
    // The type comes from the table as usual, so a row for that id is what makes it a known one.
    if (hw->phy.type == TENX_PHY_UNKNOWN && hw->mac.type == TENX_MAC_YORVA) {
        TENX_DEBUG("%s: Unable to read PHY dev ID from HW, assuming default.\n");
        hw->phy.id = 0x01540220;
        hw->phy.addr = 0;
        hw->phy.type = tenx_get_phy_type_from_id(hw->phy.id);
        status = TENX_SUCCESS;
    }
    // The search leaves the last address it tried in hw->phy.addr, and that value must not be used
    // after a failure.
    if (status != TENX_SUCCESS) hw->phy.addr = 0;
    return status;
}

bool tenx_check_reset_blocked(tenx_hw* hw) {
    // This MAC type is answered without reading the register. On the others a set veto bit means
    // the PHY must not be reset or have its link restarted.
    if (hw->mac.type == TENX_MAC_TARKA) return false;
    if (tenx_read_reg(hw, TENX_MMNGC) & kMmngcMngVeto) {
        TENX_DEBUG("%s: MNG_VETO bit detected.\n\n");
        return true;
    }
    return false;
}

int32_t tenx_reset_phy_generic(tenx_hw* hw) {
    TENX_TRACE();
    int32_t status = TENX_SUCCESS;
    // The type decides whether there is anything to reset, so a PHY that is still unknown is
    // identified first.
    if (hw->phy.type == TENX_PHY_UNKNOWN) status = tenx_identify_phy_generic(hw);
    if (status != TENX_SUCCESS || hw->phy.type == TENX_PHY_NONE) return status;
    // An overheated PHY is left alone unless reset_if_overtemp is set. The function then returns
    // success without a reset, as it does for a veto below, so success alone does not prove that
    // one took place.
    if (!hw->phy.reset_if_overtemp && hw->phy.ops.check_overtemp != nullptr &&
        hw->phy.ops.check_overtemp(hw) == TENX_ERR_OVERTEMP)
        return status;
    if (tenx_check_reset_blocked(hw)) return status;
    hw->phy.ops.write_reg(hw, kMdioPhyXsControl, TENX_MDIO_PHY_XS_DEV_TYPE, kMdioPhyXsReset);
    // The PHY clears the reset bit itself when it has finished. It gets 30 polls of 100
    // milliseconds, about 3 seconds in all.
    for (int i = 0; i < 30; ++i) {
        tenx_msec_delay(100);
        uint16_t control = 0;
        hw->phy.ops.read_reg(hw, kMdioPhyXsControl, TENX_MDIO_PHY_XS_DEV_TYPE, &control);
        if (!(control & kMdioPhyXsReset)) {
            tenx_usec_delay(2);
            return TENX_SUCCESS;
        }
    }
    TENX_DEBUG("%s: PHY reset polling failed to complete.\n\n");
    return TENX_ERR_RESET_FAILED;
}

// ---- Register access -----------------------------------------------------------------------

int32_t tenx_read_phy_reg_mdi(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t* value) {
    // A read takes two cycles: one hands the register number to the PHY, the next fetches the
    // data. The result arrives in the upper half of the data register, so 0x01540000 yields
    // 0x0154. No semaphore is taken here; tenx_read_phy_reg_generic wraps this call in one.
    const uint32_t fields = MdioFields(hw, reg, device);
    if (!MdioCycle(hw, fields | kMscaAddressCycle)) {
        TENX_DEBUG("%s: PHY address command did not complete.\n\n");
        return TENX_ERR_PHY;
    }
    if (!MdioCycle(hw, fields | kMscaReadCycle)) {
        TENX_DEBUG("%s: PHY read command didn't complete\n\n");
        return TENX_ERR_PHY;
    }
    *value = static_cast<uint16_t>(tenx_read_reg(hw, kMsrwd) >> 16);
    return TENX_SUCCESS;
}

int32_t tenx_write_phy_reg_mdi(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t value) {
    // The data goes into the low half of the data register before any command starts, because the
    // write cycle sends whatever it finds there.
    tenx_write_reg(hw, kMsrwd, value);
    const uint32_t fields = MdioFields(hw, reg, device);
    if (!MdioCycle(hw, fields | kMscaAddressCycle)) {
        TENX_DEBUG("%s: PHY address cmd didn't complete\n\n");
        return TENX_ERR_PHY;
    }
    if (!MdioCycle(hw, fields | kMscaWriteCycle)) {
        TENX_DEBUG("%s: PHY write cmd didn't complete\n\n");
        return TENX_ERR_PHY;
    }
    return TENX_SUCCESS;
}

int32_t tenx_read_phy_reg_generic(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t* value) {
    const uint32_t mask = hw->phy.semaphore_mask;
    // Without the semaphore nothing is read and *value keeps its content. It spans both MDIO
    // cycles, since another access between them could change the register that was addressed.
    if (hw->mac.ops.acquire_swfw_sync(hw, mask) != TENX_SUCCESS) return TENX_ERR_SWFW_SYNC;
    const int32_t status = hw->phy.ops.read_reg_mdi(hw, reg, device, value);
    hw->mac.ops.release_swfw_sync(hw, mask);
    return status;
}

int32_t tenx_write_phy_reg_generic(tenx_hw* hw, uint32_t reg, uint32_t device, uint16_t value) {
    // The mask is kept in a local so that the release names the same semaphore as the acquire. It
    // is released on failure too, and the status of the write is what the caller gets.
    const uint32_t mask = hw->phy.semaphore_mask;
    if (hw->mac.ops.acquire_swfw_sync(hw, mask) != TENX_SUCCESS) return TENX_ERR_SWFW_SYNC;
    const int32_t status = hw->phy.ops.write_reg_mdi(hw, reg, device, value);
    hw->mac.ops.release_swfw_sync(hw, mask);
    return status;
}

// ---- Copper link ---------------------------------------------------------------------------

int32_t tenx_get_copper_link_capabilities_generic(tenx_hw* hw, uint32_t* speed, bool* autoneg) {
    *autoneg = true;
    int32_t status = TENX_SUCCESS;
    // The PHY is asked once; after that the nonzero phy.speeds_supported serves as a cache. A
    // device with a fixed set of speeds can fill it beforehand and skip the register read.
    if (hw->phy.speeds_supported == 0) {
        uint16_t ability = 0;
        status =
            hw->phy.ops.read_reg(hw, kMdioPhySpeedAbility, TENX_MDIO_PMA_PMD_DEV_TYPE, &ability);
        // An ability value of 0x31 gives 10 Gb/s, 1 Gb/s and 100 Mb/s. The MAC type then adjusts
        // the set: YORVA gains 2.5 and 5 Gb/s, and the two YORVAEM types lose 100 Mb/s.
        if (ability & kSpeedAbility10G) hw->phy.speeds_supported |= TENX_LINK_SPEED_10GB_FULL;
        if (ability & kSpeedAbility1G) hw->phy.speeds_supported |= TENX_LINK_SPEED_1GB_FULL;
        if (ability & kSpeedAbility100M) hw->phy.speeds_supported |= TENX_LINK_SPEED_100_FULL;
        if (hw->mac.type == TENX_MAC_YORVA)
            hw->phy.speeds_supported |= TENX_LINK_SPEED_2_5GB_FULL | TENX_LINK_SPEED_5GB_FULL;
        if (hw->mac.type == TENX_MAC_YORVAEM_X || hw->mac.type == TENX_MAC_YORVAEM_A)
            hw->phy.speeds_supported &= ~TENX_LINK_SPEED_100_FULL;
    }
    *speed = hw->phy.speeds_supported;
    return status;
}

int32_t tenx_setup_phy_link_generic(tenx_hw* hw) {
    TENX_TRACE();
    uint32_t speed = 0;
    bool autoneg = false;
    // The speeds the PHY can do decide which registers are touched, while phy.autoneg_advertised
    // decides whether each advertise bit is set or cleared. A supported speed that is not wanted
    // is actively withdrawn, so nothing lingers from an earlier set-up.
    tenx_get_copper_link_capabilities_generic(hw, &speed, &autoneg);
    const uint32_t advertised = hw->phy.autoneg_advertised;
    const uint32_t dev = TENX_MDIO_AUTO_NEG_DEV_TYPE;
    if (speed & TENX_LINK_SPEED_10GB_FULL)
        ModifyPhyBits(hw, kAutoneg10GControl, dev, kAutoneg10GAdvertise,
                      advertised & TENX_LINK_SPEED_10GB_FULL);
    if (hw->mac.type == TENX_MAC_YORVA) {
        // The bits for 5, 2.5 and 1 Gb/s share one register, so each is changed by its own read
        // and write, which preserves the other two.
        if (speed & TENX_LINK_SPEED_5GB_FULL)
            ModifyPhyBits(hw, kAutonegVendorProvision, dev, kAutoneg5GAdvertise,
                          advertised & TENX_LINK_SPEED_5GB_FULL);
        if (speed & TENX_LINK_SPEED_2_5GB_FULL)
            ModifyPhyBits(hw, kAutonegVendorProvision, dev, kAutoneg2_5GAdvertise,
                          advertised & TENX_LINK_SPEED_2_5GB_FULL);
    }
    if (speed & TENX_LINK_SPEED_1GB_FULL)
        ModifyPhyBits(hw, kAutonegVendorProvision, dev, kAutoneg1GAdvertise,
                      advertised & TENX_LINK_SPEED_1GB_FULL);
    if (speed & TENX_LINK_SPEED_100_FULL) {
        uint16_t value = 0;
        hw->phy.ops.read_reg(hw, kAutonegAdvertisement, dev, &value);
        // Both bits of the mask are cleared but just 0x100 can come back, so 0x80 stays off
        // whatever is advertised. A register value of 0x1E1 becomes 0x161 with 100 Mb/s wanted and
        // 0x061 without.
        value &= ~kAutoneg100MMask;
        if (advertised & TENX_LINK_SPEED_100_FULL) value |= kAutoneg100MAdvertise;
        hw->phy.ops.write_reg(hw, kAutonegAdvertisement, dev, value);
    }
    // The new settings count once negotiation restarts, so this comes last. Under a veto the
    // registers keep the new values but the running link is not disturbed.
    if (!tenx_check_reset_blocked(hw))
        ModifyPhyBits(hw, kAutonegControl, dev, kAutonegRestart, true);
    return TENX_SUCCESS;
}

int32_t tenx_setup_phy_link_tnx(tenx_hw* hw) {
    TENX_TRACE();
    uint32_t speed = 0;
    bool autoneg = false;
    // Follows the same scheme as tenx_setup_phy_link_generic, but the 1 Gb/s bit is in register
    // 0x17 instead of 0xC400, and for 100 Mb/s a single bit is changed, with its neighbour left
    // alone.
    tenx_get_copper_link_capabilities_generic(hw, &speed, &autoneg);
    const uint32_t advertised = hw->phy.autoneg_advertised;
    const uint32_t dev = TENX_MDIO_AUTO_NEG_DEV_TYPE;
    if (speed & TENX_LINK_SPEED_10GB_FULL)
        ModifyPhyBits(hw, kAutoneg10GControl, dev, kAutoneg10GAdvertise,
                      advertised & TENX_LINK_SPEED_10GB_FULL);
    if (speed & TENX_LINK_SPEED_1GB_FULL)
        ModifyPhyBits(hw, kTnx1GControl, dev, kTnx1GAdvertise,
                      advertised & TENX_LINK_SPEED_1GB_FULL);
    if (speed & TENX_LINK_SPEED_100_FULL)
        ModifyPhyBits(hw, kAutonegAdvertisement, dev, kAutoneg100MAdvertise,
                      advertised & TENX_LINK_SPEED_100_FULL);
    if (!tenx_check_reset_blocked(hw))
        ModifyPhyBits(hw, kAutonegControl, dev, kAutonegRestart, true);
    return TENX_SUCCESS;
}

int32_t tenx_setup_phy_link_speed_generic(tenx_hw* hw, uint32_t speed, bool /*wait*/) {
    // The filtered speeds are stored first because the set-up routine reads them from hw->phy.
    // Unknown bits are dropped, the wait flag has no effect, and the result of the set-up routine
    // is not passed on.
    hw->phy.autoneg_advertised =
        speed & (TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_5GB_FULL | TENX_LINK_SPEED_2_5GB_FULL |
                 TENX_LINK_SPEED_1GB_FULL | TENX_LINK_SPEED_100_FULL | TENX_LINK_SPEED_10_FULL);
    if (hw->phy.ops.setup_link != nullptr) hw->phy.ops.setup_link(hw);
    return TENX_SUCCESS;
}

int32_t tenx_check_phy_link_tnx(tenx_hw* hw, uint32_t* speed, bool* up) {
    *speed = TENX_LINK_SPEED_10GB_FULL;
    *up = false;
    // Bit 0x8 means link up and 0x10 means 1 Gb/s: a status of 0x18 gives up at 1 Gb/s, 0x08 up at
    // 10 Gb/s. Ten polls, 10 microseconds apart, are made before the link counts as down. Success
    // is returned even then, so callers must look at *up.
    for (int i = 0; i < 10; ++i) {
        tenx_usec_delay(10);
        uint16_t status = 0;
        int32_t result =
            hw->phy.ops.read_reg(hw, kTnxLinkStatus, TENX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &status);
        if (result == TENX_SUCCESS && (status & 0x8)) {
            *up = true;
            if (status & 0x10) *speed = TENX_LINK_SPEED_1GB_FULL;
            break;
        }
    }
    return TENX_SUCCESS;
}

int32_t tenx_get_phy_firmware_version_tnx(tenx_hw* hw, uint16_t* version) {
    // Differs from the generic version just in the register: 0xB here, 0x20 there.
    return hw->phy.ops.read_reg(hw, kTnxFirmwareVersion, TENX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE,
                                version);
}

int32_t tenx_get_phy_firmware_version_generic(tenx_hw* hw, uint16_t* version) {
    return hw->phy.ops.read_reg(hw, kGenericFirmwareVersion, TENX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE,
                                version);
}

int32_t tenx_reset_phy_nl(tenx_hw* hw) {
    TENX_TRACE();
    // Under a veto the PHY is neither reset nor given its init sequence, and the caller still sees
    // success.
    if (tenx_check_reset_blocked(hw)) return TENX_SUCCESS;
    ModifyPhyBits(hw, kMdioPhyXsControl, TENX_MDIO_PHY_XS_DEV_TYPE, kMdioPhyXsReset, true);
    bool cleared = false;
    // The reset bit clears itself. At 10 milliseconds between up to 100 reads the wait is about
    // one second, and the init sequence must not be written before it ends.
    for (int i = 0; i < 100 && !cleared; ++i) {
        uint16_t control = 0;
        hw->phy.ops.read_reg(hw, kMdioPhyXsControl, TENX_MDIO_PHY_XS_DEV_TYPE, &control);
        cleared = !(control & kMdioPhyXsReset);
        if (!cleared) tenx_msec_delay(10);
    }
    if (!cleared) {
        TENX_DEBUG("%s: PHY reset did not complete.\n");
        return TENX_ERR_PHY;
    }
    uint16_t list_offset = 0;
    uint16_t data_offset = 0;
    // The sequence depends on the module, so phy.sfp_type must have been identified before this
    // reset; an unknown or missing module ends it here, after the PHY itself was reset.
    int32_t status = tenx_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset);
    if (status != TENX_SUCCESS) return status;

    auto read = [hw](uint16_t offset, uint16_t* word) {
        if (hw->eeprom.ops.read(hw, offset, word) == TENX_SUCCESS) return true;
        TENX_DEBUG("%s: eeprom read at offset %d failed\n", offset);
        return false;
    };
    uint16_t word = 0;
    if (!read(data_offset, &word)) return TENX_ERR_PHY;  // block length, not used
    ++data_offset;
    // Runs the sequence word by word until its end mark or an error. For example, 0x0064 waits 100
    // milliseconds, 0x1002 followed by a register number and two words writes that register and
    // the next one, and 0xFFFF finishes. Each case moves data_offset past all it has used, so the
    // next round starts on a control word.
    for (;;) {
        if (!read(data_offset, &word)) return TENX_ERR_PHY;
        const uint16_t control = static_cast<uint16_t>((word & kControlMask) >> kControlShift);
        const uint16_t value = word & kDataMask;
        switch (control) {
            case kDelayNl:
                ++data_offset;
                TENX_DEBUG("%s: DELAY: %d MS\n", value);
                tenx_msec_delay(value);
                break;
            case kDataNl: {
                TENX_DEBUG("%s: DATA:\n");
                ++data_offset;
                // The word after the control word is the first register number; the data words
                // follow it and go to consecutive registers.
                uint16_t reg = 0;
                if (!read(data_offset, &reg)) return TENX_ERR_PHY;
                ++data_offset;
                for (uint16_t i = 0; i < value; ++i) {
                    if (!read(data_offset, &word)) return TENX_ERR_PHY;
                    hw->phy.ops.write_reg(hw, reg, TENX_MDIO_PMA_PMD_DEV_TYPE, word);
                    TENX_DEBUG("%s: Wrote %4.4x to %4.4x\n", word, reg);
                    ++data_offset;
                    ++reg;
                }
                break;
            }
            case kControlNl:
                ++data_offset;
                TENX_DEBUG("%s: CONTROL:\n");
                // The end mark is the one way to leave the loop with success; a failed EEPROM
                // read, a bad control value or a bad kind gives an error, with the earlier writes
                // already made.
                if (value == kControlEolNl) {
                    TENX_DEBUG("%s: EOL\n");
                    return TENX_SUCCESS;
                }
                // A start mark carries no action and is just stepped over; the break leaves the
                // switch, not the loop.
                if (value == kControlSolNl) {
                    TENX_DEBUG("%s: SOL\n");
                    break;
                }
                TENX_DEBUG("%s: Bad control value\n");
                return TENX_ERR_PHY;
            default:
                TENX_DEBUG("%s: Bad control type\n");
                return TENX_ERR_PHY;
        }
    }
}

// ---- Modules -------------------------------------------------------------------------------

int32_t tenx_identify_module_generic(tenx_hw* hw) {
    TENX_TRACE();
    // The media type of the port selects the SFP or the QSFP path, which use different EEPROM
    // offsets. With any other media no module can be plugged, so it is recorded as absent.
    const uint32_t media = tenx_get_media_type(hw);
    if (IsSfpMedia(media)) return tenx_identify_sfp_module_generic(hw);
    if (media == tenx_media_type_fiber_qsfp) return tenx_identify_qsfp_module_generic(hw);
    hw->phy.sfp_type = TENX_SFP_TYPE_NOT_PRESENT;
    return TENX_ERR_SFP_NOT_PRESENT;
}

int32_t tenx_identify_sfp_module_generic(tenx_hw* hw) {
    TENX_TRACE();
    // Checked again although the dispatcher has done so, because this routine can also be called
    // directly.
    if (!IsSfpMedia(tenx_get_media_type(hw))) {
        hw->phy.sfp_type = TENX_SFP_TYPE_NOT_PRESENT;
        return TENX_ERR_SFP_NOT_PRESENT;
    }
    // Any failed read: the module went away.
    auto absent = [hw]() {
        hw->phy.sfp_type = TENX_SFP_TYPE_NOT_PRESENT;
        // A TENX_PHY_NL type is not derived from the module, as the later check before the vendor
        // id shows, so it must survive when a module is pulled out. For other types the id and
        // type described the module and are reset.
        if (hw->phy.type != TENX_PHY_NL) {
            hw->phy.id = 0;
            hw->phy.type = TENX_PHY_UNKNOWN;
        }
        return TENX_ERR_SFP_NOT_PRESENT;
    };
    auto read = [hw](uint8_t offset, uint8_t* value) {
        return hw->phy.ops.read_i2c_eeprom(hw, offset, value) == TENX_SUCCESS;
    };
    // The hook runs first because ForPort uses hw->bus.lan_id to choose between the CORE0 and
    // CORE1 types below.
    if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
    uint8_t identifier = 0;
    if (!read(kSffIdentifier, &identifier)) return absent();
    if (identifier != kSffIdentifierSfp) {
        hw->phy.type = TENX_PHY_SFP_UNSUPPORTED;
        return TENX_ERR_SFP_NOT_SUPPORTED;
    }
    uint8_t comp1g = 0, comp10g = 0, cable = 0;
    // All three bytes are fetched before anything is classified, so a module that disappears
    // during these reads is reported as absent rather than half identified.
    if (!read(kSff1gbeComp, &comp1g) || !read(kSff10gbeComp, &comp10g) ||
        !read(kSffCableTechnology, &cable))
        return absent();

    // The previous type is kept to find out below whether the module has changed.
    const uint32_t stored = hw->phy.sfp_type;
    // On this MAC type the module types have no per-port variants. In both branches the cable bits
    // are tested before the optical ones, so a module that sets both is treated as a cable.
    if (hw->mac.type == TENX_MAC_TARKA) {
        if (cable & kSffDaPassiveCable)
            hw->phy.sfp_type = TENX_SFP_TYPE_DA_CU;
        else if (comp10g & kSff10gbeSr)
            hw->phy.sfp_type = TENX_SFP_TYPE_SR;
        else if (comp10g & kSff10gbeLr)
            hw->phy.sfp_type = TENX_SFP_TYPE_LR;
        else
            hw->phy.sfp_type = TENX_SFP_TYPE_UNKNOWN;
    } else if (cable & kSffDaPassiveCable) {
        hw->phy.sfp_type = ForPort(hw, TENX_SFP_TYPE_DA_CU_CORE0);
    } else if (cable & kSffDaActiveCable) {
        uint8_t compliance = 0;
        // An active cable needs this further byte: the limiting kind gets a type of its own, any
        // other stays unknown.
        if (!read(kSffCableSpecComp, &compliance)) return absent();
        hw->phy.sfp_type = (compliance & kSffDaSpecActiveLimiting)
                               ? ForPort(hw, TENX_SFP_TYPE_DA_ACT_CORE0)
                               : TENX_SFP_TYPE_UNKNOWN;
    } else if (comp10g & (kSff10gbeSr | kSff10gbeLr)) {
        // SR and LR modules share one type. The 10 Gb/s bits come before the 1 Gb/s ones, so a
        // module that can do both is classed by its faster speed.
        hw->phy.sfp_type = ForPort(hw, TENX_SFP_TYPE_SRLR_CORE0);
    } else if (comp10g & kSff10gbeEr) {
        hw->phy.sfp_type = ForPort(hw, TENX_SFP_TYPE_ER_CORE0);
    } else if (comp1g & kSff1gbeT) {
        hw->phy.sfp_type = ForPort(hw, TENX_SFP_TYPE_1G_CU_CORE0);
    } else if (comp1g & kSff1gbeSx) {
        hw->phy.sfp_type = ForPort(hw, TENX_SFP_TYPE_1G_SX_CORE0);
    } else if (comp1g & kSff1gbeLx) {
        hw->phy.sfp_type = ForPort(hw, TENX_SFP_TYPE_1G_LX_CORE0);
    } else {
        hw->phy.sfp_type = TENX_SFP_TYPE_UNKNOWN;
    }
    // The flag is raised when the type differs and is not lowered here, so a pending set-up
    // survives a second identification of the same module.
    if (hw->phy.sfp_type != stored) hw->phy.sfp_setup_needed = 1;
    // Both speeds must use the same kind of optics. Codes of 0x01 for 1 Gb/s and 0x10 for 10 Gb/s
    // pair SX with SR and give true; 0x01 with 0x20 pairs SX with LR and gives false.
    hw->phy.multispeed_fiber = ((comp1g & kSff1gbeSx) && (comp10g & kSff10gbeSr)) ||
                               ((comp1g & kSff1gbeLx) && (comp10g & kSff10gbeLr));

    // For modules other than those behind a TENX_PHY_NL the type is worked out from the vendor id,
    // and the cable bits serve as fallback for vendors not listed.
    if (hw->phy.type != TENX_PHY_NL) {
        hw->phy.id = identifier;
        uint8_t oui[3];
        for (uint8_t i = 0; i < 3; ++i)
            if (!read(static_cast<uint8_t>(kSffVendorOuiByte0 + i), &oui[i])) return absent();
        // The bytes are packed from the top with a zero low byte, the layout of the vendor
        // constants: 00, 17, 6A becomes 0x00176A00.
        const uint32_t vendor = uint32_t{oui[0]} << 24 | uint32_t{oui[1]} << 16 | oui[2] << 8;
        if (vendor == kSffVendorOuiA) {
            if (cable & kSffDaPassiveCable) hw->phy.type = TENX_PHY_SFP_PASSIVE_OUI_A;
        } else if (vendor == kSffVendorOuiB) {
            hw->phy.type =
                (cable & kSffDaActiveCable) ? TENX_PHY_SFP_ACTIVE_OUI_B : TENX_PHY_SFP_OUI_B;
        } else if (vendor == kSffVendorOuiC) {
            hw->phy.type = TENX_PHY_SFP_OUI_C;
        } else if (vendor == TENX_SFF_VENDOR_OUI_KORVASH) {
            hw->phy.type = TENX_PHY_SFP_KORVASH;
        } else if (cable & kSffDaPassiveCable) {
            hw->phy.type = TENX_PHY_SFP_PASSIVE_UNKNOWN;
        } else if (cable & kSffDaActiveCable) {
            hw->phy.type = TENX_PHY_SFP_ACTIVE_UNKNOWN;
        } else {
            hw->phy.type = TENX_PHY_SFP_UNKNOWN;
        }
    }

    // From here on the question is whether the module may be used, and the first rule that admits
    // it wins. Cables pass whoever made them, as does anything on TENX_MAC_TARKA.
    if ((cable & (kSffDaPassiveCable | kSffDaActiveCable)) || hw->mac.type == TENX_MAC_TARKA)
        return TENX_SUCCESS;
    if (DeviceCaps(hw) & kDeviceCapsAllowAnySfp) return TENX_SUCCESS;
    // This range test relies on the 1 Gb/s and ER constants lying next to each other between these
    // two values; a type inserted among them would be admitted too. Such modules pass without a
    // vendor check.
    if (hw->phy.sfp_type >= TENX_SFP_TYPE_1G_CU_CORE0 && hw->phy.sfp_type <= TENX_SFP_TYPE_ER_CORE1)
        return TENX_SUCCESS;
    if (hw->phy.type == TENX_PHY_SFP_KORVASH) return TENX_SUCCESS;
    // The caller's override turns a refusal into a warning and keeps the phy.type found above.
    if (hw->allow_unsupported_sfp) {
        tenx_debug(kUntestedModuleWarning, "tenx_identify_sfp_module_generic");
        return TENX_SUCCESS;
    }
    TENX_DEBUG("%s: SFP+ module not supported\n");
    // The found type is replaced, so later users of phy.type see the refusal as well as the caller
    // who gets the error.
    hw->phy.type = TENX_PHY_SFP_UNSUPPORTED;
    return TENX_ERR_SFP_NOT_SUPPORTED;
}

int32_t tenx_identify_qsfp_module_generic(tenx_hw* hw) {
    TENX_TRACE();
    if (tenx_get_media_type(hw) != tenx_media_type_fiber_qsfp) {
        hw->phy.sfp_type = TENX_SFP_TYPE_NOT_PRESENT;
        return TENX_ERR_SFP_NOT_PRESENT;
    }
    auto absent = [hw]() {
        // Here the id and type are cleared without exception, unlike the SFP version, which spares
        // a TENX_PHY_NL.
        hw->phy.sfp_type = TENX_SFP_TYPE_NOT_PRESENT;
        hw->phy.id = 0;
        hw->phy.type = TENX_PHY_UNKNOWN;
        return TENX_ERR_SFP_NOT_PRESENT;
    };
    auto read = [hw](uint8_t offset, uint8_t* value) {
        return hw->phy.ops.read_i2c_eeprom(hw, offset, value) == TENX_SUCCESS;
    };
    // As for SFP modules, the port number must be settled before ForPort is used.
    if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
    uint8_t identifier = 0;
    if (!read(kSffIdentifier, &identifier)) return absent();
    if (identifier != kSffIdentifierQsfp) {
        hw->phy.type = TENX_PHY_SFP_UNSUPPORTED;
        return TENX_ERR_SFP_NOT_SUPPORTED;
    }
    hw->phy.id = identifier;
    uint8_t comp10g = 0, comp1g = 0;
    // The compliance bytes sit at other offsets than in an SFP module, but the SR, LR, SX and LX
    // bits are tested with the same masks.
    if (!read(kSffQsfp10gbeComp, &comp10g) || !read(kSffQsfp1gbeComp, &comp1g)) return absent();

    const uint32_t stored = hw->phy.sfp_type;
    if (comp10g & kSffQsfpDaPassive) {
        hw->phy.type = TENX_PHY_QSFP_PASSIVE;
        hw->phy.sfp_type = ForPort(hw, TENX_SFP_TYPE_DA_CU_CORE0);
    } else if (comp10g & (kSff10gbeSr | kSff10gbeLr)) {
        hw->phy.sfp_type = ForPort(hw, TENX_SFP_TYPE_SRLR_CORE0);
    } else {
        // The active bit alone is enough. Without it a cable is still recognized by a fixed
        // connector, a nonzero length and a technology byte whose upper half is 0: connector 0x23,
        // length 3 and technology 0x05 pass, technology 0x10 does not.
        bool active = comp10g & kSffQsfpDaActive;
        if (!active) {
            uint8_t connector = 0, length = 0, technology = 0;
            if (!read(kSffQsfpConnector, &connector)) return absent();
            if (!read(kSffQsfpCableLength, &length)) return absent();
            if (!read(kSffQsfpDeviceTech, &technology)) return absent();
            active =
                connector == kSffQsfpConnectorNotSeparable && length != 0 && (technology >> 4) == 0;
        }
        // Neither passive, optical nor active means an unsupported module; phy.sfp_type keeps its
        // earlier value in this case.
        if (!active) {
            hw->phy.type = TENX_PHY_SFP_UNSUPPORTED;
            return TENX_ERR_SFP_NOT_SUPPORTED;
        }
        hw->phy.type = TENX_PHY_QSFP_ACTIVE;
        hw->phy.sfp_type = ForPort(hw, TENX_SFP_TYPE_DA_ACT_CORE0);
    }
    if (hw->phy.sfp_type != stored) hw->phy.sfp_setup_needed = 1;
    hw->phy.multispeed_fiber = ((comp1g & kSff1gbeSx) && (comp10g & kSff10gbeSr)) ||
                               ((comp1g & kSff1gbeLx) && (comp10g & kSff10gbeLr));

    // Just optical modules go through the vendor check. Cables have their phy.type already and are
    // accepted from any vendor.
    if (comp10g & (kSff10gbeSr | kSff10gbeLr)) {
        uint8_t oui[3];
        for (uint8_t i = 0; i < 3; ++i)
            if (!read(static_cast<uint8_t>(kSffQsfpVendorOuiByte0 + i), &oui[i])) return absent();
        const uint32_t vendor = uint32_t{oui[0]} << 24 | uint32_t{oui[1]} << 16 | oui[2] << 8;
        hw->phy.type =
            vendor == TENX_SFF_VENDOR_OUI_KORVASH ? TENX_PHY_QSFP_KORVASH : TENX_PHY_QSFP_UNKNOWN;
        // The vendor matters when the EEPROM does not admit any module. Then a foreign module is
        // refused, or accepted with a warning if the caller has allowed it.
        if (!(DeviceCaps(hw) & kDeviceCapsAllowAnySfp) && hw->phy.type != TENX_PHY_QSFP_KORVASH) {
            if (hw->allow_unsupported_sfp) {
                tenx_debug(kUntestedModuleWarning, "tenx_identify_qsfp_module_generic");
            } else {
                TENX_DEBUG("%s: QSFP module not supported\n");
                hw->phy.type = TENX_PHY_SFP_UNSUPPORTED;
                return TENX_ERR_SFP_NOT_SUPPORTED;
            }
        }
    }
    return TENX_SUCCESS;
}

uint32_t tenx_get_supported_phy_sfp_layer_generic(tenx_hw* hw) {
    TENX_TRACE();
    // The module is identified again so that the answer fits what is plugged in now. The returned
    // status is not needed, because phy.sfp_type and phy.type carry the outcome.
    if (hw->phy.ops.identify_sfp != nullptr) hw->phy.ops.identify_sfp(hw);
    if (hw->phy.sfp_type == TENX_SFP_TYPE_NOT_PRESENT) return 0;
    // Starting at zero lets an unread byte fall through to the answer 0, no known layer.
    uint8_t comp10g = 0, comp1g = 0;
    switch (hw->phy.type) {
        case TENX_PHY_SFP_PASSIVE_OUI_A:
        case TENX_PHY_SFP_PASSIVE_UNKNOWN:
        case TENX_PHY_QSFP_PASSIVE:
            return TENX_PHYSICAL_LAYER_SFP_PLUS_CU;
        case TENX_PHY_SFP_ACTIVE_UNKNOWN:
        case TENX_PHY_SFP_ACTIVE_OUI_B:
        case TENX_PHY_QSFP_ACTIVE:
            return TENX_PHYSICAL_LAYER_SFP_ACTIVE_DA;
        case TENX_PHY_QSFP_KORVASH:
        case TENX_PHY_QSFP_UNKNOWN:
            // Both SFP and QSFP modules are asked for their compliance bits here, since phy.type
            // records the vendor and not the optics. The two groups differ in the offset they
            // read.
            hw->phy.ops.read_i2c_eeprom(hw, kSffQsfp10gbeComp, &comp10g);
            if (comp10g & kSff10gbeSr) return TENX_PHYSICAL_LAYER_10GBASE_SR;
            if (comp10g & kSff10gbeLr) return TENX_PHYSICAL_LAYER_10GBASE_LR;
            return 0;
        case TENX_PHY_SFP_OUI_C:
        case TENX_PHY_SFP_OUI_B:
        case TENX_PHY_SFP_UNKNOWN:
        case TENX_PHY_SFP_KORVASH:
            hw->phy.ops.read_i2c_eeprom(hw, kSff1gbeComp, &comp1g);
            hw->phy.ops.read_i2c_eeprom(hw, kSff10gbeComp, &comp10g);
            // The first match wins, so a module with both speeds is reported by its 10 Gb/s layer.
            if (comp10g & kSff10gbeSr) return TENX_PHYSICAL_LAYER_10GBASE_SR;
            if (comp10g & kSff10gbeLr) return TENX_PHYSICAL_LAYER_10GBASE_LR;
            if (comp1g & kSff1gbeT) return TENX_PHYSICAL_LAYER_1000BASE_T;
            if (comp1g & kSff1gbeSx) return TENX_PHYSICAL_LAYER_1000BASE_SX;
            return 0;
        default:
            return 0;
    }
}

int32_t tenx_get_sfp_init_sequence_offsets(tenx_hw* hw, uint16_t* list_offset,
                                           uint16_t* data_offset) {
    // Finds the init sequence for the identified module in the adapter EEPROM. On success
    // *data_offset is where the sequence begins and *list_offset is the place in the list that
    // held it. An unknown or absent module has no entry to look for.
    const uint32_t sfp_type = hw->phy.sfp_type;
    if (sfp_type == TENX_SFP_TYPE_UNKNOWN) return TENX_ERR_SFP_NOT_SUPPORTED;
    if (sfp_type == TENX_SFP_TYPE_NOT_PRESENT) return TENX_ERR_SFP_NOT_PRESENT;
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    if (row != nullptr && (row->flags & TENX_DEVF_SFP_NO_DA) && sfp_type == TENX_SFP_TYPE_DA_CU)
        return TENX_ERR_SFP_NOT_SUPPORTED;
    // Active cables, 1 Gb/s and ER modules share the SR/LR sequence of their port.
    uint16_t search = static_cast<uint16_t>(sfp_type);
    // Types in this range alternate between CORE0 and CORE1, so the distance from the first one
    // tells the port: an even distance searches for the CORE0 entry, an odd one for CORE1. New
    // types must keep that alternation.
    if (sfp_type >= TENX_SFP_TYPE_DA_ACT_CORE0 && sfp_type <= TENX_SFP_TYPE_ER_CORE1)
        search = (sfp_type - TENX_SFP_TYPE_DA_ACT_CORE0) % 2 == 0
                     ? static_cast<uint16_t>(TENX_SFP_TYPE_SRLR_CORE0)
                     : static_cast<uint16_t>(TENX_SFP_TYPE_SRLR_CORE1);

    if (hw->eeprom.ops.read(hw, kPhyInitOffsetNl, list_offset) != TENX_SUCCESS) {
        TENX_DEBUG("%s: eeprom read at offset %d failed\n", kPhyInitOffsetNl);
        return TENX_ERR_SFP_NO_INIT_SEQ_PRESENT;
    }
    // Both 0 and 0xFFFF stand for a list pointer that was not set.
    if (*list_offset == 0 || *list_offset == 0xFFFF) return TENX_ERR_SFP_NO_INIT_SEQ_PRESENT;
    // Steps over the first word of the list to the first module id.
    ++*list_offset;
    uint16_t id = 0;
    auto read = [hw](uint16_t offset, uint16_t* word) {
        if (hw->eeprom.ops.read(hw, offset, word) == TENX_SUCCESS) return true;
        TENX_DEBUG("%s: eeprom read at offset %d failed\n", offset);
        return false;
    };
    if (!read(*list_offset, &id)) return TENX_ERR_PHY;
    // The list holds pairs of module id and data offset, ended by the id 0xFFFF. With a list at
    // 0x100 the first id is at 0x101, its data offset at 0x102 and the next id at 0x103.
    while (id != kPhyInitEnd) {
        if (id == search) {
            ++*list_offset;
            if (!read(*list_offset, data_offset)) return TENX_ERR_PHY;
            // An entry that is there but points nowhere means the module is known and has no
            // sequence, which is reported as unsupported rather than as a missing list.
            if (*data_offset == 0 || *data_offset == 0xFFFF) {
                TENX_DEBUG("%s: SFP+ module not supported\n");
                return TENX_ERR_SFP_NOT_SUPPORTED;
            }
            return TENX_SUCCESS;
        }
        *list_offset = static_cast<uint16_t>(*list_offset + 2);
        if (!read(*list_offset, &id)) return TENX_ERR_PHY;
    }
    TENX_DEBUG("%s: No matching SFP+ module found\n");
    return TENX_ERR_SFP_NOT_SUPPORTED;
}

// ---- I2C -----------------------------------------------------------------------------------

int32_t tenx_read_i2c_byte_generic(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t* value) {
    // The locked form takes and releases the semaphore itself, so a caller who already holds it
    // uses the unlocked form instead.
    return ReadI2cByte(hw, offset, address, value, true);
}

int32_t tenx_read_i2c_byte_generic_unlocked(tenx_hw* hw, uint8_t offset, uint8_t address,
                                            uint8_t* value) {
    // The caller is expected to hold the semaphore for the whole access. Failed attempts follow
    // each other without the 100 millisecond pause, which is tied to releasing it.
    return ReadI2cByte(hw, offset, address, value, false);
}

int32_t tenx_write_i2c_byte_generic(tenx_hw* hw, uint8_t offset, uint8_t address, uint8_t value) {
    return WriteI2cByte(hw, offset, address, value, true);
}

int32_t tenx_write_i2c_byte_generic_unlocked(tenx_hw* hw, uint8_t offset, uint8_t address,
                                             uint8_t value) {
    return WriteI2cByte(hw, offset, address, value, false);
}

int32_t tenx_read_i2c_eeprom_generic(tenx_hw* hw, uint8_t offset, uint8_t* value) {
    // Goes through the slot rather than straight to the generic routine, so a replaced byte access
    // serves EEPROM reads as well.
    return hw->phy.ops.read_i2c_byte(hw, offset, TENX_I2C_EEPROM_DEV_ADDR, value);
}

int32_t tenx_read_i2c_sff8472_generic(tenx_hw* hw, uint8_t offset, uint8_t* value) {
    // Same access as for the EEPROM, but to the module's second I2C address.
    return hw->phy.ops.read_i2c_byte(hw, offset, TENX_I2C_EEPROM_DEV_ADDR2, value);
}

int32_t tenx_write_i2c_eeprom_generic(tenx_hw* hw, uint8_t offset, uint8_t value) {
    return hw->phy.ops.write_i2c_byte(hw, offset, TENX_I2C_EEPROM_DEV_ADDR, value);
}

int32_t tenx_read_i2c_combined_generic_int(tenx_hw* hw, uint8_t address, uint16_t reg,
                                           uint16_t* value, bool lock) {
    const uint32_t retries = I2cRetries(hw);
    // Bits 8 to 14 of the register number move to bits 1 to 7, and bit 0 marks a read. Register
    // 0x1234 gives high 0x25 and low 0x34; their sum is 0x59 and the checksum 0xA6.
    const uint8_t high = static_cast<uint8_t>(((reg >> 7) & 0xFE) | 1);
    const uint8_t low = static_cast<uint8_t>(reg & 0xFF);
    const uint8_t checksum = OnesComplementChecksum({high, low});
    const uint32_t mask = hw->phy.semaphore_mask;
    for (uint32_t attempt = 0; attempt < retries; ++attempt) {
        if (lock && hw->mac.ops.acquire_swfw_sync(hw, mask) != TENX_SUCCESS)
            return TENX_ERR_SWFW_SYNC;
        I2cMaster bus(hw);
        bus.Start();
        int32_t status = TENX_SUCCESS;
        // The register number and its checksum go out as one write, each byte acknowledged. The
        // first failure ends the loop, and the later steps are skipped through status.
        for (uint8_t byte : {address, high, low, checksum}) {
            status = bus.ClockOutByte(byte);
            if (status == TENX_SUCCESS) status = bus.GetAck();
            if (status != TENX_SUCCESS) break;
        }
        if (status == TENX_SUCCESS) {
            // The repeated start turns the transfer around to reading without giving up the bus,
            // so the device still has the register number.
            bus.Start();
            status = bus.ClockOutByte(static_cast<uint8_t>(address | 1));
            if (status == TENX_SUCCESS) status = bus.GetAck();
        }
        uint8_t data_high = 0, data_low = 0;
        if (status == TENX_SUCCESS) {
            data_high = bus.ClockInByte();
            // A low bit is the acknowledgement and asks the device for the next byte.
            status = bus.ClockOutBit(false);
        }
        if (status == TENX_SUCCESS) {
            data_low = bus.ClockInByte();
            status = bus.ClockOutBit(false);
        }
        if (status == TENX_SUCCESS) {
            // The byte is clocked in although its value is dropped, so that the device gets to the
            // end of its answer before the stop.
            bus.ClockInByte();  // the device's checksum, not checked
            status = bus.ClockOutBit(false);
        }
        if (status == TENX_SUCCESS) {
            bus.Stop();
            if (lock) hw->mac.ops.release_swfw_sync(hw, mask);
            *value = static_cast<uint16_t>(data_high << 8 | data_low);
            return TENX_SUCCESS;
        }
        // The bus is cleared under the semaphore, and *value has not been touched yet, since it is
        // stored just on success. The next attempt follows without a pause.
        bus.BusClear();
        if (lock) hw->mac.ops.release_swfw_sync(hw, mask);
        if (attempt + 1 < retries)
            tenx_debug("%s: I2C byte read combined error - Retrying.\n",
                       "tenx_read_i2c_combined_generic_int");
        else
            tenx_debug("%s: I2C byte read combined error.\n", "tenx_read_i2c_combined_generic_int");
    }
    // The exact cause of the last failure is not kept: any bus error comes back as TENX_ERR_I2C,
    // while a semaphore failure has returned earlier.
    return TENX_ERR_I2C;
}

int32_t tenx_write_i2c_combined_generic_int(tenx_hw* hw, uint8_t address, uint16_t reg,
                                            uint16_t value, bool lock) {
    // Bit 0 stays clear to mark a write, unlike in the combined read. Register 0x1234 with value
    // 0xABCD sends 0x24, 0x34, 0xAB and 0xCD; the folded sum is 0xD1 and the checksum 0x2E.
    const uint8_t high = static_cast<uint8_t>((reg >> 7) & 0xFE);
    const uint8_t low = static_cast<uint8_t>(reg & 0xFF);
    const uint8_t value_high = static_cast<uint8_t>(value >> 8);
    const uint8_t value_low = static_cast<uint8_t>(value & 0xFF);
    const uint8_t checksum = OnesComplementChecksum({high, low, value_high, value_low});
    const uint32_t mask = hw->phy.semaphore_mask;
    if (lock && hw->mac.ops.acquire_swfw_sync(hw, mask) != TENX_SUCCESS) return TENX_ERR_SWFW_SYNC;
    I2cMaster bus(hw);
    bus.Start();
    int32_t status = TENX_SUCCESS;
    // The checksum covers the four bytes after the device address but not the address itself.
    // There is one attempt, with no retry.
    for (uint8_t byte : {address, high, low, value_high, value_low, checksum}) {
        status = bus.ClockOutByte(byte);
        if (status == TENX_SUCCESS) status = bus.GetAck();
        if (status != TENX_SUCCESS) break;
    }
    if (status == TENX_SUCCESS) {
        bus.Stop();
    } else {
        bus.BusClear();
        tenx_debug("%s: I2C byte write combined error.\n", "tenx_write_i2c_combined_generic_int");
        status = TENX_ERR_I2C;
    }
    if (lock) hw->mac.ops.release_swfw_sync(hw, mask);
    return status;
}

void tenx_i2c_bus_clear(tenx_hw* hw) {
    // Takes no semaphore itself, so it can be used from within a section that already holds it.
    I2cMaster bus(hw);
    bus.BusClear();
}

// ---- Over-temperature and power ------------------------------------------------------------

int32_t tenx_tn_check_overtemp(tenx_hw* hw) {
    const tenx_device_id_row* row = tenx_find_device_id(hw->device_id);
    // The alarm register is read just on devices flagged for it; an unlisted or unflagged device
    // reports a normal temperature.
    if (row == nullptr || !(row->flags & TENX_DEVF_OVERTEMP_CHECK)) return TENX_SUCCESS;
    uint16_t alarm = 0;
    hw->phy.ops.read_reg(hw, kOvertempRegister, TENX_MDIO_PMA_PMD_DEV_TYPE, &alarm);
    // tenx_reset_phy_generic compares the result with this very error to hold back a reset, so the
    // value has to stay as it is.
    if (alarm & kOvertempAlarm) {
        TENX_DEBUG("%s: Device over temperature\n");
        return TENX_ERR_OVERTEMP;
    }
    return TENX_SUCCESS;
}

int32_t tenx_set_copper_phy_power(tenx_hw* hw, bool on) {
    // Management traffic needs the PHY powered, so a request to switch it off is ignored and still
    // reported as success. Switching on goes ahead.
    if (!on && tenx_mng_present(hw)) return TENX_SUCCESS;
    uint16_t control = 0;
    int32_t status =
        hw->phy.ops.read_reg(hw, kPowerControl, TENX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &control);
    if (status != TENX_SUCCESS) return status;
    if (on) {
        // Just the power-down bit changes; the rest of the register is written back as read, which
        // is why a failed read has to stop the routine above.
        control &= ~kPowerDown;
    } else {
        // A veto also keeps the PHY powered. Nothing has been written at this point, so returning
        // leaves the register unchanged.
        if (tenx_check_reset_blocked(hw)) return TENX_SUCCESS;
        control |= kPowerDown;
    }
    return hw->phy.ops.write_reg(hw, kPowerControl, TENX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, control);
}
