"""The type objects STRING ... SPECIFIC and the special numbers NaN and Infinity."""
import pytest

import kestro.firebird as fb

NUMBER_VALUES = {401: "Boolean", 402: "SmallInt", 403: "Integer", 404: "BigInt", 405: "Float", 406: "Double",
                 407: "Decimal", 408: "Numeric"}


@pytest.mark.parametrize("name, values", [
    ("STRING", {412: "Char", 413: "Varchar", 417: "Text"}),
    ("BINARY", {414: "Binary", 415: "Varbinary", 416: "Blob"}),
    ("NUMBER", NUMBER_VALUES),
    ("DATETIME", {411: "TimeStamp", 409: "Date", 410: "Time"}),
    ("ROWID", {}),
    ("SPECIFIC", {}),
])
def test_families(name, values):
    obj = getattr(fb, name)
    assert type(obj) is type(fb.NUMBER)
    assert obj.name == name
    assert obj.values == values
    # In the family's own order, as pairs.
    assert list(obj) == list(values.items())
    assert list(obj.values) == list(values)
    assert len(obj) == len(values)
    assert str(obj) == str(obj.values)


def test_dbtype_type():
    t = type(fb.NUMBER)
    assert (t.__module__, t.__name__) == ("kestro.firebird", "dbtype")
    assert t.__doc__.startswith("A type object describing a family of database types.")
    assert not hasattr(fb, "dbtype")


@pytest.mark.parametrize("item, expected", [
    (401, True), (408, True), ("Integer", True), ("Numeric", True),
    ("integer", False), (999, False), (409, False), ("Date", False), (-401, False), (2 ** 80, False),
])
def test_membership(item, expected):
    assert (item in fb.NUMBER) is expected


@pytest.mark.parametrize("item", [1.5, True, int, None, b"Integer", (401,)])
def test_membership_of_other_kinds_is_not_supported(item):
    with pytest.raises(fb.NotSupportedError, match="^incorrect argument type$"):
        item in fb.NUMBER


FAMILIES = ("STRING", "BINARY", "NUMBER", "DATETIME", "ROWID", "SPECIFIC")


@pytest.mark.parametrize("name", FAMILIES)
def test_a_family_equals_its_own_codes_only(name):
    family = getattr(fb, name)
    for other in FAMILIES:
        for code in getattr(fb, other).values:
            mine = other == name
            # Both operand orders, as a description's type_code is compared.
            assert (code == family, family == code, code != family, family != code) == (mine, mine, not mine, not mine)
    assert family != 999 and not (family == True) and family != "Varchar" and family != 413.0
    assert family == family and all(family != getattr(fb, other) for other in FAMILIES if other != name)
    with pytest.raises(TypeError):
        family < 413
    # Hashable by identity, as before.
    assert hash(family) == object.__hash__(family) and {family: 1}[family] == 1


def test_description_type_codes_equal_their_family(fb_embedded_db):
    conn = fb.connect(database=fb_embedded_db.path)
    try:
        cur = conn.cursor()
        cur.execute("select cast('x' as varchar(5)), cast(1 as integer), current_timestamp, cast('y' as blob)"
                    " from rdb$database")
        codes = [d[1] for d in cur.description]
        assert [codes[0] == fb.STRING, codes[1] == fb.NUMBER, codes[2] == fb.DATETIME, codes[3] == fb.BINARY] \
            == [True] * 4
        assert codes[0] != fb.NUMBER and cur.description[0].type_code == fb.STRING
    finally:
        conn.close()


def test_indexing():
    assert fb.NUMBER[0] == (401, "Boolean")
    assert fb.NUMBER[-1] == (408, "Numeric")
    for index in (8, -9, 100):
        with pytest.raises(IndexError):
            fb.NUMBER[index]
    with pytest.raises(IndexError):
        fb.ROWID[0]
    assert list(fb.ROWID) == []


def test_members_are_read_only():
    with pytest.raises(AttributeError):
        fb.NUMBER.name = "X"
    with pytest.raises(AttributeError):
        fb.NUMBER.values = {}


def test_a_new_dbtype_is_empty():
    empty = type(fb.NUMBER)()
    assert (empty.name, empty.values, len(empty), str(empty)) == (None, {}, 0, "{}")
    assert 401 not in empty


def test_nan_compares_equal_to_itself_only():
    nan = fb.NaN
    assert (nan == nan) is True
    assert (nan != nan) is False
    assert (nan < 1) is False and (nan > 1) is False and (nan <= nan) is False
    assert (nan == float("nan")) is False and (nan != 1) is True
    assert (nan == fb.Infinity) is False
    # A new object of the NaN type classifies as NaN too.
    assert (nan == type(nan)()) is True


def test_infinities():
    neg = -fb.Infinity
    assert neg is -fb.Infinity
    assert type(neg).__name__ == "-Infinity" and type(neg).__module__ == "kestro.firebird"
    assert type(fb.Infinity).__name__ == "Infinity" and type(fb.NaN).__name__ == "NaN"
    assert not any(getattr(fb, name) is neg for name in dir(fb))
    with pytest.raises(TypeError):
        -fb.NaN
    with pytest.raises(TypeError):
        -neg


def test_module_attribute_order():
    names = [name for name in vars(fb) if name in
             ("STRING", "BINARY", "NUMBER", "DATETIME", "ROWID", "binary", "SPECIFIC", "NaN", "Infinity")]
    assert names == ["STRING", "BINARY", "NUMBER", "DATETIME", "ROWID", "binary", "SPECIFIC", "NaN", "Infinity"]


def test_special_objects_survive_their_attributes():
    # The classification keeps working after the module's attributes are replaced.
    import subprocess
    import sys
    code = ("import gc, kestro.firebird as fb\n"
            "nan_type = type(fb.NaN)\n"
            "fb.NaN = None; fb.Infinity = None; gc.collect()\n"
            "assert nan_type() == nan_type()\n"
            "print('ok')\n")
    done = subprocess.run([sys.executable, "-X", "dev", "-c", code], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (0, "ok\n", "")
