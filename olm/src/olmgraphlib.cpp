// Controls and dialogs: entry fields with the line editor, buttons, progress bars and spinners;
// the dialog loop that moves the focus between linked controls; message, error and input boxes.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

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
    const int32_t fg = OlmGetForegroundColor(), bg = OlmGetBackgroundColor();
    OlmSetForegroundColor(control->NormalForeground);
    OlmSetBackgroundColor(control->NormalBackground);
    PutAt(control->Row, control->Column, Padded(control->Text, control->Width));
    OlmSetForegroundColor(fg);
    OlmSetBackgroundColor(bg);
    OlmSetCursorVisible(1);
}

void OlmDrawButton(OLM_CONTROL* control) {
    if (control == nullptr || control->Visible == 0) return;
    uint32_t width = control->Width > 79 ? 79 : control->Width;
    std::string text = Padded(control->Text, width);
    if (text.size() < OLM_CONTROL_TEXT_SIZE)
        std::memcpy(control->Text, text.c_str(), text.size() + 1);
    const int32_t fg = OlmGetForegroundColor(), bg = OlmGetBackgroundColor();
    OlmSetForegroundColor(control->NormalForeground);
    OlmSetBackgroundColor(control->NormalBackground);
    PutAt(control->Row, control->Column, text);
    OlmSetForegroundColor(fg);
    OlmSetBackgroundColor(bg);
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
    const int32_t fg = OlmGetForegroundColor(), bg = OlmGetBackgroundColor();
    OlmSetForegroundColor(control->NormalForeground);
    OlmSetBackgroundColor(control->NormalBackground);
    PutAt(control->Row, control->Column, text);
    OlmSetForegroundColor(fg);
    OlmSetBackgroundColor(bg);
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
    std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
    va_end(args);
    return OlmMessageBox(text, 0, 0);
}

int32_t OlmShowError(const char* format, ...) {
    char text[OLM_FORMAT_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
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
