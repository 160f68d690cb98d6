// Loads the update library with a plain dlopen (not through the platform loader), as a program
// that links it or opens it itself would, and reports what it sees:
//
//   e2e_plain_dlopen LIBRARY RUN_DIRECTORY DRIVER_FILE
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using TextFn = const char16_t* (*)(int);

int main(int argc, char** argv) {
    if (argc != 4 || ::chdir(argv[2]) != 0) return 2;
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::printf("dlopen: %s\n", ::dlerror());
        return 1;
    }
    std::printf("loaded, driver installed: %s\n", ::access(argv[3], F_OK) == 0 ? "yes" : "no");
    auto text = reinterpret_cast<TextFn>(::dlsym(library, "oem_text_for_error_code"));
    const char16_t* t = text != nullptr ? text(101) : nullptr;
    std::string narrow;
    for (const char16_t* c = t; c != nullptr && *c != 0; ++c) narrow += static_cast<char>(*c);
    std::printf("text: %s\n", t != nullptr ? narrow.c_str() : "(none)");
    std::printf("driver installed: %s\n", ::access(argv[3], F_OK) == 0 ? "yes" : "no");
    std::fflush(stdout);
    ::dlclose(library);
    return 0;
}
