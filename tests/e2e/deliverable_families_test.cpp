// Every deliverable that carries the adapter access core is built with every family: a program
// linked without one would get that family's stand-in, which claims no device, and would pass
// the family's adapters over without a word. The stand-in's message is the mark of one; a core
// test linked with no family shows that the mark is found where a stand-in is.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_root.h"

namespace {

// The text every family's stand-in prints when its family's own code is reached.
constexpr const char* kStandInMark = "'s family is not built into this program";

bool CarriesAStandIn(const std::string& relativePath) {
    const std::string image = testsupport::ReadFile(testsupport::BuildDir() + "/" + relativePath);
    EXPECT_FALSE(image.empty()) << relativePath << " is missing";
    return image.find(kStandInMark) != std::string::npos;
}

TEST(DeliverableFamilies, EveryDeliverableWithTheCoreCarriesEveryFamily) {
    for (const char* deliverable : {"lib/libromsmithw32.so", "bin/dgn-host", "bin/console-host",
                                    "bin/flipvpd", "bin/remakeid"}) {
        EXPECT_FALSE(CarriesAStandIn(deliverable)) << deliverable << " lacks a family";
    }
    EXPECT_TRUE(CarriesAStandIn("tests/test_pax_slots")) << "the mark is not where a stand-in is";
}

}  // namespace
