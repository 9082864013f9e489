// Where a backend service lives and how its requests are made: one record per service client.
#pragma once

#include "CoreMinimal.h"
#include "HttpRetrySystem.h"

struct FServiceConfigKovo;

/** One OAuth client credential that a service may present. */
struct FServicePermissionsKovo
{
	/** Role of the credential ("Client", "DedicatedServer", "PurchaseClient"). */
	FString Name;
	/** OAuth client id. */
	FString Id;
	/** OAuth client secret. */
	FString Key;

	static const FString DefaultClient;
	static const FString DefaultServer;
	static const FString DefaultPurchaseClient;

	FServicePermissionsKovo(const FString& InName = FString(), const FString& InId = FString(), const FString& InKey = FString())
		: Name(InName)
		, Id(InId)
		, Key(InKey)
	{
	}

	/**
	 * Fills the entry from one ini value of the form "Name=...,Id=...,Key=..." (parts in any order).
	 * @return false when a part is missing; the entry is then partly filled and must be discarded
	 */
	bool ParseConfig(const FString& ConfigLine);

	/** The key takes no part: two entries for the same role and client are the same credential. */
	bool operator==(const FServicePermissionsKovo& Other) const
	{
		return Id == Other.Id && Name == Other.Name;
	}
	bool operator!=(const FServicePermissionsKovo& Other) const { return !(*this == Other); }
};

/** (service section, override name, subsystem instance name, record to fill) */
DECLARE_DELEGATE_FourParams(FGetKovoConfigurationDelegate, const FString& /*ServiceSection*/, const FString& /*OverrideName*/, const FName& /*InstanceName*/, FServiceConfigKovo& /*OutConfig*/);
/** Returns the environment override name. */
DECLARE_DELEGATE_RetVal(FString, FGetKovoConfigOverrideDelegate);

/** One backend service's configuration, assembled from the game's delegate and the ini sections. */
struct FServiceConfigKovo
{
	FString OverrideName;
	FString AppName;
	FString BackendEnvironment;
	FString Protocol = TEXT("http");
	FString Domain = TEXT("localhost:8080");
	FString ServiceName;
	FString EngineName = TEXT("Tarnel");
	FString RedirectUrl;
	TArray<FServicePermissionsKovo> ServicePermissions;
	FHttpRetrySystem::FRetryLimitCountSetting HttpRetryLimit;
	FHttpRetrySystem::FRetryTimeoutRelativeSecondsSetting HttpRetryTimeout;
	FHttpRetrySystem::FRetryResponseCodes HttpRetryResponseCodes;
	FString GameName;
	FString GameBackend;
	bool bIsPublicFacing = false;
	FString ServiceAvailabilityId;
	bool bShouldCheckServiceAvailability = false;
	FString GlobalChatChannel;

	/**
	 * Compares what decides where and as whom a service talks, ignoring case. Retry settings,
	 * flags and permission keys take no part, so changing only them restarts no service.
	 */
	bool operator==(const FServiceConfigKovo& Other) const;
	bool operator!=(const FServiceConfigKovo& Other) const { return !(*this == Other); }

	/** Overlays the keys of the section, then of "<section> <OverrideName>". */
	void UpdateFromIni(const FString& SectionName);
	/** Lets the game's configuration delegate fill the record, when one is bound. */
	void UpdateFromDelegate(const FString& SectionName, const FName& InstanceName);

	/** Replaces the entry of exactly the same name, or appends. */
	void AddServicePermissions(const FServicePermissionsKovo& Permissions);
	/** First entry whose id matches, ignoring case; valid until the list changes. */
	const FServicePermissionsKovo* GetServicePermissionsById(const FString& Id) const;
	/** First entry whose name matches, ignoring case; valid until the list changes. */
	const FServicePermissionsKovo* GetServicePermissionsByName(const FString& Name) const;

	static FGetKovoConfigurationDelegate& GetKovoConfigurationDelegate();
	static FGetKovoConfigOverrideDelegate& GetKovoConfigOverrideDelegate();

private:
	void UpdateOverride();
	void UpdateFromIniSection(const FString& SectionName);
};
