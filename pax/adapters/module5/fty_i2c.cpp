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

    void Write() {
        PaxWriteMacRegister32(handle, kReg, v);
        PaxGetMacRegister32(handle, kFlush);
    }
    uint32_t Read() {
        v = PaxGetMacRegister32(handle, kReg);
        return v;
    }
    void ClockHigh() {
        v |= kClockEnable;
        Write();
        for (int i = 0; i < 500; ++i) {
            v |= kClock;
            Write();
            PaxSleepMicroseconds(1);
            if ((PaxGetMacRegister32(handle, kReg) & kClockIn) != 0) break;
        }
    }
    void ClockLow() {
        v &= ~(kClock | kClockEnable);
        Write();
        PaxSleepMicroseconds(1);
    }
    PaxStatus SetData(uint32_t bit) {
        v = bit ? v | kData : v & ~kData;
        v &= ~kDataReleased;
        Write();
        PaxSleepMicroseconds(3);
        if (bit) {
            v |= kDataReleased;
            Write();
            if ((Read() & kDataIn) == 0) {
                PaxPrintDebugMessage(kReadMask, "ERROR: I2C data was not set to %X\n", bit);
                return PAX_IO_FAILURE;
            }
        }
        return PAX_SUCCESS;
    }
    uint32_t SampleData() {
        const uint32_t before = PaxGetMacRegister32(handle, kReg);
        v |= kDataReleased;
        Write();
        PaxSleepMicroseconds(1);
        return (before & kDataIn) != 0 ? 1 : 0;
    }
    void Release() {
        v |= kData | kDataReleased;
        Write();
    }
    void Start() {
        Read();
        v |= kBitBang;
        SetData(1);
        ClockHigh();
        PaxSleepMicroseconds(5);
        SetData(0);
        PaxSleepMicroseconds(4);
        ClockLow();
        PaxSleepMicroseconds(5);
    }
    void Stop() {
        v = kBitBang;
        SetData(0);
        ClockHigh();
        PaxSleepMicroseconds(4);
        SetData(1);
        PaxSleepMicroseconds(5);
        v = (v & ~kBitBang) | kClockEnable | kDataReleased;
        Write();
    }
    void BusClear() {
        Start();
        Read();
        SetData(1);
        for (int i = 0; i < 9; ++i) {
            ClockHigh();
            PaxSleepMicroseconds(4);
            ClockLow();
            PaxSleepMicroseconds(5);
        }
        Start();
        Stop();
    }
    PaxStatus WriteBit(uint32_t bit) {
        Read();
        PaxStatus status = SetData(bit);
        if (status != PAX_SUCCESS) return status;
        ClockHigh();
        PaxSleepMicroseconds(4);
        ClockLow();
        PaxSleepMicroseconds(5);
        return PAX_SUCCESS;
    }
    uint32_t ReadBit() {
        Read();
        Release();
        ClockHigh();
        PaxSleepMicroseconds(4);
        Read();
        const uint32_t bit = (v & kDataIn) != 0 ? 1 : 0;
        ClockLow();
        PaxSleepMicroseconds(5);
        return bit;
    }
    PaxStatus ReadAck() {
        Release();
        ClockHigh();
        PaxSleepMicroseconds(4);
        uint32_t line = 1;
        for (int i = 0; i < 10 && line != 0; ++i) {
            line = (PaxGetMacRegister32(handle, kReg) & kDataIn) != 0 ? 1 : 0;
            if (line != 0) PaxSleepMicroseconds(1);
        }
        ClockLow();
        PaxSleepMicroseconds(5);
        if (line != 0) {
            PaxPrintDebugMessage(0x180, "ERROR: I2C ACK was not received.\n");
            return PAX_IO_FAILURE;
        }
        return PAX_SUCCESS;
    }
    PaxStatus WriteByteAck(uint8_t byte) {
        for (int i = 7; i >= 0; --i) {
            PaxStatus status = WriteBit((byte >> i) & 1);
            if (status != PAX_SUCCESS) return status;
        }
        Release();
        return ReadAck();
    }
    PaxStatus ReadByteAck(uint8_t* byte, bool ack) {
        uint8_t value = 0;
        for (int i = 0; i < 8; ++i) value = static_cast<uint8_t>(value << 1 | ReadBit());
        *byte = value;
        return ack ? WriteBit(0) : PAX_SUCCESS;
    }
};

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
        if (attempt > 0) lines.BusClear();
        lines.Start();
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
            status = lines.WriteByteAck(s.byte);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kReadMask, "%s", s.message);
                break;
            }
        }
        if (status == PAX_SUCCESS) {
            lines.Start();
            status = lines.WriteByteAck(static_cast<uint8_t>(deviceAddress | 1));
            if (status != PAX_SUCCESS)
                PaxPrintDebugMessage(
                    kReadMask, "ERROR I2C read: clock out device address on re-start failed\n");
        }
        uint8_t dataHigh = 0, dataLow = 0, received = 0;
        if (status == PAX_SUCCESS) status = lines.ReadByteAck(&dataHigh, true);
        if (status == PAX_SUCCESS) status = lines.ReadByteAck(&dataLow, true);
        if (status == PAX_SUCCESS) status = lines.ReadByteAck(&received, false);
        if (status == PAX_SUCCESS) {
            status = lines.WriteBit(0);
            if (status != PAX_SUCCESS)
                PaxPrintDebugMessage(kReadMask, "ERROR I2C read: clock out NAC failed\n");
        }
        lines.Stop();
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
        if (attempt > 0) lines.BusClear();
        lines.Start();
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
            status = lines.WriteByteAck(s.byte);
            if (status != PAX_SUCCESS) {
                PaxPrintDebugMessage(kWriteMask, "%s", s.message);
                break;
            }
        }
        if (status == PAX_SUCCESS) {
            lines.Start();
            status = lines.WriteByteAck(static_cast<uint8_t>(deviceAddress | 1));
            if (status != PAX_SUCCESS)
                PaxPrintDebugMessage(
                    kWriteMask, "ERROR I2C write: clock out device address on re-start failed\n");
        }
        uint8_t answer = 0;
        if (status == PAX_SUCCESS) status = lines.ReadByteAck(&answer, false);
        if (status == PAX_SUCCESS) {
            status = lines.WriteBit(0);
            if (status != PAX_SUCCESS)
                PaxPrintDebugMessage(kWriteMask, "ERROR I2C write: clock out NACK failed\n");
        }
        lines.Stop();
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
