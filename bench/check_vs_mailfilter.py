#!/usr/bin/env python3
"""tarnwk -c's first check beside mailfilter's run on the same mailbox of a private Dovecot.

For each N: the N generated mails of bench/check_vs_poplib.py (30 % from the senders of the deny
list, Japanese and English, 1 to 200 KB) are served by the Dovecot fixture (build/bench/bench_server)
to six users with the same mails, three for each side. The installed program (build/tarnwk, copied
into a temporary program folder; one account, the sender list only, no individual logs) makes its
first check of a mailbox; mailfilter (the POP3 spam filter, /usr/bin/mailfilter) runs once over
another with one DENY rule per listed sender ("^From:.*<sender>", case ignored, as the sender list
matches) and an rcfile of its own. Each runs as a process of its own and is timed from outside,
wall and processor time; the sides take turns to go first over three rounds, each on fresh
mailboxes, and the medians count. Afterwards the script reads every mailbox, checks that exactly
the good mails are left, and prints the times and their ratio. Both sides then check an empty
mailbox the same way, which shows what each pays to start, log in and end, apart from the work on
the mails.

mailfilter is not part of the build and CI does not install it: `apt-get install mailfilter`.

    bench/check_vs_mailfilter.py [--build build] [--mailfilter /usr/bin/mailfilter] [N ...]
                                                                             (default N: 1000)

Exit status 0 when every run left exactly the mails it should; the ratios are reported, not judged.
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_vs_poplib as base  # noqa: E402

ROUNDS = 3  # first checks on each side, each of a fresh copy; the medians count
TARGET = 1.0  # the first check is no slower than mailfilter's run


class Mailfilter:
    """mailfilter over one user's mailbox, its rcfile and log in a folder of their own."""

    def __init__(self, program, root, name, port, user, listed):
        self.program = program
        self.dir = os.path.join(root, name)
        os.makedirs(self.dir, mode=0o700)
        self.rcfile = os.path.join(self.dir, "mailfilterrc")
        self.log = os.path.join(self.dir, "mailfilter.log")
        rules = "".join(f'DENY = "^From:.*{re.escape(sender)}"\n' for sender in listed)
        with open(self.rcfile, "w") as f:
            f.write(f'VERBOSE = 1\nLOGFILE = "{self.log}"\nTIMEOUT = 60\nREG_TYPE = "extended"\n'
                    'REG_CASE = "no"\nMAXSIZE_DENY = 0\nMAXLENGTH = 0\n'
                    f'SERVER = "127.0.0.1"\nUSER = "{user}"\nPASS = "{base.PASSWORD}"\n'
                    f'PROTOCOL = "pop3"\nPORT = {port}\n' + rules)
        os.chmod(self.rcfile, 0o600)
        self.env = {"HOME": self.dir, "PATH": "/usr/bin:/bin", "LANG": "C"}
        self.cpu = 0.0

    def check(self):
        """The wall time of one run; its processor time (user and system) is kept in cpu."""
        result, seconds, self.cpu = base.timed_run([self.program, "-M", self.rcfile], env=self.env,
                                                   cwd=self.dir, stdout=subprocess.PIPE,
                                                   stderr=subprocess.STDOUT, text=True)
        # mailfilter reads each DELE's answer together with its next command's and prints the
        # "+OK" it did not expect; its exit status and the errors in its log tell a failed run.
        errors = []
        if os.path.exists(self.log):
            with open(self.log, errors="replace") as f:
                errors = [line.strip() for line in f if "Error:" in line]
        if result.returncode != 0 or errors:
            raise SystemExit(f"mailfilter ended with {result.returncode}: "
                             + "\n".join(errors or [result.stdout.strip()[-2000:]]))
        return seconds


def first_checks(build, mailfilter, root, mails):
    """ROUNDS first checks on each side, each of a copy of its own of the mails in the folder mails,
    the two sides taking turns to go first: the median times (wall, processor) of tarnwk and of
    mailfilter, and the Message-IDs each run left."""
    name = os.path.basename(mails)
    users = [side + str(k) for k in range(ROUNDS) for side in ("tarn", "mfil")]
    server = base.Server(os.path.join(build, "bench", "bench_server"), mails, users)
    times = {"tarn": [], "mfil": []}
    try:
        for k in range(ROUNDS):
            sides = {"tarn": base.Program(build, root, f"{name}-prog{k}", server.port, f"tarn{k}",
                                          base.LISTED),
                     "mfil": Mailfilter(mailfilter, root, f"{name}-mfil{k}", server.port, f"mfil{k}",
                                        base.LISTED)}
            for side in (("tarn", "mfil") if k % 2 == 0 else ("mfil", "tarn")):
                seconds = sides[side].check()
                times[side].append((seconds, sides[side].cpu))
        left = {user: base.message_ids(server.port, user) for user in users}
    finally:
        server.stop()
    medians = [tuple(statistics.median(run[i] for run in times[side]) for i in (0, 1))
               for side in ("tarn", "mfil")]
    return medians, [[left[side + str(k)] for k in range(ROUNDS)] for side in ("tarn", "mfil")]


def bench(build, mailfilter, count, seed):
    with tempfile.TemporaryDirectory(prefix="tarnwk-bench-") as root:
        mails = os.path.join(root, "mails")
        empty = os.path.join(root, "empty")
        os.makedirs(mails)
        os.makedirs(empty)
        good, size = base.write_mails(mails, count, seed)
        (tarn, mfil), left = first_checks(build, mailfilter, root, mails)
        # The same over an empty mailbox: what each side pays to start, log in and end.
        (tarn0, mfil0), left0 = first_checks(build, mailfilter, root, empty)

    print(f"N = {count} mails ({count - len(good)} from listed senders, {size / 1e6:.1f} MB), "
          f"medians of {ROUNDS} rounds")
    print(f"  {'':34}{'tarnwk -c':>10}{'mailfilter':>11}{'ratio':>8}  target")
    for label, a, b, target in (("first check", tarn[0], mfil[0], TARGET),
                                ("processor time of the first check", tarn[1], mfil[1], None),
                                ("check of an empty mailbox", tarn0[0], mfil0[0], None),
                                ("first check less the empty one", tarn[0] - tarn0[0],
                                 mfil[0] - mfil0[0], None)):
        ratio = a / b
        verdict = f"<= {target} {'met' if ratio <= target else 'MISSED'}" if target else ""
        print(f"  {label:34}{a:9.2f}s{b:10.2f}s{ratio:8.2f}  {verdict}")
    return base.report_mails_left(
        {who: all(ids == good for ids in left[i]) and not any(left0[i])
         for i, who in enumerate(("tarnwk", "mailfilter"))})


def main():
    args = base.parse_bench_args(__doc__.splitlines()[0], 1000, lambda parser: parser.add_argument(
        "--mailfilter", default="mailfilter", help="the mailfilter program (default: from PATH)"))
    mailfilter = shutil.which(args.mailfilter)
    if mailfilter is None:
        raise SystemExit(f"{args.mailfilter} is not installed (apt-get install mailfilter)")
    ok = True
    for count in args.counts:
        ok = bench(args.build, mailfilter, count, args.seed) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
