#!/usr/bin/env python3
"""clang-tidy over the files named on standard input (NUL-separated), with
the compile commands of BUILD, JOBS at a time. A file that passed is noted
in CACHE under a key made of everything its result depends on: its
preprocessed text with comments kept (so the headers it includes and
every NOLINT count), its compile command, the checks asked for,
.clang-tidy and clang-tidy's version. A file whose key is noted is not
analysed again. Prints the findings of each file that fails; exits 1 when
any does.

Usage: clang_tidy_cached.py BUILD CACHE JOBS < files
"""
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys

COMMON = ["--quiet", "--extra-arg=-Wno-unknown-warning-option"]
# Tests build strings for messages and command lines freely. The static
# analyzer checks the tool's own code; over the tests it spent four fifths
# of the time in GoogleTest's macro expansions. The reserved-identifier
# check, an eighth of each test's time, looks mostly at the system's
# headers that the tests include; the tool's own files keep it.
FOR_TESTS = ["--checks=-performance-inefficient-string-concatenation,"
             "-clang-analyzer-*,-bugprone-reserved-identifier"]
NOISE = ("warnings generated", "Suppressed", "header-filter")


def options_for(path):
    if path.endswith("_test.cc") or path.startswith("tests/"):
        return COMMON + FOR_TESTS
    return COMMON


def arguments_of(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def preprocessed(entry):
    """The file as the compiler sees it, comments kept; None if it fails."""
    arguments = arguments_of(entry)
    kept = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
            continue
        if argument == "-o":
            skip = True
            continue
        if argument == "-c":
            continue
        kept.append(argument)
    done = subprocess.run(kept + ["-E", "-P", "-C", "-o", "-"],
                          cwd=entry["directory"], capture_output=True)
    return done.stdout if done.returncode == 0 else None


def key_of(path, entry, fixed, root):
    text = preprocessed(entry)
    if text is None:
        return None
    digest = hashlib.sha256(fixed)
    command = " ".join(arguments_of(entry)).replace(root, "<root>")
    for part in (path, command, " ".join(options_for(path))):
        digest.update(part.encode() + b"\0")
    digest.update(text.replace(root.encode(), b"<root>"))
    return digest.hexdigest()


def check(path, entry, fixed, root, build, cache):
    """Returns (passed, findings, analysed)."""
    key = key_of(path, entry, fixed, root)
    noted = os.path.join(cache, key) if key else None
    if noted and os.path.exists(noted):
        return True, "", False
    done = subprocess.run(["clang-tidy", "-p", build] + options_for(path) +
                          [path], capture_output=True, text=True)
    findings = "".join(
        line for line in (done.stdout + done.stderr).splitlines(True)
        if not any(noise in line for noise in NOISE))
    if done.returncode != 0:
        return False, findings or "clang-tidy failed on " + path + "\n", True
    if noted:
        # Whole or not at all: a run cut short notes nothing half made.
        partial = noted + ".partial." + str(os.getpid())
        with open(partial, "w", encoding="utf-8"):
            pass
        os.replace(partial, noted)
    return True, findings, True


def main():
    build, cache, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    root = os.getcwd()
    os.makedirs(cache, exist_ok=True)
    files = [f for f in sys.stdin.read().split("\0") if f]
    with open(os.path.join(build, "compile_commands.json"),
              encoding="utf-8") as database:
        entries = {
            os.path.relpath(os.path.join(e["directory"], e["file"]), root): e
            for e in json.load(database)
        }
    version = subprocess.run(["clang-tidy", "--version"],
                             capture_output=True).stdout
    with open(".clang-tidy", "rb") as config:
        fixed = version + b"\0" + config.read() + b"\0"
    failed = 0
    analysed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = pool.map(
            lambda f: check(f, entries[f], fixed, root, build, cache), files)
        for passed, findings, ran in results:
            sys.stdout.write(findings)
            failed += 0 if passed else 1
            analysed += 1 if ran else 0
    print(f"clang-tidy: {analysed} of {len(files)} files analysed, "
          f"{len(files) - analysed} unchanged since they passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
