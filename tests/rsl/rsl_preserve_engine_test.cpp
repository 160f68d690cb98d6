// The preservation engine and its preserve functions on a simulated adapter, record by record:
// the generic masked copy and the walk over an array, the coverage test of the EEPROM user
// settings, each preserve function's checks and copies (the device's MAC addresses and VPD are
// never left to the image), the 40 GbE port addresses, the metadata module and the feature
// configuration, and the EEPROM map's overwrites of words and VPD fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxprivate.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_eepmap.h"
#include "rsl/rsl_eepmap_file.h"
#include "rsl/rsl_preserve.h"
#include "tests/rsl/log_capture.h"
#include "tests/rsl/rsl_machine.h"
#include "tests/support/temp_root.h"
#include "vpd/vpd.h"

namespace {

using Words = std::vector<uint16_t>;

// A place given directly by its word offset.
RSL_NVM_LOCATION Word(uint32_t w) {
    return {RSL_LOCATION_DIRECT, w, 0, 0, 0};
}
// A place found through the word at p: its content plus k. With 0x180 in word 0x9, Ptr(0x9, 1) is
// word 0x181. A pointer word of 0xFFFF means that the place is not set.
RSL_NVM_LOCATION Ptr(uint32_t p, uint32_t k = 0) {
    return {RSL_LOCATION_POINTER, p, k, 0, 0};
}
// A place counted in bytes. The tests use it where a record does not suit an image or adapter that
// is addressed in words.
RSL_NVM_LOCATION Byte(uint32_t b) {
    return {RSL_LOCATION_DIRECT_BYTE, b, 0, 0, 0};
}

// Builds one preserve record. Without a function the engine uses its generic copy under the mask;
// with one, the function finds the length and form of the data itself, so the size may be as small
// as 1. The attribute 1 marks a section whose length word stays the image's own.
RSL_PRESERVE_RECORD R(uint32_t id, RSL_NVM_LOCATION location, uint32_t size,
                      RSL_PRESERVE_FUNCTION function = nullptr, uint16_t mask = 0xFFFF,
                      uint32_t attribute = 0) {
    RSL_PRESERVE_RECORD r = {};
    r.Location = location;
    r.Size = size;
    r.Mask = mask;
    r.Id = id;
    r.Attribute = attribute;
    r.PreserveFunction = function;
    return r;
}

// The handle points into the vector and owns nothing. It has to be built again after the vector is
// assigned, as that may move the storage, and its size is counted in words.
RSL_NVM_IMAGE Handle(Words& w) {
    return {RSL_IMAGE_WORDS, reinterpret_cast<uint8_t*>(w.data()), static_cast<uint32_t>(w.size()),
            0};
}

// Words of their own on each side: the adapter's 0xA000 + i, the image's 0x1000 + i.
Words DeviceWords() {
    Words w(rsltest::kEepromWords);
    // The two patterns never meet, so a word copied from a wrong offset or the wrong side shows at
    // once. They also fill the pointer words: 0x1027 in an image of 0x200 words leads nowhere,
    // which is why the tests set each pointer they rely on.
    for (uint32_t i = 0; i < w.size(); ++i) w[i] = static_cast<uint16_t>(0xA000 + i);
    return w;
}
Words ImageWords(uint32_t count = 0x200) {
    Words w(count);
    for (uint32_t i = 0; i < count; ++i) w[i] = static_cast<uint16_t>(0x1000 + i);
    return w;
}

// Writes the values to consecutive words. The index is not checked, so the caller keeps the offset
// plus the number of values within the vector.
void Put(Words* w, uint32_t at, std::initializer_list<uint16_t> values) {
    for (uint16_t v : values) (*w)[at++] = v;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A VPD with a read-only part number and serial number and a read-write V1, as words.
Words Vpd(const std::string& serial, uint32_t capacity = 256) {
    // Built with the VPD library itself, so the words are a proper encoding. The serial is part of
    // the keyword values, which lets a test tell whose field it sees: PN-PACKAGE or PN-ADAPTER.
    VPDImage vpd;
    EXPECT_EQ(CreateEmptyVPDImage(static_cast<uint16_t>(capacity), &vpd), 0);
    auto field = [&](uint32_t kind, const char* key, const std::string& value) {
        VPDField f = {};
        f.Kind = kind;
        f.Keyword[0] = key[0];
        f.Keyword[1] = key[1];
        f.Length = static_cast<uint16_t>(value.size());
        std::memcpy(f.Data, value.data(), value.size());
        // The string is modified and the keywords are created, because the two kinds of field go
        // through different calls.
        EXPECT_EQ(kind == VPD_FIELD_STRING ? ModifyVPDField(&vpd, &f) : CreateVPDField(&vpd, &f), 0)
            << key;
    };
    field(VPD_FIELD_STRING, "  ", "Test adapter");
    field(VPD_FIELD_READ_KEY, "PN", "PN-" + serial);
    field(VPD_FIELD_READ_KEY, "SN", serial);
    // Y1 is written to the read-only area here and to the read-write area below, with different
    // values, for the test of a keyword that exists in both.
    field(VPD_FIELD_READ_KEY, "Y1", "read-" + serial);
    field(VPD_FIELD_WRITE_KEY, "V1", "v1-" + serial);
    field(VPD_FIELD_WRITE_KEY, "Y1", "write-" + serial);
    Words words(capacity / 2);
    // Passed in as the room in words, then used as the number of words to keep. The vector's size
    // is therefore the length of the VPD, which the coverage test uses to find its last word.
    uint32_t count = static_cast<uint32_t>(words.size());
    EXPECT_EQ(SaveVPDToArray(&vpd, words.data(), &count), 0);
    words.resize(count);
    return words;
}

// One VPD field of VPD words, "" when it is not there.
std::string Field(const uint16_t* words, uint32_t count, uint32_t kind, const char* key) {
    VPDImage vpd;
    // VPD words that do not decode give a text of their own, so a check cannot take them for a VPD
    // that merely lacks the field.
    if (LoadVPDFromBuffer(words, count, &vpd) != VPD_OK) return "(no VPD)";
    VPDField f = {};
    if (FindVPDField(&vpd, kind, key, &f) != VPD_OK) return "";
    // The length of the field decides, not a terminating null.
    return std::string(reinterpret_cast<const char*>(f.Data), f.Length);
}

// A test adapter of the NVM test family answering a MAC type, with its EEPROM words.
class Adapter {
  public:
    // Sets up a machine with this one function and opens it. The upper half of the MAC type picks
    // the module: 0x30002 gives 3 and 0x50001 gives 5. Kind 2 is the adapter with a Shadow RAM. A
    // failure leaves the handle null, which the tests check before they use it.
    Adapter(uint32_t macType, Words eeprom, uint32_t kind = 1) {
        paxtest::NvmFamily::Options options;
        options.macType = macType;
        options.eepromKind = kind;
        options.eTrackWord = 0x2D;
        rsltest::Function f;
        f.location = "0000:03:00.0";
        f.eeprom = std::move(eeprom);
        f.flash = kind == 2;  // a Shadow RAM is kept in flash
        machine_ = std::make_unique<rsltest::Machine>(std::vector<rsltest::Function>{f}, options,
                                                      macType >> 16);
        if (machine_->ok()) handle_ = machine_->Open(0);
    }
    void* get() const { return handle_; }

  private:
    // Owns the simulated hardware behind the handle, so the handle must not be used after this
    // object is gone.
    std::unique_ptr<rsltest::Machine> machine_;
    void* handle_ = nullptr;
};

constexpr uint32_t kTenGbe = 0x30002;

// ---- The generic copy and the walk -------------------------------------------------------------

TEST(PreservationEngine, TheGenericCopyTakesTheSmallerSizeEachSidesPlaceAndOnlyTheMaskBits) {
    Words device = DeviceWords();
    // Gives the adapter's MAC addresses their place: word 0x9 leads to 0x100, and Ptr(0x9, 1) to
    // the words from 0x101. The next two pointers are set to 0xFFFF for the cases in which the
    // adapter has no such place.
    Put(&device, 0x9, {0x100});  // the adapter's LAN module
    Put(&device, 0xA, {0xFFFF});
    Put(&device, 0x27, {0xFFFF});
    Adapter adapter(kTenGbe, device);
    ASSERT_NE(adapter.get(), nullptr);
    // An unset pointer is judged by the record. For record 7 it is a skip with status 0, whichever
    // side lacks the place. For records 2 and 3, the MAC addresses, it is an error on either side,
    // since the image would otherwise bring its own address or none.
    const struct {
        const char* what;
        RSL_PRESERVE_RECORD image, device;
        std::vector<uint16_t> imageWord9;  // the image's pointer word 0x9, when it has one
        RSL_STATUS status;
        std::function<void(Words*)> expect;  // what the image becomes
        const char* line;
    } kCases[] = {
        {"sizes 5 and 2",
         R(0, Word(0x10), 5),
         R(0, Word(0x20), 2),
         {},
         0,
         [](Words* w) {
             // The smaller of 5 and 2 counts, so words 0x12 to 0x14 of the image keep their
             // content. The offsets differ on purpose: each side is addressed by its own record.
             Put(w, 0x10, {0xA020, 0xA021});
         },
         "Preserve:: Id: 0, Device: Offset=0x20, Size=2"},
        {"a mask",
         R(0, Word(0x10), 1, nullptr, 0x0780),
         R(0, Word(0x10), 1),
         {},
         0,
         [](Words* w) { (*w)[0x10] = static_cast<uint16_t>((0x1010 & ~0x780) | (0xA010 & 0x780)); },
         nullptr},
        {"a byte record against a word record",
         R(0, Byte(0x20), 2),
         R(0, Word(0x10), 2),
         {},
         RSL_STATUS_BAD_ARGUMENT,
         [](Words*) {},
         "Passed incorrect image alignment - error"},
        {"an adapter size of 0",
         R(0, Word(0x10), 2),
         R(0, Word(0x10), 0),
         {},
         0,
         [](Words*) {},
         "Skipping preserve:: Id: 0"},
        {"a pointer the image lacks",
         R(7, Ptr(0x28), 2),
         R(7, Ptr(0x28), 2),
         {},
         0,
         [](Words*) {},
         "Image NVM location (1: 0x0028 0x0000 0x0000) is not used. Skipping."},
        {"a pointer the adapter lacks",
         R(7, Ptr(0x40), 2),
         R(7, Ptr(0x27), 2),
         {},
         0,
         [](Words*) {},
         "Device NVM location (0x27 0x0 0x0) is not used. Skipping."},
        {"an adapter read that fails",
         R(0, Word(0x10), 4),
         R(0, Word(0x3FE), 4),
         {},
         RSL_STATUS_DEVICE_ACCESS_ERROR,
         [](Words*) {},
         "RSL_ERROR:   Cannot read the device's data to preserve it (record 0, NVM offset "
         "0x3FE).\n"},
        {"MAC addresses in both",
         R(2, Ptr(0x9, 1), 3),
         R(2, Ptr(0x9, 1), 3),
         {0x180},
         0,
         [](Words* w) {
             // The image's pointer 0x180 plus 1 is the target, the adapter's 0x100 plus 1 the
             // source.
             Put(w, 0x181, {0xA101, 0xA102, 0xA103});
         },
         nullptr},
        {"MAC addresses the image has no place for",
         R(2, Ptr(0x9, 1), 3),
         R(2, Ptr(0x9, 1), 3),
         {0xFFFF},
         RSL_STATUS_UPDATE_ERROR,
         [](Words*) {},
         "RSL_ERROR:   Cannot preserve the device's MAC address: the image has no place for it"},
        {"MAC addresses the adapter has no place for",
         R(3, Ptr(0xA, 1), 3),
         R(3, Ptr(0xA, 1), 3),
         {},
         RSL_STATUS_UPDATE_ERROR,
         [](Words*) {},
         "RSL_ERROR:   Cannot preserve the device's MAC address: its NVM location (0xA 0x1 0x0) "
         "is not set on the device."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        rsltest::LogCapture log;
        Words image = ImageWords();
        image[0x28] = 0xFFFF;
        // Valid pointers in the image for the cases where the adapter is the side without a place.
        // Otherwise the image's own pointer could end the copy first.
        image[0x40] = 0x1C0;
        image[0xA] = 0x1A0;
        if (!c.imageWord9.empty()) image[0x9] = c.imageWord9[0];
        // Taken after the pointers are in place and before the call. The comparison then covers
        // the whole image, so a stray write fails as well, and a failed record has to leave the
        // image unchanged.
        Words expected = image;
        c.expect(&expected);
        RSL_NVM_IMAGE h = Handle(image);
        EXPECT_EQ(_RslPreserveNvmRecord(adapter.get(), &h, &c.image, &c.device), c.status);
        EXPECT_EQ(image, expected);
        if (c.line != nullptr) {
            EXPECT_TRUE(Contains(log.Text(), c.line)) << log.Text();
        }
    }
}

// An adapter left with a pointer that leads outside its NVM (or without the place of its MAC
// addresses): its data there cannot be read. The update fails with the line that says how the
// adapter is brought back; a forced update leaves each such record to the image with a warning and
// goes on with the others.
TEST(PreservationEngine, DataTheDeviceHasNoPlaceForFailsTheUpdateUnlessItIsForced) {
    // Every case is run twice, unforced and forced. The error text belongs to the first run and
    // the warning to the second.
    const struct {
        const char* what;
        std::function<void(Words*)> device;
        RSL_PRESERVE_RECORD record;
        RSL_STATUS unforced;
        const char* error;    // without --force
        const char* warning;  // with it
    } kCases[] = {
        {"a block its pointer puts across the EEPROM's end",
         [](Words* d) { Put(d, 0x27, {0x3FC}); }, R(8, Ptr(0x27), 9),
         RSL_STATUS_DEVICE_ACCESS_ERROR,
         "Cannot read the device's data to preserve it (record 8, NVM offset 0x3FC).",
         "The device's data of record 8 (NVM offset 0x3FC) lies outside its NVM"},
        {"a part number block across the EEPROM's end",
         [](Words* d) {
             // 0xFAFA in word 0x15 says that the next word points to a block with the part number.
             // The block at 0x3FE gives its length as 6 words and would reach 0x403, while the
             // EEPROM ends with word 0x3FF.
             Put(d, 0x15, {0xFAFA, 0x3FE});
             Put(d, 0x3FE, {6});
         },
         R(11, Word(0x15), 2, _RslPreservePba), RSL_STATUS_UPDATE_ERROR,
         "(record 11, NVM offset 0x3FE)", "The device's data of record 11 (NVM offset 0x3FE)"},
        {"a VPD pointer past the EEPROM", [](Words* d) { Put(d, 0x2F, {0x7FFF}); },
         R(12, Ptr(0x2F), 128, _RslPreserveVPD), RSL_STATUS_UPDATE_ERROR,
         "(record 12, NVM offset 0x7FFF)", "The device's data of record 12 (NVM offset 0x7FFF)"},
        {"MAC addresses without their place on the device", [](Words* d) { Put(d, 0x9, {0xFFFF}); },
         R(2, Ptr(0x9, 1), 3), RSL_STATUS_UPDATE_ERROR,
         "its NVM location (0x9 0x1 0x0) is not set on the device.",
         "The device's MAC address cannot be preserved: its NVM location (0x9 0x1 0x0) is not set "
         "on the device; the image's own is written in its place."},
    };
    for (const auto& c : kCases) {
        for (const bool forced : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (forced ? ", forced" : ""));
            Words device = DeviceWords();
            c.device(&device);
            Adapter adapter(kTenGbe, device);
            ASSERT_NE(adapter.get(), nullptr);
            Words image = ImageWords();
            // The image has a proper place for each of the four records, so what fails is the
            // adapter's side alone.
            Put(&image, 0x27, {0x100});
            Put(&image, 0x15, {0xFAFA, 0x120});
            Put(&image, 0x120, {8});
            Put(&image, 0x2F, {0x140});
            Put(&image, 0x9, {0x180});
            Words expected = image;
            expected[0x10] = device[0x10];  // the record after it is carried over all the same
            RSL_NVM_IMAGE h = Handle(image);
            // The plain second record is there to show whether the walk goes on after the first
            // one.
            const RSL_PRESERVE_RECORD records[] = {c.record, R(0, Word(0x10), 1)};
            rsltest::LogCapture log;
            if (forced) RslSetGlobalFlags(RSL_FLAG_FORCE);
            const RSL_STATUS status = _RslPreserveNvm(adapter.get(), &h, records, 2, nullptr, 0);
            // The flag is global to the library. It is cleared before any check so that it cannot
            // reach the unforced run of the next case.
            RslClearGlobalFlags(RSL_FLAG_FORCE);
            if (forced) {
                EXPECT_EQ(status, 0u);
                EXPECT_TRUE(Contains(log.Text(), std::string("RSL_WARNING: ") + c.warning))
                    << log.Text();
                // The forced record leaves the image's own data where it was; nothing of the
                // unreadable place is written.
                EXPECT_EQ(image, expected);
            } else {
                EXPECT_EQ(status, c.unforced);
                EXPECT_TRUE(Contains(log.Text(), std::string("RSL_ERROR:   ")) &&
                            Contains(log.Text(), c.error) &&
                            Contains(log.Text(), "with --force from a package image"))
                    << log.Text();
                // An error status does not mean an untouched image: the record after the failed
                // one has already been copied. The caller must not use the image after an error.
                EXPECT_EQ(image[0x10], device[0x10]);
            }
        }
    }
}

TEST(PreservationEngine, TheWalkPairsRecordsByIdAndSizeAndGoesOnAfterAFailure) {
    Adapter adapter(kTenGbe, DeviceWords());
    ASSERT_NE(adapter.get(), nullptr);
    std::vector<RSL_PRESERVE_RECORD> records;
    // Record i has the Id i + 1 and covers the one word 0x10 + i, so each record's result can be
    // read off one word.
    for (uint32_t i = 0; i < 10; ++i) records.push_back(R(i + 1, Word(0x10 + i), 1));
    records[2].Location = Byte(0x24);  // no byte records on an adapter with an EEPROM
    rsltest::LogCapture log;
    Words image = ImageWords();
    RSL_NVM_IMAGE h = Handle(image);
    // Without an adapter array each record describes both sides.
    EXPECT_EQ(_RslPreserveNvm(adapter.get(), &h, records.data(), 10, nullptr, 0),
              RSL_STATUS_BAD_ARGUMENT);
    // Word 0x12 belongs to the byte record and keeps the image's value. The seven records after it
    // are carried over, and the error is still what the walk returns.
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(image[0x10 + i], i == 2 ? 0x1012 : 0xA010 + i) << i;

    // With an adapter array a record pairs with the first one of its Id and size.
    std::vector<RSL_PRESERVE_RECORD> adapterRecords = {R(1, Word(0x30), 2), R(1, Word(0x40), 1),
                                                       R(2, Word(0x50), 1)};
    // Id 1 with size 1 passes over the adapter's first record, which has size 2, and meets the
    // second, so word 0x40 is the source. Id 3 has no partner: it is logged and skipped, and the
    // status stays 0.
    std::vector<RSL_PRESERVE_RECORD> imageRecords = {R(1, Word(0x10), 1), R(3, Word(0x12), 1)};
    image = ImageWords();
    // The assignment above may have given the vector other storage, so the old handle is not used
    // again.
    h = Handle(image);
    EXPECT_EQ(_RslPreserveNvm(adapter.get(), &h, imageRecords.data(), 2, adapterRecords.data(), 3),
              0u);
    EXPECT_EQ(image[0x10], 0xA040);
    EXPECT_EQ(image[0x12], 0x1012);
    EXPECT_TRUE(Contains(log.Text(),
                         "Not found Preserve Record: Id=3, Offset1=0x12, Offset2=0x0, "
                         "Offset3=0x0, Size=1\n"))
        << log.Text();
    // An image without data is refused; no array is nothing to do.
    RSL_NVM_IMAGE empty = {RSL_IMAGE_WORDS, nullptr, 0, 0};
    EXPECT_EQ(_RslPreserveNvm(adapter.get(), &empty, records.data(), 1, nullptr, 0),
              RSL_STATUS_BAD_ARGUMENT);
    // No records and a count of 0 is a success, unlike an image without data.
    EXPECT_EQ(_RslPreserveNvm(adapter.get(), &h, nullptr, 0, nullptr, 0), 0u);
}

TEST(PreservationEngine, UserSettingsMayChangeOnlyWordsTheUpdateWouldCarryOver) {
    Words image = ImageWords();
    Put(&image, 0x17, {0x100});          // iSCSI block
    Put(&image, 0x100, {0x5369, 0x40});  // 0x40 bytes: 0x20 words
    Put(&image, 0x15, {0xFAFA, 0x120});  // part number in a block of 5 words
    Put(&image, 0x120, {5});
    Put(&image, 0x2F, {0x140});  // VPD
    Words vpd = Vpd("SETTINGS");
    std::copy(vpd.begin(), vpd.end(), image.begin() + 0x140);
    // The record adds 4 to this pointer and has size 2, so it covers words 0x1E4 and 0x1E5, and
    // 0x1E6 is the first one outside.
    Put(&image, 0x6, {0x1E0});
    // The sizes of the first three records are not what counts. The iSCSI record has size 1 but
    // covers 0x20 words, because the extent is taken from the block itself; the same goes for the
    // part number and the VPD.
    const std::vector<RSL_PRESERVE_RECORD> records = {
        R(21, Ptr(0x17), 1, _RslPreserveIscsi), R(11, Word(0x15), 2, _RslPreservePba),
        R(12, Ptr(0x2F), 128, _RslPreserveVPD), R(9, Ptr(0x6, 0x4), 2), R(8, Ptr(0x27), 9)};
    // Pairs of addresses at the edges: the last word inside a block and, for the part number, the
    // VPD and the plain pointer record, the first one outside. Word 0x15, which only leads to the
    // part number block, is not covered, so a setting must not move the block.
    const struct {
        uint16_t address;
        bool covered;
    } kCases[] = {
        {0x100, true},
        {0x11F, true},
        {0x120, true},
        {0x124, true},
        {0x125, false},
        {0x15, false},
        {0x140, true},
        {static_cast<uint16_t>(0x140 + vpd.size() - 1), true},
        {static_cast<uint16_t>(0x140 + vpd.size()), false},
        {0x1E4, true},
        {0x1E6, false},
    };
    Adapter adapter(kTenGbe, DeviceWords());
    ASSERT_NE(adapter.get(), nullptr);
    // An unset pointer covers nothing and must not disturb the answer for the other records.
    image[0x27] = 0xFFFF;
    for (const auto& c : kCases) {
        // The extents are looked up in the image that is passed in, where the test has put its
        // blocks.
        EXPECT_EQ(_RslIsEepromAddressPreserved(adapter.get(), c.address, image.data(),
                                               static_cast<uint32_t>(image.size()), records.data(),
                                               static_cast<uint32_t>(records.size())),
                  c.covered)
            << std::hex << c.address;
    }
}

// ---- The preserve functions --------------------------------------------------------------------

TEST(PreserveFunctions, EachChecksWhatItMustAndCarriesTheAdaptersData) {
    const Words deviceVpd = Vpd("ADAPTER-7");
    const struct {
        const char* what;
        // Both change the plain patterns before the run. What they do not set keeps its pattern
        // value, pointer words included.
        std::function<void(Words*)> device, image;  // over DeviceWords() and ImageWords()
        RSL_PRESERVE_RECORD record;
        RSL_STATUS status;
        // Left empty where the image has to stay as it was, whether the function fails or skips.
        std::function<void(const Words&, Words*)> expect;  // the image after, from the adapter's
        const char* line;
    } kCases[] = {
        {"an iSCSI block of 0x20 bytes into one of 0x40",
         [](Words* d) {
             // An iSCSI block starts with the word 0x5369, and the next word is its length in
             // bytes. 0x20 bytes are 0x10 words: 0x100 to 0x10F.
             Put(d, 0x17, {0x100});
             Put(d, 0x100, {0x5369, 0x20});
         },
         [](Words* i) {
             Put(i, 0x17, {0x120});
             Put(i, 0x120, {0x5369, 0x40});
         },
         R(21, Ptr(0x17), 1, _RslPreserveIscsi), 0,
         [](const Words& d, Words* i) {
             // The first two words are carried over as well, so the image's block says 0x20 bytes
             // afterwards. Its room of 0x40 bytes is only the limit, and the words behind the
             // copied ones stay.
             std::copy(d.begin() + 0x100, d.begin() + 0x110, i->begin() + 0x120);
         },
         nullptr},
        {"an iSCSI block the image has too little room for",
         [](Words* d) {
             Put(d, 0x17, {0x100});
             Put(d, 0x100, {0x5369, 0x20});
         },
         [](Words* i) {
             Put(i, 0x17, {0x120});
             // 0x10 bytes of room against 0x20 bytes of data. The log gives both in decimal, 16
             // and 32. The block is refused as a whole and not cut.
             Put(i, 0x120, {0x5369, 0x10});
         },
         R(21, Ptr(0x17), 1, _RslPreserveIscsi), RSL_STATUS_UPDATE_ERROR, nullptr,
         "RSL_ERROR:   Image iSCSI block size to small (image block size=16, adapter=32)\n"},
        {"an adapter iSCSI block whose length cannot be read",
         [](Words* d) {
             // The signature sits in the last word of the EEPROM, so the length would be word
             // 0x400, which does not exist. The message names that offset and not the start of the
             // block.
             Put(d, 0x17, {0x3FF});
             Put(d, 0x3FF, {0x5369});
         },
         [](Words* i) {
             Put(i, 0x17, {0x120});
             Put(i, 0x120, {0x5369, 0x40});
         },
         R(21, Ptr(0x17), 1, _RslPreserveIscsi), RSL_STATUS_UPDATE_ERROR, nullptr,
         "RSL_ERROR:   Cannot read the device's data to preserve it (record 21, NVM offset "
         "0x400).\n"},
        {"an adapter iSCSI block without its signature",
         [](Words* d) {
             Put(d, 0x17, {0x100});
             Put(d, 0x100, {0x5370, 0x20});
         },
         [](Words* i) {
             Put(i, 0x17, {0x120});
             Put(i, 0x120, {0x5369, 0x40});
         },
         R(21, Ptr(0x17), 1, _RslPreserveIscsi), RSL_STATUS_UPDATE_ERROR, nullptr,
         "RSL_ERROR:   Device iSCSI block signature incorrect\n"},
        {"a VLAN block whose second word is 0x1234: 0x12 bytes",
         [](Words* d) {
             Put(d, 0x20, {0x100});
             // The length is the upper byte of the second word: 0x12 is 18 bytes, or 9 words. The
             // image's 0x2000 gives 0x20 bytes of room in the same way.
             Put(d, 0x100, {0x4C56, 0x1234});
         },
         [](Words* i) {
             Put(i, 0x20, {0x120});
             Put(i, 0x120, {0x4C56, 0x2000});
         },
         R(29, Ptr(0x20), 1, _RslPreserveVlanConf), 0,
         [](const Words& d, Words* i) {
             // Nine words, 0x100 to 0x108; the end of the range is not copied.
             std::copy(d.begin() + 0x100, d.begin() + 0x109, i->begin() + 0x120);
         },
         nullptr},
        {"part numbers in blocks: the adapter's block length",
         [](Words* d) {
             Put(d, 0x15, {0xFAFA, 0x60});
             Put(d, 0x60, {4});
         },
         [](Words* i) {
             Put(i, 0x15, {0xFAFA, 0x70});
             Put(i, 0x70, {5});
         },
         R(11, Word(0x15), 2, _RslPreservePba), 0,
         [](const Words& d, Words* i) {
             // The block's length counts its own first word, so 4 words go over and word 0x70
             // becomes 4. The image's fifth word stays, and so does its pointer 0x70, since the
             // block is filled where the image has it.
             std::copy(d.begin() + 0x60, d.begin() + 0x64, i->begin() + 0x70);
         },
         nullptr},
        {"a two-word part number keeps its form in an image with a block",
         [](Words* d) {
             Put(d, 0x15, {0x1234, 0x5678});
         },
         [](Words* i) {
             Put(i, 0x15, {0xFAFA, 0x70});
             Put(i, 0x70, {5});
         },
         R(11, Word(0x15), 2, _RslPreservePba), 0,
         [](const Words&, Words* i) {
             // The adapter's two words replace both the mark 0xFAFA and the pointer. The block at
             // 0x70 is left in place, but nothing in word 0x15 leads to it any more.
             Put(i, 0x15, {0x1234, 0x5678});
         },
         nullptr},
        {"a part number block into two words",
         [](Words* d) {
             // The image has no 0xFAFA in word 0x15, so it offers the two words themselves and no
             // block. Four words do not fit, and the number is not cut.
             Put(d, 0x15, {0xFAFA, 0x60});
             Put(d, 0x60, {4});
         },
         [](Words*) {}, R(11, Word(0x15), 2, _RslPreservePba), RSL_STATUS_UPDATE_ERROR, nullptr,
         "RSL_ERROR:   Can't preserve PBA. Not enough space on image (Device PBA size: 4, Buffer "
         "PBA size: 2)\n"},
        {"sections of different lengths",
         [](Words* d) {
             Put(d, 0x28, {0x100});
             Put(d, 0x100, {3});
         },
         [](Words* i) {
             Put(i, 0x28, {0x120});
             // With the length word part of the data, 3 and 4 words do not match. The function
             // reports a skip of its own kind and leaves the image alone.
             Put(i, 0x120, {4});
         },
         R(7, Ptr(0x28), 1, _RslPreserveSection), RSL_STATUS_PRESERVE_SKIPPED_MISMATCH, nullptr,
         nullptr},
        {"a section whose length word is not carried: the shorter length",
         [](Words* d) {
             Put(d, 0x28, {0x100});
             Put(d, 0x100, {3});
         },
         [](Words* i) {
             Put(i, 0x28, {0x120});
             Put(i, 0x120, {5});
         },
         R(7, Ptr(0x28), 1, _RslPreserveSection, 0xFFFF, 1), 0,
         [](const Words& d, Words* i) {
             // The record's attribute 1 keeps the image's length word 5. Three words of data
             // follow it, as many as the shorter section has, and the image's last two stay.
             std::copy(d.begin() + 0x101, d.begin() + 0x104, i->begin() + 0x121);
         },
         nullptr},
        {"PHY capability from 0x2003 into 0x2010: word 0xB keeps bits 8-9, takes bit 0",
         [](Words* d) {
             // Word 0x2B holds the version that each side is compared by. The adapter is below
             // 0x2010 and the image has reached it, so the exceptions of that threshold apply.
             Put(d, 0x2B, {0x2003});
             Put(d, 0x28, {0x100});
             Put(d, 0x100, {0xC});
             Put(d, 0x10B, {0x0001});
         },
         [](Words* i) {
             Put(i, 0x2B, {0x2010});
             Put(i, 0x28, {0x120});
             Put(i, 0x120, {0xC});
             Put(i, 0x12B, {0x0300});
         },
         R(99, Ptr(0x28), 1, _RslPreservePhyCapability, 0xFFFF, 1), 0,
         [](const Words& d, Words* i) {
             // All 12 data words are taken first, then five of them get back the image bits of
             // their exception. For word 7 the mask is 0x00FF: the adapter's 0xA107 gives 0xA100,
             // the image's 0x1127 gives 0x27, and the result is 0xA127.
             std::copy(d.begin() + 0x101, d.begin() + 0x10D, i->begin() + 0x121);
             // Other exceptions of threshold 0x2010 keep their image bits too.
             (*i)[0x122] = static_cast<uint16_t>((d[0x102] & ~0x0002) | (0x1122 & 0x0002));
             (*i)[0x123] = static_cast<uint16_t>((d[0x103] & ~0x0001) | (0x1123 & 0x0001));
             (*i)[0x127] = static_cast<uint16_t>((d[0x107] & ~0x00FF) | (0x1127 & 0x00FF));
             (*i)[0x128] = static_cast<uint16_t>((d[0x108] & ~0x2000) | (0x1128 & 0x2000));
             (*i)[0x12B] = 0x0301;
         },
         nullptr},
        {"a module attribute 0x0041: 2 units of 4 words",
         [](Words* d) {
             // The attribute is the third word of the module, and the data starts right after it.
             Put(d, 0x28, {0x100});
             Put(d, 0x102, {0x0041});
         },
         [](Words* i) {
             Put(i, 0x28, {0x120});
             Put(i, 0x122, {0x0041});
         },
         R(44, Ptr(0x28), 1, _RslPreserveModule2), 0,
         [](const Words& d, Words* i) {
             // Eight words of data. The first three words of the module, with the attribute,
             // remain the image's.
             std::copy(d.begin() + 0x103, d.begin() + 0x10B, i->begin() + 0x123);
         },
         nullptr},
        {"modules whose attributes differ",
         [](Words* d) {
             // The attributes decide how much data there is, so unequal ones are not copied at
             // all. The result is a skip, although the log line is an error.
             Put(d, 0x28, {0x100});
             Put(d, 0x102, {0x0021});
         },
         [](Words* i) {
             Put(i, 0x28, {0x120});
             Put(i, 0x122, {0x0041});
         },
         R(44, Ptr(0x28), 1, _RslPreserveModule2), RSL_STATUS_PRESERVE_SKIPPED_MISMATCH, nullptr,
         "RSL_ERROR:   Image and device module attributes differ (attributes: image=0x41, "
         "device=0x21)\n"},
        {"the even words of a module's data under the mask",
         [](Words* d) {
             Put(d, 0x28, {0x100});
             Put(d, 0x102, {0x0040});
         },
         [](Words* i) {
             Put(i, 0x28, {0x120});
             Put(i, 0x122, {0x0040});
         },
         R(121, Ptr(0x28), 1, _RslPreserveModule2DataLow, 0x3), 0,
         [](const Words& d, Words* i) {
             // Counted from the first data word, only 0 and 2 are touched, and in them only bits 0
             // and 1. The odd words keep the image's content.
             for (uint32_t k : {0u, 2u})
                 (*i)[0x123 + k] =
                     static_cast<uint16_t>(((*i)[0x123 + k] & ~3) | (d[0x103 + k] & 3));
         },
         nullptr},
        {"an erased eTrack id pair: the one the adapter reports",
         [](Words* d) {
             // The pair at 0x34 is blank, while the words 0x2D and 0x2E are where this adapter is
             // set up to report its id.
             Put(d, 0x34, {0xFFFF, 0xFFFF});
             Put(d, 0x2D, {0x0123, 0x8045});
         },
         [](Words*) {}, R(60, Word(0x34), 2, _RslPreserveETrackId), 0,
         [](const Words&, Words* i) {
             // The reported id goes into the record's own place. Copying the record's words as
             // they are would have written 0xFFFF twice.
             Put(i, 0x34, {0x0123, 0x8045});
         },
         nullptr},
        {"a VPD that does not parse is not replaced by the image's",
         [](Words* d) {
             // The pointer is set but the words behind it are no VPD. This is an error, while an
             // unset pointer in the next case is a skip: data that is there and cannot be read may
             // not be given up quietly.
             Put(d, 0x2F, {0x100});
             Put(d, 0x100, {0x1234});
         },
         [](Words* i) { Put(i, 0x2F, {0x120}); }, R(12, Ptr(0x2F), 128, _RslPreserveVPD),
         RSL_STATUS_UPDATE_ERROR, nullptr,
         "RSL_ERROR:   Cannot preserve the device's VPD: the VPD on the device cannot be read "
         "(VPD decoding error).\n"},
        {"an adapter without VPD leaves the image's", [](Words* d) { Put(d, 0x2F, {0xFFFF}); },
         [](Words* i) { Put(i, 0x2F, {0x120}); }, R(12, Ptr(0x2F), 128, _RslPreserveVPD),
         RSL_STATUS_PRESERVE_SKIPPED_UNUSABLE, nullptr, nullptr},
        {"the adapter's VPD",
         [&](Words* d) {
             Put(d, 0x2F, {0x100});
             std::copy(deviceVpd.begin(), deviceVpd.end(), d->begin() + 0x100);
         },
         [](Words* i) { Put(i, 0x2F, {0x120}); }, R(12, Ptr(0x2F), 128, _RslPreserveVPD), 0,
         [](const Words& d, Words* i) {
             // The copy has the record's full size of 128 words, not the length of the encoded
             // VPD, so the adapter's words behind its end come along.
             std::copy(d.begin() + 0x100, d.begin() + 0x180, i->begin() + 0x120);
         },
         nullptr},
        {"alternate addresses the adapter has none of", [](Words* d) { Put(d, 0x37, {0xFFFF}); },
         [](Words* i) { Put(i, 0x37, {0x120}); }, R(6, Ptr(0x37), 6, _RslPreserveAltMacAddress), 0,
         nullptr, "Device NVM location (0x37 0x0 0x0) is not set.\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Words device = DeviceWords();
        c.device(&device);
        Adapter adapter(kTenGbe, device);
        ASSERT_NE(adapter.get(), nullptr);
        Words image = ImageWords();
        c.image(&image);
        Words expected = image;
        // Calling an empty std::function throws, so the cases without an expected change are left
        // out here.
        if (c.expect) c.expect(device, &expected);
        rsltest::LogCapture log;
        RSL_NVM_IMAGE h = Handle(image);
        // The function is called directly and not through the walk, so the skip codes are seen as
        // it returns them. One record describes both sides.
        EXPECT_EQ(c.record.PreserveFunction(adapter.get(), &h, &c.record, &c.record), c.status)
            << log.Text();
        EXPECT_EQ(image, expected);
        if (c.line != nullptr) {
            EXPECT_TRUE(Contains(log.Text(), c.line)) << log.Text();
        }
    }
}

// ---- 40 GbE port addresses ---------------------------------------------------------------------

uint8_t g_addresses[20][6];  // ports 0-3, then functions 0-15

PaxStatus ReadAddress(PaxAdapterHandle, uint32_t kind, uint8_t* address, uint32_t index) {
    // Kind 3 is an address by port, kind 4 one by function, found from row 4 on. An index or kind
    // outside the table is refused.
    if ((kind != 3 || index >= 4) && (kind != 4 || index >= 16)) return PAX_INVALID_PARAMETER;
    std::memcpy(address, g_addresses[kind == 3 ? index : 4 + index], 6);
    return PAX_SUCCESS;
}

void AddressSlots(PaxAdapterHandle handle) {
    // Replaces the read of this one adapter, so it has to be repeated for each new one.
    PaxGetAdapterStructure(handle)->Slots.ReadMacAddressFromEepromByIndex = ReadAddress;
}

TEST(PreserveFunctions, PortAddressesFollowTheFunctionsThatServeThePorts) {
    // Pointer 0x7 names the pairs: port addresses 0x7 + 0xB (bytes 0-3), + 0xD (bytes 4-5), the
    // PF-to-port table + 0x15.
    auto layout = [](Words* w, uint32_t base, const uint32_t(&ports)[16]) {
        // Writes the same structure for the adapter at 0x100 and the image at 0x200, so the two
        // differ by base and by mapping. Every pointer and table entry takes two words, of which
        // the second stays 0.
        Put(w, 0x7, {static_cast<uint16_t>(base)});
        Put(w, base + 0xB, {static_cast<uint16_t>(base + 0x20), 0});
        Put(w, base + 0xD, {static_cast<uint16_t>(base + 0x28), 0});
        Put(w, base + 0x15, {static_cast<uint16_t>(base + 0x30), 0});
        for (uint32_t f = 0; f < 16; ++f)
            Put(w, base + 0x30 + 2 * f, {static_cast<uint16_t>(ports[f]), 0});
    };
    for (uint32_t i = 0; i < 20; ++i) {
        // Byte 4 tells a function's address from a port's and byte 5 is the row, so all 20
        // addresses differ and a wrong choice shows.
        const uint8_t a[6] = {
            0x02, 0x7A, 0x5C, 0x10, static_cast<uint8_t>(i >= 4), static_cast<uint8_t>(i)};
        std::memcpy(g_addresses[i], a, 6);
    }
    // Port 1 of the adapter is served by functions 1 and 5.
    const uint32_t adapterPorts[16] = {0, 1, 2, 3, 5, 1, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    const struct {
        const char* what;
        uint32_t imagePorts[16];
        // For the ports turned by one: function 0 serves adapter port 0 and image port 1, so image
        // port 1 gets address 0. Function 3 serves adapter port 3 and image port 0, which makes
        // the first entry 3.
        uint32_t expected[4];  // the adapter port whose address each image port gets
    } kCases[] = {
        {"the same mapping", {0, 1, 2, 3, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, {0, 1, 2, 3}},
        {"ports turned by one", {1, 2, 3, 0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, {3, 0, 1, 2}},
        // Both of the adapter's first ports meet at image port 0: the second takes a free port
        // rather than the first one's address.
        {"two ports on one", {0, 0, 2, 3, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, {0, 1, 2, 3}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Words device = DeviceWords();
        layout(&device, 0x100, adapterPorts);
        Adapter adapter(0x50001, device, 2);
        ASSERT_NE(adapter.get(), nullptr);
        AddressSlots(static_cast<PaxAdapterHandle>(adapter.get()));
        // The image's tables reach beyond word 0x200, so the usual size would be too small.
        Words image = ImageWords(0x400);
        layout(&image, 0x200, c.imagePorts);
        RSL_NVM_IMAGE h = Handle(image);
        const RSL_PRESERVE_RECORD r =
            R(41, {RSL_LOCATION_POINTER_PAIR, 0x7, 0xB, 0, 0}, 4, _RslPreservePortMacAddress);
        rsltest::LogCapture log;
        ASSERT_EQ(_RslPreservePortMacAddress(adapter.get(), &h, &r, &r), 0u) << log.Text();
        for (uint32_t q = 0; q < 4; ++q) {
            const uint8_t* a = g_addresses[c.expected[q]];
            // Two address bytes share a word, the earlier one in the low byte: 0x02 and 0x7A
            // become 0x7A02. The first four bytes of port q stand at 0x220 + 2q, the last two in a
            // separate array at 0x228 + 2q.
            EXPECT_EQ(image[0x220 + 2 * q], a[0] | a[1] << 8) << q;
            EXPECT_EQ(image[0x221 + 2 * q], a[2] | a[3] << 8) << q;
            EXPECT_EQ(image[0x228 + 2 * q], a[4] | a[5] << 8) << q;
        }
    }
}

// ---- Metadata module and feature configuration ----------------------------------------------

// A metadata module: one super-feature with the FCIDs 0x11 and 0x22; two features, 0x11 with
// two 6-byte entries, 0x22 with one 12-byte entry (two mask words).
std::vector<uint8_t> Metadata() {
    std::vector<uint8_t> m(0xC0, 0);
    // Stores a word with its low byte first. The positions are bytes, but the pointers inside the
    // module count words, so 0x30 leads to byte 0x60.
    auto word = [&](uint32_t at, uint16_t v) {
        m[at] = static_cast<uint8_t>(v);
        m[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    word(2, 0x30);          // super-feature header array at byte 0x60
    word(0x60, 1);          // one record, at 0x62
    word(0x62 + 8, 2);      // two FCIDs
    word(0x62 + 10, 0x38);  // its data header at byte 0x70
    word(0x70 + 4, 0x40);   // the FCID array at byte 0x80
    word(0x80, 0x11);
    word(0x84, 0x22);
    word(8, 2);  // two feature headers at 10 and 24
    // A feature header takes 14 bytes: the FCID, the flags at 4, the number of entries at 8 and
    // the pointer to them at 12. The next header therefore follows at 10 + 14 = 24.
    word(10, 0x11), word(10 + 4, 0), word(10 + 8, 2), word(10 + 12, 0x48);    // entries at 0x90
    word(24, 0x22), word(24 + 4, 0x8), word(24 + 8, 1), word(24 + 12, 0x50);  // entry at 0xA0
    word(0x90, 0x10), word(0x92, 0), word(0x94, 0x00F0);  // word 0x10, mask 0x00F0
    word(0x96, 0x11), word(0x98, 0), word(0x9A, 0xFFFF);
    // The flags 0x8 give the entry a second mask word, which is the upper half: 0x0F00 and 0x00FF
    // together are 0x00FF0F00.
    word(0xA0, 0x20), word(0xA2, 0), word(0xA4, 0x0F00), word(0xA6, 0x00FF);  // mask 0x00FF0F00
    return m;
}

TEST(FeatureConfiguration, TheMetadataModuleIsReadFieldByFieldInsideTheModule) {
    const std::vector<uint8_t> m = Metadata();
    const auto size = static_cast<uint32_t>(m.size());
    uint32_t count = 0;
    // Without an array the call just counts. The second call takes the count as the room in the
    // array, so it must still hold the result of the first.
    ASSERT_EQ(_RslGetValidMetadataFcids(nullptr, m.data(), size, nullptr, &count), 0u);
    EXPECT_EQ(count, 2u);
    uint32_t fcids[2] = {};
    ASSERT_EQ(_RslGetValidMetadataFcids(nullptr, m.data(), size, fcids, &count), 0u);
    EXPECT_EQ(fcids[0], 0x11u);
    EXPECT_EQ(fcids[1], 0x22u);
    ASSERT_EQ(_RslParseNvmMetadataFeatures(nullptr, m.data(), size, nullptr, &count), 0u);
    // Entries are counted here and not features: two of FCID 0x11 and one of 0x22.
    EXPECT_EQ(count, 3u);
    RSL_FEATURE_ENTRY entries[3] = {};
    ASSERT_EQ(_RslParseNvmMetadataFeatures(nullptr, m.data(), size, entries, &count), 0u);
    EXPECT_EQ(entries[1].Fcid, 0x11);
    EXPECT_EQ(entries[1].Offset, 0x11u);
    EXPECT_EQ(entries[1].Mask, 0xFFFFu);
    EXPECT_EQ(entries[2].Flags, 0x8);
    EXPECT_EQ(entries[2].Mask, 0x00FF0F00u);

    rsltest::LogCapture log;
    const struct {
        const char* what;
        std::function<RSL_STATUS(uint32_t*)> call;
        uint32_t count;
        const char* line;
    } kCases[] = {
        {"a module of 2 bytes",
         [&](uint32_t* n) { return _RslGetValidMetadataFcids(nullptr, m.data(), 2, nullptr, n); },
         0, "RSL_METADATA_SUPER_FEATURE_OFFSET offset error"},
        {"a full FCID array",
         [&](uint32_t* n) {
             *n = 1;
             // Room for one FCID where the module has two. The first is stored, the second fails,
             // and the count stays at what was stored.
             return _RslGetValidMetadataFcids(nullptr, m.data(), size, fcids, n);
         },
         1, "FcidArray out of range error"},
        {"FCIDs beyond the module",
         [&](uint32_t* n) {
             // Cut at byte 0x82, right behind the first FCID at 0x80. The second one, at 0x84,
             // lies outside.
             return _RslGetValidMetadataFcids(nullptr, m.data(), 0x82, nullptr, n);
         },
         1, "Features Data Array offset error"},
        {"a module of 8 bytes",
         [&](uint32_t* n) {
             // The number of feature headers is the word at byte 8, the first one that is no
             // longer there.
             return _RslParseNvmMetadataFeatures(nullptr, m.data(), 8, nullptr, n);
         },
         0, "Features Header Array offset error"},
        {"a header beyond the module",
         [&](uint32_t* n) {
             // The second header starts at 24 and would end at 38. The count of 2 comes from the
             // first header, whose entries were already added.
             return _RslParseNvmMetadataFeatures(nullptr, m.data(), 30, nullptr, n);
         },
         2, "Feature record offset error"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // A start value that no case expects, so the count checked below must have been written by
        // the call, even though it failed.
        uint32_t n = 99;
        EXPECT_EQ(c.call(&n), RSL_STATUS_OFFSET_OUT_OF_RANGE);
        EXPECT_EQ(n, c.count);
        EXPECT_TRUE(Contains(log.Text(), c.line)) << log.Text();
    }
}

TEST(FeatureConfiguration, AnvmWordsTakeTheAdaptersMaskedBitsWhereBothHaveTheEntry) {
    std::vector<uint8_t> adapterBytes(0x80), imageBytes(0x80);
    // Each side is a run of its own, so every word is known: word 0x20 of the image is made of the
    // bytes 0x50 and 0x51 and reads 0x5150.
    for (uint32_t i = 0; i < 0x80; ++i) {
        adapterBytes[i] = static_cast<uint8_t>(0xA0 + i);
        imageBytes[i] = static_cast<uint8_t>(0x10 + i);
    }
    const RSL_NVM_IMAGE adapterModule = {RSL_IMAGE_MODULE, adapterBytes.data(), 0x80, 0};
    RSL_NVM_IMAGE image = {RSL_IMAGE_MODULE, imageBytes.data(), 0x80, 0};
    auto word = [](const std::vector<uint8_t>& b, uint32_t w) {
        return static_cast<uint16_t>(b[2 * w] | b[2 * w + 1] << 8);
    };
    // The array holds 0x80 bytes, or 0x40 words, so the entry at word 0x100 lies outside although
    // both sides have it. It comes before the one at 0x18 to show that the entries after it are
    // still handled.
    const RSL_FEATURE_ENTRY imageEntries[] = {
        {0x22, 0x8, 0x10, 0x00FF0F00},                           // two words under a 32-bit mask
        {0x22, 0, 0x20, 0xFFFF},                                 // no adapter entry at that offset
        {0x22, 0, 0x100, 0xFFFF},                                // beyond the image
        {0x22, 0, 0x18, 0xFFFF},       {0x33, 0, 0x1A, 0xFFFF},  // another FCID
    };
    // The masks are 0 here, yet bits are merged: the adapter's entry only has to match, and the
    // mask is taken from the image's entry.
    const RSL_FEATURE_ENTRY adapterEntries[] = {
        {0x22, 0x8, 0x10, 0}, {0x22, 0, 0x100, 0}, {0x22, 0, 0x18, 0}, {0x33, 0, 0x1A, 0}};
    const uint16_t before10 = word(imageBytes, 0x10), before11 = word(imageBytes, 0x11);
    rsltest::LogCapture log;
    // A failed access is reported even though the entry after it is aligned.
    EXPECT_EQ(_RslAlignFcidConfig(nullptr, 0x22, imageEntries, 5, adapterEntries, 4, &adapterModule,
                                  &image),
              RSL_STATUS_OFFSET_OUT_OF_RANGE);
    EXPECT_EQ(word(imageBytes, 0x10), (before10 & ~0x0F00) | (word(adapterBytes, 0x10) & 0x0F00));
    // The upper half of the 32-bit mask belongs to the following word. The image's 0x3332 keeps
    // 0x3300, the adapter's 0xC3C2 gives 0xC2, and the result is 0x33C2.
    EXPECT_EQ(word(imageBytes, 0x11), (before11 & ~0x00FF) | (word(adapterBytes, 0x11) & 0x00FF));
    EXPECT_EQ(word(imageBytes, 0x18), word(adapterBytes, 0x18));
    EXPECT_EQ(word(imageBytes, 0x20), 0x5150);  // left alone
    EXPECT_EQ(word(imageBytes, 0x1A), 0x4544);  // another FCID
}

// The hook below is a plain function without a context, so the test hands it the status to return,
// and gets back the word count, through globals.
uint32_t g_featureWords = 0;
PaxStatus g_featureStatus = PAX_SUCCESS;

PaxStatus PreserveFeatures(PaxAdapterHandle, uint16_t* module, uint32_t words) {
    g_featureWords = words;
    // Written whatever status is returned. The image must keep its old word when the status is no
    // success, so the caller may not let a refused change reach the image.
    module[3] = 0xBEEF;
    return g_featureStatus;
}

PaxStatus ShadowRamModule(PaxAdapterHandle, uint32_t module, const void* image, uint32_t size,
                          const void** data, uint32_t* moduleSize) {
    // Only module 0 is known, with 0x20 bytes from byte 0x20 on. In words that is 0x10 words from
    // word 0x10.
    if (module != 0 || size < 0x40) return PAX_WRONG_MODULE_FOR_DEVICE;
    *data = static_cast<const uint8_t*>(image) + 0x20;
    *moduleSize = 0x20;
    return PAX_SUCCESS;
}

TEST(FeatureConfiguration, TheFamilyAdjustsTheShadowRamModuleOrTheImageCannotBeApplied) {
    // Two ways to leave the image unchanged: a feature that is not enabled is no error, while any
    // refusal by the hook or a module that cannot be found makes the image not applicable.
    const struct {
        const char* what;
        bool module;
        PaxStatus family;
        RSL_STATUS status;
        bool changed;
        const char* line;
    } kCases[] = {
        {"adjusted", true, PAX_SUCCESS, 0, true, nullptr},
        {"nothing to preserve", true, PAX_FEATURE_NOT_ENABLED_IN_HW, 0, false, nullptr},
        {"refused by the family", true, PAX_NOT_IMPLEMENTED, RSL_STATUS_IMAGE_NOT_APPLICABLE, false,
         "_PaxPreserveFeatureConfig error [0xC86A0003]"},
        {"no Shadow RAM module", false, PAX_SUCCESS, RSL_STATUS_IMAGE_NOT_APPLICABLE, false,
         "PaxGetModuleFromComboImage error"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Adapter adapter(0x50001, DeviceWords(), 2);
        ASSERT_NE(adapter.get(), nullptr);
        PaxAdapterStructure* a =
            PaxGetAdapterStructure(static_cast<PaxAdapterHandle>(adapter.get()));
        a->PrivateTable->PreserveFeatureConfig = PreserveFeatures;
        if (c.module) a->Slots.GetModuleFromComboImage = ShadowRamModule;
        g_featureStatus = c.family;
        g_featureWords = 0;
        Words image = ImageWords(0x40);
        // For a Shadow RAM image the size is in bytes: 0x40 words are 0x80. Handle, which counts
        // words, does not suit it.
        RSL_NVM_IMAGE h = {RSL_IMAGE_SHADOW_RAM, reinterpret_cast<uint8_t*>(image.data()), 0x80, 0};
        rsltest::LogCapture log;
        EXPECT_EQ(_RslPreserveFeatureConfig(adapter.get(), &h, nullptr, nullptr), c.status);
        // Word 3 of the module is word 0x13 of the image, as the module starts at word 0x10.
        EXPECT_EQ(image[0x10 + 3], c.changed ? 0xBEEF : 0x1013);
        // The family gets the module's words and their count.
        if (c.module) {
            EXPECT_EQ(g_featureWords, 0x10u);
        }
        if (c.line != nullptr) {
            EXPECT_TRUE(Contains(log.Text(), c.line)) << log.Text();
        }
    }
}

// Flash module 0 (the Shadow RAM, 0x800 bytes) at 0 and the metadata module (0xC0 bytes) at
// 0x1000, in the flash and in an image alike.
bool MetadataModule(uint32_t module, uint32_t* offset, uint32_t* size) {
    // The one description of the layout that the hooks below share, so image and flash cannot
    // disagree about it. For another module it returns false and leaves the outputs as they are.
    if (module != 0 && module != RSL_METADATA_MODULE) return false;
    *offset = module == 0 ? 0 : 0x1000;
    *size = module == 0 ? 0x800 : 0xC0;
    return true;
}
PaxStatus ModuleInImage(PaxAdapterHandle, uint32_t module, const void* image, uint32_t size,
                        const void** data, uint32_t* moduleSize) {
    uint32_t offset = 0;
    // The lookup runs first because it fills the offset and size that the range check needs.
    if (!MetadataModule(module, &offset, moduleSize) || offset + *moduleSize > size)
        return PAX_WRONG_MODULE_FOR_DEVICE;
    *data = static_cast<const uint8_t*>(image) + offset;
    return PAX_SUCCESS;
}
PaxStatus ModuleSize(PaxAdapterHandle, uint32_t module, uint32_t* size) {
    uint32_t offset = 0;
    return MetadataModule(module, &offset, size) ? PAX_SUCCESS : PAX_WRONG_MODULE_FOR_DEVICE;
}
PaxStatus ReadModule(PaxAdapterHandle handle, uint32_t module, uint32_t at, void* buffer,
                     uint32_t length) {
    uint32_t offset = 0, size = 0;
    // A read must end within its module, even where the flash goes on behind it.
    if (!MetadataModule(module, &offset, &size) || at + length > size)
        return PAX_WRONG_MODULE_FOR_DEVICE;
    for (uint32_t i = 0; i < length; ++i) {
        // Reads byte by byte from the simulated flash, so the data comes from the adapter and not
        // from a copy in the test. The first failed byte ends the read.
        PaxStatus status =
            PaxReadFlash8(handle, offset + at + i, static_cast<uint8_t*>(buffer) + i);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

TEST(FeatureConfiguration, AnvmWordsOfAComparisonCopyAreAlignedOnlyWhenBothSidesHaveThem) {
    // An NVM: the Shadow RAM with its ANVM pointer 0x4D and feature pointer 0x49, the metadata
    // module at 0x1000.
    auto nvm = [](uint16_t base, bool anvm) {
        // 0x1000 bytes up to the metadata module and 0xC0 bytes for it.
        std::string bytes(0x10C0, '\0');
        for (uint32_t i = 0; i < 0x400; ++i) {
            uint16_t w = static_cast<uint16_t>(base + i);
            if (i == 0x4D) w = anvm ? 0x200 : 0xFFFF;
            if (i == 0x49) w = 0x210;
            bytes[2 * i] = static_cast<char>(w);
            bytes[2 * i + 1] = static_cast<char>(w >> 8);
        }
        std::vector<uint8_t> metadata = Metadata();
        metadata[0] = 1;  // a metadata module in use
        std::copy(metadata.begin(), metadata.end(), bytes.begin() + 0x1000);
        return bytes;
    };
    const struct {
        const char* what;
        bool imageAnvm;
        bool deviceTarget;  // the adapter's ANVM pointer names a word that is not 0
        bool aligned;
    } kCases[] = {
        {"both have an ANVM configuration", true, true, true},
        {"the image has no ANVM pointer", false, true, false},
        {"the adapter's ANVM target word is 0", true, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::string device = nvm(0xA000, true);
        // Bytes 0x400 and 0x401 are word 0x200, the one that the ANVM pointer names. The pointer
        // itself stays set.
        if (!c.deviceTarget) device[0x400] = device[0x401] = '\0';
        Words shadow(rsltest::kEepromWords, 0xFFFF);
        // The adapter's Shadow RAM words are taken from the same bytes that its flash starts with,
        // so both ways to read them give the same data.
        for (uint32_t i = 0; i < 0x400; ++i)
            shadow[i] = static_cast<uint16_t>(static_cast<uint8_t>(device[2 * i]) |
                                              static_cast<uint8_t>(device[2 * i + 1]) << 8);
        paxtest::NvmFamily::Options options;
        options.macType = 0x50001;
        options.eepromKind = 2;
        rsltest::Function f;
        f.location = "0000:03:00.0";
        f.eeprom = shadow;
        f.flash = true;
        f.flashStart = device;
        rsltest::Machine machine({f}, options, 5);
        ASSERT_TRUE(machine.ok()) << machine.error();
        void* adapter = machine.Open(0);
        ASSERT_NE(adapter, nullptr);
        // The hooks are set on the opened adapter before the engine is called, as it looks up
        // modules both in the image and in the flash.
        PaxDispatchSlots& s = PaxGetAdapterStructure(static_cast<PaxAdapterHandle>(adapter))->Slots;
        s.GetModuleFromComboImage = ModuleInImage;
        s.GetFlashModuleSize = ModuleSize;
        s.ReadFlashModule = ReadModule;
        s.IsFlashModuleSupported = [](PaxAdapterHandle, uint32_t module) {
            uint32_t offset = 0, size = 0;
            return MetadataModule(module, &offset, &size);
        };
        std::string image = nvm(0x1000, c.imageAnvm);
        image[0] = 0x40;  // bank 0 valid
        const std::string before = image;
        RSL_NVM_IMAGE h = {RSL_IMAGE_SHADOW_RAM, reinterpret_cast<uint8_t*>(image.data()),
                           static_cast<uint32_t>(image.size()), 0};
        rsltest::LogCapture log;
        // Asked with the same adapter and image as the preserve call below, whose effect has to
        // agree with this answer.
        EXPECT_EQ(_RslCheckAnvmPreserveConditions(adapter, &h), c.aligned);
        // Conditions that are not met are no error: the call returns 0 and the image stays as it
        // was.
        ASSERT_EQ(_RslPreserveAnvmConfig(adapter, &h, nullptr, nullptr), 0u) << log.Text();
        auto word = [](const std::string& b, uint32_t w) {
            return static_cast<uint16_t>(static_cast<uint8_t>(b[2 * w]) |
                                         static_cast<uint8_t>(b[2 * w + 1]) << 8);
        };
        std::string want = before;
        if (c.aligned) {
            // FCID 0x11: word 0x10 under 0x00F0, word 0x11 whole; FCID 0x22: words 0x20 and
            // 0x21 under 0x0F00 and 0x00FF.
            const struct {
                uint32_t w;
                uint16_t mask;
            } kMerged[] = {{0x10, 0x00F0}, {0x11, 0xFFFF}, {0x20, 0x0F00}, {0x21, 0x00FF}};
            // The entries' offsets count from the start of the Shadow RAM. Word 0x11 is taken
            // whole and goes from 0x1011 to 0xA011; in the others only the bits under the mask may
            // come from the adapter.
            for (const auto& m : kMerged) {
                uint16_t v = static_cast<uint16_t>((word(before, m.w) & ~m.mask) |
                                                   (word(device, m.w) & m.mask));
                want[2 * m.w] = static_cast<char>(v);
                want[2 * m.w + 1] = static_cast<char>(v >> 8);
            }
        }
        EXPECT_TRUE(image == want);
    }
}

// ---- The EEPROM map's overwrites -------------------------------------------------------------

class MapFile {
  public:
    // Writes the given sections behind the version line and reads them with the real map reader.
    // The outcome is kept as a status, which the tests check before they use the list.
    explicit MapFile(const std::string& sections) {
        testsupport::WriteFile(dir_.file("map.txt"), "EEPROM MAP FILE VERSION: 1.0.0\n" + sections);
        status_ = _RslReadNvmMapFile(dir_.file("map.txt").c_str(), &list_);
    }
    ~MapFile() {
        // The list belongs to this object, so a pointer from list() is good only as long as the
        // object lives.
        if (list_ != nullptr) RslFreeNvmMapList(list_);
    }
    RSL_STATUS status() const { return status_; }
    const RslList* list() const { return list_; }

  private:
    testsupport::TempDir dir_;
    RslList* list_ = nullptr;
    RSL_STATUS status_ = 0;
};

TEST(EepromMap, OverwritesSetWordsOrTakeThemBackFromThePackage) {
    Adapter adapter(kTenGbe, DeviceWords());
    ASSERT_NE(adapter.get(), nullptr);
    // An entry with a colon sets the value; one without takes the word back from the package
    // image. In the pointer block, 6 1 is the word at the content of word 6 plus 1, here 0x101.
    // Pointer 7 is unset, which is logged and skipped with status 0.
    MapFile map(
        "BEGIN OVERWRITE\n  BEGIN DIRECT\n    20 : 1234\n    21\n  END DIRECT\n"
        "  BEGIN POINTER\n    6 1 : ABCD\n    7 0 : 1\n  END POINTER\nEND OVERWRITE\n"
        "BEGIN PRESERVE\n  BEGIN DIRECT\n    30 FFFF 1\n  END DIRECT\nEND PRESERVE\n");
    ASSERT_EQ(map.status(), 0u);
    Words reference = ImageWords();
    Put(&reference, 0x6, {0x100});
    Put(&reference, 0x7, {0xFFFF});
    Words target = reference;
    // Makes the two words differ from the package, so that taking word 0x21 back can be seen.
    Put(&target, 0x20, {0x5555, 0x6666});
    const RSL_NVM_IMAGE ref = Handle(reference);
    RSL_NVM_IMAGE tgt = Handle(target);
    rsltest::LogCapture log;
    ASSERT_EQ(_RslOverwriteNvm(adapter.get(), map.list(), &ref, &tgt), 0u) << log.Text();
    EXPECT_EQ(target[0x20], 0x1234);  // the whole word, whatever the mask
    EXPECT_EQ(target[0x21], 0x1021);  // the package's word again
    EXPECT_EQ(target[0x101], 0xABCD);
    EXPECT_EQ(target[0x30], 0x1030);  // PRESERVE records are not overwrites
    EXPECT_TRUE(Contains(log.Text(), "Image NVM location (0x7 0x0 0x0) is not set.\n"))
        << log.Text();
    // A map without overwrites leaves the image as it is.
    MapFile none("BEGIN PRESERVE\n  BEGIN DIRECT\n    30 FFFF 1\n  END DIRECT\nEND PRESERVE\n");
    const Words before = target;
    EXPECT_EQ(_RslOverwriteNvm(adapter.get(), none.list(), &ref, &tgt), 0u);
    EXPECT_EQ(_RslOverwriteVpdFields(adapter.get(), none.list(), &ref, &tgt), 0u);
    EXPECT_EQ(target, before);
}

TEST(EepromMap, VpdFieldsAreSetAddedOrTakenFromThePackageAndRefusedWhenTheyCannotBe) {
    const Words packageVpd = Vpd("PACKAGE"), adapterVpd = Vpd("ADAPTER");
    // The length of a field fits in one byte, at most 255, so 300 characters cannot be stored.
    const std::string longValue(300, 'x');
    const struct {
        const char* what;
        std::string map;
        RSL_STATUS status;
        // What the target's VPD has to hold afterwards. It starts as the adapter's VPD, so values
        // ending in ADAPTER show that a field was not touched, and those ending in PACKAGE that it
        // came from the reference.
        std::vector<std::tuple<uint32_t, const char*, std::string>> fields;  // kind, key, value
        const char* line;
    } kCases[] = {
        {"a value for an existing field",
         "  BEGIN VPD\n    BEGIN READ\n      SN: NEW-SERIAL\n    END READ\n  END VPD\n",
         0,
         {{VPD_FIELD_READ_KEY, "SN", "NEW-SERIAL"}, {VPD_FIELD_READ_KEY, "PN", "PN-ADAPTER"}},
         nullptr},
        {"a field the VPD lacks is added",
         "  BEGIN VPD\n    BEGIN WRITE\n      V7: added\n    END WRITE\n  END VPD\n",
         0,
         {{VPD_FIELD_WRITE_KEY, "V7", "added"}},
         "RSL_INFO:    \tAdded new VPD field 'V7'.\n"},
        {"a field from the package",
         "  BEGIN VPD\n    BEGIN READ\n      PN\n    END READ\n  END VPD\n",
         0,
         {{VPD_FIELD_READ_KEY, "PN", "PN-PACKAGE"}, {VPD_FIELD_READ_KEY, "SN", "ADAPTER"}},
         nullptr},
        {"a keyword of both areas changes both",
         "  BEGIN VPD\n    Y1\n  END VPD\n",
         0,
         {{VPD_FIELD_READ_KEY, "Y1", "read-PACKAGE"}, {VPD_FIELD_WRITE_KEY, "Y1", "write-PACKAGE"}},
         nullptr},
        {"the whole VPD",
         "  BEGIN VPD\n    ALL\n  END VPD\n",
         0,
         {{VPD_FIELD_READ_KEY, "SN", "PACKAGE"}, {VPD_FIELD_WRITE_KEY, "V1", "v1-PACKAGE"}},
         nullptr},
        {"a keyword of neither area",
         "  BEGIN VPD\n    QQ\n  END VPD\n",
         RSL_STATUS_VPD_FIELD_MISSING,
         {{VPD_FIELD_READ_KEY, "SN", "ADAPTER"}},
         "RSL_WARNING: Cannot find VPD field 'QQ'.\n"},
        {"a package field that is not there",
         "  BEGIN VPD\n    BEGIN READ\n      ZZ\n    END READ\n  END VPD\n",
         RSL_STATUS_VPD_FIELD_MISSING,
         {{VPD_FIELD_READ_KEY, "SN", "ADAPTER"}},
         "RSL_WARNING: Cannot find VPD field 'ZZ'\n"},
        {"a value a keyword cannot hold",
         "  BEGIN VPD\n    BEGIN READ\n      SN: " + longValue + "\n    END READ\n  END VPD\n",
         RSL_STATUS_IMAGE_DOES_NOT_FIT,
         {{VPD_FIELD_READ_KEY, "SN", "ADAPTER"}},
         "RSL_ERROR:   VPD field 'SN' value is too long (300 bytes, at most 255).\n"},
    };
    Words device = DeviceWords();
    // The words behind this pointer are plain pattern words and no VPD, so the values checked here
    // can come only from the two images and the map.
    Put(&device, 0x2F, {0x100});
    Adapter adapter(kTenGbe, device);
    ASSERT_NE(adapter.get(), nullptr);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        MapFile map("BEGIN OVERWRITE\n" + c.map + "END OVERWRITE\n");
        ASSERT_EQ(map.status(), 0u);
        // Larger than usual because 512 words are read from 0x100 on, up to word 0x2FF.
        Words reference = ImageWords(0x400), target = ImageWords(0x400);
        Put(&reference, 0x2F, {0x100});
        Put(&target, 0x2F, {0x100});
        std::copy(packageVpd.begin(), packageVpd.end(), reference.begin() + 0x100);
        std::copy(adapterVpd.begin(), adapterVpd.end(), target.begin() + 0x100);
        const Words before = target;
        const RSL_NVM_IMAGE ref = Handle(reference);
        RSL_NVM_IMAGE tgt = Handle(target);
        rsltest::LogCapture log;
        EXPECT_EQ(_RslOverwriteVpdFields(adapter.get(), map.list(), &ref, &tgt), c.status)
            << log.Text();
        for (const auto& [kind, key, value] : c.fields)
            EXPECT_EQ(Field(target.data() + 0x100, 512, kind, key), value) << key;
        if (c.status != 0) {
            // A refused overwrite changes nothing at all, not even the words around the VPD.
            EXPECT_EQ(target, before);
        }
        if (c.line != nullptr) {
            EXPECT_TRUE(Contains(log.Text(), c.line)) << log.Text();
        }
    }
    // A blank package VPD ends the overwrite without a change.
    MapFile map("BEGIN OVERWRITE\n  BEGIN VPD\n    SN\n  END VPD\nEND OVERWRITE\n");
    Words reference = ImageWords(0x400), target = ImageWords(0x400);
    Put(&reference, 0x2F, {0x100});
    Put(&target, 0x2F, {0x100});
    // Fills the whole 0x200 words from the pointer on. A blank VPD is told apart from a field that
    // cannot be found: it gives a warning and status 0.
    std::fill(reference.begin() + 0x100, reference.begin() + 0x300, 0xFFFF);
    const Words before = target;
    const RSL_NVM_IMAGE ref = Handle(reference);
    RSL_NVM_IMAGE tgt = Handle(target);
    rsltest::LogCapture log;
    EXPECT_EQ(_RslOverwriteVpdFields(adapter.get(), map.list(), &ref, &tgt), 0u);
    EXPECT_EQ(target, before);
    EXPECT_TRUE(
        Contains(log.Text(), "RSL_WARNING: Image VPD is blank. Can't overwrite VPD fields.\n"))
        << log.Text();
}

}  // namespace
