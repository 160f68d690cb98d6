// What the vendor firmware-update tools and the component agree on: the hidden log window the
// tools find and send their log text to, the tag and flags of those messages, and how a tool
// reports its 32-bit exit code.
#pragma once

#include <cstdint>

// The log window, found by its class and title.
constexpr const char16_t* PARADOR_LOG_WINDOW_CLASS = u"ParadorVerboseLogWindowClass";
constexpr const char16_t* PARADOR_LOG_WINDOW_TITLE = u"PRD Verbose Log Messages";

// wParam of every copy-data message of a tool.
constexpr uint32_t PARADOR_TOOL_TAG = 0x50524456;  // "PRDV"

// dwData flag bits of a copy-data message; several may be set.
constexpr uint32_t PARADOR_LOG_SETUP_AND_VERBOSE = 1;
constexpr uint32_t PARADOR_LOG_VERBOSE = 2;
constexpr uint32_t PARADOR_LOG_DEBUG_TRACE = 4;

// The environment variable that names the file a tool writes its 32-bit exit code to.
constexpr const char* PARADOR_EXIT_CODE_FILE_ENV = "PARADOR_EXIT_CODE_FILE";

// The exit code of a tool that could not be started.
constexpr uint32_t PARADOR_START_FAILED = 15;
