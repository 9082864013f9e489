// A subsystem and a factory for tests: they count what the module does with them.
#pragma once

#include "CoreMinimal.h"
#include "OnlineSubsystemImpl.h"

// Tally shared by a factory and the subsystems it makes. It lives outside them so that a test can
// still read it after they are destroyed, and must therefore outlive them.
struct FTestSubsystemCounters
{
	int32 Created = 0;
	int32 Destroyed = 0;
	int32 Shutdowns = 0;
	int32 Ticks = 0;
	// Negative until the first counted tick, which tells "never ticked" from a tick of 0 seconds.
	float LastDeltaTime = -1.0f;
	// Names the factory was asked for, in order, including requests that it failed.
	TArray<FName> InstanceNames;
};

// Keeps the base class's Tick and Shutdown behaviour and adds counting around it. The interface
// getters return null, so tests can use it for lifetime and ticking but not for online features.
class FTestSubsystem : public FOnlineSubsystemImpl
{
public:
	FTestSubsystem(FName InSubsystemName, FName InInstanceName, FTestSubsystemCounters& InCounters)
		: FOnlineSubsystemImpl(InSubsystemName, InInstanceName), Counters(InCounters)
	{
		++Counters.Created;
	}
	virtual ~FTestSubsystem() override { ++Counters.Destroyed; }

	virtual IOnlineSessionPtr GetSessionInterface() const override { return nullptr; }
	virtual IOnlineFriendsPtr GetFriendsInterface() const override { return nullptr; }
	virtual IOnlineGroupsPtr GetGroupsInterface() const override { return nullptr; }
	virtual IOnlinePartyPtr GetPartyInterface() const override { return nullptr; }
	virtual IOnlineUserCloudPtr GetUserCloudInterface() const override { return nullptr; }
	virtual IOnlineVoicePtr GetVoiceInterface() const override { return nullptr; }
	virtual IOnlineTimePtr GetTimeInterface() const override { return nullptr; }
	virtual IOnlineIdentityPtr GetIdentityInterface() const override { return nullptr; }
	virtual IOnlineTitleFilePtr GetTitleFileInterface() const override { return nullptr; }
	virtual IOnlineStoreV2Ptr GetStoreV2Interface() const override { return nullptr; }
	virtual IOnlinePurchasePtr GetPurchaseInterface() const override { return nullptr; }
	virtual IOnlineUserPtr GetUserInterface() const override { return nullptr; }
	virtual IOnlineMessagePtr GetMessageInterface() const override { return nullptr; }
	virtual IOnlinePresencePtr GetPresenceInterface() const override { return nullptr; }
	virtual IOnlineChatPtr GetChatInterface() const override { return nullptr; }

	virtual bool Init() override { return true; }
	virtual FString GetAppId() const override { return TEXT("TestApp"); }

	virtual bool Shutdown() override
	{
		// Counts calls, whatever the base then returns.
		++Counters.Shutdowns;
		return FOnlineSubsystemImpl::Shutdown();
	}

	virtual bool Tick(float DeltaTime) override
	{
		// A tick refused by the base, as after shutdown, is passed on as false and leaves the
		// count and LastDeltaTime untouched.
		if (!FOnlineSubsystemImpl::Tick(DeltaTime))
		{
			return false;
		}
		++Counters.Ticks;
		Counters.LastDeltaTime = DeltaTime;
		return true;
	}

private:
	FTestSubsystemCounters& Counters;
};

// Makes FTestSubsystem instances under one service name and can be told to fail.
class FTestFactory : public IOnlineFactory
{
public:
	FTestFactory(FName InServiceName, FTestSubsystemCounters& InCounters) : ServiceName(InServiceName), Counters(InCounters) {}

	virtual IOnlineSubsystemPtr CreateSubsystem(FName InstanceName) override
	{
		// Noted before the failure check, so tests can tell "asked and failed" from "not asked".
		Counters.InstanceNames.Add(InstanceName);
		if (bFail)
		{
			return nullptr;
		}
		return MakeShared<FTestSubsystem, ESPMode::ThreadSafe>(ServiceName, InstanceName, Counters);
	}

	// Read on every request, so a test may switch it between two lookups.
	bool bFail = false;

private:
	FName ServiceName;
	FTestSubsystemCounters& Counters;
};
