#!/usr/bin/env python3
"""Encodes a module's plug-in property list from plugin_properties.txt.

    plugin_properties.py TABLE... --module NAME --output FILE   one module's list
    plugin_properties.py TABLE... --all DIR                     every module's list, as
                                                                DIR/<module>.pipl.bin, and
                                                                DIR/index.txt naming them

Several tables are read as one (a test table adds its own modules). The list is
little-endian: int16 marker 1, int32 version 0, uint32 count, then the properties, each
with vendor, key, id 0, length, the value and zero bytes up to a multiple of 4.
"""

import argparse
import os
import shlex
import struct
import sys

VENDOR = "QVXM"
SECTIONS = ("kinds", "orders", "constants", "modules", "formats")
MODULE_COLUMNS = ("kind", "name", "category", "match", "entry", "version", "flags", "kmFL")
FORMAT_COLUMNS = ("host", "mode", "RdTy", "RdEx", "WrEx", "fmTC", "mxch", "KMMF")


class TableError(Exception):
    pass


def parse_tables(paths):
    """Returns {section: {first column: [fields]}}; each field a list of its words."""
    tables = {section: {} for section in SECTIONS}
    for path in paths:
        section = None
        with open(path, encoding="utf-8") as table:
            for number, line in enumerate(table, 1):
                line = line.rstrip("\n")
                where = "%s:%d" % (path, number)
                if not line.strip() or line.lstrip().startswith("#"):
                    continue
                if line.startswith("["):
                    section = line.strip("[] ")
                    if section not in SECTIONS:
                        raise TableError("%s: unknown section [%s]" % (where, section))
                    continue
                if section is None:
                    raise TableError("%s: a row before the first section" % where)
                try:
                    fields = [shlex.split(field) for field in line.split("|")]
                except ValueError as error:
                    raise TableError("%s: %s" % (where, error))
                if not fields[0] or len(fields[0]) != 1:
                    raise TableError("%s: the first column must be one word" % where)
                name = fields[0][0]
                if name in tables[section]:
                    raise TableError("%s: %s appears twice in [%s]" % (where, name, section))
                tables[section][name] = (fields[1:], where)
    return tables


def code(text):
    """A four-character code, stored as the little-endian int32 whose most significant
    byte is its first character: the characters in reverse order."""
    raw = text.encode("latin-1")
    if len(raw) != 4:
        raise TableError("%r is not a four-character code" % text)
    return raw[::-1]


def number(text):
    return int(text, 0)


def int32(text):
    return struct.pack("<I", number(text) & 0xFFFFFFFF)


def int16(text):
    return struct.pack("<h", number(text))


def text_value(text):
    """A length byte, the characters, zero bytes up to a multiple of 4."""
    raw = text.encode("latin-1")
    if len(raw) > 255:
        raise TableError("%r is longer than 255 characters" % text)
    return pad(bytes([len(raw)]) + raw)


def entry_name(text):
    """The exported name, a zero byte, zero bytes up to a multiple of 4."""
    return pad(text.encode("latin-1") + b"\0")


def pad(raw):
    return raw + b"\0" * (-len(raw) % 4)


def one(words, what):
    if len(words) != 1:
        raise TableError("%s needs one value, got %r" % (what, words))
    return words[0]


def present(words):
    return words != ["-"]


def module_values(name, tables):
    """The value of each key this module carries, as the words of its table cell."""
    if name not in tables["modules"]:
        raise TableError("module %s has no entry in the property table" % name)
    fields, where = tables["modules"][name]
    if len(fields) != len(MODULE_COLUMNS):
        raise TableError("%s: %d columns, expected %d" % (where, len(fields) + 1, len(MODULE_COLUMNS) + 1))
    row = dict(zip(MODULE_COLUMNS, fields))
    kind = one(row["kind"], "kind")
    values = {key: fields[0] for key, (fields, _) in tables["constants"].items()}
    values.update({"kind": row["kind"], "name": row["name"], "catg": row["category"], "eMNA": row["match"],
                   "wx86": row["entry"], "eGLO": row["flags"], "kmFL": row["kmFL"]})
    values["eVER" if kind == "eFKT" else "vers"] = row["version"]
    if name in tables["formats"]:
        fields, where = tables["formats"][name]
        if len(fields) != len(FORMAT_COLUMNS):
            raise TableError("%s: %d columns, expected %d" % (where, len(fields) + 1, len(FORMAT_COLUMNS) + 1))
        row = dict(zip(FORMAT_COLUMNS, fields))
        # KMMF: the three words every sequence format carries, then its own code.
        row["KMMF"] = values.get("KMMF", []) + row["KMMF"] if present(row["KMMF"]) else ["-"]
        values.update(row)
    return kind, {key: words for key, words in values.items() if present(words)}


def encode_value(key, words):
    if key in ("kind", "host"):
        return code(one(words, key))
    if key in ("name", "catg", "eMNA"):
        return text_value(one(words, key))
    if key == "wx86":
        return entry_name(one(words, key))
    if key in ("vers", "ePVR", "eSVR", "eVER", "eGLO", "kmFL", "kmRD", "prty"):
        return int32(one(words, key))
    if key == "eINF":
        return int16(one(words, key))
    if key in ("RdTy", "fmTC"):
        if len(words) != 2:
            raise TableError("%s needs a file type and a creator, got %r" % (key, words))
        return code(words[0]) + code(words[1])
    if key in ("RdEx", "WrEx"):
        raw = one(words, key).encode("latin-1")
        if not raw or len(raw) % 4:
            raise TableError("%s: extensions are 4 characters each, got %r" % (key, raw))
        return raw
    if key in ("mode", "fmtf"):
        # The first byte carries the value, the other three are 0.
        return bytes([number(one(words, key))]) + b"\0\0\0"
    if key == "mxch":
        # One int16 per image kind; only the RGB kind (3) has a channel limit.
        channels = [0] * 16
        channels[3] = number(one(words, key))
        return struct.pack("<16h", *channels)
    if key == "mxsz":
        if len(words) != 2:
            raise TableError("mxsz needs a height and a width, got %r" % words)
        return struct.pack("<2h", number(words[0]), number(words[1]))
    if key == "KMMF":
        # Three int32 words, then the code naming the sequence format.
        if len(words) != 4:
            raise TableError("KMMF needs three words and a code, got %r" % words)
        return b"".join(int32(word) for word in words[:3]) + code(words[3])
    raise TableError("no encoding for key %s" % key)


def encode_module(name, tables):
    kind, values = module_values(name, tables)
    if name in tables["orders"]:
        order = tables["orders"][name][0][0]
    elif kind in tables["kinds"]:
        order = tables["kinds"][kind][0][0]
    else:
        raise TableError("module %s: no property order for kind %s" % (name, kind))
    properties = []
    for key in order:
        if key in values:
            value = encode_value(key, values[key])
        else:
            raise TableError("module %s: no value for %s" % (name, key))
        properties.append(code(VENDOR) + code(key) + struct.pack("<iI", 0, len(value)) + pad(value))
    return struct.pack("<hiI", 1, 0, len(properties)) + b"".join(properties)


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tables", nargs="+")
    parser.add_argument("--module")
    parser.add_argument("--output")
    parser.add_argument("--all", metavar="DIR")
    args = parser.parse_args()
    try:
        tables = parse_tables(args.tables)
        if args.all:
            os.makedirs(args.all, exist_ok=True)
            for name in tables["modules"]:
                write(os.path.join(args.all, name + ".pipl.bin"), encode_module(name, tables))
            write(os.path.join(args.all, "index.txt"), "".join(name + "\n" for name in tables["modules"]).encode())
        elif args.module and args.output:
            write(args.output, encode_module(args.module, tables))
        else:
            parser.error("give --module and --output, or --all")
    except (TableError, OSError) as error:
        sys.exit("plugin_properties.py: %s" % error)


if __name__ == "__main__":
    main()
