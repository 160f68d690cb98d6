// The management-engine tests on a gigabit port of the simulated controller in this process,
// whose manageability firmware runs the engine's self test. No part the adapter module opens
// lists the engine's test type, so the port here is given a supported-test list that does; the
// status query's verdict is then checked for each way the engine can fail.
#include <gtest/gtest.h>

#include <memory>

#include "dgn/src/dgn.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgnfunctiontable.h"
#include "pax/adapters/module0/gbm_rmx_diag.h"
#include "tests/pax/module0/gbmfixture.h"

namespace {

using nlohmann::json;

constexpr uint32_t kManc = 0x5820;
constexpr uint32_t kMancAll = 1u << 15 | 1u << 17 | 0x3Fu << 2;

PaxStatus ListsTheEngineTest(DGN_ADAPTER_NODE*, uint32_t* count, uint32_t* codes) {
    DgnTestTypeList list{codes, *count, 0};
    list.Add(3);
    list.Add(16);
    return list.Finish(count);
}

PaxStatus ListsNoEngineTest(DGN_ADAPTER_NODE*, uint32_t* count, uint32_t* codes) {
    DgnTestTypeList list{codes, *count, 0};
    list.Add(3);
    return list.Finish(count);
}

// A sound engine: present, in its own firmware mode, its clock running.
json Engine(const json& more = json::object()) {
    json f = {{"mode", 3}, {"engine", true}, {"state", 5}};
    for (const auto& [k, v] : more.items()) f[k] = v;
    return {{"mng_firmware", f}};
}

class RmxPortTests : public gbmtest::GbmFixture {
  protected:
    void OpenWith(const json& params, uint32_t manc = kMancAll) {
        ASSERT_EQ(OpenPort({.macType = 62}, {}, {}, PAX_INIT_EEPROM, 0, params), PAX_SUCCESS);
        ASSERT_EQ(PaxWriteMacRegister32(handle(), kManc, manc), PAX_SUCCESS);
        node_ = std::make_unique<DGN_ADAPTER_NODE>();
        node_->AdapterHandle = handle();
        ASSERT_EQ(_DgnGbmInitializeFunctionTable(node_.get()), PAX_SUCCESS);
        node_->TestFunctions.DgnFuncGetSupportedLinkModes = ListsTheEngineTest;
    }
    std::unique_ptr<DGN_ADAPTER_NODE> node_;
};

TEST_F(RmxPortTests, TheSelfDiagnosticPassesOnlyOnASoundEngine) {
    struct Case {
        const char* name;
        json params;
        PaxStatus status;
    };
    const Case cases[] = {
        {"sound", Engine(), PAX_SUCCESS},
        {"no engine", Engine({{"engine", false}}), 0xC86B800Fu},
        {"firmware does not answer", Engine({{"answers", false}}), 0xC86B800Eu},
        {"host interface disabled", Engine({{"host_interface", false}}), 0xC86B800Eu},
        {"self test reports a fault", Engine({{"self_test", 0x0118}}), 0xC86B8010u},
        // 40 polls of 100 ms: a result at 4.5 s comes too late.
        {"self test never reports", Engine({{"self_test", 0}}), 0xC86B8010u},
        {"self test too slow", Engine({{"self_test_ms", 4500}}), 0xC86B8010u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWith(c.params);
        EXPECT_EQ(_DgnGbmTestRmx(node_.get()), c.status);
        // Through the dispatcher, as test type 16.
        EXPECT_EQ(DgnRunRmxSelfTest(node_.get()), c.status);
        Close();
    }
}

TEST_F(RmxPortTests, TheStatusNamesTheCauseOfAFailure) {
    struct Case {
        const char* name;
        json params;
        uint32_t manc;
        PaxStatus status;
        uint32_t state, code;
    };
    const Case cases[] = {
        {"pass", Engine(), kMancAll, PAX_SUCCESS, DGN_RMX_PASS, 0x0119},
        // The diagnostic passed, the second self test finds the firmware gone.
        {"pass, then no LAN path", Engine({{"hangs_after_self_test", true}}), 1u << 17 | 0xFC,
         PAX_HOST_INTERFACE_COMMAND_FAILURE, DGN_RMX_PASS, DGN_RMX_LAN_CONNECTIVITY_ERROR},
        {"pass, then no filters", Engine({{"hangs_after_self_test", true}}), 1u << 15 | 0xFC,
         PAX_HOST_INTERFACE_COMMAND_FAILURE, DGN_RMX_PASS, DGN_RMX_LAN_CONNECTIVITY_ERROR},
        {"pass, then filter types off", Engine({{"hangs_after_self_test", true}}),
         1u << 15 | 1u << 17 | 0x7C, PAX_HOST_INTERFACE_COMMAND_FAILURE, DGN_RMX_PASS,
         DGN_RMX_PACKET_TYPE_FILTERS_ERROR},
        {"pass, then nothing to blame", Engine({{"hangs_after_self_test", true}}), kMancAll,
         PAX_HOST_INTERFACE_COMMAND_FAILURE, DGN_RMX_PASS, DGN_RMX_NONE},
        {"no engine", Engine({{"engine", false}}), kMancAll, PAX_SUCCESS, DGN_RMX_FAIL,
         DGN_RMX_ADAPTER_NOT_RMX},
        {"engine disabled", Engine({{"mode", 2}, {"answers", false}}), kMancAll, PAX_SUCCESS,
         DGN_RMX_FAIL, DGN_RMX_DISABLED},
        {"firmware stopped", Engine({{"answers", false}}), kMancAll, PAX_SUCCESS, DGN_RMX_FAIL,
         DGN_RMX_FW_CLOCK_ERROR},
        {"bad self test", Engine({{"self_test", 0x0118}}), kMancAll, PAX_SUCCESS, DGN_RMX_FAIL,
         0x0118},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWith(c.params, c.manc);
        uint32_t state = 99, code = 99, firmware = 99;
        EXPECT_EQ(DgnGetRmxStatus(node_.get(), &state, &code, &firmware), c.status);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(firmware, 5u);
        Close();
    }
}

TEST_F(RmxPortTests, AFirmwareInResetsOrWithoutAClockIsNamed) {
    struct Case {
        const char* name;
        json params;
        uint32_t code;
    };
    // The self test refused (a fault the null command does not see), so the status looks for
    // the cause.
    const Case cases[] = {
        {"reset loop", Engine({{"self_test", 0x0118}, {"reset_loop", true}}),
         DGN_RMX_FW_RESET_LOOP},
        {"clock stopped", Engine({{"self_test", 0x0118}, {"clock_runs", false}}),
         DGN_RMX_FW_CLOCK_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWith(c.params);
        uint32_t state = 99, code = 99, firmware = 99;
        EXPECT_EQ(DgnGetRmxStatus(node_.get(), &state, &code, &firmware), PAX_SUCCESS);
        EXPECT_EQ(state, DGN_RMX_FAIL);
        EXPECT_EQ(code, c.code);
        Close();
    }
}

// Where the port does not list the engine's test, the part's device id tells whether it could
// carry an engine: the engine-capable part without its flash says its NVM is the wrong kind.
TEST_F(RmxPortTests, WithoutTheEngineTestTheDeviceIdSetsTheCode) {
    struct Case {
        const char* name;
        uint16_t device;
        uint32_t code;
    };
    const Case cases[] = {{"other part", 0, DGN_RMX_ADAPTER_NOT_RMX},
                          {"engine-capable part", 0x108C, DGN_RMX_WRONG_NVM_TYPE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWith(Engine());
        node_->TestFunctions.DgnFuncGetSupportedLinkModes = ListsNoEngineTest;
        if (c.device != 0) adapter()->DeviceId = c.device;
        uint32_t state = 99, code = 99, firmware = 99;
        EXPECT_EQ(DgnGetRmxStatus(node_.get(), &state, &code, &firmware), PAX_NOT_IMPLEMENTED);
        EXPECT_EQ(state, DGN_RMX_NOT_IMPLEMENTED);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(firmware, 0u);
        EXPECT_EQ(_DgnGbmTestRmx(node_.get()), PAX_NOT_IMPLEMENTED);
        Close();
    }
}

}  // namespace
