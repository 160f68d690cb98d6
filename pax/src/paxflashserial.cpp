// Flash byte access through the memory-mapped window and the bit-banged serial (SPI) interface:
// the 8-, 16- and 32-bit operations families put into their flash slots, the status-register
// write, the whole-range read and the identification of serial parts.
//
// The serial lines live in two MAC registers that FlashInfo names, reached through the family's
// register operation. A line change keeps the family's own bits in those registers (its request
// and grant for the flash logic): they are read at every select and every data-in sample.
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint8_t kOpRead = 0x03;
constexpr uint8_t kOpPageProgram = 0x02;
constexpr uint8_t kOpReadStatus = 0x05;
constexpr uint8_t kOpWriteStatus = 0x01;
constexpr uint8_t kOpWriteEnable = 0x06;
constexpr uint8_t kOpWriteDisable = 0x04;
constexpr uint8_t kOpEnableWriteStatus = 0x50;
constexpr uint8_t kOpJedecId = 0x9F;
constexpr uint8_t kOpManufacturerDeviceId = 0x90;
constexpr uint8_t kOpSignature = 0xAB;
constexpr uint8_t kOpId15 = 0x15;
constexpr uint8_t kStatusUnprotected = 0x02;
constexpr uint8_t kStatusProtected = 0xBE;

// Register access for the serial lines: the family's own operation, called directly (the
// adapter structure is the caller's and already trusted).
uint32_t ReadRegister(PaxAdapterStructure* adapter, uint32_t offset) {
    uint32_t value = 0;
    PaxSlotReadMacRegister32 read = adapter->Slots.ReadMacRegister32;
    if (read != nullptr) read(adapter, offset, &value);
    return value;
}

void WriteRegister(PaxAdapterStructure* adapter, uint32_t offset, uint32_t value) {
    PaxSlotWriteMacRegister32 write = adapter->Slots.WriteMacRegister32;
    if (write != nullptr) write(adapter, offset, value);
}

// While the part is selected only this code changes the writable bits of the line registers,
// so a line change inside a command starts from the value last written instead of reading the
// register first. Every select reads the register afresh, every deselect forgets the values,
// and every data-in sample refreshes them: the family's own bits (its request for the lines)
// and the status bits are never taken from an earlier command.
struct LineRegister {
    const PaxAdapterStructure* adapter;
    uint32_t offset;
    uint32_t value;
    bool known;
};
thread_local LineRegister t_lines[2];

void ForgetLines() {
    t_lines[0].known = false;
    t_lines[1].known = false;
}

LineRegister* Known(PaxAdapterStructure* adapter, uint32_t offset) {
    for (LineRegister& line : t_lines)
        if (line.known && line.adapter == adapter && line.offset == offset) return &line;
    return nullptr;
}

void Remember(PaxAdapterStructure* adapter, uint32_t offset, uint32_t value) {
    LineRegister* line = Known(adapter, offset);
    if (line == nullptr) line = !t_lines[0].known ? &t_lines[0] : &t_lines[1];
    *line = {adapter, offset, value, true};
}

uint32_t ReadLines(PaxAdapterStructure* adapter, uint32_t offset) {
    if (const LineRegister* line = Known(adapter, offset)) return line->value;
    return ReadRegister(adapter, offset);
}

void WriteLines(PaxAdapterStructure* adapter, uint32_t offset, uint32_t value) {
    WriteRegister(adapter, offset, value);
    if (LineRegister* line = Known(adapter, offset)) line->value = value;
}

// The kept values of both line registers, for the bit loops of a whole byte: while the part is
// selected, the eight bits make the same register writes, reads and waits as bit by bit, with
// the registers' values found once per byte instead of at every line change. False (the bits
// go one by one) outside a command or without the family's register operations. Both may name
// one entry, when one register carries every line.
struct ByteLines {
    LineRegister* control;
    LineRegister* data;
    PaxSlotWriteMacRegister32 write;
    PaxSlotReadMacRegister32 read;
};

bool KnownForByte(PaxAdapterStructure* adapter, ByteLines* lines) {
    const FlashInfo& flash = adapter->Flash;
    lines->control = Known(adapter, flash.SpiControlRegister);
    // One register carries every line on most parts: one look at the kept values then.
    lines->data = flash.SpiDataRegister == flash.SpiControlRegister
                      ? lines->control
                      : Known(adapter, flash.SpiDataRegister);
    lines->write = adapter->Slots.WriteMacRegister32;
    lines->read = adapter->Slots.ReadMacRegister32;
    return lines->control != nullptr && lines->data != nullptr && lines->write != nullptr &&
           lines->read != nullptr;
}

// One clock pulse on the control register at `offset`, whose kept value is `control`: high,
// 1 us, low, 1 us.
inline void Pulse(PaxAdapterStructure* adapter, PaxSlotWriteMacRegister32 write, uint32_t offset,
                  uint32_t& control, uint32_t clockMask) {
    control |= clockMask;
    write(adapter, offset, control);
    PaxSleepMicroseconds(1);
    control &= ~clockMask;
    write(adapter, offset, control);
    PaxSleepMicroseconds(1);
}

// The data-in bit as the register shows it now; the read refreshes the kept value.
inline uint32_t SampleDataIn(PaxAdapterStructure* adapter, const ByteLines& lines) {
    const FlashInfo& flash = adapter->Flash;
    uint32_t value = 0;
    lines.read(adapter, lines.data->offset, &value);
    lines.data->value = value;
    return ((value & flash.SpiDataInMask) >> flash.SpiDataInShift) & 1;
}

void Begin(PaxAdapterStructure* adapter) {
    ForgetLines();
    if (adapter->Flash.BeginSerialAccess != nullptr) adapter->Flash.BeginSerialAccess(adapter);
}

void End(PaxAdapterStructure* adapter) {
    ForgetLines();
    if (adapter->Flash.EndSerialAccess != nullptr) adapter->Flash.EndSerialAccess(adapter);
}

void SendAddress(PaxAdapterStructure* adapter, uint32_t address) {
    _PaxSerialFlashShiftOutByte(adapter, static_cast<uint8_t>(address >> 16));
    _PaxSerialFlashShiftOutByte(adapter, static_cast<uint8_t>(address >> 8));
    _PaxSerialFlashShiftOutByte(adapter, static_cast<uint8_t>(address));
}

// Receives the bytes that follow a command: the part drives the first bit before any clock,
// every further bit follows one clock pulse.
void ReceiveBytes(PaxAdapterStructure* adapter, uint8_t* bytes, uint32_t count,
                  PaxProgressCallback progress = nullptr, uint32_t start = 0) {
    bool first = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t byte = 0;
        ByteLines lines;
        if (KnownForByte(adapter, &lines)) {
            const uint32_t clockMask = adapter->Flash.SpiClockMask;
            for (int bit = 0; bit < 8; ++bit) {
                if (first)
                    first = false;
                else
                    Pulse(adapter, lines.write, lines.control->offset, lines.control->value,
                          clockMask);
                byte = (byte << 1) | SampleDataIn(adapter, lines);
            }
        } else {
            for (int bit = 0; bit < 8; ++bit) {
                uint32_t in;
                if (first) {
                    in = _PaxSerialFlashGetDataIn(adapter);
                    first = false;
                } else {
                    in = _PaxSerialFlashShiftInBit(adapter);
                }
                byte = (byte << 1) | (in & 1);
            }
        }
        bytes[i] = static_cast<uint8_t>(byte);
        uint32_t done = i + 1;
        if (progress != nullptr && done % 50 == 0) {
            uint64_t percent = start + (100 - static_cast<uint64_t>(start)) * done / count;
            progress(static_cast<uint8_t>(percent));
        }
    }
}

uint8_t ReceiveByte(PaxAdapterStructure* adapter) {
    uint8_t byte = 0;
    ReceiveBytes(adapter, &byte, 1);
    return byte;
}

// One byte read: 0x03, the address, one byte, framed by the serial-access hooks.
uint8_t SerialReadByte(PaxAdapterStructure* adapter, uint32_t offset) {
    Begin(adapter);
    _PaxSerialFlashSetChipSelect(adapter, 0);
    _PaxSerialFlashShiftOutByte(adapter, kOpRead);
    SendAddress(adapter, offset & 0xFFFFFF);
    uint8_t value = ReceiveByte(adapter);
    _PaxSerialFlashSetChipSelect(adapter, 1);
    End(adapter);
    return value;
}

void SerialWriteByte(PaxAdapterStructure* adapter, uint32_t offset, uint8_t value) {
    _PaxSerialFlashSetChipSelect(adapter, 0);
    _PaxSerialFlashShiftOutByte(adapter, kOpPageProgram);
    SendAddress(adapter, offset & 0xFFFFFF);
    _PaxSerialFlashShiftOutByte(adapter, value);
    _PaxSerialFlashSetChipSelect(adapter, 1);
}

// ---- Memory-mapped access ----------------------------------------------------------------

// The window address of an access of `width` bytes, or null when it may not be made.
uint8_t* WindowAddress(PaxAdapterHandle handle, uint32_t offset, uint32_t width) {
    uint32_t size = 0;
    PaxGetFlashSize(handle, &size);
    uint8_t* window = static_cast<uint8_t*>(PaxGetAdapterStructure(handle)->Flash.FlashAddress);
    if (window == nullptr || static_cast<uint64_t>(offset) + width > size) return nullptr;
    return window + offset;
}

// Runs an access holding flash ownership, unless the caller holds it already. Write ownership
// also covers reads: taking read ownership would give the caller's write ownership away.
template <typename Access>
PaxStatus WithOwnership(PaxAdapterHandle handle, bool write, Access access) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const FlashInfo& flash = PaxGetAdapterStructure(handle)->Flash;
    bool held = flash.WriteOwnershipHeld == 1 || (!write && flash.ReadOwnershipHeld == 1);
    if (!held) {
        PaxStatus status = PaxAcquireFlashOwnership(handle, write);
        if (status != PAX_SUCCESS) return status;
    }
    PaxStatus result = access();
    if (!held) PaxReleaseFlashOwnership(handle);
    return result;
}

}  // namespace

PaxStatus PaxMemReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint8_t* address = WindowAddress(handle, offset, 4);
    if (value == nullptr || address == nullptr) return PAX_INVALID_PARAMETER;
    *value = PaxMmioRead32(address);
    return PAX_SUCCESS;
}

PaxStatus PaxMemReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint8_t* address = WindowAddress(handle, offset, 2);
    if (value == nullptr || address == nullptr) return PAX_INVALID_PARAMETER;
    *value = PaxMmioRead16(address);
    return PAX_SUCCESS;
}

PaxStatus PaxMemReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint8_t* address = WindowAddress(handle, offset, 1);
    if (value == nullptr || address == nullptr) return PAX_INVALID_PARAMETER;
    *value = PaxMmioRead8(address);
    return PAX_SUCCESS;
}

PaxStatus PaxMemWriteFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint8_t* address = WindowAddress(handle, offset, 4);
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    PaxSleepMicroseconds(2);
    PaxMmioWrite32(address, value);
    return PAX_SUCCESS;
}

PaxStatus PaxMemWriteFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint8_t* address = WindowAddress(handle, offset, 2);
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    PaxSleepMicroseconds(2);
    PaxMmioWrite16(address, value);
    return PAX_SUCCESS;
}

PaxStatus PaxMemWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint8_t* address = WindowAddress(handle, offset, 1);
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    PaxSleepMicroseconds(2);
    PaxMmioWrite8(address, value);
    return PAX_SUCCESS;
}

PaxStatus PaxMemReadFlash32WithSemaphore(PaxAdapterHandle handle, uint32_t offset,
                                         uint32_t* value) {
    return WithOwnership(handle, false, [&] { return PaxMemReadFlash32(handle, offset, value); });
}

PaxStatus PaxMemReadFlash16WithSemaphore(PaxAdapterHandle handle, uint32_t offset,
                                         uint16_t* value) {
    return WithOwnership(handle, false, [&] { return PaxMemReadFlash16(handle, offset, value); });
}

PaxStatus PaxMemReadFlash8WithSemaphore(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    return WithOwnership(handle, false, [&] { return PaxMemReadFlash8(handle, offset, value); });
}

PaxStatus PaxMemWriteFlash32WithSemaphore(PaxAdapterHandle handle, uint32_t offset,
                                          uint32_t value) {
    return WithOwnership(handle, true, [&] { return PaxMemWriteFlash32(handle, offset, value); });
}

PaxStatus PaxMemWriteFlash16WithSemaphore(PaxAdapterHandle handle, uint32_t offset,
                                          uint16_t value) {
    return WithOwnership(handle, true, [&] { return PaxMemWriteFlash16(handle, offset, value); });
}

PaxStatus PaxMemWriteFlash8WithSemaphore(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    return WithOwnership(handle, true, [&] { return PaxMemWriteFlash8(handle, offset, value); });
}

// ---- Serial primitives -------------------------------------------------------------------

void _PaxSerialFlashClockHigh(PaxAdapterStructure* adapter) {
    const FlashInfo& flash = adapter->Flash;
    uint32_t value = ReadLines(adapter, flash.SpiControlRegister);
    WriteLines(adapter, flash.SpiControlRegister, value | flash.SpiClockMask);
    PaxSleepMicroseconds(1);
}

void _PaxSerialFlashClockLow(PaxAdapterStructure* adapter) {
    const FlashInfo& flash = adapter->Flash;
    uint32_t value = ReadLines(adapter, flash.SpiControlRegister);
    WriteLines(adapter, flash.SpiControlRegister, value & ~flash.SpiClockMask);
    PaxSleepMicroseconds(1);
}

void _PaxSerialFlashSetChipSelect(PaxAdapterStructure* adapter, uint32_t level) {
    const FlashInfo& flash = adapter->Flash;
    ForgetLines();
    uint32_t value = ReadRegister(adapter, flash.SpiControlRegister);
    if (level == 1)
        value |= flash.SpiChipSelectMask;
    else if (level == 0)
        value &= ~flash.SpiChipSelectMask;
    WriteRegister(adapter, flash.SpiControlRegister, value);
    if (level == 0) {
        Remember(adapter, flash.SpiControlRegister, value);
        if (flash.SpiDataRegister != flash.SpiControlRegister)
            Remember(adapter, flash.SpiDataRegister, ReadRegister(adapter, flash.SpiDataRegister));
    }
}

void _PaxSerialFlashSetDataOut(PaxAdapterStructure* adapter, uint32_t bit) {
    const FlashInfo& flash = adapter->Flash;
    const LineRegister* line = Known(adapter, flash.SpiDataRegister);
    uint32_t value = line != nullptr ? line->value : ReadRegister(adapter, flash.SpiDataRegister);
    uint32_t next = value;
    if (bit == 1)
        next |= flash.SpiDataOutMask;
    else if (bit == 0)
        next &= ~flash.SpiDataOutMask;
    // Inside a command a line that already carries the bit needs no write.
    if (line != nullptr && next == value) return;
    WriteLines(adapter, flash.SpiDataRegister, next);
}

uint32_t _PaxSerialFlashGetDataIn(PaxAdapterStructure* adapter) {
    const FlashInfo& flash = adapter->Flash;
    uint32_t value = ReadRegister(adapter, flash.SpiDataRegister);
    if (LineRegister* line = Known(adapter, flash.SpiDataRegister)) line->value = value;
    return ((value & flash.SpiDataInMask) >> flash.SpiDataInShift) & 1;
}

void _PaxSerialFlashShiftOutBit(PaxAdapterStructure* adapter, uint32_t bit) {
    _PaxSerialFlashSetDataOut(adapter, bit);
    _PaxSerialFlashClockHigh(adapter);
    _PaxSerialFlashClockLow(adapter);
}

uint32_t _PaxSerialFlashShiftInBit(PaxAdapterStructure* adapter) {
    _PaxSerialFlashClockHigh(adapter);
    _PaxSerialFlashClockLow(adapter);
    return _PaxSerialFlashGetDataIn(adapter);
}

void _PaxSerialFlashShiftOutByte(PaxAdapterStructure* adapter, uint8_t byte) {
    _PaxSerialFlashShiftOutBytes(adapter, &byte, 1);
}

void _PaxSerialFlashShiftOutBytes(PaxAdapterStructure* adapter, const uint8_t* bytes,
                                  uint32_t count) {
    ByteLines lines;
    if (!KnownForByte(adapter, &lines)) {
        for (uint32_t i = 0; i < count; ++i)
            for (int bit = 7; bit >= 0; --bit)
                _PaxSerialFlashShiftOutBit(adapter, (bytes[i] >> bit) & 1);
        return;
    }
    const uint32_t outMask = adapter->Flash.SpiDataOutMask;
    const uint32_t clockMask = adapter->Flash.SpiClockMask;
    const PaxSlotWriteMacRegister32 write = lines.write;
    // The kept values, the offsets and the masks live in locals for the run (one local when one
    // register carries every line), which the family's write and the waits cannot reach: the
    // loop need not reload them after every call, nor look for the kept lines at every byte.
    // A byte sits in the top bits of `bits`, a marker bit below it, so that the bit to send is
    // the sign bit and the loop needs no count of its own: the eight bits are out when the
    // marker reaches the top.
    auto shift = [=](uint32_t& control, uint32_t& data, uint32_t controlOffset,
                     uint32_t dataOffset) {
        for (const uint8_t* byte = bytes; byte != bytes + count; ++byte) {
            for (uint32_t bits = (uint32_t{*byte} << 24) | (1u << 23); bits != 1u << 31;
                 bits <<= 1) {
                // The data-out bits as the bit wants them (the sign bit spread over the mask);
                // a line that already carries the bit needs no write.
                const uint32_t want =
                    static_cast<uint32_t>(static_cast<int32_t>(bits) >> 31) & outMask;
                if ((data & outMask) != want) {
                    data ^= (data & outMask) ^ want;
                    write(adapter, dataOffset, data);
                }
                Pulse(adapter, write, controlOffset, control, clockMask);
            }
        }
    };
    if (lines.control == lines.data) {
        uint32_t value = lines.data->value;
        const uint32_t offset = lines.data->offset;
        shift(value, value, offset, offset);
        lines.data->value = value;
    } else {
        uint32_t control = lines.control->value;
        uint32_t data = lines.data->value;
        shift(control, data, lines.control->offset, lines.data->offset);
        lines.control->value = control;
        lines.data->value = data;
    }
}

PaxStatus _PaxSerialFlashSendDataByte(PaxAdapterStructure* adapter, uint8_t byte) {
    if (adapter == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    _PaxSerialFlashShiftOutByte(adapter, byte);
    return PAX_SUCCESS;
}

uint8_t _PaxSerialFlashReadStatusRegister(PaxAdapterStructure* adapter) {
    _PaxSerialFlashSetChipSelect(adapter, 0);
    _PaxSerialFlashShiftOutByte(adapter, kOpReadStatus);
    uint8_t status = ReceiveByte(adapter);
    _PaxSerialFlashSetChipSelect(adapter, 1);
    return status;
}

void _PaxSerialFlashWriteEnable(PaxAdapterStructure* adapter) {
    for (int i = 0; i < 2; ++i) {
        _PaxSerialFlashSetChipSelect(adapter, 0);
        _PaxSerialFlashShiftOutByte(adapter, kOpWriteEnable);
        _PaxSerialFlashSetChipSelect(adapter, 1);
    }
}

void _PaxSerialFlashWriteDisable(PaxAdapterStructure* adapter) {
    _PaxSerialFlashSetChipSelect(adapter, 0);
    _PaxSerialFlashShiftOutByte(adapter, kOpWriteDisable);
    _PaxSerialFlashSetChipSelect(adapter, 1);
}

void _PaxSerialFlashReadId16(PaxAdapterStructure* adapter, uint16_t* id) {
    uint8_t bytes[2] = {};
    ReceiveBytes(adapter, bytes, 2);
    if (id != nullptr) *id = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// ---- Serial operations -------------------------------------------------------------------

PaxStatus _PaxSerialFlashRead8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    *value = 0;
    *value = SerialReadByte(PaxGetAdapterStructure(handle), offset);
    return PAX_SUCCESS;
}

PaxStatus _PaxSerialFlashRead16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint8_t low = 0;
    uint8_t high = 0;
    _PaxSerialFlashRead8(handle, offset, &low);
    PaxStatus status = _PaxSerialFlashRead8(handle, offset + 1, &high);
    *value = static_cast<uint16_t>(high << 8 | low);
    return status;
}

PaxStatus _PaxSerialFlashRead32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t low = 0;
    uint16_t high = 0;
    _PaxSerialFlashRead16(handle, offset, &low);
    PaxStatus status = _PaxSerialFlashRead16(handle, offset + 2, &high);
    *value = static_cast<uint32_t>(high) << 16 | low;
    return status;
}

PaxStatus _PaxSerialFlashWrite8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    SerialWriteByte(PaxGetAdapterStructure(handle), offset, value);
    return PAX_SUCCESS;
}

PaxStatus _PaxSerialFlashWrite16(PaxAdapterHandle handle, uint32_t offset, uint16_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    SerialWriteByte(adapter, offset, static_cast<uint8_t>(value));
    SerialWriteByte(adapter, offset + 1, static_cast<uint8_t>(value >> 8));
    return PAX_SUCCESS;
}

PaxStatus _PaxSerialFlashWrite32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    for (uint32_t i = 0; i < 4; ++i)
        SerialWriteByte(adapter, offset + i, static_cast<uint8_t>(value >> (8 * i)));
    return PAX_SUCCESS;
}

PaxStatus PaxSerialReadFlashImageFromOffset(PaxAdapterHandle handle, uint32_t length, void* buffer,
                                            uint32_t offset, PaxProgressCallback progress,
                                            uint32_t start) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    if (length == 0) return PAX_SUCCESS;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    // The part stays selected for the whole range: one command, however long.
    Begin(adapter);
    _PaxSerialFlashSetChipSelect(adapter, 0);
    _PaxSerialFlashShiftOutByte(adapter, kOpRead);
    SendAddress(adapter, offset & 0xFFFFFF);
    ReceiveBytes(adapter, static_cast<uint8_t*>(buffer), length, progress, start);
    _PaxSerialFlashSetChipSelect(adapter, 1);
    End(adapter);
    return PAX_SUCCESS;
}

PaxStatus PaxSerialReadFlashImage(PaxAdapterHandle handle, uint32_t length, void* buffer) {
    return PaxSerialReadFlashImageFromOffset(handle, length, buffer, 0, nullptr, 0);
}

PaxStatus _PaxSerialFlashWriteStatusRegister(PaxAdapterHandle handle, uint8_t unprotect) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_INITIALIZATION,
                         "Entering _PaxSerialFlashWriteStatusRegister - writing status register\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    // Word-program parts take the status write only right after their own enable opcode.
    uint8_t enable = adapter->Flash.FlashPart.WriteMethod == PAX_FLASH_WRITE_WORD_PROGRAM
                         ? kOpEnableWriteStatus
                         : kOpWriteEnable;
    Begin(adapter);
    _PaxSerialFlashSetChipSelect(adapter, 0);
    _PaxSerialFlashShiftOutByte(adapter, enable);
    _PaxSerialFlashSetChipSelect(adapter, 1);
    _PaxSerialFlashSetChipSelect(adapter, 0);
    _PaxSerialFlashShiftOutByte(adapter, kOpWriteStatus);
    _PaxSerialFlashShiftOutByte(adapter, unprotect == 1 ? kStatusUnprotected : kStatusProtected);
    _PaxSerialFlashSetChipSelect(adapter, 1);
    End(adapter);
    return PAX_SUCCESS;
}

// ---- Identification ----------------------------------------------------------------------

bool _PaxSerialFlashReadJedecId(PaxAdapterStructure* adapter, uint32_t* size, uint16_t* id,
                                const PaxFlashIdEntry** row) {
    if (adapter == nullptr || size == nullptr || id == nullptr || row == nullptr) return false;
    uint8_t answer[3] = {};
    Begin(adapter);
    _PaxSerialFlashSetChipSelect(adapter, 0);
    _PaxSerialFlashShiftOutByte(adapter, kOpJedecId);
    ReceiveBytes(adapter, answer, 3);
    _PaxSerialFlashSetChipSelect(adapter, 1);
    End(adapter);
    return PaxGetFlashInfoByJedecId(answer, size, id, row);
}

bool _PaxSerialFlashReadLegacyId(PaxAdapterStructure* adapter, uint32_t* size, uint16_t* id,
                                 const PaxFlashIdEntry** row) {
    if (adapter == nullptr || size == nullptr || id == nullptr || row == nullptr) return false;
    // The id commands with their dummy address bytes, tried in this order.
    struct IdCommand {
        uint8_t opcode;
        bool address;
    };
    constexpr IdCommand kCommands[] = {
        {kOpManufacturerDeviceId, true}, {kOpSignature, true}, {kOpId15, false}};
    bool found = false;
    Begin(adapter);
    for (const IdCommand& command : kCommands) {
        uint16_t answer = 0;
        _PaxSerialFlashSetChipSelect(adapter, 0);
        _PaxSerialFlashShiftOutByte(adapter, command.opcode);
        if (command.address) SendAddress(adapter, 0);
        _PaxSerialFlashReadId16(adapter, &answer);
        _PaxSerialFlashSetChipSelect(adapter, 1);
        uint16_t lookup = answer;
        const PaxFlashIdEntry* entry = nullptr;
        if (PaxGetFlashInfoById(&lookup, &entry)) {
            *id = lookup;
            *row = entry;
            *size = entry->Size;
            found = true;
            break;
        }
    }
    End(adapter);
    return found;
}

PaxStatus PaxSerialFlashIdentify(PaxAdapterStructure* adapter) {
    if (adapter == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t size = 0;
    uint16_t id = 0;
    const PaxFlashIdEntry* row = nullptr;
    if (_PaxSerialFlashReadJedecId(adapter, &size, &id, &row))
        return PaxSetFlashInfo(adapter, row, size);
    const uint16_t jedecId = id;
    uint32_t legacySize = 0;
    uint16_t legacyId = 0;
    const PaxFlashIdEntry* legacyRow = nullptr;
    if (_PaxSerialFlashReadLegacyId(adapter, &legacySize, &legacyId, &legacyRow))
        return PaxSetFlashInfo(adapter, legacyRow, legacySize);
    adapter->Flash.FlashId = jedecId;
    adapter->Flash.FlashPart.FlashId = jedecId;
    return PAX_FLASH_DOES_NOT_EXIST;
}
