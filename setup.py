"""The build step behind `pip install .`: the `firebird` extension comes from the project's
CMake build (target `firebird`, Release), and is copied into the package `kestro`.

The CMake folder is `build` in the source tree (the one tools/run-tests uses), or the folder
named by KESTRO_BUILD_DIR. A folder that is not configured yet is configured here in Release
for the running interpreter, without the tests and benchmarks (so GoogleTest is not needed);
a configured one is reused as it is and must be a Release build without sanitizers.

pip shows a build step's output only with -v: each stage (configure, build, copy) is also
written to the terminal when there is one, so that a first build (several minutes) is not a
silent wait.
"""
import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.errors import ExecError, PlatformError

SOURCE_ROOT = Path(__file__).resolve().parent
EXTENSION = "kestro.firebird"
CMAKE_TARGET = "firebird"


def missing_build_tools(path=None, cxx=None, python_include=None):
    """What the build needs and cannot find, each as a line naming the Debian package.

    path: the PATH to search (default: the environment's); cxx: the compiler named by CXX;
    python_include: the folder that must hold Python.h (default: the running interpreter's).
    """
    missing = []
    if shutil.which("cmake", path=path) is None:
        missing.append("cmake is not installed (Debian package: cmake)")
    if cxx:
        if shutil.which(cxx.split()[0], path=path) is None:
            missing.append(f"the C++ compiler {cxx!r} named by CXX is not found")
    elif shutil.which("c++", path=path) is None and shutil.which("g++", path=path) is None:
        missing.append("a C++ compiler is not installed (Debian package: g++)")
    include = Path(python_include or sysconfig.get_paths()["include"])
    if not (include / "Python.h").is_file():
        missing.append(f"the Python headers are not installed: no Python.h in {include} (Debian package: python3-dev)")
    return missing


def cmake_cache(build_dir):
    """The entries of BUILD_DIR/CMakeCache.txt as a dict (empty when it is not configured)."""
    entries = {}
    cache = Path(build_dir) / "CMakeCache.txt"
    if not cache.is_file():
        return entries
    for line in cache.read_text(errors="replace").splitlines():
        if not line or line.startswith(("#", "//")) or "=" not in line:
            continue
        key, value = line.split("=", 1)
        entries[key.split(":", 1)[0]] = value
    return entries


def stage(text, terminal="/dev/tty"):
    """A line of the build's progress: in the build's output, and on the terminal too (pip
    keeps the output of a build step to itself unless it runs with -v)."""
    line = f"kestro-firebird: {text}"
    print(line, flush=True)
    if not terminal:
        return
    try:
        with open(terminal, "w") as tty:
            tty.write(line + "\n")
    except OSError:
        pass  # no terminal (CI, a pipe): the output has the line


def wheel_missing_message():
    """The error text when this interpreter cannot build a wheel (no bdist_wheel), else None."""
    try:
        import setuptools.command.bdist_wheel  # noqa: F401  (setuptools 70.1 and later)
        return None
    except ImportError:
        pass
    try:
        import wheel.bdist_wheel  # noqa: F401
        return None
    except ImportError:
        pass
    return (f"cannot build a wheel of kestro-firebird with {sys.executable}: its setuptools has no "
            "bdist_wheel, which the wheel package brings. On Debian install python3-wheel "
            "(apt-get install python3-wheel) and use Debian's interpreter, for example a virtual "
            "environment made with `/usr/bin/python3 -m venv --system-site-packages DIR`, whose pip "
            "sees it; or install wheel into this interpreter.")


def run(args):
    print("kestro-firebird:", " ".join(str(a) for a in args), flush=True)
    done = subprocess.run([str(a) for a in args])
    if done.returncode != 0:
        raise ExecError(f"{Path(args[0]).name} failed (exit {done.returncode}); its messages are above")


class CMakeBuildExt(build_ext):
    """Builds the extension with CMake instead of compiling sources itself."""

    def build_extension(self, ext):
        missing = missing_build_tools(cxx=os.environ.get("CXX"))
        if missing:
            raise PlatformError("cannot build kestro-firebird:\n  " + "\n  ".join(missing))
        if not (SOURCE_ROOT / "CMakeLists.txt").is_file():
            raise PlatformError(f"cannot build kestro-firebird: {SOURCE_ROOT} holds no CMakeLists.txt "
                                "(a source archive without the C++ sources)")
        build_dir = Path(os.environ.get("KESTRO_BUILD_DIR") or SOURCE_ROOT / "build").resolve()
        cache = cmake_cache(build_dir)
        if not cache:
            stage(f"configuring the CMake folder {build_dir}")
            run(["cmake", "-S", SOURCE_ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                 f"-DPython3_EXECUTABLE={sys.executable}", "-DKESTRO_TESTS=OFF", "-DKESTRO_BENCH=OFF"])
        elif cache.get("CMAKE_BUILD_TYPE") != "Release" or cache.get("KESTRO_SANITIZE"):
            raise PlatformError(
                f"the CMake folder {build_dir} is not a plain Release build (CMAKE_BUILD_TYPE="
                f"{cache.get('CMAKE_BUILD_TYPE')!r}, KESTRO_SANITIZE={cache.get('KESTRO_SANITIZE', '')!r}); "
                "set KESTRO_BUILD_DIR to another folder")
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        stage(f"building the extension in {build_dir} with {jobs} jobs (a first build takes several "
              "minutes; pip install -v shows every step)")
        run(["cmake", "--build", build_dir, "--target", CMAKE_TARGET, "-j", jobs])

        # CMake names the file with the interpreter's extension suffix: a folder configured
        # for another Python has none for this one.
        built = build_dir / "kestro" / ("firebird" + sysconfig.get_config_var("EXT_SUFFIX"))
        if not built.is_file():
            raise PlatformError(
                f"{built} was not built: the CMake folder {build_dir} is configured for another Python "
                f"({cache.get('Python3_EXECUTABLE') or 'see its CMakeCache.txt'}, not {sys.executable}); "
                "set KESTRO_BUILD_DIR to another folder")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        stage(f"copying {built.name} into the package")
        shutil.copyfile(built, target)


if __name__ == "__main__":
    # pip's steps towards a wheel: its metadata (dist_info) already needs bdist_wheel.
    if {"bdist_wheel", "dist_info", "editable_wheel"} & set(sys.argv[1:]):
        message = wheel_missing_message()
        if message:
            sys.exit("error: " + message)
    setup(
        ext_modules=[Extension(EXTENSION, sources=[])],
        cmdclass={"build_ext": CMakeBuildExt},
        # setuptools' own staging goes below the CMake folder's name, not beside its files.
        options={"build": {"build_base": "build/setuptools"}},
    )
