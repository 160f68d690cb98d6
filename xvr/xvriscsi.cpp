// iSCSI boot block, port settings, FCoE boot targets and their text and number helpers.
#include "xvr/xvriscsi.h"

#include <cstdio>
#include <cstring>

#include "pax/src/pax.h"
#include "xvr/xvrsanmac.h"

namespace {

constexpr uint32_t kMinimumPointer = 64;
constexpr uint32_t kInitiatorNameWord = 3;
constexpr uint32_t kPrebootVersionWord = 131;
constexpr uint32_t kFcoeTableOffset[2] = {370, 672};
constexpr uint32_t kFcoeEntryBytes = 16;
constexpr uint32_t kFcoeEntriesAt = 8;
constexpr uint16_t kModeMask = 0x000C;

// ---- Quiet EEPROM access ------------------------------------------------------------------------

// The EEPROM class of the debug print shows every word read or written; a port block holds the
// CHAP secrets, so that class is off while one is moved.
class QuietEeprom {
  public:
    QuietEeprom() {
        pushed_ =
            PaxPushDebugMask(0, PaxGetDebugMask() & ~PAX_DEBUG_EEPROM, &index_, 0) == PAX_SUCCESS;
        secondary_ = PaxGetSecondaryLogMask();
        if ((secondary_ & PAX_DEBUG_EEPROM) != 0)
            PaxSetSecondaryLogMask(secondary_ & ~PAX_DEBUG_EEPROM);
    }
    ~QuietEeprom() {
        if ((secondary_ & PAX_DEBUG_EEPROM) != 0) PaxSetSecondaryLogMask(secondary_);
        if (pushed_) PaxPopDebugMask(0, index_);
    }
    QuietEeprom(const QuietEeprom&) = delete;
    QuietEeprom& operator=(const QuietEeprom&) = delete;
    bool ok() const { return pushed_; }

  private:
    uint32_t index_ = 0;
    uint32_t secondary_ = 0;
    bool pushed_ = false;
};

// ---- The kept port block ------------------------------------------------------------------------

struct PortBlockCache {
    bool valid;
    PaxAdapterHandle adapter;
    uint8_t port;
    uint8_t block[XVR_ISCSI_PORT_BYTES];
};
PortBlockCache g_cache;

void Forget() {
    std::memset(&g_cache, 0, sizeof(g_cache));
}

uint16_t Load16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void Store16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

void Store32(uint8_t* p, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t PointerWordOf(const XVR_SUPPORT_CONTEXT* context) {
    switch (context->Kind) {
        case XVR_KIND_GIGABIT:
            return XVR_WORD_ISCSI_POINTER_1G;
        case XVR_KIND_10G:
        case XVR_KIND_40G:
            return XVR_WORD_ISCSI_POINTER_10G;
        default:
            return 0;
    }
}

// The block's pointer when the block is usable for the context's port.
bool UsableBlock(const XVR_SUPPORT_CONTEXT* context, uint16_t* pointer) {
    const uint32_t word = PointerWordOf(context);
    uint16_t base = 0, signature = 0, length = 0;
    if (word == 0 || XvrReadSupportWord(context, word, &base) != XVR_SUPPORT_OK || base == 0x0000 ||
        base == 0xFFFF || base < kMinimumPointer ||
        XvrReadSupportWord(context, base, &signature) != XVR_SUPPORT_OK ||
        signature != XVR_ISCSI_SIGNATURE ||
        XvrReadSupportWord(context, base + 1u, &length) != XVR_SUPPORT_OK)
        return false;
    // Each length holds the header and the blocks of so many ports.
    const uint32_t ports = length == 900 ? 1 : length == 1504 ? 2 : length == 2712 ? 4 : 0;
    if (context->Port >= ports) return false;
    *pointer = base;
    return true;
}

uint32_t ReadPortBlock(const XVR_SUPPORT_CONTEXT* context, uint8_t block[XVR_ISCSI_PORT_BYTES],
                       bool useKept) {
    if (context == nullptr || block == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    if (useKept && g_cache.valid && g_cache.adapter == context->Adapter &&
        g_cache.port == context->Port) {
        std::memcpy(block, g_cache.block, XVR_ISCSI_PORT_BYTES);
        return XVR_SUPPORT_OK;
    }
    uint16_t address = 0;
    if (XvrGetIscsiPortBlockAddress(context, &address) != XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    uint16_t words[XVR_ISCSI_PORT_WORDS];
    {
        QuietEeprom quiet;
        if (!quiet.ok() ||
            XvrReadSupportWords(context, address, XVR_ISCSI_PORT_WORDS, words) != XVR_SUPPORT_OK)
            return XVR_SUPPORT_ACCESS_FAILED;
    }
    for (uint32_t i = 0; i < XVR_ISCSI_PORT_WORDS; ++i) Store16(block + 2 * i, words[i]);
    g_cache.valid = true;
    g_cache.adapter = context->Adapter;
    g_cache.port = context->Port;
    std::memcpy(g_cache.block, block, XVR_ISCSI_PORT_BYTES);
    std::memset(words, 0, sizeof(words));
    return XVR_SUPPORT_OK;
}

// A setter: the value was checked; read the block afresh, change it, write it back. The kept
// block is not used here: were the EEPROM written since by another way (an image, another
// program), a setter would write the old settings of every other field back over the new.
template <typename Change>
uint32_t ModifyPortBlock(const XVR_SUPPORT_CONTEXT* context, Change change) {
    if (context == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint8_t block[XVR_ISCSI_PORT_BYTES];
    uint32_t result = ReadPortBlock(context, block, false);
    if (result == XVR_SUPPORT_OK) {
        change(block);
        result = XvrWriteIscsiPortSettings(context, block);
    }
    std::memset(block, 0, sizeof(block));
    return result;
}

bool IsNameCharacter(char c) {
    return c == '-' || c == '.' || c == ':' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z');
}

size_t BoundedLength(const char* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != '\0') ++n;
    return n;
}

// A text field of the block: cleared over its width, then the text.
uint32_t SetTextField(const XVR_SUPPORT_CONTEXT* context, uint32_t offset, uint32_t width,
                      const char* text, size_t minimum) {
    if (context == nullptr || text == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    const size_t length = BoundedLength(text, width);
    if (length >= width || !XvrIsNameText(text) || (length != 0 && length < minimum))
        return XVR_SUPPORT_BAD_ARGUMENT;
    return ModifyPortBlock(context, [&](uint8_t* block) {
        std::memset(block + offset, 0, width);
        std::memcpy(block + offset, text, length);
    });
}

uint32_t GetTextField(const XVR_SUPPORT_CONTEXT* context, uint32_t offset, uint32_t width,
                      char* text, uint32_t size) {
    if (context == nullptr || text == nullptr || size == 0) return XVR_SUPPORT_BAD_ARGUMENT;
    std::memset(text, 0, size);
    uint8_t block[XVR_ISCSI_PORT_BYTES];
    uint32_t result = ReadPortBlock(context, block, true);
    if (result != XVR_SUPPORT_OK) return result;
    const char* field = reinterpret_cast<const char*>(block + offset);
    const size_t length = block[offset] == 0xFF ? 0 : BoundedLength(field, width);
    if (length + 1 > size)
        result = XVR_SUPPORT_BAD_ARGUMENT;
    else
        std::memcpy(text, field, length);
    std::memset(block, 0, sizeof(block));
    return result;
}

uint32_t SetAddressField(const XVR_SUPPORT_CONTEXT* context, uint32_t offset, const char* text,
                         bool mask) {
    if (context == nullptr || text == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    if (BoundedLength(text, XVR_IPV4_TEXT_SIZE) >= XVR_IPV4_TEXT_SIZE || !XvrIsIpv4Text(text) ||
        (mask && !XvrIsSubnetMaskText(text)))
        return XVR_SUPPORT_BAD_ARGUMENT;
    const uint32_t address = XvrTextToIpv4(text);
    return ModifyPortBlock(context, [&](uint8_t* block) { Store32(block + offset, address); });
}

uint32_t GetAddressField(const XVR_SUPPORT_CONTEXT* context, uint32_t offset, char* text) {
    if (context == nullptr || text == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint8_t block[XVR_ISCSI_PORT_BYTES];
    uint32_t result = ReadPortBlock(context, block, true);
    if (result == XVR_SUPPORT_OK) XvrIpv4ToText(Load32(block + offset), text);
    std::memset(block, 0, sizeof(block));
    return result;
}

uint32_t GetFlagWord(const XVR_SUPPORT_CONTEXT* context, uint16_t* flags) {
    uint8_t block[XVR_ISCSI_PORT_BYTES];
    uint32_t result = ReadPortBlock(context, block, true);
    if (result == XVR_SUPPORT_OK) *flags = Load16(block + XVR_ISCSI_FLAGS);
    std::memset(block, 0, sizeof(block));
    return result;
}

template <typename Change>
uint32_t ModifyFlagWord(const XVR_SUPPORT_CONTEXT* context, Change change) {
    return ModifyPortBlock(context, [&](uint8_t* block) {
        Store16(block + XVR_ISCSI_FLAGS, change(Load16(block + XVR_ISCSI_FLAGS)));
    });
}

uint32_t GetFlagBit(const XVR_SUPPORT_CONTEXT* context, uint16_t bit) {
    if (context == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint16_t flags = 0;
    return GetFlagWord(context, &flags) == XVR_SUPPORT_OK && (flags & bit) != 0 ? 1 : 0;
}

uint32_t SetFlagBit(const XVR_SUPPORT_CONTEXT* context, uint16_t bit, bool flag) {
    return ModifyFlagWord(context, [&](uint16_t flags) {
        return static_cast<uint16_t>(flag ? flags | bit : flags & ~bit);
    });
}

uint32_t AuthenticationMode(const XVR_SUPPORT_CONTEXT* context, uint32_t* mode) {
    uint16_t flags = 0;
    uint32_t result = GetFlagWord(context, &flags);
    if (result == XVR_SUPPORT_OK) *mode = (flags & kModeMask) >> 2;
    return result;
}

// ---- FCoE tables --------------------------------------------------------------------------------

uint32_t FcoeTableAddress(const XVR_SUPPORT_CONTEXT* context, uint32_t* address) {
    if (context == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint16_t capability = 0, pointer = 0, signature = 0;
    if (XvrReadSupportWord(context, XVR_WORD_BOOT_CAPABILITY, &capability) != XVR_SUPPORT_OK ||
        XvrReadSupportWord(context, XVR_WORD_ISCSI_POINTER_10G, &pointer) != XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    if ((capability & XVR_BOOT_CAPABILITY_FCOE_BIT) == 0 || pointer == 0x0000 ||
        pointer == 0xFFFF || context->Port > 1)
        return XVR_SUPPORT_BAD_ARGUMENT;
    if (XvrReadSupportWord(context, pointer, &signature) != XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    if (signature != XVR_ISCSI_SIGNATURE) return XVR_SUPPORT_BAD_ARGUMENT;
    *address = pointer + kFcoeTableOffset[context->Port];
    return XVR_SUPPORT_OK;
}

uint8_t* Entry(uint16_t table[XVR_FCOE_TABLE_WORDS], uint32_t entry) {
    return reinterpret_cast<uint8_t*>(table) + kFcoeEntriesAt + (entry - 1) * kFcoeEntryBytes;
}

bool IsEntry(uint32_t entry) {
    return entry >= 1 && entry <= 4;
}

// Entry field offsets.
constexpr uint32_t kEntryValue = 8;
constexpr uint32_t kEntryVlan = 10;
constexpr uint32_t kEntryOrder = 12;

template <typename Change>
uint32_t ModifyFcoeTable(const XVR_SUPPORT_CONTEXT* context, Change change) {
    uint16_t table[XVR_FCOE_TABLE_WORDS];
    uint32_t result = XvrReadFcoeTargetTable(context, table);
    if (result != XVR_SUPPORT_OK) return result;
    change(table);
    return XvrWriteFcoeTargetTable(context, table);
}

uint32_t GetEntryWord(const XVR_SUPPORT_CONTEXT* context, uint32_t entry, uint32_t offset,
                      uint16_t* value) {
    if (!IsEntry(entry) || value == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint16_t table[XVR_FCOE_TABLE_WORDS];
    uint32_t result = XvrReadFcoeTargetTable(context, table);
    if (result == XVR_SUPPORT_OK) *value = Load16(Entry(table, entry) + offset);
    return result;
}

uint32_t SetEntryWord(const XVR_SUPPORT_CONTEXT* context, uint32_t entry, uint32_t offset,
                      uint16_t value) {
    if (!IsEntry(entry)) return XVR_SUPPORT_BAD_ARGUMENT;
    return ModifyFcoeTable(context,
                           [&](uint16_t* table) { Store16(Entry(table, entry) + offset, value); });
}

}  // namespace

// ---- Block access -------------------------------------------------------------------------------

bool XvrIsIscsiBlockValid(const XVR_SUPPORT_CONTEXT* context) {
    uint16_t pointer = 0;
    return context != nullptr && UsableBlock(context, &pointer);
}

uint32_t XvrGetIscsiBlockBase(const XVR_SUPPORT_CONTEXT* context, uint16_t* base) {
    if (context == nullptr || base == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint16_t capability = 0, pointer = 0;
    if (XvrReadSupportWord(context, XVR_WORD_BOOT_CAPABILITY, &capability) != XVR_SUPPORT_OK ||
        (capability & XVR_BOOT_CAPABILITY_ISCSI_BIT) == 0 || !UsableBlock(context, &pointer))
        return XVR_SUPPORT_ACCESS_FAILED;
    *base = pointer;
    return XVR_SUPPORT_OK;
}

uint32_t XvrGetIscsiPortBlockAddress(const XVR_SUPPORT_CONTEXT* context, uint16_t* address) {
    uint16_t base = 0;
    uint32_t result = XvrGetIscsiBlockBase(context, &base);
    if (result != XVR_SUPPORT_OK) return result;
    if (address == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    *address =
        static_cast<uint16_t>(base + XVR_ISCSI_HEADER_WORDS + context->Port * XVR_ISCSI_PORT_WORDS);
    return XVR_SUPPORT_OK;
}

uint32_t XvrReadIscsiHeader(const XVR_SUPPORT_CONTEXT* context, uint16_t header[148]) {
    uint16_t base = 0;
    if (header == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint32_t result = XvrGetIscsiBlockBase(context, &base);
    if (result != XVR_SUPPORT_OK) return result;
    return XvrReadSupportWords(context, base, XVR_ISCSI_HEADER_WORDS, header) == XVR_SUPPORT_OK
               ? XVR_SUPPORT_OK
               : XVR_SUPPORT_ACCESS_FAILED;
}

uint32_t XvrReadIscsiPortSettings(const XVR_SUPPORT_CONTEXT* context, uint8_t block[604]) {
    return ReadPortBlock(context, block, true);
}

uint32_t XvrWriteIscsiPortSettings(const XVR_SUPPORT_CONTEXT* context, const uint8_t block[604]) {
    Forget();
    if (context == nullptr || block == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint16_t address = 0;
    if (XvrGetIscsiPortBlockAddress(context, &address) != XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    uint16_t words[XVR_ISCSI_PORT_WORDS];
    for (uint32_t i = 0; i < XVR_ISCSI_PORT_WORDS; ++i) words[i] = Load16(block + 2 * i);
    uint32_t result = XVR_SUPPORT_OK;
    {
        QuietEeprom quiet;
        if (!quiet.ok() ||
            XvrWriteSupportWords(context, address, XVR_ISCSI_PORT_WORDS, words) != XVR_SUPPORT_OK)
            result = XVR_SUPPORT_ACCESS_FAILED;
    }
    std::memset(words, 0, sizeof(words));
    if (result != XVR_SUPPORT_OK) return result;
    return XvrUpdateSupportChecksum(context) == XVR_SUPPORT_OK ? XVR_SUPPORT_OK
                                                               : XVR_SUPPORT_ACCESS_FAILED;
}

void XvrForgetIscsiPortSettings() {
    Forget();
}

uint32_t XvrReadFcoeTargetTable(const XVR_SUPPORT_CONTEXT* context, uint16_t table[36]) {
    if (table == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint32_t address = 0;
    uint32_t result = FcoeTableAddress(context, &address);
    if (result != XVR_SUPPORT_OK) return result;
    return XvrReadSupportWords(context, address, XVR_FCOE_TABLE_WORDS, table) == XVR_SUPPORT_OK
               ? XVR_SUPPORT_OK
               : XVR_SUPPORT_ACCESS_FAILED;
}

uint32_t XvrWriteFcoeTargetTable(const XVR_SUPPORT_CONTEXT* context, const uint16_t table[36]) {
    if (table == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint32_t address = 0;
    uint32_t result = FcoeTableAddress(context, &address);
    if (result != XVR_SUPPORT_OK) return result;
    if (XvrWriteSupportWords(context, address, XVR_FCOE_TABLE_WORDS, table) != XVR_SUPPORT_OK ||
        XvrUpdateSupportChecksum(context) != XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    return XVR_SUPPORT_OK;
}

uint32_t XvrSetPrebootVersion(const XVR_SUPPORT_CONTEXT* context, uint32_t version) {
    uint16_t base = 0;
    if (context == nullptr || PointerWordOf(context) == 0 || !UsableBlock(context, &base))
        return XVR_SUPPORT_UNUSABLE;
    uint32_t result = XvrWriteSupportWord(context, base + kPrebootVersionWord,
                                          static_cast<uint16_t>(version >> 16));
    if (result != XVR_SUPPORT_OK) return result;
    return XvrWriteSupportWord(context, base + kPrebootVersionWord + 1,
                               static_cast<uint16_t>(version));
}

// ---- Settings of a port -------------------------------------------------------------------------

uint32_t XvrGetIscsiFlagA(const XVR_SUPPORT_CONTEXT* context) {
    return GetFlagBit(context, 0x1);
}

uint32_t XvrSetIscsiFlagA(const XVR_SUPPORT_CONTEXT* context, bool flag) {
    return SetFlagBit(context, 0x1, flag);
}

uint32_t XvrGetIscsiFlagB(const XVR_SUPPORT_CONTEXT* context) {
    return GetFlagBit(context, 0x2);
}

uint32_t XvrSetIscsiFlagB(const XVR_SUPPORT_CONTEXT* context, bool flag) {
    return SetFlagBit(context, 0x2, flag);
}

uint32_t XvrGetInitiatorAddress(const XVR_SUPPORT_CONTEXT* context, char* text) {
    return GetAddressField(context, XVR_ISCSI_INITIATOR_ADDRESS, text);
}

uint32_t XvrSetInitiatorAddress(const XVR_SUPPORT_CONTEXT* context, const char* text) {
    return SetAddressField(context, XVR_ISCSI_INITIATOR_ADDRESS, text, false);
}

uint32_t XvrGetSubnetMask(const XVR_SUPPORT_CONTEXT* context, char* text) {
    return GetAddressField(context, XVR_ISCSI_SUBNET_MASK, text);
}

uint32_t XvrSetSubnetMask(const XVR_SUPPORT_CONTEXT* context, const char* text) {
    return SetAddressField(context, XVR_ISCSI_SUBNET_MASK, text, true);
}

uint32_t XvrGetGatewayAddress(const XVR_SUPPORT_CONTEXT* context, char* text) {
    return GetAddressField(context, XVR_ISCSI_GATEWAY, text);
}

uint32_t XvrSetGatewayAddress(const XVR_SUPPORT_CONTEXT* context, const char* text) {
    return SetAddressField(context, XVR_ISCSI_GATEWAY, text, false);
}

uint32_t XvrGetTargetAddress(const XVR_SUPPORT_CONTEXT* context, char* text) {
    return GetAddressField(context, XVR_ISCSI_TARGET_ADDRESS, text);
}

uint32_t XvrSetTargetAddress(const XVR_SUPPORT_CONTEXT* context, const char* text) {
    return SetAddressField(context, XVR_ISCSI_TARGET_ADDRESS, text, false);
}

uint32_t XvrGetIscsiByteValue(const XVR_SUPPORT_CONTEXT* context, uint8_t* value) {
    if (context == nullptr || value == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint8_t block[XVR_ISCSI_PORT_BYTES];
    uint32_t result = ReadPortBlock(context, block, true);
    if (result == XVR_SUPPORT_OK) *value = block[XVR_ISCSI_BYTE_VALUE];
    std::memset(block, 0, sizeof(block));
    return result;
}

uint32_t XvrSetIscsiByteValue(const XVR_SUPPORT_CONTEXT* context, uint32_t value) {
    return ModifyPortBlock(context, [&](uint8_t* block) {
        block[XVR_ISCSI_BYTE_VALUE] = static_cast<uint8_t>(value);
        block[XVR_ISCSI_BYTE_VALUE + 1] = 0;
    });
}

uint32_t XvrGetTargetPort(const XVR_SUPPORT_CONTEXT* context, uint16_t* port) {
    if (context == nullptr || port == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint8_t block[XVR_ISCSI_PORT_BYTES];
    uint32_t result = ReadPortBlock(context, block, true);
    if (result == XVR_SUPPORT_OK) *port = Load16(block + XVR_ISCSI_TARGET_PORT);
    std::memset(block, 0, sizeof(block));
    return result;
}

uint32_t XvrSetTargetPort(const XVR_SUPPORT_CONTEXT* context, uint16_t port) {
    if (port < 1024) return XVR_SUPPORT_BAD_ARGUMENT;
    return ModifyPortBlock(context,
                           [&](uint8_t* block) { Store16(block + XVR_ISCSI_TARGET_PORT, port); });
}

uint32_t XvrGetTargetName(const XVR_SUPPORT_CONTEXT* context, char* text, uint32_t size) {
    return GetTextField(context, XVR_ISCSI_TARGET_NAME, XVR_ISCSI_NAME_BYTES, text, size);
}

uint32_t XvrSetTargetName(const XVR_SUPPORT_CONTEXT* context, const char* text) {
    return SetTextField(context, XVR_ISCSI_TARGET_NAME, XVR_ISCSI_NAME_BYTES, text, 0);
}

uint32_t XvrGetFirstSecret(const XVR_SUPPORT_CONTEXT* context, char* text, uint32_t size) {
    return GetTextField(context, XVR_ISCSI_FIRST_SECRET, XVR_ISCSI_SECRET_BYTES, text, size);
}

uint32_t XvrSetFirstSecret(const XVR_SUPPORT_CONTEXT* context, const char* text) {
    return SetTextField(context, XVR_ISCSI_FIRST_SECRET, XVR_ISCSI_SECRET_BYTES, text, 12);
}

uint32_t XvrGetUserName(const XVR_SUPPORT_CONTEXT* context, char* text, uint32_t size) {
    return GetTextField(context, XVR_ISCSI_USER_NAME, XVR_ISCSI_USER_BYTES, text, size);
}

uint32_t XvrSetUserName(const XVR_SUPPORT_CONTEXT* context, const char* text) {
    return SetTextField(context, XVR_ISCSI_USER_NAME, XVR_ISCSI_USER_BYTES, text, 0);
}

uint32_t XvrGetSecondSecret(const XVR_SUPPORT_CONTEXT* context, char* text, uint32_t size) {
    return GetTextField(context, XVR_ISCSI_SECOND_SECRET, XVR_ISCSI_SECRET_BYTES, text, size);
}

uint32_t XvrSetSecondSecret(const XVR_SUPPORT_CONTEXT* context, const char* text) {
    return SetTextField(context, XVR_ISCSI_SECOND_SECRET, XVR_ISCSI_SECRET_BYTES, text, 12);
}

uint32_t XvrGetIscsiWord(const XVR_SUPPORT_CONTEXT* context, uint16_t* value) {
    if (context == nullptr || value == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint8_t block[XVR_ISCSI_PORT_BYTES];
    uint32_t result = ReadPortBlock(context, block, true);
    if (result == XVR_SUPPORT_OK) *value = Load16(block + XVR_ISCSI_WORD_VALUE);
    std::memset(block, 0, sizeof(block));
    return result;
}

uint32_t XvrSetIscsiWord(const XVR_SUPPORT_CONTEXT* context, uint16_t value) {
    return ModifyPortBlock(context,
                           [&](uint8_t* block) { Store16(block + XVR_ISCSI_WORD_VALUE, value); });
}

uint32_t XvrClearIscsiWord(const XVR_SUPPORT_CONTEXT* context) {
    return XvrSetIscsiWord(context, 0);
}

bool XvrIsIscsiWordSet(const XVR_SUPPORT_CONTEXT* context) {
    uint16_t value = 0;
    return XvrGetIscsiWord(context, &value) == XVR_SUPPORT_OK && value != 0;
}

uint32_t XvrGetInitiatorName(const XVR_SUPPORT_CONTEXT* context, char* text, uint32_t size) {
    if (context == nullptr || text == nullptr || size == 0) return XVR_SUPPORT_BAD_ARGUMENT;
    std::memset(text, 0, size);
    uint16_t base = 0;
    uint32_t result = XvrGetIscsiBlockBase(context, &base);
    if (result != XVR_SUPPORT_OK) return result;
    uint16_t words[XVR_ISCSI_NAME_BYTES / 2];
    if (XvrReadSupportWords(context, base + kInitiatorNameWord, XVR_ISCSI_NAME_BYTES / 2, words) !=
        XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    uint8_t name[XVR_ISCSI_NAME_BYTES];
    for (uint32_t i = 0; i < XVR_ISCSI_NAME_BYTES / 2; ++i) Store16(name + 2 * i, words[i]);
    const size_t length =
        name[0] == 0xFF ? 0 : BoundedLength(reinterpret_cast<const char*>(name), sizeof(name));
    if (length + 1 > size) return XVR_SUPPORT_BAD_ARGUMENT;
    std::memcpy(text, name, length);
    return XVR_SUPPORT_OK;
}

uint32_t XvrSetInitiatorName(const XVR_SUPPORT_CONTEXT* context, const char* text) {
    if (context == nullptr || text == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    const size_t length = BoundedLength(text, XVR_ISCSI_NAME_BYTES);
    if (length >= XVR_ISCSI_NAME_BYTES || !XvrIsNameText(text)) return XVR_SUPPORT_BAD_ARGUMENT;
    uint16_t base = 0;
    uint32_t result = XvrGetIscsiBlockBase(context, &base);
    if (result != XVR_SUPPORT_OK) return result;
    uint8_t name[XVR_ISCSI_NAME_BYTES] = {};
    std::memcpy(name, text, length);
    uint16_t words[XVR_ISCSI_NAME_BYTES / 2];
    for (uint32_t i = 0; i < XVR_ISCSI_NAME_BYTES / 2; ++i) words[i] = Load16(name + 2 * i);
    if (XvrWriteSupportWords(context, base + kInitiatorNameWord, XVR_ISCSI_NAME_BYTES / 2, words) !=
            XVR_SUPPORT_OK ||
        XvrUpdateSupportChecksum(context) != XVR_SUPPORT_OK)
        return XVR_SUPPORT_ACCESS_FAILED;
    return XVR_SUPPORT_OK;
}

uint32_t XvrEnableIscsiAuthentication(const XVR_SUPPORT_CONTEXT* context, bool enable) {
    return ModifyFlagWord(context, [&](uint16_t flags) {
        return static_cast<uint16_t>((flags & ~kModeMask) | (enable ? 1 : 0) << 2);
    });
}

bool XvrIsIscsiAuthenticationEnabled(const XVR_SUPPORT_CONTEXT* context) {
    uint32_t mode = 0;
    return context != nullptr && AuthenticationMode(context, &mode) == XVR_SUPPORT_OK &&
           (mode == 1 || mode == 2);
}

uint32_t XvrSetIscsiMutualAuthentication(const XVR_SUPPORT_CONTEXT* context, bool mutual) {
    if (context == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint32_t mode = 0;
    uint32_t result = AuthenticationMode(context, &mode);
    if (result != XVR_SUPPORT_OK) return result;
    if (mode == 0 && mutual) return XVR_SUPPORT_BAD_ARGUMENT;
    uint32_t next = mode;
    if (mode == 1 && mutual) next = 2;
    if (mode == 2 && !mutual) next = 1;
    if (mode == 3) next = 2;
    return ModifyFlagWord(context, [&](uint16_t flags) {
        return static_cast<uint16_t>((flags & ~kModeMask) | next << 2);
    });
}

bool XvrIsIscsiMutualAuthentication(const XVR_SUPPORT_CONTEXT* context) {
    uint32_t mode = 0;
    return context != nullptr && AuthenticationMode(context, &mode) == XVR_SUPPORT_OK && mode == 2;
}

uint32_t XvrSetIscsiAuthenticationMode(const XVR_SUPPORT_CONTEXT* context, uint32_t mode) {
    return ModifyFlagWord(context, [&](uint16_t flags) {
        return static_cast<uint16_t>((flags & ~kModeMask) | (mode & 3) << 2);
    });
}

uint32_t XvrSetIscsiOptionPair(const XVR_SUPPORT_CONTEXT* context, bool clear) {
    return ModifyFlagWord(context, [&](uint16_t flags) {
        return static_cast<uint16_t>(clear ? flags & ~0x30 : flags | 0x30);
    });
}

uint32_t XvrSetIscsiTimeValue(const XVR_SUPPORT_CONTEXT* context, uint32_t value) {
    return ModifyFlagWord(context, [&](uint16_t flags) {
        return static_cast<uint16_t>((flags & 0x00FF) | (value & 0x3F) << 10 | 1u << 8);
    });
}

// ---- FCoE boot targets --------------------------------------------------------------------------

uint32_t XvrGetFcoeTargetName(const XVR_SUPPORT_CONTEXT* context, uint32_t entry, char* text,
                              uint32_t size) {
    if (!IsEntry(entry) || text == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    if (size < XVR_WWN_TEXT_LENGTH + 1) return XVR_SUPPORT_ACCESS_FAILED;
    uint16_t table[XVR_FCOE_TABLE_WORDS];
    uint32_t result = XvrReadFcoeTargetTable(context, table);
    if (result == XVR_SUPPORT_OK) XvrFormatWwnText(Entry(table, entry), text);
    return result;
}

uint32_t XvrSetFcoeTargetName(const XVR_SUPPORT_CONTEXT* context, uint32_t entry,
                              const char* text) {
    uint8_t wwn[8];
    if (!IsEntry(entry) || XvrParseWwnText(text, wwn) != PAX_SUCCESS)
        return XVR_SUPPORT_BAD_ARGUMENT;
    return ModifyFcoeTable(context,
                           [&](uint16_t* table) { std::memcpy(Entry(table, entry), wwn, 8); });
}

uint32_t XvrGetFcoeTargetValue(const XVR_SUPPORT_CONTEXT* context, uint32_t entry,
                               uint16_t* value) {
    return GetEntryWord(context, entry, kEntryValue, value);
}

uint32_t XvrSetFcoeTargetValue(const XVR_SUPPORT_CONTEXT* context, uint32_t entry, uint16_t value) {
    return SetEntryWord(context, entry, kEntryValue, value);
}

uint32_t XvrGetFcoeTargetVlan(const XVR_SUPPORT_CONTEXT* context, uint32_t entry, uint16_t* vlan) {
    return GetEntryWord(context, entry, kEntryVlan, vlan);
}

uint32_t XvrSetFcoeTargetVlan(const XVR_SUPPORT_CONTEXT* context, uint32_t entry, uint16_t vlan) {
    if (vlan < 1 || vlan > 4093) return XVR_SUPPORT_BAD_ARGUMENT;
    return SetEntryWord(context, entry, kEntryVlan, vlan);
}

uint32_t XvrGetFcoeTargetBootOrder(const XVR_SUPPORT_CONTEXT* context, uint32_t entry,
                                   uint8_t* order) {
    if (!IsEntry(entry) || order == nullptr) return XVR_SUPPORT_BAD_ARGUMENT;
    uint16_t table[XVR_FCOE_TABLE_WORDS];
    uint32_t result = XvrReadFcoeTargetTable(context, table);
    if (result == XVR_SUPPORT_OK) *order = Entry(table, entry)[kEntryOrder];
    return result;
}

uint32_t XvrSetFcoeTargetBootOrder(const XVR_SUPPORT_CONTEXT* context, uint32_t entry,
                                   uint8_t order) {
    if (context == nullptr || !IsEntry(entry) || order > 4) return XVR_SUPPORT_BAD_ARGUMENT;
    uint16_t table[XVR_FCOE_TABLE_WORDS];
    uint32_t result = XvrReadFcoeTargetTable(context, table);
    if (result != XVR_SUPPORT_OK) return result;
    Entry(table, entry)[kEntryOrder] = order;
    for (uint32_t k = 1; k <= 4; ++k) {
        if (k != entry && order != 0 && Entry(table, k)[kEntryOrder] == order)
            Entry(table, k)[kEntryOrder] = 0;
    }
    bool taken[5] = {};
    for (uint32_t k = 1; k <= 4; ++k) {
        uint8_t o = Entry(table, k)[kEntryOrder];
        if (o >= 1 && o <= 4) taken[o] = true;
    }

    // The orders now taken are taken from every other FCoE target of the system.
    XVR_ADAPTER_ENTRY entries[XVR_SYSTEM_LIST_CAPACITY];
    uint32_t count = 0;
    result = XvrGetAdapterList(XVR_SYSTEM_LIST_CAPACITY, entries, &count);
    if (result != XVR_SUPPORT_OK) return result;
    // Every FCoE-capable table of the system, this one's as the device holds it included, is
    // written back with those orders cleared; the changed table is written last.
    for (uint32_t i = 0; i < count && result == XVR_SUPPORT_OK; ++i) {
        const XVR_SUPPORT_CONTEXT* other = &entries[i].Context;
        uint16_t capability = 0;
        if (XvrReadSupportWord(other, XVR_WORD_BOOT_CAPABILITY, &capability) != XVR_SUPPORT_OK ||
            (capability & 0x4020) != 0x4020)
            continue;
        uint16_t theirs[XVR_FCOE_TABLE_WORDS];
        uint32_t read = XvrReadFcoeTargetTable(other, theirs);
        // A port beyond the second has no table at all: that is no failure of the walk, or no
        // port of a four-port adapter could ever be given a boot order.
        if (read == XVR_SUPPORT_BAD_ARGUMENT) continue;
        if (read != XVR_SUPPORT_OK) {
            result = read;
            break;
        }
        for (uint32_t k = 1; k <= 4; ++k) {
            uint8_t& o = Entry(theirs, k)[kEntryOrder];
            if (o >= 1 && o <= 4 && taken[o]) o = 0;
        }
        result = XvrWriteFcoeTargetTable(other, theirs);
    }
    XvrFreeAdapterList(count, entries);
    if (result != XVR_SUPPORT_OK) return result;
    return XvrWriteFcoeTargetTable(context, table);
}

// ---- Text and number helpers --------------------------------------------------------------------

void XvrAppendText(char* destination, uint32_t capacity, const char* text) {
    if (destination == nullptr || text == nullptr || capacity == 0) return;
    size_t used = BoundedLength(destination, capacity);
    if (used >= capacity) return;
    size_t n = BoundedLength(text, capacity - 1 - used);
    std::memcpy(destination + used, text, n);
    destination[used + n] = '\0';
}

void XvrCopyText(char* destination, uint32_t capacity, const char* text) {
    if (destination == nullptr || text == nullptr || capacity == 0) return;
    destination[0] = '\0';
    XvrAppendText(destination, capacity, text);
}

const char* XvrFindCharacter(const char* text, char c) {
    return text != nullptr ? std::strchr(text, c) : nullptr;
}

uint32_t XvrNumberToText(uint32_t value, uint32_t base, char* text, uint32_t capacity) {
    if (text == nullptr || base < 2 || base > 16 || capacity == 0) return 0;
    char digits[33];
    uint32_t n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value != 0);
    if (n + 1 > capacity) return 0;
    for (uint32_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = '\0';
    return n;
}

uint32_t XvrNumberToText2(uint32_t value, uint32_t base, char* text, uint32_t capacity) {
    if (text == nullptr || capacity < 3) return 0;
    uint32_t n = XvrNumberToText(value, base, text + 1, capacity - 1);
    if (n == 0) return 0;
    if (n >= 2) {
        std::memmove(text, text + 1, n + 1);
        return n;
    }
    text[0] = '0';
    return 2;
}

uint32_t XvrParseDecimal(const char* text, uint16_t* value) {
    if (text == nullptr) return 0;
    uint16_t result = 0;
    uint32_t count = 0;
    while (text[count] >= '0' && text[count] <= '9') {
        result = static_cast<uint16_t>(result * 10 + (text[count] - '0'));
        ++count;
    }
    if (value != nullptr) *value = result;
    return count;
}

uint32_t XvrTextLength(const char* text) {
    return text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
}

void XvrCopyTextPadded(char* destination, const char* text, uint32_t n) {
    if (destination == nullptr) return;
    uint32_t i = 0;
    for (; text != nullptr && i < n && text[i] != '\0'; ++i) destination[i] = text[i];
    for (; i < n; ++i) destination[i] = '\0';
}

void XvrAppendTextN(char* destination, const char* text, uint32_t n) {
    if (destination == nullptr || text == nullptr) return;
    char* end = destination + std::strlen(destination);
    uint32_t i = 0;
    for (; i < n && text[i] != '\0'; ++i) end[i] = text[i];
    end[i] = '\0';
}

const char* XvrFindText(const char* text, const char* part) {
    if (text == nullptr || part == nullptr) return nullptr;
    return std::strstr(text, part);
}

void XvrLowerText(char* destination, const char* text, uint32_t n) {
    if (destination == nullptr || text == nullptr) return;
    for (uint32_t i = 0; i < n; ++i) {
        char c = text[i];
        destination[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (c == '\0') break;
    }
}

void XvrIpv4ToText(uint32_t address, char* text) {
    if (text == nullptr) return;
    std::snprintf(text, XVR_IPV4_TEXT_SIZE, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
}

uint32_t XvrTextToIpv4(const char* text) {
    if (text == nullptr) return 0;
    if (*text == '[') ++text;
    uint32_t address = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*text != '.') return 0;
            ++text;
        }
        uint16_t value = 0;
        uint32_t digits = XvrParseDecimal(text, &value);
        if (digits == 0) return 0;
        address = address << 8 | (value & 0xFF);
        text += digits;
    }
    return address;
}

bool XvrIsIpv4Text(const char* text) {
    if (text == nullptr) return false;
    uint32_t numbers = 0;
    while (true) {
        uint32_t value = 0, digits = 0;
        while (text[digits] >= '0' && text[digits] <= '9') {
            value = value * 10 + static_cast<uint32_t>(text[digits] - '0');
            if (value > 255) return false;
            ++digits;
        }
        if (digits == 0) return false;
        ++numbers;
        text += digits;
        if (*text == '\0') return numbers == 4;
        if (*text != '.' || numbers == 4) return false;
        ++text;
    }
}

bool XvrIsSubnetMaskText(const char* text) {
    if (!XvrIsIpv4Text(text)) return false;
    const uint32_t mask = XvrTextToIpv4(text);
    if (mask == 0) return true;
    for (uint32_t shift = 0; shift < 32; ++shift) {
        if (mask == 0xFFFFFFFFu << shift) return true;
    }
    return false;
}

bool XvrIsNameText(const char* text) {
    if (text == nullptr) return false;
    for (; *text != '\0'; ++text) {
        if (!IsNameCharacter(*text)) return false;
    }
    return true;
}

bool XvrIsBelow4095(uint16_t value) {
    return value < 4095;
}

bool XvrIsFrom5To60(uint16_t value) {
    return value >= 5 && value <= 60;
}
