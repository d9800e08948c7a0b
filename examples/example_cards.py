"""What the examples share: the package from the source tree, the --emulate option, and the
cards opened with failures reported as one line."""

from __future__ import annotations

import argparse
import os
import sys
from pathlib import Path
from typing import Callable

# In a source tree the package beside the examples comes first; an installed copy of the
# examples uses the installed package.
_SOURCE_PACKAGE = Path(__file__).resolve().parent.parent / "python"
if (_SOURCE_PACKAGE / "zorv" / "__init__.py").is_file():
    sys.path.insert(0, str(_SOURCE_PACKAGE))

import zorv  # noqa: E402


def positive_number(text: str) -> float:
    """An argparse type: a finite number above 0."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
    if not 0 < value < float("inf"):
        raise argparse.ArgumentTypeError(f"{text} is not a finite number above 0")
    return value


def whole_number(low: int, high: int) -> Callable[[str], int]:
    """An argparse type: a whole number from low to high."""
    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"{value} is not from {low} to {high}")
        return value
    return parse


def argument_parser(doc: str) -> argparse.ArgumentParser:
    # The docstring's first paragraph, which may run over several lines.
    parser = argparse.ArgumentParser(description=" ".join(doc.split("\n\n")[0].split()))
    parser.add_argument("--emulate", metavar="N|FILE",
                        help="emulated cards: a count or a scenario file (sets ZORV_EMULATE)")
    return parser


def run_on_cards(program: str, options: argparse.Namespace,
                 work: Callable[[list[zorv.Card]], int]) -> int:
    """Opens the cards and runs the work on them; its exit code, or 1 after a failure line."""
    if options.emulate:
        os.environ["ZORV_EMULATE"] = options.emulate  # read by the library as it loads
    try:
        with zorv.Library() as library:
            return work(library.open())
    except KeyboardInterrupt:
        return 0
    except (zorv.ZorvError, zorv.CardsInUse, zorv.LibraryNotFound, zorv.NoCards) as error:
        print(f"{program}: {error}", file=sys.stderr)
        return 1
