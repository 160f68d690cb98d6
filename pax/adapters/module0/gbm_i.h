// The 1 GbE adapter module (module 0 of the core's module table): the module's entry, the
// library's MAC types of the gigabit parts (named in chipcode/gqb/gqb_ids.h), the slot filler, the
// open, start, stop, reset and release of an adapter, and the register, PHY and MAC-address access
// of the family.
//
// The family's chip code (chipcode/gqb) does the hardware work; its record gqb_hw is the first
// member of the private block that the open makes, and the chip code reaches I/O-port registers
// through the two I/O hooks below with the adapter handle it keeps in the record.
//
// The EEPROM operations of the family are in gbm_eeprom.h, the flash and OTP operations in
// gbm_flash.h, the link in gbm_link.h, device information, LEDs and statistics in gbm_device.h,
// receive features and time sync in gbm_features.h, the transmit/receive path in gbm_txrx.h and
// the virtual functions in gbm_virt.h.
#pragma once

#include <cstdint>

#include "chipcode/gqb/gqb_hw.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

// ---- The private block ----------------------------------------------------------------------

// One transmit queue. The queue-information slots hand the record whole to the diagnostics, so
// the order of its fields is an interface; the pointer fields take this build's width.
struct PaxGbmTxQueue {
    uint64_t RingPhysicalAddress;
    void* Ring;  // DescriptorCount descriptors of 16 bytes
    uint32_t DescriptorCount;
    uint32_t Cleared;        // set to 0 at ring set-up
    uint32_t NextAvailable;  // where the next descriptor goes; the tail register follows it
    uint32_t FreeCount;      // the count at set-up, then the last computed resource count
    uint32_t HeadOffset;
    uint32_t TailOffset;
    uint32_t Reserved0;
    uint64_t HeadWriteBackPhysicalAddress;
    uint32_t* HeadWriteBack;  // 4 bytes of DMA memory
    uint32_t DescriptorType;  // 0 legacy, 1 advanced/extended
    int32_t* BufferIndexes;   // per descriptor: the pool buffer it carries, -1 for none
    uint32_t Reserved1;
};

// One receive queue (handed whole to the diagnostics as the transmit record is).
struct PaxGbmRxQueue {
    uint64_t RingPhysicalAddress;
    void* Ring;
    uint8_t* Shadow;  // the last write-back of every descriptor, 16 bytes each
    uint32_t DescriptorCount;
    uint32_t NextToCheck;
    uint32_t ReadyCount;  // the last receive resource count
    uint64_t* BufferPhysicalAddresses;
    void** Buffers;
    uint32_t BufferCount;
    uint32_t HeadOffset;
    uint32_t TailOffset;
    uint32_t DescriptorType;  // 0 legacy, 1 advanced/extended
    uint32_t Reserved;
};

constexpr uint32_t PAX_GBM_TX_QUEUE_RECORD_SIZE = sizeof(PaxGbmTxQueue);
constexpr uint32_t PAX_GBM_RX_QUEUE_RECORD_SIZE = sizeof(PaxGbmRxQueue);
constexpr uint32_t PAX_GBM_STATISTICS_COUNT = 84;
constexpr uint32_t PAX_GBM_STATISTICS_SIZE = PAX_GBM_STATISTICS_COUNT * 8;
static_assert(PAX_GBM_STATISTICS_SIZE == 672);

// One per open adapter, zero-filled by the open and freed by the release.
struct PaxGbmPrivateBlock {
    gqb_hw Hw;  // first: the chip code's record
    uint32_t TxQueueCount;
    uint32_t RxQueueCount;
    uint32_t CurrentTxQueue;
    uint32_t CurrentRxQueue;
    PaxGbmTxQueue* TxQueues;  // TxQueueCount records
    PaxGbmRxQueue* RxQueues;  // RxQueueCount records
    uint32_t LoopbackMode;
    uint64_t Statistics[PAX_GBM_STATISTICS_COUNT];  // 64-bit totals (gbm_device.h)
    uint8_t ShortRunTests;  // the family's tests run short (the preconfigured loopback: 500 frames)
};

// A mailbox message between a physical function and its virtual functions: the virtual
// function's number (used by the physical function only), the count of 32-bit words, the words.
constexpr uint32_t PAX_GBM_MAILBOX_WORDS = 16;
struct PaxGbmMailboxMessage {
    uint16_t VfNumber;
    uint16_t Size;
    uint32_t Words[PAX_GBM_MAILBOX_WORDS];
};

// The private block and the chip code's record of an open adapter (unchecked).
PaxGbmPrivateBlock* _PaxGbmPrivate(PaxAdapterHandle handle);
gqb_hw* _PaxGbmHw(PaxAdapterHandle handle);

// The family keeps two bytes of its own in the adapter structure: the family byte is the
// hardware-initialised mark, and the family buffer holds the saved extended status of MAC type
// 40.
inline uint8_t& _PaxGbmHardwareInitialized(PaxAdapterStructure* adapter) {
    return adapter->FamilyByte;
}

// ---- Entry and MAC types --------------------------------------------------------------------

// TRUE for the chip maker's vendor id with ids the chip code knows. FALSE for null.
bool _PaxGbmIsDeviceSupported(const PCI_DEVICE* header);
// The library's MAC type of a configuration header (0 when not supported). With a record the
// header's identity is stored in it (device ids 0x10BE and 0xFF20 as their aliases); without
// one a temporary record is used.
PaxMacType _PaxGbmGetMacIdFromPci(const PCI_DEVICE* header, gqb_hw* hw);
// The adapter's MAC type from its identity, stored in the adapter; TRUE when it is nonzero.
bool _PaxGbmSetMacTypeFromIds(PaxAdapterStructure* adapter);
// TRUE for the four virtual-function device ids of the family.
bool _PaxGbmIsVirtualFunction(uint16_t deviceId);

// ---- Slot filler and module slots -----------------------------------------------------------

// Open flags read by the filler.
constexpr uint32_t PAX_GBM_REGISTER_PATH_MASK = 0x6;
constexpr uint32_t PAX_GBM_IO_FLASH_WINDOW = 0x200;

// Writes the family's functions into the adapter's slots (stored in SetFunctionPointers itself).
PaxAdapterHandle _PaxGbmSetFunctionPointers(PaxAdapterHandle handle, uint32_t flags);
// Method 1 selects the I/O-port registers, any other the memory window; flash access 1 the I/O
// flash window. Runs the filler again; 0, or PAX_INVALID_ADAPTER_HANDLE.
PaxStatus _PaxGbmSetRegisterAccessMethod(PaxAdapterHandle handle, uint32_t method,
                                         uint32_t flashAccess);
uint32_t _PaxGbmGetAdapterModuleNumber(PaxAdapterHandle handle);  // 0
uint32_t _PaxGbmGetMsixBarSize(PaxAdapterHandle handle);          // 0x4000 for 31 and 60 up

// ---- Open, start, stop, reset and release ---------------------------------------------------

// The InitializeAdapter slot: the open of the module entry for an adapter structure that the
// core allocated (the device record read from its location); an open adapter stays as it is.
PaxStatus _PaxGbmInitializeAdapterSlot(PaxAdapterHandle handle, uint32_t flags);
// Module operation 3 and the family's open; 0 or a status.
PaxStatus _PaxGbmInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                   PaxAdapterHandle* handle, uint32_t flags);
PaxStatus _PaxGbmReleaseAdapter(PaxAdapterHandle handle);
PaxStatus _PaxGbmStartAdapter(PaxAdapterHandle handle);
PaxStatus _PaxGbmStopAdapter(PaxAdapterHandle handle);
PaxStatus _PaxGbmResetAdapter(PaxAdapterHandle handle);
PaxStatus _PaxGbmResetAdapterStub(PaxAdapterHandle handle);  // virtual functions: 0, nothing done
PaxStatus _PaxGbmResetPhy(PaxAdapterHandle handle);
bool _PaxGbmInitHardware(PaxAdapterStructure* adapter);
PaxStatus _PaxGbmPerformHardwareReset(PaxAdapterStructure* adapter, bool afterRelease);
PaxStatus _PaxGbmSetPacketBufferAllocation(PaxAdapterHandle handle, uint32_t mode);
PaxStatus _PaxGbmGetMaximumFrameSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxGbmSetInterrupts(PaxAdapterHandle handle, uint32_t on);
PaxStatus _PaxGbmFillSupportedFeatures(PaxAdapterHandle handle);

void _PaxGbmSetQueueCounts(PaxAdapterStructure* adapter, uint32_t flags);
void _PaxGbmSetDriverLoadedBit(PaxAdapterHandle handle, bool on);
void _PaxGbmSetupDefaultFeatures(PaxAdapterHandle handle);
void _PaxGbmGetBusInfo(PaxAdapterHandle handle);
PaxStatus _PaxGbmSetMediaTypeFromPhyMode(PaxAdapterHandle handle, uint32_t mode);
void _PaxGbmSetupSharedCode(PaxAdapterStructure* adapter, uint32_t flags);
void _PaxGbmSetupPhyOperations(PaxAdapterStructure* adapter);
void _PaxGbmMapRegisterBar(PaxAdapterStructure* adapter, const PAX_DEVICE* device);
void _PaxGbmMapMsixBar(PaxAdapterStructure* adapter, const PAX_DEVICE* device);
PaxStatus _PaxGbmTestRegisterAccess(PaxAdapterStructure* adapter);
void _PaxGbmApplyPhyInitScript(PaxAdapterHandle handle);

// ---- Register, PHY and MAC-address access ---------------------------------------------------

// The memory window: PAX_INVALID_ADAPTER_HANDLE, 1 for a null out pointer,
// PAX_INVALID_MAC_REGISTER outside the MAC type's valid offsets.
PaxStatus _PaxGbmReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxGbmWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
// The window is two dwords at the adapter's I/O-port base: the register offset goes to base + 0,
// the value comes from (or goes to) base + 4. No offset map is applied. PAX_INVALID_ADAPTER_HANDLE
// for a bad handle, 1 for a null out pointer, PAX_IO_FAILURE without an I/O-port base,
// PAX_INVALID_MAC_REGISTER for an offset above 0x1FFFF.
PaxStatus _PaxGbmReadMacRegisterIo(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxGbmWriteMacRegisterIo(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
// The offset of MAC type 1's register map for an offset of the common map.
uint32_t _PaxGbmTranslateRegisterOffset(uint32_t offset);
void* _PaxGbmGetAdapterMemoryAddress(PaxAdapterHandle handle, uint64_t* physicalAddress);
uint32_t _PaxGbmGetIoPortAddress(PaxAdapterHandle handle);
bool _PaxGbmIsIoCsrAccessAllowed(PaxAdapterHandle handle);
// The indirect window of MAC types 50 to 57 (other MAC types: the plain register).
PaxStatus _PaxGbmReadIndirectMacRegister32(PaxAdapterHandle handle, uint32_t offset,
                                           uint32_t* value);
PaxStatus _PaxGbmWriteIndirectMacRegister32(PaxAdapterHandle handle, uint32_t offset,
                                            uint32_t value);
uint32_t _PaxGbmGetPhyAddress(PaxAdapterHandle handle);
PaxStatus _PaxGbmSetPhyAddress(PaxAdapterHandle handle, uint32_t address);
PaxStatus _PaxGbmGetPhyId(PaxAdapterHandle handle, uint32_t* phyId);
bool _PaxGbmGetPhyPageFromRegister(PaxAdapterHandle handle, uint16_t reg, uint32_t* value);
PaxStatus _PaxGbmReadPhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t* value);
PaxStatus _PaxGbmWritePhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t value);
PaxStatus _PaxGbmReadI2CEeprom8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxGbmWriteI2CEeprom8(PaxAdapterHandle handle, uint32_t offset, uint8_t value);
PaxStatus _PaxGbmReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* macAddress);
void _PaxGbmInitializePhyParams(PaxAdapterStructure* adapter);

// ---- Register helpers of the module's units -------------------------------------------------

// A MAC register through the adapter's register slot (0 when it cannot be read), a write, and
// read-modify-writes of bits.
uint32_t _PaxGbmRead(PaxAdapterHandle handle, uint32_t offset);
void _PaxGbmWrite(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
void _PaxGbmSetBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits);
void _PaxGbmClearBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits);
// The chip code's calls run under a pushed debug mask, so their messages follow the caller's.
struct PaxGbmPushedMask {
    PaxGbmPushedMask();
    ~PaxGbmPushedMask();
    PaxGbmPushedMask(const PaxGbmPushedMask&) = delete;
    PaxGbmPushedMask& operator=(const PaxGbmPushedMask&) = delete;
    uint32_t Index = 0;
};
