// Program file names and the application titles they give: every character
// after the first in lower case, by the system's rules. The simulated window
// system, Qt and Win32 each run this table.
#pragma once

#include <ostream>
#include <vector>

namespace scenarios {

struct TitleCase {
    const char* file_name;  // UTF-8
    const char* title;
};

inline void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.file_name; }

inline std::vector<TitleCase> title_cases() {
    return {
        {"NOTES.V2.EXE", "Notes"},
        {"FileChat.exe", "Filechat"},
        {"filechat", "filechat"},
        {"ЧАТ.EXE", "Чат"},
        {"ЁЛКА.exe", "Ёлка"},
        {"чАТ.EXE", "чат"},                  // the first character stays as it is
        {"ЧатCHAT-2Ж.EXE", "Чатchat-2ж"},    // Cyrillic and Latin mixed, digits and signs kept
        {"ÉCOLE×2.EXE", "École×2"},          // Latin-1, and a sign that has no case
        {"ΔΕΛΤΑ.exe", "Δελτα"},
        {"Ä", "Ä"},                          // one character: nothing after it
        {".hidden", ""},
    };
}

}  // namespace scenarios
