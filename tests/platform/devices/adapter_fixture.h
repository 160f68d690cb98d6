// Test helper: builds "test-adapter" functions from machine.json entries, with each memory's
// image written the way the machine's tools write it, and gives register access and polling on
// the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/clock.h"
#include "platform/sim/device.h"
#include "platform/sim/devices/test_adapter.h"
#include "tests/support/temp_root.h"

namespace devtest {

class FakeConfig : public sim::ConfigSpace {
  public:
    uint32_t Read(uint32_t offset, unsigned width) const override {
        uint32_t v = 0;
        std::memcpy(&v, bytes_ + offset, width);
        return v;
    }
    void Poke(uint32_t offset, unsigned width, uint32_t value) override {
        std::memcpy(bytes_ + offset, &value, width);
    }
    uint32_t FindCapability(uint8_t) const override { return 0; }
    uint32_t FindExtendedCapability(uint16_t) const override { return 0; }

  private:
    uint8_t bytes_[4096] = {};
};

class FakeHost : public sim::Host {
  public:
    bool DmaRead(uint64_t, void*, size_t) override { return false; }
    bool DmaWrite(uint64_t, const void*, size_t) override { return false; }
    void RaiseInterrupt() override {}
    sim::Device* Peer(const std::string&) override { return nullptr; }
};

class AdapterFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::Clock::ResetForTests();
        sim::RegisterBuiltinModels();
        info_ = sim::FindModel("test-adapter");
        ASSERT_TRUE(info_);
        function_ = info_->example();
        function_.erase("memories");
    }

    // Creates the function; memories without a file get makeImage's image first (unless
    // `images` is false).
    std::unique_ptr<sim::dev::TestAdapter> Create(std::string* error = nullptr,
                                                  bool images = true) {
        sim::ModelContext ctx;
        ctx.location = "0000:03:00.0";
        ctx.function = function_;
        ctx.params = function_.value("params", nlohmann::json::object());
        for (const auto& f : function_.value("faults", nlohmann::json::array()))
            ctx.faults.push_back(f.get<std::string>());
        const nlohmann::json memories = function_.value("memories", nlohmann::json::object());
        for (const auto& [name, spec] : memories.items()) {
            sim::MemoryFile file;
            file.path = dir_.file(name + ".bin");
            if (spec.contains("size"))
                file.size = spec["size"].is_string()
                                ? std::strtoull(spec["size"].get<std::string>().c_str(), nullptr, 0)
                                : spec["size"].get<uint64_t>();
            file.spec = spec;
            std::vector<uint8_t> image;
            std::string why;
            std::ifstream exists(file.path);
            if (images && !exists && info_->makeImage(name, function_, &image, &why))
                std::ofstream(file.path, std::ios::binary)
                    .write(reinterpret_cast<const char*>(image.data()), image.size());
            ctx.memories[name] = file;
        }
        ctx.config = &config_;
        ctx.host = &host_;
        std::string scratch;
        std::unique_ptr<sim::Device> dev = info_->create(ctx, error ? error : &scratch);
        return std::unique_ptr<sim::dev::TestAdapter>(
            static_cast<sim::dev::TestAdapter*>(dev.release()));
    }

    // A fresh start for the next case of a table: no model, no memory files, the example entry.
    void Reset() {
        dev_.reset();
        const nlohmann::json memories = function_.value("memories", nlohmann::json::object());
        for (const auto& [name, spec] : memories.items())
            std::remove(dir_.file(name + ".bin").c_str());
        function_ = info_->example();
        function_.erase("memories");
        sim::Clock::ResetForTests();
    }

    void Memory(const std::string& name, nlohmann::json spec) {
        function_["memories"][name] = std::move(spec);
    }
    std::string File(const std::string& memory) const {
        return testsupport::ReadFile(dir_.file(memory + ".bin"));
    }

    // Register access as the driver gives it (the bus cost of each access included).
    uint32_t Rd(uint32_t offset) {
        sim::Clock::AdvanceNs(sim::Clock::kRegisterReadNs);
        return dev_->MemRead(0, offset, 4);
    }
    void Wr(uint32_t offset, uint32_t value) {
        sim::Clock::AdvanceNs(sim::Clock::kRegisterWriteNs);
        dev_->MemWrite(0, offset, 4, value);
    }
    // Polls `offset` up to `polls` times, `waitUs` apart, until (value & mask) == want. True
    // when it got there.
    bool Poll(uint32_t offset, uint32_t mask, uint32_t want, int polls, uint64_t waitUs) {
        for (int i = 0; i < polls; ++i) {
            if ((Rd(offset) & mask) == want) return true;
            sim::Clock::AdvanceUs(waitUs);
        }
        return false;
    }

    const sim::ModelInfo* info_ = nullptr;
    nlohmann::json function_;
    testsupport::TempDir dir_;
    FakeConfig config_;
    FakeHost host_;
    std::unique_ptr<sim::dev::TestAdapter> dev_;
};

}  // namespace devtest
