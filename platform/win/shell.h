// The shell: links (the start-menu items of an installer), special folders, and ShellExecute.
//
// A link object (CoCreateInstance of CLSID_ShellLink needs COM on the thread, wmi.h) is filled
// and saved to a ".lnk" file; the file is a small JSON object here:
//   { "target": "...", "arguments": "...", "working_directory": "...", "description": "..." }
#pragma once

#include <cstdint>

#include "platform/win/wmi.h"

namespace win {

constexpr HRESULT STG_E_PATHNOTFOUND = static_cast<HRESULT>(0x80030003u);

class IShellLinkW : public IUnknown {
  public:
    virtual HRESULT SetDescription(const char16_t* text) = 0;
    virtual HRESULT SetPath(const char16_t* path) = 0;
    virtual HRESULT SetArguments(const char16_t* arguments) = 0;
    virtual HRESULT SetWorkingDirectory(const char16_t* directory) = 0;
    // IPersistFile::Save: writes the link file (its directory must exist: STG_E_PATHNOTFOUND).
    virtual HRESULT Save(const char16_t* fileName, bool remember) = 0;
};

// CoCreateInstance(CLSID_ShellLink, in process, IID_IShellLinkW).
HRESULT CreateShellLink(IShellLinkW** link);

// Special folders of SHGetSpecialFolderPath.
constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;  // %ALLUSERSPROFILE%\Start Menu\Programs

// The folder's path into path (260 characters); with create, the folder is made when missing.
// False for an unknown folder.
bool SHGetSpecialFolderPathW(void* hwnd, char16_t* path, int csidl, bool create);

// ShellExecute results of 32 or less are errors.
constexpr intptr_t SE_ERR_FNF = 2;
constexpr intptr_t SE_ERR_PNF = 3;
constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
constexpr intptr_t SE_ERR_NOASSOC = 31;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

// The verb "open" (or null) of an executable file starts it as a program of its own, detached
// (no console, not waited for), with parameters split into arguments as a command line is, in
// directory (null or empty: the current one). There are no file associations: a file that is
// not executable answers SE_ERR_NOASSOC, a missing one SE_ERR_FNF, another verb SE_ERR_NOASSOC.
// A value above 32 on success.
intptr_t ShellExecuteW(void* hwnd, const char16_t* verb, const char16_t* file,
                       const char16_t* parameters, const char16_t* directory, int show);

}  // namespace win
