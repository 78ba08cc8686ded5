#!/usr/bin/python3
"""Checks of the installed release tree (tests/release/release.cmake runs them):

  check_release.py layout PREFIX SYMBOLS HEADER SOURCE_DIR
      the tree holds exactly the release's files; the header is the library's; tal64.lib is an
      MSVC-style import library naming both exports of tal64.dll; each binary is stripped and
      its .gnu_debuglink names its debug file in the symbols tree, with that file's CRC; no
      binary or debug file holds a link time or the path of the source folder, which would make
      the same sources give other bytes elsewhere; the README's table of files is every other
      file of the tree with its size and hash; lines.json lists lines that no caller's own line
      "#" in front is taken for, and the README's example line is one of them.
  check_release.py version VERSION PREFIX STAND_IN
      the version resource of tal64.dll, talopts.exe and talopts-gui.exe (and of the stand-in
      orvsec64.dll, marked as one) against the project version, and against the header's
      TAL_VERSION macros; the image version; tal64.dll's message table; the programs' manifests
      (as invoker, the supported systems; for the dialog the common controls of version 6 and
      per-monitor DPI awareness); talopts.exe a console program, talopts-gui.exe a GUI program
      whose window calls are all wide.

  check_release.py figures RELEASE_DIR PREFIX SYMBOLS BUILD README RELEASE_MD [--write]
      every figure the READMEs give of the release is the files': each row of the README's
      table of figures (a file of the release folder, the tree or the symbols tree, or a folder
      of the tree, and its bytes), and docs/release.md's row of this release's tal64.dll (its
      kernel32, msvcrt and all imports, its bytes before it is signed) and how many times that
      size objcopy --strip-debug alone leaves. With --write, the two files get the figures
      measured instead (scripts/test-release.sh leaves the files unpacked in build/release-test).

PE files are read with pefile (Debian's python3-pefile). Every failed check is listed, and the
exit status is 1 when there is one.
"""
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib

import pefile

COMPANY = "Kalvor"
PRODUCT = "tal64"
EXPORTS = {"TalGetStartOptions", "TalSetStartOptions"}

RELEASE_FILES = {
    "README.md",
    "talopts.md",
    "talopts.schema.json",
    "docs/images/dialog-open-desktop.png",
    "docs/images/dialog-services-partly-on.png",
    "docs/images/dialog-secured.png",
    "lines.json",
    "bin/tal64.dll",
    "bin/talopts.exe",
    "bin/talopts-gui.exe",
    "include/start_options.h",
    "include/tal64_version.h",
    "lib/libtal64.dll.a",
    "lib/tal64.lib",
    "sample/set_option.c",
    "startup-scripts/detect-start-options.cmd",
    "startup-scripts/remediate-start-options.cmd",
}
# What a caller puts in front of the library's lines to tell a loss (start_options.h).
OWN_LINE = "#\n"
SYMBOL_FILES = {"bin/tal64.dll.debug", "bin/talopts.exe.debug", "bin/talopts-gui.exe.debug"}
BINARIES = ["bin/tal64.dll", "bin/talopts.exe", "bin/talopts-gui.exe"]

VFT_APP, VFT_DLL = 1, 2
IMAGE_SUBSYSTEM_WINDOWS_GUI, IMAGE_SUBSYSTEM_WINDOWS_CUI = 2, 3
VS_FF_SPECIALBUILD = 0x20
RT_MESSAGETABLE, RT_MANIFEST = 11, 24

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
# The common controls of version 6, as the dialog depends on them.
COMMON_CONTROLS = {
    "type": "win32",
    "name": "Microsoft.Windows.Common-Controls",
    "version": "6.0.0.0",
    "publicKeyToken": "6595b64144ccf1df",
}
DPI_AWARE = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware"
DPI_AWARENESS = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness"
# The libraries of windows, their text and their drawing, whose calls come as ANSI and wide.
WINDOW_LIBRARIES = {"user32.dll", "comctl32.dll", "gdi32.dll"}

# Windows Vista, 7, 8, 8.1, 10 and 11.
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}

failures = []


def check(holds, what):
    if not holds:
        failures.append(what)
    return holds


def run_checks(program, doc, commands, argv, optional=None):
    """Runs the command argv names with its arguments, then prints every failure; commands maps
    each name to its function and its number of arguments, optional to how many more it takes."""
    optional = optional or {}
    if (len(argv) < 2 or argv[1] not in commands
            or not 0 <= len(argv) - 2 - commands[argv[1]][1] <= optional.get(argv[1], 0)):
        print(doc, file=sys.stderr)
        return 2
    function, _ = commands[argv[1]]
    function(*argv[2:])
    for failure in failures:
        print("FAILED:", failure)
    if not failures:
        print(f"{program} {argv[1]}: every check holds")
    return 1 if failures else 0


def tree(root):
    found = set()
    for folder, _, files in os.walk(root):
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return found


def sections(pe):
    """Section names, with the long ones ("/4") looked up in the COFF string table that
    follows the symbol table (binutils keeps it when the symbols are stripped)."""
    header = pe.FILE_HEADER
    strings = header.PointerToSymbolTable + header.NumberOfSymbols * 18
    data = pe.__data__
    named = {}
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("ascii", "replace")
        if name.startswith("/") and header.PointerToSymbolTable:
            offset = strings + int(name[1:])
            name = data[offset:data.find(b"\0", offset)].decode("ascii", "replace")
        named[name] = section
    return named


def archive_members(path):
    with open(path, "rb") as archive:
        data = archive.read()
    if not check(data.startswith(b"!<arch>\n"), f"{path} is not an archive"):
        return
    offset = 8
    while offset + 60 <= len(data):
        size = int(data[offset + 48:offset + 58].decode("ascii").strip())
        yield data[offset + 60:offset + 60 + size]
        offset += 60 + size + (size & 1)


def check_msvc_import_library(path):
    """The short import format of the Microsoft linker: each export is a member that starts
    with the signatures 0 and 0xFFFF, the machine, and then the symbol's and the DLL's names."""
    imports = {}
    for member in archive_members(path):
        sig1, sig2, _, machine = struct.unpack_from("<HHHH", member)
        if sig1 == 0 and sig2 == 0xFFFF:
            check(machine == 0x8664, f"{path}: an import for machine {machine:#x}, not x86-64")
            symbol, dll = member[20:].split(b"\0")[:2]
            imports[symbol.decode()] = dll.decode()
    check(imports == {name: "tal64.dll" for name in EXPORTS},
          f"{path} imports {imports}, expected {sorted(EXPORTS)} from tal64.dll in the short import format")


def check_reproducible(path, source_dir):
    name = os.path.basename(path)
    pe = pefile.PE(path, fast_load=True)
    check(pe.FILE_HEADER.TimeDateStamp == 0, f"{name} holds the link time {pe.FILE_HEADER.TimeDateStamp:#x}")
    with open(path, "rb") as binary:
        check(os.fsencode(os.path.realpath(source_dir)) not in binary.read(),
              f"{name} holds the path of the source folder {source_dir}")


def check_stripped(prefix, symbols, name, source_dir):
    path = os.path.join(prefix, name)
    check_reproducible(path, source_dir)
    pe = pefile.PE(path, fast_load=True)
    named = sections(pe)
    debug = sorted(section for section in named if section.startswith(".debug"))
    check(not debug, f"{name} still has debug sections {debug}")
    check(pe.FILE_HEADER.NumberOfSymbols == 0, f"{name} still has {pe.FILE_HEADER.NumberOfSymbols} symbols")
    link = named.get(".gnu_debuglink")
    if not check(link is not None, f"{name} has no .gnu_debuglink"):
        return
    data = link.get_data()
    target = data[:data.index(b"\0")].decode()
    crc_offset = (len(target) + 1 + 3) & ~3
    (crc,) = struct.unpack_from("<I", data, crc_offset)
    check(target == os.path.basename(name) + ".debug", f"{name} links to {target!r}")
    debug_path = os.path.join(symbols, os.path.dirname(name), target)
    if not check(os.path.isfile(debug_path), f"{name}: its debug file {debug_path} is missing"):
        return
    with open(debug_path, "rb") as debug_file:
        actual = zlib.crc32(debug_file.read()) & 0xFFFFFFFF
    check(crc == actual, f"{name}: the debug link's CRC {crc:#010x} is not its debug file's {actual:#010x}")
    debug_sections = sections(pefile.PE(debug_path, fast_load=True))
    check(".debug_info" in debug_sections, f"{debug_path} has no .debug_info")
    check_reproducible(debug_path, source_dir)


def check_readme_files(prefix):
    """Every row of the README's table of files: the file's size and SHA-256; and every file of
    the tree but the README has its row."""
    with open(os.path.join(prefix, "README.md"), encoding="utf-8") as readme:
        rows = re.findall(r"^\| `([^`]+)` \| ([0-9,]+) \| `([0-9a-f]{64})` \|$", readme.read(), re.MULTILINE)
    listed = {path for path, _, _ in rows}
    check(listed == tree(prefix) - {"README.md"},
          f"README.md lists {sorted(listed)}, the tree holds {sorted(tree(prefix) - {'README.md'})}")
    for path, size, digest in rows:
        full = os.path.join(prefix, path)
        if not os.path.isfile(full):
            continue
        with open(full, "rb") as file:
            data = file.read()
        check(int(size.replace(",", "")) == len(data), f"README.md: {path} has {size} bytes, the file {len(data)}")
        check(digest == hashlib.sha256(data).hexdigest(), f"README.md: the SHA-256 of {path} is not the file's")


def check_lines(prefix):
    with open(os.path.join(prefix, "lines.json"), encoding="utf-8") as file:
        text = file.read()
    lines = json.loads(text)["lines"]
    check(len(lines) == len({line["text"] for line in lines}), "lines.json lists a text twice")
    for line in lines:
        check(line["text"].endswith("\n") and not line["text"].startswith(OWN_LINE[0]),
              f"lines.json: {line['text']!r} does not end a line, or starts as a caller's own line")
        check(isinstance(line["kind"], str) and isinstance(line["subject"], str) and isinstance(line["mendable"], bool)
              and all(isinstance(option, str) for option in line["options"]), f"lines.json: {line}")
    with open(os.path.join(prefix, "README.md"), encoding="utf-8") as readme:
        example = re.search(r"```json\n(.*)\n```", readme.read())
    check(example is not None and "\n  " + example.group(1) in text,
          "README.md's example of lines.json is not a line of it")


def layout(prefix, symbols, header, source_dir):
    check(tree(prefix) == RELEASE_FILES,
          f"{prefix} holds {sorted(tree(prefix))}, expected {sorted(RELEASE_FILES)}")
    check(tree(symbols) == SYMBOL_FILES,
          f"{symbols} holds {sorted(tree(symbols))}, expected {sorted(SYMBOL_FILES)}")
    with open(header, "rb") as source, open(os.path.join(prefix, "include/start_options.h"), "rb") as installed:
        check(source.read() == installed.read(), "include/start_options.h is not the library's header")
    check_msvc_import_library(os.path.join(prefix, "lib/tal64.lib"))
    for name in BINARIES:
        check_stripped(prefix, symbols, name, source_dir)
    check_readme_files(prefix)
    check_lines(prefix)


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({key.decode(): value.decode() for key, value in table.entries.items()})
    return strings


def check_version(path, version, file_type, stand_in):
    name = os.path.basename(path)
    pe = pefile.PE(path)
    major, minor, patch = (int(part) for part in version.split("."))
    if not check(hasattr(pe, "VS_FIXEDFILEINFO"), f"{name} has no version resource"):
        return
    fixed = pe.VS_FIXEDFILEINFO[0]
    packed = ((major << 16) | minor, patch << 16)
    check((fixed.FileVersionMS, fixed.FileVersionLS) == packed,
          f"{name}: FILEVERSION {fixed.FileVersionMS >> 16}.{fixed.FileVersionMS & 0xFFFF}."
          f"{fixed.FileVersionLS >> 16}.{fixed.FileVersionLS & 0xFFFF}, expected {version}.0")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == packed, f"{name}: PRODUCTVERSION is not {version}.0")
    check(fixed.FileType == file_type, f"{name}: FILETYPE {fixed.FileType}, expected {file_type}")
    special = bool(fixed.FileFlags & VS_FF_SPECIALBUILD)
    check(special == stand_in,
          f"{name}: VS_FF_SPECIALBUILD is {'set' if special else 'clear'}; it marks the test stand-in only")
    strings = version_strings(pe)
    expected = {
        "CompanyName": COMPANY,
        "FileVersion": version,
        "ProductVersion": version,
        "OriginalFilename": name,
        "InternalName": os.path.splitext(name)[0],
        "ProductName": PRODUCT + (" test stand-in" if stand_in else ""),
    }
    for key, value in expected.items():
        check(strings.get(key) == value, f"{name}: {key} is {strings.get(key)!r}, expected {value!r}")
    check(bool(strings.get("FileDescription")), f"{name} has no FileDescription")
    check(("SpecialBuild" in strings) == stand_in, f"{name}: a SpecialBuild string only in the stand-in")
    check((pe.OPTIONAL_HEADER.MajorImageVersion, pe.OPTIONAL_HEADER.MinorImageVersion) == (major, minor),
          f"{name}: image version {pe.OPTIONAL_HEADER.MajorImageVersion}.{pe.OPTIONAL_HEADER.MinorImageVersion},"
          f" expected {major}.{minor}")
    return pe


def resource_data(pe, type_id, name_id):
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for entry in directory.entries if directory is not None else []:
        if entry.id != type_id:
            continue
        for named in entry.directory.entries:
            if name_id is None or named.id == name_id:
                language = named.directory.entries[0]
                return pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
    return None


def check_manifest(pe, name):
    data = resource_data(pe, RT_MANIFEST, 1)
    if not check(data is not None, f"{name} has no application manifest (resource 1 of type 24)"):
        return None
    root = ElementTree.fromstring(data)
    level = root.find(".//{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")
    check(level is not None and level.get("level") == "asInvoker" and level.get("uiAccess") == "false",
          f"{name}: the manifest does not run it as invoker without UI access")
    supported = {os_.get("Id").lower() for os_ in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
    check(supported == SUPPORTED_OS, f"{name}: supportedOS {sorted(supported)}, expected {sorted(SUPPORTED_OS)}")
    return root


def check_dialog_manifest(root, name):
    """The common controls of version 6, and per-monitor DPI awareness: version 2 where the
    system has it (dpiAwareness), per-monitor before that (dpiAware "true/pm")."""
    dependencies = [identity.attrib for identity in
                    root.findall(f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/{ASM_V1}assemblyIdentity")]
    check(any(all(identity.get(key) == value for key, value in COMMON_CONTROLS.items()) for identity in dependencies),
          f"{name}: no dependency on {COMMON_CONTROLS} among {dependencies}")
    settings = root.find(f"{ASM_V3}application/{ASM_V3}windowsSettings")
    aware = settings.find(DPI_AWARE) if settings is not None else None
    awareness = settings.find(DPI_AWARENESS) if settings is not None else None
    check(aware is not None and aware.text.strip().lower() == "true/pm", f"{name}: dpiAware is not true/pm")
    first = awareness.text.split(",")[0].strip() if awareness is not None and awareness.text else None
    check(first == "PerMonitorV2", f"{name}: dpiAwareness asks first for {first!r}, not PerMonitorV2")


def check_subsystem(pe, name, subsystem):
    check(pe.OPTIONAL_HEADER.Subsystem == subsystem,
          f"{name}: subsystem {pe.OPTIONAL_HEADER.Subsystem}, expected {subsystem}")


def check_wide_windows(pe, name):
    """No ANSI call of the window libraries: a name that ends in "A" after a small letter."""
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    ansi = []
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        if entry.dll.decode().lower() not in WINDOW_LIBRARIES:
            continue
        for imported in entry.imports:
            function = imported.name.decode() if imported.name else ""
            if len(function) > 1 and function.endswith("A") and function[-2].islower():
                ansi.append(f"{entry.dll.decode()}!{function}")
    check(not ansi, f"{name} imports the ANSI calls {ansi}")


def header_version(prefix):
    """TAL_VERSION_MAJOR.MINOR.PATCH and TAL_VERSION_STRING of the installed headers."""
    with open(os.path.join(prefix, "include/tal64_version.h"), encoding="ascii") as header:
        text = header.read()
    numbers = [re.search(r"^#define TAL_VERSION_%s (\d+)$" % part, text, re.MULTILINE) for part in ("MAJOR", "MINOR", "PATCH")]
    string = re.search(r'^#define TAL_VERSION_STRING "([^"]*)"$', text, re.MULTILINE)
    if not check(all(numbers) and string, "include/tal64_version.h does not define the four TAL_VERSION macros"):
        return None
    dotted = ".".join(number.group(1) for number in numbers)
    check(string.group(1) == dotted, f"TAL_VERSION_STRING {string.group(1)!r} is not {dotted}")
    return dotted


def version(project_version, prefix, stand_in):
    macros = header_version(prefix)
    check(macros in (None, project_version), f"the header's TAL_VERSION is {macros}, the project's {project_version}")
    dll = check_version(os.path.join(prefix, "bin/tal64.dll"), project_version, VFT_DLL, False)
    if dll is not None:
        check(resource_data(dll, RT_MESSAGETABLE, None) is not None, "tal64.dll lost its message table")
    exe = check_version(os.path.join(prefix, "bin/talopts.exe"), project_version, VFT_APP, False)
    if exe is not None:
        check_manifest(exe, "talopts.exe")
        check_subsystem(exe, "talopts.exe", IMAGE_SUBSYSTEM_WINDOWS_CUI)
    dialog = check_version(os.path.join(prefix, "bin/talopts-gui.exe"), project_version, VFT_APP, False)
    if dialog is not None:
        root = check_manifest(dialog, "talopts-gui.exe")
        if root is not None:
            check_dialog_manifest(root, "talopts-gui.exe")
        check_subsystem(dialog, "talopts-gui.exe", IMAGE_SUBSYSTEM_WINDOWS_GUI)
        check_wide_windows(dialog, "talopts-gui.exe")
    check_version(stand_in, project_version, VFT_DLL, True)


def number(text):
    return int(text.replace(",", ""))


def size_of(path):
    if os.path.isdir(path):
        return sum(os.path.getsize(os.path.join(folder, name)) for folder, _, names in os.walk(path) for name in names)
    return os.path.getsize(path)


def section(text, heading):
    """The text under a heading, up to the next heading of any level."""
    start = text.index(heading + "\n")
    following = re.search(r"^#", text[start + len(heading):], re.MULTILINE)
    return text[start:start + len(heading) + following.start()] if following else text[start:]


def figures(release_dir, prefix, symbols, build, readme, release_md, write=None):
    """Checks the figures, or with write ("--write") puts the measured ones in their place."""
    if write not in (None, "--write"):
        sys.exit(f"figures: {write!r} is not --write")

    def stated(path, text, pattern, measure):
        """Every match of pattern in text whose figures are not measure(match): a failure, or
        with --write the measured figures in its place."""
        def replace(match):
            figures_now = measure(match)
            if figures_now is None:
                return match.group(0)
            was = tuple(match.group(index) for index in range(2, 2 + len(figures_now)))
            if write:
                line = match.group(0)
                for index, figure in reversed(list(enumerate(figures_now, start=2))):
                    line = line[:match.start(index) - match.start()] + figure + line[match.end(index) - match.start():]
                return line
            check(was == figures_now, f"{path}: {match.group(1)} is stated {', '.join(was)}, "
                  f"measured {', '.join(figures_now)}")
            return match.group(0)
        return re.sub(pattern, replace, text, flags=re.MULTILINE)

    with open(readme, encoding="utf-8") as file:
        text = file.read()
    table = section(text, "### Figures")
    check(re.search(r"^\| `", table, re.MULTILINE), f"{readme}: no table of figures under '### Figures'")

    def file_size(match):
        name = match.group(1)
        places = [os.path.join(release_dir, name), os.path.join(prefix, name), os.path.join(symbols, "bin", name)]
        found = next((place for place in places if os.path.exists(place)), None)
        if not check(found is not None, f"{readme}: the figures name {name}, which the release does not hold"):
            return None
        return (f"{size_of(found):,}",)

    new_table = stated(readme, table, r"^\| `([^`]+)`[^|]*\| ([0-9,]+) \|$", file_size)
    if write:
        with open(readme, "w", encoding="utf-8") as file:
            file.write(text.replace(table, new_table))

    with open(release_md, encoding="utf-8") as file:
        text = file.read()
    unsigned = os.path.join(build, "stripped", "tal64.dll")
    pe = pefile.PE(unsigned)
    imports = {entry.dll.decode().lower(): len(entry.imports) for entry in pe.DIRECTORY_ENTRY_IMPORT}
    row = (r"^\| (this release)[^|]*\| (\d+) \| (\d+) \| (\d+) \| ([0-9,]+) bytes \|$")
    check(re.search(row, text, re.MULTILINE), f"{release_md}: no row of this release's tal64.dll")
    text = stated(release_md, text, row, lambda match: (
        str(imports.get("kernel32.dll")), str(imports.get("msvcrt.dll")), str(sum(imports.values())),
        f"{os.path.getsize(unsigned):,}"))
    ratio = r"(the COFF symbol table), ([0-9.]+) times the size of the stripped DLL"
    check(re.search(ratio, text), f"{release_md}: no figure of what --strip-debug leaves")
    with tempfile.TemporaryDirectory() as work:
        left = os.path.join(work, "tal64.dll")
        subprocess.run(["x86_64-w64-mingw32-objcopy", "--strip-debug", os.path.join(build, "bin", "tal64.dll"), left],
                       check=True)
        times = f"{os.path.getsize(left) / os.path.getsize(unsigned):.1f}"
    text = stated(release_md, text, ratio, lambda match: (times,))
    if write:
        with open(release_md, "w", encoding="utf-8") as file:
            file.write(text)


def main(argv):
    commands = {"layout": (layout, 4), "version": (version, 3), "figures": (figures, 6)}
    return run_checks("check_release.py", __doc__, commands, argv, optional={"figures": 1})


if __name__ == "__main__":
    sys.exit(main(sys.argv))
