// The iWARP family's control queue pair and queues on the simulated adapter: what the start
// creates and the release destroys, the refusals and timeouts of the control path, the control
// ring's wrap, and the stop and reset sequences.
#include "pax/adapters/module4/wrp_queues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "pax/adapters/module4/wrp_i.h"
#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxstatus.h"
#include "platform/sim/devices/wrp/wrp_model.h"
#include "tests/pax/module4/wrp_fixture.h"

namespace {

namespace wrp = sim::dev::wrp;
using wrptest::kStartFlags;
using wrptest::kUpdateFlags;
using wrptest::WrpModule;

std::vector<uint8_t> Opcodes(const std::vector<wrp::WrpAdapter::ControlRecord>& log) {
    std::vector<uint8_t> opcodes;
    for (const auto& r : log) opcodes.push_back(r.opcode);
    return opcodes;
}

uint64_t Whole(const void* pointer) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

TEST_F(WrpModule, StartCreatesThePortsQueuesAndReleaseDestroysThem) {
    struct Case {
        uint32_t port, nic;
    } const cases[] = {{0, 16}, {1, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        PaxAdapterHandle h = StartedPort(c.port);
        ASSERT_NE(h, nullptr);
        wrp::WrpAdapter* model = Model(c.port);
        EXPECT_EQ(PaxGetAdapterStructure(h)->Started, 1);
        wrp::WrpAdapter::QueueSet queues = model->Queues();
        EXPECT_TRUE(queues.controlQp);
        EXPECT_EQ(queues.completionQueues, (std::set<uint32_t>{c.port, c.nic}));
        EXPECT_EQ(queues.eventQueues, std::set<uint32_t>{c.port});
        EXPECT_EQ(queues.queuePairs, std::set<uint32_t>{c.nic});
        // The control queue pair's context address went to the port's own pair of registers.
        const PaxWrpPrivateBlock* block = _PaxWrpPrivateOf(h);
        EXPECT_EQ(model->Internal(8 * c.port),
                  static_cast<uint32_t>(block->ControlContextPhysical));
        // 32 receive work requests in the ring, of which the adapter was told 30.
        EXPECT_EQ(model->Frames().receiveCredits, 30u);
        // The completion contexts came back as the whole addresses the host gave.
        const auto created = model->ControlRequests();
        ASSERT_EQ(Opcodes(created), (std::vector<uint8_t>{wrp::kOpCreateCq, wrp::kOpCreateCeq,
                                                          wrp::kOpCreateCq, wrp::kOpCreateQp}));
        EXPECT_EQ(created[2].id, c.nic);
        EXPECT_EQ(created[2].context, Whole(block->CompletionQueues[1].Context));
        EXPECT_EQ(created[3].context, Whole(block->CompletionQueues[1].Context));

        EXPECT_EQ(PaxReleaseAdapter(h), PAX_SUCCESS);
        handles_[c.port] = nullptr;
        queues = model->Queues();
        EXPECT_FALSE(queues.controlQp);
        EXPECT_TRUE(queues.completionQueues.empty());
        EXPECT_TRUE(queues.eventQueues.empty());
        EXPECT_TRUE(queues.queuePairs.empty());
        const auto all = model->ControlRequests();
        ASSERT_EQ(all.size(), 8u);
        const std::vector<uint8_t> opcodes = Opcodes(all);
        const std::vector<uint8_t> destroyed(opcodes.begin() + 4, opcodes.end());
        EXPECT_EQ(destroyed, (std::vector<uint8_t>{wrp::kOpDestroyQp, wrp::kOpDestroyCq,
                                                   wrp::kOpDestroyCq, wrp::kOpDestroyCeq}));
        for (const auto& r : all) EXPECT_EQ(r.error, 0u) << int{r.opcode};
    }
}

// Without the transmit/receive path, or once started, a start leaves the adapter alone.
TEST_F(WrpModule, StartDoesNothingWithoutTheTransmitReceivePathOrWhenStarted) {
    ASSERT_EQ(Open(0, kUpdateFlags), PAX_SUCCESS);
    EXPECT_EQ(PaxStartAdapter(handles_[0]), PAX_SUCCESS);
    EXPECT_EQ(PaxGetAdapterStructure(handles_[0])->Started, 0);
    EXPECT_TRUE(Model(0)->ControlRequests().empty());
    EXPECT_EQ(Model(0)->Register(PAX_WRP_WORK_DOORBELL), 0u);

    PaxAdapterHandle h = StartedPort(1);
    ASSERT_NE(h, nullptr);
    const size_t requests = Model(1)->ControlRequests().size();
    EXPECT_EQ(PaxStartAdapter(h), PAX_SUCCESS);
    EXPECT_EQ(Model(1)->ControlRequests().size(), requests);
}

// A blank flash or EEPROM word at the open turns the transmit/receive path off.
TEST_F(WrpModule, ABlankProgrammedWordKeepsTheAdapterFromStarting) {
    struct Case {
        bool blankFlash, blankEeprom;
        bool starts;
    } const cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blankFlash << c.blankEeprom);
        flash_ = wrp::MakeFlashImage();
        if (c.blankFlash) flash_.assign(flash_.size(), 0xFF);
        std::vector<uint16_t> words = wrp::MakeEepromWords({});
        if (c.blankEeprom) words[0] = 0xFFFF;
        eeprom_ = c.blankEeprom ? wrptest::Bytes(words) : std::vector<uint8_t>();
        Restart();
        ASSERT_EQ(Open(0, kStartFlags), PAX_SUCCESS);
        EXPECT_EQ((PaxGetAdapterStructure(handles_[0])->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0,
                  c.starts);
        EXPECT_EQ(PaxStartAdapter(handles_[0]), PAX_SUCCESS);
        EXPECT_EQ(Model(0)->Queues().controlQp, c.starts);
    }
    flash_.clear();
    eeprom_.clear();
}

// What the adapter refuses ends the start there: a status bit that never shows is a timeout, a
// completion that fails or names another request fails at once, without a retry. The release
// gives back what the failed start made.
TEST_F(WrpModule, AControlPathFailureEndsTheStartWithoutARetry) {
    struct Case {
        const char* param;
        nlohmann::json value;
        PaxStatus status;
        uint8_t lastOpcode;  // the request the start ended at; 0xFF: none was sent
    } const cases[] = {
        {"cqp_stuck", true, PAX_TIMEOUT_ERROR, 0xFF},
        {"refuse_requests", {wrp::kOpCreateCq}, PAX_TIMEOUT_ERROR, wrp::kOpCreateCq},
        {"refuse_requests", {wrp::kOpCreateCeq}, PAX_TIMEOUT_ERROR, wrp::kOpCreateCeq},
        {"refuse_requests", {wrp::kOpCreateQp}, PAX_INITIALIZATION_FAILED, wrp::kOpCreateQp},
        {"misreport_requests", {wrp::kOpCreateQp}, PAX_INITIALIZATION_FAILED, wrp::kOpCreateQp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.param << " " << c.value.dump());
        params_ = {{c.param, c.value}};
        Restart();
        ASSERT_EQ(Open(0, kStartFlags), PAX_SUCCESS);
        EXPECT_EQ(PaxStartAdapter(handles_[0]), c.status);
        EXPECT_EQ(PaxGetAdapterStructure(handles_[0])->Started, 0);
        const auto log = Model(0)->ControlRequests();
        if (c.lastOpcode == 0xFF) {
            EXPECT_TRUE(log.empty());
        } else {
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back().opcode, c.lastOpcode);
            size_t same = 0;
            for (const auto& r : log) same += r.opcode == c.lastOpcode && r.id == log.back().id;
            EXPECT_EQ(same, 1u);
        }
    }
    params_ = nlohmann::json::object();
}

TEST_F(WrpModule, NicQueuePairIdsBelowTheNicIdAreRefused) {
    PaxAdapterHandle h = StartedPort(0);
    ASSERT_NE(h, nullptr);
    const size_t requests = Model(0)->ControlRequests().size();
    EXPECT_EQ(_PaxWrpCreateNicQp(h, 15), PAX_INITIALIZATION_FAILED);
    EXPECT_EQ(_PaxWrpDestroyNicQp(h, 15), PAX_SUCCESS);
    EXPECT_EQ(Model(0)->ControlRequests().size(), requests);
}

// The host's control ring index and the adapter's stay together across the ring's wrap.
TEST_F(WrpModule, ControlRequestsGoOnAcrossTheControlRingsWrap) {
    PaxAdapterHandle h = StartedPort(0);
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(_PaxWrpDestroyNicQp(h, 16), PAX_SUCCESS) << i;
        ASSERT_EQ(_PaxWrpCreateNicQp(h, 16), PAX_SUCCESS) << i;
    }
    EXPECT_EQ(_PaxWrpPrivateOf(h)->ControlRingIndex, 4u);
    const auto log = Model(0)->ControlRequests();
    ASSERT_EQ(log.size(), 36u);
    for (const auto& r : log) EXPECT_EQ(r.error, 0u);
    EXPECT_EQ(Model(0)->Queues().queuePairs, std::set<uint32_t>{16});
}

// A reset of a started adapter rebuilds its queues; one that was not started also initialises
// the hardware and resets the PHY. An adapter not ready for initialisation still gets its PHY
// reset and its start, and the reset reports the failure.
TEST_F(WrpModule, ResetRebuildsTheQueuesAndInitialisesWhatWasNotStarted) {
    struct Case {
        bool startFirst;
        bool notReady;
        PaxStatus status;
        bool initialised;
    } const cases[] = {
        {true, false, PAX_SUCCESS, false},
        {false, false, PAX_SUCCESS, true},
        {false, true, PAX_INITIALIZATION_FAILED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startFirst << c.notReady);
        params_ = {{"not_ready", c.notReady}};
        Restart();
        ASSERT_EQ(Open(1, kStartFlags), PAX_SUCCESS);
        PaxAdapterHandle h = handles_[1];
        if (c.startFirst) {
            ASSERT_EQ(PaxStartAdapter(h), PAX_SUCCESS);
        }
        wrp::WrpAdapter* model = Model(1);
        const uint32_t firmwareStarts = model->Phy().FirmwareStarts();
        EXPECT_EQ(PaxResetAdapter(h), c.status);
        EXPECT_EQ(PaxGetAdapterStructure(h)->Started, 1);
        EXPECT_TRUE(model->Queues().controlQp);
        EXPECT_EQ(model->Queues().queuePairs, std::set<uint32_t>{18});
        EXPECT_EQ(model->Internal(0x5004) == 0x10001, c.initialised);
        // Port 1's bank: transmit and receive enabled by the initialisation.
        EXPECT_EQ(model->Internal(0x2200), c.initialised ? 1u : 0u);
        EXPECT_EQ(model->Internal(0x220C), c.initialised ? 1u : 0u);
        EXPECT_EQ(model->Phy().FirmwareStarts() > firmwareStarts, !c.startFirst);
    }
    params_ = nlohmann::json::object();
}

TEST_F(WrpModule, StopTurnsThePortsTransmitAndReceiveOff) {
    struct Case {
        uint32_t port, bank;
    } const cases[] = {{0, 0x2000}, {1, 0x2200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        ASSERT_EQ(Open(c.port, kStartFlags), PAX_SUCCESS);
        Model(c.port)->SetInternal(c.bank, 1);
        Model(c.port)->SetInternal(c.bank + 0xC, 1);
        EXPECT_EQ(PaxStopAdapter(handles_[c.port]), PAX_SUCCESS);
        EXPECT_EQ(Model(c.port)->Internal(c.bank), 0u);
        EXPECT_EQ(Model(c.port)->Internal(c.bank + 0xC), 0u);
    }
}

}  // namespace
