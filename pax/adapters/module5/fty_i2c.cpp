// Bit-banged combined I2C transfers of the 40 GbE module (fty_port.h): the two I2C lines driven
// by hand through the I2C parameter register of MDIO port 0, for a device whose registers take
// a 15-bit offset and a checksum in both directions, which the controller's engine cannot frame.
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxphynvm.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kReg = 0x881AC;
constexpr uint32_t kFlush = 0xB612C;
constexpr uint32_t kBitBang = 0x100;
constexpr uint32_t kClock = 0x200;
constexpr uint32_t kData = 0x400;
constexpr uint32_t kDataReleased = 0x800;
constexpr uint32_t kDataIn = 0x1000;
constexpr uint32_t kClockEnable = 0x2000;
constexpr uint32_t kClockIn = 0x4000;
constexpr uint32_t kReadMask = 0x80;
constexpr uint32_t kWriteMask = 0x100;
constexpr uint32_t kAttempts = 3;

// The lines as one transfer drives them: the working copy of the register.
struct Lines {
    PaxAdapterHandle handle;
    uint32_t v = 0;
};

// Every write is flushed by a read of another register.
void Write(Lines& l) {
    PaxWriteMacRegister32(l.handle, kReg, l.v);
    PaxGetMacRegister32(l.handle, kFlush);
}

uint32_t Read(Lines& l) {
    l.v = PaxGetMacRegister32(l.handle, kReg);
    return l.v;
}

void ReleaseData(Lines& l) {
    l.v |= kData | kDataReleased;
    Write(l);
}

// The device may hold the clock low: it is waited for, and then taken as high.
void _PaxFtyI2CBitBangClockHigh(Lines& l) {
    l.v |= kClockEnable;
    Write(l);
    for (int i = 0; i < 500; ++i) {
        l.v |= kClock;
        Write(l);
        PaxSleepMicroseconds(1);
        if ((PaxGetMacRegister32(l.handle, kReg) & kClockIn) != 0) break;
    }
}

void _PaxFtyI2CBitBangClockLow(Lines& l) {
    l.v &= ~(kClock | kClockEnable);
    Write(l);
    PaxSleepMicroseconds(1);
}

PaxStatus _PaxFtyI2CBitBangSetData(Lines& l, uint32_t bit) {
    l.v = bit ? l.v | kData : l.v & ~kData;
    l.v &= ~kDataReleased;
    Write(l);
    PaxSleepMicroseconds(3);
    if (bit) {
        l.v |= kDataReleased;
        Write(l);
        if ((Read(l) & kDataIn) == 0) {
            PaxPrintDebugMessage(kReadMask, "ERROR: I2C data was not set to %X\n", bit);
            return PAX_IO_FAILURE;
        }
    }
    return PAX_SUCCESS;
}

// The data line as the last read of the register saw it; the line is left released.
uint32_t _PaxFtyI2CBitBangReadData(Lines& l) {
    const uint32_t bit = (l.v & kDataIn) != 0 ? 1 : 0;
    l.v |= kDataReleased;
    Write(l);
    PaxSleepMicroseconds(1);
    return bit;
}

void _PaxFtyI2CBitBangStart(Lines& l) {
    Read(l);
    l.v |= kBitBang;
    _PaxFtyI2CBitBangSetData(l, 1);
    _PaxFtyI2CBitBangClockHigh(l);
    PaxSleepMicroseconds(5);
    _PaxFtyI2CBitBangSetData(l, 0);
    PaxSleepMicroseconds(4);
    _PaxFtyI2CBitBangClockLow(l);
    PaxSleepMicroseconds(5);
}

// The stop is driven with the bit-banged mode still on: starting from a register value without
// it would hand the lines back to the engine with the clock low, and the device would see both
// lines rise together instead of a stop condition. The mode goes off only once the stop is on
// the lines.
void _PaxFtyI2CBitBangStop(Lines& l) {
    l.v = kBitBang;
    _PaxFtyI2CBitBangSetData(l, 0);
    _PaxFtyI2CBitBangClockHigh(l);
    PaxSleepMicroseconds(4);
    _PaxFtyI2CBitBangSetData(l, 1);
    PaxSleepMicroseconds(5);
    l.v = (l.v & ~kBitBang) | kClockEnable | kDataReleased;
    Write(l);
}

// Nine clocks free a device left in the middle of a byte.
void _PaxFtyI2CBitBangBusClear(Lines& l) {
    _PaxFtyI2CBitBangStart(l);
    Read(l);
    _PaxFtyI2CBitBangSetData(l, 1);
    for (int i = 0; i < 9; ++i) {
        _PaxFtyI2CBitBangClockHigh(l);
        PaxSleepMicroseconds(4);
        _PaxFtyI2CBitBangClockLow(l);
        PaxSleepMicroseconds(5);
    }
    _PaxFtyI2CBitBangStart(l);
    _PaxFtyI2CBitBangStop(l);
}

PaxStatus _PaxFtyI2CBitBangWriteBit(Lines& l, uint32_t bit) {
    Read(l);
    PaxStatus status = _PaxFtyI2CBitBangSetData(l, bit);
    if (status != PAX_SUCCESS) return status;
    _PaxFtyI2CBitBangClockHigh(l);
    PaxSleepMicroseconds(4);
    _PaxFtyI2CBitBangClockLow(l);
    PaxSleepMicroseconds(5);
    return PAX_SUCCESS;
}

uint32_t _PaxFtyI2CBitBangReadBit(Lines& l) {
    Read(l);
    ReleaseData(l);
    _PaxFtyI2CBitBangClockHigh(l);
    PaxSleepMicroseconds(4);
    Read(l);
    const uint32_t bit = _PaxFtyI2CBitBangReadData(l);
    _PaxFtyI2CBitBangClockLow(l);
    PaxSleepMicroseconds(5);
    return bit;
}

PaxStatus _PaxFtyI2CBitBangWriteByte(Lines& l, uint8_t byte) {
    PaxStatus status = PAX_SUCCESS;
    for (int i = 7; i >= 0 && status == PAX_SUCCESS; --i)
        status = _PaxFtyI2CBitBangWriteBit(l, (byte >> i) & 1);
    ReleaseData(l);
    return status;
}

uint8_t _PaxFtyI2CBitBangReadByte(Lines& l) {
    uint8_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = static_cast<uint8_t>(value << 1 | _PaxFtyI2CBitBangReadBit(l));
    return value;
}

PaxStatus _PaxFtyI2CBitBangReadAck(Lines& l) {
    ReleaseData(l);
    _PaxFtyI2CBitBangClockHigh(l);
    PaxSleepMicroseconds(4);
    uint32_t line = 1;
    for (int i = 0; i < 10 && line != 0; ++i) {
        line = (PaxGetMacRegister32(l.handle, kReg) & kDataIn) != 0 ? 1 : 0;
        if (line != 0) PaxSleepMicroseconds(1);
    }
    _PaxFtyI2CBitBangClockLow(l);
    PaxSleepMicroseconds(5);
    if (line != 0) {
        PaxPrintDebugMessage(0x180, "ERROR: I2C ACK was not received.\n");
        return PAX_IO_FAILURE;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyI2CBitBangWriteByteAck(Lines& l, uint8_t byte) {
    const PaxStatus status = _PaxFtyI2CBitBangWriteByte(l, byte);
    return status != PAX_SUCCESS ? status : _PaxFtyI2CBitBangReadAck(l);
}

PaxStatus _PaxFtyI2CBitBangReadByteAck(Lines& l, uint8_t* byte) {
    *byte = _PaxFtyI2CBitBangReadByte(l);
    return _PaxFtyI2CBitBangWriteBit(l, 0);
}

uint8_t Checksum(std::initializer_list<uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = _PaxFtyI2CChecksumAdd(sum, b);
    return static_cast<uint8_t>(~sum);
}

// Takes the PHY's memory unless the caller holds it, runs the transfer and gives back what it
// took.
template <typename F>
PaxStatus Locked(PaxAdapterHandle handle, F transfer) {
    bool took = false;
    if (PaxGetAdapterStructure(handle)->PhyFlashInfo.Ownership != 1) {
        PaxStatus status = PaxAcquirePhyFlashOwnership(handle);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kReadMask, "ERROR: Failed to acquire PHY NVM ownership\n");
            return status;
        }
        took = true;
    }
    const PaxStatus status = transfer();
    if (took) PaxReleasePhyFlashOwnership(handle);
    return status;
}

}  // namespace

uint8_t _PaxFtyI2CChecksumAdd(uint8_t a, uint8_t b) {
    const uint32_t s = uint32_t{a} + b;
    return static_cast<uint8_t>((s + (s >> 8)) & 0xFF);
}

PaxStatus _PaxFtyReadI2CCombinedUnlocked(PaxAdapterHandle handle, uint16_t offset, uint16_t* data,
                                         uint8_t deviceAddress) {
    if (data == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(kReadMask, "I2C read: device 0x%X, offset: 0x%X.\n", deviceAddress,
                         offset);
    const auto high = static_cast<uint8_t>(((offset >> 7) & 0xFE) | 1);
    const auto low = static_cast<uint8_t>(offset & 0xFF);
    const uint8_t sum = Checksum({high, low});
    Lines lines{handle};
    PaxStatus status = PAX_IO_FAILURE;
    for (uint32_t attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) _PaxFtyI2CBitBangBusClear(lines);
        _PaxFtyI2CBitBangStart(lines);
        struct Step {
            uint8_t byte;
            const char* message;
        };
        const Step out[] = {{deviceAddress, "ERROR I2C read: clock out device address failed\n"},
                            {high, "ERROR I2C read: clock out offset high failed\n"},
                            {low, "ERROR I2C read: clock out offset low failed\n"},
                            {sum, "ERROR I2C read: clock out XSUM failed\n"}};
        status = PAX_SUCCESS;
        for (const Step& s : out) {
            status = _PaxFtyI2CBitBangWriteByteAck(lines, s.byte);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kReadMask, "%s", s.message);
                break;
            }
        }
        if (status == PAX_SUCCESS) {
            _PaxFtyI2CBitBangStart(lines);
            status = _PaxFtyI2CBitBangWriteByteAck(lines, static_cast<uint8_t>(deviceAddress | 1));
            if (status != PAX_SUCCESS)
                PaxPrintDebugMessage(
                    kReadMask, "ERROR I2C read: clock out device address on re-start failed\n");
        }
        uint8_t dataHigh = 0, dataLow = 0, received = 0;
        if (status == PAX_SUCCESS) status = _PaxFtyI2CBitBangReadByteAck(lines, &dataHigh);
        if (status == PAX_SUCCESS) status = _PaxFtyI2CBitBangReadByteAck(lines, &dataLow);
        if (status == PAX_SUCCESS) received = _PaxFtyI2CBitBangReadByte(lines);
        if (status == PAX_SUCCESS) {
            status = _PaxFtyI2CBitBangWriteBit(lines, 0);
            if (status != PAX_SUCCESS)
                PaxPrintDebugMessage(kReadMask, "ERROR I2C read: clock out NAC failed\n");
        }
        _PaxFtyI2CBitBangStop(lines);
        if (status != PAX_SUCCESS) continue;
        *data = static_cast<uint16_t>(dataHigh << 8 | dataLow);
        if (*data == 0xBADA && received == 0xBD) {
            PaxPrintDebugMessage(kReadMask, "ERROR I2C read: invalid XSUM\n");
            status = PAX_IO_FAILURE;
            continue;
        }
        PaxPrintDebugMessage(kReadMask, "I2C read: success - 0x%X (atempt %d)\n", *data, attempt);
        return PAX_SUCCESS;
    }
    return status;
}

PaxStatus _PaxFtyWriteI2CCombinedUnlocked(PaxAdapterHandle handle, uint16_t offset, uint16_t data,
                                          uint8_t deviceAddress) {
    PaxPrintDebugMessage(kWriteMask, "I2C write: device 0x%X, offset: 0x%X, value 0x%X.\n",
                         deviceAddress, offset, data);
    const auto high = static_cast<uint8_t>((offset >> 7) & 0xFE);
    const auto low = static_cast<uint8_t>(offset & 0xFF);
    const auto dataHigh = static_cast<uint8_t>(data >> 8);
    const auto dataLow = static_cast<uint8_t>(data);
    const uint8_t sum = Checksum({high, low, dataHigh, dataLow});
    Lines lines{handle};
    PaxStatus status = PAX_IO_FAILURE;
    for (uint32_t attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) _PaxFtyI2CBitBangBusClear(lines);
        _PaxFtyI2CBitBangStart(lines);
        struct Step {
            uint8_t byte;
            const char* message;
        };
        const Step out[] = {{deviceAddress, "ERROR I2C write: clock out device address failed\n"},
                            {high, "ERROR I2C write: clock out offset high failed\n"},
                            {low, "ERROR I2C write: clock out offset low failed\n"},
                            {dataHigh, "ERROR I2C write: clock out data high failed\n"},
                            {dataLow, "ERROR I2C write: clock out data low failed\n"},
                            {sum, "ERROR I2C write: clock out XSUM failed\n"}};
        status = PAX_SUCCESS;
        for (const Step& s : out) {
            status = _PaxFtyI2CBitBangWriteByteAck(lines, s.byte);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kWriteMask, "%s", s.message);
                break;
            }
        }
        if (status == PAX_SUCCESS) {
            _PaxFtyI2CBitBangStart(lines);
            status = _PaxFtyI2CBitBangWriteByteAck(lines, static_cast<uint8_t>(deviceAddress | 1));
            if (status != PAX_SUCCESS)
                PaxPrintDebugMessage(
                    kWriteMask, "ERROR I2C write: clock out device address on re-start failed\n");
        }
        uint8_t answer = 0;
        if (status == PAX_SUCCESS) answer = _PaxFtyI2CBitBangReadByte(lines);
        if (status == PAX_SUCCESS) {
            status = _PaxFtyI2CBitBangWriteBit(lines, 0);
            if (status != PAX_SUCCESS)
                PaxPrintDebugMessage(kWriteMask, "ERROR I2C write: clock out NACK failed\n");
        }
        _PaxFtyI2CBitBangStop(lines);
        if (status != PAX_SUCCESS) continue;
        if (answer == 0xFF) {
            PaxPrintDebugMessage(kWriteMask, "I2C write: success (atempt %d)\n", attempt);
            return PAX_SUCCESS;
        }
        PaxPrintDebugMessage(kWriteMask, "ERROR I2C write: invalid XSUM\n");
        status = PAX_IO_FAILURE;
    }
    return status;
}

PaxStatus _PaxFtyReadI2CCombined(PaxAdapterHandle handle, uint16_t offset, uint16_t* data,
                                 uint8_t deviceAddress) {
    return Locked(handle, [&] {
        return _PaxFtyReadI2CCombinedUnlocked(handle, offset, data, deviceAddress);
    });
}

PaxStatus _PaxFtyWriteI2CCombined(PaxAdapterHandle handle, uint16_t offset, uint16_t data,
                                  uint8_t deviceAddress) {
    return Locked(handle, [&] {
        return _PaxFtyWriteI2CCombinedUnlocked(handle, offset, data, deviceAddress);
    });
}
