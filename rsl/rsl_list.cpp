// RslList: the update library's owned list.
#include "rsl/rsl_list.h"

#include <cstring>

#include "pax/src/pax.h"
#include "rsl/rsl_log.h"

namespace {

// Keeps caller data in doubly linked nodes from the pax allocator, hung on a head with two ends
// and a count. New data enters at the tail through AppendItem, while sorting relinks nodes in the
// middle; the small link helpers keep neighbours, ends and count in step. Whether a node's data is
// freed with it is settled when the node is created, and a node moved to another list carries that
// mark along. Searching, filtering and sorting know nothing of the data and leave the verdict to
// the caller's callbacks.
const char kUnit[] = "rsl_list";

// Takes the item out without freeing it. A missing neighbour means the item sits at that end, so
// the head's pointer moves instead; for a sole item both ends become null. Membership is not
// checked, so an item of another list would spoil this list's ends and count.
void Unlink(RslList* list, RslListItem* item) {
    if (item->previous != nullptr)
        item->previous->next = item->next;
    else
        list->first = item->next;
    if (item->next != nullptr)
        item->next->previous = item->previous;
    else
        list->last = item->previous;
    item->next = nullptr;
    item->previous = nullptr;
    --list->count;
}

void LinkAtEnd(RslList* list, RslListItem* item) {
    item->next = nullptr;
    item->previous = list->last;
    if (list->last != nullptr)
        list->last->next = item;
    else
        list->first = item;
    // Last moves only now, because the lines above still need the old tail.
    list->last = item;
    ++list->count;
}

// Links the item directly after `after`, or at the head when `after` is none.
void LinkAfter(RslList* list, RslListItem* after, RslListItem* item) {
    item->previous = after;
    // The successor is read before any link changes: to put B between A and C, C is taken from A
    // here, and the lines below then point C and A at B.
    item->next = after != nullptr ? after->next : list->first;
    if (item->next != nullptr)
        item->next->previous = item;
    else
        list->last = item;
    if (after != nullptr)
        after->next = item;
    else
        list->first = item;
    ++list->count;
}

void FreeItem(RslListItem* item) {
    // A private copy is freed before the item, because its address is stored there; borrowed data
    // stays with the caller.
    if (item->owned == 1) PaxFreeAllocatedMemory(item->data, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(item, __FILE__, __LINE__);
}

// Appends an item for the data; the item takes ownership of the data when `size` is not 0.
RSL_STATUS AppendItem(RslList* list, void* data, uint32_t size) {
    RslListItem* item = static_cast<RslListItem*>(
        PaxAllocateMemory(static_cast<uint32_t>(sizeof(RslListItem)), __FILE__, __LINE__));
    // Nothing has been linked or freed at this point, so the data still belongs to the caller.
    if (item == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    item->data = data;
    item->size = size;
    item->owned = size != 0 ? 1 : 0;
    LinkAtEnd(list, item);
    return RSL_STATUS_SUCCESS;
}

}  // namespace

void RslListInitialize(RslList* list) {
    if (list != nullptr) std::memset(list, 0, sizeof(*list));
}

// Stores the pointer itself with size 0, which makes the item a borrowed one. The data must stay
// valid for as long as a callback may be handed it.
RSL_STATUS RslListAddItem(RslList* list, void* data) {
    if (list == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    return AppendItem(list, data, 0);
}

RSL_STATUS RslListAddItemData(RslList* list, const void* data, uint32_t size) {
    // Size 0 is refused because AppendItem would mark such a copy as borrowed and the list would
    // never free it.
    if (list == nullptr || data == nullptr || size == 0) return RSL_STATUS_BAD_ARGUMENT;
    void* copy = PaxAllocateMemory(size, __FILE__, __LINE__);
    if (copy == nullptr) {
        RSL_TRACE(kUnit, "PaxAllocateMemory error", RSL_STATUS_NO_MEMORY);
        return RSL_STATUS_NO_MEMORY;
    }
    std::memcpy(copy, data, size);
    RSL_STATUS status = AppendItem(list, copy, size);
    if (status != RSL_STATUS_SUCCESS) {
        RSL_TRACE(kUnit, "RslListAddItem error", status);
        // No item took the copy over, so it has to be freed here.
        PaxFreeAllocatedMemory(copy, __FILE__, __LINE__);
    }
    return status;
}

// Walks the list to prove membership first: null or an item of another list is only compared,
// never followed, and gives not found.
RSL_STATUS RslListRemoveItem(RslList* list, RslListItem* item) {
    if (list == nullptr) return RSL_STATUS_NOT_FOUND;
    for (RslListItem* i = list->first; i != nullptr; i = i->next) {
        if (i == item) {
            Unlink(list, item);
            FreeItem(item);
            return RSL_STATUS_SUCCESS;
        }
    }
    return RSL_STATUS_NOT_FOUND;
}

// Relinks the same node at the destination's tail, so nothing is allocated and pointers to the
// item stay valid.
RSL_STATUS RslListMoveItem(RslList* destination, RslList* source, RslListItem* item) {
    if (destination == nullptr || source == nullptr || item == nullptr) {
        return RSL_STATUS_BAD_ARGUMENT;
    }
    Unlink(source, item);
    LinkAtEnd(destination, item);
    return RSL_STATUS_SUCCESS;
}

// Null is accepted here and by the accessors below, and reads as an empty list or the end of one,
// so each result can be fed into the next call.
RslListItem* RslListGetFirstItem(const RslList* list) {
    return list != nullptr ? list->first : nullptr;
}

RslListItem* RslListGetLastItem(const RslList* list) {
    return list != nullptr ? list->last : nullptr;
}

RslListItem* RslListGetNextItem(const RslListItem* item) {
    return item != nullptr ? item->next : nullptr;
}

RslListItem* RslListGetPreviousItem(const RslListItem* item) {
    return item != nullptr ? item->previous : nullptr;
}

void* RslListGetItemData(const RslListItem* item) {
    return item != nullptr ? item->data : nullptr;
}

uint32_t RslListGetSize(const RslList* list) {
    return list != nullptr ? list->count : 0;
}

// The index counts from 0 and is written even when the item is not found: for a stranger to a list
// of three it is 3, so the status must be checked.
RSL_STATUS RslListGetItemIndex(const RslList* list, const RslListItem* item, uint32_t* index) {
    if (list == nullptr || item == nullptr) return RSL_STATUS_NOT_FOUND;
    uint32_t count = 0;
    const RslListItem* i = list->first;
    for (; i != nullptr && i != item; i = i->next) ++count;
    if (index != nullptr) *index = count;
    return i != nullptr ? RSL_STATUS_SUCCESS : RSL_STATUS_NOT_FOUND;
}

RslListItem* RslListFindItem(const RslList* list, const RslListItem* start, const void* key,
                             RSL_LIST_COMPARE compare) {
    if (list == nullptr || key == nullptr || compare == nullptr) return nullptr;
    // The search begins behind `start`, so passing the last hit finds the next one.
    RslListItem* i = start != nullptr ? start->next : list->first;
    for (; i != nullptr; i = i->next) {
        if (compare(key, i->data) == 0) return i;
    }
    return nullptr;
}

// The walk goes on after a full match, so the last full one wins, and a partial one counts only
// until a full one is seen. Ratings partial, full, partial pick the second item; partial, partial
// pick the second too.
RslListItem* RslListFindBestMatch(const RslList* list, const void* key, RSL_LIST_RATING rating) {
    if (list == nullptr || rating == nullptr) return nullptr;
    RslListItem* best = nullptr;
    bool bestIsFull = false;
    for (RslListItem* i = list->first; i != nullptr; i = i->next) {
        RSL_STATUS r = rating(key, i->data);
        if (r == RSL_STATUS_FULL_MATCH) {
            best = i;
            bestIsFull = true;
        } else if (r == RSL_STATUS_PARTIAL_MATCH && !bestIsFull) {
            best = i;
        }
    }
    return best;
}

// Keeps the items that at least one entry of `keys` matches, fully or partly; the item's data is
// the key of each rating. A null `keys` or `rating` matches nothing, so every item is taken out.
RSL_STATUS RslListFilterByList(RslList* list, const RslList* keys, RslList* removed,
                               RSL_LIST_RATING rating) {
    if (list == nullptr) return RSL_STATUS_SUCCESS;
    RslListItem* item = list->first;
    while (item != nullptr) {
        // Read first, because moving or freeing the item loses its next link.
        RslListItem* next = item->next;
        if (RslListFindBestMatch(keys, item->data, rating) == nullptr) {
            if (removed != nullptr) {
                RslListMoveItem(removed, list, item);
            } else {
                // The item is the list's own: unlinked where it is, not searched for again.
                Unlink(list, item);
                FreeItem(item);
            }
        }
        item = next;
    }
    return RSL_STATUS_SUCCESS;
}

void RslListAppendList(RslList* destination, RslList* source) {
    if (destination == nullptr || source == nullptr || source->first == nullptr) return;
    if (destination->last != nullptr)
        destination->last->next = source->first;
    else
        destination->first = source->first;
    // Still needs the old tail, so last is replaced afterwards.
    source->first->previous = destination->last;
    destination->last = source->last;
    destination->count += source->count;
    // The nodes now belong to the destination; a source head left as it was would lead to freeing
    // them twice.
    std::memset(source, 0, sizeof(*source));
}

// A borrowed item has size 0, which RslListAddItemData refuses, so copying stops there with its
// status. Items copied before a failure stay in the destination.
RSL_STATUS RslListCopyItems(RslList* destination, const RslList* source) {
    if (destination == nullptr || source == nullptr) return RSL_STATUS_SUCCESS;
    for (RslListItem* i = source->first; i != nullptr; i = i->next) {
        RSL_STATUS status = RslListAddItemData(destination, i->data, i->size);
        if (status != RSL_STATUS_SUCCESS) return status;
    }
    return RSL_STATUS_SUCCESS;
}

// Insertion sort that relinks nodes and leaves the data where it is; everything before `item` is
// already in order. Ascending, 3 1 2 becomes 1 3 2 and then 1 2 3. Equal items keep their order if
// the callback returns 1 for them.
void RslListSort(RslList* list, RSL_LIST_ORDER order) {
    if (list == nullptr || order == nullptr || list->first == nullptr) return;
    RslListItem* item = list->first->next;
    while (item != nullptr) {
        RslListItem* next = item->next;
        // Steps back to the nearest item that may stay in front; none means the head.
        RslListItem* point = item->previous;
        while (point != nullptr && order(point->data, item->data) != 1) point = point->previous;
        if (point != item->previous) {
            Unlink(list, item);
            LinkAfter(list, point, item);
        }
        item = next;
    }
}

void RslListRemoveAllItems(RslList* list) {
    if (list == nullptr) return;
    RslListItem* item = list->last;
    while (item != nullptr) {
        RslListItem* previous = item->previous;
        FreeItem(item);
        item = previous;
    }
    // Every node is gone, and the zeroed head can be filled again.
    std::memset(list, 0, sizeof(*list));
}
