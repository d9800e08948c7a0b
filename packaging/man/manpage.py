#!/usr/bin/env python3
"""Writes a program's manual page from what the program itself says, compressed as Debian keeps
manual pages. Run at install time (cmake/ZorvPackaging.cmake):

  manpage.py --program PATH --name NAME --description TEXT --sections FILE --output NAME.1.gz

The page's NAME, SYNOPSIS, DESCRIPTION and OPTIONS come from `PROGRAM --help`; a program whose
help lists "Commands:" gets a COMMANDS section from each `PROGRAM COMMAND --help`; the sections
that no --help holds (EXIT STATUS, FILES, ENVIRONMENT, SEE ALSO) come from the sections file,
in roff, each under a "[TITLE]" line. The help texts are plain columns: an entry is a line
indented by two spaces, its name and its text apart by two spaces or more (or by one after an
option's upper-case argument), its text going on in lines indented further.
"""

import argparse
import gzip
import os
import re
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

HELP_SECONDS = 30


@dataclass
class Help:
    usage: list[str] = field(default_factory=list)
    # Paragraphs of text, each a list of lines, and entry lists, in their order.
    blocks: list[tuple[str, object]] = field(default_factory=list)


ENTRY = re.compile(r"^  (\S.*?)(?: {2,}(\S.*))?$")
# "--metrics ADDRESS:PORT serve ...": one space after an option's argument.
OPTION_ONE_SPACE = re.compile(r"^(-[-\w]+(?:[ =][A-Z][A-Z0-9_:|\[\].]*)?) ([a-z(].*)$")


def run(program: str, *arguments: str) -> str:
    with tempfile.TemporaryDirectory() as folder:
        # In a folder of its own: the programs keep their logs in the current directory.
        finished = subprocess.run([os.path.abspath(program), *arguments], cwd=folder, capture_output=True,
                                  text=True, timeout=HELP_SECONDS,
                                  env={**os.environ, "ZORV_HEADLESS": "1", "ZORV_SILENT": "1"})
    if finished.returncode != 0:
        sys.exit(f"manpage.py: {program} {' '.join(arguments)} failed "
                 f"({finished.returncode}): {finished.stderr.strip()}")
    return finished.stdout


def parse(text: str) -> Help:
    help_ = Help()
    lines = text.rstrip("\n").split("\n")
    i = 0
    paragraph: list[str] = []
    entries: list[list] = []

    def flush() -> None:
        nonlocal paragraph, entries
        if paragraph:
            help_.blocks.append(("text", paragraph))
        if entries:
            help_.blocks.append(("entries", entries))
        paragraph, entries = [], []

    while i < len(lines):
        line = lines[i]
        i += 1
        if line.startswith("Usage: "):
            flush()
            help_.usage.append(line[len("Usage: "):])
            while i < len(lines) and lines[i].startswith("   ") and lines[i].lstrip().startswith("["):
                help_.usage[-1] += " " + lines[i].strip()
                i += 1
        elif not line.strip():
            flush()
        elif line.startswith("     ") and entries:
            entries[-1][1].append(line.strip())
        elif ENTRY.match(line) and not line.startswith("   "):
            if paragraph:
                flush()
            name, text = ENTRY.match(line).groups()
            if text is None and (one := OPTION_ONE_SPACE.match(name)):
                name, text = one.groups()
            entries.append([name, [text] if text else []])
        else:
            if entries:
                flush()
            # A sentence that ends a line ends its paragraph: the help's closing notes are one
            # line after another, each its own.
            if paragraph and re.search(r"[.:]\)?$", paragraph[-1]):
                flush()
            paragraph.append(line.strip())
    flush()
    return help_


def roff(text: str) -> str:
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def entry_name(name: str) -> str:
    words = []
    for word in name.split(" "):
        font = "B" if word.startswith("-") or word.islower() else "I"
        words.append(f"\\f{font}{roff(word)}\\fR")
    return " ".join(words)


def synopsis(name: str, usage: str) -> str:
    rest = usage[len(name):].strip() if usage.startswith(name) else usage
    return f".B {name}\n{roff(rest)}\n"


def blocks(help_: Help, skip: set[str], keep_options: bool) -> tuple[str, str]:
    """The text and the option entries of a help, as roff; the entries that are not options
    (a command list) stay in the text."""
    text, options = "", ""
    for kind, block in help_.blocks:
        if kind == "text":
            joined = " ".join(block)
            if joined in skip or joined.startswith("Exit status:"):
                continue
            text += ".PP\n" + "\n".join(roff(line) for line in block) + "\n"
        else:
            target = ""
            for name, lines in block:
                target += f".TP\n{entry_name(name)}\n" + "".join(roff(l) + "\n" for l in lines)
            if keep_options and all(name.startswith("-") for name, _ in block):
                options += target
            else:
                text += target
    return text, options


def read_sections(path: str) -> list[tuple[str, str]]:
    sections: list[tuple[str, str]] = []
    with open(path, encoding="utf-8") as file:
        for line in file:
            if line.startswith("#") and not sections:
                continue
            if re.match(r"^\[[A-Z ]+\]$", line.strip()):
                sections.append((line.strip()[1:-1], ""))
            elif sections:
                sections[-1] = (sections[-1][0], sections[-1][1] + line)
    return sections


def page(program: str, name: str, description: str, sections_file: str) -> str:
    top = parse(run(program, "--help"))
    version = run(program, "--version").splitlines()[0].strip()
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", time.time()))
    date = time.strftime("%B %Y", time.gmtime(epoch))
    out = [f'.TH {name.upper()} 1 "{date}" "{roff(version)}" "User Commands"\n',
           f".SH NAME\n{name} \\- {roff(description)}\n", ".SH SYNOPSIS\n"]
    out += [synopsis(name, usage) + (".br\n" if n + 1 < len(top.usage) else "")
            for n, usage in enumerate(top.usage)]
    # The text of the whole help minus its command list, which COMMANDS gives in full.
    commands: list[tuple[str, list[str]]] = []
    top_blocks = []
    for kind, block in top.blocks:
        if kind == "entries" and top_blocks and top_blocks[-1][0] == "text" and \
                top_blocks[-1][1][-1] == "Commands:":
            commands = block
            top_blocks.pop()
            continue
        top_blocks.append((kind, block))
    top.blocks = top_blocks
    text, options = blocks(top, set(), keep_options=True)
    out.append(".SH DESCRIPTION\n" + text)
    if options:
        out.append(".SH OPTIONS\n" + options)
    if commands:
        out.append(".SH COMMANDS\n")
        shared = {" ".join(block) for kind, block in top.blocks if kind == "text"}
        for command, summary in commands:
            sub = parse(run(program, command, "--help"))
            out.append(f'.SS "{name} {command}"\n')
            for usage in sub.usage:
                out.append(synopsis(name, usage) + ".PP\n")
            out.append("".join(roff(line) + "\n" for line in summary))
            text, options = blocks(sub, shared, keep_options=False)
            out.append(text)
    for title, body in read_sections(sections_file):
        out.append(f".SH {title}\n{body}")
    return "".join(out)


def main() -> None:
    parser = argparse.ArgumentParser()
    for option in ("program", "name", "description", "sections", "output"):
        parser.add_argument("--" + option, required=True)
    arguments = parser.parse_args()
    text = page(arguments.program, arguments.name, arguments.description, arguments.sections)
    folder = os.path.dirname(arguments.output) or "."
    os.makedirs(folder, exist_ok=True)
    # Whole or not at all: compressed into a file beside the page, then put in its place.
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".manpage-")
    try:
        with os.fdopen(handle, "wb") as raw:
            with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw,
                               mtime=0) as compressed:
                compressed.write(text.encode("utf-8"))
        os.chmod(temporary, 0o644)
        os.replace(temporary, arguments.output)
    except BaseException:
        os.unlink(temporary)
        raise


if __name__ == "__main__":
    main()
