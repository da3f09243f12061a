// The save folder and the pending save deletions.
#include "shell/SaveFolder.h"

#include <cstdio>
#include <vector>

#include "platform/Platform.h"

namespace {

// Splits a CP932 folder text into host path components (converted first, so that a 0x5C
// trail byte is not taken for a separator), dropping empty, "." and ".." components.
std::vector<std::string> SafeComponents(const std::string& cp932) {
    std::string utf8 = Cp932ToUtf8(cp932);
    std::vector<std::string> parts;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty() && cur != "." && cur != "..") parts.push_back(cur);
        cur.clear();
    };
    for (char c : utf8) {
        if (c == '\\' || c == '/') flush();
        else if (static_cast<unsigned char>(c) >= 0x20) cur += c;
    }
    flush();
    return parts;
}

bool CreateNested(const std::string& root, const std::vector<std::string>& parts, std::string* out) {
    std::string path = root;
    if (!CreateHostDirectory(path)) return false;
    for (const auto& p : parts) {
        path += "/" + p;
        if (!CreateHostDirectory(path)) return false;
    }
    *out = path;
    return true;
}

// A fresh probe file of a random name, created exclusively: whatever a link or file named
// like a probe points to is never opened, let alone emptied.
bool FolderWritable(const std::string& folder) { return ProbeHostFolderWritable(folder); }

}  // namespace

std::string TitleFolderName(const std::string& titleCp932) {
    std::string utf8 = Cp932ToUtf8(titleCp932);
    std::string name;
    for (char c : utf8) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            name += '_';
        else
            name += c;
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    bool onlyDots = name.find_first_not_of('.') == std::string::npos;
    if (name.empty() || onlyDots) {
        uint32_t h = 2166136261u;  // FNV-1a of the title bytes
        for (unsigned char c : titleCp932) h = (h ^ c) * 16777619u;
        char buf[32];
        std::snprintf(buf, sizeof buf, "game-%08x", h);
        name = buf;
    }
    return name;
}

std::string PrepareSaveFolder(const std::string& dataFolder, const std::string& subFolderCp932,
                              const std::string& titleCp932) {
    std::vector<std::string> sub = SafeComponents(subFolderCp932);
    std::string folder;
    if (CreateNested(dataFolder, sub, &folder) && FolderWritable(folder)) return folder;
    // The game lies in a folder we may not write (a system-wide install): keep the saves in
    // the user's data folder, under the title.
    std::string user = GetUserDataFolder();
    if (!user.empty()) {
        std::vector<std::string> parts{TitleFolderName(titleCp932)};
        parts.insert(parts.end(), sub.begin(), sub.end());
        if (CreateNested(user, parts, &folder)) return folder;
    }
    std::string fallback = dataFolder;
    for (const auto& p : sub) fallback += "/" + p;
    return fallback;
}

bool IsPlainSaveFileName(const std::string& n) {
    if (n.empty() || n == "." || n == "..") return false;
    for (char c : n)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

SaveDelOutcome ProcessSaveDeletions(const std::string& dataFolder, const std::string& saveFolder,
                                    const std::string& captionCp932, bool english, DeleteFileFn deleteFile) {
    if (!deleteFile) deleteFile = DeleteHostRegularFile;
    const std::string ini = ResolveHostPath(dataFolder, "SaveDel.ini");  // any letter case
    if (!HostFileExists(ini)) return SaveDelOutcome::NoFile;

    // Read once: the list is looked up key by key. The key names have four digits, so no list
    // is longer than 10000 names.
    const IniFile list(ini);
    int32_t count = list.GetInt("SaveDel", "DelFileCount", 0);
    if (count > 10000) count = 10000;
    std::vector<std::string> present;  // host paths of listed files that exist
    for (int32_t i = 0; i < count; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "DelFileName%04d", static_cast<int>(i));
        std::string name = Cp932ToUtf8(list.GetString("SaveDel", key, "", 260));
        if (!IsPlainSaveFileName(name)) continue;  // never reach outside the save folder
        std::string path = saveFolder + "/" + name;
        // Only regular files count: a link is neither followed nor deleted.
        if (HostRegularFileExistsNoFollow(path)) present.push_back(path);
    }

    if (present.empty()) {
        WriteIniString("SaveDel", "DelFlg", "0", ini);
        DeleteHostFile(ini);
        return SaveDelOutcome::NothingListed;
    }
    if (list.GetInt("SaveDel", "DelFlg", 0) == 0) {
        DeleteHostFile(ini);
        return SaveDelOutcome::FlagClear;
    }
    // A save folder kept behind a link still serves saving and loading, but files are deleted
    // only in a folder that lies in the game folder or the user's data folder.
    if (!IsHostPathWithin(saveFolder, dataFolder) && !IsHostPathWithin(saveFolder, GetUserDataFolder())) {
        std::string real = RealHostPath(saveFolder);
        std::fprintf(stderr,
                     "zarn: SaveDel.ini: the save folder %s%s lies outside the game folder and the user data "
                     "folder; no saved data is deleted\n",
                     saveFolder.c_str(), real.empty() || real == saveFolder ? "" : (" (" + real + ")").c_str());
        return SaveDelOutcome::FolderOutside;
    }
    const std::string question =
        english ? std::string("Saved data is not available, are you sure you want to delete it?")
                : Utf8ToCp932("セーブデータが使用できません、削除してよろしいですか？");
    if (ShowMessageBox(captionCp932, question, static_cast<uint32_t>(MB_YESNO) | MB_ICONQUESTION) != IDYES)
        return SaveDelOutcome::Refused;

    std::vector<std::string> failed;
    for (const auto& p : present)
        if (!deleteFile(p) && HostRegularFileExistsNoFollow(p)) failed.push_back(p);
    if (!failed.empty()) {
        // The list stays, so the next start offers the deletion again.
        std::string names;
        for (const auto& f : failed) names += "\r\n" + f.substr(saveFolder.size() + 1);
        std::string text = english ? std::string("Could not delete the saved data:") + Utf8ToCp932(names)
                                   : Utf8ToCp932("セーブデータを削除できませんでした：" + names);
        ShowMessageBox(captionCp932, text, static_cast<uint32_t>(MB_OK) | MB_ICONWARNING);
        return SaveDelOutcome::DeleteFailed;
    }
    WriteIniString("SaveDel", "DelFlg", "0", ini);
    DeleteHostFile(ini);
    return SaveDelOutcome::Deleted;
}
