#!/usr/bin/env python3
"""tarnwk -c beside a minimal poplib script on the same mailbox of a private Dovecot.

For each N: N generated mails (30 % from the senders of the deny list, Japanese and English, 1 to
200 KB) are served by the Dovecot fixture (build/bench/bench_server) to four users with the same
mails. The installed program (build/tarnwk, copied into a temporary program folder; one account,
the sender list only, no individual logs) checks one mailbox twice: the first check, then a recheck
that finds nothing new. The poplib script does the same on its own copy: LIST, UIDL, TOP n 0 of
every mail it has not seen and DELE of the listed senders' mails, remembering the UIDLs it kept.
Each side runs as a process of its own (the poplib script as python3 running this file with
--poplib-check), so that both pay for their start and their processor time is measured the same way,
from outside.
The recheck is timed on a third and fourth copy that keep all N mails (an empty deny list), so it
walks an unchanged box of N known mails; it is repeated five times on each side and the medians are
compared. Afterwards the script reads every mailbox and checks that exactly the good mails are left,
and prints the times and their ratios, and the processor time of the first check on each side.

    bench/check_vs_poplib.py [--build build] [N ...]      (default N: 1000)

Exit status 0 when every run left exactly the mails it should; the ratios are reported, not judged.
"""

import argparse
import email.header
import email.message
import email.parser
import email.policy
import email.utils
import os
import poplib
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PASSWORD = "bench-password"
LISTED = [f"offer{k}@spam.example.com" for k in range(7)]
USERS = ["tarn", "plib", "tarnkeep", "plibkeep"]
RECHECKS = 5

JAPANESE_LINES = [
    "いつもお世話になっております。来週の打ち合わせの件でご連絡いたします。",
    "資料を添付いたしましたので、ご確認のほどよろしくお願い申し上げます。",
    "今なら会員登録で限定ポイントを差し上げます。詳しくはこちらをご覧ください。",
    "日程の調整が難しい場合は、候補日をいくつかお知らせいただけますと幸いです。",
]
ENGLISH_LINES = [
    "Thank you for your message about the quarterly report and the figures in it.",
    "Please find the minutes of yesterday's meeting below; corrections are welcome.",
    "Limited offer: register today and receive free points on your next order now.",
    "The build is green again; the flaky test was a race in the fixture, now fixed.",
]


def make_mail(n, spam, rng):
    """Mail number n as bytes: a listed sender's when spam."""
    japanese = n % 2 == 0
    size = int(1024 * 200 ** rng.random())  # 1 to 200 KB, small ones more often
    if spam:
        address = LISTED[n % len(LISTED)]
    else:
        address = f"sender{n}@example.jp"
    msg = email.message.EmailMessage(policy=email.policy.SMTP)
    if japanese:
        charset = "iso-2022-jp" if n % 4 == 0 else "utf-8"
        name = email.header.Header(f"差出人 {n}", charset).encode()
        msg["Subject"] = email.header.Header(f"お知らせ 第{n}号", charset).encode()
        lines = JAPANESE_LINES
    else:
        charset = "us-ascii"
        name = f"Sender {n}"
        msg["Subject"] = f"Notice number {n}"
        lines = ENGLISH_LINES
    msg["From"] = f"{name} <{address}>"
    msg["To"] = "user@example.jp"
    msg["Date"] = email.utils.format_datetime(
        email.utils.localtime().replace(year=2004, month=1, day=5, hour=8 + n // 3600 % 12,
                                        minute=n // 60 % 60, second=n % 60, microsecond=0))
    msg["Message-ID"] = f"<{n}.bench@example.jp>"
    body = []
    total = 0
    while total < size:
        line = lines[(n + len(body)) % len(lines)]
        body.append(line)
        total += len(line.encode("utf-8")) + 2
    text = "\n".join(body) + "\n"
    if charset == "iso-2022-jp":
        msg.set_content(text.encode("iso-2022-jp"), maintype="text", subtype="plain", cte="7bit")
        msg.set_param("charset", "iso-2022-jp")
    else:
        msg.set_content(text, charset="utf-8" if japanese else "us-ascii",
                        cte="base64" if japanese else "7bit")
    return msg.as_bytes()


def write_mails(folder, count, seed):
    """The mails in name order; the Message-IDs of the good ones."""
    rng = random.Random(seed)
    good = set()
    total = 0
    for n in range(1, count + 1):
        spam = n % 10 < 3
        data = make_mail(n, spam, rng)
        total += len(data)
        with open(os.path.join(folder, f"{n:07d}.eml"), "wb") as f:
            f.write(data)
        if not spam:
            good.add(f"<{n}.bench@example.jp>")
    return good, total


class Server:
    """build/bench/bench_server over the mail folder, each user with a copy of every mail."""

    def __init__(self, program, folder, users=USERS):
        self.proc = subprocess.Popen([program, folder, PASSWORD] + list(users), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("port "):
            raise SystemExit(f"bench server: {line or 'no answer'}")
        self.port = int(line.split()[1])

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait()


def session(port, user):
    pop = poplib.POP3("127.0.0.1", port, timeout=120)
    pop.user(user)
    pop.pass_(PASSWORD)
    return pop


def poplib_check(port, user, listed, seen):
    """The minimal check: LIST, UIDL, TOP n 0 of the mails not seen before, DELE of the listed
    senders' mails. seen (a set of UIDLs) is brought up to date."""
    parser = email.parser.BytesHeaderParser(policy=email.policy.compat32)
    pop = session(port, user)
    pop.list()
    kept = set()
    for line in pop.uidl()[1]:
        number, uidl = line.decode().split()
        if uidl in seen:
            kept.add(uidl)
            continue
        header = parser.parsebytes(b"\r\n".join(pop.top(int(number), 0)[1]))
        sender = email.utils.parseaddr(str(header.get("From", "")))[1].lower()
        if sender in listed:
            pop.dele(int(number))
        else:
            kept.add(uidl)
    pop.quit()
    seen.clear()
    seen.update(kept)


def timed_run(args, **kwargs):
    """One run of a program to its end: its result, its wall time and its processor time (user and
    system, of the program and its children), measured from outside."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.perf_counter()
    result = subprocess.run(args, timeout=3600, **kwargs)
    seconds = time.perf_counter() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return result, seconds, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


class PoplibProcess:
    """The poplib script as a process of its own, its seen UIDLs kept in a file between runs."""

    def __init__(self, root, name, port, user, listed):
        self.seen = os.path.join(root, name + ".seen")
        open(self.seen, "w").close()
        self.args = [sys.executable, os.path.abspath(__file__), "--poplib-check", str(port), user, self.seen] + sorted(listed)
        self.cpu = 0.0

    def check(self):
        """The wall time of one run; its processor time (user and system) is kept in cpu."""
        result, seconds, self.cpu = timed_run(self.args)
        result.check_returncode()
        return seconds


def poplib_check_main(argv):
    """--poplib-check PORT USER SEENFILE [LISTED ...]: one poplib check, the seen UIDLs read from and
    written back to SEENFILE."""
    port, user, seen_file, listed = int(argv[0]), argv[1], argv[2], set(argv[3:])
    with open(seen_file) as f:
        seen = set(f.read().split())
    poplib_check(port, user, listed, seen)
    with open(seen_file, "w") as f:
        f.write("\n".join(sorted(seen)))
    return 0


def message_ids(port, user):
    """The Message-IDs of the mails on the server (read after the timed runs)."""
    parser = email.parser.BytesHeaderParser(policy=email.policy.compat32)
    pop = session(port, user)
    ids = set()
    for line in pop.list()[1]:
        number = int(line.split()[0])
        ids.add(str(parser.parsebytes(b"\r\n".join(pop.top(number, 0)[1])).get("Message-ID", "")).strip())
    pop.quit()
    return ids


class Program:
    """tarnwk installed into a temporary program folder, checking one user's mailbox."""

    def __init__(self, build, root, name, port, user, listed):
        self.dir = os.path.join(root, name)
        os.makedirs(os.path.join(self.dir, "LIST"))
        shutil.copy2(os.path.join(build, "tarnwk"), self.dir)
        with open(os.path.join(self.dir, "LIST", "LIST01.TXT"), "wb") as f:
            f.write(b"".join(s.encode() + b"\r\n" for s in listed))
        password = subprocess.run([os.path.join(build, "bench", "bench_server"), "--encode", PASSWORD],
                                  capture_output=True, text=True).stdout.strip()
        ini = ("[Tarnwick]\r\nVersion=2.31\r\n[MAIL]\r\nMailCheckCnt=15\r\nCHK_DEL_2=1\r\n"
               "[DEBUG]\r\nTIME_OUT=60\r\n"
               f"[HOST_1]\r\nPOP3HostName=127.0.0.1\r\nPOP3UserName={user}\r\nPOP3Password={password}\r\n"
               f"PORT_NO={port}\r\n")
        with open(os.path.join(self.dir, "tarnwk.ini"), "wb") as f:
            f.write(ini.encode())
        runtime = os.path.join(root, name + "-run")
        os.makedirs(runtime, mode=0o700)
        self.env = {"QT_QPA_PLATFORM": "offscreen", "XDG_RUNTIME_DIR": runtime, "HOME": root,
                    "PATH": "/usr/bin:/bin"}

    def check(self):
        """The wall time of one tarnwk -c; its processor time (user and system) is kept in cpu."""
        result, seconds, self.cpu = timed_run([os.path.join(self.dir, "tarnwk"), "-c"], env=self.env,
                                              cwd=self.dir, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            raise SystemExit(f"tarnwk -c ended with {result.returncode}: {result.stderr.strip()}")
        return seconds


def bench(build, count, seed):
    with tempfile.TemporaryDirectory(prefix="tarnwk-bench-") as root:
        mails = os.path.join(root, "mails")
        os.makedirs(mails)
        good, size = write_mails(mails, count, seed)
        everything = {f"<{n}.bench@example.jp>" for n in range(1, count + 1)}
        server = Server(os.path.join(build, "bench", "bench_server"), mails)
        try:
            tarn = Program(build, root, "prog", server.port, "tarn", LISTED)
            keep = Program(build, root, "progkeep", server.port, "tarnkeep", [])
            plib = PoplibProcess(root, "plib", server.port, "plib", LISTED)
            plib_keep = PoplibProcess(root, "plibkeep", server.port, "plibkeep", [])

            first_tarn, first_plib = tarn.check(), plib.check()
            cpu_tarn, cpu_plib = tarn.cpu, plib.cpu
            keep.check()
            plib_keep.check()
            # A recheck lasts about a tenth of a second, where one stray wake-up of the machine
            # weighs: each side is timed RECHECKS times and its median counts.
            re_tarn = statistics.median(keep.check() for _ in range(RECHECKS))
            re_plib = statistics.median(plib_keep.check() for _ in range(RECHECKS))
            tarn.check()
            plib.check()

            left = {user: message_ids(server.port, user) for user in USERS}
        finally:
            server.stop()

    spam = count - len(good)
    ok = {"tarnwk": left["tarn"] == good and left["tarnkeep"] == everything,
          "poplib": left["plib"] == good and left["plibkeep"] == everything}
    print(f"N = {count} mails ({spam} from listed senders, {size / 1e6:.1f} MB)")
    print(f"  {'':34}{'tarnwk -c':>10}{'poplib':>10}{'ratio':>8}  target")
    for label, a, b, target in (("first check", first_tarn, first_plib, 1.5),
                                ("processor time of the first check", cpu_tarn, cpu_plib, 1.3),
                                (f"recheck, {count} known (median)", re_tarn, re_plib, 2.0)):
        ratio = a / b
        verdict = "met" if ratio <= target else "MISSED"
        print(f"  {label:34}{a:9.2f}s{b:9.2f}s{ratio:8.2f}  <= {target} {verdict}")
    return report_mails_left(ok)


def report_mails_left(ok):
    """Prints for each program whether exactly the good mails were left; true when both did."""
    for who, good_left in ok.items():
        print(f"  {who}: {'left exactly the good mails' if good_left else 'WRONG MAILS LEFT'}")
    return all(ok.values())


def parse_bench_args(description, default_count, add_arguments=lambda parser: None):
    """The benches' common command line (--build, --seed, N ...) and the check that the programs are built."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build", default="build", help="the build folder (default: build)")
    parser.add_argument("--seed", type=int, default=23)
    add_arguments(parser)
    parser.add_argument("counts", nargs="*", type=int, default=[default_count], metavar="N")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    for program in ("tarnwk", "bench/bench_server"):
        if not os.access(os.path.join(args.build, program), os.X_OK):
            raise SystemExit(f"{program} is not built in {args.build}")
    return args


def main():
    if sys.argv[1:2] == ["--poplib-check"]:
        return poplib_check_main(sys.argv[2:])
    args = parse_bench_args(__doc__.splitlines()[0], 1000)
    build = args.build
    ok = True
    for count in args.counts:
        ok = bench(build, count, args.seed) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
