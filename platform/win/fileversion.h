// File version resources. A file's version resource is a side file beside it,
// "<file>.version", a JSON object:
//
//   { "file_version": "1.3.2.7",            four 16-bit parts (or an array of four numbers)
//     "product_version": "1.3.2.7",         optional, default: the file version
//     "file_type": 3,                       optional VFT_* value, default VFT_UNKNOWN
//     "strings": { "CompanyName": "...", "ProductName": "...", "InternalName": "...", ... } }
//
// Strings are the US-English table ("040904B0"). CopyFile and DeleteFile (files.h) carry and
// remove the side file with the file, as Windows carries the resource inside it.
//
//   uint32_t ignored = 0;
//   uint32_t size = win::GetFileVersionInfoSize(path, &ignored);
//   std::vector<uint8_t> block(size);
//   win::GetFileVersionInfo(path, 0, size, block.data());
//   win::FixedFileInfo* fixed = nullptr; uint32_t length = 0;
//   win::VerQueryValue(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length);
//   major = fixed->fileVersionMS >> 16; minor = fixed->fileVersionMS & 0xFFFF;
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/win/error.h"

namespace win {

constexpr uint32_t VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr uint32_t VS_FFI_STRUCVERSION = 0x00010000;
constexpr uint32_t VOS_NT_WINDOWS32 = 0x00040004;
constexpr uint32_t VFT_UNKNOWN = 0;
constexpr uint32_t VFT_APP = 1;
constexpr uint32_t VFT_DLL = 2;
constexpr uint32_t VFT_DRV = 3;

struct FixedFileInfo {
    uint32_t signature;  // VS_FFI_SIGNATURE
    uint32_t strucVersion;
    uint32_t fileVersionMS;  // major << 16 | minor
    uint32_t fileVersionLS;  // build << 16 | revision
    uint32_t productVersionMS;
    uint32_t productVersionLS;
    uint32_t fileFlagsMask;
    uint32_t fileFlags;
    uint32_t fileOS;
    uint32_t fileType;
    uint32_t fileSubtype;
    uint32_t fileDateMS;
    uint32_t fileDateLS;
};
static_assert(sizeof(FixedFileInfo) == 52);

// The size of the file's version block; 0 with ERROR_FILE_NOT_FOUND (no file),
// ERROR_RESOURCE_TYPE_NOT_FOUND (no side file) or ERROR_INVALID_DATA (a malformed side file;
// the detail text says what is wrong). handle receives 0 and may be null.
uint32_t GetFileVersionInfoSize(const char* path, uint32_t* handle);
// Fills data with the block (ERROR_INSUFFICIENT_BUFFER when size is too small).
bool GetFileVersionInfo(const char* path, uint32_t handle, uint32_t size, void* data);
// subBlock "\" gives the FixedFileInfo; "\VarFileInfo\Translation" two 16-bit words
// (0x0409, 0x04B0); "\StringFileInfo\040904B0\<Name>" the text (8-bit; *length in characters
// with the terminator). Pointers point into the block. False when there is no such value.
bool VerQueryValue(const void* block, const char* subBlock, void** value, uint32_t* length);

// Wide forms; VerQueryValueW gives UTF-16 texts.
uint32_t GetFileVersionInfoSizeW(const char16_t* path, uint32_t* handle);
bool GetFileVersionInfoW(const char16_t* path, uint32_t handle, uint32_t size, void* data);
bool VerQueryValueW(const void* block, const char16_t* subBlock, void** value, uint32_t* length);

// Gives a file a version resource (writes its side file), for tools and tests that make
// driver files, programs and packages.
struct FileVersionRecord {
    uint16_t fileVersion[4] = {0, 0, 0, 0};
    uint16_t productVersion[4] = {0, 0, 0, 0};  // all 0: the file version
    uint32_t fileType = VFT_UNKNOWN;
    std::map<std::string, std::string> strings;
};
bool WriteFileVersionResource(const char* path, const FileVersionRecord& record);

// The side file of a Windows path ("<mapped path>.version").
std::string VersionSideFile(const char* path);

}  // namespace win
