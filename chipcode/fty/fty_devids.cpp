// The 40 GbE MAC-type table and the lists of ids the chip code and the adapter module test by
// role; fty_devids.h holds the ids themselves and declares these look-ups.
#include "chipcode/fty/fty_devids.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

constexpr fty_device_id_run kDeviceIdRuns[] = {
    {0x3B40, 1, FTY_MAC_ZORVA},   {0x3B42, 3, FTY_MAC_ZORVA},   {0x3B50, 12, FTY_MAC_ZORVA},
    {0x3B60, 1, FTY_MAC_ZORVA},   {0x3B70, 1, FTY_MAC_KELVANE}, {0x3B72, 1, FTY_MAC_KELVANE},
    {0x3B80, 6, FTY_MAC_KELVANE}, {0x3B8A, 1, FTY_MAC_KELVANE},
};

constexpr uint16_t kSlowPlatformIds[] = {FTY_DEVID_ZORVA_EMU, FTY_DEVID_KELVANE_EMU,
                                         FTY_DEVID_OTHER_EMU_1, FTY_DEVID_OTHER_EMU_2};
constexpr uint16_t kLongTimeoutIds[] = {FTY_DEVID_ZORVA_QSFP, FTY_DEVID_KELVANE_QSFP,
                                        FTY_DEVID_OTHER_LONG};
// A run of three ids, two single ids and a run of five.
constexpr uint16_t kScanClassIds[] = {0x3B42, 0x3B43, 0x3B44, 0x3B40, 0x3B70,
                                      0x3B80, 0x3B81, 0x3B82, 0x3B83, 0x3B84};

constexpr fty_mac_type MacTypeOf(uint16_t device_id) {
    for (const fty_device_id_run& run : kDeviceIdRuns)
        if (device_id >= run.first && device_id < run.first + run.count) return run.mac_type;
    return FTY_MAC_GENERIC;
}

template <size_t N>
constexpr bool IdIn(const uint16_t (&table)[N], uint16_t device_id) {
    return std::find(std::begin(table), std::end(table), device_id) != std::end(table);
}

constexpr uint32_t CountIds(fty_mac_type mac_type) {
    uint32_t n = 0;
    for (const fty_device_id_run& run : kDeviceIdRuns)
        if (run.mac_type == mac_type) n += run.count;
    return n;
}
static_assert(CountIds(FTY_MAC_ZORVA) == 17 && CountIds(FTY_MAC_KELVANE) == 9);
static_assert(MacTypeOf(kSlowPlatformIds[0]) == FTY_MAC_ZORVA &&
              MacTypeOf(kSlowPlatformIds[1]) == FTY_MAC_KELVANE &&
              MacTypeOf(kSlowPlatformIds[2]) == FTY_MAC_GENERIC &&
              MacTypeOf(kSlowPlatformIds[3]) == FTY_MAC_GENERIC);
static_assert(MacTypeOf(kLongTimeoutIds[0]) == FTY_MAC_ZORVA &&
              MacTypeOf(kLongTimeoutIds[1]) == FTY_MAC_KELVANE);

}  // namespace

std::span<const fty_device_id_run> fty_device_id_runs() {
    return kDeviceIdRuns;
}

fty_mac_type fty_mac_type_of_device(uint16_t device_id) {
    return MacTypeOf(device_id);
}

bool fty_is_slow_platform(uint16_t device_id) {
    return IdIn(kSlowPlatformIds, device_id);
}

bool fty_has_long_timeout(uint16_t device_id) {
    return IdIn(kLongTimeoutIds, device_id);
}

bool fty_is_scan_class_device(uint16_t device_id) {
    return IdIn(kScanClassIds, device_id);
}
