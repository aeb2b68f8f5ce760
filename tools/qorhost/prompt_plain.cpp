// The prompt without line editing: one line from standard input.
#include <cstdio>
#include <cstring>

#include "tools/qorhost/platform.h"

bool ReadPromptLine(const char* prompt, std::string& line) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    line.clear();
    char chunk[512];
    // A line longer than any command is cut; the parser then says so.
    constexpr size_t kMostKept = 64 * 1024;
    while (std::fgets(chunk, sizeof chunk, stdin) != nullptr) {
        if (line.size() < kMostKept) line += chunk;
        else if (std::strchr(chunk, '\n') != nullptr) line += '\n';
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
    }
    return !line.empty();
}
