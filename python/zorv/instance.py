"""The machine-wide name that the operator program, zorvctl and this package take before they
drive the cards, so that two programs never drive them at once: on Windows a named kernel
mutex, elsewhere a lock on a file in a state folder (the system drops it when the process ends,
however it ends). Real cards meet in the machine's folder /run/zorv, which only root and the
group zorv may use; emulated cards (ZORV_EMULATE set) in the user's own runtime folder. Nothing
in a folder is taken on trust: a folder another account may have prepared, a link or a file of
a stranger is refused, and no lock is waited for."""

from __future__ import annotations

import os
import re
import stat
import sys
from typing import Callable

# The operator program's name; zorvctl takes the same one.
NAME = "Protect ZorvApp"
MACHINE_FOLDER = "/run/zorv"
CARDS_GROUP = "zorv"
_LOCK_FILE_MODE = 0o660
_ERROR_ALREADY_EXISTS = 183


class CardsInUse(RuntimeError):
    """Another program (ZorvApp, zorvctl or another Library) drives the cards, or this process
    cannot tell (the reason says why and what to do)."""


def user_runtime_folder() -> str:
    """The folder of this user's own where emulated cards keep their state, as the library
    finds it; empty when there is none."""
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    if runtime:
        return runtime
    folder = os.path.join(os.environ.get("TMPDIR") or "/tmp", f"zorv-{os.getuid()}")
    try:
        os.mkdir(folder, 0o700)
    except FileExistsError:
        pass
    info = os.lstat(folder)
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.getuid() or info.st_mode & 0o077:
        return ""
    return folder


def lock_folder() -> str:
    """Where the name is taken: the user's own folder on emulated cards, else the machine's."""
    return user_runtime_folder() if os.environ.get("ZORV_EMULATE") else MACHINE_FOLDER


def lock_file_name(name: str = NAME) -> str:
    return "zorv-" + re.sub(r"[^0-9A-Za-z]", "_", name) + ".lock"


class InstanceGuard:
    """Holds the name until release(); raises CardsInUse when another holder has it."""

    def __init__(self, name: str = NAME, folder: str | None = None) -> None:
        self._release: Callable[[], None] | None = (
            _take_mutex(name) if sys.platform == "win32"
            else _take_lock(name, lock_folder() if folder is None else folder))

    def release(self) -> None:
        if self._release is not None:
            self._release()
            self._release = None


def _in_use(reason: str) -> CardsInUse:
    return CardsInUse(f"ZorvApp or zorvctl is driving the cards ({reason}); the cards are "
                      "left alone")


def _cannot_tell(reason: str) -> CardsInUse:
    return CardsInUse(f"cannot tell whether ZorvApp or zorvctl is driving the cards ({reason}); "
                      "the cards are left alone")


def _join_the_group() -> str:
    return (f"only root and the group {CARDS_GROUP} may use the cards: join it "
            f"(adduser USER {CARDS_GROUP}) and log in again")


def _open_folder(folder: str) -> int:
    if not folder:
        raise _cannot_tell("no state folder: this user has no runtime folder")
    try:
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except FileNotFoundError:
        raise _cannot_tell(f"{folder} does not exist: the package zorv-tools makes it at boot "
                           "(systemd-tmpfiles --create zorv.conf)") from None
    except PermissionError:
        raise _cannot_tell(f"{folder}: {_join_the_group()}") from None
    except OSError as error:
        raise _cannot_tell(f"{folder} is a link or not a folder ({error.strerror}): it is not "
                           "used") from None
    info = os.fstat(fd)
    if info.st_uid not in (0, os.geteuid()):
        os.close(fd)
        raise _cannot_tell(f"{folder} belongs to uid {info.st_uid}, not root: it is not used")
    if info.st_mode & stat.S_IWOTH:
        os.close(fd)
        raise _cannot_tell(f"{folder} is writable by every user: it is not used")
    return fd


def _is_group_member(uid: int, gid: int) -> bool:
    import grp
    import pwd

    try:
        user = pwd.getpwuid(uid)
    except KeyError:
        return False
    return gid in os.getgrouplist(user.pw_name, user.pw_gid) or (
        user.pw_name in grp.getgrgid(gid).gr_mem)


def _open_lock_file(folder: str, name: str) -> int:
    directory = _open_folder(folder)
    path = os.path.join(folder, name)
    flags = os.O_RDWR | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK | os.O_NOCTTY
    try:
        try:
            fd = os.open(name, flags, dir_fd=directory)
        except FileNotFoundError:
            try:
                fd = os.open(name, flags | os.O_CREAT | os.O_EXCL, _LOCK_FILE_MODE,
                             dir_fd=directory)
                os.fchmod(fd, _LOCK_FILE_MODE)  # the umask took the group's bits away
            except FileExistsError:
                fd = os.open(name, flags, dir_fd=directory)
        folder_info = os.fstat(directory)
    except PermissionError:
        raise _cannot_tell(f"{path}: {_join_the_group()}") from None
    except OSError as error:
        raise _cannot_tell(f"{path} is not followed or opened ({error.strerror})") from None
    finally:
        os.close(directory)
    info = os.fstat(fd)
    trusted = info.st_uid in (0, os.geteuid()) or (
        folder_info.st_gid != 0 and _is_group_member(info.st_uid, folder_info.st_gid))
    if not stat.S_ISREG(info.st_mode) or info.st_nlink != 1 or not trusted:
        os.close(fd)
        raise _cannot_tell(f"{path} is not a file of root or the group's: it is left alone")
    return fd


def _take_lock(name: str, folder: str) -> Callable[[], None]:
    import fcntl

    fd = _open_lock_file(folder, lock_file_name(name))
    # Every holder keeps a shared lock; a newcomer that cannot take it exclusively knows that
    # someone holds it. A lock on another open file conflicts within one process too. Neither
    # is waited for: a holder that never lets go must keep nobody waiting.
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        os.close(fd)
        raise _in_use(f"{os.path.join(folder, lock_file_name(name))} is held") from None
    try:
        fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
    except BlockingIOError:
        pass
    return lambda: os.close(fd)


def _take_mutex(name: str) -> Callable[[], None]:
    if sys.platform != "win32":
        raise OSError("named mutexes are Windows'")
    import ctypes
    from ctypes import wintypes

    kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
    kernel32.CreateMutexW.restype = wintypes.HANDLE
    kernel32.CreateMutexW.argtypes = [ctypes.c_void_p, wintypes.BOOL, wintypes.LPCWSTR]
    kernel32.CloseHandle.argtypes = [wintypes.HANDLE]
    mutex = kernel32.CreateMutexW(None, False, name)
    error = ctypes.get_last_error()
    if not mutex:
        # A mutex of the name that this user may not open is another user's running program.
        raise _in_use(f"Windows error {error}")
    if error == _ERROR_ALREADY_EXISTS:
        kernel32.CloseHandle(mutex)
        raise _in_use(f"the mutex {name!r} exists")

    def release() -> None:
        kernel32.CloseHandle(mutex)

    return release
