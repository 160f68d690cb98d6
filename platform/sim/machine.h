// The simulated machine: PCI functions with their configuration space and device models, the
// I/O port space, the physical address space with RAM, BAR windows and the ECAM window, DMA RAM
// and the firmware tables. One machine per process, loaded from $ROMSMITH_ROOT/machine.json.
//
// machine.json
// ------------
// Numbers may be JSON integers or texts in decimal or "0x" hexadecimal ("0x7A5C"). Keys not
// listed here are ignored.
//
// {
//   "dma_ram_mb": 64,               DMA RAM in MiB (1..512, default 64), bus addresses from
//                                   0x10000000
//   "firmware": {                   firmware tables in low memory (see firmware.h); defaults:
//     "acpi": true,                 RSDP in 0xE0000..0xFFFFF and RSDT
//     "mcfg": true,                 MCFG naming the ECAM windows (needs acpi; default = acpi;
//                                   at most 237 segments, 13 with asf)
//     "smbios": true,               SMBIOS entry point and structures; or an object
//                                   {"manufacturer": "...", "product": "..."}
//     "asf": false,                 ASF! table (needs acpi)
//     "pir": false,                 $PIR interrupt routing table (at most 4090 devices with an
//                                   interrupt pin on segment 0)
//     "ibft": false                 iSCSI boot table; or {"oem_id": "KORVAS" (<= 6 characters),
//                                   "oem_table_id": "ROMSMITH" (<= 8), "nics": [up to two
//                                   locations of functions of this machine]}
//   },
//   "functions": [
//     {
//       "location": "0000:03:00.0", segment:bus:device.function, hexadecimal, exactly 4:2:2.1
//                                   digits; segment < 0x100, device < 0x20, function < 8
//       "vendor": "0x7A5C",         required, 16 bits
//       "device": "0x1533",         required, 16 bits
//       "subsystem_vendor": 0,      16 bits (type 0 headers only)
//       "subsystem": 0,             16 bits
//       "revision": 0,              8 bits
//       "class": "0x020000",        required, 24 bits: base class, subclass, programming
//                                   interface
//       "header_type": 0,           0 a device, 1 a PCI-to-PCI bridge, which then needs
//       "bridge": {"primary": 0, "secondary": 1, "subordinate": 1}
//                                   (primary = own bus < secondary <= subordinate)
//       "command": "0x0006",        initial command register; default: I/O and memory decode
//                                   for the kinds of BARs present
//       "bars": [                   index 0..5 (bridge 0..1); a mem64 BAR takes index and
//                                   index + 1
//         {"index": 0, "kind": "mem32" | "mem64" | "io", "size": "0x20000",
//          "prefetchable": false, "address": "0xC0000000"}
//                                   size a power of two (memory >= 16, I/O 4..256); address
//                                   optional, aligned to the size; BARs without one are placed
//                                   from 0xC0000000 (memory, below 4 GiB; 64-bit ones from
//                                   0x4000000000 and the others from 0x80000000 when they do
//                                   not fit below 0xE0000000) and 0x2000 (I/O).
//                                   No overlap with another BAR, low memory (0..1 MiB), DMA RAM,
//                                   an ECAM window or ports 0xCF8..0xCFF.
//       ],
//       "capabilities": [           the standard list, chained in this order; "offset"
//                                   (0x40..0xFC, 4-aligned) optional, else placed from 0x40
//         {"type": "pm", "pmc": "0x0003"},
//         {"type": "msi", "vectors": 1, "64bit": true, "masking": false},
//         {"type": "msix", "table_size": 64, "table_bar": 3, "table_offset": 0,
//          "pba_bar": 3, "pba_offset": "0x2000"},
//         {"type": "pcie", "port_type": "endpoint" | "legacy-endpoint" | "root-port" |
//          "upstream" | "downstream" | "pcie-to-pci" | "integrated" | "event-collector",
//          "device_cap": 0, "device_control": "0x2810", "link_cap": "0x11",
//          "link_control": 0, "link_status": (default: the speed and width of link_cap),
//          "slot_cap": 0 (present = slot implemented), "device_cap2": 0, "link_cap2": 0},
//         {"type": "vpd"}           address/flag and data registers; the model implements them
//       ],
//       "extended_capabilities": [  from 0x100, chained in this order (needs "pcie")
//         {"type": "dsn", "serial": "0x0011223344556677"},
//         {"type": "ari", "next_function": 0},
//         {"type": "sriov", "total_vfs": 8, "initial_vfs": 8, "num_vfs": 0, "vf_offset": 128,
//          "vf_stride": 2, "vf_device": "0x1520", "vf_model": "tenx-vf",
//          "vf_bars": [{"index": 0, "kind": "mem64", "size": "0x4000"}]}
//       ],
//       "interrupt": {"line": 11, "pin": "A"},   line default 0xFF; pin "A".."D" or 0..4
//                                   (0 none, the default)
//       "model": "test-adapter",    a name of the model registry (device.h); without a model
//                                   BAR accesses float (reads all ones)
//       "params": {...},            passed to the model as it stands
//       "memories": {               the function's persistent memories, by name
//         "flash": {"file": "nvm/adapter0-flash.bin", "size": 8388608, "part": "..."}
//                                   file relative to machine.json's directory (no "..", not
//                                   absolute), existing and exactly `size` bytes; other keys are
//                                   the model's
//       },
//       "faults": ["..."]           in the model's fault grammar
//     }
//   ]
// }
//
// A function that shares its device with others has the multi-function bit of its header type
// set. Configuration accesses reach functions by segment, bus, device and function directly;
// bridges carry their bus numbers but do not route.
//
// SR-IOV: while a function's SR-IOV control has VF Enable (bit 0) set, its first NumVFs virtual
// functions are functions of the machine at routing id = the function's + First VF Offset +
// n x VF Stride (same segment; a routing id that a described function already holds is skipped).
// Each has a type 0 header with the function's vendor, subsystem, revision and class, the
// capability's vf_device, no BARs of its own, the function's PCI Express capability, and a
// model: the capability's "vf_model" (default the function's own model), created with params = the
// capability's "vf_params" plus
// {"pf": <the function's location>, "vf_index": n}. Virtual function n's BAR i is decoded, while
// VF Memory Space Enable (bit 3) is set, at the address in VF BAR i plus n x the VF BAR's size,
// and reaches the model as BAR index i. Clearing VF Enable or lowering NumVFs removes them. A
// model reaches another function's configuration space through Host::PeerConfig (the PF's window
// into its VFs' configuration space).
//   "sriov" also takes "vf_model": "<model>" and "vf_params": {...}.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/clock.h"
#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/kept.h"
#include "platform/sim/turns.h"

namespace sim {

class FunctionConfig;

class Machine {
  public:
    // From a machine.json file: its directory is the base of the memory files.
    static std::unique_ptr<Machine> Load(const std::string& machineJsonPath, std::string* error);
    static std::unique_ptr<Machine> Create(const nlohmann::json& description,
                                           const std::string& baseDir, std::string* error);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const Description& description() const { return desc_; }

    // I/O port space: 0xCF8/0xCFC..0xCFF configuration mechanism #1, I/O BARs to their model,
    // anything else floats (reads all ones).
    uint32_t PortRead(uint32_t port, unsigned width);
    void PortWrite(uint32_t port, unsigned width, uint32_t value);

    // Configuration space with the rules of a host access (read-only bits, write-1-to-clear,
    // BAR sizing, the model's own registers). An absent function reads all ones.
    uint32_t ConfigRead(const PciAddress& a, uint32_t offset, unsigned width);
    void ConfigWrite(const PciAddress& a, uint32_t offset, unsigned width, uint32_t value);

    // Physical address space, width 1, 2 or 4. Unbacked addresses read all ones.
    uint32_t PhysRead(uint64_t phys, unsigned width) {
        const Region* r = last_;
        if (r && phys - r->base < r->size && phys - r->base + width <= r->size && r->device)
            return BarRead(r->device, r->bar, phys - r->base, width);
        return PhysReadSlow(phys, width);
    }
    void PhysWrite(uint64_t phys, unsigned width, uint32_t value) {
        const Region* r = last_;
        if (r && phys - r->base < r->size && phys - r->base + width <= r->size && r->device) {
            BarWrite(r->device, r->bar, phys - r->base, width, value);
            return;
        }
        PhysWriteSlow(phys, width, value);
    }

    // A memory BAR of a model as the address map decodes it now, for callers that keep it (the
    // driver's windows) and reach the model without a look-up per access (Bar::device is the
    // one that answers its accesses, Device::MemTarget). A kept BAR is good
    // while generation() reads what it read when the BAR was found: every change of the map
    // (command register, BAR addresses) and every machine gives a new value, never 0.
    struct Bar {
        Device* device = nullptr;
        int index = 0;
        uint64_t base = 0, size = 0;
    };
    uint64_t generation() const { return generation_; }
    // The BAR that every access inside [phys, phys + length) reaches, as PhysRead and PhysWrite
    // would find it; false when the range reaches anything else (RAM, ECAM, a BAR without a
    // model, more than one region, nothing) or only partly a BAR.
    bool FindBar(uint64_t phys, uint64_t length, Bar* bar) const;
    // One access of a model's BAR with the bus time it takes, the same for every path. While
    // threads take turns on the clock the access first lets the one due go (out of line, so the
    // inline path keeps nothing across a call).
    static uint32_t BarRead(Device* device, int bar, uint64_t offset, unsigned width) {
        if (Turns::Shared()) return BarReadTakingTurns(device, bar, offset, width);
        return BarReadAlone(device, bar, offset, width);
    }
    static void BarWrite(Device* device, int bar, uint64_t offset, unsigned width, uint32_t value) {
        if (Turns::Shared()) return BarWriteTakingTurns(device, bar, offset, width, value);
        BarWriteAlone(device, bar, offset, width, value);
    }
    // The same for a caller that knows that no threads take turns now (kept.h).
    static uint32_t BarReadAlone(Device* device, int bar, uint64_t offset, unsigned width) {
        Clock::AdvanceNs(Clock::kRegisterReadNs);
        return device->MemRead(bar, offset, width);
    }
    static void BarWriteAlone(Device* device, int bar, uint64_t offset, unsigned width,
                              uint32_t value) {
        Clock::AdvanceNs(Clock::kRegisterWriteNs);
        device->MemWrite(bar, offset, width, value);
    }
    // A write of the register a model answers by a plain function (Device::HotDwordWrite).
    static uint8_t DwordWriteAlone(Device* device, Device::DwordWrite write, uint32_t value) {
        Clock::AdvanceNs(Clock::kRegisterWriteNs);
        return write(device, value);
    }
    static uint32_t BarReadTakingTurns(Device* device, int bar, uint64_t offset, unsigned width);
    static void BarWriteTakingTurns(Device* device, int bar, uint64_t offset, unsigned width,
                                    uint32_t value);
    // RAM only (low memory and DMA RAM); false, with nothing copied, when a byte is not RAM.
    bool RamRead(uint64_t phys, void* dst, uint64_t len) const;
    bool RamWrite(uint64_t phys, const void* src, uint64_t len);

    // DMA RAM: process memory mapped below 4 GiB, so its address is also a usable pointer and
    // fits a 32-bit field; its bus address is what a model uses with Host::DmaRead/DmaWrite.
    // Alignment: 0 or a power of two (at least 64 is used). Null when there is no room.
    void* AllocateDma(uint64_t size, uint64_t alignment, uint64_t* phys);
    bool FreeDma(uintptr_t address);  // the address AllocateDma gave
    // The bus address of a byte inside an allocated block.
    bool DmaPhysicalAddress(uintptr_t address, uint64_t* phys) const;
    // True when [address, address + len) lies inside one allocated block.
    bool IsDmaRange(uintptr_t address, uint64_t len) const;
    // Bytes of DMA RAM allocated now (blocks rounded as allocated).
    uint64_t DmaBytesInUse() const;

    // The functions, in segment, bus, device, function order.
    std::vector<PciAddress> Functions() const;
    // A model that its model kind lets the machine make when its function is first used
    // (ModelInfo::madeWhenUsed) is made at the load only to check the description, and freed:
    // it is made again, from its memories as they are then, at the first access of one of its
    // BARs, the first configuration write of its function, or when it is asked for here or by
    // another model (a cabled port's peer, whose model is then made too). A machine of many
    // adapters thus holds models, and maps memory files, for the adapters a pass uses. A model
    // that cannot be made then (a memory file changed since the load) leaves its function
    // floating, as one whose memories lost their power, with a line on standard error.
    Device* Model(const PciAddress& a) const;
    // What the function's BAR accesses and faults reach: the MSI-X front (interrupts.h) when it
    // has MSI-X, else its model.
    Device* Front(const PciAddress& a) const;
    ConfigSpace* Config(const PciAddress& a) const;
    // How often the function's model raised its interrupt.
    uint64_t InterruptCount(const PciAddress& a) const;

    // Makes the function's model afresh from its description and its persistent memories, as
    // at the machine's load. Each process has a model of each device, and what a device holds
    // besides its memories (a Shadow RAM, its firmware's state) is that model's: a process that
    // takes a device over from another one, which changed it meanwhile, takes the device as the
    // other left it in its memories this way. The function's configuration space stays; the old
    // model is freed, so nothing keeps a pointer to a model (the other models find a sibling by
    // its location at each use, and every kept BAR is checked against generation()). False,
    // with the model left as it was, for a function without a model or a virtual function, or
    // when the model cannot be made.
    bool RenewModel(const PciAddress& a, std::string* error);

  private:
    struct Function;
    struct Region {
        uint64_t base = 0, size = 0;
        Device* device = nullptr;  // a BAR: its model (null for RAM and ECAM)
        int bar = 0;
        Function* function = nullptr;
        uint8_t* ram = nullptr;  // RAM
        int ecamSegment = -1;    // ECAM window
    };

    Machine() = default;
    bool Init(Description desc, std::string* error);
    bool CreateModel(Function* f, const ModelContext& ctx, std::string* error);
    // The function's model, made now when it is still to be made (null: none, or it could not
    // be made, `error` says why).
    Device* Made(Function* f, std::string* error);
    Function* Find(const PciAddress& a) const;
    // Adds and removes a function's virtual functions after a write of its SR-IOV registers.
    void UpdateVirtualFunctions(Function* pf);
    void SortFunctions();
    void RebuildRegions();
    const Region* FindRegion(uint64_t phys, unsigned width);
    uint32_t PhysReadSlow(uint64_t phys, unsigned width);
    void PhysWriteSlow(uint64_t phys, unsigned width, uint32_t value);
    uint32_t ConfigMechanism1(uint32_t port, unsigned width, bool write, uint32_t value);

    Description desc_;
    std::vector<std::unique_ptr<Function>> functions_;
    std::map<uint32_t, Function*> byKey_;
    std::vector<Region> regions_;    // memory
    std::vector<Region> ioRegions_;  // I/O BARs
    const Region* last_ = nullptr;
    uint64_t generation_ = 0;
    std::vector<uint8_t> low_;
    uint32_t configAddress_ = 0;  // port 0xCF8

    uint8_t* dma_ = nullptr;
    uint64_t dmaSize_ = 0;
    void ZeroDma(uint64_t offset, uint64_t length);
    std::map<uint64_t, uint64_t> dmaBlocks_;  // arena offset -> size
    // Held while a model is made when its function is first used (a model made then may make
    // its cabled peer's).
    std::recursive_mutex making_;
};

// The machine of this process. LoadProcessMachine loads <root>/machine.json when no machine
// is loaded, the root has changed or machine.json has changed since (simctl fault), and returns
// it (null with a message on failure); *loaded tells whether it made a new one (whose address
// may be that of the one it replaced). Only the kernel-driver stand-in loads it, while no session
// is open.
Machine* ProcessMachine();
Machine* LoadProcessMachine(std::string* error, bool* loaded = nullptr);
void UnloadProcessMachine();

}  // namespace sim
