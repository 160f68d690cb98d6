// The gigabit controller model keeps the device ids, MAC types and dornu register offsets it
// models in tables of its own; here they are held to the chip code's, row for row, so an id
// added to one side alone, or a MAC type numbered apart, stands out.
#include <gtest/gtest.h>

#include <cstdint>

#include "chipcode/gqb/gqb_ids.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"

namespace {

namespace gm = sim::dev::gqbm;

TEST(GqbModelIds, TheModelsMacTypesAreTheChipCodes) {
    // The last row compares the two counts, so a type added at the end of one list alone shows up
    // there. A type added to both lists needs a row of its own here, or its number goes unchecked.
    const struct {
        const char* name;
        uint32_t chip;
        uint32_t model;
    } types[] = {
        {"gqb_undefined", gqb_undefined, gm::kMacNone},
        {"gqb_dornu", gqb_dornu, gm::kMacDornu},
        {"gqb_dorpa", gqb_dorpa, gm::kMacDorpa},
        {"gqb_dorpe", gqb_dorpe, gm::kMacDorpe},
        {"gqb_dorma", gqb_dorma, gm::kMacDorma},
        {"gqb_dorpi", gqb_dorpi, gm::kMacDorpi},
        {"gqb_dorpi_rev2", gqb_dorpi_rev2, gm::kMacDorpiRev2},
        {"gqb_dorpo", gqb_dorpo, gm::kMacDorpo},
        {"gqb_dorpo_rev2", gqb_dorpo_rev2, gm::kMacDorpoRev2},
        {"gqb_dorne", gqb_dorne, gm::kMacDorne},
        {"gqb_dorne_rev2", gqb_dorne_rev2, gm::kMacDorneRev2},
        {"gqb_dorpu", gqb_dorpu, gm::kMacDorpu},
        {"gqb_dorpu_rev2", gqb_dorpu_rev2, gm::kMacDorpuRev2},
        {"gqb_felka", gqb_felka, gm::kMacFelka},
        {"gqb_felka2", gqb_felka2, gm::kMacFelka2},
        {"gqb_felke", gqb_felke, gm::kMacFelke},
        {"gqb_felki", gqb_felki, gm::kMacFelki},
        {"gqb_felmo", gqb_felmo, gm::kMacFelmo},
        {"gqb_gravlan", gqb_gravlan, gm::kMacGravlan},
        {"gqb_uvarlan", gqb_uvarlan, gm::kMacUvarlan},
        {"gqb_uvatlan", gqb_uvatlan, gm::kMacUvatlan},
        {"gqb_uvazlan", gqb_uvazlan, gm::kMacUvazlan},
        {"gqb_wendallan", gqb_wendallan, gm::kMacWendallan},
        {"gqb_wendixlan", gqb_wendixlan, gm::kMacWendixlan},
        {"gqb_kosplan", gqb_kosplan, gm::kMacKosplan},
        {"gqb_kosrlan", gqb_kosrlan, gm::kMacKosrlan},
        {"gqb_felko", gqb_felko, gm::kMacFelko},
        {"gqb_felku", gqb_felku, gm::kMacFelku},
        {"gqb_felme", gqb_felme, gm::kMacFelme},
        {"gqb_telva", gqb_telva, gm::kMacTelva},
        {"gqb_telvo", gqb_telvo, gm::kMacTelvo},
        {"gqb_sabri", gqb_sabri, gm::kMacSabri},
        {"gqb_sabri_otp", gqb_sabri_otp, gm::kMacSabriOtp},
        {"gqb_felku_vf", gqb_felku_vf, gm::kMacFelkuVf},
        {"gqb_telva_vf", gqb_telva_vf, gm::kMacTelvaVf},
        {"gqb_num_macs", gqb_num_macs, gm::kMacCount},
    };
    // The check does not stop at the first difference, so one run names each type whose number is
    // off.
    for (const auto& t : types) EXPECT_EQ(t.chip, t.model) << t.name;
    // The model's virtual functions are the chip code's family of them.
    for (uint32_t type = 0; type <= gqb_num_macs; ++type)
        EXPECT_EQ(gm::IsVirtualFunction(type), gqb_family_of(type) == gqb_family_vf) << type;
}

TEST(GqbModelIds, TheModelsDeviceIdsAreTheChipCodesRowForRow) {
    const auto model = gm::DeviceIdRows();
    // The sizes must match before the loop, which uses one index for both tables; a mismatch ends
    // the test instead of reading past the shorter one.
    ASSERT_EQ(model.size(), gqb_device_ids().size());
    for (size_t i = 0; i < model.size(); ++i) {
        // The trace adds the row number to a failure. Rows are compared by position, so the same
        // ids in another order fail too.
        SCOPED_TRACE(i);
        EXPECT_EQ(model[i].deviceId, gqb_device_ids()[i].device_id);
        EXPECT_EQ(model[i].macType, gqb_device_ids()[i].mac_type);
    }
    // The lookups are compared over all 65536 ids, which includes those in neither table, where
    // both sides must give the same answer. The counter is 32 bits wide because a 16-bit one would
    // wrap from 0xFFFF to 0 and the loop would not end. The first difference stops the test, so a
    // broken lookup does not print thousands of failures.
    for (uint32_t id = 0; id <= 0xFFFF; ++id)
        ASSERT_EQ(gm::MacTypeOfDevice(static_cast<uint16_t>(id)),
                  gqb_mac_type_of_device(static_cast<uint16_t>(id)))
            << std::hex << id;
}

TEST(GqbModelIds, TheDornuRegisterMovesAreTheChipCodesRowForRow) {
    const auto model = gm::DornuRegisterMoves();
    // As with the device ids, equal sizes come first, so that the shared index stays inside both
    // tables.
    ASSERT_EQ(model.size(), gqb_dornu_register_moves().size());
    for (size_t i = 0; i < model.size(); ++i) {
        SCOPED_TRACE(i);
        // Both halves of a row are compared: the register's offset and where that register lies on
        // dornu.
        EXPECT_EQ(model[i].offset, gqb_dornu_register_moves()[i].offset);
        EXPECT_EQ(model[i].dornu, gqb_dornu_register_moves()[i].dornu);
    }
}

}  // namespace
