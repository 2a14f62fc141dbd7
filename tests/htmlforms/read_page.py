#!/usr/bin/python3
"""Reads a saved web page with html5lib, as a browser would when the server names no charset.

read_page.py PAGE.htm
Prints JSON: the encoding html5lib settled on, the title, the h2 heading, the text of every
label, and for every input its name, type and maxlength. Exits 77 when html5lib is missing.
"""
import json
import sys

try:
    import html5lib
except ImportError:
    sys.exit(77)


def text_of(element):
    return "".join(element.itertext()).strip()


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("etree"), namespaceHTMLElements=False)
    # Bytes without a transport encoding: only what the page itself declares can tell the charset.
    document = parser.parse(data)
    result = {
        "encoding": parser.documentEncoding,
        "title": text_of(document.find(".//title")) if document.find(".//title") is not None else None,
        "heading": text_of(document.find(".//h2")) if document.find(".//h2") is not None else None,
        "labels": [text_of(label) for label in document.iter("label")],
        "inputs": [{"name": i.get("name"), "type": i.get("type"), "maxlength": i.get("maxlength")}
                   for i in document.iter("input")],
    }
    print(json.dumps(result, ensure_ascii=False))


if __name__ == "__main__":
    main()
