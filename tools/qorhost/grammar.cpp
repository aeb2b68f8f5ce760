// The matcher of the scenario language: reads a line against the command rows of every
// family, each row a list of arguments.
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "dataexchange/tembrix3_calls.h"
#include "tools/qorhost/gate_types.h"
#include "tools/qorhost/record_views.h"
#include "tools/qorhost/scenario.h"

namespace scenario {

namespace {

// Both bounds are held as int64_t so that parsed 64-bit numbers can be compared against them
// without overflow.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// The largest element count of a tag array. Both [COUNT] and the span of [FIRST..LAST] are held to
// it.
constexpr int64_t kMostElements = 10000;
// A text tag value may be at most one byte shorter than the SimValue::text buffer.
constexpr int64_t kTagTextCapacity = sizeof(SimValue::text) - 1;

// The words a tag shape may start with. NameOf maps a type number back to its word for messages
// such as "a dword tag".
const std::vector<Choice> kTagTypes = {{"byte", SimTagByte},   {"word", SimTagWord},    {"short", SimTagShort},
                                       {"dword", SimTagDword}, {"long", SimTagLong},    {"double", SimTagDouble},
                                       {"flags", SimTagFlags}, {"text", SimTagText}};

// Builds choices from the gate type table, in table order. GateTypeArg joins them into its
// expectation text.
std::vector<Choice> GateTypeChoices() {
    std::vector<Choice> out;
    for (const GateTypeRow* row = GateTypesBegin(); row != GateTypesEnd(); ++row) out.push_back({row->word, row->code});
    return out;
}

// What a value takes: an integer from low to high, a number (in single precision when
// `single`), or a text of at most `high` bytes.
struct Fit {
    Value::Kind kind;
    // For integers, low and high are the inclusive bounds. For text, high is the byte capacity and
    // low is unused. For numbers, neither is used.
    int64_t low;
    int64_t high;
    std::string what;
    bool single = false;
};
// Each integer range accepts both the signed and the unsigned spelling of the same width. For
// example, -1 and 255 both fit kInt8, and kInt32 runs up to 0xFFFFFFFF.
const Fit kInt8 = {Value::Integer, -128, 255, "an 8-bit integer (-128 to 255)"};
const Fit kInt16 = {Value::Integer, -32768, 65535, "a 16-bit integer (-32768 to 65535)"};
const Fit kInt32 = {Value::Integer, kInt32Min, 0xFFFFFFFFLL, "a 32-bit integer"};
const Fit kNumber = {Value::Real, 0, 0, "a number"};
Fit TextOf(int64_t capacity) {
    return {Value::Text, 0, capacity, "a quoted text of at most " + std::to_string(capacity) + " bytes"};
}

// Derives the fit from the gate type row. An unknown type falls back to any 32-bit integer. A
// Single row allows reals, a Text row takes its capacity from high, and an Integer row keeps its
// own low and high bounds. Only the description is borrowed: a high of 65535 picks the 16-bit
// wording and anything else picks the 32-bit wording.
Fit GateFit(int32_t gateType) {
    const GateTypeRow* row = GateTypeOf(gateType);
    if (row == nullptr) return kInt32;
    switch (row->range) {
    case ValueRange::Single:
        return {Value::Real, 0, 0, "a number within single precision's range (about 3.4e38 either way; inf and nan as such)", true};
    case ValueRange::Text: return TextOf(row->high);
    case ValueRange::Integer: break;
    }
    const bool sixteen = row->high == 65535;
    return {Value::Integer, row->low, row->high, sixteen ? kInt16.what : kInt32.what};
}

// Byte and flags tags take 8-bit values, word and short take 16-bit, double takes any number, and
// text is capped at kTagTextCapacity. Every other tag type, dword and long among them, falls to
// 32-bit.
Fit TagFit(int32_t tagType) {
    switch (tagType) {
    case SimTagByte: case SimTagFlags: return kInt8;
    case SimTagWord: case SimTagShort: return kInt16;
    case SimTagDouble: return kNumber;
    case SimTagText: return TextOf(kTagTextCapacity);
    default: return kInt32;
    }
}

// Whether a literal suits a value of a type; the expectation text either way.
bool Fits(const Value& value, const Fit& fit, const std::string& of, std::string& expected) {
    // The expectation is set before any test. This lets a caller pass an empty Value only to
    // obtain the text, as TakeTagValues and Take do.
    expected = fit.what + " for a " + of;
    // The limit counts bytes of the literal's text, not characters.
    if (fit.kind == Value::Text) return value.kind == Value::Text && static_cast<int64_t>(value.text.size()) <= fit.high;
    if (fit.kind == Value::Real) {
        // An integer literal is accepted where a number is expected.
        if (value.kind != Value::Integer && value.kind != Value::Real) return false;
        // A finite number that single precision cannot hold would reach the plant as infinity.
        return !fit.single || !std::isfinite(value.real) || std::fabs(value.real) <= FLT_MAX;
    }
    // The bounds are inclusive. A real literal never fits an integer slot, even a whole one.
    return value.kind == Value::Integer && value.integer >= fit.low && value.integer <= fit.high;
}

// The state of matching one line. It holds the tokens and the read position, where errors are
// written, the record being filled, and two values carried between arguments. Because gateType and
// shape are set by an earlier argument and read by a later one, a row must list GATE TYPE before a
// gate value and the tag shape before tag values.
struct Cursor {
    std::vector<Token> tokens;
    size_t position = 0;
    std::string line;
    ParseError* error = nullptr;
    const ParserContext* context = nullptr;
    const std::vector<Arg>* args = nullptr;  // the arguments being matched
    std::any* record = nullptr;
    std::vector<ParseError>* warnings = nullptr;
    int32_t gateType = 0;  // the gate type read last: a gate value fits it
    TagShape shape;        // the tag shape read last: tag values fit it

    bool AtEnd() const { return position >= tokens.size(); }
    const Token* Peek() const { return AtEnd() ? nullptr : &tokens[position]; }

    // Blames the token at the cursor or, past the last token, the column one after the line's end.
    // It always returns false, so readers can write `return in.Fail(...)`.
    bool Fail(const std::string& expected) {
        const Token* at = Peek();
        error->column = at != nullptr ? at->column : static_cast<int>(line.size()) + 1;
        error->offending = at != nullptr ? Spelling(*at) : "end of line";
        error->expected = expected;
        return false;
    }
    // Fails on the word just taken.
    bool FailBack(const std::string& expected) {
        // Steps back over the token just consumed, so the error's column and offending text name
        // that token rather than the next one.
        --position;
        return Fail(expected);
    }
    void Put(const Arg& arg, const Taken& taken) {
        // An argument without a store is still checked and consumed, but leaves nothing in the
        // record.
        if (arg.store) arg.store(*record, taken);
    }
    void Warn(const Token& token, const std::string& what) {
        // Starts from the error to keep its file, line and text, then replaces the position and
        // message. It needs warnings to be set, which ParseLine does before matching.
        ParseError warning = *error;
        warning.column = token.column;
        warning.offending = Spelling(token);
        warning.expected = what;
        warnings->push_back(warning);
    }
};

// Declared ahead because TakeGateList calls Take and IsOptionWord, and Take in turn calls
// TakeGateList.
bool MatchArgs(Cursor& in, const std::vector<Arg>& args, bool requiresSome);
bool IsOptionWord(const std::vector<Arg>& args, const Token* token);
bool Take(Cursor& in, const Arg& arg);

// Reads every remaining token as a value of the last tag shape, so tag values must end the line
// and at least one must be given. A count of 0 means a scalar and allows one value. For example,
// word[3] allows up to three values, and a fourth is refused by pointing at it.
bool TakeTagValues(Cursor& in, const Arg& arg) {
    Taken taken;
    const size_t most = in.shape.count == 0 ? 1 : static_cast<size_t>(in.shape.count);
    const std::string of = NameOf(kTagTypes, in.shape.tagType) + " tag";
    do {
        Value value;
        std::string expected;
        // Called on an empty value only to fill `expected` for the failure below.
        Fits(value, TagFit(in.shape.tagType), of, expected);
        if (in.AtEnd() || !ParseLiteral(*in.Peek(), value)) return in.Fail(expected);
        ++in.position;
        if (!Fits(value, TagFit(in.shape.tagType), of, expected)) return in.FailBack(expected);
        // The count is checked after the fit, so an extra value that is well formed is still
        // refused as one too many.
        if (taken.values.size() == most) return in.FailBack("at most " + std::to_string(most) + " value(s) for this tag");
        taken.values.push_back(value);
    } while (!in.AtEnd());
    in.Put(arg, taken);
    return true;
}

// TYPE, or TYPE[COUNT] or TYPE[FIRST..LAST] for an array.
bool TakeTagShape(Cursor& in, const Arg& arg, const Token& token, const std::string& expected) {
    // Without a bracket, open is npos and base is the whole token.
    const size_t open = token.text.find('[');
    const std::string base = token.text.substr(0, open);
    TagShape shape;
    shape.tagType = -1;
    for (const Choice& type : kTagTypes) {
        // A quoted word never names a type.
        if (!token.quoted && base == type.word) shape.tagType = type.number;
    }
    if (shape.tagType < 0) return in.FailBack(expected);
    if (open != std::string::npos) {
        const std::string inside = token.text.substr(open + 1);
        const std::string shapeExpected =
            "[COUNT] with a count from 1 to " + std::to_string(kMostElements) + ", or [FIRST..LAST]";
        if (inside.empty() || inside.back() != ']') return in.FailBack(shapeExpected);
        const std::string range = inside.substr(0, inside.size() - 1);
        const size_t dots = range.find("..");
        int64_t first = 0;
        int64_t last = 0;
        // [COUNT] leaves first at 0 and count in last. [FIRST..LAST] turns last into the span. For
        // example, [5..7] gives first 5 and count 3, and [1..10000] is the widest span allowed.
        if (dots == std::string::npos) {
            if (!ParseIntegerText(range, last) || last < 1 || last > kMostElements) return in.FailBack(shapeExpected);
        } else if (!ParseIntegerText(range.substr(0, dots), first) || !ParseIntegerText(range.substr(dots + 2), last) ||
                   first < kInt32Min || last > kInt32Max || last < first || last - first >= kMostElements) {
            return in.FailBack(shapeExpected);
        } else {
            last = last - first + 1;
        }
        shape.first = static_cast<int32_t>(first);
        shape.count = static_cast<int32_t>(last);
        // The brackets are fully checked before this refusal, so a malformed text[...] reports the
        // shape error first.
        if (shape.tagType == SimTagText || shape.tagType == SimTagFlags) {
            return in.FailBack("a scalar " + base + " tag: the library keeps no arrays of that type");
        }
    }
    // Recorded on the cursor so that a following TagValues argument is checked against this shape.
    in.shape = shape;
    Taken taken;
    taken.shape = shape;
    in.Put(arg, taken);
    return true;
}

// Accepts an ordinal from 1 to 255, or an identifier. When the context has a lookup, the
// identifier is resolved through it and a result of 0 means unknown. Without a lookup, any
// identifier passes.
bool TakeFunction(Cursor& in, const Arg& arg, const Token& token, const std::string& expected) {
    Taken taken;
    taken.word = {token.text, token.column};
    if (token.quoted) return in.FailBack(expected);
    if (ParseIntegerText(token.text, taken.number)) {
        if (taken.number < 1 || taken.number > 255) return in.FailBack(expected);
    } else {
        if (!IsIdentifier(token.text)) return in.FailBack(expected);
        if (in.context->lookupFunction) {
            taken.number = in.context->lookupFunction(token.text);
            if (taken.number == 0) return in.FailBack(expected);
        }
    }
    in.Put(arg, taken);
    return true;
}

// NAME or NAME[INDEX]: the name into the word, the index (when given) into the number.
bool TakeTagRef(Cursor& in, const Arg& arg, const Token& token, const std::string& expected) {
    Taken taken;
    taken.word = {token.text, token.column};
    const size_t open = token.text.find('[');
    if (open != std::string::npos) {
        int64_t index = 0;
        // The bracket must close the token, and only the text between the brackets is parsed.
        if (token.text.back() != ']' ||
            !ParseIntegerText(token.text.substr(open + 1, token.text.size() - open - 2), index) || index < kInt32Min ||
            index > kInt32Max) {
            return in.FailBack(expected);
        }
        taken.number = index;
        taken.word.text = token.text.substr(0, open);
        taken.value.kind = Value::Integer;  // an index was given
        taken.value.integer = index;
    }
    in.Put(arg, taken);
    return true;
}

// A quoted text as it stands, or `hex` followed by bytes of one or two hex digits each.
bool TakeBytes(Cursor& in, const Arg& arg) {
    Taken taken;
    Value& value = taken.value;
    value.kind = Value::Text;
    const Token* at = in.Peek();
    if (at == nullptr || (!at->quoted && at->text != "hex")) return in.Fail(arg.expected);
    ++in.position;
    value.spelling = Spelling(*at);
    if (at->quoted) {
        value.text = at->text;
        in.Put(arg, taken);
        return true;
    }
    // hex needs at least one byte after it.
    if (in.AtEnd()) return in.Fail("hex bytes such as 68 65 0d");
    for (; !in.AtEnd(); ++in.position) {
        const Token& token = *in.Peek();
        int64_t byte = 0;
        // Tokens are screened to one or two hex digits before the "0x" parse, so signs and
        // prefixes inside the token are refused. The loop advances only after a byte is accepted,
        // so Fail already points at the bad token.
        if (token.quoted || token.text.empty() || token.text.size() > 2 ||
            token.text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
            !ParseIntegerText("0x" + token.text, byte)) {
            return in.Fail("a byte of one or two hex digits, such as 0d");
        }
        value.text += static_cast<char>(byte);
        value.spelling += " " + token.text;
    }
    in.Put(arg, taken);
    return true;
}

// GATE TYPE pairs, at least one, up to the end or the form's next option word.
bool TakeGateList(Cursor& in, const Arg& arg) {
    Taken taken;
    std::any pair = WatchedGate{};
    std::any* outer = in.record;
    in.record = &pair;
    const Arg gate = GateArg(Into(&WatchedGate::name));
    const Arg type = GateTypeArg(Into(&WatchedGate::gateType));
    bool ok = true;
    do {
        // A list may not open with an option word. The error then asks for a gate.
        if (IsOptionWord(*in.args, in.Peek())) {
            ok = in.Fail(gate.expected);
            break;
        }
        pair = WatchedGate{};
        // The type reader also updates in.gateType as a side effect.
        if (!Take(in, gate) || !Take(in, type)) {
            ok = false;
            break;
        }
        taken.gates.push_back(std::any_cast<const WatchedGate&>(pair));
    } while (!in.AtEnd() && !IsOptionWord(*in.args, in.Peek()));
    in.record = outer;
    if (ok) in.Put(arg, taken);
    return ok;
}

// Reads one argument at the cursor into the record.
bool Take(Cursor& in, const Arg& arg) {
    if (arg.kind == Kind::Rest) {
        Taken taken;
        taken.value.kind = Value::Text;
        // Rest copies the raw line from the next token's column (1-based) to the end, with its
        // spacing and quotes kept. At the end of the line it yields empty text. The remaining
        // tokens are then skipped.
        if (!in.AtEnd()) taken.value.text = in.line.substr(static_cast<size_t>(in.Peek()->column) - 1);
        in.position = in.tokens.size();
        in.Put(arg, taken);
        return true;
    }
    if (arg.kind == Kind::TagValues) return TakeTagValues(in, arg);
    if (arg.kind == Kind::GateList) return TakeGateList(in, arg);
    if (arg.kind == Kind::Bytes) return TakeBytes(in, arg);
    std::string expected = arg.expected;
    const std::string gateOf = GateTypeWord(in.gateType) + " gate";
    // Only the expectation text is wanted here. It describes the gate type read by an earlier
    // argument.
    if (arg.kind == Kind::GateValue) Fits(Value{}, GateFit(in.gateType), gateOf, expected);
    if (arg.kind == Kind::FieldName) {
        for (const std::string& field : ExpectableFields()) expected += " " + field;
    }
    if (in.AtEnd()) return in.Fail(expected);
    // The token is consumed before its checks.
    const Token& token = in.tokens[in.position++];
    Taken taken;
    taken.word = {token.text, token.column};
    int64_t number = 0;
    // A quoted number does not count as a number.
    const bool isNumber = !token.quoted && ParseIntegerText(token.text, number);
    switch (arg.kind) {
    case Kind::Name:
    case Kind::GateName:
    case Kind::TagName:
    case Kind::Identifier:
    case Kind::FieldName: {
        // A high of 0 means no length cap. The later kinds replace this length test with their
        // own, so only Name and GateName are capped.
        bool fits = arg.high == 0 || token.text.size() <= static_cast<size_t>(arg.high);
        if (arg.kind == Kind::TagName) fits = token.text.find('[') == std::string::npos;
        if (arg.kind == Kind::Identifier) fits = !token.quoted && IsIdentifier(token.text);
        if (arg.kind == Kind::FieldName) {
            fits = false;
            for (const std::string& field : ExpectableFields()) fits = fits || (!token.quoted && field == token.text);
        }
        if (!fits) return in.FailBack(expected);
        // A gate name with an unusual index is still accepted. The warning only describes how the
        // driver will read it.
        if (arg.kind == Kind::GateName) {
            const std::string warning = IndexWarning(token.text);
            if (!warning.empty()) in.Warn(token, warning);
        }
        taken.value.kind = Value::Text;
        taken.value.text = token.text;
        taken.value.spelling = Spelling(token);
        in.Put(arg, taken);
        return true;
    }
    case Kind::Integer:
        // The bounds are inclusive, and a non-number is refused.
        if (!isNumber || number < arg.low || number > arg.high) return in.FailBack(expected);
        break;
    case Kind::RequestCode:
        // The gate requests need a gate record with a name: they have commands of their own.
        if (!isNumber || number < kInt32Min || number > kInt32Max || number == 3 || number == 5 || number == 7) {
            return in.FailBack(expected);
        }
        break;
    case Kind::GateType: {
        // A type word is tried first. Otherwise any 32-bit code is accepted, and the result
        // becomes in.gateType for a later gate value.
        const GateTypeRow* row = token.quoted ? nullptr : GateTypeNamed(token.text);
        if (row != nullptr) {
            number = row->code;
        } else if (!isNumber || number < kInt32Min || number > kInt32Max) {
            return in.FailBack(expected);
        }
        in.gateType = static_cast<int32_t>(number);
        break;
    }
    case Kind::Choice: {
        bool chosen = false;
        // If several choices share a word, the last match wins. A number is accepted instead only
        // when the argument is numeric and the number lies within low..high.
        for (const Choice& choice : arg.choices) {
            if (!token.quoted && token.text == choice.word) {
                number = choice.number;
                chosen = true;
            }
        }
        if (!chosen && (!arg.numeric || !isNumber || number < arg.low || number > arg.high)) return in.FailBack(expected);
        break;
    }
    case Kind::Literal:
    case Kind::Text:
    case Kind::GateValue: {
        Value value;
        // Text requires a quoted token, Literal takes anything ParseLiteral reads, and GateValue
        // must also fit the last gate type.
        if ((arg.kind == Kind::Text && !token.quoted) || !ParseLiteral(token, value)) return in.FailBack(expected);
        if (arg.kind == Kind::GateValue && !Fits(value, GateFit(in.gateType), gateOf, expected)) return in.FailBack(expected);
        taken.value = value;
        in.Put(arg, taken);
        return true;
    }
    case Kind::TagShape:
        return TakeTagShape(in, arg, token, expected);
    case Kind::Function:
        return TakeFunction(in, arg, token, expected);
    case Kind::TagRef:
        return TakeTagRef(in, arg, token, expected);
    default:
        return in.FailBack(expected);
    }
    // The common tail for integer kinds. The number is kept both as an integer and as a real.
    taken.number = number;
    taken.value.kind = Value::Integer;
    taken.value.integer = number;
    taken.value.real = static_cast<double>(number);
    taken.value.spelling = Spelling(token);
    in.Put(arg, taken);
    return true;
}

bool IsOption(const Arg& arg, const Token* token) {
    // Only keyword arguments are options. A quoted token that spells a keyword is a value, not an
    // option.
    return token != nullptr && !token->quoted && arg.keyword != nullptr && token->text == arg.keyword;
}

bool IsOptionWord(const std::vector<Arg>& args, const Token* token) {
    for (const Arg& arg : args) {
        if (IsOption(arg, token)) return true;
    }
    return false;
}

void MarkGiven(Cursor& in, const Arg& arg) {
    // The given callback receives an empty Taken. It records only that the argument appeared.
    if (arg.given) arg.given(*in.record, Taken{});
}

// The positional arguments in order, then the options in any order, each at most once.
bool MatchArgs(Cursor& in, const std::vector<Arg>& args, bool requiresSome) {
    bool any = false;
    std::string options;
    in.args = &args;
    for (const Arg& arg : args) {
        // Builds the option list for error messages, for example "every MS, for COUNT".
        if (arg.keyword != nullptr) options += (options.empty() ? "" : ", ") + std::string(arg.keyword) + " " + arg.placeholder;
    }
    for (const Arg& arg : args) {
        // The positional pass skips keyword arguments. It also skips an optional positional when
        // the line has ended or the next token is an option word. Any other positional must be
        // present.
        if (arg.keyword != nullptr || (arg.optional && (in.AtEnd() || IsOptionWord(args, in.Peek())))) continue;
        if (!Take(in, arg)) return false;
        any = true;
        MarkGiven(in, arg);
    }
    // Only options are marked as seen, so the later required check concerns options alone.
    std::vector<bool> seen(args.size(), false);
    while (!in.AtEnd()) {
        size_t i = 0;
        while (i < args.size() && !IsOption(args[i], in.Peek())) ++i;
        // A token that is neither a positional argument nor an option is refused, and the error
        // lists the options.
        if (i == args.size()) return in.Fail(options.empty() ? "end of line" : options + " or end of line");
        if (seen[i]) return in.Fail(std::string(args[i].keyword) + " given once only");
        seen[i] = true;
        // Steps over the keyword so that Take reads its value.
        ++in.position;
        if (!Take(in, args[i])) return false;
        any = true;
        MarkGiven(in, args[i]);
    }
    // When the row requires some argument, at least one must have been given. The message uses the
    // first argument's expectation.
    if (requiresSome && !any) return in.Fail(args[0].expected);
    for (size_t i = 0; i < args.size(); ++i) {
        // An InScenario option is needed only when the context is not a prompt. For example, a
        // scenario line must carry "for COUNT", but the same command at the prompt may omit it.
        const bool needed = args[i].required == Required::Always ||
                            (args[i].required == Required::InScenario && !in.context->prompt);
        if (needed && !seen[i]) {
            return in.Fail(std::string(args[i].keyword) + " " + args[i].placeholder +
                           (args[i].required == Required::InScenario ? " (in a scenario)" : ""));
        }
    }
    return true;
}

std::string FirstWord(const CommandRow& row) {
    const std::string words = row.words;
    return words.substr(0, words.find(' '));
}

// Lists each first word once, in AllCommands order, for the "a command:" error.
std::string FirstWords() {
    std::vector<std::string> words;
    std::string out;
    for (const CommandRow* row : AllCommands()) {
        const std::string word = FirstWord(*row);
        bool known = false;
        for (const std::string& seen : words) known = known || seen == word;
        if (known) continue;
        words.push_back(word);
        out += (out.empty() ? "" : ", ") + word;
    }
    return out;
}

// Escapes pipes so that a cell cannot split the Markdown row, and puts the syntax in code quotes.
std::string TableRow(const std::string& syntax, const std::string& meaning) {
    const auto escaped = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
        return out;
    };
    return "| `" + escaped(syntax) + "` | " + escaped(meaning) + " |\n";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Argument builders

void Assign(int32_t& to, const Taken& taken) { to = static_cast<int32_t>(taken.number); }
// Each overload copies the part of Taken that suits its target. The int32_t overload above narrows
// number by a cast.
void Assign(std::string& to, const Taken& taken) { to = taken.word.text; }
void Assign(Word& to, const Taken& taken) { to = taken.word; }
void Assign(Value& to, const Taken& taken) { to = taken.value; }
void Assign(std::vector<Value>& to, const Taken& taken) { to = taken.values; }
void Assign(std::vector<WatchedGate>& to, const Taken& taken) { to = taken.gates; }
void Assign(TagShape& to, const Taken& taken) { to = taken.shape; }

// The base builder for the other builders. Kind-specific fields keep their defaults until a
// builder sets them.
Arg Word_(const char* placeholder, Kind kind, std::string expected, Store store) {
    Arg arg;
    arg.placeholder = placeholder;
    arg.kind = kind;
    arg.expected = std::move(expected);
    arg.store = std::move(store);
    return arg;
}
Arg Number(const char* placeholder, int64_t low, int64_t high, std::string expected, Store store) {
    Arg arg = Word_(placeholder, Kind::Integer, std::move(expected), std::move(store));
    arg.low = low;
    arg.high = high;
    return arg;
}
Arg Int32(const char* placeholder, std::string expected, Store store) {
    return Number(placeholder, kInt32Min, kInt32Max, std::move(expected), std::move(store));
}
Arg Literal(const char* placeholder, Kind kind, std::string expected, Store store) {
    return Word_(placeholder, kind, std::move(expected), std::move(store));
}
// OneOf leaves low and high at 0 and numeric false, so only the words are accepted. OneOfOrNumber
// turns on the numeric range.
Arg OneOf(const char* placeholder, std::vector<Choice> choices, std::string expected, Store store) {
    Arg arg = Number(placeholder, 0, 0, std::move(expected), std::move(store));
    arg.kind = Kind::Choice;
    arg.choices = std::move(choices);
    return arg;
}
Arg OneOfOrNumber(const char* placeholder, std::vector<Choice> choices, int64_t low, int64_t high,
                  std::string expected, Store store) {
    Arg arg = OneOf(placeholder, std::move(choices), std::move(expected), std::move(store));
    arg.numeric = true;
    arg.low = low;
    arg.high = high;
    return arg;
}
// Every option starts out optional. Needed can make it required afterwards.
Arg Option(const char* keyword, Arg arg) {
    arg.keyword = keyword;
    arg.optional = true;
    return arg;
}
Arg Optional(Arg arg) {
    arg.optional = true;
    return arg;
}
Arg Given(Arg arg, Store given) {
    arg.given = std::move(given);
    return arg;
}
Arg Needed(Arg arg, Required when) {
    arg.required = when;
    return arg;
}
// For Name and GateName, high serves as the maximum length.
Arg Capped(Arg arg, int64_t length) {
    arg.high = length;
    return arg;
}
Arg GateArg(Store store) { return Word_("GATE", Kind::GateName, "a gate name, such as TANK or TANK[3]", std::move(store)); }
Arg GateTypeArg(Store store) {
    Arg arg = Word_("TYPE", Kind::GateType,
                    "a gate type: " + Join(GateTypeChoices()) + ", or a type code such as 9", std::move(store));
    return arg;
}
Arg FunctionArg(Store store) {
    return Word_("FUNCTION", Kind::Function, "a library function name, such as ReadTagWord, or its ordinal",
                 std::move(store));
}

// A required option: every line using it must give a period.
Arg EveryArg(Store store) {
    return Needed(Option("every", Number("MS", 1, 3600000, "a period in milliseconds, from 1 to 3600000", std::move(store))),
                  Required::Always);
}
// The count is required in scenarios but may be omitted at the prompt. given records that it
// appeared.
Arg RoundsArg(Store store, Store given, const char* command) {
    const std::string expected =
        std::string("a number of rounds from 1 to 1000000 (a scenario's ") + command + " needs one)";
    return Needed(Given(Option("for", Number("COUNT", 1, 1000000, expected, std::move(store))), std::move(given)),
                  Required::InScenario);
}

// For example, {a, b, c} joins to "a, b or c".
std::string Join(const std::vector<Choice>& choices) {
    std::string out;
    for (size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) out += i + 1 == choices.size() ? " or " : ", ";
        out += choices[i].word;
    }
    return out;
}

// An unknown number is shown as its decimal text.
std::string NameOf(const std::vector<Choice>& choices, int32_t number) {
    for (const Choice& choice : choices) {
        if (choice.number == number) return choice.word;
    }
    return std::to_string(number);
}

// ---------------------------------------------------------------------------------------------
// The rows, help and documents

const std::vector<const CommandRow*>& AllCommands() {
    // Built once, on the first call. The family order sets both help order and which row ParseLine
    // keeps when several match, since the last match wins.
    static const std::vector<const CommandRow*> rows = [] {
        std::vector<const CommandRow*> out;
        for (const std::vector<CommandRow>* family :
             {&GateCommands(), &SimulatorCommands(), &ChannelCommands(), &ExpectCommands(), &FlowCommands(),
              &GateListCommands()}) {
            for (const CommandRow& row : *family) out.push_back(&row);
        }
        return out;
    }();
    return rows;
}

std::string Syntax(const CommandRow& row) {
    std::string out = row.words;
    for (const Arg& arg : row.args) {
        const std::string word = arg.keyword != nullptr ? std::string(arg.keyword) + " " + arg.placeholder : arg.placeholder;
        // An option required Always is shown without brackets. Other optional arguments are
        // bracketed, for example "[for COUNT]" beside "every MS".
        out += " " + (arg.optional && arg.required != Required::Always ? "[" + word + "]" : word);
    }
    return out;
}

std::vector<FormHelp> Forms() {
    std::vector<FormHelp> out;
    for (const CommandRow* row : AllCommands()) out.push_back({Syntax(*row), row->help});
    return out;
}

// Commands and expectations go into separate tables, split by the kExpectation trait. The
// expectable fields and a gate type table follow.
std::string FormsMarkdown() {
    std::string out = "| Command | Effect |\n|---|---|\n";
    for (const CommandRow* row : AllCommands()) {
        if (!(row->traits & kExpectation)) out += TableRow(Syntax(*row), row->help);
    }
    out += "\n| Expectation | Holds when |\n|---|---|\n";
    for (const CommandRow* row : AllCommands()) {
        if (row->traits & kExpectation) out += TableRow(Syntax(*row), row->help);
    }
    out += "\nThe fields `expect field` knows, record by record (channel, gate, value cell, identification):";
    for (const std::string& field : ExpectableFields()) out += " `" + field + "`";
    out += "\n\nThe gate types:\n\n| Type | Code | Cell view | Values | The library's tag types |\n|---|---|---|---|---|\n";
    for (const GateTypeRow* row = GateTypesBegin(); row != GateTypesEnd(); ++row) {
        std::string values = row->range == ValueRange::Single ? "a number in single precision"
                             : row->range == ValueRange::Text
                                 ? "a quoted text of at most " + std::to_string(row->high) + " bytes"
                                 : std::to_string(row->low) + " to " + std::to_string(row->high);
        out += "| `" + std::string(row->word) + "` | " + std::to_string(row->code) + " | `" + CellValueField(row->code) +
               "` | " + values + " | " + row->libraryTypes + " |\n";
    }
    return out;
}

// Returns an empty string for a name the driver reads as written: no bracket, no closing bracket,
// or a plain decimal index. Otherwise it describes what the driver will make of the index.
std::string IndexWarning(const std::string& name) {
    const size_t open = name.find('[');
    if (open == std::string::npos) return "";
    const size_t close = name.find(']', open);
    if (close == std::string::npos) return "";  // the driver refuses it, and says so
    const std::string inside = name.substr(open + 1, close - open - 1);
    // Plain means the bracket closes the name and holds an optional minus and digits. A lone "-"
    // and 9999 are excluded, so they fall through to the scan.
    const bool plain = close + 1 == name.size() && !inside.empty() &&
                       inside.find_first_not_of("0123456789", inside[0] == '-' ? 1 : 0) == std::string::npos &&
                       inside != "-" && inside != "9999";
    if (plain) return "";
    // The driver scans a decimal number as %d does: blanks, a sign, digits, then stops.
    size_t i = 0;
    while (i < inside.size() && (inside[i] == ' ' || inside[i] == '\t')) ++i;
    // For example, TANK[ 3x] skips one blank and reads the digit 3, which gives "element 3 of
    // TANK". TANK[+3] is not plain because of the plus, yet reads as element 3.
    size_t digits = i + ((i < inside.size() && (inside[i] == '+' || inside[i] == '-')) ? 1 : 0);
    const size_t start = digits;
    while (digits < inside.size() && inside[digits] >= '0' && inside[digits] <= '9') ++digits;
    const std::string base = name.substr(0, open);
    if (digits == start) return "no number after \"[\": the driver refuses this name (illegal array index)";
    int64_t index = 0;
    // Digits beyond 32 bits are quoted as typed and marked out of range.
    const bool fits = ParseIntegerText(inside.substr(i, digits - i), index) && index >= kInt32Min && index <= kInt32Max;
    const std::string element = fits ? std::to_string(index) : inside.substr(i, digits - i) + " (out of 32-bit range)";
    if (fits && index == 9999) return "the index 9999: the driver refuses this name (illegal array index)";
    return "the host will get element " + element + " of " + base +
           " (the driver reads the number after \"[\" and ignores the rest)";
}

// Expands variables, tokenizes, finds the command row, creates its record and matches the
// arguments. The result stays Failed until every step succeeds.
LineResult ParseLine(const std::string& raw, const std::string& file, int line, ParserContext& context) {
    LineResult result;
    ParseError& error = result.error;
    error.file = file;
    error.line = line;
    result.kind = LineResult::Failed;
    std::string text;
    // Errors report the expanded text, since that is what was tokenized.
    const bool expanded = ExpandLine(raw, context.variables, text, error);
    error.text = text;
    Cursor in;
    in.line = text;
    in.error = &error;
    in.context = &context;
    if (!expanded || !Tokenize(text, in.tokens, error)) return result;
    if (in.tokens.empty()) {
        result.kind = LineResult::Blank;
        return result;
    }

    const Token& first = in.tokens[0];
    const CommandRow* match = nullptr;
    std::string group;  // the first word names a group of commands ("channel"): its second words
    // A one-word row matches on the first token alone. A two-word row needs the second token too,
    // and its second word is collected for the error message. The scan does not stop, so the last
    // matching row wins.
    for (const CommandRow* row : AllCommands()) {
        const std::string words = row->words;
        const size_t space = words.find(' ');
        if (first.quoted || first.text != words.substr(0, space)) continue;
        if (space == std::string::npos) {
            match = row;
            continue;
        }
        group += (group.empty() ? "" : ", ") + words.substr(space + 1);
        if (in.tokens.size() > 1 && !in.tokens[1].quoted && in.tokens[1].text == words.substr(space + 1)) match = row;
    }
    if (match == nullptr) {
        // An unknown first word is blamed at the first token. A known group with an unknown second
        // word is blamed at the second token.
        in.position = group.empty() ? 0 : 1;
        in.Fail(group.empty() ? "a command: " + FirstWords() : "after " + first.text + " one of: " + group);
        return result;
    }
    // Argument matching starts after the one or two command words.
    in.position = std::string(match->words).find(' ') == std::string::npos ? 1 : 2;
    ParsedCommand& command = result.command;
    command.row = match;
    command.file = file;
    command.line = line;
    command.text = text;
    command.column = first.column;
    command.args = match->make();
    in.record = &command.args;
    in.warnings = &command.warnings;
    // On failure, the command's syntax is added so the message can show the expected form.
    if (!MatchArgs(in, match->args, (match->traits & kRequiresSome) != 0)) {
        error.form = Syntax(*match);
        return result;
    }
    // The variable is set during parsing, so later lines expand with it. Fixed variables keep
    // their value.
    if (match->traits & kDefinesVariable) {
        const VariableArgs& set = command.Args<VariableArgs>();
        if (context.fixedVariables.count(set.name.text) == 0) context.variables[set.name.text] = set.value.text;
    }
    result.kind = LineResult::Parsed;
    return result;
}

}  // namespace scenario
