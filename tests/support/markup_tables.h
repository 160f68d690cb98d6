// Markup tables that the reader's tests and its fuzz target both build: the record helper with
// the usual defaults, and the tolerant-XML package document around a version element table of
// the caller's.
#pragma once

#include <cstdint>

#include "rsl/rsl_markup.h"

namespace markup_tables {

constexpr RSL_VERSION_RANGE kNever = RSL_RANGE_NEVER;
constexpr RSL_VERSION_RANGE kAlways = RSL_RANGE_ALWAYS;

inline RSL_MARKUP_RECORD K(const char* keyword, uint32_t type, void* destination, uint32_t size,
                           uint8_t valueRequired = 0, RSL_MARKUP_HANDLER handler = nullptr,
                           RSL_VERSION_RANGE required = kNever, RSL_VERSION_RANGE allowed = kAlways,
                           const char* parents = nullptr) {
    return RslMarkupKeyword(keyword, required, allowed, type, destination, size, valueRequired,
                            parents, handler);
}

// A package document: "<qtz_package>" opens the content, in which "<version" opens the
// caller's version table; a start tag with attributes ("<qtz_package" ... ">") is included, and
// its ">" switches into the same content. A root table takes Plain() and WithAttributes().
struct PackageTables {
    explicit PackageTables(RSL_MARKUP_RECORD* version)
        : content{K("<version", RSL_VALUE_SECTION_BEGIN, version, 0),
                  K("</qtz_package>", RSL_VALUE_SECTION_END, nullptr, 0), RslMarkupEndOfTable()},
          startTag{K(">", RSL_VALUE_SECTION_SWITCH, nullptr, 0), RslMarkupEndOfTable()},
          included{K("<qtz_package", RSL_VALUE_SECTION_BEGIN, startTag, 0), RslMarkupEndOfTable()} {
    }
    PackageTables(const PackageTables&) = delete;
    PackageTables& operator=(const PackageTables&) = delete;

    RSL_MARKUP_RECORD Plain() { return K("<qtz_package>", RSL_VALUE_SECTION_BEGIN, content, 0); }
    RSL_MARKUP_RECORD WithAttributes() { return RslMarkupInclude(included); }

    RSL_MARKUP_RECORD content[3];
    RSL_MARKUP_RECORD startTag[2];
    RSL_MARKUP_RECORD included[2];
};

}  // namespace markup_tables
