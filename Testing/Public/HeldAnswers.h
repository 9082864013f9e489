// The answers of a test double that replies either inside the call or when the test releases
// them: held in order, released oldest first. Header-only.
#pragma once

#include "CoreMinimal.h"

#include <functional>

class FHeldAnswers
{
public:
	/** Runs Answer now, or holds it until ReleaseAll. */
	void Give(bool bNow, std::function<void()> Answer)
	{
		if (bNow)
		{
			Answer();
		}
		else
		{
			Held.Add(MoveTemp(Answer));
		}
	}

	/** Runs every held answer, oldest first; those given while they run wait for the next call. */
	void ReleaseAll()
	{
		TArray<std::function<void()>> Ready = MoveTemp(Held);
		Held.Reset();
		for (std::function<void()>& Answer : Ready)
		{
			Answer();
		}
	}

	int32 Num() const { return Held.Num(); }

private:
	TArray<std::function<void()>> Held;
};
