// Whether the tests run in the sanitizer build, whose programs run many times slower: the
// longest tables run a share of their cases there and leave the rest to the plain build, to
// stay within the CI budget.
#pragma once

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

// In the sanitizer build the cases whose index leaves `offset` modulo 3, so that a table's
// instances (each with its own offset) between them still run every case; all in the plain build.
constexpr bool RunsHere(size_t index, size_t offset) {
    return !kSanitizedBuild || index % 3 == offset % 3;
}

}  // namespace testsupport
