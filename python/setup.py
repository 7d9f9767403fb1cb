# Builds the _lumivex extension from the library's own sources in ../lib, so
# every learning rule and file format is the C++ library's, compiled with the
# same optimisation and floating-point flags as the CMake release build
# (same bits, same speed).
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

here = Path(__file__).resolve().parent
lib = here.parent / "lib"
if not (lib / "NeuroBP.cpp").is_file():
    raise SystemExit(f"lumivex: the library's sources are not at {lib}; install from the repository's python/ folder")

# Two jobs at most: the library is about twenty translation units.
ParallelCompile("LUMIVEX_BUILD_JOBS", default=2).install()

# setuptools takes only paths relative to this folder.
sources = ["src/module.cpp"] + sorted(f"../lib/{p.name}" for p in lib.glob("*.cpp"))

setup(
    ext_modules=[
        Pybind11Extension(
            "lumivex._lumivex",
            sources,
            include_dirs=["../lib"],
            # Any header changed rebuilds the extension (sources are checked anyway).
            depends=sorted(f"../lib/{p.name}" for p in lib.glob("*.h")),
            cxx_std=20,
            extra_compile_args=["-O3", "-ffp-contract=off"],
        )
    ],
)
