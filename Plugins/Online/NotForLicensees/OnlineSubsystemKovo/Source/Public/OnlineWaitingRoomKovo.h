// The waiting room: holds a player in the backend's queue until the backend lets them in.
#pragma once

#include "CoreMinimal.h"
#include "BaseServiceKovo.h"

/** What a wait reports to its caller. */
class FWaitingRoomStatus
{
public:
	enum class EStatus : int32
	{
		Unknown = 0,
		Waiting = 1,
		Ready = 2,
		Error = 3,
	};

	uint64 GetHandle() const { return Handle; }
	EStatus GetStatus() const { return Status; }
	const FTimespan& GetEstimatedTimeLeft() const { return EstimatedTimeLeft; }
	bool IsReady() const { return Status == EStatus::Ready; }
	bool IsError() const { return Status == EStatus::Error; }

private:
	friend class FOnlineWaitingRoomKovo;
	FWaitingRoomStatus(uint64 InHandle, EStatus InStatus, const FTimespan& InTimeLeft) : Handle(InHandle), Status(InStatus), EstimatedTimeLeft(InTimeLeft) {}

	uint64 Handle = 0;
	EStatus Status = EStatus::Unknown;
	FTimespan EstimatedTimeLeft;
};

/** (status, bFinished): bFinished on the last call for a handle. */
DECLARE_DELEGATE_TwoParams(FOnWaitingRoomStatus, const FWaitingRoomStatus& /*Status*/, bool /*bFinished*/);

/** The state of one wait; its JSON form is what DumpState hands to the game. */
struct FRoomData : public FJsonSerializable
{
	FString RoomName;
	FOnWaitingRoomStatus StatusDelegate;
	FString CorrelationId;
	FString Cookie;
	FHttpRequestPtr PendingRequest;
	int32 bDomainChanged = 0;
	int32 RetryCount = 0;
	FString TicketId;
	FTimespan ExpectedWait;
	FDateTime RetryTime;
	FKovoQueryResult LastResult;

	FRoomData(const FString& InRoomName, const FOnWaitingRoomStatus& InDelegate) : RoomName(InRoomName), StatusDelegate(InDelegate), LastResult(false) {}
	FRoomData(const FRoomData&) = default;
	FRoomData& operator=(const FRoomData&) = default;
	/** A poll answered after its wait ended has no effect. */
	virtual ~FRoomData() override;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("ticketId", TicketId);
		if (Serializer.IsLoading())
		{
			int64 WaitSeconds = 0;
			Serializer.Serialize(TEXT("expectedWait"), WaitSeconds);
			ExpectedWait = FTimespan::FromSeconds(static_cast<double>(FMath::Max<int64>(WaitSeconds, 0)));
			int64 RetrySeconds = 0;
			Serializer.Serialize(TEXT("retryTime"), RetrySeconds);
			RetryTime = FDateTime::UtcNow() + FTimespan::FromSeconds(static_cast<double>(FMath::Clamp<int64>(RetrySeconds, 0, 365LL * 24 * 3600)));
		}
		JSON_SERIALIZE("cookie", Cookie);
		JSON_SERIALIZE("correlationId", CorrelationId);
		JSON_SERIALIZE("roomName", RoomName);
	END_JSON_SERIALIZER
};

/** How a room's client reacts to failed polls. */
struct FRetryConfig : public FJsonSerializable
{
	enum class EFailAction : uint8
	{
		Abort = 0,
		Continue = 1,
	};

	int32 MaxRetryCount = 3;
	FTimespan RetryInterval = FTimespan::FromSeconds(60.0);
	EFailAction FailAction = EFailAction::Abort;
	bool bLoaded = false;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("maxRetryCount", MaxRetryCount);
		if (Serializer.IsLoading())
		{
			int64 IntervalSeconds = 0;
			Serializer.Serialize(TEXT("retryInterval"), IntervalSeconds);
			RetryInterval = FTimespan::FromSeconds(static_cast<double>(FMath::Clamp<int64>(IntervalSeconds, 0, 24 * 3600)));
			FString Action;
			Serializer.Serialize(TEXT("failAction"), Action);
			if (Action.Equals(TEXT("ABORT"), ESearchCase::IgnoreCase))
			{
				FailAction = EFailAction::Abort;
			}
			else if (Action.Equals(TEXT("CONTINUE"), ESearchCase::IgnoreCase))
			{
				FailAction = EFailAction::Continue;
			}
		}
	END_JSON_SERIALIZER
};

class FOnlineWaitingRoomKovo : public FBaseServiceKovo, public TSharedFromThis<FOnlineWaitingRoomKovo, ESPMode::ThreadSafe>
{
public:
	explicit FOnlineWaitingRoomKovo(FOnlineSubsystemKovo* InSubsystem);
	/** Unbinds every poll and configuration fetch in flight before the waits go. */
	virtual ~FOnlineWaitingRoomKovo() override;

	/** 0 when disabled or the room is unknown; an empty room name is the game's room. */
	uint64 BeginWait(const FString& RoomName, const FOnWaitingRoomStatus& Delegate, const FString& SerializedState);
	uint64 BeginWait(const FOnWaitingRoomStatus& Delegate, const FString& SerializedState) { return BeginWait(FString(), Delegate, SerializedState); }
	/** Forgets the wait without calling its delegate. */
	bool CancelWait(uint64 Handle);
	/** The wait's state as condensed JSON, once it holds a ticket; empty otherwise. */
	FString DumpState(uint64 Handle) const;
	/** Registers a room or moves it to another host; waits on a moved room start over. */
	void AddWaitingRoom(const FString& RoomName, const FString& Domain);
	bool WaitingRoomExists(const FString& RoomName) const;
	bool IsEnabled() const { return bEnabled; }
	void SetEnabled(bool bInEnabled) { bEnabled = bInEnabled; }

	/** Game thread, every subsystem tick: sends the polls that are due. */
	virtual void Tick(float DeltaTime);
	/** Keeps the game's own room on the configured domain; a refresh drops the waits on it. */
	virtual void UpdateServiceConfig(bool bInit) override;

protected:
	FString ResolveRoomName(const FString& RoomName) const;
	FString GetRoomBaseUrl(const FString& RoomName) const;
	void IssueRoomRequest(uint64 Handle);
	void IssueRoomRequest_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, uint64 Handle);
	bool RetryRoomRequest(uint64 Handle);
	void QueryRetryConfig(bool bRoomFolder, uint64 Handle);
	void QueryRetryConfig_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, bool bRoomFolder, uint64 Handle);
	/** Ends a wait on its delegate's last call. */
	void Report(uint64 Handle, FWaitingRoomStatus::EStatus Outcome, bool bFinished);

	TMap<FString, FString> WaitingRoomDomains;
	FString WaitingRoomQueryUrl;
	FString WaitingRoomRetryUrl;
	FString RetryConfigUrl;
	TMap<uint64, TSharedPtr<FRoomData>> PendingWaits;
	bool bEnabled = false;
	TMap<FString, FRetryConfig> RetryConfigs;
	/** Configuration fetches in flight, unbound when the service goes. */
	TArray<FHttpRequestPtr> RetryConfigRequests;

	friend class FOnlineWaitingRoomKovoTestAccess;
};

typedef TSharedPtr<FOnlineWaitingRoomKovo, ESPMode::ThreadSafe> FOnlineWaitingRoomKovoPtr;
