// The identity service: login against the backend's OAuth endpoints, the post-login steps, the
// upkeep of user and client tokens, rejected tokens, client authentication, auto-login, logout
// and the backend's auth sessions.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineIdentityInterface.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "BaseServiceKovo.h"
#include "AuthTokenKovo.h"
#include "OnlineIdentityKovoTypes.h"
#include "UserOnlineAccountKovo.h"
#include "XmppConnection.h"

/** The client-credential token of one client id and its last verification. */
struct FClientOnlineAuth
{
	FAuthTokenKovo AuthToken;
	FAuthTokenVerifyKovo AuthTokenVerify;

	FClientOnlineAuth()
	{
		AuthToken.Kind = EAuthTokenKind::Client;
	}
};

/** A login or purchase login in flight. */
struct FPendingLoginKovo
{
	int32 LocalUserNum = 0;
	FOnlineAccountCredentials Credentials;
};

/** A user info or meta data query in flight; bLoginStep when it is a post-login step. */
struct FPendingUserRequestKovo
{
	int32 LocalUserNum = 0;
	FUniqueNetIdString UserId;
	bool bLoginStep = false;
};

struct FPendingPostMetaDataKovo
{
	FUniqueNetIdString UserId;
	FString Key;
	FString Value;
};

struct FPendingExternalAuthKovo
{
	FUniqueNetIdString UserId;
	FAuthExternalCredentialsKovo Credentials;
	bool bLoginStep = false;
};

/** (bWasSuccessful, UserId, Url): the redirect URL on success, the destination unchanged otherwise. */
DECLARE_DELEGATE_ThreeParams(FOnGenerateAuthRedirectUrlComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/, const FString& /*Url*/);

struct FPendingExchangeCodeKovo
{
	FUniqueNetIdString UserId;
	FString DestUrl;
	FOnGenerateAuthRedirectUrlComplete Delegate;
};

struct FPendingCreateAccountKovo
{
	int32 LocalUserNum = 0;
	FCreateAccountInfoKovo CreateAccountInfo;
};

DECLARE_MULTICAST_DELEGATE_FourParams(FOnLoginPurchaseComplete, int32 /*LocalUserNum*/, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/, const FString& /*Error*/);
typedef FOnLoginPurchaseComplete::FDelegate FOnLoginPurchaseCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnGenerateExchangeCodeComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/, const FAuthTokenExchangeCodeKovo& /*ExchangeCode*/, const FString& /*Error*/);
typedef FOnGenerateExchangeCodeComplete::FDelegate FOnGenerateExchangeCodeCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnAuthClientComplete, bool /*bWasSuccessful*/, const FString& /*ClientId*/, const FString& /*Error*/);
typedef FOnAuthClientComplete::FDelegate FOnAuthClientCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnVerifyAuthComplete, bool /*bWasSuccessful*/, const FAuthTokenKovo& /*Token*/, const FAuthTokenVerifyKovo& /*Verify*/, const FString& /*Error*/);
typedef FOnVerifyAuthComplete::FDelegate FOnVerifyAuthCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnRefreshAuthComplete, bool /*bWasSuccessful*/, const FAuthTokenKovo& /*OldToken*/, const FAuthTokenKovo& /*NewToken*/, const FString& /*Error*/);
typedef FOnRefreshAuthComplete::FDelegate FOnRefreshAuthCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_OneParam(FOnAuthPermissionsUpdate, const TSharedRef<FUserOnlineAccountKovo>& /*Account*/);
typedef FOnAuthPermissionsUpdate::FDelegate FOnAuthPermissionsUpdateDelegate;
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnQueryExternalAuthsComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/, const FString& /*Error*/);
typedef FOnQueryExternalAuthsComplete::FDelegate FOnQueryExternalAuthsCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnAddExternalAuthComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/, const FAuthExternalKovo& /*ExternalAuth*/, const FString& /*Error*/);
typedef FOnAddExternalAuthComplete::FDelegate FOnAddExternalAuthCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnRemoveExternalAuthComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/, const FAuthExternalKovo& /*ExternalAuth*/, const FString& /*Error*/);
typedef FOnRemoveExternalAuthComplete::FDelegate FOnRemoveExternalAuthCompleteDelegate;
DECLARE_MULTICAST_DELEGATE_FourParams(FOnCreateAccountComplete, bool /*bWasSuccessful*/, const FUniqueNetId& /*UserId*/, const FOnlineAccountCredentials& /*Credentials*/, const FString& /*Error*/);
typedef FOnCreateAccountComplete::FDelegate FOnCreateAccountCompleteDelegate;

class FOnlineIdentityKovo
	: public IOnlineIdentity
	, public FAccountServiceKovo
	, public TSharedFromThis<FOnlineIdentityKovo, ESPMode::ThreadSafe>
{
public:
	static const TCHAR* const IniSectionNameKovo;

	explicit FOnlineIdentityKovo(FOnlineSubsystemKovo* InSubsystem);
	virtual ~FOnlineIdentityKovo() override;

	// IOnlineIdentity
	/** Grants the user token; the result arrives through the login-complete delegates. */
	virtual bool Login(int32 LocalUserNum, const FOnlineAccountCredentials& AccountCredentials) override;
	virtual bool Logout(int32 LocalUserNum) override;
	/** A client-credential login of the subsystem's own client id, for a server. */
	virtual bool AutoLogin(int32 LocalUserNum) override;
	virtual TSharedPtr<FUserOnlineAccount> GetUserAccount(const FUniqueNetId& UserId) const override;
	virtual TArray<TSharedPtr<FUserOnlineAccount>> GetAllUserAccounts() const override;
	virtual FUniqueNetIdPtr GetUniquePlayerId(int32 LocalUserNum) const override;
	virtual FUniqueNetIdPtr CreateUniquePlayerId(const FString& Str) override;
	virtual FUniqueNetIdPtr CreateUniquePlayerId(uint8* Bytes, int32 Size) override;
	virtual ELoginStatus::Type GetLoginStatus(const FUniqueNetId& UserId) const override;
	virtual ELoginStatus::Type GetLoginStatus(int32 LocalUserNum) const override;
	virtual FString GetPlayerNickname(const FUniqueNetId& UserId) const override;
	virtual FString GetPlayerNickname(int32 LocalUserNum) const override;
	virtual FString GetAuthToken(int32 LocalUserNum) const override;
	virtual void GetUserPrivilege(const FUniqueNetId& UserId, EUserPrivileges::Type Privilege,
		const FOnGetUserPrivilegeCompleteDelegate& Delegate) override;
	virtual FPlatformUserId GetPlatformUserIdFromUniqueNetId(const FUniqueNetId& UniqueNetId) const override;
	virtual FString GetAuthType() const override;

	// Only local user 0 has a list.
	DEFINE_ONLINE_PLAYER_DELEGATE_THREE_PARAM(OnLoginPurchaseComplete, bool, const FUniqueNetId&, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnGenerateExchangeCodeComplete, bool, const FUniqueNetId&, const FAuthTokenExchangeCodeKovo&, const FString&);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnAuthClientComplete, bool, const FString&, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnVerifyAuthComplete, bool, const FAuthTokenKovo&, const FAuthTokenVerifyKovo&, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnRefreshAuthComplete, bool, const FAuthTokenKovo&, const FAuthTokenKovo&, const FString&);
	DEFINE_ONLINE_DELEGATE_ONE_PARAM(OnAuthPermissionsUpdate, const TSharedRef<FUserOnlineAccountKovo>&);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnQueryExternalAuthsComplete, bool, const FUniqueNetId&, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnAddExternalAuthComplete, bool, const FUniqueNetId&, const FAuthExternalKovo&, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnRemoveExternalAuthComplete, bool, const FUniqueNetId&, const FAuthExternalKovo&, const FString&);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnCreateAccountComplete, bool, const FUniqueNetId&, const FOnlineAccountCredentials&, const FString&);

	// FBaseServiceKovo
	/** Cancels every request in flight; accounts, local users and client tokens stay. */
	virtual void PreUnload() override;
	virtual void Shutdown() override;
	/** Reads the token timing settings, multi-login and the XMPP reconnect settings. */
	virtual void UpdateConfiguration() override;
	virtual void HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection) override;
	virtual void HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection) override;

	/** Per-frame token upkeep; called by the subsystem's tick with its measured delta. */
	virtual void Tick(float DeltaTime);

	virtual bool GetLocalUserIdx(const FUniqueNetId& UserId, int32& OutLocalUserNum) const;
	virtual TSharedPtr<FUserOnlineAccountKovo> GetUserAccountKovo(const FUniqueNetId& UserId) const;
	/** A record for a user whose access token the caller already holds (state NotStarted). */
	virtual void AddUserAccount(int32 LocalUserNum, const FString& UserId, const FString& AuthToken);
	/** A record from a token in its JSON form. */
	virtual void AddUserAccount(int32 LocalUserNum, const FString& Json);

	virtual TSharedPtr<FClientOnlineAuth> GetClientAuthTokenKovo(const FString& ClientId) const;
	/** The stored access token of ClientId's client token, whatever its state; empty without one. */
	virtual FString GetClientAuthTokenStr(const FString& ClientId) const;
	/** Starts a client-credentials grant for ClientId; false when one is already in flight. */
	virtual bool AuthClient(const FString& ClientId);
	/** Whether the command line carries credentials that allow an automatic login. */
	virtual bool CanAutoLogin() const;

	/** Refreshes the stored token in place. */
	virtual bool RefreshAuth(FAuthTokenKovo& Token);
	/** The time-out of one refresh or verification of Token, in seconds. */
	static float UpkeepTimeout(const FAuthTokenKovo& Token);
	/** Verifies the stored token in place. */
	virtual bool VerifyAuth(FAuthTokenKovo& Token);

	/** The backend refused a request's token: find it by the request's authorization and re-examine it. */
	virtual void HandleConnectionDenied(const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded, const FKovoQueryResult& Result);
	virtual void HandleInvalidAuth(FAuthTokenKovo& Token);
	/** Whether the request was authorised with one of this identity's user or client tokens. */
	virtual bool IsLocalAuthToken(const FHttpRequestPtr& Request) const;

	/** Account info into the user's account data; as a post-login step it decides the login. */
	bool QueryLoggedInUserInfo(int32 LocalUserNum, const FUniqueNetId& UserId, bool bLoginStep);
	bool QueryLoggedInUserMetaData(int32 LocalUserNum, const FUniqueNetId& UserId, bool bLoginStep);
	/** A newer post of the same key cancels the older one. */
	bool PostLoggedInUserMetaData(const FUniqueNetId& UserId, const FString& Key, const FString& Value);

	/** Ends the local login: kills the sessions of the user's tokens and fires the logout events. */
	bool LogoutInternal(int32 LocalUserNum, const FString& Reason);
	bool KillAuthSessions(FAuthTokenKovo& Token, EAuthTokenKillType::Type KillType);
	/** Ends the one session of Token; sent and forgotten. */
	bool KillAuthSessionById(FAuthTokenKovo& Token);
	bool QueryAuthSessions(FAuthTokenKovo& Token);
	/** Every user and client token with its last verification, at Verbose, never their values. */
	void DumpAuthTokens() const;

	void LoginXmpp(const FUniqueNetId& UserId);
	void LogoutXmpp(const FUniqueNetId& UserId);
	void TryPendingXmppConnectionNow();

	bool QueryExternalAuths(const FUniqueNetId& UserId, bool bLoginStep);
	bool HasValidPurchaseClient() const;
	bool LoginPurchase(int32 LocalUserNum, const FOnlineAccountCredentials& Credentials);
	bool QuerySSODomains(const FUniqueNetId& UserId);

	/** Links another provider's account with that provider's token. */
	bool AddExternalAuth(const FUniqueNetId& UserId, const FOnlineAccountCredentials& Credentials);
	/** Unlinks the provider account of the credentials' type. */
	bool RemoveExternalAuth(const FUniqueNetId& UserId, const FOnlineAccountCredentials& Credentials);
	/** Appends the cached external auths of AuthType (every one for an empty type). */
	void GetExternalAuths(const FUniqueNetId& UserId, const FString& AuthType, TArray<FAuthExternalKovo>& OutExternalAuths) const;
	bool HasExternalAuth(const FUniqueNetId& UserId, const FString& AuthType) const;

	/** A new backend account; the game logs in with the "internal" credentials it reports. */
	bool CreateAccount(int32 LocalUserNum, const FCreateAccountInfoKovo& Info);

	bool GenerateExchangeCode(const FUniqueNetId& UserId);
	/** The web exchange page's URL for DestUrl, only for a destination on a single-sign-on domain unless skipped. */
	bool GenerateAuthRedirectUrl(const FUniqueNetId& UserId, const FString& DestUrl, const FOnGenerateAuthRedirectUrlComplete& Delegate, bool bSkipSSOCheck);

	/** The body itself while "OSS.VerboseIdentityPayloads" is not 0, else "<Payload>". */
	static const FString& GetLoggableIdentityPayload(const FString& Payload);
	/** Remaining lifetimes measured against the server's clock (the response's "Date"). */
	static void ApplyServerTimeToAuthToken(const FString& DateHeader, FAuthTokenKovo& Token);
	static void ApplyServerTimeToAuthTokenVerify(const FString& DateHeader, FAuthTokenVerifyKovo& Verify, double ReferenceExpiresIn);

protected:
	/** A pending request map keyed by the request, held weakly. */
	template <typename ValueType>
	using TPendingRequests = TMap<TWeakPtr<IHttpRequest>, ValueType>;
	/** The same, holding the request until its completion. */
	template <typename ValueType>
	using TOwnedPendingRequests = TMap<FHttpRequestPtr, ValueType>;

	/**
	 * The opening of an identity request's completion: the answer is checked and, when it arrived,
	 * "<Operation> request complete. url=%s code=%d response=%s" is logged at Verbosity (Verbose,
	 * Log or Warning) with the body redacted and the body kept in OutBody. False, with the error
	 * in OutError, when it did not arrive.
	 */
	bool ProcessIdentityResponse(const TCHAR* Operation, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response,
		bool bSucceeded, FKovoQueryResult& Result, FString& OutBody, FString& OutError,
		ELogVerbosity::Type Verbosity = ELogVerbosity::Verbose);
	/** The same with the body read as JSON into OutContent (empty when it is not JSON) in place of its text. */
	bool ProcessIdentityResponse(const TCHAR* Operation, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response,
		bool bSucceeded, FKovoQueryResult& Result, TSharedPtr<FJsonValue>& OutContent, FString& OutError,
		ELogVerbosity::Type Verbosity = ELogVerbosity::Verbose);
	/** "<Operation> request failed. <error>" when there is an error; a set LoggedError is logged in its place. */
	static void LogIdentityRequestFailed(const TCHAR* Operation, const FString& Error, const FString& LoggedError = FString());
	/** The URL and the headers of a JSON request made with the user's Authorization. */
	void SetUserRequestHeaders(FOnlineHttpRequest& Request, const FString& Url, const FString& Authorization) const;

	FString GetUserTokenGrantPayload(const FOnlineAccountCredentials& Credentials) const;

	void Login_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void StartAsyncLoginTasks(int32 LocalUserNum, const FUniqueNetId& UserId);
	void OnXmppLoginChanged(const FXmppUserJid& UserJid, EXmppLoginStatus::Type LoginStatus);
	void OnXmppLoginComplete(const FXmppUserJid& UserJid, bool bWasSuccess, const FString& Error);
	/** Reports one post-login step and ends the login once every step has reported. */
	void SetAsyncLoginStep(const FUniqueNetId& UserId, int32 StepIndex, bool bWasSuccessful, const FString& Error);
	void FinalizeAsyncLoginTasks(const FUniqueNetId& UserId);
	void QueryLoggedInUserInfo_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void QueryLoggedInUserMetaData_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void PostLoggedInUserMetaData_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void RefreshAuth_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void VerifyAuth_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void ClientAuth_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void OnAuthClientCompleteForAutoLogin(bool bWasSuccessful, const FString& ClientId, const FString& Error,
		int32 LocalUserNum, FString AutoLoginClientId, FString PlaceholderAccountId, TSharedRef<FDelegateHandle> Handle);
	void KillAuthSessions_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void QueryAuthSessions_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void QueryExternalAuths_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void AddExternalAuth_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void RemoveExternalAuth_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void LoginPurchase_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void UserPrivilege_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded,
		EUserPrivileges::Type Privilege, FOnGetUserPrivilegeCompleteDelegate Delegate);
	void CreateAccount_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void GenerateExchangeCode_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void QuerySSODomains_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	/** Whether the host of Url is one of SSODomains or below one. */
	bool DoesURLContainSSODomain(const FString& Url) const;

	/** A session request authorised by Token itself; empty when Token has no valid access token. */
	TSharedPtr<FOnlineHttpRequest> CreateSessionRequest(const FAuthTokenKovo& Token, const FString& Path, const TCHAR* Verb);
	/** The account record stored under AccountId (ignoring case); null without one. */
	TSharedPtr<FUserOnlineAccountKovo> FindAccount(const FString& AccountId) const;
	bool IsClientAuthPending(const FString& ClientId) const;

	float ReconnectXmppTimer = -1.0f;
	float ReconnectXmppRetryTime = 30.0f;

	FString VerifyTokenUrl;
	FString GrantTokenUrl;
	FString ExchangeTokenUrl;
	FString KillSessionsUrl;
	FString QuerySessionsUrl;
	FString QueryUserInfoUrl;
	FString QueryOrPostUserMetaDataUrl;
	FString QueryBuildVersionUrl;
	FString QuerySSODomainsUrl;
	FString QueryExternalAuthsUrl;
	FString AddExternalAuthsUrl;
	FString RemoveExternalAuthsUrl;
	FString CreateAccountUrl;
	FString ExchangeRedirectUrl;

	bool bAllowMultiLogin = false;
	bool bShouldReconnectXmpp = false;

	/** Account id text -> record; keys ignore case. */
	TMap<FString, TSharedRef<FUserOnlineAccountKovo>> UserAccounts;
	// Scratch list of Tick, kept so that its storage is reused from frame to frame.
	TArray<TSharedRef<FUserOnlineAccountKovo>> TickAccounts;
	/** Local user number -> user id. */
	TMap<int32, FUniqueNetIdPtr> LocalUsers;
	/** Client id -> client token; keys ignore case. */
	TMap<FString, TSharedRef<FClientOnlineAuth>> ClientAuths;

	TPendingRequests<FPendingLoginKovo> PendingLoginRequests;
	TPendingRequests<FString> PendingClientAuthRequests;
	TPendingRequests<FPendingUserRequestKovo> PendingUserInfoRequests;
	TPendingRequests<FUniqueNetIdString> PendingPrivilegeRequests;
	TPendingRequests<FPendingUserRequestKovo> PendingUserMetaDataRequests;
	TPendingRequests<FPendingPostMetaDataKovo> PendingPostMetaDataRequests;
	TPendingRequests<FUniqueNetIdString> PendingSSODomainRequests;
	TPendingRequests<FPendingExternalAuthKovo> PendingExternalAuthRequests;
	/** Verifications, and refreshes of user tokens: the token as it stood when the request was made. */
	TPendingRequests<FAuthTokenKovo> PendingVerifyRequests;
	/** Refreshes of client tokens. */
	TPendingRequests<FAuthTokenKovo> PendingRefreshRequests;
	TOwnedPendingRequests<FPendingExchangeCodeKovo> PendingExchangeCodeRequests;
	TOwnedPendingRequests<FPendingCreateAccountKovo> PendingCreateAccountRequests;

	/** User id text -> the post-login steps of the login that is finishing. */
	TMap<FString, FAsyncLoginSteps> AsyncLoginTasks;

	/** What a login of an account that was logged in already replaced, until its steps succeed. */
	struct FPreviousLoginKovo
	{
		FUserOnlineAccountKovo Record;
		/** Who the login's local user number belonged to before. */
		FUniqueNetIdPtr LocalUserAtLoginSlot;
	};
	TMap<FString, FPreviousLoginKovo> PreviousLogins;

	/** Whether this process is a server, which alone may log in with its client credentials. */
	bool IsServerProcess() const;
	/** Whether Held is still the grant that a request was made about. */
	static bool IsSameGrant(const FAuthTokenKovo& Held, const FAuthTokenKovo& Asked);
	TArray<FString> SSODomains;

	FDelegateHandle AutoLoginDelegateHandle;
	FDelegateHandle XmppLoginChangedHandle;
	FDelegateHandle XmppLoginCompleteHandle;
	bool bXmppLoginRequested = false;

	friend class FOnlineIdentityKovoTestAccess;
};
