// Reading a whole scenario or tag list: every line, and the tag lists a scenario names. What is
// read comes from the plant: files that are no regular files are refused before they are read,
// and the bounds of lexer.h hold for each line, each file and a reading in all.
#include "tools/qorhost/scenario.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace scenario {

namespace {

// What a reading has taken in so far, the scenario and every tag list it names.
struct Budget {
    int lines = 0;
    size_t bytes = 0;     // expanded, each line with its line ending
    bool spent = false;  // refused once: nothing more is read
};

// The reading in progress: a tag list a scenario names counts towards the scenario's bounds.
Budget* reading = nullptr;

// Opens the outermost reading, and closes it again.
struct Reading {
    Budget own;
    bool outermost = reading == nullptr;
    Reading() {
        if (outermost) reading = &own;
    }
    ~Reading() {
        if (outermost) reading = nullptr;
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
};

const char kByteOrderMark[] = "\xEF\xBB\xBF";

std::string TooBig(size_t bytes) {
    return "it holds " + std::to_string(bytes) + " bytes, more than the " + std::to_string(kMaxFileBytes) +
           " a scenario or tag list may hold";
}

// A file that is not read, and why: one error without a line, which the line naming the file
// takes over.
ScriptResult Unreadable(const std::string& file, const std::string& reason) {
    ScriptResult out;
    out.unreadable = reason;
    ParseError error;
    error.file = file;
    error.offending = file;
    error.expected = "a readable file (" + reason + ")";
    out.errors.push_back(error);
    return out;
}

// Whether this line still fits the reading's bounds; when it does not, the error says why.
bool Fits(const std::string& raw, const std::string& file, int number, const ParserContext& context,
          Budget& budget, ParseError& error) {
    std::string expanded;
    ParseError ignored;  // a line that does not expand is refused when it is parsed
    ExpandLine(raw, context.variables, expanded, ignored);
    budget.lines += 1;
    budget.bytes += expanded.size() + 1;
    if (budget.lines <= kMaxReadLines && budget.bytes <= kMaxReadBytes) return true;
    budget.spent = true;
    error.file = file;
    error.line = number;
    error.column = 1;
    error.text = Visible(raw.substr(0, 60));
    error.offending = error.text.empty() ? "end of line" : error.text;
    error.expected = budget.lines > kMaxReadLines
                         ? "at most " + std::to_string(kMaxReadLines) + " lines in all, the tag lists named included"
                         : "at most " + std::to_string(kMaxReadBytes) +
                               " bytes in all with variables expanded, the tag lists named included";
    return false;
}

}  // namespace

std::string ResolveBeside(const std::string& including, const std::string& path) {
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\' ||
                                            (path.size() > 1 && path[1] == ':'));
    if (absolute) return path;
    const size_t slash = including.find_last_of("/\\");
    return slash == std::string::npos ? path : including.substr(0, slash + 1) + path;
}

ScriptResult ParseScript(const std::string& text, const std::string& file, ParserContext& context, bool tagListOnly) {
    ScriptResult out;
    if (text.size() > kMaxFileBytes) return Unreadable(file, TooBig(text.size()));
    Reading within;
    Budget& budget = *reading;
    // A byte-order mark, as some editors write it, is no part of the first line.
    const bool marked = text.compare(0, sizeof kByteOrderMark - 1, kByteOrderMark) == 0;
    std::istringstream lines(marked ? text.substr(sizeof kByteOrderMark - 1) : text);
    std::string raw;
    int number = 0;
    while (!budget.spent && std::getline(lines, raw)) {
        ++number;
        ParseError over;
        if (!Fits(raw, file, number, context, budget, over)) {
            out.errors.push_back(over);
            break;
        }
        LineResult line = ParseLine(raw, file, number, context);
        if (line.kind == LineResult::Blank) continue;
        if (line.kind == LineResult::Failed) {
            out.errors.push_back(line.error);
            continue;
        }
        const unsigned traits = line.command.row->traits;
        if (tagListOnly && !(traits & kTagListLine)) {
            ParseError error;
            error.file = file;
            error.line = number;
            error.column = 1;
            error.text = line.command.text;
            error.offending = line.command.text.substr(0, line.command.text.find(' '));
            error.expected = "a tag definition (a tag list holds only tag and set lines)";
            out.errors.push_back(error);
            continue;
        }
        out.commands.push_back(line.command);
        if (traits & kIncludesTagList) {
            const Word& named = line.command.Args<FileArgs>().file;
            const std::string path = ResolveBeside(file, named.text);
            ScriptResult list = ParseScriptFile(path, context, true);
            if (list.commands.empty() && list.errors.size() == 1 && list.errors[0].line == 0) {
                // The list could not be read: say so at the line that names it.
                ParseError error = list.errors[0];
                error.file = file;
                error.line = number;
                error.text = line.command.text;
                error.column = named.column;
                error.offending = named.text;
                out.errors.push_back(error);
                continue;
            }
            out.commands.insert(out.commands.end(), list.commands.begin(), list.commands.end());
            out.errors.insert(out.errors.end(), list.errors.begin(), list.errors.end());
        }
    }
    return out;
}

namespace {

// What a name stands for, as far as reading it goes.
enum class FileKind { Regular, Folder, Device, Pipe, Other };

// Why a file is no scenario or tag list to read, "" when it is one: a folder, a device, a pipe
// or a terminal is refused before it is read (a pipe or a terminal would block, a device
// never end), and so is a file past the bound.
std::string Refusal(FileKind kind, int64_t bytes) {
    switch (kind) {
    case FileKind::Regular:
        return bytes > static_cast<int64_t>(kMaxFileBytes) ? TooBig(static_cast<size_t>(bytes)) : "";
    case FileKind::Folder: return "it is a folder";
    case FileKind::Device: return "it is a device or a terminal, not a file";
    case FileKind::Pipe: return "it is a pipe, not a file";
    default: return "it is not a regular file";
    }
}

#if defined(_WIN32)
FileKind KindOf(unsigned mode) {
    switch (mode & _S_IFMT) {
    case _S_IFREG: return FileKind::Regular;
    case _S_IFDIR: return FileKind::Folder;
    case _S_IFCHR: return FileKind::Device;
    case _S_IFIFO: return FileKind::Pipe;
    default: return FileKind::Other;
    }
}

bool OpenRegular(const std::string& path, int& descriptor, std::string& reason) {
    // A device name (NUL, COM1, in any folder) may have no status: opening it tells, and does
    // not block; it is refused below before anything is read.
    struct _stat64 status;
    if (_stat64(path.c_str(), &status) == 0) {
        reason = Refusal(KindOf(status.st_mode), status.st_size);
        if (!reason.empty()) return false;
    }
    descriptor = _open(path.c_str(), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        reason = std::strerror(errno != 0 ? errno : ENOENT);
        return false;
    }
    // The name may have stood for a device all the same (CON, COM1, NUL).
    const DWORD type = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
    if (type != FILE_TYPE_DISK) {
        reason = Refusal(type == FILE_TYPE_CHAR ? FileKind::Device : type == FILE_TYPE_PIPE ? FileKind::Pipe : FileKind::Other, 0);
        _close(descriptor);
        return false;
    }
    return true;
}
int ReadSome(int descriptor, char* block, unsigned size) { return _read(descriptor, block, size); }
void Close(int descriptor) { _close(descriptor); }
#else
FileKind KindOf(mode_t mode) {
    return S_ISREG(mode) ? FileKind::Regular
           : S_ISDIR(mode) ? FileKind::Folder
           : S_ISCHR(mode) || S_ISBLK(mode) ? FileKind::Device
           : S_ISFIFO(mode) ? FileKind::Pipe
                            : FileKind::Other;
}

bool OpenRegular(const std::string& path, int& descriptor, std::string& reason) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        reason = std::strerror(errno != 0 ? errno : ENOENT);
        return false;
    }
    reason = Refusal(KindOf(status.st_mode), status.st_size);
    if (!reason.empty()) return false;
    // Not blocking, should the name have come to stand for a pipe since: checked again below.
    descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        reason = std::strerror(errno != 0 ? errno : ENOENT);
        return false;
    }
    if (fstat(descriptor, &status) != 0 ||
        !(reason = Refusal(KindOf(status.st_mode), status.st_size)).empty()) {
        if (reason.empty()) reason = std::strerror(errno);
        close(descriptor);
        return false;
    }
    return true;
}
int ReadSome(int descriptor, char* block, unsigned size) { return static_cast<int>(read(descriptor, block, size)); }
void Close(int descriptor) { close(descriptor); }
#endif

// The whole file, or why it is not read.
bool ReadFile(const std::string& path, std::string& text, std::string& reason) {
    errno = 0;
    int descriptor = -1;
    if (!OpenRegular(path, descriptor, reason)) return false;
    char block[4096];
    int got;
    while ((got = ReadSome(descriptor, block, sizeof block)) > 0 && text.size() <= kMaxFileBytes) {
        text.append(block, static_cast<size_t>(got));
    }
    const int error = got < 0 ? errno : 0;
    Close(descriptor);
    if (error != 0) reason = std::strerror(error);
    // A file that grew while it was read is refused as one that was too big to begin with.
    if (error == 0 && text.size() > kMaxFileBytes) reason = TooBig(text.size());
    return error == 0 && text.size() <= kMaxFileBytes;
}

}  // namespace

bool ReadBoundedFile(const std::string& path, std::string& text, std::string& reason) {
    return ReadFile(path, text, reason);
}

ScriptResult ParseScriptFile(const std::string& path, ParserContext& context, bool tagListOnly) {
    std::string text;
    std::string reason = "it cannot be read";
    if (!(context.readFile ? context.readFile(path, text) : ReadFile(path, text, reason))) return Unreadable(path, reason);
    return ParseScript(text, path, context, tagListOnly);
}

}  // namespace scenario
