/*
 * Runs nginx for the lifetime of one object and reads back what it served. Construction does all
 * the work in a fixed order: locate nginx, make certificates, pick ports, write the configuration,
 * then fork and wait until each port accepts. A step that fails leaves running() false, with the
 * reason in why(). Certificates, configuration and logs share one scratch directory, and the
 * position of a Kind ties together its port, its certificate and its lines in the common access
 * log.
 */
#pragma once
// A real HTTPS server for one test: Debian's nginx as a child process on
// loopback ports picked here, serving a folder, with a test CA and its
// certificates made by openssl at start. Three servers, one per kind of
// certificate:
//   Trusted     issued by the test CA for 127.0.0.1 and localhost
//   SelfSigned  for the same names, issued by itself
//   WrongName   issued by the test CA for other.invalid
// nginx serves byte ranges itself. available() is false (and why() says so)
// when nginx is not installed; anything else that fails is a test failure.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/io/io_fixture.h"

namespace kxtest {

class HttpsServer {
public:
    // The values index ports_ here and certs in writeConfig(), so the order must match in both.
    // kKinds is the count and must stay last.
    enum Kind { Trusted, SelfSigned, WrongName, kKinds };

    // Returning early leaves pid_ at -1, so the destructor has nothing to stop.
    explicit HttpsServer(const std::string& root) {
        nginx_ = findProgram("nginx", {"/usr/sbin/nginx", "/usr/bin/nginx"});
        if (nginx_.empty()) {
            why_ = "nginx is not installed (./kx setup installs it)";
            return;
        }
        if (!makeCertificates()) return;
        for (int& port : ports_) port = freePort();
        writeConfig(root);
        start();
    }
    ~HttpsServer() {
        // The guard matters because kill() with -1 would signal every process the user may signal.
        // Waiting after the kill reaps the child and ensures nginx is gone before dir_ is
        // destroyed.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would hold the same pid_ and kill and wait for the same child a second time.
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Depends on the search for nginx alone: when openssl fails this stays true while running() is
    // false, so a caller can skip in one case and fail in the other.
    bool available() const { return !nginx_.empty(); }
    bool running() const { return running_; }
    // Why it is not running.
    const std::string& why() const { return why_; }
    // The test CA's certificate (PEM).
    std::string caFile() const { return dir_ / "ca.pem"; }
    // The slash is added here and nothing is escaped, so path comes without a leading slash and
    // already in URL form.
    std::string url(Kind kind, const std::string& path, const std::string& host = "127.0.0.1") const {
        return "https://" + host + ":" + std::to_string(ports_[kind]) + "/" + path;
    }
    // The requests the server of `kind` answered, one "URI|REFERER|COOKIE"
    // line each ("-" for a header not sent).
    std::vector<std::string> requests(Kind kind) const {
        std::vector<std::string> lines;
        // The space ends the port number, so port 4433 does not also match lines of 44331. With
        // port 40001 the line "40001 /a.mp4|-|-" is returned as "/a.mp4|-|-".
        const std::string log = readFile(dir_ / "access.log"), prefix = std::to_string(ports_[kind]) + " ";
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find('\n', at);
            if (end == std::string::npos) end = log.size();
            if (log.compare(at, prefix.size(), prefix) == 0) lines.push_back(log.substr(at + prefix.size(), end - at - prefix.size()));
            at = end + 1;
        }
        return lines;
    }

private:
    // The fixed places are tried before PATH, since /usr/sbin is often not in an ordinary user's
    // PATH. The list is taken by value because the PATH entries are appended to it.
    static std::string findProgram(const std::string& name, std::vector<std::string> candidates) {
        if (const char* path = std::getenv("PATH")) {
            std::string all = path;
            for (size_t at = 0; at <= all.size();) {
                size_t end = all.find(':', at);
                if (end == std::string::npos) end = all.size();
                candidates.push_back(all.substr(at, end - at) + "/" + name);
                at = end + 1;
            }
        }
        for (const auto& c : candidates)
            if (access(c.c_str(), X_OK) == 0) return c;
        return "";
    }

    // Runs a program quietly; true when it exits 0.
    static bool run(const std::vector<std::string>& args) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            // The pointers borrow from args, which outlives the exec. No shell is involved, so
            // spaces in an argument need no quoting.
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            // Reached only when the exec fails. _exit skips the exit handlers and stdio buffers
            // copied from the test process, and 127 makes the parent return false.
            _exit(127);
        }
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    bool makeCertificates() {
        const std::string d = dir_.path();
        const std::string names = "subjectAltName=IP:127.0.0.1,DNS:localhost";
        // Makes a key and a signing request, then signs it with the CA. The names go in through
        // the .ext file at the signing step. The CA's files must exist first, which the order of
        // the && chain below ensures.
        auto issue = [&](const std::string& name, const std::string& ext) {
            writeFile(d + "/" + name + ".ext", ext + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
            return run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/" + name + ".key", "-out",
                        d + "/" + name + ".csr", "-subj", "/CN=" + name}) &&
                   run({"openssl", "x509", "-req", "-in", d + "/" + name + ".csr", "-CA", d + "/ca.pem", "-CAkey",
                        d + "/ca.key", "-CAcreateserial", "-days", "2", "-out", d + "/" + name + ".pem", "-extfile",
                        d + "/" + name + ".ext"});
        };
        bool ok = run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key", "-out",
                       d + "/ca.pem", "-days", "2", "-subj", "/CN=KX Test CA", "-addext",
                       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
                  issue("trusted", names) && issue("wrongname", "subjectAltName=DNS:other.invalid") &&
                  run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/self.key", "-out",
                       d + "/self.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", names});
        if (!ok) why_ = "openssl could not make the test certificates";
        return ok;
    }

    // sin_port stays 0, so the kernel picks an unused port and getsockname() tells which. Returns
    // 0 on failure.
    static int freePort() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        if (fd >= 0) close(fd);
        return port;
    }

    void writeConfig(const std::string& root) {
        const std::string d = dir_.path();
        const char* certs[kKinds] = {"trusted", "self", "wrongname"};
        // Without daemon and master process, the forked child is itself the server, so killing
        // pid_ stops all of it.
        std::string conf = "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + d +
                           "/nginx.pid;\nerror_log " + d + "/error.log warn;\nevents { worker_connections 64; }\n"
                           "http {\n  log_format kx '$server_port $request_uri|$http_referer|$http_cookie';\n"
                           "  access_log " + d + "/access.log kx;\n";
        // The built-in temp paths may be writable by root only, so each is moved into the scratch
        // directory.
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf += std::string("  ") + temp + "_temp_path " + d + "/tmp;\n";
        conf += "  types { video/mp4 mp4; audio/mp4 m4a; application/vnd.apple.mpegurl m3u8; video/mp2t ts; }\n";
        for (int k = 0; k < kKinds; ++k) {
            conf += "  server { listen 127.0.0.1:" + std::to_string(ports_[k]) + " ssl; root " + root +
                    "; ssl_certificate " + d + "/" + certs[k] + ".pem; ssl_certificate_key " + d + "/" + certs[k] +
                    ".key; }\n";
        }
        conf += "}\n";
        fs::create_directories(d + "/tmp");
        writeFile(d + "/nginx.conf", conf);
    }

    // Completes a TCP connection only, with no TLS and no request, so probing adds nothing to what
    // requests() returns.
    static bool accepts(int port) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (fd >= 0) close(fd);
        return ok;
    }

    void start() {
        const std::string d = dir_.path();
        pid_ = fork();
        if (pid_ == 0) {
            // The setting survives exec but is not inherited through fork, so it has to be made
            // here in the child.
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
            int null = ::open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            // -e sends messages from before the configuration is read to the same error.log that
            // is quoted below on failure.
            execl(nginx_.c_str(), nginx_.c_str(), "-p", d.c_str(), "-c", (d + "/nginx.conf").c_str(), "-e",
                  (d + "/error.log").c_str(), (char*)nullptr);
            _exit(127);
        }
        // Not a UI wait: the server process needs a moment to bind.
        const auto t0 = std::chrono::steady_clock::now();
        // A failed fork skips the loop. After ten seconds the loop gives up but keeps pid_, so the
        // destructor still stops the child.
        while (pid_ > 0 && secondsSince(t0) < 10) {
            bool all = true;
            for (int port : ports_) all = all && accepts(port);
            if (all) {
                running_ = true;
                return;
            }
            // nginx has already exited, for example over a bad configuration. This call reaped it,
            // so pid_ is reset to keep the destructor from signalling a number the system may
            // reuse.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        why_ = "nginx did not start: " + readFile(d + "/error.log");
    }

    ScratchDir dir_;
    std::string nginx_;
    std::string why_;
    int ports_[kKinds] = {};
    // Positive only while there is a child left to reap.
    pid_t pid_ = -1;
    bool running_ = false;
};

}  // namespace kxtest
