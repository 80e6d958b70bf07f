/*
 * Publishes the player over D-Bus so the desktop can show what plays and send media keys. Data
 * flows out through publish(), which stores the new State, works out which properties differ and
 * queues an emit on the bus thread; property reads are answered from a copy of that same State.
 * Commands flow in through the GDBus callbacks, which check them and queue them for the main
 * thread. The first publish() starts the bus thread, and stop() ends it and resets the shared
 * state, so a later publish() starts again.
 */
#include "platform/services/mpris_bridge.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/services/now_playing.h"

namespace kxp::mpris {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// Stands in as the track id while there is no item, because the metadata still carries an object
// path then.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// These limits are both reported as MinimumRate and MaximumRate and enforced in setProperty(), so
// the two cannot drift apart.
constexpr double kMinimumRate = 0.5, kMaximumRate = 2.0;
// A position this far from where playback should be is a seek the desktop hears of.
constexpr int64_t kSeekedJumpUs = 1500000;

// GDBus checks incoming calls against this XML before the callbacks run: an undeclared member or a
// wrong argument type is refused there. That is why methodCall() can unpack its parameters without
// testing their type. A property declared here also needs a row in kProperties, or reading it ends
// in an error.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition"><arg direction="in" name="TrackId" type="o"/><arg direction="in" name="Position" type="x"/></method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// The session bus's address, "" when there is none. GLib alone would also
// try an X11 autolaunch, which must not start a bus of its own.
std::string sessionBusAddress() {
    // A variable that is set but empty counts as unset, so the search goes on to the runtime
    // directory.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) {
        const std::string path = std::string(dir) + "/bus";
        struct stat st {};
        // The path is used only if a socket is really there. With XDG_RUNTIME_DIR=/run/user/1000
        // the result is "unix:path=/run/user/1000/bus".
        if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + path;
    }
    return "";
}

// One element of a bus name: letters, digits, _ and -, no leading digit.
std::string nameElement(const std::string& text) {
    std::string out;
    // The cast matters because isalnum is undefined for negative char values, which the bytes of
    // non-ASCII text can be.
    for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ? c : '_';
    // The digit test comes after the replacement and adds a character instead of replacing one: "9
    // Lives" becomes "9_Lives", then "_9_Lives". Empty text gives "_", so the bus name never ends
    // in a bare dot.
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out.insert(out.begin(), '_');
    return out;
}

using Command = MPRemoteCommand& (MPRemoteCommandCenter::*)();

// The centres belong to the main thread: the command goes there.
void sendToMain(Command command, MPRemoteCommandEvent event = {}) {
    // The command and event are captured by value because the D-Bus callback has usually returned
    // by the time this runs. The shared centre is looked up inside the block, so the bus thread
    // does not touch it.
    dispatch::async([command, event] { (MPRemoteCommandCenter::sharedCommandCenter().*command)().send(event); });
}

// Stopped leaves the switch and shares the final return, which also covers a value outside the
// enum.
const char* statusName(MPNowPlayingPlaybackState status) {
    switch (status) {
        case MPNowPlayingPlaybackState::Playing: return "Playing";
        case MPNowPlayingPlaybackState::Paused: return "Paused";
        case MPNowPlayingPlaybackState::Stopped: break;
    }
    return "Stopped";
}

// Builds the Metadata dictionary. The result is a floating reference that whoever receives it
// takes over, so callers here do not unref it. Without an item the track id is the sole entry.
GVariant* metadata(const State& s) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    if (!s.hasItem) {
        g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(kNoTrack));
        return g_variant_builder_end(&b);
    }
    g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(s.trackPath().c_str()));
    g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(s.title.c_str()));
    // An unknown length (0) is left out, so a client does not take the track to be zero seconds
    // long.
    if (s.lengthUs > 0) g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(s.lengthUs));
    if (!s.artworkURL.empty())
        g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(s.artworkURL.c_str()));
    return g_variant_builder_end(&b);
}

GVariant* emptyStrings() { return g_variant_new_strv(nullptr, 0); }

GVariant* yesIf(bool b) { return g_variant_new_boolean(b ? TRUE : FALSE); }

// Each readable property: its interface, its name, and its value from the
// state (and the player's name).
struct PropertyReply {
    const char* interface;
    const char* name;
    // A plain function pointer, so the lambdas in the table capture nothing and work only from
    // their two arguments.
    GVariant* (*value)(const State& s, const std::string& identity);
};

// The one place a property's value is decided, for reads as well as for change signals. Some
// values combine fields: CanSeek needs an item with a known length besides canSeek, and without
// canRate both rate limits read 1.0.
const PropertyReply kProperties[] = {
    {kRootInterface, "CanQuit", [](const State&, const std::string&) { return yesIf(false); }},
    {kRootInterface, "CanRaise", [](const State&, const std::string&) { return yesIf(false); }},
    {kRootInterface, "HasTrackList", [](const State&, const std::string&) { return yesIf(false); }},
    {kRootInterface, "Identity", [](const State&, const std::string& id) { return g_variant_new_string(id.c_str()); }},
    {kRootInterface, "SupportedUriSchemes", [](const State&, const std::string&) { return emptyStrings(); }},
    {kRootInterface, "SupportedMimeTypes", [](const State&, const std::string&) { return emptyStrings(); }},
    {kPlayerInterface, "PlaybackStatus",
     [](const State& s, const std::string&) { return g_variant_new_string(statusName(s.status)); }},
    {kPlayerInterface, "Rate", [](const State& s, const std::string&) { return g_variant_new_double(s.rate); }},
    {kPlayerInterface, "Metadata", [](const State& s, const std::string&) { return metadata(s); }},
    {kPlayerInterface, "Position",
     [](const State& s, const std::string&) { return g_variant_new_int64(s.positionNow()); }},
    {kPlayerInterface, "MinimumRate",
     [](const State& s, const std::string&) { return g_variant_new_double(s.canRate ? kMinimumRate : 1.0); }},
    {kPlayerInterface, "MaximumRate",
     [](const State& s, const std::string&) { return g_variant_new_double(s.canRate ? kMaximumRate : 1.0); }},
    {kPlayerInterface, "CanGoNext", [](const State& s, const std::string&) { return yesIf(s.canNext); }},
    {kPlayerInterface, "CanGoPrevious", [](const State& s, const std::string&) { return yesIf(s.canPrevious); }},
    {kPlayerInterface, "CanPlay", [](const State& s, const std::string&) { return yesIf(s.canPlay && s.hasItem); }},
    {kPlayerInterface, "CanPause", [](const State& s, const std::string&) { return yesIf(s.canPause && s.hasItem); }},
    {kPlayerInterface, "CanSeek",
     [](const State& s, const std::string&) { return yesIf(s.canSeek && s.hasItem && s.lengthUs > 0); }},
    {kPlayerInterface, "CanControl", [](const State&, const std::string&) { return yesIf(true); }},
};

}  // namespace

int64_t State::positionNow() const {
    // Outside Playing the stored position stands still, however old the stamp is.
    if (status != MPNowPlayingPlaybackState::Playing) return positionUs;
    // The steady clock keeps a change of the system time from moving the position.
    const auto since =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - stamp).count();
    // Elapsed time counts at the playback rate: 10 s at the stamp plus 2 s at rate 1.5 gives 13 s.
    // A known length of 12 s caps that at 12 s; an unknown length sets no cap.
    const auto at = positionUs + static_cast<int64_t>(static_cast<double>(since) * rate);
    return lengthUs > 0 ? std::min(at, lengthUs) : at;
}

// Metadata and the SetPosition check both use this, so a client's track id matches only while the
// same item is current. Track 7 gives a path ending in "/7".
std::string State::trackPath() const { return "/org/kxplayer/track/" + std::to_string(track); }

// Lives on the bus thread once started; made and freed by the main thread.
struct Bridge::Impl {
    // Not owned. It stays valid for the bus thread because Bridge::stop() joins the thread before
    // anything is torn down.
    Bridge* bridge = nullptr;
    // The address and identity are filled in before the thread starts and not changed afterwards,
    // so the bus thread reads them without a lock.
    std::string address;
    std::string identity;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    // Null before run() has connected and again after its teardown; emit() relies on that to drop
    // its work.
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    std::vector<guint> objects;
    // Ids from each own() call, kept even when that name was lost, so run() can give them all back
    // at the end.
    std::vector<guint> owners;
    bool triedInstanceName = false;

    // Returns a copy, so callers work on one consistent state without holding the lock. Do not
    // call it with the mutex held: std::mutex is not recursive and the thread would block on
    // itself.
    State snapshot() {
        std::lock_guard<std::mutex> lock(bridge->mutex_);
        return bridge->state_;
    }
    // Marks the bridge as given up and wakes busNameWaiting(), which then returns an empty name
    // instead of waiting out its time.
    void ended(const std::string& why) {
        if (!why.empty()) NSLog("MPRIS: %s; media keys are off", why.c_str());
        std::lock_guard<std::mutex> lock(bridge->mutex_);
        bridge->ended_ = true;
        bridge->busName_.clear();
        bridge->changed_.notify_all();
    }

    void acquired(const std::string& name) {
        NSLog("MPRIS: published on the session bus as %s", name.c_str());
        std::lock_guard<std::mutex> lock(bridge->mutex_);
        bridge->busName_ = name;
        bridge->acquired_ = true;
        // Records how many publishes came before the name. If three had, this is 3: emit() drops
        // sequences 1 to 3 and signals from 4 on.
        bridge->publishedWhenNamed_ = bridge->published_;
        bridge->changed_.notify_all();
    }

    void run();
    void own(const std::string& name);
    GVariant* property(const std::string& interface, const std::string& name);
    void methodCall(const std::string& interface, const std::string& method, GVariant* parameters,
                    GDBusMethodInvocation* invocation);
    bool setProperty(const std::string& name, GVariant* value, GError** error);
    void emit(uint64_t sequence, const std::vector<std::string>& names, int64_t seekedTo);
};

namespace {

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    static_cast<Bridge::Impl*>(data)->methodCall(interface, method, parameters, invocation);
}

GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name,
                        GError** error, gpointer data) {
    GVariant* value = static_cast<Bridge::Impl*>(data)->property(interface, name);
    // GDBus expects either a value or a set error from a getter, so a missing table row has to
    // fill the error.
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return value;
}

gboolean onSetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name,
                       GVariant* value, GError** error, gpointer data) {
    // The root interface has no writable property, so only the player interface reaches
    // setProperty().
    if (std::string(interface) != kPlayerInterface) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only", name);
        return FALSE;
    }
    return static_cast<Bridge::Impl*>(data)->setProperty(name, value, error) ? TRUE : FALSE;
}

const GDBusInterfaceVTable kVTable = {onMethodCall, onGetProperty, onSetProperty, {}};

void onNameAcquired(GDBusConnection*, const gchar* name, gpointer data) {
    static_cast<Bridge::Impl*>(data)->acquired(name);
}

void onNameLost(GDBusConnection* connection, const gchar* name, gpointer data) {
    auto* impl = static_cast<Bridge::Impl*>(data);
    // GDBus passes a null connection when the connection itself has closed; trying another name
    // would be pointless then.
    if (!connection) {
        impl->ended("the session bus went away");
        return;
    }
    // Another player of the same name: MPRIS's way is a name per instance.
    if (!impl->triedInstanceName) {
        // Set before own() so that losing the second name ends the attempt instead of adding
        // suffix after suffix. Process 4242 would ask for the first name followed by
        // ".instance4242".
        impl->triedInstanceName = true;
        impl->own(std::string(name) + ".instance" + std::to_string(getpid()));
        return;
    }
    impl->ended(std::string("the bus name ") + name + " is taken");
}

// What one publish() hands to the bus thread. It lives on the heap and is freed by the source's
// destroy callback, which also runs if the context goes away before the source was dispatched.
struct Pending {
    Bridge::Impl* impl;
    uint64_t sequence;
    std::vector<std::string> names;
    int64_t seekedTo;
};

}  // namespace

// The body of the bus thread: connect, register the objects, ask for the name, then serve until
// stop() quits the loop, and undo it all in this same thread.
void Bridge::Impl::run() {
    // GDBus delivers callbacks to the context that is the thread's default at registration, so
    // this must precede the connection and the registrations. Without it they would go to the
    // global default context.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    // A connection of its own rather than the process-wide shared one, so closing it affects
    // nobody else. The message bus flag makes GLib say Hello to the bus, which is needed before a
    // name can be owned.
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        ended(std::string("the session bus does not answer (") + (error ? error->message : "?") + ")");
        // The thread ends here, but the context and loop stay for stop() to release, and a later
        // publish() can still queue on the context.
        if (error) g_error_free(error);
        g_main_context_pop_thread_default(context);
        return;
    }
    node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    for (GDBusInterfaceInfo** i = node->interfaces; *i; ++i) {
        const guint id = g_dbus_connection_register_object(connection, kObjectPath, *i, &kVTable, this, nullptr, nullptr);
        // An id of 0 means the registration failed, so there is nothing to unregister later.
        if (id) objects.push_back(id);
    }
    // The name is requested after the objects are registered, so a client that sees it appear
    // finds them already answering.
    own(std::string(kRootInterface) + "." + nameElement(identity));
    g_main_loop_run(loop);
    // Teardown runs in reverse: the names go first, so clients stop looking here before the
    // objects vanish, and the flush sends what is still queued before the connection is released.
    for (guint id : owners) g_bus_unown_name(id);
    for (guint id : objects) g_dbus_connection_unregister_object(connection, id);
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    connection = nullptr;
    g_dbus_node_info_unref(node);
    // What unowning queued runs before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
}

void Bridge::Impl::own(const std::string& name) {
    // Without queueing, a taken name is reported to onNameLost at once, which is what triggers the
    // per-instance name.
    owners.push_back(g_bus_own_name_on_connection(connection, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                  onNameAcquired, onNameLost, this, nullptr));
}

// Looks the property up in kProperties and computes it from a fresh snapshot, so it reflects the
// state at the time of reading. Returns nullptr for an unknown pair. It takes the mutex, so
// callers must not hold it.
GVariant* Bridge::Impl::property(const std::string& interface, const std::string& name) {
    for (const PropertyReply& p : kProperties)
        if (interface == p.interface && name == p.name) return p.value(snapshot(), identity);
    return nullptr;
}

// Each path has to answer the invocation exactly once. The branches that refuse a call answer and
// return; the others fall through to the shared empty reply at the end.
void Bridge::Impl::methodCall(const std::string& interface, const std::string& method, GVariant* parameters,
                              GDBusMethodInvocation* invocation) {
    using C = MPRemoteCommandCenter;
    if (interface == kRootInterface) {
        // Neither raising a window nor quitting is the player's to do.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    if (method == "Play") {
        sendToMain(&C::playCommand);
    } else if (method == "Pause") {
        sendToMain(&C::pauseCommand);
    } else if (method == "PlayPause") {
        sendToMain(&C::togglePlayPauseCommand);
    } else if (method == "Stop") {
        sendToMain(&C::stopCommand);
    } else if (method == "Next") {
        sendToMain(&C::nextTrackCommand);
    } else if (method == "Previous") {
        sendToMain(&C::previousTrackCommand);
    } else if (method == "Seek") {
        gint64 offset = 0;
        g_variant_get(parameters, "(x)", &offset);
        MPRemoteCommandEvent event;
        // The sign picks the command and the event carries only the size: an offset of -5000000
        // becomes a skip backward of 5.0 seconds. An offset of 0 goes forward with 0.
        event.interval = static_cast<double>(offset < 0 ? -offset : offset) / 1e6;
        sendToMain(offset < 0 ? &C::skipBackwardCommand : &C::skipForwardCommand, event);
    } else if (method == "SetPosition") {
        const gchar* track = nullptr;
        gint64 position = 0;
        // The & borrows the string from the parameters instead of copying it, so it must not be
        // freed or kept after this call.
        g_variant_get(parameters, "(&ox)", &track, &position);
        // Meant for another item, or outside this one: ignored, as MPRIS asks.
        const State s = snapshot();
        // The exact end counts as inside the item, and with an unknown length (0) any position
        // from 0 up is accepted.
        if (s.hasItem && s.trackPath() == track && position >= 0 && (s.lengthUs == 0 || position <= s.lengthUs)) {
            MPRemoteCommandEvent event;
            event.positionTime = static_cast<double>(position) / 1e6;
            sendToMain(&C::changePlaybackPositionCommand, event);
        }
    } else if (method == "OpenUri") {
        // An address from any client on the bus is not played.
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                   "This player opens no address it is sent");
        return;
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   ("No method " + method).c_str());
        return;
    }
    // The reply says the call was received, not that it was carried out: the command may still be
    // waiting in the main queue, and an ignored SetPosition is answered the same way.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

bool Bridge::Impl::setProperty(const std::string& name, GVariant* value, GError** error) {
    if (name != "Rate" || !g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only", name.c_str());
        return false;
    }
    const double rate = g_variant_get_double(value);
    // Tested before the range check, which would refuse 0 for being below the minimum rate.
    if (rate == 0) {  // MPRIS: a rate of 0 pauses
        sendToMain(&MPRemoteCommandCenter::pauseCommand);
        return true;
    }
    // Written as a negated "inside the range" so that NaN, which fails every comparison, is
    // refused too. A rate of 2.5 is refused, and without canRate even 1.0 is.
    if (!snapshot().canRate || !(rate >= kMinimumRate && rate <= kMaximumRate)) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "Rate %g is not offered", rate);
        return false;
    }
    // Only a request: the stored rate stays as it is until a later publish() brings a new one.
    MPRemoteCommandEvent event;
    event.playbackRate = static_cast<float>(rate);
    sendToMain(&MPRemoteCommandCenter::changePlaybackRateCommand, event);
    return true;
}

// Sends the signals for one publish(), on the bus thread. The values are read now, not when the
// change was queued, so after several quick publishes an early signal may already carry the latest
// value.
void Bridge::Impl::emit(uint64_t sequence, const std::vector<std::string>& names, int64_t seekedTo) {
    if (!connection) return;
    {
        // The lock ends with this block because property() below takes the same mutex.
        std::lock_guard<std::mutex> lock(bridge->mutex_);
        if (!bridge->acquired_ || sequence <= bridge->publishedWhenNamed_) return;
    }
    if (!names.empty()) {
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        // Each name must have a player row in kProperties, since a null value cannot go into the
        // dictionary. The builder takes over the floating value.
        for (const auto& name : names) g_variant_builder_add(&changed, "{sv}", name.c_str(), property(kPlayerInterface, name));
        g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged",
                                      g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), nullptr);
    }
    // Negative means no seek; 0 is a real target, the start of the item.
    if (seekedTo >= 0)
        g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                      g_variant_new("(x)", seekedTo), nullptr);
}

// ---- Bridge (main thread) ----

Bridge& Bridge::shared() {
    static Bridge bridge;
    return bridge;
}

// A std::thread destroyed while still joinable terminates the program, so the thread is joined
// here at the latest.
Bridge::~Bridge() { stop(); }

void Bridge::start() {
    // Set before the address is known, so without a bus later publishes do not search and log
    // again; stop() clears it.
    tried_ = true;
    const std::string address = sessionBusAddress();
    if (address.empty()) {
        NSLog("MPRIS: no session bus; media keys are off");
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        return;
    }
    impl_ = new Impl;
    impl_->bridge = this;
    impl_->address = address;
    impl_->identity = applicationName();
    // The context and loop are made here rather than on the bus thread, so publish() can queue
    // work before that thread has begun to run.
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    // The pointer is captured by value because the member impl_ belongs to the main thread.
    thread_ = std::thread([impl = impl_] { impl->run(); });
}

// Compares the new state with the stored one under the lock, then queues the differences. The
// state is stored even when there is no bus or nothing to signal, so the next comparison starts
// from it.
void Bridge::publish(const State& next) {
    if (!tried_) start();
    std::vector<std::string> names;
    int64_t seekedTo = -1;
    uint64_t sequence = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sequence = ++published_;
        // A reference, not a copy, so all comparisons must come before state_ is overwritten
        // below.
        const State& old = state_;
        if (old.status != next.status) names.push_back("PlaybackStatus");
        if (old.rate != next.rate) names.push_back("Rate");
        if (old.hasItem != next.hasItem || old.track != next.track || old.title != next.title ||
            old.artworkURL != next.artworkURL || old.lengthUs != next.lengthUs)
            names.push_back("Metadata");
        if (old.canNext != next.canNext) names.push_back("CanGoNext");
        if (old.canPrevious != next.canPrevious) names.push_back("CanGoPrevious");
        if (old.canPlay != next.canPlay) names.push_back("CanPlay");
        if (old.canPause != next.canPause) names.push_back("CanPause");
        // The length is compared too because the CanSeek value depends on it: going from unknown
        // to known can turn it on.
        if (old.canSeek != next.canSeek || old.lengthUs != next.lengthUs) names.push_back("CanSeek");
        // The new position is compared with where the old state would be by now. Playing from 10 s
        // at rate 1, 5 s later 15 s is expected: 17 s is 2 s off and signals a seek, 16 s does
        // not. A new track is excluded, as its position starts afresh.
        if (old.hasItem && next.hasItem && old.track == next.track &&
            std::llabs(next.positionUs - old.positionNow()) > kSeekedJumpUs)
            seekedTo = next.positionUs;
        state_ = next;
    }
    if (!impl_ || (names.empty() && seekedTo < 0)) return;
    // This thread does not run that context, so the call attaches a source there instead of
    // emitting here. Sources of equal priority run in the order they were added, which keeps the
    // signals in publish order.
    g_main_context_invoke_full(
        impl_->context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* p = static_cast<Pending*>(data);
            p->impl->emit(p->sequence, p->names, p->seekedTo);
            return G_SOURCE_REMOVE;
        },
        new Pending{impl_, sequence, std::move(names), seekedTo}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void Bridge::stop() {
    if (impl_) {
        // The quit is queued rather than called directly because g_main_loop_run() would undo a
        // quit that came before it. As a source it waits until the loop is running.
        g_main_context_invoke(
            impl_->context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            impl_->loop);
        // The join must come before the releases below: the bus thread uses the loop, the context
        // and the Impl until run() returns.
        if (thread_.joinable()) thread_.join();
        g_main_loop_unref(impl_->loop);
        g_main_context_unref(impl_->context);
        delete impl_;
        impl_ = nullptr;
    }
    // Back to the initial values, so the next publish() starts a new thread and counts from 1
    // again. No bus thread is left to see the counters change.
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State{};
    busName_.clear();
    acquired_ = false;
    ended_ = false;
    published_ = publishedWhenNamed_ = 0;
    tried_ = false;
}

// Blocks the caller until the name is owned, the bridge has given up or the time is over. The last
// two give an empty string. The wait releases the mutex, so the bus thread can report meanwhile.
std::string Bridge::busNameWaiting(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return acquired_ || ended_; });
    return busName_;
}

}  // namespace kxp::mpris
