/*
 * Drives the headless platform's message queue, held-key state, main-thread requests and quit
 * clock. The fixture starts the platform and installs RecordingProc, which records messages in
 * gSeen, or, for WM_USER + 1, counts a request in gServed and returns twice its wParam. The thread
 * running the test plays the main thread: it pumps or serves while worker threads post messages
 * and wait for answers.
 */
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Has no lock: the workers' requests are WM_USER + 1, which RecordingProc answers before it
// reaches this vector.
std::vector<WindowMessage> gSeen;
std::atomic<int> gServed{0};

intptr_t RecordingProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_USER + 1) {
        gServed.fetch_add(1);
        return static_cast<intptr_t>(wParam * 2);
    }
    gSeen.push_back(WindowMessage{message, wParam, lParam});
    // The default handling destroys the window. The WM_DESTROY that follows posts quit code 3,
    // which the pump loop reads back.
    if (message == WM_CLOSE) return DefaultWindowProc(message, wParam, lParam);
    if (message == WM_DESTROY) PostQuitMessage(3);
    return 0;
}

class HeadlessPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ZARN_HEADLESS", "1", 1);
        ::unsetenv("ZARN_MSGBOX");
        ::unsetenv("ZARN_QUIT_MS");
        // The environment has to be ready before this call, which takes the headless settings from
        // it.
        ASSERT_TRUE(InitPlatform());
        gSeen.clear();
        gServed = 0;
        SetMainWindowProc(RecordingProc);
    }
    void TearDown() override {
        // Taken away before the shutdown, so that nothing sent from there on reaches the recorder.
        SetMainWindowProc(nullptr);
        ShutdownPlatform();
    }
};

TEST_F(HeadlessPlatform, WindowLifeAndMessageOrder) {
    ASSERT_TRUE(CreateMainWindow("title", 640, 480));
    // WM_CREATE arrives during the call itself; nothing has been pumped yet.
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].message, WM_CREATE);
    EXPECT_TRUE(MainWindowExists());
    EXPECT_FALSE(IsMainWindowVisible());
    int w = 0, h = 0;
    GetMainWindowClientSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    gSeen.clear();

    // Paints merge and come after posted messages; mouse moves waiting at the end merge.
    InvalidateMainWindow();
    PostWindowMessage(WM_MOUSEMOVE, 0, MakeLParam(1, 2));
    PostWindowMessage(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(3, 4));
    InvalidateMainWindow();
    PostWindowMessage(WM_KEYDOWN, VK_ESCAPE, 1);
    PostWindowMessage(WM_CLOSE, 0, 0);
    // The join makes sure that WM_USER is queued behind the close before the pump starts.
    std::thread([] { PostWindowMessage(WM_USER, 7, 8); }).join();

    WindowMessage msg;
    std::vector<uint32_t> order;
    int code = -1;
    while (true) {
        // False means quit, and wParam then holds the exit code.
        if (!GetWindowMessage(&msg)) {
            code = static_cast<int>(msg.wParam);
            break;
        }
        order.push_back(msg.message);
        if (msg.message == WM_MOUSEMOVE) {
            EXPECT_EQ(msg.lParam, MakeLParam(3, 4));
        }
        DispatchWindowMessage(msg);
    }
    // The close destroys the window, whose WM_DESTROY posts the quit; the quit comes
    // before the paint still waiting.
    std::vector<uint32_t> expected = {WM_MOUSEMOVE, WM_KEYDOWN, WM_CLOSE, WM_USER};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(MainWindowExists());
    // WM_USER was queued before the quit was posted, so it is still delivered, although the window
    // is already gone.
    EXPECT_EQ(gSeen.back().message, WM_USER);
    EXPECT_FALSE(PeekWindowMessage());
}

TEST_F(HeadlessPlatform, HeldKeysFollowKeyAndButtonMessages) {
    EXPECT_FALSE(IsKeyHeld(VK_ESCAPE));
    std::thread([] {
        PostWindowMessage(WM_KEYDOWN, VK_ESCAPE, 1);
        PostWindowMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(10, 20));
    }).join();
    // Nothing is pumped between the posts and these checks: the held state must be current without
    // the test dispatching a message.
    EXPECT_TRUE(IsKeyHeld(VK_ESCAPE));
    EXPECT_TRUE(IsKeyHeld(VK_LBUTTON));
    int x = 0, y = 0;
    // The position comes from the lParam of the button message; no mouse move was posted.
    GetCursorClientPos(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    PostWindowMessage(WM_KEYUP, VK_ESCAPE, 1);
    PostWindowMessage(WM_LBUTTONUP, 0, MakeLParam(10, 20));
    EXPECT_FALSE(IsKeyHeld(VK_ESCAPE));
    EXPECT_FALSE(IsKeyHeld(VK_LBUTTON));
    // A key number far out of range reads as not held.
    EXPECT_FALSE(IsKeyHeld(100000));
}

TEST_F(HeadlessPlatform, RequestsFromWorkersAreServedByTheMainThread) {
    constexpr int WORKERS = 4, EACH = 25;
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    std::atomic<int> finished{0};
    for (int t = 0; t < WORKERS; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i) {
                // Each value is unique because EACH is below 1000, so an answer handed to the
                // wrong worker is noticed: worker 3 in pass 24 sends 3024 and expects 6048.
                uintptr_t v = static_cast<uintptr_t>(t * 1000 + i);
                if (SendMainThreadRequest(WM_USER + 1, v, 0) != static_cast<intptr_t>(v * 2)) wrong.fetch_add(1);
                bool ran = false;
                std::thread::id where;
                // The lambda writes to locals of this loop pass, which is sound only because the
                // call returns after the function has run.
                RunOnMainThread([&] {
                    ran = true;
                    where = std::this_thread::get_id();
                });
                if (!ran || where == std::this_thread::get_id()) wrong.fetch_add(1);
            }
            finished.fetch_add(1);
        });
    }
    // The main thread must pump until all workers are done. Joining first would hang, since the
    // workers wait for this thread to serve them.
    while (finished.load() < WORKERS) {
        if (!PeekWindowMessage()) SleepMs(1);
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(gServed.load(), WORKERS * EACH);
    // On the main thread a request runs at once.
    EXPECT_EQ(SendMainThreadRequest(WM_USER + 1, 21, 0), 42);
}

TEST_F(HeadlessPlatform, QuittingReleasesWaitingRequests) {
    constexpr int WORKERS = 3;
    std::atomic<int> returned{0};
    std::atomic<int> nonZero{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < WORKERS; ++t) {
        workers.emplace_back([&] {
            // A served request would return 10, so 0 marks one that was released without being
            // served.
            if (SendMainThreadRequest(WM_USER + 1, 5, 0) != 0) nonZero.fetch_add(1);
            returned.fetch_add(1);
        });
    }
    // Nobody serves: the workers wait until the program starts quitting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(returned.load(), 0);
    // Has to come before the joins, because the workers are blocked until quitting starts.
    SetPlatformQuitting(true);
    for (auto& w : workers) w.join();
    EXPECT_EQ(returned.load(), WORKERS);
    EXPECT_EQ(nonZero.load(), 0);
    EXPECT_EQ(gServed.load(), 0);
    // Later requests return at once, and nothing is left for the main thread.
    std::thread([&] {
        EXPECT_EQ(SendMainThreadRequest(WM_USER + 1, 5, 0), 0);
        EXPECT_FALSE(RunOnMainThread([] {}));
    }).join();
    // Released requests must not stay queued: serving one here would raise gServed.
    ServeMainThreadRequests();
    EXPECT_EQ(gServed.load(), 0);
}

TEST_F(HeadlessPlatform, QuitTimeComesFromTheHarness) {
    EXPECT_FALSE(HarnessQuitDue());
    ::setenv("ZARN_QUIT_MS", "0", 1);
    // Each new value of ZARN_QUIT_MS takes effect through another InitPlatform. A limit of 0 is
    // due at once.
    ASSERT_TRUE(InitPlatform());
    EXPECT_TRUE(HarnessQuitDue());
    ::setenv("ZARN_QUIT_MS", "3600000", 1);
    ASSERT_TRUE(InitPlatform());
    EXPECT_FALSE(HarnessQuitDue());
    EXPECT_EQ(GetHarnessSettings().quitMs, 3600000);
    // A slow start-up does not count: the shell restarts the clock when its pump begins.
    ::setenv("ZARN_QUIT_MS", "100", 1);
    ASSERT_TRUE(InitPlatform());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // About 150 ms have passed against a limit of 100. Restarting the clock makes the same limit
    // lie ahead again.
    EXPECT_TRUE(HarnessQuitDue());
    StartHarnessQuitClock();
    EXPECT_FALSE(HarnessQuitDue());
    ::unsetenv("ZARN_QUIT_MS");
}

}  // namespace
