import kestro.firebird as fb


def test_module_attributes():
    assert (fb.apilevel, fb.threadsafety, fb.paramstyle, fb.version) == ("2.0", 2, "named", "1.3.0")
    assert type(fb.threadsafety) is int
