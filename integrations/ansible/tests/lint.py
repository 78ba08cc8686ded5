"""Debian's ansible-lint, offline and with the production profile, on the collection and on the
plays its README shows (each ```yaml block, written out as a playbook of its own), as a person
who copies them would run it.

    lint.py WORK    writes the plays into WORK/readme-plays; exits 0 when both pass
"""

import os
import re
import subprocess
import sys
from pathlib import Path

ANSIBLE = Path(__file__).resolve().parents[1]
COLLECTION = ANSIBLE / "ansible_collections" / "kalvor" / "orvane"
LINT = ["ansible-lint", "--offline", "--profile", "production", "--nocolor"]


def plays(markdown):
    """The YAML blocks of a Markdown text, in order."""
    return re.findall(r"^```yaml\n(.*?)^```$", markdown, re.MULTILINE | re.DOTALL)


def lint(arguments, cwd):
    """Runs ansible-lint; its exit status, with what it said printed."""
    environment = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=str(ANSIBLE), NO_COLOR="1")
    run = subprocess.run(LINT + arguments, cwd=cwd, env=environment, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    print(run.stdout.strip())
    return run.returncode


def main(work):
    folder = Path(work) / "readme-plays"
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("*.yml"):
        old.unlink()
    found = plays((COLLECTION / "README.md").read_text())
    if not found:
        print("the collection's README shows no play")
        return 1
    files = []
    for number, play in enumerate(found, 1):
        path = folder / ("readme-play-%d.yml" % number)
        path.write_text("---\n" + play)
        files.append(str(path.resolve()))

    print("-- ansible-lint on the collection")
    collection = lint([str(COLLECTION.relative_to(ANSIBLE))], cwd=ANSIBLE)
    print("-- ansible-lint on the %d plays of its README" % len(files))
    readme = lint(files, cwd=folder)
    return 0 if collection == 0 and readme == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
