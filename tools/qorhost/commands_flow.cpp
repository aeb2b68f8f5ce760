// The run itself: variables, stopping on failure, echo, help, quit.
#include <chrono>

#include "tools/qorhost/bench.h"
#include "tools/qorhost/platform.h"
#include "tools/qorhost/scenario.h"

namespace scenario {
namespace {

// The variable is defined as the line is read; running it does nothing more.
void Set(Bench&, const ParsedCommand&, const VariableArgs&) {}

// Defaults to on, so a bare "stop-on-failure" with its optional word left out turns stopping on.
struct SwitchArgs {
    int32_t on = 1;
};

// Only sets the flag; what counts as a failure that ends the run is decided wherever the flag is
// read.
void StopOnFailure(Bench& bench, const ParsedCommand&, const SwitchArgs& args) { bench.stopOnFailure = args.on != 0; }

struct TextArgs {
    Value text;
};

// The text is emitted as an Echo event; nothing is counted.
void Echo(Bench& bench, const ParsedCommand&, const TextArgs& args) {
    Event event;
    event.kind = EventKind::Echo;
    event.text = args.text.text;
    Emit(bench, event);
}

// Emits one Echo event per form: its syntax, then its meaning on an indented line below it.
void Help(Bench& bench, const ParsedCommand&, const NoArgs&) {
    for (const FormHelp& form : Forms()) {
        Event event;
        event.kind = EventKind::Echo;
        event.text = "  " + form.syntax + "\n      " + form.meaning;
        Emit(bench, event);
    }
}

struct WaitArgs {
    // The row's Number parser keeps this between 1 and 3600000.
    int32_t milliseconds = 0;
};

// Waits, in slices so that Ctrl-C ends it at once: time for the plant to take a written value.
void Wait(Bench&, const ParsedCommand&, const WaitArgs& args) {
    // The deadline is fixed once. Interrupted is checked before each 10 ms sleep, so a 25 ms wait
    // sleeps about three slices, and Ctrl-C ends the wait within one slice.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(args.milliseconds);
    while (!Interrupted() && std::chrono::steady_clock::now() < due) SleepMilliseconds(10);
}

// Only sets the flag; the run ends wherever the flag is read.
void Quit(Bench& bench, const ParsedCommand&, const NoArgs&) { bench.quit = true; }

}  // namespace

// The table is built once, on the first call, into a static. The set row carries kDefinesVariable
// and kTagListLine because the variable is defined as the line is read, not when it runs.
const std::vector<CommandRow>& FlowCommands() {
    static const std::vector<CommandRow> rows = {
        Row<VariableArgs, Set>("set",
            {Word_("NAME", Kind::Identifier, "a variable name (letters, digits, _)", Into(&VariableArgs::name)),
             Word_("VALUE", Kind::Name, "the variable's value", Into(&VariableArgs::value))},
            "define ${NAME} for the lines below (a -D NAME=VALUE on the command line wins)",
            kDefinesVariable | kTagListLine),
        Row<SwitchArgs, StopOnFailure>("stop-on-failure",
            {Optional(OneOf("on|off", {{"on", 1}, {"off", 0}}, "on or off", Into(&SwitchArgs::on)))},
            "from here on, end the run at the first failure: a failed expectation, or a failed request that the "
            "expect lines right after it do not look at"),
        Row<TextArgs, Echo>("echo", {Literal("TEXT", Kind::Rest, "", Into(&TextArgs::text))}, "print TEXT"),
        Row<WaitArgs, Wait>("wait", {Number("MS", 1, 3600000, "a time in milliseconds, from 1 to 3600000",
                                            Into(&WaitArgs::milliseconds))},
            "wait MS milliseconds, as between a write and its read-back on a plant (Ctrl-C ends it)"),
        Row<NoArgs, Help>("help", {}, "list the commands"),
        Row<NoArgs, Quit>("quit", {}, "end the run"),
    };
    return rows;
}

}  // namespace scenario
