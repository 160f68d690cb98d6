// The installer's XML readers on any document: expat in its UTF-16 form building the node tree
// (from a buffer and from a file, any encoding the document declares), the package definition
// with the property answers built from it, the installer XML and the dependency list. The tree
// is walked whole; every text an answer copies out ends inside the caller's buffer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "installer/Source/BaseComponent.h"
#include "installer/Source/QtzText.h"
#include "installer/Source/QtzXMLReader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Require;

size_t Length(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Visits every node, its name, text and attributes, without recursion.
void Walk(const CQtzXMLNode* root) {
    size_t visited = 0;
    const CQtzXMLNode* node = root;
    while (node != nullptr && visited < 1000000) {
        ++visited;
        if (node->GetName() != nullptr) Length(node->GetName());
        if (node->GetText() != nullptr) Length(node->GetText());
        for (int i = 0; i < node->GetAttributeCount(); ++i)
            Require(node->GetAttributeValue(i) != nullptr);
        Require(node->GetAttributeValue(node->GetAttributeCount()) == nullptr);
        if (node->GetFirstChild() != nullptr) {
            Require(node->GetFirstChild()->GetParent() == node);
            node = node->GetFirstChild();
            continue;
        }
        while (node != nullptr && node != root && node->GetNextSibling() == nullptr)
            node = node->GetParent();
        node = node == nullptr || node == root ? nullptr : node->GetNextSibling();
    }
}

// A text answer of capacity characters is terminated inside them.
void RequireTerminated(const char16_t* buffer, int capacity) {
    bool terminated = false;
    for (int i = 0; i < capacity && !terminated; ++i) terminated = buffer[i] == 0;
    Require(terminated);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseDirAsRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        CQtzXMLReader reader;
        if (reader.LoadFromBuffer(reinterpret_cast<const char*>(data),
                                  static_cast<uint32_t>(size)) == QTZXML_OK)
            Walk(reader.GetRoot());
    }

    // One file serves as package definition, installer XML and dependency list.
    const std::u16string path = qtz::FromAnsi(fuzz::WriteInput("dependency.xml", data, size));
    const char16_t* name = path.c_str();
    CBaseComponent component;
    component.ReadPackageDefinition(name);
    for (const char16_t* language : {u"en", u"fr", u""}) {
        char16_t text[64];
        for (int id : {PROP_NAME, PROP_DESCRIPTION}) {
            for (char16_t& c : text) c = u'#';
            if (component.GetPropertyById(id, text, 64, language) != 0) RequireTerminated(text, 64);
        }
    }
    char16_t version[16];
    for (char16_t& c : version) c = u'#';
    if (component.GetPackageVersion(version, 16) != 0) RequireTerminated(version, 16);
    RequireTerminated(component.GetPackageName(), 128);
    for (const SupportedOSRecord& os : component.GetSupportedOS())
        RequireTerminated(os.platform, 64);

    component.ReadInstallerXml(name);
    RequireTerminated(component.GetShellExecuteFile(), 260);
    RequireTerminated(component.GetShellExecuteDirectory(), 260);

    // The dependency list is read from the current directory, as in a package folder.
    char previous[4096];
    Require(getcwd(previous, sizeof previous) != nullptr && chdir(fuzz::Dir().c_str()) == 0);
    char16_t message[32];
    for (char16_t& c : message) c = u'#';
    if (component.CheckDependencyList(message, 32, u"en") == 0) RequireTerminated(message, 32);
    Require(chdir(previous) == 0);
    return 0;
}
