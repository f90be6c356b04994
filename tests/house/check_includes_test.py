#!/usr/bin/env python3
"""scripts/check-includes over small trees: a circle of any length among the
rooms fails and is printed room by room; includes that go one way pass."""
import os
import subprocess
import sys
import tempfile

SCRIPT = sys.argv[1]

# Each case: the files of a tree under src/ with the rooms each includes, the
# folder checked, the exit status and what its output must hold.
CASES = [
    ('one way', {'a/x.h': [], 'a/y.h': ['a/x.h'], 'a/y.cpp': ['a/y.h', 'a/x.h'], 'a/z.cpp': ['a/y.h']},
     'a', 0, []),
    ('a pair', {'a/x.h': ['a/y.h'], 'a/y.h': [], 'a/y.cpp': ['a/x.h']},
     'a', 1, ['circle of includes: a/x (x.h) -> a/y (y.cpp) -> a/x']),
    ('three rooms through a source', {'a/x.h': [], 'a/x.cpp': ['a/y.h'], 'a/y.h': ['a/z.h'], 'a/z.h': ['a/x.h']},
     'a', 1, ['circle of includes: a/x (x.cpp) -> a/y (y.h) -> a/z (z.h) -> a/x']),
    ('five rooms across folders', {'a/p.h': ['b/q.h'], 'b/q.h': ['c/d/r.h'], 'c/d/r.h': ['a/s.h'], 'a/s.h': [],
                                   'a/s.cpp': ['b/t.h'], 'b/t.h': ['a/p.h']},
     '.', 1, ['circle of includes: a/p (p.h) -> b/q (q.h) -> c/d/r (r.h) -> a/s (s.cpp) -> b/t (t.h) -> a/p']),
    ('a circle outside the folder checked', {'a/x.h': [], 'b/p.h': ['b/q.h'], 'b/q.h': ['b/p.h']},
     'a', 0, []),
]


def run(files, folder):
    with tempfile.TemporaryDirectory() as root:
        for name, includes in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w', encoding='utf-8') as out:
                out.write(''.join(f'#include "{other}"\n' for other in includes + ['base/outside.h']))
        done = subprocess.run([sys.executable, SCRIPT, root, folder], capture_output=True, text=True)
        return done.returncode, done.stdout


failures = []
for name, files, folder, status, expected in CASES:
    code, output = run(files, folder)
    if code != status or any(line not in output for line in expected) or (not expected and output):
        failures.append(f'{name}: exit {code} (wanted {status}), output:\n{output}')
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
