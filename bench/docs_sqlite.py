# `docs_sqlite.py DOCS DB`: each sqlite3 command DOCS (docs/deployment.md)
# gives the operator outside its backup script, with its database replaced by
# DB and its sudo dropped, shell-quoted, each ended by a NUL.
import re, shlex, sys

text = open(sys.argv[1]).read()
commands = []
for block in re.findall(r"```sh\n(.*?)```", text, re.S):
    if "orvane-backup [DATABASE" in block:
        continue
    pending = ""
    for line in block.splitlines():
        pending += line + "\n"
        try:
            words = shlex.split(pending, comments=True)
        except ValueError:  # a quote left open: the command goes on
            continue
        pending = ""
        if "sqlite3" in words:
            commands.append(words)
prose = re.sub(r"```.*?```", "", text, flags=re.S)
commands += [shlex.split(m) for m in re.findall(r"`((?:sudo\s+(?:-u\s+\S+\s+)?)?sqlite3\s[^`]*)`", prose)]

with_value = {"-cmd", "-init", "-separator", "-newline", "-nullvalue", "-vfs"}
for words in commands:
    words = words[words.index("sqlite3"):]
    i = 1
    while i < len(words) and words[i].startswith("-"):
        i += 2 if words[i] in with_value else 1
    # Only what names a database: a path or the docs' COPY.
    if i < len(words) and (words[i] == "COPY" or words[i].startswith("/")):
        words[i] = sys.argv[2]
        print(shlex.join(words), end="\0")
