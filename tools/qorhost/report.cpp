// The commissioning report: what ran, a row per gate (failing first, each status explained),
// a trend chart per watched gate, the serial checks, the verdict and a place to sign. One HTML
// file: inline style and SVG, no script, no other file; a print style for A4.
#include "tools/qorhost/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "tools/qorhost/gatelist.h"

namespace {

// Returns the first field whose key text matches, or nullptr.
const EventValue* Field(const Event& event, const char* key) {
    for (const EventField& field : event.data) {
        if (std::strcmp(field.key, key) == 0) return &field.value;
    }
    return nullptr;
}

// Like the getters below, gives an empty value when the key is missing or holds another type, so a
// report from sparse events still renders.
std::string TextOf(const Event& event, const char* key) {
    const EventValue* value = Field(event, key);
    return value != nullptr && std::holds_alternative<std::string>(*value) ? std::get<std::string>(*value) : "";
}

int64_t NumberOf(const Event& event, const char* key) {
    const EventValue* value = Field(event, key);
    return value != nullptr && std::holds_alternative<int64_t>(*value) ? std::get<int64_t>(*value) : 0;
}

bool FlagOf(const Event& event, const char* key) {
    const EventValue* value = Field(event, key);
    return value != nullptr && std::holds_alternative<bool>(*value) && std::get<bool>(*value);
}

std::vector<std::string> ListOf(const Event& event, const char* key) {
    const EventValue* value = Field(event, key);
    return value != nullptr && std::holds_alternative<std::vector<std::string>>(*value)
               ? std::get<std::vector<std::string>>(*value)
               : std::vector<std::string>{};
}

// A text for HTML: the markup's characters as entities, bytes that are not UTF-8 as \xHH.
std::string Html(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8SequenceLength(text, i);
        // Writes \xHH for bytes that start no valid UTF-8 sequence, for control bytes other than
        // tab and newline, and for DEL, so byte 01 becomes \x01. A valid multi-byte sequence has a
        // lead byte of C2 or above, so it never meets this check or the switch.
        if (length == 0 || (length == 1 && c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
            ++i;
            continue;
        }
        // Turns the five characters HTML gives meaning into entities, so the text can stand in
        // element content and in double-quoted attributes alike: "a<b" becomes "a&lt;b".
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        // Copies anything else as its whole sequence.
        default: out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

// Writes axis labels with six significant digits: 0.5 stays 0.5, and 1234567 becomes 1.23457e+06.
std::string Number(double number) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", number);
    return text;
}

// Writes SVG coordinates and sizes with one decimal.
std::string Fixed(double number) {
    char text[40];
    std::snprintf(text, sizeof text, "%.1f", number);
    return text;
}

// One row of the Gates table, made by a gate list or by reads and kept under the gate's name in
// ReportData::gates.
struct GateRow {
    std::string name;
    std::string type;
    std::string result;
    std::string value;
    std::string check = "-";
    std::string status;
    bool failed = false;
    std::string messages;
    std::string where;
    // Numbers gates in the order first seen; the sort uses it after failing rows.
    int order = 0;
    bool checked = false;  // by a gate list
    // Keeps the status the list gave, so a failing later read can quote it.
    std::string listStatus;
    int reads = 0;         // by read and watch
    int failedReads = 0;
    int expectedFailures = 0;  // failed reads the scenario expected
};

// One watch round. numeric is false when the value was neither an integer nor a finite double;
// such points still set the time axis and can carry a failure mark.
struct Point {
    int64_t millis;
    double value;
    bool ok;
    bool numeric;
};

struct Trend {
    std::string type;
    std::vector<Point> points;
    int failed = 0;
    // Comes from the watch's closing note and stays 0 until that note.
    int64_t rounds = 0;
    std::string summary;
};

// Bound on the points a chart keeps per gate: a minute of 100 ms rounds, ten times over.
constexpr size_t kMaxPoints = 6000;

// One channel command with the lines that followed it.
struct SerialStep {
    std::string where;
    std::string command;
    std::vector<std::string> lines;
};

}  // namespace

// Collects events from the report sink until the summary; Write then turns what it gathered into
// the HTML.
struct ReportData {
    ReportRun run;
    std::map<std::string, GateRow> gates;
    int order = 0;
    std::map<std::string, Trend> trends;
    std::vector<std::string> trendOrder;
    std::vector<SerialStep> serial;
    // Set at every command: whether the latest one was a channel command.
    bool inChannel = false;
    Event summary;

    void Take(const Event& event) {
        if (event.kind == EventKind::Command) {
            // A command whose "command" field starts with "channel" opens a serial step, and any
            // other command stops the collecting.
            inChannel = TextOf(event, "command").rfind("channel", 0) == 0;
            if (inChannel) serial.push_back({event.where, event.text, {}});
            return;
        }
        // During a channel step, non-detail notes, problems, requests, warnings and messages
        // become its lines, labelled with the note's label or the kind name, as in "problem: ...".
        // This runs before the switch, so the same events are still handled there.
        if (inChannel && !serial.empty() && !event.detail &&
            (event.kind == EventKind::Note || event.kind == EventKind::Problem || event.kind == EventKind::Request ||
             event.kind == EventKind::Warning || event.kind == EventKind::Message)) {
            std::string label = event.kind == EventKind::Note ? event.label : EventKindName(event.kind);
            serial.back().lines.push_back((label.empty() ? "" : label + ": ") + event.text);
        }
        switch (event.kind) {
        case EventKind::Gate: {
            // A gate list's row replaces whatever the gate had, and read counts restart at zero,
            // so only reads after the list count against it.
            GateRow& row = Row(TextOf(event, "gate"));
            row.type = TextOf(event, "type");
            row.result = std::to_string(NumberOf(event, "result"));
            row.value = TextOf(event, "shown");
            row.check = TextOf(event, "check").empty() ? "-" : TextOf(event, "check");
            row.status = TextOf(event, "status");
            row.listStatus = row.status;
            // A missing or false ok marks the row failed.
            row.failed = !FlagOf(event, "ok");
            row.reads = 0;
            row.failedReads = 0;
            row.messages = Joined(ListOf(event, "messages"));
            row.where = event.where;
            row.checked = true;
            return;
        }
        case EventKind::Value:
        case EventKind::Watch: {
            // Only value events of request 5 count as reads.
            if (event.kind == EventKind::Value && NumberOf(event, "request") != 5) return;
            const bool ok = FlagOf(event, "ok");
            // Watch rounds also go into the gate's trend.
            if (event.kind == EventKind::Watch) AddPoint(event, ok);
            GateRow& row = Row(TextOf(event, "gate"));
            ++row.reads;
            row.failedReads += !ok;
            // A gate a list checked keeps the list's row, and fails when a later read fails.
            if (row.checked) {
                // The list's row stays as it was until a read fails. With 1 of 4 later reads
                // failed, the status becomes "later read failed in 1 of 4 (the list's check:
                // ...)".
                if (row.failedReads > 0) {
                    row.failed = true;
                    row.status = "later read failed in " + std::to_string(row.failedReads) + " of " +
                                 std::to_string(row.reads) + " (the list's check: " + row.listStatus + ")";
                }
                return;
            }
            row.type = TextOf(event, "type");
            row.result = std::to_string(NumberOf(event, "result"));
            row.value = TextOf(event, "shown");
            // Derives the status from the counts: 0 of 3 failed gives "read", 2 of 2 gives "read
            // failed", and 1 of 3 gives "read failed in 1 of 3 reads".
            row.failed = row.failedReads > 0;
            row.status = !row.failed ? "read"
                         : row.failedReads == row.reads
                             ? "read failed"
                             : "read failed in " + std::to_string(row.failedReads) + " of " + std::to_string(row.reads) + " reads";
            // Replaces messages on a failing read or while they are empty, so a later good read
            // does not hide a failure's messages.
            if (!ok || row.messages.empty()) row.messages = Joined(ListOf(event, "messages"));
            row.where = event.where;
            return;
        }
        case EventKind::Note:
            if (event.label == "expected" && !TextOf(event, "gate").empty()) {
                // A failed read the scenario meant: not a failing gate.
                auto found = gates.find(TextOf(event, "gate"));
                // An expected note changes nothing for an unknown gate, a gate with no failed
                // read, or one a list checked.
                if (found == gates.end() || found->second.failedReads == 0 || found->second.checked) return;
                GateRow& row = found->second;
                // Moves one failed read to expected. From 1 of 3 failed, one note gives 0 failed
                // and 1 expected, so the row passes with "1 failed read(s), as the scenario
                // expected".
                --row.failedReads;
                ++row.expectedFailures;
                row.failed = row.failedReads > 0;
                row.status = row.failed ? "read failed in " + std::to_string(row.failedReads) + " of " +
                                              std::to_string(row.reads) + " reads"
                                        : std::to_string(row.expectedFailures) + " failed read(s), as the scenario expected";
                return;
            }
            // An unlabelled note with failedRounds is a watch's closing line; its text begins with
            // the gate's name.
            if (event.label.empty() && Field(event, "failedRounds") != nullptr) {
                auto trend = trends.find(TextOf(event, "gate"));
                if (trend != trends.end()) {
                    // Skips the gate's name and the spaces after it. For gate "p1" and text "p1
                    // 40 rounds" the summary is "40 rounds", and text holding only the name and
                    // spaces gives an empty one.
                    const size_t after = event.text.find_first_not_of(' ', TextOf(event, "gate").size());
                    trend->second.summary = after == std::string::npos ? "" : event.text.substr(after);
                    trend->second.rounds = NumberOf(event, "rounds");
                }
            }
            return;
        case EventKind::Summary:
            // Keeps the whole summary; Write reads the verdict, the counts, the failures and the
            // end time from it.
            summary = event;
            return;
        default:
            return;
        }
    }

    // Creates the row on first use and numbers it then; later calls return the same row untouched.
    GateRow& Row(const std::string& name) {
        GateRow& row = gates[name];
        if (row.name.empty()) {
            row.name = name;
            row.order = order++;
        }
        return row;
    }

    static std::string Joined(const std::vector<std::string>& list) {
        std::string out;
        for (const std::string& item : list) out += (out.empty() ? "" : "; ") + item;
        return out;
    }

    void AddPoint(const Event& event, bool ok) {
        const std::string gate = TextOf(event, "gate");
        auto found = trends.find(gate);
        // A gate's first round starts its trend, fixing the trend's place in trendOrder and its
        // type.
        if (found == trends.end()) {
            trendOrder.push_back(gate);
            found = trends.emplace(gate, Trend{}).first;
            found->second.type = TextOf(event, "type");
        }
        Trend& trend = found->second;
        const EventValue* value = Field(event, "value");
        Point point{event.millis, 0, ok, false};
        // Draws integers and finite doubles. Strings, NaN and infinity are kept as non-numeric
        // points.
        if (value != nullptr && std::holds_alternative<int64_t>(*value)) {
            point.value = static_cast<double>(std::get<int64_t>(*value));
            point.numeric = true;
        } else if (value != nullptr && std::holds_alternative<double>(*value) && std::isfinite(std::get<double>(*value))) {
            point.value = std::get<double>(*value);
            point.numeric = true;
        }
        trend.failed += !ok;
        // Past the bound every other point goes, and points are kept half as often from then on.
        if (trend.points.size() >= kMaxPoints) {
            std::vector<Point> kept;
            for (size_t i = 0; i < trend.points.size(); ++i) {
                // Failed points survive every thinning, so the red marks stay complete. From 6000
                // good points, 3000 are kept, and the new one makes 3001.
                if (i % 2 == 0 || !trend.points[i].ok) kept.push_back(trend.points[i]);
            }
            trend.points.swap(kept);
        }
        trend.points.push_back(point);
    }

    std::string Write() const;
};

namespace {

// A trend as an SVG line chart: value over time, failed rounds marked in red on the time axis.
std::string Chart(const std::string& gate, const Trend& trend) {
    // Lays out the chart in SVG units: 640 by 170 overall, with a plot area of 570 by 130 inside
    // the margins.
    const double width = 640, height = 170, left = 60, right = 10, top = 10, bottom = 30;
    const double plotWidth = width - left - right, plotHeight = height - top - bottom;
    double low = 0, high = 0;
    bool any = false;
    for (const Point& point : trend.points) {
        if (!point.ok || !point.numeric) continue;
        // Takes the value range from good numeric points only.
        low = any ? std::min(low, point.value) : point.value;
        high = any ? std::max(high, point.value) : point.value;
        any = true;
    }
    // Widens a flat or empty range by 1 each side, so high minus low is never zero: all values 5
    // give 4 to 6, and no values give -1 to 1.
    if (high == low) {
        high += 1;
        low -= 1;
    }
    const int64_t start = trend.points.empty() ? 0 : trend.points.front().millis;
    // The time span is at least 1 ms, so a single point sits at the left edge.
    const int64_t end = trend.points.empty() ? 1 : std::max(trend.points.back().millis, start + 1);
    const auto x = [&](int64_t millis) { return left + plotWidth * static_cast<double>(millis - start) / static_cast<double>(end - start); };
    // Flips the y axis so high is at the top: for the range 0 to 100, y(100) is 10, y(50) is 75
    // and y(0) is 140.
    const auto y = [&](double value) { return top + plotHeight * (high - value) / (high - low); };
    std::string svg = "<svg class=\"trend\" data-gate=\"" + Html(gate) + "\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                      Fixed(width) + " " + Fixed(height) + "\" role=\"img\" aria-label=\"" + Html(gate) + " over time\">";
    svg += "<rect x=\"" + Fixed(left) + "\" y=\"" + Fixed(top) + "\" width=\"" + Fixed(plotWidth) + "\" height=\"" +
           Fixed(plotHeight) + "\" class=\"plot\"/>";
    // Draws five grid lines at quarters of the range, each labelled at the left.
    for (int i = 0; i <= 4; ++i) {
        const double value = low + (high - low) * i / 4;
        svg += "<line class=\"grid\" x1=\"" + Fixed(left) + "\" x2=\"" + Fixed(width - right) + "\" y1=\"" + Fixed(y(value)) +
               "\" y2=\"" + Fixed(y(value)) + "\"/><text class=\"axis\" x=\"" + Fixed(left - 4) + "\" y=\"" +
               Fixed(y(value) + 4) + "\" text-anchor=\"end\">" + Html(Number(value)) + "</text>";
    }
    // Takes the end times from the first and last points kept, as UTC time of day.
    svg += "<text class=\"axis\" x=\"" + Fixed(left) + "\" y=\"" + Fixed(height - 8) + "\">" + ClockTime(start) + "</text>";
    svg += "<text class=\"axis\" x=\"" + Fixed(width - right) + "\" y=\"" + Fixed(height - 8) + "\" text-anchor=\"end\">" +
           ClockTime(end) + " UTC</text>";
    std::string line;
    for (const Point& point : trend.points) {
        if (!point.ok || !point.numeric) continue;
        // Runs the line through good numeric points only, joining across any gaps.
        line += Fixed(x(point.millis)) + "," + Fixed(y(point.value)) + " ";
    }
    if (!line.empty()) svg += "<polyline class=\"line\" points=\"" + line + "\"/>";
    if (!any) {
        svg += "<text class=\"axis\" x=\"" + Fixed(left + plotWidth / 2) + "\" y=\"" + Fixed(top + plotHeight / 2) +
               "\" text-anchor=\"middle\">no numeric value to draw (" + Html(trend.type) + ")</text>";
    }
    // Marks each failed round with an 8-unit cross on the plot's bottom edge at its time, with its
    // ISO time as a tooltip.
    for (const Point& point : trend.points) {
        if (point.ok) continue;
        svg += "<path class=\"failed\" d=\"M" + Fixed(x(point.millis) - 4) + "," + Fixed(top + plotHeight - 4) + "l8,8m0,-8l-8,8\"><title>failed round at " +
               IsoTime(point.millis) + "</title></path>";
    }
    return svg + "</svg>";
}

// Holds the classes Write and Chart use, plus print rules that keep figures, rows and the
// signatures whole on A4 pages.
const char kStyle[] = R"(
body { font: 10.5pt/1.35 "DejaVu Sans", Arial, sans-serif; color: #111; margin: 2em auto; max-width: 60em; padding: 0 1em; }
h1 { font-size: 18pt; margin: 0 0 .2em; } h2 { font-size: 13pt; border-bottom: 1px solid #999; margin-top: 1.4em; }
h3 { font-size: 11pt; }
table { border-collapse: collapse; width: 100%; margin: .4em 0; }
th, td { border: 1px solid #bbb; padding: .2em .4em; text-align: left; vertical-align: top; }
th { background: #eee; } td.num { text-align: right; font-variant-numeric: tabular-nums; }
table.facts th { width: 14em; } code, .mono { font-family: "DejaVu Sans Mono", monospace; font-size: 9pt; word-break: break-all; }
tr.fail td { background: #fde8e8; } .status-fail { color: #a00; font-weight: bold; } .status-pass { color: #060; }
.verdict { display: inline-block; font-size: 16pt; font-weight: bold; padding: .1em .6em; border: 2px solid; }
.verdict.PASS { color: #060; } .verdict.FAIL { color: #a00; }
figure { margin: .8em 0; page-break-inside: avoid; break-inside: avoid; } figcaption { font-weight: bold; }
svg.trend { width: 100%; max-width: 640px; height: auto; display: block; }
svg .plot { fill: #fafafa; stroke: #999; } svg .grid { stroke: #ddd; } svg .axis { font-size: 10px; fill: #333; }
svg .line { fill: none; stroke: #1f5fa8; stroke-width: 1.5; } svg .failed { stroke: #c00; stroke-width: 2; }
table.signatures td { height: 3em; }
dl dt { font-weight: bold; } dl dd { margin: 0 0 .3em 1.5em; }
@page { size: A4; margin: 15mm; }
@media print {
  body { margin: 0; max-width: none; padding: 0; font-size: 9.5pt; }
  h2 { page-break-after: avoid; break-after: avoid; } tr { page-break-inside: avoid; break-inside: avoid; }
  section#signatures { page-break-inside: avoid; break-inside: avoid; }
}
)";

}  // namespace

std::string ReportData::Write() const {
    // Shows FAIL when the summary carries no verdict, as when no summary was taken.
    const std::string verdict = TextOf(summary, "verdict").empty() ? "FAIL" : TextOf(summary, "verdict");
    const std::string title = TextOf(summary, "title");
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Commissioning report: " +
                      Html(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    out += "<header><h1>Commissioning report</h1><p>" + Html(title) + " &mdash; verdict <span class=\"verdict " + verdict +
           "\" id=\"verdict-mark\">" + verdict + "</span></p></header>\n";

    // What ran.
    const auto fact = [](const std::string& name, const std::string& value, bool mono = false) {
        return "<tr><th>" + name + "</th><td" + (mono ? " class=\"mono\"" : "") + ">" + value + "</td></tr>\n";
    };
    out += "<section id=\"run\"><h2>What ran</h2><table class=\"facts\">\n";
    out += fact("qorhost", Html(run.version));
    out += fact("command line", Html(run.commandLine), true);
    out += fact("driver", Html(run.driverPath), true);
    // A negative driver size shows as unknown.
    out += fact("driver size", run.driverSize >= 0 ? std::to_string(run.driverSize) + " bytes" : "unknown");
    out += fact("driver SHA-256", Html(run.driverSha256.empty() ? "unknown" : run.driverSha256), true);
    out += fact("driver version", Html(run.driverVersion.empty() ? "unknown" : run.driverVersion));
    out += fact("data-exchange library", Html(run.libraryPath), true);
    out += fact("library SHA-256", Html(run.librarySha256.empty() ? "unknown" : run.librarySha256), true);
    out += fact("library mode", run.live ? "live (the plant's library)" : "simulated (no plant was connected)");
    out += fact("machine", Html(run.machine));
    out += fact("start (UTC)", IsoTime(run.startMillis));
    // Takes the end time from the summary event.
    out += fact("end (UTC)", IsoTime(summary.millis));
    out += "</table></section>\n";

    // The gates, failing first, then in the order the run met them.
    std::vector<const GateRow*> rows;
    for (const auto& entry : gates) rows.push_back(&entry.second);
    // Sorts failing rows first, then by order of first sight, whatever the map's name order.
    std::stable_sort(rows.begin(), rows.end(), [](const GateRow* a, const GateRow* b) {
        return a->failed != b->failed ? a->failed : a->order < b->order;
    });
    const size_t failing = static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const GateRow* r) { return r->failed; }));
    out += "<section id=\"gates\"><h2>Gates</h2><p>" + std::to_string(rows.size()) + " gate(s), " + std::to_string(failing) +
           " failing (listed first).</p>\n<table class=\"gates\"><thead><tr><th>gate</th><th>type</th><th>result</th>"
           "<th>value</th><th>check</th><th>status</th><th>messages</th><th>where</th></tr></thead><tbody>\n";
    for (const GateRow* row : rows) {
        out += "<tr class=\"gate" + std::string(row->failed ? " fail" : "") + "\" data-gate=\"" + Html(row->name) + "\"><td class=\"mono\">" +
               Html(row->name) + "</td><td>" + Html(row->type) + "</td><td class=\"num\">" + Html(row->result) + "</td><td class=\"mono\">" +
               Html(row->value) + "</td><td class=\"mono\">" + Html(row->check) + "</td><td class=\"" +
               (row->failed ? "status-fail\">FAIL " : "status-pass\">") + Html(row->status) + "</td><td>" + Html(row->messages) +
               "</td><td class=\"mono\">" + Html(row->where) + "</td></tr>\n";
    }
    out += "</tbody></table>\n<h3>What the statuses mean</h3><dl>\n";
    // Explains each status from GateStatuses, with FAIL in front of the failing ones.
    for (const scenario::GateStatusRow& status : scenario::GateStatuses()) {
        out += "<dt>" + std::string(status.failed ? "FAIL " : "") + status.word + "</dt><dd>" + Html(status.meaning) + "</dd>\n";
    }
    // Explains the three read statuses, which Take sets.
    out += "<dt>FAIL read failed (in N of M reads)</dt><dd>a read of the gate by the scenario (read, or a round of a watch) "
           "failed: a result or a message says so; the value shown is the last one the cell held. Whether the scenario "
           "meant the failure is in the verdict below</dd>\n"
           "<dt>FAIL later read failed in N of M (the list's check: ...)</dt><dd>the gate list's check is given in "
           "brackets; a read of the gate after it (read, or a round of a watch) failed</dd>\n"
           "<dt>read (by a scenario)</dt><dd>every read of the gate (read, or the rounds of a watch) succeeded; what the "
           "scenario expected of it is in the verdict below</dd>\n</dl></section>\n";

    // Trends.
    out += "<section id=\"trends\"><h2>Trends</h2>\n";
    if (trendOrder.empty()) out += "<p>No gate was watched.</p>\n";
    for (const std::string& gate : trendOrder) {
        // Every gate in trendOrder has a trend, since AddPoint adds both together.
        const Trend& trend = trends.at(gate);
        // Shows 0 rounds when the trend has no points.
        out += "<figure class=\"trend\" data-gate=\"" + Html(gate) + "\"><figcaption>" + Html(gate) + " (" + Html(trend.type) +
               "): " + std::to_string(trend.points.size() == 0 ? 0 : trend.rounds) + " round(s), " +
               std::to_string(trend.failed) + " failed (marked &times; in red)" +
               (trend.summary.empty() ? "" : "<br><span class=\"mono\">" + Html(trend.summary) + "</span>") +
               "</figcaption>\n" + Chart(gate, trend) + "</figure>\n";
    }
    out += "</section>\n";

    // Serial checks.
    out += "<section id=\"serial\"><h2>Serial checks</h2>\n";
    if (serial.empty()) out += "<p>No serial check ran.</p>\n";
    for (const SerialStep& step : serial) {
        out += "<h3 class=\"mono\">" + Html(step.where + "  " + step.command) + "</h3><ul>\n";
        for (const std::string& line : step.lines) out += "<li class=\"mono\">" + Html(line) + "</li>\n";
        out += "</ul>\n";
    }
    out += "</section>\n";

    // The verdict.
    out += "<section id=\"verdict\"><h2>Verdict</h2><p><span class=\"verdict " + verdict + "\">" + verdict + "</span></p>\n<table class=\"facts\">\n";
    // Fills the counts from the summary, which reads 0 for any that is missing.
    out += fact("requests", std::to_string(NumberOf(summary, "requests")) + " sent, " +
                                std::to_string(NumberOf(summary, "failedRequests")) + " reported a failure, " +
                                std::to_string(NumberOf(summary, "expectedFailures")) + " of them expected");
    out += fact("messages", std::to_string(NumberOf(summary, "messages")) + " through err");
    out += fact("expectations", std::to_string(NumberOf(summary, "held")) + " held, " +
                                    std::to_string(NumberOf(summary, "failedExpectations")) + " failed");
    if (!TextOf(summary, "ended").empty()) out += fact("ended", Html(TextOf(summary, "ended")));
    out += "</table>\n";
    const std::vector<std::string> failures = ListOf(summary, "failures");
    if (!failures.empty()) {
        out += "<h3>What failed</h3><ol>\n";
        for (const std::string& failure : failures) out += "<li class=\"mono\">" + Html(failure) + "</li>\n";
        out += "</ol>\n";
    }
    out += "<p>PASS: every request and expectation went as the scenario or gate list wants. FAIL: something failed, or "
           "nothing was sent or checked.</p></section>\n";

    // Signatures.
    out += "<section id=\"signatures\"><h2>Acceptance</h2><p>By signing, those below accept the commissioning recorded "
           "above.</p>\n<table class=\"signatures\"><thead><tr><th>role</th><th>name</th><th>signature</th><th>date</th>"
           "</tr></thead><tbody>\n";
    // Leaves three signature rows blank for signing on paper.
    for (const char* role : {"integrator", "plant operator", "witness"}) {
        out += "<tr><td>" + std::string(role) + "</td><td></td><td></td><td></td></tr>\n";
    }
    out += "</tbody></table></section>\n</body>\n</html>\n";
    return out;
}

// Passes every event to Take. On each summary the whole report is written to run.path, replacing
// what was there.
EventSink ReportRenderer(const ReportRun& run, bool* written) {
    auto data = std::make_shared<ReportData>();
    data->run = run;
    return [data, written](const Event& event) {
        data->Take(event);
        if (event.kind != EventKind::Summary) return;
        const std::string html = data->Write();
        // Opens in binary mode, so the HTML is written byte for byte.
        std::FILE* file = std::fopen(data->run.path.c_str(), "wb");
        // written becomes true only when the open, the full write and the close all succeed; it
        // may be null.
        bool ok = file != nullptr && std::fwrite(html.data(), 1, html.size(), file) == html.size();
        if (file != nullptr) ok = std::fclose(file) == 0 && ok;
        if (written != nullptr) *written = ok;
    };
}

// Returns the host's name, or "unknown" when the system call fails.
std::string MachineName() {
#if defined(_WIN32)
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // size goes in as the buffer's size and comes back as the name's length on success.
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : "unknown";
#else
    char name[256] = {};
    // Asks for one byte less than the buffer, which starts zeroed, so the name always ends in a
    // NUL.
    return gethostname(name, sizeof name - 1) == 0 ? std::string(name) : "unknown";
#endif
}
