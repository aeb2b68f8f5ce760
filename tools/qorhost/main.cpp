// qorhost: a host for the QorBVN driver. It loads the driver the way the host application
// does, against the simulated data-exchange library or a live one, serves its err messages
// and sends the driver's requests from a scenario file or from a prompt.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "dataexchange/call_description.h"
#include "tools/qorhost/bench.h"
#include "tools/qorhost/data_library.h"
#include "tools/qorhost/data_library_os.h"
#include "tools/qorhost/guide_tables.h"
#include "tools/qorhost/gatelist.h"
#include "tools/qorhost/cp437.h"
#include "tools/qorhost/platform.h"
#include "tools/qorhost/report.h"
#include "tools/qorhost/sha256.h"
#include "tools/qorhost/scenario.h"
#include "tools/qorhost/trace_replay.h"

namespace {

// The module handle from OpenModule and its QorMain entry point. LoadDriver either fills both or
// leaves both null, and after a success the caller must close the module.
struct LoadedDriver {
    void* module = nullptr;
    QorMainEntry qorMain = nullptr;
};

// The driver beside the program, or in the folder above it (the package's layout).
std::string DefaultDriver() {
    // Tries the program's folder first, then the folder above it. When neither file exists, the
    // first candidate is returned anyway, so the load error names the path beside qorhost.
    const std::string folder = ProgramFolder();
    const std::string candidates[] = {folder + QOR_DRIVER_FILE, folder + "../" + QOR_DRIVER_FILE};
    for (const std::string& candidate : candidates) {
        if (FileExists(candidate)) return candidate;
    }
    return candidates[0];
}

// Reports three failures apart: no file, a file that does not load as a library, and a library
// without a QorMain export. In the last case the module is closed again, so nothing stays loaded
// when this returns false.
bool LoadDriver(const std::string& path, LoadedDriver& driver) {
    if (!FileExists(path)) {
        std::fprintf(stderr, "qorhost: no driver at %s: the file does not exist\n", path.c_str());
        return false;
    }
    std::string reason;
    driver.module = OpenModule(path, reason);
    if (driver.module == nullptr) {
        std::fprintf(stderr, "qorhost: %s is not a driver: it does not load as a library (%s)\n", path.c_str(),
                     reason.c_str());
        return false;
    }
    driver.qorMain = reinterpret_cast<QorMainEntry>(FindModuleSymbol(driver.module, "QorMain"));
    if (driver.qorMain == nullptr) {
        std::fprintf(stderr, "qorhost: %s is not a QorBVN driver: it exports no QorMain\n", path.c_str());
        CloseModule(driver.module);
        driver.module = nullptr;
        return false;
    }
    return true;
}

// Prints each error through FormatParseError to stderr, in the order it was collected.
void PrintErrors(const std::vector<scenario::ParseError>& errors) {
    for (const scenario::ParseError& error : errors) std::fputs(scenario::FormatParseError(error).c_str(), stderr);
}

// Every command that may not run against a live library, at its file:line:column.
int PrintLiveRefusals(const std::vector<scenario::ParsedCommand>& commands, bool allowWrites) {
    // LiveRefusal gives an empty string for a command allowed live. Every refused command is
    // printed, not only the first, and the count decides whether main refuses the whole run.
    int refused = 0;
    for (const scenario::ParsedCommand& command : commands) {
        const std::string refusal = LiveRefusal(command, allowWrites);
        if (refusal.empty()) continue;
        std::fprintf(stderr, "%s:%d:%d: %s\n", command.file.c_str(), command.line, command.column, refusal.c_str());
        ++refused;
    }
    return refused;
}

// A question at the terminal: only y or Y, alone on the line, says yes.
bool Confirm(const std::string& question) {
    // Flushed so that the question shows before the read blocks.
    std::fputs(question.c_str(), stdout);
    std::fflush(stdout);
    std::string answer;
    // End of input or a failed read counts as no.
    if (!ReadPromptLine("", answer)) return false;
    const size_t start = answer.find_first_not_of(" \t");
    const size_t end = answer.find_last_not_of(" \t");
    // The answer must be exactly one non-blank character, and it must be y or Y. So " y " says
    // yes, while "yes" and "" say no.
    return start != std::string::npos && start == end && (answer[start] == 'y' || answer[start] == 'Y');
}

// A tag list loaded at the prompt: its tag definitions, then a line naming those defined.
void DefineTags(Bench& bench, const std::string& file, const std::vector<scenario::ParsedCommand>& commands) {
    // Every command runs, set lines included, but only rows with a simulatorOnly entry count as
    // definitions.
    std::vector<std::string> defined;
    size_t definitions = 0;
    for (const scenario::ParsedCommand& command : commands) {
        // A definition counts as defined only when running it added no failure to the bench.
        const size_t failuresBefore = bench.failures.size();
        RunCommand(bench, command);
        if (command.row->simulatorOnly == nullptr) continue;  // a set line
        ++definitions;
        if (bench.failures.size() == failuresBefore) {
            // The name is taken from the command text starting at its fifth character, up to the
            // next space.
            defined.push_back(command.text.substr(4, command.text.find(' ', 4) - 4));
        }
    }
    std::string names;
    for (const std::string& name : defined) names += (names.empty() ? ": " : ", ") + name;
    // When every definition succeeds this is the bare count, such as "3"; otherwise it reads like
    // "2 of 3". The note then reads like "3 tag(s) from plant.tags: A, B, C".
    const std::string count = defined.size() == definitions
                                  ? std::to_string(definitions)
                                  : std::to_string(defined.size()) + " of " + std::to_string(definitions);
    Note(bench, "defined", count + " tag(s) from " + file + names);
}

// One command at the prompt: Ctrl-C ends that command, not qorhost.
void RunAtPrompt(Bench& bench, const scenario::ParsedCommand& command) {
    // Interrupts are caught only while the command runs. Any interrupt left pending is then
    // cleared, so the next command starts without one.
    CatchInterrupts(true);
    RunCommand(bench, command);
    CatchInterrupts(false);
    ClearInterrupt();
}

int RunPrompt(Bench& bench, scenario::ParserContext& context, bool identify) {
    std::printf("Commands as in a scenario; help lists them, quit ends.\n");
    context.prompt = true;
    if (identify) {
        scenario::LineResult parsed = scenario::ParseLine("identify", "prompt", 0, context);
        RunAtPrompt(bench, parsed.command);
    }
    int number = 0;
    std::string line;
    // Ends on bench.quit, or when the input ends or cannot be read.
    while (!bench.quit && ReadPromptLine("qorhost> ", line)) {
        ++number;
        scenario::LineResult parsed = scenario::ParseLine(line, "prompt", number, context);
        if (parsed.kind == scenario::LineResult::Failed) {
            // At the prompt a parse error goes to stdout and the session goes on.
            std::fputs(scenario::FormatParseError(parsed.error).c_str(), stdout);
            continue;
        }
        if (parsed.kind == scenario::LineResult::Blank) continue;
        // On the simulator a tag-list command is not run itself. Its file is parsed as a tag list
        // here and its definitions run through DefineTags. Against a live library the command runs
        // like any other.
        if ((parsed.command.row->traits & scenario::kIncludesTagList) && !bench.live) {
            const std::string file = parsed.command.Args<scenario::FileArgs>().file.text;
            scenario::ScriptResult list = scenario::ParseScriptFile(file, context, true);
            if (!list.unreadable.empty()) {
                std::printf("%s: %s\n", file.c_str(), list.unreadable.c_str());
                continue;
            }
            if (!list.errors.empty()) {
                for (const scenario::ParseError& error : list.errors) {
                    std::fputs(scenario::FormatParseError(error).c_str(), stdout);
                }
                continue;
            }
            DefineTags(bench, file, list.commands);
            continue;
        }
        RunAtPrompt(bench, parsed.command);
    }
    // Finish gives the exit status, just as it does for a scenario.
    return Finish(bench, "prompt");
}

// The driver's version as it identifies itself (request 14): its vendor and the banner's
// "Version ..." words. Sent before the run, outside it: the run's counts stay its own.
std::string DriverVersion(QorMainEntry qorMain) {
    // A fresh ChannelState and DriverInfo keep this request apart from the bench's channel. A
    // nonzero result or a null vendor gives "". Example: vendor "V" and a banner holding "Version
    // 2.1 ready" give "V, Version 2.1". A banner without "Version " gives the vendor alone.
    ChannelState channel{};
    DriverInfo info{};
    DriverRequest request{&channel, 14, {}, &info};
    if (qorMain(&request) != 0 || info.vendor == nullptr) return "";
    std::string version = info.vendor;
    const std::string banner = info.banner != nullptr ? Cp437ToUtf8(info.banner) : "";
    const size_t at = banner.find("Version ");
    // The 8 skips "Version " itself. The version runs to the next space or newline after it, or to
    // the end of the banner.
    if (at != std::string::npos) version += ", " + banner.substr(at, banner.find_first_of(" \n", at + 8) - at);
    return version;
}

// Rebuilds the command line for the report. A word that is empty or holds a space, tab or quote is
// wrapped in double quotes; other words stay as they are. Example: qorhost "my run.qsc" --report
// r.html.
std::string CommandLine(int argc, char** argv) {
    std::string out;
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i];
        const bool quote = word.empty() || word.find_first_of(" \t\"'") != std::string::npos;
        out += (i > 0 ? " " : "") + (quote ? "\"" + word + "\"" : word);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Output to a pipe or a file goes in large writes: a gate list's rows are many and short.
    // Every event but a gate row is flushed as it is rendered, so nothing waits in the buffer;
    // a wide pipe lets a burst of rows go on while the reader catches up.
    static char outputBuffer[1 << 16];
    // Only a pipe or a file gets the 64 KiB full buffer; a terminal keeps its default buffering.
    // The buffer is static so it outlives every write to stdout.
    if (!OutputIsTerminal()) {
        std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
        WidenOutputPipe();
    }
    CLI::App app{"qorhost: loads a QorBVN driver, serves its messages and sends it requests from a "
                 "scenario (or a prompt) against the simulated data-exchange library, or a live one.\n"
                 "Exit status: 0 passed, 1 failed (a request or an expectation, or nothing was sent or "
                 "checked), 2 refused (command line, driver, library, scenario), 130 ended by Ctrl-C."};
    // Paths may start with '/' under Wine: no /option spelling.
    app.allow_windows_style_options(false);
    std::string scenarioPath;
    std::string driverPath;
    std::vector<std::string> tagLists;
    std::vector<std::string> defines;
    std::string logPath;
    bool quiet = false;
    bool check = false;
    bool noBanner = false;
    bool formsMarkdown = false;
    bool listPorts = false;
    std::string libraryPath;
    bool live = false;
    bool allowWrites = false;
    std::string recordPath;
    bool force = false;
    bool verbose = false;
    std::string format = "text";
    std::string gatesPath;
    std::string gatesText;
    std::string gatesReason = "it cannot be read";
    std::string csvPath;
    std::string reportPath;
    app.add_option("scenario", scenarioPath, "Scenario file to run; without it, a prompt");
    app.add_option("-d,--driver", driverPath, "The driver library (default: " QOR_DRIVER_FILE " beside qorhost, or one folder up)");
    // allow_extra_args(false) makes each -t take a single value, so several lists need -t
    // repeated. The same holds for -D and --gate.
    app.add_option("-t,--tags", tagLists, "A tag list to define before the scenario (repeatable)")
        ->allow_extra_args(false);
    app.add_option("-D,--define", defines, "NAME=VALUE, used as ${NAME} in the scenario (repeatable)")
        ->allow_extra_args(false);
    app.add_option("-l,--log", logPath,
                   "Append the run's messages, values, expectations and verdict to this file, each with its time "
                   "(ISO 8601, UTC)");
    app.add_option("--format", format, "Output: text (for people) or jsonl (one JSON object per event)")
        ->check(CLI::IsMember({"text", "jsonl"}));
    app.add_option("--gates", gatesPath,
                   "A gate list (CSV: name,type and min,max or expect) to activate, read and check, a row per gate; "
                   "instead of a scenario");
    app.add_option("--csv", csvPath,
                   "Write a CSV row for every gate read (time in ISO 8601 UTC, gate, type, result, value, status, "
                   "message), each as it happens");
    app.add_option("--report", reportPath,
                   "Write the commissioning report: one HTML file (what ran, a row per gate, trends of watched "
                   "gates, serial checks, the verdict, a place to sign), when the run ends");
    app.add_flag("-v,--verbose", verbose, "Also show the host's internal fields as requests change them");
    app.add_flag("-q,--quiet", quiet, "Print only what failed, and the summary");
    app.add_flag("--check", check, "Only check the scenario and tag lists; send nothing");
    app.add_flag("--no-banner", noBanner, "At the prompt, do not identify the driver first");
    CLI::Option* libraryOption =
        app.add_option("--library", libraryPath, "The data-exchange library to run against (a live one unless it is the simulator)");
    // --live and --library cannot be given together, so the choice of Live, Path or Default below
    // is unambiguous.
    app.add_flag("--live", live, "Run against the " + std::string(ThisDataLibraryOs().libraryFile) +
                                     " the driver finds through the search path (not the one beside qorhost)")
        ->excludes(libraryOption);
    app.add_flag("--allow-writes", allowWrites, "Let write reach a live library (it changes the plant)");
    app.add_option("--record", recordPath, "Live mode: write the session as a scenario (and tag list) that replays it on the simulator");
    app.add_flag("--force", force, "Let --record, --csv and --report overwrite a file that is there already");
    app.add_flag("--list-ports", listPorts, "List the serial ports present, each under the name to give channel configure, and exit");
    // For the documents' check: the tables of forms, as docs/scenario-language.md and test-tools/SCENARIOS.txt hold them.
    app.add_flag("--forms-markdown", formsMarkdown)->group("");
    // For the integrator's guide: one of its reference tables, as cmake/guide_tables.cmake puts it in.
    std::string guideTable;
    // An empty group hides this option and --forms-markdown from the help text.
    app.add_option("--guide-table", guideTable)->group("");
    // The field trace (tools/qorhost/trace_replay.cpp).
    std::string replayPath;
    std::string showPath;
    std::vector<std::string> traceScenario;
    TraceFilter traceFilter;
    app.add_option("--replay", replayPath, "Replay a field trace's gate requests against the driver on the simulator; "
                                           "exit 0 when every one comes out as traced");
    app.add_option("--trace-show", showPath, "Show a field trace (text, or --format jsonl)");
    // expected(2) makes --trace-scenario take exactly two values, used below as the trace and the
    // output scenario.
    app.add_option("--trace-scenario", traceScenario, "TRACE OUT.qsc: a field trace's gate requests as a scenario and tag list")
        ->expected(2);
    app.add_option("--gate", traceFilter.gates, "--trace-show: only this gate's requests (repeatable)")->allow_extra_args(false);
    app.add_flag("--failures", traceFilter.failures, "--trace-show: only the requests that failed");
    app.set_version_flag("-V,--version", "qorhost " QOR_VERSION);
    // CLI11 reports --help and --version as parse errors too. app.exit prints them and returns 0,
    // which maps to passed; a real error returns nonzero, which maps to refused.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? kExitPassed : kExitRefused;
    }

    // The port listing, the trace tools, the forms and the guide tables each act alone. They
    // return before any scenario is read or library loaded, taking precedence in this order when
    // several are given.
    if (listPorts) {
        const std::vector<PortEntry> ports = ListSerialPorts();
        std::printf("%u serial port(s); give channel configure the name on the left\n", static_cast<unsigned>(ports.size()));
        for (const PortEntry& port : ports) std::printf("  %-12s %s\n", port.name.c_str(), port.about.c_str());
        return kExitPassed;
    }

    if (!showPath.empty()) return ShowTrace(showPath, traceFilter, format == "jsonl");
    if (!traceScenario.empty()) return TraceToScenario(traceScenario[0], traceScenario[1], force);

    if (formsMarkdown) {
        std::fputs(scenario::FormsMarkdown().c_str(), stdout);
        return kExitPassed;
    }
    if (!guideTable.empty()) {
        // An empty table means there is no table by that name. The message goes to stderr, stdout
        // gets nothing, and the status is refused.
        const std::string table = scenario::GuideTable(guideTable);
        if (table.empty()) std::fprintf(stderr, "qorhost: --guide-table %s: no such table\n", guideTable.c_str());
        std::fputs(table.c_str(), stdout);
        return table.empty() ? kExitRefused : kExitPassed;
    }

    scenario::ParserContext context;
    for (const std::string& define : defines) {
        // The name ends at the first =, and the value is the rest, which may hold more = signs: -D
        // A=b=c sets A to "b=c". A name of letters, digits and _ is accepted even when it starts
        // with a digit. A later -D for the same name replaces the earlier value.
        const size_t equals = define.find('=');
        const std::string name = define.substr(0, equals);
        bool valid = equals != std::string::npos && !name.empty();
        for (char c : name) valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        if (!valid) {
            std::fprintf(stderr, "qorhost: -D %s: expected NAME=VALUE, NAME of letters, digits and _\n", define.c_str());
            return kExitRefused;
        }
        context.variables[name] = define.substr(equals + 1);
        context.fixedVariables.insert(name);
    }
    context.lookupFunction = FunctionOrdinal;

    // Every file is read and checked before anything is sent. A file named on the command line
    // that cannot be read is reported as any command-line tool reports it.
    std::vector<scenario::ParsedCommand> commands;
    std::vector<scenario::ParseError> errors;
    bool unreadable = false;
    // An unreadable file is reported at once and marks the run, but reading goes on, so the
    // problems of every file are shown together.
    const auto take = [&](const std::string& path, bool tagListOnly) {
        scenario::ScriptResult parsed = scenario::ParseScriptFile(path, context, tagListOnly);
        if (!parsed.unreadable.empty()) {
            std::fprintf(stderr, "qorhost: %s: %s\n", path.c_str(), parsed.unreadable.c_str());
            unreadable = true;
            return;
        }
        commands.insert(commands.end(), parsed.commands.begin(), parsed.commands.end());
        errors.insert(errors.end(), parsed.errors.begin(), parsed.errors.end());
    };
    // Tag lists are parsed first, in command-line order, into the same context as the scenario
    // that follows.
    for (const std::string& list : tagLists) take(list, true);
    if (!scenarioPath.empty()) take(scenarioPath, false);
    if (!gatesPath.empty()) {
        // --gates replaces a scenario, so both at once are refused.
        if (!scenarioPath.empty()) {
            std::fprintf(stderr, "qorhost: --gates runs a gate list instead of a scenario (a scenario has check FILE)\n");
            return kExitRefused;
        }
        // `check` runs the list; it is read below with the lists a scenario names.
        if (!scenario::ReadBoundedFile(gatesPath, gatesText, gatesReason)) {
            std::fprintf(stderr, "qorhost: %s: %s\n", gatesPath.c_str(), gatesReason.c_str());
            return kExitRefused;
        }
        scenario::ParsedCommand gateCheck;
        // The check row is found by its words in the command table. The command is then built as
        // if a line "check PATH" had been parsed, with its file shown as --gates and its word at
        // column 1.
        for (const scenario::CommandRow* row : scenario::AllCommands()) {
            if (row->words == std::string("check")) gateCheck.row = row;
        }
        gateCheck.file = "--gates";
        gateCheck.text = "check " + gatesPath;
        gateCheck.args = scenario::FileArgs{scenario::Word{gatesPath, 1}};
        commands.push_back(gateCheck);
        // Setting scenarioPath makes this a scenario run rather than a prompt, and Finish names it
        // after the gate list.
        scenarioPath = gatesPath;
    }
    // The gate lists of check and trend lines are read and checked before anything is sent, too.
    for (const scenario::ParsedCommand& command : commands) {
        // GateListNamed gives an empty text for a command that names no gate list.
        const scenario::Word named = scenario::GateListNamed(command);
        const std::string& list = named.text;
        if (list.empty()) continue;
        const scenario::GateList read = scenario::ReadGateList(list);
        errors.insert(errors.end(), read.errors.begin(), read.errors.end());
        // A readable list passes here when it holds gates or has already reported its own errors.
        // An empty readable list, or an unreadable one, becomes an error at the column of the word
        // that names it.
        if (read.unreadable.empty() && (!read.gates.empty() || !read.errors.empty())) continue;
        scenario::ParseError error;
        error.file = command.file;
        error.line = command.line;
        error.column = named.column;
        error.text = command.text;
        error.offending = list;
        error.expected = read.unreadable.empty() ? "a gate list holding a gate" : "a readable gate list (" + read.unreadable + ")";
        errors.push_back(error);
    }
    // An unreadable file alone has already been reported. Otherwise the errors are printed with
    // their count. Either way nothing is sent.
    if (unreadable && errors.empty()) return kExitRefused;
    if (!errors.empty()) {
        PrintErrors(errors);
        std::fprintf(stderr, "qorhost: %zu error(s); nothing was sent\n", errors.size());
        return kExitRefused;
    }

    // The data-exchange library goes first, so that the driver's imports bind to it. A check
    // names no library unless one was given; then it applies the live refusals too.
    LibraryRequest libraryRequest;
    // Live for --live, a given path for --library, and the default choice otherwise.
    libraryRequest.kind = live ? LibraryRequestKind::Live
                               : libraryPath.empty() ? LibraryRequestKind::Default : LibraryRequestKind::Path;
    libraryRequest.path = libraryPath;
    const LibraryChoice choice = ChooseLibrary(libraryRequest);
    // A check without --library stops after parsing and never loads a library, so no live refusals
    // apply. ChooseLibrary's result goes unused in that case.
    if (check && libraryRequest.kind == LibraryRequestKind::Default) {
        std::printf("qorhost: %zu command(s), no errors\n", commands.size());
        return kExitPassed;
    }
    if (!choice.ok) {
        std::fprintf(stderr, "qorhost: %s\n", choice.reason.c_str());
        return kExitRefused;
    }
    // Each note names a simulated library met further down the search path. The run goes on with
    // choice.path.
    for (const std::string& met : choice.simulatedMet) {
        std::fprintf(stderr, "qorhost: note: %s further down the search path is the simulated library; the host "
                             "loads %s before it\n", met.c_str(), choice.path.c_str());
    }
    DataLibrary library = LoadDataLibrary(choice.path, DefaultTapPath());
    if (!library.ok) {
        std::fprintf(stderr, "qorhost: cannot run against %s: %s\n", choice.path.c_str(), library.reason.c_str());
        return kExitRefused;
    }
    const bool isLive = library.mode == LibraryMode::Live;
    // From here on, each refusal unloads the library through this lambda before returning refused.
    const auto refuse = [&library]() {
        UnloadDataLibrary(library);
        return kExitRefused;
    };
    // --record is refused unless the loaded library is live.
    if (!recordPath.empty() && !isLive) {
        std::fprintf(stderr, "qorhost: --record is for a live library (%s is the simulator): a simulated session "
                             "is its own scenario\n", library.path.c_str());
        return refuse();
    }
    // Against a live library every command is vetted first, and a single refusal stops the run
    // before the driver is loaded.
    if (isLive) {
        const int refused = PrintLiveRefusals(commands, allowWrites);
        if (refused > 0) {
            std::fprintf(stderr, "qorhost: %d command(s) refused against the live library %s; nothing was sent\n",
                         refused, library.path.c_str());
            return refuse();
        }
    }
    // A check with a library ends here, after the load and the live refusals, without loading the
    // driver.
    if (check) {
        std::printf("qorhost: %zu command(s), no errors; all may run against the %s library %s\n", commands.size(),
                    isLive ? "live" : "simulated", library.path.c_str());
        UnloadDataLibrary(library);
        return kExitPassed;
    }
    if (!recordPath.empty()) {
        // The recording target is checked before the run, so a problem with it is reported before
        // anything is sent rather than after the session.
        const std::string problem = CheckRecordingPaths(recordPath, force);
        if (!problem.empty()) {
            std::fprintf(stderr, "qorhost: %s\n", problem.c_str());
            return refuse();
        }
    }
    // The CSV log and the report are a run's record: an earlier one is kept unless --force.
    for (const auto& output : {std::make_pair(&csvPath, "the CSV log"), std::make_pair(&reportPath, "the report")}) {
        if (output.first->empty()) continue;
        const std::string problem = CheckOutputPath(*output.first, force);
        if (!problem.empty()) {
            std::fprintf(stderr, "qorhost: %s: %s\n", output.second, problem.c_str());
            return refuse();
        }
    }

    // The driver is loaded only now, after the library. CheckDriverBinding then tests its binding
    // to that library, and a failure releases both.
    if (driverPath.empty()) driverPath = DefaultDriver();
    LoadedDriver driver;
    if (!LoadDriver(driverPath, driver)) {
        UnloadDataLibrary(library);
        return kExitRefused;
    }
    const BindingCheck binding = CheckDriverBinding(library, driver.module);
    if (!binding.ok) {
        std::fprintf(stderr, "qorhost: %s\n", binding.reason.c_str());
        CloseModule(driver.module);
        UnloadDataLibrary(library);
        return kExitRefused;
    }

    // A replay runs instead of a scenario or a prompt. No log, CSV or report is opened, and the
    // replay's status is returned once both modules are released.
    if (!replayPath.empty()) {
        const int replayed = ReplayTrace(replayPath, driver.qorMain, library);
        CloseModule(driver.module);
        UnloadDataLibrary(library);
        return replayed;
    }

    std::FILE* log = nullptr;
    if (!logPath.empty()) {
        // Opened for appending, so successive runs build up in one file.
        log = std::fopen(logPath.c_str(), "a");
        if (log == nullptr) {
            std::fprintf(stderr, "qorhost: cannot append to the log file %s\n", logPath.c_str());
            CloseModule(driver.module);
            UnloadDataLibrary(library);
            return kExitRefused;
        }
    }

    std::FILE* csv = nullptr;
    if (!csvPath.empty()) {
        // The CSV file is truncated; an existing file was already refused above unless --force was
        // given. Binary mode keeps line endings as written.
        csv = std::fopen(csvPath.c_str(), "wb");
        if (csv == nullptr) {
            std::fprintf(stderr, "qorhost: cannot write the CSV file %s\n", csvPath.c_str());
            // Each failure releases what was opened before it, in reverse order.
            if (log != nullptr) std::fclose(log);
            CloseModule(driver.module);
            UnloadDataLibrary(library);
            return kExitRefused;
        }
    }

    ReportRun reportRun;
    bool reportWritten = false;
    if (!reportPath.empty()) {
        reportRun.path = reportPath;
        reportRun.version = QOR_VERSION;
        reportRun.commandLine = CommandLine(argc, argv);
        reportRun.driverPath = driverPath;
        // The report's details are gathered before the run. DriverVersion sends request 14 now,
        // before the bench exists. The library's size is computed but not kept.
        Sha256OfFile(driverPath, reportRun.driverSha256, reportRun.driverSize);
        reportRun.driverVersion = DriverVersion(driver.qorMain);
        reportRun.libraryPath = library.path;
        int64_t librarySize = 0;
        Sha256OfFile(library.path, reportRun.librarySha256, librarySize);
        reportRun.live = isLive;
        reportRun.machine = MachineName();
        reportRun.startMillis = NowMillis();
    }

    PrepareConsole();
    const bool jsonl = format == "jsonl";
    // The text header is printed only for text output. In jsonl the same details go out as the
    // start event below.
    if (!jsonl) {
        std::printf("qorhost %s  driver %s\n", QOR_VERSION, driverPath.c_str());
        std::printf("%s\n", LibraryLine(library).c_str());
    }
    int status;
    // Declared outside the block because it is written after the bench and both modules are gone.
    Recording recording;
    {
        // The bench lives in this block, so it and its renderers are destroyed before the log and
        // CSV files are closed and the modules released.
        BenchSettings settings;
        settings.allowWrites = allowWrites;
        settings.prompt = scenarioPath.empty();
        // Confirm is set only for a prompt read from a terminal. Otherwise settings.confirm keeps
        // its default.
        if (settings.prompt && InputIsTerminal()) settings.confirm = Confirm;
        if (!recordPath.empty()) settings.recording = &recording;
        Bench bench(driver.qorMain, library, settings);
        TextOptions text;
        text.quiet = quiet;
        text.verbose = verbose;
        // Adds one stdout renderer, then the optional log, CSV and report sinks. TextRenderer gets
        // a pointer to echoCommands, so the change made before the prompt below takes effect.
        bench.sinks.push_back(jsonl ? JsonLinesRenderer(stdout) : TextRenderer(text, &bench.settings.echoCommands));
        if (log != nullptr) bench.sinks.push_back(LogRenderer(log));
        if (csv != nullptr) bench.sinks.push_back(CsvRenderer(csv));
        // The report renderer sets reportWritten, which is checked after the run.
        if (!reportPath.empty()) bench.sinks.push_back(ReportRenderer(reportRun, &reportWritten));
        if (jsonl) {
            Event start;
            start.kind = EventKind::Note;
            start.label = "start";
            start.text = "qorhost " QOR_VERSION "  driver " + driverPath + "; " + LibraryLine(library);
            start.data = {{"version", std::string(QOR_VERSION)}, {"driver", driverPath}, {"library", library.path},
                          {"live", library.mode == LibraryMode::Live}};
            Emit(bench, start);
        }
        // Without a scenario, commands holds only the tag lists from -t; they run first, then the
        // prompt. With a scenario, interrupts are caught across the whole script and its Finish,
        // not per command as at the prompt.
        if (scenarioPath.empty()) {
            RunScript(bench, commands);  // the tag lists
            bench.settings.echoCommands = false;  // the user has just typed them
            status = RunPrompt(bench, context, !noBanner);
        } else {
            CatchInterrupts(true);
            RunScript(bench, commands);
            status = Finish(bench, scenarioPath);
            CatchInterrupts(false);
        }
    }
    // The files are closed only once the bench is gone. The driver is closed before the library it
    // imports from is unloaded.
    if (log != nullptr) std::fclose(log);
    if (csv != nullptr) std::fclose(csv);
    CloseModule(driver.module);
    UnloadDataLibrary(library);
    if (!reportPath.empty()) {
        // A report that was asked for but not written makes the result refused, whatever the run's
        // status.
        if (!reportWritten) {
            std::fprintf(stderr, "qorhost: cannot write the report %s\n", reportPath.c_str());
            return kExitRefused;
        }
        if (format != "jsonl") std::printf("qorhost: the commissioning report is in %s\n", reportPath.c_str());
    }
    if (!recordPath.empty()) {
        // Written only after the session has ended; a failure to write it also gives refused.
        const std::string problem = WriteRecording(recording, recordPath);
        if (!problem.empty()) {
            std::fprintf(stderr, "qorhost: %s\n", problem.c_str());
            return kExitRefused;
        }
        std::printf("qorhost: the session is in %s; replay it on the simulator with: qorhost %s\n",
                    recordPath.c_str(), recordPath.c_str());
    }
    // Otherwise the status from Finish stands.
    return status;
}
