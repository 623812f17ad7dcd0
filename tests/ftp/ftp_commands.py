# Every command the console's FTP server takes, through Python's ftplib: python3 ftp_commands.py PORT
# USER PASSWORD CONSOLE_PARENT. Checks replies and, on the host, the files the console folder holds.
import ftplib
import io
import os
import sys

port, user, password, root = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
console = os.path.join(root, "console")
payload = bytes(range(256)) * 300 + b"end"

ftp = ftplib.FTP()
ftp.connect("127.0.0.1", port, timeout=30)
assert ftp.login(user, password).startswith("230")
assert ftp.sendcmd("SYST").startswith("215")
feat = ftp.sendcmd("FEAT")
for feature in ("MLST", "SIZE", "MDTM", "REST STREAM", "EPSV", "UTF8"):
    assert feature in feat, feat
assert ftp.sendcmd("OPTS UTF8 ON").startswith("200")
assert ftp.pwd() == "/"
assert sorted(ftp.nlst()) == ["cdfs", "hdd0", "mass", "mc0", "mc1"], ftp.nlst()
for cmd, code in (("TYPE I", "200"), ("TYPE A", "200"), ("MODE S", "200"), ("STRU F", "200"),
                  ("MODE B", "504"), ("STRU R", "504"), ("NOOP", "200"), ("ABOR", "226")):
    try:
        reply = ftp.sendcmd(cmd)
    except ftplib.Error as error:
        reply = str(error)
    assert reply.startswith(code), (cmd, reply)

# USB storage: STOR, RETR, APPE, REST, SIZE, MDTM, MLST, MLSD, LIST, RNFR/RNTO, DELE, MKD, RMD, CWD, CDUP.
ftp.cwd("/mass")
assert ftp.pwd() == "/mass"
assert ftp.storbinary("STOR data.bin", io.BytesIO(payload)).startswith("226")
assert open(os.path.join(console, "mass", "data.bin"), "rb").read() == payload
got = io.BytesIO()
ftp.retrbinary("RETR data.bin", got.write)
assert got.getvalue() == payload
got = io.BytesIO()
ftp.retrbinary("RETR data.bin", got.write, rest=1000)
assert got.getvalue() == payload[1000:]
assert ftp.size("data.bin") == len(payload)
assert ftp.sendcmd("MDTM data.bin").startswith("213 ")
assert "type=file;size=%d;" % len(payload) in ftp.sendcmd("MLST data.bin")
ftp.storbinary("APPE data.bin", io.BytesIO(b"more"))
assert open(os.path.join(console, "mass", "data.bin"), "rb").read() == payload + b"more"
# A restarted upload keeps the old file's first bytes.
ftp.storbinary("STOR data.bin", io.BytesIO(b"XYZ"), rest=10)
assert open(os.path.join(console, "mass", "data.bin"), "rb").read() == payload[:10] + b"XYZ"
assert ftp.mkd("sub") == "/mass/sub"
ftp.cwd("sub")
ftp.sendcmd("CDUP")
assert ftp.pwd() == "/mass"
facts = dict(ftp.mlsd())
assert facts["sub"]["type"] == "dir" and facts["data.bin"]["size"] == "13", facts
lines = []
ftp.retrlines("LIST", lines.append)
assert any(line.startswith("d") and line.endswith(" sub") for line in lines), lines
ftp.rename("data.bin", "sub/moved.bin")
assert os.path.exists(os.path.join(console, "mass", "sub", "moved.bin"))
ftp.delete("sub/moved.bin")
ftp.rmd("sub")
assert os.listdir(os.path.join(console, "mass")) == []

# Active mode to the client's own address.
ftp.set_pasv(False)
assert ftp.storbinary("STOR active.bin", io.BytesIO(payload)).startswith("226")
ftp.set_pasv(True)
assert open(os.path.join(console, "mass", "active.bin"), "rb").read() == payload
ftp.delete("active.bin")

# A card image: a save folder made, a file written, read back and renamed.
ftp.cwd("/mc1")
ftp.mkd("BESLES-12345SAVE")
ftp.storbinary("STOR BESLES-12345SAVE/icon.sys", io.BytesIO(payload[:964]))
got = io.BytesIO()
ftp.retrbinary("RETR /mc1/BESLES-12345SAVE/icon.sys", got.write)
assert got.getvalue() == payload[:964]
ftp.rename("BESLES-12345SAVE/icon.sys", "BESLES-12345SAVE/icon2.sys")
assert ftp.nlst("BESLES-12345SAVE") == ["icon2.sys"], ftp.nlst("BESLES-12345SAVE")

# The hard disk: partitions, and a file in one.
assert "APPS" in ftp.nlst("/hdd0")
ftp.storbinary("STOR /hdd0/APPS/tool.elf", io.BytesIO(payload))
assert open(os.path.join(console, "hdd0", "APPS", "tool.elf"), "rb").read() == payload

# The disc is read-only; so are the root and the partition list.
got = io.BytesIO()
ftp.retrbinary("RETR /cdfs/SYSTEM.CNF", got.write)
assert got.getvalue().startswith(b"BOOT2")
for command in ("STOR /cdfs/x", "STOR /x", "STOR /hdd0/x", "APPE /cdfs/SYSTEM.CNF"):
    try:
        ftp.storbinary(command, io.BytesIO(b"no"))
        raise AssertionError(command + " was taken")
    except ftplib.error_perm as error:
        assert str(error).startswith("550"), (command, error)
for command in ("DELE /cdfs/SYSTEM.CNF", "MKD /cdfs/new", "RMD /mc0", "MKD /new", "DELE /mass"):
    try:
        ftp.sendcmd(command)
        raise AssertionError(command + " was taken")
    except ftplib.error_perm as error:
        assert str(error).startswith("550"), (command, error)

assert ftp.sendcmd("QUIT").startswith("221")
print("ok")
