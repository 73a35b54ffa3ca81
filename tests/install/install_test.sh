#!/usr/bin/env bash
# Checks the reader as a user gets it.
#   install_test.sh tree BUILD   cmake --install into a DESTDIR: the tree, --version of each
#                                program, the validators on the desktop, MIME and metainfo files,
#                                and the installed reader opening a memo list the way a file
#                                manager hands it over (the desktop file's Exec with %f). Needs a
#                                display (ctest runs it under xvfb-run).
#   install_test.sh deb BUILD    cpack -G DEB: control fields and file list (skipped, exit 77,
#                                where dpkg-deb is missing).
#   VARNEL_SOURCE_DIR and VARNEL_VERSION come from the test's environment.
set -euo pipefail
mode=$1
build=$(cd "$2" && pwd)
app=org.example.VarnelReader
work=$(mktemp -d)
reader_pid=
cleanup() {
  if [ -n "$reader_pid" ]; then kill "$reader_pid" 2>/dev/null || true; wait "$reader_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || fail "$1 is missing (tools/install-deps.sh installs it)"; }

# Paths every installation holds, relative to the prefix.
expected_files=(
  bin/varnel-reader
  libexec/varnel-reader/harvexa
  share/applications/$app.desktop
  share/metainfo/$app.metainfo.xml
  share/mime/packages/$app.xml
  share/icons/hicolor/scalable/apps/$app.svg
  share/icons/hicolor/16x16/apps/$app.png
  share/icons/hicolor/48x48/apps/$app.png
  share/icons/hicolor/256x256/apps/$app.png
  share/man/man1/varnel-reader.1.gz
  share/man/man1/harvexa.1.gz
  share/doc/varnel-reader/copyright
  share/varnel-reader/samples/morning-walk.wmo
  share/varnel-reader/samples/morning-walk.mp3
  share/varnel-reader/samples/morning-walk-0000.jpg
)
if [ -x "$build/bin/varnel-make-lesson" ]; then
  expected_files+=(bin/varnel-make-lesson share/man/man1/varnel-make-lesson.1.gz)
fi

check_tree() {
  need desktop-file-validate; need appstreamcli; need update-mime-database; need gio
  DESTDIR="$work/dest" cmake --install "$build" --prefix /usr >/dev/null
  local usr="$work/dest/usr"
  for f in "${expected_files[@]}"; do [ -f "$usr/$f" ] || fail "not installed: $f"; done
  local outside
  outside=$(cd "$work/dest" && find . -mindepth 1 -maxdepth 1 ! -name usr)
  [ -z "$outside" ] || fail "installed outside the prefix: $outside"
  diff -r --exclude='.git*' "$VARNEL_SOURCE_DIR/samples" "$usr/share/varnel-reader/samples" ||
    fail "the installed sample lesson differs from samples/"

  [ "$("$usr/bin/varnel-reader" --version)" = "varnel-reader $VARNEL_VERSION" ] || fail "varnel-reader --version"
  [ "$("$usr/libexec/varnel-reader/harvexa" --version)" = "harvexa $VARNEL_VERSION" ] || fail "harvexa --version"
  if [ -x "$usr/bin/varnel-make-lesson" ]; then "$usr/bin/varnel-make-lesson" --version >/dev/null || fail "varnel-make-lesson --version"; fi
  for page in "$usr"/share/man/man1/*.1.gz; do
    local warnings
    warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1) || fail "$page does not format"
    [ -z "$warnings" ] || fail "$page: $warnings"
  done

  desktop-file-validate "$usr/share/applications/$app.desktop" || fail "desktop-file-validate"
  appstreamcli validate --no-net "$usr/share/metainfo/$app.metainfo.xml" || fail "appstreamcli validate"
  # The MIME type as a file manager sees it: by the name, and by "Ver." at the start.
  local data="$work/data"
  mkdir -p "$data/mime"
  cp -r "$usr/share/mime/packages" "$data/mime/"
  update-mime-database "$data/mime" || fail "update-mime-database"
  printf 'Ver. 2.51\r\n8\r\n' >"$work/no-extension"
  printf 'Ver. 2.51\r\n8\r\n' >"$work/lesson.wmo"
  for f in lesson.wmo no-extension; do
    local type
    type=$(XDG_DATA_DIRS="$data:/usr/share" XDG_DATA_HOME="$work/home" gio info -a standard::content-type "$work/$f" |
      sed -n 's/.*standard::content-type: //p')
    [ "$type" = application/x-varnel-memo-list ] || fail "$f is seen as $type"
  done

  # Open a copy of the sample lesson as the menu entry's Exec line would, and read the log the
  # reader also writes to stderr. Opening needs the download program, found in libexec.
  local exec_line lesson="$work/lesson"
  exec_line=$(sed -n 's/^Exec=//p' "$usr/share/applications/$app.desktop")
  [ "$exec_line" = "varnel-reader %f" ] || fail "Exec=$exec_line"
  mkdir "$lesson"
  cp "$usr"/share/varnel-reader/samples/* "$lesson/"
  SDL_AUDIODRIVER=dummy HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    "$usr/bin/${exec_line%% *}" "$lesson/morning-walk.wmo" >"$work/reader.log" 2>&1 &
  reader_pid=$!
  for _ in $(seq 1 200); do
    grep -q "bookmark loaded." "$work/reader.log" && break
    kill -0 "$reader_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "$lesson/morning-walk.wmo : memo list read." "$work/reader.log" || { cat "$work/reader.log"; fail "the installed reader did not open the lesson"; }
  ! grep -q "not exist" "$work/reader.log" || { cat "$work/reader.log"; fail "the installed reader missed a file"; }
  echo "install tree ok"
}

check_deb() {
  if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
    echo "SKIP: dpkg-deb or dpkg-shlibdeps is missing; the Debian package is not built here"
    exit 77
  fi
  (cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
  local deb
  deb=$(ls "$work"/pkg/varnel-reader_"$VARNEL_VERSION"_*.deb) || fail "no package file"
  [ "$(dpkg-deb -f "$deb" Package)" = varnel-reader ] || fail "Package"
  [ "$(dpkg-deb -f "$deb" Version)" = "$VARNEL_VERSION" ] || fail "Version"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture"
  [ "$(dpkg-deb -f "$deb" Section)" = education ] || fail "Section"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for dep in 'nkf' 'fonts-ipafont-gothic |' 'libwxgtk3.2' 'libmpg123' 'libsdl2' 'libcurl' 'libc6' \
             'libavformat' 'libavcodec' 'libswresample' 'libavutil' 'libespeak-ng'; do
    [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
  done
  local files
  files=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for f in "${expected_files[@]}"; do
    grep -qx "./usr/$f" <<<"$files" || fail "not in the package: /usr/$f"
  done
  ! grep -v '^\./usr/' <<<"$files" | grep -vx '\./' || fail "outside /usr: $(grep -v '^\./usr/' <<<"$files")"
  echo "package ok: $(basename "$deb")"
}

case "$mode" in
  tree) check_tree ;;
  deb) check_deb ;;
  *) fail "unknown mode $mode" ;;
esac
