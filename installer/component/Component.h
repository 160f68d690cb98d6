// CComponent: the firmware-update component. Install runs the vendor firmware-update tool that lies
// in the package for discovery, update, version report or install, maps its exit code to the
// result and leaves a localized message for the host. One thin subclass per vendor tool adds its
// dependency check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "installer/Source/BaseComponent.h"
#include "installer/Source/CmpLog.h"

// The program and arguments of one tool run. args[0] is the program name (the tool's file name);
// each further element reaches the tool as one argument.
struct ToolCommand {
    std::vector<std::u16string> args;
};

class CComponent : public CBaseComponent {
  public:
    CComponent();
    ~CComponent() override;

    int Install(int silent, int reserved, char16_t* message, int capacity,
                const char16_t* language) override;
    int GetCurrentVersion(char16_t* buffer, int capacity) override;
    int GetInstallState(void* record, int size, const char16_t* language) override;
    int IsInstalled() override;
    int GetVersionStatus() override;
    // 0 and the two words of the file's fixed version information; 1 when it has none.
    int GetFileVersion(const char16_t* path, uint32_t* mostSignificant, uint32_t* leastSignificant);

    // Starts the tool and waits for it to end; its exit code, or PARADOR_START_FAILED.
    uint32_t do_command(const ToolCommand& command, int detached);
    // The file name that follows an option alias on the host's command line. cut (when given)
    // says whether the name went on beyond the 259 characters the output holds.
    static int GetFileName(const char16_t* alias, char16_t* out, bool* cut = nullptr);
    int ConfirmPKGHOSTVersion();
};

// Process-wide state of the library.
extern CBaseComponent* g_component;
extern CLogPrefix* g_logChannel;
extern char16_t g_toolPathCopy[261];
extern char16_t g_optionFileName[260];

// Option alias tables (every alias begins with a blank).
extern const char16_t* const kDiscoveryAliases[4];
extern const char16_t* const kUpdateAliases[4];
extern const char16_t* const kDowngradeAliases[3];
extern const char16_t* const kRewriteAliases[3];
extern const char16_t* const kForceAliases[3];
extern const char16_t* const kVersionAliases[2];
extern const char16_t* const kVerboseLogAliases[2];

// Position of the first occurrence of an option alias in the command line, compared
// case-sensitively as a substring, as setup hosts send options: " /ddisc.xml" is the discovery
// option with its file name, " /fx" the force option. A discovery alias at the beginning of
// " /downgrade" does not count. -1 when it does not occur.
int FindOption(const std::u16string& commandLine, const char16_t* alias);
bool HasAnyOption(const char16_t* const* aliases, int count);
int GetOptionFileName(const char16_t* const* aliases, int count, char16_t* out,
                      bool* cut = nullptr);
// The argument a file name taken from the command line is given to the tool as.
std::u16string ToolFileArgument(const char16_t* name);

// Which tool the tool path names: 0 Broadcom NX1, 1 QLogic NX2, 2 Korvash, 3 NetXen P3,
// 4 QLogic P3P, 5 FastLinQ; -1 none (tested in the order of the message table).
int ToolMessageIndex(const char16_t* toolPath);
// The program name put first on a tool's command line, or null.
const char16_t* ToolNameForCommand(const char16_t* toolPath);
// The console title given to the tool, or null.
const char16_t* ToolConsoleTitle(const char16_t* toolPath);
// The native file of a program of the package's tool directory (the directory of the tool path
// copy): tools are started by their full path, never looked for along a search order.
std::string ToolProgramFile(const std::u16string& program);
// Looks for a known tool in the current directory and creates its component.
int CreateComponentForTool();
// Shows "An error has occurred, error code = %d" unless suppressed; nothing calls it.
void ShowErrorBox(void* ignored, int errorCode, int suppress);
// Loads a message of the component's string table into the buffer; its length.
int LoadMessage(unsigned id, char16_t* buffer, int capacity);
