// The few Windows calls the voice plug-in makes, for this Linux build: module handles, window
// classes and message-only windows with a posted-message queue, debugger output, sleeps,
// system time, thread ids and code-page conversion (the "ANSI" code page is 1252).
//
// Posted messages are kept in one process-wide queue in posting order. A thread retrieves only
// the messages of the windows it created (PeekMessageA), and DispatchMessageA calls the
// window's procedure on that thread. While any window exists the core ticker pumps the game
// thread's messages once per frame.
#pragma once

#include "CoreTypes.h"

#include <cstdint>
#include <functional>
#include <string>

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using ATOM = uint16_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LPVOID = void*;
using LPCSTR = const char*;
using LPSTR = char*;
using WCHAR = char16_t;
using LPCWSTR = const char16_t*;
using LPWSTR = char16_t*;
using LPBOOL = BOOL*;

struct HINSTANCE__;
struct HWND__;
struct HMENU__;
struct HICON__;
struct HBRUSH__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using HWND = HWND__*;
using HMENU = HMENU__*;
using HICON = HICON__*;
using HCURSOR = HICON;
using HBRUSH = HBRUSH__*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<intptr_t>(-3)))
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WAIT_IO_COMPLETION = 0x000000C0;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSEXA
{
	UINT cbSize;
	UINT style;
	WNDPROC lpfnWndProc;
	int cbClsExtra;
	int cbWndExtra;
	HINSTANCE hInstance;
	HICON hIcon;
	HCURSOR hCursor;
	HBRUSH hbrBackground;
	LPCSTR lpszMenuName;
	LPCSTR lpszClassName;
	HICON hIconSm;
};
static_assert(sizeof(WNDCLASSEXA) == 80, "WNDCLASSEXA keeps its 64-bit layout");

struct POINT
{
	int32_t x;
	int32_t y;
};

struct MSG
{
	HWND hwnd;
	UINT message;
	WPARAM wParam;
	LPARAM lParam;
	DWORD time;
	POINT pt;
};

struct FILETIME
{
	DWORD dwLowDateTime;
	DWORD dwHighDateTime;
};

struct SYSTEMTIME
{
	WORD wYear;
	WORD wMonth;
	WORD wDayOfWeek;
	WORD wDay;
	WORD wHour;
	WORD wMinute;
	WORD wSecond;
	WORD wMilliseconds;
};

// The process's own module handle for a null name; null for any other name.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);

// The class name is the key (compared ignoring case); registering it twice fails (0).
ATOM RegisterClassExA(const WNDCLASSEXA* lpwcx);
BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
// Null when the class is not registered. The window belongs to the calling thread.
HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
	int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
// Messages still queued for the window are discarded.
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
// From any thread; FALSE for a window that does not exist.
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// The first queued message of the calling thread's windows (of hWnd only when it is given)
// whose number lies in [wMsgFilterMin, wMsgFilterMax] (both 0: any).
BOOL PeekMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessageA(const MSG* lpMsg);

void OutputDebugStringA(LPCSTR lpOutputString);
void Sleep(DWORD dwMilliseconds);
DWORD SleepEx(DWORD dwMilliseconds, BOOL bAlertable);
void GetSystemTimeAsFileTime(FILETIME* lpSystemTimeAsFileTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime);
DWORD GetCurrentThreadId();

// The "ANSI" code page: 1252.
UINT GetACP();
// Code pages CP_ACP, 1252 and CP_UTF8. Bytes that 1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) fail the conversion, as does malformed UTF-8 under MB_ERR_INVALID_CHARS
// (without it, malformed UTF-8 becomes U+FFFD). A length of -1 includes the terminating NUL.
// With cchWideChar 0 the needed size is returned. 0 means failure.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);
// Characters that 1252 cannot hold become the default character ('?' unless given) and set
// *lpUsedDefaultChar.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
	int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

int _stricmp(const char* A, const char* B);

namespace KovoWindows
{
// Retrieves and dispatches every queued message of the calling thread's windows; the number
// dispatched. Messages posted while it runs are dispatched too.
int PumpMessages();
int PendingMessageCount();

// Everything written with OutputDebugStringA since the last clear (thread-safe).
std::string GetDebugOutput();
void ClearDebugOutput();

// Replaces what Sleep and SleepEx do (tests pass a function that returns at once); null
// restores real sleeping.
void SetSleepHook(std::function<void(DWORD)> Hook);
// Makes PostMessageA refuse (return FALSE) while set.
void SetPostMessageRefusedForTest(bool bRefused);
} // namespace KovoWindows
