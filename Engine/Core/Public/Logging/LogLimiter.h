// Bounds the lines that other parties can cause (a peer's flood of room joins, messages of
// unknown types, oversized stanzas): per kind of line and sender, the first Burst lines are
// written; while more keep coming, they are counted and one summary line per interval says how
// many were held back. A sender quiet for a whole interval starts afresh. At most
// MaxSendersPerKind senders are told apart per kind; the rest share one count, so that made-up
// senders cannot flood the log either.
//
//   LOG_LINE_LIMITED(Limiter, TEXT("room doesn't exist"), MemberJid.GetFullPath(), LogOnlineChat, Warning,
//       TEXT("... room doesn't exist %s"), *RoomId);
//
// Thread-safe. Summaries are written by Allow once their interval has passed, by Flush (call it
// from a tick) and by the destructor.
#pragma once

#include "CoreTypes.h"
#include "Logging/Log.h"
#include "Strings/String.h"

#include <mutex>
#include <string>
#include <unordered_map>

class CORE_API FLogLimiter
{
public:
	struct FSettings
	{
		int32 Burst = 5;
		double IntervalSeconds = 10.0;
		int32 MaxSendersPerKind = 32;
	};

	FLogLimiter();
	explicit FLogLimiter(const FSettings& InSettings);
	~FLogLimiter();
	FLogLimiter(const FLogLimiter&) = delete;
	FLogLimiter& operator=(const FLogLimiter&) = delete;

	// Whether the line of Kind from Sender is to be written now (on the process clock). Kind names
	// the line in the summary: its text without what varies.
	bool Allow(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity, const FString& Kind, const FString& Sender);
	// Writes the summaries whose interval has passed, and forgets senders that went quiet.
	void Flush();

private:
	struct FEntry
	{
		const FLogCategoryBase* Category = nullptr;
		ELogVerbosity::Type Verbosity = ELogVerbosity::Warning;
		FString Kind;
		FString Sender;
		int32 Written = 0;
		int64 Held = 0;
		double LastSeen = 0.0;
		double HoldStart = 0.0;
	};
	struct FSummary
	{
		const FLogCategoryBase* Category;
		ELogVerbosity::Type Verbosity;
		FString Text;
	};

	FSummary Summarize(FEntry& Entry, double Now);
	// With the lock held: the summaries due at Now (all of them when bAll), quiet senders dropped.
	void CollectDue(double Now, bool bAll, TArray<FSummary>& Out);
	static void Write(const TArray<FSummary>& Summaries);

	FSettings Settings;
	std::mutex Mutex;
	std::unordered_map<std::string, FEntry> Entries;
	// Senders told apart so far, per kind.
	std::unordered_map<std::string, int32> SendersPerKind;
	double NextCollect = 0.0;
};

#define LOG_LINE_LIMITED(Limiter, Kind, Sender, CategoryName, Verbosity, Format, ...) \
	do \
	{ \
		if (LOG_ACTIVE(CategoryName, Verbosity) && (Limiter).Allow(CategoryName, ::ELogVerbosity::Verbosity, Kind, Sender)) \
		{ \
			LOG_LINE(CategoryName, Verbosity, Format __VA_OPT__(, ) __VA_ARGS__); \
		} \
	} while (false)
