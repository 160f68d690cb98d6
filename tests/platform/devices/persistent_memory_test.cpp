#include "platform/sim/devices/persistent_memory.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/sim/devices/faults.h"
#include "tests/support/temp_root.h"

namespace {

using sim::dev::PersistentMemory;

TEST(PersistentMemory, AnAbsentFileIsCreatedErasedAtItsSize) {
    testsupport::TempDir dir;
    std::string error;
    auto m = PersistentMemory::Open(dir.file("flash.bin"), 4096 + 3, &error);
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->size(), 4099u);
    EXPECT_EQ(testsupport::ReadFile(dir.file("flash.bin")), std::string(4099, '\xFF'));
    m->data()[7] = 0x5A;
    EXPECT_EQ(testsupport::ReadFile(dir.file("flash.bin"))[7], '\x5A') << "in the file at once";
    // Nothing is left beside it.
    EXPECT_EQ(testsupport::ReadFile(dir.file("flash.bin.new." + std::to_string(getpid()))), "");
}

TEST(PersistentMemory, AnotherProcessSeesWritesBothWays) {
    testsupport::TempDir dir;
    auto m = PersistentMemory::Open(dir.file("eeprom.bin"), 512, nullptr);
    ASSERT_TRUE(m);
    m->data()[0] = 0x11;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto c = PersistentMemory::Open(dir.file("eeprom.bin"), 512, nullptr);
        if (!c || c->data()[0] != 0x11) _exit(2);
        c->data()[511] = 0x22;
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(m->data()[511], 0x22);
}

TEST(PersistentMemory, RefusesWhatItCannotMapAsAsked) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteFile(dir.file("short.bin"), std::string(100, '\0')));
    struct Case {
        std::string path;
        uint64_t size;
        const char* says;
    } cases[] = {
        {dir.file("short.bin"), 128, "holds 100 bytes"},
        {dir.file("none/flash.bin"), 128, "cannot create"},
        {dir.file("zero.bin"), 0, "bad size"},
        {dir.path(), 128, "not a regular file"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(PersistentMemory::Open(c.path, c.size, &error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    EXPECT_EQ(testsupport::ReadFile(dir.file("short.bin")), std::string(100, '\0'))
        << "a file of the wrong size is left alone";
}

TEST(PersistentMemory, AFileCutShortUnderItsMappingLosesThePartNotTheProcess) {
    // Another program truncates the memory file while it is mapped: the next access beyond the
    // new end would end the process with SIGBUS. The memory reads as erased from then on, is
    // marked lost and its part acts as one without power; another memory is not touched, and
    // the file keeps the length it was cut to (the next process refuses it for its size).
    testsupport::TempDir dir;
    auto cut = PersistentMemory::Open(dir.file("flash.bin"), 64 * 1024, nullptr);
    auto kept = PersistentMemory::Open(dir.file("eeprom.bin"), 4096, nullptr);
    ASSERT_TRUE(cut && kept);
    sim::dev::PartFaults faults;
    faults.WatchMemory(cut->lostFlag());
    cut->data()[0] = 0x12;
    kept->data()[0] = 0x34;
    std::filesystem::resize_file(dir.file("flash.bin"), 100);
    EXPECT_FALSE(cut->lost());
    EXPECT_EQ(cut->data()[32 * 1024], 0xFF);  // past the new end
    EXPECT_TRUE(cut->lost());
    EXPECT_EQ(cut->data()[0], 0xFF) << "the whole part reads erased";
    EXPECT_TRUE(faults.powerLost());
    EXPECT_EQ(faults.BeginOperation(), sim::dev::PartFaults::Outcome::kLost);
    cut->data()[1] = 0x00;  // a write goes nowhere, and does not end the process either
    EXPECT_FALSE(kept->lost());
    EXPECT_EQ(kept->data()[0], 0x34);
    EXPECT_EQ(std::filesystem::file_size(dir.file("flash.bin")), 100u);
    std::string error;
    EXPECT_FALSE(PersistentMemory::Open(dir.file("flash.bin"), 64 * 1024, &error));
    EXPECT_NE(error.find("holds 100 bytes"), std::string::npos) << error;
}

}  // namespace
