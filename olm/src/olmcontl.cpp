// The screens that work on adapters: choosing the adapter (or one of its virtual functions) from
// the adapter list, with the hot keys that blink an adapter's LED and make a location report
// another device id. The register screens are in olmcontl_registers.cpp, the memory buffer
// editor and the PCI configuration displays in olmcontl_memory.cpp, the debug-print options in
// olmcontl_debug.cpp; what they share is in olmcontl_shared.h.
#include "olm/src/olmcontl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dgn/src/dgnlist.h"
#include "olm/src/olm.h"
#include "olm/src/olmcontl_shared.h"
#include "olm/src/olmui.h"
#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "platform/base/root.h"

using namespace olmcontl;

namespace {

constexpr uint32_t kMaximumDevices = 254;
constexpr uint32_t kBrandingSize = 256;

uint8_t g_alwaysAsk = 0;
uint8_t g_impersonation = 0;
uint8_t g_refresh = 0;

const char* const kClassNames[] = {
    "Legacy Device",      "Mass storage controller",
    "Network Controller", "Display Adapter",
    "Multimedia Device",  "Memory Controller",
    "Bridge Device",      "Simple Communication Controller",
    "System Device",      "USB Device",
};

std::string Branding(const PaxDeviceLocation* location) {
    char text[kBrandingSize] = {};
    uint32_t length = kBrandingSize;
    if (PaxGetDeviceBrandingString(location, text, &length) != PAX_SUCCESS) return "Unknown Device";
    return text;
}

struct DeviceLine {
    uint32_t number;  // from 1
    std::string name;
    uint16_t vendor, device;
    uint32_t locationWord;
    uint32_t baseClass;
    bool inUse;
};

// A list line that starts at screen column `column`. A name is padded to its 49 characters; one
// longer than that is shown as far as the line still ends on the 80-column screen and cut there,
// since a line beyond the last column would run into the next row.
std::string FormatLine(const DeviceLine& d, uint32_t column) {
    const uint32_t w = d.locationWord;
    char prefix[16], suffix[48];
    std::snprintf(prefix, sizeof prefix, " %-2.2d) ", static_cast<int>(d.number));
    std::snprintf(suffix, sizeof suffix, " %04X-%04X  %3d:%02d.%01d ", d.vendor, d.device,
                  static_cast<int>(PaxLocationBus(w)), static_cast<int>(PaxLocationDevice(w)),
                  static_cast<int>(PaxLocationFunction(w)));
    const int room = static_cast<int>(kScreenColumns) - static_cast<int>(column) -
                     static_cast<int>(std::strlen(prefix) + std::strlen(suffix));
    std::string name;
    if (!d.inUse && d.name.find("Unknown Device") != std::string::npos) {
        char className[80];
        uint32_t length = sizeof className;
        OlmGetPciClassName(d.baseClass, className, &length);
        char text[80];
        std::snprintf(text, sizeof text, "Unsupported %-37.37s", className);
        name = text;
    } else {
        char text[160];
        std::snprintf(text, sizeof text, "%-49s", d.name.c_str());
        name = text;
    }
    if (room >= 0 && name.size() > static_cast<size_t>(room))
        name.resize(static_cast<size_t>(room));
    return prefix + name + suffix;
}

bool SameFunction(uint32_t a, uint32_t b) {
    return PaxLocationBus(a) == PaxLocationBus(b) && PaxLocationDevice(a) == PaxLocationDevice(b) &&
           PaxLocationFunction(a) == PaxLocationFunction(b);
}

void NoDevices() {
    if (OlmIsFullScreen())
        OlmShowMessage("No devices located");
    else
        OlmWriteLine("\nNo device located\n");
}

// ---- Hot keys of the device menu ----------------------------------------------------------------

struct MenuContext {
    DGN_ADAPTER_LIST_ELEMENT* list;                   // the adapter list (device menu), or null
    const std::vector<PaxDeviceLocation>* locations;  // the virtual functions (their menu)
};

void BlinkHotKey(void* userData, uint32_t selected) {
    auto* context = static_cast<MenuContext*>(userData);
    if (context->list == nullptr) return;  // virtual functions have no node to open
    DGN_ADAPTER_NODE* node = DgnGetNthAdapter(context->list, static_cast<int32_t>(selected));
    if (node == nullptr) return;
    PaxDeviceLocation* location = DgnGetAdapterPciLocation(node);
    if (!PaxIsSupportedDevice(location)) {
        OlmShowMessage("This device is not a supported network adapter");
        return;
    }
    if (_DgnGetAdapterHandle(node) != nullptr) return;
    if (_DgnInitializeAdapterNode(*location, nullptr, 1, 0, node) != PAX_SUCCESS ||
        _DgnGetAdapterHandle(node) == nullptr) {
        OlmShowError("Adapter could not be initialized for blinking");
        DgnReleaseAdapter(node);
        return;
    }
    PaxAdapterHandle handle = _DgnGetAdapterHandle(node);
    OlmShowTextWindow("Blinking Adapter, press [ESC] to stop..", 0, 0, 255, 255);
    const uint32_t mac = PaxGetAdapterMacType(handle);
    if (mac == GQB_LIB_TELVO || (mac == GQB_LIB_SABRI && PaxGetMediaType(handle) == 3)) {
        PaxBlinkAllAdapterLeds(handle, 1, 250);
    } else {
        for (int i = 0; i < 10; ++i) {
            PaxBlinkAdapterLeds(handle, 1, 250);
            OLM_KEY key{};
            if (OlmGetKeystrokeWithHotKeys(&key) == 0 && key.IsCharacter == 0 &&
                key.Code == OLM_KEY_CODE_ESCAPE)
                break;
        }
    }
    OlmHideTextWindow();
    DgnReleaseAdapter(node);
}

void ImpersonateHotKey(void* userData, uint32_t selected) {
    auto* context = static_cast<MenuContext*>(userData);
    if (context->list == nullptr) return;
    DGN_ADAPTER_NODE* node = DgnGetNthAdapter(context->list, static_cast<int32_t>(selected));
    PCI_DEVICE* info = node != nullptr ? DgnGetAdapterDeviceInfo(node) : nullptr;
    if (info == nullptr) return;
    char current[8];
    std::snprintf(current, sizeof current, "%04X", info->DeviceId);
    const char* answer = OlmInputBox(
        "Please enter the device ID to substitute (Vendor ID will be automatically set to the "
        "chip maker's vendor id)\n\nCommon IDs - E1B0 gigabit, E1F0 gigabit flash, 3A30 10 "
        "GbE, 3A40 10 GbE, 3B50 40 GbE:",
        current, 2, 0);
    if (answer[0] != '\0') {
        const uint16_t id = static_cast<uint16_t>(OlmHexStringToUint64(answer));
        if (id != info->DeviceId || info->VendorId != PAX_VENDOR_ID) {
            PaxImpersonateDeviceId(DgnGetAdapterPciLocation(node), id, info);
            OlmShowMessage(
                "The device has been set to device id 0x%04x. Press [ESC] at the device selection "
                "screen if you wish to refresh the device listing",
                id);
        }
    }
    g_refresh = 1;
}

// The device (or virtual-function) menu: the answer, 255 for Escape.
uint8_t DeviceMenu(const std::vector<DeviceLine>& lines, const char* titleFew,
                   const char* titleMany, MenuContext* context) {
    OlmPrepareScreen();
    OLM_MENU menu;
    if (OlmInitMenu(&menu) != 0) return OLM_MENU_INSERT;
    menu.Centred = 0;
    menu.FrameFlag = 0;
    menu.Row = 3;
    menu.Column = 1;
    OlmEnableMenuHotKeys(&menu, 1);
    OlmSetMenuPageSize(&menu, 17, 0);
    char title[80];
    if (lines.size() < 18)
        std::snprintf(title, sizeof title, "%s", titleFew);
    else
        std::snprintf(title, sizeof title, titleMany, static_cast<int>(lines.size()));
    OlmSetMenuTitle(&menu, title);

    const OLM_COLOR_SCHEME* s = OlmGetColorScheme();
    const uint32_t d = std::min<uint32_t>(static_cast<uint32_t>(lines.size()) + 1, 18);
    OLM_WINDOW w{};
    w.Top = static_cast<uint8_t>(menu.Row - 1);
    w.Left = menu.Column;
    w.Right = static_cast<uint8_t>(s->ShadowFlag != 0 ? 78 : 77);
    w.Bottom = static_cast<uint8_t>(s->ShadowFlag != 0 ? d + 5 : d + 4);
    w.UseScheme = 1;
    w.Title = title;
    OlmDrawWindow(&w);
    const int32_t fg = OlmGetForegroundColor(), bg = OlmGetBackgroundColor();
    OlmSetForegroundColor(s->HotKeyForeground);
    OlmSetBackgroundColor(s->WindowBackground);
    OlmPrintAt(3, 3, "Num Description                                       Device-Id  Location");
    OlmPrintAt(
        static_cast<uint8_t>(OlmGetBottomRow()), 1, "%s",
        g_impersonation != 0
            ? " Select = Up/Down/[Enter]   Exit = X    Blink Adapter = B   Impersonate = I  "
            : "    Select = Up/Down   Action = [Enter]    Exit = X    Blink Adapter = B     ");
    OlmSetForegroundColor(fg);
    OlmSetBackgroundColor(bg);

    OlmAddMenuHotKey(&menu, BlinkHotKey, 'b', context);
    if (g_impersonation != 0) OlmAddMenuHotKey(&menu, ImpersonateHotKey, 'i', context);
    for (const DeviceLine& line : lines) {
        // The menu draws its items one column right of its own.
        if (OlmAddMenuItem(&menu, FormatLine(line, menu.Column + 1u).c_str(), 0, '\0', nullptr) !=
            0) {
            OlmFreeMenu(&menu);
            return OLM_MENU_INSERT;
        }
    }
    std::string exitText = "     Exit";
    exitText.resize(75, ' ');
    OlmAddMenuItem(&menu, exitText.c_str(), 0, 'X', nullptr);
    // Items below the header, one row lower than the menu's own first row.
    uint8_t selection = 0;
    OlmRunMenu(&menu, &selection);
    OlmFreeMenu(&menu);
    return selection;
}

// Line mode: the numbered list and a prompt; the answer, or kMaximumDevices + 1 to leave.
uint32_t DevicePrompt(const std::vector<DeviceLine>& lines) {
    OlmPrepareScreen();
    for (const DeviceLine& line : lines) {
        DeviceLine plain = line;
        plain.inUse = false;
        OlmWriteLine("%s\n", FormatLine(plain, 0).c_str());
    }
    for (;;) {
        OlmWriteLine("\n%s", PaxIsDriverlessMode()
                                 ? "Enter Device Number or 'exit' to quit (Driverless Mode): "
                                 : "Enter Device Number or 'exit' to quit: ");
        char answer[8] = {};
        OlmEditLine(answer, 5, OLM_EDITOR_ANY, 0, 0);
        if (OlmStringCompareNoCase(answer, "exit") == 0 ||
            OlmStringCompareNoCase(answer, "quit") == 0)
            return kMaximumDevices + 1;
        if (OlmIsDecimalString(answer)) {
            const uint32_t n = static_cast<uint32_t>(std::strtoul(answer, nullptr, 10));
            if (n >= 1 && n <= lines.size()) return n - 1;
        }
    }
}

std::vector<DeviceLine> ListLines(DGN_ADAPTER_LIST_ELEMENT* list, uint32_t count,
                                  const PaxDeviceLocation* inUse) {
    std::vector<DeviceLine> lines;
    for (uint32_t i = 0; i < count; ++i) {
        DGN_ADAPTER_NODE* node = DgnGetNthAdapter(list, static_cast<int32_t>(i));
        if (node == nullptr) break;
        PaxDeviceLocation* location = DgnGetAdapterPciLocation(node);
        const PCI_DEVICE* info = DgnGetAdapterDeviceInfo(node);
        DeviceLine line{
            i + 1,           "",   info->VendorId, info->DeviceId, location->LocationWord,
            info->BaseClass, false};
        if (inUse != nullptr && SameFunction(inUse->LocationWord, location->LocationWord)) {
            line.name = "*** Currently in-use adapter - do not select! ***";
            line.inUse = true;
        } else {
            line.name = Branding(location);
        }
        lines.push_back(line);
    }
    return lines;
}

PaxStatus BuildList(uint32_t filterKind, DGN_ADAPTER_LIST_ELEMENT** list, uint32_t* count) {
    if (DgnGenerateAdapterList(filterKind, 0, list) != PAX_SUCCESS && *list == nullptr) return 1;
    *count = DgnGetAdapterCount(*list);
    return 0;
}

}  // namespace

PaxStatus OlmSelectDevice(uint32_t filterKind, const PaxDeviceLocation* inUse,
                          PaxDeviceLocation* out) {
    if (out == nullptr) return 1;
    std::memset(out, 0, sizeof(*out));
    const PaxStatus userExit = OlmMakeStatus(OLM_STATUS_USER_EXIT);
    DGN_ADAPTER_LIST_ELEMENT* list = nullptr;
    uint32_t count = 0;
    if (BuildList(filterKind, &list, &count) != 0) {
        NoDevices();
        return userExit;
    }
    if (count > kMaximumDevices) {
        OlmShowError(
            "Your system has %d PCI devices.\nThis tool is limited to work with maximum %d "
            "devices.",
            static_cast<int>(count), static_cast<int>(kMaximumDevices));
        count = kMaximumDevices;
    }
    if (count == 0) {
        NoDevices();
        DgnFreeAdapterList(&list);
        return userExit;
    }
    uint32_t answer = 0;
    if (count != 1 || g_alwaysAsk != 0) {
        for (;;) {
            g_refresh = 0;
            const std::vector<DeviceLine> lines = ListLines(list, count, inUse);
            MenuContext context{list, nullptr};
            answer = OlmIsFullScreen() ? DeviceMenu(lines, "[Select a Device]",
                                                    "[Select a Device (%d found)]", &context)
                                       : DevicePrompt(lines);
            if (g_refresh != 0) {
                DgnFreeAdapterList(&list);
                if (BuildList(filterKind, &list, &count) != 0 || count == 0) {
                    NoDevices();
                    DgnFreeAdapterList(&list);
                    return userExit;
                }
                count = std::min(count, kMaximumDevices);
            }
            if (answer != OLM_MENU_ESCAPE || !OlmIsFullScreen()) break;
        }
    }
    PaxStatus result = userExit;
    if (answer < count) {
        DGN_ADAPTER_NODE* node = DgnGetNthAdapter(list, static_cast<int32_t>(answer));
        if (node == nullptr) {
            result = OlmMakeStatus(OLM_STATUS_ALLOCATION_FAILED);
        } else {
            *out = *DgnGetAdapterPciLocation(node);
            result = 0;
        }
    }
    DgnFreeAdapterList(&list);
    return result;
}

PaxStatus OlmSelectDeviceSimple(uint32_t filterKind, PaxDeviceLocation* out) {
    return OlmSelectDevice(filterKind, nullptr, out);
}

PaxStatus OlmSelectVirtualFunction(PaxAdapterHandle handle, PaxDeviceLocation* out) {
    if (out == nullptr) return 1;
    uint32_t count = 0;
    PaxGetVirtualDevices(handle, nullptr, &count);
    if (count == 0) return 1;
    std::vector<PaxDeviceLocation> locations(count);
    if (PaxGetVirtualDevices(handle, locations.data(), &count) != PAX_SUCCESS) return 1;
    locations.resize(count);
    std::vector<DeviceLine> lines;
    for (uint32_t i = 0; i < count; ++i) {
        PAX_DEVICE device{};
        PaxGetDeviceInformation(locations[i], &device);
        lines.push_back({i + 1, Branding(&locations[i]), device.VendorId, device.DeviceId,
                         locations[i].LocationWord, device.BaseClass & 0xFF, false});
    }
    MenuContext context{nullptr, &locations};
    uint32_t answer = OLM_MENU_ESCAPE;
    do {
        answer = DeviceMenu(lines, "[Select a Virtual Function]",
                            "[Select a Virtual Function (%d found)]", &context);
    } while (answer == OLM_MENU_ESCAPE);
    if (answer < count) {
        *out = locations[answer];
        return 0;
    }
    return OlmMakeStatus(OLM_STATUS_USER_EXIT);
}

void OlmSetAlwaysSelectDevice(uint8_t flag) {
    g_alwaysAsk = flag;
}

void OlmEnableImpersonation(uint8_t flag) {
    g_impersonation = flag;
}

uint32_t OlmCountDevices(uint32_t filterKind) {
    DGN_ADAPTER_LIST_ELEMENT* list = nullptr;
    DgnGenerateAdapterList(filterKind, 0, &list);
    const uint32_t count = DgnGetAdapterCount(list);
    DgnFreeAdapterList(&list);
    return count;
}

PaxStatus OlmGetPciClassName(uint32_t baseClass, char* buffer, uint32_t* length) {
    if (buffer == nullptr || length == nullptr) return 1;
    if (*length < 80) return 1;
    const char* name = baseClass < sizeof kClassNames / sizeof kClassNames[0]
                           ? kClassNames[baseClass]
                           : "Unknown Device";
    const size_t n = std::strlen(name);
    std::memcpy(buffer, name, n + 1);
    *length = static_cast<uint32_t>(n);
    return 0;
}

void OlmPrintToolVersion(const char* version) {
    OlmWriteLine("\nTool version: %s\n", version != nullptr ? version : "");
}
