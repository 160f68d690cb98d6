// What the diagnostics see of a 10 GbE port's packet memories and capabilities: dword access to
// the receive and transmit packet FIFOs (one byte space, receive first) and packet buffers, their
// sizes and ranges, the largest frame, the supported-feature mask and the receive-address count.
#include "chipcode/tenx/tenx_api.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_i_port.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// Turns flat dword indexes into the indirect accesses that reach the port's FIFOs and packet
// buffers, and derives the limits that bound those indexes. In both spaces transmit memory follows
// receive memory, with sizes taken from the adapter's private interface block, so those sizes must
// be filled in before a call here. A FIFO call passes through one address calculation, then a
// control register that names the location and a data register that carries the dword. The
// packet-buffer readers follow the same pattern with a bounded wait in between. Frame and feature
// results are stored in the adapter structure.
PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}
PaxTenxAdapterInterface* Interface(PaxAdapterHandle handle) {
    return _PaxTenxInterface(handle);
}
// The value starts at 0, so a read that stores nothing yields 0.
uint32_t Read(PaxAdapterHandle handle, uint32_t offset) {
    uint32_t value = 0;
    PaxReadMacRegister32(handle, offset, &value);
    return value;
}
void Write(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(handle, offset, value);
}

constexpr uint32_t kRxFifoControl = 0x3600, kRxFifoData = 0x3610;
constexpr uint32_t kTxFifoControl = 0xC600, kTxFifoData = 0xC610;
constexpr uint32_t kFifoRead = 0x40000000, kFifoWrite = 0x80000000;

// The control and data registers and the address of a FIFO dword; false beyond the FIFOs.
bool FifoAddress(PaxAdapterHandle handle, uint32_t index, uint32_t rxModulus, uint32_t* control,
                 uint32_t* data, uint32_t* address) {
    const PaxTenxAdapterInterface* iface = Interface(handle);
    uint32_t a = index * 4;
    // The index is tested as well as the byte offset because index * 4 wraps in 32 bits:
    // 0x40000000 would become offset 0 and pass the size test.
    if (index >= 0x40000000u || a >= iface->RxFifoSize + iface->TxFifoSize) return false;
    bool transmit = false;
    if (a < iface->RxFifoSize) {
        *control = kRxFifoControl;
        *data = kRxFifoData + a % rxModulus;
    } else {
        // Transmit addresses start again at 0, so the receive size comes off before the data
        // register and address are worked out.
        a -= iface->RxFifoSize;
        transmit = true;
        *control = kTxFifoControl;
        *data = kTxFifoData + a % 16;
    }
    // The control register takes a 16-byte-aligned address, and the low bits have already chosen
    // the data register. For transmit byte 0x24 the data register is 0xC614 and the address 0x20,
    // which a tarke doubles to 0x40.
    a &= 0x7FFF0;
    if (transmit && Adapter(handle)->MacType == PAX_MAC_TENX_TARKE) a *= 2;
    *address = a;
    return true;
}

PaxStatus ReadFifo(PaxAdapterHandle handle, uint32_t index, uint32_t* value, uint32_t modulus) {
    uint32_t control = 0, data = 0, address = 0;
    if (!PAX_VALID_HANDLE(handle) || value == nullptr ||
        !FifoAddress(handle, index, modulus, &control, &data, &address))
        return PAX_INVALID_PARAMETER;
    // The control write must come first: it names the location whose contents the data register
    // then returns.
    Write(handle, control, address | kFifoRead);
    *value = Read(handle, data);
    return PAX_SUCCESS;
}

PaxStatus WriteFifo(PaxAdapterHandle handle, uint32_t index, uint32_t value, uint32_t modulus) {
    uint32_t control = 0, data = 0, address = 0;
    if (!PAX_VALID_HANDLE(handle) ||
        !FifoAddress(handle, index, modulus, &control, &data, &address))
        return PAX_INVALID_PARAMETER;
    // Three steps in fixed order: the address without a command bit, then the data, then the same
    // address with the write bit, which commits the dword already waiting in the data register.
    Write(handle, control, address);
    Write(handle, data, value);
    Write(handle, control, address | kFifoWrite);
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxTenxGetMaximumFrameSize(PaxAdapterHandle handle, uint32_t* size) {
    PaxAdapterStructure* adapter = Adapter(handle);
    uint32_t frame = adapter->MacType == PAX_MAC_TENX_TARKA ? 8128 : 0x3E00;
    const uint32_t limit = PaxGetMaxDmaBufferSize();
    // A frame has to fit one DMA buffer, so the smaller figure wins: with a limit of 4096 a tarka
    // reports 4096 rather than 8128. Both adapter fields get this same value, even when the caller
    // passes no output pointer.
    if (frame > limit) frame = limit;
    adapter->MaximumFrameSize = frame;
    adapter->MaximumDmaBufferSize = frame;
    if (size != nullptr) *size = frame;
    return PAX_SUCCESS;
}

uint32_t _PaxTenxGetFifoSize(PaxAdapterHandle handle) {
    return Interface(handle)->RxFifoSize + Interface(handle)->TxFifoSize;
}

PaxStatus _PaxTenxGetFifoRange(PaxAdapterHandle handle, uint32_t kind, uint32_t* first,
                               uint32_t* end) {
    if (first == nullptr || end == nullptr) return PAX_INVALID_PARAMETER;
    // Kinds 3 and 4 are refused with the outputs untouched; of the rest, 0 selects the receive
    // FIFO and any other value the transmit FIFO.
    if (kind == 3 || kind == 4) return PAX_NOT_IMPLEMENTED;
    // The results are dword indexes as the FIFO accessors take them, with the end exclusive. A
    // receive size of 0x1000 bytes gives 0 to 0x400 for receive, and transmit starts at 0x400.
    const PaxTenxAdapterInterface* iface = Interface(handle);
    *first = kind == 0 ? 0 : iface->RxFifoSize / 4;
    *end = kind == 0 ? iface->RxFifoSize / 4 : _PaxTenxGetFifoSize(handle) / 4;
    return PAX_SUCCESS;
}

// This form spreads receive data over a 32-byte window of data registers; the tarka forms below
// use 16 bytes. Reads and writes of one adapter must use the same window, or a dword goes through
// the wrong register.
PaxStatus _PaxTenxReadFifo32(PaxAdapterHandle handle, uint32_t index, uint32_t* value) {
    return ReadFifo(handle, index, value, 32);
}
PaxStatus _PaxTenxWriteFifo32(PaxAdapterHandle handle, uint32_t index, uint32_t value) {
    return WriteFifo(handle, index, value, 32);
}
PaxStatus _PaxTenxtarkaReadFifo32(PaxAdapterHandle handle, uint32_t index, uint32_t* value) {
    return ReadFifo(handle, index, value, 16);
}
PaxStatus _PaxTenxtarkaWriteFifo32(PaxAdapterHandle handle, uint32_t index, uint32_t value) {
    return WriteFifo(handle, index, value, 16);
}

uint32_t _PaxTenxGetPacketBufferSize(PaxAdapterHandle handle) {
    return Interface(handle)->TxPacketBufferSize + Interface(handle)->RxPacketBufferSize;
}

PaxStatus _PaxTenxGetPacketBufferRange(PaxAdapterHandle handle, uint32_t transmit, uint32_t* first,
                                       uint32_t* end) {
    if (first == nullptr || end == nullptr) return PAX_INVALID_PARAMETER;
    // Same convention as the FIFO range: dword indexes, end exclusive, transmit beginning where
    // receive stops.
    const PaxTenxAdapterInterface* iface = Interface(handle);
    *first = transmit == 0 ? 0 : iface->RxPacketBufferSize / 4;
    *end = transmit == 0 ? iface->RxPacketBufferSize / 4 : _PaxTenxGetPacketBufferSize(handle) / 4;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxReadPacketBuffer32(PaxAdapterHandle handle, uint32_t index, uint32_t* value) {
    if (index >= _PaxTenxGetPacketBufferSize(handle) / 4 || value == nullptr)
        return PAX_INVALID_PARAMETER;
    if (index < 540) {
        Write(handle, 0x2F30, index / 4 | (index % 4) << 9 | 1u << 9);
        PaxSleepMicroseconds(10);
        *value = Read(handle, 0x2F34);
        return PAX_SUCCESS;
    }
    const uint32_t b = index - Interface(handle)->RxPacketBufferSize / 4;
    // The buffer is addressed in rows of four dwords, and the remainder picks one of four data
    // registers. For b = 6 the row is 1 and the data is read from 0x82B8.
    Write(handle, 0x82CC, b / 4);
    // Bit 31 signals that the row is ready; the wait ends after at most 100 polls of one
    // microsecond.
    for (int i = 0; i < 100; ++i) {
        PaxSleepMicroseconds(1);
        if (Read(handle, 0x82CC) & 0x80000000u) break;
    }
    *value = Read(handle, 0x82B0 + 4 * (b % 4));
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxtarkaReadPacketBuffer32(PaxAdapterHandle handle, uint32_t index,
                                          uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle) || value == nullptr ||
        index > _PaxTenxGetPacketBufferSize(handle) / 4)
        return PAX_INVALID_PARAMETER;
    const uint32_t rxDwords = Interface(handle)->RxPacketBufferSize / 4;
    const bool receive = index < rxDwords;
    const uint32_t control = receive ? 0x2F08 : 0x7F08;
    // The masks clear the row field, bits 11-22 for receive and 11-21 for transmit, so that an
    // earlier row number is not mixed into the new one; the other control bits survive.
    const uint32_t mask = receive ? 0xFF8007FFu : 0xFFC007FFu;
    const uint32_t data = receive ? 0x2F10 : 0x7F10;
    if (!receive) index -= rxDwords;
    // Bit 23 starts the access and the loop below waits for it to clear. Receive index 9 is row 2,
    // written as 0x1000, and its dword is read from 0x2F14.
    Write(handle, control, (Read(handle, control) & mask) | (index / 4) << 11 | 0x800000);
    for (int i = 0; i < 10; ++i) {
        if (!(Read(handle, control) & 0x800000)) break;
        PaxSleepMicroseconds(10);
    }
    *value = Read(handle, data + 4 * (index % 4));
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxFillSupportedFeatures(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    const PaxMacType mac = adapter->MacType;
    uint32_t mask = 0x10205D;
    if (mac >= PAX_MAC_TENX_TARKE && mac < PAX_MAC_TENX_VF) {
        // The wider mask contains every bit of the base mask, so a newer MAC type adds features
        // and loses none.
        mask = 0xFFFE05D;
        if (mac == PAX_MAC_TENX_TARKE && adapter->RevisionId == 2) mask = 0x7FFFE05D;
        if (mac == PAX_MAC_TENX_YORVA) mask = 0x5FFFE05D;
    }
    adapter->SupportedFeatures = mask;
    return PAX_SUCCESS;
}

// The answer comes from the stored mask, so _PaxTenxFillSupportedFeatures must have run first. The
// base mask 0x10205D lacks this bit; the three wider masks have it.
bool _PaxTenxHasFeature20000(PaxAdapterHandle handle) {
    return (Adapter(handle)->SupportedFeatures & 0x20000) != 0;
}

uint32_t _PaxTenxGetReceiveAddressCount(PaxAdapterHandle handle) {
    return tenx_get_rar_entry_count(_PaxTenxHw(handle));
}
