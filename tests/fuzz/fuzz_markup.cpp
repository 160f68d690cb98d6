// The table-driven markup reader on any file, in each of its four modes, with a table that uses
// every record kind and value type: nested and included sections, a section switch, keyword-less
// lines, required keywords and values, version ranges, parent keywords, the device-identity rule
// and handlers that fail. Byte 0 of the input picks the mode, byte 1 the configuration version in
// force; the rest is the file. Every text destination stays terminated inside its size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rsl/rsl_markup.h"
#include "tests/fuzz/fuzz_rsl.h"
#include "tests/support/markup_tables.h"

namespace {

// Destinations, each followed by a guard that no value may reach.
struct Values {
    char name[8];
    char guard1[8];
    char id[16];
    char guard2[8];
    char path[260];
    char attribute[4];
    char guard3[8];
    int32_t count;
    uint32_t mask;
    uint16_t word;
    uint8_t byte;
    uint8_t flag;
    int16_t small;
    int8_t tiny;
};
Values g_v;
const char kGuard[8] = {'G', 'U', 'A', 'R', 'D', '!', '!', '!'};

RSL_STATUS CheckedHandler(char** valueText, uint32_t one, void*) {
    fuzz::Require(one == 1);
    if (valueText == nullptr || *valueText == nullptr) return RSL_STATUS_SUCCESS;
    // The value text is a terminated text of the reader's value buffer.
    fuzz::Require(std::strlen(*valueText) < 1024);
    return std::strncmp(*valueText, "FAIL", 4) == 0 ? RSL_STATUS_BAD_LINE : RSL_STATUS_SUCCESS;
}

using markup_tables::K;
using markup_tables::kAlways;
using markup_tables::kNever;
using markup_tables::PackageTables;

// Text modes: a device section with the identity rule, and an item section inside it.
RSL_MARKUP_RECORD g_item[] = {
    RslMarkupKeywordless(RSL_VALUE_HANDLER, CheckedHandler),
    K("ID", RSL_VALUE_TEXT, g_v.id, sizeof g_v.id, 1),
    K("MUST", RSL_VALUE_IGNORED, nullptr, 0, 0, nullptr, RslVersionsFrom(1, 5, 0)),
    K("END ITEM", RSL_VALUE_SECTION_END, nullptr, 0, 0, CheckedHandler),
    RslMarkupEndOfTable(),
};
RSL_MARKUP_RECORD g_device[] = {
    K("DEVICENAME", RSL_VALUE_TEXT, g_v.name, sizeof g_v.name, 1),
    K("SUBVENDOR", RSL_VALUE_HEX16, &g_v.word, 2, 1),
    K("SUBDEVICE", RSL_VALUE_HEX16, &g_v.word, 2, 1),
    K("REPLACES", RSL_VALUE_HANDLER, nullptr, 0, 1, CheckedHandler),
    K("NEWER", RSL_VALUE_DEC32, &g_v.count, 4, 0, nullptr, kNever, RslVersionsFrom(2, 0, 0)),
    K("CHILD", RSL_VALUE_TEXT, g_v.path, sizeof g_v.path, 0, nullptr, kNever, kAlways,
      "DEVICENAME;NEWER;ID"),
    K("BEGIN ITEM", RSL_VALUE_SECTION_BEGIN, g_item, 0, 0, CheckedHandler),
    K("END DEVICE", RSL_VALUE_SECTION_END, nullptr, 0, 0, CheckedHandler),
    RslMarkupEndOfTable(),
};

// Strict XML: elements with a value attribute.
RSL_MARKUP_RECORD g_xmlDevice[] = {
    K("<name", RSL_VALUE_TEXT, g_v.name, sizeof g_v.name, 1, nullptr, kAlways),
    K("<id", RSL_VALUE_HEX16, &g_v.word, 2, 1),
    K("<slot", RSL_VALUE_HEX32, &g_v.mask, 4, 1),
    K("<count", RSL_VALUE_DEC32, &g_v.count, 4, 1, CheckedHandler),
    K("</device>", RSL_VALUE_SECTION_END, nullptr, 0, 0, CheckedHandler),
    RslMarkupEndOfTable(),
};

// Tolerant XML: a package element whose start tag ends with a switch into its content.
RSL_MARKUP_RECORD g_pkgVersion[] = {
    K("revision", RSL_VALUE_TEXT, g_v.attribute, sizeof g_v.attribute),
    K("value", RSL_VALUE_TEXT, g_v.id, sizeof g_v.id),
    K("/>", RSL_VALUE_SECTION_END, nullptr, 0),
    RslMarkupEndOfTable(),
};
PackageTables g_pkg(g_pkgVersion);

RSL_MARKUP_RECORD g_root[] = {
    g_pkg.Plain(),
    g_pkg.WithAttributes(),
    K("NVM IMAGE", RSL_VALUE_TEXT, g_v.path, sizeof g_v.path, 1),
    K("COUNT", RSL_VALUE_DEC32, &g_v.count, 4),
    K("MASK", RSL_VALUE_HEX32, &g_v.mask, 4),
    K("WORD", RSL_VALUE_HEX16, &g_v.word, 2),
    K("BYTE", RSL_VALUE_HEX8, &g_v.byte, 1),
    K("FLAG", RSL_VALUE_BOOLEAN, &g_v.flag, 1, 1),
    K("SMALL", RSL_VALUE_DEC16, &g_v.small, 2),
    K("TINY", RSL_VALUE_DEC8, &g_v.tiny, 1),
    K("NOTE", RSL_VALUE_IGNORED, nullptr, 0),
    K("NODEST", RSL_VALUE_HEX32, nullptr, 0),
    K("HANDLED", RSL_VALUE_HANDLER, nullptr, 0, 0, CheckedHandler),
    K("OLD", RSL_VALUE_TEXT, g_v.name, sizeof g_v.name, 0, nullptr, kNever,
      RslVersionsBetween({1, 0, 0}, {1, 4, 0})),
    K("BEGIN DEVICE", RSL_VALUE_SECTION_BEGIN, g_device, 0, 0, CheckedHandler),
    K("<?xml", RSL_VALUE_IGNORED, nullptr, 0),
    K("<device>", RSL_VALUE_SECTION_BEGIN, g_xmlDevice, 0),
    RslMarkupEndOfTable(),
};

void ClearAllFlags() {
    for (RSL_MARKUP_RECORD* table : {g_item, g_device, g_xmlDevice, g_pkgVersion, g_pkg.content,
                                     g_pkg.startTag, g_pkg.included, g_root})
        _RslMarkupClearFlags(table);
}

const RSL_VERSION kVersions[] = {{0, 0, 0}, {1, 0, 0}, {1, 5, 0}, {2, 0, 0}};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRslLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t mode = RSL_MARKUP_MODE_CONFIG + data[0] % 4;
    const RSL_VERSION version = kVersions[data[1] % 4];
    std::string path = fuzz::WriteInput("markup.txt", data + 2, size - 2);

    std::memset(&g_v, 0, sizeof g_v);
    std::memcpy(g_v.guard1, kGuard, sizeof kGuard);
    std::memcpy(g_v.guard2, kGuard, sizeof kGuard);
    std::memcpy(g_v.guard3, kGuard, sizeof kGuard);
    ClearAllFlags();
    _RslMarkupClearConfigVersion();
    _RslMarkupConfigVersion(nullptr, version.Major, version.Minor, version.Build);
    _RslMarkupVersionPass(1, data[1] >= 0x80 ? 1 : 0);

    std::FILE* file = std::fopen(path.c_str(), "r");
    fuzz::Require(file != nullptr);
    _RslParseMarkupFile(file, g_root, mode);
    std::fclose(file);
    _RslMarkupVersionPass(1, 0);

    fuzz::RequireTerminated(g_v.name);
    fuzz::RequireTerminated(g_v.id);
    fuzz::RequireTerminated(g_v.path);
    fuzz::RequireTerminated(g_v.attribute);
    fuzz::Require(std::memcmp(g_v.guard1, kGuard, sizeof kGuard) == 0);
    fuzz::Require(std::memcmp(g_v.guard2, kGuard, sizeof kGuard) == 0);
    fuzz::Require(std::memcmp(g_v.guard3, kGuard, sizeof kGuard) == 0);
    return 0;
}
