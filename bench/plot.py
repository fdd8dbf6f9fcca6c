#!/usr/bin/python3
"""Draws the tables pane_bench writes with --table_out=FILE as two SVG files:
the ratio table (each step's ratio to its floor on every real PPD, beside
its target) and the growth curves (a hit's time per 1,000 constraints, opening
a popup's time per 1,000 items, and the heap Initialize leaves by options).

Usage: bench/plot.py TABLE.json OUTPUT_DIR
Writes OUTPUT_DIR/bench-ratios.svg and OUTPUT_DIR/bench-growth.svg.
"""
import json
import os
import sys
from xml.sax.saxutils import escape

COLOURS = ["#3b6ea5", "#e08a2c", "#4f9a55", "#b04a5a", "#7a5aa6", "#8c8c8c"]


def text(x, y, s, anchor="start", extra="", size=12):
    """A label at (x, y)."""
    return (f'<text x="{x:.1f}" y="{y:.1f}" text-anchor="{anchor}" font-family="sans-serif" '
            f'font-size="{size}" {extra}>{escape(s)}</text>')


def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n<rect width="100%" height="100%" fill="white"/>\n'
            + "\n".join(body) + "\n</svg>\n")


def write_whole(path, content):
    """Writes path whole: a temporary file beside it, renamed over it."""
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(content)
    os.replace(temporary, path)


def ratio_rows(table):
    """The rows held to a target, and the superseded ones, on the real PPDs."""
    return [r for r in table["ratios"]
            if not r["workload"].startswith("synthetic-") and (r["target"] > 0 or r["note"] == "superseded")]


def draw_ratios(table):
    """A group of bars per step and floor, one bar per PPD, the target a red line."""
    rows = ratio_rows(table)
    groups = []
    for r in rows:
        key = (r["step"], r["floor"], r["unit"])
        if key not in [g[0] for g in groups]:
            groups.append((key, []))
        next(g for g in groups if g[0] == key)[1].append(r)
    workloads = sorted({r["workload"] for r in rows})
    labels = [f"{k[0]}{' memory' if k[2] == 'kB' else ''} / {k[1].removeprefix('floor/')}" for k, _ in groups]
    bar, gap, plot_width = 12, 14, 420
    left = 16 + 7 * max([len(label) for label in labels] + [10])
    top = 40
    height = top + sum(len(g[1]) * bar + gap for g in groups) + 60
    largest = max([r["ratio"] for r in rows] + [r["target"] for r in rows] + [1]) * 1.1
    scale = plot_width / largest
    body = [text(10, 22, "Each step / its floor on the real PPDs (red: target; grey: superseded floor)",
                 extra='font-weight="bold"')]
    y = top
    for label, (_, members) in zip(labels, groups):
        body.append(text(left - 8, y + len(members) * bar / 2 + 4, label, "end"))
        for r in members:
            colour = "#b8b8b8" if r["note"] == "superseded" else COLOURS[workloads.index(r["workload"])
                                                                         % len(COLOURS)]
            body.append(f'<rect x="{left}" y="{y}" width="{r["ratio"] * scale:.1f}" height="{bar - 2}" '
                        f'fill="{colour}"/>')
            body.append(text(left + r["ratio"] * scale + 4, y + bar - 3, f'{r["ratio"]:.2f}',
                             size=10))
            y += bar
        target = members[0]["target"]
        if target > 0:
            x = left + target * scale
            body.append(f'<line x1="{x:.1f}" y1="{y - len(members) * bar - 2}" x2="{x:.1f}" y2="{y + 1}" '
                        f'stroke="#d02020" stroke-width="2"/>')
        y += gap
    tick = 0.0
    while tick <= largest:
        x = left + tick * scale
        body.append(f'<line x1="{x:.1f}" y1="{top - 6}" x2="{x:.1f}" y2="{y}" stroke="#e4e4e4"/>')
        body.append(text(x, y + 14, f"{tick:g}", "middle"))
        tick += 0.5
    for i, w in enumerate(workloads):
        x = left + i * 140
        body.append(f'<rect x="{x}" y="{y + 26}" width="10" height="10" fill="{COLOURS[i % len(COLOURS)]}"/>')
        body.append(text(x + 14, y + 35, w))
    return svg(left + plot_width + 60, height, body)


def draw_panel(rows, origin_x, title, y_title, value_of):
    """One growth panel: a line per step over its sizes, evenly spaced."""
    width, height, top = 300, 220, 50
    steps = []
    for r in rows:
        if r["step"] not in steps:
            steps.append(r["step"])
    sizes = sorted({(r["quantity"], r["size"]) for r in rows})
    largest = max([value_of(r) for r in rows] + [1e-12]) * 1.15
    body = [text(origin_x + width / 2, top - 30, title, "middle", 'font-weight="bold"'),
            text(origin_x - 46, top + height / 2, y_title, "middle",
                 f'transform="rotate(-90 {origin_x - 46} {top + height / 2})"'),
            f'<rect x="{origin_x}" y="{top}" width="{width}" height="{height}" fill="none" stroke="#999"/>']
    for k in range(5):
        value = largest * k / 4
        y = top + height - height * k / 4
        body.append(f'<line x1="{origin_x}" y1="{y:.1f}" x2="{origin_x + width}" y2="{y:.1f}" stroke="#eee"/>')
        body.append(text(origin_x - 4, y + 4, f"{value:.3g}", "end", size=10))

    def x_of(quantity):
        index = [s[0] for s in sizes].index(quantity)
        return origin_x + width * (index + 0.5) / len(sizes)

    for quantity, size in sizes:
        body.append(text(x_of(quantity), top + height + 14, size, "middle", size=10))
    for i, step in enumerate(steps):
        colour = COLOURS[i % len(COLOURS)]
        points = [(x_of(r["quantity"]), top + height - height * value_of(r) / largest)
                  for r in sorted((r for r in rows if r["step"] == step), key=lambda r: r["quantity"])]
        body.append(f'<polyline fill="none" stroke="{colour}" stroke-width="2" points="'
                    + " ".join(f"{x:.1f},{y:.1f}" for x, y in points) + '"/>')
        body += [f'<circle cx="{x:.1f}" cy="{y:.1f}" r="3" fill="{colour}"/>' for x, y in points]
        body.append(f'<rect x="{origin_x}" y="{top + height + 26 + i * 16}" width="10" height="10" fill="{colour}"/>')
        body.append(text(origin_x + 14, top + height + 35 + i * 16, step))
    return body


def draw_growth(table):
    """The three growth panels side by side."""
    panels = [("hit", "A hit, per 1,000 constraints", "ms per 1,000 constraints", lambda r: r["per"] * 1e3),
              ("popup", "Opening a popup, per 1,000 items", "ms per 1,000 items", lambda r: r["per"] * 1e3),
              ("heap", "Heap after Initialize (16 choices each)", "kB", lambda r: r["value"])]
    body = []
    x = 70
    for name, title, y_title, value_of in panels:
        rows = [r for r in table["growth"] if r["table"] == name]
        if rows:
            body += draw_panel(rows, x, title, y_title, value_of)
            x += 400
    return svg(x, 390, body)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as source:
        table = json.load(source)
    write_whole(os.path.join(argv[2], "bench-ratios.svg"), draw_ratios(table))
    write_whole(os.path.join(argv[2], "bench-growth.svg"), draw_growth(table))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
