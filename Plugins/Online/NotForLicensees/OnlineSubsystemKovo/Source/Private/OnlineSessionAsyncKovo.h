// The asynchronous session tasks: one matchmaking request each. Made and finished on the game
// thread; Initialize (which only builds and queues the request) runs on the task thread, from the
// service configuration copied when the task was made.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "HAL/ConsoleManager.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/OnlineSessionInterface.h"
#include "KovoQueryResult.h"
#include "OnlineAsyncTaskManager.h"
#include "OnlineSessionInterfaceKovo.h"
#include "OnlineSessionJsonKovo.h"

#include <condition_variable>
#include <memory>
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

/** Reads a passed answer: its body as JSON (empty when it is no JSON) and whether the body is empty; false refuses it. */
using FSessionAnswerReader = TFunction<bool(const TSharedPtr<FJsonValue>& Content, bool bEmptyBody)>;

/** The names a session request's completion is counted and logged under. */
struct FSessionRequestText
{
	/** The name the request is tracked under; nullptr when it is not tracked. */
	const TCHAR* Track = nullptr;
	/** "<Complete> request complete. url=%s code=%d response=%s", at CompleteVerbosity. */
	const TCHAR* Complete = nullptr;
	/** "<Failed> request failed. <error>", a warning. */
	const TCHAR* Failed = nullptr;
	ELogVerbosity::Type CompleteVerbosity = ELogVerbosity::Verbose;
};

/** What every session task has: one request for a local user, behind its gate. */
class FOnlineAsyncTaskKovoSessionRequest : public FOnlineAsyncTaskBasic<FOnlineSubsystemKovo>
{
public:
	FOnlineAsyncTaskKovoSessionRequest(FOnlineSubsystemKovo* InSubsystem, int32 InLocalUserNum);
	virtual ~FOnlineAsyncTaskKovoSessionRequest() override;

protected:
	FOnlineSessionKovoPtr GetSessionInterface() const;
	/**
	 * Task thread: queues the request; false (and the task complete) when it was not started.
	 * ReadOffGameThread, when given, sets the request's reader before it is queued.
	 */
	bool SendRequest(const FString& Url, const FString& Verb, const FString& Content,
		const TFunction<void(IHttpRequest&)>& ReadOffGameThread = TFunction<void(IHttpRequest&)>());
	/**
	 * Game thread: the end of a completion whose answer passed its check (bAnswered) or failed it
	 * (Error). A passed answer is logged and succeeds when Accept, if any, takes its body read as
	 * JSON (Content, empty when it is no JSON); a failure is logged. The task is then complete.
	 */
	void FinishRequest(bool bAnswered, FHttpRequestPtr Request, FHttpResponsePtr Response, const TSharedPtr<FJsonValue>& Content, FString Error,
		const FSessionRequestText& Text, const FSessionAnswerReader& Accept);
	virtual void OnHttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded) = 0;

	/** The session service as configured when the task was made: URLs, user agent, retry settings. */
	const FBaseServiceKovo& GetServiceConfig() const;

	int32 LocalUserNum = 0;
	/** The user at LocalUserNum, looked up on the game thread when the task was made. */
	FUniqueNetIdPtr RequestingUserId;
	TSharedRef<FSessionRequestGate> RequestGate;

private:
	/**
	 * A copy of the session service taken on the game thread when the task was made. The game
	 * thread may reconfigure the service while the task waits its turn; the task thread reads
	 * nothing of the live service's configuration.
	 */
	std::unique_ptr<const FGameServiceKovo> ServiceConfig;
};

/** The base of the ten tasks that act on one named session. */
class FOnlineAsyncTaskKovoSessionBase : public FOnlineAsyncTaskKovoSessionRequest
{
public:
	FOnlineAsyncTaskKovoSessionBase(FOnlineSubsystemKovo* InSubsystem, FNamedOnlineSessionKovo& Session, bool bInOwnsSession, bool bInTrackPendingOperation);

	/** Takes the pending operation off the session; a success counts as a heartbeat. */
	virtual void Finalize() override;
	/** Reports the connection status the answer implied. */
	virtual void TriggerDelegates() override;
	/** The status to keep after an HTTP 400 answer. */
	virtual EOnlineServerConnectionStatus::Type GetStatusForBadRequest(const FKovoQueryResult& Result);

protected:
	/** The base URL, then the template with "`id" replaced by the encoded session id. */
	FString MakeUrl(const FString& Template) const;
	/**
	 * Task thread, before a request on the session's id is built: a task queued while the session
	 * was being created takes the id the create received. False, logged and the task complete
	 * (failed) when that create received none: there is no session to reach.
	 */
	bool TakeCreatedSessionId(const TCHAR* Operation);
	/**
	 * Game thread: whether the answer succeeded; else OutError and perhaps ConnectionStatus are set.
	 * OutContent, when given, receives a passed answer's body read as JSON.
	 */
	bool CheckResponse(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, FString& OutError, TSharedPtr<FJsonValue>* OutContent = nullptr);
	/** Game thread: tracks, checks (CheckResponse) and finishes a completion; see FinishRequest. */
	void CompleteRequest(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, const FSessionRequestText& Text,
		const FSessionAnswerReader& Accept = nullptr);
	/** Game thread: the task's session; nullptr, logged and the task failed, when it is gone. */
	FNamedOnlineSessionKovo* FindSessionToFinalize();
	/** The owner prefix of ToString: "" when hosted here, "[client]" otherwise. */
	const TCHAR* OwnerText() const { return bOwnsSession ? TEXT("") : TEXT("[client]"); }

	FName SessionName;
	FString SessionId;
	/** The session's create, when it was under way as this task was made; see TakeCreatedSessionId. */
	TSharedPtr<FSessionCreateOutcome, ESPMode::ThreadSafe> PendingCreate;
	bool bOwnsSession = false;
	bool bTrackPendingOperation = false;
	EOnlineServerConnectionStatus::Type ConnectionStatus = EOnlineServerConnectionStatus::Normal;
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


/** What a search's answer is read with: its results' context, taken when the search was made. */
struct FSessionSearchAnswerContext : public IHttpResponseReadContext
{
	OnlineSessionJsonKovo::FSearchResultReadContext Results;
};

/** A search's answer read into results (FOnlineAsyncTaskKovoSessionSearchBase::TakeListRecords). */
struct FSessionSearchRecords
{
	/** Only an array is a list of sessions. */
	bool bIsList = false;
	/** Every element of the list, sessions or not, as the log counts them. */
	int32 NumElements = 0;
	/** The usable results, in the list's order. */
	TArray<FOnlineSessionSearchResult> Results;
	/** What reading them logs, in order, for the completion to write where the results are taken in. */
	TArray<OnlineSessionJsonKovo::FReadLine> Lines;
};

/** The base of the search and look-up tasks: no named session, no pending operation, no status. */
class FOnlineAsyncTaskKovoSessionSearchBase : public FOnlineAsyncTaskKovoSessionRequest
{
public:
	/** Game thread: the results' context is taken from Search now. */
	FOnlineAsyncTaskKovoSessionSearchBase(FOnlineSubsystemKovo* InSubsystem, int32 InLocalUserNum, const FOnlineSessionSearch& Search);

protected:
	/** Task thread: SendRequest for an answer that lists sessions, read into results off the game thread when it is big. */
	bool SendListRequest(const FString& Url, const FString& Verb, const FString& Content);
	/** Game thread, in the completion: the results of SendListRequest's answer, read off the game thread or now. */
	FSessionSearchRecords TakeListRecords(const FHttpResponsePtr& Response, const TSharedPtr<FJsonValue>& Content) const;
	/** Game thread: writes Records' lines and appends their results to Search. */
	static void TakeResultsInto(FSessionSearchRecords& Records, FOnlineSessionSearch& Search);

	/**
	 * Game thread: the look-ups' own check of an answer (its status only): true when the status is
	 * 200 to 206; OutError is set otherwise.
	 */
	bool CheckLookupResponse(FHttpResponsePtr Response, bool bSucceeded, FString& OutError) const;
	/** Game thread: tracks, checks (CheckLookupResponse) and finishes a completion; see FinishRequest. */
	void CompleteLookup(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, const FSessionRequestText& Text,
		const FSessionAnswerReader& Accept);

	/** Copies taken on the game thread when the task was made: no reading looks at the game's state. */
	TSharedRef<const FSessionSearchAnswerContext, ESPMode::ThreadSafe> ReadContext;
	/** The size in force when the task was made, from which an answer is read off the game thread. */
	int32 ReadMinBytes = 0;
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
	FSessionSearchRecords Records;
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
	FSessionSearchRecords Records;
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
