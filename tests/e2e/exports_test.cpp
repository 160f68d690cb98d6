// The six exports of libromsmithw32, loaded with the platform loader into this process on the
// example machine (which has no adapter that the update library supports): argument errors,
// result texts, the package directory rules, the package's batch file and the discovery XML.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/win/loader.h"
#include "rsl/romsmithw32.h"
#include "tests/e2e/e2e_support.h"
#include "tests/rsl/xml_check.h"

namespace fs = std::filesystem;

namespace {

class Exports : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        if (const char* r = std::getenv("ROMSMITH_ROOT")) previousRoot_ = r;
        ::setenv("ROMSMITH_ROOT", machine_.root().c_str(), 1);
        savedCwd_ = fs::current_path();
        fs::current_path(machine_.run());
        module_ = win::LoadLibrary(e2e::LibraryPath().c_str());
        ASSERT_NE(module_, nullptr) << win::LastErrorDetail();
        discover_ = Get<OemDoDiscoveryWithFilesFn>("oem_do_discovery_with_files");
        flash_ = Get<OemDoFullFlashPciFn>("oem_do_full_flash_PCI");
        flashWithFile_ = Get<OemDoFlashWithFileFn>("oem_do_flash_with_file");
        info_ = Get<OemGetAdapterInfoFn>("oem_get_adapter_info");
        text_ = Get<OemTextForErrorCodeFn>("oem_text_for_error_code");
        debug_ = Get<OemGetDebugInfoFn>("oem_get_debug_info");
    }
    void TearDown() override {
        if (module_ != nullptr) win::FreeLibrary(module_);
        if (!savedCwd_.empty()) fs::current_path(savedCwd_);
        if (previousRoot_.empty())
            ::unsetenv("ROMSMITH_ROOT");
        else
            ::setenv("ROMSMITH_ROOT", previousRoot_.c_str(), 1);
    }
    template <typename Fn>
    Fn Get(const char* name) {
        auto fn = reinterpret_cast<Fn>(win::GetProcAddress(module_, name));
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
    static std::u16string W(const std::string& text) {
        return std::u16string(text.begin(), text.end());
    }
    // A copy of the example package in a directory of the given name below the run directory.
    std::string Package(const std::string& name) {
        std::string dir = machine_.RunFile(name);
        fs::create_directories(dir);
        fs::copy(e2e::ExamplePackage(), dir, fs::copy_options::recursive);
        return dir + "/";
    }

    e2e::Machine machine_;
    win::Module module_ = nullptr;
    std::string previousRoot_;
    fs::path savedCwd_;
    OemDoDiscoveryWithFilesFn discover_ = nullptr;
    OemDoFullFlashPciFn flash_ = nullptr;
    OemDoFlashWithFileFn flashWithFile_ = nullptr;
    OemGetAdapterInfoFn info_ = nullptr;
    OemTextForErrorCodeFn text_ = nullptr;
    OemGetDebugInfoFn debug_ = nullptr;
};

TEST_F(Exports, MissingArgumentsEndThePassWithThree) {
    std::u16string out = W(machine_.RunFile("d.xml")), package = W(Package("pkg"));
    EXPECT_EQ(discover_(nullptr, package.c_str()), 3);
    EXPECT_EQ(discover_(out.c_str(), nullptr), 3);
    EXPECT_EQ(flash_(nullptr, 1, 0, 1, 0, 0), 3);
    EXPECT_EQ(flashWithFile_(nullptr, package.c_str()), 3);
    EXPECT_EQ(flashWithFile_(out.c_str(), nullptr), 3);
    int32_t count = 7;
    EXPECT_EQ(info_(nullptr, nullptr, package.c_str()), 3);
    EXPECT_EQ(info_(nullptr, &count, nullptr), 3);
    EXPECT_EQ(count, 7);  // untouched before the directory is converted
    EXPECT_EQ(debug_(nullptr), 6);
    EXPECT_FALSE(fs::exists(machine_.RunFile("d.xml")));

    // An argument too long for its 260-byte buffer fails its conversion.
    std::u16string longName(259, u'x');
    EXPECT_EQ(discover_(longName.c_str(), package.c_str()), 3);
    EXPECT_EQ(info_(nullptr, &count, longName.c_str()), 3);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(debug_(longName.c_str()), 6);
}

TEST_F(Exports, ResultTexts) {
    const struct {
        int32_t code;
        const char16_t* text;
    } kCases[] = {
        {101, u"Inventory failed"},
        {102, u"Can't open log file"},
        {103, u"Binary comparison of images failed"},
        {0, u"Not Supported Return Code Value"},
        {3, u"Not Supported Return Code Value"},
        {-1, u"Not Supported Return Code Value"},
    };
    for (const auto& c : kCases) {
        const char16_t* text = text_(c.code);
        ASSERT_NE(text, nullptr) << c.code;
        EXPECT_EQ(std::u16string(text), c.text) << c.code;
    }
}

TEST_F(Exports, DiscoveryOnAMachineWithoutSupportedAdapters) {
    std::string out = machine_.RunFile("discovery.xml");
    EXPECT_EQ(discover_(W(out).c_str(), W(Package("pkg")).c_str()), 3);
    EXPECT_EQ(testsupport::ReadFile(out),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<zebo_rom_discovery version=\"2.0.0.0\"/>\n");
    std::string messages;
    EXPECT_TRUE(testsupport::XmlIsWellFormed(out, &messages)) << messages;

    int32_t count = -1;
    EXPECT_EQ(info_(nullptr, &count, W(Package("pkg2")).c_str()), 3);
    EXPECT_EQ(count, 0);
    RSL_ADAPTER_INFO record = {};
    count = 1;
    EXPECT_EQ(info_(&record, &count, W(Package("pkg3")).c_str()), 3);
    EXPECT_EQ(count, 0);
    // No supported adapter at any location.
    std::string image = Package("pkg4") + "z40_q2_0x80002a8c.bin";
    EXPECT_EQ(flash_(W(image).c_str(), 1, 0, 1, 0, 0), 3);
}

// The records form takes its room from the count the caller passes; a count that leaves no room
// for one record is refused with a line in the log, before anything is listed or written.
TEST_F(Exports, ARecordsCallWithoutRoomIsABadArgument) {
    std::string log = machine_.RunFile("romsmith.log");
    ASSERT_EQ(debug_(W(log).c_str()), 0);
    std::u16string package = W(Package("pkg"));
    for (int32_t room : {0, -2}) {
        RSL_ADAPTER_INFO record = {};
        record.VendorId = 0x1234;
        int32_t count = room;
        EXPECT_EQ(info_(&record, &count, package.c_str()), 3) << room;
        EXPECT_EQ(count, 0) << room;
        EXPECT_EQ(record.VendorId, 0x1234u) << room;
        std::string text = testsupport::ReadFile(log);
        EXPECT_TRUE(e2e::Contains(text,
                                  "RSL_ERROR:   oem_get_adapter_info: the count gives no "
                                  "room for records (" +
                                      std::to_string(room) + ")\n"))
            << text;
    }
}

// The configuration and the discovery file must be files: a device or a FIFO in their place is
// refused at once instead of being read for ever or blocking the open.
TEST_F(Exports, InputsThatAreNoFilesAreRefused) {
    std::string log = machine_.RunFile("romsmith.log");
    ASSERT_EQ(debug_(W(log).c_str()), 0);
    std::string fifoPackage = Package("fifo");
    fs::remove(fifoPackage + "zeboromsmith.cfg");
    ASSERT_EQ(::mkfifo((fifoPackage + "zeboromsmith.cfg").c_str(), 0600), 0);
    std::string fifo = machine_.RunFile("discovery.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string package = Package("pkg");
    const struct {
        const char* name;
        std::function<int32_t()> call;
        std::string refused;
    } kCases[] = {
        {"a device as the discovery file",
         [&] { return flashWithFile_(u"/dev/zero", W(package).c_str()); }, "/dev/zero"},
        {"a FIFO as the discovery file",
         [&] { return flashWithFile_(W(fifo).c_str(), W(package).c_str()); }, fifo},
        {"a FIFO as the configuration",
         [&] { return discover_(W(machine_.RunFile("d.xml")).c_str(), W(fifoPackage).c_str()); },
         fifoPackage + "zeboromsmith.cfg"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.call(), 3) << c.name;
        EXPECT_TRUE(e2e::Contains(testsupport::ReadFile(log),
                                  "RSL_ERROR:   '" + c.refused + "' is not a regular file\n"))
            << c.name;
    }
    EXPECT_FALSE(fs::exists(machine_.RunFile("d.xml")));
}

TEST_F(Exports, APackageDirectoryTooLongForTheConfigurationPathReadsNothing) {
    // Directory and "zeboromsmith.cfg" together 260 characters: refused; 259 are fine.
    std::string base = machine_.RunFile("");
    auto directoryOf = [&](size_t total) {
        std::string dir = base;
        while (dir.size() + 16 < total) dir += (dir.size() % 60 == 59) ? '/' : 'd';
        dir.back() = '/';
        fs::create_directories(dir);
        testsupport::WriteFile(dir + "romsmith.bat", "echo ran > \"$MARKER\"\n");
        return dir;
    };
    std::string marker = machine_.RunFile("marker");
    ::setenv("MARKER", marker.c_str(), 1);
    std::string tooLong = directoryOf(260), fits = directoryOf(259);
    ASSERT_EQ(tooLong.size() + 16, 260u);
    ASSERT_EQ(fits.size() + 16, 259u);
    std::string out = machine_.RunFile("discovery.xml");
    EXPECT_EQ(discover_(W(out).c_str(), W(tooLong).c_str()), 3);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(discover_(W(out).c_str(), W(fits).c_str()), 3);
    EXPECT_TRUE(fs::exists(marker));  // the batch file ran; its path is 256 characters
    ::unsetenv("MARKER");
}

TEST_F(Exports, TheBatchFileRunsBeforeDiscoveryWithItsPathAsOneArgument) {
    // A package directory whose name a command text would split and run.
    std::string package = Package("pkg $(touch injected); touch injected2 `touch injected3`");
    std::string marker = machine_.RunFile("ran");
    testsupport::WriteFile(package + "romsmith.bat", "echo \"$0\" > \"$MARKER\"\n");
    ::setenv("MARKER", marker.c_str(), 1);
    std::string out = machine_.RunFile("discovery.xml");
    EXPECT_EQ(discover_(W(out).c_str(), W(package).c_str()), 3);
    EXPECT_EQ(testsupport::ReadFile(marker), package + "romsmith.bat\n");
    for (const char* f : {"injected", "injected2", "injected3"}) {
        EXPECT_FALSE(fs::exists(machine_.RunFile(f))) << f;
        EXPECT_FALSE(fs::exists(package + f)) << f;
    }
    EXPECT_TRUE(fs::exists(out));

    // A batch file that fails ends the pass before anything is written.
    fs::remove(out);
    testsupport::WriteFile(package + "romsmith.bat", "exit 4\n");
    EXPECT_EQ(discover_(W(out).c_str(), W(package).c_str()), 3);
    EXPECT_FALSE(fs::exists(out));
    ::unsetenv("MARKER");
}

}  // namespace
