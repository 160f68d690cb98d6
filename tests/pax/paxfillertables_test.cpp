// The slot fillers against their recorded assignments: each family's filler is run over every
// combination of the facts it reads (MAC type, device id group, open flags, NVM state, private
// block and table), and what it leaves in the dispatch slots, the private table and the PHY NVM
// kind must equal the record kept in tests/pax/data/fillers/.
//
// Functions are compared by identity, not by address: each distinct pointer gets a number the
// first time the walk (combinations in order, slots in order) meets it, so a record made in one
// build holds in another. A record line is a hash of one group of combinations' numbers, or of one
// slot's numbers over every combination, so a difference names the slots and groups it shows in
// (from the first combination where the sameness of two stores changed: one function in place of
// another everywhere it stood would look alike until the walk meets either where the other was).
//
// ROMSMITH_RECORD_FILLER_SLOTS=1 rewrites the records from the fillers as they are; do that only
// for a change of behaviour that is meant.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chipcode/fty/fty_devids.h"
#include "pax/adapters/module1/fqm_i.h"
#include "pax/adapters/module2/tqm_i.h"
#include "pax/adapters/module4/wrp_i.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxmactypes.h"
#include "pax/src/paxprivate.h"
#include "pax/src/paxslots.h"
#include "tests/support/temp_root.h"

namespace {

constexpr size_t kTableWords = sizeof(PaxDevicePrivateTable) / sizeof(void*);
static_assert(sizeof(PaxDevicePrivateTable) == kTableWords * sizeof(void*));

std::vector<std::string> WordNames() {
    std::vector<std::string> names(PAX_SLOT_COUNT);
#define PAX_TEST_SLOT_NAME(n, op, ...) names[n] = #op;
    PAX_SLOT_TABLE(PAX_TEST_SLOT_NAME)
#undef PAX_TEST_SLOT_NAME
    for (size_t i = 0; i < kTableWords; ++i) names.push_back("table word " + std::to_string(i));
    names.push_back("PhyNvmType");
    return names;
}

uint64_t Fnv(uint64_t hash, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        hash ^= (value >> (8 * i)) & 0xFF;
        hash *= 0x100000001B3ull;
    }
    return hash;
}
constexpr uint64_t kFnvStart = 0xCBF29CE484222325ull;

std::string Hex(uint64_t value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

// The adapter a filler runs on: zero-filled as the core allocates it, with the family's block and
// the private table the combination asks for.
struct Subject {
    std::unique_ptr<PaxAdapterStructure> adapter = std::make_unique<PaxAdapterStructure>();
    PaxDevicePrivateTable table{};
};

// A reopen runs the filler over the slots of the open before: every slot and table word then
// holds a stand-in the filler must keep or replace as it did.
void Prefill(Subject* subject) {
    static unsigned char standIns[PAX_SLOT_COUNT + kTableWords];
    void* words[PAX_SLOT_COUNT + kTableWords];
    for (size_t i = 0; i < PAX_SLOT_COUNT + kTableWords; ++i) words[i] = &standIns[i];
    std::memcpy(&subject->adapter->Slots, words, sizeof(PaxDispatchSlots));
    std::memcpy(&subject->table, words + PAX_SLOT_COUNT, sizeof(PaxDevicePrivateTable));
}

// A family's walk: calls `visit` with each combination's name and its adapter after the fill. The
// name's part before a '|' is its group: the record keeps a line per group.
using Visit = std::function<void(const std::string& key, const Subject& subject)>;
using Walk = void (*)(const Visit& visit);

// Lines of the record: "input GROUP HASH" and "slot NAME HASH".
struct Record {
    std::map<std::string, std::string> inputs;
    std::map<std::string, std::string> slots;
    std::vector<std::string> order;  // groups as walked
};

Record RecordOf(Walk walk) {
    const std::vector<std::string> names = WordNames();
    std::map<uintptr_t, uint64_t> numbers;  // a function's identity, by first meeting
    std::vector<uint64_t> slotHashes(names.size(), kFnvStart);
    std::map<std::string, uint64_t> groupHashes;
    std::set<std::string> walked;
    Record record;
    walk([&](const std::string& key, const Subject& subject) {
        EXPECT_TRUE(walked.insert(key).second) << "walked twice: " << key;
        const std::string group = key.substr(0, key.find('|'));
        if (groupHashes.emplace(group, kFnvStart).second) record.order.push_back(group);
        uint64_t& hash = groupHashes[group];
        std::vector<uintptr_t> words(names.size(), 0);
        std::memcpy(words.data(), &subject.adapter->Slots, sizeof(PaxDispatchSlots));
        std::memcpy(words.data() + PAX_SLOT_COUNT, &subject.table, sizeof(PaxDevicePrivateTable));
        for (size_t i = 0; i < words.size(); ++i) {
            uint64_t number = subject.adapter->PhyNvmType;
            if (i < words.size() - 1) {
                number = 0;
                if (words[i] != 0)
                    number = numbers.emplace(words[i], numbers.size() + 1).first->second;
            }
            hash = Fnv(hash, number);
            slotHashes[i] = Fnv(slotHashes[i], number);
        }
    });
    for (const auto& [group, hash] : groupHashes) record.inputs[group] = Hex(hash);
    for (size_t i = 0; i < names.size(); ++i) record.slots[names[i]] = Hex(slotHashes[i]);
    return record;
}

std::string RecordPath(const char* name) {
    return testsupport::SourceDir() + "/tests/pax/data/fillers/" + name + ".txt";
}

void Write(const char* name, const Record& record) {
    std::ofstream out(RecordPath(name));
    ASSERT_TRUE(out) << RecordPath(name);
    out << "# The " << name << " slot filler's assignments (tests/pax/paxfillertables_test.cpp)\n";
    for (const std::string& key : record.order)
        out << "input " << key << " " << record.inputs.at(key) << "\n";
    for (const auto& [slot, hash] : record.slots) out << "slot " << slot << " " << hash << "\n";
}

bool Read(const char* name, Record* record) {
    std::ifstream in(RecordPath(name));
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t first = line.find(' ');
        const size_t last = line.rfind(' ');
        if (first == std::string::npos || last == first) return false;
        const std::string kind = line.substr(0, first);
        const std::string key = line.substr(first + 1, last - first - 1);
        const std::string hash = line.substr(last + 1);
        if (kind == "input") {
            record->inputs[key] = hash;
            record->order.push_back(key);
        } else if (kind == "slot") {
            record->slots[key] = hash;
        } else {
            return false;
        }
    }
    return true;
}

// Reports the first few differing combinations and every differing slot.
void Compare(const char* name, Walk walk) {
    const Record now = RecordOf(walk);
    if (std::getenv("ROMSMITH_RECORD_FILLER_SLOTS") != nullptr) {
        Write(name, now);
        return;
    }
    Record recorded;
    ASSERT_TRUE(Read(name, &recorded)) << "no readable record " << RecordPath(name);
    ASSERT_EQ(now.order, recorded.order) << name << ": the walk's combinations changed";
    int reported = 0;
    for (const std::string& key : now.order)
        if (now.inputs.at(key) != recorded.inputs.at(key) && reported++ < 10)
            ADD_FAILURE() << name << ": the fill differs under " << key;
    for (const auto& [slot, hash] : now.slots) {
        auto it = recorded.slots.find(slot);
        EXPECT_TRUE(it != recorded.slots.end() && it->second == hash)
            << name << ": slot " << slot << " differs";
    }
}

// ---- 40 GbE -------------------------------------------------------------------------------------

// The driverless mode (and the base driver's rows with it) is not among the facts walked: this
// platform layer never runs driverless.
void WalkFty(const Visit& visit) {
    const PaxMacType macs[] = {0, FTY_CORE_MAC_TYPE_ZORVA, FTY_CORE_MAC_TYPE_KELVANE,
                               FTY_CORE_MAC_TYPE_VF};
    // A board of no group, then the external-PHY flash, PHY EEPROM and Vorn groups.
    const uint16_t devices[] = {FTY_DEVID_ZORVA_SFP,  FTY_DEVID_COPPER_1,   FTY_DEVID_COPPER_2,
                                FTY_DEVID_PHYFLASH_1, FTY_DEVID_PHYFLASH_2, FTY_DEVID_PHYEEPROM,
                                FTY_DEVID_VORN_1,     FTY_DEVID_VORN_2};
    const uint32_t flagSets[] = {0,
                                 PAX_INIT_CONFIG_SPACE_REGISTERS,
                                 PAX_INIT_IO_PORT_REGISTERS,
                                 PAX_INIT_EEPROM,
                                 PAX_INIT_FLASH,
                                 PAX_INIT_EEPROM | PAX_INIT_FLASH,
                                 PAX_INIT_CONFIG_SPACE_REGISTERS | PAX_INIT_EEPROM | PAX_INIT_FLASH,
                                 0xFF000000};
    // The family's block: absent (the first fill), or with the NVM blank and the firmware's
    // debug mode each off or on.
    struct Block {
        const char* name;
        bool present;
        bool blank;
        bool debug;
    };
    const Block blocks[] = {{"none", false, false, false},
                            {"plain", true, false, false},
                            {"blank", true, true, false},
                            {"debug", true, false, true},
                            {"blank+debug", true, true, true}};
    for (PaxMacType mac : macs)
        for (uint16_t device : devices)
            for (uint32_t flags : flagSets)
                for (const Block& block : blocks)
                    for (bool withTable : {false, true})
                        for (bool reopen : {false, true}) {
                            Subject subject;
                            if (reopen) Prefill(&subject);
                            PaxAdapterStructure* adapter = subject.adapter.get();
                            adapter->MacType = mac;
                            adapter->DeviceId = device;
                            adapter->InitFlags = flags;
                            auto p = std::make_unique<PaxFtyAdapter>();
                            p->Hw.nvm.blank_mode = block.blank;
                            p->FirmwareDebugMode = block.debug ? 1 : 0;
                            if (block.present) adapter->PrivateData = p.get();
                            if (withTable) adapter->PrivateTable = &subject.table;
                            _PaxFtySetFunctionPointers(adapter, flags);
                            std::ostringstream key;
                            key << "mac=" << Hex(mac) << ",device=" << Hex(device)
                                << ",flags=" << Hex(flags) << "|block=" << block.name
                                << ",table=" << (withTable ? 1 : 0)
                                << ",reopen=" << (reopen ? 1 : 0);
                            visit(key.str(), subject);
                        }
}

TEST(FillerTables, FortyGigabitFillerStoresTheRecordedSlots) {
    Compare("fty", WalkFty);
}

// ---- 10/100, first-generation 10 GbE and iWARP -------------------------------------------------
//
// These fillers read no more than the register path of the open flags: every MAC type of the
// family and outside it, under each path and the NVM and diagnostics flags, fresh or reopened.

using Filler = PaxAdapterHandle (*)(PaxAdapterHandle handle, uint32_t flags);

void WalkFlags(const Visit& visit, Filler filler, std::initializer_list<PaxMacType> macs) {
    const uint32_t flagSets[] = {0,
                                 PAX_INIT_CONFIG_SPACE_REGISTERS,
                                 PAX_INIT_IO_PORT_REGISTERS,
                                 PAX_INIT_CONFIG_SPACE_REGISTERS | PAX_INIT_IO_PORT_REGISTERS,
                                 PAX_INIT_EEPROM | PAX_INIT_FLASH,
                                 PAX_INIT_IO_PORT_REGISTERS | PAX_INIT_EEPROM | PAX_INIT_FLASH,
                                 0xFF000000,
                                 0xFFFFFFFF};
    for (PaxMacType mac : macs)
        for (uint32_t flags : flagSets)
            for (bool reopen : {false, true}) {
                Subject subject;
                if (reopen) Prefill(&subject);
                subject.adapter->MacType = mac;
                subject.adapter->InitFlags = flags;
                filler(subject.adapter.get(), flags);
                visit(
                    "mac=" + Hex(mac) + ",flags=" + Hex(flags) + "|reopen=" + (reopen ? "1" : "0"),
                    subject);
            }
}

TEST(FillerTables, FastEthernetFillerStoresTheRecordedSlots) {
    Compare("fqm", [](const Visit& visit) {
        WalkFlags(visit, _PaxFqmSetFunctionPointers, {0, 0x10000, 0x10005, PAX_FQM_MAC_CLASSED});
    });
}

TEST(FillerTables, FirstTenGigabitFillerStoresTheRecordedSlots) {
    Compare("tqm", [](const Visit& visit) {
        WalkFlags(visit, _PaxTqmSetFunctionPointers, {0, PAX_MAC_TQB});
    });
}

TEST(FillerTables, IwarpFillerStoresTheRecordedSlots) {
    Compare("wrp", [](const Visit& visit) {
        WalkFlags(visit, _PaxWrpSetFunctionPointers, {0, PAX_MAC_WRP});
    });
}

}  // namespace
