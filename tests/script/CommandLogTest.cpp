// The CSV command log on trace texts set by hand and on a running engine: the process filter,
// error lines, block ends, rotation at the size limit, and what locked processes and codes
// without a name leave behind.
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "LoggedEngine.h"

namespace {

namespace fs = std::filesystem;

const std::string kPrefix = "[Proc=0000 Seen0001 -MainProcSeen=0001-]";

class CommandLogTest : public LoggedEngineTest {
protected:
    // A fresh log as at program start: no files, sequence 0, no remembered keys.
    void Restart() {
        ResetCommandLog();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    static TraceState Trace(const std::string& text, const std::string& args) {
        TraceState t;
        t.procText = kPrefix;
        t.text = text;
        t.args = args;
        return t;
    }
};

TEST_F(CommandLogTest, ProcessFilterLimitsCommandLinesButNeverErrorLines) {
    struct Case {
        int32_t procNo;
        int flagOff;  // process whose flag is 0, or -1
        uint16_t process;
        bool commandLine;
    };
    const Case cases[] = {
        {-2, 7, 7, true},  {-1, 7, 7, false}, {-1, 7, 8, true},  {5, -1, 5, true},
        {5, -1, 0, false}, {300, -1, 0, false}, {-3, -1, 0, false}, {-1, -1, 255, true},
    };
    for (const Case& c : cases) {
        Restart();
        gDebugLogSettings = DebugLogSettings{};
        gDebugLogSettings.enabled = 1;
        gDebugLogSettings.procNo = c.procNo;
        if (c.flagOff >= 0) gDebugLogSettings.procFlags[c.flagOff] = 0;
        TraceState t = Trace("Wait", "; 500");
        WriteDebugLog(t, 0, c.process);
        t.errorText = "broken";
        WriteDebugLog(t, 1, c.process);
        char p[8];
        std::snprintf(p, sizeof p, "%03d", c.process);
        std::vector<std::string> expected;
        if (c.commandLine) expected.push_back("0000000000," + std::string(p) + "," + kPrefix + "   Wait( 500 )");
        expected.push_back((c.commandLine ? "0000000001," : "0000000000,") + std::string(p) + ",ErrMessage,broken");
        EXPECT_EQ(Log(), expected) << "ZarnLogProcNo " << c.procNo << ", process " << c.process;
        EXPECT_TRUE(t.errorText.empty());
    }
}

TEST_F(CommandLogTest, RepeatTestIsPerProcessAndErrorsAreWrittenOnceInARow) {
    TraceState wait = Trace("Wait", "; 500");
    TraceState disp = Trace("Disp", "");
    WriteDebugLog(wait, 0, 0);
    WriteDebugLog(wait, 0, 0);  // the same key again: nothing
    WriteDebugLog(wait, 0, 3);  // another process has its own last key
    WriteDebugLog(disp, 0, 0);
    WriteDebugLog(wait, 0, 0);  // differs from process 0's last key again
    TraceState err;
    WriteDebugLog(err, 1, 0);   // empty error text: nothing, the sequence stays
    err.errorText = "E1";
    WriteDebugLog(err, 1, 4);
    err.errorText = "E1";
    WriteDebugLog(err, 1, 4);   // equal to the last error written: nothing, the text stays
    EXPECT_EQ(err.errorText, "E1");
    err.errorText = "E2";
    WriteDebugLog(err, 1, 4);
    err.errorText = "E1";
    WriteDebugLog(err, 1, 4);   // another error came between
    std::vector<std::string> expected = {
        "0000000000,000," + kPrefix + "   Wait( 500 )",
        "0000000001,003," + kPrefix + "   Wait( 500 )",
        "0000000002,000," + kPrefix + "   Disp",
        "0000000003,000," + kPrefix + "   Wait( 500 )",
        "0000000004,004,ErrMessage,E1",
        "0000000005,004,ErrMessage,E2",
        "0000000006,004,ErrMessage,E1",
    };
    EXPECT_EQ(Log(), expected);
}

TEST_F(CommandLogTest, PendingBlockEndIsALineOfItsOwnThroughTheSameTests) {
    TraceState t = Trace("if{ -0000000120- ", "; 0");
    t.pendingText = "}(if) -0000000120- ";
    WriteDebugLog(t, 0, 0);
    EXPECT_EQ(t.text, "}(if) -0000000120- ");
    EXPECT_TRUE(t.args.empty());
    EXPECT_TRUE(t.pendingText.empty());
    // Filtered out: the block end is consumed without a line.
    gDebugLogSettings.procNo = 5;
    TraceState f = Trace("if{ -0000000200- ", "; 0");
    f.pendingText = "}(if) -0000000200- ";
    WriteDebugLog(f, 0, 0);
    EXPECT_TRUE(f.pendingText.empty());
    // Outside debug mode it stays pending and nothing is written.
    gDebugLogSettings.procNo = -1;
    gDebugMode.store(false);
    TraceState g = Trace("if{ -0000000300- ", "; 0");
    g.pendingText = "}(if) -0000000300- ";
    WriteDebugLog(g, 0, 0);
    EXPECT_EQ(g.pendingText, "}(if) -0000000300- ");
    std::vector<std::string> expected = {
        "0000000000,000," + kPrefix + "   if{ -0000000120- ( 0 )",
        "0000000001,000," + kPrefix + "   }(if) -0000000120- ",
    };
    EXPECT_EQ(Log(), expected);
}

TEST_F(CommandLogTest, RotationStartsOnlyPastTheLimitAndKeepsOneGeneration) {
    TraceState a = Trace("A", "");
    WriteDebugLog(a, 0, 0);
    gDebugLogSettings.fileSizeLimit = static_cast<uint32_t>(fs::file_size(dir_ / "Zarn_Log1.csv"));
    TraceState b = Trace("B", "");
    WriteDebugLog(b, 0, 0);  // the file is exactly at the limit: no rotation
    EXPECT_FALSE(fs::exists(dir_ / "Zarn_Log2.csv"));
    EXPECT_EQ(Log().size(), 2u);
    TraceState c = Trace("C", "");
    WriteDebugLog(c, 0, 0);  // past the limit: rotate, then write
    EXPECT_EQ(Log(2), (std::vector<std::string>{"0000000000,000," + kPrefix + "   A",
                                                "0000000001,000," + kPrefix + "   B"}));
    EXPECT_EQ(Log(), std::vector<std::string>{"0000000002,000," + kPrefix + "   C"});
    // Limit 0: every call that finds a line in the file rotates first.
    gDebugLogSettings.fileSizeLimit = 0;
    TraceState d = Trace("D", "");
    WriteDebugLog(d, 0, 0);
    EXPECT_EQ(Log(2), std::vector<std::string>{"0000000002,000," + kPrefix + "   C"});
    EXPECT_EQ(Log(), std::vector<std::string>{"0000000003,000," + kPrefix + "   D"});
    EXPECT_TRUE(gBoxes.empty());
}

TEST_F(CommandLogTest, FailedCopyShowsTheEmptyBoxAndStartsTheLogAfresh) {
    TraceState a = Trace("A", "");
    WriteDebugLog(a, 0, 0);
    fs::create_directories(dir_ / "Zarn_Log2.csv" / "blocked");  // the copy cannot replace it
    gDebugLogSettings.fileSizeLimit = 0;
    TraceState b = Trace("B", "");
    WriteDebugLog(b, 0, 0);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].caption, "");
    EXPECT_EQ(gBoxes[0].text, "");
    EXPECT_EQ(gBoxes[0].style & 0xF, static_cast<uint32_t>(MB_OK));
    EXPECT_EQ(Log(), std::vector<std::string>{"0000000001,000," + kPrefix + "   B"});
}

// The failed copy's box holds only the thread that rotated: the other script thread goes on
// writing its lines while the box is open.
TEST_F(CommandLogTest, FailedCopyBoxHoldsOnlyTheRotatingThread) {
    TraceState a = Trace("A", "");
    WriteDebugLog(a, 0, 0);
    fs::create_directories(dir_ / "Zarn_Log2.csv" / "blocked");  // the copy cannot replace it
    // One line of the same length after the rotation stays at the limit: one rotation only.
    gDebugLogSettings.fileSizeLimit = static_cast<uint32_t>(fs::file_size(dir_ / "Zarn_Log1.csv"));
    TraceState b = Trace("B", "");
    WriteDebugLog(b, 0, 0);  // at the limit: no rotation yet
    static bool sOtherFinished;
    static int sBoxes;
    static std::thread sOther;
    sOtherFinished = false;
    sBoxes = 0;
    gScriptHooks.messageBox = [](std::string_view caption, std::string_view text, uint32_t style) {
        ++sBoxes;
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        sOther = std::thread([done] {
            TraceState d = Trace("D", "");
            WriteDebugLog(d, 0, 1);
            done->set_value();
        });
        // Bounded: were the log's lock held while the box is open, the other thread could not
        // finish (it is joined once the box's thread has let go of everything).
        sOtherFinished = finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        return RecordBox(caption, text, style);
    };
    TraceState c = Trace("C", "");
    WriteDebugLog(c, 0, 0);  // past it: the rotation, whose copy fails
    if (sOther.joinable()) sOther.join();
    EXPECT_EQ(sBoxes, 1);
    EXPECT_TRUE(sOtherFinished);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].text, "");
    EXPECT_EQ(Log(), (std::vector<std::string>{"0000000002,000," + kPrefix + "   C",
                                               "0000000003,001," + kPrefix + "   D"}));
}

// Codes without a name write nothing new; a locked process 0 writes the last traced command of
// the thread once, under its own number and with that command's position prefix.
TEST_F(CommandLogTest, LockedMainProcessAndCodesWithoutANameRepeatTheLastTrace) {
    SeenBuilder m;
    m.Op(0x0B07).Var(1, 0).Int(1);
    m.Op(0x0003);                        // names no command
    m.Op(0xFFFF);                        // defined, runs nothing
    m.Op(0x0A18).Int(2).Int(2);          // SubProc 2, 2
    m.Op(0x0A51);
    SeenBuilder s;
    s.Op(0x0A1C).Int(0).Int(1);          // LockProc 0, 1
    s.Op(0x0A51);
    Load(1, m);
    Load(2, s);
    ASSERT_TRUE(Start(1));
    Passes(8);
    EXPECT_EQ(engine.procs[0].lock.load(), 2);
    const std::string p2 = "[Proc=0002 Seen0002 -MainProcSeen=0001-]   ";
    std::vector<std::string> expected = {
        "0000000000,000," + kPrefix + "   [] = Num  = 1( DI[0]; 1 )",
        "0000000001,000," + kPrefix + "   SubProc( 2; 2 )",
        "0000000002,002," + p2 + "LockProc( 0; 1 )",
        "0000000003,000," + p2 + "LockProc( 0; 1 )",
        "0000000004,002," + p2 + "Loop",
        "0000000005,000," + p2 + "Loop",
    };
    EXPECT_EQ(Log(), expected);
}

}  // namespace
