// The chip code and the 40 GbE model each define the registers, opcodes, descriptor layout and
// record fields they share. The model's come from the hardware's description on their own, so
// a value the chip code gets wrong stands out here instead of being mirrored by the model. The
// device ids the model makes adapters of are held to the chip code's table the same way.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chipcode/fty/fty_adminq_cmd.h"
#include "chipcode/fty/fty_devids.h"
#include "chipcode/fty/fty_hmc.h"
#include "chipcode/fty/fty_register.h"
#include "platform/sim/devices/fty/fty_device_ids.h"
#include "platform/sim/devices/fty/fty_hw.h"

namespace {

namespace fm = sim::dev::fty;

// Compares the two independently written sets of constants by number, one row per shared value. It
// is a plain TEST with no fixture, so no adapter is opened and no register is touched; the
// constants themselves are the whole input. A constant that both sides define but that has no row
// here is not compared, so a newly shared value needs its own row.
TEST(FtyModelConstants, TheChipCodeAndTheModelAgreeOnEveryValueTheyShare) {
    struct Row {
        // Printed when the row fails. EXPECT_EQ would otherwise show just r.chip and r.model,
        // which do not tell one row from another.
        const char* name;
        // Wide enough for masks, shifts, opcodes and register offsets alike, so constants declared
        // with different integer types still compare by value. An unsigned 32-bit mask with its
        // top bit set arrives as 0x80000000, not sign-extended. Brace initialisation forbids
        // narrowing, so a negative constant put in a row stops the build instead of wrapping to a
        // huge number.
        uint64_t chip;
        // The hardware model's value, kept in the same type as chip so that EXPECT_EQ compares
        // like with like, with no signed and unsigned mix.
        uint64_t model;
    };
    // The pairing is made by hand and does not follow from the names: FTY_AQC_0110 stands against
    // kOpStartNotify, and the FTY_AQ_RC_ codes against kRc names. The string in the first column
    // is not tied to the constant beside it either, so a row copied for a new value needs its
    // three columns changed together. The order of rows has no effect on the result, and the array
    // takes its length from the list.
    const Row rows[] = {
        {"FTY_ALT_RESET_NEEDED", FTY_ALT_RESET_NEEDED, fm::kAltResetNeeded},
        {"FTY_AQ_HEAD_MASK", FTY_AQ_HEAD_MASK, fm::kAqHeadMask},
        {"FTY_AQ_LEN_ENABLE", FTY_AQ_LEN_ENABLE, fm::kAqLenEnable},
        {"FTY_AQ_LEN_MASK", FTY_AQ_LEN_MASK, fm::kAqLenMask},
        {"FTY_CAP_1588", FTY_CAP_1588, fm::kCap1588},
        {"FTY_CAP_8021QBG", FTY_CAP_8021QBG, fm::kCap8021qbg},
        {"FTY_CAP_CEM", FTY_CAP_CEM, fm::kCapCem},
        {"FTY_CAP_DCB", FTY_CAP_DCB, fm::kCapDcb},
        {"FTY_CAP_FCOE", FTY_CAP_FCOE, fm::kCapFcoe},
        {"FTY_CAP_FLOW_DIRECTOR", FTY_CAP_FLOW_DIRECTOR, fm::kCapFlowDirector},
        {"FTY_CAP_FUNCTIONS_VALID", FTY_CAP_FUNCTIONS_VALID, fm::kCapFunctionsValid},
        {"FTY_CAP_FW_FLAGS", FTY_CAP_FW_FLAGS, fm::kCapFwFlags},
        {"FTY_CAP_ISCSI", FTY_CAP_ISCSI, fm::kCapIscsi},
        {"FTY_CAP_IWARP", FTY_CAP_IWARP, fm::kCapIwarp},
        {"FTY_CAP_LED", FTY_CAP_LED, fm::kCapLed},
        {"FTY_CAP_MDIO", FTY_CAP_MDIO, fm::kCapMdio},
        {"FTY_CAP_MNG_MODE", FTY_CAP_MNG_MODE, fm::kCapMngMode},
        {"FTY_CAP_MSIX", FTY_CAP_MSIX, fm::kCapMsix},
        {"FTY_CAP_NPAR_ACTIVE", FTY_CAP_NPAR_ACTIVE, fm::kCapNparActive},
        {"FTY_CAP_OS2BMC", FTY_CAP_OS2BMC, fm::kCapOs2bmc},
        {"FTY_CAP_RSS", FTY_CAP_RSS, fm::kCapRss},
        {"FTY_CAP_RX_QUEUES", FTY_CAP_RX_QUEUES, fm::kCapRxQueues},
        {"FTY_CAP_SDP", FTY_CAP_SDP, fm::kCapSdp},
        {"FTY_CAP_SRIOV", FTY_CAP_SRIOV, fm::kCapSriov},
        {"FTY_CAP_SWITCH_MODE", FTY_CAP_SWITCH_MODE, fm::kCapSwitchMode},
        {"FTY_CAP_TX_QUEUES", FTY_CAP_TX_QUEUES, fm::kCapTxQueues},
        {"FTY_CAP_VF", FTY_CAP_VF, fm::kCapVf},
        {"FTY_CAP_VF_MSIX", FTY_CAP_VF_MSIX, fm::kCapVfMsix},
        {"FTY_CAP_VMDQ", FTY_CAP_VMDQ, fm::kCapVmdq},
        {"FTY_CAP_VSI", FTY_CAP_VSI, fm::kCapVsi},
        {"FTY_CAP_WEAVE10", FTY_CAP_WEAVE10, fm::kCapWeave10},
        {"FTY_CAP_WOL_PROXY", FTY_CAP_WOL_PROXY, fm::kCapWolProxy},
        {"FTY_CAP_WRITE_CSR_PROT", FTY_CAP_WRITE_CSR_PROT, fm::kCapWriteCsrProt},
        {"FTY_EMP_FLASH_ADDRESS_MASK", FTY_EMP_FLASH_ADDRESS_MASK, fm::kEmpFlashAddressMask},
        {"FTY_EMP_FLASH_DONE", FTY_EMP_FLASH_DONE, fm::kEmpFlashDone},
        {"FTY_EMP_FLASH_NOT_READY", FTY_EMP_FLASH_NOT_READY, fm::kEmpFlashNotReady},
        {"FTY_EMP_FLASH_START", FTY_EMP_FLASH_START, fm::kEmpFlashStart},
        {"FTY_AQ_FLAG_BUF", FTY_AQ_FLAG_BUF, fm::kFlagBuf},
        {"FTY_AQ_FLAG_CMP", FTY_AQ_FLAG_CMP, fm::kFlagCmp},
        {"FTY_AQ_FLAG_DD", FTY_AQ_FLAG_DD, fm::kFlagDd},
        {"FTY_AQ_FLAG_ERR", FTY_AQ_FLAG_ERR, fm::kFlagErr},
        {"FTY_AQ_FLAG_LB", FTY_AQ_FLAG_LB, fm::kFlagLb},
        {"FTY_AQ_FLAG_RD", FTY_AQ_FLAG_RD, fm::kFlagRd},
        {"FTY_FLASH_ACCESS_BUSY", FTY_FLASH_ACCESS_BUSY, fm::kFlashAccessBusy},
        {"FTY_FLASH_ACCESS_CHIP_SELECT", FTY_FLASH_ACCESS_CHIP_SELECT, fm::kFlashAccessChipSelect},
        {"FTY_FLASH_ACCESS_CLOCK", FTY_FLASH_ACCESS_CLOCK, fm::kFlashAccessClock},
        {"FTY_FLASH_ACCESS_DATA_IN", FTY_FLASH_ACCESS_DATA_IN, fm::kFlashAccessDataIn},
        {"FTY_FLASH_ACCESS_DATA_OUT", FTY_FLASH_ACCESS_DATA_OUT, fm::kFlashAccessDataOut},
        {"FTY_FLASH_ACCESS_DEVICE_ERASE", FTY_FLASH_ACCESS_DEVICE_ERASE,
         fm::kFlashAccessDeviceErase},
        {"FTY_FLASH_ACCESS_GRANT", FTY_FLASH_ACCESS_GRANT, fm::kFlashAccessGrant},
        {"FTY_FLASH_ACCESS_NVM_VALID", FTY_FLASH_ACCESS_NVM_VALID, fm::kFlashAccessNvmValid},
        {"FTY_FLASH_ACCESS_REQUEST", FTY_FLASH_ACCESS_REQUEST, fm::kFlashAccessRequest},
        {"FTY_FLASH_ACCESS_SECTOR_ERASE", FTY_FLASH_ACCESS_SECTOR_ERASE,
         fm::kFlashAccessSectorErase},
        {"FTY_FLASH_ACCESS_SECTOR_MASK", FTY_FLASH_ACCESS_SECTOR_MASK, fm::kFlashAccessSectorMask},
        {"FTY_FLASH_ACCESS_SECTOR_SHIFT", FTY_FLASH_ACCESS_SECTOR_SHIFT,
         fm::kFlashAccessSectorShift},
        {"FTY_FW_STATUS_DEBUG_MODE", FTY_FW_STATUS_DEBUG_MODE, fm::kFwStatusDebugMode},
        {"FTY_GLNVM_SRCTL", FTY_GLNVM_SRCTL, fm::kGlnvmSrctl},
        {"FTY_GLNVM_ULD", FTY_GLNVM_ULD, fm::kGlnvmUld},
        {"FTY_LINK_AN_RX_PAUSE", FTY_LINK_AN_RX_PAUSE, fm::kLinkAnRxPause},
        {"FTY_LINK_AN_TX_PAUSE", FTY_LINK_AN_TX_PAUSE, fm::kLinkAnTxPause},
        {"FTY_LINK_INFO_MODULE_PRESENT", FTY_LINK_INFO_MODULE_PRESENT, fm::kLinkInfoModulePresent},
        {"FTY_LINK_INFO_UP", FTY_LINK_INFO_UP, fm::kLinkInfoUp},
        {"FTY_LINK_LSE_DISABLE", FTY_LINK_LSE_DISABLE, fm::kLinkLseDisable},
        {"FTY_LINK_LSE_ENABLE", FTY_LINK_LSE_ENABLE, fm::kLinkLseEnable},
        {"FTY_LINK_LSE_IS_ENABLED", FTY_LINK_LSE_IS_ENABLED, fm::kLinkLseIsEnabled},
        {"FTY_LINK_SPEED_100MB", FTY_LINK_SPEED_100MB, fm::kLinkSpeed100mb},
        {"FTY_LINK_SPEED_10GB", FTY_LINK_SPEED_10GB, fm::kLinkSpeed10gb},
        {"FTY_LINK_SPEED_1GB", FTY_LINK_SPEED_1GB, fm::kLinkSpeed1gb},
        {"FTY_LINK_SPEED_20GB", FTY_LINK_SPEED_20GB, fm::kLinkSpeed20gb},
        {"FTY_LINK_SPEED_25GB", FTY_LINK_SPEED_25GB, fm::kLinkSpeed25gb},
        {"FTY_LINK_SPEED_40GB", FTY_LINK_SPEED_40GB, fm::kLinkSpeed40gb},
        {"FTY_MAC_QUERY_BUFFER", FTY_MAC_QUERY_BUFFER, fm::kMacQueryBuffer},
        {"FTY_MAC_QUERY_LAN_OFFSET", FTY_MAC_QUERY_LAN_OFFSET, fm::kMacQueryLanOffset},
        {"FTY_MAC_QUERY_LAN_VALID", FTY_MAC_QUERY_LAN_VALID, fm::kMacQueryLanValid},
        {"FTY_MAC_QUERY_PORT_OFFSET", FTY_MAC_QUERY_PORT_OFFSET, fm::kMacQueryPortOffset},
        {"FTY_MAC_QUERY_PORT_VALID", FTY_MAC_QUERY_PORT_VALID, fm::kMacQueryPortValid},
        {"FTY_MDIO_ADDRESS_MASK", FTY_MDIO_ADDRESS_MASK, fm::kMdioAddressMask},
        {"FTY_MDIO_BUSY", FTY_MDIO_BUSY, fm::kMdioBusy},
        {"FTY_MDIO_CLAUSE22", FTY_MDIO_CLAUSE22, fm::kMdioClause22},
        {"FTY_MDIO_CLAUSE45", FTY_MDIO_CLAUSE45, fm::kMdioClause45},
        {"FTY_MDIO_DEVICE_SHIFT", FTY_MDIO_DEVICE_SHIFT, fm::kMdioDeviceShift},
        {"FTY_MDIO_OP_ADDRESS", FTY_MDIO_OP_ADDRESS, fm::kMdioOpAddress},
        {"FTY_MDIO_OP_MASK", FTY_MDIO_OP_MASK, fm::kMdioOpMask},
        {"FTY_MDIO_OP_READ", FTY_MDIO_OP_READ, fm::kMdioOpRead},
        {"FTY_MDIO_OP_READ_C22", FTY_MDIO_OP_READ_C22, fm::kMdioOpReadC22},
        {"FTY_MDIO_OP_WRITE", FTY_MDIO_OP_WRITE, fm::kMdioOpWrite},
        {"FTY_MDIO_PHY_SHIFT", FTY_MDIO_PHY_SHIFT, fm::kMdioPhyShift},
        {"FTY_MDIO_PORT_COUNT", FTY_MDIO_PORT_COUNT, fm::kMdioPortCount},
        {"FTY_MDIO_READ_SHIFT", FTY_MDIO_READ_SHIFT, fm::kMdioReadShift},
        {"FTY_MFP_STATUS_ENABLED", FTY_MFP_STATUS_ENABLED, fm::kMfpStatusEnabled},
        {"FTY_NVM_CONFIG_ALL_FIELDS", FTY_NVM_CONFIG_ALL_FIELDS, fm::kNvmConfigAllFields},
        {"FTY_NVM_CONFIG_ELEMENT_SIZE", FTY_NVM_CONFIG_ELEMENT_SIZE, fm::kNvmConfigElementSize},
        {"FTY_NVM_ERASE_WHOLE", FTY_NVM_ERASE_WHOLE, fm::kNvmEraseWhole},
        {"FTY_NVM_LAST_CMD", FTY_NVM_LAST_CMD, fm::kNvmLastCmd},
        {"FTY_NVM_RESOURCE_ID", FTY_NVM_RESOURCE_ID, fm::kNvmResourceId},
        {"FTY_NVM_STATUS_AUTOLOAD_DONE", FTY_NVM_STATUS_AUTOLOAD_DONE, fm::kNvmStatusAutoloadDone},
        {"FTY_NVM_STATUS_PRESENT", FTY_NVM_STATUS_PRESENT, fm::kNvmStatusPresent},
        {"FTY_NVM_STATUS_SR_SIZE_SHIFT", FTY_NVM_STATUS_SR_SIZE_SHIFT, fm::kNvmStatusSrSizeShift},
        {"FTY_AQC_SHUTDOWN_NOTICE", FTY_AQC_SHUTDOWN_NOTICE, fm::kOpShutdownNotice},
        {"FTY_AQC_0110", FTY_AQC_0110, fm::kOpStartNotify},
        {"FTY_AQC_SWITCH_ELEMENT_DELETE", FTY_AQC_SWITCH_ELEMENT_DELETE,
         fm::kOpSwitchElementDelete},
        {"FTY_AQC_SET_PROMISC", FTY_AQC_SET_PROMISC, fm::kOpSetPromisc},
        {"FTY_AQC_SET_PHY_DEBUG", FTY_AQC_SET_PHY_DEBUG, fm::kOpSetPhyDebug},
        {"FTY_AQC_LLDP_AGENT_STOP", FTY_AQC_LLDP_AGENT_STOP, fm::kOpLldpAgentStop},
        {"FTY_AQC_UDP_TUNNEL_REMOVE", FTY_AQC_UDP_TUNNEL_REMOVE, fm::kOpUdpTunnelRemove},
        {"FTY_AQC_SET_RSS_KEY", FTY_AQC_SET_RSS_KEY, fm::kOpSetRssKey},
        {"FTY_AQC_SET_RSS_LUT", FTY_AQC_SET_RSS_LUT, fm::kOpSetRssLut},
        {"FTY_AQC_ADD_MAC_VLAN_FILTERS", FTY_AQC_ADD_MAC_VLAN_FILTERS, fm::kOpAddMacVlanFilters},
        {"FTY_AQC_ADD_VSI", FTY_AQC_ADD_VSI, fm::kOpAddVsi},
        {"FTY_AQC_ALT_CLEAR", FTY_AQC_ALT_CLEAR, fm::kOpAltClear},
        {"FTY_AQC_ALT_READ", FTY_AQC_ALT_READ, fm::kOpAltRead},
        {"FTY_AQC_ALT_READ_INDIRECT", FTY_AQC_ALT_READ_INDIRECT, fm::kOpAltReadIndirect},
        {"FTY_AQC_ALT_SET_MODE", FTY_AQC_ALT_SET_MODE, fm::kOpAltSetMode},
        {"FTY_AQC_ALT_WRITE", FTY_AQC_ALT_WRITE, fm::kOpAltWrite},
        {"FTY_AQC_ALT_WRITE_DONE", FTY_AQC_ALT_WRITE_DONE, fm::kOpAltWriteDone},
        {"FTY_AQC_ALT_WRITE_INDIRECT", FTY_AQC_ALT_WRITE_INDIRECT, fm::kOpAltWriteIndirect},
        {"FTY_AQC_APPLY_MAC_CONFIG", FTY_AQC_APPLY_MAC_CONFIG, fm::kOpApplyMacConfig},
        {"FTY_AQC_APPLY_PHY_CONFIG", FTY_AQC_APPLY_PHY_CONFIG, fm::kOpApplyPhyConfig},
        {"FTY_AQC_CHANGE_VSI", FTY_AQC_CHANGE_VSI, fm::kOpChangeVsi},
        {"FTY_AQC_CREATE_VEB", FTY_AQC_CREATE_VEB, fm::kOpCreateVeb},
        {"FTY_AQC_DEBUG_REGISTER_READ", FTY_AQC_DEBUG_REGISTER_READ, fm::kOpDebugRegisterRead},
        {"FTY_AQC_DEBUG_REGISTER_WRITE", FTY_AQC_DEBUG_REGISTER_WRITE, fm::kOpDebugRegisterWrite},
        {"FTY_AQC_GET_LINK_INFO", FTY_AQC_GET_LINK_INFO, fm::kOpGetLinkInfo},
        {"FTY_AQC_MAC_ADDRESS_QUERY", FTY_AQC_MAC_ADDRESS_QUERY, fm::kOpMacAddressQuery},
        {"FTY_AQC_NVM_CONFIG_READ", FTY_AQC_NVM_CONFIG_READ, fm::kOpNvmConfigRead},
        {"FTY_AQC_NVM_CONFIG_WRITE", FTY_AQC_NVM_CONFIG_WRITE, fm::kOpNvmConfigWrite},
        {"FTY_AQC_NVM_ERASE", FTY_AQC_NVM_ERASE, fm::kOpNvmErase},
        {"FTY_AQC_NVM_POST_UPDATE", FTY_AQC_NVM_POST_UPDATE, fm::kOpNvmPostUpdate},
        {"FTY_AQC_NVM_READ", FTY_AQC_NVM_READ, fm::kOpNvmRead},
        {"FTY_AQC_NVM_UPDATE", FTY_AQC_NVM_UPDATE, fm::kOpNvmUpdate},
        {"FTY_AQC_PF_CONTEXT", FTY_AQC_PF_CONTEXT, fm::kOpPfContext},
        {"FTY_AQC_QUERY_DEV_CAPS", FTY_AQC_QUERY_DEV_CAPS, fm::kOpQueryDevCaps},
        {"FTY_AQC_QUERY_FUNC_CAPS", FTY_AQC_QUERY_FUNC_CAPS, fm::kOpQueryFuncCaps},
        {"FTY_AQC_QUERY_PHY_ABILITIES", FTY_AQC_QUERY_PHY_ABILITIES, fm::kOpQueryPhyAbilities},
        {"FTY_AQC_QUERY_SWITCH_CONFIG", FTY_AQC_QUERY_SWITCH_CONFIG, fm::kOpQuerySwitchConfig},
        {"FTY_AQC_QUERY_VEB", FTY_AQC_QUERY_VEB, fm::kOpQueryVeb},
        {"FTY_AQC_QUERY_VERSIONS", FTY_AQC_QUERY_VERSIONS, fm::kOpQueryVersions},
        {"FTY_AQC_QUERY_VSI", FTY_AQC_QUERY_VSI, fm::kOpQueryVsi},
        {"FTY_AQC_RELEASE_RESOURCE", FTY_AQC_RELEASE_RESOURCE, fm::kOpReleaseResource},
        {"FTY_AQC_REMOVE_MAC_VLAN_FILTERS", FTY_AQC_REMOVE_MAC_VLAN_FILTERS,
         fm::kOpRemoveMacVlanFilters},
        {"FTY_AQC_REQUEST_RESOURCE", FTY_AQC_REQUEST_RESOURCE, fm::kOpRequestResource},
        {"FTY_AQC_RX_CONTROL_READ", FTY_AQC_RX_CONTROL_READ, fm::kOpRxControlRead},
        {"FTY_AQC_RX_CONTROL_WRITE", FTY_AQC_RX_CONTROL_WRITE, fm::kOpRxControlWrite},
        {"FTY_AQC_SEND_MSG_TO_PF", FTY_AQC_SEND_MSG_TO_PF, fm::kOpSendMsgToPf},
        {"FTY_AQC_SET_LOOPBACK_MODE", FTY_AQC_SET_LOOPBACK_MODE, fm::kOpSetLoopbackMode},
        {"FTY_AQC_UDP_TUNNEL_ADD", FTY_AQC_UDP_TUNNEL_ADD, fm::kOpUdpTunnelAdd},
        {"FTY_PCI_CAPS_ARI", FTY_PCI_CAPS_ARI, fm::kPciCapsAri},
        {"FTY_PF_CONTROL_RESET", FTY_PF_CONTROL_RESET, fm::kPfControlReset},
        {"FTY_PHY_ABILITIES_SIZE", FTY_PHY_ABILITIES_SIZE, fm::kPhyAbilitiesSize},
        {"FTY_PHY_ABILITY_ABILITIES", FTY_PHY_ABILITY_ABILITIES, fm::kPhyAbilityAbilities},
        {"FTY_PHY_ABILITY_MODULE_TYPE", FTY_PHY_ABILITY_MODULE_TYPE, fm::kPhyAbilityModuleType},
        {"FTY_PHY_ABILITY_SPEED", FTY_PHY_ABILITY_SPEED, fm::kPhyAbilitySpeed},
        {"FTY_PHY_ABILITY_TYPE_EXT", FTY_PHY_ABILITY_TYPE_EXT, fm::kPhyAbilityTypeExt},
        {"FTY_PHY_ABILITY_TYPES", FTY_PHY_ABILITY_TYPES, fm::kPhyAbilityTypes},
        {"FTY_PHY_FLOW_CONTROL_RX", FTY_PHY_FLOW_CONTROL_RX, fm::kPhyFlowControlRx},
        {"FTY_PHY_FLOW_CONTROL_TX", FTY_PHY_FLOW_CONTROL_TX, fm::kPhyFlowControlTx},
        {"FTY_PHY_LED_DEVICE", FTY_PHY_LED_DEVICE, fm::kPhyLedDevice},
        {"FTY_PHY_LED_REGISTER", FTY_PHY_LED_REGISTER, fm::kPhyLedRegister},
        {"FTY_PIN_COUNT", FTY_PIN_COUNT, fm::kPinCount},
        {"FTY_PORT_COUNT_MAX", FTY_PORT_COUNT_MAX, fm::kPortCountMax},
        {"FTY_RANGE_VALID", FTY_RANGE_VALID, fm::kRangeValid},
        {"FTY_AQ_RC_EBUSY", FTY_AQ_RC_EBUSY, fm::kRcEbusy},
        {"FTY_AQ_RC_EFAIL", FTY_AQ_RC_EFAIL, fm::kRcEfail},
        {"FTY_AQ_RC_EINVAL", FTY_AQ_RC_EINVAL, fm::kRcEinval},
        {"FTY_AQ_RC_EIO", FTY_AQ_RC_EIO, fm::kRcEio},
        {"FTY_AQ_RC_ENOENT", FTY_AQ_RC_ENOENT, fm::kRcEnoent},
        {"FTY_AQ_RC_ENOMEM", FTY_AQ_RC_ENOMEM, fm::kRcEnomem},
        {"FTY_AQ_RC_ENOSYS", FTY_AQ_RC_ENOSYS, fm::kRcEnosys},
        {"FTY_AQ_RC_EOWNED", FTY_AQ_RC_EOWNED, fm::kRcEowned},
        {"FTY_AQ_RC_EPERM", FTY_AQ_RC_EPERM, fm::kRcEperm},
        {"FTY_AQ_RC_ERANGE", FTY_AQ_RC_ERANGE, fm::kRcErange},
        {"FTY_AQ_RC_OK", FTY_AQ_RC_OK, fm::kRcOk},
        {"FTY_REG_EMP_FLASH_CONTROL", FTY_REG_EMP_FLASH_CONTROL, fm::kRegEmpFlashControl},
        {"FTY_REG_EMP_FLASH_DATA", FTY_REG_EMP_FLASH_DATA, fm::kRegEmpFlashData},
        {"FTY_REG_FILTER_SPACE", FTY_REG_FILTER_SPACE, fm::kRegFilterSpace},
        {"FTY_REG_FLASH_ACCESS", FTY_REG_FLASH_ACCESS, fm::kRegFlashAccess},
        {"FTY_REG_FLASH_ID", FTY_REG_FLASH_ID, fm::kRegFlashId},
        {"FTY_REG_FW_STATUS", FTY_REG_FW_STATUS, fm::kRegFwStatus},
        {"FTY_REG_HMC_BASE", FTY_REG_HMC_BASE, fm::kRegHmcBase},
        {"FTY_REG_HMC_COUNT", FTY_REG_HMC_COUNT, fm::kRegHmcCount},
        {"FTY_REG_HMC_FCOE_MAX", FTY_REG_HMC_FCOE_MAX, fm::kRegHmcFcoeMax},
        {"FTY_REG_HMC_FCOE_SIZE", FTY_REG_HMC_FCOE_SIZE, fm::kRegHmcFcoeSize},
        {"FTY_REG_HMC_FILTER_MAX", FTY_REG_HMC_FILTER_MAX, fm::kRegHmcFilterMax},
        {"FTY_REG_HMC_FILTER_SIZE", FTY_REG_HMC_FILTER_SIZE, fm::kRegHmcFilterSize},
        {"FTY_REG_HMC_RX_SIZE", FTY_REG_HMC_RX_SIZE, fm::kRegHmcRxSize},
        {"FTY_REG_HMC_TX_MAX", FTY_REG_HMC_TX_MAX, fm::kRegHmcTxMax},
        {"FTY_REG_HMC_TX_SIZE", FTY_REG_HMC_TX_SIZE, fm::kRegHmcTxSize},
        {"FTY_REG_INT_CAUSE_ENABLE", FTY_REG_INT_CAUSE_ENABLE, fm::kRegIntCauseEnable},
        {"FTY_REG_INT_VECTOR_CONTROL", FTY_REG_INT_VECTOR_CONTROL, fm::kRegIntVectorControl},
        {"FTY_REG_MDIO_COMMAND", FTY_REG_MDIO_COMMAND, fm::kRegMdioCommand},
        {"FTY_REG_MDIO_DATA", FTY_REG_MDIO_DATA, fm::kRegMdioData},
        {"FTY_REG_MDIO_PHY_ADDRESSES", FTY_REG_MDIO_PHY_ADDRESSES, fm::kRegMdioPhyAddresses},
        {"FTY_REG_MFP_STATUS", FTY_REG_MFP_STATUS, fm::kRegMfpStatus},
        {"FTY_REG_NVM_STATUS", FTY_REG_NVM_STATUS, fm::kRegNvmStatus},
        {"FTY_REG_PCI_CAPS", FTY_REG_PCI_CAPS, fm::kRegPciCaps},
        {"FTY_REG_PF_CONTROL", FTY_REG_PF_CONTROL, fm::kRegPfControl},
        {"FTY_REG_PF_COUNT", FTY_REG_PF_COUNT, fm::kRegPfCount},
        {"FTY_REG_PF_FUNCTION", FTY_REG_PF_FUNCTION, fm::kRegPfFunction},
        {"FTY_REG_PIN_CONTROL", FTY_REG_PIN_CONTROL, fm::kRegPinControl},
        {"FTY_REG_PORT_DISABLE", FTY_REG_PORT_DISABLE, fm::kRegPortDisable},
        {"FTY_REG_PORT_NUMBER", FTY_REG_PORT_NUMBER, fm::kRegPortNumber},
        {"FTY_REG_QUEUE_RANGE", FTY_REG_QUEUE_RANGE, fm::kRegQueueRange},
        {"FTY_REG_RESET_DELAY", FTY_REG_RESET_DELAY, fm::kRegResetDelay},
        {"FTY_REG_RESET_STATUS", FTY_REG_RESET_STATUS, fm::kRegResetStatus},
        {"FTY_REG_RESET_TRIGGER", FTY_REG_RESET_TRIGGER, fm::kRegResetTrigger},
        {"FTY_REG_SD_COMMAND", FTY_REG_SD_COMMAND, fm::kRegSdCommand},
        {"FTY_REG_SD_DATA_HIGH", FTY_REG_SD_DATA_HIGH, fm::kRegSdDataHigh},
        {"FTY_REG_SD_DATA_LOW", FTY_REG_SD_DATA_LOW, fm::kRegSdDataLow},
        {"FTY_REG_SPI_ADDRESS", FTY_REG_SPI_ADDRESS, fm::kRegSpiAddress},
        {"FTY_REG_SPI_COMMAND", FTY_REG_SPI_COMMAND, fm::kRegSpiCommand},
        {"FTY_REG_SPI_COUNT", FTY_REG_SPI_COUNT, fm::kRegSpiCount},
        {"FTY_REG_SPI_OPERATION", FTY_REG_SPI_OPERATION, fm::kRegSpiOperation},
        {"FTY_REG_SPI_READ_DATA", FTY_REG_SPI_READ_DATA, fm::kRegSpiReadData},
        {"FTY_REG_SPI_RESULT", FTY_REG_SPI_RESULT, fm::kRegSpiResult},
        {"FTY_REG_SPI_WRITE_DATA", FTY_REG_SPI_WRITE_DATA, fm::kRegSpiWriteData},
        {"FTY_REG_SR_DATA", FTY_REG_SR_DATA, fm::kRegSrData},
        {"FTY_REG_TIMER_US", FTY_REG_TIMER_US, fm::kRegTimerUs},
        {"FTY_REG_VECTOR_COUNTS", FTY_REG_VECTOR_COUNTS, fm::kRegVectorCounts},
        {"FTY_REG_VF_RANGE", FTY_REG_VF_RANGE, fm::kRegVfRange},
        {"FTY_RESET_DELAY_MASK", FTY_RESET_DELAY_MASK, fm::kResetDelayMask},
        {"FTY_RESET_STATUS_BUSY", FTY_RESET_STATUS_BUSY, fm::kResetStatusBusy},
        {"FTY_RESET_TRIGGER_CORE", FTY_RESET_TRIGGER_CORE, fm::kResetTriggerCore},
        {"FTY_RESET_TRIGGER_EMP", FTY_RESET_TRIGGER_EMP, fm::kResetTriggerEmp},
        {"FTY_RESET_TRIGGER_GLOBAL", FTY_RESET_TRIGGER_GLOBAL, fm::kResetTriggerGlobal},
        {"FTY_RESOURCE_READ", FTY_RESOURCE_READ, fm::kResourceRead},
        {"FTY_RESOURCE_WRITE", FTY_RESOURCE_WRITE, fm::kResourceWrite},
        {"FTY_SPI_COMMAND_BUSY", FTY_SPI_COMMAND_BUSY, fm::kSpiCommandBusy},
        {"FTY_SPI_COMMAND_DWORDS_SHIFT", FTY_SPI_COMMAND_DWORDS_SHIFT, fm::kSpiCommandDwordsShift},
        {"FTY_SPI_COMMAND_START_READ", FTY_SPI_COMMAND_START_READ, fm::kSpiCommandStartRead},
        {"FTY_SPI_COMMAND_START_WRITE", FTY_SPI_COMMAND_START_WRITE, fm::kSpiCommandStartWrite},
        {"FTY_SPI_MAX_BYTES", FTY_SPI_MAX_BYTES, fm::kSpiMaxBytes},
        {"FTY_SPI_OPERATION_ERASE", FTY_SPI_OPERATION_ERASE, fm::kSpiOperationErase},
        {"FTY_SPI_OPERATION_READ", FTY_SPI_OPERATION_READ, fm::kSpiOperationRead},
        {"FTY_SPI_OPERATION_WRITE", FTY_SPI_OPERATION_WRITE, fm::kSpiOperationWrite},
        {"FTY_SPI_RESULT_FAILED", FTY_SPI_RESULT_FAILED, fm::kSpiResultFailed},
        {"FTY_SPI_RESULT_SIZE_MISMATCH", FTY_SPI_RESULT_SIZE_MISMATCH, fm::kSpiResultSizeMismatch},
        {"FTY_SR_DATA_SHIFT", FTY_SR_DATA_SHIFT, fm::kSrDataShift},
        {"FTY_SRCTL_ADDR_MASK", FTY_SRCTL_ADDR_MASK, fm::kSrctlAddrMask},
        {"FTY_SRCTL_ADDR_SHIFT", FTY_SRCTL_ADDR_SHIFT, fm::kSrctlAddrShift},
        {"FTY_SRCTL_DONE", FTY_SRCTL_DONE, fm::kSrctlDone},
        {"FTY_SRCTL_START", FTY_SRCTL_START, fm::kSrctlStart},
        {"FTY_SWITCH_ELEMENT_MAC", FTY_SWITCH_ELEMENT_MAC, fm::kSwitchElementMac},
        {"FTY_SWITCH_ELEMENT_PF", FTY_SWITCH_ELEMENT_PF, fm::kSwitchElementPf},
        {"FTY_SWITCH_ELEMENT_SIZE", FTY_SWITCH_ELEMENT_SIZE, fm::kSwitchElementSize},
        {"FTY_SWITCH_ELEMENT_VSI", FTY_SWITCH_ELEMENT_VSI, fm::kSwitchElementVsi},
        {"FTY_SWITCH_HEADER_SIZE", FTY_SWITCH_HEADER_SIZE, fm::kSwitchHeaderSize},
        {"FTY_ULD_CORE_DONE", FTY_ULD_CORE_DONE, fm::kUldCoreDone},
        {"FTY_ULD_GLOBAL_DONE", FTY_ULD_GLOBAL_DONE, fm::kUldGlobalDone},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists every row
    // that differs, by its chip code name.
    for (const Row& r : rows) EXPECT_EQ(r.chip, r.model) << r.name;
}

// Holds the register sets of four admin queue rings against the model's, register by register. A
// wrong value here would have the chip code program one register while the model watches another,
// which in a larger test would look like a queue that does not answer.
TEST(FtyModelConstants, TheAdminQueueRingsAreTheSameRegisters) {
    // An unnamed local struct is enough, since the table is walked once below. Each row pairs one
    // ring's register set from the chip code with the model's set for the same ring.
    const struct {
        // Goes into the trace of the loop below, in words rather than as an identifier, because a
        // row stands for a pair of register sets and not for one constant.
        const char* name;
        // The chip code's own struct type. It is unrelated to the model's AqRegisters, so the two
        // are compared member by member rather than as whole objects.
        fty_aq_register_set chip;
        // The model's set for the same ring. The comparison goes by member name, so the order in
        // which the two structs declare their registers does not matter.
        fm::AqRegisters model;
    } rings[] = {
        {"PF send", FTY_PF_ASQ, fm::kPfAsq},
        {"PF receive", FTY_PF_ARQ, fm::kPfArq},
        {"tools send", FTY_TOOLS_ASQ, fm::kToolsAsq},
        {"tools receive", FTY_TOOLS_ARQ, fm::kToolsArq},
    };
    // Each ring is checked in full even when an earlier one differs, because the checks in the
    // body do not end the test.
    for (const auto& r : rings) {
        // The five checks below read the same for each ring, so a failure needs this trace to say
        // which ring it belongs to. The trace lasts until the end of the loop body and is replaced
        // on the next pass.
        SCOPED_TRACE(r.name);
        // The members are compared one at a time so that a failure names the register that is off
        // and not merely the ring.
        EXPECT_EQ(r.chip.head, r.model.head);
        EXPECT_EQ(r.chip.tail, r.model.tail);
        // The register's location is what is compared here; the bits inside it are held together
        // by the FTY_AQ_LEN_ENABLE and FTY_AQ_LEN_MASK rows of the constants table.
        EXPECT_EQ(r.chip.len, r.model.len);
        // Checked apart from bal, so a set with the two exchanged on one side shows up as two
        // failures, one for each register.
        EXPECT_EQ(r.chip.bah, r.model.bah);
        EXPECT_EQ(r.chip.bal, r.model.bal);
    }
}

// Checks the two shared records in two ways: first by size and member offsets, then by passing a
// descriptor's raw bytes from one side's accessors to the other's and back. The second part also
// covers what offsets cannot show, namely that both sides agree on byte order and on how a
// parameter offset is counted.
TEST(FtyModelConstants, TheDescriptorAndTheCapabilityElementHaveOneLayout) {
    // A difference in size stops the build, while a differing offset below is a test failure at
    // run time. The byte copies further down depend on this equality.
    static_assert(sizeof(fty_aq_desc) == sizeof(fm::AqDesc));
    // Equal size alone would not reveal two members of one width that had changed places, so the
    // start of each named member is compared as well. These are EXPECTs, so several moved members
    // are reported in one run.
    EXPECT_EQ(offsetof(fty_aq_desc, flags), offsetof(fm::AqDesc, flags));
    EXPECT_EQ(offsetof(fty_aq_desc, opcode), offsetof(fm::AqDesc, opcode));
    EXPECT_EQ(offsetof(fty_aq_desc, datalen), offsetof(fm::AqDesc, datalen));
    EXPECT_EQ(offsetof(fty_aq_desc, retval), offsetof(fm::AqDesc, retval));
    // The two cookie halves are the kind of pair that a size check cannot tell apart: exchanging
    // them leaves the total as it was and moves just these two offsets.
    EXPECT_EQ(offsetof(fty_aq_desc, cookie_high), offsetof(fm::AqDesc, cookie_high));
    EXPECT_EQ(offsetof(fty_aq_desc, cookie_low), offsetof(fm::AqDesc, cookie_low));
    // The start of the parameter area, whose contents the loop at the end of this test goes
    // through offset by offset.
    EXPECT_EQ(offsetof(fty_aq_desc, params), offsetof(fm::AqDesc, params));
    // The same scheme for the capability element: the size is settled at compile time, then the
    // places of its members.
    static_assert(sizeof(fty_capability_element) == sizeof(fm::CapabilityElement));
    // The three numbered members are compared by position because their names say nothing of their
    // meaning; a shifted one would make a capability's values be read from its neighbour.
    EXPECT_EQ(offsetof(fty_capability_element, first), offsetof(fm::CapabilityElement, first));
    EXPECT_EQ(offsetof(fty_capability_element, second), offsetof(fm::CapabilityElement, second));
    EXPECT_EQ(offsetof(fty_capability_element, third), offsetof(fm::CapabilityElement, third));

    // A field the chip code sets is the field the model reads, at every parameter offset.
    for (unsigned at = 16; at + 4 <= 32; ++at) {
        // A fresh zeroed descriptor on each pass, so that bytes left by the previous offset cannot
        // make this one pass.
        fty_aq_desc chip{};
        // The offset runs from 16 to 28 one byte at a time, thirteen passes, and 28 is the last at
        // which four bytes still end at 32. Offsets such as 17 are not multiples of four, so the
        // accessors of both sides must cope with unaligned places. Adding the offset gives each
        // pass its own value: 0xA1B2C3E4 at 16 and 0xA1B2C3F0 at 28.
        fty_aq_set32(&chip, at, 0xA1B2C3D4u + at);
        // Zeroed as well, so the value read below can have come from nowhere but the copy.
        fm::AqDesc model{};
        // The copies below take their length from one object and write into the other, so unequal
        // sizes would read or write past an end. Stating it beside them keeps the condition in
        // view of whoever changes them.
        static_assert(sizeof chip == sizeof model);
        // Copying bytes hands the descriptor over as memory shared by driver and device would, and
        // avoids reading one struct through a pointer to another type, which the language does not
        // allow.
        std::memcpy(&model, &chip, sizeof chip);
        // The four bytes of the value differ from one another at each offset, so a reversed byte
        // order or a shift by one byte changes the number read and cannot pass unnoticed.
        EXPECT_EQ(fm::DescGet32(&model, at), 0xA1B2C3D4u + at) << at;
        // Now the other way, as when the model fills in a completion. The 16-bit value overwrites
        // half of the pattern at the same offset, and since it is the offset itself, at most 28,
        // the cast loses nothing.
        fm::DescSet16(&model, at, static_cast<uint16_t>(at));
        // The whole descriptor goes back over the chip code's copy, which until now still held the
        // 32-bit pattern at this offset.
        std::memcpy(&chip, &model, sizeof chip);
        // Stale bytes could not satisfy this, as two neighbouring bytes of the old pattern do not
        // make a number as small as the offset. A disagreement on byte order would show too: 16
        // would come back as 4096.
        EXPECT_EQ(fty_aq_get16(&chip, at), at) << at;
    }
}

// Compares the device id tables three ways: as rows, as the answer each side's lookup gives for
// every 16-bit id, and by the names of single boards. Equal rows do not prove that the two lookups
// use them alike, and neither check shows that a named constant stands for the same board on both
// sides.
TEST(FtyModelConstants, TheModelsDeviceIdsAreTheChipCodesRowForRow) {
    // The chip code's table leads: its size bounds the loop below and its rows are the ones the
    // model's are measured against.
    const auto chip = fty_device_id_runs();
    const auto model = fm::DeviceIdRuns();
    // This has to be an ASSERT, because the loop indexes both tables up to the chip code's size
    // and would run past the end of a shorter model table. It also means that a run split in two
    // on one side fails here, even if the ids covered are the same.
    ASSERT_EQ(chip.size(), model.size());
    for (size_t i = 0; i < chip.size(); ++i) {
        // Adds the row number to a failure, since the three checks below read the same for every
        // row. Rows are matched by index, so the same runs listed in another order count as a
        // difference.
        SCOPED_TRACE(i);
        EXPECT_EQ(chip[i].first, model[i].first);
        // Checked apart from first, so a run that begins at the right id but reaches too far or
        // stops short is told from one that is misplaced.
        EXPECT_EQ(chip[i].count, model[i].count);
        // The MAC types are two separate enums, so both are brought to uint32_t and compared by
        // number. The enumerators must therefore keep equal values on both sides; renaming one is
        // harmless, renumbering one is not.
        EXPECT_EQ(static_cast<uint32_t>(chip[i].mac_type), static_cast<uint32_t>(model[i].macType));
    }
    // Every id has one MAC type on both sides: the model's none is the chip code's generic.
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        // The loop variable is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and
        // the loop would not end. Within the loop id stays at or below 0xFFFF, so the cast keeps
        // its value for all 65536 ids.
        const fty_mac_type c = fty_mac_type_of_device(static_cast<uint16_t>(id));
        // The same id put to the model's lookup. Ids that belong to no run matter as much as the
        // listed ones, since the sweep also shows that neither side claims an id the other does
        // not know.
        const fm::MacType m = fm::MacTypeOfDevice(static_cast<uint16_t>(id));
        // The chip code's generic type is turned into 0 before comparing, so an id that gives
        // FTY_MAC_GENERIC must give the model's type numbered 0; the other types must match number
        // for number. ASSERT ends the sweep at the first difference, where EXPECT could print
        // thousands of lines for one misplaced run. The id is shown in hex, the usual form of PCI
        // device ids.
        ASSERT_EQ(c == FTY_MAC_GENERIC ? 0u : static_cast<uint32_t>(c), static_cast<uint32_t>(m))
            << std::hex << id;
    }
    // Ties the names of single boards together, which the table and the sweep cannot do, as they
    // see numbers alone. Two board constants exchanged on one side would leave both of those
    // checks passing and fail here.
    const struct {
        const char* name;
        // Sixteen bits, the width of a PCI device id. A constant above 0xFFFF would be a narrowing
        // conversion in the braces below and would not compile, so nothing is cut off before the
        // comparison.
        uint16_t chip;
        uint16_t model;
    } boards[] = {
        {"FTY_DEVID_ZORVA_QSFP", FTY_DEVID_ZORVA_QSFP, fm::kDevIdZorvaQsfp},
        {"FTY_DEVID_COPPER_2", FTY_DEVID_COPPER_2, fm::kDevIdCopper2},
        {"FTY_DEVID_VORN_1", FTY_DEVID_VORN_1, fm::kDevIdVorn1},
        {"FTY_DEVID_VORN_2", FTY_DEVID_VORN_2, fm::kDevIdVorn2},
        {"FTY_DEVID_PHYFLASH_2", FTY_DEVID_PHYFLASH_2, fm::kDevIdPhyFlash2},
        {"FTY_DEVID_PHYEEPROM", FTY_DEVID_PHYEEPROM, fm::kDevIdPhyEeprom},
        {"FTY_DEVID_MODULE9_1", FTY_DEVID_MODULE9_1, fm::kDevIdModule9First},
        {"FTY_DEVID_MODULE9_2", FTY_DEVID_MODULE9_2, fm::kDevIdModule9Second},
    };
    // Each board is checked even after a mismatch, and the message carries the chip code's name
    // for it. Tests that create an adapter by one of the model's names rely on the chip code
    // knowing the same id by its own.
    for (const auto& b : boards) EXPECT_EQ(b.chip, b.model) << b.name;
}

}  // namespace
