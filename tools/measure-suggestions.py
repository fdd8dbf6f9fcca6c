#!/usr/bin/env python3
"""Measures pde-host's suggestions (the changes that clear a conflict) over PPDs.

For every PPD and both paths (CUPS, system 10.4.8; compiled, 10.2.9), every
*UIConstraints pair of two rows (both choices named, both enabled, the pair
taken once whichever way round it is written) is played on the pane:

    set KEY1 CHOICE1 set KEY2 CHOICE2 print resolve print sync-in

after one sync-out at the start of each batch (so that sync-in puts every row
back). The first print, held back, lists the suggestions; resolve makes the
first; the second print shows whether it really cleared every conflict (Print
goes ahead), and resolve's own read-back of the rows must show none in
conflict; resolve's search, made from the pane the first search left, must
find the same suggestions (the search puts the pane back as it was). Each PPD gets a bundle from pde-bundle with a row per option.

It reports how often a suggestion was found, how many changes the first one
needs, how often the search gave up, how often the first suggestion cleared
every conflict, how often it keeps the choice set last (KEY2) where any
suggestion does, whether both paths suggested the same, and the time of the
search (median, max; pde-host --time-searches). With --libcups it also asks
libcups's own cupsResolveConflicts (bench/ResolveConflicts.c, built with the
benchmarks) about every pair, KEY2 as the choice made last, and compares.

usage: measure-suggestions.py [--build DIR] [--sample N] [--seed S] [--jobs J]
                              [--max-pairs M] [--json FILE] [--libcups]
                              PPD_OR_DIR...
"""
import argparse
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

SYSTEMS = {"cups": "10.4.8", "compiled": "10.2.9"}
CONSTRAINT = re.compile(rb"^\*UIConstraints:\s*\*(\S+)\s+([^\s*]+)\s+\*(\S+)\s+([^\s*]+)\s*$", re.M)
BATCH = 250  # pairs per pde-host run


def ppd_files(paths):
    """Every .ppd file under the paths given (files or folders), sorted."""
    found = []
    for path in paths:
        if os.path.isdir(path):
            for root, _, files in os.walk(path):
                found.extend(os.path.join(root, f) for f in files if f.lower().endswith(".ppd"))
        else:
            found.append(path)
    return sorted(found)


def run_host(host, bundle, ppd, system, commands):
    """pde-host --json on the PPD with the commands; its report, or None."""
    args = [host, "--bundle", bundle, "--ppd", ppd, "--system", system, "--json", "--time-searches"] + commands
    try:
        done = subprocess.run(args, capture_output=True, timeout=900)
        return json.loads(done.stdout.decode("utf-8", "replace"))
    except (subprocess.TimeoutExpired, ValueError):
        return None


def constraint_pairs(ppd, rows):
    """The UIConstraints pairs of two rows whose choices are enabled, each once."""
    with open(ppd, "rb") as f:
        text = f.read()
    enabled = {row["key"]: {c["key"] for c in row["choices"] if c["enabled"]} for row in rows if row["enabled"]}
    pairs = []
    seen = set()
    for match in CONSTRAINT.finditer(text):
        k1, c1, k2, c2 = (m.decode("latin-1") for m in match.groups())
        if k1 == k2 or c1 not in enabled.get(k1, ()) or c2 not in enabled.get(k2, ()):
            continue
        key = frozenset([(k1, c1), (k2, c2)])
        if key not in seen:
            seen.add(key)
            pairs.append((k1, c1, k2, c2))
    return pairs


def pair_results(report, pairs):
    """One record per pair from a batch's report (steps: sync-out, then six per pair)."""
    steps = report.get("steps", [])[1:]
    results = []
    for n, (k1, c1, k2, c2) in enumerate(pairs):
        group = steps[6 * n:6 * n + 6]
        if len(group) < 6:
            break
        held, resolve, again = group[2], group[3], group[4]
        record = {"pair": [k1, c1, k2, c2], "conflict": "suggestions" in held and not held.get("printed")}
        if record["conflict"]:
            search = held.get("search", {})
            suggestions = held["suggestions"]
            keeps = [all(change["key"] != k2 for change in suggestion) for suggestion in suggestions]
            record.update({
                "firstKeepsLast": bool(keeps) and keeps[0],
                "anyKeepsLast": any(keeps),
                "suggestions": suggestions,
                "found": bool(suggestions),
                "changes": len(suggestions[0]) if suggestions else 0,
                "gaveUp": search.get("gaveUp", False),
                "trials": search.get("trials", 0),
                "microseconds": search.get("microseconds", 0),
            })
            if suggestions:
                record["readBackClear"] = resolve.get("ok", False) and resolve.get("conflicts") == []
                record["printed"] = bool(again.get("printed"))
            # resolve searches again from the pane the first search left:
            # the same answer shows that it left the pane as it found it.
            record["sameAgain"] = resolve.get("suggestions") == suggestions
        results.append(record)
    return results


def libcups_resolutions(args, ppd, pairs):
    """cupsResolveConflicts's answer per pair: None when unresolved, else the
    changes it makes ({key: choice})."""
    if not pairs:
        return {}
    lines = "".join(" ".join(pair) + "\n" for pair in pairs)
    try:
        done = subprocess.run([args.resolver, ppd], input=lines.encode(), capture_output=True, timeout=900)
    except subprocess.TimeoutExpired:
        return {}
    answers = {}
    for pair, line in zip(pairs, done.stdout.decode("utf-8", "replace").splitlines()):
        words = line.split()
        if words and words[0] == "resolved":
            answers[tuple(pair)] = dict(word.split("=", 1) for word in words[1:] if "=" in word)
        else:
            answers[tuple(pair)] = None
    return answers


def measure_ppd(args, ppd):
    """Both paths' records of one PPD, or its failure."""
    work = tempfile.mkdtemp(prefix="measure-suggestions-")
    try:
        bundle = os.path.join(work, "VQPSSPDE01.plugin")
        made = subprocess.run([args.bundler, "--output", bundle, ppd], capture_output=True, timeout=120)
        if made.returncode != 0:
            return {"ppd": ppd, "error": "pde-bundle: " + made.stderr.decode("utf-8", "replace").strip()}
        record = {"ppd": ppd, "paths": {}}
        for path, system in SYSTEMS.items():
            first = run_host(args.host, bundle, ppd, system, [])
            if first is None or "error" in first:
                record["paths"][path] = {"error": (first or {}).get("error", "no report")}
                continue
            pairs = constraint_pairs(ppd, first.get("rows", []))
            if args.max_pairs and len(pairs) > args.max_pairs:
                pairs = random.Random(ppd).sample(pairs, args.max_pairs)
            results = []
            for start in range(0, len(pairs), BATCH):
                batch = pairs[start:start + BATCH]
                commands = ["sync-out"]
                for k1, c1, k2, c2 in batch:
                    commands += ["set", k1, c1, "set", k2, c2, "print", "resolve", "print", "sync-in"]
                report = run_host(args.host, bundle, ppd, system, commands)
                if report is None:
                    results.append({"pair": list(batch[0]), "error": "no report"})
                    continue
                results.extend(pair_results(report, batch))
            if args.libcups and path == "cups":
                resolved = libcups_resolutions(args, ppd, [r["pair"] for r in results if r.get("conflict")])
                for r in results:
                    if r.get("conflict"):
                        r["libcups"] = resolved.get(tuple(r["pair"]))
            record["paths"][path] = {"pairs": results, "constraintPairs": len(pairs)}
        return record
    finally:
        shutil.rmtree(work, ignore_errors=True)


def summarize(records):
    """The figures of both paths, and where the paths differ."""
    lines = []
    for path in SYSTEMS:
        conflicts = [r for rec in records for r in rec.get("paths", {}).get(path, {}).get("pairs", [])
                     if r.get("conflict")]
        found = [r for r in conflicts if r["found"]]
        gave_up = [r for r in conflicts if r["gaveUp"]]
        cleared = [r for r in found if r["printed"] and r["readBackClear"]]
        times = sorted(r["microseconds"] for r in conflicts)
        sizes = {}
        for r in found:
            sizes[r["changes"]] = sizes.get(r["changes"], 0) + 1
        ppds = sum(1 for rec in records if path in rec.get("paths", {}) and "pairs" in rec["paths"][path])
        lines.append(f"{path}: {ppds} PPDs, {len(conflicts)} pairs in conflict; suggestion found for "
                     f"{len(found)} ({100.0 * len(found) / max(len(conflicts), 1):.1f}%), gave up {len(gave_up)}; "
                     f"first suggestion's changes: " + ", ".join(f"{k}: {v}" for k, v in sorted(sizes.items())))
        lines.append(f"{path}: first suggestion cleared every conflict (Print went ahead, no row in conflict) "
                     f"{len(cleared)} of {len(found)}")
        can_keep = [r for r in conflicts if r.get("anyKeepsLast")]
        kept = [r for r in can_keep if r.get("firstKeepsLast")]
        lines.append(f"{path}: first suggestion keeps the choice set last where any suggestion does: "
                     f"{len(kept)} of {len(can_keep)} ({100.0 * len(kept) / max(len(can_keep), 1):.1f}%)")
        asked = [r for r in conflicts if "libcups" in r]
        if asked:
            resolved = [r for r in asked if r["libcups"] is not None]
            lib_kept = [r for r in resolved if r["pair"][2] not in r["libcups"]]
            same = [r for r in resolved if r.get("suggestions") and
                    {c["key"]: c["choice"] for c in r["suggestions"][0]} == r["libcups"]]
            lines.append(f"{path}: libcups's cupsResolveConflicts resolved {len(resolved)} of {len(asked)}, "
                         f"keeping the choice set last in {len(lib_kept)}; its changes are the first "
                         f"suggestion's in {len(same)}")
        again = [r for r in conflicts if r.get("sameAgain")]
        lines.append(f"{path}: resolve's search, from the pane the first left, found the same "
                     f"{len(again)} of {len(conflicts)}")
        if times:
            lines.append(f"{path}: search time median {statistics.median(times) / 1000:.2f} ms, "
                         f"max {times[-1] / 1000:.2f} ms")
        not_cleared = [(rec["ppd"], r["pair"]) for rec in records
                       for r in rec.get("paths", {}).get(path, {}).get("pairs", [])
                       if r.get("found") and not (r["printed"] and r["readBackClear"])]
        for ppd, pair in not_cleared[:5]:
            lines.append(f"  not cleared: {os.path.basename(ppd)} {' '.join(pair)}")
    same = differ = 0
    examples = []
    for rec in records:
        paths = rec.get("paths", {})
        cups = {tuple(r["pair"]): r.get("suggestions") for r in paths.get("cups", {}).get("pairs", [])}
        compiled = {tuple(r["pair"]): r.get("suggestions") for r in paths.get("compiled", {}).get("pairs", [])}
        for pair in cups.keys() & compiled.keys():
            if cups[pair] == compiled[pair]:
                same += 1
            else:
                differ += 1
                examples.append((rec["ppd"], pair))
    lines.append(f"both paths: same suggestions for {same} pairs, different for {differ}")
    for ppd, pair in examples[:5]:
        lines.append(f"  differ: {os.path.basename(ppd)} {' '.join(pair)}")
    failed = [rec for rec in records if "error" in rec]
    if failed:
        lines.append(f"{len(failed)} PPDs without a bundle (pde-bundle refused them)")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("paths", nargs="+", help="PPD files or folders of them")
    parser.add_argument("--build", default="build", help="the build folder (default: build)")
    parser.add_argument("--sample", type=int, default=0, help="take N PPDs at random (0: all)")
    parser.add_argument("--seed", type=int, default=1, help="the sample's seed")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="PPDs measured side by side")
    parser.add_argument("--max-pairs", type=int, default=0, help="at most M pairs per PPD and path (0: all)")
    parser.add_argument("--json", help="write every pair's record to FILE")
    parser.add_argument("--libcups", action="store_true",
                        help="compare with libcups's cupsResolveConflicts (bench/, built with the benchmarks)")
    args = parser.parse_args()
    args.host = os.path.join(args.build, "Host", "pde-host")
    args.bundler = os.path.join(args.build, "Host", "pde-bundle")
    args.resolver = os.path.join(args.build, "bench", "pane_bench_resolve_conflicts")
    for program in (args.host, args.bundler) + ((args.resolver,) if args.libcups else ()):
        if not os.access(program, os.X_OK):
            sys.exit(f"measure-suggestions: {program} is not built")
    ppds = ppd_files(args.paths)
    if args.sample and args.sample < len(ppds):
        ppds = sorted(random.Random(args.seed).sample(ppds, args.sample))
    with ThreadPoolExecutor(max_workers=max(args.jobs, 1)) as pool:
        records = list(pool.map(lambda ppd: measure_ppd(args, ppd), ppds))
    print(summarize(records))
    if args.json:
        with open(args.json + ".tmp", "w") as out:
            json.dump(records, out)
        os.replace(args.json + ".tmp", args.json)


if __name__ == "__main__":
    main()
