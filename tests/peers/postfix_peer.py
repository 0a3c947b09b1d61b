#!/usr/bin/python3
"""A production submission server for the SMTP transport's tests: Debian's Postfix with Dovecot
SASL, both configured into a private folder and bound to 127.0.0.1 only.

    postfix_peer.py --dir DIR --cert PEM --key KEY --password P --size-limit BYTES [--mailboxes]

DIR must be empty; everything the servers write stays inside it, and no system service, no
system configuration and no privileged port is touched. Prints one line of JSON once every port
listens:

    {"port": N, "ports": {"starttls": N, "tls": N, "tls_7bit": N, "tls_early": N,
                          "cram_md5": N, "greet_refused": N, "greet_busy": N},
     "delivered": "DIR/delivered", "milter_log": "DIR/milter.log", "log": "DIR/postfix.log"}

  starttls   submission that refuses AUTH and mail until STARTTLS (port 587 style)
  tls        TLS from the first byte (port 465 style)
  tls_7bit   like "tls", but without 8BITMIME in EHLO
  tls_early  like "tls", but judging the sender at MAIL FROM (smtpd_delay_reject=no) instead of
             at the first RCPT TO, as Postfix does by default
  cram_md5   like "tls", but offering AUTH CRAM-MD5 alone
  greet_refused  like "tls", but greeting every client with "554 5.7.1 … Client host rejected"
  greet_busy     like "tls", but greeting every client with "451 4.3.2 … try again later"

Every port requires SASL login (Dovecot: nadawca@firma.test or inny@firma.test, password P),
checks the sender against the login (reject_sender_login_mismatch: each may use MAIL FROM with
its own address only), announces SIZE BYTES and refuses larger messages. Three recipients get
refusals of their own (LIMITS below): a daily quota, a rate limit and an unknown user. A milter
holds the reply to the final "." for N seconds when the recipient's local part is "slowN"
(slow30@example.test: 30 s), the way a slow content filter does. Accepted mail is delivered over LMTP to a sink that writes DIR/delivered/K.eml
(the bytes Postfix delivered) and K.json (envelope), K counting from 1.

With --mailboxes, mail to firma.test is not sunk but delivered for real: Dovecot keeps a Maildir
for each login and for pelna@firma.test (a mailbox over its quota, so delivery to it is refused
with 5.2.2), refuses every other firma.test address as unknown (5.1.1), and serves the
mailboxes over IMAP (TLS from the first byte, and STARTTLS) with the same passwords; each has a
folder "Junk" marked \Junk and a folder "Archiwum". Postfix then writes its real delivery
status notifications into the sender's INBOX. The JSON line adds
    "imap": {"tls": N, "starttls": N}, "lmtp": N
(LMTP straight into Dovecot, for a test that fills a mailbox quickly).

Postfix's master runs only as root, and its services as the user "postfix"; Dovecot's as
"dovecot". As root (CI) that is how they run. An ordinary user needs newuidmap (Debian's uidmap)
and a range of subordinate IDs in /etc/subuid and /etc/subgid: the peer then runs itself in a
user namespace where that user is root and the range provides the other users, so both servers
keep their usual user model and nothing outside DIR is ever touched. The peer stops both when
its standard input closes (the test ended, or died).
"""

import argparse
import asyncio
import ctypes
import grp
import json
import os
import pwd
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

from aiosmtpd.lmtp import LMTP

# Each login may send as its own address only.
LOGINS = ("nadawca@firma.test", "inny@firma.test")
# Recipients that get the replies of a mailbox's limits, as a policy service or a provider's own
# front end gives them, and of a recipient that does not exist.
LIMITS = {
    "quota@limits.test": "550 5.4.5 Daily user sending quota exceeded.",
    "rate@limits.test": "451 4.7.0 Sending rate limit exceeded",
    "gone@limits.test": "550 5.1.1 User unknown",
}
POSTFIX_DAEMONS = "/usr/lib/postfix/sbin"
QUEUE_DIRS = ("active", "bounce", "corrupt", "defer", "deferred", "flush", "hold", "incoming",
              "maildrop", "pid", "private", "public", "saved", "trace")
# The internal services that submission, queueing and LMTP delivery need, as Debian's master.cf
# has them but never chrooted (a chroot would need copies of system files in the queue).
INTERNAL_SERVICES = """
cleanup   unix  n - n - 0 cleanup
qmgr      unix  n - n 300 1 qmgr
tlsmgr    unix  - - n 1000? 1 tlsmgr
rewrite   unix  - - n - - trivial-rewrite
bounce    unix  - - n - 0 bounce
defer     unix  - - n - 0 bounce
trace     unix  - - n - 0 bounce
verify    unix  - - n - 1 verify
flush     unix  n - n 1000? 0 flush
proxymap  unix  - - n - - proxymap
error     unix  - - n - - error
retry     unix  - - n - - error
discard   unix  - - n - - discard
lmtp      unix  - - n - - lmtp
anvil     unix  - - n - 1 anvil
scache    unix  - - n - 1 scache
postlog   unix-dgram n - n - 1 postlogd
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, deadline, processes):
    while time.monotonic() < deadline:
        for name, process in processes:
            if process.poll() is not None:
                raise SystemExit(f"{name} ended with {process.returncode} during start-up")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise SystemExit(f"nothing listens on 127.0.0.1:{port}")


def wait_for_greeting(port, deadline):
    # A port that listens says only that the master bound it; the greeting, that it can run
    # smtpd with this configuration.
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                if s.makefile("rb").readline().startswith(b"220 "):
                    return
        except OSError:
            pass
        time.sleep(0.1)
    raise SystemExit(f"no SMTP greeting on 127.0.0.1:{port}")


# --- the slow content filter ------------------------------------------------------------------

def milter_session(connection, log):
    """Continues at every step; at the end of the content it first waits as long as the
    recipient's local part asks ("slow30@…" waits 30 s), after writing "holding RECIPIENT" to
    the log, so a test knows the client is now waiting for the reply to its final dot."""
    delay = 0.0
    recipient = ""

    def packet():
        head = connection.recv(4, socket.MSG_WAITALL)
        if len(head) < 4:
            return None, b""
        size = struct.unpack("!I", head)[0]
        body = connection.recv(size, socket.MSG_WAITALL) if size else b""
        return body[:1], body[1:]

    def reply(code, data=b""):
        connection.sendall(struct.pack("!I", 1 + len(data)) + code + data)

    with connection:
        while True:
            command, data = packet()
            if command is None or command in (b"Q", b"K"):
                return
            if command == b"O":
                # Protocol version 6, no actions and every step sent to us with a reply.
                reply(b"O", struct.pack("!III", 6, 0, 0))
            elif command in (b"D", b"A"):
                continue  # macros and abort take no reply
            else:
                if command == b"R":
                    recipient = data.split(b"\0", 1)[0].strip(b"<>").decode("ascii", "replace")
                    local = recipient.split("@", 1)[0].lower()
                    if local.startswith("slow") and local[4:].isdigit():
                        delay = float(local[4:])
                if command == b"E" and delay:
                    with open(log, "a", encoding="utf-8") as out:
                        out.write(f"holding {recipient}\n")
                    time.sleep(delay)
                reply(b"c")


def serve_milter(listener, log):
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=milter_session, args=(connection, log), daemon=True).start()


# --- the delivery sink ------------------------------------------------------------------------

class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            base = os.path.join(self.folder, str(self.count))
        with open(base + ".eml.part", "wb") as out:
            out.write(envelope.original_content)
        with open(base + ".json", "w", encoding="utf-8") as out:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "mail_options": envelope.mail_options}, out)
        os.rename(base + ".eml.part", base + ".eml")  # a test never reads half a message
        return "250 2.0.0 delivered"


def serve_sink(folder, port):
    loop = asyncio.new_event_loop()
    sink = Sink(folder)
    server = loop.run_until_complete(loop.create_server(
        lambda: LMTP(sink, hostname="sink.test", loop=loop), host="127.0.0.1", port=port))
    threading.Thread(target=loop.run_forever, daemon=True).start()
    return server


# --- configuration ----------------------------------------------------------------------------

def write(path, text, mode=0o644):
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    os.chmod(path, mode)


def postfix_config(args, folder, ports, lmtp_port, milter_port, dovecot_lmtp=None):
    etc = os.path.join(folder, "postfix")
    queue = os.path.join(folder, "queue")
    os.makedirs(etc)
    os.makedirs(queue)
    owner = pwd.getpwnam("postfix").pw_uid
    postdrop = grp.getgrnam("postdrop").gr_gid
    # The owners and modes Postfix's own installation gives these.
    for name in QUEUE_DIRS + ("data",):
        path = os.path.join(folder, "data") if name == "data" else os.path.join(queue, name)
        os.makedirs(path)
        mode, group = {"public": (0o710, postdrop), "maildrop": (0o730, postdrop),
                       "pid": (0o755, 0)}.get(name, (0o700, -1))
        os.chown(path, 0 if name == "pid" else owner, group)
        os.chmod(path, mode)
    write(os.path.join(etc, "sender_logins"), "".join(f"{login} {login}\n" for login in LOGINS))
    write(os.path.join(etc, "limits"), "".join(f"{address} {reply}\n"
                                               for address, reply in LIMITS.items()))
    main = f"""
compatibility_level = 3.6
config_directory = {etc}
queue_directory = {queue}
data_directory = {folder}/data
daemon_directory = {POSTFIX_DAEMONS}
meta_directory = /etc/postfix
shlib_directory = /usr/lib/postfix
mail_owner = postfix
setgid_group = postdrop
maillog_file = {folder}/postfix.log
maillog_file_prefixes = {folder}
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = mail.firma.test
mydomain = firma.test
myorigin = firma.test
mydestination =
local_recipient_maps =
alias_maps =
alias_database =
relay_domains =
biff = no
smtpd_peername_lookup = no
default_transport = lmtp:inet:127.0.0.1:{lmtp_port}
relay_transport = $default_transport
message_size_limit = {args.size_limit}
smtpd_tls_cert_file = {args.cert}
smtpd_tls_key_file = {args.key}
smtpd_tls_security_level = may
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = private/auth
smtpd_sender_login_maps = texthash:{etc}/sender_logins
smtpd_sender_restrictions = reject_sender_login_mismatch
smtpd_relay_restrictions = permit_sasl_authenticated, reject
smtpd_recipient_restrictions = check_recipient_access texthash:{etc}/limits,
  permit_sasl_authenticated, reject
smtpd_client_restrictions = permit_sasl_authenticated, permit
smtpd_milters = inet:127.0.0.1:{milter_port}
# The greeting ports judge the client at once (smtpd_delay_reject=no), so that the refusal is
# the greeting itself.
greeting_refused = reject
greeting_busy = check_client_access texthash:{etc}/busy
milter_default_action = tempfail
"""
    if dovecot_lmtp:
        # The one domain whose mailboxes are real; bounces come back to them at once.
        main += f"""transport_maps = inline:{{firma.test=lmtp:inet:127.0.0.1:{dovecot_lmtp}}}
bounce_queue_lifetime = 0
maximal_queue_lifetime = 0
"""
    write(os.path.join(etc, "main.cf"), main)
    write(os.path.join(etc, "busy"), "127.0.0.1 451 4.3.2 System busy, try again later\n")
    services = [
        f"127.0.0.1:{ports['starttls']} inet n - n - - smtpd\n"
        "  -o smtpd_tls_security_level=encrypt\n  -o smtpd_tls_auth_only=yes",
        f"127.0.0.1:{ports['tls']} inet n - n - - smtpd\n"
        "  -o smtpd_tls_wrappermode=yes",
        f"127.0.0.1:{ports['tls_7bit']} inet n - n - - smtpd\n"
        "  -o smtpd_tls_wrappermode=yes\n  -o smtpd_discard_ehlo_keywords=8bitmime",
        f"127.0.0.1:{ports['tls_early']} inet n - n - - smtpd\n"
        "  -o smtpd_tls_wrappermode=yes\n  -o smtpd_delay_reject=no",
        f"127.0.0.1:{ports['cram_md5']} inet n - n - - smtpd\n"
        "  -o smtpd_tls_wrappermode=yes\n  -o smtpd_sasl_mechanism_filter=cram-md5",
        f"127.0.0.1:{ports['greet_refused']} inet n - n - - smtpd\n"
        "  -o smtpd_tls_wrappermode=yes\n  -o smtpd_delay_reject=no\n"
        "  -o smtpd_client_restrictions=$greeting_refused",
        f"127.0.0.1:{ports['greet_busy']} inet n - n - - smtpd\n"
        "  -o smtpd_tls_wrappermode=yes\n  -o smtpd_delay_reject=no\n"
        "  -o smtpd_client_restrictions=$greeting_busy",
    ]
    write(os.path.join(etc, "master.cf"), "\n".join(services) + INTERNAL_SERVICES)
    return etc


# The mailbox whose quota is used up, and its limit.
FULL_MAILBOX = "pelna@firma.test"
FULL_QUOTA = "*:storage=100B"


def mailbox_config(args, root, ports):
    """IMAP and LMTP for the logins' mailboxes (--mailboxes)."""
    mail = os.path.join(root, "mail")
    os.makedirs(mail)
    os.chown(mail, 65534, 65534)
    return f"""
protocols = imap lmtp
ssl = yes
ssl_cert = <{os.path.abspath(args.cert)}
ssl_key = <{os.path.abspath(args.key)}
mail_location = maildir:~/Maildir
mail_plugins = quota
first_valid_uid = 1
lmtp_rcpt_check_quota = yes
plugin {{
  quota = maildir:User quota
}}
namespace inbox {{
  inbox = yes
  separator = /
  mailbox Junk {{
    auto = create
    special_use = \\Junk
  }}
  mailbox Archiwum {{
    auto = create
  }}
}}
service imap-login {{
  inet_listener imap {{
    address = 127.0.0.1
    port = {ports["imap_starttls"]}
  }}
  inet_listener imaps {{
    address = 127.0.0.1
    port = {ports["imap_tls"]}
    ssl = yes
  }}
}}
service lmtp {{
  inet_listener lmtp {{
    address = 127.0.0.1
    port = {ports["lmtp"]}
  }}
}}
"""


def dovecot_config(args, folder, mailbox_ports=None):
    root = os.path.join(folder, "dovecot")
    for name in ("run", "state"):
        os.makedirs(os.path.join(root, name))
    conf = f"""
base_dir = {root}/run
state_dir = {root}/state
log_path = {root}/dovecot.log
protocols = none
ssl = no
auth_mechanisms = plain login cram-md5
disable_plaintext_auth = no
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {root}/users
}}
userdb {{
  driver = passwd-file
  args = username_format=%u {root}/users
  default_fields = uid=65534 gid=65534 home={root}/mail/%u
}}
service auth {{
  unix_listener {folder}/queue/private/auth {{
    mode = 0660
    user = postfix
    group = postfix
  }}
}}
"""
    if mailbox_ports:
        conf += mailbox_config(args, root, mailbox_ports)
    users = [f"{login}:{{PLAIN}}{args.password}::::::\n" for login in LOGINS]
    users.append(f"{FULL_MAILBOX}:{{PLAIN}}{args.password}:::::"
                 f":userdb_quota_rule={FULL_QUOTA}\n")
    write(os.path.join(root, "users"), "".join(users))
    path = os.path.join(root, "dovecot.conf")
    write(path, conf)
    return path


def end_with_us():
    # Should this peer be killed outright, its servers get SIGTERM from the kernel.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def subordinate_range(path, user):
    for line in open(path, encoding="utf-8"):
        fields = line.strip().split(":")
        if len(fields) == 3 and fields[0] in (user.pw_name, str(user.pw_uid)):
            return int(fields[1]), int(fields[2])
    return None


def become_namespace_root():
    """Runs this peer again in a user namespace where the calling user is root and its
    subordinate IDs are every other user, or explains why it cannot."""
    user = pwd.getpwuid(os.getuid())
    ranges = [subordinate_range(p, user) if os.path.exists(p) else None
              for p in ("/etc/subuid", "/etc/subgid")]
    if shutil.which("newuidmap") is None or None in ranges:
        raise SystemExit("Postfix needs root, or newuidmap (Debian package uidmap) and a range "
                         f"for {user.pw_name} in /etc/subuid and /etc/subgid")
    (uid_start, uid_count), (gid_start, gid_count) = ranges
    os.execvp("unshare", [
        "unshare", "--user", "--map-root-user",
        f"--map-users={uid_start},1,{min(uid_count, 65535)}",
        f"--map-groups={gid_start},1,{min(gid_count, 65535)}",
        sys.executable, os.path.abspath(__file__)] + sys.argv[1:])


def main():
    if os.getuid() != 0:
        become_namespace_root()
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--size-limit", type=int, default=10240000)
    parser.add_argument("--mailboxes", action="store_true")
    args = parser.parse_args()
    if shutil.which("dovecot") is None or not os.path.exists(POSTFIX_DAEMONS + "/master"):
        raise SystemExit("postfix and dovecot-core are not installed "
                         "(bash scripts/install-deps.sh)")

    folder = os.path.abspath(args.dir)
    # Dovecot's and Postfix's own users must reach their files inside the test's folder.
    os.chmod(folder, 0o711)
    parent = os.path.dirname(folder)
    while parent != os.path.dirname(parent):
        if not os.stat(parent).st_mode & 0o001:
            raise SystemExit(f"{parent} is closed to other users, so Postfix and Dovecot cannot reach "
                             f"{folder}: use a temporary folder under /tmp (TMPDIR)")
        parent = os.path.dirname(parent)
    # Dovecot binds its sockets by their full names, and a socket's name has room for 107 bytes:
    # a test folder deep inside a Wine prefix passes that, so the servers get a short link to it.
    short = None
    if len(folder) > 64:
        short = tempfile.mkdtemp(prefix="tv-postfix-")
        os.chmod(short, 0o711)
        os.symlink(folder, os.path.join(short, "d"))
        folder = os.path.join(short, "d")
    delivered = os.path.join(folder, "delivered")
    os.makedirs(delivered)
    ports = {name: free_port() for name in ("starttls", "tls", "tls_7bit", "tls_early", "cram_md5",
                                            "greet_refused", "greet_busy")}
    lmtp_port = free_port()
    serve_sink(delivered, lmtp_port)
    milter = socket.socket()
    milter.bind(("127.0.0.1", 0))
    milter.listen(16)
    threading.Thread(target=serve_milter, args=(milter, os.path.join(folder, "milter.log")),
                     daemon=True).start()

    mailbox_ports = ({name: free_port() for name in ("imap_tls", "imap_starttls", "lmtp")}
                     if args.mailboxes else None)
    etc = postfix_config(args, folder, ports, lmtp_port, milter.getsockname()[1],
                         mailbox_ports["lmtp"] if mailbox_ports else None)
    dovecot_conf = dovecot_config(args, folder, mailbox_ports)

    processes = []
    dovecot = subprocess.Popen(["dovecot", "-F", "-c", dovecot_conf], stdin=subprocess.DEVNULL,
                               preexec_fn=end_with_us)
    processes.append(("dovecot", dovecot))
    # -d keeps the master in the foreground as our child; -e ends it on its own after an hour,
    # should everything else fail to.
    master = [POSTFIX_DAEMONS + "/master", "-d", "-c", etc, "-e", "3600"]
    postfix = subprocess.Popen(master, stdin=subprocess.DEVNULL, start_new_session=True,
                               preexec_fn=end_with_us)
    processes.append(("postfix", postfix))

    def stop(code=0):
        for _, process in processes:
            if process.poll() is None:
                process.terminate()
        for _, process in processes:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        # Much of it belongs to the servers' users, which the test (in a user namespace) could
        # not remove itself.
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path, ignore_errors=True)
            else:
                os.unlink(path)
        if short:
            shutil.rmtree(short, ignore_errors=True)
        os._exit(code)

    signal.signal(signal.SIGTERM, lambda *_: stop())
    try:
        deadline = time.monotonic() + 30
        for port in ports.values():
            wait_for_port(port, deadline, processes)
        wait_for_greeting(ports["starttls"], deadline)
        for port in (mailbox_ports or {}).values():
            wait_for_port(port, deadline, processes)
        while not os.path.exists(os.path.join(folder, "queue/private/auth")):
            if time.monotonic() > deadline or dovecot.poll() is not None:
                raise SystemExit("dovecot did not open its authentication socket")
            time.sleep(0.05)
    except BaseException:
        for name in ("postfix.log", "dovecot/dovecot.log"):
            path = os.path.join(folder, name)
            if os.path.exists(path):
                with open(path, encoding="utf-8", errors="replace") as log:
                    sys.stderr.write(log.read())
        raise_message = sys.exc_info()[1]
        sys.stderr.write(f"{raise_message}\n")
        stop(1)
    info = {"port": ports["starttls"], "ports": ports, "delivered": delivered,
            "milter_log": os.path.join(folder, "milter.log"),
            "log": os.path.join(folder, "postfix.log")}
    if mailbox_ports:
        info["imap"] = {"tls": mailbox_ports["imap_tls"],
                        "starttls": mailbox_ports["imap_starttls"]}
        info["lmtp"] = mailbox_ports["lmtp"]
    print(json.dumps(info), flush=True)
    # The test holds our stdin open; when it closes, for whatever reason, both servers go.
    sys.stdin.read()
    stop()


if __name__ == "__main__":
    sys.exit(main())
