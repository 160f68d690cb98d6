#include "platform/sim/roots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "platform/base/root.h"
#include "platform/sim/machine.h"
#include "tests/platform/sim/test_model.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

using nlohmann::json;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The example root made in-process: with test-probe registered it holds one probe adapter.
class RootsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::RegisterTestProbe();
        root_ = dir_.file("root");
        std::string error;
        ASSERT_TRUE(sim::CreateExampleRoot(root_, &error)) << error;
        std::vector<sim::FunctionSummary> fns;
        ASSERT_TRUE(sim::ListRoot(root_, &fns, &error)) << error;
        for (const auto& f : fns)
            if (f.model == "test-probe") probe_ = f.location;
        ASSERT_FALSE(probe_.empty());
    }
    testsupport::TempDir dir_;
    std::string root_, probe_;
};

TEST_F(RootsTest, ExampleRootHoldsAHostBridgeAndEveryExampleModel) {
    std::vector<sim::FunctionSummary> fns;
    std::string error;
    ASSERT_TRUE(sim::ListRoot(root_, &fns, &error));
    ASSERT_GE(fns.size(), 2u);
    EXPECT_EQ(fns[0].location, "0000:00:00.0");
    EXPECT_EQ(fns[0].classCode, 0x060000u);
    EXPECT_EQ(fns[0].vendor, sim::kPlatformVendorId);
    const sim::FunctionSummary* probe = nullptr;
    for (const auto& f : fns)
        if (f.location == probe_) probe = &f;
    ASSERT_EQ(probe->memories.size(), 1u);
    std::string image = ReadFile(root_ + "/" + probe->memories[0].file);
    ASSERT_EQ(image.size(), 4096u);
    EXPECT_EQ(uint8_t(image[5]), 5);  // made by the model's image maker
    EXPECT_EQ(json::parse(ReadFile(root_ + "/settings.json"))["administrator"], true);
    EXPECT_FALSE(plat::HaveRoot());  // the environment is left as it was
    // A second create over it is refused and changes nothing.
    std::string before = ReadFile(root_ + "/machine.json");
    EXPECT_FALSE(sim::CreateExampleRoot(root_, &error));
    EXPECT_NE(error.find("already holds a machine"), std::string::npos);
    EXPECT_EQ(ReadFile(root_ + "/machine.json"), before);
}

TEST_F(RootsTest, DumpAndWriteMemoriesAndRefuseOtherSizes) {
    std::string error;
    std::string out = dir_.file("dump.bin");
    ASSERT_TRUE(sim::DumpMemory(root_, probe_, "nvm", out, &error)) << error;
    std::string image = ReadFile(out);
    ASSERT_EQ(image.size(), 4096u);
    image[0] = 'X';
    ASSERT_TRUE(WriteFile(dir_.file("new.bin"), image));
    ASSERT_TRUE(sim::WriteMemory(root_, probe_, "nvm", dir_.file("new.bin"), &error)) << error;
    ASSERT_TRUE(sim::DumpMemory(root_, probe_, "nvm", out, &error));
    EXPECT_EQ(ReadFile(out), image);

    ASSERT_TRUE(WriteFile(dir_.file("short.bin"), image.substr(0, 100)));
    EXPECT_FALSE(sim::WriteMemory(root_, probe_, "nvm", dir_.file("short.bin"), &error));
    EXPECT_NE(error.find("holds 100 bytes"), std::string::npos) << error;
    ASSERT_TRUE(sim::DumpMemory(root_, probe_, "nvm", out, &error));
    EXPECT_EQ(ReadFile(out), image);  // unchanged
    EXPECT_FALSE(sim::DumpMemory(root_, probe_, "flash", out, &error));
    EXPECT_NE(error.find("has no memory \"flash\" (it has: nvm)"), std::string::npos) << error;
    EXPECT_FALSE(sim::DumpMemory(root_, "0000:09:00.0", "nvm", out, &error));
    EXPECT_FALSE(sim::DumpMemory(root_, "nonsense", "nvm", out, &error));
    // A dump is renamed into place: never in the place of a FIFO (or a device).
    const std::string fifo = dir_.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(sim::DumpMemory(root_, probe_, "nvm", fifo, &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(RootsTest, FaultsAreCheckedByTheModelBeforeTheyAreRecorded) {
    std::string error;
    std::string before = ReadFile(root_ + "/machine.json");
    EXPECT_FALSE(sim::AddFault(root_, probe_, "melt", &error));
    EXPECT_NE(error.find("unknown fault \"melt\""), std::string::npos) << error;
    EXPECT_FALSE(sim::AddFault(root_, "0000:00:00.0", "stuck-scratch", &error));
    EXPECT_NE(error.find("has no model"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(root_ + "/machine.json"), before);
    ASSERT_TRUE(sim::AddFault(root_, probe_, "stuck-scratch", &error)) << error;
    std::vector<sim::FunctionSummary> fns;
    ASSERT_TRUE(sim::ListRoot(root_, &fns, &error));
    for (const auto& f : fns) {
        if (f.location == probe_) {
            EXPECT_EQ(f.faults, std::vector<std::string>{"stuck-scratch"});
        }
    }
    auto m = sim::Machine::Load(root_ + "/machine.json", &error);
    ASSERT_TRUE(m) << error;
}

// A machine's files are written through a temporary file beside them: one that is a link out of
// the machine's directory is not written through, and the command fails with nothing changed.
TEST_F(RootsTest, ALinkInTheTemporaryFilesPlaceIsNotWrittenThrough) {
    const std::string victim = dir_.file("elsewhere.txt");
    const std::string dump = dir_.file("dump.bin");
    const struct {
        const char* what;
        std::string link;  // the temporary file's name
        std::function<bool(std::string*)> run;
    } cases[] = {
        {"fault", root_ + "/machine.json.tmp",
         [&](std::string* e) { return sim::AddFault(root_, probe_, "stuck-scratch", e); }},
        {"fault --clear", root_ + "/machine.json.tmp",
         [&](std::string* e) { return sim::ClearFaults(root_, probe_, "", nullptr, e); }},
        {"dump", dump + ".tmp",
         [&](std::string* e) { return sim::DumpMemory(root_, probe_, "nvm", dump, e); }},
    };
    std::string error;
    ASSERT_TRUE(sim::AddFault(root_, probe_, "stuck-scratch", &error)) << error;
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFile(victim, "kept"));
        const std::string before = ReadFile(root_ + "/machine.json");
        std::filesystem::remove(c.link);
        std::filesystem::create_symlink(victim, c.link);
        EXPECT_FALSE(c.run(&error)) << c.what;
        EXPECT_EQ(ReadFile(victim), "kept") << c.what;
        EXPECT_FALSE(std::filesystem::is_symlink(root_ + "/machine.json")) << c.what;
        EXPECT_EQ(ReadFile(root_ + "/machine.json"), before) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dump)) << c.what;
        std::filesystem::remove(c.link);
    }
}

// simctl, run as a user would.
using RunResult = testsupport::ProgramResult;

RunResult Simctl(const std::vector<std::string>& args, const testsupport::TempDir& tmp) {
    std::vector<std::string> all{testsupport::BuildDir() + "/bin/simctl"};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::RunProgram(all, tmp.path());
}

TEST(Simctl, CreatesAndListsAnExampleRoot) {
    testsupport::TempDir tmp;
    std::string root = tmp.file("demo-root");
    RunResult r = Simctl({"create", root, "--example"}, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    r = Simctl({"list", root}, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("0000:00:00.0  5A7E:0001", 0), 0u) << r.out;
    size_t lines = size_t(std::count(r.out.begin(), r.out.end(), '\n'));
    r = Simctl({"--json", "list", root}, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    json j = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j["functions"][0]["location"], "0000:00:00.0");
    EXPECT_EQ(j["functions"][0]["class"], "0x060000");
    EXPECT_EQ(j["functions"].size(), lines);
    // Failures: exit status not 0, the reason on stderr, nothing on stdout.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"create", root, "--example"}, 1, "already holds a machine"},
        {{"create", root}, 2, "usage:"},
        {{"list", tmp.file("nowhere")}, 64, "nowhere does not exist"},
        {{"dump", root, "0000:00:00.0", "flash", tmp.file("x.bin")}, 1, "has no memory \"flash\""},
        {{"fault", root, "0000:00:00.0", "stuck"}, 1, "has no model"},
        {{"frobnicate"}, 2, "unknown command"},
        // An empty root is refused before anything is written.
        {{"create", "", "--example"}, 2, "needs DIR, not an empty name"},
        {{"list", ""}, 2, "needs DIR, not an empty name"},
        // A description nested far deeper than any machine is refused, not followed down, as
        // every program refuses a machine it cannot use.
        {{"list", tmp.file("deep")}, 64, "nests deeper than 64 levels"},
    };
    std::filesystem::create_directories(tmp.file("deep"));
    ASSERT_TRUE(
        WriteFile(tmp.file("deep/machine.json"),
                  "{\"functions\": " + std::string(70000, '[') + std::string(70000, ']') + "}"));
    for (const auto& c : cases) {
        RunResult f = Simctl(c.args, tmp);
        EXPECT_EQ(f.status, c.status) << c.args[0];
        EXPECT_NE(f.err.find(c.message), std::string::npos) << c.args[0] << ": " << f.err;
        EXPECT_TRUE(f.out.empty()) << f.out;
    }
    EXPECT_FALSE(std::filesystem::exists("/machine.json"));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("nvm")));
}

// create --board: the repair programs' boards after the example's functions (or alone), each
// with its VPD in the state asked for; a board or state simctl does not know is refused.
TEST(Simctl, CreatesRootsWithTheRepairProgramsBoards) {
    testsupport::TempDir tmp;
    const std::string root = tmp.file("boards");
    RunResult r =
        Simctl({"create", root, "--board", "fennick-plain:swapped", "--board", "vornak"}, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    r = Simctl({"--json", "list", root}, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    json j = json::parse(r.out, nullptr, false);
    ASSERT_EQ(j["functions"].size(), 3u) << r.out;  // the host bridge and the two boards
    const struct {
        const char* spec;
        const char* location;
        const char* subsystem;
    } boards[] = {{"fennick-plain:swapped", "0000:01:00.0", "0xF3A1"},
                  {"vornak:good", "0000:02:00.0", "0xB07A"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(boards[i].spec);
        EXPECT_EQ(j["functions"][i + 1]["location"], boards[i].location);
        EXPECT_EQ(j["functions"][i + 1]["subsystem"], boards[i].subsystem);
        // The EEPROM holds the board's VPD at the address of its pointer word (0x2F).
        ASSERT_EQ(
            Simctl({"dump", root, boards[i].location, "eeprom", tmp.file("e.bin")}, tmp).status, 0);
        const std::string eeprom = testsupport::ReadFile(tmp.file("e.bin"));
        const size_t at = 2u * (uint8_t(eeprom[0x5E]) | uint8_t(eeprom[0x5F]) << 8);
        sim::RepairBoardSpec spec;
        std::string error;
        ASSERT_TRUE(sim::ParseRepairBoard(boards[i].spec, &spec, &error)) << error;
        std::vector<uint8_t> vpd;
        ASSERT_TRUE(sim::RepairBoardVpd(spec, 0, &vpd, &error)) << error;
        ASSERT_LE(at + vpd.size(), eeprom.size());
        EXPECT_EQ(
            std::vector<uint8_t>(eeprom.begin() + long(at), eeprom.begin() + long(at + vpd.size())),
            vpd);
        EXPECT_EQ(vpd[spec.vpd == "swapped" ? 1 : 0], 0x82);
    }

    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"create", tmp.file("a"), "--board", "frobnitz"}, "no board \"frobnitz\""},
        {{"create", tmp.file("b"), "--board", "vornak:dented"}, "no VPD state \"dented\""},
        {{"create", tmp.file("c"), "--board"}, "create needs DIR --example and/or --board"},
        {{"create", tmp.file("d"), "--boards", "vornak"}, "not --boards"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        RunResult f = Simctl(c.args, tmp);
        EXPECT_EQ(f.status, 2);
        EXPECT_NE(f.err.find(c.message), std::string::npos) << f.err;
        EXPECT_TRUE(f.out.empty()) << f.out;
        EXPECT_FALSE(std::filesystem::exists(c.args[1]));
    }
}

// image: the NVM a model makes for its example function, as the example root holds it, and with
// params replaced as an update package's newer image has them.
TEST(Simctl, MakesTheImagesOfAModelsExampleFunction) {
    testsupport::TempDir tmp;
    std::string root = tmp.file("root");
    ASSERT_EQ(Simctl({"create", root, "--example"}, tmp).status, 0);
    json j = json::parse(Simctl({"--json", "list", root}, tmp).out, nullptr, false);
    std::string file;
    for (const auto& f : j["functions"])
        if (f["model"] == "gqb-controller") file = f["memories"][0]["file"];
    if (file.empty()) GTEST_SKIP() << "the gigabit model is not built into simctl";

    RunResult r = Simctl({"image", "gqb-controller", "eeprom", tmp.file("same.bin")}, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(tmp.file("same.bin")), ReadFile(root + "/" + file));
    r = Simctl({"image", "gqb-controller", "eeprom", tmp.file("new.eep"), "--words", "--params",
                "{\"etrack\": 2147486522}"},
               tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadFile(tmp.file("new.eep"));
    EXPECT_EQ(text.rfind("; gqb-controller eeprom image", 0), 0u) << text.substr(0, 80);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 1024 / 8);
    // Words 0x40 to 0x47 are the ninth line of words: the eTrack id in words 0x42 and 0x43.
    std::istringstream lines(text);
    std::string line;
    for (int i = 0; i < 10; ++i) std::getline(lines, line);
    EXPECT_EQ(line.substr(10, 9), "0B3A 8000") << line;

    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"image", "no-such-model", "eeprom", tmp.file("x")}, 1, "no model \"no-such-model\""},
        {{"image", "gqb-controller", "phy-nvm", tmp.file("x")}, 1, "has no memory \"phy-nvm\""},
        {{"image", "gqb-controller", "eeprom", tmp.file("x"), "--params", "[1]"},
         2,
         "--params needs a JSON object"},
        {{"image", "gqb-controller", "eeprom", tmp.file("x"), "--params",
          "{\"serial\": \"short\"}"},
         1,
         "params.serial"},
        {{"image", "gqb-controller", "eeprom"}, 2, "image needs MODEL MEMORY FILE"},
    };
    for (const auto& c : cases) {
        RunResult f = Simctl(c.args, tmp);
        EXPECT_EQ(f.status, c.status) << c.args[1];
        EXPECT_NE(f.err.find(c.message), std::string::npos) << f.err;
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.file("x")));
}

// A params value of another type than its model reads (a number for a MAC address text) is
// refused with a line that names the function's model by every program that loads the machine,
// and by simctl image, instead of ending it.
TEST(Simctl, AParamOfAnotherTypeThanItsModelReadsIsRefused) {
    testsupport::TempDir tmp;
    const std::string root = tmp.file("root");
    ASSERT_EQ(Simctl({"create", root, "--example"}, tmp).status, 0);
    const std::string machine = ReadFile(root + "/machine.json");
    const struct {
        const char* model;
        const char* key;
        json value;
    } cases[] = {
        {"fty-40g", "mac", 123},
        {"fty-40g", "layout", true},
        {"swq-host", "mac", 123},
        {"swq-host", "vpd", json::array()},
        {"swq-host", "glort_map", nullptr},
        {"swq-host", "sm_emulated", "zz"},
        {"hqd-100g", "sr_size_code", "zz"},
    };
    int tried = 0;
    for (const auto& c : cases) {
        json j = json::parse(machine);
        bool found = false;
        for (auto& f : j["functions"])
            if (!found && f.value("model", "") == c.model) {
                f["params"][c.key] = c.value;
                found = true;
            }
        if (!found) continue;  // a model not built into simctl
        ++tried;
        ASSERT_TRUE(WriteFile(root + "/machine.json", j.dump(2)));
        const std::string what = std::string(c.model) + " params." + c.key;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"config", root}, {"list", root}}) {
            RunResult r = Simctl(args, tmp);
            if (args[0] == "list") {
                EXPECT_EQ(r.status, 0) << what << ": only the models read their params";
                continue;
            }
            EXPECT_EQ(r.status, 1) << what << ": " << r.err;
            EXPECT_NE(r.err.find("model \"" + std::string(c.model) +
                                 "\": a value of its "
                                 "machine.json entry is not of the type the model reads"),
                      std::string::npos)
                << what << ": " << r.err;
        }
    }
    if (tried == 0) GTEST_SKIP() << "the models are not built into simctl";
    ASSERT_TRUE(WriteFile(root + "/machine.json", machine));
    RunResult r =
        Simctl({"image", "fty-40g", "flash", tmp.file("x"), "--params", "{\"mac\": 1}"}, tmp);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("fty-40g memory flash: a value of its machine.json entry"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(tmp.file("x")));
}

// image --device: the image a model makes for a function of that device id, of another family's
// layout where the id is of another family; ids the model has no image of, and ids that are not
// ids, are refused and write nothing.
TEST(Simctl, MakesTheImageOfAGivenDeviceId) {
    testsupport::TempDir tmp;
    const auto image = [&](const std::string& memory, std::vector<std::string> more) {
        std::vector<std::string> args{"image", "gqb-controller", memory, tmp.file("x")};
        args.insert(args.end(), more.begin(), more.end());
        RunResult r = Simctl(args, tmp);
        r.out = std::filesystem::exists(tmp.file("x")) ? ReadFile(tmp.file("x")) : "";
        std::filesystem::remove(tmp.file("x"));
        return r;
    };
    const RunResult plain = image("eeprom", {});
    if (plain.status != 0 && plain.err.find("no model") != std::string::npos)
        GTEST_SKIP() << "the gigabit model is not built into simctl";
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto word = [](const std::string& bytes, size_t at) {
        return uint8_t(bytes[2 * at]) | uint8_t(bytes[2 * at + 1]) << 8;
    };
    const struct {
        const char* memory;
        std::vector<std::string> args;
        int status;
        const char* message;                            // of the refusal
        std::function<void(const std::string&)> check;  // of the image written
    } cases[] = {
        // The example function's own id is the default.
        {"eeprom",
         {"--device", "0xE1B0"},
         0,
         "",
         [&](const std::string& got) { EXPECT_EQ(got, plain.out); }},
        // A MAC of the first family: its 64-word layout, the example's MAC address, the sum.
        {"eeprom",
         {"--device", "0xe010"},
         0,
         "",
         [&](const std::string& got) {
             ASSERT_EQ(got.size(), plain.out.size());
             EXPECT_NE(got, plain.out);
             EXPECT_EQ(word(got, 0), 0x7A02);
             uint16_t sum = 0;
             for (size_t i = 0; i < 0x40; ++i) sum = uint16_t(sum + word(got, i));
             EXPECT_EQ(sum, 0xBABA);
         }},
        // A LAN-on-motherboard MAC: its GbE region of the platform flash, bank 0 in the second
        // 4-KB sector marked valid, with the example's MAC address.
        {"flash",
         {"--device", "0xE130"},
         0,
         "",
         [&](const std::string& got) {
             ASSERT_GT(got.size(), 2 * 4096u);
             EXPECT_EQ(word(got, 2048), 0x7A02);
             EXPECT_EQ(uint8_t(got[4096 + 2 * 0x13 + 1]) & 0xC0, 0x80);
         }},
        {"eeprom",
         {"--device", "0x1572"},
         1,
         "makes no image of device 0x1572: not a gigabit device id",
         nullptr},
        {"eeprom", {"--device", "0x10CA"}, 1, "a virtual function has no NVM", nullptr},
        {"eeprom",
         {"--device", "0x12345"},
         2,
         "--device needs a device id such as 0x1533, not",
         nullptr},
        {"eeprom", {"--device", "1533"}, 2, "--device needs a device id", nullptr},
        {"eeprom", {"--device", "0x15g3"}, 2, "--device needs a device id", nullptr},
        {"eeprom", {"--device"}, 2, "--device needs a device id", nullptr},
    };
    for (const auto& c : cases) {
        const RunResult r = image(c.memory, c.args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.check) {
            if (r.status == 0) c.check(r.out);
        } else {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty()) << "an image was written";
        }
    }
    // A model without a list of its devices makes images of its example's ids only.
    RunResult r =
        Simctl({"image", "test-adapter", "flash", tmp.file("x"), "--device", "0x7E58"}, tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("makes no image of device 0x7E58"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(tmp.file("x")));
}

// dump, write and fault on the example adapter of the device-model library, when it is built.
TEST(Simctl, DumpsWritesAndDamagesTheExampleAdapter) {
    testsupport::TempDir tmp;
    std::string root = tmp.file("root");
    ASSERT_EQ(Simctl({"create", root, "--example"}, tmp).status, 0);
    json j = json::parse(Simctl({"--json", "list", root}, tmp).out, nullptr, false);
    ASSERT_TRUE(j.is_object());
    std::string location, memory;
    uint64_t size = 0;
    for (const auto& f : j["functions"]) {
        if (f["memories"].empty()) continue;
        location = f["location"];
        memory = f["memories"][0]["name"];
        size = f["memories"][0]["size"];
        break;
    }
    if (location.empty()) GTEST_SKIP() << "no device model with an example is built into simctl";

    std::string dump = tmp.file("dump.bin");
    RunResult r = Simctl({"dump", root, location, memory, dump}, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string image = ReadFile(dump);
    ASSERT_EQ(image.size(), size);
    image[0] = char(~image[0]);
    ASSERT_TRUE(WriteFile(tmp.file("new.bin"), image));
    r = Simctl({"--json", "write", root, location, memory, tmp.file("new.bin")}, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["ok"], true);
    ASSERT_EQ(Simctl({"dump", root, location, memory, dump}, tmp).status, 0);
    EXPECT_EQ(ReadFile(dump), image);
    ASSERT_TRUE(WriteFile(tmp.file("short.bin"), image.substr(1)));
    r = Simctl({"write", root, location, memory, tmp.file("short.bin")}, tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("holds " + std::to_string(size - 1) + " bytes"), std::string::npos)
        << r.err;
    r = Simctl({"fault", root, location, "no such fault at all"}, tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
}

// fault: set, listed, taken off again one by one or all at once, without editing machine.json.
TEST(Simctl, SetsListsAndClearsFaults) {
    testsupport::TempDir tmp;
    std::string root = tmp.file("root");
    ASSERT_EQ(Simctl({"create", root, "--example"}, tmp).status, 0);
    json j = json::parse(Simctl({"--json", "list", root}, tmp).out, nullptr, false);
    std::string location;
    for (const auto& f : j["functions"])
        if (f["model"] == "gqb-controller" && location.empty()) location = f["location"];
    if (location.empty()) GTEST_SKIP() << "the gigabit model is not built into simctl";
    const std::string machine = ReadFile(root + "/machine.json");
    auto faults = [&] {
        RunResult r = Simctl({"--json", "fault", root, location}, tmp);
        EXPECT_EQ(r.status, 0) << r.err;
        return json::parse(r.out, nullptr, false)["faults"];
    };
    EXPECT_EQ(Simctl({"fault", root, location}, tmp).out, location + " has no faults\n");
    for (const char* fault : {"flash.stuck-busy", "flash.power-cut=12"})
        ASSERT_EQ(Simctl({"fault", root, location, fault}, tmp).status, 0) << fault;
    EXPECT_EQ(Simctl({"fault", root, location}, tmp).out, "flash.stuck-busy\nflash.power-cut=12\n");

    RunResult r = Simctl({"fault", root, location, "--clear", "flash.stuck-busy"}, tmp);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "cleared flash.stuck-busy from " + location + "\n");
    EXPECT_EQ(faults(), json::array({"flash.power-cut=12"}));
    // A fault the function does not have is an error, and changes nothing.
    r = Simctl({"fault", root, location, "--clear", "flash.stuck-busy"}, tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("has no fault flash.stuck-busy"), std::string::npos) << r.err;
    EXPECT_EQ(faults(), json::array({"flash.power-cut=12"}));
    ASSERT_EQ(Simctl({"fault", root, location, "--clear"}, tmp).status, 0);
    EXPECT_EQ(faults(), json::array());
    // With every fault gone, the description is the one create wrote.
    EXPECT_EQ(json::parse(ReadFile(root + "/machine.json")), json::parse(machine));
    r = Simctl({"fault", root, "0000:7F:00.0", "--clear"}, tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no function at 0000:7F:00.0"), std::string::npos) << r.err;
}

// capture takes a port whose model carries frames and a file in a directory that exists,
// stores the file's absolute path in the function's params and makes no file until a frame
// crosses; a function without such a port, a missing directory or a bad location is refused
// and leaves machine.json as it was; --clear takes the param away again.
TEST(Simctl, SetsAndClearsAPortsCapture) {
    testsupport::TempDir tmp;
    const std::string root = tmp.file("root");
    ASSERT_EQ(Simctl({"create", root, "--example"}, tmp).status, 0);
    const std::string port = "0000:03:00.0";
    const std::string machine = ReadFile(root + "/machine.json");
    // A FIFO would hold the first program that sends a frame in its open for good.
    const std::string fifo = tmp.file("fifo.pcap");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Refused {
        std::string location, file, says;
    } refused[] = {
        {"0000:00:00.0", tmp.file("f.pcap"), "has no model, so it carries no frames"},
        {"0000:01:00.0", tmp.file("f.pcap"), "has no port whose frames could be captured"},
        {port, tmp.file("missing/f.pcap"), "not a file in an existing directory"},
        {port, tmp.path(), "not a file in an existing directory"},
        {port, fifo, "not a regular file"},
        {"03:00", tmp.file("f.pcap"), "is not a location"},
        {"0000:7F:00.0", tmp.file("f.pcap"), "no function at 0000:7F:00.0"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.location + " " + c.file);
        RunResult r = Simctl({"capture", root, c.location, c.file}, tmp);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(root + "/machine.json"), machine);
    }
    // A relative name is taken from where simctl runs (its scratch directory here).
    RunResult r = Simctl({"--json", "capture", root, port, "frames.pcap"}, tmp);
    ASSERT_EQ(r.status, 0) << r.err;
    const json done = json::parse(r.out, nullptr, false);
    const std::string file = done.value("capture", "");
    EXPECT_EQ(file.rfind('/', 0), 0u) << file;
    EXPECT_EQ(file.substr(file.size() - 12), "/frames.pcap");
    const json described = json::parse(ReadFile(root + "/machine.json"));
    for (const auto& f : described["functions"])
        if (f["location"] == port) {
            EXPECT_EQ(f["params"].value("capture", ""), file);
        }
    EXPECT_FALSE(std::filesystem::exists(file));  // nothing has crossed yet
    r = Simctl({"capture", root, port, "--clear"}, tmp);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, port + " no longer captures into " + file + "\n");
    EXPECT_EQ(json::parse(ReadFile(root + "/machine.json")), json::parse(machine));
    EXPECT_EQ(Simctl({"capture", root, port, "--clear"}, tmp).out, port + " captured nothing\n");
}

// A capture is made anew with the port's first frame, so it never names a file the machine keeps:
// its description, its state files, locks and journals, every NVM file, anything below nvm/ and
// the drive tree (existing or not), whether named through a link, a ".." or a hard link. Each is
// refused naming the file and what it is, and leaves machine.json and the file as they were; a
// fresh file beside them, or one outside that shares a kept file's name, is taken.
TEST(Simctl, ACaptureNeverNamesAFileTheMachineKeeps) {
    testsupport::TempDir tmp;
    const std::string root = tmp.file("root");
    ASSERT_EQ(Simctl({"create", root, "--example"}, tmp).status, 0);
    const std::string port = "0000:03:00.0";
    const std::string machine = ReadFile(root + "/machine.json");
    struct Kept {
        std::string file, is;
    };
    std::vector<Kept> kept = {
        {root + "/machine.json", "is the machine's description"},
        {root + "/machine.json.tmp", "is the file the machine's description is written through"},
        {root + "/settings.json", "is the machine's state file settings.json"},
        {root + "/services.json", "is the machine's state file services.json"},  // not made yet
        {root + "/registry.json.tmp", "is the file the machine's state file registry.json"},
        {root + "/model-violations.log", "is the machine's violations log"},
        {root + "/.machine.lock", "is one of the machine's locks, journals and shared records"},
        {root + "/.journal.00030000", "is one of the machine's locks, journals and shared records"},
        {root + "/.vpd-save.0000-04-00.0", "is one of the machine's locks, journals and shared"},
        {root + "/netdriver.lock", "is one of the machine's locks, journals and shared records"},
        {root + "/nvm/frames.pcap", "is inside the machine's NVM directory nvm/"},
        {root + "/C/frames.pcap", "is inside the machine's drive tree C/"},
        {root + "/C/Windows/System32/pnputil.exe", "is inside the machine's drive tree C/"},
        {root + "/C/../settings.json", "is the machine's state file settings.json"},
    };
    std::vector<sim::FunctionSummary> functions;
    std::string error;
    ASSERT_TRUE(sim::ListRoot(root, &functions, &error)) << error;
    std::string flash;
    for (const auto& f : functions)
        for (const auto& m : f.memories) {
            kept.push_back({root + "/" + m.file, "is memory " + m.name + " of " + f.location});
            if (f.location == port && m.name == "flash") flash = root + "/" + m.file;
        }
    ASSERT_FALSE(flash.empty());
    namespace fs = std::filesystem;
    fs::create_symlink(flash, tmp.file("to-flash.pcap"));
    fs::create_symlink(root + "/nvm/absent.pcap", tmp.file("dangling.pcap"));
    fs::create_hard_link(flash, tmp.file("hard.pcap"));
    fs::create_hard_link(root + "/machine.json", tmp.file("hard-machine.pcap"));
    kept.push_back({tmp.file("to-flash.pcap"), "is memory flash of " + port + " (the name leads"});
    kept.push_back({tmp.file("dangling.pcap"),
                    "is inside the machine's NVM directory nvm/ (the name leads "
                    "to " +
                        root + "/nvm/absent.pcap)"});
    kept.push_back({tmp.file("hard.pcap"), "is the same file as " + flash});
    kept.push_back({tmp.file("hard-machine.pcap"),
                    "is the same file as " + root + "/machine.json (the machine's description)"});
    const std::string image = ReadFile(flash);
    for (const Kept& c : kept) {
        SCOPED_TRACE(c.file);
        const bool existed = fs::exists(c.file);
        RunResult r = Simctl({"capture", root, port, c.file}, tmp);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.file + " " + c.is), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("a capture never writes a file the machine keeps"), std::string::npos);
        EXPECT_EQ(ReadFile(root + "/machine.json"), machine);
        if (!existed) {
            EXPECT_FALSE(fs::exists(c.file));
        }
    }
    EXPECT_EQ(ReadFile(flash), image);
    // Fresh files beside the machine's files and outside it are what captures are for.
    ASSERT_TRUE(WriteFile(tmp.file("machine.json"), "{}"));
    for (const std::string& file : {root + "/frames.pcap", tmp.file("machine.json")}) {
        SCOPED_TRACE(file);
        RunResult r = Simctl({"capture", root, port, file}, tmp);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, port + " captures its frames into " + file + "\n");
        EXPECT_EQ(Simctl({"capture", root, port, "--clear"}, tmp).status, 0);
    }
    EXPECT_EQ(ReadFile(root + "/machine.json"), machine);
}

// A capture written into machine.json by hand, over a file the machine keeps, makes every program
// refuse the machine, naming the file, before any frame crosses: the NVM stays as it was, and
// `simctl capture --clear` makes the machine usable again.
TEST(Simctl, AHandWrittenCaptureOverAKeptFileIsRefusedByEveryHost) {
    testsupport::TempDir tmp;
    const std::string root = tmp.file("root");
    ASSERT_EQ(Simctl({"create", root, "--example"}, tmp).status, 0);
    for (const char* f : {"kzdw32.sys", "kzdw32.sys.version"})
        ASSERT_TRUE(WriteFile(root + "/C/Windows/System32/drivers/" + f,
                              ReadFile(testsupport::BuildDir() + "/lib/" + f)));
    const std::string port = "0000:03:00.0";
    const std::string flash = root + "/nvm/0000-03-00.0-flash.bin";
    const std::string eeprom = root + "/nvm/0000-04-00.0-eeprom.bin";
    const std::string images = ReadFile(flash) + ReadFile(eeprom);
    const std::string machine = ReadFile(root + "/machine.json");
    // Relative names lie in the machine's directory; the port's own memory or another's.
    for (const std::string& named : {std::string("nvm/0000-03-00.0-flash.bin"), eeprom}) {
        SCOPED_TRACE(named);
        json j = json::parse(machine);
        for (auto& f : j["functions"])
            if (f["location"] == port) f["params"]["capture"] = named;
        ASSERT_TRUE(WriteFile(root + "/machine.json", j.dump(2)));
        const std::string file = named[0] == '/' ? named : root + "/" + named;
        const std::vector<std::vector<std::string>> runs = {
            {testsupport::BuildDir() + "/bin/simctl", "list", root},
            {testsupport::BuildDir() + "/bin/dgn-host", "--root", root, "run", "--pci", "03:00.0",
             "--type", "1"},
        };
        for (const auto& run : runs) {
            RunResult r = testsupport::RunProgram(run, tmp.path());
            EXPECT_NE(r.status, 0) << run[0];
            EXPECT_NE(r.err.find("params.capture: " + file + " is memory "), std::string::npos)
                << run[0] << ": " << r.err;
        }
        EXPECT_EQ(ReadFile(flash) + ReadFile(eeprom), images);
        ASSERT_EQ(Simctl({"capture", root, port, "--clear"}, tmp).status, 0);
        EXPECT_EQ(json::parse(ReadFile(root + "/machine.json")), json::parse(machine));
    }
}

// The machine's directory reached by a second path (a bind mount of it, made here in a mount
// namespace of the test's own) is the machine's directory: a capture named through it over a
// file the machine keeps is refused by every program, naming what the file is, before a frame
// crosses. Where no mount namespace can be made, there is nothing to test.
TEST(Simctl, ACaptureThroughASecondPathToTheMachinesDirectoryIsRefused) {
    testsupport::TempDir tmp;
    const std::string root = tmp.file("root"), alias = tmp.file("alias");
    ASSERT_EQ(Simctl({"create", root, "--example"}, tmp).status, 0);
    ASSERT_TRUE(std::filesystem::create_directory(alias));
    const std::string unshare = testsupport::FindProgram("unshare");
    if (unshare.empty() ||
        testsupport::RunProgram({unshare, "-rm", "mount", "--bind", root, alias}, tmp.path())
                .status != 0)
        GTEST_SKIP() << "no mount namespace to bind the machine's directory in";
    const std::string port = "0000:03:00.0";
    const std::string eeprom = root + "/nvm/0000-04-00.0-eeprom.bin";
    const std::string image = ReadFile(eeprom);
    const std::string machine = ReadFile(root + "/machine.json");
    const struct {
        std::string named, is;
    } kCases[] = {
        {alias + "/nvm/0000-04-00.0-eeprom.bin", "is memory eeprom of 0000:04:00.0"},
        {alias + "/machine.json", "is the machine's description"},
        {alias + "/nvm/fresh.pcap", "is inside the machine's NVM directory nvm/"},
        {alias + "/C/frames.pcap", "is inside the machine's drive tree C/"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.named);
        json j = json::parse(machine);
        for (auto& f : j["functions"])
            if (f["location"] == port) f["params"]["capture"] = c.named;
        ASSERT_TRUE(WriteFile(root + "/machine.json", j.dump(2)));
        const std::string script = "mount --bind '" + root + "' '" + alias + "' && exec '" +
                                   testsupport::BuildDir() + "/bin/simctl' list '" + root + "'";
        RunResult r = testsupport::RunProgram({unshare, "-rm", "sh", "-c", script}, tmp.path());
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("params.capture: " + c.named + " " + c.is), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("the machine's directory by another path"), std::string::npos)
            << r.err;
        EXPECT_EQ(ReadFile(eeprom), image);
        EXPECT_FALSE(std::filesystem::exists(root + "/nvm/fresh.pcap"));
    }
}

// A fault a memory does not take is refused with what it does take, and it takes every fault
// the refusal names (each recorded, then cleared again).
TEST_F(RootsTest, AMemorysFaultRefusalNamesTheFaultsItTakes) {
    std::vector<sim::FunctionSummary> functions;
    std::string error;
    ASSERT_TRUE(sim::ListRoot(root_, &functions, &error)) << error;
    auto at = [&](const std::string& model, const std::string& memory) {
        for (const auto& f : functions)
            for (const auto& m : f.memories)
                if (f.model == model && m.name == memory) return f.location;
        return std::string();
    };
    const struct {
        std::string model, memory, refused, takes;
    } cases[] = {
        {"gqb-controller", "eeprom", "kill=3", "the EEPROM takes "},
        {"fty-40g", "flash", "kill=1", "the flash takes "},
        {"swq-host", "flash", "semaphore-stuck", "the flash takes "},
        {"test-adapter", "eeprom", "card-removed", "memory 'eeprom' takes "},
    };
    const std::string machine = ReadFile(root_ + "/machine.json");
    size_t checked = 0;
    for (const auto& c : cases) {
        const std::string location = at(c.model, c.memory);
        if (location.empty()) continue;  // a model not built in
        ++checked;
        SCOPED_TRACE(c.model + " " + c.memory + "." + c.refused);
        EXPECT_FALSE(sim::AddFault(root_, location, c.memory + "." + c.refused, &error));
        EXPECT_EQ(error.find("bridge"), std::string::npos) << error;
        const size_t list = error.find(c.takes);
        ASSERT_NE(list, std::string::npos) << error;
        EXPECT_EQ(ReadFile(root_ + "/machine.json"), machine);
        // "a, b and c=<n>": each of them, with a count where it takes one.
        std::string names = error.substr(list + c.takes.size());
        for (size_t and_ = names.find(" and "); and_ != std::string::npos;
             and_ = names.find(" and "))
            names.replace(and_, 5, ", ");
        std::stringstream each(names);
        int taken = 0;
        for (std::string name; std::getline(each, name, ',');) {
            name.erase(0, name.find_first_not_of(' '));
            if (name.size() > 4 && name.ends_with("=<n>")) name.replace(name.size() - 3, 3, "1");
            const std::string fault = c.memory + "." + name;
            EXPECT_TRUE(sim::AddFault(root_, location, fault, &error)) << fault << ": " << error;
            ++taken;
        }
        EXPECT_GE(taken, 3);
        ASSERT_TRUE(sim::ClearFaults(root_, location, "", nullptr, &error)) << error;
        EXPECT_EQ(json::parse(ReadFile(root_ + "/machine.json")), json::parse(machine));
    }
    if (checked == 0) GTEST_SKIP() << "no device models are built in";
    EXPECT_EQ(checked, std::size(cases));
}

// create makes a machine in a new or empty directory only: a directory that holds other files
// is refused and left as it was.
TEST(Simctl, CreateRefusesADirectoryThatIsNotEmpty) {
    testsupport::TempDir tmp;
    const std::string dir = tmp.file("mine");
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(WriteFile(dir + "/notes.txt", "mine"));
    RunResult r = Simctl({"create", dir, "--example"}, tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir + " is not empty"), std::string::npos) << r.err;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>({"notes.txt"}));
    // An empty one is taken.
    std::filesystem::create_directories(tmp.file("empty"));
    EXPECT_EQ(Simctl({"create", tmp.file("empty"), "--example"}, tmp).status, 0);
}

}  // namespace
