#!/usr/bin/env bash
# Demonstrates tarnwk on this machine (Debian 12): installs the dependencies, builds the release tree
# `build`, installs tarnwk, HtoX32c.exe and the help tarnwk.html into a program folder, and runs one check of a demo
# mailbox on a private Dovecot POP3 server on 127.0.0.1. The mailbox holds Japanese (ISO-2022-JP,
# UTF-8) and English mails, some from senders on the folder's deny list LIST/LIST01.TXT; the demo
# shows what tarnwk deleted and what it kept, as its own logs record it.
# Usage: below (scripts/demo.sh --help).
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: scripts/demo.sh [--resident] [program-folder]
  program-folder  where tarnwk is installed (default: $HOME/tarnwk-demo); new, empty or made by
                  this script before (a former demo's settings, lists and logs are replaced)
  --resident      start the resident tray program instead of the one-off check (needs a desktop
                  session); quit it from its tray menu to end the demo
USAGE
}
fail() {
  echo "demo: $*" >&2
  exit 1
}

resident=0
prog=""
for arg in "$@"; do
  case "$arg" in
    --resident) resident=1 ;;
    -h | --help) usage; exit 0 ;;
    -*) usage >&2; fail "unknown option $arg" ;;
    *) [ -z "$prog" ] || fail "only one program folder, please"; prog="$arg" ;;
  esac
done
if [ "$resident" -eq 1 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  fail "--resident needs a desktop session (DISPLAY or WAYLAND_DISPLAY); without it, run the demo without --resident"
fi
prog="${prog:-$HOME/tarnwk-demo}"
mkdir -p "$prog" || fail "cannot create the program folder $prog"
prog="$(cd "$prog" && pwd -P)"

repo="$(cd "$(dirname "$0")/.." && pwd -P)"
cd "$repo"

# ---- program folder --------------------------------------------------------------------------
# True when a tarnwk installed in the program folder is running (it would hold the files the demo
# replaces, and its binary cannot be overwritten).
demo_tarnwk_running() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = "$prog/tarnwk" ] && return 0
  done
  return 1
}

marker="$prog/.tarnwk-demo"
if [ -n "$(ls -A "$prog")" ] && [ ! -e "$marker" ]; then
  fail "$prog is not empty and was not made by this script; give a new or empty folder as argument"
fi
if demo_tarnwk_running; then
  fail "a tarnwk from $prog is running; quit it from its tray menu (終了) first"
fi

# ---- dependencies and build ------------------------------------------------------------------
echo "== installing the dependencies (scripts/deps.sh) =="
scripts/deps.sh || fail "scripts/deps.sh failed (it needs root or sudo for apt-get)"
echo "== building tarnwk and HtoX32c.exe (release tree: build) =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null || fail "cmake could not configure build/"
cmake --build build -j "$(nproc)" --target tarnwk htox || fail "the build failed"

echo "== installing into $prog =="
touch "$marker"
# A former demo's state: the new demo server's mails would otherwise meet its seen-mail lists.
rm -rf "$prog/HOST" "$prog/LOG" "$prog/TEMP" "$prog/tarnwk.ini"
install -m 0755 build/tarnwk "$prog/tarnwk"
install -m 0755 build/HtoX32c.exe "$prog/HtoX32c.exe"
install -m 0644 program/tarnwk.html "$prog/tarnwk.html"

# ---- the demo POP3 server --------------------------------------------------------------------
dovecot=/usr/sbin/dovecot
[ -x "$dovecot" ] || fail "$dovecot is missing (Debian package dovecot-pop3d)"

srv="$(mktemp -d /tmp/tarnwk-demo-pop3.XXXXXX)"
dovecot_pid=""
stop_dovecot() {
  if [ -n "$dovecot_pid" ]; then
    # The master and its login, auth and mail processes share one process group.
    kill -TERM -- "-$dovecot_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$dovecot_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$dovecot_pid" 2>/dev/null || true
    wait "$dovecot_pid" 2>/dev/null || true
    dovecot_pid=""
  fi
}
tarnwk_pid=""
cleanup() {
  # A tarnwk the demo started and that is still running when the demo is interrupted.
  if [ -n "$tarnwk_pid" ]; then
    kill -TERM "$tarnwk_pid" 2>/dev/null || true
    wait "$tarnwk_pid" 2>/dev/null || true
  fi
  stop_dovecot
  rm -rf "$srv"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

user=demo
password='demo-pass'
if [ "$(id -u)" -eq 0 ]; then
  # Dovecot serves no mailbox as root and runs its login processes unprivileged: the mailbox belongs
  # to nobody, who must be able to pass through the server folder.
  mail_uid="$(id -u nobody)"
  mail_gid="$(id -g nobody)"
  login_user=dovenull
  id dovenull >/dev/null 2>&1 || login_user=nobody
  chmod 0711 "$srv"
else
  mail_uid="$(id -u)"
  mail_gid="$(id -g)"
  login_user="$(id -un)"
fi
maildir="$srv/mail/$user"
mkdir -p "$maildir/cur" "$maildir/new" "$maildir/tmp"
printf '%s:{PLAIN}%s::::::\n' "$user" "$password" >"$srv/users"
chmod 0600 "$srv/users"

# ---- sample mails ----------------------------------------------------------------------------
serial=0
stamp="$(date +%s)"
# deliver FILE: puts the mail into the mailbox as a new mail (Maildir tmp/ then new/).
deliver() {
  serial=$((serial + 1))
  local name="$stamp.M${serial}P$$.tarnwk-demo"
  cp "$1" "$maildir/tmp/$name"
  mv "$maildir/tmp/$name" "$maildir/new/$name"
}
# word CHARSET TEXT: an RFC 2047 encoded word (Base64) of a UTF-8 text in CHARSET.
word() { printf '=?%s?B?%s?=' "$1" "$(printf '%s' "$2" | iconv -f UTF-8 -t "$1" | base64 -w0)"; }
# add_mail CHARSET "NAME" ADDRESS "SUBJECT" "BODY": writes a mail to $srv/draft with CR LF line ends.
# us-ascii is sent as it stands, ISO-2022-JP as 7 bit and UTF-8 in Base64, as mail programs do.
add_mail() {
  local cs="$1" name="$2" addr="$3" subject="$4" body="$5" from subj enc text n=$((serial + 1))
  case "$cs" in
    us-ascii) from="\"$name\" <$addr>"; subj="$subject"; enc=7bit; text="$body" ;;
    ISO-2022-JP) from="$(word "$cs" "$name") <$addr>"; subj="$(word "$cs" "$subject")"; enc=7bit
                 text="$(printf '%s' "$body" | iconv -f UTF-8 -t ISO-2022-JP)" ;;
    UTF-8) from="$(word "$cs" "$name") <$addr>"; subj="$(word "$cs" "$subject")"; enc=base64
           text="$(printf '%s' "$body" | base64 -w 76)" ;;
  esac
  {
    printf 'Return-Path: <%s>\n' "$addr"
    printf 'Date: %s\n' "$(LC_ALL=C date -R -d "-$((60 - n)) minutes")"
    printf 'From: %s\n' "$from"
    printf 'To: %s@example.jp\n' "$user"
    printf 'Subject: %s\n' "$subj"
    printf 'Message-ID: <%s.%s@demo.example>\n' "$stamp" "$n"
    printf 'MIME-Version: 1.0\nContent-Type: text/plain; charset=%s\nContent-Transfer-Encoding: %s\n\n' "$cs" "$enc"
    printf '%s\n' "$text"
  } | sed 's/$/\r/' >"$srv/draft"
  deliver "$srv/draft"
}

add_mail ISO-2022-JP "山田 太郎" yamada@example.jp "来週の打ち合わせについて" \
  "お疲れさまです。来週の打ち合わせは水曜日の十時からでお願いします。"
add_mail ISO-2022-JP "限定キャンペーン事務局" info@cheap-offer.example "【緊急】本日限りの特別価格" \
  "今だけ九割引き！今すぐこちらをクリックしてください。"
add_mail us-ascii "Alice Smith" alice@example.org "Lunch on Friday?" \
  "Hi, are you free for lunch on Friday? Alice"
add_mail UTF-8 "佐藤 花子" hanako@example.net "旅行の写真を送ります" \
  "先週の旅行の写真です。また行きましょう。"
add_mail us-ascii "Prize Center" winner@prize-center.example "You have won \$1,000,000!" \
  "Congratulations! Send us your bank details to claim your prize."
add_mail UTF-8 "出会いサポート" support@deai.example "新着メッセージが届いています" \
  "あなた宛てのメッセージが三件あります。"
rm -f "$srv/draft"
[ "$(id -u)" -ne 0 ] || chown -R "$mail_uid:$mail_gid" "$srv/mail"

# ---- start the server ------------------------------------------------------------------------
# greets PORT: true when a POP3 server answers +OK on 127.0.0.1:PORT within 2 s.
greets() {
  timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1 && IFS= read -r line <&3 && printf 'QUIT\r\n' >&3 &&
                     [[ \$line == +OK* ]]" 2>/dev/null
}
start_dovecot() {
  local port="$1"
  cat >"$srv/dovecot.conf" <<EOF
base_dir = $srv/run
state_dir = $srv/state
log_path = $srv/dovecot.log
info_log_path = $srv/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain apop
default_login_user = $login_user
default_internal_user = $(id -un)
default_internal_group = $(id -gn)
first_valid_uid = 1
mail_location = maildir:$srv/mail/%u
pop3_uidl_format = %f
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $srv/users
}
userdb {
  driver = passwd-file
  args = username_format=%u $srv/users
  default_fields = uid=$mail_uid gid=$mail_gid home=$srv/mail/%u
}
service pop3-login {
  chroot =
  inet_listener pop3 {
    address = 127.0.0.1
    port = $port
  }
}
service anvil {
  chroot =
}
EOF
  rm -f "$srv/dovecot.log"
  # Its own process group (setsid), so that the whole server can be stopped at the end.
  setsid "$dovecot" -F -c "$srv/dovecot.conf" >"$srv/stderr.log" 2>&1 &
  dovecot_pid=$!
  local i
  for i in $(seq 75); do
    if ! kill -0 "$dovecot_pid" 2>/dev/null; then
      wait "$dovecot_pid" 2>/dev/null || true
      dovecot_pid=""
      return 1
    fi
    greets "$port" && return 0
    sleep 0.2
  done
  stop_dovecot
  return 1
}
port=""
for _ in 1 2 3 4 5; do
  candidate=$((20000 + RANDOM % 40000))
  greets "$candidate" && continue  # taken by another server
  if start_dovecot "$candidate"; then port="$candidate"; break; fi
  grep -qi "in use" "$srv/stderr.log" "$srv/dovecot.log" 2>/dev/null || break
done
if [ -z "$port" ]; then
  cat "$srv/stderr.log" "$srv/dovecot.log" 2>/dev/null >&2 || true
  fail "the demo POP3 server (Dovecot) did not start; its log is above"
fi
echo "== demo POP3 server: Dovecot on 127.0.0.1:$port, user $user, $(ls "$maildir/new" | wc -l) new mails =="

# ---- settings and deny list ------------------------------------------------------------------
# The stored password form of settings/password.h: each byte as two upper-case hex digits, the low
# digits from the last byte to the first, then the high digits from the first byte to the last.
stored_password() {
  local hex low="" high="" i
  hex="$(printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n' | tr a-f A-F)"
  for ((i = 0; i < ${#hex}; i += 2)); do
    low="${hex:i+1:1}$low"
    high="$high${hex:i:1}"
  done
  printf '%s%s' "$low" "$high"
}
# to_cp932 FILE: the program's text files are Shift-JIS (CP932) with CR LF line ends.
to_cp932() { iconv -f UTF-8 -t CP932 | sed 's/$/\r/' >"$1"; }

mkdir -p "$prog/LIST"
to_cp932 "$prog/LIST/LIST01.TXT" <<'EOF'
winner@prize-center.example
info@cheap-offer.example
support@deai.example
EOF
# Version: the settings of this program version, so no first-run wizard. MAIL CHK_DEL_2: judge
# the sender (From) against LIST01.TXT; CHK_NEW_7: the new-mail pop-up. DEBUG LOG_HED/LOG_NEW:
# individual logs of deleted and new mails in LOG/.
rm -f "$prog/tarnwk.ini"
(umask 077 && to_cp932 "$prog/tarnwk.ini") <<EOF
[Tarnwick]
Version=2.31
[MAIL]
MailCheckCnt=15
MailStartUp=10
CHK_DEL_2=1
CHK_NEW_7=1
[DEBUG]
LOG_HED=1
LOG_NEW=1
[HOST_1]
POP3HostName=127.0.0.1
POP3UserName=$user
POP3Display=デモ
POP3Password=$(stored_password "$password")
PORT_NO=$port
EOF

# ---- run -------------------------------------------------------------------------------------
if [ "$resident" -eq 1 ]; then
  echo "== starting the resident tarnwk from $prog =="
  echo "It checks the demo mailbox in about 10 s (or use メールの手動チェック in its tray menu)."
  echo "Quit it from its tray menu (終了) to end the demo and stop the demo server."
  status=0
  "$prog/tarnwk" &
  tarnwk_pid=$!
  wait "$tarnwk_pid" || status=$?
  tarnwk_pid=""
  [ "$status" -ne 1 ] || fail "tarnwk did not start: another tarnwk is already running for this user"
  exit "$status"
fi

echo "== tarnwk -c (one check of all accounts, then it ends; offscreen) =="
status=0
# Qt's notes on the offscreen platform go to a file, shown only when the check fails.
QT_QPA_PLATFORM=offscreen timeout 180 "$prog/tarnwk" -c 2>"$srv/tarnwk.err" &
tarnwk_pid=$!
wait "$tarnwk_pid" || status=$?
tarnwk_pid=""
if [ "$status" -ne 0 ]; then
  cat "$srv/tarnwk.err" >&2
  case "$status" in
    1) fail "tarnwk refused to start: another tarnwk is already running for this user (quit it first)" ;;
    124) fail "tarnwk -c did not end within 180 s" ;;
    *) fail "tarnwk -c ended with exit code $status" ;;
  esac
fi

# ---- what happened, from the program's own logs ----------------------------------------------
utf8() { iconv -f CP932 -t UTF-8 "$1" | tr -d '\r'; }
# show LOG: date, sender and subject of each eight-line record; with deleted=1 also the deletion
# reason from the mail's individual log (found by the identifier at column 41 of the record's last
# line).
show() {
  local log="$1" deleted="$2"
  [ -s "$log" ] || { echo "  (none)"; return; }
  local -a lines
  mapfile -t lines < <(utf8 "$log")
  local i id reason file
  for ((i = 0; i + 7 < ${#lines[@]}; i += 8)); do
    printf '  %s  %s\n%23s%s\n' "${lines[i+1]#Date: }" "${lines[i+2]}" "" "${lines[i+5]}"
    if [ "$deleted" -eq 1 ]; then
      id="${lines[i+7]:40}"
      reason=""
      for file in "$prog"/LOG/[0-9][0-9][0-9][0-9][0-9][0-9]/*; do
        [ -f "$file" ] || continue
        grep -aqF -- "$id" "$file" || continue
        reason="$(utf8 "$file" | grep -m1 '^削除理由' || true)"
        break
      done
      [ -z "$reason" ] || printf '%23s%s\n' "" "$reason"
    fi
  done
}
echo
echo "Deleted on the server (LOG/LOG01.TXT):"
show "$prog/LOG/LOG01.TXT" 1
echo
echo "Kept and announced as new mail (LOG/LOG02.TXT):"
show "$prog/LOG/LOG02.TXT" 0
echo
left=$(($(ls "$maildir/new" | wc -l) + $(ls "$maildir/cur" | wc -l)))
echo "The demo mailbox now holds $left mails. Program folder: $prog"
echo "(tarnwk -c checked once and ended; scripts/demo.sh --resident starts the tray program.)"
