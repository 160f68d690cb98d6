// Console and utility library: the text-mode user interface of the console tools.
//
// The console layer keeps the console of the process (80 columns by 25 or 50 rows in full-screen
// mode, the console's own size in line mode), a model of the screen, the colours, the cursor, the
// keys with their hot keys and the recording and playback of keys. Above it: colour schemes,
// framed windows and pop-up text; controls with the line editor, the dialog loop and the message
// boxes.
//
// Everything here is process-wide and unlocked: one thread drives the console.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "pax/src/paxtypes.h"

// ---- Status words of the console and utility library ----------------------------------------

constexpr PaxStatus OLM_STATUS_INITIALIZATION_FAILED = 0xC86C0002u;
constexpr PaxStatus OLM_STATUS_NO_KEYSTROKE = 0x486C0003u;
constexpr PaxStatus OLM_STATUS_OUT_OF_RANGE = 0xC86C0006u;
constexpr PaxStatus OLM_STATUS_ALLOCATION_FAILED = 0xC86C0009u;
constexpr PaxStatus OLM_STATUS_PARSE_LIST_MALFORMED = 0xC86C1001u;
constexpr PaxStatus OLM_STATUS_PARSE_CONFLICT = 0xC86C1002u;
constexpr PaxStatus OLM_STATUS_PARSE_INVALID_OPTION = 0xC86C1003u;
constexpr PaxStatus OLM_STATUS_PARSE_NO_PARAMETERS = 0xC86C1004u;
constexpr PaxStatus OLM_STATUS_PARSE_DUPLICATE = 0xC86C1005u;
constexpr PaxStatus OLM_STATUS_SCREEN_TOO_WIDE = 0xC86C1007u;
constexpr PaxStatus OLM_STATUS_USER_EXIT = 0x486C2000u;

// The status word, with its text registered (PaxMakeStatusCode) the first time it is made.
PaxStatus OlmMakeStatus(PaxStatus word);

// ---- Console layer ----------------------------------------------------------------------------

constexpr uint32_t OLM_SCREEN_COLUMNS = 80;
constexpr uint32_t OLM_SCREEN_ROWS_MAX = 50;
// Size of the buffer every formatting function formats into; longer texts are cut.
constexpr uint32_t OLM_FORMAT_BUFFER = 1500;
// Formats into a buffer of OLM_FORMAT_BUFFER bytes, cutting a longer text; no format: empty.
void _OlmFormatText(char* buffer, const char* format, va_list args);

struct OLM_SCREEN_CELL {
    int32_t Foreground;
    int32_t Background;
    char Character;
};
// A whole screen: the model, and the copies OlmSaveScreen makes.
typedef OLM_SCREEN_CELL OLM_SCREEN[OLM_SCREEN_ROWS_MAX][OLM_SCREEN_COLUMNS];

// One key: an ordinary character with IsCharacter 1, or an extended key (its scan code) or
// Escape (27) with IsCharacter 0.
struct OLM_KEY {
    uint8_t Code;
    uint8_t IsCharacter;
};

// Key codes the library uses.
constexpr uint8_t OLM_KEY_CODE_ENTER = 13;
constexpr uint8_t OLM_KEY_CODE_TAB = 9;
constexpr uint8_t OLM_KEY_CODE_BACKSPACE = 8;
constexpr uint8_t OLM_KEY_CODE_ESCAPE = 27;
constexpr uint8_t OLM_SCAN_UP = 72;
constexpr uint8_t OLM_SCAN_DOWN = 80;
constexpr uint8_t OLM_SCAN_LEFT = 75;
constexpr uint8_t OLM_SCAN_RIGHT = 77;
constexpr uint8_t OLM_SCAN_HOME = 71;
constexpr uint8_t OLM_SCAN_END = 79;
constexpr uint8_t OLM_SCAN_PAGE_UP = 73;
constexpr uint8_t OLM_SCAN_PAGE_DOWN = 81;
constexpr uint8_t OLM_SCAN_INSERT = 82;
constexpr uint8_t OLM_SCAN_DELETE = 83;
constexpr uint8_t OLM_SCAN_F1 = 59;  // F1 to F10 are 59 to 68
constexpr uint8_t OLM_SCAN_F10 = 68;

typedef void (*OLM_HOTKEY_CALLBACK)(uint32_t argument);
struct OLM_KEY_HANDLER {
    uint8_t KeyCode;  // 0: a free entry
    OLM_HOTKEY_CALLBACK Callback;
    uint32_t Argument;
};
constexpr uint32_t OLM_HOTKEY_TABLE_SIZE = 25;

// Start-up: 0, or OLM_STATUS_INITIALIZATION_FAILED when a standard handle is invalid.
PaxStatus OlmInitialize(uint8_t tall, uint8_t fullScreen);
PaxStatus OlmInitializeFullScreen(uint8_t tall);
PaxStatus OlmShutdown(uint8_t clear);
void OlmSetBreakHandler(uint8_t on);
uint8_t OlmIsBreakRequested();
void OlmClearBreakRequest();
uint8_t OlmIsFullScreen();

void OlmSetScreenRows(uint8_t tall);
uint32_t OlmGetScreenRows();  // 25 or 50; 0 in line mode
bool OlmIsExtendedScreen();
void OlmClearScreen();

// 1 for a colour above 15 (nothing changed).
PaxStatus OlmSetForegroundColor(int32_t color);
PaxStatus OlmSetBackgroundColor(int32_t color);
int32_t OlmGetForegroundColor();
int32_t OlmGetBackgroundColor();

// OLM_STATUS_OUT_OF_RANGE when the row is not below the screen rows or the column above 79.
PaxStatus OlmSetCursorPosition(uint8_t row, uint8_t column);
PaxStatus OlmGetCursorPosition(uint8_t* row, uint8_t* column);
void OlmSetCursorVisible(uint8_t visible);
uint8_t OlmGetCursorVisibility();

// Printing. The formatted text is cut to the room the function gives it.
PaxStatus OlmPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
PaxStatus OlmPrintAt(uint8_t row, uint8_t column, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
PaxStatus OlmPrintCentered(uint8_t row, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
PaxStatus OlmPrintStatus(const char* format, ...) __attribute__((format(printf, 1, 2)));
PaxStatus OlmClearStatus(const char* format, ...) __attribute__((format(printf, 1, 2)));
PaxStatus OlmShowStatusAndWait(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Line-mode output: plain text on standard output (no cursor tracking, no screen model).
PaxStatus OlmWriteLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The screen model: 1 for a null grid.
PaxStatus OlmSaveScreen(OLM_SCREEN_CELL (*destination)[OLM_SCREEN_COLUMNS]);
PaxStatus OlmRestoreScreen(const OLM_SCREEN_CELL (*source)[OLM_SCREEN_COLUMNS]);

// Keys.
PaxStatus OlmReadKey(OLM_KEY* key);
PaxStatus OlmGetKeystroke(OLM_KEY* key);
PaxStatus OlmGetKeystrokeWithHotKeys(OLM_KEY* key);
PaxStatus OlmWaitForKeystroke(OLM_KEY* key);
PaxStatus OlmRegisterHotKey(uint8_t keyCode, OLM_HOTKEY_CALLBACK callback, uint32_t argument);
PaxStatus OlmUnregisterHotKey(uint8_t keyCode);

// Record and playback of keys.
PaxStatus OlmStartRecording(const char* path);
PaxStatus OlmStartPlayback(const char* path);
PaxStatus OlmStopRecordPlayback();
uint8_t OlmIsRecording();
uint8_t OlmIsPlayingBack();

// ---- Colour schemes, windows and pop-up text --------------------------------------------------

struct OLM_COLOR_SCHEME {
    int32_t WindowBackground;
    int32_t WindowForeground;
    uint8_t FrameFlag;
    int32_t FrameBackground;
    int32_t FrameForeground;
    uint8_t DesktopFrameFlag;
    int32_t DesktopFrameBackground;
    int32_t DesktopFrameForeground;
    uint8_t ShadowFlag;
    uint8_t InteriorFlag;
    int32_t InteriorBackground;
    int32_t InteriorForeground;
    int32_t HighlightBackground;
    int32_t HighlightForeground;
    int32_t HotKeyForeground;
    int32_t HotKeyBackground;
};

struct OLM_COLOR_PAIR {
    int32_t Background;
    int32_t Foreground;
};

struct OLM_WINDOW {
    uint8_t Top, Left, Bottom, Right;  // inclusive
    uint8_t UseScheme;
    uint8_t Fill;
    int32_t FillBackground;
    uint8_t Shadow;
    const char* Title;                  // null: none
    const OLM_COLOR_PAIR* FrameColors;  // null: no frame
    const int32_t* PanelBackground;     // null: no inner panel
};

// Box-drawing characters of code page 437.
constexpr char OLM_BOX_TOP_LEFT = static_cast<char>(0xC9);
constexpr char OLM_BOX_TOP_RIGHT = static_cast<char>(0xBB);
constexpr char OLM_BOX_BOTTOM_LEFT = static_cast<char>(0xC8);
constexpr char OLM_BOX_BOTTOM_RIGHT = static_cast<char>(0xBC);
constexpr char OLM_BOX_HORIZONTAL = static_cast<char>(0xCD);
constexpr char OLM_BOX_VERTICAL = static_cast<char>(0xBA);

PaxStatus OlmCreateColorScheme(OLM_COLOR_SCHEME** scheme);
PaxStatus OlmDestroyColorScheme(OLM_COLOR_SCHEME* scheme);
PaxStatus OlmInitColorScheme(OLM_COLOR_SCHEME* scheme);
PaxStatus OlmGetDefaultColorScheme(OLM_COLOR_SCHEME* copy);
PaxStatus OlmResetColorSchemes();
PaxStatus OlmSelectColorScheme(OLM_COLOR_SCHEME* scheme);
OLM_COLOR_SCHEME* OlmGetColorScheme();
// Setters: a colour of 16 or more leaves that colour as it is.
PaxStatus OlmSetSchemeWindowColors(OLM_COLOR_SCHEME* scheme, int32_t foreground,
                                   int32_t background);
PaxStatus OlmSetSchemeFrame(OLM_COLOR_SCHEME* scheme, uint8_t flag, int32_t foreground,
                            int32_t background);
PaxStatus OlmSetSchemeDesktopFrame(OLM_COLOR_SCHEME* scheme, uint8_t flag, int32_t foreground,
                                   int32_t background);
PaxStatus OlmSetSchemeInterior(OLM_COLOR_SCHEME* scheme, uint8_t flag, int32_t foreground,
                               int32_t background);
PaxStatus OlmSetSchemeShadow(OLM_COLOR_SCHEME* scheme, uint8_t flag);
PaxStatus OlmSetSchemeHighlight(OLM_COLOR_SCHEME* scheme, int32_t background, int32_t foreground);
PaxStatus OlmSetSchemeHotKeyColors(OLM_COLOR_SCHEME* scheme, int32_t background,
                                   int32_t foreground);
// The colours of the current scheme.
int32_t OlmGetWindowBackground();
int32_t OlmGetWindowForeground();
int32_t OlmGetFrameBackground();
int32_t OlmGetFrameForeground();
int32_t OlmGetDesktopFrameBackground();
int32_t OlmGetDesktopFrameForeground();
int32_t OlmGetInteriorBackground();
int32_t OlmGetInteriorForeground();
int32_t OlmGetHighlightBackground();
int32_t OlmGetHighlightForeground();
int32_t OlmGetHotKeyBackground();
int32_t OlmGetHotKeyForeground();
// Styles 0 (shadow), 1 (white on blue) and 2 (white on cyan); 1 for any other after the reset.
PaxStatus OlmSetColorStyle(uint32_t style);

// 0; 1 for no window; OLM_STATUS_OUT_OF_RANGE for a rectangle smaller than 3 by 3 or not on the
// screen; 3 when its working memory cannot be had.
PaxStatus OlmDrawWindow(const OLM_WINDOW* window);
void OlmDrawDesktop();
typedef void (*OLM_PREPARE_SCREEN_HOOK)(uint32_t argument);
void OlmSetPrepareScreenHook(OLM_PREPARE_SCREEN_HOOK hook, uint32_t argument);
void OlmClearPrepareScreenHook();
void OlmPrepareScreen();
uint32_t OlmGetBottomRow();
PaxStatus OlmDrawBottomPanel(const char* title);

// Wraps the text into at most maxLines lines of at most width characters; `lines` holds maxLines
// zero-filled buffers of width + 1 bytes.
PaxStatus OlmWrapText(const char* text, char** lines, uint32_t* lineCount, uint32_t* widest,
                      uint32_t maxLines, uint32_t width);
// A pop-up window with the text; a row or column of 0 centres it, a colour of 255 takes the
// scheme's.
PaxStatus OlmShowTextWindow(const char* text, uint8_t row, uint8_t column, int32_t foreground,
                            int32_t background);
PaxStatus OlmHideTextWindow();
PaxStatus OlmPrintInWindow(OLM_WINDOW* window, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// ---- Controls, the line editor, dialogs and message boxes -------------------------------------

enum : int32_t {
    OLM_CONTROL_TEXT = 0,         // text field; Left and Right end the edit
    OLM_CONTROL_HEX = 1,          // hexadecimal field, Left and Right move
    OLM_CONTROL_HEX_NO_BACK = 2,  // hexadecimal field, Backspace ignored
    OLM_CONTROL_HEX_FIXED = 3,    // hexadecimal field, Left and Right end the edit
    OLM_CONTROL_TEXT_MOVES = 4,   // text field, Left and Right move
    OLM_CONTROL_DECIMAL = 5,      // decimal field, Left and Right end the edit
    OLM_CONTROL_DECIMAL_MOVES = 6,
    OLM_CONTROL_BUTTON = 7,  // button, menu item
    OLM_CONTROL_PROGRESS = 8,
    OLM_CONTROL_SPINNER = 9,
    OLM_CONTROL_BITS = 10,  // field of bits, Left and Right end the edit
    OLM_CONTROL_BITS_MOVES = 11,
};

// Key results of the line editor and of a focused button.
enum : int32_t {
    OLM_RESULT_KEY_ENTER = 0,
    OLM_RESULT_KEY_TAB = 1,
    OLM_RESULT_KEY_ESCAPE = 2,
    OLM_RESULT_KEY_UP = 3,
    OLM_RESULT_KEY_DOWN = 4,
    OLM_RESULT_KEY_RIGHT = 5,
    OLM_RESULT_KEY_LEFT = 6,
    OLM_RESULT_KEY_F1 = 7,  // F1 to F10 are 7 to 16
    OLM_RESULT_KEY_F10 = 16,
    OLM_RESULT_KEY_HOME = 17,
    OLM_RESULT_KEY_END = 18,
    OLM_RESULT_KEY_PAGE_DOWN = 19,
    OLM_RESULT_KEY_PAGE_UP = 20,
    OLM_RESULT_KEY_DELETE = 21,
    OLM_RESULT_KEY_INSERT = 22,
    OLM_RESULT_NO_CONTROL = 23,
};

// Dialog results, set by the buttons of a message box.
enum : int32_t {
    OLM_DIALOG_OK = 0,
    OLM_DIALOG_YES = 7,
    OLM_DIALOG_NO = 8,
    OLM_DIALOG_ABORT = 9,
    OLM_DIALOG_RETRY = 10,
    OLM_DIALOG_CANCEL = 11,
};

// What the line editor admits.
enum : uint32_t {
    OLM_EDITOR_ANY = 0,
    OLM_EDITOR_DECIMAL = 1,
    OLM_EDITOR_DECIMAL_POINT = 2,
    OLM_EDITOR_HEX = 3,
    OLM_EDITOR_BITS = 4,
    OLM_EDITOR_HEX_NO_BACKSPACE = 5,
};

struct OLM_CONTROL;
typedef void (*OLM_CONTROL_HANDLER)(OLM_CONTROL* control);
typedef void (*OLM_CONTROL_KEY_HANDLER)(OLM_CONTROL* control, int32_t keyResult);
typedef int32_t (*OLM_CONTROL_RUN)(OLM_CONTROL* control);

constexpr uint32_t OLM_CONTROL_TEXT_SIZE = 80;

struct OLM_CONTROL {
    int32_t Kind;
    uint32_t EditFlags;  // bit 0: the editor starts at the end of the text
    uint8_t Row, Column;
    uint8_t Width;
    uint8_t Height;
    int32_t Value;
    int32_t Value2;
    void* UserData;
    char Text[OLM_CONTROL_TEXT_SIZE];
    char HotKey;
    int32_t NormalForeground, NormalBackground;
    int32_t FocusForeground, FocusBackground;
    OLM_CONTROL* Left;
    OLM_CONTROL* Right;
    OLM_CONTROL* Up;
    OLM_CONTROL* Down;
    OLM_CONTROL* Parent;
    OLM_CONTROL_HANDLER FocusHook1;
    OLM_CONTROL_HANDLER FocusHook2;
    OLM_CONTROL_RUN Run;
    OLM_CONTROL_HANDLER Leave;
    OLM_CONTROL_HANDLER Draw;
    OLM_CONTROL_HANDLER OnEnter;
    OLM_CONTROL_HANDLER OnEscape;  // OlmNullCallback: Escape is not handled
    OLM_CONTROL_KEY_HANDLER OnKey;
    uint8_t UseScheme;
    uint8_t Focus;
    uint8_t Changed;
    uint8_t Visible;
    uint8_t EnterEnds;
    void* Owner;
};

void OlmNullCallback(OLM_CONTROL* control);
void OlmNullCallback2(OLM_CONTROL* control, int32_t keyResult);

PaxStatus OlmInitControl(OLM_CONTROL* control, int32_t kind, uint8_t useScheme);
// Draw and leave handlers of the kinds.
void OlmDrawField(OLM_CONTROL* control);
void OlmDrawButton(OLM_CONTROL* control);
void OlmDrawSpinner(OLM_CONTROL* control);
void OlmDrawProgressBar(OLM_CONTROL* control);
void OlmLeaveField(OLM_CONTROL* control);
void OlmLeaveButton(OLM_CONTROL* control);

int32_t OlmEditLine(char* buffer, uint32_t maxLength, uint32_t editorType, uint32_t editFlags,
                    uint8_t moves);
int32_t OlmEditField(OLM_CONTROL* control);
int32_t OlmRunButton(OLM_CONTROL* control);
int32_t OlmRunDialog(OLM_CONTROL* control);

int32_t OlmGetDialogResult();
void OlmSetDialogResult(int32_t result);

// Box types: 0 OK, 1 OK/CANCEL, 2 YES/NO, 3 YES/NO/CANCEL, 4 ABORT/RETRY, 5 ABORT/RETRY/CANCEL,
// 12 a text field with OK/CANCEL, 13 a decimal field with OK/CANCEL; any other type is OK.
constexpr uint32_t OLM_BOX_TEXT_INPUT = 12;
constexpr uint32_t OLM_BOX_DECIMAL_INPUT = 13;
// Colour kinds: 1 red, 2 brown, any other the scheme's window background.
int32_t OlmRunMessageButtons(uint32_t boxType, uint8_t row, uint8_t column, uint8_t width,
                             int32_t foreground, int32_t background, char* textBuffer);
int32_t OlmRunMessageBox(const char* text, uint32_t boxType, uint32_t colorKind, uint8_t input,
                         char* textBuffer);
int32_t OlmMessageBox(const char* text, uint32_t boxType, uint32_t colorKind);
int32_t OlmShowMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
int32_t OlmShowError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Mode 0 a decimal number, 2 any text, any other the prompt with OK only. The library's static
// 80-byte entry buffer; empty after CANCEL.
char* OlmInputBox(const char* prompt, const char* initial, uint32_t mode, uint32_t colorKind);

// ---- Action code of the screens ----------------------------------------------------------------

// The action code the key handlers of the register and value screens set (0 none).
constexpr uint16_t OLM_ACTION_NONE = 0;
constexpr uint16_t OLM_ACTION_LEAVE = 254;
constexpr uint16_t OLM_ACTION_QUIT = 0xF102;  // Escape in an editor: leave without saving
uint16_t OlmGetActionCode();
void OlmSetActionCode(uint16_t code);
// The control a handler made the focused one of its screen.
OLM_CONTROL* OlmGetFocusedControl();
void OlmSetFocusedControl(OLM_CONTROL* control);

// ---- Menus, action menus and the file browser -------------------------------------------------

struct OLM_MENU_ITEM {
    OLM_CONTROL* Control;  // kind 7; its value is the item's index when it was added
    char* Description;     // an 80-byte copy, or null
    OLM_MENU_ITEM* Next;
    char HotKey;
    uint8_t AutoPlaced;  // placed by the menu's layout (else the caller placed it)
};

// One entry of a table for OlmAddMenuItems; the table ends with an entry whose text is "End".
struct OLM_MENU_ENTRY {
    char HotKey;
    const char* Text;
    const char* Description;
};

typedef void (*OLM_MENU_HOTKEY_HANDLER)(void* userData, uint32_t selectedValue);
struct OLM_MENU_HOTKEY {
    uint8_t KeyCode;
    uint8_t IsCharacter;
    OLM_MENU_HOTKEY_HANDLER Handler;
    void* UserData;
};
constexpr uint32_t OLM_MENU_HOTKEYS = 26;
constexpr uint32_t OLM_MENU_MAX_ITEMS = 400;

// Results of a menu besides an item's index (0 to 253).
constexpr uint8_t OLM_MENU_INSERT = 254;
constexpr uint8_t OLM_MENU_ESCAPE = 255;

struct OLM_MENU {
    OLM_MENU_ITEM* Items;
    uint32_t ItemCount;
    uint8_t PageSize;  // 0: all items at once
    uint8_t Selected;
    uint8_t HotKeysEnabled;
    uint8_t FullScreen;
    uint8_t FrameFlag, InteriorFlag, ShadowFlag;
    uint8_t Centred;
    uint8_t Row, Column;
    uint8_t DescriptionRow, DescriptionColumn;
    uint8_t ReservedRows;
    uint8_t MinimumWidth;
    OLM_COLOR_PAIR* FrameColors;
    OLM_COLOR_PAIR* InteriorColors;
    int32_t ItemForeground, ItemBackground;
    int32_t DescriptionForeground, DescriptionBackground;
    OLM_WINDOW Window;
    OLM_MENU_HOTKEY HotKeys[OLM_MENU_HOTKEYS];
    uint32_t HotKeyCount;
    uint8_t Exit;  // set by a hot-key handler: the menu returns 255
    char Title[80];
    uint32_t First;   // the first item of the page shown
    uint8_t Scrolls;  // more items than the page: scroll marks
    uint8_t Bar;      // laid out as a menu bar
};

PaxStatus OlmInitMenu(OLM_MENU* menu);
PaxStatus OlmFreeMenu(OLM_MENU* menu);
PaxStatus OlmAddMenuItem(OLM_MENU* menu, const char* text, uint8_t select, char hotKey,
                         uint32_t* index);
PaxStatus OlmSetMenuItemDescription(OLM_MENU* menu, uint32_t index, const char* text);
PaxStatus OlmDeleteMenuItem(OLM_MENU* menu, uint32_t index);
PaxStatus OlmAddMenuItems(OLM_MENU* menu, const OLM_MENU_ENTRY* entries, uint8_t withDescriptions);
PaxStatus OlmAddMenuHotKey(OLM_MENU* menu, OLM_MENU_HOTKEY_HANDLER handler, uint8_t keyCode,
                           void* userData);
PaxStatus OlmAddMenuFunctionKey(OLM_MENU* menu, OLM_MENU_HOTKEY_HANDLER handler, uint8_t scanCode,
                                void* userData);
PaxStatus OlmSetMenuTitle(OLM_MENU* menu, const char* title);
PaxStatus OlmSetMenuPageSize(OLM_MENU* menu, uint8_t pageSize, uint8_t minimumWidth);
PaxStatus OlmSetMenuSelection(OLM_MENU* menu, uint32_t index);
PaxStatus OlmEnableMenuHotKeys(OLM_MENU* menu, uint8_t enabled);
PaxStatus OlmSetMenuDescriptionPosition(OLM_MENU* menu, uint8_t row, uint8_t column);
PaxStatus OlmSetMenuDescriptionColors(OLM_MENU* menu, int32_t foreground, int32_t background);
PaxStatus OlmSetMenuColors(OLM_MENU* menu, uint8_t fullScreen, uint8_t useScheme,
                           int32_t background, int32_t foreground);
// A colour of 255 takes the scheme's.
PaxStatus OlmSetMenuFrame(OLM_MENU* menu, uint8_t flag, int32_t foreground, int32_t background);
PaxStatus OlmSetMenuInterior(OLM_MENU* menu, uint8_t flag, int32_t foreground, int32_t background);
uint32_t OlmGetMenuItemCount(const OLM_MENU* menu);
OLM_MENU_ITEM* OlmGetMenuItem(const OLM_MENU* menu, uint32_t index);
PaxStatus OlmGetMenuItemText(const OLM_MENU* menu, uint32_t index, char* text);

PaxStatus OlmLayoutMenu(OLM_MENU* menu);
uint8_t OlmMenuSelect(OLM_MENU* menu);
// The selection: in, the item to start on; out, the result.
PaxStatus OlmRunMenu(OLM_MENU* menu, uint8_t* selection);
PaxStatus OlmRunMenuBar(OLM_MENU* menu, uint8_t* selection);
PaxStatus OlmActionMenu(OLM_MENU* menu, const char* title, const OLM_MENU_ENTRY* entries,
                        uint8_t* selection, uint8_t withDescriptions);
// The full path of the chosen file in a static buffer, or null.
const char* OlmBrowseFile(const char* title, uint32_t filterIndex, uint32_t sortIndex,
                          const char* const* patterns, uint8_t enterDirectories,
                          uint8_t restoreScreen, uint8_t noControls);

// ---- Control-grid helpers of the screens ------------------------------------------------------

// Draws the whole screen model again, keeping the current colours.
PaxStatus OlmRepaintScreen();
PaxStatus OlmLinkFields(OLM_CONTROL* first, OLM_CONTROL* second, uint8_t vertical);
// Layout: byte pairs (item index, column from 1) ended by index 255; index 254 an empty slot.
PaxStatus OlmArrangeFieldGrid(OLM_MENU* menu, uint8_t columnWidth, const uint8_t* layout);

// ---- Hex and binary value editor --------------------------------------------------------------

// The editor on a text of hexadecimal digits with `digits` allowed: 1 when the user saved (the
// text changed in place), 0 when he quit.
uint8_t OlmEditHexValue(char* text, uint32_t digits);
uint8_t OlmEditHexValueType2(char* text, uint32_t digits);
uint8_t OlmEditHexText(char* text, uint32_t digits);
// The on-enter handler of a field that holds a value in the variable UserData points to (2 digits
// 8 bits, 4 digits 16, 8 digits 32, 16 digits 64).
void OlmEditFieldValue(OLM_CONTROL* control);
// 4 x digits bits (at most 8 digits) as '0' and '1', a blank between groups of 4 when grouped, in
// a static buffer.
const char* OlmValueToBinaryText(uint32_t value, uint32_t digits, uint8_t grouped);
const char* OlmHexTextToBinaryText(const char* hex, uint8_t grouped);
uint32_t OlmBinaryTextToValue(const char* text);
