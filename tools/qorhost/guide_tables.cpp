/*
 * Builds plain-text tables for a guide: the gate types, the channel limits and the simulated
 * library's failure statuses. GuideTable finds a name in kTables and builds that table afresh on
 * each call, returning an empty string for an unknown name. Every table goes through Table, which
 * sizes all but the last column to their widest cell and wraps the last column with Wrap.
 */
#include "tools/qorhost/guide_tables.h"

#include <algorithm>

#include "standins/tembrix3/tembrix3_statuses.h"
#include "tools/qorhost/channel_limits.h"
#include "tools/qorhost/gate_types.h"

namespace scenario {
namespace {

using Cells = std::vector<std::string>;

// Words of a text broken into lines of at most `width` characters.
std::vector<std::string> Wrap(const std::string& text, size_t width) {
    // Starts with one empty line, so empty text yields a single empty line. A word longer than the
    // width keeps a line to itself. For example, "aa bb cc dd" at width 10 gives "aa bb cc" and
    // "dd".
    std::vector<std::string> lines(1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + word;
        start = end + 1;
    }
    return lines;
}

// A plain-text table, indented by four: columns as wide as their widest cell, the last one
// wrapped so that a line stays within 92 characters.
std::string Table(const Cells& heads, const std::vector<Cells>& rows) {
    std::vector<size_t> widths(heads.size());
    // Every row must have as many cells as heads. The last column gets no fixed width.
    for (size_t c = 0; c + 1 < heads.size(); ++c) {
        widths[c] = heads[c].size();
        for (const Cells& row : rows) widths[c] = std::max(widths[c], row[c].size());
    }
    size_t lead = 4;
    for (size_t c = 0; c + 1 < heads.size(); ++c) lead += widths[c] + 2;
    // The last column fills up to 92 characters. For example, first columns 10 and 4 wide give a
    // lead of 22 and room for 70. From a lead of 60 onward, it is held at 32 instead.
    const size_t last = lead < 60 ? 92 - lead : 32;
    std::string out;
    const auto line = [&](const Cells& cells) {
        const std::vector<std::string> wrapped = Wrap(cells.back(), last);
        for (size_t l = 0; l < wrapped.size(); ++l) {
            std::string text = "    ";
            for (size_t c = 0; c + 1 < cells.size(); ++c) {
                const std::string cell = l == 0 ? cells[c] : "";
                text += cell + std::string(widths[c] + 2 - cell.size(), ' ');
            }
            text += wrapped[l];
            // Trailing padding is trimmed, so short rows end cleanly.
            out += text.substr(0, text.find_last_not_of(' ') + 1) + "\n";
        }
    };
    line(heads);
    size_t lastWidth = heads.back().size();
    for (const Cells& row : rows) {
        for (const std::string& part : Wrap(row.back(), last)) lastWidth = std::max(lastWidth, part.size());
    }
    Cells rule;
    // The last rule spans the widest wrapped piece of the last column, not the whole line.
    for (size_t c = 0; c < heads.size(); ++c) rule.push_back(std::string(c + 1 < heads.size() ? widths[c] : lastWidth, '-'));
    line(rule);
    for (const Cells& row : rows) line(row);
    return out;
}

std::string GateTypes() {
    std::vector<Cells> rows;
    for (const GateTypeRow* row = GateTypesBegin(); row != GateTypesEnd(); ++row) {
        const std::string values = row->range == ValueRange::Single ? "single precision"
                                   : row->range == ValueRange::Text
                                       ? "text, at most " + std::to_string(row->high) + " bytes"
                                       : std::to_string(row->low) + " to " + std::to_string(row->high);
        rows.push_back({row->word, std::to_string(row->code), values, row->libraryTypes});
    }
    return Table({"Type", "Code", "Values", "The library's tag types that serve it"}, rows);
}

std::string Limits() {
    std::vector<Cells> rows;
    for (const LimitRow& row : ChannelLimits()) rows.push_back({row.what, row.limit, row.why});
    return Table({"What", "Limit", "Why"}, rows);
}

// The simulated library's statuses that a read, write or activation meets: -2001 to -2006.
std::string LibraryStatuses() {
    std::vector<Cells> rows;
// Applied once per status in SIM_STATUSES. Only -2001 to -2006 become rows.
#define QOR_STATUS_ROW(constant, status, meaning, returnedBy) \
    if ((status) <= -2001 && (status) >= -2006) rows.push_back({std::to_string(status), meaning});
    SIM_STATUSES(QOR_STATUS_ROW)
#undef QOR_STATUS_ROW
    return Table({"Status", "What the simulated library means by it"}, rows);
}

struct Named {
    const char* name;
    std::string (*make)();
};
// The order here is the order GuideTableNames reports.
const Named kTables[] = {{"gate-types", GateTypes}, {"limits", Limits}, {"library-statuses", LibraryStatuses}};

}  // namespace

std::vector<std::string> GuideTableNames() {
    std::vector<std::string> out;
    for (const Named& table : kTables) out.push_back(table.name);
    return out;
}

std::string GuideTable(const std::string& name) {
    for (const Named& table : kTables) {
        if (name == table.name) return table.make();
    }
    // An unknown name yields an empty string.
    return "";
}

}  // namespace scenario
