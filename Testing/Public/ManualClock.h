// The manual clock in tests: installed for a scope, the system clock restored after it.
#pragma once

#include <gtest/gtest.h>

#include "CoreMinimal.h"

namespace KovoTesting
{
class FScopedManualClock
{
public:
	// 2030-01-01 00:00:00 UTC unless given.
	explicit FScopedManualClock(const FDateTime& Start = FDateTime(2030, 1, 1));
	~FScopedManualClock();
	FScopedManualClock(const FScopedManualClock&) = delete;
	FScopedManualClock& operator=(const FScopedManualClock&) = delete;

	void Advance(double Seconds) { FClock::Advance(Seconds); }
	void SetUtcNow(const FDateTime& Now) { FClock::SetUtcNow(Now); }
	FDateTime UtcNow() const { return FClock::GetUtcNow(); }
	double Seconds() const { return FClock::GetSeconds(); }

private:
	bool bWasManual;
};

// A fixture that runs each test under a manual clock named Clock.
class FManualClockTest : public ::testing::Test
{
protected:
	FScopedManualClock Clock;
};
} // namespace KovoTesting
