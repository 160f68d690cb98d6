/*
 * Builds a simulated machine in a temporary root, starts the library on it and opens both cabled
 * ports for each test. SetUp lets a derived fixture edit the ports' JSON through Describe before
 * the library starts, and TearDown undoes the steps in reverse, the simulated machine last.
 */
#include "tests/dgn/dgnpair.h"

#include <cstdio>

#include "platform/sim/machine.h"
#include "platform/sim/roots.h"
#include "tests/dgn/dgnmachine.h"

namespace dgntest {

namespace {

constexpr uint32_t kOpenFlags = 0xF8000000;  // transmit and receive, flash, EEPROM, ...

// The result points into the list itself, so it is valid only until the list is freed; null means
// no element has that location.
DGN_ADAPTER_NODE* Find(DGN_ADAPTER_LIST_ELEMENT* list, const std::string& location) {
    for (DGN_ADAPTER_LIST_ELEMENT* e = list; e != nullptr; e = e->Next)
        if (LocationText(e->Node.Location.LocationWord) == location) return &e->Node;
    return nullptr;
}

}  // namespace

void CabledPair::Describe(const std::string&, nlohmann::json*) {}

void CabledPair::SetUp() {
    std::string error;
    ASSERT_TRUE(sim::CreateRoot(root_.path(), false, {}, true, &error)) << error;
    const std::string machinePath = root_.file("machine.json");
    nlohmann::json machine = nlohmann::json::parse(testsupport::ReadFile(machinePath));
    // Describe gets a pointer to the entry inside the parsed document, so its edits reach the file
    // written next.
    for (nlohmann::json& f : machine["functions"]) Describe(f["location"], &f);
    ASSERT_TRUE(testsupport::WriteFile(machinePath, machine.dump(2)));
    for (const char* f : {"kzdw32.sys", "kzdw32.sys.version"})
        ASSERT_TRUE(
            testsupport::WriteFile(root_.file(std::string("C/Windows/System32/drivers/") + f),
                                   testsupport::ReadFile(testsupport::BuildDir() + "/lib/" + f)));
    ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
    // GoogleTest runs TearDown even after an assertion ends SetUp early; this flag limits the
    // shutdown to a library that started.
    started_ = true;
    _DgnRegisterStatusTexts();
    ASSERT_EQ(DgnGenerateAdapterList(DGN_FILTER_SUPPORTED, 0, &list_), PAX_SUCCESS);
    a_ = Find(list_, kA);
    b_ = Find(list_, kB);
    ASSERT_NE(a_, nullptr);
    ASSERT_NE(b_, nullptr);
    ASSERT_EQ(DgnInitializeAdapter(kOpenFlags, a_), PAX_SUCCESS);
    ASSERT_EQ(DgnInitializeAdapter(kOpenFlags, b_), PAX_SUCCESS);
}

void CabledPair::TearDown() {
    DgnFreeAdapterList(&list_);
    if (started_) PaxShutdownOs();
    sim::UnloadProcessMachine();
}

// Null without a machine, on an unparsable location, or when the device there has another model
// type.
sim::dev::GqbController* CabledPair::Model(const DGN_ADAPTER_NODE* node) const {
    sim::PciAddress address;
    sim::Machine* machine = sim::ProcessMachine();
    if (machine == nullptr ||
        !sim::ParseLocation(LocationText(node->Location.LocationWord), &address))
        return nullptr;
    return dynamic_cast<sim::dev::GqbController*>(machine->Model(address));
}

}  // namespace dgntest
