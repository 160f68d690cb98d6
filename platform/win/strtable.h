// String-table resources (LoadStringW). A module's string table is compiled into it as data: one
// block per language version, each a list of (id, text). The module registers it under its
// module handle when it is attached.
//
// As in a resource file, strings are grouped in bundles of 16 ids (id / 16), and the language
// version is chosen per bundle from the versions that have that bundle, for the UI language (the
// root setting "ui_language", a Windows language id; 1033 when absent):
//   1. the exact language;  2. its primary language with the neutral sublanguage;
//   3. another sublanguage of the same primary language;  4. English (1033, then 9);
//   5. the first version that has the bundle.
// An id that the chosen bundle lacks is an empty string.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

struct StringTableEntry {
    uint32_t id;
    const char16_t* text;
};

struct StringTableBlock {
    uint16_t language;  // Windows language id (1033 English US, 7 German, 1041 Japanese, ...)
    const StringTableEntry* entries;
    size_t count;
};

struct StringTable {
    const StringTableBlock* blocks;
    size_t count;
};

// Binds a table to a module handle (any stable address that identifies the module); a later call
// for the same handle replaces it. A null table removes the binding.
void RegisterStringTable(const void* module, const StringTable* table);

// The UI language (root setting "ui_language"), 1033 when absent or not a number.
uint16_t UiLanguage();

// The language version LoadString would read for this id: 0 when no version has its bundle.
uint16_t StringLanguage(const StringTable& table, uint32_t id, uint16_t uiLanguage);

// LoadStringW: copies the string into buffer (at most capacity - 1 characters, terminated) and
// returns its length in characters. 0 when the module has no table or no version of the id's
// bundle (the buffer is then untouched), or when the string is empty (the buffer gets "").
int LoadString(const void* module, uint32_t id, char16_t* buffer, int capacity);
// The same on a table directly, for a given UI language.
int LoadStringFrom(const StringTable& table, uint32_t id, uint16_t uiLanguage, char16_t* buffer,
                   int capacity);

}  // namespace plat
