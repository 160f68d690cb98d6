// RslList: the update library's doubly linked list of data items.
//
// An item either borrows the caller's data (the caller keeps it and frees it) or owns a private
// copy that the list frees with the item. A zero-filled head is a valid empty list.
#pragma once

#include <cstdint>

#include "rsl/rsl_status.h"

struct RslListItem {
    void* data;
    uint32_t size;  // size of the owned copy; 0 for a borrowed item
    uint8_t owned;
    RslListItem* next;
    RslListItem* previous;
};

struct RslList {
    RslListItem* first;
    RslListItem* last;
    uint32_t count;
};

// compare(key, item data): 0 when the item is the one looked for.
typedef int32_t (*RSL_LIST_COMPARE)(const void* key, const void* data);
// rating(key, item data): RSL_STATUS_FULL_MATCH, RSL_STATUS_PARTIAL_MATCH or anything else.
typedef RSL_STATUS (*RSL_LIST_RATING)(const void* key, const void* data);
// order(a, b): 1 when a may stay before b.
typedef int32_t (*RSL_LIST_ORDER)(const void* a, const void* b);

void RslListInitialize(RslList* list);
RSL_STATUS RslListAddItem(RslList* list, void* data);
RSL_STATUS RslListAddItemData(RslList* list, const void* data, uint32_t size);
RSL_STATUS RslListRemoveItem(RslList* list, RslListItem* item);
// The item must belong to the source list; it is not searched for.
RSL_STATUS RslListMoveItem(RslList* destination, RslList* source, RslListItem* item);

RslListItem* RslListGetFirstItem(const RslList* list);
RslListItem* RslListGetLastItem(const RslList* list);
RslListItem* RslListGetNextItem(const RslListItem* item);
RslListItem* RslListGetPreviousItem(const RslListItem* item);
void* RslListGetItemData(const RslListItem* item);
uint32_t RslListGetSize(const RslList* list);
RSL_STATUS RslListGetItemIndex(const RslList* list, const RslListItem* item, uint32_t* index);

RslListItem* RslListFindItem(const RslList* list, const RslListItem* start, const void* key,
                             RSL_LIST_COMPARE compare);
RslListItem* RslListFindBestMatch(const RslList* list, const void* key, RSL_LIST_RATING rating);
RSL_STATUS RslListFilterByList(RslList* list, const RslList* keys, RslList* removed,
                               RSL_LIST_RATING rating);
void RslListAppendList(RslList* destination, RslList* source);
RSL_STATUS RslListCopyItems(RslList* destination, const RslList* source);
void RslListSort(RslList* list, RSL_LIST_ORDER order);
void RslListRemoveAllItems(RslList* list);
