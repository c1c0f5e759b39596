"""Scans a folder tree for files that surfmend would repair, on a Dask
cluster, and writes one JSON Lines report: the records that
``surfmend-scan --json TREE`` writes, in its order.

    python3 dask_scan.py TREE REPORT.jsonl              # this machine
    python3 dask_scan.py TREE REPORT.jsonl --scheduler tcp://host:8786

Without --scheduler, a LocalCluster of --local-workers processes on this
machine runs the scan. With it, the cluster whose scheduler is there does:
start it with ``dask scheduler`` on one machine and ``dask worker
tcp://host:8786`` on each of the others. Every worker needs the surfmend
package (``pip install surfmend``) and must see TREE at the same path, on a
shared file system. The tree is listed here, in the scanner's order, and
its files are scanned in batches of --batch, one ``surfmend.scan`` call a
batch, on whichever worker is free.
"""

from __future__ import annotations

import argparse
import errno
import json
import os
import stat
import sys
from typing import Any, Dict, Iterator, List

import surfmend

_MODEL_SUFFIXES = (".igs", ".iges", ".ige")
_NOWHERE = (errno.ENOENT, errno.ELOOP, errno.ENOTDIR)


def _is_model(name: bytes) -> bool:
    return name.lower().endswith(tuple(s.encode() for s in _MODEL_SUFFIXES))


def _entries(folder: bytes) -> List[tuple]:
    """(sort key, path, is folder) for what the scanner takes from a folder:
    its folders and its model files, the links among them that lead to a
    file or nowhere; a link to a folder is not followed. Raises OSError
    when the folder cannot be read."""
    taken = []
    with os.scandir(folder) as listing:
        for entry in listing:
            if entry.is_symlink():
                try:
                    leads_to_file = stat.S_ISREG(os.stat(entry.path).st_mode)
                except OSError as error:
                    leads_to_file = error.errno in _NOWHERE  # Reported broken.
                is_folder = False
                if not leads_to_file:
                    continue
            else:
                is_folder = entry.is_dir(follow_symlinks=False)
                if not is_folder and not entry.is_file(follow_symlinks=False):
                    continue
            if not is_folder and not _is_model(entry.name):
                continue
            # A folder sorts as its name and a separator, as in the scanner.
            key = entry.name + os.sep.encode() if is_folder else entry.name
            taken.append((key, entry.path, is_folder))
    return sorted(taken)


def _paths(root: bytes) -> Iterator[bytes]:
    """The paths the scanner would report for ``root``, in its order. A
    folder that cannot be read is given as itself: the scanner, asked to
    scan it, reports it as it would have."""
    if not os.path.isdir(root):
        yield root
        return
    try:
        entries = _entries(root)
    except OSError:
        yield root
        return
    for _, path, is_folder in entries:
        if is_folder:
            yield from _paths(path)
        else:
            yield path


def scan_batch(paths: List[str]) -> List[Dict[str, Any]]:
    """On a worker: one batch, as records."""
    return [report.to_dict() for report in surfmend.scan(*paths, jobs=1)]


def _batches(tree: str, size: int) -> Iterator[List[str]]:
    batch: List[str] = []
    for path in _paths(os.fsencode(tree)):
        batch.append(os.fsdecode(path))
        if len(batch) == size:
            yield batch
            batch = []
    if batch:
        yield batch


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("tree")
    parser.add_argument("report")
    parser.add_argument("--scheduler", help="a running cluster's scheduler")
    parser.add_argument("--local-workers", type=int, default=_usable_cpus())
    parser.add_argument("--batch", type=int, default=64)
    options = parser.parse_args()

    from dask.distributed import Client, LocalCluster

    if options.scheduler:
        client = Client(options.scheduler)
    else:
        cluster = LocalCluster(n_workers=options.local_workers,
                               threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    worst = 0
    # Under a name of its own until it is whole: a reader of REPORT never
    # takes a part of it for the report.
    partial = f"{options.report}.partial-{os.getpid()}"
    try:
        with client, open(partial, "w", encoding="utf-8") as report:
            futures = client.map(scan_batch,
                                 list(_batches(options.tree, options.batch)),
                                 pure=False)
            # In order: each batch's records as soon as those before are out.
            for future in futures:
                for record in future.result():
                    report.write(json.dumps(record, ensure_ascii=False,
                                            separators=(",", ":")) + "\n")
                    worst = max(worst, {"sound": 0, "repair-needed": 1}.get(
                        record["result"], 2))
        os.replace(partial, options.report)
    except (Exception, KeyboardInterrupt) as error:  # noqa: BLE001
        # A scanner that cannot start, a batch Dask gave up on, a stop: the
        # scanner's own status for a failure, never "a repair is needed".
        print(f"dask_scan: {type(error).__name__}: {error}", file=sys.stderr)
        if os.path.exists(partial):
            os.remove(partial)
        return 2
    # The scanner's exit status: 0 all sound, 1 a repair needed, 2 an error.
    return worst


def _usable_cpus() -> int:
    """The processors this process may run on (its CPU affinity, as a
    container or taskset limits it), not all the machine has."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


if __name__ == "__main__":
    sys.exit(main())
