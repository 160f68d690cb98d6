// Status words of the adapter access core and the process-wide registry of their texts.
//
// A composed word is severity << 30 | 0x08600000 | facility << 16 | code. Two values are not
// composed: 0 (success) and 1 (a bad argument). The core's own words and texts are present from
// the start; other libraries register theirs with PaxMakeStatusCode when they first return them.
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"

constexpr PaxStatus PAX_SUCCESS = 0;
constexpr PaxStatus PAX_INVALID_PARAMETER = 1;

constexpr uint32_t PAX_SEVERITY_SUCCESS = 0;
constexpr uint32_t PAX_SEVERITY_INFORMATIONAL = 1;
constexpr uint32_t PAX_SEVERITY_WARNING = 2;
constexpr uint32_t PAX_SEVERITY_ERROR = 3;

constexpr uint32_t PAX_FACILITY_CORE = 0xA;         // the core and every adapter family
constexpr uint32_t PAX_FACILITY_DIAGNOSTICS = 0xB;  // adapter list, test engines, test packets
constexpr uint32_t PAX_FACILITY_CONSOLE = 0xC;      // console and utility library
constexpr uint32_t PAX_FACILITY_SIGNATURE = 0xD;    // signed-module check (no registered texts)
constexpr uint32_t PAX_FACILITY_OPROM = 0xE;        // option-ROM and flash-image helpers

// The core's words with their texts, in the order of the pre-filled rows of the registry.
// X(name, word, text)
#define PAX_CORE_STATUS_LIST(X)                                                                    \
    X(PAX_NOT_ENOUGH_SPACE, 0xC86A0002u, "Not enough space")                                       \
    X(PAX_NOT_IMPLEMENTED, 0xC86A0003u, "Not Implemented")                                         \
    X(PAX_TIMEOUT_ERROR, 0xC86A0004u, "Timeout Error")                                             \
    X(PAX_FEATURE_NOT_ENABLED_IN_HW, 0xC86A0005u, "Feature not enabled in HW")                     \
    X(PAX_CONFIGURATION_FAILED, 0xC86A0006u, "Configuration failed")                               \
    X(PAX_FEATURE_NOT_SUPPORTED_IN_MODE, 0xC86A0007u, "Feature is not supported in current mode")  \
    X(PAX_STATUS_NOT_SET, 0xC86A0008u, "Status not set")                                           \
    X(PAX_AQ_INIT_FAILED, 0xC86A0A00u, "Admin Queue initialization failed")                        \
    X(PAX_AQ_ALREADY_INITIALIZED, 0xC86A0A01u, "Admin Queue is already initialized")               \
    X(PAX_AQ_COMMAND_FAILED, 0xC86A0A02u, "Admin Queue command failed")                            \
    X(PAX_AQ_SEND_COMMAND_FAILED, 0xC86A0A03u, "Send Admin Queue command failed")                  \
    X(PAX_AQ_COMMAND_TIMEOUT, 0xC86A0A04u, "Admin Queue command timeout")                          \
    X(PAX_AQ_API_VERSION_NOT_SUPPORTED, 0xC86A0A05u,                                               \
      "Admin Queue API version is not supported by this software")                                 \
    X(PAX_TOOLS_AQ_INIT_FAILED, 0xC86A0AD0u,                                                       \
      "Tools Admin Queue initialization failed. Queue may be in use")                              \
    X(PAX_INITIALIZATION_FAILED, 0xC86A8001u, "Initialization Failed")                             \
    X(PAX_IO_FAILURE, 0xC86A8002u, "IO Failure")                                                   \
    X(PAX_MEMORY_MAP_ADDRESS_IN_USE, 0xC86A8003u, "Memory Map Address In Use")                     \
    X(PAX_MEMORY_MAPPING_FAILED, 0xC86A8004u, "Memory Mapping Failed")                             \
    X(PAX_MEMORY_MAP_ADDRESS_NOT_MAPPED, 0xC86A8005u, "Memory Map Address Not Mapped")             \
    X(PAX_INVALID_IRQ_VECTOR, 0xC86A8006u, "Invalid IRQ Vector")                                   \
    X(PAX_IRQ_VECTOR_INIT_FAILED, 0xC86A8007u, "IRQ Vector Init Failed")                           \
    X(PAX_SPINLOCK_FAILURE, 0xC86A8008u, "Spinlock Failure")                                       \
    X(PAX_ACCESS_DENIED, 0xC86A8009u, "Access Denied")                                             \
    X(PAX_NO_DEBUG_PRINT_SUPPORT, 0xC86A800Au, "No Debug Print Support")                           \
    X(PAX_DEBUG_PRINT_FAILED, 0xC86A800Bu, "Debug Print Failed")                                   \
    X(PAX_TIMER_CALLBACK_FAILED, 0xC86A800Cu, "Timer Callback Failed")                             \
    X(PAX_NO_PCI_MEMORY_RESOURCES, 0xC86A800Eu, "No PCI memory resources assigned by BIOS or OS!") \
    X(PAX_INCORRECT_OS, 0xC86A800Fu, "Incorrect OS")                                               \
    X(PAX_DEBUG_STACK_FULL, 0xC86A8010u, "Debug Stack Space Is Full")                              \
    X(PAX_THREAD_CREATE_FAILED, 0xC86A8011u, "Failed to Create Thread")                            \
    X(PAX_INIT_FAILED_UNLOAD_DRIVER, 0xC86A8012u,                                                  \
      "Initialization Failed. Please unload device driver")                                        \
    X(PAX_INIT_IN_DLM_FAILED, 0xC86A8013u,                                                         \
      "Initialization in DLM Failed. Not capable device driver")                                   \
    X(PAX_BASE_DRIVER_CANNOT_UNLOAD, 0xC86A8014u, "Base driver cannot be unloaded.")               \
    X(PAX_DRIVER_ALREADY_IN_USE, 0xC86A8015u, "Driver is already in use.")                         \
    X(PAX_BASE_DRIVER_CANNOT_LOAD, 0xC86A8016u, "Base driver cannot be loaded.")                   \
    X(PAX_INVALID_PCI_SLOT, 0xC86A4002u, "Invalid PCI Slot")                                       \
    X(PAX_PCI_CONFIG_NOT_AVAILABLE, 0xC86A4003u, "PCI Config is not available")                    \
    X(PAX_NOT_VALID_PCI_SLOT, 0xC86A4006u, "Not a valid PCI slot")                                 \
    X(PAX_INVALID_BUS, 0xC86A4007u, "Invalid bus")                                                 \
    X(PAX_PCI_CAPABILITY_NOT_FOUND, 0xC86A4008u, "PCI Capability not found")                       \
    X(PAX_IO_DRIVER_CALL_FAILED, 0xC86A4009u, "IO Driver Call failed")                             \
    X(PAX_NO_USABLE_DMA_CONFIGURATION, 0xC86A4010u, "No usable DMA configuration")                 \
    X(PAX_PCI_DEVICE_IN_D3, 0xC86A4011u, "PCI Device in D3 state")                                 \
    X(PAX_XFAB_ACCESS_FAILED, 0xC86A4012u, "XFAB access failed")                                   \
    X(PAX_CANNOT_READ_DEVICE_LIST, 0xC86A4013u, "Cannot read device list")                         \
    X(PAX_INVALID_ADAPTER_HANDLE, 0xC86A2001u, "Adapter handle is invalid")                        \
    X(PAX_ADAPTER_INIT_FAILED, 0xC86A2002u, "Adapter initialization failed")                       \
    X(PAX_ADAPTER_START_REQUIRED, 0xC86A2003u, "Adapter start required for this operation")        \
    X(PAX_ADAPTER_STOP_FAILED, 0xC86A2004u, "Adapter stop failed")                                 \
    X(PAX_ADAPTER_RESET_FAILED, 0xC86A2005u, "Adapter reset failed")                               \
    X(PAX_INVALID_MAC_REGISTER, 0xC86A2006u, "Invalid MAC register")                               \
    X(PAX_INVALID_PHY_REGISTER, 0xC86A2007u, "Invalid PHY register")                               \
    X(PAX_ADAPTER_NO_LINK, 0xC86A2008u, "Adapter has no link")                                     \
    X(PAX_ADAPTER_NO_EEPROM, 0xC86A2009u, "Adapter has no EEPROM")                                 \
    X(PAX_EEPROM_INDEX_OUT_OF_RANGE, 0xC86A200Au, "EEPROM index is bad or out of range")           \
    X(PAX_EEPROM_IMAGE_BAD, 0xC86A200Bu, "EEPROM image is bad")                                    \
    X(PAX_EEPROM_WRITE_FAILURE, 0xC86A200Cu, "EEPROM write failure")                               \
    X(PAX_FLASH_DOES_NOT_EXIST, 0xC86A200Du, "Flash does not exist")                               \
    X(PAX_FLASH_ID_UNKNOWN, 0x086A200Eu, "Flash ID is unknown")                                    \
    X(PAX_FLASH_INDEX_OUT_OF_RANGE, 0xC86A200Fu, "Flash index is bad or out of range")             \
    X(PAX_FLASH_IMAGE_BAD, 0xC86A2010u, "Flash image is bad")                                      \
    X(PAX_ADAPTER_HANDLE_IN_USE, 0xC86A2012u, "Adapter handle is in use")                          \
    X(PAX_RESOURCE_ALLOCATION_FAILED, 0xC86A2013u, "Resource allocation failed")                   \
    X(PAX_RESOURCE_UNAVAILABLE, 0xC86A2014u, "Resource is unavailable")                            \
    X(PAX_DRIVER_CONNECTION_FAILED, 0xC86A2015u, "Connection to driver failed")                    \
    X(PAX_INVALID_DRIVER_HANDLE, 0xC86A2016u, "Invalid Driver Handle")                             \
    X(PAX_IOCTL_FAILED, 0xC86A2017u, "IOCTL to driver failed")                                     \
    X(PAX_IOCTL_INVALID_FUNCTION_ID, 0xC86A2018u, "IOCTL to invalid function ID")                  \
    X(PAX_HARDWARE_FAILURE, 0xC86A2019u, "Hardware Failure")                                       \
    X(PAX_ADAPTER_ALREADY_IN_USE, 0xC86A201Au, "Adapter is already in use")                        \
    X(PAX_EEPROM_SIZE_INCORRECT, 0xC86A201Bu, "EEPROM size is incorrect")                          \
    X(PAX_HOST_INTERFACE_COMMAND_FAILURE, 0xC86A201Cu, "Host interface command failure")           \
    X(PAX_EEPROM_SIZE_WRITE_FAILED, 0xC86A201Du, "Writing of EEPROM size failed")                  \
    X(PAX_MODULE_NO_VALIDITY_SIGNATURE, 0xC86A201Eu, "Module does not contain validity signature") \
    X(PAX_WRONG_MODULE_FOR_DEVICE, 0xC86A201Fu, "This module does not support this device")        \
    X(PAX_OS_DRIVER_MUST_BE_UNLOADED, 0xC86A2020u,                                                 \
      "OS Device driver must be unloaded for this operation")                                      \
    X(PAX_OS_DRIVER_RELOAD_FAILED, 0xC86A2021u, "The OS device driver could not be reloaded")      \
    X(PAX_PACKET_TOO_LARGE, 0xC86A2022u, "The packet size is too large for this adapter")          \
    X(PAX_NO_RECEIVE_PENDING, 0xC86A2023u, "No receive is pending")                                \
    X(PAX_TRANSMIT_TIMEOUT, 0xC86A2024u, "Transmit packet timed out")                              \
    X(PAX_FLASH_ERASE_FAILED, 0xC86A2025u, "Flash could not be erased")                            \
    X(PAX_FEATURE_NOT_SUPPORTED, 0xC86A2026u, "The adapter does not support this feature")         \
    X(PAX_HEAD_WRITEBACK_FAILED, 0xC86A2027u, "Head Writeback failed")                             \
    X(PAX_ADAPTER_IN_USE_FOR_ISCSI, 0xC86A2028u,                                                   \
      "Adapter is in use for iSCSI and cannot be initialized")                                     \
    X(PAX_EEPROM_READ_FAILED, 0xC86A2029u, "Failed to read EEPROM or EEPROM image.")               \
    X(PAX_MNG_CRC_CALCULATION_FAILED, 0xC86A202Au,                                                 \
      "Failed to calculate Manageability CRC/Checksum.")                                           \
    X(PAX_ASF1_CRC_VALIDATION_FAILED, 0xC86A202Bu, "ASF1 CRC validation failed.")                  \
    X(PAX_ASF2_CHECKSUM_VALIDATION_FAILED, 0xC86A202Cu, "ASF2 Checksum validation failed.")        \
    X(PAX_MNG_CHECKSUM_CALCULATION_FAILED, 0xC86A202Du,                                            \
      "Failed to calculate Manageability CRC/Checksum.")                                           \
    X(PAX_RESOURCE_PARTIALLY_ALLOCATED, 0xC86A202Eu,                                               \
      "Resource allocation succeeded but allocated less than requested.")                          \
    X(PAX_REGISTER_TEST_FAILED, 0xC86A202Fu, "The register test for some value failed.")           \
    X(PAX_NO_TIMESTAMP, 0xC86A2030u, "No timestamp found")                                         \
    X(PAX_FLASH_NOT_MAPPED, 0xC86A2031u, "Flash is not mapped in the memory BAR")                  \
    X(PAX_HMC_NOT_INITIALIZED, 0xC86A2032u, "HMC is not initialized")                              \
    X(PAX_HMC_PAGE_NOT_ALLOCATED, 0xC86A2033u, "Requested HMC page is not allocated")              \
    X(PAX_HMC_PAGE_NOT_VALID, 0xC86A2034u, "Requested HMC page is not marked valid")               \
    X(PAX_FLASH_REGION_PROTECTED, 0xC86A2035u, "Flash region protected")                           \
    X(PAX_FLASH_REGION_EMPTY, 0xC86A2036u, "Flash region empty")                                   \
    X(PAX_EEPROM_MERGE_FAILED, 0xC86A2037u, "Cannot merge EEPROM images")                          \
    X(PAX_SHADOW_RAM_POINTERS_CORRUPTED, 0xC86A2038u, "Pointers in Shadow RAM are corrupted")      \
    X(PAX_FLASH_IMAGE_AUTHENTICATION_FAILED, 0xC86A2039u, "FLASHimage authentication failed")      \
    X(PAX_FIRMWARE_AUTHENTICATION_FAILED, 0xC86A203Au,                                             \
      "Current firmware authentication failed - try performing full power cycle")                  \
    X(PAX_FIRMWARE_AUTHENTICATION_TIMEOUT, 0xC86A203Bu, "Firmware authentication timeout")         \
    X(PAX_MPHY_READ_FAILED, 0xC86A203Cu, "mPHY reading failed")                                    \
    X(PAX_MPHY_WRITE_FAILED, 0xC86A203Du, "mPHY writing failed")                                   \
    X(PAX_RO_WORD_WRITE_FAILED, 0xC86A203Eu, "Attempt to write RO word failed")                    \
    X(PAX_FLASH_TOO_SMALL, 0xC86A203Fu, "Flash device is too small for this image")                \
    X(PAX_ALTRAM_READ_FAILED, 0xC86A2040u, "AltRAM read failed")                                   \
    X(PAX_ALTRAM_WRITE_FAILED, 0xC86A2041u, "AltRAM write failed")                                 \
    X(PAX_FIRMWARE_CRC_CALCULATION_FAILED, 0xC86A2042u,                                            \
      "Failed to calculate Firmware CRC/Checksum.")                                                \
    X(PAX_FIRMWARE_CHECKSUM_VALIDATION_FAILED, 0xC86A2043u,                                        \
      "Firmware Checksum validation failed.")                                                      \
    X(PAX_UPDATE_IN_PROGRESS, 0xC86A2044u,                                                         \
      "Different instance of image update in progress, retry again later or try performing full "  \
      "power cycle")                                                                               \
    X(PAX_FLASH_BUSY, 0xC86A2045u, "Flash is busy.")                                               \
    X(PAX_FLASH_READ_ACTIVE, 0x086A2046u, "Flash reading process is active.")                      \
    X(PAX_FLASH_WRITE_ACTIVE, 0x086A2047u, "Flash writing process is active.")                     \
    X(PAX_UNKNOWN_BASE_DRIVER_NAME, 0xC86A2048u, "Unknown base driver name")                       \
    X(PAX_BASE_DRIVER_VERSION_NOT_FOUND, 0xC86A2049u, "Base driver version not found")             \
    X(PAX_BASE_DRIVER_NOT_FOUND, 0xC86A2050u, "Base driver not found")                             \
    X(PAX_FLASH_WRITE_FAILED, 0xC86A2051u, "Flash write failed")                                   \
    X(PAX_FLASH_READ_FAILED, 0xC86A2052u, "Flash read failed")                                     \
    X(PAX_FLASH_CHIP_NOT_SUPPORTED, 0xC86A2053u, "Flash chip is not supported with this function") \
    X(PAX_REGISTER_ACCESS_FAILED, 0xC86A2054u, "Cannot access to registers")                       \
    X(PAX_BAR_READ_FAILED, 0xC86A2055u, "Cannot read BAR address")                                 \
    X(PAX_NVM_UPDATE_FAILED, 0xC86A2FFFu, "NVM Image/Module update failed.")                       \
    X(PAX_RSDP_TABLE_NOT_FOUND, 0xC86A1001u, "RSDP BIOS Table was not found")                      \
    X(PAX_ACPI_TABLE_NOT_FOUND, 0xC86A1002u, "ACPI BIOS Table was not found")                      \
    X(PAX_PCIE_TABLE_NOT_FOUND, 0xC86A1003u, "PCIE BIOS Table was not found")                      \
    X(PAX_QUEUE_DISABLE_FAILED, 0xC86A1004u, "Failed to disable the queue")                        \
    X(PAX_QUEUE_ENABLE_FAILED, 0xC86A1005u, "Failed to enable the queue")                          \
    X(PAX_PROTECTION_DOMAIN_MISMATCH, 0xC86A1007u, "Protection Domain Mismatch")                   \
    X(PAX_OTP_CANNOT_BE_UPDATED, 0xC86A1008u, "OTP can't be updated")                              \
    X(PAX_OTP_ACCESS_FAILED, 0xC86A1009u, "OTP access failed.")                                    \
    X(PAX_SFP_EEPROM_ACCESS_FAILED, 0xC86A100Au, "SFP EEPROM access failed.")                      \
    X(PAX_ICSP_NOT_ENABLED, 0xC86A100Bu, "ICSP Protocol is not enabled.")                          \
    X(PAX_UNKNOWN_MICROCONTROLLER_ID, 0xC86A100Cu, "Unknown Microcontroller Device ID.")           \
    X(PAX_PHY_MODE_NOT_SUPPORTED, 0xC86A100Du, "Current PHY mode is not supported.")               \
    X(PAX_HOST_INTERFACE_SEND_FAILED, 0xC86A1010u, "Host interface send command failed")

#define PAX_DECLARE_STATUS(name, word, text) constexpr PaxStatus name = word;
PAX_CORE_STATUS_LIST(PAX_DECLARE_STATUS)
#undef PAX_DECLARE_STATUS

// One row of the text registry. The text is a constant the registry neither owns nor copies.
struct PaxStatusTextEntry {
    uint8_t Used;  // 1 when the row holds a registration
    PaxStatus Code;
    const char* Text;
};

constexpr uint32_t PAX_STATUS_TEXT_ROWS = 1000;
constexpr uint32_t PAX_CORE_STATUS_COUNT = 137;  // rows filled from the start

// Composes a word and registers its text at first use; the first text registered for a word
// stays for the life of the process. Always returns the composed word, also when the registry is
// full. Safe to call from several threads at once.
PaxStatus PaxMakeStatusCode(uint32_t severity, uint32_t facility, uint32_t code, const char* text);

// "Success" for 0, "A parameter was invalid" for 1, else the text registered for that exact
// word, else null.
const char* PaxGetStatusCodeText(PaxStatus status);
