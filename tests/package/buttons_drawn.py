#!/usr/bin/env python3
"""Fails unless the embedded player's buttons are drawn in a screenshot of
the README's headless host: white glyph pixels where the back, play/pause,
floating and full-screen buttons sit over the picture (none there when the
image bundle is not found).
    buttons_drawn.py SHOT.png
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "apps"))
import tour_check as t  # noqa: E402

# Points, on the phone profile, for a player at (0, 47) across the screen.
BUTTONS = {
    "back": (22, 58, 42, 82),
    "play/pause": (10, 232, 30, 254),
    "floating": (324, 232, 348, 254),
    "full screen": (354, 232, 378, 254),
}
MIN_WHITE = 8


def main():
    shot = t.load_png(sys.argv[1])
    missing = []
    for name, box in BUTTONS.items():
        white = t.near(shot, box, (255, 255, 255))
        print(f"buttons: {name}: {white} white pixels")
        if white < MIN_WHITE:
            missing.append(name)
    if missing:
        sys.exit(f"buttons: not drawn: {', '.join(missing)}")


if __name__ == "__main__":
    main()
