/*
 * Turns a Port and an optional word image into an opened simulated controller, then selects how
 * its EEPROM is reached. OpenPort maps the library MAC type to a device id, hands everything to
 * the base fixture's Open, and calls UseInterface only after success, because that step reads the
 * MAC type from the opened hardware. The free functions build images in memory before any port
 * exists, so a test can alter one and recompute its checksums before opening.
 */
#include "tests/pax/module0/gbmfixture.h"

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_nvm.h"

namespace gbmtest {

uint16_t DeviceOfLibraryType(uint32_t macType) {
    // The search starts at 1, so entry 0 never matches; the lowest matching index wins, and 0 is
    // returned when none does.
    for (uint32_t chip = 1; chip < gqb_num_macs; ++chip)
        if (gqb_mac_type_infos()[chip].library_mac_type == macType)
            return gqb_first_device_id(chip);
    return 0;
}

PaxStatus GbmFixture::OpenPort(const Port& port, const std::vector<uint16_t>& words,
                               const std::vector<std::string>& faults, uint32_t flags,
                               uint8_t function, const nlohmann::json& params) {
    port_ = port;
    gqbtest::Device device;
    device.deviceId = DeviceOfLibraryType(port.macType);
    device.eeprom = port.part;
    device.flash = port.flash;
    device.words = words;
    device.faults = faults;
    device.flags = flags;
    device.function = function;
    device.params = params;
    device.realModule = true;
    PaxStatus status = Open(device);
    if (status == PAX_SUCCESS) UseInterface(port);
    return status;
}

void GbmFixture::UseInterface(const Port& port) {
    Interface interface = port.interface;
    // Resolved in a local copy, so port_ still holds the kFamily that the test asked for.
    if (interface == Interface::kFamily)
        interface = gqb_family_setup_of(gqb_family_of(hw()->mac.type)) != nullptr
                        ? Interface::kNone
                        : Interface::kEerd;
    switch (interface) {
        case Interface::kFamily:
        case Interface::kNone:
            break;
        case Interface::kMicrowire:
            UseMicrowire(port.words, port.addressBits);
            break;
        case Interface::kSpi:
            UseSpi(port.words, port.addressBits, port.pageSize);
            break;
        case Interface::kEerd:
            UseEerd(port.words, port.addressBits, port.pageSize);
            break;
    }
}

uint64_t GbmFixture::PartWrites() const {
    if (model()->spiEeprom() != nullptr) return model()->spiEeprom()->stats().writes;
    if (model()->microwire() != nullptr) return model()->microwire()->stats().writes;
    return 0;
}

void FixFamilyChecksums(uint32_t macType, std::vector<uint16_t>* image) {
    if (macType != 64 && macType != 65 && macType != 67) {
        gqbtest::FixChecksum(image);
        return;
    }
    // Set before the sums are taken, since word 3 lies in the first section.
    if (macType == 64) (*image)[0x03] |= 0x8000;
    // The last section's checksum lands in word 0x13F, so the image must hold at least 0x140
    // words.
    for (uint32_t section : {0x000u, 0x080u, 0x0C0u, 0x100u}) {
        uint16_t sum = 0;
        // Sums words 0 to 0x3E; the stored word then brings the section's 16-bit total to 0xBABA,
        // with wraparound intended.
        for (uint32_t i = 0; i < 0x3F; ++i)
            sum = static_cast<uint16_t>(sum + (*image)[section + i]);
        (*image)[section + 0x3F] = static_cast<uint16_t>(0xBABA - sum);
    }
}

std::vector<uint16_t> PortImage(uint32_t words) {
    std::vector<uint16_t> image(words, 0xFFFF);
    const uint16_t fixed[][2] = {
        {0x00, 0x7A02}, {0x01, 0x005C}, {0x02, 0x4411}, {0x03, 0x0000}, {0x05, 0x1350},
        {0x08, 0x00C3}, {0x09, 0x4A00}, {0x0F, 0x3000}, {0x21, 0x0000}, {0x37, 0xFFFF},
        {0x3C, 0xFFFF}, {0x3D, 0xFFFF}, {0x42, 0x0A1C}, {0x43, 0x8000}, {0x50, 0x0000},
        {0x54, 0x0000}, {0x56, 0x0000}, {0x57, 0x0000},
    };
    for (const auto& f : fixed)
        if (f[0] < words) image[f[0]] = f[1];
    // NVM signature 01, the size code, bit 4 and a nonzero low nibble.
    uint32_t code = 0;
    // Counts halvings down to 64: 1024 words give code 4, so word 0x12 becomes 0x5011.
    for (uint32_t size = words; size > 64; size >>= 1) ++code;
    if (words > 0x12) image[0x12] = static_cast<uint16_t>(0x4000 | code << 10 | 0x10 | 0x1);
    // The oldest parts keep the signature in word 0x0A instead.
    if (words > 0x0A)
        image[0x0A] =
            sim::dev::gqbm::WithNvmSignature(sim::dev::gqbm::kSignatureWord0A, image[0x0A]);
    for (uint32_t i = 0x44; i < 0x50 && i < words; ++i)
        image[i] = static_cast<uint16_t>(0x2200 + i);
    gqbtest::FixChecksum(&image);
    return image;
}

}  // namespace gbmtest
