#pragma once
// Where the application keeps its files.
#include <string>

namespace kxp {

// The application's name, for folder and log names; the host sets it once.
void setApplicationName(const std::string& name);
std::string applicationName();  // default "kxplayer"

// NSHomeDirectory(): $KX_HOME when set, else $XDG_DATA_HOME (or
// ~/.local/share)/<app>. Not created here.
std::string homeDirectory();
// $XDG_CONFIG_HOME (or ~/.config)/<app>.
std::string configDirectory();
// $XDG_PICTURES_DIR, else ~/Pictures.
std::string picturesDirectory();

// Joins two path pieces with one "/" between them.
std::string pathByAppendingComponent(const std::string& base, const std::string& component);
// The text after the last "/" ("" for a trailing slash).
std::string lastPathComponent(const std::string& path);
// mkdir -p; true when the folder exists afterwards.
bool createDirectories(const std::string& path);

}  // namespace kxp
