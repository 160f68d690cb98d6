// Types that the adapter structure, the slot table and the public adapter functions share: the
// handle, the open flags, the link, EEPROM, OTP and PHY-NVM records, the offload settings, the
// scaled time and the callbacks.
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"

// The handle of an open adapter: the address of its adapter structure. Valid exactly while it is
// listed in the adapter table.
typedef void* PaxAdapterHandle;

// The 32-bit MAC type: module index in the upper 16 bits, the family's chip number below.
typedef uint32_t PaxMacType;

// Open flags (InitFlags).
constexpr uint32_t PAX_INIT_CONFIG_SPACE_REGISTERS = 0x2;
constexpr uint32_t PAX_INIT_IO_PORT_REGISTERS = 0x4;
constexpr uint32_t PAX_INIT_HONOR_PHY_RESET_BLOCK = 0x10;
constexpr uint32_t PAX_INIT_NEWER_FIRMWARE_INTERFACE = 0x20;
constexpr uint32_t PAX_INIT_VSI_LOOPBACK = 0x1000000;
constexpr uint32_t PAX_INIT_SETUP_PCI_COMMAND = 0x8000000;
constexpr uint32_t PAX_INIT_STOP_OS_DRIVER = 0x10000000;
constexpr uint32_t PAX_INIT_EEPROM = 0x20000000;
constexpr uint32_t PAX_INIT_FLASH = 0x40000000;
constexpr uint32_t PAX_INIT_TRANSMIT_RECEIVE = 0x80000000;

// What the open answers when the adapter table is full (all bits set).
constexpr PaxStatus PAX_NO_SLOT_AVAILABLE = 0xFFFFFFFFu;

// The identity of a PCI function as the by-ids module operations, the branding look-up and
// PaxGetVendorInformation give it.
#pragma pack(push, 1)
struct PaxPciIdRecord {
    uint16_t VendorId;
    uint16_t DeviceId;
    uint16_t SubsystemVendorId;
    uint16_t SubsystemId;
    uint8_t RevisionId;
};
#pragma pack(pop)
static_assert(sizeof(PaxPciIdRecord) == 9);

// LoopbackMode of the link settings.
constexpr uint32_t PAX_LOOPBACK_MODE_NONE = 0;
constexpr uint32_t PAX_LOOPBACK_MODE_MAC = 1;
constexpr uint32_t PAX_LOOPBACK_MODE_PHY = 2;
constexpr uint32_t PAX_LOOPBACK_MODE_TRANSCEIVER = 3;
constexpr uint32_t PAX_LOOPBACK_MODE_EXTERNAL = 4;
constexpr uint32_t PAX_LOOPBACK_MODE_MPHY = 5;
constexpr uint32_t PAX_LOOPBACK_MODE_SWITCH = 6;
constexpr uint32_t PAX_LOOPBACK_MODE_PCS_PHY = 7;

// Link settings; also the argument of the ResetLink and GetLinkSettings operations.
struct PaxLinkSettings {
    uint32_t Size;  // 32
    uint8_t AutoNegEnabled;
    uint32_t AutoNegAdvertisedSpeedDuplex;
    uint32_t AutoNegAdvertisedFlowControl;
    uint32_t ForcedSpeedDuplex;
    uint32_t LoopbackMode;
    uint8_t WaitForLink;  // nonzero: the copper link set-ups wait for autonegotiation
    uint32_t Reserved32;
};
static_assert(sizeof(PaxLinkSettings) == 32);

// The link state the GetLinkState and ResetLink operations report.
struct PaxLinkState {
    uint32_t Size;  // 32
    uint8_t LinkEstablished;
    uint32_t LinkSpeedDuplex;  // the speed and duplex bits below; 0xFFFF unknown
    uint32_t LinkFlowControl;
    uint8_t MediaPresent;
    uint32_t MediaType;
    uint32_t LoopbackMode;
    uint32_t Reserved;
};
static_assert(sizeof(PaxLinkState) == 32);

// Speed and duplex bits of the link settings, the link state and the link capabilities.
constexpr uint32_t PAX_LINK_10_HALF = 0x1;
constexpr uint32_t PAX_LINK_10_FULL = 0x2;
constexpr uint32_t PAX_LINK_100_HALF = 0x4;
constexpr uint32_t PAX_LINK_100_FULL = 0x8;
constexpr uint32_t PAX_LINK_1000_HALF = 0x10;
constexpr uint32_t PAX_LINK_1000_FULL = 0x20;
constexpr uint32_t PAX_LINK_10000_FULL = 0x80;
constexpr uint32_t PAX_LINK_2500_FULL = 0x400;
constexpr uint32_t PAX_LINK_SPEED_UNKNOWN = 0xFFFF;

// The EEPROM description, written by the families' EEPROM-size operations.
struct PaxEepromInfo {
    uint32_t SizeInWords;  // 0: not yet known
    uint32_t Kind;         // 1, 2 (also a Shadow RAM), 3 (switch host)
    uint16_t SizeWordValue;
    uint8_t Reserved0;
    uint8_t Flag0;
    uint8_t Flag1;     // read by the VPD code
    uint8_t Detected;  // the family has proved its EEPROM settings
};

// The OTP geometry of families with OTP memory.
struct PaxOtpInfo {
    uint8_t BytesPerWord;
    uint16_t WordCount;
    uint8_t WordsPerLockBit;
    uint32_t ProgramTiming;
};
static_assert(sizeof(PaxOtpInfo) == 12);  // copied whole by the OTP functions

// The external PHY's flash.
struct PaxPhyNvmInfo {
    uint32_t ManufacturerId;
    uint32_t DeviceId;
    uint32_t Size;  // bytes
    uint8_t Valid;
    uint8_t Ownership;
    uint8_t Reserved[2];
};
static_assert(sizeof(PaxPhyNvmInfo) == 16);

// The external PHY's EEPROM.
struct PaxPhyEepromInfo {
    uint32_t FamilyWord;
    uint32_t Size;  // bytes
    uint8_t Valid;
    uint8_t Reserved[3];
};
static_assert(sizeof(PaxPhyEepromInfo) == 12);

// PHY NVM types.
constexpr uint32_t PAX_PHY_NVM_NONE = 0;
constexpr uint32_t PAX_PHY_NVM_EEPROM = 1;
constexpr uint32_t PAX_PHY_NVM_FLASH = 2;

// A time of value x 1000^Exponent.
struct PaxScaledTime {
    uint64_t Value;
    int32_t Exponent;
    bool operator==(const PaxScaledTime&) const = default;
};

// The transmit offload settings of an adapter.
struct PaxOffloadSettings {
    uint16_t HeaderFlags;
    uint16_t L2Length;
    uint16_t L3Length;
    uint16_t IsIpv4;
    uint16_t L4Length;
    uint16_t L4Type;
    uint8_t IsSnap;
    uint16_t TcpChecksumOffset;
    uint16_t TcpOffset;
    uint32_t SegmentSize;
    uint16_t PayloadLength;
    union {
        uint16_t Reserved10;        // always 10
        uint16_t IpChecksumOffset;  // the 1 GbE family's name: the IP checksum's offset (10)
    };
    uint8_t TrailerLength;  // bytes of a software ESP or CTSL3 trailer
    union {
        uint8_t OuterIpLength;   // length of the outermost IPv4 header
        uint8_t ContextChanged;  // the 1 GbE family keeps here: the settings need a new context
    };
    uint8_t TunnelLength;
    // The 10 and 40 GbE families' changed flag: set when SetOffloadSettings changed the record,
    // cleared before each offloaded transmission. It has a byte of its own because the outer IP
    // length goes into these families' tunnel context descriptors.
    uint8_t Changed;
};
static_assert(sizeof(PaxOffloadSettings) == 32, "the record keeps its size");

// Events for which a caller can register a callback.
enum PaxAdapterEvent : uint32_t {
    PAX_EVENT_RESET = 0,
    PAX_EVENT_START = 1,
    PAX_EVENT_TRANSMIT_UNIT = 2,
    PAX_EVENT_RECEIVE_UNIT = 3,
};
constexpr uint32_t PAX_EVENT_COUNT = 4;

// A user event callback; it gets the registered context, its result is ignored.
typedef void (*PaxEventCallback)(void* context);

// Progress of a flash or PHY-NVM image operation, in percent (0 to 100).
typedef void (*PaxProgressCallback)(uint32_t percent);
// Progress of an NVM module verification, in percent.
typedef void (*PaxProgressCallback8)(uint8_t percent);

// Size of the text buffers of the version-string operations.
constexpr uint32_t PAX_VERSION_STRING_SIZE = 128;
