// Fixtures of the request-road tests: ini and command line for a scope, an identity whose
// tokens the test sets by hand, and a started subsystem that talks to the loopback backend.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CoreMinimal.h"
#include "EnginePump.h"
#include "HttpManager.h"
#include "HttpModule.h"
#include "LogCapture.h"
#include "LoopbackBackend.h"
#include "OnlineIdentityKovo.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoTestAccess.h"

namespace KovoRequestTests
{
inline std::string Utf8(const FString& Text)
{
	return std::string(TCHAR_TO_UTF8(*Text));
}

/** Whether the HTTP module still holds a request to Backend (requests are listed by origin). */
inline bool HttpHoldsRequestsTo(const FLoopbackBackend& Backend)
{
	struct FListing : FOutputDevice
	{
		void Serialize(const TCHAR* Text, ELogVerbosity::Type, const FName&) override { Lines += FString(Text) + TEXT("\n"); }
		FString Lines;
	} Listing;
	FHttpModule::Get().GetHttpManager().DumpRequests(Listing);
	return Listing.Lines.Contains(Backend.GetBaseUrl() + TEXT(" status="));
}

/** The engine ini holds exactly this text for the scope; empty afterwards. */
class FScopedIni
{
public:
	explicit FScopedIni(const FString& Text = FString()) { Set(Text); }
	~FScopedIni() { GConfig->Clear(GEngineIni); }
	FScopedIni(const FScopedIni&) = delete;
	FScopedIni& operator=(const FScopedIni&) = delete;

	void Set(const FString& Text)
	{
		GConfig->Clear(GEngineIni);
		GConfig->LoadFromString(GEngineIni, Text);
	}
	void Add(const FString& Text) { GConfig->LoadFromString(GEngineIni, Text); }
};

/** The command line holds this text for the scope. */
class FScopedCommandLine
{
public:
	explicit FScopedCommandLine(const FString& Text) : Saved(FCommandLine::Get()) { FCommandLine::Set(*Text); }
	~FScopedCommandLine() { FCommandLine::Set(*Saved); }
	FScopedCommandLine(const FScopedCommandLine&) = delete;
	FScopedCommandLine& operator=(const FScopedCommandLine&) = delete;

private:
	FString Saved;
};

/** An identity whose users and client tokens the test sets; it records what the queues ask of it. */
class FTestIdentityKovo : public FOnlineIdentityKovo
{
public:
	explicit FTestIdentityKovo(FOnlineSubsystemKovo* InSubsystem) : FOnlineIdentityKovo(InSubsystem)
	{
		// Tests start without the client token that a real identity makes at construction.
		ClientAuths.Empty();
	}

	TSharedRef<FUserOnlineAccountKovo> AddLoggedInUser(int32 LocalUserNum, const FString& AccountId, const FString& AccessToken,
		EAuthTokenState::Type State = EAuthTokenState::Valid, double ExpiresIn = 3600.0)
	{
		TSharedRef<FUserOnlineAccountKovo> Account = MakeShared<FUserOnlineAccountKovo>(AccountId);
		Account->UserToken.AccessToken = AccessToken;
		Account->UserToken.AccountId = AccountId;
		Account->UserToken.ExpiresIn = ExpiresIn;
		Account->UserToken.State = State;
		UserAccounts.Add(AccountId, Account);
		if (LocalUserNum >= 0)
		{
			LocalUsers.Add(LocalUserNum, Account->UserId);
		}
		return Account;
	}

	void RemoveUser(const FString& AccountId)
	{
		UserAccounts.Remove(AccountId);
	}

	/** The local user number no longer names anyone; the account stays. */
	void RemoveLocalUser(int32 LocalUserNum)
	{
		LocalUsers.Remove(LocalUserNum);
	}

	TSharedRef<FClientOnlineAuth> SetClientToken(const FString& ClientId, const FString& AccessToken, EAuthTokenState::Type State)
	{
		TSharedRef<FClientOnlineAuth> Auth = MakeShared<FClientOnlineAuth>();
		Auth->AuthToken.AccessToken = AccessToken;
		Auth->AuthToken.ClientId = ClientId;
		Auth->AuthToken.ExpiresIn = 3600.0;
		Auth->AuthToken.State = State;
		ClientAuths.Add(ClientId, Auth);
		return Auth;
	}

	virtual bool AuthClient(const FString& ClientId) override
	{
		AuthClientCalls.Add(ClientId);
		return true;
	}
	virtual bool RefreshAuth(FAuthTokenKovo& Token) override
	{
		++RefreshCalls;
		Token.State = EAuthTokenState::Refresh_InProgress;
		return true;
	}
	virtual bool VerifyAuth(FAuthTokenKovo& Token) override
	{
		++VerifyCalls;
		Token.State = EAuthTokenState::Verify_InProgress;
		return true;
	}
	virtual void HandleConnectionDenied(const FHttpRequestPtr& Request, const FHttpResponsePtr& Response, bool bSucceeded, const FKovoQueryResult& Result) override
	{
		++DeniedCalls;
		FOnlineIdentityKovo::HandleConnectionDenied(Request, Response, bSucceeded, Result);
	}
	virtual void Tick(float DeltaTime) override
	{
		TickDeltas.Add(DeltaTime);
		if (OnTick)
		{
			OnTick();
		}
	}

	TArray<FString> AuthClientCalls;
	int32 RefreshCalls = 0;
	int32 VerifyCalls = 0;
	int32 DeniedCalls = 0;
	TArray<float> TickDeltas;
	std::function<void()> OnTick;
};

/** What became of a request after one tick of the queues. */
struct FRequestProbe
{
	TSharedRef<FOnlineHttpRequest> Request;
	bool bCompleted = false;
	bool bSucceeded = false;
	bool bHadResponse = false;
	int32 ResponseCode = 0;

	explicit FRequestProbe(const TSharedRef<FOnlineHttpRequest>& InRequest) : Request(InRequest) {}
};

/**
 * A started subsystem whose services talk plain HTTP to a loopback backend, with the test
 * identity in place of the real one. Base sections give every service the backend's host, the
 * service name "qo" and the client credential "Client".
 */
class FKovoSubsystemTest : public ::testing::Test
{
protected:
	static constexpr const TCHAR* ClientId = TEXT("c0ffee00c0ffee00c0ffee00c0ffee00");
	static constexpr const TCHAR* ClientSecret = TEXT("5ec2e75ec2e75ec2e75ec2e75ec2e75e");

	FString BaseIni() const
	{
		return FString::Printf(TEXT("[OnlineSubsystemKovo]\nbEnabled=true\nbEnableXmpp=false\n")
			TEXT("[OnlineSubsystemKovo.BaseServiceKovo]\nProtocol=http\nDomain=127.0.0.1:%d\nServiceName=qo\nGameName=Vostrel\n")
			TEXT("ServicePermissions=(Name=Client,Id=%s,Key=%s)\n"),
			Backend.GetPort(), ClientId, ClientSecret);
	}

	void SetUp() override
	{
		Ini.Set(BaseIni() + ExtraIni());
		Subsystem = MakeSubsystem();
		ASSERT_TRUE(Subsystem->Init());
		Identity = MakeShared<FTestIdentityKovo>(Subsystem.Get());
		FOnlineSubsystemKovoTestAccess::Identity(*Subsystem) = Identity;
	}

	void TearDown() override
	{
		// Let started requests finish so that nothing is in flight when the subsystem goes (a
		// test may have let it go already).
		KovoTesting::PumpUntil([this] {
			if (!Subsystem.IsValid())
			{
				return true;
			}
			RetryManager().Update();
			for (const FRequestProbe* Probe : Probes)
			{
				if (!Probe->bCompleted && Probe->Request->GetStatus() == EHttpRequestStatus::Processing)
				{
					return false;
				}
			}
			return true;
		});
		for (FRequestProbe* Probe : Probes)
		{
			Probe->Request->OnProcessRequestComplete().Unbind();
		}
		Probes.Empty();
		OwnedProbes.Empty();
		Identity.Reset();
		if (Subsystem.IsValid())
		{
			Subsystem->Shutdown();
			Subsystem.Reset();
		}
	}

	virtual FString ExtraIni() const { return FString(); }
	/** The subsystem under test; a fixture may return one of a derived class. */
	virtual FOnlineSubsystemKovoPtr MakeSubsystem() const { return MakeShared<FOnlineSubsystemKovo>(FName(TEXT("KovoRequestTest"))); }

	FHttpRetrySystem::FManager& RetryManager() { return *FOnlineSubsystemKovoTestAccess::HttpRetryManager(*Subsystem); }
	FGameServiceKovo& GameService() { return *FOnlineSubsystemKovoTestAccess::GameService(*Subsystem); }

	/** A GET of the game service's base URL and Path, its completion recorded in Probe. */
	TSharedRef<FOnlineHttpRequest> MakeRequest(const FString& Path, FRequestProbe*& OutProbe)
	{
		TSharedRef<FOnlineHttpRequest> Request = GameService().CreateOnlineHttpRequest();
		Request->SetURL(GameService().GetBaseUrl() + Path);
		Request->SetVerb(TEXT("GET"));
		FRequestProbe* Probe = new FRequestProbe(Request);
		OwnedProbes.Add(TSharedPtr<FRequestProbe>(Probe));
		Probes.Add(Probe);
		Request->OnProcessRequestComplete().BindLambda([Probe](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded) {
			Probe->bCompleted = true;
			Probe->bSucceeded = bSucceeded;
			Probe->bHadResponse = Response.IsValid();
			Probe->ResponseCode = Response.IsValid() ? Response->GetResponseCode() : 0;
		});
		OutProbe = Probe;
		return Request;
	}

	/** Pumps until the probe's completion ran (bounded). */
	bool WaitForCompletion(const FRequestProbe& Probe)
	{
		return KovoTesting::PumpUntil([this, &Probe] {
			RetryManager().Update();
			return Probe.bCompleted;
		});
	}

	int32 QueuedForUser(const FString& Key) { return Queued(FOnlineSubsystemKovoTestAccess::UserRequests(*Subsystem), Key); }
	int32 QueuedForClient(const FString& Key) { return Queued(FOnlineSubsystemKovoTestAccess::ClientRequests(*Subsystem), Key); }

	static int32 Queued(const TMap<FString, TArray<TSharedRef<IHttpRequest>>>& Map, const FString& Key)
	{
		const TArray<TSharedRef<IHttpRequest>>* Requests = Map.Find(Key);
		return Requests ? Requests->Num() : 0;
	}

	FLoopbackBackend Backend;
	FScopedIni Ini;
	FOnlineSubsystemKovoPtr Subsystem;
	TSharedPtr<FTestIdentityKovo, ESPMode::ThreadSafe> Identity;
	TArray<FRequestProbe*> Probes;
	TArray<TSharedPtr<FRequestProbe>> OwnedProbes;
	KovoTesting::FLogCapture Log;
};
} // namespace KovoRequestTests
