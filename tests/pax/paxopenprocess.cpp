// A second process that opens the test adapter through the test family: for each open-flag word
// of its command line it opens the adapter at the location word, reports "open <flags>=<status>"
// (hexadecimal) on standard output and releases it again when the open succeeded.
#include <cstdio>
#include <cstdlib>

#include "pax/src/pax.h"
#include "pax/src/paxinit.h"
#include "tests/pax/paxtestfamily.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <location word> <flags>...\n", argv[0]);
        return 2;
    }
    if (PaxInitializeOs() != PAX_SUCCESS) return 3;
    paxtest::TestFamily family;
    PaxDeviceLocation location{};
    location.LocationWord = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 16));
    for (int i = 2; i < argc; ++i) {
        uint32_t flags = static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 16));
        PaxAdapterHandle handle = nullptr;
        PaxStatus status = PaxInitializeAdapter(location, nullptr, &handle, flags);
        std::printf("open %x=%x\n", flags, status);
        if (status == PAX_SUCCESS) PaxReleaseAdapter(handle);
    }
    PaxShutdownOs();
    return 0;
}
