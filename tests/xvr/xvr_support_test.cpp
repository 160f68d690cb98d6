// The support context, the adapters of the system, the boot protocol kept consistent across
// them, the 40 GbE option-ROM flags and the share normaliser, on test adapters with EEPROMs of
// their own.
#include <gtest/gtest.h>

#include <vector>

#include "tests/xvr/xvrtestsupport.h"
#include "xvr/xvrsupport.h"

namespace {

using xvrtest::XvrFixture;

TEST_F(XvrFixture, ContextKindsByModuleAndThePortOfMacType57) {
    const struct {
        uint32_t module;
        uint32_t kind;
    } kCases[] = {{1, XVR_KIND_FAST_ETHERNET},
                  {xvrtest::kModule1G, XVR_KIND_GIGABIT},
                  {xvrtest::kModule10G, XVR_KIND_10G},
                  {xvrtest::kModule40G, XVR_KIND_40G}};
    for (const auto& c : kCases) {
        ASSERT_EQ(OpenAs(c.module, 0, 2), PAX_SUCCESS);
        PaxAdapterHandle second = nullptr;
        ASSERT_EQ(OpenFunction(1, &second), PAX_SUCCESS);
        XVR_SUPPORT_CONTEXT context = Context(second);
        EXPECT_EQ(context.Kind, c.kind) << c.module;
        EXPECT_EQ(context.Port, 1) << c.module;
        EXPECT_EQ(context.Adapter, second);
    }
    ASSERT_EQ(OpenAs(xvrtest::kModule1G, 0, 2), PAX_SUCCESS);
    PaxAdapterHandle second = nullptr;
    ASSERT_EQ(OpenFunction(1, &second), PAX_SUCCESS);
    Become(second, 57);
    EXPECT_EQ(Context(second).Port, 0);
    ASSERT_EQ(OpenAs(paxtest::kNvmFamilyIndex), PAX_SUCCESS);
    XVR_SUPPORT_CONTEXT context;
    EXPECT_EQ(XvrInitSupportContext(handle(), &context), XVR_SUPPORT_UNUSABLE);
    EXPECT_EQ(XvrInitSupportContext(nullptr, &context), XVR_SUPPORT_BAD_ARGUMENT);
}

TEST_F(XvrFixture, SetupWordsAndTheProtocolTheyName) {
    ASSERT_EQ(OpenAs(xvrtest::kModule1G, 20), PAX_SUCCESS);
    XVR_SUPPORT_CONTEXT context = Context();
    const uint16_t kSetupWords[] = {0x30, 0x34, 0x38, 0x3A};
    for (uint8_t port = 0; port < 4; ++port) {
        context.Port = port;
        uint16_t word = 0;
        ASSERT_EQ(XvrGetSetupWordOffset(&context, &word), XVR_SUPPORT_OK);
        EXPECT_EQ(word, kSetupWords[port]);
    }
    context.Port = 4;
    uint16_t word = 0;
    EXPECT_EQ(XvrGetSetupWordOffset(&context, &word), XVR_SUPPORT_ACCESS_FAILED);
    // The 40 GbE kind finds them through word 0x30.
    context.Port = 2;
    context.Kind = XVR_KIND_40G;
    SetWord(0x30, 0x200);
    ASSERT_EQ(XvrGetSetupWordOffset(&context, &word), XVR_SUPPORT_OK);
    EXPECT_EQ(word, 0x203);

    context = Context();
    const struct {
        uint16_t capability;
        uint16_t setup;
        uint32_t protocol;
    } kCases[] = {
        {0x4003, 0x0100, XVR_BOOT_PXE},           {0x0003, 0x0100, XVR_BOOT_NONE},
        {0x4013, 0x0002, XVR_BOOT_ISCSI_PRIMARY}, {0x4013, 0x0003, XVR_BOOT_ISCSI_SECONDARY},
        {0x4003, 0x0002, XVR_BOOT_NONE},          {0x4020, 0x0004, XVR_BOOT_FCOE},
        {0x4033, 0x0001, XVR_BOOT_NONE},          {0x4033, 0x0005, XVR_BOOT_NONE},
    };
    for (const auto& c : kCases) {
        SetWords(0x30, {c.setup});
        SetWords(0x33, {c.capability});
        uint32_t protocol = 99;
        ASSERT_EQ(XvrGetBootProtocol(&context, &protocol), XVR_SUPPORT_OK);
        EXPECT_EQ(protocol, c.protocol) << std::hex << c.capability << " " << c.setup;
    }
}

// Two adapters (functions 0 and 1 with an EEPROM each) that offer PXE and iSCSI.
class BootProtocol : public XvrFixture {
  protected:
    void SetUp() override {
        ASSERT_EQ(OpenAs(xvrtest::kModule1G, 20, 2), PAX_SUCCESS);
        ASSERT_EQ(OpenFunction(1, &second_), PAX_SUCCESS);
        for (uint32_t f = 0; f < 2; ++f) {
            SetWords(0x30, {0x0100, 0x4000, 0, 0x4013, 0x0100}, f);
            FixChecksum(f);
        }
        first_ = Context();
        other_ = Context(second_);
    }
    uint16_t Setup(uint32_t function) const {
        return Word(function == 0 ? 0x30 : 0x34, function) & XVR_SETUP_PROTOCOL_MASK;
    }
    PaxAdapterHandle second_ = nullptr;
    XVR_SUPPORT_CONTEXT first_ = {}, other_ = {};
};

TEST_F(BootProtocol, OnePrimaryAndASecondaryOnlyBesideIt) {
    // No primary yet: a secondary is refused and nothing changes.
    EXPECT_EQ(XvrSetBootProtocol(&first_, XVR_BOOT_ISCSI_SECONDARY), XVR_SUPPORT_BAD_ARGUMENT);
    EXPECT_EQ(Setup(0), XVR_SETUP_PXE);
    EXPECT_EQ(Setup(1), XVR_SETUP_PXE);

    ASSERT_EQ(XvrSetBootProtocol(&first_, XVR_BOOT_ISCSI_PRIMARY), XVR_SUPPORT_OK);
    EXPECT_EQ(Setup(0), XVR_SETUP_ISCSI_PRIMARY);
    // A new primary disables the old one first.
    ASSERT_EQ(XvrSetBootProtocol(&other_, XVR_BOOT_ISCSI_PRIMARY), XVR_SUPPORT_OK);
    EXPECT_EQ(Setup(0), XVR_SETUP_DISABLED);
    EXPECT_EQ(Setup(1), XVR_SETUP_ISCSI_PRIMARY);
    // The primary cannot be its own secondary.
    EXPECT_EQ(XvrSetBootProtocol(&other_, XVR_BOOT_ISCSI_SECONDARY), XVR_SUPPORT_BAD_ARGUMENT);
    ASSERT_EQ(XvrSetBootProtocol(&first_, XVR_BOOT_ISCSI_SECONDARY), XVR_SUPPORT_OK);
    EXPECT_EQ(Setup(0), XVR_SETUP_ISCSI_SECONDARY);
    uint32_t primaries = 0, secondaries = 0;
    ASSERT_EQ(XvrCountSystemIscsiPrimary(&primaries), XVR_SUPPORT_OK);
    ASSERT_EQ(XvrCountSystemIscsiSecondary(&secondaries), XVR_SUPPORT_OK);
    EXPECT_EQ(primaries, 1u);
    EXPECT_EQ(secondaries, 1u);
    // The primary leaving iSCSI takes the secondary with it.
    ASSERT_EQ(XvrSetBootProtocol(&other_, XVR_BOOT_PXE), XVR_SUPPORT_OK);
    EXPECT_EQ(Setup(1), XVR_SETUP_PXE);
    EXPECT_EQ(Setup(0), XVR_SETUP_DISABLED);
    EXPECT_TRUE(ChecksumValid(0));
    EXPECT_TRUE(ChecksumValid(1));
    // The other bits of the setup word stay.
    EXPECT_EQ(Word(0x34, 1) & ~XVR_SETUP_PROTOCOL_MASK, 0x0100);
}

TEST_F(BootProtocol, AProtocolTheAdapterDoesNotOfferChangesNoAdapter) {
    ASSERT_EQ(XvrSetBootProtocol(&first_, XVR_BOOT_ISCSI_PRIMARY), XVR_SUPPORT_OK);
    const std::vector<uint16_t> before0 = Eeprom(0), before1 = Eeprom(1);
    // FCoE is not offered (word 0x33 is 0x4013): refused before the primary is touched.
    EXPECT_EQ(XvrSetBootProtocol(&other_, XVR_BOOT_FCOE), XVR_SUPPORT_BAD_ARGUMENT);
    EXPECT_EQ(Eeprom(0), before0);
    EXPECT_EQ(Eeprom(1), before1);
    // Another code disables the port.
    ASSERT_EQ(XvrSetBootProtocol(&other_, 9), XVR_SUPPORT_OK);
    EXPECT_EQ(Setup(1), XVR_SETUP_DISABLED);
    EXPECT_EQ(Setup(0), XVR_SETUP_ISCSI_PRIMARY);
}

TEST_F(BootProtocol, TheListOpensEveryAdapterOnce) {
    XVR_ADAPTER_ENTRY entries[4];
    uint32_t count = 0;
    EXPECT_EQ(XvrGetAdapterList(1, entries, &count), XVR_SUPPORT_TOO_MANY);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(XvrGetAdapterList(4, entries, &count), XVR_SUPPORT_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(entries[0].Context.Port, 0);
    EXPECT_EQ(entries[1].Context.Port, 1);
    EXPECT_EQ(entries[0].List, entries[1].List);
    uint32_t number = 7;
    ASSERT_EQ(XvrCountIscsiPrimary(count, entries, &number), XVR_SUPPORT_OK);
    EXPECT_EQ(number, 0u);
    XvrFreeAdapterList(count, entries);
    EXPECT_EQ(entries[0].List, nullptr);
    EXPECT_EQ(XvrGetAdapterList(4, nullptr, &count), XVR_SUPPORT_BAD_ARGUMENT);
}

// An adapter list of which no adapter can be used is freed at once (nothing is left to free
// the caller's count of 0 with).
TEST_F(XvrFixture, AListWithoutAUsableAdapterIsFreed) {
    ASSERT_EQ(OpenAs(paxtest::kNvmFamilyIndex), PAX_SUCCESS);  // no module with a support kind
    XVR_ADAPTER_ENTRY entries[4];
    uint32_t count = 7;
    EXPECT_EQ(XvrGetAdapterList(4, entries, &count), XVR_SUPPORT_UNUSABLE);
    EXPECT_EQ(count, 0u);
    uint32_t number = 0;
    EXPECT_EQ(XvrCountSystemIscsiPrimary(&number), XVR_SUPPORT_UNUSABLE);
}

TEST_F(XvrFixture, The40GbeOptionRomFlags) {
    ASSERT_EQ(OpenAs(xvrtest::kModule40G, 0x50001), PAX_SUCCESS);
    UseRegisterTable(handle());
    XVR_SUPPORT_CONTEXT context = Context();
    const struct {
        uint16_t pointer;
        uint16_t flags;
        uint32_t reg;
        uint32_t eeprom, registerFlag, check;
    } kCases[] = {
        {0x100, 0x0004, 0x8, 1, 1, 0},  {0x100, 0x0001, 0x0, 1, 0, 1},
        {0x100, 0x0002, 0x8, 0, 1, 1},  {0x7FFF, 0x0005, 0x8, 0, 1, 1},
        {0xFFFF, 0x0005, 0x8, 0, 1, 1},
    };
    for (const auto& c : kCases) {
        SetWord(0x48, c.pointer);
        SetWord(0x103, c.flags);
        xvrtest::Registers()[XVR_REGISTER_OPTION_ROM_FLAG] = c.reg;
        EXPECT_EQ(XvrReadEepromOptionRomFlag(&context), c.eeprom) << c.pointer << " " << c.flags;
        EXPECT_EQ(XvrReadRegisterOptionRomFlag(&context), c.registerFlag);
        EXPECT_EQ(XvrCheckOptionRomFlags(&context), c.check);
        EXPECT_EQ(XvrCheckOptionRomAccess(handle()), c.check);
        EXPECT_EQ(XvrIsOptionRomAccessOk(handle()), c.check != 0);
    }
    xvrtest::Registers().clear();
    EXPECT_EQ(XvrReadRegisterOptionRomFlag(&context), 0u);
}

TEST(XvrShares, NormalisedToAHundredAndRaisedToTheirFloors) {
    const struct {
        std::vector<uint8_t> shares, floors, normalized, values;
    } kCases[] = {
        {{0, 0, 0}, {0, 0, 0}, {34, 33, 33}, {34, 33, 33}},
        {{50, 50}, {0, 60}, {50, 50}, {50, 60}},
        {{1, 1, 1, 1}, {0, 0, 0, 0}, {25, 25, 25, 25}, {25, 25, 25, 25}},
        {{200, 0, 0}, {0, 0, 5}, {98, 1, 1}, {98, 1, 5}},
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> normalized(c.shares.size()), values(c.shares.size());
        ASSERT_EQ(XvrNormalizeShares(uint32_t(c.shares.size()), c.shares.data(), normalized.data(),
                                     c.floors.data(), values.data()),
                  XVR_SUPPORT_OK);
        EXPECT_EQ(normalized, c.normalized);
        EXPECT_EQ(values, c.values);
    }
    // A hundred entries of 255 and a single one: every entry ends at 1 or more, the total 100.
    std::vector<uint8_t> many(100, 0), out(100), floors(100, 0), values(100);
    many[0] = 255;
    ASSERT_EQ(XvrNormalizeShares(100, many.data(), out.data(), floors.data(), values.data()),
              XVR_SUPPORT_OK);
    uint32_t total = 0;
    for (uint8_t v : out) total += v;
    EXPECT_EQ(total, 100u);
    std::vector<uint8_t> tooMany(101, 1), room(101);
    EXPECT_EQ(XvrNormalizeShares(101, tooMany.data(), room.data(), room.data(), room.data()),
              XVR_SUPPORT_BAD_ARGUMENT);
    EXPECT_EQ(XvrNormalizeShares(0, many.data(), out.data(), floors.data(), values.data()),
              XVR_SUPPORT_BAD_ARGUMENT);
}

}  // namespace
