// expat's UTF-16 build: XML_UNICODE without XML_UNICODE_WCHAR_T gives 16-bit XML_Char units.
#define XML_UNICODE
// The library is built with DTD support; its entity-expansion limits are declared with it.
#define XML_DTD
#include "installer/Source/QtzXMLReader.h"

#include <expat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "installer/Source/QtzText.h"
#include "installer/Source/Utilities.h"
#include "platform/base/regular_file.h"

static_assert(sizeof(XML_Char) == sizeof(char16_t), "the installer needs expat's UTF-16 build");

namespace {

constexpr unsigned long long kEntityTextLimit = 1024 * 1024;

template <typename C>
size_t UnitLength(const C* s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

template <typename C>
char16_t* CopyUnits(const C* s, size_t n) {
    auto* out = new (std::nothrow) char16_t[n + 1];
    if (out == nullptr) return nullptr;
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(s[i]);
    out[n] = 0;
    return out;
}

std::u16string ToU16(const XML_Char* s) {
    std::u16string out;
    for (size_t i = 0, n = UnitLength(s); i < n; ++i) out.push_back(static_cast<char16_t>(s[i]));
    return out;
}

struct XmlParseContext {
    CQtzXMLNode* currentNode;
    bool textAllowed;
    bool inCdata;
    CQtzXMLNode* currentTextNode;
    bool newTextRun;
    std::vector<CQtzXMLNode*> orphans;  // text pieces that could not be attached
};

void PlaceUnder(CQtzXMLNode* parent, CQtzXMLNode* node) {
    if (parent->GetFirstChild() == nullptr)
        parent->AddChild(node);
    else
        parent->GetFirstChild()->InsertSibling(node, true);
}

void XMLCALL OnStartElement(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto* ctx = static_cast<XmlParseContext*>(user);
    ctx->textAllowed = true;
    ctx->newTextRun = true;
    std::u16string n = ToU16(name);
    auto* node = new (std::nothrow)
        CQtzXMLNode(n.c_str(), reinterpret_cast<const unsigned short* const*>(attributes),
                    CQtzXMLNode::kElement);
    if (node == nullptr) return;
    PlaceUnder(ctx->currentNode, node);
    ctx->currentNode = node;
}

void XMLCALL OnEndElement(void* user, const XML_Char*) {
    auto* ctx = static_cast<XmlParseContext*>(user);
    if (ctx->currentNode->GetParent() != nullptr) ctx->currentNode = ctx->currentNode->GetParent();
}

void XMLCALL OnStartCdata(void* user) {
    auto* ctx = static_cast<XmlParseContext*>(user);
    ctx->textAllowed = true;
    ctx->inCdata = true;
    auto* node = new (std::nothrow) CQtzXMLNode(u"#CDATA", nullptr, CQtzXMLNode::kText);
    if (node == nullptr) return;
    PlaceUnder(ctx->currentNode, node);
    ctx->currentNode = node;
}

void XMLCALL OnEndCdata(void* user) {
    auto* ctx = static_cast<XmlParseContext*>(user);
    ctx->inCdata = false;
    ctx->textAllowed = false;
    if (ctx->currentNode->GetParent() != nullptr) ctx->currentNode = ctx->currentNode->GetParent();
}

void XMLCALL OnCharacterData(void* user, const XML_Char* piece, int length) {
    auto* ctx = static_cast<XmlParseContext*>(user);
    if (length <= 0) return;
    std::u16string text;
    for (int i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(piece[i]));
    if (ctx->inCdata) {
        ctx->currentNode->AppendText(text.data(), text.size());
        return;
    }
    if (!ctx->textAllowed) return;
    if (ctx->newTextRun) {
        if (qtz::IsSpace(text[0])) {
            ctx->textAllowed = false;
            return;
        }
        auto* node = new (std::nothrow) CQtzXMLNode(u"#TEXT", nullptr, CQtzXMLNode::kText);
        if (node == nullptr) return;
        node->SetText(text.data(), text.size());
        if (!ctx->currentNode->AddChild(node)) ctx->orphans.push_back(node);
        ctx->currentTextNode = node;
        ctx->newTextRun = false;
        return;
    }
    if (qtz::IsSpace(text[0]) || ctx->currentTextNode == nullptr) return;
    ctx->currentTextNode->AppendText(text.data(), text.size());
}

// A Shift-JIS pair, converted under the process locale; a pair the run time cannot convert
// reads as the replacement character, so that the rest of the document still loads.
int XMLCALL ConvertShiftJisPair(void*, const char* bytes) {
    char pair[3] = {bytes[0], bytes[1], 0};
    wchar_t wide[2] = {0, 0};
    std::mbstate_t state{};
    size_t n = std::mbrtowc(wide, pair, 2, &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) return 0xFFFD;
    if (static_cast<uint32_t>(wide[0]) > 0xFFFF) return 0xFFFD;
    return static_cast<unsigned short>(wide[0]);
}

int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    if (!qtz::EqualsNoCase(ToU16(name), u"SHIFT_JIS")) return 0;
    for (int b = 0; b < 256; ++b) {
        int v;
        if (b <= 0x08 || (b >= 0x10 && b <= 0x1F) || b == 0xFF)
            v = -1;
        else if (b <= 0x7F)
            v = b;
        else if (b <= 0x9F || b >= 0xE0)
            v = -2;
        else
            v = 0xFF60 + (b - 0xA0);
        info->map[b] = v;
    }
    info->data = nullptr;
    info->convert = ConvertShiftJisPair;
    info->release = nullptr;
    return 1;
}

}  // namespace

CQtzXMLNode::CQtzXMLNode() = default;

CQtzXMLNode::CQtzXMLNode(const char16_t* name, const unsigned short* const* attributes,
                         int32_t type)
    : type_(type) {
    if (name) name_ = CopyUnits(name, UnitLength(name));
    CopyAttributes(attributes);
}

CQtzXMLNode::~CQtzXMLNode() {
    delete[] text_;
    // The subtree and the following siblings are freed with an explicit list, so that a long
    // chain of siblings or a deep tree does not nest one destructor call per node.
    std::vector<CQtzXMLNode*> pending;
    if (firstChild_) pending.push_back(firstChild_);
    if (next_) pending.push_back(next_);
    firstChild_ = next_ = nullptr;
    while (!pending.empty()) {
        CQtzXMLNode* n = pending.back();
        pending.pop_back();
        if (n->firstChild_) pending.push_back(n->firstChild_);
        if (n->next_) pending.push_back(n->next_);
        n->firstChild_ = n->next_ = nullptr;
        delete n;
    }
    if (attributes_) {
        for (char16_t** a = attributes_; *a; ++a) delete[] * a;
        delete[] attributes_;
    }
    delete[] name_;
}

void CQtzXMLNode::CopyAttributes(const unsigned short* const* attributes) {
    if (attributes == nullptr) return;
    size_t count = 0;
    while (attributes[count]) ++count;
    if (count == 0) return;
    auto** array = new (std::nothrow) char16_t*[count + 1]();
    if (array == nullptr) return;
    for (size_t i = 0; i < count; ++i) {
        array[i] = CopyUnits(attributes[i], UnitLength(attributes[i]));
        if (array[i] == nullptr) {  // the array is dropped whole
            for (size_t k = 0; k < i; ++k) delete[] array[k];
            delete[] array;
            return;
        }
    }
    attributes_ = array;
}

void CQtzXMLNode::SetText(const char16_t* text, size_t n) {
    if (text == nullptr) n = 0;
    char16_t* copy = CopyUnits(text ? text : u"", n);
    delete[] text_;
    text_ = copy;
    textLength_ = copy != nullptr ? n : 0;
    textCapacity_ = copy != nullptr ? n + 1 : 0;
}

// The parser hands a long text over in many pieces: the text grows by doubling, so that joining
// them costs time in proportion to the text, not to its square.
void CQtzXMLNode::AppendText(const char16_t* text, size_t n) {
    if (text == nullptr || n == 0) {
        if (text_ == nullptr) SetText(u"", 0);
        return;
    }
    if (text_ == nullptr || textLength_ + n + 1 > textCapacity_) {
        size_t capacity = textCapacity_ < 16 ? 16 : textCapacity_;
        while (capacity < textLength_ + n + 1) capacity *= 2;
        auto* grown = new (std::nothrow) char16_t[capacity];
        if (grown == nullptr) return;
        for (size_t i = 0; i < textLength_; ++i) grown[i] = text_[i];
        delete[] text_;
        text_ = grown;
        textCapacity_ = capacity;
    }
    for (size_t i = 0; i < n; ++i) text_[textLength_ + i] = text[i];
    textLength_ += n;
    text_[textLength_] = 0;
}

const char16_t* CQtzXMLNode::GetAttribute(const char16_t* name) const {
    if (attributes_ == nullptr || name == nullptr) return nullptr;
    for (char16_t** a = attributes_; a[0] && a[1]; a += 2) {
        if (std::u16string_view(a[0]) == name) return a[1];
    }
    return nullptr;
}

int CQtzXMLNode::GetAttributeCount() const {
    if (attributes_ == nullptr) return 0;
    int n = 0;
    while (attributes_[2 * n] && attributes_[2 * n + 1]) ++n;
    return n;
}

const char16_t* CQtzXMLNode::GetAttributeValue(int index) const {
    if (index < 0 || index >= GetAttributeCount()) return nullptr;
    return attributes_[2 * index + 1];
}

bool CQtzXMLNode::AddChild(CQtzXMLNode* node) {
    if (node == nullptr || firstChild_ != nullptr) return false;
    firstChild_ = node;
    node->parent_ = this;
    return true;
}

bool CQtzXMLNode::InsertSibling(CQtzXMLNode* node, bool push) {
    if (node == nullptr) return false;
    if (next_ == nullptr) {
        next_ = node;
    } else if (push) {
        node->next_ = next_;
        next_ = node;
    } else {
        return false;
    }
    node->parent_ = parent_;
    return true;
}

CQtzXMLNode* CQtzXMLNode::FindChildByName(const char16_t* name) const {
    if (firstChild_ == nullptr || name == nullptr) return nullptr;
    if (firstChild_->name_ && std::u16string_view(firstChild_->name_) == name) return firstChild_;
    return firstChild_->FindNextSiblingByName(name);
}

CQtzXMLNode* CQtzXMLNode::FindNextSiblingByName(const char16_t* name) const {
    if (name == nullptr) return nullptr;
    for (CQtzXMLNode* n = next_; n; n = n->next_)
        if (n->name_ && std::u16string_view(n->name_) == name) return n;
    return nullptr;
}

CQtzXMLReader::CQtzXMLReader() {
    Reset();
}

CQtzXMLReader::~CQtzXMLReader() {
    Clear();
}

void CQtzXMLReader::Reset() {
    if (loaded_ || root_) Clear();
    root_ = new (std::nothrow) CQtzXMLNode(u"#DOCROOT", nullptr, CQtzXMLNode::kElement);
    std::setlocale(LC_ALL, "");
}

void CQtzXMLReader::Clear() {
    delete root_;
    root_ = nullptr;
    delete[] encoding_;
    encoding_ = nullptr;
    loaded_ = false;
}

void CQtzXMLReader::SetEncoding(const char16_t* name) {
    delete[] encoding_;
    encoding_ = name ? CopyUnits(name, UnitLength(name)) : nullptr;
}

int CQtzXMLReader::Load(const char16_t* path) {
    Reset();
    if (root_ == nullptr) return QTZXML_NO_ROOT;
    if (path == nullptr) return QTZXML_OPEN_FAILED;
    std::FILE* f = plat::OpenRegularFile(NativePath(path).c_str(), "rb");
    if (f == nullptr) return QTZXML_OPEN_FAILED;
    int result = QTZXML_READ_FAILED;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long end = std::ftell(f);
        // The size is a 32-bit value: larger files are refused as unreadable.
        if (end >= 0 && static_cast<unsigned long>(end) <= 0xFFFFFFFFul &&
            std::fseek(f, 0, SEEK_SET) == 0) {
            std::vector<char> buffer(static_cast<size_t>(end));
            if (std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size()) {
                if (Parse(buffer.data(), static_cast<uint32_t>(buffer.size()))) {
                    loaded_ = true;
                    result = QTZXML_OK;
                } else {
                    result = QTZXML_PARSE_FAILED;
                }
            }
        }
    }
    std::fclose(f);
    return result;
}

int CQtzXMLReader::LoadFromBuffer(const char* bytes, uint32_t length) {
    Reset();
    if (root_ != nullptr && Parse(bytes, length)) {
        loaded_ = true;
        return QTZXML_OK;
    }
    return QTZXML_PARSE_FAILED;
}

bool CQtzXMLReader::Parse(const char* bytes, uint32_t length) {
    if (root_ == nullptr) return false;
    std::vector<XML_Char> encoding;
    if (encoding_) {
        for (const char16_t* p = encoding_; *p; ++p) encoding.push_back(static_cast<XML_Char>(*p));
        encoding.push_back(0);
    }
    XML_Parser parser = XML_ParserCreate(encoding_ ? encoding.data() : nullptr);
    if (parser == nullptr) return false;
    XmlParseContext ctx{root_, true, false, nullptr, false, {}};
    XML_SetUserData(parser, &ctx);
    XML_SetElementHandler(parser, OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(parser, OnCharacterData);
    XML_SetCdataSectionHandler(parser, OnStartCdata, OnEndCdata);
    XML_SetUnknownEncodingHandler(parser, OnUnknownEncoding, nullptr);
    // Entities that expand into far more text than the document holds (nested entities, "a
    // billion laughs") end the parse as malformed once their text passes this much; a package
    // file holds a few kilobytes.
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, kEntityTextLimit);
    bool ok =
        XML_Parse(parser, bytes ? bytes : "", static_cast<int>(length), 1) != XML_STATUS_ERROR;
    XML_ParserFree(parser);
    for (CQtzXMLNode* n : ctx.orphans) delete n;
    return ok;
}

CQtzXMLNode* CQtzXMLReader::FindChild(CQtzXMLNode* node, const char16_t* name,
                                      const char16_t* attributeName,
                                      const char16_t* attributeValue) const {
    if (!loaded_ || name == nullptr) return nullptr;
    if (node == nullptr) node = root_;
    if (node == nullptr) return nullptr;
    for (CQtzXMLNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->GetName() == nullptr || std::u16string_view(c->GetName()) != name) continue;
        if (attributeName == nullptr || attributeValue == nullptr) return c;
        const char16_t* v = c->GetAttribute(attributeName);
        if (v == nullptr) return nullptr;
        if (qtz::CompareNoCase(v, attributeValue) == 0) return c;
    }
    return nullptr;
}
