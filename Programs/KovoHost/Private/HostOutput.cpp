/*
 * Formats engine log lines, writes them to stdout and an optional file, and notes the ones that
 * explain failures. Serialize does this for a line from any thread, while Print writes the
 * transcript; both hold Mutex, so their lines stay whole. Callers read a failure count before an
 * operation and later ask for the lines since that count. Attach starts the flow of log lines and
 * Detach ends it, and a failed write to stdout sets a flag that is not cleared again.
 */
#include "HostOutput.h"

#include <algorithm>

namespace
{
// Every category the engine layer and the plug-in write to.
const TCHAR* const HostLogCategories[] = {
	TEXT("LogOnline"), TEXT("LogOnlineChat"), TEXT("LogOnlineParty"), TEXT("LogHttp"),
	TEXT("LogXmpp"), TEXT("LogJson"), TEXT("LogCore"),
};

// The refusal text of operations that are not implemented.
const char* const NotImplementedMarker = "not implemented";
// Failure lines kept for the steps that ask why they failed.
constexpr size_t MaxRecentFailures = 16;

// The HTTP layer's failed transfers and the XMPP layer's failed logins and ended sessions carry
// the real reason of a failure.
bool IsFailureReason(const std::string& Text, ELogVerbosity::Type Verbosity, const FName& Category)
{
	// Lower values are more severe, so this turns away Display, Log and the more verbose levels.
	// The mask strips flag bits that would spoil the comparison.
	if ((Verbosity & ELogVerbosity::VerbosityMask) > ELogVerbosity::Warning)
	{
		return false;
	}
	const FString Name = Category.ToString();
	if (Name == TEXT("LogHttp"))
	{
		return Text.find(" failed: ") != std::string::npos;
	}
	if (Name == TEXT("LogXmpp"))
	{
		// rfind with position 0 tests for a prefix. A login or session line needs its marker as
		// well; a closing stream is a reason by itself.
		return (Text.rfind("Login of ", 0) == 0 && Text.find(" failed: ") != std::string::npos) ||
			(Text.rfind("Session of ", 0) == 0 && Text.find(" ended: ") != std::string::npos) || Text.rfind("Closing the stream of ", 0) == 0;
	}
	return false;
}

// The plug-in's own account of a failed operation.
bool IsPluginFailure(const std::string& Text, ELogVerbosity::Type Verbosity, const FName& Category)
{
	// The prefix also takes in LogOnlineChat and LogOnlineParty.
	return (Verbosity & ELogVerbosity::VerbosityMask) <= ELogVerbosity::Warning && Category.ToString().StartsWith(TEXT("LogOnline")) &&
		Text.find("failed") != std::string::npos;
}

// A Warning in LogHttp becomes "LogHttp: Warning: text"; at plain Log the level is left out,
// giving "LogHttp: text".
std::string FormatLine(const TCHAR* Text, ELogVerbosity::Type Verbosity, const FName& Category)
{
	std::string Line = Category.ToString().ToUtf8();
	Line += ": ";
	if (Verbosity != ELogVerbosity::Log)
	{
		Line += FString(ToString(Verbosity)).ToUtf8();
		Line += ": ";
	}
	Line += FString(Text).ToUtf8();
	return Line;
}
} // namespace

FHostOutput::FHostOutput(ELogVerbosity::Type InPrintVerbosity)
	: PrintVerbosity(InPrintVerbosity)
{
}

FHostOutput::~FHostOutput()
{
	// Leaves the log first, so that the file is closed after this device has been removed.
	Detach();
	if (LogFile)
	{
		std::fclose(LogFile);
	}
}

bool FHostOutput::OpenLogFile(const std::string& Path)
{
	// Serialize reads LogFile under the same lock. Mode "w" empties an existing file.
	std::lock_guard<std::mutex> Lock(Mutex);
	LogFile = std::fopen(Path.c_str(), "w");
	return LogFile != nullptr;
}

void FHostOutput::Attach()
{
	if (bAttached)
	{
		return;
	}
	// With Error chosen the categories still open up to Warning, and Serialize then keeps those
	// warnings off stdout; with Verbose chosen they open to Verbose.
	const ELogVerbosity::Type CategoryLevel =
		static_cast<ELogVerbosity::Type>(std::max<int>(PrintVerbosity, ELogVerbosity::Warning));
	for (const TCHAR* Name : HostLogCategories)
	{
		if (FLogCategoryBase* Category = FLogCategoryBase::Find(FName(Name)))
		{
			Category->SetVerbosity(CategoryLevel);
		}
	}
	// Fatal lines still reach stderr through the default device.
	FOutputDeviceStdErr::Get().SetVerbosity(ELogVerbosity::NoLogging);
	GLog->AddOutputDevice(this);
	bAttached = true;
}

void FHostOutput::Detach()
{
	// Makes a second call do nothing, as when the destructor follows an explicit Detach.
	if (bAttached)
	{
		GLog->RemoveOutputDevice(this);
		bAttached = false;
	}
}

void FHostOutput::Serialize(const TCHAR* Text, ELogVerbosity::Type Verbosity, const FName& Category)
{
	const std::string Line = FormatLine(Text, Verbosity, Category);
	std::lock_guard<std::mutex> Lock(Mutex);
	// The count rises after the text is stored, both under Mutex.
	if (Line.find(NotImplementedMarker) != std::string::npos)
	{
		LastNotImplemented = FString(Text).ToUtf8();
		++NotImplementedCount;
	}
	const std::string Own = FString(Text).ToUtf8();
	if (IsFailureReason(Own, Verbosity, Category))
	{
		Failures.Add(Own);
	}
	if (IsPluginFailure(Own, Verbosity, Category))
	{
		PluginFailures.Add(Own);
	}
	if (LogFile)
	{
		std::fprintf(LogFile, "%s\n", Line.c_str());
	}
	// At PrintVerbosity Warning a Display line is counted and filed but not shown.
	if (!bStdoutClosed && Verbosity != ELogVerbosity::NoLogging && (Verbosity & ELogVerbosity::VerbosityMask) <= PrintVerbosity)
	{
		// Warnings and errors show at once, while their step may still be waiting.
		const bool bUrgent = (Verbosity & ELogVerbosity::VerbosityMask) <= ELogVerbosity::Warning;
		if (std::fprintf(stdout, "            | %s\n", Line.c_str()) < 0 || (bUrgent && std::fflush(stdout) != 0))
		{
			bStdoutClosed = true;
		}
	}
}

void FHostOutput::FRecentLines::Add(const std::string& Line)
{
	// The 17th line pushes out the first, yet Count goes on to 17, so callers' earlier counts stay
	// comparable.
	Lines.push_back(Line);
	if (Lines.size() > MaxRecentFailures)
	{
		Lines.pop_front();
	}
	++Count;
}

std::vector<std::string> FHostOutput::FRecentLines::Since(int32 Seen) const
{
	// The caller holds Mutex. With Count 20, 16 lines kept and Seen 17, New is 3 and indexes 13 to
	// 15 are returned; with Seen 0, New is 20 and the start is clamped to 0, giving the 16 kept.
	const int32 New = Count.load() - Seen;
	std::vector<std::string> Out;
	for (int32 Index = std::max<int32>(0, static_cast<int32>(Lines.size()) - New); Index < static_cast<int32>(Lines.size()); ++Index)
	{
		Out.push_back(Lines[Index]);
	}
	return Out;
}

std::vector<std::string> FHostOutput::GetFailuresSince(int32 Count) const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	return Failures.Since(Count);
}

std::vector<std::string> FHostOutput::GetPluginFailuresSince(int32 Count) const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	return PluginFailures.Since(Count);
}

void FHostOutput::Flush()
{
	std::lock_guard<std::mutex> Lock(Mutex);
	if (LogFile)
	{
		std::fflush(LogFile);
	}
	std::fflush(stdout);
}

void FHostOutput::Print(const std::string& Line)
{
	std::lock_guard<std::mutex> Lock(Mutex);
	// Flushing at once brings a closed pipe to light on this very line, which the next block then
	// sends to stderr.
	if (!bStdoutClosed && (std::fprintf(stdout, "%s\n", Line.c_str()) < 0 || std::fflush(stdout) != 0))
	{
		bStdoutClosed = true;
	}
	if (bStdoutClosed)
	{
		std::fprintf(stderr, "%s\n", Line.c_str());
		if (LogFile)
		{
			std::fprintf(LogFile, "%s\n", Line.c_str());
			std::fflush(LogFile);
		}
	}
}

std::string FHostOutput::GetLastNotImplemented() const
{
	// The copy is made under the lock, as another thread may be replacing the text.
	std::lock_guard<std::mutex> Lock(Mutex);
	return LastNotImplemented;
}
