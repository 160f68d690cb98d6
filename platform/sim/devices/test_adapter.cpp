/*
 * Builds a simulated PCIe test adapter from a JSON description and answers the driver's reads and
 * writes to its BARs. Creation runs in a fixed order: parse the MAC, open the memory files, build
 * the PHYs around their memories, lay out the registers, apply faults; later steps look at what
 * earlier ones fitted. At run time an access tries a short way that takes the lock only if it is
 * free, then a direct way for a few hot registers and the BAR 1 window, then the general register
 * file and window path. Register hooks pass values to the front-ends, which share the grant and
 * ownership flags under one lock.
 */
#include "platform/sim/devices/test_adapter.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/sim/devices/dataflash.h"
#include "platform/sim/devices/model_params.h"
#include "platform/sim/devices/phy.h"

namespace sim::dev {

namespace {

constexpr const char* kModelName = "test-adapter";
constexpr const char* kDefaultMac = "02:7a:5c:00:00:01";
constexpr const char* kDefaultFlashPart = "mx-25l-family-1m";
constexpr const char* kDefaultEepromPart = "93c66";
// The bits a driver writes in the flash and EEPROM line registers; the rest read only.
constexpr uint32_t kLineBits = ta::kSck | ta::kCs | ta::kDi | ta::kReq;
// Text for the unknown-memory message only. KnownMemory holds the same six names, so a new memory
// has to be added to both.
constexpr const char* kMemories = "flash, eeprom, parallel_flash, otp, phy_flash and phy_eeprom";

// Gives -1 for a character that is no hex digit; ParseMacAddress tests for that before it shifts
// the value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether an access is a whole word of BAR 0 at `reg`: the offset first (every other access
// leaves at once), then bar and width in one test.
constexpr bool WordAt(int bar, uint64_t offset, unsigned width, uint32_t reg) {
    // The OR is zero only when both halves are: bar 0 with width 4 gives 0 | 0, bar 1 with width 4
    // gives 1, and bar 0 with width 2 gives 0 | 6. A negative bar turns into a large unsigned
    // number and fails as well.
    return offset == reg && (static_cast<uint32_t>(bar) | (width ^ 4u)) == 0;
}

bool KnownMemory(const std::string& name) {
    for (const char* m : {"flash", "eeprom", "parallel_flash", "otp", "phy_flash", "phy_eeprom"})
        if (name == m) return true;
    return false;
}

// What a memory entry describes, checked against the memory's size (0: not given).
struct Resolved {
    // Stays 0 until a part or an OTP shape is recognised, which is how Resolve notices an unknown
    // part.
    uint64_t bytes = 0;
    const SpiFlashPart* spiFlash = nullptr;
    const ParallelFlashPart* parallel = nullptr;
    const MicrowirePart* microwire = nullptr;
    const SpiEepromPart* spiEeprom = nullptr;
    bool dataflash = false;
    uint32_t otpWords = otp::kDefaultWords;
    uint32_t otpWordsPerLock = otp::kDefaultWordsPerLock;
};

// Turns a memory's JSON into the part to open and its size in bytes. Both MakeImage and
// OpenMemories go through here, so an image is made with the size that opening it expects. A size
// of 0 skips the size comparison. Pass a fresh Resolved, because its initial values serve as the
// OTP defaults; error must not be null.
bool Resolve(const std::string& memory, const nlohmann::json& spec, uint64_t size, Resolved* r,
             std::string* error) {
    const std::string where = "test-adapter memory '" + memory + "'";
    if (!KnownMemory(memory)) {
        *error = "test-adapter has no memory '" + memory + "' (it has " + kMemories + ")";
        return false;
    }
    if (memory == "otp") {
        // The locals start from the defaults, so a spec without these keys keeps them. They are 64
        // bits wide for OptionalNumber, and the limit of 0xFFFF makes the casts back lossless.
        uint64_t words = r->otpWords, perLock = r->otpWordsPerLock;
        if (!OptionalNumber(spec, "words", 0xFFFF, &words, where, error) ||
            !OptionalNumber(spec, "words_per_lock", 0xFFFF, &perLock, where, error))
            return false;
        r->otpWords = static_cast<uint32_t>(words);
        r->otpWordsPerLock = static_cast<uint32_t>(perLock);
        r->bytes = OtpBlock::FileSize(r->otpWords, r->otpWordsPerLock);
        // FileSize answers 0 for a shape it does not accept, such as a word count that is not a
        // multiple of the words per lock bit.
        if (r->bytes == 0) {
            *error = where + ": " + std::to_string(words) + " words with " +
                     std::to_string(perLock) +
                     " words per lock bit is no OTP (words 1..65535, a multiple of the words "
                     "per lock bit)";
            return false;
        }
    } else if (memory == "phy_eeprom") {
        // This memory has one fixed size and needs no part name, so only the size comparison at
        // the end applies to it.
        r->bytes = eephy::kEepromBytes;
    } else {
        if (!spec.is_object() || !spec.contains("part") || !spec["part"].is_string()) {
            *error = where + " names no part";
            return false;
        }
        const std::string part = spec["part"].get<std::string>();
        // A lookup that finds nothing leaves its pointer null and bytes at 0. All part names
        // therefore share the one unknown-part test below instead of each lookup having its own.
        if (memory == "flash" || memory == "phy_flash") r->spiFlash = FindSpiFlashPart(part);
        if (memory == "phy_flash" && part == kDataFlashPartName) r->dataflash = true;
        if (memory == "eeprom") {
            // The name is looked up in both EEPROM tables; the pointer that comes back set later
            // tells OpenMemories which protocol the part speaks.
            r->microwire = FindMicrowirePart(part);
            r->spiEeprom = FindSpiEepromPart(part);
        }
        if (memory == "parallel_flash") r->parallel = FindParallelFlashPart(part);
        if (r->spiFlash) r->bytes = r->spiFlash->size;
        if (r->parallel) r->bytes = r->parallel->size;
        if (r->microwire) r->bytes = uint64_t{r->microwire->words} * 2;
        if (r->spiEeprom) r->bytes = r->spiEeprom->size;
        if (r->dataflash) {
            // This part has two legal sizes, one for 264-byte pages and one for 256-byte pages, so
            // the given size selects the page layout. Without a size the 264-byte layout is taken.
            // The general comparison further down then passes, because bytes was copied from size.
            if (size != 0 && !DataFlash::ValidSize(size)) {
                *error = where + ": part " + part + " holds " +
                         std::to_string(DataFlash::kPages * DataFlash::kLegacyPageSize) +
                         " bytes (264-byte pages) or " +
                         std::to_string(DataFlash::kPages * DataFlash::kBinaryPageSize) +
                         " bytes (256-byte pages), not " + std::to_string(size);
                return false;
            }
            r->bytes = size != 0 ? size : uint64_t{DataFlash::kPages} * DataFlash::kLegacyPageSize;
        }
        if (r->bytes == 0) {
            *error = where + ": unknown part '" + part + "'";
            return false;
        }
        if (size != 0 && size != r->bytes) {
            *error = where + ": part " + part + " holds " + std::to_string(r->bytes) +
                     " bytes, not " + std::to_string(size);
            return false;
        }
        return true;
    }
    // Only otp and phy_eeprom get here; memories with a named part have returned above with a
    // message that names the part.
    if (size != 0 && size != r->bytes) {
        *error =
            where + " holds " + std::to_string(r->bytes) + " bytes, not " + std::to_string(size);
        return false;
    }
    return true;
}

// A memory's "size"; 0 when absent or not a number.
uint64_t MemorySize(const nlohmann::json& spec) {
    uint64_t v = 0;
    if (!spec.is_object() || !spec.contains("size") ||
        !ParseNumber(spec["size"], uint64_t{1} << 40, &v))
        return 0;
    return v;
}

// Returns a copy, or an empty object when the key or the parent is absent, so calls can be nested,
// as in Object(Object(function, "memories"), "flash"). A value that is present but not an object
// comes back as it is, which is why PhyParams checks the type afterwards.
nlohmann::json Object(const nlohmann::json& j, const char* key) {
    if (j.is_object() && j.contains(key)) return j[key];
    return nlohmann::json::object();
}

// The PHY params object of a memory, checked to be an object.
bool PhyParams(const nlohmann::json& params, const char* memory, nlohmann::json* out,
               std::string* error) {
    *out = Object(params, memory);
    if (!out->is_object()) {
        *error = std::string("test-adapter: params.") + memory + " must be an object";
        return false;
    }
    return true;
}

bool FirmwareVersion(const nlohmann::json& phy, const char* memory, uint16_t* version,
                     std::string* error) {
    // Holds the default until the key is read, and the limit of 0xFFFF lets the result fit the
    // 16-bit output.
    uint64_t v = ta::kPhyFirmwareVersion;
    if (!OptionalNumber(phy, "firmware_version", 0xFFFF, &v,
                        std::string("test-adapter: params.") + memory, error))
        return false;
    *version = static_cast<uint16_t>(v);
    return true;
}

// A bus address of a PHY: a number up to `max`, or "none" (-1).
bool BusAddress(const nlohmann::json& phy, const char* key, uint64_t max, int fallback, int* out,
                const std::string& where, std::string* error) {
    *out = fallback;
    if (!phy.contains(key)) return true;
    // The -1 means the PHY is not on that bus. OpenPhys skips the attach for a negative address,
    // or refuses it where the PHY has no other bus.
    if (phy[key].is_string() && phy[key] == "none") {
        *out = -1;
        return true;
    }
    uint64_t v = 0;
    if (!ParseNumber(phy[key], max, &v)) {
        *error = where + "." + key + ": must be a number from 0 to " + std::to_string(max) +
                 " or \"none\"";
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

// Fills the image with 0xFF, the erased state of flash, and puts a header at the start. The image
// must be at least as large as the header.
void FlashHeaderImage(uint64_t bytes, std::vector<uint8_t>* image) {
    image->assign(bytes, 0xFF);
    TestAdapterFlashHeader h{};
    std::memcpy(h.magic, "TAFL", 4);
    h.version = 1;
    h.headerSize = sizeof(h);
    h.imageSize = static_cast<uint32_t>(bytes);
    // The checksum is the negated sum of the first three dwords, so those three plus the checksum
    // add up to 0 modulo 2^32: a sum of 0x10 gives 0xFFFFFFF0. The magic, version and sizes have
    // to be filled in before this copy, or the sum would miss them.
    uint32_t dw[3];
    std::memcpy(dw, &h, sizeof(dw));
    h.checksum = 0u - (dw[0] + dw[1] + dw[2]);
    std::memcpy(image->data(), &h, sizeof(h));
}

// Produces the starting content of one memory from the function's JSON. A null error is replaced
// by a scratch string, since the helpers write through the pointer unchecked; a null image is
// refused. Every branch sizes the image from Resolve's result.
bool MakeImage(const std::string& memory, const nlohmann::json& function,
               std::vector<uint8_t>* image, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    if (!image) {
        *error = "no image buffer";
        return false;
    }
    nlohmann::json spec = Object(Object(function, "memories"), memory.c_str());
    Resolved r;
    if (!Resolve(memory, spec, MemorySize(spec), &r, error)) return false;
    const nlohmann::json params = Object(function, "params");

    if (memory == "flash" || memory == "parallel_flash") {
        FlashHeaderImage(r.bytes, image);
        return true;
    }
    if (memory == "otp") {
        image->assign(r.bytes, 0x00);
        return true;
    }
    if (memory == "phy_flash" || memory == "phy_eeprom") {
        nlohmann::json phy;
        uint16_t version = 0;
        if (!PhyParams(params, memory.c_str(), &phy, error) ||
            !FirmwareVersion(phy, memory.c_str(), &version, error))
            return false;
        *image = MakePhyFirmware(r.bytes, version);
        return true;
    }

    // Only the EEPROM is left at this point. Each MAC word holds the earlier byte in its low half:
    // 02:7a:5c:00:00:01 becomes 0x7A02, 0x005C, 0x0100. Words that nobody sets stay 0xFFFF.
    std::array<uint8_t, 6> mac{};
    if (!MacParam(params, kDefaultMac, "test-adapter", &mac, error)) return false;
    std::vector<uint16_t> words(r.bytes / 2, 0xFFFF);
    for (uint32_t i = 0; i < 3; ++i)
        words[ta::kEepromMacWord + i] = static_cast<uint16_t>(mac[2 * i] | (mac[2 * i + 1] << 8));
    words[ta::kEepromDeviceIdWord] = ta::kDeviceId;
    words[ta::kEepromVendorIdWord] = ta::kVendorId;
    // Sums the words below the checksum word modulo 2^16 and stores the difference to the wanted
    // total, so that adding the checksum word gives exactly kEepromChecksumSum. This must come
    // after the MAC and ID words are set; unset words take part as 0xFFFF. Changing a summed word
    // later needs a new checksum.
    uint16_t sum = 0;
    for (uint32_t i = 0; i < ta::kEepromChecksumWord; ++i)
        sum = static_cast<uint16_t>(sum + words[i]);
    words[ta::kEepromChecksumWord] = static_cast<uint16_t>(ta::kEepromChecksumSum - sum);
    // Words go to the file low byte first, so 0x7A02 is stored as 02 7A whatever the host's byte
    // order.
    image->resize(r.bytes);
    for (size_t i = 0; i < words.size(); ++i) {
        (*image)[2 * i] = static_cast<uint8_t>(words[i]);
        (*image)[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return true;
}

// The digits argument is a minimum width padded with zeros: Hex(0x20, 5) gives "0x00020". With up
// to 8 digits the text takes at most 10 characters, which fits the buffer.
std::string Hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%0*X", digits, v);
    return buf;
}

// The sizes are taken from the part tables rather than written out, so the example passes the size
// check in Resolve. Both default part names must exist in their tables, because the lookup results
// are dereferenced at once.
nlohmann::json Example() {
    const uint64_t flashBytes = FindSpiFlashPart(kDefaultFlashPart)->size;
    const uint64_t eepromBytes = uint64_t{FindMicrowirePart(kDefaultEepromPart)->words} * 2;
    return {
        {"model", kModelName},
        {"vendor", Hex(ta::kVendorId, 4)},
        {"device", Hex(ta::kDeviceId, 4)},
        {"subsystem_vendor", Hex(ta::kVendorId, 4)},
        {"subsystem", "0x0001"},
        {"revision", 1},
        {"class", Hex(ta::kClassCode, 6)},
        {"bars", {{{"index", 0}, {"kind", "mem32"}, {"size", Hex(ta::kBar0Size, 5)}}}},
        {"capabilities", {{{"type", "pm"}}, {{"type", "pcie"}, {"port_type", "endpoint"}}}},
        {"params", {{"mac", kDefaultMac}}},
        {"memories",
         {{"flash", {{"part", kDefaultFlashPart}, {"size", flashBytes}}},
          {"eeprom", {{"part", kDefaultEepromPart}, {"size", eepromBytes}}}}},
    };
}

// The front-ends named by a flash memory's "frontend": a text or a list of texts.
bool FlashFrontends(const nlohmann::json& spec, bool* bitbang, bool* swflash, bool* window,
                    std::string* error) {
    *bitbang = *swflash = *window = false;
    // A flash without a frontend key gets the bit-banged lines.
    nlohmann::json list = spec.is_object() && spec.contains("frontend") ? spec["frontend"]
                                                                        : nlohmann::json("bitbang");
    // A single text becomes a list of one, so the loop below handles both spellings. Naming a
    // front-end twice just sets its flag again.
    if (list.is_string()) list = nlohmann::json::array({list});
    const char* usage =
        "test-adapter memory 'flash': frontend must be \"bitbang\", \"swflash\", \"window\" or "
        "a non-empty list of them";
    if (!list.is_array() || list.empty()) {
        *error = usage;
        return false;
    }
    for (const nlohmann::json& f : list) {
        // An element that is not a string equals none of these names and ends in the error branch,
        // where dump prints it as JSON. On failure, flags from earlier elements may already be
        // set, so callers must not use them.
        if (f == "bitbang")
            *bitbang = true;
        else if (f == "swflash")
            *swflash = true;
        else if (f == "window")
            *window = true;
        else {
            *error = std::string(usage) + " (not " + f.dump() + ")";
            return false;
        }
    }
    return true;
}

}  // namespace

// Accepts six pairs of hex digits with one separator throughout, in either case of letters. The
// output is written only on success, and a null mac turns the call into a plain check.
bool ParseMacAddress(const std::string& text, std::array<uint8_t, 6>* mac) {
    // Six pairs and five separators make 17 characters. This test also keeps every index below
    // within the text.
    if (text.size() != 17) return false;
    std::array<uint8_t, 6> out{};
    for (size_t i = 0; i < 6; ++i) {
        int hi = HexDigit(text[3 * i]);
        int lo = HexDigit(text[3 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // Pair i starts at index 3 * i and its separator sits two further on; the last pair has
        // none. The first separator must be a colon or a dash and the others must equal it, so
        // "02:7a-5c..." fails at i = 1, where text[5] differs from text[2].
        if (i < 5 && text[3 * i + 2] != ':' && text[3 * i + 2] != '-') return false;
        if (i < 5 && text[3 * i + 2] != text[2]) return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (mac) *mac = out;
    return true;
}

// Falls back to defaultMac when the key is absent, but treats a value of the wrong type as an
// error. The default goes through the same parser, so it must be well formed too. The model name
// only prefixes the messages, and error must not be null.
bool MacParam(const nlohmann::json& params, const char* defaultMac, const std::string& model,
              std::array<uint8_t, 6>* mac, std::string* error) {
    std::string text = defaultMac;
    if (params.is_object() && params.contains("mac")) {
        if (!params["mac"].is_string()) {
            *error = model + ": params.mac is not a string";
            return false;
        }
        text = params["mac"].get<std::string>();
    }
    if (!ParseMacAddress(text, mac)) {
        *error = model + ": bad MAC address '" + text + "'";
        return false;
    }
    return true;
}

// Returns null with a message on the first failure, and the unique_ptr then frees whatever was
// already opened. OpenMemories comes before OpenPhys, which moves the PHY flash out of the device,
// and AddRegisters follows both because reset values and the set of registers depend on what is
// fitted.
std::unique_ptr<TestAdapter> TestAdapter::Create(const ModelContext& ctx, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    std::unique_ptr<TestAdapter> dev(new TestAdapter());
    dev->location_ = ctx.location;
    if (!MacParam(ctx.params, kDefaultMac, "test-adapter", &dev->mac_, error)) return nullptr;
    if (!dev->OpenMemories(ctx, error) || !dev->OpenPhys(ctx, error)) return nullptr;
    dev->AddRegisters();
    // Uses ApplyFault, which takes no lock, instead of InjectFault: nobody else can reach the
    // device yet. The memories must be open by now, since a fault on a memory that is not fitted
    // is refused.
    if (!ApplyModelFaults(dev.get(), &TestAdapter::ApplyFault, ctx, "test-adapter", error))
        return nullptr;
    dev->regs_.ShareLayout();  // one for the adapters of a kind
    return dev;
}

bool TestAdapter::OpenMemories(const ModelContext& ctx, std::string* error) {
    // The adapter has a single flash window. The first memory to claim it is remembered here, so a
    // flash with the window front-end and a parallel flash together are refused in either order.
    std::string windowOwner;
    // Places the flash window for `memory`; false with a message when it cannot be placed.
    auto placeWindow = [&](const std::string& memory, const nlohmann::json& spec) {
        if (!windowOwner.empty()) {
            *error = "test-adapter: memories '" + windowOwner + "' and '" + memory +
                     "' both want the flash window";
            return false;
        }
        uint64_t bar = 0;
        if (!OptionalNumber(spec, "window_bar", 1, &bar, "test-adapter memory '" + memory + "'",
                            error))
            return false;
        // A window in BAR 0 has a fixed size, while one in BAR 1 takes the size of that BAR, where
        // 0 means there is no such memory BAR. The upper limit also guarantees that the later
        // casts of windowRegion_ to 32 bits lose nothing.
        windowOwner = memory;
        windowBar_ = static_cast<int>(bar);
        windowRegion_ = bar == 0 ? ta::kWindowBar0Size : MemoryBarSize(ctx.function, 1);
        if (windowRegion_ == 0 || windowRegion_ > 0x80000000u) {
            *error = "test-adapter memory '" + memory +
                     "': window_bar 1 needs a memory BAR1 (of at most 2 GiB) in the function";
            return false;
        }
        return true;
    };

    for (const auto& [name, file] : ctx.memories) {
        Resolved r;
        if (!Resolve(name, file.spec, file.size, &r, error)) return false;
        if (name == "flash") {
            bool bitbang, sw, win;
            if (!FlashFrontends(file.spec, &bitbang, &sw, &win, error)) return false;
            // Checked before the file is opened, so a part that these registers cannot drive is
            // refused early. CanDrive leaves its reason in error, and the next line puts the
            // memory's name in front.
            if (sw && !SoftwareFlashRegisters::CanDrive(*r.spiFlash, error)) {
                *error = "test-adapter memory 'flash': " + *error;
                return false;
            }
            if (win && !placeWindow(name, file.spec)) return false;
            // The part has to be open before its front-ends are made, as they keep a plain pointer
            // to it while flash_ stays the owner. All three front-ends may work on the same part.
            flash_ = SpiFlash::Open(*r.spiFlash, file.path, error);
            if (!flash_) return false;
            if (bitbang) {
                flashLinesFitted_ = true;
                flashLines_ = std::make_unique<SpiBitSerial>(flash_.get());
            }
            if (sw) {
                swflash_ = std::make_unique<SoftwareFlashRegisters>(flash_.get());
                // The callback reads flashOwned_ at the time of each access, so later writes to
                // TA_FLASH_OWN take effect without telling the front-end. It captures this, so the
                // device must stay at its address, as it does behind the unique_ptr from Create.
                swflash_->SetOwnership([this] { return flashOwned_; });
            }
            if (win) {
                window_ = std::make_unique<FlashWindow>(flash_.get(),
                                                        static_cast<uint32_t>(windowRegion_));
                // While a driver holds the grant for the bit-banged lines, the window is blocked
                // from the same part. Without those lines fitted, a grant does not block it.
                window_->SetBlocked([this] { return flashLinesFitted_ && flashGranted_; });
                window_->SetOwnership([this] { return flashOwned_; });
            }
        } else if (name == "parallel_flash") {
            if (!placeWindow(name, file.spec)) return false;
            parallel_ = ParallelFlash::Open(*r.parallel, file.path, error);
            if (!parallel_) return false;
            window_ = std::make_unique<FlashWindow>(parallel_.get(),
                                                    static_cast<uint32_t>(windowRegion_));
        } else if (name == "eeprom") {
            // A Microwire part takes the line levels directly, while an SPI part needs a
            // SpiBitSerial to turn them into bytes. EepromWordAccess below is given both pointers,
            // one of which is null, and is blocked as long as the lines are granted.
            if (r.microwire) {
                microwire_ = MicrowireEeprom::Open(*r.microwire, file.path, error);
                if (!microwire_) return false;
            } else {
                spiEeprom_ = SpiEeprom::Open(*r.spiEeprom, file.path, error);
                if (!spiEeprom_) return false;
                eepromLines_ = std::make_unique<SpiBitSerial>(spiEeprom_.get());
            }
            eepromWords_ = std::make_unique<EepromWordAccess>(microwire_.get(), spiEeprom_.get());
            eepromWords_->SetBlocked([this] { return eepromGranted_; });
        } else if (name == "otp") {
            otp_ = OtpBlock::Open(file.path, r.otpWords, r.otpWordsPerLock, error);
            if (!otp_) return false;
        } else if (name == "phy_flash") {
            // The PHY itself comes in OpenPhys, with its params.
            if (r.dataflash)
                phyDataFlash_ = DataFlash::Open(file.path, r.bytes, error);
            else
                phySpiFlash_ = SpiFlash::Open(*r.spiFlash, file.path, error);
            // Just one of the two kinds was tried, so both being null means that open failed.
            if (!phySpiFlash_ && !phyDataFlash_) return false;
        } else if (name == "phy_eeprom") {
            eepromPhy_ = EepromPhy::Open(file.path, error);
            if (!eepromPhy_) return false;
        }
    }
    return true;
}

// Checks the PHY parameters, builds the NVR PHY around the flash that OpenMemories left behind,
// and attaches the PHYs to the buses. Nothing is attached until all addresses have been checked.
bool TestAdapter::OpenPhys(const ModelContext& ctx, std::string* error) {
    int nvrMdio = -1, eeMdio = -1, eeI2c = -1;
    for (const char* memory : {"phy_flash", "phy_eeprom"}) {
        nlohmann::json phy;
        // The version is parsed here only to refuse a bad value. It is MakeImage that puts it into
        // the firmware image.
        uint16_t version = 0;
        if (!PhyParams(ctx.params, memory, &phy, error) ||
            !FirmwareVersion(phy, memory, &version, error))
            return false;
        const bool fitted = std::string(memory) == "phy_flash" ? (phySpiFlash_ || phyDataFlash_)
                                                               : eepromPhy_ != nullptr;
        // A PHY exists only if its memory does. Parameters for an absent one are refused rather
        // than ignored, unless the object is empty.
        if (!fitted) {
            if (!phy.empty()) {
                *error = std::string("test-adapter: params.") + memory +
                         " is given, but there is no memory " + memory +
                         " (the PHY comes with its NVM)";
                return false;
            }
            continue;
        }
        const std::string where = std::string("test-adapter: params.") + memory;
        if (std::string(memory) == "phy_flash") {
            uint64_t id = nvr::kDefaultPhyId, resetMs = nvr::kDefaultResetMs;
            if (!BusAddress(phy, "mdio_address", 31, ta::kNvrPhyMdioAddress, &nvrMdio, where,
                            error) ||
                !OptionalNumber(phy, "phy_id", 0xFFFFFFFF, &id, where, error) ||
                !OptionalNumber(phy, "reset_ms", 60'000, &resetMs, where, error))
                return false;
            if (nvrMdio < 0) {
                *error = where + ".mdio_address: the NVR PHY is reached over MDIO only";
                return false;
            }
            // The moves leave phySpiFlash_ and phyDataFlash_ empty; one of them was null already.
            // From here on the PHY owns its memory, and ApplyFault reaches that memory through
            // nvrPhy_.
            nvrPhy_ =
                std::make_unique<NvrPhy>(std::move(phySpiFlash_), std::move(phyDataFlash_),
                                         static_cast<uint32_t>(id), static_cast<uint32_t>(resetMs));
        } else {
            if (!BusAddress(phy, "mdio_address", 31, ta::kEepromPhyMdioAddress, &eeMdio, where,
                            error) ||
                !BusAddress(phy, "i2c_address", 0xFE, eephy::kDefaultI2cAddress, &eeI2c, where,
                            error))
                return false;
            // Bit 0 of an 8-bit I2C address is the read/write bit, so 0xA0 is accepted and 0xA1 is
            // not. The test for a positive value is needed because "none" is -1, which has bit 0
            // set as well.
            if (eeI2c > 0 && (eeI2c & 1)) {
                *error = where + ".i2c_address: an 8-bit device address has bit 0 clear";
                return false;
            }
        }
    }
    // Two devices cannot answer at one MDIO address. The EEPROM PHY's address may be -1, which
    // never equals the NVR PHY's, because that was refused when negative.
    if (nvrPhy_ && eepromPhy_ && nvrMdio >= 0 && nvrMdio == eeMdio) {
        *error = "test-adapter: the NVR PHY and the EEPROM PHY share MDIO address " +
                 std::to_string(nvrMdio);
        return false;
    }
    // The buses get plain pointers, while nvrPhy_ and eepromPhy_ keep ownership. The EEPROM PHY
    // can sit on both buses, on one, or on neither.
    if (nvrPhy_) mdio_.Attach(static_cast<uint8_t>(nvrMdio), nvrPhy_.get());
    if (eepromPhy_ && eeMdio >= 0) mdio_.Attach(static_cast<uint8_t>(eeMdio), eepromPhy_.get());
    if (eepromPhy_ && eeI2c >= 0) i2c_.Attach(static_cast<uint8_t>(eeI2c), eepromPhy_.get());
    return true;
}

// Inline: the line registers' write hooks, their only callers, run at every line change.
inline void TestAdapter::DriveFlash(uint32_t v) {
    if (!flashLines_) return;
    // Without a grant the part sees its idle levels, chip select high and clock and data low,
    // whatever the driver wrote. Dropping the request in mid-command therefore deselects the part.
    if (flashGranted_)
        flashLines_->Drive(v & ta::kCs, v & ta::kSck, v & ta::kDi);
    else
        flashLines_->Drive(true, false, false);
}

inline uint32_t TestAdapter::FlashLinesRead(uint32_t stored) const {
    // With no grant or no bit-banged front-end the data bit reads as 1, like a line that is pulled
    // up and not driven. It is worked out on every read and never taken from the stored word.
    bool out = flashGranted_ && flashLines_ ? flashLines_->DataFromPart() : true;
    return (stored & ~ta::kDo) | (out ? ta::kDo : 0);
}

// Expects the driver's new line bits already in the stored word. The grant is settled first, so
// one write that requests the flash and sets the lines reaches the part at once. For example, kReq
// with kCs gains the grant with the part deselected, and a following kReq alone pulls chip select
// low. The no-grant fault stops new grants only; one already held lasts until the request is
// dropped.
inline void TestAdapter::FlashLinesWritten(uint32_t* stored) {
    bool req = *stored & ta::kReq;
    if (!req)
        flashGranted_ = false;
    else if (!flashGranted_ && !flashNoGrant_)
        flashGranted_ = true;
    *stored = (*stored & ~ta::kGnt) | (flashGranted_ ? ta::kGnt : 0);
    DriveFlash(*stored);
    // Non-null only while the flash is granted, fitted and selected, so QuickFlashLinesWrite can
    // test all three with one pointer. It has to be renewed after DriveFlash, which may change the
    // selection.
    selectedFlashLines_ =
        flashGranted_ && flashLines_ && flashLines_->selected() ? flashLines_.get() : nullptr;
    // Keeps the bits a driver cannot write, such as the grant, so that the quick write can rebuild
    // the whole stored word from its value alone.
    flashLinesHeld_ = *stored & ~kLineBits;
}

inline void TestAdapter::DriveEeprom(uint32_t v) {
    // The idle levels differ by protocol: Microwire chip select is active high, so an ungranted
    // part gets it low, whereas an SPI part gets it high.
    if (microwire_) {
        if (eepromGranted_)
            microwire_->Drive(v & ta::kCs, v & ta::kSck, v & ta::kDi);
        else
            microwire_->Drive(false, false, false);
    } else if (eepromLines_) {
        if (eepromGranted_)
            eepromLines_->Drive(v & ta::kCs, v & ta::kSck, v & ta::kDi);
        else
            eepromLines_->Drive(true, false, false);
    }
}

// Runs once, after memories and PHYs are in place. In these entries readOnly marks the bits a
// driver's write leaves alone, and a hook that ignores its stored argument returns live state from
// the front-end. Hooks capture this and run with lock_ held by the access that triggers them.
void TestAdapter::AddRegisters() {
    regs_.Add({.offset = ta::kId, .name = "TA_ID", .reset = ta::kIdValue, .readOnly = ~0u});
    regs_.Add({.offset = ta::kScratch, .name = "TA_SCRATCH"});
    // The first MAC byte goes in the lowest bits: the default address gives 0x005C7A02 here and
    // 0x00000100 in TA_MAC_HI. The fourth byte is widened to unsigned before its shift, so a value
    // of 0x80 or more does not shift into the sign bit of an int.
    regs_.Add({.offset = ta::kMacLo,
               .name = "TA_MAC_LO",
               .reset = static_cast<uint32_t>(mac_[0] | mac_[1] << 8 | mac_[2] << 16 |
                                              uint32_t{mac_[3]} << 24),
               .readOnly = ~0u});
    regs_.Add({.offset = ta::kMacHi,
               .name = "TA_MAC_HI",
               .reset = static_cast<uint32_t>(mac_[4] | mac_[5] << 8),
               .readOnly = ~0u});

    regs_.Add(
        {.offset = ta::kFlash,
         .name = "TA_FLASH",
         .reset = ta::kCs | (flashLinesFitted_ ? ta::kPres : 0),
         .readOnly = ~kLineBits,
         .onRead = [this](uint32_t stored) { return FlashLinesRead(stored); },
         .onWrite = [this](const RegisterWrite&, uint32_t* stored) { FlashLinesWritten(stored); }});
    // A pointer to the register's stored word, which the quick and direct ways use without a
    // look-up. The register must have been added before it can be asked for, and whoever goes
    // through the pointer must hold lock_.
    flashLinesStored_ = regs_.StoredValue(ta::kFlash);

    // Stays 0 without an EEPROM, so the present bit reads clear. An SPI part also starts with chip
    // select high, its deselected level, and reports address bytes as bits: 2 bytes show as 16.
    uint32_t eepromInfo = 0;
    if (microwire_) {
        eepromInfo = ta::kPres | (uint32_t{microwire_->part().addressBits} << ta::kAbitsShift);
    } else if (spiEeprom_) {
        eepromInfo = ta::kPres | ta::kTypeSpi | ta::kCs |
                     (uint32_t{spiEeprom_->part().addressBytes} * 8u << ta::kAbitsShift);
    }
    regs_.Add({.offset = ta::kEeprom,
               .name = "TA_EEPROM",
               .reset = eepromInfo,
               .readOnly = ~kLineBits,
               .onRead =
                   [this](uint32_t stored) {
                       return (stored & ~ta::kDo) | (EepromDataOut() ? ta::kDo : 0);
                   },
               .onWrite =
                   [this](const RegisterWrite&, uint32_t* stored) {
                       // Follows the same request and grant rules as the flash lines, with flags
                       // of its own. The grant is updated before DriveEeprom, which reads it to
                       // choose between the driver's levels and the idle ones.
                       bool req = *stored & ta::kReq;
                       if (!req)
                           eepromGranted_ = false;
                       else if (!eepromGranted_ && !eepromNoGrant_)
                           eepromGranted_ = true;
                       *stored = (*stored & ~ta::kGnt) | (eepromGranted_ ? ta::kGnt : 0);
                       DriveEeprom(*stored);
                   }});

    uint32_t windowInfo = 0;
    // Reports the smaller of part and window: a 1 MiB part behind a 64 KiB region shows 64 KiB.
    // The size shares the word with the flag bits, hence the mask. A window implies that one of
    // the two flashes is open, so flash_ is not null when parallel_ is.
    if (window_) {
        uint64_t part = parallel_ ? parallel_->size() : flash_->size();
        uint64_t shown = part < windowRegion_ ? part : windowRegion_;
        windowInfo = ta::kWinPres | (parallel_ ? ta::kWinParallel : 0) |
                     (windowBar_ == 1 ? ta::kWinBar1 : 0) |
                     (static_cast<uint32_t>(shown) & ta::kWinSizeMask);
    }
    regs_.Add({.offset = ta::kFlashWin,
               .name = "TA_FLASH_WIN",
               .reset = windowInfo,
               .readOnly = window_ ? ~ta::kWinWe : ~0u,
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                   if (window_) window_->SetWriteEnabled(*stored & ta::kWinWe);
               }});
    // Keeps a handle and a pointer to the entry just added. ReadKnown and WriteKnown use the
    // handle, which still applies the register's rules and write hook, and the quick read uses the
    // pointer.
    flashWindowControl_ = regs_.Keep(ta::kFlashWin);
    flashWindowControlStored_ = regs_.StoredValue(ta::kFlashWin);
    regs_.Add({.offset = ta::kFlashOwn,
               .name = "TA_FLASH_OWN",
               .readOnly = ~ta::kOwnReq,
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                   // Ownership is separate from the grant of the bit-banged lines: the software
                   // flash registers and the SPI flash window ask for flashOwned_. The no-grant
                   // fault blocks both kinds, but ownership already held stays until the request
                   // bit is cleared.
                   bool req = *stored & ta::kOwnReq;
                   if (!req)
                       flashOwned_ = false;
                   else if (!flashNoGrant_)
                       flashOwned_ = true;
                   *stored = (*stored & ~ta::kOwnGnt) | (flashOwned_ ? ta::kOwnGnt : 0);
               }});

    // These registers exist only with an EEPROM behind them, so the hooks can use eepromWords_
    // without a null test. The software flash and OTP groups below follow the same rule.
    if (eepromWords_) {
        regs_.Add({.offset = ta::kEeCtl,
                   .name = "TA_EE_CTL",
                   .readOnly = eeword::kError,
                   .selfClear = eeword::kStart,
                   .onRead = [this](uint32_t) { return eepromWords_->ReadControl(); },
                   .onWrite = [this](const RegisterWrite&,
                                     uint32_t* stored) { eepromWords_->WriteControl(*stored); }});
        regs_.Add({.offset = ta::kEeData,
                   .name = "TA_EE_DATA",
                   .readOnly = 0xFFFF0000u,
                   .onRead = [this](uint32_t) { return eepromWords_->ReadData(); },
                   .onWrite = [this](const RegisterWrite&,
                                     uint32_t* stored) { eepromWords_->WriteData(*stored); }});
    }
    if (swflash_) {
        regs_.Add({.offset = ta::kFlswCtl,
                   .name = "TA_FLSW_CTL",
                   .readOnly = 0xF0000000u,
                   .onRead = [this](uint32_t) { return swflash_->ReadControl(); },
                   .onWrite = [this](const RegisterWrite&,
                                     uint32_t* stored) { swflash_->WriteControl(*stored); }});
        regs_.Add({.offset = ta::kFlswData,
                   .name = "TA_FLSW_DATA",
                   .onRead = [this](uint32_t) { return swflash_->ReadData(); },
                   .onWrite = [this](const RegisterWrite&,
                                     uint32_t* stored) { swflash_->WriteData(*stored); }});
        regs_.Add({.offset = ta::kFlswCnt,
                   .name = "TA_FLSW_CNT",
                   .readOnly = ~flsw::kCountMask,
                   .onRead = [this](uint32_t) { return swflash_->ReadCount(); },
                   .onWrite = [this](const RegisterWrite&,
                                     uint32_t* stored) { swflash_->WriteCount(*stored); }});
    }
    // The MDIO and I2C registers are added whether or not a PHY is attached; the bus objects are
    // plain members and always there.
    regs_.Add({.offset = ta::kMdioCmd,
               .name = "TA_MDIO_CMD",
               .readOnly = ~(mdio::kFieldMask | mdio::kStart),
               .selfClear = mdio::kStart,
               .onRead = [this](uint32_t) { return mdio_.ReadCommand(); },
               .onWrite = [this](const RegisterWrite&,
                                 uint32_t* stored) { mdio_.WriteCommand(*stored); }});
    regs_.Add(
        {.offset = ta::kMdioData,
         .name = "TA_MDIO_DATA",
         .readOnly = 0xFFFF0000u,
         .onRead = [this](uint32_t) { return mdio_.ReadData(); },
         .onWrite = [this](const RegisterWrite&, uint32_t* stored) { mdio_.WriteData(*stored); }});
    regs_.Add({.offset = ta::kI2cCmd,
               .name = "TA_I2C_CMD",
               .readOnly = ~(i2c::kFieldMask | i2c::kStart),
               .selfClear = i2c::kStart,
               .onRead = [this](uint32_t) { return i2c_.ReadCommand(); },
               .onWrite = [this](const RegisterWrite&,
                                 uint32_t* stored) { i2c_.WriteCommand(*stored); }});
    regs_.Add(
        {.offset = ta::kI2cData,
         .name = "TA_I2C_DATA",
         .readOnly = 0xFFFF0000u,
         .onRead = [this](uint32_t) { return i2c_.ReadData(); },
         .onWrite = [this](const RegisterWrite&, uint32_t* stored) { i2c_.WriteData(*stored); }});
    if (otp_) {
        regs_.Add({.offset = ta::kOtpCtl,
                   .name = "TA_OTP_CTL",
                   .readOnly = otp::kError,
                   .selfClear = otp::kStart,
                   .onRead = [this](uint32_t) { return otp_->ReadControl(); },
                   .onWrite = [this](const RegisterWrite&,
                                     uint32_t* stored) { otp_->WriteControl(*stored); }});
        regs_.Add({.offset = ta::kOtpData,
                   .name = "TA_OTP_DATA",
                   .onRead = [this](uint32_t) { return otp_->ReadData(); },
                   .onWrite = [this](const RegisterWrite&,
                                     uint32_t* stored) { otp_->WriteData(*stored); }});
        regs_.Add({.offset = ta::kOtpInfo,
                   .name = "TA_OTP_INFO",
                   .reset = otp_->Info(),
                   .readOnly = ~0u});
    }
}

// Gives 1 when no EEPROM is fitted or the lines are not granted, the same resting level the flash
// lines show.
bool TestAdapter::EepromDataOut() const {
    if (!eepromGranted_) return true;
    if (microwire_) return microwire_->DataOut();
    if (eepromLines_) return eepromLines_->DataFromPart();
    return true;
}

// Nearly every poll of a software-flash pass finds its step waiting for its time, nearly every
// line write of a bit-banged pass moves the clock or the data line of a granted, selected part,
// and a window pass reads the window's control register for every byte (a bit-banged one the
// lines for every bit it takes in). Those take the lock only when it is free and make no call,
// so the hot accesses need no stack frame (the eighth bit of a byte goes on by a jump to
// CompleteFlashLinesByte); anything else (the lock held, a step due, a grant or chip select that
// changes) changes nothing here and goes the whole way (ReadKnown, WriteKnown).
inline bool TestAdapter::QuickFlswControlRead(uint32_t* value) {
    if (!swflash_ || !lock_.try_lock()) return false;
    const bool quick = swflash_->ReadControlSettled(value);
    lock_.unlock();
    return quick;
}

// TA_FLASH_WIN has neither a read hook nor bits a read sets or clears: its stored value is what
// a read shows. TA_FLASH shows the part's data line (FlashLinesRead).
inline bool TestAdapter::QuickWindowOrLinesRead(uint64_t offset, uint32_t* value) {
    // The caller must already have narrowed the offset to TA_FLASH or TA_FLASH_WIN, because
    // anything other than TA_FLASH is answered with the window register.
    if (!lock_.try_lock()) return false;
    *value = offset == ta::kFlash ? FlashLinesRead(*flashLinesStored_) : *flashWindowControlStored_;
    lock_.unlock();
    return true;
}

inline TestAdapter::QuickWrite TestAdapter::QuickFlashLinesWrite(uint32_t value) {
    // Asked for and selected: a granted flash stays granted, and the lines reach the part.
    if ((value & (ta::kReq | ta::kCs)) != ta::kReq || !lock_.try_lock()) return QuickWrite::kNo;
    // Read only once the lock is held, since FlashLinesWritten changes it under the same lock.
    SpiBitSerial* lines = selectedFlashLines_;
    if (lines == nullptr) {
        lock_.unlock();
        return QuickWrite::kNo;
    }
    *flashLinesStored_ = (value & kLineBits) | flashLinesHeld_;
    // For kByte this returns with lock_ still held, so that no other access comes between the last
    // bit and the byte's completion. The caller must go straight to CompleteFlashLinesByte, which
    // releases it. The other results leave the lock free.
    if (!lines->DriveWithinByte(value & ta::kSck, value & ta::kDi)) return QuickWrite::kByte;
    lock_.unlock();
    return QuickWrite::kDone;
}

// Second half of a quick write that returned kByte. It may be called only then: it relies on
// selectedFlashLines_ being non-null and unlocks the lock that QuickFlashLinesWrite took.
uint8_t TestAdapter::CompleteFlashLinesByte(uint32_t value) {
    selectedFlashLines_->CompleteByte(value & ta::kDi);
    lock_.unlock();
    return 1;
}

// A bit-banged pass writes and samples the flash lines, a software-flash pass polls its control
// register, tens of millions of times: the commonest of those accesses take the quick ways
// below, and a whole-word access of either takes its register's rules and hook in ReadKnown
// and WriteKnown, without the register file's general path (a flash lines write stores only the
// line bits; neither register sets or clears bits on a read, which returns the live value). A
// window pass reads and writes the window's control register for every byte, and the window in
// BAR 1: the control register is kept (the register file's rules without the look-up), the
// window reached at once. Every other access goes on to ReadOther or WriteOther, which take the
// lock themselves.
uint32_t TestAdapter::MemRead(int bar, uint64_t offset, unsigned width) {
    uint32_t value;
    if (WordAt(bar, offset, width, ta::kFlswCtl) && QuickFlswControlRead(&value)) return value;
    if ((WordAt(bar, offset, width, ta::kFlashWin) || WordAt(bar, offset, width, ta::kFlash)) &&
        QuickWindowOrLinesRead(offset, &value))
        return value;
    // Reached also when a quick way gave up because the lock was held or a step was due; this way
    // waits for the lock.
    return ReadKnown(bar, offset, width);
}

void TestAdapter::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    if (WordAt(bar, offset, width, ta::kFlash)) {
        FlashLinesWordWrite(this, value);
        return;
    }
    WriteKnown(bar, offset, width, value);
}

// Static with a Device pointer so that HotDwordWrite can hand it out as a plain function. The
// device passed in must be a TestAdapter, as the cast is not checked. MemWrite calls it too, so
// both routes behave alike.
uint8_t TestAdapter::FlashLinesWordWrite(Device* device, uint32_t value) {
    auto* self = static_cast<TestAdapter*>(device);
    const QuickWrite quick = self->QuickFlashLinesWrite(value);
    if (quick == QuickWrite::kDone) return 1;
    if (quick == QuickWrite::kByte) return self->CompleteFlashLinesByte(value);
    // After kNo nothing has changed and the lock is free, so the whole write can start afresh
    // here.
    self->WriteKnown(0, ta::kFlash, 4, value);
    return 1;
}

// The flash lines register: a bit-banged pass writes it for every edge of the clock.
bool TestAdapter::HotDwordWrite(int bar, uint64_t* offset, DwordWrite* write) {
    // Only BAR 0 has such a register; for other BARs the outputs are left untouched.
    if (bar != 0) return false;
    *offset = ta::kFlash;
    *write = &TestAdapter::FlashLinesWordWrite;
    return true;
}

// Each branch takes the lock for itself, and the final call is made without it, because ReadOther
// locks on its own.
uint32_t TestAdapter::ReadKnown(int bar, uint64_t offset, unsigned width) {
    if (bar == 0 && width == 4) {
        // Without the software flash front-end this register was never added, so the access goes
        // on to the register file instead.
        if (offset == ta::kFlswCtl && swflash_) {
            std::lock_guard<ModelLock> guard(lock_);
            return swflash_->ReadControl();
        }
        if (offset == ta::kFlash) {
            std::lock_guard<ModelLock> guard(lock_);
            return FlashLinesRead(*flashLinesStored_);
        }
        if (offset == ta::kFlashWin) {
            std::lock_guard<ModelLock> guard(lock_);
            return RegisterFile::ReadWord(flashWindowControl_);
        }
    }
    // The whole access must lie inside the window. With a 64 KiB region, 4 bytes at 0xFFFE end at
    // 0x10002 and are not served here; ReadOther then answers with all ones.
    if (bar == 1 && windowBar_ == 1 && window_ && offset + width <= windowRegion_) {
        std::lock_guard<ModelLock> guard(lock_);
        return window_->Read(static_cast<uint32_t>(offset), width);
    }
    return ReadOther(bar, offset, width);
}

void TestAdapter::WriteKnown(int bar, uint64_t offset, unsigned width, uint32_t value) {
    if (bar == 0 && width == 4) {
        if (offset == ta::kFlash) {
            // The new line bits are merged before the hook runs, because FlashLinesWritten takes
            // the request and the line levels from the stored word. The present and grant bits
            // survive the merge.
            std::lock_guard<ModelLock> guard(lock_);
            *flashLinesStored_ = (*flashLinesStored_ & ~kLineBits) | (value & kLineBits);
            FlashLinesWritten(flashLinesStored_);
            return;
        }
        if (offset == ta::kFlashWin) {
            std::lock_guard<ModelLock> guard(lock_);
            RegisterFile::WriteWord(flashWindowControl_, value);
            return;
        }
    }
    if (bar == 1 && windowBar_ == 1 && window_ && offset + width <= windowRegion_) {
        std::lock_guard<ModelLock> guard(lock_);
        window_->Write(static_cast<uint32_t>(offset), width, value);
        return;
    }
    WriteOther(bar, offset, width, value);
}

uint32_t TestAdapter::ReadOther(int bar, uint64_t offset, unsigned width) {
    // What a read that nothing answers returns, cut to the access width: 0xFF for one byte, 0xFFFF
    // for two. Four bytes need their own case, since shifting a 32-bit value by 32 is undefined.
    const uint32_t ones = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    std::lock_guard<ModelLock> guard(lock_);
    if (bar == 0 && offset < ta::kBar0Size) {
        // BAR 0 is split at kWindowBase: registers lie below, the flash window above, where
        // offsets are counted from the window's start.
        if (offset < ta::kWindowBase) return regs_.Read(offset, width);
        if (window_ && windowBar_ == 0)
            return window_->Read(static_cast<uint32_t>(offset - ta::kWindowBase), width);
        return ones;
    }
    if (bar == 1 && window_ && windowBar_ == 1 && offset + width <= windowRegion_)
        return window_->Read(static_cast<uint32_t>(offset), width);
    return ones;
}

// Mirrors ReadOther, except that a write which neither a register nor a window claims is dropped.
void TestAdapter::WriteOther(int bar, uint64_t offset, unsigned width, uint32_t value) {
    std::lock_guard<ModelLock> guard(lock_);
    if (bar == 0 && offset < ta::kBar0Size) {
        if (offset < ta::kWindowBase)
            regs_.Write(offset, width, value);
        else if (window_ && windowBar_ == 0)
            window_->Write(static_cast<uint32_t>(offset - ta::kWindowBase), width, value);
        return;
    }
    if (bar == 1 && window_ && windowBar_ == 1 && offset + width <= windowRegion_)
        window_->Write(static_cast<uint32_t>(offset), width, value);
}

// The entry for a device in use: it holds the lock so that a fault does not change state in the
// middle of an access. ApplyFault itself must be called with the lock held or before the device is
// shared.
bool TestAdapter::InjectFault(const std::string& spec, std::string* error) {
    std::lock_guard<ModelLock> guard(lock_);
    return ApplyFault(spec, error);
}

bool TestAdapter::ApplyFault(const std::string& spec, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    Fault f;
    if (!ParseFault(spec, &f, error)) return false;

    // The memories it may have, once: what each fitted one has (its part's faults, its command
    // interface, its grant) and, for a fault on a memory it lacks, the list of those it has.
    struct Memory {
        const char* name;
        PartFaults* part;  // null: not fitted
        InterfaceFaults* iface;
        bool* noGrant;
        bool writeEnable;  // the part has a write enable to refuse
    };
    // An EEPROM of either kind always comes with eepromWords_, which the table below dereferences
    // on that condition.
    const bool eeprom = microwire_ || spiEeprom_;
    // A null pointer in a row says the memory lacks that feature, and the cases below refuse on
    // it. The flash has a command interface only with the swflash front-end. Its grant flag is
    // offered even without bit-banged lines, as TA_FLASH_OWN obeys the same flag.
    const Memory memories[] = {
        {"flash", flash_ ? &flash_->faults() : nullptr, swflash_ ? &swflash_->faults() : nullptr,
         &flashNoGrant_, true},
        {"eeprom",
         microwire_   ? &microwire_->faults()
         : spiEeprom_ ? &spiEeprom_->faults()
                      : nullptr,
         eeprom ? &eepromWords_->faults() : nullptr, &eepromNoGrant_, true},
        {"parallel_flash", parallel_ ? &parallel_->faults() : nullptr, nullptr, nullptr, true},
        {"otp", otp_ ? &otp_->partFaults() : nullptr, otp_ ? &otp_->interfaceFaults() : nullptr,
         nullptr, false},
        {"phy_flash", nvrPhy_ ? &nvrPhy_->partFaults() : nullptr,
         nvrPhy_ ? &nvrPhy_->interfaceFaults() : nullptr, nullptr, true},
        {"phy_eeprom", eepromPhy_ ? &eepromPhy_->partFaults() : nullptr,
         eepromPhy_ ? &eepromPhy_->interfaceFaults() : nullptr, nullptr, true},
    };
    const std::string& m = f.memory;
    // Rows without a part are passed over, so a known name that is not fitted gets the same
    // refusal as an unknown one, with the list of what is there.
    const Memory* memory = nullptr;
    for (const Memory& row : memories)
        if (row.part != nullptr && m == row.name) memory = &row;
    if (memory == nullptr) {
        std::string have;
        for (const Memory& row : memories)
            if (row.part != nullptr) have += (have.empty() ? "" : ", ") + std::string(row.name);
        *error = "fault '" + spec + "': this test-adapter has no memory '" + m +
                 "' (memories: " + (have.empty() ? "none" : have) + ")";
        return false;
    }
    PartFaults* part = memory->part;
    InterfaceFaults* iface = memory->iface;
    bool* noGrant = memory->noGrant;
    const bool writeEnable = memory->writeEnable;
    // Always returns false, so a case can set the message and leave in one statement.
    auto refuse = [&](const std::string& why) {
        *error = "fault '" + spec + "': " + why;
        return false;
    };
    switch (f.kind) {
        case FaultKind::kNoGrant:
            // Only flash and eeprom have a grant. The flag is looked at when a request is made, so
            // a grant already held is not taken away.
            if (!noGrant) return refuse("memory '" + m + "' has no grant to withhold");
            *noGrant = true;
            return true;
        case FaultKind::kInterfaceBusy:
        case FaultKind::kRefuseCommand:
            if (!iface)
                return refuse(
                    "memory '" + m + "' has no command interface" +
                    (m == "flash" ? " (the software flash registers, frontend swflash)" : ""));
            iface->Apply(f.kind);
            return true;
        case FaultKind::kRefuseWriteEnable:
            // In the table only otp has no write enable, so this refusal concerns that memory
            // alone.
            if (!writeEnable) return refuse("memory '" + m + "' has no write enable");
            return part->Apply(f.kind, f.count, error);
        case FaultKind::kStuckBusy:
        case FaultKind::kProgramNoEffect:
        case FaultKind::kPowerCut:
            return part->Apply(f.kind, f.count, error);
        default: {
            // A fault kind that no memory here takes is answered with the kinds this one does. The
            // list repeats the conditions of the cases above and has to change along with them;
            // the last three kinds apply to every memory.
            std::vector<FaultKind> taken;
            if (noGrant) taken.push_back(FaultKind::kNoGrant);
            if (iface)
                taken.insert(taken.end(), {FaultKind::kInterfaceBusy, FaultKind::kRefuseCommand});
            if (writeEnable) taken.push_back(FaultKind::kRefuseWriteEnable);
            taken.insert(taken.end(), {FaultKind::kStuckBusy, FaultKind::kProgramNoEffect,
                                       FaultKind::kPowerCut});
            return refuse("memory '" + m + "' takes " + NamesOf(taken));
        }
    }
}

// Hands the model's name, factory, example and image maker to the code that builds devices. The
// lambda is needed because Create returns a pointer to TestAdapter, while the factory returns one
// to Device.
ModelInfo TestAdapterModel() {
    ModelInfo info;
    info.name = kModelName;
    info.create = [](const ModelContext& ctx, std::string* error) -> std::unique_ptr<Device> {
        return TestAdapter::Create(ctx, error);
    };
    // Its configuration space answers every configuration read.
    info.madeWhenUsed = [](const nlohmann::json&) { return true; };
    info.example = Example;
    info.makeImage = MakeImage;
    return info;
}

}  // namespace sim::dev
