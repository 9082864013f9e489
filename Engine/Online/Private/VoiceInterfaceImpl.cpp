/*
 * Keeps track of who may talk: a fixed array of flags for local players and a list of string ids
 * for remote ones. Init only reports whether voice is enabled, and Shutdown clears both sets.
 */
#include "VoiceInterfaceImpl.h"

#include "Misc/ConfigCacheIni.h"

FOnlineVoiceImpl::FOnlineVoiceImpl(IOnlineSubsystem* InOnlineSubsystem) : OnlineSubsystem(InOnlineSubsystem)
{
}

bool FOnlineVoiceImpl::Init()
{
	// Voice stays on when the configuration or its key is absent.
	bool bHasVoiceEnabled = true;
	if (GConfig)
	{
		GConfig->GetBool(TEXT("OnlineSubsystem"), TEXT("bHasVoiceEnabled"), bHasVoiceEnabled, GEngineIni);
	}
	if (!bHasVoiceEnabled)
	{
		LOG_LINE(LogOnline, Log, TEXT("Voice is disabled (bHasVoiceEnabled=false)"));
	}
	return bHasVoiceEnabled;
}

void FOnlineVoiceImpl::Shutdown()
{
	UnregisterLocalTalkers();
	RemoveAllRemoteTalkers();
}

bool FOnlineVoiceImpl::RegisterLocalTalker(uint32 LocalUserNum)
{
	if (LocalUserNum >= static_cast<uint32>(MAX_LOCAL_PLAYERS))
	{
		return false;
	}
	bLocalTalkers[LocalUserNum] = true;
	return true;
}

bool FOnlineVoiceImpl::UnregisterLocalTalker(uint32 LocalUserNum)
{
	// The range test must come first, as it guards the array access; unregistering a slot that is
	// not registered returns false.
	if (LocalUserNum >= static_cast<uint32>(MAX_LOCAL_PLAYERS) || !bLocalTalkers[LocalUserNum])
	{
		return false;
	}
	bLocalTalkers[LocalUserNum] = false;
	return true;
}

void FOnlineVoiceImpl::UnregisterLocalTalkers()
{
	for (bool& bRegistered : bLocalTalkers)
	{
		bRegistered = false;
	}
}

bool FOnlineVoiceImpl::RegisterRemoteTalker(const FUniqueNetId& UniqueId)
{
	// A repeated registration adds no second entry but still returns true.
	if (!IsRemoteTalkerRegistered(UniqueId))
	{
		RemoteTalkers.Add(FUniqueNetIdString(UniqueId));
	}
	return true;
}

bool FOnlineVoiceImpl::UnregisterRemoteTalker(const FUniqueNetId& UniqueId)
{
	const FUniqueNetIdString Key(UniqueId);
	return RemoteTalkers.RemoveAll([&Key](const FUniqueNetIdString& Talker) { return Talker == Key; }) > 0;
}

void FOnlineVoiceImpl::RemoveAllRemoteTalkers()
{
	RemoteTalkers.Empty();
}

bool FOnlineVoiceImpl::IsLocalTalkerRegistered(uint32 LocalUserNum) const
{
	return LocalUserNum < static_cast<uint32>(MAX_LOCAL_PLAYERS) && bLocalTalkers[LocalUserNum];
}

bool FOnlineVoiceImpl::IsRemoteTalkerRegistered(const FUniqueNetId& UniqueId) const
{
	// Both sides are converted to string ids, so ids of other types are compared by their text.
	const FUniqueNetIdString Key(UniqueId);
	for (const FUniqueNetIdString& Talker : RemoteTalkers)
	{
		if (Talker == Key)
		{
			return true;
		}
	}
	return false;
}
