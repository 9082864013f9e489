// The identity service: local users, their accounts and tokens, and the client tokens.
// Token grants, refresh, verification and the rest of the login road are not built yet: those
// operations refuse with a "not implemented" warning.
#pragma once

#include "CoreMinimal.h"
#include "Interfaces/OnlineIdentityInterface.h"
#include "BaseServiceKovo.h"
#include "AuthTokenKovo.h"

/** The account record of one logged-in user, with its tokens. */
class FUserOnlineAccountKovo : public FUserOnlineAccount
{
public:
	explicit FUserOnlineAccountKovo(const FString& InAccountId = FString());
	virtual ~FUserOnlineAccountKovo() = default;

	// FOnlineUser / FUserOnlineAccount
	virtual FUniqueNetIdRef GetUserId() const override { return UserId; }
	virtual FString GetRealName() const override;
	virtual FString GetDisplayName(const FString& Platform = FString()) const override;
	virtual bool GetUserAttribute(const FString& AttrName, FString& OutAttrValue) const override;
	virtual FString GetAccessToken() const override { return UserToken.AccessToken; }
	virtual bool GetAuthAttribute(const FString& AttrName, FString& OutAttrValue) const override;
	virtual bool SetUserAttribute(const FString& AttrName, const FString& AttrValue) override;

	virtual bool HasPermission(const FString& Permission) const;

	bool GetAccountData(const FString& Key, FString& OutValue) const;
	/** False, and nothing stored, when the value is already there ignoring case. */
	bool SetAccountData(const FString& Key, const FString& Value);
	FString GetDravikAccountId() const { return UserId->ToString(); }

	FUniqueNetIdRef UserId;
	bool bHeadless = false;
	TMap<FString, FString> AccountData;
	FAuthTokenKovo UserToken;
	FAuthTokenKovo PurchaseToken;
	FAuthTokenVerifyKovo UserTokenVerify;
	FString LastLoginTime;
	FOnlineAccountCredentials LoginCredentials;
};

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
	virtual bool Login(int32 LocalUserNum, const FOnlineAccountCredentials& AccountCredentials) override;
	virtual bool Logout(int32 LocalUserNum) override;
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

	// FBaseServiceKovo
	virtual void PreUnload() override;
	virtual void Shutdown() override;
	virtual void UpdateConfiguration() override;
	virtual void HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection) override;
	virtual void HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection) override;

	/** Per-frame token upkeep; called by the subsystem's tick with its measured delta. */
	virtual void Tick(float DeltaTime);

	virtual bool GetLocalUserIdx(const FUniqueNetId& UserId, int32& OutLocalUserNum) const;
	virtual TSharedPtr<FUserOnlineAccountKovo> GetUserAccountKovo(const FUniqueNetId& UserId) const;
	/** A record for a user whose access token the caller already holds (state NotStarted). */
	virtual void AddUserAccount(int32 LocalUserNum, const FString& UserId, const FString& AuthToken);

	virtual TSharedPtr<FClientOnlineAuth> GetClientAuthTokenKovo(const FString& ClientId) const;
	/** The stored access token of ClientId's client token, whatever its state; empty without one. */
	virtual FString GetClientAuthTokenStr(const FString& ClientId) const;
	/** Starts a client-credentials grant for ClientId. */
	virtual bool AuthClient(const FString& ClientId);
	/** Refreshes the stored token in place. */
	virtual bool RefreshAuth(FAuthTokenKovo& Token);
	/** Verifies the stored token in place. */
	virtual bool VerifyAuth(FAuthTokenKovo& Token);

	/** The backend refused a request's token: find it by the request's authorization and re-examine it. */
	virtual void HandleConnectionDenied(const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded, const FKovoQueryResult& Result);
	virtual void HandleInvalidAuth(FAuthTokenKovo& Token);
	/** Whether the request was authorised with one of this identity's user or client tokens. */
	virtual bool IsLocalAuthToken(const FHttpRequestPtr& Request) const;

protected:
	/** Account id text -> record; keys ignore case. */
	TMap<FString, TSharedRef<FUserOnlineAccountKovo>> UserAccounts;
	/** Local user number -> user id. */
	TMap<int32, FUniqueNetIdPtr> LocalUsers;
	/** Client id -> client token; keys ignore case. */
	TMap<FString, TSharedRef<FClientOnlineAuth>> ClientAuths;
};

