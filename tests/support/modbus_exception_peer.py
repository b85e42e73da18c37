#!/usr/bin/python3
"""A Modbus TCP gateway whose recorder is off, for tests: it refuses reads with
exception 11 (target device failed to respond).

Usage: modbus_exception_peer.py all|values
  all     every read is refused;
  values  the device information (registers below 512, as modbus_tcp_peer.py holds
          them) is served, reads from register 512 on are refused.
Prints "PORT <n>" once it listens on the loopback, then "REQUESTS <count>" after
every request it got.
"""
import os
import socket
import struct
import sys
import threading

sys.dont_write_bytecode = True  # the imports below leave no __pycache__ in the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modbus_tcp_peer import registers  # noqa: E402
from peer_lifetime import end_with_parent  # noqa: E402

REGS = registers()
lock = threading.Lock()
count = 0


def recv_exactly(conn, n):
    data = b""
    while len(data) < n:
        piece = conn.recv(n - len(data))
        if not piece:
            return None
        data += piece
    return data


def serve(conn, refuse_all):
    global count
    with conn:
        while True:
            q = recv_exactly(conn, 12)
            if q is None:
                return
            tid, _, _, unit, function, first, n = struct.unpack(">HHHBBHH", q)
            with lock:
                count += 1
                print("REQUESTS", count, flush=True)
            if refuse_all or function != 3 or first >= 512 or first + n > len(REGS):
                conn.sendall(struct.pack(">HHHBBB", tid, 0, 3, unit, function | 0x80, 0x0B))
                continue
            data = b"".join(struct.pack(">H", r) for r in REGS[first:first + n])
            conn.sendall(struct.pack(">HHHBBB", tid, 0, 3 + len(data), unit, function, len(data)) + data)


def main(mode):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print("PORT", server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, mode == "all"), daemon=True).start()


if __name__ == "__main__":
    end_with_parent()
    main(sys.argv[1] if len(sys.argv) > 1 else "all")
