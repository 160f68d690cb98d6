// The entry of the 40 GbE adapters in the core's module table: the eleven module operations,
// over the adapter module's support test, MAC-type rule and open (fty_i), and the family's
// branding texts.
#include "chipcode/fty/fty_devids.h"
#include "pax/adapters/module5/fty_i.h"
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
    {kVendor, FTY_DEVID_ZORVA_EMU, kAny, kAny, 0xFF, "Korvash Ethernet Controller Z40 (emulation)"},
    {kVendor, FTY_DEVID_ZORVA_SFP, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller Z40 for 10GbE SFP+"},
    {kVendor, FTY_DEVID_NVMCFG_1, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller Z40 for 10GbE KX4"},
    {kVendor, FTY_DEVID_NVMCFG_2, kAny, kAny, 0xFF, "Korvash Ethernet Controller Z40 for 10GbE KR"},
    {kVendor, FTY_DEVID_ZORVA_QSFP, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller Z40 for 40GbE QSFP+"},
    {kVendor, FTY_DEVID_NVMCFG_3, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller Z40 for 40GbE KR4"},
    {kVendor, FTY_DEVID_COPPER_1, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller Z40 for 10GBASE-T"},
    {kVendor, FTY_DEVID_ALTRAM_1, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller Z40 for 10GbE backplane"},
    {kVendor, FTY_DEVID_ALTRAM_2, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller Z40 for 20GbE backplane"},
    {kVendor, FTY_DEVID_COPPER_2, kAny, kAny, 0xFF, "Korvash Ethernet Controller Z40 for 1GBASE-T"},
    {kVendor, FTY_DEVID_VORN_1, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller Z40 for 10GbE SFP+ (external PHY)"},
    {kVendor, FTY_DEVID_VORN_2, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller Z40 for 40GbE QSFP+ (external PHY)"},
    {kVendor, FTY_DEVID_PHYFLASH_1, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller Z40 for 10GBASE-T (PHY flash)"},
    {kVendor, FTY_DEVID_PHYFLASH_2, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller Z40 for 2.5GBASE-T"},
    {kVendor, FTY_DEVID_PHYEEPROM, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller Z40 for 10GbE (PHY EEPROM)"},
    {kVendor, FTY_DEVID_ZORVA_BACKPLANE, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller Z40 for 40GbE backplane"},
    {kVendor, FTY_DEVID_MODULE9_2, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller Z40 for 25GbE backplane"},
    {kVendor, FTY_DEVID_KELVANE_A, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller K25 for 25GbE backplane"},
    {kVendor, FTY_DEVID_KELVANE_QSFP, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller K25 for 50GbE QSFP28"},
    {kVendor, FTY_DEVID_KELVANE_SFP, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller K25 for 25GbE SFP28"},
    {kVendor, FTY_DEVID_KELVANE_EMU, kAny, kAny, 0xFF,
     "Korvash Ethernet Controller K25 (emulation)"},
    {kAny, kAny, kAny, kAny, 0xFF, PAX_UNKNOWN_DEVICE_TEXT},
};
constexpr uint32_t kBrandingRows = sizeof kBranding / sizeof kBranding[0];

}  // namespace

PAX_DEFINE_HEADER_MODULE(5, _PaxFtyIsDeviceSupported, _PaxFtyGetMacTypeFromPci,
                         _PaxFtyInitializeAdapter, kBranding, kBrandingRows)

bool PaxModule5IsDeviceInScanClass(const PaxDeviceLocation* location) {
    if (location == nullptr) return false;
    PAX_DEVICE device{};
    if (PaxGetDeviceInformation(*location, &device) != PAX_SUCCESS) return false;
    return fty_is_scan_class_device(device.DeviceId);
}
