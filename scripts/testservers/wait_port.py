#!/usr/bin/python3
"""wait_port.py PORT: wait up to 5 s until 127.0.0.1:PORT accepts a connection; exit 1 if not."""
import socket
import sys
import time

port = int(sys.argv[1])
deadline = time.monotonic() + 5
while time.monotonic() < deadline:
    try:
        socket.create_connection(("127.0.0.1", port), 0.2).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
