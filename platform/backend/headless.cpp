/*
 * Drives the offscreen screen from text commands. Script text and script files both become a
 * stream, whose lines go one by one to runCommand; it checks a command's words before acting on
 * them, then sends touches, turns the device, writes a picture or calls the key handler. The first
 * failing line ends the run, and what earlier lines did stays done. Errors travel back as text
 * through an optional pointer, so callers may pass null.
 */
#include "platform/backend/headless.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/foundation/paths.h"
#include "platform/ui/screen.h"
#include "platform/ui/touch.h"

namespace kxp {

namespace {

// Takes exactly `count` finite numbers and nothing after them. With a count of 2, "10 20" passes,
// while "10", "10 20 30", "10 2x" and "10 nan" fail. On failure `out` can already hold the leading
// numbers.
bool parseNumbers(std::istringstream& in, std::vector<double>& out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        std::string word;
        if (!(in >> word)) return false;
        char* end = nullptr;
        double v = std::strtod(word.c_str(), &end);
        if (end == word.c_str() || *end != '\0' || !std::isfinite(v)) return false;
        out.push_back(v);
    }
    std::string extra;
    return !(in >> extra);
}

}  // namespace

int orientationFromName(const std::string& n) {
    if (n == "portrait") return UIDeviceOrientationPortrait;
    if (n == "upsideDown") return UIDeviceOrientationPortraitUpsideDown;
    if (n == "landscape" || n == "landscapeRight") return UIDeviceOrientationLandscapeRight;
    if (n == "landscapeLeft") return UIDeviceOrientationLandscapeLeft;
    if (n == "faceUp") return UIDeviceOrientationFaceUp;
    if (n == "faceDown") return UIDeviceOrientationFaceDown;
    return -1;
}

// The 0 keeps a KX_AUDIO already set in the environment.
HeadlessBackend::HeadlessBackend() { ::setenv("KX_AUDIO", "null", 0); }
HeadlessBackend::~HeadlessBackend() = default;

const PixelBuffer& HeadlessBackend::renderFrame() { return renderer_.renderScreen(); }

bool HeadlessBackend::writeScreenshot(const std::string& path) {
    renderFrame();
    return renderer_.writePNG(path);
}

// Refuses ".." only as a whole path part: "a/../b.png" fails, "a..b.png" passes. `path` is written
// on success alone.
bool HeadlessBackend::resolveOutput(const std::string& name, std::string* path, std::string* error) const {
    bool bad = name.empty() || name[0] == '/';
    std::stringstream parts(name);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part == "..") bad = true;
    if (bad) {
        if (error) *error = "shot: the file must be a relative path inside the output folder";
        return false;
    }
    *path = pathByAppendingComponent(outputDir_, name);
    return true;
}

bool HeadlessBackend::runCommand(const std::string& rawLine, std::string* error) {
    // Without a '#', find gives npos and the whole line is kept. The cut comes before any parsing,
    // so "shot a#b.png" asks for the file "a".
    std::string line = rawLine.substr(0, rawLine.find('#'));
    std::istringstream in(line);
    std::string cmd;
    if (!(in >> cmd)) return true;  // blank or comment
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::vector<double> n;
    auto& touches = TouchDispatcher::shared();
    if (cmd == "tap" || cmd == "doubletap") {
        if (!parseNumbers(in, n, 2)) return fail(cmd + ": expected X Y");
        if (cmd == "tap")
            ScriptedTouches::tap({n[0], n[1]});
        else
            ScriptedTouches::doubleTap({n[0], n[1]});
    } else if (cmd == "drag") {
        // n[4] is read only once parseNumbers has succeeded, so the index exists.
        if (!parseNumbers(in, n, 5) || n[4] < 0) return fail("drag: expected X0 Y0 X1 Y1 SECONDS");
        ScriptedTouches::drag({n[0], n[1]}, {n[2], n[3]}, n[4]);
    } else if (cmd == "down" || cmd == "move" || cmd == "up") {
        if (!parseNumbers(in, n, 2)) return fail(cmd + ": expected X Y");
        // down, move and up share touch id 1, which ties separate lines into one finger.
        if (cmd == "down") touches.touchBegan(1, {n[0], n[1]});
        if (cmd == "move") touches.touchMoved(1, {n[0], n[1]});
        if (cmd == "up") touches.touchEnded(1, {n[0], n[1]});
    } else if (cmd == "wait") {
        if (!parseNumbers(in, n, 1) || n[0] < 0) return fail("wait: expected SECONDS");
        ScriptedTouches::wait(n[0]);
    } else if (cmd == "rotate") {
        std::string name, extra;
        in >> name;
        int o = orientationFromName(name);
        if (o < 0 || (in >> extra)) return fail("rotate: expected portrait, landscape, landscapeLeft, landscapeRight, upsideDown, faceUp or faceDown");
        UIDevice::currentDevice().setOrientation(o);
        ScriptedTouches::wait(0);
    } else if (cmd == "shot") {
        std::string name, extra;
        in >> name;
        if (name.empty() || (in >> extra)) return fail("shot: expected FILE.png");
        std::string path;
        // resolveOutput has already filled in the error, so this returns without `fail`.
        if (!resolveOutput(name, &path, error)) return false;
        if (!writeScreenshot(path)) return fail("shot: could not write " + name);
    } else if (cmd == "key") {
        std::string name, extra;
        in >> name;
        if (name.empty() || (in >> extra)) return fail("key: expected NAME");
        // An empty std::function throws when called, hence the test first.
        if (!keyHandler_ || !keyHandler_(name)) return fail("key: nothing handles \"" + name + "\"");
        ScriptedTouches::wait(0);
    } else {
        return fail("unknown command \"" + cmd + "\"");
    }
    // Failed and blank lines return earlier and don't get here. The callback receives the line
    // with its comment still on.
    if (afterCommand_) afterCommand_(rawLine);
    return true;
}

bool HeadlessBackend::runScript(std::istream& script, std::string* error) {
    std::string line;
    int number = 0;
    while (std::getline(script, line)) {
        // Blank and comment lines count too, so the number matches the line in the script.
        ++number;
        std::string why;
        if (!runCommand(line, &why)) {
            if (error) *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

bool HeadlessBackend::runScriptText(const std::string& text, std::string* error) {
    std::istringstream in(text);
    return runScript(in, error);
}

bool HeadlessBackend::runScriptFile(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot read the script " + path;
        return false;
    }
    return runScript(in, error);
}

}  // namespace kxp
