// The instance guard (lock files in the user's runtime folder) and thread placement.
#include "platform/Platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint64_t HashName(std::string_view name) {
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a 64
    for (char c : name) {
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

// Whether a folder may hold our lock files: a folder (a link to one only where the folder
// comes from XDG_RUNTIME_DIR, which the session sets up), owned by this user and writable by
// nobody else. Anyone else who could write there could plant a link named like our lock
// file, or hold the lock and keep the game from starting. why receives the reason otherwise.
bool PrivateFolder(const std::string& folder, bool followLink, std::string* why) {
    struct stat st;
    char text[600];
    if ((followLink ? ::stat(folder.c_str(), &st) : ::lstat(folder.c_str(), &st)) != 0) {
        std::snprintf(text, sizeof text, "%s cannot be used (%s)", folder.c_str(), std::strerror(errno));
    } else if (!S_ISDIR(st.st_mode)) {
        std::snprintf(text, sizeof text, "%s is not a folder%s", folder.c_str(), S_ISLNK(st.st_mode) ? " but a link" : "");
    } else if (st.st_uid != ::getuid()) {
        std::snprintf(text, sizeof text, "%s belongs to another user (uid %u, not %u)", folder.c_str(),
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned>(::getuid()));
    } else if ((st.st_mode & 022) != 0) {
        std::snprintf(text, sizeof text, "%s can be written by other users (mode %04o)", folder.c_str(),
                      static_cast<unsigned>(st.st_mode & 07777));
    } else {
        return true;
    }
    *why = text;
    return false;
}

// The folder for lock files: $XDG_RUNTIME_DIR when it names a folder, else zarn-<uid> below
// $TMPDIR (or /tmp), made private to this user. Empty, with the reason, when it is not private.
std::string LockFolder(std::string* why) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/') {
        struct stat st;
        if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) {
            std::string folder(xdg);
            return PrivateFolder(folder, true, why) ? folder : std::string();
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp");
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string folder = (base == "/" ? std::string() : base) + "/zarn-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = folder + " cannot be made (" + std::strerror(errno) + ")";
        return std::string();
    }
    return PrivateFolder(folder, false, why) ? folder : std::string();
}

void ReportGuardProblem(std::string_view name, const std::string& why) {
    std::fprintf(stderr, "zarn: no check for a running copy of \"%s\": the lock folder %s\n",
                 Cp932ToUtf8(name).c_str(), why.c_str());
}

}  // namespace

InstanceGuard::~InstanceGuard() { Release(); }

bool InstanceGuard::Acquire(std::string_view name, bool* alreadyExisted) {
    if (alreadyExisted) *alreadyExisted = false;
    Release();
    problem_.clear();
    std::string why;
    std::string folder = LockFolder(&why);
    if (folder.empty()) {
        problem_ = why;
        ReportGuardProblem(name, why);
        return false;
    }
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(HashName(name)));
    std::string path = folder + "/zarn-" + hex + ".lock";
    // Never through a link, never blocking on a FIFO; only a regular file of our own.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        problem_ = "holds " + path + ", which is not a plain lock file of this user";
        if (fd < 0) problem_ += std::string(" (") + std::strerror(errno) + ")";
        else ::close(fd);
        ReportGuardProblem(name, problem_);
        return false;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        if (!busy) return false;
        if (alreadyExisted) *alreadyExisted = true;
        return true;
    }
    // The holder's process id, for people looking at the folder.
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        ssize_t ignored = ::pwrite(fd, pid.data(), pid.size(), 0);
        (void)ignored;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

void InstanceGuard::Release() {
    if (fd_ < 0) return;
    // The file stays: removing it could let a third process lock a fresh file while a
    // second one still holds the old one.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

void SetCurrentThreadPriority(ThreadPriority priority) {
    int nice = 0;
    switch (priority) {
    case ThreadPriority::Idle: nice = 19; break;
    case ThreadPriority::BelowNormal: nice = 5; break;
    case ThreadPriority::Normal: nice = 0; break;
    case ThreadPriority::AboveNormal: nice = -5; break;
    case ThreadPriority::Highest: nice = -10; break;
    case ThreadPriority::TimeCritical: nice = -15; break;
    }
    // Linux keeps a nice value per thread; raising it needs a privilege most users lack.
    pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && nice < 0) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0);
    }
}

void SetCurrentThreadAffinity(uint32_t processorMask) {
    if (processorMask == 0) return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    int chosen = 0;
    for (int i = 0; i < 32; ++i) {
        if ((processorMask >> i) & 1u) {
            if (CPU_ISSET(i, &allowed)) {
                CPU_SET(i, &set);
                ++chosen;
            }
        }
    }
    if (chosen == 0) return;  // none of them may be used: stay where we are
    ::pthread_setaffinity_np(::pthread_self(), sizeof(set), &set);
}

uint32_t GetProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<uint32_t>(n);
    }
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<uint32_t>(n) : 1u;
}

void SetProcessHighPriority(bool high) {
    // Best effort on the calling thread (the main thread); without the privilege the
    // request to raise it fails and nothing changes.
    pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), high ? -5 : 0);
}
