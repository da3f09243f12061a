// The CSV command log.
#include "debug/CommandLog.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "debug/DebugConfig.h"
#include "platform/Platform.h"
#include "common/ScriptHooks.h"

namespace {

struct CommandLogState {
    std::mutex lock;
    std::FILE* file = nullptr;
    bool opened = false;       // the first call opened (or failed to open) the file
    bool closed = false;       // shut down: nothing more is written
    uint32_t sequence = 0;
    std::array<std::string, 256> lastKey;
    std::string lastError;
    bool writeFailed = false;  // a write failed and standard error was told (once a run)
};

CommandLogState& Log() {
    static CommandLogState* state = new CommandLogState;  // outlives late calls at exit
    return *state;
}

bool ProcessPasses(uint16_t p) {
    int32_t no = gDebugLogSettings.procNo;
    if (no == -2) return true;
    if (no == -1) return p < 256 && gDebugLogSettings.procFlags[p] != 0;
    return no >= 0 && no <= 255 && static_cast<uint16_t>(no) == p;
}

void WriteLine(CommandLogState& st, const std::string& line) {
    errno = 0;
    bool ok = std::fwrite(line.data(), 1, line.size(), st.file) == line.size();
    if (std::fflush(st.file) != 0) ok = false;
    if (!ok) {
        // A full disk would otherwise leave the log short without a word: say it once.
        const int error = errno;
        if (!st.writeFailed)
            std::fprintf(stderr, "zarn: the command log %s cannot be written (%s); lines are being lost\n",
                         GetCommandLogPath(1).c_str(), std::strerror(error));
        st.writeFailed = true;
        std::clearerr(st.file);
    }
    ++st.sequence;  // the numbering goes on whatever the write did
}

std::string Header(uint32_t seq, uint16_t p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010d,%03d,", static_cast<int32_t>(seq), p);
    return buf;
}

// True when the copy to the second generation failed: the caller shows the empty box once it
// has let go of the log's lock, so the other script thread is not held by it.
bool RotateIfLarge(CommandLogState& st) {
    if (std::fseek(st.file, 0, SEEK_END) != 0) return false;
    long size = std::ftell(st.file);
    if (size < 0 || static_cast<uint64_t>(size) <= gDebugLogSettings.fileSizeLimit) return false;
    std::fclose(st.file);
    st.file = nullptr;
    // Neither file is written through a link: the copy is renamed over the second
    // generation, and the first is opened without following one.
    bool copied = CopyHostFile(GetCommandLogPath(1), GetCommandLogPath(2));
    st.file = OpenHostFileForAppending(GetCommandLogPath(1), true);
    return !copied;
}

void WriteDebugLogLocked(CommandLogState& st, TraceState& trace, int isError, uint16_t process, bool* copyFailed);

}  // namespace

std::string GetCommandLogPath(int generation) {
    return gDebugFolder + (generation == 2 ? "/Zarn_Log2.csv" : "/Zarn_Log1.csv");
}

void WriteDebugLog(TraceState& trace, int isError, uint16_t process) {
    // Outside debug mode or with the log off nothing is written: leave before the lock (this
    // runs after every command). Both settings are fixed before the script threads start.
    if (!gDebugMode.load(std::memory_order_relaxed) || gDebugLogSettings.enabled == 0) return;
    CommandLogState& st = Log();
    bool copyFailed = false;
    {
        std::lock_guard<std::mutex> guard(st.lock);
        WriteDebugLogLocked(st, trace, isError, process, &copyFailed);
    }
    // The rotation's box holds only the calling thread.
    if (copyFailed) ScriptMessageBox("", "", MB_OK);
}

namespace {

void WriteDebugLogLocked(CommandLogState& st, TraceState& trace, int isError, uint16_t process, bool* copyFailed) {
    for (;;) {
        if (!gDebugMode.load() || gDebugLogSettings.enabled == 0 || st.closed) return;
        if (!st.opened) {
            st.opened = true;
            st.file = OpenHostFileForAppending(GetCommandLogPath(1), false);
        }
        if (!st.file) return;
        if (RotateIfLarge(st)) *copyFailed = true;
        if (st.file) {
            if (static_cast<uint8_t>(isError) != 0) {
                if (!trace.errorText.empty() && trace.errorText != st.lastError) {
                    std::string line = Header(st.sequence, process) + "ErrMessage," + trace.errorText + "\r\n";
                    st.lastError = trace.errorText;
                    trace.errorText.clear();
                    WriteLine(st, line);
                }
            } else if (ProcessPasses(process)) {
                std::string key = trace.procText + trace.text + trace.args;
                if (process >= 256 || key != st.lastKey[process]) {
                    if (process < 256) st.lastKey[process] = key;
                    std::string line = Header(st.sequence, process) + trace.procText + "   " + trace.text;
                    if (!trace.args.empty()) line += "( " + trace.args.substr(std::min<size_t>(2, trace.args.size())) + " )";
                    line += "\r\n";
                    WriteLine(st, line);
                }
            }
        }
        if (trace.pendingText.empty()) return;
        trace.text = trace.pendingText;
        trace.pendingText.clear();
        trace.args.clear();
    }
}

}  // namespace

void CloseCommandLog() {
    CommandLogState& st = Log();
    std::lock_guard<std::mutex> guard(st.lock);
    if (st.file) std::fclose(st.file);
    st.file = nullptr;
    st.closed = true;
}

void ResetCommandLog() {
    CommandLogState& st = Log();
    std::lock_guard<std::mutex> guard(st.lock);
    if (st.file) std::fclose(st.file);
    st.file = nullptr;
    st.opened = false;
    st.closed = false;
    st.sequence = 0;
    for (auto& k : st.lastKey) k.clear();
    st.lastError.clear();
    st.writeFailed = false;
}
