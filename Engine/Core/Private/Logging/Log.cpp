/*
 * Carries log lines from the categories to the registered devices. KovoLog::Write shortens a long
 * line and passes it to the one redirector, which calls its devices in turn under a recursive
 * lock; stderr is added when the redirector is first built, and a capture adds and removes itself.
 * Devices and categories are held as plain pointers, so they have to be taken off the lists before
 * they die. The redirector, the stderr device and the category registry are created on first use
 * and never destroyed, which lets static constructors and destructors in other files use them in
 * any order.
 */
#include "Logging/Log.h"

#include "Strings/StringConv.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

DEFINE_LOG_CATEGORY(LogCore);

const TCHAR* ToString(ELogVerbosity::Type Verbosity)
{
	switch (Verbosity & ELogVerbosity::VerbosityMask)
	{
	case ELogVerbosity::NoLogging: return TEXT("NoLogging");
	case ELogVerbosity::Fatal: return TEXT("Fatal");
	case ELogVerbosity::Error: return TEXT("Error");
	case ELogVerbosity::Warning: return TEXT("Warning");
	case ELogVerbosity::Display: return TEXT("Display");
	case ELogVerbosity::Log: return TEXT("Log");
	case ELogVerbosity::Verbose: return TEXT("Verbose");
	case ELogVerbosity::VeryVerbose: return TEXT("VeryVerbose");
	default: return TEXT("UnknownVerbosity");
	}
}

// Ignores case and outer spaces, so " warning " gives Warning. Unknown or empty text gives
// NoLogging, with no sign of an error.
ELogVerbosity::Type ParseLogVerbosityFromString(const FString& Text)
{
	static const ELogVerbosity::Type All[] = {ELogVerbosity::NoLogging, ELogVerbosity::Fatal, ELogVerbosity::Error,
		ELogVerbosity::Warning, ELogVerbosity::Display, ELogVerbosity::Log, ELogVerbosity::Verbose,
		ELogVerbosity::VeryVerbose};
	const FString Trimmed = Text.TrimStartAndEnd();
	for (ELogVerbosity::Type Verbosity : All)
	{
		if (Trimmed.Equals(ToString(Verbosity), ESearchCase::IgnoreCase))
		{
			return Verbosity;
		}
	}
	if (Trimmed.Equals(TEXT("All"), ESearchCase::IgnoreCase))
	{
		return ELogVerbosity::All;
	}
	return ELogVerbosity::NoLogging;
}

// ---------------------------------------------------------------------------------------------
// FOutputDevice

void FOutputDevice::Log(const TCHAR* Text)
{
	Serialize(Text, ELogVerbosity::Log, FName());
}

void FOutputDevice::Log(const FString& Text)
{
	Serialize(*Text, ELogVerbosity::Log, FName());
}

void FOutputDevice::Log(ELogVerbosity::Type Verbosity, const TCHAR* Text)
{
	Serialize(Text, Verbosity, FName());
}

void FOutputDevice::Log(ELogVerbosity::Type Verbosity, const FString& Text)
{
	Serialize(*Text, Verbosity, FName());
}

void FOutputDevice::Log(const FName& Category, ELogVerbosity::Type Verbosity, const FString& Text)
{
	Serialize(*Text, Verbosity, Category);
}

// ---------------------------------------------------------------------------------------------
// GLog

FOutputDeviceRedirector* FOutputDeviceRedirector::Get()
{
	// Never destroyed, so that lines written from static destructors still have somewhere to go.
	static FOutputDeviceRedirector* Instance = []
	{
		FOutputDeviceRedirector* Redirector = new FOutputDeviceRedirector();
		// AddOutputDevice must not call Get(): this initialiser is still running, and entering it
		// again on the same thread is undefined.
		Redirector->AddOutputDevice(&FOutputDeviceStdErr::Get());
		return Redirector;
	}();
	return Instance;
}

FOutputDeviceRedirector* GLog = FOutputDeviceRedirector::Get();

void FOutputDeviceRedirector::AddOutputDevice(FOutputDevice* Device)
{
	if (Device == nullptr)
	{
		return;
	}
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	if (std::find(Devices.begin(), Devices.end(), Device) == Devices.end())
	{
		Devices.push_back(Device);
	}
}

// Takes the delivery lock, so it waits for a line being delivered on another thread; once it
// returns, that thread no longer uses the device.
void FOutputDeviceRedirector::RemoveOutputDevice(FOutputDevice* Device)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	Devices.erase(std::remove(Devices.begin(), Devices.end(), Device), Devices.end());
}

bool FOutputDeviceRedirector::IsRedirectingTo(FOutputDevice* Device)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	return std::find(Devices.begin(), Devices.end(), Device) != Devices.end();
}

void FOutputDeviceRedirector::Serialize(const TCHAR* Text, ELogVerbosity::Type Verbosity, const FName& Category)
{
	// Delivery happens under the lock, so that a device removed by another thread is never
	// called afterwards. Indexing copes with a device removing itself while it is called.
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	// The lock is recursive, so a device may add or remove devices from inside its Serialize; the
	// size is therefore read again on each pass.
	for (size_t Index = 0; Index < Devices.size(); ++Index)
	{
		Devices[Index]->Serialize(Text, Verbosity, Category);
	}
}

void FOutputDeviceRedirector::Flush()
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	for (size_t Index = 0; Index < Devices.size(); ++Index)
	{
		Devices[Index]->Flush();
	}
}

// ---------------------------------------------------------------------------------------------
// stderr

FOutputDeviceStdErr& FOutputDeviceStdErr::Get()
{
	static FOutputDeviceStdErr* Instance = new FOutputDeviceStdErr();
	return *Instance;
}

FOutputDeviceStdErr::FOutputDeviceStdErr() : Verbosity(ELogVerbosity::All)
{
	if (const char* Level = std::getenv("KOVO_STDERR_LOG_LEVEL"))
	{
		const FString Text(Level);
		// An empty value is treated as unset. Parsed, it would give NoLogging and silence all but
		// fatal lines.
		if (!Text.IsEmpty())
		{
			Verbosity.store(ParseLogVerbosityFromString(Text));
		}
	}
}

void FOutputDeviceStdErr::Serialize(const TCHAR* Text, ELogVerbosity::Type InVerbosity, const FName& Category)
{
	const ELogVerbosity::Type Level = static_cast<ELogVerbosity::Type>(InVerbosity & ELogVerbosity::VerbosityMask);
	// Larger values are more verbose. With the limit at Warning, an Error line passes and a Log
	// line is dropped; Fatal passes even at NoLogging.
	if (Level != ELogVerbosity::Fatal && Level > Verbosity.load())
	{
		return;
	}
	std::string Line;
	if (!Category.IsNone())
	{
		Line += Category.ToString().ToUtf8();
		Line += ": ";
	}
	// Log is the plain case and gets no label: a warning of LogCore reads "LogCore: Warning:
	// text", a Log line "LogCore: text".
	if (Level != ELogVerbosity::Log)
	{
		Line += FString(ToString(Level)).ToUtf8();
		Line += ": ";
	}
	Line += FTCHARToUTF8(Text).Get();
	Line += '\n';
	// One call for the whole line, since stdio locks the stream per call and pieces written apart
	// could mix with other threads' output.
	std::fwrite(Line.data(), 1, Line.size(), stderr);
}

void FOutputDeviceStdErr::Flush()
{
	std::fflush(stderr);
}

// ---------------------------------------------------------------------------------------------
// Capture

FOutputDeviceCapture::FOutputDeviceCapture()
{
	FOutputDeviceRedirector::Get()->AddOutputDevice(this);
}

FOutputDeviceCapture::~FOutputDeviceCapture()
{
	// Runs before the members are destroyed and waits for a delivery in progress, so no line
	// reaches a dead Captured list.
	FOutputDeviceRedirector::Get()->RemoveOutputDevice(this);
}

void FOutputDeviceCapture::Serialize(const TCHAR* Text, ELogVerbosity::Type Verbosity, const FName& Category)
{
	FCapturedLogLine Line;
	Line.Text = Text;
	Line.Verbosity = static_cast<ELogVerbosity::Type>(Verbosity & ELogVerbosity::VerbosityMask);
	Line.Category = Category;
	// Taken while the redirector's lock is held during delivery. Code that holds this Mutex must
	// not log, or the two locks would be taken in opposite orders and could deadlock.
	std::lock_guard<std::mutex> Lock(Mutex);
	Captured.push_back(std::move(Line));
}

namespace
{
	bool LineMatches(const FCapturedLogLine& Line, const TCHAR* Text, ELogVerbosity::Type Verbosity)
	{
		return (Verbosity == ELogVerbosity::All || Line.Verbosity == Verbosity) &&
			Line.Text.Contains(Text, ESearchCase::CaseSensitive);
	}
}

bool FOutputDeviceCapture::Contains(const TCHAR* Text, ELogVerbosity::Type Verbosity) const
{
	return Count(Text, Verbosity) > 0;
}

// Counts lines, not occurrences: a line holding the text twice adds one. All stands for every
// level, and the text is matched with case.
int32 FOutputDeviceCapture::Count(const TCHAR* Text, ELogVerbosity::Type Verbosity) const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	int32 Result = 0;
	for (const FCapturedLogLine& Line : Captured)
	{
		// An empty text matches every line.
		if ((Text == nullptr || *Text == 0) ? (Verbosity == ELogVerbosity::All || Line.Verbosity == Verbosity)
											 : LineMatches(Line, Text, Verbosity))
		{
			++Result;
		}
	}
	return Result;
}

int32 FOutputDeviceCapture::CountVerbosity(ELogVerbosity::Type Verbosity) const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	// The level has to be equal; All is no wildcard here, unlike in Count.
	return static_cast<int32>(std::count_if(Captured.begin(), Captured.end(),
		[Verbosity](const FCapturedLogLine& Line) { return Line.Verbosity == Verbosity; }));
}

TArray<FCapturedLogLine> FOutputDeviceCapture::Lines() const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	TArray<FCapturedLogLine> Result;
	for (const FCapturedLogLine& Line : Captured)
	{
		Result.Add(Line);
	}
	return Result;
}

FString FOutputDeviceCapture::GetText() const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	FString Result;
	for (size_t Index = 0; Index < Captured.size(); ++Index)
	{
		// Breaks go between lines only, so two lines give one break and none at the end, and an
		// empty capture gives an empty text.
		if (Index > 0)
		{
			Result += TEXT("\n");
		}
		Result += Captured[Index].Text;
	}
	return Result;
}

void FOutputDeviceCapture::Clear()
{
	std::lock_guard<std::mutex> Lock(Mutex);
	Captured.clear();
}

// ---------------------------------------------------------------------------------------------
// Categories

namespace
{
	struct FCategoryRegistry
	{
		std::mutex Mutex;
		std::vector<FLogCategoryBase*> Categories;
	};

	FCategoryRegistry& Registry()
	{
		static FCategoryRegistry* Instance = new FCategoryRegistry();
		return *Instance;
	}
}

FLogCategoryBase::FLogCategoryBase(const TCHAR* InCategoryName, ELogVerbosity::Type InDefaultVerbosity,
	ELogVerbosity::Type InCompileTimeVerbosity)
	: Verbosity(ELogVerbosity::NoLogging)
	, DefaultVerbosity(InDefaultVerbosity)
	, CompileTimeVerbosity(InCompileTimeVerbosity)
	, CategoryName(InCategoryName)
{
	// Goes through SetVerbosity so that the default is capped as well. Registration comes last,
	// because from then on Find can hand the category to other threads.
	SetVerbosity(InDefaultVerbosity);
	FCategoryRegistry& R = Registry();
	std::lock_guard<std::mutex> Lock(R.Mutex);
	R.Categories.push_back(this);
}

FLogCategoryBase::~FLogCategoryBase()
{
	FCategoryRegistry& R = Registry();
	std::lock_guard<std::mutex> Lock(R.Mutex);
	R.Categories.erase(std::remove(R.Categories.begin(), R.Categories.end(), this), R.Categories.end());
}

void FLogCategoryBase::SetVerbosity(ELogVerbosity::Type NewVerbosity)
{
	const auto Level = static_cast<ELogVerbosity::Type>(NewVerbosity & ELogVerbosity::VerbosityMask);
	// The compile-time level is a ceiling: a category built with Warning stays at Warning when
	// asked for Verbose.
	Verbosity.store(std::min(Level, CompileTimeVerbosity));
}

FLogCategoryBase* FLogCategoryBase::Find(const FName& Name)
{
	FCategoryRegistry& R = Registry();
	std::lock_guard<std::mutex> Lock(R.Mutex);
	for (FLogCategoryBase* Category : R.Categories)
	{
		// Of two categories with the same name, the one registered first is found.
		if (Category->GetCategoryName() == Name)
		{
			return Category;
		}
	}
	return nullptr;
}

namespace KovoLog
{
	void Write(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity, const FString& Text)
	{
		Write(Category, Verbosity, Text, 0);
	}

	void Write(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity, const FString& Text, int64 OmittedLength)
	{
		// A line of megabytes (an answer quoted whole) would stall the frame that writes it, once
		// for every device; its head says what happened.
		const int64 Length = Text.Len() + OmittedLength;
		// With a limit of 100, a text of 130 units and 20 omitted earlier make 150: the first 100
		// are written, followed by [50 more characters].
		if (Length > MaxLineLength)
		{
			const FString Head = Text.Left(MaxLineLength) + FString::Printf(TEXT(" [%lld more characters]"), Length - MaxLineLength);
			FOutputDeviceRedirector::Get()->Serialize(*Head, Verbosity, Category.GetCategoryName());
			return;
		}
		FOutputDeviceRedirector::Get()->Serialize(*Text, Verbosity, Category.GetCategoryName());
	}

	const TCHAR* FLineArguments::Pass(const TCHAR* Text)
	{
		if (Text == nullptr)
		{
			return Text;
		}
		// Short texts, nearly all, are walked no further than the limit.
		SIZE_T Length = 0;
		while (Length <= static_cast<SIZE_T>(MaxLineLength) && Text[Length] != 0)
		{
			++Length;
		}
		if (Length <= static_cast<SIZE_T>(MaxLineLength))
		{
			return Text;
		}
		// The loop ends one past the limit for a longer text, and counting goes on from there.
		// With a limit of 100 and 250 units, 101 plus 149 gives 250, so 150 are recorded as
		// omitted.
		Length += std::char_traits<TCHAR>::length(Text + Length);
		OmittedLength += static_cast<int64>(Length) - MaxLineLength;
		// Heads owns the shortened copy, so the pointer is good only while that entry lives.
		return *Heads.emplace_back(MaxLineLength, Text);
	}

	const TCHAR* FLineArguments::Pass(const FString& Text)
	{
		if (Text.Len() <= MaxLineLength)
		{
			return *Text;
		}
		// Formatting stops at a NUL, as it does for the text's pointer.
		SIZE_T Length = StringConv::FindUnit(Text.GetView(), 0);
		if (Length == std::u16string_view::npos)
		{
			Length = static_cast<SIZE_T>(Text.Len());
		}
		// With a limit of 100, a text of 300 units with a NUL at 40 prints only 40, so it is not
		// cut and nothing counts as omitted.
		if (Length <= static_cast<SIZE_T>(MaxLineLength))
		{
			return *Text;
		}
		OmittedLength += static_cast<int64>(Length) - MaxLineLength;
		return *Heads.emplace_back(MaxLineLength, *Text);
	}

	void WriteFatal(const FLogCategoryBase& Category, const FString& Text)
	{
		FOutputDeviceRedirector::Get()->Serialize(*Text, ELogVerbosity::Fatal, Category.GetCategoryName());
		FOutputDeviceRedirector::Get()->Flush();
		// stderr may no longer be among the devices, and abort is not required to write out
		// buffered output, so it is flushed directly first.
		std::fflush(stderr);
		std::abort();
	}
}
