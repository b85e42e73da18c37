#!/usr/bin/python3
"""A Modbus RTU recorder for tests on a pseudo-terminal it creates itself.

Prints "PORT <slave path>" once ready; the program under test opens that path.
Answers a read of 42 holding registers from 256 (function 3) with the counts 1..9,
the serial number 654321 and a date text, and the fixed 14-byte values request with
42 registers: channel k (from 0) is 10*(k+1) + k/4, low word first, each word high
byte first. Requests to another address than ADDRESS (default 1) get no answer.

Usage: modbus_rtu_peer.py [ADDRESS]
"""
import os
import select
import struct
import sys
import tty

sys.dont_write_bytecode = True  # the imports below leave no __pycache__ in the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_lifetime import end_with_parent  # noqa: E402

VALUES_REQUEST = bytes([0x2A] * 4 + [0x30, 0x30, 0x31, 0x0A] + [0x2B] * 4 + [0, 0])


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def with_crc(frame):
    c = crc16(frame)
    return frame + bytes([c & 0xFF, c >> 8])


def info_reply(address):
    data = bytearray(84)
    for i in range(9):
        struct.pack_into(">H", data, 2 * i, i + 1)
    data[32:40] = b"654321\0\0"
    data[64:82] = b"01.02.24 03:04:05\0"
    return with_crc(bytes([address, 3, 84]) + bytes(data))


def values_reply(address):
    data = bytearray(84)
    for k in range(21):
        bits = struct.unpack("<I", struct.pack("<f", 10.0 * (k + 1) + k / 4.0))[0]
        struct.pack_into(">HH", data, 4 * k, bits & 0xFFFF, bits >> 16)
    return with_crc(bytes([address, 3, 84]) + bytes(data))


def main():
    address = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    master, slave = os.openpty()
    tty.setraw(slave)
    print("PORT", os.ttyname(slave), flush=True)
    held = b""
    while True:
        ready, _, _ = select.select([master], [], [], 1.0)
        if not ready:
            continue
        held += os.read(master, 512)
        while True:
            if held[:14] == VALUES_REQUEST:
                held = held[14:]
                os.write(master, values_reply(1))
            elif len(held) >= 8 and held[1] == 3 and crc16(held[:6]) == held[6] | (held[7] << 8):
                req, held = held[:8], held[8:]
                first, count = struct.unpack(">HH", req[2:6])
                if req[0] == address and first == 256 and count == 42:
                    os.write(master, info_reply(req[0]))
            elif len(held) >= 14:
                held = held[1:]
            else:
                break


if __name__ == "__main__":
    end_with_parent()
    main()
