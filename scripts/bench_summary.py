#!/usr/bin/env python3
"""The summary of a benchmark run: one table of every row's ratio and goal, and a bar
chart of the ratios against their goals.

    bench_summary.py ROWS MARKDOWN SVG

ROWS holds the lines the bench harness appends, tab-separated: program, case, peer,
ratio (ours over the peer's), goal, state ("met", "missed", "none" for a row without a
goal, "failed" for a program that did not finish). The table is printed and written to
MARKDOWN with the chart beside it in SVG. Python's standard library only.
"""

import math
import os
import sys
from xml.sax.saxutils import escape

STATE_TEXT = {"met": "met", "missed": "missed", "none": "no goal", "failed": "failed"}
STATE_COLOUR = {"met": "#2e7d32", "missed": "#c62828", "none": "#9e9e9e", "failed": "#6d4c41"}


class Row:
    def __init__(self, fields):
        fields = (fields + [""] * 6)[:6]
        self.program, self.case, self.peer = fields[0], fields[1], fields[2]
        self.ratio = _number(fields[3])
        self.goal = _number(fields[4])
        self.state = fields[5] if fields[5] in STATE_TEXT else "failed"


def _number(text):
    try:
        value = float(text)
    except ValueError:
        return None
    return value if math.isfinite(value) else None


def read_rows(path):
    rows = []
    with open(path, encoding="utf-8", errors="replace", newline="") as source:
        for line in source:
            line = line.rstrip("\r\n")
            if line:
                rows.append(Row(line.split("\t")))
    return rows


def ratio_text(row):
    return "" if row.ratio is None else f"{row.ratio:.2f}"


def goal_text(row):
    return f">= {row.goal:.3g}" if row.state in ("met", "missed") and row.goal else "-"


def table(rows):
    """The summary as a Markdown table, its columns padded so that it reads as well in a terminal."""
    header = ["benchmark", "case", "peer", "ratio", "goal", "state"]
    body = []
    for row in rows:
        case = row.case if row.state != "failed" else "(the program failed)"
        body.append([row.program, case, row.peer, ratio_text(row), goal_text(row), STATE_TEXT[row.state]])
    widths = [max(len(line[i]) for line in [header] + body) for i in range(len(header))]
    right = {3, 4}

    def format_line(cells):
        padded = [c.rjust(widths[i]) if i in right else c.ljust(widths[i]) for i, c in enumerate(cells)]
        return "| " + " | ".join(p.replace("|", "\\|") for p in padded) + " |"

    rule = "|" + "|".join(("-" * (w + 1) + ":") if i in right else ("-" * (w + 2)) for i, w in enumerate(widths)) + "|"
    return "\n".join([format_line(header), rule] + [format_line(cells) for cells in body])


def tally(rows):
    met = sum(row.state == "met" for row in rows)
    missed = sum(row.state == "missed" for row in rows)
    text = f"{met} of {met + missed} goals met"
    if missed:
        text += f", {missed} missed"
    unmeasured = sum(row.state == "none" for row in rows)
    if unmeasured:
        text += f"; {unmeasured} {'row' if unmeasured == 1 else 'rows'} without a goal"
    failed = sum(row.state == "failed" for row in rows)
    if failed:
        text += f"; {failed} {'program' if failed == 1 else 'programs'} failed"
    return text + "."


def markdown(rows, svg_name):
    return "\n".join([
        "# Benchmark summary",
        "",
        "Ratio: our throughput over the peer's, both measured in the same run; goal: the ratio aimed for.",
        "",
        table(rows),
        "",
        tally(rows),
        "",
        f"![ratios against goals]({svg_name})",
        "",
    ])


# The chart: one bar per row on a logarithmic axis of ratios, coloured by its state, with
# the goal marked across it and a line at 1 (as fast as the peer).
CHARACTER_WIDTH = 6.8  # of the 12 px sans-serif labels, generously
PLOT_WIDTH = 520
VALUE_WIDTH = 130
ROW_HEIGHT = 24
TOP = 74
BOTTOM = 40


def axis_range(rows):
    """The axis from a 1, 2 or 5 times a power of ten below every ratio and goal to one above."""
    values = [v for row in rows for v in (row.ratio, row.goal) if v is not None and v > 0]
    if not values:
        return 0.1, 10.0
    steps = [m * 10.0 ** e for e in range(-6, 7) for m in (1, 2, 5)]
    low = max([s for s in steps if s <= min(values) / 1.1] or [steps[0]])
    high = min([s for s in steps if s >= max(values) * 1.1] or [steps[-1]])
    return low, high


def ticks(low, high):
    """Grid lines at 1, 2 and 5 times the powers of ten; labelled all when the axis spans up
    to three decades, only the powers of ten beyond that."""
    decades = math.log10(high / low)
    values = []
    for e in range(math.floor(math.log10(low)), math.ceil(math.log10(high)) + 1):
        for m in (1, 2, 5):
            value = m * 10.0 ** e
            if low * 0.9999 <= value <= high * 1.0001:
                values.append((value, m == 1 or decades <= 3))
    return values


def labels(rows):
    """Each row's label in the chart: program and case, and the peer where one program has
    a case of that name against more than one peer."""
    seen = {}
    for row in rows:
        seen[(row.program, row.case)] = seen.get((row.program, row.case), 0) + 1
    result = []
    for row in rows:
        if row.state == "failed":
            label = f"{row.program}: the program failed"
        elif seen[(row.program, row.case)] > 1 and row.peer:
            label = f"{row.program}: {row.case} vs {row.peer}"
        else:
            label = f"{row.program}: {row.case}"
        result.append(label if len(label) <= 72 else label[:71] + "\u2026")
    return result


def svg(rows):
    low, high = axis_range(rows)
    row_labels = labels(rows)
    left = round(max([len(label) for label in row_labels] + [40]) * CHARACTER_WIDTH) + 20
    width = left + PLOT_WIDTH + VALUE_WIDTH
    height = TOP + ROW_HEIGHT * max(len(rows), 1) + BOTTOM

    def x(value):
        value = min(max(value, low), high)
        return left + PLOT_WIDTH * (math.log10(value) - math.log10(low)) / (math.log10(high) - math.log10(low))

    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="12">',
        f'<rect width="{width}" height="{height}" fill="#ffffff"/>',
        f'<text x="12" y="22" font-size="15" font-weight="bold">Benchmarks: ratio to the peer against the goal</text>',
        f'<text x="12" y="42" fill="#444444">{escape(tally(rows))} Logarithmic axis; the line at 1 is the peer\'s speed.</text>',
    ]
    legend_x = 12
    for state in ("met", "missed", "none"):
        out.append(f'<rect x="{legend_x}" y="52" width="12" height="12" fill="{STATE_COLOUR[state]}"/>')
        out.append(f'<text x="{legend_x + 16}" y="62">{STATE_TEXT[state]}</text>')
        legend_x += 24 + 7 * len(STATE_TEXT[state]) + 12
    out.append(f'<line x1="{legend_x + 6}" y1="50" x2="{legend_x + 6}" y2="66" stroke="#000000" stroke-width="2"/>')
    out.append(f'<text x="{legend_x + 14}" y="62">goal</text>')

    plot_top, plot_bottom = TOP - 4, TOP + ROW_HEIGHT * len(rows) + 4
    for value, labelled in ticks(low, high):
        position = x(value)
        parity = abs(value - 1) < 1e-9
        out.append(f'<line x1="{position:.1f}" y1="{plot_top}" x2="{position:.1f}" y2="{plot_bottom}" '
                   f'stroke="{"#555555" if parity else "#dddddd"}" stroke-width="{1.5 if parity else 1}"/>')
        if labelled:
            out.append(f'<text x="{position:.1f}" y="{plot_bottom + 16}" text-anchor="middle" '
                       f'fill="#444444">{value:g}</text>')

    for index, (row, label) in enumerate(zip(rows, row_labels)):
        top = TOP + index * ROW_HEIGHT
        middle = top + ROW_HEIGHT / 2
        out.append(f'<text x="{left - 8}" y="{middle + 4:.1f}" text-anchor="end">'
                   f'<title>{escape(row.peer)}</title>{escape(label)}</text>')
        colour = STATE_COLOUR[row.state]
        if row.ratio is not None and row.ratio > 0:
            out.append(f'<rect class="bar {row.state}" x="{left}" y="{top + 4}" width="{x(row.ratio) - left:.1f}" '
                       f'height="{ROW_HEIGHT - 8}" fill="{colour}"><title>{escape(ratio_text(row))}</title></rect>')
        if row.state in ("met", "missed") and row.goal:
            goal_x = x(row.goal)
            out.append(f'<line class="goal" x1="{goal_x:.1f}" y1="{top + 1}" x2="{goal_x:.1f}" y2="{top + ROW_HEIGHT - 1}" '
                       f'stroke="#000000" stroke-width="2"/>')
        value = ratio_text(row) or "-"
        if goal_text(row) != "-":
            value += f"  (goal {row.goal:.3g})"
        elif row.state != "failed":
            value += "  (no goal)"
        else:
            value = "failed"
        out.append(f'<text x="{left + PLOT_WIDTH + 8}" y="{middle + 4:.1f}" fill="{colour}">{escape(value)}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main(arguments):
    if len(arguments) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    rows_path, markdown_path, svg_path = arguments
    rows = read_rows(rows_path)
    print(table(rows))
    print()
    print(tally(rows))
    with open(markdown_path, "w", encoding="utf-8", newline="\n") as target:
        target.write(markdown(rows, os.path.basename(svg_path)))
    with open(svg_path, "w", encoding="utf-8", newline="\n") as target:
        target.write(svg(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
