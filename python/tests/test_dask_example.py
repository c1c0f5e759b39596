"""examples/dask_scan.py on a LocalCluster of two worker processes gives
the records of a plain surfmend-scan of the same tree."""

from __future__ import annotations

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import surfmend

EXAMPLES = Path(os.environ["SURFMEND_EXAMPLES"])
FIXTURES = Path(os.environ["SURFMEND_FIXTURES"])

distributed = pytest.importorskip(
    "distributed", reason="dask.distributed is absent (python3-distributed)")


@pytest.fixture(autouse=True)
def private_temporary_folder(tmp_path: Path,
                             monkeypatch: pytest.MonkeyPatch) -> None:
    """Dask's workers keep their space in the temporary folder: the test's
    own, so that nothing of them is left in the caller's."""
    folder = tmp_path / "tmp"
    folder.mkdir()
    monkeypatch.setenv("TMPDIR", str(folder))


def test_dask_scan_gives_the_scanner_s_records(tmp_path: Path) -> None:
    tree = tmp_path / "archive"
    defective = (EXAMPLES / "bracket.igs").read_bytes()
    sound = (FIXTURES / "n1_zero_pto_set.expected.igs").read_bytes()
    for folder, count in (("a", 3), ("a/deeper", 4), ("b-c", 2), ("b", 5)):
        (tree / folder).mkdir(parents=True, exist_ok=True)
        for i in range(count):
            (tree / folder / f"part{i}.IGS").write_bytes(
                defective if i % 2 else sound)
    (tree / "b" / "cut.ige").write_bytes(defective[:2000])
    (tree / "notes.txt").write_bytes(defective)
    if sys.platform != "win32":
        (tree / "b" / "nowhere.igs").symlink_to(tree / "missing.igs")
        (tree / "a" / "link.iges").symlink_to(tree / "b" / "part1.IGS")
        (tree / "folder-link").symlink_to(tree / "a")
        (tree / "b" / "x\udcff.igs").write_bytes(defective)
    report = tmp_path / "report.jsonl"
    run = subprocess.run(
        [sys.executable, str(EXAMPLES / "dask_scan.py"), str(tree), str(report),
         "--local-workers", "2", "--batch", "3"],
        capture_output=True, check=False, timeout=300)
    plain = subprocess.run([surfmend.binary("surfmend-scan"), "--json", str(tree)],
                           capture_output=True, check=False)
    assert run.returncode == plain.returncode == 2, run.stderr.decode()
    expected = [json.loads(line) for line in plain.stdout.splitlines()]
    got = [json.loads(line) for line in report.read_text("utf-8").splitlines()]
    assert len(expected) >= 15
    assert got == expected
