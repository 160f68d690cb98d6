// INF files, as the Windows setup services read and install them: opening and querying an INF
// (sections, lines, keys, fields), the section names of a profile file, and installing the
// registry and service parts of an INF section.
//
// An INF is a text file (UTF-16 with its byte-order mark, or 8-bit text) of "[section]" headers
// and lines "key = field, field, ..." or "field, field, ...". A ';' outside quotes starts a
// comment, a '\' at the end continues the line, double quotes group a field (two of them stand
// for one), blanks around fields go. Sections of the same name are joined. Names of sections
// and keys compare without regard to case. Every key and field is substituted when the file is
// read: "%name%" by the value of that key in [Strings], "%N%" (a number) by the path of the
// directory id N (10 the Windows directory, 11 System32, 12 System32\drivers, 17 inf, 18 help,
// 20 fonts, 24 the system drive, 50 System, 1 the INF's own directory, 16422 Program Files,
// 16427 its "Common Files"), "%%" by "%"; anything else stays as it is. Opening needs a
// [Version] section with a Signature of "$Windows NT$", "$Chicago$" or "$Windows 95$".
//
// Errors (the last error): ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND, ERROR_WRONG_INF_STYLE
// (not an INF of that style), ERROR_INVALID_HANDLE, ERROR_SECTION_NOT_FOUND,
// ERROR_LINE_NOT_FOUND, ERROR_INVALID_PARAMETER (a field index past the line),
// ERROR_INSUFFICIENT_BUFFER (with the size needed), ERROR_INVALID_DATA (a field that is not a
// number).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/registry.h"

namespace win {

struct InfHandle {
    uintptr_t value = 0;
    friend bool operator==(InfHandle, InfHandle) = default;
};
inline constexpr InfHandle INVALID_INF_HANDLE{~uintptr_t{0}};

// Styles of SetupOpenInfFile.
constexpr uint32_t INF_STYLE_OLDNT = 0x1;
constexpr uint32_t INF_STYLE_WIN4 = 0x2;

constexpr uint32_t ERROR_EXPECTED_SECTION_NAME = 0xE0000000u;
constexpr uint32_t ERROR_BAD_SECTION_NAME_LINE = 0xE0000001u;
constexpr uint32_t ERROR_SECTION_NOT_FOUND = 0xE0000101u;
constexpr uint32_t ERROR_LINE_NOT_FOUND = 0xE0000102u;
constexpr uint32_t ERROR_WRONG_INF_STYLE = 0xE0000100u;
constexpr uint32_t ERROR_INVALID_FLAGS_SETUP = 0x000003ECu;  // ERROR_INVALID_FLAGS (1004)

// One line of an open INF.
struct InfContext {
    InfHandle inf;
    uint32_t section = 0;
    uint32_t line = 0;
};

// fileName: a Windows or native path, taken as it is (no search of the INF directory).
// infClass is not used; style must include INF_STYLE_WIN4. errorLine may be null.
InfHandle SetupOpenInfFileW(const char16_t* fileName, const char16_t* infClass, uint32_t style,
                            uint32_t* errorLine);
void SetupCloseInfFile(InfHandle inf);

// The first line of the section (key null) or the first whose key is key.
bool SetupFindFirstLineW(InfHandle inf, const char16_t* section, const char16_t* key,
                         InfContext* context);
// The line after in (of any key) / the next line after in whose key is key (key null: the
// next line). in and out may be the same record.
bool SetupFindNextLine(const InfContext* in, InfContext* out);
bool SetupFindNextMatchLineW(const InfContext* in, const char16_t* key, InfContext* out);
// The line's fields joined with ','. With context null the line is the first of section with
// key. size in characters with the terminator; buffer null: only *required.
bool SetupGetLineTextW(const InfContext* context, InfHandle inf, const char16_t* section,
                       const char16_t* key, char16_t* buffer, uint32_t size, uint32_t* required);
// Fields are numbered from 1; field 0 is the key (empty for a line without one).
uint32_t SetupGetFieldCount(const InfContext* context);
bool SetupGetStringFieldW(const InfContext* context, uint32_t index, char16_t* buffer,
                          uint32_t size, uint32_t* required);
// A decimal, "0x" hexadecimal or leading-"0" octal number, with an optional sign.
bool SetupGetIntField(const InfContext* context, uint32_t index, int32_t* value);
// Lines of the section; -1 when there is no such section.
int32_t SetupGetLineCountW(InfHandle inf, const char16_t* section);

// The section names of a profile (INI or INF) file, in file order, each with its terminator and
// one more terminator after the last, into size characters. The count written without the
// final terminator; when the names do not fit, as many as fit and size - 2.
uint32_t GetPrivateProfileSectionNamesW(char16_t* buffer, uint32_t size, const char16_t* fileName);

// Parts of a section SetupInstallFromInfSection installs. Here SPINST_REGISTRY (the AddReg and
// DelReg lines) is installed; the other parts of 0x10F (log configurations, INI files and their
// registry images, profile items) name nothing this system keeps and are accepted without
// effect. Files (SPINST_FILES) are copied by the device installer (devinstall.h) only: asking
// for them here is ERROR_INVALID_FLAGS.
constexpr uint32_t SPINST_LOGCONFIG = 0x001;
constexpr uint32_t SPINST_INIFILES = 0x002;
constexpr uint32_t SPINST_REGISTRY = 0x004;
constexpr uint32_t SPINST_INI2REG = 0x008;
constexpr uint32_t SPINST_FILES = 0x010;
constexpr uint32_t SPINST_BITREG = 0x020;
constexpr uint32_t SPINST_REGSVR = 0x040;
constexpr uint32_t SPINST_UNREGSVR = 0x080;
constexpr uint32_t SPINST_PROFILEITEMS = 0x100;

// AddReg flags.
constexpr uint32_t FLG_ADDREG_BINVALUETYPE = 0x00000001;
constexpr uint32_t FLG_ADDREG_NOCLOBBER = 0x00000002;
constexpr uint32_t FLG_ADDREG_DELVAL = 0x00000004;
constexpr uint32_t FLG_ADDREG_APPEND = 0x00000008;
constexpr uint32_t FLG_ADDREG_KEYONLY = 0x00000010;
constexpr uint32_t FLG_ADDREG_OVERWRITEONLY = 0x00000020;
constexpr uint32_t FLG_ADDREG_TYPE_MULTI_SZ = 0x00010000;
constexpr uint32_t FLG_ADDREG_TYPE_EXPAND_SZ = 0x00020000;
constexpr uint32_t FLG_ADDREG_TYPE_DWORD = 0x00010001;
constexpr uint32_t FLG_ADDREG_TYPE_NONE = 0x00020001;

// Each AddReg and DelReg line of the section names registry sections; their lines are
// "root, subkey, value name, flags, value..." (root HKLM, HKCU, HKCR, HKU or HKR, the
// relativeKeyRoot). owner, sourceRoot, copyFlags, the message handler and its context are not
// used. False with the error of the first line that failed; the other lines are still done.
bool SetupInstallFromInfSectionW(void* owner, InfHandle inf, const char16_t* section,
                                 uint32_t flags, RegKey relativeKeyRoot, const char16_t* sourceRoot,
                                 uint32_t copyFlags, void* msgHandler, void* context);

// AddService flags.
constexpr uint32_t SPSVCINST_TAGTOFRONT = 0x0001;
constexpr uint32_t SPSVCINST_ASSOCSERVICE = 0x0002;
constexpr uint32_t SPSVCINST_DELETEEVENTLOGENTRY = 0x0004;
constexpr uint32_t SPSVCINST_STOPSERVICE = 0x0200;

// The AddService lines ("name, flags, service section[, event-log section]") create the kernel
// driver or program services their sections describe (ServiceType, StartType, ErrorControl,
// ServiceBinary, DisplayName, LoadOrderGroup, Dependencies, StartName; AddReg lines there write
// below the service key, those of the event-log section below
// Services\EventLog\System\<name>). A service that exists already is left as it is and the
// answer is false with ERROR_SERVICE_EXISTS once every line has been done. DelService lines
// ("name[, flags]") stop the service when SPSVCINST_STOPSERVICE asks for it and delete it
// (with its event-log key when SPSVCINST_DELETEEVENTLOGENTRY is set); one that does not exist
// is no error. flags is not used.
bool SetupInstallServicesFromInfSectionW(InfHandle inf, const char16_t* section, uint32_t flags);

namespace detail {

// What the device installer (devinstall.cpp) reads of an open INF.
// The INF's own directory, ending with a separator; empty for an invalid handle.
std::u16string InfDirectory(InfHandle inf);
std::u16string InfPath(InfHandle inf);
// The text of a key of a section ([Version] "Provider", "DriverVer"); empty when absent.
std::u16string InfValue(InfHandle inf, const char16_t* section, const char16_t* key);
// The path of a directory id; empty for an unknown one.
std::u16string DirIdPath(InfHandle inf, int32_t dirId);
// Copies the files of every CopyFiles line of the section to their DestinationDirs entries,
// from the INF's directory. A file name that leaves its directory ("..", a drive or a rooted
// path) is refused. False when a file could not be copied.
bool CopyInfFiles(InfHandle inf, const char16_t* section);
// SetupInstallServicesFromInfSection that also reports the services of AddService lines with
// SPSVCINST_ASSOCSERVICE, in line order.
bool InstallServices(InfHandle inf, const char16_t* section,
                     std::vector<std::u16string>* associated);

}  // namespace detail

}  // namespace win
