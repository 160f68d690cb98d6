// The 10 GbE physical function's port services: start, stop, MAC and PHY reset and interrupts;
// link reset, link state and the loopback in force; PHY, I2C and analog registers and the LED;
// the MAC address, part number, media type and the accumulated statistics; and the loopbacks
// applied and reverted. The slot filler stores them through _PaxTenxSetPortFunctionPointers.
#pragma once

#include <cstdint>

#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// Fills the port-service slots of a physical function by its MAC type and revision.
void _PaxTenxSetPortFunctionPointers(PaxAdapterHandle handle);

// ---- Start, stop, reset and PHY reset ------------------------------------------------------

PaxStatus PaxTenxStartAdapter(PaxAdapterHandle handle);
PaxStatus _PaxTenxStopAdapter(PaxAdapterHandle handle);
PaxStatus _PaxTenxResetAdapter(PaxAdapterHandle handle);
PaxStatus _PaxTenxResetPhy(PaxAdapterHandle handle);
PaxStatus _PaxTenxSetInterrupts(PaxAdapterHandle handle, uint32_t enable);
int32_t _PaxTenxInitializePhy(PaxAdapterHandle handle);
PaxStatus _PaxTenxResetTransmitBuffers(PaxAdapterHandle handle);

// ---- Link reset, link state and loopback detection -----------------------------------------

// The speed codes of link settings, link states and capabilities (all full duplex).
constexpr uint32_t PAX_TENX_SPEED_10M = 0x2;
constexpr uint32_t PAX_TENX_SPEED_100M = 0x8;
constexpr uint32_t PAX_TENX_SPEED_1G = 0x20;
constexpr uint32_t PAX_TENX_SPEED_2_5G = 0x400;
constexpr uint32_t PAX_TENX_SPEED_5G = 0x800;
constexpr uint32_t PAX_TENX_SPEED_10G = 0x80;
constexpr uint32_t PAX_TENX_SPEEDS = 0x2 | 0x8 | 0x20 | 0x400 | 0x800 | 0x80;

PaxStatus PaxTenxResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings, PaxLinkState* state);
PaxStatus _PaxTenxUpdateLoopbackMode(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus PaxTenxGetLinkState(PaxAdapterHandle handle, PaxLinkState* state);
PaxStatus _PaxTenxGetLoopbackMode(PaxAdapterHandle handle, uint32_t* mode);
PaxStatus _PaxTenxGetLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus _PaxTenxGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* speeds);
uint32_t _PaxTenxHasLinkChanged(PaxAdapterHandle handle);
PaxStatus _PaxTenxGetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t* value);
PaxStatus _PaxTenxSetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t value);

// ---- PHY, I2C and analog registers and the LED ---------------------------------------------

uint32_t _PaxTenxGetPhyAddress(PaxAdapterHandle handle);
PaxStatus _PaxTenxSetPhyAddress(PaxAdapterHandle handle, uint32_t address);
PaxStatus _PaxTenxGetPhyId(PaxAdapterHandle handle, uint32_t* id);
PaxStatus _PaxTenxGetExternalPhyFirmwareVersion(PaxAdapterHandle handle, uint32_t* version);
PaxStatus _PaxTenxReadPhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t* value);
PaxStatus _PaxTenxWritePhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t value);
PaxStatus _PaxTenxReadPhyRegister16Ex(PaxAdapterHandle handle, uint32_t device, uint32_t reg,
                                      uint16_t* value);
PaxStatus _PaxTenxWritePhyRegister16Ex(PaxAdapterHandle handle, uint32_t device, uint32_t reg,
                                       uint16_t value);
// One analog register, unbanked (the loopbacks and the loopback detection use these).
PaxStatus _PaxTenxReadAnalogRegister(PaxAdapterHandle handle, uint32_t reg, uint8_t* value);
PaxStatus _PaxTenxWriteAnalogRegister(PaxAdapterHandle handle, uint32_t reg, uint8_t value);
// A register of an analog bank (0..14) under the analog registers' semaphore; tarka ignores
// the bank.
PaxStatus _PaxTenxReadAnalogRegister8(PaxAdapterHandle handle, uint32_t bank, uint32_t reg,
                                      uint8_t* value);
PaxStatus _PaxTenxWriteAnalogRegister8(PaxAdapterHandle handle, uint32_t bank, uint32_t reg,
                                       uint8_t value);
PaxStatus _PaxTenxReadI2CByte(PaxAdapterHandle handle, uint32_t a, uint32_t b, uint8_t* data);
PaxStatus _PaxTenxWriteI2CByte(PaxAdapterHandle handle, uint32_t a, uint32_t b, uint8_t data);
PaxStatus _PaxTenxReadI2CCombined(PaxAdapterHandle handle, uint16_t reg, uint16_t* data,
                                  uint8_t address);
PaxStatus _PaxTenxWriteI2CCombined(PaxAdapterHandle handle, uint16_t reg, uint16_t data,
                                   uint8_t address);
PaxStatus _PaxTenxReadI2CEeprom8(PaxAdapterHandle handle, uint32_t offset, uint8_t* data);
PaxStatus _PaxTenxWriteI2CEeprom8(PaxAdapterHandle handle, uint32_t offset, uint8_t data);
PaxStatus _PaxTenxSetAdapterLed(PaxAdapterHandle handle, bool on);
PaxStatus _PaxTenxBlinkAdapterLeds(PaxAdapterHandle handle, uint32_t seconds, uint32_t intervalMs);

// ---- MAC address, part number, media type and statistics -----------------------------------

// The statistics record: 200 64-bit counters, counter n at byte 8n.
constexpr uint32_t PAX_TENX_STATISTICS_COUNTERS = 200;

PaxStatus _PaxTenxReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* address);
PaxStatus _PaxTenxReadPartNumber(PaxAdapterHandle handle, uint32_t* partNumber);
PaxStatus _PaxTenxReadPartNumberString(PaxAdapterHandle handle, char* text, uint32_t* length);
// 0 copper, 1 fibre, 2 QSFP, 3 SerDes; 0xFFFF otherwise.
uint32_t _PaxTenxGetMediaType(PaxAdapterHandle handle);
// 0, 1, 2 (no module) or 3 by the module's kind.
uint32_t _PaxTenxGetSfpType(PaxAdapterHandle handle);
PaxStatus _PaxTenxGetSupportedPhysicalLayer(PaxAdapterHandle handle, uint32_t* layers);
PaxStatus _PaxTenxtarkaGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t length);
PaxStatus _PaxTenxGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t length);
PaxStatus _PaxTenxClearAdapterStatistics(PaxAdapterHandle handle);

// ---- Loopbacks applied and reverted ----------------------------------------------------------

PaxStatus _PaxTenxApplyLoopbackMode(PaxAdapterHandle handle, uint32_t mode);
PaxStatus _PaxTenxRevertLoopbackMode(PaxAdapterHandle handle, uint32_t mode);
void _PaxTenxClearAnalogLoopback(PaxAdapterHandle handle);
PaxStatus _PaxTenxSetAnalogLoopback(PaxAdapterHandle handle);
void _PaxTenxApplyMacLoopback(PaxAdapterHandle handle);
void _PaxTenxRevertMacLoopback(PaxAdapterHandle handle);
PaxStatus _PaxTenxApplyPhyLoopback(PaxAdapterHandle handle);
PaxStatus _PaxTenxRevertPhyLoopback(PaxAdapterHandle handle);
PaxStatus _PaxTenxApplyTransceiverLoopback(PaxAdapterHandle handle);
PaxStatus _PaxTenxRevertTransceiverLoopback(PaxAdapterHandle handle);
PaxStatus _PaxTenxApplyExternalLoopback(PaxAdapterHandle handle);
PaxStatus _PaxTenxRevertExternalLoopback(PaxAdapterHandle handle);

// ---- Register access through the PCI configuration window ----------------------------------

// Sets the adapter's window fields (address dword 38, data dword 39, enable bit 31); "Resource
// is unavailable" below Yimda, which has no window.
PaxStatus _PaxTenxConfigureCsrAccessViaConfigSpace(PaxAdapterHandle handle);
// Configures the window and proves it with two EEPROM reads through it.
bool _PaxTenxIsIoCsrAccessAllowed(PaxAdapterHandle handle);

// ---- Link modes of tarka and tarke, and their line loopback -------------------------------

uint32_t _PaxTenxGetLinkMode(PaxAdapterHandle handle);
PaxStatus _PaxTenxSetLinkMode(PaxAdapterHandle handle, uint32_t mode);
PaxStatus _PaxTenxGetSupportedLinkMode(PaxAdapterHandle handle, uint32_t* modes, uint32_t* count);
PaxStatus _PaxTenxSetLineLoopback(PaxAdapterHandle handle, bool enable);

// ---- Packet FIFOs and packet buffers, frame size and features ------------------------------

PaxStatus _PaxTenxGetMaximumFrameSize(PaxAdapterHandle handle, uint32_t* size);
uint32_t _PaxTenxGetFifoSize(PaxAdapterHandle handle);
// Kind 0 the receive FIFO, others the transmit FIFO; dword indices. Kinds 3 and 4 are refused.
PaxStatus _PaxTenxGetFifoRange(PaxAdapterHandle handle, uint32_t kind, uint32_t* first,
                               uint32_t* end);
PaxStatus _PaxTenxReadFifo32(PaxAdapterHandle handle, uint32_t index, uint32_t* value);
PaxStatus _PaxTenxWriteFifo32(PaxAdapterHandle handle, uint32_t index, uint32_t value);
PaxStatus _PaxTenxtarkaReadFifo32(PaxAdapterHandle handle, uint32_t index, uint32_t* value);
PaxStatus _PaxTenxtarkaWriteFifo32(PaxAdapterHandle handle, uint32_t index, uint32_t value);
uint32_t _PaxTenxGetPacketBufferSize(PaxAdapterHandle handle);
PaxStatus _PaxTenxGetPacketBufferRange(PaxAdapterHandle handle, uint32_t transmit, uint32_t* first,
                                       uint32_t* end);
PaxStatus _PaxTenxReadPacketBuffer32(PaxAdapterHandle handle, uint32_t index, uint32_t* value);
PaxStatus _PaxTenxtarkaReadPacketBuffer32(PaxAdapterHandle handle, uint32_t index, uint32_t* value);
PaxStatus _PaxTenxFillSupportedFeatures(PaxAdapterHandle handle);
bool _PaxTenxHasFeature20000(PaxAdapterHandle handle);
// The family constant of the core's MSI-X table lookup: 0xFFFF.
uint32_t _PaxTenxGetFamilyConstant(PaxAdapterHandle handle);
// Stores the transmit-offload record; any change beyond its header flags, its payload length
// and its changed flag sets that flag, so the transmit context is loaded again.
PaxStatus _PaxTenxSetTransmitOffload(PaxAdapterHandle handle, const PaxOffloadSettings* record);
// Receive-address entry `entry` takes the address for pool 0, enabled; 1 past the entry count.
PaxStatus _PaxTenxSetMacAddressFilter(PaxAdapterHandle handle, uint32_t entry,
                                      const uint8_t* address);
// Whether a valid receive-address entry that serves the queue holds the address.
bool _PaxTenxIsMacAddressAcceptedOnQueue(PaxAdapterHandle handle, const uint8_t* address,
                                         uint32_t queue);
// The decoded register pair the ReadRegisterRecord slot fills (40 bytes, zeroed by the core):
// registers 0x16040:0x1603C (0x16008:0x16004 on tarka) as one 64-bit value and its bit groups,
// each with its bit order reversed; valid when the second byte is 6 to 12, else "Not
// Implemented" (also for a value of 0).
struct PaxTenxDecodedRegisterPair {
    uint32_t Valid;
    uint64_t Raw;
    uint8_t First, Second, Third;
    uint32_t Fourth;
    uint32_t Fifth;
    uint8_t Sixth, Seventh, SeventhFlag, Eighth, EighthFlag, Ninth;
};
static_assert(sizeof(PaxTenxDecodedRegisterPair) <= 40);
PaxStatus _PaxTenxReadDecodedRegisterPair(PaxAdapterHandle handle, void* record);
PaxStatus _PaxTenxtarkaReadDecodedRegisterPair(PaxAdapterHandle handle, void* record);
uint32_t _PaxTenxGetReceiveAddressCount(PaxAdapterHandle handle);
