/*
 * Shows message boxes in headless mode, where ZARN_MSGBOX supplies the answers and each box writes
 * one line to standard error. The variables are set before InitPlatform, the boxes then use up the
 * list in order, and the captured log is searched at the end.
 */
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

TEST(HeadlessMessageBox, ScriptedAnswersThenDefaultsAndOneLogLineEach) {
    ::setenv("ZARN_HEADLESS", "1", 1);
    ::setenv("ZARN_MSGBOX", "No, retry,ok,yes", 1);
    ASSERT_TRUE(InitPlatform());
    testing::internal::CaptureStderr();
    // Scripted answers in order; "ok" does not fit a Yes/No box, so that box takes its default.
    EXPECT_EQ(ShowMessageBox("Game", "\x8B\xAD\x90\xA7\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48",
                             MB_YESNO | MB_DEFBUTTON2), IDNO);
    int fromWorker = 0;
    // Joining at once fixes the worker's turn in the list: its box takes the second answer. The
    // call also has to return without the main thread pumping messages.
    std::thread([&] { fromWorker = ShowMessageBox("Err", "line1\r\nline2", MB_RETRYCANCEL | MB_ICONERROR); }).join();
    EXPECT_EQ(fromWorker, IDRETRY);
    EXPECT_EQ(ShowMessageBox("Q", "q", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(ShowMessageBox("Q", "q", MB_YESNO), IDYES);
    // The list is used up: default buttons, except that Retry/Cancel takes Cancel.
    EXPECT_EQ(ShowMessageBox("Q", "q", MB_YESNO), IDYES);
    EXPECT_EQ(ShowMessageBox("Q", "q", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_EQ(ShowMessageBox("", "\x8F\x89\x8A\xFA", MB_OK), IDOK);
    EXPECT_EQ(ShowMessageBox("E", "e", MB_RETRYCANCEL), IDCANCEL);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("msgbox: Game | 強制終了しますか？ -> no\n"), std::string::npos) << log;
    // The CR LF inside the text is logged as a backslash and an n, which keeps the entry on one
    // line.
    EXPECT_NE(log.find("msgbox: Err | line1\\nline2 -> retry\n"), std::string::npos) << log;
    EXPECT_NE(log.find("msgbox: Q | q -> no\n"), std::string::npos) << log;
    EXPECT_NE(log.find("msgbox: Q | q -> cancel\n"), std::string::npos) << log;
    EXPECT_NE(log.find("msgbox:  | 初期 -> ok\n"), std::string::npos) << log;
    EXPECT_NE(log.find("msgbox: E | e -> cancel\n"), std::string::npos) << log;
    size_t lines = 0;
    // The search goes on one character past the last hit, so each prefix counts once: eight boxes,
    // eight lines.
    for (size_t p = log.find("msgbox: "); p != std::string::npos; p = log.find("msgbox: ", p + 1)) ++lines;
    EXPECT_EQ(lines, 8u);
    ShutdownPlatform();
    ::unsetenv("ZARN_MSGBOX");
}

}  // namespace
