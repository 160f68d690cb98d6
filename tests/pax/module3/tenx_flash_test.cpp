#include "tests/pax/module3/tenx_module_fixture.h"
