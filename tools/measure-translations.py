#!/usr/bin/env python3
"""Counts how a set of PPDs carries translations and how many of their texts
the pane shows translated on each path.

For every PPD (*.ppd under the folders given): which languages its
localization lines ("*ll.Translation Key/..." and "*ll.Key Choice/...")
carry.  For every PPD that carries one of the languages measured, a bundle
made by pde-bundle (a row per option) and pde-host --json on the CUPS and the
compiled path, in English and in each language: a row title or choice text
that differs from the English run's is shown translated.

  tools/measure-translations.py [--languages fr,de,ja] [--jobs 8] FOLDER...
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(os.path.dirname(HERE), "build", "Host")
LOCALIZATION = re.compile(rb"^\*([a-z]{2}(?:_[A-Z]{2})?|C)\.([A-Za-z0-9_]+)(?: |:)", re.M)
SYSTEMS = {"cups": "10.4.8", "compiled": "10.2.9"}


def languages_of(path):
    """The languages of the PPD's localization lines, with their line counts."""
    with open(path, "rb") as ppd:
        data = ppd.read()
    return collections.Counter(m.group(1).decode() for m in LOCALIZATION.finditer(data))


def texts_of(report):
    """Every row title and choice text of a host report, keyed by row and choice."""
    texts = {}
    for row in report.get("rows", []):
        texts[(row.get("key"), None)] = row.get("title", "")
        for choice in row.get("choices", []):
            texts[(row.get("key"), choice.get("key"))] = choice.get("text", "")
    return texts


def run_host(bundle, ppd, system, language):
    """The host's JSON report, or None when it failed to show the pane."""
    args = [os.path.join(BUILD, "pde-host"), "--bundle", bundle, "--ppd", ppd, "--system", system,
            "--language", language, "--paper-size", "612x792", "--json"]
    done = subprocess.run(args, capture_output=True, timeout=300, stdin=subprocess.DEVNULL)
    try:
        report = json.loads(done.stdout)
    except ValueError:
        return None
    return report if "rows" in report else None


def measure(ppd, languages, work):
    """Per path and language: (texts, texts shown translated) for one PPD."""
    bundle = os.path.join(work, "%d.plugin" % abs(hash(ppd)))
    made = subprocess.run([os.path.join(BUILD, "pde-bundle"), "--output", bundle, ppd], capture_output=True)
    if made.returncode != 0:
        return ppd, None
    result = {}
    for path, system in SYSTEMS.items():
        english = run_host(bundle, ppd, system, "en")
        if english is None:
            continue
        base = texts_of(english)
        for language in languages:
            report = run_host(bundle, ppd, system, language)
            if report is None:
                continue
            shown = texts_of(report)
            changed = sum(1 for key, text in shown.items() if base.get(key) != text)
            result[(path, language)] = (len(shown), changed)
    subprocess.run(["rm", "-rf", bundle])
    return ppd, result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folders", nargs="+")
    parser.add_argument("--languages", default="fr,de,ja")
    parser.add_argument("--jobs", type=int, default=8)
    options = parser.parse_args()
    measured = options.languages.split(",")

    ppds = sorted(os.path.join(d, f) for folder in options.folders for d, _, files in os.walk(folder)
                  for f in files if f.endswith(".ppd"))
    carrying = collections.Counter()
    with_translations = {}
    for ppd in ppds:
        found = languages_of(ppd)
        if found:
            with_translations[ppd] = found
            carrying.update(found.keys())
    print("PPDs: %d; with localization lines: %d" % (len(ppds), len(with_translations)))
    print("PPDs per language: " + ", ".join("%s %d" % item for item in carrying.most_common()))

    todo = [ppd for ppd, found in with_translations.items() if any(lang in found for lang in measured)]
    totals = collections.defaultdict(lambda: [0, 0, 0])  # PPDs, texts, translated
    with tempfile.TemporaryDirectory(prefix="measure-translations-") as work:
        with ThreadPoolExecutor(options.jobs) as pool:
            for ppd, result in pool.map(lambda p: measure(p, measured, work), todo):
                for (path, language), (texts, changed) in (result or {}).items():
                    if language not in with_translations[ppd]:
                        continue
                    entry = totals[(path, language)]
                    entry[0] += 1
                    entry[1] += texts
                    entry[2] += changed
    print("Texts the pane shows (row titles and choices) in PPDs carrying the language:")
    for (path, language), (count, texts, changed) in sorted(totals.items()):
        print("  %-8s %-3s PPDs %4d  texts %6d  shown translated %6d (%.1f%%)" %
              (path, language, count, texts, changed, 100.0 * changed / texts if texts else 0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
