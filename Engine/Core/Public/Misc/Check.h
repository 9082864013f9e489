// Assertions.
//
// check(expr), checkf(expr, fmt, ...), verify(expr), verifyf, checkNoEntry(): when the
// expression is false, a Fatal line "Assertion failed: <expr> [File:<file>] [Line: <n>]" is
// written and the process aborts. verify evaluates its expression in every build; check
// evaluates it too (assertions are never compiled out here).
//
// ensure(expr), ensureMsgf(expr, fmt, ...), ensureAlways(expr), ensureAlwaysMsgf: evaluate to
// the expression's truth. On failure an Error line "Ensure condition failed: <expr>
// [File:<file>] [Line: <n>]" is written, once per call site per process for ensure and
// ensureMsgf, every time for the Always forms. FEnsureReports lets tests observe the reports.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Strings/String.h"

namespace KovoCheck
{
	[[noreturn]] CORE_API void AssertFailed(const char* Expr, const char* File, int32 Line);
	[[noreturn]] CORE_API void AssertFailedMsg(const char* Expr, const char* File, int32 Line, const FString& Message);
	// Always false, so that it can end an ensure expression.
	CORE_API bool EnsureFailed(const char* Expr, const char* File, int32 Line, bool bAlways);
	CORE_API bool EnsureFailedMsg(const char* Expr, const char* File, int32 Line, bool bAlways, const FString& Message);
}

struct CORE_API FEnsureReports
{
	// Reports written since the last Reset (a site reported once counts once).
	static int32 Count();
	// Failed ensure evaluations since the last Reset, reported or not.
	static int32 FailureCount();
	// The expression texts of the reports since the last Reset, in order.
	static TArray<FString> Expressions();
	// The last reported expression text; empty when there is none.
	static FString LastExpression();
	// Clears the counts, the texts and the once-per-site state.
	static void Reset();
};

#define check(expr) \
	((expr) ? static_cast<void>(0) : ::KovoCheck::AssertFailed(#expr, __FILE__, __LINE__))
#define checkf(expr, Format, ...) \
	((expr) ? static_cast<void>(0) \
			: ::KovoCheck::AssertFailedMsg(#expr, __FILE__, __LINE__, ::FString::Printf(Format __VA_OPT__(, ) __VA_ARGS__)))
#define verify(expr) check(expr)
#define verifyf(expr, Format, ...) checkf(expr, Format __VA_OPT__(, ) __VA_ARGS__)
#define checkNoEntry() ::KovoCheck::AssertFailed("Enclosing block should never be called", __FILE__, __LINE__)

#define ensure(expr) (static_cast<bool>(expr) || ::KovoCheck::EnsureFailed(#expr, __FILE__, __LINE__, false))
#define ensureMsgf(expr, Format, ...) \
	(static_cast<bool>(expr) || \
		::KovoCheck::EnsureFailedMsg(#expr, __FILE__, __LINE__, false, ::FString::Printf(Format __VA_OPT__(, ) __VA_ARGS__)))
#define ensureAlways(expr) (static_cast<bool>(expr) || ::KovoCheck::EnsureFailed(#expr, __FILE__, __LINE__, true))
#define ensureAlwaysMsgf(expr, Format, ...) \
	(static_cast<bool>(expr) || \
		::KovoCheck::EnsureFailedMsg(#expr, __FILE__, __LINE__, true, ::FString::Printf(Format __VA_OPT__(, ) __VA_ARGS__)))
