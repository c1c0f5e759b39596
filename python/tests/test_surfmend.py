"""Tests of the installed surfmend package against the fixtures.

Run outside the source tree, with the package installed from its wheel:
SURFMEND_FIXTURES names the project's tests/data folder and
SURFMEND_EXAMPLES its examples folder. Every result is compared with what
the bundled binaries themselves print, field by field.
"""

from __future__ import annotations

import dataclasses
import errno
import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path
from typing import Any, Dict, List, Optional

import pytest

import surfmend

FIXTURES = Path(os.environ["SURFMEND_FIXTURES"])
EXAMPLES = Path(os.environ["SURFMEND_EXAMPLES"])
BANNER_LINES = 14


def lines(data: bytes) -> List[str]:
    text = data.decode("utf-8", errors="surrogateescape")
    return text.split("\n")[:-1] if text.endswith("\n") else text.split("\n")


@dataclasses.dataclass
class Printed:
    """A run of a binary: its status, its lines and its output's bytes."""

    status: int
    out: List[str]
    err: List[str]
    output: Optional[bytes] = None


def run_binary(name: str, *args: str, output: Optional[Path] = None,
               cwd: Optional[Path] = None) -> Printed:
    run = subprocess.run([surfmend.binary(name), *args], cwd=cwd,
                         stdin=subprocess.DEVNULL, capture_output=True,
                         check=False)
    written = output.read_bytes() if output is not None and output.exists() else None
    return Printed(run.returncode, lines(run.stdout), lines(run.stderr), written)


def bracket() -> bytes:
    return (EXAMPLES / "bracket.igs").read_bytes()


def sound() -> bytes:
    return (FIXTURES / "n1_zero_pto_set.expected.igs").read_bytes()


def damaged() -> bytes:
    """The bracket with the D lines of entry 3 disagreeing on the type."""
    text = bracket().split(b"\n")
    text[8] = b"     110" + text[8][8:]
    return b"\n".join(text)


def cut_short() -> bytes:
    """A directory whose last entry lacks its second line."""
    return b"\n".join(bracket().split(b"\n")[:36]) + b"\n"


def expected_repair(infile: Path, outfile: Path) -> Printed:
    """The binary's own run on a copy, as the API's result should say."""
    copy = outfile.with_name("binary-" + outfile.name)
    return run_binary("surfmend", str(infile), str(copy), output=copy)


def test_the_installed_package_is_the_one_tested() -> None:
    here = Path(__file__).resolve()
    package = Path(surfmend.__file__).resolve().parent
    assert here.parent.parent != package.parent, "tests import the source tree"
    assert Path(sys.prefix).resolve() in package.parents, "not from the venv"
    for name in ("surfmend", "surfmend-scan"):
        assert os.access(surfmend.binary(name), os.X_OK), name
    assert (package / "py.typed").is_file()
    assert surfmend.__version__ == os.environ["SURFMEND_EXPECTED_VERSION"]


@pytest.mark.parametrize("kind", ["defective", "sound", "damaged"])
def test_repair_reports_what_surfmend_prints(tmp_path: Path, kind: str) -> None:
    infile = tmp_path / f"{kind}.igs"
    infile.write_bytes({"defective": bracket, "sound": sound,
                        "damaged": damaged}[kind]())
    outfile = tmp_path / "out.igs"
    result = surfmend.repair(infile, outfile)
    binary = expected_repair(infile, outfile)
    assert binary.status == 0
    fixed = [int(line.split()[-1]) for line in binary.out
             if line.startswith(" *** Fixed 144 at DE ")]
    assert list(result.repaired) == fixed
    assert list(result.warnings) == binary.err[BANNER_LINES:]
    assert result.written == ("Writing output IGES file." in binary.out)
    assert outfile.read_bytes() == binary.output
    assert result.written == (kind != "sound")
    if kind == "defective":
        assert result.repaired == (31,)
        assert outfile.read_bytes() == (
            FIXTURES / "bracket.expected.igs").read_bytes()
    if kind == "damaged":
        assert result.warnings == ("Types don't match @DE = 3.",)


def test_repair_raises_with_surfmend_s_message(tmp_path: Path) -> None:
    missing = tmp_path / "missing.igs"
    outfile = tmp_path / "out.igs"
    with pytest.raises(surfmend.RepairError) as raised:
        surfmend.repair(missing, outfile)
    binary = run_binary("surfmend", str(missing), str(tmp_path / "other.igs"))
    assert binary.status == 1
    assert raised.value.message == binary.err[-1]
    assert raised.value.message == f"Unable to open file {missing} for input."

    assert not outfile.exists()
    # What a caller can act on.
    error = raised.value
    assert error.returncode == 1
    assert error.infile == missing and error.outfile == outfile
    assert error.cmd[1:] == [str(missing), str(outfile)]
    assert error.stderr == f"Unable to open file {missing} for input.\n"
    assert str(error) == f"{missing}: Unable to open file {missing} for input."

    broken = tmp_path / "broken.igs"
    broken.write_bytes(cut_short())
    outfile.write_bytes(b"the previous output\n")
    with pytest.raises(surfmend.RepairError) as raised:
        surfmend.repair(broken, outfile)
    assert raised.value.message == "Error, incomplete DE section"
    # As the docstring says: the output is as it was before the call.
    assert outfile.read_bytes() == b"the previous output\n"

    # Nothing to repair never empties a file with data.
    sound_file = tmp_path / "sound.igs"
    sound_file.write_bytes(sound())
    with pytest.raises(surfmend.RepairError) as raised:
        surfmend.repair(sound_file, outfile)
    assert raised.value.message == (
        f"Output file {outfile} is not empty; it was left as it was.")
    assert outfile.read_bytes() == b"the previous output\n"


def as_record(report: surfmend.ScanReport) -> Dict[str, Any]:
    return report.to_dict()


def test_scan_gives_surfmend_scan_s_records(tmp_path: Path) -> None:
    folder = tmp_path / "models"
    (folder / "sub").mkdir(parents=True)
    (folder / "defective.igs").write_bytes(bracket())
    (folder / "sub" / "sound.IGES").write_bytes(sound())
    (folder / "sub" / "broken.ige").write_bytes(cut_short())
    (folder / "sub" / "damaged.igs").write_bytes(damaged())
    (folder / "notes.txt").write_bytes(bracket())
    missing = tmp_path / "missing.igs"
    reports = surfmend.scan(folder, missing, jobs=2)
    binary = run_binary("surfmend-scan", "--json", str(folder), str(missing))
    assert binary.status == 2
    assert [as_record(r) for r in reports] == [json.loads(line) for line in binary.out]
    sep = os.sep
    assert [(r.file, r.result) for r in reports] == [
        (f"{folder}{sep}defective.igs", "repair-needed"),
        (f"{folder}{sep}sub{sep}broken.ige", "error"),
        (f"{folder}{sep}sub{sep}damaged.igs", "repair-needed"),
        (f"{folder}{sep}sub{sep}sound.IGES", "sound"),
        (str(missing), "error"),
    ]
    assert reports[0].repairs == (surfmend.Repair(de=31, pto=29),)
    assert reports[1].error == "Error, incomplete DE section"
    assert reports[1].entities is None
    assert reports[2].warnings == ("Types don't match @DE = 3.",)
    assert reports[3].trimmed_surfaces == 1
    assert reports[4].error == f"Unable to open file {missing} for input."


def test_repair_takes_bytes_and_path_likes(tmp_path: Path) -> None:
    infile = tmp_path / "in.igs"
    infile.write_bytes(bracket())
    for kind in (os.fsencode, str, Path):
        outfile = tmp_path / f"out-{kind.__name__}.igs"
        result = surfmend.repair(kind(infile), kind(outfile))  # type: ignore[operator]
        assert result.repaired == (31,)
        assert outfile.read_bytes() == (FIXTURES / "bracket.expected.igs").read_bytes()


def test_scan_refuses_what_it_cannot_run() -> None:
    with pytest.raises(ValueError):
        surfmend.scan()
    with pytest.raises(ValueError):
        surfmend.iter_scan()  # At once, not at the first report.
    # The command's own bounds: 1 to 1024.
    for jobs in (0, -1, True, 2.5, 1025):
        with pytest.raises(ValueError):
            surfmend.scan(".", jobs=jobs)  # type: ignore[arg-type]


def test_names_with_characters_that_other_splitters_take_for_line_ends(
        tmp_path: Path) -> None:
    folder = tmp_path / "models"
    folder.mkdir()
    names = ["a\u2028b.igs", "c\u2029d.igs", "e\u0085f.igs", "g\x0ch.igs"]
    for name in names:
        (folder / name).write_bytes(bracket())
    reports = surfmend.scan(folder)
    assert sorted(Path(r.file).name for r in reports) == sorted(names)
    assert all(r.result == "repair-needed" for r in reports)


def test_names_with_blanks_quotes_and_leading_dashes(tmp_path: Path,
                                                     monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    infile = Path("-in 'quoted' file.igs")
    infile.write_bytes(bracket())
    result = surfmend.repair(infile, "-out file.igs")
    assert result.repaired == (31,)
    assert Path("-out file.igs").read_bytes() == expected_repair(
        tmp_path / infile, tmp_path / "-out file.igs").output
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        ["-in 'quoted' file.igs", "-out file.igs", "binary--out file.igs"])
    reports = surfmend.scan(infile, "--json")
    assert [(r.file, r.result) for r in reports] == [
        ("-in 'quoted' file.igs", "repair-needed"),
        ("--json", "error"),
    ]


def entry_point(name: str) -> str:
    folder = Path(sys.executable).parent
    found = shutil.which(name, path=str(folder))
    assert found is not None, f"{name} is not in {folder}"
    return found


def test_console_entry_points_run_the_bundled_programs(tmp_path: Path) -> None:
    infile = tmp_path / "bracket.igs"
    infile.write_bytes(bracket())
    for command in ([entry_point("surfmend")],
                    [sys.executable, "-m", "surfmend"]):
        out = tmp_path / "entry.igs"
        run = subprocess.run([*command, str(infile), str(out)],
                             capture_output=True, check=False)
        binary = expected_repair(infile, out)
        assert run.returncode == binary.status == 0
        assert lines(run.stdout) == binary.out
        assert lines(run.stderr) == binary.err
        assert out.read_bytes() == binary.output
    usage = subprocess.run([entry_point("surfmend")], capture_output=True,
                           check=False)
    assert usage.returncode == 1
    assert lines(usage.stderr)[BANNER_LINES:] == [
        "Usage:", f"{entry_point('surfmend')} infile outfile", ""]

    for args in (["--json", str(tmp_path)], ["--version"], ["--bad"]):
        run = subprocess.run([entry_point("surfmend-scan"), *args],
                             capture_output=True, check=False)
        binary = run_binary("surfmend-scan", *args)
        assert run.returncode == binary.status
        assert lines(run.stdout) == binary.out
        assert lines(run.stderr) == binary.err


def test_records_are_hashable_and_the_version_is_generated() -> None:
    report = surfmend.ScanReport(
        file="a.igs", result="sound", entities=3, trimmed_surfaces=0,
        repairs=(), left_unchanged=(), warnings=(), warnings_omitted=0,
        error=None, path="a.igs")
    assert len({report, report}) == 1
    assert hash(surfmend.RepairResult((31,), (), True)) is not None
    from surfmend import _version  # Written by the wheel's build.
    assert _version.__version__ == surfmend.__version__


def test_repair_keeps_a_name_with_line_ends_in_its_message(
        tmp_path: Path) -> None:
    for name in ["no\nsuch.igs", "a\u2028b.igs", "c\u0085d.igs", "e\x0cf.igs",
                 "g\r\nh.igs"]:
        missing = tmp_path / name
        with pytest.raises(surfmend.RepairError) as raised:
            surfmend.repair(missing, tmp_path / "out.igs")
        assert raised.value.message == f"Unable to open file {missing} for input."
        assert raised.value.warnings == []


@pytest.mark.skipif(sys.platform == "win32", reason="names are UTF-16 there")
def test_names_that_are_not_utf8_come_back_exactly(tmp_path: Path) -> None:
    folder = os.fsencode(tmp_path / "models")
    os.mkdir(folder)
    names = [b"x\xff.igs", b"x\xfe.igs"]
    for name in names:
        with open(os.path.join(folder, name), "wb") as file:
            file.write(bracket())
    reports = surfmend.scan(folder)
    assert [r.file for r in reports] == [os.fsdecode(folder) + "/x\ufffd.igs"] * 2
    assert sorted(os.fsencode(r.path) for r in reports) == sorted(
        os.path.join(folder, name) for name in names)
    binary = run_binary("surfmend-scan", "--json", os.fsdecode(folder))
    assert [r.to_dict() for r in reports] == [json.loads(line) for line in binary.out]
    for report in reports:
        with open(report.path, "rb") as file:
            assert file.read() == bracket()
        out = tmp_path / "out.igs"
        assert surfmend.repair(report.path, out).repaired == (31,)


def scan_processes(marker: str) -> List[int]:
    """The processes whose command line holds `marker`: the scanner of a
    folder so named and its workers."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            if marker.encode() in (entry / "cmdline").read_bytes():
                found.append(int(entry.name))
        except OSError:
            continue
    return found


def gone_within(marker: str, seconds: float) -> bool:
    deadline = time.monotonic() + seconds
    while scan_processes(marker):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


@pytest.mark.skipif(not Path("/proc/self/cmdline").exists(), reason="needs /proc")
def test_iter_scan_gives_reports_as_they_come_and_ends_its_processes(
        tmp_path: Path) -> None:
    folder = tmp_path / "iter-scan-models"
    folder.mkdir()
    for i in range(200):
        (folder / f"part{i:03}.igs").write_bytes(bracket())
    reports = surfmend.iter_scan(folder, jobs=2)
    first = next(reports)
    assert first.file == str(folder / "part000.igs")
    reports.close()  # The caller stops early.
    assert gone_within(folder.name, 10), "the scan outlived its iterator"

    with pytest.raises(RuntimeError):
        for _ in surfmend.iter_scan(folder, jobs=2):
            raise RuntimeError("the caller's own error")
    assert gone_within(folder.name, 10), "the scan outlived an exception"

    assert [r.to_dict() for r in surfmend.iter_scan(folder, jobs=3)] == [
        r.to_dict() for r in surfmend.scan(folder, jobs=1)]


def test_a_repair_tree_closed_early_leaves_only_whole_files(
        tmp_path: Path) -> None:
    folder = tmp_path / "closed-models"
    folder.mkdir()
    for i in range(40):
        (folder / f"part{i:02}.igs").write_bytes(bracket())
    expected = tmp_path / "expected.igs"
    surfmend.repair(folder / "part00.igs", expected)
    into = tmp_path / "closed-mirror"
    for _ in range(30):
        reports = surfmend.iter_repair_tree(folder, into=into, jobs=3)
        next(reports)
        reports.close()  # The caller stops early, again and again.
        for written in into.rglob("*"):
            assert not written.name.startswith("."), f"{written} was left"
            assert written.read_bytes() == expected.read_bytes(), written
    finished = surfmend.repair_tree(folder, into=into, jobs=3)
    assert len(finished) == 40
    assert sorted(p.name for p in into.iterdir()) == sorted(
        p.name for p in folder.iterdir())


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX file modes")
def test_a_program_that_cannot_run_and_a_scan_that_cannot(
        tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    unrunnable = tmp_path / "surfmend"
    unrunnable.write_bytes(b"not a program")
    unrunnable.chmod(0o644)
    monkeypatch.setattr(surfmend, "binary", lambda name: str(unrunnable))
    with pytest.raises(surfmend.BinaryError) as raised:
        surfmend.repair(tmp_path / "in.igs", tmp_path / "out.igs")
    assert raised.value.filename == str(unrunnable)
    assert "Permission denied" in str(raised.value)

    failing = tmp_path / "surfmend-scan"
    failing.write_text("#!/bin/sh\necho 'surfmend-scan: out of memory' >&2\nexit 2\n")
    failing.chmod(0o755)
    monkeypatch.setattr(surfmend, "binary", lambda name: str(failing))
    with pytest.raises(surfmend.ScanError) as scan_error:
        surfmend.scan(tmp_path)
    assert scan_error.value.returncode == 2
    assert scan_error.value.message == "surfmend-scan: out of memory"
    assert scan_error.value.stderr == "surfmend-scan: out of memory\n"
    assert scan_error.value.cmd[:2] == [str(failing), "--json"]


def test_repair_tree_writes_the_repaired_tree(tmp_path: Path) -> None:
    tree = tmp_path / "models"
    (tree / "sub").mkdir(parents=True)
    (tree / "defective.igs").write_bytes(bracket())
    (tree / "sub" / "sound.IGES").write_bytes(sound())
    (tree / "sub" / "broken.ige").write_bytes(cut_short())
    into = tmp_path / "fixed"
    records = surfmend.repair_tree(tree, into=into, jobs=2)
    binary = run_binary("surfmend-scan", "--json", "--repair-into",
                        str(tmp_path / "fixed-by-binary"), str(tree))
    assert binary.status == 2
    assert [r.result for r in records] == ["repair-needed", "error", "sound"]
    assert records[0].written == str(into / "defective.igs")
    assert records[1].written is None
    assert (into / "defective.igs").read_bytes() == (
        FIXTURES / "bracket.expected.igs").read_bytes()
    assert (into / "sub" / "sound.IGES").read_bytes() == sound()
    assert not (into / "sub" / "broken.ige").exists()
    assert [r.to_dict()["written"] for r in records] == [
        None if r["written"] is None else
        r["written"].replace("fixed-by-binary", "fixed")
        for r in map(json.loads, binary.out)]
    with pytest.raises(surfmend.ScanError) as clash:
        surfmend.repair_tree(tree, tree, into=into)
    assert "would both be written to" in clash.value.message


def test_a_damaged_file_is_never_sound(tmp_path: Path) -> None:
    folder = tmp_path / "models"
    folder.mkdir()
    (folder / "notes.igs").write_bytes(b"Meeting notes\n")
    (folder / "cut.igs").write_bytes(bracket()[:bracket().rfind(b"S      2G")])
    reports = surfmend.scan(folder)
    assert [(Path(r.file).name, r.result) for r in reports] == [
        ("cut.igs", "damaged"), ("notes.igs", "damaged")]
    assert reports[0].damage == ("Warning, the file ends without a Terminate "
                                 "line; it may have been cut short.")
    assert reports[1].damage == ("Error -- problem with global parameters -- "
                                 "assuming default delimiters.")
    binary = run_binary("surfmend-scan", "--json", str(folder))
    assert binary.status == 2
    assert [r.to_dict() for r in reports] == [json.loads(line) for line in binary.out]


def test_a_missing_or_unreadable_input_is_the_system_s_error(tmp_path: Path) -> None:
    missing = tmp_path / "missing.igs"
    with pytest.raises(FileNotFoundError) as raised:
        surfmend.repair(missing, tmp_path / "out.igs")
    assert isinstance(raised.value, surfmend.RepairError)
    assert raised.value.errno == errno.ENOENT
    assert raised.value.filename == missing
    assert raised.value.message == f"Unable to open file {missing} for input."
    if hasattr(os, "geteuid") and os.geteuid() != 0:
        locked = tmp_path / "locked.igs"
        locked.write_bytes(bracket())
        locked.chmod(0)
        with pytest.raises(PermissionError) as denied:
            surfmend.repair(locked, tmp_path / "out.igs")
        assert denied.value.errno == errno.EACCES


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="needs a FIFO")
def test_a_run_that_does_not_end_in_time_is_ended(tmp_path: Path) -> None:
    fifo = tmp_path / "never-written.igs"
    os.mkfifo(fifo)
    # Without the timeout the run would wait for a writer for ever.
    with pytest.raises(TimeoutError):
        surfmend.repair(fifo, tmp_path / "out.igs", timeout=0.5)
    assert not (tmp_path / "out.igs").exists()
