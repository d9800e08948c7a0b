"""The package's version for pip: the project's, read from CMakeLists.txt beside this folder,
where it is written once for the library, the Debian packages and this package alike."""

import re
from pathlib import Path

from setuptools import setup


def project_version() -> str:
    cmake = Path(__file__).resolve().parent.parent / "CMakeLists.txt"
    found = re.search(r"^project\(Zorv VERSION ([0-9.]+)[ )]",
                      cmake.read_text(encoding="utf-8"), re.MULTILINE)
    if not found:
        raise SystemExit(f"setup.py: no project version in {cmake}")
    return found.group(1)


setup(version=project_version())
