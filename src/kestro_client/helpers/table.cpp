#include "kestro_client/helpers/table.hpp"

#include <algorithm>

#include "kestro_client/common.hpp"

namespace kestro_client {
namespace {

constexpr std::size_t max_cell_width = 60;

using Widths = std::vector<std::size_t>;

std::vector<std::string> wrap(std::string_view cell) {
    std::vector<std::string> lines;
    for (const std::string& paragraph : text::split(cell, '\n')) {
        std::string_view rest = paragraph;
        do {
            rest.remove_prefix(lines.emplace_back(text::truncate(rest, max_cell_width)).size());
        } while (!rest.empty());
    }
    return lines;
}

// The lines that a row takes, each with a piece of every cell. Widens the columns to fit them.
std::vector<TableRow> to_lines(const TableRow& row, Widths& widths) {
    std::vector<TableRow> lines;
    for (std::size_t column = 0; column < std::min(row.size(), widths.size()); ++column) {
        const std::vector<std::string> pieces = wrap(row[column]);
        lines.resize(std::max(lines.size(), pieces.size()), TableRow(widths.size()));
        for (std::size_t line = 0; line < pieces.size(); ++line) {
            lines[line][column] = pieces[line];
            widths[column] = std::max(widths[column], text::length(pieces[line]));
        }
    }
    return lines;
}

std::string draw(const std::vector<TableRow>& lines, const Widths& widths) {
    std::string drawn;
    for (const TableRow& line : lines) {
        for (std::size_t column = 0; column < widths.size(); ++column) {
            drawn += "| " + line[column];
            drawn.append(widths[column] - text::length(line[column]) + 1, ' ');
        }
        drawn += "|\n";
    }
    return drawn;
}

}  // namespace

std::string build_wrapped_table(const TableRow& headers, const std::vector<TableRow>& rows) {
    Widths widths(headers.size());
    const std::vector<TableRow> head = to_lines(headers, widths);
    std::vector<TableRow> body;
    for (const TableRow& row : rows) {
        std::ranges::move(to_lines(row, widths), std::back_inserter(body));
    }
    std::string rule = "+";
    for (const std::size_t width : widths) {
        rule.append(width + 2, '-') += '+';
    }
    return format("{0}\n{1}{0}\n{2}{0}", rule, draw(head, widths), draw(body, widths));
}

}  // namespace kestro_client
