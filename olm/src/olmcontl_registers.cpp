// The register screens of an adapter: register access by kind (MAC, PHY, sideband, analog,
// I2C and the others the list names), the PHY panel, the register-list screen with its edits,
// dumps and hot key, and the screens of a single register.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dgn/src/dgnlist.h"
#include "olm/src/olm.h"
#include "olm/src/olmcontl.h"
#include "olm/src/olmcontl_shared.h"
#include "olm/src/olmui.h"
#include "pax/src/pax.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"

using namespace olmcontl;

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
            // On the first-generation 10 GbE family the shown value is read the way an edit
            // writes it (access type, then the plain register): its paged read would reach
            // another register, and a written value would never show.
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
    // Also the lists that skip the check refuse a missing item array: setting the kinds of its
    // items would write through a null pointer.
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
