#include "Misc/CommandLine.h"

#include <atomic>
#include <mutex>

namespace
{
	struct FCommandLineState
	{
		std::mutex Mutex;
		// One text: a pointer from Get() stays valid until the next Set or Append.
		FString Text;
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
	S.Text = NewCommandLine ? NewCommandLine : TEXT("");
	S.bInitialized = true;
}

const TCHAR* FCommandLine::Get()
{
	FCommandLineState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	return *S.Text;
}

void FCommandLine::Append(const TCHAR* AppendString)
{
	FCommandLineState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	S.Text += AppendString ? AppendString : TEXT("");
	S.bInitialized = true;
}

bool FCommandLine::IsInitialized()
{
	return State().bInitialized.load();
}

namespace
{
	// Quoted as the platform's command line quotes: a '"' inside is written \", and the
	// backslashes before a '"' (or before the closing quote) are doubled.
	void AppendQuoted(FString& Line, const FString& Text)
	{
		Line += TEXT("\"");
		int32 Backslashes = 0;
		for (const TCHAR C : Text)
		{
			if (C == u'\\')
			{
				++Backslashes;
				continue;
			}
			Line += FString::ChrN(C == u'"' ? Backslashes * 2 + 1 : Backslashes, u'\\');
			Backslashes = 0;
			Line += C;
		}
		Line += FString::ChrN(Backslashes * 2, u'\\');
		Line += TEXT("\"");
	}
}

void FCommandLine::SetFromArguments(int32 ArgC, char** ArgV)
{
	FString Line;
	for (int32 Index = 1; Index < ArgC; ++Index)
	{
		const FString Argument(ArgV[Index]);
		if (!Line.IsEmpty())
		{
			Line += TEXT(" ");
		}
		int32 Found = INDEX_NONE;
		const bool bNeedsQuotes = Argument.FindChar(u' ', Found) || Argument.FindChar(u'\t', Found) || Argument.FindChar(u'"', Found);
		if (!bNeedsQuotes)
		{
			Line += Argument;
			continue;
		}
		// Quote the value of KEY=value so FParse::Value reads it whole.
		int32 Equals = INDEX_NONE;
		int32 Special = Argument.Len();
		for (int32 I = 0; I < Argument.Len(); ++I)
		{
			if (Argument[I] == u' ' || Argument[I] == u'\t' || Argument[I] == u'"')
			{
				Special = I;
				break;
			}
		}
		if (Argument.FindChar(u'=', Equals) && Equals < Special)
		{
			Line += Argument.Left(Equals + 1);
			AppendQuoted(Line, Argument.Mid(Equals + 1));
		}
		else
		{
			AppendQuoted(Line, Argument);
		}
	}
	Set(*Line);
}
