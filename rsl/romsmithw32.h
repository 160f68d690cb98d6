// The interface of the update library libromsmithw32: its six exports and the adapter record of
// oem_get_adapter_info, as a firmware-update program sees them.
//
// Strings are zero-terminated UTF-16. Every working export is one complete pass and returns an
// export result (0 success, 1 reboot or power cycle needed, 2 an image equals the adapter's,
// 3 an image is older, no device remained or the image did not fit, 4 device access, 6
// configuration or general error, 7 update error, 8-12 statuses 60-64, 101 inventory failed,
// 102 log file, 103 binary comparison, 200 any other failure).
#pragma once

#include <cstddef>
#include <cstdint>

// One image entry of an adapter record: 647 cells of 32 bits.
struct RSL_ADAPTER_IMAGE_INFO {
    char16_t Kind[256];       // "EPROM", "NVM" or "ROM"
    char16_t FileName[1024];  // the image path after its last separator
    uint32_t InstalledVersion[3];
    uint32_t AvailableVersion[3];
    uint32_t Unused;
};
static_assert(sizeof(RSL_ADAPTER_IMAGE_INFO) == 647 * 4);

constexpr uint32_t RSL_ADAPTER_INFO_MAX_IMAGES = 20;

// One adapter record: 13608 cells of 32 bits (54432 bytes); records follow one another.
struct RSL_ADAPTER_INFO {
    char16_t Branding[1024];
    char16_t ConnectionName[256];
    uint32_t VendorId;
    uint32_t DeviceId;
    uint32_t SubsystemVendorId;
    uint32_t SubsystemId;
    uint32_t PciSegment;
    uint32_t PciBus;
    uint32_t PciDevice;
    uint32_t PciFunction;
    char16_t Port[16];        // always "0"
    char16_t MacAddress[20];  // 12 upper-case hexadecimal digits
    uint32_t ImageCount;      // 0 to 3
    RSL_ADAPTER_IMAGE_INFO Images[RSL_ADAPTER_INFO_MAX_IMAGES];
    uint32_t Reserved;
};
static_assert(sizeof(RSL_ADAPTER_INFO) == 54432);
static_assert(offsetof(RSL_ADAPTER_INFO, VendorId) == 640 * 4);
static_assert(offsetof(RSL_ADAPTER_INFO, Port) == 648 * 4);
static_assert(offsetof(RSL_ADAPTER_INFO, ImageCount) == 666 * 4);
static_assert(offsetof(RSL_ADAPTER_INFO, Images) == 667 * 4);

extern "C" {
using OemDoDiscoveryWithFilesFn = int32_t (*)(const char16_t* discoveryFile,
                                              const char16_t* filePath);
using OemDoFullFlashPciFn = int32_t (*)(const char16_t* firmwareFile, uint8_t force,
                                        int32_t segment, int32_t bus, int32_t device,
                                        int32_t function);
using OemDoFlashWithFileFn = int32_t (*)(const char16_t* discoveryFile,
                                         const char16_t* firmwareFilePath);
// With records null, *count receives the number of adapters; otherwise *count is the number of
// records the caller made room for (the count of the first call) and receives the number
// written, which is never more. A records call whose count is 0 or less is a bad argument: it
// writes no record, sets *count to 0, logs the refusal and returns 3.
using OemGetAdapterInfoFn = int32_t (*)(RSL_ADAPTER_INFO* records, int32_t* count,
                                        const char16_t* firmwareFilePath);
using OemTextForErrorCodeFn = const char16_t* (*)(int32_t code);
using OemGetDebugInfoFn = int32_t (*)(const char16_t* logFile);
}
