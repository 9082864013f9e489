// The asynchronous session tasks: one matchmaking request each. Made and finished on the game
// thread; Initialize (which only builds and queues the request) runs on the task thread.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "HAL/ConsoleManager.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/OnlineSessionInterface.h"
#include "KovoQueryResult.h"
#include "OnlineAsyncTaskManager.h"
#include "OnlineSessionInterfaceKovo.h"

#include <condition_variable>
#include <mutex>

class FOnlineSubsystemKovo;

/**
 * Between a session request and its task. A request that the queue refuses is cancelled there and
 * completes on a later tick, when its task has already ended; a request may also complete after
 * its task was deleted (shut-down). The gate lets a completion through only when the request was
 * queued and the task is still there.
 */
class FSessionRequestGate
{
public:
	explicit FSessionRequestGate(const FHttpRequestCompleteDelegate& InOnComplete) : OnComplete(InOnComplete) {}

	/** Task thread, right after the request was handed to the queue. */
	void Decide(bool bQueued);
	/** The task is going away. */
	void Detach();
	/** Game thread: the request's completion. Waits for Decide, which follows the queueing at once. */
	void Complete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);

private:
	enum class EState : uint8
	{
		Undecided,
		Queued,
		Refused,
	};

	std::recursive_mutex Mutex;
	std::condition_variable_any Decided;
	EState State = EState::Undecided;
	FHttpRequestCompleteDelegate OnComplete;
};

/** The value put into a path parameter: percent-encoded, so that it stays one path segment. */
FString EncodeSessionUrlParameter(const FString& Value);

/** The base of the ten tasks that act on one named session. */
class FOnlineAsyncTaskKovoSessionBase : public FOnlineAsyncTaskBasic<FOnlineSubsystemKovo>
{
public:
	FOnlineAsyncTaskKovoSessionBase(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, bool bInOwnsSession, bool bInTrackPendingOperation);
	virtual ~FOnlineAsyncTaskKovoSessionBase() override;

	/** Takes the pending operation off the session; a success counts as a heartbeat. */
	virtual void Finalize() override;
	/** Reports the connection status the answer implied. */
	virtual void TriggerDelegates() override;
	/** The status to keep after an HTTP 400 answer. */
	virtual EOnlineServerConnectionStatus::Type GetStatusForBadRequest(const FKovoQueryResult& Result);

protected:
	FOnlineSessionKovoPtr GetSessionInterface() const;
	/** The base URL, then the template with "`id" replaced by the encoded session id. */
	FString MakeUrl(const FString& Template) const;
	/** Task thread: queues the request; false (and the task complete) when it was not started. */
	bool SendRequest(const FString& Url, const FString& Verb, const FString& Content);
	/** Game thread: whether the answer succeeded; else OutError and perhaps ConnectionStatus are set. */
	bool CheckResponse(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, FString& OutError);
	/** The owner prefix of ToString: "" when hosted here, "[client]" otherwise. */
	const TCHAR* OwnerText() const { return bOwnsSession ? TEXT("") : TEXT("[client]"); }

	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) = 0;

	FName SessionName;
	FString SessionId;
	int32 RequestingPlayerNum = INDEX_NONE;
	/** The user at RequestingPlayerNum, looked up on the game thread when the task was made. */
	FUniqueNetIdPtr RequestingUserId;
	bool bOwnsSession = false;
	bool bTrackPendingOperation = false;
	EOnlineServerConnectionStatus::Type ConnectionStatus = EOnlineServerConnectionStatus::Normal;
	TSharedRef<FSessionRequestGate> RequestGate;
};

class FOnlineAsyncTaskKovoCreateSession : public FOnlineAsyncTaskKovoSessionBase
{
public:
	FOnlineAsyncTaskKovoCreateSession(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, const FString& InRequestJson);
	virtual FString ToString() const override;
	virtual void Initialize() override;
	virtual void Finalize() override;
	virtual void TriggerDelegates() override;

protected:
	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) override;
	FString RequestJson;
	TSharedPtr<FJsonObject> ResponseJson;
};

class FOnlineAsyncTaskKovoUpdateSession : public FOnlineAsyncTaskKovoSessionBase
{
public:
	FOnlineAsyncTaskKovoUpdateSession(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, bool bInOwnsSession, bool bInTrackPendingOperation,
		const FString& InRequestJson);
	virtual FString ToString() const override;
	virtual void Initialize() override;
	virtual void Finalize() override;
	virtual void TriggerDelegates() override;

protected:
	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) override;
	FString RequestJson;
	TSharedPtr<FJsonObject> ResponseJson;
};

class FOnlineAsyncTaskKovoStartSession : public FOnlineAsyncTaskKovoSessionBase
{
public:
	FOnlineAsyncTaskKovoStartSession(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, bool bInOwnsSession);
	virtual FString ToString() const override;
	virtual void Initialize() override;
	virtual void Finalize() override;
	virtual void TriggerDelegates() override;

protected:
	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) override;
};

class FOnlineAsyncTaskKovoEndSession : public FOnlineAsyncTaskKovoSessionBase
{
public:
	FOnlineAsyncTaskKovoEndSession(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, bool bInOwnsSession);
	virtual FString ToString() const override;
	virtual void Initialize() override;
	virtual void Finalize() override;
	virtual void TriggerDelegates() override;

protected:
	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) override;
};

class FOnlineAsyncTaskKovoDestroySession : public FOnlineAsyncTaskKovoSessionBase
{
public:
	FOnlineAsyncTaskKovoDestroySession(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, bool bInOwnsSession,
		const FOnDestroySessionCompleteDelegate& InCompletionDelegate);
	virtual FString ToString() const override;
	virtual void Initialize() override;
	virtual void Finalize() override;
	virtual void TriggerDelegates() override;

protected:
	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) override;
	FOnDestroySessionCompleteDelegate CompletionDelegate;
};

class FOnlineAsyncTaskKovoUpdateSessionHeartbeat : public FOnlineAsyncTaskKovoSessionBase
{
public:
	FOnlineAsyncTaskKovoUpdateSessionHeartbeat(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session);
	virtual FString ToString() const override;
	virtual void Initialize() override;
	virtual void Finalize() override;

protected:
	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) override;
};

class FOnlineAsyncTaskKovoRegisterPlayers : public FOnlineAsyncTaskKovoSessionBase
{
public:
	FOnlineAsyncTaskKovoRegisterPlayers(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, const FUniqueNetIdRefList& InPlayers,
		bool bInWasInvited, bool bInOwnsSession);
	virtual FString ToString() const override;
	virtual void Initialize() override;
	virtual void Finalize() override;
	virtual void TriggerDelegates() override;
	/** The service's "too few players" answer fails the registration; the status stays Normal. */
	virtual EOnlineServerConnectionStatus::Type GetStatusForBadRequest(const FKovoQueryResult& Result) override;

protected:
	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) override;
	FUniqueNetIdRefList Players;
	TSharedPtr<FJsonObject> ResponseJson;
	bool bWasInvited = false;
};

class FOnlineAsyncTaskKovoUnregisterPlayers : public FOnlineAsyncTaskKovoSessionBase
{
public:
	FOnlineAsyncTaskKovoUnregisterPlayers(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, const FUniqueNetIdRefList& InPlayers,
		bool bInOwnsSession);
	virtual FString ToString() const override;
	virtual void Initialize() override;
	virtual void Finalize() override;
	virtual void TriggerDelegates() override;

protected:
	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) override;
	FUniqueNetIdRefList Players;
	TSharedPtr<FJsonObject> ResponseJson;
};


/** The base of the search and look-up tasks: no named session, no pending operation, no status. */
class FOnlineAsyncTaskKovoSessionSearchBase : public FOnlineAsyncTaskBasic<FOnlineSubsystemKovo>
{
public:
	FOnlineAsyncTaskKovoSessionSearchBase(FOnlineSubsystemKovo* InSubsystem, int32 InLocalUserNum);
	virtual ~FOnlineAsyncTaskKovoSessionSearchBase() override;

protected:
	FOnlineSessionKovoPtr GetSessionInterface() const;
	/** Task thread: queues a GET without body; false (and the task complete) when it was not started. */
	bool SendRequest(const FString& Url, const FString& Verb, const FString& Content);
	/**
	 * Game thread: the look-ups' own check of an answer (status and JSON syntax only). OutText is the
	 * body; true when the status is 200 to 206; OutError is set otherwise.
	 */
	bool CheckLookupResponse(FHttpResponsePtr Response, bool bSucceeded, FString& OutText, FString& OutError) const;
	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) = 0;

	int32 LocalUserNum = 0;
	FUniqueNetIdPtr RequestingUserId;
	TSharedRef<FSessionRequestGate> RequestGate;
};

class FOnlineAsyncTaskKovoFindSession : public FOnlineAsyncTaskKovoSessionSearchBase
{
public:
	FOnlineAsyncTaskKovoFindSession(FOnlineSubsystemKovo* InSubsystem, int32 InSearchingPlayerNum, const FString& InPayload, uint32 InSearchId,
		const TSharedRef<FOnlineSessionSearch>& InSearchSettings);
	virtual FString ToString() const override;
	virtual void Initialize() override;
	virtual void Finalize() override;
	virtual void TriggerDelegates() override;

protected:
	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) override;
	FString Payload;
	uint32 SearchId = 0;
	TSharedRef<FOnlineSessionSearch> SearchSettings;
	TArray<TSharedPtr<FJsonValue>> JsonResults;
};

class FOnlineAsyncTaskKovoFindSingleSession : public FOnlineAsyncTaskKovoSessionSearchBase
{
public:
	FOnlineAsyncTaskKovoFindSingleSession(FOnlineSubsystemKovo* InSubsystem, int32 InLocalUserNum, const FUniqueNetId& InSessionId,
		const TSharedRef<FOnlineSessionSearch>& InSearchSettings, const FOnSingleSessionResultCompleteDelegate& InCompletionDelegate);
	virtual FString ToString() const override;
	virtual void Initialize() override;
	virtual void Finalize() override;
	virtual void TriggerDelegates() override;

protected:
	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) override;
	FUniqueNetIdString SessionId;
	TSharedRef<FOnlineSessionSearch> SearchSettings;
	TSharedPtr<FJsonObject> ResponseJson;
	FOnSingleSessionResultCompleteDelegate CompletionDelegate;
};

class FOnlineAsyncTaskKovoFindFriendSession : public FOnlineAsyncTaskKovoSessionSearchBase
{
public:
	FOnlineAsyncTaskKovoFindFriendSession(FOnlineSubsystemKovo* InSubsystem, int32 InLocalUserNum, const FUniqueNetId& InFriendId,
		const TSharedRef<FOnlineSessionSearch>& InSearchSettings);
	virtual FString ToString() const override;
	virtual void Initialize() override;
	virtual void Finalize() override;
	virtual void TriggerDelegates() override;

protected:
	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) override;
	FUniqueNetIdString FriendId;
	TSharedRef<FOnlineSessionSearch> SearchSettings;
	TArray<TSharedPtr<FJsonValue>> JsonResults;
	int32 BestSessionIdx = INDEX_NONE;
};

class FOnlineAsyncTaskKovoJoinSession : public FOnlineAsyncTaskKovoSessionBase
{
public:
	FOnlineAsyncTaskKovoJoinSession(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, const FString& InAccountId);
	virtual FString ToString() const override;
	virtual void Initialize() override;
	virtual void Finalize() override;
	virtual void TriggerDelegates() override;

protected:
	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) override;
	FString AccountId;
};

class FOnlineAsyncTaskKovoInviteToSession : public FOnlineAsyncTaskKovoSessionBase
{
public:
	FOnlineAsyncTaskKovoInviteToSession(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, const FString& InInviterId,
		const TArray<FString>& InFriendIds);
	virtual FString ToString() const override;
	virtual void Initialize() override;
	virtual void Finalize() override;

protected:
	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) override;
	FString InviterId;
	TArray<FString> FriendIds;
};

/** {"publicPlayers":[...],"privatePlayers":[...]} */
FString MakeRegisterPlayersJson(const TArray<FString>& PublicIds, const TArray<FString>& PrivateIds);
/** [...] */
FString MakeUnregisterPlayersJson(const TArray<FString>& Ids);
