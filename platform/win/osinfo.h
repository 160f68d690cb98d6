// The operating-system version and the machine's system information, from the root setting
// "os" (an object; every field optional):
//
//   "platform_id"           2 (NT; 1 is Windows 9x)            default 2
//   "major", "minor"        version                            default 5, 2
//   "build"                 build number                       default 3790
//   "service_pack"          service-pack major                 default 2
//   "service_pack_minor"                                       default 0
//   "csd_version"           service-pack text                  default "Service Pack N" / ""
//   "product_type"          1 workstation, 2 domain controller, 3 server       default 3
//   "suite_mask"            VER_SUITE_* bits                   default 0x0110
//   "edition"               product type of GetProductInfo (PRODUCT_*)        default 7
//   "product_name"          text                               default "Windows Server 2003"
//   "server_r2"             bool, GetSystemMetrics(SM_SERVERR2)                default false
//   "processor_architecture"         what the process sees    default 0 (x86)
//   "native_processor_architecture"  GetNativeSystemInfo      default: the above
//   "processor_count"       1 to 64                            default: the host's, at most 32
//
// So the default is a supported 32-bit server (NT platform 2, version 5.2, x86). A setting "os"
// that is not an object, or a field of the wrong type or range, makes GetVersionEx fail with
// ERROR_INVALID_DATA (and the other queries answer the defaults).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/error.h"

namespace win {

constexpr uint32_t VER_PLATFORM_WIN32s = 0;
constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;

constexpr uint8_t VER_NT_WORKSTATION = 1;
constexpr uint8_t VER_NT_DOMAIN_CONTROLLER = 2;
constexpr uint8_t VER_NT_SERVER = 3;

constexpr uint16_t VER_SUITE_SMALLBUSINESS = 0x0001;
constexpr uint16_t VER_SUITE_ENTERPRISE = 0x0002;
constexpr uint16_t VER_SUITE_BACKOFFICE = 0x0004;
constexpr uint16_t VER_SUITE_COMMUNICATIONS = 0x0008;
constexpr uint16_t VER_SUITE_TERMINAL = 0x0010;
constexpr uint16_t VER_SUITE_SMALLBUSINESS_RESTRICTED = 0x0020;
constexpr uint16_t VER_SUITE_EMBEDDEDNT = 0x0040;
constexpr uint16_t VER_SUITE_DATACENTER = 0x0080;
constexpr uint16_t VER_SUITE_SINGLEUSERTS = 0x0100;
constexpr uint16_t VER_SUITE_PERSONAL = 0x0200;
constexpr uint16_t VER_SUITE_BLADE = 0x0400;
constexpr uint16_t VER_SUITE_STORAGE_SERVER = 0x2000;
constexpr uint16_t VER_SUITE_COMPUTE_SERVER = 0x4000;

constexpr uint16_t PROCESSOR_ARCHITECTURE_KORVASH = 0;
constexpr uint16_t PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr uint16_t PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr uint16_t PROCESSOR_ARCHITECTURE_IA32_ON_WIN64 = 10;
constexpr uint16_t PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr uint16_t PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

constexpr uint32_t PRODUCT_UNDEFINED = 0;
constexpr uint32_t PRODUCT_STANDARD_SERVER = 7;
constexpr uint32_t PRODUCT_DATACENTER_SERVER = 8;
constexpr uint32_t PRODUCT_SMALLBUSINESS_SERVER = 9;
constexpr uint32_t PRODUCT_ENTERPRISE_SERVER = 10;
constexpr uint32_t PRODUCT_DATACENTER_SERVER_CORE = 12;
constexpr uint32_t PRODUCT_STANDARD_SERVER_CORE = 13;
constexpr uint32_t PRODUCT_ENTERPRISE_SERVER_CORE = 14;
constexpr uint32_t PRODUCT_SMALLBUSINESS_SERVER_PREMIUM = 25;
constexpr uint32_t PRODUCT_MEDIUMBUSINESS_SERVER_MANAGEMENT = 30;
constexpr uint32_t PRODUCT_MEDIUMBUSINESS_SERVER_SECURITY = 31;
constexpr uint32_t PRODUCT_MEDIUMBUSINESS_SERVER_MESSAGING = 32;

constexpr int SM_SERVERR2 = 89;

// VerifyVersionInfo: type bits and conditions.
constexpr uint32_t VER_MINORVERSION = 0x0001;
constexpr uint32_t VER_MAJORVERSION = 0x0002;
constexpr uint32_t VER_BUILDNUMBER = 0x0004;
constexpr uint32_t VER_PLATFORMID = 0x0008;
constexpr uint32_t VER_SERVICEPACKMINOR = 0x0010;
constexpr uint32_t VER_SERVICEPACKMAJOR = 0x0020;
constexpr uint32_t VER_SUITENAME = 0x0040;
constexpr uint32_t VER_PRODUCT_TYPE = 0x0080;
constexpr uint8_t VER_EQUAL = 1;
constexpr uint8_t VER_GREATER = 2;
constexpr uint8_t VER_GREATER_EQUAL = 3;
constexpr uint8_t VER_LESS = 4;
constexpr uint8_t VER_LESS_EQUAL = 5;
constexpr uint8_t VER_AND = 6;
constexpr uint8_t VER_OR = 7;

struct OsVersionInfo {
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t buildNumber;
    uint32_t platformId;
    char csdVersion[128];
    uint16_t servicePackMajor;
    uint16_t servicePackMinor;
    uint16_t suiteMask;
    uint8_t productType;
};

struct SystemInfo {
    uint16_t processorArchitecture;
    uint32_t pageSize;
    uint64_t activeProcessorMask;
    uint32_t numberOfProcessors;
    uint32_t processorType;
    uint32_t allocationGranularity;
    uint16_t processorLevel;
    uint16_t processorRevision;
};

// Relationships of GetLogicalProcessorInformation.
constexpr uint32_t RelationProcessorCore = 0;
constexpr uint32_t RelationNumaNode = 1;
constexpr uint32_t RelationCache = 2;
constexpr uint32_t RelationProcessorPackage = 3;

struct LogicalProcessorInformation {
    uint64_t processorMask;
    uint32_t relationship;
    uint32_t flags;  // processor core: 0; NUMA node: node number
    uint64_t reserved[2];
};

// Everything the setting describes, with the defaults filled in.
struct OsRecord {
    uint32_t platformId;
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t buildNumber;
    uint16_t servicePackMajor;
    uint16_t servicePackMinor;
    std::string csdVersion;
    uint8_t productType;
    uint16_t suiteMask;
    uint32_t edition;
    std::string productName;
    bool serverR2;
    uint16_t processorArchitecture;
    uint16_t nativeProcessorArchitecture;
    uint32_t processorCount;
};

// False with ERROR_INVALID_DATA (and the defaults in *record) when the setting is malformed.
bool GetOsRecord(OsRecord* record);

bool GetVersionEx(OsVersionInfo* info);
// The packed version word: low byte major, next byte minor, high word the build with bit 31
// set on a platform that is not NT.
uint32_t GetVersion();
void RtlGetNtVersionNumbers(uint32_t* major, uint32_t* minor, uint32_t* build);
void GetSystemInfo(SystemInfo* info);
void GetNativeSystemInfo(SystemInfo* info);
// *productType: the "edition" of the record for a system of version 6 or later, else
// PRODUCT_UNDEFINED; the arguments are not used. False for a null pointer.
bool GetProductInfo(uint32_t osMajor, uint32_t osMinor, uint32_t spMajor, uint32_t spMinor,
                    uint32_t* productType);
// SM_SERVERR2: 1 on an R2 server; every other index 0.
int GetSystemMetrics(int index);

uint64_t VerSetConditionMask(uint64_t conditionMask, uint32_t typeMask, uint8_t condition);
// Compares the running system with *info for the fields of typeMask; false with
// ERROR_OLD_WIN_VERSION when it does not match, ERROR_INVALID_PARAMETER for a bad request.
bool VerifyVersionInfo(const OsVersionInfo* info, uint32_t typeMask, uint64_t conditionMask);

// One processor-core entry per logical processor (one bit each) and one package entry.
// buffer null or *returnLength too small: false, ERROR_INSUFFICIENT_BUFFER, *returnLength the
// size needed in bytes.
bool GetLogicalProcessorInformation(LogicalProcessorInformation* buffer, uint32_t* returnLength);

// "C:\Windows\System32" (the Windows directory + "\System32") and "C:\Windows" (the
// environment's SystemRoot when set). Windows buffer rules: the length without terminator when
// it fits in size characters, else the size needed with it (buffer untouched).
uint32_t GetSystemDirectory(char* buffer, uint32_t size);
uint32_t GetWindowsDirectory(char* buffer, uint32_t size);
uint32_t GetSystemDirectoryW(char16_t* buffer, uint32_t size);
uint32_t GetWindowsDirectoryW(char16_t* buffer, uint32_t size);
std::string WindowsDirectory();
std::string SystemDirectory();

// The memory of the machine as a 32-bit process sees it: the physical memory that the root
// setting "total_physical_memory" (bytes) names, else the host's, and a 2 GiB user address
// space. A setting that is no positive number fails with ERROR_INVALID_DATA.
struct MemoryStatus {
    uint32_t memoryLoad;  // percent in use
    uint64_t totalPhys;
    uint64_t availPhys;
    uint64_t totalPageFile;
    uint64_t availPageFile;
    uint64_t totalVirtual;
    uint64_t availVirtual;
};
bool GlobalMemoryStatusEx(MemoryStatus* status);

uint32_t GetCurrentProcessId();
uint32_t GetCurrentThreadId();

}  // namespace win
