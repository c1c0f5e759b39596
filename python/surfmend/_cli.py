"""The console entry points: the bundled programs, run with the caller's
arguments, streams and exit status."""

from __future__ import annotations

import os
import subprocess
import sys
from typing import List, NoReturn

from surfmend import binary


def _run(program: str, argv0: str, arguments: List[str]) -> NoReturn:
    if sys.platform == "win32":
        # No exec on Windows: a child, whose status becomes ours.
        sys.exit(subprocess.call([program, *arguments]))
    sys.stdout.flush()
    sys.stderr.flush()
    os.execv(program, [argv0, *arguments])


def run_surfmend(argv0: str = "") -> NoReturn:
    # surfmend names itself in its usage text as it was called.
    _run(binary("surfmend"), argv0 or sys.argv[0], sys.argv[1:])


def run_scan() -> NoReturn:
    # surfmend-scan starts copies of itself by the name it was called by:
    # that must be the program, not this script.
    program = binary("surfmend-scan")
    _run(program, program, sys.argv[1:])
