// Host files and paths: game paths (CP932, backslashes, any letter case) found on a
// case-sensitive file system, folder listings in a fixed order, atomic writes.
//
// Reads open without blocking (a FIFO or device named like a data file would otherwise hold
// start-up until someone writes to it) and refuse anything but a regular file. Writes,
// truncations and deletions never follow a link in the last component of the path: a file
// is opened with O_NOFOLLOW, or replaced by renaming a temporary file of the same folder over
// it; a file that must be new is created exclusively.
#include "platform/Platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

// Case-insensitive order; a text that is the start of another comes first.
int CompareNoCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(FoldAscii(a[i]));
        unsigned char cb = static_cast<unsigned char>(FoldAscii(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return 0;
}

bool PathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals name case-insensitively ("" when none). An exact
// match is preferred; among several others the first in listing order of CompareNoCase.
std::string FindEntryNoCase(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return std::string();
    std::string best;
    while (dirent* e = ::readdir(dir)) {
        std::string_view entry(e->d_name);
        if (entry == "." || entry == "..") continue;
        if (entry == name) {
            best = name;
            break;
        }
        if (EqualsNoCase(entry, name) && (best.empty() || std::string_view(entry) < std::string_view(best))) {
            best.assign(entry);
        }
    }
    ::closedir(dir);
    return best;
}

// Looks up each component of relative (slashes) below base case-insensitively.
std::string ResolveBelow(const std::string& base, const std::string& relative) {
    std::string result = base;
    size_t pos = 0;
    bool lost = false;  // a component was not found: the rest is appended as it is
    while (pos <= relative.size()) {
        size_t slash = relative.find('/', pos);
        if (slash == std::string::npos) slash = relative.size();
        std::string part = relative.substr(pos, slash - pos);
        bool last = slash == relative.size();
        if (!part.empty()) {
            std::string joined = result.empty() ? part : (result.back() == '/' ? result + part : result + "/" + part);
            if (!lost && part != "." && part != ".." && !PathExists(joined)) {
                std::string found = FindEntryNoCase(result, part);
                if (!found.empty()) {
                    joined = result.empty() ? found : (result.back() == '/' ? result + found : result + "/" + found);
                } else {
                    lost = true;
                }
            }
            result = joined;
        }
        if (last) {
            if (!relative.empty() && relative.back() == '/' && (result.empty() || result.back() != '/')) result += '/';
            break;
        }
        pos = slash + 1;
    }
    return result;
}

std::string GameToHostText(std::string_view gamePath) {
    std::string utf8 = Cp932ToUtf8(gamePath);
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    return utf8;
}

}  // namespace

std::string ResolveHostPath(std::string_view gamePath) {
    std::string path = GameToHostText(gamePath);
    if (path.empty()) return path;
    if (path[0] == '/') {
        size_t first = path.find_first_not_of('/');
        if (first == std::string::npos) return "/";
        return ResolveBelow("/", path.substr(first));
    }
    return ResolveBelow(std::string(), path);
}

std::string ResolveHostPath(const std::string& hostFolder, std::string_view gamePath) {
    std::string relative = GameToHostText(gamePath);
    size_t first = relative.find_first_not_of('/');
    relative = first == std::string::npos ? std::string() : relative.substr(first);
    if (hostFolder.empty()) return ResolveBelow(std::string(), relative);
    if (relative.empty()) return hostFolder;
    return ResolveBelow(hostFolder, relative);
}

bool HostFileExists(const std::string& hostPath) {
    struct stat st;
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HostDirectoryExists(const std::string& hostPath) {
    struct stat st;
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateHostDirectory(const std::string& hostPath) {
    if (hostPath.empty()) return false;
    if (::mkdir(hostPath.c_str(), 0777) == 0) return true;
    if (errno == EEXIST) return HostDirectoryExists(hostPath);
    if (errno != ENOENT) return false;
    // Make the missing parents first.
    size_t slash = hostPath.find_last_not_of('/');
    slash = slash == std::string::npos ? std::string::npos : hostPath.rfind('/', slash);
    if (slash == std::string::npos || slash == 0) return false;
    if (!CreateHostDirectory(hostPath.substr(0, slash))) return false;
    return ::mkdir(hostPath.c_str(), 0777) == 0 || (errno == EEXIST && HostDirectoryExists(hostPath));
}

bool DeleteHostFile(const std::string& hostPath) { return ::unlink(hostPath.c_str()) == 0; }

std::vector<std::string> ListHostFiles(const std::string& hostFolder, std::string_view prefix, std::string_view suffix) {
    std::vector<std::string> names;
    std::string pre = Cp932ToUtf8(prefix);
    std::string suf = Cp932ToUtf8(suffix);
    std::string folder = hostFolder.empty() ? std::string(".") : hostFolder;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        if (name.size() < pre.size() + suf.size()) continue;
        if (!EqualsNoCase(name.substr(0, pre.size()), pre)) continue;
        if (!EqualsNoCase(name.substr(name.size() - suf.size()), suf)) continue;
        std::string full = folder + "/" + std::string(name);
        if (!HostFileExists(full)) continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        size_t da = a.rfind('.'), db = b.rfind('.');
        std::string_view stemA = std::string_view(a).substr(0, da == std::string::npos || da == 0 ? a.size() : da);
        std::string_view stemB = std::string_view(b).substr(0, db == std::string::npos || db == 0 ? b.size() : db);
        int c = CompareNoCase(stemA, stemB);
        if (c != 0) return c < 0;
        c = CompareNoCase(a, b);
        if (c != 0) return c < 0;
        return a < b;
    });
    return names;
}

namespace {

// Opens a file for reading without blocking on a FIFO or device; -1 unless it is a regular file.
int OpenRegularForReading(const std::string& hostPath, struct stat* st) {
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

}  // namespace

bool ReadHostFile(const std::string& hostPath, std::vector<uint8_t>* out) {
    out->clear();
    struct stat st;
    int fd = OpenRegularForReading(hostPath, &st);
    if (fd < 0) return false;
    out->reserve(static_cast<size_t>(st.st_size));
    uint8_t buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        out->insert(out->end(), buffer, buffer + n);
    }
    ::close(fd);
    if (!ok) out->clear();
    return ok;
}

bool ReadHostFileRange(const std::string& hostPath, uint64_t offset, uint64_t size, std::vector<uint8_t>* out) {
    out->clear();
    struct stat st;
    int fd = OpenRegularForReading(hostPath, &st);
    if (fd < 0) return false;
    bool ok = true;
    uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    // The whole range must lie in the file.
    if (offset > fileSize || size > fileSize - offset) {
        ::close(fd);
        return false;
    }
    out->resize(static_cast<size_t>(size));
    uint64_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, out->data() + done, static_cast<size_t>(size - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    ::close(fd);
    if (!ok) out->clear();
    return ok;
}

bool HostFileReader::Open(const std::string& hostPath) {
    Close();
    struct stat st;
    fd_ = OpenRegularForReading(hostPath, &st);
    size_ = fd_ >= 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return fd_ >= 0;
}

size_t HostFileReader::Read(void* to, size_t size) {
    uint8_t* p = static_cast<uint8_t*>(to);
    size_t done = 0;
    while (fd_ >= 0 && done < size) {
        const ssize_t n = ::read(fd_, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

void HostFileReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

int64_t GetHostFileSize(const std::string& hostPath) {
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

namespace {

// Writes all of data to fd, through short writes and interruptions.
bool WriteAll(int fd, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

namespace {

// 16 hexadecimal digits from the system's random source (names of files that must be new).
std::string RandomHex() {
    uint64_t v = 0;
    if (::getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v)) {
        std::random_device rd;
        v = (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ static_cast<uint64_t>(::getpid());
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(v));
    return hex;
}

void SplitFolder(const std::string& hostPath, std::string* folder, std::string* name) {
    size_t slash = hostPath.rfind('/');
    *folder = slash == std::string::npos ? std::string(".") : hostPath.substr(0, slash == 0 ? 1 : slash);
    *name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

// Opens a file for writing at its end (created when missing), never through a link and never
// blocking; refuses anything but a regular file. truncate empties it first. -1 on failure.
int OpenHostFileForWriting(const std::string& hostPath, bool truncate) {
    // Not O_TRUNC: a FIFO or device must be refused before anything happens to it. O_NONBLOCK
    // keeps a FIFO without a reader from holding the open (it fails at once instead).
    int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (truncate && ::ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    // Back to blocking writes (a regular file never blocks, but the flag has no business there).
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

std::FILE* OpenHostFileForAppending(const std::string& hostPath, bool truncate) {
    int fd = OpenHostFileForWriting(hostPath, truncate);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "ab");
    if (!f) ::close(fd);
    return f;
}

bool WriteHostFile(const std::string& hostPath, const void* data, size_t size) {
    int fd = OpenHostFileForWriting(hostPath, true);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data, size);
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool HostAtomicWriter::Open(const std::string& hostPath) {
    Abandon();
    std::string name;
    SplitFolder(hostPath, &folder_, &name);
    if (name.empty()) return false;
    // A fresh name of the target's folder, created exclusively (never through a link), then
    // renamed over the target: a link named like the target is replaced, not followed.
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp_ = folder_ + "/." + name + "." + RandomHex() + ".tmp";
        fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        temp_.clear();
        return false;
    }
    fd_ = fd;
    ok_ = true;
    target_ = hostPath;
    return true;
}

bool HostAtomicWriter::Write(const void* data, size_t size) {
    if (!Ok()) return false;
    if (!WriteAll(fd_, data, size)) ok_ = false;
    return ok_;
}

bool HostAtomicWriter::Commit() {
    if (fd_ < 0) return false;
    bool ok = ok_;
    if (ok && ::fsync(fd_) != 0) ok = false;
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp_.c_str());
        temp_.clear();
        ok_ = false;
        return false;
    }
    temp_.clear();
    ok_ = false;
    // Make the rename itself durable.
    int dfd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

void HostAtomicWriter::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    ok_ = false;
}

bool WriteHostFileAtomic(const std::string& hostPath, const void* data, size_t size) {
    HostAtomicWriter w;
    return w.Open(hostPath) && w.Write(data, size) && w.Commit();
}

bool CopyHostFile(const std::string& fromPath, const std::string& toPath) {
    std::vector<uint8_t> bytes;
    if (!ReadHostFile(fromPath, &bytes)) return false;
    return WriteHostFileAtomic(toPath, bytes.data(), bytes.size());
}

bool HostRegularFileExistsNoFollow(const std::string& hostPath) {
    struct stat st;
    return ::lstat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteHostRegularFile(const std::string& hostPath) {
    // A link, folder, FIFO or device of that name is left alone. (Between the look and the
    // unlink the name could become a link; unlink then removes the link, never its target.)
    if (!HostRegularFileExistsNoFollow(hostPath)) {
        errno = EINVAL;
        return false;
    }
    return ::unlink(hostPath.c_str()) == 0;
}

bool ProbeHostFolderWritable(const std::string& hostFolder) {
    if (hostFolder.empty()) return false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string probe = hostFolder + "/.zarn-write-probe-" + RandomHex();
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // somebody's file: leave it, try another name
            return false;
        }
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }
    return false;
}

std::string RealHostPath(const std::string& hostPath) {
    if (hostPath.empty()) return std::string();
    char* real = ::realpath(hostPath.c_str(), nullptr);
    if (!real) return std::string();
    std::string s(real);
    std::free(real);
    return s;
}

bool IsHostPathWithin(const std::string& hostPath, const std::string& hostRoot) {
    const std::string path = RealHostPath(hostPath);
    const std::string root = RealHostPath(hostRoot);
    if (path.empty() || root.empty()) return false;
    if (path == root) return true;
    if (root == "/") return true;
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

std::string GetUserDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/zarn";
    const char* home = std::getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.local/share/zarn";
    // A shared folder: only one of our own, that nobody else can write, and not a link.
    const std::string folder = "/tmp/zarn-data-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 022) != 0)
        return std::string();
    return folder;
}
