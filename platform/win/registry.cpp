#include "platform/win/registry.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "platform/base/json_text.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/win/error.h"
#include "platform/win/pnpdevices.h"
#include "platform/win/registry_stamp.h"
#include "platform/win/text.h"

namespace win {

namespace {

using Json = nlohmann::json;

constexpr const char* kRegistryFile = "registry.json";
constexpr const char* kRegistryLock = ".registry.lock";
// A key nests two JSON levels below its parent ("keys", then the key), and Windows allows 512
// levels of keys.
constexpr size_t kMaxRegistryJsonDepth = 2 * 512 + 8;

// ---------------------------------------------------------------------------------------------
// The tree.

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool LessNoCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = Lower(a[i]), y = Lower(b[i]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
}

struct Value {
    std::string name;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};

struct Key;

// Hash and equality of names without regard to case, for look-ups by a plain string_view.
struct NoCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
        uint64_t h = 1469598103934665603ull;
        for (char c : s) h = (h ^ static_cast<unsigned char>(Lower(c))) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};
struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return EqualNoCase(a, b); }
};

// A key's subkeys, found, added and removed by name without regard to case in constant time
// whatever the names (a device key holds thousands of instances, and instance names past 9999
// sort among the earlier ones). Only a listing by index needs their order: it sorts them once and
// keeps that order until a subkey comes or goes. A plain walk goes in no particular order.
class Subkeys {
  public:
    using Map = std::unordered_map<std::string, std::unique_ptr<Key>, NoCaseHash, NoCaseEqual>;

    class const_iterator {
      public:
        explicit const_iterator(Map::const_iterator it) : it_(it) {}
        const Key& operator*() const;
        const_iterator& operator++();
        bool operator!=(const const_iterator& o) const { return it_ != o.it_; }

      private:
        Map::const_iterator it_;
    };

    Subkeys() = default;
    Subkeys(const Subkeys&) = delete;
    Subkeys& operator=(const Subkeys&) = delete;
    Subkeys(Subkeys&&) = default;
    Subkeys& operator=(Subkeys&&) = default;

    Key* Find(std::string_view name);
    Key* Add(std::string_view name, uint64_t id);
    bool Remove(std::string_view name);
    // The index-th key sorted without regard to case; null past the last.
    const Key* At(size_t index) const;
    void clear() {
        byName_.clear();
        order_.clear();
        ordered_ = true;
    }
    bool empty() const { return byName_.empty(); }
    size_t size() const { return byName_.size(); }
    const_iterator begin() const;
    const_iterator end() const;

  private:
    Map byName_;
    mutable std::vector<const Key*> order_;
    mutable bool ordered_ = true;
};

struct Key {
    std::string name;
    uint64_t id = 0;
    std::vector<Value> values;  // in the order first set
    Subkeys subkeys;
    // Where each value is in `values`, by its name without regard to case: a key with a value
    // per device (the resource map) is asked for one value per device.
    std::unordered_map<std::string, size_t, NoCaseHash, NoCaseEqual> valueAt;

    Key* Find(std::string_view child) { return subkeys.Find(child); }
    Key* Add(std::string_view child, uint64_t newId) { return subkeys.Add(child, newId); }
    bool Remove(std::string_view child) { return subkeys.Remove(child); }
    Value* FindValue(std::string_view valueName) {
        auto it = valueAt.find(valueName);
        return it != valueAt.end() ? &values[it->second] : nullptr;
    }
    void AddValue(Value v) {
        valueAt.emplace(v.name, values.size());
        values.push_back(std::move(v));
    }
    bool RemoveValue(std::string_view valueName) {
        auto it = valueAt.find(valueName);
        if (it == valueAt.end()) return false;
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(it->second));
        valueAt.clear();
        for (size_t i = 0; i < values.size(); ++i) valueAt.emplace(values[i].name, i);
        return true;
    }
    void ClearValues() {
        values.clear();
        valueAt.clear();
    }
};

const Key& Subkeys::const_iterator::operator*() const {
    return *it_->second;
}
Subkeys::const_iterator& Subkeys::const_iterator::operator++() {
    ++it_;
    return *this;
}
Subkeys::const_iterator Subkeys::begin() const {
    return const_iterator(byName_.begin());
}
Subkeys::const_iterator Subkeys::end() const {
    return const_iterator(byName_.end());
}

Key* Subkeys::Find(std::string_view name) {
    auto it = byName_.find(name);
    return it != byName_.end() ? it->second.get() : nullptr;
}

Key* Subkeys::Add(std::string_view name, uint64_t id) {
    auto [it, added] = byName_.try_emplace(std::string(name));
    if (!added) return nullptr;
    it->second = std::make_unique<Key>();
    it->second->name = it->first;
    it->second->id = id;
    ordered_ = false;
    return it->second.get();
}

bool Subkeys::Remove(std::string_view name) {
    auto it = byName_.find(name);
    if (it == byName_.end()) return false;
    byName_.erase(it);
    ordered_ = false;
    return true;
}

const Key* Subkeys::At(size_t index) const {
    if (!ordered_) {
        order_.clear();
        order_.reserve(byName_.size());
        for (const auto& [name, key] : byName_) order_.push_back(key.get());
        std::sort(order_.begin(), order_.end(),
                  [](const Key* a, const Key* b) { return LessNoCase(a->name, b->name); });
        ordered_ = true;
    }
    return index < order_.size() ? order_[index] : nullptr;
}

constexpr int kHiveCount = 3;
constexpr const char* kHiveNames[kHiveCount] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER",
                                                "HKEY_USERS"};

struct Tree {
    uint64_t nextId = kHiveCount + 1;
    Key hives[kHiveCount];

    Tree() {
        for (int i = 0; i < kHiveCount; ++i) {
            hives[i].name = kHiveNames[i];
            hives[i].id = static_cast<uint64_t>(i + 1);
        }
    }
};

// ---------------------------------------------------------------------------------------------
// The file: JSON, readable by a person. String values that are plain text are stored as text,
// double and quad words as numbers, everything else as hex bytes.

bool IsUtf8Text(std::string_view s) {
    return Utf16ToUtf8(Utf8ToUtf16(s)) == s;
}

// "text\0" with no other zero byte and valid UTF-8.
bool AsPlainString(const std::vector<uint8_t>& d, std::string* out) {
    if (d.empty() || d.back() != 0) return false;
    std::string s(d.begin(), d.end() - 1);
    if (s.find('\0') != std::string::npos || !IsUtf8Text(s)) return false;
    *out = std::move(s);
    return true;
}

// "a\0b\0\0" (or "\0" for no strings), each string non-empty and valid UTF-8.
bool AsPlainMulti(const std::vector<uint8_t>& d, std::vector<std::string>* out) {
    if (d.size() == 1 && d[0] == 0) {
        out->clear();
        return true;
    }
    if (d.size() < 3 || d[d.size() - 1] != 0 || d[d.size() - 2] != 0) return false;
    std::vector<std::string> list;
    std::string cur;
    for (size_t i = 0; i + 1 < d.size(); ++i) {
        if (d[i] == 0) {
            if (cur.empty() || !IsUtf8Text(cur)) return false;
            list.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(d[i]);
        }
    }
    *out = std::move(list);
    return true;
}

std::string ToHex(const std::vector<uint8_t>& d) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(d.size() * 2);
    for (uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

bool FromHex(const std::string& s, std::vector<uint8_t>* out) {
    if (s.size() % 2 != 0) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out->clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = nibble(s[i]), lo = nibble(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

Json ValueToJson(const Value& v) {
    Json j = Json::object();
    j["name"] = v.name;
    j["type"] = v.type;
    std::string text;
    std::vector<std::string> list;
    if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && AsPlainString(v.data, &text)) {
        j["text"] = text;
    } else if (v.type == REG_MULTI_SZ && AsPlainMulti(v.data, &list)) {
        j["strings"] = list;
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        uint32_t x = 0;
        for (int i = 3; i >= 0; --i) x = x << 8 | v.data[i];
        j["dword"] = x;
    } else if (v.type == REG_QWORD && v.data.size() == 8) {
        uint64_t x = 0;
        for (int i = 7; i >= 0; --i) x = x << 8 | v.data[i];
        j["qword"] = x;
    } else {
        j["hex"] = ToHex(v.data);
    }
    return j;
}

bool ValueFromJson(const Json& j, Value* v) {
    if (!j.is_object()) return false;
    auto name = j.find("name");
    auto type = j.find("type");
    if (name == j.end() || !name->is_string() || type == j.end() || !type->is_number_unsigned())
        return false;
    v->name = name->get<std::string>();
    v->type = type->get<uint32_t>();
    if (auto t = j.find("text"); t != j.end()) {
        if (!t->is_string()) return false;
        std::string s = t->get<std::string>();
        v->data.assign(s.begin(), s.end());
        v->data.push_back(0);
    } else if (auto l = j.find("strings"); l != j.end()) {
        if (!l->is_array()) return false;
        v->data.clear();
        for (const Json& e : *l) {
            if (!e.is_string()) return false;
            std::string s = e.get<std::string>();
            v->data.insert(v->data.end(), s.begin(), s.end());
            v->data.push_back(0);
        }
        v->data.push_back(0);
        if (v->data.size() == 2) v->data.resize(1);
    } else if (auto d = j.find("dword"); d != j.end()) {
        if (!d->is_number_unsigned() || d->get<uint64_t>() > 0xFFFFFFFFu) return false;
        uint32_t x = d->get<uint32_t>();
        v->data.clear();
        for (int i = 0; i < 4; ++i) v->data.push_back(static_cast<uint8_t>(x >> (8 * i)));
    } else if (auto q = j.find("qword"); q != j.end()) {
        if (!q->is_number_unsigned()) return false;
        uint64_t x = q->get<uint64_t>();
        v->data.clear();
        for (int i = 0; i < 8; ++i) v->data.push_back(static_cast<uint8_t>(x >> (8 * i)));
    } else if (auto h = j.find("hex"); h != j.end()) {
        if (!h->is_string() || !FromHex(h->get<std::string>(), &v->data)) return false;
    } else {
        return false;
    }
    return true;
}

Json KeyToJson(const Key& k) {
    Json j = Json::object();
    j["id"] = k.id;
    Json values = Json::array();
    for (const Value& v : k.values) values.push_back(ValueToJson(v));
    j["values"] = std::move(values);
    Json keys = Json::object();
    for (const Key& s : k.subkeys) keys[s.name] = KeyToJson(s);
    j["keys"] = std::move(keys);
    return j;
}

bool KeyFromJson(const Json& j, Key* k, uint64_t* maxId) {
    if (!j.is_object()) return false;
    auto id = j.find("id");
    if (id == j.end() || !id->is_number_unsigned()) return false;
    k->id = id->get<uint64_t>();
    *maxId = std::max(*maxId, k->id);
    if (auto values = j.find("values"); values != j.end()) {
        if (!values->is_array()) return false;
        for (const Json& e : *values) {
            Value v;
            if (!ValueFromJson(e, &v) || k->FindValue(v.name) != nullptr) return false;
            k->AddValue(std::move(v));
        }
    }
    if (auto keys = j.find("keys"); keys != j.end()) {
        if (!keys->is_object()) return false;
        for (auto it = keys->begin(); it != keys->end(); ++it) {
            if (it.key().empty() || it.key().find('\\') != std::string::npos ||
                k->Find(it.key()) != nullptr)
                return false;
            Key* child = k->Add(it.key(), 0);
            if (!KeyFromJson(it.value(), child, maxId)) return false;
        }
    }
    return true;
}

std::string TreeToText(const Tree& t) {
    Json j = Json::object();
    j["format"] = 1;
    j["next_id"] = t.nextId;
    Json hives = Json::object();
    for (int i = 0; i < kHiveCount; ++i) hives[kHiveNames[i]] = KeyToJson(t.hives[i]);
    j["hives"] = std::move(hives);
    return j.dump(1, '\t', false, Json::error_handler_t::replace) + "\n";
}

bool TreeFromText(const std::string& text, Tree* t) {
    Json j = plat::ParseJson(text, kMaxRegistryJsonDepth);
    if (j.is_discarded() || !j.is_object()) return false;
    auto hives = j.find("hives");
    if (hives == j.end() || !hives->is_object()) return false;
    uint64_t maxId = kHiveCount;
    for (int i = 0; i < kHiveCount; ++i) {
        auto h = hives->find(kHiveNames[i]);
        if (h == hives->end()) continue;
        if (!KeyFromJson(*h, &t->hives[i], &maxId)) return false;
        t->hives[i].id = static_cast<uint64_t>(i + 1);
    }
    t->nextId = maxId + 1;
    if (auto n = j.find("next_id"); n != j.end() && n->is_number_unsigned())
        t->nextId = std::max(t->nextId, n->get<uint64_t>());
    return true;
}

// ---------------------------------------------------------------------------------------------
// The journal. A write does not rewrite registry.json: it appends what it changed, as one
// record, to <root>/.registry.journal, so a write costs what it changed, not the size of the
// registry. registry.json holds the tree as it was last written whole; the journal names that
// text (its size and hash) and holds every write since. Once the journal holds more than twice
// what the tree itself would take in it, and kCompactSlack more, a writer writes registry.json
// afresh and starts an empty journal naming it.
//
// The journal file: its magic (8 bytes), the base (the size of the registry.json text it follows
// and the hash of that text; kNoBase for none: registry.json was absent), then records: the
// payload's length (32 bits), the low 32 bits of its hash, the payload. A payload is a list of
// changes, each
//   kind (1 byte), hive (1 byte), the key's path below the hive: how many components of the
//   previous change's path (in the same record, the same hive) it starts with, how many follow
//   and each of those (text), then
//     kCreateKey: the new key's id (the path ends with the new key)
//     kSetValue: the value's name, type and data
//     kDeleteValue: the value's name
//     kDeleteKey: nothing (the path ends with the key removed, with everything below it)
//     kClearKey: nothing (every value and subkey of the key removed)
// Numbers are LEB128, texts and data their length then their bytes.
//
// Each file changes in one step: registry.json and a new journal are written beside and
// renamed into place, and a record is appended whole by one write. A writer killed during its
// write leaves a record cut short at the end, which readers take as absent and the next writer
// cuts off: the registry on disk is always the one before a write or the one after it. A
// journal that names another text than registry.json holds (registry.json written afresh, by a
// writer killed before it replaced the journal, or by hand) is past: it is not read, and the
// next write starts a new one.

constexpr const char* kJournalFile = plat::kRegistryJournalFile;
constexpr const char (&kJournalMagic)[8] = plat::kRegistryJournalMagic;
constexpr uint64_t kNoBase = ~uint64_t{0};
constexpr size_t kJournalHeader = sizeof kJournalMagic + 16;
constexpr uint64_t kCompactSlack = 64 * 1024;
// The longest journal read: far above what a registry of ten thousand functions writes before
// it is folded into registry.json; a longer one is refused, not read into memory.
constexpr uint64_t kMaxJournalBytes = plat::kMaxRegistryJournalBytes;
// The longest key path a change may name: the depth registry.json takes.
constexpr size_t kMaxPathDepth = (kMaxRegistryJsonDepth - 8) / 2;

enum ChangeKind : uint8_t {
    kCreateKey = 1,
    kSetValue = 2,
    kDeleteValue = 3,
    kDeleteKey = 4,
    kClearKey = 5,
};

// A hash of the text registry.json holds and of each record: a check that what is read is what
// was written (no cut, no mix of two files), not a defence against a forger.
uint64_t Hash64(std::string_view s) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (s.size() * 0xC2B2AE3D27D4EB4Full);
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    uint64_t tail = 0;
    if (i < s.size()) std::memcpy(&tail, s.data() + i, s.size() - i);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 32);
}

void PutNumber(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

void PutText(std::string& out, std::string_view text) {
    PutNumber(out, text.size());
    out.append(text);
}

void PutFixed(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
}

uint64_t GetFixed(const char* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(p[i]);
    return v;
}

// Reads a payload front to back; every read fails once the payload is short.
struct PayloadReader {
    std::string_view rest;
    bool ok = true;

    uint64_t Number() {
        uint64_t v = 0;
        for (int shift = 0; ok && shift < 64; shift += 7) {
            if (rest.empty()) break;
            const auto b = static_cast<uint8_t>(rest.front());
            rest.remove_prefix(1);
            v |= uint64_t{b & 0x7Fu} << shift;
            if ((b & 0x80) == 0) return v;
        }
        ok = false;
        return 0;
    }
    std::string_view Bytes() {
        const uint64_t n = Number();
        if (!ok || n > rest.size()) {
            ok = false;
            return {};
        }
        std::string_view b = rest.substr(0, n);
        rest.remove_prefix(n);
        return b;
    }
    uint8_t Byte() {
        if (rest.empty()) {
            ok = false;
            return 0;
        }
        const auto b = static_cast<uint8_t>(rest.front());
        rest.remove_prefix(1);
        return b;
    }
};

// The changes of one write: made to the tree at once and written down for the journal.
class Changes {
  public:
    using Path = std::vector<std::string>;

    explicit Changes(Tree& tree) : tree_(tree) {}
    bool any() const { return !payload_.empty(); }
    const std::string& payload() const { return payload_; }

    // A new key `name` below `owner`, whose path is the first n components of `path`.
    Key* AddKey(int hive, const Path& path, size_t n, Key* owner, const std::string& name) {
        walked_.clear();
        return Add(hive, path, n, owner, name);
    }
    // Every key of the first n components of `path` below the hive that is missing, in turn;
    // the last one. A batch names keys of one device after another: the keys of the path before
    // are found again without a look-up, as far as the paths are the same.
    Key* CreatePath(int hive, const Path& path, size_t n) {
        size_t same = 0;
        if (hive == walkedHive_ && !walked_.empty())
            while (same < n && same + 1 < walked_.size() &&
                   EqualNoCase(walkedNames_[same], path[same]))
                ++same;
        else
            walked_.assign(1, &tree_.hives[hive]);
        walkedHive_ = hive;
        walked_.resize(same + 1);
        walkedNames_.resize(same);
        Key* cur = walked_.back();
        for (size_t i = same; i < n; ++i) {
            Key* next = cur->Find(path[i]);
            // A key added below `cur` moves only its siblings, none of which is remembered.
            cur = next != nullptr ? next : Add(hive, path, i, cur, path[i]);
            walked_.push_back(cur);
            walkedNames_.push_back(path[i]);
        }
        return cur;
    }
    void SetValue(int hive, const Path& path, size_t n, Key* key, const std::string& name,
                  uint32_t type, std::vector<uint8_t> data) {
        if (const Value* v = key->FindValue(name);
            v != nullptr && v->type == type && v->data == data)
            return;  // nothing to write down
        Begin(kSetValue, hive, path, n, nullptr);
        PutText(payload_, name);
        PutNumber(payload_, type);
        PutText(payload_,
                std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        SetValueIn(key, name, type, std::move(data));
    }
    bool DeleteValue(int hive, const Path& path, size_t n, Key* key, const std::string& name) {
        if (!key->RemoveValue(name)) return false;
        Begin(kDeleteValue, hive, path, n, nullptr);
        PutText(payload_, name);
        return true;
    }
    // The key `name` below `owner` (the first n components of `path`), with all below it.
    bool DeleteKey(int hive, const Path& path, size_t n, Key* owner, const std::string& name) {
        walked_.clear();
        if (!owner->Remove(name)) return false;
        Begin(kDeleteKey, hive, path, n, &name);
        return true;
    }
    // Every value and subkey of the key; false when it had none.
    bool ClearKey(int hive, const Path& path, size_t n, Key* key) {
        if (key->values.empty() && key->subkeys.empty()) return false;
        walked_.clear();
        key->ClearValues();
        key->subkeys.clear();
        Begin(kClearKey, hive, path, n, nullptr);
        return true;
    }

    static void SetValueIn(Key* key, const std::string& name, uint32_t type,
                           std::vector<uint8_t> data) {
        if (Value* v = key->FindValue(name)) {
            v->type = type;
            v->data = std::move(data);
            return;
        }
        key->AddValue(Value{name, type, std::move(data)});
    }

  private:
    Key* Add(int hive, const Path& path, size_t n, Key* owner, const std::string& name) {
        Key* key = owner->Add(name, tree_.nextId++);
        Begin(kCreateKey, hive, path, n, &name);
        PutNumber(payload_, key->id);
        return key;
    }

    // A change's kind and path: the first n components of `path`, then `last` when given.
    void Begin(ChangeKind kind, int hive, const Path& path, size_t n, const std::string* last) {
        const size_t total = n + (last != nullptr ? 1 : 0);
        auto at = [&](size_t i) -> const std::string& { return i < n ? path[i] : *last; };
        size_t keep = 0;
        if (hive == hive_)
            while (keep < total && keep < previous_.size() && previous_[keep] == at(keep)) ++keep;
        payload_ += static_cast<char>(kind);
        payload_ += static_cast<char>(hive);
        PutNumber(payload_, keep);
        PutNumber(payload_, total - keep);
        previous_.resize(keep);
        for (size_t i = keep; i < total; ++i) {
            PutText(payload_, at(i));
            previous_.push_back(at(i));
        }
        hive_ = hive;
    }

    Tree& tree_;
    std::string payload_;
    Path previous_;
    int hive_ = -1;
    // The keys of the path CreatePath went last (the hive's first), while no other change moved
    // them, and its names.
    std::vector<Key*> walked_;
    Path walkedNames_;
    int walkedHive_ = -1;
};

// Makes a record's changes to the tree, as its writer made them; false (the tree then half
// changed) when the payload does not read as changes of this tree: the journal is damaged.
bool ApplyRecord(Tree& tree, std::string_view payload) {
    PayloadReader in{payload};
    std::vector<std::string> path;
    // keys[i]: the key path[0..i) names, for i below `known`; a change's keys are found from the
    // deepest one its path shares with the change before.
    std::vector<Key*> keys;
    size_t known = 0;
    int hive = -1;
    // The key of path[0..depth), null when absent.
    auto reach = [&](size_t depth) -> Key* {
        if (keys.size() < depth + 1) keys.resize(depth + 1);
        for (size_t i = known; i <= depth; ++i) {
            keys[i] = i == 0 ? &tree.hives[hive] : keys[i - 1]->Find(path[i - 1]);
            if (keys[i] == nullptr) {
                known = i;
                return nullptr;
            }
        }
        known = std::max(known, depth + 1);
        return keys[depth];
    };
    while (in.ok && !in.rest.empty()) {
        const uint8_t kind = in.Byte();
        const uint8_t h = in.Byte();
        const uint64_t keep = in.Number();
        const uint64_t added = in.Number();
        if (!in.ok || h >= kHiveCount || (h != hive && keep != 0) || keep > path.size() ||
            added > kMaxPathDepth || keep + added > kMaxPathDepth)
            return false;
        if (h != hive) known = 0;
        hive = h;
        path.resize(keep);
        known = std::min<size_t>(known, keep + 1);
        for (uint64_t i = 0; i < added && in.ok; ++i) {
            std::string_view part = in.Bytes();
            if (part.empty() || part.find('\\') != std::string_view::npos) return false;
            path.emplace_back(part);
        }
        if (!in.ok) return false;
        const size_t depth = path.size();
        switch (kind) {
            case kCreateKey: {
                const uint64_t id = in.Number();
                Key* owner = depth == 0 ? nullptr : reach(depth - 1);
                if (!in.ok || owner == nullptr || id <= kHiveCount ||
                    owner->Find(path.back()) != nullptr)
                    return false;
                Key* key = owner->Add(path.back(), id);
                tree.nextId = std::max(tree.nextId, id + 1);
                if (keys.size() < depth + 1) keys.resize(depth + 1);
                keys[depth] = key;
                known = depth + 1;
                break;
            }
            case kSetValue: {
                std::string name(in.Bytes());
                const uint64_t type = in.Number();
                std::string_view data = in.Bytes();
                Key* key = reach(depth);
                if (!in.ok || key == nullptr || type > 0xFFFFFFFFu) return false;
                Changes::SetValueIn(key, name, static_cast<uint32_t>(type),
                                    std::vector<uint8_t>(data.begin(), data.end()));
                break;
            }
            case kDeleteValue: {
                std::string_view name = in.Bytes();
                Key* key = reach(depth);
                if (!in.ok || key == nullptr || !key->RemoveValue(name)) return false;
                break;
            }
            case kDeleteKey: {
                Key* owner = depth == 0 ? nullptr : reach(depth - 1);
                if (owner == nullptr || !owner->Remove(path.back())) return false;
                known = std::min(known, depth);
                break;
            }
            case kClearKey: {
                Key* key = reach(depth);
                if (key == nullptr) return false;
                key->ClearValues();
                key->subkeys.clear();
                known = std::min(known, depth + 1);
                break;
            }
            default:
                return false;
        }
    }
    return in.ok;
}

// What the tree takes in the journal's form, or a little more: the measure of how much of a
// journal is past.
uint64_t JournalSize(const Key& k) {
    uint64_t size = 8 + k.name.size();
    for (const Value& v : k.values) size += 8 + v.name.size() + v.data.size();
    for (const Key& s : k.subkeys) size += JournalSize(s);
    return size;
}

// The registry.json text a journal follows: its size and hash, or kNoBase.
struct Base {
    uint64_t size = kNoBase;
    uint64_t hash = 0;
    bool operator==(const Base&) const = default;
};

Base BaseOf(const std::string& text) {
    return Base{text.size(), Hash64(text)};
}

std::string JournalHeader(const Base& base) {
    std::string header(kJournalMagic, sizeof kJournalMagic);
    PutFixed(header, base.size, 8);
    PutFixed(header, base.hash, 8);
    return header;
}

std::string Record(const std::string& payload) {
    std::string record;
    record.reserve(payload.size() + 8);
    PutFixed(record, payload.size(), 4);
    PutFixed(record, Hash64(payload) & 0xFFFFFFFFu, 4);
    record += payload;
    return record;
}

// Whether a whole record, its check right, begins anywhere in the journal from `from` on: what
// a record cut short by its killed writer never holds (nothing follows the last one), and what a
// record whose own length or check was damaged in place does hold.
bool WholeRecordFrom(std::string_view journal, uint64_t from) {
    for (uint64_t p = from; p + 8 <= journal.size(); ++p) {
        const uint64_t length = GetFixed(journal.data() + p, 4);
        if (length == 0 || length > journal.size() - p - 8) continue;
        if ((Hash64(journal.substr(p + 8, length)) & 0xFFFFFFFFu) ==
            GetFixed(journal.data() + p + 4, 4))
            return true;
    }
    return false;
}

// How the records from `offset` on read: the end of the last whole one (what follows is a
// record cut short at the journal's end, by a writer killed in its write), or false when a
// record does not decode: one that does not apply to the tree, or one damaged in place (its
// check wrong with more of the journal after it, or its length past the end while whole
// records follow), which would hide every later record. `damage` then says which record
// (counted from 1 at `first`) and where (`base`: the offset of journal[0] in the file).
bool ApplyRecords(Tree& tree, std::string_view journal, uint64_t offset, uint64_t* end,
                  std::string* damage = nullptr, uint64_t first = 1, uint64_t base = 0) {
    uint64_t at = offset;
    uint64_t index = first;
    auto fail = [&](const std::string& what) {
        if (damage)
            *damage = first == 0 ? "its record at byte " + std::to_string(base + at) + " " + what
                                 : "its record " + std::to_string(index) + " (at byte " +
                                       std::to_string(base + at) + ") " + what;
        *end = at;
        return false;
    };
    while (journal.size() - at >= 8) {
        const uint64_t length = GetFixed(journal.data() + at, 4);
        const uint64_t check = GetFixed(journal.data() + at + 4, 4);
        if (length > journal.size() - at - 8) {
            if (WholeRecordFrom(journal, at + 1))
                return fail(
                    "says it is longer than the rest of the journal, where whole "
                    "records follow it");
            break;
        }
        std::string_view payload = journal.substr(at + 8, length);
        if ((Hash64(payload) & 0xFFFFFFFFu) != check) {
            if (at + 8 + length != journal.size())
                return fail(
                    "does not hold what was written (its check does not match), and "
                    "more of the journal follows it");
            break;  // the last one, cut inside its bytes
        }
        if (!ApplyRecord(tree, payload)) return fail("does not decode as changes of the registry");
        at += 8 + length;
        ++index;
    }
    *end = at;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The process's view: the tree as registry.json and the journal were when last read, kept while
// they stay the same. registry.json is only replaced whole (a new inode), the journal replaced
// whole or appended to, so a changed signature always means another write.

struct Signature {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    bool operator==(const Signature&) const = default;
    bool SameFile(const Signature& o) const {
        return exists && o.exists && dev == o.dev && ino == o.ino;
    }
};

Signature SignatureOf(const struct stat& st) {
    Signature s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    return s;
}

Signature SignatureOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Signature{};
    return SignatureOf(st);
}

struct OpenKey {
    std::string file;  // the registry file the handle belongs to
    int hive = 0;
    std::vector<std::string> path;
    uint64_t id = 0;  // 0: a predefined key (not bound to one key)
    uint32_t access = 0;
    uintptr_t handle = 0;  // 0: a predefined key
    // The key as last found, while the tree is the one of that generation (a program opens a
    // key, then reads its values).
    Key* key = nullptr;
    uint64_t generation = 0;
};

struct Store {
    std::mutex mutex;
    std::string file;  // registry.json of the root the tree is of
    bool valid = false;
    Tree tree;
    Signature base;     // registry.json as read
    Base baseText;      // its text's size and hash (kNoBase when absent)
    Signature journal;  // the journal as read
    // The journal follows registry.json as read: its records are in the tree, up to journalEnd
    // (the end of its last whole record).
    bool journalFollows = false;
    uint64_t journalEnd = 0;
    uint64_t compactCheckAt = kCompactSlack;  // the journal's size at which to look again
    // The root's write sequence (below), mapped, and its value when the tree was last known to
    // be the files' (odd: not known).
    std::string sequencePath;
    uint64_t* sequence = nullptr;
    uint64_t sequenceSeen = 1;
    // Changes whenever the tree does (every write, every record read, a tree read afresh): a
    // pointer into the tree is good while it stays.
    uint64_t generation = 1;
    std::map<uintptr_t, OpenKey> handles;
    uintptr_t nextHandle = 0x1000;
};

Store& TheStore() {
    static Store* store = new Store;  // never destroyed: keys may be closed at process exit
    return *store;
}

// The registry's write sequence, shared by the processes of the root: a count in the first 8
// bytes of the registry's lock file, mapped, which a writer makes odd before it writes and even
// once its write is whole. A read that finds it even and where it was when the tree was last
// known to be the files' knows that nothing was written since, without a system call (a pass
// reads the registry hundreds of thousands of times on a large machine); any other read looks
// at the files. A writer killed in its write leaves the count odd: reads look at the files until
// the next write. A file put in place of registry.json or the journal by another means than the
// registry is read by the processes that start after it.
uint64_t* MapSequence(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    void* p = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_size >= 8 || ::ftruncate(fd, 8) == 0))
        p = ::mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<uint64_t*>(p);
}

// The count now; odd when the store has none.
uint64_t SequenceNow(const Store& store) {
    if (store.sequence == nullptr) return 1;
    return std::atomic_ref<uint64_t>(*store.sequence).load(std::memory_order_acquire);
}

void SetSequence(Store& store, uint64_t value) {
    std::atomic_ref<uint64_t>(*store.sequence).store(value, std::memory_order_release);
}

// The root's sequence mapped into the store, once per root. Under the registry lock.
void FollowSequence(Store& store) {
    const std::string lockPath = plat::RootFile(kRegistryLock);
    if (store.sequence != nullptr && store.sequencePath == lockPath) return;
    if (store.sequence != nullptr) ::munmap(store.sequence, 8);
    store.sequence = MapSequence(lockPath);
    store.sequencePath = store.sequence != nullptr ? lockPath : std::string();
    store.sequenceSeen = 1;
}

// The journal's whole text from `from` on, through an open that neither waits nor reads
// anything but a regular file; its signature with it. kMissing, kRead or kFailed (kNotRegular
// counts as failed: a journal that is not a file is a damaged registry).
plat::FileRead ReadJournal(const std::string& path, uint64_t from, std::string* text,
                           Signature* signature) {
    // Never through a link, which may lead out of the root.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? plat::FileRead::kMissing : plat::FileRead::kFailed;
    struct stat st;
    plat::FileRead result = plat::FileRead::kFailed;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) <= kMaxJournalBytes) {
        *signature = SignatureOf(st);
        text->clear();
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        if (size >= from) {
            text->resize(size - from);
            size_t done = 0;
            while (done < text->size()) {
                const ssize_t n = ::pread(fd, text->data() + done, text->size() - done,
                                          static_cast<off_t>(from + done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            text->resize(done);  // a file cut meanwhile reads as what was there
            result = plat::FileRead::kRead;
        }
    }
    ::close(fd);
    return result;
}

enum class Follows { kYes, kPast, kDamaged };

int BytesApart(uint64_t a, uint64_t b) {
    int bytes = 0;
    for (int i = 0; i < 8; ++i) bytes += ((a ^ b) >> (8 * i) & 0xFF) != 0 ? 1 : 0;
    return bytes;
}

// Whether the journal's header names the registry.json text `base`: kYes, kPast (it names
// another text: registry.json written afresh after it, or by hand), or kDamaged with why. A
// header one byte away from naming the text there (or none, kNoBase) is that header damaged in
// place: taking it as past would drop every record silently. Another text differs in most bytes
// of its hash.
Follows JournalFollows(std::string_view journal, const Base& base, std::string* why) {
    if (journal.size() < kJournalHeader ||
        std::memcmp(journal.data(), kJournalMagic, sizeof kJournalMagic) != 0) {
        *why = "it does not begin as the registry's journal does";
        return Follows::kDamaged;
    }
    const Base named{GetFixed(journal.data() + 8, 8), GetFixed(journal.data() + 16, 8)};
    if (named == base) return Follows::kYes;
    if (BytesApart(named.size, base.size) + BytesApart(named.hash, base.hash) == 1) {
        *why = std::string(
                   "its header (bytes 8 to 23) names the registry.json text there but "
                   "for a damaged byte of its ") +
               (named.size == base.size ? "hash" : "size");
        return Follows::kDamaged;
    }
    return Follows::kPast;
}

// The line a damaged journal gives, once for each damage a process finds: what it hides is
// said, never taken silently for an empty or shorter registry.
void TellDamage(const std::string& journalPath, const std::string& damage) {
    static std::mutex mutex;
    static std::string told;
    std::lock_guard<std::mutex> hold(mutex);
    const std::string line = journalPath + " is damaged: " + damage;
    if (line == told) return;
    told = line;
    std::fprintf(stderr, "%s; the registry is not used with it\n", line.c_str());
}

// Reads registry.json and the journal afresh into the store; ERROR_SUCCESS or
// ERROR_REGISTRY_CORRUPT (the store is then invalid). Under the registry lock.
uint32_t Reload(Store& store, const std::string& file, const std::string& journalPath) {
    store.valid = false;
    Tree fresh;
    Base base;
    const Signature baseSignature = SignatureOf(file);
    if (baseSignature.exists) {
        std::string text;
        if (plat::ReadRegularFile(file, &text) != plat::FileRead::kRead ||
            !TreeFromText(text, &fresh))
            return ERROR_REGISTRY_CORRUPT;
        base = BaseOf(text);
    }
    std::string journal;
    Signature journalSignature;
    bool follows = false;
    uint64_t end = 0;
    std::string damage;
    switch (ReadJournal(journalPath, 0, &journal, &journalSignature)) {
        case plat::FileRead::kMissing:
            break;
        case plat::FileRead::kRead:
            switch (JournalFollows(journal, base, &damage)) {
                case Follows::kPast:
                    break;
                case Follows::kYes:
                    if (!ApplyRecords(fresh, journal, kJournalHeader, &end, &damage)) {
                        TellDamage(journalPath, damage);
                        return ERROR_REGISTRY_CORRUPT;
                    }
                    follows = true;
                    break;
                case Follows::kDamaged:
                    TellDamage(journalPath, damage);
                    return ERROR_REGISTRY_CORRUPT;
            }
            break;
        default:
            TellDamage(journalPath, "it cannot be read as a regular file of at most " +
                                        std::to_string(kMaxJournalBytes >> 20) + " MiB");
            return ERROR_REGISTRY_CORRUPT;
    }
    store.tree = std::move(fresh);
    store.file = file;
    store.base = baseSignature;
    store.baseText = base;
    store.journal = journalSignature;
    store.journalFollows = follows;
    store.journalEnd = end;
    store.compactCheckAt = kCompactSlack;
    store.valid = true;
    ++store.generation;
    return ERROR_SUCCESS;
}

// The check every program makes of the root's registry before it starts (plat::CheckStateFiles):
// a journal whose header or records do not decode, which the registry would not take, is
// refused with the record named, before the program reads an empty registry or one that lacks
// every record after the damage.
bool CheckRegistryFiles(const std::string& root, std::string* why) {
    const std::string file = root + "/" + kRegistryFile;
    const std::string journalPath = root + "/" + kJournalFile;
    std::string journal;
    Signature signature;
    // What cannot be read at all is the first check's to report.
    if (ReadJournal(journalPath, 0, &journal, &signature) != plat::FileRead::kRead) return true;
    Tree tree;
    Base base;
    std::string text;
    const bool withTree = SignatureOf(file).exists;
    if (withTree) {
        if (plat::ReadRegularFile(file, &text) != plat::FileRead::kRead) return true;
        base = BaseOf(text);
    }
    std::string damage;
    uint64_t end = 0;
    switch (JournalFollows(journal, base, &damage)) {
        case Follows::kPast:
            return true;
        case Follows::kYes:
            // The tree is read only for records to apply to it.
            if (journal.size() == kJournalHeader) return true;
            if (withTree && !TreeFromText(text, &tree)) {
                *why = file +
                       " is damaged: it does not read as the registry's tree; the "
                       "simulated computer is not used with it (repair it, or remove it "
                       "and " +
                       journalPath + " to start the registry afresh)";
                return false;
            }
            if (ApplyRecords(tree, journal, kJournalHeader, &end, &damage)) return true;
            break;
        case Follows::kDamaged:
            break;
    }
    *why = journalPath + " is damaged: " + damage +
           "; the simulated computer is not used with it (remove it, and registry.json beside it, "
           "to start the registry afresh)";
    return false;
}

[[maybe_unused]] const bool kRegistryCheckSet = (plat::SetRegistryCheck(&CheckRegistryFiles), true);

enum class Freshness { kCurrent, kReload, kCorrupt };

// Brings the store up to what registry.json and the journal hold, when it can without reading
// them afresh: nothing changed, or the journal only grew. `locked`: under the registry lock,
// where a record cut short at the journal's end is one whose writer was killed; without it, it
// may be one being written, which a read under the lock then reads (kReload).
Freshness CatchUp(Store& store, const std::string& file, const std::string& journalPath,
                  bool locked) {
    if (!store.valid || store.file != file) return Freshness::kReload;
    const Signature now = SignatureOf(journalPath);
    if (now == store.journal && (store.journalFollows || SignatureOf(file) == store.base))
        return Freshness::kCurrent;
    if (!store.journalFollows || !now.SameFile(store.journal) ||
        static_cast<uint64_t>(now.size) < store.journalEnd)
        return Freshness::kReload;
    std::string tail;
    Signature read;
    if (ReadJournal(journalPath, store.journalEnd, &tail, &read) != plat::FileRead::kRead ||
        !read.SameFile(store.journal))
        return Freshness::kReload;
    uint64_t end = 0;
    std::string damage;
    const bool applied = ApplyRecords(store.tree, tail, 0, &end, &damage, 0, store.journalEnd);
    if (end != 0 || !applied) ++store.generation;
    if (!applied) {
        store.valid = false;
        TellDamage(journalPath, damage);
        return Freshness::kCorrupt;
    }
    store.journalEnd += end;
    if (end != tail.size() && !locked) {
        // Its records so far are in the tree; the last one is read again under the lock.
        store.journal = read;
        store.journal.size = -1;
        return Freshness::kReload;
    }
    store.journal = read;
    return Freshness::kCurrent;
}

// Appends a write's record to the journal that follows registry.json, or starts a journal with
// it when none does. False when it cannot be written (the journal then as it was).
bool AppendRecord(Store& store, const std::string& journalPath, const std::string& payload) {
    if (payload.size() > 0xFFFFFFFFu) return false;  // more than a record's length can say
    const std::string record = Record(payload);
    if (!store.journalFollows) {
        const std::string text = JournalHeader(store.baseText) + record;
        if (!plat::WriteFileAtomically(journalPath, text)) return false;
        store.journal = SignatureOf(journalPath);
        store.journalFollows = true;
        store.journalEnd = text.size();
        return true;
    }
    const int fd =
        ::open(journalPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st;
    const auto end = static_cast<off_t>(store.journalEnd);
    // Another file there than the one read (replaced by hand since) is not written.
    bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && SignatureOf(st).SameFile(store.journal);
    // A record cut short by a killed writer goes first.
    if (ok && st.st_size != end) ok = ::ftruncate(fd, end) == 0;
    size_t done = 0;
    while (ok && done < record.size()) {
        const ssize_t n = ::pwrite(fd, record.data() + done, record.size() - done,
                                   end + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    if (ok) ok = ::fstat(fd, &st) == 0;
    if (ok) {
        store.journal = SignatureOf(st);
        store.journalEnd += record.size();
    } else if (done > 0 && ::ftruncate(fd, end) != 0) {
        done = 0;  // what is left is a record cut short, which readers pass over
    }
    ::close(fd);
    return ok;
}

// Once more than half the journal is past, registry.json is written afresh and the journal
// started again. A failure leaves the registry as it was: the journal still follows the old
// registry.json, or no longer follows the new one, which holds everything.
void MaybeCompact(Store& store, const std::string& file, const std::string& journalPath) {
    if (store.journalEnd <= store.compactCheckAt) return;
    uint64_t live = 0;
    for (const Key& hive : store.tree.hives) live += JournalSize(hive);
    const uint64_t limit = 2 * live + kCompactSlack;
    store.compactCheckAt = limit;
    if (store.journalEnd <= limit) return;
    const std::string text = TreeToText(store.tree);
    if (!plat::WriteFileAtomically(file, text)) return;
    store.base = SignatureOf(file);
    store.baseText = BaseOf(text);
    store.journalFollows = false;
    const std::string header = JournalHeader(store.baseText);
    if (plat::WriteFileAtomically(journalPath, header)) {
        store.journalFollows = true;
        store.journalEnd = header.size();
    }
    store.journal = SignatureOf(journalPath);
}

using ReadFn = std::function<uint32_t(Tree&)>;
using WriteFn = std::function<uint32_t(Tree&, Changes&)>;

// Runs a read on the current tree. A read whose tree is the one the files hold now takes no
// lock: registry.json is replaced whole and a record is whole once its writer lets go of the
// lock, so what a read looks at is always a whole registry, the same one the read would have
// found had it waited for the lock. Programs read the registry thousands of times in a pass;
// the lock would cost them four system calls each. The store's mutex must be held.
uint32_t TransactRead(Store& store, const ReadFn& fn) {
    if (!plat::HaveRoot()) return ERROR_FILE_NOT_FOUND;
    const std::string file = plat::RootFile(kRegistryFile);
    const bool sameRoot = store.valid && store.file == file;
    // Read before the files are looked at: a write that ends after it changes it again.
    const uint64_t before = sameRoot ? SequenceNow(store) : 1;
    if (sameRoot && (before & 1) == 0 && before == store.sequenceSeen) return fn(store.tree);
    const std::string journalPath = plat::RootFile(kJournalFile);
    switch (CatchUp(store, file, journalPath, false)) {
        case Freshness::kCurrent:
            store.sequenceSeen = before;
            return fn(store.tree);
        case Freshness::kCorrupt:
            return ERROR_REGISTRY_CORRUPT;
        case Freshness::kReload:
            break;
    }
    uint32_t result = ERROR_CANTOPEN;
    const bool locked = plat::WithRootLock(kRegistryLock, [&] {
        Freshness f = CatchUp(store, file, journalPath, true);
        if (f == Freshness::kReload)
            f = Reload(store, file, journalPath) == ERROR_SUCCESS ? Freshness::kCurrent
                                                                  : Freshness::kCorrupt;
        if (f != Freshness::kCurrent) {
            result = ERROR_REGISTRY_CORRUPT;
            return;
        }
        FollowSequence(store);
        store.sequenceSeen = SequenceNow(store);  // no write is under way
        result = fn(store.tree);
    });
    return locked ? result : ERROR_CANTOPEN;
}

// Runs a write on the current tree under the registry lock: fn makes its changes through
// `changes`, which the journal then takes as one record. A write that fails after it changed
// the tree, or whose record cannot be written, leaves the files as they were and the store to
// be read afresh. The store's mutex must be held.
uint32_t TransactWrite(Store& store, const WriteFn& fn) {
    if (!plat::HaveRoot()) return ERROR_CANTWRITE;
    const std::string file = plat::RootFile(kRegistryFile);
    const std::string journalPath = plat::RootFile(kJournalFile);
    uint32_t result = ERROR_CANTWRITE;
    const bool locked = plat::WithRootLock(kRegistryLock, [&] {
        Freshness f = CatchUp(store, file, journalPath, true);
        if (f == Freshness::kReload && Reload(store, file, journalPath) == ERROR_SUCCESS)
            f = Freshness::kCurrent;
        if (f != Freshness::kCurrent) {
            result = ERROR_REGISTRY_CORRUPT;
            return;
        }
        // Without the sequence the other processes would not see the write.
        FollowSequence(store);
        if (store.sequence == nullptr) return;
        store.sequenceSeen = SequenceNow(store);
        // What fn finds in the tree it may change is found there afresh.
        ++store.generation;
        Changes changes(store.tree);
        result = fn(store.tree, changes);
        if (!changes.any()) return;
        if (result != ERROR_SUCCESS) {
            store.valid = false;
            return;
        }
        const uint64_t writing = store.sequenceSeen | 1;
        SetSequence(store, writing);
        const bool written = AppendRecord(store, journalPath, changes.payload());
        if (written) MaybeCompact(store, file, journalPath);
        SetSequence(store, writing + 1);
        store.sequenceSeen = writing + 1;
        if (!written) {
            store.valid = false;
            result = ERROR_CANTWRITE;
        }
    });
    return locked ? result : ERROR_CANTWRITE;
}

std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('\\', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) parts.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// The key a handle names, as (hive, path, id, access). The store's mutex must be held.
uint32_t Resolve(Store& store, RegKey key, OpenKey* out) {
    switch (key.value) {
        case HKEY_LOCAL_MACHINE.value:
            *out = OpenKey{"", 0, {}, 0, KEY_ALL_ACCESS};
            return ERROR_SUCCESS;
        case HKEY_CURRENT_USER.value:
            *out = OpenKey{"", 1, {}, 0, KEY_ALL_ACCESS};
            return ERROR_SUCCESS;
        case HKEY_USERS.value:
            *out = OpenKey{"", 2, {}, 0, KEY_ALL_ACCESS};
            return ERROR_SUCCESS;
        case HKEY_CLASSES_ROOT.value:
            *out = OpenKey{"", 0, {"SOFTWARE", "Classes"}, 0, KEY_ALL_ACCESS};
            return ERROR_SUCCESS;
        default:
            break;
    }
    auto it = store.handles.find(key.value);
    if (it == store.handles.end()) return ERROR_INVALID_HANDLE;
    if (it->second.file != plat::RootFile(kRegistryFile)) return ERROR_KEY_DELETED;
    *out = it->second;
    return ERROR_SUCCESS;
}

// The key of an open handle in the tree; null when it is gone.
Key* Walk(Tree& tree, const OpenKey& k) {
    Key* cur = &tree.hives[k.hive];
    for (const std::string& part : k.path) {
        cur = cur->Find(part);
        if (cur == nullptr) return nullptr;
    }
    if (k.id != 0 && cur->id != k.id) return nullptr;
    return cur;
}

// For a handle that names a key: ERROR_KEY_DELETED when it is gone; for a predefined key whose
// path is missing (HKEY_CLASSES_ROOT without its key) ERROR_FILE_NOT_FOUND. The key found is
// kept with the handle for the calls that follow.
uint32_t WalkOrError(Store& store, const OpenKey& k, Key** out) {
    if (k.key != nullptr && k.generation == store.generation) {
        *out = k.key;
        return ERROR_SUCCESS;
    }
    *out = Walk(store.tree, k);
    if (*out == nullptr) return k.id != 0 ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    if (auto it = store.handles.find(k.handle); k.handle != 0 && it != store.handles.end()) {
        it->second.key = *out;
        it->second.generation = store.generation;
    }
    return ERROR_SUCCESS;
}

RegKey NewKeyHandle(Store& store, OpenKey k) {
    uintptr_t value = store.nextHandle;
    store.nextHandle += 4;
    k.file = plat::RootFile(kRegistryFile);
    k.handle = value;
    store.handles.emplace(value, std::move(k));
    return RegKey{value};
}

std::string NameOf(const char* name) {
    return name == nullptr ? std::string() : std::string(name);
}

bool IsStringType(uint32_t type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK;
}

// Windows' rules for a caller's data buffer.
uint32_t CopyData(const std::vector<uint8_t>& bytes, uint8_t* data, uint32_t* size) {
    if (size == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    uint32_t need = static_cast<uint32_t>(bytes.size());
    if (data == nullptr) {
        *size = need;
        return ERROR_SUCCESS;
    }
    if (*size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    if (need > 0) std::memcpy(data, bytes.data(), need);
    *size = need;
    return ERROR_SUCCESS;
}

template <typename Char>
uint32_t CopyName(const std::basic_string<Char>& text, Char* name, uint32_t* nameChars) {
    if (name == nullptr || nameChars == nullptr) return ERROR_INVALID_PARAMETER;
    if (*nameChars < text.size() + 1) return ERROR_MORE_DATA;
    std::copy(text.begin(), text.end(), name);
    name[text.size()] = 0;
    *nameChars = static_cast<uint32_t>(text.size());
    return ERROR_SUCCESS;
}

std::vector<uint8_t> Utf8BytesToUtf16Bytes(const std::vector<uint8_t>& bytes) {
    std::u16string wide =
        Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::vector<uint8_t> out;
    out.reserve(wide.size() * 2);
    for (char16_t c : wide) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

std::vector<uint8_t> Utf16BytesToUtf8Bytes(const uint8_t* data, uint32_t size) {
    std::u16string wide;
    for (uint32_t i = 0; i + 1 < size; i += 2)
        wide += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    std::string narrow = Utf16ToUtf8(wide);
    return std::vector<uint8_t>(narrow.begin(), narrow.end());
}

// ---------------------------------------------------------------------------------------------
// The calls, on 8-bit names; the wide forms convert and come here.

uint32_t OpenKeyImpl(RegKey parent, const std::string& subKey, uint32_t access, RegKey* result,
                     bool create, uint32_t* disposition) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = RegKey{};
    // The device keys follow the machine description (platform/win/pnpdevices.h).
    if (parent != HKEY_CURRENT_USER && parent != HKEY_USERS) detail::RefreshPnpRegistry();
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    OpenKey base;
    if (uint32_t e = Resolve(store, parent, &base); e != ERROR_SUCCESS) return e;
    std::vector<std::string> parts = SplitPath(subKey);
    OpenKey opened;
    uint32_t disp = REG_OPENED_EXISTING_KEY;
    auto open = [&](Tree&, Changes* changes) -> uint32_t {
        Key* from = nullptr;
        if (changes != nullptr && base.id == 0) {
            // A predefined key whose own path may still be missing (HKEY_CLASSES_ROOT).
            from = changes->CreatePath(base.hive, base.path, base.path.size());
        } else if (uint32_t w = WalkOrError(store, base, &from); w != ERROR_SUCCESS) {
            return w;
        }
        Key* cur = from;
        std::vector<std::string> names = base.path;
        if (changes != nullptr) {
            bool created = false;
            for (const std::string& part : parts) {
                Key* next = cur->Find(part);
                if (next == nullptr) {
                    if ((base.access & KEY_CREATE_SUB_KEY) == 0 && !created)
                        return ERROR_ACCESS_DENIED;
                    next = changes->AddKey(base.hive, names, names.size(), cur, part);
                    created = true;
                }
                names.push_back(next->name);
                cur = next;
            }
            if (created) disp = REG_CREATED_NEW_KEY;
        } else {
            for (const std::string& part : parts) {
                cur = cur->Find(part);
                if (cur == nullptr) return ERROR_FILE_NOT_FOUND;
                names.push_back(cur->name);
            }
        }
        opened = OpenKey{"", base.hive, std::move(names), cur->id, access};
        opened.key = cur;
        opened.generation = store.generation;
        return ERROR_SUCCESS;
    };
    const uint32_t e =
        create ? TransactWrite(store, [&](Tree& t, Changes& changes) { return open(t, &changes); })
               : TransactRead(store, [&](Tree& t) { return open(t, nullptr); });
    if (e != ERROR_SUCCESS) return e;
    *result = NewKeyHandle(store, std::move(opened));
    if (disposition != nullptr) *disposition = disp;
    return ERROR_SUCCESS;
}

uint32_t DeleteKeyImpl(RegKey parent, const char* subKey, bool tree) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    OpenKey base;
    if (uint32_t e = Resolve(store, parent, &base); e != ERROR_SUCCESS) return e;
    std::vector<std::string> parts = SplitPath(NameOf(subKey));
    return TransactWrite(store, [&](Tree&, Changes& changes) -> uint32_t {
        Key* from = nullptr;
        if (uint32_t w = WalkOrError(store, base, &from); w != ERROR_SUCCESS) return w;
        if (parts.empty()) {
            if (!tree) return ERROR_ACCESS_DENIED;  // a key cannot delete itself by this call
            // RegDeleteTree without a subkey: empty the key, which stays.
            changes.ClearKey(base.hive, base.path, base.path.size(), from);
            return ERROR_SUCCESS;
        }
        std::vector<std::string> path = base.path;
        Key* owner = from;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            owner = owner->Find(parts[i]);
            if (owner == nullptr) return ERROR_FILE_NOT_FOUND;
            path.push_back(owner->name);
        }
        Key* target = owner->Find(parts.back());
        if (target == nullptr) return ERROR_FILE_NOT_FOUND;
        if (!tree && !target->subkeys.empty()) return ERROR_ACCESS_DENIED;
        const std::string name = target->name;
        changes.DeleteKey(base.hive, path, path.size(), owner, name);
        return ERROR_SUCCESS;
    });
}

uint32_t QueryImpl(RegKey key, const std::string& name, uint32_t* type,
                   std::vector<uint8_t>* bytes) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    OpenKey k;
    if (uint32_t e = Resolve(store, key, &k); e != ERROR_SUCCESS) return e;
    if ((k.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    return TransactRead(store, [&](Tree&) -> uint32_t {
        Key* cur = nullptr;
        if (uint32_t w = WalkOrError(store, k, &cur); w != ERROR_SUCCESS) return w;
        Value* v = cur->FindValue(name);
        if (v == nullptr) return ERROR_FILE_NOT_FOUND;
        *type = v->type;
        *bytes = v->data;
        return ERROR_SUCCESS;
    });
}

uint32_t SetImpl(RegKey key, const std::string& name, uint32_t type, std::vector<uint8_t> data) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    OpenKey k;
    if (uint32_t e = Resolve(store, key, &k); e != ERROR_SUCCESS) return e;
    if ((k.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    return TransactWrite(store, [&](Tree&, Changes& changes) -> uint32_t {
        Key* cur = nullptr;
        if (uint32_t w = WalkOrError(store, k, &cur); w != ERROR_SUCCESS) return w;
        changes.SetValue(k.hive, k.path, k.path.size(), cur, name, type, std::move(data));
        return ERROR_SUCCESS;
    });
}

uint32_t DeleteValueImpl(RegKey key, const std::string& name) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    OpenKey k;
    if (uint32_t e = Resolve(store, key, &k); e != ERROR_SUCCESS) return e;
    if ((k.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    return TransactWrite(store, [&](Tree&, Changes& changes) -> uint32_t {
        Key* cur = nullptr;
        if (uint32_t w = WalkOrError(store, k, &cur); w != ERROR_SUCCESS) return w;
        return changes.DeleteValue(k.hive, k.path, k.path.size(), cur, name) ? ERROR_SUCCESS
                                                                             : ERROR_FILE_NOT_FOUND;
    });
}

uint32_t EnumKeyImpl(RegKey key, uint32_t index, std::string* name) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    OpenKey k;
    if (uint32_t e = Resolve(store, key, &k); e != ERROR_SUCCESS) return e;
    if ((k.access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
    return TransactRead(store, [&](Tree&) -> uint32_t {
        Key* cur = nullptr;
        if (uint32_t w = WalkOrError(store, k, &cur); w != ERROR_SUCCESS) return w;
        const Key* sub = cur->subkeys.At(index);
        if (sub == nullptr) return ERROR_NO_MORE_ITEMS;
        *name = sub->name;
        return ERROR_SUCCESS;
    });
}

uint32_t EnumValueImpl(RegKey key, uint32_t index, std::string* name, uint32_t* type,
                       std::vector<uint8_t>* bytes) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    OpenKey k;
    if (uint32_t e = Resolve(store, key, &k); e != ERROR_SUCCESS) return e;
    if ((k.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    return TransactRead(store, [&](Tree&) -> uint32_t {
        Key* cur = nullptr;
        if (uint32_t w = WalkOrError(store, k, &cur); w != ERROR_SUCCESS) return w;
        if (index >= cur->values.size()) return ERROR_NO_MORE_ITEMS;
        const Value& v = cur->values[index];
        *name = v.name;
        *type = v.type;
        *bytes = v.data;
        return ERROR_SUCCESS;
    });
}

template <typename Char>
uint32_t FinishEnumValue(const std::basic_string<Char>& valueName, uint32_t valueType,
                         const std::vector<uint8_t>& bytes, Char* name, uint32_t* nameChars,
                         uint32_t* type, uint8_t* data, uint32_t* dataSize) {
    if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
    if (uint32_t e = CopyName(valueName, name, nameChars); e != ERROR_SUCCESS) return e;
    if (type != nullptr) *type = valueType;
    return CopyData(bytes, data, dataSize);
}

std::string Narrow(const char16_t* text) {
    return text == nullptr ? std::string()
                           : Utf16ToUtf8(std::u16string_view(text, WideLength(text)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

uint32_t RegConnectRegistry(const char* machine, RegKey hive, RegKey* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    std::string m = NameOf(machine);
    if (!m.empty() && !EqualNoCase(m, "\\\\localhost") && m != "\\\\." && m != ".")
        return ERROR_BAD_NETPATH;
    if (hive != HKEY_LOCAL_MACHINE && hive != HKEY_USERS && hive != HKEY_CURRENT_USER &&
        hive != HKEY_CLASSES_ROOT)
        return ERROR_INVALID_HANDLE;
    *result = hive;
    return ERROR_SUCCESS;
}

uint32_t RegOpenKeyEx(RegKey parent, const char* subKey, uint32_t /*options*/, uint32_t access,
                      RegKey* result) {
    return OpenKeyImpl(parent, NameOf(subKey), access, result, false, nullptr);
}

uint32_t RegCreateKeyEx(RegKey parent, const char* subKey, uint32_t /*options*/, uint32_t access,
                        RegKey* result, uint32_t* disposition) {
    return OpenKeyImpl(parent, NameOf(subKey), access, result, true, disposition);
}

uint64_t RegistryStamp() {
    // As every open of a key below it does: the device keys follow the machine description.
    detail::RefreshPnpRegistry();
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    uint64_t stamp = 0;
    // The tree's generation changes with every write, every record read from another process
    // and every tree read afresh (another root among them).
    if (TransactRead(store, [&](Tree&) -> uint32_t {
            stamp = store.generation;
            return ERROR_SUCCESS;
        }) != ERROR_SUCCESS)
        return 0;
    return stamp;
}

uint32_t RegCloseKey(RegKey key) {
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_USERS ||
        key == HKEY_CLASSES_ROOT)
        return ERROR_SUCCESS;
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    return store.handles.erase(key.value) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

uint32_t RegDeleteKey(RegKey parent, const char* subKey) {
    return DeleteKeyImpl(parent, subKey == nullptr ? "" : subKey, false);
}

uint32_t RegDeleteTree(RegKey parent, const char* subKey) {
    return DeleteKeyImpl(parent, subKey, true);
}

uint32_t RegQueryValueEx(RegKey key, const char* name, uint32_t* type, uint8_t* data,
                         uint32_t* size) {
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    uint32_t t = 0;
    std::vector<uint8_t> bytes;
    if (uint32_t e = QueryImpl(key, NameOf(name), &t, &bytes); e != ERROR_SUCCESS) return e;
    if (type != nullptr) *type = t;
    return CopyData(bytes, data, size);
}

uint32_t RegSetValueEx(RegKey key, const char* name, uint32_t type, const uint8_t* data,
                       uint32_t size) {
    if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> bytes(data, data + (data == nullptr ? 0 : size));
    return SetImpl(key, NameOf(name), type, std::move(bytes));
}

uint32_t RegDeleteValue(RegKey key, const char* name) {
    return DeleteValueImpl(key, NameOf(name));
}

uint32_t RegEnumKeyEx(RegKey key, uint32_t index, char* name, uint32_t* nameChars) {
    if (name == nullptr || nameChars == nullptr) return ERROR_INVALID_PARAMETER;
    std::string found;
    if (uint32_t e = EnumKeyImpl(key, index, &found); e != ERROR_SUCCESS) return e;
    return CopyName(found, name, nameChars);
}

uint32_t RegEnumValue(RegKey key, uint32_t index, char* name, uint32_t* nameChars, uint32_t* type,
                      uint8_t* data, uint32_t* dataSize) {
    if (name == nullptr || nameChars == nullptr) return ERROR_INVALID_PARAMETER;
    std::string found;
    uint32_t t = 0;
    std::vector<uint8_t> bytes;
    if (uint32_t e = EnumValueImpl(key, index, &found, &t, &bytes); e != ERROR_SUCCESS) return e;
    return FinishEnumValue(found, t, bytes, name, nameChars, type, data, dataSize);
}

uint32_t RegQueryInfoKey(RegKey key, uint32_t* subKeys, uint32_t* maxSubKeyLength, uint32_t* values,
                         uint32_t* maxValueNameLength, uint32_t* maxValueLength) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    OpenKey k;
    if (uint32_t e = Resolve(store, key, &k); e != ERROR_SUCCESS) return e;
    return TransactRead(store, [&](Tree&) -> uint32_t {
        Key* cur = nullptr;
        if (uint32_t w = WalkOrError(store, k, &cur); w != ERROR_SUCCESS) return w;
        size_t maxKey = 0, maxName = 0, maxData = 0;
        for (const Key& s : cur->subkeys) maxKey = std::max(maxKey, s.name.size());
        for (const Value& v : cur->values) {
            maxName = std::max(maxName, v.name.size());
            maxData = std::max(maxData, v.data.size());
        }
        if (subKeys) *subKeys = static_cast<uint32_t>(cur->subkeys.size());
        if (maxSubKeyLength) *maxSubKeyLength = static_cast<uint32_t>(maxKey);
        if (values) *values = static_cast<uint32_t>(cur->values.size());
        if (maxValueNameLength) *maxValueNameLength = static_cast<uint32_t>(maxName);
        if (maxValueLength) *maxValueLength = static_cast<uint32_t>(maxData);
        return ERROR_SUCCESS;
    });
}

uint32_t RegOpenKeyExW(RegKey parent, const char16_t* subKey, uint32_t /*options*/, uint32_t access,
                       RegKey* result) {
    return OpenKeyImpl(parent, Narrow(subKey), access, result, false, nullptr);
}

uint32_t RegCreateKeyExW(RegKey parent, const char16_t* subKey, uint32_t /*options*/,
                         uint32_t access, RegKey* result, uint32_t* disposition) {
    return OpenKeyImpl(parent, Narrow(subKey), access, result, true, disposition);
}

uint32_t RegDeleteKeyW(RegKey parent, const char16_t* subKey) {
    std::string narrow = Narrow(subKey);
    return DeleteKeyImpl(parent, narrow.c_str(), false);
}

uint32_t RegDeleteTreeW(RegKey parent, const char16_t* subKey) {
    if (subKey == nullptr) return DeleteKeyImpl(parent, nullptr, true);
    std::string narrow = Narrow(subKey);
    return DeleteKeyImpl(parent, narrow.c_str(), true);
}

uint32_t RegQueryValueExW(RegKey key, const char16_t* name, uint32_t* type, uint8_t* data,
                          uint32_t* size) {
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    uint32_t t = 0;
    std::vector<uint8_t> bytes;
    if (uint32_t e = QueryImpl(key, Narrow(name), &t, &bytes); e != ERROR_SUCCESS) return e;
    if (type != nullptr) *type = t;
    if (IsStringType(t)) bytes = Utf8BytesToUtf16Bytes(bytes);
    return CopyData(bytes, data, size);
}

uint32_t RegSetValueExW(RegKey key, const char16_t* name, uint32_t type, const uint8_t* data,
                        uint32_t size) {
    if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> bytes;
    if (data != nullptr) {
        bytes = IsStringType(type) ? Utf16BytesToUtf8Bytes(data, size)
                                   : std::vector<uint8_t>(data, data + size);
    }
    return SetImpl(key, Narrow(name), type, std::move(bytes));
}

uint32_t RegDeleteValueW(RegKey key, const char16_t* name) {
    return DeleteValueImpl(key, Narrow(name));
}

uint32_t RegEnumKeyExW(RegKey key, uint32_t index, char16_t* name, uint32_t* nameChars) {
    if (name == nullptr || nameChars == nullptr) return ERROR_INVALID_PARAMETER;
    std::string found;
    if (uint32_t e = EnumKeyImpl(key, index, &found); e != ERROR_SUCCESS) return e;
    return CopyName(Utf8ToUtf16(found), name, nameChars);
}

uint32_t RegEnumValueW(RegKey key, uint32_t index, char16_t* name, uint32_t* nameChars,
                       uint32_t* type, uint8_t* data, uint32_t* dataSize) {
    if (name == nullptr || nameChars == nullptr) return ERROR_INVALID_PARAMETER;
    std::string found;
    uint32_t t = 0;
    std::vector<uint8_t> bytes;
    if (uint32_t e = EnumValueImpl(key, index, &found, &t, &bytes); e != ERROR_SUCCESS) return e;
    if (IsStringType(t)) bytes = Utf8BytesToUtf16Bytes(bytes);
    return FinishEnumValue(Utf8ToUtf16(found), t, bytes, name, nameChars, type, data, dataSize);
}

// ---------------------------------------------------------------------------------------------

RegData RegData::String(std::string_view text) {
    RegData d;
    d.type = REG_SZ;
    d.bytes.assign(text.begin(), text.end());
    d.bytes.push_back(0);
    return d;
}

RegData RegData::ExpandString(std::string_view text) {
    RegData d = String(text);
    d.type = REG_EXPAND_SZ;
    return d;
}

RegData RegData::MultiString(const std::vector<std::string>& texts) {
    RegData d;
    d.type = REG_MULTI_SZ;
    for (const std::string& t : texts) {
        d.bytes.insert(d.bytes.end(), t.begin(), t.end());
        d.bytes.push_back(0);
    }
    d.bytes.push_back(0);
    return d;
}

RegData RegData::Dword(uint32_t value) {
    RegData d;
    d.type = REG_DWORD;
    for (int i = 0; i < 4; ++i) d.bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return d;
}

RegData RegData::Qword(uint64_t value) {
    RegData d;
    d.type = REG_QWORD;
    for (int i = 0; i < 8; ++i) d.bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return d;
}

RegData RegData::Binary(std::vector<uint8_t> bytes, uint32_t type) {
    RegData d;
    d.type = type;
    d.bytes = std::move(bytes);
    return d;
}

RegistryEdit& RegistryEdit::CreateKey(std::string_view path) {
    steps_.push_back(Step{Step::kCreateKey, std::string(path), {}, {}});
    return *this;
}

RegistryEdit& RegistryEdit::SetValue(std::string_view path, std::string_view name, RegData data) {
    steps_.push_back(Step{Step::kSetValue, std::string(path), std::string(name), std::move(data)});
    return *this;
}

RegistryEdit& RegistryEdit::DeleteValue(std::string_view path, std::string_view name) {
    steps_.push_back(Step{Step::kDeleteValue, std::string(path), std::string(name), {}});
    return *this;
}

RegistryEdit& RegistryEdit::DeleteTree(std::string_view path) {
    steps_.push_back(Step{Step::kDeleteTree, std::string(path), {}, {}});
    return *this;
}

uint32_t RegistryEdit::Commit() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    OpenKey base;
    if (uint32_t e = Resolve(store, hive_, &base); e != ERROR_SUCCESS) return e;
    if (base.id != 0) return ERROR_INVALID_HANDLE;  // a batch works below a hive
    // A hive cannot go: refused before anything changes.
    for (const Step& step : steps_)
        if (step.kind == Step::kDeleteTree && base.path.empty() && SplitPath(step.path).empty())
            return ERROR_ACCESS_DENIED;
    return TransactWrite(store, [&](Tree& t, Changes& changes) -> uint32_t {
        std::vector<std::string> parts;
        for (const Step& step : steps_) {
            parts = base.path;
            for (std::string& p : SplitPath(step.path)) parts.push_back(std::move(p));
            switch (step.kind) {
                case Step::kCreateKey:
                    changes.CreatePath(base.hive, parts, parts.size());
                    break;
                case Step::kSetValue:
                    changes.SetValue(base.hive, parts, parts.size(),
                                     changes.CreatePath(base.hive, parts, parts.size()), step.name,
                                     step.data.type, step.data.bytes);
                    break;
                case Step::kDeleteValue: {
                    Key* cur = &t.hives[base.hive];
                    for (const std::string& p : parts) {
                        cur = cur->Find(p);
                        if (cur == nullptr) break;
                    }
                    if (cur != nullptr)
                        changes.DeleteValue(base.hive, parts, parts.size(), cur, step.name);
                    break;
                }
                case Step::kDeleteTree: {
                    Key* owner = &t.hives[base.hive];
                    for (size_t i = 0; owner != nullptr && i + 1 < parts.size(); ++i)
                        owner = owner->Find(parts[i]);
                    Key* child = owner != nullptr ? owner->Find(parts.back()) : nullptr;
                    if (child == nullptr) break;
                    const std::string name = child->name;
                    changes.DeleteKey(base.hive, parts, parts.size() - 1, owner, name);
                    break;
                }
            }
        }
        return ERROR_SUCCESS;
    });
}

}  // namespace win
