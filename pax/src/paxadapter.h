// The adapter table and the adapter structure.
//
// Every open adapter is one PaxAdapterStructure, allocated by the open and freed by the release;
// its address is the adapter handle. The process-wide table of 128 entries lists the open
// structures, and every public function checks a handle by searching it. There is no count and
// no free list: the first null entry is taken, and an entry is given back by setting it to null.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxprivate.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxtxbuffers.h"
#include "pax/src/paxtypes.h"

constexpr uint32_t PAX_ADAPTER_TABLE_SIZE = 128;
constexpr uint32_t PAX_MAX_IPSEC_TUPLE_PAIRS = 10;

#pragma pack(push, 1)
// One generated port pair of the five-tuple filter configuration.
struct PaxTupleFilterPair {
    uint32_t SourceValue;
    uint32_t DestinationValue;
    uint16_t SourcePort;
    uint16_t DestinationPort;
    uint8_t Selector;
    uint8_t Reserved[7];
};
static_assert(sizeof(PaxTupleFilterPair) == 20);

// One generated entry of the Steerwell configuration.
struct PaxSteerwellEntry {
    uint16_t Valid;
    uint8_t Reserved0[14];
    uint32_t SourcePortValue;
    uint8_t Reserved1[12];
    uint32_t DestinationPortValue;
    uint16_t SourcePort;
    uint16_t DestinationPort;
    uint16_t Ethertype;
    uint8_t Reserved2;
    uint8_t Queue;
    uint8_t Reserved3[20];
};
static_assert(sizeof(PaxSteerwellEntry) == 64);

// The Lanseal (MAC security) channels a family programs for the MAC-security diagnostics.
struct PaxTenxLansealConfiguration {
    uint32_t RxSciLow;  // receive secure-channel identifier
    uint16_t RxSciHigh;
    uint8_t Reserved0[2];
    uint32_t TxKey[4];
    uint32_t RxKey[4];
    uint8_t Reserved1[128];
    uint32_t TxPacketNumber;
    uint32_t SecondPacketNumber;
    uint32_t TxAssociationSelect;  // 2 selects the second association
    uint32_t RxAssociationValid;
    uint32_t RxAssociationNumber;
    uint8_t Reserved2[12];
    uint32_t TxControlUpper;
    uint16_t RxPortId;
    uint8_t Reserved3[2];
    uint32_t RxMode;
    uint32_t TxMode;
    uint8_t TxFlag;          // transmit control bit 0x20
    uint8_t RxFlag40;        // receive control bit 0x40
    uint8_t RxFlag80;        // receive control bit 0x80
    uint8_t LeaveRegisters;  // nonzero: the set-up programs nothing
};
static_assert(sizeof(PaxTenxLansealConfiguration) == 220);
#pragma pack(pop)

struct PaxIpSecConfiguration {
    void* SaTable;  // the adapter's own copy
    uint16_t Value;
    uint8_t CurrentSa;
    uint8_t Enable[2];
    uint8_t Options[2];
    uint8_t Spare;
};

struct PaxTupleFilterConfiguration {
    void* Table;
    uint8_t SelectionIndex;
    uint32_t SelectionMode;
    uint32_t AllowedProtocols;
    uint8_t FamilyBytes[8];
    PaxTupleFilterPair Generated[PAX_MAX_IPSEC_TUPLE_PAIRS];
    // The queues of the filters that do not name their own, by an entry's index byte.
    uint32_t QueueTable[256];
};

struct PaxSteerwellConfiguration {
    void* Table;
    uint8_t FamilyBytes[8];  // byte 0: the filters are enabled (perfect match)
    uint16_t Mode;
    uint8_t SecondFrames;       // the tests also send the spare tuples
    uint8_t PairSelector;       // 1: the frame being built is the spare tuple of the pair
    uint32_t SecondFrameQueue;  // where the spare tuples must arrive
    PaxSteerwellEntry Generated[PAX_MAX_IPSEC_TUPLE_PAIRS];
};

struct PaxQsplitConfiguration {
    uint8_t Enable;
    uint32_t Mode;
    uint32_t LastRssHash;  // left by the receive operations
};

struct PaxExtendedConfiguration {
    uint32_t Words[8];  // the next-to-last word is read by transmit code
};

struct PaxTimeSyncConfiguration {
    uint32_t Mode;
    PaxScaledTime ClockPeriod;
    PaxScaledTime SdpTargetPeriod;
    uint64_t SdpDelay;  // clock periods per half output period
    uint8_t SdpEnable;
};

// The MAC-level link-security (Lanseal) settings the 1 GbE family programs: 55 words.
struct PaxLansealConfiguration {
    uint32_t StationAddressLow;   // bytes 0-3 of the station address
    uint32_t StationAddressHigh;  // bytes 4-5 in the low 16 bits
    uint32_t TransmitKey[4];
    uint32_t ReceiveKey[4];
    uint32_t Unused0[32];
    uint32_t TransmitWord1;
    uint32_t TransmitWord2;
    uint32_t TransmitProtectionMode;
    uint32_t ReceiveCheck;
    uint32_t ReceiveMode;
    uint32_t Unused1[3];
    uint32_t TransmitControl;
    uint32_t PortIdentifier;
    uint32_t ReceiveValidationMode;
    uint32_t TransmitMode;
    uint8_t TransmitFlag;
    uint8_t ReceiveFlag;
    uint8_t ReceiveReplay;
    uint8_t Skip;
};
static_assert(sizeof(PaxLansealConfiguration) == 220);

struct PaxEventRegistration {
    PaxEventCallback Callback;
    void* Context;
};

// One open adapter. Zero-filled when it is allocated.
struct PaxAdapterStructure {
    PaxMacType MacType;  // set by the family's initialisation
    uint8_t Started;
    uint8_t Stopped;
    uint32_t InitFlags;  // the open flags in force
    void* RegisterAddress;
    uint64_t RegisterPhysicalAddress;
    void* MsixAddress;
    uint64_t MsixPhysicalAddress;
    void* SecondAddress;  // a second memory BAR (switch host)
    uint64_t SecondPhysicalAddress;
    uint32_t IoPortBase;
    PaxOtpInfo OtpInfo;
    FlashInfo Flash;
    void* PrivateData;  // the family's block
    PaxDeviceLocation Location;
    uint16_t VendorId;
    uint16_t DeviceId;
    uint16_t SubsystemVendorId;
    uint16_t SubsystemId;
    uint8_t RevisionId;
    uint8_t FamilyByte;
    PaxLinkSettings LinkSettings;
    void* OsBlock;  // OsDeviceDetails of the Windows layer
    PaxDispatchSlots Slots;
    PaxEepromInfo EepromInfo;
    uint32_t ResetDelayMs;
    void* FamilyBuffer;
    PaxEventRegistration Events[PAX_EVENT_COUNT];
    uint32_t MaximumFrameSize;
    uint32_t MaximumDmaBufferSize;  // the largest DMA buffer the family hands to the driver
    void* QueueArray;
    uint32_t QueueCount;
    uint32_t QueueScratch[2];
    PaxSpinLock Lock;
    uint32_t TransmitCalculationMethod;
    uint32_t ReceiveCalculationMethod;
    int32_t OsValue;  // -1 after the OS part of the open
    PaxOffloadSettings OffloadSettings;
    uint32_t SupportedFeatures;
    uint32_t EnabledFeatures;
    uint32_t ConfigurationWord;
    PaxExtendedConfiguration ExtendedConfiguration;
    PaxIpSecConfiguration IpSecConfiguration;
    PaxTupleFilterConfiguration TupleFilterConfiguration;
    PaxQsplitConfiguration QsplitConfiguration;
    PaxSteerwellConfiguration SteerwellConfiguration;
    PaxTimeSyncConfiguration TimeSyncConfiguration;
    // The Lanseal settings: one 220-byte record, which the 1 GbE and the 10 GbE families lay out
    // each in their own way.
    union {
        PaxLansealConfiguration LansealConfiguration;
        PaxTenxLansealConfiguration TenxLansealConfiguration;
    };
    uint8_t VirtualFunctionIndex;
    uint32_t VirtualFunctionState;
    PaxAdapterHandle ParentAdapter;  // the physical function a virtual function opened
    void* DiagnosticsContext;
    // Left by the diagnostics' frame builder for the family's transmit code: the frame starts
    // with an 8-byte fabric tag, and the length of the last FCoE frame built.
    uint8_t FabricTagTransmit;
    uint32_t FcoeFrameLength;
    uint32_t OsFlagWord;
    PaxTransmitBufferPool TransmitBufferPool;  // paxtxbuffers.h
    PaxDevicePrivateTable* PrivateTable;
    uint32_t FtyArea[16];  // kept by the 40 GbE family
    uint32_t PhyNvmType;   // PAX_PHY_NVM_*
    PaxPhyNvmInfo PhyFlashInfo;
    PaxPhyEepromInfo PhyEepromInfo;
    uint32_t PhyEepromWord;
    uint8_t PhyIdNvm[9];
    uint8_t SidebandAccess;
    uint32_t SwitchHostWord;
    // Register access through the PCI configuration window (paxgenericpci.h): the dword that
    // takes the register offset, the dword that carries the value, and the enable bit. Set by
    // the families that offer that access; all 0 otherwise.
    uint32_t ConfigWindowAddressDword;
    uint32_t ConfigWindowDataDword;
    uint32_t ConfigWindowEnableFlag;
    // A virtual function's own record: the flag, its physical function's location (opened as
    // ParentAdapter) and the wrap counts of its four free-running 32-bit counters.
    uint8_t IsVirtualFunction;
    PaxDeviceLocation ParentLocation;
    uint32_t CounterWraps[4];
    // A 10 GbE virtual function's hardware set-up state and its number in the parent's routing
    // (the parent's receive address and pool of the function follow from it).
    uint8_t AdapterInitialized;
    uint32_t VfRoutingNumber;
};

// ---- The table ----------------------------------------------------------------------------

// Empties all 128 entries (library start-up).
void _PaxClearAdapterTable();
// The number of used entries.
uint32_t _PaxCountOpenAdapters();
// Takes the first free entry, allocates the zeroed structure and its zeroed private table and
// copies the location. PAX_NO_SLOT_AVAILABLE (nothing allocated) when the table is full;
// PAX_RESOURCE_ALLOCATION_FAILED (entry left free) when an allocation fails.
PaxStatus _PaxAllocateAdapterStructure(PaxDeviceLocation location, PaxAdapterStructure** adapter);
// Frees the private table and the structure and gives the entry back.
void _PaxFreeAdapterStructure(PaxAdapterStructure* adapter);

// TRUE when the handle is not null and is an entry of the table; file and line name the caller.
// Inline: every register access checks its handle, nearly always the one checked last.
extern const void* g_paxLastValidHandle;
bool _PaxValidateAdapterHandleInTable(PaxAdapterHandle handle);
// True when the handle is the one checked last: PAX_VALID_HANDLE passes it without the table.
// A register operation tests this first and leaves every other handle to an out-of-line
// path that checks it in full, so that its own hot path needs no saved registers.
inline bool PaxIsLastValidHandle(PaxAdapterHandle handle) {
    return handle != nullptr && handle == g_paxLastValidHandle;
}
inline bool PaxValidateAdapterHandle(PaxAdapterHandle handle, const char* /*file*/,
                                     uint32_t /*line*/) {
    if (PaxIsLastValidHandle(handle)) return true;
    return _PaxValidateAdapterHandleInTable(handle);
}
#define PAX_VALID_HANDLE(handle) PaxValidateAdapterHandle((handle), __FILE__, __LINE__)
// The structure of a handle, unchecked. Inline: register access runs through it at every
// access.
inline PaxAdapterStructure* PaxGetAdapterStructure(PaxAdapterHandle handle) {
    return static_cast<PaxAdapterStructure*>(handle);
}
inline PaxDispatchSlots* _PaxGetDispatchSlots(PaxAdapterHandle handle) {
    return &PaxGetAdapterStructure(handle)->Slots;
}

// ---- Field accessors (each checks the handle first) --------------------------------------

PaxMacType PaxGetAdapterMacType(PaxAdapterHandle handle);             // bad: 0
PaxStatus PaxGetInitFlags(PaxAdapterHandle handle, uint32_t* flags);  // bad: 1
void* PaxGetAdapterPrivateData(PaxAdapterHandle handle);              // bad: null
PaxStatus PaxGetAdapterLocation(PaxAdapterHandle handle, PaxDeviceLocation* location);
PaxStatus PaxGetVendorInformation(PaxAdapterHandle handle, PaxPciIdRecord* ids);
PaxStatus PaxSetResetDelay(PaxAdapterHandle handle, uint32_t milliseconds);  // bad: 1
PaxStatus PaxRegisterEventCallback(PaxAdapterHandle handle, PaxEventCallback callback,
                                   uint32_t event, void* context);
PaxStatus PaxUnregisterEventCallback(PaxAdapterHandle handle, uint32_t event);
void PaxSetAdapterDiagnosticsContext(PaxAdapterHandle handle, void* context);
void* PaxGetAdapterDiagnosticsContext(PaxAdapterHandle handle);
// Stores the OS flag word; PAX_INVALID_ADAPTER_HANDLE (nothing stored) for a bad handle.
PaxStatus PaxSetAdapterOsFlag(PaxAdapterHandle handle, uint32_t value);
uint32_t PaxGetResourceCountMethod(PaxAdapterHandle handle, bool transmit);  // bad: 0
void* PaxGetQueueInfoEntry(PaxAdapterHandle handle, uint32_t index);         // bad: null
void* PaxGetQueueInfoArray(PaxAdapterHandle handle);                         // bad: null
bool PaxIsXfabAccessSupported(PaxAdapterHandle handle);                      // bad: false
uint32_t PaxGetPhyNvmType(PaxAdapterHandle handle);                          // bad: 0
// The EEPROM record; asks PaxGetEepromSize first while its word count is 0.
PaxEepromInfo* PaxGetEepromInfo(PaxAdapterHandle handle);            // bad: null
uint32_t PaxGetSupportedFeatures(PaxAdapterHandle handle);           // bad: 0
uint32_t PaxGetEnabledFeatures(PaxAdapterHandle handle);             // bad: 0
bool PaxIsFeatureSupported(PaxAdapterHandle handle, uint32_t mask);  // bad: false
bool PaxIsEnabledFeature(PaxAdapterHandle handle, uint32_t mask);    // bad: false
// Asks the driver to mark the adapter's location with flag 0; PAX_ADAPTER_ALREADY_IN_USE when
// the driver answers 0.
PaxStatus PaxMarkAdapter(PaxAdapterHandle handle);

// Stores a new transmit offload record in the adapter and sets its changed flag when the record
// differs from the one kept in anything but its header flags, its payload length and the flag
// itself: what the 10 and 40 GbE families load their transmit context from. The flag has a
// byte of its own; the outer IP length beside it is part of the context and compared as it is.
void PaxKeepOffloadSettings(PaxAdapterHandle handle, const PaxOffloadSettings& record);
