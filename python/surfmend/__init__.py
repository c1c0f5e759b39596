"""Repairs IGES trimmed surfaces whose outer-boundary flag and pointer disagree.

A thin layer over the two programs this package carries:

- ``repair(infile, outfile)`` runs ``surfmend`` on one file;
- ``scan(*paths)`` runs ``surfmend-scan --json`` and returns one record per
  file found.

Nothing goes through a shell: any file name works, blanks, quotes and
leading dashes included.
"""

from __future__ import annotations

import json
import os
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import List, Optional, Sequence, Union

__all__ = [
    "LeftUnchanged",
    "Repair",
    "RepairError",
    "RepairResult",
    "ScanError",
    "ScanReport",
    "binary",
    "repair",
    "scan",
]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# surfmend's banner: the first lines of its standard error on every run.
_BANNER_LINES = 14
_FIXED = " *** Fixed 144 at DE "
_WRITING = "Writing output IGES file."


def binary(name: str) -> str:
    """The path of a bundled program: "surfmend" or "surfmend-scan"."""
    suffix = ".exe" if sys.platform == "win32" else ""
    return str(Path(__file__).parent / "bin" / (name + suffix))


class RepairError(Exception):
    """surfmend ended with status 1, or did not end as a program does.

    ``message`` is surfmend's reason (or, for a run ended by a signal,
    which one), ``warnings`` the lines it wrote before it; ``returncode`` is
    the status as subprocess gives it (negative for a signal), ``cmd`` the
    command that ran, ``stderr`` all it wrote there after its banner, and
    ``infile`` and ``outfile`` the names as given. ``str()`` names the
    input too.
    """

    def __init__(self, message: str, warnings: Sequence[str] = (), *,
                 returncode: int = 1, cmd: Sequence[str] = (),
                 stderr: str = "", infile: Optional[PathLike] = None,
                 outfile: Optional[PathLike] = None) -> None:
        named = f"{os.fsdecode(infile)}: {message}" if infile is not None else message
        super().__init__(named)
        self.message = message
        self.warnings = list(warnings)
        self.returncode = returncode
        self.cmd = list(cmd)
        self.stderr = stderr
        self.infile = infile
        self.outfile = outfile


class ScanError(Exception):
    """surfmend-scan could not run at all (not: a file could not be scanned)."""


@dataclass(frozen=True)
class RepairResult:
    """What one run of surfmend did."""

    repaired: List[int]  # The DEs it printed as "*** Fixed 144 at DE".
    warnings: List[str]  # Its warning lines, without the banner.
    written: bool  # Whether it wrote the output (False: nothing to repair).


@dataclass(frozen=True)
class Repair:
    de: int
    pto: int


@dataclass(frozen=True)
class LeftUnchanged:
    de: int
    reason: str


@dataclass(frozen=True)
class ScanReport:
    """One file's line of ``surfmend-scan --json``, field by field."""

    file: str
    result: str  # "repair-needed", "sound" or "error".
    entities: Optional[int]
    trimmed_surfaces: Optional[int]
    repairs: List[Repair]
    left_unchanged: List[LeftUnchanged]
    warnings: List[str]
    warnings_omitted: int
    error: Optional[str]


def _argument(path: PathLike) -> str:
    """A path as an argument that no program takes for an option. Bytes
    come through os.fsdecode, which gives them back unchanged to the
    program."""
    text = os.fsdecode(path)
    if text.startswith("-"):
        return os.path.join(os.curdir, text)
    return text


_MOST_JOBS = 1024


def _lines(data: bytes) -> List[str]:
    # Lines end at "\n" alone: a name may hold U+2028, U+0085 or a form feed,
    # which str.splitlines() would take for line ends too.
    text = data.decode("utf-8", errors="surrogateescape")
    lines = text.replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def repair(infile: PathLike, outfile: PathLike) -> RepairResult:
    """Runs surfmend on ``infile``, writing the repaired file to ``outfile``.

    On success ``outfile`` is the result: the repaired file, or an empty
    file when nothing needed repair (``written`` is then False).

    Raises RepairError when surfmend ends with status 1, with its message;
    ``outfile`` is then as it was before the call: absent, or the previous
    file, byte for byte (only an output that surfmend must write in place,
    such as a file with a second hard link, is empty after a failure late
    in the run).
    """
    command = [binary("surfmend"), _argument(infile), _argument(outfile)]
    run = subprocess.run(
        command,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        check=False,
    )
    out = _lines(run.stdout)
    errors = _lines(run.stderr)[_BANNER_LINES:]
    if run.returncode != 0:
        if run.returncode == 1 and errors:
            message, warnings = errors[-1], errors[:-1]
        elif run.returncode < 0:
            message, warnings = f"surfmend ended by signal {-run.returncode}", errors
        else:
            message, warnings = f"surfmend ended with status {run.returncode}", errors
        raise RepairError(message, warnings, returncode=run.returncode,
                          cmd=command, stderr="".join(e + "\n" for e in errors),
                          infile=infile, outfile=outfile)
    warnings = errors
    repaired = [int(line[len(_FIXED):]) for line in out if line.startswith(_FIXED)]
    return RepairResult(repaired=repaired, warnings=warnings, written=_WRITING in out)


def _report(record: dict) -> ScanReport:
    return ScanReport(
        file=record["file"],
        result=record["result"],
        entities=record["entities"],
        trimmed_surfaces=record["trimmed_surfaces"],
        repairs=[Repair(de=r["de"], pto=r["pto"]) for r in record["repairs"]],
        left_unchanged=[
            LeftUnchanged(de=u["de"], reason=u["reason"])
            for u in record["left_unchanged"]
        ],
        warnings=list(record["warnings"]),
        warnings_omitted=record["warnings_omitted"],
        error=record["error"],
    )


def scan(*paths: PathLike, jobs: Optional[int] = None) -> List[ScanReport]:
    """Runs surfmend-scan on ``paths`` and returns one report per file found.

    A file that could not be scanned is a report whose result is "error".
    Raises ScanError only when the scan itself could not run.
    """
    if not paths:
        raise ValueError("scan() needs at least one path")
    command = [binary("surfmend-scan"), "--json"]
    if jobs is not None:
        # The command's own bounds (surfmend-scan --jobs).
        if isinstance(jobs, bool) or not isinstance(jobs, int) or not 1 <= jobs <= _MOST_JOBS:
            raise ValueError(f"jobs must be an integer from 1 to {_MOST_JOBS}")
        command += ["--jobs", str(jobs)]
    command += ["--", *(os.fspath(path) for path in paths)]
    run = subprocess.run(
        command,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        check=False,
    )
    message = run.stderr.decode("utf-8", errors="replace").strip()
    if run.returncode not in (0, 1, 2) or message:
        raise ScanError(message or f"surfmend-scan ended with status {run.returncode}")
    return [_report(json.loads(line)) for line in _lines(run.stdout) if line]


def _version() -> str:
    try:
        from importlib.metadata import version

        return version("surfmend")
    except Exception:  # Not installed: a source tree.
        return "unknown"


__version__: str = _version()
