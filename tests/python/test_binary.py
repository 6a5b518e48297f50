"""The binary type and the Binary constructor."""
import array
import io
import re

import pytest

import kestro.firebird as fb


@pytest.mark.parametrize("source, value", [
    ("abc", b"abc"),
    ("\u00e9", b"\xc3\xa9"),
    ("a\x00b", b"a\x00b"),  # the whole text, zero character included
    ("", b""),
    (b"abc", b"abc"),
    (bytearray(b"xy"), b"xy"),
    (memoryview(b"hello")[1:3], b"el"),
    (array.array("B", [1, 2, 255]), b"\x01\x02\xff"),
    (array.array("H", [1]), b"\x01\x00"),
])
def test_value_from_sources(source, value):
    b = fb.Binary(source)
    assert type(b) is fb.binary
    assert type(b.value) is bytes and b.value == value


def test_value_is_a_copy():
    data = bytearray(b"xy")
    b = fb.Binary(data)
    data[0] = ord("z")
    assert b.value == b"xy"
    again = fb.Binary(b)
    assert again.value == b"xy" and again == b


def test_type_and_keyword():
    assert isinstance(fb.binary, type)
    assert (fb.binary.__module__, fb.binary.__name__) == ("kestro.firebird", "binary")
    assert fb.binary.__doc__.startswith("An object holding a binary (long) string value.")
    assert fb.binary(value="q").value == b"q"
    assert fb.Binary.__doc__.startswith("Constructs an object capable of holding a binary (long) string value.")


@pytest.mark.parametrize("args, kwargs", [((), {}), ((b"a", b"b"), {}), ((b"a",), {"value": b"b"})])
def test_wrong_number_of_arguments(args, kwargs):
    with pytest.raises(fb.ProgrammingError, match="^incorrect number of arguments$"):
        fb.binary(*args, **kwargs)
    if not kwargs:
        with pytest.raises(fb.ProgrammingError, match="^incorrect number of arguments$"):
            fb.Binary(*args)


@pytest.mark.parametrize("source", [1, None, 1.5, object()])
def test_sources_without_a_buffer(source):
    with pytest.raises(TypeError):
        fb.Binary(source)


def test_unknown_keyword():
    with pytest.raises(TypeError):
        fb.binary(data=b"x")


B = fb.Binary


@pytest.mark.parametrize("left, right, equal", [
    (B("abc"), b"abc", True),
    (B("abc"), "abc", True),
    (B("abc"), B(b"abc"), True),
    (B("\u00e9"), "\u00e9", True),
    (B("\u00e9"), b"\xc3\xa9", True),
    (B("abc"), b"abd", False),
    (B("abc"), "ab", False),
    (B("abc"), B("abcd"), False),
    (B("a\x00b"), "a\x00b", True),
    (B("a\x00b"), "a", False),
    (B(b""), "", True),
    (B("abc"), 1, False),
    (B("abc"), bytearray(b"abc"), True),  # bytearray compares the binary's buffer
    (B("abc"), "\ud800", False),  # a text with no UTF-8 form
])
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)
    # The same from the other side.
    assert (right == left) is equal
    assert (right != left) is (not equal)


@pytest.mark.parametrize("other", [B("abc"), b"abc", "abc", 1])
def test_ordering_is_not_supported(other):
    with pytest.raises(TypeError):
        B("abc") < other
    with pytest.raises(TypeError):
        B("abc") >= other


def test_not_hashable():
    with pytest.raises(TypeError):
        hash(B("abc"))


def test_repr_and_str():
    b = B("abc")
    assert re.fullmatch(r"<kestro\.firebird\.binary object at 0x[0-9a-f]+; value=b'abc'>", repr(b))
    assert hex(id(b)) in repr(b)
    assert str(B(b"ab")) == "b'ab'"
    assert str(B(b"\x00'")) == str(b"\x00'")


def test_buffer_is_read_only():
    b = B("abc")
    view = memoryview(b)
    assert view.readonly and bytes(view) == b"abc"
    assert (view.format, view.itemsize, view.ndim, view.shape) == ("B", 1, 1, (3,))
    with pytest.raises(TypeError):
        view[0] = 0
    # A writable buffer is refused.
    with pytest.raises(TypeError):
        io.BytesIO(b"xyz").readinto(b)
    assert b.value == b"abc"
    assert bytes(b) == b"abc" and bytearray(b) == bytearray(b"abc")


def test_a_view_keeps_its_data_when_the_value_changes():
    b = B("abc")
    view = memoryview(b)
    b.value = b"other"
    assert bytes(view) == b"abc" and b.value == b"other"


def test_assigning_a_value():
    b = B("abc")
    b.value = "xyz"
    assert b.value == b"xyz"
    b.value = bytearray(b"12")
    assert b.value == b"12"
    b.value = b  # from itself: the old value is released first
    assert b.value == b""


def test_a_failed_assignment_leaves_no_value():
    b = B("abc")
    with pytest.raises(TypeError):
        b.value = None
    assert b.value is None
    assert str(b) == "b''"
    assert re.fullmatch(r"<kestro\.firebird\.binary object at 0x[0-9a-f]+; value=b''>", repr(b))
    # Without a value it is empty.
    assert b == b"" and b == "" and b != b"abc"
    assert bytes(memoryview(b)) == b""


def test_the_value_cannot_be_deleted():
    b = B("abc")
    with pytest.raises(TypeError):
        del b.value
    assert b.value == b"abc"


def test_without_init_there_is_no_value():
    b = fb.binary.__new__(fb.binary)
    assert b.value is None and b == b""
    b.__init__("late")
    assert b.value == b"late"


def test_a_subclass():
    class Sub(fb.binary):
        pass

    s = Sub(b"xy")
    assert s == B(b"xy") and s.value == b"xy"
    assert repr(s).startswith("<Sub object at 0x")
