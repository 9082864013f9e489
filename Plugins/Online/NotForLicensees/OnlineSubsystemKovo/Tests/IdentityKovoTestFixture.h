// The identity tests' fixture: a started subsystem with its real identity, talking plain HTTP
// through libcurl to a loopback backend, under the manual clock, with every log line captured
// at VeryVerbose and swept for the secrets the test used.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "CoreMinimal.h"
#include "EnginePump.h"
#include "KovoRequestTestFixtures.h"
#include "LogCapture.h"
#include "LoopbackBackend.h"
#include "ManualClock.h"
#include "OnlineIdentityKovo.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoTestAccess.h"

/** The tests' way into the identity's own state. */
class FOnlineIdentityKovoTestAccess
{
public:
	static TMap<FString, FAsyncLoginSteps>& AsyncLoginTasks(FOnlineIdentityKovo& Identity) { return Identity.AsyncLoginTasks; }
	static int32 NumPendingLogins(const FOnlineIdentityKovo& Identity) { return Identity.PendingLoginRequests.Num(); }
	static bool AllowMultiLogin(const FOnlineIdentityKovo& Identity) { return Identity.bAllowMultiLogin; }
};

namespace KovoIdentityTests
{
using KovoRequestTests::Utf8;

inline constexpr const TCHAR* IdentityPrefix = TEXT("/account");

/** What a token answer of the backend holds; lifetimes are seconds from the server's now. */
struct FTokenAnswer
{
	FString AccessToken;
	FString RefreshToken;
	FString AccountId;
	FString ClientId;
	double ExpiresIn = 3600.0;
	double RefreshExpiresIn = 7200.0;
	/** Write "expires_at" and "refresh_expires_at" beside the seconds. */
	bool bWithExpiresAt = true;
	TArray<FString> Perms;
};

class FIdentityKovoTest : public ::testing::Test
{
protected:
	static constexpr const TCHAR* ClientId = TEXT("1d3c11e47000000000000000000000c1");
	static constexpr const TCHAR* ClientSecret = TEXT("C11en7Secre7-do-not-log-4f9a2b");
	static constexpr const TCHAR* ServerClientId = TEXT("1d3c11e47000000000000000000000d5");
	static constexpr const TCHAR* ServerSecret = TEXT("5erverSecre7-do-not-log-77c1e0");
	static constexpr const TCHAR* OtherClientId = TEXT("1d3c11e47000000000000000000000e9");
	static constexpr const TCHAR* OtherSecret = TEXT("O7herSecre7-do-not-log-0b3d5a");

	virtual FString ExtraIni() const { return FString(); }
	virtual bool IsDedicated() const { return false; }

	void SetUp() override
	{
		Log.SetCategoryVerbosity(LogOnline, ELogVerbosity::VeryVerbose);
		EXPECT_TRUE(Log.SetCategoryVerbosity(FName(TEXT("LogHttp")), ELogVerbosity::VeryVerbose));
		for (const TCHAR* Value : {ClientSecret, ServerSecret, OtherSecret})
		{
			Secret(Value);
		}
		Secret(BasicAuthValue(ClientId, ClientSecret));
		Secret(BasicAuthValue(ServerClientId, ServerSecret));
		Secret(BasicAuthValue(OtherClientId, OtherSecret));

		// A retry timeout of a microsecond turns a dropped connection into one failed answer.
		Ini.Set(FString::Printf(TEXT("[OnlineSubsystemKovo]\nbEnabled=true\nbEnableXmpp=false\n")
			TEXT("[OnlineSubsystemKovo.BaseServiceKovo]\nProtocol=http\nDomain=127.0.0.1:%d\nServiceName=qo\nGameName=Vostrel\n")
			TEXT("ServicePermissions=(Name=Client,Id=%s,Key=%s)\n")
			TEXT("+ServicePermissions=(Name=DedicatedServer,Id=%s,Key=%s)\n")
			TEXT("+ServicePermissions=(Name=Other,Id=%s,Key=%s)\n")
			TEXT("[OnlineSubsystemKovo.OnlineIdentityKovo]\nServiceName=account\nHttpRetryTimeout=0.000001\n"),
			Backend.GetPort(), ClientId, ClientSecret, ServerClientId, ServerSecret, OtherClientId, OtherSecret) + ExtraIni());

		Subsystem = MakeShared<FOnlineSubsystemKovo>(FName(TEXT("IdentityTest")));
		Subsystem->SetForceDedicated(IsDedicated());
		ASSERT_TRUE(Subsystem->Init());
		Identity = Subsystem->GetKovoIdentityService();
		ASSERT_TRUE(Identity.IsValid());
		// Anchor the subsystem's tick measurement at the manual clock's now.
		Subsystem->Tick(0.0f);
		Record();
	}

	void TearDown() override
	{
		// Let started requests run out so that nothing is left in flight.
		PumpUntil([this] { return RequestsInRetryManager() == 0; }, 1e-5);
		Identity.Reset();
		Subsystem->PreUnload();
		Subsystem->Shutdown();
		Subsystem.Reset();

		const FString LogText = Log.GetText();
		for (const FString& Value : Secrets)
		{
			EXPECT_FALSE(LogText.Contains(Value, ESearchCase::CaseSensitive)) << "secret in the log: " << Utf8(Value);
		}

		FAuthTokenKovo::VerifyTokenInterval = 60.0f;
		FAuthTokenKovo::RefreshTokenThreshold = 100.0f;
		FAuthTokenKovo::RefreshTokenRetryInterval = 0.0f;
		FAuthTokenKovo::RefreshTokenMaxRetries = 0;
	}

	/** Remembers a value that must never reach the log, and hands it back. */
	FString Secret(const FString& Value)
	{
		Secrets.AddUnique(Value);
		const FString Encoded = FGenericPlatformHttp::UrlEncode(Value);
		if (!Encoded.Equals(Value, ESearchCase::CaseSensitive))
		{
			Secrets.AddUnique(Encoded);
		}
		return Value;
	}

	static FString BasicAuthValue(const FString& Id, const FString& Key)
	{
		return FBase64::Encode(Id + TEXT(":") + Key);
	}

	static std::string Path(const TCHAR* Suffix) { return Utf8(FString(IdentityPrefix) + Suffix); }

	/** One frame of the engine loop (HTTP completions) and of the subsystem (identity, queues). */
	void PumpFrame(double ManualStep = 0.0)
	{
		KovoTesting::PumpFrame(ManualStep);
		Subsystem->Tick(0.0f);
	}

	/** Frames until Condition holds; the manual clock moves only by ManualStep per frame. */
	bool PumpUntil(const std::function<bool()>& Condition, double ManualStep = 0.0)
	{
		return KovoTesting::PumpUntil(
			[&] {
				Subsystem->Tick(0.0f);
				return Condition();
			},
			KovoTesting::DefaultPumpTimeoutSeconds, ManualStep);
	}

	/** Moves the clock and runs one subsystem tick, which hands the identity that delta. */
	void AdvanceAndTick(double Seconds)
	{
		Clock.Advance(Seconds);
		Subsystem->Tick(0.0f);
	}

	uint32 RequestsInRetryManager()
	{
		uint32 Count = 0;
		FOnlineSubsystemKovoTestAccess::HttpRetryManager(*Subsystem)->Update(&Count);
		return Count;
	}

	bool WaitForRequests(size_t Count) { return PumpUntil([&] { return Backend.GetRequestCount() >= Count; }); }

	/** The backend's token answer. */
	std::string TokenJson(const FTokenAnswer& Answer, const FDateTime& ServerNow) const
	{
		TArray<FString> PermTexts;
		for (const FString& Perm : Answer.Perms)
		{
			PermTexts.Add(FString::Printf(TEXT("{\"resource\":\"%s\"}"), *Perm));
		}
		FString Json = FString::Printf(TEXT("{\"access_token\":\"%s\",\"expires_in\":%f,\"token_type\":\"bearer\""),
			*Answer.AccessToken, Answer.ExpiresIn);
		if (Answer.bWithExpiresAt)
		{
			Json += FString::Printf(TEXT(",\"expires_at\":\"%s\""), *(ServerNow + FTimespan::FromSeconds(Answer.ExpiresIn)).ToIso8601());
		}
		if (!Answer.RefreshToken.IsEmpty())
		{
			Json += FString::Printf(TEXT(",\"refresh_token\":\"%s\",\"refresh_expires\":%f"), *Answer.RefreshToken, Answer.RefreshExpiresIn);
			if (Answer.bWithExpiresAt)
			{
				Json += FString::Printf(TEXT(",\"refresh_expires_at\":\"%s\""),
					*(ServerNow + FTimespan::FromSeconds(Answer.RefreshExpiresIn)).ToIso8601());
			}
		}
		if (!Answer.AccountId.IsEmpty())
		{
			Json += FString::Printf(TEXT(",\"account_id\":\"%s\""), *Answer.AccountId);
		}
		if (!Answer.ClientId.IsEmpty())
		{
			Json += FString::Printf(TEXT(",\"client_id\":\"%s\""), *Answer.ClientId);
		}
		Json += FString::Printf(TEXT(",\"perms\":[%s]}"), *FString::Join(PermTexts, TEXT(",")));
		return Utf8(Json);
	}

	/** A token answer whose expiry is counted from our now, dated by a server clock DateSkew seconds ahead. */
	FLoopbackReply TokenReply(const FTokenAnswer& Answer, double DateSkewSeconds = 0.0)
	{
		const FDateTime Now = Clock.UtcNow();
		return FLoopbackReply::Json(200, TokenJson(Answer, Now))
			.WithHeader("Date", Utf8((Now + FTimespan::FromSeconds(DateSkewSeconds)).ToHttpDate()));
	}

	/** A user token answer whose values the test must keep out of the log. */
	FTokenAnswer UserToken(const FString& AccountId, const FString& AccessToken, const FString& RefreshToken = FString())
	{
		FTokenAnswer Answer;
		Answer.AccessToken = Secret(AccessToken);
		Answer.RefreshToken = RefreshToken.IsEmpty() ? FString() : Secret(RefreshToken);
		Answer.AccountId = AccountId;
		Answer.ClientId = ClientId;
		Answer.Perms.Add(FString::Printf(TEXT("account:accounts:%s:metadata"), *AccountId));
		return Answer;
	}

	/** Scripts the answers of a login's requests: grant, session kill, user info, meta data. */
	void ScriptLogin(const FTokenAnswer& Answer, const std::string& UserInfo = std::string(), const std::string& MetaData = "{}")
	{
		Backend.QueueReply("POST", Path(TEXT("/api/oauth/token")), TokenReply(Answer));
		Backend.SetReply("DELETE", Path(TEXT("/api/oauth/sessions/kill")), FLoopbackReply::Empty(204));
		const std::string Info = UserInfo.empty()
			? "{\"id\":\"" + Utf8(Answer.AccountId) + "\",\"displayName\":\"Player\"}"
			: UserInfo;
		Backend.SetReply("GET", Path(*(TEXT("/api/public/account/") + Answer.AccountId)), FLoopbackReply::Json(200, Info));
		Backend.SetReply("GET", Path(*FString::Printf(TEXT("/api/accounts/%s/metadata"), *Answer.AccountId)), FLoopbackReply::Json(200, MetaData));
	}

	/** A password login of local user 0 through the backend, to its end. */
	TSharedPtr<FUserOnlineAccountKovo> LogIn(const FTokenAnswer& Answer)
	{
		ScriptLogin(Answer);
		const int32 Before = CountEvents(TEXT("LoginComplete"));
		EXPECT_TRUE(Identity->Login(0, FOnlineAccountCredentials(TEXT("dravik"), TEXT("player@example.test"), Secret(TEXT("pa55-Login-Helper")))));
		EXPECT_TRUE(PumpUntil([&] { return CountEvents(TEXT("LoginComplete")) > Before; }));
		return Identity->GetUserAccountKovo(FUniqueNetIdString(Answer.AccountId));
	}

	/** The identity's and the engine's events, in the order they fired. */
	void Record()
	{
		Identity->AddOnLoginCompleteDelegate_Handle(0, FOnLoginCompleteDelegate::CreateLambda(
			[this](int32 LocalUserNum, bool bOk, const FUniqueNetId& UserId, const FString& Error) {
				Events.Add(FString::Printf(TEXT("LoginComplete %d %d %s %s"), LocalUserNum, bOk ? 1 : 0, *UserId.ToString(), *Error));
			}));
		Identity->AddOnLoginStatusChangedDelegate_Handle(0, FOnLoginStatusChangedDelegate::CreateLambda(
			[this](int32 LocalUserNum, ELoginStatus::Type Old, ELoginStatus::Type New, const FUniqueNetId& UserId) {
				Events.Add(FString::Printf(TEXT("LoginStatusChanged %d %d %d %s"), LocalUserNum, static_cast<int32>(Old), static_cast<int32>(New), *UserId.ToString()));
			}));
		Identity->AddOnLoginChangedDelegate_Handle(FOnLoginChangedDelegate::CreateLambda(
			[this](int32 LocalUserNum) { Events.Add(FString::Printf(TEXT("LoginChanged %d"), LocalUserNum)); }));
		Identity->AddOnLogoutCompleteDelegate_Handle(0, FOnLogoutCompleteDelegate::CreateLambda(
			[this](int32 LocalUserNum, bool bOk) { Events.Add(FString::Printf(TEXT("LogoutComplete %d %d"), LocalUserNum, bOk ? 1 : 0)); }));
		Identity->AddOnLoginPurchaseCompleteDelegate_Handle(0, FOnLoginPurchaseCompleteDelegate::CreateLambda(
			[this](int32 LocalUserNum, bool bOk, const FUniqueNetId& UserId, const FString& Error) {
				Events.Add(FString::Printf(TEXT("LoginPurchaseComplete %d %d %s %s"), LocalUserNum, bOk ? 1 : 0, *UserId.ToString(), *Error));
			}));
		Identity->AddOnAuthClientCompleteDelegate_Handle(FOnAuthClientCompleteDelegate::CreateLambda(
			[this](bool bOk, const FString& Id, const FString& Error) {
				Events.Add(FString::Printf(TEXT("AuthClientComplete %d %s %s"), bOk ? 1 : 0, *Id, *Error));
			}));
		Identity->AddOnRefreshAuthCompleteDelegate_Handle(FOnRefreshAuthCompleteDelegate::CreateLambda(
			[this](bool bOk, const FAuthTokenKovo&, const FAuthTokenKovo&, const FString& Error) {
				Events.Add(FString::Printf(TEXT("RefreshAuthComplete %d %s"), bOk ? 1 : 0, *Error));
			}));
		Identity->AddOnVerifyAuthCompleteDelegate_Handle(FOnVerifyAuthCompleteDelegate::CreateLambda(
			[this](bool bOk, const FAuthTokenKovo&, const FAuthTokenVerifyKovo&, const FString& Error) {
				Events.Add(FString::Printf(TEXT("VerifyAuthComplete %d %s"), bOk ? 1 : 0, *Error));
			}));
		Identity->AddOnAuthPermissionsUpdateDelegate_Handle(FOnAuthPermissionsUpdateDelegate::CreateLambda(
			[this](const TSharedRef<FUserOnlineAccountKovo>& Account) {
				Events.Add(FString::Printf(TEXT("AuthPermissionsUpdate %s"), *Account->GetDravikAccountId()));
			}));
	}

	/** The recorded events whose text begins with Prefix. */
	TArray<FString> EventsOf(const TCHAR* Prefix) const
	{
		TArray<FString> Result;
		for (const FString& Event : Events)
		{
			if (Event.StartsWith(Prefix, ESearchCase::CaseSensitive))
			{
				Result.Add(Event);
			}
		}
		return Result;
	}
	int32 CountEvents(const TCHAR* Prefix) const { return EventsOf(Prefix).Num(); }
	/** The recorded events, one a line. */
	std::string EventLog() const { return Utf8(FString::Join(Events, TEXT("\n"))); }

	std::vector<FLoopbackRequest> RequestsTo(const std::string& Method, const std::string& RequestPath) const
	{
		std::vector<FLoopbackRequest> Result;
		for (const FLoopbackRequest& Request : Backend.GetRequests())
		{
			if (Request.Method == Method && Request.Path == RequestPath)
			{
				Result.push_back(Request);
			}
		}
		return Result;
	}

	// Declared first: the clock outlives everything that reads it.
	KovoTesting::FScopedManualClock Clock;
	FLoopbackBackend Backend;
	KovoRequestTests::FScopedIni Ini;
	KovoTesting::FLogCapture Log;
	FOnlineSubsystemKovoPtr Subsystem;
	FOnlineIdentityKovoPtr Identity;
	TArray<FString> Events;
	TArray<FString> Secrets;
};
} // namespace KovoIdentityTests
