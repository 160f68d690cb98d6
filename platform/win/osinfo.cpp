#include "platform/win/osinfo.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/base/root.h"
#include "platform/win/error.h"
#include "platform/win/process.h"
#include "platform/win/text.h"

namespace win {

namespace {

using Json = nlohmann::json;

OsRecord DefaultRecord() {
    OsRecord r;
    r.platformId = VER_PLATFORM_WIN32_NT;
    r.majorVersion = 5;
    r.minorVersion = 2;
    r.buildNumber = 3790;
    r.servicePackMajor = 2;
    r.servicePackMinor = 0;
    r.productType = VER_NT_SERVER;
    r.suiteMask = VER_SUITE_TERMINAL | VER_SUITE_SINGLEUSERTS;
    r.edition = PRODUCT_STANDARD_SERVER;
    r.productName = "Windows Server 2003";
    r.serverR2 = false;
    r.processorArchitecture = PROCESSOR_ARCHITECTURE_KORVASH;
    r.nativeProcessorArchitecture = PROCESSOR_ARCHITECTURE_KORVASH;
    unsigned host = std::thread::hardware_concurrency();
    r.processorCount = std::clamp<unsigned>(host == 0 ? 1 : host, 1, 32);
    return r;
}

template <typename T>
bool Number(const Json& j, const char* key, uint64_t max, T* out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_number_unsigned() || it->get<uint64_t>() > max) return false;
    *out = static_cast<T>(it->get<uint64_t>());
    return true;
}

bool Text(const Json& j, const char* key, std::string* out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_string()) return false;
    *out = it->get<std::string>();
    return true;
}

// The record of the setting; false when the setting is malformed (the defaults stand then).
bool ReadRecord(OsRecord* record) {
    *record = DefaultRecord();
    std::optional<std::string> setting = plat::RootSetting("os");
    bool ok = true;
    OsRecord r = *record;
    bool csdGiven = false, nativeGiven = false;
    if (setting) {
        Json j = Json::parse(*setting, nullptr, false);
        if (j.is_discarded() || !j.is_object()) return false;
        ok = Number(j, "platform_id", 0xFFFFFFFFu, &r.platformId) &&
             Number(j, "major", 0xFFFFFFFFu, &r.majorVersion) &&
             Number(j, "minor", 0xFFFFFFFFu, &r.minorVersion) &&
             Number(j, "build", 0xFFFFFFFFu, &r.buildNumber) &&
             Number(j, "service_pack", 0xFFFF, &r.servicePackMajor) &&
             Number(j, "service_pack_minor", 0xFFFF, &r.servicePackMinor) &&
             Number(j, "product_type", 0xFF, &r.productType) &&
             Number(j, "suite_mask", 0xFFFF, &r.suiteMask) &&
             Number(j, "edition", 0xFFFFFFFFu, &r.edition) &&
             Text(j, "product_name", &r.productName) &&
             Number(j, "processor_architecture", 0xFFFF, &r.processorArchitecture) &&
             Number(j, "processor_count", 64, &r.processorCount) && r.processorCount >= 1;
        if (ok) {
            csdGiven = j.contains("csd_version");
            ok = Text(j, "csd_version", &r.csdVersion) && r.csdVersion.size() < 128;
        }
        if (ok) {
            nativeGiven = j.contains("native_processor_architecture");
            ok = Number(j, "native_processor_architecture", 0xFFFF, &r.nativeProcessorArchitecture);
        }
        if (ok && j.contains("server_r2")) {
            ok = j["server_r2"].is_boolean();
            if (ok) r.serverR2 = j["server_r2"].get<bool>();
        }
        if (!ok) return false;
    }
    if (!csdGiven)
        r.csdVersion =
            r.servicePackMajor > 0 ? "Service Pack " + std::to_string(r.servicePackMajor) : "";
    if (!nativeGiven) r.nativeProcessorArchitecture = r.processorArchitecture;
    *record = r;
    return true;
}

OsRecord Record() {
    OsRecord r;
    ReadRecord(&r);
    return r;
}

void FillSystemInfo(SystemInfo* info, uint16_t architecture, uint32_t count) {
    std::memset(info, 0, sizeof *info);
    info->processorArchitecture = architecture;
    info->pageSize = 4096;
    info->allocationGranularity = 65536;
    info->numberOfProcessors = count;
    info->activeProcessorMask = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    switch (architecture) {
        case PROCESSOR_ARCHITECTURE_IA64:
            info->processorType = 2200;
            break;
        case PROCESSOR_ARCHITECTURE_AMD64:
            info->processorType = 8664;
            break;
        default:
            info->processorType = 586;
            break;
    }
    info->processorLevel = 6;
}

bool Compare(uint64_t system, uint64_t wanted, uint8_t condition) {
    switch (condition) {
        case VER_EQUAL:
            return system == wanted;
        case VER_GREATER:
            return system > wanted;
        case VER_GREATER_EQUAL:
            return system >= wanted;
        case VER_LESS:
            return system < wanted;
        case VER_LESS_EQUAL:
            return system <= wanted;
        default:
            return false;
    }
}

uint8_t ConditionOf(uint64_t mask, uint32_t typeBit) {
    int index = 0;
    while (index < 32 && (typeBit >> index) != 1) ++index;
    return static_cast<uint8_t>((mask >> (index * 3)) & 7);
}

template <typename Char>
uint32_t CopyDirectory(const std::basic_string<Char>& text, Char* buffer, uint32_t size) {
    if (buffer == nullptr || size < text.size() + 1) return static_cast<uint32_t>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<uint32_t>(text.size());
}

}  // namespace

bool GetOsRecord(OsRecord* record) {
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!ReadRecord(record)) {
        SetLastErrorWithDetail(ERROR_INVALID_DATA,
                               "the root setting \"os\" of " + plat::RootDir() + " is not valid");
        return false;
    }
    return true;
}

bool GetVersionEx(OsVersionInfo* info) {
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    OsRecord r;
    if (!GetOsRecord(&r)) return false;
    std::memset(info, 0, sizeof *info);
    info->majorVersion = r.majorVersion;
    info->minorVersion = r.minorVersion;
    info->buildNumber = r.buildNumber;
    info->platformId = r.platformId;
    std::memcpy(info->csdVersion, r.csdVersion.c_str(),
                std::min(r.csdVersion.size(), sizeof info->csdVersion - 1));
    info->servicePackMajor = r.servicePackMajor;
    info->servicePackMinor = r.servicePackMinor;
    info->suiteMask = r.suiteMask;
    info->productType = r.productType;
    return true;
}

uint32_t GetVersion() {
    OsRecord r = Record();
    uint32_t word = (r.majorVersion & 0xFF) | (r.minorVersion & 0xFF) << 8;
    if (r.platformId == VER_PLATFORM_WIN32_NT)
        word |= (r.buildNumber & 0x7FFF) << 16;
    else
        word |= 0x80000000u;
    return word;
}

void RtlGetNtVersionNumbers(uint32_t* major, uint32_t* minor, uint32_t* build) {
    OsRecord r = Record();
    if (major != nullptr) *major = r.majorVersion;
    if (minor != nullptr) *minor = r.minorVersion;
    if (build != nullptr) *build = r.buildNumber;
}

void GetSystemInfo(SystemInfo* info) {
    if (info == nullptr) return;
    OsRecord r = Record();
    FillSystemInfo(info, r.processorArchitecture, r.processorCount);
}

void GetNativeSystemInfo(SystemInfo* info) {
    if (info == nullptr) return;
    OsRecord r = Record();
    FillSystemInfo(info, r.nativeProcessorArchitecture, r.processorCount);
}

bool GetProductInfo(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* productType) {
    if (productType == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    OsRecord r = Record();
    *productType = r.majorVersion >= 6 ? r.edition : PRODUCT_UNDEFINED;
    return true;
}

int GetSystemMetrics(int index) {
    if (index == SM_SERVERR2) return Record().serverR2 ? 1 : 0;
    return 0;
}

uint64_t VerSetConditionMask(uint64_t conditionMask, uint32_t typeMask, uint8_t condition) {
    for (int index = 0; index < 8; ++index) {
        if ((typeMask & (1u << index)) == 0) continue;
        conditionMask &= ~(uint64_t{7} << (index * 3));
        conditionMask |= uint64_t{condition & 7u} << (index * 3);
    }
    return conditionMask;
}

bool VerifyVersionInfo(const OsVersionInfo* info, uint32_t typeMask, uint64_t conditionMask) {
    if (info == nullptr || typeMask == 0 || (typeMask & ~0xFFu) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    OsRecord r = Record();
    bool match = true;
    // Major, minor and the service-pack numbers compare as one hierarchical version, with the
    // condition of the first of them that is asked for.
    const uint32_t order[] = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR,
                              VER_SERVICEPACKMINOR};
    const uint64_t have[] = {r.majorVersion, r.minorVersion, r.servicePackMajor,
                             r.servicePackMinor};
    const uint64_t want[] = {info->majorVersion, info->minorVersion, info->servicePackMajor,
                             info->servicePackMinor};
    uint8_t versionCondition = 0;
    for (int i = 0; i < 4; ++i) {
        if ((typeMask & order[i]) == 0) continue;
        if (versionCondition == 0) versionCondition = ConditionOf(conditionMask, order[i]);
    }
    if (versionCondition != 0) {
        int cmp = 0;
        for (int i = 0; i < 4 && cmp == 0; ++i) {
            if ((typeMask & order[i]) == 0) continue;
            if (have[i] != want[i]) cmp = have[i] < want[i] ? -1 : 1;
        }
        match = Compare(static_cast<uint64_t>(cmp + 1), 1, versionCondition);
    }
    if (match && (typeMask & VER_BUILDNUMBER))
        match =
            Compare(r.buildNumber, info->buildNumber, ConditionOf(conditionMask, VER_BUILDNUMBER));
    if (match && (typeMask & VER_PLATFORMID))
        match = Compare(r.platformId, info->platformId, ConditionOf(conditionMask, VER_PLATFORMID));
    if (match && (typeMask & VER_PRODUCT_TYPE))
        match =
            Compare(r.productType, info->productType, ConditionOf(conditionMask, VER_PRODUCT_TYPE));
    if (match && (typeMask & VER_SUITENAME)) {
        uint8_t c = ConditionOf(conditionMask, VER_SUITENAME);
        if (c == VER_AND)
            match = (r.suiteMask & info->suiteMask) == info->suiteMask;
        else if (c == VER_OR)
            match = (r.suiteMask & info->suiteMask) != 0;
        else
            match = false;
    }
    if (!match) SetLastError(ERROR_OLD_WIN_VERSION);
    return match;
}

bool GetLogicalProcessorInformation(LogicalProcessorInformation* buffer, uint32_t* returnLength) {
    if (returnLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    uint32_t count = Record().processorCount;
    uint32_t need = (count + 1) * static_cast<uint32_t>(sizeof(LogicalProcessorInformation));
    if (buffer == nullptr || *returnLength < need) {
        *returnLength = need;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memset(buffer, 0, need);
    for (uint32_t i = 0; i < count; ++i) {
        buffer[i].processorMask = uint64_t{1} << i;
        buffer[i].relationship = RelationProcessorCore;
    }
    buffer[count].processorMask = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    buffer[count].relationship = RelationProcessorPackage;
    *returnLength = need;
    return true;
}

std::string WindowsDirectory() {
    std::optional<std::string> root = plat::GetEnvironmentVariable("SystemRoot");
    std::string dir = root && !root->empty() ? *root : std::string("C:\\Windows");
    while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
}

std::string SystemDirectory() {
    return WindowsDirectory() + "\\System32";
}

uint32_t GetSystemDirectory(char* buffer, uint32_t size) {
    return CopyDirectory(SystemDirectory(), buffer, size);
}

uint32_t GetWindowsDirectory(char* buffer, uint32_t size) {
    return CopyDirectory(WindowsDirectory(), buffer, size);
}

uint32_t GetSystemDirectoryW(char16_t* buffer, uint32_t size) {
    return CopyDirectory(Utf8ToUtf16(SystemDirectory()), buffer, size);
}

uint32_t GetWindowsDirectoryW(char16_t* buffer, uint32_t size) {
    return CopyDirectory(Utf8ToUtf16(WindowsDirectory()), buffer, size);
}

bool GlobalMemoryStatusEx(MemoryStatus* status) {
    if (status == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    long pages = ::sysconf(_SC_PHYS_PAGES), avail = ::sysconf(_SC_AVPHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    std::memset(status, 0, sizeof *status);
    status->totalPhys = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    status->availPhys =
        avail > 0 ? static_cast<uint64_t>(avail) * static_cast<uint64_t>(pageSize) : 0;
    // The simulated computer's memory, when its root names it.
    if (std::optional<std::string> setting = plat::RootSetting("total_physical_memory")) {
        Json j = Json::parse(*setting, nullptr, false);
        if (!j.is_number_unsigned() || j.get<uint64_t>() == 0) {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        status->totalPhys = j.get<uint64_t>();
        status->availPhys = std::min(status->availPhys, status->totalPhys);
    }
    status->memoryLoad = static_cast<uint32_t>(100 - (status->availPhys * 100) / status->totalPhys);
    status->totalPageFile = status->totalPhys;
    status->availPageFile = status->availPhys;
    status->totalVirtual = uint64_t{2} << 30;
    status->availVirtual = status->totalVirtual;
    return true;
}

uint32_t GetCurrentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

uint32_t GetCurrentThreadId() {
    return static_cast<uint32_t>(::gettid());
}

}  // namespace win
