// The message routine a program gets when it supplies none of its own: the texts are dropped.
#include "vpd/vpd.h"

__attribute__((weak)) void VpdDebugPrint(const char* /*format*/, ...) {}
