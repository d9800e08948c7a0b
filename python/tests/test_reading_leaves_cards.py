"""Reading never changes a card: a card that zorvctl programmed to SE_INPUT 4 and that locked
there stays on it, with its setup, whatever program then only reads it, run from an empty
folder or from one whose ZORVCFG.CFG keeps other setups. The emulated card keeps its state
between the processes as a powered card does (its state file, in a runtime folder of the
test's own), and that file says what its registers hold."""

from __future__ import annotations

import configparser
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import SOURCE_TREE, built_file

# One card whose signal is on SE_INPUT 4 (input source 3) at 1024000 bit/s.
SCENARIO = "[Bus]\r\nCards=1\r\n[Card0]\r\nSignalSource=3\r\nSignalBitRate=1024000\r\n"
PASS = ("[BITSYNC_0]\r\nModel=KELT_20\r\nInputSource=SE_INPUT 4\r\nInputCode=NRZL\r\n"
        "OutputCode=NRZL\r\nLoopBandwidth=0.5\r\nBitRate=1024000\r\n")
# Setups a reader must not send: another input and another rate.
OTHER_SETUPS = ("[BITSYNC_0]\r\nModel=KELT_20\r\nInputSource=SIMULATOR (J1-9)\r\n"
                "BitRate=2000000\r\n[IRIG_0]\r\nSourceFormat=IRIG A\r\nSourceExternal=YES\r\n")
# SE_INPUT 4 selected (bits 1..0 = 3), bit 3 set as with every input select, strobe line high.
CONTROL_ON_SE_INPUT_4 = 0x0F

READ_CARD = """
import zorv
with zorv.Library() as library:
    card = library.open()[0]
    # The newer firmware answers the lock on every fourth poll only.
    lock = [card.lock_status() for _ in range(4)][-1]
    print(lock.name, card.programmed_bit_rate(), card.es_no())
"""


class Station:
    """A station's folders: the emulated card's state, the scenario and the setup files."""

    def __init__(self, root: Path):
        self.runtime = root / "runtime"
        self.runtime.mkdir()
        scenario = root / "station.ini"
        scenario.write_text(SCENARIO, newline="")
        self.environment = {**os.environ, "ZORV_EMULATE": str(scenario),
                            "XDG_RUNTIME_DIR": str(self.runtime),
                            "PYTHONPATH": str(SOURCE_TREE / "python")}
        self.environment.pop("ZORV_EMULATE_FRESH", None)

    def run(self, folder: Path, *command: str) -> subprocess.CompletedProcess:
        finished = subprocess.run(command, cwd=folder, env=self.environment,
                                  capture_output=True, text=True, timeout=60)
        assert finished.returncode == 0, (command, finished.stdout, finished.stderr)
        return finished

    def kept_card(self) -> dict[str, str]:
        """What the powered card was programmed with, as the emulator kept it when the last
        program ended (its IRIG time runs on, so it is left out)."""
        (state,) = self.runtime.glob("zorv-emulated-station.ini-*.state")
        kept = configparser.ConfigParser()
        kept.read(state)
        return {key: value for key, value in kept["Card0"].items()
                if key not in ("irigcounter", "pctime")}


def zorvctl(*words: str) -> tuple[str, ...]:
    return (built_file("ZORVCTL"), *words)


READERS = {
    "zorvctl status": lambda: zorvctl("status"),
    "zorvctl list": lambda: zorvctl("list"),
    "zorvctl monitor": lambda: zorvctl("monitor", "--seconds", "1"),
    "a Python script": lambda: (sys.executable, "-c", READ_CARD),
    "the C example": lambda: (built_file("ZORV_STATUS_EXAMPLE"),),
}


def load_pass(station: Station, folder: Path) -> None:
    folder.mkdir()
    (folder / "PASS.ZORV").write_text(PASS, newline="")
    station.run(folder, *zorvctl("load", "PASS.ZORV"))


@pytest.mark.parametrize("folder_setups", [None, OTHER_SETUPS], ids=["empty", "other-setups"])
def test_a_card_stays_on_its_input_and_setup_after_each_reader(tmp_path, folder_setups):
    station = Station(tmp_path)
    operator = tmp_path / "operator"
    load_pass(station, operator)
    programmed = station.kept_card()
    assert int(programmed["bitsynccontrol"]) == CONTROL_ON_SE_INPUT_4

    # Each reader in a folder of its own, as a script or a second program would be run.
    for reader, command in READERS.items():
        reading = tmp_path / reader.replace(" ", "-")
        reading.mkdir()
        if folder_setups:
            (reading / "ZORVCFG.CFG").write_text(folder_setups, newline="")
        read = station.run(reading, *command())
        assert station.kept_card() == programmed, reader
        if reader == "a Python script":
            assert read.stdout.split()[:2] == ["LOCKED", "1024000"]
        if reader == "the C example":
            assert "card 1: lock status LOCK\n" in read.stdout
            assert "card 1: programmed bit rate 1024000 bit/s" in read.stdout
            assert "card 1: Es/No \"" in read.stdout

    status = json.loads(station.run(operator, *zorvctl("status", "--json")).stdout)
    assert (status["lock"], status["programmed_bit_rate"]) == ("LOCK", 1024000)


def test_after_a_power_up_the_first_program_starts_from_zero(tmp_path):
    station = Station(tmp_path)
    operator = tmp_path / "operator"
    load_pass(station, operator)
    # The card loses power: it keeps nothing, and holds 0 as it powers up again.
    for state in station.runtime.glob("*.state"):
        state.unlink()
    station.run(operator, *zorvctl("list"))
    log = (operator / "ZORVDLL.Log").read_text(errors="replace")
    assert ("Bitsync for card 1 control register taken as 0x00, as at power-up: nothing was "
            "written to it since the card powered up") in log
    # The first command's strobe wrote 0 with the strobe line high.
    assert int(station.kept_card()["bitsynccontrol"]) == 0x04


def test_a_lost_record_leaves_the_card_on_its_input_and_says_so(tmp_path):
    """The user removed the card's record while the card stayed powered (its state kept): what
    its control register holds is not known, so nothing that reads sends it a command."""
    station = Station(tmp_path)
    operator = tmp_path / "operator"
    load_pass(station, operator)
    programmed = station.kept_card()
    (record,) = station.runtime.glob("zorv-control-*.rec")
    record.unlink()

    read = station.run(operator, *zorvctl("status", "--json"))
    assert station.kept_card() == programmed
    assert json.loads(read.stdout)["lock"] == "LOCK"
    assert "Bitsync for card 1 control register not known: its record " in read.stderr
    assert "no command is sent to the bitsync until a setup is loaded" in read.stderr

    # A load names the input itself: the card is programmed and known again.
    station.run(operator, *zorvctl("load", "PASS.ZORV"))
    assert station.kept_card() == programmed
    status = json.loads(station.run(operator, *zorvctl("status", "--json")).stdout)
    assert (status["lock"], status["programmed_bit_rate"]) == ("LOCK", 1024000)
