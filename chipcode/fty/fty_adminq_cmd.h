// The firmware command interface of the 40 GbE controller: the 32-byte admin-queue descriptor,
// its flags, the command opcodes, the firmware's return codes and the layouts of the records
// that travel with commands. The chip code and the device model's firmware both speak it.
//
// Header only, without dependencies.
#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "descriptor fields are little-endian");

// Descriptor (little-endian). Bytes 16-31 carry each command's parameters; when a buffer is
// attached, bytes 24-31 hold its physical address (high, then low half).
#pragma pack(push, 1)
struct fty_aq_desc {
    uint16_t flags;
    uint16_t opcode;
    uint16_t datalen;
    uint16_t retval;
    uint32_t cookie_high;
    uint32_t cookie_low;
    uint8_t params[16];
};
#pragma pack(pop)
static_assert(sizeof(fty_aq_desc) == 32);

// Parameter bytes by their offset in the descriptor (16..31).
inline uint8_t fty_aq_get8(const fty_aq_desc* d, unsigned offset) {
    return d->params[offset - 16];
}
inline uint16_t fty_aq_get16(const fty_aq_desc* d, unsigned offset) {
    return static_cast<uint16_t>(d->params[offset - 16] | d->params[offset - 15] << 8);
}
inline uint32_t fty_aq_get32(const fty_aq_desc* d, unsigned offset) {
    return fty_aq_get16(d, offset) | uint32_t{fty_aq_get16(d, offset + 2)} << 16;
}
inline void fty_aq_set8(fty_aq_desc* d, unsigned offset, uint8_t v) {
    d->params[offset - 16] = v;
}
inline void fty_aq_set16(fty_aq_desc* d, unsigned offset, uint16_t v) {
    d->params[offset - 16] = static_cast<uint8_t>(v);
    d->params[offset - 15] = static_cast<uint8_t>(v >> 8);
}
inline void fty_aq_set32(fty_aq_desc* d, unsigned offset, uint32_t v) {
    fty_aq_set16(d, offset, static_cast<uint16_t>(v));
    fty_aq_set16(d, offset + 2, static_cast<uint16_t>(v >> 16));
}

// ---- Descriptor flags ----------------------------------------------------------------------
constexpr uint16_t FTY_AQ_FLAG_DD = 0x0001;   // firmware: the descriptor is done
constexpr uint16_t FTY_AQ_FLAG_CMP = 0x0002;  // firmware: the command completed
constexpr uint16_t FTY_AQ_FLAG_ERR = 0x0004;  // firmware: the command or event reports an error
constexpr uint16_t FTY_AQ_FLAG_LB = 0x0200;   // the buffer is longer than 512 bytes
constexpr uint16_t FTY_AQ_FLAG_RD = 0x0400;   // the firmware reads the buffer
constexpr uint16_t FTY_AQ_FLAG_BUF = 0x1000;  // a buffer is attached
constexpr uint16_t FTY_AQ_FLAG_SI = 0x2000;   // set in every command the chip code prepares
constexpr uint16_t FTY_AQ_LARGE_BUF = 512;

// ---- Firmware return codes (the written-back return value) --------------------------------
enum fty_aq_return_code : uint16_t {
    FTY_AQ_RC_OK = 0,
    FTY_AQ_RC_EPERM = 1,      // not permitted: NVM write or erase without write ownership
    FTY_AQ_RC_ENOENT = 2,     // no such element, field or module
    FTY_AQ_RC_ENOSYS = 3,     // the command is not implemented
    FTY_AQ_RC_EIO = 4,        // the flash did not do what was asked
    FTY_AQ_RC_EFAIL = 5,      // the operation failed (PHY abilities could not be read)
    FTY_AQ_RC_EINVAL = 6,     // a parameter or a descriptor flag is wrong
    FTY_AQ_RC_ERANGE = 7,     // an offset or length outside the area
    FTY_AQ_RC_EBUSY = 8,      // busy: try again
    FTY_AQ_RC_ENOMEM = 9,     // the buffer is too small (the data length says how much is needed)
    FTY_AQ_RC_EOWNED = 12,    // the resource is owned by another agent (+20: its remaining time)
    FTY_AQ_RC_EPARTIAL = 16,  // the reply still carries its results
};

// ---- Opcodes -------------------------------------------------------------------------------
enum fty_aq_opcode : uint16_t {
    FTY_AQC_QUERY_VERSIONS = 0x0001,
    FTY_AQC_SEND_ID_STRING = 0x0002,
    FTY_AQC_SHUTDOWN_NOTICE = 0x0003,
    FTY_AQC_PF_CONTEXT = 0x0004,
    FTY_AQC_REQUEST_RESOURCE = 0x0008,
    FTY_AQC_RELEASE_RESOURCE = 0x0009,
    FTY_AQC_QUERY_FUNC_CAPS = 0x000A,
    FTY_AQC_QUERY_DEV_CAPS = 0x000B,
    FTY_AQC_0104 = 0x0104,
    FTY_AQC_0105 = 0x0105,
    FTY_AQC_MAC_ADDRESS_QUERY = 0x0107,
    FTY_AQC_MAC_ADDRESS_WRITE = 0x0108,
    FTY_AQC_0110 = 0x0110,
    FTY_AQC_0120 = 0x0120,
    FTY_AQC_0121 = 0x0121,
    FTY_AQC_QUERY_SWITCH_CONFIG = 0x0200,
    FTY_AQC_0201 = 0x0201,
    FTY_AQC_0202 = 0x0202,
    FTY_AQC_0203 = 0x0203,
    FTY_AQC_0204 = 0x0204,
    FTY_AQC_0205 = 0x0205,
    FTY_AQC_RX_CONTROL_READ = 0x0206,
    FTY_AQC_RX_CONTROL_WRITE = 0x0207,
    FTY_AQC_ADD_VSI = 0x0210,
    FTY_AQC_CHANGE_VSI = 0x0211,
    FTY_AQC_QUERY_VSI = 0x0212,
    FTY_AQC_0220 = 0x0220,
    FTY_AQC_CREATE_VEB = 0x0230,
    FTY_AQC_QUERY_VEB = 0x0232,
    FTY_AQC_SWITCH_ELEMENT_DELETE = 0x0243,
    FTY_AQC_ADD_MAC_VLAN_FILTERS = 0x0250,
    FTY_AQC_REMOVE_MAC_VLAN_FILTERS = 0x0251,
    FTY_AQC_0252 = 0x0252,
    FTY_AQC_0253 = 0x0253,
    FTY_AQC_SET_PROMISC = 0x0254,
    FTY_AQC_0255 = 0x0255,
    FTY_AQC_0256 = 0x0256,
    FTY_AQC_0257 = 0x0257,
    FTY_AQC_0258 = 0x0258,
    FTY_AQC_0259 = 0x0259,
    FTY_AQC_CONTROL_FILTER_ADD = 0x025A,
    FTY_AQC_CONTROL_FILTER_REMOVE = 0x025B,
    FTY_AQC_CLOUD_FILTERS_ADD = 0x025C,
    FTY_AQC_CLOUD_FILTERS_REMOVE = 0x025D,
    FTY_AQC_0260 = 0x0260,
    FTY_AQC_0261 = 0x0261,
    FTY_AQC_0301 = 0x0301,
    FTY_AQC_0302 = 0x0302,
    FTY_AQC_0400 = 0x0400,
    FTY_AQC_0406 = 0x0406,
    FTY_AQC_0407 = 0x0407,
    FTY_AQC_0408 = 0x0408,
    FTY_AQC_040A = 0x040A,
    FTY_AQC_0410 = 0x0410,
    FTY_AQC_0413 = 0x0413,
    FTY_AQC_0416 = 0x0416,
    FTY_AQC_0417 = 0x0417,
    FTY_AQC_0418 = 0x0418,
    FTY_AQC_0419 = 0x0419,
    FTY_AQC_041A = 0x041A,
    FTY_AQC_041C = 0x041C,
    FTY_AQC_041D = 0x041D,
    FTY_AQC_QUERY_PHY_ABILITIES = 0x0600,
    FTY_AQC_APPLY_PHY_CONFIG = 0x0601,
    FTY_AQC_APPLY_MAC_CONFIG = 0x0603,
    FTY_AQC_0605 = 0x0605,
    FTY_AQC_GET_LINK_INFO = 0x0607,
    FTY_AQC_PHY_EVENT_MASK = 0x0613,
    FTY_AQC_0614 = 0x0614,
    FTY_AQC_0616 = 0x0616,
    FTY_AQC_SET_LOOPBACK_MODE = 0x0618,
    FTY_AQC_SET_PHY_DEBUG = 0x0622,
    FTY_AQC_NVM_READ = 0x0701,
    FTY_AQC_NVM_ERASE = 0x0702,
    FTY_AQC_NVM_UPDATE = 0x0703,
    FTY_AQC_NVM_CONFIG_READ = 0x0704,
    FTY_AQC_NVM_CONFIG_WRITE = 0x0705,
    FTY_AQC_NVM_POST_UPDATE = 0x0720,
    FTY_AQC_SEND_MSG_TO_PF = 0x0802,
    FTY_AQC_ALT_WRITE = 0x0900,
    FTY_AQC_ALT_WRITE_INDIRECT = 0x0901,
    FTY_AQC_ALT_READ = 0x0902,
    FTY_AQC_ALT_READ_INDIRECT = 0x0903,
    FTY_AQC_ALT_WRITE_DONE = 0x0904,
    FTY_AQC_ALT_SET_MODE = 0x0905,
    FTY_AQC_ALT_CLEAR = 0x0906,
    FTY_AQC_0A00 = 0x0A00,
    FTY_AQC_0A01 = 0x0A01,
    FTY_AQC_0A02 = 0x0A02,
    FTY_AQC_0A03 = 0x0A03,
    FTY_AQC_0A04 = 0x0A04,
    FTY_AQC_LLDP_AGENT_STOP = 0x0A05,
    FTY_AQC_0A06 = 0x0A06,
    FTY_AQC_0A07 = 0x0A07,
    FTY_AQC_0A08 = 0x0A08,
    FTY_AQC_0A09 = 0x0A09,
    FTY_AQC_UDP_TUNNEL_ADD = 0x0B00,
    FTY_AQC_UDP_TUNNEL_REMOVE = 0x0B01,
    FTY_AQC_SET_RSS_KEY = 0x0B02,
    FTY_AQC_SET_RSS_LUT = 0x0B03,
    FTY_AQC_RSS_KEY_0B04 = 0x0B04,
    FTY_AQC_RSS_LUT_0B05 = 0x0B05,
    FTY_AQC_DEBUG_REGISTER_READ = 0xFF03,
    FTY_AQC_DEBUG_REGISTER_WRITE = 0xFF04,
    FTY_AQC_FF07 = 0xFF07,
    FTY_AQC_FF08 = 0xFF08,
};

// ---- Records that travel with commands -----------------------------------------------------

// The NVM resource of the ownership commands.
constexpr uint16_t FTY_NVM_RESOURCE_ID = 1;
constexpr uint16_t FTY_RESOURCE_READ = 1;
constexpr uint16_t FTY_RESOURCE_WRITE = 2;

// Command flags of the NVM read, erase and update commands (byte +16).
constexpr uint8_t FTY_NVM_LAST_CMD = 0x01;
// Offsets of the NVM commands are below 16 MiB.
constexpr uint32_t FTY_NVM_OFFSET_LIMIT = 0x1000000;
// An erase of this length takes the whole area of the module pointer.
constexpr uint16_t FTY_NVM_ERASE_WHOLE = 0xFFFF;

// One capability element in the buffer of the capability queries.
#pragma pack(push, 1)
struct fty_capability_element {
    uint16_t id;
    uint8_t version;
    uint8_t unused;
    uint32_t first;   // N of the parse: 1 means "enabled" for the flag capabilities
    uint32_t second;  // L
    uint32_t third;   // P
    uint8_t reserved[16];
};
#pragma pack(pop)
static_assert(sizeof(fty_capability_element) == 32);

// Capability ids.
enum fty_capability_id : uint16_t {
    FTY_CAP_SWITCH_MODE = 0x0001,
    FTY_CAP_MNG_MODE = 0x0002,
    FTY_CAP_NPAR_ACTIVE = 0x0003,
    FTY_CAP_OS2BMC = 0x0004,
    FTY_CAP_FUNCTIONS_VALID = 0x0005,
    FTY_CAP_WOL_PROXY = 0x0008,
    FTY_CAP_SRIOV = 0x0012,
    FTY_CAP_VF = 0x0013,
    FTY_CAP_VMDQ = 0x0014,
    FTY_CAP_8021QBG = 0x0015,
    FTY_CAP_8021QBR = 0x0016,
    FTY_CAP_VSI = 0x0017,
    FTY_CAP_DCB = 0x0018,
    FTY_CAP_FCOE = 0x0021,
    FTY_CAP_ISCSI = 0x0022,
    FTY_CAP_RSS = 0x0040,
    FTY_CAP_RX_QUEUES = 0x0041,
    FTY_CAP_TX_QUEUES = 0x0042,
    FTY_CAP_MSIX = 0x0043,
    FTY_CAP_VF_MSIX = 0x0044,
    FTY_CAP_FLOW_DIRECTOR = 0x0045,
    FTY_CAP_1588 = 0x0046,
    FTY_CAP_IWARP = 0x0051,
    FTY_CAP_LED = 0x0061,
    FTY_CAP_SDP = 0x0062,
    FTY_CAP_MDIO = 0x0063,
    FTY_CAP_WRITE_CSR_PROT = 0x0064,
    FTY_CAP_FW_FLAGS = 0x0080,
    FTY_CAP_WEAVE10 = 0x00F1,
    FTY_CAP_CEM = 0x00F2,
};
// Element count of a capability reply (+20) and the buffer the module asks with first.
constexpr uint16_t FTY_CAPABILITY_BUFFER = 1536;

// PHY abilities (the buffer of the PHY-abilities query) and configuration.
constexpr uint16_t FTY_PHY_ABILITIES_SIZE = 536;
constexpr unsigned FTY_PHY_ABILITY_TYPES = 0;      // 32-bit PHY-type mask
constexpr unsigned FTY_PHY_ABILITY_SPEED = 4;      // link-speed bits
constexpr unsigned FTY_PHY_ABILITY_ABILITIES = 5;  // flow control 0x01 and 0x02, ...
constexpr unsigned FTY_PHY_ABILITY_EEE = 6;        // 16 bits
constexpr unsigned FTY_PHY_ABILITY_EEER = 8;       // 32 bits
constexpr unsigned FTY_PHY_ABILITY_D3_LPAN = 12;
constexpr unsigned FTY_PHY_ABILITY_TYPE_EXT = 13;
constexpr unsigned FTY_PHY_ABILITY_MODULE_TYPE = 20;  // 3 bytes
constexpr uint8_t FTY_PHY_FLOW_CONTROL_TX = 0x01;
constexpr uint8_t FTY_PHY_FLOW_CONTROL_RX = 0x02;
constexpr uint8_t FTY_PHY_ABILITY_AUTO_LINK_UPDATE = 0x20;

// Link information (reply of 0x0607).
constexpr uint8_t FTY_LINK_INFO_UP = 0x01;
constexpr uint8_t FTY_LINK_INFO_MODULE_PRESENT = 0x40;
constexpr uint8_t FTY_LINK_AN_TX_PAUSE = 0x20;
constexpr uint8_t FTY_LINK_AN_RX_PAUSE = 0x40;
constexpr uint16_t FTY_LINK_LSE_ENABLE = 0x3;  // +16 of the command: enable link-status events
constexpr uint16_t FTY_LINK_LSE_DISABLE = 0x2;
constexpr uint16_t FTY_LINK_LSE_IS_ENABLED = 0x1;  // +16 of the reply
// Link-information speed values.
constexpr uint8_t FTY_LINK_SPEED_100MB = 0x02;
constexpr uint8_t FTY_LINK_SPEED_1GB = 0x04;
constexpr uint8_t FTY_LINK_SPEED_10GB = 0x08;
constexpr uint8_t FTY_LINK_SPEED_40GB = 0x10;
constexpr uint8_t FTY_LINK_SPEED_20GB = 0x20;
constexpr uint8_t FTY_LINK_SPEED_25GB = 0x40;

// MAC address query (0x0107): flags at +16, a 24-byte buffer of addresses.
constexpr uint16_t FTY_MAC_QUERY_LAN_VALID = 0x10;
constexpr uint16_t FTY_MAC_QUERY_PORT_VALID = 0x40;
constexpr uint16_t FTY_MAC_QUERY_BUFFER = 24;
constexpr unsigned FTY_MAC_QUERY_LAN_OFFSET = 0;
constexpr unsigned FTY_MAC_QUERY_PORT_OFFSET = 12;

// Switch configuration (0x0200): a 16-byte header, then 16 bytes per element.
constexpr unsigned FTY_SWITCH_HEADER_SIZE = 16;
constexpr unsigned FTY_SWITCH_ELEMENT_SIZE = 16;
constexpr uint8_t FTY_SWITCH_ELEMENT_MAC = 1;
constexpr uint8_t FTY_SWITCH_ELEMENT_PF = 2;
constexpr uint8_t FTY_SWITCH_ELEMENT_VEB = 17;
constexpr uint8_t FTY_SWITCH_ELEMENT_VSI = 19;

// NVM configuration element (0x0704, 0x0705): field id, flags, value.
constexpr uint16_t FTY_NVM_CONFIG_ELEMENT_SIZE = 10;
constexpr uint8_t FTY_NVM_CONFIG_ALL_FIELDS = 0x1;
constexpr uint8_t FTY_NVM_CONFIG_DEFAULTS = 0x2;

// Alternate-structure write-done reply: bit 1 of +16 asks for a reset.
constexpr uint16_t FTY_ALT_RESET_NEEDED = 0x2;
