// A message sanitizer for the users tests: it records what it is asked and answers inside the
// call or when the test says so (always on the game thread), cleanly, short or failing; and a
// subsystem that hands it out.
#pragma once

#include <functional>

#include "CoreMinimal.h"
#include "HeldAnswers.h"
#include "Interfaces/OnlineMessageSanitizerInterface.h"
#include "OnlineSubsystemKovo.h"

namespace KovoSanitizerTests
{
class FTestMessageSanitizer : public IMessageSanitizer
{
public:
	/** Answer inside the call instead of on AnswerAll. */
	bool bAnswerInside = false;
	bool bFail = false;
	/** Names left off the end of a successful answer. */
	int32 DropFromAnswer = 0;
	std::function<FString(const FString&)> Clean = [](const FString& Name) { return FString(TEXT("clean-")) + Name; };

	TArray<TArray<FString>> Calls;

	virtual void SanitizeDisplayName(const FString& DisplayName, const FOnMessageProcessed& CompletionDelegate) override
	{
		Calls.Add({DisplayName});
		const bool bOk = !bFail;
		const FString Answer = bOk ? Clean(DisplayName) : DisplayName;
		Deliver([CompletionDelegate, bOk, Answer]() { CompletionDelegate.ExecuteIfBound(bOk, Answer); });
	}

	virtual void SanitizeDisplayNames(const TArray<FString>& DisplayNames, const FOnMessageArrayProcessed& CompletionDelegate) override
	{
		Calls.Add(DisplayNames);
		TArray<FString> Answer;
		if (!bFail)
		{
			for (int32 Index = 0; Index < DisplayNames.Num() - DropFromAnswer; ++Index)
			{
				Answer.Add(Clean(DisplayNames[Index]));
			}
		}
		const bool bOk = !bFail;
		Deliver([CompletionDelegate, bOk, Answer]() { CompletionDelegate.ExecuteIfBound(bOk, Answer); });
	}

	/** Gives every held answer, oldest first. */
	void AnswerAll() { Held.ReleaseAll(); }
	int32 HeldAnswers() const { return Held.Num(); }

private:
	void Deliver(std::function<void()> Answer) { Held.Give(bAnswerInside, MoveTemp(Answer)); }

	FHeldAnswers Held;
};

/** Hands out the test's sanitizer, with the auth type whose names are not sent. */
class FSanitizingSubsystemKovo : public FOnlineSubsystemKovo
{
public:
	using FOnlineSubsystemKovo::FOnlineSubsystemKovo;

	virtual IMessageSanitizerPtr GetMessageSanitizer(int32 /*LocalUserNum*/, FString& OutAuthTypeToExclude) const override
	{
		OutAuthTypeToExclude = ExcludedAuthType;
		return Sanitizer;
	}

	TSharedPtr<FTestMessageSanitizer, ESPMode::ThreadSafe> Sanitizer;
	FString ExcludedAuthType;
};
} // namespace KovoSanitizerTests
