// User privileges: every privilege is granted but playing online, which the backend's
// build-version check answers for this build and platform.
#include "OnlineIdentityKovo.h"

#include "OnlineIdentityKovoRequestHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "HAL/PlatformMisc.h"
#include "Misc/App.h"
#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

using namespace IdentityKovoRequests;

namespace
{
	/** The version check gets a few retries of its own, whatever the service's setting. */
	constexpr uint32 PrivilegeRetryLimit = 3;
}

// Answers through Delegate on each path. Privileges other than CanPlayOnline are granted at once,
// before this returns. For CanPlayOnline a build-version request is sent, and
// UserPrivilege_HttpRequestComplete gives the answer later; if the request cannot be sent, the
// delegate gets GenericFailure here.
void FOnlineIdentityKovo::GetUserPrivilege(const FUniqueNetId& UserId, EUserPrivileges::Type Privilege,
	const FOnGetUserPrivilegeCompleteDelegate& Delegate)
{
	if (Privilege != EUserPrivileges::CanPlayOnline)
	{
		Delegate.ExecuteIfBound(UserId, Privilege, static_cast<uint32>(EPrivilegeResults::NoFailures));
		return;
	}

	FString Error;
	// One check per user may be in flight. A second call fails at once with GenericFailure and
	// leaves the first request running. The map is keyed by request, so the user has to be
	// searched for among the values.
	for (const auto& Entry : PendingPrivilegeRequests)
	{
		if (Entry.Value == UserId)
		{
			Error = FString::Printf(TEXT("Already pending privilege request for user=%s"), *UserId.ToString());
			break;
		}
	}
	// The version check goes to the game service's base URL, not to the identity service's own, so
	// it cannot be made without one.
	const FGameServiceKovoPtr GameService = KovoSubsystem->GetKovoGameService();
	if (!GameService.IsValid())
	{
		Error = TEXT("Game Service Not Configured");
	}
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("User Privilege request failed. %s"), *Error);
		Delegate.ExecuteIfBound(UserId, EUserPrivileges::CanPlayOnline, static_cast<uint32>(EPrivilegeResults::GenericFailure));
		return;
	}

	// Built directly on the subsystem so that it carries its own retry limit; the response codes
	// that lead to a retry still come from the configuration.
	TSharedRef<FOnlineHttpRequest> Request = KovoSubsystem->CreateRequest(
		FHttpRetrySystem::FRetryLimitCountSetting(PrivilegeRetryLimit),
		FHttpRetrySystem::FRetryTimeoutRelativeSecondsSetting(),
		KovoConfig.HttpRetryResponseCodes);
	PendingPrivilegeRequests.Add(TWeakPtr<IHttpRequest>(Request), FUniqueNetIdString(UserId.ToString()));

	// A build version of "1.2" on a platform named "Windows" gives "1.2-Windows", which is encoded
	// into the path.
	const FString Version = FString::Printf(TEXT("%s-%s"), FApp::GetBuildVersion(), FPlatformProperties::PlatformName());
	const FString Url = GameService->GetBaseUrl() + ReplaceUrlParam(QueryBuildVersionUrl, TEXT("`ver"), Version);

	// The privilege and the delegate travel with the binding, so the pending map needs to hold
	// nothing but the user id.
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::UserPrivilege_HttpRequestComplete, Privilege, Delegate);
	Request->SetURL(Url);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/x-www-form-urlencoded"));
	Request->SetVerb(TEXT("GET"));

	// Sent with the client's credentials rather than the user's, so the check does not need the
	// user's own token.
	if (!KovoSubsystem->ProcessRequestAsClient(*this, KovoSubsystem->GetClientId(), Request, Error))
	{
		// Without this the entry would stay behind and block the user's next check as already
		// pending.
		PendingPrivilegeRequests.Remove(TWeakPtr<IHttpRequest>(Request));
		KOVO_LOG(Warning, TEXT("User Privilege request failed. %s"), *Error);
		Delegate.ExecuteIfBound(UserId, EUserPrivileges::CanPlayOnline, static_cast<uint32>(EPrivilegeResults::GenericFailure));
		return;
	}
	KOVO_LOG(Log, TEXT("Sending User Privilege request. url=%s"), *Url);
}

// Turns the version check's answer into a privilege result and calls the delegate once, at the
// end, whichever branch was taken.
void FOnlineIdentityKovo::UserPrivilege_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded,
	EUserPrivileges::Type Privilege, FOnGetUserPrivilegeCompleteDelegate Delegate)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.CanPlayOnline")));

	// Starts as a failure, so the branches that only set Error deny the privilege without having
	// to say so.
	uint32 PrivilegeResult = static_cast<uint32>(EPrivilegeResults::GenericFailure);
	FUniqueNetIdString UserId;
	TakePending(PendingPrivilegeRequests, Request, UserId);

	FString Error;
	FKovoQueryResult Result;
	if (!ProcessConnectionStatus(Request, Response, bSucceeded, Result))
	{
		Error = Result.ErrorMessage.ToString();
	}
	else
	{
		const FString Body = GetResponseBody(Response);
		KOVO_LOG(Verbose, TEXT("GetUserPrivilege request complete. url=%s code=%d response=%s"),
			*GetRequestUrl(Request), GetResponseCode(Response), *Body);

		TSharedPtr<FJsonObject> JsonObject;
		if (!ReadJsonObject(Body, JsonObject))
		{
			Error = FString::Printf(TEXT("Invalid response payload=%s"), *Body);
		}
		else if (Privilege == EUserPrivileges::CanPlayOnline)
		{
			// A missing field and one that is no string, such as an object, get separate error
			// texts; both leave the result at GenericFailure.
			const TSharedPtr<FJsonValue> TypeValue = JsonObject->TryGetField(TEXT("type"));
			FString Type;
			if (!TypeValue.IsValid())
			{
				Error = FString::Printf(TEXT("Payload missing required field=%s"), *Body);
			}
			else if (!TypeValue->TryGetString(Type))
			{
				Error = FString::Printf(TEXT("Payload field of wrong type=%s"), *Body);
			}
			else if (Type.Equals(TEXT("SOFT_UPDATE"), ESearchCase::CaseSensitive) || Type.Equals(TEXT("HARD_UPDATE"), ESearchCase::CaseSensitive))
			{
				// Soft and hard updates are not told apart: both report that a patch is required.
				// The match is on exact case.
				PrivilegeResult = static_cast<uint32>(EPrivilegeResults::RequiredPatchAvailable);
			}
			else
			{
				// "NO_UPDATE", "NOT_ENABLED" and any type this build does not know grant the privilege.
				PrivilegeResult = static_cast<uint32>(EPrivilegeResults::NoFailures);
			}
		}
	}

	LogIdentityRequestFailed(TEXT("GetUserPrivilege"), Error);
	Delegate.ExecuteIfBound(UserId, Privilege, PrivilegeResult);
}
