// Facts about a 1 GbE port and small requests to it: the part-number string, the firmware
// version text and thermal state of the newer parts, MAC-type constants, the PF/VF mailbox and
// the host-interface command of the management firmware; the identification LEDs; the 64-bit
// statistics totals the MAC's clear-on-read counters feed; the on-chip packet buffers and FIFOs
// in their four layouts; energy-efficient Ethernet, K1, the packet-buffer ECC and jumbo-frame
// switches; and the internal-NVM parts' firmware load, version and status.
#pragma once

#include <cstdint>

#include "pax/adapters/module0/gbm_i.h"

// ---- Device information, thermal and firmware queries, mailbox ------------------------------

PaxStatus _PaxGbmReadPartNumberString(PaxAdapterHandle handle, char* buffer, uint32_t* length);
// "DATE:%d-%d-%d REV:%d.%d" from the firmware words; the buffer holds at least 29 bytes.
constexpr uint32_t PAX_GBM_FIRMWARE_VERSION_TEXT = 29;
PaxStatus _PaxGbmGetFirmwareVersion(PaxAdapterHandle handle, char* text);
PaxStatus _PaxGbmCheckOverheating(PaxAdapterHandle handle, bool* overheated);
// 0 normal, 1 and 2 the sensor's warning and alarm, 3 a threshold crossed, 4 not copper.
PaxStatus _PaxGbmGetThermalState(PaxAdapterHandle handle, uint32_t* state);
constexpr uint32_t PAX_GBM_THERMAL_DATA_SIZE = 12;
PaxStatus _PaxTelvaReadThermalData(PaxAdapterHandle handle, void* data);
// The chip-information record the ReadRegisterRecord slot fills (40 bytes, zeroed by the core
// first): the 64-bit chip value and its bit groups, each with its bit order reversed.
struct PaxChipInformation {
    uint8_t Valid;
    uint64_t Raw;
    uint8_t Value1, Value2, Value3;
    uint16_t Value4;
    uint32_t Value5;
    uint8_t Value6, Value7, Value7Flag, Value8, Value8Flag, Value9;
};
static_assert(sizeof(PaxChipInformation) == 40);
// Slot ReadRegisterRecord: 0 with a valid record; "Not Implemented" below MAC type 60, for a
// chip value of 0 or one whose second value is not 6 to 12 (the fields are filled then too).
PaxStatus _PaxGbmGetChipInfoRecord(PaxAdapterHandle handle, void* record);
// A PCI Express configuration dword of the adapter (MAC type 62; 1 for the others).
PaxStatus _PaxGbmReadPciExConfigDword(PaxAdapterHandle handle, uint32_t index, uint32_t* value);
// Slot ReadPcieConfigValue: *value names the dword index on the way in and holds the dword on the
// way out.
PaxStatus _PaxGbmReadPcieConfigValue(PaxAdapterHandle handle, uint32_t* value);
uint32_t _PaxGbmGetFamilyConstant(PaxAdapterHandle handle);
uint32_t _PaxGbmGetReceiveAddressCount(PaxAdapterHandle handle);
bool _PaxGbmMacTypeCapabilityPredicate(PaxAdapterHandle handle, uint32_t capability);
PaxStatus _PaxGbmSendMailboxMessage(PaxAdapterHandle handle, const void* message);
PaxStatus _PaxGbmReceiveMailboxMessage(PaxAdapterHandle handle, void* message);
PaxStatus _PaxGbmHostInterfaceCommand(PaxAdapterHandle handle, uint8_t command);
// The two's complement of the bytes' 8-bit sum.
uint8_t _PaxGbmHostInterfaceChecksum(const uint8_t* bytes, uint32_t count);

// ---- Identification LEDs --------------------------------------------------------------------

constexpr uint32_t PAX_GBM_LEDCTL = 0x0E00;
PaxStatus _PaxGbmSetAdapterLed(PaxAdapterHandle handle, bool on);
// 1 when seconds or interval is 0 (the preparation and the restore still run).
PaxStatus _PaxGbmBlinkAdapterLeds(PaxAdapterHandle handle, uint32_t seconds, uint32_t intervalMs);
PaxStatus _PaxGbmBlinkAllAdapterLeds(PaxAdapterHandle handle, uint32_t seconds,
                                     uint32_t intervalMs);

// ---- Statistics -----------------------------------------------------------------------------

// Totals of PaxGbmPrivateBlock::Statistics by number.
constexpr uint32_t PAX_GBM_TOTAL_CRC_ERRORS = 0;
constexpr uint32_t PAX_GBM_TOTAL_ALIGN_ERRORS = 1;
constexpr uint32_t PAX_GBM_TOTAL_GOOD_PACKETS_RECEIVED = 26;
constexpr uint32_t PAX_GBM_TOTAL_GOOD_PACKETS_TRANSMITTED = 29;
constexpr uint32_t PAX_GBM_TOTAL_GOOD_OCTETS_RECEIVED = 30;
constexpr uint32_t PAX_GBM_TOTAL_GOOD_OCTETS_TRANSMITTED = 31;
constexpr uint32_t PAX_GBM_TOTAL_PACKETS_RECEIVED = 42;
constexpr uint32_t PAX_GBM_TOTAL_PACKETS_TRANSMITTED = 43;

// When a counter is read, by MAC type.
enum class PaxGbmCounterWhen : uint8_t {
    kAlways,
    kFrom3,
    kFrom3Not68,
    kFrom3To59,
    kFrom60,
    kFrom7
};
// One counter: the total it feeds, its register (the low one of a pair), whether it is a
// low/high pair, and when it is read. The table is in the order a pass reads the counters.
struct PaxGbmCounter {
    uint8_t Total;
    uint32_t Register;
    bool Pair;
    PaxGbmCounterWhen When;
};
extern const PaxGbmCounter PAX_GBM_COUNTERS[];
extern const uint32_t PAX_GBM_COUNTER_COUNT;

// Adds every counter the MAC type has to its total and copies the 672 bytes; the totals are
// updated also when the buffer is refused (1 for none, PAX_NOT_ENOUGH_SPACE below 672 bytes).
PaxStatus _PaxGbmGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t length);
PaxStatus _PaxGbmClearAdapterStatistics(PaxAdapterHandle handle);

// ---- Packet buffers and FIFOs -------------------------------------------------------------------

// Bytes of a packet-buffer size code (RXPBS / TXPBS, or bits 8-11 of a port's NVM word).
uint32_t _PaxGbmGetRxPacketBufferBytes(uint32_t code);
uint32_t _PaxGbmGetTxPacketBufferBytes(uint32_t code);
uint32_t _PaxGbmGetPortRxBufferBytesFromNvm(PaxAdapterHandle handle, uint32_t port);
uint32_t _PaxGbmGetOtherPortsRxBufferBytes(PaxAdapterHandle handle);

uint32_t _PaxGbmGetPacketBufferSize(PaxAdapterHandle handle);
PaxStatus _PaxGbmGetPacketBufferRange(PaxAdapterHandle handle, uint32_t transmit, uint32_t* start,
                                      uint32_t* end);
PaxStatus _PaxGbmReadPacketBuffer32(PaxAdapterHandle handle, uint32_t index, uint32_t* value);

// MAC types 64 to 67.
uint32_t _PaxGbmGetFifoSize(PaxAdapterHandle handle);
PaxStatus _PaxGbmGetFifoRange(PaxAdapterHandle handle, uint32_t kind, uint32_t* start,
                              uint32_t* end);
PaxStatus _PaxGbmReadFifo32(PaxAdapterHandle handle, uint32_t index, uint32_t* value);
PaxStatus _PaxGbmReadFifo32Region(PaxAdapterHandle handle, uint32_t index, uint32_t region,
                                  uint32_t* value);
PaxStatus _PaxGbmWriteFifo32(PaxAdapterHandle handle, uint32_t index, uint32_t value);
// The basic layout (below 64 but 62), MAC type 62's window and the internal-NVM parts' window.
uint32_t _PaxGbmGetFifoSizeBasic(PaxAdapterHandle handle);
PaxStatus _PaxGbmGetFifoRangeBasic(PaxAdapterHandle handle, uint32_t type, uint32_t* start,
                                   uint32_t* end);
PaxStatus _PaxGbmReadFifo32Basic(PaxAdapterHandle handle, uint32_t index, uint32_t* value);
PaxStatus _PaxGbmWriteFifo32Basic(PaxAdapterHandle handle, uint32_t index, uint32_t value);
uint32_t _PaxGbmGetFifoSize62(PaxAdapterHandle handle);
PaxStatus _PaxGbmGetFifoRange62(PaxAdapterHandle handle, uint32_t type, uint32_t* start,
                                uint32_t* end);
PaxStatus _PaxGbmReadFifo32ViaWindow(PaxAdapterHandle handle, uint32_t index, uint32_t* value);
PaxStatus _PaxGbmWriteFifo32ViaWindow(PaxAdapterHandle handle, uint32_t index, uint32_t value);
uint32_t _PaxGbmGetFifoSizeNvm(PaxAdapterHandle handle);
PaxStatus _PaxGbmGetFifoRangeNvm(PaxAdapterHandle handle, uint32_t type, uint32_t* start,
                                 uint32_t* end);
// PAX_INVALID_PARAMETER for an index beyond the last region.
PaxStatus _PaxGbmReadFifo32Nvm(PaxAdapterHandle handle, uint32_t index, uint32_t* value);
PaxStatus _PaxGbmWriteFifo32Nvm(PaxAdapterHandle handle, uint32_t index, uint32_t value);
PaxStatus _PaxGbmReadFifoLineNvm(PaxAdapterHandle handle, uint32_t index, uint32_t ignored,
                                 uint32_t* value);

// ---- EEE, K1, ECC, jumbo frames, firmware -------------------------------------------------------

// The default EEER bits 0-15 of the default set-up: link-idle times of 0x21 and 0x3C.
constexpr uint32_t PAX_GBM_DEFAULT_EEE_TX_IDLE = 0x21;
constexpr uint32_t PAX_GBM_DEFAULT_EEE_RX_IDLE = 0x3C;
PaxStatus _PaxGbmSetEeeSetting(PaxAdapterHandle handle, uint32_t item, uint32_t value);
PaxStatus _PaxGbmGetEeeSetting(PaxAdapterHandle handle, uint32_t item, uint32_t* value);
PaxStatus _PaxTelvoGetEeeStatus(PaxAdapterHandle handle, uint32_t* active);
PaxStatus _PaxGbmSetDefaultEeeSetup(PaxAdapterHandle handle);
PaxStatus _PaxGbmEnableEee(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxGbmConfigureK1(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxGbmSetPacketBufferEcc(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxGbmSetJumboFramesWorkaround(PaxAdapterHandle handle, bool enable);
PaxStatus _PaxSabriLoadFirmware(PaxAdapterHandle handle, const void* image, uint32_t words);
PaxStatus _PaxSabriGetFirmwareVersion(PaxAdapterHandle handle, char* text);
PaxStatus _PaxSabriGetFirmwareStatus(PaxAdapterHandle handle, uint32_t* status);
void _PaxGbmApplyStartWorkaround(PaxAdapterStructure* adapter);
