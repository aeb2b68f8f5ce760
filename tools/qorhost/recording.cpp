// Writing a live session out for a replay on the simulated library. The tag list defines every
// tag the session touched, typed by the functions that moved its values and holding the first
// values the real library delivered. The scenario repeats the requests; before each, it injects
// the statuses and deliveries of the calls the simulator would not answer the same way on its
// own (a failure, a value that changed in the plant, a read before activation), so that the
// driver sees in the lab what it saw at the plant.
#include "tools/qorhost/recording.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <type_traits>

#include "dataexchange/tembrix3_functions.h"
#include "standins/tembrix3/call_description.h"
#include "standins/tembrix3/tembrix3_control.h"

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

// A value as a scenario literal for a tag of the type.
std::string Literal(const SimValue& value, int32_t tagType) {
    if (tagType == SimTagText) return Quote(value.text);
    if (tagType == SimTagDouble) return ShowDouble(value.real);
    return std::to_string(value.bits & MaskOf(tagType));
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
        if (role != nullptr && role->role == Role::Read && call.status == 0) {
            line += " deliver " + Literal(logged.delivered, role->tagType);
        }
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

}  // namespace

std::string ScenarioWord(const std::string& word) {
    bool bare = !word.empty();
    for (char c : word) bare = bare && (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_.:-[]/", c) != nullptr);
    return bare ? word : Quote(word);
}

std::string WriteRecording(const Recording& recording, const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
    const std::string tagPath = stem + ".tags";

    const std::map<std::string, TagFacts> tags = TagsOf(recording);
    std::ofstream list(tagPath, std::ios::binary);
    list << "# The tags of a live session, with the types and first values the library gave.\n";
    for (const auto& tag : tags) list << TagLine(tag.first, tag.second) << "\n";
    list.close();
    if (!list) return "cannot write the tag list " + tagPath;

    std::ofstream out(path, std::ios::binary);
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
        for (const std::string& message : step.messages) out << "expect message " << Quote(message) << "\n";
        if (!step.value.empty()) out << "expect value " << step.value << "\n";
    }
    out.close();
    if (!out) return "cannot write the recording " + path;
    return "";
}
