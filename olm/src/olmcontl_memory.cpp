// The memory buffer editor (a grid of 8- to 64-bit elements with paging, an ASCII column,
// commit, refresh and save to a file) and the PCI configuration displays built on it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "olm/src/olm.h"
#include "olm/src/olmcontl.h"
#include "olm/src/olmcontl_shared.h"
#include "olm/src/olmui.h"
#include "pax/src/pax.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"

using namespace olmcontl;

// ---- Memory buffer editor ---------------------------------------------------------------------

namespace {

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
    // Every element, the last row too when it is not full: writing complete rows only would
    // leave the last elements out of the saved file without a word (a 10-byte buffer at 16 per
    // row would save nothing).
    for (uint32_t i = 0; i < e.count; ++i) {
        std::fputs(ElementText(e.width, ElementValue(e, i)).c_str(), file);
        std::fputs((i + 1) % e.perRow == 0 || i + 1 == e.count ? "\n" : " ", file);
    }
    std::fclose(file);
}

}  // namespace

namespace olmcontl {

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

}  // namespace olmcontl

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
            // The focus stays where F5 was pressed: the cells keep their elements.
            RestoreBuffer(e);
            changed = 0;
        } else if (code == kMemoryCommit) {
            // Every edit counts, on whatever page it was made: the caller writes back only what
            // the flag reports, and an edit on a page no longer shown would be lost.
            changed = std::memcmp(e.buffer, e.original.data(), e.original.size()) != 0 ? 1 : 0;
            break;
        } else if (code == kMemorySave) {
            SaveToFile(e);
        } else if ((code == kMemoryNext || code == kMemoryPageDown) && e.paging) {
            e.first += page;
            if (e.first >= e.count) e.first = 0;
            DrawGrid(e);
            // F9 takes the focus to the first cell: the cell it was pressed on may hold no
            // element on the new page, and a focus there would be invisible.
            OlmSetFocusedControl(code == kMemoryPageDown ? &e.pageDown : &e.cells[0]);
        } else if ((code == kMemoryPrevious || code == kMemoryPageUp) && e.paging) {
            e.first = e.first >= page ? e.first - page : e.count - page;
            DrawGrid(e);
            // F10 likewise (see F9).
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
