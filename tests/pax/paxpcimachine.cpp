/*
 * Builds JSON descriptions of a PCI machine, writes them as machine.json into the driver root and
 * starts the core on them, so that tests see the described functions. Constructor and Restart both
 * go through one start routine, which clears the cached path and MCFG state, writes the file and
 * only then initializes the core. That core state belongs to the process, not to the object, so
 * the destructor stops the core and clears it again. Location records come either from the file
 * last written or from the bare numbers alone.
 */
#include "tests/pax/paxpcimachine.h"

#include <cstring>

#include "platform/base/root.h"
#include "platform/driver/driver.h"
#include "platform/sim/description.h"
#include "tests/support/temp_root.h"

namespace paxtest {

// The bridge covers buses 2 to 3, so the functions on bus 4 and on segment 1 lie outside it.
// Device 0000:02:00 skips function 2, so a scan that stops at the first gap would miss function 3.
// The BAR addresses 0x3C0100000 and 0x200000000 need more than 32 bits.
nlohmann::json PciMachine() {
    return nlohmann::json::parse(R"({
      "functions": [
        {"location": "0000:00:00.0", "vendor": "0x5A7E", "device": "0x0001", "class": "0x060000"},
        {"location": "0000:00:01.0", "vendor": "0x5A7E", "device": "0x0002", "class": "0x060400",
         "header_type": 1, "bridge": {"primary": 0, "secondary": 2, "subordinate": 3}},
        {"location": "0000:02:00.0", "vendor": "0x7A5C", "device": "0x1533",
         "subsystem_vendor": "0x7A5C", "subsystem": "0x0001", "revision": 3, "class": "0x020000",
         "bars": [{"index": 0, "kind": "mem32", "size": "0x20000", "address": "0xC0000000"},
                  {"index": 2, "kind": "io", "size": "0x20", "address": "0x3000"}],
         "capabilities": [{"type": "pm"}, {"type": "msi"}, {"type": "pcie"}],
         "extended_capabilities": [{"type": "dsn", "serial": "0x0011223344556677"}],
         "interrupt": {"line": 11, "pin": "A"}},
        {"location": "0000:02:00.1", "vendor": "0x7A5C", "device": "0x1533",
         "subsystem_vendor": "0x7A5C", "subsystem": "0x0002", "revision": 3, "class": "0x020000",
         "bars": [{"index": 0, "kind": "mem32", "size": "0x20000", "address": "0xC0020000"}],
         "interrupt": {"line": 10, "pin": "B"}},
        {"location": "0000:02:00.3", "vendor": "0x7A5C", "device": "0x1534", "class": "0x020000",
         "bars": [{"index": 0, "kind": "io", "size": "0x20", "address": "0x3020"},
                  {"index": 1, "kind": "mem64", "size": "0x4000", "address": "0x3C0100000"}],
         "interrupt": {"line": 9, "pin": "A"},
         "windows": {"resources": false}},
        {"location": "0000:03:00.0", "vendor": "0x7A5C", "device": "0x10FB", "class": "0x020000",
         "bars": [{"index": 0, "kind": "mem64", "size": "0x100000", "address": "0x200000000",
                   "prefetchable": true}],
         "interrupt": {"line": 5, "pin": "A"}},
        {"location": "0000:04:00.0", "vendor": "0x7A5C", "device": "0x1000", "class": "0x020000",
         "windows": {"location_information": false}},
        {"location": "0001:05:00.0", "vendor": "0x7A5C", "device": "0x1572", "class": "0x020000",
         "bars": [{"index": 0, "kind": "mem32", "size": "0x10000", "address": "0xC0200000"}],
         "windows": {"driver": false}}
      ]
    })");
}

// started_ stays false when the base root could not be made, and nothing is written or started
// then.
PciRoot::PciRoot(const nlohmann::json& description) {
    if (ok()) started_ = Start(description);
}

// Runs before the base class destructor, so the core is stopped while the root still exists.
PciRoot::~PciRoot() {
    PaxShutdownOs();
    pdrv::SetPciConfigStatusForTests(0);
    _PaxResetPciExDriverPathForTests();
    _PaxResetMcfgCacheForTests();
}

bool PciRoot::Start(const nlohmann::json& description) {
    _PaxResetPciExDriverPathForTests();
    _PaxResetMcfgCacheForTests();
    // The file must be in place before PaxInitializeOs; if it cannot be written, the core is not
    // started at all.
    if (!testsupport::WriteFile(plat::RootFile("machine.json"), description.dump(2))) return false;
    return PaxInitializeOs() == PAX_SUCCESS;
}

bool PciRoot::Restart(const nlohmann::json& description) {
    PaxShutdownOs();
    started_ = Start(description);
    return started_;
}

// Reads machine.json back from the root, so it follows the last Start or Restart. On a failure at
// any step the record stays all zero; the marker is set last.
PaxDeviceLocation EnumeratedLocation(const std::string& location) {
    PaxDeviceLocation record;
    std::memset(&record, 0, sizeof record);
    nlohmann::json json;
    std::string error;
    sim::Description description;
    if (!sim::ReadMachineJson(plat::RootFile("machine.json"), &json, &error) ||
        !sim::ParseDescription(json, plat::RootDir(), &description, &error))
        return record;
    sim::PciAddress address;
    if (!sim::ParseLocation(location, &address)) return record;
    const sim::FunctionDesc* f = description.Find(address);
    if (f == nullptr) return record;
    record.LocationWord = sim::LocationWord(address);
    std::string id = sim::InstanceId(*f);
    // The copy leaves out the last byte, which the memset made zero, so an id that is too long is
    // cut but still terminated.
    std::strncpy(record.InstanceId, id.c_str(), sizeof record.InstanceId - 1);
    record.Marker = PAX_DEVICE_RECORD_MARKER;
    return record;
}

// InstanceId stays empty and Marker zero, unlike in an enumerated record.
PaxDeviceLocation BareLocation(uint32_t segment, uint32_t bus, uint32_t device, uint32_t function) {
    PaxDeviceLocation record;
    std::memset(&record, 0, sizeof record);
    record.LocationWord = PaxMakeLocationWord(segment, bus, device, function);
    return record;
}

}  // namespace paxtest
