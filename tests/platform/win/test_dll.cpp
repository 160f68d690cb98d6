// A small library for the loader tests. It appends what happens to it to the file named by
// WIN_TEST_DLL_LOG; its attach answers FALSE when WIN_TEST_DLL_ATTACH is "0".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win/dllentry.h"

namespace {

void Log(const char* event) {
    const char* path = std::getenv("WIN_TEST_DLL_LOG");
    if (path == nullptr) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", event);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int DllMain(void* module, unsigned reason, void*) {
    if (module == nullptr) Log("null module");
    if (reason == win::DLL_PROCESS_ATTACH) {
        Log("attach");
        const char* answer = std::getenv("WIN_TEST_DLL_ATTACH");
        return answer != nullptr && std::strcmp(answer, "0") == 0 ? 0 : 1;
    }
    if (reason == win::DLL_PROCESS_DETACH) Log("detach");
    return 1;
}

ROMSMITH_DLL_ENTRY(DllMain)

// An export: -1 as a failed load would be seen, else 42.
extern "C" int TestDllAnswer() {
    if (win::DllAttachFailed()) return -1;
    Log("export");
    return 42;
}
