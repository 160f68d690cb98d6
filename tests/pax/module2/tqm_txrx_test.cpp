// The first-generation 10 GbE adapter opened as the diagnostics open it: the start that runs the
// chip code's hardware initialisation and programs the rings, the link and its loopback, a frame
// sent and received in MAC loopback with the statistics that count it, and the ring accounting.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "chipcode/tqb/tqb_hw.h"
#include "pax/src/paxslots.h"
#include "tests/pax/module2/tqm_fixture.h"
#include "tests/pax/paxpathchecks.h"

namespace tqmtest {
namespace {

using TqmTxRxTest = TqmFixture;

// Diagnostics gives the adapter this address as text, and the EEPROM test gives it as words 0-2,
// low byte first (0x7A02, 0x205C, 0x4433). The three spellings must agree, since the RAR0 and FIFO
// checks expect these bytes.
constexpr std::array<uint8_t, 6> kMac = {0x02, 0x7A, 0x5C, 0x20, 0x33, 0x44};

Adapter Diagnostics() {
    Adapter adapter;
    adapter.openFlags = kDiagnosticsOpenFlags;
    adapter.params["mac"] = "02:7a:5c:20:33:44";
    return adapter;
}

// length must be at least 14, the size of the Ethernet header. The type 0x88B5 is set aside for
// local experiments. The payload byte is i * 7 cut to 8 bits, 0x62 at offset 14 and 0x03 at offset
// 37; as 7 is odd, the pattern repeats only after 256 bytes, so shifted data shows up in a
// comparison.
std::vector<uint8_t> Frame(uint32_t length) {
    std::vector<uint8_t> frame(length);
    std::memcpy(frame.data(), kMac.data(), 6);  // to ourselves
    std::memcpy(frame.data() + 6, kMac.data(), 6);
    frame[12] = 0x88;
    frame[13] = 0xB5;
    for (uint32_t i = 14; i < length; ++i) frame[i] = static_cast<uint8_t>(i * 7);
    return frame;
}

// Starts the adapter, enables both units and puts the MAC into loopback.
void StartInLoopback(PaxAdapterHandle handle) {
    ASSERT_EQ(PaxStartAdapter(handle), PAX_SUCCESS);
    ASSERT_EQ(PaxSetTransmitUnit(handle, true), PAX_SUCCESS);
    ASSERT_EQ(PaxSetReceiveUnit(handle, true), PAX_SUCCESS);
    PaxLinkSettings settings{};
    settings.Size = sizeof settings;
    settings.LoopbackMode = PAX_LOOPBACK_MODE_MAC;
    ASSERT_EQ(PaxResetLink(handle, &settings, nullptr), PAX_SUCCESS);
}

TEST_F(TqmTxRxTest, StartInitialisesTheHardwareFromTheEepromOnce) {
    struct Case {
        const char* name;
        uint16_t word10;
        bool started;
    };
    const Case cases[] = {
        {"good EEPROM", 0x4000, true},
        {"signature missing", 0x8000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter adapter = Diagnostics();
        adapter.eeprom = ModelImage(sim::dev::tqb::kDeviceSr);
        adapter.eeprom[0] = 0x7A02;
        adapter.eeprom[1] = 0x205C;
        adapter.eeprom[2] = 0x4433;
        adapter.eeprom[10] = c.word10;
        // Comes after the last word is changed, so that the second case carries a valid checksum
        // and fails for its signature alone.
        FixChecksum(&adapter.eeprom);
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        // The start returns success in both cases; a refused EEPROM shows in Started,
        // adapter_stopped and the registers left unset.
        ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        const tqb_hw& hw = _PaxTqmPrivateOf(handle())->Hw;
        EXPECT_EQ(PaxGetAdapterStructure(handle())->Started, c.started ? 1 : 0);
        EXPECT_EQ(hw.adapter_stopped, c.started ? 0 : 1);
        if (c.started) {
            // RAR0 holds the EEPROM's address with its valid bit; the rings are programmed.
            EXPECT_EQ(Register(TQB_RAL0), 0x205C7A02u);
            // The last two address bytes, 33 44, sit in the low half as 0x4433, and bit 31 marks
            // the entry valid.
            EXPECT_EQ(Register(TQB_RAL0 + 4), 0x80004433u);
            EXPECT_EQ(hw.phy_type, tqb_phy_lumo_a);
            EXPECT_EQ(hw.link_up, 1);
            EXPECT_EQ(Register(PAX_TQM_RDLEN), 64u * 16);
            // The ring has descriptors 0 to 63 and the tail stands on the last, so 63 are on offer
            // to the hardware; a tail equal to the head would read as an empty ring.
            EXPECT_EQ(Register(PAX_TQM_RDT), 63u);
            EXPECT_EQ(Register(PAX_TQM_TDLEN), 64u * 16);
            EXPECT_EQ(Register(TQB_TCTL), 5u);
            EXPECT_EQ(Register(TQB_RCTL) & 0x04038018u, 0x04038018u);
        } else {
            EXPECT_EQ(Register(TQB_RAL0 + 4) & TQB_RAH_VALID, 0u);
            EXPECT_EQ(Register(TQB_TCTL), 0u);  // no transmit/receive set-up
        }
        // A second start without a stop does nothing.
        const uint64_t resets = model()->stats().globalResets;
        ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        // The failed start left Started at 0, so the repeat goes through the initialisation again
        // and adds one global reset; after a good start the count stands still.
        EXPECT_EQ(model()->stats().globalResets, resets + (c.started ? 0 : 1));
        Close();
    }
}

TEST_F(TqmTxRxTest, ResetLinkReportsTheLinkAndTheLoopbackItSets) {
    struct Case {
        const char* name;
        const char* fault;
        uint32_t loopback;
        PaxStatus status;
        uint8_t link;
        uint32_t mode;  // loopback mode the link state reports
    };
    // Status, link and mode vary on their own: without light the call reports no link yet the MAC
    // is in loopback, and a refused mode leaves loopback off but still reports whether the link is
    // up.
    const Case cases[] = {
        {"MAC loopback", nullptr, 1, PAX_SUCCESS, 1, 1},
        {"no light", "link.down", 1, PAX_ADAPTER_NO_LINK, 0, 1},
        {"lanes align after retraining", "xpcs.unaligned", 0, PAX_SUCCESS, 1, 0},
        // A mode the MAC does not take is refused, not reported as a bad handle or a link fault.
        {"refused mode", nullptr, 0xFFFF, PAX_FEATURE_NOT_SUPPORTED, 1, 0},
        {"refused mode without link", "link.down", 0xFFFF, PAX_FEATURE_NOT_SUPPORTED, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter adapter = Diagnostics();
        if (c.fault) adapter.faults = {c.fault};
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        PaxLinkSettings settings{};
        settings.Size = sizeof settings;
        settings.LoopbackMode = c.loopback;
        PaxLinkState state{};
        EXPECT_EQ(PaxResetLink(handle(), &settings, &state), c.status);
        EXPECT_EQ(state.LinkEstablished, c.link);
        EXPECT_EQ(state.LoopbackMode, c.mode);
        EXPECT_EQ(state.LinkSpeedDuplex, c.link ? PAX_LINK_10000_FULL : PAX_LINK_SPEED_UNKNOWN);
        EXPECT_EQ((Register(TQB_CTRL) & TQB_CTRL_MAC_LOOPBACK) != 0, c.mode == 1);
        if (c.fault && std::strcmp(c.fault, "xpcs.unaligned") == 0) {
            // Shows that the link came up through retraining, and not because the fault had no
            // effect.
            EXPECT_GT(model()->stats().retrains, 0u);
            EXPECT_EQ(_PaxTqmPrivateOf(handle())->Hw.link_up, 1);
        }
        Close();
    }
}

TEST_F(TqmTxRxTest, MacLoopbackFrameComesBackEqualAndIsCounted) {
    struct Case {
        const char* name;
        const char* fault;
        PaxStatus receive;
        bool equal;
    };
    const Case cases[] = {
        {"clean wire", nullptr, PAX_SUCCESS, true},
        {"frame lost", "wire.drop", PAX_RESOURCE_UNAVAILABLE, false},
        {"frame corrupted", "wire.corrupt", PAX_SUCCESS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter adapter = Diagnostics();
        if (c.fault) adapter.faults = {c.fault};
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        StartInLoopback(handle());
        // Starting the adapter and resetting the link come before this, so that the counters below
        // hold the one frame sent here.
        ASSERT_EQ(PaxClearAdapterStatistics(handle()), PAX_SUCCESS);
        const std::vector<uint8_t> frame = Frame(1514);
        // Confirmation covers the sending side alone: it succeeds even when the wire drops the
        // frame, and the transmit counters still show 1.
        ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, frame.data(), 1514, 100, nullptr),
                  PAX_SUCCESS);
        uint32_t ready = 0;
        ASSERT_EQ(PaxGetReceiveResourceCountOnQueue(handle(), 0, &ready), PAX_SUCCESS);
        EXPECT_EQ(ready, c.receive == PAX_SUCCESS ? 1u : 0u);
        std::vector<uint8_t> received(2048, 0);
        // Goes in as the capacity, 2048, and comes back as the bytes received, 1514.
        uint32_t length = static_cast<uint32_t>(received.size());
        uint32_t endOfPacket = 0;
        ASSERT_EQ(PaxReceiveDataOnQueue(handle(), 0, received.data(), &length, &endOfPacket),
                  c.receive);
        if (c.receive == PAX_SUCCESS) {
            EXPECT_EQ(length, 1514u);
            EXPECT_EQ(endOfPacket, 1u);
            received.resize(length);
            // A corrupted frame is delivered and counted like a good one; comparing the contents
            // is what tells them apart here.
            EXPECT_EQ(received == frame, c.equal);
        }
        // The 64-bit counters: received packets first, transmitted packets at the 0x2100 block.
        std::array<uint64_t, PAX_TQM_STATISTICS> counters{};
        ASSERT_EQ(PaxGetAdapterStatistics(handle(), counters.data(), PAX_TQM_STATISTICS_BYTES),
                  PAX_SUCCESS);
        const uint64_t back = c.receive == PAX_SUCCESS ? 1 : 0;
        EXPECT_EQ(counters[0], back);
        EXPECT_EQ(counters[1], back * 1518);  // octets with the CRC
        EXPECT_EQ(counters[17], 1u);
        EXPECT_EQ(counters[18], 1518u);
        std::array<uint64_t, PAX_TQM_RAW_STATISTICS> raw{};
        // The same call with another byte count fills the raw layout, in which the sent packet is
        // counter 26 and not 17. A count of 400 is refused.
        ASSERT_EQ(PaxGetAdapterStatistics(handle(), raw.data(), PAX_TQM_RAW_STATISTICS_BYTES),
                  PAX_SUCCESS);
        EXPECT_EQ(raw[0], back);
        EXPECT_EQ(raw[26], 1u);
        EXPECT_EQ(PaxGetAdapterStatistics(handle(), raw.data(), 400), PAX_NOT_ENOUGH_SPACE);
        // The frame went through both FIFOs of the packet buffer.
        uint32_t first = 0, end = 0, dword = 0;
        ASSERT_EQ(PaxGetFifoRange(handle(), 1, &first, &end), PAX_SUCCESS);
        ASSERT_EQ(PaxReadFifo32(handle(), first, &dword), PAX_SUCCESS);
        // The first four bytes of the frame, 02 7A 5C 20, read as a little-endian word. The
        // transmit FIFO holds them in all three cases, the receive FIFO at offset 0 only when the
        // frame came back.
        EXPECT_EQ(dword, 0x205C7A02u);
        ASSERT_EQ(PaxReadFifo32(handle(), 0, &dword), PAX_SUCCESS);
        EXPECT_EQ(dword, back ? 0x205C7A02u : 0u);
        EXPECT_EQ(PaxReadFifo32(handle(), 0x12000, &dword), PAX_INVALID_PARAMETER);
        Close();
    }
}

TEST_F(TqmTxRxTest, AFrameLongerThanABufferIsRefusedBeforeTheRingIsTouched) {
    ASSERT_EQ(Open(Diagnostics()), PAX_SUCCESS);
    StartInLoopback(handle());
    const std::vector<uint8_t> frame = Frame(PAX_TQM_MAX_FRAME_SIZE + 1);
    const uint32_t tail = Register(PAX_TQM_TDT);
    EXPECT_EQ(
        PaxTransmitDataOnQueue(handle(), 0, frame.data(), PAX_TQM_MAX_FRAME_SIZE + 1, nullptr),
        PAX_PACKET_TOO_LARGE);
    // The internal loader is called directly, so it has to refuse the length itself. The temporary
    // array lives until the end of the full expression, so its pointer is valid during the call.
    EXPECT_EQ(_PaxTqmLoadPackets(handle(), 0, frame.data(), PAX_TQM_MAX_FRAME_SIZE + 1,
                                 PAX_TQM_MAX_FRAME_SIZE + 1, std::array<uint32_t, 1>{4}.data()),
              PAX_PACKET_TOO_LARGE);
    EXPECT_EQ(Register(PAX_TQM_TDT), tail);
    EXPECT_EQ(model()->stats().framesSent, 0u);
    // The largest frame a buffer holds still goes.
    EXPECT_EQ(PaxTransmitDataOnQueueAndConfirm(handle(), 0, frame.data(), PAX_TQM_MAX_FRAME_SIZE,
                                               100, nullptr),
              PAX_SUCCESS);
    EXPECT_EQ(model()->stats().framesSent, 1u);
}

TEST_F(TqmTxRxTest, RingsCountTheirDescriptorsAndGiveBackWhatTheyReceive) {
    ASSERT_EQ(Open(Diagnostics()), PAX_SUCCESS);
    StartInLoopback(handle());
    uint32_t size = 0;
    ASSERT_EQ(PaxGetTransmitRingSize(handle(), &size), PAX_SUCCESS);
    EXPECT_EQ(size, 64u);
    uint32_t free = 0;
    ASSERT_EQ(PaxGetTransmitResourceCountOnQueue(handle(), 0, &free), PAX_SUCCESS);
    EXPECT_EQ(free, 64u);  // head = tail: the whole ring

    // A ring's worth of packets sends one less than the ring holds.
    const std::vector<uint8_t> frame = Frame(60);
    uint32_t count = 64;
    // count goes in as 64 and comes back as 63. A 64th packet would move the tail round onto the
    // head, which reads as an empty ring.
    ASSERT_EQ(PaxTransmitPackets(handle(), 0, frame.data(), 60, 60, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 63u);
    EXPECT_EQ(model()->stats().framesSent, 63u);
    EXPECT_EQ(Register(PAX_TQM_TDT), 63u);

    // A short buffer takes the start of the frame and still gives the descriptor back.
    uint32_t ready = 0;
    ASSERT_EQ(PaxGetReceiveResourceCountOnQueue(handle(), 0, &ready), PAX_SUCCESS);
    // The 63 receive descriptors on offer were all filled, one for each frame sent.
    EXPECT_EQ(ready, 63u);
    std::array<uint8_t, 16> start{};
    uint32_t length = 16;
    ASSERT_EQ(PaxReceiveDataOnQueue(handle(), 0, start.data(), &length, nullptr), PAX_SUCCESS);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(std::memcmp(start.data(), frame.data(), 16), 0);
    // The descriptor handed back moves the tail on from 63, and it wraps to 0.
    EXPECT_EQ(Register(PAX_TQM_RDT), 0u);
    ASSERT_EQ(PaxGetReceiveResourceCountOnQueue(handle(), 0, &ready), PAX_SUCCESS);
    EXPECT_EQ(ready, 62u);

    // A new allocation of 100 rounds up to whole groups of 8.
    ASSERT_EQ(PaxFreeTransmitResources(handle()), PAX_SUCCESS);
    ASSERT_EQ(PaxAllocateTransmitResources(handle(), 100, 0), PAX_SUCCESS);
    PaxTqmTxQueue queue{};
    ASSERT_EQ(PaxGetCurrentTransmitQueueInfo(handle(), &queue), PAX_SUCCESS);
    // 100 / 8 is 12.5, so 13 groups are allocated, 104 descriptors. Entry 103 is the last, which
    // shows that the added ones have buffers too.
    EXPECT_EQ(queue.DescriptorCount, 104u);
    EXPECT_EQ(queue.BufferCount, 104u);
    EXPECT_NE(queue.BufferAddresses[103], nullptr);
}

TEST_F(TqmTxRxTest, AFrameWithoutLoopbackCrossesTheCableToThePeerPort) {
    struct Case {
        const char* name;
        const char* fault;  // of this port
        uint32_t received;
    };
    const Case cases[] = {{"cable", nullptr, 1}, {"no light", "link.down", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter adapter = Diagnostics();
        adapter.cabled = true;
        if (c.fault) adapter.faults = {c.fault};
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        PaxAdapterHandle peer = nullptr;
        // The fixture keeps only the first port's handle, so the test opens the peer itself and
        // must release it before Close shuts the library down.
        ASSERT_EQ(PaxInitializeAdapter(location(true), nullptr, &peer, kDiagnosticsOpenFlags),
                  PAX_SUCCESS);
        // StartInLoopback is not used, as loopback would turn the frame round inside the sending
        // port.
        for (PaxAdapterHandle h : {handle(), peer}) {
            ASSERT_EQ(PaxStartAdapter(h), PAX_SUCCESS);
            ASSERT_EQ(PaxSetTransmitUnit(h, true), PAX_SUCCESS);
            ASSERT_EQ(PaxSetReceiveUnit(h, true), PAX_SUCCESS);
        }
        std::vector<uint8_t> frame = Frame(128);
        const uint8_t peerMac[6] = {0x02, 0x7A, 0x5C, 0x20, 0x00, 0x02};
        // Frame writes our own address as both destination and source; the destination becomes
        // kPeerMac, and the source stays.
        std::memcpy(frame.data(), peerMac, 6);
        paxtest::ExpectFrameCrosses(handle(), peer, frame, c.received);
        PaxReleaseAdapter(peer);
        Close();
    }
}

TEST_F(TqmTxRxTest, LedAndLinkChangeFollowTheHardware) {
    ASSERT_EQ(Open(Diagnostics()), PAX_SUCCESS);
    ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
    // Asking also clears the change: the first call reports it, the second finds nothing new.
    EXPECT_EQ(PaxHasLinkChanged(handle()), 1u);  // the reset brought the link up
    EXPECT_EQ(PaxHasLinkChanged(handle()), 0u);
    std::string error;
    // Injected into the running model, unlike Adapter::faults, which are in place before the
    // library starts.
    ASSERT_TRUE(model()->InjectFault("link.down", &error)) << error;
    EXPECT_EQ(PaxHasLinkChanged(handle()), 1u);
    for (bool on : {true, false}) {
        ASSERT_EQ(PaxSetAdapterLed(handle(), on), PAX_SUCCESS);
        EXPECT_EQ((Register(TQB_CTRL) & TQB_CTRL_LED_OFF) == 0, on);
    }
    uint32_t capabilities = 0;
    ASSERT_EQ(PaxGetLinkCapabilities(handle(), &capabilities), PAX_SUCCESS);
    // Still the full speed although the link is down by now: capabilities tell what the port can
    // do, not its present state.
    EXPECT_EQ(capabilities, PAX_LINK_10000_FULL);
}

}  // namespace
}  // namespace tqmtest
