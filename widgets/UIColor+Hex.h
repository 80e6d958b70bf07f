#pragma once
// UIColor(Hex): colours from "RRGGBB" texts, optionally prefixed by "#",
// "0X" or both ("0X#"), in any letter case, with surrounding whitespace.
// A text that does not parse gives the clear colour, never null.
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/color.h"

struct UIColorHex {
    // Null text (std::nullopt or a null pointer) gives the clear colour.
    // Alpha is passed through as given, not clamped.
    static kxp::UIColorPtr colorWithHexString(std::optional<std::string_view> text, kxp::CGFloat alpha);
    static kxp::UIColorPtr colorWithHexString(const std::string* text, kxp::CGFloat alpha);

    // Alpha 1.0.
    static kxp::UIColorPtr colorWithHexString(std::optional<std::string_view> text);
    static kxp::UIColorPtr colorWithHexString(const std::string* text);

    // Alpha 0.3f widened (0.30000001192092896), the buffer bars' track tint.
    static kxp::UIColorPtr colorWithHexStringandalpha(std::optional<std::string_view> text);
    static kxp::UIColorPtr colorWithHexStringandalpha(const std::string* text);
};
