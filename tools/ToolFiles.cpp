/*
 * Reads and writes whole files as bytes for the tool's writers, and loads a definition with its
 * key corrected. Failures come back as false with a message, which a caller can decline by passing
 * null for error. ToolCorrectedKey copies the key as it stands, so the definition must have gone
 * through CorrectKeyString first, as LoadToolSystemDat ensures.
 */
#include "ToolFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/KeyScheme.h"
#include "common/SystemDat.h"

bool ReadToolFile(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    return true;
}

bool WriteToolFile(const std::string& path, const void* data, size_t size, std::string* error) {
    std::error_code ec;
    std::filesystem::path p(path);
    // A folder that cannot be created is not reported here; opening the file then fails and
    // reports it.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream outFile(path, std::ios::binary | std::ios::trunc);
    if (!outFile) {
        if (error) *error = "cannot create " + path;
        return false;
    }
    outFile.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes buffered bytes, so the check below also catches a write that fails only
    // then.
    outFile.close();
    if (!outFile) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool LoadToolSystemDat(const std::string& path, SystemDat* out, std::string* error) {
    std::string e;
    SystemDatLoadResult r = LoadSystemDatFile(path, out, &e);
    if (r == SystemDatLoadResult::CannotOpen) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    if (r != SystemDatLoadResult::Ok) {
        if (error) *error = e;
        return false;
    }
    CorrectKeyString(out);
    return true;
}

std::string ToolCorrectedKey(const SystemDat& sd) {
    return std::string(sd.def.keyString, BoundedLength(sd.def.keyString, sizeof sd.def.keyString));
}
