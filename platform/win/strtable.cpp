#include "platform/win/strtable.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/base/json_text.h"
#include "platform/base/root.h"

namespace plat {

namespace {

std::mutex& Lock() {
    static std::mutex m;
    return m;
}
std::map<const void*, const StringTable*>& Modules() {
    static std::map<const void*, const StringTable*> m;
    return m;
}

bool HasBundle(const StringTableBlock& b, uint32_t bundle) {
    for (size_t i = 0; i < b.count; ++i)
        if (b.entries[i].id / 16 == bundle) return true;
    return false;
}

const StringTableBlock* ChooseBlock(const StringTable& table, uint32_t id, uint16_t ui) {
    uint32_t bundle = id / 16;
    const StringTableBlock* byPrimary = nullptr;
    const StringTableBlock* neutral = nullptr;
    const StringTableBlock* exact = nullptr;
    const StringTableBlock* english = nullptr;
    const StringTableBlock* englishNeutral = nullptr;
    const StringTableBlock* first = nullptr;
    uint16_t primary = ui & 0x3FF;
    for (size_t i = 0; i < table.count; ++i) {
        const StringTableBlock& b = table.blocks[i];
        if (!HasBundle(b, bundle)) continue;
        if (first == nullptr) first = &b;
        if (b.language == ui && exact == nullptr) exact = &b;
        if (b.language == primary && neutral == nullptr) neutral = &b;
        if ((b.language & 0x3FF) == primary && byPrimary == nullptr) byPrimary = &b;
        if (b.language == 1033 && english == nullptr) english = &b;
        if (b.language == 9 && englishNeutral == nullptr) englishNeutral = &b;
    }
    for (const StringTableBlock* b : {exact, neutral, byPrimary, english, englishNeutral, first})
        if (b != nullptr) return b;
    return nullptr;
}

}  // namespace

void RegisterStringTable(const void* module, const StringTable* table) {
    std::lock_guard<std::mutex> l(Lock());
    if (table == nullptr)
        Modules().erase(module);
    else
        Modules()[module] = table;
}

uint16_t UiLanguage() {
    auto v = RootSetting("ui_language");
    if (!v) return 1033;
    nlohmann::json j = ParseJson(*v);
    if (j.is_number_unsigned() && j.get<uint64_t>() > 0 && j.get<uint64_t>() <= 0xFFFF)
        return static_cast<uint16_t>(j.get<uint64_t>());
    return 1033;
}

uint16_t StringLanguage(const StringTable& table, uint32_t id, uint16_t uiLanguage) {
    const StringTableBlock* b = ChooseBlock(table, id, uiLanguage);
    return b ? b->language : 0;
}

int LoadStringFrom(const StringTable& table, uint32_t id, uint16_t uiLanguage, char16_t* buffer,
                   int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    const StringTableBlock* b = ChooseBlock(table, id, uiLanguage);
    if (b == nullptr) return 0;
    const char16_t* text = u"";
    for (size_t i = 0; i < b->count; ++i) {
        if (b->entries[i].id == id) {
            text = b->entries[i].text;
            break;
        }
    }
    int n = 0;
    while (text[n] != 0 && n < capacity - 1) {
        buffer[n] = text[n];
        ++n;
    }
    buffer[n] = 0;
    return n;
}

int LoadString(const void* module, uint32_t id, char16_t* buffer, int capacity) {
    const StringTable* table = nullptr;
    {
        std::lock_guard<std::mutex> l(Lock());
        auto it = Modules().find(module);
        if (it != Modules().end()) table = it->second;
    }
    if (table == nullptr) return 0;
    return LoadStringFrom(*table, id, UiLanguage(), buffer, capacity);
}

}  // namespace plat
