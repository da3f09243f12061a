// The script error box and the system's own message texts.
#pragma once

#include <string>
#include <string_view>

#include "script/ScriptContext.h"

// Message texts (UTF-8 here; converted to CP932 where they are shown).
namespace script_text {
inline constexpr const char* END_OF_TEXT = "テキストデータの終端をポイントしました　『seen%04d』";
inline constexpr const char* SEEN_NOT_FOUND = "ジャンプ先テキストデータが見つかりません　『seen%04d』";
inline constexpr const char* LABEL_NOT_FOUND = "ジャンプ先ラベルが見つかりません　『seen%04d \"%s\"』";
inline constexpr const char* KEY_MISMATCH = "[%s] キーコード不一致のため読み込みに失敗しました";
inline constexpr const char* LOAD_FAILED = "テキストデータの読み込みに失敗しました";
inline constexpr const char* RETURN_UNKNOWN = "『return』命令の帰り先が不明です";
inline constexpr const char* SUBPROC_BAD = "メインプロセス又は存在しないプロセス番号ですサブプロセス作成に失敗しました";
inline constexpr const char* RELEASE_MAIN = "メインプロセスです解放することは出来ません";
inline constexpr const char* RELEASE_BAD = "メインプロセス又は存在しないプロセス番号です解放することは出来ません";
inline constexpr const char* LOCK_SELF = "LockProc(%d)：対象に自分のプロセスを指定しました";
inline constexpr const char* EXIT_QUESTION = "%s を終了しますか？";
inline constexpr const char* EXIT_QUESTION_EN = "Would you like to exit \"%s\"?";
// Messages of this implementation for faults the Seen format cannot express otherwise.
inline constexpr const char* VAR_OUT_OF_RANGE = "変数番号が範囲外です　%s[%u]";
inline constexpr const char* PROC_OUT_OF_RANGE = "存在しないプロセス番号です　%d";
inline constexpr const char* CALL_TOO_DEEP = "サブルーチン呼び出しが%u段を超えました（帰り先のない呼び出しの繰り返し）　『seen%04d』";
}  // namespace script_text

// printf into CP932: the UTF-8 format is converted first, then filled (arguments CP932).
std::string FormatCp932(const char* utf8Format, ...) __attribute__((format(printf, 1, 2)));
std::string ToCp932(std::string_view utf8);

// The game title (CP932) used as message box caption.
std::string GetGameTitle();

// The Retry/Cancel box of scenario errors; returns when it is closed with Cancel. Escape held
// at that moment ends the program without the close question.
void ShowScriptError(ScriptContext& ctx, std::string_view cp932Text);
// OK box with the game title on the main window.
void ShowEngineMessage(std::string_view cp932Text);
// Reports the end of a Seen's data for the running process and stops the machine.
void StopAtEndOfText(ScriptContext& ctx);
