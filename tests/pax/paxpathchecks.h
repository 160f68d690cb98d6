// Checks the family tests share, through the core's public functions only: an image written to
// the flash and verified, and a frame sent on one port that arrives on another.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxverify.h"

namespace paxtest {

// Writes `size` bytes of a pattern with the WriteFlashImage slot and verifies them with
// VerifyFlash. When `verifies`, both succeed and `part` (the flash as the model holds it) has the
// pattern; otherwise they do not both succeed.
inline void ExpectFlashWriteVerifies(PaxAdapterHandle handle, const uint8_t* part, uint32_t size,
                                     bool verifies) {
    std::vector<uint8_t> image(size);
    for (uint32_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>((i * 13) ^ (i >> 8));
    const PaxStatus written = PaxWriteFlashImage(handle, image.data(), size, nullptr);
    uint32_t mismatch = 0;
    const PaxStatus verified = PaxVerifyFlash(handle, 0, image.data(), size, &mismatch, nullptr);
    if (verifies) {
        EXPECT_EQ(written, PAX_SUCCESS);
        EXPECT_EQ(verified, PAX_SUCCESS);
        EXPECT_EQ(std::memcmp(part, image.data(), size), 0);
    } else {
        EXPECT_FALSE(written == PAX_SUCCESS && verified == PAX_SUCCESS);
    }
}

// Sends `frame` on queue 0 of `sender`, which must not see it back, and expects `arrivals` frames
// (0 or 1) ready on `receiver`, the one that arrived equal to what was sent.
inline void ExpectFrameCrosses(PaxAdapterHandle sender, PaxAdapterHandle receiver,
                               const std::vector<uint8_t>& frame, uint32_t arrivals) {
    ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(sender, 0, frame.data(),
                                               static_cast<uint32_t>(frame.size()), 100, nullptr),
              PAX_SUCCESS);
    uint32_t ready = 0;
    ASSERT_EQ(PaxGetReceiveResourceCountOnQueue(sender, 0, &ready), PAX_SUCCESS);
    EXPECT_EQ(ready, 0u);
    ASSERT_EQ(PaxGetReceiveResourceCountOnQueue(receiver, 0, &ready), PAX_SUCCESS);
    EXPECT_EQ(ready, arrivals);
    if (arrivals == 0) return;
    std::vector<uint8_t> received(frame.size() + 64);
    uint32_t length = static_cast<uint32_t>(received.size());
    ASSERT_EQ(PaxReceiveDataOnQueue(receiver, 0, received.data(), &length, nullptr), PAX_SUCCESS);
    received.resize(length);
    EXPECT_EQ(received, frame);
}

}  // namespace paxtest
