"""The library's numbers as enumerations: result codes, lock and IRIG statuses, and the rows of
the setup record's tables (models, input sources, codes, loop bandwidths).

The result codes and statuses carry the values of zorv/ZorvApi.h; each table row carries the
display name the C++ code shows for it (``label``). The test suite compares both with what the
C header and the C++ name tables say, so that they cannot drift apart.
"""

from __future__ import annotations

import enum
import re


class ResultCode(enum.IntEnum):
    """What every export but ZorvApiClose returns (code 6 is never returned)."""

    SUCCESS = 0
    DOS_MODE = 1
    NOT_OPEN = 2
    BAD_CARD_INDEX = 3
    NO_IRIG = 4
    NO_BITSYNC = 5
    IRIG_STATUS_FAILED = 7
    IRIG_NOWTIME_FAILED = 8
    IRIG_SETUP_FAILED = 9
    BITSYNC_STATUS_FAILED = 10
    BITSYNC_SETUP_FAILED = 11
    NOT_READBACK_CAPABLE = 12
    OPTIONS_FAILED = 13
    PROGRAMMED_BIT_RATE_FAILED = 14
    PROGRAMMED_INPUT_CODE_FAILED = 15
    PROGRAMMED_OUTPUT_CODE_FAILED = 16
    PROGRAMMED_LOOP_BW_FAILED = 17
    OPERATIONAL_STATUS_FAILED = 18
    BIT_FAILED = 19
    BIT_COUNT_FAILED = 20
    ERROR_COUNT_FAILED = 21
    OFFSET_FREQUENCY_FAILED = 22
    SIGNAL_VOLTAGE_FAILED = 23
    ES_NO_FAILED = 24
    LINK_ANALYSIS_STATUS_FAILED = 25
    QUICK_REACT_FAILED = 26


class _Labelled(enum.IntEnum):
    """A table row whose display name is ``label``."""

    @property
    def label(self) -> str:
        return _LABELS[type(self)][self.value]


# The display names of each table, by class; filled as the tables are made.
_LABELS: dict[type, tuple[str, ...]] = {}


class LockStatus(_Labelled):
    """ZorvApiGetBitsyncStatus's lock status. BUSY: another caller's transaction held the module
    for 300 ms, so the status was not read (the operator program shows it as LOCK)."""

    NO_CLOCK_NO_SIGNAL = 0
    SEARCH = 1
    LOCKED = 2
    BUSY = 3
    ERROR = 4
    DOES_NOT_EXIST = 5


_LABELS[LockStatus] = ("NOCLK_NOSIG", "SEARCH", "LOCK", "LOCK", "ERROR", "DOES NOT EXIST")


class IrigStatus(enum.IntEnum):
    """ZorvApiGetIrigStatus's reader status; READY is neither busy nor in error."""

    BUSY = 2
    ERROR = 4
    READY = 5


class IrigCode(enum.IntEnum):
    """The IRIG code of IrigSetup.SourceFormat and GeneratorFormat."""

    IRIG_B = 0
    IRIG_A = 1
    IRIG_G = 2


def _member_name(label: str) -> str:
    """An identifier for a display name: upper case, runs of other characters as one
    underscore, and a prefix where it would start with a digit ("0.05" -> "BW_0_05")."""
    name = re.sub(r"[^0-9A-Za-z]+", "_", label).strip("_").upper()
    return "BW_" + name if name[:1].isdigit() else name


class Model(_Labelled):
    """The bit synchronizer model of BitsyncSetup.Model."""

    KELT_20 = 0
    KELT_10 = 1
    TAVIN = 2
    TAVINX = 3
    KELTV2_20 = 4
    KELTV2_10 = 5


_LABELS[Model] = ("KELT_20", "KELT_10", "TAVIN", "TAVINX", "KELTV2_20", "KELTV2_10")


class InputSource(_Labelled):
    """BitsyncSetup.InputSource, named by the plain names (labels: the connector pins). Rows 0
    to 3 are all that a module without command read-back takes."""

    SE_INPUT_1 = 0
    SE_INPUT_2 = 1
    SE_INPUT_3 = 2
    SE_INPUT_4 = 3
    SE_INPUT_5 = 4
    SE_INPUT_6 = 5
    SE_INPUT_7 = 6
    SE_INPUT_8 = 7
    DIFF_INPUT_1 = 8
    DIFF_INPUT_2 = 9
    DIFF_INPUT_3 = 10
    DIFF_INPUT_4 = 11


_LABELS[InputSource] = (
    "SE_INPUT 1 (J1-36)", "SIMULATOR (J1-9)", "SE_INPUT 3 (J1-37)", "SE_INPUT 4 (J1-39)",
    "SE_INPUT 5 (J1-34)", "SE_INPUT 6 (J1-42)", "SE_INPUT 7 ( J1-35)", "SE_INPUT 8 (J1-40)",
    "DIFF_IN1 (J1-34/36)", "(UNUSED/SIM)", "DIFF_IN3 (J1-35/37)", "DIFF_IN4 (J1-40/39)")


class InputCode(_Labelled):
    """BitsyncSetup.InputCode."""

    NRZL = 0
    NRZM = 1
    NRZS = 2
    BIOL = 3
    BIOM = 4
    BIOS = 5
    DMM = 6
    DMS = 7
    MDMM = 8
    MDMS = 9
    INV_NRZL = 10
    INV_BIOL = 11
    RZ = 12
    INV_RZ = 13
    RNRZ11 = 14
    RNRZ15 = 15
    RNRZ17 = 16
    RNRZ23 = 17
    INV_NRZM = 18
    INV_NRZS = 19
    INV_BIOM = 20
    INV_BIOS = 21
    INV_DMM = 22
    INV_DMS = 23
    INV_MDMM = 24
    INV_MDMS = 25
    INV_RNRZ11 = 26
    INV_RNRZ15 = 27
    INV_RNRZ17 = 28
    INV_RNRZ23 = 29
    RNRZ9 = 30
    INV_RNRZ9 = 31


_LABELS[InputCode] = (
    "NRZL", "NRZM", "NRZS", "BIOL", "BIOM", "BIOS", "DMM", "DMS", "MDMM", "MDMS", "INV_NRZL",
    "INV_BIOL", "RZ", "INV_RZ", "RNRZ11", "RNRZ15", "RNRZ17", "RNRZ23", "INV_NRZM", "INV_NRZS",
    "INV_BIOM", "INV_BIOS", "INV_DMM", "INV_DMS", "INV_MDMM", "INV_MDMS", "INV_RNRZ11",
    "INV_RNRZ15", "INV_RNRZ17", "INV_RNRZ23", "RNRZ9", "INV_RNRZ9")


class OutputCode(_Labelled):
    """BitsyncSetup.OutputCode."""

    NRZL = 0
    NRZM = 1
    NRZS = 2
    BIOL = 3
    BIOM = 4
    BIOS = 5
    DMM = 6
    DMS = 7
    MDMM = 8
    MDMS = 9
    INV_NRZL = 10
    INV_BIOL = 11
    RZ = 12
    INV_RZ = 13
    RNRZ11 = 14
    RNRZ15 = 15
    RNRZ17 = 16
    RNRZ23 = 17
    RNRZ9 = 18


_LABELS[OutputCode] = (
    "NRZL", "NRZM", "NRZS", "BIOL", "BIOM", "BIOS", "DMM", "DMS", "MDMM", "MDMS", "INV_NRZL",
    "INV_BIOL", "RZ", "INV_RZ", "RNRZ11", "RNRZ15", "RNRZ17", "RNRZ23", "RNRZ9")


class LoopBandwidth(_Labelled):
    """BitsyncSetup.LoopBandwidth: the eight-entry list the module is programmed with and
    reports back."""

    BW_2_0 = 0
    BW_1_0 = 1
    BW_0_5 = 2
    BW_0_2 = 3
    BW_0_1 = 4
    BW_0_05 = 5
    BW_0_02 = 6
    BW_0_01 = 7


_LABELS[LoopBandwidth] = ("2.0", "1.0", "0.5", "0.2", "0.1", "0.05", "0.02", "0.01")


# The tables the C++ code names, under the names of its arrays.
NAME_TABLES = {
    "kModelNames": Model,
    "kInputSourceNames": InputSource,
    "kInputCodeNames": InputCode,
    "kOutputCodeNames": OutputCode,
    "kLoopBandwidthNames": LoopBandwidth,
    "kLockStatusNames": LockStatus,
}
