// Test helper: a pseudo-terminal for the tests that run a program on a terminal (the console
// screens, the console's own output). A machine that cannot give one (a chroot without /dev/pts,
// a container without devpts) fails those tests; the reason then names the cause.
#pragma once

#include <string>

namespace testsupport {

// The two ends of a pseudo-terminal; -1 for an end that is not open.
struct PseudoTerminal {
    int master = -1;
    int terminal = -1;
};

// The system's master device.
constexpr const char* kPseudoTerminalDevice = "/dev/ptmx";

// Opens a pseudo-terminal through the master device `device` (the system's, unless a test names
// another), neither end the caller's controlling terminal. False, with nothing left open and
// the line that says what could not be opened and what the tests need, when it fails.
bool OpenPseudoTerminal(PseudoTerminal* pty, std::string* why,
                        const char* device = kPseudoTerminalDevice);

}  // namespace testsupport
