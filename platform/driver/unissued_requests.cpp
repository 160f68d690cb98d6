#include "platform/driver/unissued_requests.h"

#include <cstring>
#include <iterator>

namespace pdrv::detail {

namespace {

constexpr uint32_t kStatusNotImplemented = 0xC86A0003;

uint32_t FunctionId(const uint8_t* block) {
    uint32_t id;
    std::memcpy(&id, block, 4);
    return id;
}

// A block of `size` parameter bytes comes with its header or without it.
bool Fits(uint32_t length, uint32_t size) {
    return length == size || length == size + 16;
}

// The parameter sizes of the requests, as the library's records have them.
struct Layout {
    uint32_t id;
    uint32_t size;
    uint32_t valueSize;  // bytes of the answer at offset 16 (0: a status is written instead)
};
constexpr Layout kOsLayouts[] = {{27, 8, 8}, {40, 8, 4}, {41, 8, 4}, {42, 16, 4}};
constexpr Layout kPciLayouts[] = {{6, 288, 0}};

bool Answer(const Layout* begin, const Layout* end, uint8_t* block, uint32_t length) {
    const uint32_t id = FunctionId(block);
    for (const Layout* l = begin; l != end; ++l) {
        if (l->id != id) continue;
        if (!Fits(length, l->size)) return false;
        if (l->valueSize != 0) {
            std::memset(block + 16, 0, l->valueSize);
        } else {
            std::memcpy(block + 16, &kStatusNotImplemented, 4);
        }
        return true;
    }
    return false;
}

}  // namespace

bool UnissuedOsRequest(uint8_t* block, uint32_t length) {
    return Answer(std::begin(kOsLayouts), std::end(kOsLayouts), block, length);
}

bool UnissuedPciRequest(uint8_t* block, uint32_t length) {
    return Answer(std::begin(kPciLayouts), std::end(kPciLayouts), block, length);
}

}  // namespace pdrv::detail
