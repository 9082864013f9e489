/*
 * Restarts an idle ping request from Tick, lets StopPing cancel it, and passes real changes of the
 * subsystem's connection status on to listeners.
 */
#include "OnlineConnectionStatusKovo.h"

#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"

FOnlineConnectionStatusKovo::FOnlineConnectionStatusKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.OnlineConnectionStatusKovo"))
{
	if (GConfig)
	{
		GConfig->GetFloat(*IniSectionName, TEXT("HttpPingInterval"), HttpPingInterval, GEngineIni);
		GConfig->GetBool(*IniSectionName, TEXT("bEnablePing"), bEnablePing, GEngineIni);
	}
}

FOnlineConnectionStatusKovo::~FOnlineConnectionStatusKovo()
{
	PingRequest.Reset();
}

void FOnlineConnectionStatusKovo::Tick(float DeltaSeconds)
{
	// The timer runs only while a request exists and is not processing, so a ping in flight is not
	// started a second time.
	if (!PingRequest.IsValid() || PingRequest->GetStatus() == EHttpRequestStatus::Processing)
	{
		return;
	}
	PingTimer -= DeltaSeconds;
	if (PingTimer <= 0.0f)
	{
		PingRequest->ProcessRequest();
	}
}

void FOnlineConnectionStatusKovo::StopPing()
{
	if (PingRequest.IsValid())
	{
		PingRequest->CancelRequest();
		PingRequest.Reset();
	}
}

void FOnlineSubsystemKovo::ServiceStatusUpdated(const FBaseServiceKovo& /*Service*/, EOnlineServerConnectionStatus::Type NewStatus)
{
	if (NewStatus == ConnectionStatus)
	{
		return;
	}
	const EOnlineServerConnectionStatus::Type OldStatus = ConnectionStatus;
	// Stored before the delegates fire: a listener that reports the same status again then ends at
	// the comparison above instead of recursing.
	ConnectionStatus = NewStatus;
	KOVO_LOG(Log, TEXT("Service status updated [%s] -> [%s]"),
		EOnlineServerConnectionStatus::ToString(OldStatus), EOnlineServerConnectionStatus::ToString(NewStatus));
	TriggerOnConnectionStatusChangedDelegates(OldStatus, NewStatus);
}
