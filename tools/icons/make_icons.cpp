// Draws the player's artwork with Cairo: one PNG per image key at 1x and
// 2x into the image bundle, and the demo host's large play/pause pictures.
//
//   kx_make_icons <bundle folder> <demo resources folder>
//
// The PNGs are committed; run this again only when a picture changes.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "widgets/KXImageKeys.h"

namespace {

// Renders vector drawings into PNG files. main() builds two lists of icons, each paired with a
// target folder, and writeIcon() runs an icon's draw function on a fresh surface once per scale.
// Draw functions work in points, with y pointing down, because the context is already scaled when
// they get it. The shape helpers paint with whatever colour the context holds, so the colour has
// to be set before they are called, and they count on the path being empty, which each fill or
// stroke leaves behind.
struct Rgba {
    double r, g, b, a;
};

constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kAccent{1 / 255.0, 196 / 255.0, 142 / 255.0, 1};  // #01C48E
// The brightness indicator's title colour: its picture sits on the same
// light frosted backdrop.
constexpr Rgba kIndicatorInk{0.25, 0.22, 0.21, 1};

using Draw = std::function<void(cairo_t*)>;

// Sizes are in points and become pixels in writeIcon(): 79 x 76 gives 158 x 152 at scale 2. The
// draw function is called once per scale, so it must not keep state between calls.
struct Icon {
    std::string name;  // file name without scale suffix and extension
    double width, height;  // points
    Draw draw;
};

void setColor(cairo_t* cr, Rgba c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Only sets the pen for later strokes. Round caps and joins reach half the width beyond the path,
// which the coordinates below leave room for.
void strokeStyle(cairo_t* cr, double width) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

// Only adds the outline to the path; the caller fills or strokes it. The new sub-path stops Cairo
// from drawing a line from an earlier point to the first arc, and the straight sides come from the
// lines Cairo adds between arcs. The radius must not exceed half the shorter side, or the corners
// would overlap.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// A triangle pointing right, its corners rounded by a stroke of the same colour.
void playTriangle(cairo_t* cr, double x0, double y0, double x1, double y1, double rounding) {
    // x0 is the upright edge and x1 the tip, halfway between y0 and y1. The stroke adds half of
    // `rounding` all round: kPlay's 4.5 to 13.25 by 2.75 to 13.25 with 1.5 covers 3.75 to 14 by 2
    // to 14.
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, (y0 + y1) / 2);
    cairo_line_to(cr, x0, y1);
    cairo_close_path(cr);
    strokeStyle(cr, rounding);
    // Keeps the path, which a plain fill would clear, so that the stroke can follow the same edge.
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
}

// The bars sit on either side of cx. With cx 8, width 3 and gap 3.5 they cover 3.25 to 6.25 and
// 9.75 to 12.75. The corner radius of 0.35 widths stays below half a bar.
void pauseBars(cairo_t* cr, double cx, double top, double height, double barWidth, double gap) {
    roundedRect(cr, cx - gap / 2 - barWidth, top, barWidth, height, barWidth * 0.35);
    roundedRect(cr, cx + gap / 2, top, barWidth, height, barWidth * 0.35);
    cairo_fill(cr);
}

// Eight rays 45 degrees apart around a filled disc. Round caps lengthen each ray by half its width
// at both ends: the small sun's rays, 5.25 to 7 at width 1.5, really span 4.5 to 7.75, which
// leaves 1.5 points to the core and just fits a 16-point icon.
void sun(cairo_t* cr, double cx, double cy, double core, double rayFrom, double rayTo, double rayWidth) {
    cairo_arc(cr, cx, cy, core, 0, 2 * M_PI);
    cairo_fill(cr);
    strokeStyle(cr, rayWidth);
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        cairo_move_to(cr, cx + rayFrom * std::cos(a), cy + rayFrom * std::sin(a));
        cairo_line_to(cr, cx + rayTo * std::cos(a), cy + rayTo * std::sin(a));
    }
    cairo_stroke(cr);
}

// x moves the shape sideways; the heights are fixed for a 16-point icon. With its stroke it covers
// x to x + 8, so 4 centres it and 1 leaves room for the waves.
void speaker(cairo_t* cr, double x) {
    cairo_move_to(cr, x + 0.5, 6);
    cairo_line_to(cr, x + 3.5, 6);
    cairo_line_to(cr, x + 7.5, 2.5);
    cairo_line_to(cr, x + 7.5, 13.5);
    cairo_line_to(cr, x + 3.5, 10);
    cairo_line_to(cr, x + 0.5, 10);
    cairo_close_path(cr);
    strokeStyle(cr, 1.0);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
}

// Two arcs open to the left around (cx, 8), each in its own sub-path so that no line joins them.
// With cx 9 the outer one ends at 9 + 5.4 + 0.75 = 15.15, inside the icon.
void waves(cairo_t* cr, double cx) {
    strokeStyle(cr, 1.5);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, 8, 2.6, -M_PI / 4, M_PI / 4);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, 8, 5.4, -M_PI / 3.4, M_PI / 3.4);
    cairo_stroke(cr);
}

// The padlock; an open one has its shackle raised and swung free on the left.
void padlock(cairo_t* cr, bool locked) {
    strokeStyle(cr, 1.6);
    if (locked) {
        // The legs end at 7.5, below the body's top edge at 7, so the body painted afterwards
        // hides their ends.
        cairo_move_to(cr, 5, 7.5);
        cairo_line_to(cr, 5, 5);
        cairo_arc(cr, 8, 5, 3, M_PI, 2 * M_PI);
        cairo_line_to(cr, 11, 7.5);
    } else {
        cairo_move_to(cr, 11, 7.5);
        cairo_line_to(cr, 11, 4);
        // Angles grow clockwise on screen, so going from 0 to pi over the top needs the negative
        // direction; cairo_arc would bend the shackle downwards. The free end stops at 4.8, or 5.6
        // with its cap, 1.4 points above the body.
        cairo_arc_negative(cr, 8, 4, 3, 0, M_PI);
        cairo_line_to(cr, 5, 4.8);
    }
    cairo_stroke(cr);
    roundedRect(cr, 2.75, 7, 10.5, 7.75, 1.8);
    cairo_fill(cr);
    // Keyhole, cut out of the body.
    cairo_save(cr);
    // CLEAR wipes the covered pixels to transparent, whatever the current colour. The save and
    // restore around it keep the operator and pen from leaking into later drawing.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_arc(cr, 8, 10.2, 1.2, 0, 2 * M_PI);
    cairo_fill(cr);
    strokeStyle(cr, 1.2);
    cairo_move_to(cr, 8, 10.5);
    cairo_line_to(cr, 8, 12.6);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Cuts the folder off by length without comparing, so the key has to begin with kBundleFolder.
std::string bundleName(const char* key) {
    std::string_view k = key;
    k.remove_prefix(std::strlen(KXImageKey::kBundleFolder));
    return std::string(k);
}

std::vector<Icon> bundleIcons() {
    using namespace KXImageKey;
    std::vector<Icon> icons;
    // The draw function is copied into the icon and runs only after this function has returned, so
    // it must not refer to locals here.
    auto add = [&](const char* key, double w, double h, Draw d) { icons.push_back({bundleName(key), w, h, d}); };

    add(kBack, 16, 16, [](cairo_t* cr) {
        setColor(cr, kWhite);
        strokeStyle(cr, 2);
        cairo_move_to(cr, 10.5, 2.5);
        cairo_line_to(cr, 5, 8);
        cairo_line_to(cr, 10.5, 13.5);
        cairo_stroke(cr);
    });
    add(kPlay, 16, 16, [](cairo_t* cr) {
        setColor(cr, kWhite);
        playTriangle(cr, 4.5, 2.75, 13.25, 13.25, 1.5);
    });
    add(kPause, 16, 16, [](cairo_t* cr) {
        setColor(cr, kWhite);
        pauseBars(cr, 8, 2.5, 11, 3, 3.5);
    });
    add(kFullScreen, 16, 16, [](cairo_t* cr) {
        setColor(cr, kWhite);
        strokeStyle(cr, 1.6);
        // The corner lines lie 2 points inside the icon with arms 4.5 long, which leaves 9.5 - 6.5
        // = 3 points between facing arms, or 1.4 once the caps are counted.
        const double a = 2, b = 14, l = 4.5;
        // Four corners pointing outwards.
        cairo_move_to(cr, a, a + l); cairo_line_to(cr, a, a); cairo_line_to(cr, a + l, a);
        cairo_move_to(cr, b - l, a); cairo_line_to(cr, b, a); cairo_line_to(cr, b, a + l);
        cairo_move_to(cr, b, b - l); cairo_line_to(cr, b, b); cairo_line_to(cr, b - l, b);
        cairo_move_to(cr, a + l, b); cairo_line_to(cr, a, b); cairo_line_to(cr, a, b - l);
        cairo_stroke(cr);
    });
    add(kFloating, 16, 16, [](cairo_t* cr) {
        setColor(cr, kWhite);
        strokeStyle(cr, 1.5);
        roundedRect(cr, 1.5, 2.75, 13, 10.5, 1.8);
        cairo_stroke(cr);
        // The small window keeps 1.25 points clear of the frame's stroke on the right and at the
        // bottom: 13.75 - 12.5 and 12.5 - 11.25.
        roundedRect(cr, 7.5, 7.5, 5, 3.75, 0.8);
        cairo_fill(cr);
    });
    add(kScreenshots, 16, 16, [](cairo_t* cr) {
        setColor(cr, kWhite);
        strokeStyle(cr, 1.5);
        cairo_move_to(cr, 3, 4.5);
        cairo_line_to(cr, 5, 4.5);
        cairo_line_to(cr, 6.25, 2.5);
        cairo_line_to(cr, 9.75, 2.5);
        cairo_line_to(cr, 11, 4.5);
        cairo_line_to(cr, 13, 4.5);
        // Each corner arc starts where the line before it ends, here at (13, 4.5), so the outline
        // runs on without a kink.
        cairo_arc(cr, 13, 6, 1.5, -M_PI / 2, 0);
        cairo_line_to(cr, 14.5, 12);
        cairo_arc(cr, 13, 12, 1.5, 0, M_PI / 2);
        cairo_line_to(cr, 3, 13.5);
        cairo_arc(cr, 3, 12, 1.5, M_PI / 2, M_PI);
        cairo_line_to(cr, 1.5, 6);
        cairo_arc(cr, 3, 6, 1.5, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        cairo_stroke(cr);
        cairo_arc(cr, 8, 8.75, 2.4, 0, 2 * M_PI);
        cairo_stroke(cr);
    });
    add(kLockNormal, 16, 16, [](cairo_t* cr) {
        setColor(cr, kWhite);
        padlock(cr, false);
    });
    add(kLockSelected, 16, 16, [](cairo_t* cr) {
        setColor(cr, kWhite);
        padlock(cr, true);
    });
    add(kMore, 16, 16, [](cairo_t* cr) {
        setColor(cr, kWhite);
        for (double x : {3.0, 8.0, 13.0}) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, x, 8, 1.6, 0, 2 * M_PI);
        }
        cairo_fill(cr);
    });
    add(kSliderThumb, 28, 28, [](cairo_t* cr) {
        // A white disc over a soft shadow that falls slightly downwards.
        const double cx = 14, cy = 14, r = 9;
        // The gradient runs from radius 8, hidden beneath the disc of radius 9, to radius 13. The
        // stop at 0.45 therefore lies at 8 + 0.45 * 5 = 10.25, where most of the darkness is
        // already gone.
        cairo_pattern_t* shadow = cairo_pattern_create_radial(cx, cy + 1.5, r - 1, cx, cy + 1.5, r + 4);
        cairo_pattern_add_color_stop_rgba(shadow, 0, 0, 0, 0, 0.35);
        cairo_pattern_add_color_stop_rgba(shadow, 0.45, 0, 0, 0, 0.12);
        cairo_pattern_add_color_stop_rgba(shadow, 1, 0, 0, 0, 0);
        cairo_set_source(cr, shadow);
        cairo_arc(cr, cx, cy + 1.5, r + 4, 0, 2 * M_PI);
        cairo_fill(cr);
        // The context holds its own reference to the pattern, so this gives up only ours. The
        // white disc comes after the shadow to cover its middle.
        cairo_pattern_destroy(shadow);
        setColor(cr, kWhite);
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        cairo_fill(cr);
    });
    add(kFloatingClose, 20, 20, [](cairo_t* cr) {
        // A dark disc keeps the cross readable over any picture.
        cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
        cairo_arc(cr, 10, 10, 9.5, 0, 2 * M_PI);
        cairo_fill(cr);
        setColor(cr, kWhite);
        strokeStyle(cr, 1.6);
        cairo_move_to(cr, 6.5, 6.5); cairo_line_to(cr, 13.5, 13.5);
        cairo_move_to(cr, 13.5, 6.5); cairo_line_to(cr, 6.5, 13.5);
        cairo_stroke(cr);
    });
    add(kBrightnessPicture, 79, 76, [](cairo_t* cr) {
        setColor(cr, kIndicatorInk);
        sun(cr, 39.5, 38, 13, 19.5, 27, 4);
    });
    // Returns a draw function that holds the colour by value, as it outlives this call. The plain
    // and highlighted icons share one shape, so swapping them changes only the colour.
    auto smallSun = [](Rgba c) {
        return [c](cairo_t* cr) {
            setColor(cr, c);
            sun(cr, 8, 8, 3, 5.25, 7, 1.5);
        };
    };
    add(kBrightness, 16, 16, smallSun(kWhite));
    add(kBrightnessHighlighted, 16, 16, smallSun(kAccent));
    auto quietSpeaker = [](Rgba c) {
        return [c](cairo_t* cr) {
            setColor(cr, c);
            speaker(cr, 4);
        };
    };
    auto loudSpeaker = [](Rgba c) {
        return [c](cairo_t* cr) {
            setColor(cr, c);
            speaker(cr, 1);
            waves(cr, 9);
        };
    };
    add(kVolumeLow, 16, 16, quietSpeaker(kWhite));
    add(kVolumeHigh, 16, 16, loudSpeaker(kWhite));
    add(kVolumeLowHighlighted, 16, 16, quietSpeaker(kAccent));
    add(kVolumeHighHighlighted, 16, 16, loudSpeaker(kAccent));
    return icons;
}

// The demo host's own large play/pause: a white glyph in a ring over a
// dimmed disc, readable over any frame.
std::vector<Icon> demoIcons() {
    // Leaves white as the current colour, so the glyph drawn next needs no setColor. The ring
    // covers radius 19 to 21 and ends flush with the dimmed disc.
    auto backdrop = [](cairo_t* cr) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
        cairo_arc(cr, 22, 22, 21, 0, 2 * M_PI);
        cairo_fill(cr);
        setColor(cr, kWhite);
        strokeStyle(cr, 2);
        cairo_arc(cr, 22, 22, 20, 0, 2 * M_PI);
        cairo_stroke(cr);
    };
    return {
        {KXImageKey::kAppPlay, 44, 44,
         [backdrop](cairo_t* cr) {
             backdrop(cr);
             // The tip at 31 puts the triangle's centre of mass at (17.5 + 17.5 + 31) / 3 = 22,
             // the middle of the ring, though its box sits further right.
             playTriangle(cr, 17.5, 13, 31, 31, 2);
         }},
        {KXImageKey::kAppStop, 44, 44,
         [backdrop](cairo_t* cr) {
             backdrop(cr);
             pauseBars(cr, 22, 13.5, 17, 4.5, 5);
         }},
    };
}

bool writeIcon(const Icon& icon, const std::string& folder, int scale) {
    const int w = static_cast<int>(std::lround(icon.width * scale));
    const int h = static_cast<int>(std::lround(icon.height * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    // From here one unit is one point at either scale, which lets the same draw function serve
    // both sizes.
    cairo_scale(cr, scale, scale);
    icon.draw(cr);
    cairo_destroy(cr);
    // Scale 1 gets the bare name and scale 2 the suffix "@2x". The folder is not created here, so
    // it has to exist.
    const std::string path = folder + "/" + icon.name + (scale == 1 ? "" : "@" + std::to_string(scale) + "x") + ".png";
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    // Freed before the status is looked at, so that both ways out release it.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "kx_make_icons: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return false;
    }
    std::printf("%s (%dx%d)\n", path.c_str(), w, h);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <bundle folder> <demo resources folder>\n", argv[0]);
        return 2;
    }
    bool ok = true;
    for (const auto& [icons, folder] : {std::pair{bundleIcons(), std::string(argv[1])},
                                        std::pair{demoIcons(), std::string(argv[2])}}) {
        for (const Icon& icon : icons) {
            // writeIcon() stands before `&& ok` so that it runs even after a failure; the other
            // way round, one bad file would skip all the rest.
            for (int scale : {1, 2}) ok = writeIcon(icon, folder, scale) && ok;
        }
    }
    return ok ? 0 : 1;
}
