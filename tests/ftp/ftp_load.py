# Many clients at once for a while: python3 ftp_load.py PORT USER PASSWORD CONSOLE_PARENT CLIENTS SECONDS.
# Each client uploads files of its own (on USB storage and on card 0) and downloads them and a shared
# file again and again; every byte must come back as it went, nothing lost or mixed.
import ftplib
import hashlib
import io
import os
import sys
import threading
import time

port, user, password, root = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
clients, seconds = int(sys.argv[5]), float(sys.argv[6])
shared = open(os.path.join(root, "console", "mass", "shared.bin"), "rb").read()
failures = []
counts = [0] * clients
deadline = time.monotonic() + seconds


def client(number):
    try:
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", port, timeout=120)
        ftp.login(user, password)
        round_ = 0
        while time.monotonic() < deadline:
            body = hashlib.sha256(b"%d-%d" % (number, round_)).digest() * (50 + (number * 37 + round_) % 3000)
            place = "/mass/c%02d.bin" % number if round_ % 2 == 0 else "/mc0/c%02d.bin" % number
            ftp.storbinary("STOR " + place, io.BytesIO(body))
            got = io.BytesIO()
            ftp.retrbinary("RETR " + place, got.write)
            if got.getvalue() != body:
                failures.append("client %d round %d: %s came back different" % (number, round_, place))
                return
            got = io.BytesIO()
            ftp.retrbinary("RETR /mass/shared.bin", got.write)
            if got.getvalue() != shared:
                failures.append("client %d round %d: the shared file came back different" % (number, round_))
                return
            round_ += 1
            counts[number] = round_
        ftp.quit()
    except Exception as error:  # noqa: BLE001 - every failure is reported
        failures.append("client %d: %r" % (number, error))


threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
if failures:
    print("\n".join(failures[:20]))
    sys.exit(1)
if min(counts) == 0:
    print("a client finished no round: %s" % counts)
    sys.exit(1)
print("ok %d rounds" % sum(counts))
