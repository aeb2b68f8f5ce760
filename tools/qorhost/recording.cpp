// Writing a live session out for a replay on the simulated library. The tag list defines every
// tag the session touched, typed by the functions that moved its values and holding the first
// values the real library delivered. The scenario repeats the requests; before each, it injects
// the statuses and deliveries of the calls the simulator would not answer the same way on its
// own (a failure, a value that changed in the plant, a read before activation), so that the
// driver sees in the lab what it saw at the plant.
#include "tools/qorhost/recording.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <type_traits>

#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include "dataexchange/tembrix3_functions.h"
#include "dataexchange/call_description.h"
#include "dataexchange/tembrix3_calls.h"

namespace {

enum class Role { Activate, Deactivate, Scan, Read, Write };

// What a function does to which kind of tag, derived from the table of functions.
struct FunctionRole {
    int32_t ordinal;
    Role role;
    bool array;
    int32_t tagType;  // -1: none
};

template <typename T>
constexpr int32_t TagTypeOf() {
    return std::is_same<T, uint8_t>::value    ? SimTagByte
           : std::is_same<T, uint16_t>::value ? SimTagWord
           : std::is_same<T, int16_t>::value  ? SimTagShort
           : std::is_same<T, uint32_t>::value ? SimTagDword
           : std::is_same<T, int32_t>::value  ? SimTagLong
           : std::is_same<T, double>::value   ? SimTagDouble
           : std::is_same<T, char>::value     ? SimTagText
                                              : -1;
}

constexpr Role RoleOf(const char* shape) {
    return shape[0] == 'A' ? Role::Activate
           : shape[0] == 'D' ? Role::Deactivate
           : shape[0] == 'S' ? Role::Scan
           : shape[0] == 'R' ? Role::Read
                             : Role::Write;
}

#define RECORDING_ROLE(ordinal, name, shape, type, bytes)                                              \
    {ordinal, RoleOf(#shape), std::strstr(#shape, "Array") != nullptr,                                  \
     std::strstr(#shape, "Flags") != nullptr ? static_cast<int32_t>(SimTagFlags) : TagTypeOf<type>()},
const FunctionRole kRoles[] = {TEMBRIX3_FUNCTIONS(RECORDING_ROLE)};
#undef RECORDING_ROLE

const FunctionRole* RoleAt(int32_t ordinal) {
    for (const FunctionRole& role : kRoles) {
        if (role.ordinal == ordinal) return &role;
    }
    return nullptr;
}

// The element a call touches: the first index for an array function, 0 for a scalar.
int32_t ElementOf(const FunctionRole& role, const SimCall& call) { return role.array ? call.numbers[1] : 0; }

const char* TypeWord(int32_t tagType) {
    static const char* const kWords[] = {"byte", "word", "short", "dword", "long", "double", "flags", "text"};
    return tagType >= 0 && tagType <= SimTagText ? kWords[tagType] : "dword";
}

uint32_t MaskOf(int32_t tagType) {
    switch (tagType) {
    case SimTagByte: case SimTagFlags: return 0xFFu;
    case SimTagWord: case SimTagShort: return 0xFFFFu;
    default: return 0xFFFFFFFFu;
    }
}

// A text as a quoted scenario literal that reads back as the same bytes: a $ is escaped, so
// that no ${NAME} in it is taken for a variable.
std::string QuotedText(const std::string& text) {
    std::string out;
    for (char c : Quote(text)) out += c == '$' ? std::string("\\$") : std::string(1, c);
    return out;
}

// A real number as a scenario literal; not-a-number and the infinities by the words the
// scenario language reads.
std::string RealLiteral(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return ShowDouble(value);
}

// A value as a scenario literal for a tag of the type.
std::string Literal(const SimValue& value, int32_t tagType) {
    if (tagType == SimTagText) return QuotedText(value.text);
    if (tagType == SimTagDouble) return RealLiteral(value.real);
    return std::to_string(value.bits & MaskOf(tagType));
}

// A cell value as the bench shows it, as a literal the replay reads back: a quoted text with
// its $ escaped; not-a-number and the infinities in the scenario's words, whatever the C
// library called them ("-nan", "1.#INF").
std::string ReplayLiteral(const std::string& shown) {
    if (!shown.empty() && shown[0] == '"') {
        std::string out;
        for (char c : shown) out += c == '$' ? std::string("\\$") : std::string(1, c);
        return out;
    }
    std::string lower;
    for (char c : shown) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool negative = !lower.empty() && lower[0] == '-';
    if (lower.find("nan") != std::string::npos || lower.find("#ind") != std::string::npos) return "nan";
    if (lower.find("inf") != std::string::npos) return negative ? "-inf" : "inf";
    return shown;
}

bool SameValue(const SimValue& a, const SimValue& b, int32_t tagType) { return Literal(a, tagType) == Literal(b, tagType); }

struct TagFacts {
    int32_t type = -1;
    bool typeSettled = false;
    bool array = false;
    int32_t first = 0;
    int32_t last = 0;
    bool any = false;                   // an element index seen
    std::map<int32_t, SimValue> start;  // the first values delivered, before any write
    std::set<int32_t> written;
};

// The tags of the session, from every call that names one.
std::map<std::string, TagFacts> TagsOf(const Recording& recording) {
    std::map<std::string, TagFacts> tags;
    for (const RecordedStep& step : recording.steps) {
        for (const TapCall& logged : step.calls) {
            const SimCall& call = logged.call;
            const FunctionRole* role = RoleAt(call.ordinal);
            if (role == nullptr || role->role == Role::Scan) continue;
            TagFacts& tag = tags[call.name];
            if (role->tagType < 0) continue;
            // The type of the first call that succeeded wins; one that failed only stands in.
            if (tag.type < 0 || (!tag.typeSettled && call.status == 0)) {
                tag.type = role->tagType;
                tag.array = role->array;
                tag.typeSettled = call.status == 0;
            }
            if (call.status != 0 || role->array != tag.array) continue;
            const int32_t element = ElementOf(*role, call);
            tag.first = tag.any && tag.first < element ? tag.first : element;
            tag.last = tag.any && tag.last > element ? tag.last : element;
            tag.any = true;
            if (role->role == Role::Write) tag.written.insert(element);
            if (role->role == Role::Read && tag.start.count(element) == 0 && tag.written.count(element) == 0) {
                tag.start[element] = logged.delivered;
            }
        }
    }
    return tags;
}

// What the simulator holds while the replay runs, as far as the recording needs to know.
struct Replay {
    std::set<std::string> active;
    std::map<std::string, std::map<int32_t, SimValue>> values;
};

// Whether the simulator, left alone, answers this call as the real library did; and what the
// call then changes in it.
bool AnswersAlike(const TapCall& logged, const std::map<std::string, TagFacts>& tags, Replay& replay) {
    const SimCall& call = logged.call;
    const FunctionRole* role = RoleAt(call.ordinal);
    if (role == nullptr || call.status != 0) return false;
    if (role->role == Role::Scan) return true;
    const auto found = tags.find(call.name);
    if (found == tags.end()) return false;
    const TagFacts& tag = found->second;
    const bool active = replay.active.count(call.name) != 0;
    switch (role->role) {
    case Role::Activate:
        replay.active.insert(call.name);
        return true;
    case Role::Deactivate:
        replay.active.erase(call.name);
        return active;
    default:
        break;
    }
    const int32_t element = ElementOf(*role, call);
    if (!active || role->tagType != tag.type || role->array != tag.array || element < tag.first || element > tag.last) {
        return false;
    }
    SimValue& held = replay.values[call.name][element];
    if (role->role == Role::Write) {
        held = call.passed;
        return true;
    }
    return SameValue(held, logged.delivered, tag.type);
}

// The inject lines a step needs. The simulator hands injections of one function out in order,
// so a function with any call to inject has all its calls of the step injected.
std::vector<std::string> InjectionsOf(const RecordedStep& step, const std::map<std::string, TagFacts>& tags,
                                      Replay& replay) {
    std::set<int32_t> injected;
    Replay after;
    for (bool settled = false; !settled;) {
        settled = true;
        after = replay;
        for (const TapCall& logged : step.calls) {
            if (injected.count(logged.call.ordinal) != 0) continue;
            if (!AnswersAlike(logged, tags, after)) {
                injected.insert(logged.call.ordinal);
                settled = false;
                break;
            }
        }
    }
    replay = after;
    std::vector<std::string> lines;
    for (const TapCall& logged : step.calls) {
        const SimCall& call = logged.call;
        if (injected.count(call.ordinal) == 0) continue;
        const FunctionRole* role = RoleAt(call.ordinal);
        std::string line = "inject " + std::string(FunctionName(call.ordinal)) + " " + std::to_string(call.status);
        // A read delivers what it left in the caller's storage, a failed one too: the library
        // may fill it all the same (a text cut to fit), and the replay must leave the same.
        if (role != nullptr && role->role == Role::Read) line += " deliver " + Literal(logged.delivered, role->tagType);
        lines.push_back(line + "    # " + DescribeCall(call));
    }
    return lines;
}

std::string TagLine(const std::string& name, const TagFacts& tag) {
    std::string line = "tag " + ScenarioWord(name) + " " + TypeWord(tag.type);
    if (tag.array) line += "[" + std::to_string(tag.first) + ".." + std::to_string(tag.last) + "]";
    std::string values;
    for (int32_t element = tag.first; element <= tag.last; ++element) {
        const auto start = tag.start.find(element);
        values += " " + (start != tag.start.end() ? Literal(start->second, tag.type)
                                                  : std::string(tag.type == SimTagText ? "\"\"" : "0"));
        if (!tag.array) break;
    }
    return line + " =" + values;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// The tag list beside a recording: the same name ending in .tags.
std::string TagListPath(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    const bool ending = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (ending ? path.substr(0, dot) : path) + ".tags";
}

// Where a file is written before it takes its name: in its own folder, so that the rename
// does not cross file systems.
std::string PartPath(const std::string& path) { return path + ".part"; }

// Gives the written file its name, in place of any file of that name.
bool Rename(const std::string& from, const std::string& to) {
#if defined(_WIN32)
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Why a recording cannot be written at path, "" when it can.
}  // namespace

std::string ScenarioWord(const std::string& word) {
    bool bare = !word.empty();
    for (char c : word) bare = bare && (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_.:-[]/", c) != nullptr);
    return bare ? word : QuotedText(word);
}

std::string CheckOutputPath(const std::string& path, bool force) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        if ((status.st_mode & S_IFMT) == S_IFDIR) return path + " is a folder";
        if ((status.st_mode & S_IFMT) != S_IFREG) return path + " is not a regular file";
        if (!force) return path + " exists: give --force to overwrite it, or another path";
    }
    // A file in the folder is what the writing makes first: try it.
    std::FILE* probe = std::fopen(PartPath(path).c_str(), "wb");
    if (probe == nullptr) {
        return "cannot write in the folder " + FolderOf(path) + " (" + std::strerror(errno != 0 ? errno : EACCES) + ")";
    }
    std::fclose(probe);
    std::remove(PartPath(path).c_str());
    return "";
}

std::string CheckRecordingPaths(const std::string& path, bool force) {
    const std::string tagPath = TagListPath(path);
    if (tagPath == path) return path + " ends in .tags, the name its tag list takes: give the recording another ending, such as .qsc";
    const std::string scenario = CheckOutputPath(path, force);
    return !scenario.empty() ? scenario : CheckOutputPath(tagPath, force);
}

std::string WriteRecording(const Recording& recording, const std::string& path) {
    const std::string tagPath = TagListPath(path);
    const std::map<std::string, TagFacts> tags = TagsOf(recording);

    // Both files are written aside first; only when both are whole do they take their names.
    std::ofstream list(PartPath(tagPath), std::ios::binary);
    const bool listMade = list.is_open();
    list << "# The tags of a live session, with the types and first values the library gave.\n";
    for (const auto& tag : tags) list << TagLine(tag.first, tag.second) << "\n";
    list.close();

    std::ofstream out(PartPath(path), std::ios::binary);
    const bool outMade = out.is_open();
    out << "# A live session, recorded by qorhost --record: the same requests against the simulated\n"
           "# library, which answers as the live one did; the expectations are what came of them.\n"
        << "tags " << ScenarioWord(FileName(tagPath)) << "\n";
    Replay replay;
    for (const auto& tag : tags) {
        for (const auto& start : tag.second.start) replay.values[tag.first][start.first] = start.second;
    }
    for (const RecordedStep& step : recording.steps) {
        out << "\n";
        for (const std::string& line : InjectionsOf(step, tags, replay)) out << line << "\n";
        out << step.text << "\n";
        if (!step.request) continue;
        out << "expect result " << step.result << "\n";
        out << "expect messages " << step.messages.size() << "\n";
        for (const std::string& message : step.messages) out << "expect message " << QuotedText(message) << "\n";
        if (!step.value.empty()) out << "expect value " << ReplayLiteral(step.value) << "\n";
    }
    out.close();

    std::string failure = !list ? "cannot write the tag list " + tagPath : !out ? "cannot write the recording " + path : "";
    if (failure.empty() && !Rename(PartPath(tagPath), tagPath)) failure = "cannot write the tag list " + tagPath;
    if (failure.empty() && !Rename(PartPath(path), path)) failure = "cannot write the recording " + path;
    // What is left aside after a failure goes; only what was made here.
    if (listMade) std::remove(PartPath(tagPath).c_str());
    if (outMade) std::remove(PartPath(path).c_str());
    return failure;
}
