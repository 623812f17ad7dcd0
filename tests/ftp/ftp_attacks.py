# Hostile clients against the console's FTP server: python3 ftp_attacks.py PORT USER PASSWORD
# CONSOLE_PARENT STREAMS. Each case checks the reply codes; the caller checks that nothing was written.
import ftplib
import io
import os
import random
import socket
import sys
import time

port, user, password, root, streams = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])


def raw():
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    f = s.makefile("rb")
    assert f.readline().startswith(b"220")
    return s, f


def ask(s, f, line):
    s.sendall(line + b"\r\n")
    reply = f.readline()
    while len(reply) > 3 and reply[3:4] == b"-":
        reply = f.readline()
    return reply.decode("latin-1")


def expect(reply, code, what):
    assert reply.startswith(code), "%s: %r" % (what, reply)


def logged_in():
    s, f = raw()
    expect(ask(s, f, b"USER " + user.encode()), "331", "USER")
    expect(ask(s, f, b"PASS " + password.encode()), "230", "PASS")
    return s, f


# Commands before login, no login, wrong passwords: 530, and the third failure closes the connection.
s, f = raw()
for line in (b"PWD", b"LIST", b"RETR /mass/x", b"STOR /mass/x", b"CWD /mc0", b"DELE /mass/x", b"PASV"):
    expect(ask(s, f, line), "530", line)
expect(ask(s, f, b"PASS " + password.encode()), "503", "PASS without USER")
started = time.monotonic()
for attempt in range(2):
    expect(ask(s, f, b"USER " + user.encode()), "331", "USER")
    expect(ask(s, f, b"PASS wrong"), "530", "a wrong password")
assert time.monotonic() - started >= 1.5, "failed logins are not slowed"
expect(ask(s, f, b"USER " + user.encode()), "331", "USER")
expect(ask(s, f, b"PASS " + password[:-1].encode()), "421", "the third failure")
assert f.readline() == b"", "the connection stays open after three failures"
s.close()
s, f = raw()
expect(ask(s, f, b"USER someone"), "331", "another user")
expect(ask(s, f, b"PASS " + password.encode()), "530", "the right password for another user")
s.close()

# Over-long lines: 500 and the connection closed.
s, f = raw()
s.sendall(b"USER " + b"A" * 5000 + b"\r\n")
expect(f.readline().decode(), "500", "a long line")
assert f.readline() == b""
s.close()

# Paths with "..", links out of the device, control bytes, PORT elsewhere.
s, f = logged_in()
for line in (b"RETR ../../../etc/passwd", b"CWD /..", b"RETR /mass/../../console.ini", b"LIST /../..",
             b"STOR /../mc0/x", b"MKD ../x", b"SIZE /mass/../../../etc/passwd", b"RETR /mc0:/x",
             b"RETR /mass/link-out", b"RETR /mass/link-dir/passwd", b"STOR /mass/link-dir/new",
             b"DELE /mass/link-out", b"CWD /mass/link-dir", b"RETR /nowhere/x"):
    expect(ask(s, f, line), "550", line)
for line in (b"RETR /mass/a\x01b", b"MKD /mass/x\x7fy", b"STOR /mass/x\x00y", b"CWD /mass\rx"):
    expect(ask(s, f, line), "501", line)
for line in (b"PORT 10,0,0,1,200,10", b"PORT 127,0,0,2,200,10", b"EPRT |1|192.168.1.1|5000|",
             b"PORT 127,0,0,1,0,21", b"EPRT |2|::1|5000|"):
    expect(ask(s, f, line), "504", line)
for line in (b"PORT 1,2,3", b"PORT 300,0,0,1,1,1", b"EPRT |1|127.0.0.1|x|", b"EPRT x", b"REST -5", b"REST abc"):
    expect(ask(s, f, line), "501", line)
expect(ask(s, f, b"RNTO /mass/x"), "503", "RNTO without RNFR")
expect(ask(s, f, b"XYZZY"), "502", "an unknown command")
expect(ask(s, f, b"NOOP"), "200", "still answering")
s.close()

# A client cut off mid-upload (its connections reset) leaves the old file, on a card and on USB.
for path, host in (("/mc0/SYS-CONF/old.txt", None), ("/mass/old.txt", os.path.join(root, "console", "mass", "old.txt"))):
    s, f = logged_in()
    reply = ask(s, f, b"EPSV")
    expect(reply, "229", "EPSV")
    data_port = int(reply.split("|||")[1].split("|")[0])
    d = socket.create_connection(("127.0.0.1", data_port))
    s.sendall(b"STOR " + path.encode() + b"\r\n")
    expect(f.readline().decode(), "150", "STOR")
    d.sendall(b"NEW" * 100000)
    time.sleep(0.2)
    for sock in (d, s):
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        sock.close()
    time.sleep(0.3)
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=30)
    ftp.login(user, password)
    got = io.BytesIO()
    ftp.retrbinary("RETR " + path, got.write)
    assert got.getvalue() == b"the old file\n", (path, got.getvalue()[:40])
    names = ftp.nlst(os.path.dirname(path))
    assert all(not name.startswith(".kelp-ftp") for name in names), names
    ftp.quit()

# Random byte streams: whatever they hold, the server answers the next client.
rng = random.Random(20261216)
for i in range(streams):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    size = rng.choice((1, 16, 200, 1500, 5000))
    junk = bytes(rng.getrandbits(8) for _ in range(size))
    if rng.random() < 0.5:
        junk = b"\r\n".join(junk[j:j + 40] for j in range(0, len(junk), 40))
    try:
        s.sendall(junk)
        s.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    s.close()
    if i % 100 == 99:
        s, f = logged_in()
        expect(ask(s, f, b"NOOP"), "200", "after %d streams" % (i + 1))
        s.close()
# A cap on connections: past 64 at once, 421 (a connection of the cases above may still be closing).
time.sleep(0.5)
held = []
refused = 0
for i in range(70):
    c = socket.create_connection(("127.0.0.1", port), timeout=30)
    greeting = c.makefile("rb").readline()
    if greeting.startswith(b"421"):
        refused += 1
    held.append(c)
assert 6 <= refused <= 8, "%d of 70 connections refused" % refused
for c in held:
    c.close()
time.sleep(0.5)

# An idle client is timed out (the console is set to 2 s): 421, then the connection closes.
s, f = logged_in()
time.sleep(3.5)
expect(f.readline().decode(), "421", "an idle client")
assert f.readline() == b""
s.close()
s, f = logged_in()
expect(ask(s, f, b"NOOP"), "200", "still answering")
s.close()
print("ok")
