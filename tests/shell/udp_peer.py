#!/usr/bin/python3
"""A remote tool on loopback that talks to the debugger's UDP run-control channel.

Usage: udp_peer.py <channel port>. Prints "ready <own port>", then reads one step a line from stdin and
prints one line for it:
  request <letter> <length> [reply port] [wait ms]   a request from 127.0.0.1 ("own" port by default),
                                                     sent again every 300 ms of the wait
  from2 <letter>                                     the same request from 127.0.0.2
  raw <hex or ->                                     any bytes ("-": an empty datagram)
  flood <count>                                      datagrams of every awkward size, no waiting
Each step but flood answers "reply <hex>" for the datagram that came back, or "none".
"""
import random
import socket
import sys

channel = int(sys.argv[1])
main = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
main.bind(("127.0.0.1", 0))
other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
other.bind(("127.0.0.2", 0))
own = main.getsockname()[1]


def request(letter, length, reply_port):
    b = bytearray([0x55] * length)
    b[0:8] = bytes([0xAB, 0x55, reply_port & 0xFF, reply_port >> 8, 16, 2, ord("M"), ord(letter)])
    return bytes(b)


def reply(wait_ms, sock=main):
    sock.settimeout(wait_ms / 1000)
    try:
        return "reply " + sock.recv(4096).hex().upper()
    except socket.timeout:
        return "none"


print("ready", own, flush=True)
for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == "request":
        port = own if len(w) < 4 or w[3] == "own" else int(w[3])
        # Sent again every 300 ms of a longer wait, as a tool does when the network drops a datagram.
        for attempt in range(max(1, (int(w[4]) if len(w) > 4 else 300) // 300)):
            main.sendto(request(w[1], int(w[2]), port), ("127.0.0.1", channel))
            answer = reply(300)
            if answer != "none":
                break
        print(answer, flush=True)
    elif w[0] == "from2":
        other.sendto(request(w[1], 8, other.getsockname()[1]), ("127.0.0.1", channel))
        print(reply(300, other), flush=True)
    elif w[0] == "raw":
        main.sendto(b"" if w[1] == "-" else bytes.fromhex(w[1]), ("127.0.0.1", channel))
        print(reply(300), flush=True)
    elif w[0] == "flood":
        rng = random.Random(18)
        for i in range(int(w[1])):
            size = rng.choice([0, 1, 7, 8, 9, 40, 1536, 1537, 9000])
            data = bytes(rng.randrange(256) for _ in range(size))
            if size >= 8 and i % 2:
                data = request("G", size, 0)  # well formed but to reply port 0
            try:
                main.sendto(data, ("127.0.0.1", channel))
            except OSError:
                pass  # a full queue drops it, as the network may
        print("sent", flush=True)
