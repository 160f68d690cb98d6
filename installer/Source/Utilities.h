// Free functions shared by the component's classes: module and host-program look-ups, language
// codes, process start, file and disk checks, operating-system feature tests, the PCI hardware-id
// text, date, time and temporary names, directory creation, text trimming and wrapping, option
// search and the console set-up. None of them logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "installer/Source/CStr.h"
#include "platform/win/handle.h"

constexpr size_t QTZ_MAX_PATH = 260;

void SetModuleInstance(const void* module);
const void* GetModuleInstance();
int ModuleDirectory(char16_t* out, size_t count);

int SystemLanguageCode(char16_t* out);  // out holds 3 characters
uint16_t LanguageIdFromCode(const char16_t* code);

int RunProcessAndWait(const char16_t* commandLine, const char16_t* directory, uint32_t* exitCode,
                      uint32_t timeoutMs);

int FileExists(const char16_t* path);
int PathExists(const char16_t* path);
uint64_t GetFreeDiskSpace(const char16_t* directory);

int IsTerminalServicesSuite();
int IsProductSuite(const char* suiteName);
int IsMiniNT();
int IsWmiServiceRunning(const char16_t* machineName);

void FormatPciHardwareId(CStr& out, const char16_t* packedId);

int GetHostModuleName(char16_t* out);  // out holds QTZ_MAX_PATH characters
int GetHostVersionText(char16_t* out, size_t size);
int GetDateTimeText(char16_t* out, size_t size);
int GetDateText(char16_t* out, size_t size);
int GetTimeText(char16_t* out, size_t size);
void MakeTempFileName(const char16_t* prefix, char16_t* out, size_t size);
void CreateDirectoryChain(const char16_t* path);
int WrapText(char16_t* out, size_t capacity, const char16_t* text, int width,
             const char16_t* separators);
char16_t* TrimRight(char16_t* text);
int FindOption(const char16_t* text, const char16_t* option);
bool AttachConsole();

// Windows-path helpers over the platform: expansion of %NAME% into at most capacity characters
// (0 when it does not fit), an environment variable, the host's command line, and the native
// path of a Windows path.
size_t ExpandEnvironmentText(const char16_t* text, char16_t* out, size_t capacity);
bool GetEnvironmentText(const char16_t* name, std::u16string* value);
std::u16string HostCommandLine();
std::string NativePath(const char16_t* windowsPath);

// A device opened by name; the destructor closes it.
class CDeviceHandle {
  public:
    CDeviceHandle() = default;
    ~CDeviceHandle() { Close(); }
    CDeviceHandle(const CDeviceHandle&) = delete;
    CDeviceHandle& operator=(const CDeviceHandle&) = delete;

    void Open(const char16_t* deviceName);
    bool IsValid() const;
    win::Handle GetHandle() const { return handle_; }
    void Close();
    int IoControl(uint32_t code, void* out, uint32_t outSize, void* in, uint32_t inSize);
    int IoControlEx(uint32_t code, void* out, uint32_t outSize, void* in, uint32_t inSize,
                    uint32_t* returned);

  private:
    win::Handle handle_ = win::INVALID_HANDLE_VALUE;
};
