"""The package drives the cards only when no other program does."""

from __future__ import annotations

import os
import subprocess

import pytest

from conftest import built_file

import zorv


def test_a_second_library_in_the_same_process_is_refused_until_the_first_closes(library):
    with pytest.raises(zorv.CardsInUse):
        zorv.Library()
    library.close()
    zorv.Library().close()


def test_zorvctl_refuses_the_cards_while_a_library_holds_them(library):
    finished = subprocess.run([built_file("ZORVCTL"), "list"], capture_output=True, text=True,
                              timeout=60)
    assert finished.returncode != 0
    assert "ZorvApp or another zorvctl is running" in finished.stderr


def test_after_close_a_card_raises_not_open(library, cards):
    library.close()
    with pytest.raises(zorv.ZorvError) as raised:
        cards[0].lock_status()
    assert raised.value.code == zorv.ResultCode.NOT_OPEN


@pytest.mark.parametrize("prepare, said", [
    (lambda folder, victim: (folder / zorv.instance.lock_file_name()).symlink_to(victim),
     "is not followed"),
    (lambda folder, victim: os.link(victim, folder / zorv.instance.lock_file_name()),
     "is not a file of root or the group's"),
    (lambda folder, victim: folder.chmod(0o777), "is writable by every user"),
], ids=["a planted link", "a second name of another file", "a folder open to all"])
def test_a_lock_folder_or_file_someone_prepared_is_refused_and_not_written(tmp_path, prepare,
                                                                          said):
    folder = tmp_path / "locks"
    folder.mkdir()
    victim = tmp_path / "victim"
    victim.write_text("kept\n")
    prepare(folder, victim)
    with pytest.raises(zorv.CardsInUse, match="cannot tell") as raised:
        zorv.instance.InstanceGuard(folder=str(folder))
    assert said in str(raised.value)
    assert victim.read_text() == "kept\n"


def test_no_lock_is_waited_for(tmp_path):
    """A holder that keeps the file locked exclusively is reported at once."""
    import fcntl

    zorv.instance.InstanceGuard(folder=str(tmp_path)).release()
    with open(tmp_path / zorv.instance.lock_file_name(), "r+") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        with pytest.raises(zorv.CardsInUse, match="is held"):
            zorv.instance.InstanceGuard(folder=str(tmp_path))
