// The game's voice interface, found among the modular features as "VoiceChat".
#pragma once

#include "CoreMinimal.h"
#include "Features/ModularFeatures.h"

DECLARE_DELEGATE(FOnVoiceChatConnectedDelegate);
DECLARE_MULTICAST_DELEGATE(FOnVoiceChatConnected);
DECLARE_DELEGATE(FOnVoiceChannelJoinFailedDelegate);
DECLARE_MULTICAST_DELEGATE(FOnVoiceChannelJoinFailed);

class IVoiceChatFeature : public IModularFeature
{
public:
	static FName GetModularFeatureName() { return FName(TEXT("VoiceChat")); }

	virtual void Connect() = 0;
	virtual void Disconnect() = 0;
	virtual void Login(const FString& PlayerName, const FString& Token) = 0;
	virtual void Logout(const FString& PlayerName) = 0;
	virtual void JoinChannelUsingToken(const FString& PlayerName, const FString& Channel, const FString& Token) = 0;
	virtual void LeaveChannel(const FString& PlayerName, const FString& Channel) = 0;
	virtual FDelegateHandle AddOnVoiceChatConnectedDelegate(const FOnVoiceChatConnectedDelegate& Delegate) = 0;
	virtual void ClearOnVoiceChatConnectedDelegate(FDelegateHandle Handle) = 0;
	virtual FDelegateHandle AddOnVoiceChannelJoinFailedDelegate(const FOnVoiceChannelJoinFailedDelegate& Delegate) = 0;
	virtual void ClearOnVoiceChannelJoinFailedDelegate(FDelegateHandle Handle) = 0;
	// 0 mutes; above 0 up to 1 spans the volume range.
	virtual void SetSpeakerVolume(float Volume) = 0;
	virtual void SetMicrophoneVolume(float Volume) = 0;
	virtual void SetMicrophoneMuted(bool bMuted) = 0;
	virtual void MutePlayer(const FString& PlayerName) = 0;
	virtual void UnMutePlayer(const FString& PlayerName) = 0;
	virtual bool IsPlayerMuted(const FString& PlayerName) = 0;
	virtual bool IsUsingChosenInputDevice() = 0;
	virtual bool IsUsingChosenOutputDevice() = 0;
	virtual void GetInputDeviceNames(TArray<FString>& OutNames) = 0;
	virtual void GetOutputDeviceNames(TArray<FString>& OutNames) = 0;
	virtual void SetInputDevice(const FString& DeviceName) = 0;
	virtual void SetOutputDevice(const FString& DeviceName) = 0;
	virtual bool IsConnected() = 0;
	virtual bool IsLoggedIn() = 0;
	virtual FString GetCurrentChannel() = 0;
};
