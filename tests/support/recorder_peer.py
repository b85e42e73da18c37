#!/usr/bin/python3
"""One recorder speaking the service protocol, for tests of the program against it.

Serves over TCP (--port P, 0 picks a free port; prints "LISTEN 127.0.0.1:PORT" first) or
over a pseudo-terminal it creates (--pty; prints "PTY <path>" first), the far end of an
RS-485 line. A request frame carries no address, so on a line this recorder answers
every request it reads.

Every frame, both ways: "****", the payload length as three decimal digits, the payload
(byte 0 is the code), "++++" and two zero bytes. Numbers inside payloads are
little-endian. What this recorder answers:

  10  -> 11   48 doubles at 8.., relay bitmap at 392.., input bitmap at 424..
              channel 2 runs the test sequence 0, 0.1, ... 360.0, 0, one step per reply
  20  -> 21   the 48 channel records of 80 bytes in chunks of 512 bytes, numbered 8 .. 1
  110 -> 111  the serial number from byte 1, zero-padded
  206 -> 207, 208 -> 209 (range list), 210 -> 211, 212 -> 213 (archive time range)
  220 -> 221, then 204 -> packages 201 (number at 4.., 512 data bytes at 8..), ending
              with 202; "not ready" (203) first
  140 -> 141, 142 -> 143, 150 -> 151, 134 -> 131 / 133 / 132 likewise for the journal
  240 -> 241, 170 -> 171 cancel a transfer
The served files are compressed with zlib as one stream and cut into 512-byte
packages numbered from 1. A reply to 204/134 carries up to 15 frames over TCP, up to 8
on a line; the package request names the last package received and the next batch
starts after it.

Faults: --garbage N (bytes before every frame, with a false prefix among them),
--pieces N (replies written N bytes at a time), --drop-after N (TCP: the connection is
closed once, after the N-th package), --wrong-at N (package N is sent once under a
wrong number), --jump AT:BY (the values reply number AT moves the test sequence by BY
steps instead of one; repeatable), --refuse (every preparation is refused),
--not-ready N ("not ready" replies before a range list, a time range or a file).

--log FILE appends one line per request received ("REQ <code> ...") and one per
malformed request ("PROTOCOL ...").
"""
import argparse
import math
import os
import select
import socket
import struct
import sys
import threading
import time
import tty
import zlib

sys.dont_write_bytecode = True  # the imports below leave no __pycache__ in the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_lifetime import end_with_parent  # noqa: E402

PACKAGE_DATA = 512
CHANNELS = 48
CHANNEL_RECORD = 80
SETTINGS_CHUNKS = 8  # 8 chunks of 512 bytes hold the 3840 bytes of 48 channel records
FAILED = -1000000000.0

# Expected payload lengths of the requests the program sends.
REQUEST_SIZES = {10: 1, 20: 1, 110: 1, 206: 1, 208: 1, 210: 1, 212: 1, 220: 152, 204: 8, 240: 1,
                 140: 1, 142: 1, 150: 96, 134: 8, 170: 1}

RELAY_BITMAP = bytes([0x05, 0x00, 0x00, 0x80])  # relays 1, 3 and 32
INPUT_BITMAP = bytes([0x21, 0x08])  # inputs 1, 6 and 12
ARCHIVE_RANGES = [(1, 1700000000, 1700003599), (2, 1699990000, 1699999999)]
JOURNAL_RANGE = (1700000000, 1700001269)


def channel_settings():
    """The 48 channels this recorder reports: (number, name, unit, on, min, max, digits, decimals)."""
    names = ["Темп. печи", "Тест", "№ Давление", "Ёмкость ёлки", "", "Уровень 1234567890"]
    units = ["°C", "%", "кПа", "м3/ч", "", "мм"]
    out = []
    for k in range(1, CHANNELS + 1):
        name = names[k - 1] if k <= len(names) else "Канал %d" % k
        unit = units[k - 1] if k <= len(units) else "мА"
        out.append((k, name, unit, 0 if k % 5 == 0 else 1, -50.5 + k, 100.25 * k, 4 + k % 3, k % 4))
    return out


def encode_text(text):
    """A name or unit as the recorder keeps it: UTF-8 in 25 zero-padded bytes."""
    raw = text.encode("utf-8")
    assert len(raw) <= 25, text
    return raw.ljust(25, b"\0")


def settings_block():
    block = bytearray()
    for num, name, unit, on, lo, hi, digits, decimals in channel_settings():
        rec = bytearray(CHANNEL_RECORD)
        rec[0] = num
        rec[1:26] = encode_text(name)
        rec[26:51] = encode_text(unit)
        rec[51] = on
        rec[52:56] = b"\xee" * 4  # bytes the program does not use
        struct.pack_into("<dd", rec, 56, lo, hi)
        rec[72] = digits
        rec[73] = decimals
        rec[74:80] = b"\xee" * 6
        block += rec
    return bytes(block.ljust(SETTINGS_CHUNKS * PACKAGE_DATA, b"\0"))


def channel_value(k, step):
    """Value of channel k (1-based) in the values reply whose test step is step."""
    if k == 2:
        return step / 10.0
    if k == 47:
        return FAILED
    if k == 48:
        return math.nan
    return k * 1.25 - 7.5


def frame(payload):
    assert 1 <= len(payload) <= 999
    return b"****" + b"%03d" % len(payload) + payload + b"++++\0\0"


def garbage(n):
    """Line noise: stray stars and a prefix whose length holds a letter, never ending in '*'."""
    unit = b"\x00\xa5**\r\n****1x2\x7f"
    return b"\x13" * (n % len(unit)) + unit * (n // len(unit))


class Transfer:
    """One file being sent: compressed once, then served package by package."""

    def __init__(self, data, not_ready):
        self.packed = zlib.compress(data)
        self.count = (len(self.packed) + PACKAGE_DATA - 1) // PACKAGE_DATA
        self.not_ready = not_ready

    def package(self, num):
        return self.packed[(num - 1) * PACKAGE_DATA:num * PACKAGE_DATA]


class Recorder:
    def __init__(self, opts):
        self.opts = opts
        self.lock = threading.Lock()
        self.step = 0  # test step of the next values reply
        self.values_replies = 0
        self.jumps = {}
        for j in opts.jump:
            at, by = j.split(":")
            self.jumps[int(at)] = int(by)
        self.not_ready = {"ranges": opts.not_ready, "time": opts.not_ready, "journal": opts.not_ready}
        self.transfers = {}  # "archive" / "journal" -> Transfer
        self.sent_packages = 0
        self.dropped = False
        self.wrong_sent = False
        self.log_file = open(opts.log, "a", encoding="utf-8") if opts.log else None
        self.batch = 8 if opts.pty else 15

    def log(self, text):
        if self.log_file:
            self.log_file.write(text + "\n")
            self.log_file.flush()

    # --- replies -------------------------------------------------------------

    def values(self):
        self.values_replies += 1
        if self.values_replies > 1:
            self.step = (self.step + self.jumps.get(self.values_replies, 1)) % 3601
        p = bytearray(432)
        p[0] = 11
        for k in range(1, CHANNELS + 1):
            struct.pack_into("<d", p, 8 + 8 * (k - 1), channel_value(k, self.step))
        p[392:396] = RELAY_BITMAP
        p[424:426] = INPUT_BITMAP
        return [bytes(p)]

    def settings(self):
        block = settings_block()
        out = []
        for i in range(SETTINGS_CHUNKS):
            out.append(bytes([21, 0, 0, 0]) + struct.pack("<i", SETTINGS_CHUNKS - i)
                       + block[i * PACKAGE_DATA:(i + 1) * PACKAGE_DATA])
        return out

    def serial(self):
        return [bytes([111]) + self.opts.serial.encode("ascii").ljust(25, b"\0")]

    def accepted(self, code):
        return [bytes([code, 0 if self.opts.refuse else 1, 0, 0])]

    def range_list(self):
        p = bytearray(392)
        p[0] = 209
        if self.not_ready["ranges"] > 0:
            self.not_ready["ranges"] -= 1
        else:
            struct.pack_into("<i", p, 4, len(ARCHIVE_RANGES))
            for i, (store, first, last) in enumerate(ARCHIVE_RANGES):
                struct.pack_into("<iii", p, 8 + 12 * i, store, first, last)
        return [bytes(p)]

    def interval(self, code, which, first, last):
        if self.not_ready[which] > 0:
            self.not_ready[which] -= 1
            first = last = -1
        return [bytes([code, 0, 0, 0]) + struct.pack("<ii", first, last)]

    def build(self, kind, code, payload):
        if not self.opts.refuse:
            path = self.opts.archive_file if kind == "archive" else self.opts.journal_file
            if path is None:
                return [bytes([code, 0, 0, 0])]
            with open(path, "rb") as f:
                self.transfers[kind] = Transfer(f.read(), self.opts.not_ready)
        return self.accepted(code)

    def packages(self, kind, codes, payload):
        """Frames answering a package request; None entries mark where a connection drops."""
        package, complete, wait = codes
        t = self.transfers.get(kind)
        if t is None:
            return [bytes([wait, 0, 0, 0])]
        if t.not_ready > 0:
            t.not_ready -= 1
            return [bytes([wait, 0, 0, 0])]
        last = struct.unpack_from("<i", payload, 4)[0]
        out = []
        num = last + 1
        while len(out) < self.batch and num <= t.count:
            label = num
            if num == self.opts.wrong_at and not self.wrong_sent:
                self.wrong_sent = True
                label = num + 1
            out.append(bytes([package, 0, 0, 0]) + struct.pack("<i", label) + t.package(num))
            self.sent_packages += 1
            if self.opts.drop_after and self.sent_packages == self.opts.drop_after and not self.dropped:
                self.dropped = True
                out.append(None)
                return out
            num += 1
        if len(out) < self.batch and num > t.count:
            out.append(bytes([complete, 0, 0, 0]))
        return out

    def cancel(self, kind, code):
        self.transfers.pop(kind, None)
        return [bytes([code, 0, 0, 0])]

    # --- requests ------------------------------------------------------------

    def check(self, code, payload):
        """Notes what a well-formed request of this code would not hold."""
        want = REQUEST_SIZES.get(code)
        if want is None:
            self.log("PROTOCOL unknown request code %d" % code)
            return
        if len(payload) != want:
            self.log("PROTOCOL request %d with %d payload bytes, not %d" % (code, len(payload), want))
            return
        reserved = []
        if code == 220:
            reserved = list(range(1, 4)) + list(range(16, 80)) + list(range(82, 100))
            if payload[80] > 1 or payload[81] > 1:
                self.log("PROTOCOL request 220 change flags %d %d" % (payload[80], payload[81]))
            if not 0 <= struct.unpack_from("<i", payload, 100)[0] <= CHANNELS:
                self.log("PROTOCOL request 220 channel count out of range")
        elif code == 150:
            reserved = [i for i in range(1, 96) if i not in range(4, 12) and i not in (76, 77)]
        elif code in (204, 134):
            reserved = [1, 2, 3]
        if any(payload[i] for i in reserved):
            self.log("PROTOCOL request %d with non-zero reserved bytes" % code)

    def describe(self, code, payload):
        text = "REQ %d" % code
        if code == 220 and len(payload) == 152:
            store, first, last = struct.unpack_from("<iii", payload, 4)
            count = struct.unpack_from("<i", payload, 100)[0]
            chans = ",".join(str(c) for c in payload[104:104 + max(0, min(count, CHANNELS))])
            text += " store=%d from=%d to=%d changed=%d,%d channels=%s" % (
                store, first, last, payload[80], payload[81], chans)
        elif code == 150 and len(payload) == 96:
            first, last = struct.unpack_from("<ii", payload, 4)
            text += " from=%d to=%d changed=%d,%d" % (first, last, payload[76], payload[77])
        elif code in (204, 134) and len(payload) == 8:
            text += " last=%d" % struct.unpack_from("<i", payload, 4)[0]
        return text

    def answer(self, payload):
        code = payload[0]
        with self.lock:
            self.check(code, payload)
            self.log(self.describe(code, payload))
            if code == 10:
                return self.values()
            if code == 20:
                return self.settings()
            if code == 110:
                return self.serial()
            if code in (206, 210, 140):
                return self.accepted(code + 1)
            if code == 208:
                return self.range_list()
            if code == 212:
                return self.interval(213, "time", ARCHIVE_RANGES[0][1], ARCHIVE_RANGES[0][2])
            if code == 142:
                return self.interval(143, "journal", *JOURNAL_RANGE)
            if code == 220:
                return self.build("archive", 221, payload)
            if code == 150:
                return self.build("journal", 151, payload)
            if code == 204 and len(payload) >= 8:
                return self.packages("archive", (201, 202, 203), payload)
            if code == 134 and len(payload) >= 8:
                return self.packages("journal", (131, 132, 133), payload)
            if code == 240:
                return self.cancel("archive", 241)
            if code == 170:
                return self.cancel("journal", 171)
            return []

    def wire(self, payloads):
        """The bytes of a reply, cut where a connection is to be dropped."""
        chunks = []
        data = b""
        for p in payloads:
            if p is None:
                chunks.append(data)
                return chunks, True
            data += garbage(self.opts.garbage) + frame(p)
        chunks.append(data)
        return chunks, False


def take_request(held, log):
    """Takes the first complete request from held: (payload or None, rest)."""
    while True:
        start = held.find(b"****")
        if start < 0:
            return None, held[-3:]
        if start > 0:
            log("PROTOCOL %d bytes before a request prefix" % start)
            held = held[start:]
        if len(held) < 7:
            return None, held
        digits = held[4:7]
        if not digits.isdigit() or int(digits) == 0:
            log("PROTOCOL request length field %r" % digits)
            held = held[7:]
            continue
        n = int(digits)
        if len(held) < n + 13:
            return None, held
        if held[7 + n:11 + n] != b"++++":
            log("PROTOCOL request without ++++ after its payload")
            held = held[7:]
            continue
        if held[11 + n:13 + n] != b"\0\0":
            log("PROTOCOL request not closed by two zero bytes")
        return held[7:7 + n], held[13 + n:]


def write_all(write, data, pieces):
    if not pieces:
        write(data)
        return
    for i in range(0, len(data), pieces):
        write(data[i:i + pieces])
        time.sleep(0.002)


def answer_requests(rec, held, write):
    """Answers every whole request in `held` through `write`; returns the bytes left
    over and whether the connection is to be dropped now."""
    while True:
        payload, held = take_request(held, rec.log)
        if payload is None:
            return held, False
        chunks, drop = rec.wire(rec.answer(payload))
        for c in chunks:
            write_all(write, c, rec.opts.pieces)
        if drop:
            return held, True


def serve_connection(rec, conn):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    held = b""
    try:
        while True:
            data = conn.recv(4096)
            if not data:
                return
            held, drop = answer_requests(rec, held + data, conn.sendall)
            if drop:
                rec.log("DROP")
                conn.shutdown(socket.SHUT_RDWR)
                return
    except OSError:
        pass
    finally:
        conn.close()


def serve_tcp(rec, port):
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(8)
    print("LISTEN 127.0.0.1:%d" % srv.getsockname()[1], flush=True)
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve_connection, args=(rec, conn), daemon=True).start()


def serve_pty(rec):
    master, slave = os.openpty()
    tty.setraw(slave)
    print("PTY", os.ttyname(slave), flush=True)

    def write(data):
        view = memoryview(data)
        while view:
            select.select([], [master], [])
            view = view[os.write(master, view):]

    held = b""
    while True:
        ready, _, _ = select.select([master], [], [], 1.0)
        if not ready:
            continue
        try:
            held += os.read(master, 4096)
        except OSError:  # nobody holds the line open at the moment
            time.sleep(0.05)
            continue
        drop = True
        while drop:  # a line is never dropped: answer on
            held, drop = answer_requests(rec, held, write)


def main():
    ap = argparse.ArgumentParser(description="A recorder speaking the service protocol.")
    where = ap.add_mutually_exclusive_group(required=True)
    where.add_argument("--port", type=int)
    where.add_argument("--pty", action="store_true")
    ap.add_argument("--serial", default="4837001")
    ap.add_argument("--archive-file")
    ap.add_argument("--journal-file")
    ap.add_argument("--not-ready", type=int, default=1)
    ap.add_argument("--garbage", type=int, default=0)
    ap.add_argument("--pieces", type=int, default=0)
    ap.add_argument("--drop-after", type=int, default=0)
    ap.add_argument("--wrong-at", type=int, default=0)
    ap.add_argument("--jump", action="append", default=[])
    ap.add_argument("--refuse", action="store_true")
    ap.add_argument("--log")
    opts = ap.parse_args()
    rec = Recorder(opts)
    try:
        if opts.pty:
            serve_pty(rec)
        else:
            serve_tcp(rec, opts.port)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    end_with_parent()
    main()
