# Sourced by the probes of the Power User Menu under Wine (scripts/menu-cycles-wine.sh and
# scripts/menu-kill-wine.sh): the demo station in a prefix of the probe's own, its menu folders
# on the prefix's disk, what they hold, and the programs the probes run there.
#
#   MenuStation PREFIX   provisions the demo station (services off, manual logon, the open
#                        desktop with its Power User Menu) in PREFIX, made when missing, and sets
#                        menu and backup to the Unix paths of "WinX" and "WinX.TalBak", and
#                        beside to the folder that holds them
#   Entries DIR          each file below DIR with its contents' hash, "HASH  PATH", sorted;
#                        nothing for an empty or missing folder
#   Holds LISTING WANTED how many lines of the listing WANTED the listing LISTING holds
#   SetAside             the folders set aside beside the menu folders, one a line
#   Talopts ARGS...      talopts with --json: "STATUS REQUESTED RESULT READ READ-RESULT|line|..."
#                        for a set (its exit status, the word asked, its result and its reading
#                        back), "STATUS WORD RESULT|line|..." for a get
#   Client ARGS...       race_client, its output without carriage returns
#
# The caller is at the top of the tree. Wine now and then loses a process before it runs any
# code of its own: a program that printed nothing never ran, and is started again (twice at
# most); every program run here prints something when it runs. Their standard error never goes
# into a pipe that is waited for: the processes Wine starts for the prefix (services.exe and the
# like) keep the one they were given for as long as the server runs.

source scripts/wine-programs.sh

MenuStation() {
  export WINEPREFIX=$1
  local provisioned folders=()
  provisioned=$(bash scripts/provision-station.sh "$WINEPREFIX" | tr -d '\r')
  mapfile -t folders < <(sed -n 's/^Power User Menu folder: //p; s/^Its backup folder: //p' <<<"$provisioned")
  [ "${#folders[@]}" = 2 ] || { echo "provision-station.sh named no menu folders: $provisioned" >&2; exit 1; }
  # winepath gives the Unix path of each Windows path on its command line, one a line.
  { read -r menu; read -r backup; } < <("$WINE" winepath -u "${folders[@]}" </dev/null 2>/dev/null | tr -d '\r')
  menu=${menu%/} backup=${backup%/}
  beside=$(dirname "$menu")
  [ -d "$menu" ] && [ "$(dirname "$backup")" = "$beside" ] ||
    { echo "the menu folders ${folders[*]} are not at $menu and $backup" >&2; exit 1; }
}

Entries() {
  [ -d "$1" ] || return 0
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0r sha1sum)
}

Holds() { grep -cFx -f <(printf '%s\n' "$2") <<<"$1" || true; }

# A folder set aside is named after the folder it was, a dot and a time stamp: "WinX.<stamp>",
# "WinX.TalBak.<stamp>".
SetAside() {
  find "$beside" -mindepth 1 -maxdepth 1 -name "$(basename "$menu").*" ! -name "$(basename "$backup")" \
    -printf '%f\n' | sort
}

Talopts() {
  local out="" status
  for _ in 1 2 3; do
    status=0
    out=$("$WINE" "$talopts" "$@" --json </dev/null 2>/dev/null) || status=$?
    [ -n "$out" ] && break
  done
  [ -n "$out" ] || { echo "none"; return; }
  jq -r --arg status "$status" '
    if .command == "set" then
      "\($status) \(.requested.hex // "none") \(.result) \(.applied.hex // "none") \(.applied.result // "none")|\(.applied.diagnostics // [] | join("|"))"
    else
      "\($status) \(.hex) \(.result)|\(.diagnostics | join("|"))"
    end' <<<"$out"
}

Client() {
  local out=""
  for _ in 1 2 3; do
    out=$("$WINE" "$client" "$@" </dev/null 2>/dev/null | tr -d '\r') || true
    [ -n "$out" ] && break
  done
  echo "$out"
}
