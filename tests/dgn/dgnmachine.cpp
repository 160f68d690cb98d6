/*
 * Turns one fixed table of PCI functions into the JSON description the simulated root is built
 * from, and writes adapter lists back as location strings in the table's own spelling, so a test
 * can compare them as text. Machine builds the root before it installs a family; its destructor
 * drops the family first, then clears the adapter filter, the multi-adapter list and the debug
 * mask, which live outside the object.
 */
#include "tests/dgn/dgnmachine.h"

#include <cstdio>

#include "dgn/src/dgn.h"

namespace dgntest {

namespace {

constexpr uint16_t kChipVendor = 0x7A5C;
constexpr uint16_t kTestDevice = 0x7E57;

// Pads with zeros to at least the given digits and never truncates: 0x11 with 4 digits gives
// "0x0011".
std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

}  // namespace

const std::vector<Function>& Functions() {
    // Listed out of location order on purpose.
    static const std::vector<Function> functions = {
        {"0001:03:00.1", kChipVendor, kTestDevice, kChipVendor, 0x0011, 0x020000, true,
         "02:7a:5c:00:01:31"},
        {"0000:05:00.0", kChipVendor, kTestDevice, 0x1028, 0x0050, 0x020000, true,
         "02:7a:5c:00:00:50"},
        {"0000:03:00.1", kChipVendor, kTestDevice, kChipVendor, 0x0002, 0x020000, true,
         "02:7a:5c:00:00:31"},
        {"0000:03:00.0", kChipVendor, kTestDevice, kChipVendor, 0x0001, 0x020000, true,
         "02:7a:5c:00:00:30"},
        {"0000:00:00.0", 0x5A7E, 0x0001, 0, 0, 0x060000, false, nullptr},
        {"0000:03:00.3", kChipVendor, 0x1533, kChipVendor, 0x0003, 0x020000, false, nullptr},
        {"0000:04:00.0", 0x1B4B, 0x9230, 0x1B4B, 0x9230, 0x010601, false, nullptr},
        {"0000:06:02.0", 0x1AF4, 0x1050, 0, 0, 0x030000, false, nullptr},
    };
    return functions;
}

nlohmann::json Description() {
    nlohmann::json functions = nlohmann::json::array();
    // Each test adapter takes the next 0x20000 window, the size of its BAR, so none overlap:
    // 0xC0000000, then 0xC0020000.
    uint32_t bar = 0xC0000000u;
    for (const Function& f : Functions()) {
        nlohmann::json j = {
            {"location", f.location},           {"vendor", Hex(f.vendor, 4)},
            {"device", Hex(f.device, 4)},       {"subsystem_vendor", Hex(f.subsystemVendor, 4)},
            {"subsystem", Hex(f.subsystem, 4)}, {"class", Hex(f.classCode, 6)},
        };
        // The mac pointer is null for the other functions, so it is read only here.
        if (f.testAdapter) {
            j["model"] = "test-adapter";
            j["params"] = {{"mac", f.mac}};
            j["bars"] = {
                {{"index", 0}, {"kind", "mem32"}, {"size", "0x20000"}, {"address", Hex(bar, 8)}}};
            bar += 0x20000;
        }
        functions.push_back(j);
    }
    return {{"functions", functions}};
}

std::string LocationText(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", PaxLocationSegment(word),
                  PaxLocationBus(word), PaxLocationDevice(word), PaxLocationFunction(word));
    return text;
}

// A null head gives an empty vector.
std::vector<std::string> Locations(DGN_ADAPTER_LIST_ELEMENT* head) {
    std::vector<std::string> out;
    for (DGN_ADAPTER_LIST_ELEMENT* e = head; e != nullptr; e = e->Next)
        out.push_back(LocationText(e->Node.Location.LocationWord));
    return out;
}

Machine::Machine(uint32_t familyIndex, const nlohmann::json& description) : root_(description) {
    InstallFamily(familyIndex);
}

Machine::~Machine() {
    family_.reset();
    DgnClearAdapterFilter();
    _DgnClearMultiAdapterList();
    PaxSetDebugMask(0);
}

void Machine::InstallFamily(uint32_t index) {
    // Without this reset the new family would be constructed while the old one still existed, and
    // the old destructor would run last.
    family_.reset();
    family_ = std::make_unique<paxtest::TestFamily>(index);
}

}  // namespace dgntest
