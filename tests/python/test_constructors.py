"""Date, Time, Timestamp and the FromTicks constructors against Python's datetime."""
import datetime
import json
import os
import subprocess
import sys

import pytest

import kestro.firebird as fb

UTC = datetime.timezone.utc


@pytest.mark.parametrize("call, expected", [
    (lambda: fb.Date(2020, 1, 2), datetime.date(2020, 1, 2)),
    (lambda: fb.Time(10, 20, 30.5), datetime.time(10, 20, 30, 500000)),
    (lambda: fb.Time(10, 20, 30), datetime.time(10, 20, 30)),
    (lambda: fb.Time(0, 0, 0.0000015), datetime.time(0, 0, 0, 2)),  # half a microsecond: to even
    (lambda: fb.Time(0, 0, 0.0000025), datetime.time(0, 0, 0, 2)),
    (lambda: fb.Time(23, 59, 59.999999), datetime.time(23, 59, 59, 999999)),
    (lambda: fb.Time(1, 2, 3, UTC), datetime.time(1, 2, 3, tzinfo=UTC)),
    (lambda: fb.Time(1, 2, 3, None), datetime.time(1, 2, 3)),
    (lambda: fb.Timestamp(2020, 1, 2), datetime.datetime(2020, 1, 2, 0, 0, 0)),
    (lambda: fb.Timestamp(2020, 1, 2, 3), datetime.datetime(2020, 1, 2, 3, 0, 0)),
    (lambda: fb.Timestamp(2020, 1, 2, 3, 4, 5.25), datetime.datetime(2020, 1, 2, 3, 4, 5, 250000)),
    (lambda: fb.Timestamp(2020, 1, 2, 3, 4, 5, UTC), datetime.datetime(2020, 1, 2, 3, 4, 5, tzinfo=UTC)),
])
def test_constructors(call, expected):
    value = call()
    assert type(value) is type(expected)
    assert value == expected
    if isinstance(value, (datetime.time, datetime.datetime)):
        assert value.tzinfo is expected.tzinfo


@pytest.mark.parametrize("call, error", [
    (lambda: fb.Time(1, 2, -0.5), ValueError),  # whole second -1
    (lambda: fb.Time(1, 2, 59.9999999), ValueError),  # rounds to 1000000 microseconds
    (lambda: fb.Time(1, 2, 1e300), ValueError),
    (lambda: fb.Date(2020, 13, 1), ValueError),
    (lambda: fb.Time(1, 2, 3, "zone"), TypeError),
    (lambda: fb.Date(2020, 1), TypeError),
    (lambda: fb.Date("2020", 1, 2), TypeError),
    (lambda: fb.Date(year=2020, month=1, day=2), TypeError),
    (lambda: fb.Timestamp(2020, 1, 2, 3, 4, 5, UTC, 1), TypeError),
    (lambda: fb.TimestampFromTicks("1"), TypeError),
    (lambda: fb.DateFromTicks(), TypeError),
])
def test_constructor_errors(call, error):
    with pytest.raises(error):
        call()


@pytest.mark.parametrize("ticks", [1e20, -1e20, float("inf"), float("nan"), 253402300800.0])
@pytest.mark.parametrize("name", ["DateFromTicks", "TimeFromTicks", "TimestampFromTicks"])
def test_ticks_out_of_range(name, ticks):
    with pytest.raises(fb.ProgrammingError):
        getattr(fb, name)(ticks)


def test_ticks_fraction_gives_microseconds():
    assert fb.TimestampFromTicks(1.25).microsecond == 250000
    assert fb.TimestampFromTicks(1.25).second == datetime.datetime.fromtimestamp(1).second


# Instants on both sides of the 2021 changes of Central European time (UTC 01:00 on
# 28 March and 31 October), with fractions that need rounding.
DST_ZONE = "CET-1CEST,M3.5.0,M10.5.0/3"
SPRING, AUTUMN = 1616893200, 1635642000
INSTANTS = [0, 0.5, -1.25, -86400.75, 1.0000005, 1.0000015, 1e9 + 0.123456]
for edge in (SPRING, AUTUMN):
    INSTANTS += [edge - 3600, edge - 1, edge - 0.25, edge, edge + 0.75, edge + 3599, edge + 3600]

COMPARE = """
import datetime, json, sys
import kestro.firebird as fb
out = []
for t in json.loads(sys.argv[1]):
    ref = datetime.datetime.fromtimestamp(t)
    out.append([t, str(fb.DateFromTicks(t)), str(ref.date()), str(fb.TimeFromTicks(t)), str(ref.time()),
                str(fb.TimestampFromTicks(t)), str(ref)])
print(json.dumps(out))
"""


@pytest.mark.parametrize("zone", [DST_ZONE, "UTC0", "EST5EDT,M3.2.0,M11.1.0"])
def test_from_ticks_follow_the_local_offset_at_each_instant(zone):
    env = dict(os.environ, TZ=zone)
    done = subprocess.run([sys.executable, "-c", COMPARE, json.dumps(INSTANTS)], capture_output=True, text=True,
                          env=env, timeout=60, check=True)
    for t, date, ref_date, time, ref_time, stamp, ref_stamp in json.loads(done.stdout):
        assert (t, date, time, stamp) == (t, ref_date, ref_time, ref_stamp)


def test_date_from_ticks_zero_west_and_east_of_utc():
    code = "import kestro.firebird as fb; print(fb.DateFromTicks(0))"
    for zone, expected in [("CET-1", "1970-01-01"), ("UTC0", "1970-01-01"), ("EST5", "1969-12-31")]:
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              env=dict(os.environ, TZ=zone), timeout=60, check=True)
        assert done.stdout.strip() == expected, zone
