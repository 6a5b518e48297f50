"""The package as pip installs it: its files, its version and the build step's messages."""
import importlib.metadata
import importlib.util
import os
import tomllib
from pathlib import Path

import pytest

import kestro
import kestro.firebird as fb
from conftest import SOURCE_ROOT

INSTALLED = os.environ.get("KESTRO_TEST_INSTALLED") == "1"  # tools/run-tests --installed


def installed_distribution():
    """The installed distribution that the imported package comes from, or None (a build folder)."""
    try:
        dist = importlib.metadata.distribution("kestro-firebird")
    except importlib.metadata.PackageNotFoundError:
        return None
    if kestro.__file__ is None or Path(dist.locate_file("kestro/__init__.py")).resolve() != Path(kestro.__file__).resolve():
        return None
    return dist


def test_package_and_extension_in_one_folder():
    # A regular package (not a namespace one made of folders), its extension beside it.
    assert kestro.__file__ is not None and Path(kestro.__file__).name == "__init__.py"
    assert Path(fb.__file__).parent == Path(kestro.__file__).parent
    if INSTALLED:
        assert SOURCE_ROOT not in Path(kestro.__file__).resolve().parents


def test_version_is_the_project_version():
    with open(SOURCE_ROOT / "pyproject.toml", "rb") as f:
        project = tomllib.load(f)["project"]
    assert (project["name"], project["version"]) == ("kestro-firebird", fb.version)
    assert project.get("dependencies", []) == []


def test_installed_files():
    dist = installed_distribution()
    if dist is None:
        assert not INSTALLED, f"kestro is imported from {kestro.__file__}, not from an installed kestro-firebird"
        pytest.skip("the package is imported from a build folder")
    assert dist.version == fb.version
    assert dist.requires is None
    files = {str(f) for f in dist.files if f.parts[0] == "kestro" and f.suffix != ".pyc"}
    assert files == {"kestro/__init__.py", "kestro/" + Path(fb.__file__).name}


def load_setup_script():
    spec = importlib.util.spec_from_file_location("kestro_setup_script", SOURCE_ROOT / "setup.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)  # not as __main__: setup() is not called
    return module


def tool_folder(folder, *names):
    folder.mkdir()
    for name in names:
        tool = folder / name
        tool.write_text("#!/bin/sh\n")
        tool.chmod(0o755)
    return str(folder)


@pytest.mark.parametrize("tools, cxx, headers, expected", [
    (["cmake", "g++"], None, True, []),
    (["cmake", "c++"], None, True, []),
    (["g++"], None, True, ["cmake is not installed (Debian package: cmake)"]),
    (["cmake"], None, True, ["a C++ compiler is not installed (Debian package: g++)"]),
    (["cmake", "g++"], "clang++-99 -O1", True, ["the C++ compiler 'clang++-99 -O1' named by CXX is not found"]),
    (["cmake", "g++"], None, False, ["the Python headers are not installed: no Python.h in {include} "
                                     "(Debian package: python3-dev)"]),
    ([], None, False, ["cmake is not installed (Debian package: cmake)",
                       "a C++ compiler is not installed (Debian package: g++)",
                       "the Python headers are not installed: no Python.h in {include} (Debian package: python3-dev)"]),
])
def test_build_names_what_is_missing(tmp_path, tools, cxx, headers, expected):
    setup_script = load_setup_script()
    path = tool_folder(tmp_path / "bin", *tools)
    include = tmp_path / "include"
    include.mkdir()
    if headers:
        (include / "Python.h").write_text("")
    missing = setup_script.missing_build_tools(path=path, cxx=cxx, python_include=str(include))
    assert missing == [line.format(include=include) for line in expected]


@pytest.mark.skipif(not (SOURCE_ROOT / "setup.py").is_file(), reason="no source tree")
def test_the_source_archive_holds_what_the_build_needs(tmp_path):
    """setup.py sdist packs the CMake build's files and the sources, nothing of a build folder."""
    import subprocess
    import sys
    import tarfile

    done = subprocess.run([sys.executable, "setup.py", "-q", "egg_info", "--egg-base", str(tmp_path),
                           "sdist", "--dist-dir", str(tmp_path)], cwd=SOURCE_ROOT, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    (archive,) = tmp_path.glob("kestro-firebird-*.tar.gz")
    with tarfile.open(archive) as tar:
        names = {name.split("/", 1)[1] for name in tar.getnames() if "/" in name}
    sources = {str(p.relative_to(SOURCE_ROOT)) for folder in ("src", "cmake") for p in (SOURCE_ROOT / folder).rglob("*")
               if p.is_file() and p.suffix in (".cpp", ".h", ".cmake")}
    assert {"CMakeLists.txt", "setup.py", "pyproject.toml", "README.md", "kestro/__init__.py"} <= names
    assert sources and sources <= names
    assert not [n for n in names if n.split("/")[0].startswith("build") or n.endswith((".so", ".o"))]


@pytest.mark.skipif(not (SOURCE_ROOT / "setup.py").is_file(), reason="no source tree")
@pytest.mark.parametrize("command", ["bdist_wheel", "dist_info"])
def test_a_wheel_without_bdist_wheel_names_the_remedy(tmp_path, command):
    """An interpreter whose setuptools cannot make wheels (no wheel package) is told what to install."""
    import subprocess
    import sys

    code = ("import runpy, sys; sys.modules['wheel'] = None; sys.modules['setuptools.command.bdist_wheel'] = None; "
            f"sys.argv = ['setup.py', {command!r}]; runpy.run_path('setup.py', run_name='__main__')")
    done = subprocess.run([sys.executable, "-c", code], cwd=SOURCE_ROOT, capture_output=True, text=True, timeout=60)
    assert done.returncode == 1
    assert "invalid command" not in done.stderr
    assert "python3-wheel" in done.stderr and "/usr/bin/python3 -m venv" in done.stderr, done.stderr
