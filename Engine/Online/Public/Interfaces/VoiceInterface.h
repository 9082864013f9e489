// Voice chat of the online subsystem: local and remote talkers.
#pragma once

#include "CoreMinimal.h"
#include "OnlineSubsystemTypes.h"

class IOnlineVoice
{
public:
	virtual ~IOnlineVoice() = default;

	// False when voice cannot be used; the subsystem then offers no voice interface.
	virtual bool Init() = 0;
	virtual void Shutdown() = 0;
	// Game thread, every subsystem tick.
	virtual void Tick(float DeltaTime) = 0;

	virtual bool RegisterLocalTalker(uint32 LocalUserNum) = 0;
	virtual bool UnregisterLocalTalker(uint32 LocalUserNum) = 0;
	virtual void UnregisterLocalTalkers() = 0;
	virtual bool RegisterRemoteTalker(const FUniqueNetId& UniqueId) = 0;
	virtual bool UnregisterRemoteTalker(const FUniqueNetId& UniqueId) = 0;
	virtual void RemoveAllRemoteTalkers() = 0;
	virtual bool IsHeadsetPresent(uint32 LocalUserNum) = 0;
	// The mute lists changed: re-apply them.
	virtual void ProcessMuteChangeNotification() = 0;
};

typedef TSharedPtr<IOnlineVoice, ESPMode::ThreadSafe> IOnlineVoicePtr;
