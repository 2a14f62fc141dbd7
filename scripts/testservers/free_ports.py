#!/usr/bin/python3
"""Print N free TCP ports on 127.0.0.1, one per line (all bound at once, so they differ)."""
import socket
import sys

count = int(sys.argv[1]) if len(sys.argv) > 1 else 1
held = []
for _ in range(count):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
for s in held:
    print(s.getsockname()[1])
for s in held:
    s.close()
