#!/usr/bin/env python3
"""Fails when an operation declared in the exported headers is missing from tovrel.dll's
export table.

Declarations are read from the headers, with their namespaces: free functions marked
TOVREL_API, and the out-of-line members of classes marked TOVREL_API (inline members
need no export). Each declared name must be exported with at least as many distinct
signatures as it has declarations. The JSON dependency's classes are checked against a fixed list of names.
"""
import re
import subprocess
import sys
from collections import Counter
from pathlib import Path

JSON_NAMES = [
    "Json::Value::Value", "Json::Value::~Value", "Json::Value::null", "Json::Value::operator[]",
    "Json::Value::append", "Json::Value::asString", "Json::Reader::Reader", "Json::Reader::parse",
    "Json::Reader::getFormatedErrorMessages", "Json::Features::all", "Json::Features::strictMode",
    "Json::Writer::~Writer", "Json::FastWriter::FastWriter", "Json::FastWriter::write",
    "Json::FastWriter::enableYAMLCompatibility", "Json::StyledWriter::StyledWriter",
    "Json::StyledWriter::write", "Json::StyledStreamWriter::StyledStreamWriter",
    "Json::StyledStreamWriter::write", "Json::valueToString", "Json::valueToQuotedString",
]


def exported_names(dll, objdump, cxxfilt):
    dump = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    table = dump.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) < 2:
        sys.exit(f"{dll}: no export table")
    mangled = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", table[1], re.M)
    demangled = subprocess.run([cxxfilt, "-n"], input="\n".join(mangled), check=True,
                               capture_output=True, text=True).stdout.splitlines()
    return set(demangled)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def function_name(declaration):
    """The name a declaration declares: before its parameter list."""
    head = declaration.split("(", 1)[0].strip()
    if re.search(r"operator\s*\S+$", head):
        return "operator" + re.search(r"operator\s*(\S+)$", head).group(1)
    match = re.search(r"(~?\w+)$", head)
    return match.group(1) if match else None


def statements(body):
    """Top-level statements of a class body (nested braces skipped), with whether each had an inline body."""
    depth, current, inline = 0, [], False
    for ch in body:
        if ch == "{":
            if depth == 0:
                inline = True
            depth += 1
        elif ch == "}":
            depth -= 1
            if depth == 0 and inline:
                yield "".join(current), True
                current, inline = [], False
        elif depth == 0:
            if ch == ";":
                yield "".join(current), False
                current = []
            else:
                current.append(ch)


def closing_brace(text, start):
    """The index just past the brace that closes the one opened before `start`."""
    depth, end = 1, start
    while depth:
        depth += {"{": 1, "}": -1}.get(text[end], 0)
        end += 1
    return end


def namespace_spans(text):
    """Namespaces and class bodies: the scopes that qualify the names declared in them."""
    pattern = r"\bnamespace\s+(\w+)\s*\{|\bclass\s+(?:TOVREL_API\s+)?(\w+)[^{};()<>]*\{"
    return [(m.group(1) or m.group(2), m.end(), closing_brace(text, m.end()))
            for m in re.finditer(pattern, text)]


def qualified(name, position, spans):
    scopes = [ns for ns, start, end in spans if start <= position < end]
    return "::".join(scopes + [name])


def declared_names(include_dir):
    declared = Counter()
    for header in sorted(Path(include_dir).rglob("*.h")):
        text = strip_comments(header.read_text(encoding="utf-8"))
        text = re.sub(r"^\s*#.*$", " ", text, flags=re.M)
        spans = namespace_spans(text)
        for match in re.finditer(r"class\s+TOVREL_API\s+(\w+)[^{;]*\{", text):
            cls, start = qualified(match.group(1), match.start(), spans), match.end()
            end = closing_brace(text, start)
            for statement, inline in statements(text[start:end - 1]):
                statement = re.sub(r"\b(public|private|protected)\s*:", " ", statement).strip()
                if inline or "(" not in statement or re.match(r"(friend|using|typedef|enum|class|struct)\b", statement):
                    continue
                if re.search(r"=\s*(delete|default|0)\s*$", statement):
                    continue
                name = function_name(statement)
                if name:
                    declared[f"{cls}::{name}"] += 1
        for match in re.finditer(r"^\s*TOVREL_API\s+([^;{]*\))\s*;", text, re.M):
            name = function_name(match.group(1))
            if name:
                declared[qualified(name, match.start(), spans)] += 1
    return declared


def signature_counts(exports):
    counts = Counter()
    for symbol in exports:
        head = symbol.split("(", 1)[0]
        head = re.sub(r"\[abi:\w+\]", "", head)
        # Drop a return type in front of templates or the like: keep the last qualified name.
        head = head.split(" ")[-1]
        counts[head] += 1
    return counts


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: check_exports.py DLL INCLUDE_DIR OBJDUMP CXXFILT")
    dll, include_dir, objdump, cxxfilt = sys.argv[1:]
    exports = exported_names(dll, objdump, cxxfilt)
    exported = signature_counts(exports)
    failures = []
    for name, count in sorted(declared_names(include_dir).items()):
        if exported[name] < count:
            failures.append(f"{name}: declared {count}, exported {exported[name]}")
    for name in JSON_NAMES:
        if exported[name] == 0:
            failures.append(f"{name}: not exported")
    for line in failures:
        print("missing export:", line)
    print(f"{len(exports)} exports checked against the headers; {len(failures)} missing")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
