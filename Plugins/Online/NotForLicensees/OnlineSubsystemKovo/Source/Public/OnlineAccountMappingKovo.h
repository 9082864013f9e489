// External accounts of a user, user ids by display name, and mappings of external ids and
// external display names to backend users.
#pragma once

#include "CoreMinimal.h"
#include "OnlineDelegateMacros.h"
#include "Interfaces/OnlineUserInterface.h"
#include "Serialization/JsonSerializerMacros.h"
#include "BaseServiceKovo.h"

/** An account of an external platform linked to a backend account. */
struct FExternalOnlineAccount
{
	FString AuthType;
	FString ExternalId;
	/** Proves the account when it is added; never cached or reported. */
	FString ExternalAuthToken;

	FExternalOnlineAccount() = default;
	FExternalOnlineAccount(const FString& InAuthType, const FString& InExternalId, const FString& InExternalAuthToken = FString())
		: AuthType(InAuthType), ExternalId(InExternalId), ExternalAuthToken(InExternalAuthToken)
	{
	}

	/** Same platform and id, ignoring letter case; the token takes no part. */
	bool operator==(const FExternalOnlineAccount& Other) const
	{
		return AuthType.Equals(Other.AuthType, ESearchCase::IgnoreCase) && ExternalId.Equals(Other.ExternalId, ESearchCase::IgnoreCase);
	}
	bool operator!=(const FExternalOnlineAccount& Other) const { return !(*this == Other); }

	/** The record without its token, as it may be kept and handed to listeners. */
	FExternalOnlineAccount WithoutToken() const { return FExternalOnlineAccount(AuthType, ExternalId); }
};

/** The body of adding an external account. */
struct FAddExternalAccountRequestKovo : public FJsonSerializable
{
	FString AuthType;
	FString ExternalAuthToken;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("authType", AuthType);
		JSON_SERIALIZE("externalAuthToken", ExternalAuthToken);
	END_JSON_SERIALIZER
};

struct FExternalIdLookupRequestKovo : public FJsonSerializable
{
	FString AuthType;
	TArray<FString> Ids;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("authType", AuthType);
		JSON_SERIALIZE_ARRAY("ids", Ids);
	END_JSON_SERIALIZER
};

struct FExternalDisplayNameLookupRequestKovo : public FJsonSerializable
{
	FString AuthType;
	TArray<FString> DisplayNames;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("authType", AuthType);
		JSON_SERIALIZE_ARRAY("displayNames", DisplayNames);
	END_JSON_SERIALIZER
};

/** (bWasSuccessful, UserId, Account, Error) */
DECLARE_MULTICAST_DELEGATE_FourParams(FOnAddExternalAccountComplete, bool, const FUniqueNetId&, const FExternalOnlineAccount&, const FString&);
typedef FOnAddExternalAccountComplete::FDelegate FOnAddExternalAccountCompleteDelegate;
/** (bWasSuccessful, UserId, Account, Error) */
DECLARE_MULTICAST_DELEGATE_FourParams(FOnRemoveExternalAccountComplete, bool, const FUniqueNetId&, const FExternalOnlineAccount&, const FString&);
typedef FOnRemoveExternalAccountComplete::FDelegate FOnRemoveExternalAccountCompleteDelegate;
/** (bWasSuccessful, UserId, Error) */
DECLARE_MULTICAST_DELEGATE_ThreeParams(FOnQueryExternalAccountsComplete, bool, const FUniqueNetId&, const FString&);
typedef FOnQueryExternalAccountsComplete::FDelegate FOnQueryExternalAccountsCompleteDelegate;
/** (bWasSuccessful, requesting UserId, DisplayName, FoundUserId, Error) */
DECLARE_MULTICAST_DELEGATE_FiveParams(FOnQueryUserIdFromDisplayNameComplete, bool, const FUniqueNetId&, const FString&, const FUniqueNetId&, const FString&);
typedef FOnQueryUserIdFromDisplayNameComplete::FDelegate FOnQueryUserIdFromDisplayNameCompleteDelegate;

typedef IOnlineUser::FOnQueryExternalIdMappingsComplete FOnQueryExternalIdMappingsComplete;

class FOnlineAccountMappingKovo : public FAccountServiceKovo
{
public:
	explicit FOnlineAccountMappingKovo(FOnlineSubsystemKovo* InSubsystem);
	/** Outstanding requests keep running, but their completions no longer reach this service. */
	virtual ~FOnlineAccountMappingKovo() override;

	/** Links the account to the user by its platform's token. */
	virtual bool AddExternalAccount(const FUniqueNetId& UserId, const FExternalOnlineAccount& Account);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnAddExternalAccountComplete, bool, const FUniqueNetId&, const FExternalOnlineAccount&, const FString&);
	/** Unlinks the user's accounts of the account's auth type. */
	virtual bool RemoveExternalAccount(const FUniqueNetId& UserId, const FExternalOnlineAccount& Account);
	DEFINE_ONLINE_DELEGATE_FOUR_PARAM(OnRemoveExternalAccountComplete, bool, const FUniqueNetId&, const FExternalOnlineAccount&, const FString&);
	/** All the user's external accounts, or those of one auth type. */
	virtual bool QueryExternalAccounts(const FUniqueNetId& UserId, const FString& AuthType);
	DEFINE_ONLINE_DELEGATE_THREE_PARAM(OnQueryExternalAccountsComplete, bool, const FUniqueNetId&, const FString&);
	/** The cached accounts of the user; false (OutAccounts untouched) when none were cached. */
	virtual bool GetExternalAccounts(const FUniqueNetId& UserId, TArray<FExternalOnlineAccount>& OutAccounts) const;
	virtual bool QueryUserIdFromDisplayName(const FUniqueNetId& UserId, const FString& DisplayName);
	DEFINE_ONLINE_DELEGATE_FIVE_PARAM(OnQueryUserIdFromDisplayNameComplete, bool, const FUniqueNetId&, const FString&, const FUniqueNetId&, const FString&);

	/** Up to 100 texts per request; the delegate fires once, when the last request completed. */
	bool QueryExternalIdMappings(const FUniqueNetId& UserId, const FExternalIdQueryOptions& QueryOptions, const TArray<FString>& ExternalIds,
		const FOnQueryExternalIdMappingsComplete& Delegate);
	/** One entry per text, empty where nothing is cached. */
	void GetExternalIdMappings(const FExternalIdQueryOptions& QueryOptions, const TArray<FString>& ExternalIds, TArray<FUniqueNetIdPtr>& OutIds);
	/** For a display name of several users, the one cached last. */
	FUniqueNetIdPtr GetExternalIdMapping(const FExternalIdQueryOptions& QueryOptions, const FString& ExternalId);

protected:
	struct FPendingExternalAccountRequest
	{
		TSharedRef<IHttpRequest> Request;
		FStringNetId UserId;
		/** Without its token: the token went into the request body and nowhere else. */
		FExternalOnlineAccount Account;
		/** Where UserId was logged in when asking (INDEX_NONE: no local user): the answer is for that login only. */
		int32 LocalUserNum = INDEX_NONE;
	};
	struct FPendingDisplayNameQuery
	{
		TSharedRef<IHttpRequest> Request;
		FStringNetId UserId;
		FString DisplayName;
	};
	struct FPendingExternalIdMappings
	{
		int32 QueryId = 0;
		FStringNetId UserId;
		FExternalIdQueryOptions QueryOptions;
		TArray<FString> ExternalIds;
		FOnQueryExternalIdMappingsComplete CompletionDelegate;
		/** Accepted by the subsystem and not completed yet. */
		TArray<TSharedRef<IHttpRequest>> HttpRequests;
		/** The first failed request's error: a query with a failed part is a failed query. */
		FString FirstError;
	};

	enum class EExternalAccountOp
	{
		Add,
		Remove,
		Query
	};

	/** Where external auths are added and removed: the account service, at identity's base URL (this service's without identity). */
	FString GetExternalAuthsBaseUrl() const;
	bool StartExternalAccountRequest(EExternalAccountOp Op, const FUniqueNetId& UserId, const FExternalOnlineAccount& Account, const FString& Url,
		const TCHAR* Verb, const FString& Body, FString& OutError);

	void AddExternalAccount_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void RemoveExternalAccount_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void QueryExternalAccounts_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void QueryUserIdFromDisplayName_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);
	void QueryExternalIdMappings_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded, int32 QueryId);
	/**
	 * Whether an answer that a pending request waited for passed its check (its completion line is then
	 * logged under Name, and OutContent, when given, receives the body read as JSON); else OutError.
	 */
	bool CheckPendingAnswer(bool bPending, const TCHAR* Name, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded,
		FString& OutError, TSharedPtr<FJsonValue>* OutContent = nullptr);

	/** Binds a completion that lapses with this service. */
	template <typename... PayloadTypes>
	void BindCompletion(const TSharedRef<IHttpRequest>& Request,
		void (FOnlineAccountMappingKovo::*Handler)(FHttpRequestPtr, FHttpResponsePtr, bool, PayloadTypes...), PayloadTypes... Payload)
	{
		Request->OnProcessRequestComplete().BindWeakLambda(LifetimeGuard,
			[this, Handler, Payload...](FHttpRequestPtr Req, FHttpResponsePtr Response, bool bSucceeded) {
				(this->*Handler)(Req, Response, bSucceeded, Payload...);
			});
	}

	FString AddExternalAccountUrl;
	FString RemoveExternalAccountUrl;
	FString QueryExternalAccountsUrl;
	FString QueryExternalAccountsByTypeUrl;
	FString QueryDisplayNameUrl;
	FString QueryExternalIdMappingsById;
	FString QueryExternalIdMappingsByDisplayName;

	/** Account id text -> its external accounts (without tokens). */
	TMap<FString, TArray<FExternalOnlineAccount>> CachedExternalAccounts;
	/** At most one per user: add, remove and query exclude each other. */
	TArray<FPendingExternalAccountRequest> PendingExternalAccountRequests;
	TArray<FPendingDisplayNameQuery> PendingDisplayNameQueries;
	TArray<FPendingExternalIdMappings> PendingExternalIdMappingQueries;
	/** Auth type -> external id -> user. */
	TMap<FString, TMap<FString, FUniqueNetIdPtr>> ExternalIdMappingsById;
	/** Auth type -> external display name -> users (a name may belong to several). */
	TMap<FString, TMultiMap<FString, FUniqueNetIdPtr>> ExternalIdMappingsByDisplayName;

	/** Completions hold it weakly, so that none reaches a destroyed service. */
	TSharedRef<int32, ESPMode::ThreadSafe> LifetimeGuard;
};

typedef TSharedPtr<FOnlineAccountMappingKovo, ESPMode::ThreadSafe> FOnlineAccountMappingKovoPtr;
