// Screens of the registers, the memory editor, the PCI displays and the debug-print options.
// Those on an adapter take it by --pci SSSS:BB:DD.F (else from the device-selection screen) and
// open it for flash and EEPROM access.
//
//   registers [--pci LOC] [--kind KIND] [--read-only] [--title T] [--hot-key LABEL TEXT]
//             OFFSET[=DESCRIPTION]...
//                          a register list; KIND mac (the default), indirect, phy, mphy,
//                          sideband, analog, eeprom, pci, pcie or flagged; offsets are
//                          hexadecimal. A PHY list has the PHY panel. --hot-key gives the list
//                          an extra key, F6, shown in its footer with the label and text; it
//                          ends the screen and prints "hot key ran".
//   register KIND [--pci LOC]
//                          a single-register screen: phy, sideband, mphy, analog or i2c
//   mphy-menu [--pci LOC]  the mPHY configuration menu
//   mphy-controls [--pci LOC]
//                          the mPHY control fields of the gigabit parts
//   pci [--pci LOC] [--read-only], pcie [--pci LOC] [--read-only]
//                          the configuration header and the configuration space of the
//                          function; prints every dword that changed, "dword N: OLD -> NEW"
//   memory [--width 8|16|32|64] [--ascii] [--rows R] [--read-only] FILE
//                          the memory editor on the bytes of FILE; a committed change is written
//                          back; prints "modified 0" or "modified 1"
//   debug [--log FILE] [--file-mode]
//                          the debug-print options; prints the output mode and the mask left
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dgn/src/dgnlist.h"
#include "hosts/console-host/screens.h"
#include "olm/src/olm.h"
#include "olm/src/olmcontl.h"
#include "olm/src/olmui.h"

namespace consolehost {

namespace {

constexpr uint32_t kOpenFlags = PAX_INIT_EEPROM | PAX_INIT_FLASH;

bool ParseLocation(const std::string& text, uint32_t* word) {
    unsigned segment = 0, bus = 0, device = 0, function = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%x:%x:%x.%x%c", &segment, &bus, &device, &function, &end) != 4)
        return false;
    if (segment > 0xFF || bus > 0xFF || device > 0x1F || function > 7) return false;
    *word = PaxMakeLocationWord(segment, bus, device, function);
    return true;
}

// --pci LOC and the other arguments.
struct Target {
    bool given = false;
    uint32_t word = 0;
    std::vector<std::string> rest;
};

bool TakeTarget(const std::vector<std::string>& args, Target* t, std::string* why) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--pci") {
            if (i + 1 >= args.size() || !ParseLocation(args[i + 1], &t->word)) {
                *why = "--pci needs a location SSSS:BB:DD.F";
                return false;
            }
            t->given = true;
            ++i;
        } else {
            t->rest.push_back(args[i]);
        }
    }
    return true;
}

// The adapter list with the chosen adapter's record; opened when asked.
class Adapter {
  public:
    ~Adapter() { DgnFreeAdapterList(&list_); }
    bool Find(const Target& t, bool open, std::string* why) {
        uint32_t word = t.word;
        if (!t.given) {
            PaxDeviceLocation chosen{};
            if (OlmSelectDeviceSimple(DGN_FILTER_ALL, &chosen) != 0) {
                *why = "no adapter chosen";
                return false;
            }
            word = chosen.LocationWord;
        }
        if (DgnGenerateAdapterList(DGN_FILTER_ALL, 0, &list_) != PAX_SUCCESS && list_ == nullptr) {
            *why = "the machine has no PCI functions";
            return false;
        }
        for (uint32_t i = 0; i < DgnGetAdapterCount(list_); ++i) {
            DGN_ADAPTER_NODE* node = DgnGetNthAdapter(list_, static_cast<int32_t>(i));
            if (PaxIsSameLocation(DgnGetAdapterPciLocation(node)->LocationWord, word)) node_ = node;
        }
        if (node_ == nullptr) {
            *why = "no PCI function at that location";
            return false;
        }
        if (open) {
            PaxStatus status = DgnInitializeAdapter(kOpenFlags, node_);
            if (status != PAX_SUCCESS || _DgnGetAdapterHandle(node_) == nullptr) {
                char text[96];
                std::snprintf(text, sizeof text, "the adapter did not open: 0x%08X", status);
                *why = text;
                return false;
            }
        }
        return true;
    }
    PaxAdapterHandle handle() const { return _DgnGetAdapterHandle(node_); }
    const PaxDeviceLocation* location() const { return DgnGetAdapterPciLocation(node_); }

  private:
    DGN_ADAPTER_LIST_ELEMENT* list_ = nullptr;
    DGN_ADAPTER_NODE* node_ = nullptr;
};

bool CheckTarget(const std::vector<std::string>& args, size_t maxRest, std::string* why) {
    Target t;
    if (!TakeTarget(args, &t, why)) return false;
    if (t.rest.size() > maxRest) {
        *why = "unknown argument " + t.rest[maxRest];
        return false;
    }
    return true;
}

// ---- registers ----------------------------------------------------------------------------------

struct KindName {
    const char* name;
    uint32_t kind;
};

constexpr KindName kKinds[] = {
    {"mac", OLM_REG_MAC},           {"indirect", OLM_REG_INDIRECT},
    {"phy", OLM_REG_PHY},           {"mphy", OLM_REG_MPHY},
    {"sideband", OLM_REG_SIDEBAND}, {"analog", OLM_REG_ANALOG},
    {"eeprom", OLM_REG_EEPROM},     {"pci", OLM_REG_PCI},
    {"pcie", OLM_REG_PCIE},         {"flagged", OLM_REG_MAC_FLAGGED},
};

struct RegisterArgs {
    Target target;
    uint32_t kind = OLM_REG_MAC;
    bool readOnly = false;
    std::string title = "Registers";
    bool hotKey = false;
    std::string hotKeyLabel, hotKeyText;
    std::vector<OlmRegisterItem> items;
};

bool g_hotKeyRan = false;
void HotKeyRan(OlmHotKey*) {
    g_hotKeyRan = true;
}

bool ParseRegisters(const std::vector<std::string>& args, RegisterArgs* out, std::string* why) {
    if (!TakeTarget(args, &out->target, why)) return false;
    const std::vector<std::string>& rest = out->target.rest;
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& a = rest[i];
        if (a == "--read-only") {
            out->readOnly = true;
        } else if (a == "--hot-key") {
            if (i + 2 >= rest.size()) {
                *why = "--hot-key needs a label and a text";
                return false;
            }
            out->hotKey = true;
            out->hotKeyLabel = rest[++i];
            out->hotKeyText = rest[++i];
        } else if ((a == "--kind" || a == "--title") && i + 1 < rest.size()) {
            if (a == "--title") {
                out->title = rest[++i];
                continue;
            }
            bool known = false;
            for (const KindName& k : kKinds) {
                if (rest[i + 1] == k.name) {
                    out->kind = k.kind;
                    known = true;
                }
            }
            if (!known) {
                *why = "unknown register kind " + rest[i + 1];
                return false;
            }
            ++i;
        } else {
            OlmRegisterItem item{};
            const size_t eq = a.find('=');
            const std::string offset = a.substr(0, eq);
            if (!OlmIsHexString(offset.c_str()) || offset.size() > 10) {
                *why = "not a hexadecimal offset: " + a;
                return false;
            }
            item.Offset = static_cast<uint32_t>(OlmHexStringToUint64(offset.c_str()));
            if (eq != std::string::npos)
                std::snprintf(item.Description, sizeof item.Description, "%s",
                              a.substr(eq + 1).c_str());
            out->items.push_back(item);
        }
    }
    if (out->items.empty()) {
        *why = "registers needs at least one offset";
        return false;
    }
    return true;
}

bool CheckRegisters(const std::vector<std::string>& args, std::string* why) {
    RegisterArgs r;
    return ParseRegisters(args, &r, why);
}

void RunRegisters(const std::vector<std::string>& args, const Options&, Result* result) {
    RegisterArgs r;
    ParseRegisters(args, &r, &result->error);
    Adapter adapter;
    if (!adapter.Find(r.target, true, &result->error)) return;
    PaxStatus status = 0;
    if (r.kind == OLM_REG_PHY) {
        std::vector<uint32_t> offsets;
        for (const OlmRegisterItem& i : r.items) offsets.push_back(i.Offset);
        status =
            r.readOnly
                ? OlmViewPhyRegisterList(adapter.handle(), offsets.data(),
                                         static_cast<uint32_t>(offsets.size()), r.title.c_str())
                : OlmShowPhyRegisterList(adapter.handle(), offsets.data(),
                                         static_cast<uint32_t>(offsets.size()), r.title.c_str());
    } else {
        OlmHotKey key{};
        key.Callback = HotKeyRan;
        key.KeyCode = OLM_SCAN_F1 + 5;
        key.ActionCode = OLM_ACTION_FUNCTION_KEY(6);
        std::snprintf(key.KeyLabel, sizeof key.KeyLabel, "%s", r.hotKeyLabel.c_str());
        std::snprintf(key.KeyDescription, sizeof key.KeyDescription, "%s", r.hotKeyText.c_str());
        key.ExitFlag = 1;
        status = OlmShowRegisterList(adapter.handle(), r.items.data(),
                                     static_cast<uint32_t>(r.items.size()), r.title.c_str(), r.kind,
                                     r.hotKey ? &key : nullptr, r.readOnly ? 1 : 0);
    }
    if (g_hotKeyRan) result->lines.push_back("hot key ran");
    char text[48];
    std::snprintf(text, sizeof text, "screen answered 0x%08X", status);
    result->lines.push_back(text);
}

// ---- register -----------------------------------------------------------------------------------

struct SingleScreen {
    const char* name;
    PaxStatus (*show)(PaxAdapterHandle);
};

constexpr SingleScreen kSingleScreens[] = {
    {"phy", OlmShowPhyRegister},         {"sideband", OlmShowSidebandRegister},
    {"mphy", OlmShowMphyRegister},       {"analog", OlmShowAnalogRegister},
    {"i2c", OlmShowI2CCombinedRegister},
};

const SingleScreen* FindSingle(const Target& t) {
    if (t.rest.size() != 1) return nullptr;
    for (const SingleScreen& s : kSingleScreens)
        if (t.rest[0] == s.name) return &s;
    return nullptr;
}

bool CheckRegister(const std::vector<std::string>& args, std::string* why) {
    Target t;
    if (!TakeTarget(args, &t, why)) return false;
    if (FindSingle(t) == nullptr) {
        *why = "register needs one of phy, sideband, mphy, analog, i2c";
        return false;
    }
    return true;
}

void RunRegister(const std::vector<std::string>& args, const Options&, Result* result) {
    Target t;
    TakeTarget(args, &t, &result->error);
    Adapter adapter;
    if (!adapter.Find(t, true, &result->error)) return;
    FindSingle(t)->show(adapter.handle());
}

// ---- mphy-menu, mphy-controls -------------------------------------------------------------------

bool CheckTargetOnly(const std::vector<std::string>& args, std::string* why) {
    return CheckTarget(args, 0, why);
}

void RunMphyMenu(const std::vector<std::string>& args, const Options&, Result* result) {
    Target t;
    TakeTarget(args, &t, &result->error);
    Adapter adapter;
    if (!adapter.Find(t, true, &result->error)) return;
    OlmShowMphyConfigurationMenu(adapter.handle());
}

void RunMphyControls(const std::vector<std::string>& args, const Options&, Result* result) {
    Target t;
    TakeTarget(args, &t, &result->error);
    Adapter adapter;
    if (!adapter.Find(t, true, &result->error)) return;
    OlmShowMphyControlRegisters(adapter.handle(), 0, 6, "mPHY Control");
}

// ---- pci, pcie ----------------------------------------------------------------------------------

bool CheckPci(const std::vector<std::string>& args, std::string* why) {
    Target t;
    if (!TakeTarget(args, &t, why)) return false;
    for (const std::string& a : t.rest) {
        if (a != "--read-only") {
            *why = "unknown argument " + a;
            return false;
        }
    }
    return true;
}

void RunPciScreen(const std::vector<std::string>& args, Result* result, bool express) {
    Target t;
    TakeTarget(args, &t, &result->error);
    const bool readOnly = !t.rest.empty();
    Adapter adapter;
    if (!adapter.Find(t, false, &result->error)) return;
    const PaxDeviceLocation location = *adapter.location();
    const uint32_t dwords = express ? 1024 : 64;
    std::vector<uint32_t> before(dwords), after(dwords);
    auto read = [&](std::vector<uint32_t>* into) {
        for (uint32_t i = 0; i < dwords; ++i) {
            if (express)
                _PaxReadPciExConfigDword(location, i, &(*into)[i]);
            else
                PaxReadPciConfig32(location, i, &(*into)[i]);
        }
    };
    read(&before);
    if (express)
        OlmShowPciExpressConfigRegisters(&location, readOnly ? 1 : 0);
    else
        OlmShowPciConfigRegisters(&location, readOnly ? 1 : 0);
    read(&after);
    for (uint32_t i = 0; i < dwords; ++i) {
        if (before[i] == after[i]) continue;
        char text[64];
        std::snprintf(text, sizeof text, "dword %u: 0x%08X -> 0x%08X", i, before[i], after[i]);
        result->lines.push_back(text);
    }
}

void RunPci(const std::vector<std::string>& args, const Options&, Result* result) {
    RunPciScreen(args, result, false);
}

void RunPcie(const std::vector<std::string>& args, const Options&, Result* result) {
    RunPciScreen(args, result, true);
}

// ---- memory -------------------------------------------------------------------------------------

struct MemoryArgs {
    unsigned long width = 8, rows = 0;
    bool ascii = false, readOnly = false;
    std::string file;
};

bool ParseMemory(const std::vector<std::string>& args, MemoryArgs* m, std::string* why) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--width" || a == "--rows") && i + 1 < args.size()) {
            if (!ParseNumber(args[++i], a == "--width" ? &m->width : &m->rows)) {
                *why = a + " needs a number";
                return false;
            }
        } else if (a == "--ascii") {
            m->ascii = true;
        } else if (a == "--read-only") {
            m->readOnly = true;
        } else if (m->file.empty() && a.rfind("--", 0) != 0) {
            m->file = a;
        } else {
            *why = "unknown argument " + a;
            return false;
        }
    }
    if (m->width != 8 && m->width != 16 && m->width != 32 && m->width != 64) {
        *why = "--width takes 8, 16, 32 or 64";
        return false;
    }
    if (m->file.empty()) {
        *why = "memory needs a file";
        return false;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(m->file, ec);
    if (ec || size == 0 || size % (m->width / 8) != 0 || size > (1u << 20)) {
        *why = "memory needs a file of whole elements, at most 1 MiB";
        return false;
    }
    return true;
}

bool CheckMemory(const std::vector<std::string>& args, std::string* why) {
    MemoryArgs m;
    return ParseMemory(args, &m, why);
}

void RunMemory(const std::vector<std::string>& args, const Options&, Result* result) {
    MemoryArgs m;
    ParseMemory(args, &m, &result->error);
    // Only a regular file is read and written back: a FIFO or a device would never end.
    std::error_code ec;
    if (std::filesystem::exists(m.file, ec) && !std::filesystem::is_regular_file(m.file, ec)) {
        result->error = m.file + ": not a regular file";
        return;
    }
    std::ifstream in(m.file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint32_t count = static_cast<uint32_t>(bytes.size() / (m.width / 8));
    uint8_t modified = 0;
    const uint32_t flags = m.ascii ? OLM_MEM_ASCII : 0;
    PaxStatus status = OlmEditMemoryBuffer(
        bytes.data(), count, 0, 0, nullptr, static_cast<uint32_t>(m.rows), m.readOnly ? 1 : 0,
        m.file.c_str(), static_cast<uint32_t>(m.width), flags, &modified);
    if (status != 0) {
        char text[48];
        std::snprintf(text, sizeof text, "the editor answered 0x%08X", status);
        result->error = text;
        return;
    }
    if (modified != 0) {
        std::ofstream out(m.file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // A file that could not be opened or written again (removed or replaced meanwhile, a full
        // disk) has not got the edit: saying "modified 1" and ending well would report it saved.
        if (!out) {
            result->error = "cannot write the edited bytes back into " + m.file;
            return;
        }
    }
    result->lines.push_back(std::string("modified ") + (modified != 0 ? "1" : "0"));
}

// ---- debug --------------------------------------------------------------------------------------

bool ParseDebug(const std::vector<std::string>& args, std::string* log, bool* fileMode,
                std::string* why) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--log" && i + 1 < args.size()) {
            *log = args[++i];
        } else if (args[i] == "--file-mode") {
            *fileMode = true;
        } else {
            *why = "unknown argument " + args[i];
            return false;
        }
    }
    return true;
}

bool CheckDebug(const std::vector<std::string>& args, std::string* why) {
    std::string log;
    bool fileMode = false;
    return ParseDebug(args, &log, &fileMode, why);
}

void RunDebug(const std::vector<std::string>& args, const Options&, Result* result) {
    std::string log;
    bool fileMode = false;
    ParseDebug(args, &log, &fileMode, &result->error);
    uint8_t flag = fileMode ? 1 : 0;
    OlmDebugPrintOptions(log.empty() ? nullptr : log.c_str(), &flag);
    char text[64];
    std::snprintf(text, sizeof text, "mode %s, mask 0x%08X", flag != 0 ? "file" : "debugger",
                  PaxGetDebugMask());
    result->lines.push_back(text);
}

}  // namespace

void AddRegisterScreens(std::vector<Screen>* screens) {
    screens->push_back({"registers",
                        "registers [--pci LOC] [--kind KIND] [--read-only] [--title T] "
                        "[--hot-key LABEL TEXT] OFFSET...",
                        "a register list of the adapter", true, CheckRegisters, RunRegisters});
    screens->push_back({"register", "register KIND [--pci LOC]",
                        "a single-register screen (phy, sideband, mphy, analog, i2c)", true,
                        CheckRegister, RunRegister});
    screens->push_back({"mphy-menu", "mphy-menu [--pci LOC]", "the mPHY configuration menu", true,
                        CheckTargetOnly, RunMphyMenu});
    screens->push_back({"mphy-controls", "mphy-controls [--pci LOC]",
                        "the mPHY control register fields", true, CheckTargetOnly,
                        RunMphyControls});
    screens->push_back({"pci", "pci [--pci LOC] [--read-only]",
                        "the PCI configuration header; prints the dwords changed", true, CheckPci,
                        RunPci});
    screens->push_back({"pcie", "pcie [--pci LOC] [--read-only]",
                        "the PCI Express configuration space", true, CheckPci, RunPcie});
    screens->push_back({"memory", "memory [--width W] [--ascii] [--rows R] [--read-only] FILE",
                        "the memory editor on a file's bytes", false, CheckMemory, RunMemory});
    screens->push_back({"debug", "debug [--log FILE] [--file-mode]",
                        "the debug-print options of the adapter library", false, CheckDebug,
                        RunDebug});
}

}  // namespace consolehost
