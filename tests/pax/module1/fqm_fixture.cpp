/*
 * Builds a simulated machine on disk for each test, starts the library on it and opens the
 * controller. TryOpen does the whole path: it closes the previous session, describes the
 * controller as JSON, writes the memory images and machine.json under the test root, then
 * initialises the library and the adapter. Open turns a bad status into a test failure, while
 * OpenAgain replaces only the adapter handle and keeps the machine running. The handle and the
 * started flag record how far the set-up got, and Close uses them to undo just that much.
 */
#include "tests/pax/module1/fqm_fixture.h"

#include <cstdio>
#include <filesystem>

#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/machine.h"
#include "tests/support/temp_root.h"

namespace fqmtest {

namespace {

// Functions 0 and 1 of the same PCI device. TryOpen owns both places in machine.json and replaces
// whatever it finds there.
constexpr const char* kLocation = "0000:24:00.0";
constexpr const char* kPeerLocation = "0000:24:00.1";

// Four digits are a minimum, not a limit: 1 becomes 0x0001 and 65536 becomes 0x10000. The longest
// result, 0x and eight digits, fits the buffer.
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

}  // namespace

// A set-up step that fails records a test failure as well as returning a status. The adapter's own
// open status is only returned, so a test can expect a refusal.
PaxStatus FqmTest::TryOpen(const FqmSpec& spec, uint32_t flags) {
    Close();
    if (!root_.ok()) {
        ADD_FAILURE() << root_.error();
        return PAX_INVALID_PARAMETER;
    }
    sim::RegisterBuiltinModels();
    const sim::ModelInfo* info = sim::FindModel(sim::dev::fqm::kModelName);
    if (info == nullptr) {
        ADD_FAILURE() << "no model fqm-vanta";
        return PAX_INVALID_PARAMETER;
    }
    // The doubled braces matter: nlohmann reads a list of string-led pairs as an object, whereas a
    // single pair in one set of braces would become a two-element array.
    nlohmann::json f = {
        {"location", kLocation},
        {"model", sim::dev::fqm::kModelName},
        {"vendor", Hex(PAX_VENDOR_ID)},
        {"device", Hex(spec.device)},
        {"subsystem_vendor", Hex(spec.subsystemVendor)},
        {"subsystem", Hex(spec.subsystem)},
        {"revision", spec.revision},
        {"class", "0x020000"},
        {"bars", nlohmann::json::array()},
        {"params", {{"mac", spec.mac}}},
        {"memories", {{"eeprom", {{"part", spec.part}}}}},
        {"faults", spec.faults},
    };
    if (spec.memoryBar)
        f["bars"].push_back(
            {{"index", 0}, {"kind", "mem32"}, {"size", Hex(sim::dev::fqm::kBar0Size)}});
    f["bars"].push_back({{"index", 1}, {"kind", "io"}, {"size", Hex(sim::dev::fqm::kBar1Size)}});
    // Merged after the defaults, so an entry named mac here would replace spec.mac. It also has to
    // precede makeImage, which is handed this description.
    for (const auto& [key, value] : spec.params.items()) f["params"][key] = value;
    const sim::dev::ParallelFlashPart* flash = nullptr;
    if (!spec.flashPart.empty()) {
        flash = sim::dev::FindParallelFlashPart(spec.flashPart);
        if (flash == nullptr) {
            ADD_FAILURE() << "no flash part " << spec.flashPart;
            return PAX_INVALID_PARAMETER;
        }
        f["bars"].push_back({{"index", 2}, {"kind", "mem32"}, {"size", flash->size}});
        f["memories"]["flash"] = {
            {"part", spec.flashPart}, {"size", flash->size}, {"file", "nvm/fqm-flash.bin"}};
    }
    std::vector<uint8_t> image;
    std::string why;
    // The image size is known only once the image is made, so the file and size entries are added
    // afterwards.
    if (!info->makeImage("eeprom", f, &image, &why)) {
        ADD_FAILURE() << why;
        return PAX_INVALID_PARAMETER;
    }
    std::filesystem::create_directories(root_.path() + "/nvm");
    f["memories"]["eeprom"]["file"] = "nvm/fqm-eeprom.bin";
    f["memories"]["eeprom"]["size"] = image.size();
    const std::string machinePath = root_.path() + "/machine.json";
    // The false turns off exceptions: bad JSON gives a discarded value, which the next condition
    // tests before it writes any image. The flash file starts out filled with 0xFF, the erased
    // state.
    nlohmann::json machine =
        nlohmann::json::parse(testsupport::ReadFile(machinePath), nullptr, false);
    if (machine.is_discarded() ||
        !testsupport::WriteFile(root_.path() + "/nvm/fqm-eeprom.bin",
                                std::string(image.begin(), image.end())) ||
        (flash != nullptr && !testsupport::WriteFile(root_.path() + "/nvm/fqm-flash.bin",
                                                     std::string(flash->size, '\xFF')))) {
        ADD_FAILURE() << "cannot write the machine";
        return PAX_INVALID_PARAMETER;
    }
    // Other devices in the machine are kept. Dropping both of our locations lets a test open
    // repeatedly without duplicates, and removes the peer of an earlier cabled run.
    nlohmann::json functions = nlohmann::json::array();
    for (const auto& existing : machine["functions"])
        if (existing.value("location", "") != kLocation &&
            existing.value("location", "") != kPeerLocation)
            functions.push_back(existing);
    if (spec.cabled) {
        // A second controller at the other end of the cable, with its own EEPROM and address.
        nlohmann::json peer = f;
        // The peer is a copy of the controller's description, so its address must be changed
        // before its EEPROM image is made. Faults are cleared to confine them to the controller
        // under test.
        peer["location"] = kPeerLocation;
        peer["faults"] = nlohmann::json::array();
        peer["params"]["mac"] = kPeerMac;
        peer["params"]["peer"] = kLocation;
        peer["memories"].erase("flash");
        peer["memories"]["eeprom"]["file"] = "nvm/fqm-peer-eeprom.bin";
        std::vector<uint8_t> peerImage;
        if (!info->makeImage("eeprom", peer, &peerImage, &why) ||
            !testsupport::WriteFile(root_.path() + "/nvm/fqm-peer-eeprom.bin",
                                    std::string(peerImage.begin(), peerImage.end()))) {
            ADD_FAILURE() << "cannot write the peer's EEPROM " << why;
            return PAX_INVALID_PARAMETER;
        }
        f["params"]["peer"] = kPeerLocation;
        functions.push_back(peer);
    }
    functions.push_back(f);
    machine["functions"] = functions;
    if (!testsupport::WriteFile(machinePath, machine.dump(2))) {
        ADD_FAILURE() << "cannot write machine.json";
        return PAX_INVALID_PARAMETER;
    }
    const PaxStatus started = PaxInitializeOs();
    if (started != PAX_SUCCESS) {
        ADD_FAILURE() << "start: " << std::hex << started;
        return started;
    }
    // Set before the adapter is opened, so that Close shuts the library down even when the open
    // fails.
    started_ = true;
    const PaxStatus opened = PaxInitializeAdapter(Location(), nullptr, &handle_, flags);
    if (opened != PAX_SUCCESS) handle_ = nullptr;
    return opened;
}

bool FqmTest::Open(const FqmSpec& spec, uint32_t flags) {
    const PaxStatus opened = TryOpen(spec, flags);
    if (opened != PAX_SUCCESS) ADD_FAILURE() << "open: " << std::hex << opened;
    return opened == PAX_SUCCESS;
}

// The library is not restarted, so device state set between two opens is still there: the flash
// tests write the expansion ROM register and then reopen with other flags.
PaxStatus FqmTest::OpenAgain(uint32_t flags) {
    if (handle_ != nullptr) PaxReleaseAdapter(handle_);
    handle_ = nullptr;
    const PaxStatus opened = PaxInitializeAdapter(Location(), nullptr, &handle_, flags);
    if (opened != PAX_SUCCESS) handle_ = nullptr;
    return opened;
}

// The adapter is released while the library is still up, and the machine goes last because both
// work on it. Clearing the handle and the flag makes a second call harmless, as when a test closes
// and TearDown follows.
void FqmTest::Close() {
    if (handle_ != nullptr) PaxReleaseAdapter(handle_);
    handle_ = nullptr;
    if (started_) PaxShutdownOs();
    started_ = false;
    sim::UnloadProcessMachine();
}

PaxDeviceLocation FqmTest::Location(bool peer) const {
    sim::PciAddress address;
    sim::ParseLocation(peer ? kPeerLocation : kLocation, &address);
    PaxDeviceLocation location{};
    location.LocationWord = sim::LocationWord(address);
    return location;
}

// Gives null when no machine is loaded or the device is of another type. The machine holds the
// object, so fetch it again after a reopen instead of keeping the pointer across Close.
sim::dev::fqm::FqmController* FqmTest::model() const {
    sim::Machine* machine = sim::ProcessMachine();
    sim::PciAddress address;
    if (machine == nullptr || !sim::ParseLocation(kLocation, &address)) return nullptr;
    return dynamic_cast<sim::dev::fqm::FqmController*>(machine->Model(address));
}

}  // namespace fqmtest
