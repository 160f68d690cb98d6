#include "tests/pax/module5/ftymodulefixture.h"

#include <gtest/gtest.h>

#include "platform/sim/device.h"
#include "platform/sim/devices/fty/fty_model.h"
#include "platform/sim/devices/fty/fty_nvm_image.h"

namespace ftymodule {

std::vector<uint8_t> MakeImage(uint16_t deviceId, const nlohmann::json& params) {
    sim::RegisterBuiltinModels();
    nlohmann::json function = sim::dev::FtyExampleFunction(deviceId);
    for (const auto& [key, value] : params.items()) function["params"][key] = value;
    std::vector<uint8_t> image;
    std::string error;
    if (!sim::FindModel(sim::dev::fty::kModelName)->makeImage("flash", function, &image, &error))
        ADD_FAILURE() << "image: " << error;
    return image;
}

uint16_t Word(const std::vector<uint8_t>& bytes, uint64_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::vector<uint16_t> ShadowRamOf(const std::vector<uint8_t>& image) {
    const uint64_t base = sim::dev::fty::BankValid(Word(image, 0)) ? 0 : 0x10000;
    std::vector<uint16_t> sr(0x8000);
    for (uint32_t i = 0; i < sr.size(); ++i) sr[i] = Word(image, base + 2 * i);
    return sr;
}

uint64_t ModuleOffset(const std::vector<uint16_t>& sr, uint16_t word) {
    uint64_t offset = 0;
    EXPECT_TRUE(sim::dev::fty::PointerOffset(sr[word], &offset)) << word;
    return offset;
}

PaxStatus ModuleFixture::OpenAdapter(ftytest::Adapter adapter) {
    if (adapter.openFlags == 0) adapter.openFlags = ftytest::kUpdateOpenFlags;
    return Open(adapter);
}

std::vector<uint16_t> ModuleFixture::Opcodes() {
    std::vector<uint16_t> ops;
    for (const fty_aq_desc& d : NewCommands()) ops.push_back(d.opcode);
    return ops;
}

}  // namespace ftymodule
