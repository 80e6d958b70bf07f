#!/usr/bin/env python3
"""Checks the demo tour's output: the run's log, its shots and its video.

    tour_check.py OUT_DIR LOG_FILE

The shots are compared where only the interface draws (outside the moving
picture, or in the black bars beside it), so a change of screen, list or
overlay shows as a difference and the video's own motion does not.
"""
import json
import pathlib
import re
import struct
import subprocess
import sys
import zlib

SCALE = 2  # pixels per point on the phone profile


def load_png(path):
    data = pathlib.Path(path).read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f"{path}: only 8-bit RGB(A) without interlace is read here")
            bpp = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return {"w": width, "h": height, "bpp": bpp, "rows": rows}


def pixels(img, box):
    x0, y0, x1, y1 = (int(v * SCALE) for v in box)
    bpp = img["bpp"]
    for y in range(max(0, y0), min(img["h"], y1), 2):
        row = img["rows"][y]
        for x in range(max(0, x0), min(img["w"], x1), 2):
            yield row[x * bpp:x * bpp + 3]


def brightness(img, box):
    values = [sum(p) / 3 for p in pixels(img, box)]
    return sum(values) / max(1, len(values))


def difference(a, b, box):
    pa, pb = list(pixels(a, box)), list(pixels(b, box))
    if len(pa) != len(pb) or not pa:
        return 255.0
    return sum(abs(x - y) for p, q in zip(pa, pb) for x, y in zip(p, q)) / (3 * len(pa))


def near(img, box, colour, tolerance=40):
    return sum(1 for p in pixels(img, box) if all(abs(p[i] - colour[i]) <= tolerance for i in range(3)))


def main():
    out, log = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    # The only errors are the failing item's own, said where it is played.
    expected = re.compile(r"no-such-file\.mp4|播放出现错误|opened \"A failing address\"")
    text = log.read_text(errors="replace")
    # The flaky server's item fails on purpose, and heals.
    stray, current = [], ""
    for l in text.splitlines():
        opened = re.search(r'kxdemo: opened "(.*)"', l)
        if opened:
            current = opened.group(1)
        if re.search(r"error|错误|fail|abort", l, re.I) and not expected.search(l) and current != "A flaky server":
            stray.append(l)
    check(not stray, "no error in the log besides the failing item's" + ("".join("\n     " + l for l in stray[:5])))
    said = re.search(r"Cannot play this item: (.*)", text)
    check(said is not None and re.fullmatch(r"The server answered 404 Not Found for http://127\.0\.0\.1:\d+/no-such-file\.mp4",
                                            said.group(1).strip()) is not None,
          "the failing item's error is said in words: " + (said.group(1) if said else "nothing"))
    check("The item has ended" in text, "the end of an item is said")
    check(re.search(r"subtitles: read .*subtitles/sample\.ass", text) is not None,
          "the first item's subtitle file is read")
    resumed = re.search(r"resumes where it was left, at (\d+) s", text)
    check(resumed is not None and 4 <= int(resumed.group(1)) <= 8,
          "an item opened again starts where it was left" + (f" ({resumed.group(1)} s)" if resumed else ""))

    names = sorted(p.name for p in out.glob("[0-9][0-9]-*.png"))
    check(len(names) == 32, f"32 shots written ({len(names)})")
    if len(names) != 32:
        return 1
    s = {n[:2]: load_png(out / n) for n in names}
    portrait = lambda i: (s[i]["w"], s[i]["h"]) == (390 * SCALE, 844 * SCALE)
    landscape = lambda i: (s[i]["w"], s[i]["h"]) == (844 * SCALE, 390 * SCALE)

    below_player = (0, 280, 390, 700)  # the detail text or the list, never the picture
    check(difference(s["01"], s["22"], (0, 95, 390, 600)) < 2, "home, and home again at the end, show the same list")
    check(difference(s["01"], s["02"], below_player) > 10, "an item opens its detail screen")
    green = (1, 196, 142)
    check(near(s["03"], (100, 110, 290, 200), green) > 40 > near(s["02"], (100, 110, 290, 200), green),
          "a pan on the picture shows the seek preview")
    thumbnail, dimmed = (130, 60, 260, 135), (10, 100, 100, 140)  # above the preview text; beside it
    check(brightness(s["03"], thumbnail) > brightness(s["03"], dimmed) + 15,
          "the seek preview shows the picture at the target above its time")
    check(all(landscape(i) for i in ("04", "05", "06", "07", "08", "09", "10", "11")), "full screen turns the screen")
    right_bar = (772, 50, 842, 300)  # black beside the picture unless a list or panel covers it
    dark = brightness(s["04"], right_bar)
    check(dark < 10, "nothing over the black bar in full screen")
    big_button = (772, 245, 838, 310)  # the host's btn_play, above the bottom bar at the right
    check(near(s["04"], big_button, (255, 255, 255), 60) > 100, "paused in full screen, the big play button shows")
    check(brightness(s["05"], right_bar) > dark + 10, "the speed list slides in")
    check(brightness(s["06"], right_bar) > dark + 10, "the resolution list slides in")
    check(brightness(s["07"], right_bar) < 10, "the list goes after the switch")
    check(near(s["07"], (700, 320, 844, 390), (255, 255, 255)) > near(s["04"], (700, 320, 844, 390), (255, 255, 255)) // 2
          and difference(s["04"], s["07"], (780, 340, 844, 375)) > 5, "the resolution button names the new rendition")
    left_bar = (0, 325, 70, 390)  # the play button and time, left of the picture
    check(near(s["08"], left_bar, (255, 255, 255), 60) > 20, "the bars show before the lock")
    check(near(s["09"], left_bar, (255, 255, 255), 60) < 5, "locked, the bars are gone")
    lock_button = (40, 180, 72, 212)
    check(near(s["09"], lock_button, (255, 255, 255), 60) > 5, "locked, the lock button stays")
    photos = list((out / "photos").glob("*.png"))
    check(len(photos) == 1, f"the screenshot reached the photo library ({len(photos)} file)")
    check(brightness(s["11"], right_bar) > brightness(s["10"], right_bar) + 10, "the more panel opens")
    check(portrait("12"), "Escape leaves full screen")
    check(difference(s["12"], s["13"], below_player) > 10, "the floating button goes back to the list")
    check(difference(s["01"], s["13"], (0, 240, 390, 600)) < 3, "the list under the floating window")
    check(difference(s["13"], s["14"], below_player) > 10, "a tap on the floating window brings the detail back")
    check(difference(s["01"], s["15"], (0, 95, 390, 600)) < 2, "the floating window's close button closes it")
    picture = (0, 60, 390, 250)
    check(brightness(s["16"], picture) > 60, "the HLS item plays from the loopback server")
    check(brightness(s["17"], picture) > 60 and difference(s["17"], s["16"], picture) > 40,
          "the cover shows until the first picture")
    check(brightness(s["18"], picture) < 30 and difference(s["18"], s["16"], below_player) > 5,
          "the audio-only item shows no picture")
    red = (191, 26, 26)
    check(near(s["19"], (0, 380, 390, 490), red) > 30, "the end is said on the detail screen")
    check(near(s["20"], (0, 380, 390, 490), red) > 30, "the error is said on the detail screen")
    audio_value = (640, 255, 820, 285)  # the more panel's sound row, its value in the accent green
    check(landscape("21") and near(s["21"], audio_value, green) > 20, "the more panel has a row for the sound track")
    check("audio from stream 2 instead of 1" in text, "a tap on the row switches the sound to the French track")
    published = re.search(r"MPRIS: published on the session bus as (\S+)", text)
    check(published is not None and published.group(1) == "org.mpris.MediaPlayer2.kxdemo",
          "the player is on the session bus" + (f" as {published.group(1)}" if published else ""))
    play_button = (5, 228, 35, 258)  # the portrait play/pause button, left of the time
    check(difference(s["24"], s["16"], play_button) > 10, "the play/pause media key pauses the item")
    check('opened "Start at 6 s"' in text and difference(s["24"], s["25"], (0, 260, 390, 420)) > 10,
          "the next media key opens the next item")
    failed = re.search(r"KXPlayerView: playback failed at ([\d.]+) s \(IoHttpServerError\); reconnecting", text)
    healed = re.search(r"KXPlayerView: reconnected after (\d+) tries in ([\d.]+) s; plays on at ([\d.]+) s", text)
    check(failed is not None and healed is not None and healed.group(3) == failed.group(1),
          "the flaky server's item reconnects and plays on where it failed"
          + (f" ({healed.group(1)} tries, {healed.group(2)} s)" if healed else ""))
    note = (120, 120, 270, 175)  # the reconnecting note over the middle of the picture
    check(difference(s["27"], s["28"], note) > 10, "the reconnecting note shows, and goes once it plays on")
    panel = (12, 102, 110, 150)  # the statistics panel, under the top bar at the left
    check(brightness(s["26"], panel) < brightness(s["02"], panel) - 15 and difference(s["26"], s["02"], panel) > 25,
          "the statistics overlay shows over the picture")

    live_red, behind_grey = (229, 57, 53), (138, 138, 138)
    badge = (290, 237, 314, 249)  # the live badge in place of the portrait total
    check(near(s["29"], badge, live_red) > 100, "a live item shows the live badge, red at the edge")
    check(near(s["30"], badge, behind_grey, 20) > 100 and near(s["30"], badge, live_red) < 10,
          "behind the edge, after a seek back in the window, the badge is grey")
    check(near(s["31"], badge, live_red) > 100, "a tap on the badge goes back to the edge")
    check(landscape("32") and near(s["32"], (789, 310, 819, 323), live_red) > 100, "the badge in full screen too")
    check(re.search(r"live seek to .* failed", text) is None, "every live seek landed")

    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                            "stream=codec_name,width,height,nb_read_frames", "-of", "json", str(out / "tour.mp4")],
                           capture_output=True, text=True)
    streams = json.loads(probe.stdout or "{}").get("streams", [])
    video = streams[0] if streams else {}
    check(probe.returncode == 0 and video.get("width") == 844 * SCALE and video.get("height") == 844 * SCALE,
          f"the video is the screen at its scale ({video.get('width')}x{video.get('height')})")
    check(int(video.get("nb_read_frames", 0)) > 300, f"the video holds the whole tour ({video.get('nb_read_frames')} frames)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
