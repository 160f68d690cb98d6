// The outside reader of the diagnostics' frames: Debian's tshark run once over a capture file,
// with the checksums it knows switched on, and what it decoded of each frame. The tests that
// use it are skipped, with one line saying why, only where tshark is not installed or does not
// run.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace dgntshark {

// The fields read of every frame. Fields a frame holds more than once (the outer and the inner
// header of a tunnel) come comma-separated, outermost first.
extern const std::vector<std::string> kFields;

struct Decoded {
    std::map<std::string, std::string> fields;  // by name; absent fields hold ""
    const std::string& operator[](const std::string& name) const;
};

// tshark's path, or empty with `why` set when it cannot be run here.
std::string Tshark(std::string* why);

// Every frame of the capture as tshark decodes it (`decodeAs`: extra "-d" rules); false with the
// reason when tshark failed.
bool Decode(const std::string& tshark, const std::string& capture,
            const std::vector<std::string>& decodeAs, std::vector<Decoded>* frames,
            std::string* why);

// What every frame must show, whatever its kind: no malformed-packet or error verdict of the
// dissectors (a bad checksum or CRC among them), and every checksum and CRC tshark verified good
// unless `partialChecksums` (frames whose checksums the adapter is still to fill in). The
// failures, one line each (empty: none).
std::string Verdicts(const Decoded& frame, bool partialChecksums = false);

// The fields of `frame` that differ from `expected`, one line each. An expected value "A,..."
// wants A as the first occurrences of the field, whatever follows.
std::string Mismatches(const Decoded& frame, const std::map<std::string, std::string>& expected);

// Skips the current test when tshark cannot run; else its path.
#define DGN_TSHARK_OR_SKIP(path)                \
    std::string path;                           \
    {                                           \
        std::string why_;                       \
        path = dgntshark::Tshark(&why_);        \
        if (path.empty()) GTEST_SKIP() << why_; \
    }

}  // namespace dgntshark
