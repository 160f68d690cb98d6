// The test build of the update library: the deliverable's entry point and exports with the NVM
// test family installed in the core's module table, answering a MAC type of the
// device-configuration table, so that the exports meet adapters before any real family claims
// one. ROMSMITH_TEST_FAMILY names the module index and the MAC type, and optionally the kind of
// the EEPROM information ("3:0x30002" or "5:0x50001:2"); the eTrack id is read from the EEPROM
// words of the module's rule (0x2D for the 10 and 40 GbE modules, 0x42 for the 1 GbE one), or,
// for an NVM kept in flash (kind 2), from the flash, where the NVM image carries it.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tests/pax/paxnvmfamily.h"

namespace {

struct Installer {
    Installer() {
        const char* spec = std::getenv("ROMSMITH_TEST_FAMILY");
        unsigned index = 0, macType = 0, kind = 1;
        if (spec == nullptr || std::sscanf(spec, "%u:%x:%u", &index, &macType, &kind) < 2) return;
        family = std::make_unique<paxtest::NvmFamily>(index);
        paxtest::NvmFamily::Options options;
        options.macType = macType;
        options.eepromKind = kind;
        options.eTrackWord = index == 0 ? 0x42 : 0x2D;
        options.eTrackInFlash = kind == 2;
        paxtest::NvmFamily::SetOptions(options);
    }
    std::unique_ptr<paxtest::NvmFamily> family;
};

const Installer installer;

}  // namespace
