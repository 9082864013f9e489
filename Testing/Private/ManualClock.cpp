/*
 * Puts FClock on manual time for a scope, then returns to system time unless manual time was
 * already on.
 */
#include "ManualClock.h"

namespace KovoTesting
{
FScopedManualClock::FScopedManualClock(const FDateTime& Start)
	: bWasManual(FClock::IsManual())
{
	FClock::UseManualClock(Start);
}

FScopedManualClock::~FScopedManualClock()
{
	if (!bWasManual)
	{
		FClock::UseSystemClock();
	}
}
} // namespace KovoTesting
