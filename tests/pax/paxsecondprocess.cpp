// A second process of the core on the state root of ROMSMITH_ROOT: starts the library while
// another process has it open, uses the driver, closes and reports each step on standard output
// as "name=value" lines (values in hexadecimal). With "stay" after the word it stays, once it
// has closed, until it is killed, as a process still on its way out.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "pax/src/pax.h"
#include "pax/src/winnt_wdm/library/paxdriver.h"

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "stay") == 0)) {
        std::fprintf(stderr, "usage: %s <location word in hexadecimal> [stay]\n", argv[0]);
        return 2;
    }
    unsigned word = 0;
    std::sscanf(argv[1], "%x", &word);
    std::printf("init=%x\n", PaxInitializeOs());
    std::printf("users=%x\n", _PaxDriverUserCount());
    // Configuration mechanism #1: vendor and device id of the adapter.
    uint32_t bus = word & 0xFF, device = (word >> 8) & 0x1F, function = (word >> 13) & 0x7;
    PaxPortWrite32(0xCF8, 0x80000000u | bus << 16 | device << 11 | function << 8);
    std::printf("ids=%x\n", PaxPortRead32(0xCFC));
    std::printf("close=%x\n", PaxCloseDriver());
    if (argc == 3) {
        std::printf("pid=%d\n", static_cast<int>(::getpid()));
        std::fflush(stdout);
        for (;;) ::pause();
    }
    std::printf("shutdown=%x\n", PaxShutdownOs());
    return 0;
}
