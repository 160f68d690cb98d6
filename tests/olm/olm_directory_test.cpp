// Directory listings, the wildcard matcher, the current directory and directory creation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "olm/src/olm.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace {

TEST(OlmWildcard, StarsQuestionMarksAndNegation) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"ABC.TXT", "*.txt", true},
        {"abc", "a?c", true},
        {"ab", "ab?", true},
        {"ab", "a?b", false},
        {"abc", "ab", false},
        {"abXcd", "ab*cd", true},
        {"abcd", "ab*cd", true},
        {"abXcde", "ab*cd", false},
        {"abc", "*b*", true},
        {"abc", "!*.txt", true},
        {"a.txt", "!*.txt", false},
        {"", "", true},
        {"x", "!", true},
        {"", "!", false},
        {"..", "!.", true},
        {".", "!.", false},
        {"QZ123456.xml", "QZ??????.xml", true},
        {"QZ1234567.xml", "QZ??????.xml", false},
        {"a", "**", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OlmMatchWildcard(c.text, c.pattern), c.match)
            << "'" << c.text << "' against '" << c.pattern << "'";
    }
    EXPECT_FALSE(OlmMatchWildcardCase("abc", "ABC"));
    EXPECT_TRUE(OlmMatchWildcardCase("abc", "abc"));
    EXPECT_FALSE(OlmMatchWildcardCase("ABC.TXT", "*.txt"));
}

struct Listing {
    std::vector<std::string> names;
    std::vector<int32_t> kinds;
};

Listing Read(const std::string& path, uint32_t filter, uint32_t sort,
             const char* const* patterns = nullptr) {
    OLM_DIR_ENTRY* entries = nullptr;
    uint32_t count = OlmReadDirectorySorted(path.c_str(), &entries, filter, sort, patterns);
    Listing listing;
    for (uint32_t i = 0; i < count; ++i) {
        listing.names.push_back(entries[i].Name);
        listing.kinds.push_back(entries[i].Kind);
    }
    OlmFreeDirectoryList(entries, count);
    return listing;
}

using Names = std::vector<std::string>;

class OlmListing : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::WriteFile(dir_.file("b.txt"), "b"));
        ASSERT_TRUE(testsupport::WriteFile(dir_.file("A.TXT"), "a"));
        ASSERT_TRUE(testsupport::WriteFile(dir_.file("c.bin"), "c"));
        fs::create_directory(dir_.file("sub"));
    }
    testsupport::TempDir dir_;
};

TEST_F(OlmListing, BuiltInFiltersAndOrders) {
    const std::string path = dir_.path() + "/";
    EXPECT_EQ(Read(path, OLM_FILTER_FILES_AND_PARENT, OLM_SORT_DIRECTORIES_FIRST).names,
              (Names{"..", "A.TXT", "b.txt", "c.bin"}));
    EXPECT_EQ(Read(path, OLM_FILTER_ALL, OLM_SORT_DIRECTORIES_FIRST_PARENT_LAST).names,
              (Names{".", "sub", "A.TXT", "b.txt", "c.bin", ".."}));
    EXPECT_EQ(Read(path, OLM_FILTER_ALL, OLM_SORT_FILES_FIRST_PARENT_LAST).names,
              (Names{"A.TXT", "b.txt", "c.bin", ".", "sub", ".."}));
    EXPECT_EQ(Read(path, OLM_FILTER_ALL, OLM_SORT_FILES_FIRST).names,
              (Names{"A.TXT", "b.txt", "c.bin", ".", "..", "sub"}));
    EXPECT_EQ(Read(path, OLM_FILTER_DIRECTORIES, OLM_SORT_BY_NAME).names,
              (Names{".", "..", "sub"}));
    EXPECT_EQ(Read(path, OLM_FILTER_FILES_AND_CURRENT, OLM_SORT_BY_NAME).names,
              (Names{".", "A.TXT", "b.txt", "c.bin"}));
    EXPECT_EQ(Read(path, OLM_FILTER_FILES_AND_DOTS, OLM_SORT_BY_NAME).names,
              (Names{".", "..", "A.TXT", "b.txt", "c.bin"}));

    Listing files = Read(path, OLM_FILTER_FILES, OLM_SORT_BY_NAME);
    EXPECT_EQ(files.names, (Names{"A.TXT", "b.txt", "c.bin"}));
    EXPECT_EQ(files.kinds, (std::vector<int32_t>{OLM_ENTRY_FILE, OLM_ENTRY_FILE, OLM_ENTRY_FILE}));

    // What the update library asks for: everything, "." and ".." included, unsorted.
    Listing all = Read(".\\", OLM_FILTER_ALL, OLM_SORT_NONE);
    EXPECT_GE(all.names.size(), 2u);
    Listing unsorted = Read(path, OLM_FILTER_ALL, OLM_SORT_NONE);
    EXPECT_EQ(unsorted.names.size(), 6u);
    EXPECT_EQ(unsorted.names[0], ".");
    EXPECT_EQ(unsorted.kinds[0], OLM_ENTRY_DIRECTORY);
}

TEST_F(OlmListing, PatternsSelectFilesAndDirectoriesAlike) {
    const char* const text[] = {"*.TXT", nullptr};
    EXPECT_EQ(Read(dir_.path(), OLM_FILTER_ALL, OLM_SORT_BY_NAME, text).names,
              (Names{"A.TXT", "b.txt"}));
    const char* const two[] = {"s*", "c.*", nullptr};
    EXPECT_EQ(Read(dir_.path(), OLM_FILTER_ALL, OLM_SORT_DIRECTORIES_FIRST, two).names,
              (Names{"sub", "c.bin"}));
    const char* const none[] = {nullptr};
    EXPECT_EQ(Read(dir_.path(), OLM_FILTER_FILES, OLM_SORT_BY_NAME, none).names.size(), 3u);
    const char* const negated[] = {"!*.txt", nullptr};
    EXPECT_EQ(Read(dir_.path(), OLM_FILTER_FILES, OLM_SORT_BY_NAME, negated).names,
              (Names{"c.bin"}));
}

TEST_F(OlmListing, EveryPathSpellingListsTheSameEntries) {
    Names expected = Read(dir_.path(), OLM_FILTER_ALL, OLM_SORT_BY_NAME).names;
    std::string backslashed = dir_.path();
    for (char& c : backslashed) {
        if (c == '/') c = '\\';
    }
    // A native absolute path keeps its leading '/'; the rest may use either separator.
    backslashed[0] = '/';
    for (const std::string& path :
         {dir_.path() + "/", dir_.path() + "\\", backslashed, backslashed + "\\"}) {
        EXPECT_EQ(Read(path, OLM_FILTER_ALL, OLM_SORT_BY_NAME).names, expected) << path;
    }
}

int32_t KeepAll(void*, OLM_FIND_CONTEXT*) {
    return 1;
}

TEST_F(OlmListing, FailuresGiveNoListing) {
    OLM_DIR_ENTRY sentinel;
    OLM_DIR_ENTRY* entries = &sentinel;
    EXPECT_EQ(OlmReadDirectory(dir_.path().c_str(), &entries, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(entries, &sentinel);  // without a filter the out-listing is untouched
    EXPECT_EQ(OlmReadDirectory(dir_.file("missing").c_str(), &entries, KeepAll, nullptr, nullptr),
              0u);
    EXPECT_EQ(entries, nullptr);
    EXPECT_EQ(OlmReadDirectory(dir_.file("b.txt").c_str(), &entries, KeepAll, nullptr, nullptr),
              0u);
    EXPECT_EQ(entries, nullptr);
    EXPECT_EQ(OlmFreeDirectoryList(nullptr, 0), 0u);
    entries = &sentinel;
    EXPECT_EQ(OlmReadDirectorySorted(dir_.path().c_str(), &entries, 6, 0, nullptr), 0u);
    EXPECT_EQ(entries, nullptr);
}

TEST_F(OlmListing, FindRewindStartsOver) {
    OLM_FIND_CONTEXT* context = OlmFindFirst(dir_.path().c_str());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->Name, nullptr);
    EXPECT_EQ(context->Kind, 0);
    std::vector<std::string> first;
    while (OlmFindNext(context) != nullptr) first.push_back(context->Name);
    EXPECT_EQ(first.size(), 6u);
    EXPECT_EQ(OlmFindNext(context), nullptr);
    EXPECT_EQ(OlmFindRewind(context), 0u);
    ASSERT_NE(OlmFindNext(context), nullptr);
    EXPECT_EQ(std::string(context->Name), first[0]);
    EXPECT_EQ(OlmFindClose(context), 0u);
    EXPECT_EQ(OlmFindFirst(dir_.file("missing").c_str()), nullptr);
    EXPECT_EQ(OlmFindNext(nullptr), nullptr);
}

// Restores the process's current directory.
class CurrentDirectoryGuard {
  public:
    CurrentDirectoryGuard() : saved_(fs::current_path()) {}
    ~CurrentDirectoryGuard() { fs::current_path(saved_); }

  private:
    fs::path saved_;
};

TEST(OlmDrivePaths, ListingCreationAndCurrentDirectoryOnTheSimulatedDrive) {
    testsupport::TempRoot root;
    CurrentDirectoryGuard guard;
    fs::create_directories(root.file("C/Pkg"));
    ASSERT_TRUE(testsupport::WriteFile(root.file("C/Pkg/image.bin"), "x"));

    EXPECT_EQ(Read("C:\\pkg\\", OLM_FILTER_FILES, OLM_SORT_BY_NAME).names, (Names{"image.bin"}));

    EXPECT_EQ(OlmMakeDirectory("C:\\Pkg\\backup"), 0u);
    EXPECT_TRUE(fs::is_directory(root.file("C/Pkg/backup")));
    EXPECT_EQ(OlmMakeDirectory("C:\\Pkg\\backup"), 1u);        // exists already
    EXPECT_EQ(OlmMakeDirectory("C:\\Pkg\\none\\deeper"), 1u);  // parent missing
    EXPECT_EQ(OlmMakeDirectory(""), 1u);

    char pkg[] = "C:\\Pkg\\";
    EXPECT_EQ(OlmChangeDirectory(pkg), 0u);
    EXPECT_STREQ(pkg, "C:\\Pkg");  // one trailing separator removed in place
    EXPECT_STREQ(OlmGetCurrentDirectory(), "C:\\Pkg\\");
    char drive[] = "C:\\";
    EXPECT_EQ(OlmChangeDirectory(drive), 0u);
    EXPECT_STREQ(OlmGetCurrentDirectory(), "C:\\");  // the drive root has one separator
    char missing[] = "C:\\nowhere";
    EXPECT_EQ(OlmChangeDirectory(missing), 1u);
    EXPECT_STREQ(OlmGetCurrentDirectory(), "C:\\");

    // Outside the drive tree the native path is kept as it is, with a trailing separator.
    testsupport::TempDir native;
    std::string path = native.path();
    EXPECT_EQ(OlmChangeDirectory(path.data()), 0u);
    EXPECT_EQ(std::string(OlmGetCurrentDirectory()), fs::canonical(native.path()).string() + "/");
}

}  // namespace
