// The Windows stand-in: windows and their thread's message queue, code pages, time.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "CoreMinimal.h"
#include "EnginePump.h"
#include "WindowsApi.h"

namespace
{
// Filled by RecordProc while messages are dispatched. The test reads it on its own thread, and the
// helper thread only posts, so it needs no lock.
std::vector<std::pair<UINT, WPARAM>> GSeen;

// Window procedure of the test class. Only numbers from WM_USER (0x0400) up are recorded, so a
// system message that reaches the window cannot disturb the expected list.
LRESULT RecordProc(HWND Window, UINT Message, WPARAM W, LPARAM L)
{
	if (Message >= WM_USER)
	{
		GSeen.emplace_back(Message, W);
		return 1;
	}
	return DefWindowProcA(Window, Message, W, L);
}

// Zero-initialises the class, so every field not set here is null or 0. Name is kept as a pointer
// and must outlive the registration call; the callers pass literals.
WNDCLASSEXA ClassOf(const char* Name)
{
	WNDCLASSEXA Class{};
	Class.cbSize = sizeof(WNDCLASSEXA);
	Class.lpfnWndProc = &RecordProc;
	Class.hInstance = GetModuleHandleW(nullptr);
	Class.lpszClassName = Name;
	return Class;
}
} // namespace

TEST(WindowsApiTest, PostedMessagesReachTheCreatingThreadInOrder)
{
	GSeen.clear();
	const WNDCLASSEXA Class = ClassOf("TestWindowClass");
	ASSERT_NE(RegisterClassExA(&Class), 0);
	EXPECT_EQ(RegisterClassExA(&Class), 0) << "a class is registered once";
	HWND Window = CreateWindowExA(0, "TestWindowClass", "t", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
		HWND_MESSAGE, nullptr, Class.hInstance, nullptr);
	ASSERT_NE(Window, nullptr);
	EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "t", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);

	// Another thread's window keeps its messages to itself.
	HWND Foreign = nullptr;
	// The thread is joined before anything is pumped, so all four messages are queued by then and
	// their order is fixed. Foreign belongs to the ended thread, so pumping here dispatches the
	// three messages for Window and leaves the one carrying 99 pending.
	std::thread([&] {
		Foreign = CreateWindowExA(0, "TestWindowClass", "f", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Class.hInstance, nullptr);
		for (WPARAM I = 1; I <= 3; ++I)
		{
			EXPECT_TRUE(PostMessageA(Window, WM_USER + 1, I, 0));
		}
		EXPECT_TRUE(PostMessageA(Foreign, WM_USER + 2, 99, 0));
	}).join();
	EXPECT_EQ(KovoWindows::PumpMessages(), 3);
	EXPECT_EQ(GSeen, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER + 1, 1}, {WM_USER + 1, 2}, {WM_USER + 1, 3}}));
	EXPECT_EQ(KovoWindows::PendingMessageCount(), 1);
	EXPECT_TRUE(DestroyWindow(Foreign));
	EXPECT_EQ(KovoWindows::PendingMessageCount(), 0) << "a destroyed window's messages are discarded";

	// The engine loop pumps the game thread's windows.
	EXPECT_TRUE(PostMessageA(Window, WM_USER + 3, 7, 0));
	KovoTesting::PumpFrame();
	EXPECT_EQ(GSeen.back(), (std::pair<UINT, WPARAM>{WM_USER + 3, 7}));

	EXPECT_TRUE(DestroyWindow(Window));
	// The handle is stale from here on: both posting to it and destroying it again must report
	// FALSE.
	EXPECT_FALSE(PostMessageA(Window, WM_USER + 1, 0, 0));
	EXPECT_FALSE(DestroyWindow(Window));
	EXPECT_TRUE(UnregisterClassA("TestWindowClass", Class.hInstance));
	EXPECT_FALSE(UnregisterClassA("TestWindowClass", Class.hInstance));
}

TEST(WindowsApiTest, CodePagesAndTime)
{
	char16_t Wide[8] = {};
	// In 1252 the byte 0x80 is the euro sign, U+20AC, while 0xFF keeps its value. A conversion
	// that merely widened bytes would pass the second check and fail the first.
	EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80\xFF", 2, Wide, 8), 2);
	EXPECT_EQ(Wide[0], u'\x20AC');
	EXPECT_EQ(Wide[1], u'\xFF');
	EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x9D", 1, Wide, 8), 0) << "undefined in code page 1252";
	EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
	EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, Wide, 2), 0) << "too small";
	// 0xC3 opens a two-byte sequence whose second byte is absent. The strict flag turns that into
	// a failure; without it the lone byte yields one U+FFFD.
	EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3", 1, Wide, 8), 0);
	EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3", 1, Wide, 8), 1);
	EXPECT_EQ(Wide[0], u'\xFFFD');
	// Four UTF-8 bytes encode U+1F600, which lies above U+FFFF and so takes two UTF-16 units.
	EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, Wide, 8), 2);
	char Narrow[8] = {};
	BOOL bUsedDefault = FALSE;
	const char16_t Mixed[] = {u'\x4E2D', u'a', 0xD83D, 0xDE00};
	EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, Mixed, 4, Narrow, 8, nullptr, &bUsedDefault), 3);
	EXPECT_EQ(std::string(Narrow, 3), "?a?") << "a surrogate pair is one character";
	EXPECT_TRUE(bUsedDefault);
	// The three characters take 3 + 1 + 4 = 8 bytes, which fills Narrow exactly and leaves no room
	// for a terminator.
	EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, Mixed, 4, Narrow, 8, nullptr, nullptr), 8);

	// 2026-12-31 13:05:07.089 UTC, a Thursday.
	const unsigned long long Ticks = 134431959070890000ULL;
	// A FILETIME counts 100 ns steps since 1601-01-01 UTC, split into two 32-bit halves. The last
	// seven digits of Ticks, 0890000, are the fraction of a second: 89 ms.
	FILETIME Ft{static_cast<DWORD>(Ticks & 0xFFFFFFFFu), static_cast<DWORD>(Ticks >> 32)};
	SYSTEMTIME St{};
	ASSERT_TRUE(FileTimeToSystemTime(&Ft, &St));
	EXPECT_EQ(St.wYear, 2026);
	EXPECT_EQ(St.wMonth, 12);
	EXPECT_EQ(St.wDay, 31);
	EXPECT_EQ(St.wDayOfWeek, 4);
	EXPECT_EQ(St.wHour, 13);
	EXPECT_EQ(St.wMinute, 5);
	EXPECT_EQ(St.wSecond, 7);
	EXPECT_EQ(St.wMilliseconds, 89);
	FILETIME Zero{0, 0};
	ASSERT_TRUE(FileTimeToSystemTime(&Zero, &St));
	EXPECT_EQ(St.wYear, 1601);
	// Days of the week count from Sunday as 0, so 1 means that 1 January 1601 was a Monday.
	EXPECT_EQ(St.wDayOfWeek, 1);
	FILETIME Now{};
	GetSystemTimeAsFileTime(&Now);
	ASSERT_TRUE(FileTimeToSystemTime(&Now, &St));
	EXPECT_GE(St.wYear, 2024);

	EXPECT_EQ(_stricmp("ABC", "abc"), 0);
	EXPECT_NE(GetCurrentThreadId(), 0u);
	// The debug output is shared by the process and keeps growing, so text written earlier would
	// otherwise appear in the comparison.
	KovoWindows::ClearDebugOutput();
	OutputDebugStringA("one ");
	OutputDebugStringA("two");
	EXPECT_EQ(KovoWindows::GetDebugOutput(), "one two");
}
