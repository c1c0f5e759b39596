"""Each test's folder is made under $TMPDIR and removed when the test ends:
pytest's own tmp_path keeps its folders there after the run."""

from __future__ import annotations

import tempfile
from pathlib import Path
from typing import Iterator

import pytest


@pytest.fixture
def tmp_path() -> Iterator[Path]:
    with tempfile.TemporaryDirectory(prefix="surfmend-pytest-") as folder:
        yield Path(folder)
