// Logging: verbosities, log categories, output devices and the global redirector GLog.
//
//   DECLARE_LOG_CATEGORY_EXTERN(LogOnline, Log, All);    // in a header
//   DEFINE_LOG_CATEGORY(LogOnline);                     // in one source file
//   LOG_LINE(LogOnline, Warning, TEXT("Missing %s"), *Key);
//
// A line is formatted only when it will be written: its verbosity must be within the
// category's compile-time ceiling and its runtime level. A Fatal line is always written and
// then ends the process.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Strings/Name.h"
#include "Strings/String.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <type_traits>
#include <vector>

namespace ELogVerbosity
{
	enum Type : uint8
	{
		NoLogging = 0,
		Fatal,
		Error,
		Warning,
		Display,
		Log,
		Verbose,
		VeryVerbose,
		All = VeryVerbose,
		NumVerbosity,
		VerbosityMask = 0xf,
	};
}

CORE_API const TCHAR* ToString(ELogVerbosity::Type Verbosity);
// Parses a verbosity name ignoring case ("Warning", "veryverbose", ...); NoLogging when unknown.
CORE_API ELogVerbosity::Type ParseLogVerbosityFromString(const FString& Text);

// ---------------------------------------------------------------------------------------------
// Output devices

class CORE_API FOutputDevice
{
public:
	FOutputDevice() = default;
	FOutputDevice(const FOutputDevice&) = default;
	FOutputDevice& operator=(const FOutputDevice&) = default;
	virtual ~FOutputDevice() = default;

	// Receives one line (without a line terminator).
	virtual void Serialize(const TCHAR* Text, ELogVerbosity::Type Verbosity, const FName& Category) = 0;
	virtual void Flush() {}
	// True when Serialize may be called from any thread.
	virtual bool CanBeUsedOnMultipleThreads() const { return false; }

	void SetAutoEmitLineTerminator(bool bInAutoEmitLineTerminator) { bAutoEmitLineTerminator = bInAutoEmitLineTerminator; }
	bool GetAutoEmitLineTerminator() const { return bAutoEmitLineTerminator; }

	void Log(const TCHAR* Text);
	void Log(const FString& Text);
	void Log(ELogVerbosity::Type Verbosity, const TCHAR* Text);
	void Log(ELogVerbosity::Type Verbosity, const FString& Text);
	void Log(const FName& Category, ELogVerbosity::Type Verbosity, const FString& Text);

	template <typename... ArgTypes>
	void Logf(const TCHAR* Format, ArgTypes&&... Args)
	{
		Log(FString::Printf(Format, Forward<ArgTypes>(Args)...));
	}
	template <typename... ArgTypes>
	void Logf(ELogVerbosity::Type Verbosity, const TCHAR* Format, ArgTypes&&... Args)
	{
		Log(Verbosity, FString::Printf(Format, Forward<ArgTypes>(Args)...));
	}

protected:
	bool bAutoEmitLineTerminator = true;
};

// Delivers every line to every registered device, one line at a time (lines from several
// threads never interleave). Devices may be added and removed from any thread; once
// RemoveOutputDevice returns, the device receives nothing more.
class CORE_API FOutputDeviceRedirector : public FOutputDevice
{
public:
	static FOutputDeviceRedirector* Get();

	void AddOutputDevice(FOutputDevice* Device);
	void RemoveOutputDevice(FOutputDevice* Device);
	bool IsRedirectingTo(FOutputDevice* Device);

	void Serialize(const TCHAR* Text, ELogVerbosity::Type Verbosity, const FName& Category) override;
	void Flush() override;
	bool CanBeUsedOnMultipleThreads() const override { return true; }

private:
	std::recursive_mutex Mutex;
	std::vector<FOutputDevice*> Devices;
};

// Always valid.
extern CORE_API FOutputDeviceRedirector* GLog;

// Writes lines as UTF-8 to stderr: "Category: Verbosity: Text" ("Category: Text" for Log).
// Its level starts from the environment variable KOVO_STDERR_LOG_LEVEL (a verbosity name;
// default All) and can be changed; Fatal lines are always written. Registered with GLog
// from the start.
class CORE_API FOutputDeviceStdErr : public FOutputDevice
{
public:
	static FOutputDeviceStdErr& Get();

	void SetVerbosity(ELogVerbosity::Type InVerbosity) { Verbosity.store(InVerbosity); }
	ELogVerbosity::Type GetVerbosity() const { return Verbosity.load(); }

	void Serialize(const TCHAR* Text, ELogVerbosity::Type InVerbosity, const FName& Category) override;
	void Flush() override;
	bool CanBeUsedOnMultipleThreads() const override { return true; }

private:
	FOutputDeviceStdErr();
	std::atomic<ELogVerbosity::Type> Verbosity;
};

struct FCapturedLogLine
{
	FString Text;
	ELogVerbosity::Type Verbosity = ELogVerbosity::Log;
	FName Category;
};

// Collects the lines written to GLog while it exists (registers itself on construction and
// removes itself on destruction). Thread-safe. Text searches are case-sensitive substring
// searches of the line text; Verbosity All matches every verbosity.
class CORE_API FOutputDeviceCapture : public FOutputDevice
{
public:
	FOutputDeviceCapture();
	~FOutputDeviceCapture() override;
	FOutputDeviceCapture(const FOutputDeviceCapture&) = delete;
	FOutputDeviceCapture& operator=(const FOutputDeviceCapture&) = delete;

	void Serialize(const TCHAR* Text, ELogVerbosity::Type Verbosity, const FName& Category) override;
	bool CanBeUsedOnMultipleThreads() const override { return true; }

	bool Contains(const TCHAR* Text, ELogVerbosity::Type Verbosity = ELogVerbosity::All) const;
	bool Contains(const FString& Text, ELogVerbosity::Type Verbosity = ELogVerbosity::All) const { return Contains(*Text, Verbosity); }
	int32 Count(const TCHAR* Text, ELogVerbosity::Type Verbosity = ELogVerbosity::All) const;
	int32 Count(const FString& Text, ELogVerbosity::Type Verbosity = ELogVerbosity::All) const { return Count(*Text, Verbosity); }
	// Lines at exactly this verbosity.
	int32 CountVerbosity(ELogVerbosity::Type Verbosity) const;
	TArray<FCapturedLogLine> Lines() const;
	// Every line's text, joined with "\n".
	FString GetText() const;
	void Clear();

private:
	mutable std::mutex Mutex;
	std::vector<FCapturedLogLine> Captured;
};

// ---------------------------------------------------------------------------------------------
// Categories

class CORE_API FLogCategoryBase
{
public:
	FLogCategoryBase(const TCHAR* InCategoryName, ELogVerbosity::Type InDefaultVerbosity, ELogVerbosity::Type InCompileTimeVerbosity);
	~FLogCategoryBase();
	FLogCategoryBase(const FLogCategoryBase&) = delete;
	FLogCategoryBase& operator=(const FLogCategoryBase&) = delete;

	bool IsSuppressed(ELogVerbosity::Type VerbosityLevel) const
	{
		return (VerbosityLevel & ELogVerbosity::VerbosityMask) > Verbosity.load(std::memory_order_relaxed);
	}
	const FName& GetCategoryName() const { return CategoryName; }
	ELogVerbosity::Type GetVerbosity() const { return Verbosity.load(std::memory_order_relaxed); }
	ELogVerbosity::Type GetDefaultVerbosity() const { return DefaultVerbosity; }
	ELogVerbosity::Type GetCompileTimeVerbosity() const { return CompileTimeVerbosity; }
	// Clamped to the compile-time ceiling.
	void SetVerbosity(ELogVerbosity::Type NewVerbosity);
	void ResetVerbosity() { SetVerbosity(DefaultVerbosity); }

	// A registered category by name (ignoring case), or nullptr.
	static FLogCategoryBase* Find(const FName& Name);

private:
	std::atomic<ELogVerbosity::Type> Verbosity;
	ELogVerbosity::Type DefaultVerbosity;
	ELogVerbosity::Type CompileTimeVerbosity;
	FName CategoryName;
};

template <ELogVerbosity::Type InDefaultVerbosity, ELogVerbosity::Type InCompileTimeVerbosity>
class FLogCategory : public FLogCategoryBase
{
public:
	static constexpr ELogVerbosity::Type CompileTimeVerbosity = InCompileTimeVerbosity;

	explicit FLogCategory(const TCHAR* InCategoryName)
		: FLogCategoryBase(InCategoryName, InDefaultVerbosity, InCompileTimeVerbosity)
	{
	}
};

// Sets a category's level for the lifetime of the object and then restores the old one.
class FScopedLogVerbosity
{
public:
	FScopedLogVerbosity(FLogCategoryBase& InCategory, ELogVerbosity::Type Verbosity)
		: Category(InCategory), Previous(InCategory.GetVerbosity())
	{
		Category.SetVerbosity(Verbosity);
	}
	~FScopedLogVerbosity() { Category.SetVerbosity(Previous); }
	FScopedLogVerbosity(const FScopedLogVerbosity&) = delete;
	FScopedLogVerbosity& operator=(const FScopedLogVerbosity&) = delete;

private:
	FLogCategoryBase& Category;
	ELogVerbosity::Type Previous;
};

#define DECLARE_LOG_CATEGORY_EXTERN(CategoryName, DefaultVerbosity, CompileTimeVerbosity) \
	extern struct FLogCategory##CategoryName \
		: public ::FLogCategory<::ELogVerbosity::DefaultVerbosity, ::ELogVerbosity::CompileTimeVerbosity> \
	{ \
		FLogCategory##CategoryName() : FLogCategory(TEXT(#CategoryName)) {} \
	} CategoryName;

#define DEFINE_LOG_CATEGORY(CategoryName) FLogCategory##CategoryName CategoryName;

#define DEFINE_LOG_CATEGORY_STATIC(CategoryName, DefaultVerbosity, CompileTimeVerbosity) \
	static struct FLogCategory##CategoryName \
		: public ::FLogCategory<::ELogVerbosity::DefaultVerbosity, ::ELogVerbosity::CompileTimeVerbosity> \
	{ \
		FLogCategory##CategoryName() : FLogCategory(TEXT(#CategoryName)) {} \
	} CategoryName;

namespace KovoLog
{
	// A longer line reaches the devices cut to this many characters, with a note of the rest.
	inline constexpr int32 MaxLineLength = 16 * 1024;

	CORE_API void Write(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity, const FString& Text);
	// Text is the head of a line that had OmittedLength more characters after it.
	CORE_API void Write(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity, const FString& Text, int64 OmittedLength);
	// Writes the line, flushes the devices and aborts.
	[[noreturn]] CORE_API void WriteFatal(const FLogCategoryBase& Category, const FString& Text);

	// A line's text arguments, cut to MaxLineLength before formatting: nothing of a text past
	// that can reach the devices, and formatting a megabyte only to cut it would stall the frame.
	// What was cut is counted, so that the note of what was left out stays exact (for widths and
	// precisions up to MaxLineLength).
	class CORE_API FLineArguments
	{
	public:
		template <typename T>
		const T& Pass(const T& Value)
		{
			return Value;
		}
		const TCHAR* Pass(const TCHAR* Text);
		const TCHAR* Pass(TCHAR* Text) { return Pass(static_cast<const TCHAR*>(Text)); }
		// Its length is known: only a text over the limit is searched, for a NUL that ends it.
		const TCHAR* Pass(const FString& Text);

		int64 GetOmittedLength() const { return OmittedLength; }

	private:
		// A deque: the heads handed out must not move while others are added.
		std::deque<FString> Heads;
		int64 OmittedLength = 0;
	};

	template <typename... ArgTypes>
	void WriteLine(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity, const TCHAR* Format, const ArgTypes&... Args)
	{
		FLineArguments Arguments;
		const FString Text = FString::Printf(Format, Arguments.Pass(Args)...);
		Write(Category, Verbosity, Text, Arguments.GetOmittedLength());
	}
}

// Whether a line of this category and verbosity would be written now.
#define LOG_ACTIVE(CategoryName, Verbosity) \
	((::ELogVerbosity::Verbosity & ::ELogVerbosity::VerbosityMask) <= \
			 std::remove_cvref_t<decltype(CategoryName)>::CompileTimeVerbosity && \
		!(CategoryName).IsSuppressed(::ELogVerbosity::Verbosity))

#define LOG_LINE(CategoryName, Verbosity, Format, ...) \
	do \
	{ \
		if constexpr (::ELogVerbosity::Verbosity == ::ELogVerbosity::Fatal) \
		{ \
			::KovoLog::WriteFatal(CategoryName, ::FString::Printf(Format __VA_OPT__(, ) __VA_ARGS__)); \
		} \
		else if constexpr ((::ELogVerbosity::Verbosity & ::ELogVerbosity::VerbosityMask) <= \
						   std::remove_cvref_t<decltype(CategoryName)>::CompileTimeVerbosity) \
		{ \
			if (!(CategoryName).IsSuppressed(::ELogVerbosity::Verbosity)) \
			{ \
				::KovoLog::WriteLine(CategoryName, ::ELogVerbosity::Verbosity, Format __VA_OPT__(, ) __VA_ARGS__); \
			} \
		} \
	} while (false)

// Core's own category.
DECLARE_LOG_CATEGORY_EXTERN(LogCore, Log, All);
