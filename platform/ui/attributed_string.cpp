/*
 * Keeps styled text as valid UTF-8 plus an ordered list of attribute runs measured in UTF-16
 * units, and turns it into Pango attributes for measuring. Incoming text is cleaned first, then
 * indexText builds a table from units to bytes, which searches and byteRange read. Attribute edits
 * check the range, split runs at its two ends, change the runs inside and merge equal neighbours.
 * Edits to the characters must also rebuild the table, because text_, length_, unitToByte_ and
 * runs_ have to describe the same string.
 */
#include "platform/ui/attributed_string.h"

#include <pango/pangocairo.h>

#include <algorithm>

#include "platform/foundation/log.h"

namespace kxp {

namespace {

// Decodes one code point at s[i]; returns its byte length, 0 when invalid.
size_t decodeUtf8(const std::string& s, size_t i, uint32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t n;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is invalid; checking here also keeps the loop
    // below from reading past the end.
    if (i + n > s.size()) return 0;
    // Each continuation byte adds six bits: for E4 B8 AD, cp starts as 4, becomes 0x138 and ends
    // as 0x4E2D.
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // The minimum is looked up by byte length, so C0 80, which decodes to 0 in two bytes, fails
    // against 0x80.
    if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Valid UTF-8: each invalid byte becomes U+FFFD, as the platform's decoding does.
std::string sanitize(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        size_t n = decodeUtf8(s, i, cp);
        // Only one byte is skipped after a failure, so a valid character right behind it is still
        // decoded.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += 1;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace

// Counting an invalid byte as one unit agrees with sanitize, whose U+FFFD is also one unit, so
// cleaning a string does not change its length here.
size_t utf16Length(const std::string& utf8) {
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp;
        size_t n = decodeUtf8(utf8, i, cp);
        if (n == 0) {
            units += 1;
            i += 1;
        } else {
            units += cp >= 0x10000 ? 2 : 1;
            i += n;
        }
    }
    return units;
}

NSAttributedString::NSAttributedString(std::string text, NSAttributes attributes) : text_(sanitize(text)) {
    indexText();
    // Empty text gets no run, so attributes passed along with it are dropped.
    if (length_ > 0) runs_.push_back({NSRange{0, length_}, std::move(attributes)});
}

// Gives each UTF-16 unit the byte offset of its character, then adds one entry for the end of the
// text. For "a", U+1F600, "b" the table is 0, 1, 1, 5, 6 and length_ is 4. It has to run after
// every change to text_.
void NSAttributedString::indexText() {
    unitToByte_.clear();
    for (size_t i = 0; i < text_.size();) {
        uint32_t cp = 0;
        size_t n = decodeUtf8(text_, i, cp);
        if (n == 0) n = 1;  // cannot happen after sanitize
        unitToByte_.push_back(i);
        if (cp >= 0x10000) unitToByte_.push_back(i);  // the second half of the pair
        i += n;
    }
    length_ = unitToByte_.size();
    unitToByte_.push_back(text_.size());
}

bool NSAttributedString::checkRange(NSRange range, const char* what) const {
    // Comparing against the remaining length instead of adding location and length avoids
    // overflow, and the first test keeps the subtraction from wrapping. An empty range at the very
    // end passes.
    if (range.location > length_ || range.length > length_ - range.location) {
        NSLog("NSMutableAttributedString %s: range {%zu, %zu} out of bounds; string length %zu", what, range.location,
              range.length, length_);
        return false;
    }
    return true;
}

NSAttributes NSAttributedString::attributesAtIndex(size_t index) const {
    for (const auto& run : runs_)
        if (index >= run.range.location && index < run.range.end()) return run.attributes;
    return {};
}

UIFontPtr NSAttributedString::fontAtIndex(size_t index) const {
    auto attrs = attributesAtIndex(index);
    auto it = attrs.find(NSFontAttributeName);
    if (it == attrs.end()) return nullptr;
    // A value of the wrong kind under this name, such as a colour, gives a null pointer here and
    // so reads as no font.
    auto* font = std::get_if<UIFontPtr>(&it->second);
    return font ? *font : nullptr;
}

UIColorPtr NSAttributedString::foregroundColorAtIndex(size_t index) const {
    auto attrs = attributesAtIndex(index);
    auto it = attrs.find(NSForegroundColorAttributeName);
    if (it == attrs.end()) return nullptr;
    auto* color = std::get_if<UIColorPtr>(&it->second);
    return color ? *color : nullptr;
}

NSRange NSAttributedString::rangeOfString(const std::string& needle) const {
    // The needle is cleaned like the text was, so an invalid byte in it matches a U+FFFD in the
    // text.
    std::string n = sanitize(needle);
    if (n.empty()) return {NSNotFound, 0};
    size_t at = text_.find(n);
    if (at == std::string::npos) return {NSNotFound, 0};
    // Both sides are valid UTF-8, so a match starts and ends on code points.
    size_t first = size_t(std::lower_bound(unitToByte_.begin(), unitToByte_.end(), at) - unitToByte_.begin());
    // Bytes are mapped back to units by binary search. With the table 0, 1, 1, 5, 6, finding "b"
    // at byte 5 gives units 3 to 4, so the result is {3, 1}; a pair's repeated offset resolves to
    // its first unit.
    size_t last = size_t(std::lower_bound(unitToByte_.begin(), unitToByte_.end(), at + n.size()) - unitToByte_.begin());
    return {first, last - first};
}

std::pair<size_t, size_t> NSAttributedString::byteRange(NSRange range) const {
    size_t start = std::min(range.location, length_);
    // The length is capped before it is added, so a huge one cannot wrap the sum. If a huge
    // location still does, the next line makes the range empty.
    size_t end = std::min(range.location + std::min(range.length, length_), length_);
    if (end < start) end = start;
    // An end in the middle of a surrogate pair takes in the whole character.
    while (end > 0 && end < length_ && unitToByte_[end] == unitToByte_[end - 1]) ++end;
    return {unitToByte_[start], unitToByte_[end]};
}

CGSize NSAttributedString::sizeWithDefaultFont(const UIFontPtr& font) const {
    UIFontPtr base = font ? font : UIFont::systemFontOfSize(17);
    if (runs_.empty()) return CGSize{0, base->lineHeight()};
    // One layout, so that shaping across runs is what drawing gets.
    PangoLayout* layout = pango_layout_new(detail::measuringPangoContext());
    pango_layout_set_font_description(layout, base->pangoDescription());
    pango_layout_set_text(layout, text_.c_str(), int(text_.size()));
    // Line breaks inside the text do not start a new line in this mode, so the result stays the
    // size of one line.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    PangoAttrList* attrs = detail::pangoAttributes(*this);
    pango_layout_set_attributes(layout, attrs);
    // The layout holds its own reference to the list, so this one can be dropped at once.
    pango_attr_list_unref(attrs);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return CGSize{logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

namespace detail {

namespace {
// Maps 0 to 1 onto 0 to 65535, rounding to nearest: 0.5 becomes 32768. Clamping first keeps
// out-of-range components from wrapping in 16 bits.
guint16 channel16(double v) { return guint16(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

// Pango keeps colour and opacity as separate attributes, so one colour becomes two over the same
// bytes. The list takes ownership of both.
void insertColor(PangoAttrList* list, const UIColor& c, guint start, guint end, bool background) {
    PangoAttribute* a = background ? pango_attr_background_new(channel16(c.red()), channel16(c.green()), channel16(c.blue()))
                                   : pango_attr_foreground_new(channel16(c.red()), channel16(c.green()), channel16(c.blue()));
    a->start_index = start;
    a->end_index = end;
    pango_attr_list_insert(list, a);
    PangoAttribute* alpha = background ? pango_attr_background_alpha_new(channel16(c.alpha()))
                                       : pango_attr_foreground_alpha_new(channel16(c.alpha()));
    alpha->start_index = start;
    alpha->end_index = end;
    pango_attr_list_insert(list, alpha);
}
}  // namespace

PangoAttrList* pangoAttributes(const NSAttributedString& text) {
    PangoAttrList* list = pango_attr_list_new();
    for (const auto& run : text.runs()) {
        // Runs count UTF-16 units while Pango indexes bytes, so the span is converted once per run
        // and shared by its attributes.
        auto [b0, b1] = text.byteRange(run.range);
        for (const auto& [name, value] : run.attributes) {
            if (name == NSFontAttributeName) {
                if (auto* f = std::get_if<UIFontPtr>(&value); f && *f) {
                    PangoAttribute* a = pango_attr_font_desc_new((*f)->pangoDescription());
                    a->start_index = guint(b0);
                    a->end_index = guint(b1);
                    pango_attr_list_insert(list, a);
                }
            } else if (name == NSForegroundColorAttributeName || name == NSBackgroundColorAttributeName) {
                if (auto* c = std::get_if<UIColorPtr>(&value); c && *c)
                    insertColor(list, **c, guint(b0), guint(b1), name == NSBackgroundColorAttributeName);
            }
        }
    }
    return list;
}

}  // namespace detail

// Makes index a run boundary: splitting {0, 10} at 4 leaves {0, 4} and {4, 6}, both with the same
// attributes. An index already on a boundary or outside the runs changes nothing. The return
// matters, as the insertion invalidates the run reference.
void NSAttributedString::splitAt(size_t index) {
    for (size_t i = 0; i < runs_.size(); ++i) {
        Run& run = runs_[i];
        if (index > run.range.location && index < run.range.end()) {
            Run tail{NSRange{index, run.range.end() - index}, run.attributes};
            run.range.length = index - run.range.location;
            runs_.insert(runs_.begin() + long(i) + 1, std::move(tail));
            return;
        }
    }
}

// Drops empty runs and joins neighbours with equal attributes. Joining only adds up lengths, so
// the runs must already be in order and without gaps.
void NSAttributedString::mergeRuns() {
    std::vector<Run> merged;
    for (auto& run : runs_) {
        if (run.range.length == 0) continue;
        if (!merged.empty() && merged.back().attributes == run.attributes)
            merged.back().range.length += run.range.length;
        else
            merged.push_back(std::move(run));
    }
    runs_ = std::move(merged);
}

namespace {
// Visits only runs lying wholly inside the range. Callers split at both ends first; otherwise a
// run that merely overlaps the range would be skipped.
template <class F>
void forRunsIn(std::vector<NSAttributedString::Run>& runs, NSRange range, F f) {
    for (auto& run : runs)
        if (run.range.location >= range.location && run.range.end() <= range.end()) f(run.attributes);
}
}  // namespace

void NSMutableAttributedString::addAttribute(const std::string& name, NSAttributeValue value, NSRange range) {
    addAttributes(NSAttributes{{name, std::move(value)}}, range);
}

// Names already present are overwritten and others kept. For one run {0, 10} and the range {2, 3},
// the splits give {0, 2}, {2, 3} and {5, 5}, and only the middle one changes.
void NSMutableAttributedString::addAttributes(const NSAttributes& attributes, NSRange range) {
    if (!checkRange(range, "addAttributes") || range.length == 0) return;
    splitAt(range.location);
    splitAt(range.end());
    forRunsIn(runs_, range, [&](NSAttributes& a) {
        for (const auto& [k, v] : attributes) a[k] = v;
    });
    mergeRuns();
}

void NSMutableAttributedString::setAttributes(const NSAttributes& attributes, NSRange range) {
    if (!checkRange(range, "setAttributes") || range.length == 0) return;
    splitAt(range.location);
    splitAt(range.end());
    // The whole map is replaced, so passing an empty one clears the range.
    forRunsIn(runs_, range, [&](NSAttributes& a) { a = attributes; });
    mergeRuns();
}

void NSMutableAttributedString::removeAttribute(const std::string& name, NSRange range) {
    if (!checkRange(range, "removeAttribute") || range.length == 0) return;
    splitAt(range.location);
    splitAt(range.end());
    forRunsIn(runs_, range, [&](NSAttributes& a) { a.erase(name); });
    mergeRuns();
}

void NSMutableAttributedString::appendAttributedString(const NSAttributedString& other) {
    // The old length must be saved before indexText updates it, since it is what shifts the
    // appended runs into place.
    size_t offset = length_;
    text_ += other.string();
    indexText();
    for (auto run : other.runs()) {
        run.range.location += offset;
        runs_.push_back(std::move(run));
    }
    mergeRuns();
}

void NSMutableAttributedString::replaceCharactersInRange(NSRange range, const std::string& text) {
    if (!checkRange(range, "replaceCharactersInRange")) return;
    std::string inserted = sanitize(text);
    size_t insertedUnits = utf16Length(inserted);
    // The attributes and the byte span are both read before anything changes, because they depend
    // on the old runs and the old table. Inserting at 0 takes the attributes of the first unit, or
    // none if the text is empty.
    NSAttributes attrs = attributesAtIndex(range.length > 0 ? range.location : (range.location > 0 ? range.location - 1 : 0));
    auto [b0, b1] = byteRange(range);
    text_.replace(b0, b1 - b0, inserted);

    // Cut the replaced units out of the runs, then put the new ones in.
    splitAt(range.location);
    splitAt(range.end());
    std::vector<Run> next;
    bool placed = false;
    // Adds the new run once: before the first run behind the replaced range, or after the loop
    // when nothing follows. A pure deletion adds no run.
    auto place = [&] {
        if (!placed && insertedUnits > 0) next.push_back({NSRange{range.location, insertedUnits}, attrs});
        placed = true;
    };
    for (auto& run : runs_) {
        if (run.range.end() <= range.location) {
            next.push_back(run);
        } else if (run.range.location >= range.end()) {
            place();
            // Later runs move by the difference in length: replacing {1, 2} with four units moves
            // a run from 3 to 5. Subtracting first cannot go below zero, as the run starts at or
            // after the range's end.
            run.range.location = run.range.location - range.length + insertedUnits;
            next.push_back(run);
        }
    }
    place();
    runs_ = std::move(next);
    indexText();
    mergeRuns();
}

}  // namespace kxp
