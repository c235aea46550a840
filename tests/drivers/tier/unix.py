"""Connecting to the unix sockets QEMU serves: it may not have made one yet."""

import socket
import time

from .failed import Failed


def connect(path, limit, what):
    deadline = time.monotonic() + limit
    while True:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
            return sock
        except OSError:
            sock.close()
            if time.monotonic() > deadline:
                raise Failed(f'{what} ({path}) did not open within {limit} s')
            time.sleep(0.1)
