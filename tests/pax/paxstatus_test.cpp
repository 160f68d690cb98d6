// The status words and the process-wide registry of their texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pax/src/pax.h"

namespace {

struct CoreWord {
    PaxStatus word;
    const char* text;
};
#define CORE_WORD(name, word, text) {word, text},
const CoreWord kCoreWords[] = {PAX_CORE_STATUS_LIST(CORE_WORD)};
#undef CORE_WORD

TEST(PaxStatus, CoreWordsHaveTheirTextsFromTheStart) {
    ASSERT_EQ(std::size(kCoreWords), PAX_CORE_STATUS_COUNT);
    std::set<PaxStatus> distinct;
    for (const CoreWord& w : kCoreWords) {
        distinct.insert(w.word);
        const char* text = PaxGetStatusCodeText(w.word);
        ASSERT_NE(text, nullptr) << std::hex << w.word;
        EXPECT_STREQ(text, w.text) << std::hex << w.word;
    }
    EXPECT_EQ(distinct.size(), PAX_CORE_STATUS_COUNT) << "a word is listed twice";
    EXPECT_EQ(PAX_WRONG_MODULE_FOR_DEVICE, 0xC86A201Fu);
    EXPECT_EQ(PAX_ADAPTER_START_REQUIRED, 0xC86A2003u);
    EXPECT_EQ(kCoreWords[0].word, 0xC86A0002u);
    EXPECT_EQ(kCoreWords[PAX_CORE_STATUS_COUNT - 1].word, 0xC86A1010u);
}

TEST(PaxStatus, Composition) {
    struct Case {
        uint32_t severity, facility, code;
        PaxStatus word;
    } cases[] = {
        {3, 0xB, 0x7014, 0xC86B7014u},
        {1, 0xB, 0x6001, 0x486B6001u},
        {2, 0xB, 0x6001, 0x886B6001u},
        {0, 0xA, 0x200E, 0x086A200Eu},
        {3, 0xE, 0x0001, 0xC86E0001u},
        {0, 0xA, 0, 0u},
        {0, 0xE, 0, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaxMakeStatusCode(c.severity, c.facility, c.code, "composition case"), c.word)
            << std::hex << c.word;
    EXPECT_STREQ(PaxGetStatusCodeText(0), "Success");
    EXPECT_STREQ(PaxGetStatusCodeText(1), "A parameter was invalid");
    EXPECT_STREQ(PaxGetStatusCodeText(0xC86B7014u), "composition case");
}

TEST(PaxStatus, FirstTextWinsAndSeveritiesAreDistinctWords) {
    EXPECT_EQ(PaxMakeStatusCode(3, 0xA, 0x2001, "another text"), PAX_INVALID_ADAPTER_HANDLE);
    EXPECT_STREQ(PaxGetStatusCodeText(PAX_INVALID_ADAPTER_HANDLE), "Adapter handle is invalid");

    PaxStatus first = PaxMakeStatusCode(3, 0xC, 0x0123, "first text");
    EXPECT_EQ(PaxMakeStatusCode(3, 0xC, 0x0123, "second text"), first);
    EXPECT_STREQ(PaxGetStatusCodeText(first), "first text");

    PaxStatus info = PaxMakeStatusCode(1, 0xC, 0x0123, "informational text");
    EXPECT_NE(info, first);
    EXPECT_STREQ(PaxGetStatusCodeText(info), "informational text");
    EXPECT_STREQ(PaxGetStatusCodeText(first), "first text");

    EXPECT_EQ(PaxGetStatusCodeText(0xC86D0001u), nullptr);  // never registered
}

// Concurrent registrations neither share a row nor lose one, and the registry holds exactly
// 1000 rows: 863 new words fit beside the core's 137, the next one gets no text. Runs in a child
// process so that the full registry does not reach other tests.
TEST(PaxStatusDeathTest, ConcurrentRegistrationsFillTheRegistryExactly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::vector<std::string> texts;
            for (uint32_t i = 0; i < 864; ++i) texts.push_back("word " + std::to_string(i));
            std::vector<std::thread> threads;
            for (uint32_t t = 0; t < 8; ++t) {
                threads.emplace_back([t] {
                    for (uint32_t i = t * 100; i < t * 100 + 100; ++i)
                        PaxMakeStatusCode(3, 0xE, i + 1, texts[i].c_str());
                });
            }
            for (auto& th : threads) th.join();
            for (uint32_t i = 800; i < 864; ++i) PaxMakeStatusCode(3, 0xE, i + 1, texts[i].c_str());
            bool ok = true;
            for (uint32_t i = 0; i < 863; ++i) {
                const char* text = PaxGetStatusCodeText(0xC86E0000u | (i + 1));
                ok = ok && text != nullptr && texts[i] == text;
            }
            // The 864th word is still composed, but has no text.
            ok = ok && PaxMakeStatusCode(3, 0xE, 864, "late") == 0xC86E0360u;
            ok = ok && PaxGetStatusCodeText(0xC86E0360u) == nullptr;
            // Words known before the registry filled up keep their texts.
            ok = ok && PaxGetStatusCodeText(PAX_TIMEOUT_ERROR) != nullptr;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
