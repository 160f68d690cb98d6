// Application of an EEPROM map's records: the NVM and VPD records of one kind as arrays for the
// preservation engine and the VPD comparison, the map's overwrites, and the VPD areas of an
// image as VPD words.
#pragma once

#include <cstdint>

#include "rsl/rsl_eepmap_file.h"
#include "rsl/rsl_list.h"
#include "rsl/rsl_preserve.h"
#include "rsl/rsl_status.h"

struct VPDImage;

// An allocated array (the caller frees it with PaxFreeAllocatedMemory) of the preserve records of
// every NVM record of the map with that record id, in list order; none and a count of 0 when
// there is none. 0, 101 (an item without data) or 103.
RSL_STATUS _RslGetEepromOffsetsFromList(const RslList* map, uint32_t recordId,
                                        RSL_PRESERVE_RECORD** records, uint32_t* count);
// The same for the VPD records: an array of their entries, whose values stay the map's.
RSL_STATUS _RslGetVpdWordsFromList(const RslList* map, uint32_t recordId, RSL_NVMMAP_VPD** entries,
                                   uint32_t* count);
// The map's OVERWRITE records applied to the target image: NVM words (a word without a value
// is taken from the reference image, the package image as read), and VPD fields in every VPD
// area. 0 when the map has none of them.
RSL_STATUS _RslOverwriteNvm(void* adapter, const RslList* map, const RSL_NVM_IMAGE* reference,
                            RSL_NVM_IMAGE* target);
RSL_STATUS _RslOverwriteVpdFields(void* adapter, const RslList* map, const RSL_NVM_IMAGE* reference,
                                  RSL_NVM_IMAGE* target);
// One VPD area of the image as `count` VPD words (byte 2k is the low byte of word k): 0, 101
// for a missing buffer or an image kind that does not fit the area's offset, 110 when the
// area's pointer is not set, or an accessor's status.
RSL_STATUS _RslCopyVpdFromNvmImage(void* adapter, const RSL_NVM_IMAGE* image, uint32_t area,
                                   uint16_t* words, uint32_t count);
// Encodes the VPD (aligned) and writes it into that area of the image: 0, 8 (the VPD does not
// encode into the area), 101, 103, or the offset's or an accessor's status.
RSL_STATUS _RslCopyVpdToNvmImage(void* adapter, RSL_NVM_IMAGE* image, uint32_t area, VPDImage* vpd);
// Sets one field (kind VPD_FIELD_READ_KEY or VPD_FIELD_WRITE_KEY) of the target VPD to the value,
// or without one to the reference's field, adding it when the target lacks it. 0; 111 when the
// reference lacks the field or it cannot be added; 107 for a value that a keyword cannot hold
// (more than 255 bytes) or another failure of the VPD library.
RSL_STATUS _RslModifyVpdField(VPDImage* target, const VPDImage* reference, uint32_t kind,
                              const char* key, const char* value);
