#!/bin/sh
# instalar_desktop against stand-in apt-get, dpkg-query, id and sudo: what it
# runs and what it says, case by case. Usage: instalar_desktop_test.sh SCRIPT
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# Stand-ins. State lives in $FAKE: "installed" (one package a line), "log".
mkdir -p "$work/bin"
cat > "$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
for last; do :; done
while read -r name; do
  [ "$name" = "$last" ] && { printf 'install ok installed'; exit 0; }
done < "$FAKE/installed"
exit 1
FAKE
cat > "$work/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "apt-get $*" >> "$FAKE/log"
if [ "$1" = install ] && [ ! -e "$FAKE/install-fails" ]; then
  shift 2
  for package; do echo "$package" >> "$FAKE/installed"; done
fi
FAKE
cat > "$work/bin/sudo" <<'FAKE'
#!/bin/sh
printf 'sudo ' >> "$FAKE/log"
exec "$@"
FAKE
cat > "$work/bin/id" <<'FAKE'
#!/bin/sh
echo "$FAKE_UID"
FAKE
chmod +x "$work/bin/"*

# check NAME UID INSTALLED OMIT STATUS SAYS RAN
#   INSTALLED: packages present at start; OMIT: stand-ins taken away, or
#   "install-fails"; SAYS: text expected in the output; RAN: the whole log.
check() {
  name=$1 uid=$2 present=$3 omit=$4 want_status=$5 says=$6 ran=$7
  export FAKE="$work/$name"
  mkdir -p "$FAKE/bin"
  cp "$work/bin/"* "$FAKE/bin/"
  : > "$FAKE/installed"
  : > "$FAKE/log"
  for package in $present; do echo "$package" >> "$FAKE/installed"; done
  for thing in $omit; do
    if [ "$thing" = install-fails ]; then touch "$FAKE/install-fails"; else rm -f "$FAKE/bin/$thing"; fi
  done
  output=$(FAKE_UID=$uid PATH="$FAKE/bin" /bin/sh "$script" 2>&1)
  status=$?
  log=$(cat "$FAKE/log")
  problem=""
  [ "$status" -eq "$want_status" ] || problem="status $status, wanted $want_status"
  case $output in *"$says"*) ;; *) problem="$problem; output lacks '$says'" ;; esac
  [ "$log" = "$ran" ] || problem="$problem; ran '$log', wanted '$ran'"
  if [ -z "$problem" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: %s\n--- output:\n%s\n' "$name" "$problem" "$output"
  fi
}

both="libgtk-3-0 libwebkit2gtk-4.1-0"
check all_present 1000 "$both" "" 0 "nada a fazer" ""
check root_installs_missing_webkit 0 "libgtk-3-0" "" 0 "instalados: libwebkit2gtk-4.1-0" \
  "apt-get update
apt-get install -y libwebkit2gtk-4.1-0"
check user_installs_both_through_sudo 1000 "" "" 0 "instalados: $both" \
  "sudo apt-get update
sudo apt-get install -y $both"
check user_without_sudo_is_told 1000 "" "sudo" 1 "root (ou ter sudo)" ""
check failed_install_is_reported 0 "" "install-fails" 1 "falhou: libgtk-3-0" \
  "apt-get update
apt-get install -y $both"
check system_without_apt 0 "" "apt-get" 1 "não usa apt" ""

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
