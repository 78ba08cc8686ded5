#!/usr/bin/env python3
"""Plants random single-token faults in the library's sources and reports the ones the native
suite does not catch.

    scripts/plant-faults.py [-n N] [--seed S] [--jobs J] [--scratch DIR] [--keep] [FILE.cpp ...]

Copies the tree (the files git knows, as they are in the working tree) to a scratch folder,
builds the native configuration there once, then N times: changes one token of one of
Source/opsys/op_startup/win32/tal/*.cpp (a comparison, a logical operator, a boolean or integer
literal, an arithmetic sign, a negation), rebuilds, runs the native CTest suite, and puts the
file back; naming files (as "power_user_menu.cpp") plants faults in those alone. A fault that
does not compile is drawn again and not counted. Prints every
survivor (a fault after which every test passed) with its place, and the count.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

SOURCES = "Source/opsys/op_startup/win32/tal"

# One token and what it becomes. Each is matched as a whole token (see TOKEN below).
SWAPS = {
    "==": ["!="], "!=": ["=="],
    "<": ["<="], "<=": ["<"], ">": [">="], ">=": [">"],
    "&&": ["||"], "||": ["&&"],
    "true": ["false"], "false": ["true"],
    "+": ["-"], "-": ["+"],
    "!": [""],
}
TOKEN = re.compile(r"==|!=|<=|>=|&&|\|\||->|\+\+|--|<<|>>|[<>+\-!]|\b(?:true|false)\b|\b\d+\b")


def masked(text):
    """The source with comments, string and character literals and preprocessor lines blanked
    (same length), so that only code is mutated."""
    out = list(text)
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and text[i:].lstrip(" \t").startswith("#"):
            j = text.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                out[k] = " "
            i = j
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                out[k] = " "
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if out[k] != "\n":
                    out[k] = " "
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            for k in range(i, min(j + 1, n)):
                out[k] = " "
            i = j + 1
        else:
            i += 1
    return "".join(out)


def candidates(path):
    text = open(path).read()
    code = masked(text)
    found = []
    for m in TOKEN.finditer(code):
        token = m.group(0)
        if token.isdigit():
            value = int(token)
            found.append((m.start(), token, "1" if value == 0 else "0" if value == 1 else str(value + 1)))
            continue
        for replacement in SWAPS.get(token, []):
            # A '<' or '>' of a template makes a fault that does not compile, and is drawn again.
            found.append((m.start(), token, replacement))
    return text, found


def line_of(text, offset):
    line = text.count("\n", 0, offset) + 1
    start = text.rfind("\n", 0, offset) + 1
    end = text.find("\n", offset)
    return line, text[start:end if end >= 0 else len(text)].strip()


def run(command, cwd, timeout=None):
    return subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-n", type=int, default=60, help="faults to plant (default 60)")
    parser.add_argument("--seed", type=int, default=None, help="random seed (default: the time)")
    parser.add_argument("--jobs", type=int, default=6, help="build and test jobs (default 6)")
    parser.add_argument("--scratch", default=None, help="scratch folder (default: a new temporary one)")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    parser.add_argument("files", nargs="*", help="the library's .cpp files to plant faults in (default: every one)")
    args = parser.parse_args()

    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    seed = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed)
    scratch = args.scratch or tempfile.mkdtemp(prefix="tal-faults-")
    tree = os.path.join(scratch, "tree")
    print(f"seed {seed}, scratch {scratch}", flush=True)

    files = run(["git", "ls-files", "-z"], repo).stdout.split("\0")
    for name in filter(None, files):
        source = os.path.join(repo, name)
        if not os.path.isfile(source):
            continue
        os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
        shutil.copy2(source, os.path.join(tree, name))

    build = os.path.join(tree, "build")
    configure = ["cmake", "-S", ".", "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DTAL_BENCH=OFF"]
    for step in (configure, ["cmake", "--build", build, "-j", str(args.jobs)]):
        result = run(step, tree)
        if result.returncode != 0:
            print(result.stdout[-4000:])
            sys.exit("the unchanged tree does not build")
    baseline = run(["ctest", "--test-dir", build, "-j", str(args.jobs)], tree)
    if baseline.returncode != 0:
        print(baseline.stdout[-4000:])
        sys.exit("the unchanged tree fails its tests")

    sources = sorted(f for f in os.listdir(os.path.join(tree, SOURCES)) if f.endswith(".cpp"))
    if args.files:
        unknown = sorted(set(args.files) - set(sources))
        if unknown:
            sys.exit(f"no such source in {SOURCES}: {', '.join(unknown)}")
        sources = sorted(args.files)
    planted, stillborn, survivors = 0, 0, []
    tried = set()
    while planted < args.n:
        name = rng.choice(sources)
        path = os.path.join(tree, SOURCES, name)
        text, found = candidates(path)
        if not found:
            continue
        offset, token, replacement = rng.choice(found)
        if (name, offset, replacement) in tried:
            continue
        tried.add((name, offset, replacement))
        mutated = text[:offset] + replacement + text[offset + len(token):]
        line, code = line_of(text, offset)
        where = f"{SOURCES}/{name}:{line}: '{token}' -> '{replacement or '(removed)'}' in: {code}"
        with open(path, "w") as out:
            out.write(mutated)
        try:
            built = run(["cmake", "--build", build, "-j", str(args.jobs)], tree)
            if built.returncode != 0:
                stillborn += 1
                continue
            planted += 1
            try:
                tested = run(["ctest", "--test-dir", build, "-j", str(args.jobs), "--timeout", "300"], tree,
                             timeout=1800)
                caught = tested.returncode != 0
            except subprocess.TimeoutExpired:
                caught = True  # a hang is caught
            print(f"[{planted}/{args.n}] {'caught  ' if caught else 'SURVIVED'} {where}", flush=True)
            if not caught:
                survivors.append(where)
        finally:
            with open(path, "w") as out:
                out.write(text)
    run(["cmake", "--build", build, "-j", str(args.jobs)], tree)

    print(f"\n{planted} faults planted ({stillborn} more did not compile), {len(survivors)} survived:")
    for where in survivors:
        print("  " + where)
    if not args.keep and args.scratch is None:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
