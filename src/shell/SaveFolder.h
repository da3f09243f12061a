// The save folder and the pending save deletions of "SaveDel.ini".
#pragma once

#include <string>

// The save folder for a game: the game folder and the save sub-folder of the game definition
// (CP932, backslashes allowed for nested folders; unsafe components are dropped). When that
// folder cannot be created or written, the user's data folder, a folder named after the
// title and the sub-folder are used instead. The folder is created (nested levels too).
// Returns the folder, or the game folder itself when nothing could be created.
std::string PrepareSaveFolder(const std::string& dataFolder, const std::string& subFolderCp932,
                              const std::string& titleCp932);
// The title as a folder name: characters that cannot stand in a file name become '_';
// an empty or unusable result becomes a name formed from a hash of the title.
std::string TitleFolderName(const std::string& titleCp932);
// A name of "SaveDel.ini" that may be deleted: a plain file name, no folder part.
bool IsPlainSaveFileName(const std::string& utf8Name);

enum class SaveDelOutcome {
    NoFile,           // no "SaveDel.ini"
    NothingListed,    // none of the listed files exists: the ini is removed
    FlagClear,        // some exist, "DelFlg" 0: the ini is removed, the files stay
    Deleted,          // the user agreed and every listed file was deleted; the ini is removed
    DeleteFailed,     // the user agreed but a file could not be deleted; the ini stays
    Refused,          // the user said No: start-up is abandoned, the ini stays
    FolderOutside,    // files to delete, but the save folder resolves outside the game folder
                      // and the user data folder: nothing is asked or deleted, the ini stays,
                      // and standard error says so
};
// Runs the pending deletions (caption = the title, CP932). Only regular files of the save
// folder itself count and are deleted (links are neither followed nor removed). deleteFile
// removes one file (DeleteHostRegularFile unless given).
using DeleteFileFn = bool (*)(const std::string& hostPath);
SaveDelOutcome ProcessSaveDeletions(const std::string& dataFolder, const std::string& saveFolder,
                                    const std::string& captionCp932, bool english,
                                    DeleteFileFn deleteFile = nullptr);
