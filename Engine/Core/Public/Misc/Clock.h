// The process-wide clock behind FDateTime::UtcNow/Now and FPlatformTime::Seconds.
// Tests replace it with a manual clock that moves only when told to; under it, Seconds()
// and UtcNow() move together.
#pragma once

#include "CoreTypes.h"
#include "Misc/DateTime.h"

class CORE_API FClock
{
public:
	// Switches to a manual clock whose UtcNow() is Start. Seconds() keeps its current reading.
	static void UseManualClock(const FDateTime& Start);
	// Switches back to the system clock; Seconds() goes on from its current reading.
	static void UseSystemClock();
	static bool IsManual();

	// Manual clock only (ignored, with a warning, under the system clock): moves both
	// readings forward by Seconds (a negative value steps back).
	static void Advance(double Seconds);
	static void Advance(const FTimespan& Span) { Advance(Span.GetTotalSeconds()); }
	// Manual clock only: sets UtcNow(); Seconds() moves by the same amount, back as well.
	static void SetUtcNow(const FDateTime& NewNow);

	static FDateTime GetUtcNow();
	static double GetSeconds();
};
