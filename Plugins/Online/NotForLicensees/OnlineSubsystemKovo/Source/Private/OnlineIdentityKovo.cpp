/*
 * Logs users and clients in with an OAuth backend, keeps their tokens alive and ends their
 * sessions. A user login posts a grant, stores the account under its id and its local slot, and
 * then runs follow-up steps; success is announced when those have all reported. Every frame Tick
 * counts the remaining lifetimes down and starts a verification or refresh when one is due.
 * Requests whose answer needs context are filed in pending maps, keyed by the request. Delegates
 * may log users in or out, so code that fires them works on copies or looks records up again.
 */
#include "OnlineIdentityKovo.h"

#include "OnlineIdentityKovoRequestHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "HAL/ConsoleManager.h"
#include "Misc/CommandLine.h"
#include "Misc/Guid.h"
#include "Misc/Parse.h"
#include "GenericPlatform/GenericPlatformHttp.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

using namespace IdentityKovoRequests;

const TCHAR* const FOnlineIdentityKovo::IniSectionNameKovo = TEXT("OnlineSubsystemKovo.OnlineIdentityKovo");

namespace
{
	TAutoConsoleVariable<int32> CVarVerboseIdentityPayloads(
		TEXT("OSS.VerboseIdentityPayloads"),
		1,
		TEXT("Enables verbose payloads\n")
		TEXT("1 Enables logging. 0 disables logging."));

	const TCHAR* const Redacted = TEXT("[REDACTED]");
	const TCHAR* const LogoutReasonAuthInvalid = TEXT("Auth no longer valid.");
	const TCHAR* const LogoutReasonRefreshExpired = TEXT("Auth no longer valid. The refresh token has expired.");

	/** Identity bodies and ids never reach the log as they are: no field is listed, so all is hidden. */
	FString Redact(const FString& Text)
	{
		return FOnlineSubsystemKovo::FilterResponseStr(Text, TArray<FString>());
	}

	/** The value after the scheme of a request's "Authorization"; empty when there is none. */
	FString GetBearerValue(const FHttpRequestPtr& Request)
	{
		if (!Request.IsValid())
		{
			return FString();
		}
		const FString Header = Request->GetHeader(TEXT("Authorization"));
		FString Scheme;
		FString Value;
		// Split cuts at the first space, so "bearer abc" gives "abc", and a header without a space
		// gives an empty string. The scheme itself is not checked: "basic xyz" gives "xyz", which
		// then simply matches no access token held.
		if (Header.IsEmpty() || !Header.Split(TEXT(" "), &Scheme, &Value))
		{
			return FString();
		}
		return Value;
	}

	template <typename ValueType>
	void CancelAndEmpty(TMap<TWeakPtr<IHttpRequest>, ValueType>& Map)
	{
		// Walks a copy, because cancelling may run a completion handler that takes its own entry
		// out of the map. The keys are weak: a request that is already gone fails to pin and is
		// skipped. The final Empty drops whatever no handler claimed.
		for (const auto& Entry : TMap<TWeakPtr<IHttpRequest>, ValueType>(Map))
		{
			if (const FHttpRequestPtr Request = Entry.Key.Pin())
			{
				Request->CancelRequest();
			}
		}
		Map.Empty();
	}

	template <typename ValueType>
	void CancelAndEmpty(TMap<FHttpRequestPtr, ValueType>& Map)
	{
		// The overload for maps that own their requests. The copy guards the walk in the same way
		// and also keeps each request alive while it is being cancelled, even if its handler
		// removes the entry.
		for (const auto& Entry : TMap<FHttpRequestPtr, ValueType>(Map))
		{
			if (Entry.Key.IsValid())
			{
				Entry.Key->CancelRequest();
			}
		}
		Map.Empty();
	}

	/** Seconds from Now to When, in the engine's 100 ns ticks. */
	// Lifetimes from the backend are bounded before any date arithmetic: ten years is far
	// beyond any real grant, and NaN reads as already expired.
	constexpr double MaxLifetimeSeconds = 10.0 * 365.0 * 24.0 * 3600.0;

	double ClampLifetime(double Seconds)
	{
		// The comparison with itself is false for NaN alone. A lifetime of 1e12 seconds becomes
		// 315360000, so adding it to a date cannot overflow the tick count.
		return Seconds == Seconds ? FMath::Clamp(Seconds, -MaxLifetimeSeconds, MaxLifetimeSeconds) : 0.0;
	}

	double SecondsUntil(const FDateTime& When, const FDateTime& Now)
	{
		// An hour left is 36000000000 ticks, which gives 3600. A moment already past gives a
		// negative number, so callers can tell how long ago a token ran out.
		return ClampLifetime(static_cast<double>((When - Now).GetTicks()) * 1e-7);
	}

	/** The server's time from a response's "Date", or the local clock when it has none. */
	FDateTime GetServerNow(const FString& DateHeader)
	{
		// Starts from the local clock and replaces it only when the header parses. Measuring
		// against the server's clock keeps lifetimes right on a machine whose own clock is off;
		// the two fallbacks are logged because that protection is then missing.
		FDateTime Now = FDateTime::UtcNow();
		if (DateHeader.IsEmpty())
		{
			KOVO_LOG(Warning, TEXT("No date in response header, using local calculation"));
		}
		else
		{
			FDateTime ServerNow;
			if (FDateTime::ParseHttpDate(DateHeader, ServerNow))
			{
				Now = ServerNow;
			}
			else
			{
				KOVO_LOG(Warning, TEXT("Failed to parse response UTC time, using local calculation"));
			}
		}
		return Now;
	}

	FString GetResponseDate(const FHttpResponsePtr& Response)
	{
		return Response.IsValid() ? Response->GetHeader(TEXT("Date")) : FString();
	}

	/** The drift lines of verification records, counted apart for users and clients. */
	int32 UserVerifyDriftCounter = 0;
	// Both counters belong to the process rather than to an identity object, so they keep counting
	// across instances.
	int32 ClientVerifyDriftCounter = 0;
}

// ---------------------------------------------------------------------------------------------
// Construction, configuration, lookups

FOnlineIdentityKovo::FOnlineIdentityKovo(FOnlineSubsystemKovo* InSubsystem)
	: FAccountServiceKovo(InSubsystem, IniSectionNameKovo)
	, VerifyTokenUrl(TEXT("/api/oauth/verify"))
	, GrantTokenUrl(TEXT("/api/oauth/token"))
	, ExchangeTokenUrl(TEXT("/api/oauth/exchange"))
	, KillSessionsUrl(TEXT("/api/oauth/sessions/kill"))
	, QuerySessionsUrl(TEXT("/api/oauth/sessions"))
	, QueryUserInfoUrl(TEXT("/api/public/account/`id"))
	, QueryOrPostUserMetaDataUrl(TEXT("/api/accounts/`id/metadata"))
	, QueryBuildVersionUrl(TEXT("/api/versioncheck?version=`ver"))
	, QuerySSODomainsUrl(TEXT("/api/dravikdomains/ssodomains"))
	, QueryExternalAuthsUrl(TEXT("/api/public/account/`id/externalAuths"))
	, AddExternalAuthsUrl(TEXT("/api/public/account/`id/externalAuths"))
	, RemoveExternalAuthsUrl(TEXT("/api/public/account/`id/externalAuths/`type"))
	, CreateAccountUrl(TEXT("/api/public/account"))
	, ExchangeRedirectUrl(TEXT("/exchange?exchangeCode=`code&redirectUrl=`desturl"))
{
	// Identity bodies carry tokens and passwords: failed responses are logged without them.
	bRedactResponseBodies = true;

	// A key missing from the ini leaves the default from the initialiser list in place, since
	// GetString writes its target only when it finds the key. Placeholders such as `id stay in the
	// stored path and are filled in for each request.
	GConfig->GetString(IniSectionNameKovo, TEXT("VerifyTokenUrl"), VerifyTokenUrl, GEngineIni);
	GConfig->GetString(IniSectionNameKovo, TEXT("GrantTokenUrl"), GrantTokenUrl, GEngineIni);
	GConfig->GetString(IniSectionNameKovo, TEXT("ExchangeTokenUrl"), ExchangeTokenUrl, GEngineIni);
	GConfig->GetString(IniSectionNameKovo, TEXT("KillSessionsUrl"), KillSessionsUrl, GEngineIni);
	GConfig->GetString(IniSectionNameKovo, TEXT("QuerySessionsUrl"), QuerySessionsUrl, GEngineIni);
	GConfig->GetString(IniSectionNameKovo, TEXT("QueryUserInfoUrl"), QueryUserInfoUrl, GEngineIni);
	GConfig->GetString(IniSectionNameKovo, TEXT("QueryOrPostUserMetaDataUrl"), QueryOrPostUserMetaDataUrl, GEngineIni);
	GConfig->GetString(IniSectionNameKovo, TEXT("QueryBuildVersionUrl"), QueryBuildVersionUrl, GEngineIni);
	GConfig->GetString(IniSectionNameKovo, TEXT("QuerySSODomainsUrl"), QuerySSODomainsUrl, GEngineIni);
	GConfig->GetString(IniSectionNameKovo, TEXT("QueryExternalAuthsUrl"), QueryExternalAuthsUrl, GEngineIni);
	GConfig->GetString(IniSectionNameKovo, TEXT("AddExternalAuthsUrl"), AddExternalAuthsUrl, GEngineIni);
	GConfig->GetString(IniSectionNameKovo, TEXT("RemoveExternalAuthsUrl"), RemoveExternalAuthsUrl, GEngineIni);
	GConfig->GetString(IniSectionNameKovo, TEXT("CreateAccountUrl"), CreateAccountUrl, GEngineIni);
	GConfig->GetString(IniSectionNameKovo, TEXT("ExchangeRedirectUrl"), ExchangeRedirectUrl, GEngineIni);

	// The client queue finds this entry and starts client authentication for it.
	const FString ClientId = InSubsystem ? InSubsystem->GetClientId() : FString();
	ClientAuths.Add(ClientId, MakeShared<FClientOnlineAuth>());
}

FOnlineIdentityKovo::~FOnlineIdentityKovo() = default;

// The token settings are static members of the token type, so a change reaches user and client
// tokens alike. VerifyAuth_HttpRequestComplete calls this before it sets the next verify timer,
// which lets changed values take effect while the game runs. Missing keys leave the current values
// as they are.
void FOnlineIdentityKovo::UpdateConfiguration()
{
	GConfig->GetFloat(IniSectionNameKovo, TEXT("VerifyTokenInterval"), FAuthTokenKovo::VerifyTokenInterval, GEngineIni);
	// The misspelt key of older configurations first, so that the correct one wins.
	GConfig->GetFloat(IniSectionNameKovo, TEXT("RefreshTokenTheshold"), FAuthTokenKovo::RefreshTokenThreshold, GEngineIni);
	GConfig->GetFloat(IniSectionNameKovo, TEXT("RefreshTokenThreshold"), FAuthTokenKovo::RefreshTokenThreshold, GEngineIni);
	GConfig->GetFloat(IniSectionNameKovo, TEXT("RefreshTokenRetryInterval"), FAuthTokenKovo::RefreshTokenRetryInterval, GEngineIni);
	GConfig->GetInt(IniSectionNameKovo, TEXT("RefreshTokenMaxRetries"), FAuthTokenKovo::RefreshTokenMaxRetries, GEngineIni);
	GConfig->GetBool(IniSectionNameKovo, TEXT("bAllowMultiLogin"), bAllowMultiLogin, GEngineIni);
	GConfig->GetBool(IniSectionNameKovo, TEXT("bShouldReconnectXmpp"), bShouldReconnectXmpp, GEngineIni);
	GConfig->GetFloat(IniSectionNameKovo, TEXT("ReconnectXmppRetryTime"), ReconnectXmppRetryTime, GEngineIni);
}

TSharedPtr<FUserOnlineAccount> FOnlineIdentityKovo::GetUserAccount(const FUniqueNetId& UserId) const
{
	return GetUserAccountKovo(UserId);
}

TArray<TSharedPtr<FUserOnlineAccount>> FOnlineIdentityKovo::GetAllUserAccounts() const
{
	TArray<TSharedPtr<FUserOnlineAccount>> Result;
	for (const auto& Entry : UserAccounts)
	{
		Result.Add(Entry.Value);
	}
	return Result;
}

FUniqueNetIdPtr FOnlineIdentityKovo::GetUniquePlayerId(int32 LocalUserNum) const
{
	// One local user is supported, in slot 0. Any other index gives null, whatever LocalUsers
	// holds.
	if (LocalUserNum != 0)
	{
		return nullptr;
	}
	if (const FUniqueNetIdPtr* Found = LocalUsers.Find(0))
	{
		return *Found;
	}
	return nullptr;
}

FUniqueNetIdPtr FOnlineIdentityKovo::CreateUniquePlayerId(const FString& Str)
{
	return MakeShared<FUniqueNetIdString>(Str);
}

FUniqueNetIdPtr FOnlineIdentityKovo::CreateUniquePlayerId(uint8* Bytes, int32 Size)
{
	if (Bytes == nullptr || Size < 1)
	{
		return nullptr;
	}
	FString Text;
	const char16_t* Chars = reinterpret_cast<const char16_t*>(Bytes);
	for (int32 Index = 0; Index < Size && Chars[Index] != 0; ++Index)
	{
		Text.AppendChar(Chars[Index]);
	}
	return MakeShared<FUniqueNetIdString>(Text);
}

ELoginStatus::Type FOnlineIdentityKovo::GetLoginStatus(const FUniqueNetId& UserId) const
{
	// On a dedicated server the user id is not looked at: the status is that of the subsystem's
	// client grant. Any state except Failed counts as logged in, so the status does not flicker
	// while a grant is being renewed.
	if (KovoSubsystem && KovoSubsystem->IsDedicated())
	{
		const TSharedPtr<FClientOnlineAuth> ClientAuth = GetClientAuthTokenKovo(KovoSubsystem->GetClientId());
		return (ClientAuth.IsValid() && ClientAuth->AuthToken.State != EAuthTokenState::Failed) ? ELoginStatus::LoggedIn : ELoginStatus::NotLoggedIn;
	}
	const TSharedPtr<FUserOnlineAccountKovo> Account = GetUserAccountKovo(UserId);
	// The state is tested against Failed rather than for Valid, so a user stays logged in while
	// the token is being verified or refreshed. An emptied access token, as a logout leaves it,
	// counts as not logged in even if someone still holds the record.
	if (Account.IsValid() && Account->UserId->IsValid() && !Account->GetAccessToken().IsEmpty() &&
		Account->UserToken.State != EAuthTokenState::Failed)
	{
		return ELoginStatus::LoggedIn;
	}
	return ELoginStatus::NotLoggedIn;
}

ELoginStatus::Type FOnlineIdentityKovo::GetLoginStatus(int32 LocalUserNum) const
{
	if (KovoSubsystem && KovoSubsystem->IsDedicated())
	{
		// The blank id is enough here, because the dedicated branch of the other overload does not
		// read it.
		return GetLoginStatus(FUniqueNetIdString());
	}
	const FUniqueNetIdPtr UserId = GetUniquePlayerId(LocalUserNum);
	return UserId.IsValid() ? GetLoginStatus(*UserId) : ELoginStatus::NotLoggedIn;
}

FString FOnlineIdentityKovo::GetPlayerNickname(const FUniqueNetId& UserId) const
{
	const TSharedPtr<FUserOnlineAccountKovo> Account = GetUserAccountKovo(UserId);
	const FString DisplayName = Account.IsValid() ? Account->GetDisplayName() : FString();
	// Callers get a visible marker instead of an empty name, both for an unknown account and for
	// one whose display name is still empty.
	return DisplayName.IsEmpty() ? FString(TEXT("InvalidKOVOUser")) : DisplayName;
}

FString FOnlineIdentityKovo::GetPlayerNickname(int32 LocalUserNum) const
{
	const FUniqueNetIdPtr UserId = GetUniquePlayerId(LocalUserNum);
	return UserId.IsValid() ? GetPlayerNickname(*UserId) : FString(TEXT("InvalidKOVOUser"));
}

FString FOnlineIdentityKovo::GetAuthToken(int32 LocalUserNum) const
{
	if (KovoSubsystem && KovoSubsystem->IsDedicated())
	{
		// A wrong slot is only logged. The server has one client token to give, whatever index was
		// asked for.
		if (LocalUserNum != 0)
		{
			KOVO_LOG(Warning, TEXT("FOnlineIdentityKovo::GetAuthToken: LocalUserNum is %i instead of 0 on dedicated server."), LocalUserNum);
		}
		return GetClientAuthTokenStr(KovoSubsystem->GetClientId());
	}
	const FUniqueNetIdPtr UserId = GetUniquePlayerId(LocalUserNum);
	const TSharedPtr<FUserOnlineAccountKovo> Account = UserId.IsValid() ? GetUserAccountKovo(*UserId) : nullptr;
	return Account.IsValid() ? Account->GetAccessToken() : FString();
}

FPlatformUserId FOnlineIdentityKovo::GetPlatformUserIdFromUniqueNetId(const FUniqueNetId& UniqueNetId) const
{
	const FUniqueNetIdPtr LocalUser = GetUniquePlayerId(0);
	// The single local user maps to platform user 0; any other id, or no local user at all, maps
	// to none.
	return (LocalUser.IsValid() && *LocalUser == UniqueNetId) ? 0 : PLATFORMUSERID_NONE;
}

FString FOnlineIdentityKovo::GetAuthType() const
{
	return FString();
}

// Cancels what the pending maps hold and leaves accounts and client tokens to Shutdown. Session
// kills and session queries are filed in no map, so they are not cancelled here, and a logout's
// kill request can still go out.
void FOnlineIdentityKovo::PreUnload()
{
	CancelAndEmpty(PendingLoginRequests);
	CancelAndEmpty(PendingClientAuthRequests);
	CancelAndEmpty(PendingUserInfoRequests);
	CancelAndEmpty(PendingUserMetaDataRequests);
	CancelAndEmpty(PendingPrivilegeRequests);
	CancelAndEmpty(PendingPostMetaDataRequests);
	CancelAndEmpty(PendingSSODomainRequests);
	CancelAndEmpty(PendingExternalAuthRequests);
	CancelAndEmpty(PendingVerifyRequests);
	CancelAndEmpty(PendingRefreshRequests);
	CancelAndEmpty(PendingExchangeCodeRequests);
	CancelAndEmpty(PendingCreateAccountRequests);
}

void FOnlineIdentityKovo::Shutdown()
{
	// The XMPP logout comes first because it needs the id that LocalUsers is about to drop. No
	// logout delegates fire and no backend session is ended on this path; LogoutInternal does
	// both.
	if (const FUniqueNetIdPtr UserId = GetUniquePlayerId(0))
	{
		LogoutXmpp(*UserId);
	}
	UserAccounts.Empty();
	LocalUsers.Empty();
	ClientAuths.Empty();
}

bool FOnlineIdentityKovo::GetLocalUserIdx(const FUniqueNetId& UserId, int32& OutLocalUserNum) const
{
	// OutLocalUserNum stays untouched when nobody matches. Callers that ignore the return value
	// set it to 0 beforehand, so their events then name slot 0.
	for (const auto& Entry : LocalUsers)
	{
		if (Entry.Value.IsValid() && *Entry.Value == UserId)
		{
			OutLocalUserNum = Entry.Key;
			return true;
		}
	}
	return false;
}

TSharedPtr<FUserOnlineAccountKovo> FOnlineIdentityKovo::GetUserAccountKovo(const FUniqueNetId& UserId) const
{
	// A text id is looked up in place: services ask every frame, and a copy of the text allocates.
	if (const FUniqueNetIdString* TextId = dynamic_cast<const FUniqueNetIdString*>(&UserId))
	{
		return FindAccount(TextId->UniqueNetIdStr);
	}
	return FindAccount(UserId.ToString());
}

TSharedPtr<FUserOnlineAccountKovo> FOnlineIdentityKovo::FindAccount(const FString& AccountId) const
{
	if (const TSharedRef<FUserOnlineAccountKovo>* Found = UserAccounts.Find(AccountId))
	{
		return *Found;
	}
	return nullptr;
}

void FOnlineIdentityKovo::AddUserAccount(int32 LocalUserNum, const FString& UserId, const FString& AuthToken)
{
	// Both values are required: an account under an empty key could not be found again by its id,
	// and one without an access token would not count as logged in.
	if (UserId.IsEmpty() || AuthToken.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("No valid user id or token id=%s token=%s"), *UserId, AuthToken.IsEmpty() ? TEXT("") : Redacted);
		return;
	}
	// Builds a fresh record, which replaces any held under the same id, and points the slot at it.
	// No request is made and no lifetime is set; AutoLogin uses this for its placeholder account.
	TSharedRef<FUserOnlineAccountKovo> Account = MakeShared<FUserOnlineAccountKovo>(UserId);
	Account->UserToken.AccessToken = AuthToken;
	Account->UserToken.AccountId = UserId;
	Account->UserToken.ClientId = KovoSubsystem ? KovoSubsystem->GetClientId() : FString();
	UserAccounts.Add(UserId, Account);
	LocalUsers.Add(LocalUserNum, Account->UserId);
}

void FOnlineIdentityKovo::AddUserAccount(int32 LocalUserNum, const FString& Json)
{
	FAuthTokenKovo Token;
	// Nothing is stored unless the text parses and names both an account and an access token. The
	// logged copy hides the two token fields, so that a malformed but genuine token does not end
	// up in the log.
	if (!Token.FromJson(Json) || Token.AccountId.IsEmpty() || Token.AccessToken.IsEmpty())
	{
		TArray<FString> HiddenFields;
		HiddenFields.Add(TEXT("access_token"));
		HiddenFields.Add(TEXT("refresh_token"));
		KOVO_LOG(Warning, TEXT("Could not parse Json auth token from json=%s"), *FOnlineSubsystemKovo::FilterResponseStr(Json, HiddenFields));
		return;
	}
	TSharedRef<FUserOnlineAccountKovo> Account = MakeShared<FUserOnlineAccountKovo>(Token.AccountId);
	Account->UserToken = Token;
	UserAccounts.Add(Token.AccountId, Account);
	LocalUsers.Add(LocalUserNum, Account->UserId);
}

// ---------------------------------------------------------------------------------------------
// Shared helpers of the identity's requests

const FString& FOnlineIdentityKovo::GetLoggableIdentityPayload(const FString& Payload)
{
	// Static because the function returns a reference, which must outlive the call. The console
	// variable is read with its game-thread accessor, so this has to run on the game thread.
	static const FString Hidden(TEXT("<Payload>"));
	return CVarVerboseIdentityPayloads.GetValueOnGameThread() != 0 ? Payload : Hidden;
}

bool FOnlineIdentityKovo::ProcessIdentityResponse(const TCHAR* Operation, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response,
	bool bSucceeded, FKovoQueryResult& Result, FString& OutBody, FString& OutError, ELogVerbosity::Type Verbosity)
{
	// Leaves the checks, the error text and the log line to the JSON overload and then hands out
	// the raw body. On failure OutBody is left as it was.
	TSharedPtr<FJsonValue> Content;
	if (!ProcessIdentityResponse(Operation, Request, Response, bSucceeded, Result, Content, OutError, Verbosity))
	{
		return false;
	}
	OutBody = GetResponseBody(Response);
	return true;
}

bool FOnlineIdentityKovo::ProcessIdentityResponse(const TCHAR* Operation, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response,
	bool bSucceeded, FKovoQueryResult& Result, TSharedPtr<FJsonValue>& OutContent, FString& OutError, ELogVerbosity::Type Verbosity)
{
	// False means that the request itself did not succeed, and OutError then carries the message
	// put into Result. True says nothing about the content: callers still have to check that the
	// parsed value is what they expect, and set their own error if not.
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, OutContent))
	{
		OutError = Result.ErrorMessage.ToString();
		return false;
	}
	// Formatted only when the line is written; the body's text is made only when it is shown.
	const auto Line = [&]()
	{
		return FString::Printf(TEXT("%s request complete. url=%s code=%d response=%s"), Operation, *GetRequestUrl(Request),
			GetResponseCode(Response),
			*GetLoggableResponse(CVarVerboseIdentityPayloads.GetValueOnGameThread() != 0 ? GetResponseBody(Response) : FString()));
	};
	// Any level other than Warning or Log is written as Verbose.
	switch (Verbosity)
	{
	case ELogVerbosity::Warning:
		KOVO_LOG(Warning, TEXT("%s"), *Line());
		break;
	case ELogVerbosity::Log:
		KOVO_LOG(Log, TEXT("%s"), *Line());
		break;
	default:
		KOVO_LOG(Verbose, TEXT("%s"), *Line());
		break;
	}
	return true;
}

void FOnlineIdentityKovo::LogIdentityRequestFailed(const TCHAR* Operation, const FString& Error, const FString& LoggedError)
{
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("%s request failed. %s"), Operation, LoggedError.IsEmpty() ? Error : LoggedError);
	}
}

// Sets what the JSON requests made for a user have in common. The verb, the body, the handler and
// the sending stay with the caller.
void FOnlineIdentityKovo::SetUserRequestHeaders(FOnlineHttpRequest& Request, const FString& Url, const FString& Authorization) const
{
	Request.SetURL(Url);
	Request.SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request.SetHeader(TEXT("User-Agent"), GetUserAgent());
	Request.SetHeader(TEXT("Authorization"), Authorization);
}

void FOnlineIdentityKovo::ApplyServerTimeToAuthToken(const FString& DateHeader, FAuthTokenKovo& Token)
{
	// One reading of the server's time serves both tokens of the grant, so the access and refresh
	// lifetimes are measured from the same moment.
	const FDateTime Now = GetServerNow(DateHeader);
	const double PreviousExpiresIn = Token.ExpiresIn;

	// A grant that names no absolute expiry gives its lifetime in seconds from the server's now;
	// measuring against the zero date would leave the token expired on arrival.
	if (Token.ExpiresAt.GetTicks() == 0)
	{
		Token.ExpiresAt = Now + FTimespan::FromSeconds(Token.ExpiresIn = ClampLifetime(Token.ExpiresIn));
	}
	else
	{
		// With ExpiresAt at 12:00:00 and a Date header of 11:00:00 the token has 3600 seconds
		// left, whatever the local clock says. From here on Tick counts that number down, so later
		// jumps of the local clock do not matter.
		Token.ExpiresIn = SecondsUntil(Token.ExpiresAt, Now);
	}
	// The refresh token follows the same rule. A grant that gives it neither a date nor a lifetime
	// ends up with zero seconds and an expiry equal to the server's now.
	if (Token.RefreshExpiresAt.GetTicks() == 0)
	{
		Token.RefreshExpiresAt = Now + FTimespan::FromSeconds(Token.RefreshExpiresIn = ClampLifetime(Token.RefreshExpiresIn));
	}
	else
	{
		Token.RefreshExpiresIn = SecondsUntil(Token.RefreshExpiresAt, Now);
	}

	// The drift is the gap between the lifetime the backend stated and the one worked out from its
	// dates: 3600 stated and 3598.5 computed logs 1.50. A stated lifetime of about zero gives
	// nothing to compare with, so the line then leaves the drift out.
	if (FMath::Abs(static_cast<float>(PreviousExpiresIn)) > 1e-8f)
	{
		KOVO_LOG(Verbose, TEXT("%s drift: %0.2f"), *Token.ToDebugString(), FMath::Abs(Token.ExpiresIn - PreviousExpiresIn));
	}
	else
	{
		KOVO_LOG(Verbose, TEXT("%s"), *Token.ToDebugString());
	}
}

void FOnlineIdentityKovo::ApplyServerTimeToAuthTokenVerify(const FString& DateHeader, FAuthTokenVerifyKovo& Verify, double ReferenceExpiresIn)
{
	const FDateTime Now = GetServerNow(DateHeader);
	// As for grants: without an absolute expiry the answer's seconds stand.
	if (Verify.ExpiresAt.GetTicks() == 0)
	{
		Verify.ExpiresAt = Now + FTimespan::FromSeconds(Verify.ExpiresIn = ClampLifetime(Verify.ExpiresIn));
	}
	else
	{
		Verify.ExpiresIn = SecondsUntil(Verify.ExpiresAt, Now);
	}

	// A verification that names no account belongs to a client token. The separate counters keep
	// frequent checks of one kind from pushing the other kind's lines out of the sample.
	int32& Counter = Verify.AccountId.IsEmpty() ? ClientVerifyDriftCounter : UserVerifyDriftCounter;
	// Logs the 1st, 21st, 41st and so on, because verifications repeat for as long as a token
	// lives.
	if (Counter % 20 == 0)
	{
		KOVO_LOG(Verbose, TEXT("%s drift: %0.2f"), *Verify.ToDebugString(), FMath::Abs(Verify.ExpiresIn - ReferenceExpiresIn));
	}
	++Counter;
}

FString FOnlineIdentityKovo::GetUserTokenGrantPayload(const FOnlineAccountCredentials& Credentials) const
{
	// Turns the credential type into the form body of a token grant. Types are compared without
	// regard to case, and a type not listed below is passed on as the name of an external auth
	// provider rather than refused.
	const FString& Type = Credentials.Type;
	FString Payload;
	if (Type.Equals(TEXT("dravik"), ESearchCase::IgnoreCase))
	{
		// Each value is URL-encoded on its own, since a raw '&' or '=' would start a new form
		// field: the password "a&b" has to travel as "a%26b".
		Payload = FString::Printf(TEXT("grant_type=password&username=%s&password=%s"),
			*FGenericPlatformHttp::UrlEncode(Credentials.Id), *FGenericPlatformHttp::UrlEncode(Credentials.Token));
	}
	else if (Type.Equals(TEXT("internal"), ESearchCase::IgnoreCase))
	{
		// Joins id and token into one value with an encoded colon: the id "bob" and the token
		// "xyz" give external_auth_token=bob%3Axyz.
		Payload = FString::Printf(TEXT("grant_type=external_auth&external_auth_type=internal&external_auth_token=%s%s%s"),
			*FGenericPlatformHttp::UrlEncode(Credentials.Id), *FGenericPlatformHttp::UrlEncode(TEXT(":")),
			*FGenericPlatformHttp::UrlEncode(Credentials.Token));
	}
	else if (Type.Equals(TEXT("authcode"), ESearchCase::IgnoreCase))
	{
		Payload = FString::Printf(TEXT("grant_type=authorization_code&code=%s"), *FGenericPlatformHttp::UrlEncode(Credentials.Token));
	}
	else if (Type.Equals(TEXT("exchangecode"), ESearchCase::IgnoreCase))
	{
		Payload = FString::Printf(TEXT("grant_type=exchange_code&exchange_code=%s"), *FGenericPlatformHttp::UrlEncode(Credentials.Token));
	}
	else if (Type.Equals(TEXT("refresh"), ESearchCase::IgnoreCase))
	{
		Payload = FString::Printf(TEXT("grant_type=refresh_token&refresh_token=%s"), *FGenericPlatformHttp::UrlEncode(Credentials.Token));
	}
	else
	{
		// The credential id is not sent for these types, nor for the code and refresh types above;
		// the token alone identifies the user.
		Payload = FString::Printf(TEXT("grant_type=external_auth&external_auth_type=%s&external_auth_token=%s"),
			*FGenericPlatformHttp::UrlEncode(Type), *FGenericPlatformHttp::UrlEncode(Credentials.Token));
	}
	Payload += TEXT("&includePerms=true");
	return Payload;
}

// ---------------------------------------------------------------------------------------------
// Login

bool FOnlineIdentityKovo::Login(int32 LocalUserNum, const FOnlineAccountCredentials& AccountCredentials)
{
	// Refusals are gathered in Error and reported at one place below, through the same delegate as
	// a failed request. A caller therefore hears of a login that never started in the same way as
	// of one the backend turned down.
	FString Error;
	if (LocalUserNum != 0)
	{
		Error = FString::Printf(TEXT("Invalid LocalUserNum=%d"), LocalUserNum);
	}
	else if (AccountCredentials.Token.IsEmpty())
	{
		Error = TEXT("Empty auth token");
	}
	else
	{
		const FString LoggedId = Redact(AccountCredentials.Id);
		// One login at a time per slot. A running login shows up first as a grant request and
		// later as the user info and metadata requests of its follow-up steps, hence the three
		// maps. A metadata or user info query made outside a login blocks the slot in the same
		// way.
		for (const auto& Entry : PendingLoginRequests)
		{
			if (Entry.Value.LocalUserNum == LocalUserNum)
			{
				Error = FString::Printf(TEXT("Already pending auth for user=%s type=%s"), *LoggedId, *AccountCredentials.Type);
				break;
			}
		}
		for (const auto& Entry : PendingUserInfoRequests)
		{
			if (Entry.Value.LocalUserNum == LocalUserNum)
			{
				Error = FString::Printf(TEXT("Already pending user info for user=%s type=%s"), *LoggedId, *AccountCredentials.Type);
				break;
			}
		}
		for (const auto& Entry : PendingUserMetaDataRequests)
		{
			if (Entry.Value.LocalUserNum == LocalUserNum)
			{
				Error = FString::Printf(TEXT("Already pending user meta data for user=%s type=%s"), *LoggedId, *AccountCredentials.Type);
				break;
			}
		}
	}

	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("Login request failed. %s"), *Error);
		TriggerOnLoginCompleteDelegates(LocalUserNum, false, FUniqueNetIdString(), Error);
		return false;
	}

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	FPendingLoginKovo Pending;
	Pending.LocalUserNum = LocalUserNum;
	Pending.Credentials = AccountCredentials;
	// Filed and bound before ProcessRequest, because a refused request is cancelled inside that
	// call and its handler may look for this entry at once. The key is weak, so the map does not
	// keep the request alive.
	PendingLoginRequests.Add(TWeakPtr<IHttpRequest>(Request), Pending);
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::Login_HttpRequestComplete);

	const FString BaseUrl = GetBaseUrl();
	Request->SetURL(BaseUrl + GrantTokenUrl);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/x-www-form-urlencoded"));
	Request->SetHeader(TEXT("User-Agent"), GetUserAgent());
	// The client vouches for the request with its own basic authorization, while the user's
	// credentials travel in the body alone.
	Request->SetHeader(TEXT("Authorization"), GetBasicAuth(KovoSubsystem ? KovoSubsystem->GetClientId() : FString()));
	Request->SetVerb(TEXT("POST"));
	Request->SetContentAsString(GetUserTokenGrantPayload(AccountCredentials));

	KOVO_LOG(Log, TEXT("Sending Login request. url=%s, type=%s, id=%s"), *BaseUrl, *AccountCredentials.Type, *Redact(AccountCredentials.Id));
	return Request->ProcessRequest();
}

void FOnlineIdentityKovo::Login_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.Login")));

	FPendingLoginKovo Pending;
	// If no entry is found, Pending keeps its default values. The credentials are needed again
	// below, because the new account record stores them for the purchase login.
	TakePending(PendingLoginRequests, Request, Pending);
	const int32 LocalUserNum = Pending.LocalUserNum;

	FString Error;
	FAuthTokenKovo Token;
	FKovoQueryResult Result;
	TSharedPtr<FJsonValue> Content;
	if (ProcessIdentityResponse(TEXT("Login"), Request, Response, bSucceeded, Result, Content, Error))
	{
		if (ReadTokenGrant(Content, true, Token, Error))
		{
			// The account id comes from the grant, not from the credentials, since several
			// credential types carry no account id. An existing record is reused and updated in
			// place, so pointers to it that others hold stay current.
			TSharedPtr<FUserOnlineAccountKovo> Account = FindAccount(Token.AccountId);
			if (!Account.IsValid())
			{
				Account = MakeShared<FUserOnlineAccountKovo>(Token.AccountId);
				UserAccounts.Add(Token.AccountId, Account.ToSharedRef());
			}
			else if (Account->UserToken.State != EAuthTokenState::Failed && Account->UserToken.HasValidAccessToken() &&
				!PreviousLogins.Contains(Token.AccountId))
			{
				// Logged in already: kept until this attempt's steps succeed.
				FPreviousLoginKovo& Previous = PreviousLogins.Add(Token.AccountId, FPreviousLoginKovo());
				Previous.Record = *Account;
				// The slot may belong to a different account than the one now logging in.
				// Remembering its occupant lets a failed attempt give the slot back.
				if (const FUniqueNetIdPtr* AtSlot = LocalUsers.Find(LocalUserNum))
				{
					Previous.LocalUserAtLoginSlot = *AtSlot;
				}
			}
			// The token is copied in first and then corrected in place by
			// ApplyServerTimeToAuthToken. Until that has run, its lifetimes are the backend's raw
			// numbers, and an expiry date may still be missing.
			Account->UserToken = Token;
			Account->UserToken.State = EAuthTokenState::Valid;
			// Kept in the record because FinalizeAsyncLoginTasks needs the credentials for the
			// purchase login; it clears them afterwards.
			Account->LoginCredentials = Pending.Credentials;
			ApplyServerTimeToAuthToken(GetResponseDate(Response), Account->UserToken);

			LocalUsers.Add(LocalUserNum, Account->UserId);
			if (!bAllowMultiLogin)
			{
				// Sent with the token just granted, so it has to come after the record is filled
				// in. Its outcome is only logged and does not affect the login.
				KillAuthSessions(Account->UserToken, EAuthTokenKillType::OTHERS_ACCOUNT_CLIENT_SERVICE);
			}
			// A copy: the steps may end the login, and with it the record's place in the map.
			const FUniqueNetIdRef UserId = Account->UserId;
			StartAsyncLoginTasks(LocalUserNum, *UserId);
			// No delegate fires here. The login is announced by FinalizeAsyncLoginTasks once the
			// follow-up steps have reported.
			return;
		}
	}

	// Failures reach listeners in one shape: the message "Bad login" with code 7 becomes
	// "errormessage=Bad login errorcode=7". A message that already starts with the prefix is not
	// given a second one.
	if (!Error.StartsWith(TEXT("errormessage="), ESearchCase::IgnoreCase))
	{
		// Made once with room for the code: the backend's message may be a megabyte.
		FString Prefixed;
		// The prefix takes 13 characters, " errorcode=" 11 and the longest 32-bit number 11 more,
		// 35 in all, so 40 spares a second allocation when the code is added.
		Prefixed.Reserve(Error.Len() + 40);
		Prefixed += TEXT("errormessage=");
		Prefixed += Error;
		Error = MoveTemp(Prefixed);
	}
	// A message that already names a code keeps it; adding the numeric one would leave two to
	// choose from.
	if (!HasErrorCodeKey(Error))
	{
		Error += FString::Printf(TEXT(" errorcode=%d"), Result.NumericErrorCode);
	}
	LogIdentityRequestFailed(TEXT("Login"), Error);
	// Listeners that keep the error then share its text (the backend's message may be a megabyte).
	Error.ShareStorage();
	// Empty unless the grant was read far enough to name an account.
	const FUniqueNetIdString UserId(Token.AccountId);
	TriggerOnLoginCompleteDelegates(LocalUserNum, false, UserId, Error);
	// A purchase login follows only a successful login. Listeners waiting for it are told here,
	// since no other event would come for them.
	TriggerOnLoginPurchaseCompleteDelegates(LocalUserNum, false, UserId, Error);
}

// ---------------------------------------------------------------------------------------------
// Post-login steps

void FOnlineIdentityKovo::StartAsyncLoginTasks(int32 LocalUserNum, const FUniqueNetId& UserId)
{
	// The entry must exist before the first step starts. A step that cannot be sent reports its
	// failure at once through SetAsyncLoginStep, which ignores ids without an entry; registered
	// later, that failure would be lost and the login would never finish.
	AsyncLoginTasks.Add(UserId.ToString(), FAsyncLoginSteps());

	QueryLoggedInUserInfo(LocalUserNum, UserId, true);
	QueryLoggedInUserMetaData(LocalUserNum, UserId, true);
	QueryExternalAuths(UserId, true);
	LoginXmpp(UserId);
}

void FOnlineIdentityKovo::SetAsyncLoginStep(const FUniqueNetId& UserId, int32 StepIndex, bool bWasSuccessful, const FString& Error)
{
	// The entry is gone once a logout has cancelled the login. A late answer then records nothing,
	// and FinalizeAsyncLoginTasks finds nothing to finish.
	if (FAsyncLoginSteps* Steps = AsyncLoginTasks.Find(UserId.ToString()))
	{
		Steps->SetStep(StepIndex, FAsyncLoginStep(true, bWasSuccessful, Error));
	}
	FinalizeAsyncLoginTasks(UserId);
}

void FOnlineIdentityKovo::FinalizeAsyncLoginTasks(const FUniqueNetId& InUserId)
{
	// The caller's id may live in a record that the delegates below remove.
	const FUniqueNetIdString UserId(InUserId);
	int32 LocalUserNum = 0;
	if (!GetLocalUserIdx(UserId, LocalUserNum))
	{
		return;
	}
	const FString UserIdStr = UserId.ToString();
	// Runs after every reported step, but goes on only for the call that completes the set.
	// Removing the entry below makes sure that one login is announced once.
	const FAsyncLoginSteps* Found = AsyncLoginTasks.Find(UserIdStr);
	if (!Found || !Found->IsComplete())
	{
		return;
	}

	// Taken out before anything is fired, so that a handler may log in or out again.
	const FAsyncLoginSteps Steps = *Found;
	AsyncLoginTasks.Remove(UserIdStr);

	const bool bWasSuccessful = Steps.IsSuccessful();
	FString Error;
	if (!bWasSuccessful)
	{
		// Picks the first error in the order of the steps, not in the order in which they failed,
		// so the same set of failures reports the same text each time.
		for (const FAsyncLoginStep& Step : Steps.Elements)
		{
			if (!Step.Error.IsEmpty())
			{
				Error = Step.Error;
				break;
			}
		}
	}

	FPreviousLoginKovo Previous;
	// Taken out on success too. The earlier login is then replaced for good, and a snapshot left
	// behind would be brought back by some later failed attempt.
	const bool bHadPrevious = PreviousLogins.RemoveAndCopyValue(UserIdStr, Previous);
	if (!bWasSuccessful && bHadPrevious)
	{
		// The account was logged in before this attempt: the attempt's backend session goes,
		// and the earlier login stays as it was (token, record, local user).
		if (const TSharedPtr<FUserOnlineAccountKovo> Account = FindAccount(UserIdStr))
		{
			FAuthTokenKovo Attempt = Account->UserToken;
			// The backend may answer a repeated login with the token already in use. Ending that
			// session would end the earlier login as well, which is about to be restored, so the
			// kill is sent only for a different token.
			if (Attempt.HasValidAccessToken() && Attempt.AccessToken != Previous.Record.UserToken.AccessToken)
			{
				KillAuthSessionById(Attempt);
			}
			*Account = Previous.Record;
		}
		// The slot goes back to whoever held it before the attempt, possibly another account. If
		// nobody did, it is freed, although the restored account itself stays in UserAccounts.
		if (Previous.LocalUserAtLoginSlot.IsValid())
		{
			LocalUsers.Add(LocalUserNum, Previous.LocalUserAtLoginSlot);
		}
		else
		{
			LocalUsers.Remove(LocalUserNum);
		}
	}
	else if (!bWasSuccessful)
	{
		// A login that failed leaves nobody logged in: drop the token it granted and the local user.
		if (const TSharedPtr<FUserOnlineAccountKovo> Failed = FindAccount(UserIdStr))
		{
			// Cleared in the record itself before it leaves the map: others may hold a shared
			// pointer to it, and GetAccessToken on such a pointer must not return the token of a
			// failed login.
			Failed->UserToken.AccessToken.Empty();
			Failed->UserToken.State = EAuthTokenState::Failed;
			Failed->LoginCredentials = FOnlineAccountCredentials();
			UserAccounts.Remove(UserIdStr);
		}
		LocalUsers.Remove(LocalUserNum);
		LogoutXmpp(UserId);
	}

	// From here on handlers may have changed any map, so the code below relies on its local copies
	// and looks the account up afresh.
	TriggerOnLoginCompleteDelegates(LocalUserNum, bWasSuccessful, UserId, Error);
	// A handler that logged the user out has had the last word.
	int32 StillLocalUserNum = 0;
	if (bWasSuccessful && FindAccount(UserIdStr).IsValid() && GetLocalUserIdx(UserId, StillLocalUserNum) && StillLocalUserNum == LocalUserNum)
	{
		TriggerOnLoginStatusChangedDelegates(LocalUserNum, ELoginStatus::NotLoggedIn, ELoginStatus::LoggedIn, UserId);
		TriggerOnLoginChangedDelegates(LocalUserNum);
	}

	QuerySSODomains(UserId);

	// Looked up after the delegates: a handler may have logged the user out, and a logged-out
	// user gets no purchase login.
	if (const TSharedPtr<FUserOnlineAccountKovo> Account = FindAccount(UserIdStr))
	{
		if (bWasSuccessful && HasValidPurchaseClient())
		{
			TriggerOnAuthPermissionsUpdateDelegates(Account.ToSharedRef());
			const FOnlineAccountCredentials Credentials = Account->LoginCredentials;
			LoginPurchase(LocalUserNum, Credentials);
		}
		// The credentials were held for the purchase login alone. They are cleared whether or not
		// one was started, so that the record does not carry a password for the rest of the
		// session.
		Account->LoginCredentials = FOnlineAccountCredentials();
	}
}

bool FOnlineIdentityKovo::QueryLoggedInUserInfo(int32 LocalUserNum, const FUniqueNetId& UserId, bool bLoginStep)
{
	FString UserAuth;
	if (!GetUserAuth(UserId, UserAuth))
	{
		// A login step must report even when no request goes out. Without this the set of steps
		// would stay incomplete and the login would be neither announced nor failed.
		if (bLoginStep)
		{
			SetAsyncLoginStep(UserId, FAsyncLoginSteps::UserInfo, false, TEXT("QueryLoggedInUserInfo request failed. No auth for user"));
		}
		return false;
	}

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	// bLoginStep travels with the request, so that the handler knows whether a login is waiting
	// for the result or the query was made on its own.
	PendingUserInfoRequests.Add(TWeakPtr<IHttpRequest>(Request), MakePendingUserRequest(LocalUserNum, UserId, bLoginStep));
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::QueryLoggedInUserInfo_HttpRequestComplete);

	SetUserRequestHeaders(*Request, GetBaseUrl() + ReplaceUrlParam(QueryUserInfoUrl, TEXT("`id"), UserId.ToString()), UserAuth);
	Request->SetVerb(TEXT("GET"));

	KOVO_LOG(Verbose, TEXT("Starting QueryLoggedInUserInfo request."));
	return Request->ProcessRequest();
}

void FOnlineIdentityKovo::QueryLoggedInUserInfo_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.QueryLoggedInUserInfo")));
	FPendingUserRequestKovo Pending;
	TakePending(PendingUserInfoRequests, Request, Pending);

	bool bWasSuccessful = false;
	FString Error;
	FString LoggedError;
	FKovoQueryResult Result;
	TSharedPtr<FJsonValue> Content;
	if (ProcessIdentityResponse(TEXT("QueryLoggedInUserInfo"), Request, Response, bSucceeded, Result, Content, Error))
	{
		const TSharedPtr<FJsonObject> JsonObject = GetContentObject(Content);
		if (!JsonObject.IsValid())
		{
			SetInvalidPayloadError(GetResponseBody(Response), Error, LoggedError);
		}
		else
		{
			FString AccountId;
			JsonObject->TryGetStringField(TEXT("id"), AccountId);
			if (!AccountId.Equals(Pending.UserId.ToString(), ESearchCase::IgnoreCase))
			{
				// Another account's record (or none): nothing of it may pass for the player's.
				Error = TEXT("Invalid response: the account record is not the logged-in account's");
			}
			else if (IsStringFieldLongerThan(*JsonObject, TEXT("displayName"), MaxIdLength) || IsStringFieldLongerThan(*JsonObject, TEXT("name"), MaxIdLength))
			{
				Error = FString::Printf(TEXT("Invalid response: a name is longer than %d characters"), MaxIdLength);
			}
			// A foreign account id or an overlong name fails the step, and with it the login. The
			// account lookup after it can still come back empty when the user logged out
			// meanwhile; the data is then dropped without an error.
			bWasSuccessful = Error.IsEmpty();
			const TSharedPtr<FUserOnlineAccountKovo> Account = bWasSuccessful ? FindAccount(AccountId) : nullptr;
			if (Account.IsValid())
			{
				FString LastLogin;
				if (JsonObject->TryGetStringField(TEXT("lastLogin"), LastLogin))
				{
					Account->LastLoginTime = LastLogin;
				}
				bool bHeadless = false;
				if (JsonObject->TryGetBoolField(TEXT("headless"), bHeadless))
				{
					Account->bHeadless = bHeadless;
				}
				// Copies the plain fields of the record into the account's text attributes: true
				// becomes "true" and 5 becomes "5.000000". Nulls, arrays and objects are passed
				// over.
				for (const auto& Field : JsonObject->Values)
				{
					const TSharedPtr<FJsonValue>& Value = Field.Value;
					if (!Value.IsValid())
					{
						continue;
					}
					FString Text;
					double Number = 0.0;
					bool bFlag = false;
					// The type is tested before the value is read, because a JSON value converts
					// on request: a number would also read as a string and be stored in another
					// format.
					if (Value->Type == EJson::String && Value->TryGetString(Text))
					{
						Account->AccountData.Add(Field.Key, Text);
					}
					else if (Value->Type == EJson::Boolean && Value->TryGetBool(bFlag))
					{
						Account->AccountData.Add(Field.Key, bFlag ? TEXT("true") : TEXT("false"));
					}
					else if (Value->Type == EJson::Number && Value->TryGetNumber(Number))
					{
						Account->AccountData.Add(Field.Key, FString::Printf(TEXT("%f"), Number));
					}
				}
			}
		}
	}

	LogIdentityRequestFailed(TEXT("QueryLoggedInUserInfo"), Error, LoggedError);
	if (Pending.bLoginStep)
	{
		SetAsyncLoginStep(Pending.UserId, FAsyncLoginSteps::UserInfo, bWasSuccessful, Error);
	}
}

bool FOnlineIdentityKovo::QueryLoggedInUserMetaData(int32 LocalUserNum, const FUniqueNetId& UserId, bool bLoginStep)
{
	FString Error;
	FString UserAuth;
	if (!GetUserAuth(UserId, UserAuth))
	{
		Error = TEXT("QueryLoggedInUserMetaData request failed. No auth for user");
	}
	else
	{
		// A server authorises with its own client token and may hold no record for the user:
		// without a record there is no permission to read.
		const TSharedPtr<FUserOnlineAccountKovo> Account = GetUserAccountKovo(UserId);
		// The permission is bound to the account: for id 42 it is "account:accounts:42:metadata".
		// A grant without it fails this step without a request being sent.
		const FString Permission = FString::Printf(TEXT("account:accounts:%s:metadata"), *UserId.ToString());
		if (!Account.IsValid() || !Account->HasPermission(Permission))
		{
			Error = TEXT("QueryLoggedInUserMetaData request failed. No permission to read");
		}
	}
	if (!Error.IsEmpty())
	{
		if (bLoginStep)
		{
			SetAsyncLoginStep(UserId, FAsyncLoginSteps::UserMetaData, false, Error);
		}
		return false;
	}

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	PendingUserMetaDataRequests.Add(TWeakPtr<IHttpRequest>(Request), MakePendingUserRequest(LocalUserNum, UserId, bLoginStep));
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::QueryLoggedInUserMetaData_HttpRequestComplete);

	SetUserRequestHeaders(*Request, GetBaseUrl() + ReplaceUrlParam(QueryOrPostUserMetaDataUrl, TEXT("`id"), UserId.ToString()), UserAuth);
	Request->SetVerb(TEXT("GET"));

	KOVO_LOG(Verbose, TEXT("Starting QueryLoggedInUserMetaData request."));
	return Request->ProcessRequest();
}

void FOnlineIdentityKovo::QueryLoggedInUserMetaData_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.QueryLoggedInUserMetaData")));
	FPendingUserRequestKovo Pending;
	TakePending(PendingUserMetaDataRequests, Request, Pending);

	bool bWasSuccessful = false;
	FString Error;
	FString LoggedError;
	FKovoQueryResult Result;
	TSharedPtr<FJsonValue> Content;
	if (ProcessIdentityResponse(TEXT("QueryLoggedInUserMetaData"), Request, Response, bSucceeded, Result, Content, Error))
	{
		const TSharedPtr<FJsonObject> JsonObject = GetContentObject(Content);
		if (!JsonObject.IsValid())
		{
			SetInvalidPayloadError(GetResponseBody(Response), Error, LoggedError);
		}
		else
		{
			// A readable object is enough for the step to succeed, even if the account has been
			// logged out and there is nowhere to store it.
			bWasSuccessful = true;
			const TSharedPtr<FUserOnlineAccountKovo> Account = Pending.UserId.IsValid() ? GetUserAccountKovo(Pending.UserId) : nullptr;
			if (Account.IsValid())
			{
				for (const auto& Field : JsonObject->Values)
				{
					FString Text;
					// Strings alone are taken over here, unlike in the user info answer. A key
					// that both answers contain keeps the value that arrives last, since both
					// write into AccountData.
					if (Field.Value.IsValid() && Field.Value->Type == EJson::String && Field.Value->TryGetString(Text))
					{
						Account->AccountData.Add(Field.Key, Text);
					}
				}
			}
		}
	}

	LogIdentityRequestFailed(TEXT("QueryLoggedInUserMetaData"), Error, LoggedError);
	if (Pending.bLoginStep)
	{
		SetAsyncLoginStep(Pending.UserId, FAsyncLoginSteps::UserMetaData, bWasSuccessful, Error);
	}
}

bool FOnlineIdentityKovo::PostLoggedInUserMetaData(const FUniqueNetId& UserId, const FString& Key, const FString& Value)
{
	FString UserAuth;
	if (!GetUserAuth(UserId, UserAuth))
	{
		return false;
	}

	// The newest value of a key wins: an older post of it still in flight is called off.
	for (const auto& Entry : TPendingRequests<FPendingPostMetaDataKovo>(PendingPostMetaDataRequests))
	{
		if (Entry.Value.Key.Equals(Key, ESearchCase::IgnoreCase))
		{
			if (const FHttpRequestPtr Older = Entry.Key.Pin())
			{
				// Cancelling may run the older post's handler, which claims its entry in the
				// pending map; that is why the loop walks a copy.
				Older->CancelRequest();
			}
		}
	}

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	FPendingPostMetaDataKovo Pending;
	// The id is copied as text, because the caller's object may be gone by the time the answer
	// arrives.
	Pending.UserId = FUniqueNetIdString(UserId.ToString());
	Pending.Key = Key;
	Pending.Value = Value;
	PendingPostMetaDataRequests.Add(TWeakPtr<IHttpRequest>(Request), Pending);
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::PostLoggedInUserMetaData_HttpRequestComplete);

	SetUserRequestHeaders(*Request, GetBaseUrl() + ReplaceUrlParam(QueryOrPostUserMetaDataUrl, TEXT("`id"), UserId.ToString()), UserAuth);
	Request->SetContentAsString(FUserMetaDataKovo(Key, Value).ToJson(true));
	Request->SetVerb(TEXT("POST"));

	KOVO_LOG(Verbose, TEXT("Starting PostLoggedInUserMetaData request."));
	return Request->ProcessRequest();
}

void FOnlineIdentityKovo::PostLoggedInUserMetaData_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.PostLoggedInUserMetaData")));
	FPendingPostMetaDataKovo Pending;
	TakePending(PendingPostMetaDataRequests, Request, Pending);

	FKovoQueryResult Result;
	FString Body;
	FString Error;
	if (ProcessIdentityResponse(TEXT("PostLoggedInUserMetaData"), Request, Response, bSucceeded, Result, Body, Error))
	{
		// The local attribute changes only once the backend has accepted the post, so AccountData
		// does not run ahead of what is stored there. The account is looked up again because the
		// user may have logged out while the request was under way.
		const TSharedPtr<FUserOnlineAccountKovo> Account = Pending.UserId.IsValid() ? GetUserAccountKovo(Pending.UserId) : nullptr;
		if (Account.IsValid())
		{
			Account->AccountData.Add(Pending.Key, Pending.Value);
		}
	}
	else
	{
		// Written even for an empty error: a failed post always leaves a line.
		KOVO_LOG(Warning, TEXT("PostLoggedInUserMetaData request failed. %s"), *Error);
	}
}

bool FOnlineIdentityKovo::HasValidPurchaseClient() const
{
	// Null, or an entry without an id or a key, means that no purchase client is configured, and
	// FinalizeAsyncLoginTasks then skips the purchase login.
	const FServicePermissionsKovo* PurchaseClient = KovoConfig.GetServicePermissionsByName(FServicePermissionsKovo::DefaultPurchaseClient);
	return PurchaseClient && !PurchaseClient->Id.IsEmpty() && !PurchaseClient->Key.IsEmpty();
}

// ---------------------------------------------------------------------------------------------
// Token upkeep

void FOnlineIdentityKovo::Tick(float DeltaTime)
{
	const double Delta = static_cast<double>(DeltaTime);

	// Walk a copy: a refresh or a lapsed purchase token can fire delegates that log users out.
	// The copy reuses its storage, so a frame with logged-in users allocates nothing.
	TickAccounts.Reset();
	for (const auto& Entry : UserAccounts)
	{
		TickAccounts.Add(Entry.Value);
	}
	for (const TSharedRef<FUserOnlineAccountKovo>& Account : TickAccounts)
	{
		// A delegate earlier in this walk may have removed (or replaced) the record.
		bool bStillHeld = false;
		// Compares the record, not the account id: a logout and a new login under the same id put
		// another record into the map, and the old one must not be kept up any longer.
		for (const auto& Entry : UserAccounts)
		{
			bStillHeld = bStillHeld || Entry.Value == Account;
		}
		if (!bStillHeld)
		{
			continue;
		}

		FAuthTokenKovo& Token = Account->UserToken;
		if (Token.bRefreshRetryPending)
		{
			// RefreshAuth_HttpRequestComplete starts this timer after a refresh that got no
			// answer. RefreshAuth clears the flag when it sends, so one wait leads to one new
			// request.
			Token.RefreshRetryTimer -= Delta;
			if (Token.RefreshRetryTimer < 0.0)
			{
				RefreshAuth(Token);
			}
		}
		else if (Token.State == EAuthTokenState::Valid || Token.State == EAuthTokenState::Verify_InProgress ||
			Token.State == EAuthTokenState::Refresh_InProgress)
		{
			// Lifetimes shrink by frame time instead of being compared with a clock, so a change
			// of the system time neither ends a login nor prolongs it. They keep running while a
			// request is in flight, because the token ages during it.
			Token.ExpiresIn -= Delta;
			Token.RefreshExpiresIn -= Delta;
			Token.VerifyTimer -= Delta;
			Token.RefreshHoldTimer -= Delta;
			// With a threshold of 300 a token is due as soon as it has less than 300 seconds left.
			// The first half also makes a token due when neither the access token nor the refresh
			// token is usable any more.
			const bool bRefreshDue = (!Token.HasValidAccessToken() && !Token.HasValidRefreshToken()) ||
				static_cast<double>(FAuthTokenKovo::RefreshTokenThreshold) > Token.ExpiresIn;
			const bool bRefreshExpired = IdentityKovoRequests::IsRefreshTokenExpired(Token);
			const bool bCanRefresh = Token.CanUpkeepRefresh() && !bRefreshExpired;
			if (Token.State == EAuthTokenState::Verify_InProgress && bRefreshDue && bCanRefresh)
			{
				// A verification that hangs must not let the token run out.
				RefreshAuth(Token);
			}
			else if (Token.State == EAuthTokenState::Valid)
			{
				if (bRefreshDue)
				{
					// An expired refresh token does not end the login by itself. The access token
					// may be used up first; the logout comes when that is no longer valid either.
					if (bRefreshExpired && !Token.HasValidAccessToken())
					{
						int32 LocalUserNum = 0;
						GetLocalUserIdx(*Account->UserId, LocalUserNum);
						KOVO_LOG(Warning, TEXT("The refresh token of %s expired %0.0f seconds ago; the login ends."), *Token.AccountId, -Token.RefreshExpiresIn);
						LogoutInternal(LocalUserNum, LogoutReasonRefreshExpired);
						// The logout has taken the record out, so its purchase token must not be
						// handled any more in this walk.
						continue;
					}
					if (bCanRefresh)
					{
						RefreshAuth(Token);
					}
				}
				else if (Token.VerifyTimer < 0.0)
				{
					// Reached only when no refresh is due, since a new token makes checking the
					// old one pointless. The timer is set again when the answer to the
					// verification arrives.
					VerifyAuth(Token);
				}
			}
		}

		FAuthTokenKovo& Purchase = Account->PurchaseToken;
		if (Purchase.State == EAuthTokenState::Valid)
		{
			Purchase.ExpiresIn -= Delta;
			if (Purchase.ExpiresIn <= 0.0)
			{
				// The state leaves Valid before the delegate fires, so the expiry is announced
				// once rather than on every following frame. No renewal is attempted here;
				// listeners are told that the purchase login is over.
				Purchase.ExpiresIn = 0.0;
				Purchase.State = EAuthTokenState::NotStarted;
				int32 LocalUserNum = 0;
				GetLocalUserIdx(*Account->UserId, LocalUserNum);
				TriggerOnLoginPurchaseCompleteDelegates(LocalUserNum, false, *Account->UserId, TEXT("Token expired"));
			}
		}
	}
	// Hold no record past the walk: a logged-out account must not outlive its logout here.
	TickAccounts.Reset();

	// No copy here: nothing below calls out, so the map cannot change under the walk, and an
	// idle frame allocates nothing.
	for (const auto& Entry : ClientAuths)
	{
		// Client tokens are neither verified nor refreshed from this loop. It marks a token that
		// is running out as not started, and the new grant is then made through the client queue.
		// The access token stays in place until that grant replaces it.
		FAuthTokenKovo& Token = Entry.Value->AuthToken;
		Token.RefreshHoldTimer -= Delta;
		if (Token.State == EAuthTokenState::Valid || Token.State == EAuthTokenState::Verify_InProgress ||
			Token.State == EAuthTokenState::Refresh_InProgress)
		{
			Token.ExpiresIn -= Delta;
			// The client queue asks for a new grant of a token that is not started; a grant that
			// came already due waits out its hold first.
			if (Token.State == EAuthTokenState::Valid && static_cast<double>(FAuthTokenKovo::RefreshTokenThreshold) > Token.ExpiresIn &&
				Token.CanUpkeepRefresh())
			{
				Token.State = EAuthTokenState::NotStarted;
			}
		}
	}

	// A negative timer means that no reconnect is planned. Once it runs out, the block below sets
	// it again, so attempts repeat at varying intervals.
	if (ReconnectXmppTimer >= 0.0f)
	{
		ReconnectXmppTimer -= DeltaTime;
		if (ReconnectXmppTimer < 0.0f)
		{
			// The ids are gathered first, so that the walk over UserAccounts is finished before
			// LoginXmpp runs for any of them.
			TArray<FUniqueNetIdRef> UserIds;
			for (const auto& Entry : UserAccounts)
			{
				UserIds.Add(Entry.Value->UserId);
			}
			for (const FUniqueNetIdRef& UserId : UserIds)
			{
				LoginXmpp(*UserId);
			}
			// FMath::Rand spans 0 to 32767 on every platform, unlike the C library's rand().
			const float Random = static_cast<float>(FMath::Rand()) * (1.0f / 32767.0f);
			// Random lies between 0 and 1, so the next attempt comes after 0.5 to 1.5 times the
			// retry time: 15 to 45 seconds for a setting of 30. The spread keeps clients that lost
			// the connection together from returning all at once.
			ReconnectXmppTimer = (Random + 0.5f) * ReconnectXmppRetryTime;
		}
	}
}

// Takes a quarter of the remaining lifetime, held between 5 and 30 seconds: 60 seconds left give
// 15, 200 give 30, and 10 left or an expired token give 5. The lower bound leaves even a token
// that has run out a usable time for its refresh.
float FOnlineIdentityKovo::UpkeepTimeout(const FAuthTokenKovo& Token)
{
	// Well under what is left of the token, so that a hung request ends in time for another.
	return static_cast<float>(FMath::Clamp(Token.ExpiresIn * 0.25, 5.0, 30.0));
}

bool FOnlineIdentityKovo::RefreshAuth(FAuthTokenKovo& Token)
{
	// A verification in flight does not hold a refresh up: its late answer is dropped.
	if (Token.State == EAuthTokenState::Refresh_InProgress)
	{
		KOVO_LOG(Verbose, TEXT("RefreshAuth already in progress."));
		return false;
	}

	// A copy of the token is filed with the request. The answer is later compared with that copy,
	// which shows whether the token held then is still the one the request was about.
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	if (Token.Kind == EAuthTokenKind::User)
	{
		PendingVerifyRequests.Add(TWeakPtr<IHttpRequest>(Request), Token);
	}
	else
	{
		PendingRefreshRequests.Add(TWeakPtr<IHttpRequest>(Request), Token);
	}
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::RefreshAuth_HttpRequestComplete);

	const FString Url = GetBaseUrl() + GrantTokenUrl;
	Request->SetURL(Url);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/x-www-form-urlencoded"));
	Request->SetHeader(TEXT("User-Agent"), GetUserAgent());
	Request->SetHeader(TEXT("Authorization"), GetBasicAuth(Token.ClientId));
	Request->SetVerb(TEXT("POST"));
	SetCommonRequestHeaders(Request);

	FString Payload;
	FString LoggedPayload;
	if (Token.Kind == EAuthTokenKind::User)
	{
		// Encoded like every other form value: a refresh token may hold '+', '/' or '='.
		Payload = FString::Printf(TEXT("grant_type=refresh_token&refresh_token=%s&includePerms=true"),
			*FGenericPlatformHttp::UrlEncode(Token.RefreshToken));
		LoggedPayload = FString::Printf(TEXT("grant_type=refresh_token&refresh_token=%s&includePerms=true"), Redacted);
	}
	else
	{
		Payload = TEXT("grant_type=client_credentials");
		LoggedPayload = Payload;
	}
	Request->SetContentAsString(Payload);
	KOVO_LOG(Verbose, TEXT("RefreshAuth request. url=%s, id=%s, Payload=%s"), *Url, *Token.AccountId, *LoggedPayload);

	// Set before the request is sent, because a handler that runs inside ProcessRequest may
	// already decide the state, and a later assignment would overwrite it. That handler may even
	// remove the record, so Token is not touched after the send.
	Token.State = EAuthTokenState::Refresh_InProgress;
	Token.bRefreshRetryPending = false;
	Request->SetTimeout(UpkeepTimeout(Token));
	// Token upkeep never waits behind other services' requests: the tokens would lapse.
	Request->SetUrgent(true);
	return Request->ProcessRequest();
}

void FOnlineIdentityKovo::RefreshAuth_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.RefreshAuth")));

	FAuthTokenKovo OldToken;
	// RefreshAuth files the request in one of two maps depending on the kind of token, so both are
	// tried.
	if (!TakePending(PendingVerifyRequests, Request, OldToken))
	{
		TakePending(PendingRefreshRequests, Request, OldToken);
	}

	bool bWasSuccessful = false;
	FString Error;
	FAuthTokenKovo NewToken;
	FKovoQueryResult Result;
	TSharedPtr<FJsonValue> Content;
	if (ProcessIdentityResponse(TEXT("Refresh auth"), Request, Response, bSucceeded, Result, Content, Error))
	{
		bWasSuccessful = ReadTokenGrant(Content, OldToken.Kind == EAuthTokenKind::User, NewToken, Error);
	}
	LogIdentityRequestFailed(TEXT("Refresh auth"), Error);

	// The kind decides which of the two lookups is made, so at most one of Account and ClientAuth
	// is set. Both are null when the user has logged out or the client entry is gone; then no
	// token is changed and only the completion delegate fires.
	TSharedPtr<FUserOnlineAccountKovo> Account =
		OldToken.Kind == EAuthTokenKind::User ? FindAccount(OldToken.AccountId) : nullptr;
	const TSharedRef<FClientOnlineAuth>* ClientAuth =
		OldToken.Kind == EAuthTokenKind::Client ? ClientAuths.Find(OldToken.ClientId) : nullptr;
	// An answer about a token that has been replaced since (a logout and a new login, a new
	// client grant) says nothing about the token held now.
	if (Account.IsValid() && !IsSameGrant(Account->UserToken, OldToken))
	{
		KOVO_LOG(Log, TEXT("Refresh auth answer dropped: the token of %s was replaced meanwhile."), *OldToken.AccountId);
		// A dropped answer also skips the completion delegate: for listeners this refresh does not
		// finish.
		return;
	}
	if (ClientAuth && !IsSameGrant((*ClientAuth)->AuthToken, OldToken))
	{
		KOVO_LOG(Log, TEXT("Refresh auth answer dropped: the token of client %s was replaced meanwhile."), *OldToken.ClientId);
		return;
	}

	// No response at all means that the backend was not heard, so the old token may still be good
	// and a retry makes sense. An answer that refuses the refresh is handled further down and ends
	// the user's login without a retry.
	if (!Response.IsValid())
	{
		if (Account.IsValid())
		{
			FAuthTokenKovo& Token = Account->UserToken;
			// A limit of zero or less allows retries without end, and an interval of zero or less
			// turns them off. With a limit of 3, counting from 0, three retries follow the first
			// failure and the next one without an answer logs the user out.
			const bool bRetryAllowed = Token.HasValidRefreshToken() && FAuthTokenKovo::RefreshTokenRetryInterval > 0.0f &&
				(FAuthTokenKovo::RefreshTokenMaxRetries <= 0 || Token.RefreshRetryCount < FAuthTokenKovo::RefreshTokenMaxRetries);
			if (bRetryAllowed)
			{
				Token.bRefreshRetryPending = true;
				Token.RefreshRetryTimer = static_cast<double>(FAuthTokenKovo::RefreshTokenRetryInterval);
				// Back to Valid, since RefreshAuth turns away a token that is still marked as
				// refreshing. The user also stays logged in while the retry waits.
				Token.State = EAuthTokenState::Valid;
				Token.RefreshRetryCount += 1;
			}
			else
			{
				int32 LocalUserNum = 0;
				GetLocalUserIdx(*Account->UserId, LocalUserNum);
				// The logout removes the record from the map, but Account still holds it here. The
				// code after this uses the local token copies alone.
				LogoutInternal(LocalUserNum, LogoutReasonAuthInvalid);
			}
		}
		else if (ClientAuth && (*ClientAuth)->AuthToken.State == EAuthTokenState::Refresh_InProgress)
		{
			// Nothing answered: a new client grant is the way on, and the client queue makes it
			// for a token that is not started. Left in progress, the queue would wait for ever.
			(*ClientAuth)->AuthToken.State = EAuthTokenState::NotStarted;
		}
	}
	else if (ClientAuth)
	{
		FAuthTokenKovo& Token = (*ClientAuth)->AuthToken;
		// The held token is replaced even when the grant could not be read, so a client whose
		// refresh was refused stops sending its old access token.
		Token = NewToken;
		Token.Kind = EAuthTokenKind::Client;
		Token.State = bWasSuccessful ? EAuthTokenState::Valid : EAuthTokenState::Failed;
		if (bWasSuccessful)
		{
			ApplyServerTimeToAuthToken(GetResponseDate(Response), Token);
		}
	}
	else if (Account.IsValid())
	{
		FAuthTokenKovo& Token = Account->UserToken;
		// Both values are read before the assignment below, which overwrites every field of the
		// token with those of the new grant. Read afterwards, the state would no longer show a
		// refresh, and the count of early refreshes would start again each time.
		const bool bWasRefreshing = Token.State == EAuthTokenState::Refresh_InProgress;
		const int32 PreviousStormCount = Token.RefreshStormCount;
		Token = NewToken;
		Token.State = bWasSuccessful ? EAuthTokenState::Valid : EAuthTokenState::Failed;
		Token.RefreshRetryCount = 0;
		if (bWasSuccessful)
		{
			ApplyServerTimeToAuthToken(GetResponseDate(Response), Token);
			if (Token.HoldAfterRefresh(PreviousStormCount))
			{
				KOVO_LOG(Error, TEXT("The token granted to %s is already due for refresh on arrival (%0.0f seconds left); the backend's clock may be wrong. Refreshes back off."),
					*Token.AccountId, Token.ExpiresIn);
			}
		}
		// The backend answered but gave no usable token. Asking again with the same refresh token
		// would not help, so the login ends here.
		if (Token.State == EAuthTokenState::Failed)
		{
			int32 LocalUserNum = 0;
			GetLocalUserIdx(*Account->UserId, LocalUserNum);
			LogoutInternal(LocalUserNum, LogoutReasonAuthInvalid);
		}
		else if (bWasRefreshing)
		{
			TryPendingXmppConnectionNow();
		}
	}

	// OldToken and NewToken are local copies, so listeners get both tokens even when the logout
	// above has removed the account.
	TriggerOnRefreshAuthCompleteDelegates(bWasSuccessful, OldToken, NewToken, Error);
}

bool FOnlineIdentityKovo::VerifyAuth(FAuthTokenKovo& Token)
{
	// Without a usable token nothing is sent and the failure is reported at once. The state is
	// left alone, so a token that HandleInvalidAuth has just marked as failed stays failed.
	if (!Token.HasValidAccessToken())
	{
		TriggerOnVerifyAuthCompleteDelegates(false, Token, FAuthTokenVerifyKovo(), TEXT("VerifyAuth failed. No valid access token."));
		return false;
	}

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	// The filed copy serves the handler in two ways: its kind and id lead back to the record, and
	// its token texts show whether that record still holds the same grant.
	PendingVerifyRequests.Add(TWeakPtr<IHttpRequest>(Request), Token);
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::VerifyAuth_HttpRequestComplete);

	const FString Url = GetBaseUrl() + VerifyTokenUrl + TEXT("?includePerms=true");
	Request->SetURL(Url);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetHeader(TEXT("User-Agent"), GetUserAgent());
	Request->SetHeader(TEXT("Authorization"), FString(TEXT("bearer ")) + Token.AccessToken);
	Request->SetVerb(TEXT("GET"));
	SetCommonRequestHeaders(Request);

	const bool bClient = Token.Kind == EAuthTokenKind::Client;
	KOVO_LOG(Verbose, TEXT("VerifyAuth request. url=%s, %s id=%s, state=%d, accessexpires=%0.2f"), *Url,
		bClient ? TEXT("client") : TEXT("user"), bClient ? *Token.ClientId : *Token.AccountId, static_cast<int32>(Token.State), Token.ExpiresIn);

	// Marked before sending, for the same reason as in RefreshAuth. While this state lasts, Tick
	// starts no second verification, but it may still start a refresh.
	Token.State = EAuthTokenState::Verify_InProgress;
	Request->SetTimeout(UpkeepTimeout(Token));
	Request->SetUrgent(true);
	return Request->ProcessRequest();
}

// Two tokens count as the same grant when both their texts match exactly. State and lifetimes are
// left out, because Tick and the handlers change them while a request is under way.
bool FOnlineIdentityKovo::IsSameGrant(const FAuthTokenKovo& Held, const FAuthTokenKovo& Asked)
{
	return Held.AccessToken.Equals(Asked.AccessToken, ESearchCase::CaseSensitive) &&
		Held.RefreshToken.Equals(Asked.RefreshToken, ESearchCase::CaseSensitive);
}

void FOnlineIdentityKovo::VerifyAuth_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.VerifyAuth")));
	FAuthTokenKovo OldToken;
	TakePending(PendingVerifyRequests, Request, OldToken);

	UpdateConfiguration();

	bool bWasSuccessful = false;
	FString Error;
	FAuthTokenVerifyKovo Verify;
	FKovoQueryResult Result;
	TSharedPtr<FJsonValue> Content;
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result, Content))
	{
		Error = Result.ErrorMessage.ToString();
	}
	else
	{
		// The address and status are written apart from the body, which goes out only at the most
		// detailed level and with its values hidden.
		KOVO_LOG(Verbose, TEXT("Verify auth request complete. url=%s code=%d"), *GetRequestUrl(Request), Response->GetResponseCode());
		KOVO_LOG(VeryVerbose, TEXT("Verify auth request complete. response=%s"), *Redact(GetLoggableIdentityPayload(GetResponseBody(Response))));
		if (!Verify.FromJson(GetContentObject(Content)))
		{
			Error = TEXT("Invalid response payload");
		}
		else
		{
			bWasSuccessful = true;
		}
	}
	LogIdentityRequestFailed(TEXT("Verify auth"), Error);

	// A 401 or 403 counts as a rejection only together with an error code of the backend's own
	// family. The same status without such a code, for instance from a proxy on the way, is
	// treated like a timeout and leaves the token in use.
	const bool bRejected = (Result.HttpResult == 401 || Result.HttpResult == 403) &&
		Result.ErrorCode.StartsWith(TEXT("errors.com.dravikgames."), ESearchCase::IgnoreCase);

	if (OldToken.Kind == EAuthTokenKind::Client)
	{
		const TSharedRef<FClientOnlineAuth>* ClientAuth = ClientAuths.Find(OldToken.ClientId);
		if (!ClientAuth)
		{
			KOVO_LOG(Warning, TEXT("Verify auth response ignored, can't find ClientAuth for %s"), *OldToken.ClientId);
		}
		else if (!IsSameGrant((*ClientAuth)->AuthToken, OldToken))
		{
			KOVO_LOG(Log, TEXT("Verify auth answer dropped: the token of client %s was replaced meanwhile."), *OldToken.ClientId);
		}
		else
		{
			FAuthTokenKovo& Token = (*ClientAuth)->AuthToken;
			Token.VerifyTimer = static_cast<double>(FAuthTokenKovo::VerifyTokenInterval);
			Token.Kind = EAuthTokenKind::Client;
			if (bWasSuccessful)
			{
				ApplyServerTimeToAuthTokenVerify(GetResponseDate(Response), Verify, Token.ExpiresIn);
				(*ClientAuth)->AuthTokenVerify = Verify;
				// A verification can shorten the lifetime but not extend it: with 100 seconds
				// held, an answer of 90 gives 90 and an answer of 120 leaves 100.
				Token.ExpiresIn = FMath::Min(Token.ExpiresIn, Verify.ExpiresIn);
				Token.State = EAuthTokenState::Valid;
			}
			else if (bRejected)
			{
				Token.State = EAuthTokenState::Failed;
			}
			else
			{
				KOVO_LOG(Verbose, TEXT("Verify auth response unresolved for client %s, setting to valid but not updating expires time"), *OldToken.ClientId);
				Token.State = EAuthTokenState::Valid;
			}
		}
	}
	else if (const TSharedPtr<FUserOnlineAccountKovo> Replaced = FindAccount(OldToken.AccountId); Replaced && !IsSameGrant(Replaced->UserToken, OldToken))
	{
		KOVO_LOG(Log, TEXT("Verify auth answer dropped: the token of %s was replaced meanwhile."), *OldToken.AccountId);
	}
	else if (const TSharedPtr<FUserOnlineAccountKovo> Account = FindAccount(OldToken.AccountId))
	{
		FAuthTokenKovo& Token = Account->UserToken;
		Token.VerifyTimer = static_cast<double>(FAuthTokenKovo::VerifyTokenInterval);
		Token.Kind = EAuthTokenKind::User;
		// A refresh that went ahead meanwhile decides the state.
		const bool bRefreshing = Token.State == EAuthTokenState::Refresh_InProgress;
		if (bWasSuccessful)
		{
			ApplyServerTimeToAuthTokenVerify(GetResponseDate(Response), Verify, Token.ExpiresIn);
			Account->UserTokenVerify = Verify;
			Token.ExpiresIn = FMath::Min(Token.ExpiresIn, Verify.ExpiresIn);
			if (!bRefreshing)
			{
				Token.State = EAuthTokenState::Valid;
			}

			// Compares the number of permissions and then their resources, position by position.
			// The same list in another order counts as changed, while a difference in any other
			// part of a permission goes unnoticed. The count is compared first, so the index stays
			// within both lists.
			bool bPermsChanged = Verify.Perms.Num() != Token.Perms.Num();
			for (int32 Index = 0; !bPermsChanged && Index < Verify.Perms.Num(); ++Index)
			{
				bPermsChanged = !Verify.Perms[Index].Resource.Equals(Token.Perms[Index].Resource, ESearchCase::CaseSensitive);
			}
			if (bPermsChanged)
			{
				Token.Perms = Verify.Perms;
				TriggerOnAuthPermissionsUpdateDelegates(Account.ToSharedRef());
			}
		}
		else if (bRefreshing)
		{
			KOVO_LOG(Verbose, TEXT("Verify auth response for user %s left to the refresh in flight"), *OldToken.AccountId);
		}
		else if (bRejected)
		{
			// The access token is refused, but the refresh token may still work. RefreshAuth sets
			// the state to in progress again, and the user is logged out only if that refresh
			// fails as well. A client token in the same position is just marked as failed.
			Token.State = EAuthTokenState::Failed;
			RefreshAuth(Token);
		}
		else
		{
			KOVO_LOG(Verbose, TEXT("Verify auth response unresolved for user %s, setting to valid but not updating expires time"), *OldToken.AccountId);
			// A timeout or a server fault says nothing about the token, so it goes back to Valid
			// and is checked again when the verify timer runs out. Left in progress, it would get
			// no further verification.
			Token.State = EAuthTokenState::Valid;
		}
	}

	// Fires for dropped answers too, unlike the refresh handler, which returns before its delegate
	// in that case.
	TriggerOnVerifyAuthCompleteDelegates(bWasSuccessful, OldToken, Verify, Error);
}

// ---------------------------------------------------------------------------------------------
// Rejected tokens

void FOnlineIdentityKovo::HandleConnectionDenied(const FHttpRequestPtr& Request, const FHttpResponsePtr& /*Response*/, bool /*bSucceeded*/, const FKovoQueryResult& /*Result*/)
{
	DumpAuthTokens();

	// The denied request is matched by the token it carried. If that token has been replaced since
	// it was sent, no record matches and the token held now is left alone.
	const FString Bearer = GetBearerValue(Request);
	if (Bearer.IsEmpty())
	{
		return;
	}
	// Copies: re-examining a token can log its user out.
	for (const auto& Entry : TMap<FString, TSharedRef<FUserOnlineAccountKovo>>(UserAccounts))
	{
		if (Entry.Value->UserToken.AccessToken.Equals(Bearer, ESearchCase::IgnoreCase))
		{
			// The copied map shares its records with the live one, so a state set here takes
			// effect there. The copy also keeps the record alive if examining its token logs the
			// user out.
			HandleInvalidAuth(Entry.Value->UserToken);
			break;
		}
	}
	for (const auto& Entry : TMap<FString, TSharedRef<FClientOnlineAuth>>(ClientAuths))
	{
		if (Entry.Value->AuthToken.AccessToken.Equals(Bearer, ESearchCase::IgnoreCase))
		{
			HandleInvalidAuth(Entry.Value->AuthToken);
			break;
		}
	}
}

void FOnlineIdentityKovo::HandleInvalidAuth(FAuthTokenKovo& Token)
{
	KOVO_LOG(Warning, TEXT("Invalid auth token %s"), *Token.ToDebugString());
	// Decides what a denied request means for the token it used: refresh an expired one, leave one
	// with a request in flight alone, and verify any other.
	if (Token.State == EAuthTokenState::Verify_InProgress && Token.ExpiresIn <= 0.0)
	{
		// The token has run out while its verification hangs: a refresh is the way on.
		KOVO_LOG(Log, TEXT("HandleInvalidAuth of an expired token during its verification: refreshing"));
		RefreshAuth(Token);
		return;
	}
	// Several requests often fail together with one token. The first starts the verification, and
	// the rest end here instead of sending one each.
	if (Token.State == EAuthTokenState::Verify_InProgress || Token.State == EAuthTokenState::Refresh_InProgress)
	{
		// The answer of the request in flight decides.
		KOVO_LOG(Verbose, TEXT("HandleInvalidAuth ignored, token in state %s"), *FAuthTokenKovo::StateToString(Token.State));
		return;
	}
	// Failed holds only until VerifyAuth sends its request and marks the token as being verified.
	// If it cannot send for lack of a valid access token, the token stays failed and the user
	// counts as logged out.
	Token.State = EAuthTokenState::Failed;
	VerifyAuth(Token);
}

// Tells whether the request carried a token that is held now, by a user or by a client. Neither
// the state nor the lifetime matters, so a token marked as failed still matches.
bool FOnlineIdentityKovo::IsLocalAuthToken(const FHttpRequestPtr& Request) const
{
	const FString Bearer = GetBearerValue(Request);
	if (Bearer.IsEmpty())
	{
		return false;
	}
	bool bUserMatch = false;
	for (const auto& Entry : UserAccounts)
	{
		if (Entry.Value->UserToken.AccessToken.Equals(Bearer, ESearchCase::IgnoreCase))
		{
			bUserMatch = true;
			break;
		}
	}
	for (const auto& Entry : ClientAuths)
	{
		if (Entry.Value->AuthToken.AccessToken.Equals(Bearer, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	return bUserMatch;
}

// ---------------------------------------------------------------------------------------------
// Client authentication and auto-login

TSharedPtr<FClientOnlineAuth> FOnlineIdentityKovo::GetClientAuthTokenKovo(const FString& ClientId) const
{
	// The caller gets the shared record itself, not a copy, so later grants for this client show
	// up in it. An entry exists from the moment a grant is started and may not hold a token yet.
	if (const TSharedRef<FClientOnlineAuth>* Found = ClientAuths.Find(ClientId))
	{
		return *Found;
	}
	KOVO_LOG(Verbose, TEXT("No valid auth for clientId=%s"), *ClientId);
	return nullptr;
}

FString FOnlineIdentityKovo::GetClientAuthTokenStr(const FString& ClientId) const
{
	FString Token;
	if (const TSharedRef<FClientOnlineAuth>* Found = ClientAuths.Find(ClientId))
	{
		Token = (*Found)->AuthToken.AccessToken;
	}
	// An unknown client and one whose first grant has not arrived look the same to the caller:
	// both give an empty string.
	if (Token.IsEmpty())
	{
		KOVO_LOG(Verbose, TEXT("No valid auth for clientId=%s"), *ClientId);
	}
	return Token;
}

bool FOnlineIdentityKovo::IsClientAuthPending(const FString& ClientId) const
{
	// The pending requests are asked rather than the token state, because the map shows whether a
	// grant is really under way.
	for (const auto& Entry : PendingClientAuthRequests)
	{
		if (Entry.Value.Equals(ClientId, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	return false;
}

bool FOnlineIdentityKovo::AuthClient(const FString& ClientId)
{
	// One grant per client at a time. The failure delegate names the same client as the grant in
	// flight, so listeners that wait for that grant hear this refusal too; AutoLogin checks for a
	// pending grant itself and does not call in that case.
	if (IsClientAuthPending(ClientId))
	{
		TriggerOnAuthClientCompleteDelegates(false, ClientId, TEXT("Client auth already in progress."));
		return false;
	}

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	PendingClientAuthRequests.Add(TWeakPtr<IHttpRequest>(Request), ClientId);
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::ClientAuth_HttpRequestComplete);

	const FString Url = GetBaseUrl() + GrantTokenUrl;
	Request->SetURL(Url);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/x-www-form-urlencoded"));
	Request->SetHeader(TEXT("User-Agent"), GetUserAgent());
	Request->SetHeader(TEXT("Authorization"), GetBasicAuth(ClientId));
	Request->SetVerb(TEXT("POST"));

	// Looked up after the request is filed, and created for a client that has no entry yet. The
	// pointer leads into the map and may be invalid once an entry is added, so it is not used
	// after the state is set.
	TSharedRef<FClientOnlineAuth>* ClientAuth = ClientAuths.Find(ClientId);
	if (!ClientAuth)
	{
		ClientAuth = &ClientAuths.Add(ClientId, MakeShared<FClientOnlineAuth>());
	}
	(*ClientAuth)->AuthToken.State = EAuthTokenState::InProgress;

	// The secret travels in the basic authorization only; the body names the grant alone.
	const FString Payload(TEXT("grant_type=client_credentials"));
	Request->SetContentAsString(Payload);
	KOVO_LOG(Verbose, TEXT("Sending Client Auth request. url=%s, Payload=%s"), *Url, *Payload);
	return Request->ProcessRequest();
}

void FOnlineIdentityKovo::ClientAuth_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.ClientAuth")));
	FString ClientId;
	TakePending(PendingClientAuthRequests, Request, ClientId);

	// The entry may have been removed while the request was under way, for example by Shutdown. It
	// is then created again, so that the result has a place to go.
	TSharedRef<FClientOnlineAuth>* Found = ClientAuths.Find(ClientId);
	if (!Found)
	{
		Found = &ClientAuths.Add(ClientId, MakeShared<FClientOnlineAuth>());
	}
	// Held apart from the map: the delegates below may add entries.
	const TSharedRef<FClientOnlineAuth> ClientAuth = *Found;

	bool bWasSuccessful = false;
	FString Error;
	FAuthTokenKovo NewToken;
	FKovoQueryResult Result;
	TSharedPtr<FJsonValue> Content;
	// An answer other than 200 is worth a warning even when it parses.
	const ELogVerbosity::Type CompleteVerbosity = GetResponseCode(Response) == 200 ? ELogVerbosity::Verbose : ELogVerbosity::Warning;
	if (ProcessIdentityResponse(TEXT("Client auth"), Request, Response, bSucceeded, Result, Content, Error, CompleteVerbosity))
	{
		// A grant that names another client is discarded, since its token would be stored under
		// the wrong id; one that names no client is accepted. An unreadable grant has left its
		// reason in Error, which keeps it out of the success branch as well.
		if (ReadTokenGrant(Content, false, NewToken, Error) && !NewToken.ClientId.IsEmpty() &&
			!NewToken.ClientId.Equals(ClientId, ESearchCase::IgnoreCase))
		{
			Error = FString::Printf(TEXT("Invalid response: the token is for client %s, not %s"), *NewToken.ClientId, *ClientId);
			NewToken = FAuthTokenKovo();
		}
		else if (Error.IsEmpty())
		{
			bWasSuccessful = true;
			FAuthTokenKovo& Token = ClientAuth->AuthToken;
			// Read before the token is overwritten. HoldAfterRefresh needs the earlier count to
			// tell a first early grant from a series of them.
			const int32 PreviousStormCount = Token.RefreshStormCount;
			Token = NewToken;
			Token.Kind = EAuthTokenKind::Client;
			// A client gets a new token through another client_credentials grant, not through a
			// refresh token, so none is kept.
			Token.RefreshToken.Empty();
			Token.RefreshExpiresIn = 0.0;
			ApplyServerTimeToAuthToken(GetResponseDate(Response), Token);
			// A grant already due on arrival must not make the next one at once, and so on.
			if (Token.HoldAfterRefresh(PreviousStormCount))
			{
				KOVO_LOG(Error, TEXT("The token granted to client %s is already due for renewal on arrival (%0.0f seconds left); the backend's clock may be wrong. Grants back off."),
					*ClientId, Token.ExpiresIn);
			}
		}
	}
	LogIdentityRequestFailed(TEXT("Client auth"), Error);
	// After a failure just the state changes: the access token from an earlier grant stays in the
	// record, and GetClientAuthTokenStr goes on returning it.
	ClientAuth->AuthToken.State = bWasSuccessful ? EAuthTokenState::Valid : EAuthTokenState::Failed;

	// Listeners learn which grant ended: the client asked for, whatever the answer named.
	TriggerOnAuthClientCompleteDelegates(bWasSuccessful, ClientId, Error);
}

bool FOnlineIdentityKovo::CanAutoLogin() const
{
	// Reads the command line on each call and starts nothing. A switch that is missing leaves its
	// string empty, which is what the test at the end relies on.
	const TCHAR* CommandLine = FCommandLine::Get();
	FString Login;
	FString Ticket;
	FString Json;
	FString Password;
	FString Type;
	FParse::Value(CommandLine, TEXT("AUTH_LOGIN="), Login);
	FParse::Value(CommandLine, TEXT("AUTH_TICKET="), Ticket);
	FParse::Value(CommandLine, TEXT("AUTH_JSON="), Json);
	FParse::Value(CommandLine, TEXT("AUTH_PASSWORD="), Password);
	FParse::Value(CommandLine, TEXT("AUTH_TYPE="), Type);
	// A login name alone is not enough. It needs a JSON token, a ticket, or a password together
	// with a type: AUTH_LOGIN=bob with AUTH_PASSWORD=x but no AUTH_TYPE gives false.
	return !Login.IsEmpty() && (!Json.IsEmpty() || !Ticket.IsEmpty() || (!Password.IsEmpty() && !Type.IsEmpty()));
}

bool FOnlineIdentityKovo::IsServerProcess() const
{
	return KovoSubsystem != nullptr && KovoSubsystem->IsServer();
}

bool FOnlineIdentityKovo::AutoLogin(int32 LocalUserNum)
{
	if (!IsServerProcess())
	{
		// The placeholder account stands for a server's client credentials; a game client
		// given one would look logged in while none of its requests could ever be authorised.
		const FString Error = TEXT("AutoLogin failed. Only a server logs in with its client credentials; a game client logs in with Login.");
		KOVO_LOG(Warning, TEXT("%s"), *Error);
		TriggerOnLoginCompleteDelegates(LocalUserNum, false, FUniqueNetIdString(), Error);
		return false;
	}
	const FString ClientId = KovoSubsystem ? KovoSubsystem->GetClientId() : FString();
	// A new id for every call, known to this process alone. It gives the server a local user
	// without naming a real account.
	const FString PlaceholderAccountId = FGuid::NewGuid().ToString(EGuidFormats::Digits);

	// Bound before the grant starts; the handler takes only the grant of this client id. Each
	// binding knows its own handle, so that a second auto-login cannot leave the first bound.
	const TSharedRef<FDelegateHandle> Handle = MakeShared<FDelegateHandle>();
	*Handle = AddOnAuthClientCompleteDelegate_Handle(FOnAuthClientCompleteDelegate::CreateThreadSafeSP(
		AsShared(), &FOnlineIdentityKovo::OnAuthClientCompleteForAutoLogin, LocalUserNum, ClientId, PlaceholderAccountId, Handle));
	AutoLoginDelegateHandle = *Handle;

	// The token text is there because AddUserAccount refuses an empty one; on a dedicated server
	// GetAuthToken returns the client's token instead. Slot 0 is used whatever LocalUserNum says,
	// as it is the one slot GetUniquePlayerId looks at.
	AddUserAccount(0, PlaceholderAccountId, TEXT("DedicatedServer"));

	// A grant of this client id already in flight answers for this login as well.
	if (IsClientAuthPending(ClientId))
	{
		return true;
	}
	return AuthClient(ClientId);
}

void FOnlineIdentityKovo::OnAuthClientCompleteForAutoLogin(bool bWasSuccessful, const FString& ClientId, const FString& Error,
	int32 LocalUserNum, FString AutoLoginClientId, FString PlaceholderAccountId, TSharedRef<FDelegateHandle> Handle)
{
	// The delegate is shared by all client grants, so one for another client is passed over and
	// the binding stays in place to wait for its own.
	if (!ClientId.Equals(AutoLoginClientId, ESearchCase::IgnoreCase))
	{
		return;
	}
	// A later auto-login may have stored its own handle in the member by now. That handle must
	// survive, so the member is reset only when it still names this binding.
	if (AutoLoginDelegateHandle == *Handle)
	{
		AutoLoginDelegateHandle.Reset();
	}
	// The binding goes first, so that a later grant of this client does not report the login
	// again. Clearing it may destroy the values stored with it, which is why the handler takes the
	// ids and the handle by value.
	ClearOnAuthClientCompleteDelegate_Handle(*Handle);
	TriggerOnLoginCompleteDelegates(LocalUserNum, bWasSuccessful, FUniqueNetIdString(PlaceholderAccountId), Error);
}

// ---------------------------------------------------------------------------------------------
// Logout and auth sessions

bool FOnlineIdentityKovo::Logout(int32 LocalUserNum)
{
	return LogoutInternal(LocalUserNum, TEXT("Logout requested"));
}

bool FOnlineIdentityKovo::LogoutInternal(int32 LocalUserNum, const FString& Reason)
{
	KOVO_LOG(Log, TEXT("Logout user %d. %s"), LocalUserNum, *Reason);

	const FUniqueNetIdPtr FoundUserId = GetUniquePlayerId(LocalUserNum);
	// With nobody in the slot, the one event is a failed logout; no status change is announced.
	if (!FoundUserId.IsValid())
	{
		KOVO_LOG(Warning, TEXT("No logged in user found for LocalUserNum=%d."), LocalUserNum);
		TriggerOnLogoutCompleteDelegates(LocalUserNum, false);
		return false;
	}
	// A copy: the id may live in the record that this logout removes.
	const FUniqueNetIdString UserId(*FoundUserId);
	const FString UserIdStr = UserId.ToString();
	// Read before the token is cleared below. Afterwards the status would come out as not logged
	// in, and the change event would show the same status twice.
	const ELoginStatus::Type OldStatus = GetLoginStatus(LocalUserNum);

	const TSharedPtr<FUserOnlineAccountKovo> LoggedOutAccount = FindAccount(UserIdStr);
	if (const TSharedPtr<FUserOnlineAccountKovo>& Account = LoggedOutAccount)
	{
		// The session requests copy the access token into their header and path, so they have to
		// be made before the token is emptied. The logout does not wait for them and succeeds even
		// if they cannot be sent.
		if (Account->UserToken.HasValidAccessToken())
		{
			KillAuthSessionById(Account->UserToken);
		}
		if (Account->PurchaseToken.HasValidAccessToken())
		{
			KillAuthSessionById(Account->PurchaseToken);
		}
		// Marked and emptied in the record itself, so that the handlers called below, and anyone
		// else holding the account, see it as logged out while it is still in the map.
		Account->UserToken.State = EAuthTokenState::Failed;
		Account->UserToken.AccessToken.Empty();
	}

	// A login whose steps are still running ends here; its caller hears of it once, after the
	// logout's own events. A logout is the last word: no earlier login comes back for it.
	const bool bLoginCanceled = AsyncLoginTasks.Remove(UserIdStr) > 0;
	PreviousLogins.Remove(UserIdStr);

	TriggerOnLogoutCompleteDelegates(LocalUserNum, true);
	TriggerOnLoginStatusChangedDelegates(LocalUserNum, OldStatus, ELoginStatus::NotLoggedIn, UserId);
	TriggerOnLoginChangedDelegates(LocalUserNum);

	// Only this logout's record goes: a handler above may have started another login.
	if (FindAccount(UserIdStr) == LoggedOutAccount)
	{
		UserAccounts.Remove(UserIdStr);
	}
	// The slot is tested apart from the account, because a handler may have given it to another
	// user. It is freed only while it still names the user who logged out.
	if (const FUniqueNetIdPtr* Mapped = LocalUsers.Find(LocalUserNum); Mapped && Mapped->IsValid() && (*Mapped)->ToString() == UserIdStr)
	{
		LocalUsers.Remove(LocalUserNum);
	}
	LogoutXmpp(UserId);

	if (bLoginCanceled)
	{
		const FString Error = FString::Printf(TEXT("Login canceled by logout. %s"), *Reason);
		KOVO_LOG(Warning, TEXT("Login request failed. %s"), *Error);
		TriggerOnLoginCompleteDelegates(LocalUserNum, false, UserId, Error);
	}
	return true;
}

TSharedPtr<FOnlineHttpRequest> FOnlineIdentityKovo::CreateSessionRequest(const FAuthTokenKovo& Token, const FString& Path, const TCHAR* Verb)
{
	// Null tells the callers that there is nothing to authorise the request with; each of them
	// turns it into false without sending. Handler and sending are left to them too, as they
	// differ from call to call.
	if (!Token.HasValidAccessToken())
	{
		return nullptr;
	}
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	Request->SetURL(GetBaseUrl() + Path);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetHeader(TEXT("User-Agent"), GetUserAgent());
	Request->SetHeader(TEXT("Authorization"), FString(TEXT("bearer ")) + Token.AccessToken);
	Request->SetVerb(Verb);
	return Request;
}

bool FOnlineIdentityKovo::KillAuthSessions(FAuthTokenKovo& Token, EAuthTokenKillType::Type KillType)
{
	const TSharedPtr<FOnlineHttpRequest> Request =
		CreateSessionRequest(Token, KillSessionsUrl + TEXT("?killType=") + EAuthTokenKillType::ToString(KillType), TEXT("DELETE"));
	if (!Request.IsValid())
	{
		return false;
	}
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::KillAuthSessions_HttpRequestComplete);
	// Unlike the address in KillAuthSessionById, this one names the kind of kill but no token, so
	// it can be logged whole.
	KOVO_LOG(VeryVerbose, TEXT("KillAuthSessions request. url=%s, id=%s"), *Request->GetURL(), *Token.AccountId);
	return Request->ProcessRequest();
}

bool FOnlineIdentityKovo::KillAuthSessionById(FAuthTokenKovo& Token)
{
	// Encoded as a path segment: a token may hold '/', '+' or '='.
	const TSharedPtr<FOnlineHttpRequest> Request =
		CreateSessionRequest(Token, KillSessionsUrl + TEXT("/") + OnlineServiceKovo::EncodePathSegment(Token.AccessToken), TEXT("DELETE"));
	if (!Request.IsValid())
	{
		return false;
	}
	// The URL names the token itself: the log shows the path up to it.
	KOVO_LOG(VeryVerbose, TEXT("KillAuthSessions request. url=%s, id=%s"),
		*(GetBaseUrl() + KillSessionsUrl + TEXT("/") + Redacted), *Token.AccountId);
	// A logout ends the token on the backend even while other services' requests hang.
	Request->SetUrgent(true);
	// No completion handler is bound: the local logout is final whatever the backend answers, and
	// nobody waits for the result.
	return Request->ProcessRequest();
}

bool FOnlineIdentityKovo::QueryAuthSessions(FAuthTokenKovo& Token)
{
	const TSharedPtr<FOnlineHttpRequest> Request = CreateSessionRequest(Token, QuerySessionsUrl, TEXT("GET"));
	if (!Request.IsValid())
	{
		return false;
	}
	// The handler only logs the outcome; the list of sessions is not stored or passed on to
	// listeners.
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::QueryAuthSessions_HttpRequestComplete);
	KOVO_LOG(VeryVerbose, TEXT("QueryAuthSessions request. url=%s, id=%s"), *Request->GetURL(), *Token.AccountId);
	return Request->ProcessRequest();
}

void FOnlineIdentityKovo::KillAuthSessions_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.KillAuthSessions")));
	FKovoQueryResult Result;
	FString Body;
	FString Error;
	// Logged at Log rather than Verbose, because a kill that succeeds ends other sessions of the
	// account and should be traceable in an ordinary log.
	if (!ProcessIdentityResponse(TEXT("Kill auth sessions"), Request, Response, bSucceeded, Result, Body, Error, ELogVerbosity::Log))
	{
		LogIdentityRequestFailed(TEXT("Kill auth sessions"), Error);
	}
}

void FOnlineIdentityKovo::QueryAuthSessions_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.QueryAuthSessions")));
	FKovoQueryResult Result;
	FString Body;
	FString Error;
	if (!ProcessIdentityResponse(TEXT("Query auth sessions"), Request, Response, bSucceeded, Result, Body, Error))
	{
		LogIdentityRequestFailed(TEXT("Query auth sessions"), Error);
	}
}

void FOnlineIdentityKovo::DumpAuthTokens() const
{
	// HandleConnectionDenied calls this first, so the log shows each token and its last
	// verification as they were when the request was denied, before any state is changed.
	for (const auto& Entry : UserAccounts)
	{
		KOVO_LOG(Verbose, TEXT("%s"), *Entry.Value->UserToken.ToDebugString());
		KOVO_LOG(Verbose, TEXT("LastVerify: %s"), *Entry.Value->UserTokenVerify.ToDebugString());
	}
	for (const auto& Entry : ClientAuths)
	{
		KOVO_LOG(Verbose, TEXT("%s"), *Entry.Value->AuthToken.ToDebugString());
		KOVO_LOG(Verbose, TEXT("LastVerify: %s"), *Entry.Value->AuthTokenVerify.ToDebugString());
	}
}
