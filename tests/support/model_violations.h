// The models' record of the hardware rules a test broke: every model of a simulated machine adds
// a line to model-violations.log beside machine.json when software does what a sound driver never
// does (a write without ownership or write enable, a command while busy, a resource taken while
// the firmware held it). Every machine a test makes lives in a TempDir, and a TempDir looks at
// that record when it ends: a line the test did not announce fails the test, so a fixture that
// drives a model needs nothing of its own to be held to the rules.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The record under `dir` (every model-violations.log in it or below), the first lines and a
// count of the rest: a rule broken at every byte is broken thousands of times. Empty when no
// rule was broken.
std::string ModelViolations(const std::string& dir);
// Empties the record under `dir`.
void ClearModelViolations(const std::string& dir);

// Fails the running test (a non-fatal failure) when the record under `dir` holds a line that
// none of `expected` is part of, or when a text of `expected` is in no line; then empties the
// record. A test that breaks a rule on purpose names the rule in `expected`
// (TempDir::ExpectViolation); TempDir calls this at its end.
void CheckModelViolations(const std::string& dir, const std::vector<std::string>& expected = {});

}  // namespace testsupport
