// A message sanitizer for tests: answers inside the call or on a later frame, succeeds or
// fails, and may answer a list short. Texts are cleaned by a table of replacements (a text not
// in it comes back as it is). Header-only, for test programs that link the Online module.
#pragma once

#include "CoreMinimal.h"
#include "HeldAnswers.h"
#include "Interfaces/OnlineMessageSanitizerInterface.h"

class FTestMessageSanitizer : public IMessageSanitizer
{
public:
	enum class EMode
	{
		// The completion runs inside the call.
		Synchronous,
		// The completion waits for Flush, which the next core-ticker frame calls.
		NextTick,
		// Completions wait until the test calls Flush.
		Manual,
	};

	FTestMessageSanitizer()
	{
		TickHandle = FTicker::GetCoreTicker().AddTicker(TEXT("TestMessageSanitizer"), 0.0f,
			[this](float)
			{
				if (Mode == EMode::NextTick)
				{
					Flush();
				}
				return true;
			});
	}
	~FTestMessageSanitizer() override { FTicker::GetCoreTicker().RemoveTicker(TickHandle); }

	EMode Mode = EMode::Synchronous;
	// Every answer reports failure (with the texts as given).
	bool bFail = false;
	// Array answers leave out their last this many names.
	int32 ShortBy = 0;
	// Text → cleaned text (compared exactly).
	TArray<TPair<FString, FString>> Replacements;

	// Requests seen, in order.
	TArray<FString> Requests;
	int32 NumCalls = 0;

	void SanitizeDisplayName(const FString& DisplayName, const FOnMessageProcessed& CompletionDelegate) override
	{
		++NumCalls;
		Requests.Add(DisplayName);
		const bool bSuccess = !bFail;
		const FString Clean = Sanitize(DisplayName);
		Answer([CompletionDelegate, bSuccess, Clean]() { CompletionDelegate.ExecuteIfBound(bSuccess, Clean); });
	}

	void SanitizeDisplayNames(const TArray<FString>& DisplayNames, const FOnMessageArrayProcessed& CompletionDelegate) override
	{
		++NumCalls;
		TArray<FString> Clean;
		for (const FString& Name : DisplayNames)
		{
			Requests.Add(Name);
			Clean.Add(Sanitize(Name));
		}
		for (int32 Index = 0; Index < ShortBy && Clean.Num() > 0; ++Index)
		{
			Clean.Pop();
		}
		const bool bSuccess = !bFail;
		Answer([CompletionDelegate, bSuccess, Clean]() { CompletionDelegate.ExecuteIfBound(bSuccess, Clean); });
	}

	// Runs the answers that wait, oldest first (also those queued while they run, next time).
	void Flush() { Pending.ReleaseAll(); }
	int32 NumPending() const { return Pending.Num(); }

	FString Sanitize(const FString& Text) const
	{
		for (const TPair<FString, FString>& Entry : Replacements)
		{
			if (Entry.Key.Equals(Text, ESearchCase::CaseSensitive))
			{
				return Entry.Value;
			}
		}
		return Text;
	}

private:
	void Answer(std::function<void()> Completion) { Pending.Give(Mode == EMode::Synchronous, MoveTemp(Completion)); }

	FHeldAnswers Pending;
	FDelegateHandle TickHandle;
};
