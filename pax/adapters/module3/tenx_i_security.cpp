// The 10 GbE physical function's security set-ups for the diagnostics: the Lanseal (MAC
// security) transmit and receive channels from the adapter's Lanseal record, and the
// IP-security transmit and receive security-association tables from the adapter's SA table.
//
// Key material is never logged: the key and salt registers are written past every register
// trace, and the Lanseal test key comes from a setting of the state root.
#include <cstring>

#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_i_offload.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// Lanseal.
constexpr uint32_t kSecTxControl = 0x08800;
constexpr uint32_t kSecRxControl = 0x08D00;
constexpr uint32_t kLsTxControl = 0x08A04;
constexpr uint32_t kLsTxSciLow = 0x08A08;
constexpr uint32_t kLsTxSciHigh = 0x08A0C;
constexpr uint32_t kLsTxAssociation = 0x08A10;
constexpr uint32_t kLsTxPacketNumber = 0x08A14;
constexpr uint32_t kLsTxKey = 0x08A1C;
constexpr uint32_t kLsRxControl = 0x08F04;
constexpr uint32_t kLsRxSciLow = 0x08F08;
constexpr uint32_t kLsRxSciHigh = 0x08F0C;
constexpr uint32_t kLsRxAssociation = 0x08F10;
constexpr uint32_t kLsRxPacketNumber = 0x08F14;
constexpr uint32_t kLsRxWindow = 0x08F18;
constexpr uint32_t kLsRxKey = 0x08F20;

// IP security.
constexpr uint32_t kIpsTxIndex = 0x08900;
constexpr uint32_t kIpsTxSalt = 0x08904;
constexpr uint32_t kIpsTxKey = 0x08908;
constexpr uint32_t kIpsRxIndex = 0x08E00;
constexpr uint32_t kIpsRxIp = 0x08E04;
constexpr uint32_t kIpsRxSpi = 0x08E14;
constexpr uint32_t kIpsRxIpIndex = 0x08E18;
constexpr uint32_t kIpsRxKey = 0x08E1C;
constexpr uint32_t kIpsRxSalt = 0x08E2C;
constexpr uint32_t kIpsRxMode = 0x08E30;
// Bit 31 of an index register starts a write of the chosen entry and bit 30 a load. Bit 0 of the
// same register is the engine enable, so every table access has to carry it over unchanged.
constexpr uint32_t kIndexWrite = 0x80000000;
constexpr uint32_t kIndexRead = 0x40000000;
constexpr uint32_t kEngineEnable = 0x1;
// 10000 polls of 10 microseconds give an access at least 100 ms before it is given up.
constexpr uint32_t kIndexPolls = 10000;
constexpr uint32_t kIndexPollUs = 10;
// 1024 associations share 128 addresses, so several SPI entries may point at one IP entry. That is
// why an addition looks the address up first and a removal counts its users.
constexpr uint32_t kIpTableEntries = 128;
constexpr uint32_t kSaTableSize = 1024;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}
PaxMacType MacType(PaxAdapterHandle handle) {
    return Adapter(handle)->MacType;
}
uint32_t Read(PaxAdapterHandle handle, uint32_t offset) {
    uint32_t value = 0;
    PaxReadMacRegister32(handle, offset, &value);
    return value;
}
// A register write with its trace; the classes of the set-ups' register log.
void Write(PaxAdapterHandle handle, uint32_t offset, uint32_t value, uint32_t mask = 0x100004) {
    // The value also goes into the message below, so key and salt words must not take this path.
    PaxWriteMacRegister32(handle, offset, value);
    PaxPrintDebugMessage(mask, "Reg 0x%05X = 0x%08X\n", offset, value);
}
// Key and salt registers: written through the slot itself, past the core's register trace, so
// no debug class shows them.
void WriteSecret(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    Adapter(handle)->Slots.WriteMacRegister32(handle, offset, value);
}
// 0x12345678 becomes 0x78563412. A second swap restores the value, so the same helper serves to
// write an SPI and to compare one that was read back.
uint32_t Bswap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}
// Assembled byte by byte, so neither the alignment of p nor the host's byte order matters: bytes
// 00 11 22 33 give 0x33221100.
uint32_t LittleEndian(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Raises the register trace around a set-up while class 0x18 is active.
struct TracePush {
    uint32_t index = 0;
    bool pushed = false;
    TracePush() {
        pushed = PaxPushDebugMask(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
                                  PAX_DEBUG_MAC_REGISTER_WRITE, &index, 1) == PAX_SUCCESS;
    }
    ~TracePush() {
        // Without a successful push there is nothing of this object's to pop, and index would not
        // name an entry.
        if (pushed) PaxPopDebugMask(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP, index);
    }
};

}  // namespace

// ---- Lanseal ---------------------------------------------------------------------------------

PaxStatus _PaxTenxSetLansealDefaults(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t keyWord = 0;
    if (_PaxReadLansealTestKeyOs(&keyWord) != PAX_SUCCESS) {
        // A malformed setting leaves the record as it was rather than keying with a guess.
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "The Lanseal test key setting is malformed\n");
        return PAX_INVALID_PARAMETER;
    }
    uint8_t mac[6] = {};
    PaxReadAdapterMacAddress(handle, mac);
    PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC, "Permanent mac %x %x %x %x %x %x\n", mac[0], mac[1],
                         mac[2], mac[3], mac[4], mac[5]);
    PaxTenxLansealConfiguration& c = Adapter(handle)->TenxLansealConfiguration;
    // Fields that get no value below stay 0.
    std::memset(&c, 0, sizeof c);
    // The address is split 4 + 2 bytes: 00 11 22 33 44 55 gives RxSciLow 0x33221100 and RxSciHigh
    // 0x5544. It is the port's own address, the same one the set-up puts into the transmit
    // channel.
    c.RxSciLow = LittleEndian(mac);
    c.RxSciHigh = static_cast<uint16_t>(mac[4] | mac[5] << 8);
    // One word fills all four key words of both directions, so the receive key matches the
    // transmit key.
    for (uint32_t i = 0; i < 4; ++i) c.TxKey[i] = c.RxKey[i] = keyWord;
    c.TxPacketNumber = 1;
    c.SecondPacketNumber = 1;
    c.TxAssociationSelect = 1;
    c.RxAssociationValid = 1;
    c.RxAssociationNumber = 0;
    // The set-up shifts this right by 8 before using it, so the first set-up after a reset works
    // with 0xFFFF.
    c.TxControlUpper = 0xFFFFFF;
    c.RxPortId = 0;
    c.RxMode = 2;
    c.TxMode = 2;
    c.TxFlag = 1;
    c.RxFlag40 = 0;
    c.RxFlag80 = 1;
    c.LeaveRegisters = 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetupLanseal(PaxAdapterHandle handle, bool reset, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // Turning the feature off where the MAC lacks it counts as done; only turning it on is an
    // error.
    if (MacType(handle) == PAX_MAC_TENX_TARKA)
        return enable ? PAX_FEATURE_NOT_SUPPORTED : PAX_SUCCESS;
    // Without reset, the values already in the record are programmed, so a caller can adjust the
    // record between the defaults and the set-up.
    if (reset) _PaxTenxSetLansealDefaults(handle);
    PaxTenxLansealConfiguration& c = Adapter(handle)->TenxLansealConfiguration;
    if (!enable) {
        // Clears only the mode fields, bits 0-1 for transmit and bits 2-3 for receive, which the
        // set-up fills from TxMode and RxMode. Channel identifiers, packet numbers and keys stay
        // in the registers.
        PaxWriteMacRegister32(handle, kLsTxControl, Read(handle, kLsTxControl) & ~0x3u);
        PaxWriteMacRegister32(handle, kLsRxControl, Read(handle, kLsRxControl) & ~0xCu);
        return PAX_SUCCESS;
    }
    // These two writes come before the LeaveRegisters test on purpose of order: that flag spares
    // only the channel registers further down.
    Write(handle, kSecTxControl, 0);
    Write(handle, kSecRxControl, 0);
    if (c.LeaveRegisters) return PAX_SUCCESS;

    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
                         "Initializing Lanseal configuration settings:\n");
    {
        // Lives until the closing brace, so the trace mask is popped before the completion
        // message.
        TracePush trace;
        // The record keeps the upper bits shifted down once per set-up.
        c.TxControlUpper >>= 8;
        // With the defaults: mode 2, flag 0x20 and 0xFFFF << 8 combine to 0xFFFF22.
        uint32_t txControl = (c.TxMode & 3) | (c.TxFlag == 1 ? 0x20u : 0) | (c.TxControlUpper << 8);
        Write(handle, kLsTxControl, txControl, 0x900004);

        uint8_t mac[6] = {};
        PaxReadAdapterMacAddress(handle, mac);
        Write(handle, kLsTxSciLow, LittleEndian(mac));
        Write(handle, kLsTxSciHigh, uint32_t{mac[4]} | uint32_t{mac[5]} << 8);
        // Bit 0x8 is set on each set-up. Bit 0x10 follows TxAssociationSelect: 2 sets it, and any
        // other value, such as the default 1, clears it. The remaining bits keep what the register
        // held.
        uint32_t association = Read(handle, kLsTxAssociation) | 0x8;
        if (c.TxAssociationSelect == 2)
            association |= 0x10;
        else
            association &= ~0x10u;
        Write(handle, kLsTxAssociation, association);
        // The packet number is written byte-reversed: the default 1 goes out as 0x01000000.
        Write(handle, kLsTxPacketNumber, Bswap32(c.TxPacketNumber));
        for (uint32_t i = 0; i < 4; ++i) WriteSecret(handle, kLsTxKey + 4 * i, c.TxKey[i]);

        // Built on the register's current content, so bits not handled here survive. RxMode sits
        // at bits 2-3: the defaults, mode 2 and RxFlag80, contribute 0x8 and 0x80, together 0x88.
        uint32_t rxControl = Read(handle, kLsRxControl) & ~0x30u;
        if (c.RxFlag40 == 1) rxControl |= 0x40;
        rxControl = (rxControl & ~0xCu) | (c.RxMode & 3) << 2;
        if (c.RxFlag80)
            rxControl |= 0x80;
        else
            rxControl &= ~0x80u;
        Write(handle, kLsRxControl, rxControl, 0x900004);
        Write(handle, kLsRxSciLow, c.RxSciLow);
        // The port identifier takes the upper 16 bits and the last two address bytes the lower:
        // port 0 with address bytes 44 55 gives 0x00005544.
        Write(handle, kLsRxSciHigh, uint32_t{c.RxPortId} << 16 | c.RxSciHigh);
        // Bits 0-1 hold the association number and bit 2 marks it valid, so the defaults give 0x4.
        Write(handle, kLsRxAssociation,
              (c.RxAssociationNumber & 3) | (c.RxAssociationValid == 1 ? 0x4u : 0));
        Write(handle, kLsRxPacketNumber, 1);
        Write(handle, kLsRxWindow, 0x1000000);
        for (uint32_t i = 0; i < 4; ++i) WriteSecret(handle, kLsRxKey + 4 * i, c.RxKey[i]);
    }
    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
                         "Lanseal initialization complete.\n");
    return PAX_SUCCESS;
}

// ---- IP-security tables ------------------------------------------------------------------

namespace {

// One access of a table through its index register; a timeout is only logged.
void IndexAccess(PaxAdapterHandle handle, uint32_t reg, uint32_t keep, uint32_t index,
                 uint32_t selector, uint32_t command, const char* failure) {
    // keep lists the bits to clear first: the old index and, on the receive side, also the table
    // selector in bits 1-2. The other bits, among them the engine enable in bit 0, are written
    // back as read.
    uint32_t v = Read(handle, reg) & ~keep;
    // The index is a 10-bit field starting at bit 3: writing entry 5 with selector 4 gives 0x28 |
    // 0x4 | 0x80000000 = 0x8000002C, or 0x8000002D while the engine is enabled.
    v |= (index & 0x3FF) << 3 | selector | command;
    PaxWriteMacRegister32(handle, reg, v);
    for (uint32_t poll = 0; poll < kIndexPolls; ++poll) {
        // The command bit reading 0 marks the access as finished; from then on the caller may read
        // the data registers or refill them.
        if ((Read(handle, reg) & command) == 0) return;
        PaxSleepMicroseconds(kIndexPollUs);
    }
    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "%s", failure);
}

PaxIpSecSaEntry* SaTable(PaxAdapterHandle handle) {
    return static_cast<PaxIpSecSaEntry*>(Adapter(handle)->IpSecConfiguration.SaTable);
}
bool IsEmpty(const void* p, size_t bytes) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < bytes; ++i)
        if (b[i] != 0) return false;
    return true;
}
// The entry's IP address words as the receive IP table holds them: each dword byte-reversed.
void IpWords(const PaxIpSecSaEntry& e, uint32_t words[4]) {
    // Address bytes 01 02 03 04 become 0x04030201 and, swapped, 0x01020304. Lookup and store must
    // use this same form, or FindIpEntry would not recognise an address that was stored earlier.
    for (uint32_t i = 0; i < 4; ++i) words[i] = Bswap32(LittleEndian(&e.IpAddress[4 * i]));
}
// The SA entry's remove mark and its receive-mode bit 0x10.
bool MarkedForRemoval(const PaxIpSecSaEntry& e) {
    return e.Direction == 1;
}

}  // namespace

PaxStatus PaxIpSecStoreTxSaTableEntry(PaxAdapterHandle handle, uint32_t index) {
    // Commits whatever the transmit key and salt registers hold, so these must be filled first.
    // The mask covers the index alone because no table selector is used for transmit.
    IndexAccess(handle, kIpsTxIndex, 0x1FF8, index, 0, kIndexWrite,
                "Write Incomplete in PaxIpSecStoreTxSaTableEntry function");
    return PAX_SUCCESS;
}
PaxStatus PaxIpSecStoreRxSaTableEntry(PaxAdapterHandle handle, uint32_t index, uint32_t table) {
    // The selector is 2 for the IP addresses, 4 for the SPI with its IP index, and 6 for the key
    // with salt and mode. The matching data registers must be filled before the call.
    IndexAccess(handle, kIpsRxIndex, 0x1FFE, index, table, kIndexWrite,
                "Write Incomplete in PaxIpSecStoreRxSaTableEntry function");
    return PAX_SUCCESS;
}
PaxStatus PaxIpSecLoadRxSaTableEntry(PaxAdapterHandle handle, uint32_t index, uint32_t table) {
    // The opposite direction: the entry lands in the same data registers that a store takes its
    // values from, so values waiting there for a store are replaced. Searches therefore come
    // before the writes.
    IndexAccess(handle, kIpsRxIndex, 0x1FFE, index, table, kIndexRead,
                "Read Incomplete in PaxIpSecLoadRxSaTableEntry function");
    return PAX_SUCCESS;
}

uint32_t _PaxTenxGetIpSecSaTableSize(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    // Relies on the order of the MAC type values. Size 0 stands for a MAC without the tables, so a
    // loop over the size simply does nothing there.
    return MacType(handle) < PAX_MAC_TENX_TARKE ? 0 : kSaTableSize;
}

uint32_t _PaxTenxGetIpSecUsedSaCount(PaxAdapterHandle handle) {
    const uint32_t size = _PaxTenxGetIpSecSaTableSize(handle);
    const PaxIpSecSaEntry* table = size != 0 ? SaTable(handle) : nullptr;
    if (table == nullptr) return 0;
    for (uint32_t i = 0; i < size; ++i)
        if (IsEmpty(&table[i], 20)) return i + 1;
    return size;
}

PaxStatus _PaxTenxSetIpSecEngines(PaxAdapterHandle handle, bool transmit, bool receive) {
    // The enable bits share the index registers with the table accesses, hence the read before
    // each write. IndexAccess preserves bit 0, so a state set here lasts while the tables are
    // being filled.
    const uint32_t tx = Read(handle, kIpsTxIndex);
    Write(handle, kIpsTxIndex, transmit ? tx | kEngineEnable : tx & ~kEngineEnable);
    const uint32_t rx = Read(handle, kIpsRxIndex);
    Write(handle, kIpsRxIndex, receive ? rx | kEngineEnable : rx & ~kEngineEnable);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxStoreTxSa(PaxAdapterHandle handle, uint32_t index) {
    // The caller must have made sure that the table exists and that index lies within it.
    PaxIpSecSaEntry& e = SaTable(handle)[index];
    // A removal wipes key and salt in the adapter's table as well as in the hardware. The address
    // and SPI stay, because _PaxTenxRemoveRxSa still has to search by them.
    if (MarkedForRemoval(e)) {
        std::memset(e.Key, 0, sizeof e.Key);
        e.Salt = 0;
    }
    for (uint32_t i = 0; i < 4; ++i)
        WriteSecret(handle, kIpsTxKey + 4 * i, LittleEndian(&e.Key[4 * i]));
    WriteSecret(handle, kIpsTxSalt, e.Salt);
    return PaxIpSecStoreTxSaTableEntry(handle, index);
}

PaxStatus _PaxTenxStoreRxKey(PaxAdapterHandle handle, const PaxIpSecSaEntry* e, uint32_t index,
                             bool clear) {
    // When clearing, e is not read; zeros go to the key, salt and mode registers, and the common
    // store below commits them.
    if (clear) {
        for (uint32_t i = 0; i < 4; ++i) WriteSecret(handle, kIpsRxKey + 4 * i, 0);
        WriteSecret(handle, kIpsRxSalt, 0);
        PaxWriteMacRegister32(handle, kIpsRxMode, 0);
    } else {
        for (uint32_t i = 0; i < 4; ++i)
            WriteSecret(handle, kIpsRxKey + 4 * i, LittleEndian(&e->Key[4 * i]));
        WriteSecret(handle, kIpsRxSalt, e->Salt);
        // Bits 2-4 are rebuilt from the entry: Mode 1 gives 0x4, Mode 2 gives 0xC and Flag adds
        // 0x10. With bit 0, an entry with Flag and Mode 2 ends in 0x1D.
        uint32_t mode = Read(handle, kIpsRxMode) & ~0x1Cu;
        if (e->Flag) mode |= 0x10;
        if (e->Mode != 0) mode |= 0x4;
        if (e->Mode == 2) mode |= 0x8;
        PaxWriteMacRegister32(handle, kIpsRxMode, mode | 0x1);
    }
    return PaxIpSecStoreRxSaTableEntry(handle, index, 6);
}

PaxStatus _PaxTenxStoreRxSpi(PaxAdapterHandle handle, const PaxIpSecSaEntry* e, uint32_t index) {
    // The store commits the IP index register together with the SPI. It must already hold the
    // right index, either from a load of this entry or from an explicit write.
    Write(handle, kIpsRxSpi, Bswap32(e->Spi));
    return PaxIpSecStoreRxSaTableEntry(handle, index, 4);
}

PaxStatus _PaxTenxFindFreeSpiEntry(PaxAdapterHandle handle, uint32_t* index) {
    for (uint32_t i = 0; i < kSaTableSize; ++i) {
        PaxIpSecLoadRxSaTableEntry(handle, i, 4);
        // SPI 0 marks a free entry. IPsec reserves that value, so no association on the wire
        // carries it.
        if (Read(handle, kIpsRxSpi) == 0) {
            *index = i;
            return PAX_SUCCESS;
        }
    }
    return PAX_NOT_ENOUGH_SPACE;
}

namespace {

// The receive IP-table index that holds these words, or -1.
int32_t FindIpEntry(PaxAdapterHandle handle, const uint32_t words[4], uint32_t limit) {
    for (uint32_t i = 0; i < limit; ++i) {
        // Each load overwrites the IP registers, so a new address may be written to them only
        // after this search has ended.
        PaxIpSecLoadRxSaTableEntry(handle, i, 2);
        bool same = true;
        for (uint32_t w = 0; w < 4; ++w)
            if (Read(handle, kIpsRxIp + 4 * w) != words[w]) same = false;
        if (same) return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace

// ipEntries is both the number of addresses stored and the next index to use. The address is
// resolved to an IP index first; then an SPI entry is chosen, and its SPI and key are stored at
// the same index.
PaxStatus _PaxTenxAddRxSa(PaxAdapterHandle handle, uint32_t* ipEntries, PaxIpSecSaEntry* e) {
    uint32_t words[4];
    IpWords(*e, words);
    int32_t found = FindIpEntry(handle, words, kIpTableEntries);
    const bool known = found >= 0;
    uint32_t ipIndex = 0;
    if (known) {
        ipIndex = static_cast<uint32_t>(found);
    } else {
        // Only a new address needs room: with all 128 places taken, associations for known
        // addresses can still be added.
        if (*ipEntries >= kIpTableEntries) {
            PaxPrintDebugMessage(0x38,
                                 "Ipaddress table is full. No more IP addresses will be added.\n");
            return PAX_NOT_ENOUGH_SPACE;
        }
        for (uint32_t w = 0; w < 4; ++w) Write(handle, kIpsRxIp + 4 * w, words[w]);
        Write(handle, kIpsRxIpIndex, *ipEntries);
        PaxIpSecStoreRxSaTableEntry(handle, *ipEntries, 2);
        ipIndex = (*ipEntries)++;
    }
    for (uint32_t i = 0; i < kSaTableSize; ++i) {
        PaxIpSecLoadRxSaTableEntry(handle, i, 4);
        const uint32_t spi = Bswap32(Read(handle, kIpsRxSpi));
        // The load above fetched SPI and IP index together, so both reads describe entry i. An SPI
        // alone does not identify an association; the address must match too.
        if (Read(handle, kIpsRxIpIndex) != ipIndex) continue;
        if (spi != e->Spi) {
            if (known) continue;
            _PaxTenxStoreRxSpi(handle, e, i);
        }
        // Same address and same SPI: the existing entry gets the new key in place, so adding an
        // association twice does not use up a second entry.
        return _PaxTenxStoreRxKey(handle, e, i, false);
    }
    uint32_t free = 0;
    if (_PaxTenxFindFreeSpiEntry(handle, &free) != PAX_SUCCESS) return PAX_NOT_ENOUGH_SPACE;
    // The search for a free entry has loaded other entries over this register, so the index must
    // be written again before the SPI store commits it.
    Write(handle, kIpsRxIpIndex, ipIndex);
    _PaxTenxStoreRxSpi(handle, e, free);
    return _PaxTenxStoreRxKey(handle, e, free, false);
}

PaxStatus _PaxTenxRemoveRxSa(PaxAdapterHandle handle, uint32_t* ipEntries, PaxIpSecSaEntry* e) {
    uint32_t words[4];
    IpWords(*e, words);
    // The IP table has 128 entries: indices past it would load entries of no table.
    const int32_t found = FindIpEntry(handle, words, kIpTableEntries);
    // An address that is not in the table has no associations to remove, so this counts as
    // success.
    if (found < 0) return PAX_SUCCESS;
    const uint32_t ipIndex = static_cast<uint32_t>(found);
    // Only SPI entries in use count as users: an empty one reads IP index 0 and would keep the
    // address of entry 0 alive for ever.
    uint32_t users = 0;
    // Two users already prove that the address must stay, so the scan stops there.
    for (uint32_t i = 0; i < kSaTableSize && users < 2; ++i) {
        PaxIpSecLoadRxSaTableEntry(handle, i, 4);
        if (Read(handle, kIpsRxIpIndex) == ipIndex && Read(handle, kIpsRxSpi) != 0) ++users;
    }
    // The only user is taken to be the association being removed, so its address goes too. With
    // two users the address is left for the other one.
    if (users == 1) {
        for (uint32_t w = 0; w < 4; ++w) Write(handle, kIpsRxIp + 4 * w, 0);
        PaxIpSecStoreRxSaTableEntry(handle, ipIndex, 2);
        if (*ipEntries > 0) --*ipEntries;
    }
    // Saved because the loop clears *e at a match and still compares the entries after it.
    const uint32_t spi = e->Spi;
    for (uint32_t i = 0; i < kSaTableSize; ++i) {
        PaxIpSecLoadRxSaTableEntry(handle, i, 4);
        if (Read(handle, kIpsRxIpIndex) != ipIndex || Bswap32(Read(handle, kIpsRxSpi)) != spi)
            continue;
        // The cleared entry makes the next call store SPI 0, which frees the hardware entry. It
        // also empties the caller's table entry, not only the hardware.
        std::memset(e, 0, sizeof *e);
        _PaxTenxStoreRxSpi(handle, e, i);
        _PaxTenxStoreRxKey(handle, e, i, true);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxClearIpSecTables(PaxAdapterHandle handle) {
    for (uint32_t i = 0; i < kIpTableEntries; ++i) {
        for (uint32_t w = 0; w < 4; ++w) PaxWriteMacRegister32(handle, kIpsRxIp + 4 * w, 0);
        PaxIpSecStoreRxSaTableEntry(handle, i, 2);
    }
    const uint32_t size = _PaxTenxGetIpSecSaTableSize(handle);
    // Each round commits three entries at the same index: receive SPI, receive key and transmit
    // key. Each group of data registers is zeroed before its own store.
    for (uint32_t i = 0; i < size; ++i) {
        PaxWriteMacRegister32(handle, kIpsRxSpi, 0);
        PaxIpSecStoreRxSaTableEntry(handle, i, 4);
        PaxWriteMacRegister32(handle, kIpsRxMode, Read(handle, kIpsRxMode) & ~0x1u);
        for (uint32_t w = 0; w < 4; ++w) WriteSecret(handle, kIpsRxKey + 4 * w, 0);
        WriteSecret(handle, kIpsRxSalt, 0);
        PaxIpSecStoreRxSaTableEntry(handle, i, 6);
        for (uint32_t w = 0; w < 4; ++w) WriteSecret(handle, kIpsTxKey + 4 * w, 0);
        WriteSecret(handle, kIpsTxSalt, 0);
        PaxIpSecStoreTxSaTableEntry(handle, i);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetupIpSec(PaxAdapterHandle handle, bool reset, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const PaxMacType mac = MacType(handle);
    // A range test over the ordered MAC types: from PAX_MAC_TENX_TARKE up to, but not including,
    // PAX_MAC_TENX_VF. Outside it, switching off succeeds without touching a register.
    if (mac < PAX_MAC_TENX_TARKE || mac >= PAX_MAC_TENX_VF)
        return enable ? PAX_FEATURE_NOT_SUPPORTED : PAX_SUCCESS;
    if (reset) _PaxSetupDefaultIpSecSaTable(handle);
    if (!enable) {
        // Only the engine enables are dropped; the table entries stay in the hardware.
        PaxWriteMacRegister32(handle, kIpsTxIndex, Read(handle, kIpsTxIndex) & ~kEngineEnable);
        PaxWriteMacRegister32(handle, kIpsRxIndex, Read(handle, kIpsRxIndex) & ~kEngineEnable);
        return PAX_SUCCESS;
    }
    Write(handle, kSecTxControl, 4);
    Write(handle, 0x08808, 0x15);
    Write(handle, kSecRxControl, 0);
    const PaxIpSecConfiguration& config = Adapter(handle)->IpSecConfiguration;
    if (config.Options[1]) return PAX_SUCCESS;  // leave the registers as they are

    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
                         "Initializing IpSec configuration settings:\n");
    PaxStatus result = PAX_SUCCESS;
    {
        TracePush trace;
        _PaxTenxSetIpSecEngines(handle, config.Enable[0] != 0, config.Enable[1] != 0);
        // Has to come before the loop, since it would wipe entries stored by it.
        if (config.Options[0] == 1) _PaxTenxClearIpSecTables(handle);
        PaxIpSecSaEntry* table = SaTable(handle);
        uint32_t ipEntries = 0;
        for (uint32_t i = 0; table != nullptr && i < kSaTableSize; ++i) {
            PaxIpSecSaEntry& e = table[i];
            // The first entry with an all-zero key ends the table, so entries must be filled
            // without gaps; whatever follows a gap is not visited.
            if (IsEmpty(e.Key, sizeof e.Key)) break;
            // The transmit side uses the table position itself as its hardware index, while the
            // receive side finds its place by address and SPI.
            _PaxTenxStoreTxSa(handle, i);
            if (MarkedForRemoval(e)) {
                result = _PaxTenxRemoveRxSa(handle, &ipEntries, &e);
            } else {
                result = _PaxTenxAddRxSa(handle, &ipEntries, &e);
                if (result == PAX_INVALID_PARAMETER)
                    PaxPrintDebugMessage(0x38, "Invalid parameter at index = %d\n", i);
            }
        }
    }
    PaxPrintDebugMessage(PAX_DEBUG_TX_SETUP | PAX_DEBUG_RX_SETUP,
                         "IpSec initialization complete.\n");
    return result;
}
