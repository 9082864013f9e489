// The account record of one logged-in user: its id, tokens, account data and external auths.
#pragma once

#include "CoreMinimal.h"
#include "OnlineSubsystemTypes.h"
#include "AuthTokenKovo.h"
#include "OnlineIdentityKovoTypes.h"

class FUserOnlineAccountKovo : public FUserOnlineAccount
{
public:
	explicit FUserOnlineAccountKovo(const FString& InAccountId = FString());
	virtual ~FUserOnlineAccountKovo() = default;

	// FOnlineUser / FUserOnlineAccount
	virtual FUniqueNetIdRef GetUserId() const override { return UserId; }
	/** The account data's "name". */
	virtual FString GetRealName() const override;
	/** The account data's "displayName"; the platform plays no part. */
	virtual FString GetDisplayName(const FString& Platform = FString()) const override;
	virtual bool GetUserAttribute(const FString& AttrName, FString& OutAttrValue) const override;
	virtual FString GetAccessToken() const override { return UserToken.AccessToken; }
	/** "refresh_token", then the token's additional information, then its permissions. */
	virtual bool GetAuthAttribute(const FString& AttrName, FString& OutAttrValue) const override;
	virtual bool SetUserAttribute(const FString& AttrName, const FString& AttrValue) override;

	/** Whether the user token grants this resource (whole text, ignoring case). */
	virtual bool HasPermission(const FString& Permission) const;

	bool GetAccountData(const FString& Key, FString& OutValue) const;
	/** False, and nothing stored, when the value is already there ignoring case. */
	bool SetAccountData(const FString& Key, const FString& Value);
	FString GetDravikAccountId() const { return UserId->ToString(); }

	/**
	 * The user's cohort of an experiment, stable per account: one of ExperimentId / 1000.
	 * @return INDEX_NONE when ExperimentId is below 1000 (there is no cohort to choose)
	 */
	int32 SelectCohort(int32 ExperimentId) const;

	FUniqueNetIdRef UserId;
	bool bHeadless = false;
	/** Keys ignore case. */
	TMap<FString, FString> AccountData;
	FAuthTokenKovo UserToken;
	FAuthTokenKovo PurchaseToken;
	FAuthTokenVerifyKovo UserTokenVerify;
	FString LastLoginTime;
	/** Held only while the post-login steps run; emptied when they end. */
	FOnlineAccountCredentials LoginCredentials;
	TArray<FAuthExternalKovo> ExternalAuths;
};
