"""The instrument's end of a serial line: a host socket behind an emulated
device, written at the pace of a UART (neither device paces by itself), with
everything the guest sends back kept.

The 16550's socket speaks telnet, so that a break can be sent: bytes 0xFF go
doubled, and the negotiation QEMU sends is taken out of what comes back.
"""

import threading
import time

from . import unix
from .failed import Failed

IAC, BREAK = 0xFF, 0xF3
# Start bit, 8 data bits, stop bit.
BITS_PER_BYTE = 10


class Line:
    def __init__(self, path, telnet=False, limit=30):
        self.telnet = telnet
        self.sock = unix.connect(path, limit, "the device's socket")
        self.received = bytearray()
        self.lock = threading.Lock()
        self.cut = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        state = None
        while True:
            try:
                data = self.sock.recv(4096)
            except OSError:
                data = b''
            if not data:
                self.cut = True
                return
            kept = bytearray()
            for byte in data:
                if not self.telnet:
                    kept.append(byte)
                elif state is None:
                    if byte == IAC:
                        state = 'iac'
                    else:
                        kept.append(byte)
                elif state == 'iac':
                    if byte == IAC:
                        kept.append(byte)
                        state = None
                    elif byte in (0xFB, 0xFC, 0xFD, 0xFE):
                        state = 'option'
                    elif byte == 0xFA:
                        state = 'sub'
                    else:
                        state = None
                elif state == 'option':
                    state = None
                elif state == 'sub':
                    if byte == IAC:
                        state = 'sub-iac'
                elif state == 'sub-iac':
                    state = None if byte == 0xF0 else 'sub'
            with self.lock:
                self.received += kept

    def take_received(self):
        with self.lock:
            data = bytes(self.received)
            self.received.clear()
        return data

    def wait_received(self, wanted, limit, what):
        """Waits until the guest has sent the bytes wanted; returns them and what came before."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            with self.lock:
                if wanted in self.received:
                    data = bytes(self.received)
                    self.received.clear()
                    return data
            time.sleep(0.02)
        raise Failed(f'waited {limit} s for {what}; the line carried {bytes(self.received)!r}')

    def send(self, data, baud):
        """Writes data at the pace of a UART at baud; returns the count of
        bytes written."""
        per_second = baud / BITS_PER_BYTE
        # A UART that fell behind (this thread slept late) does not catch up
        # faster than its rate: at most 5 ms of bytes go at once.
        most = max(1, int(per_second * 0.005))
        started = time.monotonic()
        done = 0
        while done < len(data):
            now = time.monotonic()
            due = int((now - started) * per_second) + 1
            if due - done > most:
                started = now - done / per_second
                due = done + most
            if due <= done:
                time.sleep(min(0.01, (done + 1 - due) / per_second))
                continue
            piece = data[done:min(due, len(data))]
            done += len(piece)
            if self.telnet:
                piece = piece.replace(b'\xff', b'\xff\xff')
            # The device takes bytes only while it has room: a blocked write
            # here is the guest not keeping up, and no byte is lost by it.
            self.sock.sendall(piece)
        return done

    def send_break(self):
        if not self.telnet:
            raise Failed('a break needs the telnet framing')
        self.sock.sendall(bytes([IAC, BREAK]))

    def close(self):
        self.sock.close()
