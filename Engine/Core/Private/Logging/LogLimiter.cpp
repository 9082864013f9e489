/*
 * Limits repeated log lines by kind and sender. Allow tells the caller whether to write a line
 * now; past the burst it only counts, and the count goes out later as one summary line, from
 * Allow, Flush or the destructor. The entries change under Mutex, while summaries are gathered in
 * a local array and written after the lock is released, so a device that logs through this limiter
 * does not lock itself out.
 */
#include "Logging/LogLimiter.h"

#include "HAL/PlatformTime.h"

namespace
{
// The key of the shared count of the senders past the limit of a kind (no text of a peer has a
// NUL in it).
const char OtherSenders[] = {'\0', 'o', 't', 'h', 'e', 'r', 's'};
} // namespace

FLogLimiter::FLogLimiter()
	: FLogLimiter(FSettings())
{
}

FLogLimiter::FLogLimiter(const FSettings& InSettings)
	: Settings(InSettings)
{
}

FLogLimiter::~FLogLimiter()
{
	TArray<FSummary> Summaries;
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		CollectDue(FPlatformTime::Seconds(), true, Summaries);
	}
	Write(Summaries);
}

bool FLogLimiter::Allow(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity, const FString& Kind, const FString& Sender)
{
	const double Now = FPlatformTime::Seconds();
	TArray<FSummary> Summaries;
	bool bWrite = false;
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		const std::string KindKey = Kind.ToUtf8();
		// CollectDue cuts the key at its first NUL to get the kind back, so Kind must hold none.
		std::string Key = KindKey + '\0' + Sender.ToUtf8();
		auto Found = Entries.find(Key);
		if (Found == Entries.end())
		{
			int32& Senders = SendersPerKind[KindKey];
			const bool bOther = Senders >= Settings.MaxSendersPerKind;
			if (bOther)
			{
				Key = KindKey + std::string(OtherSenders, sizeof(OtherSenders));
				Found = Entries.find(Key);
			}
			if (Found == Entries.end())
			{
				++Senders;
				FEntry Entry;
				// Kept as a pointer and used for later summaries, so the category has to outlive
				// the limiter.
				Entry.Category = &Category;
				Entry.Verbosity = Verbosity;
				Entry.Kind = Kind;
				Entry.Sender = bOther ? FString(TEXT("other senders")) : Sender;
				Entry.LastSeen = Now;
				Found = Entries.emplace(std::move(Key), std::move(Entry)).first;
			}
		}
		FEntry& Entry = Found->second;
		// LastSeen moves on with every call, held or not, so a steady stream gets no fresh burst;
		// a quiet interval is needed.
		if (Entry.Held == 0 && Now - Entry.LastSeen >= Settings.IntervalSeconds)
		{
			Entry.Written = 0;
		}
		Entry.LastSeen = Now;
		if (Entry.Written < Settings.Burst)
		{
			++Entry.Written;
			bWrite = true;
		}
		else
		{
			if (Entry.Held++ == 0)
			{
				Entry.HoldStart = Now;
			}
			if (Now - Entry.HoldStart >= Settings.IntervalSeconds)
			{
				Summaries.Add(Summarize(Entry, Now));
			}
		}
		if (Now >= NextCollect)
		{
			CollectDue(Now, false, Summaries);
		}
	}
	Write(Summaries);
	return bWrite;
}

void FLogLimiter::Flush()
{
	TArray<FSummary> Summaries;
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		CollectDue(FPlatformTime::Seconds(), false, Summaries);
	}
	Write(Summaries);
}

FLogLimiter::FSummary FLogLimiter::Summarize(FEntry& Entry, double Now)
{
	FSummary Summary{Entry.Category, Entry.Verbosity,
		FString::Printf(TEXT("Held back %lld more lines of \"%s\" from %s in the last %d seconds"), static_cast<long long>(Entry.Held),
			*Entry.Kind, *Entry.Sender, static_cast<int32>(Now - Entry.HoldStart + 0.5))};
	Entry.Held = 0;
	Entry.HoldStart = Now;
	return Summary;
}

void FLogLimiter::CollectDue(double Now, bool bAll, TArray<FSummary>& Out)
{
	for (auto It = Entries.begin(); It != Entries.end();)
	{
		FEntry& Entry = It->second;
		if (Entry.Held > 0 && (bAll || Now - Entry.HoldStart >= Settings.IntervalSeconds))
		{
			Out.Add(Summarize(Entry, Now));
		}
		// Summarize has just cleared Held, so a quiet entry can be reported and dropped in one
		// pass.
		if (Entry.Held == 0 && Now - Entry.LastSeen >= Settings.IntervalSeconds)
		{
			// Quiet for a whole interval: it would start afresh anyway.
			const std::string KindKey = It->first.substr(0, It->first.find('\0'));
			if (--SendersPerKind[KindKey] <= 0)
			{
				SendersPerKind.erase(KindKey);
			}
			It = Entries.erase(It);
			continue;
		}
		++It;
	}
	NextCollect = Now + Settings.IntervalSeconds;
}

void FLogLimiter::Write(const TArray<FSummary>& Summaries)
{
	for (const FSummary& Summary : Summaries)
	{
		if (!Summary.Category->IsSuppressed(Summary.Verbosity))
		{
			KovoLog::Write(*Summary.Category, Summary.Verbosity, Summary.Text);
		}
	}
}
