#include "platform/win/registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/win/error.h"
#include "platform/win/json_text.h"
#include "platform/win/pnpdevices.h"
#include "platform/win/regular_file.h"
#include "platform/win/root.h"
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

struct LessNoCaseOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return LessNoCase(a, b); }
};

struct Key {
    std::string name;
    uint64_t id = 0;
    std::vector<Value> values;  // in the order first set
    std::vector<Key> subkeys;   // sorted without regard to case
    // Where each value is in `values`, by its name without regard to case: a key with a value
    // per device (the resource map) is asked for one value per device.
    std::map<std::string, size_t, LessNoCaseOrder> valueAt;

    Key* Find(std::string_view child) {
        auto it = std::lower_bound(
            subkeys.begin(), subkeys.end(), child,
            [](const Key& k, std::string_view n) { return LessNoCase(k.name, n); });
        if (it != subkeys.end() && EqualNoCase(it->name, child)) return &*it;
        return nullptr;
    }
    Key* Add(std::string_view child, uint64_t newId) {
        auto it = std::lower_bound(
            subkeys.begin(), subkeys.end(), child,
            [](const Key& k, std::string_view n) { return LessNoCase(k.name, n); });
        Key k;
        k.name = std::string(child);
        k.id = newId;
        return &*subkeys.insert(it, std::move(k));
    }
    bool Remove(std::string_view child) {
        for (auto it = subkeys.begin(); it != subkeys.end(); ++it) {
            if (EqualNoCase(it->name, child)) {
                subkeys.erase(it);
                return true;
            }
        }
        return false;
    }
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
// The process's view: the last tree read, kept while the file stays the same. Every write
// replaces the file (a new inode), so a changed signature always means another write.

struct Signature {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    bool operator==(const Signature&) const = default;
};

Signature SignatureOf(const std::string& path) {
    Signature s;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    return s;
}

struct OpenKey {
    std::string file;  // the registry file the handle belongs to
    int hive = 0;
    std::vector<std::string> path;
    uint64_t id = 0;  // 0: a predefined key (not bound to one key)
    uint32_t access = 0;
};

struct Store {
    std::mutex mutex;
    std::string file;
    Signature signature;
    bool valid = false;
    Tree tree;
    std::map<uintptr_t, OpenKey> handles;
    uintptr_t nextHandle = 0x1000;
};

Store& TheStore() {
    static Store* store = new Store;  // never destroyed: keys may be closed at process exit
    return *store;
}

// Runs fn on the current tree under the registry lock. fn returns an error number and sets
// *dirty when it changed the tree; a write is made on a copy and replaces the file only when
// fn succeeded. The store's mutex must be held.
//
// A read whose tree is the one the file holds now takes no lock: a write replaces the file
// whole (rename), so the file a read looks at is always one complete tree, the same one the
// read would have found had it waited for the lock. Programs read the registry thousands of
// times in a pass; the lock would cost them four system calls each.
uint32_t Transact(Store& store, bool write, const std::function<uint32_t(Tree&, bool*)>& fn) {
    if (!plat::HaveRoot()) return write ? ERROR_CANTWRITE : ERROR_FILE_NOT_FOUND;
    if (!write && store.valid) {
        std::string file = plat::RootFile(kRegistryFile);
        if (store.file == file && store.signature == SignatureOf(file)) {
            bool dirty = false;
            return fn(store.tree, &dirty);
        }
    }
    uint32_t result = ERROR_CANTOPEN;
    bool locked = plat::WithRootLock(kRegistryLock, [&] {
        std::string file = plat::RootFile(kRegistryFile);
        Signature sig = SignatureOf(file);
        if (!store.valid || store.file != file || !(store.signature == sig)) {
            Tree fresh;
            if (sig.exists) {
                std::string text;
                if (plat::ReadRegularFile(file, &text) != plat::FileRead::kRead ||
                    !TreeFromText(text, &fresh)) {
                    store.valid = false;
                    result = ERROR_REGISTRY_CORRUPT;
                    return;
                }
            }
            store.tree = std::move(fresh);
            store.file = file;
            store.signature = sig;
            store.valid = true;
        }
        bool dirty = false;
        if (!write) {
            result = fn(store.tree, &dirty);
            return;
        }
        Tree work = store.tree;
        result = fn(work, &dirty);
        if (result != ERROR_SUCCESS || !dirty) return;
        if (!plat::WriteFileAtomically(file, TreeToText(work))) {
            store.valid = false;
            result = ERROR_CANTWRITE;
            return;
        }
        store.tree = std::move(work);
        store.signature = SignatureOf(file);
    });
    if (!locked) return write ? ERROR_CANTWRITE : ERROR_CANTOPEN;
    return result;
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
// path is missing (HKEY_CLASSES_ROOT without its key) ERROR_FILE_NOT_FOUND.
uint32_t WalkOrError(Tree& tree, const OpenKey& k, Key** out) {
    *out = Walk(tree, k);
    if (*out != nullptr) return ERROR_SUCCESS;
    return k.id != 0 ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
}

RegKey NewKeyHandle(Store& store, OpenKey k) {
    uintptr_t value = store.nextHandle;
    store.nextHandle += 4;
    k.file = plat::RootFile(kRegistryFile);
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

// The steps shared by the calls and by RegistryEdit, on a tree being changed.

Key* CreatePath(Tree& tree, Key* from, const std::vector<std::string>& parts, bool* created) {
    Key* cur = from;
    for (const std::string& part : parts) {
        Key* next = cur->Find(part);
        if (next == nullptr) {
            next = cur->Add(part, tree.nextId++);
            *created = true;
        }
        cur = next;
    }
    return cur;
}

void SetValueIn(Key* key, const std::string& name, uint32_t type, std::vector<uint8_t> data) {
    if (Value* v = key->FindValue(name)) {
        v->type = type;
        v->data = std::move(data);
        return;
    }
    key->AddValue(Value{name, type, std::move(data)});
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
    uint32_t e = Transact(store, create, [&](Tree& tree, bool* dirty) -> uint32_t {
        Key* from = nullptr;
        if (create && base.id == 0) {
            // A predefined key whose own path may still be missing (HKEY_CLASSES_ROOT).
            from = CreatePath(tree, &tree.hives[base.hive], base.path, dirty);
        } else if (uint32_t w = WalkOrError(tree, base, &from); w != ERROR_SUCCESS) {
            return w;
        }
        Key* cur = from;
        std::vector<std::string> names = base.path;
        if (create) {
            bool created = false;
            for (const std::string& part : parts) {
                Key* next = cur->Find(part);
                if (next == nullptr) {
                    if ((base.access & KEY_CREATE_SUB_KEY) == 0 && !created)
                        return ERROR_ACCESS_DENIED;
                    next = cur->Add(part, tree.nextId++);
                    created = true;
                }
                names.push_back(next->name);
                cur = next;
            }
            if (created) {
                *dirty = true;
                disp = REG_CREATED_NEW_KEY;
            }
        } else {
            for (const std::string& part : parts) {
                cur = cur->Find(part);
                if (cur == nullptr) return ERROR_FILE_NOT_FOUND;
                names.push_back(cur->name);
            }
        }
        opened = OpenKey{"", base.hive, std::move(names), cur->id, access};
        return ERROR_SUCCESS;
    });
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
    return Transact(store, true, [&](Tree& t, bool* dirty) -> uint32_t {
        Key* from = nullptr;
        if (uint32_t w = WalkOrError(t, base, &from); w != ERROR_SUCCESS) return w;
        if (parts.empty()) {
            if (!tree) return ERROR_ACCESS_DENIED;  // a key cannot delete itself by this call
            // RegDeleteTree without a subkey: empty the key, which stays.
            if (!from->values.empty() || !from->subkeys.empty()) *dirty = true;
            from->ClearValues();
            from->subkeys.clear();
            return ERROR_SUCCESS;
        }
        Key* owner = from;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            owner = owner->Find(parts[i]);
            if (owner == nullptr) return ERROR_FILE_NOT_FOUND;
        }
        Key* target = owner->Find(parts.back());
        if (target == nullptr) return ERROR_FILE_NOT_FOUND;
        if (!tree && !target->subkeys.empty()) return ERROR_ACCESS_DENIED;
        owner->Remove(parts.back());
        *dirty = true;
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
    return Transact(store, false, [&](Tree& t, bool*) -> uint32_t {
        Key* cur = nullptr;
        if (uint32_t w = WalkOrError(t, k, &cur); w != ERROR_SUCCESS) return w;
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
    return Transact(store, true, [&](Tree& t, bool* dirty) -> uint32_t {
        Key* cur = nullptr;
        if (uint32_t w = WalkOrError(t, k, &cur); w != ERROR_SUCCESS) return w;
        SetValueIn(cur, name, type, std::move(data));
        *dirty = true;
        return ERROR_SUCCESS;
    });
}

uint32_t DeleteValueImpl(RegKey key, const std::string& name) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    OpenKey k;
    if (uint32_t e = Resolve(store, key, &k); e != ERROR_SUCCESS) return e;
    if ((k.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    return Transact(store, true, [&](Tree& t, bool* dirty) -> uint32_t {
        Key* cur = nullptr;
        if (uint32_t w = WalkOrError(t, k, &cur); w != ERROR_SUCCESS) return w;
        if (!cur->RemoveValue(name)) return ERROR_FILE_NOT_FOUND;
        *dirty = true;
        return ERROR_SUCCESS;
    });
}

uint32_t EnumKeyImpl(RegKey key, uint32_t index, std::string* name) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    OpenKey k;
    if (uint32_t e = Resolve(store, key, &k); e != ERROR_SUCCESS) return e;
    if ((k.access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
    return Transact(store, false, [&](Tree& t, bool*) -> uint32_t {
        Key* cur = nullptr;
        if (uint32_t w = WalkOrError(t, k, &cur); w != ERROR_SUCCESS) return w;
        if (index >= cur->subkeys.size()) return ERROR_NO_MORE_ITEMS;
        *name = cur->subkeys[index].name;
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
    return Transact(store, false, [&](Tree& t, bool*) -> uint32_t {
        Key* cur = nullptr;
        if (uint32_t w = WalkOrError(t, k, &cur); w != ERROR_SUCCESS) return w;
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
    return Transact(store, false, [&](Tree& t, bool*) -> uint32_t {
        Key* cur = nullptr;
        if (uint32_t w = WalkOrError(t, k, &cur); w != ERROR_SUCCESS) return w;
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
    return Transact(store, true, [&](Tree& t, bool* dirty) -> uint32_t {
        for (const Step& step : steps_) {
            std::vector<std::string> parts = base.path;
            for (std::string& p : SplitPath(step.path)) parts.push_back(std::move(p));
            Key* hive = &t.hives[base.hive];
            switch (step.kind) {
                case Step::kCreateKey:
                    CreatePath(t, hive, parts, dirty);
                    break;
                case Step::kSetValue:
                    SetValueIn(CreatePath(t, hive, parts, dirty), step.name, step.data.type,
                               step.data.bytes);
                    *dirty = true;
                    break;
                case Step::kDeleteValue: {
                    Key* cur = hive;
                    for (const std::string& p : parts) {
                        cur = cur->Find(p);
                        if (cur == nullptr) break;
                    }
                    if (cur == nullptr) break;
                    if (cur->RemoveValue(step.name)) *dirty = true;
                    break;
                }
                case Step::kDeleteTree: {
                    if (parts.empty()) return ERROR_ACCESS_DENIED;
                    Key* owner = hive;
                    for (size_t i = 0; owner != nullptr && i + 1 < parts.size(); ++i)
                        owner = owner->Find(parts[i]);
                    if (owner != nullptr && owner->Remove(parts.back())) *dirty = true;
                    break;
                }
            }
        }
        return ERROR_SUCCESS;
    });
}

}  // namespace win
