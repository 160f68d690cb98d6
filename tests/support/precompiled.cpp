// The target that parses the headers every test executable shares, once; see tests/CMakeLists.txt.
