// Text, version and system helpers of the update library. None of them keeps state.
#pragma once

#include <cstdint>

#include "rsl/rsl_status.h"

// In-place cutting and trimming of zero-terminated text.
RSL_STATUS RslCutAtCharacter(char* text, char c);  // 105 when the text starts with c
void RslCutLineEnd(char* text);
void RslTrimLeft(char* text, const char* set);
void RslTrimRight(char* text, const char* set);

// "x.y.z" with nothing after the third number and no blank anywhere: 0, else 2.
RSL_STATUS RslParseVersion(char** text, int32_t* major, int32_t* minor, int32_t* build);
// Exactly `count` decimal parts separated by "." (an empty part is 0): 0, else 2.
RSL_STATUS RslParseDottedNumbers(const char* text, uint32_t* values, uint32_t count);

const char* RslGetRunningOsName();
const char* RslGetStatusText(RSL_STATUS code);
void RslFreeAndClear(void** pointer);

// 16-bit word buffers, converted in place.
uint32_t RslBytesToWords(void* buffer, uint32_t lengthInBytes);
void RslWordsToBytes(void* buffer, uint32_t wordCount);
void RslCopyWordsHostOrder(void* buffer, uint32_t wordCount);

uint8_t RslFindWrapPosition(const char* text, char separator, uint8_t width);
void RslPrintDeviceTableLine(uint16_t item, const char* description, const char* version,
                             uint16_t identifier, uint8_t location1, uint8_t location2,
                             const char* status);

// XML attribute and element text: the text escaped (&amp; &lt; &gt; &quot; &apos;, and tab,
// line feed and carriage return as character references; other control characters and bytes
// that form no UTF-8 character XML can hold, such as raw device data, become "?"), cut to
// capacity - 1 bytes but never inside an escape or a character; and the reverse, in place,
// which also reads numeric references. An unknown or malformed "&" sequence stays.
void RslXmlEscape(const char* text, char* buffer, uint32_t capacity);
void RslXmlUnescape(char* text);
