/*
 * Builds a simulated machine on disk for a test, starts the library on it and keeps one adapter
 * open. Open merges the test's settings into the example function, writes the flash and EEPROM
 * images and machine.json under root_, starts the library and leaves the adapter's own opening to
 * OpenAgain. Close undoes this in reverse order and may run twice, since tests call it between
 * cases and TearDown calls it again. model() and Eeprom() look past the library at the simulated
 * device itself.
 */
#include "tests/pax/module2/tqm_fixture.h"

#include "platform/sim/device.h"
#include "platform/sim/machine.h"
#include "tests/support/temp_root.h"

namespace tqmtest {

std::vector<uint16_t> ModelImage(uint16_t deviceId) {
    return ModelImageOf(sim::dev::TqbExampleFunction(deviceId));
}

std::vector<uint16_t> ModelImageOf(const nlohmann::json& function) {
    sim::RegisterBuiltinModels();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!sim::FindModel(sim::dev::tqb::kModelName)->makeImage("eeprom", function, &bytes, &error))
        ADD_FAILURE() << "image: " << error;
    std::vector<uint16_t> words(bytes.size() / 2);
    // Words are stored low byte first: bytes 02 7A become 0x7A02. Open writes them back in the
    // same order.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return words;
}

void FixChecksum(std::vector<uint16_t>* words) {
    uint16_t sum = 0;
    // The vector must hold at least 64 words. Sum and difference both wrap at 16 bits: a sum of
    // 0xC000 gives 0xFABA, and together they make 0x1BABA, whose low word is 0xBABA.
    for (int i = 0; i < 63; ++i) sum = static_cast<uint16_t>(sum + (*words)[i]);
    (*words)[63] = static_cast<uint16_t>(0xBABA - sum);
}

PaxStatus TqmFixture::Open(const Adapter& adapter) {
    if (!root_.ok()) {
        ADD_FAILURE() << root_.error();
        return PAX_INITIALIZATION_FAILED;
    }
    sim::RegisterBuiltinModels();
    const std::string machinePath = root_.path() + "/machine.json";
    nlohmann::json machine =
        nlohmann::json::parse(testsupport::ReadFile(machinePath), nullptr, false);
    nlohmann::json function = sim::dev::TqbExampleFunction(adapter.deviceId);
    function["location"] = location_;
    // Named params replace the example's one by one and the rest stay, while the fault list is
    // replaced as a whole.
    for (const auto& [key, value] : adapter.params.items()) function["params"][key] = value;
    function["faults"] = adapter.faults;
    if (!adapter.ioBar) function["bars"].erase(2);
    function["memories"]["eeprom"]["file"] = "nvm/tqb-eeprom.bin";
    function["memories"]["flash"]["file"] = "nvm/tqb-flash.bin";
    if (!adapter.flashPart.empty()) {
        const sim::dev::ParallelFlashPart* part =
            sim::dev::FindParallelFlashPart(adapter.flashPart);
        function["memories"]["flash"]["part"] = adapter.flashPart;
        function["memories"]["flash"]["size"] = part != nullptr ? part->size : 0;
        for (auto& bar : function["bars"])
            if (bar["index"] == 1) bar["size"] = part != nullptr ? part->size : 0;
    }
    // Every open starts from an erased flash.
    const uint64_t flashBytes = function["memories"]["flash"]["size"].get<uint64_t>();
    if (!testsupport::WriteFile(root_.path() + "/nvm/tqb-flash.bin",
                                std::string(flashBytes, '\xFF'))) {
        ADD_FAILURE() << "cannot write the flash image";
        return PAX_INITIALIZATION_FAILED;
    }
    // Built only now, so that the image is made from the function with the test's params in it.
    // Words a test supplies are written unchanged, so their checksum is the test's concern.
    std::vector<uint16_t> words = adapter.eeprom.empty() ? ModelImageOf(function) : adapter.eeprom;
    std::string bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<char>(w & 0xFF));
        bytes.push_back(static_cast<char>(w >> 8));
    }
    if (!testsupport::WriteFile(root_.path() + "/nvm/tqb-eeprom.bin", bytes)) {
        ADD_FAILURE() << "cannot write the EEPROM image";
        return PAX_INITIALIZATION_FAILED;
    }
    nlohmann::json functions = nlohmann::json::array();
    // A test may open several times on one root_, and machine.json then still lists the adapters
    // of the last case. Both locations are dropped, so none is listed twice and a peer does not
    // outlive its cabled case.
    for (const auto& f : machine["functions"])
        if (f.value("location", "") != location_ && f.value("location", "") != kPeerLocation)
            functions.push_back(f);
    if (adapter.cabled) {
        // A second port at the other end of the cable, with its own memories and address.
        nlohmann::json peer = function;
        peer["location"] = kPeerLocation;
        peer["faults"] = nlohmann::json::array();
        peer["params"]["mac"] = kPeerMac;
        peer["params"]["peer"] = location_;
        peer["memories"]["eeprom"]["file"] = "nvm/tqb-peer-eeprom.bin";
        peer["memories"]["flash"]["file"] = "nvm/tqb-peer-flash.bin";
        function["params"]["peer"] = kPeerLocation;
        std::string peerBytes;
        // The peer's image always comes from the model, after its address is set; adapter.eeprom
        // and the test's faults apply to the first port alone.
        for (uint16_t w : ModelImageOf(peer)) {
            peerBytes.push_back(static_cast<char>(w & 0xFF));
            peerBytes.push_back(static_cast<char>(w >> 8));
        }
        if (!testsupport::WriteFile(root_.path() + "/nvm/tqb-peer-eeprom.bin", peerBytes) ||
            !testsupport::WriteFile(root_.path() + "/nvm/tqb-peer-flash.bin",
                                    std::string(flashBytes, '\xFF'))) {
            ADD_FAILURE() << "cannot write the peer's memories";
            return PAX_INITIALIZATION_FAILED;
        }
        functions.push_back(peer);
    }
    functions.push_back(function);
    machine["functions"] = functions;
    if (!testsupport::WriteFile(machinePath, machine.dump(2))) {
        ADD_FAILURE() << "cannot write machine.json";
        return PAX_INITIALIZATION_FAILED;
    }
    PaxStatus status = PaxInitializeOs();
    if (status != PAX_SUCCESS) {
        ADD_FAILURE() << "PaxInitializeOs: " << std::hex << status;
        return status;
    }
    // Set before the adapter is opened, so that Close shuts the library down even when that open
    // fails.
    started_ = true;
    return OpenAgain(adapter.openFlags);
}

PaxDeviceLocation TqmFixture::location(bool peer) const {
    sim::PciAddress address;
    sim::ParseLocation(peer ? kPeerLocation : location_, &address);
    PaxDeviceLocation location{};
    location.LocationWord = sim::LocationWord(address);
    return location;
}

PaxStatus TqmFixture::OpenAgain(uint32_t flags) {
    if (handle_ != nullptr) PaxReleaseAdapter(handle_);
    handle_ = nullptr;
    const PaxStatus status = PaxInitializeAdapter(location(), nullptr, &handle_, flags);
    if (status != PAX_SUCCESS) handle_ = nullptr;
    return status;
}

void TqmFixture::Close() {
    if (handle_ != nullptr) PaxReleaseAdapter(handle_);
    handle_ = nullptr;
    if (started_) PaxShutdownOs();
    started_ = false;
    sim::UnloadProcessMachine();
}

// Null when no machine is loaded or the device at this location is of another type. Looked up anew
// on each call, since Close unloads the machine and a kept pointer would not follow the next Open.
sim::dev::TqbAdapter* TqmFixture::model() const {
    sim::Machine* machine = sim::ProcessMachine();
    sim::PciAddress address;
    if (machine == nullptr || !sim::ParseLocation(location_, &address)) return nullptr;
    return dynamic_cast<sim::dev::TqbAdapter*>(machine->Model(address));
}

std::vector<uint16_t> TqmFixture::Eeprom() const {
    std::vector<uint16_t> words;
    if (model() == nullptr) return words;
    for (uint32_t i = 0; i < 64; ++i) words.push_back(model()->eeprom()->Word(i));
    return words;
}

}  // namespace tqmtest
