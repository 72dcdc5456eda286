#!/usr/bin/env bash
# The report's page in a headless browser: a record file of a few hundred
# random students, its report as HTML (well-formed XML), rendered by Chromium
# into a PNG that must show a picture: more than one colour, and enough dark
# pixels for the table and the chart. Skipped (77) without Chromium or Python,
# except under CI (CI=true), where that fails.
#
#   tests/report_render_check.sh PROGRAM [KEEP_DIR]
set -euo pipefail
program=$1
keep=${2:-}
# A tool that is not installed: a skip, but a failure under CI, which
# installs it (.ci/prerequisites render).
lacking() {
  echo "$1 is not installed (.ci/prerequisites render installs it): the page was not rendered"
  [ "${CI:-}" != true ] || exit 1
  exit 77
}
browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || lacking chromium
command -v python3 >/dev/null || lacking python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Random students: the record's bytes written field by field.
python3 - <<'PY'
import random
random.seed(26)
names = ["Иванов Иван", "Петрова Анна", "Сидоров Пётр", "Ёлкина Ольга", "Smith John"]
exams = ["Матан", "Физика", "История", "Химия", "Право", "Логика"]
def text(s, cap):
    b = s.encode("cp1251")[:cap]
    return bytes([len(b)]) + b + bytes(cap - len(b))
with open("group.dat", "wb") as f:
    for i in range(300):
        course = random.randint(1, 5)
        rec = text(random.choice(names), 40) + bytes([course, random.randint(31, 35)])
        for s in range(10):
            for j in range(5):
                mark = random.choice([2, 3, 3, 4, 4, 4, 5, 5, 5, 0])
                rec += text(random.choice(exams) if mark else "", 10) + bytes([mark])
        assert len(rec) == 643
        f.write(rec)
PY

"$program" report group.dat --html >report.html
python3 -c 'import sys, xml.etree.ElementTree as t; t.parse(sys.argv[1])' report.html
# The browser's own profile and caches stay in the scratch folder; its
# sandbox refuses to start as root only.
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
HOME=$work "$browser" --headless "${sandbox[@]}" --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$work/profile" \
  --screenshot="$work/out.png" --window-size=1200,1600 "file://$work/report.html" >browser.log 2>&1 || {
  cat browser.log
  echo "chromium failed"
  exit 1
}
[ -s out.png ] || {
  cat browser.log
  echo "chromium wrote no screenshot"
  exit 1
}

# The PNG decoded with zlib alone: its colours and its dark pixels.
python3 - out.png <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, idat, width, height, kind = 8, b"", 0, 0, 0
while pos < len(data):
    size, tag = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + size]
    if tag == b"IHDR":
        width, height, depth, kind = struct.unpack(">IIBB", body[:10])
        assert depth == 8, "bit depth %d" % depth
    elif tag == b"IDAT":
        idat += body
    pos += 12 + size
channels = {2: 3, 6: 4, 0: 1, 4: 2}[kind]
raw = zlib.decompress(idat)
stride = width * channels
previous = bytearray(stride)
colours, dark = set(), 0
for y in range(height):
    line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
    kind_of_filter, row = line[0], bytearray(line[1:])
    for i in range(stride):
        left = row[i - channels] if i >= channels else 0
        up = previous[i]
        corner = previous[i - channels] if i >= channels else 0
        if kind_of_filter == 1: row[i] = (row[i] + left) & 255
        elif kind_of_filter == 2: row[i] = (row[i] + up) & 255
        elif kind_of_filter == 3: row[i] = (row[i] + (left + up) // 2) & 255
        elif kind_of_filter == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
    for x in range(0, stride, channels):
        pixel = bytes(row[x:x + min(channels, 3)])
        colours.add(pixel)
        if sum(pixel) < 128 * len(pixel): dark += 1
    previous = row
share = dark / float(width * height)
print("screenshot %dx%d: %d colours, %.1f %% dark pixels" % (width, height, len(colours), 100 * share))
assert len(colours) > 1, "the screenshot is blank"
assert share > 0.005, "the screenshot shows almost nothing"
PY

# Printed, a report of 40 groups stays a few hundred KiB: its patterns fill
# one path each, which the print rasterises once, not once for every box.
python3 - <<'PY'
import random
random.seed(40)
def text(s, cap):
    b = s.encode("cp1251")[:cap]
    return bytes([len(b)]) + b + bytes(cap - len(b))
with open("groups.dat", "wb") as f:
    for i in range(2000):
        rec = text("Иванов Иван", 40) + bytes([random.randint(1, 5), 1 + i % 40])
        for s in range(10):
            for j in range(5):
                mark = random.choice([1, 2, 3, 4, 5, 0])
                rec += text("Матан" if mark else "", 10) + bytes([mark])
        f.write(rec)
PY
"$program" report groups.dat --by=group --html >groups.html
HOME=$work "$browser" --headless "${sandbox[@]}" --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" --no-pdf-header-footer \
  --print-to-pdf="$work/groups.pdf" "file://$work/groups.html" >browser.log 2>&1 || {
  cat browser.log
  echo "chromium failed to print"
  exit 1
}
size=$(stat -c %s groups.pdf)
echo "a report of 40 groups prints as $((size / 1024)) KiB"
[ "$size" -lt $((1024 * 1024)) ] || { echo "the printed report of 40 groups is over 1 MiB"; exit 1; }
if [ -n "$keep" ]; then cp out.png report.html groups.pdf "$keep/"; fi
echo "the report's page renders"
