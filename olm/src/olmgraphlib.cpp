// Controls and dialogs: entry fields with the line editor, buttons, progress bars and spinners;
// the dialog loop that moves the focus between linked controls; message, error and input boxes.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "olm/src/olm.h"
#include "olm/src/olmui.h"
#include "pax/src/pax.h"

OLM_SCREEN_CELL (*_OlmPopupScreen())[OLM_SCREEN_COLUMNS];

namespace {

int32_t g_dialogResult = OLM_DIALOG_OK;

bool HasNeighbour(const OLM_CONTROL* control, const OLM_CONTROL* neighbour) {
    return neighbour != nullptr && neighbour != control;
}

bool IsField(int32_t kind) {
    return (kind >= OLM_CONTROL_TEXT && kind <= OLM_CONTROL_DECIMAL_MOVES) ||
           kind == OLM_CONTROL_BITS || kind == OLM_CONTROL_BITS_MOVES;
}

struct EditorOfKind {
    uint32_t editor;
    bool moves;
};

// The editor of each control kind, by kind; kinds without a line editor edit any character.
constexpr EditorOfKind kEditors[] = {
    {OLM_EDITOR_ANY, false},    {OLM_EDITOR_HEX, true},   {OLM_EDITOR_HEX_NO_BACKSPACE, true},
    {OLM_EDITOR_HEX, false},    {OLM_EDITOR_ANY, true},   {OLM_EDITOR_DECIMAL, false},
    {OLM_EDITOR_DECIMAL, true}, {OLM_EDITOR_ANY, false},  {OLM_EDITOR_ANY, false},
    {OLM_EDITOR_ANY, false},    {OLM_EDITOR_BITS, false}, {OLM_EDITOR_BITS, true},
};

EditorOfKind EditorFor(int32_t kind) {
    if (kind < 0 || kind > OLM_CONTROL_BITS_MOVES) return {OLM_EDITOR_ANY, false};
    return kEditors[kind];
}

bool Admits(uint32_t editor, char c) {
    switch (editor) {
        case OLM_EDITOR_DECIMAL:
            return c >= '0' && c <= '9';
        case OLM_EDITOR_DECIMAL_POINT:
            return (c >= '0' && c <= '9') || c == '.';
        case OLM_EDITOR_HEX:
        case OLM_EDITOR_HEX_NO_BACKSPACE:
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        case OLM_EDITOR_BITS:
            return c == '0' || c == '1';
        default:
            return true;
    }
}

void PutAt(uint32_t row, uint32_t column, const std::string& text) {
    if (OlmSetCursorPosition(static_cast<uint8_t>(row), static_cast<uint8_t>(column)) != 0) return;
    OlmPrint("%s", text.c_str());
}

// Text in the given colours; the current colours stay as they were.
void PutInColors(uint32_t row, uint32_t column, const std::string& text, int32_t foreground,
                 int32_t background) {
    const int32_t fg = OlmGetForegroundColor(), bg = OlmGetBackgroundColor();
    OlmSetForegroundColor(foreground);
    OlmSetBackgroundColor(background);
    PutAt(row, column, text);
    OlmSetForegroundColor(fg);
    OlmSetBackgroundColor(bg);
}

std::string Padded(const char* text, uint32_t width) {
    std::string s(text, strnlen(text, OLM_CONTROL_TEXT_SIZE - 1));
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

void SwapColors(OLM_CONTROL* c) {
    std::swap(c->NormalForeground, c->FocusForeground);
    std::swap(c->NormalBackground, c->FocusBackground);
}

// A key as a key result of the editor and the buttons; -1 for a key that ends nothing.
int32_t ExtendedResult(const OLM_KEY& key) {
    if (key.IsCharacter != 0) return -1;
    if (key.Code == OLM_KEY_CODE_ESCAPE) return OLM_RESULT_KEY_ESCAPE;
    if (key.Code >= OLM_SCAN_F1 && key.Code <= OLM_SCAN_F10)
        return OLM_RESULT_KEY_F1 + (key.Code - OLM_SCAN_F1);
    switch (key.Code) {
        case OLM_SCAN_UP:
            return OLM_RESULT_KEY_UP;
        case OLM_SCAN_DOWN:
            return OLM_RESULT_KEY_DOWN;
        case OLM_SCAN_HOME:
            return OLM_RESULT_KEY_HOME;
        case OLM_SCAN_END:
            return OLM_RESULT_KEY_END;
        case OLM_SCAN_PAGE_DOWN:
            return OLM_RESULT_KEY_PAGE_DOWN;
        case OLM_SCAN_PAGE_UP:
            return OLM_RESULT_KEY_PAGE_UP;
        case OLM_SCAN_DELETE:
            return OLM_RESULT_KEY_DELETE;
        case OLM_SCAN_INSERT:
            return OLM_RESULT_KEY_INSERT;
        default:
            return -1;
    }
}

void EndWithDialogResult(OLM_CONTROL* control) {
    OlmSetDialogResult(control->Value);
    if (control->Leave != nullptr) control->Leave(control);
}

void EndWithCancel(OLM_CONTROL* control) {
    OlmSetDialogResult(OLM_DIALOG_CANCEL);
    if (control->Leave != nullptr) control->Leave(control);
}

int32_t NullRun(OLM_CONTROL*) {
    return OLM_RESULT_NO_CONTROL;
}

}  // namespace

void OlmNullCallback(OLM_CONTROL*) {}
void OlmNullCallback2(OLM_CONTROL*, int32_t) {}

int32_t OlmGetDialogResult() {
    return g_dialogResult;
}

void OlmSetDialogResult(int32_t result) {
    g_dialogResult = result;
}

// ---- Controls ---------------------------------------------------------------------------------

PaxStatus OlmInitControl(OLM_CONTROL* control, int32_t kind, uint8_t useScheme) {
    if (control == nullptr || kind < 0 || kind > OLM_CONTROL_BITS_MOVES) return 1;
    std::memset(control, 0, sizeof(*control));
    control->Kind = kind;
    control->Width = 10;
    control->Height = 1;
    control->Left = control->Right = control->Up = control->Down = control;
    control->Run = NullRun;
    control->Leave = control->Draw = control->OnEnter = control->OnEscape = OlmNullCallback;
    control->OnKey = OlmNullCallback2;
    control->Visible = 1;
    control->UseScheme = useScheme;
    const OLM_COLOR_SCHEME* s = OlmGetColorScheme();
    if (useScheme != 0) {
        control->NormalForeground = s->WindowForeground;
        control->NormalBackground = s->WindowBackground;
        control->FocusForeground = s->FrameForeground;
        control->FocusBackground = s->FrameBackground;
    } else {
        control->NormalForeground = control->FocusForeground = OlmGetForegroundColor();
        control->NormalBackground = control->FocusBackground = OlmGetBackgroundColor();
    }
    if (IsField(kind) || kind == OLM_CONTROL_BUTTON) {
        control->Draw = kind == OLM_CONTROL_BUTTON ? OlmDrawButton : OlmDrawField;
        control->Leave = kind == OLM_CONTROL_BUTTON ? OlmLeaveButton : OlmLeaveField;
        control->Run = OlmRunDialog;
        control->FocusForeground = s->HighlightForeground;
        control->FocusBackground = s->HighlightBackground;
    } else if (kind == OLM_CONTROL_PROGRESS) {
        control->Height = s->ShadowFlag != 0 ? 4 : 3;
        control->Width = 78;
        control->Draw = control->OnEnter = OlmDrawProgressBar;
        control->NormalForeground = s->WindowForeground;
        control->NormalBackground = s->WindowBackground;
        control->FocusForeground = s->HighlightForeground;
        control->FocusBackground = s->HighlightBackground;
    } else if (kind == OLM_CONTROL_SPINNER) {
        control->Width = 1;
        std::strcpy(control->Text, "-");
        control->Draw = control->OnEnter = OlmDrawSpinner;
    }
    return 0;
}

void OlmDrawField(OLM_CONTROL* control) {
    if (control == nullptr) return;
    PutInColors(control->Row, control->Column, Padded(control->Text, control->Width),
                control->NormalForeground, control->NormalBackground);
    OlmSetCursorVisible(1);
}

void OlmDrawButton(OLM_CONTROL* control) {
    if (control == nullptr || control->Visible == 0) return;
    uint32_t width = control->Width > 79 ? 79 : control->Width;
    std::string text = Padded(control->Text, width);
    if (text.size() < OLM_CONTROL_TEXT_SIZE)
        std::memcpy(control->Text, text.c_str(), text.size() + 1);
    PutInColors(control->Row, control->Column, text, control->NormalForeground,
                control->NormalBackground);
}

void OlmDrawSpinner(OLM_CONTROL* control) {
    if (control == nullptr) return;
    std::string text;
    if (control->Width <= 1) {
        static const char kSteps[] = {'-', '\\', '|', '/'};
        control->Value = (control->Value + 1) % 4;
        text.assign(1, kSteps[control->Value]);
    } else {
        control->Value = (control->Value + 1) % (control->Width + 1);
        text.assign(static_cast<size_t>(control->Value), '.');
        text.append(control->Width - static_cast<size_t>(control->Value), ' ');
    }
    PutInColors(control->Row, control->Column, text, control->NormalForeground,
                control->NormalBackground);
}

void OlmDrawProgressBar(OLM_CONTROL* control) {
    if (control == nullptr) return;
    const OLM_COLOR_SCHEME* s = OlmGetColorScheme();
    const uint32_t height = control->Height > 6 ? 6 : control->Height;
    const int32_t fg = OlmGetForegroundColor(), bg = OlmGetBackgroundColor();
    uint32_t inset = 0, width = control->Width;
    if (height >= 3) {
        OLM_COLOR_PAIR frame =
            control->UseScheme != 0
                ? OLM_COLOR_PAIR{s->FrameBackground, s->FrameForeground}
                : OLM_COLOR_PAIR{control->FocusBackground, control->FocusForeground};
        int32_t panel = control->UseScheme != 0 ? s->InteriorBackground : control->NormalBackground;
        OLM_WINDOW w{};
        w.Top = control->Row;
        w.Left = control->Column;
        w.Bottom = static_cast<uint8_t>(control->Row + height - 1);
        w.Right = static_cast<uint8_t>(control->Column + control->Width - 1);
        w.Fill = 1;
        w.FillBackground =
            control->UseScheme != 0 ? s->WindowBackground : control->NormalBackground;
        w.FrameColors = &frame;
        w.Shadow = (height == 4 || height == 6) ? 1 : 0;
        w.PanelBackground = height >= 5 ? &panel : nullptr;
        OlmDrawWindow(&w);
        inset = height >= 5 ? 2 : 1;
        width = width > 2 * inset ? width - 2 * inset : 0;
        if ((height == 4 || height == 6) && width > 0) --width;
    }
    int32_t percent = control->Value < 0 ? 0 : control->Value > 100 ? 100 : control->Value;
    std::string digits = std::to_string(percent);
    const uint32_t filled = width * static_cast<uint32_t>(percent) / 100;
    const uint32_t row = control->Row + inset, column = control->Column + inset;
    const uint32_t digitsAt =
        control->Width > digits.size() ? (control->Width - digits.size()) / 2 : 0;
    for (uint32_t i = 0; i < width; ++i) {
        const bool focus = i < filled;
        OlmSetForegroundColor(focus ? control->FocusForeground : control->NormalForeground);
        OlmSetBackgroundColor(focus ? control->FocusBackground : control->NormalBackground);
        const uint32_t at = column + i;
        char ch = ' ';
        if (at >= control->Column + digitsAt && at < control->Column + digitsAt + digits.size())
            ch = digits[at - control->Column - digitsAt];
        PutAt(row, at, std::string(1, ch));
    }
    OlmSetForegroundColor(fg);
    OlmSetBackgroundColor(bg);
}

void OlmLeaveField(OLM_CONTROL* control) {
    if (control == nullptr) return;
    control->Focus = 0;
    if (control->Draw != nullptr) control->Draw(control);
}

void OlmLeaveButton(OLM_CONTROL* control) {
    if (control == nullptr || control->Focus == 0) return;
    SwapColors(control);
    control->Focus = 0;
    if (control->Draw != nullptr) control->Draw(control);
}

// ---- The line editor --------------------------------------------------------------------------

int32_t OlmEditLine(char* buffer, uint32_t maxLength, uint32_t editorType, uint32_t editFlags,
                    uint8_t moves) {
    if (buffer == nullptr) return OLM_RESULT_NO_CONTROL;
    if (maxLength > 79) maxLength = 79;
    const bool fullScreen = OlmIsFullScreen() != 0;
    uint8_t startRow = 0, startColumn = 0;
    OlmGetCursorPosition(&startRow, &startColumn);
    size_t length = strnlen(buffer, maxLength);
    buffer[length] = '\0';
    size_t pos = 0;
    const uint8_t visibility = OlmGetCursorVisibility();
    if (fullScreen) {
        if ((editFlags & 1) != 0) pos = length;
        OlmSetCursorPosition(startRow, static_cast<uint8_t>(startColumn + pos));
        OlmSetCursorVisible(1);
    }
    auto place = [&]() {
        if (fullScreen) OlmSetCursorPosition(startRow, static_cast<uint8_t>(startColumn + pos));
    };
    int32_t result = OLM_RESULT_KEY_ENTER;
    for (;;) {
        OLM_KEY key{};
        OlmWaitForKeystroke(&key);
        if (key.IsCharacter != 0 && key.Code == OLM_KEY_CODE_BACKSPACE) {
            if (editorType == OLM_EDITOR_HEX_NO_BACKSPACE) continue;
            uint8_t row = 0, column = 0;
            OlmGetCursorPosition(&row, &column);
            // Line mode prints through standard output, which the tracked cursor does not
            // follow (it may stand at column 0 whatever was typed): there only the position
            // counts, or Backspace would never work.
            if (pos > 0 && (column > 0 || !fullScreen)) {
                --pos;
                buffer[pos] = '\0';
                length = pos;
                if (fullScreen) {
                    place();
                    OlmPrint(" ");
                    place();
                } else {
                    OlmWriteLine("\b \b");
                }
            }
            continue;
        }
        if (key.IsCharacter != 0 && key.Code == OLM_KEY_CODE_ENTER) {
            result = OLM_RESULT_KEY_ENTER;
            break;
        }
        if (key.IsCharacter != 0 && key.Code == OLM_KEY_CODE_TAB) {
            result = OLM_RESULT_KEY_TAB;
            break;
        }
        if (key.IsCharacter == 0 && key.Code == OLM_SCAN_RIGHT) {
            if (moves == 0) {
                result = OLM_RESULT_KEY_RIGHT;
                break;
            }
            if (fullScreen && pos < length) {
                ++pos;
                place();
            }
            continue;
        }
        if (key.IsCharacter == 0 && key.Code == OLM_SCAN_LEFT) {
            if (moves == 0) {
                result = OLM_RESULT_KEY_LEFT;
                break;
            }
            if (fullScreen && pos > 0) {
                --pos;
                place();
            }
            continue;
        }
        const int32_t ended = ExtendedResult(key);
        if (ended >= 0) {
            result = ended;
            break;
        }
        if (key.IsCharacter != 0 && pos < maxLength &&
            Admits(editorType, static_cast<char>(key.Code))) {
            const char c = static_cast<char>(key.Code);
            if (fullScreen) {
                place();
                OlmPrint("%c", c);
            } else {
                OlmWriteLine("%c", c);
            }
            buffer[pos++] = c;
            if (pos > length) {
                length = pos;
                buffer[length] = '\0';
            }
        }
    }
    if (fullScreen) OlmSetCursorVisible(visibility);
    return result;
}

int32_t OlmEditField(OLM_CONTROL* control) {
    if (control == nullptr) return OLM_RESULT_NO_CONTROL;
    const int32_t fg = OlmGetForegroundColor(), bg = OlmGetBackgroundColor();
    char before[OLM_CONTROL_TEXT_SIZE];
    std::memcpy(before, control->Text, sizeof before);
    OlmSetForegroundColor(control->FocusForeground);
    OlmSetBackgroundColor(control->FocusBackground);
    PutAt(control->Row, control->Column, Padded(control->Text, control->Width));
    control->Focus = 1;
    OlmSetCursorPosition(control->Row, control->Column);
    const EditorOfKind editor = EditorFor(control->Kind);
    const uint32_t flags = IsField(control->Kind) ? control->EditFlags : 0;
    control->Text[OLM_CONTROL_TEXT_SIZE - 1] = '\0';
    int32_t result =
        OlmEditLine(control->Text, control->Width, editor.editor, flags, editor.moves ? 1 : 0);
    if (std::strcmp(before, control->Text) != 0) control->Changed = 1;
    OlmSetForegroundColor(fg);
    OlmSetBackgroundColor(bg);
    return result;
}

int32_t OlmRunButton(OLM_CONTROL* control) {
    if (control == nullptr) return OLM_RESULT_NO_CONTROL;
    OlmSetCursorVisible(0);
    if (control->Focus == 0) {
        SwapColors(control);
        if (control->Draw != nullptr) control->Draw(control);
        control->Focus = 1;
    }
    for (;;) {
        OLM_KEY key{};
        OlmWaitForKeystroke(&key);
        if (key.IsCharacter != 0 && key.Code == OLM_KEY_CODE_ENTER) return OLM_RESULT_KEY_ENTER;
        if ((key.IsCharacter == 0 && key.Code == OLM_SCAN_RIGHT) ||
            (key.IsCharacter != 0 && key.Code == OLM_KEY_CODE_TAB)) {
            if (HasNeighbour(control, control->Right)) return OLM_RESULT_KEY_RIGHT;
            continue;
        }
        if (key.IsCharacter != 0) continue;
        switch (key.Code) {
            case OLM_SCAN_LEFT:
                if (HasNeighbour(control, control->Left)) return OLM_RESULT_KEY_LEFT;
                continue;
            case OLM_SCAN_DOWN:
                if (HasNeighbour(control, control->Down)) return OLM_RESULT_KEY_DOWN;
                continue;
            case OLM_SCAN_UP:
                if (HasNeighbour(control, control->Up)) return OLM_RESULT_KEY_UP;
                continue;
            case OLM_KEY_CODE_ESCAPE:
                return OLM_RESULT_KEY_ESCAPE;
            case OLM_SCAN_PAGE_UP:
                return OLM_RESULT_KEY_PAGE_UP;
            case OLM_SCAN_PAGE_DOWN:
                return OLM_RESULT_KEY_PAGE_DOWN;
            case OLM_SCAN_HOME:
                return OLM_RESULT_KEY_HOME;
            case OLM_SCAN_END:
                return OLM_RESULT_KEY_END;
            default:
                if (key.Code >= OLM_SCAN_F1 && key.Code <= OLM_SCAN_F10)
                    return OLM_RESULT_KEY_F1 + (key.Code - OLM_SCAN_F1);
                continue;
        }
    }
}

namespace {

OLM_CONTROL* NeighbourFor(OLM_CONTROL* c, int32_t result) {
    switch (result) {
        case OLM_RESULT_KEY_DOWN:
            return c->Down;
        case OLM_RESULT_KEY_UP:
            return c->Up;
        case OLM_RESULT_KEY_LEFT:
            return c->Left;
        case OLM_RESULT_KEY_RIGHT:
            return c->Right;
        default:
            return nullptr;
    }
}

OLM_CONTROL* KeyTarget(OLM_CONTROL* c, int32_t result) {
    if (result == OLM_RESULT_KEY_PAGE_DOWN) return c->Parent != nullptr ? c->Parent : c;
    if (result == OLM_RESULT_KEY_PAGE_UP) {
        OLM_CONTROL* target = c;
        int guard = 0;
        while (target->Parent != nullptr && target->Parent->Parent != c->Parent && ++guard < 64)
            target = target->Parent;
        return target;
    }
    return c;
}

// Moves the focus to the neighbour when the control lets it go; false when it stays.
bool MoveFocus(OLM_CONTROL** c, OLM_CONTROL* neighbour) {
    if (!HasNeighbour(*c, neighbour)) return false;
    (*c)->Leave(*c);
    if ((*c)->Focus == 0) *c = neighbour;
    return true;
}

}  // namespace

int32_t OlmRunDialog(OLM_CONTROL* control) {
    if (control == nullptr) return OLM_RESULT_NO_CONTROL;
    OLM_CONTROL* c = control;
    for (;;) {
        if (c->FocusHook1 != nullptr) c->FocusHook1(c);
        if (c->FocusHook2 != nullptr) c->FocusHook2(c);
        const bool button = c->Kind == OLM_CONTROL_BUTTON;
        const int32_t r = button ? OlmRunButton(c) : OlmEditField(c);
        if (r == OLM_RESULT_NO_CONTROL) return r;
        if (r == OLM_RESULT_KEY_DOWN || r == OLM_RESULT_KEY_UP || r == OLM_RESULT_KEY_LEFT ||
            r == OLM_RESULT_KEY_RIGHT) {
            MoveFocus(&c, NeighbourFor(c, r));
            continue;
        }
        const bool escapeHandled = c->OnEscape != nullptr && c->OnEscape != OlmNullCallback;
        const bool functionKey = r >= OLM_RESULT_KEY_F1 && r <= OLM_RESULT_KEY_F10;
        const bool navigationKey = r >= OLM_RESULT_KEY_HOME && r <= OLM_RESULT_KEY_PAGE_UP;
        if (!button) {
            if (r == OLM_RESULT_KEY_ENTER || r == OLM_RESULT_KEY_TAB) {
                const bool lone = c->Right == c && c->Down == c;
                if (c->EnterEnds != 0 || lone) {
                    c->Leave(c);
                    if (c->Focus == 0) c->OnEnter(c);
                    return r;
                }
                if (MoveFocus(&c, c->Right)) continue;
                MoveFocus(&c, c->Down);
                continue;
            }
            if (r == OLM_RESULT_KEY_ESCAPE) {
                if (!escapeHandled) continue;
                c->Leave(c);
                if (c->Focus == 0) c->OnEscape(c);
                return r;
            }
            if ((functionKey && escapeHandled) || navigationKey) {
                c->Leave(c);
                if (c->Focus == 0) {
                    OLM_CONTROL* target = KeyTarget(c, r);
                    target->OnKey(target, r);
                }
                return r;
            }
            continue;
        }
        if (r == OLM_RESULT_KEY_ENTER) {
            c->Leave(c);
            c->OnEnter(c);
            return r;
        }
        if (r == OLM_RESULT_KEY_ESCAPE) {
            if (!escapeHandled) continue;
            c->Leave(c);
            c->OnEscape(c);
            return r;
        }
        if (functionKey || navigationKey) {
            c->Leave(c);
            OLM_CONTROL* target = KeyTarget(c, r);
            target->OnKey(target, r);
            return r;
        }
    }
}

// ---- Message boxes ----------------------------------------------------------------------------

namespace {

struct ButtonLabel {
    const char* label;
    int32_t result;
};

struct BoxButtons {
    uint32_t type;
    std::vector<ButtonLabel> buttons;
};

const std::vector<ButtonLabel>& ButtonsOf(uint32_t type) {
    static const std::vector<BoxButtons> kBoxes = {
        {0, {{"    OK    ", OLM_DIALOG_OK}}},
        {1, {{"    OK    ", OLM_DIALOG_OK}, {"  CANCEL  ", OLM_DIALOG_CANCEL}}},
        {2, {{"    YES   ", OLM_DIALOG_YES}, {"    NO    ", OLM_DIALOG_NO}}},
        {3,
         {{"    YES   ", OLM_DIALOG_YES},
          {"    NO    ", OLM_DIALOG_NO},
          {"  CANCEL  ", OLM_DIALOG_CANCEL}}},
        {4, {{"  ABORT   ", OLM_DIALOG_ABORT}, {"  RETRY   ", OLM_DIALOG_RETRY}}},
        {5,
         {{"  ABORT   ", OLM_DIALOG_ABORT},
          {"  RETRY   ", OLM_DIALOG_RETRY},
          {"  CANCEL  ", OLM_DIALOG_CANCEL}}},
        {OLM_BOX_TEXT_INPUT, {{"    OK    ", OLM_DIALOG_OK}, {"  CANCEL  ", OLM_DIALOG_CANCEL}}},
        {OLM_BOX_DECIMAL_INPUT, {{"    OK    ", OLM_DIALOG_OK}, {"  CANCEL  ", OLM_DIALOG_CANCEL}}},
    };
    for (const BoxButtons& b : kBoxes)
        if (b.type == type) return b.buttons;
    return kBoxes[0].buttons;
}

void Link(OLM_CONTROL* from, OLM_CONTROL* right) {
    from->Right = right;
    right->Left = from;
}

}  // namespace

int32_t OlmRunMessageButtons(uint32_t boxType, uint8_t row, uint8_t column, uint8_t width,
                             int32_t foreground, int32_t background, char* textBuffer) {
    const bool input = boxType == OLM_BOX_TEXT_INPUT || boxType == OLM_BOX_DECIMAL_INPUT;
    const std::vector<ButtonLabel>& labels = ButtonsOf(boxType);
    std::vector<OLM_CONTROL> controls(labels.size() + (input ? 1 : 0));
    const uint32_t first =
        column + (width > 10 * labels.size() ? (width - 10 * labels.size()) / 2 : 0);
    const uint32_t buttonRow = input ? row + 2u : row;
    OLM_CONTROL* field = input ? &controls[0] : nullptr;
    OLM_CONTROL* buttons = input ? &controls[1] : &controls[0];
    for (size_t i = 0; i < labels.size(); ++i) {
        OLM_CONTROL* b = &buttons[i];
        OlmInitControl(b, OLM_CONTROL_BUTTON, 1);
        std::strcpy(b->Text, labels[i].label);
        b->Width = 10;
        b->Row = static_cast<uint8_t>(buttonRow);
        b->Column = static_cast<uint8_t>(first + 10 * i);
        b->Value = labels[i].result;
        b->NormalForeground = foreground;
        b->NormalBackground = background;
        b->OnEnter = EndWithDialogResult;
        b->OnEscape = EndWithCancel;
        if (i > 0) Link(&buttons[i - 1], b);
    }
    if (field != nullptr) {
        OlmInitControl(
            field, boxType == OLM_BOX_DECIMAL_INPUT ? OLM_CONTROL_DECIMAL : OLM_CONTROL_TEXT, 1);
        field->Row = row;
        field->Column = static_cast<uint8_t>(column + 1);
        field->Width = static_cast<uint8_t>(width > 2 ? width - 2 : 1);
        if (textBuffer != nullptr) {
            std::strncpy(field->Text, textBuffer, 79);
            field->Text[79] = '\0';
        }
        field->EditFlags = 1;
        field->NormalBackground = field->FocusBackground;
        field->OnEscape = EndWithCancel;
        field->Right = field->Down = &buttons[0];
        buttons[0].Left = buttons[0].Up = field;
        buttons[1].Up = field;
    }
    for (OLM_CONTROL& c : controls) c.Draw(&c);
    OlmRunDialog(&controls[0]);
    if (field != nullptr && textBuffer != nullptr && OlmGetDialogResult() == OLM_DIALOG_OK) {
        std::memcpy(textBuffer, field->Text, std::strlen(field->Text) + 1);
    }
    return OlmGetDialogResult();
}

int32_t OlmRunMessageBox(const char* text, uint32_t boxType, uint32_t colorKind, uint8_t input,
                         char* textBuffer) {
    if (text == nullptr) return 1;
    const OLM_COLOR_SCHEME* s = OlmGetColorScheme();
    const uint32_t rows = OlmGetScreenRows();
    const uint32_t maxLines = rows > 10 ? rows - 10 : 1;
    std::vector<std::vector<char>> storage;
    std::vector<char*> lines;
    try {
        storage.assign(maxLines, std::vector<char>(71, '\0'));
        for (auto& l : storage) lines.push_back(l.data());
    } catch (const std::bad_alloc&) {
        static bool reporting = false;
        PaxPrintDebugMessage(0x800000, "Error: Memory allocation for GUI object failed!\n");
        if (!reporting) {
            reporting = true;
            OlmShowError("Error: Memory allocation for GUI object failed!");
            reporting = false;
        }
        return 0;
    }
    uint32_t count = 0, widest = 0;
    OlmWrapText(text, lines.data(), &count, &widest, maxLines, 70);
    uint32_t w = widest;
    if (boxType == 3 || boxType == 5) {
        if (w < 30) w = 30;
    } else if (boxType == 0) {
        if (w < 10) w = 10;
    } else if (w < 20) {
        w = 20;
    }
    if (input != 0) w = 70;
    const int32_t fill = colorKind == 1 ? 4 : colorKind == 2 ? 6 : s->WindowBackground;
    OLM_COLOR_PAIR frame{s->FrameBackground, s->FrameForeground};
    int32_t textForeground = s->WindowForeground, textBackground = fill;
    OLM_WINDOW window{};
    window.Fill = 1;
    window.FillBackground = fill;
    window.FrameColors = &frame;
    window.Shadow = s->ShadowFlag;
    int32_t left = static_cast<int32_t>((80 - w) / 2) - 3;
    int32_t top = (static_cast<int32_t>(rows) - static_cast<int32_t>(count) - 7) / 2;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    int32_t right = 0, bottom = 0;
    if (s->InteriorFlag != 0) {
        right = left + static_cast<int32_t>(w) + 6;
        bottom = top + static_cast<int32_t>(count) + (input != 0 ? 9 : 7);
        textForeground = s->InteriorForeground;
        textBackground = s->InteriorBackground;
    } else {
        right = left + static_cast<int32_t>(w) + 4;
        bottom = top + static_cast<int32_t>(count) + (input != 0 ? 7 : 5);
    }
    window.PanelBackground = &textBackground;
    window.Top = static_cast<uint8_t>(top);
    window.Left = static_cast<uint8_t>(left);
    window.Bottom = static_cast<uint8_t>(bottom);
    window.Right = static_cast<uint8_t>(right);
    OlmDrawWindow(&window);
    const int32_t fg = OlmGetForegroundColor(), bg = OlmGetBackgroundColor();
    OlmSetForegroundColor(textForeground);
    OlmSetBackgroundColor(textBackground);
    for (uint32_t i = 0; i < count; ++i) PutAt(top + 2 + i, left + 2, lines[i]);
    OlmSetForegroundColor(fg);
    OlmSetBackgroundColor(bg);
    return OlmRunMessageButtons(
        boxType, static_cast<uint8_t>(top + count + 3), static_cast<uint8_t>(left + 2),
        static_cast<uint8_t>(right - left - 4), textForeground, textBackground, textBuffer);
}

namespace {

int32_t BoxOverSavedScreen(const char* text, uint32_t boxType, uint32_t colorKind, uint8_t input,
                           char* textBuffer) {
    OLM_SCREEN_CELL(*saved)[OLM_SCREEN_COLUMNS] = _OlmPopupScreen();
    OlmSaveScreen(saved);
    const int32_t fg = OlmGetForegroundColor(), bg = OlmGetBackgroundColor();
    const uint8_t visibility = OlmGetCursorVisibility();
    uint8_t row = 0, column = 0;
    OlmGetCursorPosition(&row, &column);
    int32_t result = OlmRunMessageBox(text, boxType, colorKind, input, textBuffer);
    OlmRestoreScreen(saved);
    OlmSetForegroundColor(fg);
    OlmSetBackgroundColor(bg);
    OlmSetCursorPosition(row, column);
    OlmSetCursorVisible(visibility);
    return result;
}

}  // namespace

int32_t OlmMessageBox(const char* text, uint32_t boxType, uint32_t colorKind) {
    if (text == nullptr) return 6;
    return BoxOverSavedScreen(text, boxType, colorKind, 0, nullptr);
}

int32_t OlmShowMessage(const char* format, ...) {
    char text[OLM_FORMAT_BUFFER];
    va_list args;
    va_start(args, format);
    _OlmFormatText(text, format, args);
    va_end(args);
    return OlmMessageBox(text, 0, 0);
}

int32_t OlmShowError(const char* format, ...) {
    char text[OLM_FORMAT_BUFFER];
    va_list args;
    va_start(args, format);
    _OlmFormatText(text, format, args);
    va_end(args);
    return OlmMessageBox(text, 0, 1);
}

char* OlmInputBox(const char* prompt, const char* initial, uint32_t mode, uint32_t colorKind) {
    static char entry[80];
    std::memset(entry, 0, sizeof entry);
    if (initial != nullptr) std::strncpy(entry, initial, 79);
    const uint32_t type = mode == 0 ? OLM_BOX_DECIMAL_INPUT : mode == 2 ? OLM_BOX_TEXT_INPUT : 0;
    int32_t result = BoxOverSavedScreen(prompt != nullptr ? prompt : "", type, colorKind,
                                        type != 0 ? 1 : 0, entry);
    if (result != OLM_DIALOG_OK) entry[0] = '\0';
    return entry;
}

// ---- Action code and focused control of the screens --------------------------------------------

namespace {

uint16_t g_actionCode = OLM_ACTION_NONE;
OLM_CONTROL* g_focusedControl = nullptr;

}  // namespace

uint16_t OlmGetActionCode() {
    return g_actionCode;
}

void OlmSetActionCode(uint16_t code) {
    g_actionCode = code;
}

OLM_CONTROL* OlmGetFocusedControl() {
    return g_focusedControl;
}

void OlmSetFocusedControl(OLM_CONTROL* control) {
    g_focusedControl = control;
}

// ---- Menus ------------------------------------------------------------------------------------

namespace {

uint32_t TextLength(const OLM_MENU_ITEM* item) {
    return static_cast<uint32_t>(item->Control->Value2);
}

int32_t ItemIndex(const OLM_MENU* menu, const OLM_CONTROL* control) {
    int32_t i = 0;
    for (const OLM_MENU_ITEM* item = menu->Items; item != nullptr; item = item->Next, ++i)
        if (item->Control == control) return i;
    return -1;
}

uint32_t PageItems(const OLM_MENU* menu) {
    return menu->Scrolls != 0 ? menu->PageSize : menu->ItemCount;
}

void DrawItem(const OLM_MENU* menu, OLM_MENU_ITEM* item, bool selected) {
    OLM_CONTROL* c = item->Control;
    if (c->Visible == 0) return;
    uint32_t width = c->Width;
    const uint32_t length = static_cast<uint32_t>(strnlen(c->Text, OLM_CONTROL_TEXT_SIZE - 1));
    if (length > width) width = length;
    if (c->Column + width > OLM_SCREEN_COLUMNS) width = OLM_SCREEN_COLUMNS - c->Column;
    std::string text = Padded(c->Text, width);
    text.resize(width);
    const int32_t fg = OlmGetForegroundColor(), bg = OlmGetBackgroundColor();
    if (selected) {
        OlmSetForegroundColor(c->FocusForeground);
        OlmSetBackgroundColor(c->FocusBackground);
        PutAt(c->Row, c->Column, text);
    } else {
        OlmSetForegroundColor(c->NormalForeground);
        OlmSetBackgroundColor(c->NormalBackground);
        PutAt(c->Row, c->Column, text);
        if (menu->HotKeysEnabled != 0 && item->HotKey != '\0') {
            for (size_t i = 0; i < text.size(); ++i) {
                if (OlmToUpper(text[i]) == OlmToUpper(item->HotKey)) {
                    OlmSetForegroundColor(OlmGetHotKeyForeground());
                    OlmSetBackgroundColor(OlmGetHotKeyBackground());
                    PutAt(c->Row, static_cast<uint32_t>(c->Column + i), std::string(1, text[i]));
                    break;
                }
            }
        }
    }
    OlmSetForegroundColor(fg);
    OlmSetBackgroundColor(bg);
}

void DrawScrollMarks(const OLM_MENU* menu) {
    const OLM_WINDOW& w = menu->Window;
    const bool firstVisible = menu->First == 0;
    const bool lastVisible = menu->First + PageItems(menu) >= menu->ItemCount;
    const char* top = firstVisible ? "---" : " /\\";
    const char* bottom = firstVisible ? " \\/" : lastVisible ? "---" : " \\/";
    const uint32_t column = w.Left - 1 + (w.Right - w.Left) / 2;
    const int32_t fg = OlmGetForegroundColor(), bg = OlmGetBackgroundColor();
    OlmSetForegroundColor(OlmGetWindowForeground());
    OlmSetBackgroundColor(OlmGetWindowBackground());
    PutAt(w.Top + 1u, column, top);
    PutAt(w.Bottom - 1u, column, bottom);
    OlmSetForegroundColor(fg);
    OlmSetBackgroundColor(bg);
}

void ShowDescription(const OLM_MENU* menu, const OLM_MENU_ITEM* item, bool erase) {
    if (item == nullptr || item->Description == nullptr) return;
    uint8_t row = 0, column = 0;
    OlmGetCursorPosition(&row, &column);
    const int32_t fg = OlmGetForegroundColor(), bg = OlmGetBackgroundColor();
    if (erase) {
        OlmSetForegroundColor(menu->ItemForeground);
        OlmSetBackgroundColor(menu->ItemBackground);
    } else {
        OlmSetForegroundColor(menu->DescriptionForeground);
        OlmSetBackgroundColor(menu->DescriptionBackground);
    }
    std::string text = erase ? std::string(std::strlen(item->Description), ' ') : item->Description;
    PutAt(menu->DescriptionRow, menu->DescriptionColumn, text);
    OlmSetForegroundColor(fg);
    OlmSetBackgroundColor(bg);
    OlmSetCursorPosition(row, column);
}

OLM_COLOR_PAIR* NewPair(int32_t background, int32_t foreground) {
    auto* pair =
        static_cast<OLM_COLOR_PAIR*>(PaxAllocateMemory(sizeof(OLM_COLOR_PAIR), __FILE__, __LINE__));
    if (pair != nullptr) *pair = {background, foreground};
    return pair;
}

}  // namespace

PaxStatus OlmInitMenu(OLM_MENU* menu) {
    if (menu == nullptr) return 1;
    std::memset(menu, 0, sizeof(*menu));
    const OLM_COLOR_SCHEME* s = OlmGetColorScheme();
    menu->FrameFlag = s->FrameFlag;
    menu->InteriorFlag = s->InteriorFlag;
    menu->ShadowFlag = s->ShadowFlag;
    menu->Centred = 1;
    menu->ItemForeground = menu->DescriptionForeground = s->WindowForeground;
    menu->ItemBackground = menu->DescriptionBackground = s->WindowBackground;
    const uint32_t rows = OlmGetScreenRows();
    menu->DescriptionRow = static_cast<uint8_t>(rows >= 2 ? rows - 2 : 0);
    menu->DescriptionColumn = 2;
    menu->FrameColors = NewPair(s->FrameBackground, s->FrameForeground);
    menu->InteriorColors = NewPair(s->InteriorBackground, s->InteriorForeground);
    if (menu->FrameColors == nullptr || menu->InteriorColors == nullptr) {
        PaxFreeAllocatedMemory(menu->FrameColors, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(menu->InteriorColors, __FILE__, __LINE__);
        menu->FrameColors = menu->InteriorColors = nullptr;
        return OlmMakeStatus(OLM_STATUS_ALLOCATION_FAILED);
    }
    return 0;
}

PaxStatus OlmFreeMenu(OLM_MENU* menu) {
    if (menu == nullptr) return 1;
    for (OLM_MENU_ITEM* item = menu->Items; item != nullptr;) {
        OLM_MENU_ITEM* next = item->Next;
        PaxFreeAllocatedMemory(item->Description, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(item->Control, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(item, __FILE__, __LINE__);
        item = next;
    }
    menu->Items = nullptr;
    menu->ItemCount = 0;
    menu->Selected = 0;
    PaxFreeAllocatedMemory(menu->FrameColors, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(menu->InteriorColors, __FILE__, __LINE__);
    menu->FrameColors = menu->InteriorColors = nullptr;
    return 0;
}

PaxStatus OlmAddMenuItem(OLM_MENU* menu, const char* text, uint8_t select, char hotKey,
                         uint32_t* index) {
    if (menu == nullptr || text == nullptr) return 1;
    auto* item =
        static_cast<OLM_MENU_ITEM*>(PaxAllocateMemory(sizeof(OLM_MENU_ITEM), __FILE__, __LINE__));
    auto* control =
        static_cast<OLM_CONTROL*>(PaxAllocateMemory(sizeof(OLM_CONTROL), __FILE__, __LINE__));
    if (item == nullptr || control == nullptr) {
        PaxFreeAllocatedMemory(item, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(control, __FILE__, __LINE__);
        return OlmMakeStatus(OLM_STATUS_ALLOCATION_FAILED);
    }
    OlmInitControl(control, OLM_CONTROL_BUTTON, 1);
    std::strncpy(control->Text, text, 79);
    control->Text[79] = '\0';
    const uint32_t length = static_cast<uint32_t>(std::strlen(control->Text));
    control->Width = static_cast<uint8_t>(length);
    control->Value = static_cast<int32_t>(menu->ItemCount);
    control->Value2 = static_cast<int32_t>(length);
    control->HotKey = hotKey;
    control->NormalForeground = menu->ItemForeground;
    control->NormalBackground = menu->ItemBackground;
    item->Control = control;
    item->HotKey = hotKey;
    OLM_MENU_ITEM** tail = &menu->Items;
    while (*tail != nullptr) tail = &(*tail)->Next;
    *tail = item;
    if (select != 0 && menu->ItemCount < 256)
        menu->Selected = static_cast<uint8_t>(menu->ItemCount);
    if (index != nullptr) *index = menu->ItemCount;
    ++menu->ItemCount;
    return 0;
}

OLM_MENU_ITEM* OlmGetMenuItem(const OLM_MENU* menu, uint32_t index) {
    if (menu == nullptr) return nullptr;
    OLM_MENU_ITEM* item = menu->Items;
    for (uint32_t i = 0; item != nullptr && i < index; ++i) item = item->Next;
    return item;
}

uint32_t OlmGetMenuItemCount(const OLM_MENU* menu) {
    return menu != nullptr ? menu->ItemCount : 0;
}

PaxStatus OlmGetMenuItemText(const OLM_MENU* menu, uint32_t index, char* text) {
    OLM_MENU_ITEM* item = OlmGetMenuItem(menu, index);
    if (item == nullptr || text == nullptr) return 1;
    std::memcpy(text, item->Control->Text, std::strlen(item->Control->Text) + 1);
    return 0;
}

PaxStatus OlmSetMenuItemDescription(OLM_MENU* menu, uint32_t index, const char* text) {
    OLM_MENU_ITEM* item = OlmGetMenuItem(menu, index);
    if (item == nullptr || text == nullptr) return 1;
    char* copy = static_cast<char*>(PaxAllocateMemory(80, __FILE__, __LINE__));
    if (copy == nullptr) return OlmMakeStatus(OLM_STATUS_ALLOCATION_FAILED);
    std::strncpy(copy, text, 79);
    PaxFreeAllocatedMemory(item->Description, __FILE__, __LINE__);
    item->Description = copy;
    return 0;
}

PaxStatus OlmDeleteMenuItem(OLM_MENU* menu, uint32_t index) {
    if (menu == nullptr || index >= menu->ItemCount) return 1;
    OLM_MENU_ITEM** link = &menu->Items;
    for (uint32_t i = 0; i < index; ++i) link = &(*link)->Next;
    OLM_MENU_ITEM* item = *link;
    *link = item->Next;
    PaxFreeAllocatedMemory(item->Description, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(item->Control, __FILE__, __LINE__);
    PaxFreeAllocatedMemory(item, __FILE__, __LINE__);
    --menu->ItemCount;
    return 0;
}

PaxStatus OlmAddMenuItems(OLM_MENU* menu, const OLM_MENU_ENTRY* entries, uint8_t withDescriptions) {
    if (menu == nullptr || entries == nullptr) return 1;
    for (const OLM_MENU_ENTRY* e = entries; e->Text != nullptr && std::strcmp(e->Text, "End") != 0;
         ++e) {
        if (e->HotKey != '\0' && e->HotKey != ' ') {
            for (const OLM_MENU_ENTRY* before = entries; before != e; ++before) {
                if (OlmToUpper(before->HotKey) == OlmToUpper(e->HotKey)) {
                    OlmShowMessage("Duplicated '%c' HotKey detected !!!", e->HotKey);
                    break;
                }
            }
        }
        uint32_t index = 0;
        PaxStatus status = OlmAddMenuItem(menu, e->Text, 0, e->HotKey, &index);
        if (status != 0) return status;
        if (withDescriptions != 0 && e->Description != nullptr) {
            status = OlmSetMenuItemDescription(menu, index, e->Description);
            if (status != 0) return status;
        }
    }
    return 0;
}

namespace {

PaxStatus AddHotKey(OLM_MENU* menu, OLM_MENU_HOTKEY_HANDLER handler, uint8_t code,
                    uint8_t character, void* userData) {
    if (menu == nullptr) return 1;
    if (menu->HotKeyCount >= OLM_MENU_HOTKEYS) return OlmMakeStatus(OLM_STATUS_OUT_OF_RANGE);
    menu->HotKeys[menu->HotKeyCount++] = {code, character, handler, userData};
    return 0;
}

}  // namespace

PaxStatus OlmAddMenuHotKey(OLM_MENU* menu, OLM_MENU_HOTKEY_HANDLER handler, uint8_t keyCode,
                           void* userData) {
    return AddHotKey(menu, handler, keyCode, 1, userData);
}

PaxStatus OlmAddMenuFunctionKey(OLM_MENU* menu, OLM_MENU_HOTKEY_HANDLER handler, uint8_t scanCode,
                                void* userData) {
    return AddHotKey(menu, handler, scanCode, 0, userData);
}

PaxStatus OlmSetMenuTitle(OLM_MENU* menu, const char* title) {
    if (menu == nullptr || title == nullptr) return 1;
    std::strncpy(menu->Title, title, 79);
    menu->Title[79] = '\0';
    return 0;
}

PaxStatus OlmSetMenuPageSize(OLM_MENU* menu, uint8_t pageSize, uint8_t minimumWidth) {
    if (menu == nullptr) return 1;
    menu->PageSize = pageSize;
    menu->MinimumWidth = minimumWidth;
    return 0;
}

PaxStatus OlmSetMenuSelection(OLM_MENU* menu, uint32_t index) {
    if (menu == nullptr || index >= menu->ItemCount || index > 255) return 1;
    menu->Selected = static_cast<uint8_t>(index);
    return 0;
}

PaxStatus OlmEnableMenuHotKeys(OLM_MENU* menu, uint8_t enabled) {
    if (menu == nullptr) return 1;
    menu->HotKeysEnabled = enabled;
    return 0;
}

PaxStatus OlmSetMenuDescriptionPosition(OLM_MENU* menu, uint8_t row, uint8_t column) {
    if (menu == nullptr) return 1;
    if (row >= OlmGetScreenRows() || column > 79) return OlmMakeStatus(OLM_STATUS_OUT_OF_RANGE);
    menu->DescriptionRow = row;
    menu->DescriptionColumn = column;
    return 0;
}

PaxStatus OlmSetMenuDescriptionColors(OLM_MENU* menu, int32_t foreground, int32_t background) {
    if (menu == nullptr || foreground < 0 || foreground > 15) return 1;
    menu->DescriptionForeground = foreground;
    if (background >= 0 && background <= 15) menu->DescriptionBackground = background;
    return 0;
}

PaxStatus OlmSetMenuColors(OLM_MENU* menu, uint8_t fullScreen, uint8_t useScheme,
                           int32_t background, int32_t foreground) {
    if (menu == nullptr) return 1;
    menu->FullScreen = fullScreen;
    if (fullScreen != 0) menu->ShadowFlag = 0;
    if (useScheme != 0) {
        menu->ItemForeground = OlmGetWindowForeground();
        menu->ItemBackground = OlmGetWindowBackground();
    } else {
        menu->ItemForeground = foreground;
        menu->ItemBackground = background;
    }
    for (OLM_MENU_ITEM* item = menu->Items; item != nullptr; item = item->Next) {
        item->Control->NormalForeground = menu->ItemForeground;
        item->Control->NormalBackground = menu->ItemBackground;
    }
    return 0;
}

PaxStatus OlmSetMenuFrame(OLM_MENU* menu, uint8_t flag, int32_t foreground, int32_t background) {
    if (menu == nullptr || menu->FrameColors == nullptr) return 1;
    menu->FrameFlag = flag;
    if (flag != 0) {
        menu->FrameColors->Foreground = foreground == 255 ? OlmGetFrameForeground() : foreground;
        menu->FrameColors->Background = background == 255 ? OlmGetFrameBackground() : background;
    }
    return 0;
}

PaxStatus OlmSetMenuInterior(OLM_MENU* menu, uint8_t flag, int32_t foreground, int32_t background) {
    if (menu == nullptr || menu->InteriorColors == nullptr) return 1;
    menu->InteriorFlag = flag;
    if (flag != 0) {
        menu->InteriorColors->Foreground =
            foreground == 255 ? OlmGetInteriorForeground() : foreground;
        menu->InteriorColors->Background =
            background == 255 ? OlmGetInteriorBackground() : background;
    }
    return 0;
}

PaxStatus OlmLayoutMenu(OLM_MENU* menu) {
    if (menu == nullptr) return 1;
    const uint32_t rows = OlmGetScreenRows();
    const uint32_t count =
        menu->ItemCount < OLM_MENU_MAX_ITEMS ? menu->ItemCount : OLM_MENU_MAX_ITEMS;
    uint32_t w = 0;
    for (OLM_MENU_ITEM* item = menu->Items; item != nullptr; item = item->Next)
        w = std::max(w, TextLength(item));
    const uint32_t titleLength = static_cast<uint32_t>(std::strlen(menu->Title));
    if (titleLength > 0 && titleLength >= w) w = titleLength + 2;
    if (w > 79) w = 79;
    menu->Scrolls = menu->PageSize != 0 && count > 1 && menu->PageSize < count - 1 ? 1 : 0;
    if (menu->Scrolls == 0) menu->First = 0;
    uint32_t h = menu->Scrolls != 0 ? menu->PageSize : count;
    uint32_t itemColumn = 0, itemRow = 0;
    const bool panel = menu->FrameFlag != 0 && menu->InteriorFlag != 0 && menu->FullScreen == 0;
    OLM_WINDOW& win = menu->Window;
    std::memset(&win, 0, sizeof win);
    if (menu->FullScreen != 0) {
        OlmClearScreen();
        win.Bottom = static_cast<uint8_t>(rows - 1);
        win.Right = 79;
        win.Fill = 1;
        win.FillBackground = menu->ItemBackground;
        win.FrameColors = menu->FrameColors;
        if (menu->FrameFlag != 0) OlmDrawWindow(&win);
        itemColumn = menu->Centred != 0 ? (80 - w) / 2 : menu->Column;
        itemRow = menu->Centred != 0 ? (rows > count ? (rows - count) / 2 : 0) : menu->Row;
    } else {
        w = std::max(w, static_cast<uint32_t>(menu->MinimumWidth));
        if (menu->FrameFlag != 0) {
            w += 2;
            h += 2;
            if (menu->InteriorFlag != 0) {
                w += 2;
                h += 2;
            }
        }
        w = std::min(w, 79u);
        h = std::min(h, rows);
        if (menu->ShadowFlag == 0) {
            if (w > 0) --w;
            if (h > 0) --h;
        }
        if (menu->Scrolls != 0) h += menu->FrameFlag != 0 ? 2 : 4;
        int32_t left = menu->Column, top = menu->Row;
        if (menu->Centred != 0) {
            left = (80 - static_cast<int32_t>(w)) / 2;
            top = (static_cast<int32_t>(rows) - static_cast<int32_t>(h) - menu->ReservedRows) / 2;
            if (top < 0 || menu->ReservedRows == 0)
                top = (static_cast<int32_t>(rows) - static_cast<int32_t>(h)) / 2;
            if (menu->Scrolls != 0) --top;
            if (top < 0) top = 0;
            if (left < 0) left = 0;
        }
        win.Top = static_cast<uint8_t>(top);
        win.Left = static_cast<uint8_t>(left);
        win.Right = static_cast<uint8_t>(std::min<uint32_t>(left + w, 255));
        win.Bottom = static_cast<uint8_t>(std::min<uint32_t>(top + h, 255));
        win.Fill = 1;
        win.FillBackground = menu->ItemBackground;
        win.Shadow = menu->ShadowFlag;
        win.Title = menu->Title[0] != '\0' ? menu->Title : nullptr;
        win.FrameColors = menu->FrameColors;
        win.PanelBackground = panel ? &menu->InteriorColors->Background : nullptr;
        if (menu->FrameFlag != 0) OlmDrawWindow(&win);
        itemColumn = static_cast<uint32_t>(left) + (panel ? 2 : 1);
        itemRow = static_cast<uint32_t>(top) + (panel ? 2 : 1) + (menu->Scrolls != 0 ? 1 : 0);
    }
    const uint32_t page = PageItems(menu);
    OLM_MENU_ITEM* previous = nullptr;
    uint32_t i = 0;
    for (OLM_MENU_ITEM* item = menu->Items; item != nullptr && i < count; item = item->Next, ++i) {
        OLM_CONTROL* c = item->Control;
        if (panel) {
            c->NormalForeground = menu->InteriorColors->Foreground;
            c->NormalBackground = menu->InteriorColors->Background;
        } else {
            c->NormalForeground = menu->ItemForeground;
            c->NormalBackground = menu->ItemBackground;
        }
        c->Up = previous != nullptr ? previous->Control : c;
        c->Down = c;
        if (previous != nullptr) previous->Control->Down = c;
        c->Value = static_cast<int32_t>(i);
        c->OnEnter = EndWithDialogResult;
        const bool visible = i >= menu->First && i < menu->First + page;
        c->Visible = visible ? 1 : 0;
        if (item->AutoPlaced != 0 || (c->Row == 0 && c->Column == 0)) {
            item->AutoPlaced = 1;
            c->Column = static_cast<uint8_t>(itemColumn);
            c->Row = static_cast<uint8_t>(itemRow + (visible ? i - menu->First : 0));
        }
        if (visible) DrawItem(menu, item, false);
        previous = item;
    }
    if (menu->Scrolls != 0) DrawScrollMarks(menu);
    return 0;
}

uint8_t OlmMenuSelect(OLM_MENU* menu) {
    if (menu == nullptr) return OLM_MENU_ESCAPE;
    uint32_t current = menu->Selected < menu->ItemCount ? menu->Selected : 0;
    OLM_MENU_ITEM* item = OlmGetMenuItem(menu, current);
    if (item == nullptr) {
        PaxPrintDebugMessage(0x800000, "Error: Current selection item is invalid!\n");
        return OLM_MENU_ESCAPE;
    }
    const uint32_t page = PageItems(menu);
    auto showPage = [&](uint32_t first) {
        menu->First = first;
        OlmLayoutMenu(menu);
    };
    // Only a menu that scrolls moves its page: one whose page size is not below count - 1 shows
    // every item, and moving its page would hide the first ones.
    if (menu->Scrolls != 0 && current >= page) showPage(current - page + 1);
    OlmSetCursorVisible(0);
    ShowDescription(menu, item, false);
    DrawItem(menu, item, true);
    auto moveTo = [&](uint32_t target, bool pageEndsThere) {
        if (target == current || target >= menu->ItemCount) return;
        OLM_MENU_ITEM* next = OlmGetMenuItem(menu, target);
        ShowDescription(menu, item, true);
        DrawItem(menu, item, false);
        if (menu->Scrolls != 0 && (target < menu->First || target >= menu->First + page))
            showPage(pageEndsThere ? target - page + 1 : target);
        current = target;
        item = next;
        ShowDescription(menu, item, false);
        DrawItem(menu, item, true);
    };
    const uint32_t step = menu->Scrolls != 0 ? page - 1u : menu->ItemCount - 1u;
    for (;;) {
        OLM_KEY key{};
        OlmWaitForKeystroke(&key);
        if (key.IsCharacter == 0 && (key.Code == OLM_SCAN_RIGHT || key.Code == OLM_SCAN_LEFT)) {
            OLM_CONTROL* c = item->Control;
            OLM_CONTROL* n = key.Code == OLM_SCAN_RIGHT ? c->Right : c->Left;
            if (HasNeighbour(c, n)) {
                const int32_t target = ItemIndex(menu, n);
                if (target >= 0) moveTo(static_cast<uint32_t>(target), key.Code == OLM_SCAN_RIGHT);
            }
            continue;
        }
        if (key.IsCharacter == 0 && key.Code == OLM_SCAN_DOWN) {
            moveTo(current + 1, true);
            continue;
        }
        if (key.IsCharacter == 0 && key.Code == OLM_SCAN_UP) {
            if (current > 0) moveTo(current - 1, false);
            continue;
        }
        if (key.IsCharacter == 0 && key.Code == OLM_SCAN_PAGE_DOWN) {
            moveTo(std::min(current + step, menu->ItemCount - 1), true);
            continue;
        }
        if (key.IsCharacter == 0 && key.Code == OLM_SCAN_PAGE_UP) {
            moveTo(current > step ? current - step : 0, false);
            continue;
        }
        if (key.IsCharacter != 0 && key.Code == OLM_KEY_CODE_ENTER) {
            ShowDescription(menu, item, true);
            return static_cast<uint8_t>(item->Control->Value);
        }
        bool handled = false;
        for (uint32_t h = 0; h < menu->HotKeyCount; ++h) {
            const OLM_MENU_HOTKEY& hk = menu->HotKeys[h];
            if (hk.IsCharacter != key.IsCharacter || OlmToUpper(static_cast<char>(hk.KeyCode)) !=
                                                         OlmToUpper(static_cast<char>(key.Code)))
                continue;
            if (hk.Handler != nullptr)
                hk.Handler(hk.UserData, static_cast<uint32_t>(item->Control->Value));
            handled = true;
            break;
        }
        if (handled) {
            if (menu->Exit != 0) {
                // Cleared for the next run of the same menu, which would otherwise end on the
                // first hot key whose handler leaves the flag alone.
                menu->Exit = 0;
                return OLM_MENU_ESCAPE;
            }
            continue;
        }
        if (key.IsCharacter == 0 && key.Code == OLM_KEY_CODE_ESCAPE) return OLM_MENU_ESCAPE;
        if (key.IsCharacter == 0 && key.Code == OLM_SCAN_INSERT) return OLM_MENU_INSERT;
        if (key.IsCharacter != 0 && menu->HotKeysEnabled != 0) {
            for (OLM_MENU_ITEM* it = menu->Items; it != nullptr; it = it->Next) {
                if (it->HotKey != '\0' &&
                    OlmToUpper(it->HotKey) == OlmToUpper(static_cast<char>(key.Code))) {
                    ShowDescription(menu, item, true);
                    return static_cast<uint8_t>(it->Control->Value);
                }
            }
        }
    }
}

PaxStatus OlmRunMenu(OLM_MENU* menu, uint8_t* selection) {
    if (menu == nullptr || selection == nullptr) return 1;
    if (*selection < menu->ItemCount) menu->Selected = *selection;
    menu->Bar = 0;
    menu->First = 0;
    OlmLayoutMenu(menu);
    *selection = OlmMenuSelect(menu);
    return 0;
}

PaxStatus OlmRunMenuBar(OLM_MENU* menu, uint8_t* selection) {
    if (menu == nullptr || selection == nullptr) return 1;
    const OLM_COLOR_SCHEME* s = OlmGetColorScheme();
    const uint32_t row = s->DesktopFrameFlag != 0 ? 1 : 0;
    menu->Bar = 1;
    menu->PageSize = 0;
    menu->Scrolls = 0;
    menu->First = 0;
    if (menu->InteriorFlag != 0) {
        const int32_t bg = OlmGetBackgroundColor();
        OlmSetBackgroundColor(menu->InteriorColors->Background);
        if (s->DesktopFrameFlag != 0)
            PutAt(row, 1, std::string(78, ' '));
        else
            PutAt(row, 0, std::string(80, ' '));
        OlmSetBackgroundColor(bg);
    }
    uint32_t column = 1, i = 0;
    OLM_MENU_ITEM* previous = nullptr;
    for (OLM_MENU_ITEM* item = menu->Items; item != nullptr && i < 50; item = item->Next, ++i) {
        OLM_CONTROL* c = item->Control;
        c->Row = static_cast<uint8_t>(row);
        c->Column = static_cast<uint8_t>(column);
        c->Value = static_cast<int32_t>(i);
        c->Visible = 1;
        c->Left = previous != nullptr ? previous->Control : c;
        c->Right = c->Up = c->Down = c;
        if (previous != nullptr) previous->Control->Right = c;
        column += TextLength(item) + 2;
        DrawItem(menu, item, false);
        previous = item;
    }
    *selection = OlmMenuSelect(menu);
    return 0;
}

namespace {

// The panel below a menu in which its items' descriptions are shown, three rows kept free for it.
void DescriptionPanel(OLM_MENU* menu, const char* title) {
    const uint32_t b = OlmGetBottomRow();
    OlmSetMenuDescriptionPosition(menu, static_cast<uint8_t>(b - 2), 3);
    OLM_WINDOW w{};
    w.Left = 2;
    w.Right = 78;
    w.Top = static_cast<uint8_t>(b - 3);
    w.Bottom = static_cast<uint8_t>(b - 1);
    w.UseScheme = 1;
    w.Title = title;
    OlmDrawWindow(&w);
    menu->ReservedRows = 3;
}

}  // namespace

PaxStatus OlmActionMenu(OLM_MENU* menu, const char* title, const OLM_MENU_ENTRY* entries,
                        uint8_t* selection, uint8_t withDescriptions) {
    if (menu == nullptr || entries == nullptr || selection == nullptr) return 1;
    // The menu is set up before the description panel and the frame colour are applied to it:
    // set up afterwards, it would clear the description position, the reserved rows and the
    // frame colour again.
    PaxStatus status = OlmInitMenu(menu);
    if (status != 0) return status;
    OlmEnableMenuHotKeys(menu, 1);
    if (withDescriptions != 0) {
        OlmPrepareScreen();
        DescriptionPanel(menu, "[Action Description]");
    } else {
        menu->FrameColors->Background = 0;
    }
    if (title != nullptr) OlmSetMenuTitle(menu, title);
    status = OlmAddMenuItems(menu, entries, withDescriptions);
    OlmSetMenuSelection(menu, *selection);
    uint8_t result = *selection;
    OlmRunMenu(menu, &result);
    OlmFreeMenu(menu);
    *selection = result;
    if (result == OLM_MENU_INSERT) OlmRepaintScreen();
    return status;
}

// ---- File browser -----------------------------------------------------------------------------

namespace {

struct BrowserMenuState {
    OLM_MENU* menu;
    bool manual;
};

void ManualEntryKey(void* userData, uint32_t) {
    auto* state = static_cast<BrowserMenuState*>(userData);
    state->manual = true;
    state->menu->Exit = 1;
}

// The listing as a menu; the chosen entry's index, or 255.
uint8_t FileMenu(const OLM_DIR_ENTRY* listing, uint32_t count, const char* title,
                 const std::string& directory, bool noControls, bool* manual) {
    OlmPrepareScreen();
    OLM_MENU menu;
    if (OlmInitMenu(&menu) != 0) return OLM_MENU_ESCAPE;
    OlmSetMenuPageSize(&menu, 16, 30);
    OlmSetMenuTitle(&menu, title);
    BrowserMenuState state{&menu, false};
    if (!noControls) OlmAddMenuFunctionKey(&menu, ManualEntryKey, OLM_SCAN_F1 + 7, &state);
    DescriptionPanel(&menu,
                     noControls ? "[Current Directory]" : "[Current Directory and Controls]");
    char description[OLM_FORMAT_BUFFER];
    if (noControls)
        std::snprintf(description, sizeof description, "%.1499s", directory.c_str());
    else
        std::snprintf(description, sizeof description, "[F8] Manual Entry  %.1480s",
                      directory.c_str());
    const uint32_t shown = std::min<uint32_t>(count, 254);
    for (uint32_t i = 0; i < shown; ++i) {
        uint32_t index = 0;
        if (OlmAddMenuItem(&menu, listing[i].Name, i == 0 ? 1 : 0, '\0', &index) != 0) break;
        OlmSetMenuItemDescription(&menu, index, description);
    }
    uint8_t selection = 0;
    OlmRunMenu(&menu, &selection);
    OlmFreeMenu(&menu);
    *manual = state.manual;
    return selection;
}

// A path in the Windows form gets backslashes; a native path keeps its separators.
void WindowsSeparators(char* path) {
    if (std::strlen(path) >= 2 && path[1] == ':') OlmConvertPathSeparators(path);
}

}  // namespace

const char* OlmBrowseFile(const char* title, uint32_t filterIndex, uint32_t sortIndex,
                          const char* const* patterns, uint8_t enterDirectories,
                          uint8_t restoreScreen, uint8_t noControls) {
    static char result[OLM_MAX_PATH + 1024 + 1];
    std::unique_ptr<OLM_SCREEN_CELL[][OLM_SCREEN_COLUMNS]> saved(
        new (std::nothrow) OLM_SCREEN_CELL[OLM_SCREEN_ROWS_MAX][OLM_SCREEN_COLUMNS]);
    if (saved != nullptr) OlmSaveScreen(saved.get());
    const std::string start = OlmGetCurrentDirectory();
    static const char* const kEverythingButDot[] = {"!.", nullptr};
    if (patterns == nullptr) patterns = kEverythingButDot;
    const char* menuTitle = title != nullptr && title[0] != '\0' ? title : "[ Open File... ]";
    bool found = false, manual = false;
    for (;;) {
        OLM_DIR_ENTRY* listing = nullptr;
        const uint32_t count =
            OlmReadDirectorySorted(".", &listing, filterIndex, sortIndex, patterns);
        if (count == 0 || listing == nullptr) break;
        const std::string directory = OlmGetCurrentDirectory();
        const uint8_t chosen =
            FileMenu(listing, count, menuTitle, directory, noControls != 0, &manual);
        if (chosen >= count || chosen >= OLM_MENU_INSERT) {
            OlmFreeDirectoryList(listing, count);
            break;
        }
        const std::string name = listing[chosen].Name;
        const bool directoryChosen = listing[chosen].Kind == OLM_ENTRY_DIRECTORY;
        OlmFreeDirectoryList(listing, count);
        if (directoryChosen && enterDirectories != 0) {
            std::string path = directory + name;
            if (path.size() >= 1024 || OlmChangeDirectory(path.data()) != 0) break;
            OlmShowTextWindow("Scanning Directory...", 0, 0, 255, 255);
            continue;
        }
        std::snprintf(result, sizeof result, "%s%s", directory.c_str(), name.c_str());
        found = true;
        break;
    }
    std::string back = start;
    if (!back.empty()) OlmChangeDirectory(back.data());
    if (found) WindowsSeparators(result);
    if (manual) {
        const char* entry = OlmInputBox(menuTitle, "", 2, 0);
        found = entry[0] != '\0';
        if (found) std::snprintf(result, sizeof result, "%s", entry);
    }
    if (restoreScreen != 0 && saved != nullptr) OlmRestoreScreen(saved.get());
    return found ? result : nullptr;
}

// ---- Control-grid helpers ---------------------------------------------------------------------

PaxStatus OlmRepaintScreen() {
    std::unique_ptr<OLM_SCREEN_CELL[][OLM_SCREEN_COLUMNS]> copy(
        new (std::nothrow) OLM_SCREEN_CELL[OLM_SCREEN_ROWS_MAX][OLM_SCREEN_COLUMNS]);
    if (copy == nullptr) return OlmMakeStatus(OLM_STATUS_ALLOCATION_FAILED);
    OlmSaveScreen(copy.get());
    const int32_t fg = OlmGetForegroundColor(), bg = OlmGetBackgroundColor();
    OlmRestoreScreen(copy.get());
    OlmSetForegroundColor(fg);
    OlmSetBackgroundColor(bg);
    return 0;
}

PaxStatus OlmLinkFields(OLM_CONTROL* first, OLM_CONTROL* second, uint8_t vertical) {
    if (first == nullptr || second == nullptr) return 1;
    if (vertical != 0) {
        first->Down = second;
        second->Up = first;
    } else {
        first->Right = second;
        second->Left = first;
    }
    return 0;
}

PaxStatus OlmArrangeFieldGrid(OLM_MENU* menu, uint8_t columnWidth, const uint8_t* layout) {
    if (menu == nullptr || layout == nullptr) return 1;
    constexpr uint32_t kSlots = 20;
    uint32_t columns = 0;
    for (const uint8_t* p = layout; p[0] != 255; p += 2)
        columns = std::max<uint32_t>(columns, p[1]);
    if (columns == 0) return 0;
    std::vector<std::vector<uint8_t>> grid(columns, std::vector<uint8_t>(kSlots, 255));
    std::vector<uint32_t> filled(columns, 0);
    for (const uint8_t* p = layout; p[0] != 255; p += 2) {
        if (p[1] == 0) continue;
        const uint32_t column = p[1] - 1u;
        if (filled[column] < kSlots) grid[column][filled[column]++] = p[0];
    }
    // A missing item is reported once, by the horizontal ring; the vertical pass passes over it.
    auto control = [&](uint8_t index, bool report) -> OLM_CONTROL* {
        OLM_MENU_ITEM* item = OlmGetMenuItem(menu, index);
        if (item == nullptr) {
            if (report)
                PaxPrintDebugMessage(0x800000,
                                     "Error: Invalid reference to one of the control points!\n");
            return nullptr;
        }
        item->AutoPlaced = 0;
        return item->Control;
    };
    // The horizontal ring: slot by slot, column by column.
    std::vector<OLM_CONTROL*> ring;
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        for (uint32_t c = 0; c < columns; ++c) {
            const uint8_t index = grid[c][slot];
            if (index == 255 || index == 254) continue;
            if (OLM_CONTROL* ctl = control(index, true)) ring.push_back(ctl);
        }
    }
    for (size_t i = 0; i < ring.size(); ++i) {
        ring[i]->Left = ring[(i + ring.size() - 1) % ring.size()];
        ring[i]->Right = ring[(i + 1) % ring.size()];
    }
    // The vertical rings and the places, column by column.
    for (uint32_t c = 0; c < columns; ++c) {
        std::vector<OLM_CONTROL*> column;
        uint32_t row = menu->Row + 1u;
        for (uint32_t slot = 0; slot < kSlots; ++slot) {
            const uint8_t index = grid[c][slot];
            if (index == 255) continue;
            if (index == 254) {
                ++row;
                continue;
            }
            OLM_CONTROL* ctl = control(index, false);
            if (ctl == nullptr) continue;
            ctl->Column = static_cast<uint8_t>(menu->Column + columnWidth * c + 1);
            ctl->Row = static_cast<uint8_t>(row++);
            column.push_back(ctl);
        }
        for (size_t i = 0; i < column.size(); ++i) {
            column[i]->Up = column[(i + column.size() - 1) % column.size()];
            column[i]->Down = column[(i + 1) % column.size()];
        }
    }
    return 0;
}

// ---- Hex and binary value editor --------------------------------------------------------------

namespace {

char g_binaryText[40];

bool IsUpperHex(const char* text) {
    for (const char* p = text; *p != '\0'; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F'))) return false;
    return true;
}

void UpperHex(char* text) {
    for (char* p = text; *p != '\0'; ++p)
        if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
}

struct SavedScreen {
    std::unique_ptr<OLM_SCREEN_CELL[][OLM_SCREEN_COLUMNS]> cells{
        new (std::nothrow) OLM_SCREEN_CELL[OLM_SCREEN_ROWS_MAX][OLM_SCREEN_COLUMNS]};
    int32_t foreground = OlmGetForegroundColor(), background = OlmGetBackgroundColor();
    uint8_t row = 0, column = 0;
    SavedScreen() {
        if (cells != nullptr) OlmSaveScreen(cells.get());
        OlmGetCursorPosition(&row, &column);
    }
    ~SavedScreen() {
        if (cells != nullptr) OlmRestoreScreen(cells.get());
        OlmSetForegroundColor(foreground);
        OlmSetBackgroundColor(background);
        OlmSetCursorPosition(row, column);
    }
};

void QuitWithoutSaving(OLM_CONTROL* control) {
    OlmSetActionCode(OLM_ACTION_QUIT);
    if (control->Leave != nullptr) control->Leave(control);
}

void DrawFrame(uint32_t top, uint32_t left, uint32_t bottom, uint32_t right) {
    OLM_WINDOW w{};
    w.Top = static_cast<uint8_t>(top);
    w.Left = static_cast<uint8_t>(left);
    w.Bottom = static_cast<uint8_t>(bottom);
    w.Right = static_cast<uint8_t>(right);
    w.UseScheme = 1;
    OlmDrawWindow(&w);
}

// A one-line editor in a frame of three rows at the cursor; 1 when kept, 0 on Escape.
uint8_t EditInSmallFrame(char* text, uint32_t width, int32_t kind, bool (*valid)(const char*)) {
    SavedScreen saved;
    uint8_t r = 0, c = 0;
    OlmGetCursorPosition(&r, &c);
    const uint32_t rows = OlmGetScreenRows();
    // Moved left to end by column 79; and up when its rows would pass the last one, since a
    // window there is not drawn and the field not shown, so that the user would type blind.
    if (c + width + 1 > 79) c = static_cast<uint8_t>(78 - width);
    if (r + 2u >= rows) r = static_cast<uint8_t>(rows - 3);
    OLM_CONTROL field;
    OlmInitControl(&field, kind, 1);
    field.Width = static_cast<uint8_t>(width);
    field.Row = static_cast<uint8_t>(r + 1);
    field.Column = static_cast<uint8_t>(c + 1);
    std::strncpy(field.Text, text, 79);
    field.Text[79] = '\0';
    field.OnEscape = QuitWithoutSaving;
    DrawFrame(r, c, r + 2u, c + width + 1u);
    // Escape too ends the edit only once the text is valid: characters the field does not admit
    // can come only with the caller's text, and stay until the user replaces them. Each run
    // starts afresh, so that Enter after such an Escape keeps the mended text.
    for (;;) {
        field.Draw(&field);
        OlmSetActionCode(OLM_ACTION_NONE);
        OlmRunDialog(&field);
        if (kind != OLM_CONTROL_BITS_MOVES) UpperHex(field.Text);
        if (valid(field.Text)) break;
    }
    if (OlmGetActionCode() == OLM_ACTION_QUIT) {
        OlmSetActionCode(OLM_ACTION_NONE);
        return 0;
    }
    std::memcpy(text, field.Text, std::strlen(field.Text) + 1);
    return 1;
}

bool OnlyBits(const char* text) {
    for (const char* p = text; *p != '\0'; ++p)
        if (*p != '0' && *p != '1') return false;
    return true;
}

// A binary field of the editor: its digit's position from the right in Value2, the hexadecimal
// field as owner, its index (1 to L) in Value.
void EditBinaryField(OLM_CONTROL* control) {
    OLM_CONTROL* hex = static_cast<OLM_CONTROL*>(control->Owner);
    char bits[OLM_CONTROL_TEXT_SIZE];
    std::memcpy(bits, control->Text, sizeof bits);
    if (EditInSmallFrame(bits, control->Width, OLM_CONTROL_BITS_MOVES, OnlyBits) != 0) {
        std::memcpy(control->Text, bits, sizeof bits);
        OlmSetActionCode(static_cast<uint16_t>(control->Value));
    }
    const int32_t at = static_cast<int32_t>(std::strlen(hex->Text)) - 1 - control->Value2;
    if (at >= 0) {
        const uint32_t digit = OlmBinaryTextToValue(control->Text) & 0xF;
        const bool lower = hex->Text[0] >= 'a' && hex->Text[0] <= 'z';
        hex->Text[at] =
            static_cast<char>(digit < 10 ? '0' + digit : (lower ? 'a' : 'A') + digit - 10);
    }
}

uint8_t EditHexValue(char* text, uint32_t digits, int32_t kind) {
    if (text == nullptr) return 0;
    if (digits > 8) return OlmEditHexText(text, digits);
    SavedScreen saved;
    const uint32_t length = static_cast<uint32_t>(strnlen(text, 8));
    const uint32_t w = 5 * length + 5;
    const uint32_t rows = OlmGetScreenRows();
    uint8_t r = 0, c = 0;
    OlmGetCursorPosition(&r, &c);
    if (c + w + 7 >= 80) c = static_cast<uint8_t>(78 - w);
    if (r + 6u >= rows) r = static_cast<uint8_t>(rows - 7);
    std::vector<OLM_CONTROL> fields(length + 1);
    OLM_CONTROL* hex = &fields[0];
    OlmInitControl(hex, kind, 1);
    hex->Width = static_cast<uint8_t>(digits);
    hex->Row = static_cast<uint8_t>(r + 1);
    hex->Column = static_cast<uint8_t>(c + 6);
    std::memcpy(hex->Text, text, length);
    hex->Text[length] = '\0';
    hex->EnterEnds = 1;
    hex->OnEscape = QuitWithoutSaving;
    for (uint32_t k = 1; k <= length; ++k) {
        OLM_CONTROL* b = &fields[k];
        OlmInitControl(b, OLM_CONTROL_BUTTON, 1);
        b->Width = 4;
        b->Row = static_cast<uint8_t>(r + 2);
        b->Column = static_cast<uint8_t>(c + 6 + 5 * (k - 1));
        b->Value = static_cast<int32_t>(k);
        b->Value2 = static_cast<int32_t>(length - k);
        b->Owner = hex;
        b->Up = hex;
        b->Right = &fields[k == length ? 1 : k + 1];
        b->Left = &fields[k == 1 ? length : k - 1];
        b->OnEnter = EditBinaryField;
        b->OnEscape = QuitWithoutSaving;
    }
    if (length > 0) hex->Down = &fields[1];
    const uint32_t inner = w < 16 ? 17 : std::max<uint32_t>(w, 17);
    DrawFrame(r, c, r + 6u, c + inner + 1u);
    PutAt(r + 1u, c + 1u, "Hex: ");
    PutAt(r + 2u, c + 1u, "Bin: ");
    PutAt(r + 3u, c + 1u, "Bit# ");
    std::string numbers;
    for (uint32_t k = 0; k < length; ++k) {
        char entry[8];
        std::snprintf(entry, sizeof entry, "  %.2u ", 4 * (length - 1 - k));
        numbers += entry;
    }
    PutAt(r + 3u, c + 6u, numbers);
    PutAt(r + 5u, c + 1u,
          w <= 24   ? "ENT=save ESC=quit"
          : w <= 39 ? "[ENTER]=save   [ESC]=quit"
                    : "[ENTER] on hex=save  [ESC]=quit no save");
    OlmSetActionCode(OLM_ACTION_NONE);
    for (;;) {
        const uint32_t value = static_cast<uint32_t>(OlmHexStringToUint64(hex->Text));
        for (uint32_t k = 1; k <= length; ++k) {
            const uint32_t digit = (value >> (4 * (length - k))) & 0xF;
            std::memcpy(fields[k].Text, OlmValueToBinaryText(digit, 1, 0), 5);
        }
        for (OLM_CONTROL& f : fields) f.Draw(&f);
        const uint16_t code = OlmGetActionCode();
        OLM_CONTROL* from = code >= 1 && code <= length ? &fields[code] : hex;
        OlmSetActionCode(OLM_ACTION_NONE);
        OlmRunDialog(from);
        const uint16_t after = OlmGetActionCode();
        if (after >= 1 && after <= length) continue;
        // Escape too is taken only with a valid text: characters that are no hexadecimal digit
        // can come only with the caller's text, and keep the editor open until replaced.
        UpperHex(hex->Text);
        if (IsUpperHex(hex->Text)) break;
    }
    if (OlmGetActionCode() == OLM_ACTION_QUIT) {
        OlmSetActionCode(OLM_ACTION_NONE);
        return 0;
    }
    std::memcpy(text, hex->Text, std::strlen(hex->Text) + 1);
    return 1;
}

bool IsHexText(const char* text) {
    return IsUpperHex(text);
}

}  // namespace

const char* OlmValueToBinaryText(uint32_t value, uint32_t digits, uint8_t grouped) {
    if (digits > 8) digits = 8;
    size_t n = 0;
    for (uint32_t bit = 4 * digits; bit-- > 0;) {
        g_binaryText[n++] = ((value >> bit) & 1) != 0 ? '1' : '0';
        if (grouped != 0 && bit % 4 == 0 && bit != 0) g_binaryText[n++] = ' ';
    }
    g_binaryText[n] = '\0';
    return g_binaryText;
}

const char* OlmHexTextToBinaryText(const char* hex, uint8_t grouped) {
    if (hex == nullptr) return nullptr;
    return OlmValueToBinaryText(static_cast<uint32_t>(OlmHexStringToUint64(hex)),
                                static_cast<uint32_t>(std::strlen(hex)), grouped);
}

uint32_t OlmBinaryTextToValue(const char* text) {
    if (text == nullptr) return 0;
    uint32_t value = 0;
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n && i < 32; ++i)
        if (text[n - 1 - i] == '1') value |= 1u << i;
    return value;
}

uint8_t OlmEditHexValue(char* text, uint32_t digits) {
    return EditHexValue(text, digits, OLM_CONTROL_HEX);
}

uint8_t OlmEditHexValueType2(char* text, uint32_t digits) {
    return EditHexValue(text, digits, OLM_CONTROL_HEX_NO_BACK);
}

uint8_t OlmEditHexText(char* text, uint32_t digits) {
    if (text == nullptr) return 0;
    return EditInSmallFrame(text, digits > 79 ? 79 : digits, OLM_CONTROL_HEX, IsHexText);
}

void OlmEditFieldValue(OLM_CONTROL* control) {
    if (control == nullptr) return;
    char before[OLM_CONTROL_TEXT_SIZE];
    std::memcpy(before, control->Text, sizeof before);
    OlmEditHexValue(control->Text, control->Width);
    if (std::strcmp(before, control->Text) != 0) {
        control->Changed = 1;
        const uint64_t value = OlmHexStringToUint64(control->Text);
        if (control->UserData != nullptr) {
            switch (control->Width) {
                case 2:
                    *static_cast<uint8_t*>(control->UserData) = static_cast<uint8_t>(value);
                    break;
                case 4:
                    *static_cast<uint16_t*>(control->UserData) = static_cast<uint16_t>(value);
                    break;
                case 8:
                    *static_cast<uint32_t*>(control->UserData) = static_cast<uint32_t>(value);
                    break;
                case 16:
                    *static_cast<uint64_t*>(control->UserData) = value;
                    break;
                default:
                    break;
            }
        }
    }
    if (control->Draw != nullptr) control->Draw(control);
    OlmSetFocusedControl(control);
}
