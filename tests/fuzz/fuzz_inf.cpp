// INF files on any text: the setup services' reader (sections, lines, keys, fields, numbers,
// substitutions, the profile section names) and the installer's INF class on top of it (version,
// file-list, service and software-settings sections, destination directories), then the registry
// and service parts installed into a fresh state root of the run's own directory. Files are
// never copied: the root is all a run may change.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/Source/Inf.h"
#include "installer/Source/QtzText.h"
#include "platform/win/registry.h"
#include "platform/win/setupinf.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Require;

// The INF class with its open handle and section names in reach.
struct Inf : CInf {
    using CInf::CInf;
    win::InfHandle Handle() const { return inf_; }
    using CInf::SectionNames;
};

// Every line and field of the section, each text fetched after asking for its size.
void ReadSection(win::InfHandle handle, const std::u16string& section) {
    int32_t lines = win::SetupGetLineCountW(handle, section.c_str());
    win::InfContext c;
    bool found = win::SetupFindFirstLineW(handle, section.c_str(), nullptr, &c);
    Require(found == (lines > 0));
    int32_t seen = 0;
    for (; found; found = win::SetupFindNextLine(&c, &c)) {
        ++seen;
        uint32_t fields = win::SetupGetFieldCount(&c);
        for (uint32_t f = 0; f <= fields; ++f) {
            uint32_t need = 0;
            Require(win::SetupGetStringFieldW(&c, f, nullptr, 0, &need) && need >= 1);
            std::vector<char16_t> text(need, u'#');
            Require(win::SetupGetStringFieldW(&c, f, text.data(), need, nullptr));
            Require(text[need - 1] == 0);
            if (need > 1)
                Require(!win::SetupGetStringFieldW(&c, f, text.data(), need - 1, nullptr));
            int32_t number = 0;
            win::SetupGetIntField(&c, f, &number);
        }
        uint32_t need = 0;
        Require(win::SetupGetLineTextW(&c, handle, nullptr, nullptr, nullptr, 0, &need));
        std::vector<char16_t> text(need, u'#');
        Require(win::SetupGetLineTextW(&c, handle, nullptr, nullptr, text.data(), need, nullptr));
        Require(text[need - 1] == 0);
    }
    Require(seen == (lines < 0 ? 0 : lines));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseDirAsRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fresh root each run: registry and services of the last run are gone.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz::Dir(), ec))
        std::filesystem::remove_all(entry.path(), ec);
    std::u16string path = qtz::FromAnsi(fuzz::WriteInput("input.inf", data, size));

    // Section names into a buffer too small for most, and into one large enough.
    char16_t small[12];
    uint32_t written = win::GetPrivateProfileSectionNamesW(small, 12, path.c_str());
    Require(written < 12 && small[written] == 0);

    Inf inf(path.c_str());
    if (!inf.IsOpen()) return 0;
    win::InfHandle handle = inf.Handle();
    std::vector<std::u16string> sections = inf.SectionNames();
    for (const std::u16string& section : sections) ReadSection(handle, section);

    char16_t service[254];
    for (char16_t& c : service) c = u'#';
    if (inf.GetServiceName(nullptr, service, 254))
        Require(std::char_traits<char16_t>::find(service, 254, 0) != nullptr);
    int32_t startType = 0;
    inf.GetServiceStartType(nullptr, &startType);
    if (inf.ReadDestinationDirs()) {
        for (const CStr& list : inf.GetCopySections()) {
            CStr directory;
            inf.GetDestinationDir(list.GetString(), &directory);
        }
    }

    // The registry and service parts, into the run's root.
    size_t installed = 0;
    for (const std::u16string& section : sections) {
        if (installed++ == 8) break;
        win::SetupInstallFromInfSectionW(nullptr, handle, section.c_str(), win::SPINST_REGISTRY,
                                         win::HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, nullptr);
    }
    for (const CStr& section : inf.GetServiceSections()) inf.InstallServices(section.GetString());
    for (const CStr& section : inf.GetSoftwareSettingsSections())
        inf.InstallSoftwareSettings(section.GetString());
    return 0;
}
