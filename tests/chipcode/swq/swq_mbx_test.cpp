// The switch host's mailboxes on the switch host model: a PF's mailbox to the model's switch
// manager (its version negotiation, the logical-port map it asks for, a peer that answers
// badly), and the mailbox between a PF and a VF of it (both sides chip code, the VF's registers
// mapped onto the PF's by the model): the handshake, messages both ways, the header checks and
// a transmit FIFO that fills up.
#include "chipcode/swq/swq_mbx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chipcode/swq/swq_pf.h"
#include "chipcode/swq/swq_tlv.h"
#include "chipcode/swq/swq_vf.h"
#include "pax/adapters/module6/swq_i.h"
#include "pax/src/pax.h"
#include "pax/src/paxslots.h"
#include "platform/sim/devices/swq/swq_host.h"
#include "platform/sim/devices/swq/swq_model.h"
#include "tests/pax/module6/swq_machine.h"

namespace {

constexpr const char* kVfLocation = "0000:21:00.1";
constexpr uint32_t kVf = 3;

swq_hw* HwOf(PaxAdapterHandle handle) {
    return &_PaxSwqPrivateOf(handle)->Hw;
}

class SwqMailbox : public ::testing::Test {
  protected:
    void TearDown() override {
        if (vf_ != nullptr) PaxReleaseAdapter(vf_);
        vf_ = nullptr;
        machine_.Close();
    }

    // The PF (and, when asked, VF 3 of it) on a machine with these PF params and faults.
    void Open(const nlohmann::json& params, std::vector<std::string> faults = {},
              bool withVf = false, std::vector<std::string> vfFaults = {}) {
        if (vf_ != nullptr) PaxReleaseAdapter(vf_);
        vf_ = nullptr;
        swqtest::Options options;
        options.part.clear();
        options.flags = 0;
        options.params = params;
        options.faults = std::move(faults);
        if (withVf) {
            nlohmann::json vf = swqtest::FunctionAt(kVfLocation, sim::dev::swq::kDeviceVf,
                                                    {{"pf", swqtest::kLocation}, {"vf", kVf}});
            vf["faults"] = vfFaults;
            options.others.push_back(vf);
        }
        ASSERT_EQ(machine_.Open(options), PAX_SUCCESS) << machine_.error();
        pf_ = HwOf(machine_.handle());
        if (withVf) {
            ASSERT_EQ(machine_.OpenOther(kVfLocation, 0, &vf_), PAX_SUCCESS);
            ASSERT_EQ(swq_pfvf_mbx_init(pf_, &vfInfo_.mbx, swq_pf_vf_msg_table, kVf), SWQ_SUCCESS);
        }
    }

    // Runs the PF's switch-manager mailbox until it opens; false when it does not.
    bool Connected() {
        swq_mbx_info& m = pf_->mbx;
        EXPECT_EQ(m.ops.connect(pf_, &m), SWQ_SUCCESS);
        for (int i = 0; i < 8 && m.state != SWQ_MBX_STATE_OPEN; ++i) m.ops.process(pf_, &m);
        return m.state == SWQ_MBX_STATE_OPEN;
    }

    // Asks for the host state until the host is ready; the last result in *result.
    bool HostReady(int rounds, int32_t* result = nullptr) {
        bool ready = false;
        for (int i = 0; i < rounds && !ready; ++i) {
            const int32_t r = pf_->mac.ops.get_host_state(pf_, &ready);
            if (result != nullptr) *result = r;
        }
        return ready;
    }

    // Both sides of the PF/VF mailbox, processed in turn; the lowest result the PF's side saw.
    int32_t Exchange(int rounds) {
        int32_t worst = SWQ_SUCCESS;
        for (int i = 0; i < rounds; ++i) {
            const int32_t r = vfInfo_.mbx.ops.process(pf_, &vfInfo_.mbx);
            worst = r < worst ? r : worst;
            vfHw()->mbx.ops.process(vfHw(), &vfHw()->mbx);
        }
        return worst;
    }

    swq_hw* vfHw() const { return HwOf(vf_); }
    sim::dev::swq::SwqHost* model() const { return machine_.host(); }

    swqtest::Machine machine_;
    PaxAdapterHandle vf_ = nullptr;
    swq_hw* pf_ = nullptr;
    swq_vf_info vfInfo_{};
};

// The mailbox negotiates version 1 with the switch manager; the host asks for its logical-port
// map, and the map takes the value the switch manager sent (or, where the chip code answers for
// a missing switch manager, the value it plants).
TEST_F(SwqMailbox, SwitchManagerMailboxOpensAndTheMapTakesThePeersValue) {
    struct Case {
        nlohmann::json params;
        uint32_t map;
    };
    const Case cases[] = {
        {nlohmann::json::object(), 0xFFC05000},
        {{{"glort_map", "0xFF007100"}}, 0xFF007100},
        {{{"sm_emulated", 1}}, 0xFF007000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        Open(c.params);
        ASSERT_TRUE(Connected());
        EXPECT_EQ(pf_->mbx.remote, 1);
        EXPECT_EQ(pf_->mac.dglort_map, 0xFFFFu);
        EXPECT_TRUE(HostReady(4));
        EXPECT_EQ(pf_->mac.dglort_map, c.map);
        EXPECT_TRUE(swq_glort_valid_pf(pf_, static_cast<uint16_t>(c.map)));
        EXPECT_EQ(pf_->mbx.rx_parse_errors, 0u);
        if (c.params.contains("sm_emulated")) {
            EXPECT_TRUE(model()->SwitchManagerMessages().empty());
        } else {
            EXPECT_EQ(model()->SwitchManagerMessages(), std::vector<uint16_t>{0x100});
        }
        machine_.Close();
    }
}

// A switch manager that answers badly: a reply whose attribute runs past its message is refused
// and counted, and the map stays unknown until a later reply; a header of an unknown version
// fails the exchange with -504; an error header takes an open mailbox back to connecting, and
// the reply it carried is lost. Each time the mailbox recovers and the map arrives.
TEST_F(SwqMailbox, APeerThatAnswersBadly) {
    struct Case {
        const char* fault;
        int32_t worst;  // the lowest process result seen
        uint64_t parseErrors;
        bool fellBack;  // to connecting
    };
    const Case cases[] = {
        {"sm.malformed", SWQ_SUCCESS, 1, false},
        {"sm.bad-version", SWQ_MBX_ERR_SRC, 0, true},
        {"sm.error", SWQ_SUCCESS, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Open(nlohmann::json::object());
        ASSERT_TRUE(Connected());
        std::string error;
        ASSERT_TRUE(model()->InjectFault(c.fault, &error)) << error;
        bool ready = true;
        EXPECT_EQ(pf_->mac.ops.get_host_state(pf_, &ready), SWQ_SUCCESS);  // asks for the map
        EXPECT_FALSE(ready);
        int32_t worst = SWQ_SUCCESS;
        bool fellBack = false;
        for (int i = 0; i < 3; ++i) {
            const int32_t r = pf_->mbx.ops.process(pf_, &pf_->mbx);
            worst = r < worst ? r : worst;
            fellBack = fellBack || pf_->mbx.state != SWQ_MBX_STATE_OPEN;
        }
        EXPECT_EQ(worst, c.worst);
        EXPECT_EQ(fellBack, c.fellBack);
        EXPECT_EQ(pf_->mbx.rx_parse_errors, c.parseErrors);
        EXPECT_EQ(pf_->mac.dglort_map, 0xFFFFu);
        EXPECT_TRUE(HostReady(8));
        EXPECT_EQ(pf_->mac.dglort_map, 0xFFC05000u);
        machine_.Close();
    }
}

// The switch-manager mailbox moves whole messages only: four of 127 words and one of 4 go as 508
// words first, then the last.
TEST_F(SwqMailbox, SwitchManagerTransfersEndOnAMessageBoundary) {
    Open(nlohmann::json::object());
    ASSERT_TRUE(Connected());
    std::vector<uint32_t> big(127, 0);
    big[0] = 0x10300 | uint32_t(126 * 4) << 20;
    std::vector<uint32_t> small = {0x10301 | 12u << 20, 0, 0, 0};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(swq_fifo_enqueue(&pf_->mbx.tx, big.data()), SWQ_SUCCESS);
    ASSERT_EQ(swq_fifo_enqueue(&pf_->mbx.tx, small.data()), SWQ_SUCCESS);
    EXPECT_EQ(swq_fifo_used(&pf_->mbx.tx), 512);
    pf_->mbx.ops.process(pf_, &pf_->mbx);
    EXPECT_EQ(pf_->mbx.tx_in_flight, 508);
    EXPECT_EQ(model()->Register(SWQ_SM_MBX_WINDOW) & 0xFFF, 509u);
    EXPECT_EQ(model()->SwitchManagerMessages().size(), 4u);
    pf_->mbx.ops.process(pf_, &pf_->mbx);
    EXPECT_EQ(model()->SwitchManagerMessages().size(), 5u);
    EXPECT_EQ(pf_->mbx.tx_messages, 4u);
}

// PF and VF connect over the VF's mapped mailbox registers and exchange test messages both ways;
// a value that is not the test value comes back as -9; a mailbox whose words the model damages
// fails its CRC and carries nothing.
TEST_F(SwqMailbox, TheVfExchangesMessagesWithThePf) {
    struct Case {
        const char* fault;
        bool carried;
    };
    const Case cases[] = {{nullptr, true}, {"mailbox.corrupt", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault != nullptr ? c.fault : "none");
        std::vector<std::string> vfFaults;
        if (c.fault != nullptr) vfFaults.push_back(c.fault);
        Open(nlohmann::json::object(), {}, true, vfFaults);
        swq_mbx_info& pfSide = vfInfo_.mbx;
        swq_mbx_info& vfSide = vfHw()->mbx;
        ASSERT_EQ(pfSide.ops.connect(pf_, &pfSide), SWQ_SUCCESS);
        ASSERT_EQ(vfSide.ops.connect(vfHw(), &vfSide), SWQ_SUCCESS);
        Exchange(4);
        EXPECT_EQ(vfSide.state, SWQ_MBX_STATE_OPEN);

        uint32_t msg[64] = {};
        swq_tlv_msg_test_create(msg, 0x0FFE | 0x2000);
        vfSide.test_result = 1234;
        EXPECT_EQ(vfSide.ops.enqueue_tx(vfHw(), &vfSide, msg), SWQ_SUCCESS);
        EXPECT_EQ(Exchange(6), c.carried ? SWQ_SUCCESS : SWQ_MBX_ERR_CRC);
        EXPECT_EQ(vfSide.test_result, c.carried ? 0 : 1234);

        std::memset(msg, 0, sizeof msg);
        swq_tlv_msg_test_create(msg, 0x8);  // the U8
        msg[2] ^= 0x1;
        pfSide.test_result = 1234;
        EXPECT_EQ(pfSide.ops.enqueue_tx(pf_, &pfSide, msg), SWQ_SUCCESS);
        Exchange(6);
        EXPECT_EQ(pfSide.test_result, c.carried ? SWQ_ERR_INVALID_VALUE : 1234);
        TearDown();
    }
}

// The PF's side checks the VF's headers: a connect of a size that is not 2^k - 1, reserved bits,
// an unknown type and data whose CRC does not match are each answered with an error header that
// carries the code.
TEST_F(SwqMailbox, PfVfHeadersAreChecked) {
    struct Case {
        const char* name;
        uint32_t header;
        uint32_t firstWord;  // the VF's data word 1
        int32_t result;
    };
    const Case cases[] = {
        {"connect of size 6", 12 | 1u << 8 | 6u << 16, 0, SWQ_MBX_ERR_SIZE},
        {"connect of size 100", 12 | 1u << 8 | 100u << 16, 0, SWQ_MBX_ERR_SIZE},
        {"reserved bits", 0x1000 | 12 | 1u << 8 | 127u << 16, 0, SWQ_MBX_ERR_RSVD0},
        {"unknown type", 3 | 1u << 8, 0, SWQ_MBX_ERR_TYPE},
        {"data with a wrong CRC", 8 | 2u << 4 | 1u << 8, 0x10000, SWQ_MBX_ERR_CRC},
        // A message of 4095 bytes is larger than the peer may send, whatever its CRC.
        {"a message of 4095 bytes", 8 | 2u << 4 | 1u << 8, 0xFFF10000, SWQ_MBX_ERR_SIZE},
        {"a good connect", 12 | 1u << 8 | 127u << 16, 0, SWQ_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(nlohmann::json::object(), {}, true);
        swq_mbx_info& m = vfInfo_.mbx;
        ASSERT_EQ(m.ops.connect(pf_, &m), SWQ_SUCCESS);
        const uint32_t window = 0x18000 + 16 * kVf;
        ASSERT_EQ(PaxWriteMacRegister32(machine_.handle(), window + 9, c.firstWord), PAX_SUCCESS);
        ASSERT_EQ(PaxWriteMacRegister32(machine_.handle(), window + 8, c.header), PAX_SUCCESS);
        EXPECT_EQ(m.ops.process(pf_, &m), c.result);
        const uint32_t reply = model()->Register(window);
        if (c.result == SWQ_SUCCESS) {
            EXPECT_EQ(m.state, SWQ_MBX_STATE_OPEN);
            EXPECT_EQ(reply & 0xF, 8u);  // data
        } else {
            EXPECT_EQ(reply & 0xF, 14u);  // error
            EXPECT_EQ(reply >> 16, static_cast<uint32_t>(c.result) & 0xFFFF);
        }
        TearDown();
    }
}

// A closed mailbox takes nothing; an open one whose transmit FIFO is full and whose retries are
// spent drops the message, counts it and says so.
TEST_F(SwqMailbox, AMessageThatDoesNotFitIsRefused) {
    Open(nlohmann::json::object(), {}, true);
    swq_mbx_info& vfSide = vfHw()->mbx;
    uint32_t msg[1] = {0x10000};
    EXPECT_EQ(vfSide.ops.enqueue_tx(vfHw(), &vfSide, msg), SWQ_MBX_ERR_NO_MBX);
    EXPECT_EQ(swq_fifo_used(&vfSide.tx), 0);
    ASSERT_EQ(vfInfo_.mbx.ops.connect(pf_, &vfInfo_.mbx), SWQ_SUCCESS);
    ASSERT_EQ(vfSide.ops.connect(vfHw(), &vfSide), SWQ_SUCCESS);
    Exchange(4);
    ASSERT_EQ(vfSide.state, SWQ_MBX_STATE_OPEN);
    vfSide.timeout = 0;
    std::vector<uint32_t> big(127, 0);
    swq_tlv_msg_init(big.data(), 0x7);
    ASSERT_EQ(swq_tlv_attr_put_le_struct(big.data(), 1, big.data() + 2, 500), SWQ_SUCCESS);
    ASSERT_EQ(swq_tlv_dword_len(big[0]), 127u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(vfSide.ops.enqueue_tx(vfHw(), &vfSide, big.data()), SWQ_SUCCESS) << i;
    EXPECT_EQ(vfSide.ops.enqueue_tx(vfHw(), &vfSide, big.data()), SWQ_MBX_ERR_NO_SPACE);
    EXPECT_EQ(vfSide.tx_busy, 1u);
    EXPECT_EQ(swq_fifo_used(&vfSide.tx), 4 * 127);
}

}  // namespace
