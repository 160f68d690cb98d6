// Virtual functions of a 40 GbE PF on the model, through the core's private interface: creation
// with the VF's admin queue, the VEB and the VF's block of PF queues, messages from the PF to the
// VF and back, and what is refused.
#include "pax/adapters/module5/fty_vf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxprivate.h"
#include "tests/pax/module5/ftymodulefixture.h"

namespace {

using ftymodule::ModuleFixture;
using ftytest::Adapter;

constexpr uint32_t kTxRxFlags = PAX_INIT_EEPROM | PAX_INIT_FLASH | PAX_INIT_STOP_OS_DRIVER |
                                PAX_INIT_NEWER_FIRMWARE_INTERFACE | PAX_INIT_TRANSMIT_RECEIVE;

PaxFtyVfRecord* Record(PaxVirtualAdapter* v) {
    return reinterpret_cast<PaxFtyVfHandle*>(v)->Record;
}

class FtyVf : public ModuleFixture {
  protected:
    void OpenPf() {
        Adapter adapter;
        adapter.openFlags = kTxRxFlags;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(block()->AdminQEverStarted, 1);
    }
    size_t Count(uint16_t opcode) {
        const std::vector<uint16_t> ops = Opcodes();
        return static_cast<size_t>(std::count(ops.begin(), ops.end(), opcode));
    }
};

TEST_F(FtyVf, CreatedWithItsAdminQueueAndAMessageGoesBothWays) {
    OpenPf();
    Opcodes();
    PaxVirtualAdapter* vf = nullptr;
    ASSERT_EQ(PaxPrivCreateVirtualAdapter(handle(), 0, &vf, 1), PAX_SUCCESS);
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(Count(FTY_AQC_CREATE_VEB), 1u);
    EXPECT_EQ(block()->HasVeb, 1);
    PaxFtyVfRecord* r = Record(vf);
    EXPECT_EQ(r->AdminQReady, 1);
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x81800), 100u | 0x80000000u);  // send ring of VF 0
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x81C00), 100u | 0x80000000u);  // receive ring
    // VF 0 with one queue owns PF queue 1, enabled both ways.
    uint32_t queue = 0;
    ASSERT_EQ(PaxPrivVfGetCurrentTxQueue(vf, &queue), PAX_SUCCESS);
    EXPECT_EQ(queue, 1u);
    EXPECT_TRUE(PaxIsQueueEnabled(handle(), 1, true));
    EXPECT_TRUE(PaxIsQueueEnabled(handle(), 1, false));

    const std::string down = "to the VF";
    ASSERT_EQ(
        PaxPrivPfSendMessageToVf(handle(), 0, down.data(), static_cast<uint16_t>(down.size())),
        PAX_SUCCESS);
    char buffer[64] = {};
    uint16_t length = sizeof buffer;
    ASSERT_EQ(PaxPrivVfReceiveMessageFromPf(vf, buffer, &length), PAX_SUCCESS);
    EXPECT_EQ(std::string(buffer, length), down);

    const std::string up = "and back to the PF";
    ASSERT_EQ(PaxPrivVfSendMessageToPf(vf, up.data(), static_cast<uint16_t>(up.size())),
              PAX_SUCCESS);
    std::memset(buffer, 0, sizeof buffer);
    length = sizeof buffer;
    ASSERT_EQ(PaxPrivPfReceiveMessageFromVf(handle(), buffer, &length), PAX_SUCCESS);
    EXPECT_EQ(std::string(buffer, length), up);

    ASSERT_EQ(PaxPrivReleaseVirtualAdapter(vf), PAX_SUCCESS);
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x81800), 0u);
    EXPECT_FALSE(PaxIsQueueEnabled(handle(), 1, true));
}

TEST_F(FtyVf, OneVebForEveryVfAndABlockOfQueuesEach) {
    OpenPf();
    PaxVirtualAdapter* first = nullptr;
    ASSERT_EQ(PaxPrivCreateVirtualAdapter(handle(), 1, &first, 0), PAX_SUCCESS);
    Opcodes();
    PaxVirtualAdapter* second = nullptr;
    ASSERT_EQ(PaxPrivCreateVirtualAdapter(handle(), 2, &second, 0), PAX_SUCCESS);
    EXPECT_EQ(Count(FTY_AQC_CREATE_VEB), 0u);
    // Without its admin queue the VF's rings stay untouched.
    EXPECT_EQ(Record(second)->AdminQReady, 0);
    EXPECT_EQ(PaxGetMacRegister32(handle(), 0x81800 + 8), 0u);
    // VF 2 with four queues owns PF queues 9 to 12.
    ASSERT_EQ(PaxPrivVfFreeTransmitResources(second), PAX_SUCCESS);
    ASSERT_EQ(PaxPrivVfAllocateTransmitResources(second, 4, 0), PAX_SUCCESS);
    EXPECT_EQ(Record(second)->VfFirstQueue, 9u);
    for (uint32_t q = 9; q <= 12; ++q) EXPECT_TRUE(PaxIsQueueEnabled(handle(), q, true)) << q;
    EXPECT_FALSE(PaxIsQueueEnabled(handle(), 13, true));
    // A message to a VF whose admin queue is not set up finds nobody.
    const char text[] = "anyone?";
    EXPECT_EQ(PaxPrivPfSendMessageToVf(handle(), 2, text, sizeof text), PAX_AQ_COMMAND_FAILED);
    char buffer[16];
    uint16_t length = sizeof buffer;
    const uint64_t start = ftytest::NowMs();
    EXPECT_EQ(PaxPrivVfReceiveMessageFromPf(second, buffer, &length), PAX_NOT_IMPLEMENTED);
    EXPECT_GE(ftytest::NowMs() - start, 100u);
    // Nor has it a ring to send on: the send answers success and nothing reaches the PF.
    Opcodes();
    EXPECT_EQ(PaxPrivVfSendMessageToPf(second, text, sizeof text), PAX_SUCCESS);
    EXPECT_EQ(Count(FTY_AQC_SEND_MSG_TO_PF), 0u);
    EXPECT_EQ(PaxPrivReleaseVirtualAdapter(second), PAX_SUCCESS);
    EXPECT_EQ(PaxPrivReleaseVirtualAdapter(first), PAX_SUCCESS);
}

// A block whose last queue would reach the PF's own count is refused.
TEST_F(FtyVf, ABlockBeyondThePfsQueuesIsRefused) {
    OpenPf();
    const uint32_t count = block()->TxQueueCount;
    PaxVirtualAdapter* vf = nullptr;
    EXPECT_EQ(PaxPrivCreateVirtualAdapter(handle(), count - 2, &vf, 0), PAX_INITIALIZATION_FAILED);
    EXPECT_EQ(PaxPrivReleaseVirtualAdapter(vf), PAX_SUCCESS);
}

}  // namespace
