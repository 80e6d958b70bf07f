/*
 * Loads images into image views from a memory cache, a disk cache, and then the network or a file.
 * A memory hit is answered at once on the main thread; otherwise the view's request is noted under
 * a new serial and queued for the workers. A worker fetches and decodes, then sends the result
 * back to the main thread, where it is matched by serial, so a cancelled or replaced request no
 * longer touches its view. The mutex covers the queue, settings and counters; the memory cache and
 * the table of waiting views have no lock and belong to the main thread.
 */
#include "platform/services/image_loader.h"

#include <curl/curl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"

namespace kxp {

namespace {

constexpr size_t kMemoryCacheEntries = 64;
constexpr const char* kCacheMagic = "KXIMG1\n";
constexpr int kWorkers = 2;

// FNV-1a: XOR each byte in, then multiply, wrapping at 64 bits. The seed is a parameter so that
// one function gives two different hashes. Reading the bytes as unsigned char keeps values above
// 127 from sign-extending into the high bits.
uint64_t fnv1a(const std::string& s, uint64_t seed) {
    uint64_t h = seed;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Two 64-bit hashes make 32 hex digits, which fit the buffer with their terminator. Two URLs could
// still share a name, so each cache entry repeats its URL and fromDisk compares it.
std::string hashName(const std::string& url) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(fnv1a(url, 14695981039346656037ull)),
                  static_cast<unsigned long long>(fnv1a(url, 0x84222325cbf29ce4ull)));
    return buf;
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// file:///path or file://localhost/path, percent-decoded; "" when not a local file URL.
std::string filePathFromURL(const std::string& url) {
    std::string rest = url.substr(7);
    if (startsWith(rest, "localhost/")) rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') return "";
    std::string out = kxp::percentDecoded(std::string_view(rest).substr(0, rest.find_first_of("?#")));
    // The query and fragment were cut before decoding, so an encoded %3F stays part of the name. A
    // decoded %00 is refused because a C file call would end the path there.
    if (out.find('\0') != std::string::npos) return "";
    return out;
}

std::string overLimit(const char* what, size_t limit) {
    return std::string(what) + " is more than the limit of " + std::to_string(limit) + " bytes";
}

// Aborts a transfer once the loader is shutting down (the process exits).
int onCurlProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero answer makes libcurl abort the transfer.
    return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// One transfer's body, held to the byte limit as it arrives: the server's
// Content-Length may be missing or wrong.
struct Download {
    std::vector<uint8_t>& bytes;
    size_t limit;
    bool tooLarge = false;
};

size_t onCurlData(char* data, size_t size, size_t n, void* user) {
    auto* d = static_cast<Download*>(user);
    size_t bytes = size * n;
    // Compares with the room left instead of adding, so no sum can overflow; the body never
    // exceeds the limit, so the subtraction cannot wrap. With a limit of 100 and 90 bytes held, a
    // block of 10 is taken and one of 11 refused.
    if (bytes > d->limit - d->bytes.size()) {
        d->tooLarge = true;
        return 0;  // aborts the transfer
    }
    d->bytes.insert(d->bytes.end(), data, data + bytes);
    return bytes;
}

// TooLarge is separate from Unreadable because fromDisk deletes an oversized entry but leaves an
// unreadable one, and fetch words its error differently.
enum class FileRead { Ok, Unreadable, TooLarge };

FileRead readFile(const std::string& path, std::vector<uint8_t>& out, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return FileRead::Unreadable;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    // tellg answers -1 on failure; this test must precede the cast, which would turn it into a
    // huge size and report TooLarge.
    if (size < 0) return FileRead::Unreadable;
    if (static_cast<size_t>(size) > limit) return FileRead::TooLarge;
    in.seekg(0);
    out.resize(static_cast<size_t>(size));
    return in.read(reinterpret_cast<char*>(out.data()), size) || size == 0 ? FileRead::Ok : FileRead::Unreadable;
}

}  // namespace

std::string redactedURL(const std::string& url) {
    std::string u = url.substr(0, url.find_first_of("?#"));
    auto scheme = u.find("://");
    if (scheme == std::string::npos) return u;
    auto hostStart = scheme + 3;
    auto pathStart = u.find('/', hostStart);
    // Searches backwards from the first slash after the host, so an @ in the path is left alone
    // and, of several before it, the last one ends the user part.
    auto at = u.rfind('@', pathStart == std::string::npos ? std::string::npos : pathStart);
    if (at != std::string::npos && at >= hostStart) u = u.substr(0, hostStart) + u.substr(at + 1);
    return u;
}

struct ImageLoader::Impl {
    // What a worker needs, copied so that it never touches the view or the completion; those wait
    // in Wanted on the main thread under the same serial.
    struct Request {
        std::string url;
        uint64_t serial;
        ImageLoaderTrust trust;
    };
    struct Wanted {
        // Weak, so a pending load does not keep its view alive.
        std::weak_ptr<UIImageView> view;
        std::string url;
        uint64_t serial;
        Completion completion;
    };

    // Guarded by mutex: the queue, the disk path, the timeout, the byte
    // limit, busy/fetch counts.
    mutable std::mutex mutex;
    // wake tells workers of a new request or of shutdown; idle tells waitUntilIdle that the last
    // request is done.
    std::condition_variable wake, idle;
    std::deque<Request> queue;
    std::string diskPath;
    double timeout = 30;
    size_t maxBytes = kImageLoaderMaxBytes;
    int busy = 0;
    int fetches = 0;
    bool stopping = false;
    // Atomic rather than guarded, since the curl progress callback reads it without taking the
    // mutex.
    std::atomic<bool> abortTransfers{false};
    std::vector<std::thread> workers;

    // Main thread only.
    std::map<const UIImageView*, Wanted> wanted;
    std::list<std::pair<std::string, UIImagePtr>> memory;  // most recent first
    uint64_t serial = 0;

    // Takes the mutex itself, so it must not be called with the mutex held.
    std::string cacheDir() {
        std::lock_guard<std::mutex> lock(mutex);
        if (!diskPath.empty()) return diskPath;
        return pathByAppendingComponent(pathByAppendingComponent(homeDirectory(), "Library/Caches"), "images");
    }

    UIImagePtr fromMemory(const std::string& url) {
        for (auto it = memory.begin(); it != memory.end(); ++it) {
            if (it->first == url) {
                // Relinks the entry at the front without copying it; the back of the list is
                // therefore the least recently used and the first to be evicted.
                memory.splice(memory.begin(), memory, it);
                return memory.front().second;
            }
        }
        return nullptr;
    }

    // Removes an older entry for the URL first, so each URL appears once and the size counts
    // distinct URLs.
    void toMemory(const std::string& url, const UIImagePtr& image) {
        for (auto it = memory.begin(); it != memory.end(); ++it)
            if (it->first == url) {
                memory.erase(it);
                break;
            }
        memory.emplace_front(url, image);
        while (memory.size() > kMemoryCacheEntries) memory.pop_back();
    }

    // Worker: the cached copy for the URL, nullptr when there is none to
    // trust (a damaged entry, one for another URL or one that is refused
    // is removed).
    UIImagePtr fromDisk(const std::string& url, const std::string& file, size_t limit) {
        std::vector<uint8_t> bytes;
        const std::string head = kCacheMagic + url + "\n";
        // The limit is meant for the image alone, so the header's length is added to it.
        const FileRead read = readFile(file, bytes, head.size() + limit);
        // Often there is simply no entry yet, so nothing is removed. An oversized, mismatched or
        // undecodable entry falls through to the unlink below.
        if (read == FileRead::Unreadable) return nullptr;
        if (read == FileRead::Ok && bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin())) {
            std::vector<uint8_t> body(bytes.begin() + static_cast<std::ptrdiff_t>(head.size()), bytes.end());
            std::string error;
            if (auto img = UIImage::imageWithData(body, 1, error)) return img;
        }
        ::unlink(file.c_str());
        return nullptr;
    }

    // Worker: the body of an http(s) URL, at most limit bytes.
    bool download(const std::string& url, const ImageLoaderTrust& trust, size_t limit, std::vector<uint8_t>& bytes,
                  std::string& error) {
        CURL* curl = curl_easy_init();
        if (!curl) {
            error = "no HTTP client";
            return false;
        }
        double t;
        {
            // Copied under the lock, which is released before the transfer so that a slow server
            // does not block loadImage on the main thread.
            std::lock_guard<std::mutex> lock(mutex);
            t = timeout;
        }
        Download body{bytes, limit};
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // Only http(s), also after redirects: a server cannot send us to file:// or elsewhere.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        // Seconds to milliseconds: the default 30 becomes 30000. It bounds the whole transfer, not
        // each read.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(t * 1000));
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // Refused at the headers when the server announces too much.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onCurlData);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        // libcurl calls the progress function only when NOPROGRESS is switched off.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onCurlProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &abortTransfers);
        if (!trust.caFile.empty()) {
            // In place of the system's store, not beside it.
            curl_easy_setopt(curl, CURLOPT_CAINFO, trust.caFile.c_str());
            curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        }
        if (trust.insecure) {
            NSLog("image loader: the certificate of %s is not checked", redactedURL(url).c_str());
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        }
        CURLcode rc = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        // Tested before the general error: when onCurlData returns 0, libcurl reports only a write
        // error, and the caller would not learn that the limit was the cause.
        if (rc == CURLE_FILESIZE_EXCEEDED || body.tooLarge) {
            error = overLimit("the download", limit);
            return false;
        }
        if (rc != CURLE_OK) {
            error = curl_easy_strerror(rc);
            return false;
        }
        // libcurl counts a 404 page as a successful transfer here, so the status is checked
        // separately. After redirects it is the last response's status.
        if (status < 200 || status > 299) {
            error = "HTTP status " + std::to_string(status);
            return false;
        }
        return true;
    }

    // Worker: disk cache, then the network or the file.
    UIImagePtr fetch(const std::string& url, const ImageLoaderTrust& trust, std::string& error) {
        std::string dir = cacheDir();
        std::string file = pathByAppendingComponent(dir, hashName(url) + ".img");
        size_t limit;
        {
            std::lock_guard<std::mutex> lock(mutex);
            limit = maxBytes;
        }
        if (auto img = fromDisk(url, file, limit)) return img;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Counted after the disk cache missed and before the attempt, so failed fetches count
            // and cache hits do not.
            ++fetches;
        }
        std::vector<uint8_t> bytes;
        if (startsWith(url, "file://")) {
            std::string path = filePathFromURL(url);
            FileRead read = path.empty() ? FileRead::Unreadable : readFile(path, bytes, limit);
            if (read != FileRead::Ok) {
                error = read == FileRead::TooLarge ? overLimit("the file", limit) : "cannot read the file";
                return nullptr;
            }
        } else if (startsWith(url, "http://") || startsWith(url, "https://")) {
            if (!download(url, trust, limit, bytes, error)) return nullptr;
        } else {
            error = "unsupported URL";
            return nullptr;
        }
        // Decoding comes before storing, so a body that is not an image never enters the disk
        // cache.
        auto img = UIImage::imageWithData(bytes, 1, error);
        if (!img) return nullptr;
        // Into the disk cache: a temporary file, then renamed.
        if (createDirectories(dir)) {
            // This layout must match the header fromDisk builds: magic, URL, newline, then the
            // bytes as received.
            std::string entry = kCacheMagic + url + "\n";
            entry.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            writeFileAtomically(file, entry, AtomicReplace::Replace);  // a cache: a failed write only costs a fetch
        }
        return img;
    }

    void work() {
        for (;;) {
            Request r;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return stopping || !queue.empty(); });
                // Checked before the queue, so requests still waiting at shutdown are dropped.
                if (stopping) return;
                r = queue.front();
                queue.pop_front();
                // Raised under the same lock as the pop; otherwise waitUntilIdle could see an
                // empty queue and no busy worker while this request is in hand.
                ++busy;
            }
            std::string error;
            UIImagePtr img = fetch(r.url, r.trust, error);
            Impl* self = this;
            // Dispatched before busy falls, so when waitUntilIdle returns, the delivery has been
            // handed over, though it may not have run.
            dispatch::async([self, r, img, error] { self->deliver(r, img, error); });
            std::lock_guard<std::mutex> lock(mutex);
            if (--busy == 0 && queue.empty()) idle.notify_all();
        }
    }

    // Main thread.
    void deliver(const Request& r, const UIImagePtr& img, const std::string& error) {
        // Cached even when no view waits for it any more, so a later load of the URL can use it.
        if (img) toMemory(r.url, img);
        else NSLog("image loader: could not load %s: %s", redactedURL(r.url).c_str(), error.c_str());
        for (auto it = wanted.begin(); it != wanted.end();) {
            if (it->second.serial != r.serial) {
                ++it;
                continue;
            }
            // Copied out because erasing destroys the entry, whose view and completion are still
            // needed.
            Wanted w = it->second;
            it = wanted.erase(it);
            auto view = w.view.lock();
            // When the view is gone, its completion is not called either.
            if (!view) continue;
            view->setImage(img);
            if (w.completion) w.completion(img, error);
        }
    }
};

ImageLoader::ImageLoader() : impl_(new Impl) {
    // Must run before the workers start, as they use libcurl.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (int i = 0; i < kWorkers; ++i) impl_->workers.emplace_back([this] { impl_->work(); });
}

// The flag is set under the mutex so that a worker about to sleep cannot miss the wake-up.
// Aborting ends running transfers without waiting for their timeout, and the joins must precede
// the delete because the workers use impl_ to the end.
ImageLoader::~ImageLoader() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->abortTransfers = true;
    impl_->wake.notify_all();
    for (auto& t : impl_->workers) t.join();
    delete impl_;
}

ImageLoader& ImageLoader::shared() {
    static ImageLoader loader;
    return loader;
}

void ImageLoader::loadImage(const std::shared_ptr<UIImageView>& view, const std::string& url,
                            ImageLoaderOptions options, Completion completed, ImageLoaderTrust trust) {
    KXP_ASSERT_MAIN_THREAD();
    if (!view) return;
    // Forgets the view's earlier request even if the new one is a memory hit; otherwise the older
    // result could arrive later and replace the right image.
    impl_->wanted.erase(view.get());
    if (auto img = impl_->fromMemory(url)) {
        view->setImage(img);
        if (completed) completed(img, "");
        return;
    }
    // Takes the previous picture away while the load runs, or for good when the URL is empty.
    view->setImage(nullptr);
    if (url.empty()) {
        NSLog("image loader: no URL");
        if (completed) completed(nullptr, "no URL");
        return;
    }
    uint64_t serial = ++impl_->serial;
    impl_->wanted[view.get()] = Impl::Wanted{view, url, serial, std::move(completed)};
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // High-priority requests go to the front, so of two queued in a row the later is fetched
        // first.
        if (options & ImageLoaderOptionHighPriority)
            impl_->queue.push_front({url, serial, std::move(trust)});
        else
            impl_->queue.push_back({url, serial, std::move(trust)});
    }
    impl_->wake.notify_one();
}

// Only the view's claim is dropped: the fetch still runs and fills the caches, but the view is not
// set and the completion is not called.
void ImageLoader::cancel(const std::shared_ptr<UIImageView>& view) {
    KXP_ASSERT_MAIN_THREAD();
    if (view) impl_->wanted.erase(view.get());
}

std::string ImageLoader::diskCachePath() const { return impl_->cacheDir(); }

void ImageLoader::setDiskCachePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->diskPath = path;
}

// Unlike fromMemory, this leaves the order alone, so looking does not affect what is evicted next.
UIImagePtr ImageLoader::memoryCachedImage(const std::string& url) const {
    for (auto& [u, img] : impl_->memory)
        if (u == url) return img;
    return nullptr;
}

void ImageLoader::clearMemory() { impl_->memory.clear(); }

void ImageLoader::clearDisk() {
    std::string dir = impl_->cacheDir();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (auto* e = ::readdir(d)) {
        std::string name = e->d_name;
        // Matches ".img" anywhere in the name, so "x.img.tmp" goes too, while other files stay.
        if (name.size() > 4 && name.find(".img") != std::string::npos) ::unlink((dir + "/" + name).c_str());
    }
    ::closedir(d);
}

std::string ImageLoader::diskCacheFileForURL(const std::string& url) const {
    return pathByAppendingComponent(impl_->cacheDir(), hashName(url) + ".img");
}

int ImageLoader::fetchCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->fetches;
}

void ImageLoader::setTimeout(double seconds) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->timeout = seconds;
}

// Zero restores the default. A fetch copies the limit when it starts, so a change applies from the
// next one; a cached image over the new limit is then deleted and fetched again.
void ImageLoader::setMaxImageBytes(size_t bytes) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->maxBytes = bytes ? bytes : kImageLoaderMaxBytes;
}

void ImageLoader::waitUntilIdle() {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->idle.wait(lock, [&] { return impl_->queue.empty() && impl_->busy == 0; });
}

}  // namespace kxp
