#include "HostOutput.h"

#include <algorithm>

namespace
{
// Every category the engine layer and the plug-in write to.
const TCHAR* const HostLogCategories[] = {
	TEXT("LogOnline"), TEXT("LogOnlineChat"), TEXT("LogOnlineParty"), TEXT("LogHttp"),
	TEXT("LogXmpp"), TEXT("LogJson"), TEXT("LogCore"),
};

// The refusal text of operations whose backend road is not built yet.
const char* const NotImplementedMarker = "not implemented";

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
	Detach();
	if (LogFile)
	{
		std::fclose(LogFile);
	}
}

bool FHostOutput::OpenLogFile(const std::string& Path)
{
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
	if (Line.find(NotImplementedMarker) != std::string::npos)
	{
		LastNotImplemented = FString(Text).ToUtf8();
		++NotImplementedCount;
	}
	if (LogFile)
	{
		std::fprintf(LogFile, "%s\n", Line.c_str());
	}
	if (Verbosity != ELogVerbosity::NoLogging && (Verbosity & ELogVerbosity::VerbosityMask) <= PrintVerbosity)
	{
		std::fprintf(stdout, "            | %s\n", Line.c_str());
	}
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
	std::fprintf(stdout, "%s\n", Line.c_str());
	std::fflush(stdout);
}

std::string FHostOutput::GetLastNotImplemented() const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	return LastNotImplemented;
}
