/*
 * Opens the master end, grants and unlocks its terminal end, then looks up that end's name and
 * opens it too. A step that fails goes through one lambda, which words the reason and leaves both
 * ends at -1.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

bool OpenPseudoTerminal(PseudoTerminal* pty, std::string* why, const char* device) {
    *pty = {};
    auto fail = [&](const std::string& step) {
        *why = "cannot open a pseudo-terminal (" + step + ": " + std::strerror(errno) +
               "): the tests that run a program on a terminal need the master device " + device +
               " and a mounted /dev/pts (devpts)";
        // Closed only after the reason is built, because close may change errno.
        if (pty->master >= 0) ::close(pty->master);
        *pty = {};
        return false;
    };
    pty->master = ::open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty->master < 0) return fail(std::string("open ") + device);
    if (::grantpt(pty->master) != 0) return fail("grantpt");
    if (::unlockpt(pty->master) != 0) return fail("unlockpt");
    const char* name = ::ptsname(pty->master);
    if (name == nullptr) return fail("ptsname");
    // Copied because ptsname may return a static buffer that a later call overwrites.
    const std::string terminal = name;
    pty->terminal = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty->terminal < 0) return fail("open " + terminal);
    return true;
}

}  // namespace testsupport
