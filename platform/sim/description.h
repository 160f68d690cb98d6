// The parsed and checked form of machine.json (the schema is described in machine.h).
//
// ParseDescription reads the JSON, checks every field and the consistency of the whole machine
// (duplicate locations, BAR sizes and overlaps, capability placement, models, memory files,
// captures that would overwrite a file the machine keeps) and assigns addresses to the BARs that
// have none. A refused description gives one message that names the field, for example
//   functions[1] (0000:03:00.0): bars[0].size: 0x3000 is not a power of two
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/device.h"

namespace sim {

// Segment, bus, device and function of a PCI function.
struct PciAddress {
    uint16_t segment = 0;  // 0..255 (the location word keeps 8 bits)
    uint8_t bus = 0;
    uint8_t device = 0;    // 0..31
    uint8_t function = 0;  // 0..7
    // A dense key: segment << 16 | bus << 8 | device << 3 | function.
    uint32_t Key() const {
        return uint32_t(segment) << 16 | uint32_t(bus) << 8 | uint32_t(device) << 3 | function;
    }
    bool operator==(const PciAddress&) const = default;
};

// "SSSS:BB:DD.F" in hexadecimal, exactly 4, 2, 2 and 1 digits.
bool ParseLocation(std::string_view text, PciAddress* out);
std::string FormatLocation(const PciAddress& a);
// The packed location word of the adapter library: bits 7-0 bus, 12-8 device, 15-13 function,
// 31-24 segment. FromLocationWord ignores bits 23-16.
uint32_t LocationWord(const PciAddress& a);
PciAddress FromLocationWord(uint32_t word);

// The fixed physical and I/O map of the machine.
constexpr uint64_t kLowMemoryEnd = 0x100000;  // RAM 0..1 MiB, firmware tables at the top
constexpr uint64_t kDmaRamBase = 0x10000000;  // DMA RAM (bus addresses)
constexpr uint64_t kMmioBase = 0xC0000000;    // BARs without an address are placed here
constexpr uint64_t kMmioEnd = 0xE0000000;
// When the 32-bit BARs need more room than that, the window reaches down to 2 GiB (1.5 GiB below
// the ECAM window), as firmware lowers the start of its PCI hole for a machine whose devices
// need it; DMA RAM (at most 512 MiB from 0x10000000) lies below it.
constexpr uint64_t kMmioLowestBase = 0x80000000;
// 64-bit memory BARs without an address go here when the area below 4 GiB cannot hold them all.
constexpr uint64_t kMmio64Base = 0x4000000000;
constexpr uint64_t kMmio64End = 0x8000000000;
constexpr uint64_t kEcamBase = 0xE0000000;  // ECAM window of segment 0 (buses 0..255)
constexpr uint64_t kEcamSize = 0x10000000;
constexpr uint32_t kIoBase = 0x2000;  // I/O BARs without an address start here
constexpr uint32_t kIoEnd = 0x10000;
constexpr uint32_t kDefaultDmaRamMiB = 64;
constexpr uint32_t kMaxDmaRamMiB = 512;
// ECAM base of a segment: segment 0 below 4 GiB, the others above.
constexpr uint64_t EcamBase(uint16_t segment) {
    return segment == 0 ? kEcamBase : 0x1000000000ull + uint64_t(segment) * kEcamSize;
}

enum class BarKind { kMem32, kMem64, kIo };

struct BarDesc {
    int index = 0;
    BarKind kind = BarKind::kMem32;
    bool prefetchable = false;
    uint64_t size = 0;
    uint64_t address = 0;  // given or assigned
};

// One capability, standard or extended, with the fields its type uses.
struct CapDesc {
    std::string type;     // pm msi msix pcie vpd | dsn ari sriov
    uint32_t offset = 0;  // given or assigned
    uint32_t length = 0;  // bytes it occupies
    // pm
    uint16_t pmc = 0x0003;
    // msi
    unsigned msiVectors = 1;
    bool msi64 = true;
    bool msiMasking = false;
    // msix
    unsigned msixTableSize = 1;
    int msixTableBar = 0;
    uint32_t msixTableOffset = 0;
    int msixPbaBar = 0;
    uint32_t msixPbaOffset = 0;
    // pcie
    unsigned portType = 0;  // 0 endpoint, 1 legacy endpoint, 4 root port, 5 upstream, 6 downstream,
                            // 7 PCIe-to-PCI bridge, 9 integrated endpoint, 10 event collector
    uint32_t deviceCap = 0, deviceControl = 0, linkCap = 0, linkControl = 0, linkStatus = 0;
    uint32_t slotCap = 0, deviceCap2 = 0, linkCap2 = 0;
    bool slot = false;
    // dsn
    uint64_t serial = 0;
    // ari
    unsigned nextFunction = 0;
    // sriov
    unsigned totalVfs = 0, initialVfs = 0, numVfs = 0, vfOffset = 1, vfStride = 1;
    uint16_t vfDevice = 0;
    std::vector<BarDesc> vfBars;  // size of one virtual function's BAR
    std::string vfModel;          // the virtual functions' model; empty: the function's own
    nlohmann::json vfParams = nlohmann::json::object();  // passed to each virtual function
};

class FrameCapture;

struct FunctionDesc {
    PciAddress address;
    std::string location;  // canonical text
    uint16_t vendor = 0, device = 0, subsystemVendor = 0, subsystem = 0;
    uint8_t revision = 0;
    uint32_t classCode = 0;  // base << 16 | sub << 8 | programming interface
    bool bridge = false;
    uint8_t primaryBus = 0, secondaryBus = 0, subordinateBus = 0;
    std::optional<uint16_t> command;
    std::vector<BarDesc> bars;
    std::vector<CapDesc> caps;     // in chain order
    std::vector<CapDesc> extCaps;  // in chain order
    uint8_t interruptLine = 0xFF;
    uint8_t interruptPin = 0;    // 0 none, 1..4 = INTA..INTD
    bool multiFunction = false;  // set when the device has more than one function
    std::string model;           // empty: no model (accesses float)
    nlohmann::json entry;        // the whole entry as written
    nlohmann::json params = nlohmann::json::object();
    std::vector<std::string> faults;
    std::map<std::string, MemoryFile> memories;
    // The capture of params.capture as it was taken when it was checked (platform/sim/capture.h):
    // the port writes there, whatever the name leads to later.
    std::shared_ptr<FrameCapture> capture;
};

struct FirmwareDesc {
    bool acpi = true;
    bool mcfg = true;
    bool smbios = true;
    bool asf = false;
    bool pir = false;
    bool ibft = false;
    std::string smbiosManufacturer = "Romsmith";
    std::string smbiosProduct = "Simulated Machine";
    std::string ibftOemId = "KORVAS";
    std::string ibftOemTableId = "ROMSMITH";
    std::vector<PciAddress> ibftNics;
};

struct Description {
    std::string baseDir;  // directory of machine.json; memory files are relative to it
    uint64_t dmaRamBytes = uint64_t(kDefaultDmaRamMiB) << 20;
    FirmwareDesc firmware;
    std::vector<FunctionDesc> functions;  // sorted by segment, bus, device, function
    const FunctionDesc* Find(const PciAddress& a) const;
};

// Checks and converts. Memory files are checked against baseDir (existence and size); model
// names against the model registry (RegisterBuiltinModels is called first).
bool ParseDescription(const nlohmann::json& json, const std::string& baseDir, Description* out,
                      std::string* error);

// How deep arrays and objects of a machine description may nest.
constexpr size_t kMaxDescriptionDepth = 64;

// Reads and parses <dir>/machine.json as JSON only (no checks beyond the syntax, and a
// description nested deeper than kMaxDescriptionDepth is refused).
bool ReadMachineJson(const std::string& path, nlohmann::json* out, std::string* error);

// The instance id of a function below the system's "Enum\PCI" key:
// "VEN_vvvv&DEV_dddd&SUBSYS_ssssvvvv&REV_rr\3&1DGGBB00&0&DF" (ssss the subsystem id, vvvv its
// vendor; GG the segment, BB the bus, DF device << 3 | function, all hexadecimal).
std::string InstanceId(const FunctionDesc& f);
// The device-interface path of the function's network driver, as the kernel driver names it:
// "\??\PCI#<instance id with '\' as '#'>#{ad498944-762f-11d0-8dcb-00c04fc3358c}".
std::string DeviceInterfacePath(const FunctionDesc& f);

}  // namespace sim
