/*
 * Reads trace.cfg from `home` into the front's settings, starting from the defaults and overriding
 * them one line at a time. Each line has its text after '#' cut off, is trimmed, and is split at
 * the first '='. The name picks which setting the value sets. Paths that are not absolute are
 * joined to `home`, and numbers must fall within their bounds. A line that is not taken leaves the
 * setting as it was and adds a problem carrying its line number.
 */
#include "tools/trace/trace_settings.h"

#include <cstdio>
#include <cstdlib>

#include "tools/modules/modules.h"
#include "tools/trace/trace_os.h"
#include "tools/trace/trace_writer.h"

namespace {

std::string Trim(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    // A text that is all blanks comes back empty, so the caller can drop the line.
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

bool Absolute(const std::string& path) {
    // A leading slash or backslash counts as absolute, as does a drive letter such as "C:".
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

std::string From(const std::string& home, const std::string& path) { return Absolute(path) ? path : home + path; }

bool Number(const std::string& text, unsigned long low, unsigned long high, unsigned long& out) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // A leading '-' is refused because strtoul would wrap it into a huge value. Trailing text
    // fails too: for "12x", `end` stops at 'x'.
    if (text.empty() || *end != '\0' || text[0] == '-' || value < low || value > high) return false;
    out = value;
    return true;
}

}  // namespace

TraceSettingsFile ReadTraceSettings(const std::string& home) {
    TraceSettingsFile read;
    TraceFrontSettings& settings = read.settings;
    settings.driver = home + QOR_DRIVER_FILE;
    settings.tap = home + ModuleFileName("Tembrix3");
    std::string output = "trace";
    const std::string path = home + kTraceSettingsFile;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        read.source = path + " not found: the defaults hold";
    } else {
        read.source = path;
        char buffer[1024];
        int number = 0;
        // A line longer than the buffer is read in pieces, and each piece is counted and parsed as
        // a line of its own.
        while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
            ++number;
            std::string line = buffer;
            const size_t hash = line.find('#');
            if (hash != std::string::npos) line.resize(hash);
            line = Trim(line);
            if (line.empty()) continue;
            const size_t equals = line.find('=');
            const std::string name = equals == std::string::npos ? line : Trim(line.substr(0, equals));
            const std::string value = equals == std::string::npos ? "" : Trim(line.substr(equals + 1));
            unsigned long count = 0;
            const auto problem = [&](const std::string& what) {
                read.problems.push_back("line " + std::to_string(number) + ": " + what);
            };
            if (equals == std::string::npos || value.empty()) {
                problem("expected name = value");
            } else if (name == "driver") {
                settings.driver = From(home, value);
            } else if (name == "tap") {
                settings.tap = From(home, value);
            } else if (name == "library") {
                settings.library = From(home, value);
            } else if (name == "output") {
                output = value;
            } else if (name == "files") {
                if (Number(value, 2, 1000, count)) settings.files = static_cast<uint32_t>(count);
                else problem("files: a number from 2 to 1000");
            } else if (name == "file_kb") {
                // The bound and the value are in KiB, and the shift turns them into bytes: 8192
                // becomes 8388608. The largest value, 1048576, becomes 2^30, which still fits a
                // uint32_t.
                if (Number(value, kTraceFileBytesMinimum >> 10, 1u << 20, count)) settings.fileBytes = static_cast<uint32_t>(count << 10);
                else problem("file_kb: a number from " + std::to_string(kTraceFileBytesMinimum >> 10) + " to 1048576");
            } else {
                problem("unknown setting " + name);
            }
        }
        std::fclose(file);
    }
    settings.output = From(home, output);
    // The separator is ensured here because the writer joins file names straight onto this folder.
    if (settings.output.back() != '/' && settings.output.back() != '\\') settings.output += kPathSeparator;
    return read;
}
