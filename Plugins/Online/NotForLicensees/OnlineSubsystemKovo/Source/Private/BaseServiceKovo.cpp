#include "BaseServiceKovo.h"

#include "HttpModule.h"
#include "OnlineServiceKovoHelpers.h"

#include "OnlineSubsystemKovo.h"
#include "OnlineIdentityKovo.h"
#include "OnlineSubsystemKovoLog.h"

namespace
{
	const TCHAR* const CorrelationIdHeader = TEXT("X-Dravik-Correlation-ID");

	FString AppendQuerySeparator(const FString& Url)
	{
		return Url + (Url.Contains(TEXT("?")) ? TEXT("&") : TEXT("?"));
	}
}

FBaseServiceKovo::FBaseServiceKovo()
	: BackendVersionUrl(TEXT("/api/version"))
{
}

FBaseServiceKovo::FBaseServiceKovo(FOnlineSubsystemKovo* InKovoSubsystem, const FString& InIniSectionName)
	: KovoSubsystem(InKovoSubsystem)
	, IniSectionName(InIniSectionName)
	, BackendVersionUrl(TEXT("/api/version"))
{
}

FBaseServiceKovo::FBaseServiceKovo(const FBaseServiceKovo& Other) = default;
FBaseServiceKovo& FBaseServiceKovo::operator=(const FBaseServiceKovo& Other) = default;

FBaseServiceKovo::~FBaseServiceKovo()
{
	// A copy shares the weak pointer but not the binding: only the bound service may cut it.
	TSharedPtr<IHttpRequest> Request = PendingVersionRequest.Pin();
	if (Request.IsValid() && Request->OnProcessRequestComplete().IsBoundToObject(this))
	{
		Request->OnProcessRequestComplete().Unbind();
	}
	OnQueryBackendVersionComplete.Unbind();
}

void FBaseServiceKovo::Init()
{
	UpdateConfiguration();
	UpdateServiceConfig(true);
}

void FBaseServiceKovo::PreUnload()
{
}

void FBaseServiceKovo::Shutdown()
{
}

void FBaseServiceKovo::UpdateConfiguration()
{
}

void FBaseServiceKovo::UpdateServiceConfig(bool bInit)
{
	const FServiceConfigKovo OldConfig = KovoConfig;

	// The permission list alone is rebuilt from scratch; every other field keeps its last value.
	KovoConfig.ServicePermissions.Empty();
	KovoConfig.UpdateFromDelegate(IniSectionName, KovoSubsystem ? KovoSubsystem->GetInstanceName() : FName());
	KovoConfig.UpdateFromIni(TEXT("OnlineSubsystemKovo.BaseServiceKovo"));
	UpdateServiceConfigFromDefaultIni();
	if (!IniSectionName.IsEmpty())
	{
		KovoConfig.UpdateFromIni(IniSectionName);
	}

	if (!bInit && KovoConfig != OldConfig)
	{
		Shutdown();
		Init();
	}
}

void FBaseServiceKovo::UpdateServiceConfigFromDefaultIni()
{
}

FString FBaseServiceKovo::GetAppName() const
{
	return KovoConfig.AppName;
}

FString FBaseServiceKovo::GetBackendEnvironment() const
{
	return KovoConfig.BackendEnvironment;
}

FString FBaseServiceKovo::GetBaseUrl() const
{
	// Every request's URL starts here: one block, no temporaries.
	FString Url;
	Url.Reserve(KovoConfig.Protocol.Len() + 3 + KovoConfig.Domain.Len() + 1 + KovoConfig.ServiceName.Len());
	Url += KovoConfig.Protocol;
	Url += TEXT("://");
	Url += KovoConfig.Domain;
	if (!KovoConfig.ServiceName.IsEmpty())
	{
		Url += TEXT("/");
		Url += KovoConfig.ServiceName;
	}
	return Url;
}

FString FBaseServiceKovo::AppendPageUrl(const FString& Url, const FPagedQuery& Query) const
{
	if (Query.Start < 0 || Query.Count < 0)
	{
		return Url;
	}
	return AppendQuerySeparator(Url) + FString::Printf(TEXT("start=%d&count=%d"), Query.Start, Query.Count);
}

FString FBaseServiceKovo::AppendRegionUrl(const FString& Url, const FRegionInfo& Region) const
{
	if (Region.Country.IsEmpty() && Region.Locale.IsEmpty())
	{
		return Url;
	}
	// Encoded so that a region value cannot add parameters of its own.
	FString Result = AppendQuerySeparator(Url);
	if (!Region.Country.IsEmpty())
	{
		Result += TEXT("country=");
		Result += FGenericPlatformHttp::UrlEncode(Region.Country);
	}
	if (!Region.Country.IsEmpty() && !Region.Locale.IsEmpty())
	{
		Result += TEXT("&");
	}
	if (!Region.Locale.IsEmpty())
	{
		Result += TEXT("locale=");
		Result += FGenericPlatformHttp::UrlEncode(Region.Locale);
	}
	return Result;
}

FString FBaseServiceKovo::GetUserAgent() const
{
	// Every request carries it: joined, not formatted.
	const TCHAR* const Build = FApp::GetBuildVersion();
	FString Agent;
	Agent.Reserve(32 + KovoConfig.GameName.Len() + KovoConfig.EngineName.Len() + (Build ? FCString::Strlen(Build) : 0));
	Agent += TEXT("game=");
	Agent += KovoConfig.GameName;
	Agent += TEXT(", engine=");
	Agent += KovoConfig.EngineName;
	Agent += TEXT(", build=");
	Agent += Build;
	return Agent;
}

FString FBaseServiceKovo::GetBasicAuth(const FString& ClientId) const
{
	FString Credentials;
	if (KovoSubsystem && KovoSubsystem->UseServerPermissions())
	{
		if (const FServicePermissionsKovo* ServerPermissions = KovoConfig.GetServicePermissionsByName(FServicePermissionsKovo::DefaultServer))
		{
			Credentials = ServerPermissions->Id + TEXT(":") + ServerPermissions->Key;
		}
		else
		{
			KOVO_LOG(Warning, TEXT("Missing server permissions. id=%s"), *ClientId);
		}
	}
	if (Credentials.IsEmpty())
	{
		if (const FServicePermissionsKovo* ClientPermissions = KovoConfig.GetServicePermissionsById(ClientId))
		{
			Credentials = ClientPermissions->Id + TEXT(":") + ClientPermissions->Key;
		}
		else
		{
			KOVO_LOG(Warning, TEXT("Missing client permissions. id=%s"), *ClientId);
		}
	}
	return FString(TEXT("basic ")) + FBase64::Encode(Credentials);
}

bool FBaseServiceKovo::GetClientAuth(const FString& ClientId, FString& OutAuth) const
{
	TSharedPtr<FOnlineIdentityKovo, ESPMode::ThreadSafe> Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	if (!Identity.IsValid())
	{
		return false;
	}
	const FString Token = Identity->GetClientAuthTokenStr(ClientId);
	if (Token.IsEmpty())
	{
		return false;
	}
	OutAuth = FString(TEXT("bearer ")) + Token;
	return true;
}

bool FBaseServiceKovo::GetAppClientAuth(FString& OutAuth) const
{
	return GetClientAuth(KovoSubsystem ? KovoSubsystem->GetClientId() : FString(), OutAuth);
}

bool FBaseServiceKovo::GetUserAuth(const FUniqueNetId& UserId, FString& OutAuth) const
{
	if (KovoSubsystem && KovoSubsystem->UseServerPermissions())
	{
		// A dedicated server answers every user request with its own client token.
		if (const FServicePermissionsKovo* ServerPermissions = KovoConfig.GetServicePermissionsByName(FServicePermissionsKovo::DefaultServer))
		{
			return GetClientAuth(ServerPermissions->Id, OutAuth);
		}
	}

	TSharedPtr<FOnlineIdentityKovo, ESPMode::ThreadSafe> Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	TSharedPtr<FUserOnlineAccountKovo> Account = Identity.IsValid() ? Identity->GetUserAccountKovo(UserId) : nullptr;
	if (Account.IsValid() && !Account->UserToken.AccessToken.IsEmpty())
	{
		OutAuth = FString(TEXT("bearer ")) + Account->UserToken.AccessToken;
		return true;
	}
	OutAuth.Empty();
	return false;
}

bool FBaseServiceKovo::GetUserPurchaseAuth(const FUniqueNetId& UserId, FString& OutAuth) const
{
	TSharedPtr<FOnlineIdentityKovo, ESPMode::ThreadSafe> Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	TSharedPtr<FUserOnlineAccountKovo> Account = Identity.IsValid() ? Identity->GetUserAccountKovo(UserId) : nullptr;
	if (Account.IsValid() && Account->PurchaseToken.HasValidAccessToken())
	{
		OutAuth = FString(TEXT("bearer ")) + Account->PurchaseToken.AccessToken;
		return true;
	}
	OutAuth.Empty();
	return false;
}

void FBaseServiceKovo::SetCommonRequestHeaders(const TSharedRef<IHttpRequest>& Request) const
{
	static const FString HeaderName = [] {
		FString Name(CorrelationIdHeader);
		Name.ShareStorage();
		return Name;
	}();
	if (Request->GetHeader(HeaderName).IsEmpty())
	{
		FString Id(TEXT("Tarnel-"));
		Id += FGuid::NewGuid().ToString(EGuidFormats::Digits);
		Request->SetHeader(HeaderName, Id);
	}
}

void FBaseServiceKovo::HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& /*Connection*/)
{
}

void FBaseServiceKovo::HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& /*Connection*/)
{
}

void FBaseServiceKovo::HandleLoginChanged(const FUniqueNetId& /*UserId*/, ELoginStatus::Type /*LoginStatus*/)
{
}

TSharedRef<FOnlineHttpRequest> FBaseServiceKovo::CreateOnlineHttpRequest() const
{
	check(KovoSubsystem);
	TSharedRef<FOnlineHttpRequest> Request = KovoSubsystem->CreateRequest(KovoConfig.HttpRetryLimit, KovoConfig.HttpRetryTimeout, KovoConfig.HttpRetryResponseCodes);
	Request->SetServiceSection(IniSectionName);
	// A big answer's JSON is read on a worker, so that no frame pays for its size.
	Request->SetResponseReader(&FKovoQueryResult::ReadAnswer, FKovoQueryResult::GetOffThreadReadMinBytes());
	return Request;
}

TSharedRef<IHttpRequest> FBaseServiceKovo::CreatePlainHttpRequest() const
{
	return KovoSubsystem ? KovoSubsystem->CreatePlainRequest() : FHttpModule::Get().CreateRequest();
}

bool FBaseServiceKovo::ProcessConnectionStatus(const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded, FKovoQueryResult& Result)
{
	return ProcessConnectionStatus(Request, Response, bSucceeded, Result, nullptr);
}

bool FBaseServiceKovo::ProcessConnectionStatus(const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded, FKovoQueryResult& Result,
	TSharedPtr<FJsonValue>& OutContent)
{
	OutContent.Reset();
	return ProcessConnectionStatus(Request, Response, bSucceeded, Result, &OutContent);
}

TSharedPtr<FJsonObject> FBaseServiceKovo::GetContentObject(const TSharedPtr<FJsonValue>& Content)
{
	return Content.IsValid() && Content->Type == EJson::Object ? Content->AsObject() : TSharedPtr<FJsonObject>();
}

int32 FBaseServiceKovo::FindLocalUserNum(const FUniqueNetId& UserId) const
{
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	int32 LocalUserNum = INDEX_NONE;
	if (!Identity.IsValid() || !UserId.IsValid() || !Identity->GetLocalUserIdx(UserId, LocalUserNum))
	{
		return INDEX_NONE;
	}
	return LocalUserNum;
}

bool FBaseServiceKovo::IsAnswerOwnerGone(int32 LocalUserNum, const FString& UserId, FString& OutError) const
{
	if (LocalUserNum == INDEX_NONE)
	{
		return false;
	}
	if (FindLocalUserNum(FUniqueNetIdString(UserId)) == LocalUserNum)
	{
		return false;
	}
	OutError = AnswerDroppedError(UserId, LocalUserNum);
	return true;
}

FString FBaseServiceKovo::AnswerDroppedError(const FString& UserId, int32 LocalUserNum)
{
	return FString::Printf(TEXT("Answer dropped: UserId=%s is no longer logged in at LocalUserNum=%d"), *UserId, LocalUserNum);
}

bool FBaseServiceKovo::ProcessConnectionStatus(const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded, FKovoQueryResult& Result,
	TSharedPtr<FJsonValue>* OutContent)
{
	const EOnlineServerConnectionStatus::Type OwnStatus = GetConnectionStatus();

	TSharedPtr<FJsonValue> Content = FKovoQueryResult::Parse(Result, Response);
	if (!Response.IsValid())
	{
		// The request road ended it: say why rather than blame the connection.
		const FString Refusal = FOnlineHttpRequest::GetRefusalOf(Request);
		if (!Refusal.IsEmpty())
		{
			Result.ErrorCode = TEXT("RequestRefused");
			Result.ErrorRaw = Result.ErrorCode;
			Result.ErrorMessage = FText::FromString(Refusal);
		}
	}
	EOnlineServerConnectionStatus::Type Status = Result.GetConnectionStatusFromHttpResult();

	if (Result.bSucceeded)
	{
		// A body not declared JSON was not read above; the completion reads it as JSON all the same.
		if (OutContent)
		{
			*OutContent = Content.IsValid() ? MoveTemp(Content) : FKovoQueryResult::ReadContent(Response);
		}
		if (KovoSubsystem)
		{
			KovoSubsystem->ServiceStatusUpdated(*this, Status);
		}
		return true;
	}

	FString CorrelationId;
	if (Request.IsValid())
	{
		CorrelationId = Request->GetHeader(CorrelationIdHeader);
	}
	if (CorrelationId.IsEmpty() && Response.IsValid())
	{
		CorrelationId = Response->GetHeader(CorrelationIdHeader);
	}
	if (CorrelationId.IsEmpty())
	{
		CorrelationId = TEXT("0");
	}

	// A body declared JSON that does not parse cannot be filtered field by field; it may be a
	// token answer cut short, so it is not written out.
	const FString LoggedRaw = ((bRedactResponseBodies && Response.IsValid()) || Result.ErrorCode == TEXT("InvalidJson"))
		? FOnlineSubsystemKovo::FilterResponseStr(Result.ErrorRaw, TArray<FString>())
		: Result.ErrorRaw;
	const FString LoggedMessage = bRedactUrlQueries && Request.IsValid()
		? OnlineServiceKovo::RedactUrlQueryIn(Result.ErrorMessage.ToString(), Request->GetURL())
		: Result.ErrorMessage.ToString();
	KOVO_LOG(Warning, TEXT("Invalid response. CorrId=%s code=%d errorcode=%s errormessage=%s errorraw=%s"),
		CorrelationId, Result.HttpResult, Result.ErrorCode, LoggedMessage, LoggedRaw);

	if (Result.HttpResult == 401 && KovoSubsystem)
	{
		TSharedPtr<FOnlineIdentityKovo, ESPMode::ThreadSafe> Identity = KovoSubsystem->GetKovoIdentityService();
		if (Result.ErrorCode.StartsWith(TEXT("errors.com.dravikgames.common.oauth.invalid_token"), ESearchCase::IgnoreCase))
		{
			// Someone else's token was refused: that says nothing about our connection.
			if (Identity.IsValid() && !Identity->IsLocalAuthToken(Request))
			{
				Status = OwnStatus;
			}
		}
		else if (Result.ErrorCode.StartsWith(TEXT("errors.com.dravikgames.common.authentication.token_verification_failed"), ESearchCase::IgnoreCase))
		{
			if (Identity.IsValid())
			{
				Identity->HandleConnectionDenied(Request, Response, bSucceeded, Result);
			}
		}
	}

	if (KovoSubsystem)
	{
		KovoSubsystem->ServiceStatusUpdated(*this, Status);
	}
	return false;
}

bool FBaseServiceKovo::ValidateBackendVersionRequest(FString& OutError) const
{
	OutError.Empty();
	if (PendingVersionRequest.IsValid())
	{
		OutError = FString::Printf(TEXT("Version request already pending for service=%s"), *KovoConfig.ServiceName);
	}
	return OutError.IsEmpty();
}

void FBaseServiceKovo::QueryBackendVersion(const FOnQueryBackendVersionComplete& Delegate)
{
	FString Error;
	if (ValidateBackendVersionRequest(Error))
	{
		TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
		PendingVersionRequest = Request;
		OnQueryBackendVersionComplete = Delegate;
		Request->OnProcessRequestComplete().BindRaw(this, &FBaseServiceKovo::QueryBackendVersion_HttpRequestComplete);
		Request->SetURL(GetBaseUrl() + BackendVersionUrl);
		Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
		Request->SetVerb(TEXT("GET"));

		if (KovoSubsystem->ProcessRequestAsClient(*this, KovoSubsystem->GetClientId(), Request, Error))
		{
			KOVO_LOG(Verbose, TEXT("Started QueryBackendVersion request as application client."));
			return;
		}
		// Refused: the stored delegate is this caller's, which fires below.
		PendingVersionRequest.Reset();
		OnQueryBackendVersionComplete.Unbind();
	}

	KOVO_LOG(Warning, TEXT("QueryBackendVersion request failed. %s"), *Error);
	Delegate.ExecuteIfBound(false, FBackendVersion(), Error);
}

void FBaseServiceKovo::QueryBackendVersion_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("BaseServiceKovo.QueryBackendVersion")));

	FBackendVersion Version;
	FString Error;
	FKovoQueryResult Result;
	TSharedPtr<FJsonValue> Content;
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, Content))
	{
		Error = Result.ErrorMessage.ToString();
	}
	else
	{
		const int32 Code = Response->GetResponseCode();
		KOVO_LOG(Verbose, TEXT("QueryBackendVersion request complete. url=%s code=%d response=%s"),
			Request.IsValid() ? *Request->GetURL() : TEXT(""), Code, *Response->GetContentAsString());
		if (!EHttpResponseCodes::IsOk(Code))
		{
			Error = FString::Printf(TEXT("Invalid response. code=%d error=%s"), Code, *Response->GetContentAsString());
		}
		else if (!Version.FromJson(GetContentObject(Content)))
		{
			Error = FString::Printf(TEXT("Invalid response payload=%s"), *Response->GetContentAsString());
		}
	}

	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("QueryBackendVersion request failed. %s"), *Error);
		Version = FBackendVersion();
	}
	else
	{
		// Kept so that GetBackendVersion answers with the last successful query.
		BackendVersion = Version;
	}

	// Cleared before firing, so that the caller may start the next query from its delegate.
	FOnQueryBackendVersionComplete Delegate = OnQueryBackendVersionComplete;
	OnQueryBackendVersionComplete.Unbind();
	PendingVersionRequest.Reset();
	Delegate.ExecuteIfBound(Error.IsEmpty(), Version, Error);
}

void FAccountServiceKovo::UpdateServiceConfigFromDefaultIni()
{
	KovoConfig.UpdateFromIni(TEXT("OnlineSubsystemKovo.AccountServiceKovo"));
}

FString FAccountServiceKovo::GetBaseUrl() const
{
	return FBaseServiceKovo::GetBaseUrl();
}

FString FAccountServiceKovo::GetRedirectUrl() const
{
	if (KovoConfig.RedirectUrl.IsEmpty())
	{
		return FString();
	}
	return KovoConfig.Protocol + TEXT("://") + KovoConfig.RedirectUrl;
}

void FGameServiceKovo::UpdateServiceConfigFromDefaultIni()
{
	KovoConfig.UpdateFromIni(TEXT("OnlineSubsystemKovo.GameServiceKovo"));
}

FString FGameServiceKovo::GetBaseUrl() const
{
	return FBaseServiceKovo::GetBaseUrl();
}
