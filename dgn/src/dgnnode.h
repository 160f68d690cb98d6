// The diagnostics adapter record: one PCI function as the adapter list and the diagnostics know
// it. It holds the location and device records, the adapter handle while the adapter is open,
// the MAC address, the test slots, statistics and the working state of the test engines.
//
// A record is zero-filled when it is made. Opening (DgnInitializeAdapter) fills the test slots,
// runs the family's hooks and, for the open flags that ask for it, reads the MAC address;
// releasing (DgnReleaseAdapter) closes the adapter and frees what the record owns, keeping the
// location, device records, MAC address and slots so that the record can be opened again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dgn/src/dgntestslots.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

// Size of the engines' transmit, receive and expected-frame buffers, and of the compare copies.
constexpr uint32_t DGN_PACKET_BUFFER_SIZE = 16384;
constexpr uint32_t DGN_SHUFFLE_TABLE_SIZE = 256;

// Open-flag bits that change what opening a record does itself (the others are the core's).
constexpr uint32_t DGN_INIT_READ_MAC_ADDRESS = PAX_INIT_EEPROM;          // bit 29: read the MAC
constexpr uint32_t DGN_INIT_TEST_RESOURCES = PAX_INIT_TRANSMIT_RECEIVE;  // bit 31: MAC, header
                                                                         // stack, queue counters

// Values of TestState.
constexpr int32_t DGN_TEST_STATE_IDLE = 0;
constexpr int32_t DGN_TEST_STATE_RUNNING = 1;
constexpr int32_t DGN_TEST_STATE_LOOKING_FOR_LINK = 2;
constexpr int32_t DGN_TEST_STATE_LOOKING_FOR_RESPONDER = 3;
constexpr int32_t DGN_TEST_STATE_RESPONDER_FOUND = 4;
constexpr int32_t DGN_TEST_STATE_TRANSMITTING = 5;
constexpr int32_t DGN_TEST_STATE_RECEIVING = 6;
constexpr int32_t DGN_TEST_STATE_TRANSMITTING_AND_RECEIVING = 7;
constexpr int32_t DGN_TEST_STATE_LINKING_AT_SPEED = 8;  // 8 + the index of the peer test's speed

// Records of other parts of the diagnostics that the record points to.
struct DGN_SCRIPT_LINE;    // a parsed register-script line
struct DGN_HEADER_STACK;   // the packet builder's header stack
struct DGN_QUEUE_CONTEXT;  // per-queue state of the threaded lock-step engine

// Counters of the test engines; zeroed by DgnClearStatistics.
struct DGN_ADAPTER_STATISTICS {
    uint64_t TxBitsPerSecond;
    uint64_t RxBitsPerSecond;
    uint64_t TxMbitPerSecond;  // the rates divided by 2^20
    uint64_t RxMbitPerSecond;
    uint64_t TotalMbitPerSecond;
    uint64_t ThroughputTime;  // performance-counter values of this and the previous computation
    uint64_t ThroughputPreviousTime;
    uint64_t TxByteCounter;  // hardware byte counters (slots 79 and 80)
    uint64_t RxByteCounter;
    uint64_t TxByteCounterPrevious;
    uint64_t RxByteCounterPrevious;
    uint64_t PacketsReceived;
    uint64_t ReceivedBadPackets;
    uint64_t ReceivedGoodPackets;
    uint64_t PacketsSent;
    uint64_t EchoTransmitFailures;
    uint64_t ReceiveErrors;
    uint64_t VerifyErrors;
    uint64_t VerifySuccesses;
    uint64_t DataCrcErrors;
    uint64_t DataCrcMatches;
};

typedef void (*DgnTxRxCallbackFunction)(void* userData);

// The per-packet progress callback of the engines.
struct DGN_TXRX_CALLBACK {
    uint32_t CallbackInterval;  // milliseconds; 0: none registered
    DgnTxRxCallbackFunction CallbackFunction;
    uint64_t CallbackLastTime;  // performance-counter value of the last call (0 after registering)
    void* CallbackUserData;
};

// The last failed byte compare of the engines.
struct DGN_MISCOMPARE_RECORD {
    uint8_t LastCompareFailed;                           // 1 when the last compare failed
    uint8_t ReceivedPacketCopy[DGN_PACKET_BUFFER_SIZE];  // first frame of that compare
    uint8_t ExpectedPacketCopy[DGN_PACKET_BUFFER_SIZE];  // second frame of that compare
    uint32_t BadOffset;                                  // offset of the first mismatching byte
    uint32_t CompareSize;                                // length compared
};

// One receive queue's counter of the multi-queue receive.
struct DGN_QUEUE_COUNTER {
    uint64_t QueueReceivedPackets;
    uint8_t QueueEnabled;  // the multi-queue receive takes this queue
};

// One usable MSI-X vector of the interrupt test.
struct DGN_MSIX_VECTOR {
    uint64_t MessageAddress;  // physical address of the vector's message word
    uint32_t* MessageWord;    // that word in the message page
    uint32_t ClearMask;       // the vector's bit inverted
    uint32_t VectorBit;       // the vector's bit in the usable-vector mask
};

// The link state as the core's link query (PaxGetLinkState) fills it: 32 bytes.
typedef PaxLinkState DGN_LINK_STATE;
static_assert(sizeof(DGN_LINK_STATE) == 32);

struct DGN_ADAPTER_NODE {
    PaxAdapterHandle AdapterHandle;  // null while the adapter is not open
    uint8_t MacAddress[6];           // read at opening with open-flag bit 29 or 31
    DGN_TEST_FUNCTIONS TestFunctions;
    DGN_ADAPTER_STATISTICS Statistics;
    PaxDeviceLocation Location;  // its location word is the list's sort key
    PCI_DEVICE PciConfigImage;   // the 256-byte configuration header
    PAX_DEVICE OsDeviceRecord;   // when the device came from the OS enumeration
    void* FamilyScratch;         // the family's block (slot-9 hook); freed by the release
    DGN_SCRIPT_LINE* RegisterScript;
    uint32_t InitFlags;  // the open flags of the last initialisation
    DGN_TXRX_CALLBACK TxRxCallback;
    int32_t TestState;  // DGN_TEST_STATE_*
    DGN_MISCOMPARE_RECORD Miscompare;
    uint32_t MsixVectorCount;
    DGN_MSIX_VECTOR* MsixVectors;
    void* MsixMessagePage;  // 4096-byte DMA page, one 32-bit word per vector
    uint64_t MsixTableAddress;
    uint32_t MsixTableOffset;
    uint32_t MsixTableSize;  // the MSI-X capability's offset in configuration space, 0 none
    void* MsiMessagePage;    // 4096-byte DMA page for the MSI message
    uint64_t MsiMessagePhysical;
    uint32_t MsiCapability;
    DGN_LINK_STATE LinkState;
    uint8_t ShuffleTable[DGN_SHUFFLE_TABLE_SIZE];
    DGN_HEADER_STACK* HeaderStack;     // made at opening with open-flag bit 31
    DGN_QUEUE_CONTEXT* QueueContexts;  // only during a threaded lock-step run
    uint32_t QueueContextCount;        // the entries of QueueContexts
    DGN_QUEUE_COUNTER* QueueCounters;  // one per receive queue, made with open-flag bit 31
    uint32_t DefaultLoopbackMode;      // set by the family's hooks
};

// ---- Opening and release --------------------------------------------------------------------

// Opens the record's adapter at its own location: 1 for a null record, else the result of
// _DgnInitializeAdapterNode (its Location, no device record, open, initFlags).
PaxStatus DgnInitializeAdapter(uint32_t initFlags, DGN_ADAPTER_NODE* node);
// Fills a record and, when open is 1, opens its adapter. device: null, a PAX_DEVICE or a
// 256-byte configuration-header image. A location whose first two words are zero keeps the
// stored one. 1 for a null record; 0 when not opened; else the open's status, or the result of
// the family's post-initialisation hook (the adapter then stays open all the same).
PaxStatus _DgnInitializeAdapterNode(PaxDeviceLocation location, const void* device, uint8_t open,
                                    uint32_t initFlags, DGN_ADAPTER_NODE* node);
// Zeroes the record and fills it (not opened) from a location: the device record for an
// enumerated location, the configuration header otherwise. 1 when an argument is null or memory
// ran out.
PaxStatus _DgnInitializeAdapterNodeFromLocation(const PaxDeviceLocation* location,
                                                DGN_ADAPTER_NODE* node);
// Closes the record's adapter and frees what the record owns. 1 for a null record; 0 when the
// core released the adapter, 1 when it refused (a record never opened); cleaned in either case.
PaxStatus DgnReleaseAdapter(DGN_ADAPTER_NODE* node);

// ---- Accessors (0 or null for a null record) ------------------------------------------------

PaxAdapterHandle _DgnGetAdapterHandle(DGN_ADAPTER_NODE* node);
uint8_t* _DgnGetMacAddressPointer(DGN_ADAPTER_NODE* node);
DGN_ADAPTER_STATISTICS* DgnGetAdapterStatistics(DGN_ADAPTER_NODE* node);
void* _DgnGetFamilyScratch(DGN_ADAPTER_NODE* node);
PaxDeviceLocation* DgnGetAdapterPciLocation(DGN_ADAPTER_NODE* node);
PCI_DEVICE* DgnGetAdapterDeviceInfo(DGN_ADAPTER_NODE* node);  // the configuration image
uint32_t _DgnGetAdapterInitFlags(DGN_ADAPTER_NODE* node);
int32_t _DgnGetTestState(DGN_ADAPTER_NODE* node);
// The compare record while its last compare failed, else null.
DGN_MISCOMPARE_RECORD* DgnGetMiscompareRecord(DGN_ADAPTER_NODE* node);
// No null check: the record must be valid.
DGN_LINK_STATE* _DgnGetLinkStateRecord(DGN_ADAPTER_NODE* node);

// ---- Progress callback and statistics -------------------------------------------------------

// 1 when the record, the function or the interval is zero; DGN_CALLBACK_NOT_REGISTERED while one
// is registered; else 0.
PaxStatus DgnRegisterTxRxCallback(DGN_ADAPTER_NODE* node, DgnTxRxCallbackFunction function,
                                  uint32_t intervalMs, void* userData);
// Clears the registration: 0 when one was there, DGN_CALLBACK_NOT_REGISTERED when not; 1 for a
// null record.
PaxStatus DgnUnregisterTxRxCallback(DGN_ADAPTER_NODE* node);
// Zeroes the statistics, the adapter's hardware statistics and the per-queue counters.
PaxStatus DgnClearStatistics(DGN_ADAPTER_NODE* node);
