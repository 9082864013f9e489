/*
 * Implements a small set of Win32 window, message, text, time and sleep calls on POSIX and the
 * standard library. A class must be registered before a window can be created from it.
 * PostMessageA appends to one process-wide queue; PumpMessages, called directly or by a core
 * ticker that exists while there are windows, takes messages out with PeekMessageA and passes them
 * to the window procedure with DispatchMessageA. A thread receives only messages for windows it
 * created. Classes, windows and queue share one mutex, while the debug text and the sleep hook
 * each have their own.
 */
#include "WindowsApi.h"

#include "Containers/Ticker.h"

#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Holds its own copy of the class's procedure, so unregistering the class does not affect existing
// windows. Owner is the creating thread, the only one PeekMessageA gives this window's messages
// to.
struct FWindow
{
	WNDPROC Proc = nullptr;
	std::thread::id Owner;
};

struct FClass
{
	std::string Name;
	WNDPROC Proc = nullptr;
	HINSTANCE Instance = nullptr;
};

// Mutex guards the fields from Classes to bPostRefused, DebugMutex the debug text and SleepMutex
// the hook. No function here holds two of them at once, so there is no lock order to keep. They
// are not recursive: release them before calling anything that may come back into this API.
struct FWindowState
{
	std::mutex Mutex;
	std::vector<FClass> Classes;
	std::map<HWND, FWindow> Windows;
	std::deque<MSG> Queue;
	// Handles count up from here and are not reused, so a stale handle cannot come to mean a newer
	// window.
	uintptr_t NextWindow = 0x1000;
	FDelegateHandle PumpTicker;
	bool bPostRefused = false;

	std::mutex DebugMutex;
	std::string DebugOutput;

	std::mutex SleepMutex;
	std::function<void(DWORD)> SleepHook;
};

FWindowState& W()
{
	static FWindowState* State = new FWindowState(); // lives to the end of the process
	return *State;
}

// A marker inside this library stands for the process's module handle.
char GModuleMarker;

constexpr size_t MaxDebugOutputBytes = 1 << 20;

// The caller must hold Mutex and be done with the result before releasing it: the pointer goes
// into the Classes vector, and registering or unregistering a class can move or remove the
// element. Names match without regard to case.
FClass* FindClassLocked(const char* Name)
{
	if (Name == nullptr)
	{
		return nullptr;
	}
	for (FClass& C : W().Classes)
	{
		if (strcasecmp(C.Name.c_str(), Name) == 0)
		{
			return &C;
		}
	}
	return nullptr;
}

void DoSleep(DWORD Milliseconds)
{
	// The hook is copied out and called without the lock, so it may take its time or call
	// SetSleepHook itself.
	std::function<void(DWORD)> Hook;
	{
		std::lock_guard<std::mutex> Lock(W().SleepMutex);
		Hook = W().SleepHook;
	}
	if (Hook)
	{
		Hook(Milliseconds);
		return;
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

// Code page 1252 for 0x80-0x9F; 0 marks the five undefined bytes. The rest is Latin-1.
constexpr char16_t Cp1252High[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
	0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161,
	0x203A, 0x0153, 0, 0x017E, 0x0178};

// Appends one UTF-16 unit per byte: 0x80 becomes U+20AC through the table, while 0xE9 stays
// U+00E9. An undefined byte such as 0x81 fails the whole conversion, and Out then holds only the
// part before it.
bool DecodeCp1252(const unsigned char* In, size_t Len, std::u16string& Out)
{
	for (size_t I = 0; I < Len; ++I)
	{
		const unsigned char B = In[I];
		if (B >= 0x80 && B <= 0x9F)
		{
			if (Cp1252High[B - 0x80] == 0)
			{
				return false;
			}
			Out += Cp1252High[B - 0x80];
		}
		else
		{
			Out += static_cast<char16_t>(B);
		}
	}
	return true;
}

bool EncodeCp1252(char16_t C, char& Out)
{
	// These ranges have the same value in both encodings. C1 controls, U+0080 to U+009F, are left
	// out and fail, since those byte values belong to the table's characters.
	if (C < 0x80 || (C >= 0xA0 && C <= 0xFF))
	{
		Out = static_cast<char>(C);
		return true;
	}
	for (int I = 0; I < 32; ++I)
	{
		// The zero test keeps undefined slots from matching. U+20AC is found at index 0 and gives
		// 0x80.
		if (Cp1252High[I] != 0 && Cp1252High[I] == C)
		{
			Out = static_cast<char>(0x80 + I);
			return true;
		}
	}
	return false;
}

// Appends UTF-16 for the UTF-8 input. A malformed sequence ends a strict conversion with false;
// otherwise it yields U+FFFD and decoding resumes one byte later.
bool DecodeUtf8(const unsigned char* In, size_t Len, bool bStrict, std::u16string& Out)
{
	// Smallest code point allowed for each number of continuation bytes, used to reject overlong
	// forms. The bytes C0 80 decode to 0 with one continuation byte, which is below 0x80 and
	// therefore invalid.
	static constexpr uint32_t MinForLength[] = {0, 0x80, 0x800, 0x10000};
	size_t I = 0;
	while (I < Len)
	{
		const unsigned char B = In[I];
		uint32_t Cp = 0;
		size_t Extra = 0;
		bool bValid = true;
		if (B < 0x80)
		{
			Cp = B;
		}
		else if ((B & 0xE0) == 0xC0)
		{
			Cp = B & 0x1F;
			Extra = 1;
		}
		else if ((B & 0xF0) == 0xE0)
		{
			Cp = B & 0x0F;
			Extra = 2;
		}
		else if ((B & 0xF8) == 0xF0)
		{
			Cp = B & 0x07;
			Extra = 3;
		}
		else
		{
			bValid = false;
		}
		for (size_t K = 1; bValid && K <= Extra; ++K)
		{
			// The length test comes first, so a sequence cut off at the end of the input never
			// reads past it.
			if (I + K >= Len || (In[I + K] & 0xC0) != 0x80)
			{
				bValid = false;
			}
			else
			{
				Cp = (Cp << 6) | (In[I + K] & 0x3F);
			}
		}
		// Encoded surrogates and values above U+10FFFF are invalid UTF-8 even when their bytes are
		// well formed.
		if (bValid && (Cp < MinForLength[Extra] || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)))
		{
			bValid = false;
		}
		if (!bValid)
		{
			if (bStrict)
			{
				return false;
			}
			Out += u'\xFFFD';
			// Skips only the lead byte, so a valid character right after a broken sequence is not
			// lost. Leftover continuation bytes each give another U+FFFD.
			++I;
			continue;
		}
		if (Cp >= 0x10000)
		{
			// Splits the value into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
			// bits 0x3D give D83D and lower ten bits 0x200 give DE00.
			Cp -= 0x10000;
			Out += static_cast<char16_t>(0xD800 + (Cp >> 10));
			Out += static_cast<char16_t>(0xDC00 + (Cp & 0x3FF));
		}
		else
		{
			Out += static_cast<char16_t>(Cp);
		}
		I += Extra + 1;
	}
	return true;
}

// Cannot fail: a surrogate without its partner is written as U+FFFD, the bytes EF BF BD.
void EncodeUtf8(const char16_t* In, size_t Len, std::string& Out)
{
	for (size_t I = 0; I < Len; ++I)
	{
		uint32_t Cp = In[I];
		if (Cp >= 0xD800 && Cp <= 0xDBFF && I + 1 < Len && In[I + 1] >= 0xDC00 && In[I + 1] <= 0xDFFF)
		{
			// Joins the pair and skips its second half: D83D DE00 gives 0x10000 + 0xF400 + 0x200,
			// which is U+1F600.
			Cp = 0x10000 + ((Cp - 0xD800) << 10) + (In[I + 1] - 0xDC00);
			++I;
		}
		else if (Cp >= 0xD800 && Cp <= 0xDFFF)
		{
			Cp = 0xFFFD;
		}
		if (Cp < 0x80)
		{
			Out += static_cast<char>(Cp);
		}
		else if (Cp < 0x800)
		{
			Out += static_cast<char>(0xC0 | (Cp >> 6));
			Out += static_cast<char>(0x80 | (Cp & 0x3F));
		}
		else if (Cp < 0x10000)
		{
			Out += static_cast<char>(0xE0 | (Cp >> 12));
			Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
			Out += static_cast<char>(0x80 | (Cp & 0x3F));
		}
		else
		{
			Out += static_cast<char>(0xF0 | (Cp >> 18));
			Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
			Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
			Out += static_cast<char>(0x80 | (Cp & 0x3F));
		}
	}
}

bool IsAnsiPage(UINT CodePage) { return CodePage == CP_ACP || CodePage == 1252; }
} // namespace

// Only a null name, meaning the process itself, yields a handle. It stays the same for the whole
// run, so it can be compared.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName)
{
	return lpModuleName == nullptr ? reinterpret_cast<HMODULE>(&GModuleMarker) : nullptr;
}

ATOM RegisterClassExA(const WNDCLASSEXA* lpwcx)
{
	// cbSize must match exactly, and a class without a name or procedure is refused with 0.
	if (lpwcx == nullptr || lpwcx->cbSize != sizeof(WNDCLASSEXA) || lpwcx->lpszClassName == nullptr ||
		lpwcx->lpfnWndProc == nullptr)
	{
		return 0;
	}
	std::lock_guard<std::mutex> Lock(W().Mutex);
	if (FindClassLocked(lpwcx->lpszClassName) != nullptr)
	{
		return 0;
	}
	W().Classes.push_back(FClass{lpwcx->lpszClassName, lpwcx->lpfnWndProc, lpwcx->hInstance});
	// The new class is already counted, so the first registration returns 0xC001.
	return static_cast<ATOM>(0xC000 + W().Classes.size());
}

// Name and instance must both match the registration. Windows of the class are not checked for and
// keep working.
BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance)
{
	std::lock_guard<std::mutex> Lock(W().Mutex);
	auto& Classes = W().Classes;
	for (auto It = Classes.begin(); It != Classes.end(); ++It)
	{
		if (lpClassName != nullptr && strcasecmp(It->Name.c_str(), lpClassName) == 0 && It->Instance == hInstance)
		{
			Classes.erase(It);
			return TRUE;
		}
	}
	return FALSE;
}

// Only the class name is used; the other arguments are ignored. Returns null for an unregistered
// class. The calling thread becomes the owner and has to be the one that pumps the window's
// messages.
HWND CreateWindowExA(DWORD, LPCSTR lpClassName, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID)
{
	bool bFirst = false;
	HWND Window = nullptr;
	{
		std::lock_guard<std::mutex> Lock(W().Mutex);
		FClass* Class = FindClassLocked(lpClassName);
		if (Class == nullptr)
		{
			return nullptr;
		}
		Window = reinterpret_cast<HWND>(W().NextWindow++);
		W().Windows[Window] = FWindow{Class->Proc, std::this_thread::get_id()};
		// Decided under the lock, acted on after it: the pump is needed only when this is the sole
		// window and no ticker is recorded.
		bFirst = W().Windows.size() == 1 && !W().PumpTicker.IsValid();
	}
	if (bFirst)
	{
		// Ticks run on the game thread, so this pumps the game thread's windows every frame.
		FDelegateHandle Handle = FTicker::GetCoreTicker().AddTicker(TEXT("WindowsMessagePump"), 0.0f, [](float) {
			KovoWindows::PumpMessages();
			return true;
		});
		std::lock_guard<std::mutex> Lock(W().Mutex);
		W().PumpTicker = Handle;
	}
	return Window;
}

BOOL DestroyWindow(HWND hWnd)
{
	FDelegateHandle Ticker;
	{
		std::lock_guard<std::mutex> Lock(W().Mutex);
		if (W().Windows.erase(hWnd) == 0)
		{
			return FALSE;
		}
		auto& Queue = W().Queue;
		// Drops the window's undelivered messages, so they neither reach a handler nor stay in the
		// pending count.
		for (auto It = Queue.begin(); It != Queue.end();)
		{
			It = It->hwnd == hWnd ? Queue.erase(It) : It + 1;
		}
		if (W().Windows.empty())
		{
			// The last window takes the pump with it. The handle is moved out under the lock, and
			// the ticker is removed after the lock is released.
			Ticker = W().PumpTicker;
			W().PumpTicker.Reset();
		}
	}
	if (Ticker.IsValid())
	{
		FTicker::GetCoreTicker().RemoveTicker(Ticker);
	}
	return TRUE;
}

BOOL IsWindow(HWND hWnd)
{
	std::lock_guard<std::mutex> Lock(W().Mutex);
	return W().Windows.count(hWnd) != 0 ? TRUE : FALSE;
}

// Only queues the message and returns; the handler runs later, when the owning thread pumps. Any
// thread may post. Returns FALSE for an unknown window or while posting is refused for a test.
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
	std::lock_guard<std::mutex> Lock(W().Mutex);
	if (W().bPostRefused || W().Windows.count(hWnd) == 0)
	{
		return FALSE;
	}
	MSG M{};
	M.hwnd = hWnd;
	M.message = Msg;
	M.wParam = wParam;
	M.lParam = lParam;
	W().Queue.push_back(M);
	return TRUE;
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Finds the oldest message that belongs to the calling thread and passes the window and number
// filters. Messages passed over keep their place, so a filter can deliver out of posting order.
// Without PM_REMOVE the same message is found again next time.
BOOL PeekMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
	if (lpMsg == nullptr)
	{
		return FALSE;
	}
	const std::thread::id Self = std::this_thread::get_id();
	// Zero for both limits means no filter, not a range holding only message 0.
	const bool bAnyNumber = wMsgFilterMin == 0 && wMsgFilterMax == 0;
	std::lock_guard<std::mutex> Lock(W().Mutex);
	auto& Queue = W().Queue;
	for (auto It = Queue.begin(); It != Queue.end(); ++It)
	{
		auto Window = W().Windows.find(It->hwnd);
		if (Window == W().Windows.end() || Window->second.Owner != Self || (hWnd != nullptr && It->hwnd != hWnd))
		{
			continue;
		}
		if (!bAnyNumber && (It->message < wMsgFilterMin || It->message > wMsgFilterMax))
		{
			continue;
		}
		*lpMsg = *It;
		if (wRemoveMsg & PM_REMOVE)
		{
			Queue.erase(It);
		}
		return TRUE;
	}
	return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* lpMsg)
{
	if (lpMsg == nullptr)
	{
		return 0;
	}
	WNDPROC Proc = nullptr;
	{
		std::lock_guard<std::mutex> Lock(W().Mutex);
		auto It = W().Windows.find(lpMsg->hwnd);
		if (It == W().Windows.end())
		{
			return 0;
		}
		Proc = It->second.Proc;
	}
	// Called with the lock released, because a handler may post messages or destroy its window,
	// and both take the same mutex. A window destroyed after the message was taken from the queue
	// is caught by the lookup above.
	return Proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

void OutputDebugStringA(LPCSTR lpOutputString)
{
	if (lpOutputString == nullptr)
	{
		return;
	}
	std::lock_guard<std::mutex> Lock(W().DebugMutex);
	std::string& Out = W().DebugOutput;
	Out += lpOutputString;
	if (Out.size() > MaxDebugOutputBytes)
	{
		// Keeps the newest half of the limit: once the text exceeds 1048576 bytes, it is cut to
		// its last 524288. Cutting to half rather than to the limit means that not every later
		// call has to move the text.
		Out.erase(0, Out.size() - MaxDebugOutputBytes / 2);
	}
}

void Sleep(DWORD dwMilliseconds) { DoSleep(dwMilliseconds); }

// The alertable flag is ignored, so the result is always 0, which means the time ran out.
DWORD SleepEx(DWORD dwMilliseconds, BOOL)
{
	DoSleep(dwMilliseconds);
	return 0;
}

void GetSystemTimeAsFileTime(FILETIME* lpSystemTimeAsFileTime)
{
	if (lpSystemTimeAsFileTime == nullptr)
	{
		return;
	}
	// 100 ns intervals since 1601-01-01.
	constexpr uint64_t EpochDelta = 116444736000000000ull;
	const auto Now = std::chrono::system_clock::now().time_since_epoch();
	// Nanoseconds since 1970 divided by 100 give the tick unit; the constant adds the 134774 days
	// from 1601 to 1970.
	const uint64_t Ticks = EpochDelta + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Now).count() / 100);
	lpSystemTimeAsFileTime->dwLowDateTime = static_cast<DWORD>(Ticks & 0xFFFFFFFFu);
	lpSystemTimeAsFileTime->dwHighDateTime = static_cast<DWORD>(Ticks >> 32);
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime)
{
	if (lpFileTime == nullptr || lpSystemTime == nullptr)
	{
		return FALSE;
	}
	const uint64_t Ticks = (static_cast<uint64_t>(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
	// Values with the top bit set are refused, as Windows does.
	if (Ticks >= 0x8000000000000000ull)
	{
		return FALSE;
	}
	const uint64_t TotalMs = Ticks / 10000;
	int64_t Days = static_cast<int64_t>(TotalMs / 86400000ull);
	const uint64_t MsOfDay = TotalMs % 86400000ull;
	// 1601-01-01 was a Monday.
	const int DayOfWeek = static_cast<int>((Days + 1) % 7);
	// Civil date from days since 1601-01-01 (shifted to days since 0000-03-01).
	// Days since 1970-01-01 (134774 days after 1601-01-01), shifted to the era origin 0000-03-01.
	const int64_t Z = Days - 134774 + 719468;
	// Years start in March here, so a leap day is the last day of its year. An era is 400 years or
	// 146097 days. For 1601-01-01 Z is 584694, giving era 4, day 306 of the era, year 1600 and
	// month index 10, which the lines below turn into January 1 of 1601.
	const int64_t Era = Z / 146097;
	const int64_t Doe = Z - Era * 146097;
	const int64_t Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
	int64_t Year = Yoe + Era * 400;
	const int64_t Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
	const int64_t Mp = (5 * Doy + 2) / 153;
	const int64_t Day = Doy - (153 * Mp + 2) / 5 + 1;
	const int64_t Month = Mp < 10 ? Mp + 3 : Mp - 9;
	Year += Month <= 2 ? 1 : 0;
	lpSystemTime->wYear = static_cast<WORD>(Year);
	lpSystemTime->wMonth = static_cast<WORD>(Month);
	lpSystemTime->wDay = static_cast<WORD>(Day);
	lpSystemTime->wDayOfWeek = static_cast<WORD>(DayOfWeek);
	lpSystemTime->wHour = static_cast<WORD>(MsOfDay / 3600000);
	lpSystemTime->wMinute = static_cast<WORD>((MsOfDay / 60000) % 60);
	lpSystemTime->wSecond = static_cast<WORD>((MsOfDay / 1000) % 60);
	lpSystemTime->wMilliseconds = static_cast<WORD>(MsOfDay % 1000);
	return TRUE;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

UINT GetACP() { return 1252; }

// Returns the number of UTF-16 units, or 0 on failure. The conversion goes to a temporary first,
// so a buffer that is too small is left untouched. For code page 1252 the flags have no effect: an
// undefined byte always fails.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar)
{
	if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cchWideChar < 0 || (!IsAnsiPage(CodePage) && CodePage != CP_UTF8))
	{
		return 0;
	}
	// A negative length includes the terminating zero in both the output and the count: "ab" gives
	// 3. With an explicit length no terminator is added.
	const size_t Len = cbMultiByte < 0 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
	const auto* In = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
	std::u16string Out;
	const bool bOk = IsAnsiPage(CodePage) ? DecodeCp1252(In, Len, Out) : DecodeUtf8(In, Len, (dwFlags & MB_ERR_INVALID_CHARS) != 0, Out);
	if (!bOk)
	{
		return 0;
	}
	// A zero capacity asks for the required size, and the output pointer may then be null.
	if (cchWideChar == 0)
	{
		return static_cast<int>(Out.size());
	}
	if (lpWideCharStr == nullptr || Out.size() > static_cast<size_t>(cchWideChar))
	{
		return 0;
	}
	std::memcpy(lpWideCharStr, Out.data(), Out.size() * sizeof(char16_t));
	return static_cast<int>(Out.size());
}

int WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
	LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar)
{
	// Cleared before the arguments are checked, so the flag is defined even when the call fails.
	// The UTF-8 path never sets it, not even when it writes U+FFFD.
	if (lpUsedDefaultChar != nullptr)
	{
		*lpUsedDefaultChar = FALSE;
	}
	if (lpWideCharStr == nullptr || cchWideChar == 0 || cbMultiByte < 0 || (!IsAnsiPage(CodePage) && CodePage != CP_UTF8))
	{
		return 0;
	}
	size_t Len = 0;
	if (cchWideChar < 0)
	{
		while (lpWideCharStr[Len] != 0)
		{
			++Len;
		}
		++Len;
	}
	else
	{
		Len = static_cast<size_t>(cchWideChar);
	}
	std::string Out;
	if (CodePage == CP_UTF8)
	{
		EncodeUtf8(lpWideCharStr, Len, Out);
	}
	else
	{
		const char Default = lpDefaultChar != nullptr ? *lpDefaultChar : '?';
		for (size_t I = 0; I < Len; ++I)
		{
			char C = 0;
			if (!EncodeCp1252(lpWideCharStr[I], C))
			{
				// With no default given, each unmappable character becomes a question mark. The
				// flag is also set by a call that only asks for the size.
				C = Default;
				if (lpUsedDefaultChar != nullptr)
				{
					*lpUsedDefaultChar = TRUE;
				}
				// A surrogate pair is one character.
				if (lpWideCharStr[I] >= 0xD800 && lpWideCharStr[I] <= 0xDBFF && I + 1 < Len && lpWideCharStr[I + 1] >= 0xDC00 &&
					lpWideCharStr[I + 1] <= 0xDFFF)
				{
					++I;
				}
			}
			Out += C;
		}
	}
	if (cbMultiByte == 0)
	{
		return static_cast<int>(Out.size());
	}
	if (lpMultiByteStr == nullptr || Out.size() > static_cast<size_t>(cbMultiByte))
	{
		return 0;
	}
	std::memcpy(lpMultiByteStr, Out.data(), Out.size());
	return static_cast<int>(Out.size());
}

int _stricmp(const char* A, const char* B) { return strcasecmp(A, B); }

namespace KovoWindows
{
// Runs until nothing is left for the calling thread, including messages its handlers post to its
// own windows meanwhile. Returns the number taken from the queue.
int PumpMessages()
{
	int Count = 0;
	MSG M;
	while (PeekMessageA(&M, nullptr, 0, 0, PM_REMOVE))
	{
		TranslateMessage(&M);
		DispatchMessageA(&M);
		++Count;
	}
	return Count;
}

// Counts messages for every thread's windows, so it can be above zero right after PumpMessages
// returns on one thread.
int PendingMessageCount()
{
	std::lock_guard<std::mutex> Lock(W().Mutex);
	return static_cast<int>(W().Queue.size());
}

std::string GetDebugOutput()
{
	std::lock_guard<std::mutex> Lock(W().DebugMutex);
	return W().DebugOutput;
}

void ClearDebugOutput()
{
	std::lock_guard<std::mutex> Lock(W().DebugMutex);
	W().DebugOutput.clear();
}

// An empty function brings back real sleeping. A hook replaces the wait entirely, so a test can
// run without delays.
void SetSleepHook(std::function<void(DWORD)> Hook)
{
	std::lock_guard<std::mutex> Lock(W().SleepMutex);
	W().SleepHook = std::move(Hook);
}

// Affects new posts only; messages already queued are still delivered.
void SetPostMessageRefusedForTest(bool bRefused)
{
	std::lock_guard<std::mutex> Lock(W().Mutex);
	W().bPostRefused = bRefused;
}
} // namespace KovoWindows
