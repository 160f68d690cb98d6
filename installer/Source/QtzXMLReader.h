// The XML document reader of the package, installer and dependency files: expat in its UTF-16
// form builds a small tree of nodes, which the readers query by name and attribute.
//
// Tree rules the readers rely on: an element's text is a "#TEXT" child (type 1), a CDATA section
// a "#CDATA" child (type 1); the first child stays first and every later child is put directly
// behind it, so children after the first read back in reverse document order.
#pragma once

#include <cstddef>
#include <cstdint>

class CQtzXMLNode {
  public:
    enum : int32_t { kUnset = -1, kElement = 0, kText = 1 };

    CQtzXMLNode();
    // attributes: the parser's array of UTF-16 name and value strings, closed by a null pointer.
    CQtzXMLNode(const char16_t* name, const unsigned short* const* attributes, int32_t type);
    virtual ~CQtzXMLNode();
    CQtzXMLNode(const CQtzXMLNode&) = delete;
    CQtzXMLNode& operator=(const CQtzXMLNode&) = delete;

    const char16_t* GetName() const { return name_; }
    int32_t GetType() const { return type_; }
    const char16_t* GetText() const { return text_; }
    CQtzXMLNode* GetFirstChild() const { return firstChild_; }
    CQtzXMLNode* GetNextSibling() const { return next_; }
    CQtzXMLNode* GetParent() const { return parent_; }

    void SetText(const char16_t* text, size_t n);
    void AppendText(const char16_t* text, size_t n);
    const char16_t* GetAttribute(const char16_t* name) const;
    int GetAttributeCount() const;
    const char16_t* GetAttributeValue(int index) const;
    bool AddChild(CQtzXMLNode* node);
    bool InsertSibling(CQtzXMLNode* node, bool push);
    CQtzXMLNode* FindChildByName(const char16_t* name) const;
    CQtzXMLNode* FindNextSiblingByName(const char16_t* name) const;

  private:
    void CopyAttributes(const unsigned short* const* attributes);

    int32_t type_ = kUnset;
    char16_t* name_ = nullptr;
    char16_t** attributes_ = nullptr;
    char16_t* text_ = nullptr;
    size_t textLength_ = 0;    // units of text_ before its terminator
    size_t textCapacity_ = 0;  // units text_ holds, terminator included
    CQtzXMLNode* next_ = nullptr;
    CQtzXMLNode* firstChild_ = nullptr;
    CQtzXMLNode* parent_ = nullptr;
};

// Load results.
enum : int {
    QTZXML_OK = 0,
    QTZXML_NO_ROOT = 1,
    QTZXML_OPEN_FAILED = 3,
    QTZXML_READ_FAILED = 4,
    QTZXML_PARSE_FAILED = 5,
};

class CQtzXMLReader {
  public:
    CQtzXMLReader();
    virtual ~CQtzXMLReader();
    CQtzXMLReader(const CQtzXMLReader&) = delete;
    CQtzXMLReader& operator=(const CQtzXMLReader&) = delete;

    int Load(const char16_t* path);
    int LoadFromBuffer(const char* bytes, uint32_t length);
    bool Parse(const char* bytes, uint32_t length);
    void Reset();
    void Clear();
    void SetEncoding(const char16_t* name);
    CQtzXMLNode* GetRoot() const { return root_; }
    bool IsLoaded() const { return loaded_; }
    // The first child of node (null: the root) with that name and, when both are given, an
    // attribute of that name whose value equals attributeValue without regard to case.
    CQtzXMLNode* FindChild(CQtzXMLNode* node, const char16_t* name, const char16_t* attributeName,
                           const char16_t* attributeValue) const;

  private:
    CQtzXMLNode* root_ = nullptr;
    char16_t* encoding_ = nullptr;
    bool loaded_ = false;
};
