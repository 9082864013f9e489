// What the social and session steps share: text helpers, scoped unbinding, and the waits on
// one asynchronous call.
#pragma once

#include "SocialSteps.h"

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>

namespace SocialStepHelpers
{
inline std::string Utf8(const FString& Text)
{
	return Text.ToUtf8();
}

inline std::string Printf(const char* Format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Printf(const char* Format, ...)
{
	char Buffer[1024];
	va_list Args;
	va_start(Args, Format);
	std::vsnprintf(Buffer, sizeof(Buffer), Format, Args);
	va_end(Args);
	return Buffer;
}

// Runs its function when the step ends, whichever way: delegates bound for one step go with it.
class FOnExit
{
public:
	explicit FOnExit(std::function<void()> InFunction) : Function(std::move(InFunction)) {}
	~FOnExit() { Function(); }
	FOnExit(const FOnExit&) = delete;
	FOnExit& operator=(const FOnExit&) = delete;

private:
	std::function<void()> Function;
};

// The outcome of one asynchronous call. Completions may come after a timed-out wait: they write
// to shared state, never to the step's frame.
struct FCall
{
	bool bDone = false;
	bool bOk = false;
	FString Error;
};
using FCallRef = TSharedRef<FCall>;

// Waits for Call once bStarted said whether the operation began; false with the step's outcome
// in OutFailure when it did not start, did not end in time or failed.
inline bool WaitCall(FStepRunner& Runner, bool bStarted, FCall& Call, const std::string& What, FStepResult& OutFailure)
{
	if (!bStarted && !Call.bDone)
	{
		OutFailure = Runner.FailWithReason(What + " refused to start", What);
		return false;
	}
	if (Runner.Wait([&] { return Call.bDone; }) == FStepRunner::EWait::TimedOut)
	{
		OutFailure = Runner.FailWithReason("no answer to " + What + " in time");
		return false;
	}
	if (!Call.bOk)
	{
		// Most completions carry no reason: the plug-in's own line about the operation gives it.
		OutFailure = Call.Error.IsEmpty() ? Runner.FailWithReason(What + " failed", What) : Runner.FailWithReason(What + " failed: " + Utf8(Call.Error));
		return false;
	}
	return true;
}

inline FString IdText(const FDemoUser& User)
{
	return User.UserId.IsValid() ? User.UserId->ToString() : FString();
}
} // namespace SocialStepHelpers
