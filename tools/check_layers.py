#!/usr/bin/env python3
"""Fails when an #include points up a layer.

Each folder may include only from the folders listed for it (itself always).
Includes are written from the repository root ("platform/ui/view.h"); system
includes (<...>) are not checked.
"""
import pathlib
import re
import sys

# Each list is what the folder uses today; a new need widens it here, in
# the open, and only downwards.
FOUNDATION = ["platform/foundation"]
# FFmpeg's owners: over FFmpeg only, for whoever calls FFmpeg.
AV = ["platform/av"]
UI = FOUNDATION + ["platform/ui"]
RENDER = UI + ["platform/render"]
SERVICES = UI + ["platform/services"]
BACKEND = RENDER + AV + ["platform/backend"]
ENGINE_API = FOUNDATION + ["engine/api"]
ENGINE_FFMPEG = ENGINE_API + AV + ["engine/ffmpeg"]
ENGINE_VIEW = ENGINE_API + UI + ["engine/view"]
# The FFmpeg engine as a program's default factory: only a program names it.
ENGINE_DEFAULT = ["engine/api", "engine/ffmpeg", "platform/ui", "engine/default"]
# The player sees the engine's interface and its rendering view, never an
# engine itself.
CORE = ENGINE_VIEW + ["core"]
WIDGETS = SERVICES + ["widgets"]
CONTROLS = SERVICES + ["core", "widgets", "controls"]
VIEW = CONTROLS + ["view"]

ALLOWED = {
    "platform/foundation": FOUNDATION,
    "platform/av": AV,
    "platform/ui": UI,
    "platform/render": RENDER,
    "platform/services": SERVICES,
    "platform/backend": BACKEND,
    "engine/api": ENGINE_API,
    "engine/ffmpeg": ENGINE_FFMPEG,
    "engine/view": ENGINE_VIEW,
    "engine/default": ENGINE_DEFAULT,
    "core": CORE,
    "widgets": WIDGETS,
    "controls": CONTROLS,
    "view": VIEW,
    # The host application sees the player's public headers and the
    # platform; it links the default engine, never includes it.
    "apps": VIEW + ["platform/backend", "apps"],
}
# Folders that may include anything of ours.
FREE = ("tests", "bench", "fuzz", "tools")
LAYERED = sorted(ALLOWED, key=len, reverse=True)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(rel: str):
    for folder in LAYERED:
        if rel == folder or rel.startswith(folder + "/"):
            return folder
    return None


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    bad = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".hpp", ".cpp", ".cc", ".c"):
            continue
        rel = path.relative_to(root).as_posix()
        if rel.startswith(("build/", ".git/")) or rel.startswith(FREE):
            continue
        own = layer_of(rel)
        if own is None:
            continue
        for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            target_layer = layer_of(target)
            if target_layer is None:
                continue  # a file beside this one, or a generated header
            if target_layer not in ALLOWED[own]:
                bad.append(f"{rel}:{n}: {own} may not include {target}")
    for line in bad:
        print(line)
    if bad:
        print(f"{len(bad)} include(s) point up a layer")
        return 1
    print("layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
