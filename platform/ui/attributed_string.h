#pragma once
// NSAttributedString / NSMutableAttributedString: UTF-8 text with fonts and
// colours over ranges.
//
// Ranges count UTF-16 code units, as the platform's NSRange does, so a range
// worked out for the platform means the same here: every Chinese character
// of the basic plane is one unit, an emoji outside it two. The text is kept
// as UTF-8; byteRange() converts a range for Pango. A range that splits a
// surrogate pair covers the whole character when drawn.
//
// An edit with a range outside the text is refused with a log line and
// changes nothing (the platform would raise).
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/font.h"

typedef struct _PangoAttrList PangoAttrList;

namespace kxp {

inline constexpr size_t NSNotFound = static_cast<size_t>(-1) >> 1;

struct NSRange {
    size_t location = 0;
    size_t length = 0;
    size_t end() const { return location + length; }
    bool operator==(const NSRange&) const = default;
};
inline NSRange NSMakeRange(size_t location, size_t length) { return {location, length}; }

inline constexpr const char* NSFontAttributeName = "NSFont";
inline constexpr const char* NSForegroundColorAttributeName = "NSColor";
inline constexpr const char* NSBackgroundColorAttributeName = "NSBackgroundColor";

using NSAttributeValue = std::variant<UIFontPtr, UIColorPtr>;
using NSAttributes = std::map<std::string, NSAttributeValue>;

// UTF-16 length of UTF-8 text (invalid bytes count one unit each).
size_t utf16Length(const std::string& utf8);

class NSAttributedString {
public:
    // One stretch of text with the same attributes.
    struct Run {
        NSRange range;
        NSAttributes attributes;
    };

    NSAttributedString() = default;
    explicit NSAttributedString(std::string text, NSAttributes attributes = {});
    virtual ~NSAttributedString() = default;

    const std::string& string() const { return text_; }
    size_t length() const { return length_; }  // UTF-16 units

    // The attributes at a unit; empty past the end.
    NSAttributes attributesAtIndex(size_t index) const;
    UIFontPtr fontAtIndex(size_t index) const;
    UIColorPtr foregroundColorAtIndex(size_t index) const;
    // Runs covering the text in order (none for the empty text).
    const std::vector<Run>& runs() const { return runs_; }

    // The first occurrence of a UTF-8 substring; {NSNotFound, 0} when absent
    // or when the substring is empty.
    NSRange rangeOfString(const std::string& needle) const;
    // The UTF-8 byte span of a UTF-16 range, clamped to the text.
    std::pair<size_t, size_t> byteRange(NSRange range) const;
    // Size of the text set on one line: fonts from the runs, the system font
    // at 17 points where none is given.
    CGSize size() const { return sizeWithDefaultFont(nullptr); }
    // The same with another font where the runs give none (a label's font).
    CGSize sizeWithDefaultFont(const UIFontPtr& font) const;

protected:
    bool checkRange(NSRange range, const char* what) const;
    void splitAt(size_t index);
    void mergeRuns();
    // UTF-8 byte offset of every UTF-16 unit boundary (length_ + 1 entries).
    std::vector<size_t> unitToByte_;
    std::string text_;
    size_t length_ = 0;
    std::vector<Run> runs_;
    void indexText();
};

class NSMutableAttributedString : public NSAttributedString {
public:
    using NSAttributedString::NSAttributedString;

    void addAttribute(const std::string& name, NSAttributeValue value, NSRange range);
    void addAttributes(const NSAttributes& attributes, NSRange range);
    // Replaces every attribute over the range.
    void setAttributes(const NSAttributes& attributes, NSRange range);
    void removeAttribute(const std::string& name, NSRange range);
    void appendAttributedString(const NSAttributedString& other);
    // Replaces the characters; the new text takes the attributes of the
    // first replaced unit (or of the unit before when the range is empty).
    void replaceCharactersInRange(NSRange range, const std::string& text);
};

namespace detail {
// Pango attributes (byte ranges) for the fonts and colours of the runs; the
// caller unrefs the list.
PangoAttrList* pangoAttributes(const NSAttributedString& text);
}  // namespace detail

using NSAttributedStringPtr = std::shared_ptr<NSAttributedString>;
using NSMutableAttributedStringPtr = std::shared_ptr<NSMutableAttributedString>;

}  // namespace kxp
