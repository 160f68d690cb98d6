/*
 * Prints tables about adapters from discovery files: either the modules listed in one file, or a
 * comparison of two files with notes taken from logs. ReadDiscovery turns a file into Device
 * records holding their Items, and both public functions start with it and stop with its reason
 * when it fails. PrintSummary matches the two device lists and the output of Notes by the location
 * string, so that text must have the same form in all three. Rows are gathered as lists of strings
 * and reach standard output through PrintTable.
 */
#include "hosts/romsmith/summary.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "hosts/support/host_support.h"

namespace romsmith {

namespace {

// version is what the package offers and active is what was installed when the file was written,
// so an update worked when active in the later file equals version in the earlier one.
struct Item {
    std::string type, version, active, action;
};

struct Device {
    std::string location, name, family, mac;
    std::vector<Item> items;
};

// Decodes in a single pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<".
// An entity outside the table stays as it is.
std::string Unescaped(const std::string& text) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : kEntities) {
            if (text.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                out += c;
                i += std::char_traits<char>::length(entity);
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

// One `<name value="..."/>` line of a discovery file: its name and value.
bool Element(const std::string& line, std::string* name, std::string* value) {
    size_t open = line.find('<');
    size_t blank = line.find(" value=\"", open);
    if (open == std::string::npos || blank == std::string::npos) return false;
    // The 8 is the length of the searched text, from its blank to its opening quote. In <type
    // value="ROM"/> the blank is at 5, so the value runs from 13 up to the quote at 16. The end is
    // sought before decoding, so an escaped quote cannot cut the value short.
    size_t end = line.find('"', blank + 8);
    if (end == std::string::npos) return false;
    *name = line.substr(open + 1, blank - open - 1);
    *value = Unescaped(line.substr(blank + 8, end - blank - 8));
    return true;
}

// The devices of a discovery file as the update library writes it, one element a line.
bool ReadDiscovery(const std::string& path, std::vector<Device>* devices, std::string* why) {
    std::ifstream in(path);
    if (!in) {
        *why = path + ": cannot be read";
        return false;
    }
    std::string line, name, value;
    bool discovery = false, inDevice = false, inItem = false;
    std::map<std::string, std::string> fields;
    Item item;
    // Each line takes at most one branch of the chain below, so a tag and a value on the same line
    // would not both be seen.
    while (std::getline(in, line)) {
        if (line.find("<zebo_rom_discovery") != std::string::npos) discovery = true;
        if (line.find("<device>") != std::string::npos) {
            inDevice = true;
            // Without this, an element missing from one device would keep the value of the device
            // before it.
            fields.clear();
            devices->push_back({});
        } else if (line.find("</device>") != std::string::npos && inDevice) {
            inDevice = false;
            Device& d = devices->back();
            // A field that is absent or not hexadecimal leaves its number at 0.
            unsigned segment = 0, bus = 0, device = 0, function = 0;
            std::sscanf(fields["segment"].c_str(), "%x", &segment);
            std::sscanf(fields["busnumber"].c_str(), "%x", &bus);
            std::sscanf(fields["devicenumber"].c_str(), "%x", &device);
            std::sscanf(fields["funcnumber"].c_str(), "%x", &function);
            char location[32];
            // The masks keep each number within its printed width. Bus 3, device 0, function 1
            // gives "0000:03:00.1".
            std::snprintf(location, sizeof location, "%04X:%02X:%02X.%X", segment & 0xFFFF,
                          bus & 0xFF, device & 0x1F, function & 7);
            d.location = location;
            d.name = fields["product_id"];
            d.family = fields["nictype"];
            d.mac = fields["macaddress"];
        } else if (line.find("<fw_item>") != std::string::npos && inDevice) {
            inItem = true;
            item = {};
        } else if (line.find("</fw_item>") != std::string::npos && inItem) {
            inItem = false;
            devices->back().items.push_back(item);
        } else if (inDevice && Element(line, &name, &value)) {
            // Values inside an item go to the item alone, so they cannot overwrite a device field
            // of the same name. Other names in an item are ignored.
            if (!inItem)
                fields[name] = value;
            else if (name == "type")
                item.type = value;
            else if (name == "version")
                item.version = value;
            else if (name == "active_version")
                item.active = value;
            else if (name == "action")
                item.action = value;
        }
    }
    if (!discovery) {
        *why = path + ": not a discovery file (written by 'romsmith discover')";
        return false;
    }
    return true;
}

// For display only: items are matched by their raw type, and an unknown type is shown unchanged.
std::string Module(const std::string& type) {
    if (type == "EPROM") return "EEPROM";
    if (type == "ROM") return "option ROM";
    if (type == "PHY") return "PHY NVM";
    return type;
}

bool Writes(const Item& item) {
    return item.action == "upgrade" || item.action == "downgrade" || item.action == "rewrite";
}

// The error and warning lines of the logs, by the location of the adapter they are about.
std::map<std::string, std::vector<std::string>> Notes(const std::vector<std::string>& logs) {
    std::map<std::string, std::vector<std::string>> notes;
    for (const auto& log : logs) {
        std::ifstream in(log);
        // Declared per log, so the last adapter of one log does not claim the first lines of the
        // next. A log that cannot be opened adds no notes.
        std::string line, adapter;
        while (std::getline(in, line)) {
            if (hosts::AdapterHeading(line, &adapter)) continue;
            // After a pass line, messages belong to no adapter and are dropped until the next
            // heading.
            if (hosts::PassLine(line)) adapter.clear();
            const bool error = line.rfind("RSL_ERROR:", 0) == 0;
            if (adapter.empty() || (!error && line.rfind("RSL_WARNING:", 0) != 0)) continue;
            size_t text = line.find_first_not_of(" \t", line.find(':') + 1);
            // The key is the heading's text up to its first blank, and must equal Device::location
            // exactly to be found later.
            notes[adapter.substr(0, adapter.find(' '))].push_back(
                std::string(error ? "error: " : "warning: ") +
                (text == std::string::npos ? "" : line.substr(text)));
        }
    }
    return notes;
}

// The rows with their columns two blanks apart, the first row the heading.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
    // The heading sets the number of columns: there must be at least one row, and none may have
    // more cells than the first.
    std::vector<size_t> width(rows[0].size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
    for (const auto& row : rows) {
        std::string line;
        // The last cell is not padded, so lines carry no trailing blanks from the table. In a
        // column 8 wide, "EEPROM" is followed by 8 - 6 + 2 = 4 blanks.
        for (size_t i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i] + std::string(width[i] - row[i].size() + 2, ' ')
                                       : row[i];
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

bool PrintDiscovery(const std::string& path, std::string* why) {
    std::vector<Device> devices;
    if (!ReadDiscovery(path, &devices, why)) return false;
    std::vector<std::vector<std::string>> rows = {
        {"LOCATION", "ADAPTER", "MODULE", "INSTALLED", "OFFERED", "ACTION"}};
    for (const Device& d : devices) {
        if (d.items.empty()) rows.push_back({d.location, d.name, "-", "-", "-", "-"});
        for (const Item& item : d.items)
            rows.push_back(
                {d.location, d.name, Module(item.type), item.active, item.version, item.action});
    }
    if (devices.empty())
        rows.push_back({"-", "no adapter of the package was found", "", "", "", ""});
    PrintTable(rows);
    return true;
}

bool PrintSummary(const std::string& before, const std::string& after,
                  const std::vector<std::string>& logs, std::string* why) {
    std::vector<Device> first, second;
    if (!ReadDiscovery(before, &first, why) || !ReadDiscovery(after, &second, why)) return false;
    std::map<std::string, std::vector<std::string>> notes = Notes(logs);

    std::vector<std::vector<std::string>> rows = {{"LOCATION", "ADAPTER", "FAMILY", "WRITTEN",
                                                   "VERSION BEFORE -> AFTER", "MAC KEPT",
                                                   "RESULT"}};
    // The earlier file decides the rows, so an adapter found only in the later one is not shown.
    for (const Device& d : first) {
        const Device* later = nullptr;
        for (const Device& s : second)
            if (s.location == d.location) later = &s;
        std::string written, versions;
        bool any = false, all = true;
        for (const Item& item : d.items) {
            if (!Writes(item)) continue;
            any = true;
            const Item* now = nullptr;
            if (later != nullptr)
                for (const Item& i : later->items)
                    if (i.type == item.type) now = &i;
            // One written item that is missing afterwards or has another version makes this false
            // for the whole adapter. With "1.2" installed and "1.5" offered, only "1.5" afterwards
            // counts.
            all = all && now != nullptr && now->active == item.version;
            written += (written.empty() ? "" : ", ") + Module(item.type);
            versions += (versions.empty() ? "" : ", ") + item.active + " -> " +
                        (now != nullptr ? now->active : "?");
        }
        // These versions come from the earlier file and are not compared with the later one.
        if (!any) {
            written = "-";
            for (const Item& item : d.items)
                versions += (versions.empty() ? "" : ", ") + item.active + " (kept)";
        }
        std::string mac = later == nullptr ? "-" : later->mac == d.mac ? "yes" : "no";
        // An error of the adapter in a pass log counts more than the versions: a write cut
        // short may already have put the new version word in place.
        bool errors = false;
        if (auto found = notes.find(d.location); found != notes.end())
            for (const auto& note : found->second) errors = errors || note.rfind("error: ", 0) == 0;
        // The order matters: a missing adapter outranks its errors, and an error outranks "nothing
        // to write". Warnings do not change the result.
        std::string result = later == nullptr ? "not found afterwards"
                             : errors         ? "failed"
                             : !any           ? "nothing to write"
                             : all            ? "updated"
                                              : "not updated";
        rows.push_back({d.location, d.name, d.family, written, versions.empty() ? "-" : versions,
                        mac, result});
    }
    PrintTable(rows);
    for (const Device& d : first) {
        auto found = notes.find(d.location);
        if (found == notes.end()) continue;
        for (const auto& note : found->second)
            std::printf("%s %s: %s\n", d.location.c_str(), d.name.c_str(), note.c_str());
    }
    // True means the files were read and the table printed, even if some adapters are shown as
    // failed.
    return true;
}

}  // namespace romsmith
