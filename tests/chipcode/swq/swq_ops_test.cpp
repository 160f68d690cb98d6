// The switch host's PF, IOV and VF operations on the switch host model: the PF's MAC address as
// the model holds it, a VF that probes the queues its PF gave it and takes the address its PF
// primed, the PF's argument rules, a VF asking its PF for its logical port, which the PF asks of
// the switch manager, and for its modes, and what the switch manager refuses of a PF's request.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chipcode/swq/swq_api.h"
#include "chipcode/swq/swq_iov.h"
#include "chipcode/swq/swq_mbx.h"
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

std::string Text(const uint8_t* mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

class SwqOps : public ::testing::Test {
  protected:
    void TearDown() override {
        if (vf_ != nullptr) PaxReleaseAdapter(vf_);
        vf_ = nullptr;
        machine_.Close();
    }

    void Open(const nlohmann::json& params, bool withVf = false) {
        swqtest::Options options;
        options.part.clear();
        options.flags = 0;
        options.params = params;
        if (withVf)
            options.others.push_back(swqtest::FunctionAt(
                kVfLocation, sim::dev::swq::kDeviceVf, {{"pf", swqtest::kLocation}, {"vf", kVf}}));
        ASSERT_EQ(machine_.Open(options), PAX_SUCCESS) << machine_.error();
        pf_ = HwOf(machine_.handle());
        if (withVf) {
            ASSERT_EQ(machine_.OpenOther(kVfLocation, 0, &vf_), PAX_SUCCESS);
            vfHw_ = HwOf(vf_);
        }
    }

    sim::dev::swq::SwqHost* model() const { return machine_.host(); }

    swqtest::Machine machine_;
    PaxAdapterHandle vf_ = nullptr;
    swq_hw* pf_ = nullptr;
    swq_hw* vfHw_ = nullptr;
};

// Without a MAC record of its PEP to read, the PF's address is the one the switch manager left
// in the address registers (the chip code's own where it answers for the switch manager); words
// that are not an address are refused.
TEST_F(SwqOps, ThePfsMacAddressIsTheOneTheModelHolds) {
    struct Case {
        nlohmann::json params;
        uint32_t overwrite;  // register 0x29 written first, when nonzero
        const char* mac;     // null: no address
    };
    const Case cases[] = {
        {{{"mac", "02:11:22:33:44:55"}}, 0, "02:11:22:33:44:55"},
        {{{"mac", "02:11:22:33:44:55"}, {"sm_emulated", 1}}, 0, "00:de:ad:be:ef:ff"},
        {{{"mac", "02:11:22:33:44:55"}}, 0x001B21FE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.dump());
        Open(c.params);
        if (c.overwrite != 0) {
            ASSERT_EQ(PaxWriteMacRegister32(machine_.handle(), 0x29, c.overwrite), PAX_SUCCESS);
            EXPECT_EQ(swq_read_mac_addr(pf_), SWQ_ERR_INVALID_MAC_ADDR);
        }
        uint8_t mac[6] = {};
        const PaxStatus status = PaxReadAdapterMacAddress(machine_.handle(), mac);
        EXPECT_NE(status == PAX_SUCCESS, c.mac == nullptr);
        if (c.mac != nullptr) {
            EXPECT_EQ(Text(mac), c.mac);
            EXPECT_EQ(Text(pf_->mac.perm_addr), c.mac);
        }
        TearDown();
    }
}

// The VF finds as many queues as its PF's pools give it (its queue registers are the PF's, in
// the model's mapping), takes the address and the VLAN the PF primed in its first queue, and
// its reset is seen by the PF. A VF the PF gave nothing reads no queues at all.
TEST_F(SwqOps, AVfProbesTheQueuesItsPfGaveIt) {
    struct Case {
        uint16_t vfs, pools;
        int32_t probe;
        uint16_t queues;
    };
    const Case cases[] = {
        {4, 4, SWQ_SUCCESS, 16}, {4, 9, SWQ_SUCCESS, 8},          {4, 20, SWQ_SUCCESS, 4},
        {4, 40, SWQ_SUCCESS, 2}, {3, 3, SWQ_ERR_NO_RESOURCES, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pools);
        Open(nlohmann::json::object(), true);
        ASSERT_EQ(swq_init_hw(pf_), SWQ_SUCCESS);
        EXPECT_EQ(pf_->iov.total_vfs, 7);
        ASSERT_EQ(pf_->iov.ops.assign_resources(pf_, c.vfs, c.pools), SWQ_SUCCESS);
        EXPECT_EQ(swq_init_hw(vfHw_), c.probe);
        EXPECT_EQ(vfHw_->mac.max_queues, c.queues);
        if (c.probe != SWQ_SUCCESS) {
            TearDown();
            continue;
        }
        // The VF's queue 0 is the PF's first queue of VF 3.
        const uint32_t first = 256 - c.queues * (c.vfs - kVf);
        EXPECT_EQ(model()->Register(0x8007 + 64 * first) & 0x7F, 0x40 | kVf);

        swq_vf_info info{};
        info.vf_idx = kVf;
        const uint8_t mac[6] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
        std::copy(mac, mac + 6, info.mac);
        info.software_vid = 77;
        ASSERT_EQ(pf_->iov.ops.assign_default_mac_vlan(pf_, &info), SWQ_SUCCESS);
        ASSERT_EQ(swq_init_hw(vfHw_), SWQ_SUCCESS);
        EXPECT_EQ(vfHw_->mac.default_vid, 77);
        ASSERT_EQ(swq_read_mac_addr(vfHw_), SWQ_SUCCESS);
        EXPECT_EQ(Text(vfHw_->mac.perm_addr), "02:00:5e:10:20:30");

        EXPECT_EQ(swq_reset_hw(vfHw_), SWQ_SUCCESS);
        EXPECT_EQ(model()->Register(0x18846), 1u << kVf);
        TearDown();
    }
}

// The PF's operations refuse what lies outside their tables before touching anything.
TEST_F(SwqOps, PfOperationsKeepToTheirTables) {
    Open(nlohmann::json::object());
    // VLANs: a range inside one VSI's table; VSI 64 and a range past VLAN 4095 are not.
    struct Vlan {
        uint32_t vid;
        uint8_t vsi;
        int32_t result;
    };
    const Vlan vlans[] = {
        {0x00030010, 2, SWQ_SUCCESS},  // VLANs 16 to 19
        {0x00000010, 64, SWQ_ERR_INVALID_ARGUMENT},
        {0x00010FFF, 2, SWQ_ERR_INVALID_ARGUMENT},
        {0x10000000, 2, SWQ_ERR_INVALID_ARGUMENT},
    };
    for (const Vlan& v : vlans) {
        SCOPED_TRACE(v.vid);
        EXPECT_EQ(swq_update_vlan(pf_, v.vid, v.vsi, true), v.result);
    }
    EXPECT_EQ(model()->Register(0x14000 + 128 * 2), 0x000F0000u);
    EXPECT_EQ(model()->Register(0x14000 + 128 * 3), 0u);
    EXPECT_EQ(swq_update_vlan(pf_, 0x00010011, 2, false), SWQ_SUCCESS);  // VLANs 17, 18 off
    EXPECT_EQ(model()->Register(0x14000 + 128 * 2), 0x00090000u);

    // Logical ports: none is the PF's until a map arrives; a map of 0xFF007000 gives 256.
    EXPECT_FALSE(swq_glort_valid_pf(pf_, 0x7000));
    pf_->mac.dglort_map = 0xFF007000;
    EXPECT_TRUE(swq_glort_valid_pf(pf_, 0x70FF));
    EXPECT_FALSE(swq_glort_valid_pf(pf_, 0x7100));
    EXPECT_EQ(swq_update_lport_state_pf(pf_, 0x1234, 0, true), SWQ_SUCCESS);  // nothing to do
    EXPECT_EQ(swq_update_lport_state_pf(pf_, 0x1234, 1, true), SWQ_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(swq_update_xcast_mode_pf(pf_, 0x7001, 4), SWQ_ERR_INVALID_ARGUMENT);

    // Rate limits by the link's speed; VLAN choice and xcast modes of a VF.
    pf_->iov.total_vfs = 7;
    ASSERT_EQ(swq_iov_assign_resources_pf(pf_, 7, 7), SWQ_SUCCESS);
    EXPECT_EQ(model()->Register(0x8007 + 64 * 144) & 0x7F, 0x40u);  // VF 0 from queue 144
    EXPECT_EQ(model()->Register(0x8007 + 64 * 143) & 0x7F, 0x3Fu);
    pf_->bus.speed = 5000;
    struct Rate {
        int32_t rate;
        int32_t result;
        uint32_t written;
    };
    const Rate rates[] = {
        {3000, SWQ_SUCCESS, 3072 | 0x80000},
        {5000, SWQ_SUCCESS, 2560 | 0x40000},
        {0, SWQ_SUCCESS, 0xFFFF | 0x40000},
        {100001, SWQ_ERR_INVALID_ARGUMENT, 0xFFFF | 0x40000},
    };
    for (const Rate& r : rates) {
        SCOPED_TRACE(r.rate);
        EXPECT_EQ(swq_iov_configure_rate_pf(pf_, 1, r.rate), r.result);
        EXPECT_EQ(model()->Register(0x2080 + 1), r.written);
    }
    swq_vf_info vf{};
    vf.forced_vid = 100;
    EXPECT_EQ(swq_iov_select_vid(&vf, 0), 100);
    EXPECT_EQ(swq_iov_select_vid(&vf, 200), SWQ_ERR_INVALID_ARGUMENT);
    vf.vf_flags = 0x09;
    EXPECT_EQ(swq_iov_supported_xcast_mode_pf(&vf, 2), 0);
    EXPECT_EQ(swq_iov_supported_xcast_mode_pf(&vf, 1), 3);

    swq_fault fault{};
    EXPECT_EQ(swq_get_fault(pf_, 12, &fault), SWQ_ERR_INVALID_ARGUMENT);

    // A map slot whose fixed bits would shift out entirely keeps only its first glort.
    swq_dglort_cfg cfg{};
    cfg.glort = 0x7200;
    cfg.idx = 1;
    cfg.shared_bits = 40;
    EXPECT_EQ(swq_configure_dglort_map(pf_, &cfg), SWQ_SUCCESS);
    EXPECT_EQ(model()->Register(0x31), 0x7200u);
    cfg.shared_bits = 4;
    EXPECT_EQ(swq_configure_dglort_map(pf_, &cfg), SWQ_SUCCESS);
    EXPECT_EQ(model()->Register(0x31), 0xFFF00000u | 0x7200);
    cfg.idx = 8;
    EXPECT_EQ(swq_configure_dglort_map(pf_, &cfg), SWQ_ERR_INVALID_ARGUMENT);
}

// A VF asks its PF to enable its logical port: the PF, holding a map from the switch manager,
// asks the switch manager to create the port and tells the VF it is ready.
// The switch manager checks what a request carries against the PF's logical ports (the map
// 0xFFC05000: glorts 0x5000 to 0x503F) and answers each with the status of its error record: 0
// when it took the request, -2 when the request lacks its attribute or names what is not the
// PF's. The PF keeps the last status it got.
TEST_F(SwqOps, TheSwitchManagerAnswersARequestByWhatItCarries) {
    Open(nlohmann::json::object());
    swq_mbx_info& sm = pf_->mbx;
    ASSERT_EQ(sm.ops.connect(pf_, &sm), SWQ_SUCCESS);
    for (int i = 0; i < 4; ++i) sm.ops.process(pf_, &sm);
    ASSERT_EQ(sm.state, SWQ_MBX_STATE_OPEN);
    struct Case {
        const char* what;
        uint16_t id;
        uint16_t attribute;  // 0xFFFF: none
        std::vector<uint32_t> value;
        int32_t status;
    } cases[] = {
        {"a mode for one of its ports", 0x001, 2, {1u << 16 | 0x5009}, 0},
        {"a mode for a port outside its map", 0x001, 2, {1u << 16 | 0x6009}, -2},
        {"a mode above 3", 0x001, 2, {5u << 16 | 0x5009}, -2},
        {"a mode without its attribute", 0x001, 0xFFFF, {}, -2},
        {"ports that fit its map", 0x200, 12, {0x40u << 16 | 0x5000}, 0},
        {"ports that run past its map", 0x200, 12, {0x40u << 16 | 0x5001}, -2},
        {"no ports", 0x201, 12, {0x5000}, -2},
        {"an address for one of its ports", 0x002, 3, {0x33445566, 10u << 16 | 0x0211, 0x5001}, 0},
        {"an address with VLAN 4096", 0x002, 3, {0x33445566, 4096u << 16 | 0x0211, 0x5001}, -2},
        {"an address with action 2", 0x002, 3, {0x33445566, 0x0211, 2u << 24 | 0x5001}, -2},
        {"an address without its structure", 0x002, 3, {0x33445566}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t msg[8] = {};
        swq_tlv_msg_init(msg, c.id);
        if (c.attribute != 0xFFFF) {
            if (c.value.size() == 1)
                swq_tlv_attr_put_value(msg, c.attribute, c.value[0], 4);
            else
                swq_tlv_attr_put_le_struct(msg, c.attribute, c.value.data(),
                                           static_cast<uint32_t>(4 * c.value.size()));
        }
        pf_->sm_error.status = 12345;
        const size_t answered = model()->SwitchManagerStatuses().size();
        ASSERT_EQ(sm.ops.enqueue_tx(pf_, &sm, msg), SWQ_SUCCESS);
        for (int i = 0; i < 4; ++i) sm.ops.process(pf_, &sm);
        const std::vector<int32_t> statuses = model()->SwitchManagerStatuses();
        ASSERT_EQ(statuses.size(), answered + 1);
        EXPECT_EQ(statuses.back(), c.status);
        EXPECT_EQ(pf_->sm_error.status, c.status);
    }
}

TEST_F(SwqOps, AVfGetsItsLogicalPortThroughItsPfAndTheSwitchManager) {
    Open(nlohmann::json::object(), true);
    swq_mbx_info& sm = pf_->mbx;
    ASSERT_EQ(sm.ops.connect(pf_, &sm), SWQ_SUCCESS);
    for (int i = 0; i < 4; ++i) sm.ops.process(pf_, &sm);
    ASSERT_EQ(sm.state, SWQ_MBX_STATE_OPEN);
    bool ready = false;
    for (int i = 0; i < 4 && !ready; ++i) pf_->mac.ops.get_host_state(pf_, &ready);
    ASSERT_TRUE(ready);

    ASSERT_EQ(swq_init_hw(pf_), SWQ_SUCCESS);
    ASSERT_EQ(swq_iov_assign_resources_pf(pf_, 4, 4), SWQ_SUCCESS);
    swq_vf_info info{};
    info.vf_idx = kVf;
    ASSERT_EQ(swq_pfvf_mbx_init(pf_, &info.mbx, swq_pf_vf_msg_table, kVf), SWQ_SUCCESS);
    EXPECT_EQ(swq_iov_set_lport_pf(pf_, &info, 9, 0x01), SWQ_SUCCESS);
    EXPECT_EQ(info.glort, 0x5009);
    swq_mbx_info& toPf = vfHw_->mbx;
    ASSERT_EQ(info.mbx.ops.connect(pf_, &info.mbx), SWQ_SUCCESS);
    ASSERT_EQ(toPf.ops.connect(vfHw_, &toPf), SWQ_SUCCESS);
    for (int i = 0; i < 4; ++i) {
        info.mbx.ops.process(pf_, &info.mbx);
        toPf.ops.process(vfHw_, &toPf);
    }
    ASSERT_EQ(toPf.state, SWQ_MBX_STATE_OPEN);

    EXPECT_EQ(swq_update_lport_state_vf(vfHw_, 0, 0, true), SWQ_SUCCESS);
    EXPECT_EQ(vfHw_->mac.dglort_map, 0xFFFFu);
    for (int i = 0; i < 6; ++i) {
        info.mbx.ops.process(pf_, &info.mbx);
        toPf.ops.process(vfHw_, &toPf);
        sm.ops.process(pf_, &sm);
    }
    EXPECT_EQ(info.vf_flags & 0xF0, 0x80);
    EXPECT_EQ(vfHw_->mac.dglort_map, 0xFFFF0000u);
    const std::vector<uint16_t> taken = model()->SwitchManagerMessages();
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), 0x200);  // create the logical port

    // With its port up the VF has its PF set and clear VLANs in its VSI's table; a VLAN past
    // 4095 or an address other than the one the PF gave it is refused before anything is sent.
    auto exchange = [&] {
        for (int i = 0; i < 4; ++i) {
            toPf.ops.process(vfHw_, &toPf);
            info.mbx.ops.process(pf_, &info.mbx);
        }
    };
    // The VF's mode requests: one it may use is put in force with the switch manager; one the
    // PF answers with mode 4 (none it may use) changes nothing, so the logical port stays up
    // with the mode in force that vf_flags names.
    struct Mode {
        uint8_t requested;
        uint8_t flags;     // the VF's flags afterwards
        size_t toManager;  // messages the switch manager got for it
    } modes[] = {{0, 0x19, 1}, {7, 0x19, 0}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(static_cast<int>(m.requested));
        const size_t before = model()->SwitchManagerMessages().size();
        uint32_t msg[3] = {};
        swq_tlv_msg_init(msg, SWQ_VF_MSG_ID_LPORT_STATE);
        swq_tlv_attr_put_value(msg, SWQ_LPORT_STATE_ATTR_XCAST_MODE, m.requested, 1);
        ASSERT_EQ(toPf.ops.enqueue_tx(vfHw_, &toPf, msg), SWQ_SUCCESS);
        for (int i = 0; i < 6; ++i) {
            toPf.ops.process(vfHw_, &toPf);
            info.mbx.ops.process(pf_, &info.mbx);
            sm.ops.process(pf_, &sm);
        }
        EXPECT_EQ(info.vf_flags, m.flags);
        const std::vector<uint16_t> now = model()->SwitchManagerMessages();
        ASSERT_EQ(now.size() - before, m.toManager);
        if (m.toManager != 0) {
            EXPECT_EQ(now.back(), 0x001);  // the mode of the logical port
        }
    }

    ASSERT_EQ(swq_update_vlan(vfHw_, 0x0002000A, 0, true), SWQ_SUCCESS);  // VLANs 10 to 12
    exchange();
    EXPECT_EQ(model()->Register(0x14000), 0x1C00u);
    ASSERT_EQ(swq_update_vlan(vfHw_, 11, 0, false), SWQ_SUCCESS);
    exchange();
    EXPECT_EQ(model()->Register(0x14000), 0x1400u);
    const uint8_t other[6] = {0x02, 0, 0, 0, 0, 9};
    const uint8_t given[6] = {0x02, 0, 0, 0, 0, 1};
    std::copy(given, given + 6, vfHw_->mac.perm_addr);
    const uint32_t sent = toPf.tx.tail;
    EXPECT_EQ(swq_update_vlan(vfHw_, 0x00011000, 0, true), SWQ_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(swq_update_vlan(vfHw_, 10, 1, true), SWQ_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(swq_update_uc_addr(vfHw_, 0, other, 0, true, 0), SWQ_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(toPf.tx.tail, sent);
}

}  // namespace
