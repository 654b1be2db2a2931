// Message-only windows and thread message queues.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <utility>
#include <vector>

#include "ScopedHandle.h"

#ifndef _WIN32
#include <poll.h>
#endif

namespace {

// Drives message-only windows and thread queues through the Win32 calls and checks what a
// recording window procedure saw. The fixture registers one window class for the suite and makes a
// fresh window for each test. A posted message waits in the queue of the thread that made the
// window and reaches the procedure when that thread dispatches it, while a sent message goes there
// directly. The Recorder's address travels as the creation parameter into the window's user data,
// so the Recorder must outlive the window. The tests share a thread, so teardown destroys the
// window and empties the queue.
const char kClassName[] = "ZazPosixTestWindow";
constexpr UINT kSendProbe = WM_USER + 99;
constexpr UINT kQuitOnThis = WM_USER + 98;
// No Recorder can have this address, since its vector needs stricter alignment than 1, so the
// value cannot be mistaken for a real pointer.
constexpr UINT kRefuseCreate = 1;  // lpParam value that makes WM_CREATE fail

// The messages the window procedure saw, in order: WM_DESTROY and the
// WM_USER range (Windows adds others of its own). Only the window's thread
// touches it.
struct Recorder {
  std::vector<std::pair<UINT, WPARAM>> seen;
};

// Stores the Recorder pointer during WM_CREATE, then looks it up again for each message. Messages
// that come before WM_CREATE, and windows made with a null recorder, find null there and are not
// recorded.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    // Returning -1 makes CreateWindowExA destroy the window and return null. The check comes
    // before the store, because the value 1 in the user data would be dereferenced as a Recorder
    // by a later message.
    if (create->lpCreateParams == reinterpret_cast<LPVOID>(kRefuseCreate)) return -1;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* recorder = reinterpret_cast<Recorder*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (recorder != nullptr && (message >= WM_USER || message == WM_DESTROY)) {
    recorder->seen.emplace_back(message, wparam);
  }
  // The reply depends on wparam, so a sender can tell that it got this procedure's own result: 21
  // gives 42.
  if (message == kSendProbe) return static_cast<LRESULT>(wparam * 2);
  // The exit code passed here comes back as msg.wParam of the WM_QUIT that GetMessageA reports.
  if (message == kQuitOnThis) PostQuitMessage(static_cast<int>(wparam));
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

// The window belongs to the calling thread, whose queue gets its posts and which alone may destroy
// it. A null recorder is allowed; the result is null when creation fails.
HWND MakeWindow(Recorder* recorder) {
  return CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         GetModuleHandleA(nullptr), recorder);
}

class MessageQueueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClassName;
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  // Runs after each test has destroyed its window, as a class cannot be unregistered while one of
  // its windows exists.
  static void TearDownTestSuite() { UnregisterClassA(kClassName, GetModuleHandleA(nullptr)); }

  void SetUp() override {
    hwnd_ = MakeWindow(&recorder_);
    ASSERT_NE(hwnd_, nullptr) << GetLastError();
  }
  void TearDown() override {
    // A test may have destroyed the window itself. DestroyWindow sends WM_DESTROY, which writes to
    // recorder_, so this has to happen while the fixture is still alive.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    // Nothing may leak into the next test through this thread's queue.
    MSG msg;
    // The null window filter also takes thread messages and a pending WM_QUIT, which a filter on
    // hwnd_ would leave behind.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  Recorder recorder_;
  HWND hwnd_ = nullptr;
};

TEST_F(MessageQueueTest, PostsFromAnotherThreadArriveInOrderBeforeQuit) {
  std::thread poster([this] {
    for (WPARAM i = 1; i <= 3; ++i) PostMessageA(hwnd_, WM_USER + 1, i, 0);
    PostMessageA(hwnd_, kQuitOnThis, 7, 0);
    PostMessageA(hwnd_, WM_USER + 2, 4, 0);
  });
  // Joining before the loop puts all five posts in the queue before kQuitOnThis is dispatched, so
  // the result does not hang on timing.
  poster.join();
  MSG msg;
  BOOL rc;
  // GetMessageA gives 0 for WM_QUIT and -1 for an error. Both end the loop, and the assertion
  // after it tells them apart.
  while ((rc = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  // WM_QUIT waits for the messages that were already queued.
  const std::vector<std::pair<UINT, WPARAM>> expected = {
      {WM_USER + 1, 1}, {WM_USER + 1, 2}, {WM_USER + 1, 3}, {kQuitOnThis, 7}, {WM_USER + 2, 4}};
  EXPECT_EQ(recorder_.seen, expected);
}

TEST_F(MessageQueueTest, GetMessageWakesForAPostFromAnotherThread) {
  std::thread poster([this] { PostMessageA(hwnd_, WM_USER + 3, 11, 22); });
  MSG msg;
  // The post may come before or after this call blocks, and both orders must deliver it. The
  // message is not dispatched, so its fields are checked directly.
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  poster.join();
  EXPECT_EQ(msg.hwnd, hwnd_);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 3));
  EXPECT_EQ(msg.wParam, 11u);
  EXPECT_EQ(msg.lParam, 22);
}

TEST_F(MessageQueueTest, DestroyedWindowTakesNoMoreMessages) {
  ASSERT_TRUE(PostMessageA(hwnd_, WM_USER + 1, 1, 0));
  ASSERT_TRUE(DestroyWindow(hwnd_));
  // The posted WM_USER + 1 was not dispatched, so the record holds just the WM_DESTROY that
  // DestroyWindow sent directly.
  EXPECT_EQ(recorder_.seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_DESTROY, 0}}));
  EXPECT_FALSE(IsWindow(hwnd_));
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "its waiting message went too";
  EXPECT_FALSE(PostMessageA(hwnd_, WM_USER + 1, 2, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  BOOL posted_elsewhere = TRUE;
  // Posting from a thread that does not own the window must fail in the same way.
  std::thread other([&] { posted_elsewhere = PostMessageA(hwnd_, WM_USER + 1, 3, 0); });
  other.join();
  EXPECT_FALSE(posted_elsewhere);
  EXPECT_FALSE(DestroyWindow(hwnd_));
  // An invalid window filter is an error, so the call returns -1 at once instead of blocking on
  // the empty queue.
  EXPECT_EQ(GetMessageA(&msg, hwnd_, 0, 0), -1);
}

TEST_F(MessageQueueTest, PeekAndFilters) {
  PostMessageA(hwnd_, WM_USER + 1, 1, 0);
  PostMessageA(hwnd_, WM_USER + 5, 5, 0);
  // This message belongs to the thread and carries a null hwnd, so a filter on hwnd_ must pass
  // over it.
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 7, 7, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1u) << "PM_NOREMOVE left it in place";
  ASSERT_EQ(GetMessageA(&msg, nullptr, WM_USER + 5, WM_USER + 5), TRUE);
  EXPECT_EQ(msg.wParam, 5u) << "the range skips the earlier message";
  // The queue now holds 1 for the window and 7 for the thread; the window filter takes the 1.
  ASSERT_TRUE(PeekMessageA(&msg, hwnd_, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_FALSE(PeekMessageA(&msg, hwnd_, 0, 0, PM_REMOVE)) << "a thread message is no window's";
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(DispatchMessageA(&msg), 0);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(recorder_.seen.empty()) << "nothing was dispatched to the window";
}

TEST_F(MessageQueueTest, SendMessageCallsTheProcedureOnItsOwnThread) {
  // A send within the window's own thread calls RecordingProc directly, so no message loop is
  // needed.
  EXPECT_EQ(SendMessageA(hwnd_, kSendProbe, 21, 0), 42);
  BOOL destroyed_elsewhere = TRUE;
  std::thread other([&] { destroyed_elsewhere = DestroyWindow(hwnd_); });
  other.join();
  EXPECT_FALSE(destroyed_elsewhere);
  EXPECT_TRUE(IsWindow(hwnd_));
}

TEST_F(MessageQueueTest, ThreadEndTakesItsWindowsAndQueue) {
  HWND theirs = nullptr;
  DWORD their_id = 0;
  std::thread owner([&] {
    // This window is left undestroyed on purpose, so that the end of its thread has something to
    // clean up.
    theirs = MakeWindow(nullptr);
    their_id = GetCurrentThreadId();
  });
  // The join orders the writes to theirs and their_id before the reads below, and the thread's
  // cleanup before the checks.
  owner.join();
  ASSERT_NE(their_id, 0u);
  EXPECT_FALSE(IsWindow(theirs));
  EXPECT_FALSE(PostMessageA(theirs, WM_USER, 0, 0));
  EXPECT_FALSE(PostThreadMessageA(their_id, WM_USER, 0, 0));
}

TEST_F(MessageQueueTest, ClassAndCreationErrors) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = "zazposixtestwindow";
  EXPECT_EQ(RegisterClassA(&wc), 0) << "class names ignore case";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  // The window in question is the fixture's own hwnd_.
  EXPECT_FALSE(UnregisterClassA(kClassName, GetModuleHandleA(nullptr)))
      << "a window of the class still exists";
  EXPECT_EQ(CreateWindowExA(0, "ZazNoSuchClass", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                            nullptr),
            nullptr);
#ifndef _WIN32
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));  // Wine: 1411
#endif
  // RecordingProc refuses this creation parameter with -1, which must reach the caller as a null
  // window.
  EXPECT_EQ(MakeWindow(reinterpret_cast<Recorder*>(kRefuseCreate)), nullptr);
  MSG msg;
  EXPECT_EQ(GetMessageA(&msg, reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7ff2)), 0, 0), -1);
}

#ifndef _WIN32
// True when fd becomes readable within timeout_ms; 0 just looks without waiting. A wake for an
// error alone does not count, nor does a failed poll.
bool Readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
}

TEST_F(MessageQueueTest, QueueFdIsReadableWhileMessagesWait) {
  const int fd = GetThreadMessageQueueFd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(GetThreadMessageQueueFd(), fd);
  EXPECT_FALSE(Readable(fd, 0));
  std::thread poster([this] { PostMessageA(hwnd_, WM_USER + 1, 1, 0); });
  // The post may not have happened yet, so this waits up to the deadline, unlike the later looks
  // with 0.
  EXPECT_TRUE(Readable(fd, static_cast<int>(kDeadlineMs)));
  poster.join();
  // Two messages now wait. The peek removes neither, the first GetMessageA leaves one, and the
  // second empties the queue.
  PostMessageA(hwnd_, WM_USER + 1, 2, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_TRUE(Readable(fd, 0));
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_TRUE(Readable(fd, 0)) << "one message still waits";
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_FALSE(Readable(fd, 0));
  // A pending quit makes the descriptor readable on its own, until GetMessageA reports it.
  PostQuitMessage(0);
  EXPECT_TRUE(Readable(fd, 0));
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_FALSE(Readable(fd, 0));
}

TEST_F(MessageQueueTest, FullQueueRefusesPosts) {
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(PostMessageA(hwnd_, WM_USER, 0, 0)) << i;
  // The queue holds 10000 posts, so number 10001 is refused; taking one out makes room for exactly
  // one more.
  EXPECT_FALSE(PostMessageA(hwnd_, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(PostMessageA(hwnd_, WM_USER, 0, 0)) << "room again";
}
#endif

}  // namespace
