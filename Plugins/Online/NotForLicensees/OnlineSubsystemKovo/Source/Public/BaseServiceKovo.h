// The base of every backend service client, and its account and game families.
#pragma once

#include "CoreMinimal.h"
#include "OnlineSubsystemTypes.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Serialization/JsonSerializerMacros.h"
#include "ServiceConfigKovo.h"
#include "KovoQueryResult.h"
#include "OnlineHttpRequestKovo.h"

class FOnlineSubsystemKovo;
class IXmppConnection;

/** Which build a backend service runs, as "/api/version" answers. */
struct FBackendVersion : public FJsonSerializable
{
	FString App;
	FString ModuleName;
	FString Branch;
	FString BuildDate;
	FString ServerDate;
	FString Build;
	FString Cln;
	FString OverridePropertiesVersion;
	FString Version;

	FBackendVersion() = default;
	FBackendVersion(const FBackendVersion&) = default;
	FBackendVersion& operator=(const FBackendVersion&) = default;
	virtual ~FBackendVersion() = default;

	BEGIN_JSON_SERIALIZER
		JSON_SERIALIZE("app", App);
		JSON_SERIALIZE("moduleName", ModuleName);
		JSON_SERIALIZE("branch", Branch);
		JSON_SERIALIZE("buildDate", BuildDate);
		JSON_SERIALIZE("serverDate", ServerDate);
		JSON_SERIALIZE("build", Build);
		JSON_SERIALIZE("cln", Cln);
		JSON_SERIALIZE("overridePropertiesVersion", OverridePropertiesVersion);
		JSON_SERIALIZE("version", Version);
	END_JSON_SERIALIZER
};

/** (bWasSuccessful, Version, Error) */
DECLARE_DELEGATE_ThreeParams(FOnQueryBackendVersionComplete, bool /*bWasSuccessful*/, const FBackendVersion& /*Version*/, const FString& /*Error*/);

/**
 * Holds a service's configuration and turns it into what every request needs: base URL,
 * user agent, correlation id, authorization values and the retrying request itself.
 */
class FBaseServiceKovo
{
public:
	FBaseServiceKovo(FOnlineSubsystemKovo* InKovoSubsystem, const FString& InIniSectionName);
	FBaseServiceKovo(const FBaseServiceKovo& Other);
	FBaseServiceKovo& operator=(const FBaseServiceKovo& Other);

	/** Unbinds a version request still in flight so that its completion never reaches a dead service. */
	virtual ~FBaseServiceKovo();

	/** UpdateConfiguration, then UpdateServiceConfig(true). */
	virtual void Init();
	virtual void PreUnload();
	virtual void Shutdown();
	/** Reads the service's own ini keys (URL templates, switches). */
	virtual void UpdateConfiguration();
	/**
	 * Rebuilds the configuration: game delegate, base section, family section, own section, each
	 * followed by its override section. Outside Init a changed record restarts the service.
	 */
	virtual void UpdateServiceConfig(bool bInit);
	/** The family section; nothing for services that derive from the base directly. */
	virtual void UpdateServiceConfigFromDefaultIni();
	virtual FString GetAppName() const;
	virtual FString GetBackendEnvironment() const;
	/** Protocol "://" Domain, then "/" ServiceName when there is one. */
	virtual FString GetBaseUrl() const;
	/** Adds "start=%d&count=%d" unless either is negative. */
	virtual FString AppendPageUrl(const FString& Url, const FPagedQuery& Query) const;
	/** Adds the region's country and locale, percent-encoded, as query parameters. */
	virtual FString AppendRegionUrl(const FString& Url, const FRegionInfo& Region) const;
	/** "game=%s, engine=%s, build=%s" */
	virtual FString GetUserAgent() const;
	/** "basic " and the Base64 of "Id:Key" of the matching permission entry. */
	virtual FString GetBasicAuth(const FString& ClientId) const;
	/** "bearer " and the client token of ClientId; false (OutAuth untouched) without one. */
	virtual bool GetClientAuth(const FString& ClientId, FString& OutAuth) const;
	virtual bool GetAppClientAuth(FString& OutAuth) const;
	/** "bearer " and the user's access token; on a dedicated server its own client token. */
	virtual bool GetUserAuth(const FUniqueNetId& UserId, FString& OutAuth) const;
	/** "bearer " and the user's unexpired purchase token. */
	virtual bool GetUserPurchaseAuth(const FUniqueNetId& UserId, FString& OutAuth) const;
	/** Adds a correlation id unless the caller set one. */
	virtual void SetCommonRequestHeaders(const TSharedRef<IHttpRequest>& Request) const;
	virtual void HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& Connection);
	virtual void HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& Connection);
	virtual void HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus);
	/** A new request with this service's retry settings; the caller sets it up and starts or queues it. */
	virtual TSharedRef<FOnlineHttpRequest> CreateOnlineHttpRequest() const;
	/** A request without retries, for a service that sends its own; the subsystem's Shutdown ends it with the others. */
	TSharedRef<IHttpRequest> CreatePlainHttpRequest() const;

	EOnlineServerConnectionStatus::Type GetConnectionStatus() const { return ConnectionStatus; }
	const FString& GetIniSectionName() const { return IniSectionName; }
	const FServiceConfigKovo& GetKovoConfiguration() const { return KovoConfig; }
	const FBackendVersion& GetBackendVersion() const { return BackendVersion; }

	/** Asks the service's backend which build it runs; the delegate fires exactly once. */
	void QueryBackendVersion(const FOnQueryBackendVersionComplete& Delegate);
	bool ValidateBackendVersionRequest(FString& OutError) const;

	/**
	 * Parses a completion's response into Result, logs failures with their correlation id, passes
	 * rejected tokens on to identity and reports the connection status to the subsystem.
	 * @return whether the request succeeded
	 */
	bool ProcessConnectionStatus(const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded, FKovoQueryResult& Result);
	/**
	 * The same, and on success the body read as JSON into OutContent (empty when it is not JSON),
	 * so that the completion need not read it again.
	 */
	bool ProcessConnectionStatus(const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded, FKovoQueryResult& Result,
		TSharedPtr<FJsonValue>& OutContent);

	/** The object a body read by ProcessConnectionStatus holds; null when it is no object. */
	static TSharedPtr<FJsonObject> GetContentObject(const TSharedPtr<FJsonValue>& Content);

	/** The local user number UserId is logged in at; INDEX_NONE when it is no local user (a server's request, another player's id). */
	int32 FindLocalUserNum(const FUniqueNetId& UserId) const;
	/**
	 * Whether the answer to a request that UserId made as the local user LocalUserNum must be dropped
	 * because the account is no longer logged in there (logged out, or another account logged in);
	 * OutError then says so. Nothing is dropped for a request of no local user (INDEX_NONE).
	 */
	bool IsAnswerOwnerGone(int32 LocalUserNum, const FString& UserId, FString& OutError) const;
	/** The error of an answer dropped because UserId is no longer logged in at LocalUserNum. */
	static FString AnswerDroppedError(const FString& UserId, int32 LocalUserNum);

protected:
	FBaseServiceKovo();

	bool ProcessConnectionStatus(const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded, FKovoQueryResult& Result,
		TSharedPtr<FJsonValue>* OutContent);

	void QueryBackendVersion_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded);

	FOnlineSubsystemKovo* KovoSubsystem = nullptr;
	FServiceConfigKovo KovoConfig;
	FString IniSectionName;
	EOnlineServerConnectionStatus::Type ConnectionStatus = EOnlineServerConnectionStatus::Normal;
	FBackendVersion BackendVersion;
	FString BackendVersionUrl;
	TWeakPtr<IHttpRequest> PendingVersionRequest;
	FOnQueryBackendVersionComplete OnQueryBackendVersionComplete;
	/** The service's bodies may hold secrets: failed responses are logged without their body. */
	bool bRedactResponseBodies = false;
	/** The service's URLs carry secrets in their query: its failure lines show them without it. */
	bool bRedactUrlQueries = false;
};

/** Base of the account-service clients (identity, account mapping, users). */
class FAccountServiceKovo : public FBaseServiceKovo
{
public:
	FAccountServiceKovo(FOnlineSubsystemKovo* InKovoSubsystem, const FString& InIniSectionName)
		: FBaseServiceKovo(InKovoSubsystem, InIniSectionName)
	{
	}
	FAccountServiceKovo(const FAccountServiceKovo&) = default;
	FAccountServiceKovo& operator=(const FAccountServiceKovo&) = default;

	virtual void UpdateServiceConfigFromDefaultIni() override;
	virtual FString GetBaseUrl() const override;

	/** Protocol "://" RedirectUrl; empty without a redirect host. */
	FString GetRedirectUrl() const;

protected:
	FAccountServiceKovo() = default;
};

/** Base of the game-service clients; also the subsystem's own game service. */
class FGameServiceKovo : public FBaseServiceKovo
{
public:
	FGameServiceKovo(FOnlineSubsystemKovo* InKovoSubsystem, const FString& InIniSectionName)
		: FBaseServiceKovo(InKovoSubsystem, InIniSectionName)
	{
	}
	FGameServiceKovo(const FGameServiceKovo&) = default;
	FGameServiceKovo& operator=(const FGameServiceKovo&) = default;

	virtual void UpdateServiceConfigFromDefaultIni() override;
	virtual FString GetBaseUrl() const override;

	virtual const FString& GetGameBackendName() const { return KovoConfig.GameBackend; }
	virtual const FString& GetGameName() const { return KovoConfig.GameName; }
	virtual bool IsPublicFacing() const { return KovoConfig.bIsPublicFacing; }
	virtual bool ShouldCheckServiceAvailability() const { return KovoConfig.bShouldCheckServiceAvailability; }
	virtual const FString& GetGameServiceAvailabilityId() const { return KovoConfig.ServiceAvailabilityId; }
	virtual const FString& GetGlobalChatChannel() const { return KovoConfig.GlobalChatChannel; }

protected:
	FGameServiceKovo() = default;
};
