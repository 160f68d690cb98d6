#include "platform/win/fileversion.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/win/error.h"
#include "platform/win/text.h"

namespace win {

namespace {

using Json = nlohmann::json;

constexpr char kMagic[4] = {'R', 'V', 'E', 'R'};
constexpr const char* kLanguage = "040904b0";

struct BlockHeader {
    char magic[4];
    uint32_t totalSize;
    uint32_t stringCount;
    uint16_t translation[2];
    FixedFileInfo fixed;
};

struct StringEntry {
    uint32_t keyOffset;    // UTF-8, terminated
    uint32_t valueOffset;  // UTF-8, terminated
    uint32_t valueChars;   // with the terminator
    uint32_t wideOffset;   // UTF-16, terminated
    uint32_t wideChars;    // with the terminator
};

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool ParseVersion(const Json& j, uint16_t out[4]) {
    if (j.is_array()) {
        if (j.size() != 4) return false;
        for (size_t i = 0; i < 4; ++i) {
            if (!j[i].is_number_unsigned() || j[i].get<uint64_t>() > 0xFFFF) return false;
            out[i] = static_cast<uint16_t>(j[i].get<uint64_t>());
        }
        return true;
    }
    if (!j.is_string()) return false;
    std::string s = j.get<std::string>();
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        size_t start = pos;
        uint32_t v = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 5) {
            v = v * 10 + static_cast<uint32_t>(s[pos] - '0');
            ++pos;
        }
        if (pos == start || v > 0xFFFF) return false;
        out[i] = static_cast<uint16_t>(v);
        if (i < 3) {
            if (pos >= s.size() || s[pos] != '.') return false;
            ++pos;
        }
    }
    return pos == s.size();
}

bool FileExists(const std::string& native, bool* isDirectory) {
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) return false;
    *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

// Reads and checks the side file; the block is built from it. False with the last error set.
bool BuildBlock(const char* path, std::vector<uint8_t>* block) {
    if (path == nullptr || *path == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string native = plat::MapPath(path);
    bool isDirectory = false;
    if (!FileExists(native, &isDirectory)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::string side = VersionSideFile(path);
    std::string text;
    if (isDirectory || plat::ReadRegularFile(side, &text) != plat::FileRead::kRead) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    Json j = Json::parse(text, nullptr, false);
    auto bad = [&side](const std::string& why) {
        SetLastErrorWithDetail(ERROR_INVALID_DATA, "the version resource " + side + " " + why);
        return false;
    };
    if (j.is_discarded() || !j.is_object()) return bad("is not a JSON object");
    uint16_t fileVersion[4], productVersion[4];
    auto fv = j.find("file_version");
    if (fv == j.end() || !ParseVersion(*fv, fileVersion))
        return bad("has no valid \"file_version\" (four numbers 0 to 65535)");
    std::memcpy(productVersion, fileVersion, sizeof fileVersion);
    if (auto pv = j.find("product_version"); pv != j.end() && !ParseVersion(*pv, productVersion))
        return bad("has an invalid \"product_version\"");
    uint32_t fileType = VFT_UNKNOWN;
    if (auto ft = j.find("file_type"); ft != j.end()) {
        if (!ft->is_number_unsigned() || ft->get<uint64_t>() > 0xFFFFFFFFu)
            return bad("has an invalid \"file_type\"");
        fileType = ft->get<uint32_t>();
    }
    std::vector<std::pair<std::string, std::string>> strings;
    if (auto st = j.find("strings"); st != j.end()) {
        if (!st->is_object()) return bad("has \"strings\" that are not an object");
        for (auto it = st->begin(); it != st->end(); ++it) {
            if (!it.value().is_string())
                return bad("has a string \"" + it.key() + "\" that is not text");
            strings.emplace_back(it.key(), it.value().get<std::string>());
        }
    }

    size_t size = sizeof(BlockHeader) + strings.size() * sizeof(StringEntry);
    std::vector<std::pair<uint32_t, std::u16string>> wide;
    struct Placed {
        uint32_t key, value, valueChars, wideOffset, wideChars;
    };
    std::vector<Placed> placed;
    for (const auto& [key, value] : strings) {
        Placed p{};
        p.key = static_cast<uint32_t>(size);
        size += key.size() + 1;
        p.value = static_cast<uint32_t>(size);
        size += value.size() + 1;
        p.valueChars = static_cast<uint32_t>(value.size() + 1);
        placed.push_back(p);
    }
    size = (size + 1) & ~size_t{1};  // UTF-16 texts start on an even offset
    for (size_t i = 0; i < strings.size(); ++i) {
        std::u16string w = Utf8ToUtf16(strings[i].second);
        placed[i].wideOffset = static_cast<uint32_t>(size);
        placed[i].wideChars = static_cast<uint32_t>(w.size() + 1);
        size += (w.size() + 1) * 2;
        wide.emplace_back(placed[i].wideOffset, std::move(w));
    }
    block->assign(size, 0);
    BlockHeader h{};
    std::memcpy(h.magic, kMagic, 4);
    h.totalSize = static_cast<uint32_t>(size);
    h.stringCount = static_cast<uint32_t>(strings.size());
    h.translation[0] = 0x0409;
    h.translation[1] = 0x04B0;
    h.fixed.signature = VS_FFI_SIGNATURE;
    h.fixed.strucVersion = VS_FFI_STRUCVERSION;
    h.fixed.fileVersionMS = uint32_t{fileVersion[0]} << 16 | fileVersion[1];
    h.fixed.fileVersionLS = uint32_t{fileVersion[2]} << 16 | fileVersion[3];
    h.fixed.productVersionMS = uint32_t{productVersion[0]} << 16 | productVersion[1];
    h.fixed.productVersionLS = uint32_t{productVersion[2]} << 16 | productVersion[3];
    h.fixed.fileFlagsMask = 0x3F;
    h.fixed.fileOS = VOS_NT_WINDOWS32;
    h.fixed.fileType = fileType;
    uint8_t* base = block->data();
    std::memcpy(base, &h, sizeof h);
    for (size_t i = 0; i < strings.size(); ++i) {
        StringEntry e{placed[i].key, placed[i].value, placed[i].valueChars, placed[i].wideOffset,
                      placed[i].wideChars};
        std::memcpy(base + sizeof h + i * sizeof e, &e, sizeof e);
        std::memcpy(base + e.keyOffset, strings[i].first.c_str(), strings[i].first.size() + 1);
        std::memcpy(base + e.valueOffset, strings[i].second.c_str(), strings[i].second.size() + 1);
        const std::u16string& w = wide[i].second;
        for (size_t k = 0; k < w.size(); ++k) {
            base[e.wideOffset + 2 * k] = static_cast<uint8_t>(w[k] & 0xFF);
            base[e.wideOffset + 2 * k + 1] = static_cast<uint8_t>(w[k] >> 8);
        }
    }
    return true;
}

bool Query(const void* block, const std::string& subBlock, bool wideText, void** value,
           uint32_t* length) {
    if (block == nullptr || value == nullptr || length == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const uint8_t* base = static_cast<const uint8_t*>(block);
    BlockHeader h;
    std::memcpy(&h, base, sizeof h);
    if (std::memcmp(h.magic, kMagic, 4) != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    if (subBlock == "\\") {
        *value = const_cast<uint8_t*>(base + offsetof(BlockHeader, fixed));
        *length = sizeof(FixedFileInfo);
        return true;
    }
    if (EqualNoCase(subBlock, "\\VarFileInfo\\Translation")) {
        *value = const_cast<uint8_t*>(base + offsetof(BlockHeader, translation));
        *length = sizeof h.translation;
        return true;
    }
    const std::string prefix = std::string("\\StringFileInfo\\") + kLanguage + "\\";
    if (subBlock.size() > prefix.size() && EqualNoCase(subBlock.substr(0, prefix.size()), prefix)) {
        std::string name = subBlock.substr(prefix.size());
        for (uint32_t i = 0; i < h.stringCount; ++i) {
            StringEntry e;
            std::memcpy(&e, base + sizeof h + i * sizeof e, sizeof e);
            if (!EqualNoCase(reinterpret_cast<const char*>(base + e.keyOffset), name)) continue;
            *value = const_cast<uint8_t*>(base + (wideText ? e.wideOffset : e.valueOffset));
            *length = wideText ? e.wideChars : e.valueChars;
            return true;
        }
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
}

std::string Narrow(const char16_t* s) {
    return s == nullptr ? std::string() : Utf16ToUtf8(std::u16string_view(s, WideLength(s)));
}

std::string VersionText(const uint16_t v[4]) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

}  // namespace

std::string VersionSideFile(const char* path) {
    return plat::MapPath(std::string(path == nullptr ? "" : path) + ".version");
}

uint32_t GetFileVersionInfoSize(const char* path, uint32_t* handle) {
    if (handle != nullptr) *handle = 0;
    std::vector<uint8_t> block;
    if (!BuildBlock(path, &block)) return 0;
    return static_cast<uint32_t>(block.size());
}

bool GetFileVersionInfo(const char* path, uint32_t /*handle*/, uint32_t size, void* data) {
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::vector<uint8_t> block;
    if (!BuildBlock(path, &block)) return false;
    if (size < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(data, block.data(), block.size());
    return true;
}

bool VerQueryValue(const void* block, const char* subBlock, void** value, uint32_t* length) {
    return Query(block, subBlock == nullptr ? "" : subBlock, false, value, length);
}

uint32_t GetFileVersionInfoSizeW(const char16_t* path, uint32_t* handle) {
    std::string p = Narrow(path);
    return GetFileVersionInfoSize(path == nullptr ? nullptr : p.c_str(), handle);
}

bool GetFileVersionInfoW(const char16_t* path, uint32_t handle, uint32_t size, void* data) {
    std::string p = Narrow(path);
    return GetFileVersionInfo(path == nullptr ? nullptr : p.c_str(), handle, size, data);
}

bool VerQueryValueW(const void* block, const char16_t* subBlock, void** value, uint32_t* length) {
    return Query(block, Narrow(subBlock), true, value, length);
}

bool WriteFileVersionResource(const char* path, const FileVersionRecord& record) {
    if (path == nullptr || *path == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Json j = Json::object();
    j["file_version"] = VersionText(record.fileVersion);
    const uint16_t* pv = record.productVersion;
    bool noProduct = pv[0] == 0 && pv[1] == 0 && pv[2] == 0 && pv[3] == 0;
    j["product_version"] = VersionText(noProduct ? record.fileVersion : pv);
    if (record.fileType != VFT_UNKNOWN) j["file_type"] = record.fileType;
    if (!record.strings.empty()) j["strings"] = record.strings;
    if (!plat::WriteFileAtomically(VersionSideFile(path),
                                   j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n")) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

}  // namespace win
