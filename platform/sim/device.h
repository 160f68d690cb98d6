// The interface between the simulated machine and its device models.
//
// The machine (platform/sim) owns configuration space, the physical address space, DMA RAM and
// the virtual clock; a model (platform/sim/devices) holds one PCI function's registers,
// firmware and persistent memories. The machine creates each function's model by the name in
// machine.json and sends it every BAR access, every configuration write and, when the model
// asks for it, configuration reads.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sim {

// 4 KiB configuration space of one function, kept by the machine. Models may read and write it
// directly (for example to set status bits or expose a capability register).
class ConfigSpace {
  public:
    virtual ~ConfigSpace() = default;
    virtual uint32_t Read(uint32_t offset, unsigned width) const = 0;
    // Writes the bytes without applying the read-only/sizing rules of a host write.
    virtual void Poke(uint32_t offset, unsigned width, uint32_t value) = 0;
    // Offset of the capability with this id (standard list), 0 when absent.
    virtual uint32_t FindCapability(uint8_t id) const = 0;
    // Offset of the extended capability with this id, 0 when absent.
    virtual uint32_t FindExtendedCapability(uint16_t id) const = 0;
};

// What a model may ask of the machine it sits in.
class Host {
  public:
    virtual ~Host() = default;
    // DMA: system RAM by physical (bus) address. False when the range is not RAM.
    virtual bool DmaRead(uint64_t phys, void* dst, size_t len) = 0;
    virtual bool DmaWrite(uint64_t phys, const void* src, size_t len) = 0;
    // Signals this function's interrupt (MSI-X vector 0); interrupts.h says how it is delivered.
    virtual void RaiseInterrupt() = 0;
    // Signals MSI-X vector v (MSI or the line when MSI-X is off).
    virtual void RaiseVector(uint32_t v) {
        (void)v;
        RaiseInterrupt();
    }
    // The MSI-X pending bits of vectors 32 * word to 32 * word + 31, for a model that mirrors
    // them in a register of its own; 0 without MSI-X.
    virtual uint32_t MsixPending(uint32_t word) {
        (void)word;
        return 0;
    }
    // Another function of the machine by location text ("SSSS:BB:DD.F"), for models that talk to
    // a sibling port; null when absent. Looked up at each use and never kept: the machine may
    // make a function's model afresh (Machine::RenewModel) and free the one before.
    virtual class Device* Peer(const std::string& location) = 0;
    // The configuration space of another function (a PF's window into its virtual functions'),
    // null when absent.
    virtual ConfigSpace* PeerConfig(const std::string& location) {
        (void)location;
        return nullptr;
    }
    // Software broke a rule of the hardware that a sound driver never breaks (a flash write
    // without the NVM's ownership, a resource taken while the firmware held it, a command the
    // part ignored while busy or without its write-enable latch, a write into a protected area).
    // The machine adds a line to the file kViolationsFile of its directory, which outlives the
    // process, so that a test of a whole pass can check that none happened.
    virtual void Violation(const std::string& what) { (void)what; }
};

// The file beside machine.json that collects the models' violations, one line each:
// "<location> <what>".
constexpr const char* kViolationsFile = "model-violations.log";

class HeldFile;

// One persistent memory of a function, as named in machine.json.
struct MemoryFile {
    std::string path;     // absolute path of the backing file
    uint64_t size = 0;    // bytes
    nlohmann::json spec;  // the whole memory entry (part name, kind, ...)
    // The file as the description checked it, held open from then on (platform/sim/held_file.h);
    // null for a memory that is not a description's.
    std::shared_ptr<HeldFile> held;
};

struct ModelContext {
    std::string location;                        // "0000:03:00.0"
    nlohmann::json function;                     // the function's whole entry in machine.json
    nlohmann::json params;                       // function["params"] or {}
    std::vector<std::string> faults;             // function["faults"] or []
    std::map<std::string, MemoryFile> memories;  // by memory name ("flash", "eeprom", ...)
    ConfigSpace* config = nullptr;
    Host* host = nullptr;
    // The model is made only to check the function's description and is freed at once (the
    // machine makes a model that it may make when the function is first used this way at its
    // load): a model need not read its memories then, so that a machine of many adapters maps
    // the files of the adapters a pass uses alone.
    bool checking = false;
};

class Device {
  public:
    virtual ~Device() = default;

    // Memory BAR access: BAR index, byte offset inside the BAR, width 1, 2 or 4.
    virtual uint32_t MemRead(int bar, uint64_t offset, unsigned width) = 0;
    virtual void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) = 0;

    // The device that answers every memory access of BAR `bar` exactly as this one would: this
    // one, or the model behind a front that only passes that BAR's accesses on. For callers that
    // keep a BAR and reach it millions of times.
    virtual Device* MemTarget(int bar) {
        (void)bar;
        return this;
    }

    // One dword register of BAR `bar` whose writes a plain function answers exactly as MemWrite
    // would (false: none). A register window keeps it, so a road that writes that register tens
    // of millions of times (bit-banged serial lines) skips the model's dispatch on bar, offset
    // and width. The function answers 1 (done), so that an access that answers 1 for a write done
    // returns its answer at once.
    using DwordWrite = uint8_t (*)(Device* device, uint32_t value);
    virtual bool HotDwordWrite(int bar, uint64_t* offset, DwordWrite* write) {
        (void)bar, (void)offset, (void)write;
        return false;
    }

    // I/O BAR access. Default: floating bus.
    virtual uint32_t IoRead(int bar, uint32_t offset, unsigned width) {
        (void)bar;
        (void)offset;
        return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    }
    virtual void IoWrite(int bar, uint32_t offset, unsigned width, uint32_t value) {
        (void)bar;
        (void)offset;
        (void)width;
        (void)value;
    }

    // Configuration space: the machine applies a host write first, then tells the model.
    virtual void ConfigWritten(uint32_t offset, unsigned width, uint32_t value) {
        (void)offset;
        (void)width;
        (void)value;
    }
    // A model may answer a configuration read itself (for example a VPD data register).
    virtual bool ConfigRead(uint32_t offset, unsigned width, uint32_t* value) {
        (void)offset;
        (void)width;
        (void)value;
        return false;
    }

    // A fault given at run time ("simctl fault"), in the same grammar as machine.json's
    // "faults" list. False with a message when the model does not know it.
    virtual bool InjectFault(const std::string& spec, std::string* error) {
        if (error) *error = "this model takes no faults: " + spec;
        return false;
    }
};

using ModelFactory =
    std::function<std::unique_ptr<Device>(const ModelContext& ctx, std::string* error)>;

// Makes a valid initial image of one memory of a function of this model ("flash", "eeprom", ...),
// from the function's machine.json entry. False with a message when it cannot.
using ImageMaker = std::function<bool(const std::string& memory, const nlohmann::json& function,
                                      std::vector<uint8_t>* image, std::string* error)>;

struct ModelInfo {
    std::string name;
    // Earlier names of the model that machine.json files and commands written before may still
    // give: FindModel takes them for this model; ModelNames lists the name alone.
    std::vector<std::string> aliases;
    ModelFactory create;
    // A typical function of this model for the example machine: a machine.json function entry
    // without "location" (the caller places it), or an array of such entries. Empty when the
    // model is not in the example.
    std::function<nlohmann::json()> example;
    ImageMaker makeImage;  // may be empty: memories then start erased (all 0xFF)
    // Whether the image maker makes images for a function of device id `device` (simctl image
    // --device): false with a message when the model has no such device or its images have no
    // form for it. May be empty: the images are then those of its example functions' ids only.
    std::function<bool(uint16_t device, std::string* error)> imageDevice;
    // Whether the machine may make the model of a function (its machine.json entry) only when
    // the function is first used: its first BAR access, configuration write or look-up of its
    // model. Until then its configuration space answers every read, so a model that answers
    // configuration reads of its own for that function must be made at once. Empty: at once.
    std::function<bool(const nlohmann::json& function)> madeWhenUsed;
};

// Registry of model names. The devices library registers its models from RegisterBuiltinModels(),
// which the machine calls (once; later calls do nothing) before it creates any function.
void RegisterModel(ModelInfo info);
const ModelInfo* FindModel(const std::string& name);  // a name or an alias
std::vector<std::string> ModelNames();                // sorted
void RegisterBuiltinModels();

// The refusal of a model or an image maker that read a value of its function's entry (params,
// memories) as another type than the value has, from what the JSON library threw then:
// "a value of its machine.json entry is not of the type the model reads (type must be string,
// but is number)".
std::string WrongTypeMessage(const std::exception& thrown);

}  // namespace sim
