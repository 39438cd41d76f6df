#!/usr/bin/env python3
"""Writes package_library/foundation/tld_table.cpp, the built-in table of public suffixes.

Source: Debian's publicsuffix data (the public suffix list) and iso-codes' ISO 3166-1 country names.
Usage: scripts/generate_tld_table.py [public_suffix_list.dat] [iso_3166-1.json] [output.cpp]
"""

import json
import re
import subprocess
import sys
from pathlib import Path

DEFAULT_LIST = "/usr/share/publicsuffix/public_suffix_list.dat"
DEFAULT_COUNTRIES = "/usr/share/iso-codes/json/iso_3166-1.json"
DEFAULT_OUTPUT = Path(__file__).resolve().parent.parent / "package_library/foundation/tld_table.cpp"

# Categories (stored and reported by the lookup, never interpreted).
CATEGORY_GENERIC = 0
CATEGORY_GENERIC_RESTRICTED = 1
CATEGORY_SPONSORED = 2
CATEGORY_INFRASTRUCTURE = 5
CATEGORY_COUNTRY = 6
CATEGORY_PRIVATE = 7

# Statuses.
STATUS_USABLE = 0
STATUS_INFRASTRUCTURE = 5
STATUS_EXCEPTION = 100
STATUS_PATH_ONLY = 101  # no rule of its own; only leads to deeper rules

NO_INDEX = 0xFFFF
MIN_KEPT_DOTS = 4

GENERIC_RESTRICTED = {"biz", "name", "pro"}
SPONSORED = {"aero", "asia", "cat", "coop", "edu", "gov", "int", "jobs", "mil", "mobi", "museum",
             "post", "tel", "travel", "xxx"}
INFRASTRUCTURE = {"arpa"}

# Country-code domains whose code is not the ISO 3166-1 code of a country of that name.
COUNTRY_CODE_ALIASES = {"uk": "GB"}
COUNTRY_NAME_EXTRAS = {"AC": "Ascension Island", "EU": "European Union", "SU": "Soviet Union"}

IDN_COUNTRY_COMMENT = re.compile(r"^// xn--[a-z0-9-]+ \(.*\) : ([A-Z]{2})\s*$")
LABEL_PATTERN = re.compile(r"^(\*|[a-z0-9-]+|[a-z0-9%-]+)$")


def escape_label(label):
    """Lower-case ASCII label with every byte from 0x80 written as % and two lower-case hex digits."""
    out = []
    for byte in label.encode("utf-8"):
        if byte >= 0x80:
            out.append("%%%02x" % byte)
        else:
            out.append(chr(byte).lower())
    text = "".join(out)
    if not LABEL_PATTERN.match(text):
        raise SystemExit("unexpected label %r" % label)
    return text


class Node:
    def __init__(self, label, level, parent):
        self.label = label
        self.level = level
        self.parent = parent
        self.children = {}
        self.rule = False
        self.exception = False
        self.private = False
        self.index = None


def read_rules(path):
    """(labels from the top down, is exception, is private) for each rule, and the IDN TLD countries."""
    rules = []
    idn_countries = {}
    private = False
    pending_country = None
    for raw in Path(path).read_text(encoding="utf-8").splitlines():
        line = raw.strip()
        if line.startswith("// ===BEGIN PRIVATE DOMAINS==="):
            private = True
        match = IDN_COUNTRY_COMMENT.match(line)
        if match:
            pending_country = match.group(1)
        if not line or line.startswith("//"):
            continue
        rule = line.split()[0]
        exception = rule.startswith("!")
        labels = [escape_label(part) for part in rule.lstrip("!").split(".")][::-1]
        if pending_country is not None and len(labels) == 1:
            idn_countries[labels[0]] = pending_country
        pending_country = None
        rules.append((labels, exception, private))
    return rules, idn_countries


def build_tree(rules):
    root = Node("", 0, None)
    for labels, exception, private in rules:
        node = root
        for label in labels:
            if label not in node.children:
                node.children[label] = Node(label, node.level + 1, node)
                node.children[label].private = private
            node = node.children[label]
        if node.rule:
            continue
        node.rule = True
        node.exception = exception
        node.private = private
    return root


def country_names(path):
    entries = json.loads(Path(path).read_text(encoding="utf-8"))["3166-1"]
    return {entry["alpha_2"]: entry["name"] for entry in entries}


def top_of(node):
    while node.level > 1:
        node = node.parent
    return node


def classify(node, countries, idn_countries):
    """(category, description) of a row."""
    top = top_of(node).label
    if node.private and node.level > 1:
        return CATEGORY_PRIVATE, None
    if top in INFRASTRUCTURE:
        return CATEGORY_INFRASTRUCTURE, None
    if top in GENERIC_RESTRICTED:
        return CATEGORY_GENERIC_RESTRICTED, None
    if top in SPONSORED:
        return CATEGORY_SPONSORED, None
    code = idn_countries.get(top)
    if code is None and re.fullmatch(r"[a-z]{2}", top):
        code = COUNTRY_CODE_ALIASES.get(top, top.upper())
    if code is None:
        return CATEGORY_GENERIC, None
    name = countries.get(code) or COUNTRY_NAME_EXTRAS.get(code)
    if name is None:
        raise SystemExit("no country name for .%s (%s)" % (top, code))
    return CATEGORY_COUNTRY, name


def status_of(node):
    if node.exception:
        return STATUS_EXCEPTION
    if top_of(node).label in INFRASTRUCTURE:
        return STATUS_INFRASTRUCTURE
    if node.level == 1 or node.rule:
        return STATUS_USABLE
    return STATUS_PATH_ONLY


def label_key(label):
    return label.encode("ascii")


def order_rows(root):
    """Rows grouped by level, deepest first; each node's children contiguous and sorted by label."""
    levels = []
    current = sorted(root.children.values(), key=lambda n: label_key(n.label))
    while current:
        levels.append(current)
        following = []
        for node in current:
            following.extend(sorted(node.children.values(), key=lambda n: label_key(n.label)))
        current = following
    rows = [node for level in reversed(levels) for node in level]
    for index, node in enumerate(rows):
        node.index = index
    if len(rows) >= NO_INDEX:
        raise SystemExit("too many rows for 16-bit indexes: %d" % len(rows))
    return rows, levels


def c_string(text):
    if text is None:
        return "nullptr"
    out = []
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char in "\"\\":
            out.append("\\" + char)
        elif 0x20 <= byte < 0x7F:
            out.append(char)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def source_version():
    try:
        result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "publicsuffix"],
                                capture_output=True, text=True, check=True)
        return result.stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def render(rows, levels, countries, idn_countries):
    top_first = len(rows) - len(levels[0])
    lines = [
        "// Generated by scripts/generate_tld_table.py from Debian's publicsuffix data (version %s);"
        % source_version(),
        "// do not edit by hand.",
        '#include "package_library/foundation/tld_table.h"',
        "",
        "namespace tld_check {",
        "",
        "const domain_row domain_table[] = {",
    ]
    for node in rows:
        category, description = classify(node, countries, idn_countries)
        children = sorted(node.children.values(), key=lambda n: n.index)
        first = children[0].index if children else NO_INDEX
        end = children[-1].index + 1 if children else NO_INDEX
        target = node.parent.index if node.exception else NO_INDEX
        if node.exception and node.children:
            raise SystemExit("exception rule with children: %s" % node.label)
        lines.append("    {%d, %d, 0x%04X, 0x%04X, 0x%04X, %d, %s, %s}," % (
            category, status_of(node), first, end, target, node.level, c_string(node.label),
            c_string(description)))
    lines += [
        "};",
        "",
        "const std::uint16_t domain_table_size = %d;" % len(rows),
        "const std::uint16_t domain_table_top_first = %d;" % top_first,
        "const std::uint16_t domain_table_top_end = %d;" % len(rows),
        "const int domain_table_kept_dots = %d;" % max(MIN_KEPT_DOTS, len(levels)),
        "",
        "} // namespace tld_check",
        "",
    ]
    return "\n".join(lines)


def main(argv):
    list_path = argv[1] if len(argv) > 1 else DEFAULT_LIST
    countries_path = argv[2] if len(argv) > 2 else DEFAULT_COUNTRIES
    output = Path(argv[3]) if len(argv) > 3 else DEFAULT_OUTPUT
    rules, idn_countries = read_rules(list_path)
    root = build_tree(rules)
    rows, levels = order_rows(root)
    output.write_text(render(rows, levels, country_names(countries_path), idn_countries), encoding="utf-8")
    print("%s: %d rows, %d top-level" % (output, len(rows), len(levels[0])))


if __name__ == "__main__":
    main(sys.argv)
