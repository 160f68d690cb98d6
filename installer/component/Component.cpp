// The firmware install flow: which job the host's command line asks for, the tool's command, and
// the mapping of the tool's exit code to the result and the host's message.
#include "installer/component/Component.h"

#include <algorithm>
#include <iterator>

#include "installer/Source/QtzText.h"
#include "installer/Source/Utilities.h"
#include "installer/component/StringTable.h"
#include "installer/component/ToolInterface.h"
#include "platform/win/device_names.h"
#include "platform/win/strtable.h"

CBaseComponent* g_component = nullptr;
CLogPrefix* g_logChannel = nullptr;
char16_t g_toolPathCopy[261] = {};
char16_t g_optionFileName[260] = {};

const char16_t* const kDiscoveryAliases[4] = {u" /D", u" /d", u" -D", u" -d"};
const char16_t* const kUpdateAliases[4] = {u" /U", u" /u", u" -U", u" -u"};
const char16_t* const kDowngradeAliases[3] = {u" /G", u" /g", u" /downgrade"};
const char16_t* const kRewriteAliases[3] = {u" /E", u" /e", u" /rewrite"};
const char16_t* const kForceAliases[3] = {u" /F", u" /f", u" /force"};
const char16_t* const kVersionAliases[2] = {u" /V", u" /v"};
const char16_t* const kVerboseLogAliases[2] = {u" /VERBOSE_LOG", u" /verbose_log"};

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

}  // namespace

int LoadMessage(unsigned id, char16_t* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    return plat::LoadString(GetModuleInstance(), id, buffer, capacity);
}

int FindOption(const std::u16string& commandLine, const char16_t* alias) {
    if (alias == nullptr || *alias == 0) return -1;
    std::u16string_view a(alias);
    // The one exception: " /d" at the beginning of " /downgrade" is not the discovery option.
    static constexpr std::u16string_view kDowngrade = u" /downgrade";
    const bool discovery = std::any_of(std::begin(kDiscoveryAliases), std::end(kDiscoveryAliases),
                                       [&](const char16_t* d) { return a == d; });
    for (size_t pos = commandLine.find(a); pos != std::u16string::npos;
         pos = commandLine.find(a, pos + 1)) {
        if (discovery && std::u16string_view(commandLine).substr(pos).starts_with(kDowngrade))
            continue;
        return static_cast<int>(pos);
    }
    return -1;
}

bool HasAnyOption(const char16_t* const* aliases, int count) {
    std::u16string line = HostCommandLine();
    for (int i = 0; i < count; ++i)
        if (FindOption(line, aliases[i]) >= 0) return true;
    return false;
}

int GetOptionFileName(const char16_t* const* aliases, int count, char16_t* out, bool* cut) {
    std::u16string line = HostCommandLine();
    for (int i = 0; i < count; ++i) {
        if (FindOption(line, aliases[i]) >= 0) {
            return CComponent::GetFileName(aliases[i], out, cut);
        }
    }
    return 0;
}

std::u16string ToolFileArgument(const char16_t* name) {
    std::u16string arg = name ? name : u"";
    while (!arg.empty() && IsBlank(arg.back())) arg.pop_back();
    if (arg.size() >= 2 && arg.front() == u'"' && arg.back() == u'"')
        arg = arg.substr(1, arg.size() - 2);
    return arg;
}

namespace {

// Whether the file name of an option was longer than the 259 characters taken of it; then both
// logs say so. The tool would read or write the file of the cut name, another one than the user
// named, and the run would be reported as done.
bool NameWasCut(bool cut, const char16_t* name, CLogPrefix& log) {
    if (!cut) return false;
    const char16_t* const text =
        u"Parador::Install -- the XML file name beginning %s is longer than 259 characters.\r\n";
    log.LogToSetup(QTZ_FILE, __LINE__, text, name);
    log.LogToVerbose(QTZ_FILE, __LINE__, text, name);
    return true;
}

// Whether the file name of an option, as the tool would get it, is a device name (CON, NUL, COM1,
// ...) rather than a file; then both logs name it.
bool NamesDevice(const char16_t* name, CLogPrefix& log) {
    const std::u16string argument = ToolFileArgument(name);
    if (!plat::NamesDevice(std::u16string_view(argument))) return false;
    const char16_t* const text =
        u"Parador::Install -- %s is a device name, not an XML file name.\r\n";
    log.LogToSetup(QTZ_FILE, __LINE__, text, argument.c_str());
    log.LogToVerbose(QTZ_FILE, __LINE__, text, argument.c_str());
    return true;
}

}  // namespace

CComponent::CComponent() {
    // The channel of an earlier component is replaced; nothing else refers to it.
    delete g_logChannel;
    g_logChannel = new CLogPrefix(log_);
}

CComponent::~CComponent() = default;

int CComponent::GetFileName(const char16_t* alias, char16_t* out, bool* cut) {
    if (cut != nullptr) *cut = false;
    if (out == nullptr) return 0;
    std::u16string line = HostCommandLine();
    int at = FindOption(line, alias);
    if (at < 0) return 0;
    size_t i = static_cast<size_t>(at) + qtz::Length(alias);
    while (i < line.size() && IsBlank(line[i])) ++i;
    size_t n = 0;
    while (i < line.size() && n < 259) {
        if (line[i] == u'/' && i > 0 && IsBlank(line[i - 1])) break;
        out[n++] = line[i++];
    }
    out[n] = 0;
    // What the 259 characters left over, up to where the name would have ended: anything but
    // blanks means the name was cut, and the cut name is another file.
    for (; cut != nullptr && i < line.size(); ++i) {
        if (line[i] == u'/' && IsBlank(line[i - 1])) break;
        if (!IsBlank(line[i])) *cut = true;
    }
    return n == 0 ? 0 : 1;
}

int CComponent::ConfirmPKGHOSTVersion() {
    std::u16string value;
    if (!GetEnvironmentText(u"PKGHOST_VERSION", &value)) {
        g_logChannel->LogToVerbose(
            QTZ_FILE, __LINE__,
            u"Parador::ConfirmPKGHOSTVersion Environment variable does not exist.\r\n");
        return 0;
    }
    return value.empty() ? 0 : 1;
}

int CComponent::Install(int silent, int, char16_t* message, int capacity, const char16_t*) {
    CLogPrefix& log = *g_logChannel;
    log.Bind(log_, u"[Parador]");
    qtz::CopyTruncated(g_toolPathCopy, 261, toolPath_.Text());
    const char16_t* program = ToolNameForCommand(g_toolPathCopy);
    const int tool = ToolMessageIndex(g_toolPathCopy);

    std::u16string line = HostCommandLine();
    const bool force = HasAnyOption(kForceAliases, 3) || HasAnyOption(kRewriteAliases, 3) ||
                       HasAnyOption(kDowngradeAliases, 3);
    const bool rewrite = FindOption(line, u" /rewrite") >= 0;
    const bool downgrade = FindOption(line, u" /downgrade") >= 0;

    auto load = [&](unsigned id) { LoadMessage(id, message, capacity); };
    auto loadTool = [&](unsigned base) {
        if (tool >= 0) load(base + static_cast<unsigned>(tool));
    };
    // Each of these entries takes a line of its own: a text without its line end would run
    // into the entry after it (the tool's next line, the next session's header).
    auto ended = [](const char16_t* text) {
        std::u16string_view t = text != nullptr ? text : u"";
        return !t.empty() && t.back() == u'\n';
    };
    auto both = [&](int ln, const char16_t* text) {
        log.LogToSetup(QTZ_FILE, ln, ended(text) ? u"%s" : u"%s\r\n", text);
        log.LogToVerbose(QTZ_FILE, ln, ended(text) ? u"%s" : u"%s\r\n", text);
    };
    ToolCommand command;
    if (program != nullptr) command.args.emplace_back(program);

    if (HasAnyOption(kDiscoveryAliases, 4)) {
        log.LogToVerbose(QTZ_FILE, __LINE__, u"Discovery process.\r\n");
        bool cut = false;
        if (!GetOptionFileName(kDiscoveryAliases, 4, g_optionFileName, &cut)) {
            both(__LINE__, u"Parador::Install -- XML file name should follow /d option.\r\n");
            load(MSG_NO_DISCOVERY_FILE);
            log.LogToVerbose(QTZ_FILE, __LINE__, u"No XML file.\r\n");
            return 0;
        }
        // A device name (CON, NUL, COM1, ...) is no file: the tool would write its discovery
        // into the device. A cut name is another file than the one named.
        if (NameWasCut(cut, g_optionFileName, log) || NamesDevice(g_optionFileName, log)) {
            load(MSG_NO_DISCOVERY_FILE);
            return 0;
        }
        if (!AreDependenciesMet(message, capacity, u"en")) {
            log.LogToVerbose(QTZ_FILE, __LINE__, u"Dependencies failed.\r\n");
            return 0;
        }
        if (program != nullptr) {
            command.args.emplace_back(u"/d");
            command.args.push_back(ToolFileArgument(g_optionFileName));
        }
        uint32_t code = do_command(command, 1);
        if (code == 1 || code == 3) {
            load(MSG_DISCOVERY_DONE);
            char16_t own[1024] = {};
            const char16_t* loaded = message;
            if (message == nullptr || capacity <= 0) {
                LoadMessage(MSG_DISCOVERY_DONE, own, 1024);
                loaded = own;
            }
            both(__LINE__, loaded);
            log.LogToVerbose(QTZ_FILE, __LINE__, u"Discovery Complete.\r\n");
            return 3;
        }
        loadTool(MSG_TOOL_DISCOVERY_ERROR);
        both(__LINE__,
             u"An error occured during hardware discovery. See log for more information.\r\n");
        return 0;
    }

    if (HasAnyOption(kUpdateAliases, 4)) {
        bool cut = false;
        if (!GetOptionFileName(kUpdateAliases, 4, g_optionFileName, &cut)) {
            load(MSG_NO_UPDATE_FILE);
            both(__LINE__, u"Parador::Install -- XML file name should follow /u option. \r\n");
            log.LogToVerbose(QTZ_FILE, __LINE__, u"Install: NO XML.\r\n");
            return 0;
        }
        if (NameWasCut(cut, g_optionFileName, log) || NamesDevice(g_optionFileName, log)) {
            load(MSG_NO_UPDATE_FILE);
            return 0;
        }
        if ((qtz::Contains(g_toolPathCopy, u"ZeboRomSmith.exe") ||
             qtz::Contains(g_toolPathCopy, u"BcmNicFwUpg.exe") ||
             qtz::Contains(g_toolPathCopy, u"QlNicFwUpg.exe")) &&
            !ConfirmPKGHOSTVersion()) {
            load(MSG_PKGHOST_UNSUPPORTED);
            return 3;
        }
        if (program != nullptr) {
            command.args.emplace_back(u"/u");
            command.args.push_back(ToolFileArgument(g_optionFileName));
        }
        uint32_t code = do_command(command, 1);
        if (code == 1 || code == 2) {
            load(MSG_UPDATE_DONE);
            both(__LINE__, u"Read the XML file and completed upgrade successfully.\r\n");
            return 2;
        }
        if (code == 3) {
            loadTool(MSG_TOOL_UP_TO_DATE);
            both(__LINE__,
                 u"All firmware is up to date. No updates were performed. See log for more "
                 u"information.\r\n");
            return 3;
        }
        if (code == 1026) {
            load(MSG_EEPROM_REBOOT);
            log.LogToVerbose(
                QTZ_FILE, __LINE__,
                u"All EEPROM updates from discovery XML were successful.  A reboot is "
                u"required to be able to update the flash rom. See log for more information.\r\n");
            return 2;
        }
        load(MSG_XML_ERROR);
        both(__LINE__, u"Error reading XML file.\r\n");
        return 0;
    }

    if (HasAnyOption(kVersionAliases, 2) && !HasAnyOption(kVerboseLogAliases, 2)) {
        if (!AreDependenciesMet(message, capacity, u"en")) {
            log.LogToVerbose(QTZ_FILE, __LINE__,
                             u"Parador::Install -- Dependencies failed during version report.\r\n");
            return 0;
        }
        if (program != nullptr) command.args.emplace_back(u"/v");
        uint32_t code = do_command(command, 1);
        if (code == 1 || code == 3) {
            load(MSG_VERSION_REPORT_DONE);
            log.LogToVerbose(QTZ_FILE, __LINE__,
                             u"Parador::Install -- Version report completed successfully.\r\n");
            return 1;
        }
        loadTool(MSG_TOOL_DISCOVERY_ERROR);
        log.LogToVerbose(QTZ_FILE, __LINE__, u"Parador::Install -- Version reporting failed.\r\n");
        return 0;
    }

    if (program != nullptr) {
        if (silent) command.args.emplace_back(u"/s");
        if (force) command.args.emplace_back(u"/f");
        if (rewrite) command.args.emplace_back(u"/e");
        if (downgrade) command.args.emplace_back(u"/g");
    }
    int32_t code = static_cast<int32_t>(do_command(command, silent ? 1 : 0));
    if (code == 1 || code == 2) {
        loadTool(MSG_TOOL_INSTALL_DONE);
        both(__LINE__,
             u"All firmware installations were successful.  A reboot is required. See log for more "
             u"information.");
        return 2;
    }
    if (code == 3) {
        loadTool(MSG_TOOL_UP_TO_DATE);
        both(__LINE__,
             u"All firmware is up to date. No updates were performed. See log for more "
             u"information.");
        return 3;
    }
    loadTool(MSG_TOOL_INSTALL_ERROR);
    both(__LINE__,
         u"An error occured during the firmware installation or update process. See log for more "
         u"information.");
    return 0;
}
