// The fixture of the iWARP family tests: the example machine with the adapter's two ports added
// (one function each, sharing the adapter's EEPROM file), the library started on it, and the
// ports opened through the core as the update library opens them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/devices/wrp/wrp_model.h"
#include "platform/sim/machine.h"
#include "tests/pax/paxtestroot.h"
#include "tests/support/temp_root.h"

namespace wrptest {

namespace wrp = sim::dev::wrp;

// EEPROM words as the file holds them (little-endian).
inline std::vector<uint8_t> Bytes(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    return bytes;
}

constexpr uint32_t kUpdateFlags = 0x68000020;
// The update library's flags with the transmit/receive path, as the diagnostics open a port.
constexpr uint32_t kStartFlags = kUpdateFlags | 0x80000000u;
constexpr const char* kBus = "0000:31:00.";

inline std::string LocationOf(uint32_t port) {
    return kBus + std::to_string(port);
}

class WrpModule : public ::testing::Test {
  protected:
    // The example machine with the adapter's two ports added, each a function of `deviceId`,
    // and the library started on it.
    void SetUp() override { Start(wrp::kDeviceIdDual); }
    void TearDown() override { Stop(); }

    void Start(uint16_t deviceId) {
        ASSERT_TRUE(root_.ok()) << root_.error();
        sim::RegisterBuiltinModels();
        const std::string path = root_.path() + "/machine.json";
        nlohmann::json machine = nlohmann::json::parse(testsupport::ReadFile(path), nullptr, false);
        nlohmann::json functions = nlohmann::json::array();
        for (const auto& f : machine["functions"])
            if (f.value("location", "").rfind(kBus, 0) != 0) functions.push_back(f);
        // The two ports share the adapter's one EEPROM.
        nlohmann::json first = wrp::WrpExampleFunction(deviceId);
        first["params"]["mac"] = "02:7a:5e:3d:10:fe";
        for (const auto& [key, value] : params_.items()) first["params"][key] = value;
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(sim::FindModel(wrp::kModelName)->makeImage("eeprom", first, &image, &error))
            << error;
        if (!eeprom_.empty()) image = eeprom_;
        std::filesystem::create_directories(root_.path() + "/nvm");
        eepromPath_ = root_.path() + "/" + first["memories"]["eeprom"]["file"].get<std::string>();
        ASSERT_TRUE(testsupport::WriteFile(eepromPath_, std::string(image.begin(), image.end())));
        // And their one flash.
        std::vector<uint8_t> flash = flash_.empty() ? wrp::MakeFlashImage() : flash_;
        flashPath_ = root_.path() + "/" + first["memories"]["flash"]["file"].get<std::string>();
        ASSERT_TRUE(testsupport::WriteFile(flashPath_, std::string(flash.begin(), flash.end())));
        for (uint32_t port = 0; port < 2; ++port) {
            nlohmann::json function = first;
            for (const auto& [key, value] : portParams_[port].items())
                function["params"][key] = value;
            function["location"] = LocationOf(port);
            functions.push_back(function);
        }
        machine["functions"] = functions;
        ASSERT_TRUE(testsupport::WriteFile(path, machine.dump(2)));
        ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
        started_ = true;
    }
    void Stop() {
        for (PaxAdapterHandle& h : handles_) {
            if (h != nullptr) {
                EXPECT_EQ(PaxReleaseAdapter(h), PAX_SUCCESS);
            }
        }
        handles_[0] = handles_[1] = nullptr;
        if (started_) PaxShutdownOs();
        started_ = false;
        sim::UnloadProcessMachine();
    }

    // The machine made again with the params as they are now.
    void Restart() {
        Stop();
        Start(wrp::kDeviceIdDual);
    }
    // A port opened with the transmit/receive path and started; null (with a failure) when
    // either step fails.
    PaxAdapterHandle StartedPort(uint32_t port) {
        if (Open(port, kStartFlags) != PAX_SUCCESS) {
            ADD_FAILURE() << "port " << port << " does not open";
            return nullptr;
        }
        const PaxStatus status = PaxStartAdapter(handles_[port]);
        EXPECT_EQ(status, PAX_SUCCESS) << "port " << port;
        return handles_[port];
    }

    static PaxDeviceLocation Location(uint32_t port) {
        sim::PciAddress address;
        sim::ParseLocation(LocationOf(port), &address);
        PaxDeviceLocation location{};
        location.LocationWord = sim::LocationWord(address);
        return location;
    }
    PaxStatus Open(uint32_t port, uint32_t flags = kUpdateFlags) {
        return PaxInitializeAdapter(Location(port), nullptr, &handles_[port], flags);
    }
    PaxAdapterHandle Opened(uint32_t port) {
        if (handles_[port] == nullptr) {
            EXPECT_EQ(Open(port), PAX_SUCCESS);
        }
        return handles_[port];
    }
    static wrp::WrpAdapter* Model(uint32_t port) {
        sim::PciAddress address;
        sim::ParseLocation(LocationOf(port), &address);
        return dynamic_cast<wrp::WrpAdapter*>(sim::ProcessMachine()->Model(address));
    }

    // The flash as the file holds it now.
    std::vector<uint8_t> FlashFile() const {
        const std::string bytes = testsupport::ReadFile(flashPath_);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    // The EEPROM word as the file holds it now.
    uint16_t FileWord(uint32_t word) const {
        const std::string bytes = testsupport::ReadFile(eepromPath_);
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * word]) |
                                     static_cast<uint8_t>(bytes[2 * word + 1]) << 8);
    }

    paxtest::Root root_;
    nlohmann::json params_ = nlohmann::json::object();  // both ports' params (and the image's)
    nlohmann::json portParams_[2] = {nlohmann::json::object(), nlohmann::json::object()};
    std::vector<uint8_t> eeprom_;  // the image Start writes, when not the model's own
    std::vector<uint8_t> flash_;   // likewise for the flash
    std::string eepromPath_;
    std::string flashPath_;
    bool started_ = false;
    PaxAdapterHandle handles_[2] = {nullptr, nullptr};
};

}  // namespace wrptest
