/*
 * Runs the library against a simulated machine described by files in the test's root directory.
 * Open builds a flash image, writes it out and hands over to Start, which puts the adapter's
 * function into machine.json, starts the library and opens the adapter. Close undoes as much of
 * that as was reached, going by handle_ and started_. The model logs the admin commands it
 * receives, and seen_ marks how far a test has read that log.
 */
#include "tests/pax/module7/hqd_fixture.h"

#include <cstring>

#include "platform/sim/description.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/machine.h"
#include "tests/support/temp_root.h"

namespace hqdtest {

// Setup problems are recorded as test failures, whereas a status from the library is just
// returned, so a test can expect an adapter to fail to open.
PaxStatus HqdModuleTest::Open(const Board& board) {
    if (!root_.ok()) {
        ADD_FAILURE() << root_.error();
        return PAX_INITIALIZATION_FAILED;
    }
    sim::RegisterBuiltinModels();
    const sim::dev::SpiFlashPart* part = sim::dev::FindSpiFlashPart(board.part);
    if (part == nullptr) {
        ADD_FAILURE() << "no flash part " << board.part;
        return PAX_INITIALIZATION_FAILED;
    }
    sim::dev::HqdImageSettings settings = board.image;
    // The model gets the same params in Start, so taking the size code from them keeps image and
    // device in agreement.
    settings.srSizeCode = board.params.value("sr_size_code", settings.srSizeCode);
    image_ = sim::dev::MakeHqdImage(part->size, settings);
    // Patches go in after the image is built and so override it. Keys count 16-bit words: word
    // 0x10 is at byte 0x20.
    for (const auto& [word, value] : board.words) std::memcpy(&image_[word * 2], &value, 2);
    if (!testsupport::WriteFile(root_.path() + "/nvm/hqd-flash.bin",
                                std::string(image_.begin(), image_.end()))) {
        ADD_FAILURE() << "cannot write the flash image";
        return PAX_INITIALIZATION_FAILED;
    }
    return Start(board);
}

// The flash file is not rewritten, so the board's words and image settings have no effect here;
// its vendor, params, faults, part and flags do.
PaxStatus HqdModuleTest::Reopen(const Board& board) {
    Close();
    return Start(board);
}

PaxStatus HqdModuleTest::Start(const Board& board) {
    const std::string machinePath = root_.path() + "/machine.json";
    nlohmann::json machine =
        nlohmann::json::parse(testsupport::ReadFile(machinePath), nullptr, false);
    nlohmann::json function = sim::dev::HqdExampleFunction();
    function["location"] = kLocation;
    function["vendor"] = board.vendor;
    function["params"] = board.params;
    function["faults"] = board.faults;
    function["memories"]["flash"]["part"] = board.part;
    function["memories"]["flash"]["size"] = sim::dev::FindSpiFlashPart(board.part)->size;
    function["memories"]["flash"]["file"] = "nvm/hqd-flash.bin";
    // Any earlier entry at this location is dropped, so a restart replaces the function instead of
    // adding a second one.
    nlohmann::json functions = nlohmann::json::array();
    for (const auto& f : machine["functions"])
        if (f.value("location", "") != kLocation) functions.push_back(f);
    functions.push_back(function);
    machine["functions"] = functions;
    if (!testsupport::WriteFile(machinePath, machine.dump(2))) {
        ADD_FAILURE() << "cannot write machine.json";
        return PAX_INITIALIZATION_FAILED;
    }
    PaxStatus status = PaxInitializeOs();
    if (status != PAX_SUCCESS) return status;
    started_ = true;
    sim::PciAddress address;
    sim::ParseLocation(kLocation, &address);
    PaxDeviceLocation location{};
    location.LocationWord = sim::LocationWord(address);
    status = PaxInitializeAdapter(location, nullptr, &handle_, board.flags);
    if (status != PAX_SUCCESS) handle_ = nullptr;
    // Commands sent while opening count as seen, which leaves NewCommands with those the test
    // causes.
    seen_ = model() != nullptr ? model()->Commands().size() : 0;
    return status;
}

// The adapter is released before the library shuts down, and the machine goes last because both
// may still reach it. Calling this twice is harmless to the first two steps, as their markers are
// reset.
void HqdModuleTest::Close() {
    if (handle_ != nullptr) PaxReleaseAdapter(handle_);
    handle_ = nullptr;
    if (started_) PaxShutdownOs();
    started_ = false;
    sim::UnloadProcessMachine();
}

sim::dev::HqdAdapter* HqdModuleTest::model() const {
    sim::Machine* machine = sim::ProcessMachine();
    sim::PciAddress address;
    if (machine == nullptr || !sim::ParseLocation(kLocation, &address)) return nullptr;
    return dynamic_cast<sim::dev::HqdAdapter*>(machine->Model(address));
}

// Returns copies and moves the mark: with seen_ at 10 and 12 logged, it gives the last two, and an
// immediate second call gives none. Needs a loaded model.
std::vector<sim::dev::HqdAdapter::Command> HqdModuleTest::NewCommands() {
    const auto& all = model()->Commands();
    std::vector<sim::dev::HqdAdapter::Command> fresh(all.begin() + static_cast<long>(seen_),
                                                     all.end());
    seen_ = all.size();
    return fresh;
}

// Reads the image as Open built it; FlashWord reads the model's present contents, so comparing
// them shows what was changed.
uint16_t HqdModuleTest::ImageWord(uint32_t word) const {
    uint16_t value;
    std::memcpy(&value, &image_[word * 2], 2);
    return value;
}

uint16_t HqdModuleTest::Length(const sim::dev::HqdAdapter::Command& c) {
    uint16_t v;
    std::memcpy(&v, c.params + 2, 2);
    return v;
}

uint32_t HqdModuleTest::Offset(const sim::dev::HqdAdapter::Command& c) {
    uint32_t v;
    std::memcpy(&v, c.params + 4, 4);
    return v;
}

uint16_t FlashWord(const sim::dev::HqdAdapter* model, uint32_t word) {
    uint16_t value;
    std::memcpy(&value, model->Flash() + word * 2, 2);
    return value;
}

}  // namespace hqdtest
