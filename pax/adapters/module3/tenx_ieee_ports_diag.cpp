// The IEEE test-mode programs of the ports that sit behind the on-chip fabric (the embedded
// 10 GbE MACs and the second 40 GbE MAC): the KR patterns driven through the fabric sideband,
// the fabric's own target-2 pattern program and its clearing, and an external PHY behind
// combined I2C that is told to send the pattern and reloaded to leave it.
#include <initializer_list>
#include <utility>

#include "chipcode/fty/fty_devids.h"
#include "dgn/src/dgnieee.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

PaxStatus IeeeSetFtyPhyDebugMode(PaxAdapterHandle h, uint32_t flag);

namespace {

constexpr uint16_t kExternalPhyChipId = 0x03E5;
constexpr uint8_t kExternalPhyAddresses[] = {0xBE, 0xB0};
constexpr uint32_t kKr = 17;

// The sideband registers of one port's KR lane (port 1 has its own set).
struct SidebandSet {
    uint32_t R1, R2, R3, R4, R5, R6, R7, R8;
};
constexpr SidebandSet kSidebandSets[2] = {
    {0x420C, 0x4224, 0x43EC, 0x4E08, 0x4E50, 0x4EA8, 0x4264, 0x4294},
    {0x820C, 0x8224, 0x83EC, 0x8E08, 0x8E50, 0x8EA8, 0x8264, 0x8294},
};

uint32_t PortOf(const DGN_ADAPTER_NODE* node) {
    return (node->Location.LocationWord >> 13) & 7u;
}

uint32_t ReadSideband(PaxAdapterHandle h, uint32_t reg, uint32_t target) {
    uint32_t value = 0;
    PaxReadSbXfabRegister32(h, reg, target, &value);
    return value;
}

void ChangeSideband(PaxAdapterHandle h, uint32_t reg, uint32_t clear, uint32_t set) {
    PaxWriteSbXfabRegister32(h, reg, 0, (ReadSideband(h, reg, 0) & ~clear) | set);
}

// A combined-I2C access to the external PHY while the adapter counts the PHY NVM as held, so
// that the family does not take (and give back) the PHY NVM around it. The flag goes back to
// what it was: a flag left set would make every later PHY NVM user believe it is held.
template <typename F>
PaxStatus AsHolder(PaxAdapterHandle h, F access) {
    uint8_t& held = PaxGetAdapterStructure(h)->PhyFlashInfo.Ownership;
    const uint8_t before = held;
    held = 1;
    const PaxStatus status = access();
    held = before;
    PaxSleepMilliseconds(50);
    return status;
}

PaxStatus WriteExternal(PaxAdapterHandle h, uint8_t address, uint16_t reg, uint16_t value) {
    return AsHolder(h, [&] { return PaxWriteI2CCombined(h, reg, value, address); });
}

}  // namespace

PaxStatus IeeeFindExternalPhy(DGN_ADAPTER_NODE* node, uint8_t* address) {
    const PaxAdapterHandle h = node->AdapterHandle;
    for (const uint8_t candidate : kExternalPhyAddresses) {
        uint16_t id = 0;
        const PaxStatus read =
            AsHolder(h, [&] { return PaxReadI2CCombined(h, 0, &id, candidate); });
        if (read == PAX_SUCCESS && id == kExternalPhyChipId) {
            *address = candidate;
            return PAX_SUCCESS;
        }
    }
    return PAX_NOT_IMPLEMENTED;
}

PaxStatus IeeeSetupExternalPhyTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const uint8_t at = setup->ExternalPhyAddress;
    // The 40 GbE firmware manages the link itself unless it is told to leave the PHY alone;
    // the 10 GbE MACs have no such management.
    auto debugMode = [&] {
        if (PaxGetAdapterMacType(h) == FTY_CORE_MAC_TYPE_KELVANE) IeeeSetFtyPhyDebugMode(h, 0);
    };
    auto write = [&](uint16_t reg, uint16_t value) { return WriteExternal(h, at, reg, value); };
    auto preamble = [&] {
        static constexpr uint16_t kWrites[][2] = {
            {0x1298, 0x0B04}, {0x1892, 0x0022}, {0x1896, 0x2000}, {0x1898, 0xFF00},
            {0x1899, 0xFF00}, {0x189A, 0},      {0x189B, 0},      {0x189C, 1},
            {0x1896, 0x2002}, {0x188E, 0x0018},
        };
        for (const auto& w : kWrites) write(w[0], w[1]);
    };
    PaxSleepMilliseconds(1000);
    switch (test) {
        case 35:
        case 48: {
            preamble();
            const PaxStatus status = write(0x188E, 0x0019);
            debugMode();
            return status;
        }
        case 37:
        case 40: {
            const uint16_t first = test == 37 ? 0x2044 : 0x2004;
            preamble();
            write(0x188E, 0x0019);
            debugMode();
            PaxSleepMilliseconds(1000);
            write(0x1298, 0x0B00);
            write(0x1892, 0x0022);
            write(0x188E, 0x0019);
            write(0x1896, first);
            write(0x188E, 0x0019);
            write(0x1896, static_cast<uint16_t>(first + 1));
            return write(0x188E, 0x0019);
        }
        default:
            return PAX_SUCCESS;
    }
}

// The external PHY leaves any test pattern when it reloads its firmware.
PaxStatus IeeeStopExternalPhyTest(DGN_ADAPTER_NODE* node) {
    uint8_t address = 0;
    if (IeeeFindExternalPhy(node, &address) != PAX_SUCCESS) return PAX_NOT_IMPLEMENTED;
    return WriteExternal(node->AdapterHandle, address, 0x000D, 0xDEAD);
}

PaxStatus IeeeSetupSidebandKrTest(DGN_ADAPTER_NODE* node, uint32_t test, IeeeTestSetup* setup) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const SidebandSet& r = kSidebandSets[PortOf(node) == 1 ? 1 : 0];
    if (setup->LinkMode == kKr) {
        PaxWriteSbXfabRegister32(h, r.R1, 0, 0x40000400);
        ChangeSideband(h, r.R2, 0, 0x00400000);
        PaxWriteSbXfabRegister32(h, r.R1, 0, 0xC0000400);
        ChangeSideband(h, r.R2, 0, 0x00400000);
    }
    ChangeSideband(h, r.R3, 0x7F, 0);
    ChangeSideband(h, r.R4, 0x01000000, 0);
    ChangeSideband(h, r.R5, 0x114, 0);
    for (uint32_t i = 0; i < 11; ++i) PaxWriteSbXfabRegister32(h, r.R6 + 4 * i, 0, 0);
    auto words = [&](std::initializer_list<uint32_t> pattern) {
        uint32_t at = r.R6;
        for (const uint32_t w : pattern) {
            PaxWriteSbXfabRegister32(h, at, 0, w);
            at += 4;
        }
    };
    switch (test) {
        case 33:
            ChangeSideband(h, r.R5, 0, 0x2800);
            words({0x07C1F07C, 0x1F07C1F0, 0x7C1F07C1, 0xF07C1F07, 0xC1F07C1F});
            ChangeSideband(h, r.R5, 0, 0x100);
            break;
        case 34:
            ChangeSideband(h, r.R5, 0, 0x800);
            words({0xAAAAAAAA});
            ChangeSideband(h, r.R5, 0, 0x100);
            break;
        case 35:
            ChangeSideband(h, r.R3, 0x7F, 8);
            ChangeSideband(h, r.R4, 0, 0x01000000);
            break;
        case 37:
        case 38:
        case 40:
            ChangeSideband(h, r.R7, 0, 0x100);
            PaxWriteSbXfabRegister32(h, r.R8, 0, 0x00120100);
            ChangeSideband(h, r.R5, 7, test == 37 ? 0 : test == 38 ? 1 : 3);
            ChangeSideband(h, r.R5, 0, 0x10);
            break;
        default:
            break;
    }
    ChangeSideband(h, r.R2, 0, 0x00200000);
    return PAX_SUCCESS;
}

PaxStatus IeeeSetupXfabPatternTest(DGN_ADAPTER_NODE* node, uint32_t test) {
    const PaxAdapterHandle h = node->AdapterHandle;
    auto write = [h](uint32_t reg, uint32_t value) { PaxWriteSbXfabRegister32(h, reg, 2, value); };
    write(0x006C, 1);
    switch (test) {
        case 31:
        case 32:
        case 33:
        case 34:
            write(0x0100, test == 31 ? 0xBF000000 : test == 32 ? 0xAF000000 : 0x8F000000);
            if (test == 33) {
                write(0x0110, 0x3E0F83E0);
                write(0x0114, 0x3E0);
            } else if (test == 34) {
                write(0x0110, 0x2AAAAAAA);
                write(0x0114, 0x2AA);
            }
            write(0x0104, 0x8F000800);
            write(0x010C, 0xF00003FF);
            break;
        case 38:
            write(0x0100, 0x8F000000);
            for (const uint32_t v :
                 {0xF00000AAu, 0xF00300AAu, 0xF00310AAu, 0xF00330AAu, 0xF00370AAu, 0xF003F0AAu})
                write(0x010C, v);
            write(0x0104, 0x8F000800);
            write(0x010C, 0xF003F0AA);
            break;
        default:
            break;
    }
    return PAX_SUCCESS;
}

PaxStatus IeeeStopXfabTest(DGN_ADAPTER_NODE* node) {
    const PaxAdapterHandle h = node->AdapterHandle;
    for (const auto& [reg, value] : {std::pair<uint32_t, uint32_t>{0x006C, 0},
                                     {0x010C, 0},
                                     {0x0104, 0},
                                     {0x0100, 0},
                                     {0x0104, 0xF000},
                                     {0x0104, 0}})
        PaxWriteSbXfabRegister32(h, reg, 2, value);
    return PAX_SUCCESS;
}
