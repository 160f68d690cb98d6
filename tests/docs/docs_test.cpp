// The README and the docs/ pages held against the tree:
// - every command of their example blocks (marked `sh`) runs as a user runs it, from a directory
//   whose `build` is this build, with the pages' /tmp/ places moved into a scratch directory,
//   and must exit as its comment says ("# exit N: ...") or with 0;
// - every link between them names a file of the tree;
// - docs/models.md gives each model of the registry a section whose faults are exactly those
//   its functions take;
// - the test types of docs/diagnostics.md carry the names the diagnostics library gives them,
//   its lists of types are those of the dispatcher's table, each adapter's column marks the
//   types `dgn-host list` offers with the needs it gives, and `run` of each type answers on each
//   adapter as its cell says;
// - every option a host's usage lists is explained on its page, and every option a page gives
//   is one of the program it goes with (or of a host);
// - docs/families.md maps each family to folders that hold its files, to the models of the
//   registry, to exactly the device ids its module claims, to MAC types its code or the core's
//   header of MAC types defines and to the label its tests carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "chipcode/fty/fty_devids.h"
#include "dgn/src/dgndispatch.h"
#include "pax/src/paxmodule.h"
#include "pax/src/paxtypes.h"
#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/devices/eeprom_phy.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/fty/fty_model.h"
#include "platform/sim/devices/parallel_flash.h"
#include "platform/sim/devices/pcie_bridge.h"
#include "platform/sim/devices/tenx/tenx_model.h"
#include "platform/sim/machine.h"
#include "platform/sim/roots.h"
#include "tests/docs/doc_pages.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace {

// README.md and the pages of docs/, relative to the source tree.
std::vector<std::string> Pages() {
    std::vector<std::string> pages = {"README.md"};
    std::vector<std::string> docs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(testsupport::SourceDir() + "/docs", ec))
        if (entry.path().extension() == ".md")
            docs.push_back("docs/" + entry.path().filename().string());
    std::sort(docs.begin(), docs.end());
    pages.insert(pages.end(), docs.begin(), docs.end());
    return pages;
}

std::string Page(const std::string& relative) {
    return testsupport::ReadFile(testsupport::SourceDir() + "/" + relative);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// ---- The example blocks ------------------------------------------------------------------------

class Examples : public ::testing::TestWithParam<std::string> {};

TEST_P(Examples, EveryCommandExitsAsThePageSays) {
    const std::string page = GetParam();
    const std::vector<docpages::Command> commands = docpages::ExampleCommands(Page(page));
    if (commands.empty()) GTEST_SKIP() << page << " has no example block";
    testsupport::TempDir work;
    fs::create_directories(work.file("tmp"));
    fs::create_symlink(testsupport::BuildDir(), work.file("build"));
    // One shell runs the page's commands in order, as a user pastes them: what a command sets
    // (P="...") holds for the next. Each command's output goes to its own file.
    std::string script = "cd '" + work.path() + "' || exit 99\nunset ROMSMITH_ROOT\n";
    for (size_t i = 0; i < commands.size(); ++i) {
        const docpages::Command& c = commands[i];
        const std::string out = work.file("command" + std::to_string(i) + ".out");
        script += "{\n" + Replace(c.text, "/tmp/", work.path() + "/tmp/") + "\n} </dev/null >'" +
                  out + "' 2>&1\nrc=$?\nif [ $rc != " + std::to_string(c.exit) + " ]; then echo '" +
                  page + ":" + std::to_string(c.line) + ": exit '$rc', expected " +
                  std::to_string(c.exit) + "'; tail -15 '" + out + "'; fi\n";
    }
    ASSERT_TRUE(testsupport::WriteFile(work.file("examples.sh"), script));
    const testsupport::ProgramResult r = testsupport::RunProgram(
        {"/usr/bin/timeout", "240", "/bin/bash", work.file("examples.sh")}, work.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << "commands of " << page << " that did not exit as it says:\n" << r.out;
}

std::string PageName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char c : info.param.substr(0, info.param.rfind('.')))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Pages, Examples, ::testing::ValuesIn(Pages()), PageName);

TEST(ExampleBlocks, ACommandsExitStatusComesFromItsCommentAndLinesJoinAsTheShellJoinsThem) {
    const std::vector<docpages::Command> commands = docpages::ExampleCommands(
        "text\n```\nnot run\n```\n```sh\n# a comment line\nfirst --a \\\n    --b   # exit 3: why\n"
        "second 'quoted # exit 7'\n```\n```sh\nthird   # pass\n"
        "cat > f <<'END'   # exit 4: a here-document\n{\"a\": 1}\n# not a "
        "comment\nEND\nlast\n```\n");
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[3].text,
              "cat > f <<'END'   # exit 4: a here-document\n{\"a\": 1}\n# not a comment\nEND");
    EXPECT_EQ(commands[3].exit, 4);
    EXPECT_EQ(commands[4].text, "last");
    EXPECT_EQ(commands[0].line, 7);
    EXPECT_EQ(commands[0].text, "first --a \\\n    --b   # exit 3: why");
    EXPECT_EQ(commands[0].exit, 3);
    EXPECT_EQ(commands[1].exit, 0);  // the words are inside quotes, no comment
    EXPECT_EQ(commands[2].text, "third   # pass");
    EXPECT_EQ(commands[2].exit, 0);
}

// ---- Links -------------------------------------------------------------------------------------

TEST(Links, EveryLinkOfThePagesNamesAFileOfTheTree) {
    for (const std::string& page : Pages()) {
        const fs::path dir = fs::path(testsupport::SourceDir()) / fs::path(page).parent_path();
        for (const std::string& link : docpages::RelativeLinks(Page(page)))
            EXPECT_TRUE(fs::exists(dir / link)) << page << " links to " << link;
    }
}

// ---- docs/models.md ----------------------------------------------------------------------------

// Functions placed beside those simctl's machines hold, so that every model and the variants
// whose faults differ have one: the 10 GbE MACs the example leaves out, a VF of the Yimda, a
// root port with a hot-plug slot.
std::vector<nlohmann::json> ExtraFunctions() {
    std::vector<nlohmann::json> functions;
    int bus = 0xA0;
    auto location = [&bus] {
        char text[16];
        std::snprintf(text, sizeof text, "0000:%02x:00.0", bus++);
        return std::string(text);
    };
    for (const char* model : {"tenx-tarka", "tenx-tarke", "tenx-yorvaem-x", "tenx-yorvaem-a"}) {
        const sim::dev::tenx::Profile* profile = sim::dev::tenx::FindProfile(model);
        if (profile == nullptr) continue;
        const std::string at = location();
        functions.push_back(
            sim::dev::tenx::TenxExampleFunction(*profile, at.c_str(), "02:7a:5c:3a:a0:00"));
    }
    functions.push_back({{"location", location()},
                         {"model", "tenx-vf"},
                         {"vendor", "0x7A5C"},
                         {"device", "0x3A31"},
                         {"class", "0x020000"},
                         {"bars", {{{"index", 0}, {"kind", "mem32"}, {"size", "0x4000"}}}},
                         {"params", {{"pf", "0000:10:00.0"}, {"vf", 0}}}});
    // The 40 GbE boards with a PHY of their own: the Vorn PHY, and a PHY with its EEPROM.
    for (uint16_t device : {FTY_DEVID_VORN_1, FTY_DEVID_PHYEEPROM}) {
        nlohmann::json f = sim::dev::FtyExampleFunction(device);
        f["location"] = location();
        if (device == FTY_DEVID_PHYEEPROM)
            f["memories"]["phy_eeprom"] = {{"size", sim::dev::eephy::kEepromBytes}};
        functions.push_back(f);
    }
    // A 10/100 card with its parallel flash behind the second memory BAR.
    for (nlohmann::json f : sim::DiagnosticsFunctions()) {
        const sim::dev::ParallelFlashPart* part = sim::dev::FindParallelFlashPart("parallel-bfd4");
        if (f.value("model", "") != "fqm-vanta" || part == nullptr) continue;
        f["location"] = location();
        f["bars"].push_back({{"index", 2}, {"kind", "mem32"}, {"size", part->size}});
        f["memories"]["flash"] = {{"part", "parallel-bfd4"}, {"size", part->size}};
        functions.push_back(f);
    }
    functions.push_back(
        {{"location", "0000:00:1c.0"},
         {"vendor", "0x7A5C"},
         {"device", "0x1C10"},
         {"class", "0x060400"},
         {"header_type", 1},
         {"bridge", {{"primary", 0}, {"secondary", 0xF0}, {"subordinate", 0xF0}}},
         {"capabilities",
          {{{"type", "pcie"},
            {"port_type", "root-port"},
            {"slot_cap", sim::dev::slot::kCapAttentionButton | sim::dev::slot::kCapPowerController |
                             sim::dev::slot::kCapHotPlug}}}},
         {"model", "pcie-bridge"}});
    return functions;
}

// A machine with a function of every model: simctl's example, repair boards, cabled pair and
// diagnostics machine together, and the functions above with their memories made by their
// models.
bool MakeMachine(const std::string& dir, std::string* error) {
    const std::vector<sim::RepairBoardSpec> boards = {{"fennick-plain", "good"},
                                                      {"vornak", "good"}};
    if (!sim::CreateRoot(dir, true, boards, true, true, error)) return false;
    nlohmann::json machine = nlohmann::json::parse(testsupport::ReadFile(dir + "/machine.json"));
    for (nlohmann::json f : ExtraFunctions()) {
        const sim::ModelInfo* info = sim::FindModel(f["model"].get<std::string>());
        if (info == nullptr) continue;
        std::string stem = f["location"].get<std::string>();
        std::replace(stem.begin(), stem.end(), ':', '-');
        if (f.contains("memories")) {
            for (auto it = f["memories"].begin(); it != f["memories"].end(); ++it) {
                std::vector<uint8_t> image;
                if (!info->makeImage || !info->makeImage(it.key(), f, &image, error))
                    image.assign((*it)["size"].get<size_t>(), 0xFF);
                const std::string file = "nvm/" + stem + "-" + it.key() + ".bin";
                if (!testsupport::WriteFile(dir + "/" + file,
                                            std::string(image.begin(), image.end())))
                    return false;
                (*it)["file"] = file;
            }
        }
        machine["functions"].push_back(f);
    }
    return testsupport::WriteFile(dir + "/machine.json", machine.dump(2));
}

// A fault as the page writes it, in the form a model takes: "=N" (any number) as "=1".
std::string Probe(const std::string& fault) {
    const size_t eq = fault.find('=');
    return eq != std::string::npos && fault.substr(eq) == "=N" ? fault.substr(0, eq) + "=1" : fault;
}

// The faults of the generic grammar on every memory a model names: MEMORY.KIND for the kinds
// ParseFault knows.
std::set<std::string> GrammarFaults() {
    std::set<std::string> faults;
    std::vector<std::string> kinds;
    std::string known = sim::dev::KnownFaults();
    for (size_t at = 0; at < known.size();) {
        size_t end = known.find(", ", at);
        if (end == std::string::npos) end = known.size();
        std::string kind = known.substr(at, end - at);
        if (kind.size() > 4 && kind.compare(kind.size() - 4, 4, "=<n>") == 0)
            kind.replace(kind.size() - 4, 4, "=1");
        kinds.push_back(kind);
        at = end + 2;
    }
    for (const char* memory :
         {"flash", "eeprom", "otp", "phy_flash", "phy_eeprom", "phy", "parallel_flash", "spi",
          "shadow-ram", "firmware", "mdio", "mdi", "scb", "slot", "frames", "pe"})
        for (const std::string& kind : kinds) faults.insert(std::string(memory) + "." + kind);
    return faults;
}

// The texts in the models' sources that look like faults a model parses by name
// ("interrupt.no-message", "link.flap=" with its number): what a model takes besides the
// grammar's faults is found among them, so a fault a model takes cannot be left off the page.
std::set<std::string> NamedFaults() {
    static const std::regex kFault(
        R"re("([a-z][a-z0-9_]*(-[a-z0-9]+)*\.[a-z][a-z0-9]*(-[a-z0-9]+)*)(=?))re");
    std::set<std::string> faults;
    for (const auto& entry :
         fs::recursive_directory_iterator(testsupport::SourceDir() + "/platform/sim/devices")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        const std::string text = testsupport::ReadFile(entry.path().string());
        for (std::sregex_iterator it(text.begin(), text.end(), kFault), end; it != end; ++it)
            faults.insert((*it)[1].str() + ((*it)[4].length() != 0 ? "=1" : ""));
    }
    return faults;
}

// Each function of the test's machine (one of every model), on a machine of its own making so
// that no fault it took changes what it takes next, given each candidate fault: what it takes,
// and its refusal of each other.
struct ProbedFunction {
    std::string model;
    std::set<std::string> taken;
    std::map<std::string, std::string> refused;  // fault: why
};
void ProbeFunctions(const std::set<std::string>& candidates, std::vector<ProbedFunction>* out) {
    testsupport::TempDir dir;
    std::string error;
    ASSERT_TRUE(MakeMachine(dir.file("m"), &error)) << error;
    const nlohmann::json description =
        nlohmann::json::parse(testsupport::ReadFile(dir.file("m/machine.json")));
    ::setenv("ROMSMITH_ROOT", dir.file("m").c_str(), 1);
    for (const nlohmann::json& f : description["functions"]) {
        ProbedFunction probed{f.value("model", ""), {}, {}};
        if (probed.model.empty()) continue;
        sim::PciAddress a;
        ASSERT_TRUE(sim::ParseLocation(f["location"].get<std::string>(), &a));
        std::unique_ptr<sim::Machine> machine =
            sim::Machine::Load(dir.file("m/machine.json"), &error);
        ASSERT_NE(machine, nullptr) << error;
        sim::Device* device = machine->Front(a);
        ASSERT_NE(device, nullptr) << f["location"];
        for (const std::string& fault : candidates) {
            std::string why;
            if (device->InjectFault(fault, &why))
                probed.taken.insert(fault);
            else
                probed.refused[fault] = why;
        }
        out->push_back(std::move(probed));
    }
    ::unsetenv("ROMSMITH_ROOT");
}

TEST(ModelsPage, EachModelsFaultsAreThoseItsFunctionsTake) {
    sim::RegisterBuiltinModels();
    const std::string page = Page("docs/models.md");
    ASSERT_FALSE(page.empty());
    // The page's sections by model: a "## " heading names the models in backticks, its faults
    // are theirs, and a "### " heading under it names those of its models its own faults are
    // for besides.
    std::map<std::string, std::set<std::string>> documented;
    std::vector<std::string> section;
    for (const docpages::Section& s : docpages::Sections(page)) {
        std::vector<std::string> models;
        for (const std::string& name : docpages::Quoted(s.heading))
            if (sim::FindModel(name) != nullptr) models.push_back(name);
        if (s.level == 2) section = models;
        if (s.level == 3 && models.empty()) models = section;
        for (const std::string& model : models) {
            std::set<std::string>& faults = documented[model];
            for (const auto& row : docpages::TableRows(s.body, "fault"))
                for (const std::string& fault : docpages::Quoted(row[0])) faults.insert(fault);
        }
    }
    for (const std::string& model : sim::ModelNames())
        EXPECT_TRUE(documented.count(model)) << "docs/models.md has no section for " << model;

    std::set<std::string> candidates = GrammarFaults();
    const std::set<std::string> named = NamedFaults();
    candidates.insert(named.begin(), named.end());
    for (const auto& [model, faults] : documented)
        for (const std::string& fault : faults) candidates.insert(Probe(fault));

    std::vector<ProbedFunction> functions;
    ASSERT_NO_FATAL_FAILURE(ProbeFunctions(candidates, &functions));
    std::map<std::string, std::set<std::string>> taken;
    for (const ProbedFunction& f : functions) taken[f.model].insert(f.taken.begin(), f.taken.end());
    for (const auto& [model, faults] : documented) {
        ASSERT_TRUE(taken.count(model)) << "the test's machine has no function of " << model;
        for (const std::string& fault : faults)
            EXPECT_TRUE(taken[model].count(Probe(fault)))
                << "docs/models.md names " << fault << " for " << model << ", which takes it not";
        for (const std::string& fault : taken[model]) {
            const size_t eq = fault.find('=');
            EXPECT_TRUE(faults.count(fault) ||
                        (eq != std::string::npos && faults.count(fault.substr(0, eq) + "=N")))
                << model << " takes " << fault << ", which docs/models.md does not name for it";
        }
    }
}

// What a refusal says its part takes: the names after its last " take " or " takes " (up to a
// ')' or ';'), split at ", " and " and ", each without its "=<...>"; none where it says the part
// takes no such fault.
std::set<std::string> NamedAsTaken(const std::string& why) {
    size_t at = why.rfind(" takes "), skip = 7;
    if (const size_t take = why.rfind(" take ");
        take != std::string::npos && (at == std::string::npos || take > at)) {
        at = take;
        skip = 6;
    }
    if (at == std::string::npos || why.compare(at + skip, 3, "no ") == 0) return {};
    std::string list = why.substr(at + skip);
    list = list.substr(0, list.find_first_of(");"));
    static const std::regex kSeparator(", | and ");
    std::set<std::string> names;
    for (std::sregex_token_iterator it(list.begin(), list.end(), kSeparator, -1), end; it != end;
         ++it) {
        const std::string name = *it;
        names.insert(name.substr(0, name.find('=')));
    }
    return names;
}

// The memories a refusal of a fault on a memory the model lacks says it has: the names after "has
// the memories " (or "memory "), up to ", not", a parenthesis or a ';', split as above.
std::set<std::string> NamedAsMemories(const std::string& why) {
    size_t at = why.find("has the memories ");
    size_t skip = 17;
    if (at == std::string::npos) {
        at = why.find("has the memory ");
        skip = 15;
    }
    if (at == std::string::npos) return {};
    std::string list = why.substr(at + skip);
    list = list.substr(0, std::min(list.find(", not"), list.find_first_of("();")));
    static const std::regex kSeparator(", | and ");
    std::set<std::string> names;
    for (std::sregex_token_iterator it(list.begin(), list.end(), kSeparator, -1), end; it != end;
         ++it) {
        std::string name = *it;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        names.insert(name);
    }
    return names;
}

// A model's refusal of a fault that names what that part of the model takes ("frames take drop,
// corrupt and ...") names all of it: a fault the part takes is never missing from the list.
TEST(ModelFaults, ARefusalThatListsWhatItsPartTakesNamesAllOfIt) {
    sim::RegisterBuiltinModels();
    std::set<std::string> candidates = GrammarFaults();
    const std::set<std::string> named = NamedFaults();
    candidates.insert(named.begin(), named.end());
    std::vector<ProbedFunction> functions;
    ASSERT_NO_FATAL_FAILURE(ProbeFunctions(candidates, &functions));
    std::set<std::string> parts;  // the model and part of each refusal with a list
    for (const ProbedFunction& f : functions) {
        std::set<std::string> checked;  // a part's refusals list the same: the first is checked
        for (const auto& [refused, why] : f.refused) {
            const std::set<std::string> listed = NamedAsTaken(why);
            const std::string part = refused.substr(0, refused.find('.') + 1);  // "frames."
            if (listed.empty() || !checked.insert(part).second) continue;
            parts.insert(f.model + " " + part);
            for (const std::string& fault : f.taken) {
                if (fault.rfind(part, 0) != 0) continue;
                const std::string name = fault.substr(0, fault.find('='));
                EXPECT_TRUE(listed.count(name) || listed.count(name.substr(part.size())))
                    << f.model << " takes " << fault << " but refuses " << refused
                    << " saying: " << why;
            }
        }
    }
    // The frames, firmware, interrupts and the other parts with such a list, of every family.
    EXPECT_GE(parts.size(), 20u);
}

// A model's refusal of a fault on a memory it lacks that lists the memories it has lists every
// memory it takes faults on.
TEST(ModelFaults, ARefusalThatListsTheModelsMemoriesNamesAllOfThem) {
    sim::RegisterBuiltinModels();
    const std::set<std::string> grammar = GrammarFaults();  // memory.kind: the memories' faults
    std::vector<ProbedFunction> functions;
    ASSERT_NO_FATAL_FAILURE(ProbeFunctions(grammar, &functions));
    size_t lists = 0;
    for (const ProbedFunction& f : functions) {
        std::set<std::string> memories;
        for (const std::string& fault : f.taken) memories.insert(fault.substr(0, fault.find('.')));
        for (const auto& [refused, why] : f.refused) {
            const std::set<std::string> listed = NamedAsMemories(why);
            if (listed.empty()) continue;
            ++lists;
            for (const std::string& memory : memories)
                EXPECT_TRUE(listed.count(memory))
                    << f.model << " takes faults on " << memory << " but refuses " << refused
                    << " saying: " << why;
            break;  // the same list for every memory it lacks
        }
    }
    // The 40 GbE, gigabit, 10 GbE XPAK and 100 GbE models word their refusal so.
    EXPECT_GE(lists, 4u);
}

TEST(ModelsPage, EveryParameterNamedIsOneTheModelsRead) {
    std::string sources;
    for (const auto& entry :
         fs::recursive_directory_iterator(testsupport::SourceDir() + "/platform/sim/devices"))
        if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h")
            sources += testsupport::ReadFile(entry.path().string());
    int named = 0;
    for (const auto& row : docpages::TableRows(Page("docs/models.md"), "param")) {
        for (std::string param : docpages::Quoted(row[0])) {
            // `"name"` as machine.json writes it.
            if (param.size() < 3 || param.front() != '"' || param.back() != '"') continue;
            ++named;
            EXPECT_NE(sources.find(param), std::string::npos)
                << "docs/models.md names the parameter " << param << ", which no model reads";
        }
    }
    EXPECT_GT(named, 0);
}

// ---- docs/diagnostics.md -----------------------------------------------------------------------

TEST(DiagnosticsPage, TheTestTypesCarryTheLibrarysNames) {
    const testsupport::TempDir scratch;
    const testsupport::ProgramResult r = testsupport::RunProgram(
        {testsupport::BuildDir() + "/bin/dgn-host", "--json", "names"}, scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json listed = nlohmann::json::parse(r.out);
    std::map<int, std::string> names;  // the first name of a type, as the library looks it up
    for (const auto& t : listed["tests"])
        names.emplace(t["type"].get<int>(), t["name"].get<std::string>());

    std::set<int> rowed;
    for (const auto& row : docpages::TableRows(Page("docs/diagnostics.md"), "type")) {
        ASSERT_GE(row.size(), 2u);
        static const std::regex kNumber(R"(\d+)");
        std::vector<int> types;
        for (std::sregex_iterator it(row[0].begin(), row[0].end(), kNumber), end; it != end; ++it)
            types.push_back(std::stoi(it->str()));
        std::vector<std::string> cellNames;
        std::string rest = row[1];
        for (size_t at; (at = rest.find(", ")) != std::string::npos; rest = rest.substr(at + 2))
            cellNames.push_back(rest.substr(0, at));
        cellNames.push_back(rest);
        const bool unnamed = row[1].find("(no name)") != std::string::npos;
        for (size_t i = 0; i < types.size(); ++i) {
            const int type = types[i];
            rowed.insert(type);
            if (unnamed) {
                EXPECT_FALSE(names.count(type)) << "type " << type << " is named " << names[type];
            } else if (!names.count(type)) {
                ADD_FAILURE() << "docs/diagnostics.md names type " << type
                              << ", which the library does not";
            } else if (cellNames.size() == types.size()) {
                EXPECT_EQ(cellNames[i], names[type]) << "type " << type;
            } else {
                EXPECT_NE(names[type].find(row[1]), std::string::npos)
                    << "type " << type << " is " << names[type] << ", not " << row[1];
            }
        }
    }
    for (const auto& [type, name] : names)
        EXPECT_TRUE(rowed.count(type))
            << "docs/diagnostics.md has no row for type " << type << " " << name;
}

// The first type above those the dispatcher has rows for.
constexpr int kAboveTheTypes = static_cast<int>(DGN_HIGHEST_TEST_TYPE) + 1;

// "1, 4 and 16", or with `last` ", ": "1, 4, 16".
std::string NumberList(const std::vector<int>& numbers, const std::string& last) {
    std::string text;
    for (size_t i = 0; i < numbers.size(); ++i)
        text += (i == 0 ? "" : i + 1 == numbers.size() ? last : ", ") + std::to_string(numbers[i]);
    return text;
}

// The page's lists of types are the dispatcher's table: every type has its row (one without a
// name saying what runs there), the `--cancel-after` row lists the types the dispatcher calls
// with the adapter alone, and the prose the types it has no test for.
TEST(DiagnosticsPage, ItsListsOfTypesAreTheDispatchersTable) {
    const std::string page = Page("docs/diagnostics.md");
    std::string prose;  // its sentences with their line breaks and runs of spaces made one space
    for (char ch : docpages::Prose(page))
        if (!std::isspace(static_cast<unsigned char>(ch)) ||
            (!prose.empty() && prose.back() != ' '))
            prose += std::isspace(static_cast<unsigned char>(ch)) ? ' ' : ch;
    std::map<int, std::string> rowed;
    for (const auto& row : docpages::TableRows(page, "type"))
        if (row.size() >= 2) rowed[std::atoi(row[0].c_str())] = row[1];
    std::vector<int> alone, none;
    for (int type = 1; type < kAboveTheTypes; ++type) {
        const DgnTestTypeRow* row = DgnFindTestType(static_cast<uint32_t>(type));
        if (row == nullptr) none.push_back(type);
        if (row != nullptr && (row->Flags & DGN_TEST_ALONE) != 0) alone.push_back(type);
        if (!rowed.count(type)) {
            ADD_FAILURE() << "docs/diagnostics.md has no row for type " << type;
        } else if (row != nullptr && row->Runs != nullptr) {
            EXPECT_EQ(rowed[type], std::string(row->Runs) + " (no name)") << "type " << type;
        }
    }
    const std::string aloneText =
        "refused by `run` of a type the dispatcher calls with the adapter alone (" +
        NumberList(alone, ", ") + ")";
    EXPECT_NE(prose.find(aloneText), std::string::npos)
        << "docs/diagnostics.md's --cancel-after row does not say: " << aloneText;
    const std::string noneText = "Types " + std::to_string(kAboveTheTypes) +
                                 " and above answer \"Not Implemented\" on every adapter, as do " +
                                 NumberList(none, " and ") +
                                 " (the dispatcher has no test for them)";
    EXPECT_NE(prose.find(noneText), std::string::npos)
        << "docs/diagnostics.md does not say: " << noneText;
}

// ---- docs/diagnostics.md: which adapter runs which test ---------------------------------------

// A column of the page's table of test types: the adapter of a machine `simctl create` makes.
struct TypeColumn {
    std::string name, machine, location;
};

void PrintTo(const TypeColumn& c, std::ostream* os) {
    *os << c.name << " (" << c.machine << " " << c.location << ")";
}

std::vector<TypeColumn> TypeColumns() {
    std::vector<TypeColumn> columns;
    for (const auto& row : docpages::TableRows(Page("docs/diagnostics.md"), "column")) {
        const std::vector<std::string> machine =
            row.size() >= 3 ? docpages::Quoted(row[1]) : std::vector<std::string>{};
        if (!machine.empty()) columns.push_back({row[0], machine[0], row[2]});
    }
    return columns;
}

// The table's rows: each type's cell in each column, by the column's name, and its needs.
struct TypeRow {
    int type = 0;
    std::map<std::string, std::string> cells;
    std::string needs;
};

std::vector<TypeRow> TypeRows() {
    const std::string page = Page("docs/diagnostics.md");
    const std::vector<std::string> header = docpages::TableHeader(page, "type");
    std::vector<TypeRow> rows;
    for (const auto& cells : docpages::TableRows(page, "type")) {
        TypeRow row;
        row.type = std::atoi(cells[0].c_str());
        for (size_t i = 2; i < cells.size() && i < header.size(); ++i) {
            if (header[i] != "needs") {
                row.cells[header[i]] = cells[i];
                continue;
            }
            for (char ch : cells[i])  // as the listing words it, without the page's backticks
                if (ch != '`') row.needs += ch;
        }
        rows.push_back(row);
    }
    return rows;
}

// A machine as `simctl create DIR OPTION` makes it, which puts the kernel driver's file where
// the diagnostics look for it.
void MakeDiagnosticsMachine(const std::string& dir, const std::string& option) {
    const testsupport::ProgramResult r = testsupport::RunProgram(
        {testsupport::BuildDir() + "/bin/simctl", "create", dir, option}, testsupport::BuildDir());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir + "/C/Windows/System32/drivers/kzdw32.sys"));
}

nlohmann::json DgnHost(const std::string& root, std::vector<std::string> args,
                       const std::string& scratch) {
    args.insert(args.begin(),
                {testsupport::BuildDir() + "/bin/dgn-host", "--root", root, "--json"});
    const testsupport::ProgramResult r = testsupport::RunProgram(args, scratch);
    return nlohmann::json::parse(r.out, nullptr, false);
}

TEST(DiagnosticsPage, EachColumnListsTheTypesAndNeedsListOffers) {
    const std::vector<TypeColumn> columns = TypeColumns();
    const std::vector<TypeRow> rows = TypeRows();
    ASSERT_FALSE(columns.empty()) << "docs/diagnostics.md has no table of its columns";
    ASSERT_FALSE(rows.empty()) << "docs/diagnostics.md has no table of test types";
    testsupport::TempDir dir;
    std::map<std::string, nlohmann::json> listed;  // machine option: its list
    for (const TypeColumn& c : columns) {
        if (listed.count(c.machine)) continue;
        const std::string root = dir.file(c.machine.substr(2));
        MakeDiagnosticsMachine(root, c.machine);
        listed[c.machine] = DgnHost(root, {"list"}, dir.path());
        ASSERT_TRUE(listed[c.machine].contains("adapters")) << c.machine;
    }
    std::set<std::string> brandings;  // the adapters the columns stand for
    for (const TypeColumn& c : columns) {
        SCOPED_TRACE(c.name + ": " + c.machine + " " + c.location);
        const nlohmann::json* adapter = nullptr;
        for (const nlohmann::json& a : listed[c.machine]["adapters"])
            if (a["location"] == c.location) adapter = &a;
        ASSERT_NE(adapter, nullptr) << "no adapter at " << c.location;
        brandings.insert((*adapter)["branding"].get<std::string>());
        std::set<int> offered;
        for (const nlohmann::json& t : (*adapter)["tests"]) {
            const int type = t["type"].get<int>();
            offered.insert(type);
            if (!t.contains("needs")) continue;
            // The page explains a need in the words the listing gives it.
            std::string need = t["needs"].get<std::string>();
            if (need.rfind("needs ", 0) == 0) need = need.substr(6);
            for (const TypeRow& row : rows) {
                if (row.type == type) {
                    EXPECT_NE(row.needs.find(need), std::string::npos)
                        << "type " << type << " needs " << need << "; the page says " << row.needs;
                }
            }
        }
        std::set<int> marked;
        for (const TypeRow& row : rows) {
            auto cell = row.cells.find(c.name);
            ASSERT_NE(cell, row.cells.end()) << "type " << row.type << " has no cell";
            if (cell->second == "L") marked.insert(row.type);
        }
        EXPECT_EQ(marked, offered) << "the types the page marks L are not those list offers";
    }
    // Every adapter of the machines has its column.
    for (const auto& [machine, list] : listed)
        for (const nlohmann::json& a : list["adapters"])
            EXPECT_TRUE(brandings.count(a["branding"].get<std::string>()))
                << machine << " " << a["location"] << " " << a["branding"] << " has no column";
}

// What a cell says `run` answers: a test that ran (passed or failed), or a refusal by its word.
const std::map<std::string, std::string> kRefusals = {
    {"NI", "0xC86A0003"},  // Not Implemented
    {"NS", "0xC86B8014"},  // This test or feature is not supported
    {"—", "0x00000001"},   // A parameter was invalid: the test needs what `run` does not hand it
};

// One column's types from `first` to `last`: a column's whole run takes too long for one test.
struct TypeRange {
    TypeColumn column;
    int first = 0, last = 0;
};

void PrintTo(const TypeRange& r, std::ostream* os) {
    PrintTo(r.column, os);
    *os << " types " << r.first << " to " << r.last;
}

std::vector<TypeRange> TypeRanges() {
    std::vector<TypeRange> ranges;
    for (const TypeColumn& c : TypeColumns()) {
        ranges.push_back({c, 1, 17});
        ranges.push_back({c, 18, 40});
        ranges.push_back({c, 41, kAboveTheTypes});
    }
    return ranges;
}

class DiagnosticsRuns : public ::testing::TestWithParam<TypeRange> {};

// Each type answers in each column as its cell says, above the highest too. A test that takes a
// cancel is cancelled after a millisecond of the machine's clock: a type is refused before its
// test's first step, so the answer is the same, and the run is short.
TEST_P(DiagnosticsRuns, EachTypeAnswersAsItsCellSays) {
    const TypeColumn c = GetParam().column;
    std::vector<std::pair<int, std::string>> expected;
    for (const TypeRow& row : TypeRows()) {
        auto cell = row.cells.find(c.name);
        ASSERT_NE(cell, row.cells.end()) << "type " << row.type;
        expected.emplace_back(row.type, cell->second);
    }
    ASSERT_NE(docpages::Prose(Page("docs/diagnostics.md"))
                  .find("Types " + std::to_string(kAboveTheTypes) + " and above"),
              std::string::npos);
    expected.emplace_back(kAboveTheTypes, "NI");
    testsupport::TempDir dir;
    const std::string root = dir.file("m");
    MakeDiagnosticsMachine(root, c.machine);
    for (const auto& [type, cell] : expected) {
        if (type < GetParam().first || type > GetParam().last) continue;
        std::vector<std::string> args = {"run", "--pci", c.location, "--type",
                                         std::to_string(type)};
        if (type == 8) args.insert(args.end(), {"--counts", "100,100,100,100,100,100"});
        args.insert(args.end(), {"--cancel-after", "1"});
        nlohmann::json r = DgnHost(root, args, dir.path());
        if (r.contains("error") && r["error"].get<std::string>().rfind("--cancel-after", 0) == 0) {
            args.resize(args.size() - 2);
            r = DgnHost(root, args, dir.path());
        }
        ASSERT_TRUE(r.is_object() && !r.contains("error")) << "type " << type << ": " << r;
        const std::string word = r["result"].get<std::string>();
        if (cell == "L" || cell == "r") {
            for (const auto& [mark, refusal] : kRefusals)
                EXPECT_NE(word, refusal) << "type " << type << " ran not: " << r["text"];
        } else {
            ASSERT_TRUE(kRefusals.count(cell)) << "type " << type << ": the cell " << cell;
            EXPECT_EQ(word, kRefusals.at(cell)) << "type " << type << ": " << r["text"];
        }
    }
}

std::string RangeName(const ::testing::TestParamInfo<TypeRange>& info) {
    std::string name = info.param.column.machine.substr(2);
    for (char ch : info.param.column.location.substr(5))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name + "_types" + std::to_string(info.param.first) + "to" +
           std::to_string(info.param.last);
}

INSTANTIATE_TEST_SUITE_P(Columns, DiagnosticsRuns, ::testing::ValuesIn(TypeRanges()), RangeName);

// ---- Each host's options on its page ------------------------------------------------------------

// The hosts, the page that explains each, and the programs of the build the pages show beside
// them (their options are their own).
const struct {
    const char* host;
    const char* page;
} kHostPages[] = {
    {"romsmith", "docs/update.md"},      {"parador-host", "docs/installer.md"},
    {"dgn-host", "docs/diagnostics.md"}, {"console-host", "docs/console.md"},
    {"simctl", "docs/machine.md"},
};
const char* const kOtherPrograms[] = {
    "tshark",         "cmake",        "ctest",        "lspci",
    "scripts/format", "scripts/test", "scripts/demo", "scripts/bootstrap"};

std::set<std::string> Options(const std::string& text) {
    static const std::regex kOption(R"((^|[^A-Za-z0-9_-])(--[a-z][a-z0-9_-]*))");
    std::set<std::string> options;
    for (std::sregex_iterator it(text.begin(), text.end(), kOption), end; it != end; ++it)
        options.insert((*it)[2].str());
    return options;
}

// The options a host's usage lists (what it prints when asked for --help).
std::set<std::string> UsageOptions(const std::string& host) {
    const testsupport::TempDir scratch;
    const testsupport::ProgramResult r = testsupport::RunProgram(
        {testsupport::BuildDir() + "/bin/" + host, "--help"}, scratch.path());
    std::set<std::string> options = Options(r.out + r.err);
    options.erase("--help");
    return options;
}

TEST(HostPages, EveryOptionOfAHostsUsageIsExplainedOnItsPage) {
    for (const auto& [host, page] : kHostPages) {
        const std::set<std::string> usage = UsageOptions(host);
        EXPECT_GT(usage.size(), 1u) << host << " lists no options";
        const std::set<std::string> explained = Options(docpages::Prose(Page(page)));
        for (const std::string& option : usage)
            EXPECT_TRUE(explained.count(option))
                << host << "'s usage lists " << option << ", which " << page << " does not explain";
    }
}

TEST(HostPages, EveryOptionAPageGivesIsOneOfItsProgram) {
    std::map<std::string, std::set<std::string>> usage;
    std::set<std::string> any = {"--help"};
    for (const auto& [host, page] : kHostPages) {
        usage[host] = UsageOptions(host);
        any.insert(usage[host].begin(), usage[host].end());
    }
    for (const std::string& page : Pages()) {
        if (page == "docs/testing.md") continue;  // the build's and the benchmarks' options
        const std::string text = Page(page);
        std::map<std::string, std::string> variables;  // P="build/bin/parador-host ..."
        for (const std::string& shown : docpages::CommandTexts(text)) {
            // Each option belongs to the program named before it in the command (the hosts'
            // paths, a variable set to one, or another program whose options are its own), or,
            // where none is named, to one of the hosts.
            static const std::regex kWord(R"([^\s'"`]+)");
            static const std::regex kAssignment(R"(^([A-Za-z_]+)=)");
            std::string program;
            for (std::sregex_iterator it(shown.begin(), shown.end(), kWord), end; it != end; ++it) {
                const std::string word = (*it)[0].str();
                const std::string base = word.substr(word.rfind('/') + 1);
                if (usage.count(base)) program = base;
                if (word.size() > 1 && word[0] == '$' && variables.count(word.substr(1)))
                    program = variables[word.substr(1)];
                for (const char* other : kOtherPrograms)
                    if (word == other || base == other) program = other;
                for (const std::string& option : Options(word)) {
                    if (option == "--help") continue;
                    if (usage.count(program)) {
                        EXPECT_TRUE(usage[program].count(option))
                            << page << " gives " << program << " " << option << ": " << shown;
                    } else if (program.empty()) {
                        EXPECT_TRUE(any.count(option))
                            << page << " gives " << option << ", which no host takes: " << shown;
                    }
                }
            }
            std::smatch m;
            if (std::regex_search(shown, m, kAssignment)) variables[m[1].str()] = program;
        }
    }
}

// ---- docs/families.md --------------------------------------------------------------------------

// A family's row of the page's map: its one name, the folders of its chip code, adapter module
// and model (empty where it has none), its module's prefix and its models.
struct FamilyRow {
    std::string name;
    std::string chipcode;
    std::string module;
    std::string prefix;
    std::string models;
    std::vector<std::string> modelNames;
};

std::string QuotedPath(const std::string& cell) {
    for (const std::string& q : docpages::Quoted(cell))
        if (q.find('/') != std::string::npos) return q;
    return "";
}

std::vector<FamilyRow> FamilyRows(const std::string& page) {
    std::vector<FamilyRow> rows;
    for (const auto& cells : docpages::TableRows(page, "family")) {
        if (cells.size() < 7) continue;
        FamilyRow row;
        const std::vector<std::string> name = docpages::Quoted(cells[1]);
        row.name = name.empty() ? "" : name[0];
        row.chipcode = QuotedPath(cells[2]);
        row.module = QuotedPath(cells[3]);
        const std::vector<std::string> prefix = docpages::Quoted(cells[4]);
        row.prefix = prefix.empty() ? "" : prefix[0];
        row.models = QuotedPath(cells[5]);
        row.modelNames = docpages::Quoted(cells[6]);
        rows.push_back(row);
    }
    return rows;
}

// The files of a folder of the source tree that do not begin with `prefix`, leaving out the
// build file and `except`.
std::vector<std::string> FilesWithout(const std::string& folder, const std::string& prefix,
                                      const std::string& except = "") {
    std::vector<std::string> strays;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(testsupport::SourceDir() + "/" + folder, ec)) {
        const std::string file = entry.path().filename().string();
        if (file == "CMakeLists.txt" || file == except) continue;
        if (file.rfind(prefix, 0) != 0) strays.push_back(file);
    }
    return strays;
}

// The device ids of `vendor` the module of `index` claims by its id test.
std::set<uint16_t> ClaimedIds(uint32_t index, uint16_t vendor = PAX_VENDOR_ID) {
    std::set<uint16_t> ids;
    for (uint32_t device = 0; device <= 0xFFFF; ++device) {
        PaxPciIdRecord record{};
        record.VendorId = vendor;
        record.DeviceId = static_cast<uint16_t>(device);
        if (PaxModuleIsDeviceSupportedByIds(&record, index))
            ids.insert(static_cast<uint16_t>(device));
    }
    return ids;
}

// Ids as the page writes them: runs of consecutive ids as "0xAAAA-0xBBBB", single ids alone.
std::string IdRuns(const std::set<uint16_t>& ids) {
    std::string text;
    for (auto it = ids.begin(); it != ids.end();) {
        const uint16_t first = *it;
        uint16_t last = first;
        for (++it; it != ids.end() && *it == last + 1; ++it) last = *it;
        char run[32];
        if (first == last)
            std::snprintf(run, sizeof run, "0x%04X", first);
        else
            std::snprintf(run, sizeof run, "0x%04X-0x%04X", first, last);
        text += (text.empty() ? "" : ", ") + std::string(run);
    }
    return text;
}

std::set<uint16_t> ParseIdRuns(const std::string& cell) {
    static const std::regex kRun(R"(0x([0-9A-Fa-f]{4})(-0x([0-9A-Fa-f]{4}))?)");
    std::set<uint16_t> ids;
    for (std::sregex_iterator it(cell.begin(), cell.end(), kRun), end; it != end; ++it) {
        const unsigned first = std::stoul((*it)[1].str(), nullptr, 16);
        const unsigned last = (*it)[3].matched ? std::stoul((*it)[3].str(), nullptr, 16) : first;
        for (unsigned id = first; id <= last; ++id) ids.insert(static_cast<uint16_t>(id));
    }
    return ids;
}

// The value `name` is given in the sources of `folders` ("NAME = 0x50001", as a constant or an
// enumerator), or -1 when none defines it by a number.
long long DefinedValue(const std::vector<std::string>& folders, const std::string& name) {
    // The files are read once for every name asked, and the name is found by a plain search: a
    // regular expression run over every file for every name took minutes in the sanitizer build.
    static std::map<std::string, std::string> texts;
    static const std::regex kValue(R"(^\s*=\s*(0[xX][0-9A-Fa-f]+|[0-9]+)[uU]?\b)");
    const auto word = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    for (const std::string& folder : folders) {
        std::error_code ec;
        for (const auto& entry :
             fs::directory_iterator(testsupport::SourceDir() + "/" + folder, ec)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cpp") continue;
            const std::string path = entry.path().string();
            auto text = texts.find(path);
            if (text == texts.end()) text = texts.emplace(path, testsupport::ReadFile(path)).first;
            const std::string& t = text->second;
            for (size_t at = t.find(name); at != std::string::npos; at = t.find(name, at + 1)) {
                const size_t end = at + name.size();
                if ((at > 0 && word(t[at - 1])) || (end < t.size() && word(t[end]))) continue;
                const std::string tail = t.substr(end, 64);
                std::smatch m;
                if (std::regex_search(tail, m, kValue)) return std::stoll(m[1].str(), nullptr, 0);
            }
        }
    }
    return -1;
}

TEST(FamiliesPage, EachFamilysFoldersHoldItsFilesUnderItsOneName) {
    sim::RegisterBuiltinModels();
    const std::vector<FamilyRow> rows = FamilyRows(Page("docs/families.md"));
    ASSERT_FALSE(rows.empty()) << "docs/families.md has no family table";
    std::set<std::string> mapped;
    std::set<std::string> modules;
    for (const FamilyRow& row : rows) {
        for (const std::string& folder : {row.chipcode, row.module, row.models}) {
            if (!folder.empty()) {
                EXPECT_TRUE(fs::exists(testsupport::SourceDir() + "/" + folder))
                    << row.name << ": " << folder << " is not in the tree";
            }
        }
        // The chip-code and model folders carry the family's one name, the module its prefix.
        if (!row.chipcode.empty()) {
            EXPECT_EQ(FilesWithout(row.chipcode, row.name + "_"), std::vector<std::string>{})
                << row.chipcode << " holds files not named " << row.name << "_*";
        }
        if (!row.models.empty() && fs::is_directory(testsupport::SourceDir() + "/" + row.models)) {
            EXPECT_EQ(FilesWithout(row.models, row.name + "_"), std::vector<std::string>{})
                << row.models << " holds files not named " << row.name << "_*";
        }
        if (!row.module.empty()) {
            EXPECT_TRUE(modules.insert(row.module).second) << row.module << " is mapped twice";
            const std::string index =
                row.module.substr(row.module.find_last_not_of("0123456789") + 1);
            EXPECT_EQ(FilesWithout(row.module, row.prefix, "paxmodule" + index + ".cpp"),
                      std::vector<std::string>{})
                << row.module << " holds files not named " << row.prefix << "*";
        }
        for (const std::string& model : row.modelNames) {
            EXPECT_NE(sim::FindModel(model), nullptr)
                << "docs/families.md names the model " << model << ", which is not registered";
            EXPECT_TRUE(mapped.insert(model).second) << model << " is in two rows";
        }
    }
    for (const std::string& model : sim::ModelNames())
        EXPECT_TRUE(mapped.count(model)) << "docs/families.md maps no row to the model " << model;
}

TEST(FamiliesPage, EachFamilysNameLabelsTestsOfIt) {
    // The labels each test executable's tests carry, as the build wrote them for ctest.
    std::set<std::string> labels;
    static const std::regex kLabels(R"re(LABELS "([^"]*)")re");
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::BuildDir() + "/tests")) {
        const std::string file = entry.path().filename().string();
        const std::string suffix = "_labels.cmake";
        if (file.size() < suffix.size() ||
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string text = testsupport::ReadFile(entry.path().string());
        std::smatch m;
        if (!std::regex_search(text, m, kLabels)) continue;
        std::string list = m[1].str();
        for (size_t at; (at = list.find(';')) != std::string::npos; list = list.substr(at + 1))
            labels.insert(list.substr(0, at));
        labels.insert(list);
    }
    int families = 0;
    for (const FamilyRow& row : FamilyRows(Page("docs/families.md"))) {
        if (row.name.empty()) continue;
        ++families;
        EXPECT_TRUE(labels.count(row.name)) << "no test carries the label " << row.name;
    }
    EXPECT_GT(families, 0);
}

TEST(FamiliesPage, EachModulesDeviceIdsAndMacTypesAreThoseOfItsCode) {
    const std::string page = Page("docs/families.md");
    std::map<std::string, FamilyRow> families;
    std::map<std::string, uint32_t> moduleOf;
    for (const FamilyRow& row : FamilyRows(page)) {
        families[row.name] = row;
        const size_t at = row.module.find("pax/adapters/module");
        if (at != std::string::npos) moduleOf[row.name] = std::stoul(row.module.substr(at + 19));
    }
    std::set<uint32_t> rowed;
    for (const auto& cells : docpages::TableRows(page, "name")) {
        ASSERT_GE(cells.size(), 3u);
        const std::vector<std::string> name = docpages::Quoted(cells[0]);
        ASSERT_FALSE(name.empty()) << cells[0];
        ASSERT_TRUE(moduleOf.count(name[0])) << name[0] << " is no family with a module";
        const uint32_t index = moduleOf[name[0]];
        rowed.insert(index);
        // "vendor 0xVVVV: ..." where the family's vendor is not the chip maker's usual one.
        uint16_t vendor = PAX_VENDOR_ID;
        std::string ids = cells[1];
        std::smatch m;
        if (std::regex_search(ids, m, std::regex(R"(^vendor 0x([0-9A-Fa-f]{4}):)"))) {
            vendor = static_cast<uint16_t>(std::stoul(m[1].str(), nullptr, 16));
            ids = m.suffix().str();
        }
        for (const std::string& q : docpages::Quoted(ids)) {
            if (q.find('/') != std::string::npos) {
                EXPECT_TRUE(fs::exists(testsupport::SourceDir() + "/" + q))
                    << name[0] << ": " << q << " is not in the tree";
            }
        }
        const std::set<uint16_t> claimed = ClaimedIds(index, vendor);
        EXPECT_FALSE(claimed.empty()) << name[0] << ": module " << index << " claims no id";
        EXPECT_EQ(ParseIdRuns(ids), claimed)
            << name[0] << ": module " << index << " claims " << IdRuns(claimed);
        const FamilyRow& row = families[name[0]];
        std::vector<std::string> folders;
        for (const std::string& folder : {row.chipcode, row.module, row.models})
            if (!folder.empty()) folders.push_back(folder);
        // The core's MAC types, which the libraries outside the families compare, are defined in
        // the core's header of them.
        folders.push_back("pax/src");
        static const std::regex kMacType(R"(`([A-Za-z][A-Za-z0-9_]*)` (0x[0-9A-Fa-f]+|[0-9]+))");
        int named = 0;
        for (std::sregex_iterator it(cells[2].begin(), cells[2].end(), kMacType), end; it != end;
             ++it, ++named) {
            EXPECT_EQ(DefinedValue(folders, (*it)[1].str()), std::stoll((*it)[2].str(), nullptr, 0))
                << name[0] << ": " << (*it)[1].str() << " is not defined as " << (*it)[2].str();
        }
        EXPECT_GT(named, 0) << name[0] << " names no MAC type";
    }
    for (uint32_t index = 0; index < PAX_MODULE_COUNT; ++index) {
        if (!rowed.count(index)) {
            EXPECT_EQ(IdRuns(ClaimedIds(index)), "") << "module " << index << " has no row";
        }
    }
}

}  // namespace
