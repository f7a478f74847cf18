#!/usr/bin/env bash
# The tray item on every tray host Debian packages, as a user meets it: each host runs on a
# private display (Xvfb, 1280 × 800) with a private session bus and a network namespace of its
# own (the program's lock port), the program (watching two repositories of the fake Gitee, started
# from their cache, so the icon is green) is started, and the script, with the pointer and keys:
#   - finds the icon on screen (the glyph's colour in a screenshot);
#   - hovers over it (tooltip), left-clicks it (the panel next to the icon, or the host's menu,
#     whose "打开面板" then opens the panel) and right-clicks it (the menu);
#   - quits the program with the menu's last entry, "退出", by keys: exit status 0.
# Without a tray host, the panel must come up as an ordinary window, and closing it (Alt+F4) must
# end the program with status 0.
# Screenshots go to docs/tray-hosts/, and docs/tray-hosts.md is written from what was observed.
#
#   bench/tray_hosts.sh [BUILD] [HOST...]
# BUILD defaults to build/app (./dev build): it must hold vantrel and bench/fake_gitee_server,
# bench/tray_cache_writer. HOST is one of xfce lxqt mate gnome sni none (all by default); the
# table keeps the rows of hosts not run this time. Missing host packages are installed with
# apt-get (root, or sudo). Needs root or unprivileged user namespaces (unshare -n).
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
source bench/tray_session.sh

readonly ALL_HOSTS=(xfce lxqt mate gnome sni none)
readonly GREEN='#34C759'  # the glyph when every build succeeded

host_title() {
  case $1 in
    xfce) echo "xfce4-panel (systray plugin)" ;;
    lxqt) echo "lxqt-panel (status notifier plugin)" ;;
    mate) echo "mate-panel (stock layout: notification area top, window list bottom)" ;;
    gnome) echo "GNOME Shell (X11) + AppIndicator extension" ;;
    sni) echo "gtk-sni-tray-standalone + status-notifier-watcher" ;;
    none) echo "no StatusNotifierWatcher (openbox alone)" ;;
  esac
}
host_packages() {  # the host's packages; the first is the one whose version the table shows
  case $1 in
    xfce) echo xfce4-panel openbox ;;
    lxqt) echo lxqt-panel openbox ;;
    mate) echo mate-panel openbox ;;
    gnome) echo gnome-shell gnome-shell-extension-appindicator ;;
    sni) echo haskell-gtk-sni-tray-utils haskell-status-notifier-item-utils openbox ;;
    none) echo openbox ;;
  esac
}

if [[ "${1:-}" == "--inside" ]]; then
  host=$2 exe=$3 server=$4 writer=$5 work=$6 shots=$7
  result="$work/result"
  : >"$result"
  # Hosts outlive their display (lxqt-panel does): everything started here ends with the run.
  cleanup() { kill $(jobs -p) ${system_bus:-} 2>/dev/null || true; }
  trap cleanup EXIT
  note() { echo "$1=$2" >>"$result"; }
  shot() { import -window root "$shots/$host-$1.png"; }
  pointer_away() { xdotool mousemove 640 420; }

  # The box (x0 y0 x1 y1) of the pixels of the glyph's colour in a screenshot; nothing if none.
  glyph_box() {
    local box
    box=$(convert "$1" -alpha off -fuzz 8% -fill black +opaque "$GREEN" \
      -fill white -opaque "$GREEN" -format '%@' info: 2>/dev/null)
    [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 0
    local w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
    ((w > 0 && h > 0 && w < 64 && h < 64)) || return 0
    echo "$x $y $((x + w - 1)) $((y + h - 1))"
  }
  # Pixels that differ between two screenshots, leaving out a margin around the icon (the
  # host's own highlight of a hovered or pressed icon).
  changed_pixels() {
    local m=24
    local box="$((ix0 - m)),$((iy0 - m)) $((ix1 + m)),$((iy1 + m))"
    convert "$1" -fill black -draw "rectangle $box" "$work/a.png"
    convert "$2" -fill black -draw "rectangle $box" "$work/b.png"
    compare -metric AE -fuzz 4% "$work/a.png" "$work/b.png" null: 2>&1 >/dev/null |
      awk '{ printf "%d", $1 }'
  }
  # Whether the panel window lies on screen and next to the icon (at most 48 px from its box).
  panel_next_to_icon() {
    local X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    note panel_geometry "${WIDTH}x${HEIGHT}+$X+$Y"
    ((X >= 0 && Y >= 0 && X + WIDTH <= 1280 && Y + HEIGHT <= 800)) || return 1
    local dx=0 dy=0
    ((ix0 > X + WIDTH)) && dx=$((ix0 - X - WIDTH))
    ((X > ix1)) && dx=$((X - ix1))
    ((iy0 > Y + HEIGHT)) && dy=$((iy0 - Y - HEIGHT))
    ((Y > iy1)) && dy=$((Y - iy1))
    ((dx <= 48 && dy <= 48))
  }
  exited() { ! kill -0 "$pid" 2>/dev/null; }
  # The panel's page has drawn its items: the band of the first card (below the title bar and the
  # filter box) holds more than the background's colour. No window, no answer: `import` with an
  # empty window id would wait for a click to choose one.
  page_drawn() {
    local window colours
    window=$(panel_window)
    [[ -n "$window" ]] || return 1
    colours=$(timeout 10 import -window "$window" -crop 400x60+0+80 -format '%k' info: 2>/dev/null)
    ((${colours:-0} > 4))
  }
  await_page() { wait_for 15 page_drawn 2>/dev/null || true; }

  # The window manager and the host.
  case $host in
    gnome)
      # GNOME Shell needs a system bus (it asks UPower on it at start), and without logind it
      # must not think systemd runs (the outside hid /run/systemd): a private bus stands in.
      read -r DBUS_SYSTEM_BUS_ADDRESS system_bus < <(dbus-daemon --session --fork --print-address=1 \
        --print-pid=1 --address="unix:path=$work/system_bus" | paste -sd' ')
      export DBUS_SYSTEM_BUS_ADDRESS
      # The extension enabled through GSettings' key file backend, which gnome-shell reads too.
      export GSETTINGS_BACKEND=keyfile XDG_SESSION_TYPE=x11 XDG_CURRENT_DESKTOP=GNOME
      mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
      cat >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<'EOF'
[org/gnome/shell]
enabled-extensions=['ubuntu-appindicators@ubuntu.com']
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/notifications]
show-banners=false
EOF
      gnome-shell --x11 --replace --sm-disable >"$work/host.log" 2>&1 &
      ;;
    *)
      openbox --sm-disable >"$work/openbox.log" 2>&1 &
      case $host in
        xfce) xfce4-panel >"$work/host.log" 2>&1 & ;;
        lxqt)
          mkdir -p "$XDG_CONFIG_HOME/lxqt"
          cat >"$XDG_CONFIG_HOME/lxqt/panel.conf" <<'EOF'
[General]
__userfile__=true
panels=panel1

[panel1]
plugins=mainmenu, taskbar, statusnotifier, worldclock
position=Bottom
panelSize=32
iconSize=22

[mainmenu]
type=mainmenu

[taskbar]
type=taskbar

[statusnotifier]
type=statusnotifier

[worldclock]
type=worldclock
EOF
          lxqt-panel >"$work/host.log" 2>&1 &
          ;;
        mate) mate-panel >"$work/host.log" 2>&1 & ;;
        sni)
          status-notifier-watcher >"$work/watcher.log" 2>&1 &
          wait_for 20 has_owner org.kde.StatusNotifierWatcher
          gtk-sni-tray-standalone --bottom --end >"$work/host.log" 2>&1 &
          ;;
      esac
      ;;
  esac
  note version "$(dpkg-query -W -f='${Version}' "$(host_packages "$host" | cut -d' ' -f1)")"

  if [[ $host != none ]]; then
    if ! wait_for 90 has_owner org.kde.StatusNotifierWatcher; then
      note failure "the host never owned org.kde.StatusNotifierWatcher (see its log)"
      tail -20 "$work/host.log" >&2 || true
      exit 0
    fi
    sleep 5  # the host's first drawing
    [[ $host == gnome ]] && { xdotool key Escape; sleep 2; }  # GNOME starts in the overview
  fi

  start_fake_gitee 2 2 0
  cfg="$work/vantrel"
  mkdir -p "$cfg"
  "$writer" "$cfg" "http://127.0.0.1:$port" 2 2
  pointer_away
  VANTREL_CONFIG_DIR="$cfg" GITEE_TOKEN=tok "$exe" 2>"$work/program.log" &
  pid=$!
  service=$(item_service "$pid")

  if [[ $host == none ]]; then
    if wait_for 20 panel_visible; then
      await_page
      shot window
      wid=$(panel_window)
      extents=$(xprop -id "$wid" _NET_FRAME_EXTENTS 2>/dev/null | grep -o '[0-9, ]*$' || true)
      note frame "${extents:-none}"
      grep -q 'shows no tray icons' "$work/program.log" && note stderr_line yes
      xdotool windowactivate --sync "$wid" key alt+F4 || true
      if wait_for 10 exited; then
        status=0
        wait "$pid" || status=$?
        note closed_status "$status"
      else
        note closed_status "still running after Alt+F4"
        kill "$pid"
      fi
    else
      note failure "no panel window within 20 s"
      kill "$pid"
    fi
    stop_fake_gitee
    exit 0
  fi

  wait_for 20 bash -c "gdbus call --session --dest '$service' --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip 2>/dev/null |
    grep -q 成功" || note failure "the item's tooltip never showed the builds"
  # The host fetches the item and draws it: the icon on screen, then a second to settle.
  icon_shown() { shot desktop && box=$(glyph_box "$shots/$host-desktop.png") && [[ -n "$box" ]]; }
  box=""
  wait_for 30 icon_shown && sleep 1 && shot desktop
  if [[ -z "$box" ]]; then
    note icon no
    menu_click "$service" 退出 || kill "$pid"
    wait "$pid" 2>/dev/null || true
    stop_fake_gitee
    exit 0
  fi
  read -r ix0 iy0 ix1 iy1 <<<"$box"
  cx=$(((ix0 + ix1) / 2)) cy=$(((iy0 + iy1) / 2))
  note icon "$((ix1 - ix0 + 1))x$((iy1 - iy0 + 1))+$ix0+$iy0"

  # Hover: a tooltip is whatever the host draws away from the icon.
  xdotool mousemove "$cx" "$cy"
  sleep 3
  shot tooltip
  note tooltip_pixels "$(changed_pixels "$shots/$host-desktop.png" "$shots/$host-tooltip.png")"

  # Left click.
  xdotool mousemove "$cx" "$cy" click 1
  if wait_for 5 panel_visible 2>/dev/null; then
    await_page
    shot left
    if panel_next_to_icon "$(panel_window)"; then note left panel; else note left panel_misplaced; fi
  else
    sleep 1
    shot left
    if (($(changed_pixels "$shots/$host-tooltip.png" "$shots/$host-left.png") > 2000)); then
      # The host opened its menu: its first command, "打开面板", opens the panel.
      xdotool key Down Return
      if wait_for 5 panel_visible; then
        await_page
        shot left-menu
        if panel_next_to_icon "$(panel_window)"; then
          note left menu_then_panel
        else
          note left menu_then_panel_misplaced
        fi
      else
        shot left-menu
        note left menu_without_panel
      fi
    else
      note left nothing
    fi
  fi
  if panel_visible; then  # hidden again by a second click
    xdotool mousemove "$cx" "$cy" click 1
    sleep 1
    panel_visible && item_activate "$service" 0 0
    wait_for 5 bash -c "! xdotool search --onlyvisible --name '^Vantrel\$' >/dev/null 2>&1" ||
      note failure "the panel stayed on screen"
  fi
  xdotool key Escape  # a menu still open
  pointer_away
  sleep 2

  # Right click: the menu; then its last entry, "退出", by keys.
  import -window root "$work/before-menu.png"
  xdotool mousemove "$cx" "$cy" click 3
  sleep 2
  shot menu
  note menu_pixels "$(changed_pixels "$work/before-menu.png" "$shots/$host-menu.png")"
  # The last entry: Up from no selection in GTK's and Qt's menus; GNOME's goes down from the
  # first entry it can take, "打开面板", past the other six.
  if [[ $host == gnome ]]; then
    xdotool key Down Down Down Down Down Down Down Return
  else
    xdotool key Up Return
  fi
  if wait_for 10 exited; then
    status=0
    wait "$pid" || status=$?
    note quit_status "$status"
  else
    note quit_status "still running after 退出"
    xdotool key Escape
    menu_click "$service" 退出 || kill "$pid"
    wait "$pid" 2>/dev/null || true
  fi
  grep -v '^$' "$work/program.log" | head -5 | sed 's/^/program: /' >&2 || true
  stop_fake_gitee
  exit 0
fi

# ---- outside: install, run each host, write the table ----
# With --table, only the table is written again, from the hosts' last results.
table_only=false
if [[ "${1:-}" == "--table" ]]; then table_only=true; set --; fi
build=$(realpath -m "${1:-build/app}")
if [[ $# -gt 0 ]]; then shift; fi
hosts=("$@")
((${#hosts[@]})) || hosts=("${ALL_HOSTS[@]}")
$table_only && hosts=()
for h in "${hosts[@]}"; do host_title "$h" | grep -q . || { echo "unknown host: $h" >&2; exit 2; }; done

needed=(xvfb xauth dbus xdotool imagemagick x11-utils util-linux iproute2)
for h in "${hosts[@]}"; do read -ra p <<<"$(host_packages "$h")"; needed+=("${p[@]}"); done
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})) && ! $table_only; then
  sudo=""
  [[ "$(id -u)" -eq 0 ]] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

has_logind() {
  busctl --system status org.freedesktop.login1 >/dev/null 2>&1 ||
    gdbus introspect --system --dest org.freedesktop.login1 --object-path / >/dev/null 2>&1
}

shots=$PWD/docs/tray-hosts
mkdir -p "$shots"
results=$(mktemp -d /tmp/vantrel-tray-hosts.XXXXXX)
trap 'rm -rf "$results"' EXIT
for h in "${hosts[@]}"; do
  echo "== $h" >&2
  rm -f "$shots/$h"-*.png
  work="$results/$h"
  mkdir -p "$work"
  (
    private_home "$work"
    # GNOME Shell uses logind when /run/systemd/seats exists; without a running logind (a
    # container, a build machine) it is hidden in a mount namespace of its own.
    ns=() prelude=:
    if [[ $h == gnome && -d /run/systemd/seats ]] && ! has_logind; then
      ns=(-m) prelude='mount -t tmpfs tmpfs /run/systemd'
    fi
    in_own_netns "${ns[@]}" -- "$prelude" \
      xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
      dbus-run-session -- "$self" --inside "$h" "$build/vantrel" "$build/bench/fake_gitee_server" \
      "$build/bench/tray_cache_writer" "$work" "$shots"
  ) || echo "$h: the run failed (status $?)" >&2
  cp "$work/result" "$shots/$h.result" 2>/dev/null || echo "failure=no result" >"$shots/$h.result"
  sed 's/^/  /' "$shots/$h.result" >&2
  # What the host said of the item's properties (a host asking for one the item lacks).
  grep -ohi 'no such property[^A-Za-z]*[A-Za-z]*' "$work"/host.log 2>/dev/null | sort | uniq -c |
    sed 's/^/  host: /' >&2 || true
done

# ---- the table, from every host's last result ----
value() { grep -m1 "^$2=" "$shots/$1.result" 2>/dev/null | cut -d= -f2- || true; }
link() { if [[ -f "$shots/$1-$2.png" ]]; then echo "[$3](tray-hosts/$1-$2.png)"; fi; }
{
  echo "# The tray item on Linux tray hosts"
  echo
  echo "Written by \`bench/tray_hosts.sh\` from what it observed on $(date -u +%Y-%m-%d): each host"
  echo "from Debian's packages on a private Xvfb display (1280 × 800) with a private session bus;"
  echo "the icon found by its colour in a screenshot, then hovered, left-clicked and right-clicked"
  echo "with the pointer (xdotool), and the program quit from its menu by keys (arrows, Return on"
  echo "\"退出\"). ✓ needs: icon — the glyph on screen; tooltip — the host draws something away from"
  echo "the icon while the pointer rests on it; left click — the panel on screen next to the icon"
  echo "(directly, or through the host's menu and its \"打开面板\"); menu — the host draws the menu"
  echo "and its \"退出\" ends the program with status 0. Look at the screenshots: they are the evidence."
  echo
  echo "| Host | Version | Icon | Tooltip | Left click | Menu |"
  echo "|---|---|---|---|---|---|"
  for h in "${ALL_HOSTS[@]}"; do
    [[ -f "$shots/$h.result" ]] || continue
    version=$(value "$h" version)
    failure=$(value "$h" failure)
    if [[ $h == none ]]; then
      frame=$(value "$h" frame) status=$(value "$h" closed_status)
      top=$(cut -d, -f3 <<<"$frame" | tr -d ' ')
      window="✗ no window $(link "$h" window screenshot)"
      if [[ -f "$shots/$h-window.png" ]]; then
        window="✗ a window without a title bar $(link "$h" window screenshot)"
        ((${top:-0} > 0)) && window="✓ the panel at once as a window with a title bar (frame left, right, top, bottom:${frame}) $(link "$h" window screenshot)"
        [[ "$(value "$h" stderr_line)" == yes ]] && window+=", and the line on stderr"
      fi
      closed="✗ ${status:-not closed}"
      [[ "$status" == 0 ]] && closed="✓ no menu; closing the window (Alt+F4) ends the program, status 0"
      echo "| $(host_title "$h") | ${version:-?} | — (no tray) | — | $window | $closed${failure:+; $failure} |"
      continue
    fi
    icon_at=$(value "$h" icon)
    if [[ -z "$icon_at" || "$icon_at" == no ]]; then
      echo "| $(host_title "$h") | ${version:-?} | ✗ ${failure:-not found} $(link "$h" desktop screenshot) | | | |"
      continue
    fi
    icon="✓ $icon_at $(link "$h" desktop screenshot)"
    tip_px=$(value "$h" tooltip_pixels)
    tooltip="✗ none"
    # The AppIndicator extension has no tooltips: it never reads an item's ToolTip.
    [[ $h == gnome ]] && tooltip="— the host shows none for any item"
    ((${tip_px:-0} > 300)) && tooltip="✓"
    tooltip="$tooltip $(link "$h" tooltip screenshot)"
    case $(value "$h" left) in
      panel) left="✓ the panel at $(value "$h" panel_geometry) $(link "$h" left screenshot)" ;;
      menu_then_panel) left="✓ the host's menu $(link "$h" left menu), whose \"打开面板\" opens the panel at $(value "$h" panel_geometry) $(link "$h" left-menu panel)" ;;
      *) left="✗ $(value "$h" left) $(value "$h" panel_geometry) $(link "$h" left screenshot) $(link "$h" left-menu "after the menu")" ;;
    esac
    menu_px=$(value "$h" menu_pixels) quit=$(value "$h" quit_status)
    menu="✗"
    ((${menu_px:-0} > 2000)) && [[ "$quit" == 0 ]] && menu="✓"
    menu="$menu $(link "$h" menu screenshot); \"退出\": exit status ${quit:-?}"
    echo "| $(host_title "$h") | ${version:-?} | $icon | $tooltip | $left | $menu${failure:+; $failure} |"
  done
} >docs/tray-hosts.md
echo "wrote docs/tray-hosts.md" >&2
