// Windows, thread message queues and the copy-data channel between processes, shaped after what
// the Windows code asks of RegisterClass, CreateWindowEx, GetMessage, PeekMessage,
// DispatchMessage, SendMessage, PostQuitMessage and MsgWaitForMultipleObjects.
//
// Windows here are never shown; they exist to receive messages. Each window has a thread (the one
// that created it) and a window procedure; messages sent to it from another thread run on that
// thread while it gets or peeks messages, and the sender waits for the result.
//
// A window is also reachable from other processes: it listens on a Unix socket of its own in a
// private directory (mode 0700), whose path a child finds in its environment (kWindowChannelEnv).
// A peer must run as the same user; it first names the window class and title it looks for (the
// counterpart of FindWindow), then sends copy-data messages, each carrying the tag (wParam), the
// flags (dwData) and the data, and waits for the window procedure's result as SendMessage does.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/process.h"

namespace plat {

struct Window;
using HWND = Window*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_COPYDATA = 0x004A;
constexpr uint32_t WM_USER = 0x0400;

struct COPYDATASTRUCT {
    uintptr_t dwData;
    uint32_t cbData;
    const void* lpData;
};

struct MSG {
    HWND hwnd;
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

using WNDPROC = LRESULT (*)(HWND, uint32_t, WPARAM, LPARAM);

constexpr uint32_t kErrorInvalidWindowHandle = 1400;
constexpr uint32_t kErrorClassAlreadyExists = 1410;
constexpr uint32_t kErrorClassDoesNotExist = 1411;

// Window classes are process-wide; names compare without regard to case.
bool RegisterWindowClass(const char16_t* className, WNDPROC proc, uint32_t* error);
bool UnregisterWindowClass(const char16_t* className);

// Creates a hidden window of a registered class, owned by the calling thread (which gets a
// message queue), with its channel for other processes. Null with an error code on failure.
HWND CreateHiddenWindow(const char16_t* className, const char16_t* title, uint32_t* error);
// Sends WM_DESTROY to the window procedure and frees the window. False for a handle that is
// not (or no longer) a window.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
// WM_CLOSE destroys the window; everything else answers 0.
LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

// The calling thread's queue. GetMessage blocks; it runs sent messages and messages from other
// processes as they arrive and returns posted ones: > 0 for a message, 0 for WM_QUIT.
int GetMessage(MSG* msg);
// Does the same without blocking; true when a posted message was taken (removed when asked).
bool PeekMessage(MSG* msg, bool remove);
void TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
void PostQuitMessage(int exitCode);
bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
// Synchronous: on the window's thread the procedure runs at once; from another thread the
// caller waits until the window's thread has run it. 0 when the window is gone.
LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);

// True when the calling thread has a message queue (asked without giving it one).
bool ThreadHasMessageQueue();

enum class WaitOutcome { kProcessEnded, kInput, kTimeout, kFailed };
// Waits until the process ends or input arrives for the calling thread (posted or sent messages,
// messages from other processes to its windows). Gives the thread a queue.
WaitOutcome MsgWaitForProcess(Process& process, uint32_t timeoutMs);

// The environment variable that carries a window's channel path to a child, and that path.
constexpr const char* kWindowChannelEnv = "ROMSMITH_WINDOW_CHANNEL";
std::string WindowChannelPath(HWND hwnd);

// The other side, for a program that sends to a window of another process: looks for the window
// of that class and title behind the channel and sends it one WM_COPYDATA with the tag and the
// data. False when the window is not there or the message could not be delivered.
bool SendCopyData(const std::string& channelPath, const char16_t* className, const char16_t* title,
                  WPARAM tag, const COPYDATASTRUCT& data, LRESULT* result);

}  // namespace plat
