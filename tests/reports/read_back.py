"""Reads a report back with a real parser and lists what it holds.

    read_back.py json FILE   strict JSON (UTF-8, no NaN, no repeated key)
    read_back.py xml FILE    XML (expat)
    read_back.py csv FILE    CSV (UTF-8, the csv module's default dialect)

One line per value: its path, a tab, and "s:" with the UTF-8 bytes of a
string in hex, "n:" with a number, or "null"/"true"/"false". JSON paths are
/key and [index]; XML paths are /tag[index] (counted among siblings of the
same tag), @attribute, and #text for the text of an element without
children. CSV paths are [row][column], both counted from 0. A file the
parser refuses exits with status 1 and the reason.
"""
import csv
import json
import sys
import xml.etree.ElementTree as ET


def emit(path, kind):
    sys.stdout.write(path + "\t" + kind + "\n")


def text(path, value):
    emit(path, "s:" + value.encode("utf-8").hex())


def flat_json(value, path):
    if isinstance(value, dict):
        for key, item in value.items():
            flat_json(item, path + "/" + key)
    elif isinstance(value, list):
        for i, item in enumerate(value):
            flat_json(item, "%s[%d]" % (path, i))
    elif value is None:
        emit(path, "null")
    elif isinstance(value, bool):
        emit(path, "true" if value else "false")
    elif isinstance(value, str):
        text(path, value)
    else:
        emit(path, "n:" + repr(value))


def no_repeats(pairs):
    keys = [k for k, _ in pairs]
    if len(set(keys)) != len(keys):
        raise ValueError("repeated key in " + repr(keys))
    return dict(pairs)


def no_constant(name):
    raise ValueError("not JSON: " + name)


def walk_xml(element, path):
    for key, value in element.attrib.items():
        text(path + "@" + key, value)
    if len(element) == 0 and element.text is not None:
        text(path + "#text", element.text)
    seen = {}
    for child in element:
        index = seen.get(child.tag, 0)
        seen[child.tag] = index + 1
        walk_xml(child, "%s/%s[%d]" % (path, child.tag, index))


def main():
    kind, name = sys.argv[1], sys.argv[2]
    try:
        if kind == "csv":
            with open(name, encoding="utf-8", newline="") as f:
                for r, row in enumerate(csv.reader(f, strict=True)):
                    for c, cell in enumerate(row):
                        text("[%d][%d]" % (r, c), cell)
        elif kind == "json":
            with open(name, encoding="utf-8", newline="") as f:
                flat_json(json.load(f, object_pairs_hook=no_repeats, parse_constant=no_constant), "")
        else:
            root = ET.parse(name).getroot()
            walk_xml(root, "/" + root.tag)
    except Exception as e:  # the reason for the test's message
        sys.stderr.write("%s: %s\n" % (type(e).__name__, e))
        sys.exit(1)


main()
