/*
 * Builds a simulated machine from Device descriptions, starts the library on it and gives tests
 * the hardware records and the controller models. Configure has FunctionOf turn each device into
 * JSON and memory files under a temporary root, then writes machine.json. OpenAll starts the OS
 * layer, installs the test module unless the first device wants the real one, and opens one
 * adapter per device. Close undoes this in reverse, and OpenAll begins with it, so a test may
 * reopen at will. The Use functions come afterwards and fill the first record's function tables by
 * hand.
 */
#include "tests/chipcode/gqb/gqbtest.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_mbx.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_phy.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxqueue.h"
#include "pax/src/paxstatus.h"
#include "platform/sim/clock.h"
#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/machine.h"
#include "tests/pax/paxstubmodule.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace gqbtest {

namespace {

// The slot in the library's module table that OpenAll takes over and Close gives back; the stub's
// key is built from the same number.
constexpr uint32_t kModuleIndex = 0;
// The device's function number is appended, so function 4 becomes 0000:30:00.4.
constexpr const char* kLocationBase = "0000:30:00.";
// For the first device only. Later ones carry their function number in the file name, so that they
// do not share an image.
constexpr const char* kEepromFile = "nvm/gqb-eeprom.bin";

// The module's private block: the hardware record first, as the 1 GbE adapter module keeps it.
struct Private {
    // Has to stay the first member: OpenAll casts PrivateData straight to gqb_hw, whichever module
    // filled it.
    gqb_hw hw;
    // Null while nothing is mapped. FreePrivate passes the address, the physical address and the
    // length on together, so the three have to be kept in step.
    void* registers;
    uint32_t registerLength;
    uint64_t registerPhysical;
    void* flashRegisters;  // the flash-sequencer window of the LAN-on-motherboard parts
    uint32_t flashLength;
    uint64_t flashPhysical;
};

// The length mapped from BAR 1, set apart from the size that FunctionOf gives the BAR itself.
constexpr uint32_t kLomFlashWindowBytes = 160;

bool LomWithFlashBar(uint16_t deviceId) {
    const uint32_t type = gqb_mac_type_of_device(deviceId);
    // A range over the order of the MAC type numbers, with gqb_uvarlan included and gqb_kosrlan
    // left out. A new type numbered in between counts as having the flash window.
    return type >= gqb_uvarlan && type < gqb_kosrlan;
}

Private* PrivateOf(PaxAdapterHandle handle) {
    // Good from the moment InitializeAdapter stores the block until FreePrivate clears it; after
    // that the result is null, which the register functions do not test for.
    return static_cast<Private*>(PaxGetAdapterStructure(handle)->PrivateData);
}

// Runs through the adapter's slot. The mapped length goes along with the offset, so the helper
// knows where the window ends.
PaxStatus ReadRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    const Private* p = PrivateOf(handle);
    return paxtest::ReadMappedRegister(p->registers, p->registerLength, offset, value);
}

PaxStatus WriteRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    const Private* p = PrivateOf(handle);
    return paxtest::WriteMappedRegister(p->registers, p->registerLength, offset, value);
}

// Shared by Release and by the failure paths of InitializeAdapter, so it has to cope with a block
// that is half set up. Clearing PrivateData makes a second call return at once.
void FreePrivate(PaxAdapterStructure* adapter) {
    auto* p = static_cast<Private*>(adapter->PrivateData);
    if (p == nullptr) return;
    paxtest::UnmapWindow(p->registers, p->registerPhysical, p->registerLength);
    paxtest::UnmapWindow(p->flashRegisters, p->flashPhysical, p->flashLength);
    PaxFreeAllocatedMemory(p, __FILE__, __LINE__);
    adapter->PrivateData = nullptr;
    // The window is unmapped by now, so the adapter must not go on pointing to it.
    adapter->RegisterAddress = nullptr;
}

PaxStatus Release(PaxAdapterHandle handle) {
    FreePrivate(PaxGetAdapterStructure(handle));
    return PAX_SUCCESS;
}

// The one test behind both support checks, by location and by ids. A device id without a MAC type
// is turned down even when the vendor matches.
bool Supports(const PCI_DEVICE* header) {
    return header->VendorId == PAX_VENDOR_ID &&
           gqb_mac_type_of_device(header->DeviceId) != gqb_undefined;
}

bool IsDeviceSupported(const PaxDeviceLocation* location) {
    return _PaxModuleLocationPasses(location, Supports);
}

bool IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    return _PaxModuleIdsPass(ids, Supports);
}

PaxMacType MacTypeOf(const PCI_DEVICE* header) {
    // The MAC type is the index into this table, so the table's order has to follow the type
    // numbers.
    return gqb_mac_type_infos()[gqb_mac_type_of_device(header->DeviceId)].library_mac_type;
}

PaxStatus GetMacType(const PaxDeviceLocation* location, PaxMacType* macType) {
    return _PaxModuleMacTypeOfLocation(location, macType, MacTypeOf);
}

// Maps the windows first and fills in the adapter and the hardware record last, so a failed
// mapping has just the private block to undo. It leaves the record's function tables empty: a test
// fills them with gqb_setup_init_funcs or one of the fixture's Use functions.
PaxStatus InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                            PaxAdapterHandle* handle, uint32_t /*flags*/) {
    if (!IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(*handle);
    auto* p = static_cast<Private*>(PaxAllocateMemory(sizeof(Private), __FILE__, __LINE__));
    if (p == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    // FreePrivate may run before both windows are mapped and relies on null addresses and zero
    // lengths for the missing ones.
    std::memset(p, 0, sizeof *p);
    adapter->PrivateData = p;
    p->registerPhysical = PaxGetBarAddress(device, 0, PAX_RESOURCE_MEMORY);
    p->registerLength = sim::dev::gqbm::kBar0Size;
    // The physical address is passed as two halves: 0x1F0000000 goes in as 0xF0000000 and 1. The
    // length is kBar0Size even where FunctionOf describes a larger BAR 0, so the upper part of
    // such a BAR stays unmapped.
    if (PaxMapPhysicalAddress(&p->registers, static_cast<uint32_t>(p->registerPhysical),
                              static_cast<uint32_t>(p->registerPhysical >> 32),
                              &p->registerLength) != PAX_SUCCESS) {
        // Drops whatever the failed call may have left here, so that FreePrivate does not try to
        // unmap it.
        p->registers = nullptr;
        FreePrivate(adapter);
        return PAX_MEMORY_MAPPING_FAILED;
    }
    // The LAN-on-motherboard parts' flash-sequencer window, mapped before the NVM set-up.
    if (LomWithFlashBar(device->DeviceId)) {
        p->flashPhysical = PaxGetBarAddress(device, 1, PAX_RESOURCE_MEMORY);
        p->flashLength = kLomFlashWindowBytes;
        // A physical address of 0 means that the device has no BAR 1, which for these parts is as
        // much a failure as a refused mapping.
        if (p->flashPhysical == 0 ||
            PaxMapPhysicalAddress(&p->flashRegisters, static_cast<uint32_t>(p->flashPhysical),
                                  static_cast<uint32_t>(p->flashPhysical >> 32),
                                  &p->flashLength) != PAX_SUCCESS) {
            p->flashRegisters = nullptr;
            // Also undoes the mapping of BAR 0, which has succeeded by this point.
            FreePrivate(adapter);
            return PAX_MEMORY_MAPPING_FAILED;
        }
    }
    // The status is not looked at, because a device may have no I/O BAR, as the virtual function
    // in the mailbox tests. The 0 is there for that case.
    uint32_t port = 0;
    PaxGetDeviceIoPortAddress(*handle, device, &port);
    adapter->IoPortBase = port;
    adapter->RegisterAddress = p->registers;
    adapter->RegisterPhysicalAddress = p->registerPhysical;
    adapter->MacType =
        gqb_mac_type_infos()[gqb_mac_type_of_device(device->DeviceId)].library_mac_type;
    adapter->Slots.ReleaseAdapter = Release;
    adapter->Slots.ReadMacRegister32 = ReadRegister;
    adapter->Slots.WriteMacRegister32 = WriteRegister;

    gqb_hw& hw = p->hw;
    // The way back from the record to the adapter, for code that is handed nothing but the record.
    hw.back = *handle;
    hw.hw_addr = p->registers;
    hw.flash_address = p->flashRegisters;
    hw.io_base = port;
    hw.device_id = device->DeviceId;
    hw.vendor_id = device->VendorId;
    hw.subsystem_vendor_id = device->SubsystemVendorId;
    hw.subsystem_device_id = device->SubsystemId;
    hw.revision_id = device->RevisionId;
    return PAX_SUCCESS;
}

// Has static lifetime because OpenAll installs its address, which must stay good until Close takes
// it out again.
const PaxModuleInterface kModule =
    paxtest::StubModule(IsDeviceSupported, IsDeviceSupportedByIds, GetMacType, InitializeAdapter,
                        paxtest::StubModuleKey<kModuleIndex>);

// Puts the low byte first whatever the host's byte order: 0x7A02 becomes 02 7A. Words() and
// ModelImage() turn the bytes back the same way.
std::vector<uint8_t> Bytes(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 2);
    for (size_t i = 0; i < words.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(words[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return bytes;
}

}  // namespace

uint16_t DeviceOf(uint32_t macType) {
    return gqb_first_device_id(macType);
}

// Sets word 0x3F so that words 0 to 0x3F add up to 0xBABA modulo 65536. With a sum of 0xC000 the
// word becomes 0xFABA, since 0xC000 + 0xFABA = 0x1BABA. The vector must hold at least 64 words.
void FixChecksum(std::vector<uint16_t>* words) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + (*words)[i]);
    (*words)[0x3F] = static_cast<uint16_t>(0xBABA - sum);
}

// The same sum over the 64 words that begin at `offset`. For 0x80 it adds words 0x80 to 0xBE and
// writes 0xBF, so the vector must reach at least that far.
void FixSectionChecksum(std::vector<uint16_t>* words, uint32_t offset) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + (*words)[offset + i]);
    (*words)[offset + 0x3F] = static_cast<uint16_t>(0xBABA - sum);
}

// Asks the model for the EEPROM contents it would make for such a device, without opening a
// machine. On failure the test is marked as failed and the result is empty, so a caller that
// indexes it should check the size first.
std::vector<uint16_t> ModelImage(uint16_t deviceId, const std::string& part,
                                 const nlohmann::json& params) {
    // Configure does this as well, but a test may call ModelImage before it opens a device.
    sim::RegisterBuiltinModels();
    char id[8];
    std::snprintf(id, sizeof id, "0x%04X", deviceId);
    const nlohmann::json function = {
        {"device", id}, {"params", params}, {"memories", {{"eeprom", {{"part", part}}}}}};
    std::vector<uint8_t> bytes;
    std::string error;
    const sim::ModelInfo* info = sim::FindModel(sim::dev::gqbm::kModelName);
    if (info == nullptr || !info->makeImage("eeprom", function, &bytes, &error)) {
        ADD_FAILURE() << "no image: " << error;
        return {};
    }
    std::vector<uint16_t> words(bytes.size() / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return words;
}

// Makes a plain image with known contents and a good checksum. `count` must be at least 0x40,
// because the checksum goes into word 0x3F; words above that stay 0xFFFF.
std::vector<uint16_t> Image(uint32_t count) {
    std::vector<uint16_t> words(count, 0xFFFF);
    words[0] = 0x7A02;
    words[1] = 0x005C;
    words[2] = 0x2211;
    // Each filler word tells its own position, word 5 being 0x1005, so a read from the wrong
    // address shows in the value.
    for (uint32_t i = 3; i < 0x3F && i < count; ++i) words[i] = static_cast<uint16_t>(0x1000 + i);
    // The validity signature the auto-read looks for, in the word each MAC type has it in.
    for (const uint32_t word : {sim::dev::gqbm::kSignatureWord0A, sim::dev::gqbm::kSignatureWord12})
        if (word < count)
            words[word] = static_cast<uint16_t>((words[word] & ~sim::dev::gqbm::kSignatureMask) |
                                                sim::dev::gqbm::kSignatureValid);
    // Has to come last, because it sums the words as they stand, signatures included.
    FixChecksum(&words);
    return words;
}

// Describes one device as a machine.json function and writes its memory files. On failure it
// returns false with the reason in *error and leaves *out alone; files written by then remain.
// `first` selects the plain file names and records the paths that Words, Flash and Otp read.
bool GqbFixture::FunctionOf(const Device& device, bool first, nlohmann::json* out,
                            std::string* error) {
    const std::string location = kLocationBase + std::to_string(device.function);
    char id[8];
    std::snprintf(id, sizeof id, "0x%04X", device.deviceId);
    const uint32_t type = gqb_mac_type_of_device(device.deviceId);
    // A flash behind the MAC has its window in a memory BAR of the part's size, or in the upper
    // half of BAR0.
    const sim::dev::SpiFlashPart* flashPart =
        device.flash.empty() ? nullptr : sim::dev::FindSpiFlashPart(device.flash);
    // -1 stands for no window, 0 for the upper half of BAR 0, and 1 or 2 for a memory BAR of its
    // own. The LAN-on-motherboard parts are left out because their BAR 1 already holds the
    // sequencer window.
    const int flashBar = flashPart != nullptr && !LomWithFlashBar(device.deviceId)
                             ? sim::dev::gqbm::FlashWindowBar(type)
                             : -1;
    const bool bigBar0 = type == gqb_sabri || type == gqb_sabri_otp || flashBar == 0;
    const uint32_t bar0 = bigBar0 ? sim::dev::gqbm::kSabriBar0Size : sim::dev::gqbm::kBar0Size;
    nlohmann::json bars =
        nlohmann::json::array({{{"index", 0}, {"kind", "mem32"}, {"size", bar0}}});
    if (LomWithFlashBar(device.deviceId))
        bars.push_back(
            {{"index", 1}, {"kind", "mem32"}, {"size", sim::dev::gqbm::kLomFlashBarSize}});
    // The window is the flashBar-th memory BAR: BAR 1, or BAR 3 after a plain BAR 1.
    if (flashBar == 2) bars.push_back({{"index", 1}, {"kind", "mem32"}, {"size", 0x4000}});
    // Window 1 goes to index 1 and window 2 to index 3, which leaves index 2 free for the I/O BAR
    // below.
    if (flashBar > 0)
        bars.push_back({{"index", 2 * flashBar - 1}, {"kind", "mem32"}, {"size", flashPart->size}});
    if (device.ioBar)
        bars.push_back({{"index", 2}, {"kind", "io"}, {"size", sim::dev::gqbm::kIoBarSize}});
    // Taken as they are, so a test has to choose indexes that the BARs above leave free.
    for (const nlohmann::json& bar : device.extraBars) bars.push_back(bar);
    nlohmann::json function = {
        {"location", location},
        {"vendor", "0x7A5C"},
        {"device", id},
        {"class", "0x020000"},
        {"revision", device.revision},
        {"bars", bars},
        {"capabilities", device.capabilities.is_null()
                             ? nlohmann::json::array({{{"type", "pm"}}, {{"type", "pcie"}}})
                             : device.capabilities},
        {"model", sim::dev::gqbm::kModelName},
        {"params", device.params},
        {"faults", device.faults},
        {"memories", nlohmann::json::object()},
    };
    if (!device.extendedCapabilities.empty())
        function["extended_capabilities"] = device.extendedCapabilities;
    if (!device.eeprom.empty()) {
        function["memories"]["eeprom"] = {{"part", device.eeprom}};
        std::vector<uint8_t> image;
        if (!device.words.empty()) {
            const sim::dev::MicrowirePart* mw = sim::dev::FindMicrowirePart(device.eeprom);
            const sim::dev::SpiEepromPart* spi = sim::dev::FindSpiEepromPart(device.eeprom);
            // Microwire parts are sized in words and SPI parts in bytes. An unknown part yields 0,
            // which no non-empty list of words can match, so it is refused below.
            const size_t bytes = mw ? mw->words * 2u : spi ? spi->size : 0;
            if (device.words.size() * 2 != bytes) {
                *error = "the test's EEPROM words do not fill the part";
                return false;
            }
            image = Bytes(device.words);
        } else {
            const sim::ModelInfo* info = sim::FindModel(sim::dev::gqbm::kModelName);
            // The model gets the function as built so far, so device id, params and part can shape
            // the image. The file name and size are added afterwards.
            if (info == nullptr || !info->makeImage("eeprom", function, &image, error))
                return false;
        }
        // Two devices with the same function number would collide here, as they would in their
        // location.
        const std::string file =
            first ? kEepromFile : "nvm/gqb-eeprom-" + std::to_string(device.function) + ".bin";
        function["memories"]["eeprom"]["file"] = file;
        function["memories"]["eeprom"]["size"] = image.size();
        fs::create_directories(root_.path() + "/nvm");
        if (first) eepromPath_ = root_.path() + "/" + file;
        if (!testsupport::WriteFile(root_.path() + "/" + file,
                                    std::string(image.begin(), image.end()))) {
            *error = "cannot write the EEPROM file";
            return false;
        }
    }
    // The flash and the iNVM: both entries first, since a Sabri part's iNVM image depends on
    // whether it has a flash.
    const std::string suffix = first ? ".bin" : "-" + std::to_string(device.function) + ".bin";
    struct Nvm {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string path;
    };
    std::vector<Nvm> nvms;
    if (!device.flash.empty()) {
        function["memories"]["flash"] = {{"part", device.flash}};
        nvms.push_back({"flash", device.flashBytes, {}});
    }
    if (device.invm) {
        function["memories"]["otp"] = nlohmann::json::object();
        nvms.push_back({"otp", device.invmBytes, {}});
    }
    // Gives both entries their file before the loop below has the model make an image, so the
    // model sees the complete set of memories.
    for (Nvm& n : nvms) {
        const std::string file = std::string("nvm/gqb-") + n.name + suffix;
        n.path = root_.path() + "/" + file;
        function["memories"][n.name]["file"] = file;
    }
    for (Nvm& n : nvms) {
        // With keepMemories a file left by an earlier open in the same root is used again, so what
        // the chip code wrote to it survives a reopen. This covers the flash and the iNVM; the
        // EEPROM above is written afresh each time.
        if (!(device.keepMemories && fs::exists(n.path))) {
            // No bytes from the test means the model's own default image.
            if (n.bytes.empty()) {
                const sim::ModelInfo* info = sim::FindModel(sim::dev::gqbm::kModelName);
                if (info == nullptr || !info->makeImage(n.name, function, &n.bytes, error))
                    return false;
            }
            fs::create_directories(root_.path() + "/nvm");
            if (!testsupport::WriteFile(n.path, std::string(n.bytes.begin(), n.bytes.end()))) {
                *error = std::string("cannot write the ") + n.name + " file";
                return false;
            }
        }
        // Taken from the file and not from n.bytes, which does not describe a file that was kept.
        function["memories"][n.name]["size"] = fs::file_size(n.path);
        // The conditional yields the member itself, so the assignment goes to flashPath_ or
        // otpPath_.
        if (first) (std::string(n.name) == "flash" ? flashPath_ : otpPath_) = n.path;
    }
    *out = function;
    return true;
}

// Replaces the functions of this model in machine.json and keeps the rest of the file. `devices`
// must not be empty, since the first location becomes location_.
bool GqbFixture::Configure(const std::vector<Device>& devices, std::string* error) {
    if (!root_.ok()) {
        *error = root_.error();
        return false;
    }
    sim::RegisterBuiltinModels();
    locations_.clear();
    const std::string machinePath = root_.path() + "/machine.json";
    // Parses without exceptions; a syntax error gives a discarded value, which is tested next.
    nlohmann::json machine =
        nlohmann::json::parse(testsupport::ReadFile(machinePath), nullptr, false);
    if (machine.is_discarded()) {
        *error = "machine.json does not parse";
        return false;
    }
    eepromPath_.clear();
    flashPath_.clear();
    otpPath_.clear();
    nlohmann::json functions = nlohmann::json::array();
    // Recognizes, by location, the extra functions that the previous call added. They need not be
    // of this model, so the model name alone would not find them.
    auto other = [this](const nlohmann::json& f) {
        return std::find(otherLocations_.begin(), otherLocations_.end(), f.value("location", "")) !=
               otherLocations_.end();
    };
    // Without this filter a reopen would list the devices twice. It needs the previous call's
    // otherLocations_, which is why that list is cleared only further down.
    for (const nlohmann::json& f : machine["functions"])
        if (f.value("model", "") != sim::dev::gqbm::kModelName && !other(f)) functions.push_back(f);
    for (size_t i = 0; i < devices.size(); ++i) {
        nlohmann::json function;
        if (!FunctionOf(devices[i], i == 0, &function, error)) return false;
        locations_.push_back(function["location"].get<std::string>());
        functions.push_back(function);
    }
    otherLocations_.clear();
    for (const nlohmann::json& f : otherFunctions_) {
        functions.push_back(f);
        otherLocations_.push_back(f.value("location", ""));
    }
    location_ = locations_.front();
    machine["functions"] = functions;
    if (!testsupport::WriteFile(machinePath, machine.dump(2))) {
        *error = "cannot write machine.json";
        return false;
    }
    return true;
}

PaxStatus GqbFixture::Open(const Device& device) {
    return OpenAll({device});
}

// Returns the first status that is not success. Adapters opened before a failure stay in handles_
// until Close releases them.
PaxStatus GqbFixture::OpenAll(const std::vector<Device>& devices) {
    Close();
    std::string error;
    if (!Configure(devices, &error)) {
        ADD_FAILURE() << error;
        return PAX_INITIALIZATION_FAILED;
    }
    PaxStatus status = PaxInitializeOs();
    if (status != PAX_SUCCESS) {
        ADD_FAILURE() << "PaxInitializeOs: " << std::hex << status;
        return status;
    }
    // Set after the start has succeeded, so that Close does not shut down an OS layer that never
    // came up.
    started_ = true;
    // The 1 GbE module of the build, or the test-only one when the first device asks for it.
    if (!devices.empty() && !devices[0].realModule) {
        // Must be in place before the first adapter is opened, which is when a module is chosen.
        // The first device decides for the whole list.
        _PaxSetModuleInterfaceForTests(kModuleIndex, &kModule);
        installed_ = true;
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        sim::PciAddress address;
        sim::ParseLocation(locations_[i], &address);
        PaxDeviceLocation location{};
        location.LocationWord = sim::LocationWord(address);
        PaxAdapterHandle handle = nullptr;
        status = PaxInitializeAdapter(location, nullptr, &handle, devices[i].flags);
        // Returned without marking the test as failed, unlike the errors above, so a test can
        // expect an open to be refused.
        if (status != PAX_SUCCESS) return status;
        handles_.push_back(handle);
        if (i == 0) {
            handle_ = handle;
            // Both modules keep the record first in their private block.
            hw_ = static_cast<gqb_hw*>(PaxGetAdapterStructure(handle_)->PrivateData);
        }
    }
    return status;
}

// Goes through the private block, and works for the real module too because the record is at its
// start. The pointer is good until Close; an index without an open adapter gives null.
gqb_hw* GqbFixture::hw(size_t index) const {
    return index < handles_.size() ? &PrivateOf(handles_[index])->hw : nullptr;
}

// Goes by location and not by handle, so a model can be reached even if its adapter did not open.
// The result is null without a machine, for an index out of range, or if another kind of model
// sits there.
sim::dev::GqbController* GqbFixture::model(size_t index) const {
    sim::Machine* machine = sim::ProcessMachine();
    sim::PciAddress address;
    if (machine == nullptr || index >= locations_.size() ||
        !sim::ParseLocation(locations_[index], &address))
        return nullptr;
    return dynamic_cast<sim::dev::GqbController*>(machine->Model(address));
}

// The order matters: adapters are released through the module that opened them, so the module goes
// after them, and the machine they run on goes last. The flags are reset on the way, which makes a
// repeated call harmless.
void GqbFixture::Close() {
    for (PaxAdapterHandle h : handles_) PaxReleaseAdapter(h);
    handles_.clear();
    handle_ = nullptr;
    hw_ = nullptr;
    if (installed_) _PaxSetModuleInterfaceForTests(kModuleIndex, nullptr);
    installed_ = false;
    if (started_) PaxShutdownOs();
    started_ = false;
    sim::UnloadProcessMachine();
}

sim::dev::GqbController* GqbFixture::model() const {
    return model(0);
}

// Reads the first device's file from disk, so it shows what has reached the file and not what the
// model may still hold in memory.
std::vector<uint8_t> GqbFixture::Flash() const {
    const std::string bytes = testsupport::ReadFile(flashPath_);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> GqbFixture::Otp() const {
    const std::string bytes = testsupport::ReadFile(otpPath_);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint16_t> GqbFixture::Words() const {
    const std::string bytes = testsupport::ReadFile(eepromPath_);
    std::vector<uint16_t> words(bytes.size() / 2);
    // The casts keep a signed char from extending its sign. For the bytes 80 12 the low one would
    // otherwise become 0xFF80 and swamp the high one; with them the word is 0x1280.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                         static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return words;
}

// Reports a failure to the test itself, with the spec in the message; the return value just lets
// the caller stop early.
bool GqbFixture::InjectFault(const std::string& spec) {
    std::string error;
    if (model() == nullptr || !model()->InjectFault(spec, &error)) {
        ADD_FAILURE() << "fault " << spec << ": " << error;
        return false;
    }
    return true;
}

// The simulated clock, rounded down to whole microseconds: 1,999 ns give 1.
uint64_t GqbFixture::NowUs() const {
    return sim::Clock::NowNs() / 1000;
}

// Puts the generic functions into all four tables, so it has to run before a test sets entries of
// its own. A failed assertion returns from this function alone, and the caller goes on.
void GqbFixture::GenericTables() {
    ASSERT_EQ(gqb_set_mac_type(hw_), GQB_SUCCESS);
    gqb_init_mac_ops_generic(hw_);
    gqb_init_phy_ops_generic(hw_);
    gqb_init_nvm_ops_generic(hw_);
    gqb_init_mbx_ops_generic(hw_);
    hw_->nvm.write_cycle_ms = 10;
}

// Sets up the NVM by hand as an SPI EEPROM, so a test can choose the geometry without the MAC
// type's own set-up. `words` counts 16-bit words. The entries must follow GenericTables, which
// would overwrite them.
void GqbFixture::UseSpi(uint16_t words, uint16_t addressBits, uint16_t pageSize) {
    GenericTables();
    gqb_nvm_info& nvm = hw_->nvm;
    nvm.type = GQB_NVM_SPI_EEPROM;
    nvm.word_size = words;
    nvm.opcode_bits = 8;
    nvm.delay_usec = 1;
    nvm.address_bits = addressBits;
    nvm.page_size = pageSize;
    nvm.ops.acquire = gqb_acquire_nvm_generic;
    nvm.ops.release = gqb_release_nvm_generic;
    nvm.ops.read = gqb_read_nvm_spi;
    nvm.ops.write = gqb_write_nvm_spi;
    nvm.ops.validate = gqb_validate_nvm_checksum_generic;
    nvm.ops.update = gqb_update_nvm_checksum_generic;
}

// Differs from the SPI set-up in its 3-bit opcodes, its longer delay and the missing page size.
void GqbFixture::UseMicrowire(uint16_t words, uint16_t addressBits) {
    GenericTables();
    gqb_nvm_info& nvm = hw_->nvm;
    nvm.type = GQB_NVM_MICROWIRE_EEPROM;
    nvm.word_size = words;
    nvm.opcode_bits = 3;
    nvm.delay_usec = 50;
    nvm.address_bits = addressBits;
    nvm.ops.acquire = gqb_acquire_nvm_generic;
    nvm.ops.release = gqb_release_nvm_generic;
    nvm.ops.read = gqb_read_nvm_microwire;
    nvm.ops.write = gqb_write_nvm_microwire;
    nvm.ops.validate = gqb_validate_nvm_checksum_generic;
    nvm.ops.update = gqb_update_nvm_checksum_generic;
}

// Swaps just the read function. Writes still go over SPI, so a test can write one way and read
// back the other.
void GqbFixture::UseEerd(uint16_t words, uint16_t addressBits, uint16_t pageSize) {
    UseSpi(words, addressBits, pageSize);
    hw_->nvm.ops.read = gqb_read_nvm_eerd;
}

// Call it after UseSpi, UseMicrowire or UseEerd, because their GenericTables would put the generic
// PHY and MAC functions back. It needs an open machine, since it asks the model for its PHY.
void GqbFixture::UseM88Phy(uint32_t type) {
    gqb_phy_info& phy = hw_->phy;
    phy.type = type;
    // Takes the address from the model's PHY, so that accesses reach it; 1 is used when the model
    // has none.
    phy.addr = model()->phy() ? model()->phy()->address() : 1;
    phy.media_type = GQB_MEDIA_COPPER;
    phy.autoneg_mask = GQB_ALL_SPEEDS_COPPER;
    phy.autoneg_advertised = GQB_ALL_SPEEDS_COPPER;
    phy.reset_delay_us = 100;
    phy.ops.read_reg = gqb_read_phy_reg_m88;
    phy.ops.write_reg = gqb_write_phy_reg_m88;
    phy.ops.commit = gqb_phy_sw_reset_generic;
    phy.ops.reset = gqb_phy_hw_reset_generic;
    phy.ops.check_reset_block = gqb_check_reset_block_generic;
    phy.ops.get_cfg_done = gqb_get_cfg_done_generic;
    phy.ops.force_speed_duplex = gqb_phy_force_speed_duplex_m88;
    phy.ops.check_polarity = gqb_check_polarity_m88;
    phy.ops.get_cable_length = gqb_get_cable_length_m88;
    phy.ops.get_info = gqb_get_phy_info_m88;
    // The MAC side has to match the PHY side: these entries lead link set-up and link checks to
    // the copper functions, which in turn use the PHY entries above.
    hw_->mac.autoneg = true;
    hw_->mac.ops.setup_physical_interface = gqb_setup_copper_link_generic;
    hw_->mac.ops.check_for_link = gqb_check_for_copper_link_generic;
    hw_->mac.ops.get_link_up_info = gqb_get_speed_and_duplex_copper_generic;
    hw_->mac.ops.setup_link = gqb_setup_link_generic;
}

}  // namespace gqbtest
