#!/usr/bin/env python3
"""A scripted HTTP proxy for the link tests.

    scripted_proxy.py PORT_FILE LOG_FILE REPLY...

Listens on 127.0.0.1 (ephemeral port, written to PORT_FILE), accepts one
connection and answers each CONNECT request with the next REPLY. A reply is
sent as it is after "\\r\\n" escapes are expanded; "||" splits it into pieces
sent 100 ms apart. Special replies: "CLOSE" closes the connection at once,
"TUNNEL:<text>" sends <text> and then echoes every byte that arrives, and a
piece "<CLOSE>" closes the connection in the middle of a reply. After
the last reply the proxy waits for the peer to close. Every request header it
read is appended to LOG_FILE, one per line with "\\r\\n" escaped, so the test
can check the credentials it got.
"""
import socket
import sys
import time


def expand(text):
    return text.replace("\\r", "\r").replace("\\n", "\n").encode("latin-1")


def read_request(conn, pending):
    while b"\r\n\r\n" not in pending:
        chunk = conn.recv(65536)
        if not chunk:
            return None, pending
        pending += chunk
    head, _, rest = pending.partition(b"\r\n\r\n")
    return head + b"\r\n\r\n", rest


def echo(conn, pending):
    if pending:
        conn.sendall(pending)
    while True:
        chunk = conn.recv(65536)
        if not chunk:
            return
        conn.sendall(chunk)


def main():
    port_file, log_file, replies = sys.argv[1], sys.argv[2], sys.argv[3:]
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    import os
    os.replace(port_file + ".tmp", port_file)
    conn, _ = server.accept()
    pending = b""
    for reply in replies:
        request, pending = read_request(conn, pending)
        if request is None:
            return
        with open(log_file, "a") as log:
            log.write(request.decode("latin-1").replace("\r", "\\r").replace("\n", "\\n") + "\n")
        if reply == "CLOSE":
            conn.close()
            return
        tunnel = reply.startswith("TUNNEL:")
        for i, piece in enumerate(reply[len("TUNNEL:") if tunnel else 0:].split("||")):
            if i:
                time.sleep(0.1)
            if piece == "<CLOSE>":
                conn.close()
                return
            conn.sendall(expand(piece))
        if tunnel:
            echo(conn, pending)
            return
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


if __name__ == "__main__":
    main()
