// The component package file, read in the markup reader's tolerant XML mode: the "version"
// element inside the package element; every other element is skipped.
#include "rsl/rsl_component_file_custom1.h"

#include <cstdio>
#include <cstring>

#include "rsl/rsl_config_file.h"
#include "rsl/rsl_file.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_markup.h"
#include "rsl/rsl_text.h"

namespace {

const char kUnit[] = "rsl_component_file_custom1";
constexpr uint32_t kTextSize = 1024;

// The attribute texts of the version element. They are cleared at the start of every read, so
// that a file without a version element never reports the version of a file read before it.
struct ComponentVersion {
    char typeOfChange[kTextSize];
    char revision[kTextSize];
    char value[kTextSize];
};
ComponentVersion g_version;

constexpr RSL_VERSION_RANGE kNever = RSL_RANGE_NEVER;
constexpr RSL_VERSION_RANGE kAlways = RSL_RANGE_ALWAYS;

RSL_MARKUP_RECORD Keyword(const char* keyword, uint32_t type, void* destination, uint32_t size) {
    return RslMarkupKeyword(keyword, kNever, kAlways, type, destination, size, 0, nullptr, nullptr);
}

RSL_MARKUP_RECORD g_versionTable[] = {
    Keyword("type_of_change", RSL_VALUE_TEXT, g_version.typeOfChange, kTextSize),
    Keyword("revision", RSL_VALUE_TEXT, g_version.revision, kTextSize),
    Keyword("value", RSL_VALUE_TEXT, g_version.value, kTextSize),
    Keyword("/>", RSL_VALUE_SECTION_END, nullptr, 0),
    RslMarkupEndOfTable(),
};
RSL_MARKUP_RECORD g_contentTable[] = {
    Keyword("<version", RSL_VALUE_SECTION_BEGIN, g_versionTable, 0),
    Keyword("</qtz_package>", RSL_VALUE_SECTION_END, nullptr, 0),
    RslMarkupEndOfTable(),
};
// The package start tag: its end ">" switches from the start tag to the package content.
RSL_MARKUP_RECORD g_startTagTable[] = {
    Keyword(">", RSL_VALUE_SECTION_SWITCH, nullptr, 0),
    RslMarkupEndOfTable(),
};
RSL_MARKUP_RECORD g_includedTable[] = {
    Keyword("<qtz_package", RSL_VALUE_SECTION_BEGIN, g_startTagTable, 0),
    RslMarkupEndOfTable(),
};
// The first record is the section that the start tag's end switches to; a start tag without
// attributes enters it directly.
RSL_MARKUP_RECORD g_rootTable[] = {
    Keyword("<qtz_package>", RSL_VALUE_SECTION_BEGIN, g_contentTable, 0),
    RslMarkupInclude(g_includedTable),
    RslMarkupEndOfTable(),
};

}  // namespace

RSL_STATUS _RslReadComponentVersion(const char* path, char* buffer, uint32_t capacity) {
    if (path == nullptr || buffer == nullptr || capacity == 0) return RSL_STATUS_BAD_ARGUMENT;
    _RslClearMarkupTableFlags(g_rootTable);
    std::memset(&g_version, 0, sizeof(g_version));
    std::FILE* file = RslOpenRegularFile(path, "r");
    if (file == nullptr) {
        RSL_TRACE(kUnit, "fopen error", RSL_STATUS_CONFIG_FILE_ERROR);
        RslDebugPrint(RSL_LEVEL_ERROR, "Can't open config file '%s'\n", path);
        return RSL_STATUS_CONFIG_FILE_ERROR;
    }
    RSL_STATUS result = RSL_STATUS_SUCCESS;
    RSL_STATUS status = _RslParseMarkupFile(file, g_rootTable, RSL_MARKUP_MODE_XML_TOLERANT);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslParseMarkupFile error", status);
        result = RSL_STATUS_CONFIG_FILE_ERROR;
    }
    // The texts are XML attribute values.
    RslXmlUnescape(g_version.value);
    RslXmlUnescape(g_version.revision);
    size_t value = std::strlen(g_version.value);
    size_t revision = std::strlen(g_version.revision);
    if (value + revision < capacity) {
        std::memcpy(buffer, g_version.value, value);
        std::memcpy(buffer + value, g_version.revision, revision);
        buffer[value + revision] = '\0';
    } else {
        RSL_TRACE(kUnit, "StringLength error", RSL_STATUS_BAD_ARGUMENT);
        result = RSL_STATUS_BAD_ARGUMENT;
    }
    if (std::fclose(file) != 0) {
        RSL_TRACE(kUnit, "fclose error", RSL_STATUS_CONFIG_FILE_ERROR);
        RslDebugPrint(RSL_LEVEL_ERROR, "Can't close log file\n");
        result = RSL_STATUS_CONFIG_FILE_ERROR;
    }
    return result;
}
