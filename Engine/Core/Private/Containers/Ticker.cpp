#include "Containers/Ticker.h"

#include "HAL/PlatformTime.h"

#include <algorithm>

struct FTicker::FElement
{
	FDelegateHandle Handle;
	FTickerDelegate Delegate;
	double FireTime = 0.0;
	float Delay = 0.0f;
	bool bRemoved = false;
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
}

void FTicker::Tick(float DeltaTime)
{
	// Only the entries present when the pass starts take part; entries added meanwhile wait
	// for the next pass.
	std::vector<std::shared_ptr<FElement>> Pass;
	{
		std::lock_guard<std::mutex> Lock(Mutex);
		Pass = Elements;
	}
	const double Now = FPlatformTime::Seconds();
	for (const std::shared_ptr<FElement>& Element : Pass)
	{
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			// An entry without a delay runs on every pass, even when the clock was stepped back.
			if (Element->bRemoved || (Element->Delay > 0.0f && Element->FireTime > Now))
			{
				continue;
			}
		}
		const bool bKeep = Element->Delegate.IsBound() && Element->Delegate.Execute(DeltaTime);
		std::lock_guard<std::mutex> Lock(Mutex);
		if (!bKeep)
		{
			Element->bRemoved = true;
		}
		else
		{
			Element->FireTime = Now + Element->Delay;
		}
	}
	std::lock_guard<std::mutex> Lock(Mutex);
	Elements.erase(std::remove_if(Elements.begin(), Elements.end(), [](const std::shared_ptr<FElement>& E) { return E->bRemoved; }),
		Elements.end());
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
