// The diagnostic test types by name: the numbers a caller hands DgnPerformDiagnosticTest, a
// family lists among its supported tests and `dgn-host names` prints. The dispatcher's table
// of test types is written with these names, so each number stands here once. The "unnamed"
// types run a test but their name in the name table is "Unknown".
#pragma once

#include <cstdint>

enum DgnTestType : uint32_t {
    DGN_TEST_TYPE_EEPROM = 1,
    DGN_TEST_TYPE_FIFO = 2,
    DGN_TEST_TYPE_REGISTER = 3,
    DGN_TEST_TYPE_INTERRUPT = 4,
    DGN_TEST_TYPE_MAC_LOOPBACK = 5,
    DGN_TEST_TYPE_PHY_LOOPBACK = 6,
    DGN_TEST_TYPE_TRANSCEIVER_LOOPBACK = 7,  // the name table's only row without a test
    DGN_TEST_TYPE_EXTERNAL_LOOPBACK = 8,
    DGN_TEST_TYPE_LINK = 11,
    DGN_TEST_TYPE_NETWORK = 12,
    DGN_TEST_TYPE_TDR = 13,
    DGN_TEST_TYPE_IP_SECURITY = 14,
    DGN_TEST_TYPE_MODEM = 15,
    DGN_TEST_TYPE_RMX = 16,
    DGN_TEST_TYPE_LOOPBACK = 17,
    DGN_TEST_TYPE_EXTENDED_LOOPBACK = 18,
    DGN_TEST_TYPE_TSO = 19,
    DGN_TEST_TYPE_TX_CHECKSUM_OFFLOAD = 20,
    DGN_TEST_TYPE_RX_CHECKSUM_OFFLOAD = 21,
    DGN_TEST_TYPE_VLAN = 22,
    DGN_TEST_TYPE_QSPLIT = 23,
    DGN_TEST_TYPE_NFS = 24,
    DGN_TEST_TYPE_DCE = 25,
    DGN_TEST_TYPE_RX_QUEUES = 26,
    DGN_TEST_TYPE_LANSEAL = 27,
    DGN_TEST_TYPE_IPSEC = 28,
    DGN_TEST_TYPE_IPSEC_WITH_TSO = 29,
    DGN_TEST_TYPE_TIME_SYNC = 30,
    DGN_TEST_TYPE_RX_FILTERS = 31,  // two rows in the name table, the first naming it
    DGN_TEST_TYPE_FIVE_TUPLE_FILTERS = 32,
    DGN_TEST_TYPE_SCTP_TX_CRC = 33,
    DGN_TEST_TYPE_BCN_CM_TAG = 34,
    DGN_TEST_TYPE_SHORT_BCN_RX_FILTERS = 35,
    DGN_TEST_TYPE_BCN_RX_FILTER = 36,
    DGN_TEST_TYPE_RSC = 37,
    DGN_TEST_TYPE_IOV = 38,
    DGN_TEST_TYPE_FCOE = 39,
    DGN_TEST_TYPE_SCTP_RX_CRC = 40,
    DGN_TEST_TYPE_RSS = 41,
    DGN_TEST_TYPE_PHY_POWER_DOWN = 42,
    DGN_TEST_TYPE_PHY_LINK_DISCONNECT = 43,
    DGN_TEST_TYPE_MSIX_INTERRUPTS = 44,
    DGN_TEST_TYPE_STEERWELL = 45,
    DGN_TEST_TYPE_WAKE_UP_FILTERS = 46,
    DGN_TEST_TYPE_HW_ALARMS = 47,
    DGN_TEST_TYPE_EEE = 48,
    DGN_TEST_TYPE_SHADOW_RAM = 49,              // unnamed: the Shadow RAM test
    DGN_TEST_TYPE_DMA_COALESCING = 50,          // unnamed: the DMA coalescing test
    DGN_TEST_TYPE_QAV_ONE_QUEUE = 51,           // unnamed: the QAV test on one queue
    DGN_TEST_TYPE_QAV_TWO_QUEUES = 52,          // unnamed: the QAV test on two queues
    DGN_TEST_TYPE_QAV_MIXED_QUEUES = 53,        // unnamed: the QAV test on mixed queues
    DGN_TEST_TYPE_QAV_CONSTANT_INTERVALS = 54,  // unnamed: the QAV test at constant intervals
    DGN_TEST_TYPE_NVM_SECURITY = 55,
    DGN_TEST_TYPE_SWITCH_LOOPBACK = 56,
    DGN_TEST_TYPE_NVGRE_FILTERING = 57,
    DGN_TEST_TYPE_NVGRE_OFFLOAD = 58,
    DGN_TEST_TYPE_VXLAN_FILTERING = 59,
    DGN_TEST_TYPE_VXLAN_OFFLOAD = 60,
    DGN_TEST_TYPE_PUSH_MODE_TX = 61,
    DGN_TEST_TYPE_PE_BASIC = 62,  // unnamed: the protocol engine's basic test
    DGN_TEST_TYPE_FLASH = 63,     // unnamed: the flash test
    DGN_TEST_TYPE_NVM_AUTOLOAD = 64,
    DGN_TEST_TYPE_PCS_PHY_LOOPBACK = 65,
    DGN_TEST_TYPE_PORT_VLAN = 66,  // unnamed: the port VLAN test
};

// The highest type the dispatcher has a row for.
constexpr uint32_t DGN_HIGHEST_TEST_TYPE = DGN_TEST_TYPE_PORT_VLAN;
