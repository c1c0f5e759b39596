#!/usr/bin/env python3
"""clang-tidy over the files named on standard input (NUL-separated), with
the compile commands of BUILD, JOBS at a time. A file that passed is noted
in CACHE under a key made of everything its result depends on: the text
of the file and of every header it includes (as the build's dependency
file lists them, or else its preprocessed text with comments kept), so
every NOLINT counts; its compile command, the checks asked for,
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
import threading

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


HASHES = {}
HASHES_LOCK = threading.Lock()


def file_hash(path):
    with HASHES_LOCK:
        known = HASHES.get(path)
    if known is None:
        with open(path, "rb") as text:
            known = hashlib.sha256(text.read()).digest()
        with HASHES_LOCK:
            HASHES[path] = known
    return known


def depfile_names(text):
    """The words of a make rule: split at blanks and line continuations,
    a blank after a backslash kept in its name."""
    names, name, escaped = [], "", False
    for c in text:
        if escaped:
            escaped = False
            if c == "\n":
                c = " "
            elif c != " ":
                name += "\\"
            else:
                name += c
                continue
        elif c == "\\":
            escaped = True
            continue
        if c.isspace():
            if name:
                names.append(name)
            name = ""
        else:
            name += c
    if name:
        names.append(name)
    return names


def included_text(entry, root):
    """The hashes of the file and of every header it includes, from the
    dependency file that the build wrote beside its object; None without
    one."""
    arguments = arguments_of(entry)
    if "-o" not in arguments:
        return None
    depfile = os.path.join(entry["directory"],
                           arguments[arguments.index("-o") + 1] + ".d")
    try:
        with open(depfile, encoding="utf-8") as listed:
            names = depfile_names(listed.read())
        # The first word names the object; every other one an input.
        return b"".join(
            name.replace(root, "<root>").encode() + b"\0" +
            file_hash(os.path.join(entry["directory"], name))
            for name in names[1:])
    except OSError:
        return None


def key_of(path, entry, fixed, root):
    text = included_text(entry, root)
    if text is None:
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
