"""The package as an integrator meets it: records that take only their fields, checked card
indices and arguments, its version and metadata, its typing, its guide, and the examples'
arguments."""

from __future__ import annotations

import os
import pydoc
import subprocess
import sys
from importlib import metadata
from pathlib import Path

import pytest

from conftest import SOURCE_TREE, built_file

import zorv
from zorv import library

PACKAGE = Path(zorv.__file__).resolve().parent


# A record given what it has no field for, or what its C type cannot hold, raises; ctypes alone
# would drop the misspelt field into an attribute and keep the low bits of the value.
@pytest.mark.parametrize("record, fields, error, words", [
    (zorv.BitsyncSetup, {"Bitrate": 1000}, TypeError, "has no field 'Bitrate'"),
    (zorv.BitsyncSetup, {"BitRate": -1}, ValueError, "BitRate is uint32_t: 0 to 4294967295"),
    (zorv.BitsyncSetup, {"BitRate": 2**40}, ValueError, "not 1099511627776"),
    (zorv.BitsyncSetup, {"Model": 2**31}, ValueError, "Model is int32_t"),
    (zorv.BitsyncSetup, {"Pattern15Bit": 256}, ValueError, "Pattern15Bit is uint8_t: 0 to 255"),
    (zorv.BitsyncSetup, {"BitRate": 1.5}, TypeError, "takes a whole number, not float"),
    (zorv.IrigSetup, {"Flywheel": 1}, TypeError, "has no field 'Flywheel'"),
    (zorv.IrigSetup, {"SourceExternal": -1}, ValueError, "SourceExternal is uint8_t"),
], ids=lambda value: str(value) if isinstance(value, dict) else None)
def test_a_record_refuses_what_it_cannot_hold(record, fields, error, words):
    with pytest.raises(error, match=words):
        record(**fields)
    setup = record()
    with pytest.raises(error, match=words):
        setattr(setup, *next(iter(fields.items())))
    # Nothing was taken.
    assert repr(setup) == repr(record())


def test_a_record_keeps_values_at_the_ends_of_its_types_and_prints_every_field():
    setup = zorv.BitsyncSetup(BitRate=2**32 - 1, Model=-(2**31), BerTestingEnabled=True,
                              KnownErrorMode=255)
    assert (setup.BitRate, setup.Model, setup.BerTestingEnabled, setup.KnownErrorMode) == (
        2**32 - 1, -(2**31), 1, 255)
    shown = repr(setup)
    assert shown.startswith("BitsyncSetup(Model=-2147483648, InputSource=0, ")
    assert "BitRate=4294967295" in shown and shown.endswith("Do90DegClkOut=0)")
    assert all(f"{name}=" in shown for name, _ in zorv.BitsyncSetup._fields_)
    assert repr(zorv.IrigSetup(SourceFormat=zorv.IrigCode.IRIG_G)) == (
        "IrigSetup(SourceFormat=2, SourceExternal=0, FlywheelEnabled=0, GeneratorFormat=0)")


@pytest.mark.parametrize("index, error", [
    (2**40, ValueError), (-1, ValueError), (library.MAX_CARDS, ValueError), (1.0, TypeError),
    (True, TypeError)])
def test_a_card_index_outside_the_librarys_table_is_refused(index, error):
    # Before any call: 2**40 would reach the library as card 0.
    with pytest.raises(error, match="card index"):
        zorv.Card(None, index)  # type: ignore[arg-type]


@pytest.mark.parametrize("call", [
    lambda card: card.set_quick_react_mode(2**32),
    lambda card: card.enable_fsp_signal_quality_mode(1, 2, -(2**31) - 1, 4, 5),
], ids=["quick react mode", "FSP F3"])
def test_an_argument_beyond_int32_never_reaches_the_card(call):
    class NoLibrary:
        def call(self, *arguments):
            raise AssertionError(f"the library was called with {arguments}")

    with pytest.raises(ValueError, match="int32_t"):
        call(zorv.Card(NoLibrary(), 0))  # type: ignore[arg-type]


def test_open_without_cards_says_so_and_where_the_log_is(tmp_path):
    built_file("ZORV_LIBRARY")
    finished = subprocess.run(
        [sys.executable, "-c", "import zorv\nwith zorv.Library() as lib:\n    lib.open()"],
        capture_output=True, text=True, timeout=60, cwd=tmp_path,
        env={**os.environ, "ZORV_EMULATE": "0"})
    assert finished.returncode == 1
    last = finished.stderr.strip().splitlines()[-1]
    assert last == (f"zorv.library.NoCards: the library found no card (its log "
                    f"{tmp_path / 'ZORVDLL.Log'} says why)")
    assert (tmp_path / "ZORVDLL.Log").is_file()


def test_the_version_is_the_builds_and_the_metadatas():
    version = built_file("ZORV_PROJECT_VERSION")
    assert zorv.__version__ == version
    assert metadata.version("zorv") == version
    assert (PACKAGE / "py.typed").is_file()


def test_help_starts_with_the_guide():
    text = pydoc.render_doc(zorv, renderer=pydoc.plaintext)
    description = text[text.index("DESCRIPTION"):].splitlines()[:40]
    guide = "\n".join(description)
    for words in ("ZORV_EMULATE=2", "Reading never programs a card", "library.open()",
                  "load_bitsync_setup(setup)", "NoCards"):
        assert words in guide


def mypy(*arguments: str, cwd: Path) -> subprocess.CompletedProcess[str]:
    # Debian's mypy, as scripts/install-deps installs it: the suite checks the package.
    interpreter = "/usr/bin/python3" if Path("/usr/bin/python3").is_file() else sys.executable
    return subprocess.run([interpreter, "-m", "mypy", "--strict", "--no-error-summary",
                           "--cache-dir", str(cwd / "mypy-cache"), *arguments],
                          capture_output=True, text=True, timeout=300, cwd=cwd,
                          env={**os.environ, "MYPYPATH": str(PACKAGE.parent)})


def test_mypy_strict_finds_nothing_in_the_package_and_a_misspelt_row_in_a_caller(tmp_path):
    package = mypy(str(PACKAGE), cwd=tmp_path)
    assert package.returncode == 0, package.stdout + package.stderr
    caller = tmp_path / "caller.py"
    caller.write_text("import zorv\n"
                      "setup = zorv.BitsyncSetup(InputSource=zorv.InputSource.SE_INPUT_2)\n"
                      "source: zorv.InputSource = zorv.InputSource.SE_INPTU_2\n")
    checked = mypy(str(caller), cwd=tmp_path)
    assert checked.returncode == 1
    assert checked.stdout.strip().splitlines() == [
        'caller.py:3: error: "Type[InputSource]" has no attribute "SE_INPTU_2"  [attr-defined]']


@pytest.mark.parametrize("arguments, words", [
    (["--seconds", "-3"], "argument --seconds: -3 is not a finite number above 0"),
    (["--seconds", "0"], "argument --seconds: 0 is not a finite number above 0"),
    (["--seconds", "nan"], "argument --seconds: nan is not a finite number above 0"),
    (["--seconds", "ten"], "argument --seconds: 'ten' is not a number"),
    (["--card", "0"], "argument --card: 0 is not from 1 to 8"),
    (["--bit-rate", "-5"], "argument --bit-rate: -5 is not from 1 to 4294967295"),
    (["--input", "12"], "argument --input: 12 is not from 0 to 11"),
])
def test_ber_run_refuses_wrong_arguments_in_one_line(arguments, words):
    finished = subprocess.run([sys.executable, str(SOURCE_TREE / "examples" / "ber_run.py"),
                               *arguments], capture_output=True, text=True, timeout=60)
    assert finished.returncode == 2
    assert finished.stderr.splitlines()[-1] == "ber_run.py: error: " + words
    assert "Traceback" not in finished.stderr
