// Host files and paths: game paths (CP932, backslashes, any letter case) found on a
// case-sensitive file system, folder listings in a fixed order, atomic writes.
#include "platform/Platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

bool ReadHostFile(const std::string& hostPath, std::vector<uint8_t>* out) {
    out->clear();
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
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
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    uint64_t fileSize = ok ? static_cast<uint64_t>(st.st_size) : 0;
    // The whole range must lie in the file.
    if (!ok || offset > fileSize || size > fileSize - offset) {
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

bool WriteHostFile(const std::string& hostPath, const void* data, size_t size) {
    int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data, size);
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool WriteHostFileAtomic(const std::string& hostPath, const void* data, size_t size) {
    static std::atomic<uint32_t> sequence{0};
    size_t slash = hostPath.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : hostPath.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    if (name.empty()) return false;
    std::string temp = folder + "/." + name + "." + std::to_string(::getpid()) + "." +
                       std::to_string(sequence.fetch_add(1)) + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data, size);
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), hostPath.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::string GetUserDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/zarn";
    const char* home = std::getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.local/share/zarn";
    return "/tmp/zarn-data-" + std::to_string(::getuid());
}
