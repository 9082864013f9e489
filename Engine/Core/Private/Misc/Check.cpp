/*
 * Handles failed assertions and ensures. An assertion goes straight to the fatal log, while an
 * ensure is first recorded in one shared state that decides whether this failure is logged or only
 * counted. A source site is logged once unless the caller asks for every failure. FEnsureReports
 * reads and resets that same state, and each access to it holds the mutex.
 */
#include "Misc/Check.h"

#include "Logging/Log.h"

#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{
	struct FEnsureState
	{
		std::mutex Mutex;
		// Sites already reported: file, line and expression text.
		std::set<std::tuple<std::string, int32, std::string>> ReportedSites;
		std::vector<FString> Expressions;
		int32 Failures = 0;
	};

	FEnsureState& EnsureState()
	{
		// Allocated and not destroyed, so an ensure that fails in a static destructor still finds
		// a live mutex.
		static FEnsureState* Instance = new FEnsureState();
		return *Instance;
	}

	FString AssertionText(const char* Expr, const char* File, int32 Line)
	{
		return FString::Printf(TEXT("Assertion failed: %S [File:%S] [Line: %d]"), Expr, File, Line);
	}

	// Records the failure; true when it is to be reported.
	bool NoteEnsureFailure(const char* Expr, const char* File, int32 Line, bool bAlways)
	{
		FEnsureState& State = EnsureState();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		// Counted before the filter, so Failures includes the silent repeats. Three failures at
		// one site without bAlways give Failures 3 and a single entry in Expressions.
		++State.Failures;
		const bool bFirst = State.ReportedSites.emplace(File, Line, Expr).second;
		if (!bFirst && !bAlways)
		{
			return false;
		}
		State.Expressions.push_back(FString(Expr));
		return true;
	}
}

namespace KovoCheck
{
	void AssertFailed(const char* Expr, const char* File, int32 Line)
	{
		KovoLog::WriteFatal(LogCore, AssertionText(Expr, File, Line));
	}

	void AssertFailedMsg(const char* Expr, const char* File, int32 Line, const FString& Message)
	{
		KovoLog::WriteFatal(LogCore, AssertionText(Expr, File, Line) + TEXT(" ") + Message);
	}

	// The log line is written after NoteEnsureFailure has released the mutex. The result is false
	// on both paths, so the call can stand for the value of the failed condition.
	bool EnsureFailed(const char* Expr, const char* File, int32 Line, bool bAlways)
	{
		if (NoteEnsureFailure(Expr, File, Line, bAlways))
		{
			LOG_LINE(LogCore, Error, TEXT("Ensure condition failed: %S [File:%S] [Line: %d]"), Expr, File, Line);
		}
		return false;
	}

	bool EnsureFailedMsg(const char* Expr, const char* File, int32 Line, bool bAlways, const FString& Message)
	{
		if (NoteEnsureFailure(Expr, File, Line, bAlways))
		{
			LOG_LINE(LogCore, Error, TEXT("Ensure condition failed: %S [File:%S] [Line: %d]"), Expr, File, Line);
			LOG_LINE(LogCore, Error, TEXT("%s"), *Message);
		}
		return false;
	}
}

int32 FEnsureReports::Count()
{
	FEnsureState& State = EnsureState();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	return static_cast<int32>(State.Expressions.size());
}

int32 FEnsureReports::FailureCount()
{
	FEnsureState& State = EnsureState();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	return State.Failures;
}

TArray<FString> FEnsureReports::Expressions()
{
	FEnsureState& State = EnsureState();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	TArray<FString> Result;
	for (const FString& Expression : State.Expressions)
	{
		Result.Add(Expression);
	}
	return Result;
}

FString FEnsureReports::LastExpression()
{
	FEnsureState& State = EnsureState();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	// Calling back() on an empty vector is undefined, hence the test.
	return State.Expressions.empty() ? FString() : State.Expressions.back();
}

void FEnsureReports::Reset()
{
	FEnsureState& State = EnsureState();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	// With the sites forgotten, each one is logged again on its next failure.
	State.ReportedSites.clear();
	State.Expressions.clear();
	State.Failures = 0;
}
