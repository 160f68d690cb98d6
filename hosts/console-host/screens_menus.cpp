// Screens of the menus, the file browser, device selection and the value editor.
//
//   menu [--items N] [--page P]  a menu of N items ("Item 01" ...) with a page of P; prints
//                                "answer N" (255 Escape, 254 Insert)
//   action                       an action menu with descriptions; prints "answer N"
//   browse [--enter] [--no-controls] [PATTERN...]
//                                the file browser on the current directory; prints "path P" (or
//                                "no path") and "directory D", the current directory afterwards
//   devices [--all | --network] [--always-ask] [--impersonation]
//                                the device-selection screen on the adapters of the simulated
//                                computer (by default those the library supports); prints
//                                "selected SSSS:BB:DD.F" or the status of a screen left
//   value [--type2] [--digits N] HEX
//                                the value editor on HEX; prints "value TEXT saved" or "... quit"
#include <cstdio>
#include <string>
#include <vector>

#include "dgn/src/dgnlist.h"
#include "hosts/console-host/screens.h"
#include "olm/src/olm.h"
#include "olm/src/olmcontl.h"
#include "olm/src/olmui.h"

namespace consolehost {

namespace {

// --- options of a screen: flags and numbers, the rest as words ---

struct Args {
    std::vector<std::string> flags;
    std::vector<std::pair<std::string, unsigned long>> numbers;
    std::vector<std::string> words;
    bool Has(const std::string& flag) const {
        for (const std::string& f : flags)
            if (f == flag) return true;
        return false;
    }
    unsigned long Number(const std::string& name, unsigned long fallback) const {
        for (const auto& [n, v] : numbers)
            if (n == name) return v;
        return fallback;
    }
};

bool ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& flags,
               const std::vector<std::string>& numbers, size_t maxWords, Args* out,
               std::string* why) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool known = false;
        for (const std::string& f : flags) {
            if (a == f) {
                out->flags.push_back(a);
                known = true;
            }
        }
        for (const std::string& n : numbers) {
            if (a != n) continue;
            unsigned long v = 0;
            if (i + 1 >= args.size() || !ParseNumber(args[i + 1], &v)) {
                *why = a + " needs a number";
                return false;
            }
            out->numbers.push_back({a, v});
            ++i;
            known = true;
        }
        if (known) continue;
        if (a.rfind("--", 0) == 0) {
            *why = "unknown option " + a;
            return false;
        }
        out->words.push_back(a);
    }
    if (out->words.size() > maxWords) {
        *why = "too many arguments";
        return false;
    }
    return true;
}

// ---- menu ---------------------------------------------------------------------------------------

bool CheckMenu(const std::vector<std::string>& args, std::string* why) {
    Args a;
    if (!ParseArgs(args, {}, {"--items", "--page"}, 0, &a, why)) return false;
    if (a.Number("--items", 5) < 1 || a.Number("--items", 5) > 254 || a.Number("--page", 0) > 255) {
        *why = "--items takes 1 to 254, --page 0 to 255";
        return false;
    }
    return true;
}

void RunMenu(const std::vector<std::string>& args, const Options&, Result* result) {
    Args a;
    std::string why;
    ParseArgs(args, {}, {"--items", "--page"}, 0, &a, &why);
    OlmPrepareScreen();
    OLM_MENU menu;
    OlmInitMenu(&menu);
    OlmSetMenuTitle(&menu, "[Menu]");
    OlmSetMenuPageSize(&menu, static_cast<uint8_t>(a.Number("--page", 0)), 20);
    const unsigned long items = a.Number("--items", 5);
    for (unsigned long i = 0; i < items; ++i) {
        char text[32], description[48];
        std::snprintf(text, sizeof text, "Item %02lu", i);
        std::snprintf(description, sizeof description, "The item number %lu", i);
        uint32_t index = 0;
        OlmAddMenuItem(&menu, text, i == 0 ? 1 : 0, '\0', &index);
        OlmSetMenuItemDescription(&menu, index, description);
    }
    uint8_t selection = 0;
    OlmRunMenu(&menu, &selection);
    OlmFreeMenu(&menu);
    result->lines.push_back("answer " + std::to_string(selection));
}

// ---- action -------------------------------------------------------------------------------------

const OLM_MENU_ENTRY kActions[] = {
    {'R', " Read the NVM                ", " Reads the adapter's NVM into a file"},
    {'W', " Write the NVM               ", " Writes a file into the adapter's NVM"},
    {'V', " Verify the NVM              ", " Compares the adapter's NVM with a file"},
    {'Q', " Quit                        ", " Leaves this menu"},
    {'\0', "End", nullptr},
};

void RunAction(const std::vector<std::string>&, const Options&, Result* result) {
    OLM_MENU menu;
    uint8_t selection = 0;
    OlmActionMenu(&menu, "[Actions]", kActions, &selection, 1);
    result->lines.push_back("answer " + std::to_string(selection));
}

bool NoArgs(const std::vector<std::string>& args, std::string* why) {
    if (args.empty()) return true;
    *why = "this screen takes no arguments";
    return false;
}

// ---- browse -------------------------------------------------------------------------------------

bool CheckBrowse(const std::vector<std::string>& args, std::string* why) {
    Args a;
    return ParseArgs(args, {"--enter", "--no-controls"}, {}, 16, &a, why);
}

void RunBrowse(const std::vector<std::string>& args, const Options&, Result* result) {
    Args a;
    std::string why;
    ParseArgs(args, {"--enter", "--no-controls"}, {}, 16, &a, &why);
    std::vector<const char*> patterns;
    for (const std::string& w : a.words) patterns.push_back(w.c_str());
    patterns.push_back(nullptr);
    const char* path =
        OlmBrowseFile(nullptr, OLM_FILTER_ALL, OLM_SORT_DIRECTORIES_FIRST_PARENT_LAST,
                      a.words.empty() ? nullptr : patterns.data(), a.Has("--enter") ? 1 : 0, 1,
                      a.Has("--no-controls") ? 1 : 0);
    result->lines.push_back(path != nullptr ? std::string("path ") + path : "no path");
    result->lines.push_back(std::string("directory ") + OlmGetCurrentDirectory());
}

// ---- devices ------------------------------------------------------------------------------------

const std::vector<std::string> kDeviceFlags = {"--all", "--network", "--always-ask",
                                               "--impersonation"};

bool CheckDevices(const std::vector<std::string>& args, std::string* why) {
    Args a;
    if (!ParseArgs(args, kDeviceFlags, {}, 0, &a, why)) return false;
    if (a.Has("--all") && a.Has("--network")) {
        *why = "--all and --network exclude each other";
        return false;
    }
    return true;
}

void RunDevices(const std::vector<std::string>& args, const Options&, Result* result) {
    Args a;
    std::string why;
    ParseArgs(args, kDeviceFlags, {}, 0, &a, &why);
    const uint32_t filter = a.Has("--all")       ? DGN_FILTER_ALL
                            : a.Has("--network") ? DGN_FILTER_NETWORK_CLASS
                                                 : DGN_FILTER_SUPPORTED;
    OlmSetAlwaysSelectDevice(a.Has("--always-ask") ? 1 : 0);
    OlmEnableImpersonation(a.Has("--impersonation") ? 1 : 0);
    PaxDeviceLocation location{};
    const PaxStatus status = OlmSelectDeviceSimple(filter, &location);
    char text[64];
    if (status == 0) {
        const uint32_t w = location.LocationWord;
        std::snprintf(text, sizeof text, "selected %04x:%02x:%02x.%x", PaxLocationSegment(w),
                      PaxLocationBus(w), PaxLocationDevice(w), PaxLocationFunction(w));
    } else {
        std::snprintf(text, sizeof text, "left with 0x%08X", status);
    }
    result->lines.push_back(text);
}

// ---- value --------------------------------------------------------------------------------------

bool CheckValue(const std::vector<std::string>& args, std::string* why) {
    Args a;
    if (!ParseArgs(args, {"--type2"}, {"--digits"}, 1, &a, why)) return false;
    if (a.words.size() != 1 || a.words[0].size() > 16 || !OlmIsHexString(a.words[0].c_str()) ||
        a.words[0].rfind("0x", 0) == 0 || a.words[0].rfind("0X", 0) == 0) {
        *why = "value needs a text of 1 to 16 hexadecimal digits";
        return false;
    }
    if (a.Number("--digits", a.words[0].size()) < a.words[0].size() ||
        a.Number("--digits", a.words[0].size()) > 16) {
        *why = "--digits takes the text's length to 16";
        return false;
    }
    return true;
}

void RunValue(const std::vector<std::string>& args, const Options&, Result* result) {
    Args a;
    std::string why;
    ParseArgs(args, {"--type2"}, {"--digits"}, 1, &a, &why);
    char text[OLM_CONTROL_TEXT_SIZE] = {};
    std::snprintf(text, sizeof text, "%s", a.words[0].c_str());
    const uint32_t digits = static_cast<uint32_t>(a.Number("--digits", a.words[0].size()));
    OlmPrepareScreen();
    OlmSetCursorPosition(5, 10);
    const uint8_t saved =
        a.Has("--type2") ? OlmEditHexValueType2(text, digits) : OlmEditHexValue(text, digits);
    result->lines.push_back(std::string("value ") + text + (saved != 0 ? " saved" : " quit"));
}

}  // namespace

void AddMenuScreens(std::vector<Screen>* screens) {
    screens->push_back({"menu", "menu [--items N] [--page P]",
                        "a menu of N items with a page of P; prints its answer", false, CheckMenu,
                        RunMenu});
    screens->push_back(
        {"action", "action", "an action menu with descriptions", false, NoArgs, RunAction});
    screens->push_back({"browse", "browse [--enter] [--no-controls] [PATTERN...]",
                        "the file browser; prints the path chosen", false, CheckBrowse, RunBrowse});
    screens->push_back({"devices", "devices [--all | --network] [--always-ask] [--impersonation]",
                        "the device selection on the simulated computer", true, CheckDevices,
                        RunDevices});
    screens->push_back({"value", "value [--type2] [--digits N] HEX",
                        "the hex and binary value editor", false, CheckValue, RunValue});
}

}  // namespace consolehost
