#include "platform/sim/devices/persistent_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/sim/devices/faults.h"
#include "platform/sim/held_file.h"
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

// A memory file is the one its machine checked: one changed after that and before its part first
// touches it (removed, made shorter or longer, a FIFO, a directory, a link out of the machine's
// directory, another file by its name) loses the part, which then acts as one without power; it
// is never made again, nothing reaches what the name leads to now, no open waits on the FIFO,
// and the part is not made again on it.
TEST(PersistentMemory, AFileChangedBeforeItsFirstTouchIsLostNotMadeAgainNorWrittenThrough) {
    namespace fs = std::filesystem;
    const std::string image(4096, '\x11');
    const struct {
        const char* name;
        void (*change)(const std::string& file, const std::string& away);
        const char* says;
    } kCases[] = {
        {"removed", [](const std::string& f, const std::string&) { fs::remove(f); },
         "was removed after the machine was loaded"},
        {"made shorter", [](const std::string& f, const std::string&) { fs::resize_file(f, 2048); },
         "holds 2048 bytes since the machine was loaded"},
        {"made longer", [](const std::string& f, const std::string&) { fs::resize_file(f, 8192); },
         "holds 8192 bytes since the machine was loaded"},
        {"a FIFO",
         [](const std::string& f, const std::string&) {
             fs::remove(f);
             ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
         },
         "is a FIFO since the machine was loaded"},
        {"a directory",
         [](const std::string& f, const std::string&) {
             fs::remove(f);
             fs::create_directory(f);
         },
         "is a directory since the machine was loaded"},
        {"a link out of the directory",
         [](const std::string& f, const std::string& away) {
             fs::rename(f, away);
             fs::create_symlink(away, f);
         },
         "is a symbolic link since the machine was loaded"},
        {"another file",
         [](const std::string& f, const std::string&) {
             ASSERT_TRUE(testsupport::WriteFile(f + ".new", std::string(4096, '\x33')));
             fs::rename(f + ".new", f);
         },
         "is another file since the machine was loaded"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir, outside;
        const std::string file = dir.file("eeprom.bin"), away = outside.file("away.bin");
        ASSERT_TRUE(testsupport::WriteFile(file, image));
        std::string error;
        std::shared_ptr<sim::HeldFile> checked = sim::HeldFile::Hold(file, &error);
        ASSERT_TRUE(checked) << error;
        auto memory = PersistentMemory::Open(file, 4096, &error);
        ASSERT_TRUE(memory) << error;
        sim::dev::PartFaults faults;
        faults.WatchMemory(memory->lostFlag());
        const std::string before = fs::is_regular_file(file) ? testsupport::ReadFile(file) : "";
        c.change(file, away);
        memory->data()[0] = 0x22;  // its first touch
        EXPECT_TRUE(memory->lost());
        EXPECT_EQ(faults.BeginOperation(), sim::dev::PartFaults::Outcome::kLost);
        EXPECT_EQ(checked->Problem(4096).find("memory " + file + " "), 0u);
        EXPECT_NE(checked->Problem(4096).find(c.says), std::string::npos) << checked->Problem(4096);
        if (std::string(c.name) == "removed") {
            EXPECT_FALSE(fs::exists(file)) << "made again";
        }
        if (fs::exists(away)) {
            EXPECT_EQ(testsupport::ReadFile(away), image);
        }
        if (fs::is_regular_file(file) && !fs::is_symlink(file) &&
            std::string(c.name) == "another file") {
            EXPECT_EQ(testsupport::ReadFile(file), std::string(4096, '\x33'));
        }
        EXPECT_FALSE(PersistentMemory::Open(file, 4096, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

}  // namespace
