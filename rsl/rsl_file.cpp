// Image files: their kinds, text EEPROM images, binary images and FLB files read into a caller's
// buffer, the SHA-256 check, the EEPROM user-settings file, image copies, the component package
// file and path helpers.
//
// Paths are split at either separator, so that native paths work as well as Windows paths.
#include "rsl/rsl_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "olm/src/olm.h"
#include "pax/src/pax.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "rsl/rsl_log.h"
#include "xvr/xvradapter.h"
#include "xvr/xvrflb.h"
#include "yrb/yrb.h"

namespace {

const char kUnit[] = "rsl_file";

constexpr size_t kSniffSize = 372;
// The part of a text line that messages show, and the longest text a hexadecimal word may have.
constexpr size_t kShownLine = 256;
constexpr size_t kWordText = 64;
// The digits of a whole word.
constexpr size_t kWordDigits = 4;
// A user-settings line of this many characters or more is no setting line.
constexpr size_t kSettingLine = 2000;
// The longest text image an EEPROM of N words can have: a line of this many characters (a line's
// read: the words, their blanks and a comment) for each word. A longer file is no image of it,
// whatever it holds, and is refused before it is read.
constexpr uint32_t kTextBytesPerWord = kSettingLine;

const char* LastSeparator(const char* path) {
    const char* back = std::strrchr(path, '\\');
    const char* slash = std::strrchr(path, '/');
    return back == nullptr ? slash : (slash == nullptr || back > slash ? back : slash);
}

bool FitsPattern(const char* name, const char* pattern) {
    size_t length = std::strlen(name);
    if (std::strlen(pattern) < length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

}  // namespace

std::FILE* RslOpenRegularFile(const char* path, const char* mode, bool* special) {
    if (special != nullptr) *special = false;
    if (path == nullptr) return nullptr;
    const std::string mapped = plat::MapPath(path);
    std::FILE* file = plat::OpenRegularFile(mapped, mode);
    struct stat st {};
    if (file == nullptr && special != nullptr && ::stat(mapped.c_str(), &st) == 0)
        *special = !S_ISREG(st.st_mode);
    return file;
}

uint32_t RslGetImageFileType(const char* path) {
    if (path == nullptr || path[0] == '\0') return RSL_FILE_TYPE_NONE;
    std::FILE* file = RslOpenRegularFile(path, "rb");
    if (file == nullptr) return RSL_FILE_TYPE_NONE;
    unsigned char head[kSniffSize] = {};
    size_t read = std::fread(head, 1, sizeof(head), file);
    std::fclose(file);
    auto at = [&](size_t i) { return i < read ? head[i] : 0; };
    auto lineEnd = [](unsigned char c) { return c == '\r' || c == '\n'; };
    if (lineEnd(at(0)) || at(0) == ';' || at(4) == ' ' || lineEnd(at(40))) return RSL_FILE_TYPE_EEP;
    if (read >= 3 && std::memcmp(head, "FLB", 3) == 0) return RSL_FILE_TYPE_FLB;
    return RSL_FILE_TYPE_BIN;
}

RSL_STATUS RslFindComponentPackageFile(const char* pattern, char* buffer, uint32_t capacity) {
    if (pattern == nullptr || buffer == nullptr || capacity == 0) return RSL_STATUS_FILE_ERROR;
    OLM_DIR_ENTRY* listing = nullptr;
    uint32_t count =
        OlmReadDirectorySorted(".\\", &listing, OLM_FILTER_ALL, OLM_SORT_NONE, nullptr);
    RSL_STATUS result = RSL_STATUS_FILE_ERROR;
    for (uint32_t i = 0; listing != nullptr && i < count; ++i) {
        const char* name = listing[i].Name;
        if (name == nullptr || !FitsPattern(name, pattern)) continue;
        std::snprintf(buffer, capacity, "%s", name);
        result = RSL_STATUS_SUCCESS;
        break;
    }
    OlmFreeDirectoryList(listing, count);
    return result;
}

const char* RslGetFileNameFromPath(const char* path) {
    if (path == nullptr) return nullptr;
    const char* separator = LastSeparator(path);
    return separator != nullptr ? separator + 1 : path;
}

RSL_STATUS RslGetDirectoryFromPath(const char* path, char* buffer, uint32_t capacity) {
    if (path == nullptr || buffer == nullptr || capacity == 0) return RSL_STATUS_BAD_ARGUMENT;
    const char* separator = LastSeparator(path);
    size_t length = separator != nullptr ? static_cast<size_t>(separator - path) + 1 : 0;
    if (length + 1 > capacity) return RSL_STATUS_BAD_ARGUMENT;
    std::memcpy(buffer, path, length);
    buffer[length] = '\0';
    return RSL_STATUS_SUCCESS;
}

// ---- Reading files ----------------------------------------------------------------------------

namespace {

std::FILE* OpenFile(const char* path, const char* mode) {
    return RslOpenRegularFile(path, mode);
}

// The length of an open file, false when it cannot be told or does not fit 32 bits.
bool FileLength(std::FILE* file, uint32_t* length) {
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    long end = std::ftell(file);
    if (end < 0 || static_cast<unsigned long>(end) > 0xFFFFFFFFul ||
        std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    *length = static_cast<uint32_t>(end);
    return true;
}

// The memory an image of the kind goes to, as the refusal of a longer file names it.
const char* MemoryOf(uint32_t kind) {
    switch (kind) {
        case RSL_IMAGE_KIND_EEPROM:
            return "EEPROM";
        case RSL_IMAGE_KIND_PHY_NVM:
            return "PHY NVM";
        case RSL_IMAGE_KIND_FLB_FILE:
            return "flash and PHY NVM together";
        default:
            return "NVM";
    }
}

void RefuseLonger(const char* path, uint32_t length, uint32_t limit, uint32_t kind) {
    RslDebugPrint(RSL_LEVEL_ERROR,
                  "Image file [%s] is longer (%u bytes) than the adapter's %s (%u bytes)\n", path,
                  static_cast<unsigned>(length), MemoryOf(kind), static_cast<unsigned>(limit));
}

// The whole file in a new block (free it with PaxFreeAllocatedMemory): 0, 103 or 104. A file
// longer than `limit` bytes (0: no limit), the most the memory of `kind` can take, is refused
// before it is read.
RSL_STATUS ReadWholeFile(const char* path, uint8_t** data, uint32_t* length, uint32_t limit = 0,
                         uint32_t kind = RSL_IMAGE_KIND_NVM) {
    std::FILE* file = OpenFile(path, "rb");
    if (file == nullptr) {
        RSL_TRACE(kUnit, "fopen error", RSL_STATUS_FILE_ERROR);
        RslDebugPrint(RSL_LEVEL_ERROR, "Can't open file (%s)\n", path);
        return RSL_STATUS_FILE_ERROR;
    }
    if (!FileLength(file, length)) {
        std::fclose(file);
        RSL_TRACE(kUnit, "ftell error", RSL_STATUS_FILE_ERROR);
        return RSL_STATUS_FILE_ERROR;
    }
    if (limit != 0 && *length > limit) {
        std::fclose(file);
        RefuseLonger(path, *length, limit, kind);
        return RSL_STATUS_FILE_ERROR;
    }
    // One byte more, so that an empty file still gets a block.
    *data = static_cast<uint8_t*>(PaxAllocateMemory(*length + 1, __FILE__, __LINE__));
    if (*data == nullptr) {
        std::fclose(file);
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    size_t read = std::fread(*data, 1, *length, file);
    std::fclose(file);
    if (read != *length) {
        PaxFreeAllocatedMemory(*data, __FILE__, __LINE__);
        *data = nullptr;
        RSL_TRACE(kUnit, "fread error", RSL_STATUS_FILE_ERROR);
        return RSL_STATUS_FILE_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}

void TraceArguments(const char* function) {
    RslDebugTrace("Incorrect function arguments (%s).\n", function);
}

bool IsLineEnd(int c) {
    return c == '\n' || c == '\r';
}

bool IsBlank(int c) {
    return c == ' ' || c == '\t';
}

// A text EEPROM image read word by word, whatever the length of its lines.
class TextImageReader {
  public:
    TextImageReader(std::FILE* file, const char* path) : file_(file), path_(path) {}

    // Stores each word (up to `capacity` of them; without a buffer it only counts, and stops
    // with 104 past `limit` words when that is not 0): 0 or 104.
    RSL_STATUS Read(uint16_t* words, uint32_t capacity, uint32_t* count, uint32_t limit = 0) {
        *count = 0;
        for (;;) {
            int c = std::fgetc(file_);
            bool ends = c == EOF || IsLineEnd(c) || IsBlank(c) || c == ';';
            // The file ends inside a word: it was cut short ("FF" of "FFFF").
            if (c == EOF && !wordTooLong_ && wordLength_ > 0 && wordLength_ < kWordDigits) {
                word_[wordLength_] = '\0';
                RslDebugPrint(RSL_LEVEL_ERROR,
                              "EEPROM image file [%s] ends inside a word ('%s' after %u whole "
                              "words): the file is cut short\n",
                              path_, word_, static_cast<unsigned>(*count));
                return RSL_STATUS_FILE_ERROR;
            }
            // A word longer than any word can be is refused at once: a file of one endless
            // "word" (NUL bytes, garbage) is not read to its end.
            if (!ends && !comment_ && wordLength_ >= kWordText && !IsBlank(c)) wordTooLong_ = true;
            if ((ends || wordTooLong_) && (wordLength_ > 0 || wordTooLong_)) {
                RSL_STATUS status = Store(words, capacity, count);
                if (status != RSL_STATUS_SUCCESS) return status;
                if (words == nullptr && limit != 0 && *count > limit) {
                    RslDebugPrint(RSL_LEVEL_ERROR,
                                  "Image file [%s] holds more words than the adapter's EEPROM "
                                  "(%u words)\n",
                                  path_, static_cast<unsigned>(limit));
                    return RSL_STATUS_FILE_ERROR;
                }
            }
            if (c == EOF) return RSL_STATUS_SUCCESS;
            if (IsLineEnd(c)) {
                lineLength_ = 0;
                comment_ = false;
                continue;
            }
            if (comment_) continue;
            if (c == ';') {
                comment_ = true;
                continue;
            }
            if (lineLength_ < kShownLine - 1) line_[lineLength_++] = static_cast<char>(c);
            if (IsBlank(c)) continue;
            if (wordLength_ < kWordText)
                word_[wordLength_++] = static_cast<char>(c);
            else
                wordTooLong_ = true;
        }
    }

  private:
    RSL_STATUS Store(uint16_t* words, uint32_t capacity, uint32_t* count) {
        word_[wordLength_] = '\0';
        line_[lineLength_] = '\0';
        char shown[kWordText + 1];
        std::memcpy(shown, word_, wordLength_ + 1);
        // Every word of an image has its four digits: a shorter one ("FF" before a line end)
        // is a word cut short, and taking it as 0x00FF would write a word the image never had.
        if (!wordTooLong_ && wordLength_ < kWordDigits) {
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "EEPROM image file [%s] holds a word that is not whole ('%s' after %u "
                          "whole words, a word has four digits): the file is cut short or "
                          "damaged\n",
                          path_, shown, static_cast<unsigned>(*count));
            wordLength_ = 0;
            return RSL_STATUS_FILE_ERROR;
        }
        uint16_t value = 0;
        RSL_STATUS status =
            wordTooLong_ ? RSL_STATUS_BAD_ARGUMENT : _RslStringToUint16(word_, &value);
        wordLength_ = 0;
        wordTooLong_ = false;
        if (status != RSL_STATUS_SUCCESS) {
            RslDebugTrace("\tWrong word\n");
            RslDebugTrace("\t\tFileLine: '%s'\n\tLineWord: '%s'\n\tEepromWord: '%d'\n", line_,
                          shown, static_cast<int>(*count));
            return RSL_STATUS_FILE_ERROR;
        }
        if (words != nullptr) {
            if (*count >= capacity) {
                RslDebugTrace("Image exceeds buffer size\n");
                return RSL_STATUS_FILE_ERROR;
            }
            words[*count] = value;
        }
        ++*count;
        return RSL_STATUS_SUCCESS;
    }

    std::FILE* file_;
    const char* path_;
    char line_[kShownLine] = {};
    size_t lineLength_ = 0;
    char word_[kWordText + 1] = {};
    size_t wordLength_ = 0;
    bool wordTooLong_ = false;
    bool comment_ = false;
};

// The next physical line of a user-settings file, cut at its comment and with its leading
// blanks and tabs removed; a line of kSettingLine - 1 characters or more comes back empty.
// False at the end of the file.
bool ReadSettingLine(std::FILE* file, char (&line)[kSettingLine]) {
    size_t length = 0;
    bool tooLong = false, comment = false, any = false;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        any = true;
        if (c == '\n') break;
        if (c == '\r' || comment) continue;
        if (c == ';') {
            comment = true;
            continue;
        }
        if (length < kSettingLine - 2)
            line[length++] = static_cast<char>(c);
        else
            tooLong = true;
    }
    line[tooLong ? 0 : length] = '\0';
    size_t start = 0;
    while (IsBlank(line[start])) ++start;
    std::memmove(line, line + start, std::strlen(line + start) + 1);
    return any;
}

// "[" ... "]": a setting line.
bool IsSettingLine(const char* line) {
    return line[0] == '[' && std::strchr(line, ']') != nullptr;
}

}  // namespace

RSL_STATUS _RslStringToUint16(char* text, uint16_t* value) {
    if (text == nullptr || value == nullptr || text[0] == '\0') return RSL_STATUS_BAD_ARGUMENT;
    OlmStringToUpper(text);
    uint32_t result = 0;
    for (uint32_t i = 0; text[i] != '\0'; ++i) {
        char c = text[i];
        if (!OlmIsHexDigit(c)) {
            RslDebugTrace("%d: char = %d\n", static_cast<int>(i), static_cast<int>(c));
            return RSL_STATUS_BAD_ARGUMENT;
        }
        result = result << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
        // More digits than a 16-bit word holds (leading zeros aside) are no 16-bit number.
        if (result > 0xFFFF) return RSL_STATUS_BAD_ARGUMENT;
    }
    *value = static_cast<uint16_t>(result);
    return RSL_STATUS_SUCCESS;
}

namespace {

// The readers below with the longest image the caller takes (bytes; 0: no limit), which a size
// query holds the file to before the image is read whole.
RSL_STATUS ReadEep(const char* path, void* buffer, uint32_t* size, uint32_t limit) {
    if (path == nullptr || size == nullptr) {
        TraceArguments("_RslReadImageFromEep");
        return RSL_STATUS_FILE_ERROR;
    }
    std::FILE* file = OpenFile(path, "r");
    if (file == nullptr) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Can't open file %s\n", path);
        return RSL_STATUS_FILE_ERROR;
    }
    // The file's length first: one far longer than any text image of the adapter's EEPROM
    // (an image followed by gigabytes of anything) is refused without reading it.
    uint32_t length = 0;
    const uint64_t longest = uint64_t{limit / 2} * kTextBytesPerWord;
    if (limit != 0 && (!FileLength(file, &length) || length > longest)) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "EEPROM image file [%s] is longer than any text image of the adapter's "
                      "EEPROM (%u words) can be\n",
                      path, static_cast<unsigned>(limit / 2));
        std::fclose(file);
        return RSL_STATUS_FILE_ERROR;
    }
    uint32_t count = 0;
    TextImageReader reader(file, path);
    RSL_STATUS status = reader.Read(static_cast<uint16_t*>(buffer), *size / 2, &count, limit / 2);
    std::fclose(file);
    if (status == RSL_STATUS_SUCCESS) *size = count * 2;
    return status;
}

RSL_STATUS ReadBin(const char* path, void* buffer, uint32_t* size, uint32_t limit, uint32_t kind) {
    if (path == nullptr || size == nullptr) {
        TraceArguments("_RslReadImageFromBin");
        return RSL_STATUS_FILE_ERROR;
    }
    std::FILE* file = OpenFile(path, "rb");
    if (file == nullptr) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Can't open file %s\n", path);
        return RSL_STATUS_FILE_ERROR;
    }
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (buffer != nullptr) {
        *size = static_cast<uint32_t>(std::fread(buffer, 1, *size, file));
        if (std::ferror(file)) status = RSL_STATUS_FILE_ERROR;
    } else if (!FileLength(file, size)) {
        status = RSL_STATUS_FILE_ERROR;
    } else if (limit != 0 && *size > limit) {
        RefuseLonger(path, *size, limit, kind);
        status = RSL_STATUS_FILE_ERROR;
    }
    std::fclose(file);
    return status;
}

}  // namespace

RSL_STATUS _RslReadImageFromEep(PaxAdapterHandle /*adapter*/, const char* path, void* buffer,
                                uint32_t* size) {
    return ReadEep(path, buffer, size, 0);
}

RSL_STATUS _RslReadImageFromBin(PaxAdapterHandle /*adapter*/, const char* path, void* buffer,
                                uint32_t* size) {
    return ReadBin(path, buffer, size, 0, RSL_IMAGE_KIND_NVM);
}

RSL_STATUS _RslReadImageFromFlb(PaxAdapterHandle adapter, const char* path, uint32_t kind,
                                uint16_t phyId, void* buffer, uint32_t* size) {
    if (path == nullptr || size == nullptr) {
        TraceArguments(__func__);
        return RSL_STATUS_FILE_ERROR;
    }
    std::FILE* file = OpenFile(path, "rb");
    if (file == nullptr) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Can't open file %s\n", path);
        return RSL_STATUS_FILE_ERROR;
    }
    std::fclose(file);
    uint8_t* contents = nullptr;
    uint32_t length = 0;
    // A PHY NVM image is taken out of a file no longer than what the adapter can hold; NVM
    // images keep their own bound (the image in the file, held to the flash by the caller).
    const uint32_t limit =
        kind == RSL_IMAGE_KIND_PHY_NVM ? _RslImageLimit(adapter, RSL_IMAGE_KIND_FLB_FILE) : 0;
    RSL_STATUS status = ReadWholeFile(path, &contents, &length, limit, RSL_IMAGE_KIND_FLB_FILE);
    if (status != RSL_STATUS_SUCCESS) return status;

    XVR_DEVICE_ID id = {};
    PaxPciIdRecord ids = {};
    if (XvrGet4PartDeviceId(adapter, &id) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "XvrGet4PartDeviceId error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        status = RSL_STATUS_DEVICE_ACCESS_ERROR;
    } else if (PaxGetVendorInformation(adapter, &ids) != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "PaxGetVendorInformation error", RSL_STATUS_DEVICE_ACCESS_ERROR);
        status = RSL_STATUS_DEVICE_ACCESS_ERROR;
    } else if (kind == RSL_IMAGE_KIND_EEPROM || kind == RSL_IMAGE_KIND_NVM) {
        uint32_t image = XvrGetNvmImageSize(id, ids.RevisionId, contents, length);
        if (image == 0) {
            RSL_TRACE(kUnit, "XvrGetNvmImageSize error", RSL_STATUS_IMAGE_DOES_NOT_FIT);
            status = RSL_STATUS_IMAGE_DOES_NOT_FIT;
        } else if (buffer != nullptr && XvrReadNvmFromFlb(id, ids.RevisionId, contents, length,
                                                          buffer, *size) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "XvrReadNvmFromFlb error", RSL_STATUS_IMAGE_DOES_NOT_FIT);
            status = RSL_STATUS_IMAGE_DOES_NOT_FIT;
        } else {
            *size = image;
        }
    } else if (kind == RSL_IMAGE_KIND_PHY_NVM) {
        uint16_t phy = phyId;
        uint32_t image = XvrGetPhyNvmImageSize(id, ids.RevisionId, &phy, contents, length);
        phy = phyId;
        if (image == 0) {
            RSL_TRACE(kUnit, "XvrGetPhyNvmImageSize error", RSL_STATUS_IMAGE_DOES_NOT_FIT);
            status = RSL_STATUS_IMAGE_DOES_NOT_FIT;
        } else if (buffer != nullptr &&
                   XvrReadPhyNvmFromFlb(id, ids.RevisionId, &phy, contents, length, buffer,
                                        *size) != PAX_SUCCESS) {
            RSL_TRACE(kUnit, "XvrReadPhyNvmFromFlb error", RSL_STATUS_IMAGE_DOES_NOT_FIT);
            status = RSL_STATUS_IMAGE_DOES_NOT_FIT;
        } else {
            *size = image;
        }
    }
    PaxFreeAllocatedMemory(contents, __FILE__, __LINE__);
    return status;
}

namespace {

RSL_STATUS ReadImage(PaxAdapterHandle adapter, const char* path, uint32_t kind, void* buffer,
                     uint32_t* size, uint32_t limit);

}  // namespace

uint32_t _RslImageLimit(PaxAdapterHandle adapter, uint32_t kind) {
    if (adapter == nullptr) return 0;
    if (kind == RSL_IMAGE_KIND_NVM) {
        uint32_t bytes = 0;
        return PaxGetFlashSize(adapter, &bytes) == PAX_SUCCESS ? bytes : 0;
    }
    if (kind == RSL_IMAGE_KIND_EEPROM) {
        uint32_t words = 0;
        return PaxGetEepromSize(adapter, &words) == PAX_SUCCESS && words < 0x80000000u ? 2 * words
                                                                                       : 0;
    }
    if (kind == RSL_IMAGE_KIND_PHY_NVM) {
        uint32_t bytes = 0;
        const uint32_t type = PaxGetPhyNvmType(adapter);
        const PaxStatus status = type == PAX_PHY_NVM_EEPROM  ? PaxGetPhyEepromSize(adapter, &bytes)
                                 : type == PAX_PHY_NVM_FLASH ? PaxGetPhyFlashSize(adapter, &bytes)
                                                             : PAX_NOT_IMPLEMENTED;
        return status == PAX_SUCCESS ? bytes : 0;
    }
    if (kind == RSL_IMAGE_KIND_OPTION_ROM || kind == RSL_IMAGE_KIND_FLB_FILE) {
        // Whatever an FLB file carries for the adapter goes into its flash (the option ROM, its
        // NVM image) or its PHY NVM; the file also carries rules, versions, signatures and other
        // devices' images, so the option-ROM area alone does not bound it: the option ROM built
        // from it is held to that area when it is written.
        const uint64_t flash = _RslImageLimit(adapter, RSL_IMAGE_KIND_NVM);
        if (flash == 0) return 0;
        const uint64_t all = flash + _RslImageLimit(adapter, RSL_IMAGE_KIND_PHY_NVM);
        return all > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(all);
    }
    return 0;
}

RSL_STATUS _RslReadImageBuffer(PaxAdapterHandle adapter, const char* path, uint32_t kind,
                               uint8_t** buffer, uint32_t* size) {
    if (buffer == nullptr || size == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    *buffer = nullptr;
    *size = 0;
    RSL_STATUS status =
        ReadImage(adapter, path, kind, nullptr, size, _RslImageLimit(adapter, kind));
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslReadImageFromFile error", status);
        return status;
    }
    auto* data = static_cast<uint8_t*>(PaxAllocateMemory(*size == 0 ? 1 : *size, kUnit, __LINE__));
    if (data == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    status = _RslReadImageFromFile(adapter, path, kind, data, size);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "_RslReadImageFromFile error", status);
        PaxFreeAllocatedMemory(data, kUnit, __LINE__);
        *size = 0;
        return status;
    }
    *buffer = data;
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS _RslReadImageFromFile(PaxAdapterHandle adapter, const char* path, uint32_t kind,
                                 void* buffer, uint32_t* size) {
    return ReadImage(adapter, path, kind, buffer, size, 0);
}

namespace {

RSL_STATUS ReadImage(PaxAdapterHandle adapter, const char* path, uint32_t kind, void* buffer,
                     uint32_t* size, uint32_t limit) {
    if (path == nullptr || size == nullptr || kind == 0) {
        TraceArguments("_RslReadImageFromFile");
        return RSL_STATUS_FILE_ERROR;
    }
    uint32_t type = RslGetImageFileType(path);
    if (type == RSL_FILE_TYPE_NONE) {
        RslDebugTrace("Unknown type of image file\n");
        return RSL_STATUS_FILE_ERROR;
    }
    if (kind == RSL_IMAGE_KIND_EEPROM && type == RSL_FILE_TYPE_BIN) {
        RslDebugTrace(
            "Image file type (%d) and requested image type (%d) are in conflict. Nevertheless "
            "trying to read EEPROM.\n",
            static_cast<int>(type), static_cast<int>(kind));
        type = RSL_FILE_TYPE_EEP;
    } else if ((kind == RSL_IMAGE_KIND_NVM || kind == RSL_IMAGE_KIND_PHY_NVM) &&
               type == RSL_FILE_TYPE_EEP) {
        RslDebugTrace(
            "Image file type (%d) and requested image type (%d) are in conflict. Nevertheless "
            "trying to read NVM.\n",
            static_cast<int>(type), static_cast<int>(kind));
        type = RSL_FILE_TYPE_BIN;
    } else if (kind == RSL_IMAGE_KIND_OPTION_ROM && type != RSL_FILE_TYPE_FLB) {
        RslDebugTrace("File %s is not a FLB file.\n", path);
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "OROM image file [%s] is not an FLB file (an FLB file begins with "
                      "\"FLB\")\n",
                      path);
        return RSL_STATUS_FILE_ERROR;
    }

    RSL_STATUS status = RSL_STATUS_SUCCESS;
    if (type == RSL_FILE_TYPE_FLB && (kind == RSL_IMAGE_KIND_EEPROM || kind == RSL_IMAGE_KIND_NVM ||
                                      kind == RSL_IMAGE_KIND_PHY_NVM)) {
        status = _RslReadImageFromFlb(adapter, path, kind, 0, buffer, size);
        if (status == RSL_STATUS_IMAGE_DOES_NOT_FIT)
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "FLB file doesn't contain NVM image for specified device.\n");
        if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "_RslReadNvmImageFromFlb error", status);
        if (status == RSL_STATUS_SUCCESS && buffer == nullptr && limit != 0 && *size > limit) {
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "The image of FLB file [%s] is longer (%u bytes) than the adapter's %s "
                          "(%u bytes)\n",
                          path, static_cast<unsigned>(*size), MemoryOf(kind),
                          static_cast<unsigned>(limit));
            status = RSL_STATUS_FILE_ERROR;
        }
    } else if (type == RSL_FILE_TYPE_EEP) {
        status = ReadEep(path, buffer, size, buffer == nullptr ? limit : 0);
        if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "_RslReadImageFromEep error", status);
    } else {
        status = ReadBin(path, buffer, size, buffer == nullptr ? limit : 0,
                         kind == RSL_IMAGE_KIND_OPTION_ROM ? RSL_IMAGE_KIND_FLB_FILE : kind);
        if (status != RSL_STATUS_SUCCESS) RSL_TRACE(kUnit, "_RslReadImageFromBin error", status);
    }
    return status == RSL_STATUS_SUCCESS ? RSL_STATUS_SUCCESS : RSL_STATUS_FILE_ERROR;
}

}  // namespace

// ---- EEPROM user settings -------------------------------------------------------------------

void* _RslAllocArrayBuffer(const char* path, uint32_t fileType, uint32_t entrySize,
                           uint32_t* byteSize) {
    if (path == nullptr) {
        RSL_TRACE(kUnit, "FileName error", RSL_STATUS_BAD_ARGUMENT);
        return nullptr;
    }
    if (byteSize == nullptr || entrySize == 0) {
        RSL_TRACE(kUnit, "BufferSize error", RSL_STATUS_BAD_ARGUMENT);
        return nullptr;
    }
    if (fileType != RSL_FILE_TYPE_USER_SETTINGS) {
        RSL_TRACE(kUnit, "FileType error", RSL_STATUS_BAD_ARGUMENT);
        return nullptr;
    }
    *byteSize = 0;
    std::FILE* file = OpenFile(path, "r");
    if (file == nullptr) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Can't open file: %s\n", path);
        return nullptr;
    }
    char line[kSettingLine];
    uint32_t count = 0;
    while (ReadSettingLine(file, line)) count += IsSettingLine(line) ? 1 : 0;
    std::fclose(file);
    if (count == 0 || count > 0xFFFFFFFFu / entrySize) return nullptr;
    void* buffer = PaxAllocateMemory(count * entrySize, __FILE__, __LINE__);
    if (buffer != nullptr) *byteSize = count * entrySize;
    return buffer;
}

RSL_STATUS _RslReadUserSettingsFromFile(const char* path, RSL_EEPROM_SETTING* entries,
                                        uint32_t capacity, uint32_t* count) {
    if (path == nullptr || entries == nullptr || count == nullptr) {
        TraceArguments(__func__);
        return RSL_STATUS_BAD_ARGUMENT;
    }
    *count = 0;
    std::FILE* file = OpenFile(path, "r");
    if (file == nullptr) {
        RslDebugPrint(RSL_LEVEL_ERROR, "Can't open file\n");
        return RSL_STATUS_FILE_ERROR;
    }
    char line[kSettingLine];
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    while (*count < capacity && ReadSettingLine(file, line)) {
        if (!IsSettingLine(line)) continue;
        char* close = std::strchr(line, ']');
        char* colon = std::strchr(close, ':');
        if (colon == nullptr) continue;
        char* value = colon + 1;
        while (IsBlank(*value) || *value == ':') ++value;
        size_t valueLength = std::strcspn(value, " \t:");
        if (valueLength == 0) continue;
        value[valueLength] = '\0';
        *close = '\0';
        RSL_EEPROM_SETTING entry = {};
        status = _RslStringToUint16(line + 1, &entry.Address);
        if (status == RSL_STATUS_SUCCESS) status = _RslStringToUint16(value, &entry.Value);
        if (status != RSL_STATUS_SUCCESS) {
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "Can't convert string to UINT16 (_RslStringToUint16 error).\n");
            break;
        }
        entries[(*count)++] = entry;
    }
    std::fclose(file);
    return status;
}

// ---- Hash, copies, existence ------------------------------------------------------------------

RSL_STATUS RslVerifyFileShaHash(const char* path, const char* hash) {
    return _RslVerifyFileShaHashWithin(path, hash, 0, RSL_IMAGE_KIND_NVM);
}

RSL_STATUS _RslVerifyFileShaHashWithin(const char* path, const char* hash, uint32_t limit,
                                       uint32_t kind) {
    if (path == nullptr || hash == nullptr) {
        TraceArguments("RslVerifyFileShaHash");
        return RSL_STATUS_FILE_ERROR;
    }
    uint8_t* contents = nullptr;
    uint32_t length = 0;
    RSL_STATUS status = ReadWholeFile(path, &contents, &length, limit, kind);
    if (status != RSL_STATUS_SUCCESS) return status;
    uint8_t digest[32];
    PaxStatus hashed = _YrbEncryptSha256(contents, length, digest);
    PaxFreeAllocatedMemory(contents, __FILE__, __LINE__);
    if (hashed != PAX_SUCCESS) {
        RSL_TRACE(kUnit, "_YrbEncryptSha256 error", hashed);
        return RSL_STATUS_HASH_MISMATCH;
    }
    _YrbSwapByteOrderInPlace(digest, sizeof(digest));

    if (std::strlen(hash) != RSL_SHA256_TEXT_LENGTH || !OlmIsHexString(hash) ||
        (hash[1] == 'x' || hash[1] == 'X')) {
        RSL_TRACE(kUnit, "string length incorrect", RSL_STATUS_HASH_MISMATCH);
        return RSL_STATUS_HASH_MISMATCH;
    }
    uint8_t passed[32];
    for (uint32_t i = 0; i < sizeof(passed); ++i)
        passed[i] = static_cast<uint8_t>(OlmHexSubstringToUint64(hash + 2 * i, 2));
    if (std::memcmp(passed, digest, sizeof(digest)) == 0) return RSL_STATUS_SUCCESS;

    RslDebugPrint(RSL_LEVEL_WARNING, "SHA256 doesn't match:\n");
    char text[2 * sizeof(digest) + 1];
    auto hex = [&](const uint8_t* bytes) {
        for (uint32_t i = 0; i < sizeof(digest); ++i)
            std::snprintf(text + 2 * i, 3, "%02X", bytes[i]);
        return text;
    };
    RslDebugPrint(RSL_LEVEL_INFO, "  passed:     ");
    RslDebugPrint(RSL_LEVEL_PLAIN, "%s\n", hex(passed));
    RslDebugPrint(RSL_LEVEL_INFO, "  calculated: ");
    RslDebugPrint(RSL_LEVEL_PLAIN, "%s\n", hex(digest));
    return RSL_STATUS_HASH_MISMATCH;
}

RSL_STATUS _RslSaveImage(const char* path, const void* data, uint32_t count) {
    std::FILE* file =
        path != nullptr && (data != nullptr || count == 0) ? OpenFile(path, "wb") : nullptr;
    if (file == nullptr) {
        RSL_TRACE(kUnit, "open error", RSL_STATUS_FILE_ERROR);
        return RSL_STATUS_FILE_ERROR;
    }
    bool written = std::fwrite(data, 1, count, file) == count;
    if (std::fclose(file) != 0 || !written) {
        RSL_TRACE(kUnit, "write error", RSL_STATUS_FILE_ERROR);
        return RSL_STATUS_FILE_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}

uint32_t RslFileExists(const char* path) {
    if (path == nullptr || path[0] == '\0') return 1;
    bool special = false;
    std::FILE* file = RslOpenRegularFile(path, "rb", &special);
    if (special) RslDebugPrint(RSL_LEVEL_ERROR, "'%s' is not a regular file\n", path);
    if (file == nullptr) return 0;
    std::fclose(file);
    return 1;
}
