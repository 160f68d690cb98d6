/*
 * Checks and builds the firmware images of the PHYs, both against the same header layout and the
 * same byte sum. The check reads through a callback, header first, and asks for the body only once
 * the header's length has been bounded.
 */
#include "platform/sim/devices/phy.h"

namespace sim::dev {

namespace {

uint16_t Sum16(const uint8_t* p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return static_cast<uint16_t>(s);
}

}  // namespace

bool CheckPhyFirmware(const std::function<std::vector<uint8_t>(uint32_t, uint32_t)>& read,
                      uint64_t nvmSize, uint16_t* version) {
    if (nvmSize < phyfw::kHeaderSize) return false;
    std::vector<uint8_t> h = read(0, phyfw::kHeaderSize);
    if (h.size() != phyfw::kHeaderSize || h[0] != phyfw::kValid || h[1] != phyfw::kFormat)
        return false;
    uint32_t length = uint32_t{h[4]} << 24 | uint32_t{h[5]} << 16 | uint32_t{h[6]} << 8 | h[7];
    // The lower bound keeps the subtraction below from wrapping, and the upper one keeps the
    // second read inside the NVM. Length bytes 00 00 01 00 give 256, so 240 bytes are read from
    // offset 16.
    if (length < phyfw::kHeaderSize || length > nvmSize) return false;
    std::vector<uint8_t> body = read(phyfw::kHeaderSize, length - phyfw::kHeaderSize);
    if (body.size() != length - phyfw::kHeaderSize) return false;
    if (Sum16(body.data(), body.size()) != (uint16_t{h[8]} << 8 | h[9])) return false;
    if (version) *version = static_cast<uint16_t>(h[2] << 8 | h[3]);
    return true;
}

std::vector<uint8_t> MakePhyFirmware(uint64_t nvmSize, uint16_t version) {
    std::vector<uint8_t> image(nvmSize, 0xFF);
    uint32_t length = phyfw::kHeaderSize + phyfw::kExamplePayload;
    // In an NVM of 128 bytes the payload is cut to 112 bytes, and the header states 128.
    if (length > nvmSize) length = static_cast<uint32_t>(nvmSize);
    for (uint32_t i = phyfw::kHeaderSize; i < length; ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    // Summed once the payload is in place; the header is outside the sum, so it can be written
    // last.
    uint16_t sum = Sum16(image.data() + phyfw::kHeaderSize, length - phyfw::kHeaderSize);
    const uint8_t header[10] = {phyfw::kValid,
                                phyfw::kFormat,
                                static_cast<uint8_t>(version >> 8),
                                static_cast<uint8_t>(version),
                                static_cast<uint8_t>(length >> 24),
                                static_cast<uint8_t>(length >> 16),
                                static_cast<uint8_t>(length >> 8),
                                static_cast<uint8_t>(length),
                                static_cast<uint8_t>(sum >> 8),
                                static_cast<uint8_t>(sum)};
    for (size_t i = 0; i < sizeof(header) && i < nvmSize; ++i) image[i] = header[i];
    return image;
}

}  // namespace sim::dev
