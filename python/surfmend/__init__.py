"""Repairs IGES trimmed surfaces whose outer-boundary flag and pointer disagree.

A thin layer over the two programs this package carries:

- ``repair(infile, outfile)`` runs ``surfmend`` on one file;
- ``iter_scan(*paths)`` runs ``surfmend-scan --json`` and yields one record
  per file found, as the scanner writes it; ``scan(*paths)`` returns them
  all in a list.

Nothing goes through a shell: any file name works, blanks, quotes, leading
dashes and bytes that are not UTF-8 included. However a call ends (an
exception, KeyboardInterrupt, a generator left early), the programs it
started end with it.
"""

from __future__ import annotations

import base64
import contextlib
import errno
import json
import os
import subprocess
import sys
import tempfile
import threading
from dataclasses import dataclass
from pathlib import Path
from typing import (IO, Any, Dict, Iterator, List, Literal, Optional,
                    Sequence, Tuple, Union)

__all__ = [
    "BinaryError",
    "LeftUnchanged",
    "Repair",
    "RepairError",
    "RepairResult",
    "Result",
    "ScanError",
    "ScanReport",
    "binary",
    "iter_repair_tree",
    "iter_scan",
    "repair",
    "repair_tree",
    "scan",
]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# What surfmend-scan found in a file.
Result = Literal["repair-needed", "sound", "damaged", "error"]

# surfmend's banner: the first lines of its standard error on every run.
_BANNER_LINES = 14
_FIXED = " *** Fixed 144 at DE "
_WRITING = "Writing output IGES file."
_MOST_JOBS = 1024
# How long a program that was asked to stop may take before it is killed.
_STOP_SECONDS = 5.0

try:
    from surfmend._version import __version__
except ImportError:  # A source tree: the wheel's build writes the module.
    __version__ = "unknown"


def binary(name: str) -> str:
    """The path of a bundled program: "surfmend" or "surfmend-scan"."""
    suffix = ".exe" if sys.platform == "win32" else ""
    return str(Path(__file__).parent / "bin" / (name + suffix))


class BinaryError(OSError):
    """A bundled program could not be started (a file system mounted
    noexec, a file without its execute permission, a wrong platform).
    ``filename`` is the program's path; ``errno`` and ``strerror`` the
    system's reason."""


class RepairError(OSError):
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
        self._named = named
        self.message = message
        self.warnings = list(warnings)
        self.returncode = returncode
        self.cmd = list(cmd)
        self.stderr = stderr
        self.infile = infile
        self.outfile = outfile

    def __str__(self) -> str:
        # The same with errno set, as OSError would otherwise show it.
        return self._named


class RepairFileNotFoundError(RepairError, FileNotFoundError):
    """The input does not exist: a RepairError that ``except
    FileNotFoundError`` catches too, with ``errno`` and ``filename`` set."""


class RepairPermissionError(RepairError, PermissionError):
    """The input may not be read: a RepairError that ``except
    PermissionError`` catches too, with ``errno`` and ``filename`` set."""


def _input_error(message: str, infile: PathLike, **details: Any) -> RepairError:
    """The RepairError for surfmend's "Unable to open file ... for input.",
    as the system's own error for the input when it is one. Looked at, not
    opened: a FIFO would hold an open."""
    code: Optional[int] = None
    try:
        os.stat(infile)
        if not os.access(infile, os.R_OK):
            code = errno.EACCES
    except FileNotFoundError:
        code = errno.ENOENT
    except PermissionError:
        code = errno.EACCES
    except OSError:
        pass
    if code == errno.ENOENT:
        found: RepairError = RepairFileNotFoundError(message, infile=infile,
                                                     **details)
    elif code == errno.EACCES:
        found = RepairPermissionError(message, infile=infile, **details)
    else:
        return RepairError(message, infile=infile, **details)
    found.errno, found.strerror = code, os.strerror(code)
    found.filename = infile
    return found


class ScanError(OSError):
    """surfmend-scan could not run at all (not: a file could not be
    scanned, which is a record whose result is "error").

    ``message`` is the scanner's reason, ``returncode`` its status as
    subprocess gives it (negative for a signal), ``cmd`` the command and
    ``stderr`` all it wrote there.
    """

    def __init__(self, message: str, *, returncode: int = 2,
                 cmd: Sequence[str] = (), stderr: str = "") -> None:
        super().__init__(message)
        self.message = message
        self.returncode = returncode
        self.cmd = list(cmd)
        self.stderr = stderr


@dataclass(frozen=True)
class RepairResult:
    """What one run of surfmend did."""

    repaired: Tuple[int, ...]  # The DEs it printed as "*** Fixed 144 at DE".
    warnings: Tuple[str, ...]  # Its warning lines, without the banner.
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
    """One file's line of ``surfmend-scan --json``, field by field.

    ``file`` is the path as the scanner writes it, readable (a byte of a
    name that is not UTF-8 reads as U+FFFD); ``path`` is the same path
    exactly, which ``repair()`` and ``open()`` accept: it differs from
    ``file`` only for such a name, which the record's ``file_bytes`` field
    carries whole.
    """

    file: str
    result: Result
    entities: Optional[int]
    trimmed_surfaces: Optional[int]
    repairs: Tuple[Repair, ...]
    left_unchanged: Tuple[LeftUnchanged, ...]
    warnings: Tuple[str, ...]
    warnings_omitted: int
    error: Optional[str]
    path: str
    # From repair_tree(): the path written under ``into`` (exactly, as
    # ``path``), or None when the file was not written.
    written: Optional[str] = None
    repairing: bool = False  # Whether the record comes from repair_tree().
    # From repair_tree(): the file was not written, and an earlier run's
    # copy stands at its place under ``into``.
    stale: bool = False
    # For a "damaged" file (it does not read as a whole IGES file: cut
    # short, or no IGES at all): the warning that says why.
    damage: Optional[str] = None

    def to_dict(self) -> Dict[str, Any]:
        """The record as ``surfmend-scan --json`` writes it."""
        record: Dict[str, Any] = {
            "file": self.file,
            "result": self.result,
            "entities": self.entities,
            "trimmed_surfaces": self.trimmed_surfaces,
            "repairs": [{"de": r.de, "pto": r.pto} for r in self.repairs],
            "left_unchanged": [{"de": u.de, "reason": u.reason}
                               for u in self.left_unchanged],
            "warnings": list(self.warnings),
            "warnings_omitted": self.warnings_omitted,
            "error": self.error,
        }
        if self.result == "damaged":
            record["damage"] = self.damage
        if self.repairing:
            record["written"] = (None if self.written is None
                                 else _readable(self.written))
            record["stale"] = self.stale
        if self.path != self.file:
            record["file_bytes"] = base64.b64encode(
                os.fsencode(self.path)).decode("ascii")
        if self.written is not None and self.written != _readable(self.written):
            record["written_bytes"] = base64.b64encode(
                os.fsencode(self.written)).decode("ascii")
        return record


def _readable(path: str) -> str:
    """A path as the scanner's JSON gives it: each byte that is not part of
    valid UTF-8 as U+FFFD."""
    return os.fsencode(path).decode("utf-8", errors="replace")


def _argument(path: PathLike) -> str:
    """A path as an argument that no program takes for an option. Bytes
    come through os.fsdecode, which gives them back unchanged to the
    program."""
    text = os.fsdecode(path)
    if text.startswith("-"):
        return os.path.join(os.curdir, text)
    return text


def _start(command: List[str], **options: Any) -> "subprocess.Popen[bytes]":
    try:
        return subprocess.Popen(command, stdin=subprocess.DEVNULL, **options)
    except OSError as error:
        if error.filename not in (None, command[0]):
            raise
        raise BinaryError(error.errno, f"cannot run the bundled program "
                          f"({error.strerror})", command[0]) from error


def _end(process: "subprocess.Popen[bytes]") -> None:
    """Stops a program still running, and its own children with it: asked
    first, so that it can end them, then killed."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(_STOP_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


@contextlib.contextmanager
def _running(command: List[str], timeout: Optional[float] = None) -> Iterator[
        Tuple["subprocess.Popen[bytes]", IO[bytes]]]:
    """A bundled program run with its standard output on a pipe and its
    standard error in a temporary file, both for the caller to read; ended
    however the caller's block ends. After ``timeout`` seconds it is ended
    too, and the block's end raises TimeoutError."""
    with tempfile.TemporaryFile() as errors:
        process = _start(command, stdout=subprocess.PIPE, stderr=errors)
        expired = threading.Event()
        timer: Optional[threading.Timer] = None
        if timeout is not None:
            def expire() -> None:
                expired.set()
                _end(process)
            timer = threading.Timer(timeout, expire)
            timer.daemon = True
            timer.start()
        try:
            yield process, errors
        finally:
            if timer is not None:
                timer.cancel()
            # Closed first: a program stopped early reports what it has
            # done so far, which nobody reads any more.
            if process.stdout is not None:
                process.stdout.close()
            _end(process)
        if expired.is_set():
            raise TimeoutError(f"{os.path.basename(command[0])} did not end "
                               f"within {timeout} seconds")


def _decoded(data: bytes) -> str:
    return data.decode("utf-8", errors="surrogateescape")


def _lines(text: str, names: Sequence[str] = ()) -> List[str]:
    """Lines end at "\\n" alone: a name may hold U+2028, U+0085 or a form
    feed, which str.splitlines() would take for line ends too. A name given
    in ``names`` stays whole in its line, whatever line ends it holds."""
    held = [name for name in names if "\n" in name]
    for index, name in enumerate(held):
        text = text.replace(name, f"\0{index}\0")
    lines = text.replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for index, name in enumerate(held):
        lines = [line.replace(f"\0{index}\0", name) for line in lines]
    return lines


def repair(infile: PathLike, outfile: PathLike, *,
           timeout: Optional[float] = None) -> RepairResult:
    """Runs surfmend on ``infile``, writing the repaired file to ``outfile``.

    On success ``outfile`` is the result: the repaired file, or an empty
    file when nothing needed repair (``written`` is then False). An
    ``outfile`` that already holds data is never replaced by that empty
    file: nothing needing repair then raises RepairError ("Output file ...
    is not empty; it was left as it was.") with ``outfile`` untouched.

    Raises RepairError when surfmend ends with status 1, with its message;
    ``outfile`` is then as it was before the call: absent, or the previous
    file, byte for byte (only an output that surfmend must write in place,
    such as a file with a second hard link, is empty after a failure late
    in the run). Raises BinaryError when surfmend cannot be started.
    """
    names = [_argument(infile), _argument(outfile)]
    command = [binary("surfmend"), *names]
    repaired: List[int] = []
    written = False
    # Standard output line by line, as surfmend writes it, so that a file
    # with millions of repairs costs its list of DEs, not its whole output.
    with _running(command, timeout) as (process, errors):
        assert process.stdout is not None
        for raw in process.stdout:
            line = _decoded(raw).rstrip("\r\n")
            if line.startswith(_FIXED):
                repaired.append(int(line[len(_FIXED):]))
            elif line == _WRITING:
                written = True
        process.wait()
        errors.seek(0)
        stderr = errors.read()
    # The banner is fixed text; after it the names may hold line ends.
    banner_end = 0
    for _ in range(_BANNER_LINES):
        found = stderr.find(b"\n", banner_end)
        banner_end = len(stderr) if found < 0 else found + 1
    said = _lines(_decoded(stderr[banner_end:]), names)
    if process.returncode != 0:
        if process.returncode == 1 and said:
            message, warnings = said[-1], said[:-1]
        elif process.returncode < 0:
            message, warnings = (f"surfmend ended by signal {-process.returncode}",
                                 said)
        else:
            message, warnings = (f"surfmend ended with status {process.returncode}",
                                 said)
        details: Dict[str, Any] = dict(
            warnings=warnings, returncode=process.returncode, cmd=command,
            stderr=_decoded(stderr[banner_end:]), outfile=outfile)
        if message == f"Unable to open file {names[0]} for input.":
            raise _input_error(message, infile, **details)
        raise RepairError(message, infile=infile, **details)
    return RepairResult(repaired=tuple(repaired), warnings=tuple(said),
                        written=written)


def _exact(record: Dict[str, Any], field: str) -> Optional[str]:
    """A path field of a record, exactly: from its base64 bytes when the
    record carries them."""
    exact = record.get(field + "_bytes")
    if exact:
        return os.fsdecode(base64.b64decode(exact))
    value: Optional[str] = record.get(field)
    return value


def _report(record: Dict[str, Any]) -> ScanReport:
    return ScanReport(
        file=record["file"],
        result=record["result"],
        entities=record["entities"],
        trimmed_surfaces=record["trimmed_surfaces"],
        repairs=tuple(Repair(de=r["de"], pto=r["pto"]) for r in record["repairs"]),
        left_unchanged=tuple(
            LeftUnchanged(de=u["de"], reason=u["reason"])
            for u in record["left_unchanged"]
        ),
        warnings=tuple(record["warnings"]),
        warnings_omitted=record["warnings_omitted"],
        error=record["error"],
        path=_exact(record, "file") or record["file"],
        written=_exact(record, "written"),
        repairing="written" in record,
        stale=bool(record.get("stale", False)),
        damage=record.get("damage"),
    )


def _scan_command(paths: Sequence[PathLike], jobs: Optional[int],
                  into: Optional[PathLike] = None) -> List[str]:
    if not paths:
        raise ValueError("a scan needs at least one path")
    command = [binary("surfmend-scan"), "--json"]
    if into is not None:
        command += ["--repair-into", _argument(into)]
    if jobs is not None:
        # The command's own bounds (surfmend-scan --jobs).
        if isinstance(jobs, bool) or not isinstance(jobs, int) or not 1 <= jobs <= _MOST_JOBS:
            raise ValueError(f"jobs must be an integer from 1 to {_MOST_JOBS}")
        command += ["--jobs", str(jobs)]
    return command + ["--", *(os.fsdecode(path) for path in paths)]


def iter_scan(*paths: PathLike, jobs: Optional[int] = None,
              timeout: Optional[float] = None) -> Iterator[ScanReport]:
    """Runs surfmend-scan on ``paths`` and yields one report per file found,
    as the scanner writes it, in constant memory.

    A file that could not be scanned is a report whose result is "error".
    Raises ValueError at once for no path or a wrong ``jobs``; ScanError,
    once the reports are out, only when the scan itself could not run or
    its report could not be written; BinaryError when surfmend-scan cannot
    be started. Stopping the iteration early (break, an exception, close())
    ends the scan and every process it started.
    """
    return _scanning(_scan_command(paths, jobs), timeout)


def _scanning(command: List[str],
              timeout: Optional[float] = None) -> Iterator[ScanReport]:
    with _running(command, timeout) as (process, errors):
        assert process.stdout is not None
        # A binary stream's lines end at b"\n" alone.
        for line in process.stdout:
            if line.strip():
                yield _report(json.loads(line))
        process.wait()
        errors.seek(0)
        said = _decoded(errors.read())
    status = process.returncode
    message = said.strip()
    if status < 0 or status not in (0, 1, 2) or (status == 2 and message):
        raise ScanError(
            message or (f"surfmend-scan ended by signal {-status}" if status < 0
                        else f"surfmend-scan ended with status {status}"),
            returncode=status, cmd=command, stderr=said)


def iter_repair_tree(*paths: PathLike, into: PathLike,
                     jobs: Optional[int] = None,
                     timeout: Optional[float] = None) -> Iterator[ScanReport]:
    """Runs ``surfmend-scan --repair-into into`` on ``paths``: each file
    found is written under ``into`` at its path below the PATH it was found
    under, repaired as ``repair()`` repairs it or copied when sound; a file
    with an error is not written. Yields one record per file as it is done,
    ``written`` naming the file written. Raises as iter_scan() does, and
    ScanError when the paths clash or ``into`` is or holds one of them."""
    return _scanning(_scan_command(paths, jobs, into), timeout)


def repair_tree(*paths: PathLike, into: PathLike, jobs: Optional[int] = None,
                timeout: Optional[float] = None) -> List[ScanReport]:
    """As iter_repair_tree(), all at once."""
    return list(iter_repair_tree(*paths, into=into, jobs=jobs,
                                 timeout=timeout))


def scan(*paths: PathLike, jobs: Optional[int] = None,
         timeout: Optional[float] = None) -> List[ScanReport]:
    """Runs surfmend-scan on ``paths`` and returns one report per file found,
    in the scanner's order. As iter_scan(), all at once. With ``timeout``
    (seconds, for this and every other call that runs a program) the
    program and all it started end when the time has passed, and the call
    raises TimeoutError."""
    return list(iter_scan(*paths, jobs=jobs, timeout=timeout))
