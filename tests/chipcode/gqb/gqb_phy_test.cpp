// The PHY routines on the simulated controller and its copper PHY: the register transports,
// the paged access of each PHY family, identification, resets, autonegotiation with a link
// partner, forced links, polarity, downshift, LPLU, cable length and PHY information.
#include "chipcode/gqb/gqb_phy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "tests/chipcode/gqb/gqbtest.h"

namespace {

using gqbtest::Device;
using gqbtest::DeviceOf;
using gqbtest::GqbFixture;

// One management-bus access: address, register, written, value (-1: any).
using Access = std::tuple<int, int, bool, int>;
using Log = std::vector<Access>;

// Each test opens a simulated device through OpenPhy, which leaves the generic function tables and
// the m88 PHY in place, and then overwrites fields of hw()->phy to steer the routine under test to
// another family. Results are judged on two sides: the ordered log of management-bus accesses, and
// the register contents the model holds. A test may call OpenPhy repeatedly to get a device with
// other parameters, after which the fields it had set by hand must be set again.
class GqbPhy : public GqbFixture {
  protected:
    // The PHY's params, the link partner ("none": no cable), the MAC type, further params.
    void OpenPhy(nlohmann::json phy = nlohmann::json::object(),
                 nlohmann::json partner = nlohmann::json::object(), uint32_t macType = gqb_felku,
                 nlohmann::json extra = nlohmann::json::object(),
                 std::vector<std::string> faults = {}) {
        // An argument written as {} arrives as a JSON null, not as an empty object, so null is
        // turned into an object here and for the PHY. For the partner the difference matters more:
        // a null link_partner means no cable, so a null or empty partner must leave the key out
        // altogether.
        nlohmann::json params = extra.is_null() ? nlohmann::json::object() : extra;
        params["phy"] = phy.is_null() ? nlohmann::json::object() : phy;
        // "none": no cable; an empty partner: the model's default partner.
        if (partner == "none")
            params["link_partner"] = nullptr;
        else if (!partner.is_null() && !partner.empty())
            params["link_partner"] = partner;
        // A failed ASSERT in a helper returns from the helper only. Callers therefore wrap OpenPhy
        // in ASSERT_NO_FATAL_FAILURE, without which the test body would go on with a device that
        // did not open.
        ASSERT_EQ(Open({.deviceId = DeviceOf(macType), .params = params, .faults = faults}),
                  PAX_SUCCESS);
        GenericTables();
        UseM88Phy();
    }
    // Reads are recorded with -1 in place of their value, so a log comparison checks where a read
    // went but not what it returned. Tests check the returned data separately.
    Log Accesses() const {
        Log log;
        for (const auto& a : phy()->log())
            log.emplace_back(a.address, a.reg, a.write, a.write ? a.value : -1);
        return log;
    }
    // The log compared with an expectation whose value -1 stands for any value.
    void ExpectLog(const Log& expected) const {
        const Log log = Accesses();
        // The sizes must agree before the loop, because expected is indexed by positions of the
        // actual log. This ASSERT leaves only ExpectLog; the calling test carries on.
        ASSERT_EQ(log.size(), expected.size());
        for (size_t i = 0; i < log.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(std::get<0>(log[i]), std::get<0>(expected[i]));
            EXPECT_EQ(std::get<1>(log[i]), std::get<1>(expected[i]));
            EXPECT_EQ(std::get<2>(log[i]), std::get<2>(expected[i]));
            // Only expected values of 0 and above are compared. An expected read carries -1 and is
            // skipped here, and so would be a write whose value does not matter.
            if (std::get<3>(expected[i]) >= 0) {
                EXPECT_EQ(std::get<3>(log[i]), std::get<3>(expected[i]));
            }
        }
    }
    // Lets time pass for the model. Tests sleep 2000 ms after opening when they need
    // autonegotiation to have finished and the link to be up.
    void SleepMs(uint32_t ms) { PaxSleepMilliseconds(ms); }
};

// ---- Transports --------------------------------------------------------------------------------

TEST_F(GqbPhy, MdicAccessesAndTheirFailures) {
    ASSERT_NO_FATAL_FAILURE(OpenPhy());
    uint16_t data = 0;
    ASSERT_EQ(gqb_read_phy_reg_mdic(hw(), 2, &data), GQB_SUCCESS);
    // Register 2 holds the upper 16 bits of the PHY identifier, here those of 0x01410C20.
    EXPECT_EQ(data, 0x0141);
    ASSERT_EQ(gqb_write_phy_reg_mdic(hw(), 4, 0x0C61), GQB_SUCCESS);
    ASSERT_EQ(gqb_read_phy_reg_mdic(hw(), 4, &data), GQB_SUCCESS);
    EXPECT_EQ(data, 0x0C61);

    // The reply carries another register number than the one asked for.
    EXPECT_EQ(gqb_read_phy_reg_mdic(hw(), 40, &data), GQB_ERR_PHY);
    // No PHY at the address: a read reports the error bit, a write goes nowhere.
    hw()->phy.addr = 5;
    // A recognisable value goes in first, so that the check after the failed read proves the
    // output is left untouched on error.
    data = 0x1234;
    EXPECT_EQ(gqb_read_phy_reg_mdic(hw(), 2, &data), GQB_ERR_PHY);
    EXPECT_EQ(data, 0x1234);
    // The management bus gives no acknowledgement for a write, so success here does not mean that
    // a PHY took the value.
    EXPECT_EQ(gqb_write_phy_reg_mdic(hw(), 4, 0), GQB_SUCCESS);
    hw()->phy.addr = 1;

    // The slow cases: a Wendix controller, an early felma PHY.
    uint64_t start = NowUs();
    ASSERT_EQ(gqb_read_phy_reg_mdic(hw(), 2, &data), GQB_SUCCESS);
    // The duration of an ordinary read is the baseline: the same read with the Wendix MAC type
    // must take at least 100 microseconds longer.
    const uint64_t plain = NowUs() - start;
    hw()->mac.type = gqb_wendixlan;
    start = NowUs();
    ASSERT_EQ(gqb_read_phy_reg_mdic(hw(), 2, &data), GQB_SUCCESS);
    EXPECT_GE(NowUs() - start + 1, plain + 100);  // microseconds truncated on both sides
    hw()->mac.type = gqb_felku;
    // Both fields are needed for the early-PHY case: the felma type together with a low controller
    // revision. The read then takes at least 10 ms.
    hw()->phy.type = gqb_phy_felma;
    hw()->revision_id = 2;
    start = NowUs();
    ASSERT_EQ(gqb_read_phy_reg_mdic(hw(), 2, &data), GQB_SUCCESS);
    EXPECT_GE(NowUs() - start, 10'000u);

    ASSERT_NO_FATAL_FAILURE(OpenPhy({}, {}, gqb_felku, {}, {"phy.refuse-command"}));
    EXPECT_EQ(gqb_read_phy_reg_mdic(hw(), 2, &data), GQB_ERR_PHY);
    ASSERT_NO_FATAL_FAILURE(OpenPhy({}, {}, gqb_felku, {}, {"phy.interface-busy"}));
    start = NowUs();
    EXPECT_EQ(gqb_write_phy_reg_mdic(hw(), 4, 0), GQB_ERR_PHY);
    // The interface does not become ready, so the write polls until its budget runs out: 1920
    // polls of 50 microseconds, at least 96 ms, before it reports the error.
    EXPECT_GE(NowUs() - start, 1920u * 50);
}

// Covers both uses of the I2C interface: 16-bit PHY registers, whose bytes travel in swapped
// order, and single bytes of an SFP module. The two check their arguments differently: PHY writes
// test the address, SFP accesses test the offset.
TEST_F(GqbPhy, I2cPhyRegistersAndSfpBytes) {
    ASSERT_NO_FATAL_FAILURE(
        OpenPhy({{"bus", "i2c"}, {"address", 2}}, {}, gqb_felku, {{"sfp", true}}));
    hw()->phy.addr = 2;
    uint16_t data = 0;
    ASSERT_EQ(gqb_read_phy_reg_i2c(hw(), 2, &data), GQB_SUCCESS);
    EXPECT_EQ(data, 0x0141);  // swapped on the wire, swapped back
    ASSERT_EQ(gqb_write_phy_reg_i2c(hw(), 4, 0x0DE1), GQB_SUCCESS);
    // Stored takes the bus address, the page and the register, and looks straight into the model.
    // The value is thus checked without relying on the read routine to undo the byte swap.
    EXPECT_EQ(phy()->Stored(2, 0, 4), 0x0DE1);
    // 0 and 8 lie just outside the addresses 1 to 7. The unchanged command counter shows that the
    // write is refused before anything reaches the bus.
    for (const uint32_t address : {0u, 8u}) {
        const uint64_t commands = model()->stats().i2cCommands;
        hw()->phy.addr = address;
        EXPECT_EQ(gqb_write_phy_reg_i2c(hw(), 4, 0), GQB_ERR_CONFIG);
        EXPECT_EQ(model()->stats().i2cCommands, commands);
    }
    hw()->phy.addr = 0;  // a read takes any address: here the SFP module's
    EXPECT_EQ(gqb_read_phy_reg_i2c(hw(), 0, &data), GQB_SUCCESS);

    // The neighbouring byte gets a known value because a byte write works on a 16-bit word: it
    // reads the word, replaces one half and writes both back. Without the read first, 0x5C would
    // be lost.
    model()->sfp()[0x11] = 0x5C;
    ASSERT_EQ(gqb_write_sfp_data_byte(hw(), 0x10, 0xAB), GQB_SUCCESS);
    EXPECT_EQ(model()->sfp()[0x10], 0xAB);
    EXPECT_EQ(model()->sfp()[0x11], 0x5C);  // the high byte of the word read first
    uint8_t byte = 0;
    ASSERT_EQ(gqb_read_sfp_data_byte(hw(), 0x10, &byte), GQB_SUCCESS);
    EXPECT_EQ(byte, 0xAB);
    // 511 is the last offset accepted, and 512 is refused for reads and writes alike.
    model()->sfp()[511] = 0x77;
    EXPECT_EQ(gqb_read_sfp_data_byte(hw(), 511, &byte), GQB_SUCCESS);
    EXPECT_EQ(byte, 0x77);
    EXPECT_EQ(gqb_read_sfp_data_byte(hw(), 512, &byte), GQB_ERR_PHY);
    EXPECT_EQ(gqb_write_sfp_data_byte(hw(), 512, 0), GQB_ERR_PHY);
}

TEST_F(GqbPhy, TheTamsinAndMphyWindows) {
    ASSERT_NO_FATAL_FAILURE(OpenPhy());
    ASSERT_EQ(gqb_write_tmsn_reg(hw(), 5, 0x1234), GQB_SUCCESS);
    uint16_t data = 0;
    ASSERT_EQ(gqb_read_tmsn_reg(hw(), 5, &data), GQB_SUCCESS);
    EXPECT_EQ(data, 0x1234);
    // Without an acquire entry the ordinary read reports success but makes no access, so data
    // keeps 0xBEEF. The held variant is for callers that already own the PHY; it does not need the
    // entry and still fetches 0x1234.
    hw()->phy.ops.acquire = nullptr;
    data = 0xBEEF;
    EXPECT_EQ(gqb_read_tmsn_reg(hw(), 5, &data), GQB_SUCCESS);
    EXPECT_EQ(data, 0xBEEF);
    EXPECT_EQ(gqb_read_tmsn_reg_held(hw(), 5, &data), GQB_SUCCESS);
    EXPECT_EQ(data, 0x1234);

    // All ones beforehand make sure that the zero checked below comes from the read.
    uint32_t value = 0xFFFFFFFF;
    ASSERT_EQ(gqb_read_phy_reg_mphy(hw(), 0x10, &value), GQB_SUCCESS);
    EXPECT_EQ(value, 0u) << "nothing written yet";
    // With the last argument true the write leaves 0x80000000 in the address control register. The
    // reads that follow must work from that state and put it back, which is why the register is
    // checked again after the first one.
    ASSERT_EQ(gqb_write_phy_reg_mphy(hw(), 0x10, 0xDEADBEEF, true), GQB_SUCCESS);
    EXPECT_EQ(model()->Register(GQB_MPHY_ADDR_CTRL), 0x80000000u);
    ASSERT_EQ(gqb_read_phy_reg_mphy(hw(), 0x10, &value), GQB_SUCCESS);  // from a locked window
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_EQ(model()->Register(GQB_MPHY_ADDR_CTRL), 0x80000000u);
    ASSERT_EQ(gqb_read_phy_reg_mphy(hw(), 0xFFFF, &value), GQB_SUCCESS);
    EXPECT_EQ(value, 0u) << "a word beside the written one";
}

// ---- Paged access by PHY family ---------------------------------------------------------------

struct PagedCase {
    // The name only labels failures. The kind configures the simulated PHY, while the type is what
    // the driver is told through phy.type; both must describe the same family for the expected log
    // to hold.
    const char* name;
    const char* kind;
    uint32_t type;
    int32_t (*read)(gqb_hw*, uint32_t, uint16_t*);
    int32_t (*write)(gqb_hw*, uint32_t, uint16_t);
    // Selects the direction whose accesses are compared with the log. A write case also uses the
    // read routine, to fetch the value back, so both pointers must be set in each case.
    bool isWrite;
    uint32_t offset;
    uint16_t value;
    Log log;
};

// The families differ in three things that the logs pin down: which register selects the page (31,
// 22 or none), which bus address answers (1 or 2), and whether an access needs a detour through a
// debug or wakeup window. The order of the entries matters, since a page selected after the data
// access would reach the wrong register.
TEST_F(GqbPhy, EachFamilyReachesItsExtendedRegistersItsOwnWay) {
    const uint32_t p768r20 = gqb_phy_page_reg(768, 20);
    // The register is the low five bits of an offset: 0x11B1 ends in 0x11, so RIMB writes the
    // whole offset to register 31 and reads register 17; m88 turns 0x25 into 5. For qtk, 0x70010
    // splits into page 7 and register 16. The VZK debug window keeps six bits: 5 << 5 | 3 is 163,
    // masked with 0x3F it is 35. The wakeup case enables the window on page 769, writes register
    // number and data on page 800, then restores page 769.
    const PagedCase cases[] = {
        {"RIMB register 15 directly",
         "rimb2",
         gqb_phy_rimb_2,
         gqb_read_phy_reg_rimb,
         gqb_write_phy_reg_rimb,
         false,
         15,
         0,
         {{1, 15, false, -1}}},
        {"RIMB offset 16 through register 31",
         "rimb2",
         gqb_phy_rimb_2,
         gqb_read_phy_reg_rimb,
         gqb_write_phy_reg_rimb,
         true,
         16,
         0x55,
         {{1, 31, true, 16}, {1, 16, true, 0x55}}},
        {"RIMB gain register",
         "rimb2",
         gqb_phy_rimb_2,
         gqb_read_phy_reg_rimb,
         gqb_write_phy_reg_rimb,
         false,
         0x11B1,
         0,
         {{1, 31, true, 0x11B1}, {1, 17, false, -1}}},
        {"QM page 0 register 25 at address 1",
         "qm",
         gqb_phy_qm,
         gqb_read_phy_reg_qm,
         gqb_write_phy_reg_qm,
         false,
         25,
         0,
         {{1, 31, true, 0}, {1, 25, false, -1}}},
        {"QM page 1 register 20 at address 2",
         "qm",
         gqb_phy_qm,
         gqb_read_phy_reg_qm,
         gqb_write_phy_reg_qm,
         true,
         gqb_phy_page_reg(1, 20),
         7,
         {{2, 22, true, 1}, {2, 20, true, 7}}},
        {"QM register 5 directly at address 2",
         "qm",
         gqb_phy_qm,
         gqb_read_phy_reg_qm,
         gqb_write_phy_reg_qm,
         false,
         5,
         0,
         {{2, 5, false, -1}}},
        {"QM2 always at address 1 through register 22",
         "qm2",
         gqb_phy_qm,
         gqb_read_phy_reg_qm2,
         gqb_write_phy_reg_qm2,
         false,
         gqb_phy_page_reg(2, 16),
         0,
         {{1, 22, true, 2}, {1, 16, false, -1}}},
        {"QM wakeup register",
         "qm",
         gqb_phy_qm,
         gqb_read_phy_reg_qm,
         gqb_write_phy_reg_qm,
         true,
         gqb_phy_page_reg(800, 3),
         0x9999,
         {{1, 31, true, 769 << 5},
          {1, 17, false, -1},
          {1, 17, true, 0x4},
          {1, 31, true, 800 << 5},
          {1, 17, true, 3},
          {1, 18, true, 0x9999},
          {1, 31, true, 769 << 5},
          {1, 17, true, 0}}},
        {"VZK page 768 is written as page 0",
         "felma",
         gqb_phy_felma,
         gqb_read_phy_reg_vzk,
         gqb_write_phy_reg_vzk,
         true,
         p768r20,
         0x3333,
         {{1, 31, true, 0}, {1, 20, true, 0x3333}}},
        {"VZK page 0 above register 15 at address 2",
         "felma",
         gqb_phy_felma,
         gqb_read_phy_reg_vzk,
         gqb_write_phy_reg_vzk,
         false,
         gqb_phy_page_reg(0, 18),
         0,
         {{1, 31, true, 0}, {2, 18, false, -1}}},
        {"VZK page 5 through the debug window",
         "felma",
         gqb_phy_felma,
         gqb_read_phy_reg_vzk,
         gqb_write_phy_reg_vzk,
         true,
         gqb_phy_page_reg(5, 3),
         0x4444,
         {{2, 16, true, (5 << 5 | 3) & 0x3F}, {2, 17, true, 0x4444}}},
        {"VZK page variant selects nothing",
         "felma",
         gqb_phy_felma,
         gqb_read_phy_reg_page_vzk,
         gqb_write_phy_reg_page_vzk,
         false,
         gqb_phy_page_reg(0, 18),
         0,
         {{2, 18, false, -1}}},
        {"type-9 power down goes through the debug window first",
         "vzk9",
         gqb_phy_vzk9,
         gqb_read_phy_reg_vzk,
         gqb_write_phy_reg_vzk,
         true,
         0,
         0x0800,
         {{2, 29, true, 3}, {2, 30, true, 0x7EFF}, {2, 0, true, 0x0800}}},
        {"qtk page in the upper half",
         "sabri",
         gqb_phy_sabri,
         gqb_read_phy_reg_qtk,
         gqb_write_phy_reg_qtk,
         false,
         0x70010,
         0,
         {{1, 22, true, 7}, {1, 16, false, -1}}},
        {"m88 takes the low five bits",
         "m88",
         gqb_phy_m88,
         gqb_read_phy_reg_m88,
         gqb_write_phy_reg_m88,
         false,
         0x25,
         0,
         {{1, 5, false, -1}}},
    };
    for (const PagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each case keeps page selections and register values of the previous
        // case out of this one.
        ASSERT_NO_FATAL_FAILURE(OpenPhy({{"kind", c.kind}}));
        hw()->phy.type = c.type;
        hw()->phy.revision = 1;
        hw()->phy.ops.read_reg = c.read;
        hw()->phy.ops.write_reg = c.write;
        // Cleared after the set-up, so that the log holds just the accesses of the one call under
        // test.
        phy()->ClearLog();
        uint16_t data = 0;
        if (c.isWrite) {
            EXPECT_EQ(c.write(hw(), c.offset, c.value), GQB_SUCCESS);
        } else {
            EXPECT_EQ(c.read(hw(), c.offset, &data), GQB_SUCCESS);
        }
        // The comparison has to come before the read-back below, which adds accesses of its own to
        // the log.
        ExpectLog(c.log);
        if (c.isWrite) {
            EXPECT_EQ(c.read(hw(), c.offset, &data), GQB_SUCCESS);
            EXPECT_EQ(data, c.value);
        }
    }
    // Pages 0 and 768 of a VZK PHY are different registers.
    ASSERT_NO_FATAL_FAILURE(OpenPhy({{"kind", "felma"}}));
    hw()->phy.type = gqb_phy_felma;
    // Both writes select page 0 and register 20 and differ only in the bus address, 1 for page 768
    // and 2 for page 0. If the address were chosen wrongly, 0x2222 would overwrite 0x1111.
    ASSERT_EQ(gqb_write_phy_reg_vzk(hw(), p768r20, 0x1111), GQB_SUCCESS);
    ASSERT_EQ(gqb_write_phy_reg_vzk(hw(), gqb_phy_page_reg(0, 20), 0x2222), GQB_SUCCESS);
    uint16_t data = 0;
    ASSERT_EQ(gqb_read_phy_reg_vzk(hw(), p768r20, &data), GQB_SUCCESS);
    EXPECT_EQ(data, 0x1111);
    // The wakeup window leaves the port-control register as it found it.
    ASSERT_EQ(gqb_write_phy_reg_vzk(hw(), gqb_phy_page_reg(769, 17), 0x0031), GQB_SUCCESS);
    // The non-zero 0x0031 written just before makes this check stronger than the table case, where
    // the port-control register held 0: restoring a constant zero would pass there but fail here.
    ASSERT_EQ(gqb_write_phy_reg_vzk(hw(), gqb_phy_page_reg(800, 9), 0xABCD), GQB_SUCCESS);
    EXPECT_EQ(phy()->Wakeup(9), 0xABCD);
    ASSERT_EQ(gqb_read_phy_reg_vzk(hw(), gqb_phy_page_reg(769, 17), &data), GQB_SUCCESS);
    EXPECT_EQ(data, 0x0031);
}

// A null acquire entry has two meanings. The m88 and RIMB reads take it as no PHY access at all
// and return success with the output unchanged, so success alone does not prove that data was
// read. The qtk read goes ahead without a lock.
TEST_F(GqbPhy, AnAbsentAcquireMeansNoAccessOrNoLockAsEachFamilySays) {
    ASSERT_NO_FATAL_FAILURE(OpenPhy());
    hw()->phy.ops.acquire = nullptr;
    phy()->ClearLog();
    uint16_t data = 0x1234;
    EXPECT_EQ(gqb_read_phy_reg_m88(hw(), 2, &data), GQB_SUCCESS);
    EXPECT_EQ(gqb_read_phy_reg_rimb(hw(), 2, &data), GQB_SUCCESS);
    EXPECT_EQ(data, 0x1234);
    // Must be checked before the qtk read, which does reach the bus and would fill the log.
    EXPECT_TRUE(phy()->log().empty());
    // The families that take the PHY without a test are not sent through a null entry.
    EXPECT_EQ(gqb_read_phy_reg_qtk(hw(), 2, &data), GQB_SUCCESS);
    EXPECT_EQ(data, 0x0141);
}

// ---- Identification and resets ------------------------------------------------------------------

TEST_F(GqbPhy, IdentifiersAndTheAddressScan) {
    ASSERT_NO_FATAL_FAILURE(OpenPhy({{"id", "0x01410CD3"}}));
    ASSERT_EQ(gqb_get_phy_id(hw()), GQB_SUCCESS);
    // The identifier is split at its low four bits: 0x01410CD3 gives the identifier 0x01410CD0 and
    // the revision 3.
    EXPECT_EQ(hw()->phy.id, GQB_M88E_ID_CD0);
    EXPECT_EQ(hw()->phy.revision, 3u);

    // All ones: read twice, then left to the caller.
    ASSERT_NO_FATAL_FAILURE(OpenPhy({{"id", "0xFFFFFFFF"}}));
    phy()->ClearLog();
    EXPECT_EQ(gqb_get_phy_id(hw()), GQB_SUCCESS);
    EXPECT_EQ(hw()->phy.id, GQB_PHY_ID_NO_ANSWER);
    // Two attempts at two identifier registers make four accesses. The call still returns success,
    // so a caller has to compare phy.id with GQB_PHY_ID_NO_ANSWER itself.
    EXPECT_EQ(phy()->log().size(), 4u);

    ASSERT_NO_FATAL_FAILURE(OpenPhy({{"address", 3}}));
    // The scan has to find the PHY by trying addresses, and leaves both the address and the
    // identifier of the one it recognised in hw()->phy.
    EXPECT_EQ(gqb_scan_phy_address(hw()), GQB_SUCCESS);
    EXPECT_EQ(hw()->phy.addr, 3u);
    EXPECT_EQ(hw()->phy.id, 0x01410C20u);

    ASSERT_NO_FATAL_FAILURE(OpenPhy({{"id", "0x01410C40"}}));  // answers, but unknown
    const uint64_t start = NowUs();
    EXPECT_EQ(gqb_scan_phy_address(hw()), GQB_ERR_PHY_TYPE);
    // A PHY that answers with an unknown identifier does not end the scan early: it keeps trying
    // for at least 80 ms before giving up.
    EXPECT_GE(NowUs() - start, 80 * 1000u);

    // The revision bits must not influence the type: 0x01410CB0 and 0x01410CB1 are both qm, and
    // 0x004DD042 is matched with its revision 2 still in place. Unlisted identifiers and zero map
    // to the unknown type.
    const struct {
        uint32_t id, type;
    } ids[] = {
        {0x01410CB0, gqb_phy_qm},     {0x01410CB1, gqb_phy_qm},      {0x01410EA0, gqb_phy_m88},
        {0x02A80390, gqb_phy_rimb_3}, {0x004DD042, gqb_phy_vzk9},    {0x01540053, gqb_phy_felma},
        {0x01410C00, gqb_phy_sabri},  {0x01410C40, gqb_phy_unknown}, {0, gqb_phy_unknown}};
    for (const auto& c : ids) EXPECT_EQ(gqb_phy_type_for_id(c.id), c.type) << std::hex << c.id;
}

TEST_F(GqbPhy, HardwareResetPulsesTheLineUnlessManageabilityBlocksIt) {
    ASSERT_NO_FATAL_FAILURE(OpenPhy());
    hw()->phy.reset_delay_us = 10000;
    uint64_t start = NowUs();
    EXPECT_EQ(gqb_phy_hw_reset(hw()), GQB_SUCCESS);
    EXPECT_EQ(phy()->hardwareResets(), 1u);
    EXPECT_EQ(model()->Register(GQB_CTRL) & 0x80000000, 0u);
    // The reset line is held for reset_delay_us, 10000 microseconds, and then come two further
    // waits of 150 and 10000, at least 20150 in all. Leaving early would let the next access hit a
    // PHY that is still starting.
    EXPECT_GE(NowUs() - start, 10000u + 150 + 10000);

    // The PHY register 24 fix-up: only the boards that need it, only on identifier 0x1410CD0.
    for (const bool fixup : {false, true}) {
        ASSERT_NO_FATAL_FAILURE(OpenPhy({{"id", "0x01410CD0"}}));
        // OpenPhy runs no identification, so the identifier the fix-up depends on is set by hand.
        // Of the two runs only the flag differs: register 24 becomes 0x4104 with it and stays 0
        // without.
        hw()->phy.id = GQB_M88E_ID_CD0;
        hw()->mac.apply_phy_fixup = fixup;
        EXPECT_EQ(gqb_phy_hw_reset(hw()), GQB_SUCCESS);
        EXPECT_EQ(phy()->Stored(1, 0, 24), fixup ? 0x4104 : 0);
    }

    ASSERT_NO_FATAL_FAILURE(OpenPhy({}, {}, gqb_felku, {{"phy_reset_blocked", true}}));
    EXPECT_EQ(gqb_check_reset_block(hw()), GQB_PHY_RESET_BLOCKED);
    // A blocked reset still returns success. That nothing happened shows only in the unchanged
    // control register and the reset count of 0, so callers that must know have to ask
    // gqb_check_reset_block.
    const uint32_t ctrl = model()->Register(GQB_CTRL);
    EXPECT_EQ(gqb_phy_hw_reset(hw()), GQB_SUCCESS);
    EXPECT_EQ(phy()->hardwareResets(), 0u);
    EXPECT_EQ(model()->Register(GQB_CTRL), ctrl);
}

TEST_F(GqbPhy, SoftwareResetPowerAndTheSmallFixUps) {
    ASSERT_NO_FATAL_FAILURE(OpenPhy());
    phy()->ClearLog();
    EXPECT_EQ(gqb_phy_sw_reset_generic(hw()), GQB_SUCCESS);
    // The control register is read first so that its other bits survive: 0x1140 with the reset bit
    // 0x8000 added is written as 0x9140.
    ExpectLog({{1, 0, false, -1}, {1, 0, true, 0x1140 | 0x8000}});
    gqb_phy_copper_power_down(hw());
    // Bit 11, 0x800, is the power-down bit of the control register; powering up has to clear it
    // again.
    EXPECT_EQ(phy()->Stored(1, 0, 0) & 0x800, 0x800);
    gqb_phy_copper_power_up(hw());
    EXPECT_EQ(phy()->Stored(1, 0, 0) & 0x800, 0);
    phy()->ClearLog();
    EXPECT_EQ(gqb_phy_reset_dsp_generic(hw()), GQB_SUCCESS);
    // The DSP reset is a pair of writes to register 30: 0xC1 starts it and 0 ends it.
    ExpectLog({{1, 30, true, 0xC1}, {1, 30, true, 0}});

    // The third-generation RIMB script: 32 register writes, the last one restarting the PHY.
    ASSERT_NO_FATAL_FAILURE(OpenPhy({{"kind", "rimb3"}}));
    hw()->phy.ops.write_reg = gqb_write_phy_reg_rimb;
    phy()->ClearLog();
    EXPECT_EQ(gqb_phy_init_script_rimb3(hw()), GQB_SUCCESS);
    const Log log = Accesses();
    ASSERT_FALSE(log.empty());
    // 0x1340 is 0x1140 with bit 9, 0x0200, added, which restarts autonegotiation. It has to come
    // last so that the new link is made with the values written before it.
    EXPECT_EQ(log.back(), Access(1, 0, true, 0x1340));

    // The type-9 link stall: a gigabit link with the stall pattern in register 17.
    ASSERT_NO_FATAL_FAILURE(OpenPhy({{"kind", "vzk9"}}));
    hw()->phy.type = gqb_phy_vzk9;
    hw()->phy.ops.read_reg = gqb_read_phy_reg_vzk;
    hw()->phy.ops.write_reg = gqb_write_phy_reg_vzk;
    SleepMs(2000);  // autonegotiation completes
    phy()->ClearLog();
    EXPECT_EQ(gqb_link_stall_workaround_vzk(hw()), GQB_SUCCESS);
    const Log stall = Accesses();
    // Guards the indexing from the end of the log just below.
    ASSERT_GE(stall.size(), 4u);
    // Bit 2 of register 16 is set and then cleared: 0x404 followed by 0x400 as the last write. The
    // access between the two is not compared.
    EXPECT_EQ(stall[stall.size() - 3], Access(1, 16, true, 0x404));
    EXPECT_EQ(stall.back(), Access(1, 16, true, 0x400));
}

// ---- Copper link set-up -------------------------------------------------------------------------

TEST_F(GqbPhy, FamilySetUpsWriteCrossoverAndPolarity) {
    // Register 16 starts from 0x0800 and takes the crossover mode in bits 5 and 6: mode 1 adds
    // nothing, 2 adds 0x20, 3 adds 0x40 and 0 adds 0x60. Disabling polarity correction adds 0x02,
    // so the last row gives 0x0800 + 0x60 + 0x02 = 0x0862.
    const struct {
        uint8_t mdix;
        bool noPolarity;
        uint16_t reg16;
    } m88[] = {{1, false, 0x0800}, {2, false, 0x0820}, {3, false, 0x0840}, {0, true, 0x0862}};
    for (const auto& c : m88) {
        SCOPED_TRACE(c.mdix);
        ASSERT_NO_FATAL_FAILURE(OpenPhy());
        hw()->phy.mdix = c.mdix;
        hw()->phy.disable_polarity_correction = c.noPolarity;
        EXPECT_EQ(gqb_copper_link_setup_m88(hw()), GQB_SUCCESS);
        EXPECT_EQ(phy()->Stored(1, 0, 16), c.reg16);
        EXPECT_EQ(phy()->Stored(1, 0, 20), 0x0170);  // early m88 revision: register 20 too
    }
    ASSERT_NO_FATAL_FAILURE(OpenPhy());
    // With resets disabled each of the three family set-ups returns success before its first PHY
    // access, which the one empty log shows for all of them together.
    hw()->phy.reset_disable = true;
    phy()->ClearLog();
    EXPECT_EQ(gqb_copper_link_setup_m88(hw()), GQB_SUCCESS);
    EXPECT_EQ(gqb_copper_link_setup_rimb(hw()), GQB_SUCCESS);
    EXPECT_EQ(gqb_copper_link_setup_felma(hw()), GQB_SUCCESS);
    EXPECT_TRUE(phy()->log().empty());

    // RIMB advertising 1000 full only: manual master/slave off before the request applies.
    ASSERT_NO_FATAL_FAILURE(OpenPhy({{"kind", "rimb2"}}));
    hw()->phy.type = gqb_phy_rimb_2;
    hw()->phy.ops.read_reg = gqb_read_phy_reg_rimb;
    hw()->phy.ops.write_reg = gqb_write_phy_reg_rimb;
    hw()->phy.autoneg_advertised = GQB_ADVERTISE_1000_FULL;
    hw()->phy.master_slave = GQB_MS_LEAVE;
    hw()->phy.mdix = 2;
    hw()->phy.ops.reset = gqb_null_ops_generic;  // keeps the register 9 given below
    // 0x1A00 has manual master/slave (0x1000), master (0x0800) and 1000 full (0x0200) set. Only
    // the manual bit is cleared, giving 0x0A00, and because that happens before the setting is
    // examined, the mode found is automatic.
    phy()->Poke(1, 0, 9, 0x1A00);
    EXPECT_EQ(gqb_copper_link_setup_rimb(hw()), GQB_SUCCESS);
    EXPECT_EQ(phy()->Stored(1, 0, 18) & 0x3000, 0x2000);
    EXPECT_EQ(phy()->Stored(1, 0, 9), 0x0A00);
    EXPECT_EQ(hw()->phy.master_slave_found, GQB_MS_AUTO);

    // The mode found describes register 9 before the request changes it. In the first row 0x1800
    // is forced master, which is reported, and the request for slave then drops 0x0800 and leaves
    // 0x1000. GQB_MS_LEAVE reports the mode but keeps the register as it is.
    const struct {
        uint16_t before;
        uint32_t request;
        uint32_t found;
        uint16_t after;
    } ms[] = {{0x1800, GQB_MS_FORCE_SLAVE, GQB_MS_FORCE_MASTER, 0x1000},
              {0x1000, GQB_MS_FORCE_MASTER, GQB_MS_FORCE_SLAVE, 0x1800},
              {0x0200, GQB_MS_AUTO, GQB_MS_AUTO, 0x0200},
              {0x1200, GQB_MS_LEAVE, GQB_MS_FORCE_SLAVE, 0x1200}};
    for (const auto& c : ms) {
        phy()->Poke(1, 0, 9, c.before);
        hw()->phy.master_slave = c.request;
        EXPECT_EQ(gqb_apply_master_slave(hw()), GQB_SUCCESS);
        EXPECT_EQ(hw()->phy.master_slave_found, c.found);
        EXPECT_EQ(phy()->Stored(1, 0, 9), c.after);
    }
}

TEST_F(GqbPhy, TheAdvertisementFollowsSpeedsMaskAndFlowControl) {
    ASSERT_NO_FATAL_FAILURE(OpenPhy());
    hw()->fc.current_mode = GQB_FC_FULL;
    hw()->phy.autoneg_advertised = GQB_ADVERTISE_100_FULL | GQB_ADVERTISE_1000_FULL;
    ASSERT_EQ(gqb_phy_setup_autoneg(hw()), GQB_SUCCESS);
    // 0x0D01 is made of the selector 0x0001, 100 full 0x0100 and both pause bits 0x0C00 for full
    // flow control. The 1000 full request goes to register 9 as 0x0200.
    EXPECT_EQ(phy()->Stored(1, 0, 4), 0x0D01);
    EXPECT_EQ(phy()->Stored(1, 0, 9), 0x0200);

    // A mask without 1000 full never touches register 9.
    hw()->phy.autoneg_mask = 0x0F;
    // 0x2F asks for the four 10 and 100 modes and 1000 full; the mask 0x0F removes the last.
    // Transmit pause sets only the asymmetric bit 0x0800, so register 4 becomes 0x0800 + 0x01E0 +
    // 0x0001 = 0x09E1.
    hw()->phy.autoneg_advertised = 0x2F;
    hw()->fc.current_mode = GQB_FC_TX_PAUSE;
    phy()->ClearLog();
    ASSERT_EQ(gqb_phy_setup_autoneg(hw()), GQB_SUCCESS);
    ExpectLog({{1, 4, false, -1}, {1, 4, true, 0x09E1}});

    // An unknown flow-control mode: register 4 read, never written.
    hw()->fc.current_mode = 4;
    phy()->ClearLog();
    EXPECT_EQ(gqb_phy_setup_autoneg(hw()), GQB_ERR_CONFIG);
    ExpectLog({{1, 4, false, -1}});

    // Advertisement and mask with nothing in common: the whole mask.
    hw()->fc.current_mode = GQB_FC_NONE;
    hw()->phy.autoneg_mask = GQB_ALL_SPEEDS_COPPER;
    // 1000 half is not in the copper mask, so the intersection is empty. Advertising nothing could
    // not give a link, hence the fallback to the whole mask, which is also stored back in
    // autoneg_advertised.
    hw()->phy.autoneg_advertised = GQB_ADVERTISE_1000_HALF;
    ASSERT_EQ(gqb_copper_link_autoneg(hw()), GQB_SUCCESS);
    EXPECT_EQ(hw()->phy.autoneg_advertised, GQB_ALL_SPEEDS_COPPER);
    EXPECT_EQ(phy()->Stored(1, 0, 4), 0x01E1);
    EXPECT_TRUE(hw()->mac.get_link_status);
}

TEST_F(GqbPhy, CopperLinksWithAPartner) {
    const struct {
        const char* name;
        nlohmann::json partner;
        bool up;
        uint16_t speed, duplex;
    } cases[] = {
        {"gigabit partner", nlohmann::json::object(), true, 1000, GQB_FULL_DUPLEX},
        {"100 full partner", {{"speeds", {"100f", "10f"}}}, true, 100, GQB_FULL_DUPLEX},
        {"10 half partner", {{"speeds", {"10h"}}}, true, 10, GQB_HALF_DUPLEX},
        {"no cable", "none", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenPhy({}, c.partner));
        // Makes the set-up wait for autonegotiation. The link query below polls just once with no
        // interval and would otherwise come too soon.
        hw()->phy.autoneg_wait_to_complete = true;
        hw()->fc.current_mode = GQB_FC_FULL;
        EXPECT_EQ(gqb_setup_copper_link_generic(hw()), GQB_SUCCESS);
        bool link = false;
        EXPECT_EQ(gqb_phy_has_link_generic(hw(), 1, 0, &link), GQB_SUCCESS);
        EXPECT_EQ(link, c.up);
        if (c.up) {
            uint16_t speed = 0, duplex = 0;
            EXPECT_EQ(gqb_get_speed_and_duplex(hw(), &speed, &duplex), GQB_SUCCESS);
            EXPECT_EQ(speed, c.speed);
            EXPECT_EQ(duplex, c.duplex);
        }
    }

    // Without waiting the set-up finds no link yet; the link check sees it once it is there.
    ASSERT_NO_FATAL_FAILURE(OpenPhy());
    hw()->fc.requested_mode = GQB_FC_FULL;
    hw()->fc.current_mode = GQB_FC_FULL;
    EXPECT_EQ(gqb_setup_copper_link_generic(hw()), GQB_SUCCESS);
    // get_link_status means that the link still has to be looked at. A check that finds no link
    // leaves it set, so that the next check looks again; the check after the sleep finds the link
    // and clears it.
    EXPECT_TRUE(hw()->mac.get_link_status);
    EXPECT_EQ(gqb_check_for_link(hw()), GQB_SUCCESS);
    EXPECT_TRUE(hw()->mac.get_link_status);
    SleepMs(2000);
    EXPECT_EQ(gqb_check_for_link(hw()), GQB_SUCCESS);
    EXPECT_FALSE(hw()->mac.get_link_status);
    EXPECT_EQ(hw()->fc.current_mode, GQB_FC_FULL);

    // The poll's interval: 1500 microseconds are slept as 1 ms.
    ASSERT_NO_FATAL_FAILURE(OpenPhy({}, "none"));
    const uint64_t start = NowUs();
    // Starts as true, so that false afterwards must have been written by the poll.
    bool link = true;
    EXPECT_EQ(gqb_phy_has_link_generic(hw(), 3, 1500, &link), GQB_SUCCESS);
    EXPECT_FALSE(link);
    EXPECT_GE(NowUs() - start, 3000u);
    // Three polls that slept the full 1500 microseconds would take 4500. The upper bound, together
    // with the lower one of 3000, shows that each sleeps a whole millisecond only.
    EXPECT_LT(NowUs() - start, 4500u);
}

// ---- Forced speed, polarity, downshift, LPLU ----------------------------------------------------

TEST_F(GqbPhy, ForcedSpeedAndDuplex) {
    // The controller and the PHY must be forced alike. In the controller word 0x800 and 0x1000 are
    // set in each row, while 0x1 goes with full duplex and 0x100 with 100 Mb/s. In the PHY word
    // 0x2000 selects 100 Mb/s and 0x0100 full duplex, and autonegotiation, 0x1000, must be off.
    const struct {
        uint8_t forced;
        uint32_t ctrlSet, ctrlClear;
        uint16_t phySet, phyClear;
    } cases[] = {
        {GQB_ADVERTISE_100_FULL, 0x1 | 0x100 | 0x800 | 0x1000, 0x20 | 0x200, 0x2100, 0x1040},
        {GQB_ADVERTISE_10_HALF, 0x800 | 0x1000, 0x1 | 0x300 | 0x20, 0x0000, 0x3140},
        {GQB_ADVERTISE_100_HALF, 0x100 | 0x1800, 0x1 | 0x200, 0x2000, 0x1140},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.forced));
        ASSERT_NO_FATAL_FAILURE(OpenPhy());
        hw()->mac.forced_speed_duplex = c.forced;
        hw()->fc.current_mode = GQB_FC_FULL;
        // All ones at the start let the phyClear check prove that the bits are really removed.
        uint16_t phyCtrl = 0xFFFF;
        gqb_phy_force_speed_duplex_setup(hw(), &phyCtrl);
        const uint32_t ctrl = model()->Register(GQB_CTRL);
        EXPECT_EQ(ctrl & c.ctrlSet, c.ctrlSet);
        EXPECT_EQ(ctrl & c.ctrlClear, 0u);
        EXPECT_EQ(phyCtrl & c.phySet, c.phySet);
        EXPECT_EQ(phyCtrl & c.phyClear, 0);
        // Pause settings are agreed through autonegotiation, which a forced link does without, so
        // the requested full flow control is dropped.
        EXPECT_EQ(hw()->fc.current_mode, GQB_FC_NONE);
    }

    // A forced link that comes up, and the status shows the forced values.
    ASSERT_NO_FATAL_FAILURE(OpenPhy());
    hw()->mac.forced_speed_duplex = GQB_ADVERTISE_100_FULL;
    hw()->phy.autoneg_wait_to_complete = true;
    EXPECT_EQ(gqb_phy_force_speed_duplex_m88(hw()), GQB_SUCCESS);
    uint16_t speed = 0, duplex = 0;
    EXPECT_EQ(gqb_get_speed_and_duplex(hw(), &speed, &duplex), GQB_SUCCESS);
    EXPECT_EQ(speed, 100);
    EXPECT_EQ(duplex, GQB_FULL_DUPLEX);

    // No link: the older m88 PHYs get one DSP reset between the polls, the newer ones none.
    for (const uint32_t id : {GQB_M88E_ID_C20, GQB_M88E_ID_EA0}) {
        SCOPED_TRACE(id);
        ASSERT_NO_FATAL_FAILURE(OpenPhy({}, "none"));
        hw()->phy.id = id;
        hw()->mac.forced_speed_duplex = GQB_ADVERTISE_10_FULL;
        hw()->phy.autoneg_wait_to_complete = true;
        phy()->ClearLog();
        // A missing link is not an error for this routine, with or without the DSP reset: it
        // returns success, and the caller has to query the link itself.
        EXPECT_EQ(gqb_phy_force_speed_duplex_m88(hw()), GQB_SUCCESS);
        int dspResets = 0;
        for (const Access& a : Accesses())
            if (a == Access(1, 30, true, 0xC1)) ++dspResets;
        EXPECT_EQ(dspResets, id == GQB_M88E_ID_C20 ? 1 : 0);
    }
}

TEST_F(GqbPhy, PolarityDownshiftAndLowPowerLinkUp) {
    ASSERT_NO_FATAL_FAILURE(
        OpenPhy({}, {{"polarity_reversed", true}, {"downshift", true}, {"mdix", true}}));
    SleepMs(2000);
    EXPECT_EQ(gqb_check_polarity(hw()), GQB_SUCCESS);
    EXPECT_EQ(hw()->phy.cable_polarity, 1u);
    EXPECT_EQ(gqb_check_downshift(hw()), GQB_SUCCESS);
    EXPECT_TRUE(hw()->phy.speed_downgraded);
    // speed_downgraded is still true from the call above, so this also shows that a family without
    // a downshift indication gets the flag cleared and not left stale.
    hw()->phy.type = gqb_phy_felma;
    phy()->ClearLog();
    EXPECT_EQ(gqb_check_downshift(hw()), GQB_SUCCESS);
    EXPECT_FALSE(hw()->phy.speed_downgraded);
    EXPECT_TRUE(phy()->log().empty());

    ASSERT_NO_FATAL_FAILURE(OpenPhy({{"kind", "rimb2"}}, {{"polarity_reversed", true}}));
    hw()->phy.ops.read_reg = gqb_read_phy_reg_rimb;
    hw()->phy.ops.write_reg = gqb_write_phy_reg_rimb;
    SleepMs(2000);
    EXPECT_EQ(gqb_check_polarity_rimb(hw()), GQB_SUCCESS);  // at 1000 Mb/s: register 0xB4
    EXPECT_EQ(hw()->phy.cable_polarity, 1u);

    // D3 low-power link-up.
    ASSERT_NO_FATAL_FAILURE(OpenPhy());
    hw()->phy.autoneg_advertised = GQB_ADVERTISE_1000_FULL;
    phy()->ClearLog();
    EXPECT_EQ(gqb_set_d3_lplu_state_generic(hw(), true), GQB_SUCCESS);
    // With only 1000 full advertised the request is not carried out: register 25 is read, nothing
    // is written, and the call still returns success.
    ExpectLog({{1, 25, false, -1}});
    hw()->phy.autoneg_advertised = 0x2F;
    // Smart speed, bit 7 of register 16, is switched on first so that its clearing can be seen. It
    // must be off while low-power link-up, bit 2 of register 25, is on.
    phy()->Poke(1, 0, 16, 0x0080);
    EXPECT_EQ(gqb_set_d3_lplu_state_generic(hw(), true), GQB_SUCCESS);
    EXPECT_EQ(phy()->Stored(1, 0, 25) & 0x4, 0x4);
    EXPECT_EQ(phy()->Stored(1, 0, 16) & 0x80, 0);
    // When low-power link-up is turned off, smart speed is restored according to this setting, so
    // bit 7 comes back.
    hw()->phy.smart_speed_mode = GQB_SMART_SPEED_ON;
    EXPECT_EQ(gqb_set_d3_lplu_state_generic(hw(), false), GQB_SUCCESS);
    EXPECT_EQ(phy()->Stored(1, 0, 25) & 0x4, 0);
    EXPECT_EQ(phy()->Stored(1, 0, 16) & 0x80, 0x80);
}

// ---- Cable length and PHY information -----------------------------------------------------------

TEST_F(GqbPhy, CableLengthByPhyFamily) {
    struct Case {
        const char* name;
        const char* kind;
        uint32_t id;
        int32_t (*read)(gqb_hw*, uint32_t, uint16_t*);
        int32_t (*length)(gqb_hw*);
        std::vector<std::tuple<int, int, int>> pokes;  // page, register, value
        // The expected lengths below are compared only when this is 0; rows with an error carry
        // zeros there just to fill the fields.
        int32_t result;
        uint16_t minimum, maximum, length_;
    };
    // Puts the same gain index into register 17 of the four channel pages, so that an average over
    // the channels equals the index. The index starts at bit 9: 8 is stored as 0x1000.
    const auto gain2 = [](uint16_t index) {
        std::vector<std::tuple<int, int, int>> p;
        for (int page : {0x8D, 0x95, 0xA5, 0xC5}) p.emplace_back(page, 17, index << 9);
        return p;
    };
    // The first generation uses other pages, register 18, and an index that starts at bit 7: 40 is
    // stored as 0x1400.
    const auto gain1 = [](uint16_t index) {
        std::vector<std::tuple<int, int, int>> p;
        for (int page : {0x8B, 0x93, 0xA3, 0xC3}) p.emplace_back(page, 18, index << 7);
        return p;
    };
    // The length is the integer mean of the two limits: (140 + 255) / 2 gives 197 for m88 index 5,
    // the last usable one, since 6 is an error. On page 7 the PHY reports a length directly, and
    // bit 0x400 of register 21 gives the unit: 4200 without it are centimetres and become 42
    // metres, 33 with it is taken as metres.
    const Case cases[] = {
        {"m88 index 5",
         "m88",
         0x01410C20,
         gqb_read_phy_reg_m88,
         gqb_get_cable_length_m88,
         {{0, 17, 5 << 7}},
         0,
         140,
         255,
         197},
        {"m88 index 6",
         "m88",
         0x01410C20,
         gqb_read_phy_reg_m88,
         gqb_get_cable_length_m88,
         {{0, 17, 6 << 7}},
         GQB_ERR_PHY,
         0,
         0,
         0},
        {"second m88, page 5",
         "m88-gen2",
         GQB_M88E_ID_C90,
         gqb_read_phy_reg_m88,
         gqb_get_cable_length_m88_gen2,
         {{5, 26, 3 << 7}},
         0,
         110,
         140,
         125},
        {"second m88, centimetres on page 7",
         "m88-gen2",
         GQB_M88E_ID_EA0,
         gqb_read_phy_reg_m88,
         gqb_get_cable_length_m88_gen2,
         {{7, 17, 4200}, {7, 21, 0}},
         0,
         42,
         42,
         42},
        {"second m88, metres on page 7",
         "m88-gen2",
         GQB_M88E_ID_EA0,
         gqb_read_phy_reg_m88,
         gqb_get_cable_length_m88_gen2,
         {{7, 17, 33}, {7, 21, 0x400}},
         0,
         33,
         33,
         33},
        {"second m88, unknown identifier",
         "m88-gen2",
         0x01410C20,
         gqb_read_phy_reg_m88,
         gqb_get_cable_length_m88_gen2,
         {},
         GQB_ERR_PHY,
         0,
         0,
         0},
        {"RIMB second generation", "rimb2", 0x02A80380, gqb_read_phy_reg_rimb,
         gqb_get_cable_length_rimb_2, gain2(8), 0, 0, 18, 9},
        {"RIMB second generation, index 0", "rimb2", 0x02A80380, gqb_read_phy_reg_rimb,
         gqb_get_cable_length_rimb_2, gain2(0), GQB_ERR_PHY, 0, 0, 0},
        {"RIMB first generation", "rimb", 0x02A80350, gqb_read_phy_reg_rimb,
         gqb_get_cable_length_rimb_dorne, gain1(40), 0, 30, 50, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char id[12];
        std::snprintf(id, sizeof id, "0x%08X", c.id);
        ASSERT_NO_FATAL_FAILURE(OpenPhy({{"kind", c.kind}, {"id", id}}));
        // Set by hand because no identification has run; the second-generation m88 routine chooses
        // its page and method by this identifier.
        hw()->phy.id = c.id;
        hw()->phy.ops.read_reg = c.read;
        // The write routine must match the read routine, because reaching the measurement pages
        // takes a write to the page-select register of the same family.
        hw()->phy.ops.write_reg =
            c.read == gqb_read_phy_reg_rimb ? gqb_write_phy_reg_rimb : gqb_write_phy_reg_m88;
        for (const auto& [page, reg, value] : c.pokes)
            phy()->Poke(1, static_cast<uint16_t>(page), static_cast<uint8_t>(reg),
                        static_cast<uint16_t>(value));
        EXPECT_EQ(c.length(hw()), c.result);
        if (c.result == 0) {
            EXPECT_EQ(hw()->phy.min_cable_length, c.minimum);
            EXPECT_EQ(hw()->phy.max_cable_length, c.maximum);
            EXPECT_EQ(hw()->phy.cable_length, c.length_);
        }
        if (c.length == gqb_get_cable_length_m88_gen2 && c.result == 0) {
            ASSERT_FALSE(phy()->log().empty());
            EXPECT_EQ(Accesses().back(), Access(1, 22, true, 0));  // the page is put back
        }
    }

    ASSERT_NO_FATAL_FAILURE(OpenPhy({{"kind", "felma"}}));
    hw()->phy.type = gqb_phy_felma;
    hw()->phy.ops.read_reg = gqb_read_phy_reg_vzk;
    // The felma length sits in register 31 at bus address 2, starting at bit 2: 0x28 is stored as
    // 0xA0 and comes back as 40 metres. The value 0xFF stands for no measurement and has to end in
    // an error, not in a length of 255.
    phy()->Poke(2, 0, 31, 0x28 << 2);
    EXPECT_EQ(gqb_get_cable_length_felma(hw()), GQB_SUCCESS);
    EXPECT_EQ(hw()->phy.cable_length, 0x28);
    phy()->Poke(2, 0, 31, 0xFF << 2);
    EXPECT_EQ(gqb_get_cable_length_felma(hw()), GQB_ERR_PHY);
}

// Both preconditions fail with the same code, but at different points: other media are turned away
// before any PHY access, while copper without a link is refused after looking for one. Cable
// length and receiver status are given only at 1000 Mb/s; a 100 Mb/s link gets the undefined
// values.
TEST_F(GqbPhy, PhyInformationNeedsALinkAndCopper) {
    ASSERT_NO_FATAL_FAILURE(OpenPhy({}, {{"mdix", true}}));
    hw()->phy.media_type = GQB_MEDIA_FIBER;
    phy()->ClearLog();
    EXPECT_EQ(gqb_get_phy_info(hw()), GQB_ERR_CONFIG);
    EXPECT_TRUE(phy()->log().empty());
    hw()->phy.media_type = GQB_MEDIA_COPPER;
    EXPECT_EQ(gqb_get_phy_info(hw()), GQB_ERR_CONFIG);  // no link yet

    SleepMs(2000);
    // Poked after the link is up. Index 2, stored as 0x100, stands for 80 to 110 metres, so the
    // length expected below is 95.
    phy()->Poke(1, 0, 17, 2 << 7);
    ASSERT_EQ(gqb_get_phy_info(hw()), GQB_SUCCESS);
    EXPECT_TRUE(hw()->phy.is_mdix);
    EXPECT_EQ(hw()->phy.cable_length, (80 + 110) / 2);
    EXPECT_EQ(hw()->phy.local_rx, GQB_RX_OK);
    EXPECT_EQ(hw()->phy.remote_rx, GQB_RX_OK);

    ASSERT_NO_FATAL_FAILURE(OpenPhy({}, {{"speeds", {"100f"}}}));
    SleepMs(2000);
    ASSERT_EQ(gqb_get_phy_info(hw()), GQB_SUCCESS);
    EXPECT_EQ(hw()->phy.cable_length, GQB_CABLE_LENGTH_UNDEFINED);
    EXPECT_EQ(hw()->phy.local_rx, GQB_RX_UNDEFINED);
    EXPECT_EQ(hw()->phy.remote_rx, GQB_RX_UNDEFINED);

    // The felma information at 1000 Mb/s.
    ASSERT_NO_FATAL_FAILURE(OpenPhy({{"kind", "felma"}}, {{"polarity_reversed", true}}));
    hw()->phy.type = gqb_phy_felma;
    hw()->phy.ops.read_reg = gqb_read_phy_reg_vzk;
    hw()->phy.ops.write_reg = gqb_write_phy_reg_vzk;
    // The information routine gets the cable length through the function table, which still holds
    // the m88 set-up from OpenPhy. Without this entry the felma registers would be read the m88
    // way.
    hw()->phy.ops.get_cable_length = gqb_get_cable_length_felma;
    phy()->Poke(2, 0, 31, 25 << 2);
    SleepMs(2000);
    ASSERT_EQ(gqb_get_phy_info_felma(hw()), GQB_SUCCESS);
    EXPECT_EQ(hw()->phy.cable_polarity, 1u);
    EXPECT_EQ(hw()->phy.cable_length, 25);
    EXPECT_EQ(hw()->phy.local_rx, GQB_RX_OK);
}

}  // namespace
