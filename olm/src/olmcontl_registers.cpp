// The screens that work on adapters: choosing the adapter (or one of its virtual functions) from
// the adapter list, with the hot keys that blink an adapter's LED and make a location report
// another device id.
#include "olm/src/olmcontl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "chipcode/gqb/gqb_ids.h"
#include "dgn/src/dgnlist.h"
#include "olm/src/olm.h"
#include "olm/src/olmui.h"
#include "pax/src/pax.h"
#include "platform/win/regular_file.h"
#include "platform/win/root.h"

namespace {

constexpr uint32_t kMaximumDevices = 254;
constexpr uint32_t kBrandingSize = 256;
constexpr uint32_t kScreenColumns = 80;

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
    PaxGetVirtualDevices(handle, &count, nullptr);
    if (count == 0) return 1;
    std::vector<PaxDeviceLocation> locations(count);
    if (PaxGetVirtualDevices(handle, &count, locations.data()) != PAX_SUCCESS) return 1;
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

// ---- Register access by kind ------------------------------------------------------------------

namespace {

OlmRegisterScreenState g_registerState{};

// One register a screen shows: a line of a list, or the register of a single-register screen.
struct ScreenItem {
    char Description[80];
    uint8_t ShowDescription, DescriptionRow, DescriptionColumn;
    uint32_t Offset;  // the item's own offset (a list adds the offset base)
    uint8_t ShowOffset, OffsetRow, OffsetColumn;
    uint32_t Page;
    uint8_t StartBit, BitCount;
    uint32_t Kind;
    bool OnList;        // false: a single-register screen's register (no offset base)
    bool Mixed;         // in a mixed list: the item's own kind and page
    uint8_t Hidden;     // below the window: not shown
    OLM_CONTROL Value;  // kind 7: the value in hexadecimal; Owner is the adapter handle
    ScreenItem* Previous;
    ScreenItem* Next;
};

struct RegisterScreen {
    PaxAdapterHandle Handle;
    ScreenItem* First;
    ScreenItem* Last;
    uint32_t Kind;
    char Title[80];
    uint32_t Columns;
    uint32_t Count;
    uint8_t ReadOnly;
    OlmHotKey* HotKey;
    int32_t Module;
    uint32_t OffsetWidth, ValueWidth, FirstRow, ExtraRows;
};

uint32_t FieldMask(uint8_t start, uint8_t count) {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < count; ++i) mask |= 1u << ((start + i) % 32);
    return mask;
}

uint32_t Extract(uint32_t value, uint8_t start, uint8_t count) {
    if (count == 0) return value;
    return (value & FieldMask(start, count)) >> (start % 32);
}

uint32_t Insert(uint32_t old, uint32_t value, uint8_t start, uint8_t count) {
    if (count == 0) return value;
    const uint32_t mask = FieldMask(start, count);
    return (old & ~mask) | ((value << (start % 32)) & mask);
}

const PaxDeviceLocation& LocationOf(PaxAdapterHandle handle) {
    static const PaxDeviceLocation none{};
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    return adapter != nullptr ? adapter->Location : none;
}

// The page (or port, or I2C address) an access of a kind uses.
uint32_t PageFor(const ScreenItem& item, uint32_t kind) {
    if (item.Mixed) return item.Page;
    switch (kind) {
        case OLM_REG_SIDEBAND:
            return g_registerState.SidebandPort;
        case OLM_REG_I2C:
            return g_registerState.I2cAddress & 0xFF;
        default:
            return g_registerState.PhyPage;
    }
}

uint32_t OffsetOf(const ScreenItem& item) {
    return item.OnList ? g_registerState.OffsetBase + item.Offset : item.Offset;
}

uint32_t ReadRegister(PaxAdapterHandle h, uint32_t kind, uint32_t offset, uint32_t page) {
    uint32_t value = 0;
    switch (kind) {
        case OLM_REG_MAC:
        case OLM_REG_MAC_FLAGGED:
            PaxReadMacRegister32(h, offset, &value);
            break;
        case OLM_REG_INDIRECT:
            PaxReadIndirectRegister32(h, offset, &value);
            break;
        case OLM_REG_PCI:
            PaxReadPciConfig32(LocationOf(h), offset, &value);
            break;
        case OLM_REG_PCIE:
            _PaxReadPciExConfigDword(LocationOf(h), offset, &value);
            break;
        case OLM_REG_PHY: {
            uint16_t v = 0;
            if (PaxGetAdapterModuleNumber(h) == 2) {
                PaxSetPhyAccessType(h, page);
                PaxReadPhyRegister16(h, offset, &v);
            } else {
                PaxReadPhyRegister16Ex(h, page, offset, &v);
            }
            value = v;
            break;
        }
        case OLM_REG_MPHY:
            PaxReadMphyRegister16(h, offset, &value);
            break;
        case OLM_REG_SIDEBAND:
            PaxReadSbXfabRegister32(h, offset, page, &value);
            break;
        case OLM_REG_ANALOG: {
            uint8_t v = 0;
            PaxReadAnalogRegister8(h, page, offset, &v);
            value = v;
            break;
        }
        case OLM_REG_EEPROM: {
            uint16_t v = 0;
            PaxReadEeprom16(h, offset, &v);
            value = v;
            break;
        }
        case OLM_REG_I2C: {
            uint16_t v = 0;
            PaxReadI2CCombined(h, static_cast<uint16_t>(offset), &v, static_cast<uint8_t>(page));
            value = v;
            break;
        }
        default:
            break;
    }
    return value;
}

void WriteRegister(PaxAdapterHandle h, uint32_t kind, uint32_t offset, uint32_t page,
                   uint32_t value) {
    switch (kind) {
        case OLM_REG_MAC:
        case OLM_REG_MAC_FLAGGED:
            PaxWriteMacRegister32(h, offset, value);
            break;
        case OLM_REG_INDIRECT:
            PaxWriteIndirectRegister32(h, offset, value);
            break;
        case OLM_REG_PCI:
            PaxWritePciConfig32(LocationOf(h), offset, value);
            break;
        case OLM_REG_PCIE:
            _PaxWritePciExConfigDword(LocationOf(h), offset, value);
            break;
        case OLM_REG_PHY:
            if (PaxGetAdapterModuleNumber(h) == 2) {
                PaxSetPhyAccessType(h, page);
                PaxWritePhyRegister16(h, offset, static_cast<uint16_t>(value));
            } else {
                PaxWritePhyRegister16Ex(h, page, offset, static_cast<uint16_t>(value));
                uint32_t selected = value & 0xFFFF;
                // A write to the page-select register moves the page of the screens.
                if (PaxGetPhyPageFromRegister(h, static_cast<uint16_t>(offset), &selected))
                    g_registerState.PhyPage = static_cast<uint16_t>(selected);
            }
            break;
        case OLM_REG_MPHY:
            PaxWriteMphyRegister16(h, offset, value, false);
            break;
        case OLM_REG_SIDEBAND:
            PaxWriteSbXfabRegister32(h, offset, page, value);
            break;
        case OLM_REG_ANALOG:
            PaxWriteAnalogRegister8(h, page, offset, static_cast<uint8_t>(value));
            break;
        case OLM_REG_EEPROM:
            PaxWriteEeprom16(h, offset, static_cast<uint16_t>(value));
            PaxUpdateEepromCrc(h, nullptr, 0);
            PaxUpdateEepromChecksum(h);
            break;
        case OLM_REG_I2C:
            PaxWriteI2CCombined(h, static_cast<uint16_t>(offset), static_cast<uint16_t>(value),
                                static_cast<uint8_t>(page));
            break;
        default:
            break;
    }
}

uint32_t KindOf(const ScreenItem& item, uint32_t handlerKind) {
    return item.Mixed ? item.Kind : handlerKind;
}

// Reads the item's register into its value field.
void ReadItem(PaxAdapterHandle handle, ScreenItem* item) {
    const uint32_t kind = item->Kind;
    const uint32_t value =
        Extract(ReadRegister(handle, kind, OffsetOf(*item), PageFor(*item, kind)), item->StartBit,
                item->BitCount);
    char text[OLM_CONTROL_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%0*x", static_cast<int>(item->Value.Width), value);
    OlmUpperCaseText(text);
    std::memcpy(item->Value.Text, text, std::strlen(text) + 1);
}

bool IsHexOfWidth(const char* text, uint32_t width) {
    const size_t n = std::strlen(text);
    if (n != width) return false;
    for (size_t i = 0; i < n; ++i)
        if (!OlmIsHexDigit(text[i])) return false;
    return true;
}

// Validates the field's text and, when it was changed, writes the register back.
void CommitRegisterValue(OLM_CONTROL* field, uint32_t handlerKind) {
    auto* item = static_cast<ScreenItem*>(field->UserData);
    PaxAdapterHandle handle = static_cast<PaxAdapterHandle>(field->Owner);
    if (!IsHexOfWidth(field->Text, field->Width)) {
        OlmShowError(
            "The value '%s' is invalid.\n You must enter characters with values 0-9, A-F\nPlease "
            "correct this now.",
            field->Text);
    } else if (field->Changed != 0 && item != nullptr) {
        const uint32_t kind = KindOf(*item, handlerKind);
        const uint32_t page = PageFor(*item, kind);
        const uint32_t offset = OffsetOf(*item);
        const uint32_t typed = static_cast<uint32_t>(OlmHexStringToUint64(field->Text));
        const uint32_t old = ReadRegister(handle, kind, offset, page);
        WriteRegister(handle, kind, offset, page,
                      Insert(old, typed, item->StartBit, item->BitCount));
    }
    OlmLeaveButton(field);
    field->Changed = 0;
}

uint32_t HandlerKindOf(const OLM_CONTROL* field) {
    return static_cast<uint32_t>(field->Value2);
}

void LeaveValue(OLM_CONTROL* field) {
    CommitRegisterValue(field, HandlerKindOf(field));
}

void EnterValue(OLM_CONTROL* field) {
    char before[OLM_CONTROL_TEXT_SIZE];
    std::memcpy(before, field->Text, sizeof before);
    OlmEditHexValue(field->Text, field->Width);
    if (std::strcmp(before, field->Text) != 0) field->Changed = 1;
    field->Draw(field);
    CommitRegisterValue(field, HandlerKindOf(field));
    OlmRunDialog(field);
}

void EscapeLeaves(OLM_CONTROL* field) {
    OlmSetActionCode(OLM_ACTION_LEAVE);
    OlmLeaveButton(field);
}

void KeyAction(OLM_CONTROL*, int32_t keyResult) {
    OlmSetActionCode(static_cast<uint16_t>(0xEA00 + keyResult * 0x100));
}

// The value field's handlers for a kind; a flagged MAC list enters as a plain MAC one.
void SetValueHandlers(OLM_CONTROL* field, uint32_t kind, bool editable) {
    field->Value2 = static_cast<int32_t>(kind);
    field->OnEscape = EscapeLeaves;
    field->OnKey = KeyAction;
    if (editable) {
        field->Leave = LeaveValue;
        field->OnEnter = EnterValue;
    }
}

// The digits of an offset on the screen: within a mixed list 5; on a screen of one kind as its
// offset column holds ("0x" and the digits).
uint32_t OffsetDigits(uint32_t kind, bool mixed) {
    if (mixed) return 5;
    switch (kind) {
        case OLM_REG_MAC_FLAGGED:
        case OLM_REG_PHY:
        case OLM_REG_EEPROM:
        case OLM_REG_ANALOG:
            return 4;
        case OLM_REG_MPHY:
        case OLM_REG_SIDEBAND:
            return 8;
        default:
            return 5;
    }
}

std::string OffsetText(const ScreenItem& item) {
    uint32_t offset = OffsetOf(item);
    const uint32_t kind = item.Kind;
    if (!item.Mixed && kind == OLM_REG_MAC_FLAGGED) offset &= 0x7FFFFFFF;
    char text[32];
    std::snprintf(text, sizeof text, "%0*x", static_cast<int>(OffsetDigits(kind, item.Mixed)),
                  offset);
    OlmUpperCaseText(text);
    return text;
}

}  // namespace

OlmRegisterScreenState* OlmGetRegisterScreenState() {
    return &g_registerState;
}

// ---- PHY panel --------------------------------------------------------------------------------

namespace {

struct PhyVendor {
    uint16_t highWord;
    const char* name;
    bool firmware;
};

constexpr PhyVendor kPhyVendors[] = {
    {0x2A8, "Korvash", false},   {0x154, "Korvash", false},   {0x141, "Korvash-M", false},
    {0x13, "Korvash-L1", false}, {0xA1, "Korvash-Tn", true},  {0x3A1, "Korvash-AQ", true},
    {0x342, "Korvash-Al", true}, {0x4D, "Korvash-Ath", true},
};

// The 40 GbE family keeps the PHY addresses of its four ports in its area of the adapter
// structure: the four addresses, then the word whose low byte marks them valid.
bool PortPhyAddresses(PaxAdapterHandle handle, uint32_t addresses[4]) {
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter == nullptr || (adapter->FtyArea[4] & 0xFF) == 0) return false;
    for (int i = 0; i < 4; ++i) addresses[i] = adapter->FtyArea[i];
    return true;
}

void DrawPhyPanel(const RegisterScreen& screen) {
    PaxAdapterHandle h = screen.Handle;
    const uint32_t address = PaxGetPhyAddress(h);
    uint32_t id = 0;
    PaxGetPhyId(h, &id);
    if (id == 0x02A80380) PaxWritePhyRegister16(h, 31, 0);
    OlmPrintAt(2, 3, "[PHY Registers]");
    OlmPrintAt(2, 33, "[PHY Details]");
    if (address == 0xFFFFFFFFu) {
        OlmPrintAt(4, 33, "No PHY Found");
        return;
    }
    uint16_t r2 = 0, r3 = 0, high = 0;
    PaxReadPhyRegister16(h, 2, &r2);
    PaxReadPhyRegister16(h, 3, &r3);
    PaxGetPhyIdHighWord(h, &high);
    const uint32_t oui = (static_cast<uint32_t>(r2) << 6) | (r3 >> 10);
    OlmPrintAt(4, 33, "PHY Address:  0x%08X", address);
    OlmPrintAt(5, 33, "PHY OUI:      0x%06X", oui);
    OlmPrintAt(6, 33, "PHY Model:    0x%02X", (r3 >> 4) & 0x3F);
    OlmPrintAt(7, 33, "PHY Revision: 0x%01X", r3 & 0xF);
    const PhyVendor* vendor = nullptr;
    for (const PhyVendor& v : kPhyVendors)
        if (v.highWord == high) vendor = &v;
    if (vendor != nullptr) {
        OlmPrintAt(8, 33, "PHY Vendor:   %s", vendor->name);
        if (vendor->firmware) {
            uint32_t version = 0;
            PaxGetExternalPhyFirmwareVersion(h, &version);
            OlmPrintAt(9, 33, "PHY Rev:      %04x", version & 0xFFFF);
        }
    } else {
        OlmPrintAt(8, 33, "PHY Vendor:   Other %04x", high);
    }
    uint32_t ports[4];
    if (PaxModuleIsDeviceSupported(&LocationOf(h), 5) && PortPhyAddresses(h, ports)) {
        OlmPrintAt(12, 33, "Available PHY Addresses:");
        for (uint8_t i = 0; i < 4; ++i)
            OlmPrintAt(static_cast<uint8_t>(13 + i), 33, "Port%u:        0x%08X", i, ports[i]);
    }
    OlmPrintAt(10, 33, "PHY Page:     0x%X", g_registerState.PhyPage);
    OlmPrintAt(21, 2, "[F7] Set PHY Page  [F8] Set Phy Address [F9] Set Offset");
}

// ---- Register-list screen ---------------------------------------------------------------------

struct KindLayout {
    uint32_t extraRows, offsetWidth, valueWidth, firstRow;
};

KindLayout LayoutOf(uint32_t kind) {
    switch (kind) {
        case OLM_REG_MAC:
        case OLM_REG_PCI:
        case OLM_REG_INDIRECT:
        case OLM_REG_PCIE:
        case OLM_REG_MAC_FLAGGED:
        case OLM_REG_MIXED:
            return {0, 7, 8, 2};
        case OLM_REG_PHY:
        case OLM_REG_EEPROM:
            return {2, 6, 4, 4};
        case OLM_REG_ANALOG:
            return {0, 6, 2, 2};
        case OLM_REG_MPHY:
        case OLM_REG_SIDEBAND:
            return {0, 11, 8, 2};
        default:
            return {0, 0, 0, 0};
    }
}

uint32_t LargestWidth(uint32_t kind) {
    return kind == OLM_REG_PHY || kind == OLM_REG_EEPROM ? 4 : kind == OLM_REG_ANALOG ? 2 : 8;
}

void FreeScreen(RegisterScreen* screen) {
    for (ScreenItem* item = screen->First; item != nullptr;) {
        ScreenItem* next = item->Next;
        PaxFreeAllocatedMemory(item, __FILE__, __LINE__);
        item = next;
    }
    PaxFreeAllocatedMemory(screen, __FILE__, __LINE__);
}

ScreenItem* AppendItem(RegisterScreen* screen, const OlmRegisterItem& from) {
    auto* item =
        static_cast<ScreenItem*>(PaxAllocateMemory(sizeof(ScreenItem), __FILE__, __LINE__));
    if (item == nullptr) return nullptr;
    std::memcpy(item->Description, from.Description, sizeof item->Description);
    item->Description[sizeof item->Description - 1] = '\0';
    item->ShowDescription = item->ShowOffset = 1;
    item->Offset = from.Offset;
    item->Page = from.Page;
    item->StartBit = from.StartBit;
    item->BitCount = from.BitCount;
    item->Mixed = screen->Kind == OLM_REG_MIXED;
    item->Kind = item->Mixed ? from.Kind : screen->Kind;
    item->OnList = true;
    OlmInitControl(&item->Value, OLM_CONTROL_BUTTON, 1);
    item->Value.Value = static_cast<int32_t>(from.Offset);
    item->Value.UserData = item;
    item->Value.Owner = screen->Handle;
    item->Previous = screen->Last;
    if (screen->Last != nullptr) screen->Last->Next = item;
    if (screen->First == nullptr) screen->First = item;
    screen->Last = item;
    ++screen->Count;
    return item;
}

std::vector<ScreenItem*> ItemsOf(const RegisterScreen& screen) {
    std::vector<ScreenItem*> items;
    for (ScreenItem* item = screen.First; item != nullptr; item = item->Next) items.push_back(item);
    return items;
}

PaxStatus LayOut(RegisterScreen* screen) {
    const KindLayout k = LayoutOf(screen->Kind);
    screen->OffsetWidth = k.offsetWidth;
    screen->ValueWidth = k.valueWidth;
    screen->FirstRow = k.firstRow;
    screen->ExtraRows = k.extraRows;
    const uint32_t count = screen->Count;
    const uint32_t columns = screen->Columns != 0        ? screen->Columns
                             : count + k.extraRows <= 20 ? 1
                                                         : 2;
    const uint32_t half = columns == 2 ? count / 2 : count;
    std::vector<ScreenItem*> items = ItemsOf(*screen);
    uint32_t d1 = 0, d2 = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t length = static_cast<uint32_t>(std::strlen(items[i]->Description));
        if (i < half)
            d1 = std::max(d1, length);
        else
            d2 = std::max(d2, length);
    }
    const bool descriptions = count > 0;  // the screens always show descriptions and offsets
    const uint32_t ow = k.offsetWidth, vw = k.valueWidth;
    const uint32_t width = columns == 1 ? (descriptions ? d1 : 0) + ow + vw + 4
                                        : (descriptions ? d1 + d2 : 0) + 2 * (ow + vw) + 4;
    if (width > 75) {
        OlmShowError("Internal Error: Screen exceeds horizontal columns by %d characters",
                     static_cast<int>(width - 75));
        return OlmMakeStatus(OLM_STATUS_SCREEN_TOO_WIDE);
    }
    for (uint32_t i = 0; i < count; ++i) {
        ScreenItem* item = items[i];
        const bool second = i >= half;
        const uint32_t row = k.firstRow + (second ? i - half : i);
        item->Hidden = row >= 21 ? 1 : 0;  // the rows above the footer
        item->DescriptionRow = item->OffsetRow = item->Value.Row = static_cast<uint8_t>(row);
        uint32_t valueColumn = 0;
        if (!second) {
            item->DescriptionColumn = 2;
            item->OffsetColumn = static_cast<uint8_t>(d1 + 3);
            valueColumn = d1 + ow + 4;
        } else {
            item->DescriptionColumn = static_cast<uint8_t>(d1 + ow + vw + 6);
            item->OffsetColumn = static_cast<uint8_t>(d1 + d2 + ow + vw + 7);
            valueColumn = d1 + d2 + 2 * ow + vw + 8;
        }
        uint32_t itemWidth = vw;
        if (screen->Kind == OLM_REG_MIXED) {
            const uint32_t largest = LargestWidth(item->Kind);
            const uint32_t digits = (item->BitCount + 3u) / 4u;
            itemWidth = item->BitCount == 0 || largest < digits ? largest : digits;
            valueColumn += 8 - itemWidth;
        }
        item->Value.Width = static_cast<uint8_t>(itemWidth);
        item->Value.Column = static_cast<uint8_t>(valueColumn);
    }
    screen->Columns = columns;
    return 0;
}

// One pass: every register read again, the screen drawn, the dialog run on an editable screen.
void Pass(RegisterScreen* screen) {
    std::vector<ScreenItem*> all = ItemsOf(*screen);
    std::vector<ScreenItem*> items;
    for (ScreenItem* item : all)
        if (item->Hidden == 0) items.push_back(item);
    const size_t n = items.size();
    const size_t half = screen->Columns == 2 ? all.size() / 2 : n;
    const OLM_COLOR_SCHEME* s = OlmGetColorScheme();
    for (size_t i = 0; i < n; ++i) {
        ScreenItem* item = items[i];
        ReadItem(screen->Handle, item);
        OLM_CONTROL& v = item->Value;
        v.FocusForeground = s->HighlightForeground;
        v.FocusBackground = s->HighlightBackground;
        v.NormalForeground = s->WindowForeground;
        v.NormalBackground = s->WindowBackground;
        v.Focus = 0;
        v.Changed = 0;
        v.Up = v.Down = v.Left = v.Right = &v;
        if (screen->ReadOnly == 0) {
            v.Up = &items[(i + n - 1) % n]->Value;
            v.Down = &items[(i + 1) % n]->Value;
        }
        if (screen->Columns == 2 && half > 0) {
            // Beside each other; the last item of an odd second column goes to the first
            // column's last, so that Left and Right always change the column.
            size_t other = i < half ? i + half : i - half;
            if (other >= half && i >= half) other = half - 1;
            if (other < n) v.Left = v.Right = &items[other]->Value;
        }
        SetValueHandlers(&v,
                         item->Mixed                           ? item->Kind
                         : screen->Kind == OLM_REG_MAC_FLAGGED ? OLM_REG_MAC
                                                               : screen->Kind,
                         screen->ReadOnly == 0);
    }
    OlmPrepareScreen();
    OLM_WINDOW w{};
    w.Top = 0;
    w.Left = 0;
    w.Bottom = 23;
    w.Right = static_cast<uint8_t>(screen->Kind == OLM_REG_PHY ? 58 : 79);
    w.UseScheme = 1;
    w.Title = screen->Title;
    OlmDrawWindow(&w);
    if (screen->Kind == OLM_REG_PHY) DrawPhyPanel(*screen);
    for (ScreenItem* item : items) {
        if (item->ShowDescription != 0)
            OlmPrintAt(item->DescriptionRow, item->DescriptionColumn, "%s", item->Description);
        if (item->ShowOffset != 0)
            OlmPrintAt(item->OffsetRow, item->OffsetColumn, "0x%s", OffsetText(*item).c_str());
        item->Value.Draw(&item->Value);
    }
    const char* footer = "[F3] Dump to File  [F5] Refresh Screen  [ESC] Exit";
    if (screen->HotKey != nullptr) {
        // The caller's key label and description go whole into the footer as long as it still
        // ends on the 80-column screen; beyond that the description is cut, then the label, so
        // that the footer does not run into the next row and "[ESC] Exit" stays on it.
        constexpr uint8_t kFooterColumn = 2;
        const char* head = "[F3] Dump to File  [F5] Refresh Screen  ";
        const char* tail = " [ESC] Exit";
        const OlmHotKey& key = *screen->HotKey;
        auto length = [](const char* text, size_t size) {
            return static_cast<size_t>(std::find(text, text + size, '\0') - text);
        };
        const size_t room =
            kScreenColumns - kFooterColumn - std::strlen(head) - 1 - std::strlen(tail);
        const size_t label = std::min(length(key.KeyLabel, sizeof key.KeyLabel), room);
        const size_t description =
            std::min(length(key.KeyDescription, sizeof key.KeyDescription), room - label);
        OlmPrintAt(22, kFooterColumn, "%s%.*s %.*s%s", head, static_cast<int>(label), key.KeyLabel,
                   static_cast<int>(description), key.KeyDescription, tail);
    } else {
        OlmPrintAt(22, 2, "%s", footer);
    }
    if (screen->ReadOnly == 0 && n > 0) OlmRunDialog(&items[0]->Value);
}

uint16_t AskHex(const char* prompt, uint32_t current) {
    char initial[16];
    std::snprintf(initial, sizeof initial, "%X", current);
    const char* answer = OlmInputBox(prompt, initial, 2, 0);
    if (answer[0] == '\0') return 0;
    return static_cast<uint16_t>(OlmHexStringToUint64(answer));
}

struct DumpFormat {
    uint32_t kind;
    const char* heading;
    const char* columns;
    int digits;
    bool description;
};

constexpr DumpFormat kDumpFormats[] = {
    {OLM_REG_MAC, "MAC Registers\n", "Offset   Value     Description\n", 5, true},
    {OLM_REG_INDIRECT, "MAC Registers\n", "Offset   Value     Description\n", 5, true},
    {OLM_REG_MAC_FLAGGED, "MAC Registers\n", "Offset   Value     Description\n", 5, true},
    {OLM_REG_PHY, "PHY Registers\n", "Offset   Value\n", 5, false},
    {OLM_REG_MPHY, "mPHY Registers\n", "Offset      Value\n", 8, false},
    {OLM_REG_SIDEBAND, "XFAB SB Registers\n", "Offset      Value\n", 8, false},
    {OLM_REG_ANALOG, "Analog Registers\n", "Offset   Value     Description\n", 5, true},
    {OLM_REG_PCI, "Pci Registers\n", "Offset   Value     Description\n", 5, true},
    {OLM_REG_PCIE, "Pci(e) Registers\n", "Offset   Value     Description\n", 5, true},
    {OLM_REG_EEPROM, "Eeprom Values\n", "Offset   Value     Description\n", 5, true},
    {OLM_REG_MIXED, "Register Contents\n", "Offset   Value     Description\n", 5, true},
};

void Dump(const RegisterScreen& screen) {
    const char* answer = OlmInputBox("Please enter filename to dump contents:", "", 2, 0);
    if (answer[0] == '\0') return;
    const std::string path = answer;
    std::FILE* file = plat::OpenRegularFile(plat::MapPath(path), "w");
    if (file == nullptr) {
        OlmMessageBox("Cannot open file for writing.", 0, 1);
        return;
    }
    OlmShowTextWindow("Dumping Contents...", 0, 0, 255, 255);
    const DumpFormat* format = &kDumpFormats[0];
    for (const DumpFormat& f : kDumpFormats)
        if (f.kind == screen.Kind) format = &f;
    std::fputs(format->heading, file);
    std::fputs(format->columns, file);
    for (ScreenItem* item = screen.First; item != nullptr; item = item->Next) {
        char offset[16];
        std::snprintf(offset, sizeof offset, "%0*X", format->digits, item->Offset);
        if (format->description)
            std::fprintf(file, "0x%s  %s  %s\n", offset, item->Value.Text, item->Description);
        else
            std::fprintf(file, "0x%s  %s\n", offset, item->Value.Text);
    }
    std::fclose(file);
    OlmHideTextWindow();
}

// The keys of a read-only screen.
void WaitForAction(const RegisterScreen& screen) {
    for (;;) {
        OLM_KEY key{};
        OlmWaitForKeystroke(&key);
        if (key.IsCharacter != 0) continue;
        uint16_t code = 0;
        switch (key.Code) {
            case OLM_SCAN_F1 + 4:
                code = 0xF500;
                break;
            case OLM_SCAN_F1 + 2:
                code = 0xF300;
                break;
            case OLM_SCAN_F1 + 6:
                code = 0xF700;
                break;
            case OLM_SCAN_F1 + 7:
                code = 0xF800;
                break;
            case OLM_SCAN_F1 + 8:
                code = 0xF900;
                break;
            case OLM_KEY_CODE_ESCAPE:
                code = OLM_ACTION_LEAVE;
                break;
            default:
                if (screen.HotKey != nullptr && key.Code == screen.HotKey->KeyCode)
                    code = static_cast<uint16_t>(screen.HotKey->ActionCode);
                break;
        }
        if (code != 0) {
            OlmSetActionCode(code);
            return;
        }
    }
}

}  // namespace

PaxStatus OlmShowRegisterList(PaxAdapterHandle handle, OlmRegisterItem* items, uint32_t count,
                              const char* title, uint32_t kind, OlmHotKey* hotKey,
                              uint8_t readOnly) {
    if (items == nullptr || count == 0) return 1;
    OlmSetActionCode(OLM_ACTION_NONE);
    auto* screen =
        static_cast<RegisterScreen*>(PaxAllocateMemory(sizeof(RegisterScreen), __FILE__, __LINE__));
    if (screen == nullptr) return 3;
    screen->Handle = handle;
    screen->Kind = kind;
    screen->ReadOnly = readOnly;
    screen->HotKey = hotKey;
    screen->Module = PaxGetDeviceModuleNumber(&LocationOf(handle));
    std::snprintf(screen->Title, sizeof screen->Title, "[ %.75s ]", title != nullptr ? title : "");
    for (uint32_t i = 0; i < count; ++i) AppendItem(screen, items[i]);
    PaxStatus status = LayOut(screen);
    if (status != 0) {
        FreeScreen(screen);
        return status;
    }
    while (OlmGetActionCode() != OLM_ACTION_LEAVE) {
        OlmSetActionCode(OLM_ACTION_NONE);
        Pass(screen);
        if (readOnly != 0) WaitForAction(*screen);
        const uint16_t code = OlmGetActionCode();
        if (code == OLM_ACTION_LEAVE) break;
        if (code == 0xF300) {
            Dump(*screen);
        } else if (hotKey != nullptr && code == hotKey->ActionCode) {
            if (hotKey->Callback != nullptr) hotKey->Callback(hotKey);
            if (hotKey->ExitFlag == 1) break;
        } else if (kind == OLM_REG_PHY && code == 0xF700) {
            g_registerState.PhyPage =
                AskHex("Enter PHY Page in Hexadecimal", g_registerState.PhyPage);
        } else if (kind == OLM_REG_PHY && code == 0xF800) {
            if (screen->Module == 0 || screen->Module == 3 || screen->Module == 5) {
                g_registerState.PhyAddress =
                    AskHex("Enter PHY Address in Hexadecimal", g_registerState.PhyAddress);
                PaxSetPhyAddress(handle, g_registerState.PhyAddress);
            } else {
                OlmShowMessage("Not Supported by this adapter");
            }
        } else if (kind == OLM_REG_PHY && code == 0xF900) {
            if (screen->Module == 5)
                g_registerState.OffsetBase =
                    AskHex("Enter PHY Register Offset in Hexadecimal", g_registerState.OffsetBase);
            else
                OlmShowMessage("Not Supported by this adapter");
        }
    }
    FreeScreen(screen);
    return 0;
}

namespace {

PaxStatus ShowAs(PaxAdapterHandle handle, OlmRegisterItem* items, uint32_t count, const char* title,
                 uint32_t kind, uint8_t readOnly, bool check) {
    if (check && (items == nullptr || title == nullptr)) return 1;
    if (items == nullptr) return 1;
    for (uint32_t i = 0; i < count; ++i) {
        items[i].Kind = kind;
        items[i].Page = 0;
    }
    return OlmShowRegisterList(handle, items, count, title, kind, nullptr, readOnly);
}

}  // namespace

PaxStatus OlmShowRegisterListType9(PaxAdapterHandle handle, OlmRegisterItem* items, uint32_t count,
                                   OlmHotKey* hotKey, const char* title) {
    return OlmShowRegisterList(handle, items, count, title, OLM_REG_MIXED, hotKey, 0);
}

PaxStatus OlmShowRegisterListType0(PaxAdapterHandle handle, OlmRegisterItem* items, uint32_t count,
                                   const char* title) {
    return ShowAs(handle, items, count, title, OLM_REG_MAC, 0, true);
}

PaxStatus OlmShowRegisterListType10(PaxAdapterHandle handle, OlmRegisterItem* items, uint32_t count,
                                    const char* title) {
    return ShowAs(handle, items, count, title, OLM_REG_MAC_FLAGGED, 0, true);
}

PaxStatus OlmShowRegisterListType6(PaxAdapterHandle handle, OlmRegisterItem* items, uint32_t count,
                                   const char* title) {
    return ShowAs(handle, items, count, title, OLM_REG_INDIRECT, 0, false);
}

PaxStatus OlmViewRegisterListType0(PaxAdapterHandle handle, OlmRegisterItem* items, uint32_t count,
                                   const char* title) {
    if (items == nullptr) return 1;
    return OlmShowRegisterList(handle, items, count, title, OLM_REG_MAC, nullptr, 1);
}

PaxStatus OlmViewRegisterListType6(PaxAdapterHandle handle, OlmRegisterItem* items, uint32_t count,
                                   const char* title) {
    return OlmShowRegisterList(handle, items, count, title, OLM_REG_INDIRECT, nullptr, 1);
}

namespace {

PaxStatus PhyList(PaxAdapterHandle handle, const uint32_t* offsets, uint32_t count,
                  const char* title, uint8_t readOnly) {
    if (offsets == nullptr || count == 0) return 1;
    std::vector<OlmRegisterItem> items;
    try {
        items.assign(count, OlmRegisterItem{});
    } catch (const std::bad_alloc&) {
        return OlmMakeStatus(OLM_STATUS_ALLOCATION_FAILED);
    }
    for (uint32_t i = 0; i < count; ++i) {
        items[i].Offset = offsets[i];
        items[i].Kind = OLM_REG_PHY;
    }
    const uint32_t module = PaxGetAdapterModuleNumber(handle);
    const bool pageOne = module == 3 || (readOnly == 0 && module == 4);
    g_registerState.PhyPage = pageOne ? 1 : 0;
    return OlmShowRegisterList(handle, items.data(), count, title, OLM_REG_PHY, nullptr, readOnly);
}

}  // namespace

PaxStatus OlmShowPhyRegisterList(PaxAdapterHandle handle, const uint32_t* offsets, uint32_t count,
                                 const char* title) {
    return PhyList(handle, offsets, count, title, 0);
}

PaxStatus OlmViewPhyRegisterList(PaxAdapterHandle handle, const uint32_t* offsets, uint32_t count,
                                 const char* title) {
    return PhyList(handle, offsets, count, title, 1);
}

PaxStatus OlmShowMphyControlRegisters(PaxAdapterHandle handle, uint32_t, uint32_t count,
                                      const char* title) {
    struct Field {
        const char* description;
        uint32_t offset;
        uint8_t start, bits;
    };
    static constexpr Field kFields[] = {
        {"GBE_MPHY_ADDR_CTRL.set_pll_enable", 0x24, 28, 1},
        {"GBE_MPHY_STAT.pll_locked", 0xE0C, 0, 1},
        {"GBE_MPHY_ADDR_CTLR.resp_stat", 0x24, 18, 2},
        {"GBE_MPHY_ADDR_CTLR.busy", 0x24, 16, 1},
        {"GBE_MPHY_ADDR_CTLR.addr", 0x24, 0, 16},
        {"GBE_MPHY_DATA", 0xE10, 0, 32},
    };
    std::vector<OlmRegisterItem> items;
    try {
        items.assign(std::max<uint32_t>(count, 6), OlmRegisterItem{});
    } catch (const std::bad_alloc&) {
        return OlmMakeStatus(OLM_STATUS_ALLOCATION_FAILED);
    }
    for (uint32_t i = 0; i < 6; ++i) {
        items[i].Offset = kFields[i].offset;
        items[i].StartBit = kFields[i].start;
        items[i].BitCount = kFields[i].bits;
        std::snprintf(items[i].Description, sizeof items[i].Description, "%s",
                      kFields[i].description);
    }
    return ShowAs(handle, items.data(), count, title, OLM_REG_MAC, 0, true);
}

// ---- Single-register screens ------------------------------------------------------------------

namespace {

struct FormField {
    const char* label;
    uint32_t width;  // hexadecimal digits
    void* variable;  // what the field edits (null: the register's value)
};

struct Form {
    const char* title;
    uint32_t top, right;
    uint32_t kind;
    std::vector<FormField> fields;  // rows 2, 4, 6 (from firstRow)
    uint32_t firstRow;
};

uint64_t Stored(const FormField& f) {
    switch (f.width) {
        case 2:
            return *static_cast<uint8_t*>(f.variable);
        case 4:
            return *static_cast<uint16_t*>(f.variable);
        default:
            return *static_cast<uint32_t*>(f.variable);
    }
}

// The common run: the form, the register read at its address, edits written at once.
PaxStatus RunForm(PaxAdapterHandle handle, Form& form, uint32_t* offset) {
    OlmPrepareScreen();
    const OLM_COLOR_SCHEME* s = OlmGetColorScheme();
    const size_t n = form.fields.size();
    std::vector<OLM_CONTROL> controls;
    ScreenItem* item =
        static_cast<ScreenItem*>(PaxAllocateMemory(sizeof(ScreenItem), __FILE__, __LINE__));
    try {
        controls.resize(n);
    } catch (const std::bad_alloc&) {
        PaxFreeAllocatedMemory(item, __FILE__, __LINE__);
        item = nullptr;
    }
    if (item == nullptr) {
        OlmMessageBox("Memory Allocation Failed!", 0, 0);
        return OlmMakeStatus(OLM_STATUS_ALLOCATION_FAILED);
    }
    item->Kind = form.kind;
    item->OnList = false;
    item->Offset = *offset;
    OLM_CONTROL* valueField = nullptr;
    for (size_t i = 0; i < n; ++i) {
        OLM_CONTROL& c = controls[i];
        OlmInitControl(&c, OLM_CONTROL_BUTTON, 1);
        c.Width = static_cast<uint8_t>(form.fields[i].width);
        c.Row = static_cast<uint8_t>(form.top + form.firstRow + 2 * i);
        c.Column = 18;
        c.FocusForeground = s->HighlightForeground;
        c.FocusBackground = s->HighlightBackground;
        c.Up = &controls[(i + n - 1) % n];
        c.Down = &controls[(i + 1) % n];
        c.OnEscape = EscapeLeaves;
        if (form.fields[i].variable == nullptr) {
            valueField = &c;
            c.UserData = item;
            c.Owner = handle;
            c.Value = static_cast<int32_t>(*offset);
            SetValueHandlers(&c, form.kind, true);
        } else {
            c.UserData = form.fields[i].variable;
            c.OnEnter = OlmEditFieldValue;
        }
    }
    uint32_t value = ReadRegister(handle, form.kind, *offset, PageFor(*item, form.kind));
    OLM_WINDOW w{};
    w.Top = static_cast<uint8_t>(form.top);
    w.Left = 0;
    w.Bottom = 9;
    w.Right = static_cast<uint8_t>(form.right);
    w.UseScheme = 1;
    w.Title = form.title;
    OlmDrawWindow(&w);
    for (size_t i = 0; i < n; ++i) OlmPrintAt(controls[i].Row, 3, "%s", form.fields[i].label);
    OlmPrintAt(8, 3, "[ESC] to Exit");
    OlmSetActionCode(OLM_ACTION_NONE);
    while (OlmGetActionCode() != OLM_ACTION_LEAVE) {
        for (size_t i = 0; i < n; ++i) {
            OLM_CONTROL& c = controls[i];
            const uint64_t shown =
                form.fields[i].variable != nullptr ? Stored(form.fields[i]) : value;
            char text[32];
            std::snprintf(text, sizeof text, "%0*llX",
                          static_cast<int>(std::min<uint32_t>(c.Width, 16)),
                          static_cast<unsigned long long>(shown));
            std::memcpy(c.Text, text, std::strlen(text) + 1);
            c.Focus = 0;
            c.Changed = 0;
            c.Draw(&c);
        }
        OlmRunDialog(&controls[0]);
        for (size_t i = 0; i < n; ++i) {
            const FormField& f = form.fields[i];
            if (f.variable == nullptr) continue;
            const uint64_t typed = OlmHexStringToUint64(controls[i].Text);
            if (f.variable == offset)
                *offset = static_cast<uint32_t>(
                    typed & (f.width >= 8 ? 0xFFFFFFFFu : (1u << (4 * f.width)) - 1));
            else if (f.variable == &g_registerState.I2cAddress)
                g_registerState.I2cAddress = static_cast<uint32_t>(typed & 0xFFFF);
        }
        item->Offset = *offset;
        valueField->Value = static_cast<int32_t>(*offset);
        if (OlmGetActionCode() != OLM_ACTION_LEAVE)
            value = ReadRegister(handle, form.kind, *offset, PageFor(*item, form.kind));
    }
    PaxFreeAllocatedMemory(item, __FILE__, __LINE__);
    return 0;
}

}  // namespace

PaxStatus OlmShowPhyRegister(PaxAdapterHandle handle) {
    g_registerState.PhyPage = 0;
    uint32_t offset = 0;
    const uint32_t module = PaxGetAdapterModuleNumber(handle);
    if (module == 2) {
        g_registerState.PhyPage = 1;
        PaxSetPhyAccessType(handle, 1);
    } else if (module == 3) {
        g_registerState.PhyPage = 1;
    }
    Form form{"[PHY Register]",
              0,
              23,
              OLM_REG_PHY,
              {{module == 2 ? "     Device ID" : "      PHY Page", 4, &g_registerState.PhyPage},
               {"        Offset", 4, &offset},
               {"Register Value", 4, nullptr}},
              2};
    return RunForm(handle, form, &offset);
}

PaxStatus OlmShowSidebandRegister(PaxAdapterHandle handle) {
    g_registerState.SidebandPort = 0;
    uint32_t offset = 0;
    Form form{"[XFAB SB Register]",
              0,
              27,
              OLM_REG_SIDEBAND,
              {{"  XFAB Address", 8, &g_registerState.SidebandPort},
               {"        Offset", 8, &offset},
               {"Register Value", 8, nullptr}},
              2};
    return RunForm(handle, form, &offset);
}

PaxStatus OlmShowMphyRegister(PaxAdapterHandle handle) {
    uint32_t offset = 0;
    Form form{"[mPHY Register]",
              2,
              28,
              OLM_REG_MPHY,
              {{"        Offset", 4, &offset}, {"Register Value", 8, nullptr}},
              2};
    return RunForm(handle, form, &offset);
}

PaxStatus OlmShowAnalogRegister(PaxAdapterHandle handle) {
    g_registerState.PhyPage = 0;
    uint32_t offset = 0;
    // The page field is the low byte of the PHY page.
    Form form{"[Analog Register]",
              0,
              23,
              OLM_REG_ANALOG,
              {{"          Page", 2, reinterpret_cast<uint8_t*>(&g_registerState.PhyPage)},
               {"        Offset", 2, &offset},
               {"Register Value", 2, nullptr}},
              2};
    return RunForm(handle, form, &offset);
}

PaxStatus OlmShowI2CCombinedRegister(PaxAdapterHandle handle) {
    PaxPhyEepromInfo info{};
    PaxGetPhyEepromInfo(handle, &info);
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    g_registerState.I2cAddress = adapter != nullptr ? adapter->PhyEepromWord : 0;
    uint32_t offset = 0;
    Form form{"[I2C Combined Register]",
              0,
              27,
              OLM_REG_I2C,
              {{"        Offset", 4, &offset},
               {"Register Value", 4, nullptr},
               {"   I2C Address", 2, &g_registerState.I2cAddress}},
              2};
    return RunForm(handle, form, &offset);
}

PaxStatus OlmShowMphyConfigurationMenu(PaxAdapterHandle handle) {
    static const OLM_MENU_ENTRY kEntries[] = {
        {'G', " GbE Mode                             ", " Configure mPHY in GbE Mode"},
        {'S', " SAPIS Mode                           ", " Configure mPHY in SAPIS Mode"},
        {'L', " Loopback in SAPIS Mode               ", " Configure mPHY loopback in SAPIS Mode"},
        {'\0', "End", nullptr},
    };
    uint8_t selection = 0;
    for (;;) {
        OLM_MENU menu;
        if (OlmActionMenu(&menu, "[mPHY Configuration Menu]", kEntries, &selection, 1) != 0) break;
        if (selection == OLM_MENU_ESCAPE) break;
        PaxStatus status = PAX_NOT_IMPLEMENTED;
        switch (selection) {
            case 0:
                status = PaxSetMphyGbeMode(handle);
                break;
            case 1:
                status = PaxSetMphySapisMode(handle);
                break;
            case 2:
                status = PaxSetMphySapisLoopbackMode(handle);
                break;
            default:
                continue;
        }
        OlmShowMessage(status == 0 ? "Mode configured successfully" : "Mode configuration failed!");
    }
    return 0;
}

// ---- Memory buffer editor ---------------------------------------------------------------------

namespace {

constexpr uint16_t kMemoryEscape = 0xF102;
constexpr uint16_t kMemoryRefresh = 0xF10B;   // F5
constexpr uint16_t kMemoryCommit = 0xF10C;    // F6
constexpr uint16_t kMemorySave = 0xF10D;      // F7
constexpr uint16_t kMemoryNext = 0xF10F;      // F9
constexpr uint16_t kMemoryPrevious = 0xF110;  // F10
constexpr uint16_t kMemoryPageDown = 0xF113;
constexpr uint16_t kMemoryPageUp = 0xF114;

struct MemoryEditor {
    uint8_t* buffer;
    std::vector<uint8_t> original;
    uint32_t count, base, first;
    uint32_t width;    // bits of an element
    uint32_t perRow;   // elements per row
    uint32_t digits;   // of the row address
    uint32_t unit;     // address of one element
    uint32_t rowStep;  // address of one row
    uint32_t rows;
    bool paging, readOnly, cellAddresses, ascii;
    uint32_t top, left, bottom, right;
    std::vector<OLM_CONTROL> cells;  // rows x perRow
    OLM_CONTROL f5, esc, f6, f7, pageDown, pageUp, hot;
    OlmHotKey* hotKey;
    char title[80];
};

uint32_t ElementBytes(const MemoryEditor& e) {
    return e.width / 8;
}

uint64_t ElementValue(const MemoryEditor& e, uint32_t index) {
    uint64_t v = 0;
    std::memcpy(&v, e.buffer + static_cast<size_t>(index) * ElementBytes(e), ElementBytes(e));
    return v;
}

std::string ElementText(uint32_t width, uint64_t value) {
    char text[24];
    if (width == 64) {
        OlmUint64ToHexText(text, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
    } else {
        std::snprintf(text, sizeof text, "%0*llX", static_cast<int>(width / 4),
                      static_cast<unsigned long long>(value));
    }
    return text;
}

void SetAction(OLM_CONTROL* control) {
    OlmSetActionCode(static_cast<uint16_t>(control->Value2));
    OlmSetFocusedControl(control);
}

void EscapeAction(OLM_CONTROL* control) {
    OlmSetActionCode(kMemoryEscape);
    OlmSetFocusedControl(control);
    if (control->Leave != nullptr) control->Leave(control);
}

void FunctionKeyAction(OLM_CONTROL* control, int32_t keyResult) {
    OlmSetActionCode(static_cast<uint16_t>(0xF100 + keyResult));
    OlmSetFocusedControl(control);
}

void RememberCell(OLM_CONTROL* control) {
    OlmSetFocusedControl(control);
}

void PrintAddress(const MemoryEditor& e, uint32_t row, uint32_t column, uint32_t address) {
    switch (e.digits) {
        case 2:
            OlmPrintAt(static_cast<uint8_t>(row), static_cast<uint8_t>(column), "0x%2.2X", address);
            break;
        case 3:
            OlmPrintAt(static_cast<uint8_t>(row), static_cast<uint8_t>(column), "0x%3.3X", address);
            break;
        case 4:
            OlmPrintAt(static_cast<uint8_t>(row), static_cast<uint8_t>(column), "0x%4.4X", address);
            break;
        default:
            OlmPrintAt(static_cast<uint8_t>(row), static_cast<uint8_t>(column), "0x%8.8X", address);
            break;
    }
}

// The grid of the page that starts at the first index. A cell past the end of the buffer is no
// element: it stays blank and takes no part.
void DrawGrid(MemoryEditor& e) {
    const uint32_t cellWidth = e.width / 4;
    const uint32_t spacing = e.cellAddresses ? e.digits + 10 : cellWidth + 1;
    const OLM_COLOR_SCHEME* s = OlmGetColorScheme();
    std::vector<OLM_CONTROL*> live;
    for (uint32_t k = 0; k < e.rows; ++k) {
        const uint32_t rowAddress = k * e.rowStep + (e.base + e.first) * e.unit;
        const uint32_t row = e.top + 2 + k;
        OlmPrintAt(static_cast<uint8_t>(row), static_cast<uint8_t>(e.left + 1), "%s",
                   std::string(e.right - e.left - 1, ' ').c_str());
        PrintAddress(e, row, e.left + 1, rowAddress);
        std::string ascii;
        for (uint32_t j = 0; j < e.perRow; ++j) {
            OLM_CONTROL& c = e.cells[k * e.perRow + j];
            const uint32_t index = e.first + k * e.perRow + j;
            const uint32_t column = e.left + e.digits + 4 + j * spacing;
            OlmInitControl(&c, OLM_CONTROL_BUTTON, 1);
            c.Row = static_cast<uint8_t>(row);
            c.Column = static_cast<uint8_t>(column);
            c.Width = static_cast<uint8_t>(cellWidth);
            c.Visible = index < e.count ? 1 : 0;
            if (c.Visible == 0) continue;
            if (e.cellAddresses && j > 0)
                OlmPrintAt(static_cast<uint8_t>(row), static_cast<uint8_t>(column - e.digits - 1),
                           "%4.4X", j * e.unit + rowAddress);
            const uint64_t value = ElementValue(e, index);
            std::snprintf(c.Text, sizeof c.Text, "%s", ElementText(e.width, value).c_str());
            c.UserData = e.buffer + static_cast<size_t>(index) * ElementBytes(e);
            c.Value = static_cast<int32_t>(index);
            c.FocusForeground = s->HighlightForeground;
            c.FocusBackground = s->HighlightBackground;
            c.OnEnter = e.readOnly ? RememberCell : OlmEditFieldValue;
            c.OnEscape = EscapeAction;
            c.OnKey = FunctionKeyAction;
            c.Draw(&c);
            live.push_back(&c);
            if (e.ascii)
                ascii.push_back(value >= 32 ? static_cast<char>(value) : static_cast<char>(250));
        }
        if (e.ascii) {
            const uint32_t bar = e.left + e.digits + 3 * e.perRow + 5;
            OlmPrintAt(static_cast<uint8_t>(row), static_cast<uint8_t>(bar), "%c",
                       static_cast<char>(179));
            OlmPrintAt(static_cast<uint8_t>(row), static_cast<uint8_t>(bar + 2), "%s",
                       ascii.c_str());
        }
    }
    // Links among the cells that are elements: left and right along the rows, up and down in
    // the columns.
    auto cell = [&](uint32_t k, uint32_t j) -> OLM_CONTROL* {
        if (k >= e.rows || j >= e.perRow) return nullptr;
        OLM_CONTROL* c = &e.cells[k * e.perRow + j];
        return c->Visible != 0 ? c : nullptr;
    };
    for (uint32_t k = 0; k < e.rows; ++k) {
        for (uint32_t j = 0; j < e.perRow; ++j) {
            OLM_CONTROL* c = cell(k, j);
            if (c == nullptr) continue;
            OLM_CONTROL* right = cell(k, j + 1);
            OLM_CONTROL* down = cell(k + 1, j);
            c->Right = right != nullptr ? right : c;
            if (right != nullptr) right->Left = c;
            c->Down = down != nullptr ? down : &e.f5;
            if (down != nullptr) down->Up = c;
        }
    }
    OLM_CONTROL* first = cell(0, 0);
    if (first != nullptr) {
        first->Up = e.paging ? &e.pageDown : e.readOnly ? &e.f5 : &e.f6;
        e.f5.Up = first;
    }
}

void RestoreBuffer(MemoryEditor& e) {
    std::memcpy(e.buffer, e.original.data(), e.original.size());
    DrawGrid(e);
}

void SaveToFile(const MemoryEditor& e) {
    std::unique_ptr<OLM_SCREEN_CELL[][OLM_SCREEN_COLUMNS]> saved(
        new (std::nothrow) OLM_SCREEN_CELL[OLM_SCREEN_ROWS_MAX][OLM_SCREEN_COLUMNS]);
    if (saved != nullptr) OlmSaveScreen(saved.get());
    const std::string path =
        OlmInputBox("              Enter Legal File Name for this OS              ", "", 2, 0);
    if (saved != nullptr) OlmRestoreScreen(saved.get());
    if (path.empty()) return;
    std::FILE* file = plat::OpenRegularFile(plat::MapPath(path), "w");
    if (file == nullptr) {
        OlmMessageBox("Could not open file for writing", 0, 0);
        return;
    }
    // Every element, the last row too when it is not full.
    for (uint32_t i = 0; i < e.count; ++i) {
        std::fputs(ElementText(e.width, ElementValue(e, i)).c_str(), file);
        std::fputs((i + 1) % e.perRow == 0 || i + 1 == e.count ? "\n" : " ", file);
    }
    std::fclose(file);
}

void InitButton(OLM_CONTROL* b, const char* text, uint32_t row, uint32_t column, uint16_t action) {
    OlmInitControl(b, OLM_CONTROL_BUTTON, 1);
    std::snprintf(b->Text, sizeof b->Text, "%s", text);
    b->Width = static_cast<uint8_t>(std::strlen(b->Text));
    b->Row = static_cast<uint8_t>(row);
    b->Column = static_cast<uint8_t>(column);
    b->Value2 = action;
    b->OnEnter = SetAction;
    b->OnEscape = EscapeAction;
    b->OnKey = FunctionKeyAction;
}

}  // namespace

PaxStatus OlmEditMemoryBuffer(void* buffer, uint32_t count, uint32_t base, uint32_t first,
                              OlmHotKey* hotKey, uint32_t rows, uint8_t readOnly, const char* title,
                              uint32_t width, uint32_t flags, uint8_t* modified) {
    if (width != 8 && width != 16 && width != 32 && width != 64) return 1;
    if (buffer == nullptr || count == 0) return 1;
    std::unique_ptr<MemoryEditor> owned(new (std::nothrow) MemoryEditor{});
    if (owned == nullptr) return OlmMakeStatus(OLM_STATUS_ALLOCATION_FAILED);
    MemoryEditor& e = *owned;
    e.buffer = static_cast<uint8_t*>(buffer);
    e.count = count;
    e.base = base;
    e.first = first < count ? first : 0;
    e.width = width;
    e.readOnly = readOnly != 0;
    e.hotKey = hotKey;
    std::snprintf(e.title, sizeof e.title, title != nullptr ? "[ %.75s ]" : "[ Memory Buffer ]",
                  title);
    try {
        e.original.assign(e.buffer, e.buffer + static_cast<size_t>(count) * (width / 8));
    } catch (const std::bad_alloc&) {
        return OlmMakeStatus(OLM_STATUS_ALLOCATION_FAILED);
    }
    const uint32_t defaultPerRow = width == 8 ? 16 : width == 16 ? 8 : 4;
    e.perRow = (flags >> 8) & 0x1F;
    if (e.perRow == 0) e.perRow = defaultPerRow;
    e.digits = flags & 0x1F;
    if (e.digits == 0) e.digits = 8;
    const uint32_t unitKind = (flags >> 5) & 0x3;
    e.unit = unitKind == 0 ? width / 8 : 1;
    e.rowStep = unitKind == 0 ? e.perRow * (width / 8) : unitKind == 1 ? e.perRow : e.perRow / 2;
    e.cellAddresses = (flags & OLM_MEM_CELL_ADDRESSES) != 0 && width == 32;
    e.ascii = (flags & OLM_MEM_ASCII) != 0 && width == 8;
    const uint32_t c = e.perRow, d = e.digits;
    uint32_t lineWidth = width == 8    ? 3 * c + d + 5
                         : width == 16 ? 5 * c + d + 5
                         : width == 32 ? 9 * c + d + 5
                                       : 17 * c + d + 5;
    if (e.cellAddresses) {
        lineWidth += (c - 1) * (d + 1);
        if (lineWidth > 77) return 1;
    }
    const uint32_t needed = (count + c - 1) / c;
    const uint32_t shown = std::min<uint32_t>(16, needed);
    e.paging = needed > shown;
    e.rows = rows != 0 ? rows : shown;
    if (e.rows > 50) {
        PaxPrintDebugMessage(
            0x800000, "Error: OLM screen rows %d > maximum %d. Some controls are not visible!\n",
            static_cast<int>(e.rows), 50);
        e.rows = 50;
    }
    try {
        e.cells.resize(static_cast<size_t>(e.rows) * c);
    } catch (const std::bad_alloc&) {
        return OlmMakeStatus(OLM_STATUS_ALLOCATION_FAILED);
    }
    if (e.ascii) lineWidth += c + 4;
    lineWidth = std::clamp<uint32_t>(lineWidth, 46, 79);
    const uint32_t screenRows = OlmIsExtendedScreen() ? 50 : 25;
    if ((flags & OLM_MEM_CENTRED) != 0) {
        e.top = screenRows > e.rows + 6 ? (screenRows - e.rows - 6) / 2 : 0;
        e.left = (80 - lineWidth) / 2;
    }
    e.bottom = e.top + e.rows + 6;
    e.right = e.left + lineWidth;

    InitButton(&e.f5, "[F5]", e.bottom - 3, e.left + 2, kMemoryRefresh);
    InitButton(&e.esc, "[ESC]", e.bottom - 3, e.left + 25, kMemoryEscape);
    InitButton(&e.f6, "[F6]", e.bottom - 2, e.left + 2, kMemoryCommit);
    InitButton(&e.f7, "[F7]", e.bottom - 2, e.left + 25, kMemorySave);
    InitButton(&e.pageDown, "[PGDN]", e.bottom - 1, e.left + 2, kMemoryPageDown);
    InitButton(&e.pageUp, "[PGUP]", e.bottom - 1, e.left + 25, kMemoryPageUp);
    if (hotKey != nullptr)
        InitButton(&e.hot, hotKey->KeyLabel, e.bottom - 3, e.left + 50,
                   static_cast<uint16_t>(0xF100 + hotKey->KeyCode));
    // The buttons in their rows and columns.
    std::vector<std::vector<OLM_CONTROL*>> buttonRows = {{&e.f5, &e.esc}};
    if (hotKey != nullptr) buttonRows[0].push_back(&e.hot);
    buttonRows.push_back(e.readOnly ? std::vector<OLM_CONTROL*>{&e.f7}
                                    : std::vector<OLM_CONTROL*>{&e.f6, &e.f7});
    if (e.paging) buttonRows.push_back({&e.pageDown, &e.pageUp});
    for (size_t r = 0; r < buttonRows.size(); ++r) {
        for (size_t j = 0; j < buttonRows[r].size(); ++j) {
            OLM_CONTROL* b = buttonRows[r][j];
            if (j + 1 < buttonRows[r].size()) OlmLinkFields(b, buttonRows[r][j + 1], 0);
            if (r + 1 < buttonRows.size()) {
                OLM_CONTROL* below = buttonRows[r + 1][std::min(j, buttonRows[r + 1].size() - 1)];
                b->Down = below;
                if (below->Up == below) below->Up = b;
            }
        }
    }

    OlmPrepareScreen();
    OLM_WINDOW w{};
    w.Top = static_cast<uint8_t>(e.top);
    w.Left = static_cast<uint8_t>(e.left);
    w.Bottom = static_cast<uint8_t>(e.bottom);
    w.Right = static_cast<uint8_t>(e.right);
    w.UseScheme = 1;
    w.Title = e.title;
    OlmDrawWindow(&w);
    OlmPrintAt(static_cast<uint8_t>(e.bottom - 3), static_cast<uint8_t>(e.left + 2),
               "[F5] - Refresh Screen  [ESC] - Exit No Save");
    OlmPrintAt(static_cast<uint8_t>(e.bottom - 2), static_cast<uint8_t>(e.left + 2), "%s",
               e.readOnly ? "                       [F7] - Save to File"
                          : "[F6] - Commit and Exit [F7] - Save to File");
    if (hotKey != nullptr) {
        OlmPrintAt(static_cast<uint8_t>(e.bottom - 3), static_cast<uint8_t>(e.left + 50), "%s",
                   hotKey->KeyLabel);
        OlmPrintAt(static_cast<uint8_t>(e.bottom - 3),
                   static_cast<uint8_t>(e.left + 51 + std::strlen(hotKey->KeyLabel)), "%s",
                   hotKey->KeyDescription);
    }
    if (e.paging)
        OlmPrintAt(static_cast<uint8_t>(e.bottom - 1), static_cast<uint8_t>(e.left + 2),
                   "[PGDN] - Page Down     [PGUP] - Page Up");
    for (const auto& row : buttonRows)
        for (OLM_CONTROL* b : row) b->Draw(b);
    DrawGrid(e);

    const uint32_t page = e.rows * c;
    uint8_t changed = 0;
    OlmSetFocusedControl(&e.cells[0]);
    for (;;) {
        OlmSetActionCode(OLM_ACTION_NONE);
        OLM_CONTROL* focused = OlmGetFocusedControl();
        OlmRunDialog(focused != nullptr ? focused : &e.cells[0]);
        const uint16_t code = OlmGetActionCode();
        if (code == kMemoryEscape) {
            RestoreBuffer(e);
            changed = 0;
            break;
        }
        if (code == kMemoryRefresh) {
            RestoreBuffer(e);
            changed = 0;
            OlmSetFocusedControl(&e.cells[0]);
        } else if (code == kMemoryCommit) {
            // Every edit counts, on whatever page it was made.
            changed = std::memcmp(e.buffer, e.original.data(), e.original.size()) != 0 ? 1 : 0;
            break;
        } else if (code == kMemorySave) {
            SaveToFile(e);
        } else if ((code == kMemoryNext || code == kMemoryPageDown) && e.paging) {
            e.first += page;
            if (e.first >= e.count) e.first = 0;
            DrawGrid(e);
            OlmSetFocusedControl(code == kMemoryPageDown ? &e.pageDown : &e.cells[0]);
        } else if ((code == kMemoryPrevious || code == kMemoryPageUp) && e.paging) {
            e.first = e.first >= page ? e.first - page : e.count - page;
            DrawGrid(e);
            OlmSetFocusedControl(code == kMemoryPageUp ? &e.pageUp : &e.cells[0]);
        } else if (hotKey != nullptr && code == 0xF100 + hotKey->KeyCode) {
            if (hotKey->Callback != nullptr) hotKey->Callback(hotKey);
            if (hotKey->ExitFlag == 1) break;
        }
    }
    if (modified != nullptr) *modified = changed;
    return 0;
}

namespace {

PaxStatus EditShorthand(void* buffer, uint32_t count, uint32_t base, uint32_t first,
                        OlmHotKey* hotKey, uint32_t rows, uint8_t readOnly, const char* title,
                        uint32_t width, const uint32_t* flags, uint8_t* modified) {
    return OlmEditMemoryBuffer(buffer, count, base, first, hotKey, rows, readOnly, title, width,
                               flags != nullptr ? *flags : 0, modified);
}

}  // namespace

PaxStatus OlmEditBuffer8(void* buffer, uint32_t count, uint32_t first, uint32_t rows,
                         uint8_t readOnly, const char* title, const uint32_t* flags,
                         uint8_t* modified) {
    return EditShorthand(buffer, count, 0, first, nullptr, rows, readOnly, title, 8, flags,
                         modified);
}

PaxStatus OlmEditBuffer16(void* buffer, uint32_t count, uint32_t first, uint32_t rows,
                          uint8_t readOnly, const char* title, const uint32_t* flags,
                          uint8_t* modified) {
    return EditShorthand(buffer, count, 0, first, nullptr, rows, readOnly, title, 16, flags,
                         modified);
}

PaxStatus OlmEditBuffer32(void* buffer, uint32_t count, uint32_t first, uint32_t rows,
                          uint8_t readOnly, const char* title, const uint32_t* flags,
                          uint8_t* modified) {
    return EditShorthand(buffer, count, 0, first, nullptr, rows, readOnly, title, 32, flags,
                         modified);
}

PaxStatus OlmEditBuffer64(void* buffer, uint32_t count, uint32_t first, uint32_t rows,
                          uint8_t readOnly, const char* title, const uint32_t* flags,
                          uint8_t* modified) {
    return EditShorthand(buffer, count, 0, first, nullptr, rows, readOnly, title, 64, flags,
                         modified);
}

PaxStatus OlmEditBuffer8WithBase(void* buffer, uint32_t count, uint32_t base, uint32_t first,
                                 uint32_t rows, uint8_t readOnly, const char* title,
                                 const uint32_t* flags, uint8_t* modified) {
    return EditShorthand(buffer, count, base, first, nullptr, rows, readOnly, title, 8, flags,
                         modified);
}

PaxStatus OlmEditBuffer8WithHotKey(void* buffer, uint32_t count, uint32_t first, OlmHotKey* hotKey,
                                   uint32_t rows, uint8_t readOnly, const char* title,
                                   const uint32_t* flags, uint8_t* modified) {
    return EditShorthand(buffer, count, 0, first, hotKey, rows, readOnly, title, 8, flags,
                         modified);
}

PaxStatus OlmEditBuffer16WithHotKey(void* buffer, uint32_t count, uint32_t first, OlmHotKey* hotKey,
                                    uint32_t rows, uint8_t readOnly, const char* title,
                                    const uint32_t* flags, uint8_t* modified) {
    return EditShorthand(buffer, count, 0, first, hotKey, rows, readOnly, title, 16, flags,
                         modified);
}

PaxStatus OlmEditBuffer32WithHotKey(void* buffer, uint32_t count, uint32_t first, OlmHotKey* hotKey,
                                    uint32_t rows, uint8_t readOnly, const char* title,
                                    const uint32_t* flags, uint8_t* modified) {
    return EditShorthand(buffer, count, 0, first, hotKey, rows, readOnly, title, 32, flags,
                         modified);
}

PaxStatus OlmEditBuffer64WithHotKey(void* buffer, uint32_t count, uint32_t first, OlmHotKey* hotKey,
                                    uint32_t rows, uint8_t readOnly, const char* title,
                                    const uint32_t* flags, uint8_t* modified) {
    return EditShorthand(buffer, count, 0, first, hotKey, rows, readOnly, title, 64, flags,
                         modified);
}

// ---- PCI configuration displays ---------------------------------------------------------------

void OlmShowPciConfigRegisters(const PaxDeviceLocation* location, uint8_t readOnly) {
    if (location == nullptr) return;
    std::vector<uint32_t> header, copy;
    try {
        header.assign(64, 0);
        copy.assign(64, 0);
    } catch (const std::bad_alloc&) {
        OlmMessageBox("Error allocating memory for PCI Device Read", 0, 0);
        return;
    }
    PaxReadPciConfigHeader(*location, header.data(), 64);
    copy = header;
    uint8_t modified = 0;
    if (OlmEditMemoryBuffer(header.data(), 64, 0, 0, nullptr, 16, readOnly,
                            "PCI Raw Register Display", 32, 0x2408, &modified) != 0) {
        OlmMessageBox("Error attempting to show the PCI Raw Registers", 0, 0);
        return;
    }
    if (modified == 0) return;
    for (uint32_t i = 0; i < 64; ++i)
        if (header[i] != copy[i]) PaxWritePciConfig32(*location, i, header[i]);
}

void OlmShowPciExpressConfigRegisters(const PaxDeviceLocation* location, uint8_t readOnly) {
    if (location == nullptr) return;
    const PaxStatus express = PaxIsPciExpressDevice(location);
    constexpr PaxStatus kNoCapability = 0xC86A4008u, kNoMapping = 0xC86A1002u;
    if (express == kNoCapability) {
        OlmMessageBox(
            "Warning: This Adapter does not contain PCI-Express capability, possibly a PCI adapter",
            0, 0);
    } else if (express == kNoMapping) {
        OlmMessageBox("This System does not support OS independent memory mapping for PCI Express",
                      0, 0);
        return;
    } else if (express != 0) {
        OlmMessageBox("Cannot read PCI Express Config Space", 0, 0);
        return;
    }
    std::vector<uint32_t> space, copy;
    try {
        space.assign(1024, 0);
        copy.assign(1024, 0);
    } catch (const std::bad_alloc&) {
        OlmMessageBox("Error allocating memory for PCI Express Device Read", 0, 0);
        return;
    }
    if (_PaxReadPciExConfigRange(*location, 0, 4096, space.data()) == kNoMapping) {
        OlmMessageBox("This System does not support OS independent memory mapping for PCI Express",
                      0, 0);
        return;
    }
    copy = space;
    uint8_t modified = 0;
    if (OlmEditMemoryBuffer(space.data(), 1024, 0, 0, nullptr, 16, readOnly,
                            "PCI Express Raw Display", 32, 0x2484, &modified) != 0) {
        OlmMessageBox("Error attempting to show the PCI Express Registers", 0, 0);
        return;
    }
    if (modified == 0) return;
    for (uint32_t i = 0; i < 1024; ++i)
        if (space[i] != copy[i]) _PaxWritePciExConfigDword(*location, i, space[i]);
}

// ---- Debug-print options ----------------------------------------------------------------------

namespace {

constexpr uint32_t kDebuggerOutput = 0x2, kFileOutput = 0x8, kSyslogOutput = 0x10;
enum OutputMode : uint32_t { kToDebugger = 0, kToFile = 1, kToSyslog = 2 };

const OLM_DEBUG_OPTION kDebugOptions[] = {
    {"Application Prints", 0x00000001},    {"MAC Register Reads", 0x00000002},
    {"MAC Register Writes", 0x00000004},   {"Transmit Setup Flow", 0x00000008},
    {"Receive Setup Flow", 0x00000010},    {"TX/RX Looping Flow", 0x00000020},
    {"Shared Code", 0x00000040},           {"PHY Register Reads", 0x00000080},
    {"PHY Register Writes", 0x00000100},   {"Initialization Flow", 0x00000200},
    {"Adapter Release Flow", 0x00000400},  {"Adapter Reset Flow", 0x00000800},
    {"Link Reset Flow", 0x00001000},       {"Get Link Flow", 0x00002000},
    {"OS Specific Trace", 0x00004000},     {"App Function Trace", 0x00008000},
    {"SDK Function Trace", 0x00010000},    {"Kernel Level Debug", 0x00020000},
    {"EEPROM Access Flow", 0x00040000},    {"Flash Access Flow", 0x00080000},
    {"Diagnostic Test Debug", 0x00100000}, {"Memory Allocation Debug", 0x00200000},
    {"Bus Scan Flow", 0x00400000},         {"Diagnostic Failures", 0x00800000},
    {"Timesync SV Test Logs", 0x01000000}, {"Reserved For User", 0x80000000},
};

struct DebugScreen {
    std::string path;
    uint32_t mode;
    uint32_t capabilities;
    std::vector<OLM_CONTROL> options;
    OLM_CONTROL f6, f7;
    bool hasF7;
};

DebugScreen* g_debugScreen = nullptr;

void DrawMark(const OLM_CONTROL& option) {
    const bool on = (PaxGetDebugMask() & static_cast<uint32_t>(option.Value)) != 0;
    const int32_t fg = OlmGetForegroundColor(), bg = OlmGetBackgroundColor();
    OlmSetForegroundColor(OlmGetHighlightForeground());
    OlmSetBackgroundColor(OlmGetHighlightBackground());
    OlmPrintAt(option.Row, static_cast<uint8_t>(option.Column - 3), "%s", on ? "*" : " ");
    OlmSetForegroundColor(fg);
    OlmSetBackgroundColor(bg);
}

// The mode F7 switches to from a mode, by what the platform offers; the mode itself when none.
uint32_t NextMode(uint32_t mode, uint32_t caps) {
    switch (mode) {
        case kToDebugger:
            return (caps & kFileOutput)     ? kToFile
                   : (caps & kSyslogOutput) ? kToSyslog
                                            : kToDebugger;
        case kToFile:
            return (caps & kSyslogOutput)     ? kToSyslog
                   : (caps & kDebuggerOutput) ? kToDebugger
                                              : kToFile;
        default:
            return (caps & kDebuggerOutput) ? kToDebugger
                   : (caps & kFileOutput)   ? kToFile
                                            : kToSyslog;
    }
}

void DrawModeLines(const DebugScreen& d) {
    static const char* const kModeLines[] = {
        "[ESC]   - Exit with current options. (Mode: Output to Debugger)         ",
        nullptr,
        "[ESC]   - Exit with current options. (Mode: Output to Syslog)           ",
    };
    if (d.mode == kToFile) {
        // The line stays inside the window: a long path shows its end.
        constexpr size_t kRoom = 14;
        const std::string shown =
            d.path.size() <= kRoom ? d.path : "..." + d.path.substr(d.path.size() - (kRoom - 3));
        OlmPrintAt(19, 4, "[ESC]   - Exit with current options. (Mode: Output to File %-*s",
                   static_cast<int>(kRoom + 1), (shown + ")").c_str());
    } else
        OlmPrintAt(19, 4, "%s", kModeLines[d.mode]);
    if (d.hasF7) {
        static const char* const kSwitchLines[] = {
            "- Send debug output to debugger                               ",
            "- Send debug output to file                                   ",
            "- Send debug output to syslog                                 ",
        };
        OlmPrintAt(22, 12, "%s", kSwitchLines[NextMode(d.mode, d.capabilities)]);
    }
}

// Opens the log file for file mode; a file that does not open keeps the mode as it was.
bool OpenLogFile(const DebugScreen& d) {
    if (PaxOpenDebugLogFile(d.path.c_str()) == PAX_SUCCESS) return true;
    OlmShowError("The debug log file cannot be opened; the output stays where it was:\n%.200s",
                 d.path.c_str());
    return false;
}

void SwitchMode(DebugScreen& d) {
    const uint32_t caps = d.capabilities;
    switch (d.mode) {
        case kToDebugger:
            if (caps & kFileOutput) {
                if (OpenLogFile(d)) d.mode = kToFile;
            } else if (caps & kSyslogOutput) {
                PaxSetDebugPrintMode(1);
                d.mode = kToSyslog;
            } else {
                OlmMessageBox("Only output to debug console is supported", 0, 0);
            }
            break;
        case kToFile:
            if (caps & kSyslogOutput) {
                PaxCloseDebugLogFile();
                PaxSetDebugPrintMode(1);
                d.mode = kToSyslog;
            } else if (caps & kDebuggerOutput) {
                PaxCloseDebugLogFile();
                d.mode = kToDebugger;
            } else {
                OlmMessageBox("Only output to file is supported", 0, 0);
            }
            break;
        default:
            if (caps & kDebuggerOutput) {
                PaxSetDebugPrintMode(0);
                d.mode = kToDebugger;
            } else if (caps & kFileOutput) {
                if (OpenLogFile(d)) {
                    PaxSetDebugPrintMode(0);
                    d.mode = kToFile;
                }
            } else {
                OlmMessageBox("Only output to Syslog is supported", 0, 0);
            }
            break;
    }
    DrawModeLines(d);
}

void ToggleOption(OLM_CONTROL* option) {
    const uint32_t mask = static_cast<uint32_t>(option->Value);
    const uint32_t current = PaxGetDebugMask();
    PaxSetDebugMask((current & mask) != 0 ? current & ~mask : current | mask);
    DrawMark(*option);
    OlmSetFocusedControl(option);
}

void ToggleAll(OLM_CONTROL* control) {
    PaxSetDebugMask(PaxGetDebugMask() == 0 ? 0xFFFFFFFFu : 0);
    for (const OLM_CONTROL& o : g_debugScreen->options) DrawMark(o);
    OlmSetFocusedControl(control);
}

void SwitchModeButton(OLM_CONTROL* control) {
    SwitchMode(*g_debugScreen);
    OlmSetFocusedControl(control);
}

void DebugKey(OLM_CONTROL* control, int32_t keyResult) {
    OlmSetFocusedControl(control);
    if (keyResult == OLM_RESULT_KEY_F1 + 5) {
        ToggleAll(control);
    } else if (keyResult == OLM_RESULT_KEY_F1 + 6 && g_debugScreen->hasF7) {
        SwitchMode(*g_debugScreen);
    }
}

void DebugEscape(OLM_CONTROL* control) {
    OlmSetActionCode(kMemoryEscape);
    OlmLeaveButton(control);
}

}  // namespace

PaxStatus OlmShowDebugPrintOptions(const char* logPath, uint8_t* fileMode,
                                   const OLM_DEBUG_OPTION* options, uint32_t count) {
    DebugScreen d;
    d.mode = fileMode != nullptr && *fileMode != 0 ? kToFile : kToDebugger;
    d.path = logPath != nullptr && logPath[0] != '\0' ? logPath : "debuglog.log";
    d.capabilities = 0;
    PaxGetDebugOutputCapabilities(&d.capabilities);
    if (PaxIsDebugLogFileOpen()) PaxCloseDebugLogFile();
    if ((d.capabilities & (kDebuggerOutput | kSyslogOutput)) == 0) d.mode = kToFile;
    if (d.mode == kToFile && PaxOpenDebugLogFile(d.path.c_str()) != PAX_SUCCESS) {
        // Without its file, file mode would print nothing: the debugger (or the system log)
        // takes the output, and the screen says so.
        if (d.capabilities & (kDebuggerOutput | kSyslogOutput)) {
            d.mode = (d.capabilities & kDebuggerOutput) ? kToDebugger : kToSyslog;
            OlmShowError(
                "The debug log file cannot be opened; the output stays where it was:\n%.200s",
                d.path.c_str());
        }
    }
    d.hasF7 = (d.capabilities & (kDebuggerOutput | kSyslogOutput)) != 0;
    try {
        d.options.resize(options != nullptr ? count : 0);
    } catch (const std::bad_alloc&) {
        OlmMessageBox("Could not allocate memory for Screen Controls", 0, 0);
        if (fileMode != nullptr) *fileMode = d.mode == kToFile ? 1 : 0;
        return 0;
    }
    g_debugScreen = &d;
    OlmPrepareScreen();
    OLM_WINDOW w{};
    w.Top = 0;
    w.Left = 0;
    w.Bottom = 23;
    w.Right = 78;
    w.UseScheme = 1;
    w.Title = "[Debug Print Options]";
    OlmDrawWindow(&w);
    const uint32_t n = static_cast<uint32_t>(d.options.size());
    const bool twoColumns = n > 15;
    const uint32_t half = twoColumns ? n / 2 : n;
    for (uint32_t i = 0; i < n; ++i) {
        OLM_CONTROL& o = d.options[i];
        OlmInitControl(&o, OLM_CONTROL_BUTTON, 1);
        std::snprintf(o.Text, sizeof o.Text, "%s", options[i].Name);
        o.Width = static_cast<uint8_t>(std::strlen(o.Text));
        o.Value = static_cast<int32_t>(options[i].Mask);
        o.Value2 = static_cast<int32_t>(i);
        const bool second = i >= half;
        o.Column = second ? 48 : 8;
        o.Row = static_cast<uint8_t>(2 + (second ? i - half : i));
        o.OnEnter = ToggleOption;
        o.OnEscape = DebugEscape;
        o.OnKey = DebugKey;
        OlmPrintAt(o.Row, static_cast<uint8_t>(o.Column - 4), "( ) ");
    }
    OlmPrintAt(20, 4, "[ENTER] - Toggle debug print option On/Off (On = *)");
    OlmPrintAt(21, 4, "[F6]    - Toggle all options On/Off");
    InitButton(&d.f6, "[F6]", 21, 4, 0);
    d.f6.OnEnter = ToggleAll;
    d.f6.OnEscape = DebugEscape;
    d.f6.OnKey = DebugKey;
    if (d.hasF7) {
        InitButton(&d.f7, "[F7]", 22, 4, 0);
        d.f7.OnEnter = SwitchModeButton;
        d.f7.OnEscape = DebugEscape;
        d.f7.OnKey = DebugKey;
    }
    // Up and Down through each column and the buttons; Left and Right across the columns.
    std::vector<OLM_CONTROL*> ring;
    for (uint32_t i = 0; i < half; ++i) ring.push_back(&d.options[i]);
    ring.push_back(&d.f6);
    if (d.hasF7) ring.push_back(&d.f7);
    for (size_t i = 0; i < ring.size(); ++i) {
        ring[i]->Down = ring[(i + 1) % ring.size()];
        ring[i]->Up = ring[(i + ring.size() - 1) % ring.size()];
    }
    for (uint32_t i = half; i < n; ++i) {
        OLM_CONTROL& o = d.options[i];
        o.Up = &d.options[i > half ? i - 1 : n - 1];
        o.Down = &d.options[i + 1 < n ? i + 1 : half];
        OLM_CONTROL* beside = &d.options[std::min(i - half, half - 1)];
        o.Left = o.Right = beside;
        if (i - half < half) beside->Left = beside->Right = &o;
    }
    for (OLM_CONTROL& o : d.options) {
        o.Draw(&o);
        DrawMark(o);
    }
    d.f6.Draw(&d.f6);
    if (d.hasF7) d.f7.Draw(&d.f7);
    DrawModeLines(d);
    OlmSetFocusedControl(n > 0 ? &d.options[0] : &d.f6);
    OlmSetActionCode(OLM_ACTION_NONE);
    while (OlmGetActionCode() != kMemoryEscape) {
        OLM_CONTROL* focused = OlmGetFocusedControl();
        OlmRunDialog(focused != nullptr ? focused : &d.f6);
    }
    g_debugScreen = nullptr;
    if (fileMode != nullptr) *fileMode = d.mode == kToFile ? 1 : 0;
    return 0;
}

PaxStatus OlmDebugPrintOptions(const char* logPath, uint8_t* fileMode) {
    return OlmShowDebugPrintOptions(logPath, fileMode, kDebugOptions,
                                    sizeof kDebugOptions / sizeof kDebugOptions[0]);
}
