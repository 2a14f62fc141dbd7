#!/bin/sh
# pop3_start.sh DIR: start a Dovecot POP3 server for tests, in the foreground process group of
# nobody else, with everything (config, certificate, maildir, state) below DIR.
# Account "test", password "secret". Put mail into DIR/maildir/new (owned by 65534).
# Writes DIR/ports.env with POP3_PORT (plain + STLS) and POP3S_PORT (implicit TLS).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mkdir -p "$1" && cd "$1" && pwd)
# Dovecot's auth and mail processes run as other users: every level must be traversable.
chmod a+x "$dir"
p=$dir
while [ "$p" != "/" ]; do chmod a+x "$p" 2>/dev/null || true; p=$(dirname "$p"); done
mkdir -p "$dir/run" "$dir/state" "$dir/maildir/new" "$dir/maildir/cur" "$dir/maildir/tmp"
"$here/make_cert.sh" "$dir"
set -- $("$here/free_ports.py" 2)
plain=$1 tls=$2
printf 'test:{PLAIN}secret:65534:65534::%s::\n' "$dir" > "$dir/passwd"
chown -R 65534:65534 "$dir/maildir"
chmod 644 "$dir/passwd"
cat > "$dir/dovecot.conf" <<CONF
protocols = pop3
listen = 127.0.0.1
base_dir = $dir/run
state_dir = $dir/state
instance_name = ostrivane-test-$plain
log_path = $dir/dovecot.log
info_log_path = $dir/dovecot.log
ssl = yes
ssl_cert = <$dir/cert.pem
ssl_key = <$dir/key.pem
disable_plaintext_auth = no
auth_failure_delay = 0
auth_mechanisms = plain login
default_internal_user = nobody
default_login_user = nobody
default_internal_group = nogroup
mail_location = maildir:$dir/maildir
pop3_uidl_format = %f
passdb {
  driver = passwd-file
  args = scheme=PLAIN $dir/passwd
}
userdb {
  driver = passwd-file
  args = $dir/passwd
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $plain
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $tls
    ssl = yes
  }
}
service anvil {
  chroot =
}
service imap-login {
  chroot =
}
service pop3-login {
  chroot =
}
CONF
printf 'POP3_PORT=%s\nPOP3S_PORT=%s\n' "$plain" "$tls" > "$dir/ports.env"
/usr/sbin/dovecot -F -c "$dir/dovecot.conf" >>"$dir/dovecot.out" 2>&1 &
echo $! > "$dir/dovecot.pid"
# Ready when the plain port answers.
"$here/wait_port.py" "$plain" && exit 0
echo "dovecot did not start; see $dir/dovecot.log" >&2
cat "$dir/dovecot.out" "$dir/dovecot.log" >&2 2>/dev/null || true
"$here/pop3_stop.sh" "$dir"
exit 1
