// Answers read two ways: on the game thread in their completion, or on the thread pool before
// it. An exchange run both ways must leave the same records, events and log lines.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Async/QueuedThreadPool.h"
#include "CoreMinimal.h"
#include "EnginePump.h"
#include "HttpManager.h"
#include "HttpModule.h"
#include "KovoQueryResult.h"
#include "LogCapture.h"
#include "OnlineSubsystemKovo.h"

namespace KovoAnswerReadTests
{
/** Requests made in the scope have every answer read off the game thread, or every one in place. */
struct FScopedReadMode
{
	explicit FScopedReadMode(bool bOffThread) { FKovoQueryResult::SetOffThreadReadMinBytes(bOffThread ? 0 : MAX_int32); }
	~FScopedReadMode() { FKovoQueryResult::SetOffThreadReadMinBytes(FKovoQueryResult::DefaultOffThreadReadMinBytes); }
};

/** Holds the thread pool's queued work for the scope. */
struct FScopedPoolHold
{
	explicit FScopedPoolHold(bool bHold) : bHeld(bHold) { GThreadPool->SetPaused(bHeld); }
	~FScopedPoolHold() { Release(); }
	void Release()
	{
		if (bHeld)
		{
			GThreadPool->SetPaused(false);
			bHeld = false;
		}
	}
	bool bHeld;
};

/** One exchange with the backend, run once for each way of reading its answer. */
struct FReadExchange
{
	/** Brings the service back to where each run starts. */
	std::function<void()> Reset;
	/** Makes the request (only requests made here are read the way of the run). */
	std::function<void()> Start;
	/** Whether every event of the completion has come. */
	std::function<bool()> Done;
	/** What the exchange left: its events, then the service's records. */
	std::function<TArray<FString>()> Transcript;
	/**
	 * Whether a log line is compared; unset, every one is. Lines of another thread that writes in
	 * its own time (the session tasks' thread) have no fixed place among the completion's.
	 */
	std::function<bool(const FString& Line)> IsLineCompared = nullptr;
};

inline bool TickUntil(FOnlineSubsystemKovo& Subsystem, const std::function<bool()>& Condition)
{
	return KovoTesting::PumpUntil([&Subsystem, &Condition] {
		Subsystem.Tick(0.0f);
		return Condition();
	});
}

inline void TickFrames(FOnlineSubsystemKovo& Subsystem, int32 Count)
{
	for (int32 Index = 0; Index < Count; ++Index)
	{
		Subsystem.Tick(0.0f);
		KovoTesting::PumpFrame();
	}
}

/**
 * The exchange's transcript (with the log lines it wrote) when its answer is read in place, and
 * when it is read on the pool. Read on the pool, the read is held first: the completion must wait
 * for it, so nothing of the answer may be done while it waits.
 */
inline TArray<FString> RunReadWay(FOnlineSubsystemKovo& Subsystem, const KovoTesting::FLogCapture& Log, const FReadExchange& Exchange, bool bOffThread)
{
	Exchange.Reset();
	const int32 LogFrom = Log.GetText().Len();
	const int32 ReadsFrom = FKovoQueryResult::GetNumAnswersReadIntoRecords();
	FScopedPoolHold Hold(bOffThread);
	{
		FScopedReadMode Mode(bOffThread);
		Exchange.Start();
	}
	if (bOffThread)
	{
		EXPECT_TRUE(TickUntil(Subsystem, [] { return FHttpManager::GetNumResponsesBeingRead() >= 1; }));
		TickFrames(Subsystem, 5);
		EXPECT_FALSE(Exchange.Done()) << "the completion ran before its read";
		Hold.Release();
	}
	EXPECT_TRUE(TickUntil(Subsystem, Exchange.Done));
	TickFrames(Subsystem, 2);
	EXPECT_EQ(FKovoQueryResult::GetNumAnswersReadIntoRecords() > ReadsFrom, bOffThread) << "records are read on the pool, and only there";
	TArray<FString> Transcript = Exchange.Transcript();
	TArray<FString> Lines;
	Log.GetText().Mid(LogFrom).ParseIntoArray(Lines, TEXT("\n"));
	for (FString& Line : Lines)
	{
		if (!Exchange.IsLineCompared || Exchange.IsLineCompared(Line))
		{
			Transcript.Add(MoveTemp(Line));
		}
	}
	return Transcript;
}

/** Runs the exchange both ways and expects one transcript; returns it (read in place). */
inline TArray<FString> ExpectReadBothWaysAlike(FOnlineSubsystemKovo& Subsystem, const KovoTesting::FLogCapture& Log, const FReadExchange& Exchange)
{
	// A subsystem's first answers log lines of their own (its service status): had first, unrecorded.
	RunReadWay(Subsystem, Log, Exchange, false);
	const TArray<FString> InPlace = RunReadWay(Subsystem, Log, Exchange, false);
	const TArray<FString> OffThread = RunReadWay(Subsystem, Log, Exchange, true);
	EXPECT_EQ(InPlace.Num(), OffThread.Num());
	for (int32 Index = 0; Index < FMath::Min(InPlace.Num(), OffThread.Num()); ++Index)
	{
		EXPECT_EQ(std::string(TCHAR_TO_UTF8(*InPlace[Index])), std::string(TCHAR_TO_UTF8(*OffThread[Index]))) << "line " << Index;
	}
	return InPlace;
}
} // namespace KovoAnswerReadTests
