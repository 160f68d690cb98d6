// The entry of the 100 GbE adapters in the core's module table: the eleven module operations,
// over the adapter module's support test, MAC-type rule and open (hqd_i), and the family's
// branding texts.
#include "pax/adapters/module7/hqd_i.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint16_t kAny = 0xFFFF;

// The family's branding texts; the last row answers every other device.
const PaxBrandingEntry kBranding[] = {
    {PAX_VENDOR_ID, HQD_DEV_ID_EARLY, kAny, kAny, 0xFF, "Korvash Ethernet Controller H100 (early)"},
    {kAny, kAny, kAny, kAny, 0xFF, PAX_UNKNOWN_DEVICE_TEXT},
};
constexpr uint32_t kBrandingRows = sizeof kBranding / sizeof kBranding[0];

}  // namespace

PAX_DEFINE_HEADER_MODULE(7, _PaxHqdIsDeviceSupported, _PaxHqdGetMacTypeFromPci,
                         _PaxHqdInitializeAdapter, kBranding, kBrandingRows)

bool PaxModule7IsDeviceInScanClass(const PaxDeviceLocation* /*location*/) {
    return true;
}
