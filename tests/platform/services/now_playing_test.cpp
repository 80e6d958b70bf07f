// The now-playing and remote-command centres, published on a private
// session bus as the desktop's media-player interface (MPRIS).
#include <gmock/gmock.h>

#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/services/now_playing.h"
#include "tests/platform/services/private_bus.h"
#include "tests/platform/services/services_fixture.h"

using namespace kxp;

namespace {

// The last part is the name SetUp passes to setApplicationName, so the two have to change
// together.
constexpr const char* kName = "org.mpris.MediaPlayer2.kxnowplaying";

// Each test fills the shared now-playing and command centres, waits for mprisBusNameWaiting to
// report the outcome, and then acts either as a bus client or on the commands directly. The
// centres outlive a test, so what is registered here is keyed by the fixture's address and taken
// out again in TearDown.
class NowPlayingTest : public kxtest::ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        resetNowPlaying();
        setApplicationName("kxnowplaying");
    }
    // The handlers from listen() capture the fixture, so they leave the shared centre before the
    // fixture is destroyed. A PrivateBus is a local of the test body, so its daemon has already
    // gone when this runs.
    void TearDown() override {
        MPRemoteCommandCenter::sharedCommandCenter().removeTarget(this);
        resetNowPlaying();
        setApplicationName("kxplayer");
        ServicesTest::TearDown();
    }
    // Every command into `heard`, by name.
    void listen() {
        auto& c = MPRemoteCommandCenter::sharedCommandCenter();
        // Captures by reference are enough for this helper because it is used only inside
        // listen(). The handler it registers lives longer and therefore takes its own copy of the
        // name.
        auto add = [&](MPRemoteCommand& command, const std::string& name) {
            command.addTarget(this, [this, name](const MPRemoteCommandEvent& e) {
                char detail[64];
                // The order is interval, position, rate. %g drops trailing zeros, so a 2.5 second
                // skip backward is recorded as "backward(2.5,0,0)". Three %g values take at most
                // 13 characters each, so the text fits in 64 bytes.
                std::snprintf(detail, sizeof detail, "(%g,%g,%g)", e.interval, e.positionTime, e.playbackRate);
                heard.push_back(name + detail);
                return MPRemoteCommandHandlerStatus::Success;
            });
        };
        add(c.playCommand(), "play");
        add(c.pauseCommand(), "pause");
        add(c.togglePlayPauseCommand(), "toggle");
        add(c.stopCommand(), "stop");
        // The previous-track command gets no target in this list. The first test depends on that
        // when it expects CanGoPrevious to be false and Previous to reach nobody.
        add(c.nextTrackCommand(), "next");
        add(c.skipForwardCommand(), "forward");
        add(c.skipBackwardCommand(), "backward");
        add(c.changePlaybackPositionCommand(), "position");
        add(c.changePlaybackRateCommand(), "rate");
    }
    // Times are given in seconds here, while the bus carries microseconds: a duration of 300 is
    // read back as 300000000.
    static void nowPlaying(const std::string& title, double elapsed, MPNowPlayingPlaybackState state) {
        MPNowPlayingInfo info;
        info.assetURL = "http://media.test/" + title;
        info.title = title;
        info.artworkURL = "http://media.test/cover.png";
        info.duration = 300;
        info.elapsed = elapsed;
        MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(info);
        MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(state);
    }

    std::vector<std::string> heard;
    LogCapture log;
};

TEST_F(NowPlayingTest, TheDesktopSeesTheItemAndItsCommandsReachTheTargets) {
    // The bus has to exist before anything is published, since its constructor puts the address
    // into the environment.
    kxtest::PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start";
    listen();
    nowPlaying("Big Buck", 42, MPNowPlayingPlaybackState::Paused);
    ASSERT_EQ(mprisBusNameWaiting(5), kName);
    EXPECT_TRUE(log.contains(std::string("MPRIS: published on the session bus as ") + kName));

    EXPECT_EQ(bus.getString(kName, "Identity", "org.mpris.MediaPlayer2"), "kxnowplaying");
    EXPECT_EQ(bus.getString(kName, "PlaybackStatus"), "Paused");
    EXPECT_EQ(bus.metadata(kName, "xesam:title"), "Big Buck");
    EXPECT_EQ(bus.metadata(kName, "mpris:length"), "300000000");
    EXPECT_EQ(bus.metadata(kName, "mpris:artUrl"), "http://media.test/cover.png");
    // The id is read back from the bus because SetPosition has to quote it. The cases below use it
    // both with a valid position and with one past the end.
    const std::string track = bus.metadata(kName, "mpris:trackid");
    EXPECT_EQ(bus.getInt64(kName, "Position"), 42000000) << "paused, where it was set";
    EXPECT_EQ(bus.getBool(kName, "CanGoNext"), true);
    EXPECT_EQ(bus.getBool(kName, "CanGoPrevious"), false) << "nobody answers previous";
    EXPECT_EQ(bus.getBool(kName, "CanSeek"), true);

    // The arguments are floating GVariants that the D-Bus call consumes, so each entry can be sent
    // once only. A second pass over the table would need new ones.
    struct Case {
        const char* method;
        GVariant* args;
        const char* heard;  // "" : nothing reaches a target
    } cases[] = {
        {"PlayPause", nullptr, "toggle(0,0,0)"},
        {"Play", nullptr, "play(0,0,0)"},
        {"Pause", nullptr, "pause(0,0,0)"},
        {"Stop", nullptr, "stop(0,0,0)"},
        {"Next", nullptr, "next(0,0,0)"},
        {"Previous", nullptr, ""},
        {"Seek", g_variant_new("(x)", int64_t{5000000}), "forward(5,0,0)"},
        {"Seek", g_variant_new("(x)", int64_t{-2500000}), "backward(2.5,0,0)"},
        {"SetPosition", g_variant_new("(ox)", track.c_str(), int64_t{120000000}), "position(0,120,0)"},
        {"SetPosition", g_variant_new("(ox)", "/org/kxplayer/track/999", int64_t{1000000}), ""},
        {"SetPosition", g_variant_new("(ox)", track.c_str(), int64_t{400000000}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // Clearing first ties what is heard to this one call, including the cases where nothing
        // may arrive.
        heard.clear();
        // An ignored request is still answered without an error. Previous without a target, an
        // unknown track id, and 400 seconds into a 300 second item all return "", so only `heard`
        // shows that they had no effect.
        EXPECT_EQ(bus.call(kName, c.method, c.args), "");
        clock.runPending();  // the command comes through the main queue
        // The whole list is compared, so a second, unexpected command fails the case too. A Seek
        // of -2500000 has to arrive as a backward skip with the positive interval 2.5.
        EXPECT_EQ(heard, *c.heard ? std::vector<std::string>{c.heard} : std::vector<std::string>{});
    }
    // An address from any client on the bus is not opened.
    EXPECT_THAT(bus.call(kName, "OpenUri", g_variant_new("(s)", "file:///etc/passwd")),
                ::testing::HasSubstr("opens no address"));
    // The rate: within what is offered, and 0 pauses.
    auto setRate = [&](double rate) {
        GError* error = nullptr;
        // Rate is a writable property, so it goes through Set on the Properties interface, which
        // bus.call does not address. Whether the player accepted it is judged by the error alone.
        GVariant* reply = g_dbus_connection_call_sync(
            bus.client(), kName, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Set",
            g_variant_new("(ssv)", "org.mpris.MediaPlayer2.Player", "Rate", g_variant_new_double(rate)), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (reply) g_variant_unref(reply);
        const bool ok = error == nullptr;
        if (error) g_error_free(error);
        // An accepted rate reaches its target through the main queue as well, so it is run before
        // `heard` is looked at.
        clock.runPending();
        return ok;
    };
    heard.clear();
    EXPECT_TRUE(setRate(1.5));
    EXPECT_FALSE(setRate(3.0));
    EXPECT_TRUE(setRate(0));
    // Three calls leave two entries: 3.0 is refused with an error and reaches no target, and 0
    // arrives as a pause, not as a rate of zero.
    EXPECT_EQ(heard, (std::vector<std::string>{"rate(0,0,1.5)", "pause(0,0,0)"}));
}

TEST_F(NowPlayingTest, ChangesAreSignalled) {
    kxtest::PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    listen();
    nowPlaying("Sintel", 10, MPNowPlayingPlaybackState::Playing);
    ASSERT_EQ(mprisBusNameWaiting(5), kName);
    std::vector<std::string> signals;
    // Subscribing after the name is up lets the list begin with the changes made below. The null
    // sender, interface and member match anything, so the object path is the filter, and both
    // PropertiesChanged and Seeked come through.
    const guint id = g_dbus_connection_signal_subscribe(
        bus.client(), nullptr, nullptr, nullptr, "/org/mpris/MediaPlayer2", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* params,
           gpointer data) {
            std::string text = signal;
            if (text == "PropertiesChanged") {
                // The parameters of PropertiesChanged are the interface name, the changed
                // properties and the invalidated ones, so child 1 is the dictionary of changes.
                // The child is a new reference and is released after the loop.
                GVariant* changed = g_variant_get_child_value(params, 1);
                GVariantIter it;
                g_variant_iter_init(&it, changed);
                const gchar* key;
                GVariant* value;
                // With "{&sv}" the key is borrowed from the dictionary, but the value is a new
                // reference on each round and has to be released. The keys are appended to the
                // signal's name, as in "PropertiesChanged PlaybackStatus".
                while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
                    text += std::string(" ") + key;
                    g_variant_unref(value);
                }
                g_variant_unref(changed);
            }
            static_cast<std::vector<std::string>*>(data)->push_back(text);
        },
        &signals, nullptr);
    // Sleeps add up to about one second at most (500 rounds of 2 ms). It gives up silently when
    // too few signals came; the comparison at the end of the test then fails.
    auto drain = [&](size_t count) {
        // Signals arrive on this thread's default context; bounded by the bus's own time.
        for (int i = 0; i < 500 && signals.size() < count; ++i) {
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(2000);
        }
    };
    // The subscription sends its match rule without waiting. The bus handles one connection's
    // messages in order, so an answer to this later call shows that the rule has been taken.
    EXPECT_EQ(bus.call("org.freedesktop.DBus", "GetId", nullptr, "org.freedesktop.DBus"), "");  // the match is in place
    MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(MPNowPlayingPlaybackState::Paused);
    drain(1);
    // Title, state and duration stay the same and only the elapsed time goes from 10 to 200, so
    // the expected signal is Seeked alone, with no PropertiesChanged.
    nowPlaying("Sintel", 200, MPNowPlayingPlaybackState::Paused);  // a seek: the position jumps
    drain(2);
    // Taking away the only target of the next command turns CanGoNext off. Each change is waited
    // for before the next one is made, so the list follows the order of the steps.
    MPRemoteCommandCenter::sharedCommandCenter().nextTrackCommand().removeTarget(this);
    drain(3);
    // The callback writes through a pointer to `signals`, so the subscription ends while that
    // vector still exists.
    g_dbus_connection_signal_unsubscribe(bus.client(), id);
    EXPECT_EQ(signals, (std::vector<std::string>{"PropertiesChanged PlaybackStatus", "Seeked",
                                                 "PropertiesChanged CanGoNext"}));
}

TEST_F(NowPlayingTest, ANameTakenGivesAnInstanceName) {
    kxtest::PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    // The test's own client takes the name first, so the player finds it in use.
    GVariant* reply = g_dbus_connection_call_sync(bus.client(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kName, 4u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
    nowPlaying("Tears", 1, MPNowPlayingPlaybackState::Playing);
    // The player runs inside the test process, so its pid is the test's. With pid 4321 the name
    // ends in ".kxnowplaying.instance4321".
    EXPECT_EQ(mprisBusNameWaiting(5), std::string(kName) + ".instance" + std::to_string(getpid()));
}

TEST_F(NowPlayingTest, WithoutASessionBusNothingIsPublishedAndTheCommandsStillWork) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The values are copied because a pointer from getenv may no longer be valid once the
    // environment is changed.
    const std::string keep = saved ? saved : "";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string keepRuntime = runtime ? runtime : "";
    // Both variables have to change: without an address, GIO looks for a socket named bus in
    // XDG_RUNTIME_DIR.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);  // no bus socket in it
    listen();
    nowPlaying("Offline", 3, MPNowPlayingPlaybackState::Playing);
    EXPECT_EQ(mprisBusNameWaiting(5), "");
    EXPECT_TRUE(log.contains("MPRIS: no session bus; media keys are off"));
    // send() runs the target directly and returns its status, so `heard` is filled without running
    // the main queue.
    EXPECT_EQ(MPRemoteCommandCenter::sharedCommandCenter().togglePlayPauseCommand().send(),
              MPRemoteCommandHandlerStatus::Success);
    EXPECT_EQ(heard, std::vector<std::string>{"toggle(0,0,0)"});
    // A media key by its backend name is the command it names.
    EXPECT_TRUE(sendMediaKey("medianext"));
    EXPECT_FALSE(sendMediaKey("space"));
    EXPECT_EQ(heard.back(), "next(0,0,0)");
    // The newest target answers; without one the command fails.
    int older = 0;
    auto& play = MPRemoteCommandCenter::sharedCommandCenter().playCommand();
    // The address of `older` serves only as a key that differs from the fixture's. While both
    // targets are registered, this one answers; once it is removed, the handler from listen()
    // answers again.
    play.addTarget(&older, [&](const MPRemoteCommandEvent&) { return MPRemoteCommandHandlerStatus::NoSuchContent; });
    EXPECT_EQ(play.send(), MPRemoteCommandHandlerStatus::NoSuchContent);
    play.removeTarget(&older);
    EXPECT_EQ(play.send(), MPRemoteCommandHandlerStatus::Success);
    MPRemoteCommandCenter::sharedCommandCenter().removeTarget(this);
    EXPECT_EQ(play.send(), MPRemoteCommandHandlerStatus::CommandFailed);
    // The address was unset above, so it needs no else branch, while XDG_RUNTIME_DIR was given a
    // value and does. The checks in this test are all EXPECTs, so a failure still reaches these
    // lines; an ASSERT would return before them.
    if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
    if (runtime) setenv("XDG_RUNTIME_DIR", keepRuntime.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
