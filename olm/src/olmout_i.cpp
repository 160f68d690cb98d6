// The drawing layer: colour schemes, framed windows with titles, shadows and inner panels, the
// desktop every dialog starts from, text wrapping and pop-up text windows.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "olm/src/olmui.h"
#include "pax/src/pax.h"

namespace {

// These file-wide variables are the state the drawing functions share. g_currentScheme always
// points at a live scheme, the static default or one a caller selected, so the getters and drawing
// functions read it without a null check.
OLM_COLOR_SCHEME g_defaultScheme{};
OLM_COLOR_SCHEME* g_currentScheme = &g_defaultScheme;
OLM_SCREEN g_popupScreen{};
OLM_PREPARE_SCREEN_HOOK g_prepareHook = nullptr;
uint32_t g_prepareArgument = 0;

// Colours are the sixteen console values 0 to 15. Anything else, such as -1 or 255, counts as no
// colour.
bool ValidColor(int32_t color) {
    return color >= 0 && color <= 15;
}

// An out-of-range colour leaves the field as it was, so a caller can change one colour of a pair:
// foreground -1 with background 3 alters the background alone.
void SetColor(int32_t* field, int32_t color) {
    if (ValidColor(color)) *field = color;
}

void SetColors(int32_t foreground, int32_t background) {
    OlmSetForegroundColor(foreground);
    OlmSetBackgroundColor(background);
}

// Text at a place, without the 79-column cut of OlmPrintAt: windows reach column 79.
void PutAt(uint32_t row, uint32_t column, const std::string& text) {
    // If the cursor can't be placed, the text is dropped, since printing would put it wherever the
    // cursor stands. Both numbers are narrowed to 8 bits, so callers must keep them below 256.
    if (OlmSetCursorPosition(static_cast<uint8_t>(row), static_cast<uint8_t>(column)) != 0) return;
    // The text goes in as an argument, not as the format, so a percent sign in a title or message
    // is printed literally.
    OlmPrint("%s", text.c_str());
}

}  // namespace

// ---- Colour schemes ---------------------------------------------------------------------------

PaxStatus OlmInitColorScheme(OLM_COLOR_SCHEME* scheme) {
    // The interior colours are not set here. While InteriorFlag is 0, OlmSelectColorScheme copies
    // the window colours into them.
    if (scheme == nullptr) return 1;
    scheme->WindowBackground = 1;
    scheme->WindowForeground = 15;
    scheme->FrameFlag = 1;
    scheme->FrameBackground = 1;
    scheme->FrameForeground = 15;
    scheme->DesktopFrameFlag = 0;
    scheme->ShadowFlag = 0;
    scheme->InteriorFlag = 0;
    scheme->HighlightBackground = 7;
    scheme->HighlightForeground = 0;
    scheme->HotKeyForeground = 14;
    scheme->HotKeyBackground = 1;
    return 0;
}

// The caller owns the new scheme and gives it back through OlmDestroyColorScheme. When allocation
// fails, *scheme is left null.
PaxStatus OlmCreateColorScheme(OLM_COLOR_SCHEME** scheme) {
    if (scheme == nullptr) return 1;
    *scheme = static_cast<OLM_COLOR_SCHEME*>(
        PaxAllocateMemory(sizeof(OLM_COLOR_SCHEME), __FILE__, __LINE__));
    if (*scheme == nullptr) return OlmMakeStatus(OLM_STATUS_ALLOCATION_FAILED);
    return OlmInitColorScheme(*scheme);
}

PaxStatus OlmDestroyColorScheme(OLM_COLOR_SCHEME* scheme) {
    if (scheme == nullptr) return 1;
    // The current scheme must not be left pointing at freed memory, so destroying it falls back to
    // the default. The console colours in force stay as they are until something sets them again.
    if (scheme == g_currentScheme) g_currentScheme = &g_defaultScheme;
    // The default scheme is a static object and never came from the allocator, so it must not be
    // freed.
    if (scheme != &g_defaultScheme) PaxFreeAllocatedMemory(scheme, __FILE__, __LINE__);
    return 0;
}

// The caller gets a copy, so changing it does not touch the default scheme.
PaxStatus OlmGetDefaultColorScheme(OLM_COLOR_SCHEME* copy) {
    if (copy == nullptr) return 1;
    *copy = g_defaultScheme;
    return 0;
}

// Schemes made by OlmCreateColorScheme are only deselected here, not freed; their owners must
// still destroy them.
PaxStatus OlmResetColorSchemes() {
    OlmInitColorScheme(&g_defaultScheme);
    g_currentScheme = &g_defaultScheme;
    return 0;
}

// Line mode takes the console's own colours for every colour of the default scheme.
void _OlmFillSchemeFromInitialColors(int32_t foreground, int32_t background) {
    OLM_COLOR_SCHEME& s = g_defaultScheme;
    s.WindowForeground = s.FrameForeground = s.InteriorForeground = s.DesktopFrameForeground =
        foreground;
    s.WindowBackground = s.FrameBackground = s.InteriorBackground = s.DesktopFrameBackground =
        background;
    // Highlight and hot keys use the two console colours swapped. With foreground 7 and background
    // 0 they come out as 0 on 7, so they stand out without a third colour.
    s.HighlightForeground = s.HotKeyForeground = background;
    s.HighlightBackground = s.HotKeyBackground = foreground;
    s.ShadowFlag = s.InteriorFlag = s.DesktopFrameFlag = 0;
    s.FrameFlag = static_cast<uint8_t>(foreground);
}

// The pointer itself is kept, not a copy, so the scheme must stay alive while it is selected.
// Later changes to it show up in the next drawing.
PaxStatus OlmSelectColorScheme(OLM_COLOR_SCHEME* scheme) {
    if (scheme == nullptr) return 1;
    // A scheme without an inner panel still gets valid interior colours, because the interior
    // getters read these fields whatever the flag says. The copy is made at selection, so changing
    // the window colours later does not update it.
    if (scheme->InteriorFlag == 0) {
        scheme->InteriorBackground = scheme->WindowBackground;
        scheme->InteriorForeground = scheme->WindowForeground;
    }
    g_currentScheme = scheme;
    SetColors(scheme->WindowForeground, scheme->WindowBackground);
    return 0;
}

// This hands out the live scheme, not a copy: writing through the pointer changes what the next
// window looks like.
OLM_COLOR_SCHEME* OlmGetColorScheme() {
    return g_currentScheme;
}

// Unlike the setters below, this one is all or nothing: one invalid colour returns 1 and leaves
// both fields unchanged.
PaxStatus OlmSetSchemeWindowColors(OLM_COLOR_SCHEME* scheme, int32_t foreground,
                                   int32_t background) {
    if (scheme == nullptr || !ValidColor(foreground) || !ValidColor(background)) return 1;
    scheme->WindowForeground = foreground;
    scheme->WindowBackground = background;
    return 0;
}

// The flag is stored in any case, while each colour is taken only if it is 0 to 15. An invalid
// colour is not reported as an error.
PaxStatus OlmSetSchemeFrame(OLM_COLOR_SCHEME* scheme, uint8_t flag, int32_t foreground,
                            int32_t background) {
    if (scheme == nullptr) return 1;
    scheme->FrameFlag = flag;
    SetColor(&scheme->FrameForeground, foreground);
    SetColor(&scheme->FrameBackground, background);
    return 0;
}

PaxStatus OlmSetSchemeDesktopFrame(OLM_COLOR_SCHEME* scheme, uint8_t flag, int32_t foreground,
                                   int32_t background) {
    if (scheme == nullptr) return 1;
    scheme->DesktopFrameFlag = flag;
    SetColor(&scheme->DesktopFrameForeground, foreground);
    SetColor(&scheme->DesktopFrameBackground, background);
    return 0;
}

PaxStatus OlmSetSchemeInterior(OLM_COLOR_SCHEME* scheme, uint8_t flag, int32_t foreground,
                               int32_t background) {
    if (scheme == nullptr) return 1;
    scheme->InteriorFlag = flag;
    // Switching the panel off ignores the colours passed in and makes the interior match the
    // window again.
    if (flag != 0) {
        SetColor(&scheme->InteriorForeground, foreground);
        SetColor(&scheme->InteriorBackground, background);
    } else {
        scheme->InteriorForeground = scheme->WindowForeground;
        scheme->InteriorBackground = scheme->WindowBackground;
    }
    return 0;
}

PaxStatus OlmSetSchemeShadow(OLM_COLOR_SCHEME* scheme, uint8_t flag) {
    if (scheme == nullptr) return 1;
    scheme->ShadowFlag = flag;
    return 0;
}

// Mind the argument order: here and in OlmSetSchemeHotKeyColors the background comes first, while
// the window, frame and interior setters take the foreground first.
PaxStatus OlmSetSchemeHighlight(OLM_COLOR_SCHEME* scheme, int32_t background, int32_t foreground) {
    if (scheme == nullptr) return 1;
    SetColor(&scheme->HighlightBackground, background);
    SetColor(&scheme->HighlightForeground, foreground);
    return 0;
}

PaxStatus OlmSetSchemeHotKeyColors(OLM_COLOR_SCHEME* scheme, int32_t background,
                                   int32_t foreground) {
    if (scheme == nullptr) return 1;
    SetColor(&scheme->HotKeyBackground, background);
    SetColor(&scheme->HotKeyForeground, foreground);
    return 0;
}

// This getter and the ones after it read the current scheme at the moment of the call, so their
// results change with OlmSelectColorScheme and OlmSetColorStyle.
int32_t OlmGetWindowBackground() {
    return g_currentScheme->WindowBackground;
}
int32_t OlmGetWindowForeground() {
    return g_currentScheme->WindowForeground;
}
int32_t OlmGetFrameBackground() {
    return g_currentScheme->FrameBackground;
}
int32_t OlmGetFrameForeground() {
    return g_currentScheme->FrameForeground;
}
int32_t OlmGetDesktopFrameBackground() {
    return g_currentScheme->DesktopFrameBackground;
}
int32_t OlmGetDesktopFrameForeground() {
    return g_currentScheme->DesktopFrameForeground;
}
int32_t OlmGetInteriorBackground() {
    return g_currentScheme->InteriorBackground;
}
int32_t OlmGetInteriorForeground() {
    return g_currentScheme->InteriorForeground;
}
int32_t OlmGetHighlightBackground() {
    return g_currentScheme->HighlightBackground;
}
int32_t OlmGetHighlightForeground() {
    return g_currentScheme->HighlightForeground;
}
int32_t OlmGetHotKeyBackground() {
    return g_currentScheme->HotKeyBackground;
}
int32_t OlmGetHotKeyForeground() {
    return g_currentScheme->HotKeyForeground;
}

PaxStatus OlmSetColorStyle(uint32_t style) {
    // The style is written into the scheme now selected, which may be the default one or a
    // caller's own. Its earlier settings are reset first, and an unknown style returns 1 with that
    // reset already done.
    OLM_COLOR_SCHEME* s = g_currentScheme;
    OlmInitColorScheme(s);
    switch (style) {
        case 0:
            // Style 0 is the basic scheme of OlmInitColorScheme with a shadow added.
            s->ShadowFlag = 1;
            return 0;
        case 1:
            s->WindowBackground = s->FrameBackground = s->HotKeyBackground = 1;
            s->WindowForeground = s->FrameForeground = 15;
            s->HighlightBackground = 7;
            s->HighlightForeground = 0;
            s->HotKeyForeground = 14;
            s->ShadowFlag = 0;
            return 0;
        case 2:
            s->WindowBackground = s->FrameBackground = s->HotKeyBackground = 3;
            s->WindowForeground = s->FrameForeground = 15;
            s->HighlightBackground = 0;
            s->HighlightForeground = 15;
            s->HotKeyForeground = 0;
            s->ShadowFlag = 1;
            return 0;
        default:
            return 1;
    }
}

// ---- Windows ----------------------------------------------------------------------------------

PaxStatus OlmDrawWindow(const OLM_WINDOW* window) {
    if (window == nullptr) return 1;
    const uint32_t rows = OlmGetScreenRows();
    uint32_t top = window->Top, left = window->Left, bottom = window->Bottom, right = window->Right;
    // The screen's last column is 79: a window reaching past it would be drawn off the screen.
    if (!(left + 1 < right && top + 1 < bottom) || bottom >= rows || right >= OLM_SCREEN_COLUMNS)
        return OlmMakeStatus(OLM_STATUS_OUT_OF_RANGE);
    std::unique_ptr<char[]> line(new (std::nothrow) char[OLM_SCREEN_COLUMNS + 1]);
    if (line == nullptr) return 3;

    // The caller's colours are saved before the first change and put back at the end. The error
    // returns above come before any colour is touched.
    const int32_t savedForeground = OlmGetForegroundColor();
    const int32_t savedBackground = OlmGetBackgroundColor();
    const OLM_COLOR_SCHEME* s = g_currentScheme;
    // Without UseScheme the window describes itself: a null FrameColors means no frame and a null
    // PanelBackground means no panel. The pairs are copied into locals so that the scheme can
    // override them without changing the caller's window.
    bool frame = window->FrameColors != nullptr;
    OLM_COLOR_PAIR frameColors = frame ? *window->FrameColors : OLM_COLOR_PAIR{0, 0};
    bool panel = window->PanelBackground != nullptr;
    int32_t panelBackground = panel ? *window->PanelBackground : 0;
    bool shadow = window->Shadow != 0;
    bool fill = window->Fill != 0;
    int32_t fillBackground = window->FillBackground;
    // This has to be worked out before the shadow shrinks the rectangle, because it compares
    // against the true screen edges.
    const bool wholeScreen = top == 0 && left == 0 && bottom == rows - 1 && right == 79;
    // With UseScheme set, the scheme overrides the window's own frame, panel, shadow and fill
    // settings. A window covering the whole screen takes the desktop frame and no panel; other
    // windows take the normal frame.
    if (window->UseScheme != 0) {
        fillBackground = s->WindowBackground;
        panel = s->InteriorFlag != 0;
        panelBackground = s->InteriorBackground;
        shadow = s->ShadowFlag != 0;
        fill = true;
        if (wholeScreen) {
            frame = s->DesktopFrameFlag != 0;
            frameColors = {s->DesktopFrameBackground, s->DesktopFrameForeground};
            panel = false;
        } else {
            frame = s->FrameFlag != 0;
            frameColors = {s->FrameBackground, s->FrameForeground};
        }
    }
    // A full-screen window has nothing beside it for a shadow to fall on.
    if (wholeScreen) shadow = false;
    // The shadow comes out of the window's own rectangle, so nothing is drawn outside the range
    // checked above. A window with columns 10 to 20 becomes 10 to 19, with its shadow in column
    // 20. All later steps use the reduced right and bottom.
    if (shadow) {
        --right;
        --bottom;
        OlmSetBackgroundColor(0);
        for (uint32_t r = top + 1; r <= bottom; ++r) PutAt(r, right + 1, " ");
        // The shadow starts one column to the right of the painted area. That area begins at left
        // with a frame but at left + 1 without one, because the unframed fill leaves column left
        // alone. With left 10, a frame and a reduced right of 19, the strip is 10 blanks wide,
        // columns 11 to 20.
        uint32_t from = frame ? left + 1 : left + 2;
        if (from <= right + 1) PutAt(bottom + 1, from, std::string(right + 2 - from, ' '));
    }
    if (frame) {
        SetColors(frameColors.Foreground, frameColors.Background);
        const uint32_t inner = right - left - 1;
        std::string topLine = std::string(1, OLM_BOX_TOP_LEFT) +
                              std::string(inner, OLM_BOX_HORIZONTAL) + OLM_BOX_TOP_RIGHT;
        if (window->Title != nullptr) {
            // At most 80 characters of the title are read, and it is then cut to the width between
            // the corners so that the top line keeps its length.
            std::string title(window->Title, strnlen(window->Title, OLM_SCREEN_COLUMNS));
            if (title.size() > inner) title.resize(inner);
            // This is an offset into the top line, not a screen column. For left 10, right 30 and
            // a title of 6 characters it is (20 - 6) / 2 = 7, so the title starts in column 17.
            size_t at = (right - left - title.size()) / 2;
            topLine.replace(at, title.size(), title);
        }
        PutAt(top, left, topLine);
        PutAt(bottom, left,
              std::string(1, OLM_BOX_BOTTOM_LEFT) + std::string(inner, OLM_BOX_HORIZONTAL) +
                  OLM_BOX_BOTTOM_RIGHT);
        for (uint32_t r = top + 1; r < bottom; ++r) {
            PutAt(r, left, std::string(1, OLM_BOX_VERTICAL));
            PutAt(r, right, std::string(1, OLM_BOX_VERTICAL));
        }
    }
    // The fill starts at left + 1 either way. With a frame it stops before the right border;
    // without one it includes column right.
    const uint32_t fillWidth = frame ? right - left - 1 : right - left;
    if (fill) {
        OlmSetForegroundColor(savedForeground);
        OlmSetBackgroundColor(fillBackground);
        uint32_t first = frame ? top + 1 : top;
        uint32_t last = frame ? bottom - 1 : bottom;
        for (uint32_t r = first; r <= last; ++r) PutAt(r, left + 1, std::string(fillWidth, ' '));
    }
    // The rectangle is inclusive: a window of rows top to bottom has bottom - top + 1 rows.
    if (panel && right - left + 1 > 4 && bottom - top + 1 > 4 && fillWidth > 4) {
        OlmSetBackgroundColor(panelBackground);
        // The panel leaves a one-cell margin of fill inside the frame. A framed window with
        // columns 10 to 30 has a fill 19 wide in columns 11 to 29 and a panel 17 wide in columns
        // 12 to 28.
        for (uint32_t r = top + 2; r + 2 <= bottom; ++r)
            PutAt(r, left + 2, std::string(fillWidth - 2, ' '));
    }
    SetColors(savedForeground, savedBackground);
    return 0;
}

void OlmDrawDesktop() {
    const OLM_COLOR_SCHEME* s = g_currentScheme;
    SetColors(s->WindowForeground, s->WindowBackground);
    OlmClearScreen();
    if (s->DesktopFrameFlag != 0) {
        const uint32_t rows = OlmGetScreenRows();
        OlmSetBackgroundColor(s->DesktopFrameBackground);
        PutAt(rows - 1, 79, " ");
        OlmSetBackgroundColor(s->WindowBackground);
        // The rectangle covers rows 0 to rows - 1 and columns 0 to 79 exactly, which is what makes
        // OlmDrawWindow choose the desktop frame colours. A smaller one would get the normal
        // window frame.
        OLM_WINDOW w{};
        w.Top = 0;
        w.Left = 0;
        w.Bottom = static_cast<uint8_t>(rows - 1);
        w.Right = 79;
        w.UseScheme = 1;
        OlmDrawWindow(&w);
    }
}

// There is one hook at a time: setting a new one replaces the last. The argument is kept and
// handed back on each call.
void OlmSetPrepareScreenHook(OLM_PREPARE_SCREEN_HOOK hook, uint32_t argument) {
    g_prepareHook = hook;
    g_prepareArgument = argument;
}

void OlmClearPrepareScreenHook() {
    g_prepareHook = nullptr;
    g_prepareArgument = 0;
}

void OlmPrepareScreen() {
    // A hook replaces the standard preparation entirely, so it must clear or draw the screen
    // itself. Without one, full-screen mode gets the desktop and line mode a plain clear.
    if (g_prepareHook != nullptr)
        g_prepareHook(g_prepareArgument);
    else if (OlmIsFullScreen())
        OlmDrawDesktop();
    else
        OlmClearScreen();
}

// This is the last row free for content. With 25 rows it is row 23 when the desktop has a frame,
// since the frame takes row 24, and row 24 otherwise.
uint32_t OlmGetBottomRow() {
    const uint32_t rows = OlmGetScreenRows();
    return g_currentScheme->DesktopFrameFlag != 0 ? rows - 2 : rows - 1;
}

PaxStatus OlmDrawBottomPanel(const char* title) {
    const uint32_t b = OlmGetBottomRow();
    OLM_WINDOW w{};
    w.Left = 2;
    w.Right = 78;
    // The extra row makes up for the one OlmDrawWindow gives to the shadow. With b = 23 the panel
    // is rows 20 to 22 without a shadow; with one it is rows 19 to 21 and the shadow lies in row
    // 22. A framed panel has one text row either way.
    w.Top = static_cast<uint8_t>(g_currentScheme->ShadowFlag != 0 ? b - 4 : b - 3);
    w.Bottom = static_cast<uint8_t>(b - 1);
    w.UseScheme = 1;
    w.Title = title;
    return OlmDrawWindow(&w);
}

// ---- Text -------------------------------------------------------------------------------------

PaxStatus OlmWrapText(const char* text, char** lines, uint32_t* lineCount, uint32_t* widest,
                      uint32_t maxLines, uint32_t width) {
    // The caller supplies maxLines buffers of at least width + 1 characters each. Text that does
    // not fit in maxLines lines is dropped and the result is still 0, so lineCount reaching
    // maxLines does not tell whether anything was lost.
    if (text == nullptr || lines == nullptr || lineCount == nullptr || widest == nullptr) return 1;
    *lineCount = 0;
    *widest = 0;
    if (width == 0) return 0;
    const size_t length = std::strlen(text);
    size_t pos = 0;
    while (pos < length && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
    uint32_t n = 0;
    // Callers of this lambda must make sure n is below maxLines first, as it writes to lines[n]
    // unchecked. The terminator goes at index count, which can equal width, hence the extra
    // character per buffer.
    auto addLine = [&](const char* from, size_t count) {
        if (count > width) count = width;
        std::memcpy(lines[n], from, count);
        lines[n][count] = '\0';
        if (count > *widest) *widest = static_cast<uint32_t>(count);
        ++n;
    };
    while (pos < length && n < maxLines) {
        const size_t rest = length - pos;
        size_t end = 0;   // the line is text[pos, end)
        size_t next = 0;  // where the scan goes on
        bool byLineFeed = false;
        // The rest fits on one line, so only a line feed can end it early. The line feed itself is
        // skipped and not stored.
        if (rest <= width) {
            const char* lf = static_cast<const char*>(std::memchr(text + pos, '\n', rest));
            end = lf != nullptr ? static_cast<size_t>(lf - text) : length;
            byLineFeed = lf != nullptr;
            next = byLineFeed ? end + 1 : end;
        } else {
            size_t blank = std::string::npos;
            // The scan includes index width, one past the last character that fits, so that a word
            // filling the line exactly is kept whole. With width 5, "hello world" finds its blank
            // at 5 and gives "hello" and "world".
            for (size_t k = 0; k <= width; ++k)
                if (text[pos + k] == ' ') blank = k;
            // With no blank in reach, the word is split at the full width: "abcdefgh" at width 5
            // gives "abcde" and "fgh".
            size_t cut = blank != std::string::npos ? blank : width;
            // A line feed before the cut wins over the blank, even though the blank lies further
            // on, because the text asked for the break there.
            const char* lf = static_cast<const char*>(std::memchr(text + pos, '\n', cut));
            if (lf != nullptr) {
                end = static_cast<size_t>(lf - text);
                next = end + 1;
                byLineFeed = true;
            } else {
                end = pos + cut;
                // The blank at the break is skipped, but a split word has no separator to skip, so
                // the scan resumes at the cut itself. As width is at least 1 here, pos always
                // moves forward and the loop ends.
                next = blank != std::string::npos ? end + 1 : end;
            }
        }
        addLine(text + pos, end - pos);
        pos = next;
        // Blanks go; every further line feed is an empty line.
        while (pos < length) {
            // Blanks after a break are dropped, so indentation at the start of a following line is
            // lost. In "a\n\nb" the first line feed ended the line "a" and the second one arrives
            // here and adds an empty line.
            if (text[pos] == ' ') {
                ++pos;
            } else if (text[pos] == '\n') {
                if (n < maxLines) addLine(text + pos, 0);
                ++pos;
            } else {
                break;
            }
        }
    }
    *lineCount = n;
    return 0;
}

namespace {

// Zero-filled line buffers for OlmWrapText.
struct Lines {
    // The vectors in storage own the characters and pointers only refers to them, so the pointers
    // are valid until the next Make or the end of this object.
    std::vector<std::vector<char>> storage;
    std::vector<char*> pointers;
    bool Make(uint32_t count, uint32_t width) {
        // The bad_alloc is caught here so that callers can return a status like the rest of the
        // interface instead of letting an exception out.
        try {
            storage.assign(count, std::vector<char>(width + 1, '\0'));
            pointers.clear();
            for (auto& s : storage) pointers.push_back(s.data());
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
};

}  // namespace

PaxStatus OlmShowTextWindow(const char* text, uint8_t row, uint8_t column, int32_t foreground,
                            int32_t background) {
    if (text == nullptr) return 1;
    // The screen must be saved before anything is drawn, so that OlmHideTextWindow can bring it
    // back. There is a single grid, so opening a second text window before hiding the first
    // overwrites the first one's saved screen.
    OlmSaveScreen(g_popupScreen);
    const uint32_t rows = OlmGetScreenRows();
    // Ten rows are kept free of text: a 25-row screen shows at most 15 lines. Very small screens
    // still get one line.
    const uint32_t maxLines = rows > 10 ? rows - 10 : 1;
    Lines lines;
    if (!lines.Make(maxLines, 70)) return OlmMakeStatus(OLM_STATUS_ALLOCATION_FAILED);
    uint32_t count = 0, widest = 0;
    OlmWrapText(text, lines.pointers.data(), &count, &widest, maxLines, 70);

    const OLM_COLOR_SCHEME* s = g_currentScheme;
    OLM_COLOR_PAIR frameColors{s->FrameBackground, s->FrameForeground};
    int32_t panelBackground = s->InteriorBackground;
    OLM_WINDOW w{};
    w.Fill = 1;
    // The value 255 for either colour means that the scheme decides.
    w.FillBackground = background != 255 ? background : s->WindowBackground;
    w.FrameColors = s->FrameFlag != 0 ? &frameColors : nullptr;
    w.Shadow = s->ShadowFlag;
    // A row or column of 0 means centred, so a window can't be asked for at row 0 or column 0.
    // With a widest line of 30 characters the left edge is (80 - 30) / 2 = 25.
    int32_t left = column != 0 ? column : static_cast<int32_t>((80 - widest) / 2);
    // The sum is done in signed numbers because a very small screen can make it negative, which
    // the next check turns into row 0. With 25 rows and 3 lines, top is (25 - 10) / 2 = 7.
    int32_t top =
        row != 0 ? row : (static_cast<int32_t>(rows) - static_cast<int32_t>(count + 7)) / 2;
    if (top < 0) top = 0;
    int32_t right = 0, bottom = 0, firstRow = 0;
    int32_t textForeground = s->WindowForeground, textBackground = s->WindowBackground;
    // Without a panel the text starts directly below the top border; with one it starts a row
    // lower, inside the panel. For top 7 and 3 lines the plain window ends at row 11 with text in
    // rows 8 to 10, while the panel version ends at row 13 with text in rows 9 to 11.
    if (s->InteriorFlag == 0) {
        right = left + static_cast<int32_t>(widest) + 3;
        bottom = top + static_cast<int32_t>(count) + 1;
        firstRow = top + 1;
    } else {
        right = left + static_cast<int32_t>(widest) + 4;
        bottom = top + static_cast<int32_t>(count) + 3;
        w.PanelBackground = &panelBackground;
        textForeground = s->InteriorForeground;
        textBackground = s->InteriorBackground;
        firstRow = top + 2;
    }
    if (foreground != 255) textForeground = foreground;
    if (background != 255) textBackground = background;
    // OlmDrawWindow takes the last row for the shadow, so one is added here to keep the bottom
    // border below the last text line.
    if (w.Shadow != 0) ++bottom;
    w.Top = static_cast<uint8_t>(top);
    w.Left = static_cast<uint8_t>(left);
    w.Bottom = static_cast<uint8_t>(bottom > 255 ? 255 : bottom);
    // The window's edges are 8-bit fields. A right edge held at 255 lies past column 79, so
    // OlmDrawWindow refuses it with OLM_STATUS_OUT_OF_RANGE.
    w.Right = static_cast<uint8_t>(right > 255 ? 255 : right);
    PaxStatus status = OlmDrawWindow(&w);
    if (status != 0) return status;
    const int32_t savedForeground = OlmGetForegroundColor();
    const int32_t savedBackground = OlmGetBackgroundColor();
    SetColors(textForeground, textBackground);
    // The text goes on after the window because the fill and panel would blank it out.
    for (uint32_t i = 0; i < count; ++i) PutAt(firstRow + i, left + 2, lines.pointers[i]);
    SetColors(savedForeground, savedBackground);
    return 0;
}

// This puts back whatever the shared pop-up grid last saved, so it belongs after a matching
// OlmShowTextWindow.
PaxStatus OlmHideTextWindow() {
    return OlmRestoreScreen(g_popupScreen);
}

// The pop-up grid the message boxes share with the text windows (olmgraphlib.cpp).
OLM_SCREEN_CELL (*_OlmPopupScreen())[OLM_SCREEN_COLUMNS] {
    return g_popupScreen;
}

PaxStatus OlmPrintInWindow(OLM_WINDOW* window, const char* format, ...) {
    if (window == nullptr) return 1;
    char text[OLM_FORMAT_BUFFER];
    va_list args;
    va_start(args, format);
    _OlmFormatText(text, format, args);
    va_end(args);
    // This counts the rows strictly between top and bottom: Top 5 and Bottom 10 give 4 rows, 6 to
    // 9. The width is counted the same way.
    const int32_t rows = static_cast<int32_t>(window->Bottom) - window->Top - 1;
    const int32_t width = static_cast<int32_t>(window->Right) - window->Left - 1;
    // A window with no room inside, or an implausibly large one, is quietly skipped: nothing is
    // drawn and the result is 0.
    if (rows <= 0 || width <= 0 || rows > 50 || width > 80) return 0;
    Lines lines;
    if (!lines.Make(static_cast<uint32_t>(rows), static_cast<uint32_t>(width)))
        return OlmMakeStatus(OLM_STATUS_ALLOCATION_FAILED);
    uint32_t count = 0, widest = 0;
    OlmWrapText(text, lines.pointers.data(), &count, &widest, static_cast<uint32_t>(rows),
                static_cast<uint32_t>(width));
    // This changes the caller's window, and the flag stays set afterwards. The fill wipes out text
    // from an earlier call, so a shorter message leaves no remains of a longer one.
    window->Fill = 1;
    PaxStatus status = OlmDrawWindow(window);
    if (status != 0) return status;
    // OlmDrawWindow has put the caller's colours back by now, so the text appears in the colours
    // that were set before the call, not in the window's.
    for (uint32_t i = 0; i < count; ++i)
        PutAt(window->Top + 1 + i, window->Left + 1, lines.pointers[i]);
    return 0;
}
