// Which vendor tool lies in the package folder, the component class that serves it, and the
// program name a run of it starts.
#include <new>

#include "installer/Source/BaseComponent.h"
#include "installer/Source/QtzText.h"
#include "installer/component/Component.h"
#include "installer/component/VendorComponents.h"

namespace {

CBaseComponent* MakeBroadcom() {
    return new (std::nothrow) BroadcomPRDComponent();
}
CBaseComponent* MakeKorvash() {
    return new (std::nothrow) KorvashPRDComponent();
}
CBaseComponent* MakeQLogicNX2() {
    return new (std::nothrow) QLogicNX2PRDComponent();
}
CBaseComponent* MakeQP3P() {
    return new (std::nothrow) QP3PPRDComponent();
}
CBaseComponent* MakeQP3() {
    return new (std::nothrow) QP3PRDComponent();
}
CBaseComponent* MakeQLBB() {
    return new (std::nothrow) QLBBPRDComponent();
}

struct ToolRow {
    const char16_t* names[2];
    CBaseComponent* (*make)();
};
constexpr ToolRow kTools[] = {
    {{u"BcmNicFwUpg.exe", nullptr}, MakeBroadcom},
    {{u"ZeboRomSmith.exe", u"ZeboKindler.exe"}, MakeKorvash},
    {{u"QlNicFwUpg.exe", nullptr}, MakeQLogicNX2},
    {{u"ZeboQLFlash.exe", nullptr}, MakeQP3P},
    {{u"ZeboNxFlash.exe", nullptr}, MakeQP3},
    {{u"QLBBFWUpg.exe", nullptr}, MakeQLBB},
};

struct ProgramRow {
    const char16_t* substrings[2];
    const char16_t* program;
};
constexpr ProgramRow kPrograms[] = {
    {{u"QlNicFwUpg.exe", nullptr}, u"QlNicFwUpg.exe"},
    {{u"BcmNicFwUpg.exe", nullptr}, u"BcmNicFWUpg.exe"},
    {{u"QLBBFWUpg.exe", nullptr}, u"QLBBFWUpg.exe"},
    {{u"ZeboRomSmith.exe", u"ZeboKindler.exe"}, u"ZeboRomSmith.exe"},
    {{u"ZeboNxFlash.exe", nullptr}, u"ZeboNxFlash.exe"},
    {{u"ZeboQLFlash.exe", nullptr}, u"ZeboQLFlash.exe"},
};

struct MessageRow {
    const char16_t* substrings[2];
};
// Index = the last digit of the tool's message ids.
constexpr MessageRow kMessageTools[] = {
    {{u"BcmNicFwUpg.exe", nullptr}},
    {{u"QlNicFwUpg.exe", nullptr}},
    {{u"ZeboRomSmith.exe", u"ZeboKindler.exe"}},
    {{u"ZeboNxFlash.exe", nullptr}},
    {{u"ZeboQLFlash.exe", nullptr}},
    {{u"QLBBFWUpg.exe", nullptr}},
};

bool ContainsAny(const char16_t* text, const char16_t* const (&subs)[2]) {
    for (const char16_t* s : subs)
        if (s != nullptr && qtz::Contains(text, s)) return true;
    return false;
}

}  // namespace

const char16_t* ToolNameForCommand(const char16_t* toolPath) {
    for (const auto& row : kPrograms)
        if (ContainsAny(toolPath, row.substrings)) return row.program;
    return nullptr;
}

int ToolMessageIndex(const char16_t* toolPath) {
    for (int i = 0; i < 6; ++i)
        if (ContainsAny(toolPath, kMessageTools[i].substrings)) return i;
    return -1;
}

int CreateComponentForTool() {
    for (const std::u16string& file : FindFiles(u"*.exe")) {
        for (const auto& row : kTools) {
            for (const char16_t* name : row.names) {
                if (name == nullptr || !qtz::EqualsNoCase(file, name)) continue;
                CBaseComponent* component = row.make();
                if (component == nullptr) return 0;
                g_component = component;
                return 1;
            }
        }
    }
    return 0;
}
