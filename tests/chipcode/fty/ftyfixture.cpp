/*
 * Builds a simulated machine as files under a test root, opens one adapter on it through the
 * library and takes it all down again. Open writes the flash image and the machine description,
 * then leaves the start of the library and the opening to Reopen; OpenAgain changes just the
 * adapter handle while library and machine keep running. The handle, the started flag and the
 * location are kept between the calls, and Close uses the first two to undo what was really
 * started. StartChipCode needs an open adapter. NewCommands counts from a mark that Reopen sets
 * after the open.
 */
#include "tests/chipcode/fty/ftyfixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_common.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "platform/sim/clock.h"
#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/devices/eeprom_phy.h"
#include "platform/sim/machine.h"
#include "tests/support/temp_root.h"

namespace ftytest {

fty_hw* HwOf(PaxAdapterHandle handle) {
    return handle == nullptr ? nullptr : _PaxFtyHwOf(handle);
}

void Wait(uint32_t milliseconds) {
    PaxSleepMilliseconds(milliseconds);
}

uint64_t NowMs() {
    return sim::Clock::NowNs() / 1'000'000;
}

// Trouble in building the machine marks the test as failed at once, even if the caller ignores the
// returned status.
PaxStatus FtyFixture::Open(const Adapter& adapter) {
    if (!root_.ok()) {
        ADD_FAILURE() << root_.error();
        return PAX_INITIALIZATION_FAILED;
    }
    sim::RegisterBuiltinModels();
    const std::string machinePath = root_.path() + "/machine.json";
    nlohmann::json machine =
        nlohmann::json::parse(testsupport::ReadFile(machinePath), nullptr, false);
    nlohmann::json function = sim::dev::FtyExampleFunction(adapter.deviceId);
    char location[16];
    std::snprintf(location, sizeof location, "0000:20:00.%u", adapter.function);
    location_ = location;
    function["location"] = location_;
    // Parameters are merged key by key, so those a test does not name keep the example's values;
    // the fault list is replaced as a whole.
    for (const auto& [key, value] : adapter.params.items()) function["params"][key] = value;
    function["faults"] = adapter.faults;
    nlohmann::json& flash = function["memories"]["flash"];
    if (!adapter.flashPart.empty()) {
        flash["part"] = adapter.flashPart;
        // Part and size change together and before the image is made, because the image maker is
        // given this description.
        flash["size"] = sim::dev::FindSpiFlashPart(adapter.flashPart)->size;
    }
    flash["file"] = "nvm/fty-flash.bin";
    // The board with the external PHY keeps that PHY's EEPROM in a memory of its own.
    if (adapter.deviceId == FTY_DEVID_PHYEEPROM)
        function["memories"]["phy_eeprom"] = {{"file", "nvm/fty-phy_eeprom.bin"},
                                              {"size", sim::dev::eephy::kEepromBytes}};
    // An image from the test is written as it stands; the model's maker runs just when there is
    // none.
    std::vector<uint8_t> image = adapter.image;
    std::string error;
    if (image.empty() &&
        !sim::FindModel(sim::dev::fty::kModelName)->makeImage("flash", function, &image, &error)) {
        ADD_FAILURE() << "image: " << error;
        return PAX_INITIALIZATION_FAILED;
    }
    if (adapter.deviceId == FTY_DEVID_PHYEEPROM &&
        !testsupport::WriteFile(root_.path() + "/nvm/fty-phy_eeprom.bin",
                                std::string(sim::dev::eephy::kEepromBytes, '\xFF'))) {
        ADD_FAILURE() << "cannot write the PHY's EEPROM";
        return PAX_INITIALIZATION_FAILED;
    }
    flashPath_ = root_.path() + "/nvm/fty-flash.bin";
    openFlags_ = adapter.openFlags;
    if (!testsupport::WriteFile(flashPath_, std::string(image.begin(), image.end()))) {
        ADD_FAILURE() << "cannot write the flash image";
        return PAX_INITIALIZATION_FAILED;
    }
    // An entry at the same location is dropped first, so a second Open at 0000:20:00.0 replaces
    // the adapter instead of listing it twice. Functions at other locations stay.
    nlohmann::json functions = nlohmann::json::array();
    for (const auto& f : machine["functions"])
        if (f.value("location", "") != location_) functions.push_back(f);
    functions.push_back(function);
    machine["functions"] = functions;
    if (!testsupport::WriteFile(machinePath, machine.dump(2))) {
        ADD_FAILURE() << "cannot write machine.json";
        return PAX_INITIALIZATION_FAILED;
    }
    sim::PciAddress address;
    sim::ParseLocation(location_, &address);
    locationWord_ = sim::LocationWord(address);
    return Reopen();
}

PaxStatus FtyFixture::Reopen() {
    // Close does nothing harmful when nothing is open, so this serves both the first open and a
    // later one.
    Close();
    PaxStatus status = PaxInitializeOs();
    if (status != PAX_SUCCESS) {
        ADD_FAILURE() << "PaxInitializeOs: " << std::hex << status;
        return status;
    }
    // Set after the library has started, so that Close does not shut down one that failed to
    // start.
    started_ = true;
    PaxDeviceLocation location{};
    location.LocationWord = locationWord_;
    status = PaxInitializeAdapter(location, nullptr, &handle_, openFlags_);
    // A refused open is returned without failing the test, since a test may expect it. The handle
    // is cleared so that Close and hw() do not use it.
    if (status != PAX_SUCCESS) handle_ = nullptr;
    // Commands sent by the open itself are counted as seen, so NewCommands starts with what the
    // test causes.
    seenCommands_ = model() != nullptr ? model()->Commands().size() : 0;
    return status;
}

// The command mark is not moved, so commands of the release and of the new open appear in the next
// NewCommands. The flags are not stored either: a later Reopen uses those given to Open.
PaxStatus FtyFixture::OpenAgain(uint32_t flags) {
    if (handle_ != nullptr) PaxReleaseAdapter(handle_);
    handle_ = nullptr;
    PaxDeviceLocation location{};
    location.LocationWord = locationWord_;
    PaxStatus status = PaxInitializeAdapter(location, nullptr, &handle_, flags);
    if (status != PAX_SUCCESS) handle_ = nullptr;
    return status;
}

void FtyFixture::Close() {
    if (handle_ != nullptr) {
        // Queues a test started through the chip code itself are not the module's to stop.
        PaxFtyAdapter* p = _PaxFtyPrivateOf(handle_);
        // The queues live in the adapter's record, so they have to be shut down before the
        // release. A nonzero count on either queue means it was set up.
        if (p != nullptr && p->AdminQRunning == 0 &&
            (p->Hw.aq.asq.count != 0 || p->Hw.aq.arq.count != 0))
            fty_aq_shutdown_queues(&p->Hw);
        PaxReleaseAdapter(handle_);
    }
    // Handle and flag are reset so that a second call, such as TearDown after a test's own Close,
    // finds nothing left to undo. The machine goes last, after the adapter and the library that
    // work on it.
    handle_ = nullptr;
    if (started_) PaxShutdownOs();
    started_ = false;
    sim::UnloadProcessMachine();
}

int32_t FtyFixture::StartChipCode(bool tools_queue) {
    int32_t status = fty_init_shared_code(hw());
    if (status != FTY_SUCCESS) return status;
    // The choice of queue has to be in the record before the queues are set up.
    hw()->aq.use_tools_queue = tools_queue ? 1 : 0;
    return fty_aq_init_queues(hw());
}

// Looked up afresh on each call, because Close unloads the machine and a kept pointer would
// dangle. The result is null with no machine loaded, before the first Open, or when the device
// there is of another model.
sim::dev::FtyAdapter* FtyFixture::model() const {
    sim::Machine* machine = sim::ProcessMachine();
    sim::PciAddress address;
    if (machine == nullptr || !sim::ParseLocation(location_, &address)) return nullptr;
    return dynamic_cast<sim::dev::FtyAdapter*>(machine->Model(address));
}

std::vector<uint8_t> FtyFixture::Flash() const {
    const std::string bytes = testsupport::ReadFile(flashPath_);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool FtyFixture::InjectFault(const std::string& spec) {
    std::string error;
    if (model() == nullptr || !model()->InjectFault(spec, &error)) {
        ADD_FAILURE() << "fault " << spec << ": " << error;
        return false;
    }
    return true;
}

std::vector<fty_aq_desc> FtyFixture::NewCommands() {
    // The model logs its own descriptors; the tests read them as the chip code sent them (one
    // 32-byte layout, which fty_model_constants_test.cpp holds the two to).
    const std::vector<sim::dev::fty::AqDesc> all = model()->Commands();
    // The smaller of the two counts keeps the unsigned subtraction from wrapping: 7 logged and 5
    // seen give 2 new ones, copied from index 5, while 3 logged and 5 seen give none.
    std::vector<fty_aq_desc> fresh(all.size() - std::min(all.size(), seenCommands_));
    static_assert(sizeof(fty_aq_desc) == sizeof(sim::dev::fty::AqDesc));
    if (!fresh.empty())
        std::memcpy(fresh.data(), all.data() + seenCommands_, fresh.size() * sizeof(fty_aq_desc));
    seenCommands_ = all.size();
    return fresh;
}

}  // namespace ftytest
