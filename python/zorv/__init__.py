"""Zorv cards from Python: the card library ZORVDLL through ctypes.

A short guide
-------------
    import zorv
    with zorv.Library() as library:          # loads the library, which opens the cards
        for card in library.open():          # the cards, card index 0 first
            print(card.index, card.lock_status().label, card.es_no())

Without cards, emulated ones stand in: set ZORV_EMULATE=2 (two emulated cards, or the path of
a scenario file) before the library is loaded, for example ``ZORV_EMULATE=2 python3 prog.py``.
Emulated cards keep their programming from one run to the next (ZORV_EMULATE_FRESH=1: as they
power up).

Reading never programs a card: open() and every read leave each card on its input and setup.
Only the load_..., set_quick_react_mode and FSP methods program a card, for example:

    setup = zorv.BitsyncSetup(Model=zorv.Model.KELT_20, InputSource=zorv.InputSource.SE_INPUT_2,
                              BitRate=1_024_000, LoopBandwidth=zorv.LoopBandwidth.BW_0_5)
    card.load_bitsync_setup(setup)

Records take only their own fields, within their C types (TypeError, ValueError otherwise).
Library() takes the machine-wide name that ZorvApp and zorvctl take (CardsInUse while one of
them runs) and finds the library as zorv.search describes (LibraryNotFound). open() raises
NoCards when the library found no card; its log ZORVDLL.Log in the current directory says why.
Every failing export raises ZorvError with the library's result code and its name.

The classes: Library, Card, BitsyncSetup, IrigSetup; the tables Model, InputSource, InputCode,
OutputCode, LoopBandwidth, IrigCode; the codes ResultCode, LockStatus, IrigStatus.
"""

from .instance import CardsInUse
from .library import (BitsyncOptions, Card, IrigTime, Library, LinkAnalysisCounts,
                      LinkAnalysisStatus, NoCards, OperationalStatus, ZorvError,
                      measurement_value)
from .names import (InputCode, InputSource, IrigCode, IrigStatus, LockStatus, LoopBandwidth,
                    Model, OutputCode, ResultCode)
from .records import BitsyncSetup, IrigSetup
from .search import LibraryNotFound


def _version() -> str:
    """The package's version as its metadata states it, written from the build's version when
    the package is built or installed; "unknown" for a source tree run without a build."""
    from importlib import metadata

    try:
        return metadata.version("zorv")
    except metadata.PackageNotFoundError:
        return "unknown"


__version__ = _version()

__all__ = [
    "BitsyncOptions", "BitsyncSetup", "Card", "CardsInUse", "InputCode", "InputSource",
    "IrigCode", "IrigSetup", "IrigStatus", "IrigTime", "Library", "LibraryNotFound",
    "LinkAnalysisCounts", "LinkAnalysisStatus", "LockStatus", "LoopBandwidth", "Model",
    "NoCards", "OperationalStatus", "OutputCode", "ResultCode", "ZorvError", "measurement_value",
]
