// In the update library the VPD library's texts become "VPD: " trace lines of the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rsl/log_capture.h"
#include "vpd/vpd.h"

namespace {

TEST(VpdMessages, AreTraceLinesOfTheUpdateLibrarysLog) {
    rsltest::LogCapture log;
    std::vector<uint16_t> words(512, 0);
    words[0] = 0x0083;  // no tag
    words[1] = 0x1234;
    VPDImage image;
    EXPECT_EQ(LoadVPDFromBuffer(words.data(), 512, &image), VPD_DECODE_ERROR);
    EXPECT_NE(log.Text().find("VPD: In DissectField, byteoffset 0, tag is 131\n"),
              std::string::npos)
        << log.Text();
    EXPECT_NE(log.Text().find("VPD:    Raw VPD view\n"), std::string::npos);
}

TEST(VpdMessages, WithoutTheTraceLevelNothingIsWritten) {
    rsltest::LogCapture log("0");
    std::vector<uint16_t> words(512, 0x0083);
    VPDImage image;
    EXPECT_EQ(LoadVPDFromBuffer(words.data(), 512, &image), VPD_DECODE_ERROR);
    EXPECT_EQ(log.Text(), "");
}

}  // namespace
