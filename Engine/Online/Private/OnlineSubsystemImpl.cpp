/*
 * Supplies the behaviour that concrete online subsystems share: lookup by name through the module,
 * a queue of callbacks for the next tick, named interface objects and a test for local players.
 * ExecuteNextTick fills the queue under NextTickLock and Tick empties it. After Shutdown, Tick
 * refuses to run anything more.
 */
#include "OnlineSubsystemImpl.h"

#include "Interfaces/OnlineIdentityInterface.h"
#include "Interfaces/OnlineMessageSanitizerInterface.h"
#include "OnlineNotificationHandler.h"
#include "OnlineNotificationTransportManager.h"
#include "OnlineSubsystemModule.h"

IOnlineSubsystem* IOnlineSubsystem::Get(const FName& SubsystemName)
{
	FOnlineSubsystemModule& Module = FModuleManager::LoadModuleChecked<FOnlineSubsystemModule>(TEXT("OnlineSubsystem"));
	return Module.GetOnlineSubsystem(SubsystemName);
}

IOnlineSubsystem* IOnlineSubsystem::GetByPlatform(bool /*bAutoLoad*/)
{
	FString NativeService;
	// An empty name must stop here: it would become NAME_None, which the module resolves to the
	// default service instead of the native one.
	if (GConfig == nullptr || !GConfig->GetString(TEXT("OnlineSubsystem"), TEXT("NativePlatformService"), NativeService, GEngineIni) ||
		NativeService.IsEmpty())
	{
		return nullptr;
	}
	return Get(FName(*NativeService));
}

FOnlineSubsystemImpl::FOnlineSubsystemImpl() = default;

FOnlineSubsystemImpl::FOnlineSubsystemImpl(FName InSubsystemName, FName InInstanceName)
	: SubsystemName(InSubsystemName), InstanceName(InInstanceName)
{
}

FOnlineSubsystemImpl::~FOnlineSubsystemImpl() = default;

bool FOnlineSubsystemImpl::Shutdown()
{
	// Set before the queue is emptied, so a later Tick runs no callback, even one queued after
	// this point.
	bShutDown = true;
	TArray<TUniqueFunction<void()>> Dropped;
	{
		FScopeLock Lock(&NextTickLock);
		Dropped = MoveTemp(NextTickQueue);
		NextTickQueue.Reset();
		bNextTickQueued.store(false, std::memory_order_relaxed);
	}
	// The dropped functions are destroyed here, outside the lock.
	return true;
}

bool FOnlineSubsystemImpl::Exec(UWorld* /*InWorld*/, const TCHAR* /*Cmd*/, FOutputDevice& /*Ar*/)
{
	return false;
}

bool FOnlineSubsystemImpl::Tick(float /*DeltaTime*/)
{
	if (bShutDown)
	{
		return false;
	}

	TArray<TUniqueFunction<void()>> Ready;
	// The flag spares the lock on ticks with nothing queued.
	if (bNextTickQueued.load(std::memory_order_acquire))
	{
		FScopeLock Lock(&NextTickLock);
		Ready = MoveTemp(NextTickQueue);
		NextTickQueue.Reset();
		bNextTickQueued.store(false, std::memory_order_relaxed);
	}
	// Callbacks run without the lock, so they may call ExecuteNextTick themselves; what they add
	// lands in the emptied queue and waits for the following tick.
	for (TUniqueFunction<void()>& Callback : Ready)
	{
		Callback();
	}
	return true;
}

void FOnlineSubsystemImpl::ExecuteNextTick(TUniqueFunction<void()> Callback)
{
	FScopeLock Lock(&NextTickLock);
	NextTickQueue.Add(MoveTemp(Callback));
	bNextTickQueued.store(true, std::memory_order_release);
}

FText FOnlineSubsystemImpl::GetOnlineServiceName() const
{
	return FText::FromName(SubsystemName);
}

IMessageSanitizerPtr FOnlineSubsystemImpl::GetMessageSanitizer(int32 /*LocalUserNum*/, FString& /*OutAuthTypeToExclude*/) const
{
	return MessageSanitizer;
}

UObject* FOnlineSubsystemImpl::GetNamedInterface(FName InterfaceName)
{
	UObject** Found = NamedInterfaces.Find(InterfaceName);
	return Found ? *Found : nullptr;
}

void FOnlineSubsystemImpl::SetNamedInterface(FName InterfaceName, UObject* NewInterface)
{
	// Passing null removes the entry, so this method never stores a null pointer in the map.
	if (NewInterface)
	{
		NamedInterfaces.Add(InterfaceName, NewInterface);
	}
	else
	{
		NamedInterfaces.Remove(InterfaceName);
	}
}

bool FOnlineSubsystemImpl::IsLocalPlayer(const FUniqueNetId& UniqueId) const
{
	const IOnlineIdentityPtr Identity = GetIdentityInterface();
	if (!Identity.IsValid())
	{
		return false;
	}
	// Slots without a signed-in user can give an empty id and are skipped.
	for (int32 LocalUserNum = 0; LocalUserNum < MAX_LOCAL_PLAYERS; ++LocalUserNum)
	{
		const FUniqueNetIdPtr LocalId = Identity->GetUniquePlayerId(LocalUserNum);
		if (LocalId.IsValid() && *LocalId == UniqueId)
		{
			return true;
		}
	}
	return false;
}
