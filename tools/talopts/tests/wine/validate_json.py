#!/usr/bin/env python3
"""Validates JSON documents against talopts' schema.

    validate_json.py [--out VERDICT] SCHEMA FILE...

Prints "valid" for each file that is one JSON document the schema accepts, otherwise the
file's name and every error with the path inside the document. Exit status 0 when every file
is valid, 1 otherwise. With --out the verdict goes to the file VERDICT instead, which appears
whole once it is written: a Windows program under Wine cannot wait for a Unix process it started,
so it waits for that file. Uses Debian's python3-jsonschema.
"""
import io
import json
import os
import sys

import jsonschema


def main(argv):
    if len(argv) > 2 and argv[1] == "--out":
        verdict = argv[2]
        captured = io.StringIO()
        stdout, sys.stdout = sys.stdout, captured
        try:
            status = main([argv[0]] + argv[3:])
        except Exception as error:  # the verdict must appear whatever went wrong
            print(f"validate_json.py failed: {error!r}")
            status = 2
        finally:
            sys.stdout = stdout
        with open(verdict + ".part", "w", encoding="utf-8") as handle:
            handle.write(captured.getvalue())
        os.replace(verdict + ".part", verdict)
        return status
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as handle:
        schema = json.load(handle)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    failed = False
    for path in argv[2:]:
        try:
            with open(path, encoding="utf-8") as handle:
                document = json.load(handle)
        except (OSError, ValueError) as error:
            print(f"{path}: not one JSON document: {error}")
            failed = True
            continue
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
        if errors:
            failed = True
            for error in errors:
                where = "/".join(str(p) for p in error.absolute_path) or "(the document)"
                print(f"{path}: {where}: {error.message}")
        else:
            print("valid")
    sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
