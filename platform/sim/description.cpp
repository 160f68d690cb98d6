/*
 * Turns the JSON description of a simulated PCI machine into a checked Description.
 * ParseDescription drives the work: each entry of "functions" goes through ParseFunction, then
 * capture files are claimed, functions sorted, the firmware section read, and AssignBars settles
 * the addresses last, since it needs all functions. One Checker travels through the helpers, which
 * return false as soon as it has recorded an error. The rest reads the machine's JSON text,
 * converts PCI locations between text, word and struct, builds Windows-style device names, and
 * keeps one parsed description behind a mutex until TakeParsedDescription consumes it.
 */
#include "platform/sim/description.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/base/json_text.h"
#include "platform/base/regular_file.h"
#include "platform/sim/capture.h"
#include "platform/sim/firmware.h"
#include "platform/sim/held_file.h"
#include "platform/sim/kept_description.h"
#include "platform/sim/machine_files.h"

namespace sim {

namespace {

using nlohmann::json;

std::string Hex(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

// A power of two has a single bit set, so clearing its lowest bit leaves 0: 8 & 7 is 0, while 12 &
// 11 is 8. Zero is excluded by hand because the bit test alone would accept it; ParseBar relies on
// this before it divides by the size.
bool IsPowerOfTwo(uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// Takes both letter cases and gives -1 for anything else; Number and ParseLocation turn that -1
// into a refusal.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Errors carry the path of the field ("functions[1] (0000:03:00.0): bars[0].size").
class Checker {
  public:
    explicit Checker(std::string* error) : error_(error) {}

    // The directory with every link on its way followed, found once per description (a machine
    // of a thousand adapters keeps their memory files in one directory); null when it has none.
    const std::filesystem::path* RealDirectory(const std::string& dir) {
        // The cache is keyed by the text of the path, so two spellings of one directory are
        // resolved separately. A failure is cached as well, as an empty path, and is not tried
        // again during this parse.
        auto it = realDirectories_.find(dir);
        if (it == realDirectories_.end()) {
            std::error_code ec;
            std::filesystem::path real = std::filesystem::canonical(dir, ec);
            it = realDirectories_.emplace(dir, ec ? std::filesystem::path() : real).first;
        }
        // The pointer leads into a std::map, whose nodes stay put when others are added.
        // InsideDirectory needs that: it holds the base directory's path while a second call may
        // insert the parent's.
        return it->second.empty() ? nullptr : &it->second;
    }

    // Returns false so that a check can end with "return c.Fail(...)". Without an error string the
    // message is dropped and the result stays the same. A later call replaces the earlier text,
    // which PortType uses to put its own message over the one from Number.
    bool Fail(const std::string& field, const std::string& message) {
        if (error_) *error_ = (field.empty() ? std::string() : field + ": ") + message;
        return false;
    }

    // An unsigned number: a JSON integer, or a string in decimal or "0x" hexadecimal.
    bool Number(const json& value, const std::string& field, uint64_t max, uint64_t* out) {
        uint64_t v = 0;
        if (value.is_number_unsigned()) {
            v = value.get<uint64_t>();
        } else if (value.is_number_integer()) {
            // A JSON number with a fraction or exponent is not an integer type in the library, so
            // 1.0 falls through to the last branch and is refused; only whole numbers reach the
            // sign test.
            if (value.get<int64_t>() < 0) return Fail(field, "must not be negative");
            v = static_cast<uint64_t>(value.get<int64_t>());
        } else if (value.is_string()) {
            const std::string& s = value.get_ref<const std::string&>();
            // More than two characters are required, so a bare "0x" is not taken as hexadecimal;
            // it is then read as decimal and refused at the 'x'.
            bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
            size_t i = hex ? 2 : 0;
            if (i >= s.size()) return Fail(field, "\"" + s + "\" is not a number");
            for (; i < s.size(); ++i) {
                int d = hex ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
                uint64_t base = hex ? 16 : 10;
                if (d < 0) return Fail(field, "\"" + s + "\" is not a number");
                // Tests before multiplying, since unsigned arithmetic would wrap silently. In
                // decimal with digit 6 the limit is (UINT64_MAX - 6) / 10 = 1844674407370955160,
                // so "18446744073709551616" is refused while the same text ending in 5 is still
                // accepted.
                if (v > (UINT64_MAX - uint64_t(d)) / base)
                    return Fail(field, "\"" + s + "\" is too large");
                v = v * base + uint64_t(d);
            }
        } else {
            return Fail(field, "must be a number (or a \"0x...\" text)");
        }
        // The limit is inclusive, and *out is written only after it holds, so a refused value
        // leaves the caller's variable as it was.
        if (v > max) return Fail(field, Hex(v) + " is larger than " + Hex(max));
        *out = v;
        return true;
    }

    // Reads an optional or required number into a field of any integer width. An absent optional
    // key leaves *out alone, so the caller's earlier value acts as the default; several capability
    // fields are preset for that reason. The cast to T does not check again: max must fit T, or
    // high bits are lost. The text in where must already end in its separator, as the key is
    // appended directly.
    template <typename T>
    bool Field(const json& obj, const char* key, const std::string& where, uint64_t max, T* out,
               bool required) {
        auto it = obj.find(key);
        if (it == obj.end()) {
            if (required) return Fail(where + key, "is missing");
            return true;
        }
        uint64_t v = 0;
        if (!Number(*it, where + key, max, &v)) return false;
        *out = static_cast<T>(v);
        return true;
    }

    // An absent key counts as success and keeps the value *out had. Numbers such as 0 or 1 are
    // refused, not converted.
    bool Bool(const json& obj, const char* key, const std::string& where, bool* out) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        if (!it->is_boolean()) return Fail(where + key, "must be true or false");
        *out = it->get<bool>();
        return true;
    }

    // Optional like Bool. The length compared with maxLen is the string's size in bytes, so a
    // character outside ASCII uses up more than one.
    bool Text(const json& obj, const char* key, const std::string& where, size_t maxLen,
              std::string* out) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        if (!it->is_string()) return Fail(where + key, "must be a text");
        if (it->get_ref<const std::string&>().size() > maxLen)
            return Fail(where + key, "is longer than " + std::to_string(maxLen) + " characters");
        *out = it->get<std::string>();
        return true;
    }

  private:
    // Not owned, and may be null; it has to outlive the Checker.
    std::string* error_;
    // An empty path marks a directory that could not be resolved.
    std::map<std::string, std::filesystem::path> realDirectories_;
};

// Reads one BAR for a function or for the VFs of an SR-IOV capability. The kind is settled first
// because the limits of size and address depend on it. Whether BARs collide in their slots, and
// whether a 64-bit one has room for its second slot, is left to the callers, which see the whole
// list.
bool ParseBar(Checker& c, const json& j, const std::string& where, bool needIndex, BarDesc* bar) {
    if (!j.is_object()) return c.Fail(where, "must be an object");
    if (!c.Field(j, "index", where + ".", 5, &bar->index, needIndex)) return false;
    auto kind = j.find("kind");
    if (kind == j.end()) return c.Fail(where + ".kind", "is missing");
    // Comparing the JSON value itself means that a kind that is not a string matches none of the
    // three and ends in the error below.
    if (*kind == "mem32") {
        bar->kind = BarKind::kMem32;
    } else if (*kind == "mem64") {
        bar->kind = BarKind::kMem64;
    } else if (*kind == "io") {
        bar->kind = BarKind::kIo;
    } else {
        return c.Fail(where + ".kind", "must be \"mem32\", \"mem64\" or \"io\"");
    }
    if (!c.Bool(j, "prefetchable", where + ".", &bar->prefetchable)) return false;
    if (bar->prefetchable && bar->kind == BarKind::kIo)
        return c.Fail(where + ".prefetchable", "an I/O BAR cannot be prefetchable");
    // I/O BARs go up to 256 bytes, 32-bit memory BARs up to 2 GiB and 64-bit ones up to 1 TiB.
    uint64_t maxSize = bar->kind == BarKind::kIo      ? 256
                       : bar->kind == BarKind::kMem32 ? 1ull << 31
                                                      : 1ull << 40;
    if (!c.Field(j, "size", where + ".", maxSize, &bar->size, true)) return false;
    uint64_t minSize = bar->kind == BarKind::kIo ? 4 : 16;
    // Must come before the address is looked at: it also refuses a size of 0, by which the
    // alignment test would otherwise divide.
    if (!IsPowerOfTwo(bar->size))
        return c.Fail(where + ".size", Hex(bar->size) + " is not a power of two");
    if (bar->size < minSize)
        return c.Fail(where + ".size", Hex(bar->size) + " is smaller than " + Hex(minSize));
    uint64_t maxAddr = bar->kind == BarKind::kIo      ? 0xFFFF
                       : bar->kind == BarKind::kMem32 ? 0xFFFFFFFF
                                                      : UINT64_MAX;
    if (!c.Field(j, "address", where + ".", maxAddr, &bar->address, false)) return false;
    // Address 0 means "not given", whether the key is absent or written as 0; AssignBars finds a
    // place for such a BAR later.
    if (bar->address != 0) {
        // A BAR decodes only the address bits above its size, so its base is a multiple of the
        // size: 0xE0001000 suits a BAR of 0x1000 bytes but not one of 0x2000.
        if (bar->address % bar->size != 0)
            return c.Fail(where + ".address", Hex(bar->address) + " is not aligned to the size");
        if (bar->address + bar->size - 1 > maxAddr)
            return c.Fail(where + ".address", "the BAR does not fit below " + Hex(maxAddr + 1));
    }
    return true;
}

// Accepts a known name or a raw number up to 15. The result 0 is also the valid type "endpoint",
// so success is told through *ok and not through the returned value.
unsigned PortType(const json& v, Checker& c, const std::string& field, bool* ok) {
    static const std::pair<const char*, unsigned> kTypes[] = {
        {"endpoint", 0},   {"legacy-endpoint", 1}, {"root-port", 4},  {"upstream", 5},
        {"downstream", 6}, {"pcie-to-pci", 7},     {"integrated", 9}, {"event-collector", 10}};
    *ok = true;
    if (v.is_string()) {
        for (const auto& [name, type] : kTypes)
            if (v == name) return type;
    }
    uint64_t n = 0;
    // A text that matched no name is not tried as a number, so "4" in quotes is refused although 4
    // without them is a root port.
    if (!v.is_string() && c.Number(v, field, 15, &n)) return unsigned(n);
    *ok = false;
    c.Fail(field,
           "must be one of endpoint, legacy-endpoint, root-port, upstream, downstream, "
           "pcie-to-pci, integrated, event-collector (or a number 0..15)");
    return 0;
}

// Reads one capability and sets its length, which PlaceCapabilities needs to lay it out. The
// extended flag chooses between two separate sets of types: "msi" in the extended list is unknown,
// and so is "dsn" in the ordinary one. Absent optional fields keep what the CapDesc started with
// or what is preset here.
bool ParseCapability(Checker& c, const json& j, const std::string& where, bool extended,
                     CapDesc* cap) {
    if (!j.is_object()) return c.Fail(where, "must be an object");
    auto type = j.find("type");
    if (type == j.end() || !type->is_string()) return c.Fail(where + ".type", "is missing");
    cap->type = type->get<std::string>();
    std::string w = where + ".";
    // An offset of 0, given or left out, asks PlaceCapabilities to choose the place.
    if (!c.Field(j, "offset", w, extended ? 0xFFF : 0xFF, &cap->offset, false)) return false;
    if (!extended) {
        if (cap->type == "pm") {
            cap->length = 8;
            return c.Field(j, "pmc", w, 0xFFFF, &cap->pmc, false);
        }
        if (cap->type == "msi") {
            if (!c.Field(j, "vectors", w, 32, &cap->msiVectors, false)) return false;
            if (!IsPowerOfTwo(cap->msiVectors))
                return c.Fail(w + "vectors", "must be 1, 2, 4, 8, 16 or 32");
            if (!c.Bool(j, "64bit", w, &cap->msi64) || !c.Bool(j, "masking", w, &cap->msiMasking))
                return false;
            // The length follows from the two options: 12 bytes for the plain form, 4 more for the
            // upper half of a 64-bit address, and 8 more for the mask and pending registers, hence
            // 16, 20 or 24.
            cap->length = cap->msiMasking ? (cap->msi64 ? 24 : 20) : (cap->msi64 ? 16 : 12);
            return true;
        }
        if (cap->type == "msix") {
            cap->length = 12;
            // The largest offset ends in 8 because the register stores the BAR number in the low
            // three bits of the same word; for that reason the offsets must also be multiples of
            // 8.
            if (!c.Field(j, "table_size", w, 2048, &cap->msixTableSize, true) ||
                !c.Field(j, "table_bar", w, 5, &cap->msixTableBar, true) ||
                !c.Field(j, "table_offset", w, 0xFFFFFFF8, &cap->msixTableOffset, false) ||
                !c.Field(j, "pba_bar", w, 5, &cap->msixPbaBar, false) ||
                !c.Field(j, "pba_offset", w, 0xFFFFFFF8, &cap->msixPbaOffset, false))
                return false;
            // Without its own BAR number the pending-bit array shares the BAR of the table. This
            // has to wait until table_bar has been read.
            if (j.find("pba_bar") == j.end()) cap->msixPbaBar = cap->msixTableBar;
            if (cap->msixTableSize == 0) return c.Fail(w + "table_size", "must be 1 to 2048");
            if (cap->msixTableOffset % 8)
                return c.Fail(w + "table_offset", "must be a multiple of 8");
            if (cap->msixPbaOffset % 8) return c.Fail(w + "pba_offset", "must be a multiple of 8");
            return true;
        }
        if (cap->type == "pcie") {
            cap->length = 0x3C;
            bool ok = true;
            if (auto pt = j.find("port_type"); pt != j.end()) {
                cap->portType = PortType(*pt, c, w + "port_type", &ok);
                if (!ok) return false;
            }
            // These two are set before the fields are read, so that they serve as defaults when
            // link_cap or device_control is absent.
            cap->linkCap = 0x11;          // 2.5 GT/s, x1
            cap->deviceControl = 0x2810;  // relaxed ordering, no snoop, 512-byte read requests
            if (!c.Field(j, "device_cap", w, 0xFFFFFFFF, &cap->deviceCap, false) ||
                !c.Field(j, "device_control", w, 0xFFFF, &cap->deviceControl, false) ||
                !c.Field(j, "link_cap", w, 0xFFFFFFFF, &cap->linkCap, false) ||
                !c.Field(j, "link_control", w, 0xFFFF, &cap->linkControl, false) ||
                !c.Field(j, "slot_cap", w, 0xFFFFFFFF, &cap->slotCap, false) ||
                !c.Field(j, "device_cap2", w, 0xFFFFFFFF, &cap->deviceCap2, false) ||
                !c.Field(j, "link_cap2", w, 0xFFFFFFFF, &cap->linkCap2, false))
                return false;
            // The link trained at its maximum speed and width unless told otherwise.
            cap->linkStatus = (cap->linkCap & 0xF) | (cap->linkCap & 0x3F0);
            if (!c.Field(j, "link_status", w, 0xFFFF, &cap->linkStatus, false)) return false;
            // The presence of the key decides, not its value: a slot_cap of 0 still makes this
            // port one with a slot.
            cap->slot = j.contains("slot_cap");
            return true;
        }
        if (cap->type == "vpd") {
            cap->length = 8;
            return true;
        }
        return c.Fail(w + "type",
                      "unknown capability \"" + cap->type + "\" (known: pm, msi, msix, pcie, vpd)");
    }
    if (cap->type == "dsn") {
        cap->length = 12;
        return c.Field(j, "serial", w, UINT64_MAX, &cap->serial, true);
    }
    if (cap->type == "ari") {
        cap->length = 8;
        return c.Field(j, "next_function", w, 0xFF, &cap->nextFunction, false);
    }
    if (cap->type == "sriov") {
        cap->length = 0x40;
        if (!c.Field(j, "total_vfs", w, 0xFFFF, &cap->totalVfs, true)) return false;
        // Preset from total_vfs, so a description that names only the total offers all of its VFs
        // at first. Moving this below the next reads would overwrite a given initial_vfs.
        cap->initialVfs = cap->totalVfs;
        if (!c.Field(j, "initial_vfs", w, 0xFFFF, &cap->initialVfs, false) ||
            !c.Field(j, "num_vfs", w, 0xFFFF, &cap->numVfs, false) ||
            !c.Field(j, "vf_offset", w, 0xFFFF, &cap->vfOffset, false) ||
            !c.Field(j, "vf_stride", w, 0xFFFF, &cap->vfStride, false) ||
            !c.Field(j, "vf_device", w, 0xFFFF, &cap->vfDevice, false))
            return false;
        if (cap->initialVfs > cap->totalVfs)
            return c.Fail(w + "initial_vfs", "is larger than total_vfs");
        if (cap->numVfs > cap->totalVfs) return c.Fail(w + "num_vfs", "is larger than total_vfs");
        if (auto bars = j.find("vf_bars"); bars != j.end()) {
            if (!bars->is_array()) return c.Fail(w + "vf_bars", "must be an array");
            // Holds the BAR slots in use, 0 to 5, counting both slots of a 64-bit BAR.
            std::set<int> used;
            for (size_t i = 0; i < bars->size(); ++i) {
                BarDesc b;
                std::string bw = w + "vf_bars[" + std::to_string(i) + "]";
                if (!ParseBar(c, (*bars)[i], bw, true, &b)) return false;
                if (b.kind == BarKind::kIo) return c.Fail(bw + ".kind", "VF BARs are memory BARs");
                if (b.address) return c.Fail(bw + ".address", "VF BARs are programmed by software");
                // A 64-bit BAR at index 2 takes slots 2 and 3, so another at 3 is refused; at
                // index 5 its upper half would need slot 6, which does not exist. For a 32-bit BAR
                // last equals the index, and the second insert below changes nothing.
                int last = b.index + (b.kind == BarKind::kMem64 ? 1 : 0);
                if (last > 5) return c.Fail(bw + ".index", "a 64-bit BAR needs two slots");
                if (used.count(b.index) || used.count(last))
                    return c.Fail(bw + ".index", "overlaps another VF BAR");
                used.insert(b.index);
                used.insert(last);
                cap->vfBars.push_back(b);
            }
        }
        if (auto m = j.find("vf_model"); m != j.end()) {
            // The lookup needs the registry to be filled, which ParseDescription does before it
            // parses anything.
            if (!m->is_string() || !FindModel(m->get<std::string>()))
                return c.Fail(w + "vf_model", "must name a model of the registry");
            cap->vfModel = m->get<std::string>();
        }
        if (auto p = j.find("vf_params"); p != j.end()) {
            if (!p->is_object()) return c.Fail(w + "vf_params", "must be an object");
            // Copied as they stand; only their being an object is checked here.
            cap->vfParams = *p;
        }
        return true;
    }
    return c.Fail(w + "type",
                  "unknown extended capability \"" + cap->type + "\" (known: dsn, ari, sriov)");
}

// Places capabilities that have no offset into the free space of [lo, hi) and checks the ones
// that have one. The first of an extended list must start the chain at 0x100.
bool PlaceCapabilities(Checker& c, std::vector<CapDesc>& caps, const std::string& listName,
                       uint32_t lo, uint32_t hi, bool headAtLo) {
    // Half-open ranges let neighbours touch: a capability ending at 0x4C and another starting
    // there do not overlap.
    std::vector<std::pair<uint32_t, uint32_t>> used;  // [start, end)
    auto overlaps = [&](uint32_t s, uint32_t e) {
        for (auto [a, b] : used)
            if (s < b && a < e) return true;
        return false;
    };
    std::set<std::string> types;
    // Fixed offsets are handled in a pass of their own, before any place is chosen. In a single
    // pass a capability without an offset could settle where a later entry demands to be.
    for (size_t i = 0; i < caps.size(); ++i) {
        std::string w = listName + "[" + std::to_string(i) + "]";
        // The set's insert reports a type that is already there, so each type can occur once in a
        // list.
        if (!types.insert(caps[i].type).second)
            return c.Fail(w + ".type", "\"" + caps[i].type + "\" is listed twice");
        if (caps[i].offset == 0) continue;
        uint32_t s = caps[i].offset, e = s + caps[i].length;
        if (s % 4) return c.Fail(w + ".offset", Hex(s) + " is not a multiple of 4");
        if (s < lo || e > hi)
            return c.Fail(w + ".offset", "must lie in " + Hex(lo) + ".." + Hex(hi - 1));
        // Software begins its walk of the extended list at the first address of that area, so the
        // entry that heads the list has to lie there.
        if (headAtLo && i == 0 && s != lo)
            return c.Fail(w + ".offset", "the first extended capability must be at " + Hex(lo));
        if (overlaps(s, e)) return c.Fail(w + ".offset", "overlaps another capability");
        used.push_back({s, e});
    }
    for (size_t i = 0; i < caps.size(); ++i) {
        if (caps[i].offset != 0) continue;
        // First fit in steps of 4, the alignment capabilities need. With an MSI capability fixed
        // at 0x40 and 12 bytes long, an 8-byte "pm" tries 0x40, 0x44 and 0x48 and settles at 0x4C.
        // If all places are taken, s runs up to the end of the area and the test below refuses.
        uint32_t s = lo;
        while (s + caps[i].length <= hi && overlaps(s, s + caps[i].length)) s += 4;
        // The head of an extended list may not slide upward: if a later entry was fixed at the
        // start of the area, the first one fails here instead of being placed behind it.
        if (s + caps[i].length > hi || (headAtLo && i == 0 && s != lo))
            return c.Fail(listName + "[" + std::to_string(i) + "]", "no room for the capability");
        caps[i].offset = s;
        used.push_back({s, s + caps[i].length});
    }
    return true;
}

// A check of the text alone, which does not look at the disk; links are the business of
// InsideDirectory. Only a whole component ".." is refused, so "a..b/file" passes. A backslash is
// refused anywhere.
bool SafeRelativePath(const std::string& p) {
    if (p.empty() || p[0] == '/' || p.find('\\') != std::string::npos) return false;
    std::stringstream ss(p);
    std::string part;
    while (std::getline(ss, part, '/'))
        if (part == "..") return false;
    return true;
}

// Whether the file, with every link on its way followed, lies inside the directory.
bool InsideDirectory(Checker& c, const std::string& file, const std::string& dir) {
    const std::filesystem::path* base = c.RealDirectory(dir);
    if (base == nullptr) return false;
    const std::filesystem::path named(file);
    std::filesystem::path real;
    struct stat st {};
    // lstat looks at the last name without following it. When that is no link, only its directory
    // has to be resolved, and RealDirectory remembers the answer; a link needs a full resolution
    // of its own.
    if (::lstat(file.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        // Not a link itself: it is where its directory really is.
        const std::filesystem::path* parent = c.RealDirectory(named.parent_path().string());
        if (parent == nullptr) return false;
        real = *parent / named.filename();
    } else {
        std::error_code ec;
        real = std::filesystem::canonical(named, ec);
        if (ec) return false;
    }
    // With a base of /m, /m/rom.bin becomes "rom.bin" and /x/rom.bin becomes "../x/rom.bin", so a
    // first component ".." shows that the file is outside. Comparing components rather than
    // leading characters keeps a sibling such as /m2 from passing as /m.
    const std::filesystem::path inside = real.lexically_relative(*base);
    return !inside.empty() && *inside.begin() != "..";
}

// Reads the memories of a function, keyed by name. The checks go from the text to the disk: path
// and size are judged first, then the file's existence and kind, where its links lead and its real
// size, and only then is it held open. An error leaves the memories read so far in *f, which
// ParseDescription discards with the function.
bool ParseMemories(Checker& c, const json& j, const std::string& where, const std::string& baseDir,
                   FunctionDesc* f) {
    if (!j.is_object()) return c.Fail(where, "must be an object of memories by name");
    for (auto it = j.begin(); it != j.end(); ++it) {
        std::string w = where + "." + it.key();
        if (it.key().empty()) return c.Fail(where, "a memory needs a name");
        if (!it->is_object()) return c.Fail(w, "must be an object");
        auto file = it->find("file");
        if (file == it->end() || !file->is_string()) return c.Fail(w + ".file", "is missing");
        std::string rel = file->get<std::string>();
        if (!SafeRelativePath(rel))
            return c.Fail(w + ".file", "\"" + rel +
                                           "\" must be a relative path inside the machine's "
                                           "directory (no '..', no leading '/')");
        MemoryFile m;
        if (!c.Field(*it, "size", w + ".", 1ull << 34, &m.size, true)) return false;
        if (m.size == 0) return c.Fail(w + ".size", "must not be 0");
        m.path = baseDir + "/" + rel;
        // The whole entry is kept, so keys that are not read here remain available in the spec.
        m.spec = *it;
        struct stat st {};
        if (::stat(m.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return c.Fail(w + ".file", rel + " does not exist");
        // A link is followed only while it stays inside the machine's directory: an update of
        // the simulated adapter writes its memory file.
        if (!InsideDirectory(c, m.path, baseDir))
            return c.Fail(w + ".file", rel + " leads out of the machine's directory (a link to " +
                                           "a file elsewhere)");
        if (uint64_t(st.st_size) != m.size)
            return c.Fail(w + ".size", "the file " + rel + " holds " + std::to_string(st.st_size) +
                                           " bytes, not " + std::to_string(m.size));
        // Held from the check on: the models work on this file, whatever its name leads to
        // later, and one that changed meanwhile fails its adapter instead of being made again.
        std::string why;
        m.held = HeldFile::Hold(m.path, &why);
        if (!m.held) return c.Fail(w + ".file", why);
        // Asked once more through the held file, because the name could have come to mean another
        // file between the stat above and the hold. An empty text means there is nothing to
        // report.
        if (std::string problem = m.held->Problem(m.size); !problem.empty())
            return c.Fail(w + ".file", problem);
        f->memories[it.key()] = std::move(m);
    }
    return true;
}

// The capture file of a port's wire (platform/sim/capture.h): a relative name lies in the
// machine's directory, as its memory files do; the model gets the absolute path. The file itself
// is made when the first frame crosses, in a directory that must exist. Whether it is a file the
// machine keeps is judged once every function's memories are known (ParseDescription).
bool ParseCapture(Checker& c, const std::string& where, const std::string& baseDir, json* params) {
    // Changes the function's own copy of the parameters in place. The entry saved by ParseFunction
    // keeps the capture name as it was written.
    auto p = params->find("capture");
    if (p == params->end()) return true;
    if (!p->is_string() || p->get<std::string>().empty()) return c.Fail(where, "must name a file");
    std::string file = p->get<std::string>();
    if (file[0] != '/') {
        if (!SafeRelativePath(file))
            return c.Fail(where, "\"" + file +
                                     "\" must be an absolute path or a relative path inside the "
                                     "machine's directory (no '..')");
        file = baseDir + "/" + file;
    }
    std::error_code ec;
    // The normal form is worked out on the text alone, without following links. It makes
    // "a/./x.cap" and "a/x.cap" the same string, by which ParseDescription recognises two ports
    // that name one capture.
    const std::filesystem::path path = std::filesystem::absolute(file, ec).lexically_normal();
    if (ec) return c.Fail(where, file + " cannot be made an absolute path");
    // For a relative name this is the directory after joining with the machine's own, so a name
    // like "caps/x.cap" needs "caps" to be there already.
    if (!std::filesystem::is_directory(path.parent_path(), ec))
        return c.Fail(where, path.parent_path().string() + " is not a directory");
    if (std::filesystem::is_directory(path, ec)) return c.Fail(where, file + " is a directory");
    // A FIFO or a device there would hold the first frame's open (or take frames without end).
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
        return c.Fail(where, file + " is not a regular file");
    *p = path.string();
    return true;
}

// Parses one function and checks what can be judged from that entry alone; duplicate locations and
// address conflicts between functions are left to ParseDescription and AssignBars. The order
// matters inside: BARs come before the MSI-X check that looks into them, and the header type
// before the number of BAR slots. On failure *f is left partly filled.
bool ParseFunction(Checker& c, const json& j, const std::string& index, const std::string& baseDir,
                   FunctionDesc* f) {
    if (!j.is_object()) return c.Fail(index, "must be an object");
    f->entry = j;
    auto loc = j.find("location");
    if (loc == j.end()) return c.Fail(index + ".location", "is missing");
    if (!loc->is_string() || !ParseLocation(loc->get<std::string>(), &f->address))
        return c.Fail(index + ".location",
                      "must read \"SSSS:BB:DD.F\" (hexadecimal, device below "
                      "0x20, function below 8, segment below 0x100), not " +
                          loc->dump());
    // Written again from the numbers, so the spelling is uniform: "0000:0A:00.0" in the file
    // becomes "0000:0a:00.0" in messages and later uses.
    f->location = FormatLocation(f->address);
    // From here on errors name the location besides the position in the array, which is easier to
    // find in a long description.
    const std::string w = index + " (" + f->location + "): ";
    if (!c.Field(j, "vendor", w, 0xFFFF, &f->vendor, true) ||
        !c.Field(j, "device", w, 0xFFFF, &f->device, true) ||
        !c.Field(j, "subsystem_vendor", w, 0xFFFF, &f->subsystemVendor, false) ||
        !c.Field(j, "subsystem", w, 0xFFFF, &f->subsystem, false) ||
        !c.Field(j, "revision", w, 0xFF, &f->revision, false) ||
        !c.Field(j, "class", w, 0xFFFFFF, &f->classCode, true))
        return false;
    // Reading the configuration space of an absent function gives all ones, so software would take
    // a vendor of 0xFFFF for an empty slot.
    if (f->vendor == 0xFFFF || f->vendor == 0)
        return c.Fail(w + "vendor", Hex(f->vendor) + " is not a vendor id");
    unsigned header = 0;
    if (!c.Field(j, "header_type", w, 1, &header, false)) return false;
    f->bridge = header == 1;
    if (auto b = j.find("bridge"); b != j.end()) {
        if (!f->bridge) return c.Fail(w + "bridge", "only a header_type 1 function is a bridge");
        if (!b->is_object()) return c.Fail(w + "bridge", "must be an object");
        std::string bw = w + "bridge.";
        // The three numbers must satisfy primary < secondary <= subordinate. A bridge on bus 0
        // with secondary 1 and subordinate 3 stands before buses 1 to 3; equal secondary and
        // subordinate mean a single bus behind it.
        if (!c.Field(*b, "primary", bw, 0xFF, &f->primaryBus, true) ||
            !c.Field(*b, "secondary", bw, 0xFF, &f->secondaryBus, true) ||
            !c.Field(*b, "subordinate", bw, 0xFF, &f->subordinateBus, true))
            return false;
        if (f->primaryBus != f->address.bus)
            return c.Fail(bw + "primary", "must be the bridge's own bus " + Hex(f->address.bus));
        if (f->secondaryBus <= f->primaryBus)
            return c.Fail(bw + "secondary", "must be above the primary bus");
        if (f->subordinateBus < f->secondaryBus)
            return c.Fail(bw + "subordinate", "must not be below the secondary bus");
    } else if (f->bridge) {
        return c.Fail(w + "bridge",
                      "is missing (a header_type 1 function needs primary, "
                      "secondary and subordinate)");
    }
    // Goes through a local variable, so that the command member is assigned only when the key is
    // present.
    if (j.contains("command")) {
        uint16_t cmd = 0;
        if (!c.Field(j, "command", w, 0xFFFF, &cmd, true)) return false;
        f->command = cmd;
    }

    // BARs.
    const int maxBars = f->bridge ? 2 : 6;
    if (auto bars = j.find("bars"); bars != j.end()) {
        if (!bars->is_array()) return c.Fail(w + "bars", "must be an array");
        std::set<int> slots;
        for (size_t i = 0; i < bars->size(); ++i) {
            std::string bw = w + "bars[" + std::to_string(i) + "]";
            BarDesc b;
            if (!ParseBar(c, (*bars)[i], bw, true, &b)) return false;
            // The last slot is what gets compared with the limit: on a bridge a 64-bit BAR fits
            // only at index 0, where it uses up both slots.
            int last = b.index + (b.kind == BarKind::kMem64 ? 1 : 0);
            if (last >= maxBars)
                return c.Fail(bw + ".index", b.kind == BarKind::kMem64
                                                 ? "a 64-bit BAR needs this slot and the next one"
                                                 : "must be below " + std::to_string(maxBars));
            if (slots.count(b.index) || slots.count(last))
                return c.Fail(bw + ".index", "BAR slot " + std::to_string(b.index) +
                                                 " is already used by another BAR");
            slots.insert(b.index);
            slots.insert(last);
            f->bars.push_back(b);
        }
    }

    // Capabilities.
    if (auto caps = j.find("capabilities"); caps != j.end()) {
        if (!caps->is_array()) return c.Fail(w + "capabilities", "must be an array");
        for (size_t i = 0; i < caps->size(); ++i) {
            CapDesc cap;
            if (!ParseCapability(c, (*caps)[i], w + "capabilities[" + std::to_string(i) + "]",
                                 false, &cap))
                return false;
            f->caps.push_back(cap);
        }
    }
    if (auto caps = j.find("extended_capabilities"); caps != j.end()) {
        if (!caps->is_array()) return c.Fail(w + "extended_capabilities", "must be an array");
        for (size_t i = 0; i < caps->size(); ++i) {
            CapDesc cap;
            if (!ParseCapability(c, (*caps)[i],
                                 w + "extended_capabilities[" + std::to_string(i) + "]", true,
                                 &cap))
                return false;
            f->extCaps.push_back(cap);
        }
    }
    // Ordinary capabilities live between the 64-byte standard header and 0x100, extended ones from
    // there to the end of the 4 KiB configuration space. After this call succeeds no capability
    // has offset 0 any more.
    if (!PlaceCapabilities(c, f->caps, w + "capabilities", 0x40, 0x100, false) ||
        !PlaceCapabilities(c, f->extCaps, w + "extended_capabilities", 0x100, 0x1000, true))
        return false;
    bool pcie = false;
    for (const auto& cap : f->caps) {
        if (cap.type == "pcie") pcie = true;
        if (cap.type != "msix") continue;
        // Both MSI-X structures get the same test. The table takes 16 bytes per vector; the
        // pending bits take one bit per vector, rounded up to 8-byte words. With 65 vectors that
        // is 1040 bytes for the table and 2 words, 16 bytes, for the array.
        for (auto [bar, offset, bytes, name] :
             {std::tuple{cap.msixTableBar, cap.msixTableOffset, uint64_t(cap.msixTableSize) * 16,
                         "table"},
              std::tuple{cap.msixPbaBar, cap.msixPbaOffset,
                         uint64_t((cap.msixTableSize + 63) / 64) * 8, "pba"}}) {
            // Looks for the index at which a BAR starts, so naming the upper slot of a 64-bit BAR
            // finds nothing and is refused. The capture copies bar under its own name because
            // C++17 lambdas cannot capture a structured binding directly.
            auto b = std::find_if(f->bars.begin(), f->bars.end(),
                                  [bar = bar](const BarDesc& d) { return d.index == bar; });
            std::string field = w + "capabilities.msix." + name + "_bar";
            if (b == f->bars.end() || b->kind == BarKind::kIo)
                return c.Fail(field, "BAR " + std::to_string(bar) + " is not a memory BAR");
            // The sum is made in 64 bits, as bytes is a uint64_t; an offset close to 4 GiB
            // therefore cannot wrap around and seem to fit.
            if (offset + bytes > b->size)
                return c.Fail(field, std::string("the MSI-X ") + name + " does not fit in BAR " +
                                         std::to_string(bar));
        }
    }
    // The configuration space above 0x100 belongs to PCI Express, so a function without that
    // capability has no place for an extended list.
    if (!f->extCaps.empty() && !pcie)
        return c.Fail(w + "extended_capabilities", "need a \"pcie\" capability");

    // Interrupt.
    if (auto irq = j.find("interrupt"); irq != j.end()) {
        if (!irq->is_object()) return c.Fail(w + "interrupt", "must be an object");
        if (!c.Field(*irq, "line", w + "interrupt.", 0xFF, &f->interruptLine, false)) return false;
        if (auto pin = irq->find("pin"); pin != irq->end()) {
            const std::string field = w + "interrupt.pin";
            if (pin->is_string()) {
                const std::string& s = pin->get_ref<const std::string&>();
                if (s.size() != 1 || s[0] < 'A' || s[0] > 'D')
                    return c.Fail(field, "must be \"A\" to \"D\" or 0 to 4");
                // "A" to "D" become 1 to 4, the coding of the interrupt pin register, in which 0
                // means that no pin is used. Lower-case letters are refused.
                f->interruptPin = uint8_t(s[0] - 'A' + 1);
            } else {
                uint64_t p = 0;
                if (!c.Number(*pin, field, 4, &p)) return false;
                f->interruptPin = uint8_t(p);
            }
        }
    }

    // Model, parameters, faults, memories.
    if (auto m = j.find("model"); m != j.end()) {
        if (!m->is_string()) return c.Fail(w + "model", "must be a text");
        f->model = m->get<std::string>();
        // An unknown name is answered with the list of registered models, so that a misspelling
        // can be put right from the message.
        if (!FindModel(f->model)) {
            std::string known;
            for (const auto& n : ModelNames()) known += (known.empty() ? "" : ", ") + n;
            return c.Fail(w + "model", "unknown model \"" + f->model +
                                           "\" (known: " + (known.empty() ? "none" : known) + ")");
        }
    }
    if (auto p = j.find("params"); p != j.end()) {
        if (!p->is_object()) return c.Fail(w + "params", "must be an object");
        f->params = *p;
        // Must follow the copy into f->params, since it rewrites the capture entry there.
        if (!ParseCapture(c, w + "params.capture", baseDir, &f->params)) return false;
    }
    if (auto fl = j.find("faults"); fl != j.end()) {
        if (!fl->is_array()) return c.Fail(w + "faults", "must be an array of texts");
        for (size_t i = 0; i < fl->size(); ++i) {
            if (!(*fl)[i].is_string())
                return c.Fail(w + "faults[" + std::to_string(i) + "]", "must be a text");
            f->faults.push_back((*fl)[i].get<std::string>());
        }
    }
    if (auto mem = j.find("memories"); mem != j.end())
        if (!ParseMemories(c, *mem, w + "memories", baseDir, f)) return false;
    // Tests the contents, not the keys: an empty "params" or "faults" without a model is accepted.
    if ((!f->memories.empty() || !f->faults.empty() || !f->params.empty()) && f->model.empty())
        return c.Fail(w + "model", "is missing (params, memories and faults belong to a model)");
    return true;
}

struct Range {
    uint64_t start, end;  // [start, end)
    std::string what;
};

// The taken parts of one address space: the ranges in the order they were taken (for the names
// of what a fixed BAR overlaps) and their union sorted by start, so that a BAR's place is found
// in logarithmic steps however many BARs the machine has.
class Space {
  public:
    // Records the range by name and merges it into the union. Ranges that only touch are merged
    // too: after [0x1000, 0x2000) and [0x2000, 0x3000) the map holds the single entry 0x1000 ->
    // 0x3000. A search can then leap over a packed run of BARs in one step.
    void Take(const Range& r) {
        list_.push_back(r);
        uint64_t start = r.start, end = r.end;
        auto it = taken_.upper_bound(start);
        // The map is sorted by start, so just one earlier range can reach up to the new one: the
        // direct predecessor, as the stored ranges are disjoint.
        if (it != taken_.begin() && std::prev(it)->second >= start) --it;
        // Swallows the ranges that begin within or right at the end of the growing one. The end
        // may move while doing so, which is why it is compared afresh in each round.
        while (it != taken_.end() && it->first <= end) {
            start = std::min(start, it->first);
            end = std::max(end, it->second);
            it = taken_.erase(it);
        }
        taken_[start] = end;
    }
    // The end of a taken range that [a, a + size) overlaps; 0 when it overlaps none.
    uint64_t Overlap(uint64_t a, uint64_t size) const {
        // Looks at two neighbours only: the last range that starts at or below a, and the first
        // one above it. With [0x1000, 0x3000) taken, a = 0x2000 gives 0x3000. The answer is the
        // end of one merged range; another may follow, so a caller that moves there has to ask
        // again.
        auto it = taken_.upper_bound(a);
        if (it != taken_.begin() && std::prev(it)->second > a) return std::prev(it)->second;
        if (it != taken_.end() && it->first < a + size) return it->second;
        return 0;
    }
    // The first taken range, in the order taken, that [a, a + size) overlaps.
    const Range* FirstOverlapping(uint64_t a, uint64_t size) const {
        // The union gives a quick answer for the usual case without a conflict; the slow walk over
        // the list is needed only to find a name for the message.
        if (Overlap(a, size) == 0) return nullptr;
        for (const auto& r : list_)
            if (a < r.end && r.start < a + size) return &r;
        return nullptr;
    }

  private:
    // Kept apart from the union because merging loses who took which part.
    std::vector<Range> list_;
    std::map<uint64_t, uint64_t> taken_;  // start -> end, disjoint
};

// Gives an address to the BARs that have none and refuses fixed ones that collide. Memory and I/O
// are separate address spaces, so equal numbers in the two do not clash. Ranges of the platform
// itself are taken first, which makes a fixed BAR on top of them fail with their name.
bool AssignBars(Checker& c, Description* d) {
    Space mem, io;
    mem.Take({0, kLowMemoryEnd, "low memory"});
    mem.Take({kDmaRamBase, kDmaRamBase + d->dmaRamBytes, "DMA RAM"});
    // Segment 0 gets its ECAM window reserved even when no function lies in it.
    std::set<uint16_t> segments{0};
    for (const auto& f : d->functions) segments.insert(f.address.segment);
    for (uint16_t s : segments) mem.Take({EcamBase(s), EcamBase(s) + kEcamSize, "the ECAM window"});
    io.Take({0xCF8, 0xD00, "the configuration ports"});

    // Names a BAR by its function's location and its position in the "bars" array, which is not
    // its BAR index. The position in "functions" would mislead here, because the functions have
    // been sorted since they were read.
    auto name = [](const FunctionDesc& f, size_t i) {
        return f.location + " bars[" + std::to_string(i) + "]";
    };
    // Fixed addresses first: they must not overlap anything.
    for (const auto& f : d->functions) {
        for (size_t i = 0; i < f.bars.size(); ++i) {
            const BarDesc& b = f.bars[i];
            if (b.address == 0) continue;
            auto& space = b.kind == BarKind::kIo ? io : mem;
            if (const Range* r = space.FirstOverlapping(b.address, b.size))
                return c.Fail(name(f, i) + ".address", Hex(b.address) + " overlaps " + r->what);
            space.Take({b.address, b.address + b.size, name(f, i)});
        }
    }
    // The others, largest first, at the lowest aligned free address.
    std::vector<std::pair<FunctionDesc*, size_t>> todo;
    for (auto& f : d->functions)
        for (size_t i = 0; i < f.bars.size(); ++i)
            if (f.bars[i].address == 0) todo.push_back({&f, i});
    // Large BARs go first because their alignment leaves them the fewest places; small ones fill
    // the gaps. The sort is stable, so BARs of equal size keep the order of their functions and
    // the same description gives the same addresses.
    std::stable_sort(todo.begin(), todo.end(), [](const auto& a, const auto& b) {
        return a.first->bars[a.second].size > b.first->bars[b.second].size;
    });
    // Below 4 GiB while every BAR fits there; otherwise, as firmware does on a server with many
    // large adapters, the 64-bit memory BARs go above 4 GiB and leave the low area to the others,
    // and when those still need more room the low window reaches down to 2 GiB.
    static_assert(kDmaRamBase + (uint64_t{kMaxDmaRamMiB} << 20) <= kMmioLowestBase &&
                  kMmioLowestBase < kMmioBase && kMmioEnd <= kEcamBase);
    // A pass that fails must not leave its BARs behind, so each pass starts again from this state
    // with only the platform's ranges and the fixed BARs in it.
    const Space fixedMem = mem, fixedIo = io;
    std::string failed;
    uint64_t failedSize = 0;
    const struct {
        bool high;
        uint64_t lowBase;
    } passes[] = {{false, kMmioBase}, {true, kMmioBase}, {true, kMmioLowestBase}};
    // The passes go from the mildest layout to the widest, and the first in which all BARs fit is
    // kept. High placement concerns the 64-bit memory BARs only; the 32-bit ones stay below 4 GiB
    // in each pass.
    for (auto [high, lowBase] : passes) {
        mem = fixedMem;
        io = fixedIo;
        failed.clear();
        // Where the search for the next BAR of the size just placed resumes in each window (I/O,
        // low memory, high memory): every place below it is taken by then.
        uint64_t cursorSize = 0;
        uint64_t cursor[3] = {};
        for (auto [f, i] : todo) {
            BarDesc& b = f->bars[i];
            const bool isIo = b.kind == BarKind::kIo;
            const bool goesHigh = high && b.kind == BarKind::kMem64;
            auto& space = isIo ? io : mem;
            uint64_t lo = isIo ? kIoBase : goesHigh ? kMmio64Base : lowBase;
            uint64_t hi = isIo ? kIoEnd : goesHigh ? kMmio64End : kMmioEnd;
            const int window = isIo ? 0 : goesHigh ? 2 : 1;
            // Equal sizes follow one another after the sort, so a change means a smaller BAR. It
            // may fit into gaps the larger ones had to skip, and the search therefore starts again
            // at the bottom of the window; a cursor of 0 stands for that.
            if (b.size != cursorSize) {
                cursorSize = b.size;
                for (uint64_t& at : cursor) at = 0;
            }
            uint64_t a = cursor[window] != 0 ? cursor[window] : lo;
            bool placed = false;
            while (a + b.size <= hi) {
                const uint64_t end = space.Overlap(a, b.size);
                if (end == 0) {
                    placed = true;
                    break;
                }
                // Goes on behind the obstacle, rounded up to a multiple of the size. An obstacle
                // ending at 0xC0003000 sends a BAR of 0x2000 bytes to 0xC0004000, as 0xC0003000 is
                // not a multiple of 0x2000.
                a = (end + b.size - 1) / b.size * b.size;
            }
            if (!placed) {
                failed = name(*f, i);
                failedSize = b.size;
                // Takes back the addresses this pass gave out, so that the BARs count as unplaced
                // again whether another pass follows or not.
                for (auto [g, k] : todo) g->bars[k].address = 0;
                break;
            }
            b.address = a;
            space.Take({a, a + b.size, name(*f, i)});
            // Steps to the next multiple of the size. Without the cursor a machine with many equal
            // BARs would search from the bottom for each one.
            cursor[window] = (a / b.size + 1) * b.size;
        }
        if (failed.empty()) return true;
    }
    return c.Fail(failed, "no room left for a BAR of " + Hex(failedSize) + " bytes");
}

// Reads which firmware tables the machine offers. It needs the functions already parsed, because
// the "nics" of the iBFT must be locations that exist in d.
bool ParseFirmware(Checker& c, const json& j, FirmwareDesc* fw, const Description& d) {
    if (!j.is_object()) return c.Fail("firmware", "must be an object");
    bool mcfgGiven = j.contains("mcfg");
    if (!c.Bool(j, "acpi", "firmware.", &fw->acpi)) return false;
    // The MCFG table follows "acpi" unless the description says otherwise, so turning ACPI off
    // turns it off too. Only an explicit "mcfg": true without ACPI is a contradiction and gets an
    // error.
    fw->mcfg = fw->acpi;
    if (!c.Bool(j, "mcfg", "firmware.", &fw->mcfg) || !c.Bool(j, "asf", "firmware.", &fw->asf) ||
        !c.Bool(j, "pir", "firmware.", &fw->pir))
        return false;
    if (fw->mcfg && !fw->acpi && mcfgGiven) return c.Fail("firmware.mcfg", "needs firmware.acpi");
    if (fw->asf && !fw->acpi) return c.Fail("firmware.asf", "needs firmware.acpi");
    if (auto s = j.find("smbios"); s != j.end()) {
        if (s->is_boolean()) {
            fw->smbios = s->get<bool>();
        } else if (s->is_object()) {
            // An object switches the table on and can name its texts; plain true switches it on
            // with the texts left at their defaults.
            fw->smbios = true;
            if (!c.Text(*s, "manufacturer", "firmware.smbios.", 64, &fw->smbiosManufacturer) ||
                !c.Text(*s, "product", "firmware.smbios.", 64, &fw->smbiosProduct))
                return false;
        } else {
            return c.Fail("firmware.smbios", "must be true, false or an object");
        }
    }
    if (auto s = j.find("ibft"); s != j.end()) {
        if (s->is_boolean()) {
            fw->ibft = s->get<bool>();
        } else if (s->is_object()) {
            fw->ibft = true;
            // 6 and 8 bytes are the widths of the OEM ID and OEM table ID fields in an ACPI table
            // header.
            if (!c.Text(*s, "oem_id", "firmware.ibft.", 6, &fw->ibftOemId) ||
                !c.Text(*s, "oem_table_id", "firmware.ibft.", 8, &fw->ibftOemTableId))
                return false;
            if (auto nics = s->find("nics"); nics != s->end()) {
                if (!nics->is_array() || nics->size() > 2)
                    return c.Fail("firmware.ibft.nics", "must be a list of at most two locations");
                for (size_t i = 0; i < nics->size(); ++i) {
                    PciAddress a;
                    std::string field = "firmware.ibft.nics[" + std::to_string(i) + "]";
                    if (!(*nics)[i].is_string() ||
                        !ParseLocation((*nics)[i].get<std::string>(), &a))
                        return c.Fail(field, "must read \"SSSS:BB:DD.F\"");
                    // Find compares the parsed numbers, so the letter case used in the file does
                    // not matter.
                    if (!d.Find(a)) return c.Fail(field, "names no function of the machine");
                    fw->ibftNics.push_back(a);
                }
            }
        } else {
            return c.Fail("firmware.ibft", "must be true, false or an object");
        }
    }
    return true;
}

// The firmware tables lie at fixed places in low memory (firmware.h). An MCFG of more segments
// than its place holds would be overwritten by the table after it (ASF!, the SMBIOS structures),
// and the $PIR of more devices than fit below 1 MiB would be written past the end of low memory:
// such a machine is refused.
bool CheckFirmwareRoom(Checker& c, const Description& d) {
    const FirmwareDesc& fw = d.firmware;
    if (fw.mcfg) {
        const std::set<uint16_t> segments = McfgSegments(d);
        // The space for the MCFG ends where the next table in use begins: the ASF! table if there
        // is one, else the SMBIOS structures, else the place of the iBFT. Turning a table off can
        // therefore let more segments fit.
        const uint32_t next = fw.asf ? kAsfAddress : fw.smbios ? kSmbiosTableAddress : kIbftAddress;
        // The division rounds down, so a remainder too small for a whole entry does not count as
        // room. A table that fills the space exactly is accepted.
        const size_t room = (next - kMcfgAddress - kMcfgHeaderBytes) / kMcfgEntryBytes;
        if (segments.size() > room)
            return c.Fail("firmware.mcfg", "the machine's " + std::to_string(segments.size()) +
                                               " segments do not fit its MCFG table (at most " +
                                               std::to_string(room) + " before the " +
                                               (fw.asf ? "ASF! table" : "SMBIOS structures") + ")");
    }
    if (fw.pir) {
        // What counts is the list PirSlots gives, not the number of functions in the machine.
        const std::vector<const FunctionDesc*> devices = PirSlots(d);
        const size_t room = (kLowMemoryEnd - kPirAddress - kPirHeaderBytes) / kPirSlotBytes;
        if (devices.size() > room)
            return c.Fail("firmware.pir", "the machine's " + std::to_string(devices.size()) +
                                              " devices with an interrupt pin do not fit its "
                                              "$PIR table (at most " +
                                              std::to_string(room) + ")");
    }
    return true;
}

}  // namespace

bool ParseLocation(std::string_view t, PciAddress* out) {
    // SSSS:BB:DD.F
    if (t.size() != 12 || t[4] != ':' || t[7] != ':' || t[10] != '.') return false;
    auto hex = [&](size_t pos, size_t n, unsigned* v) {
        *v = 0;
        for (size_t i = pos; i < pos + n; ++i) {
            int d = HexDigit(t[i]);
            if (d < 0) return false;
            *v = *v * 16 + unsigned(d);
        }
        return true;
    };
    unsigned seg, bus, dev, fn;
    // All digits are read before *out is touched; a failed parse leaves the caller's address as it
    // was.
    if (!hex(0, 4, &seg) || !hex(5, 2, &bus) || !hex(8, 2, &dev) || !hex(11, 1, &fn)) return false;
    // Segments stop at 0xFF although four digits are written, which matches the eight bits
    // LocationWord has for them. A device has five bits and a function three; the bus needs no
    // test, since two digits cannot exceed 0xFF.
    if (seg > 0xFF || dev > 31 || fn > 7) return false;
    out->segment = uint16_t(seg);
    out->bus = uint8_t(bus);
    out->device = uint8_t(dev);
    out->function = uint8_t(fn);
    return true;
}

std::string FormatLocation(const PciAddress& a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x:%02x:%02x.%x", a.segment, a.bus, a.device, a.function);
    return buf;
}

// Packs a location into 32 bits: bus in 0-7, device in 8-12, function in 13-15 and segment in
// 24-31, with 16-23 left 0. 0001:03:02.1 gives 0x01002203. FromLocationWord must use the same
// layout.
uint32_t LocationWord(const PciAddress& a) {
    return uint32_t(a.bus) | uint32_t(a.device & 0x1F) << 8 | uint32_t(a.function & 7) << 13 |
           uint32_t(a.segment & 0xFF) << 24;
}

// The inverse of LocationWord. Bits 16-23 are ignored, so words that differ only there give the
// same address.
PciAddress FromLocationWord(uint32_t w) {
    PciAddress a;
    a.bus = uint8_t(w & 0xFF);
    a.device = uint8_t((w >> 8) & 0x1F);
    a.function = uint8_t((w >> 13) & 7);
    a.segment = uint16_t(w >> 24);
    return a;
}

// A linear search that gives null when no function has the address. The pointer leads into the
// functions vector and is lost once that is changed or reordered.
const FunctionDesc* Description::Find(const PciAddress& a) const {
    for (const auto& f : functions)
        if (f.address == a) return &f;
    return nullptr;
}

bool ReadMachineJsonText(const std::string& path, std::string* text, std::string* error) {
    // A path that exists but is no regular file gets a message of its own, apart from one that
    // cannot be read.
    const plat::FileRead read = plat::ReadRegularFile(path, text);
    if (read != plat::FileRead::kRead) {
        if (error)
            *error = read == plat::FileRead::kNotRegular ? path + ": not a regular file"
                                                         : path + ": cannot be read";
        return false;
    }
    return true;
}

bool ParseMachineJsonText(const std::string& path, const std::string& text, nlohmann::json* out,
                          std::string* error) {
    // Measured on the text before parsing, so that too deep a nesting is reported as such and not
    // as invalid JSON.
    if (plat::JsonNestingDepth(text) > kMaxDescriptionDepth) {
        if (error) {
            *error = path + ": values nested deeper than " + std::to_string(kMaxDescriptionDepth) +
                     " levels";
        }
        return false;
    }
    json j = plat::ParseJson(text, kMaxDescriptionDepth);
    // The parser reports bad text through a discarded value, which has to be tested before the
    // result is used; *out stays untouched then.
    if (j.is_discarded()) {
        if (error) *error = path + ": not valid JSON";
        return false;
    }
    *out = std::move(j);
    return true;
}

bool ReadMachineJson(const std::string& path, nlohmann::json* out, std::string* error) {
    std::string text;
    // The second step runs only when the first succeeded, so the error text comes from the step
    // that failed.
    return ReadMachineJsonText(path, &text, error) && ParseMachineJsonText(path, text, out, error);
}

namespace {

// The one slot for a description parsed earlier, together with the path and text it came from. The
// other members may be touched only while the mutex is held, and they mean something only while
// kept is true.
struct ParsedDescription {
    std::mutex mutex;
    bool kept = false;
    std::string path;
    std::string text;
    Description description;
};

ParsedDescription& TheParsedDescription() {
    // The first call creates it, and C++ makes that initialisation happen once even with several
    // threads. Since it is not destroyed, code still running at program exit can use it.
    static ParsedDescription* parsed = new ParsedDescription;  // never destroyed
    return *parsed;
}

}  // namespace

// Stores a description for one later TakeParsedDescription. There is a single slot, so a second
// call replaces what the first one left, taken or not. The text should be the one the description
// was parsed from, as it is compared later.
void KeepParsedDescription(const std::string& path, std::string text, Description description) {
    ParsedDescription& p = TheParsedDescription();
    std::lock_guard<std::mutex> guard(p.mutex);
    p.kept = true;
    p.path = path;
    p.text = std::move(text);
    p.description = std::move(description);
}

// Hands out the kept description if it was made from the same path, text and base directory. The
// slot is emptied by any call that finds it full, also when the answer is false; the caller then
// has to parse for itself.
bool TakeParsedDescription(const std::string& path, const std::string& text,
                           const std::string& baseDir, Description* out) {
    ParsedDescription& p = TheParsedDescription();
    std::lock_guard<std::mutex> guard(p.mutex);
    if (!p.kept) return false;
    Description d = std::move(p.description);
    // The whole text is compared, so even a change of white space in the file counts as another
    // description.
    const bool same = p.path == path && p.text == text && d.baseDir == baseDir;
    p.kept = false;
    p.path.clear();
    p.text.clear();
    p.description = Description{};
    if (!same) return false;
    // A memory file that changed since the check is the check's to tell of, made afresh.
    for (const FunctionDesc& f : d.functions)
        for (const auto& [name, m] : f.memories)
            if (!m.held || !m.held->Problem(m.size).empty()) return false;
    *out = std::move(d);
    return true;
}

// Builds the description in a local variable and moves it to *out only at the end, so on failure
// the caller's object is unchanged and just the error text is set. The steps depend on one
// another: captures and firmware need all functions, and the BARs are placed last.
bool ParseDescription(const json& j, const std::string& baseDir, Description* out,
                      std::string* error) {
    // Has to come before any function is parsed, because the model names are looked up in the
    // registry.
    RegisterBuiltinModels();
    Checker c(error);
    Description d;
    d.baseDir = baseDir;
    if (!j.is_object()) return c.Fail("", "the machine description must be a JSON object");
    uint32_t ramMiB = kDefaultDmaRamMiB;
    if (!c.Field(j, "dma_ram_mb", "", kMaxDmaRamMiB, &ramMiB, false)) return false;
    // The upper limit is enforced by Field; 0 has to be refused separately.
    if (ramMiB == 0) return c.Fail("dma_ram_mb", "must be 1 to " + std::to_string(kMaxDmaRamMiB));
    // Mebibytes to bytes, widened first so that the shift happens in 64 bits: 64 becomes
    // 0x4000000.
    d.dmaRamBytes = uint64_t(ramMiB) << 20;

    auto fns = j.find("functions");
    if (fns == j.end() || !fns->is_array()) return c.Fail("functions", "must be an array");
    std::map<uint32_t, size_t> seen;
    for (size_t i = 0; i < fns->size(); ++i) {
        FunctionDesc f;
        std::string index = "functions[" + std::to_string(i) + "]";
        if (!ParseFunction(c, (*fns)[i], index, baseDir, &f)) return false;
        // The map keeps the position of the first function at a location, so the message can name
        // both entries.
        auto [it, fresh] = seen.insert({f.address.Key(), i});
        if (!fresh)
            return c.Fail(index + ".location", f.location + " is also the location of functions[" +
                                                   std::to_string(it->second) + "]");
        d.functions.push_back(std::move(f));
    }
    // A capture is made anew with a port's first frame: over a file the machine keeps it would
    // destroy the machine (a memory of another function, too). It is taken as it is checked, so
    // that no name changed afterwards (a link, a rename) reaches a kept file, and an existing
    // one is judged by what it is as well as by its name.
    std::map<std::string, std::shared_ptr<FrameCapture>> taken;
    // Runs before the functions are sorted, so that i is still the position in the file and the
    // error names the right entry.
    for (size_t i = 0; i < d.functions.size(); ++i) {
        FunctionDesc& f = d.functions[i];
        auto capture = f.params.find("capture");
        if (capture == f.params.end()) continue;
        const std::string file = capture->get<std::string>();
        const std::string field =
            "functions[" + std::to_string(i) + "] (" + f.location + "): params.capture";
        // Two ports that name the same file share one FrameCapture, and the file is taken only
        // once. ParseCapture has already made the names absolute and normal, so comparing strings
        // is enough to spot this.
        if (auto it = taken.find(file); it != taken.end()) {
            f.capture = it->second;
            continue;
        }
        std::string what = MachineFileAt(baseDir, j, file);
        if (!what.empty()) return c.Fail(field, KeptFileRefusal(file, what));
        std::string why;
        std::shared_ptr<FrameCapture> held = FrameCapture::Take(file, &why);
        if (!held) return c.Fail(field, why);
        uint64_t device = 0, inode = 0;
        // The name was compared above; this compares device and inode, which also finds a kept
        // file reached under another name, such as a hard link.
        if (held->Identity(&device, &inode)) {
            what = MachineFileIdentity(baseDir, j, device, inode);
            if (!what.empty()) return c.Fail(field, KeptFileRefusal(file, what));
        }
        taken[file] = held;
        f.capture = std::move(held);
    }
    // From here on the order is that of the addresses and no longer that of the file; later
    // messages therefore name functions by location.
    std::sort(d.functions.begin(), d.functions.end(),
              [](const FunctionDesc& a, const FunctionDesc& b) {
                  return a.address.Key() < b.address.Key();
              });
    std::map<uint32_t, int> perDevice;
    // Dropping the low three bits of the key leaves one number for all functions of a device. With
    // 0000:03:00.0 and 0000:03:00.1 present the count is 2, and both are marked as multi-function.
    for (const auto& f : d.functions) perDevice[f.address.Key() >> 3]++;
    for (auto& f : d.functions) f.multiFunction = perDevice[f.address.Key() >> 3] > 1;

    if (auto fw = j.find("firmware"); fw != j.end())
        if (!ParseFirmware(c, *fw, &d.firmware, d)) return false;
    // Runs also when there is no "firmware" section, as the tables switched on by default need
    // their room too.
    if (!CheckFirmwareRoom(c, d)) return false;
    if (!AssignBars(c, &d)) return false;
    *out = std::move(d);
    return true;
}

// Builds a name in the form of a Windows PCI instance ID. The subsystem comes before its vendor in
// SUBSYS, and the last field joins device and function: device 2, function 1 gives 0x11. Segment
// and bus are part of the text, so two equal adapters at different places get different names.
std::string InstanceId(const FunctionDesc& f) {
    char buf[96];
    std::snprintf(buf, sizeof buf,
                  "VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X\\3&1D%02X%02X00&0&%02X", f.vendor,
                  f.device, f.subsystem, f.subsystemVendor, f.revision, f.address.segment,
                  f.address.bus, (f.address.device << 3) | f.address.function);
    return buf;
}

std::string DeviceInterfacePath(const FunctionDesc& f) {
    std::string id = InstanceId(f);
    // A backslash separates the parts of a Windows object path, so those inside the ID are
    // replaced by '#' to keep the whole a single component.
    std::replace(id.begin(), id.end(), '\\', '#');
    return "\\??\\PCI#" + id + "#{ad498944-762f-11d0-8dcb-00c04fc3358c}";
}

}  // namespace sim
