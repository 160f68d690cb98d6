// RslList: borrowed and owned items, searches, ratings, filtering, sorting and appending.
#include "rsl/rsl_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<int> Values(const RslList& list) {
    std::vector<int> values;
    for (RslListItem* i = RslListGetFirstItem(&list); i != nullptr; i = RslListGetNextItem(i)) {
        values.push_back(*static_cast<int*>(RslListGetItemData(i)));
    }
    return values;
}

// Walks both ways and checks the links and the count.
void ExpectConsistent(const RslList& list) {
    uint32_t forward = 0;
    const RslListItem* previous = nullptr;
    for (const RslListItem* i = list.first; i != nullptr; i = i->next) {
        EXPECT_EQ(i->previous, previous);
        previous = i;
        ++forward;
    }
    EXPECT_EQ(list.last, previous);
    EXPECT_EQ(forward, list.count);
}

RslList OwnedList(const std::vector<int>& values) {
    RslList list;
    RslListInitialize(&list);
    for (int v : values) EXPECT_EQ(RslListAddItemData(&list, &v, sizeof v), 0u);
    return list;
}

TEST(RslList, BorrowedAndOwnedItems) {
    RslList list;
    std::memset(&list, 0xAB, sizeof list);
    RslListInitialize(&list);
    EXPECT_EQ(RslListGetSize(&list), 0u);

    int borrowed = 7;
    ASSERT_EQ(RslListAddItem(&list, &borrowed), 0u);
    EXPECT_EQ(list.first, list.last);
    EXPECT_EQ(list.first->owned, 0);
    EXPECT_EQ(list.first->size, 0u);
    EXPECT_EQ(RslListGetItemData(list.first), &borrowed);

    int owned = 8;
    ASSERT_EQ(RslListAddItemData(&list, &owned, sizeof owned), 0u);
    EXPECT_NE(RslListGetItemData(list.last), &owned);  // a private copy
    owned = 9;
    EXPECT_EQ(Values(list), (std::vector<int>{7, 8}));
    ExpectConsistent(list);

    EXPECT_EQ(RslListAddItemData(&list, &owned, 0), RSL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(RslListAddItemData(&list, nullptr, 4), RSL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(RslListAddItemData(nullptr, &owned, 4), RSL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(RslListAddItem(nullptr, &owned), RSL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(RslListGetSize(&list), 2u);

    // Only the owned copy is freed; the borrowed data stays the caller's.
    RslListRemoveAllItems(&list);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(borrowed, 7);
    RslListRemoveAllItems(nullptr);
}

TEST(RslList, RemoveAndIndex) {
    RslList list = OwnedList({1, 2, 3});
    RslListItem* second = RslListGetNextItem(RslListGetFirstItem(&list));
    uint32_t index = 99;
    EXPECT_EQ(RslListGetItemIndex(&list, second, &index), 0u);
    EXPECT_EQ(index, 1u);

    RslList other = OwnedList({4});
    EXPECT_EQ(RslListRemoveItem(&list, other.first), RSL_STATUS_NOT_FOUND);
    EXPECT_EQ(RslListGetItemIndex(&list, other.first, &index), RSL_STATUS_NOT_FOUND);
    EXPECT_EQ(index, 3u);  // the count ends as the list size
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));

    EXPECT_EQ(RslListRemoveItem(&list, second), 0u);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    ExpectConsistent(list);
    EXPECT_EQ(RslListRemoveItem(&list, list.last), 0u);
    EXPECT_EQ(RslListRemoveItem(&list, list.first), 0u);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(RslListRemoveItem(nullptr, nullptr), RSL_STATUS_NOT_FOUND);
    RslListRemoveAllItems(&other);
}

int32_t Equals(const void* key, const void* data) {
    return *static_cast<const int*>(key) == *static_cast<const int*>(data) ? 0 : 1;
}

TEST(RslList, FindItemStartsAfterTheStartItem) {
    RslList list = OwnedList({5, 6, 5, 7});
    int five = 5;
    RslListItem* first = RslListFindItem(&list, nullptr, &five, Equals);
    ASSERT_EQ(first, list.first);
    RslListItem* again = RslListFindItem(&list, first, &five, Equals);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again, list.first->next->next);
    EXPECT_EQ(RslListFindItem(&list, again, &five, Equals), nullptr);
    EXPECT_EQ(RslListFindItem(&list, list.last, &five, Equals), nullptr);
    EXPECT_EQ(RslListFindItem(&list, nullptr, nullptr, Equals), nullptr);
    EXPECT_EQ(RslListFindItem(&list, nullptr, &five, nullptr), nullptr);
    RslListRemoveAllItems(&list);
}

// Items hold their rating; the key is ignored.
RSL_STATUS RatingOfItem(const void*, const void* data) {
    return static_cast<RSL_STATUS>(*static_cast<const int*>(data));
}

TEST(RslList, BestMatchPrefersTheLastFullMatch) {
    struct Case {
        std::vector<int> ratings;
        int best;  // index, -1 for none
    } cases[] = {
        {{142, 141, 142, 141}, 3},
        {{142, 140, 142}, 2},
        {{141, 142}, 0},
        {{140, 0, 150}, -1},
        {{}, -1},
    };
    for (const Case& c : cases) {
        RslList list = OwnedList(c.ratings);
        RslListItem* best = RslListFindBestMatch(&list, nullptr, RatingOfItem);
        RslListItem* expected = list.first;
        for (int i = 0; expected != nullptr && i < c.best; ++i) expected = expected->next;
        EXPECT_EQ(best, c.best < 0 ? nullptr : expected) << c.ratings.size();
        RslListRemoveAllItems(&list);
    }
}

// Full match when the key list holds the item's value.
RSL_STATUS SameValue(const void* key, const void* data) {
    return *static_cast<const int*>(key) == *static_cast<const int*>(data) ? RSL_STATUS_FULL_MATCH
                                                                           : RSL_STATUS_NO_MATCH;
}

TEST(RslList, FilterKeepsMatchesAndMovesTheRestInOrder) {
    RslList list = OwnedList({1, 2, 3, 4, 5, 6});
    RslList keys = OwnedList({2, 5, 6});
    RslList removed;
    RslListInitialize(&removed);
    EXPECT_EQ(RslListFilterByList(&list, &keys, &removed, SameValue), 0u);
    EXPECT_EQ(Values(list), (std::vector<int>{2, 5, 6}));
    EXPECT_EQ(Values(removed), (std::vector<int>{1, 3, 4}));
    ExpectConsistent(list);
    ExpectConsistent(removed);

    RslList again = OwnedList({7, 2, 8});
    EXPECT_EQ(RslListFilterByList(&again, &keys, nullptr, SameValue), 0u);
    EXPECT_EQ(Values(again), (std::vector<int>{2}));
    for (RslList* l : {&list, &keys, &removed, &again}) RslListRemoveAllItems(l);
}

struct Keyed {
    int key;
    int order;  // insertion order
};

// 1 when a may stay before b; 0 for equal keys and 2 for out of order, as the device list's order
// callback answers.
int32_t Ascending(const void* a, const void* b) {
    int ka = static_cast<const Keyed*>(a)->key;
    int kb = static_cast<const Keyed*>(b)->key;
    return ka < kb ? 1 : (ka == kb ? 0 : 2);
}

TEST(RslList, InsertionSort) {
    struct Case {
        std::vector<int> keys;
        std::vector<int> sortedOrder;  // insertion indexes after the sort
    } cases[] = {
        {{1, 2, 3}, {0, 1, 2}},
        {{3, 2, 1}, {2, 1, 0}},
        {{2, 1, 2, 1}, {3, 1, 2, 0}},  // equal keys end in reverse order of insertion
        {{4}, {0}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        RslList list;
        RslListInitialize(&list);
        for (size_t i = 0; i < c.keys.size(); ++i) {
            Keyed k{c.keys[i], static_cast<int>(i)};
            ASSERT_EQ(RslListAddItemData(&list, &k, sizeof k), 0u);
        }
        std::vector<RslListItem*> before;
        for (RslListItem* i = list.first; i != nullptr; i = i->next) before.push_back(i);
        RslListSort(&list, Ascending);
        std::vector<int> order;
        for (RslListItem* i = list.first; i != nullptr; i = i->next) {
            order.push_back(static_cast<Keyed*>(i->data)->order);
        }
        EXPECT_EQ(order, c.sortedOrder);
        ExpectConsistent(list);
        RslListRemoveAllItems(&list);
    }
}

TEST(RslList, AppendMovesAndCopyDuplicates) {
    RslList a = OwnedList({1, 2});
    RslList b = OwnedList({3, 4});
    RslListAppendList(&a, &b);
    EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(b.first, nullptr);
    EXPECT_EQ(b.count, 0u);
    ExpectConsistent(a);
    RslListAppendList(&a, &b);  // an empty source changes nothing
    EXPECT_EQ(a.count, 4u);
    RslList empty;
    RslListInitialize(&empty);
    RslListAppendList(&empty, &a);
    EXPECT_EQ(Values(empty), (std::vector<int>{1, 2, 3, 4}));
    ExpectConsistent(empty);

    RslList copy;
    RslListInitialize(&copy);
    EXPECT_EQ(RslListCopyItems(&copy, &empty), 0u);
    EXPECT_EQ(Values(copy), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_NE(copy.first->data, empty.first->data);
    EXPECT_EQ(RslListCopyItems(nullptr, &copy), 0u);

    // A borrowed item cannot be copied: the copy stops there.
    int borrowed = 5;
    RslListAddItem(&empty, &borrowed);
    int tail = 6;
    RslListAddItemData(&empty, &tail, sizeof tail);
    RslList partial;
    RslListInitialize(&partial);
    EXPECT_EQ(RslListCopyItems(&partial, &empty), RSL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Values(partial), (std::vector<int>{1, 2, 3, 4}));

    RslList moved;
    RslListInitialize(&moved);
    RslListItem* second = empty.first->next;
    EXPECT_EQ(RslListMoveItem(&moved, &empty, second), 0u);
    EXPECT_EQ(Values(moved), (std::vector<int>{2}));
    EXPECT_EQ(moved.first->owned, 1);
    ExpectConsistent(empty);
    for (RslList* l : {&empty, &copy, &partial, &moved}) RslListRemoveAllItems(l);
}

}  // namespace
