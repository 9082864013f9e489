#include "Misc/CommandLine.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace
{
	struct FCommandLineState
	{
		std::mutex Mutex;
		// Earlier texts stay alive so a pointer from Get() never dangles.
		std::deque<FString> Texts{FString()};
		std::atomic<bool> bInitialized{false};
	};

	FCommandLineState& State()
	{
		static FCommandLineState* Instance = new FCommandLineState();
		return *Instance;
	}
}

void FCommandLine::Set(const TCHAR* NewCommandLine)
{
	FCommandLineState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	S.Texts.emplace_back(NewCommandLine ? NewCommandLine : TEXT(""));
	S.bInitialized = true;
}

const TCHAR* FCommandLine::Get()
{
	FCommandLineState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	return *S.Texts.back();
}

void FCommandLine::Append(const TCHAR* AppendString)
{
	FCommandLineState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	S.Texts.push_back(S.Texts.back() + (AppendString ? AppendString : TEXT("")));
	S.bInitialized = true;
}

bool FCommandLine::IsInitialized()
{
	return State().bInitialized.load();
}

void FCommandLine::SetFromArguments(int32 ArgC, char** ArgV)
{
	FString Line;
	for (int32 Index = 1; Index < ArgC; ++Index)
	{
		FString Argument(ArgV[Index]);
		if (!Line.IsEmpty())
		{
			Line += TEXT(" ");
		}
		int32 Blank = INDEX_NONE;
		const bool bHasBlank = Argument.FindChar(u' ', Blank) || Argument.FindChar(u'\t', Blank);
		int32 Equals = INDEX_NONE;
		if (bHasBlank && !Argument.StartsWith(TEXT("\"")))
		{
			// Quote the value of KEY=value so FParse::Value reads it whole.
			if (Argument.FindChar(u'=', Equals) && Equals < Blank)
			{
				Argument = Argument.Left(Equals + 1) + TEXT("\"") + Argument.Mid(Equals + 1) + TEXT("\"");
			}
			else
			{
				Argument = TEXT("\"") + Argument + TEXT("\"");
			}
		}
		Line += Argument;
	}
	Set(*Line);
}
