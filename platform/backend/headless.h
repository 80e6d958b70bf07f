#pragma once
// The headless backend: the screen drawn offscreen by the Renderer, touches
// from a script, audio left to the engine's null sink (KX_AUDIO=null unless
// the environment says otherwise).
//
// Script format: one command per line; words separated by blanks; numbers
// in points (screen coordinates) and seconds; "#" starts a comment.
//
//     tap X Y                    a tap (down, 0.05 s, up)
//     doubletap X Y              two taps 0.1 s apart
//     drag X0 Y0 X1 Y1 SECONDS   down, a move every 1/60 s, up at the end
//                                (the lift velocity is the drag's speed)
//     down X Y | move X Y | up X Y   one finger by hand
//     wait SECONDS               lets the run loop run that long
//     rotate portrait|landscape|landscapeLeft|landscapeRight|upsideDown|faceUp|faceDown
//                                turns the device ("landscape" = landscape right)
//     shot FILE.png              writes the screen as a PNG
//     key NAME                   a key press, given to the key handler
//                                ("space", "left", "f", "[" ...: the names
//                                of SDLBackend::keyName); an error when no
//                                handler takes it (media keys: "mediaplay",
//                                "mediastop", "medianext", "mediaprev")
//
// Time passes on the run loop's clock: with the manual clock a script runs
// as fast as it can, with the real clock in real time. Shot files are
// relative to the output folder; absolute paths and ".." are refused, so a
// script can only write below that folder.
#include <functional>
#include <istream>
#include <memory>
#include <string>

#include "platform/render/renderer.h"

namespace kxp {

class HeadlessBackend {
public:
    HeadlessBackend();
    ~HeadlessBackend();

    // Draws the screen now (skipped when nothing changed) and returns it.
    const PixelBuffer& renderFrame();
    Renderer& renderer() { return renderer_; }
    bool writeScreenshot(const std::string& path);

    // Where shot files go (default the current folder).
    void setOutputDirectory(const std::string& dir) { outputDir_ = dir; }

    // Runs a script; false at the first bad line, with "line N: why" in error.
    bool runScript(std::istream& script, std::string* error = nullptr);
    bool runScriptText(const std::string& text, std::string* error = nullptr);
    bool runScriptFile(const std::string& path, std::string* error = nullptr);
    // One command line (no line number in the error).
    bool runCommand(const std::string& line, std::string* error = nullptr);

    // Answers true when it handled the key.
    using KeyHandler = std::function<bool(const std::string& name)>;
    void setKeyHandler(KeyHandler handler) { keyHandler_ = std::move(handler); }

    // Called after every command (the demo redraws or logs).
    void setAfterCommand(std::function<void(const std::string& line)> f) { afterCommand_ = std::move(f); }

private:
    bool resolveOutput(const std::string& name, std::string* path, std::string* error) const;
    Renderer renderer_;
    std::string outputDir_ = ".";
    std::function<void(const std::string&)> afterCommand_;
    KeyHandler keyHandler_;
};

// Orientation words of the script ("landscape" and so on); -1 when unknown.
int orientationFromName(const std::string& name);

}  // namespace kxp
