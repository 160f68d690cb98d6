// The entry of the switch host interface in the core's module table: the eleven module
// operations, over the adapter module's MAC-type decision and open (swq_i).
#include "chipcode/swq/swq_devids.h"
#include "pax/adapters/module6/swq_i.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint16_t kVendor = PAX_VENDOR_ID;
constexpr uint16_t kAny = 0xFFFF;

// The family's branding texts by device id; the last row answers every other device.
const PaxBrandingEntry kBranding[] = {
    {kVendor, SWQ_DEVID_PF_QSFP, kAny, kAny, 0xFF, "Korvash Switch Host Interface S100 for QSFP"},
    {kVendor, SWQ_DEVID_PF_SFP, kAny, kAny, 0xFF, "Korvash Switch Host Interface S100 for SFP"},
    {kVendor, SWQ_DEVID_PF_BP, kAny, kAny, 0xFF,
     "Korvash Switch Host Interface S100 for backplane"},
    {kVendor, SWQ_DEVID_VF, kAny, kAny, 0xFF,
     "Korvash Switch Host Interface S100 Virtual Function"},
    {kAny, kAny, kAny, kAny, 0xFF, PAX_UNKNOWN_DEVICE_TEXT},
};
constexpr uint32_t kBrandingRows = sizeof kBranding / sizeof kBranding[0];

}  // namespace

PAX_DEFINE_HEADER_MODULE(6, _PaxSwqIsDeviceSupported, _PaxSwqGetMacTypeFromPci,
                         _PaxSwqInitializeAdapter, kBranding, kBrandingRows)

bool PaxModule6IsDeviceInScanClass(const PaxDeviceLocation* /*location*/) {
    return false;
}
