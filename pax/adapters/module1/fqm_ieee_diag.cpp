// The IEEE test-mode programs of the 10/100 family's PHYs (tests 1 to 14; the family has no
// gigabit test modes) and the PHY restore its callers may run.
#include "dgn/src/dgnieee.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxos.h"
#include "pax/src/paxqueue.h"
#include "pax/src/paxslots.h"

PaxStatus IeeeSetupFqmPhyTest004D(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, bool* handled);
PaxStatus IeeeRestoreFqmPhy(DGN_ADAPTER_NODE* node);

namespace {

// These PHYs need 10 ms after every register access and unit switch.
void Pause() {
    PaxSleepMilliseconds(10);
}
uint16_t Read(PaxAdapterHandle h, uint32_t reg) {
    uint16_t value = 0;
    PaxReadPhyRegister16(h, reg, &value);
    Pause();
    return value;
}
PaxStatus Write(PaxAdapterHandle h, uint32_t reg, uint16_t value) {
    const PaxStatus status = PaxWritePhyRegister16(h, reg, value);
    Pause();
    return status;
}
PaxStatus Pattern(PaxAdapterHandle h, uint16_t port, uint16_t clear, uint16_t set) {
    Write(h, 29, port);
    return Write(h, 30, static_cast<uint16_t>((Read(h, 30) & ~clear) | set));
}
uint16_t Option(uint16_t value, uint32_t option, uint16_t bit) {
    if (option == 1) return static_cast<uint16_t>(value | bit);
    if (option == 2) return static_cast<uint16_t>(value & ~bit);
    return value;
}

}  // namespace

PaxStatus IeeeSetupFqmPhyTest004D(DGN_ADAPTER_NODE* node, IeeeTestSetup* setup, bool* handled) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint32_t test = setup->TestNumber;
    if (test >= 1 && test <= 9) {
        *handled = true;
        if (test == 7) return PAX_NOT_IMPLEMENTED;
        if (test == 6) {
            PaxWritePhyRegister16Ex(h, 0, 0, 0);
            Pause();
        }
        const uint16_t set = test == 1 || test == 9   ? 0x20
                             : test == 2 || test == 5 ? 0x02
                             : test == 3              ? 0x01
                             : test == 8 || test == 4 ? 0x03
                                                      : 0;
        return Pattern(h, 18, 0x23, set);
    }
    if (test >= 10 && test <= 14) {
        *handled = true;
        if (test == 11 || test == 14) {
            PaxWritePhyRegister16Ex(h, 0, 0, 0x2000);
            Pause();
            // Test 11 starts the transmitter first, test 14 the receiver.
            for (const bool transmit : {test == 11, test != 11}) {
                if (transmit)
                    PaxSetTransmitUnit(h, true);
                else
                    PaxSetReceiveUnit(h, true);
                Pause();
            }
        }
        const uint16_t set = test == 10 ? 0x40 : test == 12 ? 0x20 : test == 13 ? 0x80 : 0;
        return Pattern(h, 16, 0xE0, set);
    }
    return PAX_SUCCESS;
}

PaxStatus IeeeSetupFqmTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup) {
    const PaxAdapterHandle h = node->AdapterHandle;
    uint16_t high = 0;
    PaxGetPhyIdHighWord(h, &high);
    const PaxStatus generic = GenericSetupIeeeTest(node, test, setup);
    if (setup->TestNumber > 14) return _DgnMakeStatus(DGN_TEST_MODE_NOT_SUPPORTED);
    if (high == 0x004D) {
        bool handled = false;
        const PaxStatus status = IeeeSetupFqmPhyTest004D(node, setup, &handled);
        if (handled) return generic;
        (void)status;
    }
    uint16_t r17 = 0;
    PaxReadPhyRegister16(h, 17, &r17);
    r17 = Option(r17, setup->PhyOptionB, 0x8000);
    r17 = Option(r17, setup->PhyOptionC, 0x4000);
    r17 = Option(r17, setup->PhyOptionD, 0x1000);
    const bool a = setup->PhyOptionA == 1;
    const uint32_t s = setup->Speed;
    r17 = Option(r17, a && (s == 4 || s == 8) ? 1 : 2, 0x0800);
    r17 = Option(r17, a && (s == 1 || s == 2) ? 1 : 2, 0x0002);
    return PaxWritePhyRegister16(h, 17, r17);
}

PaxStatus IeeeRestoreFqmPhy(DGN_ADAPTER_NODE* node) {
    const PaxAdapterHandle h = node->AdapterHandle;
    uint32_t id = 0;
    PaxGetPhyId(h, &id);
    if (id == 0x00154061 || id == 0x004DD061) {
        Pattern(h, 18, 0x23, 0);
        return Pattern(h, 16, 0xE0, 0);
    }
    return Write(h, 17, static_cast<uint16_t>(Read(h, 17) & 0x27FD));
}
