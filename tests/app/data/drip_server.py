#!/usr/bin/env python3
"""A loopback http server for tests, of its own process. It prints its port on the first line of its
output, answers each connection on a thread of its own, and ends by itself after LIFETIME seconds.

  /drip-headers/...  a status line, then one header line every 0.5 s; the headers never end
  /drip-body/...     complete headers announcing a megabyte, then one byte every 0.25 s
  /drip-bursts/...   complete headers announcing a megabyte, then 860 bytes every 5.5 s
  /<name>            the file <name> of the folder given as the first argument, else 404
"""
import os
import socket
import sys
import threading
import time

LIFETIME = 120


def read_request(client):
    request = b""
    while b"\r\n\r\n" not in request:
        data = client.recv(4096)
        if not data:
            return None
        request += data
    return request.split(b"\r\n", 1)[0].decode("latin-1")


def drip(client, head, piece, pause):
    client.sendall(head)
    while True:
        time.sleep(pause)
        client.sendall(piece)


def answer(client, folder):
    try:
        line = read_request(client)
        if line is None:
            return
        path = line.split(" ")[1]
        if path.startswith("/drip-headers/"):
            drip(client, b"HTTP/1.1 200 OK\r\n", b"X-Drip: more\r\n", 0.5)
        elif path.startswith("/drip-body/"):
            drip(client, b"HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n", b"x", 0.25)
        elif path.startswith("/drip-bursts/"):
            drip(client, b"HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n", b"x" * 860, 5.5)
        else:
            name = os.path.join(folder, os.path.basename(path))
            if os.path.isfile(name):
                with open(name, "rb") as f:
                    body = f.read()
                client.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
            else:
                client.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    except OSError:
        pass  # the client left
    finally:
        client.close()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    deadline = time.monotonic() + LIFETIME
    while time.monotonic() < deadline:
        listener.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            client, _ = listener.accept()
        except socket.timeout:
            break
        threading.Thread(target=answer, args=(client, folder), daemon=True).start()
    os._exit(0)


if __name__ == "__main__":
    main()
