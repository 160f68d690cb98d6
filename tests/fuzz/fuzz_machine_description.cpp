// The machine description on any text: the JSON reader with its nesting limit, every check of
// the description, and the machine made from what passes (configuration spaces, capability
// chains, BAR placement, firmware tables, device models with their parameters, faults and
// memories). A machine made is then read as a host would: every configuration dword of every
// function and the first dword of every memory BAR. The memory files named are those of the
// example machine, made once in the run's own directory, and blank ones of the sizes the
// families' parts have.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/sim/description.h"
#include "platform/sim/machine.h"
#include "platform/sim/roots.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Require;

std::string g_machineDir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_machineDir = fuzz::File("machine");
    std::string error;
    Require(sim::CreateExampleRoot(g_machineDir, &error));
    for (auto [name, size] : {std::pair{"eeprom-8k.bin", 8u << 10},
                              {"eeprom-16k.bin", 16u << 10},
                              {"flash-2m.bin", 2u << 20},
                              {"flash-4m.bin", 4u << 20}}) {
        std::string file = g_machineDir + "/nvm/" + name;
        fuzz::WriteInput("machine/nvm/" + std::string(name), nullptr, 0);
        std::error_code ec;
        std::filesystem::resize_file(file, size, ec);
        Require(!ec);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Written in place: the directory holds the example's memory files.
    std::string path = fuzz::WriteInput("machine/machine.json", data, size);
    nlohmann::json json;
    std::string error;
    if (!sim::ReadMachineJson(path, &json, &error)) {
        Require(!error.empty());
        return 0;
    }
    std::unique_ptr<sim::Machine> machine = sim::Machine::Create(json, g_machineDir, &error);
    if (machine == nullptr) {
        Require(!error.empty());
        return 0;
    }
    for (const sim::FunctionDesc& f : machine->description().functions) {
        for (uint32_t offset = 0; offset < 0x1000; offset += 4)
            machine->ConfigRead(f.address, offset, 4);
        for (const sim::BarDesc& bar : f.bars)
            if (bar.kind != sim::BarKind::kIo) machine->PhysRead(bar.address, 4);
    }
    return 0;
}
