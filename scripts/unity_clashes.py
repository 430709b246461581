#!/usr/bin/env python3
"""Writes cmake/unity_clash.cmake: which files of a target may not share a
unity batch.

In one translation unit every file sees every earlier file's names. Two
files clash on a name when both see it unqualified but from different
places: each defines it as its own (unnamed namespace, static, inline, a type
or macro of the .cpp), or a using-directive or using-declaration brings it in
from a namespace, or a header declares it at global scope. Such a pair would
redefine the name, make it ambiguous, or, for functions with other
parameters, overload it silently; so any shared name counts, whatever its
parameters. Files that see a name from the same single place may share.

A using-directive opens its namespace as all headers declare it, since
another file of the batch may include the headers this one does not.

Reads the compile commands of a file-by-file configure (`make
unity-clashes` makes one) and lists names with Universal Ctags.
"""
import collections
import json
import os
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, 'cmake', 'unity_clash.cmake')
# Macros whose uses ctags reads as definitions.
NOT_NAMES = {'main', 'TEST', 'TEST_F', 'TEST_P', 'TYPED_TEST', 'TYPED_TEST_P',
             'INSTANTIATE_TEST_SUITE_P', 'TYPED_TEST_SUITE', 'REGISTER_TYPED_TEST_SUITE_P'}
NOT_SCOPE_NAMES = {'member', 'parameter', 'local', 'label', 'namespace', None}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
DIRECTIVE = re.compile(r'^using namespace ([\w:]+);', re.M)
DECLARATION = re.compile(r'^using ([\w:]+)::(\w+)\s*;', re.M)
SCOPED_ENUM = re.compile(r'enum\s+(?:class|struct)\s+(\w+)')
INLINE = re.compile(r'/\^(?:template\s*<.*>\s*)?(?:static\s+)?inline\s')


def read(rel):
    with open(os.path.join(ROOT, rel), errors='replace') as f:
        return f.read()


def targets_of(commands):
    """Each target's .cpp files of the tree, from the object paths."""
    found = collections.defaultdict(list)
    for entry in commands:
        m = re.search(r' -o \S*CMakeFiles/([^/]+)\.dir/', entry['command'])
        path = entry['file']
        if not m or not path.startswith(ROOT + '/'):
            continue
        rel = os.path.relpath(path, ROOT)
        if rel.startswith('build') or 'autogen' in rel:
            continue
        found[m.group(1)].append(rel)
    return found


def tags(rel):
    """(name, kind, scope, file-local) of what ctags finds in REL."""
    out = subprocess.run(['ctags', '-f', '-', '--fields=+sKZ', '--kinds-C++=+px',
                          '--language-force=C++', rel],
                         cwd=ROOT, capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        cols = line.split('\t')
        if len(cols) < 4:
            continue
        fields, kind = {}, None
        for col in cols[3:]:
            if col.endswith(';"'):
                continue
            if ':' in col:
                key, value = col.split(':', 1)
                fields[key] = value
            else:
                kind = col
        kind = fields.get('kind', kind)
        local = 'file' in fields or (kind == 'function' and INLINE.match(cols[2]) is not None)
        yield cols[0], kind, fields.get('scope', ''), local


def unnamed(namespace):
    return all(part.startswith('__anon') for part in namespace.split('::'))


def namespace_names(rel, own):
    """The names REL declares where a whole file sees them: (namespace,
    name) pairs, '' for global. With OWN (a .cpp), only its own names."""
    scoped = set(SCOPED_ENUM.findall(read(rel)))
    names = set()
    for name, kind, scope, local in tags(rel):
        if name in NOT_NAMES or kind in NOT_SCOPE_NAMES:
            continue
        if kind == 'macro':
            names.add(('', name))
            continue
        if scope.startswith(('class:', 'struct:', 'union:', 'function:')):
            continue
        namespace = ''
        if scope.startswith('enum:'):
            enum = scope[5:].rsplit('::', 1)
            if enum[-1] in scoped:
                continue
            namespace = enum[0] if len(enum) == 2 else ''
        elif scope.startswith('namespace:'):
            namespace = scope[10:]
        if own:
            if namespace and not unnamed(namespace) and not local:
                continue
            if not namespace and kind in ('function', 'variable', 'prototype', 'externvar') \
                    and not local:
                continue
            names.add(('', name))
        else:
            names.add((namespace, name))
    return names


def main():
    if not shutil.which('ctags'):
        sys.exit('unity_clashes: needs Universal Ctags (apt install universal-ctags)')
    commands_path = sys.argv[1] if len(sys.argv) > 1 else \
        os.path.join(ROOT, 'build', 'tidy', 'compile_commands.json')
    with open(commands_path) as f:
        targets = targets_of(json.load(f))
    count = collections.Counter(f for files in targets.values() for f in files)
    # A file two targets compile is never batched.
    files = sorted(f for f, n in count.items() if n == 1)

    includes = {}

    def direct(path):
        if path not in includes:
            found = []
            try:
                text = read(path)
            except OSError:
                text = ''
            for name in INCLUDE.findall(text):
                for candidate in (os.path.normpath(os.path.join(os.path.dirname(path), name)),
                                  os.path.normpath(name)):
                    if os.path.isfile(os.path.join(ROOT, candidate)):
                        found.append(candidate)
                        break
            includes[path] = found
        return includes[path]

    def closure(path):
        seen, todo = set(), [path]
        while todo:
            for header in direct(todo.pop()):
                if header not in seen:
                    seen.add(header)
                    todo.append(header)
        return seen

    with ThreadPoolExecutor(os.cpu_count()) as pool:
        own = dict(zip(files, pool.map(lambda f: {n for _, n in namespace_names(f, True)}, files)))
        headers_of = {f: closure(f) for f in files}
        headers = sorted(set().union(*headers_of.values()))
        declared = dict(zip(headers, pool.map(lambda h: namespace_names(h, False), headers)))
    directives = {f: set(DIRECTIVE.findall(read(f))) for f in files}
    declarations = {f: set(DECLARATION.findall(read(f))) for f in files}

    in_namespace = collections.defaultdict(set)
    global_in = collections.defaultdict(set)
    for header, names in declared.items():
        for namespace, name in names:
            (in_namespace[namespace] if namespace else global_in[name]).add(
                name if namespace else header)
    # A global name two headers declare differs by header.
    several = {n for n, hs in global_in.items() if len(hs) > 1}
    # Only names some file sees from elsewhere than a header's global scope
    # can clash.
    wanted = set(several).union(*own.values())
    for f in files:
        for namespace in directives[f]:
            wanted |= in_namespace[namespace]
        wanted |= {n for _, n in declarations[f]}

    def origins(f):
        seen = collections.defaultdict(set)
        for name in own[f]:
            seen[name].add('file:' + f)
        for namespace in directives[f]:
            for name in in_namespace[namespace]:
                seen[name].add(namespace)
        for namespace, name in declarations[f]:
            seen[name].add(namespace)
        for header in headers_of[f]:
            for namespace, name in declared[header]:
                if not namespace and name in wanted:
                    seen[name].add(header if name in several else '')
        return seen

    seen_by = {f: origins(f) for f in files}
    entries = collections.defaultdict(set)
    for target, sources in targets.items():
        sources = [f for f in sources if count[f] == 1]
        by_name = collections.defaultdict(dict)
        for f in sources:
            for name, where in seen_by[f].items():
                by_name[name][f] = frozenset(where)
        for name, where in by_name.items():
            if len(where) < 2 or len(set().union(*where.values())) < 2:
                continue
            sides = collections.defaultdict(list)
            for f, places in where.items():
                single = len(places) == 1 and not next(iter(places)).startswith('file:')
                sides[places if single else f].append(f)
            if len(sides) > 1:
                entries[tuple(sorted(tuple(sorted(s)) for s in sides.values()))].add(name)

    lines = ['  "%s: %s"' % (' '.join(sorted(names)), ' | '.join(' '.join(s) for s in sides))
             for sides, names in sorted(entries.items())]
    with open(OUT) as f:
        head = f.read().split('set(QVS_UNITY_CLASH', 1)[0]
    with open(OUT, 'w') as f:
        f.write(head + 'set(QVS_UNITY_CLASH\n' + '\n'.join(lines) + '\n)\n')
    print('%s: %d entries' % (os.path.relpath(OUT, ROOT), len(lines)))


if __name__ == '__main__':
    main()
