/*
 * Builds VPD images byte by byte, collects the text the VPD library prints and runs a simulated
 * adapter whose EEPROM accesses can be made to fail. Open rewrites the machine's description,
 * starts the Pax layer and registers FillSlots, which puts FaultyRead and FaultyWrite in front of
 * the family's own slots. Both consult file-wide variables that FailReadOf and FailWrites set and
 * Close resets; since Open starts with Close, faults have to be set after it. The helpers that
 * read or change EEPROM contents bypass these slots, so they neither meet the faults nor alter the
 * write count.
 */
#include "tests/vpd/vpdtestsupport.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "pax/src/paxslots.h"
#include "platform/sim/machine.h"
#include "tests/support/temp_root.h"
#include "vpd/vpd.h"

namespace fs = std::filesystem;

namespace {

std::string g_messages;

// -1 fails no read. The signed 64-bit type leaves room for that beside every uint32_t offset.
int64_t g_failRead = -1;
int64_t g_failWriteWord = -1;
uint32_t g_failWrites = 0;
uint32_t g_writes = 0;
PaxSlotReadEeprom16 g_read = nullptr;
PaxSlotWriteEeprom16 g_write = nullptr;

// The fault stays until it is changed or Close clears it, so a retry fails as well. The sign is
// tested first because -1 would turn into a huge offset.
PaxStatus FaultyRead(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    if (g_failRead >= 0 && offset == uint64_t(g_failRead)) return PAX_EEPROM_READ_FAILED;
    return g_read(handle, offset, value);
}

// A refused write does not reach the family and is not counted. With g_failWriteWord at -1 and
// g_failWrites at 2, the next two writes fail, whatever their word, and the third goes through.
PaxStatus FaultyWrite(PaxAdapterHandle handle, uint32_t offset, uint16_t value) {
    if (g_failWrites > 0 && (g_failWriteWord < 0 || offset == uint64_t(g_failWriteWord))) {
        --g_failWrites;
        return PAX_EEPROM_WRITE_FAILURE;
    }
    ++g_writes;
    return g_write(handle, offset, value);
}

PaxStatus UpdateChecksum(PaxAdapterHandle handle);

// Every open of the family (also those of an adapter list) gets the fixture's EEPROM slots, and
// the family finds its EEPROM's size at once, as a real family does at open.
void FillSlots(PaxAdapterHandle handle) {
    PaxDispatchSlots& slots = PaxGetAdapterStructure(handle)->Slots;
    uint32_t words = 0;
    slots.GetEepromSize(handle, &words);
    // A slot may already hold the wrapper; saving that as g_read would make FaultyRead call itself
    // without end.
    if (slots.ReadEeprom16 != FaultyRead) g_read = slots.ReadEeprom16;
    if (slots.WriteEeprom16 != FaultyWrite) g_write = slots.WriteEeprom16;
    slots.ReadEeprom16 = FaultyRead;
    slots.WriteEeprom16 = FaultyWrite;
    slots.UpdateEepromChecksum = UpdateChecksum;
}

// Words 0 to kChecksumWord - 1 are added modulo 65536, and the stored word makes up the difference
// to kChecksumSum. A failed read returns before the write, so the old checksum stays.
PaxStatus UpdateChecksum(PaxAdapterHandle handle) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < vpdtest::kChecksumWord; ++i) {
        uint16_t word = 0;
        PaxStatus status = PaxReadEeprom16(handle, i, &word);
        if (status != PAX_SUCCESS) return status;
        sum = uint16_t(sum + word);
    }
    return PaxWriteEeprom16(handle, vpdtest::kChecksumWord, uint16_t(vpdtest::kChecksumSum - sum));
}

}  // namespace

// Appends to a string instead of printing, so tests can search the text. One call adds at most
// 2047 characters; vsnprintf cuts the rest.
void VpdDebugPrint(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_messages += text;
}

namespace vpdtest {

const std::string& Messages() {
    return g_messages;
}

void ClearMessages() {
    g_messages.clear();
}

// ---- VPD bytes ---------------------------------------------------------------------------------

VpdBytes& VpdBytes::String(const std::string& text) {
    // The length comes low byte first and leaves out the header: 21 characters give 82 15 00. Two
    // bytes limit the text to 65535 characters.
    bytes_.push_back(0x82);
    bytes_.push_back(uint8_t(text.size()));
    bytes_.push_back(uint8_t(text.size() >> 8));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

VpdBytes& VpdBytes::Area(uint8_t tag, const std::vector<Keyword>& keys, int rvLength) {
    // The area's length precedes its contents, so it is added up first. PN with one character and
    // an RV of length 1 take 4 + 4 = 8 bytes.
    size_t length = 0;
    for (const Keyword& k : keys) length += 3 + k.data.size();
    if (rvLength > 0) length += 3 + size_t(rvLength);
    bytes_.push_back(tag);
    bytes_.push_back(uint8_t(length));
    bytes_.push_back(uint8_t(length >> 8));
    for (const Keyword& k : keys) {
        bytes_.push_back(uint8_t(k.key[0]));
        bytes_.push_back(uint8_t(k.key[1]));
        bytes_.push_back(uint8_t(k.data.size()));
        bytes_.insert(bytes_.end(), k.data.begin(), k.data.end());
    }
    if (rvLength > 0) {
        bytes_.push_back('R');
        bytes_.push_back('V');
        bytes_.push_back(uint8_t(rvLength));
        // The sum covers everything from the first byte of the image through RV's length byte, and
        // the negated value brings the total to 0 modulo 256: 0xF0 gives 0x10. Whatever belongs
        // before the area, such as the string, must therefore be added first.
        bytes_.push_back(uint8_t(-SumOf(bytes_, bytes_.size())));
        bytes_.insert(bytes_.end(), size_t(rvLength - 1), 0);
    }
    return *this;
}

VpdBytes& VpdBytes::ReadOnly(const std::vector<Keyword>& keys, uint8_t rvLength) {
    return Area(0x90, keys, rvLength);
}

VpdBytes& VpdBytes::ReadWrite(const std::vector<Keyword>& keys) {
    return Area(0x91, keys, 0);
}

VpdBytes& VpdBytes::End() {
    bytes_.push_back(0x78);
    return *this;
}

VpdBytes& VpdBytes::Raw(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint16_t> VpdBytes::Words(size_t count, uint16_t fill) const {
    std::vector<uint16_t> words(std::max(count, (bytes_.size() + 1) / 2), fill);
    for (size_t i = 0; i < bytes_.size(); i += 2) {
        // An odd last byte is paired with the fill: 82 01 00 with fill 0xFFFF becomes 0x0182,
        // 0xFF00.
        uint16_t high = i + 1 < bytes_.size() ? bytes_[i + 1] : uint16_t(fill >> 8);
        words[i / 2] = uint16_t(bytes_[i] | high << 8);
    }
    return words;
}

uint8_t SumOf(const std::vector<uint8_t>& bytes, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count && i < bytes.size(); ++i) sum = uint8_t(sum + bytes[i]);
    return sum;
}

std::vector<uint8_t> BytesOf(const uint16_t* words, size_t count) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
        bytes.push_back(uint8_t(words[i]));
        bytes.push_back(uint8_t(words[i] >> 8));
    }
    return bytes;
}

// ---- The adapter ------------------------------------------------------------------------------

PaxStatus AdapterFixture::Open(const std::string& part, uint32_t module, uint32_t functions,
                               const nlohmann::json& moreMemories) {
    Close();
    // The machine gets only the functions of this open: drop those an earlier one added, and
    // the example's adapters of the families.
    const std::string machinePath = machine_.path() + "/machine.json";
    {
        nlohmann::json machine = nlohmann::json::parse(testsupport::ReadFile(machinePath));
        nlohmann::json kept = nlohmann::json::array();
        bool first = true;
        // Functions without a model stay, those of other models go, and of the test-adapter
        // functions only the first is kept.
        for (const auto& f : machine["functions"]) {
            const std::string model = f.value("model", "");
            if (!model.empty() && model != "test-adapter") continue;
            if (f.value("model", "") == "test-adapter" && !first) continue;
            if (f.value("model", "") == "test-adapter") first = false;
            kept.push_back(f);
        }
        machine["functions"] = kept;
        testsupport::WriteFile(machinePath, machine.dump(2));
    }
    nlohmann::json memories = moreMemories;
    memories["eeprom"] = {{"part", part}};
    if (!machine_.Configure(memories)) {
        ADD_FAILURE() << machine_.error();
        return PAX_INITIALIZATION_FAILED;
    }
    if (functions > 1) {
        // More functions of the same device, each with an EEPROM file of its own.
        nlohmann::json machine = nlohmann::json::parse(testsupport::ReadFile(machinePath));
        nlohmann::json first;
        for (const auto& f : machine["functions"])
            if (f.value("model", "") == "test-adapter") first = f;
        for (uint32_t n = 1; n < functions; ++n) {
            nlohmann::json f = first;
            f["location"] = "0000:01:00." + std::to_string(n);
            f["params"]["mac"] = "02:7a:5c:00:00:0" + std::to_string(n + 1);
            std::string file = "nvm/ta-eeprom-" + std::to_string(n) + ".bin";
            // Each function starts with the same contents as function 0; the overwrite replaces a
            // file left by an earlier open.
            fs::copy_file(
                machine_.path() + "/" + first["memories"]["eeprom"]["file"].get<std::string>(),
                machine_.path() + "/" + file, fs::copy_options::overwrite_existing);
            f["memories"]["eeprom"]["file"] = file;
            machine["functions"].push_back(f);
        }
        testsupport::WriteFile(machinePath, machine.dump(2));
    }
    PaxStatus status = PaxInitializeOs();
    if (status != PAX_SUCCESS) {
        ADD_FAILURE() << "PaxInitializeOs: " << std::hex << status;
        return status;
    }
    // Set only after success, because Close shuts the layer down on this flag.
    started_ = true;
    family_ = std::make_unique<paxtest::NvmFamily>(module);
    // The filler has to be in place before OpenFunction, which opens the adapter whose slots it
    // replaces.
    paxtest::NvmFamily::SetSlotFiller(FillSlots);
    return OpenFunction(0, &handle_);
}

PaxStatus AdapterFixture::OpenFunction(uint32_t function, PaxAdapterHandle* handle) {
    PaxDeviceLocation location = machine_.Location();
    // Bits 13 to 15 hold the function number: they are cleared, then function 2 puts 0x4000 there.
    // A number above 7 would spill into the neighbouring bits.
    location.LocationWord = (location.LocationWord & ~(7u << 13)) | function << 13;
    PaxStatus status =
        PaxInitializeAdapter(location, nullptr, handle, PAX_INIT_FLASH | PAX_INIT_EEPROM);
    if (status == PAX_SUCCESS) handles_.push_back(*handle);
    return status;
}

void AdapterFixture::Close() {
    // Teardown runs against the order of Open: adapters go while their family exists, then the
    // family, the Pax layer and the machine. The emptied list and the cleared started_ keep a
    // second call from releasing anything twice.
    for (PaxAdapterHandle h : handles_) PaxReleaseAdapter(h);
    handles_.clear();
    handle_ = nullptr;
    family_.reset();
    if (started_) PaxShutdownOs();
    started_ = false;
    sim::UnloadProcessMachine();
    g_failRead = -1;
    g_failWriteWord = -1;
    g_failWrites = 0;
    g_writes = 0;
}

std::string AdapterFixture::MemoryPath(uint32_t function) const {
    return function == 0 ? machine_.MemoryPath("eeprom")
                         : machine_.path() + "/nvm/ta-eeprom-" + std::to_string(function) + ".bin";
}

std::vector<uint16_t> AdapterFixture::Eeprom(uint32_t function) const {
    std::string bytes = testsupport::ReadFile(MemoryPath(function));
    std::vector<uint16_t> words(bytes.size() / 2);
    // The uint8_t casts stop a negative char from spreading its sign: 0x82 would otherwise become
    // 0xFF82.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return words;
}

void AdapterFixture::SetEeprom(const std::vector<uint16_t>& words, uint32_t function) const {
    std::vector<uint8_t> bytes = BytesOf(words.data(), words.size());
    if (function == 0) {
        ASSERT_TRUE(machine_.SetMemory("eeprom", bytes));
        return;
    }
    // A file of another function: written in place, so that a loaded machine sees it.
    std::FILE* file = std::fopen(MemoryPath(function).c_str(), "r+b");
    // Mode r+b does not create a file, so this fails for a function that has none.
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

void AdapterFixture::SetWord(uint32_t index, uint16_t value, uint32_t function) const {
    std::vector<uint16_t> words = Eeprom(function);
    // at() throws for an index past the EEPROM, before the file is touched. The checksum word is
    // not adjusted; FixChecksum does that.
    words.at(index) = value;
    SetEeprom(words, function);
}

void AdapterFixture::SetWords(uint32_t first, const std::vector<uint16_t>& values,
                              uint32_t function) const {
    std::vector<uint16_t> words = Eeprom(function);
    for (size_t i = 0; i < values.size(); ++i) words.at(first + i) = values[i];
    SetEeprom(words, function);
}

bool AdapterFixture::ChecksumValid(uint32_t function) const {
    std::vector<uint16_t> words = Eeprom(function);
    uint16_t sum = 0;
    // The checksum word is included here, unlike in FixChecksum, since the complete sum has to
    // equal kChecksumSum.
    for (uint32_t i = 0; i <= kChecksumWord; ++i) sum = uint16_t(sum + words[i]);
    return sum == kChecksumSum;
}

void AdapterFixture::FixChecksum(uint32_t function) const {
    std::vector<uint16_t> words = Eeprom(function);
    uint16_t sum = 0;
    for (uint32_t i = 0; i < kChecksumWord; ++i) sum = uint16_t(sum + words[i]);
    words[kChecksumWord] = uint16_t(kChecksumSum - sum);
    SetEeprom(words, function);
}

void AdapterFixture::FailReadOf(int64_t word) {
    g_failRead = word;
}

void AdapterFixture::FailWrites(int64_t word, uint32_t count) {
    g_failWriteWord = word;
    g_failWrites = count;
}

uint32_t AdapterFixture::TakeWriteCount() {
    // Taking the count resets it, so a test can measure one step by calling this before and after
    // it.
    uint32_t writes = g_writes;
    g_writes = 0;
    return writes;
}

}  // namespace vpdtest
