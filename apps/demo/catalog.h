#pragma once
// The items on the demo's home screen: each shows one thing the player does.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/KXPlayerModel.h"

namespace kxdemo {

struct DemoItem {
    std::string title;
    std::string line;         // what it shows, under the title on the list
    std::string description;  // under the player on the detail screen
    // A fresh model each time: the player view changes the one it plays.
    std::function<KXPlayerModelPtr()> makeModel;
};

struct CatalogSources {
    std::string samples;  // the sample folder (absolute)
    // Addresses of the loopback server: path below the sample folder -> URL.
    std::function<std::string(const std::string& path)> served;
    std::string userInput;  // a file or URL from the command line, or ""
};

// The cover image the loopback server serves for the cover item.
inline constexpr const char* kCoverPath = "cover.png";

// The rows in order; the item given on the command line is the tenth
// (kYourItemRow), the live stream after it.
std::vector<DemoItem> makeCatalog(const CatalogSources& sources);
inline constexpr size_t kYourItemRow = 9;

// A command-line input as the engine takes it: URLs unchanged, a file made
// absolute (relative to the current folder).
std::string inputAddress(const std::string& input);

}  // namespace kxdemo
