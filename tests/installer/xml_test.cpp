// The XML document reader: load results, the tree rules the package readers rely on, and look-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/Source/QtzText.h"
#include "installer/Source/QtzXMLReader.h"
#include "tests/support/temp_root.h"

namespace {

std::vector<std::u16string> ChildNames(const CQtzXMLNode* node) {
    std::vector<std::u16string> names;
    for (const CQtzXMLNode* c = node->GetFirstChild(); c; c = c->GetNextSibling())
        names.push_back(c->GetName());
    return names;
}

std::u16string TextOf(const CQtzXMLNode* element) {
    const CQtzXMLNode* t = element ? element->FindChildByName(u"#TEXT") : nullptr;
    return t && t->GetText() ? t->GetText() : u"<none>";
}

class InstallerXmlDoc : public ::testing::Test {
  protected:
    CQtzXMLNode* Load(const std::string& xml) {
        EXPECT_EQ(reader.LoadFromBuffer(xml.data(), static_cast<uint32_t>(xml.size())), QTZXML_OK)
            << xml;
        return reader.FindChild(nullptr, u"a", nullptr, nullptr);
    }
    CQtzXMLReader reader;
};

TEST(InstallerXmlLoad, ResultCodes) {
    testsupport::TempDir dir;
    CQtzXMLReader r;
    EXPECT_EQ(r.Load(qtz::FromAnsi(dir.file("missing.xml")).c_str()), QTZXML_OPEN_FAILED);
    ASSERT_TRUE(testsupport::WriteFile(dir.file("empty.xml"), ""));
    EXPECT_EQ(r.Load(qtz::FromAnsi(dir.file("empty.xml")).c_str()), QTZXML_PARSE_FAILED);
    ASSERT_TRUE(testsupport::WriteFile(dir.file("koi.xml"),
                                       "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><a/>"));
    EXPECT_EQ(r.Load(qtz::FromAnsi(dir.file("koi.xml")).c_str()), QTZXML_PARSE_FAILED);
    EXPECT_FALSE(r.IsLoaded());
    EXPECT_EQ(r.FindChild(nullptr, u"a", nullptr, nullptr), nullptr);  // not loaded

    ASSERT_TRUE(testsupport::WriteFile(dir.file("one.xml"), "<first/>"));
    ASSERT_TRUE(testsupport::WriteFile(dir.file("two.xml"), "<second/>"));
    EXPECT_EQ(r.Load(qtz::FromAnsi(dir.file("one.xml")).c_str()), QTZXML_OK);
    EXPECT_EQ(r.Load(qtz::FromAnsi(dir.file("two.xml")).c_str()), QTZXML_OK);
    EXPECT_EQ(ChildNames(r.GetRoot()), std::vector<std::u16string>{u"second"});  // first discarded

    ASSERT_TRUE(testsupport::WriteFile(
        dir.file("sjis.xml"), "<?xml version=\"1.0\" encoding=\"shift_jis\"?><a>x\xB1</a>"));
    EXPECT_EQ(r.Load(qtz::FromAnsi(dir.file("sjis.xml")).c_str()), QTZXML_OK);
    EXPECT_EQ(TextOf(r.FindChild(nullptr, u"a", nullptr, nullptr)),
              u"x\uFF71");  // half-width katakana
}

TEST_F(InstallerXmlDoc, LaterChildrenSitDirectlyBehindTheFirst) {
    CQtzXMLNode* a = Load("<a><b/><c/><d/></a>");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ChildNames(a), (std::vector<std::u16string>{u"b", u"d", u"c"}));
    EXPECT_EQ(a->GetFirstChild()->GetNextSibling()->GetParent(), a);
}

TEST_F(InstallerXmlDoc, TextRules) {
    struct Case {
        const char* xml;
        const char16_t* text;
    } cases[] = {
        {"<a>word</a>", u"word"},
        {"<a>  leading blanks</a>", u"<none>"},
        {"<a>one &amp; two</a>", u"one &"},  // the piece after the entity begins with a blank
        {"<a>first line\n      second line</a>", u"first line"},  // an indented second line
        {"<a>first\nsecond</a>", u"firstsecond"},  // only the line break itself is dropped
        {"<a><b/>after a child</a>", u"<none>"},   // cannot be attached behind a child element
    };
    for (const auto& c : cases) EXPECT_EQ(TextOf(Load(c.xml)), c.text) << c.xml;

    // Text behind the end of a child with text goes on that child's text.
    CQtzXMLNode* a = Load("<a><b>in</b>out</a>");
    EXPECT_EQ(TextOf(a->FindChildByName(u"b")), u"inout");
}

TEST_F(InstallerXmlDoc, CdataSectionIsAChildAndEndsTheElementText) {
    CQtzXMLNode* a = Load("<a><![CDATA[  kept <as> is  ]]>dropped</a>");
    const CQtzXMLNode* cdata = a->FindChildByName(u"#CDATA");
    ASSERT_NE(cdata, nullptr);
    EXPECT_EQ(cdata->GetType(), CQtzXMLNode::kText);
    EXPECT_EQ(std::u16string(cdata->GetText()), u"  kept <as> is  ");
    EXPECT_EQ(ChildNames(a), std::vector<std::u16string>{u"#CDATA"});
}

TEST_F(InstallerXmlDoc, AttributesAndFindChild) {
    CQtzXMLNode* a = Load("<a><x lang=\"EN\" v=\"1\"/><x lang=\"de\"/><y/></a>");
    EXPECT_EQ(reader.FindChild(a, u"x", u"lang", u"en"), a->GetFirstChild());  // value any case
    EXPECT_EQ(reader.FindChild(a, u"X", nullptr, nullptr), nullptr);           // names exactly
    EXPECT_EQ(reader.FindChild(a, u"x", u"LANG", u"en"), nullptr);
    const CQtzXMLNode* x = a->GetFirstChild();
    EXPECT_EQ(std::u16string(x->GetAttribute(u"v")), u"1");
    EXPECT_EQ(x->GetAttributeCount(), 2);
    EXPECT_EQ(std::u16string(x->GetAttributeValue(1)), u"1");
    EXPECT_EQ(x->GetAttributeValue(2), nullptr);
    EXPECT_EQ(a->FindChildByName(u"y")->GetAttribute(u"v"), nullptr);
    // A child of the wanted name without the wanted attribute ends the search.
    CQtzXMLNode* b = Load("<a><x/><x lang=\"en\"/></a>");
    EXPECT_EQ(reader.FindChild(b, u"x", u"lang", u"en"), nullptr);
}

TEST(InstallerXmlTree, LargeTreesAreFreedWithoutDeepRecursion) {
    // A long chain of siblings and a deep chain of children, well past what one nested destructor
    // call per node would leave room for on the stack.
    CQtzXMLNode* root = new CQtzXMLNode(u"#DOCROOT", nullptr, CQtzXMLNode::kElement);
    CQtzXMLNode* first = new CQtzXMLNode(u"s", nullptr, CQtzXMLNode::kElement);
    ASSERT_TRUE(root->AddChild(first));
    for (int i = 0; i < 300000; ++i) first->InsertSibling(new CQtzXMLNode(u"s", nullptr, 0), true);
    CQtzXMLNode* deep = first;
    for (int i = 0; i < 300000; ++i) {
        auto* n = new CQtzXMLNode(u"d", nullptr, 0);
        deep->AddChild(n);
        deep = n;
    }
    delete root;
    SUCCEED();
}

}  // namespace
