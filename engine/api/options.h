#pragma once
// The engine's option set: values by category and key, integer or text.
// Shared by reference between the controller and the engine; the engine reads
// it when the open actually begins (after the main-thread turn that called
// prepare), so values set right after prepare still count. Main thread, except
// snapshot() which is safe from any thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kxe {

// Player keys the FFmpeg engine reads (integers; default in brackets):
//   "framedrop"             1: leave out pictures that are late [1]
//   "max-buffer-size"       bytes of demuxed packets held ahead, over every
//                           stream together: a hard bound [15 MiB]
//   "enable-accurate-seek"  1: decode from the keyframe and show the target;
//                           0: land on the keyframe before it [0]
//   "videotoolbox"          1: hardware decoding when a device exists, else
//                           software (the log says which, once) [0]
//   "untimed"               1: no clock at all: every picture is decoded and
//                           converted as fast as possible, the sound goes to
//                           a null sink at full speed (benchmarks, kxplay) [0]
//   "subtitles"             1: the item's subtitle track (the one marked
//                           default, else the first) drawn over its pictures [0]
//   "subtitle-url"          text: a subtitle file or address beside the item,
//                           shown in place of its own tracks (with "subtitles") [""]
//   "subtitle-track"        the track shown first, as Player::tracks
//                           numbers them; -1: none; one not listed: the usual
//                           first choice [the file beside, the default track, the first]
// Format keys are the input's (engine/ffmpeg/input.h); Codec keys go to the
// decoders as AVOptions ("threads", ...).
enum class OptionCategory { Player, Format, Codec };

struct Option {
    OptionCategory category;
    std::string key;
    std::variant<int64_t, std::string> value;
};

class Options {
public:
    static std::shared_ptr<Options> defaultOptions();

    void setPlayerOption(const std::string& key, int64_t value) { set(OptionCategory::Player, key, value); }
    void setFormatOption(const std::string& key, int64_t value) { set(OptionCategory::Format, key, value); }
    void setFormatOption(const std::string& key, const std::string& value) { set(OptionCategory::Format, key, value); }
    void setCodecOption(const std::string& key, int64_t value) { set(OptionCategory::Codec, key, value); }
    void set(OptionCategory category, const std::string& key, std::variant<int64_t, std::string> value);

    std::optional<int64_t> intValue(OptionCategory category, const std::string& key) const;
    std::optional<std::string> stringValue(OptionCategory category, const std::string& key) const;

    // Every set, in the order made (a key set twice appears twice).
    std::vector<Option> history() const;
    // The current value of each key, in the order each key was first set.
    std::vector<Option> snapshot() const;

private:
    mutable std::mutex mutex_;  // guards history_
    std::vector<Option> history_;
};

}  // namespace kxe
