#!/usr/bin/env python3
"""A scripted HTTP proxy for the link tests.

    scripted_proxy.py PORT_FILE LOG_FILE REPLY...

Listens on 127.0.0.1 (ephemeral port, written to PORT_FILE), accepts one
connection and answers each CONNECT request with the next REPLY. "CHECKNTLM:user:domain:password:challenge;REPLY" first checks
the request's NTLM answer to that challenge (base64) and answers 403 when it
does not hold. A reply is
sent as it is after "\\r\\n" escapes are expanded; "||" splits it into pieces
sent 100 ms apart. Special replies: "CLOSE" closes the connection at once,
"TUNNEL:<text>" sends <text> and then echoes every byte that arrives, a
piece "<CLOSE>" closes the connection in the middle of a reply, and a piece
"<WAIT:PATH>" holds the reply until the file PATH exists (the test decides
when the answer goes). After
the last reply the proxy waits for the peer to close. Every request header it
read is appended to LOG_FILE, one per line with "\\r\\n" escaped, so the test
can check the credentials it got.
"""
import os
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


def ntlm_answer_holds(request, user, domain, password, challenge_b64):
    """Checks the NTLMv2 answer in the request against the challenge it got,
    with the hashes of python3-ntlm-auth."""
    import base64
    import hashlib
    import hmac
    import re
    import struct
    from ntlm_auth.compute_hash import _ntowfv2
    found = re.search(rb"Proxy-Authorization: NTLM (\S+)", request)
    if not found:
        return False
    msg = base64.b64decode(found.group(1))
    if msg[:8] != b"NTLMSSP\0" or struct.unpack_from("<I", msg, 8)[0] != 3:
        return False

    def field(at):
        n, _, off = struct.unpack_from("<HHI", msg, at)
        return msg[off:off + n]

    nt, name = field(20), field(36).decode("utf-16-le")
    server_challenge = base64.b64decode(challenge_b64)[24:32]
    key = _ntowfv2(user, password, domain)
    proof = hmac.new(key, server_challenge + nt[16:], hashlib.md5).digest()
    return name == user and proof == nt[:16]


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
        if reply.startswith("CHECKNTLM:"):
            check, _, reply = reply[len("CHECKNTLM:"):].partition(";")
            user, domain, rest = check.split(":", 2)
            password, challenge = rest.rsplit(":", 1)
            if not ntlm_answer_holds(request, user, domain, password, challenge):
                reply = "HTTP/1.1 403 Forbidden\\r\\nContent-Length: 0\\r\\n\\r\\n"
        tunnel = reply.startswith("TUNNEL:")
        for i, piece in enumerate(reply[len("TUNNEL:") if tunnel else 0:].split("||")):
            if i:
                time.sleep(0.1)
            if piece == "<CLOSE>":
                conn.close()
                return
            if piece.startswith("<WAIT:") and piece.endswith(">"):
                while not os.path.exists(piece[len("<WAIT:"):-1]):
                    time.sleep(0.02)
                continue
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
