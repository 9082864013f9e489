#include "Containers/Ticker.h"

#include "HAL/PlatformTime.h"

#include <algorithm>

struct FTicker::FElement
{
	FDelegateHandle Handle;
	FTickerDelegate Delegate;
	// Set before the entry is published, then read and written by the ticking thread only.
	double FireTime = 0.0;
	float Delay = 0.0f;
	// Set from any thread; read by a pass without the lock.
	std::atomic<bool> bRemoved{false};
};

FTicker& FTicker::GetCoreTicker()
{
	// Never destroyed: ticking objects remove themselves from static destructors.
	static FTicker* Instance = new FTicker();
	return *Instance;
}

FTicker::FTicker() = default;
FTicker::~FTicker() = default;

FDelegateHandle FTicker::AddTicker(const FTickerDelegate& Delegate, float Delay)
{
	if (!Delegate.IsBound())
	{
		return FDelegateHandle();
	}
	auto Element = std::make_shared<FElement>();
	Element->Handle = FDelegateHandle(FDelegateHandle::GenerateNewHandle);
	Element->Delegate = Delegate;
	Element->Delay = std::max(Delay, 0.0f);
	Element->FireTime = FPlatformTime::Seconds() + Element->Delay;
	std::lock_guard<std::mutex> Lock(Mutex);
	Elements.push_back(Element);
	Version.fetch_add(1, std::memory_order_release);
	return Element->Handle;
}

FDelegateHandle FTicker::AddTicker(const TCHAR* /*Name*/, float Delay, TFunction<bool(float)> Function)
{
	if (!Function)
	{
		return FDelegateHandle();
	}
	return AddTicker(FTickerDelegate::CreateLambda(std::move(Function)), Delay);
}

void FTicker::RemoveTicker(FDelegateHandle Handle)
{
	if (!Handle.IsValid())
	{
		return;
	}
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		for (const std::shared_ptr<FElement>& Element : Elements)
		{
			if (Element->Handle == Handle)
			{
				Element->bRemoved = true;
			}
		}
		Elements.erase(std::remove_if(Elements.begin(), Elements.end(), [&Handle](const std::shared_ptr<FElement>& E) { return E->Handle == Handle; }),
			Elements.end());
		Version.fetch_add(1, std::memory_order_release);
	}
	// The kept pass list must not keep the removed entry (and what its delegate holds) alive.
	// A pass under way lets go of it when it ends.
	if (!bPassElementsTaken.exchange(true, std::memory_order_acquire))
	{
		PassElements.clear();
		PassVersion = StalePass;
		bPassElementsTaken.store(false, std::memory_order_release);
	}
}

void FTicker::Tick(float DeltaTime)
{
	// Only the entries present when the pass starts take part; entries added meanwhile wait
	// for the next pass.
	std::vector<std::shared_ptr<FElement>> OwnPass;
	const bool bShared = !bPassElementsTaken.exchange(true, std::memory_order_acquire);
	std::vector<std::shared_ptr<FElement>>& Pass = bShared ? PassElements : OwnPass;
	if (!bShared || PassVersion != Version.load(std::memory_order_acquire))
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		Pass.assign(Elements.begin(), Elements.end());
		if (bShared)
		{
			PassVersion = Version.load(std::memory_order_relaxed);
		}
	}
	// The pass's time, read only when an entry has a delay: entries without one never use it.
	const bool bAnyDelayed = std::any_of(Pass.begin(), Pass.end(), [](const std::shared_ptr<FElement>& E) { return E->Delay > 0.0f; });
	const double Now = bAnyDelayed ? FPlatformTime::Seconds() : 0.0;
	bool bFinished = false;
	for (const std::shared_ptr<FElement>& Element : Pass)
	{
		// An entry without a delay runs on every pass, even when the clock was stepped back.
		if (Element->bRemoved.load(std::memory_order_acquire) || (Element->Delay > 0.0f && Element->FireTime > Now))
		{
			continue;
		}
		const bool bKeep = Element->Delegate.IsBound() && Element->Delegate.Execute(DeltaTime);
		if (!bKeep)
		{
			Element->bRemoved.store(true, std::memory_order_release);
			bFinished = true;
		}
		else if (Element->Delay > 0.0f)
		{
			Element->FireTime = Now + Element->Delay;
		}
	}
	// Kept for the next pass only while it still holds exactly the entries; an entry that finished
	// or was removed meanwhile is let go of here, as it always was.
	if (!bShared || bFinished || PassVersion != Version.load(std::memory_order_acquire))
	{
		Pass.clear();
		if (bShared)
		{
			PassVersion = StalePass;
		}
	}
	if (bShared)
	{
		bPassElementsTaken.store(false, std::memory_order_release);
	}
	// RemoveTicker takes its entries out itself; only those that finished here are left.
	if (bFinished)
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		Elements.erase(std::remove_if(Elements.begin(), Elements.end(), [](const std::shared_ptr<FElement>& E) { return E->bRemoved.load(); }),
			Elements.end());
		Version.fetch_add(1, std::memory_order_release);
	}
}

int32 FTicker::GetNumTickers() const
{
	std::lock_guard<std::mutex> Lock(Mutex);
	return static_cast<int32>(std::count_if(Elements.begin(), Elements.end(), [](const std::shared_ptr<FElement>& E) { return !E->bRemoved; }));
}

FTickerObjectBase::FTickerObjectBase(float InTickFrequency, FTicker& InTicker) : Ticker(InTicker)
{
	TickHandle = Ticker.AddTicker(FTickerDelegate::CreateRaw(this, &FTickerObjectBase::Tick), InTickFrequency);
}

FTickerObjectBase::~FTickerObjectBase()
{
	Ticker.RemoveTicker(TickHandle);
}
