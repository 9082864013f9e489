// The engine's own voice interface. This engine layer has no audio devices: no headset is
// ever present and no voice data flows; the talker registrations are kept (remote talkers by
// their id text), so that callers see consistent answers.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/VoiceInterface.h"

class IOnlineSubsystem;

class FOnlineVoiceImpl : public IOnlineVoice
{
public:
	explicit FOnlineVoiceImpl(IOnlineSubsystem* InOnlineSubsystem);
	virtual ~FOnlineVoiceImpl() override = default;

	// Reads bHasVoiceEnabled of section [OnlineSubsystem] in the engine ini (true when
	// missing); false turns voice off and fails.
	virtual bool Init() override;
	// Drops every registration.
	virtual void Shutdown() override;
	virtual void Tick(float /*DeltaTime*/) override {}

	// False for a local user number out of range; true otherwise (also when already registered).
	virtual bool RegisterLocalTalker(uint32 LocalUserNum) override;
	// True when that local user was registered.
	virtual bool UnregisterLocalTalker(uint32 LocalUserNum) override;
	virtual void UnregisterLocalTalkers() override;
	// True; a talker is kept once.
	virtual bool RegisterRemoteTalker(const FUniqueNetId& UniqueId) override;
	// True when the talker was registered.
	virtual bool UnregisterRemoteTalker(const FUniqueNetId& UniqueId) override;
	virtual void RemoveAllRemoteTalkers() override;
	virtual bool IsHeadsetPresent(uint32 /*LocalUserNum*/) override { return false; }
	virtual void ProcessMuteChangeNotification() override {}

	bool IsLocalTalkerRegistered(uint32 LocalUserNum) const;
	bool IsRemoteTalkerRegistered(const FUniqueNetId& UniqueId) const;

private:
	// Not owned.
	IOnlineSubsystem* OnlineSubsystem;
	bool bLocalTalkers[MAX_LOCAL_PLAYERS] = {};
	TArray<FUniqueNetIdString> RemoteTalkers;
};
