/*
 * Starts a dbus-daemon as a child process, reads the address it prints and opens a client
 * connection to it, so that tests can talk to the player without touching the desktop's own bus.
 * The constructor does all of this and leaves the client null when a step fails, so ok() has to be
 * checked before anything else is called. The calls block for up to five seconds and go to the
 * player's fixed object path. They turn replies into plain strings and optionals, so callers of
 * those helpers have no GVariant to release. The destructor ends the daemon and restores the
 * environment.
 */
#pragma once
// A private session bus for a test: dbus-daemon on a temporary address,
// named in DBUS_SESSION_BUS_ADDRESS while it lives, and a client connection
// to it that calls the player the way a desktop widget would.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kxtest {

class PrivateBus {
public:
    PrivateBus() {
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = old;
        int out[2];
        // Returning early leaves pid_ at -1 and client_ null, and the destructor skips whatever
        // was not started.
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The daemon prints its address to standard output, which is now the pipe the parent
            // reads.
            dup2(out[1], STDOUT_FILENO);
            freopen("/dev/null", "w", stderr);  // its notes on fd limits are not the test's
            close(out[0]);
            close(out[1]);
            // --nofork keeps the daemon in this very process, so that pid_ is the one to signal
            // and wait for later.
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address",
                   "--address=unix:tmpdir=/tmp", static_cast<char*>(nullptr));
            // Reached only when the program could not be started. _exit leaves without running the
            // exit handlers and stream buffers copied from the test process.
            _exit(127);
        }
        // The parent's copy of the write end has to go before reading. While it is open, the read
        // below would never see the end of the pipe if the daemon failed to start.
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        address_ = line;
        // The pipe closed without an address, so there is no daemon to connect to and the
        // environment stays as it was.
        if (address_.empty()) return;
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        GError* error = nullptr;
        // The message-bus flag makes GIO register with the daemon and receive a unique name. The
        // connection is this object's own, not the shared one from g_bus_get, so it can be closed
        // freely.
        client_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error) g_error_free(error);
    }
    // The client closes before its daemon is stopped, and waitpid collects the child so that no
    // zombie remains.
    ~PrivateBus() {
        if (client_) {
            g_dbus_connection_close_sync(client_, nullptr, nullptr);
            g_object_unref(client_);
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        // The optional tells a variable that was unset from one that was empty, and each is put
        // back as it was.
        if (saved_) setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
        else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // A copy would stop the same daemon and release the same connection a second time.
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool ok() const { return client_ != nullptr; }
    GDBusConnection* client() const { return client_; }

    // A method of the player interface; the error's text, or "" when it answered.
    std::string call(const std::string& name, const std::string& method, GVariant* args = nullptr,
                     const char* interface = "org.mpris.MediaPlayer2.Player") {
        GError* error = nullptr;
        // Floating arguments are consumed by the call, so the caller must not release or reuse
        // them.
        GVariant* reply = g_dbus_connection_call_sync(client_, name.c_str(), "/org/mpris/MediaPlayer2", interface,
                                                      method.c_str(), args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                                      nullptr, &error);
        if (reply) g_variant_unref(reply);
        std::string text = error ? error->message : "";
        if (error) g_error_free(error);
        return text;
    }
    // A property (a new reference, or null).
    GVariant* get(const std::string& name, const std::string& property,
                  const char* interface = "org.mpris.MediaPlayer2.Player") {
        // The expected type "(v)" makes GIO reject a reply of another shape. Errors are not passed
        // on; they end as null.
        GVariant* reply = g_dbus_connection_call_sync(
            client_, name.c_str(), "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", interface, property.c_str()), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, nullptr);
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        // Unpacking gives a reference of its own to the inner value, so the reply can be released
        // before returning.
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }
    std::string getString(const std::string& name, const std::string& property,
                          const char* interface = "org.mpris.MediaPlayer2.Player") {
        GVariant* v = get(name, property, interface);
        // "?" marks a missing property or one of another type, which keeps it apart from a
        // property that is an empty string.
        std::string out = v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "?";
        if (v) g_variant_unref(v);
        return out;
    }
    std::optional<bool> getBool(const std::string& name, const std::string& property) {
        GVariant* v = get(name, property);
        std::optional<bool> out;
        // A missing or wrongly typed property leaves the optional empty, so it equals neither true
        // nor false in a comparison.
        if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) out = g_variant_get_boolean(v);
        if (v) g_variant_unref(v);
        return out;
    }
    std::optional<int64_t> getInt64(const std::string& name, const std::string& property) {
        GVariant* v = get(name, property);
        std::optional<int64_t> out;
        if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) out = g_variant_get_int64(v);
        if (v) g_variant_unref(v);
        return out;
    }
    // One entry of Metadata as text ("" when absent).
    std::string metadata(const std::string& name, const std::string& key) {
        GVariant* v = get(name, "Metadata");
        std::string out;
        if (v) {
            GVariant* entry = g_variant_lookup_value(v, key.c_str(), nullptr);
            if (entry) {
                // Numbers become decimal text, so a length is compared as "300000000". An entry of
                // another type, such as a list of artists, gives "" just as an absent one does.
                if (g_variant_is_of_type(entry, G_VARIANT_TYPE_INT64))
                    out = std::to_string(g_variant_get_int64(entry));
                else if (g_variant_is_of_type(entry, G_VARIANT_TYPE_STRING) ||
                         g_variant_is_of_type(entry, G_VARIANT_TYPE_OBJECT_PATH))
                    out = g_variant_get_string(entry, nullptr);
                g_variant_unref(entry);
            }
            g_variant_unref(v);
        }
        return out;
    }

private:
    pid_t pid_ = -1;
    std::string address_;
    std::optional<std::string> saved_;
    GDBusConnection* client_ = nullptr;
};

}  // namespace kxtest
