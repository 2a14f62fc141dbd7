#!/usr/bin/python3
"""Checks the expected fields of hand_written_forms.txt against Python's html.parser.

The fields of a form are the named input, textarea and select start tags of the document's
first form, in document order; radio inputs of one name in a row, with no other named element
between them, make one field (as the form reader groups them).

    hand_written_forms.py TABLE            exit 1 and show the differences when a "->" line is wrong
    hand_written_forms.py --write TABLE    rewrite the "->" lines from html.parser
"""

import sys
from html.parser import HTMLParser


class FormFields(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.state = "before"  # before the first form, inside it, or after it
        self.fields = []
        self.radio_run = None  # the name of the radio group the last field is

    def handle_starttag(self, tag, attrs):
        if tag == "form" and self.state == "before":
            self.state = "inside"
            return
        if self.state != "inside" or tag not in ("input", "textarea", "select"):
            return
        values = {}
        for key, value in attrs:
            values.setdefault(key, value)
        name = values.get("name")
        if not name:
            return
        radio = tag == "input" and values.get("type") == "radio"
        if radio and self.radio_run == name:
            return
        self.fields.append(name)
        self.radio_run = name if radio else None

    handle_startendtag = handle_starttag

    def handle_endtag(self, tag):
        if tag == "form" and self.state == "inside":
            self.state = "after"


def fields_of(document):
    parser = FormFields()
    parser.feed(document)
    parser.close()
    return parser.fields


def read_table(path):
    """The file's lines, and for each case its name, document and the index of its "->" line."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    cases = []
    name, body = None, []
    for i, line in enumerate(lines):
        if line.startswith("== "):
            name, body = line[3:].strip(), []
        elif line.startswith("->") and name is not None:
            cases.append((name, "\n".join(body) + "\n", i))
            name = None
        elif name is not None:
            body.append(line)
    return lines, cases


def main(argv):
    write = "--write" in argv
    paths = [a for a in argv[1:] if a != "--write"]
    if len(paths) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    lines, cases = read_table(paths[0])
    wrong = 0
    for name, document, at in cases:
        expected = "-> " + " | ".join(fields_of(document))
        if lines[at].rstrip() != expected.rstrip():
            wrong += 1
            print(f"{name}: table has {lines[at]!r}, html.parser gives {expected!r}")
            lines[at] = expected.rstrip()
    if write and wrong:
        with open(paths[0], "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
    if not cases:
        print("no cases found", file=sys.stderr)
        return 1
    return 1 if wrong and not write else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
