// The table of the console host's screens.
#include "hosts/console-host/screens.h"

#include <cstdlib>

namespace consolehost {

void AddConsoleScreens(std::vector<Screen>* screens);
void AddMenuScreens(std::vector<Screen>* screens);
void AddRegisterScreens(std::vector<Screen>* screens);

const std::vector<Screen>& Screens() {
    static const std::vector<Screen> screens = [] {
        std::vector<Screen> s;
        AddConsoleScreens(&s);
        AddMenuScreens(&s);
        AddRegisterScreens(&s);
        return s;
    }();
    return screens;
}

const Screen* FindScreen(const std::string& name) {
    for (const Screen& s : Screens())
        if (name == s.name) return &s;
    return nullptr;
}

bool ParseNumber(const std::string& text, unsigned long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    *value = std::strtoul(text.c_str(), &end, hex ? 16 : 10);
    return end != nullptr && *end == '\0';
}

}  // namespace consolehost
