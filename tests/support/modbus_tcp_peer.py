#!/usr/bin/python3
"""A Modbus TCP server for tests, standing in for a recorder's holding registers.

Registers 256..264 hold the counts 1..9; the 25 registers from 272 hold a
49-character text whose characters 1..6 are the serial number 123456 and whose
characters 33..49 are the date text 13.12.26 05:06:07; channel k (from 0) is the
float 10*(k+1) + k/4 in registers 512+2k (low word) and 512+2k+1 (high word).

Usage: modbus_tcp_peer.py PORT   (0: any free port). Prints "PORT <n>" once it listens.
"""
import asyncio
import os
import struct
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusTcpServer

sys.dont_write_bytecode = True  # the imports below leave no __pycache__ in the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_lifetime import end_with_parent  # noqa: E402


def registers():
    regs = [0] * 700
    for i in range(9):
        regs[256 + i] = i + 1
    text = b"123456" + b"\0" * 26 + b"13.12.26 05:06:07" + b"\0"
    for i in range(25):
        regs[272 + i] = (text[2 * i] << 8) | text[2 * i + 1]
    for k in range(48):
        bits = struct.unpack("<I", struct.pack("<f", 10.0 * (k + 1) + k / 4.0))[0]
        regs[512 + 2 * k] = bits & 0xFFFF
        regs[512 + 2 * k + 1] = bits >> 16
    return regs


async def main(port):
    store = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, registers()), zero_mode=True)
    context = ModbusServerContext(slaves=store, single=True)
    server = ModbusTcpServer(context, address=("127.0.0.1", port), allow_reuse_address=True)
    task = asyncio.ensure_future(server.serve_forever())
    await server.serving
    print("PORT", server.server.sockets[0].getsockname()[1], flush=True)
    await task


if __name__ == "__main__":
    end_with_parent()
    asyncio.run(main(int(sys.argv[1]) if len(sys.argv) > 1 else 0))
