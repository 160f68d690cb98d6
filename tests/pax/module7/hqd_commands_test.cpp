// The 100 GbE chip code beyond the NVM: the admin-queue commands it offers (their descriptors as
// the firmware takes them, the capability lists, the switch elements), the hardware-context
// packer, the queue predicates and the reset requests, on an adapter opened on the model.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pax/adapters/module7/hqd_common.h"
#include "pax/adapters/module7/hqd_controlq.h"
#include "pax/src/paxgenericpci.h"
#include "tests/pax/module7/hqd_fixture.h"

namespace {

using hqdtest::Board;
using hqdtest::HqdModuleTest;

// The driver and func_caps share one hw, so the test reads the device list first and checks that
// func_caps is still empty before it asks for the function list. The same buffer serves both
// calls, because the parsed values live in hw and not in the buffer.
TEST_F(HqdModuleTest, CapabilityListsAreParsedIntoTheirRecords) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    hqd_hw* hw = &block()->Hw;
    std::vector<uint8_t> buffer(4096, 0);
    uint16_t size = 0;
    ASSERT_EQ(hqd_aq_discover_caps(hw, buffer.data(), 4096, &size, HQD_AQC_LIST_DEV_CAPS, nullptr),
              HQD_SUCCESS);
    // The size comes back in bytes, not in elements: 18 elements of the list, including the one
    // with an unknown id.
    EXPECT_EQ(size, 18 * HQD_CAPABILITY_ELEMENT);
    const hqd_hw_capabilities& dev = hw->dev_caps;
    EXPECT_EQ(dev.management_mode, 1u);
    EXPECT_EQ(dev.mng_protocols, 3u);
    EXPECT_TRUE(dev.sr_iov);
    EXPECT_EQ(dev.num_vfs, 64u);
    EXPECT_EQ(dev.num_vsis, 384u);
    EXPECT_TRUE(dev.dcb);
    EXPECT_EQ(dev.max_tc, 8u);
    EXPECT_EQ(dev.rss_table_size, 512u);
    EXPECT_EQ(dev.rss_table_width, 9u);
    EXPECT_EQ(dev.num_msix_vectors, 129u);
    EXPECT_EQ(dev.maxmtu, 9728u);
    EXPECT_TRUE(dev.led_pins[3]);
    // The element after an unknown id is still read.
    EXPECT_EQ(dev.wr_csr_prot, 0x10000FF00ull);
    EXPECT_EQ(hw->func_caps.num_vsis, 0u) << "the device's list fills the device's record";

    ASSERT_EQ(hqd_aq_discover_caps(hw, buffer.data(), 4096, &size, HQD_AQC_LIST_FUNC_CAPS, nullptr),
              HQD_SUCCESS);
    EXPECT_EQ(hw->func_caps.num_vfs, 32u);
    EXPECT_EQ(hw->func_caps.fd_filters, 512u);
    EXPECT_EQ(hw->func_caps.fd_filters_best_effort, 4096u);

    // A buffer too small for the list: the firmware refuses, nothing is parsed.
    hw->func_caps = {};
    // func_caps was zeroed just before, so num_vfs staying 0 shows that this call parsed nothing.
    // Without that step the 32 from the previous call would still be there.
    EXPECT_EQ(hqd_aq_discover_caps(hw, buffer.data(), 64, &size, HQD_AQC_LIST_FUNC_CAPS, nullptr),
              HQD_ERR_ADMIN_QUEUE_ERROR);
    EXPECT_EQ(hw->func_caps.num_vfs, 0u);
    EXPECT_EQ(hqd_aq_discover_caps(hw, buffer.data(), 4096, &size, 0x000C, nullptr), HQD_ERR_PARAM);
}

TEST_F(HqdModuleTest, OfferedCommandsAsTheFirmwareTakesThem) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    hqd_hw* hw = &block()->Hw;
    // The 0x80 byte ends the text: only "drv" is sent, which is why the version report expects a
    // datalen of 3 although an 'x' follows.
    hqd_driver_version version{1, 2, 3, 4, {'d', 'r', 'v', 0x80, 'x'}};
    // Element, type and parent show up in the expected descriptor as little-endian words at
    // parameter bytes 0, 4 and 6. The freed element 9 goes out as 9, 0x80, which is 0x8009, so bit
    // 15 is set beside the number.
    hqd_element_ctx added{};
    added.element = 5;
    added.unallocated = 1;
    added.type = 3;
    added.parent = 0x22;
    hqd_element_ctx freed{};
    freed.element = 9;
    // The address is sent as a high word and a low dword, each little-endian: 02 7A becomes 7A 02,
    // and 5C 64 00 09 becomes 09 00 64 5C. The word before it is the flags argument with its low
    // byte dropped, so 0xC0FF arrives as 00 C0.
    const uint8_t mac[6] = {0x02, 0x7A, 0x5C, 0x64, 0x00, 0x09};
    std::vector<uint8_t> query(HQD_INDEXED_QUERY_BYTES);
    struct Case {
        const char* name;
        std::function<void()> send;
        uint16_t opcode, flags, datalen;
        std::vector<uint8_t> params;  // descriptor bytes 16 on
    };
    // Expected values are written out as raw numbers so that a wrong constant in the driver's
    // headers cannot hide itself. In the flags, 0x1000 appears in the three cases with a buffer.
    // Port flags true, false, true give 1 + 4 = 5. The first two of the three values keep 19 bits:
    // 0x12345678 becomes 0x45678 and 0xFFFFFFFF becomes 0x7FFFF. The debug write puts the high
    // half of the value before the low half, each little-endian.
    const Case cases[] = {
        {"version report",
         [&] { hqd_aq_report_version(hw, &version, nullptr); },
         0x0002,
         0x3400,
         3,
         {1, 2, 3, 4}},
        {"queue shutdown",
         [&] { hqd_aq_queue_shutdown(hw, true); },
         0x0003,
         0x2000,
         0,
         {2, 0, 0, 0}},
        {"manage MAC write",
         [&] { hqd_aq_manage_mac_write(hw, nullptr, 0, mac, 0xC0FF, nullptr); },
         0x0108,
         0x2000,
         0,
         {0x00, 0xC0, 0x7A, 0x02, 0x09, 0x00, 0x64, 0x5C}},
        {"port flags",
         [&] { hqd_aq_set_port_flags(hw, 0x1234, true, false, true, nullptr); },
         0x0203,
         0x2000,
         0,
         {5, 0, 0x34, 0x12}},
        {"three values",
         [&] { hqd_aq_set_values(hw, 0x12345678, 0xFFFFFFFF, 9, nullptr); },
         0x0280,
         0x2000,
         0,
         {0x78, 0x56, 0x04, 0, 0xFF, 0xFF, 0x07, 0, 9, 0, 0, 0}},
        {"add element",
         [&] { hqd_aq_element_ctx(hw, HQD_AQC_ADD_ELEMENT, &added, false, nullptr); },
         0x0210,
         0x3400,
         128,
         {5, 0, 0, 0, 3, 0, 0x22, 0}},
        {"free element",
         [&] { hqd_aq_element_ctx(hw, HQD_AQC_FREE_ELEMENT, &freed, true, nullptr); },
         0x0213,
         0x2000,
         0,
         {9, 0x80, 1, 0}},
        {"indexed query",
         [&] { hqd_aq_indexed_query(hw, 1, true, true, query.data(), nullptr); },
         0x0600,
         0x3200,
         HQD_INDEXED_QUERY_BYTES,
         {0, 0, 3, 0}},
        {"debug register write",
         [&] { hqd_aq_debug_write_reg64(hw, 0x1234, 0x1122334455667788ull, nullptr); },
         0xFF04,
         0x2000,
         0,
         {0, 0, 0, 0, 0x34, 0x12, 0, 0, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}},
    };
    for (const Case& c : cases) {
        // This call throws away what was logged earlier, including a command left by a previous
        // case, so the next call returns just what this send produced.
        NewCommands();
        c.send();
        const auto sent = NewCommands();
        // This has to be an ASSERT, since the lines below index sent[0].
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].opcode, c.opcode) << c.name;
        EXPECT_EQ(sent[0].flags, c.flags) << c.name;
        EXPECT_EQ(sent[0].datalen, c.datalen) << c.name;
        // Just the bytes listed in the case are compared; parameter bytes after them are not
        // checked.
        EXPECT_EQ(std::vector<uint8_t>(sent[0].params, sent[0].params + c.params.size()), c.params)
            << c.name;
    }

    // What a wrapper refuses is never sent.
    uint8_t entry[6] = {};
    // Each call has one argument out of range: 0x01000000 is the first offset that needs more than
    // 24 bits, and 0x0214 is the opcode after the one that frees an element. The two entry-based
    // calls pass a 6-byte buffer.
    const std::function<int32_t()> refused[] = {
        [&] { return hqd_aq_read_nvm(hw, 0, 0x01000000, 2, entry, true, nullptr); },
        [&] {
            return hqd_aq_alloc_free_resource(hw, 2, entry, 6, HQD_AQC_ALLOC_RESOURCE, nullptr);
        },
        [&] { return hqd_aq_element_ctx(hw, 0x0214, &added, false, nullptr); },
        [&] { return hqd_aq_buffer_command(hw, 0x02A3, entry, 6, nullptr); },
        [&] { return hqd_aq_report_version(hw, nullptr, nullptr); },
    };
    for (const auto& send : refused) EXPECT_EQ(send(), HQD_ERR_PARAM);
    EXPECT_EQ(hqd_aq_debug_read_reg64(hw, 0, nullptr, nullptr), HQD_ERR_BAD_PTR);
    // The loop over the cases ended with NewCommands, so an empty list here covers all the refused
    // calls and the null read above.
    EXPECT_TRUE(NewCommands().empty());
}

TEST_F(HqdModuleTest, SwitchElementsAreAllocatedAndFreedByTheFirmware) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    hqd_hw* hw = &block()->Hw;
    uint16_t switchId = 0, counterId = 0;
    ASSERT_EQ(hqd_alloc_switch(hw, true, &switchId, &counterId), HQD_SUCCESS);
    // Both ids start at 0, so this also fails if the call succeeds without filling in either of
    // them.
    EXPECT_NE(switchId, counterId);
    EXPECT_EQ(hqd_free_switch(hw, switchId, counterId), HQD_SUCCESS);
    // Freed once, they are unknown to the firmware.
    EXPECT_EQ(hqd_free_switch(hw, switchId, counterId), HQD_ERR_ADMIN_QUEUE_ERROR);
}

TEST_F(HqdModuleTest, HardwareContextsArePackedIntoEightRegisters) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    hqd_hw* hw = &block()->Hw;
    hqd_hw_ctx ctx{};
    ctx.head = 0xFFFF;  // 13 bits kept
    // The highest bit set is bit 56, the last of the 57 that are kept, so this value survives
    // whole while reaching the edge of the field.
    ctx.base = 0x0123456789ABCDEFull;
    ctx.qlen = 0x1ABC;
    ctx.crc = 1;
    ctx.head_wb_addr = 0x3FFF;
    ctx.prio = 5;
    ASSERT_EQ(hqd_write_hw_ctx(hw, &ctx, 3), HQD_SUCCESS);
    const uint32_t base =
        HQD_REG_HW_CTX_BASE + hw->pci_function * HQD_HW_CTX_FUNCTION_STRIDE + 3 * 4;
    auto reg = [&](uint32_t dword) { return PaxGetMacRegister32(handle_, base + dword * 4); };
    // The mask is needed because the head takes up just the low 13 bits of the dword.
    EXPECT_EQ(reg(0) & 0x1FFF, 0x1FFFu);
    EXPECT_EQ(reg(1), 0x89ABCDEFu);
    EXPECT_EQ(reg(2) & 0x01FFFFFF, 0x01234567u) << "57 bits of the base";
    EXPECT_EQ(reg(3) >> 31, 1u) << "bit 127";
    // Dword n holds context bits 32n to 32n + 31. Bit 198 is 6 * 32 + 6, hence dword 6 shifted by
    // 6, and bit 127 is 3 * 32 + 31, the top bit of dword 3.
    EXPECT_EQ((reg(6) >> 6) & 7, 5u) << "bits 198-200";
    hqd_hw_ctx back{};
    ASSERT_EQ(hqd_read_hw_ctx(hw, &back, 3), HQD_SUCCESS);
    // Reading back gives the truncated head, 0xFFFF & 0x1FFF, not the value that was written.
    EXPECT_EQ(back.head, 0x1FFF);
    EXPECT_EQ(back.base, 0x0123456789ABCDEFull & ((1ull << 57) - 1));
    EXPECT_EQ(back.qlen, 0x1ABC);
    EXPECT_EQ(back.crc, 1);
    EXPECT_EQ(back.head_wb_addr, 0x3FFFu);
    EXPECT_EQ(back.prio, 5);
    ASSERT_EQ(hqd_clear_hw_ctx(hw, 3), HQD_SUCCESS);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(reg(i), 0u) << i;

    // Indexes run from 0, so the count itself is the first one refused.
    EXPECT_EQ(hqd_write_hw_ctx(hw, &ctx, HQD_HW_CTX_INDEXES), HQD_ERR_PARAM);
    EXPECT_EQ(hqd_write_hw_ctx(hw, nullptr, 0), HQD_ERR_BAD_PTR);
    // Changing the function number comes last, because the register address used above is worked
    // out from it and the earlier calls need the real one.
    hw->pci_function = HQD_HW_CTX_FUNCTIONS;
    EXPECT_EQ(hqd_write_hw_ctx(hw, &ctx, 0), HQD_ERR_PARAM);
}

TEST_F(HqdModuleTest, QueuePredicatesReadTheLengthRegisters) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    hqd_hw* hw = &block()->Hw;
    EXPECT_TRUE(hqd_adminq_enabled(hw));
    EXPECT_TRUE(hqd_sq_alive(hw, &hw->adminq));
    EXPECT_FALSE(hqd_sq_alive(hw, &hw->second_q)) << "its registers are not known";
    // The admin queue is shut down while the adapter stays open, so hw can still be used to ask
    // both predicates again.
    ASSERT_EQ(PaxShutdownAdminQ(handle_), PAX_SUCCESS);
    EXPECT_FALSE(hqd_adminq_enabled(hw));
    EXPECT_FALSE(hqd_sq_alive(hw, &hw->adminq));
}

TEST_F(HqdModuleTest, ResetRequests) {
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        uint32_t before;  // a reset requested first (none: 0xFF)
        uint32_t type;
        int32_t status;
    };
    // In the third row the global reset request itself still returns success; the fault shows in
    // the PF reset that follows, which cannot get past the unfinished one.
    const Case cases[] = {
        {"PF reset", {}, 0xFF, HQD_RESET_PF, HQD_SUCCESS},
        {"PF reset while a core reset runs", {}, HQD_RESET_CORE, HQD_RESET_PF, HQD_SUCCESS},
        {"a global reset that never ends",
         {"firmware.stuck-busy"},
         HQD_RESET_GLOBAL,
         HQD_RESET_PF,
         HQD_ERR_RESET_FAILED},
        {"unknown type", {}, 0xFF, 7, HQD_ERR_UNKNOWN_RESET},
    };
    // Faults are part of the machine description read at start, so each case opens its own board
    // and closes it before the next.
    for (const Case& c : cases) {
        Board board;
        board.faults = c.faults;
        ASSERT_EQ(Open(board), PAX_SUCCESS) << c.name;
        hqd_hw* hw = &block()->Hw;
        if (c.before != 0xFF) {
            ASSERT_EQ(hqd_reset(hw, c.before), HQD_SUCCESS) << c.name;
        }
        EXPECT_EQ(hqd_reset(hw, c.type), c.status) << c.name;
        Close();
    }
}

}  // namespace
