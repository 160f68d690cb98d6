// Windows half of PCI discovery: the functions of the "PCI" enumerator, their location words,
// and their device records from the registry (ids, class, resources, interrupt), with the
// configuration space as the fallback and the system's translated resources when it uses them.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "pax/src/paxbytes.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxstatus.h"
#include "pax/src/winnt_wdm/library/paxoslayer.h"
#include "platform/win/cfgmgr.h"
#include "platform/win/registry.h"
#include "platform/win/registry_stamp.h"
#include "platform/win/setupapi.h"

namespace {

constexpr const char* kDeviceKeyFormat = "System\\CurrentControlSet\\Enum\\PCI\\%s";
constexpr const char* kControlKeyFormat = "System\\CurrentControlSet\\Enum\\PCI\\%s\\Control";
constexpr const char* kLogConfKeyFormat = "System\\CurrentControlSet\\Enum\\PCI\\%s\\LogConf";
constexpr const char* kResourceMapKey = "Hardware\\Resourcemap\\PnP Manager\\PnpManager";

constexpr uint32_t kInstanceIdChars = 256;
constexpr uint32_t kLocationTextChars = 256;
constexpr uint32_t kCompatibleIdsBytes = 256;
constexpr uint32_t kResourceBufferBytes = 1024;
constexpr uint32_t kResourceMapValueBytes = 0x3FFF;
constexpr uint32_t kValueNameChars = 256;
constexpr uint32_t kKeyPathChars = 64 + PAX_DEVICE_INSTANCE_ID_SIZE;

// The registry resource-list format.
constexpr uint32_t kFullDescriptorHeader = 16;  // interface, bus, version, revision, count
constexpr uint32_t kPartialDescriptorSize = 16;
constexpr uint8_t kPartialPort = 1;
constexpr uint8_t kPartialInterrupt = 2;
constexpr uint8_t kPartialMemory = 3;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // not a hexadecimal digit
}

// Characters first..last of the text as hexadecimal digits; characters after the text's end
// count 0 like any other non-digit.
uint32_t HexField(const char* text, uint32_t size, uint32_t first, uint32_t last) {
    uint32_t length = static_cast<uint32_t>(strnlen(text, size));
    uint32_t value = 0;
    for (uint32_t i = first; i <= last; ++i)
        value = value << 4 | (i < length ? HexValue(text[i]) : 0);
    return value;
}

void ClearResources(PAX_DEVICE* device) {
    device->ResourceCount = 0;
    std::memset(device->Resources, 0, sizeof device->Resources);
    device->InterruptKnown = 0;
    device->InterruptVector = 0;
    device->InterruptVectorCopy = 0;
    device->InterruptLevel = 0;
    device->InterruptAffinity = 0;
    std::memset(device->Reserved, 0, sizeof device->Reserved);
}

// Decodes a registry resource list of `size` bytes into the record's resources and interrupt.
// Every count is bounded by the bytes that were read: a list whose descriptors run past them is
// refused (false) and the record keeps what it had.
bool DecodeResourceList(const uint8_t* list, uint32_t size, PAX_DEVICE* device) {
    if (list == nullptr || size < 4) return false;
    PAX_DEVICE work;
    std::memcpy(&work, device, sizeof work);
    ClearResources(&work);
    uint32_t fullCount = PaxLoad32(list);
    uint32_t position = 4;
    for (uint32_t full = 0; full < fullCount; ++full) {
        if (size - position < kFullDescriptorHeader) return false;
        uint32_t partialCount = PaxLoad32(list + position + 12);
        position += kFullDescriptorHeader;
        if (partialCount > (size - position) / kPartialDescriptorSize) return false;
        for (uint32_t i = 0; i < partialCount; ++i, position += kPartialDescriptorSize) {
            const uint8_t* partial = list + position;
            switch (partial[0]) {
                case kPartialPort:
                case kPartialMemory:
                    if (work.ResourceCount < PAX_DEVICE_MAX_RESOURCES) {
                        PaxDeviceResource& r = work.Resources[work.ResourceCount++];
                        r.Type = partial[0] == kPartialPort ? PAX_RESOURCE_IO : PAX_RESOURCE_MEMORY;
                        r.Start = PaxLoad64(partial + 4);
                    }
                    break;
                case kPartialInterrupt:
                    work.InterruptKnown = 1;
                    work.InterruptLevel = PaxLoad32(partial + 4);
                    work.InterruptVector = PaxLoad32(partial + 8);
                    work.InterruptVectorCopy = work.InterruptVector;
                    work.InterruptAffinity = PaxLoad32(partial + 12);
                    std::memset(work.Reserved, 0, sizeof work.Reserved);
                    break;
                default:
                    break;
            }
        }
    }
    std::memcpy(device, &work, sizeof work);
    return true;
}

uint32_t ResourceCount(const PAX_DEVICE* device) {
    return device->ResourceCount < PAX_DEVICE_MAX_RESOURCES ? device->ResourceCount
                                                            : PAX_DEVICE_MAX_RESOURCES;
}

// Equal when the counts are equal and every resource of the first has a partner of the same
// address in the second; a partner counts only while the second vector copies are equal.
bool SameResources(const PAX_DEVICE* a, const PAX_DEVICE* b) {
    if (ResourceCount(a) != ResourceCount(b)) return false;
    for (uint32_t i = 0; i < ResourceCount(a); ++i) {
        bool partner = false;
        for (uint32_t j = 0; j < ResourceCount(b) && !partner; ++j)
            partner = a->InterruptVectorCopy == b->InterruptVectorCopy &&
                      a->Resources[i].Start == b->Resources[j].Start;
        if (!partner) {
            PaxPrintDebugMessage(PAX_DEBUG_OS, "Resources differ Raw=%d, Trans=%d, Resource=%x\n",
                                 static_cast<int>(i), static_cast<int>(ResourceCount(b)),
                                 static_cast<unsigned>(a->Resources[i].Start));
            return false;
        }
    }
    return true;
}

// Reads one value of the resource map into buffer; the bytes read, 0 when it cannot be read.
uint32_t ReadMapValue(win::RegKey key, const char* name, const char* suffix, uint8_t* buffer) {
    char valueName[kValueNameChars + 16];
    std::snprintf(valueName, sizeof valueName, "%s%s", name, suffix);
    uint32_t size = kResourceMapValueBytes;
    uint32_t type = 0;
    if (win::RegQueryValueEx(key, valueName, &type, buffer, &size) != win::ERROR_SUCCESS) return 0;
    return size;
}

// Walks the resource map's value pairs: calls visit(cut name) for each name that contains
// "NTPNP" and "Raw", cut at its last '.'; visit returns false to stop.
template <typename Visit>
void ForEachResourcePair(win::RegKey key, Visit visit) {
    for (uint32_t index = 0;; ++index) {
        char name[kValueNameChars + 1] = {};
        uint32_t chars = kValueNameChars + 1;
        uint32_t e = win::RegEnumValue(key, index, name, &chars, nullptr, nullptr, nullptr);
        if (e != win::ERROR_SUCCESS && e != win::ERROR_MORE_DATA) break;
        name[kValueNameChars] = '\0';
        bool last = e == win::ERROR_MORE_DATA;
        if (std::strstr(name, "NTPNP") != nullptr && std::strstr(name, "Raw") != nullptr) {
            char* dot = std::strrchr(name, '.');
            if (dot != nullptr) {
                *dot = '\0';
                if (!visit(name)) break;
            }
        }
        if (last) break;
    }
}

// Replaces the record's resources by their translated form from the resource map.
// PAX_RESOURCE_UNAVAILABLE when none is found (the record stays as it was).
PaxStatus FillTranslatedResources(PAX_DEVICE* device) {
    win::RegKey key;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, kResourceMapKey, 0, win::KEY_READ, &key) !=
        win::ERROR_SUCCESS)
        return PAX_RESOURCE_UNAVAILABLE;
    auto* raw = static_cast<PAX_DEVICE*>(PaxAllocateMemory(sizeof(PAX_DEVICE), __FILE__, __LINE__));
    auto* buffer =
        static_cast<uint8_t*>(PaxAllocateMemory(kResourceMapValueBytes, __FILE__, __LINE__));
    PaxStatus status = PAX_RESOURCE_UNAVAILABLE;
    if (raw != nullptr && buffer != nullptr) {
        ForEachResourcePair(key, [&](const char* name) {
            uint32_t size = ReadMapValue(key, name, ".Raw", buffer);
            std::memset(raw, 0, sizeof *raw);
            if (size == 0 || !DecodeResourceList(buffer, size, raw)) return true;
            if (!SameResources(device, raw)) return true;
            size = ReadMapValue(key, name, ".Translated", buffer);
            if (size == 0) return false;
            PaxPrintDebugMessage(PAX_DEBUG_OS, "Found a matching translated resource. Filling\n");
            if (DecodeResourceList(buffer, size, device)) status = PAX_SUCCESS;
            return false;
        });
    }
    if (buffer != nullptr) PaxFreeAllocatedMemory(buffer, __FILE__, __LINE__);
    if (raw != nullptr) PaxFreeAllocatedMemory(raw, __FILE__, __LINE__);
    win::RegCloseKey(key);
    return status;
}

// Reads a resource list value of parent\subKey into a buffer of the caller (at least
// kResourceBufferBytes), or into a larger one it allocates when the value does not fit.
// *list is the buffer holding it (the caller frees it when it is not its own).
PaxStatus ReadResourceList(const char* keyPath, const char* valueName, uint8_t* buffer,
                           uint8_t** list, uint32_t* size) {
    win::RegKey key;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, keyPath, 0, win::KEY_READ, &key) !=
        win::ERROR_SUCCESS)
        return PAX_IO_FAILURE;
    uint32_t type = 0;
    uint32_t length = kResourceBufferBytes;
    uint32_t e = win::RegQueryValueEx(key, valueName, &type, buffer, &length);
    PaxStatus status = PAX_IO_FAILURE;
    if (e == win::ERROR_SUCCESS) {
        *list = buffer;
        *size = length;
        status = PAX_SUCCESS;
    } else if (e == win::ERROR_MORE_DATA) {
        // Too small for the list: read again into a buffer of the size the system reported.
        auto* larger = static_cast<uint8_t*>(PaxAllocateMemory(length, __FILE__, __LINE__));
        if (larger == nullptr) {
            status = PAX_RESOURCE_ALLOCATION_FAILED;
        } else if (win::RegQueryValueEx(key, valueName, &type, larger, &length) ==
                   win::ERROR_SUCCESS) {
            *list = larger;
            *size = length;
            status = PAX_SUCCESS;
        } else {
            // The list is there but could not be had: no resources from the registry.
            PaxFreeAllocatedMemory(larger, __FILE__, __LINE__);
            status = PAX_NOT_ENOUGH_SPACE;
        }
    }
    win::RegCloseKey(key);
    return status;
}

}  // namespace

void _PaxCopyHighBytesToText(const uint16_t* values, char* text, uint32_t size) {
    if (text == nullptr || size == 0) return;
    uint32_t n = 0;
    if (values != nullptr) {
        for (; n + 1 < size && values[n] != 0; ++n) text[n] = static_cast<char>(values[n] >> 8);
    }
    text[n] = '\0';
}

uint32_t _PaxDecimalDigitsAsNibbles(const char* digits, uint32_t count) {
    uint32_t value = 0;
    if (digits == nullptr) return 0;
    for (uint32_t i = 0; i < count && digits[i] >= '0' && digits[i] <= '9'; ++i)
        value = value << 4 | static_cast<uint32_t>(digits[i] - '0');
    return value;
}

uint32_t _PaxLocationWordFromText(const char* text, uint32_t word) {
    PaxPrintDebugMessage(PAX_DEBUG_OS, "LocationInformation from registry = '%s'\n", text);
    uint32_t numbers[4] = {0, 0, 0, 0};
    uint32_t runs = 0;
    const char* p = text;
    while (*p != '\0' && runs < 4) {
        if (*p < '0' || *p > '9') {
            ++p;
            continue;
        }
        // A run keeps its first three digits; further digits of the same run are dropped.
        uint32_t value = 0;
        for (uint32_t digits = 0; *p >= '0' && *p <= '9'; ++p, ++digits)
            if (digits < 3) value = value * 10 + static_cast<uint32_t>(*p - '0');
        numbers[runs++] = value;
    }
    uint32_t segment = 0, bus, device, function;
    if (runs == 4) {
        segment = numbers[0];
        bus = numbers[1];
        device = numbers[2];
        function = numbers[3];
    } else {
        bus = numbers[0];
        device = numbers[1];
        function = numbers[2];
    }
    return PaxSetLocationWord(word, segment, bus, device, function);
}

PaxStatus _PaxScanForDevices(PaxDeviceLocation* locations, uint32_t* count) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxScanForDevices\n");
    if (count == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Exiting _PaxScanForDevices\n");
        return PAX_INVALID_PARAMETER;
    }
    uint32_t capacity = *count;
    *count = 0;
    PaxStatus status = PAX_INVALID_PARAMETER;
    win::DevInfoSet set = win::SetupDiGetClassDevs(nullptr, "PCI", nullptr,
                                                   win::DIGCF_PRESENT | win::DIGCF_ALLCLASSES);
    if (set != win::INVALID_DEVINFO_SET) {
        win::SpDevInfoData data;
        for (uint32_t index = 0; win::SetupDiEnumDeviceInfo(set, index, &data); ++index) {
            char id[kInstanceIdChars + 1] = {};
            if (win::CM_Get_Device_ID(data.devInst, id, kInstanceIdChars, 0) != win::CR_SUCCESS)
                continue;
            if (locations == nullptr) {
                ++*count;
                status = PAX_NOT_ENOUGH_SPACE;
                continue;
            }
            if (*count >= capacity) {
                status = PAX_NOT_ENOUGH_SPACE;
                break;
            }
            PaxDeviceLocation& record = locations[*count];
            std::memset(record.InstanceId, 0, sizeof record.InstanceId);
            const char* text = strnlen(id, kInstanceIdChars) > 4 ? id + 4 : "";
            std::strncpy(record.InstanceId, text, sizeof record.InstanceId - 1);
            char location[kLocationTextChars + 1] = {};
            if (!win::SetupDiGetDeviceRegistryProperty(
                    set, &data, win::SPDRP_LOCATION_INFORMATION, nullptr,
                    reinterpret_cast<uint8_t*>(location), kLocationTextChars, nullptr))
                continue;
            record.LocationWord = _PaxLocationWordFromText(location, record.LocationWord);
            record.Marker = PAX_DEVICE_RECORD_MARKER;
            ++*count;
            status = PAX_SUCCESS;
        }
        win::SetupDiDestroyDeviceInfoList(set);
    }
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Exiting _PaxScanForDevices\n");
    return status;
}

PaxStatus _PaxFillDeviceStructureFromConfigSpace(PaxDeviceLocation location, PAX_DEVICE* device) {
    if (device == nullptr) return PAX_INVALID_PARAMETER;
    // Mechanism #1 reaches segment 0 only: another segment would read a different function.
    if (PaxLocationSegment(location.LocationWord) != 0) return PAX_PCI_CONFIG_NOT_AVAILABLE;
    uint32_t header[16] = {};
    PaxStatus status = _PaxReadPciConfigSpace(location, header, 16);
    if (status != PAX_SUCCESS) return status;
    // An absent function answers all ones; it has no configuration space to describe.
    if (header[2] == 0xFFFFFFFFu) return PAX_PCI_CONFIG_NOT_AVAILABLE;
    const auto* bytes = reinterpret_cast<const uint8_t*>(header);

    std::memset(device, 0, sizeof *device);
    device->Marker = PAX_DEVICE_RECORD_MARKER;
    device->BaseClass = bytes[11];
    device->SubClass = bytes[10];
    std::memcpy(&device->Location, &location, sizeof location);
    device->VendorId = static_cast<uint16_t>(header[0]);
    device->DeviceId = static_cast<uint16_t>(header[0] >> 16);
    device->RevisionId = bytes[8];
    device->InterruptKnown = 1;
    device->InterruptVector = bytes[60];
    device->SubsystemVendorId = static_cast<uint16_t>(bytes[44] | bytes[45] << 8);
    device->SubsystemId = static_cast<uint16_t>(bytes[46] | bytes[47] << 8);
    device->ResourceCount = 0;

    // A bridge has two BARs and a CardBus bridge one; the dwords after them are bus numbers and
    // windows, not addresses.
    uint32_t headerType = bytes[14] & 0x7F;
    uint32_t bars = headerType == 1 ? 2 : headerType == 2 ? 1 : 6;
    for (uint32_t position = 0; position < bars; ++position) {
        uint32_t bar = header[4 + position];
        if (bar == 0 && position != 0) continue;
        PaxDeviceResource& r = device->Resources[device->ResourceCount++];
        if (bar & 0x1) {
            // An I/O BAR's address starts at bit 2 (bits 1-0 are its flags): masking bits 3-2 as
            // well would give a port range of 4 or 8 bytes the wrong base.
            r.Type = PAX_RESOURCE_IO;
            r.Start = bar & 0xFFFFFFFCu;
        } else if (((bar >> 1) & 0x3) == 0x2 && position + 1 < bars) {
            // A 64-bit memory BAR, wherever it sits, takes the next position as its upper half:
            // one at an odd position read as 32 bits would lose its upper address and turn that
            // half into a resource of its own.
            r.Type = PAX_RESOURCE_MEMORY;
            r.Start = static_cast<uint64_t>(header[4 + position + 1]) << 32 | (bar & 0xFFFFFFF0u);
            ++position;
        } else {
            r.Type = PAX_RESOURCE_MEMORY;
            r.Start = bar & 0xFFFFFFF0u;
        }
    }
    return PAX_SUCCESS;
}

namespace {

// The record of one device, read afresh. *fromRegistry: every part of it came from the registry
// (none from the configuration space).
PaxStatus FillDeviceStructureAfresh(PaxDeviceLocation location, PAX_DEVICE* device,
                                    bool* fromRegistry) {
    *fromRegistry = false;
    std::memset(device, 0, sizeof *device);
    device->Marker = PAX_DEVICE_RECORD_MARKER;
    char text[PAX_DEVICE_INSTANCE_ID_SIZE + 1] = {};
    std::memcpy(text, location.InstanceId, PAX_DEVICE_INSTANCE_ID_SIZE);
    device->VendorId = static_cast<uint16_t>(HexField(text, sizeof text, 4, 7));
    device->DeviceId = static_cast<uint16_t>(HexField(text, sizeof text, 13, 16));
    device->SubsystemId = static_cast<uint16_t>(HexField(text, sizeof text, 25, 28));
    device->SubsystemVendorId = static_cast<uint16_t>(HexField(text, sizeof text, 29, 32));
    device->RevisionId = static_cast<uint8_t>(HexField(text, sizeof text, 38, 39));

    char keyPath[kKeyPathChars];
    std::snprintf(keyPath, sizeof keyPath, kDeviceKeyFormat, text);
    win::RegKey key;
    uint32_t error = win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, keyPath, 0, win::KEY_READ, &key);
    if (error != win::ERROR_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_OS,
                             "_PaxFillDeviceStructure: Register open failed: %#x, KeyToOpen = %s, "
                             "PrimaryKey = %s\n",
                             static_cast<unsigned>(error), keyPath, text);
        return PAX_IO_FAILURE;
    }

    // The class from the compatible ids: the first "CC_" with four characters behind it.
    uint8_t ids[kCompatibleIdsBytes] = {};
    uint32_t idsSize = sizeof ids;
    uint32_t type = 0;
    if (win::RegQueryValueEx(key, "CompatibleIDs", &type, ids, &idsSize) != win::ERROR_SUCCESS)
        idsSize = 0;
    for (uint32_t i = 0; idsSize >= 7 && i + 7 <= idsSize; ++i) {
        if (ids[i] == 'C' && ids[i + 1] == 'C' && ids[i + 2] == '_') {
            device->BaseClass = static_cast<uint32_t>(HexValue(static_cast<char>(ids[i + 3])) << 4 |
                                                      HexValue(static_cast<char>(ids[i + 4])));
            device->SubClass = static_cast<uint8_t>(HexValue(static_cast<char>(ids[i + 5])) << 4 |
                                                    HexValue(static_cast<char>(ids[i + 6])));
            break;
        }
    }

    // The resources: those of the running driver, else those the firmware assigned.
    PaxStatus status = PAX_SUCCESS;
    uint8_t* buffer =
        static_cast<uint8_t*>(PaxAllocateMemory(kResourceBufferBytes, __FILE__, __LINE__));
    uint8_t* list = nullptr;
    uint32_t listSize = 0;
    if (buffer == nullptr) {
        status = PAX_RESOURCE_ALLOCATION_FAILED;
    } else {
        char path[kKeyPathChars];
        std::snprintf(path, sizeof path, kControlKeyFormat, text);
        status = ReadResourceList(path, "AllocConfig", buffer, &list, &listSize);
        if (status == PAX_SUCCESS) {
            device->FromAllocConfig = 1;
        } else if (status == PAX_IO_FAILURE) {
            std::snprintf(path, sizeof path, kLogConfKeyFormat, text);
            status = ReadResourceList(path, "BootConfig", buffer, &list, &listSize);
        }
    }
    bool decoded = status == PAX_SUCCESS && DecodeResourceList(list, listSize, device);
    *fromRegistry = decoded;
    status = PAX_SUCCESS;
    if (!decoded) {
        PaxPrintDebugMessage(PAX_DEBUG_OS,
                             "Unable to read PCI resources from OS, use PCI Config Space instead");
        uint8_t fromAllocConfig = device->FromAllocConfig;
        status = _PaxFillDeviceStructureFromConfigSpace(location, device);
        device->FromAllocConfig = status == PAX_SUCCESS ? 0 : fromAllocConfig;
    }
    bool filled = status == PAX_SUCCESS;
    if (!filled) {
        // Neither the registry nor the configuration space describes the resources: the record
        // keeps its ids and class, with no resources, and that is still an answer.
        device->ResourceCount = 0;
        status = PAX_SUCCESS;
    }
    if (filled && _PaxGetTranslatedResources() != 0 &&
        FillTranslatedResources(device) == PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_OS, "Resources for device %04x%04x at %d/%d/%d:\n",
                             device->VendorId, device->DeviceId,
                             static_cast<int>(PaxLocationBus(location.LocationWord)),
                             static_cast<int>(PaxLocationDevice(location.LocationWord)),
                             static_cast<int>(PaxLocationFunction(location.LocationWord)));
        for (uint32_t i = 0; i < ResourceCount(device); ++i)
            PaxPrintDebugMessage(PAX_DEBUG_OS, "  Resource %d: %08X'%08X\n", static_cast<int>(i),
                                 static_cast<unsigned>(device->Resources[i].Start >> 32),
                                 static_cast<unsigned>(device->Resources[i].Start));
    }
    if (list != nullptr && list != buffer) PaxFreeAllocatedMemory(list, __FILE__, __LINE__);
    if (buffer != nullptr) PaxFreeAllocatedMemory(buffer, __FILE__, __LINE__);

    std::memcpy(&device->Location, &location, sizeof location);
    win::RegCloseKey(key);
    return status;
}

// The records read from the registry, by instance id, while the registry stays as it was when
// they were read. A discovery asks for the record of every function many times over (the scan,
// each family's claim, the lists), and each reading opens three or four keys.
struct KeptRecord {
    uint8_t translated = 0;
    PAX_DEVICE device;
};
struct KeptRecords {
    std::mutex mutex;
    uint64_t stamp = 0;
    std::unordered_map<std::string, KeptRecord> records;
};

KeptRecords& TheKeptRecords() {
    static KeptRecords* kept = new KeptRecords;  // never destroyed: records may be read at exit
    return *kept;
}

}  // namespace

PaxStatus _PaxFillDeviceStructure(PaxDeviceLocation location, PAX_DEVICE* device) {
    if (device == nullptr) return PAX_INVALID_PARAMETER;
    const std::string id(location.InstanceId,
                         strnlen(location.InstanceId, PAX_DEVICE_INSTANCE_ID_SIZE));
    const uint64_t stamp = win::RegistryStamp();
    const uint8_t translated = _PaxGetTranslatedResources() != 0 ? 1 : 0;
    KeptRecords& kept = TheKeptRecords();
    // The translated resources' search tells what it finds on the debug output; a record kept
    // stands in for it only while that class is off, so that the output stays what it was.
    const bool silent = translated == 0 || !PaxDebugMessageSelected(PAX_DEBUG_OS);
    if (stamp != 0) {
        std::lock_guard<std::mutex> guard(kept.mutex);
        if (kept.stamp != stamp) {
            kept.records.clear();
            kept.stamp = stamp;
        }
        auto it = kept.records.find(id);
        if (silent && it != kept.records.end() && it->second.translated == translated) {
            std::memcpy(device, &it->second.device, sizeof *device);
            std::memcpy(&device->Location, &location, sizeof location);
            return PAX_SUCCESS;
        }
    }
    bool fromRegistry = false;
    const PaxStatus status = FillDeviceStructureAfresh(location, device, &fromRegistry);
    // Only what the registry alone gave is kept: the configuration space answers for itself.
    if (stamp != 0 && status == PAX_SUCCESS && fromRegistry) {
        std::lock_guard<std::mutex> guard(kept.mutex);
        if (kept.stamp == stamp) {
            KeptRecord& r = kept.records[id];
            r.translated = translated;
            std::memcpy(&r.device, device, sizeof *device);
        }
    }
    return status;
}

bool PaxUsesTranslatedResources() {
    win::RegKey key;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, kResourceMapKey, 0, win::KEY_READ, &key) !=
        win::ERROR_SUCCESS)
        return false;
    auto* raw = static_cast<PAX_DEVICE*>(PaxAllocateMemory(sizeof(PAX_DEVICE), __FILE__, __LINE__));
    auto* translated =
        static_cast<PAX_DEVICE*>(PaxAllocateMemory(sizeof(PAX_DEVICE), __FILE__, __LINE__));
    auto* buffer =
        static_cast<uint8_t*>(PaxAllocateMemory(kResourceMapValueBytes, __FILE__, __LINE__));
    bool differ = false;
    if (raw != nullptr && translated != nullptr && buffer != nullptr) {
        ForEachResourcePair(key, [&](const char* name) {
            std::memset(raw, 0, sizeof *raw);
            std::memset(translated, 0, sizeof *translated);
            uint32_t size = ReadMapValue(key, name, ".Raw", buffer);
            if (size == 0 || !DecodeResourceList(buffer, size, raw)) return true;
            size = ReadMapValue(key, name, ".Translated", buffer);
            if (size == 0 || !DecodeResourceList(buffer, size, translated)) return true;
            differ = !SameResources(raw, translated);
            return !differ;
        });
    }
    if (buffer != nullptr) PaxFreeAllocatedMemory(buffer, __FILE__, __LINE__);
    if (translated != nullptr) PaxFreeAllocatedMemory(translated, __FILE__, __LINE__);
    if (raw != nullptr) PaxFreeAllocatedMemory(raw, __FILE__, __LINE__);
    win::RegCloseKey(key);
    return differ;
}
