#!/usr/bin/python3
"""render_readme.py TEMPLATE TREE VERSION [SIGNER]: writes TREE/README.md, the user's README of a
release tree, from TEMPLATE: "@VERSION@" becomes the release's version, "@SIGNER@" who signed
its files, and a line "@FILES@" the table of every other file of the tree, its size in bytes
and its SHA-256, as the files are now. cmake --install runs it on the tree it installs, whose
files are not signed, and scripts/package.sh again once they are."""
import hashlib
import os
import sys


def files_table(tree):
    rows = ["| File | Bytes | SHA-256 |", "|---|---:|---|"]
    paths = []
    for folder, _, names in os.walk(tree):
        paths += [os.path.relpath(os.path.join(folder, name), tree).replace(os.sep, "/") for name in names]
    for path in sorted(paths):
        if path == "README.md":
            continue
        with open(os.path.join(tree, path), "rb") as file:
            data = file.read()
        rows.append(f"| `{path}` | {len(data):,} | `{hashlib.sha256(data).hexdigest()}` |")
    return "\n".join(rows)


UNSIGNED = "nobody: this tree was installed from the build as it is, unsigned."


def main(template, tree, version, signer=UNSIGNED):
    with open(template, encoding="utf-8") as source:
        text = source.read()
    if "\n@FILES@\n" not in text:
        sys.exit(f"{template} has no line @FILES@")
    text = text.replace("@VERSION@", version).replace("@SIGNER@", signer)
    text = text.replace("\n@FILES@\n", "\n" + files_table(tree) + "\n")
    with open(os.path.join(tree, "README.md"), "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    main(*sys.argv[1:])
