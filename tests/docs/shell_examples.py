"""Runs the shell examples of README.md and docs/*.md that are marked as
cheap, so that the commands the documents show keep working.

A block runs when the line before its opening ```sh fence is
    <!-- runs in the tests -->
Each block runs with bash -euo pipefail in a fresh scratch folder that holds
links to the repository's own files and folders (so `cmake -S .` finds the
sources), links to the files of tests/data/ (iris.csv, ...), and main.cpp,
the README's first example; the built programs come first on the PATH.
/opt/lumivex, where the documents install the library, becomes a folder of
the scratch folder.

    python3 shell_examples.py SOURCE_DIR BUILD_DIR
"""
import os
import pathlib
import subprocess
import sys
import tempfile

MARK = "<!-- runs in the tests -->"


def blocks(path):
    """(first line number, text) of every marked sh block of the file."""
    lines = path.read_text(encoding="utf-8").splitlines()
    found = []
    for i, line in enumerate(lines):
        if line.strip() == "```sh" and i > 0 and lines[i - 1].strip() == MARK:
            end = next(j for j in range(i + 1, len(lines)) if lines[j].strip() == "```")
            found.append((i + 2, "\n".join(lines[i + 1:end]) + "\n"))
    return found


def first_example(readme):
    """The C++ code of the README's first example."""
    text = readme.read_text(encoding="utf-8")
    after = text[text.index("## A first example"):]
    start = after.index("```cpp\n") + len("```cpp\n")
    return after[start:after.index("```", start)]


def prepare(source, scratch):
    for entry in source.iterdir():
        if entry.name not in ("build", ".git", "out"):
            os.symlink(entry, scratch / entry.name)
    for data in (source / "tests" / "data").iterdir():
        if not (scratch / data.name).exists():
            os.symlink(data, scratch / data.name)
    (scratch / "main.cpp").write_text(first_example(source / "README.md"), encoding="utf-8")


def main():
    source, build = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    programs = [build / "apps" / name for name in
                ("lumivex", "signgate", "xorlearner", "pairrecall", "clustermap", "glyphlab")]
    env = dict(os.environ, PATH=os.pathsep.join([str(p) for p in programs] + [os.environ.get("PATH", "")]))
    documents = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
    ran, failed = 0, []
    for document in documents:
        for line, text in blocks(document):
            with tempfile.TemporaryDirectory() as scratch:
                prepare(source, pathlib.Path(scratch))
                script = text.replace("/opt/lumivex", f"{scratch}/opt/lumivex")
                result = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=scratch, env=env,
                                        capture_output=True, text=True, timeout=1200)
            ran += 1
            where = f"{document.relative_to(source)}:{line}"
            if result.returncode != 0:
                failed.append(where)
                print(f"FAILED {where} (exit {result.returncode})\n{text}{result.stdout}{result.stderr}")
            else:
                print(f"ok {where}")
    print(f"{ran} marked shell examples, {len(failed)} failed")
    if ran == 0:
        print("no marked shell example found")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
