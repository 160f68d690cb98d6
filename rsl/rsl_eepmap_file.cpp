// The EEPROM map file: vocabulary, line handlers and the read into map records.
#include "rsl/rsl_eepmap_file.h"

#include <cstdio>
#include <cstring>

#include "pax/src/pax.h"
#include "rsl/rsl_file.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_markup.h"
#include "rsl/rsl_text.h"

namespace {

const char kUnit[] = "rsl_eepmap_file";

// ---- Process-wide state --------------------------------------------------------------------

RslList g_mapList;  // the map record list

// The record under construction: the section's id, record kind and VPD access.
struct Construction {
    uint32_t id;
    uint32_t kind;
    uint32_t vpdAccess;
};
Construction g_build;

int Line() {
    return static_cast<int>(_RslGetLineNumber());
}

const char* Value(char** valueText) {
    return valueText != nullptr && *valueText != nullptr ? *valueText : "";
}

void FreeVpdValue(RSL_NVMMAP_RECORD* record) {
    if (record != nullptr && record->RecordKind == RSL_NVMMAP_RECORD_VPD &&
        record->Vpd.Value != nullptr) {
        PaxFreeAllocatedMemory(record->Vpd.Value, __FILE__, __LINE__);
        record->Vpd.Value = nullptr;
    }
}

// Removes (and frees) every record after `last`, or every record when `last` is none.
void RemoveRecordsAfter(RslListItem* last) {
    RslListItem* item =
        last != nullptr ? RslListGetNextItem(last) : RslListGetFirstItem(&g_mapList);
    while (item != nullptr) {
        RslListItem* next = RslListGetNextItem(item);
        FreeVpdValue(static_cast<RSL_NVMMAP_RECORD*>(RslListGetItemData(item)));
        RslListRemoveItem(&g_mapList, item);
        item = next;
    }
}

RSL_NVMMAP_RECORD NewRecord() {
    RSL_NVMMAP_RECORD record;
    std::memset(&record, 0, sizeof(record));
    record.Id = g_build.id;
    record.RecordKind = g_build.kind;
    return record;
}

RSL_STATUS Append(RSL_NVMMAP_RECORD* record) {
    RSL_STATUS status = RslListAddItemData(&g_mapList, record, sizeof(*record));
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "RslListAddItemData error", status);
        FreeVpdValue(record);
        return RSL_STATUS_BAD_LINE;
    }
    return RSL_STATUS_SUCCESS;
}

// ---- Section handlers ------------------------------------------------------------------

RSL_STATUS _RslHandleMapFileVersion(char** valueText, uint32_t, void*) {
    int32_t x = 0, y = 0, z = 0;
    if (RslParseVersion(valueText, &x, &y, &z) != RSL_STATUS_SUCCESS) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "EEPROM map file line %d: Incorrect format of 'EEPROM MAP FILE VERSION'.\n",
                      Line());
        return RSL_STATUS_NVMMAP_FILE_ERROR;
    }
    if (x != 1 || y != 0 || z != 0) {
        RslDebugPrint(RSL_LEVEL_WARNING, "Use EEPROM map file version %d.%d.%d\n", 1, 0, 0);
        return RSL_STATUS_NVMMAP_FILE_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS BeginId(uint32_t id) {
    g_build = {id, RSL_NVMMAP_RECORD_NVM, RSL_VPD_READ_WRITE};
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslBeginPreserve(char**, uint32_t, void*) {
    return BeginId(RSL_NVMMAP_ID_PRESERVE);
}
RSL_STATUS _RslBeginExclude(char**, uint32_t, void*) {
    return BeginId(RSL_NVMMAP_ID_EXCLUDE);
}
RSL_STATUS _RslBeginOverwrite(char**, uint32_t, void*) {
    return BeginId(RSL_NVMMAP_ID_OVERWRITE);
}

RSL_STATUS _RslBeginNvmSection(char**, uint32_t, void*) {
    g_build.kind = RSL_NVMMAP_RECORD_NVM;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslBeginVpdSection(char**, uint32_t, void*) {
    g_build.kind = RSL_NVMMAP_RECORD_VPD;
    g_build.vpdAccess = RSL_VPD_READ_WRITE;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslBeginVpdRead(char**, uint32_t, void*) {
    g_build.vpdAccess = RSL_VPD_READ;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslBeginVpdWrite(char**, uint32_t, void*) {
    g_build.vpdAccess = RSL_VPD_WRITE;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslEndVpdAccess(char**, uint32_t, void*) {
    g_build.vpdAccess = RSL_VPD_READ_WRITE;
    return RSL_STATUS_SUCCESS;
}

// ---- NVM lines -----------------------------------------------------------------------------

RSL_STATUS LineError(const char* section) {
    RSL_TRACE(kUnit, "sscanf error", RSL_STATUS_BAD_LINE);
    RslDebugPrint(RSL_LEVEL_ERROR, "EEPROM map file line %d: '%s' value incorrect.\n", Line(),
                  section);
    return RSL_STATUS_BAD_LINE;
}

RSL_STATUS AppendNvm(uint32_t type, const unsigned* offsets, unsigned mask, int size, bool hasValue,
                     unsigned value) {
    RSL_NVMMAP_RECORD record = NewRecord();
    record.RecordKind = RSL_NVMMAP_RECORD_NVM;
    record.Nvm.Location.Type = type;
    record.Nvm.Location.Offset1 = offsets[0];
    record.Nvm.Location.Offset2 = offsets[1];
    record.Nvm.Location.Offset3 = offsets[2];
    record.Nvm.Mask = static_cast<uint16_t>(mask & 0xFFFF);
    record.Nvm.Size = static_cast<uint32_t>(size);
    record.Nvm.HasValue = hasValue ? 1 : 0;
    record.Nvm.Value = static_cast<uint16_t>(hasValue ? value : 0);
    return Append(&record);
}

// An overwrite line: `count` address fields, then optionally ":" and a 16-bit value with
// nothing after it.
RSL_STATUS OverwriteLine(const char* text, uint32_t type, int count, const char* section) {
    unsigned offsets[3] = {0, 0, 0};
    unsigned value = 0;
    char extra = 0;
    int n = 0;
    if (count == 1)
        n = std::sscanf(text, "%X : %X%c", &offsets[0], &value, &extra);
    else if (count == 2)
        n = std::sscanf(text, "%X %X : %X%c", &offsets[0], &offsets[1], &value, &extra);
    else
        n = std::sscanf(text, "%X %X %X : %X%c", &offsets[0], &offsets[1], &offsets[2], &value,
                        &extra);
    if (n < count || n > count + 1 || value > 0xFFFF) return LineError(section);
    return AppendNvm(type, offsets, 0, 0, n == count + 1, value);
}

RSL_STATUS _GetDirect(char** valueText, uint32_t, void*) {
    unsigned offsets[3] = {0, 0, 0};
    unsigned mask = 0;
    int size = 0;
    if (std::sscanf(Value(valueText), "%X %X %d", &offsets[0], &mask, &size) != 3) {
        return LineError("DIRECT");
    }
    return AppendNvm(RSL_LOCATION_DIRECT, offsets, mask, size, false, 0);
}

RSL_STATUS _GetDirectValue(char** valueText, uint32_t, void*) {
    return OverwriteLine(Value(valueText), RSL_LOCATION_DIRECT, 1, "DIRECT");
}

RSL_STATUS _GetPointer(char** valueText, uint32_t, void*) {
    unsigned offsets[3] = {0, 0, 0};
    unsigned mask = 0;
    int size = 0;
    if (std::sscanf(Value(valueText), "%X %X %X %d", &offsets[0], &offsets[1], &mask, &size) != 4) {
        return LineError("POINTER");
    }
    return AppendNvm(RSL_LOCATION_POINTER, offsets, mask, size, false, 0);
}

RSL_STATUS _GetPointerValue(char** valueText, uint32_t, void*) {
    return OverwriteLine(Value(valueText), RSL_LOCATION_POINTER, 2, "POINTER");
}

RSL_STATUS _GetDPointer(char** valueText, uint32_t, void*) {
    unsigned offsets[3] = {0, 0, 0};
    unsigned mask = 0;
    int size = 0;
    if (std::sscanf(Value(valueText), "%X %X %X %X %d", &offsets[0], &offsets[1], &offsets[2],
                    &mask, &size) != 5) {
        return LineError("POINTER");
    }
    return AppendNvm(RSL_LOCATION_DOUBLE_POINTER, offsets, mask, size, false, 0);
}

RSL_STATUS _GetDPointerValue(char** valueText, uint32_t, void*) {
    return OverwriteLine(Value(valueText), RSL_LOCATION_DOUBLE_POINTER, 3, "POINTER");
}

// ---- VPD lines -----------------------------------------------------------------------------

RSL_STATUS VpdError() {
    RslDebugPrint(RSL_LEVEL_ERROR, "EEPROM map file line %d: VPD value incorrect.\n", Line());
    return RSL_STATUS_BAD_LINE;
}

RSL_STATUS _GetVpd(char** valueText, uint32_t, void*) {
    const char* text = Value(valueText);
    RSL_NVMMAP_RECORD record = NewRecord();
    record.RecordKind = RSL_NVMMAP_RECORD_VPD;
    record.Vpd.Access = g_build.vpdAccess;
    if (std::strcmp(text, "ALL") == 0) {
        record.Vpd.Access = RSL_VPD_ALL;
    } else if (std::strlen(text) == 2) {
        record.Vpd.Keyword[0] = text[0];
        record.Vpd.Keyword[1] = text[1];
    } else {
        return VpdError();
    }
    return Append(&record);
}

RSL_STATUS _GetVpdValue(char** valueText, uint32_t, void*) {
    const char* text = Value(valueText);
    RSL_NVMMAP_RECORD record = NewRecord();
    record.RecordKind = RSL_NVMMAP_RECORD_VPD;
    record.Vpd.Access = g_build.vpdAccess;
    size_t k = 0;
    // A keyword of one or two characters, ended by ":", a blank or the end.
    while (k < 2 && text[k] != '\0' && text[k] != ':' && text[k] != ' ' && text[k] != '\t') ++k;
    if (k == 0) return VpdError();
    std::memcpy(record.Vpd.Keyword, text, k);
    const char* rest = text + k;
    while (*rest == ' ' || *rest == '\t' || *rest == '\r' || *rest == '\n') ++rest;
    if (*rest != '\0' && *rest != ':') return VpdError();
    if (*rest == ':') {
        ++rest;
        while (*rest == ' ' || *rest == '\t') ++rest;
        uint32_t size = static_cast<uint32_t>(std::strlen(rest)) + 1;
        char* copy = static_cast<char*>(PaxAllocateMemory(size, __FILE__, __LINE__));
        if (copy == nullptr) {
            RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
            return RSL_STATUS_NO_MEMORY;
        }
        std::memcpy(copy, rest, size);
        record.Vpd.Value = copy;
    }
    return Append(&record);
}

// ---- Tables --------------------------------------------------------------------------------

using Range = RSL_VERSION_RANGE;
constexpr auto Keyword = RslMarkupKeyword;
constexpr auto Lines = RslMarkupKeywordless;
constexpr auto EndOfTable = RslMarkupEndOfTable;

RSL_MARKUP_RECORD Begin(const char* keyword, RSL_MARKUP_RECORD* table, RSL_MARKUP_HANDLER handler) {
    return Keyword(keyword, RSL_RANGE_NEVER, RSL_RANGE_ALWAYS, RSL_VALUE_SECTION_BEGIN, table, 0, 0,
                   nullptr, handler);
}

RSL_MARKUP_RECORD End(const char* keyword, RSL_MARKUP_HANDLER handler = nullptr) {
    return Keyword(keyword, RSL_RANGE_NEVER, RSL_RANGE_ALWAYS, RSL_VALUE_SECTION_END, nullptr, 0, 0,
                   nullptr, handler);
}

// Address sections of PRESERVE and VERIFICATION EXCLUDED.
RSL_MARKUP_RECORD g_direct[] = {Lines(RSL_VALUE_HANDLER, _GetDirect), End("END DIRECT"),
                                EndOfTable()};
RSL_MARKUP_RECORD g_pointer[] = {Lines(RSL_VALUE_HANDLER, _GetPointer), End("END POINTER"),
                                 EndOfTable()};
RSL_MARKUP_RECORD g_doublePointer[] = {Lines(RSL_VALUE_HANDLER, _GetDPointer),
                                       End("END DOUBLE POINTER"), EndOfTable()};
RSL_MARKUP_RECORD g_vpdRead[] = {Lines(RSL_VALUE_HANDLER, _GetVpd),
                                 End("END READ", _RslEndVpdAccess), EndOfTable()};
RSL_MARKUP_RECORD g_vpdWrite[] = {Lines(RSL_VALUE_HANDLER, _GetVpd),
                                  End("END WRITE", _RslEndVpdAccess), EndOfTable()};
RSL_MARKUP_RECORD g_vpd[] = {
    Lines(RSL_VALUE_HANDLER, _GetVpd), Begin("BEGIN READ", g_vpdRead, _RslBeginVpdRead),
    Begin("BEGIN WRITE", g_vpdWrite, _RslBeginVpdWrite), End("END VPD"), EndOfTable()};

// Address sections of OVERWRITE.
RSL_MARKUP_RECORD g_directValue[] = {Lines(RSL_VALUE_HANDLER, _GetDirectValue), End("END DIRECT"),
                                     EndOfTable()};
RSL_MARKUP_RECORD g_pointerValue[] = {Lines(RSL_VALUE_HANDLER, _GetPointerValue),
                                      End("END POINTER"), EndOfTable()};
RSL_MARKUP_RECORD g_doublePointerValue[] = {Lines(RSL_VALUE_HANDLER, _GetDPointerValue),
                                            End("END DOUBLE POINTER"), EndOfTable()};
RSL_MARKUP_RECORD g_vpdReadValue[] = {Lines(RSL_VALUE_HANDLER, _GetVpdValue),
                                      End("END READ", _RslEndVpdAccess), EndOfTable()};
RSL_MARKUP_RECORD g_vpdWriteValue[] = {Lines(RSL_VALUE_HANDLER, _GetVpdValue),
                                       End("END WRITE", _RslEndVpdAccess), EndOfTable()};
RSL_MARKUP_RECORD g_vpdValue[] = {
    Lines(RSL_VALUE_HANDLER, _GetVpd), Begin("BEGIN READ", g_vpdReadValue, _RslBeginVpdRead),
    Begin("BEGIN WRITE", g_vpdWriteValue, _RslBeginVpdWrite), End("END VPD"), EndOfTable()};

RSL_MARKUP_RECORD g_preserve[] = {
    Begin("BEGIN DIRECT", g_direct, _RslBeginNvmSection),
    Begin("BEGIN POINTER", g_pointer, _RslBeginNvmSection),
    Begin("BEGIN DOUBLE POINTER", g_doublePointer, _RslBeginNvmSection),
    Begin("BEGIN VPD", g_vpd, _RslBeginVpdSection),
    End("END PRESERVE"),
    EndOfTable()};
RSL_MARKUP_RECORD g_exclude[] = {
    Begin("BEGIN DIRECT", g_direct, _RslBeginNvmSection),
    Begin("BEGIN POINTER", g_pointer, _RslBeginNvmSection),
    Begin("BEGIN DOUBLE POINTER", g_doublePointer, _RslBeginNvmSection),
    Begin("BEGIN VPD", g_vpd, _RslBeginVpdSection),
    End("END VERIFICATION EXCLUDED"),
    EndOfTable()};
RSL_MARKUP_RECORD g_overwrite[] = {
    Begin("BEGIN DIRECT", g_directValue, _RslBeginNvmSection),
    Begin("BEGIN POINTER", g_pointerValue, _RslBeginNvmSection),
    Begin("BEGIN DOUBLE POINTER", g_doublePointerValue, _RslBeginNvmSection),
    Begin("BEGIN VPD", g_vpdValue, _RslBeginVpdSection),
    End("END OVERWRITE"),
    EndOfTable()};

const RSL_MARKUP_RECORD g_root[] = {
    Keyword("EEPROM MAP FILE VERSION", RSL_RANGE_ALWAYS, RSL_RANGE_ALWAYS, RSL_VALUE_HANDLER,
            nullptr, 0, 1, nullptr, _RslHandleMapFileVersion),
    Begin("BEGIN PRESERVE", g_preserve, _RslBeginPreserve),
    Begin("BEGIN VERIFICATION EXCLUDED", g_exclude, _RslBeginExclude),
    Begin("BEGIN OVERWRITE", g_overwrite, _RslBeginOverwrite), EndOfTable()};

const char* IdName(uint32_t id) {
    switch (id) {
        case RSL_NVMMAP_ID_NONE:
            return "RSL_NVMMAP_ID_NONE";
        case RSL_NVMMAP_ID_PRESERVE:
            return "RSL_NVMMAP_ID_PRESERVE";
        case RSL_NVMMAP_ID_EXCLUDE:
            return "RSL_NVMMAP_ID_EXCLUDE";
        case RSL_NVMMAP_ID_OVERWRITE:
            return "RSL_NVMMAP_ID_OVERWRITE";
        default:
            return "Unknown";
    }
}

const char* KindName(uint32_t kind) {
    switch (kind) {
        case RSL_NVMMAP_RECORD_NVM:
            return "RSL_NVMMAP_RECORD_NVM";
        case RSL_NVMMAP_RECORD_VPD:
            return "RSL_NVMMAP_RECORD_VPD";
        default:
            return "Unknown";
    }
}

const char* AccessName(uint32_t access) {
    switch (access) {
        case RSL_VPD_READ:
            return "RSL_VPD_READ";
        case RSL_VPD_WRITE:
            return "RSL_VPD_WRITE";
        case RSL_VPD_READ_WRITE:
            return "RSL_VPD_READ_WRITE";
        default:
            return "Unknown";
    }
}

}  // namespace

void RslFreeNvmMapList(RslList* list) {
    if (list == nullptr) return;
    for (RslListItem* i = RslListGetFirstItem(list); i != nullptr; i = RslListGetNextItem(i)) {
        FreeVpdValue(static_cast<RSL_NVMMAP_RECORD*>(RslListGetItemData(i)));
    }
    RslListRemoveAllItems(list);
}

void _RslPrintNvmMapList(const RslList* list) {
    uint32_t index = 0;
    for (RslListItem* i = RslListGetFirstItem(list); i != nullptr; i = RslListGetNextItem(i)) {
        const auto* r = static_cast<const RSL_NVMMAP_RECORD*>(RslListGetItemData(i));
        if (r == nullptr) {
            RslDebugTrace("List contains NULL data [%p]\n", static_cast<void*>(i));
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof(name), "-> %d", index++);
        RslDebugTrace("%s:\n", name);
        RslDebugTrace("\t%s: \t\t%s [%d]\n", "Id", IdName(r->Id), r->Id);
        RslDebugTrace("\t%s: \t\t%s [%d]\n", "Type", KindName(r->RecordKind), r->RecordKind);
        if (r->RecordKind == RSL_NVMMAP_RECORD_NVM) {
            const RSL_PRESERVE_RECORD& n = r->Nvm;
            RslDebugTrace("\t%s:\n", "Nvm");
            RslDebugTrace("\t%s:\n", "Location");
            RslDebugTrace("\tOffset: \t%d, 0x%X, 0x%X, 0x%X\n", n.Location.Type, n.Location.Offset1,
                          n.Location.Offset2, n.Location.Offset3);
            RslDebugTrace("\tMask: \t\t0x%X\n", n.Mask);
            RslDebugTrace("\tSize: \t\t%d\n", n.Size);
            RslDebugTrace("\tValue: \t\t0x%X\n", n.Value);
            RslDebugTrace("\tId: \t\t%p\n", reinterpret_cast<void*>(static_cast<uintptr_t>(n.Id)));
            RslDebugTrace("\tAttribute: \t%p\n",
                          reinterpret_cast<void*>(static_cast<uintptr_t>(n.Attribute)));
            RslDebugTrace("\tPreserveFunction: \t%p\n",
                          reinterpret_cast<void*>(n.PreserveFunction));
        } else if (r->RecordKind == RSL_NVMMAP_RECORD_VPD) {
            const RSL_NVMMAP_VPD& v = r->Vpd;
            RslDebugTrace("\t%s:\n", "Vpd");
            RslDebugTrace("\t%s: \t\t%s\n", "Type", AccessName(v.Access));
            RslDebugTrace("\tKey: \t\t'%c%c'\n", v.Keyword[0], v.Keyword[1]);
            RslDebugTrace("\tValue: \t\t'%s'\n", v.Value != nullptr ? v.Value : "");
        }
    }
}

RSL_STATUS _RslReadNvmMapFile(const char* path, RslList** out) {
    if (path == nullptr) return RSL_STATUS_NVMMAP_FILE_ERROR;
    std::FILE* file = RslOpenRegularFile(path, "r");
    if (file == nullptr) {
        RSL_TRACE(kUnit, "fopen error", RSL_STATUS_NVMMAP_FILE_ERROR);
        RslDebugPrint(RSL_LEVEL_ERROR, "Can't open NVM map file '%s'\n", path);
        return RSL_STATUS_NVMMAP_FILE_ERROR;
    }
    // The parser writes its run-time fields into the root table: it gets a private copy.
    auto* root = static_cast<RSL_MARKUP_RECORD*>(
        PaxAllocateMemory(static_cast<uint32_t>(sizeof(g_root)), __FILE__, __LINE__));
    if (root == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        std::fclose(file);
        return RSL_STATUS_NO_MEMORY;
    }
    std::memcpy(root, g_root, sizeof(g_root));

    RslListItem* before = RslListGetLastItem(&g_mapList);
    g_build = {RSL_NVMMAP_ID_NONE, RSL_NVMMAP_RECORD_NVM, RSL_VPD_READ_WRITE};
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    RSL_STATUS status = _RslParseMarkupFile(file, root, RSL_MARKUP_MODE_NVMMAP);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslParseMarkupFile error", status);
        result = RSL_STATUS_NVMMAP_FILE_ERROR;
    }
    PaxFreeAllocatedMemory(root, __FILE__, __LINE__);
    if (std::fclose(file) != 0) {
        RSL_TRACE(kUnit, "fclose error", RSL_STATUS_NVMMAP_FILE_ERROR);
        RslDebugPrint(RSL_LEVEL_ERROR, "Can't close log file\n");
        result = RSL_STATUS_NVMMAP_FILE_ERROR;
    }
    if (result != RSL_STATUS_SUCCESS) {
        // A failed read leaves none of its records for a later device or call.
        RemoveRecordsAfter(before);
        return result;
    }
    _RslPrintNvmMapList(&g_mapList);
    if (out != nullptr)
        *out = &g_mapList;
    else
        RemoveRecordsAfter(before);
    return RSL_STATUS_SUCCESS;
}
