// What the 40 GbE module tests share: images of the model's maker with the settings a test
// names, the module's own record of an open port, and the commands the firmware took.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chipcode/fty/fty_adminq_cmd.h"
#include "pax/adapters/module5/fty_i.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace ftymodule {

// The flash image the model's maker gives a device with these params.
std::vector<uint8_t> MakeImage(uint16_t deviceId, const nlohmann::json& params = {});
// The Shadow RAM words of a flash image's valid bank.
std::vector<uint16_t> ShadowRamOf(const std::vector<uint8_t>& image);
uint16_t Word(const std::vector<uint8_t>& bytes, uint64_t at);
// The byte offset of the module a Shadow RAM pointer word places.
uint64_t ModuleOffset(const std::vector<uint16_t>& sr, uint16_t word);

class ModuleFixture : public ftytest::FtyFixture {
  protected:
    // Opens with the update library's flags unless the adapter names others.
    PaxStatus OpenAdapter(ftytest::Adapter adapter = {});
    PaxFtyAdapter* block() const { return _PaxFtyPrivateOf(handle()); }
    // Opcodes of the commands the firmware took since the last call.
    std::vector<uint16_t> Opcodes();
};

}  // namespace ftymodule
