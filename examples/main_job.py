"""The module's main job end to end: connect through the connection pool, create a table,
insert rows with named parameters, fetch and print them, then reconnect and get the same
pooled attachment back.

    python3 examples/main_job.py DATABASE

DATABASE is a database file for the embedded engine (examples/main-job.sh makes one) or a
connection string such as "server=127.0.0.1;port=3050;database=/path/db.fdb;user=...".
"""
import datetime
import sys

import kestro.firebird as fb


def connect(database):
    if "=" in database:
        return fb.connect(database)
    return fb.connect(database=database)


def main(database):
    fb.connection_pool.enabled = True

    conn = connect(database)
    print(f"connected: pooled={conn.pooled} id={conn.id}")
    first_id = conn.id

    cur = conn.cursor()
    cur.execute("create table fruit (id integer not null primary key, name varchar(30),"
                " price numeric(9, 2), picked timestamp)")
    conn.commit()
    cur.executemany(
        "insert into fruit (id, name, price, picked) values (:id, :name, :price, :picked)",
        [{"id": 1, "name": "apple", "price": 0.5, "picked": datetime.datetime(2024, 9, 1, 8, 30)},
         {"id": 2, "name": "pear", "price": 0.75, "picked": datetime.datetime(2024, 9, 2, 9, 0)},
         {"id": 3, "name": "plum", "price": None, "picked": None}])
    print(f"inserted {cur.rowcount} rows")

    cur.execute("select id, name, price, picked from fruit where id >= :low order by id", {"low": 1})
    print("columns:", ", ".join(d[0] for d in cur.description))
    for row in cur.fetchall():
        print(row)
    cur.close()
    conn.close()

    again = connect(database)
    pooled, same = again.pooled, again.id == first_id
    print(f"reconnected: pooled={pooled} id={again.id} (the same attachment: {same})")
    count = again.cursor().execute("select count(*) from fruit").fetchone()[0]
    print(f"rows in fruit: {count}")
    again.close()
    return 0 if pooled and same and count == 3 else 1


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
