// A machine makes the models of the kinds that allow it when their functions are first used, and
// maps memory files only for those: the example machine's load maps none, and a BAR access of one
// adapter maps that adapter's files alone, with the model answering as one made at the load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/clock.h"
#include "platform/sim/devices/persistent_memory.h"
#include "platform/sim/machine.h"
#include "platform/sim/roots.h"
#include "tests/support/temp_root.h"

namespace {

using sim::dev::PersistentMemory;

// The example's adapters of the kinds made when used.
const char* const kAdapters[] = {
    "0000:01:00.0",  // the test adapter
    "0000:02:00.0",  // 40 GbE
    "0000:03:00.0",  // the flash-backed gigabit port
    "0000:04:00.0",  // the EEPROM gigabit port
    "0000:64:00.0",  // 100 GbE
};

// The memory files of the machine's functions at `locations`.
std::set<std::string> FilesOf(const sim::Machine& m, const std::vector<std::string>& locations) {
    std::set<std::string> files;
    for (const std::string& location : locations) {
        sim::PciAddress a;
        if (!sim::ParseLocation(location, &a)) continue;
        for (const auto& [name, memory] : m.description().Find(a)->memories) {
            files.insert(memory.path);
        }
    }
    return files;
}

// The files mapped so far among `files`.
std::set<std::string> MappedAmong(const std::set<std::string>& files) {
    std::set<std::string> mapped;
    for (const std::string& path : PersistentMemory::FilesMapped())
        if (files.count(path) != 0) mapped.insert(path);
    return mapped;
}

class ModelsWhenUsed : public ::testing::Test {
  protected:
    // The files mapped are kept while the environment asks for them.
    void SetUp() override { ::setenv("ROMSMITH_SIM_MAPPED", dir_.file("mapped.txt").c_str(), 1); }
    void TearDown() override { ::unsetenv("ROMSMITH_SIM_MAPPED"); }
    // The example machine in a root of its own, loaded.
    std::unique_ptr<sim::Machine> Load() {
        const std::string root = dir_.file("root" + std::to_string(roots_++));
        std::string error;
        if (!sim::CreateRoot(root, true, {}, &error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        auto m = sim::Machine::Load(root + "/machine.json", &error);
        EXPECT_NE(m, nullptr) << error;
        return m;
    }
    // Reads the first dword of the function's first memory BAR.
    static uint32_t FirstBarRead(sim::Machine& m, const sim::PciAddress& a) {
        const sim::FunctionDesc* f = m.description().Find(a);
        for (const auto& b : f->bars)
            if (b.kind != sim::BarKind::kIo) return m.PhysRead(b.address, 4);
        return 0;
    }

    testsupport::TempDir dir_;
    int roots_ = 0;
};

TEST_F(ModelsWhenUsed, TheLoadMapsNoMemoryAndAnAdapterUsedMapsItsOwnAlone) {
    const std::vector<std::string> all(std::begin(kAdapters), std::end(kAdapters));
    for (const char* location : kAdapters) {
        SCOPED_TRACE(location);
        std::unique_ptr<sim::Machine> m = Load();
        ASSERT_NE(m, nullptr);
        const std::set<std::string> files = FilesOf(*m, all);
        ASSERT_EQ(files.size(), 7u);
        EXPECT_EQ(MappedAmong(files), std::set<std::string>()) << "mapped at the load";
        // Listing reads configuration space alone, of every function: it makes no model.
        for (const sim::PciAddress& f : m->Functions())
            for (uint32_t offset = 0; offset < 0x100; offset += 4) m->ConfigRead(f, offset, 4);
        EXPECT_EQ(MappedAmong(files), std::set<std::string>()) << "mapped by configuration reads";
        sim::PciAddress a;
        ASSERT_TRUE(sim::ParseLocation(location, &a));
        FirstBarRead(*m, a);
        ASSERT_NE(m->Model(a), nullptr);
        const std::set<std::string> own = FilesOf(*m, {location});
        for (const std::string& path : MappedAmong(files))
            EXPECT_EQ(own.count(path), 1u) << path << " of another adapter is mapped";
    }
}

// The access that makes a model is answered by it, as it would be by the model made before it:
// the same values and the same time on the clock as on a machine whose model was asked for first.
TEST_F(ModelsWhenUsed, TheFirstAccessIsAnsweredByTheModelItMakes) {
    for (const char* location : kAdapters) {
        SCOPED_TRACE(location);
        sim::PciAddress a;
        ASSERT_TRUE(sim::ParseLocation(location, &a));
        std::vector<uint32_t> values[2];
        uint64_t took[2] = {};
        for (int made = 0; made < 2; ++made) {
            std::unique_ptr<sim::Machine> m = Load();
            ASSERT_NE(m, nullptr);
            if (made) {
                ASSERT_NE(m->Model(a), nullptr);
            }
            const uint64_t start = sim::Clock::NowNs();
            values[made].push_back(FirstBarRead(*m, a));
            took[made] = sim::Clock::NowNs() - start;
            for (int i = 0; i < 3; ++i) values[made].push_back(FirstBarRead(*m, a));
        }
        EXPECT_EQ(values[0], values[1]);
        EXPECT_EQ(took[0], took[1]);
        EXPECT_NE(values[0].front(), 0xFFFFFFFFu)
            << "the access floated instead of reaching the model";
    }
}

// A model that cannot be made when first used (its memory file replaced since the load) leaves
// its function floating and its part lost; the machine's other adapters work on.
TEST_F(ModelsWhenUsed, AMemoryChangedBeforeTheFirstUseFailsThatAdapterAlone) {
    std::unique_ptr<sim::Machine> m = Load();
    ASSERT_NE(m, nullptr);
    sim::PciAddress lost, other;
    ASSERT_TRUE(sim::ParseLocation("0000:02:00.0", &lost));
    ASSERT_TRUE(sim::ParseLocation("0000:01:00.0", &other));
    const std::string file = m->description().Find(lost)->memories.at("flash").path;
    ASSERT_EQ(std::rename(file.c_str(), (file + ".moved").c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(FirstBarRead(*m, lost), 0xFFFFFFFFu);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(file), std::string::npos) << said;
    EXPECT_EQ(m->Model(lost), nullptr);
    EXPECT_NE(FirstBarRead(*m, other), 0xFFFFFFFFu);
    EXPECT_NE(m->Model(other), nullptr);
}

}  // namespace
