#include <gtest/gtest.h>
TEST(RemakeIdVpd, Placeholder) {}
