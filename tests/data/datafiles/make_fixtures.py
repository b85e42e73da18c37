#!/usr/bin/env python3
"""Writes the recorder data-file fixtures in this folder with Python's own sqlite3
module and a key stream computed here, independently of the C++ writer and reader.

    python3 make_fixtures.py      # rewrites the .rad/.rjd files beside this script
"""
import os
import sqlite3
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def key_bytes(seed, n):
    """s := s * 93788 (low 64 bits, signed); r := trunc(trunc(s / 65536) rem 6572)."""
    s = seed
    out = bytearray()
    for _ in range(n):
        s = (s * 93788) & 0xFFFFFFFFFFFFFFFF
        if s >= 1 << 63:
            s -= 1 << 64
        q = abs(s) // 65536 * (1 if s >= 0 else -1)
        r = abs(q) % 6572 * (1 if q >= 0 else -1)
        out.append(r & 0xFF)
    return out


def to_int32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def scramble(data):
    data = bytearray(data)
    size = len(data)
    for i, k in enumerate(key_bytes(to_int32(size + 128), 8000)):
        data[i] ^= k
    for i, k in enumerate(key_bytes(to_int32(size + 432), 8000)):
        data[size - 8000 + i] ^= k
    return bytes(data)


def trailer(serial):
    return b"Velomark".ljust(12, b"\0") + serial.encode().ljust(16, b"\0") + bytes(38)


def build(name, schema, rows, serial=None, scrambled=True, page_size=1024):
    path = os.path.join(HERE, name)
    tmp = path + ".tmp"
    if os.path.exists(tmp):
        os.remove(tmp)
    db = sqlite3.connect(tmp)
    db.execute("PRAGMA page_size=%d" % page_size)
    db.executescript(schema)
    for sql, values in rows:
        db.executemany(sql, values)
    db.commit()
    db.close()
    with open(tmp, "rb") as f:
        data = f.read()
    os.remove(tmp)
    if serial is not None:
        data += trailer(serial)
    if scrambled:
        data = scramble(data)
    with open(path, "wb") as f:
        f.write(data)


def archive():
    # Named columns where the program names them; the others as this writer likes.
    schema = """
    CREATE TABLE chan_rev (rowid_ INTEGER, Chan_id INT, Rev_id INT, enabled INT, title TEXT, unit TEXT,
                           lo REAL, hi REAL, width INT, decimals INT);
    CREATE TABLE a1 (Id INTEGER PRIMARY KEY, Chan_id INT, Rev_id INT, Create_Sec_time INT, ms INT,
                     Close_Sec_time INT, Period INT, n INT, Segment_data BLOB);
    """
    revs = [(1, 7, 1, 1, "Давление", "кгс/см²", 0.0, 16.0, 5, 2),
            (2, 3, 1, 1, "Температура", "°C", -50.0, 150.0, 5, 1),
            (3, 7, 2, 1, "Давление Р1", "МПа", 0.0, 1.6, 5, 3),
            (4, 12, 1, 0, "", "%", 0.0, 100.0, 3, 0)]
    segs = []
    t = 1700000000
    for i in range(40):
        chan = (3, 7, 12)[i % 3]
        rev = 2 if chan == 7 and i > 20 else 1
        n = 50
        samples = [(i * 100 + k) if k != 13 else -1000000000 for k in range(n)]
        blob = struct.pack("<%di" % n, *samples)
        create = t + (i // 3) * 50
        close = 0 if i >= 38 else create + 49
        segs.append((i + 1, chan, rev, create, 250, close, 1000, n, blob))
    rows = [("INSERT INTO chan_rev VALUES (?,?,?,?,?,?,?,?,?,?)", revs),
            ("INSERT INTO a1 VALUES (?,?,?,?,?,?,?,?,?)", segs)]
    build("independent_4837321.rad", schema, rows, serial="4837321")
    build("copy_a_5150_11_14-22_13.rad", schema, rows, serial=None)
    build("independent_plain.rad", schema, rows, serial="99", scrambled=False)


def journal():
    schema = """
    CREATE TABLE rev_channels (k INTEGER, rev_id INT, chan_id INT, name TEXT, extra INT);
    CREATE TABLE j1 (Id INTEGER PRIMARY KEY, Sec_time INT, ms INT, code INT, a INT, b INT, c INT, d INT, rev INT);
    CREATE TABLE rev_setpoints (rev_id INT, sp_id INT, num INT, name TEXT, src2 TEXT, x INT, level INT, dir INT,
                                kind INT, y INT, src TEXT, hyst TEXT, colour INT);
    CREATE TABLE rev_events (k INTEGER, rev_id INT, event_id INT, text TEXT);
    """
    recs = [(i + 1, 1600000000 + 10 * i, (i * 7) % 1000, (9, 11, 17, 40)[i % 4], 3, 1, 2, 0, 1)
            for i in range(1200)]
    recs[1100] = (1101, 1500000000, 0, 9, 0, 0, 0, 0, 1)  # out of order, outside the last 1000
    rows = [("INSERT INTO j1 VALUES (?,?,?,?,?,?,?,?,?)", recs),
            ("INSERT INTO rev_channels VALUES (?,?,?,?,?)", [(1, 1, 3, "Т-печь", 0)]),
            ("INSERT INTO rev_events VALUES (?,?,?,?)", [(1, 1, 1, "Событие")]),
            ("INSERT INTO rev_setpoints VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
             [(1, 1, 1, "Уставка", "", 0, 0, 1, 1, 0, "3", "1", 2)])]
    build("independent_4837322.rjd", schema, rows, serial="4837322", page_size=4096)


if __name__ == "__main__":
    archive()
    journal()
